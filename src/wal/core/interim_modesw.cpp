// Interim definition of the rate-control chain-mask setter of the MAC
// activation, until rate control lands.
#include "wal/core/interim_modesw.h"

#include "os/wlan_data.h"
#include "wal/core/wal_modules.h"

WLAN_BSS interim_wal_rc_chain_state interim_wal_rc_chain;

// Stands in for rate control's pdev chain masks: kept per MAC.
void wal_rc_set_pdev_chainmask(wal_pdev* pdev, uint32_t band_bits, const uint8_t band_bytes[2]) {
  if (!pdev) return;
  const uint32_t m = pdev->pdev_id % WAL_MAX_MACS;
  ++interim_wal_rc_chain.sets[m];
  interim_wal_rc_chain.band_bits[m] = band_bits;
  interim_wal_rc_chain.bytes[m][0] = band_bytes[0];
  interim_wal_rc_chain.bytes[m][1] = band_bytes[1];
}
