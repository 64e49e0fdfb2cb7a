// The resource manager's dual-band (DBS) manager as the device commands reach
// it: the hardware-mode switch, the dual-MAC configuration, the MAC that
// serves a frequency, and the MAC that serves a band.
#pragma once
#include <stdint.h>

enum : int {
  RESMGR_DBS_OK = 0,
  RESMGR_DBS_REFUSED_16 = 16,
  RESMGR_DBS_REFUSED_17 = 17,
  RESMGR_DBS_PENDING = 24,   // the switch completes later; the manager answers the host then
};
// Requests hardware mode `index`; one of the results above.
int resmgr_dbsmgr_set_dbs_enable(uint32_t index);
void resmgr_dbsmgr_set_dual_mac_config(uint32_t scan_config, uint32_t fw_mode_config);
// The MAC index (0 or 1) that serves `mhz`.
uint32_t resmgr_dbsmgr_chan_to_mac(uint32_t mhz);
// The MAC that serves `band` (0 2.4 GHz, 1 5 GHz) in hardware mode `hw_mode`.
uint32_t resmgr_dbsmgr_band_to_mac(uint32_t band, uint32_t hw_mode);

// The hardware-mode state the channel manager reads and moves: the mode
// kind (1 single MAC, 2 DBS), the current hardware-mode index, the number of
// MACs the current mode uses.
enum : uint32_t { RESMGR_DBS_KIND_SINGLE = 1, RESMGR_DBS_KIND_DBS = 2 };
uint32_t resmgr_dbsmgr_get_mode_kind(void* dbsmgr);
uint32_t resmgr_dbsmgr_get_cur_hw_mode(void* dbsmgr);
// The previous index becomes the current one, the current one `next`.
void resmgr_dbsmgr_set_cur_hw_mode(void* dbsmgr, uint32_t next);
uint32_t resmgr_dbsmgr_get_num_macs(void* dbsmgr);
// The forced-DBS value (0 or 1) the host's pdev parameter or roaming set.
uint32_t resmgr_dbsmgr_get_forced_dbs(void* dbsmgr);
// Non-zero when hardware mode `hw_mode` lets a MAC serve `mhz`.
int resmgr_dbsmgr_is_chan_allowed(void* dbsmgr, uint32_t hw_mode, uint32_t mhz);
// DBSMGR_SM's events the resource manager raises.
enum : uint32_t { RESMGR_DBSMGR_EV_OCM_PAUSE_COMPLETE = 2 };
void resmgr_dbsmgr_sm_event(void* dbsmgr, uint32_t event);
