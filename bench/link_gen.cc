#include "bench/link_gen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

uint64_t Mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// splitmix64, one state a block.
struct Random {
  uint64_t state;
  uint64_t Next() { return Mix(state += 0x9E3779B97F4A7C15ull); }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  uint64_t Below(uint64_t n) { return Next() % n; }
};

// The largest value a 64-bit ID of the program can take.
constexpr uint64_t kWidestSpan = (1ull << 63) - 1;

// Kronecker quadrant bounds out of 65536: A 0.57, B 0.19, C 0.19, D 0.05.
constexpr uint32_t kQuadA = 37356, kQuadAB = 49807, kQuadABC = 62259;

// Appends `value` in decimal, right-aligned in `width` columns (none: as
// wide as its digits).
void AppendNumber(std::string& out, uint64_t value, int width = 0) {
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = end;
  while (value >= 100) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * value, 2);
  } else {
    *--p = static_cast<char>('0' + value);
  }
  int digits = static_cast<int>(end - p);
  if (width > digits) out.append(static_cast<size_t>(width - digits), ' ');
  out.append(p, static_cast<size_t>(digits));
}

// Three digits of a weight: 0.000 to 0.999.
void AppendWeight(std::string& out, uint64_t thousandths) {
  char w[5] = {'0', '.', static_cast<char>('0' + thousandths / 100),
               static_cast<char>('0' + thousandths / 10 % 10),
               static_cast<char>('0' + thousandths % 10)};
  out.append(w, 5);
}

// `random` makes the label or weight only, so that every form holds the
// same links.
void AppendLine(const LinkGenOptions& options, Random& random, uint64_t first, uint64_t second,
                std::string& out) {
  switch (options.form) {
    case LinkForm::kFixed:
      AppendNumber(out, first, options.width);
      out.push_back(' ');
      AppendNumber(out, second, options.width);
      // The label of the fixed-column data: 16 to 20 characters, one line
      // in eight with a longer tail past the kept ones.
      out.append(" w=");
      AppendWeight(out, random.Below(1000));
      out.append(" label-");
      AppendNumber(out, 1 + random.Below(99999));
      if (random.Below(8) == 0) out.append(" note: parallel link");
      break;
    case LinkForm::kSnap:
      AppendNumber(out, first);
      out.push_back('\t');
      AppendNumber(out, second);
      break;
    case LinkForm::kCsv:
      AppendNumber(out, first);
      out.push_back(',');
      AppendNumber(out, second);
      out.push_back(',');
      AppendWeight(out, random.Below(1000));
      break;
  }
  if (options.crlf) out.push_back('\r');
  out.push_back('\n');
}

// A skewed link end's rank: 0 is the hottest ID.
uint64_t SkewedRank(const LinkGenOptions& options, Random& random) {
  double u = std::pow(random.Unit(), options.skew);
  uint64_t rank = static_cast<uint64_t>(u * static_cast<double>(options.ids));
  return std::min(rank, options.ids - 1);
}

// A Kronecker graph's vertex pair, 16 bits of a random number a level.
void KroneckerPair(int scale, Random& random, uint64_t& u, uint64_t& v) {
  u = 0;
  v = 0;
  uint64_t bits = 0;
  for (int level = 0; level < scale; ++level) {
    if (level % 4 == 0) bits = random.Next();
    uint32_t r = static_cast<uint32_t>(bits & 0xFFFF);
    bits >>= 16;
    uint64_t q = r < kQuadA ? 0 : r < kQuadAB ? 1 : r < kQuadABC ? 2 : 3;
    u = (u << 1) | (q >> 1);
    v = (v << 1) | (q & 1);
  }
}

}  // namespace

uint64_t PermuteBelow(uint64_t value, uint64_t range, uint64_t key) {
  int bits = 2;
  while (bits < 64 && (range - 1) >> bits != 0) bits += 2;
  int half = bits / 2;
  uint64_t mask = half == 32 ? 0xFFFFFFFFull : (1ull << half) - 1;
  do {
    uint64_t left = value >> half, right = value & mask;
    for (uint64_t round = 0; round < 4; ++round) {
      uint64_t f = Mix(right ^ Mix(key + round)) & mask;
      uint64_t next = left ^ f;
      left = right;
      right = next;
    }
    value = (left << half) | right;
  } while (value >= range);
  return value;
}

uint64_t LinkCount(const LinkGenOptions& options) {
  return options.scale > 0 ? 16ull << options.scale : options.links;
}

uint64_t HighestLinkId(const LinkGenOptions& options) {
  return options.scale > 0 ? kWidestSpan : options.span;
}

std::string LinkHeader(const LinkGenOptions& options) {
  std::string out;
  const char* eol = options.crlf ? "\r\n" : "\n";
  if (options.form == LinkForm::kSnap) {
    uint64_t nodes = options.scale > 0 ? 1ull << options.scale : options.ids;
    out += "# Directed graph (each unordered pair of nodes is saved once): links.txt";
    out += eol;
    out += options.scale > 0 ? "# Kronecker graph, scale " + std::to_string(options.scale)
                             : "# Skewed synthetic network";
    out += ", seed " + std::to_string(options.seed) + eol;
    out += "# Nodes: " + std::to_string(nodes) + " Edges: " + std::to_string(LinkCount(options));
    out += eol;
    out += "# FromNodeId\tToNodeId";
    out += eol;
  } else if (options.form == LinkForm::kCsv) {
    out += "source,target,weight";
    out += eol;
  }
  return out;
}

void AppendLinkBlock(const LinkGenOptions& options, uint64_t block, std::string& out) {
  uint64_t total = LinkCount(options);
  uint64_t first_link = block * kLinksPerBlock;
  uint64_t end_link = std::min(total, first_link + kLinksPerBlock);
  Random random{Mix(options.seed ^ Mix(block + 0x5151))};
  Random decor{Mix(options.seed ^ Mix(block + 0xDEC0))};
  uint64_t key = Mix(options.seed + 0xC0FFEE);
  if (options.scale > 0) {
    for (uint64_t link = first_link; link < end_link; ++link) {
      uint64_t u, v;
      KroneckerPair(options.scale, random, u, v);
      AppendLine(options, decor, PermuteBelow(u, kWidestSpan, key) + 1,
                 PermuteBelow(v, kWidestSpan, key) + 1, out);
    }
    return;
  }
  // Every rank comes once as a first end, at evenly spaced links, so that
  // all the IDs occur where there are enough links; the other ends follow
  // the power law.
  uint64_t stride = std::max<uint64_t>(1, total / options.ids);
  for (uint64_t link = first_link; link < end_link; ++link) {
    uint64_t first = link % stride == 0 && link / stride < options.ids
                         ? link / stride
                         : SkewedRank(options, random);
    uint64_t second = SkewedRank(options, random);
    AppendLine(options, decor, PermuteBelow(first, options.span, key) + 1,
               PermuteBelow(second, options.span, key) + 1, out);
  }
}
