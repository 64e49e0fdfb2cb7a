// Roam notifications to firmware clients (thread message 54), the handoff's
// input from other threads (message 55) and the roam history.
#include "wlan/roam/wlan_roam_thread.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/wlan_roam.h"

namespace {
enum : uint32_t {
  REC_MAX = 76,
  REC_TYPE = 0, REC_VDEV = 4, REC_BODY = 8,
  REC4_SSID_LEN = 16, REC4_SSID = 20, REC4_CHAN = 52, REC4_RSSI = 72,
  MSG55_BYTES = 8, MSG55_VDEV = 4, MSG55_VALUE = 5,
  SEQ_WRAP = 255,
  HISTORY_CAP_MASK = 0xff,
};
// Message 54: the callback and the argument, then the record.
constexpr uint32_t kMsgHdr = (uint32_t)(sizeof(wlan_roam_notify_fn) + sizeof(void*));

bool valid_type(uint32_t t) { return t && t <= WLAN_ROAM_NOTIF_ALL && (t & (t - 1)) == 0; }

void recompute_mask(wlan_roam_module* m) {
  m->client_mask = 0;
  for (const wlan_roam_notify_client* c = m->clients; c; c = c->next) m->client_mask |= c->mask;
}

uint32_t build_record(wlan_roam_vdev* r, uint32_t type, uint32_t conn_lost, uint8_t* rec) {
  const uint32_t n = wlan_roam_notify_record_size(type);
  memset(rec, 0, REC_MAX);
  wlan_put_le32(rec + REC_TYPE, type);
  const wlan_vdev* v = r->vdev;
  wlan_put_le32(rec + REC_VDEV, v ? v->id : 0);
  const wlan_roam_candidate* c = r->cur_cnd;
  if (type == WLAN_ROAM_NOTIF_CH_GRANTED) {
    if (c) memcpy(rec + REC_BODY, &c->chan, sizeof c->chan);
  } else if (type == WLAN_ROAM_NOTIF_ROAMED) {
    if (c) memcpy(rec + REC_BODY, c->bssid, 6);
    const uint32_t len = v && v->ssid_len <= WLAN_ROAM_SSID_MAX ? v->ssid_len : 0;
    wlan_put_le32(rec + REC4_SSID_LEN, len);
    if (len) memcpy(rec + REC4_SSID, v->ssid, len);
    if (c) {
      memcpy(rec + REC4_CHAN, &c->chan, sizeof c->chan);
      rec[REC4_RSSI] = (uint8_t)(WLAN_ROAM_RSSI_FLOOR_DBM - c->rssi);
    }
  } else if (type == WLAN_ROAM_NOTIF_HO_END) {
    wlan_put_le32(rec + REC_BODY, conn_lost ? 1 : 0);
  }
  return n;
}
}  // namespace

uint32_t wlan_roam_notify_record_size(uint32_t type) {
  switch (type) {
    case WLAN_ROAM_NOTIF_CH_GRANTED: return 28;
    case WLAN_ROAM_NOTIF_ROAMED: return 76;
    case WLAN_ROAM_NOTIF_HO_END: return 12;
    case WLAN_ROAM_NOTIF_CH_RELEASED:
    case WLAN_ROAM_NOTIF_HO_START:
    case WLAN_ROAM_NOTIF_HO_RESTART:
    case WLAN_ROAM_NOTIF_SYNC_DONE:
    case WLAN_ROAM_NOTIF_SYNC_FAIL: return 8;
    default:
      cmnos_assert("wlan_roam_get_notify_ctxt_size", "wlan_roam_get_notify_ctxt_size", __LINE__);
      return 0;
  }
}

void wlan_roam_notify_register(uint32_t module, uint32_t mask, uint32_t thread, wlan_roam_notify_fn cb, void* arg) {
  wlan_roam_module* m = wlan_roam_module_get();
  if (!m || !cb) return;
  for (wlan_roam_notify_client* c = m->clients; c; c = c->next)
    if (c->module == module && c->cb == cb) {
      c->mask = mask;
      c->thread = thread;
      c->arg = arg;
      recompute_mask(m);
      return;
    }
  wlan_roam_notify_client* n = nullptr;
  for (wlan_roam_notify_client& c : m->client_pool)
    if (!c.used) {
      n = &c;
      break;
    }
  if (!n) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: no notification client left for module %u", module);
    return;
  }
  *n = {nullptr, thread, module, mask, arg, cb, 1};
  wlan_roam_notify_client** tail = &m->clients;
  while (*tail) tail = &(*tail)->next;
  *tail = n;
  recompute_mask(m);
}

void wlan_roam_notify_deregister(uint32_t module, wlan_roam_notify_fn cb) {
  wlan_roam_module* m = wlan_roam_module_get();
  if (!m) return;
  for (wlan_roam_notify_client** p = &m->clients; *p; p = &(*p)->next)
    if ((*p)->module == module && (*p)->cb == cb) {
      wlan_roam_notify_client* gone = *p;
      *p = gone->next;
      gone->used = 0;
      gone->next = nullptr;
      break;
    }
  recompute_mask(m);
}

