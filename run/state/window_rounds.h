// Work on several threads: parts taken by any of them, and windows of work
// made on several threads and written in their order on
// this one: in each round every thread makes one window into a buffer of
// its own (make(w, buffer)), while this thread writes the windows of the
// round before (write(w, buffer)), so that the buffers of two rounds are
// all the memory it needs. Where no thread can be had, this thread makes
// and writes each window in turn. A write that throws stops the making; the
// threads are joined and it is thrown here.
#pragma once

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

// Runs work() on this thread and up to threads - 1 others, as many as can
// be had; work takes its parts from a counter of its own, so that fewer
// threads still do them all. The others are joined before it returns.
template <typename Work>
void OnThreads(int threads, Work work) {
  std::vector<std::jthread> others;
  others.reserve(static_cast<size_t>(std::max(threads - 1, 0)));
  for (int i = 1; i < threads; ++i) {
    try {
      others.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
}

// The buffers make and write are given: 2 * threads of them, numbered from 0.
inline size_t RoundBuffers(int threads) { return 2 * static_cast<size_t>(std::max(threads, 1)); }

template <typename Make, typename Write>
void MakeAndWriteInRounds(size_t count, int threads, Make make, Write write) {
  const size_t wanted = threads > 1 && count > 1 ? static_cast<size_t>(threads) : 0;
  std::barrier<> sync(static_cast<std::ptrdiff_t>(wanted + 1));
  size_t n = 0;  // the threads that make, once all have started
  std::atomic<bool> stop{false};
  auto buffer = [&](size_t round, size_t i) { return (round % 2) * n + i; };
  auto maker = [&](size_t i) {
    sync.arrive_and_wait();
    for (size_t round = 0; round * n < count; ++round) {
      const size_t w = round * n + i;
      if (w < count && !stop.load(std::memory_order_relaxed)) make(w, buffer(round, i));
      sync.arrive_and_wait();
    }
  };
  std::vector<std::jthread> makers;
  makers.reserve(wanted);
  for (size_t i = 0; i < wanted; ++i) {
    try {
      makers.emplace_back(maker, i);
    } catch (const std::system_error&) {
      break;
    }
  }
  n = makers.size();
  for (size_t i = n; i < wanted; ++i) sync.arrive_and_drop();
  if (n == 0) {
    sync.arrive_and_drop();
    for (size_t w = 0; w < count; ++w) {
      make(w, 0);
      write(w, 0);
    }
    return;
  }
  sync.arrive_and_wait();
  std::exception_ptr failed;
  auto write_round = [&](size_t round) {
    for (size_t i = 0; i < n && round * n + i < count && failed == nullptr; ++i) {
      try {
        write(round * n + i, buffer(round, i));
      } catch (...) {
        failed = std::current_exception();
        stop = true;
      }
    }
  };
  size_t round = 0;
  for (; round * n < count; ++round) {
    if (round > 0) write_round(round - 1);
    sync.arrive_and_wait();
  }
  if (round > 0) write_round(round - 1);
  makers.clear();
  if (failed != nullptr) std::rethrow_exception(failed);
}
