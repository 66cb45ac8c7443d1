// The rig of the engine tests: a temporary directory, data files written
// into it and opened on their units, and a redirected console whose answers
// come from a file and whose output goes to one, so that console, print and
// target bytes can be compared exactly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/id_tables.h"
#include "run/failure.h"
#include "run/io_state.h"
#include "run/run_state.h"
#include "run/test_util.h"
#include "run/units.h"

struct EngineRig {
  TempDir dir;
  ScriptedConsole console;
  IoState& io;
  // The tables are large; they live on the heap.
  std::unique_ptr<IdTables> tables = std::make_unique<IdTables>();

  explicit EngineRig(const std::string& answers = "")
      : console(dir, answers), io(console.io) {}
  EngineRig(const EngineRig&) = delete;
  EngineRig& operator=(const EngineRig&) = delete;

  std::string Path(const std::string& name) const { return dir / name; }

  static void WriteBytes(const std::string& path, const std::string& bytes) {
    WriteFile(path, bytes);
  }
  static std::string ReadBytes(const std::string& path) { return ReadFile(path); }

  // Writes a data file of these bytes and opens it as existing on unit.
  void OpenData(int16_t unit, const std::string& name, const std::string& bytes) {
    WriteBytes(Path(name), bytes);
    OpenExistingFile(io, unit, Path(name));
  }
  // Creates an output file (target or print) on unit.
  void OpenOutput(int16_t unit, const std::string& name) {
    OpenNewFile(io, unit, Path(name));
  }

  // The console bytes written so far.
  std::string Console() const { return console.ConsoleOut(); }

  // Writes out and closes every unit (as at the end of a run) and returns
  // the bytes of the file.
  std::string CloseAndRead(const std::string& name) {
    CloseAllUnits(io);
    return ReadBytes(Path(name));
  }
};

// A layout descriptor text filled with blanks to its 100 characters.
inline std::string Descriptor(const std::string& text) {
  return text + std::string(kDescriptorLength - text.size(), ' ');
}

// Records joined as a file holds them: each followed by CR LF.
inline std::string FileLines(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& r : records) bytes += r + "\r\n";
  return bytes;
}

// Data lines joined with LF.
inline std::string DataLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& l : lines) bytes += l + "\n";
  return bytes;
}
