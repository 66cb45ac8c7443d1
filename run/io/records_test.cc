/*
 * Checks the field functions on strings held in memory, so no file or console is opened. Most
 * tests walk a table of rows and print the row's input when a check fails. The integer reading
 * tests start each row at position 0 with a value of its own, so no row depends on the one before,
 * while the text and column tests carry one position from call to call. Expected error numbers are
 * literals: 6100 for a value out of range, 6101 for a bad integer, 6302 for a second "#", 6303 for
 * a bad radix.
 */
#include "run/io/records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

TEST(FormatIntegerTest, RightAlignsOrFillsWithAsterisks) {
  // The rows lie on both sides of the limits where PutIntegerField changes its way of working:
  // 32767 and 32768, 8 and 9 digits, 16 columns and more. INT64_MIN needs 20 columns, 19 digits
  // and the sign, so width 19 gives asterisks. Width 0 gives an empty text, not an asterisk.
  struct Row {
    int64_t value;
    int64_t width;
    std::string text;
  } rows[] = {
      {5, 4, "   5"},   {0, 3, "  0"},    {-12, 3, "-12"},  {-123, 3, "***"},
      {12345, 4, "****"}, {12345, 5, "12345"}, {-32768, 6, "-32768"},
      {40000, 5, "40000"}, {100000, 5, "*****"}, {7, 1, "7"},
      {5, 9, "        5"}, {32767, 16, std::string(11, ' ') + "32767"}, {32768, 5, "32768"},
      {99999, 4, "****"}, {12345678, 8, "12345678"}, {12345678, 7, "*******"},
      {123456789, 12, "   123456789"}, {1000, 3, "***"}, {999, 3, "999"},
      {INT64_MIN, 20, "-9223372036854775808"}, {INT64_MIN, 19, "*******************"},
      {-1, 32, std::string(30, ' ') + "-1"}, {42, 40, std::string(38, ' ') + "42"},
      {9, 0, ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FormatInteger(r.value, r.width), r.text) << r.value << " in " << r.width;
  }
}

// The digits alone, as many as the value has.
TEST(PutDecimalTest, AsManyDigitsAsTheValueHas) {
  // The values step over digit counts (7, 10, 99, 100) and over the end of 32 bits (4294967295,
  // 4294967296). INT64_MIN has no positive counterpart in int64_t, so it can't simply be negated
  // first.
  for (int64_t v : {int64_t{0}, int64_t{7}, int64_t{-1}, int64_t{10}, int64_t{99}, int64_t{100},
                    int64_t{4294967295}, int64_t{4294967296}, int64_t{1234567890123},
                    INT64_MAX, INT64_MIN}) {
    char text[32];
    // The filler shows how far PutDecimal wrote; 32 bytes leave some of it standing even after the
    // longest text of 20 characters.
    std::memset(text, '#', sizeof text);
    const char* end = PutDecimal(text, v);
    EXPECT_EQ(std::string(text, static_cast<size_t>(end - text)), std::to_string(v));
    // The byte at the returned end must be untouched: no terminator is added.
    EXPECT_EQ(*end, '#') << v;
  }
}

TEST(LineDataTest, CarriageReturnEndsTheData) {
  // What follows the CR is dropped with it, even when it is more data.
  EXPECT_EQ(LineData("12\r34"), "12");
  EXPECT_EQ(LineData("1234"), "1234");
  EXPECT_EQ(LineData("\r"), "");
}

// An integer field of width 5 at the start of the record, then where the
// next field would begin.
TEST(ReadIntegerFieldTest, FieldRules) {
  // next is the position after the field, counted from 0. In "12,34" the comma at 2 is taken as
  // well, so it is 3; a record shorter than the field stops at its own length, as "-7" does at 2.
  struct Row {
    std::string record;
    int16_t error;
    int16_t value;
    size_t next;
  } rows[] = {
      {"  12 ", 0, 12, 5},
      {"1 2  ", 0, 12, 5},
      {"     ", 0, 0, 5},
      {"", 0, 0, 0},
      {"-7", 0, -7, 2},
      {"+7", 0, 7, 2},
      {"+", 0, 0, 1},
      {"-   ", 0, 0, 4},
      {"16#1F", 0, 31, 5},
      {"#ff", 0, 255, 3},
      {"0#10", 0, 16, 4},
      {"2#101", 0, 5, 5},
      {"-2#11", 0, -3, 5},
      {"36#Z", 0, 35, 4},
      {"12,34", 0, 12, 3},
      {",1234", 0, 0, 1},
      {"\t42\t", 0, 42, 4},
      {"123456", 0, 12345, 5},  // only five columns are looked at
      {"32767", 0, 32767, 5},
      {"-1234x", 0, -1234, 5},
      {"12a", 6101, 0, 3},
      {"a", 6101, 0, 1},
      {"1-2", 6101, 0, 3},
      {"2#12", 6101, 0, 4},
      {"16#", 6101, 0, 3},
      {"40000", 6100, 0, 5},
      {"99999", 6100, 0, 5},
      {"16#1#", 6302, 0, 5},
      {"1#1", 6303, 0, 3},
      {"37#1", 6303, 0, 4},
      {"16#FFFF", 0, 255, 5},  // five columns: "16#FF"
  };
  for (const Row& r : rows) {
    size_t pos = 0;
    // No row expects -999, so a read that returns 0 without setting value is caught, also for a
    // blank field, which must give 0.
    int16_t value = -999;
    int16_t error = ReadIntegerField(r.record, pos, 5, value);
    EXPECT_EQ(error, r.error) << "'" << r.record << "'";
    // Rows with an error are compared by error number alone here; SixtyFourBits checks the
    // position after errors too.
    if (r.error == 0) {
      EXPECT_EQ(value, r.value) << "'" << r.record << "'";
      EXPECT_EQ(pos, r.next) << "'" << r.record << "'";
    }
  }
}

