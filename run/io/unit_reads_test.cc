#include "run/io/unit_reads.h"

#include "run/io/units.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "run/io/failure.h"
#include "run/io/record_io.h"
#include "run/io/units_test_util.h"

namespace {

using namespace std::string_literals;
using units_test::FailureOf;
using units_test::InChild;
using units_test::Outcome;
using units_test::ReadAll;
using UnitsTest = units_test::UnitsTest;


TEST_F(UnitsTest, FileRecordsEndAtLineEndsAndBeforeTrailingCtrlZ) {
  using Records = std::vector<std::string>;
  struct Row {
    std::string bytes;
    Records records;
  } rows[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"12\r34\nx\n", {"12", "x"}},
      {"last", {"last"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"a\n\x1a\x1a", {"a"}},
      {"a\n\x1a\0\x1a"s, {"a"}},
      {"ab\x1a", {"ab"}},
      {"a\0b\n"s, {"a\0b"s}},
      {"\x1a\n", {"\x1a"}},  // not at the very end: data
      {"\x1a\x1a\0"s, {}},
      {"a\rb\rc", {"a"}},  // CR-only line ends: one line, cut at its first CR
  };
  for (const Row& r : rows) {
    WriteFile(Path("data"), r.bytes);
    OpenExistingFile(io, 1, Path("data"));
    EXPECT_EQ(ReadAll(io, 1), r.records) << testing::PrintToString(r.bytes);
    CloseAllUnits(io);
    EXPECT_EQ(ReadFile(Path("data")), r.bytes) << "a data file is never changed";
  }
}

// Lines longer than the buffer span refills. A read that keeps only the
// first characters of its records gets those, cut at a CR among them, and
// the unit's memory stays within them whatever the length of the line.
TEST_F(UnitsTest, LinesLongerThanTheBufferSpanRefills) {
  io.block_size = 16;
  std::string long_line(100, 'x');
  long_line[50] = 'y';
  const std::string huge(100000, 'h');
  const std::string bytes = "short\n" + long_line + "\r\n" + std::string(15, 'z') + "\n" +
                            std::string(40, 'w') + "\r" + std::string(40, 'v') + "\n" + huge +
                            "\n" + "ab\rcd" + huge + "\n" + huge.substr(0, 99) + "end";
  WriteFile(Path("data"), bytes);
  struct Row {
    size_t keep;
    std::vector<std::string> records;
  } rows[] = {
      {SIZE_MAX,
       {"short", long_line, std::string(15, 'z'), std::string(40, 'w'), huge, "ab",
        huge.substr(0, 99) + "end"}},
      {51,
       {"short", long_line.substr(0, 51), std::string(15, 'z'), std::string(40, 'w'),
        huge.substr(0, 51), "ab", huge.substr(0, 51)}},
      {2, {"sh", "xx", "zz", "ww", "hh", "ab", "hh"}},
      {0, {"", "", "", "", "", "", ""}},  // the last line without a line end still counts
  };
  int16_t unit = 0;
  for (const Row& r : rows) {
    ++unit;  // a slot of its own, with memory of its own
    OpenExistingFile(io, unit, Path("data"));
    std::vector<std::string> records;
    std::string_view record;
    size_t most = 0;
    while (ReadRecord(io, unit, record, r.keep)) {
      records.emplace_back(record);
      most = std::max(most, FindUnit(io, unit)->long_line.capacity());
    }
    EXPECT_EQ(records, r.records) << "keep " << r.keep;
    if (r.keep < 100) {
      EXPECT_LT(most, 4 * (r.keep + io.block_size)) << "keep " << r.keep;
    }
    CloseAllUnits(io);
  }
}

// A read that keeps the whole of a line of 1 GiB (a hole in the file) where
// memory is short: the failure of a read, not an abort.
TEST_F(UnitsTest, MemoryNotToBeHadForALineIsAReadFailure) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
  {
    std::ofstream out(Path("holes"), std::ios::binary);
    out << "    1";
    out.seekp(1 << 30);
    out << "end\n";
  }
  std::string name = Path("holes");
  IoState& state = io;
  EXPECT_EQ(InChild(false,
                    [&state, &name] {
                      struct rlimit limit = {256 << 20, 256 << 20};
                      setrlimit(RLIMIT_AS, &limit);
                      OpenExistingFile(state, 1, name);
                      std::string_view record;
                      ReadRecord(state, 1, record);
                    }),
            kErrReadFailed);
}

TEST_F(UnitsTest, EndOfDataThenRewind) {
  WriteFile(Path("data"), "one\ntwo\n");
  OpenExistingFile(io, 1, Path("data"));
  EXPECT_EQ(ReadAll(io, 1).size(), 2u);
  std::string_view record;
  Outcome again = FailureOf([&] { ReadRecord(io, 1, record); });
  EXPECT_EQ(again.code, kErrReadAfterEnd);
  EXPECT_EQ(again.op, "READ");
  EXPECT_EQ(again.name, Path("data"));
  RewindUnit(io, 1);
  ASSERT_TRUE(ReadRecord(io, 1, record));
  EXPECT_EQ(record, "one");
  RewindUnit(io, 1);  // in the middle of the data too
  EXPECT_EQ(ReadAll(io, 1), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(FailureOf([&] { ReadTextRecord(io, 1, 5); }).code, kErrReadAfterEnd);
  RewindUnit(io, 7);  // not connected: nothing happens
}

// A pass may read a data file apart from its unit while nothing has been
// read from it, and then make the unit read on from a line start.
TEST_F(UnitsTest, AUnitReadsOnFromALineStart) {
  WriteFile(Path("data"), "one\ntwo\r\nthree\nfour\n\x1a\x1a");
  OpenExistingFile(io, 1, Path("data"));
  EXPECT_EQ(UnreadDataEnd(io, 1), 20);
  std::string_view record;
  ASSERT_TRUE(ReadRecord(io, 1, record));
  EXPECT_EQ(UnreadDataEnd(io, 1), -1) << "a record was read";
  RewindUnit(io, 1);
  EXPECT_EQ(UnreadDataEnd(io, 1), 20);
  ReadUnitFrom(io, 1, 9, 20);
  EXPECT_EQ(ReadAll(io, 1), (std::vector<std::string>{"three", "four"}));
  // Also after the end was met, and from the data end itself.
  ReadUnitFrom(io, 1, 4, 20);
  EXPECT_EQ(ReadAll(io, 1), (std::vector<std::string>{"two", "three", "four"}));
  ReadUnitFrom(io, 1, 20, 20);
  EXPECT_EQ(ReadAll(io, 1), (std::vector<std::string>{}));

  // Only a regular file opened for reading, not yet read or written, says
  // where its data end.
  OpenNewFile(io, 2, Path("new"));
  EXPECT_EQ(UnreadDataEnd(io, 2), -1) << "a new file is written first";
  OpenExistingFile(io, 3, "NUL");
  EXPECT_EQ(UnreadDataEnd(io, 3), -1);
  OpenExistingFile(io, 4, "CON");
  EXPECT_EQ(UnreadDataEnd(io, 4), -1);
  EXPECT_EQ(UnreadDataEnd(io, 5), -1) << "not connected";
}

}  // namespace
