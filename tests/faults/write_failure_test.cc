// Whole runs whose writes fail part way: a file size limit, a full disk or
// device, standard output that cannot grow. Answers are piped in; the data
// files must come out unchanged, and every output file holds exactly what
// was written before the failure, as the reference renumbering computes it.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/io/failure.h"
#include "run/io/io_state.h"
#include "tests/faults/fault_test_util.h"
#include "tests/support/byte_difference.h"
#include "tests/support/child_text.h"
#include "tests/support/files.h"
#include "tests/support/reports.h"

namespace {

namespace fs = std::filesystem;

// The targets of these runs have records of 33 bytes. A unit writes out
// its buffer after the record that makes it hold a block, so its blocks are
// of whole records; the first kBlocksBeforeWriter of them are written at
// once, the later ones handed to a writer's thread.
constexpr size_t kRecord = 33;
constexpr size_t kRecordsPerBlock = (kDefaultBlockSize + kRecord - 1) / kRecord;
constexpr size_t kBlockBytes = kRecordsPerBlock * kRecord;

TEST(WriteFailure, FileSizeLimitInTheSecondPass) {
  BigRun run = MakeBigRun(10000);
  const std::string& target = run.expected.targets[0];
  ASSERT_EQ(target.size(), 10000 * kRecord);
  ASSERT_LT(run.expected.print.size(), kDefaultBlockSize) << "the print file is one block";
  Script script = AnswersFor(run.files, "data.prt", run.options, {"data.new"});
  const std::string old_target(80000, 'o');

  struct Row {
    const char* what;
    size_t limit;  // bytes a file may reach
    const char* op;
  };
  const Row rows[] = {
      {"limit in the middle of the target", 100000, kOpWrite},
      {"limit in the first block", 5000, kOpWrite},
      {"limit one byte short: the last records fail when written out at the end",
       target.size() - 1, kOpClose},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir{true};
    WriteFile(dir.path / "data.dat", run.files[0].bytes);
    WriteFile(dir.path / "data.new", old_target);
    PipedRunResult result =
        RunProgram(dir.path, Joined(script.lines), {"--fsize", std::to_string(row.limit)});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Report(kErrDiskFull, row.op, "data.new"));
    EXPECT_BYTES(ReadFile(dir.path / "data.dat"), run.files[0].bytes);
    EXPECT_BYTES(ReadFile(dir.path / "data.prt"), run.expected.print);
    // The target holds what was written before the failure: the new records
    // up to the limit, nothing of the old contents.
    std::string written = ReadFile(dir.path / "data.new");
    EXPECT_EQ(written.size(), row.limit);
    EXPECT_BYTES(written, target.substr(0, std::min(written.size(), target.size())));
  }

  // Without a limit the same run writes the whole target.
  TempDir dir{true};
  WriteFile(dir.path / "data.dat", run.files[0].bytes);
  WriteFile(dir.path / "data.new", old_target);
  PipedRunResult result = RunProgram(dir.path, Joined(script.lines));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_BYTES(ReadFile(dir.path / "data.new"), target);
}

// Runs the program over the data files (written to dir first) with a file
// size limit, expecting the run to end with a full disk on data.new.
PipedRunResult RunToAFullTarget(const TempDir& dir, const std::vector<DataFile>& files,
                                const Options& options, size_t limit) {
  for (const DataFile& f : files) WriteFile(dir.path / f.name, f.bytes);
  Script script = AnswersFor(files, "data.prt", options, {});
  PipedRunResult result =
      RunProgram(dir.path, Joined(script.lines), {"--fsize", std::to_string(limit)});
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, Report(kErrDiskFull, kOpWrite, "data.new"));
  return result;
}

