/*
 * Asks at the console where the ID numbers stand in a data line and turns the answers into a
 * descriptor such as "(2X,I5,20A1)", filled with blanks. AskDataLayout leads: it takes the count
 * of IDs, shows the preview, repeats the column questions until CheckIdColumns accepts them, asks
 * how many characters to keep, and passes the results to BuildLayoutDescriptor. The data unit and
 * the print unit must be open before it runs, since it reads from one and writes a line to the
 * other. Questions and messages share fixed screen rows, so a step wipes the rows it uses again.
 */
#include "dialogue/data_layout.h"

#include <string_view>

#include "dialogue/read_number.h"
#include "run/io/record_io.h"
#include "run/state/run_state.h"
#include "run/io/screen.h"
#include "run/io/shown_byte.h"
#include "run/io/units.h"
#include "run/layout/descriptor.h"
#include "run/layout/id_columns.h"
#include "run/layout/limits.h"

namespace {

// Characters of a data line the preview shows.
constexpr size_t kPreviewLength = 50;

std::string Decimal(int value) { return std::to_string(value); }

// Asks the number of IDs per line until it is 1 or 2.
int16_t AskIdsPerLine(IoState& io) {
  // Only row 7 is wiped on a new round, so the reason for a refusal stays on rows 9 and 10 while
  // the question is asked again.
  for (;;) {
    WipeRow(io, 5, 7);
    WriteAt(io, 5, 7, "  How many ID numbers per line of data?   ");
    int16_t ids = ReadNumber(io);
    if (ids >= 1 && ids <= 2) return ids;
    WipeRow(io, 5, 9);
    WipeRow(io, 5, 10);
    // 0 and negative answers get the first message, 3 and above the second.
    if (ids < 1) {
      WriteAt(io, 5, 9, " There must be at least one ID number per line");
      WriteAt(io, 5, 10, " of data.  Please enter either \"1\" or \"2\": ");
    } else {
      WriteAt(io, 5, 9, " Sorry, this program can't do more than 2 ID numbers.");
      WriteAt(io, 5, 10, " Please enter either \"1\" or \"2\": ");
    }
  }
}

// Asks the number of characters to keep after the last ID until it is 0 to
// kMaxKept; the message of a refused answer stays on row 22.
int16_t AskKeptCharacters(IoState& io) {
  for (;;) {
    WipeRow(io, 5, 21);
    WriteAt(io, 5, 21,
            " How many characters after the ID number do"
            " you want to keep?  ");
    int16_t kept = ReadNumber(io);
    if (kept >= 0 && kept <= kMaxKept) return kept;
    WipeRow(io, 5, 22);
    WriteAt(io, 5, 22, " Please choose a number from 0 to " + Decimal(kMaxKept));
  }
}

// The next line of the data unit as the preview shows it: its first 50
// characters, blank filled, each shown as ShownByte shows it, so that
// column k stays under ruler digit k. Once the end of the data has been
// met nothing more is read and the line is blank.
std::string NextPreviewLine(IoState& io, int16_t unit, bool& at_end) {
  std::string line(kPreviewLength, ' ');
  if (at_end) return line;
  std::string_view record;
  // The read is limited to the preview length. A failed read sets at_end, which the caller hands
  // to its next call, so an empty file is read once and gives two blank lines.
  if (!ReadRecord(io, unit, record, kPreviewLength)) {
    at_end = true;
    return line;
  }
  // Stopping at record.size() leaves the blanks already in the line as padding for a short record.
  for (size_t i = 0; i < kPreviewLength && i < record.size(); ++i) {
    line[i] = ShownByte(record[i]);
  }
  return line;
}

}  // namespace

