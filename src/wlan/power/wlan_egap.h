// Enhanced green AP: a MAC that serves exactly one access-point vdev drops to
// its silent receive and transmit chains while the stations sleep or stay
// inactive, and returns to its full chains when one wakes, joins or sends a
// frame that matters. One state machine per MAC; the lower MAC's watches
// (wal_egap_proxy.h) report through thread message 65; the host's command
// 0xe003 holds the settings.
#pragma once

#include <stdint.h>

#include "os/cmnos_timer.h"
#include "os/sm_engine.h"

struct wlan_dev;
struct wlan_vdev;
struct wal_vdev;

// Configuration flags.
enum : uint32_t {
  WLAN_EGAP_CFG_RXFILTER = 1u << 0,      // receive-filter power-save bits switched with the reduced state
  WLAN_EGAP_CFG_ALL_ASLEEP = 1u << 1,    // all-stations-asleep trigger
  WLAN_EGAP_CFG_INACTIVITY = 1u << 2,    // inactivity trigger
  WLAN_EGAP_CFG_ENABLED = 1u << 3,
  WLAN_EGAP_CFG_STARTED = 1u << 4,
  WLAN_EGAP_CFG_HOST_RXFILTER = 1u << 5, // the host asked for the receive-filter bits
};

// Settings of wlan_egap_apply_config.
enum : uint32_t {
  WLAN_EGAP_SET_ENABLED = 0,
  WLAN_EGAP_SET_INACTIVITY_MS = 1,
  WLAN_EGAP_SET_WAIT_MS = 2,
  WLAN_EGAP_SET_RXFILTER = 3,
  WLAN_EGAP_SET_INACTIVITY_TRIGGER = 4,
  WLAN_EGAP_SET_ALL_ASLEEP_TRIGGER = 5,
};

// Machine states and events.
enum : uint8_t { WLAN_EGAP_ST_OFF = 0, WLAN_EGAP_ST_ACTIVE = 1, WLAN_EGAP_ST_WAIT = 2, WLAN_EGAP_ST_REDUCED = 3 };
enum : uint16_t {
  WLAN_EGAP_EV_START = 0, WLAN_EGAP_EV_STOP = 1, WLAN_EGAP_EV_IDLE = 2, WLAN_EGAP_EV_BUSY = 3,
  WLAN_EGAP_EV_WAIT_DONE = 4, WLAN_EGAP_EV_AWAKE_FRAME = 6, WLAN_EGAP_EV_LMAC = 7,
};
// Per-MAC blocking and state flags.
enum : uint32_t {
  WLAN_EGAP_MF_ST_OFF = 0x20, WLAN_EGAP_MF_ST_ACTIVE = 0x40, WLAN_EGAP_MF_ST_REDUCED = 0x80,
  WLAN_EGAP_MF_ST_WAIT = 0x100, WLAN_EGAP_MF_ALL_ASLEEP = 0x200, WLAN_EGAP_MF_INACTIVE = 0x400,
  WLAN_EGAP_MF_AP = 0x800, WLAN_EGAP_MF_OTHERS = 0x2000, WLAN_EGAP_MF_ONE_CHAIN = 0x8000,
  WLAN_EGAP_MF_TWO_APS = 0x10000, WLAN_EGAP_MF_PHY_NOT_3X3 = 0x40000, WLAN_EGAP_MF_PAUSED = 0x80000,
  WLAN_EGAP_MF_SCAN = 0x100000,
  WLAN_EGAP_MF_START_MASK = 0x1DA800,  // what must read just "an access point" for a start
};
// Watch-mask bits (wlan_egap_set_watches).
enum : uint32_t {
  WLAN_EGAP_W_AWAKE_FRAME = 1u << 1, WLAN_EGAP_W_LMAC = 1u << 2, WLAN_EGAP_W_PENDING = 1u << 3,
  WLAN_EGAP_W_SWBA = 1u << 4,
  WLAN_EGAP_W_WAIT = 26, WLAN_EGAP_W_REDUCED = 30,
};
// Per-vdev record flags.
enum : uint32_t { WLAN_EGAP_VF_NO_STA = 1u << 0, WLAN_EGAP_VF_ALL_ASLEEP = 1u << 1 };
enum : uint32_t {
  WLAN_EGAP_MSG = 65,
  WLAN_EGAP_MACS = 2,
  WLAN_EGAP_VDEV_RECS = 2,
  WLAN_EGAP_HISTORY = 20,
  WLAN_EGAP_SM_ID = 158,
  WLAN_EGAP_CHMASK_SLOT = 3,       // the resource manager's chainmask requestor
  WLAN_EGAP_PENDING_TIDS = 0x83FFFF,
};

