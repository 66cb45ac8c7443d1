// The rig of the engine tests: a temporary directory, data files written
// into it and opened on their units, and a redirected console whose answers
// come from a file and whose output goes to one, so that console, print and
// target bytes can be compared exactly.
#pragma once

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "run/state/id_tables.h"
#include "run/io/failure.h"
#include "run/io/io_state.h"
#include "run/state/run_state.h"
#include "run/io/units.h"
#include "tests/support/reports.h"
#include "tests/support/scripted_console.h"

// The layout of a file of separated fields, as a run with options gives it.
inline DataFileLayout FieldsLayout(const DelimitedLayout& fields) {
  DataFileLayout layout;
  layout.Delimited = true;
  layout.Fields = fields;
  layout.IdsPerLine = static_cast<int16_t>(fields.ids);
  return layout;
}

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

// Data lines joined with LF.
inline std::string DataLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& l : lines) bytes += l + "\n";
  return bytes;
}

// A data file of lines "%5d %5d label" with IDs 1..400 in the main, and a
// few lines of every kind that the field rules treat apart from those: a
// TAB, signs, a comma, a radix, a CR inside, empty and short lines, IDs out
// of range, lines longer than a 256-byte block, CR LF ends, and at times no
// line end at the end and a Ctrl-Z/NUL tail. With bad, bad fields too.
inline std::string MixedDataFile(std::mt19937& rng, int lines, bool bad) {
  static const char* kOdd[] = {
      "    1\t   2 tab",  "   +3   -4 signs", "  5,     6 comma", " 16#A     7 radix",
      "    8    9\rafter CR", "", "  12", "    0    3 zero", "29999 30001 high",
      "    1    a bad",   "40000    2 range"};
  std::string data;
  for (int i = 0; i < lines; ++i) {
    const unsigned pick = rng() % 100;
    if (pick < 3) {
      data += kOdd[rng() % (bad ? 11 : 9)];
    } else if (pick == 3) {
      data += "    4    5 " + std::string(300 + rng() % 300, 'x');
    } else {
      char line[40];
      std::snprintf(line, sizeof line, "%5d %5d label-%u", 1 + static_cast<int>(rng() % 400),
                    1 + static_cast<int>(rng() % 400), static_cast<unsigned>(rng() % 1000));
      data += line;
    }
    data += rng() % 7 == 0 ? "\r\n" : "\n";
  }
  if (rng() % 3 == 0) data += "  100  200 no line end";
  if (rng() % 4 == 0) data += std::string(rng() % 5, '\x1a') + std::string(rng() % 3, '\0');
  return data;
}

// Makes the rig read every data file in stretches as large files are
// read, over blocks of 256 bytes, with a writer's thread; the lanes spin
// for an odd number of stretches, so that both ways of waiting are run.
inline void ReadInStretches(EngineRig& rig, int stretches) {
  rig.io.block_size = 256;
  rig.io.stretch_bytes = 1;
  rig.io.path = {Kernel::kNarrow, stretches, true, stretches % 2 == 1};
}

