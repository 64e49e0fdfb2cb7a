// Periodic AP-beacon forwarding of a station vdev.
#include "wlan/offload/wlan_bcn_fwd.h"

#include <string.h>

#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/conn/wlan_beacon.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"

namespace {

// Each station vdev has one record that cycles through idle, armed and waiting. arm() starts the
// timer and lets the radio sleep, timer_cb() asks for it to stay awake, and handler() takes the
// next beacon of the access point, arms the following round and picks the verdict. Parameter 146
// enters through wlan_bcn_fwd_set_param(), which attaches or updates the record. Vdev up and down
// events then start and stop the cycle, so a record can be attached long before it is armed.
constexpr uint32_t kBintvalDefault = 100, kTuUs = 1024;
constexpr uint32_t kWalPeerFlagNoFwd = 1u << 2;
constexpr uint32_t kAddr2 = 10;

WLAN_BSS wlan_bcn_fwd g_bcn_fwd[WLAN_MAX_VDEVS];

void* arbiter_of(const wlan_vdev* v) {
  if (!v->dev || v->mac_id >= WAL_MAX_MACS) return nullptr;
  const wlan_pdev* p = v->dev->pdev[v->mac_id];
  return p ? p->pm_arbiter : nullptr;
}
bool active(const wlan_vdev* v) { return (v->state_flags & WLAN_VDEV_ST_UP) != 0; }

// Declared ahead because hold_client() registers it while its body calls arm(), which in turn
// calls hold_client().
uint32_t handler(void*, wal_peer* peer, offldmgr_mgmt_buf* buf);

// client_held keeps registrations and deregistrations paired. It stays 0 when registration fails,
// so a later arm() with register_client set tries again.
void hold_client(wlan_bcn_fwd* r) {
  if (r->client_held) return;
  if (_offldmgr_register_nondata_offload(WLAN_BCN_FWD_CLIENT, handler, nullptr, WLAN_BCN_FWD_FRAME_MASK) == 0)
    r->client_held = 1;
}
void drop_client(wlan_bcn_fwd* r) {
  if (!r->client_held) return;
  r->client_held = 0;
  _offldmgr_deregister_nondata_offload(WLAN_BCN_FWD_CLIENT);
}

// Does nothing but log unless a period is set, the vdev is up and the record is attached.
// register_client is false where an earlier arm() has already dealt with the client.
void arm(wlan_bcn_fwd* r, bool register_client) {
  wlan_vdev* v = r->vdev;
  if (!r->period || !v || !active(v) || !r->attached) {
    WLAN_MSG(MSG_LEGACY_MED, "bcn fwd: not armed: N %u active %u attached %u", r->period, v && active(v) ? 1u : 0u,
             r->attached);
    return;
  }
  const uint32_t b = v->bintval ? v->bintval : kBintvalDefault;
  // Truncated to whole milliseconds: 100 TU gives 102, not 102.4.
  const uint64_t bms = (uint64_t)b * kTuUs / 1000;
  // Milliseconds since the TBTT that passed last.
  uint64_t e = 0;
  const uint64_t next = wlan_beacon_get_next_tbtt(v);
  const uint32_t bi_us = wlan_beacon_get_beacon_interval(v);
  if (next && v->wal) {
    // The last TBTT is the next one minus one interval. The signed 32-bit difference survives a
    // wrap of the TSF, and a negative result counts as 0 elapsed.
    const int32_t since = (int32_t)(wal_vdev_get_tsf32(v->wal) - (uint32_t)(next - bi_us));
    e = since > 0 ? (uint32_t)since / 1000 : 0;
  }
  const uint64_t nb = (uint64_t)r->period * bms;
  const int64_t t = (int64_t)nb - WLAN_BCN_FWD_LEAD_MS;
  // With N = 10 and 102 ms intervals, t is 1020 - 25 = 995, so 40 ms past the TBTT the delay is
  // 955 ms.
  int64_t delay = t - (int64_t)e;
  // The wake point has already passed, so aim one beacon later: N = 1 gives t = 77, and at e = 80
  // the delay is -3 + 102 = 99 ms.
  if ((int64_t)e >= t) delay += (int64_t)bms;
  if (delay < 1) delay = 1;
  cmnos_timer_arm(&r->timer, (uint64_t)delay * 1000, 0);
  r->state = WLAN_BCN_FWD_ARMED;
  wlan_resmgr_pm_request(arbiter_of(v), r->requester, WLAN_RESMGR_PM_ALLOW_SLEEP);
  if (register_client) hold_client(r);
  WLAN_MSG(MSG_LEGACY_MED, "bcn fwd: vdev %u wakes in %u ms (%u ms past the TBTT)", v->id, (uint32_t)delay,
           (uint32_t)e);
}

// An idle record returns early, so repeated down and stop events are harmless. The closing request
// withdraws a hold that timer_cb() may have placed.
void disarm(wlan_bcn_fwd* r, bool deregister_client) {
  if (r->state == WLAN_BCN_FWD_IDLE) return;
  cmnos_timer_disarm(&r->timer);
  r->state = WLAN_BCN_FWD_IDLE;
  if (deregister_client) drop_client(r);
  wlan_resmgr_pm_request(arbiter_of(r->vdev), r->requester, WLAN_RESMGR_PM_ALLOW_SLEEP);
}

void timer_cb(cmnos_timer*, void* arg) {
  wlan_bcn_fwd* r = static_cast<wlan_bcn_fwd*>(arg);
  if (!r->vdev) return;
  // This hold lasts until arm() or disarm() allows sleep again. If the expected beacon is missed,
  // the record keeps waiting for a later one.
  wlan_resmgr_pm_request(arbiter_of(r->vdev), r->requester, WLAN_RESMGR_PM_HOLD_AWAKE);
  r->state = WLAN_BCN_FWD_WAITING;
}

void vdev_evt(wlan_vdev* v, wlan_vdev_event* ev, void* ctx) {
  wlan_bcn_fwd* r = static_cast<wlan_bcn_fwd*>(ctx);
  if (!ev || !r || r->vdev != v) return;
  if (ev->code == WLAN_VDEV_EV_DOWN || ev->code == WLAN_VDEV_EV_STOP)
    disarm(r, true);
  else if (ev->code == WLAN_VDEV_EV_UP)
    arm(r, true);
}

uint32_t handler(void*, wal_peer* peer, offldmgr_mgmt_buf* buf) {
  const wlan_peer* p = peer && !(peer->addr_flags & kWalPeerFlagNoFwd) ? static_cast<wlan_peer*>(peer->upper) : nullptr;
  wlan_bcn_fwd* r = p && p->vdev ? wlan_bcn_fwd_of(p->vdev) : nullptr;
  // Only the waiting state accepts a beacon, so those arriving before the timer fires are left to
  // others.
  if (!r || r->vdev != p->vdev || r->state != WLAN_BCN_FWD_WAITING || !r->period || !r->attached)
    return OFFLDMGR_NOT_MINE;
  // The length check covers the 16 bytes up to the end of address 2, which must be the peer's own
  // MAC address.
  if (!buf || !buf->frame || buf->len <= 4 || buf->len < kAddr2 + 6 || memcmp(buf->frame + kAddr2, p->mac_addr, 6))
    return OFFLDMGR_NOT_MINE;
  wlan_vdev* v = p->vdev;
  WLAN_MSG(MSG_LEGACY_MED, "bcn fwd: vdev %u beacon of %u bytes", v->id, buf->len);
  // Armed before the verdict, so the cycle continues whatever happens to this frame.
  arm(r, false);
  switch (wlan_wow_get_state(v->dev)) {
    case 0:
      return OFFLDMGR_PASS;
    case 1:
      // The host sleeps and asked not to be woken, so the beacon is not claimed.
      if (!r->wake) return OFFLDMGR_NOT_MINE;
      _wow_wakeup_host(0, WLAN_BCN_FWD_WAKE_REASON, v->id);
      return OFFLDMGR_PASS;
    default:
      return OFFLDMGR_NOT_MINE;
  }
}

}  // namespace

