#include "platform/text/read_limit.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

using platform::CgroupMount;
using platform::CgroupRoom;
using platform::CgroupV1;
using platform::CgroupV1Room;
using platform::MemoryCgroupRoom;
using platform::MemoryCgroupV1;

namespace {

TEST(CgroupMount, FindsTheUnifiedHierarchy) {
  // Pure v2, hybrid (v1 controllers beside a v2 tree), and v1 alone.
  const std::string pure = "25 1 0:22 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
  const std::string hybrid =
      "32 25 0:27 / /sys/fs/cgroup/memory rw shared:1 - cgroup cgroup rw,memory\n"
      "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime shared:2 - cgroup2 cgroup2 rw\n";
  const std::string v1 = "32 25 0:27 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n";
  EXPECT_EQ(CgroupMount(pure), "/sys/fs/cgroup");
  EXPECT_EQ(CgroupMount(hybrid), "/sys/fs/cgroup/unified");
  EXPECT_EQ(CgroupMount(v1), std::nullopt);
  EXPECT_EQ(CgroupMount(""), std::nullopt);
  // The kernel writes a space in a path as \040, a backslash as \134.
  EXPECT_EQ(CgroupMount("25 1 0:22 / /run/my\\040cg\\134x rw - cgroup2 cgroup2 rw\n"),
            "/run/my cg\\x");
}

// A hierarchy of fixture files: the tightest level counts, "max" sets no
// limit, and a level over its limit leaves no room.
TEST(CgroupRoom, TheTightestLevelCounts) {
  harness::TempDir root{"orvalen-cgroup"};
  root.Write("memory.current", "999999999\n"); // the root has no memory.max
  root.Write("user.slice/memory.max", "max\n");
  root.Write("user.slice/memory.current", "5000\n");
  root.Write("user.slice/app.scope/memory.max", "1000000\n");
  root.Write("user.slice/app.scope/memory.current", "400000\n");
  root.Write("tight/memory.max", "300000\n");
  root.Write("tight/memory.current", "100000\n");
  root.Write("tight/loose/memory.max", "900000\n");
  root.Write("tight/loose/memory.current", "50000\n");
  root.Write("full/memory.max", "1000\n");
  root.Write("full/memory.current", "4096\n");
  root.MakeDir("free");
  const struct {
    const char* self;
    std::optional<std::size_t> room;
  } cases[] = {
      {"0::/user.slice/app.scope\n", 600000},
      {"0::/user.slice\n", std::nullopt},
      {"0::/tight/loose\n", 200000},
      {"0::/full\n", 0},
      {"0::/free\n", std::nullopt},
      {"0::/\n", std::nullopt},
      // Hybrid: the v1 lines say nothing of the v2 tree.
      {"4:memory:/elsewhere\n0::/tight\n1:cpu:/\n", 200000},
      {"4:memory:/tight\n", std::nullopt},
      {"0::/absent/deeper\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.self);
    EXPECT_EQ(CgroupRoom(root.path(), c.self), c.room);
  }
}

constexpr std::size_t kMiB = 1024 * 1024;

// Mount lines as real hosts write them (the cgroup ones, and the tmpfs they
// sit in). Debian 12 booted with systemd.unified_cgroup_hierarchy=0: v1
// alone.
const std::string kV1Mounts =
    "25 20 0:22 / /sys/fs/cgroup ro,nosuid,nodev,noexec shared:4 - tmpfs tmpfs ro,mode=755\n"
    "26 25 0:23 / /sys/fs/cgroup/systemd rw,nosuid,nodev,noexec,relatime shared:5 - cgroup "
    "cgroup rw,xattr,name=systemd\n"
    "30 25 0:27 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid,nodev,noexec,relatime shared:10 - cgroup "
    "cgroup rw,cpu,cpuacct\n"
    "33 25 0:30 / /sys/fs/cgroup/memory rw,nosuid,nodev,noexec,relatime shared:13 - cgroup "
    "cgroup rw,memory\n";
// Hybrid, as systemd mounts it by default on older releases: v1
// controllers, and a v2 tree without any.
const std::string kHybridMounts =
    kV1Mounts + "27 25 0:24 / /sys/fs/cgroup/unified rw,nosuid,nodev,noexec,relatime shared:6 - "
                "cgroup2 cgroup2 rw,nsdelegate\n";
// Debian 12's default: v2 alone, its memory_recursiveprot no v1 memory.
const std::string kV2Mounts = "27 22 0:24 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime "
                              "shared:9 - cgroup2 cgroup2 rw,nsdelegate,memory_recursiveprot\n";
// Inside a Docker container on a v1 host: the container's cgroup is the
// mount's root.
const std::string kDockerMounts =
    "1220 1219 0:30 /docker/3f2ad1 /sys/fs/cgroup/memory ro,nosuid,nodev,noexec,relatime "
    "master:13 - cgroup cgroup rw,memory\n";

// Where the v1 memory cgroup of a process is, from the two texts alone.
TEST(MemoryCgroupV1, IsTheProcesssMemoryLineUnderTheMemoryMount) {
  const std::string session = "/user.slice/user-1000.slice/session-2.scope";
  const std::string v1_self =
      "12:memory:" + session + "\n11:cpu,cpuacct:" + session + "\n1:name=systemd:" + session + "\n";
  const std::string memory = "/sys/fs/cgroup/memory";
  const struct {
    const char* name;
    std::string mountinfo, self;
    std::optional<CgroupV1> found;
  } cases[] = {
      {"v1", kV1Mounts, v1_self, CgroupV1{memory, memory + session}},
      {"hybrid", kHybridMounts, v1_self + "0::" + session + "\n",
       CgroupV1{memory, memory + session}},
      {"v2: no v1 memory", kV2Mounts, "0::" + session + "\n", std::nullopt},
      {"a v1 mount without memory", kV1Mounts.substr(0, kV1Mounts.rfind("33 ")), v1_self,
       std::nullopt},
      {"no memory line", kV1Mounts, "11:cpu,cpuacct:/\n1:name=systemd:/\n", std::nullopt},
      {"at the top", kV1Mounts, "12:memory:/\n", CgroupV1{memory, memory}},
      {"controllers mounted together", "40 36 0:36 / /mnt/cg rw - cgroup cgroup rw,cpu,memory\n",
       "4:cpu,memory:/a/b\n", CgroupV1{"/mnt/cg", "/mnt/cg/a/b"}},
      {"a container: its cgroup is the mount's root", kDockerMounts, "12:memory:/docker/3f2ad1\n",
       CgroupV1{memory, memory}},
      {"a container, a child of its cgroup", kDockerMounts, "12:memory:/docker/3f2ad1/job\n",
       CgroupV1{memory, memory + "/job"}},
      {"a container, the process outside what it shows", kDockerMounts,
       "12:memory:/docker/3f2ad1x\n", std::nullopt},
      {"a cgroup namespace, the process above its top", kV1Mounts, "12:memory:/../sibling\n",
       std::nullopt},
      {"spaces in the mount's root and place, as mountinfo writes them",
       "40 36 0:36 /a\\040b /mnt/my\\040cg rw - cgroup cgroup rw,memory\n", "4:memory:/a b/c\n",
       CgroupV1{"/mnt/my cg", "/mnt/my cg/c"}},
      {"nothing", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = MemoryCgroupV1(c.mountinfo, c.self);
    ASSERT_EQ(found.has_value(), c.found.has_value());
    if (found) {
      EXPECT_EQ(found->mount, c.found->mount);
      EXPECT_EQ(found->own, c.found->own);
    }
  }
}

// v1's memory files as the kernel writes them, over a hierarchy of fixture
// folders.
std::string Stat(std::string_view limit) {
  return "cache 1048576\nrss 4194304\nhierarchical_memory_limit " + std::string(limit) +
         "\nhierarchical_memsw_limit 9223372036854771712\ntotal_cache 1048576\n";
}
const std::string kUnlimited = "9223372036854771712\n";

void WriteV1(const harness::TempDir& root, const std::string& dir, std::size_t limit,
             std::size_t usage, std::size_t effective) {
  auto text = [](std::size_t bytes) { return std::to_string(bytes) + "\n"; };
  root.Write(dir + "/memory.limit_in_bytes", limit ? text(limit) : kUnlimited);
  root.Write(dir + "/memory.usage_in_bytes", text(usage));
  root.Write(dir + "/memory.stat", Stat(effective ? text(effective) : kUnlimited));
}

// The room left is the tightest of the own limit, each parent's limit over
// its usage, and the effective limit of parents the mount hides.
TEST(CgroupV1Room, TheTightestLimitCounts) {
  harness::TempDir root{"orvalen-cgroup-v1"};
  WriteV1(root, ".", 0, 5000 * kMiB, 0);
  WriteV1(root, "app", 300 * kMiB, 100 * kMiB, 300 * kMiB);
  WriteV1(root, "free", 0, 100 * kMiB, 0);
  WriteV1(root, "tight", 200 * kMiB, 150 * kMiB, 200 * kMiB);
  WriteV1(root, "tight/loose", 1000 * kMiB, 20 * kMiB, 200 * kMiB);
  WriteV1(root, "hidden", 0, 10 * kMiB, 256 * kMiB); // a limit above the mount
  WriteV1(root, "full", 100 * kMiB, 120 * kMiB, 100 * kMiB);
  root.Write("no-usage/memory.limit_in_bytes", std::to_string(100 * kMiB));
  root.MakeDir("unreadable/memory.limit_in_bytes");
  root.MakeDir("unreadable/memory.usage_in_bytes");
  root.MakeDir("unreadable/memory.stat");
  root.Write("garbled/memory.limit_in_bytes", "-1\n");
  root.Write("garbled/memory.stat", "hierarchical_memory_limit_x 1000\n");
  const struct {
    const char* own;
    std::optional<std::size_t> room;
  } cases[] = {
      {"app", 200 * kMiB},
      {"free", std::nullopt},          // unlimited all the way up
      {"tight/loose", 50 * kMiB},      // the parent's room, its usage counted
      {"hidden", 246 * kMiB},          // memory.stat's effective limit
      {"full", 0},                     // over its limit: no room at all
      {"no-usage", 100 * kMiB},        // nothing in use counted
      {"unreadable", std::nullopt},    // files that cannot be read
      {"garbled", std::nullopt},       // no figure in them
      {"absent/deeper", std::nullopt}, // a cgroup gone since
      {".", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.own);
    const auto own = std::string(c.own) == "." ? root.path() : root / c.own;
    EXPECT_EQ(CgroupV1Room({root.path(), own}), c.room);
  }
}

// Both hierarchies read from the two texts of real hosts, their mount points
// moved into a fixture folder: where both are mounted, the smallest room
// wins; v2's reading is as before.
TEST(MemoryCgroupRoom, TheSmallestRoomOfBothHierarchiesWins) {
  harness::TempDir root{"orvalen-cgroup-both"};
  auto rooted = [&](std::string text) {
    for (std::size_t at = 0; (at = text.find(" /sys/fs/cgroup", at)) != std::string::npos;)
      text.replace(at + 1, 0, root.path().string()), at += root.path().string().size();
    return text;
  };
  WriteV1(root, "sys/fs/cgroup/memory", 0, 5000 * kMiB, 0);
  WriteV1(root, "sys/fs/cgroup/memory/app", 300 * kMiB, 100 * kMiB, 300 * kMiB); // 200 MiB room
  WriteV1(root, "sys/fs/cgroup/memory/free", 0, 100 * kMiB, 0);
  // v2 as a hybrid host has it, no controllers: no memory files at all.
  root.MakeDir("sys/fs/cgroup/unified/app");
  // v2 with the memory controller, for the cases where both limit.
  root.Write("sys/fs/cgroup/unified/tight/memory.max", std::to_string(150 * kMiB));
  root.Write("sys/fs/cgroup/unified/tight/memory.current", std::to_string(50 * kMiB));
  root.Write("sys/fs/cgroup/unified/loose/memory.max", std::to_string(1024 * kMiB));
  root.Write("sys/fs/cgroup/unified/loose/memory.current", std::to_string(100 * kMiB));
  root.Write("sys/fs/cgroup/tight/memory.max", "max\n");
  root.Write("sys/fs/cgroup/tight/memory.current", std::to_string(50 * kMiB));
  root.Write("sys/fs/cgroup/tight/job/memory.max", std::to_string(150 * kMiB));
  root.Write("sys/fs/cgroup/tight/job/memory.current", std::to_string(50 * kMiB));
  root.MakeDir("sys/fs/cgroup/unreadable/memory.max");
  const struct {
    const char* name;
    std::string mountinfo;
    const char* self;
    std::optional<std::size_t> room;
  } cases[] = {
      {"v1", kV1Mounts, "12:memory:/app\n1:name=systemd:/app\n", 200 * kMiB},
      {"v1 unlimited", kV1Mounts, "12:memory:/free\n", std::nullopt},
      {"hybrid: v2 without controllers", kHybridMounts, "12:memory:/app\n0::/app\n", 200 * kMiB},
      {"hybrid: v2 the smaller", kHybridMounts, "12:memory:/app\n0::/tight\n", 100 * kMiB},
      {"hybrid: v1 the smaller", kHybridMounts, "12:memory:/app\n0::/loose\n", 200 * kMiB},
      {"hybrid: neither limits", kHybridMounts, "12:memory:/free\n0::/app\n", std::nullopt},
      {"v2, a \"max\" parent", kV2Mounts, "0::/tight/job\n", 100 * kMiB},
      {"v2, \"max\" alone", kV2Mounts, "0::/tight\n", std::nullopt},
      {"v2, unreadable", kV2Mounts, "0::/unreadable\n", std::nullopt},
      {"v2: v1 lines name no v1 mount", kV2Mounts, "12:memory:/app\n0::/tight/job\n", 100 * kMiB},
      {"no cgroups mounted", "", "12:memory:/app\n0::/tight\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MemoryCgroupRoom(rooted(c.mountinfo), c.self), c.room);
  }
}

} // namespace
