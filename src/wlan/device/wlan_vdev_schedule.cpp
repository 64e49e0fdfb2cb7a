// Radio time of the vdevs that share a MAC.
//
// Beacon offset: an access point that shares its MAC with one or two
// station vdevs places its target beacon transmission time (TBTT) where the
// stations are not listening to their own access points: 50 us after a
// station on its own channel (mode 1), a fixed gap after a station on
// another channel (mode 2), or against the pair of stations (modes 3 to 5).
// The offsets are recomputed at vdev up and down and re-aligned when a
// station's TSF drifts by more than 1000 us against local time.
//
// Channel requests: each vdev holds standing requests in the off-channel
// scheduler: a station's home request around each of its beacons and a
// background request, an access point's beacon window, and a group owner's
// presence window when it shares the radio with a station on another
// channel (the rest of each beacon interval is announced as a notice of
// absence).
//
// Every beacon interval here comes from the host or from an access point's
// beacon and may be 0: a vdev with interval 0 gets no timed request and is
// left out of the beacon placement (logged), and the arithmetic helpers
// answer 0 rather than divide by it.
#include "wlan/offload/p2p/p2p_main.h"
#include "wlan/device/obj/wlan_vdev_schedule.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr_api.h"
#include "wlan/device/wlan_vdev_resmgr.h"
#include "wal/core/wal_swba.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/offload/offload_api.h"
#include "wlan/device/wlan_vdev_schedule_api.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wal/core/zn_wal_vdev.h"

namespace {
constexpr uint32_t TU_US = 1024;
constexpr uint32_t MODE1_GAP = 50;
constexpr uint32_t MODE2_GAP_PLAIN = 20480, GAP_BASE = 36864, CLOSE_BASE = 16384, MODE4_BASE = 37064;
constexpr uint32_t SHIFT = 50, RESYNC_SLACK = 1001, MODE4_EDGE = 199, RESYNC_HYST = 200;
constexpr uint32_t HOME_DURATION = 10240, HOME_LEAD = 5120, HOME_KIND = 2, BG_KIND = 0, HOME_PRIORITY = 3;
constexpr uint32_t BCN_REQ_LEAD = 7168, BCN_REQ_DUR = 12288, BCN_REQ_DUR_M2 = 23552, BCN_REQ_PERIOD_M2 = 51200;
constexpr uint32_t GO_AFTER_MIN = 5120, GO_BEFORE_MIN = 7168, GO_A_LEAD = 8192, GO_B_LEAD = 22120;
constexpr uint32_t NOA_COUNT = 255;
constexpr uint32_t GO_NOTICE_CH_CHANGE = 2;
constexpr uint32_t BAND_2G = 0, BAND_5G = 1, MHZ_LOW_BAND = 3000;

uint32_t bi_tu(const wlan_vdev* v) { return v->chan ? v->chan->bintval : 0; }
uint32_t bi_us(const wlan_vdev* v) { return bi_tu(v) * TU_US; }
bool active(const wlan_vdev* v) { return !wlan_vdev_is_free(v) && (v->state_flags & WLAN_VDEV_ST_STARTED) && v->chan; }
bool live(const wlan_vdev* v) { return active(v) && (v->state_flags & WLAN_VDEV_ST_UP); }
bool same_chan(const wlan_vdev* a, const wlan_vdev* b) { return a->chan && b->chan && a->chan->mhz == b->chan->mhz; }
uint32_t guard_of(const wlan_vdev* v) {
  const wlan_dev* d = v->dev;
  const wlan_pdev* p = d && v->mac_id < WAL_MAX_MACS ? d->pdev[v->mac_id] : nullptr;
  return p ? p->value_3072 : 3072;
}
bool tsf_readable(const wlan_vdev* v);
// The vdev's TSF; 0 without a lower-MAC vdev or a TSF to read.
uint64_t tsf64(wlan_vdev* v) { return tsf_readable(v) ? wal_vdev_get_tsf64(v->wal) : 0; }
uint32_t tsf32(wlan_vdev* v) { return (uint32_t)tsf64(v); }
// Whether the vdev has a TSF to read: an access point whose start got no
// TSF slot has none.
bool tsf_readable(const wlan_vdev* v) {
  return v->wal && wal_vdev_get_pdev(v->wal) &&
         (v->wal->tsf_id != WAL_VDEV_NO_HW_TSF || v->wal->type == WAL_VDEV_TYPE_STA);
}
// Time to the vdev's next TBTT (us); 0 for an interval of 0 or without a TSF.
int64_t tt(wlan_vdev* v) {
  const uint32_t bi = bi_us(v);
  return bi && tsf_readable(v) ? (int64_t)wlan_vdev_get_time_to_next_tbtt(v, bi) : 0;
}
// Time to an access point's next TBTT as its lower-MAC vdev holds it (the
// beacon offset included); the TSF's interval boundary before its beacon
// timing is programmed.
int64_t ap_tt(wlan_vdev* v) {
  const uint64_t tsf = tsf64(v);
  if (!v->wal || !tsf_readable(v) || v->wal->next_tbtt <= tsf) return tt(v);
  return (int64_t)(v->wal->next_tbtt - tsf);
}
bool harmonic(uint32_t a, uint32_t b) {
  if (!a || !b) return false;
  return a > b ? a % b == 0 : b % a == 0;
}
bool harmonic(const wlan_vdev* a, const wlan_vdev* b) { return harmonic(bi_tu(a), bi_tu(b)); }

// Clears the vdev's placement and every link to it, so that a station
// never points at an access point that no longer points back (a vdev that
// moved to another MAC, or went down).
void reset_offsets(wlan_vdev* v) {
  wlan_vdev_sched& s = wlan_vdev_sched_of(v);
  v->misc.bcn_partner_a = v->misc.bcn_partner_b = nullptr;
  s.bcn_offset = 0;
  s.bcn_offset_mode = WLAN_BCN_OFFSET_NONE;
  v->flags2 &= ~WLAN_VDEV_F2_BCN_OFFSET_BITS;
  const wlan_dev* d = v->dev;
  for (uint32_t i = 0; d && i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* o = d->vdevs[i];
    if (!o || o == v) continue;
    wlan_vdev_sched& os = wlan_vdev_sched_of(o);
    wlan_vdev_misc& om = o->misc;
    if (om.bcn_partner_b == v) om.bcn_partner_b = nullptr;
    if (om.bcn_partner_a == v) {
      om.bcn_partner_a = om.bcn_partner_b;
      om.bcn_partner_b = nullptr;
    }
    // An access point that lost a partner is placed again at the next
    // computation; until then it resyncs on nothing.
    if (o->type == WLAN_VDEV_TYPE_AP && os.bcn_offset_mode != WLAN_BCN_OFFSET_NONE &&
        (!om.bcn_partner_a || (os.bcn_offset_mode >= WLAN_BCN_OFFSET_TWO_ONE_CHAN && !om.bcn_partner_b))) {
      if (om.bcn_partner_a && om.bcn_partner_a->misc.bcn_partner_a == o) om.bcn_partner_a->misc.bcn_partner_a = nullptr;
      om.bcn_partner_a = om.bcn_partner_b = nullptr;
      os.bcn_offset_mode = WLAN_BCN_OFFSET_NONE;
    }
  }
}

// How far A's TBTT lies after B's within the smaller interval (d), and the
// rest of it (e); both intervals non-zero and harmonic.
void pair_gaps(wlan_vdev* a, wlan_vdev* b, int64_t* d_out, int64_t* e_out) {
  const int64_t ia = bi_us(a), ib = bi_us(b);
  const int64_t m = ia < ib ? ia : ib, big = ia < ib ? ib : ia;
  int64_t d = tt(a) - tt(b);
  if (d < 0) d += big;
  while (d > m) d -= m;
  *d_out = d;
  *e_out = m - d;
}
int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }
int32_t mode4_offset(int64_t d, int64_t e, uint32_t g) {
  return (int32_t)(d < e ? (int64_t)(g + MODE4_BASE) - d : e - (int64_t)(g + MODE4_BASE));
}

