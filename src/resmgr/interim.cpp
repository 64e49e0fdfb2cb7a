// Interim definitions of the resource manager, until it lands.
#include "resmgr/interim.h"

#include <string.h>

#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/wlan_data.h"
#include "resmgr/resmgr_api.h"
#include "resmgr/resmgr_chmgr.h"
#include "resmgr/resmgr_ocs.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {
constexpr uint32_t INTERIM_RESMGR_SLOTS = 32;
}  // namespace

struct resmgr_ocs_ch_req {
  uint32_t used;
  uint32_t active;
  resmgr_ch_req_record rec;
  resmgr_ch_req_cb cb;
  void* arg;
  uint8_t state;
  uint8_t strict;
  cmnos_timer timer;     // the next start or end in virtual time
};

WLAN_BSS uint32_t interim_resmgr_answer;
WLAN_BSS uint32_t interim_resmgr_end_event;
WLAN_BSS uint32_t interim_resmgr_live_reqs;
WLAN_BSS resmgr_ocs_ch_req* interim_resmgr_last_req;
WLAN_BSS resmgr_ch_req_record interim_resmgr_last_rec;
WLAN_BSS interim_resmgr_req_log interim_resmgr_log;
WLAN_BSS resmgr_ocs_ch_req interim_resmgr_reqs[INTERIM_RESMGR_SLOTS];

