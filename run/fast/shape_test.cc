// The sweeps of the dialogue's shape (both IDs at once, whole fields a word
// at a time, lines composed in place) against the field rules applied one
// field at a time, over many generated lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "run/fast/fast_test_util.h"
#include "run/fast/shape.h"
#include "run/layout/descriptor.h"

namespace {

using fast_test::kDescriptors;
using fast_test::RandomLine;

void ExpectSameParse(std::string_view record, const PreparedDescriptor& d, const Shape& shape,
                     int n, int k, const char* what) {
  DataLine quick, fields;
  int16_t e1 = ParseShapedDataLine(record, d, shape, n, k, quick);
  int16_t e2 = ParseDataLine(record, d, n, k, fields);
  ASSERT_EQ(e1, e2) << what << " '" << record << "' n=" << n << " k=" << k;
  if (e1 != 0) return;
  ASSERT_EQ(quick.ids, fields.ids) << what << " '" << record << "'";
  ASSERT_EQ(std::string(quick.kept.data(), k), std::string(fields.kept.data(), k))
      << what << " '" << record << "'";
  std::string a, b;
  ASSERT_EQ(ComposeShapedDataLine(a, d, shape, n, quick.ids.data(), k, quick.kept.data()),
            ComposeDataLine(b, d, n, quick.ids.data(), k, quick.kept.data()));
  ASSERT_EQ(a, b) << what << " '" << record << "'";
}

TEST(ShapeTest, SameResultsAsTheFieldRules) {
  std::mt19937 rng(20261222);
  for (const char* text : kDescriptors) {
    PreparedDescriptor d = PrepareDescriptor(text);
    const Shape shape = FindShape(d);
    for (int i = 0; i < 4000; ++i) {
      std::string line = RandomLine(rng);
      int n = 1 + static_cast<int>(rng() % 2);
      int k = static_cast<int>(rng() % 4 == 0 ? 0 : rng() % 101);
      ExpectSameParse(line, d, shape, n, k, text);
    }
  }
}

TEST(ShapeTest, IdsComposedWithEveryWidthAndValue) {
  for (int width = 1; width <= 7; ++width) {
    std::string text = "(1X,I" + std::to_string(width) + ",I" + std::to_string(width) + ")";
    PreparedDescriptor d = PrepareDescriptor(text);
    const Shape shape = FindShape(d);
    ASSERT_TRUE(shape.usable) << text;
    for (int v : {-32768, -1000, -1, 0, 1, 9, 10, 99, 100, 9999, 10000, 32767}) {
      int16_t ids[2] = {static_cast<int16_t>(v), static_cast<int16_t>(-v / 2)};
      std::string a, b;
      ComposeShapedDataLine(a, d, shape, 2, ids, 0, nullptr);
      ComposeDataLine(b, d, 2, ids, 0, nullptr);
      EXPECT_EQ(a, b) << text << " " << v;
    }
  }
}

}  // namespace
