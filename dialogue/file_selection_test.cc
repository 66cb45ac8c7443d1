/*
 * Runs SelectFiles and AskOutputFile on answers typed in advance and checks what they leave
 * behind. Each row hands its whole input to a DialogueRig, makes the call on the rig's io, and
 * compares the returned names, the file connected to each unit and the console bytes. The three
 * tests are tables: complete dialogues, dialogues that end in an IoFailure, and the output file
 * question alone.
 */
#include "dialogue/file_selection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "dialogue/dialogue_test_util.h"

namespace {

// Read back from old1 and old2 after the dialogue: opening an output file must not yet empty it,
// even when the loss of its contents was confirmed.
const std::string kOldText = "old contents\r\n";

// Files every case finds: two data files and two existing output files.
void PutStandardFiles() {
  WriteFile("data1", "1 2\n");
  WriteFile("data2", "3 4\n");
  WriteFile("old1", kOldText);
  WriteFile("old2", kOldText);
}

TEST(SelectFilesTest, AsksNamesChecksThemAndOpensEachFileOnItsUnit) {
  // Each case's console bytes are in testdata/select_files/<name>.console.
  struct Row {
    const char* name;
    const char* what;
    // One line per question: the pause, the secondary file question, then primary data, primary
    // target and print, and after a yes also secondary data and target. An existing output file
    // takes one more line for its confirmation, and a refusal brings the name question back, so
    // old1, n, new1 settles a single file.
    std::string answers;
    bool secondary;
    std::vector<std::string> names;  // primary data, target, print, secondary data, target
    // Not the order of the questions: the print file is asked third but sits on unit 5, and the
    // secondary files take units 3 and 4. A dash stands for a unit with no file.
    std::vector<std::string> open;   // units 1 to 5
  } rows[] = {
      {"three_new_files", "three new files, no secondary",
       "\nn\ndata1\nout1\nprt\n",
       false,
       {"data1", "out1", "prt", "unset", "unset"},
       {"data1", "out1", "-", "-", "prt"}},
      {"five_files", "five files",
       "\ny\ndata1\nout1\nprt\ndata2\nout2\n",
       true,
       {"data1", "out1", "prt", "data2", "out2"},
       {"data1", "out1", "data2", "out2", "prt"}},
      {"typed_yes", "Y and a typed yes count as yes",
       "\nYes\ndata1\nout1\nprt\ndata2\nout2\n",
       true,
       {"data1", "out1", "prt", "data2", "out2"},
       {"data1", "out1", "data2", "out2", "prt"}},
      {"y_after_a_blank", "a y after a blank and an empty line count as no",
       "\n y\ndata1\nout1\nprt\n",
       false,
       {"data1", "out1", "prt", "unset", "unset"},
       {"data1", "out1", "-", "-", "prt"}},
      {"missing_data_files", "missing data files are asked again, an empty name included",
       "any text\ny\nnofile\n\ndata1\nout1\nprt\ndata9\ndata2\nout2\n",
       true,
       {"data1", "out1", "prt", "data2", "out2"},
       {"data1", "out1", "data2", "out2", "prt"}},
      {"existing_output_files", "existing output files: y, Y, o and O confirm",
       "\ny\ndata1\nold1\ny\nold2\nY\ndata2\nthird\no\n",
       true,
       {"data1", "old1", "old2", "data2", "third"},
       {"data1", "old1", "data2", "third", "old2"}},
      // old1 is refused with n, an empty line and " y", old2 with no; new1
      // is created, and old1 is taken as the print file with O.
      {"output_file_not_confirmed",
       "anything else asks the name again; the earlier name is forgotten",
       "\nn\ndata1\nold1\nn\nold1\n\nold1\n y\nold2\nno\nnew1\nold1\nO\n",
       false,
       {"data1", "new1", "old1", "unset", "unset"},
       {"data1", "new1", "-", "-", "old1"}},
      {"long_name_cut", "names are cut to 16 characters",
       "\nn\ndata1\nabcdefghijklmnopqrstu\nprt\n",
       false,
       {"data1", "abcdefghijklmnop", "prt", "unset", "unset"},
       {"data1", "abcdefghijklmnop", "-", "-", "prt"}},
      {"leading_blanks", "a name with leading blanks keeps them in the field",
       "\nn\n  data1\nout1\nprt\n",
       false,
       {"  data1", "out1", "prt", "unset", "unset"},
       {"data1", "out1", "-", "-", "prt"}},
  };
  std::set<std::string> case_names;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    case_names.insert(row.name);
    DialogueRig rig(row.answers);
    PutStandardFiles();
    // Gives the existing_output_files row an existing secondary target, so that its o answers a
    // confirmation.
    WriteFile("third", kOldText);
    // Starts as the opposite of the expected value, so a dialogue that did not store its answer
    // would fail.
    bool have_secondary = !row.secondary;
    // The two secondary names start with a marker that must still be there when no secondary file
    // is asked for.
    std::string names[5] = {"", "", "", "unset", "unset"};
    // The parameters take both data names first, then print, then the targets, while names follows
    // the order of the questions; hence the indexes 0, 3, 2, 1, 4.
    SelectFiles(rig.io, have_secondary, names[0], names[3], names[2], names[1], names[4]);
    EXPECT_EQ(have_secondary, row.secondary);
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      // The marker is compared as it stands because an untouched name is not padded. A stored name
      // has 16 characters, so data1 comes back with 11 blanks after it.
      EXPECT_EQ(names[i], row.names[i] == "unset" ? "unset" : Name16(row.names[i]));
    }
    EXPECT_EQ(rig.OpenNames(), row.open);
    ExpectConsoleFile("select_files", row.name, rig.Console());
    // Existing files are opened without change; nothing was written yet.
    rig.CloseAndRead("data1");
    EXPECT_EQ(ReadFile("old1"), kOldText);
    EXPECT_EQ(ReadFile("old2"), kOldText);
    EXPECT_EQ(ReadFile("data1"), "1 2\n");
  }
  ExpectOnlyConsoleFiles("select_files", case_names);
}

