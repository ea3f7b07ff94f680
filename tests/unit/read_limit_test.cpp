#include "platform/read_limit.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

using platform::CgroupMount;
using platform::CgroupRoom;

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

} // namespace
