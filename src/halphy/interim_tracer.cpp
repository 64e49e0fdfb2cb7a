// Interim definitions for the MAC debug dumps: the PHY's power-manager clock
// test, until the PHY device files land.
#include "halphy/halphy_api.h"
#include "hwio.h"
#include "os/whal_reg_write.h"

// Stands in for the PHY's clock test: the power-status register's enable and
// hold bits of the PHY.
uint32_t halphy_is_Pmm_Clk_Enabled(uint32_t phy_id) {
  constexpr uint32_t kPowerStatus = 0x80168;
  if (phy_id > 1 || !whal_reg_access_allowed()) return 0;
  const uint32_t v = hwio_read32(wlan_hwio_base + kPowerStatus);
  const uint32_t enabled = phy_id ? 1u << 11 : 1u << 3, held = phy_id ? 1u << 10 : 1u << 2;
  return (v & enabled) && !(v & held) ? 1u : 0u;
}
