// Rate update from transmit results: each per-try result of a PPDU moves
// the peer's packet-error rates, its rate ceilings per bandwidth and stream
// count, its probe state and its RTS black list; then, when no probe is in
// flight, the rate finder builds a new schedule. Runs in the completion DSR
// of the thread that owns the pdev's transmit path.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "whal/whal_rate.h"

CMNOS_ASSERT_FILE("ratectrl");

WLAN_BSS uint32_t g_rc_rts_dbg, g_rc_rate_dbg, g_rc_log, g_rc_update_log;
WLAN_BSS uint32_t g_rc_stale_probes;
WLAN_BSS uint8_t g_rc_update_dbg[RC_DBG_RECORDS][RC_DBG_REC_BYTES];
static_assert((uint32_t)RC_DBG_RECORDS == (uint32_t)WAL_SOC_MAX_PDEVS, "a debug record per pdev");

namespace {
enum : uint32_t {
  LEGACY_LAST = 11,
  MODE_LEGACY = 0,
  MODE_HT20 = 1,
  MODE_VHT20 = 3,
  PER_FULL = 100,
  PER_LOW = 15,                 // below it the instantaneous PER counts as it is
  PER_DROP = 50,                // a ceiling drops from this PER
  PER_PROBE_CAP_ABOVE = 30,     // a won probe's PER above this restarts at 20
  PER_PROBE_CAP = 20,
  PER_XRETRY_STEP = 30,
  CREDIT_MAX = 8,
  CREDIT_BAD = (uint32_t)-4,
  INTERVAL_STREAM_MAX = 400,    // ms
  BF_INTERVAL = 200,
  BF_INTERVAL_MAX = 800,
  BF_WANT_GAP_MS = 10,
  BF_F_RUNNING = 1u << 0,
  BF_F_ON = 1u << 1,
  BF_F_PENDING = 1u << 2,      // a probe result is due: the next entry is sent beamformed
  BF_F_WANTED = 1u << 3,
  BF_F_SOON = 1u << 4,
  BF_EVT_RESULT = 2,
  XRETRY_DEFAULT = 3,
  RTS_11AC_AND_LEG_ALLOWED = 0,
  RTS_LEG_ALLOWED = 1,
  RTS_DISALLOWED = 2,
  RTS_DISALLOW_MAX = 3,         // returns from a disallow at most this often
  RTS_DISALLOW_MS = 4999,
  RTS_PROFILE_NO_FAIL = 0x28,   // RTS/CTS byte, bits 3-7: an RTS failure is no protection failure
  RTS_PROFILE_MASK = 0xf8,
  VDEV_TYPE_STA = 1,
  VHTCAP_SU_BFEE = 1u << 12,
  VDEV_BF_ALLOWED = 1u << 7,
  BW_80 = 2,
  BW_160 = 3,
  LEGACY_DROP_BIT = 1u << 7,    // the legacy restriction's value: drop to CCK at the bottom of HT20/VHT20
  CCK_2M = 2,
  CCK_1M = 3,
};
// Bandwidth index of each mode.
constexpr uint8_t kModeBw[RC_MODES] = {0, 0, 1, 0, 1, 2, 3};

WLAN_DATA uint32_t g_rc_xretry_limit[2] = {XRETRY_DEFAULT, XRETRY_DEFAULT};
WLAN_BSS const uint8_t* g_rc_coex_flag;
WLAN_BSS rc_peer_lookup_fn g_rc_peer_lookup;
WLAN_BSS rc_pkt_info_enabled_fn g_rc_pkt_info_on;
WLAN_BSS rc_pkt_info_copy_fn g_rc_pkt_info_copy;

// The rows of mode m in the MAC rate table (lowest and highest rate index):
// the table is constant, so its limits are read once into a small array and
// the hot paths take them from there instead of calling for each lookup.
struct mode_rows_t {
  uint8_t lo[RC_MODES], hi[RC_MODES];
};
inline void mode_rows(uint8_t* hi, uint8_t* lo, uint32_t m) {
  static const mode_rows_t rows = [] {
    mode_rows_t r{};
    for (uint32_t k = 0; k < RC_MODES; ++k) rt_get_rix_limits_from_mask_idx(&r.hi[k], &r.lo[k], k);
    return r;
  }();
  if (__builtin_expect(m >= RC_MODES, 0)) {
    rt_get_rix_limits_from_mask_idx(hi, lo, m);
    return;
  }
  *hi = rows.hi[m];
  *lo = rows.lo[m];
}
const whal_rate_entry& row(uint32_t rix) {
  A_ASSERT(rix < RC_RATES);  // rate indices here are checked or come from rate control's state
  return whal_rate_table.info[rix];
}
uint32_t kbps(uint32_t rix) { return row(rix).kbps; }
uint32_t mode_of(uint32_t rix) {
  const uint32_t c = row(rix).phy_class;
  return c < 2 ? MODE_LEGACY : c - 1;
}
bool phy_mode_2g_ht(uint32_t pm) { return pm == 5 || pm == 7 || pm == 11 || pm == 12 || pm == 13; }
uint32_t per_stream(uint32_t m) { return m >= MODE_VHT20 ? RC_VHT_PER_NSS : RC_HT_PER_NSS; }
// The row of (mode m, stream st, mcs); RC_NONE outside the mode.
uint32_t rix_at(uint32_t m, uint32_t st, uint32_t mcs) {
  uint8_t lo = 0, hi = 0;
  mode_rows(&hi, &lo, m);
  const uint32_t r = lo + per_stream(m) * st + mcs;
  return mcs < per_stream(m) && r <= hi ? r : RC_NONE;
}
uint32_t streams_of_mode(uint32_t m) {
  uint8_t lo = 0, hi = 0;
  mode_rows(&hi, &lo, m);
  return m == MODE_LEGACY ? 1 : (uint32_t)(hi - lo + 1) / per_stream(m);
}
// The stream index of the best rate of a bandwidth (0 while it has none).
uint32_t best_stream(const rc_state& s, uint32_t bw) {
  const uint8_t b = s.best_rate[bw];
  return b < RC_RATES && b > LEGACY_LAST ? rc_get_nss_idx_from_rix(b) : 0;
}
bool legacy_restricted(const wal_pdev* pdev) { return rc_legacy_restricted(pdev); }
uint32_t pdev_nss(const rc_update_ctx* c) { return c->pdev ? (uint32_t)c->pdev->rc.max_nss : (uint32_t)RC_NSS; }

// The highest valid rate of (mode m, stream st) whose MCS is at most `mcs`;
// RC_NONE when none is.
uint8_t rc_valid_rates_in_range(const rc_valid_rates* v, uint32_t m, uint32_t st, uint32_t mcs) {
  const uint8_t* list = rc_get_valid_rates(v, m, st);
  uint8_t best = RC_NONE;
  for (uint32_t i = 0; list && i < v->count[m][st] && i < per_stream(m); ++i) {
    const uint32_t r = list[i];
    if (r >= RC_RATES || r <= LEGACY_LAST || rc_mcs_of_rix(r) > mcs) continue;
    if (best == RC_NONE || rc_mcs_of_rix(r) > rc_mcs_of_rix(best)) best = (uint8_t)r;
  }
  return best;
}

uint32_t mcs_or_zero(uint32_t rix) { return rix < RC_RATES && rix > LEGACY_LAST ? rc_mcs_of_rix(rix) : 0; }

void rcIncreaseRateMax(rc_update_ctx* c, uint32_t bw, uint32_t st, uint32_t rix, uint32_t time, uint8_t* newp) {
  rc_state& s = *c->s;
  A_ASSERT(st < RC_NSS);
  const uint32_t m = mode_of(rix);
  if (legacy_restricted(c->pdev) && (m == MODE_HT20 || m == MODE_VHT20) && s.rate_max[bw][st] <= LEGACY_LAST)
    s.best_rate[0] = (uint8_t)rix;
  s.rate_max[bw][st] = (uint8_t)rix;
  if (rix > LEGACY_LAST && st == 1) {
    const uint32_t mcs = rc_mcs_of_rix(rix);
    if (mcs_or_zero(s.rate_max[bw][0]) < mcs || s.rate_max[bw][0] <= LEGACY_LAST) {
      const uint8_t r = rc_valid_rates_in_range(c->valid, m, 0, mcs);
      if (r != RC_NONE) s.rate_max[bw][0] = r;
    }
  }
  s.last_probe_rix = (uint8_t)rix;
  s.probe_rix[bw] = RC_NONE;
  s.probe_ts[bw][st] = time - s.probe_interval[bw][st] / 2;  // the next probe after half an interval
  if (*newp > PER_PROBE_CAP_ABOVE) *newp = PER_PROBE_CAP;
  if (bw == BW_80 && (s.bw_probe_mask & (1u << BW_80))) s.bw_probe_mask = (uint8_t)(s.bw_probe_mask & ~(1u << BW_80));
  if (m == MODE_VHT20 + 2 && (s.bw_probe_mask & (1u << BW_160))) {
    if (s.probe_rix[BW_160] != RC_NONE) s.rate_max[BW_160][st] = s.probe_rix[BW_160];
    s.probe_rix[BW_160] = RC_NONE;
    s.bw_probe_mask = 0;
    s.probe_ts[BW_160][st] = time - s.probe_interval[BW_80][st] / 2;
  }
}

void probe_failed(rc_state& s, uint32_t bw, uint32_t st, uint32_t rix, uint32_t time) {
  s.probe_rix[bw] = RC_NONE;
  if (st != best_stream(s, bw)) {
    if (rix < s.rate_max[bw][st]) s.rate_max[bw][st] = (uint8_t)rix;
    const uint32_t twice = 2u * s.probe_interval[bw][st];
    s.probe_interval[bw][st] = (uint16_t)(twice < INTERVAL_STREAM_MAX ? twice : INTERVAL_STREAM_MAX);
    s.probe_ts[bw][st] = time;
  } else {
    s.probe_ts[bw][st] = time + s.probe_interval[bw][st];
  }
}

// A beamforming probe that ends without a better verdict.
void bf_probe_lost(rate_node* n, rc_state& s, uint32_t bw, uint32_t time) {
  rc_peer_state* ps = n->rc;
  const uint32_t twice = 2u * ps->bf_probe_interval;
  ps->bf_probe_interval = (uint16_t)(twice < BF_INTERVAL_MAX ? twice : BF_INTERVAL_MAX);
  ps->bf_last_probe_ms = time;
  rc_txbf_probe_done(n, 0);
  s.probe_rix[bw] = RC_NONE;
  ps->bf_flags &= (uint8_t)~BF_F_RUNNING;
}

// Walks the PERs of an HT/VHT mode from rix: down (new < old) lowering
// those above `np`, up raising those below, stopping at the first that
// needs no change. The other stream count shares the walk only where it is
// the more robust one for a drop (fewer streams) and the less robust one
// for a rise (more streams): a one-stream success says nothing good about
// two streams at the same MCS, and spreading it there lets a two-stream
// rate that never gets through stay chosen every other PPDU.
void spread_per(rc_state& s, uint32_t rix, uint8_t np, bool down) {
  const uint32_t m = mode_of(rix), own = rc_get_nss_idx_from_rix(rix), mcs = rc_mcs_of_rix(rix);
  for (uint32_t st = 0; st < streams_of_mode(m); ++st) {
    if (st != own && (down ? st > own : st < own)) continue;
    if (down) {
      for (int32_t k = (int32_t)mcs - (st == own ? 1 : 0); k >= 0; --k) {
        const uint32_t r = rix_at(m, st, (uint32_t)k);
        if (r == RC_NONE || s.per[r] <= np) break;
        s.per[r] = np;
      }
    } else {
      for (uint32_t k = mcs + (st == own ? 1 : 0); k < per_stream(m); ++k) {
        const uint32_t r = rix_at(m, st, k);
        if (r == RC_NONE || s.per[r] >= np) break;
        s.per[r] = np;
      }
    }
  }
}

void store_per(rc_state& s, uint32_t rix, uint8_t old, uint8_t np) {
  if (rix <= LEGACY_LAST) {
    s.per[rix] = np;
    for (uint32_t j = 0; j <= LEGACY_LAST; ++j) {
      if (j == rix) continue;
      if (kbps(j) > kbps(rix)) s.per[j] = s.per[j] > np ? s.per[j] : np;
      else s.per[j] = s.per[j] < np ? s.per[j] : np;
    }
    return;
  }
  spread_per(s, rix, np, np < old);
  s.per[rix] = np;
}

void rcDecreaseRateMax(rate_vdev_ctxt* vc, rate_node* n, rc_update_ctx* c, const rc_result_rec* rec, uint32_t bw,
                       uint32_t st, uint32_t rix, uint8_t np) {
  rc_state& s = *c->s;
  rc_peer_state* ps = n->rc;
  uint32_t allowed_flag = 0;
  if (rc_txbf_allowed(c->wv, n, &allowed_flag) && (ps->bf_flags & BF_F_ON) && !(ps->bf_flags & BF_F_WANTED) &&
      rec->end_probes == 0 && rec->time_ms > ps->bf_last_probe_ms + BF_WANT_GAP_MS) {
    ps->bf_flags |= BF_F_WANTED;
    if (!ps->bf_probe_per) ps->bf_probe_per = np;
    return;
  }
  const uint32_t m = mode_of(rix);
  A_ASSERT(st < RC_NSS);
  const uint8_t* list = rc_get_valid_rates(c->valid, m, st);
  const uint32_t count = list ? c->valid->count[m][st] : 0;
  const uint32_t mask = rc_get_peer_valid_rc_mask(vc, n, pdev_nss(c), m);
  uint8_t lo = 0, hi = 0;
  mode_rows(&hi, &lo, m);
  int32_t at = -1;
  const uint32_t cap = m == MODE_LEGACY ? RC_LEGACY_RATES : per_stream(m);
  for (uint32_t i = 0; i < count && i < cap; ++i)
    if (list[i] == rix) at = (int32_t)i;
  uint8_t lower = RC_NONE;
  for (int32_t i = at - 1; i >= 0; --i) {
    const uint32_t r = list[i];
    if (r >= lo && r <= hi && (mask & (1u << (r - lo)))) {
      lower = (uint8_t)r;
      break;
    }
  }
  if (lower == RC_NONE) {
    s.rate_max[bw][st] = (uint8_t)rix;
    // At the bottom of HT20 or VHT20 with the restriction's legacy drop
    // asked for (bit 7 of its value), the peer falls to 2 or 1 Mb/s.
    if (st == 0 && (m == MODE_HT20 || m == MODE_VHT20) && legacy_restricted(c->pdev) &&
        (c->pdev->rc.cck_allowed & LEGACY_DROP_BIT)) {
      uint32_t leg = rc_get_peer_valid_rc_mask(vc, n, pdev_nss(c), MODE_LEGACY);
      RATE_GetMinValidCckRate(c->pdev, vc, n, &leg, nullptr);
      const uint8_t to = (leg & (1u << CCK_2M)) ? (uint8_t)CCK_2M : (leg & (1u << CCK_1M)) ? (uint8_t)CCK_1M : (uint8_t)RC_NONE;
      if (to != RC_NONE) s.rate_max[0][0] = s.best_rate[0] = to;
    }
    return;
  }
  s.rate_max[bw][st] = lower;
  if (st == 0 && lower > LEGACY_LAST) {
    const uint32_t mcs = rc_mcs_of_rix(lower);
    for (uint32_t up = 1; up < streams_of_mode(m); ++up) {
      if (s.rate_max[bw][up] <= LEGACY_LAST || rc_mcs_of_rix(s.rate_max[bw][up]) <= mcs) continue;
      const uint8_t r = rc_valid_rates_in_range(c->valid, m, up, mcs);
      if (r != RC_NONE) s.rate_max[bw][up] = r;
    }
  }
}
}  // namespace

