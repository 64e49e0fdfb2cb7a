// Rate selection: the peer's usable rates per mode, the lowest usable rate
// of a mode, the best rate of a bandwidth by (100 - PER) x expected
// throughput with its stream choice, and the RTS rate choice. They read the
// node's learned state and the MAC rate table only.
#include <stdio.h>
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "whal/whal_rate.h"

CMNOS_ASSERT_FILE("ratectrl");

WLAN_BSS uint32_t g_rc_find_memo_off;
WLAN_BSS uint8_t g_rc_gtx_override;

namespace {
enum : uint32_t {
  MODE_LEGACY = 0,
  MODE_HT20 = 1,
  MODE_HT40 = 2,
  MODE_VHT20 = 3,
  MODE_VHT160 = 6,
  LEGACY_LAST = 11,
  ALL_LEGACY = 0xfff,
  PER_USABLE_MAX = 49,
  PER_FULL = 100,
  CAND_SCALE = 102400,
  STREAM_ONE = 1u << 0,
  HT_MCS_TOP = 7,
  VHT_MCS_TOP = 9,
  RTS_COUNT_PERIOD = 16,
};
// Bandwidth index of each mode.
constexpr uint8_t kModeBw[RC_MODES] = {0, 0, 1, 0, 1, 2, 3};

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
  A_ASSERT(rix < RC_RATES);  // rate indices come from rate control's own state
  return whal_rate_table.info[rix];
}
bool is_vht_mode(uint32_t m) { return m >= MODE_VHT20; }
uint32_t per_stream(uint32_t m) { return is_vht_mode(m) ? RC_VHT_PER_NSS : RC_HT_PER_NSS; }
uint32_t expected(uint32_t rix) { return row(rix).user_kbps; }
uint32_t min3(uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t ab = a < b ? a : b;
  return ab < c ? ab : c;
}
}  // namespace

uint32_t rc_get_nss_idx_from_rix(uint32_t rix) {
  // Every HT and VHT row of the MAC's table names its stream count.
  return rc_row_nss_idx(row(rix).stream_info);
}

uint32_t rc_mcs_of_rix(uint32_t rix) {
  const whal_rate_entry& e = row(rix);
  const uint32_t first = whal_rate_class_first_rix[e.phy_class];
  if (e.phy_class < 2) return rix - first;
  const uint32_t n = e.phy_class >= 4 ? RC_VHT_PER_NSS : RC_HT_PER_NSS;
  return rix - first - n * rc_get_nss_idx_from_rix(rix);
}

uint8_t rc_lowest_legacy_rix(uint32_t start, uint32_t mask, const void*) {
  uint8_t best = RC_NONE;
  for (uint32_t rix = start; rix <= LEGACY_LAST; ++rix) {
    if (!(mask & (1u << rix))) continue;
    if (best == RC_NONE || row(rix).kbps < row(best).kbps) best = (uint8_t)rix;
  }
  return best;
}

const uint8_t* rc_get_valid_rates(const rc_valid_rates* v, uint32_t mode, uint32_t stream) {
  A_ASSERT(v && mode < RC_MODES && stream < RC_NSS);
  switch (mode) {
    case MODE_LEGACY: return stream ? nullptr : v->legacy;
    case MODE_HT20: return v->ht20[stream];
    case MODE_HT40: return v->ht40[stream];
    case MODE_VHT20: return v->vht20[stream];
    case MODE_VHT20 + 1: return v->vht40[stream];
    case MODE_VHT20 + 2: return v->vht80[stream];
    default: return v->vht160[stream];
  }
}

uint32_t rc_get_peer_valid_rc_mask(const rate_vdev_ctxt* vc, const rate_node* n, uint32_t pdev_max_nss, uint32_t m) {
  A_ASSERT(vc && n && n->rc && m < RC_MODES);
  uint32_t mask = vc->eff_mask[m] & n->rc->valid.mask[m];
  if (m == MODE_LEGACY) return mask;
  const uint32_t node_nss = (m == MODE_VHT160 && n->nss160) ? n->nss160 : n->nss;
  const uint32_t nss = min3(pdev_max_nss, vc->max_nss, node_nss);
  // No stream to send on (a pdev without chains): nothing is usable.
  if (nss < 1 || nss > RC_NSS) return 0;
  if (is_vht_mode(m)) mask &= vc->vht_limit[nss - 1] & vc->vht_limit2[nss - 1];
  else mask &= vc->ht_limit[nss - 1] & vc->ht_limit2[nss - 1];
  return mask;
}

bool rc_legacy_restricted(const wal_pdev* pdev) { return pdev && pdev->rc.cck_allowed != 0; }

void RATE_GetMinValidCckRate(const wal_pdev* pdev, const rate_vdev_ctxt* vc, rate_node* n, uint32_t* mask_out,
                             uint8_t* rix_out) {
  A_ASSERT(n);
  n->no_cck = 0;
  if (!rc_legacy_restricted(pdev)) return;
  const uint32_t src = (uint32_t)pdev->rc.legacy_mask[0] & pdev->rc.legacy_mask[1] & ALL_LEGACY;
  uint32_t mask = src;
  if (vc && n->rc) mask &= n->rc->valid.mask[MODE_LEGACY] & vc->eff_mask[MODE_LEGACY];
  if (!mask) {
    n->no_cck = 1;
    mask = src & n->legacy_set;
    if (!mask) mask = n->legacy_set & ALL_LEGACY;
    if (!mask && n->rc) mask = n->rc->valid.mask[MODE_LEGACY];
    WLAN_PRINTF(MSG_LEGACY_MED,
                "\norg_rc_mask_null pdev_rc_mask[0]:%x pdev_rc_mask[1]:%x phymode:%d ni_legacy_rate_set:%x "
                "rc_legacy_mask_final:%llx",
                pdev->rc.legacy_mask[0], pdev->rc.legacy_mask[1], n->phy_mode, n->legacy_set,
                (unsigned long long)mask);
  }
  if (mask_out) *mask_out = mask;
  if (rix_out) *rix_out = rc_lowest_legacy_rix(0, mask, nullptr);
}

uint8_t rc_peer_lowest_legacy(const rate_vdev_ctxt* vc, const rate_node* n) {
  uint8_t r = rc_lowest_legacy_rix(0, vc->eff_mask[MODE_LEGACY] & n->rc->valid.mask[MODE_LEGACY], nullptr);
  if (r == RC_NONE) r = rc_lowest_legacy_rix(0, n->legacy_set, nullptr);
  return r == RC_NONE ? vc->mgmt_rix : r;
}

