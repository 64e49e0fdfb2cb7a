// Interim definitions of rate control, until it lands.
#include "wal/datapath/ratectrl/ratectrl_api.h"

// Stands in for the device-level rate-control set-up: success.
int RATE_PdevInit(void*) { return 0; }

#include "os/wlan_data.h"

WLAN_BSS uint32_t interim_wal_rc_dyn_bw_calls;
WLAN_BSS uint32_t interim_wal_rc_dyn_bw_last;
// Stands in for the dynamic-bandwidth switch: counted, the last value kept.
void wal_rc_enable_dyn_bw(void*, uint32_t on) {
  ++interim_wal_rc_dyn_bw_calls;
  interim_wal_rc_dyn_bw_last = on;
}
