// The line ends a target is written with. Records are composed with CR LF,
// as the dialogue writes them; a target with LF line ends has each CR left
// out on its way to the file. That is the whole of it, since no record of a
// target holds a CR of its own: a data line is read up to its first CR.
#pragma once

#include <cstddef>
#include <string>

// Moves the bytes of data[0, size) that are not CR to its front, in their
// order; returns how many there are.
size_t DropCarriageReturns(char* data, size_t size);

inline void DropCarriageReturns(std::string& bytes) {
  bytes.resize(DropCarriageReturns(bytes.data(), bytes.size()));
}
