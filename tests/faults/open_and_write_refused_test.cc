// Files that cannot be opened or written: files an unprivileged user may
// not use, directories and the data file under other names, named pipes.
// Answers are piped in; the report names the file, and the data files and
// every older output file come out unchanged.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/io/failure.h"
#include "tests/faults/fault_test_util.h"
#include "tests/support/byte_difference.h"
#include "tests/support/files.h"
#include "tests/support/piped_run.h"
#include "tests/support/reports.h"

namespace {

namespace fs = std::filesystem;

// Files that the user running the program may not read or write, run as the
// user nobody: an existing write-protected target is opened for reading
// only and the first record written to it is refused; a data file that may
// not be read and a target in a folder that may not be written cannot be
// opened. That user starts a copy of the program, wherever it was built.
TEST(OpenAndWriteRefused, FilesAnUnprivilegedUserMayNotUse) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to start the program as the user nobody (65534); "
                    "as root a write-protected file can still be written";
  }
  TempDir program_dir;
  const ProgramCopy program = ProgramFor(program_dir, 65534, 65534);
  if (program.path.empty()) GTEST_SKIP() << program.why;
  BigRun run = MakeBigRun(50);
  struct Row {
    const char* what;
    mode_t data_mode;
    mode_t target_mode;  // of the existing data.new
    std::string target;  // the target's name
    bool target_exists;
    int16_t code;
    const char* op;
    std::string name;
  };
  const Row rows[] = {
      {"a write-protected existing target", 0644, 0444, "data.new", true, kErrWriteRefused,
       kOpWrite, "data.new"},
      {"a data file that may not be read", 0000, 0644, "data.new", true, kErrAccess, kOpOpen,
       "data.dat"},
      {"a new target in a folder that may not be written", 0644, 0644, "ro/data.new", false,
       kErrAccess, kOpOpen, "ro/data.new"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<DataFile> files = run.files;
    files[0].target = row.target;
    std::set<std::string> existing;
    if (row.target_exists) existing.insert(row.target);
    Script script = AnswersFor(files, "data.prt", run.options, existing);
    TempDir dir{true};
    WriteFile(dir.path / "data.dat", run.files[0].bytes);
    WriteFile(dir.path / "data.new", kOldTarget);
    fs::create_directory(dir.path / "ro");
    chmod((dir.path / "ro").c_str(), 0755);
    chmod((dir.path / "data.dat").c_str(), row.data_mode);
    chmod((dir.path / "data.new").c_str(), row.target_mode);

    PipedRunOptions options;
    options.program = FAULT_WRAPPER;
    options.args = {"--user", "65534", "65534", program.path};
    options.working_dir = dir.path.string();
    options.input = Joined(script.lines);
    PipedRunResult result = RunPiped(options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Report(row.code, row.op, row.name));
    EXPECT_BYTES(ReadFile(dir.path / "data.new"), kOldTarget);
    EXPECT_BYTES(ReadFile(dir.path / "data.dat"), run.files[0].bytes);
    EXPECT_TRUE(fs::is_empty(dir.path / "ro"));
    if (row.code == kErrWriteRefused) {
      EXPECT_BYTES(ReadFile(dir.path / "data.prt"), run.expected.print);
      // The print file was made by the unprivileged run.
      struct stat st;
      ASSERT_EQ(stat((dir.path / "data.prt").c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 65534u);
    }
  }
}

// Opens that fail: a directory named as a file, and the data file named
// again under another name (a second connection to one existing file would
// let the target destroy the data being read).
TEST(OpenAndWriteRefused, DirectoriesAndTheDataFileUnderOtherNames) {
  const std::string data = LinkLine(12, 15, " a") + LinkLine(15, 23, " b");
  struct Row {
    const char* what;
    std::vector<std::string> answers;
    int16_t code;
    std::string name;
    bool confirmed;  // the "will be lost." question was asked for name
  };
  const Row rows[] = {
      {"a directory as the data file", {"", "N", "sub"}, kErrAccess, "sub", false},
      {"a directory as the target", {"", "N", "data.dat", "sub", "y"}, kErrAccess, "sub", true},
      {"the data file as ./data.dat", {"", "N", "data.dat", "./data.dat", "y"},
       kErrAlreadyOpen, "./data.dat", true},
      {"the data file through a symbolic link", {"", "N", "data.dat", "soft.dat", "y"},
       kErrAlreadyOpen, "soft.dat", true},
      {"the data file through a hard link", {"", "N", "data.dat", "hard.dat", "y"},
       kErrAlreadyOpen, "hard.dat", true},
      {"the data file in another case", {"", "N", "data.dat", "DATA.DAT", "y"},
       kErrAlreadyOpen, "DATA.DAT", true},
      {"the print file on the data file's hard link",
       {"", "N", "data.dat", "data.new", "hard.dat", "y"}, kErrAlreadyOpen, "hard.dat", true},
      {"the print file on the new target under another name",
       {"", "N", "data.dat", "data.new", "./data.new", "y"}, kErrAlreadyOpen, "./data.new", true},
      {"the secondary data file on the primary one through a symbolic link",
       {"", "Y", "data.dat", "data.new", "data.prt", "soft.dat"}, kErrAlreadyOpen, "soft.dat",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir{true};
    WriteFile(dir.path / "data.dat", data);
    fs::create_directory(dir.path / "sub");
    fs::create_symlink("data.dat", dir.path / "soft.dat");
    fs::create_hard_link(dir.path / "data.dat", dir.path / "hard.dat");
    PipedRunResult result = RunProgram(dir.path, Joined(row.answers));
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Report(row.code, kOpOpen, row.name));
    bool asked = result.out.find("  The present contents of " + Name16(row.name) +
                                 " will be lost.") != std::string::npos;
    EXPECT_EQ(asked, row.confirmed);
    EXPECT_BYTES(ReadFile(dir.path / "data.dat"), data);
    EXPECT_TRUE(fs::is_directory(dir.path / "sub"));
    EXPECT_TRUE(fs::is_empty(dir.path / "sub"));
  }
}

// A named pipe is opened for reading only, and its open waits for nobody.
// As a data file its end is met when its writer has closed it: the preview
// shows what was written, and the rewind after it fails as for every file
// that cannot be rewound. As an output file its first record is refused.
TEST(OpenAndWriteRefused, NamedPipes) {
  const std::string data = LinkLine(4, 9, " first") + LinkLine(9, 12, " second");
  struct Row {
    const char* what;
    bool pipe_is_data;      // else the target is the pipe
    bool writer;            // a writer opens the pipe, writes `written` and closes it
    std::string written;
    std::vector<std::string> shown;  // the preview shows these data lines
    int16_t code;
    const char* op;
  };
  const Row rows[] = {
      {"data: one line, its writer closed", true, true, LinkLine(4, 9, " first"),
       {"    4     9 first"}, kErrRewindDevice, kOpRewind},
      {"data: three lines", true, true, data + LinkLine(12, 4, " third"),
       {"    4     9 first", "    9    12 second"}, kErrRewindDevice, kOpRewind},
      {"data: nothing written", true, true, "", {}, kErrRewindDevice, kOpRewind},
      {"data: one line without a line end", true, true, "    4     9 last", {"    4     9 last"},
       kErrRewindDevice, kOpRewind},
      {"the target, nobody reading it", false, false, "", {}, kErrWriteRefused, kOpWrite},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir{true};
    const fs::path pipe = dir.path / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    WriteFile(dir.path / "data.dat", data);
    std::vector<DataFile> files = {{row.pipe_is_data ? "pipe" : "data.dat",
                                    row.pipe_is_data ? "data.new" : "pipe", Layout{}, data}};
    Script script = AnswersFor(files, "data.prt", Options{}, {"pipe"});
    std::optional<PipeWriter> writer;
    if (row.writer) writer.emplace(pipe, row.written);
    PipedRunResult result =
        RunProgram(dir.path, Joined(script.lines), {}, std::chrono::seconds(20));
    writer.reset();
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Report(row.code, row.op, "pipe"));
    for (const std::string& line : row.shown) {
      EXPECT_NE(result.out.find(line), std::string::npos) << "the preview shows [" << line << "]";
    }
    if (row.pipe_is_data && row.shown.empty()) {
      EXPECT_EQ(result.out.find("    4     9"), std::string::npos);
    }
    EXPECT_BYTES(ReadFile(dir.path / "data.dat"), data);
    EXPECT_TRUE(fs::is_fifo(pipe));
  }
}

}  // namespace
