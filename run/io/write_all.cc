#include "run/io/write_all.h"

#include <errno.h>
#include <unistd.h>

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