TEST(ReadIntegerFieldTest, WideFieldsAndRanges) {
  // The sign counts before the range is judged: "-16#8000" is -32768 and fits, though 32768 would
  // not. Leading zeros use up columns but not range, so 21 columns can hold 12. Twenty nines
  // exceed even 64 bits and must give the range error, not a wrapped value.
  struct Row {
    std::string record;
    int64_t width;
    int16_t error;
    int16_t value;
  } rows[] = {
      {"-32769", 6, 6100, 0},
      {"16#FFFF", 7, 6100, 0},
      {"-16#8000", 8, 0, -32768},
      {"16#7FFF", 7, 0, 32767},
      {"000000000000000000012", 21, 0, 12},
      {"99999999999999999999", 20, 6100, 0},
      {"99999999999999999999a", 21, 6101, 0},  // the bad character wins
      {"1#", 2, 6303, 0},
      {"16##", 4, 6302, 0},
  };
  for (const Row& r : rows) {
    size_t pos = 0;
    int16_t value = -999;
    EXPECT_EQ(ReadIntegerField(r.record, pos, r.width, value), r.error) << r.record;
    if (r.error == 0) {
      EXPECT_EQ(value, r.value) << r.record;
    }
  }
}

// The same field rules into 64 bits: every 16-bit row reads alike, and the
// range ends at -2^63 and 2^63-1.
TEST(ReadIntegerFieldTest, SixtyFourBits) {
  // In the row with the comma, the comma stands at 18 and is taken, so next is 19 and the 9 after
  // it is left unread.
  struct Row {
    std::string record;
    int64_t width;
    int16_t error;
    int64_t value;
    size_t next;
  } rows[] = {
      {"  12 ", 5, 0, 12, 5},
      {"40000", 5, 0, 40000, 5},
      {"-32769", 6, 0, -32769, 6},
      {"9223372036854775807", 19, 0, INT64_MAX, 19},
      {"-9223372036854775808", 20, 0, INT64_MIN, 20},
      {"9223372036854775808", 19, 6100, 0, 19},
      {"-9223372036854775809", 20, 6100, 0, 20},
      {"99999999999999999999", 20, 6100, 0, 20},
      {"00000000000000000000123", 23, 0, 123, 23},
      {"16#7FFFFFFFFFFFFFFF", 19, 0, INT64_MAX, 19},
      {"-16#8000000000000000", 20, 0, INT64_MIN, 20},
      {"16#8000000000000000", 19, 6100, 0, 19},
      {"36#ZZZZZZZZZZZZZZZZ", 19, 6100, 0, 19},
      {" 1 234 567 890 123,9", 20, 0, 1234567890123, 19},
      {"12345678901234567890a", 21, 6101, 0, 21},  // the bad character wins
      {"-", 1, 0, 0, 1},
      {"40#1", 4, 6303, 0, 4},
      {"16#", 3, 6101, 0, 3},
  };
  for (const Row& r : rows) {
    size_t pos = 0;
    int64_t value = -999;
    EXPECT_EQ(ReadIntegerField(r.record, pos, r.width, value), r.error) << r.record;
    // Compared for errors as well: a value that overflows midway still uses up its whole field, so
    // the next field begins in the right place.
    EXPECT_EQ(pos, r.next) << r.record;
    if (r.error == 0) {
      EXPECT_EQ(value, r.value) << r.record;
    }
  }
}

TEST(ReadTextFieldTest, ItemsAreFilledWithBlanks) {
  char item[4];
  // pos runs on through the calls below, 0 to 1 to 4 to 6, so their order matters.
  size_t pos = 0;
  ReadTextField("abcdef", pos, 1, item, 1);
  EXPECT_EQ(item[0], 'a');
  EXPECT_EQ(pos, 1u);
  // Width above the item length: the first w - L characters are passed over.
  ReadTextField("abcdef", pos, 3, item, 1);
  EXPECT_EQ(item[0], 'd');
  EXPECT_EQ(pos, 4u);
  // Only "ef" is left: two blanks fill the item, and pos stops at 6, not 8.
  ReadTextField("abcdef", pos, 4, item, 4);
  EXPECT_EQ(std::string(item, 4), "ef  ");
  EXPECT_EQ(pos, 6u);
  // A read at the record end still overwrites the item, here the 'e' left by the call before.
  ReadTextField("abcdef", pos, 1, item, 1);
  EXPECT_EQ(item[0], ' ');
  EXPECT_EQ(pos, 6u);
}

TEST(SkipColumnsTest, NeverPastTheEnd) {
  size_t pos = 2;
  SkipColumns("abcd", pos, 1);
  EXPECT_EQ(pos, 3u);
  // 2^40 doesn't fit in 32 bits, so a count cut to int would show here as no move at all.
  SkipColumns("abcd", pos, int64_t{1} << 40);
  EXPECT_EQ(pos, 4u);
}

TEST(TextItemTest, FirstCharactersBlankFilled) {
  EXPECT_EQ(TextItem("abc", 16), "abc             ");
  EXPECT_EQ(TextItem("abcdefghijklmnopqrst", 16), "abcdefghijklmnop");
  // Leading blanks are characters like others: nothing is trimmed before the cut.
  EXPECT_EQ(TextItem("  x", 1), " ");
  EXPECT_EQ(TextItem("", 1), " ");
}

}  // namespace
