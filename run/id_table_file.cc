#include "run/id_table_file.h"

#include <errno.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "run/io/records.h"
#include "run/io/write_all.h"
#include "run/state/sparse_walk_order.h"
#include "run/state/window_rounds.h"

namespace {

// The most characters a line takes: three numbers of up to 20, two TABs
// and the LF.
constexpr size_t kLongestLine = 3 * 20 + 3;
// The lines made in one buffer: a large one on one thread, a window of a
// recorded walk's on each of several.
constexpr size_t kBuffer = 1 << 20;
constexpr size_t kWindow = 8192;

char* PutLine(char* at, const IdEntry& e) {
  at = PutDecimal(at, e.old_id);
  *at++ = '\t';
  if (e.new_id != kNotRetained) at = PutDecimal(at, e.new_id);
  *at++ = '\t';
  at = PutDecimal(at, e.count);
  *at++ = '\n';
  return at;
}

// Lines made in a buffer of their own.
struct Lines {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
};

}  // namespace

bool WriteIdTable(int fd, IdMap& map) {
  constexpr std::string_view kHeader = "old\tnew\tcount\n";
  if (WriteAll(fd, kHeader.data(), kHeader.size()) != 0) return false;
  IdWalk walk;
  StartIdWalk(map, IdOrder::kOld, walk);
  if (map.sparse != nullptr && walk.sparse.order != nullptr) {
    WalkWindows windows;
    CutIntoWindows(walk.sparse, kWindow, map.threads, windows);
    std::vector<Lines> buffers(RoundBuffers(map.threads));
    for (Lines& b : buffers) b.bytes.reset(new char[kWindow * kLongestLine]);
    int error = 0;
    MakeAndWriteInRounds(
        windows.count, map.threads,
        [&](size_t w, size_t b) {
          WindowWalk ww;
          StartWindowWalk(walk.sparse, windows, w, ww);
          char* at = buffers[b].bytes.get();
          for (const IdEntry* e; (e = NextWindowEntry(ww)) != nullptr;) at = PutLine(at, *e);
          buffers[b].size = static_cast<size_t>(at - buffers[b].bytes.get());
        },
        [&](size_t, size_t b) {
          if (error == 0 && WriteAll(fd, buffers[b].bytes.get(), buffers[b].size) != 0) {
            error = errno;
          }
        });
    errno = error;
    return error == 0;
  }
  const std::unique_ptr<char[]> out(new char[kBuffer + kLongestLine]);
  char* at = out.get();
  for (IdEntry e; NextIdEntry(walk, e);) {
    at = PutLine(at, e);
    if (at >= out.get() + kBuffer) {
      if (WriteAll(fd, out.get(), static_cast<size_t>(at - out.get())) != 0) return false;
      at = out.get();
    }
  }
  return WriteAll(fd, out.get(), static_cast<size_t>(at - out.get())) == 0;
}
