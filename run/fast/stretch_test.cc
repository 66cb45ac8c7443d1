#include "run/fast/lanes.h"
#include "run/fast/stretch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "run/fast/watch_test_util.h"
#include "run/io/record_io.h"
#include "tests/support/scripted_console.h"
#include "run/io/unit_writes.h"
#include "run/io/units.h"

namespace {

class StretchTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScriptedConsole console{dir, ""};
  IoState& io = console.io;
  std::string Path(const std::string& name) { return dir / name; }

  void SetUp() override {
    io.block_size = 256;
    io.stretch_bytes = 1;
  }
};

// The chunks of a data file tile it from its start: each begins at a line
// start where the one before it stops, the last stops at the data end. A
// line far longer than a block leaves the chunks that begin inside it
// unread: the chunk before them stops at the data end (and its reading
// ends early, at that line).
TEST_F(StretchTest, ChunksTileTheDataAtLineStarts) {
  auto lines = [](int count, int length) {
    std::string s;
    for (int i = 0; i < count; ++i) s += std::string(static_cast<size_t>(length), 'x') + "\n";
    return s;
  };
  struct Row {
    const char* what;
    std::string data;
    int64_t data_end;
  } rows[] = {
      {"short lines", lines(300, 11), 3600},
      {"lines of a block and more", lines(20, 255) + lines(20, 300) + lines(5, 3), 11160},
      {"no line end at the end", lines(100, 20) + "last", 2104},
      {"a Ctrl-Z and NUL tail", lines(100, 20) + std::string("\x1a\x1a\0\x1a", 4), 2100},
      {"empty lines", lines(600, 0), 600},
      {"a line longer than the search", lines(50, 9) + lines(1, 70000) + lines(50, 9), 71001},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteFile(Path("data"), row.data);
    OpenExistingFile(io, 1, Path("data"));
    const Chunks chunks = SplitIntoChunks(io, 1, 2);
    ASSERT_EQ(chunks.data_end, row.data_end);
    int64_t at = 0;
    Stretch s;
    int64_t index = 0;
    for (; OpenChunk(chunks, index, s); ++index) {
      ASSERT_EQ(s.from, at) << "chunk " << index;
      ASSERT_TRUE(s.from == 0 || row.data[static_cast<size_t>(s.from) - 1] == '\n');
      ASSERT_GE(s.stop, s.from);
      at = s.stop;
    }
    EXPECT_EQ(at, row.data_end);
    EXPECT_EQ(s.from, -1);
    EXPECT_LE(index * 256, row.data_end + 255) << "a chunk past the data";
    CloseAllUnits(io);
  }

  // Nothing to split: a unit already read from, a file below the size.
  WriteFile(Path("data"), lines(100, 20));
  OpenExistingFile(io, 1, Path("data"));
  io.stretch_bytes = 2101;
  EXPECT_EQ(SplitIntoChunks(io, 1, 2).data_end, -1);
  io.stretch_bytes = 2100;
  EXPECT_EQ(SplitIntoChunks(io, 1, 2).data_end, 2100);
  EXPECT_EQ(SplitIntoChunks(io, 1, 1).data_end, -1) << "one part is no split";
  std::string_view record;
  ASSERT_TRUE(ReadRecord(io, 1, record));
  EXPECT_EQ(SplitIntoChunks(io, 1, 2).data_end, -1);
}

// Lanes driven by hand: chunk i of the data [100 i, 100 i + 100) from lane
// i % 3, each with a few target lines "%5d %5d" and 3 kept characters.
class LanesTest : public StretchTest {
 protected:
  const Shape d = FindShape(PrepareDescriptor("(I5,1X,I5,3A1)"));
  static constexpr int kLanes = 3;
  static constexpr int kChunks = 12;
  static constexpr int kLinesPerChunk = 9;  // 16 bytes each: a block is 16 of them

  void SetUp() override {
    StretchTest::SetUp();
    OpenNewFile(io, 2, Path("target"));
    lanes = OpenLanes(io, 2, kLanes, d, 3);
    ASSERT_NE(lanes, nullptr);
  }

  static std::string Line(int chunk, int j) {
    char text[32];
    std::snprintf(text, sizeof text, "%5d %5dabc\r\n", chunk + 1, j + 1);
    return text;
  }
  static std::string Lines(int chunks) {
    std::string s;
    for (int c = 0; c < chunks; ++c) {
      for (int j = 0; j < kLinesPerChunk; ++j) s += Line(c, j);
    }
    return s;
  }

  // The kept characters of every line, with the 32 readable bytes the
  // composing may load.
  static constexpr char kKept[32] = "abc";

