#include "run/io/console.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "run/io/failure.h"
#include "run/io/records.h"
#include "run/io/write_all.h"

namespace {

constexpr size_t kConsoleLineLimit = 130;

void Send(int fd, std::string_view bytes, std::string_view unit_name) {
  if (int error = WriteAll(fd, bytes.data(), bytes.size())) {
    FailWrite(error, kOpWrite, unit_name);
  }
}

// Takes the next line from input, without its LF (a CR just before the LF is
// dropped too). Returns false when no more input can be had. A last line
// without LF is still a line. Lines longer than limit characters (not
// counting the line end) are cut to limit + 1 characters, so that the
// caller can tell them; such a line is taken as soon as it is known to be
// too long, without waiting for its end (endless input without a line end,
// a line of /dev/zero, ends there), and the rest of it is not read.
bool TakeInputLine(LineInput& input, std::string& line, size_t limit) {
  size_t scanned = 0;
  for (;;) {
    const char* base = input.pending.data();
    const void* lf = std::memchr(base + scanned, '\n', input.pending.size() - scanned);
    if (lf != nullptr) {
      size_t len = static_cast<const char*>(lf) - base;
      line.assign(base, len);
      input.pending.erase(0, len + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > limit) line.resize(limit + 1);
      return true;
    }
    scanned = input.pending.size();
    if (input.ended) {
      if (input.pending.empty()) return false;
      line.swap(input.pending);
      input.pending.clear();
      if (line.size() > limit) line.resize(limit + 1);
      return true;
    }
    // More than limit characters without a line end: too long, unless the
    // last one is a CR that an LF may still follow.
    const size_t have = input.pending.size();
    if (have > limit + 1 || (have == limit + 1 && input.pending.back() != '\r')) {
      line.assign(input.pending, 0, limit + 1);
      input.pending.clear();
      return true;
    }
    char buf[4096];
    ssize_t n = read(input.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EIO) {  // a terminal that went away: no more input
        input.ended = true;
        continue;
      }
      Fail(kErrReadFailed, kOpRead, "CON");
    }
    if (n == 0) {
      input.ended = true;
      continue;
    }
    input.pending.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

void ConsoleWriteRecord(int fd, OutputFlags& flags, std::string_view record,
                        bool prompt, std::string_view unit_name) {
  if (record.empty()) record = " ";
  std::string out;
  out.reserve(record.size() + 8);
  if (flags.ContinueLine) {
    out.append(record);
  } else {
    switch (record[0]) {
      case '0':
        out.append(flags.LineEndPending ? "\r\n\r\n" : "\r\n");
        break;
      case '1':
        out.append("\r\n\f\b \r");
        break;
      case '+':
        out.append("\r");
        break;
      default:
        if (flags.LineEndPending) out.append("\r\n");
        break;
    }
    // Records longer than the 132-character buffer go out in pieces; only
    // the first piece has a carriage-control character, so the bytes are
    // the rest of the record as it stands.
    out.append(record.substr(1));
  }
  flags.LineEndPending = true;
  flags.ContinueLine = prompt;
  Send(fd, out, unit_name);
}

void ConsoleSend(IoState& io, std::string_view bytes) {
  Send(io.console.out_fd, bytes, "CON");
}

void ConsoleCompleteLine(IoState& io) {
  if (io.console.flags.LineEndPending) ConsoleSend(io, "\r\n");
}

bool TakeConsoleLine(IoState& io, std::string& line, std::string_view unit_name) {
  if (!TakeInputLine(io.console.input, line, kConsoleLineLimit)) return false;
  if (line.size() > kConsoleLineLimit) Fail(kErrLineTooLong, kOpRead, unit_name);
  return line.empty() || line.back() != '\x1a';
}

bool ConsoleReadRecord(IoState& io, std::string& record, bool end_branch,
                       std::string_view unit_name) {
  Console& console = io.console;
  if (console.interactive) {
    if (console.flags.LineEndPending && !console.flags.ContinueLine) {
      ConsoleSend(io, "\r\n");
    }
    console.flags.ContinueLine = false;
  }
  std::string line;
  if (!TakeConsoleLine(io, line, unit_name)) {
    if (end_branch) return false;
    Fail(kErrEndOfData, kOpRead, unit_name);
  }
  if (console.interactive) console.flags.LineEndPending = false;
  record.assign(LineData(line));
  return true;
}