// Both rate-control modes learn in the node's one state (beside the update
// handler, which asks it for every status).
rc_state* rc_mode_to_rc_state(uint32_t mode, rc_peer_state* ps) {
  A_ASSERT(mode <= 1 && ps);
  return &ps->state;
}

void rc_set_xretry_limits(uint32_t value) {
  if (!value) return;
  g_rc_xretry_limit[0] = value & 0xff;
  g_rc_xretry_limit[1] = (value >> 16) & 0xff;
}
void rc_set_coex_state(const uint8_t* flag) { g_rc_coex_flag = flag; }
void RATE_register_peer_lookup(rc_peer_lookup_fn fn) { g_rc_peer_lookup = fn; }
void RATE_register_pkt_info(rc_pkt_info_enabled_fn enabled, rc_pkt_info_copy_fn copy) {
  g_rc_pkt_info_on = enabled;
  g_rc_pkt_info_copy = copy;
}

// Debug-record layout: entry count, RTS rix, entry flags, the state's probe
// rix per bandwidth, the schedule's probe rix, entry rix, the run's mode.
enum : uint32_t {
  DBG_ENTRIES = 0,
  DBG_RTS_RIX = 1,
  DBG_FLAGS = 4,
  DBG_STATE_PROBES = 20,
  DBG_PROBE_RIX = 24,
  DBG_RIX = 25,
  DBG_MODE = 35,
};
void rc_update_dbg_fill(uint8_t* d, const rc_sched& sch) {
  d[DBG_ENTRIES] = sch.count;
  d[DBG_RTS_RIX] = sch.rts_rix;
  for (uint32_t i = 0; i < RC_SCHED_ENTRIES; ++i) {
    wlan_put_le16(d + DBG_FLAGS + 2 * i, sch.flags[i]);
    d[DBG_RIX + i] = sch.rix[i];
  }
  d[DBG_PROBE_RIX] = sch.probe_rix;
}