uint32_t wlan_roam_notify_client_mask(void) {
  const wlan_roam_module* m = wlan_roam_module_get();
  return m ? m->client_mask : 0;
}

void wlan_roam_get_notify_ctxt_size(const wlan_roam_notify_client* c, const uint8_t* record) {
  const uint32_t n = wlan_roam_notify_record_size(wlan_get_le32(record));
  if (!n) return;
  auto* buf = static_cast<uint8_t*>(
      cmnos_thread_msg_buf_alloc(wlan_thread_get(c->thread), WLAN_ROAM_THREAD_MSG_NOTIFY, n + kMsgHdr));
  memset(buf, 0, n + kMsgHdr);
  memcpy(buf, &c->cb, sizeof c->cb);
  memcpy(buf + sizeof c->cb, &c->arg, sizeof c->arg);
  memcpy(buf + kMsgHdr, record, n);
  cmnos_thread_msg_buf_send(wlan_thread_get(c->thread));
}

void wlan_roam_execute_notify(void*, void* buf, uint16_t len) {
  wlan_roam_notify_fn cb = nullptr;
  void* arg = nullptr;
  if (!buf || len < kMsgHdr) {
    cmnos_assert("wlan_roam_execute_notify", "wlan_roam_execute_notify", __LINE__);
    return;
  }
  memcpy(&cb, buf, sizeof cb);
  memcpy(&arg, static_cast<uint8_t*>(buf) + sizeof cb, sizeof arg);
  if (!cb) {
    cmnos_assert("wlan_roam_execute_notify", "wlan_roam_execute_notify", __LINE__);
    return;
  }
  (void)cb(arg, static_cast<uint8_t*>(buf) + kMsgHdr);
}

void wlan_roam_dispatch_notify(wlan_roam_vdev* r, uint32_t type, uint32_t conn_lost) {
  if (!valid_type(type)) {
    cmnos_assert("wlan_roam_sm", "wlan_roam_dispatch_notify", __LINE__);
    return;
  }
  wlan_roam_module* m = r ? r->module : nullptr;
  if (r) wlan_roam_ho_diag_event(r, type);
  if (!m || !(m->client_mask & type)) return;
  m->notify_trace[m->notify_trace_idx++ % WLAN_ROAM_NOTIFY_TRACE] = type;
  uint8_t rec[REC_MAX];
  (void)build_record(r, type, conn_lost, rec);
  if (type == WLAN_ROAM_NOTIF_ROAMED && r->cur_cnd)
    wlan_roam_history_update(r, r->cur_cnd->bssid, r->cur_cnd->chan.freq, (uint16_t)r->ho_trigger_reason);
  if (type == WLAN_ROAM_NOTIF_ROAMED) wlan_roam_stats_save_new_ap(r, r->cur_cnd);
  if (type == WLAN_ROAM_NOTIF_ROAMED || type == WLAN_ROAM_NOTIF_HO_END) {
    wlan_roam_ho_cache_unmark(&r->cache);
    r->cache.list_in_use = 0;
  }
  if (type == WLAN_ROAM_NOTIF_HO_END || type == WLAN_ROAM_NOTIF_SYNC_DONE || type == WLAN_ROAM_NOTIF_SYNC_FAIL)
    wlan_roam_stats_close_record(r, type == WLAN_ROAM_NOTIF_SYNC_DONE);
  for (const wlan_roam_notify_client* c = m->clients; c; c = c->next)
    if (c->mask & type) wlan_roam_get_notify_ctxt_size(c, rec);
}

// ---- message 55 ----

namespace {
void post_ho_msg(uint32_t kind, uint32_t vdev_id, uint32_t value) {
  auto* b = static_cast<uint8_t*>(cmnos_thread_msg_buf_alloc(wlan_thread_get(WLAN_THREAD_RT), WLAN_ROAM_THREAD_MSG_HO,
                                                             MSG55_BYTES));
  memset(b, 0, MSG55_BYTES);
  wlan_put_le32(b, kind);
  b[MSG55_VDEV] = (uint8_t)vdev_id;
  b[MSG55_VALUE] = (uint8_t)value;
  cmnos_thread_msg_buf_send(wlan_thread_get(WLAN_THREAD_RT));
}
}  // namespace

void wlan_roam_post_subnet_result(uint32_t vdev_id, uint32_t result) {
  WLAN_MSG(MSG_LEGACY_MED, "roam: subnet result %u for vdev %u", result, vdev_id);
  post_ho_msg(WLAN_ROAM_HO_MSG_SUBNET, vdev_id, result);
}

void wlan_roam_post_htt_condition(uint32_t vdev_id, uint32_t condition) {
  WLAN_MSG(MSG_LEGACY_MED, "roam: HTT hold condition %u for vdev %u", condition, vdev_id);
  post_ho_msg(WLAN_ROAM_HO_MSG_HTT_COND, vdev_id, condition);
}

