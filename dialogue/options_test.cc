#include "dialogue/options.h"

#include <gtest/gtest.h>

#include <string>

#include "dialogue/dialogue_test_util.h"

namespace {

const std::string kPrimary = Field("links.dat");
const std::string kSecondary = Field("nodes.dat");

Records ListScreen() {
  return Prompt(" To compile a list of the ID numbers that need") +
         Prompt(" to be included, the program will use:") +
         Prompt(" 1. Only the data in the primary file: " + kPrimary) + Prompt("or") +
         Prompt(" 2. Only the data in the secondary file: " + kSecondary) + Prompt("or") +
         Prompt(" 3. The data in both files. ") +
         Prompt(" If you want it to use ONLY the PRIMARY file, type \"1\".") +
         Prompt(" If you want it to use ONLY the SECONDARY file, type \"2\".") +
         Prompt(" If you want it to use BOTH files, type \"3\".");
}
Records Selection() {
  return Prompt(" Please enter your selection here: ") + Read() + Wipe();
}
Records SelectionRefused() {
  return Selection() + Prompt(" Please type \"1\", \"2\", or \"3\"") + Wipe();
}

TEST(AskListSourceTest, SetsExactlyTheFlagOfTheAnswer) {
  struct Row {
    std::string answers;
    int refused;
    bool primary, secondary, both;
  } rows[] = {
      {"1\n", 0, true, false, false},
      {"2\n", 0, false, true, false},
      {"3\n", 0, false, false, true},
      {"0\n4\n-1\n\n3x\n", 4, false, false, true},
      {"65538\n", 0, false, true, false},  // reads as 2
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answers);
    DialogueRig rig(row.answers);
    bool primary = true, secondary = true, both = true;
    AskListSource(rig.io, primary, secondary, both, kPrimary, kSecondary);
    EXPECT_EQ(primary, row.primary);
    EXPECT_EQ(secondary, row.secondary);
    EXPECT_EQ(both, row.both);
    EXPECT_EQ(rig.Console(),
              ConsoleBytes(ListScreen() + Times(row.refused, SelectionRefused()) + Selection()));
  }
}

// The first isolate question after `refused` refused answers.
Records IsolateQuestion(int refused) {
  Records ask = Prompt(" Please type \"1\" or \"2\": ") + Read();
  return Prompt(" Do you want the program to find the Isolates") +
         Prompt(" and remove them from the data?") +
         Prompt(" Type \"1\" if you want it to find and remove isolates;") +
         Prompt(" Type \"2\" if you DO NOT want it to find and remove isolates.") +
         Times(refused, ask + Wipe()) + ask;
}

Records MinimumQuestion(int refused) {
  Records ask = Prompt(" must have. What is the minimum?  (1 - 999) ") + Read();
  return Prompt(" You can specify the minimum number of links each node ") +
         Times(refused, ask + Wipe()) + ask;
}

Records MaximumIntro() {
  return Prompt(" You can also specify the maximum number of links each node");
}
// One maximum question, as it shows the minimum.
Records MaximumAsk(const std::string& minimum) {
  return Prompt(" may have. What is the maximum? (" + minimum + " - 999) ") + Read();
}
Records OutOfRange() { return Wipe(); }
Records BelowMinimum() {
  return Prompt(" The maximum may not be smaller than the minimum.") + Wipe();
}

Records Keeping(const std::string& minimum, const std::string& maximum) {
  return Prompt(" The program will keep all nodes that have at least " + minimum) +
         Prompt(" but not more than " + maximum + " links.") + Pause();
}

Records Confirmation() {
  return Prompt(" The program will use the data in " + kPrimary + " to identify isolates.") +
         Prompt(" Okay?  (y/n) -->") + Read();
}

Records LinkFileScreen(const std::string& minimum, const std::string& maximum) {
  const std::string five(5, ' ');
  return Empty(2) +
         Line(five + " To find the nodes with less than" + minimum + " or more than" +
              maximum + " links,") +
         Line(five + " the program needs to know which file contains") +
         Line(five + " the links you want it to use for this purpose.") + Empty() +
         Line(five + " Which file is the link file?") + Empty() +
         Line(std::string(9, ' ') + " 1. the primary file, " + kPrimary) +
         Line(std::string(15, ' ') + "or") +
         Line(std::string(9, ' ') + " 2. the secondary file, " + kSecondary) + Empty() +
         Line("  Type \"1\" if the PRIMARY file contains links;") +
         Prompt("  Type \"2\" if the SECONDARY file contains links.");
}
Records LinkFileQuestion(int refused) {
  Records ask = Prompt("1 or 2? ") + Read();
  return Times(refused, ask + Wipe()) + ask;
}

// Limits 1 to 999, taken at once.
Records WideLimits() {
  return MinimumQuestion(0) + MaximumIntro() + MaximumAsk("  1") + Keeping("  1", "999");
}

