// Delimited lines taken from a read buffer many at a time: a sweep marks
// the separators and line ends of a stretch of the buffer as bits, 16 bytes
// (SSE2) or 32 bytes (AVX2) at a time as the data path's kernel says, and a
// walk over those bits finds each line's end and its ID fields. Lines of
// plain fields with plain numbers are read there; any other line (a quote,
// a sign, blanks around a number, a comment or blank line, a fault) is read
// by the rules of run/layout/delimited.h, which give the same for every
// line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run/io/data_path.h"
#include "run/layout/delimited.h"

// The bytes a sweep marks at once; a longer line is left to the rules.
inline constexpr size_t kDelimitedWindow = 4096;

// Marks the bytes of p[0, 64 * groups) in words of 64 bits, bit i of word
// g for byte 64g + i: in stops each separator (a blank or TAB with the
// whitespace separator) and each LF, in ends each LF. The sweeps of the
// kernel; kNone marks them one byte at a time.
void SweepDelimited(Kernel kernel, const char* p, size_t groups, const DelimitedLayout& layout,
                    uint64_t* stops, uint64_t* ends);

// Takes up to max lines from buffer[begin, end), with 64 readable bytes
// after end, each ended by an LF in the buffer, as ReadDelimitedLine reads
// them; begin moves past the lines taken. Stops before a line the rules
// refuse, a line whose LF is not in the buffer and a line longer than
// kDelimitedWindow, and returns how many were taken. None of them is a
// header line: the caller takes those.
int TakeDelimitedLines(Kernel kernel, const char* buffer, size_t& begin, size_t end,
                       const DelimitedLayout& layout, DelimitedLine* lines, int max);

// The most a target line can be longer than its data line: each of two
// IDs of at least one character replaced by at most 20.
inline constexpr size_t kDelimitedGrowth = 2 * 19;

// Composes count lines at `at` as ComposeDelimitedLine and a copy do (a
// data line with its new IDs, any other as it was) and returns where the
// last ends; there must be room for each line's size and
// kDelimitedGrowth more.
char* PutDelimitedLines(char* at, const DelimitedLayout& layout, const DelimitedLine* lines,
                        const NewIds* ids, int count);
