// The lasting state of the record and file layer: the console with its two
// output flags, the error output, the unit table and the command-line
// arguments still unused. Everything else in the program is passed per call.
// Tests make their own IoState pointed at pipes, a pseudo-terminal or files.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "run/io/block_writer.h"
#include "run/io/data_path.h"

struct Progress;

// The console is a unit of its own; it needs no opening.
inline constexpr int16_t kConsoleUnit = 0;
inline constexpr int kMaxUnits = 20;
// Bytes a file unit reads or writes in one block.
inline constexpr size_t kDefaultBlockSize = 64 * 1024;
// Full blocks a file is written in at once before a writer's thread takes
// over: a file of a few blocks (a print file) is not worth a thread and a
// second buffer.
inline constexpr int kBlocksBeforeWriter = 16;
// Data files shorter than this are read in one piece: threads would gain
// nothing on them.
inline constexpr size_t kDefaultStretchBytes = 4 * 1024 * 1024;
// Bytes after a unit's read buffer that may be loaded but never hold data,
// so that scans of the buffer can take whole 64-byte strides up to its end.
inline constexpr size_t kReadSlack = 64;

// The two flags of a console-like output (the console itself, ERR).
struct OutputFlags {
  bool LineEndPending = false;  // a record was written and its line end not yet
  bool ContinueLine = false;    // the last record was a prompt record, no read since
};

// Bytes read from an input descriptor and not yet taken as lines.
struct LineInput {
  int fd = -1;
  std::string pending;
  bool ended = false;  // the descriptor reported its end
};

// What the screen operations send; filled once from terminfo.
struct ScreenCodes {
  bool looked_up = false;
  std::string clear;       // clear and home; empty: the ANSI sequence
  std::string cursor_cap;  // terminfo cursor_address; empty: the ANSI sequence
};

struct Console {
  int in_fd = 0;
  int out_fd = 1;
  // Both input and output are terminals: reads follow the console flags.
  // Otherwise input and output keep separate state.
  bool interactive = false;
  // Screen operations write only when the output is a terminal.
  bool out_is_terminal = false;
  OutputFlags flags;
  LineInput input;
  ScreenCodes screen;
  std::string record;  // the last record read, for ReadRecord's view
};

enum class UnitKind : uint8_t {
  kFile,         // a file on disk, or the null device
  kConsole,      // CON, USER
  kErrorOutput,  // ERR
};

// One connected unit of the unit table.
struct Unit {
  bool connected = false;
  int16_t number = 0;
  UnitKind kind = UnitKind::kFile;
  std::string name;  // the name as opened, trimmed
  bool is_device = false;
  int fd = -1;
  bool can_read = false;
  bool can_write = false;
  bool has_identity = false;  // a regular file: dev and ino say which one
  bool is_pipe = false;       // a FIFO, opened for reading only
  dev_t dev = 0;
  ino_t ino = 0;
  bool WrittenLast = false;
  bool AtEnd = false;
  // Reading: every block read is added here, for the progress line
  // (run/io/progress.h); nullptr: not counted.
  std::atomic<int64_t>* read_meter = nullptr;
  // Writing: the records' line ends are LF alone. They are composed with
  // CR LF and the CR is left out as the bytes go to the file: no record
  // of a target holds a CR of its own (a data line is cut at its first).
  bool lf_line_ends = false;
  // Writing: an output nobody asked for, open on the null device; what
  // only it would show need not be made.
  bool unread = false;

  // Reading: buffer[begin, end) holds bytes not yet taken; the byte at end
  // stands at file_pos in the file. The buffer holds a block and kReadSlack
  // bytes more. data_end is where the data stop (before
  // a trailing run of Ctrl-Z and NUL), or -1 when not known.
  std::vector<char> buffer;
  size_t begin = 0;
  size_t end = 0;
  int64_t file_pos = 0;
  int64_t data_end = -1;
  std::string long_line;  // the start of a record longer than the buffer, as far as kept

  // Writing: records not yet written out. Full blocks of a regular file go
  // to the writer's thread once the file has grown past a few blocks.
  std::string out;
  int blocks_written = 0;  // full blocks written out at once, counted up to kBlocksBeforeWriter
  // Last, so that its thread ends before the buffer it writes from goes.
  std::unique_ptr<BlockWriter> writer;
};

struct IoState {
  Console console;
  int err_fd = 2;
  OutputFlags err_flags;
  std::array<Unit, kMaxUnits> units;
  std::vector<std::string> args;  // command-line arguments, for blank names
  size_t args_used = 0;
  size_t block_size = kDefaultBlockSize;
  // The passes read a data file of at least stretch_bytes in up to
  // path.stretches parts at once, one thread each (see run/fast/stretch.h).
  size_t stretch_bytes = kDefaultStretchBytes;
  // The quick forms of the run, decided once at its start.
  DataPath path;
  // The progress line of a run with options; nullptr: none.
  Progress* progress = nullptr;
};

// The sizes the units of a run read in: their blocks, and the least data
// file that is read in stretches.
struct UnitSizes {
  size_t block_size = kDefaultBlockSize;
  size_t stretch_bytes = kDefaultStretchBytes;
};

// An IoState on the given descriptors, on the data path given; the console
// is interactive when both in_fd and out_fd are terminals.
IoState MakeIoState(int in_fd, int out_fd, int err_fd,
                    std::vector<std::string> args = {}, DataPath path = {});
