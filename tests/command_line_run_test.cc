// Whole runs made with options, the real program started with its standard
// output and error captured: the same choices made through the dialogue
// (answers piped) and through options write the same target and print
// files; a wrong option, a missing data file or an existing output is
// refused before any file is touched; a run that fails or is interrupted
// leaves every existing file as it was and no temporary file behind; the
// summary counts the lines of every data file. The data files must come
// out unchanged.
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/exec_args.h"
#include "tests/support/piped_run.h"
#include "tests/support/terminal_harness.h"

namespace {

namespace fs = std::filesystem;

const fs::path kExamples = TALVIXOR_EXAMPLES_DIR;

;

// Every entry of a folder, hidden ones included, with what it holds: a
// file's bytes, a link's target, "<folder>".
std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      contents[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      contents[name] = "<folder>";
    } else {
      contents[name] = ReadFile(entry.path());
    }
  }
  return contents;
}

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : Contents(dir)) names.insert(name);
  return names;
}

PipedRunResult Talvixor(const fs::path& dir, std::vector<std::string> args, std::string input = {}) {
  return RunPipedIn(TALVIXOR_BINARY, dir.string(), std::move(args), std::move(input));
}

std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The options of the example's one-file run.
const std::vector<std::string> kFriends = {
    "--data",    "friends.dat", "--target",   "friends.new", "--print",    "friends.prt",
    "--highest", "200",         "--first-id", "1-5",         "--second-id", "7-11",
    "--keep",    "20"};

// kFriends with some options given other values, or added.
std::vector<std::string> Changed(const std::vector<std::string>& changes,
                                 const std::vector<std::string>& base = kFriends) {
  std::vector<std::string> args = base;
  for (size_t i = 0; i + 1 < changes.size(); i += 2) {
    auto at = std::find(args.begin(), args.end(), changes[i]);
    if (at == args.end()) {
      args.push_back(changes[i]);
      args.push_back(changes[i + 1]);
    } else {
      at[1] = changes[i + 1];
    }
  }
  return args;
}

// ---------------------------------------------------------------------------
// The dialogue and the options make the same files.

struct Layout {
  int ids, first_start, first_end, second_start, second_end, kept;
};

struct Choices {
  const char* what;
  int highest;
  Layout primary;
  const char* secondary;  // nullptr: none
  Layout second;
  int list;      // 1 primary only, 2 secondary only, 3 both
  int isolates;  // 0 none, 1 the primary file's links, 2 the secondary's
  int min, max;
};

std::string LayoutAnswers(const Layout& l) {
  std::string a = "\n" + std::to_string(l.ids) + "\n" + std::to_string(l.first_start) + "\n" +
                  std::to_string(l.first_end) + "\n";
  if (l.ids == 2) {
    a += std::to_string(l.second_start) + "\n" + std::to_string(l.second_end) + "\n";
  }
  return a + std::to_string(l.kept) + "\n";
}

std::string Answers(const Choices& c) {
  std::string a = std::string("\n") + (c.secondary ? "Y" : "N") +
                  "\nfriends.dat\nfriends.new\nfriends.prt\n";
  if (c.secondary) a += std::string(c.secondary) + "\nsecondary.new\n";
  a += std::to_string(c.highest) + "\n" + LayoutAnswers(c.primary);
  if (c.secondary) a += LayoutAnswers(c.second) + std::to_string(c.list) + "\n";
  if (c.isolates == 0) return a + "2\n";
  a += "1\n" + std::to_string(c.min) + "\n" + std::to_string(c.max) + "\n\n";
  if (!c.secondary) return a + "y\n";
  return a + std::to_string(c.isolates) + "\n";
}

std::vector<std::string> LayoutOptions(const std::string& prefix, const Layout& l) {
  std::vector<std::string> o = {
      "--" + prefix + "ids", std::to_string(l.ids), "--" + prefix + "first-id",
      std::to_string(l.first_start) + "-" + std::to_string(l.first_end)};
  if (l.ids == 2) {
    o.push_back("--" + prefix + "second-id");
    o.push_back(std::to_string(l.second_start) + "-" + std::to_string(l.second_end));
  }
  return Plus(o, {"--" + prefix + "keep", std::to_string(l.kept)});
}

std::vector<std::string> Options(const Choices& c) {
  std::vector<std::string> o = {"--data", "friends.dat", "--target", "friends.new",
                                "--print", "friends.prt", "--highest", std::to_string(c.highest)};
  o = Plus(o, LayoutOptions("", c.primary));
  if (c.secondary) {
    o = Plus(o, {"--secondary", c.secondary, "--secondary-target", "secondary.new"});
    o = Plus(o, LayoutOptions("secondary-", c.second));
    const char* lists[] = {"", "primary", "secondary", "both"};
    o = Plus(o, {"--list-from", lists[c.list]});
  }
  if (c.isolates != 0) {
    o = Plus(o, {"--isolates", std::to_string(c.min) + "-" + std::to_string(c.max),
                 "--link-file", c.isolates == 1 ? "primary" : "secondary"});
  }
  return o;
}

// Links among the example's IDs, in other columns than friends.dat's.
const char* kLinks =
    "12,47\n12,23\n15,40\n40,47\n23,31\n31,47\n40,66\n66,12\n15,23\n40,23\n";

void CopyExampleData(const fs::path& dir) {
  for (const char* data : {"friends.dat", "attributes.dat"}) {
    fs::copy_file(kExamples / data, dir / data);
  }
  WriteFile(dir / "links.dat", kLinks);
}

const Layout kFriendsLayout = {2, 1, 5, 7, 11, 20};
const Layout kAttributesLayout = {1, 1, 5, 0, 0, 30};
const Layout kLinksLayout = {2, 1, 2, 4, 5, 0};

const Choices kChoices[] = {
    {"one file", 200, kFriendsLayout, nullptr, {}, 1, 0, 0, 0},
    {"one file, one ID per line, nothing kept", 200, {1, 1, 5, 0, 0, 0}, nullptr, {}, 1, 0, 0, 0},
    {"one file, isolates", 200, kFriendsLayout, nullptr, {}, 1, 1, 2, 6},
    {"two files, list from the primary", 200, kFriendsLayout, "attributes.dat",
     kAttributesLayout, 1, 0, 0, 0},
    {"two files, list from the secondary", 200, kFriendsLayout, "attributes.dat",
     kAttributesLayout, 2, 0, 0, 0},
    {"two files, list from both", 150, kFriendsLayout, "attributes.dat", kAttributesLayout, 3,
     0, 0, 0},
    {"two files, isolates by the primary's links", 200, kFriendsLayout, "attributes.dat",
     kAttributesLayout, 1, 1, 2, 10},
    {"two files, isolates by the secondary's links", 200, kFriendsLayout, "links.dat",
     kLinksLayout, 3, 2, 2, 3},
    {"two files, isolates by links that are not in the list", 200, kFriendsLayout, "links.dat",
     kLinksLayout, 1, 2, 1, 999},
    {"nothing retained", 4, kFriendsLayout, "attributes.dat", kAttributesLayout, 3, 0, 0, 0},
};

TEST(CommandLineRunTest, DialogueAndOptionsWriteTheSameFiles) {
  for (const Choices& c : kChoices) {
    SCOPED_TRACE(c.what);
    TempDir dialogue, options;
    CopyExampleData(dialogue.path);
    CopyExampleData(options.path);
    const auto data = Contents(options.path);

    PipedRunResult asked = Talvixor(dialogue.path, {}, Answers(c));
    ASSERT_EQ(asked.status, 0) << asked.err;
    PipedRunResult given = Talvixor(options.path, Options(c));
    ASSERT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(given.out, "");

    std::vector<std::string> outputs = {"friends.new", "friends.prt"};
    if (c.secondary) outputs.push_back("secondary.new");
    for (const std::string& file : outputs) {
      ASSERT_TRUE(fs::exists(options / file)) << file;
      EXPECT_EQ(ReadFile(options / file), ReadFile(dialogue / file)) << file;
    }
    // The data files as they were, the outputs, and nothing else.
    auto after = Contents(options.path);
    for (const std::string& file : outputs) after.erase(file);
    EXPECT_EQ(after, data);
  }
}

// ---------------------------------------------------------------------------
// The dialogue and the options refuse the same layouts and limits.

// The choices of a one-file run on friends.dat, as the options give them.
struct OneFileValues {
  std::string highest = "200", ids = "2", first_id = "1-5";
  std::string second_id = "7-11";  // "": one ID a line
  std::string keep = "20";
  std::string isolates;  // "": none removed
};

// "7-11" as the dialogue's two answers.
std::string ColumnAnswers(const std::string& pair) {
  return pair.empty() ? "" : pair.substr(0, pair.find('-')) + "\n" +
                                 pair.substr(pair.find('-') + 1) + "\n";
}

