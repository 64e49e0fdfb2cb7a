// Quiet periods of an access-point vdev.
#include "wlan/offload/wlan_quiet_ie_ap.h"

#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_vdev.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

CMNOS_ASSERT_FILE("wlan_quiet_ie_ap");

WLAN_BSS uint32_t g_wlan_quiet_ap_ut_codes[4];

namespace {

constexpr uint32_t kTuUs = 1024, kBintvalDefault = 100;
constexpr uint8_t kEidQuiet = 40;

WLAN_BSS wlan_quiet_ie_ap_ctx g_quiet_ap[WLAN_MAX_VDEVS];
WLAN_BSS const wlan_quiet_ie_ap_dev_ops* g_quiet_ap_dev_ops;

uint32_t bi_us(const wlan_vdev* v) {
  const uint32_t bi = v->chan && v->chan->bintval ? v->chan->bintval : v->bintval;
  return (bi ? bi : kBintvalDefault) * kTuUs;
}

// The lower-MAC vdev's time from now to its next TBTT (us), 0 when it has
// none ahead.
uint32_t tbtt_lead(wlan_vdev* v) {
  if (!v->wal || !wal_vdev_has_tsf(v->wal)) return 0;
  const int32_t lead = (int32_t)((uint32_t)v->wal->next_tbtt - wal_vdev_get_tsf32(v->wal));
  return lead > 0 ? (uint32_t)lead : 0;
}

void notify(wlan_quiet_ie_ap_ctx* c, uint32_t code) {
  WLAN_MSG(MSG_LEGACY_MED, "quiet ap: vdev %u requester %u told %u", c->vdev->id, c->requester, code);
  if (c->cb) c->cb(c->vdev, code);
}

// The tbd answer of the vdev whose lower-MAC vdev is `key`.
int32_t tbd_time_to_quiet(void* key, void*) {
  for (wlan_quiet_ie_ap_ctx& c : g_quiet_ap)
    if (c.vdev && c.vdev->wal && c.vdev->wal == key) return (int32_t)wlan_quiet_ie_ap_time_to_quiet(c.vdev);
  return 0;
}

void tbd_register(wlan_quiet_ie_ap_ctx* c) {
  if (!c->vdev->wal) return;
  // A full table leaves the period without its tbd answer rather than assert.
  if (!tbd_free_slots()) {
    WLAN_MSG(MSG_LEGACY_ERROR, "quiet ap: vdev %u no tbd slot left", c->vdev->id);
    return;
  }
  _tbd_register_tbd_callback(tbd_time_to_quiet, c->vdev->wal, WLAN_QUIET_TBD_CLIENT, TBD_MODE_KEY, TBD_FILTER_ANY);
}
void tbd_unregister(wlan_quiet_ie_ap_ctx* c) {
  if (c->vdev->wal) _tbd_unregister_tbd_callback(c->vdev->wal, WLAN_QUIET_TBD_CLIENT);
}

void quiet_mode(wlan_quiet_ie_ap_ctx* c, uint32_t on) {
  wlan_vdev* v = c->vdev;
  if (on)
    v->flags2 |= WLAN_VDEV_F2_QUIET_MODE;
  else
    v->flags2 &= ~WLAN_VDEV_F2_QUIET_MODE;
  wal_vdev_set_quiet_mode(v->wal, on);
}

void pause_once(wlan_quiet_ie_ap_ctx* c) {
  if (c->flags & WLAN_QUIET_AP_F_PAUSED) return;
  c->flags |= WLAN_QUIET_AP_F_PAUSED;
  if (g_quiet_ap_dev_ops && g_quiet_ap_dev_ops->pause)
    (void)g_quiet_ap_dev_ops->pause(c->vdev, (c->duration + 999) / 1000, WLAN_QUIET_AP_PAUSE_MODULE, nullptr, nullptr);
}
void unpause(wlan_quiet_ie_ap_ctx* c) {
  if (!(c->flags & WLAN_QUIET_AP_F_PAUSED)) return;
  c->flags &= (uint8_t)~WLAN_QUIET_AP_F_PAUSED;
  if (g_quiet_ap_dev_ops && g_quiet_ap_dev_ops->unpause)
    (void)g_quiet_ap_dev_ops->unpause(c->vdev, WLAN_QUIET_AP_PAUSE_MODULE, nullptr, nullptr);
}

// Ends an active period where it stands: timer, tbd answer, quiet mode, pause.
void stop(wlan_quiet_ie_ap_ctx* c) {
  tbd_unregister(c);
  cmnos_timer_disarm(&c->timer);
  if (c->state == WLAN_QUIET_AP_QUIET && (c->vdev->flags2 & WLAN_VDEV_F2_QUIET_MODE)) quiet_mode(c, 0);
  unpause(c);
  c->state = WLAN_QUIET_AP_IDLE;
  c->flags &= (uint8_t)~WLAN_QUIET_AP_F_ACTIVE;
}

void timer_callback(cmnos_timer*, void* arg) {
  wlan_quiet_ie_ap_ctx* c = static_cast<wlan_quiet_ie_ap_ctx*>(arg);
  if (!c || !(c->flags & WLAN_QUIET_AP_F_ACTIVE)) cmnos_assert(cmnos_assert_file_, __func__, __LINE__);
  if (c->state == WLAN_QUIET_AP_ANNOUNCED) {
    quiet_mode(c, 1);
    pause_once(c);
    tbd_unregister(c);
    c->state = WLAN_QUIET_AP_QUIET;
    cmnos_timer_arm(&c->timer, c->duration, 0);
    notify(c, WLAN_QUIET_AP_STARTED);
    return;
  }
  if (c->state != WLAN_QUIET_AP_QUIET) return;
  quiet_mode(c, 0);
  unpause(c);
  c->state = WLAN_QUIET_AP_IDLE;
  c->flags &= (uint8_t)~WLAN_QUIET_AP_F_ACTIVE;
  notify(c, WLAN_QUIET_AP_ENDED);
}

void ut_notify(wlan_vdev* v, uint32_t code) {
  if (code < 4) ++g_wlan_quiet_ap_ut_codes[code];
  WLAN_MSG(MSG_LEGACY_HIGH, "quiet ap ut: vdev %u code %u", v ? v->id : 0xffu, code);
}

}  // namespace

