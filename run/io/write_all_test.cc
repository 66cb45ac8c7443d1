#include "run/io/write_all.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "run/io/failure.h"
#include "tests/support/scripted_console.h"

namespace {

TEST(WriteAllTest, AtThePositionOrAtAnOffset) {
  TempDir dir;
  int fd = open((dir / "f").c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(WriteAll(fd, "abcdef", 6), 0);
  EXPECT_EQ(WriteAll(fd, "XY", 2, 1), 0);
  EXPECT_EQ(WriteAll(fd, "gh", 2), 0) << "a write at an offset leaves the position";
  EXPECT_EQ(WriteAll(fd, "", 0), 0);
  close(fd);
  EXPECT_EQ(ReadFile(dir / "f"), "aXYdefgh");
}

std::atomic<int> Interrupted{0};
void CountSignal(int) { ++Interrupted; }

// A writer blocked on a full pipe is interrupted again and again by a signal
// whose handler does not restart calls: its writes come back short or with
// EINTR, and every byte still arrives, in order. The same for the data
// written as pieces, more of them than one call takes.
TEST(WriteAllTest, InterruptedAndShortWritesAreCarriedOn) {
  struct sigaction action{}, old{};
  action.sa_handler = CountSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  std::string data(1 << 22, ' ');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i * 7 % 26);
  for (const bool as_pieces : {false, true}) {
    SCOPED_TRACE(as_pieces ? "pieces" : "one buffer");
    Interrupted = 0;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Pieces of 1 to 3000 bytes, some of them empty.
    std::vector<iovec> iov;
    for (size_t at = 0, n = 0; at < data.size(); ++n) {
      const size_t take = std::min(data.size() - at, n % 7 == 3 ? 0 : 1 + n * 131 % 3000);
      iov.push_back({data.data() + at, take});
      at += take;
    }
    ASSERT_GT(iov.size(), 2u * IOV_MAX);
    std::atomic<bool> done{false};
    int error = -1;
    std::thread writer([&] {
      error = as_pieces ? WriteAllPieces(fds[1], iov.data(), iov.size())
                        : WriteAll(fds[1], data.data(), data.size());
      done = true;
    });
    std::string got;
    char buf[4096];
    while (got.size() < data.size()) {
      if (!done) pthread_kill(writer.native_handle(), SIGUSR1);
      ssize_t n = read(fds[0], buf, sizeof buf);
      ASSERT_GT(n, 0);
      got.append(buf, static_cast<size_t>(n));
    }
    writer.join();
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(got == data);
    EXPECT_GT(Interrupted, 0);
  }
  sigaction(SIGUSR1, &old, nullptr);
}

// A write that fails part way reports the failure of the call that failed;
// what came before it is in the file.
TEST(WriteAllTest, FailuresAfterTheBytesThatFit) {
  TempDir dir;
  const std::string path = dir / "limited";
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {205, 205};
    setrlimit(RLIMIT_FSIZE, &limit);
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    _exit(WriteAll(fd, std::string(300, 'x').data(), 300) == EFBIG ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(path), std::string(205, 'x'));

  int full = open("/dev/full", O_WRONLY);
  if (full >= 0) {
    EXPECT_EQ(WriteAll(full, "x", 1), ENOSPC);
    close(full);
  }
  WriteFile(dir / "ro", "keep");
  int ro = open((dir / "ro").c_str(), O_RDONLY);
  EXPECT_EQ(WriteAll(ro, "x", 1), EBADF);
  close(ro);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(WriteAll(fds[1], "x", 1), EPIPE);
  close(fds[1]);
}

TEST(WriteAllTest, ErrorNumbers) {
  struct Row {
    int error;
    int16_t code;
  } rows[] = {
      {ENOSPC, kErrDiskFull},      {EDQUOT, kErrDiskFull}, {EFBIG, kErrDiskFull},
      {EBADF, kErrWriteRefused},   {EPIPE, kErrWriteRefused}, {EIO, kErrWriteRefused},
      {EACCES, kErrWriteRefused},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(WriteError(r.error), r.code) << r.error;
    // The failure of the write carries the number and the system's error,
    // which tells a file size limit from a full disk.
    try {
      FailWrite(r.error, kOpClose, "t.new");
    } catch (const IoFailure& f) {
      EXPECT_EQ(f.code, r.code);
      EXPECT_EQ(std::string(f.op), "CLOSE");
      EXPECT_EQ(f.unit_name, "t.new");
      EXPECT_EQ(f.system_error, r.error);
    }
  }
}

}  // namespace
