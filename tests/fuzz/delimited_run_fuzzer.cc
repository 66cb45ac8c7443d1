// A whole run with options in-process over arbitrary data file contents of
// separated fields: byte 0 chooses the separator, the ID fields, whether
// comment lines are dropped and a header line, the rest is the data file.
//
// Each input is run on the plain path (every line by the rules, one at a
// time), on the sweeps of each kernel the processor runs, and read in 2, 3
// and 7 stretches over blocks of 256 bytes (counted through the shared
// counts, written on lanes). All runs must
// leave the same target, table, error output and exit status. The run must
// end with 0, or with 1 and one line that names the data file, the line
// and an ID field; the data file must be unchanged; the target must have as
// many lines as the summary says were written.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "run/batch_run.h"
#include "run/io/data_path.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

const std::string& Scratch() {
  static const std::string* dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/talvixor-delimited-run-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "mkdtemp: %s", std::strerror(errno));
    std::atexit([] {
      for (const char* name : {"data", "target", "print", "table", "errors"}) {
        unlink((Scratch() + "/" + name).c_str());
      }
      rmdir(Scratch().c_str());
    });
    return new std::string(pattern);
  }();
  return *dir;
}

struct Outcome {
  int status = -1;
  std::string target, table, errors;
};

Outcome Run(const std::vector<std::string>& args, const DataPath& path,
            const UnitSizes& sizes = {}) {
  const std::string& dir = Scratch();
  for (const char* name : {"target", "print", "table"}) unlink((dir + "/" + name).c_str());
  const std::string errors = dir + "/errors";
  const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FUZZ_CHECK(err >= 0, "cannot create %s: %s", errors.c_str(), std::strerror(errno));
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Outcome o;
  o.status = RunCommandLine(static_cast<int>(args.size()), argv.data(), err, err, path, sizes);
  close(err);
  o.errors = fuzz::ReadFile(errors);
  if (o.status == 0) {
    o.target = fuzz::ReadFile(dir + "/target");
    o.table = fuzz::ReadFile(dir + "/table");
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string& dir = Scratch();
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::WriteFile(dir + "/data", bytes);
  static const char* kSeparators[] = {"tab", "comma", "space", "whitespace"};
  const uint8_t choice = data[0];
  std::vector<std::string> args = {
      "talvixor", "--data", dir + "/data", "--target", dir + "/target", "--print",
      dir + "/print", "--table", dir + "/table", "--separator", kSeparators[choice % 4],
      "--first-field", (choice & 4) ? "2" : "1", "--lowest", "0"};
  if (choice & 8) args.insert(args.end(), {"--second-field", (choice & 4) ? "1" : "2"});
  if (choice & 16) args.push_back("--drop-comments");
  if (choice & 32) args.insert(args.end(), {"--header", "1"});

  const Outcome plain = Run(args, kPlainPath);
  const Kernel kernel = WideSweepsAvailable() ? Kernel::kWide : Kernel::kNarrow;
  std::vector<DataPath> paths = {DataPath{Kernel::kNarrow}, DataPath{kernel, 2, true, false},
                                 DataPath{kernel, 3, true, true}, DataPath{kernel, 7, true, true}};
  if (WideSweepsAvailable()) paths.push_back(DataPath{Kernel::kWide});
  for (const DataPath& path : paths) {
    const Outcome quick = Run(args, path, path.stretches > 1 ? UnitSizes{256, 1} : UnitSizes{});
    FUZZ_CHECK(quick.status == plain.status && quick.errors == plain.errors &&
                   quick.target == plain.target && quick.table == plain.table,
               "kernel %d, %d stretches: status %d, plain %d; errors \"%s\", plain \"%s\"",
               static_cast<int>(path.kernel), path.stretches, quick.status, plain.status,
               fuzz::Escaped(quick.errors).c_str(), fuzz::Escaped(plain.errors).c_str());
  }
  FUZZ_CHECK(plain.status == 0 || plain.status == 1, "status %d: \"%s\"", plain.status,
             fuzz::Escaped(plain.errors).c_str());
  if (plain.status == 1) {
    const std::string start = "talvixor: " + dir + "/data:";
    FUZZ_CHECK(plain.errors.rfind(start, 0) == 0 &&
                   plain.errors.find(": field ") != std::string::npos &&
                   std::count(plain.errors.begin(), plain.errors.end(), '\n') == 1,
               "failure \"%s\"", fuzz::Escaped(plain.errors).c_str());
  }
  if (plain.status == 0 && plain.errors.find(" written,") != std::string::npos) {
    // "data: N lines read, M written, ...": M lines in the target.
    const size_t read = plain.errors.find(" lines read, ");
    const long long written = std::atoll(plain.errors.c_str() + read + 13);
    const std::string& t = plain.target;
    const long long lines = std::count(t.begin(), t.end(), '\n') + (!t.empty() && t.back() != '\n');
    FUZZ_CHECK(lines == written, "%lld lines in the target, %lld written", lines, written);
  }
  FUZZ_CHECK(fuzz::ReadFile(dir + "/data") == bytes, "the data file changed");
  return 0;
}
