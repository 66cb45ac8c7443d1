// Synthetic network data for the benchmarks: fixed-column link lines with two
// IDs right-aligned in columns 1-5 and 7-11 and a label after them. The IDs
// are skewed towards low numbers and some ranges of IDs are never used, so
// that the translation table has gaps to close. The same seed gives the same
// lines on every machine (no standard distribution is used).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DataGenOptions {
  uint64_t seed = 20240611;
  bool crlf = false;            // end lines with CR LF instead of LF
  int illegal_per_mille = 1;    // lines with a blank or out-of-range ID
};

struct DataGen {
  DataGenOptions options;
  uint64_t state = 0;           // splitmix64
  std::vector<int> usable_ids;  // 1..30000 without the gap ranges
};

DataGen MakeDataGen(const DataGenOptions& options);

// Appends one data line, its line end included.
void AppendDataLine(DataGen& gen, std::string& out);

// The highest ID the generator draws from.
inline constexpr int kGenHighestId = 30000;
