// The resource configuration of WMI init: checks, copy and derived values.
#pragma once
#include <stdint.h>

struct wlan_dev;

enum : uint32_t {
  WLAN_INIT_OK = 0,
  WLAN_INIT_NO_CONFIG = 1,       // no resource-configuration TLV
  WLAN_INIT_BAD_VDEVS = 2,       // device vdev count outside 1 to 16
  WLAN_INIT_BAD_PEERS = 3,       // more than 255 peer-table rows
  WLAN_INIT_BAD_POOL = 4,        // a pool count above its arena's bound
  WLAN_INIT_BAD_HW_MODE = 5,     // the mode names no mode with 1 or 2 PHYs
  WLAN_INIT_BAD_B2M = 6,         // a band-to-MAC entry outside its bounds
  WLAN_INIT_REPEATED = 7,        // a second init
  WLAN_INIT_NO_MEMORY = 8,       // an allocation sized by the host failed
  WLAN_INIT_ENTRY_BYTES = 16,    // pool entry of the module blocks (their records land with the modules)
  WLAN_INIT_CFG_WORDS = 0x130 / 4,
  WLAN_INIT_MAX_B2M = 2,
  WLAN_INIT_MAX_TIDS = 1024,     // the host's TID-context count (resource configuration 0x18)
};

// Host counts that size pools, with the largest value the arenas are sized for.
struct wlan_init_cfg_limit {
  uint32_t offset;
  uint32_t max;
};
extern const wlan_init_cfg_limit wlan_init_cfg_limits[];
extern const uint32_t wlan_init_cfg_limit_count;

// What the check made of the command.
struct wlan_init_request {
  uint32_t words[WLAN_INIT_CFG_WORDS];  // the resource configuration by offset / 4
  uint32_t vdevs;                       // device vdev count
  uint32_t peer_rows;
  uint32_t self_peers;
  uint32_t table_size;
  uint32_t offload_vdevs;
  uint32_t keepalive_slots;
  uint32_t dev_flags;
  int32_t hw_mode;                      // -1: none sent
  uint32_t b2m[WLAN_INIT_MAX_B2M][3];
  uint32_t b2m_count;
};

// Checks the parsed command against the device and derives its values;
// WLAN_INIT_OK or the reason it is refused. Reads only what the checker's
// TLV array holds.
uint32_t wlan_init_parse(const void* tlvs, const wlan_dev* dev, wlan_init_request* out);
// The derivations alone, from the configuration words and the MAC count
// (used by the check).
uint32_t wlan_init_derive(wlan_init_request* r, uint32_t mac_count);
// Copies a checked request into the device.
void wlan_init_apply(wlan_dev* dev, const wlan_init_request* r);

enum : uint32_t {
  WMITLV_RES_CFG_BYTES = 328,    // the resource configuration's declared size
  WMITLV_B2M_BYTES = 16,         // one band-to-MAC element
};