  // Composes chunk `chunk` on its lane as read [from, resume) of [from, stop).
  void Compose(int chunk, int64_t from, int64_t resume, int64_t stop, std::stop_token token) {
    Stretch s;
    s.from = from;
    s.stop = stop;
    s.pos = resume;  // nothing held: the resume is pos
    std::vector<DataLine> lines(kLinesPerChunk);
    for (int j = 0; j < kLinesPerChunk; ++j) {
      lines[static_cast<size_t>(j)].ids = {static_cast<int16_t>(chunk + 1),
                                           static_cast<int16_t>(j + 1)};
      lines[static_cast<size_t>(j)].kept_at = kKept;
    }
    const int lane = chunk % kLanes;
    if (!PutLaneLines(*lanes, lane, s, lines.data(), kLinesPerChunk, token)) return;
    EndLaneChunk(*lanes, lane, s, LineCounts{}, token);
  }

  // What the target file holds once the unit has written out everything.
  std::string Target(const std::string& name = "target") {
    WriteOutUnit(io, 2);
    return ReadFile(Path(name));
  }

  LanesPtr lanes;
};

// Whatever order the lanes compose in, the target is written in the order
// of the data: at every chunk the file is a prefix of the whole target,
// never with bytes further on.
TEST_F(LanesTest, TheTargetIsWrittenInTheOrderOfTheData) {
  std::atomic<int> later_done{0};
  std::vector<std::jthread> threads;
  for (int lane = 0; lane < kLanes; ++lane) {
    threads.emplace_back([&, lane](std::stop_token token) {
      // Lane 0 starts only once the others have composed a chunk each.
      if (lane == 0) {
        while (later_done.load() < kLanes - 1) std::this_thread::yield();
      }
      for (int c = lane; c < kChunks; c += kLanes) {
        Compose(c, 100 * c, 100 * c + 100, 100 * c + 100, token);
        if (c == lane && lane > 0) ++later_done;
      }
    });
  }
  const std::string whole = Lines(kChunks);
  int watched = 0;
  int64_t at = 0;
  StretchWatch watch;
  WatchPass(
      watch,
      [&] {
        const WatchEnder ender{&watch};
        at = WriteLanes(io, 2, *lanes, kLanes, 100 * kChunks, &watch, nullptr);
      },
      [&](int64_t reached) {
        ++watched;
        EXPECT_EQ(reached, 100 * watched);
        const std::string now = ReadFile(Path("target"));
        EXPECT_EQ(now, whole.substr(0, now.size())) << "after chunk " << watched;
      });
  EXPECT_EQ(at, 100 * kChunks);
  EXPECT_EQ(watched, kChunks);
  EXPECT_EQ(Target(), whole);
}

// The writing ends at a chunk that does not start where the one before it
// stopped (the file changed under the pass), and after one read short:
// nothing of the chunks after it reaches the target.
TEST_F(LanesTest, TheWritingEndsAtAChunkThatDoesNotFollowOn) {
  struct Row {
    const char* what;
    int64_t chunk1_from, chunk1_resume;
    int64_t at;  // the offset the writing ends at
    int chunks;  // written whole
  } rows[] = {
      {"chunk 1 starts after chunk 0 stops", 150, 200, 100, 1},
      {"chunk 1 starts before chunk 0 stops", 50, 200, 100, 1},
      {"chunk 1 read short", 100, 160, 160, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CloseAllUnits(io);
    OpenNewFile(io, 2, Path(row.what));
    lanes = OpenLanes(io, 2, kLanes, d, 3);
    std::vector<std::jthread> threads;
    for (int lane = 0; lane < kLanes; ++lane) {
      threads.emplace_back([&, lane](std::stop_token token) {
        for (int c = lane; c < kChunks && !token.stop_requested(); c += kLanes) {
          const bool odd = c == 1;
          Compose(c, odd ? row.chunk1_from : 100 * c, odd ? row.chunk1_resume : 100 * c + 100,
                  100 * c + 100, token);
        }
      });
    }
    EXPECT_EQ(WriteLanes(io, 2, *lanes, kLanes, 100 * kChunks, nullptr, nullptr), row.at);
    threads.clear();
    EXPECT_EQ(Target(row.what), Lines(row.chunks));
  }
}

// A target into which no line is written is not touched: an existing file
// keeps its contents.
TEST_F(LanesTest, ChunksWithoutLinesLeaveTheTargetAlone) {
  WriteFile(Path("old"), "old contents\r\n");
  OpenExistingFile(io, 4, Path("old"));
  lanes = OpenLanes(io, 4, kLanes, d, 3);
  std::vector<std::jthread> threads;
  for (int lane = 0; lane < kLanes; ++lane) {
    threads.emplace_back([&, lane](std::stop_token token) {
      for (int c = lane; c < kChunks; c += kLanes) {
        Stretch s;
        s.from = 100 * c;
        s.pos = s.stop = 100 * c + 100;
        if (!EndLaneChunk(*lanes, lane, s, LineCounts{}, token)) return;
      }
    });
  }
  EXPECT_EQ(WriteLanes(io, 4, *lanes, kLanes, 100 * kChunks, nullptr, nullptr), 100 * kChunks);
  threads.clear();
  CloseAllUnits(io);
  EXPECT_EQ(ReadFile(Path("old")), "old contents\r\n");
}

}  // namespace
