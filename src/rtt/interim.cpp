// Interim definitions of ranging, until it lands.
#include "rtt/rtt_api.h"
#include "rtt/interim.h"

#include "os/cmnos_allocram.h"
#include "os/wlan_data.h"
#include "rtt/wal_rtt_api.h"

struct interim_rtt_ctxt {
  wlan_dev* dev;
};
WLAN_BSS interim_rtt_ctxt interim_rtt;

// Stands in for the ranging set-up: a context that holds the device.
void* wlan_rtt_enable(wlan_dev* dev) {
  interim_rtt.dev = dev;
  return &interim_rtt;
}

// Stand in for the lower MAC's ranging contexts: empty records.
void* wal_rtt_soc_attach(void) { return cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(uint32_t)); }
void* wal_rtt_pdev_attach(void*) { return cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(uint32_t)); }

WLAN_BSS uint32_t interim_rtt_vdev_deletes;
// Stands in for ranging's vdev delete: no ranging requests to cancel yet; counted.
void wlan_rtt_vdev_delete_hdl(wlan_vdev*) { ++interim_rtt_vdev_deletes; }

WLAN_BSS uint32_t interim_rtt_ftm_frames;
// Stands in for ranging's FTM receive: the frame is counted.
void wal_rtt_rx_ind_handler(wal_peer*, const uint8_t*, uint32_t) { ++interim_rtt_ftm_frames; }