uint8_t rcGetLowestValidTxMcsForBW(const rate_vdev_ctxt* vc, const rate_node* n, uint32_t pdev_max_nss, uint32_t m) {
  A_ASSERT(m < RC_MODES && vc && n && n->rc);
  const rc_state& s = n->rc->state;
  const uint32_t b = kModeBw[m];
  const uint32_t mask = rc_get_peer_valid_rc_mask(vc, n, pdev_max_nss, m);
  uint8_t lo = 0, hi = 0;
  mode_rows(&hi, &lo, m);
  if (m == MODE_LEGACY) {
    const uint32_t cap = row(s.rate_max[b][0]).kbps;
    for (uint32_t rix = 0; rix <= LEGACY_LAST; ++rix)
      if ((mask & (1u << rix)) && row(rix).kbps <= cap) return (uint8_t)rix;
  } else {
    const uint32_t streams = wal_rc_get_num_spatial_stream_supported_by_bandwidth(b);
    for (uint32_t st = 0; st < streams; ++st) {
      const uint8_t* list = rc_get_valid_rates(&n->rc->valid, m, st);
      const uint32_t count = n->rc->valid.count[m][st];
      const uint32_t top = s.rate_max[b][st];
      const uint32_t bound = top <= LEGACY_LAST ? (is_vht_mode(m) ? VHT_MCS_TOP : HT_MCS_TOP) : rc_mcs_of_rix(top);
      for (uint32_t i = 0; i < count && i < per_stream(m); ++i) {
        const uint32_t rix = list[i];
        if (rix < lo || rix > hi || !(mask & (1u << (rix - lo)))) continue;
        if (rc_mcs_of_rix(rix) <= bound) return (uint8_t)rix;
      }
    }
  }
  // Host masks can leave a mode without a usable rate: the peer's lowest
  // legacy rate keeps the peer reachable.
  WLAN_MSG(MSG_LEGACY_ERROR, "rcGetLowestValidTxMcsForBW: mode %u has no usable rate, lowest legacy rate instead", m);
  return rc_peer_lowest_legacy(vc, n);
}

namespace {
// Streams a bandwidth index carries (1 at 160 MHz, else 2).
inline uint32_t streams_of_bw(uint32_t b) { return b == kModeBw[MODE_VHT160] ? 1u : (uint32_t)RC_NSS; }

// The best rate of mode `m` among the usable `mask` (bit b: row lo + b).
rc_best_rate best_of_mode(const rate_vdev_ctxt* vc, const rate_node* n, uint32_t pdev_max_nss, uint32_t m,
                          uint32_t mask, uint32_t lo) {
  const rc_state& s = n->rc->state;
  const uint32_t b = kModeBw[m];
  rc_best_rate out;
  out.rix = RC_NONE;
  out.count = 0;
  if (m == MODE_LEGACY) {
    const uint32_t cap = row(s.rate_max[b][0]).kbps;
    uint32_t best_val = 0;
    uint8_t best = RC_NONE, slowest = RC_NONE;
    for (int32_t rix = LEGACY_LAST; rix >= 0; --rix) {
      if (!(mask & (1u << rix))) continue;
      if (!n->no_cck && row(rix).kbps > cap) continue;
      const uint32_t val = (PER_FULL - s.per[rix]) * expected(rix);
      if (val >= best_val && val > 0) {
        best_val = val;
        best = (uint8_t)rix;
      }
      if (slowest == RC_NONE || row(rix).kbps < row(slowest).kbps) slowest = (uint8_t)rix;
    }
    out.rix = best != RC_NONE ? best : slowest;
    if (out.rix == RC_NONE) out.rix = rc_peer_lowest_legacy(vc, n);
    out.count = 1;
    out.cand[0] = {out.rix, (uint16_t)(best_val / CAND_SCALE)};
    return out;
  }
  const uint32_t streams = streams_of_bw(b);
  const uint32_t per = per_stream(m);
  uint32_t val_of[RC_NSS] = {0, 0};
  uint8_t rix_of[RC_NSS] = {RC_NONE, RC_NONE};
  for (int32_t st = (int32_t)streams - 1; st >= 0; --st) {
    const uint32_t first = lo + per * (uint32_t)st, last = first + per - 1;
    uint32_t top = s.rate_max[b][st];
    if (top > last) top = last;
    if (top < first) continue;
    // first..top lie within the mode's rows (checked above).
    for (int32_t rix = (int32_t)top; rix >= (int32_t)first; --rix) {
      const uint32_t exp = whal_rate_table.info[rix].user_kbps;
      if (val_of[st] > PER_FULL * exp) break;  // no lower rate can win
      if (!(mask & (1u << (rix - lo))) || s.per[rix] > PER_USABLE_MAX) continue;
      const uint32_t val = (PER_FULL - s.per[rix]) * exp;
      if (val >= val_of[st]) {
        val_of[st] = val;
        rix_of[st] = (uint8_t)rix;
      }
    }
  }
  for (uint32_t st = 0; st < RC_NSS; ++st)
    if (rix_of[st] != RC_NONE) out.cand[out.count++] = {rix_of[st], (uint16_t)(val_of[st] / CAND_SCALE)};
  // Highest value first; equal values keep the smaller stream count first.
  if (out.count == 2 && val_of[1] > val_of[0]) {
    const rc_candidate t = out.cand[0];
    out.cand[0] = out.cand[1];
    out.cand[1] = t;
  }
  if (out.count) {
    out.rix = out.cand[0].rix;
    return out;
  }
  out.rix = rcGetLowestValidTxMcsForBW(vc, n, pdev_max_nss, m);
  out.count = 1;
  out.cand[0] = {out.rix, 0};
  return out;
}
}  // namespace

rc_best_rate GetBestRate(const rate_vdev_ctxt* vc, const rate_node* n, uint32_t pdev_max_nss, uint32_t m) {
  A_ASSERT(m < RC_MODES && vc && n && n->rc);
  uint8_t lo = 0, hi = 0;
  mode_rows(&hi, &lo, m);
  return best_of_mode(vc, n, pdev_max_nss, m, rc_get_peer_valid_rc_mask(vc, n, pdev_max_nss, m), lo);
}

uint8_t rc_select_rts_rix(rate_vdev_ctxt* vc, uint32_t data_kbps) {
  A_ASSERT(vc);
  const uint8_t cur = vc->rts_rix;
  if (cur != RC_NONE && cur < RC_RATES && row(cur).kbps > data_kbps && cur == vc->alt_rix) return vc->mgmt_rix;
  uint8_t* c = vc->rts_counts;  // PPDUs, failures at the management rix; the same at the alternate rix
  const uint32_t total = (uint32_t)c[0] + c[2];
  if (total == 0 || total % RTS_COUNT_PERIOD) return cur;
  uint8_t choice = RC_NONE;
  if (c[0] && !c[2]) choice = (uint32_t)c[1] * 5 >= (uint32_t)c[0] * 4 ? vc->alt_rix : vc->mgmt_rix;
  else if (c[2] && !c[0]) choice = (uint32_t)c[3] * 5 >= (uint32_t)c[2] * 4 ? vc->mgmt_rix : vc->alt_rix;
  vc->rts_rix = choice;
  if (choice != cur) rc_vdev_settings_changed(vc);
  memset(vc->rts_counts, 0, sizeof vc->rts_counts);
  return choice;
}

// ---- the rate schedule -----------------------------------------------------------------------

