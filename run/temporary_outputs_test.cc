#include "run/temporary_outputs.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

// Every entry of a folder, hidden ones included: a file's bytes or "<folder>".
std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(dir)) {
    contents[entry.path().filename().string()] =
        entry.is_directory() ? "<folder>" : ReadFile(entry.path());
  }
  return contents;
}

void Write(TemporaryOutputs& outputs, int index, const std::string& bytes) {
  TemporaryFile& file = outputs.File(index);
  ASSERT_EQ(write(file.fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(TemporaryOutputsTest, NamesFitTheFileSystemsLimit) {
  const std::string long_name(255, 'n');
  struct Row {
    std::string final;
    size_t name_max;
    std::string name;
  } rows[] = {
      {"out/t.new", 255, ".t.new.XXXXXX"},
      {"t.new", 255, ".t.new.XXXXXX"},
      {"a/b/" + std::string(247, 'n'), 255, "." + std::string(247, 'n') + ".XXXXXX"},
      {"a/b/" + std::string(248, 'n'), 255, "." + std::string(247, 'n') + ".XXXXXX"},
      {long_name, 255, "." + std::string(247, 'n') + ".XXXXXX"},
      {long_name, 14, ".nnnnnn.XXXXXX"},
      // Not cut inside a two-byte character.
      {std::string(246, 'n') + "\xc3\xa9" + "z", 255, "." + std::string(246, 'n') + ".XXXXXX"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.final.size());
    EXPECT_EQ(TemporaryName(row.final, row.name_max), row.name);
  }
}

// A long name is written: its temporary file has a shortened name, and two
// temporary files of names that differ only after the cut are still two.
TEST(TemporaryOutputsTest, LongNamesAreWritten) {
  TempDir dir;
  const std::string a = dir / (std::string(250, 'n') + "a");
  const std::string b = dir / (std::string(250, 'n') + "b");
  {
    TemporaryOutputs outputs;
    const int i = outputs.Create(a, 0644, nullptr);
    const int j = outputs.Create(b, 0644, nullptr);
    ASSERT_GE(i, 0) << strerror(errno);
    ASSERT_GE(j, 0) << strerror(errno);
    EXPECT_NE(outputs.File(i).path, outputs.File(j).path);
    Write(outputs, i, "A\r\n");
    Write(outputs, j, "B\r\n");
    CommitFailure failure;
    ASSERT_TRUE(outputs.Commit(failure)) << strerror(failure.error);
  }
  EXPECT_EQ(ReadFile(a), "A\r\n");
  EXPECT_EQ(ReadFile(b), "B\r\n");
  EXPECT_EQ(Contents(dir.path).size(), 2u);
}

// A rename that fails puts back every file already put in place: the old
// ones keep their contents, a new one goes again, and no temporary file is
// left.
TEST(TemporaryOutputsTest, AFailedRenamePutsBackTheOthers) {
  for (int row = 0; row < 6; ++row) {
    const size_t failing = static_cast<size_t>(row % 3);
    const Swap swap = row < 3 ? Swap::kExchange : Swap::kMoveAside;
    SCOPED_TRACE(std::to_string(failing) + (row < 3 ? ", swapped" : ", moved aside"));
    TempDir dir;
    const std::string names[] = {"t.new", "t.prt", "s.new"};
    WriteFile(dir / "t.new", "old target\r\n");
    WriteFile(dir / "t.prt", "old print\r\n");  // s.new is new
    fs::create_hard_link(dir / "t.new", dir / "link.new");
    {
      TemporaryOutputs outputs;
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(outputs.Create(dir / names[i], 0644, nullptr), i);
        Write(outputs, i, "new " + names[i]);
      }
      // The name turns into a folder during the run.
      fs::remove(dir / names[failing]);
      fs::create_directory(dir / names[failing]);
      const auto before = Contents(dir.path);
      CommitFailure failure;
      ASSERT_FALSE(outputs.Commit(failure, swap));
      EXPECT_EQ(failure.index, failing);
      EXPECT_EQ(failure.error, EISDIR) << strerror(failure.error);
      EXPECT_EQ(Contents(dir.path), before);
    }
    auto after = Contents(dir.path);
    EXPECT_EQ(after.count(names[failing]), 1u);
    for (const auto& [name, bytes] : after) EXPECT_NE(name[0], '.') << name;
  }
}

// Replaced files are replaced, not written over: a hard link to an old file
// keeps the old contents.
TEST(TemporaryOutputsTest, ReplacedFilesLeaveHardLinksTheOldContents) {
  for (Swap swap : {Swap::kExchange, Swap::kMoveAside}) {
    SCOPED_TRACE(swap == Swap::kExchange ? "swapped" : "moved aside");
    TempDir dir;
    WriteFile(dir / "t.new", "old target\r\n");
    fs::create_hard_link(dir / "t.new", dir / "link.new");
    {
      TemporaryOutputs outputs;
      ASSERT_EQ(outputs.Create(dir / "t.new", 0640, nullptr), 0);
      ASSERT_EQ(outputs.Create(dir / "t.prt", 0644, nullptr), 1);
      Write(outputs, 0, "new target\r\n");
      CommitFailure failure;
      ASSERT_TRUE(outputs.Commit(failure, swap)) << strerror(failure.error);
    }
    EXPECT_EQ(Contents(dir.path),
              (std::map<std::string, std::string>{{"t.new", "new target\r\n"},
                                                  {"link.new", "old target\r\n"},
                                                  {"t.prt", ""}}));
    struct stat st;
    ASSERT_EQ(stat((dir / "t.new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

TEST(TemporaryOutputsTest, LeftTemporariesAreTheFilesOfTheTemporaryForm) {
  TempDir dir;
  for (const char* name : {".t.new.Ab12Cd", ".t.new.zzzzzz", ".t.new.Ab12C", ".t.new.Ab12C-",
                           ".t.new.Ab12Cde", "t.new.Ab12Cd", ".t.prt.Ab12Cd", ".s.new.Ab12Cd"}) {
    WriteFile(dir / name, "");
  }
  fs::create_directory(dir / ".t.new.folder");
  fs::create_symlink("t.new", dir / ".t.new.linked");
  std::vector<std::string> left = LeftTemporaries(dir / "t.new");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{dir / ".t.new.Ab12Cd", dir / ".t.new.zzzzzz"}));
  EXPECT_TRUE(LeftTemporaries(dir / "x.new").empty());
}

}  // namespace
