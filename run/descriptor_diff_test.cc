// The quick paths of the descriptor (whole-field sweeps, lines composed in
// place, lines taken straight from the buffer) against the field rules
// applied one field at a time, over many generated lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "run/descriptor.h"
#include "run/failure.h"
#include "run/records.h"
#include "run/test_util.h"
#include "run/units.h"

namespace {

const char* kDescriptors[] = {
    "(I5)",          "(I5,I5)",           "(I5,1X,I5,20A1)", "(2X,I5,3X,I5,20A1)",
    "(I1,I1)",       "(I4,1X,I4,1A1)",    "(11X,I3,100A1)",  "(149X,I5)",
    "(I9,I7,5A2)",   "(I5,2A1,I5,3A1)",   "(3A1,I5)",        "(I5,Q)",
    "(I5,I5,20A1",   "(I6,I12,1A3)",      "(I5,3X)",         "(A,I3,2A,I2)",
};

// A random field of up to width characters mixing what the field rules
// treat specially.
std::string RandomField(std::mt19937& rng, int width) {
  static const char* kPieces[] = {"1", "2", "9", "0", " ", "\t", ",", "-", "+", "#",
                                  "16#", "1F", "z", "40000", "32767", "99", "a", "2#"};
  std::string field;
  std::uniform_int_distribution<int> pick(0, 17);
  std::uniform_int_distribution<int> plain(0, 3);
  while (static_cast<int>(field.size()) < width) {
    if (plain(rng) != 0) {
      field += static_cast<char>("0123456789      "[rng() % 16]);
    } else {
      field += kPieces[pick(rng)];
    }
  }
  return field.substr(0, static_cast<size_t>(width));
}

std::string RandomLine(std::mt19937& rng) {
  std::string line;
  int fields = static_cast<int>(rng() % 6);
  for (int i = 0; i < fields; ++i) line += RandomField(rng, static_cast<int>(rng() % 14));
  if (rng() % 4 == 0) line += std::string(rng() % 200, 'k');
  return line;
}

void ExpectSameParse(std::string_view record, const PreparedDescriptor& d, int n, int k,
                     const char* what) {
  DataLine quick, fields;
  int16_t e1 = ParseDataLine(record, d, n, k, quick);
  int16_t e2 = ParseDataLineByFields(record, d, n, k, fields);
  ASSERT_EQ(e1, e2) << what << " '" << record << "' n=" << n << " k=" << k;
  if (e1 != 0) return;
  ASSERT_EQ(quick.ids, fields.ids) << what << " '" << record << "'";
  ASSERT_EQ(std::string(quick.kept.data(), k), std::string(fields.kept.data(), k))
      << what << " '" << record << "'";
  std::string a, b;
  ASSERT_EQ(ComposeDataLine(a, d, n, quick.ids.data(), k, quick.kept.data()),
            ComposeDataLineByFields(b, d, n, quick.ids.data(), k, quick.kept.data()));
  ASSERT_EQ(a, b) << what << " '" << record << "'";
}

TEST(DescriptorQuickPathTest, SameResultsAsTheFieldRules) {
  std::mt19937 rng(20261222);
  for (const char* text : kDescriptors) {
    PreparedDescriptor d = PrepareDescriptor(text);
    for (int i = 0; i < 4000; ++i) {
      std::string line = RandomLine(rng);
      int n = 1 + static_cast<int>(rng() % 2);
      int k = static_cast<int>(rng() % 4 == 0 ? 0 : rng() % 101);
      ExpectSameParse(line, d, n, k, text);
    }
  }
}

TEST(DescriptorQuickPathTest, IdsComposedWithEveryWidthAndValue) {
  for (int width = 1; width <= 7; ++width) {
    std::string text = "(1X,I" + std::to_string(width) + ",I" + std::to_string(width) + ")";
    PreparedDescriptor d = PrepareDescriptor(text);
    for (int v : {-32768, -1000, -1, 0, 1, 9, 10, 99, 100, 9999, 10000, 32767}) {
      int16_t ids[2] = {static_cast<int16_t>(v), static_cast<int16_t>(-v / 2)};
      std::string a, b;
      ComposeDataLine(a, d, 2, ids, 0, nullptr);
      ComposeDataLineByFields(b, d, 2, ids, 0, nullptr);
      EXPECT_EQ(a, b) << text << " " << v;
    }
  }
}

// Through a unit with a tiny buffer: lines longer than the buffer, LF and
// CR LF ends, a CR inside a line, a last line without its end and a tail of
// Ctrl-Z and NUL, against the lines split by hand.
TEST(DescriptorQuickPathTest, LinesThroughAUnitMatchLinesSplitByHand) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> lines;
    std::string bytes;
    int count = 1 + static_cast<int>(rng() % 60);
    for (int i = 0; i < count; ++i) {
      std::string line = RandomLine(rng);
      if (rng() % 5 == 0) line += "\r" + RandomLine(rng);
      lines.push_back(line);
      bytes += line;
      if (i + 1 < count || rng() % 2 == 0) bytes += rng() % 2 ? "\r\n" : "\n";
    }
    if (round % 3 == 0) bytes += std::string("\x1a\0\x1a", 3);
    TempDir dir;
    ScriptedConsole console(dir, "");
    console.io.block_size = 32 + static_cast<size_t>(rng() % 64);
    WriteFile(dir / "data", bytes);
    OpenExistingFile(console.io, 1, dir / "data");
    const char* text = kDescriptors[round % 16];
    PreparedDescriptor d = PrepareDescriptor(text);
    int k = static_cast<int>(rng() % 30);
    size_t read = 0;
    bool failed = false;
    for (;;) {
      DataLine quick;
      int16_t error = 0;
      bool got = false;
      try {
        got = ReadDataLine(console.io, 1, d, 2, k, quick);
      } catch (const IoFailure& f) {
        error = f.code;
        got = true;
      }
      if (!got) break;
      ASSERT_LT(read, lines.size()) << text;
      DataLine fields;
      int16_t expected = ParseDataLineByFields(LineData(lines[read]), d, 2, k, fields);
      ASSERT_EQ(error, expected) << text << " line " << read;
      if (error != 0) {
        failed = true;
        break;
      }
      ASSERT_EQ(quick.ids, fields.ids) << text << " line " << read;
      ASSERT_EQ(std::string(quick.kept.data(), k), std::string(fields.kept.data(), k));
      ++read;
    }
    if (!failed) {
      EXPECT_EQ(read, lines.size()) << text;
    }
  }
}

