// A whole run in-process over arbitrary data file contents, with one fixed
// script of answers: no secondary file; files data, target and print;
// highest legal ID 30000; two IDs per line in columns 1-5 and 7-11, 20 kept
// characters; no isolate removal.
//
// Each input is run twice over blocks of 256 bytes: plain (every data line
// by the field rules, one at a time), and read in four stretches however
// small the file. Both runs must leave the same target, print file, error
// output and exit status. The run must end with 0, or with 1 and one of
// the reports a bad ID field gives ("run-time error F6101: READ(data)" and
// its description line); the data file must be unchanged; every target
// line must be two new IDs in their columns and the kept characters, 31
// characters and CR LF.
//
// The same data is then renumbered by wide runs (the choices of options
// beyond the dialogue's, made in-process) on the plain and the quick data
// path, which must leave the same files: two with the dialogue's rules on
// the span and the sparse form of the ID map, whose targets must be the
// dialogue's wherever that run succeeded; one that keeps node 0 and orders
// by links.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <memory>

#include "dialogue/data_layout.h"
#include "run/driver.h"
#include "run/io/units.h"
#include "run/state/id_map.h"
#include "run/io/failure.h"
#include "run/io/io_state.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

// One answer per console read, in the order the run asks them.
constexpr std::string_view kAnswers =
    "\n"        // the banner: press Enter
    "N\n"       // no secondary data file
    "data\n"    // primary data file
    "target\n"  // primary target file (new)
    "print\n"   // print file (new)
    "30000\n"   // highest legal ID
    "\n"        // the data layout heading: press Enter
    "2\n"       // two IDs per line
    "1\n"       // first ID from column 1
    "5\n"       //   to column 5
    "7\n"       // second ID from column 7
    "11\n"      //   to column 11
    "20\n"      // 20 characters kept
    "2\n";      // do not remove isolates

constexpr size_t kTargetLineLength = 5 + 1 + 5 + 20;

struct Scratch {
  std::string home;  // the directory the fuzzer started in
  std::string dir;   // where the run's files live
};

std::string PathIn(const Scratch& s, const char* name) { return s.dir + "/" + name; }

// Made once per process, removed at exit; never destroyed before that.
Scratch& TheScratch() {
  static Scratch* scratch = [] {
    auto* made = new Scratch;
    char cwd[PATH_MAX];
    FUZZ_CHECK(getcwd(cwd, sizeof cwd) != nullptr, "getcwd: %s", std::strerror(errno));
    made->home = cwd;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/talvixor-whole-run-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "mkdtemp: %s", std::strerror(errno));
    made->dir = pattern;
    fuzz::WriteFile(made->dir + "/answers", kAnswers);
    std::atexit([] {
      const Scratch& s = TheScratch();
      for (const char* name : {"data", "target", "print", "answers", "errors"}) {
        unlink(PathIn(s, name).c_str());
      }
      rmdir(s.dir.c_str());
    });
    return made;
  }();
  return *scratch;
}

// "    7" and the like: a new ID right-aligned in 5 columns.
bool IsNewIdField(std::string_view field) {
  size_t digits = field.find_first_not_of(' ');
  if (digits == std::string_view::npos) return false;
  int value = 0;
  for (char c : field.substr(digits)) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return field[digits] != '0' && value >= 1 && value <= 30000;
}

void CheckTarget(std::string_view target, std::string_view data, const std::string& shown) {
  size_t data_lines = 1;
  for (char c : data) data_lines += c == '\n';
  size_t lines = 0;
  while (!target.empty()) {
    size_t end = target.find("\r\n");
    FUZZ_CHECK(end == kTargetLineLength, "target line %zu is %zu characters for \"%s\"",
               lines + 1, end, shown.c_str());
    std::string_view line = target.substr(0, end);
    FUZZ_CHECK(IsNewIdField(line.substr(0, 5)) && line[5] == ' ' &&
                   IsNewIdField(line.substr(6, 5)),
               "target line %zu is \"%s\" for \"%s\"", lines + 1,
               fuzz::Escaped(line).c_str(), shown.c_str());
    target.remove_prefix(end + 2);
    ++lines;
  }
  FUZZ_CHECK(lines <= data_lines, "%zu target lines from %zu data lines for \"%s\"", lines,
             data_lines, shown.c_str());
}

