// Batches of data lines against the field rules. Input: byte 0 chooses a
// layout of the dialogue's shape (its top bit: 16-byte sweeps even where
// the processor has 32-byte ones), byte 1 the kept characters, byte 2 the
// unit's block size (32 to 543 bytes), byte 3 the most lines of a batch
// (1 to 64); the rest is the data file.
//
// Two copies of the data file are read through two units: one a batch at a
// time (lines of the shape taken straight from the unit's buffer, their
// kept characters borrowed from it), the other one line at a time by the
// field rules alone. Both must give the same IDs, kept characters and
// failure, in the same order; the lines, renumbered, are written the same
// two ways into two targets, which must hold the same bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "run/path/data_lines.h"
#include "run/io/failure.h"
#include "run/io/io_state.h"
#include "run/io/units.h"
#include "run/layout/data_line.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

struct Layout {
  const char* text;
  int ids;
  int max_kept;
};

// Layouts of the dialogue's shape: IDs of many widths, with and without a
// lead and a gap, within one 16-column sweep and beyond it.
constexpr Layout kLayouts[] = {
    {"(I5,1X,I5,20A1)", 2, 20},   {"(2X,I3,I8,5A1)", 2, 5},    {"(I8,I8)", 2, 0},
    {"(I1,1X,I1,1A1)", 2, 1},     {"(3X,I4,9X,I2,30A1)", 2, 30}, {"(I5,12X,I5,4A1)", 2, 4},
    {"(4X,I6,10A1)", 1, 10},      {"(I7,I1)", 2, 0},           {"(I5,1X,I5,100A1)", 2, 100},
    {"(I5)", 1, 0},
};

std::string& Dir() {
  static std::string* dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/talvixor-batch-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "mkdtemp: %s", std::strerror(errno));
    auto* made = new std::string(pattern);
    std::atexit([] {
      for (const char* name : {"/batch", "/single", "/batch.out", "/single.out"}) {
        unlink((Dir() + name).c_str());
      }
      rmdir(Dir().c_str());
    });
    return made;
  }();
  return *dir;
}

// A line's IDs and kept characters as text, for comparing.
std::string Described(const DataLine& line, int kept) {
  return std::to_string(line.ids[0]) + " " + std::to_string(line.ids[1]) + " " +
         std::string(line.kept_at, static_cast<size_t>(kept));
}

// New IDs that vary in their number of digits, some too wide for a field.
void Renumber(DataLine& line) {
  for (int64_t& id : line.ids) id = static_cast<int16_t>(id * 7 % 30011);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const Layout& layout = kLayouts[(data[0] & 0x7F) % std::size(kLayouts)];
  const bool narrow = (data[0] & 0x80) != 0;
  const int kept = layout.max_kept == 0 ? 0 : data[1] % (layout.max_kept + 1);
  const size_t block_size = 32 + data[2] * 2u;
  const int most = 1 + data[3] % 64;
  std::string_view contents(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::string shown = fuzz::Escaped(contents.substr(0, 300));
  const std::string& dir = Dir();
  fuzz::WriteFile(dir + "/batch", contents);
  fuzz::WriteFile(dir + "/single", contents);
  unlink((dir + "/batch.out").c_str());
  unlink((dir + "/single.out").c_str());

  int null_in = open("/dev/null", O_RDONLY);
  int null_out = open("/dev/null", O_WRONLY);
  FUZZ_CHECK(null_in >= 0 && null_out >= 0, "/dev/null: %s", std::strerror(errno));
  std::vector<std::string> batched, single;
  {
    IoState io = MakeIoState(null_in, null_out, null_out);
    io.block_size = block_size;
    try {
      OpenExistingFile(io, 1, dir + "/batch");
      OpenExistingFile(io, 3, dir + "/single");
      OpenNewFile(io, 2, dir + "/batch.out");
      OpenNewFile(io, 4, dir + "/single.out");
    } catch (const IoFailure& f) {
      FUZZ_CHECK(false, "cannot open the scratch files: F%d", f.code);
    }
    const Kernel kernel =
        narrow || !WideSweepsAvailable() ? Kernel::kNarrow : Kernel::kWide;
    const PreparedLayout prepared = PrepareLayout(DataPath{kernel}, layout.text);
    FUZZ_CHECK(FitsShape(prepared.shape, layout.ids, kept), "%s is not of the shape",
               layout.text);
    try {
      DelimitedReading reading;
      DataLine lines[64];
      int n;
      while ((n = ReadDataLines(io, 1, prepared, reading, layout.ids, kept, lines, most)) > 0) {
        for (int i = 0; i < n; ++i) {
          batched.push_back(Described(lines[i], kept));
          Renumber(lines[i]);
        }
        WriteDataLines(io, 2, prepared, layout.ids, lines, n, kept);
      }
    } catch (const IoFailure& f) {
      batched.push_back("F" + std::to_string(f.code) + " " + f.op + " " + f.unit_name);
    }
    try {
      DataLine line;
      while (ReadDataLine(io, 3, prepared.descriptor, layout.ids, kept, line)) {
        single.push_back(Described(line, kept));
        Renumber(line);
        WriteDataLine(io, 4, prepared.descriptor, layout.ids, line.ids.data(), kept,
                      line.kept_at);
      }
    } catch (const IoFailure& f) {
      std::string name = f.unit_name;
      // The same failure, named by the other copy of the file.
      if (name == dir + "/single") name = dir + "/batch";
      single.push_back("F" + std::to_string(f.code) + " " + f.op + " " + name);
    }
    try {
      CloseAllUnits(io);
    } catch (const IoFailure& f) {
      FUZZ_CHECK(false, "closing the scratch files: F%d", f.code);
    }
  }
  close(null_in);
  close(null_out);

  FUZZ_CHECK(batched.size() == single.size(), "%zu lines in batches, %zu by the rules for %s / \"%s\"",
             batched.size(), single.size(), layout.text, shown.c_str());
  for (size_t i = 0; i < batched.size(); ++i) {
    FUZZ_CHECK(batched[i] == single[i], "line %zu: \"%s\" in a batch, \"%s\" by the rules for %s / \"%s\"",
               i + 1, fuzz::Escaped(batched[i]).c_str(), fuzz::Escaped(single[i]).c_str(),
               layout.text, shown.c_str());
  }
  FUZZ_CHECK(fuzz::ReadFile(dir + "/batch.out") == fuzz::ReadFile(dir + "/single.out"),
             "the targets differ for %s / \"%s\"", layout.text, shown.c_str());
  return 0;
}