void wlan_roam_post_ho_status(uint32_t vdev_id, uint32_t status) {
  WLAN_MSG(MSG_LEGACY_MED, "roam: handoff status %u for vdev %u to WLAN RT", status, vdev_id);
  post_ho_msg(WLAN_ROAM_HO_MSG_STATUS, vdev_id, status);
}

void wlan_roam_post_ho_event(uint32_t vdev_id, uint32_t event) {
  WLAN_MSG(MSG_LEGACY_MED, "roam: handoff event %u for vdev %u to WLAN RT", event, vdev_id);
  post_ho_msg(WLAN_ROAM_HO_MSG_EVENT, vdev_id, event);
}

void wlan_roam_post_ho_deauth_sent(uint32_t vdev_id) { post_ho_msg(WLAN_ROAM_HO_MSG_DEAUTH_SENT, vdev_id, 0); }

void wlan_roam_thread_msg_handler(void*, void* buf, uint16_t len) {
  wlan_roam_module* m = wlan_roam_module_get();
  if (!m || !buf || len < MSG55_BYTES) return;
  const auto* b = static_cast<const uint8_t*>(buf);
  const uint32_t kind = wlan_get_le32(b), vdev_id = b[MSG55_VDEV], value = b[MSG55_VALUE];
  for (uint32_t i = 0; i < m->slot_count; ++i) {
    wlan_roam_vdev& r = m->vdevs[i];
    if (!(r.ctrl & WLAN_ROAM_CTRL_IN_USE) || !r.vdev || !r.ho_initialised || r.vdev->id != vdev_id) continue;
    if (kind == WLAN_ROAM_HO_MSG_STATUS)
      wlan_roam_ho_update_status(&r, value);
    else if (kind == WLAN_ROAM_HO_MSG_EVENT && value <= ROAM_HO_EV_DEAUTH_WAIT_DONE)
      wlan_roam_ho_dispatch(&r, value, nullptr);
    else if (kind == WLAN_ROAM_HO_MSG_DEAUTH_SENT)
      wlan_roam_ho_deauth_sent(&r);
    else if (kind == WLAN_ROAM_HO_MSG_SUBNET)
      wlan_roam_ho_subnet_result(vdev_id, value);
    else if (kind == WLAN_ROAM_HO_MSG_HTT_COND)
      wlan_roam_ho_sync_pause(vdev_id, value);
    else
      WLAN_MSG(MSG_LEGACY_ERROR, "roam: handoff message of kind %u dropped", kind);
    return;
  }
  WLAN_MSG(MSG_LEGACY_MED, "roam: handoff message for vdev %u without a handoff, dropped", vdev_id);
}

void wlan_roam_thread_init(void) {
  wlan_thread_msg_handler_register_var_len_buf(WLAN_ROAM_THREAD_MSG_NOTIFY, wlan_roam_execute_notify);
  wlan_thread_msg_handler_register_var_len_buf(WLAN_ROAM_THREAD_MSG_HO, wlan_roam_thread_msg_handler);
}

// ---- roam history ----

uint32_t wlan_roam_history_capacity(const wlan_roam_vdev* r) {
  const uint32_t cap = r->tried_enable & HISTORY_CAP_MASK;
  if (cap > WLAN_ROAM_HISTORY_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: history capacity %u, %u kept", cap, WLAN_ROAM_HISTORY_MAX);
    return WLAN_ROAM_HISTORY_MAX;
  }
  return cap;
}

void wlan_roam_history_update(wlan_roam_vdev* r, const uint8_t* bssid, uint16_t freq, uint16_t reason) {
  const uint32_t cap = wlan_roam_history_capacity(r);
  if (!cap || !bssid) return;
  wlan_roam_history& h = r->history;
  if (h.count > cap) h.count = (uint8_t)cap;  // a smaller capacity keeps the first entries
  wlan_roam_history_entry* e = nullptr;
  for (uint32_t i = 0; i < h.count; ++i)
    if (memcmp(h.e[i].bssid, bssid, 6) == 0) e = &h.e[i];
  if (!e) {
    if (h.count < cap)
      e = &h.e[h.count++];
    else
      e = &h.e[h.oldest < h.count ? h.oldest : 0];
    memcpy(e->bssid, bssid, 6);
  }
  e->freq = freq;
  e->time_us = (uint64_t)cmnos_get_time_ms() * 1000;
  e->reason = reason;
  e->seq = (uint8_t)(h.counter + 1);
  h.counter = (uint8_t)(h.counter + 1);
  h.lowest = e->seq;
  h.oldest = (uint8_t)(e - h.e);
  for (uint32_t i = 0; i < h.count; ++i)
    if (h.e[i].seq < h.lowest) {
      h.lowest = h.e[i].seq;
      h.oldest = (uint8_t)i;
    }
  if (h.counter == SEQ_WRAP) {
    for (uint32_t i = 0; i < h.count; ++i) h.e[i].seq = (uint8_t)(h.e[i].seq - h.lowest);
    h.counter = (uint8_t)(h.counter - h.lowest);
    h.lowest = 0;
  }
}