bool go_on_mac(const wlan_dev* d, uint32_t mac) {
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    const wlan_vdev* o = d->vdevs[i];
    if (o && active(o) && o->mac_id == mac && o->subtype == WLAN_VDEV_SUBTYPE_P2P_GO) return true;
  }
  return false;
}
uint32_t mode2_gap(const wlan_vdev* ap) {
  return go_on_mac(ap->dev, ap->mac_id) ? guard_of(ap) + GAP_BASE : MODE2_GAP_PLAIN;
}

void program(wlan_vdev* ap, uint32_t offset) {
  wlan_vdev_ap_bcn_offset_set(ap, offset);
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u beacon offset: %u MHz mode %u", ap->id, ap->chan ? ap->chan->mhz : 0u,
           wlan_vdev_sched_of(ap).bcn_offset_mode);
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u beacon offset: BI %u offset %u", ap->id, bi_tu(ap), offset);
}

// Modes 1 and 2: one station.
void place_single(wlan_vdev* ap, wlan_vdev* sta, uint8_t mode) {
  const uint32_t gap = mode == WLAN_BCN_OFFSET_SAME_CHAN ? MODE1_GAP : mode2_gap(ap);
  wlan_vdev_sched_of(ap).bcn_offset_mode = mode;
  wlan_vdev_sched_of(ap).bcn_offset = (int32_t)gap;
  ap->misc.bcn_partner_a = sta;
  sta->misc.bcn_partner_a = ap;
  program(ap, wlan_vdev_tbtt_gap(ap, sta, gap));
}