namespace {
// The rate-update record of one result (null: the probes-aborted record of
// an update without results) after the update and the rate find.
void update_rec(uint8_t out[RC_UPDATE_REC_BYTES], const rate_node* n, const rc_state& s, const rc_result_rec* rec,
                uint32_t mode) {
  enum : uint32_t {
    U_RIX = 0, U_NO_RESP = 1, U_TRIES = 2, U_FAILED = 3, U_SENT = 4, U_PER = 6, U_END = 9, U_MODE = 10,
    U_PHY = 11, U_RATE_MAX = 12, U_GTX_PACKETS = 20, U_GTX_REF = 24, U_GTX_RPOWER = 28, U_FLAGS = 32, U_NSS = 36,
    U_NSS160 = 37, U_HT_CAP = 38, U_VHT_CAP = 40, U_LEGACY = 44, U_HT_MCS = 46, U_VHT_MCS = 48,
  };
  const rc_peer_state* ps = n->rc;
  memset(out, 0, RC_UPDATE_REC_BYTES);
  if (rec) {
    const uint32_t rix = whal_rate_table.get_rix_from_rate_code(&whal_rate_table, rec->rate_code,
                                                                (rec->rate_flags >> 5) & 3);
    out[U_RIX] = (uint8_t)(rix < RC_RATES ? rix : RC_NONE);
    out[U_NO_RESP] = (rec->flags & RC_RES_F_NO_PROT_RESP) ? 1 : 0;
    out[U_TRIES] = (uint8_t)rec->tries;
    out[U_FAILED] = (uint8_t)rec->failed;
    out[U_SENT] = (uint8_t)rec->sent;
    // A rate code the table has no row for reads no PER.
    if (rix < RC_RATES) {
      out[U_PER] = rix ? s.per[rix - 1] : 0;
      out[U_PER + 1] = s.per[rix];
      out[U_PER + 2] = rix + 1 < RC_RATES ? s.per[rix + 1] : 0;
    }
    out[U_END] = (uint8_t)rec->end_probes;
    for (uint32_t b = 0; b < RC_BWS; ++b) {
      out[U_GTX_PACKETS + b] = (uint8_t)ps->gtx_packets[b];
      out[U_GTX_REF + b] = ps->gtx_ref_per[b];
      out[U_GTX_RPOWER + b] = ps->gtx_rpower_per[b];
    }
  } else {
    out[U_RIX] = RC_NONE;
    memset(out + U_PER, RC_NONE, 3);
    memset(out + U_GTX_PACKETS, RC_NONE, U_FLAGS - U_GTX_PACKETS);
  }
  out[U_MODE] = (uint8_t)mode;
  out[U_PHY] = n->phy_mode;
  memcpy(out + U_RATE_MAX, s.rate_max, RC_BWS * RC_NSS);
  wlan_put_le32(out + U_FLAGS, n->flags);
  out[U_NSS] = n->nss;
  out[U_NSS160] = n->nss160;
  wlan_put_le16(out + U_HT_CAP, n->ht_cap);
  wlan_put_le32(out + U_VHT_CAP, n->vht_cap);
  wlan_put_le16(out + U_LEGACY, n->legacy_set);
  wlan_put_le16(out + U_HT_MCS, n->ht_mcs);
  wlan_put_le16(out + U_VHT_MCS, n->vht_mcs_map);
}

// The packet information of one update (`on`: the enabled type bits).
void update_pkt_info(const wal_pdev* pdev, const rate_node* n, const rc_state& s, const rc_update_status* st,
                     uint32_t count, uint32_t on, uint8_t* dbg) {
  const uint32_t mac = pdev ? pdev->pdev_id : 0;
  if (on & RC_PKT_INFO_UPDATE_BIT) {
    uint8_t r[RC_UPDATE_REC_BYTES];
    for (uint32_t i = 0; i < count; ++i) {
      update_rec(r, n, s, &st->rec[i], st->mode);
      g_rc_pkt_info_copy(RC_PKT_INFO_UPDATE, r, sizeof r, 0, 0, mac);
    }
    if (count == 0 && st->kind == RC_UPDATE_KIND_ABORT) {
      update_rec(r, n, s, nullptr, st->mode);
      g_rc_pkt_info_copy(RC_PKT_INFO_UPDATE, r, sizeof r, 0, 0, mac);
    }
  }
  if (dbg) {
    memcpy(dbg + DBG_STATE_PROBES, s.probe_rix, RC_BWS);
    dbg[DBG_MODE] = (uint8_t)st->mode;
    g_rc_pkt_info_copy(RC_PKT_INFO_DBG, dbg, RC_DBG_REC_BYTES, 0, 0, mac);
  }
}
}  // namespace
bool rc_lookup_peer(wal_peer* wp, rate_node** n, rate_vdev_ctxt** vc) {
  *n = nullptr;
  *vc = nullptr;
  return wp && g_rc_peer_lookup && g_rc_peer_lookup(wp, n, vc);
}

