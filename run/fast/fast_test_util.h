// Generated data lines for the tests of the quick forms: fields that mix
// what the field rules treat specially (TABs, commas, signs, radix forms,
// values out of range) with plain right-aligned numbers.
#pragma once

#include <cstring>
#include <random>
#include <string>

#include "run/fast/shape.h"
#include "run/fast/shaped_line.h"
#include "run/layout/data_line.h"

// ComposeDataLine, a line of the shape composed by its steps at once where
// it fits the shape: what the batches compose, one line at a time.
inline int16_t ComposeShapedDataLine(std::string& out, const PreparedDescriptor& d,
                                     const Shape& shape, int ids_per_line, const int64_t* ids,
                                     int kept, const char* chars) {
  if (!FitsShape(shape, ids_per_line, kept)) {
    return ComposeDataLine(out, d, ids_per_line, ids, kept, chars);
  }
  // A few characters are copied whole words at a time, more than given:
  // from a copy.
  char padded[32] = {};
  if (kept > 0 && kept <= 32) {
    std::memcpy(padded, chars, static_cast<size_t>(kept));
    chars = padded;
  }
  const size_t base = out.size();
  out.resize(base + ShapedLength(shape, kept) + kSlack);
  char* end = PutShapedLine(out.data() + base, shape, ids, kept, chars);
  out.resize(static_cast<size_t>(end - out.data()));
  return 0;
}

namespace fast_test {

inline const char* kDescriptors[] = {
    "(I5)",          "(I5,I5)",           "(I5,1X,I5,20A1)", "(2X,I5,3X,I5,20A1)",
    "(I1,I1)",       "(I4,1X,I4,1A1)",    "(11X,I3,100A1)",  "(149X,I5)",
    "(I9,I7,5A2)",   "(I5,2A1,I5,3A1)",   "(3A1,I5)",        "(I5,Q)",
    "(I5,I5,20A1",   "(I6,I12,1A3)",      "(I5,3X)",         "(A,I3,2A,I2)",
};

// A random field of up to width characters mixing what the field rules
// treat specially.
inline std::string RandomField(std::mt19937& rng, int width) {
  static const char* kPieces[] = {"1", "2", "9", "0", " ", "\t", ",", "-", "+", "#",
                                  "16#", "1F", "z", "40000", "32767", "99", "a", "2#"};
  std::string field;
  std::uniform_int_distribution<int> pick(0, 17);
  std::uniform_int_distribution<int> plain(0, 3);
  while (static_cast<int>(field.size()) < width) {
    if (plain(rng) != 0) {
      field += static_cast<char>("0123456789      "[rng() % 16]);
    } else {
      field += kPieces[pick(rng)];
    }
  }
  return field.substr(0, static_cast<size_t>(width));
}

inline std::string RandomLine(std::mt19937& rng) {
  std::string line;
  int fields = static_cast<int>(rng() % 6);
  for (int i = 0; i < fields; ++i) line += RandomField(rng, static_cast<int>(rng() % 14));
  if (rng() % 4 == 0) line += std::string(rng() % 200, 'k');
  return line;
}

}  // namespace fast_test
