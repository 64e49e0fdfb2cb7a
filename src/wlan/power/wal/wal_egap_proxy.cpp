// The green-AP watches of the lower MAC.
#include "wlan/power/wal/wal_egap_proxy.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"

CMNOS_ASSERT_FILE("wal_egap_proxy");

namespace {

constexpr uint32_t kMacs = 2;
constexpr uint16_t kFcTypeMask = 0x0c, kFcTypeMgmt = 0x00, kFcTypeData = 0x08, kFcPm = 0x1000;
constexpr uint32_t kSubDisassoc = 10, kSubDeauth = 12, kSubAction = 13;

struct mac_pool {
  wal_egap_proxy rec[WAL_EGAP_PROXIES_PER_MAC];
  uint32_t users;
};
WLAN_BSS mac_pool g_egap[kMacs];

mac_pool* pool_of(const wal_vdev* v) {
  return v && v->pdev && v->pdev->pdev_id < kMacs ? &g_egap[v->pdev->pdev_id] : nullptr;
}

wal_egap_proxy* must(wal_vdev* v, const char* fn) {
  wal_egap_proxy* r = wal_egap_proxy_of(v);
  if (!r) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  return r;
}

}  // namespace

wal_egap_proxy* wal_egap_proxy_of(const wal_vdev* v) {
  mac_pool* p = pool_of(v);
  if (!p) return nullptr;
  for (wal_egap_proxy& r : p->rec)
    if (r.vdev == v) return &r;
  return nullptr;
}

void wal_egap_proxy_attach(wal_vdev* v) {
  mac_pool* p = pool_of(v);
  if (!p || wal_egap_proxy_of(v)) return;
  if (p->users >= WAL_EGAP_PROXIES_PER_MAC) {
    WLAN_MSG(MSG_LEGACY_ERROR, "egap proxy: vdev %u: the MAC's %u records are in use", v->vdev_id,
             WAL_EGAP_PROXIES_PER_MAC);
    return;
  }
  for (wal_egap_proxy& r : p->rec)
    if (!r.vdev) {
      r = wal_egap_proxy{};
      r.vdev = v;
      r.pool = p;
      ++p->users;
      return;
    }
}

namespace {
uint32_t ev(const wal_egap_proxy* r) { return __atomic_load_n(&r->events, __ATOMIC_ACQUIRE); }
void ev_or(wal_egap_proxy* r, uint32_t bits) { __atomic_fetch_or(&r->events, bits, __ATOMIC_ACQ_REL); }
void ev_clear(wal_egap_proxy* r, uint32_t bits) { __atomic_fetch_and(&r->events, ~bits, __ATOMIC_ACQ_REL); }
}  // namespace

void wal_egap_proxy_detach(wal_vdev* v) {
  wal_egap_proxy* r = wal_egap_proxy_of(v);
  if (!r) return;
  mac_pool* p = static_cast<mac_pool*>(r->pool);
  *r = wal_egap_proxy{};
  if (p && p->users) --p->users;
}

// The upper MAC arms and disarms the watches on its thread while the lower
// MAC's threads test and clear them: every access to the word is atomic.
void _wal_egap_enable_event(wal_vdev* v, uint32_t bits) { ev_or(must(v, __func__), bits); }
void _wal_egap_disable_event(wal_vdev* v, uint32_t bits) { ev_clear(must(v, __func__), bits); }
uint32_t _wal_egap_is_event_enabled(wal_vdev* v, uint32_t bits) {
  return (ev(must(v, __func__)) & bits) ? 1 : 0;
}

void wal_egap_proxy_set_target(wal_vdev* v, uint32_t count) {
  wal_egap_proxy* r = wal_egap_proxy_of(v);
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "egap proxy: no record for the target of vdev %u", v ? v->vdev_id : 0xffu);
    return;
  }
  r->target = (uint16_t)count;
}

