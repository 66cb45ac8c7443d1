#include "run/layout/delimited.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

DelimitedLayout Layout(const std::string& separator, int32_t first, int32_t second = 0) {
  DelimitedLayout l;
  EXPECT_TRUE(ParseSeparator(separator, l)) << separator;
  l.ids = second == 0 ? 1 : 2;
  l.fields = {first, second};
  return l;
}

TEST(DelimitedTest, Separators) {
  struct Row {
    std::string text;
    bool taken;
    SeparatorKind kind;
    char separator;
  } rows[] = {
      {"tab", true, SeparatorKind::kCharacter, '\t'},
      {"\\t", true, SeparatorKind::kCharacter, '\t'},
      {"\t", true, SeparatorKind::kCharacter, '\t'},
      {"comma", true, SeparatorKind::kCharacter, ','},
      {"space", true, SeparatorKind::kCharacter, ' '},
      {"whitespace", true, SeparatorKind::kWhitespace, ' '},
      {";", true, SeparatorKind::kCharacter, ';'},
      {"|", true, SeparatorKind::kCharacter, '|'},
      {"", false, {}, 0},
      {"\"", false, {}, 0},
      {"7", false, {}, 0},
      {"\n", false, {}, 0},
      {"tabs", false, {}, 0},
      {";;", false, {}, 0},
  };
  for (const Row& r : rows) {
    DelimitedLayout l;
    l.separator = 'x';
    EXPECT_EQ(ParseSeparator(r.text, l), r.taken) << r.text;
    if (!r.taken) {
      EXPECT_EQ(l.separator, 'x') << "a refused separator changes nothing";
      continue;
    }
    EXPECT_EQ(l.kind, r.kind) << r.text;
    EXPECT_EQ(l.separator, r.separator) << r.text;
    DelimitedLayout again;
    ASSERT_TRUE(ParseSeparator(SeparatorName(l), again)) << SeparatorName(l);
    EXPECT_EQ(again.kind, l.kind);
    EXPECT_EQ(again.separator, l.separator);
  }
}

TEST(DelimitedTest, KindsOfLine) {
  struct Row {
    std::string separator;
    std::string line;
    LineKind kind;
  } rows[] = {
      {"tab", "# Nodes: 36692 Edges: 367662\n", LineKind::kComment},
      {"tab", "% konect\r\n", LineKind::kComment},
      {"tab", "1\t2\n", LineKind::kData},
      {"tab", "\n", LineKind::kBlank},
      {"tab", "\r\n", LineKind::kBlank},
      {"tab", " \t \n", LineKind::kBlank},
      {"tab", "", LineKind::kBlank},
      {"tab", " # not at the start\n", LineKind::kData},
      {"whitespace", "  % after blanks\n", LineKind::kComment},
      {"comma", "1,2#3\n", LineKind::kData},
      {"comma", "\r", LineKind::kBlank},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(KindOfLine(r.line, Layout(r.separator, 1, 2)), r.kind) << r.line;
  }
  DelimitedLayout own = Layout("tab", 1, 2);
  own.comments = "!";
  EXPECT_EQ(KindOfLine("# data\t2\n", own), LineKind::kData);
  EXPECT_EQ(KindOfLine("! remark\n", own), LineKind::kComment);
}

