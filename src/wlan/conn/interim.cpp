// Interim definitions of connection management, until it lands.
#include "wlan/conn/conn_api.h"

#include "os/wlan_data.h"

WLAN_BSS uint32_t interim_btm_ofld;

// Stands in for the regulatory offload: no rules, no event.
void wlan_regdb_offload_apply_initial(uint32_t) {}
// Stands in for the BSS-transition offload: a context without records.
void* _wlan_btm_ofld_init(wlan_dev*) { return &interim_btm_ofld; }
// Stands in for the beamforming event handler: events are ignored.
void wlan_txbf_wal_pdev_evt_handler(void*, wal_pdev_event*, void*) {}
// Stands in for the beamforming capture: nothing is captured yet, nothing sent.
void wlan_txbf_capture_h_handler(void*, const void*) {}
