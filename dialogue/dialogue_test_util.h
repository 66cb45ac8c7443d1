// The rig of the dialogue tests: a temporary working directory (so that
// file names fit the 16-character name fields), a redirected console whose
// answers come from a file and whose output goes to one, and the expected
// console bytes of a case kept as a file under dialogue/testdata/.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "run/io/failure.h"
#include "run/io/io_state.h"
#include "tests/support/scripted_console.h"
#include "run/io/units.h"

// A name as the dialogue stores it: 16 characters, blank filled.
inline std::string Field(const std::string& name) {
  std::string f = name.substr(0, 16);
  f.resize(16, ' ');
  return f;
}

// The rig: the working directory is a fresh temporary one holding only the
// files a test puts there; the console's files live beside it.
struct DialogueRig {
  TempDir dir;
  std::filesystem::path old_cwd = std::filesystem::current_path();
  ScriptedConsole console;
  IoState& io;

  explicit DialogueRig(const std::string& answers) : console(dir, answers), io(console.io) {
    std::filesystem::create_directory(dir.path / "work");
    std::filesystem::current_path(dir.path / "work");
  }
  ~DialogueRig() {
    std::error_code ec;
    std::filesystem::current_path(old_cwd, ec);
  }
  DialogueRig(const DialogueRig&) = delete;
  DialogueRig& operator=(const DialogueRig&) = delete;

  // The console bytes written so far.
  std::string Console() const { return console.ConsoleOut(); }

  // The name unit is connected to, or "-" when it is not connected.
  std::string OpenName(int16_t unit) const {
    const Unit* u = FindUnit(io, unit);
    return u == nullptr ? "-" : u->name;
  }
  // The names of units 1 to 5 ("-" for one not connected).
  std::vector<std::string> OpenNames() const {
    std::vector<std::string> names;
    for (int16_t unit = 1; unit <= 5; ++unit) names.push_back(OpenName(unit));
    return names;
  }

  // Writes out and closes every unit, then returns the bytes of the file.
  std::string CloseAndRead(const std::string& name) {
    CloseAllUnits(io);
    return ReadFile(name);
  }
};

// Expected console bytes as files: dialogue/testdata/<folder>/<case>.console
// holds exactly the bytes the case writes to the redirected console, CR LF
// and blanks included, with nothing added. One folder belongs to one test.
//
// TALVIXOR_UPDATE_CASES=1 writes the files from the current program instead
// of comparing (for a new or changed case), and removes the files of a
// folder that no case of its test names. A file so written must be checked
// by hand against what the dialogue has to write before it is committed.

inline const std::filesystem::path kConsoleFilesDir = TALVIXOR_DIALOGUE_TESTDATA;

inline bool UpdatingConsoleFiles() {
  const char* value = getenv("TALVIXOR_UPDATE_CASES");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

// Bytes made readable in one line: CR, LF, FF, BS and TAB as <CR>, <LF>,
// <FF>, <BS>, <TAB>; other control bytes and bytes above 126 as two hex
// digits in angle brackets (<1B>); a run of three or more blanks as its
// length (<70 blanks>), so that 69 blanks and 70 tell apart.
inline std::string ShowBytes(std::string_view bytes) {
  std::string shown;
  for (size_t i = 0; i < bytes.size();) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == ' ') {
      size_t run = bytes.find_first_not_of(' ', i);
      run = (run == std::string_view::npos ? bytes.size() : run) - i;
      shown += run >= 3 ? "<" + std::to_string(run) + " blanks>" : std::string(run, ' ');
      i += run;
      continue;
    }
    switch (c) {
      case '\r': shown += "<CR>"; break;
      case '\n': shown += "<LF>"; break;
      case '\f': shown += "<FF>"; break;
      case '\b': shown += "<BS>"; break;
      case '\t': shown += "<TAB>"; break;
      default:
        if (c < 32 || c > 126) {
          const char* hex = "0123456789ABCDEF";
          shown += {'<', hex[c >> 4], hex[c & 15], '>'};
        } else {
          shown += static_cast<char>(c);
        }
    }
    ++i;
  }
  return shown;
}

// Empty when equal; otherwise the sizes, the byte offset of the first
// difference with its line (counted by LF) and the bytes around it on both
// sides: from the start of that line (at most about 60 bytes back) to about
// 60 bytes on. A run of blanks at either edge is shown whole, so that its
// count is the true one.
inline std::string DescribeConsoleDifference(std::string_view expected, std::string_view actual) {
  if (expected == actual) return {};
  size_t at = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end())
                  .first - expected.begin();
  size_t line_start = expected.substr(0, at).rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  size_t from = std::max(line_start, at > 60 ? at - 60 : 0);
  while (from > line_start && expected[from - 1] == ' ' && expected[from] == ' ') --from;
  size_t line = 1 + std::count(expected.begin(), expected.begin() + at, '\n');
  auto after = [at](std::string_view bytes) {
    if (at >= bytes.size()) return std::string("(ends here)");
    size_t end = std::min(bytes.size(), at + 60);
    while (end < bytes.size() && bytes[end] == ' ' && bytes[end - 1] == ' ') ++end;
    return "|" + ShowBytes(bytes.substr(at, end - at)) + "|";
  };
  return "expected " + std::to_string(expected.size()) + " bytes, got " +
         std::to_string(actual.size()) + "; first difference at byte " + std::to_string(at) +
         " in line " + std::to_string(line) + "\n  before:   |" +
         ShowBytes(expected.substr(from, at - from)) + "|\n  expected: " + after(expected) +
         "\n  actual:   " + after(actual) + "\n";
}

// Checks the console bytes of one case against testdata/<folder>/<name>.console
// (writes that file in update mode).
inline void ExpectConsoleFile(const std::string& folder, const std::string& name,
                              const std::string& actual) {
  const std::filesystem::path file = kConsoleFilesDir / folder / (name + ".console");
  if (UpdatingConsoleFiles()) {
    std::filesystem::create_directories(file.parent_path());
    WriteFile(file.string(), actual);
    std::cout << "wrote " << file << " from the current program: check every byte by hand\n";
    return;
  }
  if (!std::filesystem::exists(file)) {
    ADD_FAILURE() << file << " is missing (TALVIXOR_UPDATE_CASES=1 writes it)";
    return;
  }
  std::string diff = DescribeConsoleDifference(ReadFile(file.string()), actual);
  if (!diff.empty()) ADD_FAILURE() << folder << "/" << name << ".console differs: " << diff;
}

// The folder of a test holds the files of its cases and nothing else, so that
// a renamed or dropped case leaves no file that nothing reads (in update mode
// such files are removed).
inline void ExpectOnlyConsoleFiles(const std::string& folder,
                                   const std::set<std::string>& names) {
  const std::filesystem::path dir = kConsoleFilesDir / folder;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::filesystem::path& file = entry.path();
    if (file.extension() == ".console" && names.contains(file.stem().string())) continue;
    if (UpdatingConsoleFiles()) {
      std::filesystem::remove(file);
    } else {
      ADD_FAILURE() << file << " belongs to no case of its test";
    }
  }
}