// Modes 4 and 5 (two stations with harmonic intervals), or the single
// placements when they are not harmonic.
void place_pair(wlan_vdev* ap, wlan_vdev* a, wlan_vdev* b) {
  if (!harmonic(a, b)) {
    if (harmonic(ap, a))
      place_single(ap, a, WLAN_BCN_OFFSET_SAME_CHAN);
    else if (harmonic(ap, b))
      place_single(ap, b, WLAN_BCN_OFFSET_OTHER_CHAN);
    else
      program(ap, 0);
    return;
  }
  const uint32_t g = guard_of(ap);
  int64_t d, e;
  pair_gaps(a, b, &d, &e);
  wlan_vdev_sched& s = wlan_vdev_sched_of(ap);
  if (min64(d, e) < (int64_t)(g + CLOSE_BASE)) {
    s.bcn_offset_mode = WLAN_BCN_OFFSET_TWO_CLOSE;
    s.bcn_offset = mode4_offset(d, e, g);
  } else {
    s.bcn_offset_mode = WLAN_BCN_OFFSET_TWO_APART;
    s.bcn_offset = e < d ? -(int32_t)SHIFT : (int32_t)SHIFT;
  }
  ap->misc.bcn_partner_a = a;
  ap->misc.bcn_partner_b = b;
  a->misc.bcn_partner_a = ap;
  b->misc.bcn_partner_a = ap;
  program(ap, (uint32_t)wlan_vdev_bi_normalise(tt(a) - tt(ap) + s.bcn_offset, bi_us(ap)));
}

// Mode 3: two stations on one channel other than the access point's.
void place_two_one_chan(wlan_vdev* ap, wlan_vdev* s1, wlan_vdev* s1b) {
  if (!harmonic(s1, s1b)) {
    if (harmonic(ap, s1))
      place_single(ap, s1, WLAN_BCN_OFFSET_OTHER_CHAN);
    else if (harmonic(ap, s1b))
      place_single(ap, s1b, WLAN_BCN_OFFSET_OTHER_CHAN);
    else
      program(ap, 0);
    return;
  }
  int64_t d, e;
  pair_gaps(s1, s1b, &d, &e);
  wlan_vdev* near = d < e ? s1 : s1b;
  wlan_vdev* other = near == s1 ? s1b : s1;
  wlan_vdev_sched& s = wlan_vdev_sched_of(ap);
  s.bcn_offset_mode = WLAN_BCN_OFFSET_TWO_ONE_CHAN;
  s.bcn_offset = (int32_t)(guard_of(ap) + GAP_BASE);
  ap->misc.bcn_partner_a = near;
  ap->misc.bcn_partner_b = other;
  s1->misc.bcn_partner_a = ap;
  s1b->misc.bcn_partner_a = ap;
  program(ap, (uint32_t)wlan_vdev_bi_normalise(tt(near) - tt(ap) + s.bcn_offset, bi_us(ap)));
}

// Strict-timed parameters of a periodic request on the vdev's channel;
// `tolerance` is how many periods in a row it may lose.
ocs_ch_req_params rec_of(uint32_t tolerance, uint32_t start, uint32_t dur, uint32_t period) {
  ocs_ch_req_params r{};
  r.flags = OCS_PARAM_F_STRICT;
  r.miss_tolerance = (uint8_t)tolerance;
  r.priority = HOME_PRIORITY;
  r.start = start;
  r.duration = dur;
  r.interval = period;
  return r;
}
void drop(ocs_ch_req** r) { wlan_vdev_ch_req_drop(r); }
// Creates (no callback) and starts a request of `v`; null when none can be made.
ocs_ch_req* create_start(wlan_vdev* v, const ocs_ch_req_params& rec) {
  ocs_ch_req* r = wlan_vdev_ch_req_create(v, rec, nullptr);
  if (r) resmgr_ocs_ch_req_start(resmgr_get_ctxt(), r);
  return r;
}
void update_or_create(wlan_vdev* v, ocs_ch_req** r, const ocs_ch_req_params& rec) {
  if (*r)
    resmgr_ocs_ch_req_update(resmgr_get_ctxt(), *r, &rec);
  else
    *r = create_start(v, rec);
}

// The station's home request around each beacon: 10240 us from 5120 us
// before its next TBTT, every k intervals; false when the interval is 0.
bool home_rec(wlan_vdev* v, ocs_ch_req_params* out) {
  const uint32_t bi = bi_tu(v);
  const uint32_t k = wlan_vdev_home_bi_multiple(bi);
  if (!k) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: beacon interval 0, no home channel request", v->id);
    return false;
  }
  const uint32_t now = cmnos_get_time_us();
  const uint32_t start = now + (uint32_t)tt(v) - HOME_LEAD;
  *out = rec_of(HOME_KIND, start, HOME_DURATION, bi * k * TU_US);
  // Periods of one DTIM interval form a burst anchored at the next DTIM.
  out->burst_count = (uint8_t)v->dtim;
  if (v->dtim) out->burst_anchor = start + wlan_vdev_time_to_next_dtim(v, bi, v->dtim);
  return true;
}

