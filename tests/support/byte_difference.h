// Two byte strings compared for a test's failure message: where they first
// differ, with line ends, other control bytes and runs of blanks made
// visible, so that a failing check of console or file bytes shows where and
// how they differ.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

// Bytes made readable in one line: CR, LF, FF, BS and TAB as <CR>, <LF>,
// <FF>, <BS>, <TAB>; other control bytes and bytes above 126 as two hex
// digits in angle brackets (<1B>); a run of three or more blanks as its
// length (<70 blanks>), so that 69 blanks and 70 tell apart.
std::string ShowBytes(std::string_view bytes);

// Empty when equal; otherwise the sizes, the byte offset of the first
// difference with its line (counted by LF) and the bytes around it on both
// sides: from the start of that line (at most about 60 bytes back) to about
// 60 bytes on. A run of blanks at either edge is shown whole, so that its
// count is the true one.
std::string DescribeDifference(std::string_view expected, std::string_view actual);

// Expects two byte strings to be equal; the failure names the actual one and
// describes the difference.
#define EXPECT_BYTES(actual, expected)                                         \
  do {                                                                         \
    const std::string actual_bytes = (actual);                                 \
    const std::string expected_bytes = (expected);                             \
    EXPECT_TRUE(actual_bytes == expected_bytes)                                \
        << #actual << ": " << DescribeDifference(expected_bytes, actual_bytes); \
  } while (false)
