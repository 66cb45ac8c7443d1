#include "run/io/unit_reads.h"
#include "run/io/unit_writes.h"
#include "run/io/units.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "run/io/failure.h"
#include "run/io/record_io.h"
#include "tests/support/scripted_console.h"

namespace {

using namespace std::string_literals;

// The error number of an IoFailure thrown by f (0 when none), with its
// statement word and unit name.
struct Outcome {
  int16_t code = 0;
  std::string op;
  std::string name;
};

template <typename F>
Outcome FailureOf(F f) {
  try {
    f();
  } catch (const IoFailure& failure) {
    return {failure.code, failure.op, failure.unit_name};
  }
  return {};
}

// Runs f in a child process as the unprivileged user nobody (and with the
// limits set_limits gives) and returns the error number it failed with.
template <typename F>
int InChild(bool as_nobody, F f) {
  pid_t pid = fork();
  if (pid == 0) {
    if (as_nobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(255);
    int16_t code = FailureOf(f).code;
    _exit(code == 0 ? 0 : code - 6400);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 254;
  return code == 0 ? 0 : code >= 254 ? -code : code + 6400;
}

std::vector<std::string> ReadAll(IoState& io, int16_t unit) {
  std::vector<std::string> records;
  std::string_view record;
  while (ReadRecord(io, unit, record)) records.emplace_back(record);
  return records;
}

class UnitsTest : public ::testing::Test {
 protected:
  // Large files' blocks go to a writer's thread, whatever CPUs the tests
  // run on.
  UnitsTest() { io.path.writer = true; }
  TempDir dir;
  ScriptedConsole console{dir, ""};
  IoState& io = console.io;
  std::string Path(const std::string& name) { return dir / name; }
};

TEST_F(UnitsTest, FileRecordsEndAtLineEndsAndBeforeTrailingCtrlZ) {
  using Records = std::vector<std::string>;
  struct Row {
    std::string bytes;
    Records records;
  } rows[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"12\r34\nx\n", {"12", "x"}},
      {"last", {"last"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"a\n\x1a\x1a", {"a"}},
      {"a\n\x1a\0\x1a"s, {"a"}},
      {"ab\x1a", {"ab"}},
      {"a\0b\n"s, {"a\0b"s}},
      {"\x1a\n", {"\x1a"}},  // not at the very end: data
      {"\x1a\x1a\0"s, {}},
      {"a\rb\rc", {"a"}},  // CR-only line ends: one line, cut at its first CR
  };
  for (const Row& r : rows) {
    WriteFile(Path("data"), r.bytes);
    OpenExistingFile(io, 1, Path("data"));
    EXPECT_EQ(ReadAll(io, 1), r.records) << testing::PrintToString(r.bytes);
    CloseAllUnits(io);
    EXPECT_EQ(ReadFile(Path("data")), r.bytes) << "a data file is never changed";
  }
}

// Lines longer than the buffer span refills. A read that keeps only the
// first characters of its records gets those, cut at a CR among them, and
// the unit's memory stays within them whatever the length of the line.
TEST_F(UnitsTest, LinesLongerThanTheBufferSpanRefills) {
  io.block_size = 16;
  std::string long_line(100, 'x');
  long_line[50] = 'y';
  const std::string huge(100000, 'h');
  const std::string bytes = "short\n" + long_line + "\r\n" + std::string(15, 'z') + "\n" +
                            std::string(40, 'w') + "\r" + std::string(40, 'v') + "\n" + huge +
                            "\n" + "ab\rcd" + huge + "\n" + huge.substr(0, 99) + "end";
  WriteFile(Path("data"), bytes);
  struct Row {
    size_t keep;
    std::vector<std::string> records;
  } rows[] = {
      {SIZE_MAX,
       {"short", long_line, std::string(15, 'z'), std::string(40, 'w'), huge, "ab",
        huge.substr(0, 99) + "end"}},
      {51,
       {"short", long_line.substr(0, 51), std::string(15, 'z'), std::string(40, 'w'),
        huge.substr(0, 51), "ab", huge.substr(0, 51)}},
      {2, {"sh", "xx", "zz", "ww", "hh", "ab", "hh"}},
      {0, {"", "", "", "", "", "", ""}},  // the last line without a line end still counts
  };
  int16_t unit = 0;
  for (const Row& r : rows) {
    ++unit;  // a slot of its own, with memory of its own
    OpenExistingFile(io, unit, Path("data"));
    std::vector<std::string> records;
    std::string_view record;
    size_t most = 0;
    while (ReadRecord(io, unit, record, r.keep)) {
      records.emplace_back(record);
      most = std::max(most, FindUnit(io, unit)->long_line.capacity());
    }
    EXPECT_EQ(records, r.records) << "keep " << r.keep;
    if (r.keep < 100) {
      EXPECT_LT(most, 4 * (r.keep + io.block_size)) << "keep " << r.keep;
    }
    CloseAllUnits(io);
  }
}

// Lines given whole keep their ends and every CR, short or longer than
// the buffer; the data still end before a trailing run of Ctrl-Z and NUL.
TEST_F(UnitsTest, WholeLinesKeepTheirEnds) {
  const std::string longer(100, 'x');
  struct Row {
    size_t block;
    std::string bytes;
    std::vector<std::string> lines;
  } rows[] = {
      {4096, "a\tb\n1\r\n\n12\r34\nlast", {"a\tb\n", "1\r\n", "\n", "12\r34\n", "last"}},
      {4096, "a\r\n\x1a\x1a", {"a\r\n"}},
      {4096, "a\rb\rc", {"a\rb\rc"}},
      {16, "s\n" + longer + "\r\n" + longer, {"s\n", longer + "\r\n", longer}},
  };
  for (const Row& r : rows) {
    io.block_size = r.block;
    WriteFile(Path("data"), r.bytes);
    OpenExistingFile(io, 1, Path("data"));
    std::vector<std::string> lines;
    std::string_view line;
    while (ReadFileLine(*FindUnit(io, 1), io.block_size, line)) lines.emplace_back(line);
    EXPECT_EQ(lines, r.lines) << testing::PrintToString(r.bytes);
    CloseAllUnits(io);
  }
}

// A read that keeps the whole of a line of 1 GiB (a hole in the file) where
// memory is short: the failure of a read, not an abort.
TEST_F(UnitsTest, MemoryNotToBeHadForALineIsAReadFailure) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
  {
    std::ofstream out(Path("holes"), std::ios::binary);
    out << "    1";
    out.seekp(1 << 30);
    out << "end\n";
  }
  std::string name = Path("holes");
  IoState& state = io;
  EXPECT_EQ(InChild(false,
                    [&state, &name] {
                      struct rlimit limit = {256 << 20, 256 << 20};
                      setrlimit(RLIMIT_AS, &limit);
                      OpenExistingFile(state, 1, name);
                      std::string_view record;
                      ReadRecord(state, 1, record);
                    }),
            kErrReadFailed);
}

TEST_F(UnitsTest, EndOfDataThenRewind) {
  WriteFile(Path("data"), "one\ntwo\n");
  OpenExistingFile(io, 1, Path("data"));
  EXPECT_EQ(ReadAll(io, 1).size(), 2u);
  std::string_view record;
  Outcome again = FailureOf([&] { ReadRecord(io, 1, record); });
  EXPECT_EQ(again.code, kErrReadAfterEnd);
  EXPECT_EQ(again.op, "READ");
  EXPECT_EQ(again.name, Path("data"));
  RewindUnit(io, 1);
  ASSERT_TRUE(ReadRecord(io, 1, record));
  EXPECT_EQ(record, "one");
  RewindUnit(io, 1);  // in the middle of the data too
  EXPECT_EQ(ReadAll(io, 1), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(FailureOf([&] { ReadTextRecord(io, 1, 5); }).code, kErrReadAfterEnd);
  RewindUnit(io, 7);  // not connected: nothing happens
}

TEST_F(UnitsTest, ExistingFileIsCutAtTheFirstWriteOnly) {
  WriteFile(Path("kept"), "old contents\r\n");
  WriteFile(Path("target"), "a much longer old content\r\nline two\r\n");
  OpenExistingFile(io, 2, Path("kept"));
  OpenExistingFile(io, 4, Path("target"));
  EXPECT_EQ(ReadFile(Path("target")), "a much longer old content\r\nline two\r\n")
      << "opening changes nothing";
  WriteLineRecord(io, 4, "new");
  WritePromptRecord(io, 4, "prompt");
  WriteEmptyRecord(io, 4);
  CloseAllUnits(io);
  EXPECT_EQ(ReadFile(Path("kept")), "old contents\r\n");
  EXPECT_EQ(ReadFile(Path("target")), "new\r\nprompt\r\n\r\n");
}

TEST_F(UnitsTest, NewFileIsCreatedEmpty) {
  OpenNewFile(io, 2, "  " + Path("fresh") + "  ");
  EXPECT_TRUE(FileExists(io, Path("fresh")));
  CloseAllUnits(io);
  EXPECT_EQ(ReadFile(Path("fresh")), "");
}

TEST_F(UnitsTest, WriteAfterReadCutsAtThePositionAndRewindFlushes) {
  io.block_size = 4;
  WriteFile(Path("f"), "1\n2\n3\n");
  OpenExistingFile(io, 3, Path("f"));
  std::string_view record;
  ASSERT_TRUE(ReadRecord(io, 3, record));
  WriteLineRecord(io, 3, "x");
  RewindUnit(io, 3);
  EXPECT_EQ(ReadAll(io, 3), (std::vector<std::string>{"1", "x"}));
  CloseAllUnits(io);
  EXPECT_EQ(ReadFile(Path("f")), "1\nx\r\n");
}

// A file of many blocks: every record, from the start and after
// a rewind at many places, and the cut of a write after any record.
TEST_F(UnitsTest, ManyBlocksKeepRecordsRewindsAndCuts) {
  io.block_size = 64;
  std::vector<std::string> lines;
  std::string bytes;
  for (int i = 0; i < 400; ++i) {
    // Mostly short lines; now and then one longer than the whole buffer.
    std::string line = std::to_string(i) + std::string(i % 7 == 0 ? 90 : i % 5, 'x');
    if (i % 31 == 0) line += std::string(150, 'L');
    lines.push_back(line);
    bytes += line + (i % 3 ? "\n" : "\r\n");
  }
  WriteFile(Path("data"), bytes + std::string(300, '\x1a'));
  OpenExistingFile(io, 1, Path("data"));
  ASSERT_EQ(ReadAll(io, 1), lines);
  for (size_t stop : {size_t{0}, size_t{1}, size_t{17}, size_t{200}, size_t{399}}) {
    RewindUnit(io, 1);
    std::string_view record;
    for (size_t i = 0; i < stop; ++i) ASSERT_TRUE(ReadRecord(io, 1, record));
    RewindUnit(io, 1);
    EXPECT_EQ(ReadAll(io, 1), lines) << "rewound after " << stop;
  }
  for (size_t kept : {size_t{1}, size_t{60}, size_t{399}}) {
    const std::string cut = Path("cut" + std::to_string(kept));
    WriteFile(cut, bytes);
    OpenExistingFile(io, 2, cut);
    std::string_view record;
    for (size_t i = 0; i < kept; ++i) ASSERT_TRUE(ReadRecord(io, 2, record));
    WriteLineRecord(io, 2, "new");
    RewindUnit(io, 2);
    std::vector<std::string> expected(lines.begin(), lines.begin() + static_cast<long>(kept));
    expected.push_back("new");
    EXPECT_EQ(ReadAll(io, 2), expected) << "cut after " << kept;
  }
}

// A file that ends exactly at a full block: its last block is still on the
// writer's thread when the file is closed, and must reach the file whole.
TEST_F(UnitsTest, CloseWaitsForTheBlockInFlight) {
  io.block_size = 1 << 20;
  const std::string record(io.block_size - 2, 'b');
  OpenNewFile(io, 3, Path("blocks"));
  for (int i = 0; i < 20; ++i) WriteLineRecord(io, 3, record);
  CloseAllUnits(io);
  struct stat st;
  ASSERT_EQ(stat(Path("blocks").c_str(), &st), 0);
  EXPECT_EQ(static_cast<size_t>(st.st_size), 20 * io.block_size);
}

// The blocks after the sixteenth of a regular file go to a writer's thread
// where the data path has one; the file is the same either way.
TEST_F(UnitsTest, AWriterThreadAfterSixteenBlocksWhereThePathHasOne) {
  io.block_size = 64;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    expected += std::string(62, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  for (const DataPath& path : {DataPath{Kernel::kNarrow, 1, true, false},
                               DataPath{Kernel::kNarrow, 1, false, false}, kPlainPath}) {
    SCOPED_TRACE(path.writer ? "a writer" : IsPlain(path) ? "plain" : "no writer");
    io.path = path;
    const std::string name = Path(path.writer ? "threaded" : IsPlain(path) ? "plain" : "own");
    OpenNewFile(io, 3, name);
    for (int i = 0; i < 40; ++i) {
      WriteLineRecord(io, 3, std::string(62, static_cast<char>('a' + i % 26)));
      if (i == 15) {
        EXPECT_EQ(FindUnit(io, 3)->writer, nullptr) << "sixteen blocks at once";
      }
    }
    EXPECT_EQ(FindUnit(io, 3)->writer != nullptr, path.writer);
    CloseAllUnits(io);
    EXPECT_EQ(ReadFile(name), expected);
  }
}

TEST_F(UnitsTest, OpenFailures) {
  mkdir(Path("dir").c_str(), 0755);
  WriteFile(Path("there"), "x");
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
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to the user nobody";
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
                      close(lowest_free);
                      rlim_t n = static_cast<rlim_t>(lowest_free);
                      struct rlimit limit = {n, n};
                      setrlimit(RLIMIT_NOFILE, &limit);
                      OpenNewFile(state, 2, name);
                    }),
            kErrNoHandles);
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
  for (const std::string& name : names) {
    Outcome o = FailureOf([&] { OpenExistingFile(io, 2, name); });
    EXPECT_EQ(o.code, kErrAlreadyOpen) << name;
    EXPECT_EQ(o.name, name);
  }
  EXPECT_EQ(ReadFile(Path("data.txt")), "1 2\n");
  // Opening the same name again on the same unit changes nothing.
  OpenExistingFile(io, 1, Path("data.txt"));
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
  for (const Row& r : rows) {
    const int fd = open(r.path.c_str(), O_RDONLY);
    Outcome o = FailureOf([&] { OpenUnitOnDescriptor(io, r.unit, r.name, fd, false); });
    EXPECT_EQ(o.code, kErrAlreadyOpen) << r.name;
    EXPECT_EQ(o.op, "OPEN");
    EXPECT_EQ(o.name, r.name);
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
  for (const Row& r : rows) EXPECT_EQ(DeviceOf(r.name), r.device) << r.name;

  OpenNewFile(io, 2, "con.txt");
  EXPECT_EQ(FailureOf([&] { OpenNewFile(io, 4, "CON"); }).code, kErrAlreadyOpen);
  OpenNewFile(io, 4, "NUL");
  OpenNewFile(io, 5, "nul.prn");  // the null device may be open on many units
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
  CloseAllUnits(io);
  EXPECT_EQ(console.ConsoleOut(), "one\r\nfour\r\n");
  EXPECT_EQ(console.ErrorOut(), "two\r\n");
}

TEST_F(UnitsTest, FileExists) {
  WriteFile(Path("data.txt"), "");
  mkdir(Path("dir").c_str(), 0755);
  symlink(Path("nowhere").c_str(), Path("dangling").c_str());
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
  ScriptedConsole c(d, "   \n  " + (d / "typed") + "  \n");
  c.io.args = {"  " + (d / "from-arg") + " "};
  c.io.console.flags.LineEndPending = true;
  OpenNewFile(c.io, 2, std::string(16, ' '));
  OpenNewFile(c.io, 5, "");
  CloseAllUnits(c.io);
  EXPECT_TRUE(std::filesystem::exists(d / "from-arg"));
  EXPECT_TRUE(std::filesystem::exists(d / "typed"));
  const std::string prompt =
      "File name missing or blank - please enter file name\r\nUNIT 5? ";
  EXPECT_EQ(c.ConsoleOut(), "\r\n" + prompt + "\r\n" + prompt + "\r\n");
}

TEST_F(UnitsTest, BlankNameArgumentThatExistsIsNotNew) {
  WriteFile(Path("exists"), "x");
  io.args = {Path("exists")};
  EXPECT_EQ(FailureOf([&] { OpenNewFile(io, 2, ""); }).code, kErrExists);
  EXPECT_EQ(ReadFile(Path("exists")), "x");
}

TEST_F(UnitsTest, WriteFailuresNameTheFile) {
  io.block_size = 8;
  OpenExistingFile(io, 2, "/dev/full");
  Outcome full = FailureOf([&] {
    WriteLineRecord(io, 2, "0123456789");
  });
  EXPECT_EQ(full.code, kErrDiskFull);
  EXPECT_EQ(full.op, "WRITE");
  EXPECT_EQ(full.name, "/dev/full");

  TempDir d;
  ScriptedConsole c(d, "");
  OpenExistingFile(c.io, 4, "/dev/full");
  WriteLineRecord(c.io, 4, "short");
  Outcome at_close = FailureOf([&] { CloseAllUnits(c.io); });
  EXPECT_EQ(at_close.code, kErrDiskFull);
  EXPECT_EQ(at_close.op, "CLOSE");

  // A file size limit: the records written before it stay in the file.
  EXPECT_EQ(InChild(false,
                    [&] {
                      signal(SIGXFSZ, SIG_IGN);
                      struct rlimit limit = {205, 205};
                      setrlimit(RLIMIT_FSIZE, &limit);
                      OpenNewFile(io, 3, Path("limited"));
                      for (int i = 0; i < 40; ++i) WriteLineRecord(io, 3, "abcdefgh");
                    }),
            kErrDiskFull);
  // Blocks after the sixteenth are written on the writer's thread: the file
  // still holds the bytes up to the limit and nothing after.
  std::string expected;
  for (int i = 0; i < 21; ++i) expected += "abcdefgh\r\n";
  EXPECT_EQ(ReadFile(Path("limited")), expected.substr(0, 205));
}

// Records handed over many at once, in pieces cut anywhere, must reach the
// file as if each had been written in turn: the same bytes on disk after
// every call (the unit holding the rest), and the same failure and bytes
// at a file size limit.
TEST_F(UnitsTest, RecordPiecesAreWrittenAsRecordsInTurn) {
  struct Row {
    size_t block;
    size_t length;   // of a record, CR LF included
    int held;        // records written in turn before the pieces
    std::vector<int> calls;  // records per call
    size_t cut;      // the bytes of each piece, the last of a call shorter
  } rows[] = {
      {256, 33, 0, {40}, 1000},
      {256, 33, 3, {1, 2, 7, 30}, 64},
      {256, 33, 7, {8, 8, 8}, 33},  // the held records already fill a block
      {256, 64, 0, {4, 4, 1, 3}, 100},  // records that end at the block's end
      {256, 7, 5, {100, 3, 37}, 5},
      {1000, 112, 2, {9, 1, 20}, 512},
      {64, 64, 1, {2, 5}, 17},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE("row " + std::to_string(n++));
    io.block_size = row.block;
    std::vector<std::string> records;
    int total = row.held;
    for (int c : row.calls) total += c;
    for (int i = 0; i < total; ++i) {
      std::string r = std::to_string(i) + ":";
      r.resize(row.length - 2, static_cast<char>('a' + i % 26));
      records.push_back(r);
    }
    // What the file holds after each call, written one record at a time.
    auto one_by_one = [&](const std::string& name, bool pieces) {
      const int16_t unit = pieces ? 3 : 4;
      OpenNewFile(io, unit, Path(name));
      std::vector<std::string> seen;
      int at = 0;
      for (; at < row.held; ++at) WriteLineRecord(io, unit, records[static_cast<size_t>(at)]);
      for (int c : row.calls) {
        if (pieces) {
          std::string bytes;
          for (int i = at; i < at + c; ++i) bytes += records[static_cast<size_t>(i)] + "\r\n";
          std::vector<std::string_view> views;
          for (size_t from = 0; from < bytes.size(); from += row.cut) {
            views.push_back(std::string_view(bytes).substr(from, row.cut));
          }
          WriteRecordPieces(io, unit, views.data(), views.size(), row.length);
        } else {
          for (int i = at; i < at + c; ++i) {
            WriteLineRecord(io, unit, records[static_cast<size_t>(i)]);
          }
        }
        at += c;
        AwaitWrites(io, unit);
        seen.push_back(ReadFile(Path(name)));
      }
      CloseAllUnits(io);
      seen.push_back(ReadFile(Path(name)));
      return seen;
    };
    const std::vector<std::string> in_turn = one_by_one("turn" + std::to_string(n), false);
    ASSERT_EQ(one_by_one("pieces" + std::to_string(n), true), in_turn);

    const size_t size = in_turn.back().size();
    for (size_t limit : {size_t{0}, row.block - 1, row.block + 1, size / 2, size - 1}) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      auto limited = [&](bool pieces) {
        const std::string name = (pieces ? "lp" : "lt") + std::to_string(limit);
        const int code = InChild(false, [&] {
          signal(SIGXFSZ, SIG_IGN);
          struct rlimit r = {limit, limit};
          setrlimit(RLIMIT_FSIZE, &r);
          one_by_one(name, pieces);
        });
        return std::to_string(code) + " " + ReadFile(Path(name));
      };
      EXPECT_EQ(limited(true), limited(false));
    }
  }
}

// A pass may read a data file apart from its unit while nothing has been
// read from it, and then make the unit read on from a line start.
TEST_F(UnitsTest, AUnitReadsOnFromALineStart) {
  WriteFile(Path("data"), "one\ntwo\r\nthree\nfour\n\x1a\x1a");
  OpenExistingFile(io, 1, Path("data"));
  EXPECT_EQ(UnreadDataEnd(io, 1), 20);
  std::string_view record;
  ASSERT_TRUE(ReadRecord(io, 1, record));
  EXPECT_EQ(UnreadDataEnd(io, 1), -1) << "a record was read";
  RewindUnit(io, 1);
  EXPECT_EQ(UnreadDataEnd(io, 1), 20);
  ReadUnitFrom(io, 1, 9, 20);
  EXPECT_EQ(ReadAll(io, 1), (std::vector<std::string>{"three", "four"}));
  // Also after the end was met, and from the data end itself.
  ReadUnitFrom(io, 1, 4, 20);
  EXPECT_EQ(ReadAll(io, 1), (std::vector<std::string>{"two", "three", "four"}));
  ReadUnitFrom(io, 1, 20, 20);
  EXPECT_EQ(ReadAll(io, 1), (std::vector<std::string>{}));

  // Only a regular file opened for reading, not yet read or written, says
  // where its data end.
  OpenNewFile(io, 2, Path("new"));
  EXPECT_EQ(UnreadDataEnd(io, 2), -1) << "a new file is written first";
  OpenExistingFile(io, 3, "NUL");
  EXPECT_EQ(UnreadDataEnd(io, 3), -1);
  OpenExistingFile(io, 4, "CON");
  EXPECT_EQ(UnreadDataEnd(io, 4), -1);
  EXPECT_EQ(UnreadDataEnd(io, 5), -1) << "not connected";
}

}  // namespace