void AskDataLayout(IoState& io, int16_t FileNumber,
                   std::string& LayoutDescriptor, int16_t& IdsPerLine,
                   int16_t& KeptCharacters) {
  ResetScreen(io);
  WriteAt(io, 5, 4,
          std::string(" Now the format of your ") +
              (FileNumber == 2 ? "Secondary" : "Primary  ") + " data file...");
  PauseForEnter(io);

  IdsPerLine = AskIdsPerLine(io);

  WipeRow(io, 5, 12);
  WipeRow(io, 5, 13);
  // The preview also clears rows 8 to 13, which takes any refusal left by the ID count question
  // off the screen.
  ShowFirstTwoLines(io, FileNumber);

  int16_t first_start = 0;
  int16_t first_end = 0;
  int16_t second_start = 0;
  int16_t second_end = 0;
  // Each pass starts again at the first ID. A message from a failed check stays on row 21 through
  // the new questions, until the next check wipes it.
  for (;;) {
    WipeRow(io, 5, 11);
    WriteAt(io, 5, 11, " Location of the first ID number...");
    WipeRow(io, 5, 13);
    WriteAt(io, 5, 13, "     Starting column:   ");
    first_start = ReadNumber(io);
    WipeRow(io, 5, 14);
    WriteAt(io, 5, 14, "     Ending column:   ");
    first_end = ReadNumber(io);
    bool ok = false;
    CheckIdColumns(io, first_start, first_end, 1, 0, ok);
    if (!ok) continue;

    WipeRow(io, 5, 16);
    // With one ID the second pair of columns stays 0, and BuildLayoutDescriptor does not use it.
    if (IdsPerLine != 2) break;
    WipeRow(io, 5, 16);
    WipeRow(io, 5, 18);
    WipeRow(io, 5, 19);
    WipeRow(io, 5, 20);
    WriteAt(io, 5, 16, " Location of the second ID number...");
    WriteAt(io, 5, 18, "     Starting column:   ");
    second_start = ReadNumber(io);
    WriteAt(io, 5, 19, "      Ending column:   ");
    second_end = ReadNumber(io);
    // Either check failing asks both IDs again.
    CheckIdColumns(io, second_start, second_end, 1, 0, ok);
    if (!ok) continue;
    // The second ID must start to the right of the first one's end: after columns 1 to 5, a start
    // of 5 is refused and 6 is accepted. This keeps the gap computed for the descriptor from going
    // negative.
    CheckIdColumns(io, first_start, first_end, 2, second_start, ok);
    if (!ok) continue;
    WipeRow(io, 5, 21);
    break;
  }

  KeptCharacters = AskKeptCharacters(io);
  LayoutDescriptor = BuildLayoutDescriptor(IdsPerLine, first_start, first_end,
                                           second_start, second_end,
                                           KeptCharacters);
  WriteLayoutRecord(io);
}

void WriteLayoutRecord(IoState& io) {
  // The same line for every data file, whatever its layout.
  WriteLineRecord(io, kPrintUnit, " (i6,i6,i5)");
}

void CheckIdColumns(IoState& io, int16_t start, int16_t end, int16_t kind,
                    int16_t other_start, bool& ok) {
  // One pair of columns can break several rules at once: 198 to 203 runs past column 200 and is
  // also 6 columns wide, so two messages follow each other on the row.
  const IdColumnFaults faults = CheckIdColumnRules(start, end, kind, other_start);
  ok = !faults.Any();
  WipeRow(io, 4, 21);
  SetCursor(io, 4, 21);
  // Each message continues where the one before it ended.
  if (faults.overlap) {
    WritePromptRecord(io, kConsoleUnit,
                      " The first and second ID numbers cannot overlap.");
  }
  if (faults.end_before_start) {
    WritePromptRecord(io, kConsoleUnit,
                      "  The ending column must not come before the"
                      " starting column.");
  }
  if (faults.outside_columns) {
    WritePromptRecord(io, kConsoleUnit,
                      " The ID number must be between columns 1 and " +
                          Decimal(kLastColumn) + ".");
  }
  if (faults.too_wide) {
    WritePromptRecord(io, kConsoleUnit,
                      "  ID numbers cannot be wider than " +
                          Decimal(kMaxIdWidth) + " columns.");
  }
}