// The background request, only when none exists.
void background_req(wlan_vdev* v) {
  if (wlan_vdev_sched_of(v).second_ch_req) return;
  const uint32_t k = wlan_vdev_home_bi_multiple(bi_tu(v));
  if (!k) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: beacon interval 0, no background request", v->id);
    return;
  }
  const uint32_t p = bi_tu(v) * k * TU_US;
  uint32_t mult = 1;
  if (wlan_vdev_sched_of(v).chreq_ctrl & WLAN_VDEV_CHREQ_POLICY_B2)
    mult = 5;
  else if (wlan_vdev_sched_of(v).chreq_ctrl & WLAN_VDEV_CHREQ_POLICY_B1)
    mult = 3;
  if (mult != 1) WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u background request: %u periods", v->id, mult);
  // Background time: from now, no strict timing and the lowest priority, so
  // that it fills what the timed requests of the MAC leave.
  ocs_ch_req_params r = rec_of(BG_KIND, cmnos_get_time_us(), p * mult, p * mult);
  r.flags = 0;
  r.priority = 0;
  wlan_vdev_sched_of(v).second_ch_req = create_start(v, r);
}

void sta_setup(wlan_vdev* v) {
  wlan_vdev_sched& s = wlan_vdev_sched_of(v);
  bool home = true;
  if (s.chreq_ctrl & WLAN_VDEV_CHREQ_REFRESH) {
    drop(&s.home_ch_req);
    drop(&s.second_ch_req);
    s.chreq_ctrl &= ~WLAN_VDEV_CHREQ_REFRESH;
    if (s.chreq_ctrl & WLAN_VDEV_CHREQ_POLICY_B1) {
      WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u: low-frequency policy, no home request", v->id);
      home = false;
    }
  }
  ocs_ch_req_params r;
  if (home && home_rec(v, &r)) {
    drop(&s.home_ch_req);
    s.home_ch_req = create_start(v, r);
  }
  background_req(v);
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u channel requests: home %u background %u", v->id, s.home_ch_req != nullptr,
           s.second_ch_req != nullptr);
}

void set_link(wlan_vdev* v, uint32_t on) { wlan_vdev_link_set_active(v, on); }

void go_clear_noa(wlan_vdev* v) { p2p_cli_process_noa(v, nullptr, 0); }

// Unsigned 32-bit comparisons of the presence split.
uint32_t umin(uint32_t a, uint32_t b) { return a < b ? a : b; }
uint32_t umax(uint32_t a, uint32_t b) { return a > b ? a : b; }

// The group owner's presence window when it shares the MAC with a station
// on another channel. False when it does not apply (the caller clears the
// notice of absence).
bool go_presence(wlan_vdev* v) {
  resmgr_ch_param ch[RESMGR_CH_PARAM_MAX] = {};
  if (wlan_dev_get_ch_param(v->dev, v->mac_id, ch, RESMGR_CH_PARAM_QUOTA) != 2) return false;
  wlan_vdev* sta = nullptr;
  wlan_vdev* pa = v->misc.bcn_partner_a;
  wlan_vdev* pb = v->misc.bcn_partner_b;
  if (pa && !same_chan(pa, v))
    sta = pa;
  else if (pb && !same_chan(pb, v))
    sta = pb;
  if (!sta) return false;
  const uint32_t bi = bi_us(v);
  if (!bi || !bi_us(sta)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u presence: beacon interval 0 (own %u, station %u)", v->id, bi_tu(v),
             bi_tu(sta));
    return false;
  }
  uint32_t q_own = ch[0].value, q_other = ch[1].value;
  if (v->chan && ch[1].chan == v->chan->mhz) q_own = ch[1].value, q_other = ch[0].value;
  if (q_own + q_other == 0) return false;
  const uint32_t x = wlan_vdev_get_dpd_cal_extra_time(v);
  const uint32_t g = guard_of(v);
  const uint32_t presence = (uint32_t)((uint64_t)q_own * bi / (q_own + q_other));
  const uint32_t avail = presence - x - g;
  const uint32_t t = (uint32_t)tt(v);
  const uint32_t d = (uint32_t)wlan_vdev_bi_normalise((int64_t)t - tt(sta), bi);
  uint32_t e = bi - d;
  wlan_vdev* second = sta == pa ? pb : nullptr;
  if (second && bi_us(second)) e = (uint32_t)wlan_vdev_bi_normalise(tt(second) - (int64_t)t, bi_us(second));
  const uint32_t a = e - GO_A_LEAD - x - g;
  const uint32_t b = d - GO_B_LEAD - g;
  uint32_t before, after;
  if ((int32_t)a > (int32_t)b) {
    after = umax(umin(avail - BCN_REQ_LEAD, a), GO_AFTER_MIN);
    before = umax(umin(avail - after, b), GO_BEFORE_MIN);
  } else {
    before = umax(umin(avail - GO_AFTER_MIN, b), GO_BEFORE_MIN);
    after = umax(umin(avail - before, a), GO_AFTER_MIN);
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u presence %u avail %u", v->id, presence, avail);
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u presence: before %u after %u", v->id, before, after);
  const ocs_ch_req_params r = rec_of(BG_KIND, t - before + cmnos_get_time_us(), before + after, bi);
  update_or_create(v, &wlan_vdev_sched_of(v).home_ch_req, r);
  drop(&wlan_vdev_sched_of(v).second_ch_req);
  p2p_noa_desc noa{};
  noa.count = NOA_COUNT;
  noa.interval = bi;
  noa.duration = bi - (before + after);
  noa.start = r.start + before + after;
  p2p_cli_process_noa(v, &noa, 1);
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u notice of absence: %u us every %u us", v->id, noa.duration, bi);
  return true;
}

