// The vdev record: the lookups of a vdev by id, by address and by its
// lower-MAC vdev, the vdev lock, the vdev history and the simple vdev
// events. Creation, attach and deletion are wlan_vdev.cpp.
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

CMNOS_ASSERT_FILE("wlan_vdev_obj");

namespace {
constexpr uint32_t WLAN_HIST_REC_BYTES = 32;
}  // namespace

wlan_vdev* wlan_vdev_find_vdev(wlan_dev* d, uint32_t id) {
  if (!d || id >= WLAN_MAX_VDEVS || id >= d->vdev_count) return nullptr;
  return d->vdevs[id];
}

void wlan_vdev_lock(void) {
  if (g_wlan_dev) cmnos_rmutex_lock(&g_wlan_dev->vdev_lock);
}
void wlan_vdev_unlock(void) {
  if (g_wlan_dev) cmnos_rmutex_unlock(&g_wlan_dev->vdev_lock);
}

void wlan_vdev_history_record(wlan_dev* d, uint32_t op, wlan_vdev* v, uint8_t mac_id) {
  if (!d->vdev_hist || !d->vdev_hist_size) return;
  uint8_t* r = d->vdev_hist + WLAN_HIST_REC_BYTES * d->vdev_hist_next;
  memset(r, 0, WLAN_HIST_REC_BYTES);
  wlan_put_le32(r, op);
  // The time stays 0: the cycle-timestamp switch is off.
  wlan_put_le32(r + 16, (uint32_t)(uintptr_t)__builtin_return_address(0));
  wlan_put_le32(r + 24, (uint32_t)(uintptr_t)v);
  r[28] = mac_id;
  d->vdev_hist_next = (uint16_t)((d->vdev_hist_next + 1) % d->vdev_hist_size);
}

uint32_t wlan_vdev_mac_thread(const wlan_vdev* v) {
  // The MAC's transmit thread is its pdev's pause thread.
  const wal_pdev* p = v->mac_id < WAL_MAX_MACS ? v->dev->wal_devs[v->mac_id] : nullptr;
  return p ? p->pause_thread : WLAN_THREAD_TAC0;
}

void wlan_vdev_simple_event(wlan_vdev* v, uint32_t event_id, uint32_t tag) {
  // WMI sends on "WLAN RT" (its pipe's counters are that thread's): from
  // another thread (the delete completion on the MAC's thread, the stop's
  // queues-drained notifier) the event goes there as thread message 62.
  const int32_t self = cmnos_thread_self_id();
  if (self < 0 || self == (int32_t)WLAN_THREAD_RT || cmnos_thread_started_count() == 0) {
    const wmi_vdev_view view = {v->id, 0, v->type};
    _wmi_vdev_simple_event(&view, event_id, tag);
    return;
  }
  const wmi_send_evt_msg h = {event_id, (uint16_t)WMI_VDEV_SIMPLE_LEN, (uint16_t)WMI_EVT_CLASS_LARGE_3};
  cmnos_thread_ctxt* rt = wlan_thread_get(WLAN_THREAD_RT);
  uint8_t* m = static_cast<uint8_t*>(cmnos_thread_msg_buf_alloc(rt, WMI_MSG_SEND_EVT, sizeof h + WMI_VDEV_SIMPLE_LEN));
  memcpy(m, &h, sizeof h);
  wlan_put_le32(m + sizeof h, wmitlv_hdr(tag, 4));
  wlan_put_le32(m + sizeof h + 4, v->id);
  cmnos_thread_msg_buf_send(rt);
}

// ---- the device's views of its vdevs ---------------------------------------------------

wlan_vdev* wlan_find_vdev_by_mac(wlan_dev* d, const uint8_t* mac) {
  if (!d || !mac) return nullptr;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (v && !wlan_vdev_is_free(v) && memcmp(v->mac_addr, mac, 6) == 0) return v;
  }
  return nullptr;
}

wlan_vdev* wlan_vdev_wal_vdev_to_vdev(const wal_vdev* wal) {
  wlan_dev* d = g_wlan_dev;
  if (!d || !wal) return nullptr;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (v && !wlan_vdev_is_free(v) && v->wal == wal) return v;
  }
  return nullptr;
}

namespace {
WLAN_BSS wlan_vdev_link_param_fn g_wlan_vdev_link_param;
}  // namespace

void wlan_vdev_link_param_register(wlan_vdev_link_param_fn fn) { g_wlan_vdev_link_param = fn; }

void wlan_vdev_set_link_param(wlan_vdev* v, uint32_t value) {
  if (!v || !v->link || !g_wlan_vdev_link_param) return;
  g_wlan_vdev_link_param(v->link, WLAN_VDEV_LINK_PARAM_CHAIN_LIMIT, value);
}

void wlan_vdev_set_roam_flag(wlan_vdev* v) {
  if (!v) return;
  v->pz.flag_word |= WLAN_VDEV_PZ_ROAM;
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u roaming", v->id);
}

void wlan_vdev_clear_roam_flag(wlan_vdev* v) {
  if (!v || !(v->pz.flag_word & WLAN_VDEV_PZ_ROAM)) return;
  v->pz.flag_word &= ~WLAN_VDEV_PZ_ROAM;
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u no longer roaming", v->id);
}
