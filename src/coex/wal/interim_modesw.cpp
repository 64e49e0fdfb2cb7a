// Interim definition of the coexistence call of the hardware-mode switch,
// until coexistence's mode handling lands.
#include "coex/wal/interim_modesw.h"

#include "coex/wal/wal_coex_api.h"
#include "os/wlan_data.h"

WLAN_BSS interim_wal_coex_mode_state interim_wal_coex_mode;

// Stands in for the coexistence mode change: the mode and band mask kept.
void wal_coex_soc_mode_change(uint32_t mode, uint32_t band_mask) {
  ++interim_wal_coex_mode.mode_changes;
  interim_wal_coex_mode.mode = mode;
  interim_wal_coex_mode.band_mask = band_mask;
}