void wlan_quiet_ie_ap_dev_register(const wlan_quiet_ie_ap_dev_ops* ops) { g_quiet_ap_dev_ops = ops; }

wlan_quiet_ie_ap_ctx* wlan_quiet_ie_ap_ctx_of(const wlan_vdev* v) {
  if (!v || v->id >= WLAN_MAX_VDEVS || v->type != WLAN_VDEV_TYPE_AP) return nullptr;
  wlan_quiet_ie_ap_ctx* c = &g_quiet_ap[v->id];
  if (c->vdev != v) {
    // A new vdev in this slot: a fresh, idle context.
    if (c->vdev) cmnos_timer_disarm(&c->timer);
    *c = wlan_quiet_ie_ap_ctx{};
    c->vdev = const_cast<wlan_vdev*>(v);
    c->state = WLAN_QUIET_AP_IDLE;
    cmnos_timer_setfn(&c->timer, timer_callback, c);
  }
  return c;
}

int wlan_quiet_ie_schedule_quiet(uint32_t requester, wlan_vdev* v, uint32_t duration_us, uint32_t count,
                                 uint32_t* start_us, wlan_quiet_ie_ap_notify cb) {
  wlan_quiet_ie_ap_ctx* c = wlan_quiet_ie_ap_ctx_of(v);
  if (!c || duration_us > WLAN_QUIET_AP_MAX_DURATION_US || count > WLAN_QUIET_AP_MAX_COUNT) {
    WLAN_MSG(MSG_LEGACY_ERROR, "quiet ap: vdev %u requester %u duration %u count %u refused", v ? v->id : 0xffu,
             requester, duration_us, count);
    return 0;
  }
  if (c->flags & WLAN_QUIET_AP_F_ACTIVE) {
    stop(c);
    notify(c, WLAN_QUIET_AP_CANCELLED);
  }
  c->requester = requester;
  c->cb = cb;
  c->duration = duration_us;
  const uint32_t bi = bi_us(v), lead = tbtt_lead(v), now = cmnos_get_time_us();
  // Past the next TBTT, `count` beacon intervals and a guard; a TBTT too
  // close for the guard gives the beacons one interval more to announce it.
  uint32_t after = bi * count + lead + WLAN_QUIET_AP_GUARD_US;
  if (lead < WLAN_QUIET_AP_GUARD_US) after += bi;
  c->start = now + after;
  c->flags |= WLAN_QUIET_AP_F_ACTIVE;
  c->state = WLAN_QUIET_AP_ANNOUNCED;
  tbd_register(c);
  cmnos_timer_arm(&c->timer, after, 0);
  if (start_us) *start_us = c->start;
  WLAN_MSG(MSG_LEGACY_HIGH, "quiet ap: vdev %u requester %u %u us quiet in %u us", v->id, requester, duration_us, after);
  return 1;
}