// Blocks of a large target go to the writer's thread, so the pass reads on
// while a block is being written. When that write fails and a bad data line
// comes before the next block is handed over, the write failure is the one
// reported: it happened first. The secondary data are read in the second
// pass only (the list comes from the primary file), so their bad line is
// met there.
TEST(WriteFailure, AFailedBlockIsReportedBeforeALaterBadLine) {
  BigRun big = MakeBigRun(40000);
  std::string nodes;
  for (int id : GappedIds(60, 7, 3)) nodes += LinkLine(id, id, " node");
  // The limit falls in the middle of the second block handed to the
  // writer's thread, and the bad line comes 100 lines after that block was
  // handed over.
  constexpr size_t kFailing = kBlocksBeforeWriter + 1;  // blocks counted from 0
  constexpr size_t kLimit = kFailing * kBlockBytes + kBlockBytes / 2;
  constexpr size_t kBadLine = (kFailing + 1) * kRecordsPerBlock + 100;
  std::vector<std::string> lines = Records(big.files[0].bytes);
  ASSERT_GT(big.expected.targets[0].size(), (kFailing + 2) * kBlockBytes);
  ASSERT_GT(lines.size(), kBadLine);
  const std::string good_target = big.expected.targets[0];
  std::string data;
  for (size_t i = 0; i < lines.size(); ++i) {
    data += (i == kBadLine ? std::string("   1x     7 bad") : lines[i]) + "\r\n";
  }
  std::vector<DataFile> files = {{"nodes.dat", "nodes.new", Layout{}, nodes},
                                 {"data.dat", "data.new", Layout{}, data}};
  Options options = big.options;
  options.list_source = 1;
  Expected expected = Renumber({files[0], {"data.dat", "data.new", Layout{}, big.files[0].bytes}},
                               options);
  ASSERT_EQ(expected.targets[1].substr(0, kLimit), good_target.substr(0, kLimit))
      << "the nodes renumber the data as the data alone do";
  TempDir dir{true};
  RunToAFullTarget(dir, files, options, kLimit);
  EXPECT_BYTES(ReadFile(dir.path / "data.dat"), data);
  EXPECT_BYTES(ReadFile(dir.path / "data.new"), good_target.substr(0, kLimit));
}

// A block of the primary target that fails on the writer's thread at the
// end of its pass is reported before the secondary pass begins.
TEST(WriteFailure, AFailedLastBlockEndsThePassItBelongsTo) {
  BigRun big = MakeBigRun(40000);
  // The limit falls in the last full block, handed to the writer's thread.
  const size_t full_blocks = big.expected.targets[0].size() / kBlockBytes;
  ASSERT_GT(full_blocks, static_cast<size_t>(kBlocksBeforeWriter));
  const size_t kLimit = full_blocks * kBlockBytes - kBlockBytes / 4;
  std::string extra;
  for (int id : GappedIds(60, 7, 3)) extra += LinkLine(id, id, " more");
  std::vector<DataFile> files = {{"data.dat", "data.new", Layout{}, big.files[0].bytes},
                                 {"more.dat", "more.new", Layout{}, extra}};
  Options options = big.options;
  options.list_source = 1;
  TempDir dir{true};
  PipedRunResult result = RunToAFullTarget(dir, files, options, kLimit);
  EXPECT_EQ(result.out.find("Pass two through secondary data"), std::string::npos)
      << "the secondary pass must not begin";
  EXPECT_BYTES(ReadFile(dir.path / "data.new"), big.expected.targets[0].substr(0, kLimit));
}

