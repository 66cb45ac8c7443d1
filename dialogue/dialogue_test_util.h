// The rig of the dialogue tests: a temporary working directory (so that
// file names fit the 16-character name fields), a redirected console whose
// answers come from a file and whose output goes to one, and the expected
// console bytes composed from the records a dialogue writes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "run/io/failure.h"
#include "run/io/io_state.h"
#include "run/state/run_state.h"
#include "run/io/screen.h"
#include "run/io/test_util.h"
#include "run/io/units.h"

// One console record as a dialogue writes it, or one console read.
enum class RecordKind { kLine, kPrompt, kEmpty, kRead };

struct ConsoleRecord {
  RecordKind kind;
  std::string text;
};

using Records = std::vector<ConsoleRecord>;

inline Records operator+(Records a, const Records& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Records& operator+=(Records& a, const Records& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// n copies of the records.
inline Records Times(int n, const Records& r) {
  Records out;
  for (int i = 0; i < n; ++i) out += r;
  return out;
}

inline Records Line(const std::string& text) { return {{RecordKind::kLine, text}}; }
inline Records Prompt(const std::string& text) { return {{RecordKind::kPrompt, text}}; }
inline Records Empty(int n = 1) { return Times(n, {{RecordKind::kEmpty, ""}}); }
inline Records Read() { return {{RecordKind::kRead, ""}}; }

// On a redirected console the screen operations write nothing, so a wipe is
// its blank line, a text written at a place is its prompt record, and a
// message shown at a place is both.
inline Records Wipe() { return Prompt(std::string(kBlankLine)); }
inline Records Show(const std::string& text) { return Wipe() + Prompt(text); }
inline Records Ask(const std::string& text) { return Show(text) + Read(); }
inline Records Pause() { return Prompt("  press Enter to continue") + Read() + Wipe(); }

// The bytes the records give on a redirected console that starts fresh:
// a record after a prompt record shows all its characters; otherwise its
// first character is carriage control (not shown; a blank writes CR LF when
// a line is pending) and an empty record is the record of one blank. A read
// writes nothing and leaves the output flags as they are.
inline std::string ConsoleBytes(const Records& records) {
  bool line_end_pending = false;
  bool continue_line = false;
  std::string out;
  for (const ConsoleRecord& r : records) {
    if (r.kind == RecordKind::kRead) continue;
    std::string text = r.text.empty() ? " " : r.text;
    if (continue_line) {
      out += text;
    } else {
      switch (text[0]) {
        case '0':
          out += line_end_pending ? "\r\n\r\n" : "\r\n";
          break;
        case '1':
          out += "\r\n\f\b \r";
          break;
        case '+':
          out += "\r";
          break;
        default:
          if (line_end_pending) out += "\r\n";
      }
      out += text.substr(1);
    }
    line_end_pending = true;
    continue_line = r.kind == RecordKind::kPrompt;
  }
  return out;
}

// A name as the dialogue stores it: 16 characters, blank filled.
inline std::string Field(const std::string& name) {
  std::string f = name.substr(0, kNameLength);
  f.resize(kNameLength, ' ');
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

