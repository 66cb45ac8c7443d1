// The rig of the dialogue tests: a temporary working directory (so that
// file names fit the 16-character name fields), a redirected console whose
// answers come from a file and whose output goes to one, and the expected
// console bytes of a case kept as a file under dialogue/testdata/.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "run/io/failure.h"
#include "run/io/io_state.h"
#include "run/io/units.h"
#include "tests/support/byte_difference.h"
#include "tests/support/reports.h"
#include "tests/support/scripted_console.h"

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
  std::string diff = DescribeDifference(ReadFile(file.string()), actual);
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
