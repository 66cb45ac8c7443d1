// The sweeps of the dialogue's shape (both IDs at once, whole fields a word
// at a time, lines composed in place) against the field rules applied one
// field at a time, over many generated lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "run/fast/fast_test_util.h"
#include "run/fast/shape.h"
#include "run/io/io_state.h"
#include "run/io/records.h"
#include "run/layout/data_line.h"

namespace {

using fast_test::kDescriptors;
using fast_test::RandomField;
using fast_test::RandomLine;

void ExpectSameParse(std::string_view record, const PreparedDescriptor& d, const Shape& shape,
                     int n, int k, const char* what) {
  DataLine quick, fields;
  int16_t e1 = ParseShapedDataLine(record, d, shape, n, k, quick);
  int16_t e2 = ParseDataLine(record, d, n, k, fields);
  ASSERT_EQ(e1, e2) << what << " '" << record << "' n=" << n << " k=" << k;
  if (e1 != 0) return;
  ASSERT_EQ(quick.ids, fields.ids) << what << " '" << record << "'";
  ASSERT_EQ(std::string(quick.kept.data(), k), std::string(fields.kept.data(), k))
      << what << " '" << record << "'";
  std::string a, b;
  ASSERT_EQ(ComposeShapedDataLine(a, d, shape, n, quick.ids.data(), k, quick.kept.data()),
            ComposeDataLine(b, d, n, quick.ids.data(), k, quick.kept.data()));
  ASSERT_EQ(a, b) << what << " '" << record << "'";
}

TEST(ShapeTest, SameResultsAsTheFieldRules) {
  std::mt19937 rng(20261222);
  for (const char* text : kDescriptors) {
    PreparedDescriptor d = PrepareDescriptor(text);
    const Shape shape = FindShape(d);
    for (int i = 0; i < 4000; ++i) {
      std::string line = RandomLine(rng);
      int n = 1 + static_cast<int>(rng() % 2);
      int k = static_cast<int>(rng() % 4 == 0 ? 0 : rng() % 101);
      ExpectSameParse(line, d, shape, n, k, text);
    }
  }
}

TEST(ShapeTest, IdsComposedWithEveryWidthAndValue) {
  for (int width = 1; width <= 7; ++width) {
    std::string text = "(1X,I" + std::to_string(width) + ",I" + std::to_string(width) + ")";
    PreparedDescriptor d = PrepareDescriptor(text);
    const Shape shape = FindShape(d);
    ASSERT_TRUE(shape.usable) << text;
    for (int v : {-32768, -1000, -1, 0, 1, 9, 10, 99, 100, 9999, 10000, 32767}) {
      int64_t ids[2] = {static_cast<int16_t>(v), static_cast<int16_t>(-v / 2)};
      std::string a, b;
      ComposeShapedDataLine(a, d, shape, 2, ids, 0, nullptr);
      ComposeDataLine(b, d, 2, ids, 0, nullptr);
      EXPECT_EQ(a, b) << text << " " << v;
    }
  }
}

// A line for a layout with the first ID after `lead` columns, the second
// (width2 0: none) after `gap` more: mostly right-aligned numbers, now and
// then a field for the field rules, a short line, an empty one or a CR.
// wide: IDs of 64 bits, mostly of 9 digits or more.
std::string SweptLine(std::mt19937& rng, int lead, int width1, int gap, int width2,
                      bool wide = false) {
  auto field = [&](int width) {
    if (rng() % 25 == 0) return RandomField(rng, width);
    const uint64_t big = (uint64_t{rng()} << 32 | rng()) >> (rng() % 24);
    std::string digits = std::to_string(wide                ? big
                                        : rng() % 50 == 0 ? rng() % 99999999
                                                          : rng() % 33000);
    if (static_cast<int>(digits.size()) > width) digits.resize(static_cast<size_t>(width));
    if (rng() % 40 == 0) return std::string(static_cast<size_t>(width), ' ');
    return std::string(static_cast<size_t>(width) - digits.size(), ' ') + digits;
  };
  std::string line(static_cast<size_t>(lead), 'x');
  line += field(width1);
  line += std::string(static_cast<size_t>(gap), rng() % 2 ? ' ' : '-');
  if (width2 > 0) line += field(width2);
  const int tail = static_cast<int>(rng() % 8 == 0 ? rng() % 120 : rng() % 40);
  for (int i = 0; i < tail; ++i) line += static_cast<char>('a' + rng() % 26);
  if (rng() % 30 == 0) line.resize(rng() % (line.size() + 1));
  if (rng() % 60 == 0) line.insert(rng() % (line.size() + 1), 1, '\r');
  return line;
}

// What one form of TakeShapedLines made of a buffer: its lines in order,
// each taken or left to the field rules.
struct Taken {
  std::vector<std::string> lines;
};

// Each sweep, the 16-byte one and the 32-byte one where the processor has
// it, takes from a read buffer only lines the field rules read the same way
// (IDs, kept characters and the record, which tells a blank field from a
// 0), in order, and never a line whose end is not in the buffer: layouts
// within one 16-byte sweep and beyond it, few and many kept characters, LF
// and CR LF ends, stray CRs, short and empty lines, batches of every size.
TEST(ShapeTest, BothSweepsTakeTheLinesTheFieldRulesRead) {
  struct Layout {
    const char* text;
    int lead, width1, gap, width2, kept;
    bool wide = false;  // IDs read into 64 bits
  } layouts[] = {
      {"(I5,1X,I5,20A1)", 0, 5, 1, 5, 20}, {"(2X,I3,I8,5A1)", 2, 3, 0, 8, 5},
      {"(I8,I8)", 0, 8, 0, 8, 0},          {"(4X,I6,10A1)", 4, 6, 0, 0, 10},
      {"(I5,12X,I5,4A1)", 0, 5, 12, 5, 4}, {"(I5,1X,I5,40A1)", 0, 5, 1, 5, 40},
      {"(I1,1X,I1,1A1)", 0, 1, 1, 1, 1},   {"(3X,I4,9X,I2,30A1)", 3, 4, 9, 2, 30},
      {"(I14,1X,I14,20A1)", 0, 14, 1, 14, 20, true}, {"(3X,I16,I9,5A1)", 3, 16, 0, 9, 5, true},
      {"(I6,2X,I12,40A1)", 0, 6, 2, 12, 40, true},  {"(2X,I15,8A1)", 2, 15, 0, 0, 8, true},
      {"(I18,1X,I18,20A1)", 0, 18, 1, 18, 20, true},
  };
  std::mt19937 rng(31);
  size_t compared = 0;
  size_t lines_seen = 0;
  for (int round = 0; round < 260; ++round) {
    const Layout& l = layouts[round % std::size(layouts)];
    PreparedDescriptor d = PrepareDescriptor(l.text);
    d.wide_ids = l.wide;
    Shape shape = FindShape(d);
    ASSERT_TRUE(shape.usable) << l.text;
    const int ids = l.width2 > 0 ? 2 : 1;
    const int kept = round % 3 == 0 ? l.kept : static_cast<int>(rng() % (l.kept + 1));
    std::string bytes;
    const bool crlf = round % 4 == 1;
    for (int n = 1 + static_cast<int>(rng() % 300); n > 0; --n) {
      bytes += SweptLine(rng, l.lead, l.width1, l.gap, l.width2, l.wide);
      bytes += crlf || rng() % 50 == 0 ? "\r\n" : "\n";
    }
    if (rng() % 2) bytes += SweptLine(rng, l.lead, l.width1, l.gap, l.width2, l.wide);
    // The slack after the data holds line ends that are not data.
    std::vector<char> buffer(bytes.begin(), bytes.end());
    buffer.resize(buffer.size() + kReadSlack, '\n');
    // Nothing past the slack: a sweep that loads further is an overflow.
    buffer.shrink_to_fit();
    const int most = std::vector<int>{1, 2, 3, 5, 64, 257}[round % 6];
    auto take = [&](bool wide) {
      Taken t;
      const Kernel kernel = wide ? Kernel::kWide : Kernel::kNarrow;
      DataLine lines[257];
      size_t begin = 0;
      while (begin < bytes.size()) {
        const int n =
            TakeShapedLines(kernel, buffer.data(), begin, bytes.size(), shape, kept, lines, most);
        for (int i = 0; i < n; ++i) {
          t.lines.push_back(std::to_string(lines[i].ids[0]) + " " +
                            std::to_string(lines[i].ids[1]) + " " +
                            std::string(lines[i].kept_at, static_cast<size_t>(kept)) +
                            " @" + std::string(lines[i].record));
        }
        if (n > 0) continue;
        // Not taken: the next line is for the field rules, or has no end.
        const size_t lf = bytes.find('\n', begin);
        if (lf == std::string::npos) break;
        t.lines.push_back("for the field rules");
        begin = lf + 1;
      }
      return t;
    };
    // Each line a sweep takes reads as the field rules read it, and every
    // line of the buffer is taken or left to the rules, in order.
    for (const bool wide : {false, true}) {
      if (wide && !WideSweepsAvailable()) continue;
      SCOPED_TRACE(wide ? "32-byte sweeps" : "16-byte sweeps");
      const Taken t = take(wide);
      size_t at = 0;
      size_t index = 0;
      size_t taken = 0;
      for (size_t lf; (lf = bytes.find('\n', at)) != std::string::npos; at = lf + 1, ++index) {
        ASSERT_LT(index, t.lines.size()) << l.text << " round " << round;
        if (t.lines[index] == "for the field rules") continue;
        const std::string_view record = LineData(std::string_view(bytes).substr(at, lf - at));
        DataLine by_rules;
        ASSERT_EQ(ParseDataLine(record, d, ids, kept, by_rules), 0)
            << l.text << " '" << record << "'";
        ASSERT_EQ(t.lines[index],
                  std::to_string(by_rules.ids[0]) + " " + std::to_string(by_rules.ids[1]) + " " +
                      std::string(by_rules.kept.data(), static_cast<size_t>(kept)) + " @" +
                      std::string(record))
            << l.text << " round " << round << " '" << record << "'";
        ++taken;
      }
      ASSERT_EQ(index, t.lines.size()) << l.text << " round " << round;
      compared += taken;
      lines_seen += index;
    }
  }
  // Most lines are plain: the sweeps take them.
  EXPECT_GT(compared * 10, lines_seen * 8);
  EXPECT_GT(compared, 10000u);
}

// IDs read into 64 bits, in fields of 1 to 20 columns: a line the sweeps
// take reads as the field rules read it, the rest is left to them, and a
// composed line is the one the field rules compose, for values up to
// 2^63-1 and beyond what a field shows.
TEST(ShapeTest, WideIdsSweptAndComposedAsTheFieldRules) {
  std::mt19937_64 rng(64);
  std::mt19937 field_rng(65);
  auto number = [&](int width) {
    const int digits = 1 + static_cast<int>(rng() % static_cast<uint64_t>(width));
    std::string text;
    switch (rng() % 8) {
      case 0: text = std::to_string(INT64_MAX); break;
      case 1: text = "9223372036854775808"; break;  // one past the range
      case 2: text = fast_test::RandomField(field_rng, width); break;
      case 3: text = std::string(static_cast<size_t>(width), ' '); break;
      case 4: text = std::string(static_cast<size_t>(digits), '9'); break;
      default:
        text = std::to_string(rng() >> (rng() % 64));
    }
    if (static_cast<int>(text.size()) > width) text.resize(static_cast<size_t>(width));
    return std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
  };
  size_t swept = 0;
  for (int width = 1; width <= kMaxSweptWideWidth; ++width) {
    for (const int gap : {0, 1, 3}) {
      const std::string text = "(I" + std::to_string(width) + "," + std::to_string(gap) + "X,I" +
                               std::to_string(width) + ",20A1)";
      PreparedDescriptor d = PrepareDescriptor(gap == 0 ? "(I" + std::to_string(width) + ",I" +
                                                              std::to_string(width) + ",20A1)"
                                                        : text);
      d.wide_ids = true;
      const Shape shape = FindShape(d);
      ASSERT_TRUE(shape.usable) << text;
      for (int n = 0; n < 300; ++n) {
        std::string line = number(width) + std::string(static_cast<size_t>(gap), ' ') +
                           number(width) + " w=0.5 label";
        if (rng() % 20 == 0) line.resize(rng() % (line.size() + 1));
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\n');
        buffer.resize(buffer.size() + kReadSlack, '\n');
        DataLine rules;
        const int16_t error = ParseDataLine(line, d, 2, 20, rules);
        for (const Kernel kernel : {Kernel::kNarrow, Kernel::kWide}) {
          if (kernel == Kernel::kWide && !WideSweepsAvailable()) continue;
          DataLine quick;
          size_t begin = 0;
          if (TakeShapedLines(kernel, buffer.data(), begin, line.size() + 1, shape, 20, &quick,
                              1) == 0) {
            continue;
          }
          ++swept;
          ASSERT_EQ(error, 0) << text << " '" << line << "'";
          ASSERT_EQ(quick.ids, rules.ids) << text << " '" << line << "'";
          ASSERT_EQ(std::string(quick.kept_at, 20), std::string(rules.kept.data(), 20)) << line;
        }
      }
      for (const int64_t v : {int64_t{0}, int64_t{7}, int64_t{32768}, int64_t{99999999},
                              int64_t{100000000}, int64_t{4294967301}, INT64_MAX, int64_t{-5},
                              INT64_MIN}) {
        const int64_t ids[2] = {v, static_cast<int64_t>(rng() % 20000000)};
        std::string a, b;
        ComposeShapedDataLine(a, d, shape, 2, ids, 3, "abc");
        ComposeDataLine(b, d, 2, ids, 3, "abc");
        EXPECT_EQ(a, b) << text << " " << v;
      }
    }
  }
  EXPECT_GT(swept, 20u * 3 * 150);
}

}  // namespace
