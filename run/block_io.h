// A thread that carries out one block transfer of a unit at a time, so that
// the system's copying of data overlaps with the program's own work: the
// unit's full blocks written in the order handed over, each with the same
// write calls as without the thread, or the next block of data read ahead.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct BlockIo {
  int fd = -1;
  std::mutex mutex;
  std::condition_variable changed;
  bool busy = false;  // a transfer was handed over and is not yet done
  bool stop = false;

  // A write: the bytes of block.
  std::string block;
  int error = 0;        // errno of the failed write, until awaited
  bool failed = false;  // a write failed: blocks handed over later are dropped

  // A read: up to read_size bytes at offset read_at of the file into read_to.
  bool reading = false;
  char* read_to = nullptr;
  size_t read_size = 0;
  int64_t read_at = 0;
  ssize_t got = 0;  // bytes read, or -1
  int read_error = 0;

  std::thread thread;

  // Lets the transfer in flight finish, then ends the thread.
  ~BlockIo();
};

// A block transfer thread for fd, or nullptr when no thread can be started
// (the caller then does its own transfers).
std::unique_ptr<BlockIo> StartBlockIo(int fd);

// Waits until the block handed over last is written. Returns 0, or the errno
// of a failed write, which is returned once.
int AwaitBlock(BlockIo& io);

// Hands the bytes of out over to be written and leaves out empty (its
// storage is that of the block written before). The previous transfer must
// be awaited first.
void HandOverBlock(BlockIo& io, std::string& out);

// Starts reading up to size bytes at offset at of the file into to, which
// must stay in place until awaited.
void StartBlockRead(BlockIo& io, char* to, size_t size, int64_t at);

// Waits for the read started last. Returns the bytes read, or -1 with the
// errno in error.
ssize_t AwaitBlockRead(BlockIo& io, int& error);
