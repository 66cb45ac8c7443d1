#include "run/io/unit_writes.h"

#include "run/io/units.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run/io/failure.h"
#include "run/io/record_io.h"
#include "run/io/units_test_util.h"

namespace {

using namespace std::string_literals;
using units_test::FailureOf;
using units_test::InChildUnderSizeLimit;
using units_test::Outcome;
using units_test::ReadAll;
using UnitsTest = units_test::UnitsTest;

TEST_F(UnitsTest, ExistingFileIsCutAtTheFirstWriteOnly) {
  WriteFile(Path("kept"), "old contents\r\n");
  WriteFile(Path("target"), "a much longer old content\r\nline two\r\n");
  OpenExistingFile(io, 2, Path("kept"));
  OpenExistingFile(io, 4, Path("target"));
  EXPECT_EQ(ReadFile(Path("target")), "a much longer old content\r\nline two\r\n")
      << "opening changes nothing";
  WriteLineRecord(io, 4, "new");
  WritePromptRecord(io, 4, "prompt");
  WriteEmptyRecord(io, 4);
  CloseAllUnits(io);
  EXPECT_EQ(ReadFile(Path("kept")), "old contents\r\n");
  EXPECT_EQ(ReadFile(Path("target")), "new\r\nprompt\r\n\r\n");
}

TEST_F(UnitsTest, WriteAfterReadCutsAtThePositionAndRewindFlushes) {
  io.block_size = 4;
  WriteFile(Path("f"), "1\n2\n3\n");
  OpenExistingFile(io, 3, Path("f"));
  std::string_view record;
  ASSERT_TRUE(ReadRecord(io, 3, record));
  WriteLineRecord(io, 3, "x");
  RewindUnit(io, 3);
  EXPECT_EQ(ReadAll(io, 3), (std::vector<std::string>{"1", "x"}));
  CloseAllUnits(io);
  EXPECT_EQ(ReadFile(Path("f")), "1\nx\r\n");
}

// A file of many blocks: every record, from the start and after
// a rewind at many places, and the cut of a write after any record.
TEST_F(UnitsTest, ManyBlocksKeepRecordsRewindsAndCuts) {
  io.block_size = 64;
  std::vector<std::string> lines;
  std::string bytes;
  for (int i = 0; i < 400; ++i) {
    // Mostly short lines; now and then one longer than the whole buffer.
    std::string line = std::to_string(i) + std::string(i % 7 == 0 ? 90 : i % 5, 'x');
    if (i % 31 == 0) line += std::string(150, 'L');
    lines.push_back(line);
    bytes += line + (i % 3 ? "\n" : "\r\n");
  }
  WriteFile(Path("data"), bytes + std::string(300, '\x1a'));
  OpenExistingFile(io, 1, Path("data"));
  ASSERT_EQ(ReadAll(io, 1), lines);
  for (size_t stop : {size_t{0}, size_t{1}, size_t{17}, size_t{200}, size_t{399}}) {
    RewindUnit(io, 1);
    std::string_view record;
    for (size_t i = 0; i < stop; ++i) ASSERT_TRUE(ReadRecord(io, 1, record));
    RewindUnit(io, 1);
    EXPECT_EQ(ReadAll(io, 1), lines) << "rewound after " << stop;
  }
  for (size_t kept : {size_t{1}, size_t{60}, size_t{399}}) {
    const std::string cut = Path("cut" + std::to_string(kept));
    WriteFile(cut, bytes);
    OpenExistingFile(io, 2, cut);
    std::string_view record;
    for (size_t i = 0; i < kept; ++i) ASSERT_TRUE(ReadRecord(io, 2, record));
    WriteLineRecord(io, 2, "new");
    RewindUnit(io, 2);
    std::vector<std::string> expected(lines.begin(), lines.begin() + static_cast<long>(kept));
    expected.push_back("new");
    EXPECT_EQ(ReadAll(io, 2), expected) << "cut after " << kept;
  }
}

// A file that ends exactly at a full block: its last block is still on the
// writer's thread when the file is closed, and must reach the file whole.
TEST_F(UnitsTest, CloseWaitsForTheBlockInFlight) {
  io.block_size = 1 << 20;
  const std::string record(io.block_size - 2, 'b');
  OpenNewFile(io, 3, Path("blocks"));
  for (int i = 0; i < 20; ++i) WriteLineRecord(io, 3, record);
  CloseAllUnits(io);
  struct stat st;
  ASSERT_EQ(stat(Path("blocks").c_str(), &st), 0);
  EXPECT_EQ(static_cast<size_t>(st.st_size), 20 * io.block_size);
}

// The blocks after the sixteenth of a regular file go to a writer's thread
// where the data path has one; the file is the same either way.
TEST_F(UnitsTest, AWriterThreadAfterSixteenBlocksWhereThePathHasOne) {
  io.block_size = 64;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    expected += std::string(62, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  for (const DataPath& path : {DataPath{Kernel::kNarrow, 1, true, false},
                               DataPath{Kernel::kNarrow, 1, false, false}, kPlainPath}) {
    SCOPED_TRACE(path.writer ? "a writer" : IsPlain(path) ? "plain" : "no writer");
    io.path = path;
    const std::string name = Path(path.writer ? "threaded" : IsPlain(path) ? "plain" : "own");
    OpenNewFile(io, 3, name);
    for (int i = 0; i < 40; ++i) {
      WriteLineRecord(io, 3, std::string(62, static_cast<char>('a' + i % 26)));
      if (i == 15) {
        EXPECT_EQ(FindUnit(io, 3)->writer, nullptr) << "sixteen blocks at once";
      }
    }
    EXPECT_EQ(FindUnit(io, 3)->writer != nullptr, path.writer);
    CloseAllUnits(io);
    EXPECT_EQ(ReadFile(name), expected);
  }
}

TEST_F(UnitsTest, WriteFailuresNameTheFile) {
  io.block_size = 8;
  OpenExistingFile(io, 2, "/dev/full");
  Outcome full = FailureOf([&] {
    WriteLineRecord(io, 2, "0123456789");
  });
  EXPECT_EQ(full.code, kErrDiskFull);
  EXPECT_EQ(full.op, "WRITE");
  EXPECT_EQ(full.name, "/dev/full");

  TempDir d;
  ScriptedConsole c(d, "");
  OpenExistingFile(c.io, 4, "/dev/full");
  WriteLineRecord(c.io, 4, "short");
  Outcome at_close = FailureOf([&] { CloseAllUnits(c.io); });
  EXPECT_EQ(at_close.code, kErrDiskFull);
  EXPECT_EQ(at_close.op, "CLOSE");

  // A file size limit: the records written before it stay in the file.
  EXPECT_EQ(InChildUnderSizeLimit(205,
                                  [&] {
                                    OpenNewFile(io, 3, Path("limited"));
                                    for (int i = 0; i < 40; ++i) WriteLineRecord(io, 3, "abcdefgh");
                                  }),
            kErrDiskFull);
  // Blocks after the sixteenth are written on the writer's thread: the file
  // still holds the bytes up to the limit and nothing after.
  std::string expected;
  for (int i = 0; i < 21; ++i) expected += "abcdefgh\r\n";
  EXPECT_EQ(ReadFile(Path("limited")), expected.substr(0, 205));
}

// Records handed over many at once, in pieces cut anywhere, must reach the
// file as if each had been written in turn: the same bytes on disk after
// every call (the unit holding the rest), and the same failure and bytes
// at a file size limit.
TEST_F(UnitsTest, RecordPiecesAreWrittenAsRecordsInTurn) {
  struct Row {
    size_t block;
    size_t length;   // of a record, CR LF included
    int held;        // records written in turn before the pieces
    std::vector<int> calls;  // records per call
    size_t cut;      // the bytes of each piece, the last of a call shorter
  } rows[] = {
      {256, 33, 0, {40}, 1000},
      {256, 33, 3, {1, 2, 7, 30}, 64},
      {256, 33, 7, {8, 8, 8}, 33},  // the held records already fill a block
      {256, 64, 0, {4, 4, 1, 3}, 100},  // records that end at the block's end
      {256, 7, 5, {100, 3, 37}, 5},
      {1000, 112, 2, {9, 1, 20}, 512},
      {64, 64, 1, {2, 5}, 17},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE("row " + std::to_string(n++));
    io.block_size = row.block;
    std::vector<std::string> records;
    int total = row.held;
    for (int c : row.calls) total += c;
    for (int i = 0; i < total; ++i) {
      std::string r = std::to_string(i) + ":";
      r.resize(row.length - 2, static_cast<char>('a' + i % 26));
      records.push_back(r);
    }
    // What the file holds after each call, written one record at a time.
    auto one_by_one = [&](const std::string& name, bool pieces) {
      const int16_t unit = pieces ? 3 : 4;
      OpenNewFile(io, unit, Path(name));
      std::vector<std::string> seen;
      int at = 0;
      for (; at < row.held; ++at) WriteLineRecord(io, unit, records[static_cast<size_t>(at)]);
      for (int c : row.calls) {
        if (pieces) {
          std::string bytes;
          for (int i = at; i < at + c; ++i) bytes += records[static_cast<size_t>(i)] + "\r\n";
          std::vector<std::string_view> views;
          for (size_t from = 0; from < bytes.size(); from += row.cut) {
            views.push_back(std::string_view(bytes).substr(from, row.cut));
          }
          WriteRecordPieces(io, unit, views.data(), views.size(), row.length);
        } else {
          for (int i = at; i < at + c; ++i) {
            WriteLineRecord(io, unit, records[static_cast<size_t>(i)]);
          }
        }
        at += c;
        AwaitWrites(io, unit);
        seen.push_back(ReadFile(Path(name)));
      }
      CloseAllUnits(io);
      seen.push_back(ReadFile(Path(name)));
      return seen;
    };
    const std::vector<std::string> in_turn = one_by_one("turn" + std::to_string(n), false);
    ASSERT_EQ(one_by_one("pieces" + std::to_string(n), true), in_turn);

    const size_t size = in_turn.back().size();
    for (size_t limit : {size_t{0}, row.block - 1, row.block + 1, size / 2, size - 1}) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      auto limited = [&](bool pieces) {
        const std::string name = (pieces ? "lp" : "lt") + std::to_string(limit);
        const int code = InChildUnderSizeLimit(limit, [&] { one_by_one(name, pieces); });
        return std::to_string(code) + " " + ReadFile(Path(name));
      };
      EXPECT_EQ(limited(true), limited(false));
    }
  }
}

// Lines of any length (separated fields, each keeping its own end), handed
// over in pieces or appended many at once, reach the file as when each is
// written in turn and the buffer written out after each line that makes it
// hold a block: the same bytes after every call, the same at a limit.
TEST_F(UnitsTest, LinesOfAnyLengthAreWrittenAsLinesInTurn) {
  io.block_size = 256;
  std::vector<std::string> lines;
  for (int i = 0; i < 90; ++i) {
    std::string l = std::to_string(i * 7919 % 1000) + "\t" +
                    std::string(static_cast<size_t>(i * 37 % 300), 'x');
    lines.push_back(l + (i % 4 == 0 ? "\r\n" : "\n"));
  }
  lines.back() = "last line without its end";
  const std::vector<int> calls = {1, 5, 2, 30, 1, 40, 11};
  enum class Way { kInTurn, kPieces, kAppended };
  auto written = [&](const std::string& name, Way way) {
    const int16_t unit = way == Way::kInTurn ? 4 : 3;
    OpenNewFile(io, unit, Path(name));
    std::vector<std::string> seen;
    size_t at = 0;
    for (int c : calls) {
      std::string bytes;
      for (size_t i = at; i < at + static_cast<size_t>(c); ++i) bytes += lines[i];
      if (way == Way::kPieces) {
        std::vector<std::string_view> views;
        for (size_t from = 0; from < bytes.size(); from += 97) {
          views.push_back(std::string_view(bytes).substr(from, 97));
        }
        WriteRecordPieces(io, unit, views.data(), views.size(), kLinesOfAnyLength);
      } else {
        Unit& u = *FindUnit(io, unit);
        for (size_t i = at; i < at + static_cast<size_t>(c); ++i) {
          BeginFileRecord(u).append(way == Way::kInTurn ? lines[i] : std::string());
          if (way == Way::kInTurn) FlushFullBlocks(io, u);
        }
        if (way == Way::kAppended) {
          BeginFileRecord(u).append(bytes);
          FlushFullLineBlocks(io, u);
        }
      }
      at += static_cast<size_t>(c);
      AwaitWrites(io, unit);
      seen.push_back(ReadFile(Path(name)));
    }
    CloseAllUnits(io);
    seen.push_back(ReadFile(Path(name)));
    return seen;
  };
  const std::vector<std::string> in_turn = written("turn", Way::kInTurn);
  ASSERT_EQ(in_turn.back().size(), [&] {
    size_t n = 0;
    for (const std::string& l : lines) n += l.size();
    return n;
  }());
  EXPECT_EQ(written("pieces", Way::kPieces), in_turn);
  EXPECT_EQ(written("appended", Way::kAppended), in_turn);

  const size_t size = in_turn.back().size();
  for (size_t limit : {size_t{255}, size_t{256}, size_t{257}, size / 2, size - 30, size - 1}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    auto limited = [&](Way way) {
      const std::string name =
          "l" + std::to_string(static_cast<int>(way)) + "-" + std::to_string(limit);
      const int code = InChildUnderSizeLimit(limit, [&] { written(name, way); });
      return std::to_string(code) + " " + ReadFile(Path(name));
    };
    const std::string want = limited(Way::kInTurn);
    EXPECT_EQ(limited(Way::kPieces), want);
    EXPECT_EQ(limited(Way::kAppended), want);
  }
}

}  // namespace