TEST(DelimitedTest, WholeNumbers) {
  struct Row {
    std::string text;
    DelimitedFault fault;
    int64_t value;
    bool blank;
  } rows[] = {
      {"12", DelimitedFault::kNone, 12, false},
      {"  -7 \t", DelimitedFault::kNone, -7, false},
      {"+0042", DelimitedFault::kNone, 42, false},
      {"", DelimitedFault::kNone, 0, true},
      {" \t ", DelimitedFault::kNone, 0, true},
      {"9223372036854775807", DelimitedFault::kNone, INT64_MAX, false},
      {"-9223372036854775808", DelimitedFault::kNone, INT64_MIN, false},
      {"9223372036854775808", DelimitedFault::kOutOfRange, 0, false},
      {"-9223372036854775809", DelimitedFault::kOutOfRange, 0, false},
      {"99999999999999999999999", DelimitedFault::kOutOfRange, 0, false},
      {"99999999999999999999999x", DelimitedFault::kNotANumber, 0, false},
      {"4x", DelimitedFault::kNotANumber, 0, false},
      {"-", DelimitedFault::kNotANumber, 0, false},
      {"+ 1", DelimitedFault::kNotANumber, 0, false},
      {"1 2", DelimitedFault::kNotANumber, 0, false},
      {"12.0", DelimitedFault::kNotANumber, 0, false},
      {"1e6", DelimitedFault::kNotANumber, 0, false},
      {"0x1F", DelimitedFault::kNotANumber, 0, false},
      {"1,000", DelimitedFault::kNotANumber, 0, false},
  };
  for (const Row& r : rows) {
    int64_t value = 99;
    bool blank = false;
    size_t begin = 0;
    size_t end = 0;
    EXPECT_EQ(ParseWholeNumber(r.text, value, blank, begin, end), r.fault) << r.text;
    if (r.fault != DelimitedFault::kNone) continue;
    EXPECT_EQ(value, r.value) << r.text;
    EXPECT_EQ(blank, r.blank) << r.text;
  }
}

// Reading a line and composing it with new IDs 5 and 6 (first and second).
TEST(DelimitedTest, ReadingAndComposing) {
  struct Row {
    std::string separator;
    int32_t first;
    int32_t second;
    std::string line;
    int64_t id1;
    int64_t id2;
    std::string target;
  } rows[] = {
      // SNAP: tab-separated, LF.
      {"tab", 1, 2, "12\t47\n", 12, 47, "5\t6\n"},
      // KONECT: space-separated with weight and time after the IDs, CR LF.
      {"space", 1, 2, "1234567 89 1 1179010800\r\n", 1234567, 89, "5 6 1 1179010800\r\n"},
      // The IDs in other fields and the other order; the rest stays.
      {"comma", 3, 1, "7,x,123,w=0.8", 123, 7, "6,x,5,w=0.8"},
      // Blanks around a number stay where they were.
      {"comma", 1, 2, " 12 ,  47\n", 12, 47, " 5 ,  6\n"},
      // CSV quoting: a quoted ID is read inside its quotes and stays quoted;
      // a quoted field before it may hold the separator and doubled quotes.
      {"comma", 2, 3, "\"a, \"\"b\"\"\",\"12\",47\n", 12, 47, "\"a, \"\"b\"\"\",\"5\",6\n"},
      {"comma", 1, 2, "\" 12 \", \"47\" ,x\n", 12, 47, "\" 5 \", \"6\" ,x\n"},
      // A quote inside a field that does not begin with one is a character.
      {"comma", 2, 3, "a\"b,3,4\n", 3, 4, "a\"b,5,6\n"},
      // Runs of blanks and TABs part fields; those at the start part nothing.
      {"whitespace", 1, 2, "  12 \t 47   0.5\n", 12, 47, "  5 \t 6   0.5\n"},
      {"whitespace", 2, 3, "\"a b\" 12 47\n", 12, 47, "\"a b\" 5 6\n"},
      // One given character; a last line without its end.
      {";", 2, 0, "x;-3;y", -3, 0, "x;5;y"},
      // Signs and leading zeros are replaced with the number.
      {"tab", 1, 2, "+007\t-0\n", 7, 0, "5\t6\n"},
  };
  for (const Row& r : rows) {
    const DelimitedLayout l = Layout(r.separator, r.first, r.second);
    DelimitedIds ids;
    DelimitedError error;
    ASSERT_EQ(ParseDelimitedLine(r.line, l, ids, error), DelimitedFault::kNone) << r.line;
    EXPECT_EQ(ids.ids[0], r.id1) << r.line;
    EXPECT_EQ(ids.ids[1], r.id2) << r.line;
    const int64_t new_ids[2] = {5, 6};
    std::string out = "kept:";
    ComposeDelimitedLine(out, r.line, l, ids, new_ids);
    EXPECT_EQ(out, "kept:" + r.target) << r.line;
  }
}

