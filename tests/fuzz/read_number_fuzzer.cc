// The typed number reader over arbitrary lines: the input, cut or filled
// with blanks to the 80 characters of a typed line, must give what a plain
// reference reading gives: the digits at the first non-blank, built in
// single precision and rounded after every digit, the low 16 bits of the
// whole number; a value that reaches 2^31 gives -32768.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dialogue/read_number.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

constexpr size_t kLineLength = 80;

int16_t RefNumber(std::string_view line) {
  size_t p = 0;
  while (p < line.size() && line[p] == ' ') ++p;
  if (p == line.size()) return 0;
  float v = 0;
  constexpr float kTwo31 = 2147483648.0f;
  for (size_t i = p; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    // Below 2^31 the sum is exact in double; one rounding to single.
    v = static_cast<float>(static_cast<double>(v) * 10 + (line[i] - '0'));
    if (v >= kTwo31) return -32768;  // the value only grows from here
  }
  auto whole = static_cast<int32_t>(v);
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(whole) & 0xFFFF));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size < kLineLength ? size : kLineLength);
  line.resize(kLineLength, ' ');
  std::string shown = fuzz::Escaped(line);

  int16_t got = NumberFromLine(line);
  int16_t want = RefNumber(line);
  FUZZ_CHECK(got == want, "NumberFromLine gives %d, reference %d for \"%s\"", got, want,
             shown.c_str());

  // The scanning helpers on the same line.
  size_t first = line.find_first_not_of(' ');
  int want_first = first == std::string::npos ? 0 : static_cast<int>(first) + 1;
  int got_first = FirstNotInSet(line, static_cast<int>(kLineLength), 1, " ");
  FUZZ_CHECK(got_first == want_first, "FirstNotInSet gives %d, reference %d for \"%s\"",
             got_first, want_first, shown.c_str());
  size_t last = line.find_last_not_of(' ');
  int want_last = last == std::string::npos ? 0 : static_cast<int>(last) + 1;
  int got_last = LastNonBlank(line, static_cast<int>(kLineLength));
  FUZZ_CHECK(got_last == want_last, "LastNonBlank gives %d, reference %d for \"%s\"",
             got_last, want_last, shown.c_str());
  if (want_first != 0) {
    size_t digit_end = line.find_first_not_of("0123456789", first);
    int want_end = digit_end == std::string::npos ? 0 : static_cast<int>(digit_end) + 1;
    int got_end = FirstNotInSet(line, static_cast<int>(kLineLength), want_first, "0123456789");
    FUZZ_CHECK(got_end == want_end, "FirstNotInSet (digits) gives %d, reference %d for \"%s\"",
               got_end, want_end, shown.c_str());
  }
  return 0;
}