// A failure leaves the dialogue at once but disconnects nothing: files opened before it are still
// on their units.
TEST(SelectFilesTest, FailuresEndTheDialogueWithFilesOpenedSoFar) {
  // Each case's console bytes are in testdata/select_files_failures/<name>.console.
  struct Row {
    const char* name;
    const char* what;
    std::string answers;
    int16_t code;
    const char* op;
    // CON when the console read fails, otherwise the name as it was typed. OUT1 is reported
    // although the open file is out1, which also shows that the two count as the same file.
    std::string unit_name;
    std::vector<std::string> open;
  } rows[] = {
      {"end_at_pause", "end of input at the pause", "", kErrEndOfData, kOpRead, "CON",
       {"-", "-", "-", "-", "-"}},
      {"end_at_secondary_question", "end of input at the secondary question", "\n",
       kErrEndOfData, kOpRead, "CON", {"-", "-", "-", "-", "-"}},
      {"end_at_data_file_asked_again", "end of input while a data file is asked again",
       "\nn\nnofile\n", kErrEndOfData, kOpRead, "CON", {"-", "-", "-", "-", "-"}},
      {"end_at_print_question",
       "end of input at the print question: the data and target files are open",
       "\nn\ndata1\nout1\n", kErrEndOfData, kOpRead, "CON", {"data1", "out1", "-", "-", "-"}},
      {"end_at_okay", "end of input at Okay?", "\nn\ndata1\nold1\n", kErrEndOfData, kOpRead,
       "CON", {"data1", "-", "-", "-", "-"}},
      {"ctrl_z_line", "a Ctrl-Z line is the end of data", "\ny\ndata1\nout1\nprt\ndata2\n\x1a\n",
       kErrEndOfData, kOpRead, "CON", {"data1", "out1", "data2", "-", "prt"}},
      // The primary data file is opened before row 22 is wiped: no wipe
      // follows its question when the open fails.
      {"directory_as_primary_data", "a directory as primary data", "\nn\ndir1\n", kErrAccess,
       kOpOpen, "dir1", {"-", "-", "-", "-", "-"}},
      // The secondary data file is opened after row 22 is wiped.
      {"directory_as_secondary_data", "a directory as secondary data",
       "\ny\ndata1\nout1\nprt\ndir1\n", kErrAccess, kOpOpen, "dir1",
       {"data1", "out1", "-", "-", "prt"}},
      {"target_name_for_print", "the target's name again for the print file, confirmed",
       "\nn\ndata1\nout1\nOUT1\ny\n", kErrAlreadyOpen, kOpOpen, "OUT1",
       {"data1", "out1", "-", "-", "-"}},
      {"primary_data_as_secondary", "the primary data file again as secondary data",
       "\ny\ndata1\nout1\nprt\ndata1\n", kErrAlreadyOpen, kOpOpen, "data1",
       {"data1", "out1", "-", "-", "prt"}},
  };
  std::set<std::string> case_names;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    case_names.insert(row.name);
    DialogueRig rig(row.answers);
    PutStandardFiles();
    // A directory passes the check for a missing file, so dir1 is not asked again; the open itself
    // fails with kErrAccess.
    mkdir("dir1", 0755);
    bool have_secondary = false;
    std::string names[5];
    IoFailure f = FailureOf([&] {
      SelectFiles(rig.io, have_secondary, names[0], names[3], names[2], names[1], names[4]);
    });
    EXPECT_EQ(f.code, row.code);
    EXPECT_STREQ(f.op, row.op);
    EXPECT_EQ(f.unit_name, row.unit_name);
    // With dir1 as secondary data, unit 5 is already connected while 3 and 4 are not, because the
    // print file is opened before the secondary files.
    EXPECT_EQ(rig.OpenNames(), row.open);
    ExpectConsoleFile("select_files_failures", row.name, rig.Console());
  }
  ExpectOnlyConsoleFiles("select_files_failures", case_names);
}