uint32_t popcount(uint32_t x) {
  uint32_t n = 0;
  for (; x; x &= x - 1) ++n;
  return n;
}

void ap_beacon_req(wlan_vdev* v) {
  const wlan_dev* d = v->dev;
  const uint32_t count = v->mac_id < WAL_MAX_MACS ? popcount(d->vdev_bitmap[v->mac_id]) : 0;
  if (!count) {
    cmnos_assert("wlan_vdev_schedule", "ap_beacon_req", __LINE__);
    return;
  }
  const uint32_t bi = bi_us(v);
  if (!bi) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: beacon interval 0, no beacon request", v->id);
    return;
  }
  const bool m2 = wlan_vdev_sched_of(v).bcn_offset_mode == WLAN_BCN_OFFSET_OTHER_CHAN;
  const uint32_t dur = m2 ? BCN_REQ_DUR_M2 : BCN_REQ_DUR;
  const uint32_t period = m2 ? BCN_REQ_PERIOD_M2 : bi / count;
  // The window leads the lower MAC's next TBTT of the vdev, which carries
  // the beacon offset placed against the MAC's stations (the time to the
  // next interval boundary of the TSF does not).
  const ocs_ch_req_params r = rec_of(BG_KIND, (uint32_t)ap_tt(v) - BCN_REQ_LEAD + cmnos_get_time_us(), dur, period);
  update_or_create(v, &wlan_vdev_sched_of(v).home_ch_req, r);
  if (m2)
    drop(&wlan_vdev_sched_of(v).second_ch_req);
  else
    background_req(v);
}

void ap_setup(wlan_vdev* v) {
  wlan_vdev_sched& s = wlan_vdev_sched_of(v);
  if (v->subtype == WLAN_VDEV_SUBTYPE_P2P_GO) {
    if (v->p2p_byte & 0x2) {
      WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u: group owner without absence", v->id);
      go_clear_noa(v);
      if (wlan_vdev_get_peer_count(v)) set_link(v, 1);
    } else {
      const resmgr_home_chan c = wlan_vdev_req_chan(v);
      const uint32_t busy = resmgr_ocs_has_active_ch_req(resmgr_get_ctxt(), &c);
      if (!(s.flags & WLAN_VDEV_SCHED_F_RESMGR_NOTIF_REG)) {
        if (resmgr_register_notif_handler(resmgr_get_ctxt(), wlan_vdev_go_resmgr_notif, v) != 0)
          cmnos_assert("wlan_vdev_schedule", "ap_setup", __LINE__);
        s.flags |= WLAN_VDEV_SCHED_F_RESMGR_NOTIF_REG;
      }
      if (busy) {
        if (!(v->flags2 & WLAN_VDEV_F2_GO_NOA_OFF)) {
          go_clear_noa(v);
          if (wlan_vdev_get_peer_count(v)) set_link(v, 1);
          v->flags2 |= WLAN_VDEV_F2_GO_NOA_OFF;
        }
      } else {
        set_link(v, 0);
        v->flags2 &= ~WLAN_VDEV_F2_GO_NOA_OFF;
        if (!go_presence(v)) go_clear_noa(v);
      }
    }
  }
  ap_beacon_req(v);
}
}  // namespace

// ---- arithmetic -----------------------------------------------------------------------

int32_t wlan_vdev_bi_normalise(int64_t v, uint32_t bi) {
  if (!bi) return 0;
  int64_t r = v % (int64_t)bi;
  if (r < 0) r += bi;
  return (int32_t)r;
}

uint32_t wlan_vdev_home_bi_multiple(uint32_t bi) {
  if (!bi) return 0;
  if (bi > 50) return 1;
  const uint32_t k = 100 / bi;
  return k * bi == 100 ? k : k + 1;
}

uint32_t wlan_vdev_tbtt_gap(wlan_vdev* ap, wlan_vdev* sta, uint32_t gap) {
  if (!bi_us(ap) || !bi_us(sta)) return 0;
  return (uint32_t)wlan_vdev_bi_normalise(tt(sta) + gap - tt(ap), bi_us(ap));
}