// A data file of several MiB is read by the passes in stretches on several
// threads (where the machine has them): the same files come out, with and
// without isolates removed, and a file size limit is met as when every line
// is written in its turn: WRITE in the pass, CLOSE for the lines after the
// target's last full block.
TEST(WriteFailure, LargeDataReadInStretches) {
  BigRun big = MakeBigRun(140000, 280);
  ASSERT_GT(big.files[0].bytes.size(), kDefaultStretchBytes);
  Options removing = big.options;
  removing.remove_isolates = true;
  removing.min_links = 1;
  removing.max_links = 999;
  for (const Options& options : {big.options, removing}) {
    SCOPED_TRACE(options.remove_isolates ? "isolates removed" : "every ID kept");
    const Expected expected = Renumber(big.files, options);
    TempDir dir{true};
    WriteFile(dir.path / "data.dat", big.files[0].bytes);
    Script script = AnswersFor(big.files, "data.prt", options, {});
    PipedRunResult result = RunProgram(dir.path, Joined(script.lines));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_BYTES(ReadFile(dir.path / "data.dat"), big.files[0].bytes);
    EXPECT_BYTES(ReadFile(dir.path / "data.new"), expected.targets[0]);
    EXPECT_BYTES(ReadFile(dir.path / "data.prt"), expected.print);
    if (options.remove_isolates) {
      EXPECT_LT(expected.targets[0].size(), 140000 * kRecord) << "some lines are dropped";
    }
  }

  const std::string& target = big.expected.targets[0];
  ASSERT_EQ(target.size(), 140000 * kRecord);
  const size_t last_full = target.size() / kBlockBytes * kBlockBytes;
  struct Row {
    const char* what;
    size_t limit;
    const char* op;
  };
  const Row rows[] = {
      {"limit in the middle", 2000000, kOpWrite},
      {"limit in the last full block", last_full - 1, kOpWrite},
      {"limit after the last full block", last_full + 5, kOpClose},
      {"limit one byte short", target.size() - 1, kOpClose},
  };
  Script script = AnswersFor(big.files, "data.prt", big.options, {});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir{true};
    WriteFile(dir.path / "data.dat", big.files[0].bytes);
    PipedRunResult result =
        RunProgram(dir.path, Joined(script.lines), {"--fsize", std::to_string(row.limit)});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Report(kErrDiskFull, row.op, "data.new"));
    EXPECT_BYTES(ReadFile(dir.path / "data.dat"), big.files[0].bytes);
    EXPECT_BYTES(ReadFile(dir.path / "data.new"), target.substr(0, row.limit));
  }
}

// A run on a disk of its own: a file system of `bytes` bytes mounted at
// dir/full in a mount namespace that ends with the run. The files named
// are read from there before it goes. Nothing (the test is skipped) where
// no file system can be mounted.
struct SmallDiskRun {
  PipedRunResult result;
  std::map<std::string, std::string> files;
};

std::optional<SmallDiskRun> RunOnASmallDisk(const TempDir& dir, const std::string& answers,
                                            size_t bytes, const std::vector<std::string>& names) {
  fs::create_directory(dir.path / "full");
  const std::optional<std::string> got = TextFromChild([&] {
    const std::string where = (dir.path / "full").string();
    const std::string size = "size=" + std::to_string(bytes);
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", where.c_str(), "tmpfs", 0, size.c_str()) != 0) {
      _exit(2);
    }
    const PipedRunResult result = RunProgram(dir.path, answers);
    std::string text = std::to_string(result.status) + "\n";
    for (const std::string& item : {result.out, result.err}) {
      text += std::to_string(item.size()) + "\n" + item;
    }
    for (const std::string& name : names) {
      const std::string bytes_read = ReadFile(dir.path / name);
      text += std::to_string(bytes_read.size()) + "\n" + bytes_read;
    }
    return text;
  });
  if (!got) return std::nullopt;
  const std::string& text = *got;
  SmallDiskRun run;
  size_t at = 0;
  auto next = [&] {
    const size_t end = text.find('\n', at);
    const size_t size = std::stoul(text.substr(at, end - at));
    at = end + 1 + size;
    return text.substr(end + 1, size);
  };
  const size_t end = text.find('\n');
  run.result.status = std::stoi(text.substr(0, end));
  at = end + 1;
  run.result.out = next();
  run.result.err = next();
  for (const std::string& name : names) run.files[name] = next();
  return run;
}