uint32_t wlan_quiet_ie_ap_time_to_quiet(wlan_vdev* v) {
  const wlan_quiet_ie_ap_ctx* c = v && v->id < WLAN_MAX_VDEVS && g_quiet_ap[v->id].vdev == v ? &g_quiet_ap[v->id] : nullptr;
  if (!c || !(c->flags & WLAN_QUIET_AP_F_ACTIVE)) return 0;
  const int32_t left = (int32_t)(c->start - cmnos_get_time_us());
  return left > 0 ? (uint32_t)left : 0;
}

uint32_t wlan_quiet_ie_ap_beacon_element(wlan_vdev* v, uint8_t* out, uint32_t cap) {
  const wlan_quiet_ie_ap_ctx* c = v && v->id < WLAN_MAX_VDEVS && g_quiet_ap[v->id].vdev == v ? &g_quiet_ap[v->id] : nullptr;
  if (!c || !(c->flags & WLAN_QUIET_AP_F_ACTIVE) || c->state != WLAN_QUIET_AP_ANNOUNCED) return 0;
  const int32_t t = (int32_t)(c->start - cmnos_get_time_us());
  const uint32_t lead = tbtt_lead(v), bi = bi_us(v);
  if (t <= (int32_t)lead) {
    WLAN_MSG(MSG_LEGACY_MED, "quiet ap: vdev %u quiet in %d us, before the TBTT (%u us): no element", v->id, t, lead);
    return 0;
  }
  if (cap < WLAN_QUIET_IE_LEN) return 0;
  const uint32_t after = (uint32_t)t - lead;
  out[0] = kEidQuiet;
  out[1] = WLAN_QUIET_IE_LEN - 2;
  out[2] = (uint8_t)(after / bi);
  out[3] = 0;
  wlan_put_le16(out + 4, (uint16_t)(c->duration >> 10));
  wlan_put_le16(out + 6, (uint16_t)((after % bi) >> 10));
  return WLAN_QUIET_IE_LEN;
}

void wlan_quiet_ie_ap_vdev_down(wlan_vdev* v) {
  if (!v || v->id >= WLAN_MAX_VDEVS || g_quiet_ap[v->id].vdev != v) return;
  wlan_quiet_ie_ap_ctx* c = &g_quiet_ap[v->id];
  if (!(c->flags & WLAN_QUIET_AP_F_ACTIVE)) return;
  stop(c);
  notify(c, WLAN_QUIET_AP_CANCELLED);
}

void wlan_quiet_ie_ap_unit_test(const uint32_t* args, uint32_t n) {
  if (n < 4 || args[0] != 4) {
    WLAN_MSG(MSG_LEGACY_ERROR, "quiet ap ut: %u arguments, first %u: ignored", n, n ? args[0] : 0);
    return;
  }
  wlan_vdev* v = g_wlan_dev && args[1] < WLAN_MAX_VDEVS ? wlan_vdev_find_vdev(g_wlan_dev, args[1]) : nullptr;
  if (!wlan_vdev_in_use(v)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "quiet ap ut: no vdev %u", args[1]);
    return;
  }
  uint32_t start = 0;
  const int ok = wlan_quiet_ie_schedule_quiet(WLAN_QUIET_AP_UT_REQUESTER, v, args[2], args[3], &start, ut_notify);
  WLAN_MSG(MSG_LEGACY_HIGH, "quiet ap ut: vdev %u scheduled %d at %u", v->id, ok, start);
}
