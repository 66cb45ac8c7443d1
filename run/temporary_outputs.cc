#include "run/temporary_outputs.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr char kSuffix[] = ".XXXXXX";
constexpr size_t kSuffixLength = sizeof kSuffix - 1;

// What the handler removes: the temporary files' paths, changed only while
// the signals are held back.
const char* g_paths[TemporaryOutputs::kMaxFiles];
volatile sig_atomic_t g_count = 0;

struct sigaction g_former[kSignalCount];
bool g_handled[kSignalCount];

extern "C" void RemoveAndEnd(int sig) {
  for (sig_atomic_t i = 0; i < g_count; ++i) {
    if (g_paths[i] != nullptr) unlink(g_paths[i]);
  }
  // The program then ends by the signal, as it would have without a handler.
  signal(sig, SIG_DFL);
  raise(sig);
}

sigset_t SignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  return set;
}

// Holds the signals back for as long as it lives.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set = SignalSet();
    pthread_sigmask(SIG_BLOCK, &set, &former_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &former_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t former_;
};

size_t LastPartAt(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

bool IsTemplateCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// How a file was put in place, to be undone.
enum class Placed { kNot, kExchanged, kMovedAside, kNew };

// A name beside `final` for its old file while the others are put in place.
std::string MakeAside(const std::string& final) {
  std::string aside = final.substr(0, LastPartAt(final)) +
                      TemporaryName(final, NameLimitBeside(final));
  int fd = mkostemp(aside.data(), O_CLOEXEC);
  if (fd < 0) return {};
  close(fd);
  return aside;
}

// Puts one temporary file in place; false with errno set when it cannot be.
// The file that is replaced is swapped with the temporary one in one step,
// so that the final name never goes missing, and the old file stays under
// the temporary name until Commit is done; where the file system cannot
// swap, the old file is moved aside under a name of its own first.
bool Place(const TemporaryFile& file, Swap swap, Placed& how, std::string& aside) {
  const char* from = file.path.c_str();
  const char* to = file.final.c_str();
  const bool exchanged = swap == Swap::kExchange &&
                         renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0;
  if (exchanged) {
    struct stat old;
    if (lstat(from, &old) == 0 && S_ISDIR(old.st_mode)) {
      // A folder took the name during the run: it stays where it is.
      renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
      errno = EISDIR;
      return false;
    }
    how = Placed::kExchanged;
    return true;
  }
  if (swap == Swap::kMoveAside || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    struct stat old;
    if (lstat(to, &old) == 0) {
      if (S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        return false;
      }
      aside = MakeAside(file.final);
      if (aside.empty()) return false;
      if (rename(to, aside.c_str()) != 0) {
        const int error = errno;
        unlink(aside.c_str());
        errno = error;
        return false;
      }
      if (rename(from, to) != 0) {
        const int error = errno;
        rename(aside.c_str(), to);
        errno = error;
        return false;
      }
      how = Placed::kMovedAside;
      return true;
    }
  }
  if (errno != ENOENT) return false;
  // Nothing to replace.
  if (rename(from, to) != 0) return false;
  how = Placed::kNew;
  return true;
}

// Undoes Place: the old file, or no file, under the final name again, and
// the new one back under its temporary name.
void PutBack(const TemporaryFile& file, Placed how, const std::string& aside) {
  const char* from = file.path.c_str();
  const char* to = file.final.c_str();
  switch (how) {
    case Placed::kExchanged:
      renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
      break;
    case Placed::kMovedAside:
      rename(to, from);
      rename(aside.c_str(), to);
      break;
    case Placed::kNew:
      rename(to, from);
      break;
    case Placed::kNot:
      break;
  }
}

}  // namespace

