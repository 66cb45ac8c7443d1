/*
 * Draws the progress line from a thread that shares one Progress with the passes. Reads add to the
 * atomic byte count without the lock, while a new pass sets its name, base and total under the
 * mutex that also covers drawing. StartProgress comes first, BeginProgressPass at each pass and
 * StopProgress last; the text itself is made by functions that touch no shared state.
 */
#include "run/io/progress.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "run/io/units.h"
#include "run/io/write_all.h"

namespace {

using Clock = std::chrono::steady_clock;

// The time left as the line shows it: "7 s", "4 min 12 s", "2 h 5 min".
std::string TimeText(double seconds) {
  // Rounded up, without the maths library (a library more to map).
  int64_t s = static_cast<int64_t>(seconds);
  // The cast cut the fraction off, so a second is added if there was one: 2.76 gives 3, while 3.0
  // stays 3.
  s += static_cast<double>(s) < seconds;
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  return std::to_string(s / 3600) + " h " + std::to_string(s / 60 % 60) + " min";
}

// Draws the line of the pass going on, over the one drawn before; the
// mutex is held.
void Draw(Progress& p, Clock::time_point now) {
  if (p.what.empty()) return;
  ProgressFigures f;
  f.what = p.what;
  // The byte count runs on over all passes; what came after base belongs to this one.
  f.done = p.bytes.load(std::memory_order_relaxed) - p.base;
  f.total = p.total;
  f.seconds = std::chrono::duration<double>(now - p.pass_start).count();
  std::string text(1, '\r');
  text += ProgressText(f);
  const size_t columns = text.size() - 1;
  // The rest of a longer line before it is blanked out.
  if (columns < p.shown) text.append(p.shown - columns, ' ');
  // Only a write that succeeded changes shown, because Clear and the next drawing blank out that
  // many columns.
  if (WriteAll(p.fd, text.data(), text.size()) == 0) p.shown = columns;
}

void Clear(Progress& p) {
  if (p.shown == 0) return;
  std::string text(p.shown + 2, ' ');
  text.front() = text.back() = '\r';
  (void)WriteAll(p.fd, text.data(), text.size());
  p.shown = 0;
}

void DrawUntilStopped(Progress* p) {
  std::unique_lock lock(p->mutex);
  Clock::time_point next = p->start + p->after;
  while (!p->stop) {
    // The wait gives up the mutex, so passes can begin meanwhile. It returns true once stop is
    // set, and false when the next drawing is due.
    if (p->changed.wait_until(lock, next, [p] { return p->stop; })) break;
    const Clock::time_point now = Clock::now();
    Draw(*p, now);
    next = now + std::chrono::milliseconds(kProgressEveryMs);
  }
}

}  // namespace

std::string ProgressBytes(double bytes) {
  static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB"};
  size_t unit = 0;
  // From 999.5 on, "%.0f" would round to 1000, so the value moves to the next unit first: 999.6 B
  // becomes "1.0 kB". The last unit has no next one.
  while (bytes >= 999.5 && unit + 1 < std::size(kUnits)) {
    bytes /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit > 0 && bytes < 9.95 ? "%.1f %s" : "%.0f %s", bytes,
                kUnits[unit]);
  return text;
}

std::string ProgressText(const ProgressFigures& f) {
  std::string text = "talvixor: " + f.what + ": ";
  const double rate = f.seconds > 0 ? static_cast<double>(f.done) / f.seconds : 0;
  if (f.total > 0) {
    const int64_t done = std::min(f.done, f.total);
    text += std::to_string(done * 100 / f.total) + "% read";
  } else {
    text += ProgressBytes(static_cast<double>(f.done)) + " read";
  }
  if (rate > 0 && f.seconds >= 0.1) {
    text += ", " + ProgressBytes(rate) + "/s";
    if (f.total > 0 && f.done < f.total) {
      text += ", " + TimeText(static_cast<double>(f.total - f.done) / rate) + " left";
    }
  }
  if (text.size() > 79) text.resize(79);
  return text;
}

void StartProgress(Progress& p, int fd, std::chrono::milliseconds after) {
  p.fd = fd;
  p.start = Clock::now();
  p.after = after;
  p.stop = false;
  try {
    p.thread = std::thread(DrawUntilStopped, &p);
  } catch (const std::system_error&) {
    // No thread: no line, and the run goes on.
  }
}

void BeginProgressPass(Progress& p, std::string_view what, int64_t total) {
  std::lock_guard lock(p.mutex);
  p.what = what;
  p.base = p.bytes.load(std::memory_order_relaxed);
  p.total = total;
  p.pass_start = Clock::now();
  // Without a running thread there is no line, so a pass does not draw one either.
  if (p.thread.joinable() && p.pass_start - p.start >= p.after) Draw(p, p.pass_start);
}

void BeginProgressPass(IoState& io, std::string_view what, int16_t unit) {
  if (io.progress == nullptr) return;
  Unit* u = FindUnit(io, unit);
  int64_t total = -1;
  if (u != nullptr) {
    u->read_meter = &io.progress->bytes;
    struct stat st;
    // For a pipe or a device the total stays -1, and the line then gives bytes in place of a
    // share.
    if (fstat(u->fd, &st) == 0 && S_ISREG(st.st_mode)) total = st.st_size;
  }
  BeginProgressPass(*io.progress, what, total);
}

void StopProgress(Progress& p) {
  {
    std::lock_guard lock(p.mutex);
    p.stop = true;
    // Clearing under the lock that sets stop keeps the line away: the thread finds stop set when
    // it next gets the mutex, and leaves without drawing.
    Clear(p);
  }
  p.changed.notify_all();
  if (p.thread.joinable()) p.thread.join();
}