TEST(DelimitedTest, BlankIdFields) {
  struct Row {
    std::string separator;
    std::string line;
    bool blank1;
    bool blank2;
  } rows[] = {
      {"tab", "\t47\n", true, false},
      {"tab", "12\t\n", false, true},
      {"comma", "12, \t,x\n", false, true},
      {"comma", "\"\",\"  \"\n", true, true},
      {"space", "12  47\n", false, true},  // two blanks part an empty field
  };
  for (const Row& r : rows) {
    DelimitedIds ids;
    DelimitedError error;
    ASSERT_EQ(ParseDelimitedLine(r.line, Layout(r.separator, 1, 2), ids, error),
              DelimitedFault::kNone)
        << r.line;
    EXPECT_EQ(ids.blank[0], r.blank1) << r.line;
    EXPECT_EQ(ids.blank[1], r.blank2) << r.line;
    EXPECT_EQ(ids.ids[0] == 0 || !r.blank1, true) << r.line;
    EXPECT_EQ(ids.ids[1] == 0 || !r.blank2, true) << r.line;
  }
}

TEST(DelimitedTest, Faults) {
  struct Row {
    std::string separator;
    int32_t first;
    int32_t second;
    std::string line;
    DelimitedFault fault;
    int32_t field;
    int32_t fields_seen;
    std::string text;
  } rows[] = {
      {"tab", 1, 2, "12\t4x\n", DelimitedFault::kNotANumber, 2, 0, "4x"},
      {"tab", 1, 2, "12\n", DelimitedFault::kTooFewFields, 2, 1, ""},
      {"tab", 2, 4, "a\t3\n", DelimitedFault::kTooFewFields, 4, 2, ""},
      {"tab", 4, 2, "a\n", DelimitedFault::kTooFewFields, 2, 1, ""},
      {"whitespace", 1, 2, "  12   \n", DelimitedFault::kTooFewFields, 2, 1, ""},
      // The first fault in the line's order.
      {"tab", 3, 1, "x\t2\n", DelimitedFault::kNotANumber, 1, 0, "x"},
      {"comma", 1, 2, "12, 9223372036854775808 \n", DelimitedFault::kOutOfRange, 2, 0,
       "9223372036854775808"},
      // Quoted: read inside the quotes; text after the closing quote, a
      // quote never closed, a quote within.
      {"comma", 1, 2, "\"12\"x,3\n", DelimitedFault::kNotANumber, 1, 0, "12"},
      {"comma", 1, 2, "12,\"3\n", DelimitedFault::kNotANumber, 2, 0, "3"},
      {"comma", 1, 2, "\"1\"\"2\",3\n", DelimitedFault::kNotANumber, 1, 0, "1\"\"2"},
      // A quoted field never closed runs to the line's end.
      {"comma", 2, 3, "\"a,1,2\n", DelimitedFault::kTooFewFields, 2, 1, ""},
      // A CR within a line is a character of its field.
      {"tab", 1, 2, "1\t2\r3\n", DelimitedFault::kNotANumber, 2, 0, "2\r3"},
  };
  for (const Row& r : rows) {
    DelimitedIds ids;
    DelimitedError error;
    EXPECT_EQ(ParseDelimitedLine(r.line, Layout(r.separator, r.first, r.second), ids, error),
              r.fault)
        << r.line;
    EXPECT_EQ(error.fault, r.fault) << r.line;
    EXPECT_EQ(error.field, r.field) << r.line;
    EXPECT_EQ(error.fields_seen, r.fields_seen) << r.line;
    EXPECT_EQ(std::string(error.text), r.text) << r.line;
  }
}

TEST(DelimitedTest, OneIdAndFieldsPastItUnread) {
  // Only the fields up to the last ID field are read: what follows may be
  // anything, an unclosed quote too.
  const DelimitedLayout l = Layout("comma", 2);
  DelimitedIds ids;
  DelimitedError error;
  const std::string line = "label,30,\"open\n";
  ASSERT_EQ(ParseDelimitedLine(line, l, ids, error), DelimitedFault::kNone);
  EXPECT_EQ(ids.ids[0], 30);
  const int64_t new_ids[2] = {123456789012, 0};
  std::string out;
  ComposeDelimitedLine(out, line, l, ids, new_ids);
  EXPECT_EQ(out, "label,123456789012,\"open\n");
}

}  // namespace