uint32_t rc_txbf_allowed(const wal_vdev* wv, const rate_node* n, uint32_t* flag) {
  const bool ok = wv && n && (wv->rc.tx_flags & VDEV_BF_ALLOWED) && !(n->vht_cap & VHTCAP_SU_BFEE);
  if (ok && flag) *flag = 1;
  return ok ? 1u : 0u;
}

uint32_t rcStartTxbfProbe(const wal_vdev* wv, rate_node* n, rc_update_ctx* c, uint8_t* probe_rix, uint32_t stream,
                          uint32_t mask, uint32_t bw, uint32_t now) {
  uint32_t flag = 0;
  if (!n || !n->rc || !c || !probe_rix || *probe_rix != RC_NONE || bw >= RC_BWS) return 0;
  if (!rc_txbf_allowed(wv, n, &flag)) return 0;
  rc_peer_state* ps = n->rc;
  const uint32_t bf_streams = (n->bf_setup >> 2) & 3, bf_bw = (n->bf_setup >> 4) & 3;
  const uint32_t vdev_bw = wv->rc.max_bw;
  if (stream > bf_streams || bw != (bf_bw < vdev_bw ? bf_bw : vdev_bw) || bw != ps->bf_bw) return 0;
  if (!(ps->bf_flags & BF_F_WANTED)) {
    const uint32_t due = ps->bf_last_probe_ms + ps->bf_probe_interval;
    if (now <= due) {
      if (ps->bf_flags & (BF_F_ON | BF_F_SOON)) return 0;
      if (now + BF_WANT_GAP_MS > due) ps->bf_flags |= BF_F_PENDING | BF_F_SOON;
      return 0;
    }
  }
  ps->bf_last_probe_ms = now;
  ps->bf_flags &= (uint8_t)~(BF_F_WANTED | BF_F_SOON);
  uint8_t rix = ps->bf_probe_rix[bw];
  if (rix >= RC_RATES) return 0;
  if (ps->bf_probe_per == 0) {
    // The last normal rate did perfectly: probe the next valid rate above it.
    const uint32_t m = mode_of(rix);
    uint8_t lo = 0, hi = 0;
    mode_rows(&hi, &lo, m);
    uint8_t up = RC_NONE;
    for (uint32_t r = rix + 1u; r <= hi; ++r) {
      if (m != MODE_LEGACY && rc_get_nss_idx_from_rix(r) != rc_get_nss_idx_from_rix(rix)) break;
      if (mask & (1u << (r - lo))) {
        up = (uint8_t)r;
        break;
      }
    }
    if (up == RC_NONE) return 0;
    rix = up;
  }
  ps->bf_flags |= BF_F_RUNNING;
  c->s->probe_rix[bw] = rix;
  c->s->probe_credit[bw] = 0;
  *probe_rix = rix;
  rc_sm_dispatch(n, RC_TXBF_EVT_START, 0, nullptr);
  return 1;
}

