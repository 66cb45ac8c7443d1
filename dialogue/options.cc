/*
 * Asks which data files the ID list is compiled from, and whether isolates are removed and by
 * which link limits. Both public functions hand their results back through reference parameters
 * and repeat a question until ReadNumber gives a legal value. AskIsolateOptions runs AskLinkLimits
 * first, then either AskLinkFile, when there is a secondary file, or a confirmation for the
 * primary one. That order matters, because AskLinkFile shows the accepted limits.
 */
#include "dialogue/options.h"

#include <string>

#include "dialogue/read_number.h"
#include "run/io/record_io.h"
#include "run/io/records.h"
#include "run/io/screen.h"
#include "run/layout/limits.h"

namespace {

// The link limits, asked minimum first; the maximum question shows the
// accepted minimum.
void AskLinkLimits(IoState& io, int16_t& MinLinks, int16_t& MaxLinks) {
  // Continues on the screen of the isolate question, which uses rows 3 to 10, so everything here
  // stays below row 10.
  WriteAt(io, 5, 12, " You can specify the minimum number of links each node ");
  for (;;) {
    WriteAt(io, 5, 13,
            " must have. What is the minimum?  (1 - " + std::to_string(kMaxLinkLimit) + ") ");
    // Text that does not start with a digit comes back as 0 and is refused, but 65537 wraps to 1
    // and is accepted.
    MinLinks = ReadNumber(io);
    if (MinLinks >= 1 && MinLinks <= kMaxLinkLimit) break;
    WipeRow(io, 5, 13);
  }

  WriteAt(io, 5, 15,
          " You can also specify the maximum number of links each node");
  for (;;) {
    WriteAt(io, 5, 16,
            " may have. What is the maximum? (" + FormatInteger(MinLinks, 3) +
                " - " + std::to_string(kMaxLinkLimit) + ") ");
    MaxLinks = ReadNumber(io);
    // The range is tested before the order, so only a legal but too small maximum gets the
    // message. With a minimum of 5, an answer of 1000 or 0 is just asked again, 4 brings the
    // message, and 5 is accepted.
    if (MaxLinks < 1 || MaxLinks > kMaxLinkLimit) {
      WipeRow(io, 5, 16);
      continue;
    }
    if (MaxLinks < MinLinks) {
      // Stays on the screen after a valid answer.
      WriteAt(io, 5, 18, " The maximum may not be smaller than the minimum.");
      WipeRow(io, 5, 16);
      continue;
    }
    break;
  }

  WriteAt(io, 5, 20,
          " The program will keep all nodes that have at least " +
              FormatInteger(MinLinks, 3));
  WriteAt(io, 5, 21,
          " but not more than " + FormatInteger(MaxLinks, 3) + " links.");
  // Both ways on from here reset the screen, so without the pause the summary would vanish before
  // it could be read.
  PauseForEnter(io);
}

// With a secondary data file: which of the two files holds the links.
void AskLinkFile(IoState& io, bool& PrimaryIsLinkFile,
                 bool& SecondaryIsLinkFile, const std::string& PrimaryDataName,
                 const std::string& SecondaryDataName, int16_t MinLinks,
                 int16_t MaxLinks) {
  const std::string five(5, ' ');
  // The text follows as successive records, not at fixed positions: one more or one less moves all
  // the lines after it, while the question stays on row 17.
  ResetScreen(io);
  WriteEmptyRecord(io, kConsoleUnit);
  WriteEmptyRecord(io, kConsoleUnit);
  WriteLineRecord(io, kConsoleUnit,
                  five + " To find the nodes with less than" +
                      FormatInteger(MinLinks, 3) + " or more than" +
                      FormatInteger(MaxLinks, 3) + " links,");
  WriteLineRecord(io, kConsoleUnit,
                  five + " the program needs to know which file contains");
  WriteLineRecord(io, kConsoleUnit,
                  five + " the links you want it to use for this purpose.");
  WriteEmptyRecord(io, kConsoleUnit);
  WriteLineRecord(io, kConsoleUnit, five + " Which file is the link file?");
  WriteEmptyRecord(io, kConsoleUnit);
  WriteLineRecord(io, kConsoleUnit,
                  std::string(9, ' ') + " 1. the primary file, " +
                      PrimaryDataName);
  WriteLineRecord(io, kConsoleUnit, std::string(15, ' ') + "or");
  WriteLineRecord(io, kConsoleUnit,
                  std::string(9, ' ') + " 2. the secondary file, " +
                      SecondaryDataName);
  WriteEmptyRecord(io, kConsoleUnit);
  WriteLineRecord(io, kConsoleUnit,
                  "  Type \"1\" if the PRIMARY file contains links;");
  WritePromptRecord(io, kConsoleUnit,
                    "  Type \"2\" if the SECONDARY file contains links.");
  for (;;) {
    WriteAt(io, 10, 17, "1 or 2? ");
    int16_t answer = ReadNumber(io);
    if (answer == 1) {
      // Sets only the chosen flag and relies on the caller having cleared both.
      PrimaryIsLinkFile = true;
      return;
    }
    if (answer == 2) {
      SecondaryIsLinkFile = true;
      return;
    }
    WipeRow(io, 10, 17);
  }
}

}  // namespace

