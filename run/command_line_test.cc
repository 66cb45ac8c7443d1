/*
 * Checks how argument lists become a RunState, and what text comes back when they don't. The tests
 * are mostly tables: a row gives arguments and what they must lead to, and a loop parses the row
 * into a CommandLine of its own and compares. Many rows start from one complete set of options and
 * append more, so they rely on the rule that a later option overrides an earlier one. An empty
 * string from the parser means success, and the fields are compared after that. Error texts are
 * compared whole, so a change of wording, punctuation or order in the parser's messages has to be
 * made here too.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The options of a run that the tests start from: one data file, two IDs.
const std::vector<std::string> kBase = {"--data",  "friends.dat", "--target",   "friends.new",
                                        "--print", "friends.prt", "--highest",  "200",
                                        "--first-id", "1-5",      "--second-id", "7-11"};

// Appends to a copy of kBase, so an option in more that kBase already has is given twice and its
// later value counts: With({"--highest", "300"}) runs with 300, not 200. An option of kBase can be
// overridden this way but not taken out; tests of missing options therefore spell out their whole
// list.
std::vector<std::string> With(std::vector<std::string> more) {
  std::vector<std::string> args = kBase;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Parses args as argv[1] onward; returns the error line ("" when none).
std::string Parse(const std::vector<std::string>& args, CommandLine& line) {
  // Stands for argv[0], which the parser passes over. Without it the first real option would be
  // taken for the program's name.
  std::vector<std::string> storage = {"talvixor"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of storage, so storage must be complete before this loop
  // and outlive the call; adding a string later could move them all. A copy is needed because args
  // is const and argv wants pointers to characters that may be changed.
  for (std::string& s : storage) argv.push_back(s.data());
  // C's argv ends with a null pointer after its last argument. It isn't counted in argc, which is
  // why the count below comes from storage and not from argv.
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(storage.size()), argv.data(), line);
}

// Pads text with blanks to the 100 characters in which a layout descriptor is stored: "(I5,30A1)"
// has 9 characters and gets 91 blanks. The text may have at most 100; with more, the unsigned
// subtraction wraps around and the string constructor throws.
std::string Descriptor(const std::string& text) {
  return text + std::string(100 - text.size(), ' ');
}

// The two functions under test split the same arguments between them, so each row states the
// decision and, where the dialogue is chosen, the names it is left with.
TEST(CommandLineTest, FirstArgumentDecidesTheWayIn) {
  struct Row {
    std::vector<std::string> args;
    bool options;
    std::vector<std::string> blank_names;
  };
  // What counts is the first argument alone: "x", "--help" goes to the dialogue with both as
  // names, though the second looks like an option. A leading "--" is dropped and protects what
  // follows, so "-x" and "--help" can be names as well. "-" by itself is a name.
  const Row rows[] = {
      {{}, false, {}},
      {{"friends.new"}, false, {"friends.new"}},
      {{"-"}, false, {"-"}},
      {{"--"}, false, {}},
      {{"--", "-x", "--help"}, false, {"-x", "--help"}},
      {{"x", "--help"}, false, {"x", "--help"}},
      {{"--help"}, true, {}},
      {{"-d"}, true, {}},
      {{"--data=x"}, true, {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(UsesOptions(row.args), row.options) << ::testing::PrintToString(row.args);
    // Rows that are options leave blank_names empty and it isn't compared: BlankNameArguments has
    // a meaning only once UsesOptions has said no.
    if (!row.options) {
      EXPECT_EQ(BlankNameArguments(row.args), row.blank_names)
          << ::testing::PrintToString(row.args);
    }
  }
}

TEST(CommandLineTest, FillsTheRunStateAsTheDialogueWould) {
  CommandLine line;
  // An ASSERT, as the fields say nothing after a failed parse. In the tests with a loop it ends
  // the whole test at the first row that is refused, so later rows are not reached until that one
  // is put right.
  ASSERT_EQ(Parse(With({"--keep", "20"}), line), "");
  const RunState& s = line.state;
  EXPECT_EQ(line.action, CommandLine::Action::kRun);
  EXPECT_EQ(s.PrimaryDataName, "friends.dat");
  EXPECT_EQ(s.PrimaryTargetName, "friends.new");
  EXPECT_EQ(s.PrintName, "friends.prt");
  EXPECT_EQ(s.HighestId, 200);
  // Neither kBase nor this test gives --ids; the count of 2 follows from --second-id being there.
  EXPECT_EQ(s.Primary.IdsPerLine, 2);
  EXPECT_EQ(s.Primary.KeptCharacters, 20);
  // The descriptor is worked out from the columns: 1-5 is I5, the unused column 6 is 1X, 7-11 is
  // I5, and the 20 kept characters follow directly after column 11 as 20A1.
  EXPECT_EQ(s.Primary.LayoutDescriptor, Descriptor("(I5,1X,I5,20A1)"));
  EXPECT_FALSE(s.HaveSecondary);
  // The defaults when there is no secondary file and no --list-from: exactly one of the three list
  // flags is set, the primary one. The isolate and link file flags stay off until --isolates is
  // given.
  EXPECT_TRUE(s.ListFromPrimaryOnly);
  EXPECT_FALSE(s.ListFromSecondaryOnly || s.ListFromBoth);
  EXPECT_FALSE(s.RemoveIsolates || s.PrimaryIsLinkFile || s.SecondaryIsLinkFile);
  EXPECT_FALSE(line.force || line.quiet);
}

// The print file may be left out; the streams' names and the line ends.
TEST(CommandLineTest, StreamsThePrintFileLeftOutAndLineEnds) {
  struct Row {
    std::vector<std::string> args;
    std::string print;
    bool lf;
  };
  // One "-" for the data and one for the target is no clash, because the first means standard
  // input and the second standard output. Only two inputs, or two outputs, on the same stream are
  // refused.
  const std::vector<std::string> no_print = {"--data", "-", "--target", "-", "--highest", "9",
                                             "--first-id", "1-5"};
  // With no --print the name stays empty rather than being an error. The names of streams are
  // stored as they were typed, so "-" remains "-" in PrintName. The fourth row gives --line-end
  // twice to show that crlf can take back an earlier lf.
  const Row rows[] = {
      {kBase, "friends.prt", false},
      {no_print, "", false},
      {With({"--line-end", "lf"}), "friends.prt", true},
      {With({"--line-end", "lf", "--line-end", "crlf"}), "friends.prt", false},
      {With({"--print", "-", "--secondary", "/dev/stdin", "--secondary-target", "s.new",
             "--secondary-first-id", "1-5"}),
       "-", false},
  };
  for (const Row& row : rows) {
    // A new CommandLine for each row, so that a flag or name set by one row can't make the next
    // one pass.
    CommandLine line;
    ASSERT_EQ(Parse(row.args, line), "") << ::testing::PrintToString(row.args);
    EXPECT_EQ(line.state.PrintName, row.print);
    EXPECT_EQ(line.lf_line_ends, row.lf);
  }
}

TEST(CommandLineTest, LayoutsOfEachShape) {
  struct Row {
    std::vector<std::string> layout;
    int ids;
    int kept;
    const char* descriptor;
  };
  // A skip piece covers the columns before an ID: 150-154 gives 149X, and 3-7 with 11-15 gives 2X
  // before the first and 3X for columns 8 to 10. No piece is written for a gap of none (1-1 and
  // 2-2 give "(I1,I1)") or for --keep 0. In the last row the ID ends in column 200 and the kept
  // character is column 201, so the limit of 200 holds for ID columns and not for kept ones.
  const Row rows[] = {
      {{"--first-id", "3-7"}, 1, 0, "(2X,I5)"},
      {{"--first-id", "150-154", "--keep", "100"}, 1, 100, "(149X,I5,100A1)"},
      {{"--ids", "1", "--first-id", "12-14", "--keep", "0"}, 1, 0, "(11X,I3)"},
      {{"--first-id", "1-1", "--second-id", "2-2"}, 2, 0, "(I1,I1)"},
      {{"--ids", "2", "--first-id", "3-7", "--second-id", "11-15", "--keep", "20"},
       2, 20, "(2X,I5,3X,I5,20A1)"},
      {{"--first-id", "196-200", "--keep", "1"}, 1, 1, "(195X,I5,1A1)"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"--data", "a", "--target", "b", "--print", "c",
                                     "--highest", "30000"};
    // The row's layout options come after the fixed ones, and these hold no --first-id or --ids,
    // so a row decides the whole layout. Where --ids is left out, the expected count comes from
    // whether --second-id is given; where it is there, it has to agree.
    args.insert(args.end(), row.layout.begin(), row.layout.end());
    CommandLine line;
    ASSERT_EQ(Parse(args, line), "") << ::testing::PrintToString(row.layout);
    EXPECT_EQ(line.state.Primary.IdsPerLine, row.ids);
    EXPECT_EQ(line.state.Primary.KeptCharacters, row.kept);
    EXPECT_EQ(line.state.Primary.LayoutDescriptor, Descriptor(row.descriptor));
  }
}

TEST(CommandLineTest, SecondaryFileListSourceAndIsolates) {
  struct Row {
    std::vector<std::string> more;
    bool from_primary, from_secondary, from_both;
    bool remove, primary_links, secondary_links;
    int min, max;
  };
  // A secondary file needs its target and its first ID along with its name, so these go together.
  // --secondary-keep is optional and is here to show that 30 kept characters land in the secondary
  // layout and not in the primary one.
  const std::vector<std::string> secondary = {
      "--secondary", "attributes.dat", "--secondary-target", "attributes.new",
      "--secondary-first-id", "1-5", "--secondary-keep", "30"};
  auto plus = [&](std::vector<std::string> more) {
    std::vector<std::string> all = secondary;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // Without --link-file, --isolates takes the primary file as the source of links, with or without
  // a secondary file. The row that picks the secondary file also gives --secondary-second-id: a
  // file of one ID a line has no links and would be refused. MIN may equal MAX, as in 5-5.
  const Row rows[] = {
      {plus({}), true, false, false, false, false, false, 0, 0},
      {plus({"--list-from", "primary"}), true, false, false, false, false, false, 0, 0},
      {plus({"--list-from", "secondary"}), false, true, false, false, false, false, 0, 0},
      {plus({"--list-from", "both"}), false, false, true, false, false, false, 0, 0},
      {plus({"--isolates", "2-10"}), true, false, false, true, true, false, 2, 10},
      {plus({"--secondary-second-id", "7-11", "--isolates", "1-999", "--link-file",
              "secondary"}),
       true, false, false, true, false, true, 1, 999},
      {plus({"--link-file", "primary", "--isolates", "5-5"}), true, false, false, true, true,
       false, 5, 5},
      {{"--isolates", "2-6"}, true, false, false, true, true, false, 2, 6},
  };
  for (const Row& row : rows) {
    CommandLine line;
    ASSERT_EQ(Parse(With(row.more), line), "") << ::testing::PrintToString(row.more);
    const RunState& s = line.state;
    // Told from the length of the row: what plus() builds has at least the 8 strings of secondary,
    // while the one row without a secondary file has 2. A new row without a secondary file must
    // stay shorter than 8 strings, or be marked in some other way.
    const bool have_secondary = row.more.size() >= secondary.size();
    EXPECT_EQ(s.HaveSecondary, have_secondary);
    if (have_secondary) {
      EXPECT_EQ(s.SecondaryDataName, "attributes.dat");
      EXPECT_EQ(s.SecondaryTargetName, "attributes.new");
      // The expected layout depends on the row: with --secondary-second-id 7-11 it has a second I5
      // after the 1X for column 6, otherwise the kept characters come right after column 5.
      const bool two_ids = std::find(row.more.begin(), row.more.end(),
                                     "--secondary-second-id") != row.more.end();
      EXPECT_EQ(s.Secondary.IdsPerLine, two_ids ? 2 : 1);
      EXPECT_EQ(s.Secondary.KeptCharacters, 30);
      EXPECT_EQ(s.Secondary.LayoutDescriptor,
                Descriptor(two_ids ? "(I5,1X,I5,30A1)" : "(I5,30A1)"));
    }
    EXPECT_EQ(s.ListFromPrimaryOnly, row.from_primary) << ::testing::PrintToString(row.more);
    EXPECT_EQ(s.ListFromSecondaryOnly, row.from_secondary);
    EXPECT_EQ(s.ListFromBoth, row.from_both);
    EXPECT_EQ(s.RemoveIsolates, row.remove);
    EXPECT_EQ(s.PrimaryIsLinkFile, row.primary_links);
    EXPECT_EQ(s.SecondaryIsLinkFile, row.secondary_links);
    // The limits count only when isolates are removed. The zeros in the other rows fill the places
    // and are not compared.
    if (row.remove) {
      EXPECT_EQ(s.MinLinks, row.min);
      EXPECT_EQ(s.MaxLinks, row.max);
    }
  }
}

TEST(CommandLineTest, ShortFormsJoinedValuesAndWholeNames) {
  const std::string long_name = "a folder/networkx_karate_renumbered.dat";
  CommandLine line;
  // Covers the ways to attach a value: after a blank, joined to a short option (-tNAME), and after
  // "=" on a long one. -fq is two flags in one argument, which works because -f takes no value;
  // after -t the q would belong to the name.
  ASSERT_EQ(Parse({"-d", "CON", "-tnetworkx_karate_renumbered.dat",
                   "--print=networkx_karate_table.prt", "-fq", "--highest=30000",
                   "--first-id=1-5", "--secondary", long_name, "--secondary-target", "NUL.txt",
                   "--secondary-first-id", "2-3"},
                  line),
            "");
  // Names are taken as plain text. CON and NUL.txt, which Windows treats as devices, and a path
  // with a blank and a folder in it all come through unchanged and at full length.
  EXPECT_EQ(line.state.PrimaryDataName, "CON");
  EXPECT_EQ(line.state.PrimaryTargetName, "networkx_karate_renumbered.dat");
  EXPECT_EQ(line.state.PrintName, "networkx_karate_table.prt");
  EXPECT_EQ(line.state.SecondaryDataName, long_name);
  EXPECT_EQ(line.state.SecondaryTargetName, "NUL.txt");
  EXPECT_TRUE(line.force);
  EXPECT_TRUE(line.quiet);
}

TEST(CommandLineTest, HelpAndVersionEndTheParsing) {
  for (const char* help : {"--help", "-h"}) {
    CommandLine line;
    // The bad number 2OO stands before the help option and the unknown --bogus after it, and
    // neither is reported. So values must not be checked while the options are still being
    // collected, and nothing after the help option may be looked at. The missing --data and the
    // other needed options raise no error either.
    EXPECT_EQ(Parse({"--highest", "2OO", help, "--bogus"}, line), "");
    EXPECT_EQ(line.action, CommandLine::Action::kHelp);
  }
  for (const char* version : {"--version", "-V"}) {
    CommandLine line;
    EXPECT_EQ(Parse({version}, line), "");
    EXPECT_EQ(line.action, CommandLine::Action::kVersion);
  }
}

// Wrapper scripts set defaults and let a later option override them.
TEST(CommandLineTest, AnOptionGivenAgainTakesItsLastValue) {
  CommandLine line;
  // The options repeated here are spread over kBase and the added list, and --isolates is repeated
  // within the list. --force after -fq shows that giving a flag twice leaves it set and doesn't
  // switch it back.
  ASSERT_EQ(Parse(With({"--data", "other.dat", "--highest", "300", "--second-id", "8-12",
                        "--isolates", "2-6", "--isolates", "3-9", "-fq", "--force"}),
                  line),
            "");
  EXPECT_EQ(line.state.PrimaryDataName, "other.dat");
  EXPECT_EQ(line.state.HighestId, 300);
  // The later 8-12 replaces 7-11 before the layout is worked out, so columns 6 and 7 are skipped
  // and the gap is 2X instead of 1X.
  EXPECT_EQ(line.state.Primary.LayoutDescriptor, Descriptor("(I5,2X,I5)"));
  // The later range replaces both ends of the earlier one. The two are not merged: 2-6 and 3-9
  // give 3 to 9, not 2 to 9 or 3 to 6.
  EXPECT_EQ(line.state.MinLinks, 3);
  EXPECT_EQ(line.state.MaxLinks, 9);
  EXPECT_TRUE(line.force && line.quiet);
}

TEST(CommandLineTest, UsageMessageNamesTheProgramOnEveryLineThenPointsToHelp) {
  // The message ends with a line end, though the error passed in has none. An error of several
  // lines gets the program's name before each of them, but this pointer to --help once, at the
  // end.
  const std::string try_help = "Try 'talvixor --help' for more information.\n";
  EXPECT_EQ(UsageMessage("unknown option '-x'"),
            "talvixor: unknown option '-x'\n" + try_help);
  EXPECT_EQ(UsageMessage("missing --data: a\nmissing --print: b"),
            "talvixor: missing --data: a\ntalvixor: missing --print: b\n" + try_help);
}

// What makes a run wide, and the choices it then holds; within the
// dialogue's limits a run is as before.
TEST(CommandLineTest, WideRuns) {
  struct Row {
    std::vector<std::string> args;
    bool wide;
    int64_t lowest, highest, first_new_id;
    IdOrder order;
  };
  // Two things are changed at once: no --highest, and an ID field of 20 columns. Without --highest
  // the upper bound is the largest 64-bit value, 9223372036854775807, and its 19 digits fit in the
  // field.
  const std::vector<std::string> no_highest = {"--data", "d", "--target", "t", "--print", "p",
                                               "--first-id", "1-20"};
  // Each limit of the dialogue is met from both sides: --highest 30000 is not wide and 30001 is, a
  // field of 5 columns is not and one of 6 is, --isolates up to 999 is not and up to 1000 is.
  // Giving the default of --lowest, --first-new-id or --order in so many words doesn't make a run
  // wide, and neither does --table. In the row with 1-6 the second ID of kBase still fits, as it
  // begins in column 7.
  const Row rows[] = {
      {kBase, false, 1, 200, 1, IdOrder::kOld},
      {With({"--highest", "30000", "--lowest", "1", "--first-new-id", "1", "--order", "old",
             "--isolates", "1-999", "--table", "x.tsv"}),
       false, 1, 30000, 1, IdOrder::kOld},
      {With({"--highest", "30001"}), true, 1, 30001, 1, IdOrder::kOld},
      {no_highest, true, 1, INT64_MAX, 1, IdOrder::kOld},
      {With({"--first-id", "1-6"}), true, 1, 200, 1, IdOrder::kOld},
      {With({"--isolates", "1-1000"}), true, 1, 200, 1, IdOrder::kOld},
      {With({"--lowest", "0"}), true, 0, 200, 1, IdOrder::kOld},
      {With({"--first-new-id", "0"}), true, 1, 200, 0, IdOrder::kOld},
      {With({"--order", "degree-desc"}), true, 1, 200, 1, IdOrder::kDegreeDesc},
      {With({"--order", "degree-asc", "--highest", "9223372036854775807", "--lowest",
             "9223372036854775807"}),
       true, INT64_MAX, INT64_MAX, 1, IdOrder::kDegreeAsc},
      {With({"--order", "first-seen", "--first-new-id", "9223372036854775807"}), true, 1, 200,
       INT64_MAX, IdOrder::kFirstSeen},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    CommandLine line;
    ASSERT_EQ(Parse(row.args, line), "");
    // These choices are filled in for runs that aren't wide as well, so they are compared for both
    // kinds.
    const WideChoices& w = line.state.WideRun;
    EXPECT_EQ(w.Wide, row.wide);
    EXPECT_EQ(w.LowestId, row.lowest);
    EXPECT_EQ(w.HighestId, row.highest);
    EXPECT_EQ(w.FirstNewId, row.first_new_id);
    EXPECT_EQ(w.Order, row.order);
    // The RunState has a HighestId of its own, outside WideRun. It is compared just for runs
    // within the dialogue's limits; for a wide run the bound to go by is the one in WideRun.
    if (!row.wide) {
      EXPECT_EQ(line.state.HighestId, row.highest);
    }
  }
  // The list needs one element type, and std::pair{...} provides it: string literals of different
  // lengths all become const char*. The 201 is refused although it is in the general range,
  // because it lies above the highest ID, 200, that kBase gives; --lowest has to be compared after
  // --highest is known.
  for (auto [args, error] : {
           std::pair{With({"--order", "random"}),
                     "invalid --order 'random': expected old, degree-desc, degree-asc or "
                     "first-seen"},
           std::pair{With({"--lowest", "201"}),
                     "invalid --lowest '201': above the highest ID 200; expected a whole number "
                     "from 0 to 9223372036854775807"},
           std::pair{With({"--lowest", "-1"}),
                     "invalid --lowest '-1': expected a whole number from 0 to "
                     "9223372036854775807"},
           std::pair{With({"--first-new-id", "9223372036854775808"}),
                     "invalid --first-new-id '9223372036854775808': expected a whole number from "
                     "0 to 9223372036854775807"},
           std::pair{With({"--table", ""}),
                     "invalid --table '': expected the name of the table file to write"},
       }) {
    CommandLine line;
    EXPECT_EQ(Parse(args, line), error);
  }
}

// Every wrong or missing option: one line naming it, its value and what is
// allowed; whole values only, the dialogue's limits.
TEST(CommandLineTest, UsageErrors) {
  struct Row {
    std::vector<std::string> args;
    std::string error;
  };
  // The "expected" part is the same text whether an option is missing or its value is bad, so it
  // is kept in one place here and for columns below.
  const std::string name = "the name of an existing data file";
  const std::string columns = "START-END, columns from 1 to 200, at most 20 columns";
  // The rows also fix which error comes first. Options that can't be parsed come before missing
  // ones, and missing ones before bad values: --highest 2OO goes unmentioned while --data is
  // missing. In --isolates the range of both ends is checked before their order, so 5-0 is
  // "outside" and 5-4 "smaller". A line end inside a value is shown as $'\n', since a real one
  // would look like the start of another error.
  const Row rows[] = {
      // Options getopt_long refuses.
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--sec", "x"},
       "ambiguous option '--sec': could be --second-id, --secondary, --secondary-target, "
       "--secondary-ids, --secondary-first-id, --secondary-second-id, --secondary-keep, "
       "--second-field, --secondary-separator, --secondary-first-field, "
       "--secondary-second-field, --secondary-header"},
      {{"--force=yes"}, "--force takes no value"},
      {{"--data"}, "missing value for --data: expected the name of an existing data file"},
      {{"-t"}, "missing value for --target: expected the name of the target file to write"},
      {With({"friends.old"}), "unexpected argument 'friends.old'"},
      {{"--bo\ngus"}, "unknown option '--bo'$'\\n''gus'"},
      // Every missing option at once, a line each, before any value is
      // checked.
      {{"--target", "t", "--highest", "2OO"},
       "missing --data: expected " + name + "\nmissing --first-id: expected " + columns},
      {{"--data", "d", "--print", "p"},
       "missing --target: expected the name of the target file to write"
       "\nmissing --first-id: expected " + columns},
      {{"--data", "d", "--target", "t"},
       "missing --first-id: expected " + columns},
      {{"--data", "d", "--target", "t", "--print", "p", "--highest", "9"},
       "missing --first-id: expected " + columns},
      {With({"--data", ""}), "invalid --data '': expected " + name},
      // Standard input is one data file at most, standard output one output.
      {With({"--data", "-", "--secondary", "/dev/stdin", "--secondary-target", "s.new",
             "--secondary-first-id", "1-5"}),
       "--data '-' and --secondary '/dev/stdin' are both standard input; only one data file "
       "can be read from it"},
      {With({"--target", "-", "--print", "-"}),
       "--target '-' and --print '-' are both standard output; only one output can be written "
       "to it"},
      {With({"--print", "/dev/stdout", "--secondary", "s.dat", "--secondary-target", "-",
             "--secondary-first-id", "1-5"}),
       "--print '/dev/stdout' and --secondary-target '-' are both standard output; only one "
       "output can be written to it"},
      {With({"--target", "-", "--table", "/dev/stdout"}),
       "--target '-' and --table '/dev/stdout' are both standard output; only one output can "
       "be written to it"},
      {With({"--line-end", "cr"}), "invalid --line-end 'cr': expected crlf or lf"},
      {With({"--line-end", "LF"}), "invalid --line-end 'LF': expected crlf or lf"},
      // Whole numbers only, in the dialogue's ranges.
      {{"--data", "d", "--target", "t", "--print", "p", "--first-id", "1-5", "--highest",
        "2OO"},
       "invalid --highest '2OO': expected a whole number from 1 to "
       "9223372036854775807"},
      {{"--data", "d", "--target", "t", "--print", "p", "--first-id", "1-5", "--highest",
        "0"},
       "invalid --highest '0': expected a whole number from 1 to "
       "9223372036854775807"},
      {{"--data", "d", "--target", "t", "--print", "p", "--first-id", "1-5", "--highest",
        "9223372036854775808"},
       "invalid --highest '9223372036854775808': expected a whole number from 1 to "
       "9223372036854775807"},
      {{"--data", "d", "--target", "t", "--print", "p", "--first-id", "1-5", "--highest",
        " 200"},
       "invalid --highest ' 200': expected a whole number from 1 to "
       "9223372036854775807"},
      {{"--data", "d", "--target", "t", "--print", "p", "--first-id", "1-5", "--highest",
        "+200"},
       "invalid --highest '+200': expected a whole number from 1 to "
       "9223372036854775807"},
      {{"--data", "d", "--target", "t", "--print", "p", "--first-id", "1-5", "--highest",
        "99999999999999999999"},
       "invalid --highest '99999999999999999999': expected a whole number from 1 to "
       "9223372036854775807"},
      {With({"--keep", "101"}), "invalid --keep '101': expected a whole number from 0 to 100"},
      {With({"--keep", "-1"}), "invalid --keep '-1': expected a whole number from 0 to 100"},
      {With({"--ids", "3"}), "invalid --ids '3': expected 1 or 2"},
      {With({"--ids", "0"}), "invalid --ids '0': expected 1 or 2"},
      // The column rules, each fault as the dialogue finds it first.
      {{"--data", "d", "--target", "t", "--print", "p", "--highest", "9", "--first-id", "5"},
       "invalid --first-id '5': expected " + columns},
      {{"--data", "d", "--target", "t", "--print", "p", "--highest", "9", "--first-id", "1-5x"},
       "invalid --first-id '1-5x': expected " + columns},
      {{"--data", "d", "--target", "t", "--print", "p", "--highest", "9", "--first-id", "7-3"},
       "invalid --first-id '7-3': the ending column comes before the starting column; "
       "expected " + columns},
      {{"--data", "d", "--target", "t", "--print", "p", "--highest", "9", "--first-id", "0-3"},
       "invalid --first-id '0-3': outside columns 1 to 200; expected " + columns},
      {{"--data", "d", "--target", "t", "--print", "p", "--highest", "9", "--first-id",
        "198-203"},
       "invalid --first-id '198-203': outside columns 1 to 200; expected " + columns},
      {{"--data", "d", "--target", "t", "--print", "p", "--highest", "9", "--first-id", "1-21"},
       "invalid --first-id '1-21': wider than 20 columns; expected " + columns},
      {{"--data", "d", "--target", "t", "--print", "p", "--highest", "9", "--first-id", "3-7",
        "--second-id", "7-9"},
       "invalid --second-id '7-9': the second ID must begin after the first ID's last column "
       "(7); expected " + columns},
      {{"--data", "d", "--target", "t", "--print", "p", "--highest", "9", "--first-id", "6-7",
        "--second-id", "1-2"},
       "invalid --second-id '1-2': the second ID must begin after the first ID's last column "
       "(7); expected " + columns},
      {{"--data", "d", "--target", "t", "--print", "p", "--highest", "9", "--first-id", "1-5",
        "--ids", "2"},
       "--ids 2 needs --second-id"},
      {With({"--ids", "1"}), "--second-id is not used with --ids 1"},
      // The secondary data file and which options need which.
      {With({"--secondary-target", "s.new"}), "--secondary-target needs --secondary"},
      {With({"--secondary-keep", "3"}), "--secondary-keep needs --secondary"},
      {With({"--secondary", "s.dat"}),
       "missing --secondary-target: expected the name of the target file to write"
       "\nmissing --secondary-first-id: expected " + columns},
      {With({"--secondary", "s.dat", "--secondary-first-id", "1-5"}),
       "missing --secondary-target: expected the name of the target file to write"},
      {With({"--secondary", "s.dat", "--secondary-target", "s.new"}),
       "missing --secondary-first-id: expected " + columns},
      {With({"--secondary", "s.dat", "--secondary-target", "s.new", "--secondary-first-id",
             "1-21"}),
       "invalid --secondary-first-id '1-21': wider than 20 columns; expected " + columns},
      {With({"--list-from", "all"}),
       "invalid --list-from 'all': expected primary, secondary or both"},
      {With({"--list-from", "both"}), "--list-from both needs --secondary"},
      {With({"--list-from", "secondary"}), "--list-from secondary needs --secondary"},
      {With({"--isolates", "2"}),
       "invalid --isolates '2': expected MIN-MAX, whole numbers with 1 <= MIN <= MAX <= "
       "9223372036854775807"},
      {With({"--isolates", "0-5"}),
       "invalid --isolates '0-5': the minimum is outside 1 to 9223372036854775807; "
       "expected MIN-MAX, whole numbers with 1 <= MIN <= MAX <= 9223372036854775807"},
      {With({"--isolates", "5-0"}),
       "invalid --isolates '5-0': the maximum is outside 1 to 9223372036854775807; "
       "expected MIN-MAX, whole numbers with 1 <= MIN <= MAX <= 9223372036854775807"},
      {With({"--isolates", "5-4"}),
       "invalid --isolates '5-4': the maximum is smaller than the minimum; "
       "expected MIN-MAX, whole numbers with 1 <= MIN <= MAX <= 9223372036854775807"},
      {With({"--link-file", "primary"}), "--link-file needs --isolates"},
      {With({"--isolates", "2-6", "--link-file", "links.dat"}),
       "invalid --link-file 'links.dat': expected primary or secondary"},
      {With({"--isolates", "2-6", "--link-file", "secondary"}),
       "--link-file secondary needs --secondary"},
      // A link file of one ID a line holds no links: every node would go.
      {{"--data", "d", "--target", "t", "--print", "p", "--highest", "9", "--first-id", "1-5",
        "--isolates", "2-6"},
       "the link file 'd' (--data) has one ID a line: it holds no links, so --isolates would "
       "remove every node"},
      {With({"--secondary", "s.dat", "--secondary-target", "s.new", "--secondary-first-id",
             "1-5", "--isolates", "2-6", "--link-file", "secondary"}),
       "the link file 's.dat' (--secondary) has one ID a line: it holds no links, so "
       "--isolates would remove every node"},
  };
  for (const Row& row : rows) {
    CommandLine line;
    // The whole text is compared, including the number and order of joined lines. Nothing is
    // asserted about what line holds after an error.
    EXPECT_EQ(Parse(row.args, line), row.error) << ::testing::PrintToString(row.args);
  }
}

// A file of separated fields: its separator, its ID fields by number, its
// header lines and comments; the options of fixed columns refused beside
// them.
TEST(CommandLineTest, SeparatedFields) {
  // Has no layout at all, neither --first-id nor --first-field, because the two kinds exclude each
  // other; every list built on it must bring its own.
  const std::vector<std::string> base = {"--data", "d", "--target", "t", "--print", "p",
                                         "--highest", "9"};
  auto args = [&](std::vector<std::string> more) {
    std::vector<std::string> all = base;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  struct Accepted {
    std::vector<std::string> more;
    // The expected layout. Without --separator the kind is whitespace and the separator a blank;
    // without --comments the characters are "#%". For one ID, second is 0, which stands for no
    // second field.
    SeparatorKind kind;
    char separator;
    int ids;
    int32_t first;
    int32_t second;
    int64_t header;
    std::string comments;
    bool drop;
  } accepted[] = {
      {{"--separator", "tab", "--first-field", "1", "--second-field", "2"},
       SeparatorKind::kCharacter, '\t', 2, 1, 2, 0, "#%", false},
      {{"--first-field", "3"}, SeparatorKind::kWhitespace, ' ', 1, 3, 0, 0, "#%", false},
      {{"--separator", "comma", "--first-field", "2", "--second-field", "1", "--header", "1",
        "--comments", "", "--drop-comments"},
       SeparatorKind::kCharacter, ',', 2, 2, 1, 1, "", true},
      {{"--separator", ";", "--first-field", "1", "--comments", "!"},
       SeparatorKind::kCharacter, ';', 1, 1, 0, 0, "!", false},
  };
  for (const Accepted& a : accepted) {
    CommandLine line;
    ASSERT_EQ(Parse(args(a.more), line), "") << testing::PrintToString(a.more);
    const DataFileLayout& p = line.state.Primary;
    EXPECT_TRUE(p.Delimited);
    // The number of IDs is held twice, in the layout and in its Fields, and the two must agree. It
    // follows from --second-field, as it follows from --second-id for fixed columns.
    EXPECT_EQ(p.IdsPerLine, a.ids);
    EXPECT_EQ(p.Fields.kind, a.kind);
    EXPECT_EQ(p.Fields.separator, a.separator);
    EXPECT_EQ(p.Fields.ids, a.ids);
    // The order given is kept: with --first-field 2 and --second-field 1, fields[0] is 2 and
    // fields[1] is 1. Unlike fixed columns, the second ID may stand before the first; only the
    // same field for both is refused.
    EXPECT_EQ(p.Fields.fields[0], a.first);
    EXPECT_EQ(p.Fields.fields[1], a.ids == 2 ? a.second : 0);
    EXPECT_EQ(p.Fields.header, a.header);
    EXPECT_EQ(p.Fields.comments, a.comments);
    EXPECT_EQ(p.Fields.drop_comments, a.drop);
    // An option without "secondary-" in its name must not change the secondary layout.
    EXPECT_FALSE(line.state.Secondary.Delimited);
  }
  // The secondary file's own layout.
  CommandLine line;
  // The two files of a run may have different kinds of layout: fixed columns in the primary one
  // and separated fields in the secondary one. So what is refused beside --first-field is checked
  // within a file's own options, not across the run.
  ASSERT_EQ(Parse(args({"--first-id", "1-5", "--secondary", "s", "--secondary-target", "st",
                        "--secondary-separator", "space", "--secondary-first-field", "2",
                        "--secondary-header", "2"}),
                  line),
            "");
  EXPECT_FALSE(line.state.Primary.Delimited);
  EXPECT_TRUE(line.state.Secondary.Delimited);
  EXPECT_EQ(line.state.Secondary.Fields.separator, ' ');
  EXPECT_EQ(line.state.Secondary.Fields.fields[0], 2);
  EXPECT_EQ(line.state.Secondary.Fields.header, 2);

  const std::string field = "a field number from 1 to 1000000";
  // Refusals that go with separated fields: values out of range, options of one kind of layout
  // given beside the other, and options that need another one. --first-field 1000001 is one above
  // the limit, and --second-field 2 beside --first-field 2 would read the same field twice.
  struct Refused {
    std::vector<std::string> more;
    std::string error;
  } refused[] = {
      {{"--separator", "tab"}, "missing --first-field: expected " + field},
      {{"--separator", "tabs", "--first-field", "1"},
       "invalid --separator 'tabs': expected tab, comma, space, whitespace or one character "
       "(not a digit or a double quote)"},
      {{"--separator", "\"", "--first-field", "1"},
       "invalid --separator '\"': expected tab, comma, space, whitespace or one character "
       "(not a digit or a double quote)"},
      {{"--first-field", "0"}, "invalid --first-field '0': expected " + field},
      {{"--first-field", "1000001"}, "invalid --first-field '1000001': expected " + field},
      {{"--first-field", "2", "--second-field", "2"},
       "invalid --second-field '2': the first ID is in field 2; expected " + field},
      {{"--first-field", "1", "--header", "-1"},
       "invalid --header '-1': expected a whole number of lines, 0 or more"},
      {{"--first-field", "1", "--keep", "3"},
       "--keep is not used with --separator or --first-field: the file has separated fields"},
      {{"--first-id", "1-5", "--first-field", "1"},
       "--first-id is not used with --separator or --first-field: the file has separated "
       "fields"},
      {{"--first-id", "1-5", "--header", "1"}, "--header needs --first-field"},
      {{"--first-id", "1-5", "--drop-comments"},
       "--drop-comments needs a file of separated fields (--separator or --first-field)"},
      {{"--first-field", "1", "--comments", "#\n"},
       "invalid --comments '#'$'\\n': a line end begins no line; expected the characters "
       "that begin a comment line (none: \"\")"},
      {{"--first-id", "1-5", "--secondary-first-field", "1"},
       "--secondary-first-field needs --secondary"},
  };
  for (const Refused& r : refused) {
    CommandLine line;
    EXPECT_EQ(Parse(args(r.more), line), r.error) << testing::PrintToString(r.more);
  }
}

}  // namespace
