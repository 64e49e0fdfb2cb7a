// Interim definition of the DBS manager's band-to-MAC query that the
// migration list uses, until the manager lands.
#include "os/wlan_data.h"
#include "resmgr/resmgr_dbsmgr.h"

WLAN_BSS uint32_t interim_resmgr_band_to_mac[2];
// Stands in for the band-to-MAC map of a hardware mode: the knob of the band.
uint32_t resmgr_dbsmgr_band_to_mac(uint32_t band, uint32_t) { return interim_resmgr_band_to_mac[band ? 1 : 0]; }
