// The register poll of the MAC hardware abstraction: a match at the first
// read, a match after some polls, a time-out that is logged (and fatal when
// asked), and polls made while register access is blocked.
#include <gtest/gtest.h>

#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "os/cmnos_assert.h"
#include "os/os_test_util.h"
#include "os/whal_reg_write.h"
#include "whal/whal_api.h"

namespace {

using sim::hw::win;

constexpr uint32_t kReg = 0x123450;

class Lputils : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    sim::hw::set_access_log(true);  // the read counts
  }
  // The register reads `value` from its `at`-th read on (0: never), 0 before.
  static void answer_after(uint32_t at, uint32_t value) {
    static uint32_t reads, from, v;
    reads = 0;
    from = at;
    v = value;
    sim::hw::bus_hook(win(kReg), 4, [](uint64_t, uint32_t) { return (from && ++reads >= from) ? v : 0u; }, nullptr);
  }
};

TEST_F(Lputils, PollReadsUntilTheMaskedValueMatches) {
  const struct {
    uint32_t answers_at, max_polls;
    int rc;
    uint64_t reads;
  } cases[] = {{1, 1000, 0, 1}, {5, 1000, 0, 5}, {1001, 1000, 0, 1001}, {1002, 1000, -1, 1001}, {0, 3, -1, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "answers at read " << c.answers_at << ", " << c.max_polls << " polls");
    sim::hw::reset();
    answer_after(c.answers_at, 0xF0u);
    EXPECT_EQ(c.rc, lputils_hwio_poll_reg(kReg, 0x30, 0x30, c.max_polls, 77, 0));
    EXPECT_EQ(c.reads, sim::hw::read_count(win(kReg)));
  }
  EXPECT_TRUE(sim::diag_contains("lputils_hwio_poll_reg: 0x123450 never read 0x30 (tag 77)"));
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(Lputils, TimeOutAssertsWhenAskedTo) {
  answer_after(0, 0);
  os_test::run_in_thread([] { lputils_hwio_poll_reg(kReg, 1, 1, 10, 5, 1); });
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_STREQ("Asserted in lputils:lputils_hwio_poll_reg:427", cmnos_assert_reason());
}

// While register access is blocked the polls count without reading; the
// blocked first read gives the filler 0xdeadbeef (here without bit 4).
TEST_F(Lputils, PollsWhileAccessIsBlockedDoNotRead) {
  answer_after(1, 0x10);
  static const whal_reg_pd_ops collapsed = {[] { return 0; }};
  whal_reg_pd_register(&collapsed);
  EXPECT_EQ(-1, lputils_hwio_poll_reg(kReg, 0x10, 0x10, 20, 9, 0));
  EXPECT_EQ(0u, sim::hw::read_count(win(kReg)));
  whal_reg_pd_register(nullptr);
  EXPECT_EQ(0, lputils_hwio_poll_reg(kReg, 0x10, 0x10, 20, 9, 0));
}

}  // namespace
