/*
 * Checks the text of the progress line and of its byte counts against tables of figures, without a
 * thread, a clock or a terminal.
 */
#include "run/io/progress.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// In the second row 420 bytes in 2 s make 210 B/s, and the 580 left take 2.76 s, shown as 3 s. The
// share is cut, not rounded: 42.5% in the third row shows as 42%. Zero seconds give no rate.
TEST(ProgressTest, TheLineSaysTheShareTheRateAndTheTimeLeft) {
  struct Row {
    ProgressFigures figures;
    std::string line;
  };
  // With the 10 characters of "talvixor: " before it, this name is cut after 69 of its 90 letters.
  const std::string long_name(90, 'n');
  const Row rows[] = {
      {{"primary data, first pass", 0, 1000, 0}, "talvixor: primary data, first pass: 0% read"},
      {{"primary data, first pass", 420, 1000, 2},
       "talvixor: primary data, first pass: 42% read, 210 B/s, 3 s left"},
      {{"secondary data, second pass", 3'400'000'000, 8'000'000'000, 10},
       "talvixor: secondary data, second pass: 42% read, 340 MB/s, 14 s left"},
      {{"primary data, second pass", 1'000'000, 1'000'000'000, 1},
       "talvixor: primary data, second pass: 0% read, 1.0 MB/s, 16 min 39 s left"},
      {{"primary data, second pass", 1'000'000, 10'000'000'000, 1},
       "talvixor: primary data, second pass: 0% read, 1.0 MB/s, 2 h 46 min left"},
      // Read whole, or more than the file held when the pass began.
      {{"primary data, first pass", 1000, 1000, 1},
       "talvixor: primary data, first pass: 100% read, 1.0 kB/s"},
      {{"primary data, first pass", 1500, 1000, 1},
       "talvixor: primary data, first pass: 100% read, 1.5 kB/s"},
      // A stream: its size is not known.
      {{"standard input", 12'345'678, -1, 2},
       "talvixor: standard input: 12 MB read, 6.2 MB/s"},
      {{long_name, 1, 2, 0}, ("talvixor: " + long_name).substr(0, 79)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ProgressText(row.figures), row.line);
  }
}

// The rows stand on both sides of each limit: 999 and 999.6 for the unit, 9949 and 9951 for the
// decimal. The last value has run out of units, so its figures grow instead.
TEST(ProgressTest, BytesInThreeFiguresAtMost) {
  struct Row {
    double bytes;
    const char* text;
  };
  const Row rows[] = {{0, "0 B"},           {999, "999 B"},       {999.6, "1.0 kB"},
                      {1234, "1.2 kB"},     {9949, "9.9 kB"},     {9951, "10 kB"},
                      {345'600'000, "346 MB"}, {2.5e12, "2.5 TB"}, {7e18, "7000 PB"}};
  for (const Row& row : rows) EXPECT_EQ(ProgressBytes(row.bytes), row.text) << row.bytes;
}

}  // namespace
