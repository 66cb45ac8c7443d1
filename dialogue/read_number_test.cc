#include "dialogue/read_number.h"

#include <gtest/gtest.h>

#include <string>

#include "dialogue/dialogue_test_util.h"

namespace {

TEST(ReadNumberTest, TheNumberAtTheStartOfTheTypedLine) {
  struct Row {
    std::string typed;
    int16_t expected;
  } rows[] = {
      {"42", 42},
      {"   42", 42},
      {"007", 7},
      {"42abc", 42},
      {"42 17", 42},
      {"12.9", 12},
      {"12,5", 12},
      {"", 0},
      {"      ", 0},
      {"abc12", 0},
      {"-5", 0},
      {"+5", 0},
      {".5", 0},
      {"\t5", 0},  // a tab is not a blank
      {"32767", 32767},
      {"32768", -32768},
      {"40000", -25536},
      {"65535", -1},
      {"65536", 0},
      {"65537", 1},
      {"99999", -31073},
      {"123456789", -13032},  // single precision gives 123456792
      {std::string(79, ' ') + "7", 7},
      {std::string(80, ' ') + "5", 0},  // column 81 is beyond the typed line
      // Rounded after every digit: 16777217 has no float of its own and
      // becomes 16777216, whose low 16 bits are 0.
      {"16777217", 0},
      // Ten digits: 214748360 rounds down (tie to even) to 214748352, and
      // 2147483520 = 2^31 - 128 still fits; its low 16 bits give -128.
      {"2147483600", -128},
      // Below 2^31 when exact, but the rounding after each digit reaches 2^31
      // (21474835 -> 21474836, 214748362 -> 214748368; 214748361 ->
      // 214748368): the answer is out of every range.
      {"2147483520", -32768},
      {"2147483610", -32768},
      {"2147483647", -32768},
      {"99999999999", -32768},
      {std::string(80, '9'), -32768},
      {"4294967297", -32768},  // 2^32 + 1 does not wrap back to 1
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("typed: '" + row.typed + "'");
    EXPECT_EQ(NumberFromLine(row.typed), row.expected);
    DialogueRig rig(row.typed + "\n");
    EXPECT_EQ(ReadNumber(rig.io), row.expected);
    EXPECT_EQ(rig.Console(), "");  // the reader writes nothing
  }
}

TEST(ReadNumberTest, ReadsExactlyOneLinePerCall) {
  DialogueRig rig("12 34\n\n56\r\n7");
  EXPECT_EQ(ReadNumber(rig.io), 12);
  EXPECT_EQ(ReadNumber(rig.io), 0);
  EXPECT_EQ(ReadNumber(rig.io), 56);
  EXPECT_EQ(ReadNumber(rig.io), 7);  // a last line without its line end
  IoFailure f = FailureOf([&] { ReadNumber(rig.io); });
  EXPECT_EQ(f.code, kErrEndOfData);
}

TEST(ReadNumberTest, EndOfConsoleInputIsF6501OnCon) {
  for (const std::string answers : {"", "12\x1a\n"}) {
    SCOPED_TRACE(answers);
    DialogueRig rig(answers);
    IoFailure f = FailureOf([&] { ReadNumber(rig.io); });
    EXPECT_EQ(f.code, kErrEndOfData);
    EXPECT_STREQ(f.op, kOpRead);
    EXPECT_EQ(f.unit_name, "CON");
  }
}

TEST(ReadNumberTest, ScanningPositionsCountFromOneAndGiveZeroForNone) {
  const std::string text = "  ab12  ";
  struct Row {
    int length, start;
    std::string set;
    int expected;
  } rows[] = {
      {8, 1, " ", 3},
      {8, 5, "0123456789", 7},
      {8, 7, " ", 0},     // only blanks from 7 to 8
      {8, 9, " ", 0},     // start beyond the length
      {4, 1, " ab", 0},   // the length ends the search
      {12, 7, " ", 0},    // past the text reads as blanks
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.start);
    EXPECT_EQ(FirstNotInSet(text, r.length, r.start, r.set), r.expected);
  }
  EXPECT_EQ(LastNonBlank(text, 8), 6);
  EXPECT_EQ(LastNonBlank(text, 4), 4);
  EXPECT_EQ(LastNonBlank("    ", 4), 0);
  EXPECT_EQ(LastNonBlank("", 80), 0);
}

}  // namespace