struct wlan_egap_ctx;
struct wlan_egap_mac;

// The green-AP record of an access-point vdev.
struct wlan_egap_vdev {
  uint32_t flags;                  // WLAN_EGAP_VF_*
  wlan_egap_mac* mac;
  uint32_t mac_id;
  uint16_t sleeping;               // stations asleep, as the lower MAC counted them
  wlan_vdev* vdev;
  uint32_t in_use;
};

struct wlan_egap_mac {
  wlan_egap_ctx* ctx;
  wlan_egap_vdev* ap;              // the access point's record on this MAC, or none
  sm_instance sm;
  uint32_t mac_id;
  uint16_t sel_rx, sel_tx;         // handed to the resource manager
  uint16_t silent_rx, silent_tx;   // 1 and 1
  uint16_t full_rx, full_tx;       // the PHY's masks
  uint16_t ap_count, other_count;
  uint32_t flags;                  // WLAN_EGAP_MF_*
  uint32_t watches;                // WLAN_EGAP_W_*
  uint32_t link_param;             // what the access point's link was last given
  cmnos_timer inactivity_timer;
  cmnos_timer wait_timer;
};

struct wlan_egap_hist {
  uint8_t vdev_id, type, subtype, reason;
  uint16_t stations, mac_id;
  uint32_t mac_flags;
  uint32_t vdev_flags;
};

struct wlan_egap_ctx {
  wlan_dev* dev;
  uint32_t inactivity_us;
  uint32_t wait_us;
  uint32_t cfg;
  sm_shared* sm;
  wlan_egap_vdev recs[WLAN_EGAP_VDEV_RECS];
  wlan_egap_mac macs[WLAN_EGAP_MACS];
  wlan_egap_hist hist[WLAN_EGAP_HISTORY];
  uint32_t hist_next;
};

// The device's context, or none before wlan_egap_init.
wlan_egap_ctx* wlan_egap_ctx_of(wlan_dev* dev);
// Makes the device's context with the default settings: its machine, a
// record per MAC, the chainmask requestor and the scan handlers.
void wlan_egap_init(wlan_dev* dev);
// Vdev create and delete.
void wlan_egap_vdev_attach(wlan_vdev* vdev);
void wlan_egap_vdev_detach(wlan_vdev* vdev);
// Thread message 65 (the green-AP thread).
void wlan_egap_msg_handler(void* arg, void* buf, uint16_t len);
// Posts message 65 for `vdev` with 72 bytes of `payload` (type 1 from the
// lower MAC's side, 3 otherwise). 0 sent, -1 dropped.
int wlan_egap_send_msg(wal_vdev* vdev, const void* payload, uint32_t from_wal);
// Starts the MAC's machine when nothing blocks it; stops it.
void wlan_egap_start(wlan_egap_mac* mac);
void wlan_egap_stop(wlan_egap_mac* mac);
// The current state of a MAC's machine.
uint8_t wlan_egap_state(const wlan_egap_mac* mac);
// Registers 0xe003.
void wlan_egap_wmi_register(void);
// Applies one setting; times are given in ms and kept in µs (held at the
// largest u32 rather than wrapping). An unknown id is ignored.
void wlan_egap_apply_config(wlan_egap_ctx* ctx, uint32_t id, uint32_t value);
// Host command 0xe003.
void wlan_egap_wmi_handler(void* ctx, uint32_t cmd, void* tlvs, uint32_t len);