// A line's IDs and first k kept characters, for comparing lines.
std::string Described(const DataLine& line, int k) {
  return std::to_string(line.ids[0]) + " " + std::to_string(line.ids[1]) + " " +
         std::string(line.kept_at, static_cast<size_t>(k));
}

// Lines taken a batch at a time give what ReadDataLine gives line by line,
// failures included, and in the same order.
TEST(DescriptorQuickPathTest, BatchesMatchLineByLine) {
  std::mt19937 rng(99);
  size_t lines_compared = 0;
  for (int round = 0; round < 60; ++round) {
    std::string bytes;
    int count = static_cast<int>(rng() % 400);
    for (int i = 0; i < count; ++i) {
      // Mostly plain right-aligned IDs, now and then a line for the
      // general rules.
      if (round % 2 == 0 && rng() % 50 == 0) {
        bytes += RandomLine(rng);
      } else {
        char line[64];
        snprintf(line, sizeof line, "%5u %5u tail-%u", static_cast<unsigned>(rng() % 32768),
                 static_cast<unsigned>(rng() % 32800), static_cast<unsigned>(rng() % 1000));
        bytes += line;
      }
      bytes += rng() % 3 ? "\n" : "\r\n";
    }
    TempDir dir;
    ScriptedConsole console(dir, "");
    IoState& io = console.io;
    io.block_size = 64 + static_cast<size_t>(rng() % 512);
    WriteFile(dir / "batch", bytes);
    WriteFile(dir / "single", bytes);
    OpenExistingFile(io, 1, dir / "batch");
    OpenExistingFile(io, 3, dir / "single");
    const char* text = round % 2 ? "(I5,1X,I5,20A1)" : "(I5,I6,3A1)";
    PreparedDescriptor d = PrepareDescriptor(text);
    int k = round % 3 == 0 ? 0 : static_cast<int>(rng() % 21);
    std::vector<std::string> batched, single;
    auto describe = [&](const DataLine& line) { return Described(line, k); };
    try {
      DataLine lines[16];
      int n;
      while ((n = ReadDataLines(io, 1, d, 2, k, lines, 1 + static_cast<int>(rng() % 16))) > 0) {
        for (int i = 0; i < n; ++i) batched.push_back(describe(lines[i]));
      }
    } catch (const IoFailure& f) {
      batched.push_back("F" + std::to_string(f.code));
    }
    try {
      DataLine line;
      while (ReadDataLine(io, 3, d, 2, k, line)) single.push_back(describe(line));
    } catch (const IoFailure& f) {
      single.push_back("F" + std::to_string(f.code));
    }
    ASSERT_EQ(batched, single) << text << " round " << round;
    lines_compared += batched.size();
  }
  EXPECT_GT(lines_compared, 5000u) << "most rounds must get far into their data";
}

