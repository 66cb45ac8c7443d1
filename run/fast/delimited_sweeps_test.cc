// The sweeps of delimited lines, on each kernel the processor runs, against
// the rules of the delimited layout read one line at a time, over generated
// buffers of many lines; lines composed at once against the rules' one at a
// time.
#include "run/fast/delimited_sweeps.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "run/io/data_path.h"
#include "run/layout/delimited.h"

namespace {

std::vector<Kernel> Kernels() {
  std::vector<Kernel> k = {Kernel::kNone, Kernel::kNarrow};
  if (WideSweepsAvailable()) k.push_back(Kernel::kWide);
  return k;
}

const char* Name(Kernel k) {
  return k == Kernel::kWide ? "wide" : k == Kernel::kNarrow ? "narrow" : "bytes";
}

// A field mixing plain numbers with what the rules treat apart.
std::string RandomField(std::mt19937& rng) {
  static const char* kPieces[] = {"\"", "\"\"", " ", "\t", "-", "+", "x", "\r", "#", "%",
                                  ",", ";", "9223372036854775807", "9223372036854775808",
                                  "1234567890123456789", "0"};
  std::string f;
  const int parts = static_cast<int>(rng() % 4);
  for (int i = 0; i < parts; ++i) {
    if (rng() % 3 != 0) {
      f += std::to_string(rng() % 100000000000ULL);
    } else {
      f += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
    }
  }
  return f;
}

std::string RandomLines(std::mt19937& rng, const DelimitedLayout& l, size_t lines) {
  const std::string sep = l.kind == SeparatorKind::kWhitespace
                              ? std::string(" \t  ").substr(rng() % 3, 1 + rng() % 2)
                              : std::string(1, l.separator);
  std::string text;
  for (size_t i = 0; i < lines; ++i) {
    const int kind = static_cast<int>(rng() % 16);
    if (kind == 0) {
      text += "# a comment\n";
      continue;
    }
    if (kind == 1) {
      text += rng() % 2 ? "\n" : "\r\n";
      continue;
    }
    if (kind == 2) text += std::string(rng() % 6000, 'w');  // longer than a window
    const int fields = static_cast<int>(rng() % 6);
    for (int f = 0; f < fields; ++f) {
      if (f > 0) text += sep;
      // Mostly plain numbers, the lines the sweeps read themselves.
      text += rng() % 4 != 0 ? std::to_string(rng() % 10000000000000ULL) : RandomField(rng);
    }
    text += rng() % 5 == 0 ? "\r\n" : "\n";
  }
  if (rng() % 2) text += "12";  // a last line without its end
  return text;
}

// The lines the sweeps must take from text[begin, ...), at most max: read by
// the rules, up to one they refuse, one without its LF or one longer than a
// window.
std::vector<DelimitedLine> ByTheRules(std::string_view text, size_t begin,
                                      const DelimitedLayout& l, int max) {
  std::vector<DelimitedLine> lines;
  while (static_cast<int>(lines.size()) < max) {
    const size_t lf = text.find('\n', begin);
    if (lf == std::string_view::npos || lf + 1 - begin > kDelimitedWindow) break;
    DelimitedLine line;
    DelimitedError error;
    const std::string_view view(text.data() + begin, lf + 1 - begin);
    if (ReadDelimitedLine(view, l, line, error) != DelimitedFault::kNone) break;
    lines.push_back(line);
    begin = lf + 1;
  }
  return lines;
}

TEST(DelimitedSweepsTest, SweepsMarkWhatBytesMark) {
  std::mt19937 rng(7);
  std::string bytes(64 * 9, ' ');
  for (char& c : bytes) c = "\n\t ,;a1\"\r"[rng() % 9];
  for (const char* separator : {"tab", "comma", "whitespace", ";"}) {
    DelimitedLayout l;
    ASSERT_TRUE(ParseSeparator(separator, l));
    uint64_t stops[9], ends[9];
    SweepDelimited(Kernel::kNone, bytes.data(), 9, l, stops, ends);
    for (Kernel k : Kernels()) {
      uint64_t s[9], e[9];
      SweepDelimited(k, bytes.data(), 9, l, s, e);
      for (int g = 0; g < 9; ++g) {
        EXPECT_EQ(s[g], stops[g]) << Name(k) << " " << separator << " group " << g;
        EXPECT_EQ(e[g], ends[g]) << Name(k) << " " << separator << " group " << g;
      }
    }
  }
}

TEST(DelimitedSweepsTest, SameLinesAsTheRules) {
  std::mt19937 rng(20261225);
  struct Layout {
    const char* separator;
    int ids;
    int32_t first;
    int32_t second;
  } layouts[] = {
      {"tab", 2, 1, 2}, {"space", 2, 1, 2}, {"comma", 2, 2, 1},
      {"whitespace", 2, 1, 3}, {";", 1, 2, 0}, {"comma", 2, 1, 4},
  };
  for (const Layout& y : layouts) {
    DelimitedLayout l;
    ASSERT_TRUE(ParseSeparator(y.separator, l));
    l.ids = y.ids;
    l.fields = {y.first, y.second};
    for (int round = 0; round < 60; ++round) {
      std::string text = RandomLines(rng, l, 1 + rng() % 300);
      const size_t size = text.size();
      text.append(64, '\n');  // the readable bytes after the buffer's end
      for (Kernel k : Kernels()) {
        size_t begin = 0;
        while (begin < size) {
          const int max = 1 + static_cast<int>(rng() % 80);
          const std::vector<DelimitedLine> want =
              ByTheRules(std::string_view(text).substr(0, size), begin, l, max);
          std::vector<DelimitedLine> got(static_cast<size_t>(max));
          size_t at = begin;
          const int n = TakeDelimitedLines(k, text.data(), at, size, l, got.data(), max);
          ASSERT_EQ(static_cast<size_t>(n), want.size()) << Name(k) << " " << y.separator
                                                        << " at " << begin << ": "
                                                        << text.substr(begin, 120);
          for (int i = 0; i < n; ++i) {
            const DelimitedLine& a = got[static_cast<size_t>(i)];
            const DelimitedLine& b = want[static_cast<size_t>(i)];
            const std::string line(b.line);
            ASSERT_EQ(a.line.data(), b.line.data()) << Name(k) << " " << line;
            ASSERT_EQ(a.line.size(), b.line.size()) << Name(k) << " " << line;
            ASSERT_EQ(a.kind, b.kind) << Name(k) << " " << line;
            ASSERT_EQ(a.ids.ids, b.ids.ids) << Name(k) << " " << line;
            ASSERT_EQ(a.ids.blank, b.ids.blank) << Name(k) << " " << line;
            if (a.kind == LineKind::kData) {
              ASSERT_EQ(a.ids.begin, b.ids.begin) << Name(k) << " " << line;
              ASSERT_EQ(a.ids.end, b.ids.end) << Name(k) << " " << line;
            }
          }
          // Composed at once with new IDs as the rules compose them one at a
          // time, the new IDs of every length.
          std::vector<NewIds> ids(static_cast<size_t>(n));
          std::string by_rules;
          size_t room = 0;
          for (int i = 0; i < n; ++i) {
            const DelimitedLine& line = want[static_cast<size_t>(i)];
            const uint64_t wide = (uint64_t{rng()} << 32 | rng()) >> 1;
            ids[static_cast<size_t>(i)] = {static_cast<int64_t>(rng() % 1000),
                                           static_cast<int64_t>(wide >> (rng() % 63))};
            if (line.kind == LineKind::kData) {
              ComposeDelimitedLine(by_rules, line.line, l, line.ids,
                                   ids[static_cast<size_t>(i)].data());
            } else {
              by_rules += line.line;
            }
            room += line.line.size() + kDelimitedGrowth;
          }
          std::string at_once(room, '\0');
          at_once.resize(static_cast<size_t>(
              PutDelimitedLines(at_once.data(), l, got.data(), ids.data(), n) - at_once.data()));
          ASSERT_EQ(at_once, by_rules) << Name(k) << " " << y.separator;
          if (n > 0) {
            ASSERT_EQ(at, static_cast<size_t>(want.back().line.data() - text.data()) +
                              want.back().line.size());
            begin = at;
          } else {
            // The line the sweeps leave: passed over as the rules would.
            const size_t lf = text.find('\n', begin);
            ASSERT_EQ(at, begin);
            begin = lf == std::string::npos || lf >= size ? size : lf + 1;
          }
        }
      }
    }
  }
}

}  // namespace
