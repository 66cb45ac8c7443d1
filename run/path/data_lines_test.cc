// Lines read and written a batch at a time (taken straight from the unit's
// buffer, composed straight into it) against the field rules applied one
// line at a time, over many generated data files.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "run/path/data_lines.h"
#include "run/fast/fast_test_util.h"
#include "run/fast/shape.h"
#include "run/layout/data_line.h"
#include "run/io/failure.h"
#include "run/io/records.h"
#include "tests/support/scripted_console.h"
#include "run/io/units.h"

namespace {

using fast_test::kDescriptors;
using fast_test::RandomField;
using fast_test::RandomLine;

// The layout read with 32-byte sweeps where the processor has them, or
// with 16-byte ones.
PreparedLayout WithSweeps(const char* text, bool wide, bool wide_ids = false) {
  return PrepareLayout(DataPath{wide && WideSweepsAvailable() ? Kernel::kWide : Kernel::kNarrow},
                       text, wide_ids);
}

// Batches through a unit with a tiny buffer: lines longer than the buffer,
// LF and CR LF ends, a CR inside a line, a last line without its end and a
// tail of Ctrl-Z and NUL, against the lines split by hand and read by the
// field rules.
TEST(BatchTest, LinesThroughAUnitMatchLinesSplitByHand) {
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
    // Rounds of both sweeps: 32-byte ones where the processor has them.
    const PreparedLayout layout = WithSweeps(text, round / 16 % 2 == 0);
    const PreparedDescriptor& d = layout.descriptor;
    int k = static_cast<int>(rng() % 30);
    size_t read = 0;
    bool failed = false;
    for (;;) {
      DelimitedReading reading;
      DataLine quick[8];
      int16_t error = 0;
      int got = 0;
      try {
        got = ReadDataLines(console.io, 1, layout, reading, 2, k, quick, 1 + static_cast<int>(rng() % 8));
      } catch (const IoFailure& f) {
        error = f.code;
      }
      if (got == 0 && error == 0) break;
      for (int i = 0; i < std::max(got, 1) && !failed; ++i) {
        ASSERT_LT(read, lines.size()) << text;
        DataLine fields;
        int16_t expected = ParseDataLine(LineData(lines[read]), d, 2, k, fields);
        if (got == 0) {
          ASSERT_EQ(error, expected) << text << " line " << read;
          failed = true;
          break;
        }
        ASSERT_EQ(expected, 0) << text << " line " << read;
        ASSERT_EQ(quick[i].ids, fields.ids) << text << " line " << read;
        ASSERT_EQ(std::string(quick[i].kept_at, k), std::string(fields.kept.data(), k));
        ++read;
      }
      if (failed) break;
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

// Lines taken a batch at a time give what the field rules give line by
// line, failures included, and in the same order.
TEST(BatchTest, BatchesMatchLineByLine) {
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
    const PreparedLayout layout = WithSweeps(text, round / 2 % 2 == 0);
    const PreparedDescriptor& d = layout.descriptor;
    int k = round % 3 == 0 ? 0 : static_cast<int>(rng() % 21);
    std::vector<std::string> batched, single;
    auto describe = [&](const DataLine& line) { return Described(line, k); };
    try {
      DelimitedReading reading;
      DataLine lines[16];
      int n;
      while ((n = ReadDataLines(io, 1, layout, reading, 2, k, lines, 1 + static_cast<int>(rng() % 16))) > 0) {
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
  bool wide_ids = false;  // read into 64 bits
};
const BatchLayout kBatchLayouts[] = {
    {"(I5,1X,I5,20A1)", 0, 5, 1, 5, 20}, {"(2X,I3,I8,5A1)", 2, 3, 0, 8, 5},
    {"(I8,I8)", 0, 8, 0, 8, 0},          {"(I1,1X,I1,1A1)", 0, 1, 1, 1, 1},
    {"(3X,I4,9X,I2,30A1)", 3, 4, 9, 2, 30}, {"(I5,12X,I5,4A1)", 0, 5, 12, 5, 4},
    {"(4X,I6,10A1)", 4, 6, 0, 0, 10},    {"(I7,I1)", 0, 7, 0, 1, 0},
    {"(I5,1X,I5,40A1)", 0, 5, 1, 5, 40},
    {"(I14,1X,I14,20A1)", 0, 14, 1, 14, 20, true}, {"(3X,I9,16X,I16,40A1)", 3, 9, 16, 16, 40, true},
    {"(16X,I12,5A1)", 16, 12, 0, 0, 5, true},      {"(I6,2X,I10)", 0, 6, 2, 10, 0, true},
};

// A field of the given width: mostly a right-aligned number, now and then
// blanks, a TAB, a sign, a comma or a letter among its columns.
std::string BatchField(std::mt19937& rng, int width) {
  std::string field;
  if (rng() % 12 == 0) return RandomField(rng, width);
  const unsigned limit = width >= 5 ? 40000 : width == 4 ? 10000 : width == 3 ? 1000
                                                               : width == 2 ? 100 : 10;
  field = std::to_string(width > 8 ? (uint64_t{rng()} << 32 | rng()) >> (rng() % 30)
                                   : rng() % limit);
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
// layouts give what the field rules give line by line: the same IDs and
// kept characters, the same failures, the same target bytes.
TEST(BatchTest, BatchReadAndWriteOfManyLayouts) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 78; ++round) {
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
    const PreparedLayout prepared =
        WithSweeps(layout.text, round / std::size(kBatchLayouts) % 2 == 0, layout.wide_ids);
    const PreparedDescriptor& d = prepared.descriptor;
    ASSERT_TRUE(prepared.shape.usable) << layout.text;
    const int k = round % 3 == 0 ? layout.kept : static_cast<int>(rng() % (layout.kept + 1));
    // New IDs that vary in their number of digits, some too wide for the
    // field; those of 64 bits around 10^8 too.
    auto renumber = [&](DataLine& line) {
      for (int64_t& id : line.ids) {
        id = !layout.wide_ids ? static_cast<int16_t>(id * 7 % 30011)
             : id % 7 == 0    ? id
                              : id % 150000001;
      }
    };
    std::vector<std::string> batched, single;
    auto describe = [&](const DataLine& line) { return Described(line, k); };
    try {
      DelimitedReading reading;
      DataLine lines[64];
      int n;
      while ((n = ReadDataLines(io, 1, prepared, reading, ids, k, lines, 1 + static_cast<int>(rng() % 64))) > 0) {
        for (int i = 0; i < n; ++i) {
          batched.push_back(describe(lines[i]));
          renumber(lines[i]);
        }
        WriteDataLines(io, 2, prepared, ids, lines, n, k);
      }
    } catch (const IoFailure& f) {
      batched.push_back("F" + std::to_string(f.code));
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
    ASSERT_EQ(batched, single) << layout.text << " round " << round;
    CloseAllUnits(io);
    ASSERT_EQ(ReadFile(dir / "batch.out"), ReadFile(dir / "single.out"))
        << layout.text << " round " << round;
  }
}

// Where a bad line stands is told by its offset in the file, also after
// lines taken a batch at a time, as by the field rules line by line; the bad
// field by its columns as the field rules take them (a comma moves the
// fields after it).
TEST(BatchTest, BadFieldTellsWhereItsLineAndFieldStand) {
  const std::string good = "    1    2\r\n    3    4\n";
  for (bool batches : {true, false}) {
    SCOPED_TRACE(batches ? "batches" : "field rules");
    TempDir dir;
    ScriptedConsole console(dir, "");
    IoState& io = console.io;
    WriteFile(dir / "data", good + "   5,  x  6\n    7    8\n");
    OpenExistingFile(io, 1, dir / "data");
    const PreparedLayout layout = PrepareLayout(io.path, "(I5,I5)");
    DelimitedReading reading;
    DataLine lines[8];
    int read = 0;
    IoFailure f = FailureOf([&] {
      if (batches) {
        while (int n = ReadDataLines(io, 1, layout, reading, 2, 0, lines, 8)) read += n;
      } else {
        while (ReadDataLine(io, 1, layout.descriptor, 2, 0, lines[0])) ++read;
      }
    });
    EXPECT_EQ(read, 2);
    EXPECT_EQ(f.code, kErrBadInteger);
    EXPECT_EQ(f.fault.line_offset, static_cast<int64_t>(good.size()));
    EXPECT_EQ(f.fault.first_column, 6);
    EXPECT_EQ(f.fault.last_column, 10);
    EXPECT_EQ(f.fault.field, "  x  ");
    // The dialogue's report says no more than before.
    EXPECT_EQ(FailureReport(f), FailureReport(IoFailure{f.code, f.op, f.unit_name}));
  }
}

// Both layouts through the same reading and writing, on the plain path and
// each kernel: the line records (kind, IDs, blank fields) and the target of
// the lines without a blank field, their IDs raised by 10.
TEST(BatchTest, EveryLayoutGivesTheSameLineRecords) {
  struct Record {
    LineKind kind;
    std::array<int64_t, 2> ids;
    std::array<bool, 2> blank;
  };
  DelimitedLayout snap;
  snap.header = 1;
  const auto kData = LineKind::kData;
  const std::string fixed_data = "    1    2\n         3\n    0    4\n    5\n";
  const std::vector<Record> fixed_records = {{kData, {1, 2}, {false, false}},
                                             {kData, {0, 3}, {true, false}},
                                             {kData, {0, 4}, {false, false}},
                                             {kData, {5, 0}, {false, true}}};
  // The dense form's reading leaves blank unset: its lines without one.
  std::vector<Record> dense_records = fixed_records;
  for (Record& r : dense_records) r.blank = {false, false};
  const std::string fixed_target = "   11   12\r\n   10   14\r\n";
  const std::string dense_target = "   11   12\r\n   10   13\r\n   10   14\r\n   15   10\r\n";
  struct Row {
    const char* name;
    std::function<PreparedLayout(const DataPath&)> prepare;
    std::string data;
    std::vector<Record> records;
    std::string target;
  } rows[] = {
      {"columns", [](const DataPath& p) { return PrepareLayout(p, "(I5,I5)"); }, fixed_data,
       dense_records, dense_target},
      {"columns of 64-bit IDs", [](const DataPath& p) { return PrepareLayout(p, "(I5,I5)", true); },
       fixed_data, fixed_records, fixed_target},
      {"separated fields", [&](const DataPath& p) { return PrepareLayout(p, snap); },
       "a\tb\n# c\n\n1\t\t\n5\t1099511627776\r\n-2\t\"7\"",
       {{LineKind::kHeader, {0, 0}, {false, false}},
        {LineKind::kComment, {0, 0}, {false, false}},
        {LineKind::kBlank, {0, 0}, {false, false}},
        {kData, {1, 0}, {false, true}},
        {kData, {5, 1099511627776}, {false, false}},
        {kData, {-2, 7}, {false, false}}},
       "a\tb\n# c\n\n15\t1099511627786\r\n8\t\"17\""},
  };
  std::vector<Kernel> kernels = {Kernel::kNone, Kernel::kNarrow};
  if (WideSweepsAvailable()) kernels.push_back(Kernel::kWide);
  for (Row& row : rows) {
    for (Kernel kernel : kernels) {
      SCOPED_TRACE(std::string(row.name) + ", kernel " + std::to_string(static_cast<int>(kernel)));
      const PreparedLayout layout = row.prepare(DataPath{kernel});
      TempDir dir;
      ScriptedConsole console(dir, "");
      IoState& io = console.io;
      WriteFile(dir / "data", row.data);
      OpenExistingFile(io, 1, dir / "data");
      OpenNewFile(io, 2, dir / "target");
      DelimitedReading reading;
      DataLine lines[3];
      size_t at = 0;
      while (int n = ReadDataLines(io, 1, layout, reading, 2, 0, lines, 3)) {
        int kept = 0;
        for (int i = 0; i < n; ++i, ++at) {
          ASSERT_LT(at, row.records.size());
          const Record& want = row.records[at];
          EXPECT_EQ(lines[i].kind, want.kind) << "line " << at;
          EXPECT_EQ(lines[i].blank, want.blank) << "line " << at;
          if (want.kind == kData) {
            EXPECT_EQ(lines[i].ids, want.ids) << "line " << at;
          }
          if (lines[i].blank[0] || lines[i].blank[1]) continue;
          lines[kept] = lines[i];
          if (lines[kept].kind == kData) {
            for (int64_t& id : lines[kept].ids) id += 10;
          }
          ++kept;
        }
        WriteDataLines(io, 2, layout, 2, lines, kept, 0);
      }
      EXPECT_EQ(at, row.records.size());
      CloseAllUnits(io);
      EXPECT_EQ(ReadFile(dir / "target"), row.target);
    }
  }
}

}  // namespace
