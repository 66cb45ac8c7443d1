// gen_links: writes a synthetic edge list for the benchmarks of wide runs.
//   gen_links [--form fixed|snap|csv] [--ids M] [--span R | --dense]
//             [--skew P] [--width W] [--crlf] [--seed S] [--threads T]
//             LINKS OUTPUT
//   gen_links --graph500 SCALE [--form ...] [--width W] ... OUTPUT
// OUTPUT "-" is standard output. The bytes depend only on the options.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/link_gen.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: gen_links [--form fixed|snap|csv] [--ids M] [--span R | --dense]\n"
               "                 [--skew P] [--width W] [--crlf] [--seed S] [--threads T]\n"
               "                 LINKS OUTPUT\n"
               "       gen_links --graph500 SCALE [--form ...] [--width W] [--seed S] OUTPUT\n"
               "  M distinct IDs (default 1000000) drawn from 1..R (default 2^40; --dense:\n"
               "  1..M), skewed by the power P (default 3.5); fixed columns W wide (default\n"
               "  the widest ID's digits, at least 14); --graph500: 2^SCALE vertices,\n"
               "  16*2^SCALE links, IDs scrambled over 1..2^63-1.\n");
  // Status 2 marks a bad command line; failures to open or write the output end with 1.
  return 2;
}

bool ParseNumber(const char* text, unsigned long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

// Zero counts as one digit; the default span 2^40 = 1099511627776 gives 13.
int Digits(uint64_t value) {
  int digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

// write may take only part of the bytes, so the loop goes on from where it stopped and repeats a
// call that a signal interrupted. A result of 0 counts as failure, which rules out an endless
// loop. Empty input, such as the header of the fixed form, succeeds without a call.
bool WriteAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Makes blocks first..first+count-1 on a thread each, into out[0..count-1].
std::vector<std::thread> StartRound(const LinkGenOptions& options, uint64_t first, uint64_t count,
                                    std::vector<std::string>& out) {
  std::vector<std::thread> threads;
  for (uint64_t i = 0; i < count; ++i) {
    out[i].clear();
    // `options` and `out` are captured by reference, so both must outlive the threads, and `out`
    // must not be resized or swapped before they are joined. `i` is copied because the loop
    // changes it while threads run. Each thread appends to a string of its own, so no lock is
    // needed.
    threads.emplace_back([&options, &out, first, i] { AppendLinkBlock(options, first + i, out[i]); });
  }
  return threads;
}

}  // namespace

int main(int argc, char** argv) {
  LinkGenOptions options;
  bool dense = false, span_given = false;
  int width = 0;
  // hardware_concurrency may return 0 when the count is unknown, so the default is held to 1..8.
  unsigned threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
  int arg = 1;
  unsigned long long number = 0;
  for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
    std::string flag = argv[arg];
    const char* value = arg + 1 < argc ? argv[arg + 1] : nullptr;
    if (flag == "--crlf") {
      options.crlf = true;
      continue;
    }
    if (flag == "--dense") {
      dense = true;
      continue;
    }
    // All the flags from here on take a value, which is stepped over once for all of them.
    if (value == nullptr) return Usage();
    ++arg;
    std::string text = value;
    if (flag == "--form") {
      if (text == "fixed") options.form = LinkForm::kFixed;
      else if (text == "snap") options.form = LinkForm::kSnap;
      else if (text == "csv") options.form = LinkForm::kCsv;
      else return Usage();
    } else if (flag == "--skew") {
      char* end = nullptr;
      options.skew = std::strtod(value, &end);
      // Written as a negated range so that NaN, which fails every comparison, is refused too. An
      // empty value parses as 0 and falls to the same test.
      if (*end != '\0' || !(options.skew >= 1.0 && options.skew <= 100.0)) return Usage();
    } else if (!ParseNumber(value, number)) {
      return Usage();
    } else if (flag == "--seed") {
      options.seed = number;
    } else if (flag == "--ids" && number >= 1) {
      options.ids = number;
    } else if (flag == "--span" && number >= 1 && number < (1ull << 63)) {
      options.span = number;
      span_given = true;
    } else if (flag == "--width" && number >= 1 && number <= 20) {
      width = static_cast<int>(number);
    } else if (flag == "--threads" && number >= 1 && number <= 256) {
      threads = static_cast<unsigned>(number);
    } else if (flag == "--graph500" && number >= 1 && number <= 40) {
      options.scale = static_cast<int>(number);
    } else {
      return Usage();
    }
  }
  // With --graph500 the scale sets the number of links, so only OUTPUT remains; otherwise LINKS
  // comes before it.
  if (argc - arg != (options.scale > 0 ? 1 : 2)) return Usage();
  if (options.scale == 0 && !ParseNumber(argv[arg++], number)) return Usage();
  // For a Kronecker graph `number` is just left over from the last numeric option; LinkCount
  // ignores `links` when the scale is set.
  options.links = number;
  const char* path = argv[arg];
  if (dense && span_given) return Usage();
  // Done after the loop so that --dense and --ids may come in either order.
  if (dense) options.span = options.ids;
  // Ranks 0..ids-1 are permuted within the span, so distinct IDs need a span at least as large as
  // their number.
  if (options.scale == 0 && options.ids > options.span) {
    std::fprintf(stderr, "gen_links: %llu distinct IDs do not fit in 1..%llu\n",
                 static_cast<unsigned long long>(options.ids),
                 static_cast<unsigned long long>(options.span));
    return 2;
  }
  int needed = Digits(HighestLinkId(options));
  // The default span needs 13 columns and gets 14; a Kronecker graph's IDs reach 2^63-1 and get
  // 19.
  options.width = width > 0 ? width : std::max(14, needed);
  if (options.form == LinkForm::kFixed && options.width < needed) {
    std::fprintf(stderr, "gen_links: IDs up to %llu need %d columns, not %d\n",
                 static_cast<unsigned long long>(HighestLinkId(options)), needed, options.width);
    return 2;
  }

  int fd = std::strcmp(path, "-") == 0 ? 1 : ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "gen_links: %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  bool ok = WriteAll(fd, LinkHeader(options));
  // Rounds of one block a thread; a round is written while the next one
  // is made.
  uint64_t blocks = (LinkCount(options) + kLinksPerBlock - 1) / kLinksPerBlock;
  std::vector<std::string> made(threads), writing(threads);
  uint64_t next = 0, made_count = std::min<uint64_t>(threads, blocks);
  std::vector<std::thread> round = StartRound(options, next, made_count, made);
  next += made_count;
  // With 4 threads and 10 blocks the rounds hold 4, 4, 2 and finally 0 blocks; the empty one ends
  // the loop with no thread left unjoined.
  while (made_count > 0) {
    // The join must come before the swap, as the threads append to `made`, and before `round` is
    // assigned, since overwriting a joinable thread ends the program.
    for (std::thread& t : round) t.join();
    std::swap(made, writing);
    uint64_t writing_count = made_count;
    made_count = std::min<uint64_t>(threads, blocks - next);
    round = StartRound(options, next, made_count, made);
    next += made_count;
    // Writing by index keeps the blocks in order, whichever thread finished first. After a failed
    // write nothing more is written, though the remaining rounds are still made and joined.
    for (uint64_t i = 0; i < writing_count && ok; ++i) ok = WriteAll(fd, writing[i]);
  }
  // close can report a write error that the earlier calls did not, so its result counts as well;
  // standard output is left open.
  if (!ok || (fd != 1 && ::close(fd) != 0)) {
    std::fprintf(stderr, "gen_links: %s: write failed\n", path);
    return 1;
  }
  return 0;
}