// The layouts the batch reading serves, with the columns of their lines:
// IDs of many widths, with and without a lead and a gap, within one sweep
// of 16 columns and beyond it.
struct BatchLayout {
  const char* text;
  int lead, width1, gap, width2;  // width2 0: one ID
  int kept;
};
const BatchLayout kBatchLayouts[] = {
    {"(I5,1X,I5,20A1)", 0, 5, 1, 5, 20}, {"(2X,I3,I8,5A1)", 2, 3, 0, 8, 5},
    {"(I8,I8)", 0, 8, 0, 8, 0},          {"(I1,1X,I1,1A1)", 0, 1, 1, 1, 1},
    {"(3X,I4,9X,I2,30A1)", 3, 4, 9, 2, 30}, {"(I5,12X,I5,4A1)", 0, 5, 12, 5, 4},
    {"(4X,I6,10A1)", 4, 6, 0, 0, 10},    {"(I7,I1)", 0, 7, 0, 1, 0},
    {"(I5,1X,I5,40A1)", 0, 5, 1, 5, 40},
};

// A field of the given width: mostly a right-aligned number, now and then
// blanks, a TAB, a sign, a comma or a letter among its columns.
std::string BatchField(std::mt19937& rng, int width) {
  std::string field;
  if (rng() % 12 == 0) return RandomField(rng, width);
  const unsigned limit = width >= 5 ? 40000 : width == 4 ? 10000 : width == 3 ? 1000
                                                               : width == 2 ? 100 : 10;
  field = std::to_string(rng() % limit);
  if (static_cast<int>(field.size()) > width) field = field.substr(0, static_cast<size_t>(width));
  if (rng() % 20 == 0) field += " ";  // digits that stop before the field's end
  field = std::string(static_cast<size_t>(width) - std::min<size_t>(field.size(), width), ' ') + field;
  return field.substr(0, static_cast<size_t>(width));
}

std::string BatchLine(std::mt19937& rng, const BatchLayout& l) {
  std::string line;
  for (int i = 0; i < l.lead; ++i) line += "ab 9"[rng() % 4];
  line += BatchField(rng, l.width1);
  for (int i = 0; i < l.gap; ++i) line += " x-"[rng() % 3];
  if (l.width2 > 0) line += BatchField(rng, l.width2);
  int tail = static_cast<int>(rng() % 8 == 0 ? rng() % 150 : rng() % 40);
  for (int i = 0; i < tail; ++i) line += static_cast<char>('a' + rng() % 26);
  if (rng() % 30 == 0) line.insert(rng() % (line.size() + 1), 1, '\r');
  if (rng() % 40 == 0) line.resize(rng() % (line.size() + 1));  // short lines
  return line;
}

