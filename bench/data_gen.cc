#include "bench/data_gen.h"

#include <cstdio>

namespace {

// Ranges of IDs that never occur in the data.
struct Gap {
  int first;
  int last;
};
constexpr Gap kGaps[] = {
    {101, 180}, {2500, 2999}, {7000, 7999}, {15000, 16499}, {22222, 24444}, {29500, 29999},
};

uint64_t NextRandom(DataGen& gen) {
  uint64_t z = (gen.state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Uniform in [0, 1).
double NextUnit(DataGen& gen) {
  return static_cast<double>(NextRandom(gen) >> 11) * (1.0 / 9007199254740992.0);
}

uint64_t NextBelow(DataGen& gen, uint64_t n) { return NextRandom(gen) % n; }

// A usable ID, squared uniform over the usable IDs: low IDs are common.
int SkewedId(DataGen& gen) {
  double u = NextUnit(gen);
  size_t index = static_cast<size_t>(u * u * static_cast<double>(gen.usable_ids.size()));
  return gen.usable_ids[index];
}

void AppendField(std::string& out, int id) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%5d", id);
  out.append(buf, 5);
}

}  // namespace

DataGen MakeDataGen(const DataGenOptions& options) {
  DataGen gen;
  gen.options = options;
  gen.state = options.seed;
  for (int id = 1; id <= kGenHighestId; ++id) {
    bool in_gap = false;
    for (const Gap& g : kGaps) in_gap = in_gap || (id >= g.first && id <= g.last);
    if (!in_gap) gen.usable_ids.push_back(id);
  }
  return gen;
}

void AppendDataLine(DataGen& gen, std::string& out) {
  int first = SkewedId(gen);
  int second = SkewedId(gen);
  // Now and then a line the passes must drop: a blank second field or an ID
  // above the highest legal one (still a 16-bit number).
  bool blank_second = false;
  if (NextBelow(gen, 1000) < static_cast<uint64_t>(gen.options.illegal_per_mille)) {
    switch (NextBelow(gen, 3)) {
      case 0: blank_second = true; break;
      case 1: second = 30001 + static_cast<int>(NextBelow(gen, 2767)); break;
      default: first = 30001 + static_cast<int>(NextBelow(gen, 2767)); break;
    }
  }
  AppendField(out, first);
  out.push_back(' ');
  if (blank_second) {
    out.append(5, ' ');
  } else {
    AppendField(out, second);
  }
  // The label: 16 to 20 characters, so most lines end before the last kept
  // column; one line in eight carries a longer tail past it.
  char label[64];
  int weight = static_cast<int>(NextBelow(gen, 1000));
  int name = 1 + static_cast<int>(NextBelow(gen, 99999));
  int n = std::snprintf(label, sizeof label, " w=0.%03d label-%d", weight, name);
  out.append(label, static_cast<size_t>(n));
  if (NextBelow(gen, 8) == 0) out.append(" note: parallel link");
  if (gen.options.crlf) out.push_back('\r');
  out.push_back('\n');
}
