// The limits of a run's choices, the same for the dialogue's answers and the
// options: the highest legal ID, where an ID field may stand and how wide it
// may be, the characters kept after the last ID, and the link limits of
// isolate removal. The questions, the messages, the help text and the tables
// take them from here.
#pragma once

inline constexpr int kMaxId = 30000;       // the highest legal ID lies in 1..30000
inline constexpr int kLastColumn = 200;    // an ID field lies within columns 1..200
inline constexpr int kMaxIdWidth = 5;      // and is at most 5 columns wide
inline constexpr int kMaxKept = 100;       // 0..100 characters kept after the last ID
inline constexpr int kMaxLinkLimit = 999;  // the link limits lie in 1..999

// A wide run (options beyond the limits above) reads IDs of 64 bits, in
// fields of up to 20 columns (the 19 digits of 2^63-1 and a sign).
inline constexpr int kMaxWideIdWidth = 20;