// A failure in a later pass does not take an earlier target's last records:
// each target is in its file before the next pass begins. On a full disk
// the primary target's last records would find no room once the secondary
// target has filled it; under a file size limit each file has room of its
// own.
TEST(WriteFailure, TheSecondaryTargetFillsTheDisk) {
  BigRun big = MakeBigRun(40000);
  std::string primary;
  for (int id : GappedIds(60, 7, 3)) primary += LinkLine(id, id, " first file");
  std::vector<DataFile> files = {{"p.dat", "full/p.new", Layout{}, primary},
                                 {"s.dat", "full/s.new", Layout{}, big.files[0].bytes}};
  Options options = big.options;
  options.list_source = 1;
  const Expected expected = Renumber(files, options);
  ASSERT_LT(expected.targets[0].size(), kDefaultBlockSize) << "held by its unit to the end";
  ASSERT_GT(expected.targets[1].size(), 1000000u);
  Script script = AnswersFor(files, "data.prt", options, {});
  struct Row {
    const char* what;
    bool disk;  // a small disk, else a file size limit
  } rows[] = {{"a full disk", true}, {"a file size limit", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir{true};
    for (const DataFile& f : files) WriteFile(dir.path / f.name, f.bytes);
    SmallDiskRun run;
    if (row.disk) {
      std::optional<SmallDiskRun> on_disk =
          RunOnASmallDisk(dir, Joined(script.lines), 512 * 1024, {"full/p.new", "full/s.new"});
      if (!on_disk) {
        std::cout << "[  SKIPPED ] no file system can be mounted here\n";
        continue;
      }
      run = *on_disk;
    } else {
      fs::create_directory(dir.path / "full");
      run.result = RunProgram(dir.path, Joined(script.lines), {"--fsize", "500000"});
      for (const char* name : {"full/p.new", "full/s.new"}) run.files[name] = ReadFile(dir.path / name);
    }
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.err, Report(kErrDiskFull, kOpWrite, "full/s.new"));
    EXPECT_BYTES(run.files["full/p.new"], expected.targets[0]);
    const std::string& secondary = run.files["full/s.new"];
    EXPECT_BYTES(secondary, expected.targets[1].substr(0, secondary.size()));
    EXPECT_BYTES(ReadFile(dir.path / "s.dat"), big.files[0].bytes);
  }
}

// A target read in stretches that fills the disk keeps as much of itself as
// the disk can hold, in file order: a prefix of the whole target that
// leaves less than one block of the disk unused.
TEST(WriteFailure, ATargetReadInStretchesFillsTheDisk) {
  BigRun big = MakeBigRun(140000, 280);
  ASSERT_GT(big.files[0].bytes.size(), kDefaultStretchBytes);
  big.files[0].target = "full/data.new";
  Script script = AnswersFor(big.files, "data.prt", big.options, {});
  TempDir dir{true};
  WriteFile(dir.path / "data.dat", big.files[0].bytes);
  constexpr size_t kDisk = 2 * 1024 * 1024;
  std::optional<SmallDiskRun> run =
      RunOnASmallDisk(dir, Joined(script.lines), kDisk, {"full/data.new"});
  if (!run) GTEST_SKIP() << "no file system can be mounted here";
  EXPECT_EQ(run->result.status, 1);
  EXPECT_EQ(run->result.err, Report(kErrDiskFull, kOpWrite, "full/data.new"));
  const std::string& target = run->files["full/data.new"];
  EXPECT_GT(target.size() + kDefaultBlockSize, kDisk);
  EXPECT_BYTES(target, big.expected.targets[0].substr(0, target.size()));
  EXPECT_BYTES(ReadFile(dir.path / "data.dat"), big.files[0].bytes);
}

