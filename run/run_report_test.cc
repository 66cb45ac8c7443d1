/*
 * Checks the text that FailureLine makes of a failure, comparing whole lines. A table pairs
 * hand-built failures with the lines expected, and one loop runs through it. The rows share a
 * temporary file that stands for kept standard input, where a byte offset is turned into a line
 * number, so it stays open until the last row is done.
 */
#include "run/run_report.h"

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The failure lines of a run with options, a bad line of standard input
// counted in the file it was kept in: its third line starts at offset 4.
TEST(RunReportTest, FailureLineNamesTheFileTheLineAndTheField) {
  FILE* kept = tmpfile();
  ASSERT_NE(kept, nullptr);
  ASSERT_GE(fputs("a\nb\nxx\n", kept), 0);
  // FailureLine gets only the descriptor, so the bytes have to leave the stdio buffer first:
  // unflushed, they could not be seen through it.
  ASSERT_EQ(fflush(kept), 0);
  KeptInput input;
  input.name = "-";
  input.fd = fileno(kept);
  auto bad_line = [](int16_t code, int64_t first, int64_t last, const char* field) {
    IoFailure f{code, kOpRead, "-"};
    f.fault.line_offset = 4;
    f.fault.first_column = first;
    f.fault.last_column = last;
    f.fault.field = field;
    return f;
  };
  auto bad_field = [](int16_t code, int64_t number, int64_t seen, const char* field) {
    IoFailure f{code, kOpRead, "-"};
    f.fault.line_offset = 4;
    f.fault.field_number = number;
    // The count seen picks the wording: -1 goes with a field that is present but bad, 0 or more
    // with one that is missing, such as field 2 of a line with 1 field.
    f.fault.fields_seen = seen;
    f.fault.field = field;
    return f;
  };
  IoFailure too_big{kErrDiskFull, kOpWrite, "out dat"};
  // EFBIG is what sets this apart from a disk that is really full, which has the same error code.
  too_big.system_error = EFBIG;
  struct Row {
    IoFailure failure;
    bool wide;
    std::string line;
  };
  // The wide flag decides which range is printed, that of 16 bits or that of 64. The quoted text
  // loses the blank and the comma around " 1x,".
  const Row rows[] = {
      {too_big, false,
       "talvixor: run-time error F6422: WRITE('out dat'): the file grew past the file size "
       "limit\n"},
      {bad_line(kErrBadInteger, 3, 5, " 1x,"), false,
       "talvixor: -:3: columns 3-5: \"1x\" is not a number (run-time error F6101)\n"},
      {bad_line(kErrValueRange, 7, 7, "99999"), false,
       "talvixor: -:3: column 7: \"99999\" is out of range (-32768 to 32767) (run-time error "
       "F6100)\n"},
      {bad_line(kErrValueRange, 7, 7, "99999999999999999999"), true,
       "talvixor: -:3: column 7: \"99999999999999999999\" is out of range "
       "(-9223372036854775808 to 9223372036854775807) (run-time error F6100)\n"},
      {bad_field(kErrBadInteger, 2, -1, "12a"), false,
       "talvixor: -:3: field 2: \"12a\" is not a number\n"},
      {bad_field(kErrBadInteger, 2, 1, ""), false,
       "talvixor: -:3: field 2: the line has only 1 field\n"},
      {bad_field(kErrBadInteger, 1, 0, ""), false,
       "talvixor: -:3: field 1: the line has no fields\n"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FailureLine(row.failure, input, row.wide), row.line) << row.line;
  }
  fclose(kept);
}

}  // namespace