TEST(AskIsolateOptionsTest, AnswersGiveTheFlagsAndLimits) {
  struct Row {
    const char* what;
    bool have_secondary;
    std::string answers;
    Records expected;
    bool remove, primary_links, secondary_links;
    int16_t min, max;  // -1: not set
  } rows[] = {
      {"no isolate removal", false, "2\n", IsolateQuestion(0), false, false, false, -1, -1},
      {"3, 0 and text are wiped and asked again", false, "3\n0\nno\n2\n", IsolateQuestion(3),
       false, false, false, -1, -1},
      {"limits refused and accepted, confirmed with y", false,
       "1\n0\n1000\n5\n4\n0\n1000\n5\n\ny\n",
       IsolateQuestion(0) + MinimumQuestion(2) + MaximumIntro() + MaximumAsk("  5") +
           BelowMinimum() + MaximumAsk("  5") + OutOfRange() + MaximumAsk("  5") +
           OutOfRange() + MaximumAsk("  5") + Keeping("  5", "  5") + Confirmation(),
       true, true, false, 5, 5},
      {"the maximum question shows the minimum right-aligned", false,
       "1\n7\n999\nany text\nY\n",
       IsolateQuestion(0) + MinimumQuestion(0) + MaximumIntro() + MaximumAsk("  7") +
           Keeping("  7", "999") + Confirmation(),
       true, true, false, 7, 999},
      {"999 to 999", false, "1\n999\n999\n\ny\n",
       IsolateQuestion(0) + MinimumQuestion(0) + MaximumIntro() + MaximumAsk("999") +
           Keeping("999", "999") + Confirmation(),
       true, true, false, 999, 999},
      {"not confirmed: everything is asked again", false, "1\n1\n999\n\nn\n1\n2\n3\n\ny\n",
       IsolateQuestion(0) + WideLimits() + Confirmation() + IsolateQuestion(0) +
           MinimumQuestion(0) + MaximumIntro() + MaximumAsk("  2") + Keeping("  2", "  3") +
           Confirmation(),
       true, true, false, 2, 3},
      {"not confirmed, then no removal: the last limits stand", false,
       "1\n4\n8\n\nn\n2\n",
       IsolateQuestion(0) + MinimumQuestion(0) + MaximumIntro() + MaximumAsk("  4") +
           Keeping("  4", "  8") + Confirmation() + IsolateQuestion(0),
       false, false, false, 4, 8},
      {"with a secondary file: the primary file holds the links", true, "1\n1\n999\n\n1\n",
       IsolateQuestion(0) + WideLimits() + LinkFileScreen("  1", "999") + LinkFileQuestion(0),
       true, true, false, 1, 999},
      {"with a secondary file: the secondary file, after refused answers", true,
       "1\n2\n30\nok\n0\n3\nx\n2\n",
       IsolateQuestion(0) + MinimumQuestion(0) + MaximumIntro() + MaximumAsk("  2") +
           Keeping("  2", " 30") + LinkFileScreen("  2", " 30") + LinkFileQuestion(3),
       true, false, true, 2, 30},
      {"with a secondary file and no removal", true, "2\n", IsolateQuestion(0), false, false,
       false, -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DialogueRig rig(row.answers);
    bool remove = true, primary_links = true, secondary_links = true;
    int16_t min = -1, max = -1;
    AskIsolateOptions(rig.io, remove, primary_links, secondary_links, kPrimary, kSecondary,
                      row.have_secondary, min, max);
    EXPECT_EQ(remove, row.remove);
    EXPECT_EQ(primary_links, row.primary_links);
    EXPECT_EQ(secondary_links, row.secondary_links);
    EXPECT_EQ(min, row.min);
    EXPECT_EQ(max, row.max);
    EXPECT_EQ(rig.Console(), ConsoleBytes(row.expected));
  }
}

TEST(AskIsolateOptionsTest, OnlyYOrYAloneConfirms) {
  struct Row {
    std::string answer;
    bool confirms;
  } rows[] = {
      {"y", true}, {"Y", true}, {"y   ", true}, {"y   tail", true},  // past the 4 characters
      {"", false}, {"yes", false}, {"n", false}, {" y", false}, {"yy", false}, {"y  x", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("'" + row.answer + "'");
    // Not confirmed: the sequence starts again and is ended with 2.
    DialogueRig rig("1\n1\n999\n\n" + row.answer + "\n2\n");
    bool remove = false, primary_links = false, secondary_links = false;
    int16_t min = 0, max = 0;
    AskIsolateOptions(rig.io, remove, primary_links, secondary_links, kPrimary, kSecondary,
                      false, min, max);
    EXPECT_EQ(remove, row.confirms);
    EXPECT_EQ(primary_links, row.confirms);
    EXPECT_FALSE(secondary_links);
    Records expected = IsolateQuestion(0) + WideLimits() + Confirmation();
    if (!row.confirms) expected += IsolateQuestion(0);
    EXPECT_EQ(rig.Console(), ConsoleBytes(expected));
  }
}

TEST(OptionsTest, EndOfConsoleInputAtAnyQuestionIsF6501) {
  struct Row {
    bool list_source;
    bool have_secondary;
    std::string answers;
  } rows[] = {
      {true, true, ""},          {true, true, "0\n"},        {false, false, ""},
      {false, false, "1\n"},     {false, false, "1\n5\n"},   {false, false, "1\n5\n3\n"},
      {false, false, "1\n5\n6\n"}, {false, false, "1\n5\n6\n\n"}, {false, true, "1\n5\n6\n\n"},
      {false, true, "1\n5\n6\n\n3\n\x1a\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answers);
    DialogueRig rig(row.answers);
    bool a = false, b = false, c = false;
    int16_t min = 0, max = 0;
    IoFailure f = FailureOf([&] {
      if (row.list_source) {
        AskListSource(rig.io, a, b, c, kPrimary, kSecondary);
      } else {
        AskIsolateOptions(rig.io, a, b, c, kPrimary, kSecondary, row.have_secondary, min,
                          max);
      }
    });
    EXPECT_EQ(f.code, kErrEndOfData);
    EXPECT_STREQ(f.op, kOpRead);
    EXPECT_EQ(f.unit_name, "CON");
  }
}

}  // namespace
