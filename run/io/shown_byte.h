// How a byte of a data file is shown to a person, on the screen or in a
// message: a control byte (below 32, and 127) as "?", so that nothing in the
// data moves the cursor or changes the terminal and every byte takes one
// column; any other byte as it is.
#pragma once

inline char ShownByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 32 || u == 127 ? '?' : c;
}
