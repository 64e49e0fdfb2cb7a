// Management frames while the host is suspended (wlan_wow_mgmt.h).
//
// A frame that no other management client took reaches client 33. From a
// known peer, disassociation, deauthentication and (re)association
// responses may wake the host; from a stranger, the frame's vdev is found by
// address (a station's own address in address 1, an access point's in
// address 3) and authentication and association frames may. An action frame
// wakes the host when its vdev's action wake filter lets its category and
// action through. Whatever wakes nothing is dropped.
#include "wlan/offload/wlan_wow_mgmt.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "tovu.h"
#include "wal/core/obj/wal_peer.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"

namespace {

enum : uint32_t {
  FCS_BYTES = 4,
  HDR_BYTES = 24,
  FC0_TYPE_MASK = 0x0c, FC0_TYPE_MGMT = 0x00,
  ST_ASSOC_REQ = 0, ST_ASSOC_RESP = 1, ST_REASSOC_REQ = 2, ST_REASSOC_RESP = 3, ST_DISASSOC = 10, ST_AUTH = 11,
  ST_DEAUTH = 12, ST_ACTION = 13,
  MAX_ACTION_CODE = 31,
  // 0x13011.
  AF_W_VDEV = 1, AF_W_OP = 2, AF_W_CATEGORIES = 3,
  AF_OP_DEFAULT = 0, AF_OP_REPLACE = 1, AF_OP_ALLOW = 2, AF_OP_BAR = 3,
  NOTIF_SUSPENDED = 0, NOTIF_RESUMED = 1,
};

WLAN_BSS wow_action_wake_filter g_action_filters[WLAN_MAX_VDEVS];

wlan_vdev* vdev_by_id(uint32_t id) {
  wlan_vdev* v = g_wlan_dev && id < WLAN_MAX_VDEVS ? wlan_vdev_find_vdev(g_wlan_dev, id) : nullptr;
  return wlan_vdev_in_use(v) ? v : nullptr;
}

// The first active station vdev whose own address is address 1, or access
// point whose own address is address 3.
wlan_vdev* vdev_of_stranger(const uint8_t* f) {
  wlan_dev* d = g_wlan_dev;
  if (!d) return nullptr;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (!wlan_vdev_in_use(v) || !(v->state_flags & WLAN_VDEV_ST_UP)) continue;
    if (v->type == WLAN_VDEV_TYPE_STA && memcmp(v->mac_addr, f + 4, 6) == 0) return v;
    if (v->type == WLAN_VDEV_TYPE_AP && memcmp(v->mac_addr, f + 16, 6) == 0) return v;
  }
  return nullptr;
}

uint32_t if_event(uint32_t event, uint32_t reason) { return _wow_is_evt_enabled(event) ? reason : 0; }

// The wake reason of an action frame of `v`'s vdev, or 0.
uint32_t action_reason(const wlan_vdev* v, const uint8_t* f, uint32_t len) {
  if (len < WOW_ACTION_MIN_BYTES) {
    WLAN_MSG(MSG_LEGACY_MED, "wow: action frame of %u bytes on vdev %u dropped", len, v->id);
    return 0;
  }
  const wow_action_wake_filter* w = wow_action_wake_filter_of(v->id);
  const uint32_t cat = f[HDR_BYTES], act = f[HDR_BYTES + 1];
  if (!w || !(w->categories[cat / 32] >> (cat % 32) & 1)) return 0;
  if (act > MAX_ACTION_CODE) {
    WLAN_MSG(MSG_LEGACY_MED, "wow: action %u of category %u on vdev %u does not wake", act, cat, v->id);
    return 0;
  }
  return (w->actions[cat] >> act & 1) ? 0u : (uint32_t)WOW_REASON_ACTION;
}

}  // namespace

wow_action_wake_filter* wow_action_wake_filter_of(uint32_t vdev_id) {
  return vdev_id < WLAN_MAX_VDEVS ? &g_action_filters[vdev_id] : nullptr;
}

void wow_action_wake_filter_default(wow_action_wake_filter* f) {
  if (!f) return;
  memset(f->categories, 0xff, sizeof f->categories);
  f->categories[0] = 0xFFFFFFF3u;
  memset(f->actions, 0, sizeof f->actions);
  f->actions[2] = f->actions[3] = 0xFFFFFFFFu;
}

void wlan_wow_mgmt_vdev_init(wlan_vdev* v) {
  if (v) wow_action_wake_filter_default(wow_action_wake_filter_of(v->id));
}

int wlan_wow_mgmt_notif_handler(void* ctx, uint32_t event) {
  if (!offldmgr_get_ctx()) return -1;
  if (event == NOTIF_SUSPENDED)
    return _offldmgr_register_nondata_offload(WOW_MGMT_CLIENT, wow_can_deliver_mgmt_tohost, ctx ? ctx : g_wlan_dev,
                                              WOW_MGMT_FRAME_MASK);
  if (event == NOTIF_RESUMED) _offldmgr_deregister_nondata_offload(WOW_MGMT_CLIENT);
  return 0;
}