// Read a batch at a time and written a batch at a time, lines of many
// layouts give what the line-at-a-time reading and writing give, and what
// the plain path (the field rules alone, one line per call) gives: the
// same IDs and kept characters, the same failures, the same target bytes.
TEST(DescriptorQuickPathTest, BatchReadAndWriteOfManyLayouts) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 48; ++round) {
    const BatchLayout& layout = kBatchLayouts[round % std::size(kBatchLayouts)];
    const int ids = layout.width2 > 0 ? 2 : 1;
    std::string bytes;
    int count = 1 + static_cast<int>(rng() % 700);
    for (int i = 0; i < count; ++i) {
      bytes += BatchLine(rng, layout);
      bytes += rng() % 2 ? "\n" : "\r\n";
    }
    if (round % 5 == 0) bytes += std::string("\x1a\0\x1a", 3);
    TempDir dir;
    ScriptedConsole console(dir, "");
    IoState& io = console.io;
    io.block_size = round % 4 == 0 ? kDefaultBlockSize : 64 + static_cast<size_t>(rng() % 900);
    WriteFile(dir / "batch", bytes);
    WriteFile(dir / "single", bytes);
    OpenExistingFile(io, 1, dir / "batch");
    OpenExistingFile(io, 3, dir / "single");
    OpenNewFile(io, 2, dir / "batch.out");
    OpenNewFile(io, 4, dir / "single.out");
    PreparedDescriptor d = PrepareDescriptor(layout.text);
    ASSERT_TRUE(d.shape.usable) << layout.text;
    const int k = round % 3 == 0 ? layout.kept : static_cast<int>(rng() % (layout.kept + 1));
    // New IDs that vary in their number of digits, some too wide for the field.
    auto renumber = [](DataLine& line) {
      for (int16_t& id : line.ids) id = static_cast<int16_t>(id * 7 % 30011);
    };
    std::vector<std::string> batched, single, plain;
    auto describe = [&](const DataLine& line) { return Described(line, k); };
    // Every line through the batch calls, in batches of up to `most` lines.
    auto in_batches = [&](IoState& state, int most, std::vector<std::string>& seen) {
      try {
        DataLine lines[64];
        int n;
        while ((n = ReadDataLines(state, 1, d, ids, k, lines, most)) > 0) {
          if (state.plain) {
            EXPECT_EQ(n, 1) << "the plain path reads one line at a time";
          }
          for (int i = 0; i < n; ++i) {
            seen.push_back(describe(lines[i]));
            renumber(lines[i]);
          }
          WriteDataLines(state, 2, d, ids, lines, n, k);
        }
      } catch (const IoFailure& f) {
        seen.push_back("F" + std::to_string(f.code));
      }
    };
    const int most = 1 + static_cast<int>(rng() % 64);
    in_batches(io, most, batched);
    TempDir rules_dir;
    {
      ScriptedConsole rules(rules_dir, "");
      rules.io.plain = true;
      rules.io.block_size = io.block_size;
      WriteFile(rules_dir / "plain", bytes);
      OpenExistingFile(rules.io, 1, rules_dir / "plain");
      OpenNewFile(rules.io, 2, rules_dir / "plain.out");
      in_batches(rules.io, most, plain);
      CloseAllUnits(rules.io);
    }
    try {
      DataLine line;
      while (ReadDataLine(io, 3, d, ids, k, line)) {
        single.push_back(describe(line));
        renumber(line);
        WriteDataLine(io, 4, d, ids, line.ids.data(), k, line.kept_at);
      }
    } catch (const IoFailure& f) {
      single.push_back("F" + std::to_string(f.code));
    }
    ASSERT_EQ(batched, plain) << layout.text << " round " << round;
    ASSERT_EQ(single, plain) << layout.text << " round " << round;
    CloseAllUnits(io);
    const std::string rules_out = ReadFile(rules_dir / "plain.out");
    ASSERT_EQ(ReadFile(dir / "batch.out"), rules_out) << layout.text << " round " << round;
    ASSERT_EQ(ReadFile(dir / "single.out"), rules_out) << layout.text << " round " << round;
  }
}

}  // namespace
