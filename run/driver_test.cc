#include "run/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "run/io/failure.h"
#include "run/io/record_io.h"
#include "run/io/units.h"
#include "tests/support/reports.h"
#include "tests/support/scripted_console.h"

namespace {

// The pass messages in the order the console shows them.
std::vector<std::string> Passes(const std::string& console) {
  std::vector<std::string> passes;
  for (const char* m : {"First pass through primary", "First pass through secondary",
                        "Making a translation table", "Pass two through primary",
                        "Pass two through secondary", "There are no nodes"}) {
    size_t at = console.find(m);
    if (at != std::string::npos) passes.push_back(std::to_string(at) + " " + m);
  }
  std::sort(passes.begin(), passes.end(), [](const std::string& a, const std::string& b) {
    return std::stoul(a) < std::stoul(b);
  });
  for (std::string& p : passes) p = p.substr(p.find(' ') + 1);
  return passes;
}

struct Case {
  const char* what;
  bool have_secondary;
  int list;  // 1 primary only, 2 secondary only, 3 both
  int isolates;  // 0 none, 1 primary link file, 2 secondary link file
  int16_t min_links, max_links;
  std::vector<std::string> passes;
  std::string primary_target;
  std::string secondary_target;
};

const char* kP1 = "First pass through primary";
const char* kS1 = "First pass through secondary";
const char* kT = "Making a translation table";
const char* kP2 = "Pass two through primary";
const char* kS2 = "Pass two through secondary";
const char* kNone = "There are no nodes";

TEST(RunPassesTest, FirstPassesByListSourceAndLinkFile) {
  // Primary: links 1-2, 2-3, 5-5 (HighestId 4: 5 is not legal); secondary:
  // one ID per line, 3 and 4.
  const std::string primary = "    1    2\n    2    3\n    5    5\n";
  const std::string secondary = "    3 x\n    4 y\n";
  Case cases[] = {
      {"primary only", false, 1, 0, 0, 0, {kP1, kT, kP2},
       "    1    2\r\n    2    3\r\n", ""},
      {"primary only with a secondary file", true, 1, 0, 0, 0, {kP1, kT, kP2, kS2},
       "    1    2\r\n    2    3\r\n", "    3 x\r\n"},
      {"secondary only", true, 2, 0, 0, 0, {kS1, kT, kP2, kS2}, "", "    1 x\r\n    2 y\r\n"},
      {"both", true, 3, 0, 0, 0, {kP1, kS1, kT, kP2, kS2},
       "    1    2\r\n    2    3\r\n", "    3 x\r\n    4 y\r\n"},
      // The link file is read for its links even when it is not a list
      // source, and before the secondary file.
      {"primary links, list from secondary", true, 2, 1, 1, 5, {kP1, kS1, kT, kP2, kS2},
       "    1    2\r\n    2    3\r\n", "    3 x\r\n"},
      {"primary links 2..2", true, 1, 1, 2, 2, {kP1, kT, kP2, kS2}, "", ""},
      {"secondary links, one ID per line", true, 1, 2, 1, 999, {kP1, kS1, kT, kNone}, "", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ScriptedConsole console(dir, "");
    IoState& io = console.io;
    WriteFile(dir / "p.dat", primary);
    WriteFile(dir / "s.dat", secondary);
    OpenExistingFile(io, 1, dir / "p.dat");
    OpenNewFile(io, 2, dir / "p.new");
    OpenNewFile(io, 5, dir / "print");
    RunState state;
    state.HaveSecondary = c.have_secondary;
    if (c.have_secondary) {
      OpenExistingFile(io, 3, dir / "s.dat");
      OpenNewFile(io, 4, dir / "s.new");
    }
    state.HighestId = 4;
    state.Primary = {1, "(I5,I5)", 2, 0};
    state.Secondary = {2, "(I5,2A1)", 1, 2};
    state.ListFromPrimaryOnly = c.list == 1;
    state.ListFromSecondaryOnly = c.list == 2;
    state.ListFromBoth = c.list == 3;
    state.RemoveIsolates = c.isolates != 0;
    state.PrimaryIsLinkFile = c.isolates == 1;
    state.SecondaryIsLinkFile = c.isolates == 2;
    state.MinLinks = c.min_links;
    state.MaxLinks = c.max_links;
    auto tables = std::make_unique<IdTables>();
    RunPasses(io, state, *tables);
    CloseAllUnits(io);
    EXPECT_EQ(Passes(console.ConsoleOut()), c.passes) << c.what;
    EXPECT_EQ(ReadFile(dir / "p.new"), c.primary_target) << c.what;
    if (c.have_secondary) {
      EXPECT_EQ(ReadFile(dir / "s.new"), c.secondary_target) << c.what;
    }
    EXPECT_EQ(ReadFile(dir / "p.dat"), primary);
    EXPECT_EQ(ReadFile(dir / "s.dat"), secondary);
  }
}

// The primary target is in its file before the secondary pass begins: a
// failure there (here a bad secondary line, met before any file is closed)
// finds every record of the primary target on disk, also those the unit
// would still hold.
TEST(RunPassesTest, ThePrimaryTargetIsInItsFileBeforeTheSecondaryPass) {
  TempDir dir;
  ScriptedConsole console(dir, "");
  IoState& io = console.io;
  WriteFile(dir / "p.dat", "    1    2\n    2    3\n");
  WriteFile(dir / "s.dat", "    3 x\n    z y\n");
  OpenExistingFile(io, 1, dir / "p.dat");
  OpenNewFile(io, 2, dir / "p.new");
  OpenExistingFile(io, 3, dir / "s.dat");
  OpenNewFile(io, 4, dir / "s.new");
  OpenNewFile(io, 5, dir / "print");
  RunState state;
  state.HaveSecondary = true;
  state.HighestId = 4;
  state.Primary = {1, "(I5,I5)", 2, 0};
  state.Secondary = {2, "(I5,2A1)", 1, 2};
  state.ListFromPrimaryOnly = true;
  auto tables = std::make_unique<IdTables>();
  try {
    RunPasses(io, state, *tables);
    ADD_FAILURE() << "the secondary line z ends the run";
  } catch (const IoFailure& f) {
    EXPECT_EQ(f.code, kErrBadInteger);
    EXPECT_EQ(f.unit_name, dir / "s.dat");
  }
  EXPECT_EQ(ReadFile(dir / "p.new"), "    1    2\r\n    2    3\r\n");
}

TEST(RunPassesTest, ClosingMessages) {
  struct Row {
    bool remove_isolates;
    std::string second_record;
  } rows[] = {
      {false, "   there were no valid ID numbers in the data."},
      {true, "   all nodes had more than   12 links or less than    5 links."},
  };
  for (const Row& r : rows) {
    TempDir dir;
    ScriptedConsole console(dir, "");
    WriteFile(dir / "p.dat", "    7    8\n\n");
    WriteFile(dir / "old-target", "old contents\r\n");
    OpenExistingFile(console.io, 1, dir / "p.dat");
    OpenExistingFile(console.io, 2, dir / "old-target");
    OpenNewFile(console.io, 5, dir / "print");
    RunState state;
    state.HighestId = 5;
    state.Primary = {1, "(I5,I5)", 2, 0};
    state.RemoveIsolates = r.remove_isolates;
    state.PrimaryIsLinkFile = r.remove_isolates;
    state.MinLinks = 5;
    state.MaxLinks = 12;
    auto tables = std::make_unique<IdTables>();
    RunPasses(console.io, state, *tables);
    CloseAllUnits(console.io);
    const std::string first = "\r\n    First pass through primary data. Making a list of ID numbers."
                              "\r\n\r\n    Making a translation table    OLD ID# <----> NEW ID#";
    EXPECT_EQ(console.ConsoleOut(),
              first + "\r\n\r\n\r\n\r\nThere are no nodes in the renumbered data because\r\n" +
                  r.second_record.substr(1) + "\r\n");
    EXPECT_EQ(state.NextNewId, 1);
    EXPECT_EQ(ReadFile(dir / "old-target"), "old contents\r\n") << "never written";
    EXPECT_EQ(ReadFile(dir / "print"), "  NEW   OLD   COUNT\r\n");
  }
}

TEST(BannerTest, ToThePrintFileAndTheConsole) {
  TempDir dir;
  ScriptedConsole console(dir, "");
  OpenNewFile(console.io, 5, dir / "print");
  WriteBanner(console.io, 5);
  WriteBanner(console.io, kConsoleUnit);
  CloseAllUnits(console.io);
  // In the file every character of the ten records stands; on the console
  // the first character of each record is its carriage control, and the
  // closing completes the line left pending (both spelled out in the test
  // support's literal bytes).
  EXPECT_EQ(ReadFile(dir / "print"), FileBanner());
  EXPECT_EQ(console.ConsoleOut(), ConsoleBanner() + "\r\n");
}

}  // namespace
