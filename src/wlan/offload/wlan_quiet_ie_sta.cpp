// Quiet periods of a station vdev.
#include "wlan/offload/wlan_quiet_ie_sta.h"

#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offload_api.h"

namespace {

WLAN_BSS wlan_quiet_ie_sta_ctx g_quiet_sta[WLAN_MAX_VDEVS];

uint32_t tsf32(wlan_vdev* v) { return v->wal ? wal_vdev_get_tsf32(v->wal) : 0; }

void pause_once(wlan_quiet_ie_sta_ctx* c) {
  if (c->flags & WLAN_QUIET_STA_F_PAUSED) return;
  c->flags |= WLAN_QUIET_STA_F_PAUSED;
  if (c->vdev->wal) wal_vdev_pause_enable(c->vdev->wal, WLAN_QUIET_STA_PAUSE_MODULE, 0, nullptr);
}

void unpause(wlan_quiet_ie_sta_ctx* c) {
  if (!(c->flags & WLAN_QUIET_STA_F_PAUSED)) return;
  c->flags &= (uint8_t)~WLAN_QUIET_STA_F_PAUSED;
  if (c->vdev->wal) wal_vdev_pause_disable(c->vdev->wal, WLAN_QUIET_STA_PAUSE_MODULE, 0, nullptr);
}

void end_schedule(wlan_quiet_ie_sta_ctx* c) {
  c->flags &= (uint8_t)~(WLAN_QUIET_STA_F_ACTIVE | WLAN_QUIET_STA_F_BCN_QUIET);
  c->state = WLAN_QUIET_STA_IDLE;
}

void timer_callback(cmnos_timer*, void* arg) {
  wlan_quiet_ie_sta_ctx* c = static_cast<wlan_quiet_ie_sta_ctx*>(arg);
  if (!c || !(c->flags & WLAN_QUIET_STA_F_ACTIVE)) cmnos_assert("wlan_quiet_ie_sta", __func__, __LINE__);
  if (c->state == WLAN_QUIET_STA_WAIT) {
    pause_once(c);
    c->state = WLAN_QUIET_STA_QUIET;
    cmnos_timer_arm(&c->timer, c->duration, 0);
    return;
  }
  if (c->state != WLAN_QUIET_STA_QUIET) return;
  if (c->flags & WLAN_QUIET_STA_F_BCN_QUIET) {
    if (!c->period) {
      unpause(c);
      end_schedule(c);
      return;
    }
    // The access point still announces quiet: the next beacon without the
    // element decides where the cycle stands.
    c->cycle_start = cmnos_get_time_us64();
    unpause(c);
    c->state = WLAN_QUIET_STA_RESYNC;
    return;
  }
  unpause(c);
  if (!c->period) {
    end_schedule(c);
    return;
  }
  c->state = WLAN_QUIET_STA_WAIT;
  c->next_start = tsf32(c->vdev) + c->period;
  cmnos_timer_arm(&c->timer, c->period, 0);
}

}  // namespace

wlan_quiet_ie_sta_ctx* wlan_quiet_ie_sta_ctx_of(const wlan_vdev* v) {
  if (!v || v->id >= WLAN_MAX_VDEVS || v->type != WLAN_VDEV_TYPE_STA) return nullptr;
  return &g_quiet_sta[v->id];
}

void wlan_quiet_ie_sta_set_quiet(wlan_vdev* v, uint32_t duration_us, uint32_t period_us, uint32_t start_tsf,
                                 uint32_t enable) {
  wlan_quiet_ie_sta_ctx* c = wlan_quiet_ie_sta_ctx_of(v);
  if (!c) {
    WLAN_MSG(MSG_LEGACY_HIGH, "quiet: vdev %u is not a station, ignored", v ? v->id : 0xffu);
    return;
  }
  if (c->vdev != v || !c->timer.callback) {
    c->vdev = v;
    cmnos_timer_setfn(&c->timer, timer_callback, c);
  }
  if (!enable || (c->flags & WLAN_QUIET_STA_F_ACTIVE)) {
    cmnos_timer_disarm(&c->timer);
    unpause(c);
    end_schedule(c);
  }
  if (!enable) return;
  c->duration = duration_us;
  c->period = period_us;
  c->flags |= WLAN_QUIET_STA_F_ACTIVE;
  c->state = WLAN_QUIET_STA_WAIT;
  c->next_start = start_tsf;
  const uint32_t wait = start_tsf - tsf32(v);
  // A start already behind the TSF begins at once.
  cmnos_timer_arm(&c->timer, (int32_t)wait > 0 ? wait : 1, 0);
  WLAN_MSG(MSG_LEGACY_HIGH, "quiet: vdev %u %u us every %u us from 0x%x", v->id, duration_us, period_us, start_tsf);
}

uint32_t wlan_quiet_ie_sta_time_to_quiet(wlan_vdev* v) {
  const wlan_quiet_ie_sta_ctx* c = wlan_quiet_ie_sta_ctx_of(v);
  if (!c || !(c->flags & WLAN_QUIET_STA_F_ACTIVE)) return 0;
  const int32_t left = (int32_t)(c->next_start - tsf32(v));
  return left > 1 ? (uint32_t)left : 1;
}

void wlan_quiet_ie_sta_beacon_hook(wlan_vdev* v, const uint8_t* quiet_ie) {
  wlan_quiet_ie_sta_ctx* c = wlan_quiet_ie_sta_ctx_of(v);
  if (!c || !(c->flags & WLAN_QUIET_STA_F_ACTIVE)) return;
  if (quiet_ie) {
    c->flags |= WLAN_QUIET_STA_F_BCN_QUIET;
    return;
  }
  c->flags &= (uint8_t)~WLAN_QUIET_STA_F_BCN_QUIET;
  if (c->state != WLAN_QUIET_STA_RESYNC) return;
  const uint64_t cycle = (uint64_t)c->duration + c->period;
  const uint32_t phase = cycle ? (uint32_t)((cmnos_get_time_us64() - c->cycle_start) % cycle) : 0;
  if (phase < c->period) {
    c->state = WLAN_QUIET_STA_WAIT;
    c->next_start = tsf32(v) + (c->period - phase);
    cmnos_timer_arm(&c->timer, c->period - phase, 0);
  } else {
    pause_once(c);
    c->state = WLAN_QUIET_STA_QUIET;
    cmnos_timer_arm(&c->timer, c->duration - (phase - c->period), 0);
  }
}

void wlan_quiet_ie_sta_unit_test(wlan_vdev* v, const uint32_t* args, uint32_t n) {
  if (n < 3 || args[0] != 3 || !wlan_vdev_in_use(v)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "quiet sta ut: %u arguments, first %u, vdev %u: ignored", n, n ? args[0] : 0,
             v ? 1u : 0u);
    return;
  }
  const uint32_t bi = v->chan && v->chan->bintval ? v->chan->bintval : v->bintval ? v->bintval : 100u;
  wlan_quiet_ie_sta_set_quiet(v, args[1], args[2], tsf32(v) + 3u * bi * 1024u + 9216u, 1);
}
