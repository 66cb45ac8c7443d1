// gen_data: writes synthetic network data for the whole-run benchmark.
//   gen_data [--seed S] [--crlf] [--illegal PER_MILLE] LINES OUTPUT
// OUTPUT "-" is standard output.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/data_gen.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: gen_data [--seed S] [--crlf] [--illegal PER_MILLE] LINES OUTPUT\n");
  return 2;
}

// Takes `text` only when it is a number to its last character: "12x" leaves `end` on the x, and an
// empty string leaves it at the start. strtoull reports overflow through errno alone and doesn't
// reset it on success, hence the zero beforehand.
bool ParseNumber(const char* text, unsigned long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  DataGenOptions options;
  int arg = 1;
  unsigned long long number = 0;
  // A lone "-" has no second dash, so it ends the options and can still stand for standard output.
  for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
    std::string flag = argv[arg];
    if (flag == "--crlf") {
      options.crlf = true;
    } else if (flag == "--seed" && arg + 1 < argc && ParseNumber(argv[arg + 1], number)) {
      options.seed = number;
      ++arg;
    } else if (flag == "--illegal" && arg + 1 < argc && ParseNumber(argv[arg + 1], number) &&
               number <= 1000) {
      options.illegal_per_mille = static_cast<int>(number);
      ++arg;
    } else {
      return Usage();
    }
  }
  if (argc - arg != 2 || !ParseNumber(argv[arg], number)) return Usage();
  unsigned long long lines = number;
  const char* path = argv[arg + 1];

  std::FILE* out = std::strcmp(path, "-") == 0 ? stdout : std::fopen(path, "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "gen_data: %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  DataGen gen = MakeDataGen(options);
  std::string chunk;
  chunk.reserve(1 << 20);
  for (unsigned long long i = 0; i < lines; ++i) {
    AppendDataLine(gen, chunk);
    // A line takes at most 53 bytes (11 for the IDs, 20 label, 20 tail, CR LF), so flushing 128
    // bytes early keeps the chunk within its reserve.
    if (chunk.size() >= (1 << 20) - 128) {
      std::fwrite(chunk.data(), 1, chunk.size(), out);
      chunk.clear();
    }
  }
  std::fwrite(chunk.data(), 1, chunk.size(), out);
  // The fwrite results above go unchecked because the stream's error flag is sticky. Closing or
  // flushing pushes out what is still buffered, so a full disk may show up only here.
  if (std::ferror(out) || (out != stdout ? std::fclose(out) : std::fflush(out)) != 0) {
    std::fprintf(stderr, "gen_data: %s: write failed\n", path);
    return 1;
  }
  return 0;
}
