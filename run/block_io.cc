/*
 * Runs block reads and writes on one background thread. The caller fills in a request under the
 * mutex and sets busy; the loop makes the system call unlocked, stores the outcome, clears busy
 * and wakes the waiter. Reads and writes share that one flag, so each transfer must be awaited
 * before the next starts.
 */
#include "run/block_io.h"

#include <errno.h>
#include <unistd.h>

#include <system_error>

namespace {

// Writes the whole block; returns 0 or the errno of the call that failed.
int WriteBlock(int fd, const std::string& block) {
  size_t done = 0;
  while (done < block.size()) {
    // A short write resumes where it stopped: if 1000 of 4096 bytes go out, the next call offers
    // the 3096 from offset 1000.
    ssize_t n = write(fd, block.data() + done, block.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

void TransferLoop(BlockIo* io) {
  std::unique_lock<std::mutex> lock(io->mutex);
  for (;;) {
    io->changed.wait(lock, [io] { return io->busy || io->stop; });
    // Tested before stop, so a transfer already handed over is finished before the thread ends.
    if (!io->busy) return;
    if (io->reading) {
      char* to = io->read_to;
      const size_t size = io->read_size;
      const int64_t at = io->read_at;
      lock.unlock();
      ssize_t n;
      do {
        n = pread(io->fd, to, size, at);
      } while (n < 0 && errno == EINTR);
      const int error = n < 0 ? errno : 0;
      lock.lock();
      io->got = n;
      io->read_error = error;
    } else {
      // AwaitBlock resets error but not failed, so no later block lands after a gap.
      const bool write_it = !io->failed;
      lock.unlock();
      const int error = write_it ? WriteBlock(io->fd, io->block) : 0;
      lock.lock();
      if (error != 0) {
        io->error = error;
        io->failed = true;
      }
      io->block.clear();
    }
    io->busy = false;
    io->changed.notify_all();
  }
}

void Hand(BlockIo& io) {
  io.busy = true;
  io.changed.notify_all();
}

}  // namespace

BlockIo::~BlockIo() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  changed.notify_all();
  // Not joinable when StartBlockIo could not start the thread.
  if (thread.joinable()) thread.join();
}

std::unique_ptr<BlockIo> StartBlockIo(int fd) {
  auto io = std::make_unique<BlockIo>();
  io->fd = fd;
  try {
    io->thread = std::thread(TransferLoop, io.get());
  } catch (const std::system_error&) {
    return nullptr;
  }
  return io;
}

int AwaitBlock(BlockIo& io) {
  std::unique_lock<std::mutex> lock(io.mutex);
  io.changed.wait(lock, [&io] { return !io.busy; });
  const int error = io.error;
  io.error = 0;
  return error;
}

void HandOverBlock(BlockIo& io, std::string& out) {
  std::lock_guard<std::mutex> lock(io.mutex);
  // The loop left block empty, so the swap empties out.
  io.block.swap(out);
  io.reading = false;
  Hand(io);
}

void StartBlockRead(BlockIo& io, char* to, size_t size, int64_t at) {
  std::lock_guard<std::mutex> lock(io.mutex);
  io.reading = true;
  io.read_to = to;
  io.read_size = size;
  io.read_at = at;
  Hand(io);
}

ssize_t AwaitBlockRead(BlockIo& io, int& error) {
  std::unique_lock<std::mutex> lock(io.mutex);
  // Returns at once if the read is already done.
  io.changed.wait(lock, [&io] { return !io.busy; });
  error = io.read_error;
  return io.got;
}