uint32_t wlan_vdev_time_to_next_dtim(wlan_vdev* v, uint32_t bi_tu_in, uint32_t dtim) {
  if (!bi_tu_in || !dtim) return 0;
  const uint64_t bi = (uint64_t)bi_tu_in * TU_US;
  const uint64_t step = bi * dtim;
  const uint64_t now = tsf64(v);
  uint64_t& next = wlan_vdev_sched_of(v).next_dtim_tsf;
  if (next <= now) next += ((now - next) / step + 1) * step;
  const uint64_t left = next - now;
  return (uint32_t)(left / bi * bi);
}

// ---- beacon offset --------------------------------------------------------------------

void wlan_vdev_ap_bcn_offset_set(wlan_vdev* v, uint32_t offset) {
  if (!v || !v->wal) return;
  if (!bi_us(v)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: beacon interval 0, beacon timing not programmed", v->id);
    return;
  }
  wal_beacon_config c{};
  c.w[WAL_BCN_CFG_TBTT_LO] = offset;
  c.w[WAL_BCN_CFG_INTERVAL] = bi_us(v);
  c.w[WAL_BCN_CFG_TIME_OFFSET] = c.w[WAL_BCN_CFG_INTERVAL] / 2;
  wal_beacon_vdev_set_beacon_config(v->wal, &c);
}

void wlan_vdev_sta_home_ch_req_update(wlan_vdev* v) {
  wlan_vdev_sched_of(v).bcn_offset = (int32_t)(cmnos_get_time_us() - tsf32(v));
  if (wlan_vdev_sched_of(v).home_ch_req) {
    ocs_ch_req_params r;
    if (!home_rec(v, &r)) return;
    resmgr_ocs_ch_req_update(resmgr_get_ctxt(), wlan_vdev_sched_of(v).home_ch_req, &r);
    WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u home request: start %u period %u", v->id, r.start, r.interval);
  }
  if (v->subtype == WLAN_VDEV_SUBTYPE_P2P_CLI) p2p_cli_process_noa(v, nullptr, 0);
}

void wlan_vdev_ap_bcn_offset_compute(uint32_t mac) {
  wlan_dev* d = g_wlan_dev;
  if (!d) return;
  wlan_vdev *ap = nullptr, *s1 = nullptr, *s1b = nullptr, *s2 = nullptr;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (!v || wlan_vdev_is_free(v) || v->mac_id != mac) continue;
    if (!live(v)) {
      if (v->type == WLAN_VDEV_TYPE_AP) reset_offsets(v);
      continue;
    }
    if (v->type != WLAN_VDEV_TYPE_AP && v->type != WLAN_VDEV_TYPE_STA) continue;
    reset_offsets(v);
    if (v->type == WLAN_VDEV_TYPE_AP) {
      if (!ap) ap = v;
      continue;
    }
    wlan_vdev_sta_home_ch_req_update(v);
    if (!bi_tu(v)) {
      WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: beacon interval 0, left out of the beacon offset", v->id);
      continue;
    }
    if (!s1)
      s1 = v;
    else if (same_chan(v, s1))
      s1b = v;
    else if (!s2)
      s2 = v;
  }
  if (!ap) return;
  if (!s1 || !bi_tu(ap)) {
    if (s1) WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: beacon interval 0, beacon offset 0", ap->id);
    program(ap, 0);
    return;
  }
  if (!same_chan(s1, ap)) {
    if (!s2) {
      if (!s1b)
        place_single(ap, s1, WLAN_BCN_OFFSET_OTHER_CHAN);
      else
        place_two_one_chan(ap, s1, s1b);
    } else {
      place_pair(ap, s2, s1);
    }
  } else if (!s2) {
    place_single(ap, s1, WLAN_BCN_OFFSET_SAME_CHAN);
  } else {
    place_pair(ap, s1, s2);
  }
}

