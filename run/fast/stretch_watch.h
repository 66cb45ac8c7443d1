// The one seam the tests have into a stretched pass: a watch that holds it
// at each of its stops while the test looks at the files or changes them.
#pragma once

#include <atomic>
#include <cstdint>
#include <semaphore>

// A test's hold on a stretched pass while it runs; the program gives none.
// At each of its stops (the second pass: after each chunk written; the
// first: once its first stretch is read) the pass, on its own thread,
// stores the data offset it has reached in at, releases reached and waits
// for go_on, while the other threads go on: the test may look at the files
// then, or change them. When the pass is over, however it ends, ended is
// set and reached released once more.
struct StretchWatch {
  std::atomic<int64_t> at{0};
  std::atomic<bool> ended{false};
  std::binary_semaphore reached{0};
  std::binary_semaphore go_on{0};
};

// A stop of the pass at data offset at; nothing without a watch.
void StopAt(StretchWatch* watch, int64_t at);

// Ends the watch of a pass when it goes out of scope.
struct WatchEnder {
  StretchWatch* watch;
  ~WatchEnder();
};