uint32_t wow_can_deliver_mgmt_tohost(void*, wal_peer* peer, offldmgr_mgmt_buf* buf) {
  if (!buf || !buf->frame || buf->len < HDR_BYTES + FCS_BYTES) return WOW_MGMT_DROP;
  const uint8_t* f = buf->frame;
  const uint32_t len = buf->len - FCS_BYTES;
  if ((f[0] & FC0_TYPE_MASK) != FC0_TYPE_MGMT) return WOW_MGMT_DROP;
  const uint32_t subtype = f[0] >> 4;
  const wlan_peer* up = peer ? static_cast<const wlan_peer*>(peer->upper) : nullptr;
  wlan_vdev* v = up ? up->vdev : nullptr;
  uint32_t reason = 0;
  if (v) {
    switch (subtype) {
      case ST_DISASSOC: reason = if_event(WOW_EVT_DISASSOC, WOW_REASON_DISASSOC); break;
      case ST_DEAUTH: reason = if_event(WOW_EVT_DEAUTH, WOW_REASON_DEAUTH); break;
      case ST_ASSOC_RESP: reason = if_event(WOW_EVT_DEAUTH, WOW_REASON_ASSOC_RESP); break;
      case ST_REASSOC_RESP: reason = if_event(WOW_EVT_DEAUTH, WOW_REASON_REASSOC_RESP); break;
      default: break;
    }
  } else if ((v = vdev_of_stranger(f)) != nullptr) {
    if (v->type == WLAN_VDEV_TYPE_STA) {
      if (subtype == ST_ASSOC_RESP) reason = if_event(WOW_EVT_DEAUTH, WOW_REASON_ASSOC_RESP);
      if (subtype == ST_AUTH) reason = if_event(WOW_EVT_AUTH, WOW_REASON_AUTH);
    } else {
      if (subtype == ST_AUTH) reason = if_event(WOW_EVT_AUTH, WOW_REASON_AUTH);
      if (subtype == ST_ASSOC_REQ) reason = if_event(WOW_EVT_ASSOC_REQ, WOW_REASON_ASSOC_REQ);
      if (subtype == ST_REASSOC_REQ) reason = if_event(WOW_EVT_DEAUTH, WOW_REASON_REASSOC_REQ);
    }
  }
  if (v && subtype == ST_ACTION) reason = action_reason(v, f, len);
  if (!reason) return WOW_MGMT_DROP;
  _wow_wakeup_host(0, reason, v->id);
  return WOW_MGMT_WOKE;
}

// ---- 0x13011 ----


void _wow_action_wake_filter_cmd_handler(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = tlvs ? wmitlv_struc(tlvs, 0) : nullptr;
  if (!e) return;
  const uint32_t vdev_id = wmitlv_word(e, AF_W_VDEV), op = wmitlv_word(e, AF_W_OP);
  if (!vdev_by_id(vdev_id)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wow: action wake filter for vdev %u, no such vdev", vdev_id);
    return;
  }
  wow_action_wake_filter* w = wow_action_wake_filter_of(vdev_id);
  const wmitlv_array_entry* a = wmitlv_entry(tlvs, 1);
  // The action words: only a whole table counts.
  const bool table = a && a->ptr && a->count >= WOW_ACTION_WORDS;
  if (a && a->ptr && !table)
    WLAN_MSG(MSG_LEGACY_ERROR, "wow: action wake filter of vdev %u: %u action words, %u needed", vdev_id, a->count,
             WOW_ACTION_WORDS);
  uint32_t cats[WOW_ACTION_CATEGORY_WORDS];
  for (uint32_t i = 0; i < WOW_ACTION_CATEGORY_WORDS; ++i) cats[i] = wmitlv_word(e, AF_W_CATEGORIES + i);
  WLAN_MSG(MSG_LEGACY_HIGH, "wow: action wake filter of vdev %u, operation %u", vdev_id, op);
  switch (op) {
    case AF_OP_DEFAULT:
      wow_action_wake_filter_default(w);
      return;
    case AF_OP_REPLACE:
      memcpy(w->categories, cats, sizeof cats);
      break;
    case AF_OP_ALLOW:
      for (uint32_t i = 0; i < WOW_ACTION_CATEGORY_WORDS; ++i) w->categories[i] |= cats[i];
      break;
    case AF_OP_BAR:
      for (uint32_t i = 0; i < WOW_ACTION_CATEGORY_WORDS; ++i) w->categories[i] &= ~cats[i];
      break;
    default:
      return;
  }
  if (!table) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wow: action wake filter of vdev %u without its action table", vdev_id);
    return;
  }
  for (uint32_t c = 0; c < WOW_ACTION_WORDS; ++c) {
    const uint32_t word = wmitlv_array_word(a, c);
    if (op == AF_OP_REPLACE) w->actions[c] = word;
    if (op == AF_OP_ALLOW) w->actions[c] &= ~word;
    if (op == AF_OP_BAR) w->actions[c] |= word;
  }
}
