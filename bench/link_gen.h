// Synthetic edge lists for the benchmarks of wide runs: N links over M
// distinct IDs spread over 1..SPAN (by default 2^40), skewed as a real
// network is (a few IDs with very many links), or a Kronecker graph of the
// Graph500 kind; written as fixed columns, in SNAP form or as CSV.
//
// The links are made a block at a time, each block from a seed of its own,
// so that several threads can make them and the bytes depend only on the
// options, never on the number of threads.
#pragma once

#include <cstdint>
#include <string>

enum class LinkForm {
  kFixed,  // two IDs right-aligned in WIDTH columns, a blank, a label
  kSnap,   // `#` comment lines, then ID TAB ID
  kCsv,    // the header `source,target,weight`, then ID,ID,WEIGHT
};

struct LinkGenOptions {
  uint64_t seed = 1;
  uint64_t links = 0;
  uint64_t ids = 1000000;        // distinct IDs, each on at least one link
                                 // when there are as many links
  uint64_t span = 1ull << 40;    // the IDs are drawn from 1..span
  double skew = 3.5;             // a link end's rank is ids * u^skew
  int scale = 0;                 // > 0: Kronecker graph of 2^scale vertices
                                 // and 16 * 2^scale links (ids, span unused)
  LinkForm form = LinkForm::kFixed;
  int width = 14;                // fixed columns: the width of an ID field
  bool crlf = false;             // end lines with CR LF instead of LF
};

// Links a block holds; the last block may hold fewer.
inline constexpr uint64_t kLinksPerBlock = 1 << 16;

// The number of links the options make (16 * 2^scale for a Kronecker graph).
uint64_t LinkCount(const LinkGenOptions& options);

// The largest ID the options can make.
uint64_t HighestLinkId(const LinkGenOptions& options);

// The lines before the first link: SNAP's comment lines or the CSV header
// (nothing for fixed columns).
std::string LinkHeader(const LinkGenOptions& options);

// Appends the lines of block `block` (links block * kLinksPerBlock onwards).
void AppendLinkBlock(const LinkGenOptions& options, uint64_t block, std::string& out);

// The permutation of 0..range-1 that turns a rank into an ID (minus one):
// a Feistel network over the smallest even number of bits that holds range,
// walked again while the result lies at or above range. Exposed for the
// check that it is one.
uint64_t PermuteBelow(uint64_t value, uint64_t range, uint64_t key);
