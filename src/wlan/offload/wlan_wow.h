// Wake-on-WLAN suspend and resume: the host's WoW enable (0x13004) and
// wake-up indication (0x13005), the hand-over between "WLAN RT" (the WoW
// owner) and "WLAN BE" (the data path) by thread messages 23 and 24, the
// WMI and HTT hooks that hold, drop or turn into a host wake what goes to a
// host that is not awake, the NACK tracker and the notification list.
#pragma once
#include <stdint.h>

#include "wlan/offload/wlan_wow_enhance.h"

struct wlan_dev;
struct wlan_vdev;
struct wmi_event_buf;
struct wal_pdev_event;

enum : uint32_t {
  // Thread messages.
  WLAN_THREAD_MSG_WOW_DATA = 23,    // to "WLAN BE": codes 1 suspend, 4 resume, 7 wake in progress
  WLAN_THREAD_MSG_WOW_CTRL = 24,    // to the WoW owner: 2 finish suspend, 3 NACK, 5 finish resume
  WLAN_THREAD_MSG_WOW_WAKEUP = 28,  // to the WoW owner: a data thread's wake with its packet
  WOW_DP_MSG_SUSPEND = 1, WOW_DP_MSG_RESUME = 4, WOW_DP_MSG_WAKING = 7,
  WOW_CTRL_MSG_SUSPEND_DONE = 2, WOW_CTRL_MSG_NACK = 3, WOW_CTRL_MSG_RESUME_DONE = 5,
  // The suspend's hooks.
  WOW_WMI_HOOK = 2,
  WOW_HTT_HOOK = 1,
  WOW_HTT_FILTER_BIT = 1,  // the HTT target-to-host filter bit of the suspend
  // NACK tracker limits (milliseconds).
  WOW_NACK_GAP_MS = 4001,
  WOW_NACK_LIMIT_MS = 1800000,
  // Notification records.
  WOW_NOTIF_SUSPENDED = 0, WOW_NOTIF_RESUMED = 1,
  // The lower MAC's pdev event the host may be woken for (wake event 33).
  WOW_PDEV_EVT = 0x400000,
};

// The WoW WMI table (0x13003, 0x13004, 0x13005, 0x13011) on "WLAN RT".
void _wow_wmi_dispatch(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
void wow_wmi_register(void);
// 0x13004 {reserved, pause configuration, flags}: bit 2 option bit 0, with
// it bit 3 option bit 1; bit 4 bit 0 of the second option word.
void _wow_enable_cmd_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
// 0x13005: the host is back.
void _wow_host_wakeup_cmd_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);

// Message 23 on "WLAN BE" and message 24 on the owner thread.
void _wow_data_htt_msg_hdlr(void* arg, uint32_t msg_id, uint64_t code, void* p1, void* p2);
void _wow_ctrl_msg_hdlr(void* arg, uint32_t msg_id, uint64_t code, void* p1, void* p2);
// Message 28 on the owner thread: {reason, extra word, full length,
// copied length, vdev id, packet bytes}.
struct wow_wakeup_msg {
  uint32_t reason;
  uint32_t extra;
  uint32_t len;
  uint32_t copied;
  uint32_t vdev_id;
};
void _wow_wakeup_msg_handler(void* arg, void* buf, uint16_t len);
// Posts message 23 with `code` to the data thread (run in place without it).
void wow_post_data_msg(uint32_t code);

// The notification list: handler(argument, event) for 0 host suspended, 1
// host resumed. A node with the same handler and argument is kept (0); no
// free node: -1 (logged).
int wlan_wow_register_notif_handler(wlan_dev* dev, wlan_wow_notif_fn fn, void* ctx);
void _wow_notify(wow_pdev_ctx* c, uint32_t event);

// WMI hook 2 (on "WLAN RT") and HTT hook 1 (on "WLAN BE") of the suspend.
int _wow_send_wmi_event_to_host(uint32_t event_id, wmi_event_buf* ev, uint32_t len);
int _wow_send_htt_evt_to_host(uint8_t* msg, uint32_t len, uint32_t word);
// The NACK tracker, on each NACK: 1 when NACKs have gone on for the limit
// (logged; the tracking restarts).
int _wow_assert_on_continuous_nack(wow_pdev_ctx* c, uint64_t now_ms);
// The more recent of the BSS peer's activity time and the time stored at suspend.
uint64_t _wow_get_activity_timestamp(wlan_vdev* vdev);
// Pdev event 0x400000: event 0x4015 when wake event 33 is on.
void _wow_pdev_evt_handler(void* obj, wal_pdev_event* ev, void* arg);
// The history rings: record `i` back from the newest (null past the records kept).
const wow_hist_rec* wow_hist_get(const wow_hist_ring* r, uint32_t age);