wlan_bcn_fwd* wlan_bcn_fwd_of(const wlan_vdev* v) {
  if (!v || v->id >= WLAN_MAX_VDEVS || v->type != WLAN_VDEV_TYPE_STA) return nullptr;
  return &g_bcn_fwd[v->id];
}

void wlan_bcn_fwd_set_param(wlan_vdev* v, uint32_t value) {
  wlan_bcn_fwd* r = wlan_bcn_fwd_of(v);
  if (!r) {
    WLAN_MSG(MSG_LEGACY_HIGH, "vdev param 146: vdev %u is no station", v ? v->id : 0xffu);
    return;
  }
  // Bit 31 is inverted into wake: 0x8000000A means every 10th beacon without waking the host, 10
  // the same with waking.
  const uint32_t n = value & 0x7fffffffu, wake = value >> 31 ? 0u : 1u;
  if (r->attached && r->vdev == v)
    wlan_bcn_fwd_update(n, wake, v);
  else
    wlan_bcn_fwd_attach(n, wake, v);
}

void wlan_bcn_fwd_attach(uint32_t n, uint32_t wake, wlan_vdev* v) {
  wlan_bcn_fwd* r = wlan_bcn_fwd_of(v);
  // A period of 0 on an unattached record therefore changes nothing.
  if (!r || !n) return;
  if (r->attached) wlan_bcn_fwd_detach(r);  // a record left by an older vdev of this id
  r->wake = wake;
  r->state = WLAN_BCN_FWD_IDLE;
  // Set before the notification handler is registered, because wlan_bcn_fwd_detach() ignores a
  // record without a vdev and the failure path relies on it.
  r->vdev = v;
  r->period = n;
  r->requester = wlan_resmgr_pm_create_instance(arbiter_of(v), WLAN_BCN_FWD_PM_REQ_ID, v->id);
  cmnos_timer_setfn(&r->timer, timer_cb, r);
  r->attached = 1;
  if (wlan_vdev_register_notif_handler(v, vdev_evt, r) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "bcn fwd: vdev %u notifications not registered, detached", v->id);
    wlan_bcn_fwd_detach(r);
    return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "bcn fwd: vdev %u every %u beacons, wake %u", v->id, n, wake);
  // A vdev that is already up may send no further up event, so the first round starts here.
  if (active(v)) arm(r, true);
}