bool rc_any_probe_pending(const rc_update_ctx* c) {
  if (c->mode > 1) return false;
  // One word of the four bandwidths' probe rates: all of them none is all ones.
  static_assert(sizeof c->s->probe_rix == sizeof(uint32_t) && RC_NONE == 0xff, "four probe rates of one byte");
  uint32_t w;
  memcpy(&w, c->s->probe_rix, sizeof w);
  return w != 0xffffffffu;
}

namespace {
// One step of the RTS black list (the update's step inlined; the exported
// function is the same step).
[[gnu::always_inline]] inline void rts_bl_step(rc_peer_state* ps, const wal_vdev* wv, const rc_result_rec* rec) {
  rc_state& s = ps->state;
  const uint32_t t11 = wv ? wv->rc.limit[0] : 0, tleg = wv ? wv->rc.limit[1] : 0;
  const uint32_t now = rec ? rec->time_ms : 0, flags = rec ? rec->flags : 0;
  const uint8_t from = s.rts_bl_state;
  switch (from) {
    case RTS_DISALLOWED:
      if (s.disallow_count <= RTS_DISALLOW_MAX && now - s.last_disallow_ms > RTS_DISALLOW_MS) {
        s.rts_leg_fail = 0;
        s.rts_bl_state = RTS_LEG_ALLOWED;
      }
      break;
    case RTS_LEG_ALLOWED:
      if (tleg && s.rts_leg_fail >= tleg) {
        ++s.disallow_count;
        s.last_disallow_ms = now;
        s.rts_bl_state = RTS_DISALLOWED;
        WLAN_MSG(MSG_LEGACY_MED, "RTS BL SM change RTS_LEG_ALLOWED -> RTS_DISALLOWED");
      } else if (s.rts_vht_fail >= t11 && (flags & RC_RES_F_RTS_LEGACY) && s.rts_leg_fail == 0) {
        s.rts_bl_state = RTS_11AC_AND_LEG_ALLOWED;
        s.rts_vht_fail = 0;
        WLAN_MSG(MSG_LEGACY_MED, "RTS BL SM change RTS_LEG_ALLOWED -> RTS_11AC_AND_LEG_ALLOWED");
      }
      break;
    default:
      if (t11 && s.rts_vht_fail >= t11) {
        s.rts_bl_state = RTS_LEG_ALLOWED;
        WLAN_MSG(MSG_LEGACY_MED, "RTS BL SM change RTS_11AC_AND_LEG_ALLOWED -> RTS_LEG_ALLOWED");
      }
      if (tleg && s.rts_leg_fail >= tleg) {
        ++s.disallow_count;
        s.rts_bl_state = RTS_DISALLOWED;
        WLAN_MSG(MSG_LEGACY_MED, "RTS BL SM change RTS_11AC_AND_LEG_ALLOWED -> RTS_DISALLOWED");
      }
      break;
  }
  if (s.rts_bl_state == from) return;
  ps->memo_chg |= RC_MEMO_CHG_OTHER;  // the finder reads the black-list state
  const bool half = (t11 && 2 * s.rts_vht_fail > t11) || (tleg && 2 * s.rts_leg_fail > tleg);
  if (g_rc_rts_dbg || half)
    WLAN_PRINTF(MSG_LEGACY_MED, "RTS BL - curr_sm %u 11ac %i [%lu] Leg %i [%lu] dis %u, %lu ms,next_sm %u", from,
             (int)s.rts_vht_fail, (unsigned long)t11, (int)s.rts_leg_fail, (unsigned long)tleg, s.disallow_count,
             (unsigned long)(from == RTS_LEG_ALLOWED ? now - s.last_disallow_ms : 0), s.rts_bl_state);
}
}  // namespace

