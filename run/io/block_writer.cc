/*
 * Passes blocks one at a time to a thread that writes them, with busy, guarded by the mutex, as
 * the handshake. The caller alternates AwaitBlock and HandOverBlock; busy turns true at the
 * hand-over and false once WriterLoop is done with the block. In between, the block belongs to the
 * thread.
 */
#include "run/io/block_writer.h"

#include <system_error>

#include "run/io/write_all.h"

namespace {

void WriterLoop(BlockWriter* writer) {
  std::unique_lock<std::mutex> lock(writer->mutex);
  for (;;) {
    writer->changed.wait(lock, [writer] { return writer->busy || writer->stop; });
    // Busy is looked at before stop, so a block handed over just before the writer ends is still
    // written.
    if (!writer->busy) return;
    const bool write_it = !writer->failed;
    // The write runs unlocked, so the caller is not held up; busy protects the block as long as
    // the caller awaits before handing over.
    lock.unlock();
    const int error =
        write_it ? WriteAll(writer->fd, writer->block.data(), writer->block.size()) : 0;
    lock.lock();
    if (error != 0) {
      writer->error = error;
      writer->failed = true;
    }
    // Emptied before busy drops, since the next swap gives this string to the caller.
    writer->block.clear();
    writer->busy = false;
    writer->changed.notify_all();
  }
}

}  // namespace

BlockWriter::~BlockWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  changed.notify_all();
  // Not joinable when StartBlockWriter could not start the thread.
  if (thread.joinable()) thread.join();
}

std::unique_ptr<BlockWriter> StartBlockWriter(int fd) {
  auto writer = std::make_unique<BlockWriter>();
  writer->fd = fd;
  try {
    writer->thread = std::thread(WriterLoop, writer.get());
  } catch (const std::system_error&) {
    return nullptr;
  }
  return writer;
}

int AwaitBlock(BlockWriter& writer) {
  std::unique_lock<std::mutex> lock(writer.mutex);
  writer.changed.wait(lock, [&writer] { return !writer.busy; });
  const int error = writer.error;
  // Only error is reset; failed stays set, so WriterLoop drops later blocks.
  writer.error = 0;
  return error;
}

void HandOverBlock(BlockWriter& writer, std::string& out) {
  {
    std::lock_guard<std::mutex> lock(writer.mutex);
    writer.block.swap(out);
    writer.busy = true;
  }
  writer.changed.notify_all();
}
