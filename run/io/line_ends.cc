/*
 * Squeezes the CRs out of a buffer in place, finding each with memchr so that the bytes between
 * two of them move as one block.
 */
#include "run/io/line_ends.h"

#include <cstring>

size_t DropCarriageReturns(char* data, size_t size) {
  char* const end = data + size;
  char* cr = static_cast<char*>(std::memchr(data, '\r', size));
  if (cr == nullptr) return size;
  char* to = cr;
  // From each CR to the next, the bytes between move down.
  for (const char* from = cr + 1; from < end;) {
    const char* next =
        static_cast<const char*>(std::memchr(from, '\r', static_cast<size_t>(end - from)));
    const char* stop = next != nullptr ? next : end;
    // The two ranges can overlap, as they lie only as far apart as the CRs dropped so far.
    std::memmove(to, from, static_cast<size_t>(stop - from));
    to += stop - from;
    from = stop + 1;
  }
  return static_cast<size_t>(to - data);
}