void rc_rts_bl_update(rc_peer_state* ps, wal_vdev* wv, uint32_t, const rc_result_rec* rec) { rts_bl_step(ps, wv, rec); }

namespace {
// One result (`rcUpdate_HT`; inlined in the handler, which runs it per record).
// The caller has checked the vdev, the node and its state, and made the
// context from them.
[[gnu::always_inline]] inline void update_one(rate_vdev_ctxt* vc, rate_node* n, rc_update_ctx* c,
                                              const rc_result_rec* rec, const rc_rate_summary* sum, uint32_t kind) {
  rc_state& s = *c->s;
  rc_peer_state* ps = n->rc;
  // The probes produced nothing: they are dropped.
  if (!rec) {
    if (kind == RC_UPDATE_KIND_ABORT) memset(s.probe_rix, RC_NONE, sizeof s.probe_rix);
    return;
  }
  const uint32_t f = rec->flags;
  // Results that say nothing about the rate.
  bool use = !((rec->tries == 0 && !(f & RC_RES_F_RTS_FAILED)) || (f & RC_RES_F_UNUSABLE));
  uint32_t rix = RC_NONE;
  if (use) {
    // The rate code and bandwidth come from the MAC's status: a pair the
    // table has no row for is dropped, not trusted.
    const uint32_t bwcode = (rec->rate_flags >> 5) & 3;
    if (ps->code_ok && ps->code == rec->rate_code && ps->code_bw == bwcode) {
      rix = ps->code_rix;
    } else {
      rix = whal_rate_table.get_rix_from_rate_code(&whal_rate_table, rec->rate_code, bwcode);
      ps->code = rec->rate_code;
      ps->code_bw = (uint8_t)bwcode;
      ps->code_rix = (uint8_t)rix;
      ps->code_ok = 1;
    }
    if (rix >= whal_rate_table.rate_count || rix >= RC_RATES) {
      WLAN_MSG(MSG_LEGACY_ERROR, "_rcUpdate_HT: rate code 0x%x bw %u has no rate, result dropped", rec->rate_code,
               bwcode);
      use = false;
    }
  }
  if (use && phy_mode_2g_ht(n->phy_mode) && rix > LEGACY_LAST && s.rate_max[0][0] <= LEGACY_LAST &&
      rix != s.probe_rix[0])
    use = false;
  if (use && !n->no_cck) {
    const uint32_t m = mode_of(rix);
    uint8_t lo = 0, hi = 0;
    mode_rows(&hi, &lo, m);
    if (!(c->valid->mask[m] & (1u << (rix - lo)))) use = false;
  }
  if (use) {
    // rix is checked above: its row's stream flag without the lookup's check.
    const uint32_t m = mode_of(rix), bw = kModeBw[m],
                   st = rix > LEGACY_LAST ? rc_row_nss_idx(whal_rate_table.info[rix].stream_info) : 0;
    // The PER cell.
    const bool reduced = sum && sum->gtx_reduced[bw] < 0;
    uint8_t* cell = reduced ? &ps->gtx_rpower_per[bw] : &s.per[rix];
    const uint8_t old = *cell;
    uint8_t np = old;
    const bool was_probe = rix == s.probe_rix[bw];
    const uint32_t sent = rec->sent & 0xff, failed = rec->failed & 0xff;
    // The MAC can count more failed MPDUs than sent: the PER stays at most 100.
    const uint32_t inst = sent ? (failed >= sent ? PER_FULL : failed * PER_FULL / sent) : 0;
    const bool good = rec->tries <= 1 && sent > 3 * failed;
    bool to_bl = false;
    // What this result changes of what the finder reads (memo_chg): a
    // lost protection exchange, a probe's outcome and a protection
    // failure that ends touch ceilings, probe times or the protection
    // state; a normal result only its PERs and the probe credit (which the
    // kept run holds a copy of).
    if ((f & RC_RES_F_NO_PROT_RESP) || was_probe || s.prot_failed) ps->memo_chg |= RC_MEMO_CHG_OTHER;
    if (f & RC_RES_F_NO_PROT_RESP) {
      // An 80-MHz bandwidth probe that got no response is simply over.
      if (bw == BW_80 && (s.bw_probe_mask & (1u << BW_80)) && was_probe) {
        s.probe_rix[BW_80] = RC_NONE;
        to_bl = true;
      } else if (ps->bf_flags & BF_F_RUNNING) {
        // Undelivered.
        bf_probe_lost(n, s, bw, rec->time_ms);
        to_bl = true;
      } else {
        if (was_probe) probe_failed(s, bw, st, rix, rec->time_ms);
        else s.prot_failed = 1;
        if (f & RC_RES_F_RTS_FAILED) {
          if (c->wv && (c->wv->rc_mode & RTS_PROFILE_MASK) == RTS_PROFILE_NO_FAIL)
            s.prot_failed = 0;
          if (g_rc_rate_dbg)
            WLAN_PRINTF(MSG_LEGACY_MED, "Prot failure:%d(%d,%d),rts_en(%d,%d)", s.prot_failed,
                     c->wv ? (c->wv->rc_mode >> 4) & 0xf : 0, c->wv ? (c->wv->rc_mode >> 3) & 1 : 0,
                     (f & RC_RES_F_RTS_VHT) ? 1 : 0, (f & RC_RES_F_RTS_LEGACY) ? 1 : 0);
          if (f & RC_RES_F_RTS_VHT) s.rts_vht_fail += rec->tries;
          else if (f & RC_RES_F_RTS_LEGACY) s.rts_leg_fail += rec->tries;
          to_bl = true;
        } else if (sum && sum->bl_only < 0) {
          to_bl = true;
        } else {
          // The failure streak against the excessive-retry limit.
          if (s.fail_count[bw][st] < 0xff) ++s.fail_count[bw][st];
          const uint32_t lim = g_rc_xretry_limit[(g_rc_coex_flag && *g_rc_coex_flag) ? 1 : 0];
          const uint32_t shift = rec->tries ? (rec->tries - 1 < 31 ? rec->tries - 1 : 31) : 0;
          if (s.fail_count[bw][st] > (lim >> shift)) {
            np = old + PER_XRETRY_STEP > 99 ? (uint8_t)PER_FULL : (uint8_t)(old + PER_XRETRY_STEP);
            s.probe_credit[bw] = (int8_t)CREDIT_BAD;
            if (g_rc_log)
              WLAN_PRINTF(MSG_LEGACY_MED, "xretry:rix %d(%d,%d,%d) max %d PER(%d,%d) ER %d", rix, bw, st,
                       rec->tries, s.rate_max[bw][st], old, np, s.fail_count[bw][st]);
            s.fail_count[bw][st] = 0;
            if (rix > LEGACY_LAST && !was_probe && c->wp) {
              const uint32_t mcs = rc_mcs_of_rix(rix);
              c->wp->rc_xretry_mcs = (uint8_t)(mcs ? mcs - 1 : 0);
            }
          } else {
            to_bl = true;
          }
        }
      }
    } else {
      // Delivered.
      s.prot_failed = 0;
      if (f & RC_RES_F_RTS_VHT) s.rts_vht_fail = 0;
      else if (f & RC_RES_F_RTS_LEGACY) s.rts_leg_fail = 0;
      if (g_rc_rate_dbg)
        WLAN_MSG(MSG_LEGACY_MED, "_rcUpdate_HT:rts_en(%d,%d)", (f & RC_RES_F_RTS_VHT) ? 1 : 0,
                 (f & RC_RES_F_RTS_LEGACY) ? 1 : 0);
      // The new PER, smoothed; a probe's result weighs twice.
      if (sent) {
        const uint32_t t = rec->tries ? (rec->tries - 1 < 0xff ? rec->tries - 1 : 0xff) : 0;
        if (was_probe) {
          const uint32_t y = inst <= PER_LOW ? 2 * inst : (2 * (inst + PER_FULL * t)) / (t + 1);
          np = (uint8_t)((6 * old + y) >> 3);
        } else {
          const uint32_t x = inst <= PER_LOW ? inst : (inst + PER_FULL * t) / (t + 1);
          np = (uint8_t)((7 * old + x) >> 3);
        }
      }
      s.fail_count[bw][st] = 0;
      if (c->wp) c->wp->rc_xretry_mcs = RC_NONE;
      if (reduced) {
        // A reduced-power result changes nothing but its own cell.
      } else if (was_probe && (ps->bf_flags & BF_F_RUNNING)) {
        // The beamforming probe's verdict.
        if (good) {
          const uint32_t p = ps->bf_probe_per;
          const bool better = bw == ps->bf_bw && !((ps->bf_flags & BF_F_ON) && c->mode != 1) &&
                              (rix == ps->bf_probe_rix[bw] ? inst < 7 * p / 8 : p >= inst);
          rc_txbf_probe_done(n, better ? 1 : 0);
          ps->bf_last_probe_ms = rec->time_ms;
          ps->bf_probe_interval = BF_INTERVAL;
          s.probe_rix[bw] = RC_NONE;
          ps->bf_flags &= (uint8_t)~BF_F_RUNNING;
        } else {
          bf_probe_lost(n, s, bw, rec->time_ms);
        }
      } else if (was_probe) {
        if (good) rcIncreaseRateMax(c, bw, st, rix, rec->time_ms, &np);
        else probe_failed(s, bw, st, rix, rec->time_ms);
      } else {
        // A normal rate earns or loses probe credit.
        const int32_t cr = sent > 3 * failed ? s.probe_credit[bw] + 1 : (int32_t)CREDIT_BAD;
        s.probe_credit[bw] = (int8_t)(cr > (int32_t)CREDIT_MAX ? (int32_t)CREDIT_MAX : cr);
        ps->bf_probe_per = (uint8_t)inst;
        ps->bf_probe_rix[bw] = (uint8_t)rix;
        ps->bf_bw = bw;
      }
    }
    // Store the new PER and spread it.
    if (!to_bl && np != old) {
      if (reduced) {
        *cell = np;
      } else {
        store_per(s, rix, old, np);
        ps->memo_chg |= (uint8_t)(1u << m);  // the PERs of this rate's mode
      }
    }
    // RTS black list and the RTS-rate counters.
    rts_bl_step(ps, c->wv, rec);
    if (sum && vc->type == VDEV_TYPE_STA && (vc->subtype == 0 || vc->subtype == 2) && vc->rts_rix == sum->rts_rix &&
        (f & RC_RES_F_PROT_SENT) && vc->mgmt_rix != vc->alt_rix && vc->mgmt_rix != RC_NONE &&
        vc->alt_rix != RC_NONE) {
      const bool bad = rec->tries && (f & (RC_RES_F_NO_PROT_RESP | RC_RES_F_RTS_FAILED));
      uint8_t* cnt = vc->rts_rix == vc->mgmt_rix ? &vc->rts_counts[0]
                     : vc->rts_rix == vc->alt_rix ? &vc->rts_counts[2]
                                                  : nullptr;
      if (cnt) {
        ++cnt[0];
        if (bad) ++cnt[1];
      } else {
        WLAN_MSG(MSG_LEGACY_MED, "_rcUpdate_HT: protection rix %u is no RTS candidate", vc->rts_rix);
      }
    }
    // A bad PER at or below the ceiling lowers the ceiling.
    const uint32_t ceiling = s.rate_max[bw][st] < RC_RATES ? s.rate_max[bw][st] : 0;
    if (np >= PER_DROP && !reduced && kbps(rix) <= kbps(ceiling)) {
      ps->memo_chg |= RC_MEMO_CHG_OTHER;
      rcDecreaseRateMax(vc, n, c, rec, bw, st, rix, np);
    }
  }
  // The end of the probes.
  if (kind == 0 ? rec->end_probes != 0 : true) memset(s.probe_rix, RC_NONE, sizeof s.probe_rix);
}
}  // namespace

