// The vectors a program is started with, made before fork so that the
// child needs no allocation after it.
#pragma once

#include <string>
#include <vector>

// The program's name followed by its arguments: argv[0] onward.
inline std::vector<std::string> CommandOf(const std::string& program,
                                          const std::vector<std::string>& args) {
  std::vector<std::string> command{program};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// Pointers to the strings, ending in nullptr, as execv and execve take
// them; valid while the strings are neither changed nor moved.
inline std::vector<char*> NullEnded(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}
