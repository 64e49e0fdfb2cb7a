// A copy-engine error with the firmware up: the engine's error status goes
// up the shared error line (source 3 of the interrupt multiplexer, line 20)
// to _CE_misc_handler on "WLAN RT", which logs it, tells the application
// processor over SMP2P and stops.
#include <cstring>

#include "core/sim_smp2p.h"
#include "e2e_ping.h"
#include "hostif/ce/copy_engine.h"
#include "hostif/ce/copy_engine_hw.h"
#include "hw/sim_ce.h"
#include "hw/sim_hw.h"
#include "hw/sim_intmux.h"
#include "os/cmnos_intr.h"

namespace e2e {
namespace {

using CeError = PingMode;

TEST_F(CeError, AnEngineErrorReachesTheErrorHandlerAndTheApplicationProcessor) {
  ASSERT_TRUE(StartPingMode());
  constexpr uint32_t kEngine = 1;  // the control service's target-to-host pipe
  ASSERT_NE(CE_state_get(kEngine), nullptr);
  // The start set the error line up: every engine's error enables, the
  // handler on its multiplexer source.
  for (uint32_t e = 0; e < CE_COUNT; ++e)
    EXPECT_EQ(sim::hw::peek(sim::hw::win(ce_reg(e, CE_ERR_IE))) & CE_ERR_MASK, CE_ERR_MASK) << e;
  EXPECT_NE(sim::hw::intmux::enabled() & (1ull << sim::ce::kErrorMuxSource), 0u);
  EXPECT_EQ(g_cmnos_intmux.handler[sim::ce::kErrorMuxSource], &_CE_misc_handler);
  ASSERT_EQ(sim::fatal_count(), 0);

  const size_t smp2p_before = sim::smp2p_values("wlan").size();
  const uint64_t fired_before = sim::hw::intmux::fired();
  sim::diag_clear();
  sim::ce::inject_error(kEngine, sim::ce::kErrOverflow);
  ASSERT_TRUE(sim::wait_idle());

  EXPECT_EQ(sim::hw::intmux::fired(), fired_before + 1);
  EXPECT_TRUE(sim::diag_contains("CE 1: error status 0x40"));
  ASSERT_EQ(sim::fatal_count(), 1);
  EXPECT_NE(std::strstr(cmnos_assert_reason(), "_CE_misc_handler"), nullptr) << cmnos_assert_reason();
  // The copy-engine error value (1) before the crash's own (2).
  const std::vector<uint32_t> smp2p = sim::smp2p_values("wlan");
  ASSERT_GT(smp2p.size(), smp2p_before);
  EXPECT_EQ(std::vector<uint32_t>(smp2p.begin() + (long)smp2p_before, smp2p.end()), (std::vector<uint32_t>{1, 2}));
}

}  // namespace
}  // namespace e2e
