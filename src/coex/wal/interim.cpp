// Interim definitions of the lower-MAC coexistence layer, until it lands.
#include "coex/wal/interim.h"

#include "coex/wal/wal_coex_api.h"
#include "os/wlan_data.h"

WLAN_BSS interim_wal_coex_counts interim_wal_coex_calls;

// Stands in for the coexistence set-up: records the mode it was given.
void wal_coex_soc_attach(uint32_t, uint32_t max_vdevs, uint32_t band_mask, uint32_t hw_mode) {
  ++interim_wal_coex_calls.attaches;
  interim_wal_coex_calls.band_mask = band_mask;
  interim_wal_coex_calls.hw_mode = hw_mode;
  interim_wal_coex_calls.max_vdevs = max_vdevs;
}
