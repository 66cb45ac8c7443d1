// Writes a unit's full blocks on a thread of their own, so that the
// system's copying of one block into the file overlaps with composing the
// next. One block is in flight at a time; the blocks reach the file in the
// order handed over, each with the same write calls as without the thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct BlockWriter {
  int fd = -1;
  std::mutex mutex;
  std::condition_variable changed;
  std::string block;  // the block being written
  bool busy = false;  // a block was handed over and is not yet written
  bool stop = false;
  int error = 0;        // errno of the write that failed, until awaited
  bool failed = false;  // a write failed: blocks handed over later are dropped
  std::thread thread;

  // Lets the block in flight finish, then ends the thread.
  ~BlockWriter();
};

// A writer for fd with its thread running, or nullptr when no thread can be
// started (the caller then writes for itself).
std::unique_ptr<BlockWriter> StartBlockWriter(int fd);

// Waits until the block handed over last is written. Returns 0, or the errno
// of a failed write, which is returned once.
int AwaitBlock(BlockWriter& writer);

// Hands the bytes of out over to be written and leaves out empty (its
// storage is that of the block written before). The previous block must be
// awaited first.
void HandOverBlock(BlockWriter& writer, std::string& out);
