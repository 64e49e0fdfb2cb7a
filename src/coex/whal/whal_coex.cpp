// Coexistence interface state and the coexistence configuration.
//
// The interface has two units; each reports in the control and status
// register whether it is ready, whether it has halted and its state. The
// platform's crash callback halts both units and waits, unit after unit,
// until this reader gives 8 (halted, or nothing more to wait for).
#include "coex/whal/whal_coex.h"

#include "hwio.h"
#include "os/wlan_data.h"
#include "os/whal_reg_write.h"
#include "rfa/rfa_api.h"

// The configuration's values until the coexistence module's initialisation
// sets its own: one 10 us step between state reads.
WLAN_DATA wal_coex_config g_wal_coex_config = {10, {0, 0}};

WLAN_BSS static uint8_t whal_coex_chip_read;
WLAN_BSS static uint8_t whal_coex_chip_dorvana;

namespace {
constexpr uint32_t WHAL_COEX_RF_CHIP_DORVANA = 0x4007;

struct unit_bits {
  uint32_t halted, ready, state_shift;
};
constexpr unit_bits k_units[WHAL_COEX_UNITS] = {
    {WHAL_COEX_UNIT0_HALTED, WHAL_COEX_UNIT0_READY, WHAL_COEX_UNIT0_STATE_SHIFT},
    {WHAL_COEX_UNIT1_HALTED, WHAL_COEX_UNIT1_READY, WHAL_COEX_UNIT1_STATE_SHIFT},
};
}  // namespace

uint32_t whal_coex_get_intf_state(uint32_t unit) {
  if (unit >= WHAL_COEX_UNITS) return WHAL_COEX_STATE_NOT_READY;
  if (!whal_reg_access_allowed()) return WHAL_COEX_STATE_HALTED;
  const unit_bits& b = k_units[unit];
  const uint32_t status = hwio_read32(WHAL_COEX_INTF_CTRL);
  const uint32_t link = hwio_read32(WHAL_COEX_INTF_LINK);
  if (status & b.halted) return WHAL_COEX_STATE_HALTED;
  if ((link & WHAL_COEX_LINK_MASK) != WHAL_COEX_LINK_MASK) return WHAL_COEX_STATE_HALTED;
  if (!(status & b.ready)) return WHAL_COEX_STATE_NOT_READY;
  return (status >> b.state_shift) & WHAL_COEX_UNIT_STATE_MASK;
}

bool whal_coex_rf_chip_is_dorvana(void) {
  if (!whal_coex_chip_read) {
    whal_coex_chip_dorvana = halphy_rfa_config_device_GetChipId() == WHAL_COEX_RF_CHIP_DORVANA;
    whal_coex_chip_read = 1;
  }
  return whal_coex_chip_dorvana != 0;
}
