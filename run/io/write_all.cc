/*
 * Repeats the system's write calls until all the bytes are out or a call fails, so that callers
 * see only 0 or an errno. WriteAll keeps its progress in a count, WriteAllPieces in the caller's
 * own array. FailWrite turns such an errno into a thrown IoFailure, with the code that WriteError
 * picks.
 */
#include "run/io/write_all.h"

#include <errno.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "run/io/failure.h"

int WriteAll(int fd, const char* data, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = offset < 0 ? write(fd, data + done, size - done)
                                 : pwrite(fd, data + done, size - done,
                                          static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int WriteAllPieces(int fd, iovec* iov, size_t count) {
  for (size_t at = 0; at < count;) {
    const int n = static_cast<int>(std::min<size_t>(count - at, IOV_MAX));
    const ssize_t done = writev(fd, iov + at, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) return EIO;
    // With pieces of 3 and 5 bytes and 4 bytes written, the first piece is passed over and the
    // second shrinks to its last 4 bytes.
    size_t d = static_cast<size_t>(done);
    while (at < count && d >= iov[at].iov_len) d -= iov[at++].iov_len;
    if (d > 0) {
      iov[at].iov_base = static_cast<char*>(iov[at].iov_base) + d;
      iov[at].iov_len -= d;
    }
  }
  return 0;
}

int16_t WriteError(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrDiskFull;
    default:
      return kErrWriteRefused;
  }
}

void FailWrite(int error, const char* op, std::string_view unit_name) {
  throw IoFailure{WriteError(error), op, std::string(unit_name), {}, error};
}
