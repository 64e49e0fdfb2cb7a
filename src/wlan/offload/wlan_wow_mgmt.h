// Management frames while the host is suspended: the fallback management
// client (33) either wakes the host for a frame it wants to see or drops
// the frame. Action frames are judged by a per-vdev action wake filter that
// the host sets with WMI 0x13011.
#pragma once
#include <stdint.h>

#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"

struct wal_peer;
struct wlan_vdev;

enum : uint32_t {
  WOW_MGMT_CLIENT = 33,
  WOW_MGMT_FRAME_MASK = 0xFFFFFF,
  WOW_ACTION_CATEGORY_WORDS = 8,
  WOW_ACTION_WORDS = 256,
  WOW_ACTION_MIN_BYTES = 30,  // shorter action frames are dropped
  WOW_ACTION_FILTER_CMD_BYTES = 44,  // TLV header, vdev id, operation, category bitmap
  // Wake reasons and the wake events that allow them.
  WOW_REASON_DEAUTH = 3, WOW_REASON_DISASSOC = 4, WOW_REASON_AUTH = 15, WOW_REASON_ASSOC_REQ = 16,
  WOW_REASON_ASSOC_RESP = 35, WOW_REASON_REASSOC_REQ = 36, WOW_REASON_REASSOC_RESP = 37, WOW_REASON_ACTION = 38,
  WOW_EVT_DEAUTH = 2, WOW_EVT_DISASSOC = 8, WOW_EVT_AUTH = 12, WOW_EVT_ASSOC_REQ = 13,
  // wow_can_deliver_mgmt_tohost results.
  WOW_MGMT_DROP = 1, WOW_MGMT_WOKE = 2,
};

// The action wake filter of a vdev: bit c of the category bitmap lets
// category c wake the host; bit a of action word c keeps action a of
// category c from waking it.
struct wow_action_wake_filter {
  uint32_t categories[WOW_ACTION_CATEGORY_WORDS];
  uint32_t actions[WOW_ACTION_WORDS];
};

// The vdev's filter (null for an id beyond the table).
wow_action_wake_filter* wow_action_wake_filter_of(uint32_t vdev_id);
// Restores the defaults: every category but 2 and 3 may wake, all actions of
// those two may not.
void wow_action_wake_filter_default(wow_action_wake_filter* f);
// Vdev create: the vdev's filter starts at the defaults.
void wlan_wow_mgmt_vdev_init(wlan_vdev* vdev);

// The notification handler of the device initialisation: host suspended
// (0) registers client 33, host resumed (1) deregisters it.
int wlan_wow_mgmt_notif_handler(void* ctx, uint32_t event);
// Client 33: 1 the frame is dropped, 2 the host was woken (the frame goes on).
uint32_t wow_can_deliver_mgmt_tohost(void* ctx, wal_peer* peer, offldmgr_mgmt_buf* buf);

// WMI 0x13011 on "WLAN RT" (in the WoW WMI table): operation 0 defaults, 1
// replace, 2 allow the given categories and actions, 3 bar them.
void _wow_action_wake_filter_cmd_handler(void*, uint32_t cmd_id, void* tlvs, uint32_t len);
