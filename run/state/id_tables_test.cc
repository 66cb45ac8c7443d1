/*
 * Exercises the ID tables at the edges of their range: clearing with a highest ID of zero, below
 * zero and beyond the tables, both legality checks against the same rows, and counts close to
 * 2^31-1.
 */
#include "run/state/id_tables.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace {

TEST(IdTablesTest, ClearingStaysWithinTheTables) {
  struct Row {
    int16_t highest;
    int last_cleared;
  } rows[] = {{0, 0}, {-5, 0}, {32767, kMaxId}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.highest);
    auto t = std::make_unique<IdTables>();
    // A different non-zero fill for each table, so that an entry wrongly cleared or left shows up.
    t->NewIdTable.fill(1);
    t->OccurrenceTable.fill(2);
    t->LinkCountTable.fill(3);
    EXPECT_EQ(TableHighest(row.highest), row.last_cleared);
    ClearIdTables(row.highest, t->NewIdTable, t->OccurrenceTable, t->LinkCountTable);
    // Starts at 0 because the unused entry must keep its fill too.
    for (int i = 0; i <= kMaxId; ++i) {
      bool cleared = i >= 1 && i <= row.last_cleared;
      ASSERT_EQ(t->NewIdTable[i], cleared ? 0 : 1) << i;
      ASSERT_EQ(t->OccurrenceTable[i], cleared ? 0 : 2) << i;
      ASSERT_EQ(t->LinkCountTable[i], cleared ? 0 : 3) << i;
    }
  }
}

TEST(IdTablesTest, LegalIdsAreOneToHighestId) {
  struct Row {
    int id;
    int highest;
    bool legal;
  } rows[] = {
      {1, 20, true},    {20, 20, true},     {21, 20, false},
      {0, 20, false},   {-1, 20, false},    {-32768, 30000, false},
      {1, 1, true},     {2, 1, false},      {30000, 30000, true},
      {32767, 30000, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsLegalId(row.id, row.highest), row.legal) << row.id << " " << row.highest;
    // For id 0 the subtraction gives -1, which is 4294967295 unsigned and so not below 20.
    EXPECT_EQ(IsLegalIdQuick(row.id, static_cast<uint32_t>(row.highest)), row.legal)
        << "quick: " << row.id << " " << row.highest;
  }
}

TEST(IdTablesTest, CountsSaturateInsteadOfWrapping) {
  struct Row {
    int32_t start;
    int32_t add;
    int32_t expected;
  } rows[] = {
      {0, 1, 1},
      {32767, 1, 32768},  // past the 16-bit range
      {INT32_MAX - 2, 1, INT32_MAX - 1},
      {INT32_MAX - 1, 1, INT32_MAX},
      {INT32_MAX, 1, INT32_MAX},
      {INT32_MAX - 1, 2, INT32_MAX},
  };
  for (const Row& row : rows) {
    int32_t count = row.start;
    // INT32_MAX - 1 plus 2 takes the saturating branch, as the count exceeds INT32_MAX - 2.
    AddToCount(count, row.add);
    EXPECT_EQ(count, row.expected) << row.start << " + " << row.add;
  }
}

}  // namespace
