// The outputs of a run from the command line, written to temporary files
// beside the files they replace. While they exist, SIGINT, SIGTERM and
// SIGHUP remove them before the program ends by the signal; they are
// renamed into place together, with those signals held back, or removed.
#pragma once

#include <sys/types.h>

#include <array>
#include <string>

struct TemporaryFile {
  std::string path;    // the temporary file: ".<name>.XXXXXX" in the folder of `final`
  std::string final;   // the file it replaces
  int fd = -1;         // open for reading and writing until taken
};

class TemporaryOutputs {
 public:
  static constexpr size_t kMaxFiles = 3;

  TemporaryOutputs();
  // Removes the temporary files that are left and puts the signals' former
  // handling back.
  ~TemporaryOutputs();
  TemporaryOutputs(const TemporaryOutputs&) = delete;
  TemporaryOutputs& operator=(const TemporaryOutputs&) = delete;

  // Creates the temporary file for `final` with the given mode; returns its
  // index, or -1 with errno set (also when kMaxFiles exist already).
  int Create(const std::string& final, mode_t mode);
  TemporaryFile& File(int index) { return files_[static_cast<size_t>(index)]; }

  // Renames every temporary file onto its final file. Returns an empty
  // string, or what went wrong with the first rename that failed (the
  // others are not made).
  std::string Commit();

 private:
  std::array<TemporaryFile, kMaxFiles> files_;
  size_t count_ = 0;
};
