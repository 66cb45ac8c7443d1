// The progress line of a run with options: while standard error is a
// terminal, one line on it, updated in place, tells how far the pass going
// on has read its data (the share of the file, the rate, the time left).
// It shows only once the run has lasted a while, and is cleared when the
// run ends. The passes pay for it one relaxed addition per block they read;
// a thread of its own looks at the clock and draws the line.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "run/io/io_state.h"

// How often the line is drawn again once it shows.
inline constexpr int kProgressEveryMs = 250;

// What the line says of one pass at one moment.
struct ProgressFigures {
  std::string what;    // "primary data, first pass"
  int64_t done = 0;    // bytes read in this pass
  int64_t total = -1;  // bytes to read in it; -1: not known (a stream)
  double seconds = 0;  // since the pass began
};

// The line without its drawing: "talvixor: primary data, first pass: 42%
// read, 350 MB/s, 3 s left"; the rate and the time left once they can be
// told, the share only when the total is known. At most 79 columns.
std::string ProgressText(const ProgressFigures& f);

// A byte count as the line shows it: "512 B", "12 kB", "3.4 MB", "120 GB".
std::string ProgressBytes(double bytes);

struct Progress {
  // Bytes read from the data, by every thread of every pass so far.
  std::atomic<int64_t> bytes{0};

  int fd = -1;
  std::chrono::steady_clock::time_point start;  // of the run
  std::chrono::milliseconds after{0};
  std::mutex mutex;  // guards what follows, and the drawing
  std::condition_variable changed;
  bool stop = false;
  std::string what;  // of the pass going on; empty: none
  int64_t base = 0;  // bytes at the start of that pass
  int64_t total = -1;
  std::chrono::steady_clock::time_point pass_start;
  size_t shown = 0;  // columns of the line on the terminal; 0: none
  std::thread thread;
};

// Starts the line's thread for a run on fd that began now. Nothing is drawn
// before `after` has passed (DataPath::progress_after_ms).
void StartProgress(Progress& p, int fd, std::chrono::milliseconds after);

// A pass begins: reading `what`, total bytes (-1: not known). Drawn at once
// when the run has lasted long enough already.
void BeginProgressPass(Progress& p, std::string_view what, int64_t total);

// The same for a pass over the data of a unit: the bytes of its file. The
// unit's reads count into p.bytes from now on. Nothing happens without a
// progress line (io.progress null).
void BeginProgressPass(IoState& io, std::string_view what, int16_t unit);

// Ends the thread and clears the line, when one was drawn. Safe to call
// again, and on a Progress never started.
void StopProgress(Progress& p);
