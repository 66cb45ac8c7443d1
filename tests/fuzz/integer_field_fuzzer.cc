// Integer fields over arbitrary records: the first byte chooses the width
// (1 to 40), the rest is the record, read field after field to its end.
// Every field must give 0 or a field error, never move past the record end
// nor take more than its width, and agree with the plain reference reading
// in its error, its value and where it leaves the position.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "run/io/records.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int64_t width = data[0] % 40 + 1;
  std::string_view record(reinterpret_cast<const char*>(data + 1), size - 1);

  size_t pos = 0;
  do {
    const size_t start = pos;
    int16_t value = 12345;  // must be overwritten on success
    int16_t error = ReadIntegerField(record, pos, width, value);
    fuzz::RefField ref = fuzz::RefIntegerField(record, start, width);
    std::string field = fuzz::Escaped(record.substr(start, static_cast<size_t>(width)));
    FUZZ_CHECK(error == 0 || fuzz::IsFieldError(error), "error %d for \"%s\"", error,
               field.c_str());
    FUZZ_CHECK(pos <= record.size(), "pos %zu past the record end %zu", pos,
               record.size());
    FUZZ_CHECK(pos - start <= static_cast<size_t>(width),
               "field of width %d took %zu characters", static_cast<int>(width),
               pos - start);
    FUZZ_CHECK(pos == ref.end, "pos %zu, reference %zu for \"%s\"", pos, ref.end,
               field.c_str());
    FUZZ_CHECK(error == ref.result.error, "error %d, reference %d for \"%s\"", error,
               ref.result.error, field.c_str());
    if (error == 0) {
      FUZZ_CHECK(value == ref.result.value, "value %d, reference %d for \"%s\"", value,
                 ref.result.value, field.c_str());
    }
    if (pos == start) break;  // only at the record end
  } while (pos < record.size());

  // The constant reader on its own, over the whole record as one text.
  std::string_view text = record.substr(0, 64);
  int16_t value = 12345;
  int16_t error = ParseIntegerConstant(text, value);
  fuzz::RefResult ref = fuzz::RefConstant(text);
  std::string shown = fuzz::Escaped(text);
  FUZZ_CHECK(error == ref.error, "constant: error %d, reference %d for \"%s\"", error,
             ref.error, shown.c_str());
  if (error == 0) {
    FUZZ_CHECK(value == ref.value, "constant: value %d, reference %d for \"%s\"", value,
               ref.value, shown.c_str());
  }
  return 0;
}
