// Delimited lines read through a unit, a batch at a time by the sweeps of
// each kernel and one at a time by the rules on the plain path, against the
// lines split by hand and read by the rules; written back, the same bytes.
#include "run/path/delimited_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "run/io/failure.h"
#include "run/io/units.h"
#include "tests/support/scripted_console.h"

namespace {

// The plain path comes first and is held to the same expectations as the sweeps; the wide kernel
// joins only where WideSweepsAvailable reports it.
std::vector<Kernel> Kernels() {
  std::vector<Kernel> k = {Kernel::kNone, Kernel::kNarrow};
  if (WideSweepsAvailable()) k.push_back(Kernel::kWide);
  return k;
}

DelimitedLayout Tabs(int64_t header) {
  DelimitedLayout l;
  l.header = header;
  return l;
}

// A SNAP-like file: comments, blank lines, plain and quoted lines, CR LF,
// lines longer than the unit's buffer and a last line without its end.
std::string RandomFile(std::mt19937& rng, std::vector<std::string>& lines) {
  std::string bytes;
  const int count = 1 + static_cast<int>(rng() % 80);
  for (int i = 0; i < count; ++i) {
    std::string line;
    switch (rng() % 8) {
      case 0: line = "# Nodes: 4\tEdges: 3"; break;
      case 1: line = ""; break;
      case 2: line = "\"" + std::to_string(rng() % 1000) + "\"\t7"; break;
      // The third field has up to 299 letters while the test's block size is at most 231, so some
      // of these lines are longer than a block.
      case 3: line = std::to_string(rng()) + "\t" + std::to_string(rng()) + "\t" +
                     std::string(rng() % 300, 'w'); break;
      default: line = std::to_string(rng() % 100000) + "\t" + std::to_string(rng() % 100000);
    }
    line += rng() % 4 == 0 ? "\r\n" : "\n";
    if (i + 1 == count && rng() % 2) line.pop_back();
    // A blank last line with its LF taken off holds no bytes, and the reader returns no line for
    // it, so it must stay out of lines; with a count of 1 the whole file is then empty.
    if (line.empty()) break;  // no line after the last line end
    lines.push_back(line);
    bytes += line;
  }
  return bytes;
}

// ReadDelimitedLine gives the expected kind and IDs of each line, and ComposeDelimitedLine builds
// the expected target, so a kernel's batches are compared with the one-line rules. The fixed seed
// makes a failing round repeatable.
TEST(DelimitedLinesTest, ThroughAUnitOnEveryKernelAsTheRulesRead) {
  std::mt19937 rng(20);
  for (int round = 0; round < 30; ++round) {
    std::vector<std::string> lines;
    const std::string bytes = RandomFile(rng, lines);
    const DelimitedLayout layout = Tabs(round % 3);
    for (Kernel k : Kernels()) {
      TempDir dir;
      ScriptedConsole console(dir, "");
      // From 32 to 231 bytes, drawn anew for each kernel, so the buffer's end cuts lines at varied
      // places.
      console.io.block_size = 32 + static_cast<size_t>(rng() % 200);
      WriteFile(dir / "data", bytes);
      OpenExistingFile(console.io, 1, dir / "data");
      OpenNewFile(console.io, 2, dir / "target");
      const PreparedDelimited d = PrepareDelimited(DataPath{k}, layout);
      DelimitedReading reading;
      size_t at = 0;
      std::string expected_target;
      for (;;) {
        DelimitedLine got[8];
        const int n = ReadDelimitedLines(console.io, 1, d, reading, got, 1 + rng() % 8);
        if (n == 0) break;
        NewIds ids[8];
        for (int i = 0; i < n; ++i, ++at) {
          ASSERT_LT(at, lines.size());
          ASSERT_EQ(std::string(got[i].line), lines[at]) << "line " << at;
          DelimitedLine want;
          DelimitedError error;
          // Position alone makes a header line: with a header of 2, even a plain pair of numbers
          // at index 1 is copied as it stands, and its entry in ids is not filled because only
          // data lines are composed.
          if (static_cast<int64_t>(at) < layout.header) {
            EXPECT_EQ(got[i].kind, LineKind::kHeader);
            expected_target += lines[at];
            continue;
          }
          ASSERT_EQ(ReadDelimitedLine(lines[at], layout, want, error), DelimitedFault::kNone);
          EXPECT_EQ(got[i].kind, want.kind) << lines[at];
          EXPECT_EQ(got[i].ids.ids, want.ids.ids) << lines[at];
          // The new IDs come from the line itself: IDs 5 and 7 give 8 and 3, so a line can change
          // length when written.
          ids[i] = {want.ids.ids[1] + 1, 3};
          if (want.kind == LineKind::kData) {
            ComposeDelimitedLine(expected_target, lines[at], layout, want.ids, ids[i].data());
          } else {
            expected_target += lines[at];
          }
        }
        // This has to come before the next read, since the text got points at stays put only until
        // then.
        WriteDelimitedLines(console.io, 2, d, got, ids, n);
      }
      EXPECT_EQ(at, lines.size());
      // Writing flushes full blocks only, so the target's tail may still be in its buffer until
      // the units are closed.
      CloseAllUnits(console.io);
      EXPECT_EQ(ReadFile(dir / "target"), expected_target) << "round " << round;
    }
  }
}

TEST(DelimitedLinesTest, ABadLineNamesItsFieldAndWhereItStarts) {
  // Offsets count bytes from the file's start: in the first row two lines of 4 bytes come before
  // the bad one, hence 8. fields_seen is -1 unless the line has too few fields; the line holding
  // only 3 has 1, and field 2 is the missing one. Text past 64 characters is cut and gets three
  // dots.
  struct Row {
    std::string bytes;
    int16_t code;
    int64_t offset;
    int64_t field;
    int64_t fields_seen;
    std::string text;
  } rows[] = {
      {"1\t2\n# c\n12\t4x\n", kErrBadInteger, 8, 2, -1, "4x"},
      {"1\t2\n3\n", kErrBadInteger, 4, 2, 1, ""},
      {"9223372036854775808\t1\n", kErrValueRange, 0, 1, -1, "9223372036854775808"},
      {"1\t" + std::string(100, '7') + "x\n", kErrBadInteger, 0, 2, -1,
       std::string(64, '7') + "..."},
  };
  for (const Row& r : rows) {
    for (Kernel k : Kernels()) {
      TempDir dir;
      ScriptedConsole console(dir, "");
      WriteFile(dir / "data", r.bytes);
      OpenExistingFile(console.io, 1, dir / "data");
      const PreparedDelimited d = PrepareDelimited(DataPath{k}, Tabs(0));
      DelimitedReading reading;
      DelimitedLine lines[4];
      try {
        // The sweeps stop at a line they cannot take, and a later call reads it alone by the
        // rules, so the report has to be the same for every kernel. Good lines before it are
        // returned first, which is why this loops.
        while (ReadDelimitedLines(console.io, 1, d, reading, lines, 4) > 0) {
        }
        ADD_FAILURE() << "no failure for " << r.bytes;
      } catch (const IoFailure& f) {
        EXPECT_EQ(f.code, r.code) << r.bytes;
        EXPECT_EQ(f.fault.line_offset, r.offset) << r.bytes;
        EXPECT_EQ(f.fault.field_number, r.field) << r.bytes;
        EXPECT_EQ(f.fault.fields_seen, r.fields_seen) << r.bytes;
        EXPECT_EQ(f.fault.field, r.text) << r.bytes;
      }
    }
  }
}

// A Matrix Market file's size line is a header line, on every kernel; the
// lines after it are data, and in another file such a line is data.
TEST(DelimitedLinesTest, AMatrixMarketSizeLineIsAHeaderLine) {
  struct Row {
    std::string bytes;
    std::vector<LineKind> kinds;
  } rows[] = {
      {"%%MatrixMarket matrix coordinate pattern general\n% c\n\n3 3 2\n1 2\n2 3\n",
       {LineKind::kComment, LineKind::kComment, LineKind::kBlank, LineKind::kHeader,
        LineKind::kData, LineKind::kData}},
      {"% not one\n3 3 2\n1 2\n",
       {LineKind::kComment, LineKind::kData, LineKind::kData}},
  };
  DelimitedLayout layout;
  ParseSeparator("whitespace", layout);
  for (const Row& r : rows) {
    for (Kernel k : Kernels()) {
      TempDir dir;
      ScriptedConsole console(dir, "");
      WriteFile(dir / "data", r.bytes);
      OpenExistingFile(console.io, 1, dir / "data");
      const PreparedDelimited d = PrepareDelimited(DataPath{k}, layout);
      DelimitedReading reading;
      std::vector<LineKind> kinds;
      DelimitedLine lines[8];
      for (int n; (n = ReadDelimitedLines(console.io, 1, d, reading, lines, 8)) > 0;) {
        for (int i = 0; i < n; ++i) kinds.push_back(lines[i].kind);
      }
      EXPECT_EQ(kinds, r.kinds) << r.bytes;
    }
  }
}

}  // namespace
