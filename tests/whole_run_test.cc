// Whole runs of the program as data: one folder per case under tests/cases/.
//
//   tests/cases/<name>/
//     about            what the case shows (optional, not used by the run)
//     answers.txt      piped to standard input (missing: no input at all)
//     args             command-line arguments, one per line (optional)
//     <data files>     every other file here: copied into the run's folder,
//                      and checked to be unchanged after the run
//     before/          files copied into the run's folder first: existing
//                      target or print files the run overwrites (optional)
//     expected/stdout, expected/stderr, expected/status
//                      the program's console bytes and exit status
//     expected/<file>  every other file the run leaves (target, print, and
//                      the before/ files whatever became of them), byte for
//                      byte
//     expected_absent  names of files that must not exist after the run, one
//                      per line (optional)
//
// The run happens in a fresh temporary folder; a file there that is neither
// a data file nor expected is reported. A difference is shown at its first
// differing byte, with its line and the bytes around it on both sides, CR,
// LF and other control characters made visible.
//
// TALVIXOR_UPDATE_CASES=1 writes the expected/ files from the current
// program instead of comparing (for writing new cases). Expected files must
// then be checked by hand, byte by byte, against what the program should
// write: never accept them unread. TALVIXOR_KEEP_CASE_DIRS=1 keeps the
// temporary folders of the runs.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/byte_difference.h"
#include "tests/support/files.h"
#include "tests/support/piped_run.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCasesDir = TALVIXOR_CASES_DIR;
const std::set<std::string> kReservedNames = {"about", "answers.txt", "args",
                                              "expected", "expected_absent", "before"};
const std::set<std::string> kConsoleFiles = {"stdout", "stderr", "status"};

bool EnvFlag(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// The lines of a small list file (args, expected_absent), CR LF or LF ended;
// a last line without a line end counts, an empty file has no lines.
std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::string text = ReadFile(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Regular files under root, as paths relative to it, sorted.
std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> files;
  if (!fs::is_directory(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The data files of a case: every file in its folder outside the reserved
// names, relative paths.
std::vector<std::string> DataFiles(const fs::path& case_dir) {
  std::vector<std::string> files;
  for (const std::string& file : FilesUnder(case_dir)) {
    std::string top = fs::path(file).begin()->string();
    if (!kReservedNames.contains(top)) files.push_back(file);
  }
  return files;
}

// The names of the case folders, sorted.
std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kCasesDir, ec)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string TestNameOf(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class WholeRun : public testing::TestWithParam<std::string> {};

TEST_P(WholeRun, MatchesExpectedFiles) {
  const fs::path case_dir = kCasesDir / GetParam();
  const fs::path expected_dir = case_dir / "expected";
  const bool update = EnvFlag("TALVIXOR_UPDATE_CASES");
  if (!update) {
    ASSERT_TRUE(fs::is_directory(expected_dir))
        << case_dir << " has no expected/ folder (TALVIXOR_UPDATE_CASES=1 writes one)";
  }

  TempDir scratch;
  scratch.keep = EnvFlag("TALVIXOR_KEEP_CASE_DIRS");
  const fs::path run_dir = scratch.path;

  const std::vector<std::string> data_files = DataFiles(case_dir);
  const std::vector<std::string> before_files = FilesUnder(case_dir / "before");
  for (const std::string& file : before_files) {
    fs::create_directories((run_dir / file).parent_path());
    fs::copy_file(case_dir / "before" / file, run_dir / file);
  }
  for (const std::string& file : data_files) {
    ASSERT_FALSE(fs::exists(run_dir / file)) << file << " is both a data file and in before/";
    fs::create_directories((run_dir / file).parent_path());
    fs::copy_file(case_dir / file, run_dir / file);
  }

  PipedRunOptions options;
  options.program = TALVIXOR_BINARY;
  options.working_dir = run_dir.string();
  if (fs::exists(case_dir / "answers.txt")) options.input = ReadFile(case_dir / "answers.txt");
  if (fs::exists(case_dir / "args")) options.args = ReadLines(case_dir / "args");
  PipedRunResult run = RunPiped(options);
  ASSERT_FALSE(run.timed_out) << "the program did not end; its output so far:\n"
                              << run.out << "\n" << run.err;
  const std::string status = std::to_string(run.status) + "\n";

  // Every file the run leaves besides the data files.
  std::set<std::string> data_set(data_files.begin(), data_files.end());
  std::vector<std::string> left;
  for (const std::string& file : FilesUnder(run_dir)) {
    if (!data_set.contains(file)) left.push_back(file);
  }

  if (update) {
    fs::create_directories(expected_dir);
    for (const std::string& file : FilesUnder(expected_dir)) {
      if (!kConsoleFiles.contains(file)) fs::remove(expected_dir / file);
    }
    WriteFile(expected_dir / "stdout", run.out);
    WriteFile(expected_dir / "stderr", run.err);
    WriteFile(expected_dir / "status", status);
    for (const std::string& file : left) {
      fs::create_directories((expected_dir / file).parent_path());
      fs::copy_file(run_dir / file, expected_dir / file, fs::copy_options::overwrite_existing);
    }
    std::cout << "wrote the expected files of " << GetParam()
              << " from the current program: check every byte by hand\n";
  } else {
    struct Console {
      const char* name;
      const std::string& actual;
    };
    for (const Console& c : {Console{"stdout", run.out}, Console{"stderr", run.err},
                             Console{"status", status}}) {
      if (!fs::exists(expected_dir / c.name)) {
        ADD_FAILURE() << "expected/" << c.name << " is missing";
        continue;
      }
      std::string diff = DescribeDifference(ReadFile(expected_dir / c.name), c.actual);
      if (!diff.empty()) ADD_FAILURE() << "expected/" << c.name << " differs: " << diff;
    }
    std::set<std::string> expected_set;
    for (const std::string& file : FilesUnder(expected_dir)) {
      if (kConsoleFiles.contains(file)) continue;
      expected_set.insert(file);
      if (!fs::exists(run_dir / file)) {
        ADD_FAILURE() << "the run left no file " << file;
        continue;
      }
      std::string diff = DescribeDifference(ReadFile(expected_dir / file), ReadFile(run_dir / file));
      if (!diff.empty()) ADD_FAILURE() << "file " << file << " differs: " << diff;
    }
    for (const std::string& file : left) {
      if (!expected_set.contains(file)) {
        ADD_FAILURE() << "the run left the file " << file << ", which no expected/ file names; it holds:\n"
                      << "|" << ShowBytes(ReadFile(run_dir / file).substr(0, 400)) << "|";
      }
    }
  }

  for (const std::string& file : data_files) {
    std::string diff = DescribeDifference(ReadFile(case_dir / file), ReadFile(run_dir / file));
    if (!diff.empty()) ADD_FAILURE() << "data file " << file << " was changed by the run: " << diff;
  }
  if (fs::exists(case_dir / "expected_absent")) {
    for (const std::string& file : ReadLines(case_dir / "expected_absent")) {
      if (file.empty()) continue;
      EXPECT_FALSE(fs::exists(fs::symlink_status(run_dir / file)))
          << "the run left " << file << ", which must not exist";
    }
  }

  if (scratch.keep) std::cout << "the run of " << GetParam() << " is kept in " << run_dir << "\n";
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeRun, testing::ValuesIn(CaseNames()), TestNameOf);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WholeRun);

}  // namespace
