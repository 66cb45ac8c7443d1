/*
 * Feeds typed answers to AskListSource and AskIsolateOptions and checks the flags, the limits and
 * the console bytes. Each row builds its own DialogueRig, so no input or output carries over to
 * the next. The flags usually start at values the call has to change, which tells a stored result
 * from an untouched one. The last test lets the input run out at one question after another and
 * expects the same failure each time.
 */
#include "dialogue/options.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dialogue/dialogue_test_util.h"

namespace {

// Filled to 16 characters like the names the file dialogue returns, so the expected console bytes
// contain the trailing blanks.
const std::string kPrimary = Name16("links.dat");
const std::string kSecondary = Name16("nodes.dat");

TEST(AskListSourceTest, SetsExactlyTheFlagOfTheAnswer) {
  // Each case's console bytes are in testdata/ask_list_source/<name>.console.
  struct Row {
    // Selects the expected console file and is collected for the check after the loop, so a new
    // row needs a file of its own.
    const char* name;
    std::string answers;
    bool primary, secondary, both;
  } rows[] = {
      {"primary", "1\n", true, false, false},
      {"secondary", "2\n", false, true, false},
      {"both", "3\n", false, false, true},
      // 0, 4, -1 and an empty line refused; "3x" reads as 3.
      {"refused_four_times", "0\n4\n-1\n\n3x\n", false, false, true},
      {"wraps_to_2", "65538\n", false, true, false},  // reads as 2
  };
  std::set<std::string> case_names;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answers);
    case_names.insert(row.name);
    DialogueRig rig(row.answers);
    // All three start true, so a flag that is not cleared shows up beside the chosen one.
    bool primary = true, secondary = true, both = true;
    AskListSource(rig.io, primary, secondary, both, kPrimary, kSecondary);
    EXPECT_EQ(primary, row.primary);
    EXPECT_EQ(secondary, row.secondary);
    EXPECT_EQ(both, row.both);
    ExpectConsoleFile("ask_list_source", row.name, rig.Console());
  }
  ExpectOnlyConsoleFiles("ask_list_source", case_names);
}

TEST(AskIsolateOptionsTest, AnswersGiveTheFlagsAndLimits) {
  // Each case's console bytes are in testdata/ask_isolate_options/<name>.console.
  struct Row {
    const char* name;
    const char* what;
    bool have_secondary;
    // With removal the lines are 1, the minimum, the maximum, one line for the pause, and then the
    // confirmation or the link file number. Each refused answer adds a line: in limits_refused the
    // minimum takes three lines and the maximum four.
    std::string answers;
    bool remove, primary_links, secondary_links;
    int16_t min, max;  // -1: not set
  } rows[] = {
      {"no_removal", "no isolate removal", false, "2\n", false, false, false, -1, -1},
      {"first_answer_refused", "3, 0 and text are wiped and asked again", false,
       "3\n0\nno\n2\n", false, false, false, -1, -1},
      // Minimum 0 and 1000 refused, 5 taken; maximum 4 below it, 0 and 1000
      // out of range, 5 taken.
      {"limits_refused", "limits refused and accepted, confirmed with y", false,
       "1\n0\n1000\n5\n4\n0\n1000\n5\n\ny\n", true, true, false, 5, 5},
      {"minimum_right_aligned", "the maximum question shows the minimum right-aligned", false,
       "1\n7\n999\nany text\nY\n", true, true, false, 7, 999},
      {"limits_999", "999 to 999", false, "1\n999\n999\n\ny\n", true, true, false, 999, 999},
      {"not_confirmed", "not confirmed: everything is asked again", false,
       "1\n1\n999\n\nn\n1\n2\n3\n\ny\n", true, true, false, 2, 3},
      {"not_confirmed_then_no_removal", "not confirmed, then no removal: the last limits stand",
       false, "1\n4\n8\n\nn\n2\n", false, false, false, 4, 8},
      {"primary_link_file", "with a secondary file: the primary file holds the links", true,
       "1\n1\n999\n\n1\n", true, true, false, 1, 999},
      {"secondary_link_file", "with a secondary file: the secondary file, after refused answers",
       true, "1\n2\n30\nok\n0\n3\nx\n2\n", true, false, true, 2, 30},
      {"secondary_no_removal", "with a secondary file and no removal", true, "2\n", false, false,
       false, -1, -1},
  };
  std::set<std::string> case_names;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    case_names.insert(row.name);
    DialogueRig rig(row.answers);
    // Start true because the no-removal rows must find them cleared, not merely left alone.
    bool remove = true, primary_links = true, secondary_links = true;
    // A value no accepted answer can give, so a limit still at -1 was not stored.
    int16_t min = -1, max = -1;
    AskIsolateOptions(rig.io, remove, primary_links, secondary_links, kPrimary, kSecondary,
                      row.have_secondary, min, max);
    EXPECT_EQ(remove, row.remove);
    EXPECT_EQ(primary_links, row.primary_links);
    EXPECT_EQ(secondary_links, row.secondary_links);
    EXPECT_EQ(min, row.min);
    EXPECT_EQ(max, row.max);
    ExpectConsoleFile("ask_isolate_options", row.name, rig.Console());
  }
  ExpectOnlyConsoleFiles("ask_isolate_options", case_names);
}

// Covers the comparison with the four characters read: y with trailing blanks matches, while a
// leading blank or any other character within the four does not.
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
    // Start false, so a confirmed row must set the first two. In the other rows the first pass
    // sets remove, and only the second pass, answered with 2, clears it again.
    bool remove = false, primary_links = false, secondary_links = false;
    int16_t min = 0, max = 0;
    AskIsolateOptions(rig.io, remove, primary_links, secondary_links, kPrimary, kSecondary,
                      false, min, max);
    // A confirmed row returns before the final 2 is read, so the flags come from the first pass.
    EXPECT_EQ(remove, row.confirms);
    EXPECT_EQ(primary_links, row.confirms);
    // Without a secondary file the link file question is not asked, so this flag stays false on
    // either path.
    EXPECT_FALSE(secondary_links);
    // The answer itself is not echoed: every answer that confirms gives
    // the same bytes, and so does every answer that does not.
    ExpectConsoleFile("only_y_confirms", row.confirms ? "confirmed" : "asked_again",
                      rig.Console());
  }
  ExpectOnlyConsoleFiles("only_y_confirms", {"confirmed", "asked_again"});
}

// Each row stops one answer short of a complete dialogue, at the first question, a limit, the
// pause, the confirmation or the link file question. The failure must come out of the retry loops
// and not be taken for a refused answer.
TEST(OptionsTest, EndOfConsoleInputAtAnyQuestionIsF6501) {
  struct Row {
    bool list_source;
    bool have_secondary;
    // The same text can end at different questions: 1, 5, 6 and an empty line lead to the
    // confirmation without a secondary file and to the link file question with one.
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
    // Serve as the three flags of whichever function the row calls; their values are not checked
    // after the failure.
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
