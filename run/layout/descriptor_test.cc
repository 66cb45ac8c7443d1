/*
 * Checks the descriptor grammar by table: each text is prepared, flattened into a short string of
 * pieces and error number, and compared with the expected string. One comparison thus covers the
 * order of the pieces, their counts and widths, and where preparation stopped. line_bound and
 * wide_ids do not appear in that string.
 */
#include "run/layout/descriptor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The pieces of a prepared descriptor, written back as a text, with the
// error after them: "2X I5 3X I5 20A1" or "I5 !6980".
std::string Describe(const PreparedDescriptor& d) {
  std::string out;
  for (int i = 0; i < d.size; ++i) {
    const Piece& p = d.pieces[i];
    if (!out.empty()) out += ' ';
    switch (p.kind) {
      case PieceKind::kSkip:
        out += std::to_string(p.count) + "X";
        break;
      case PieceKind::kId:
        out += "I" + std::to_string(p.width);
        break;
      case PieceKind::kKept:
        // Both numbers are written even when the text omits them, so a bare A comes back as 1A1.
        out += std::to_string(p.count) + "A" + std::to_string(p.width);
        break;
    }
  }
  if (d.error != 0) out += (out.empty() ? "!" : " !") + std::to_string(d.error);
  return out;
}

TEST(PrepareDescriptorTest, ReadingRulesAndFaultyPlaces) {
  // The nesting rows sit on both sides of the limit: 16 added parentheses open level 17 and fail
  // before I5 is reached, while 15 added stop at level 16 and pass.
  struct Row {
    std::string text;
    std::string pieces;
  } rows[] = {
      {"(I5)", "I5"},
      {"(2X,I5,3X,I5,20A1)", "2X I5 3X I5 20A1"},
      {"( 2X , I5 )", "2X I5"},
      {"(2x,i5,20a1)", "2X I5 20A1"},
      {"(1 0X,I\t5)", "10X I5"},
      {"  (I5) trailing junk (", "I5"},
      {"(149X,I5)", "149X I5"},
      {"(11X,I3,100A1)", "11X I3 100A1"},
      {"(I4,1X,I4,1A1)", "I4 1X I4 1A1"},
      {"(I1,I1)", "I1 I1"},
      {"(A,3A2)", "1A1 3A2"},
      {"((I5),(1X,I5))", "I5 1X I5"},
      {"(,,I5,)", "I5"},
      {"I5", "!6981"},
      {"", "!6981"},
      {"(I5,I)", "I5 !6980"},
      {"(0X,I5)", "!6982"},
      {"(I5,0A1)", "I5 !6982"},
      {"(I0)", "!6982"},
      {"(I5,3I2)", "I5 !6983"},
      {"(2(I5))", "!6983"},
      {"(I5,X)", "I5 !6984"},
      {"(" + std::string(16, '(') + "I5" + std::string(17, ')') + ")", "!6986"},
      {"(" + std::string(15, '(') + "I5" + std::string(16, ')'), "I5"},
      {"(I5", "I5 !6988"},
      {"(I5,2", "I5 !6988"},
      {"(I5,Q)", "I5 !6989"},
      {"(I5/I5)", "I5 !6989"},
      {"(2Q)", "!6989"},
      {"(I2147483648)", "!6991"},
      {"(I2147483647)", "I2147483647"},
      {"(2147483648X)", "!6991"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Describe(PrepareDescriptor(r.text)), r.pieces) << r.text;
  }
}

TEST(PrepareDescriptorTest, OnlyTheFirstHundredCharactersCount) {
  // 1 + 97 + 3 makes 101 characters, so only the closing parenthesis is cut off: I5 is still read,
  // then the text counts as unclosed.
  std::string text = "(" + std::string(97, ' ') + "I5)";
  EXPECT_EQ(Describe(PrepareDescriptor(text)), "I5 !6988");
}

}  // namespace
