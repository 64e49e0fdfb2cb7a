// Interim definitions of the chip files, until they land: each does the least
// its callers rely on and counts its calls (interim.h).
#include "halphy/chip/interim.h"

#include "halphy/chip/kelvra_bdf.h"
#include "halphy/chip/kelvra_smrecorder.h"
#include "os/wlan_data.h"

// ---- RF-detector trims

WLAN_BSS uint32_t interim_halphy_chip_rfdet_trims[2];

// Stands in for the common device's RF-detector trims: counted by phy id.
void halphy_common_device_SetRfdetTrim(uint8_t phy_id) { ++interim_halphy_chip_rfdet_trims[phy_id & 1]; }

// ---- History memories

WLAN_BSS uint32_t interim_halphy_chip_hist_clears[2];

// Stands in for the common device's history-memory clear: counted by phy id.
void halphy_common_device_ClearHistMem(halphy_phy_handle* phy) {
  if (phy) ++interim_halphy_chip_hist_clears[phy->phy_id & 1];
}

