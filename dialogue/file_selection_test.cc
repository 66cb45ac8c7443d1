#include "dialogue/file_selection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dialogue/dialogue_test_util.h"

namespace {

const std::string kSecondaryQuestion = " Do you have a secondary data file? (Y or N) ";
const std::string kPrimaryQuestion = " Enter name of primary data file:  ";
const std::string kSecondaryDataQuestion = " Enter name of secondary data file:  ";

// The pause, the introduction and the six empty records.
Records Opening() {
  Records r = Pause() + Empty(3) + Line(" This program uses three (or five) files:") +
              Empty() +
              Line("  1) \"primary data\"     -- the file that contains your current data;") +
              Empty() +
              Line("  2) \"primary target\"   -- will contain your data with new ID numbers;") +
              Empty() +
              Line("  3) \"print\"            -- will contain a table you can use to convert") +
              Line("                           from old ID numbers to new ones;") + Empty() +
              Line("  4) \"secondary data\"   -- another file with current data that you want") +
              Line("                           to renumber in parallel with the primary file;") +
              Empty() +
              Line("  5) \"secondary target\" -- will contain secondary data with new ") +
              Line("                           ID numbers.") + Empty() +
              Line("   --> The secondary files are optional. <-- ") + Empty();
  return r + Empty(6) + Ask(kSecondaryQuestion);
}

// A data file question answered with names that do not exist, then one that
// does.
Records DataName(const std::string& question, const std::vector<std::string>& missing) {
  Records r = Ask(question);
  for (const std::string& name : missing) {
    r += Wipe() + Show(" Cannot find --->" + Field(name) + "<--  please try again.") +
         Ask(question);
  }
  return r;
}

Records OutputQuestion(const std::string& label) {
  return Wipe() + Wipe() + Prompt(" Enter name of " + label + " file:   ") + Read();
}
// A new output file.
Records Created(const std::string& label, const std::string& name) {
  return OutputQuestion(label) + Wipe() +
         Show("  The file " + Field(name) + " will be created.");
}
// An existing output file and the answer to "Okay?".
Records Lost(const std::string& label, const std::string& name) {
  return OutputQuestion(label) + Wipe() + Wipe() +
         Line("  The present contents of " + Field(name) + " will be lost.") +
         Prompt(std::string(34, ' ') + "  Okay? (Y or N): ") + Read();
}

const std::string kOldText = "old contents\r\n";

// Files every case finds: two data files and two existing output files.
void PutStandardFiles() {
  WriteFile("data1", "1 2\n");
  WriteFile("data2", "3 4\n");
  WriteFile("old1", kOldText);
  WriteFile("old2", kOldText);
}

TEST(SelectFilesTest, AsksNamesChecksThemAndOpensEachFileOnItsUnit) {
  struct Row {
    const char* what;
    std::string answers;
    Records expected;
    bool secondary;
    std::vector<std::string> names;  // primary data, target, print, secondary data, target
    std::vector<std::string> open;   // units 1 to 5
  } rows[] = {
      {"three new files, no secondary",
       "\nn\ndata1\nout1\nprt\n",
       Opening() + DataName(kPrimaryQuestion, {}) + Wipe() + Created("1st Target", "out1") +
           Created("  Print   ", "prt"),
       false,
       {"data1", "out1", "prt", "unset", "unset"},
       {"data1", "out1", "-", "-", "prt"}},
      {"five files",
       "\ny\ndata1\nout1\nprt\ndata2\nout2\n",
       Opening() + DataName(kPrimaryQuestion, {}) + Wipe() + Created("1st Target", "out1") +
           Created("  Print   ", "prt") + Wipe() + DataName(kSecondaryDataQuestion, {}) +
           Wipe() + Created("2nd Target", "out2"),
       true,
       {"data1", "out1", "prt", "data2", "out2"},
       {"data1", "out1", "data2", "out2", "prt"}},
      {"Y and a typed yes count as yes",
       "\nYes\ndata1\nout1\nprt\ndata2\nout2\n",
       Opening() + DataName(kPrimaryQuestion, {}) + Wipe() + Created("1st Target", "out1") +
           Created("  Print   ", "prt") + Wipe() + DataName(kSecondaryDataQuestion, {}) +
           Wipe() + Created("2nd Target", "out2"),
       true,
       {"data1", "out1", "prt", "data2", "out2"},
       {"data1", "out1", "data2", "out2", "prt"}},
      {"a y after a blank and an empty line count as no",
       "\n y\ndata1\nout1\nprt\n",
       Opening() + DataName(kPrimaryQuestion, {}) + Wipe() + Created("1st Target", "out1") +
           Created("  Print   ", "prt"),
       false,
       {"data1", "out1", "prt", "unset", "unset"},
       {"data1", "out1", "-", "-", "prt"}},
      {"missing data files are asked again, an empty name included",
       "any text\ny\nnofile\n\ndata1\nout1\nprt\ndata9\ndata2\nout2\n",
       Opening() + DataName(kPrimaryQuestion, {"nofile", ""}) + Wipe() +
           Created("1st Target", "out1") + Created("  Print   ", "prt") + Wipe() +
           DataName(kSecondaryDataQuestion, {"data9"}) + Wipe() +
           Created("2nd Target", "out2"),
       true,
       {"data1", "out1", "prt", "data2", "out2"},
       {"data1", "out1", "data2", "out2", "prt"}},
      {"existing output files: y, Y, o and O confirm",
       "\ny\ndata1\nold1\ny\nold2\nY\ndata2\nthird\no\n",
       Opening() + DataName(kPrimaryQuestion, {}) + Wipe() + Lost("1st Target", "old1") +
           Lost("  Print   ", "old2") + Wipe() + DataName(kSecondaryDataQuestion, {}) +
           Wipe() + Lost("2nd Target", "third"),
       true,
       {"data1", "old1", "old2", "data2", "third"},
       {"data1", "old1", "data2", "third", "old2"}},
      {"anything else asks the name again; the earlier name is forgotten",
       "\nn\ndata1\nold1\nn\nold1\n\nold1\n y\nold2\nno\nnew1\nold1\nO\n",
       Opening() + DataName(kPrimaryQuestion, {}) + Wipe() + Lost("1st Target", "old1") +
           Lost("1st Target", "old1") + Lost("1st Target", "old1") +
           Lost("1st Target", "old2") + Created("1st Target", "new1") +
           Lost("  Print   ", "old1"),
       false,
       {"data1", "new1", "old1", "unset", "unset"},
       {"data1", "new1", "-", "-", "old1"}},
      {"names are cut to 16 characters",
       "\nn\ndata1\nabcdefghijklmnopqrstu\nprt\n",
       Opening() + DataName(kPrimaryQuestion, {}) + Wipe() +
           Created("1st Target", "abcdefghijklmnop") + Created("  Print   ", "prt"),
       false,
       {"data1", "abcdefghijklmnop", "prt", "unset", "unset"},
       {"data1", "abcdefghijklmnop", "-", "-", "prt"}},
      {"a name with leading blanks keeps them in the field",
       "\nn\n  data1\nout1\nprt\n",
       Opening() + DataName(kPrimaryQuestion, {}) + Wipe() + Created("1st Target", "out1") +
           Created("  Print   ", "prt"),
       false,
       {"  data1", "out1", "prt", "unset", "unset"},
       {"data1", "out1", "-", "-", "prt"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DialogueRig rig(row.answers);
    PutStandardFiles();
    WriteFile("third", kOldText);
    bool have_secondary = !row.secondary;
    std::string names[5] = {"", "", "", "unset", "unset"};
    SelectFiles(rig.io, have_secondary, names[0], names[3], names[2], names[1], names[4]);
    EXPECT_EQ(have_secondary, row.secondary);
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(names[i], row.names[i] == "unset" ? "unset" : Field(row.names[i]));
    }
    EXPECT_EQ(rig.OpenNames(), row.open);
    EXPECT_EQ(rig.Console(), ConsoleBytes(row.expected));
    // Existing files are opened without change; nothing was written yet.
    rig.CloseAndRead("data1");
    EXPECT_EQ(ReadFile("old1"), kOldText);
    EXPECT_EQ(ReadFile("old2"), kOldText);
    EXPECT_EQ(ReadFile("data1"), "1 2\n");
  }
}

TEST(SelectFilesTest, FailuresEndTheDialogueWithFilesOpenedSoFar) {
  struct Row {
    const char* what;
    std::string answers;
    Records expected;
    int16_t code;
    const char* op;
    std::string unit_name;
    std::vector<std::string> open;
  } rows[] = {
      {"end of input at the pause", "", Prompt("  press Enter to continue"), kErrEndOfData,
       kOpRead, "CON", {"-", "-", "-", "-", "-"}},
      {"end of input at the secondary question", "\n", Opening(), kErrEndOfData, kOpRead,
       "CON", {"-", "-", "-", "-", "-"}},
      {"end of input while a data file is asked again", "\nn\nnofile\n",
       Opening() + DataName(kPrimaryQuestion, {"nofile"}), kErrEndOfData, kOpRead, "CON",
       {"-", "-", "-", "-", "-"}},
      {"end of input at the print question: the data and target files are open",
       "\nn\ndata1\nout1\n",
       Opening() + DataName(kPrimaryQuestion, {}) + Wipe() + Created("1st Target", "out1") +
           OutputQuestion("  Print   "),
       kErrEndOfData, kOpRead, "CON", {"data1", "out1", "-", "-", "-"}},
      {"end of input at Okay?", "\nn\ndata1\nold1\n",
       Opening() + DataName(kPrimaryQuestion, {}) + Wipe() + Lost("1st Target", "old1"),
       kErrEndOfData, kOpRead, "CON", {"data1", "-", "-", "-", "-"}},
      {"a Ctrl-Z line is the end of data", "\ny\ndata1\nout1\nprt\ndata2\n\x1a\n",
       Opening() + DataName(kPrimaryQuestion, {}) + Wipe() + Created("1st Target", "out1") +
           Created("  Print   ", "prt") + Wipe() + DataName(kSecondaryDataQuestion, {}) +
           Wipe() + OutputQuestion("2nd Target"),
       kErrEndOfData, kOpRead, "CON", {"data1", "out1", "data2", "-", "prt"}},
      // The primary data file is opened before row 22 is wiped: no wipe
      // follows its question when the open fails.
      {"a directory as primary data", "\nn\ndir1\n",
       Opening() + DataName(kPrimaryQuestion, {}), kErrAccess, kOpOpen, "dir1",
       {"-", "-", "-", "-", "-"}},
      // The secondary data file is opened after row 22 is wiped.
      {"a directory as secondary data", "\ny\ndata1\nout1\nprt\ndir1\n",
       Opening() + DataName(kPrimaryQuestion, {}) + Wipe() + Created("1st Target", "out1") +
           Created("  Print   ", "prt") + Wipe() + DataName(kSecondaryDataQuestion, {}) +
           Wipe(),
       kErrAccess, kOpOpen, "dir1", {"data1", "out1", "-", "-", "prt"}},
      {"the target's name again for the print file, confirmed",
       "\nn\ndata1\nout1\nOUT1\ny\n",
       Opening() + DataName(kPrimaryQuestion, {}) + Wipe() + Created("1st Target", "out1") +
           Lost("  Print   ", "OUT1"),
       kErrAlreadyOpen, kOpOpen, "OUT1", {"data1", "out1", "-", "-", "-"}},
      {"the primary data file again as secondary data", "\ny\ndata1\nout1\nprt\ndata1\n",
       Opening() + DataName(kPrimaryQuestion, {}) + Wipe() + Created("1st Target", "out1") +
           Created("  Print   ", "prt") + Wipe() + DataName(kSecondaryDataQuestion, {}) +
           Wipe(),
       kErrAlreadyOpen, kOpOpen, "data1", {"data1", "out1", "-", "-", "prt"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DialogueRig rig(row.answers);
    PutStandardFiles();
    mkdir("dir1", 0755);
    bool have_secondary = false;
    std::string names[5];
    IoFailure f = FailureOf([&] {
      SelectFiles(rig.io, have_secondary, names[0], names[3], names[2], names[1], names[4]);
    });
    EXPECT_EQ(f.code, row.code);
    EXPECT_STREQ(f.op, row.op);
    EXPECT_EQ(f.unit_name, row.unit_name);
    EXPECT_EQ(rig.OpenNames(), row.open);
    EXPECT_EQ(rig.Console(), ConsoleBytes(row.expected));
  }
}

TEST(AskOutputFileTest, AsksWithItsLabelAndOpensOnTheGivenUnit) {
  struct Row {
    std::string label;
    int16_t unit;
    std::string answers;
    Records expected;
    std::string name;
  } rows[] = {
      {"1st Target", 2, "new\n", Created("1st Target", "new"), "new"},
      {"  Print   ", 5, "old1\nN\nold1\nY\n",
       Lost("  Print   ", "old1") + Lost("  Print   ", "old1"), "old1"},
      {"2nd Target", 4, "old1\nok\n", Lost("2nd Target", "old1"), "old1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    DialogueRig rig(row.answers);
    WriteFile("old1", kOldText);
    std::string name;
    AskOutputFile(rig.io, row.label, row.unit, name);
    EXPECT_EQ(name, Field(row.name));
    EXPECT_EQ(rig.OpenName(row.unit), row.name);
    EXPECT_EQ(rig.Console(), ConsoleBytes(row.expected));
  }
}

TEST(AskOutputFileTest, ABlankNameTakesTheFirstCommandLineArgument) {
  DialogueRig rig("\n");
  rig.io.args = {"fromarg"};
  std::string name = "previous";
  AskOutputFile(rig.io, "1st Target", 2, name);
  EXPECT_EQ(name, std::string(16, ' '));
  EXPECT_EQ(rig.OpenName(2), "fromarg");
  EXPECT_EQ(rig.Console(), ConsoleBytes(Created("1st Target", "")));
}

}  // namespace