TEST(AskOutputFileTest, AsksWithItsLabelAndOpensOnTheGivenUnit) {
  // Each case's console bytes are in testdata/ask_output_file/<name>.console.
  struct Row {
    const char* name;
    std::string label;
    int16_t unit;
    std::string answers;
    std::vector<std::string> args;
    std::string stored;  // the name as the dialogue returns it, before the filling to 16
    std::string opened;  // the name the unit is connected to
  } rows[] = {
      {"new_file", "1st Target", 2, "new\n", {}, "new", "new"},
      {"refused_then_confirmed", "  Print   ", 5, "old1\nN\nold1\nY\n", {}, "old1", "old1"},
      {"any_o_confirms", "2nd Target", 4, "old1\nok\n", {}, "old1", "old1"},
      // A blank name is a file that does not exist; the unit is opened on
      // the first command-line argument.
      {"blank_name", "1st Target", 2, "\n", {"fromarg"}, "", "fromarg"},
  };
  std::set<std::string> case_names;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    case_names.insert(row.name);
    DialogueRig rig(row.answers);
    // Set before the call, because the open with a blank name takes its file from here.
    rig.io.args = row.args;
    // The one existing file the rows name, so old1 needs a confirmation while new and the blank
    // name do not.
    WriteFile("old1", kOldText);
    // Must be replaced even by an empty answer, which gives 16 blanks.
    std::string name = "previous";
    AskOutputFile(rig.io, row.label, row.unit, name);
    EXPECT_EQ(name, Name16(row.stored));
    EXPECT_EQ(rig.OpenName(row.unit), row.opened);
    ExpectConsoleFile("ask_output_file", row.name, rig.Console());
  }
  ExpectOnlyConsoleFiles("ask_output_file", case_names);
}

}  // namespace
