/*
 * Pass and test take turns through two semaphores.
 */
#include "run/fast/stretch_watch.h"

void StopAt(StretchWatch* watch, int64_t at) {
  if (watch == nullptr) return;
  watch->at = at;
  watch->reached.release();
  watch->go_on.acquire();
}

WatchEnder::~WatchEnder() {
  if (watch == nullptr) return;
  // Set before the release, so the woken test leaves its loop.
  watch->ended = true;
  watch->reached.release();
}