void wlan_vdev_ap_bcn_offset_resync(wlan_vdev* sta) {
  const int32_t drift = (int32_t)(cmnos_get_time_us() - tsf32(sta) - (uint32_t)wlan_vdev_sched_of(sta).bcn_offset);
  if (drift < (int32_t)RESYNC_SLACK && drift > -(int32_t)RESYNC_SLACK) return;
  wlan_vdev_sta_home_ch_req_update(sta);
  wlan_vdev* ap = sta->misc.bcn_partner_a;
  if (!ap) return;
  wlan_vdev_sched& s = wlan_vdev_sched_of(ap);
  wlan_vdev* a = ap->misc.bcn_partner_a;
  if (!a) {
    cmnos_assert("wlan_vdev_schedule", "wlan_vdev_ap_bcn_offset_resync", __LINE__);
    return;
  }
  if (!bi_us(ap) || !bi_us(a)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u resync: beacon interval 0, not moved", ap->id);
    return;
  }
  if (s.bcn_offset_mode == WLAN_BCN_OFFSET_SAME_CHAN || s.bcn_offset_mode == WLAN_BCN_OFFSET_OTHER_CHAN) {
    const uint32_t gap = s.bcn_offset_mode == WLAN_BCN_OFFSET_SAME_CHAN ? MODE1_GAP : mode2_gap(ap);
    program(ap, wlan_vdev_tbtt_gap(ap, a, gap));
    return;
  }
  if (s.bcn_offset_mode < WLAN_BCN_OFFSET_TWO_ONE_CHAN || s.bcn_offset_mode > WLAN_BCN_OFFSET_TWO_APART) {
    cmnos_assert("wlan_vdev_schedule", "wlan_vdev_ap_bcn_offset_resync", __LINE__);
    return;
  }
  wlan_vdev* b = ap->misc.bcn_partner_b;
  if (!b) {
    cmnos_assert("wlan_vdev_schedule", "wlan_vdev_ap_bcn_offset_resync", __LINE__);
    return;
  }
  wlan_vdev_sta_home_ch_req_update(sta == a ? b : a);
  if (!harmonic(a, b)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u resync: intervals %u and %u", ap->id, bi_tu(a), bi_tu(b));
    return;
  }
  const uint32_t g = guard_of(ap);
  int64_t d, e;
  pair_gaps(a, b, &d, &e);
  const int64_t mn = min64(d, e);
  int32_t off = s.bcn_offset;
  wlan_vdev* from = a;
  if (s.bcn_offset_mode == WLAN_BCN_OFFSET_TWO_APART) {
    if (mn >= (int64_t)(g + CLOSE_BASE)) {
      const int64_t bias = s.bcn_offset > 0 ? -(int64_t)RESYNC_HYST : (int64_t)RESYNC_HYST;
      off = d - e + bias > 0 ? -(int32_t)SHIFT : (int32_t)SHIFT;
    } else {
      s.bcn_offset_mode = WLAN_BCN_OFFSET_TWO_CLOSE;
      off = mode4_offset(d, e, g);
    }
    s.bcn_offset = off;
  } else if (s.bcn_offset_mode == WLAN_BCN_OFFSET_TWO_CLOSE) {
    if (mn < (int64_t)(g + CLOSE_BASE + RESYNC_HYST)) {
      if (mn <= (int64_t)MODE4_EDGE) {
        const int64_t base = s.bcn_offset >= 0 ? (int64_t)(g + MODE4_BASE) : -(int64_t)(g + MODE4_BASE);
        off = (int32_t)(d < e ? base - d : base + e);
      } else {
        off = mode4_offset(d, e, g);
      }
    } else {
      s.bcn_offset_mode = WLAN_BCN_OFFSET_TWO_APART;
      off = e < d ? -(int32_t)SHIFT : (int32_t)SHIFT;
    }
    s.bcn_offset = off;
  } else {
    off = (int32_t)(g + GAP_BASE);
    if (e + (int64_t)RESYNC_HYST <= d) {
      ap->misc.bcn_partner_a = b;
      ap->misc.bcn_partner_b = a;
      from = b;
    }
  }
  program(ap, (uint32_t)wlan_vdev_bi_normalise(tt(from) - tt(ap) + off, bi_us(ap)));
}

// ---- channel requests -----------------------------------------------------------------

void wlan_vdev_ch_req_setup(wlan_vdev* v) {
  if (!v || wlan_vdev_is_free(v) || !v->chan) return;
  if (v->type == WLAN_VDEV_TYPE_AP)
    ap_setup(v);
  else
    sta_setup(v);
}

void wlan_vdev_refresh_ch_reqs(wlan_vdev* v) {
  wlan_vdev_sched& s = wlan_vdev_sched_of(v);
  bool deleted = false;
  ocs_ch_req** reqs[2] = {&s.second_ch_req, &s.home_ch_req};
  for (ocs_ch_req** r : reqs) {
    // A request that holds a slot (scheduled or on channel) is made again.
    if (*r && ((*r)->state == OCS_REQ_SCHEDULED || (*r)->state == OCS_REQ_ON_CHAN)) {
      resmgr_ocs_ch_req_delete(resmgr_get_ctxt(), *r);
      *r = nullptr;
      deleted = true;
    }
  }
  if (deleted) wlan_vdev_ch_req_setup(v);
}

void wlan_vdev_go_resmgr_notif(void* arg, const resmgr_notif_event* ev) {
  wlan_vdev* v = static_cast<wlan_vdev*>(arg);
  if (!v || !ev || wlan_vdev_is_free(v)) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u resource-manager notice %u", v->id, ev->event);
  if (ev->event == GO_NOTICE_CH_CHANGE && ev->w1 == (uintptr_t)wlan_dev_resmgr_mac(v->dev, v->mac_id))
    wlan_vdev_ch_req_setup(v);
}