void wlan_bcn_fwd_update(uint32_t n, uint32_t wake, wlan_vdev* v) {
  wlan_bcn_fwd* r = wlan_bcn_fwd_of(v);
  if (!r || (n == r->period && wake == r->wake)) return;
  r->wake = wake;
  // A change of wake alone takes effect at the next beacon without disturbing the running timer.
  if (n == r->period) return;
  r->period = n;
  WLAN_MSG(MSG_LEGACY_HIGH, "bcn fwd: vdev %u now every %u beacons", v->id, n);
  if (!n) {
    wlan_bcn_fwd_detach(r);
    return;
  }
  // The client stays registered across the restart, and the delay is recomputed from the new
  // period.
  disarm(r, false);
  arm(r, false);
}

// Safe to repeat, since the cleared record has no vdev. The requester must allow sleep before it
// is deleted, and the record is wiped last because the earlier steps still read it.
void wlan_bcn_fwd_detach(wlan_bcn_fwd* r) {
  if (!r || !r->vdev) return;
  wlan_vdev* v = r->vdev;
  cmnos_timer_disarm(&r->timer);
  cmnos_timer_done(&r->timer);
  drop_client(r);
  (void)wlan_vdev_unregister_notif_handler(v, vdev_evt, r);
  if (r->requester) {
    wlan_resmgr_pm_request(arbiter_of(v), r->requester, WLAN_RESMGR_PM_ALLOW_SLEEP);
    wlan_resmgr_pm_delete_instance(arbiter_of(v), r->requester);
  }
  *r = wlan_bcn_fwd{};
}

void wlan_bcn_fwd_vdev_delete(wlan_vdev* v) {
  wlan_bcn_fwd* r = wlan_bcn_fwd_of(v);
  // The pointer comparison protects a record that belongs to another vdev with the same id.
  if (r && r->vdev == v) wlan_bcn_fwd_detach(r);
}

void wlan_bcn_fwd_unit_test(wlan_vdev* v, const uint32_t* args, uint32_t n) {
  if (n < 2 || !wlan_vdev_in_use(v)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "bcn fwd ut: %u arguments, vdev %u: ignored", n, v ? 1u : 0u);
    return;
  }
  wlan_bcn_fwd_set_param(v, args[1]);
}