void ShowFirstTwoLines(IoState& io, int16_t FileNumber) {
  // Any file number other than 2 selects the primary data unit.
  int16_t unit = FileNumber == 2 ? kSecondaryDataUnit : kPrimaryDataUnit;
  WipeRow(io, 3, 6);
  WipeRow(io, 3, 7);
  WriteAt(io, 3, 6, "          1         2         3         4         5");
  WriteAt(io, 3, 7, " 12345678901234567890123456789012345678901234567890");

  bool at_end = false;
  std::string line = NextPreviewLine(io, unit, at_end);
  WipeRow(io, 3, 8);
  // The ruler text also starts with one blank, so this leading blank keeps the data columns under
  // their digits.
  WriteAt(io, 3, 8, " " + line);
  WriteAt(io, 55, 8, "<- First two lines of");

  line = NextPreviewLine(io, unit, at_end);
  WipeRow(io, 3, 9);
  WriteAt(io, 3, 9, " " + line);
  WriteAt(io, 55, 9, "<- your data file");

  WipeRow(io, 3, 10);
  WipeRow(io, 3, 11);
  WipeRow(io, 3, 12);
  WipeRow(io, 3, 13);
  // The preview has used up to two records; without the rewind the next reader of this unit would
  // miss them.
  RewindUnit(io, unit);
}

void AppendDescriptorChar(std::string& descriptor, int& position, char c) {
  ++position;
  // Past the end of the descriptor the character is dropped but position still counts on, so the
  // string never grows beyond its fixed length.
  if (position >= 1 && static_cast<size_t>(position) <= descriptor.size()) {
    descriptor[static_cast<size_t>(position - 1)] = c;
  }
}

void AppendDescriptorPiece(int count, int width, std::string& descriptor,
                           int& position) {
  if (count > 0) {
    for (char c : Decimal(count)) AppendDescriptorChar(descriptor, position, c);
    AppendDescriptorChar(descriptor, position, 'X');
    AppendDescriptorChar(descriptor, position, ',');
  }
  if (width > 0) {
    AppendDescriptorChar(descriptor, position, 'I');
    for (char c : Decimal(width)) AppendDescriptorChar(descriptor, position, c);
    AppendDescriptorChar(descriptor, position, ',');
  }
}

std::string BuildLayoutDescriptor(int ids_per_line, int first_start,
                                  int first_end, int second_start,
                                  int second_end, int kept) {
  std::string descriptor(kDescriptorLength, ' ');
  int position = 0;
  AppendDescriptorChar(descriptor, position, '(');
  // Columns count from 1, so an ID in 3 to 7 has 3 - 1 = 2 columns to skip and a width of 7 - 3 +
  // 1 = 5, giving "2X,I5,".
  AppendDescriptorPiece(first_start - 1, first_end - first_start + 1,
                        descriptor, position);
  if (ids_per_line == 2) {
    // The skip counts from the end of the first ID: with 7 as that end and a second ID in 11 to 15
    // it is 11 - 7 - 1 = 3, giving "3X,I5,". IDs side by side give 0 and no skip piece.
    AppendDescriptorPiece(second_start - first_end - 1,
                          second_end - second_start + 1, descriptor, position);
  }
  if (kept > 0) {
    // Written as a skip piece "<kept>X," whose last two characters become
    // "A1".
    AppendDescriptorPiece(kept, 0, descriptor, position);
    // For 20 kept characters the text ends in "20X,"; going back two places lets "A1" overwrite
    // "X," and leaves "20A1".
    position -= 2;
    AppendDescriptorChar(descriptor, position, 'A');
    AppendDescriptorChar(descriptor, position, '1');
  } else {
    position -= 1;  // drops the "," written last
  }
  // Position now stands on the last character to keep. For "(I5," it went from 4 back to 3, so the
  // bracket overwrites the comma and the result is "(I5)".
  AppendDescriptorChar(descriptor, position, ')');
  return descriptor;
}