void wlan_vdev_lowfreq_policy_cb(wlan_vdev* v, uint32_t) {
  if (!v || !v->chan) return;
  const uint32_t band = v->chan->mhz < MHZ_LOW_BAND ? BAND_2G : BAND_5G;
  const uint32_t policy = resmgr_concurrency_mgr_is_low_freq_vdev_chreq_apply(resmgr_get_ctxt(), band) & 3;
  if (policy == ((wlan_vdev_sched_of(v).chreq_ctrl & WLAN_VDEV_CHREQ_POLICY) >> 1)) return;
  wlan_vdev_sched_of(v).chreq_ctrl = (wlan_vdev_sched_of(v).chreq_ctrl & ~WLAN_VDEV_CHREQ_POLICY) | policy << 1 | WLAN_VDEV_CHREQ_REFRESH;
  wlan_vdev_ch_req_setup(v);
}

void wlan_vdev_chreq_event_cb(wlan_vdev* v, uint32_t event) {
  if (event == OCS_EV_SLOT_END) wlan_vdev_ch_req_setup(v);
}

namespace {
// The state and two timers (the critical wait and the probe) per vdev id.
WLAN_BSS wlan_vdev_sched wlan_vdev_sched_state[WLAN_MAX_VDEVS];
WLAN_BSS cmnos_timer wlan_vdev_sched_timers[WLAN_MAX_VDEVS][2];
}  // namespace

wlan_vdev_sched& wlan_vdev_sched_of(const wlan_vdev* v) {
  if (v->id >= WLAN_MAX_VDEVS) cmnos_assert("wlan_vdev_schedule", "wlan_vdev_sched_of", __LINE__);
  return wlan_vdev_sched_state[v->id % WLAN_MAX_VDEVS];
}

cmnos_timer* wlan_vdev_crit_wait_timer(wlan_vdev* v) {
  if (v->id >= WLAN_MAX_VDEVS) cmnos_assert("wlan_vdev_schedule", "wlan_vdev_crit_wait_timer", __LINE__);
  return &wlan_vdev_sched_timers[v->id % WLAN_MAX_VDEVS][0];
}
cmnos_timer* wlan_vdev_probe_timer(wlan_vdev* v) {
  if (v->id >= WLAN_MAX_VDEVS) cmnos_assert("wlan_vdev_schedule", "wlan_vdev_probe_timer", __LINE__);
  return &wlan_vdev_sched_timers[v->id % WLAN_MAX_VDEVS][1];
}
void wlan_vdev_sched_timer_stop(cmnos_timer* t) {
  if ((t->flags & CMNOS_TIMER_FLAG_PREPARED) && t->next != CMNOS_TIMER_NOT_ARMED) cmnos_timer_disarm(t);
}

// A group owner's resource-manager notice lives as long as its requests:
// registered at its first set-up, withdrawn when they are released, so that
// a vdev made again in the same slot registers afresh.
namespace {
void go_notif_unregister(wlan_vdev* v) {
  wlan_vdev_sched& s = wlan_vdev_sched_of(v);
  if (!(s.flags & WLAN_VDEV_SCHED_F_RESMGR_NOTIF_REG)) return;
  resmgr_unregister_notif_handler(resmgr_get_ctxt(), wlan_vdev_go_resmgr_notif, v);
  s.flags &= (uint16_t)~WLAN_VDEV_SCHED_F_RESMGR_NOTIF_REG;
}
}  // namespace

void wlan_vdev_sched_create(wlan_vdev* v) {
  go_notif_unregister(v);
  memset(&wlan_vdev_sched_of(v), 0, sizeof(wlan_vdev_sched));
  wlan_vdev_sched_timers_setup(v);
}

void wlan_vdev_sched_release(wlan_vdev* v) {
  drop(&wlan_vdev_sched_of(v).home_ch_req);
  drop(&wlan_vdev_sched_of(v).second_ch_req);
  drop(&wlan_vdev_sched_of(v).probe_ch_req);
  wlan_vdev_sched_timer_stop(wlan_vdev_probe_timer(v));
  wlan_vdev_sched_timer_stop(wlan_vdev_crit_wait_timer(v));
  go_notif_unregister(v);
  wlan_vdev_sched_of(v).flags &= (uint16_t)~(WLAN_VDEV_SCHED_F_BMISS_REQ_HOLD | WLAN_VDEV_SCHED_F_BMISS_REQ_ACTIVE);
}

int wlan_send_fw_notify_event(uint32_t type, uint32_t a1, uint32_t a2) {
  if (type == 1 || type == 4) return 0;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, WMI_FW_NOTIFY_LEN);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "firmware notice %u: no event buffer", type);
    return 2;
  }
  wmi_tlv_writer w = {ev->payload, WMI_FW_NOTIFY_LEN};
  w.tlv(WMITLV_TAG_FW_NOTIFY_EVENT, WMI_FW_NOTIFY_LEN - 4);
  w.u32(type);
  w.u32(a1);
  w.u32(a2);
  w.zeros(8);
  wmi_event_send_or_free(ev, WMI_FW_NOTIFY_EVENTID, WMI_FW_NOTIFY_LEN);
  return 0;
}
