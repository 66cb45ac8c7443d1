#include "run/temporary_outputs.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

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

}  // namespace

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
    if (!file.path.empty()) unlink(file.path.c_str());
    g_paths[i] = nullptr;
  }
  g_count = 0;
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (g_handled[i]) sigaction(kSignals[i], &g_former[i], nullptr);
  }
}

int TemporaryOutputs::Create(const std::string& final, mode_t mode) {
  if (count_ == kMaxFiles) {
    errno = EMFILE;
    return -1;
  }
  const size_t slash = final.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::string path = final.substr(0, base) + "." + final.substr(base) + ".XXXXXX";
  SignalsHeld held;
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  fchmod(fd, mode);
  TemporaryFile& file = files_[count_];
  file = TemporaryFile{std::move(path), final, fd};
  g_paths[count_] = file.path.c_str();
  g_count = static_cast<sig_atomic_t>(++count_);
  return static_cast<int>(count_ - 1);
}

std::string TemporaryOutputs::Commit() {
  SignalsHeld held;
  for (size_t i = 0; i < count_; ++i) {
    TemporaryFile& file = files_[i];
    if (file.path.empty()) continue;
    if (rename(file.path.c_str(), file.final.c_str()) != 0) {
      return "cannot rename '" + file.path + "' to '" + file.final + "': " + strerror(errno);
    }
    g_paths[i] = nullptr;
    file.path.clear();
  }
  return {};
}
