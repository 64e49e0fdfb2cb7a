// Interim definitions of the coexistence state fillers the vdev reports
// use, until the coexistence module lands.
#include <string.h>

#include "coex/wal/interim.h"
#include "coex/wal/wal_coex_api.h"
#include "os/wlan_data.h"

WLAN_BSS uint32_t interim_wal_mwscoex_fills;

// Stands in for the coexistence state records: a recognisable pattern.
void wal_mwscoex_get_state_info(uint32_t kind, uint8_t* rec, uint32_t len) {
  ++interim_wal_mwscoex_fills;
  memset(rec, (int)(0xc0 + kind), len);
}
