// How much a reading may hold: what the machine, the process's limits and
// its cgroup leave.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// Half of the machine's memory, and a quarter of the room each of the
// process's memory limits leaves (RLIMIT_AS, RLIMIT_DATA, the cgroup's
// memory.max), so that a tick and the toolkit can still draw. At least 64 KiB.
std::size_t ReadLimit();

// The cgroup v2 hierarchy's mount point, from /proc/self/mountinfo's text.
std::optional<std::filesystem::path> CgroupMount(std::string_view mountinfo);
// The least room memory.max leaves over memory.current in the cgroup that
// /proc/self/cgroup's text names and in each of its parents up to `mount`;
// none when no level sets a limit.
std::optional<std::size_t> CgroupRoom(const std::filesystem::path& mount,
                                      std::string_view self_cgroup);

} // namespace platform
