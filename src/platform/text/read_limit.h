// How much a reading may hold: what the machine, the process's limits and
// its cgroup leave.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// Half of the machine's memory, and a quarter of the room each of the
// process's memory limits leaves (RLIMIT_AS, RLIMIT_DATA, its memory cgroup's
// on v2 and v1), so that a tick and the toolkit can still draw. At least
// 64 KiB.
std::size_t ReadLimit();

// The least room the process's memory cgroups leave, from the texts of
// /proc/self/mountinfo and /proc/self/cgroup: v2's (CgroupRoom) and v1's
// (CgroupV1Room), both where both hierarchies are mounted; none when neither
// sets a limit.
std::optional<std::size_t> MemoryCgroupRoom(std::string_view mountinfo,
                                            std::string_view self_cgroup);

// The cgroup v2 hierarchy's mount point, from /proc/self/mountinfo's text.
std::optional<std::filesystem::path> CgroupMount(std::string_view mountinfo);
// The least room memory.max leaves over memory.current in the cgroup that
// /proc/self/cgroup's text names and in each of its parents up to `mount`;
// none when no level sets a limit.
std::optional<std::size_t> CgroupRoom(const std::filesystem::path& mount,
                                      std::string_view self_cgroup);

// The process's memory cgroup on a v1 hierarchy: the folder of the
// hierarchy's mount point, and its own folder below it (its "N:memory:/path"
// line, counted from the mount's root). None without a v1 memory hierarchy,
// or when the mount does not show the process's cgroup.
struct CgroupV1 {
  std::filesystem::path mount, own;
};
std::optional<CgroupV1> MemoryCgroupV1(std::string_view mountinfo, std::string_view self_cgroup);
// The least room memory.limit_in_bytes leaves over memory.usage_in_bytes in
// the process's own cgroup and in each parent up to the mount, and the
// effective limit of the hierarchy (memory.stat's hierarchical_memory_limit)
// over its own usage; v1's "unlimited" is no limit. None when nothing sets one.
std::optional<std::size_t> CgroupV1Room(const CgroupV1& cgroup);

} // namespace platform
