// The outputs of a run from the command line, written to temporary files
// beside the files they replace. While they exist, SIGINT, SIGTERM, SIGHUP
// and SIGQUIT remove them before the program ends by the signal; they are
// put in place together, with those signals held back, or not at all.
#pragma once

#include <sys/types.h>

#include <array>
#include <string>
#include <vector>

// The owner and group a replaced file had.
struct FileOwner {
  uid_t uid = 0;
  gid_t gid = 0;
};

struct TemporaryFile {
  std::string path;    // the temporary file: see TemporaryName
  std::string final;   // the file it replaces
  int fd = -1;         // open for reading and writing until taken
  int mode_fd = -1;    // the same file, to give it its mode when it is put in place
  mode_t mode = 0;     // the mode it is given then
};

// The hidden name of a temporary file for final, in its folder:
// "." + final's last part + ".XXXXXX", the last part shortened (never in
// the middle of a UTF-8 character) so that the name holds no more than
// name_max bytes; the X's are for mkostemp.
std::string TemporaryName(const std::string& final, size_t name_max);

// The longest name the folder of final takes (255 when it cannot be told).
size_t NameLimitBeside(const std::string& final);

// The files in final's folder whose names have the form TemporaryName gives
// final's: what a run that was killed (SIGKILL) leaves behind. Only regular
// files are named, as paths beside final.
std::vector<std::string> LeftTemporaries(const std::string& final);

// How a file that is replaced makes way for its new one: swapped with it in
// one step, or (where the file system cannot swap) moved aside first.
enum class Swap { kExchange, kMoveAside };

// Why putting the files in place failed: the file whose rename failed and
// its errno.
struct CommitFailure {
  size_t index = 0;
  int error = 0;
};

class TemporaryOutputs {
 public:
  static constexpr size_t kMaxFiles = 4;  // two targets, the print file, the table

  TemporaryOutputs();
  // Removes the temporary files that are left and puts the signals' former
  // handling back.
  ~TemporaryOutputs();
  TemporaryOutputs(const TemporaryOutputs&) = delete;
  TemporaryOutputs& operator=(const TemporaryOutputs&) = delete;

  // Creates the temporary file for `final` with the given mode; returns its
  // index, or -1 with errno set (also when kMaxFiles exist already). With
  // an owner (final exists), the file is given that owner and group where
  // the process may; when either cannot be kept, the set-user-ID and
  // set-group-ID bits are left out of the mode.
  int Create(const std::string& final, mode_t mode, const FileOwner* owner);
  TemporaryFile& File(int index) { return files_[static_cast<size_t>(index)]; }

  // Puts every temporary file in place of its final file. All or none: each replaced file
  // is kept under the temporary name until every file is in place, and when
  // one cannot be put in place, those already in place are put back, every
  // final file is as it was, and false is returned with `failure` filled.
  // A swap the file system does not offer is made by moving aside.
  bool Commit(CommitFailure& failure, Swap swap = Swap::kExchange);

 private:
  std::array<TemporaryFile, kMaxFiles> files_;
  size_t count_ = 0;
};
