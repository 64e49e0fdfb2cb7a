// The channel-switch offload of station vdevs: the firmware follows the
// access point's Channel Switch Announcement (beacons and action frames),
// silences the station when the AP asks for it, tells the host when the
// switch is due (event 0x1a001) and, once the host has restarted the vdev on
// the new channel, holds its traffic until the AP is heard again.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"

struct wlan_dev;
struct wlan_vdev;
struct wal_peer;
struct wmi_dispatch_table;

enum : uint32_t {
  WLAN_CSA_OFFLOAD_CLIENT = 4,              // the offload manager's management client id
  WLAN_CSA_OFFLOAD_FRAME_MASK = 0x4200,     // beacons and action frames
  WLAN_CSA_OFFLOAD_PAUSE_MODULE = 28,       // vdev pause and MAC suspend requester
  WLAN_CSA_OFFLOAD_ROAM_SCAN_SUSPEND = 1,   // the roam scan's suspend index held by this module
  WLAN_CSA_OFFLOAD_MAX_COUNT = 50,          // beacon intervals an accepted announcement may count down
  WLAN_CSA_OFFLOAD_EVT_BYTES = 80,
  WLAN_CSA_OFFLOAD_DIAG_TRACK = 2789,
  WLAN_CSA_OFFLOAD_DIAG_TIMER = 2790,
};

// Context states.
enum : uint8_t {
  WLAN_CSA_ST_IDLE = 0,
  WLAN_CSA_ST_COUNTING = 1,
  WLAN_CSA_ST_REPORTED = 2,
  WLAN_CSA_ST_COUNT_ZERO = 3,
};

// Present flags of the event record.
enum : uint32_t {
  WLAN_CSA_PRESENT_CSA = 1u << 0,
  WLAN_CSA_PRESENT_ECSA = 1u << 1,
  WLAN_CSA_PRESENT_WBCS = 1u << 2,
  WLAN_CSA_PRESENT_WRAPPER = 1u << 3,
  WLAN_CSA_PRESENT_WRAPPER_WHOLE = 1u << 5,
};

// Offsets in the event record (from its TLV header on).
enum : uint32_t {
  WLAN_CSA_REC_FC = 4,
  WLAN_CSA_REC_ADDR1 = 8,
  WLAN_CSA_REC_ADDR2 = 16,
  WLAN_CSA_REC_CSA = 24,
  WLAN_CSA_REC_ECSA = 32,
  WLAN_CSA_REC_WBCS = 40,
  WLAN_CSA_REC_WRAPPER_HEAD = 48,
  WLAN_CSA_REC_PRESENT = 52,
  WLAN_CSA_REC_WRAPPER = 60,
  WLAN_CSA_REC_WRAPPER_MAX = 20,
};

struct wlan_csa_offload_ctx {
  wlan_vdev* vdev;             // null while the context is free
  uint64_t switch_time_us;
  cmnos_timer switch_timer;    // wlan_csa_offload_timer_cb
  cmnos_timer flush_timer;     // wlan_csa_offload_flush_timer_cb
  uint64_t last_bcn_us;        // the AP's last beacon
  uint8_t state;               // WLAN_CSA_ST_*
  uint8_t count;
  uint8_t new_chan;
  uint8_t stop_tx;             // the announcement asked for silence
  uint8_t reported_chan;
  uint8_t rec[WLAN_CSA_OFFLOAD_EVT_BYTES];
  uint8_t client_registered;
  uint32_t paused;             // this module's pause of the vdev is active
};

// What the offload needs of the device's sequences above it: the vdev pause
// of module 28. The device registers it at module initialisation; nothing
// registered: the vdev is not paused.
struct wlan_csa_offload_dev_ops {
  uint32_t (*pause)(wlan_vdev* vdev, uint32_t module) = nullptr;    // `wlan_vdev_pause`
  uint32_t (*unpause)(wlan_vdev* vdev, uint32_t module) = nullptr;  // `wlan_vdev_unpause`
};
void wlan_csa_offload_register_dev_ops(const wlan_csa_offload_dev_ops* ops);

// Module initialisation: `count` contexts (the per-vdev pool count). 0, or
// -1 when the general arena has no room for them.
int wlan_csa_offload_init(wlan_dev* dev, uint32_t count);
// Station vdevs: the context from vdev create to delete (none free: logged,
// the vdev goes without the offload).
void wlan_csa_offload_vdev_attach(wlan_vdev* vdev);
void wlan_csa_offload_vdev_detach(wlan_vdev* vdev);
// The vdev's context, or null.
wlan_csa_offload_ctx* wlan_csa_offload_ctx_of(const wlan_vdev* vdev);
// Whether the host enabled the offload (0x1a001).
uint32_t wlan_csa_offload_enabled(void);

// 0x1a001 and 0x1a002 ("WLAN RT").
void wlan_csa_offload_wmi_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
extern wmi_dispatch_table wlan_csa_offload_dispatch_table;
// Client 4 of the offload manager on beacons and action frames; always 0.
uint32_t wlan_csa_offload_mgmt_handler(void* ctx, wal_peer* peer, offldmgr_mgmt_buf* buf);
// Tracks an announcement: `csa` the element (id, 3, mode, channel, count) or
// null, `ecsa` the extended one (id or category, 4 or action, mode, class,
// channel, count) or null, with the wide bandwidth and wrapper elements
// (null: absent) of the same frame.
void wlan_csa_offload_track(wlan_csa_offload_ctx* c, const uint8_t* frame, const uint8_t* csa, const uint8_t* ecsa,
                            const uint8_t* wbcs, const uint8_t* wrapper);
void wlan_csa_offload_timer_cb(cmnos_timer* timer, void* arg);
void wlan_csa_offload_flush_timer_cb(cmnos_timer* timer, void* arg);
