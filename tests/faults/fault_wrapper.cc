// Starts a program under conditions that a test cannot set up inside its own
// process: a limit on the size of the files it writes or on its address
// space, its standard output in a file, or another user.
//
//   fault_wrapper [--fsize BYTES] [--as BYTES] [--stdout PATH] [--user UID GID]
//                 PROGRAM [ARG...]
//
// A limit is set as both the soft and the hard limit. --stdout creates the
// file (or empties it) and makes it standard output. The user is taken
// with no supplementary groups. Signal dispositions are left as they are, so
// the program meets a file size limit exactly as it would when started by a
// shell under `ulimit -f`.
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

namespace {

bool ParseNumber(const char* text, unsigned long long& value) {
  char* end = nullptr;
  value = strtoull(text, &end, 10);
  return end != text && *end == '\0';
}

int Usage() {
  fprintf(stderr,
          "usage: fault_wrapper [--fsize BYTES] [--as BYTES] [--stdout PATH] [--user UID GID] "
          "PROGRAM [ARG...]\n");
  return 125;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  while (i < argc && strncmp(argv[i], "--", 2) == 0) {
    unsigned long long a = 0, b = 0;
    const bool fsize = strcmp(argv[i], "--fsize") == 0;
    if ((fsize || strcmp(argv[i], "--as") == 0) && i + 1 < argc && ParseNumber(argv[i + 1], a)) {
      rlimit limit{static_cast<rlim_t>(a), static_cast<rlim_t>(a)};
      if (setrlimit(fsize ? RLIMIT_FSIZE : RLIMIT_AS, &limit) != 0) {
        perror("fault_wrapper: setrlimit");
        return 125;
      }
      i += 2;
    } else if (strcmp(argv[i], "--stdout") == 0 && i + 1 < argc) {
      int fd = open(argv[i + 1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) != 1) {
        perror("fault_wrapper: standard output");
        return 125;
      }
      if (fd != 1) close(fd);
      i += 2;
    } else if (strcmp(argv[i], "--user") == 0 && i + 2 < argc && ParseNumber(argv[i + 1], a) &&
               ParseNumber(argv[i + 2], b)) {
      uid_t uid = static_cast<uid_t>(a);
      gid_t gid = static_cast<gid_t>(b);
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 ||
          getuid() != uid || geteuid() != uid || getegid() != gid) {
        perror("fault_wrapper: changing the user");
        return 125;
      }
      i += 3;
    } else {
      return Usage();
    }
  }
  if (i >= argc) return Usage();
  execv(argv[i], argv + i);
  perror("fault_wrapper: execv");
  return 127;
}
