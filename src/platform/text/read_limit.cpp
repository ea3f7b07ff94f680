#include "platform/text/read_limit.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {

// What the file holds up to the first error: a stream's reading would throw
// from the middle of a cgroup file that fails (a folder in its place, a
// cgroup removed while it is read).
std::string ReadText(const std::filesystem::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[4096];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR);)
    if (got > 0) text.append(chunk, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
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

// v1 writes "unlimited" as the largest multiple of its page size below 2^63
// (9223372036854771712 with 4 KiB pages); nothing near that is a machine's
// memory.
constexpr std::size_t kV1Unlimited = std::size_t{1} << 62;

std::optional<std::size_t> CgroupV1Bytes(const std::filesystem::path& file) {
  const auto bytes = CgroupBytes(file);
  if (bytes && *bytes >= kV1Unlimited) return std::nullopt;
  return bytes;
}

// Calls `each` with every line of `text`.
template <class Each> void ForEachLine(std::string_view text, Each&& each) {
  while (!text.empty()) {
    const std::string_view line = text.substr(0, text.find('\n'));
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    each(line);
  }
}

// The figure of `key` in memory.stat's "key value" lines; none for v1's
// "unlimited".
std::optional<std::size_t> StatBytes(const std::filesystem::path& file, std::string_view key) {
  std::optional<std::size_t> bytes;
  const std::string text = ReadText(file);
  ForEachLine(text, [&](std::string_view line) {
    if (line.size() <= key.size() + 1 || !line.starts_with(key) || line[key.size()] != ' ') return;
    const std::string figure(line.substr(key.size() + 1));
    if (figure[0] < '0' || figure[0] > '9') return;
    if (const auto value = std::strtoull(figure.c_str(), nullptr, 10); value < kV1Unlimited)
      bytes = static_cast<std::size_t>(value);
  });
  return bytes;
}

// Whether the comma-separated `list` holds `name` ("rw,memory": yes;
// "rw,memory_recursiveprot": no).
bool Lists(std::string_view list, std::string_view name) {
  for (;;) {
    const auto comma = list.find(',');
    if (list.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

// The space-separated fields of a line, at most `count`.
std::vector<std::string_view> Fields(std::string_view line, std::size_t count) {
  std::vector<std::string_view> fields;
  while (fields.size() < count && !line.empty()) {
    const auto space = line.find(' ');
    fields.push_back(line.substr(0, space));
    line.remove_prefix(std::min(line.size(), fields.back().size() + 1));
  }
  return fields;
}

// A path field of mountinfo as it is on disk: the kernel writes a space,
// tab, newline and backslash in it as \ and three octal digits.
std::string MountPath(std::string_view field) {
  std::string path;
  path.reserve(field.size());
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      path += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      path += field[i];
    }
  }
  return path;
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
    for (int skip = 0; skip < 4; ++skip) fields.remove_prefix(fields.find(' ') + 1);
    return std::filesystem::path(MountPath(fields.substr(0, fields.find(' '))));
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
    if (line.rfind("0::/", 0) == 0) path = line.substr(4);
  }
  std::optional<std::size_t> room;
  // From the process's own cgroup up to the root: any of them may be the
  // tightest.
  std::filesystem::path level = mount;
  if (!path.empty()) level /= path;
  for (;; level = level.parent_path()) {
    const std::optional<std::size_t> max = CgroupBytes(level / "memory.max");
    if (max) {
      const std::size_t current = CgroupBytes(level / "memory.current").value_or(0);
      room = std::min(room.value_or(SIZE_MAX), *max > current ? *max - current : 0);
    }
    if (level == mount || !level.has_relative_path() || level == level.parent_path()) break;
  }
  return room;
}

std::optional<CgroupV1> MemoryCgroupV1(std::string_view mountinfo, std::string_view self_cgroup) {
  // "N:controllers:/path", the controllers a comma-separated list.
  std::optional<std::string_view> path;
  ForEachLine(self_cgroup, [&](std::string_view line) {
    const auto first = line.find(':');
    const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second != std::string_view::npos &&
        Lists(line.substr(first + 1, second - first - 1), "memory"))
      path = line.substr(second + 1);
  });
  if (!path || !path->starts_with('/')) return std::nullopt;
  // "id parent major:minor root mount-point options... - cgroup source
  // super-options": the mount shows the hierarchy from `root` down (a
  // container sees its own cgroup as the top), so the path counts from there.
  std::optional<CgroupV1> found;
  ForEachLine(mountinfo, [&](std::string_view line) {
    const auto dash = line.find(" - ");
    if (found || dash == std::string_view::npos) return;
    const auto type = Fields(line.substr(dash + 3), 3);
    const auto mount = Fields(line.substr(0, dash), 5);
    if (type.size() < 3 || type[0] != "cgroup" || !Lists(type[2], "memory") || mount.size() < 5)
      return;
    const std::string root_path = MountPath(mount[3]);
    std::string_view root = root_path, rest = *path;
    if (root != "/") {
      if (!rest.starts_with(root) || (rest.size() > root.size() && rest[root.size()] != '/'))
        return;
      rest.remove_prefix(root.size());
    }
    const std::filesystem::path at = MountPath(mount[4]);
    CgroupV1 cgroup{at, at};
    for (const auto& part : std::filesystem::path(rest).relative_path()) {
      if (part == "..") return; // outside what the mount shows
      if (!part.empty() && part != ".") cgroup.own /= part;
    }
    found = std::move(cgroup);
  });
  return found;
}

