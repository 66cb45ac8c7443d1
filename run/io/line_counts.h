// The lines of one data file as its second pass meets them: how many were
// read and written, and why the others were dropped.
#pragma once

#include <cstdint>

// The lines of a file of separated fields that are not data lines:
// copied to the target as they are, or dropped (comment and blank lines,
// when asked).
struct OtherLineCounts {
  int64_t header = 0;
  int64_t comments = 0;
  int64_t blank = 0;

  void Add(const OtherLineCounts& o) {
    header += o.header;
    comments += o.comments;
    blank += o.blank;
  }
};

// A dropped line counts once, for the first of its IDs (in line order) that
// keeps it out of the target.
struct LineCounts {
  int64_t read = 0;
  int64_t written = 0;
  int64_t blank = 0;          // an ID field with nothing in it (an empty or short line)
  int64_t zero_or_below = 0;  // an ID of 0 or below written out ("0", "-3")
  int64_t above_highest = 0;  // an ID above the highest legal ID
  int64_t not_retained = 0;   // a legal ID that received no new number
  OtherLineCounts others = {};  // counted in read, and in written where copied

  void Add(const LineCounts& other) {
    read += other.read;
    written += other.written;
    blank += other.blank;
    zero_or_below += other.zero_or_below;
    above_highest += other.above_highest;
    not_retained += other.not_retained;
    others.Add(other.others);
  }
};
