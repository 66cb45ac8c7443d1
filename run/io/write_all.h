// The one way the program writes bytes to a descriptor, and what a failed
// write means to a failure report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <sys/uio.h>

// Writes all size bytes of data to fd: at the descriptor's position, or at
// offset when it is 0 or more (the position then stays where it was). Calls
// interrupted by a signal and partial writes are carried on. Returns 0, or
// the errno of the call that failed (EIO for a call that wrote nothing and
// gave no error); the bytes before it are written.
int WriteAll(int fd, const char* data, size_t size, int64_t offset = -1);

// Writes the count pieces of iov to fd at its position, one after the
// other, in as few calls as the system takes, carried on as WriteAll is.
// iov is used up on the way. Returns 0 or the errno as WriteAll does.
int WriteAllPieces(int fd, iovec* iov, size_t count);

// The failure number of a write that failed with errno error: F6422 for a
// full disk, a quota or a file size limit, F6421 (refused) for anything else.
int16_t WriteError(int error);

// Throws the IoFailure of a write to the unit named unit_name that failed
// with errno error: WriteError's number, with the errno kept; never returns.
[[noreturn]] void FailWrite(int error, const char* op, std::string_view unit_name);