void AskListSource(IoState& io, bool& ListFromPrimaryOnly,
                   bool& ListFromSecondaryOnly, bool& ListFromBoth,
                   const std::string& PrimaryDataName,
                   const std::string& SecondaryDataName) {
  // Cleared before the question, so that a failed console read leaves no flag set from an earlier
  // call.
  ListFromPrimaryOnly = false;
  ListFromSecondaryOnly = false;
  ListFromBoth = false;
  ResetScreen(io);
  WriteAt(io, 5, 3, " To compile a list of the ID numbers that need");
  WriteAt(io, 5, 4, " to be included, the program will use:");
  WriteAt(io, 9, 6, " 1. Only the data in the primary file: " + PrimaryDataName);
  WriteAt(io, 25, 7, "or");
  WriteAt(io, 9, 8,
          " 2. Only the data in the secondary file: " + SecondaryDataName);
  WriteAt(io, 25, 9, "or");
  WriteAt(io, 9, 10, " 3. The data in both files. ");
  WriteAt(io, 5, 13, " If you want it to use ONLY the PRIMARY file, type \"1\".");
  WriteAt(io, 5, 14,
          " If you want it to use ONLY the SECONDARY file, type \"2\".");
  WriteAt(io, 5, 15, " If you want it to use BOTH files, type \"3\".");

  int16_t answer = 0;
  for (;;) {
    WriteAt(io, 5, 17, " Please enter your selection here: ");
    answer = ReadNumber(io);
    // Wiped before the answer is judged, so the message also goes when the answer is accepted.
    WipeRow(io, 5, 19);
    if (answer >= 1 && answer <= 3) break;
    // Stays until the next answer has been read.
    WriteAt(io, 5, 19, " Please type \"1\", \"2\", or \"3\"");
    WipeRow(io, 5, 17);
  }
  ListFromPrimaryOnly = answer == 1;
  ListFromSecondaryOnly = answer == 2;
  ListFromBoth = answer == 3;
}

// Ends on one of three answers: no removal, a chosen link file, or a confirmed primary file. The
// limits are stored only when removal is chosen and are not reset between passes: 4 and 8, a
// refused confirmation and then 2 return with 4 and 8 still in place.
void AskIsolateOptions(IoState& io, bool& RemoveIsolates,
                       bool& PrimaryIsLinkFile, bool& SecondaryIsLinkFile,
                       const std::string& PrimaryDataName,
                       const std::string& SecondaryDataName,
                       bool HaveSecondary, int16_t& MinLinks,
                       int16_t& MaxLinks) {
  // Anything but y or Y to the closing confirmation asks everything again.
  for (;;) {
    // Cleared on every pass, not once before the loop: a refused confirmation comes back here with
    // RemoveIsolates true, and a 2 on the next pass must return false.
    RemoveIsolates = false;
    PrimaryIsLinkFile = false;
    SecondaryIsLinkFile = false;
    ResetScreen(io);
    WriteAt(io, 5, 3, " Do you want the program to find the Isolates");
    WriteAt(io, 5, 4, " and remove them from the data?");
    WriteAt(io, 5, 6, " Type \"1\" if you want it to find and remove isolates;");
    WriteAt(io, 5, 8,
            " Type \"2\" if you DO NOT want it to find and remove isolates.");
    int16_t answer = 0;
    for (;;) {
      WriteAt(io, 5, 10, " Please type \"1\" or \"2\": ");
      answer = ReadNumber(io);
      if (answer == 1 || answer == 2) break;
      WipeRow(io, 5, 10);
    }
    if (answer == 2) return;

    RemoveIsolates = true;
    AskLinkLimits(io, MinLinks, MaxLinks);

    // The choice of link file ends the dialogue by itself; only the primary-only case can start
    // over.
    if (HaveSecondary) {
      AskLinkFile(io, PrimaryIsLinkFile, SecondaryIsLinkFile, PrimaryDataName,
                  SecondaryDataName, MinLinks, MaxLinks);
      return;
    }

    ResetScreen(io);
    WriteAt(io, 5, 5,
            " The program will use the data in " + PrimaryDataName +
                " to identify isolates.");
    WriteAt(io, 45, 6, " Okay?  (y/n) -->");
    // Four characters are read and all of them count: y is filled with blanks and matches, yes
    // does not, and anything after the fourth character is dropped.
    std::string confirm = ReadTextRecord(io, kConsoleUnit, 4);
    if (confirm == "y   " || confirm == "Y   ") {
      PrimaryIsLinkFile = true;
      return;
    }
  }
}