int wal_egap_send_msg(uint32_t type, wal_vdev* v, const void* payload) {
  cmnos_thread_ctxt* th = v && v->pdev ? wlan_thread_get(v->pdev->ctrl_thread) : nullptr;
  void* buf = th ? cmnos_thread_msg_buf_try_alloc(th, WAL_EGAP_MSG, sizeof(wal_egap_msg)) : nullptr;
  if (!buf) {
    // Stations on the air drive these; a full ring must not stop the MAC.
    WLAN_MSG(MSG_LEGACY_ERROR, "egap proxy: message 65 type %u dropped (no message)", type);
    return -1;
  }
  wal_egap_msg m{};
  m.type = type;
  m.vdev = v;
  if (payload && type != WAL_EGAP_MSG_LMAC_EVENT) memcpy(m.payload, payload, sizeof m.payload);
  memcpy(buf, &m, sizeof m);
  cmnos_thread_msg_buf_send(th);
  return 0;
}

void wal_egap_rx_hook(wal_vdev* v, const void* record, uint32_t len, uint16_t fc) {
  wal_egap_proxy* r = wal_egap_proxy_of(v);
  if (!r || !(ev(r) & WAL_EGAP_EV_AWAKE_FRAME)) return;
  const uint32_t subtype = (fc >> 4) & 0xf;
  bool pm = false;
  if ((fc & kFcTypeMask) == kFcTypeData ||
      ((fc & kFcTypeMask) == kFcTypeMgmt && (subtype == kSubDisassoc || subtype == kSubDeauth || subtype == kSubAction)))
    pm = (fc & kFcPm) != 0;
  if (pm) return;
  uint8_t payload[WAL_EGAP_PAYLOAD_BYTES] = {};
  if (record) memcpy(payload, record, len < sizeof payload ? len : sizeof payload);
  ev_clear(r, WAL_EGAP_EV_AWAKE_FRAME);
  (void)wal_egap_send_msg(WAL_EGAP_MSG_AWAKE_FRAME, v, payload);
}

void wal_egap_proxy_sleep_count(wal_vdev* v, uint32_t count) {
  wal_egap_proxy* r = wal_egap_proxy_of(v);
  if (!r) return;
  r->sleeping = (uint16_t)count;
  const bool watch = (ev(r) & WAL_EGAP_EV_ALL_ASLEEP_WATCH) != 0;
  if (watch && r->sleeping == r->target) {
    ev_or(r, WAL_EGAP_EV_ALL_ASLEEP);
  } else if (watch && (ev(r) & WAL_EGAP_EV_ALL_ASLEEP)) {
    ev_clear(r, WAL_EGAP_EV_ALL_ASLEEP);
  } else {
    return;
  }
  uint8_t payload[WAL_EGAP_PAYLOAD_BYTES] = {};
  const uint32_t mark = WAL_EGAP_SLEEP_COUNT_MARK;
  memcpy(payload, &mark, sizeof mark);
  memcpy(payload + sizeof mark, &r->sleeping, sizeof r->sleeping);
  (void)wal_egap_send_msg(WAL_EGAP_MSG_SLEEP_COUNT, v, payload);
}

void wal_egap_event_handler(wal_vdev* v, uint32_t event) {
  wal_egap_proxy* r = wal_egap_proxy_of(v);
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "egap proxy: event 0x%x without a vdev or record", event);
    return;
  }
  if (event != WAL_EGAP_LMAC_EVENT || !(ev(r) & WAL_EGAP_EV_LMAC)) return;
  ev_clear(r, WAL_EGAP_EV_LMAC);
  (void)wal_egap_send_msg(WAL_EGAP_MSG_LMAC_EVENT, v, nullptr);
}

void wal_egap_pdev_event_handler(void*, wal_pdev_event* ev, void* arg) {
  if (!ev) return;
  wal_egap_event_handler(static_cast<wal_vdev*>(arg), ev->type);
}
