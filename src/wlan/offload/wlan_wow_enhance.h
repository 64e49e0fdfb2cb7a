// Host wake-up and wake reasons: the wake record of a suspend, the host's
// wake-event bitmaps (0x13003) and the wake-up event (0x13001).
#pragma once
#include <stdint.h>

#include "os/wlan_data.h"

struct wlan_dev;
struct wmi_dispatch_table;

enum : uint32_t {
  WOW_WAKE_PKT_MAX = 148,           // bytes of the wake packet kept
  WOW_EVT_WORDS = 4,                // events 0 to 127
  WOW_EVT_MAX = WOW_EVT_WORDS * 32 - 1,
  WOW_WAKE_REASON_NONE = 0xffffffffu,
  WOW_HOST_AWAKE = 0, WOW_HOST_SUSPENDED = 1, WOW_HOST_WAKING = 2,
  WOW_WAKEUP_EVT_MAX_BYTES = 372,
};

// A record of the suspend's history rings: an event or message kept while
// the host was not awake (time from the cycle counter, 0 when it is off).
struct wow_hist_rec {
  uint64_t time;
  uint32_t id;  // WMI event id or HTT message type
  uint32_t words[3];
};
enum : uint32_t { WOW_HIST_RECS = 50, WOW_NOTIF_NODES = 20 };
struct wow_hist_ring {
  wow_hist_rec* recs;
  uint16_t next;
  uint16_t size;
};

// The record the notification list hands its handlers: 0 host suspended,
// 1 host resumed.
struct wow_notif_rec {
  uint32_t event;
};
typedef int (*wlan_wow_notif_fn)(void* ctx, uint32_t event);
struct wow_notif_node {
  wow_notif_node* next;
  wlan_wow_notif_fn handler;
  void* arg;
};

// Suspends that the host keeps asking for while frames are pending.
struct wow_nack_tracker {
  uint32_t active;
  uint64_t first_ms;
  uint64_t elapsed_ms;
  uint64_t last_ms;
};

// Per vdev: the wake events the host enabled on it, and the BSS peer's
// activity time when the host suspended.
struct wow_vdev_ctx {
  uint32_t in_use;
  uint32_t evt_bitmap[WOW_EVT_WORDS];
  uint64_t suspend_activity_ts;
};

// One per device, made by _wow_pdev_init. The host state is written on
// the owner thread ("WLAN RT") and the data-path state on "WLAN BE"; both
// are read from every thread, so they are loaded and stored atomically.
struct wow_pdev_ctx {
  wlan_dev* dev;
  uint32_t wake_reason;  // of the current suspend; WOW_WAKE_REASON_NONE when none
  uint32_t wake_extra;   // extra word of the wake packet
  uint32_t wake_pkt_len; // full length of the wake packet
  uint8_t wake_pkt[WOW_WAKE_PKT_MAX];
  uint32_t wake_pkt_copied;  // at most WOW_WAKE_PKT_MAX
  uint32_t host_state;       // WOW_HOST_*
  uint32_t wake_vdev_id;
  uint32_t evt_bitmap[WOW_EVT_WORDS];  // OR of the vdevs' bitmaps
  uint32_t dp_state;                   // the data path's view (WOW_HOST_*)
  wow_vdev_ctx* vdevs;                 // one per configured vdev
  uint32_t pause_cfg;                  // interface pause configuration of the enable command
  wow_hist_ring wmi_hist;
  wow_hist_ring htt_hist;
  uint32_t owner_thread;               // index of the thread that made the context
  uint32_t options;                    // bits 0 and 1 from the enable flags
  uint32_t options2;                   // bit 0 from the enable flags
  wow_nack_tracker nack;
  wow_notif_node notif_pool[WOW_NOTIF_NODES];
  wow_notif_node* notif_head;
  wow_notif_node* notif_tail;
  uint32_t pkt_info_sent, pkt_sent;    // marks of the wake-up event sequence
};

inline uint32_t wow_host_state_of(const wow_pdev_ctx* c) {
  return c ? __atomic_load_n(&c->host_state, __ATOMIC_ACQUIRE) : (uint32_t)WOW_HOST_AWAKE;
}
inline uint32_t wow_dp_state_of(const wow_pdev_ctx* c) {
  return c ? __atomic_load_n(&c->dp_state, __ATOMIC_ACQUIRE) : (uint32_t)WOW_HOST_AWAKE;
}

// The host state; everyone that follows it is told.
void _wow_set_host_state(wow_pdev_ctx* c, uint32_t state);

// The device's context (none before _wow_pdev_init).
wow_pdev_ctx* wow_pdev_ctx_get(void);
void* _wow_pdev_init(wlan_dev* dev);
// The vdev's context, made when the vdev is made (its bitmap cleared);
// none for an id beyond the configured vdevs.
wow_vdev_ctx* _wow_vdev_init(uint32_t vdev_id);
void _wow_vdev_deinit(uint32_t vdev_id);

// Whether the host enabled event `event` on the device (false above 127).
int _wow_is_evt_enabled(uint32_t event);
// Whether the host enabled event `event` on vdev `vdev_id`.
int _wow_is_vdev_evt_enabled(uint32_t vdev_id, uint32_t event);

// Wakes the host for `reason` without a packet (the first argument names no
// context: the device's is used).
void _wow_wakeup_host(uint32_t ctx, uint32_t reason, uint32_t vdev_id);
// A data thread's wake with the packet that caused it: only while the data
// path is suspended (a second wake of the same burst is refused).
// `extra` is the wake packet's extra word (a pattern's slot index, the wake
// timer's word) and `vdev_id` the vdev the wake-up event names (a raiser
// that names none wakes on vdev 0).
void _wow_wakeup_host_rx_frame(uint32_t reason, const uint8_t* frame, uint32_t len, uint32_t extra = 0,
                               uint32_t vdev_id = 0);
// Records the wake and asks the host interface to wake the host; nothing
// while the host is not suspended.
void _wow_do_wakeup(wow_pdev_ctx* c, uint32_t reason, const uint8_t* pkt, uint32_t len, uint32_t extra,
                    uint32_t vdev_id);
// The suspend's wake record starts empty (reason none, no packet, vdev 0).
void _wow_wakeup_record_reset(wow_pdev_ctx* c);
// Sends the wake-up event(s) 0x13001 with the recorded wake and the GTK
// rekey status of each vdev that offloads it.
void _wow_setup_wakeup_event(wow_pdev_ctx* c);

// 0x13003: {vdev id, enable, event bitmap[4]}.
void wow_enable_disable_wake_event_cmd_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
// (registered with the WoW WMI table, wlan_wow.h)
