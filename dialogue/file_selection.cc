/*
 * Asks at the console for the names of the data, target and print files and connects each accepted
 * name to its unit. SelectFiles fixes the order: introduction, the question about a secondary
 * file, then primary data, primary target and print, and last the secondary pair if wanted. A data
 * file has to exist already, while an output file may be new or may replace one after the user
 * agrees. Each file is opened as soon as its name is accepted, before the next question.
 */
#include "dialogue/file_selection.h"

#include "run/io/record_io.h"
#include "run/state/run_state.h"
#include "run/io/screen.h"
#include "run/io/units.h"

namespace {

// What the program works with, shown once at the top of the cleared screen.
constexpr std::string_view kIntroduction[] = {
    "",
    "",
    "",
    " This program uses three (or five) files:",
    "",
    "  1) \"primary data\"     -- the file that contains your current data;",
    "",
    "  2) \"primary target\"   -- will contain your data with new ID numbers;",
    "",
    "  3) \"print\"            -- will contain a table you can use to convert",
    "                           from old ID numbers to new ones;",
    "",
    "  4) \"secondary data\"   -- another file with current data that you want",
    "                           to renumber in parallel with the primary file;",
    "",
    "  5) \"secondary target\" -- will contain secondary data with new ",
    "                           ID numbers.",
    "",
    "   --> The secondary files are optional. <-- ",
    "",
};

// The first character of a typed line; a blank for an empty line.
char ReadAnswerChar(IoState& io) {
  // Taking element 0 needs a record of at least one character, even when the user types nothing.
  return ReadTextRecord(io, kConsoleUnit, 1)[0];
}

// Asks at (5, 21) for the name of a data file until a file of that name
// exists; a name that does not is reported on row 22.
std::string AskDataFileName(IoState& io, std::string_view question) {
  // The report on row 22 stays visible while the name is asked again; wiping it after a good
  // answer is left to the caller.
  for (;;) {
    ShowAt(io, 5, 21, question);
    std::string name = ReadTextRecord(io, kConsoleUnit, kNameLength);
    if (FileExists(io, name)) return name;
    WipeRow(io, 5, 22);
    ShowAt(io, 5, 22,
           " Cannot find --->" + name + "<--  please try again.");
  }
}

}  // namespace

void SelectFiles(IoState& io, bool& HaveSecondary, std::string& PrimaryDataName,
                 std::string& SecondaryDataName, std::string& PrintName,
                 std::string& PrimaryTargetName,
                 std::string& SecondaryTargetName) {
  // The banner stays until the user has read it.
  PauseForEnter(io);
  ResetScreen(io);
  for (std::string_view record : kIntroduction) {
    WriteLineRecord(io, kConsoleUnit, record);
  }
  HaveSecondary = false;
  for (int i = 0; i < 6; ++i) WriteEmptyRecord(io, kConsoleUnit);

  ShowAt(io, 5, 21, " Do you have a secondary data file? (Y or N) ");
  char answer = ReadAnswerChar(io);
  // Any other answer, an empty line included, means no secondary file.
  if (answer == 'Y' || answer == 'y') HaveSecondary = true;

  PrimaryDataName = AskDataFileName(io, " Enter name of primary data file:  ");
  OpenExistingFile(io, kPrimaryDataUnit, PrimaryDataName);
  WipeRow(io, 5, 22);
  AskOutputFile(io, "1st Target", kPrimaryTargetUnit, PrimaryTargetName);
  AskOutputFile(io, "  Print   ", kPrintUnit, PrintName);
  // Without a secondary file the two secondary names keep whatever the caller had in them, and
  // their units are not opened here.
  if (!HaveSecondary) return;

  WipeRow(io, 5, 22);
  SecondaryDataName =
      AskDataFileName(io, " Enter name of secondary data file:  ");
  WipeRow(io, 5, 22);
  OpenExistingFile(io, kSecondaryDataUnit, SecondaryDataName);
  AskOutputFile(io, "2nd Target", kSecondaryTargetUnit, SecondaryTargetName);
}

void AskOutputFile(IoState& io, std::string_view FileLabel, int16_t unit,
                   std::string& name) {
  // A refused overwrite comes back here for another name. The caller's string is assigned on every
  // round, so it holds the accepted name only on return.
  for (;;) {
    WipeRow(io, 5, 21);
    WipeRow(io, 5, 22);
    WriteAt(io, 5, 21,
            " Enter name of " + std::string(FileLabel) + " file:   ");
    name = ReadTextRecord(io, kConsoleUnit, kNameLength);

    // A name not yet in use needs no confirmation: the file is created and connected at once.
    if (!FileExists(io, name)) {
      WipeRow(io, 5, 22);
      ShowAt(io, 5, 22, "  The file " + name + " will be created.");
      OpenNewFile(io, unit, name);
      return;
    }

    WipeRow(io, 5, 21);
    WipeRow(io, 5, 22);
    SetCursor(io, 5, 21);
    // This record ends its line, so the question below starts on the next one and the answer is
    // typed right after it.
    WriteLineRecord(io, kConsoleUnit,
                    "  The present contents of " + name + " will be lost.");
    WritePromptRecord(io, kConsoleUnit,
                      std::string(34, ' ') + "  Okay? (Y or N): ");
    char answer = ReadAnswerChar(io);
    // The prompt says "Okay?", so an answer starting with "o" counts as yes too. Anything else, an
    // empty line included, leaves the existing file unopened and asks again.
    if (answer == 'y' || answer == 'Y' || answer == 'o' || answer == 'O') {
      OpenExistingFile(io, unit, name);
      return;
    }
  }
}
