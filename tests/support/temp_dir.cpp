/*
 * Creates a uniquely named directory, fills it for a test and deletes the tree on destruction. The
 * constructor fixes the root path that the other members build on. Setup failures throw, while
 * cleanup errors are dropped because they arise in a destructor.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace harness {

TempDir::TempDir(std::string_view prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string templ =
      std::string(base && *base ? base : "/tmp") + "/" + std::string(prefix) + "-XXXXXX";
  // mkdtemp fills in the X's in place, so templ holds the real name only after this call.
  if (!::mkdtemp(templ.data()))
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + templ);
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken permissions away; give them back so removal works.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator enters a directory only on the next increment, so restoring access here comes
    // in time. Links are left out because the change would follow them to their target.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::Write(const std::filesystem::path& name, std::string_view content,
                                     mode_t mode) const {
  // `name` must be relative, since joining an absolute path would discard path_.
  auto target = path_ / name;
  std::filesystem::create_directories(target.parent_path());
  {
    std::ofstream f(target, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!f) throw std::runtime_error("cannot write " + target.string());
  }
  // Creation modes pass through the umask: under 077 a new file gets 0600, and this makes it the
  // requested 0644.
  if (::chmod(target.c_str(), mode) != 0)
    throw std::system_error(errno, std::generic_category(), "chmod " + target.string());
  return target;
}

std::filesystem::path TempDir::MakeDir(const std::filesystem::path& name, mode_t mode) const {
  auto target = path_ / name;
  std::filesystem::create_directories(target);
  // Only the last directory gets `mode`; parents created on the way keep their defaults.
  if (::chmod(target.c_str(), mode) != 0)
    throw std::system_error(errno, std::generic_category(), "chmod " + target.string());
  return target;
}

void TempDir::Share(mode_t mode) const {
  if (::chmod(path_.c_str(), mode) != 0)
    throw std::system_error(errno, std::generic_category(), "chmod " + path_.string());
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

} // namespace harness
