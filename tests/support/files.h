// Scratch folders and file contents for the tests: one kind of temporary
// folder, removed with everything in it when the test leaves its scope
// (also when an assertion ends the test early), and whole files read and
// written as bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

struct TempDir {
  std::filesystem::path path;
  bool keep = false;  // left in place at the end, for looking into
  // A new folder under $TMPDIR (or /tmp). open_to_all lets every user
  // create files in it, for runs made as an unprivileged user.
  explicit TempDir(bool open_to_all = false);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The path of name in the folder.
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Every byte of the file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Makes the file hold exactly bytes.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
