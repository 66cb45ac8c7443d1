/*
 * Makes and removes a scratch folder for each TempDir, and reads and writes whole files in binary
 * mode, so that line ends pass unchanged.
 */
#include "tests/support/files.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

TempDir::TempDir(bool open_to_all) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/talvixor-test-XXXXXX";
  // mkdtemp replaces the six X in pattern itself, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path = pattern;
  // mkdtemp gives the folder mode 0700; chmod, unlike a creation mode, is not cut by the umask.
  if (open_to_all) chmod(path.c_str(), 0777);
}

TempDir::~TempDir() {
  if (keep) return;
  std::error_code ec;
  // A test may have taken the owner's rights away from the folder.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
