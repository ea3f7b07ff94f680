/*
 * Works out how many bytes a reading may hold as the smallest of several caps: physical memory,
 * two resource limits and the cgroup v2 limits. ReadLimit gathers the figures from sysconf,
 * getrlimit and /proc, and hands the texts to CgroupMount and then CgroupRoom, which needs the
 * mount found by the first. A limit that cannot be read adds no cap, and a usage figure that
 * cannot be read counts as zero.
 */
#include "platform/read_limit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  // A file that cannot be opened gives an empty string, which the parsers below take as no limit.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes in use as counted against a limit: the first figure of
// /proc/self/statm (pages), or the kB of a /proc/self/status line.
std::size_t AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::size_t DataInUse() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmData:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
  return 0;
}

// A number of bytes as a cgroup file holds it; none for "max" or anything
// unreadable.
std::optional<std::size_t> CgroupBytes(const std::filesystem::path& file) {
  const std::string text = ReadText(file);
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  return static_cast<std::size_t>(std::strtoull(text.c_str(), nullptr, 10));
}

} // namespace

std::optional<std::filesystem::path> CgroupMount(std::string_view mountinfo) {
  // "id parent major:minor root mount-point options... - type source ..."
  while (!mountinfo.empty()) {
    const std::string_view line = mountinfo.substr(0, mountinfo.find('\n'));
    mountinfo.remove_prefix(std::min(mountinfo.size(), line.size() + 1));
    const auto dash = line.find(" - ");
    if (dash == std::string_view::npos || line.substr(dash + 3).rfind("cgroup2 ", 0) != 0) continue;
    std::string_view fields = line;
    // Skips id, parent, major:minor and root: "30 23 0:26 / /sys/fs/cgroup rw - cgroup2 ..." is
    // cut to start at "/sys/fs/cgroup".
    for (int skip = 0; skip < 4; ++skip) fields.remove_prefix(fields.find(' ') + 1);
    return std::filesystem::path(fields.substr(0, fields.find(' ')));
  }
  return std::nullopt;
}

std::optional<std::size_t> CgroupRoom(const std::filesystem::path& mount,
                                      std::string_view self_cgroup) {
  // The v2 line is "0::/path".
  std::string_view path;
  while (!self_cgroup.empty()) {
    const std::string_view line = self_cgroup.substr(0, self_cgroup.find('\n'));
    self_cgroup.remove_prefix(std::min(self_cgroup.size(), line.size() + 1));
    // The leading slash goes too, since appending an absolute path would replace the mount instead
    // of extending it.
    if (line.rfind("0::/", 0) == 0) path = line.substr(4);
  }
  std::optional<std::size_t> room;
  // From the process's own cgroup up to the root: any of them may be the
  // tightest.
  std::filesystem::path level = mount;
  // Appending an empty path would add a trailing slash, and level would then not compare equal to
  // mount below.
  if (!path.empty()) level /= path;
  for (;; level = level.parent_path()) {
    const std::optional<std::size_t> max = CgroupBytes(level / "memory.max");
    if (max) {
      const std::size_t current = CgroupBytes(level / "memory.current").value_or(0);
      // A level already over its limit leaves 0; the plain subtraction would wrap around to a huge
      // room.
      room = std::min(room.value_or(SIZE_MAX), *max > current ? *max - current : 0);
    }
    if (level == mount || !level.has_relative_path() || level == level.parent_path()) break;
  }
  return room;
}

std::size_t ReadLimit() {
  std::size_t limit = SIZE_MAX;
  const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0)
    limit = static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(page_size);
  // With 400 MiB left under a limit, the reading gets at most 100 MiB; the tightest source wins,
  // whatever the order of the calls.
  auto leave_room = [&](std::size_t room) { limit = std::min(limit, room / 4); };
  auto leave_room_under = [&](int resource, std::size_t in_use) {
    rlimit rl{};
    if (::getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return;
    const auto cap = static_cast<std::size_t>(rl.rlim_cur);
    leave_room(cap > in_use ? cap - in_use : 0);
  };
  leave_room_under(RLIMIT_AS, AddressSpaceInUse());
  leave_room_under(RLIMIT_DATA, DataInUse());
  if (const auto mount = CgroupMount(ReadText("/proc/self/mountinfo")))
    if (const auto room = CgroupRoom(*mount, ReadText("/proc/self/cgroup"))) leave_room(*room);
  // The floor holds even when a limit is used up and its room is 0.
  return std::max<std::size_t>(limit, 64 * 1024);
}

} // namespace platform
