#include "run/standard_streams.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

#include "run/io/write_all.h"

namespace {

constexpr size_t kCopyBytes = 1 << 20;

// Reads from fd into buf (at offset, or from its position when offset < 0);
// the count read, or -1 with errno set.
ssize_t ReadSome(int fd, char* buf, size_t size, int64_t offset) {
  for (;;) {
    const ssize_t n = offset < 0 ? read(fd, buf, size) : pread(fd, buf, size, offset);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

bool NamesStandardInput(std::string_view name) { return name == "-" || name == "/dev/stdin"; }

bool NamesStandardOutput(std::string_view name) { return name == "-" || name == "/dev/stdout"; }

std::string TemporaryFolder() {
  const char* folder = getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

int NamelessFile(const std::string& folder) {
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without nameless files: a named one, its name taken away
  // at once, with the signals held back so that none comes between.
  std::string path = folder + "/.talvixor.XXXXXX";
  sigset_t all, former;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &former);
  fd = mkostemp(path.data(), O_CLOEXEC);
  const int error = errno;
  if (fd >= 0) unlink(path.c_str());
  pthread_sigmask(SIG_SETMASK, &former, nullptr);
  errno = error;
  return fd;
}

int CopyStream(int in_fd, int file_fd, std::atomic<int64_t>* meter, bool* reading) {
  const std::unique_ptr<char[]> buf(new char[kCopyBytes]);
  for (;;) {
    const ssize_t n = ReadSome(in_fd, buf.get(), kCopyBytes, -1);
    *reading = true;
    if (n < 0) return errno;
    if (n == 0) return 0;
    *reading = false;
    if (int error = WriteAll(file_fd, buf.get(), static_cast<size_t>(n))) return error;
    if (meter != nullptr) meter->fetch_add(n, std::memory_order_relaxed);
  }
}

int CopyFileTo(int file_fd, int out_fd, bool* reading) {
  const std::unique_ptr<char[]> buf(new char[kCopyBytes]);
  for (int64_t at = 0;;) {
    const ssize_t n = ReadSome(file_fd, buf.get(), kCopyBytes, at);
    *reading = true;
    if (n < 0) return errno;
    if (n == 0) return 0;
    *reading = false;
    if (int error = WriteAll(out_fd, buf.get(), static_cast<size_t>(n))) return error;
    at += n;
  }
}