void rcUpdate_HT(rate_vdev_ctxt* vc, rate_node* n, rc_update_ctx* c, const rc_result_rec* rec,
                 const rc_rate_summary* sum, uint32_t kind) {
  A_ASSERT(vc && n && n->rc && c && c->s && c->valid);
  update_one(vc, n, c, rec, sum, kind);
}

void RATE_Update_handler(wal_pdev* pdev, wal_peer_tid* tid, const rc_update_status* st) {
  if (!tid || !st || !tid->peer) return;
  wal_peer* wp = tid->peer;
  wal_vdev* wv = wp->vdev;
  rate_node* n = nullptr;
  rate_vdev_ctxt* vc = nullptr;
  if (!wv || !rc_lookup_peer(wp, &n, &vc) || !vc) return;
  // A peer without rate state has nothing to learn (the completion calls
  // for every data TID).
  if (!n || !n->rc) return;
  // The status is the completion's copy of the MAC's: a mode or a record
  // count out of range is refused.
  if (st->mode > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "RATE_Update_handler: rate-control mode %u refused", st->mode);
    return;
  }
  uint32_t count = st->count;
  if (count > RC_UPDATE_MAX_RECS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "RATE_Update_handler: %u result records, %u used", count, RC_UPDATE_MAX_RECS);
    count = RC_UPDATE_MAX_RECS;
  }
  // The packet information this update writes (none while the SoC's
  // functions are not registered). The debug record is cleared and filled
  // only for an update that writes it: nothing else reads it.
  const uint32_t pkt_on = g_rc_pkt_info_on && g_rc_pkt_info_copy
                              ? (uint32_t)g_rc_pkt_info_on(RC_PKT_INFO_UPDATE_BIT | RC_PKT_INFO_DBG_BIT)
                              : 0;
  uint8_t* dbg = nullptr;
  if ((pkt_on & RC_PKT_INFO_DBG_BIT) && pdev && pdev->pdev_id < RC_DBG_RECORDS) {
    dbg = g_rc_update_dbg[pdev->pdev_id];
    memset(dbg, 0, RC_DBG_REC_BYTES);
  }
  rc_update_ctx c = {&n->rc->valid, rc_mode_to_rc_state(st->mode, n->rc), st->mode, pdev, wv, wp};
  for (uint32_t i = 0; i < count; ++i) update_one(vc, n, &c, &st->rec[i], st->summary, st->kind);
  if (rc_any_probe_pending(&c) && wp->rc_sched_active.probe_rix == RC_NONE) {
    ++g_rc_stale_probes;
    memset(c.s->probe_rix, RC_NONE, sizeof c.s->probe_rix);
  }
  if (!rc_any_probe_pending(&c) && !st->no_find)
    rc_rate_find_after_update(pdev, wv, wp, vc, n, st->rec[0].time_ms, dbg);
  if (count == 0 && st->kind == RC_UPDATE_KIND_ABORT) rcUpdate_HT(vc, n, &c, nullptr, st->summary, RC_UPDATE_KIND_ABORT);
  if (pkt_on) {
    update_pkt_info(pdev, n, *c.s, st, count, pkt_on, dbg);
  }
}
