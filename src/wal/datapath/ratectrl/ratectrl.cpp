// Rate selection: the peer's usable rates per mode, the lowest usable rate
// of a mode, the best rate of a bandwidth by (100 - PER) x expected
// throughput with its stream choice, and the RTS rate choice. They read the
// node's learned state and the MAC rate table only.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "whal/whal_rate.h"

CMNOS_ASSERT_FILE("ratectrl");

namespace {
enum : uint32_t {
  MODE_LEGACY = 0,
  MODE_HT20 = 1,
  MODE_HT40 = 2,
  MODE_VHT20 = 3,
  MODE_VHT160 = 6,
  LEGACY_LAST = 11,
  PER_USABLE_MAX = 49,
  PER_FULL = 100,
  CAND_SCALE = 102400,
  STREAM_TWO = 1u << 1,               // rate flag: two streams
  STREAM_ONE = 1u << 0,
  HT_MCS_TOP = 7,
  VHT_MCS_TOP = 9,
  RTS_COUNT_PERIOD = 16,
};
// Bandwidth index of each mode.
constexpr uint8_t kModeBw[RC_MODES] = {0, 0, 1, 0, 1, 2, 3};

const whal_rate_entry& row(uint32_t rix) { return whal_rate_table.info[rix]; }
bool is_vht_mode(uint32_t m) { return m >= MODE_VHT20; }
uint32_t per_stream(uint32_t m) { return is_vht_mode(m) ? RC_VHT_PER_NSS : RC_HT_PER_NSS; }
uint32_t expected(uint32_t rix) { return row(rix).user_kbps; }
uint32_t min3(uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t ab = a < b ? a : b;
  return ab < c ? ab : c;
}
}  // namespace

uint32_t rc_get_nss_idx_from_rix(uint32_t rix) {
  A_ASSERT(rix < RC_RATES);
  const whal_rate_entry& e = row(rix);
  A_ASSERT(e.phy_class < 2 || (e.stream_info & (STREAM_ONE | STREAM_TWO)));
  return (e.stream_info & STREAM_TWO) ? 1 : 0;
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
  rt_get_rix_limits_from_mask_idx(&hi, &lo, m);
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

rc_best_rate GetBestRate(const rate_vdev_ctxt* vc, const rate_node* n, uint32_t pdev_max_nss, uint32_t m) {
  A_ASSERT(m < RC_MODES && vc && n && n->rc);
  const rc_state& s = n->rc->state;
  const uint32_t b = kModeBw[m];
  const uint32_t mask = rc_get_peer_valid_rc_mask(vc, n, pdev_max_nss, m);
  rc_best_rate out{};
  out.rix = RC_NONE;
  uint8_t lo = 0, hi = 0;
  rt_get_rix_limits_from_mask_idx(&hi, &lo, m);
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
  const uint32_t streams = wal_rc_get_num_spatial_stream_supported_by_bandwidth(b);
  const uint32_t per = per_stream(m);
  uint32_t val_of[RC_NSS] = {0, 0};
  uint8_t rix_of[RC_NSS] = {RC_NONE, RC_NONE};
  for (int32_t st = (int32_t)streams - 1; st >= 0; --st) {
    const uint32_t first = lo + per * (uint32_t)st, last = first + per - 1;
    uint32_t top = s.rate_max[b][st];
    if (top > last) top = last;
    if (top < first) continue;
    for (int32_t rix = (int32_t)top; rix >= (int32_t)first; --rix) {
      if (val_of[st] > PER_FULL * expected((uint32_t)rix)) break;  // no lower rate can win
      if (!(mask & (1u << (rix - lo))) || s.per[rix] > PER_USABLE_MAX) continue;
      const uint32_t val = (PER_FULL - s.per[rix]) * expected((uint32_t)rix);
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
  memset(vc->rts_counts, 0, sizeof vc->rts_counts);
  return choice;
}