std::optional<std::size_t> CgroupV1Room(const CgroupV1& cgroup) {
  std::optional<std::size_t> room;
  auto leave = [&](std::size_t limit, std::size_t usage) {
    room = std::min(room.value_or(SIZE_MAX), limit > usage ? limit - usage : 0);
  };
  const std::size_t usage = CgroupBytes(cgroup.own / "memory.usage_in_bytes").value_or(0);
  // The hierarchy's own account of the tightest limit above, parents that
  // the mount hides included.
  if (const auto effective = StatBytes(cgroup.own / "memory.stat", "hierarchical_memory_limit"))
    leave(*effective, usage);
  // The parents it shows: a parent's room is what its limit leaves over the
  // usage of all its children.
  for (std::filesystem::path level = cgroup.own;; level = level.parent_path()) {
    if (const auto limit = CgroupV1Bytes(level / "memory.limit_in_bytes"))
      leave(*limit, CgroupBytes(level / "memory.usage_in_bytes").value_or(0));
    if (level == cgroup.mount || !level.has_relative_path() || level == level.parent_path()) break;
  }
  return room;
}

std::optional<std::size_t> MemoryCgroupRoom(std::string_view mountinfo,
                                            std::string_view self_cgroup) {
  std::optional<std::size_t> room;
  auto least = [&](std::optional<std::size_t> other) {
    if (other) room = std::min(room.value_or(SIZE_MAX), *other);
  };
  if (const auto mount = CgroupMount(mountinfo)) least(CgroupRoom(*mount, self_cgroup));
  if (const auto v1 = MemoryCgroupV1(mountinfo, self_cgroup)) least(CgroupV1Room(*v1));
  return room;
}

std::size_t ReadLimit() {
  std::size_t limit = SIZE_MAX;
  const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0)
    limit = static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(page_size);
  auto leave_room = [&](std::size_t room) { limit = std::min(limit, room / 4); };
  auto leave_room_under = [&](int resource, std::size_t in_use) {
    rlimit rl{};
    if (::getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return;
    const auto cap = static_cast<std::size_t>(rl.rlim_cur);
    leave_room(cap > in_use ? cap - in_use : 0);
  };
  leave_room_under(RLIMIT_AS, AddressSpaceInUse());
  leave_room_under(RLIMIT_DATA, DataInUse());
  if (const auto room =
          MemoryCgroupRoom(ReadText("/proc/self/mountinfo"), ReadText("/proc/self/cgroup")))
    leave_room(*room);
  return std::max<std::size_t>(limit, 64 * 1024);
}

} // namespace platform