std::string TemporaryName(const std::string& final, size_t name_max) {
  std::string base = final.substr(LastPartAt(final));
  const size_t room = name_max > 1 + kSuffixLength ? name_max - 1 - kSuffixLength : 0;
  if (base.size() > room) {
    size_t cut = room;
    // Not inside a UTF-8 character: back to its first byte.
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  return "." + base + kSuffix;
}

size_t NameLimitBeside(const std::string& final) {
  const size_t at = LastPartAt(final);
  const std::string folder = at == 0 ? "." : final.substr(0, at);
  const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : 255;
}

std::vector<std::string> LeftTemporaries(const std::string& final) {
  std::vector<std::string> found;
  const size_t at = LastPartAt(final);
  const std::string folder = final.substr(0, at);
  const std::string name = TemporaryName(final, NameLimitBeside(final));
  const std::string stem = name.substr(0, name.size() - kSuffixLength + 1);  // ".base."
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (candidate.size() != name.size() || candidate.compare(0, stem.size(), stem) != 0) continue;
    bool made = true;
    for (size_t i = stem.size(); i < candidate.size(); ++i) {
      made = made && IsTemplateCharacter(candidate[i]);
    }
    struct stat st;
    const std::string path = folder + candidate;
    if (made && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.push_back(path);
  }
  closedir(dir);
  return found;
}

TemporaryOutputs::TemporaryOutputs() {
  SignalsHeld held;
  g_count = 0;
  struct sigaction action = {};
  action.sa_handler = RemoveAndEnd;
  action.sa_mask = SignalSet();
  for (size_t i = 0; i < kSignalCount; ++i) {
    // A signal the program was started to ignore (nohup, a background job)
    // stays ignored.
    sigaction(kSignals[i], nullptr, &g_former[i]);
    g_handled[i] = g_former[i].sa_handler != SIG_IGN;
    if (g_handled[i]) sigaction(kSignals[i], &action, nullptr);
  }
}

TemporaryOutputs::~TemporaryOutputs() {
  SignalsHeld held;
  for (size_t i = 0; i < count_; ++i) {
    TemporaryFile& file = files_[i];
    if (file.fd >= 0) close(file.fd);
    if (file.mode_fd >= 0) close(file.mode_fd);
    if (!file.path.empty()) unlink(file.path.c_str());
    g_paths[i] = nullptr;
  }
  g_count = 0;
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (g_handled[i]) sigaction(kSignals[i], &g_former[i], nullptr);
  }
}

int TemporaryOutputs::Create(const std::string& final, mode_t mode, const FileOwner* owner) {
  if (count_ == kMaxFiles) {
    errno = EMFILE;
    return -1;
  }
  std::string path = final.substr(0, LastPartAt(final)) +
                     TemporaryName(final, NameLimitBeside(final));
  SignalsHeld held;
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  const int mode_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  // The owner and group first: a change of owner clears the set-ID bits.
  if (owner != nullptr && fchown(fd, owner->uid, owner->gid) != 0) {
    (void)fchown(fd, static_cast<uid_t>(-1), owner->gid);
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  }
  // Set-ID bits only once the file is whole (a write would clear them).
  fchmod(fd, mode & ~static_cast<mode_t>(S_ISUID | S_ISGID));
  TemporaryFile& file = files_[count_];
  file = TemporaryFile{std::move(path), final, fd, mode_fd, mode};
  g_paths[count_] = file.path.c_str();
  g_count = static_cast<sig_atomic_t>(++count_);
  return static_cast<int>(count_ - 1);
}

bool TemporaryOutputs::Commit(CommitFailure& failure, Swap swap) {
  SignalsHeld held;
  std::array<Placed, kMaxFiles> placed;
  std::array<std::string, kMaxFiles> aside;
  placed.fill(Placed::kNot);
  for (size_t i = 0; i < count_; ++i) {
    TemporaryFile& file = files_[i];
    if (file.path.empty()) continue;
    if (file.mode_fd >= 0) {
      fchmod(file.mode_fd, file.mode);
      close(file.mode_fd);
      file.mode_fd = -1;
    }
    if (!Place(file, swap, placed[i], aside[i])) {
      failure = CommitFailure{i, errno};
      for (size_t j = i; j-- > 0;) PutBack(files_[j], placed[j], aside[j]);
      return false;
    }
  }
  for (size_t i = 0; i < count_; ++i) {
    TemporaryFile& file = files_[i];
    if (file.path.empty()) continue;
    // What is left under the temporary name: the old file.
    if (placed[i] == Placed::kMovedAside) {
      unlink(aside[i].c_str());
    } else if (placed[i] == Placed::kExchanged) {
      unlink(file.path.c_str());
    }
    g_paths[i] = nullptr;
    file.path.clear();
  }
  return true;
}
