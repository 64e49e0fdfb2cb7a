// Register-write helpers over the register bus of the hardware stand-in:
// the access guard, the settle wait and its no-wait switch, the argument
// order of the kinds.
#include <gtest/gtest.h>

#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "os/whal_reg_write.h"

namespace {

int g_allowed = 1;
int guard() { return g_allowed; }
// The power domain's record, as the power domain registers it.
const whal_reg_pd_ops kPowerDomain = {guard};

class RegWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::hw::reset();
    sim::hw::set_access_log(true);
    whal_reg_pd_register(&kPowerDomain);
    g_allowed = 1;
    whal_reg_nowait = 0;
  }
};

TEST_F(RegWriteTest, KindsChooseTheArgumentOrder) {
  struct {
    uint32_t kind, offset, value;
  } rows[] = {{0, 0x40, 8}, {1, 0x40, 8}, {2, 0x40, 8}, {3, 0x40, 8}, {4, 0x40, 8}, {5, 8, 0x40}, {6, 8, 0x40}, {9, 0x40, 8}};
  for (const auto& r : rows) {
    sim::hw::clear_log();
    whal_reg_write(0x40, 8, r.kind);
    auto w = sim::hw::writes();
    ASSERT_EQ(w.size(), 1u) << "kind " << r.kind;
    EXPECT_EQ(w[0].addr, sim::hw::win(r.offset)) << "kind " << r.kind;
    EXPECT_EQ(w[0].value, r.value) << "kind " << r.kind;
  }
  EXPECT_TRUE(sim::hw::window_faults().empty());
}

TEST_F(RegWriteTest, EveryWriteSettlesOneMicrosecondUnlessNoWait) {
  uint64_t t0 = sim::clock_ticks();
  whal_reg_write(0x100, 1, 4);
  EXPECT_EQ(whal_reg_write_addr(2, (uintptr_t)sim::hw::win(0x104)), 1u);
  EXPECT_EQ(sim::clock_ticks() - t0, sim::us_to_ticks(2));
  EXPECT_EQ(sim::hw::peek(sim::hw::win(0x104)), 2u);
  whal_reg_nowait = 1;
  t0 = sim::clock_ticks();
  whal_reg_write(0x100, 3, 4);
  whal_reg_write_addr(4, (uintptr_t)sim::hw::win(0x104));
  EXPECT_EQ(sim::clock_ticks(), t0);
  EXPECT_EQ(sim::hw::peek(sim::hw::win(0x100)), 3u);
}

TEST_F(RegWriteTest, BlockedAccessWritesNothingAndReadsFiller) {
  sim::hw::poke(sim::hw::win(0x200), 0x1234);
  EXPECT_EQ(whal_reg_read_offset(0x200), 0x1234u);
  g_allowed = 0;
  const uint64_t t0 = sim::clock_ticks();
  EXPECT_EQ(whal_reg_write_addr(5, (uintptr_t)sim::hw::win(0x200)), 0u);
  whal_reg_write(0x200, 6, 0);
  EXPECT_TRUE(sim::hw::writes().empty());
  EXPECT_EQ(sim::clock_ticks(), t0);  // no settle wait for a skipped write
  EXPECT_EQ(whal_reg_read_offset(0x200), 0xdeadbeefu);
  EXPECT_EQ(sim::hw::read_count(sim::hw::win(0x200)), 1u);  // the blocked read touched nothing
}

TEST(RegWriteGuard, NoGuardRegisteredMeansAllowed) {
  whal_reg_pd_register(nullptr);
  EXPECT_EQ(whal_reg_access_allowed(), 1);
  static const whal_reg_pd_ops no_guard = {nullptr};
  whal_reg_pd_register(&no_guard);
  EXPECT_EQ(whal_reg_access_allowed(), 1);
}

}  // namespace