namespace {
enum : uint32_t {
  PROBE_PERIOD_MS = 50,              // the rate table's probe period: a bandwidth lock-out is twice it
  PROBE_CREDIT_MIN = 3,              // a rate probe needs more credit than this
  INTERVAL_NEW_STREAM = 75,
  CUT_PER = 30,
  LEGACY_CCK_LAST = 3,
  CAP_HT = 1u << 12,
  CAP_40 = 1u << 13,
  CAP_VHT = 1u << 25,
  CAP_80 = 1u << 26,
  CAP_160 = 1u << 30,
  HTCAP_LDPC = 1u << 0,
  VHTCAP_LDPC = 1u << 4,
  RATE_F_LDPC = 1u << 4,             // rate-table flags
  RATE_F_STBC = 1u << 5,
  SCHED_F_STBC = 1u << 4,
  SCHED_F_RTS = 1u << 8,
  SCHED_F_CTS = 1u << 9,
  SCHED_F_LDPC = 1u << 10,
  SCHED_F_PROT_LEGACY = 1u << 11,
  SCHED_F_SGI = 1u << 12,
  SCHED_TWO = 2,
  RTS_MODE_RTS = 1,
  PROFILE_ALWAYS = 4,
  PROFILE_AFTER_FAILURE = 2,
  PROFILE_NOT_CCK = 3,
  RTS_LEG_ALLOWED = 1,
  RTS_DISALLOWED = 2,
  CHAINS_MAX = 3,
  VDEV_BF_ALLOWED = 1u << 7,         // the vdev's beamforming byte: beamforming allowed
  VDEV_BF_VHT_SU = 1u << 2,          // ... for VHT rates to single-user beamformees
  VHTCAP_SU_BFEE = 1u << 12,
  SCHED_F_TXBF = 1u << 7,
  BF_F_ON = 1u << 1,                 // the beamforming machine's on flag
  BF_F_PENDING = 1u << 2,            // a beamforming probe result is due
  TPC_FLAG_BF = 0x80,
  BF_TPC_MARGIN_1SS = 12,
  BF_TPC_MARGIN_2SS = 6,
  VHT_FIRST_RIX = 44,
};
constexpr wlan_field32 HTCAP_RX_STBC = {8, 2};
constexpr wlan_field32 VHTCAP_RX_STBC = {8, 3};
constexpr wlan_field32 RC_MODE_RTS = {0, 3};
constexpr wlan_field32 RC_MODE_PROFILE = {4, 4};
// PHY modes of HT and VHT peers in 2.4 GHz.
bool phy_mode_2g_ht(uint32_t pm) { return pm == 5 || pm == 7 || pm == 11 || pm == 12 || pm == 13; }
uint32_t kbps(uint32_t rix) { return row(rix).kbps; }

uint32_t peer_phy(const rate_node* n) {
  if (!n->rc) return 0;
  if (n->flags & CAP_VHT) return 3;
  return (n->flags & CAP_HT) ? 1 : 0;
}

// The next valid rate above `rix` in its own stream list of mode m.
uint8_t next_valid(const rate_node* n, uint32_t m, uint32_t mask, uint32_t rix) {
  uint8_t lo = 0, hi = 0;
  mode_rows(&hi, &lo, m);
  const uint32_t st = m == MODE_LEGACY ? 0 : rc_get_nss_idx_from_rix(rix);
  const uint8_t* list = rc_get_valid_rates(&n->rc->valid, m, st);
  const uint32_t count = n->rc->valid.count[m][st];
  bool past = false;
  for (uint32_t i = 0; list && i < count && i < RC_VHT_PER_NSS + 2; ++i) {
    const uint32_t r = list[i];
    if (r < lo || r > hi || !(mask & (1u << (r - lo)))) continue;
    if (past) return (uint8_t)r;
    if (r == rix) past = true;
  }
  return RC_NONE;
}

uint16_t entry_flags(const wal_pdev* pdev, const rate_vdev_ctxt* vc, const rate_node* n, uint32_t m, uint32_t rix) {
  const whal_rate_entry& e = row(rix);
  // The rate-column offset of the row's class (as the MAC table's lookup gives it).
  static constexpr uint8_t kClassOffset[WHAL_RATE_CLASSES] = {0, 0, 0, 32, 0, 32, 64, 96};
  uint16_t f = kClassOffset[e.phy_class < WHAL_RATE_CLASSES ? e.phy_class : 0];
  const bool htvht = e.phy_class >= 2;
  const bool vht_node = (n->flags & CAP_VHT) != 0;
  const uint32_t pdev_nss = pdev->rc.max_nss;
  if (htvht) {
    static constexpr uint8_t kSgiBit[8] = {0, 0, 1, 2, 1, 2, 4, 8};
    const uint32_t bw_bit = kSgiBit[e.phy_class];
    if ((n->rc->sgi & bw_bit) && n->rc->state.per[rix] <= vc->sgi_per_limit) {
      bool in_mask;
      if (e.phy_class < 4) {
        uint8_t lo = 0, hi = 0;
        mode_rows(&hi, &lo, m);
        const uint32_t streams = min3(vc->max_nss, pdev_nss, n->nss);
        const uint32_t mask = vc->sgi_ht_mcs | (streams > 1 ? vc->sgi_ht_mcs << RC_HT_PER_NSS : 0);
        in_mask = (mask >> (rix - lo)) & 1;
      } else {
        in_mask = (vc->sgi_vht_mcs >> WHAL_RATE_CODE_MCS.get(e.rate_code)) & 1;
      }
      if (in_mask) f |= SCHED_F_SGI;
    }
  }
  const uint32_t rx_stbc = vht_node ? VHTCAP_RX_STBC.get(n->vht_cap) : HTCAP_RX_STBC.get(n->ht_cap);
  if ((e.stream_info & RATE_F_STBC) && rx_stbc && pdev_nss > 1) f |= SCHED_F_STBC;
  const bool rx_ldpc = vht_node ? (n->vht_cap & VHTCAP_LDPC) != 0 : (n->ht_cap & HTCAP_LDPC) != 0;
  if ((e.stream_info & RATE_F_LDPC) && rx_ldpc) f |= SCHED_F_LDPC;
  uint32_t chains = wal_rc_get_tx_chainmask(const_cast<wal_pdev*>(pdev), htvht ? rc_get_nss_idx_from_rix(rix) + 1 : 1,
                                            e.rate_code);
  if (!htvht && n->ss_mask == 1 && n->phy_mode <= 3 && pdev->rc.chain_override)
    chains = pdev->rc.chain_override_mask ? pdev->rc.chain_override_mask : 1;
  // The entry has two chain bits: a mask outside 1-3 falls back to chain 0.
  if (chains < 1 || chains > CHAINS_MAX) chains = 1;
  return (uint16_t)(f | chains);
}
uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The best rate of bandwidth b (mode m, rows lo..hi): the last search's
// answer while nothing it read has changed. A search that found no rate
// and fell back to the lowest usable one is not kept (that reads more).
rc_best_rate best_kept(const rate_vdev_ctxt* vc, const rate_node* n, uint32_t pdev_nss, uint32_t m, uint32_t b,
                       uint32_t mask, uint32_t lo, uint32_t hi) {
  if (g_rc_find_memo_off) return best_of_mode(vc, n, pdev_nss, m, mask, lo);
  rc_best_keep& k = n->rc->memo.best[b];
  const rc_state& s = n->rc->state;
  const uint32_t rows = hi - lo + 1;
  if (k.ok && k.mode == m && k.mask == mask && k.no_cck == n->no_cck && k.rate_max[0] == s.rate_max[b][0] &&
      k.rate_max[1] == s.rate_max[b][1] && memcmp(k.per, &s.per[lo], rows) == 0)
    return k.best;
  const rc_best_rate r = best_of_mode(vc, n, pdev_nss, m, mask, lo);
  k.ok = 0;
  if (!mask || rows > sizeof k.per || r.rix < lo || r.rix > hi) return r;
  k.mode = (uint8_t)m;
  k.mask = mask;
  k.no_cck = n->no_cck;
  k.rate_max[0] = s.rate_max[b][0];
  k.rate_max[1] = s.rate_max[b][1];
  memcpy(k.per, &s.per[lo], rows);
  k.best = r;
  k.ok = 1;
  return r;
}

// Whether N bytes at a and b are equal: word compares the compiler
// unrolls, for the small fixed-size blocks of the kept run (a library
// compare costs more in its call than in its work for these).
template <size_t N>
bool same_bytes(const void* a, const void* b) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  uint64_t diff = 0;
  size_t i = 0;
  for (; i + 8 <= N; i += 8) {
    uint64_t u, v;
    memcpy(&u, x + i, 8);
    memcpy(&v, y + i, 8);
    diff |= u ^ v;
  }
  if constexpr (N % 8 >= 4) {
    uint32_t u, v;
    memcpy(&u, x + i, 4);
    memcpy(&v, y + i, 4);
    diff |= u ^ v;
    i += 4;
  }
  if constexpr (N % 4 >= 2) {
    uint16_t u, v;
    memcpy(&u, x + i, 2);
    memcpy(&v, y + i, 2);
    diff |= (uint32_t)(u ^ v);
    i += 2;
  }
  if constexpr (N % 2) diff |= (uint32_t)(x[i] ^ y[i]);
  return diff == 0;
}