TEST(WriteFailure, TargetOnAFullDevice) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
  struct Row {
    const char* what;
    int lines;
    const char* op;
  };
  const Row rows[] = {
      {"a target of many blocks fails in the second pass", 10000, kOpWrite},
      {"a short target fails when written out at the end", 5, kOpClose},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BigRun run = MakeBigRun(row.lines);
    run.files[0].target = "/dev/full";
    Script script = AnswersFor(run.files, "data.prt", run.options, {"/dev/full"});
    TempDir dir{true};
    WriteFile(dir.path / "data.dat", run.files[0].bytes);
    PipedRunResult result = RunProgram(dir.path, Joined(script.lines));
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Report(kErrDiskFull, row.op, "/dev/full"));
    EXPECT_NE(result.out.find("  The present contents of " + Name16("/dev/full") + " will be lost."),
              std::string::npos);
    EXPECT_BYTES(ReadFile(dir.path / "data.dat"), run.files[0].bytes);
    EXPECT_BYTES(ReadFile(dir.path / "data.prt"), run.expected.print);
  }
}

// The print file's table is written out as soon as it is complete, before
// the second pass begins, so a print file that cannot take it ends the run
// there, and an existing target is never touched.
TEST(WriteFailure, PrintFileFailsBeforeTheTargetIsTouched) {
  BigRun run = MakeBigRun(10000, 200);
  ASSERT_GT(run.expected.print.size(), 3000u);
  ASSERT_LT(run.expected.print.size(), 8000u);
  struct Row {
    const char* what;
    std::string print;
    std::vector<std::string> wrapper_args;
    size_t print_bytes;  // what the print file holds afterwards
  };
  const Row rows[] = {
      {"a file size limit below the print file's size", "data.prt", {"--fsize", "1000"}, 1000},
      {"the print file on /dev/full", "/dev/full", {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Script script = AnswersFor(run.files, row.print, run.options, {"data.new", "/dev/full"});
    TempDir dir{true};
    WriteFile(dir.path / "data.dat", run.files[0].bytes);
    WriteFile(dir.path / "data.new", kOldTarget);
    PipedRunResult result = RunProgram(dir.path, Joined(script.lines), row.wrapper_args);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Report(kErrDiskFull, kOpWrite, row.print))
        << "the print file's failure must end the run when its first 1024 bytes are "
           "written out, in the table, before the second pass overwrites the target";
    EXPECT_BYTES(ReadFile(dir.path / "data.new"), kOldTarget);
    EXPECT_BYTES(ReadFile(dir.path / "data.dat"), run.files[0].bytes);
    if (row.print == "data.prt") {
      EXPECT_BYTES(ReadFile(dir.path / "data.prt"), run.expected.print.substr(0, row.print_bytes));
    }
  }
}

// Standard output in a file that cannot grow: the console's write fails as
// a file's does, F6422 for a full disk or a file size limit, and the file
// keeps the console's bytes up to where it stopped. The first records are
// the banner's: four empty records, then the title line.
TEST(WriteFailure, ConsoleOutputThatCannotGrow) {
  struct Row {
    const char* what;
    std::string out;    // where standard output goes
    std::string fsize;  // the file size limit, if any
    size_t kept;        // bytes of console output the file holds
  };
  const Row rows[] = {
      {"a file size limit in the banner", "console.out", "100", 100},
      {"a file size limit at the first byte", "console.out", "0", 0},
      {"the full device", "/dev/full", "", 0},
  };
  const std::string banner_start = "\r\n\r\n\r\n\r\n" + std::string(28, ' ') + "TALVIXOR  ";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.out == "/dev/full" && !fs::exists("/dev/full")) continue;
    std::vector<std::string> wrapper_args = {"--stdout", row.out};
    if (!row.fsize.empty()) wrapper_args.insert(wrapper_args.begin(), {"--fsize", row.fsize});
    TempDir dir{true};
    PipedRunResult result = RunProgram(dir.path, "\nn\n", wrapper_args);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Report(kErrDiskFull, kOpWrite, "CON"));
    if (row.out != "/dev/full") {
      std::string out = ReadFile(dir.path / row.out);
      EXPECT_EQ(out.size(), row.kept);
      EXPECT_BYTES(out.substr(0, banner_start.size()), banner_start.substr(0, out.size()));
    }
  }
}

}  // namespace
