#include "dialogue/highest_id.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dialogue/dialogue_test_util.h"

namespace {

const std::string kQuestion = " What is the highest legal ID number? ";
const std::string kMaximum = " The maximum is 30000.";
const std::string kWipe(70, ' ');

// The console bytes of the question on a fresh redirected console, answered
// after `refused` refused answers: the first wipe of row 22 loses its first
// blank as carriage control; every later prompt record continues the line
// and shows whole.
std::string QuestionBytes(int refused) {
  std::string bytes(69, ' ');
  for (int i = 0; i < refused; ++i) bytes += kWipe + kQuestion + kMaximum;
  return bytes + kWipe + kQuestion + kWipe;
}

TEST(AskHighestIdTest, AcceptsOnlyOneToThirtyThousandAsReadNumberGivesIt) {
  struct Row {
    std::string answers;
    int16_t highest;
    int refused;
  } rows[] = {
      {"1\n", 1, 0},
      {"30000\n", 30000, 0},
      {"0\n30001\n\n1\n", 1, 3},
      {"30001\n30000\n", 30000, 1},
      {"-5\n7\n", 7, 1},            // a sign makes the answer 0
      {"   12abc\n", 12, 0},        // the digits at the start count
      {"40000\n20\n", 20, 1},       // 40000 comes back as -25536
      {"65537\n", 1, 0},            // wraps to 1, which is legal
      {"95536\n", 30000, 0},        // wraps to 30000
      {"32767\n-\n\n500\n", 500, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answers);
    DialogueRig rig(row.answers);
    int16_t highest = 0;
    auto tables = std::make_unique<IdTables>();
    IdTables& t = *tables;
    AskHighestId(rig.io, highest, t.NewIdTable, t.OccurrenceTable, t.LinkCountTable);
    EXPECT_EQ(highest, row.highest);
    EXPECT_EQ(rig.Console(), QuestionBytes(row.refused));
  }
}

TEST(AskHighestIdTest, EndOfConsoleInputEndsTheRunWithF6501) {
  for (const std::string answers : {"", "0\n", "30001\n\x1a\n"}) {
    SCOPED_TRACE(answers);
    DialogueRig rig(answers);
    int16_t highest = 0;
    auto tables = std::make_unique<IdTables>();
    IdTables& t = *tables;
    IoFailure f = FailureOf([&] {
      AskHighestId(rig.io, highest, t.NewIdTable, t.OccurrenceTable, t.LinkCountTable);
    });
    EXPECT_EQ(f.code, kErrEndOfData);
    EXPECT_STREQ(f.op, kOpRead);
    EXPECT_EQ(f.unit_name, "CON");
    EXPECT_EQ(highest, 0);
  }
}

TEST(AskHighestIdTest, ClearsOnlyEntriesOneToHighestIdOfAllThreeTables) {
  for (int16_t answer : {int16_t{1}, int16_t{100}, int16_t{30000}}) {
    SCOPED_TRACE(answer);
    DialogueRig rig(std::to_string(answer) + "\n");
    auto tables = std::make_unique<IdTables>();
    IdTables& t = *tables;
    t.NewIdTable.fill(7);
    t.OccurrenceTable.fill(8);
    t.LinkCountTable.fill(9);
    int16_t highest = 0;
    AskHighestId(rig.io, highest, t.NewIdTable, t.OccurrenceTable, t.LinkCountTable);
    for (int i = 0; i <= kMaxId; ++i) {
      bool cleared = i >= 1 && i <= answer;
      ASSERT_EQ(t.NewIdTable[i], cleared ? 0 : 7) << i;
      ASSERT_EQ(t.OccurrenceTable[i], cleared ? 0 : 8) << i;
      ASSERT_EQ(t.LinkCountTable[i], cleared ? 0 : 9) << i;
    }
  }
}

}  // namespace