// The pdev's byte settings the run reads lie together: bandwidth, chain
// overrides, chain masks, streams, the legacy chain override and its mask.
constexpr size_t PDEV_BYTE_FIELDS = 8;
static_assert(offsetof(wal_rc_pdev_params, chain_override_mask) + 1 - offsetof(wal_rc_pdev_params, dyn_bw) ==
                      PDEV_BYTE_FIELDS &&
                  offsetof(wal_rc_pdev_params, cck_override) == offsetof(wal_rc_pdev_params, dyn_bw) + 1 &&
                  offsetof(wal_rc_pdev_params, max_nss) == offsetof(wal_rc_pdev_params, dyn_bw) + 5,
              "the pdev's byte settings side by side");
static_assert(PDEV_BYTE_FIELDS + sizeof(uint32_t) + 2 * sizeof(uint16_t) == RC_MEMO_PDEV_BYTES, "the pdev's settings");

// What the run read of the WAL vdev and the pdev.
void memo_inputs(const wal_pdev* pdev, const wal_vdev* wv, uint8_t wvb[3], uint8_t pb[RC_MEMO_PDEV_BYTES]) {
  wvb[0] = wv->rc_mode;
  wvb[1] = wv->rc.max_bw;
  wvb[2] = wv->rc.tx_flags;
  const wal_rc_pdev_params& r = pdev->rc;
  memcpy(pb, &r.dyn_bw, PDEV_BYTE_FIELDS);
  memcpy(pb + PDEV_BYTE_FIELDS, &r.cck_allowed, sizeof r.cck_allowed);
  memcpy(pb + PDEV_BYTE_FIELDS + sizeof r.cck_allowed, r.legacy_mask, sizeof r.legacy_mask);
}
// The same inputs compared in place with a kept run's.
bool same_inputs(const wal_pdev* pdev, const wal_vdev* wv, const rc_find_memo& mm) {
  const wal_rc_pdev_params& r = pdev->rc;
  return wv->rc_mode == mm.wal_vdev[0] && wv->rc.max_bw == mm.wal_vdev[1] && wv->rc.tx_flags == mm.wal_vdev[2] &&
         same_bytes<PDEV_BYTE_FIELDS>(&r.dyn_bw, mm.pdev) &&
         same_bytes<sizeof r.cck_allowed>(&r.cck_allowed, mm.pdev + PDEV_BYTE_FIELDS) &&
         same_bytes<sizeof r.legacy_mask>(r.legacy_mask, mm.pdev + PDEV_BYTE_FIELDS + sizeof r.cck_allowed);
}
const uint8_t* node_bytes(const rate_node* n) { return reinterpret_cast<const uint8_t*>(&n->flags); }

void memo_keep(const wal_pdev* pdev, const wal_vdev* wv, const rate_vdev_ctxt* vc, const rate_node* n,
               const rc_sched& sch, bool repeatable, uint32_t until, uint32_t first_bw) {
  rc_find_memo& mm = n->rc->memo;
  mm.ok = 0;
  n->rc->memo_chg = 0;
  // With the kept runs off the best-rate cache is not kept up (best_kept):
  // nothing of such a run is kept.
  if (!repeatable || g_rc_find_memo_off) return;
  mm.no_cck = n->no_cck;
  mm.sgi = n->rc->sgi;
  mm.first_bw = (uint8_t)first_bw;
  memo_inputs(pdev, wv, mm.wal_vdev, mm.pdev);
  mm.until = until;
  mm.sched = sch;
  mm.vc = vc;
  mm.vdev_gen = vc->gen;
  memcpy(mm.node, node_bytes(n), sizeof mm.node);
  memcpy(&mm.state, &n->rc->state, sizeof mm.state);
  mm.ok = 1;
}

// Bit b: bandwidth b has the credit for a rate probe.
uint32_t credit_bits(const int8_t* c) {
  return (uint32_t)(c[0] > (int8_t)PROBE_CREDIT_MIN) | (uint32_t)(c[1] > (int8_t)PROBE_CREDIT_MIN) << 1 |
         (uint32_t)(c[2] > (int8_t)PROBE_CREDIT_MIN) << 2 | (uint32_t)(c[3] > (int8_t)PROBE_CREDIT_MIN) << 3;
}

// The entries of a kept run (0 without one).
uint32_t kept_entries(const rc_find_memo* mm) {
  if (!mm) return 0;
  return mm->sched.count < RC_SCHED_ENTRIES ? mm->sched.count : (uint32_t)RC_SCHED_ENTRIES;
}

// What a kept run is good for now.
enum memo_verdict : uint8_t {
  MEMO_NONE,   // nothing: search in full
  MEMO_KEEP,   // the kept run is what a run now would do
  MEMO_REUSE,  // its choices hold but a probe may be due: search, reusing them
};

