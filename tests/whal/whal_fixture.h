// The base of the MAC hardware-abstraction tests: virtual time, fatal
// errors recorded instead of ending the process, the OS booted, and a
// power-domain guard on register access that a test closes by setting
// whal_test::g_blocked.
#pragma once
#include <gtest/gtest.h>

#include "core/sim_core.h"
#include "halphy/halphy_api.h"
#include "os/os_test_util.h"
#include "os/whal_reg_write.h"
#include "tests/support/board_image.h"

namespace whal_test {

// Non-zero: the guard refuses register access (the power domain is off).
inline int g_blocked;

// Both phys on both chains of both bands, as the PHY attach leaves phy 0,
// for tests that run MAC code without attaching the PHY layer.
inline void phy_both_chains() {
  for (halphy_phy_state_t& s : halphy_phy_state) {
    s.tx_chainmask = s.rx_chainmask = 3;
    s.dev_caps.tx_chainmask_2g = s.dev_caps.rx_chainmask_2g = 3;
    s.dev_caps.tx_chainmask_5g = s.dev_caps.rx_chainmask_5g = 3;
  }
}

class WhalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    g_blocked = 0;
    test_board::reset();
    static const whal_reg_pd_ops guard = {[]() -> int { return !g_blocked; }};
    whal_reg_pd_register(&guard);
    phy_both_chains();
  }
};

}  // namespace whal_test