// What one run leaves.
struct Outcome {
  int status = 0;
  std::string errors;
  std::string target;
  std::string print;
};

// A whole run over the data file as it stands: plain, or read in stretches.
Outcome RunOnce(const Scratch& s, bool stretched) {
  unlink(PathIn(s, "target").c_str());
  unlink(PathIn(s, "print").c_str());
  int in_fd = open(PathIn(s, "answers").c_str(), O_RDONLY);
  int out_fd = open("/dev/null", O_WRONLY);
  int err_fd = open(PathIn(s, "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  FUZZ_CHECK(in_fd >= 0 && out_fd >= 0 && err_fd >= 0, "cannot open the console files: %s",
             std::strerror(errno));
  FUZZ_CHECK(chdir(s.dir.c_str()) == 0, "chdir %s: %s", s.dir.c_str(), std::strerror(errno));
  Outcome outcome;
  {
    IoState io = MakeIoState(in_fd, out_fd, err_fd);
    io.block_size = 256;
    io.stretch_bytes = 1;
    const Kernel kernel = WideSweepsAvailable() ? Kernel::kWide : Kernel::kNarrow;
    io.path = stretched ? DataPath{kernel, 4, true, true} : kPlainPath;
    outcome.status = RunAndFinish(io);
  }
  FUZZ_CHECK(chdir(s.home.c_str()) == 0, "chdir %s: %s", s.home.c_str(),
             std::strerror(errno));
  close(in_fd);
  close(out_fd);
  close(err_fd);
  outcome.errors = fuzz::ReadFile(PathIn(s, "errors"));
  outcome.target = fuzz::ReadFile(PathIn(s, "target"));
  outcome.print = fuzz::ReadFile(PathIn(s, "print"));
  return outcome;
}

// A wide run over the data file as it stands, the choices of the dialogue's
// script but for lowest and order, on the plain or the quick data path.
Outcome RunWide(const Scratch& s, bool quick, int64_t lowest, IdOrder order, bool sparse_form) {
  unlink(PathIn(s, "target").c_str());
  unlink(PathIn(s, "print").c_str());
  RunState state;
  state.PrimaryDataName = "data";
  state.HighestId = 30000;
  state.Primary.IdsPerLine = 2;
  state.Primary.KeptCharacters = 20;
  state.Primary.LayoutDescriptor = BuildLayoutDescriptor(2, 1, 5, 7, 11, 20);
  state.WideRun.Wide = true;
  state.WideRun.LowestId = lowest;
  state.WideRun.HighestId = 30000;
  state.WideRun.Order = order;
  auto tables = std::make_unique<IdTables>();
  SparseIdMap sparse;
  SpanIdMap span;
  IdMap map = MapOfRun(state, *tables, sparse, span);
  FUZZ_CHECK(map.span != nullptr, "the wide run's 30001 IDs are not in the span form");
  if (sparse_form) map = IdMap{map.rules, nullptr, &sparse};
  const int null_fd = open("/dev/null", O_RDWR);
  FUZZ_CHECK(null_fd >= 0, "cannot open /dev/null: %s", std::strerror(errno));
  const Kernel kernel = WideSweepsAvailable() ? Kernel::kWide : Kernel::kNarrow;
  IoState io = MakeIoState(null_fd, null_fd, null_fd, {},
                           quick ? DataPath{kernel, 4, true, true} : kPlainPath);
  io.block_size = 256;
  io.stretch_bytes = 1;
  Outcome outcome;
  try {
    auto open_on = [&](int16_t unit, const char* name, bool output) {
      const int fd = output ? open(PathIn(s, name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                            : open(PathIn(s, name).c_str(), O_RDONLY);
      FUZZ_CHECK(fd >= 0, "cannot open %s: %s", name, std::strerror(errno));
      OpenUnitOnDescriptor(io, unit, name, fd, output);
    };
    open_on(kPrimaryDataUnit, "data", false);
    open_on(kPrimaryTargetUnit, "target", true);
    open_on(kPrintUnit, "print", true);
    LineCounts counts[2];
    RunChosen(io, state, map, counts);
    CloseAllUnits(io);
  } catch (const IoFailure& failure) {
    CloseAllUnitsQuietly(io);
    outcome.status = 1;
    outcome.errors = "F" + std::to_string(failure.code);
  }
  close(null_fd);
  outcome.target = fuzz::ReadFile(PathIn(s, "target"));
  outcome.print = fuzz::ReadFile(PathIn(s, "print"));
  return outcome;
}

// A wide run on both data paths: the same files, a good end or a field
// error, and target lines of the layout.
Outcome CheckWide(const Scratch& s, int64_t lowest, IdOrder order, bool sparse_form,
                  std::string_view contents, const std::string& shown) {
  const Outcome plain = RunWide(s, false, lowest, order, sparse_form);
  const Outcome quick = RunWide(s, true, lowest, order, sparse_form);
  FUZZ_CHECK(plain.status == quick.status && plain.errors == quick.errors &&
                 plain.target == quick.target && plain.print == quick.print,
             "wide runs (lowest %d) differ by their data path for \"%s\"",
             static_cast<int>(lowest), shown.c_str());
  FUZZ_CHECK(plain.status == 0 || fuzz::IsFieldError(std::atoi(plain.errors.c_str() + 1)),
             "wide run ended with %s for \"%s\"", plain.errors.c_str(), shown.c_str());
  CheckTarget(plain.target, contents, shown);
  return plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& s = TheScratch();
  std::string_view contents(reinterpret_cast<const char*>(data), size);
  std::string shown = fuzz::Escaped(contents.substr(0, 300));
  fuzz::WriteFile(PathIn(s, "data"), contents);

  const Outcome plain = RunOnce(s, false);
  const Outcome stretched = RunOnce(s, true);
  FUZZ_CHECK(stretched.status == plain.status, "status %d in stretches, %d plain for \"%s\"",
             stretched.status, plain.status, shown.c_str());
  FUZZ_CHECK(stretched.errors == plain.errors,
             "error output \"%s\" in stretches, \"%s\" plain for \"%s\"",
             fuzz::Escaped(stretched.errors).c_str(), fuzz::Escaped(plain.errors).c_str(),
             shown.c_str());
  FUZZ_CHECK(stretched.target == plain.target,
             "targets of %zu bytes in stretches and %zu plain differ for \"%s\"",
             stretched.target.size(), plain.target.size(), shown.c_str());
  FUZZ_CHECK(stretched.print == plain.print, "print files differ for \"%s\"", shown.c_str());

  const int status = plain.status;
  const std::string& errors = plain.errors;
  FUZZ_CHECK(status == 0 || status == 1, "status %d for \"%s\"", status, shown.c_str());
  if (status == 0) {
    FUZZ_CHECK(errors.empty(), "status 0 with error output \"%s\" for \"%s\"",
               fuzz::Escaped(errors).c_str(), shown.c_str());
  } else {
    // "\r\nrun-time error F6101: READ(data)\r\n- " and the description.
    constexpr std::string_view kHead = "\r\nrun-time error F";
    int code = 0;
    bool named = errors.size() > kHead.size() + 4 && errors.compare(0, kHead.size(), kHead) == 0;
    if (named) {
      code = std::atoi(errors.substr(kHead.size(), 4).c_str());
      std::string want = std::string(kHead) + std::to_string(code) + ": READ(data)\r\n- " +
                         std::string(ErrorDescription(static_cast<int16_t>(code))) + "\r\n";
      named = fuzz::IsFieldError(code) && errors == want;
    }
    FUZZ_CHECK(named, "status 1 with error output \"%s\" for \"%s\"",
               fuzz::Escaped(errors).c_str(), shown.c_str());
  }
  FUZZ_CHECK(fuzz::ReadFile(PathIn(s, "data")) == contents, "the data file changed for \"%s\"",
             shown.c_str());
  CheckTarget(plain.target, contents, shown);

  for (bool sparse_form : {false, true}) {
    const Outcome wide = CheckWide(s, 1, IdOrder::kOld, sparse_form, contents, shown);
    if (status == 0) {
      FUZZ_CHECK(wide.status == 0 && wide.target == plain.target,
                 "the wide run's target (%s form) differs from the dialogue's for \"%s\"",
                 sparse_form ? "sparse" : "span", shown.c_str());
    }
  }
  CheckWide(s, 0, IdOrder::kDegreeDesc, false, contents, shown);
  FUZZ_CHECK(fuzz::ReadFile(PathIn(s, "data")) == contents, "the data file changed for \"%s\"",
             shown.c_str());
  return 0;
}