// The learned state still gives the kept run's choices. The update says
// what it changed since the run was kept (`chg`, rc_peer_state::memo_chg);
// every other writer of the state drops the kept run. A run (one that does
// not probe) reads of the learned state:
// - of the PERs only the best rate of each bandwidth it visits (from the
//   PERs of that bandwidth's mode, whose rows hold the entry's rate) and,
//   for each entry, the side of the short-guard and bandwidth-cut limits
//   its rate's PER is on. A PER change keeps the run while each visited
//   bandwidth whose mode's PERs changed still finds the entry's rate as
//   its best and the sides stay; PERs of modes not visited are not read.
// - of the probe credits only whether each visited bandwidth has the credit
//   for a rate probe, which decides only whether a probe is due (below).
// - everything else (ceilings, probe times, best rates, protection state):
//   any change of it is a new search.
// Entry i is bandwidth first_bw + i (a run without probes has one entry per
// bandwidth it visits, from the first on).
bool same_choices(const rc_find_memo& mm, uint32_t chg, const rate_vdev_ctxt* vc, const rate_node* n,
                  uint32_t pdev_nss) {
  if (chg & RC_MEMO_CHG_OTHER) return false;
  if (!(chg & RC_MEMO_CHG_PER)) return true;
  const rc_state& k = mm.state;
  const rc_state& s = n->rc->state;
  const uint32_t entries = kept_entries(&mm);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t r = mm.sched.rix[i], bw = mm.first_bw + i;
    if (r >= RC_RATES || bw >= RC_BWS) return false;
    const rc_best_keep& kb = mm.best[bw];
    if (!kb.ok) return false;
    if (!(chg & (1u << kb.mode))) continue;
    if ((s.per[r] > vc->sgi_per_limit) != (k.per[r] > vc->sgi_per_limit) || (s.per[r] > CUT_PER) != (k.per[r] > CUT_PER))
      return false;
    uint8_t lo = 0, hi = 0;
    mode_rows(&hi, &lo, kb.mode);
    if (best_of_mode(vc, n, pdev_nss, kb.mode, kb.mask, lo).rix != r) return false;
  }
  return true;
}

// No probe is due before the kept run's time, nor by a credit a visited
// bandwidth gained (losing one changes nothing while no probe is due):
// gaining it holds only while its rate-probe interval is not over, and the
// run then holds only up to that time (`*until`).
bool no_probe_due(const rc_find_memo& mm, const rc_state& s, uint32_t now, uint32_t* until) {
  if (now > mm.until) return false;
  *until = mm.until;
  const rc_state& k = mm.state;
  if (memcmp(k.probe_credit, s.probe_credit, sizeof s.probe_credit) == 0) return true;
  const uint32_t entries = kept_entries(&mm);
  const uint32_t gained = credit_bits(s.probe_credit) & ~credit_bits(k.probe_credit);
  for (uint32_t i = 0; gained && i < entries; ++i) {
    const uint32_t bw = mm.first_bw + i;
    if (bw >= RC_BWS || !(gained & (1u << bw))) continue;
    if (mm.sched.rix[i] >= RC_RATES) return false;
    const uint32_t st = rc_get_nss_idx_from_rix(mm.sched.rix[i]);
    const uint32_t due = s.probe_ts[bw][st] + s.probe_interval[bw][st];
    if (now > due) return false;
    *until = min_u32(*until, due);
  }
  return true;
}

// The kept run against the present: the same valid rates and settings and
// a learned state that gives the same choices, then whether a probe may be
// due. Sets the time up to which a kept run then holds.
memo_verdict memo_check(const wal_pdev* pdev, const wal_vdev* wv, const rate_vdev_ctxt* vc, rate_node* n,
                        uint32_t now, uint32_t* until) {
  const rc_find_memo& mm = n->rc->memo;
  const uint32_t chg = n->rc->memo_chg;
  if (!mm.ok || (chg & RC_MEMO_CHG_OTHER) || mm.no_cck != n->no_cck || mm.sgi != n->rc->sgi) return MEMO_NONE;
  if (mm.vc != vc || mm.vdev_gen != vc->gen || !same_inputs(pdev, wv, mm) ||
      !same_bytes<sizeof mm.node>(mm.node, node_bytes(n)))
    return MEMO_NONE;
  if (!same_choices(mm, chg, vc, n, pdev->rc.max_nss)) return MEMO_NONE;
  return no_probe_due(mm, n->rc->state, now, until) ? MEMO_KEEP : MEMO_REUSE;
}
}  // namespace

namespace {
// The transmit-beamforming bit of an entry of rate `rix` with flags `f`:
// for a vdev that beamforms (or beamforms VHT rates to a single-user
// beamformee), a one-stream rate of a multi-chain pdev while the
// beamforming machine is on and the beamformed power is not more than a
// margin below the plain one; always while a beamforming probe result is
// due (the flag is then cleared). A beamformed entry loses STBC.
uint16_t txbf_flag(const wal_pdev* pdev, const wal_vdev* wv, rate_node* n, uint32_t rix, uint16_t f) {
  const uint8_t bf = wv->rc.tx_flags;
  const bool su = (n->vht_cap & VHTCAP_SU_BFEE) != 0;
  if (!((bf & VDEV_BF_ALLOWED) || ((bf & VDEV_BF_VHT_SU) && rix >= VHT_FIRST_RIX && su))) return f;
  rc_peer_state* ps = n->rc;
  const uint32_t s = rix > LEGACY_LAST ? rc_get_nss_idx_from_rix(rix) : 0;
  const uint32_t pdev_nss = pdev->rc.max_nss, bf_streams = (n->bf_setup >> 2) & 3;
  bool set = false;
  if (ps->bf_flags & BF_F_PENDING) {
    ps->bf_flags &= (uint8_t)~BF_F_PENDING;
    set = true;
  } else if (pdev_nss > 1 && s == 0 && s <= bf_streams && s + 2 <= pdev_nss && (ps->bf_flags & BF_F_ON)) {
    const uint32_t flags = (f & 3u) | (f & (3u << 5));
    const int32_t plain = wal_rc_get_rate_tpc(pdev->phy, &whal_rate_table, rix, flags);
    const int32_t beamformed = wal_rc_get_rate_tpc(pdev->phy, &whal_rate_table, rix, flags | TPC_FLAG_BF);
    set = plain <= beamformed + (int32_t)(s == 0 ? BF_TPC_MARGIN_1SS : BF_TPC_MARGIN_2SS);
  }
  if (set) f = (uint16_t)((f | SCHED_F_TXBF) & ~SCHED_F_STBC);
  return f;
}
}  // namespace

