// The data layout dialogue: where the IDs stand in a data line, with the
// preview of the first two lines, turned into the file's layout descriptor.
#pragma once

#include <cstdint>
#include <string>

#include "run/io/io_state.h"

void AskDataLayout(IoState& io, int16_t FileNumber,
                   std::string& LayoutDescriptor, int16_t& IdsPerLine,
                   int16_t& KeptCharacters);

// Writes the print file's line for one data file's layout, " (i6,i6,i5)":
// the same line whatever the layout.
void WriteLayoutRecord(IoState& io);

// Tests ID columns and writes its messages on row 21 (kind 1: one ID's start
// and end; kind 2: the second ID, starting at other_start, lies right of the
// first, which ends at end).
void CheckIdColumns(IoState& io, int16_t start, int16_t end, int16_t kind,
                    int16_t other_start, bool& ok);

// The preview of the data file's first two lines under the column ruler;
// rewinds the file.
void ShowFirstTwoLines(IoState& io, int16_t FileNumber);

// Adds 1 to position, then sets descriptor[position] (from 1) to c.
void AppendDescriptorChar(std::string& descriptor, int& position, char c);
// Appends "<count>X," when count > 0, then "I<width>," when width > 0.
void AppendDescriptorPiece(int count, int width, std::string& descriptor,
                           int& position);

// The 100-character descriptor for the given columns (second ID ignored
// when ids_per_line is 1).
std::string BuildLayoutDescriptor(int ids_per_line, int first_start,
                                  int first_end, int second_start,
                                  int second_end, int kept);
