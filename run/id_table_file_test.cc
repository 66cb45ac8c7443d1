#include "run/id_table_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

// The map's IDs, some removed (new ID kNotRetained), values of every
// length and sign, in sub-tables of uneven sizes: many windows of a walk.
void FillMap(SparseIdMap& map) {
  std::mt19937_64 random(9);
  for (int i = 0; i < 200000; ++i) {
    const int64_t id = i % 1000 == 0 ? static_cast<int64_t>(random())
                                     : static_cast<int64_t>(random() % 100000000) - 50;
    if (SubTableOf(IdHash(id)) >= 64 && random() % 3 != 0) continue;
    IdEntry& e = FindOrAddId(map, id);
    e.count += static_cast<int64_t>(random() % 7);
    e.new_id = random() % 5 == 0 ? kNotRetained : static_cast<int64_t>(random() >> 1);
  }
}

std::string TableOf(int threads) {
  SparseIdMap sparse;
  FillMap(sparse);
  IdMap map{{INT64_MIN, kNoHighest, false, 1, IdOrder::kOld}, nullptr, &sparse, nullptr, threads};
  FILE* file = tmpfile();
  EXPECT_NE(file, nullptr);
  EXPECT_TRUE(WriteIdTable(fileno(file), map));
  std::string text;
  rewind(file);
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  fclose(file);
  return text;
}

// Written a window at a time on threads, the table is that of one thread,
// which the rule writes: the header, then old, new and count by old ID.
TEST(IdTableFileTest, OnThreadsAsOnOne) {
  const std::string one = TableOf(1);
  EXPECT_EQ(one.substr(0, 14), "old\tnew\tcount\n");
  EXPECT_NE(one.find("\t\t"), std::string::npos);  // a removed ID's empty new ID
  for (int threads : {2, 7}) {
    const std::string more = TableOf(threads);
    EXPECT_EQ(more.size(), one.size()) << threads;
    EXPECT_TRUE(more == one) << threads;
  }
}

// A write that fails is told, with its errno, on one thread or several.
TEST(IdTableFileTest, AFailedWriteIsTold) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  for (int threads : {1, 7}) {
    SparseIdMap sparse;
    FillMap(sparse);
    IdMap map{{INT64_MIN, kNoHighest, false, 1, IdOrder::kOld}, nullptr, &sparse, nullptr,
              threads};
    errno = 0;
    EXPECT_FALSE(WriteIdTable(full, map)) << threads;
    EXPECT_EQ(errno, ENOSPC) << threads;
  }
  close(full);
}

}  // namespace
