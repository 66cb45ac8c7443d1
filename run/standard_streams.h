// Standard input and output as files of a run with options. A data file
// named "-" or "/dev/stdin" is standard input: read once, into a file in
// the temporary folder that has no name (nothing is left behind on any
// path), and then read twice like any data file. An output named "-" or
// "/dev/stdout" is standard output: written to such a file too, and copied
// to standard output only when the run has succeeded, before the files
// are put in place.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

bool NamesStandardInput(std::string_view name);
bool NamesStandardOutput(std::string_view name);

// The folder temporary files go to: $TMPDIR when it is set and not empty,
// otherwise /tmp.
std::string TemporaryFolder();

// A new file in folder, open for reading and writing, that no name leads
// to; -1 with errno set when none can be made.
int NamelessFile(const std::string& folder);

// Copies everything from in_fd to its end into file_fd, adding the bytes
// to meter (when given) as they come. Returns 0, or the errno of the
// failure, with *reading telling whether it was in reading or in writing.
int CopyStream(int in_fd, int file_fd, std::atomic<int64_t>* meter, bool* reading);

// Copies the whole of file_fd, from its start, to out_fd. Returns 0 or the
// errno of the failure (in reading or in writing, *reading says).
int CopyFileTo(int file_fd, int out_fd, bool* reading);