namespace {
void log_req(resmgr_ocs_ch_req* r, uint32_t op) {
  interim_resmgr_req_log& l = interim_resmgr_log;
  interim_resmgr_log_entry& e = l.entries[l.count % INTERIM_RESMGR_LOG_ENTRIES];
  e.req = r;
  e.op = op;
  e.rec = r->rec;
  e.time_us = cmnos_get_time_us();
  ++l.count;
}
constexpr uint32_t SLOT_FREE = 0, SLOT_USED = 1, SLOT_DRAINING = 2;
bool armed(const resmgr_ocs_ch_req* r) {
  return (r->timer.flags & CMNOS_TIMER_FLAG_PREPARED) && r->timer.next != CMNOS_TIMER_NOT_ARMED;
}
// Whether the calling thread owns the armed timer (a timer is disarmed only
// by the thread it was armed on).
bool armed_here(const resmgr_ocs_ch_req* r) {
  cmnos_timebase* tb = cmnos_this_thread_timer(0);
  if (!tb) tb = cmnos_timer_global_timebase();
  return r->timer.timebase == tb;
}
// Disarms the request's timer; false when another thread armed it (it
// stays armed, and its expiry finds the request changed).
bool disarm(resmgr_ocs_ch_req* r) {
  if (!armed(r)) return true;
  if (!armed_here(r)) return false;
  cmnos_timer_disarm(&r->timer);
  return true;
}
// Stands in for the channel manager's move of a MAC onto a granted channel:
// the first link of the virtual channel the request names is a vdev's, and
// its channel record (frequencies, phy mode, the host's power bytes, the
// radar flag) gives the channel; a MAC on another channel, in another mode
// or under other power limits is changed onto it.
void move_mac_onto(const resmgr_ocs_ch_req* r) {
  const resmgr_home_chan key = {(uint16_t)r->rec.mhz, 0};
  const wlan_virtual_chan* vc = resmgr_vcm_find_virtual_chan(resmgr_get_ctxt(), &key);
  for (const resmgr_link* l = vc ? vc->link_head : nullptr; l; l = l->next) {
    const wlan_vdev* v = static_cast<const wlan_vdev*>(l->cb_arg);
    if (!v || l->owner != (uintptr_t)v || !v->chan || !v->dev || v->chan->band_center1 != r->rec.chan_b) continue;
    if (v->mac_id >= WAL_MAX_MACS || !v->dev->pdev[v->mac_id] || !v->dev->pdev[v->mac_id]->wal) return;
    wal_pdev* pdev = v->dev->pdev[v->mac_id]->wal;
    wal_channel c = {};
    c.mhz = v->chan->mhz;
    c.band_center_freq1 = v->chan->band_center1;
    c.band_center_freq2 = v->chan->band_center2;
    c.phy_mode = v->chan->phy_mode;
    c.reg_info[0] = v->chan->reg_a;
    c.reg_info[1] = v->chan->reg_b;
    c.flags = (v->chan->flags & WLAN_CHAN_F_RADAR) ? (uint16_t)WAL_CHAN_F_DFS : (uint16_t)0;
    const wal_channel& cur = pdev->cur_chan;
    if (cur.mhz == c.mhz && cur.band_center_freq1 == c.band_center_freq1 &&
        cur.band_center_freq2 == c.band_center_freq2 && cur.phy_mode == c.phy_mode &&
        memcmp(cur.reg_info, c.reg_info, sizeof c.reg_info) == 0 && cur.flags == c.flags)
      return;
    if (wal_channel_change_check(pdev, &c) != WAL_STATUS_OK) return;
    wal_channel_change_req req = {};
    req.channel = &c;
    wal_channel_change(pdev, &req, 0);
    return;
  }
}

void deliver(resmgr_ocs_ch_req* r, uint32_t event) {
  // The move is a channel change of the MAC's control thread: a caller
  // outside the WLAN threads (a harness running a command in place, whose
  // completions nothing drains) gets the grant without it.
  if (event == RESMGR_CH_REQ_EV_ON_CHAN && cmnos_thread_self_id() >= 0) move_mac_onto(r);
  if (event == RESMGR_CH_REQ_EV_ON_CHAN)
    r->state = RESMGR_CH_REQ_ST_ON_CHAN;
  else if (event == RESMGR_CH_REQ_EV_REJECTED)
    r->state = RESMGR_CH_REQ_ST_REJECTED, r->active = 0;
  else
    r->state = RESMGR_CH_REQ_ST_ENDED, r->active = 0;
  if (r->cb) r->cb(r, event, r->arg);
}
void timer_fn(cmnos_timer*, void* arg);
// Arms the request's timer `us` from now on the calling thread; a timer
// another thread holds armed keeps its expiry.
void arm_in(resmgr_ocs_ch_req* r, uint32_t us) {
  if (!disarm(r)) return;
  cmnos_timer_setfn(&r->timer, timer_fn, r);
  cmnos_timer_arm(&r->timer, us ? us : 1, 0);
}
// The stretch of an on-channel request ends after its duration (or at its
// end time when that comes first), with the event the test picked.
void arm_end(resmgr_ocs_ch_req* r) {
  if (!interim_resmgr_end_event) return;
  uint32_t us = r->rec.duration_us;
  if (r->rec.flags & RESMGR_CH_REQ_F_END_TIME) {
    const int32_t left = (int32_t)(r->rec.end_us - cmnos_get_time_us());
    if (left < 0) us = 0;
    else if ((uint32_t)left < us) us = (uint32_t)left;
  }
  arm_in(r, us);
}
// Goes on channel now, or arms the timed start.
void schedule(resmgr_ocs_ch_req* r) {
  if (interim_resmgr_answer == INTERIM_RESMGR_HOLD) return;
  if (interim_resmgr_answer == INTERIM_RESMGR_REJECT) {
    deliver(r, RESMGR_CH_REQ_EV_REJECTED);
    return;
  }
  if (r->rec.flags & RESMGR_CH_REQ_F_TIMED_START) {
    const int32_t wait = (int32_t)(r->rec.start_us - cmnos_get_time_us());
    if (wait > 0) {
      arm_in(r, (uint32_t)wait);
      return;
    }
  }
  deliver(r, RESMGR_CH_REQ_EV_ON_CHAN);
  if (r->used == SLOT_USED && r->active && r->state == RESMGR_CH_REQ_ST_ON_CHAN) arm_end(r);
}
void timer_fn(cmnos_timer*, void* arg) {
  resmgr_ocs_ch_req* r = static_cast<resmgr_ocs_ch_req*>(arg);
  if (r->used == SLOT_DRAINING) {
    r->used = SLOT_FREE;  // deleted while this expiry was pending
    return;
  }
  if (!r->used || !r->active) return;
  if (r->state == RESMGR_CH_REQ_ST_PENDING) {
    deliver(r, RESMGR_CH_REQ_EV_ON_CHAN);
    if (r->used == SLOT_USED && r->active && r->state == RESMGR_CH_REQ_ST_ON_CHAN) arm_end(r);
  } else if (r->state == RESMGR_CH_REQ_ST_ON_CHAN) {
    deliver(r, interim_resmgr_end_event);
  }
}
}  // namespace

