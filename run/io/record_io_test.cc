#include "run/io/record_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "tests/support/scripted_console.h"
#include "run/io/unit_writes.h"
#include "run/io/units.h"

namespace {

// The bytes of a file as they stand on disk now, before its unit closes.
std::string OnDisk(const std::string& path) { return ReadFile(path); }

// Records written together reach a file as records written one at a time
// do, block by block: after every record, what is on disk is the same,
// for records that fill blocks exactly, cross them, and are longer than
// one; on the console they follow the console rules as one at a time.
TEST(RecordIoTest, RecordsWrittenTogetherAsOneAtATime) {
  for (size_t block : {32u, 64u, 100u, 4096u}) {
    for (size_t length : {0u, 5u, 18u, 62u, 150u}) {
      SCOPED_TRACE("block " + std::to_string(block) + ", records of " + std::to_string(length));
      TempDir dir;
      ScriptedConsole console(dir, "");
      IoState& io = console.io;
      io.block_size = block;
      OpenNewFile(io, 2, dir / "together");
      OpenNewFile(io, 4, dir / "apart");
      std::string text;
      for (size_t i = 0; i < 300 * length; ++i) text += static_cast<char>('a' + i % 26);
      for (size_t done = 0, n = 1; done < 300; done += n, n = n * 3 % 17 + 1) {
        n = std::min(n, 300 - done);
        WriteLineRecords(io, 2, text.data() + done * length, length, n);
        for (size_t i = done; i < done + n; ++i) {
          WriteLineRecord(io, 4, std::string_view(text).substr(i * length, length));
        }
        AwaitWrites(io, 2);
        AwaitWrites(io, 4);
        ASSERT_EQ(OnDisk(dir / "together"), OnDisk(dir / "apart")) << done + n << " records";
      }
      CloseAllUnits(io);
      EXPECT_EQ(ReadFile(dir / "together"), ReadFile(dir / "apart"));
      EXPECT_EQ(ReadFile(dir / "together").size(), 300 * (length + 2));
    }
  }
  TempDir dir;
  ScriptedConsole together(dir, "");
  WriteLineRecords(together.io, kConsoleUnit, " one two three ", 5, 3);
  CloseAllUnits(together.io);
  TempDir other;
  ScriptedConsole apart(other, "");
  for (std::string_view r : {" one ", "two t", "hree "}) WriteLineRecord(apart.io, kConsoleUnit, r);
  CloseAllUnits(apart.io);
  EXPECT_EQ(together.ConsoleOut(), apart.ConsoleOut());
}

}  // namespace
