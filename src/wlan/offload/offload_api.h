// Host offloads, wake-on-WLAN and P2P: what the device initialisation calls
// (the offload manager itself: offldmgr_api.h).
#pragma once
#include <stdint.h>

struct wlan_dev;
struct wmi_dispatch_table;

enum : uint32_t {
  WLAN_BPF_OFFLOAD_MSG = 72,     // three-word: packet-filter program offload
  WLAN_TDLS_MSG = 42,            // buffer: TDLS work
};

// Module contexts the device keeps.
void* beacon_filter_init(wlan_dev* dev);
void* wow_data_pdev_init(wlan_dev* dev);
void* wlan_gtk_offload_init(wlan_dev* dev, uint32_t count);


// The ANQP offload's WMI table (0x18003, wlan_anqp_offload.cpp), run on the receiving thread;
// registered by the module initialisation.
extern wmi_dispatch_table wlan_anqp_offload_dispatch_table;
void wlan_anqp_offload_wmi_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);

// The wake-on-WLAN host state of the device (0 awake, 1 suspended, 2 wake
// in progress).
struct wlan_dev;
uint8_t wlan_wow_get_state(wlan_dev* dev);
// Waking the host and its wake events: wlan_wow_enhance.h; suspend and
// resume with the notification list: wlan_wow.h.
#include "wlan/offload/wlan_wow_enhance.h"
#include "wlan/offload/wlan_wow.h"
// The beacon and probe-response template offload: wlan_beacon_tx_offload.h.
struct wlan_vdev;
#include "wlan/offload/wlan_beacon_tx_offload.h"
// The latency manager's clients: `fn` gets (argument, level record) on a
// level change; 0 registered.
struct wlan_wlm_level;
typedef void (*wlan_wlm_client_fn)(wlan_vdev* vdev, const wlan_wlm_level* level);
int wlan_wlm_register_client(wlan_vdev* vdev, wlan_wlm_client_fn fn, wlan_vdev* arg, uint32_t client_id);

// ---- what the keepalive reaches ------------------------------------------------------
struct wlan_vdev;
// Sends an ARP frame built from the two IPv4 addresses (network order, in
// this order) to `mac`, with transmit flags; `done` is a local-frame
// completion record (wal_local_txcomp_ctx). 0 when queued.
int _arp_ns_offload_send_local_arp(wlan_vdev* vdev, const uint8_t* ipv4_a, const uint8_t* ipv4_b, const uint8_t* mac,
                                   uint32_t flags, void* done, uint32_t a, uint32_t b);
// A quiet period of an access-point vdev: one of `duration_us` (at most
// 30,000,000 us) after `count` beacon intervals (at most 100) past the next
// TBTT; 1 scheduled (*start_us its local start), 0 refused. A new request
// cancels the one before. `cb` (or none) is told 1 cancelled, 2 started,
// 3 ended.
typedef void (*wlan_quiet_ie_ap_notify)(wlan_vdev* vdev, uint32_t code);
int wlan_quiet_ie_schedule_quiet(uint32_t requester, wlan_vdev* ap, uint32_t duration_us, uint32_t count,
                                 uint32_t* start_us, wlan_quiet_ie_ap_notify cb);

// ---- what the vdev parameters and commands reach ----
// Station quiet periods of a vdev: `duration_us` of quiet every `period_us`
// (0: one period only) from `start_tsf` (vdev TSF, low 32 bits); enable 0 stops
// the schedule.
void wlan_quiet_ie_sta_set_quiet(wlan_vdev* vdev, uint32_t duration_us, uint32_t period_us, uint32_t start_tsf,
                                 uint32_t enable);
// Reliable multicast: wlan_rmc.h.
#include "wlan/offload/wlan_rmc.h"
