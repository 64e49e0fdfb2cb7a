// Interrupt dispatch of a pdev over the MAC model: handler results 13, 24
// and others across dispatches, a bit without a handler, the lowest bit of
// a registration mask, and a read while the MAC is off that must leave no
// stale bit behind.
#include <vector>

#include "hw/sim_mac.h"
#include "wal/core/wal_phy_dev_hw.h"
#include "wal_test_util.h"
#include "whal/whal_interrupt.h"

namespace {

namespace mac = sim::hw::mac;

std::vector<uint32_t> g_seen;
uint32_t g_result;
uint32_t on30(wal_pdev*) { return g_seen.push_back(30), g_result; }
uint32_t on0(wal_pdev*) { return g_seen.push_back(0), 0; }

class WalIntr : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    whal_intr_state_clear();
    pdev_ = {};
    pdev_.mac_ctx = &g_whal_mac_ctx[0];
    wal_pdev_intr_attach(&pdev_);
    whalEnableInterrupts(pdev_.mac_ctx, 1u << 30 | 1u << 0);
    g_seen.clear();
  }
  std::vector<uint32_t> dispatch() {
    g_seen.clear();
    wal_pdev_intr_dispatch(&pdev_);
    return g_seen;
  }
  wal_pdev pdev_;
};

TEST_F(WalIntr, HandlerResultsDecideWhatIsCarriedOver) {
  wal_pdev_set_intr_callback(&pdev_, 1u << 30, on30);
  const struct {
    bool raise;
    uint32_t result;
    std::vector<uint32_t> calls;
    bool pending_after;
  } steps[] = {
      {true, 24, {30}, true},    // re-pend: carried over
      {false, 13, {30}, true},   // called again without the hardware; 13 keeps it pending
      {false, 0, {30}, false},   // any other result clears it
      {false, 0, {}, false},     // nothing pending: no call
      {true, 13, {30}, false},   // a raised bit answered 13 is not carried over
  };
  for (const auto& s : steps) {
    if (s.raise) mac::raise(0, 11, 0);
    g_result = s.result;
    EXPECT_EQ(s.calls, dispatch());
    EXPECT_EQ(s.pending_after, (pdev_.intr->pending & 1u << 30) != 0);
    EXPECT_EQ(0u, pdev_.intr->current);
  }
}

TEST_F(WalIntr, RegistrationTakesTheLowestBitAndABitWithoutHandlerIsSkipped) {
  wal_pdev_set_intr_callback(&pdev_, 1u << 30 | 1u << 31, on30);
  EXPECT_EQ(on30, pdev_.intr->handler[30]);
  EXPECT_EQ(nullptr, pdev_.intr->handler[31]);
  wal_pdev_set_intr_callback(&pdev_, 0, on0);  // nothing
  for (uint32_t n = 0; n < WAL_PDEV_INTR_SLOTS; ++n) {
    if (n == 30) continue;
    EXPECT_EQ(nullptr, pdev_.intr->handler[n]) << n;
  }
  // Logical bit 0 has no handler: skipped, and not carried over by the read alone.
  g_result = 0;
  mac::raise(0, 7, 16);
  mac::raise(0, 11, 0);
  EXPECT_EQ(std::vector<uint32_t>{30}, dispatch());
  EXPECT_EQ(0u, pdev_.intr->pending);
  // A pending bit whose slot is empty keeps its carried-over state.
  pdev_.intr->pending = 1u << 0;
  EXPECT_TRUE(dispatch().empty());
  EXPECT_EQ(1u, pdev_.intr->pending);
  wal_pdev_set_intr_callback(&pdev_, 1u << 0, on0);
  EXPECT_EQ(std::vector<uint32_t>{0}, dispatch());
  EXPECT_EQ(0u, pdev_.intr->pending);
}

// While the MAC is off the reader answers 32 and leaves the mask alone:
// neither the dispatcher nor the collector takes a stale word for new bits.
TEST_F(WalIntr, AReadWhileTheMacIsOffLeavesNoStaleBit) {
  wal_pdev_set_intr_callback(&pdev_, 1u << 30, on30);
  g_result = 0;
  mac::raise(0, 11, 0);
  EXPECT_EQ(std::vector<uint32_t>{30}, dispatch());
  mac::set_pmm_state(0, WHAL_INTR_PMM_OFF);
  EXPECT_TRUE(dispatch().empty());
  EXPECT_EQ(WHAL_INTR_PMM_OFF, wal_pdev_collect_pending_intr(&pdev_));
  EXPECT_EQ(0u, pdev_.intr->pending);
  mac::set_pmm_state(0, 1);
  mac::raise(0, 11, 0);
  EXPECT_EQ(0u, wal_pdev_collect_pending_intr(&pdev_));
  EXPECT_EQ(1u << 30, pdev_.intr->pending);
  EXPECT_EQ(std::vector<uint32_t>{30}, dispatch());
}

}  // namespace
