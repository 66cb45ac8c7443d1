/*
 * Exercises opening, refusing, rewinding and closing units against real files in a scratch folder
 * and a redirected console. A case typically sets up files, makes a call through FailureOf, which
 * turns a thrown IoFailure into a code, word and name, and then checks the files or the console
 * output. Output may stay buffered or a line end pending until the units are closed, so cases that
 * compare written results call CloseAllUnits first. Cases that change the process itself, its user
 * or its limits, run in a forked child.
 */
#include "run/io/units.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run/io/failure.h"
#include "run/io/record_io.h"
#include "run/io/units_test_util.h"

namespace {

using namespace std::string_literals;
using units_test::FailureOf;
using units_test::InChild;
using units_test::Outcome;
using units_test::ReadAll;
using UnitsTest = units_test::UnitsTest;

TEST_F(UnitsTest, NewFileIsCreatedEmpty) {
  OpenNewFile(io, 2, "  " + Path("fresh") + "  ");
  EXPECT_TRUE(FileExists(io, Path("fresh")));
  CloseAllUnits(io);
  EXPECT_EQ(ReadFile(Path("fresh")), "");
}

TEST_F(UnitsTest, OpenFailures) {
  mkdir(Path("dir").c_str(), 0755);
  WriteFile(Path("there"), "x");
  // The link names itself, so both stat and open fail with ELOOP, which OpenError maps by its
  // default branch.
  symlink("loop", Path("loop").c_str());
  struct Row {
    std::string name;
    bool as_new;
    int16_t code;
  } rows[] = {
      {Path("missing"), false, kErrNotFound},
      {Path("there/below"), false, kErrNotFound},  // ENOTDIR
      {Path("nodir/new"), true, kErrNotFound},
      {Path("there"), true, kErrExists},
      {Path("dir"), false, kErrAccess},
      {Path("dir"), true, kErrAccess},
      {Path("loop"), false, kErrOpenInvalid},  // ELOOP
      {Path(std::string(300, 'n')), true, kErrOpenInvalid},  // ENAMETOOLONG
      {"bad\0name"s, false, kErrOpenInvalid},
  };
  // Every row can use unit 2 because a failed open never fills a slot. The folder opened as new
  // gives kErrAccess, not kErrExists, since the directory check comes before the exclusive create.
  // The name with a NUL inside is refused before stat, where c_str() would have cut it to "bad".
  for (const Row& r : rows) {
    Outcome o = FailureOf([&] {
      if (r.as_new) {
        OpenNewFile(io, 2, r.name);
      } else {
        OpenExistingFile(io, 2, r.name);
      }
    });
    EXPECT_EQ(o.code, r.code) << r.name;
    EXPECT_EQ(o.op, "OPEN");
    EXPECT_EQ(o.name, r.name);
  }
}

TEST_F(UnitsTest, PermissionFailuresAsAnUnprivilegedUser) {
  // Switching user needs root, and root itself would pass the permission bits tested here.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to the user nobody";
  // The child running as nobody must be able to pass through the scratch folder, or each open
  // would fail there and not at the file under test.
  chmod(dir.path.c_str(), 0777);
  WriteFile(Path("secret"), "x");
  chmod(Path("secret").c_str(), 0000);
  WriteFile(Path("protected"), "keep me\r\n");
  chmod(Path("protected").c_str(), 0444);
  mkdir(Path("closed").c_str(), 0555);

  EXPECT_EQ(InChild(true, [&] { OpenExistingFile(io, 1, Path("secret")); }), kErrAccess);
  EXPECT_EQ(InChild(true, [&] { OpenNewFile(io, 2, Path("closed/new")); }), kErrAccess);
  // A write-protected file opens for reading only; the first write fails.
  EXPECT_EQ(InChild(true, [&] { OpenExistingFile(io, 2, Path("protected")); }), 0);
  // The unit opened in the child before ended with that process, so this child opens the file
  // again. O_RDWR is refused, O_RDONLY succeeds, and the unit is left with can_write false.
  EXPECT_EQ(InChild(true,
                    [&] {
                      OpenExistingFile(io, 2, Path("protected"));
                      WriteLineRecord(io, 2, "new");
                    }),
            kErrWriteRefused);
  EXPECT_EQ(ReadFile(Path("protected")), "keep me\r\n");
}

TEST_F(UnitsTest, OutOfHandlesAndUnits) {
  std::string name = Path("one-too-many");
  IoState& state = io;
  EXPECT_EQ(InChild(false,
                    [&state, &name] {
                      // No descriptor left above those in use.
                      int lowest_free = dup(0);
                      // dup returns the lowest free number, and the limit is one above the highest
                      // number allowed. If dup gives 7, a limit of 7 allows 0 to 6, all in use, so
                      // the next open fails with EMFILE. The lowered limit ends with the child.
                      close(lowest_free);
                      rlim_t n = static_cast<rlim_t>(lowest_free);
                      struct rlimit limit = {n, n};
                      setrlimit(RLIMIT_NOFILE, &limit);
                      OpenNewFile(state, 2, name);
                    }),
            kErrNoHandles);
  // NUL is exempt from the duplicate name check and has no file identity, so it can fill every
  // slot. The further open then fails for want of a slot; its number being above kMaxUnits is not
  // in itself refused.
  for (int16_t unit = 1; unit <= kMaxUnits; ++unit) OpenNewFile(io, unit, "NUL");
  EXPECT_EQ(FailureOf([&] { OpenNewFile(io, 21, "nul.dat"); }).code, kErrTooManyUnits);
}

TEST_F(UnitsTest, OneFileIsNeverOpenOnTwoUnits) {
  WriteFile(Path("data.txt"), "1 2\n");
  link(Path("data.txt").c_str(), Path("hard").c_str());
  symlink(Path("data.txt").c_str(), Path("soft").c_str());
  OpenExistingFile(io, 1, Path("data.txt"));
  std::string upper = dir.path.string() + "/DATA.TXT";
  std::string names[] = {upper, Path("./data.txt"), Path("hard"), Path("soft")};
  // The upper-case name is refused by its text before the disk is looked at. The other three
  // differ as text and are caught after opening, by device and inode number.
  for (const std::string& name : names) {
    Outcome o = FailureOf([&] { OpenExistingFile(io, 2, name); });
    EXPECT_EQ(o.code, kErrAlreadyOpen) << name;
    EXPECT_EQ(o.name, name);
  }
  EXPECT_EQ(ReadFile(Path("data.txt")), "1 2\n");
  // Opening the same name again on the same unit changes nothing.
  OpenExistingFile(io, 1, Path("data.txt"));
  // The record can still be read, so neither the refused opens nor the repeated one disturbed unit
  // 1.
  std::string_view record;
  ASSERT_TRUE(ReadRecord(io, 1, record));
  EXPECT_EQ(record, "1 2");
}

// A unit on a descriptor opened elsewhere: its name is only a name (CON is
// a file here), and the same file or name is refused as on any open, the
// descriptor then closed.
TEST_F(UnitsTest, UnitOnAnOpenDescriptor) {
  WriteFile(Path("CON"), "1 2\n");
  WriteFile(Path("fresh"), "");
  OpenUnitOnDescriptor(io, 1, "CON", open(Path("CON").c_str(), O_RDONLY), false);
  const int target = open(Path("t.new").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  OpenUnitOnDescriptor(io, 2, "t.new", target, true);
  EXPECT_EQ(ReadAll(io, 1), std::vector<std::string>{"1 2"});
  WriteLineRecord(io, 2, "x");
  const Unit* data = FindUnit(io, 1);
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->can_read);
  EXPECT_FALSE(data->can_write);
  // OpenUnitOnDescriptor never asks DeviceOf, so the name CON does not make this a console unit.
  EXPECT_EQ(data->kind, UnitKind::kFile);

  struct Row {
    int16_t unit;
    const char* name;
    std::string path;
  } rows[] = {
      {3, "con", Path("t.new")},      // the name of unit 1, in another case
      {3, "other", Path("CON")},      // the file of unit 1
      {3, "other", Path("t.new")},    // the file of unit 2
      {2, "fresh", Path("fresh")},    // a unit connected already
  };
  // The checks run by name, then by file, then by unit number. The last row has an unused name and
  // file, so it reaches the third.
  for (const Row& r : rows) {
    const int fd = open(r.path.c_str(), O_RDONLY);
    Outcome o = FailureOf([&] { OpenUnitOnDescriptor(io, r.unit, r.name, fd, false); });
    EXPECT_EQ(o.code, kErrAlreadyOpen) << r.name;
    EXPECT_EQ(o.op, "OPEN");
    EXPECT_EQ(o.name, r.name);
    // fcntl fails on a closed descriptor, which shows that the refused call took ownership of fd
    // and closed it.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "descriptor left open";
  }
  CloseAllUnits(io);
  EXPECT_EQ(ReadFile(Path("t.new")), "x\r\n");
  EXPECT_EQ(ReadFile(Path("CON")), "1 2\n");
}

TEST_F(UnitsTest, DevicesByTheirPartBeforeTheLastDot) {
  struct Row {
    const char* name;
    const char* device;
  } rows[] = {
      {"CON", "CON"},   {"con.txt", "CON"}, {"User", "USER"}, {"err.x.y", ""},
      {"err.log", "ERR"}, {"nul", "NUL"},  {"PRN", ""},      {"lpt1", ""},
      {"aux", ""},       {"com1", ""},     {"line", ""},     {"console", ""},
      {".con", ""},      {"con.", "CON"},
  };
  // The name is cut at its last dot: "err.x.y" leaves "err.x", no device, while "con." leaves
  // "con", and ".con" leaves nothing.
  for (const Row& r : rows) EXPECT_EQ(DeviceOf(r.name), r.device) << r.name;

  OpenNewFile(io, 2, "con.txt");
  EXPECT_EQ(FailureOf([&] { OpenNewFile(io, 4, "CON"); }).code, kErrAlreadyOpen);
  OpenNewFile(io, 4, "NUL");
  OpenNewFile(io, 5, "nul.prn");  // the null device may be open on many units
  // The failure carries the name as given at the open, not the device it stands for.
  Outcome rewind = FailureOf([&] { RewindUnit(io, 5); });
  EXPECT_EQ(rewind.code, kErrRewindDevice);
  EXPECT_EQ(rewind.name, "nul.prn");
  EXPECT_EQ(FailureOf([&] { RewindUnit(io, 2); }).code, kErrRewindDevice);
}

TEST_F(UnitsTest, DeviceUnitsWriteWithTheConsoleRules) {
  OpenNewFile(io, 2, "con");
  OpenNewFile(io, 4, "ERR");
  OpenNewFile(io, 5, "NUL");
  WriteLineRecord(io, 2, " one");
  WriteLineRecord(io, 4, " two");
  WriteLineRecord(io, 5, " three");
  WriteLineRecord(io, kConsoleUnit, " four");
  // Closing completes the line still pending on the console and on the error output. The leading
  // blank of each record does not appear in the output.
  CloseAllUnits(io);
  EXPECT_EQ(console.ConsoleOut(), "one\r\nfour\r\n");
  EXPECT_EQ(console.ErrorOut(), "two\r\n");
}

TEST_F(UnitsTest, FileExists) {
  WriteFile(Path("data.txt"), "");
  mkdir(Path("dir").c_str(), 0755);
  symlink(Path("nowhere").c_str(), Path("dangling").c_str());
  // The unit stays open through the table: the TARGET row is true by the connected unit's name,
  // without a file spelled that way.
  OpenNewFile(io, 2, Path("target"));
  struct Row {
    std::string name;
    bool exists;
  } rows[] = {
      {"", false},
      {std::string(16, ' '), false},
      {Path("data.txt"), true},
      {"   " + Path("data.txt") + "   ", true},
      {Path("dir"), true},
      {Path("missing"), false},
      {Path("dangling"), false},
      {"con.txt", true},
      {"Nul", true},
      {dir.path.string() + "/TARGET", true},  // the name a unit is open under
      {Path("data.txt\t"), false},            // a TAB stays part of the name
  };
  for (const Row& r : rows) EXPECT_EQ(FileExists(io, r.name), r.exists) << r.name;
}

TEST_F(UnitsTest, BlankNamesTakeArgumentsThenAsk) {
  TempDir d;
  // The first scripted line is blank and makes the prompt repeat; the second gives the name once
  // its blanks are trimmed.
  ScriptedConsole c(d, "   \n  " + (d / "typed") + "  \n");
  c.io.args = {"  " + (d / "from-arg") + " "};
  c.io.console.flags.LineEndPending = true;
  // This open uses up the one argument and asks nothing, so the next blank name goes to the
  // console.
  OpenNewFile(c.io, 2, std::string(16, ' '));
  OpenNewFile(c.io, 5, "");
  CloseAllUnits(c.io);
  EXPECT_TRUE(std::filesystem::exists(d / "from-arg"));
  EXPECT_TRUE(std::filesystem::exists(d / "typed"));
  const std::string prompt =
      "File name missing or blank - please enter file name\r\nUNIT 5? ";
  // The first line end completes the line marked pending above, the second ends the first prompt's
  // line before asking again, and the last comes from CloseAllUnits.
  EXPECT_EQ(c.ConsoleOut(), "\r\n" + prompt + "\r\n" + prompt + "\r\n");
}

TEST_F(UnitsTest, BlankNameArgumentThatExistsIsNotNew) {
  WriteFile(Path("exists"), "x");
  io.args = {Path("exists")};
  // A name taken from the arguments goes through the same exclusive create as a given one, so the
  // existing file is refused and keeps its contents.
  EXPECT_EQ(FailureOf([&] { OpenNewFile(io, 2, ""); }).code, kErrExists);
  EXPECT_EQ(ReadFile(Path("exists")), "x");
}

}  // namespace