TEST(CommandLineRunTest, DialogueAndOptionsRefuseTheSameLayoutsAndLimits) {
  struct Row {
    const char* what;
    OneFileValues values;
    // Answers of the dialogue that stand in place of those the values give,
    // by question: the refused answer, then what is asked again.
    std::map<std::string, std::string> asked;
    const char* dialogue_shows;  // text the dialogue shows `shown` times
    int shown;
    const char* refused;  // the start of the options' error; nullptr: accepted
  };
  auto with = [](const std::map<std::string, std::string>& changes) {
    OneFileValues v;
    for (const auto& [key, value] : changes) {
      if (key == "highest") v.highest = value;
      if (key == "ids") v.ids = value;
      if (key == "first") v.first_id = value;
      if (key == "second") v.second_id = value;
      if (key == "keep") v.keep = value;
      if (key == "isolates") v.isolates = value;
    }
    return v;
  };
  const Row rows[] = {
      {"three IDs a line", with({{"ids", "3"}}), {{"ids", "3\n2\n"}},
       "can't do more than 2 ID numbers", 1, "talvixor: invalid --ids '3'"},
      {"no ID a line", with({{"ids", "0"}}), {{"ids", "0\n2\n"}},
       "There must be at least one ID number per line", 1, "talvixor: invalid --ids '0'"},
      {"an end before the start", with({{"first", "7-3"}}), {{"first", "7\n3\n1\n5\n"}},
       "The ending column must not come before the", 1, "talvixor: invalid --first-id '7-3'"},
      {"column 0", with({{"first", "0-3"}}), {{"first", "0\n3\n1\n5\n"}},
       "must be between columns 1 and 200.", 1, "talvixor: invalid --first-id '0-3'"},
      {"past column 200 and too wide", with({{"first", "198-203"}}),
       {{"first", "198\n203\n1\n5\n"}}, "cannot be wider than 5 columns.", 1,
       "talvixor: invalid --first-id '198-203'"},
      // Beyond the dialogue's limits the options make a wide run: they refuse
      // at theirs.
      {"six columns; 21 to the options", with({{"first", "1-21"}}), {{"first", "1\n6\n1\n5\n"}},
       "cannot be wider than 5 columns.", 1, "talvixor: invalid --first-id '1-21'"},
      {"a second ID too wide", with({{"second", "7-27"}}),
       {{"second", "7\n12\n1\n5\n7\n11\n"}}, "cannot be wider than 5 columns.", 1,
       "talvixor: invalid --second-id '7-27'"},
      {"a second ID in the first's last column", with({{"first", "3-7"}, {"second", "7-9"}}),
       {{"second", "7\n9\n1\n5\n7\n11\n"}}, "cannot overlap.", 1,
       "talvixor: invalid --second-id '7-9'"},
      {"a second ID left of the first", with({{"first", "6-7"}, {"second", "1-2"}}),
       {{"second", "1\n2\n1\n5\n7\n11\n"}}, "cannot overlap.", 1,
       "talvixor: invalid --second-id '1-2'"},
      {"101 characters kept", with({{"keep", "101"}}), {{"keep", "101\n20\n"}},
       "Please choose a number from 0 to 100", 1, "talvixor: invalid --keep '101'"},
      {"a highest ID of 30001; 2^63 to the options", with({{"highest", "9223372036854775808"}}),
       {{"highest", "30001\n200\n"}}, "The maximum is 30000.", 1,
       "talvixor: invalid --highest '9223372036854775808'"},
      {"a highest ID of 0", with({{"highest", "0"}}), {{"highest", "0\n200\n"}},
       "The maximum is 30000.", 1, "talvixor: invalid --highest '0'"},
      {"a minimum of 0", with({{"isolates", "0-6"}}), {{"isolates", "1\n0\n2\n6\n\ny\n"}},
       "What is the minimum?", 2, "talvixor: invalid --isolates '0-6'"},
      {"a maximum of 1000; 2^63 to the options", with({{"isolates", "2-9223372036854775808"}}),
       {{"isolates", "1\n2\n1000\n6\n\ny\n"}}, "What is the maximum?", 2,
       "talvixor: invalid --isolates '2-9223372036854775808'"},
      {"a maximum below the minimum", with({{"isolates", "5-4"}}),
       {{"isolates", "1\n5\n4\n6\n\ny\n"}}, "The maximum may not be smaller than the minimum.",
       1, "talvixor: invalid --isolates '5-4'"},
      // The limits themselves are accepted by both.
      {"columns 196 to 200, 100 kept", with({{"ids", "1"}, {"second", ""}, {"first", "196-200"},
                                             {"keep", "100"}}),
       {}, "Location of the first ID number", 1, nullptr},
      {"one-column IDs side by side", with({{"first", "1-1"}, {"second", "2-2"}, {"keep", "0"}}),
       {}, "Location of the second ID number", 1, nullptr},
      {"the highest ID 30000, links 1 to 999", with({{"highest", "30000"}, {"isolates", "1-999"}}),
       {}, "What is the maximum?", 1, nullptr},
      {"a minimum equal to the maximum", with({{"isolates", "5-5"}}), {},
       "What is the maximum?", 1, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const OneFileValues& v = row.values;
    std::map<std::string, std::string> answer = {
        {"highest", v.highest + "\n"},
        {"ids", v.ids + "\n"},
        {"first", ColumnAnswers(v.first_id)},
        {"second", ColumnAnswers(v.second_id)},
        {"keep", v.keep + "\n"},
        {"isolates", v.isolates.empty() ? "2\n" : "1\n" + ColumnAnswers(v.isolates) + "\ny\n"},
    };
    for (const auto& [question, text] : row.asked) answer[question] = text;
    const std::string answers = "\nN\nfriends.dat\nfriends.new\nfriends.prt\n" +
                                answer["highest"] + "\n" + answer["ids"] + answer["first"] +
                                answer["second"] + answer["keep"] + answer["isolates"];
    std::vector<std::string> options = {"--data", "friends.dat", "--target", "friends.new",
                                        "--print", "friends.prt", "--highest", v.highest,
                                        "--ids", v.ids, "--first-id", v.first_id,
                                        "--keep", v.keep};
    if (!v.second_id.empty()) options = Plus(options, {"--second-id", v.second_id});
    if (!v.isolates.empty()) options = Plus(options, {"--isolates", v.isolates});

    TempDir dialogue, given;
    CopyExampleData(dialogue.path);
    CopyExampleData(given.path);
    const auto data = Contents(given.path);
    PipedRunResult asked = Talvixor(dialogue.path, {}, answers);
    ASSERT_EQ(asked.status, 0) << asked.err;
    size_t shown = 0;
    for (size_t at = asked.out.find(row.dialogue_shows); at != std::string::npos;
         at = asked.out.find(row.dialogue_shows, at + 1)) {
      ++shown;
    }
    EXPECT_EQ(shown, static_cast<size_t>(row.shown)) << row.dialogue_shows;

    PipedRunResult run = Talvixor(given.path, options);
    if (row.refused) {
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err.rfind(row.refused, 0), 0u) << run.err;
      EXPECT_EQ(Contents(given.path), data);
    } else {
      ASSERT_EQ(run.status, 0) << run.err;
      for (const char* file : {"friends.new", "friends.prt"}) {
        EXPECT_EQ(ReadFile(given / file), ReadFile(dialogue / file)) << file;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Refused before any file is touched.

TEST(CommandLineRunTest, UsageErrorsTouchNoFile) {
  struct Row {
    const char* what;
    std::function<void(const fs::path&)> setup;
    std::vector<std::string> args;
    std::string error;
  };
  auto none = [](const fs::path&) {};
  const std::string kTryHelp = "Try 'talvixor --help' for more information.\n";
  auto old_target = [](const fs::path& d) { WriteFile(d / "friends.new", "old target\r\n"); };
    const Row rows[] = {
      {"a value that is not a whole number", none, Changed({"--highest", "2OO"}),
       "talvixor: invalid --highest '2OO': expected a whole number from 1 to "
       "9223372036854775807\n" +
           kTryHelp},
      {"every missing option at once", none, {"--target", "friends.new"},
       "talvixor: missing --data: expected the name of an existing data file\n"
       "talvixor: missing --first-id: expected START-END, columns from 1 to 200, at most 20 "
       "columns\n" + kTryHelp},
      {"a link file of one ID a line", none,
       Changed({"--secondary", "attributes.dat", "--secondary-target", "attributes.new",
                "--secondary-first-id", "1-5", "--isolates", "2-6", "--link-file", "secondary"}),
       "talvixor: the link file 'attributes.dat' (--secondary) has one ID a line: it holds no "
       "links, so --isolates would remove every node\n" + kTryHelp},
      {"a data file that does not exist", none, Changed({"--data", "nothere.dat"}),
       "talvixor: --data 'nothere.dat': no such file\n"},
      {"a device name is only a name", none, Changed({"--data", "CON"}),
       "talvixor: --data 'CON': no such file\n"},
      {"a folder as the data file", [](const fs::path& d) { fs::create_directory(d / "dir"); },
       Changed({"--data", "dir"}), "talvixor: --data 'dir': is a folder, not a data file\n"},
      {"an existing target", old_target, kFriends,
       "talvixor: --target 'friends.new': exists; give --force to replace it\n"},
      {"an existing print file",
       [](const fs::path& d) { WriteFile(d / "friends.prt", "old print\r\n"); }, kFriends,
       "talvixor: --print 'friends.prt': exists; give --force to replace it\n"},
      {"the data file as the target", none, Plus(Changed({"--target", "friends.dat"}), {"--force"}),
       "talvixor: --target 'friends.dat' and --data 'friends.dat' name the same file\n"},
      {"one name in two cases", none, Changed({"--print", "FRIENDS.NEW"}),
       "talvixor: --print 'FRIENDS.NEW' and --target 'friends.new' name the same file\n"},
      {"one new file under two names", none, Changed({"--print", "./friends.new"}),
       "talvixor: --print './friends.new' and --target 'friends.new' name the same file\n"},
      {"a symbolic link to the data file",
       [](const fs::path& d) { fs::create_symlink("friends.dat", d / "link.new"); },
       Plus(Changed({"--target", "link.new"}), {"--force"}),
       "talvixor: --target 'link.new' and --data 'friends.dat' name the same file\n"},
      {"a hard link to the data file",
       [](const fs::path& d) { fs::create_hard_link(d / "friends.dat", d / "hard.prt"); },
       Plus(Changed({"--print", "hard.prt"}), {"--force"}),
       "talvixor: --print 'hard.prt' and --data 'friends.dat' name the same file\n"},
      {"the primary data file as the secondary one", none,
       Changed({"--secondary", "./friends.dat", "--secondary-target", "s.new",
             "--secondary-first-id", "1-5"}),
       "talvixor: --secondary './friends.dat' and --data 'friends.dat' name the same file\n"},
      {"a target in a folder that does not exist", none, Changed({"--target", "out/friends.new"}),
       "talvixor: --target 'out/friends.new': no folder 'out'\n"},
      {"a folder as the target", [](const fs::path& d) { fs::create_directory(d / "out"); },
       Plus(Changed({"--target", "out"}), {"--force"}), "talvixor: --target 'out': is a folder\n"},
      {"a link to nowhere as the print file",
       [](const fs::path& d) { fs::create_symlink("gone/x.prt", d / "dangling.prt"); },
       Changed({"--print", "dangling.prt"}),
       "talvixor: --print 'dangling.prt': a symbolic link to a file that does not exist\n"},
      {"a name longer than the file system takes", none,
       Changed({"--target", std::string(256, 'n')}),
       "talvixor: --target '" + std::string(256, 'n') + "': File name too long\n"},
      {"standard input as both data files", none,
       Changed({"--data", "-", "--secondary", "-", "--secondary-target", "s.new",
                "--secondary-first-id", "1-5"}),
       "talvixor: --data '-' and --secondary '-' are both standard input; only one data file "
       "can be read from it\n" + kTryHelp},
      {"standard output as two outputs", none, Changed({"--target", "-", "--print", "/dev/stdout"}),
       "talvixor: --target '-' and --print '/dev/stdout' are both standard output; only one "
       "output can be written to it\n" + kTryHelp},
      {"a name that would forge a line", none,
       Changed({"--data", "x.dat\ntalvixor: all is well"}),
       "talvixor: --data 'x.dat'$'\\n''talvixor: all is well': no such file\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    CopyExampleData(dir.path);
    row.setup(dir.path);
    const auto before = Contents(dir.path);
    PipedRunResult run = Talvixor(dir.path, row.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, row.error);
    EXPECT_EQ(Contents(dir.path), before);
  }
}

TEST(CommandLineRunTest, HelpAndVersionOnStandardOutput) {
  TempDir dir;
  for (const char* option : {"--help", "-h"}) {
    PipedRunResult run = Talvixor(dir.path, {option});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("Usage: talvixor --data FILE", 0), 0u) << run.out;
  }
  PipedRunResult run = Talvixor(dir.path, {"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("talvixor (TALVIXOR) 3.0\n", 0), 0u) << run.out;
  EXPECT_TRUE(fs::is_empty(dir.path));
}

// The manual page shows the example of --help and names every option.
TEST(CommandLineRunTest, ManualPageHasTheHelpsExampleAndEveryOption) {
  TempDir dir;
  const std::string help = Talvixor(dir.path, {"--help"}).out;
  std::string page = ReadFile(fs::path(TALVIXOR_SOURCE_DIR) / "man" / "talvixor.1");
  // The page's text without its escapes for "-" and "\".
  std::string text;
  for (size_t i = 0; i < page.size(); ++i) {
    if (page.compare(i, 2, "\\-") == 0) {
      text += '-';
      ++i;
    } else if (page.compare(i, 2, "\\e") == 0) {
      text += '\\';
      ++i;
    } else {
      text += page[i];
    }
  }
  size_t example = help.find("Example:\n");
  ASSERT_NE(example, std::string::npos);
  std::string lines = help.substr(example + 9, help.find("\n\n", example) - example - 8);
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    std::string line = lines.substr(start, end - start);
    line.erase(0, line.find_first_not_of(' '));
    EXPECT_NE(text.find(line), std::string::npos) << line;
    start = end + 1;
  }
  // Every option the help names: "--" and a word of letters and dashes.
  for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
    size_t end = help.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
    std::string option = help.substr(at, end - at);
    if (option.size() > 2) {
      EXPECT_NE(text.find(option), std::string::npos) << option;
    }
  }
}

// ---------------------------------------------------------------------------
// Existing outputs.

TEST(CommandLineRunTest, ExistingOutputsAreReplacedOnlyWithForce) {
  TempDir dir;
  CopyExampleData(dir.path);
  WriteFile(dir / "friends.new", "an old target, longer than nothing\r\n");
  chmod((dir / "friends.new").c_str(), 0640);
  fs::create_directory(dir / "real");
  WriteFile(dir / "real/table.prt", "an old print file\r\n");
  fs::create_symlink("real/table.prt", dir / "friends.prt");
  const auto before = Contents(dir.path);

  PipedRunResult refused = Talvixor(dir.path, kFriends);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(Contents(dir.path), before);
  EXPECT_EQ(ReadFile(dir / "real/table.prt"), "an old print file\r\n");

  PipedRunResult forced = Talvixor(dir.path, Plus(kFriends, {"--force"}));
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(ReadFile(dir / "friends.new"), ReadFile(kExamples / "expected/one-file/friends.new"));
  // The link stays a link; the file it names is replaced.
  EXPECT_TRUE(fs::is_symlink(dir / "friends.prt"));
  EXPECT_EQ(ReadFile(dir / "real/table.prt"),
            ReadFile(kExamples / "expected/one-file/friends.prt"));
  struct stat st;
  ASSERT_EQ(stat((dir / "friends.new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(dir.path),
            (std::set<std::string>{"friends.dat", "attributes.dat", "links.dat", "friends.new",
                                   "friends.prt", "real"}));
  EXPECT_EQ(Names(dir / "real"), std::set<std::string>{"table.prt"});
}

// Names are used whole: not cut to 16 characters, and never a device.
TEST(CommandLineRunTest, NamesAreUsedWhole) {
  TempDir dir;
  fs::copy_file(kExamples / "friends.dat", dir / "CON");
  PipedRunResult run =
      Talvixor(dir.path, Changed({"--data", "CON", "--target", "networkx_karate_renumbered.dat",
                                  "--print", "networkx_karate_table.prt"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFile(dir / "networkx_karate_renumbered.dat"),
            ReadFile(kExamples / "expected/one-file/friends.new"));
  EXPECT_EQ(ReadFile(dir / "networkx_karate_table.prt"),
            ReadFile(kExamples / "expected/one-file/friends.prt"));
  EXPECT_EQ(Names(dir.path), (std::set<std::string>{"CON", "networkx_karate_renumbered.dat",
                                                    "networkx_karate_table.prt"}));
}

// After a run with options every output is what that run wrote: a target
// into which no line was written is empty, also where it replaces a file
// (the dialogue leaves such a file as it was).
TEST(CommandLineRunTest, AReplacedOutputIsWhatTheRunWrote) {
  struct Row {
    const char* what;
    std::vector<std::string> args;
    const char* friends_new;  // nullptr: the expected one-file target
    std::string err;
  };
  const Row rows[] = {
      {"every ID above the highest", Changed({"--highest", "10"}), "",
       "no ID received a new number: there were no valid ID numbers in the data\n"
       "0 IDs renumbered, 0 isolates removed\n"},
      {"every ID above the highest, quiet", Plus(Changed({"--highest", "10"}), {"-q"}), "", ""},
      {"every node an isolate", Plus(kFriends, {"--isolates", "50-60"}), "",
       "no ID received a new number: every node had fewer than 50 links\n"
       "  or more than 60 links\n"
       "0 IDs renumbered, 25 isolates removed:\n"
       "  25 with fewer than 50 links, 0 with more than 60 links\n"},
      {"no secondary line written",
       Changed({"--secondary", "attributes.dat", "--secondary-target", "attributes.new",
                "--secondary-first-id", "40-44"}),
       nullptr,
       "friends.dat: 32 lines read, 29 written, 3 dropped:\n"
       "  0 with an ID of 0 or below, 2 with an ID above 200,\n"
       "  1 with a blank ID field, 0 with an ID not retained\n"
       "attributes.dat: 26 lines read, 0 written, 26 dropped:\n"
       "  0 with an ID of 0 or below, 0 with an ID above 200,\n"
       "  26 with a blank ID field, 0 with an ID not retained\n"
       "25 IDs renumbered, 0 isolates removed\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    CopyExampleData(dir.path);
    WriteFile(dir / "friends.new", "old target\r\n");
    WriteFile(dir / "attributes.new", "old secondary target\r\n");
    PipedRunResult run = Talvixor(dir.path, Plus(row.args, {"--force"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir / "friends.new"),
              row.friends_new ? row.friends_new
                              : ReadFile(kExamples / "expected/one-file/friends.new"));
    const bool has_secondary = std::find(row.args.begin(), row.args.end(), "--secondary") !=
                               row.args.end();
    EXPECT_EQ(ReadFile(dir / "attributes.new"), has_secondary ? "" : "old secondary target\r\n");
    EXPECT_EQ(run.err, row.err);
  }
}

// The longest names the file system takes are written: their temporary
// files have shortened names of their own.
TEST(CommandLineRunTest, NamesOfTheLongestLengthAreWritten) {
  for (size_t length : {248, 255}) {
    SCOPED_TRACE(length);
    TempDir dir;
    CopyExampleData(dir.path);
    const std::string target(length, 't'), print = std::string(length - 1, 't') + "p";
    PipedRunResult run = Talvixor(dir.path, Changed({"--target", target, "--print", print}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir / target), ReadFile(kExamples / "expected/one-file/friends.new"));
    EXPECT_EQ(ReadFile(dir / print), ReadFile(kExamples / "expected/one-file/friends.prt"));
    EXPECT_EQ(Names(dir.path).size(), 5u);
  }
}

// Whether the user nobody (65534) can be taken and can start the program:
// a build under a folder that user cannot enter cannot be run as nobody.
bool NobodyCanRunTheProgram() {
  if (geteuid() != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    const bool ok = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 &&
                    access(TALVIXOR_BINARY, X_OK) == 0;
    _exit(ok ? 0 : 1);
  }
  int raw = 0;
  return pid > 0 && waitpid(pid, &raw, 0) == pid && WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

PipedRunResult AsNobody(const fs::path& dir, const std::vector<std::string>& args) {
  PipedRunOptions options;
  options.program = FAULT_WRAPPER;
  options.args = Plus({"--user", "65534", "65534", TALVIXOR_BINARY}, args);
  options.working_dir = dir.string();
  return RunPiped(options);
}

// A private mount namespace for the test's process and the runs it starts,
// where a bind mount goes away with them; false where none can be had.
bool PrivateMounts() {
  return geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// What a rename onto an existing output needs is checked before the run: in
// a sticky folder the file must be the user's or the folder's, and the file
// must lie on its folder's file system. Nothing is replaced.
TEST(CommandLineRunTest, OutputsThatCannotBeReplacedAreRefusedBeforeTheRun) {
  if (!NobodyCanRunTheProgram()) {
    GTEST_SKIP() << "needs root and a program the user nobody (65534) can start";
  }
  TempDir dir{true};
  CopyExampleData(dir.path);
  fs::create_directory(dir / "s");
  chmod((dir / "s").c_str(), 01777);
  WriteFile(dir / "s/t.new", "old target\r\n");
  chown((dir / "s/t.new").c_str(), 65534, 65534);
  WriteFile(dir / "s/t.prt", "old print, root's\r\n");
  chmod((dir / "s/t.prt").c_str(), 0666);
  const auto before = Contents(dir / "s");
  PipedRunResult run =
      AsNobody(dir.path, Plus(Changed({"--target", "s/t.new", "--print", "s/t.prt"}), {"-f"}));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "talvixor: --print 's/t.prt': cannot be replaced: its folder '" +
                         (dir / "s") + "' is sticky and the file belongs to another user\n");
  EXPECT_EQ(Contents(dir / "s"), before);

  // The folder's owner may replace the file.
  chown((dir / "s").c_str(), 65534, 65534);
  run = AsNobody(dir.path, Plus(Changed({"--target", "s/t.new", "--print", "s/t.prt"}), {"-f"}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "s/t.prt"), ReadFile(kExamples / "expected/one-file/friends.prt"));
}

TEST(CommandLineRunTest, AFileMountedOnItsNameIsNotReplaced) {
  if (!PrivateMounts()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  TempDir dir;
  CopyExampleData(dir.path);
  WriteFile(dir / "elsewhere", "old target\r\n");
  WriteFile(dir / "friends.new", "");
  ASSERT_EQ(mount((dir / "elsewhere").c_str(), (dir / "friends.new").c_str(), nullptr, MS_BIND,
                  nullptr), 0);
  PipedRunResult run = Talvixor(dir.path, Plus(kFriends, {"-f"}));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "talvixor: --target 'friends.new': is a mount point; it cannot be replaced\n");
  EXPECT_EQ(ReadFile(dir / "friends.new"), "old target\r\n");
  umount((dir / "friends.new").c_str());
}

// Sets or clears a file's attribute; false where the file system or the
// user cannot.
bool SetAttribute(const std::string& path, int flag, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | flag : flags & ~flag;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

// The attributes that keep a rename from replacing a file, or from taking
// a name out of a folder, are found before the run.
TEST(CommandLineRunTest, FilesFixedByTheirAttributesAreRefusedBeforeTheRun) {
  struct Row {
    const char* what;
    std::string fixed;  // the file given the attribute
    int flag;
    std::vector<std::string> args;
    std::string error;
  };
  const Row rows[] = {
      {"an immutable target", "friends.new", FS_IMMUTABLE_FL, Plus(kFriends, {"-f"}),
       "talvixor: --target 'friends.new': Operation not permitted\n"},
      {"an append-only print file", "friends.prt", FS_APPEND_FL, Plus(kFriends, {"-f"}),
       "talvixor: --print 'friends.prt': is append-only; it cannot be replaced\n"},
      {"a new target in an append-only folder", "out", FS_APPEND_FL,
       Changed({"--target", "out/friends.new"}),
       "talvixor: --target 'out/friends.new': its folder 'out' is append-only: no file in it "
       "can be replaced or renamed\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    CopyExampleData(dir.path);
    WriteFile(dir / "friends.new", "old target\r\n");
    WriteFile(dir / "friends.prt", "old print\r\n");
    fs::create_directory(dir / "out");
    if (!SetAttribute(dir / row.fixed, row.flag, true)) {
      GTEST_SKIP() << "the attribute cannot be set here (it needs root and a file system "
                      "that keeps it)";
    }
    const auto before = Contents(dir.path);
    PipedRunResult run = Talvixor(dir.path, row.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, row.error);
    EXPECT_EQ(Contents(dir.path), before);
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    SetAttribute(dir / row.fixed, row.flag, false);
  }
}

// A folder whose file system can take no new file (no inode left) is
// found when the temporary files are made, before the run.
TEST(CommandLineRunTest, AFolderThatTakesNoNewFileIsRefusedBeforeTheRun) {
  if (!PrivateMounts()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  TempDir dir;
  CopyExampleData(dir.path);
  fs::create_directory(dir / "full");
  ASSERT_EQ(mount("tmpfs", (dir / "full").c_str(), "tmpfs", 0, "nr_inodes=2"), 0);
  WriteFile(dir / "full/friends.new", "old target\r\n");
  PipedRunResult run = Talvixor(dir.path, Plus(Changed({"--target", "full/friends.new"}), {"-f"}));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "talvixor: --target 'full/friends.new': its temporary file cannot be made: "
                     "No space left on device\n");
  EXPECT_EQ(Names(dir / "full"), std::set<std::string>{"friends.new"});
  EXPECT_EQ(ReadFile(dir / "full/friends.new"), "old target\r\n");
  EXPECT_FALSE(fs::exists(dir / "friends.prt"));
  umount((dir / "full").c_str());
}

// Two new outputs that are one file through a bind mount of their folder.
TEST(CommandLineRunTest, OneNewFileThroughABindMountIsRefused) {
  if (!PrivateMounts()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  TempDir dir;
  CopyExampleData(dir.path);
  fs::create_directory(dir / "b1");
  fs::create_directory(dir / "b2");
  ASSERT_EQ(mount((dir / "b1").c_str(), (dir / "b2").c_str(), nullptr, MS_BIND, nullptr), 0);
  PipedRunResult run = Talvixor(dir.path, Changed({"--target", "b1/x", "--print", "b2/x"}));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "talvixor: --print 'b2/x' and --target 'b1/x' name the same file\n");
  EXPECT_TRUE(fs::is_empty(dir / "b1"));
  umount((dir / "b2").c_str());
}

// A replaced file keeps its owner and group where the run may give them (as
// root); where it may not, it is the user's and has no set-ID bits.
TEST(CommandLineRunTest, AReplacedFileKeepsItsOwnerOrLosesItsSetIdBits) {
  if (!NobodyCanRunTheProgram()) {
    GTEST_SKIP() << "needs root and a program the user nobody (65534) can start";
  }
  struct Row {
    const char* what;
    bool as_nobody;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    uid_t new_uid;
    gid_t new_gid;
    mode_t new_mode;
  } rows[] = {
      {"root replaces nobody's set-user-ID file", false, 65534, 65534, 04751, 65534, 65534,
       04751},
      {"root replaces nobody's private file", false, 65534, 0, 0600, 65534, 0, 0600},
      {"nobody replaces its own set-user-ID file", true, 65534, 65534, 04755, 65534, 65534,
       04755},
      {"nobody replaces root's set-user-ID file", true, 0, 0, 04777, 65534, 65534, 0777},
      {"nobody replaces a set-group-ID file of its group", true, 0, 65534, 02775, 65534, 65534,
       0775},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir{true};
    CopyExampleData(dir.path);
    WriteFile(dir / "friends.new", "old target\r\n");
    chown((dir / "friends.new").c_str(), row.uid, row.gid);
    chmod((dir / "friends.new").c_str(), row.mode);
    PipedRunResult run = row.as_nobody ? AsNobody(dir.path, Plus(kFriends, {"-f"}))
                                       : Talvixor(dir.path, Plus(kFriends, {"-f"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir / "friends.new"), ReadFile(kExamples / "expected/one-file/friends.new"));
    struct stat st;
    ASSERT_EQ(stat((dir / "friends.new").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, row.new_uid);
    EXPECT_EQ(st.st_gid, row.new_gid);
    EXPECT_EQ(st.st_mode & 07777, row.new_mode);
  }
}

// Names in the summary and in the line of a bad data line are shell-escaped
// where they hold a blank or a control character, so no name forges a line.
TEST(CommandLineRunTest, NamesInMessagesCannotForgeLines) {
  struct Row {
    std::string data;
    std::string bytes;
    int status;
    std::string err;
  } rows[] = {
      {"a\nb.dat", "   12    47\n", 0,
       "'a'$'\\n''b.dat': 1 lines read, 1 written, 0 dropped:\n"
       "  0 with an ID of 0 or below, 0 with an ID above 200,\n"
       "  0 with a blank ID field, 0 with an ID not retained\n"
       "2 IDs renumbered, 0 isolates removed\n"},
      {"bad data.dat", "   12    47\n   4x    12\n", 1,
       "talvixor: 'bad data.dat':2: columns 1-5: \"4x\" is not a number (run-time error F6101)\n"},
      {"\x1b[2Jz.dat", "   12    47\n", 0,
       "''$'\\033''[2Jz.dat': 1 lines read, 1 written, 0 dropped:\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.data);
    TempDir dir;
    WriteFile(dir / row.data, row.bytes);
    PipedRunResult run = Talvixor(dir.path, Changed({"--data", row.data}));
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.err.substr(0, row.err.size()), row.err);
  }
}

// A file beside an output that has the form of its temporary file (what a
// run killed by SIGKILL leaves) is named in the summary and left alone.
TEST(CommandLineRunTest, TemporaryFilesLeftBehindAreNamedNotRemoved) {
  TempDir dir;
  CopyExampleData(dir.path);
  WriteFile(dir / ".friends.new.Ab12Cd", "half a target");
  WriteFile(dir / ".friends.prt.other", "not of that form");
  PipedRunResult run = Talvixor(dir.path, kFriends);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string note =
      "friends.dat: 32 lines read, 29 written, 3 dropped:\n"
      "  0 with an ID of 0 or below, 2 with an ID above 200,\n"
      "  1 with a blank ID field, 0 with an ID not retained\n"
      "25 IDs renumbered, 0 isolates removed\n"
      ".friends.new.Ab12Cd: a temporary file left beside friends.new\n"
      "  by a run that was killed, or by one still going on; it is not removed\n";
  EXPECT_EQ(run.err, note);
  EXPECT_EQ(ReadFile(dir / ".friends.new.Ab12Cd"), "half a target");
  EXPECT_EQ(ReadFile(dir / ".friends.prt.other"), "not of that form");
}

// ---------------------------------------------------------------------------
// The summary.

TEST(CommandLineRunTest, SummaryCountsEveryDroppedLineByReason) {
  TempDir dir;
  WriteFile(dir / "p.dat",
            "    1    2\n"     // written
            "    0    3\n"     // an ID of 0
            "   -4    3\n"     // below 0
            "   25    3\n"     // above the highest
            "    3   30\r\n"   // the second above the highest
            "\n"               // blank
            "    5\n"          // the second ID blank
            "    7    0\n"     // the second ID 0
            "    8    9");     // written, no line end
  WriteFile(dir / "s.dat",
            "    1\n"    // written
            "    4\n"    // not in the list from the primary file
            "   \n"      // blank, and short
            "   21\n"    // above the highest
            "    0\n"    // 0
            "    9\n");  // written
  const std::vector<std::string> args = {
      "--data",      "p.dat", "--target",           "p.new", "--print",
      "p.prt",       "--highest", "20", "--first-id", "1-5",  "--second-id",
      "6-10",        "--secondary", "s.dat", "--secondary-target", "s.new",
      "--secondary-first-id", "1-5"};
  PipedRunResult run = Talvixor(dir.path, args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "p.dat: 9 lines read, 2 written, 7 dropped:\n"
            "  3 with an ID of 0 or below, 2 with an ID above 20,\n"
            "  2 with a blank ID field, 0 with an ID not retained\n"
            "s.dat: 6 lines read, 2 written, 4 dropped:\n"
            "  1 with an ID of 0 or below, 1 with an ID above 20,\n"
            "  1 with a blank ID field, 1 with an ID not retained\n"
            "7 IDs renumbered, 0 isolates removed\n");

  PipedRunResult quiet = Talvixor(dir.path, Plus(args, {"--quiet", "--force"}));
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "");
}

TEST(CommandLineRunTest, SummaryCountsTheIsolatesRemoved) {
  TempDir dir;
  CopyExampleData(dir.path);
  PipedRunResult run = Talvixor(dir.path, Plus(kFriends, {"--isolates", "2-6"}));
  ASSERT_EQ(run.status, 0) << run.err;
  // 84, 90, 163, 171 and 188 have one link, 88 none and 40 seven; the line
  // of 88 and a blank second ID counts for 88. Every line fits 80 columns.
  EXPECT_EQ(run.err,
            "friends.dat: 32 lines read, 17 written, 15 dropped:\n"
            "  0 with an ID of 0 or below, 2 with an ID above 200,\n"
            "  0 with a blank ID field, 13 with an ID not retained\n"
            "18 IDs renumbered, 7 isolates removed:\n"
            "  6 with fewer than 2 links, 1 with more than 6 links\n");
}

// ---------------------------------------------------------------------------
// Failures of the run.

TEST(CommandLineRunTest, BadDataLineNamesItsLineAndColumns) {
  struct Row {
    const char* what;
    std::string primary;
    std::string secondary;  // empty: none
    std::string error;
  };
  const std::string good = "   12    47 w=0.8\n   15    12 w=0.9\n";
  const Row rows[] = {
      {"a letter", good + "   4x    12\n", "",
       "talvixor: bad.dat:3: columns 1-5: \"4x\" is not a number (run-time error F6101)\n"},
      {"a value out of range", good + "   12 40000\n", "",
       "talvixor: bad.dat:3: columns 7-11: \"40000\" is out of range (-32768 to 32767) "
       "(run-time error F6100)\n"},
      {"a second radix mark", good + "   12 2#1#1\n", "",
       "talvixor: bad.dat:3: columns 7-11: \"2#1#1\" is not a number (run-time error F6302)\n"},
      {"a radix of 1", good + "   12 1#1#1\n", "",
       "talvixor: bad.dat:3: columns 7-11: \"1#1#1\" is not a number (run-time error F6303)\n"},
      {"a control byte shown as ?", good + "  4\x1b" "5    12\n", "",
       "talvixor: bad.dat:3: columns 1-5: \"4?5\" is not a number (run-time error F6101)\n"},
      {"a comma moves the second field", good + "1,   x 12\n", "",
       "talvixor: bad.dat:3: columns 4-8: \"x 1\" is not a number (run-time error F6101)\n"},
      {"lines ended by CR LF", "   12    47\r\n\r\n   15    12\r\n   12     x\r\n", "",
       "talvixor: bad.dat:4: columns 7-11: \"x\" is not a number (run-time error F6101)\n"},
      {"a secondary file read in its second pass only", good, "   12 Ada\n  1.5 Bruno\n",
       "talvixor: bad.sec:2: columns 1-5: \"1.5\" is not a number (run-time error F6101)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    WriteFile(dir / "bad.dat", row.primary);
    WriteFile(dir / "friends.new", "old target\r\n");
    std::vector<std::string> args = {"--data",    "bad.dat", "--target",   "friends.new",
                                     "--print",   "bad.prt", "--highest",  "200",
                                     "--first-id", "1-5",    "--second-id", "7-11",
                                     "--force"};
    if (!row.secondary.empty()) {
      WriteFile(dir / "bad.sec", row.secondary);
      args = Plus(args, {"--secondary", "bad.sec", "--secondary-target", "bad.new",
                         "--secondary-first-id", "1-5", "--secondary-keep", "6"});
    }
    const auto before = Contents(dir.path);
    PipedRunResult run = Talvixor(dir.path, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, row.error);
    EXPECT_EQ(Contents(dir.path), before);
  }
}

// A file size limit ends the run with the failed write named, and says it
// is the limit, not a full disk; the old target stays, and no temporary
// file.
TEST(CommandLineRunTest, FileSizeLimitLeavesTheOldFiles) {
  struct Row {
    long limit;
    std::string error;
  } rows[] = {
      {300, "talvixor: run-time error F6422: WRITE(friends.prt): the file grew past the file "
            "size limit\n"},
      {800, "talvixor: run-time error F6422: CLOSE(friends.new): the file grew past the file "
            "size limit\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.limit);
    TempDir dir;
    CopyExampleData(dir.path);
    WriteFile(dir / "friends.new", std::string(2000, 'o') + "\r\n");
    const auto before = Contents(dir.path);
    PipedRunOptions options;
    options.program = FAULT_WRAPPER;
    options.args = Plus({"--fsize", std::to_string(row.limit), TALVIXOR_BINARY},
                        Plus(kFriends, {"--force"}));
    options.working_dir = dir.path.string();
    PipedRunResult run = RunPiped(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, row.error);
    EXPECT_EQ(Contents(dir.path), before);
  }
}

// ---------------------------------------------------------------------------
// Large data files: several MiB, read in stretches on several threads.

// ---------------------------------------------------------------------------
// Standard input and output, the print file left out, LF line ends, the
// progress line.

// The program started through env with these variables set; "TMPDIR=..."
// and the like come first in args.
PipedRunResult TalvixorWith(const fs::path& dir, const std::vector<std::string>& env,
                            std::vector<std::string> args, std::string input = {}) {
  return RunPipedIn("/usr/bin/env", dir.string(), Plus(Plus(env, {TALVIXOR_BINARY}), args),
                    std::move(input));
}

// args without the option and its value.
std::vector<std::string> Without(std::vector<std::string> args, const std::string& option) {
  auto at = std::find(args.begin(), args.end(), option);
  if (at != args.end()) args.erase(at, at + 2);
  return args;
}

// The lines of text, sorted as LC_ALL=C sort sorts them.
std::string Sorted(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  std::sort(lines.begin(), lines.end());
  std::string sorted;
  for (const std::string& line : lines) sorted += line;
  return sorted;
}

// A run whose data come from standard input or whose output goes to
// standard output writes what the run on files writes, and leaves nothing
// in the temporary folder; so does a run without a print file, which writes
// none. Standard error is a pipe: no progress line, even at once.
TEST(CommandLineRunTest, StandardStreamsCarryWhatTheFilesWould) {
  const std::vector<std::string> both = Changed(
      {"--secondary", "attributes.dat", "--secondary-target", "attributes.new",
       "--secondary-first-id", "1-5", "--secondary-keep", "30", "--list-from", "both"});
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::string input;        // the file piped to standard input; empty: none
    bool pipeline;            // through cat and sort in a shell
    bool secondary;           // the run on files to compare with has one
    std::string out;          // what standard output must hold: that file of the run on files
    std::set<std::string> files;  // the folder afterwards
    std::string summary;      // how the summary begins
  };
  // TMP stands for the temporary folder.
  auto kept = [](int bytes, const std::string& first) {
    return "standard input: " + std::to_string(bytes) +
           " bytes kept for the second pass in a file in TMP,\n  now removed\n" + first +
           ": 32 lines read";
  };
  const std::set<std::string> data = {"friends.dat", "attributes.dat", "links.dat"};
  auto plus = [&](std::set<std::string> more) {
    more.insert(data.begin(), data.end());
    return more;
  };
  const Row rows[] = {
      {"data and target through a pipeline", Changed({"--data", "-", "--target", "-"}),
       "friends.dat", true, false, "friends.new", plus({"friends.prt"}),
       kept(862, "standard input")},
      {"the print file on standard output, by the devices' names",
       Changed({"--data", "/dev/stdin", "--print", "/dev/stdout"}), "friends.dat", false, false,
       "friends.prt", plus({"friends.new"}), kept(862, "standard input")},
      {"the secondary file from standard input, its target on standard output",
       Changed({"--secondary", "-", "--secondary-target", "-"}, both), "attributes.dat", false,
       true,
       "attributes.new", plus({"friends.new", "friends.prt"}), kept(936, "friends.dat")},
      {"the print file left out", Without(kFriends, "--print"), "", false, false, "",
       plus({"friends.new"}), "friends.dat: 32 lines read"},
  };
  TempDir files, files_both;
  CopyExampleData(files.path);
  CopyExampleData(files_both.path);
  ASSERT_EQ(Talvixor(files.path, kFriends).status, 0);
  ASSERT_EQ(Talvixor(files_both.path, both).status, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path& made = row.secondary ? files_both.path : files.path;
    TempDir dir, tmp;
    CopyExampleData(dir.path);
    const std::vector<std::string> env = {"TMPDIR=" + tmp.path.string(),
                                          "TALVIXOR_PROGRESS_AFTER_MS=0"};
    PipedRunResult run;
    if (row.pipeline) {
      std::string command = "cat " + row.input + " | env";
      for (const std::string& a : Plus(Plus(env, {TALVIXOR_BINARY}), row.args)) {
        command += " '" + a + "'";
      }
      PipedRunOptions options;
      options.program = "/bin/sh";
      options.args = {"-c", command + " | LC_ALL=C sort"};
      options.working_dir = dir.path.string();
      run = RunPiped(options);
      EXPECT_EQ(run.out, Sorted(ReadFile(made / row.out)));
    } else {
      run = TalvixorWith(dir.path, env, row.args,
                         row.input.empty() ? "" : ReadFile(dir.path / row.input));
      EXPECT_EQ(run.out, row.out.empty() ? "" : ReadFile(made / row.out));
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Names(dir.path), row.files);
    const auto expected = Contents(made);
    for (const auto& [name, bytes] : Contents(dir.path)) {
      EXPECT_EQ(bytes, expected.at(name)) << name;
    }
    EXPECT_TRUE(fs::is_empty(tmp.path));
    std::string summary = row.summary;
    if (size_t at = summary.find("TMP"); at != std::string::npos) {
      summary.replace(at, 3, tmp.path.string());
    }
    EXPECT_EQ(run.err.rfind(summary, 0), 0u) << run.err;
  }
}

// A bad line of data read from standard input is named by its line, the
// file called "-"; nothing is left in the temporary folder, nothing reaches
// standard output, and the old target stays.
TEST(CommandLineRunTest, ABadLineFromStandardInputNamesItsLine) {
  struct Row {
    const char* what;
    std::string data;
    std::vector<std::string> more;
    std::string error;
  };
  const std::string good = "   12    47 w=0.8\n   15    12 w=0.9\n";
  const Row rows[] = {
      {"the primary file", good + "   4x    12\n", {},
       "talvixor: -:3: columns 1-5: \"4x\" is not a number (run-time error F6101)\n"},
      {"its device name, the target on standard output", good + good + "   12 40000\n",
       {"--data", "/dev/stdin", "--target", "-"},
       "talvixor: /dev/stdin:5: columns 7-11: \"40000\" is out of range (-32768 to 32767) "
       "(run-time error F6100)\n"},
      {"the secondary file", "   12 Ada\n  1.5 Bruno\n",
       {"--data", "good.dat", "--secondary", "-", "--secondary-target", "s.new",
        "--secondary-first-id", "1-5"},
       "talvixor: -:2: columns 1-5: \"1.5\" is not a number (run-time error F6101)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir, tmp;
    WriteFile(dir / "good.dat", good);
    WriteFile(dir / "friends.new", "old target\r\n");
    std::vector<std::string> args = {"--data", "-", "--target", "friends.new", "--highest",
                                     "200", "--first-id", "1-5", "--second-id", "7-11",
                                     "--force"};
    for (size_t i = 0; i + 1 < row.more.size(); i += 2) {
      auto at = std::find(args.begin(), args.end(), row.more[i]);
      if (at != args.end()) at[1] = row.more[i + 1];
      else args = Plus(args, {row.more[i], row.more[i + 1]});
    }
    const auto before = Contents(dir.path);
    PipedRunResult run = TalvixorWith(dir.path, {"TMPDIR=" + tmp.path.string()}, args, row.data);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, row.error);
    EXPECT_EQ(Contents(dir.path), before);
    EXPECT_TRUE(fs::is_empty(tmp.path));
  }
}

struct BigData;
BigData MakeBigData(int lines, uint32_t seed);
std::vector<std::string> BigOptions(const BigData& big);

struct BigData {
  std::string bytes;
  int highest = 0;
  int min = 0, max = 0;
  std::string summary;  // what the run's summary says of it
};

// Link lines among 1..highest, with blank lines and IDs of 0 and above the
// highest among them, and negative IDs in the last hundredth of the lines
// only (a sign is for the field rules: it ends a stretch); isolate removal
// keeps the IDs of min..max links. The summary is worked out here, line by
// line.
BigData MakeBigData(int lines, uint32_t seed) {
  BigData big;
  big.highest = 3000;
  // About as many links as an ID has on the average: some half of them
  // are retained.
  big.min = 1;
  big.max = std::min(999, 2 * lines / 3000);
  std::mt19937 rng(seed);
  std::vector<std::pair<int, int>> ids;  // blank: INT32_MIN
  constexpr int kBlank = INT32_MIN;
  for (int i = 0; i < lines; ++i) {
    int kind = static_cast<int>(rng() % 1000);
    int a = 1 + static_cast<int>(rng() % 3000);
    int b = 1 + static_cast<int>(rng() % 3000);
    if (kind == 0) a = b = kBlank;
    if (kind == 1) b = 0;
    if (kind == 2 && i >= lines / 100 * 99) a = -static_cast<int>(rng() % 99);
    if (kind == 3) b = 3001 + static_cast<int>(rng() % 29000);
    if (kind == 4) b = kBlank;
    ids.push_back({a, b});
    auto field = [](int v) {
      const std::string digits = std::to_string(v);
      return v == kBlank ? std::string(5, ' ') : std::string(5 - digits.size(), ' ') + digits;
    };
    if (a != kBlank) {
      big.bytes += field(a) + " " + field(b) + " w=" + std::to_string(i % 97) + " link-" +
                   std::to_string(i % 9973);
    }
    big.bytes += '\n';
  }
  std::vector<int> links(big.highest + 1, 0), occurs(big.highest + 1, 0);
  auto legal = [&](int v) { return v >= 1 && v <= big.highest; };
  for (auto [a, b] : ids) {
    if (legal(a)) ++occurs[a];
    if (legal(b)) ++occurs[b];
    if (legal(a) && legal(b)) ++links[a], ++links[b];
  }
  auto retained = [&](int v) { return links[v] >= big.min && links[v] <= big.max; };
  int64_t written = 0, zero = 0, above = 0, blank = 0, not_retained = 0;
  for (auto [a, b] : ids) {
    bool dropped = false;
    for (int v : {a, b}) {
      if (dropped) break;
      dropped = true;
      if (v == kBlank) ++blank;
      else if (v > big.highest) ++above;
      else if (v <= 0) ++zero;
      else if (!retained(v)) ++not_retained;
      else dropped = false;
    }
    written += !dropped;
  }
  int renumbered = 0, removed = 0, below = 0;
  for (int v = 1; v <= big.highest; ++v) {
    renumbered += retained(v);
    removed += occurs[v] > 0 && !retained(v);
    below += occurs[v] > 0 && links[v] < big.min;
  }
  auto n = [](int64_t v) { return std::to_string(v); };
  big.summary = "big.dat: " + n(lines) + " lines read, " + n(written) + " written, " +
                n(lines - written) + " dropped:\n  " + n(zero) + " with an ID of 0 or below, " +
                n(above) + " with an ID above 3000,\n  " + n(blank) + " with a blank ID field, " +
                n(not_retained) + " with an ID not retained\n" + n(renumbered) +
                " IDs renumbered, " + n(removed) + " isolates removed:\n  " + n(below) +
                " with fewer than " + n(big.min) + " links, " + n(removed - below) +
                " with more than " + n(big.max) + " links\n";
  return big;
}

std::vector<std::string> BigOptions(const BigData& big) {
  return {"--data",     "big.dat", "--target",   "big.new", "--print",     "big.prt",
          "--highest",  "3000",    "--first-id", "1-5",     "--second-id", "7-11",
          "--keep",     "6",       "--isolates",
          std::to_string(big.min) + "-" + std::to_string(big.max)};
}

std::string BigAnswers(const BigData& big) {
  return "\nN\nbig.dat\nbig.new\nbig.prt\n3000\n\n2\n1\n5\n7\n11\n6\n1\n" +
         std::to_string(big.min) + "\n" + std::to_string(big.max) + "\n\ny\n";
}

TEST(CommandLineRunTest, LargeFileSameAsTheDialogueAndCountedWhole) {
  BigData big = MakeBigData(400000, 7);
  ASSERT_GT(big.bytes.size(), 8u << 20);
  TempDir dialogue, options;
  WriteFile(dialogue / "big.dat", big.bytes);
  WriteFile(options / "big.dat", big.bytes);
  PipedRunResult asked = Talvixor(dialogue.path, {}, BigAnswers(big));
  ASSERT_EQ(asked.status, 0) << asked.err;
  PipedRunResult given = Talvixor(options.path, BigOptions(big));
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(given.err, big.summary);
  for (const char* file : {"big.new", "big.prt"}) {
    EXPECT_TRUE(ReadFile(options / file) == ReadFile(dialogue / file)) << file << " differs";
  }
  EXPECT_TRUE(ReadFile(options / "big.dat") == big.bytes);
  EXPECT_EQ(Names(options.path), (std::set<std::string>{"big.dat", "big.new", "big.prt"}));
}

TEST(CommandLineRunTest, LargeFileBadLineDeepInside) {
  BigData big = MakeBigData(300000, 11);
  // Line 250000 of the data gets a letter in its first field.
  size_t at = 0;
  for (int line = 1; line < 250000; ++line) at = big.bytes.find('\n', at) + 1;
  big.bytes.replace(at, big.bytes.find('\n', at) - at, "  12x    5 w=1");
  TempDir dir;
  WriteFile(dir / "big.dat", big.bytes);
  WriteFile(dir / "big.new", "old target\r\n");
  const auto before = Contents(dir.path);
  PipedRunResult run = Talvixor(dir.path, Plus(BigOptions(big), {"--force"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "talvixor: big.dat:250000: columns 1-5: \"12x\" is not a number (run-time error F6101)\n");
  EXPECT_TRUE(Contents(dir.path) == before);
}

// Starts the program in dir (without a core file, should it dump one; its
// standard error into err_path when one is given) and returns once the
// second pass has begun to write the temporary target, or -1 with a failure
// of the test when the run ended before that.
// A temporary folder that takes no file refuses a run with a stream before
// it begins.
TEST(CommandLineRunTest, AStreamWithoutATemporaryFolderIsRefused) {
  struct Row {
    std::vector<std::string> changes;
    std::string error;
  };
  const Row rows[] = {
      {{"--data", "-"},
       "talvixor: --data '-': standard input cannot be kept in the folder '/nonexistent/tmp': "
       "No such file or directory\n"},
      {{"--print", "-"},
       "talvixor: --print '-': standard output's temporary file cannot be made in "
       "'/nonexistent/tmp': No such file or directory\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.changes[0]);
    TempDir dir;
    CopyExampleData(dir.path);
    const auto before = Contents(dir.path);
    PipedRunResult run =
        TalvixorWith(dir.path, {"TMPDIR=/nonexistent/tmp"}, Changed(row.changes), "   12    47\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, row.error);
    EXPECT_EQ(Contents(dir.path), before);
  }
}

// Standard output that cannot be written (its reader went away) fails the
// run before any file is put in place: the old print file stays, and no
// temporary file is left.
TEST(CommandLineRunTest, StandardOutputThatCannotBeWrittenReplacesNothing) {
  BigData big = MakeBigData(100000, 17);
  TempDir dir, tmp;
  WriteFile(dir / "big.dat", big.bytes);
  WriteFile(dir / "big.prt", "old print\r\n");
  std::string command = "{ TMPDIR='" + tmp.path.string() + "' '" + TALVIXOR_BINARY + "'";
  for (const std::string& a : Plus(Changed({"--target", "-"}, BigOptions(big)), {"--force"})) {
    command += " '" + a + "'";
  }
  PipedRunOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", command + "; echo $? > status; } | true"};
  options.working_dir = dir.path.string();
  PipedRunResult run = RunPiped(options);
  EXPECT_EQ(run.err,
            "talvixor: --target '-': standard output cannot be written: Broken pipe; no output "
            "was replaced\n");
  EXPECT_EQ(ReadFile(dir / "status"), "1\n");
  EXPECT_EQ(ReadFile(dir / "big.prt"), "old print\r\n");
  EXPECT_EQ(Names(dir.path), (std::set<std::string>{"big.dat", "big.prt", "status"}));
  EXPECT_TRUE(fs::is_empty(tmp.path));
}

// A target with LF line ends is, byte for byte, the one with CR LF without
// its CRs, on every data path and however large the data (stretches, lanes,
// the writer's thread); the print file keeps CR LF. Large data read from
// standard input are the same as from their file.
TEST(CommandLineRunTest, LfLineEndsAreTheCrLfTargetWithoutItsCrs) {
  BigData big = MakeBigData(400000, 13);
  const std::vector<std::string> secondary = {
      "--secondary", "attributes.dat", "--secondary-target", "attributes.new",
      "--secondary-first-id", "1-5", "--secondary-keep", "30"};
  struct Row {
    const char* what;
    std::vector<std::string> args;  // the run with CR LF, on files
    std::vector<std::string> lf;    // what the run with LF changes
    std::string input;              // piped to standard input
    std::vector<std::string> targets;
    bool on_stdout = false;         // the first target is on standard output
  };
  const Row rows[] = {
      {"two small files", Plus(kFriends, secondary), {"--line-end", "lf"}, "",
       {"friends.new", "attributes.new"}},
      {"a large file", BigOptions(big), {"--line-end", "lf"}, "", {"big.new"}},
      {"a large file to standard output", BigOptions(big),
       {"--line-end", "lf", "--target", "-"}, "", {"big.new"}, true},
      {"a large file from standard input, CR LF", BigOptions(big), {"--data", "-"}, big.bytes,
       {"big.new"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir crlf, lf;
    for (const TempDir* dir : {&crlf, &lf}) {
      CopyExampleData(dir->path);
      WriteFile(dir->path / "big.dat", big.bytes);
    }
    ASSERT_EQ(Talvixor(crlf.path, row.args).status, 0);
    PipedRunResult run = Talvixor(lf.path, Changed(row.lf, row.args), row.input);
    ASSERT_EQ(run.status, 0) << run.err;
    const bool to_lf = row.lf[0] == "--line-end";
    for (const std::string& target : row.targets) {
      std::string expected = ReadFile(crlf.path / target);
      if (to_lf) {
        expected.erase(std::remove(expected.begin(), expected.end(), '\r'), expected.end());
      }
      const std::string got = row.on_stdout && target == row.targets[0]
                                  ? run.out
                                  : ReadFile(lf.path / target);
      EXPECT_TRUE(got == expected) << target << " differs";
    }
    for (const char* print : {"friends.prt", "big.prt"}) {
      EXPECT_TRUE(ReadFile(lf.path / print) == ReadFile(crlf.path / print)) << print;
    }
  }
}

// On a terminal, once the run has lasted long enough (here at once), a
// line for each pass stands on standard error, updated in place and
// cleared before the summary; --quiet shows none, and neither does a
// standard error that is not a terminal (the streams' test above).
TEST(CommandLineRunTest, TheProgressLineOnATerminal) {
  struct Row {
    std::vector<std::string> more;
    std::vector<std::string> passes;  // the lines drawn, in their order
  };
  const Row rows[] = {
      {{}, {"primary data, first pass: 0% read", "primary data, second pass: 0% read"}},
      {{"--secondary", "attributes.dat", "--secondary-target", "attributes.new",
        "--secondary-first-id", "1-5", "--list-from", "both"},
       {"primary data, first pass: 0% read", "secondary data, first pass: 0% read",
        "primary data, second pass: 0% read", "secondary data, second pass: 0% read"}},
      {{"--quiet"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.more));
    TempDir dir;
    CopyExampleData(dir.path);
    TerminalOptions options;
    options.program = "/usr/bin/env";
    options.args =
        Plus({"TALVIXOR_PROGRESS_AFTER_MS=0", TALVIXOR_BINARY}, Plus(kFriends, row.more));
    options.working_dir = dir.path.string();
    Terminal terminal(options);
    ASSERT_TRUE(terminal.WaitForExit());
    EXPECT_EQ(terminal.ExitStatus(), 0);
    // Each line is drawn from the start of the row, over the one before.
    size_t at = 0;
    for (const std::string& pass : row.passes) {
      at = terminal.Output().find("\rtalvixor: " + pass, at);
      EXPECT_NE(at, std::string::npos) << pass << "\n" << terminal.Output();
    }
    if (row.passes.empty()) {
      EXPECT_TRUE(RowIsBlank(terminal, 0));
      EXPECT_EQ(terminal.Output(), "");
    } else {
      // Cleared: blanks over the whole of the line drawn last, then the
      // summary where the line stood.
      const std::string& out = terminal.Output();
      const size_t summary = out.find("\rfriends.dat: ");
      ASSERT_NE(summary, std::string::npos) << out;
      const size_t clear = out.rfind('\r', summary - 1);
      const size_t drawn = out.rfind('\r', clear - 1);
      ASSERT_NE(drawn, std::string::npos) << out;
      const std::string blanks = out.substr(clear + 1, summary - clear - 1);
      std::string last = out.substr(drawn + 1, clear - drawn - 1);
      last.erase(last.find_last_not_of(' ') + 1);
      EXPECT_EQ(last.rfind("talvixor: ", 0), 0u) << out;
      EXPECT_EQ(blanks, std::string(std::max(blanks.size(), last.size()), ' ')) << out;
      EXPECT_TRUE(RowIs(terminal, 0, "friends.dat: 32 lines read, 29 written, 3 dropped:"));
    }
  }
}

// in_path, when given, is the program's standard input, and tmp its TMPDIR.
pid_t StartAndWaitForTheSecondPass(const fs::path& dir, std::vector<std::string> args,
                                   const std::string& err_path = {},
                                   const std::string& in_path = {}, const std::string& tmp = {}) {
  std::vector<std::string> command = CommandOf(TALVIXOR_BINARY, args);
  std::vector<char*> argv = NullEnded(command);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.push_back(*e);
  if (!tmp.empty()) env_strings.push_back("TMPDIR=" + tmp);
  std::vector<char*> env = NullEnded(env_strings);
  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << strerror(errno);
    return -1;
  }
  if (pid == 0) {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (!err_path.empty()) {
      int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 2) != 2) _exit(125);
    }
    if (!in_path.empty()) {
      int fd = open(in_path.c_str(), O_RDONLY);
      if (fd < 0 || dup2(fd, 0) != 0) _exit(125);
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), env.data());
    _exit(127);
  }
  // The temporary target grows only once the second pass writes it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".big.new.", 0) == 0 && entry.file_size(ec) > 0) return pid;
    }
    int raw;
    if (waitpid(pid, &raw, WNOHANG) == pid) {
      ADD_FAILURE() << "the run ended before its second pass was seen";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ADD_FAILURE() << "the second pass was not seen";
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// A signal while the second pass writes the target leaves the old target as
// it was, no print file and no temporary file; with the data read from
// standard input, nothing in the temporary folder either.
TEST(CommandLineRunTest, SignalDuringTheSecondPassLeavesTheOldTarget) {
  BigData big = MakeBigData(600000, 3);
  TempDir input;
  WriteFile(input / "big.dat", big.bytes);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    for (bool from_stdin : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + (from_stdin ? ", from standard input" : ""));
      TempDir dir, tmp;
      WriteFile(dir / "big.dat", big.bytes);
      WriteFile(dir / "big.new", "old target\r\n");
      const auto before = Contents(dir.path);
      const std::vector<std::string> args = Plus(BigOptions(big), {"--force"});
      const pid_t pid =
          from_stdin ? StartAndWaitForTheSecondPass(dir.path, Changed({"--data", "-"}, args), {},
                                                    input / "big.dat", tmp.path.string())
                     : StartAndWaitForTheSecondPass(dir.path, args);
      ASSERT_GT(pid, 0);
      kill(pid, sig);
      int raw = 0;
      ASSERT_EQ(waitpid(pid, &raw, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == sig) << raw;
      EXPECT_TRUE(Contents(dir.path) == before);
      EXPECT_EQ(Names(dir.path), (std::set<std::string>{"big.dat", "big.new"}));
      EXPECT_TRUE(fs::is_empty(tmp.path));
    }
  }
}

// An output that cannot be put in place at the end (here the print file's
// name became a folder during the run) replaces nothing: the target put in
// place before it is put back, and the line names the output that failed.
TEST(CommandLineRunTest, AnOutputThatCannotBePutInPlaceReplacesNothing) {
  BigData big = MakeBigData(600000, 5);
  TempDir dir;
  WriteFile(dir / "big.dat", big.bytes);
  WriteFile(dir / "big.new", "old target\r\n");
  WriteFile(dir / "big.prt", "old print\r\n");
  TempDir errors;
  const pid_t pid =
      StartAndWaitForTheSecondPass(dir.path, Plus(BigOptions(big), {"--force"}), errors / "err");
  ASSERT_GT(pid, 0);
  // Held while the name changes, so that the run cannot end before it.
  kill(pid, SIGSTOP);
  fs::remove(dir / "big.prt");
  fs::create_directory(dir / "big.prt");
  kill(pid, SIGCONT);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
  EXPECT_EQ(ReadFile(errors / "err"),
            "talvixor: --print 'big.prt': cannot be put in place: Is a directory; no output was "
            "replaced\n");
  auto after = Contents(dir.path);
  EXPECT_EQ(after["big.new"], "old target\r\n");
  EXPECT_EQ(after["big.prt"], "<folder>");
  EXPECT_EQ(Names(dir.path), (std::set<std::string>{"big.dat", "big.new", "big.prt"}));
}

}  // namespace
