// The coexistence interface's state as the crash callback reads it, against
// the interface model: a unit's own state, not ready, halted, a broken link,
// blocked register access and unit numbers beyond the two units; and the RF
// chip test, read once.
#include <gtest/gtest.h>

#include <functional>

#include "coex/wal/wal_coex_api.h"
#include "coex/whal/whal_coex.h"
#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "hwio.h"
#include "os/whal_reg_write.h"
#include "rfa/rfa_api.h"
#include "tests/support/rf_chip.h"

namespace {

// The core power domain collapsed: no register may be touched.
const whal_reg_pd_ops kCollapsed = {[] { return 0; }};

struct StateCase {
  const char* what;
  std::function<void()> setup;
  uint32_t unit;
  uint32_t state;
};

TEST(WhalCoex, InterfaceStateOfEachUnit) {
  const StateCase cases[] = {
      {"unit 0 state field", [] { sim::hw::coex_unit(0, true, 3); }, 0, 3},
      {"unit 1 state field", [] { sim::hw::coex_unit(1, true, 6); }, 1, 6},
      {"unit 0 not ready", [] { sim::hw::coex_unit(0, false, 3); }, 0, 9},
      {"unit 1 not ready", [] { sim::hw::coex_unit(1, false, 3); }, 1, 9},
      {"unit 2", [] {}, 2, 9},
      {"unit 0 halted", [] { hwio_write32(WHAL_COEX_INTF_CTRL, WHAL_COEX_HALT_ENABLE | WHAL_COEX_UNIT0_HALT_REQ); }, 0,
       8},
      {"unit 1 halted", [] { hwio_write32(WHAL_COEX_INTF_CTRL, WHAL_COEX_UNIT1_HALT_REQ); }, 1, 8},
      {"unit 1 running while unit 0 halted",
       [] {
         sim::hw::coex_unit(1, true, 2);
         hwio_write32(WHAL_COEX_INTF_CTRL, WHAL_COEX_HALT_ENABLE | WHAL_COEX_UNIT0_HALT_REQ);
       },
       1, 2},
      {"link bit missing", [] { sim::hw::coex_link(0x3FE); }, 0, 8},
      {"register access blocked", [] { whal_reg_pd_register(&kCollapsed); }, 1, 8},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.what);
    sim::hw::reset();
    whal_reg_pd_register(nullptr);
    c.setup();
    EXPECT_EQ(c.state, whal_coex_get_intf_state(c.unit));
  }
  whal_reg_pd_register(nullptr);
}

// The chip kinds the scheduler and the scans ask for: kind 0 always, kind 1
// on the 0x4007 chip, no other kind.
TEST(WalCoex, RfChipKinds) {
  test_rf::set_chip(0x4007);
  EXPECT_TRUE(wal_coex_is_rf_chip_kind(0));
  EXPECT_TRUE(wal_coex_is_rf_chip_kind(1));
  EXPECT_FALSE(wal_coex_is_rf_chip_kind(2));
}

TEST(WhalCoex, RfChipIsReadOnce) {
  test_rf::set_chip(0x4007);
  EXPECT_TRUE(whal_coex_rf_chip_is_dorvana());
  test_rf::set_chip(0x4001);
  EXPECT_TRUE(whal_coex_rf_chip_is_dorvana());
}

}  // namespace