namespace {
enum : uint32_t {
  GTX_LOG_FINDER = 1u << 0,          // the WAL vdev's green-transmit byte
  GTX_VDEV_OFF = 1u << 5,
  GTX_USER_FIXED = 1u << 30,         // userGtxMask: always the minimum power
  GTX_REF_DEFAULT = 10,              // PPDUs before a step down
  GTX_LONG_RUN = 8,                  // ... times this before the floor moves
  GTX_STEP_UP = 3,
  GTX_REDUCED = 0x80,                // TPC byte: lowered by green transmit
  GTX_CLASS_VHT160 = 7,
  OFDM_FIRST_RIX = 4,
};

// Green transmit can change this run's power bytes.
bool gtx_may_act(const wal_pdev* pdev, const wal_vdev* wv, const rate_vdev_ctxt* vc) {
  if (vc->user_gtx_mask & GTX_USER_FIXED) return true;
  return pdev->rc.gtx_status && !g_rc_gtx_override && !(wv->rc.gtx_flags & GTX_VDEV_OFF);
}

// The green-transmit rate mask of a rate's type.
uint32_t gtx_type_mask(const rate_vdev_ctxt* vc, uint32_t phy_class) {
  if (phy_class < 2) return vc->gtx_mask[0];
  if (phy_class < 4) return vc->gtx_mask[1];
  return phy_class == GTX_CLASS_VHT160 ? vc->gtx_mask[3] : vc->gtx_mask[2];
}

// An HT/VHT rate green transmit may lower: the fastest valid rate of the
// highest stream count of its mode that has valid rates.
bool gtx_top_rate(const rate_node* n, uint32_t m, uint32_t rix) {
  for (int32_t st = RC_NSS - 1; st >= 0; --st) {
    const uint32_t count = n->rc->valid.count[m][st];
    if (!count || count > RC_VHT_PER_NSS) continue;
    const uint8_t* list = rc_get_valid_rates(&n->rc->valid, m, (uint32_t)st);
    return list && list[count - 1] == rix;
  }
  return false;
}

// The power byte of entry (mode m, bandwidth b, rate rix, flags f): 0 for
// full power, else the lowered power with bit 7. Steps the power down
// while the rate keeps a low PER, back up when it suffers.
uint8_t RATE_GetGTXTPC(const wal_pdev* pdev, const wal_vdev* wv, const wal_peer* wp, rate_vdev_ctxt* vc, rate_node* n,
                       uint32_t m, uint32_t b, uint32_t rix, uint16_t f) {
  // Off (the usual case): no power lookup.
  if (!gtx_may_act(pdev, wv, vc) && !(wv->rc.gtx_flags & GTX_LOG_FINDER)) return 0;
  rc_peer_state* ps = n->rc;
  const rc_state& s = ps->state;
  const uint32_t flags = (f & 3u) | (f & (3u << 5));
  const int32_t max_tpc = wal_rc_get_rate_tpc(pdev->phy, &whal_rate_table, rix, flags);
  const uint32_t st = rix > LEGACY_LAST ? rc_get_nss_idx_from_rix(rix) : 0;
  const rc_sched& prev = wp->rc_sched_active;
  if (wv->rc.gtx_flags & GTX_LOG_FINDER)
    WLAN_PRINTF(MSG_LEGACY_MED,
                "RATECTRL_DBGID_GTX_UPDATE: ENTRY: BW 0x%x / NSS 0x%x / RC 0x%x / TPC 0x%x / MAX_TPC 0x%x / NEW_PPER "
                "0x%x / OLD_PPER 0x%x/ NEW_RPER 0x%x \n",
                b, st, row(rix).rate_code, prev.tpc[b < RC_SCHED_ENTRIES ? b : 0], max_tpc, s.per[rix],
                ps->gtx_ref_per[b], ps->gtx_rpower_per[b]);
  auto byte = [&](int32_t tpc) { return (uint8_t)((tpc & 0x7f) | (tpc != max_tpc ? (uint32_t)GTX_REDUCED : 0u)); };
  if (vc->user_gtx_mask & GTX_USER_FIXED) return byte(vc->gtx_tpc_min);
  if (!gtx_may_act(pdev, wv, vc)) return 0;
  const uint32_t ref_count = (vc->user_gtx_mask & 0xff) ? (uint32_t)(vc->user_gtx_mask & 0xff) : GTX_REF_DEFAULT;
  // The entry of the previous schedule on this bandwidth.
  int32_t at = -1;
  for (uint32_t i = 0; i < prev.count && i < RC_SCHED_ENTRIES; ++i)
    if (((prev.flags[i] >> 5) & 3) == b) {
      at = (int32_t)i;
      break;
    }
  if (at < 0 || prev.rix[at] != rix || !(vc->gtx_bw_mask & (1u << b))) return 0;
  const int32_t last = prev.tpc[at] & 0x7f;
  if (last > max_tpc) {
    WLAN_MSG(MSG_LEGACY_MED, "RATECTRL_DBGID_GTX_UPDATE: GTX disable, MAX TX Power changed, last_tpc=0x%x halphy_tpc=0x%x",
             last, max_tpc);
    return 0;
  }
  const whal_rate_entry& e = row(rix);
  const uint32_t first = whal_rate_class_first_rix[e.phy_class];
  if (!((gtx_type_mask(vc, e.phy_class) >> (rix - first)) & 1)) return 0;
  if (rix > LEGACY_LAST && !gtx_top_rate(n, m, rix)) return 0;
  const uint32_t cur = (prev.tpc[at] & GTX_REDUCED) ? ps->gtx_rpower_per[b] : s.per[rix];
  WLAN_MSG(MSG_LEGACY_LOW, "last_tpc %x curr_ratePer = %d, Reference is GTX = %d", last, cur, ps->gtx_ref_per[b]);
  const bool ofdm = rix >= OFDM_FIRST_RIX;
  const int32_t floor = ofdm ? vc->gtx_tpc_min : vc->gtx_tpc_min_11b;
  const uint32_t fails = s.fail_count[b][st];
  int32_t tpc = last;
  if (cur < vc->gtx_per_threshold && fails <= 1 && (cur == 0 || cur < ps->gtx_ref_per[b])) {
    if (++ps->gtx_packets[b] >= ref_count) {
      const int32_t temp = last - vc->gtx_tpc_step;
      WLAN_PRINTF(MSG_LEGACY_LOW, "TPC DOWN EVAL / last_tpc %d tpc_step %d, curr_min_tpc %d gtxTPCMin %d temp %d packets %d\n",
                  last, vc->gtx_tpc_step, floor, vc->gtx_tpc_min, temp, ps->gtx_packets[b]);
      tpc = temp < floor ? floor : temp;
      if (ofdm) {
        if (tpc == vc->gtx_tpc_min && ps->gtx_packets[b] >= GTX_LONG_RUN * ref_count && vc->gtx_tpc_min > 0)
          --vc->gtx_tpc_min;
        if (tpc > floor) ps->gtx_packets[b] = 0;
      } else if (ps->gtx_cck_floor[b] == last && ps->gtx_packets[b] >= GTX_LONG_RUN * ref_count) {
        const int32_t lower = (int32_t)ps->gtx_cck_floor[b] - vc->gtx_tpc_step;
        ps->gtx_cck_floor[b] = (uint8_t)(lower < vc->gtx_tpc_min_11b ? vc->gtx_tpc_min_11b : lower);
        tpc = ps->gtx_cck_floor[b];
        ps->gtx_packets[b] = 0;
      }
    }
  } else if ((cur > ps->gtx_ref_per[b] && cur > (uint32_t)vc->gtx_per_threshold + vc->gtx_per_margin) || fails > 1) {
    const int32_t up = last + GTX_STEP_UP * vc->gtx_tpc_step;
    tpc = up < max_tpc ? up : max_tpc;
    if (ofdm) vc->gtx_tpc_min = (uint8_t)tpc;
    else ps->gtx_cck_floor[b] = (uint8_t)tpc;
    if (tpc == max_tpc) ps->gtx_rpower_per[b] = 0;
  }
  ps->gtx_ref_per[b] = (uint8_t)cur;
  return byte(tpc);
}
}  // namespace

