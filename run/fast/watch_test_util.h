// For tests that hold a stretched pass at its stops (StretchWatch).
#pragma once

#include <cstdint>
#include <exception>
#include <thread>

#include "run/fast/stretch_watch.h"

// Runs pass() on a thread of its own and look(at) on this one at each stop
// the pass makes on watch; returns once the pass is over, with its
// exception if it threw one. The pass must end the watch (WatchEnder).
template <typename Pass, typename Look>
void WatchPass(StretchWatch& watch, Pass pass, Look look) {
  std::exception_ptr thrown;
  std::thread running([&] {
    try {
      pass();
    } catch (...) {
      thrown = std::current_exception();
    }
  });
  for (watch.reached.acquire(); !watch.ended; watch.reached.acquire()) {
    look(watch.at.load());
    watch.go_on.release();
  }
  running.join();
  if (thrown) std::rethrow_exception(thrown);
}
