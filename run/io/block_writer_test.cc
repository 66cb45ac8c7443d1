/*
 * Runs the writer on real files in a temporary folder: first many blocks through one writer,
 * compared with the file's bytes, then a descriptor that cannot be written, to follow an error
 * from the thread to the caller.
 */
#include "run/io/block_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/scripted_console.h"

namespace {

TEST(BlockWriterTest, BlocksReachTheFileInTheirOrder) {
  TempDir dir;
  int fd = open((dir / "out").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string expected;
  {
    std::unique_ptr<BlockWriter> io = StartBlockWriter(fd);
    ASSERT_NE(io, nullptr);
    for (int i = 0; i < 200; ++i) {
      // Sizes rise by 37 and wrap, so a short block also follows a long one: i = 135 gives 4996
      // bytes, i = 136 gives 33.
      std::string block(1 + i * 37 % 5000, static_cast<char>('a' + i % 26));
      expected += block;
      ASSERT_EQ(AwaitBlock(*io), 0);
      HandOverBlock(*io, block);
      EXPECT_TRUE(block.empty());
    }
    // The last block is still in flight: ending the writer lets it finish.
  }
  // The scope above has joined the thread by now, so nothing still writes to fd.
  close(fd);
  EXPECT_EQ(ReadFile(dir / "out"), expected);
}

TEST(BlockWriterTest, AFailedWriteIsReportedOnceAndLaterBlocksAreDropped) {
  TempDir dir;
  WriteFile(dir / "in", "");
  // Opened for reading only, so that write fails with EBADF.
  int fd = open((dir / "in").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::unique_ptr<BlockWriter> io = StartBlockWriter(fd);
  ASSERT_NE(io, nullptr);
  std::string block = "abc";
  HandOverBlock(*io, block);
  EXPECT_EQ(AwaitBlock(*io), EBADF);
  EXPECT_EQ(AwaitBlock(*io), 0);
  block = "def";
  HandOverBlock(*io, block);
  EXPECT_EQ(AwaitBlock(*io), 0) << "nothing is written after a failure";
  close(fd);
}

}  // namespace