namespace {
// A run reads more than the kept inputs: beamforming (the machine, the
// board's power), green transmit (the previous schedule's power) or chains
// chosen by power.
bool reads_outside_state(const wal_pdev* pdev, const wal_vdev* wv, const rate_vdev_ctxt* vc) {
  return (wv->rc.tx_flags & (VDEV_BF_ALLOWED | VDEV_BF_VHT_SU)) || gtx_may_act(pdev, wv, vc) || pdev->rc.rc_chainmask;
}

// A run's schedule (entry i on bandwidth first_bw + i) into the update's
// debug record and the update log, when either is on.
[[gnu::cold, gnu::noinline]] void sched_log(uint8_t* dbg, const rc_sched& sch, uint32_t first_bw) {
  if (dbg) rc_update_dbg_fill(dbg, sch);
  if (!g_rc_update_log) return;
  static constexpr uint16_t kMhz[RC_BWS] = {20, 40, 80, 160};
  char line[96];
  int at = snprintf(line, sizeof line, "RC_UPDATE_LOG : ");
  for (uint32_t i = 0; i < sch.count && i < RC_SCHED_ENTRIES && at > 0 && (size_t)at < sizeof line; ++i)
    at += snprintf(line + at, sizeof line - at, "%d-Mhz->%d ", first_bw + i < RC_BWS ? kMhz[first_bw + i] : 0,
                   sch.rix[i]);
  WLAN_PRINTF(MSG_LEGACY_MED, "%s", line);
}
inline void sched_written(uint8_t* dbg, const rc_sched& sch, uint32_t first_bw) {
  if (__builtin_expect(dbg != nullptr || g_rc_update_log, 0)) sched_log(dbg, sch, first_bw);
}
}  // namespace