// Stands in for the off-channel scheduler as the vdevs reach it (until
// their requests move onto resmgr_ocs): each request is recorded; a
// started one is granted (event 0, at once or at its timed start in
// virtual time), rejected or held as interim_resmgr_answer says, and a
// granted one ends after its stretch with interim_resmgr_end_event when
// that is set.
resmgr_ocs_ch_req* resmgr_vdev_ch_req_create(void*, const resmgr_ch_req_record* rec, resmgr_ch_req_cb cb, void* arg) {
  for (resmgr_ocs_ch_req& r : interim_resmgr_reqs)
    if (r.used == SLOT_FREE) {
      r.used = SLOT_USED;
      r.active = 0;
      r.rec = rec ? *rec : resmgr_ch_req_record{};
      r.cb = cb;
      r.arg = arg;
      r.state = RESMGR_CH_REQ_ST_IDLE;
      r.strict = 1;
      ++interim_resmgr_live_reqs;
      log_req(&r, INTERIM_RESMGR_OP_CREATE);
      return &r;
    }
  return nullptr;
}
int resmgr_vdev_ch_req_start(resmgr_ocs_ch_req* r) {
  if (!r || r->used != SLOT_USED) return -1;
  r->active = 1;
  r->state = RESMGR_CH_REQ_ST_PENDING;
  interim_resmgr_last_req = r;
  interim_resmgr_last_rec = r->rec;
  log_req(r, INTERIM_RESMGR_OP_START);
  schedule(r);
  return 0;
}
void resmgr_vdev_ch_req_stop(resmgr_ocs_ch_req* r) {
  if (!r || r->used != SLOT_USED) return;
  disarm(r);
  r->active = 0;
  r->state = RESMGR_CH_REQ_ST_IDLE;
}
void resmgr_vdev_ch_req_delete(resmgr_ocs_ch_req* r) {
  if (!r || r->used != SLOT_USED) return;
  r->used = disarm(r) ? SLOT_FREE : SLOT_DRAINING;
  r->active = 0;
  r->state = RESMGR_CH_REQ_ST_IDLE;
  --interim_resmgr_live_reqs;
  if (interim_resmgr_last_req == r) interim_resmgr_last_req = nullptr;
}
void resmgr_vdev_ch_req_update(void*, resmgr_ocs_ch_req* r, const resmgr_ch_req_record* rec) {
  if (!r || r->used != SLOT_USED || !rec) return;
  const uint32_t mhz = r->rec.mhz, chan_b = r->rec.chan_b;
  r->rec = *rec;
  r->rec.mhz = mhz;
  r->rec.chan_b = chan_b;
  log_req(r, INTERIM_RESMGR_OP_UPDATE);
  if (r->active) {
    disarm(r);
    r->state = RESMGR_CH_REQ_ST_PENDING;
    interim_resmgr_last_req = r;
    interim_resmgr_last_rec = r->rec;
    schedule(r);
  }
}
void resmgr_vdev_ch_req_strict_timing_update(resmgr_ocs_ch_req* r) {
  if (r && r->used == SLOT_USED) r->strict = 0;
}
uint8_t resmgr_vdev_ch_req_state(const resmgr_ocs_ch_req* r) {
  return r && r->used == SLOT_USED ? r->state : (uint8_t)RESMGR_CH_REQ_ST_IDLE;
}
int resmgr_vdev_has_active_ch_req(void*, uint32_t mhz) {
  for (const resmgr_ocs_ch_req& r : interim_resmgr_reqs)
    if (r.used == SLOT_USED && r.active && r.rec.mhz == mhz) return 1;
  return 0;
}
void interim_resmgr_end(resmgr_ocs_ch_req* r, uint32_t event) {
  if (!r || r->used != SLOT_USED) return;
  disarm(r);
  deliver(r, event);
}
int interim_resmgr_strict(const resmgr_ocs_ch_req* r) { return r && r->used == SLOT_USED ? r->strict : 0; }

// Stands in for the resource manager's pending channel users: none, the start goes on.
int resmgr_ocs_vdev_start_req(void*, uint32_t, uint32_t, uint32_t) { return 0; }
// Stands in for the removal from the resource manager's pending list: nothing is pending.
void resmgr_ocs_vdev_start_cancel(void*, uint32_t) {}

// ---- the channel-load weight of a link ----

WLAN_BSS uint32_t interim_resmgr_load_weight;

uint32_t resmgr_link_load_weight(const resmgr_link*) {
  return interim_resmgr_load_weight > 10 ? 10 : interim_resmgr_load_weight;
}

// ---- the shared timing value and what the scheduler keeps per channel ----

WLAN_BSS interim_resmgr_ch_state interim_resmgr_ch;

// Stands in for the scheduler's shared timing value: kept.
void resmgr_ocs_set_shared_time(uint32_t value) { interim_resmgr_ch.shared_time = value; }