namespace {
// `kept`: a kept run whose choices hold (MEMO_REUSE): a bandwidth it
// visited takes its mask and best rate from it and, without a probe, its
// entry (flags and power byte); the probes are decided as always.
void rate_find(wal_pdev* pdev, wal_vdev* wv, wal_peer* wp, rate_vdev_ctxt* vc, rate_node* n, uint32_t now,
               uint8_t* dbg, const rc_find_memo* kept) {
  if (!pdev || !wv || !wp || !vc || !n) return;
  A_ASSERT(n->rc);
  rc_state& s = n->rc->state;
  rc_sched sch{};
  sch.rts_rix = RC_NONE;
  sch.probe_rix = RC_NONE;
  const uint32_t phy = peer_phy(n);
  uint32_t base = MODE_LEGACY;
  if (phy && s.rate_max[0][0] > LEGACY_LAST) base = phy == 3 ? MODE_VHT20 : MODE_HT20;
  uint32_t maxbw = (n->flags & CAP_160) ? 3 : (n->flags & CAP_80) ? 2 : (n->flags & CAP_40) ? 1 : 0;
  if (maxbw > wv->rc.max_bw) maxbw = wv->rc.max_bw;
  if (s.rate_max[0][0] <= LEGACY_LAST && phy_mode_2g_ht(n->phy_mode)) maxbw = 0;
  // A run's modes stay within its family: legacy has one bandwidth, HT two.
  if (base == MODE_LEGACY) maxbw = 0;
  if (base == MODE_HT20 && maxbw > 1) maxbw = 1;
  const uint32_t start = pdev->rc.dyn_bw ? 0 : maxbw;
  const uint32_t rts_mode = RC_MODE_RTS.get(wv->rc_mode), profile = RC_MODE_PROFILE.get(wv->rc_mode);
  const uint16_t prot = rts_mode == RTS_MODE_RTS ? SCHED_F_RTS : SCHED_F_CTS;
  const uint32_t pdev_nss = pdev->rc.max_nss;
  const uint32_t lockout = now + 2 * PROBE_PERIOD_MS;
  uint8_t prev = RC_NONE;
  // Whether this run can be repeated as it is, and up to when (ms).
  bool repeatable = !reads_outside_state(pdev, wv, vc);
  uint32_t until = UINT32_MAX;
  for (uint32_t b = start; b <= maxbw && sch.count < RC_SCHED_ENTRIES; ++b) {
    const uint32_t m = base + b;
    // The kept run's entry of this bandwidth, when it has one to reuse.
    const uint32_t ki = kept && b >= kept->first_bw ? b - kept->first_bw : RC_SCHED_ENTRIES;
    const bool reuse = ki < kept_entries(kept) && kept->best[b].ok && kept->best[b].mode == m;
    uint32_t mask;
    if (reuse) {
      mask = kept->best[b].mask;
    } else {
      mask = rc_get_peer_valid_rc_mask(vc, n, pdev_nss, m);
      if (m == MODE_LEGACY) RATE_GetMinValidCckRate(pdev, vc, n, &mask, nullptr);
    }
    uint8_t mode_lo = 0, mode_hi = 0;
    mode_rows(&mode_hi, &mode_lo, m);
    uint8_t chosen = RC_NONE, probe = RC_NONE;
    if (b > 0 && (s.bw_probe_mask & (1u << b))) {
      // Bandwidth probe: the slowest rate of mode m not slower than the
      // lowest usable rate of the narrower mode.
      if (s.probe_ts[b][0] > now) {
        until = min_u32(until, s.probe_ts[b][0] - 1);
        break;
      }
      repeatable = false;
      const uint8_t low = rcGetLowestValidTxMcsForBW(vc, n, pdev_nss, m - 1);
      if (low == prev) break;
      uint8_t lo = 0, hi = 0;
      mode_rows(&hi, &lo, m);
      int32_t stream = -1;
      for (int32_t r = hi; r >= lo; --r) {
        s.per[r] = 0;
        if (!(mask & (1u << (r - lo))) || kbps((uint32_t)r) < kbps(low)) continue;
        const int32_t st = (int32_t)rc_get_nss_idx_from_rix((uint32_t)r);
        if (stream < 0 && rc_mcs_of_rix((uint32_t)r) <= rc_mcs_of_rix(low)) stream = st;
        if (st != stream) continue;
        probe = (uint8_t)r;
        if (st <= (int32_t)rc_get_nss_idx_from_rix(low)) s.best_rate[b] = (uint8_t)r;
      }
      if (probe == RC_NONE) {
        s.probe_ts[b][0] = lockout;
        break;
      }
      s.probe_rix[b] = probe;
      for (uint32_t k = b; k <= maxbw; ++k) s.probe_ts[k][0] = lockout;
      chosen = probe;
    } else {
      chosen = reuse ? kept->sched.rix[ki] : best_kept(vc, n, pdev_nss, m, b, mask, mode_lo, mode_hi).rix;
      // Stream change.
      const uint32_t st = rc_get_nss_idx_from_rix(chosen), old = rc_get_nss_idx_from_rix(s.best_rate[b]);
      if (st != old) {
        s.probe_interval[b][old] = RC_INTERVAL_RESET;
        s.probe_interval[b][st] = INTERVAL_NEW_STREAM;
      }
      s.best_rate[b] = chosen;
      const uint32_t streams = streams_of_bw(b);
      // Rate probe: the next rate up, once the credit and the interval allow.
      const bool credit = s.probe_credit[b] > (int8_t)PROBE_CREDIT_MIN;
      if (credit) until = min_u32(until, s.probe_ts[b][st] + s.probe_interval[b][st]);
      if (credit && now > s.probe_ts[b][st] + s.probe_interval[b][st]) {
        repeatable = false;
        const uint8_t up = next_valid(n, m, mask, chosen);
        if (up != RC_NONE) {
          probe = up;
          s.probe_ts[b][st] = now;
          s.probe_credit[b] = 0;
        } else if (st == 0 && streams > 1) {
          s.probe_ts[b][1] = s.probe_ts[b][0];
          s.probe_interval[b][1] = s.probe_interval[b][0];
        }
      }
      // Stream probe: the other stream count's first rate that could beat the choice.
      if (probe == RC_NONE && m != MODE_LEGACY && streams > 1) {
        const uint32_t other = 1 - st;
        const uint32_t ts = s.probe_ts[b][other], due = ts + s.probe_interval[b][other];
        if (ts < now && due < now) {
          const uint64_t value = (uint64_t)(PER_FULL - s.per[chosen]) * expected(chosen);
          const uint8_t* list = rc_get_valid_rates(&n->rc->valid, m, other);
          uint8_t lo = 0, hi = 0;
          mode_rows(&hi, &lo, m);
          for (uint32_t i = 0; list && i < n->rc->valid.count[m][other] && i < per_stream(m); ++i) {
            const uint32_t r = list[i];
            if (r < lo || r > hi || !(mask & (1u << (r - lo)))) continue;
            if ((uint64_t)expected(r) * PER_FULL > value) {
              probe = (uint8_t)r;
              s.probe_credit[b] = 0;
              repeatable = false;
              break;
            }
          }
          s.probe_ts[b][other] = now;
        }
        // A check that found nothing to probe is stamped now: a run again
        // before its next interval is over does not check (and writes
        // nothing), so this run can be repeated up to then.
        const uint32_t ts_next = s.probe_ts[b][other], due_next = ts_next + s.probe_interval[b][other];
        until = min_u32(until, ts_next > due_next ? ts_next : due_next);
      }
      if (probe != RC_NONE) s.probe_rix[b] = probe;
      // Beamforming probe: only when no other probe was chosen this run.
      if (probe == RC_NONE && (wv->rc.tx_flags & VDEV_BF_ALLOWED)) {
        rc_update_ctx c = {&n->rc->valid, &s, 0, pdev, wv, wp};
        rcStartTxbfProbe(wv, n, &c, &probe, rc_get_nss_idx_from_rix(chosen), mask, b, now);
      }
      // Dynamic-bandwidth cut: a wider bandwidth that is slower, or at its
      // lowest rate with a bad PER, is locked out for a while.
      if (b > 0 && pdev->rc.dyn_bw && prev != RC_NONE &&
          (kbps(chosen) < kbps(prev) ||
           (s.per[chosen] > CUT_PER && chosen == rcGetLowestValidTxMcsForBW(vc, n, pdev_nss, m)))) {
        repeatable = false;
        for (uint32_t k = b; k <= maxbw; ++k) {
          s.bw_probe_mask = (uint8_t)(s.bw_probe_mask | 1u << k);
          s.probe_ts[k][0] = lockout;
        }
        break;
      }
    }
    // The entry.
    const uint32_t i = sch.count;
    const uint8_t rix = probe != RC_NONE ? probe : chosen;
    sch.rix[i] = rix;
    sch.probe_rix = probe;
    if (probe != RC_NONE) maxbw = b;  // a probe is the last entry
    if (reuse && probe == RC_NONE) {
      sch.flags[i] = kept->sched.flags[ki];
      sch.tpc[i] = kept->sched.tpc[ki];
      prev = rix;
      ++sch.count;
      continue;
    }
    uint16_t f = entry_flags(pdev, vc, n, m, rix);
    f = txbf_flag(pdev, wv, n, rix, f);
    if (rts_mode && probe == RC_NONE) {
      const bool want = profile == PROFILE_ALWAYS || (profile == PROFILE_AFTER_FAILURE && s.prot_failed) ||
                        (profile == PROFILE_NOT_CCK && (rix > LEGACY_CCK_LAST || s.prot_failed));
      if (want) {
        repeatable = false;  // the RTS choice counts PPDUs
        const uint8_t rts = rc_select_rts_rix(vc, kbps(rix));
        if (rts != RC_NONE) {
          sch.rts_rix = rts;
          f |= prot;
        }
      }
      if (s.rts_bl_state == RTS_DISALLOWED) f &= (uint16_t)~(SCHED_F_RTS | SCHED_F_PROT_LEGACY);
      else if (s.rts_bl_state == RTS_LEG_ALLOWED) f |= SCHED_F_PROT_LEGACY;
    }
    sch.flags[i] = f;
    sch.tpc[i] = RATE_GetGTXTPC(pdev, wv, wp, vc, n, m, b, rix, f);
    prev = rix;
    ++sch.count;
  }
  sch.two = SCHED_TWO;
  sched_written(dbg, sch, start);
  wal_rc_set_rate_sched(wp, &sch);
  if (sch.probe_rix != RC_NONE) repeatable = false;
  memo_keep(pdev, wv, vc, n, sch, repeatable, until, start);
}
}  // namespace

void rcRateFind(wal_pdev* pdev, wal_vdev* wv, wal_peer* wp, rate_vdev_ctxt* vc, rate_node* n, uint32_t now) {
  rate_find(pdev, wv, wp, vc, n, now, nullptr, nullptr);
}

void rc_rate_find_after_update(wal_pdev* pdev, wal_vdev* wv, wal_peer* wp, rate_vdev_ctxt* vc, rate_node* n,
                               uint32_t now, uint8_t* dbg) {
  uint32_t until = 0;
  const memo_verdict v = pdev && wv && wp && vc && n && n->rc && !g_rc_find_memo_off && !reads_outside_state(pdev, wv, vc)
                             ? memo_check(pdev, wv, vc, n, now, &until)
                             : MEMO_NONE;
  if (v == MEMO_KEEP) {
    // The schedule is what a run on the present state gives: later updates
    // report their changes from here. The kept run holds only while the
    // state differs from its copy in PERs and probe credits alone, so
    // those are all there is to copy (the PERs only when some changed).
    rc_state& k = n->rc->memo.state;
    const rc_state& s = n->rc->state;
    if (n->rc->memo_chg & RC_MEMO_CHG_PER) memcpy(k.per, s.per, sizeof k.per);
    memcpy(k.probe_credit, s.probe_credit, sizeof k.probe_credit);
    n->rc->memo.until = until;
    n->rc->memo_chg = 0;
    sched_written(dbg, n->rc->memo.sched, n->rc->memo.first_bw);
    wal_rc_set_rate_sched(wp, &n->rc->memo.sched);
    return;
  }
  rate_find(pdev, wv, wp, vc, n, now, dbg, v == MEMO_REUSE ? &n->rc->memo : nullptr);
}
