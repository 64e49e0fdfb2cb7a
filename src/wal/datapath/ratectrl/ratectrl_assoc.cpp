// Rate-control set-up at association: the node's valid rates per mode from
// its capabilities, the sorted valid-rate lists, the short-guard flags, the
// beamforming set-up and the starting rate ceilings; the lowest basic and
// legacy rates; the host's per-vdev rate masks.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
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
  CAP_HT = 1u << 12,
  CAP_40 = 1u << 13,
  CAP_VHT = 1u << 25,
  CAP_80 = 1u << 26,
  CAP_160 = 1u << 30,
  VHTCAP_RX_LDPC = 1u << 4,
  VHTCAP_SU_BFEE = 1u << 12,
  CAP_SGI_A = 1u << 5,
  CAP_SGI_B = 1u << 6,
  RATE_F_LDPC = 1u << 4,
  PHY_11G = 1,
  PHY_11B = 2,
  PHY_HT_FIRST = 4,
  PHY_VHT_FIRST = 8,
  PHY_VHT80_80 = 14,
  CCK_11 = 0,                     // rix of 11 and 5.5 Mb/s
  CCK_5_5 = 1,
  OFDM_FIRST = 4,
  LEGACY_CCK_ONLY = 0xf,
  LEGACY_MANDATORY_OFDM = (1u << 5) | (1u << 6) | (1u << 7),  // 24, 12, 6 Mb/s
  LEGACY_FALLBACK = 0xe8,         // 1, 24, 12, 6 Mb/s
  LEGACY_ALL = 0xfff,
  LEGACY_OFDM = 0xff0,
  BAND_5G_MHZ = 3000,
  BAND_5G_LOW_MHZ = 4900,         // 3000-4900 MHz: no alternate protection rate
  ALT_CODE_2G = 0x40,             // 11 Mb/s CCK
  ALT_CODE_5G = 0x01,             // 24 Mb/s OFDM
  MGMT_CODE_5G = 0x03,            // 6 Mb/s OFDM
  MGMT_CODE_2G = 0x43,            // 1 Mb/s CCK
  RC_VDEV_TYPE_STA = 1,
  HT_LIMIT_ALL = 0xff,
  VHT_LIMIT_ALL = 0x3ff,
  HT_MCS_TOP = 7,
  VHT_MCS_TOP = 9,
  START_MCS_HT = 4,
  START_MCS_VHT = 5,
  START_INTERVAL = 75,
  BF_INTERVAL = 200,
  VDEV_BF_ALLOWED = 1u << 7,
  MCS_MAP_STREAMS = 3,
};
// Starting legacy rate per legacy PHY mode (11A, 11G, 11B, 11G-only): 24, 24, 11, 24 Mb/s.
constexpr uint8_t kStartLegacy[4] = {5, 5, 0, 5};
// MCS sets of a VHT MCS-map field.
constexpr uint32_t kVhtMapMcs[4] = {0xff, 0x1ff, 0x3ff, 0x3ff};

bool phy_mode_2g_ht(uint32_t pm) { return pm == 5 || pm == 7 || pm == 11 || pm == 12 || pm == 13; }
uint32_t kbps(uint32_t rix) { return whal_rate_table.info[rix].kbps; }
uint32_t list_cap(uint32_t m) {
  return m == MODE_LEGACY ? RC_LEGACY_RATES : m >= MODE_VHT20 ? RC_VHT_PER_NSS : RC_HT_PER_NSS;
}
uint8_t* list_of(rc_valid_rates* v, uint32_t m, uint32_t st) { return const_cast<uint8_t*>(rc_get_valid_rates(v, m, st)); }

bool rix_valid(const rate_node* n, uint32_t rix) {
  const whal_rate_entry& e = whal_rate_table.info[rix];
  const uint32_t pm = n->phy_mode;
  if (e.valid_modes & (1u << pm)) {
    if (phy_mode_2g_ht(pm) && (rix == CCK_11 || rix == CCK_5_5 || (rix >= OFDM_FIRST && rix <= LEGACY_LAST)))
      return false;
    if (pm == PHY_11G && (rix == CCK_11 || rix == CCK_5_5)) return false;
    return true;
  }
  return e.valid_modes == 0 && pm >= PHY_VHT_FIRST && pm != PHY_VHT80_80 && (e.stream_info & RATE_F_LDPC) &&
         (n->vht_cap & VHTCAP_RX_LDPC);
}

// Moves a starting ceiling that the usable mask does not hold to the
// fastest usable rate of its list below it, else the slowest usable one.
uint8_t usable_ceiling(const rate_node* n, uint32_t m, uint32_t st, uint32_t mask, uint8_t want) {
  uint8_t lo = 0, hi = 0;
  rt_get_rix_limits_from_mask_idx(&hi, &lo, m);
  auto usable = [&](uint32_t r) { return r >= lo && r <= hi && (mask & (1u << (r - lo))); };
  if (usable(want)) return want;
  const uint8_t* list = rc_get_valid_rates(&n->rc->valid, m, st);
  const uint32_t count = list ? n->rc->valid.count[m][st] : 0;
  uint8_t below = RC_NONE, slowest = RC_NONE;
  for (uint32_t i = 0; i < count && i < list_cap(m); ++i) {
    const uint32_t r = list[i];
    if (!usable(r)) continue;
    if (slowest == RC_NONE) slowest = (uint8_t)r;
    if (kbps(r) < kbps(want)) below = (uint8_t)r;
  }
  return below != RC_NONE ? below : slowest != RC_NONE ? slowest : want;
}
}  // namespace

void mcs_map_set(uint32_t stream, uint32_t bits, uint32_t lo, uint32_t hi, uint64_t map[2]) {
  // Streams come from the host's parameters: the node keeps two, the map three.
  if (stream >= MCS_MAP_STREAMS || bits > 32) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mcs_map_set: stream %u refused", stream);
    return;
  }
  const uint64_t v = ((uint64_t)hi << 32) | lo;
  const uint32_t shift = stream * bits;
  map[0] |= v << shift;
  if (shift) map[1] |= v >> (64 - shift);
}

void rc_set_sgi_flags(rc_peer_state* ps, uint32_t cap, uint32_t kind) {
  if (cap & CAP_SGI_A) ps->sgi |= kind ? 4 : 1;
  if (cap & CAP_SGI_B) ps->sgi |= kind ? 8 : 2;
}

uint32_t rc_mode_applies(const rate_vdev_ctxt* vc, const wal_vdev* wv, const rate_node* n, uint32_t mode) {
  if (mode == 0) return 1;
  if (mode == 1) return (wv && (wv->rc.tx_flags & VDEV_BF_ALLOWED)) || (n->vht_cap & VHTCAP_SU_BFEE) ? 1 : 0;
  return vc->type == RC_VDEV_TYPE_AP ? 1 : 0;
}

void rc_set_txbf_cfg(rate_node* n, uint32_t streams, uint32_t bw, uint32_t which) {
  if (which) n->bf_setup = (uint8_t)((n->bf_setup & ~3u) | (streams & 3));
  else n->bf_setup = (uint8_t)((n->bf_setup & ~0x3cu) | (streams & 3) << 2 | (bw & 3) << 4);
}

void rcSibUpdate(rate_vdev_ctxt* vc, rate_node* n, wal_vdev* wv) {
  A_ASSERT(vc && n && n->rc && n->phy_mode <= RC_PHY_MODE_MAX);  // the copy refuses other PHY modes
  rc_peer_state* ps = n->rc;
  rc_valid_rates& v = ps->valid;
  memset(&ps->memo, 0, sizeof ps->memo);  // the valid rates change: nothing of the finder to repeat
  const bool ht = (n->flags & CAP_HT) != 0, vht = (n->flags & CAP_VHT) != 0;
  // Valid rates from the rate table and the PHY mode.
  memset(v.mask, 0, sizeof v.mask);
  for (uint32_t m = 0; m < RC_MODES; ++m) {
    uint8_t lo = 0, hi = 0;
    rt_get_rix_limits_from_mask_idx(&hi, &lo, m);
    for (uint32_t r = lo; r <= hi; ++r)
      if (rix_valid(n, r)) v.mask[m] |= 1u << (r - lo);
  }
  // The host's MCS limits.
  const uint32_t ht_lim = ps->max_ht_mcs < HT_MCS_TOP ? (1u << (ps->max_ht_mcs + 1)) - 1 : HT_LIMIT_ALL;
  const uint32_t vht_lim = ps->max_vht_mcs < VHT_MCS_TOP ? (1u << (ps->max_vht_mcs + 1)) - 1 : VHT_LIMIT_ALL;
  // Legacy rates.
  const uint32_t before = v.mask[MODE_LEGACY];
  uint32_t leg = before & n->legacy_set;
  if (leg && (ht || vht) && n->legacy_set <= LEGACY_CCK_ONLY) leg |= LEGACY_MANDATORY_OFDM;
  if (!leg) leg = n->legacy_set ? (uint32_t)n->legacy_set : (uint32_t)LEGACY_FALLBACK;
  leg &= LEGACY_ALL;
  if (n->chan_mhz >= BAND_5G_MHZ) leg &= LEGACY_OFDM;
  v.mask[MODE_LEGACY] = leg;
  WLAN_MSG(MSG_LEGACY_MED, "rcSibUpdate: legacy mask 0x%x -> 0x%x (set 0x%x)", before, leg, n->legacy_set);
  const uint32_t nss = n->nss < RC_NSS ? (uint32_t)n->nss : (uint32_t)RC_NSS;
  // HT MCS sets.
  if (ht) {
    uint64_t map[2] = {0, 0};
    for (uint32_t s = 0; s < nss; ++s) mcs_map_set(s, 8, ht_lim & ((n->ht_mcs >> (8 * s)) & 0xff), 0, map);
    if ((map[0] & 0xff) == 0) map[0] |= 0xff;
    v.mask[MODE_HT20] &= (uint32_t)map[0];
    v.mask[MODE_HT40] &= (uint32_t)map[0];
  }
  // VHT MCS sets.
  if (vht) {
    uint64_t map[2] = {0, 0};
    for (uint32_t s = 0; s < nss; ++s) {
      uint32_t m = kVhtMapMcs[(n->vht_mcs_map >> (2 * s)) & 3] & vht_lim;
      const uint32_t below = n->vht_limits & 0xf;
      if (below) m &= (1u << below) - 1;
      mcs_map_set(s, 10, m, 0, map);
      if (s + 1 == n->nss160) v.mask[MODE_VHT160] &= (uint32_t)map[0];
    }
    for (uint32_t m = MODE_VHT20; m < MODE_VHT160; ++m) v.mask[m] &= (uint32_t)map[0];
  }
  // Valid lists by ascending kb/s.
  memset(v.count, 0, sizeof v.count);
  for (uint32_t m = 0; m < RC_MODES; ++m) {
    uint8_t lo = 0, hi = 0;
    rt_get_rix_limits_from_mask_idx(&hi, &lo, m);
    const uint32_t mask = v.mask[m] & (vc->cfg_mask[m] ? vc->cfg_mask[m] : ~0u);
    for (uint32_t r = lo; r <= hi; ++r) {
      if (!(mask & (1u << (r - lo)))) continue;
      const uint32_t st = m == MODE_LEGACY ? 0 : rc_get_nss_idx_from_rix(r);
      uint8_t* list = list_of(&v, m, st);
      if (!list || v.count[m][st] >= list_cap(m)) continue;
      uint32_t i = v.count[m][st]++;
      while (i > 0 && kbps(list[i - 1]) > kbps(r)) {
        list[i] = list[i - 1];
        --i;
      }
      list[i] = (uint8_t)r;
    }
  }
  // The vdev's effective masks.
  // They are the vdev's, read by its other peers' kept runs too.
  uint32_t eff_before[RC_MODES];
  memcpy(eff_before, vc->eff_mask, sizeof eff_before);
  memcpy(vc->eff_mask, vc->cfg_mask, sizeof vc->eff_mask);
  if (!(v.mask[MODE_LEGACY] & vc->eff_mask[MODE_LEGACY])) vc->eff_mask[MODE_LEGACY] = LEGACY_ALL;
  if (memcmp(eff_before, vc->eff_mask, sizeof eff_before) != 0) rc_vdev_settings_changed(vc);
  // Short guard interval.
  ps->sgi = 0;
  if (ht) rc_set_sgi_flags(ps, n->ht_cap, 0);
  if (vht) rc_set_sgi_flags(ps, n->vht_cap, 1);
  // Beamforming.
  if ((wv && (wv->rc.tx_flags & VDEV_BF_ALLOWED)) || (n->vht_cap & VHTCAP_SU_BFEE)) {
    const uint32_t bw = (n->flags & CAP_160) ? 3 : (n->flags & CAP_80) ? 2 : (n->flags & CAP_40) ? 1 : 0;
    uint32_t s = vc->max_nss < nss ? vc->max_nss : nss;
    if (bw == 3 && n->nss160 && n->nss160 < s) s = n->nss160;
    rc_set_txbf_cfg(n, s ? s - 1 : 0, bw, 0);
    ps->bf_probe_per = 0;
    memset(ps->bf_probe_rix, 0, sizeof ps->bf_probe_rix);
    ps->bf_bw = 0;
    ps->bf_last_probe_ms = 0;
    ps->bf_flags = 0;
    ps->bf_probe_interval = BF_INTERVAL;
    rc_sm_instance_init(n);
    rc_sm_dispatch(n, RC_TXBF_EVT_REFRESH, 0, nullptr);
  }
  // The learning starts over from the starting ceilings.
  if (!rc_mode_applies(vc, wv, n, 0)) return;
  rc_state& st = ps->state;
  memset(st.per, 0, sizeof st.per);
  const int32_t fx = n->fixed_flag ? (int32_t)n->fixed_value : -1;
  const uint32_t pm = n->phy_mode;
  const uint32_t pdev_nss = wv && wv->pdev ? (uint32_t)wv->pdev->rc.max_nss : (uint32_t)RC_NSS;
  uint32_t base = MODE_LEGACY, bws = 1;
  if (pm >= PHY_VHT_FIRST) {
    const uint32_t k = fx >= 0 && fx <= (int32_t)VHT_MCS_TOP ? (uint32_t)fx : START_MCS_VHT;
    for (uint32_t b = 0; b < RC_BWS; ++b) {
      st.rate_max[b][0] = (uint8_t)(44 + 20 * b + k);  // VHT160: one stream, 104 + k
      if (b < 3) st.rate_max[b][1] = (uint8_t)(54 + 20 * b + k);
    }
    base = MODE_VHT20;
    bws = RC_BWS;
  } else if (pm >= PHY_HT_FIRST) {
    const uint32_t k = fx >= 0 && fx <= (int32_t)HT_MCS_TOP ? (uint32_t)fx : START_MCS_HT;
    st.rate_max[0][0] = (uint8_t)(12 + k);
    st.rate_max[0][1] = (uint8_t)(20 + k);
    st.rate_max[1][0] = (uint8_t)(28 + k);
    st.rate_max[1][1] = (uint8_t)(36 + k);
    base = MODE_HT20;
    bws = 2;
  } else {
    st.rate_max[0][0] = fx >= 0 && fx <= (int32_t)LEGACY_LAST ? (uint8_t)fx : kStartLegacy[pm];
  }
  for (uint32_t b = 0; b < bws; ++b) {
    const uint32_t m = base == MODE_LEGACY ? MODE_LEGACY : base + b;
    const uint32_t mask = rc_get_peer_valid_rc_mask(vc, n, pdev_nss, m);
    const uint32_t streams = m == MODE_LEGACY || m == MODE_VHT160 ? 1u : (uint32_t)RC_NSS;
    for (uint32_t s = 0; s < streams; ++s) st.rate_max[b][s] = usable_ceiling(n, m, s, mask, st.rate_max[b][s]);
    st.best_rate[b] = st.rate_max[b][0];
    st.probe_interval[b][0] = START_INTERVAL;
  }
  for (uint32_t b = 0; b < RC_BWS; ++b) {
    ps->gtx_cck_floor[b] = pm == PHY_11B ? vc->gtx_tpc_min_11b : vc->gtx_tpc_min;
    ps->gtx_packets[b] = 0;
  }
}

void RATE_NodeUpdate(wal_peer* wp, rate_vdev_ctxt* vc, rate_node* n, const rate_peer_params* p, uint32_t reason) {
  if (!n || !n->rc || !vc) return;
  if (p && rc_node_copy_params(n, p) != 0) return;  // refused parameters leave the node as it was
  wal_vdev* wv = wp ? wp->vdev : nullptr;
  if (p && wp) wp->rc_xretry_mcs = RC_NONE;  // no excessive-retry cap for new parameters
  rcSibUpdate(vc, n, wv);
  ++n->updates;
  n->last_reason = reason;
  if (wp && wv && wv->pdev) rcRateFind(wv->pdev, wv, wp, vc, n, cmnos_get_time_ms());
}

uint8_t rc_get_lowest_basic_rate(const rate_vdev_ctxt* vc, const rate_node* n) {
  if (!vc || !n || !n->rc) return RC_NONE;
  const uint8_t rix = rc_lowest_legacy_rix(0, n->rc->valid.mask[MODE_LEGACY] & vc->eff_mask[MODE_LEGACY], nullptr);
  const uint8_t code = rix == RC_NONE ? (uint8_t)RC_NONE : whal_rate_table.info[rix].rate_code;
  WLAN_MSG(MSG_LEGACY_MED, "rc_get_lowest_basic_rate: peer 0x%x rate 0x%x", (uint32_t)(uintptr_t)n->peer, code);
  return code;
}

uint8_t rc_lowest_legacy_code(const rate_vdev_ctxt* vc, const rate_node* n) {
  uint32_t mask;
  if (!n || !n->rc) {
    if (!vc) return RC_NONE;
    mask = vc->eff_mask[MODE_LEGACY];
  } else {
    mask = n->rc->valid.mask[MODE_LEGACY];
    if (!(mask & LEGACY_OFDM)) mask = n->legacy_set;
  }
  const uint8_t rix = rc_lowest_legacy_rix(OFDM_FIRST, mask & LEGACY_OFDM, nullptr);
  return rix == RC_NONE ? (uint8_t)RC_NONE : whal_rate_table.info[rix].rate_code;
}

int32_t rc_legacy_code_by_kbps(uint32_t want) {
  for (uint32_t r = 0; r <= LEGACY_LAST; ++r)
    if (kbps(r) == want) return whal_rate_table.info[r].rate_code;
  return -1;
}

void rc_vdev_set_rate_mask(rate_vdev_ctxt* vc, uint32_t type, uint32_t mask) {
  if (!vc) return;
  switch (type) {
    case 0: vc->cfg_mask[MODE_LEGACY] = vc->eff_mask[MODE_LEGACY] = mask & LEGACY_ALL; break;
    case 1:
      vc->ht_limit[0] = mask & 0xff;
      vc->ht_limit[1] = mask & 0xffff;
      break;
    case 2:
      vc->vht_limit[0] = mask & 0x3ff;
      vc->vht_limit[1] = mask & 0xfffff;
      break;
    default: return;
  }
  rc_vdev_settings_changed(vc);
}

int rc_vdev_set_param_mask(rate_vdev_ctxt* vc, uint32_t value) {
  if (!vc) return -1;
  const uint32_t type = value >> 24, count = (value >> 16) & 0xff, mask = value & 0xffff;
  if (type == 0) {
    vc->cfg_mask[MODE_LEGACY] = vc->eff_mask[MODE_LEGACY] = mask & LEGACY_ALL;
    rc_vdev_settings_changed(vc);
    return 0;
  }
  if (type > MODE_VHT160) return 0;
  // The stream count picks the mask's byte or ten bits: rate control keeps
  // one and two streams only.
  if (count < 1 || count > RC_NSS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rc_vdev_set_param_mask: type %u stream count %u refused", type, count);
    return -1;
  }
  const uint32_t width = type <= MODE_HT40 ? RC_HT_PER_NSS : RC_VHT_PER_NSS;
  const uint32_t field = (1u << width) - 1, shift = width * (count - 1);
  const uint32_t keep = type <= MODE_HT40 ? 0xffff : type == MODE_VHT160 ? 0x3ff : 0xfffff;
  const uint32_t v = ((vc->cfg_mask[type] & ~(field << shift)) | ((mask & field) << shift)) & keep;
  vc->cfg_mask[type] = vc->eff_mask[type] = v;
  rc_vdev_settings_changed(vc);
  return 0;
}

void rc_vdev_set_coex_min_mcs(rate_vdev_ctxt* vc, uint32_t m) {
  if (!vc) return;
  const uint32_t ht_low = (1u << (m < RC_HT_PER_NSS ? m : RC_HT_PER_NSS)) - 1,
                 vht_low = (1u << (m < RC_VHT_PER_NSS ? m : RC_VHT_PER_NSS)) - 1;
  vc->ht_limit2[0] = 0xffu & ~ht_low;
  vc->ht_limit2[1] = 0xffffu & ~(ht_low | ht_low << RC_HT_PER_NSS);
  vc->vht_limit2[0] = 0x3ffu & ~vht_low;
  vc->vht_limit2[1] = 0xfffffu & ~(vht_low | vht_low << RC_VHT_PER_NSS);
  rc_vdev_settings_changed(vc);
}

void rc_vdev_set_max_nss(rate_vdev_ctxt* vc, uint32_t vdev_type, uint32_t nss) {
  A_ASSERT(vc);
  if (vdev_type == 3 || nss < 1 || nss > RC_NSS) return;
  vc->max_nss = (uint8_t)nss;
  rc_vdev_settings_changed(vc);
}

namespace {
void alt_prot_rix(rate_vdev_ctxt* vc, const rate_node* bss, uint16_t chan_mhz) {
  if (vc->mgmt_rix == RC_NONE) return;
  if (!bss) {
    vc->alt_rix = RC_NONE;
    return;
  }
  vc->alt_rix = vc->mgmt_rix;
  if (chan_mhz >= BAND_5G_MHZ && chan_mhz <= BAND_5G_LOW_MHZ) {
    vc->alt_rix = RC_NONE;
    return;
  }
  const uint8_t code = chan_mhz < BAND_5G_MHZ ? ALT_CODE_2G : ALT_CODE_5G;
  const uint8_t rix = whal_rate_table.get_rix_from_rate_code(&whal_rate_table, code, 0);
  if (rix <= LEGACY_LAST && (bss->legacy_set & (1u << rix))) vc->alt_rix = rix;
}
}  // namespace

void rc_alt_prot_rix(rate_vdev_ctxt* vc, const rate_node* bss, uint16_t chan_mhz) {
  alt_prot_rix(vc, bss, chan_mhz);
  rc_vdev_settings_changed(vc);
}

void rc_vdev_set_mgmt_rate(rate_vdev_ctxt* vc, const rate_node* bss, uint32_t code, uint16_t chan_mhz) {
  if (!vc) return;
  if (code == RC_NONE) {
    code = rc_get_lowest_basic_rate(vc, bss);
    if (code == RC_NONE && vc->type != RC_VDEV_TYPE_STA)
      code = chan_mhz >= BAND_5G_MHZ ? MGMT_CODE_5G : MGMT_CODE_2G;
    if (code == RC_NONE) WLAN_MSG(MSG_LEGACY_ERROR, "RATE_SetVdevMgmtRate: station vdev without a basic rate");
  }
  const uint8_t rix =
      code == RC_NONE ? (uint8_t)RC_NONE : whal_rate_table.get_rix_from_rate_code(&whal_rate_table, (uint8_t)code, 0);
  vc->mgmt_rix = vc->rts_rix = rix <= LEGACY_LAST ? rix : (uint8_t)RC_NONE;
  rc_alt_prot_rix(vc, bss, chan_mhz);  // the vdev's new generation too
  WLAN_MSG(MSG_LEGACY_MED, "RATE_SetVdevMgmtRate: mgmt rix %u alt rix %u", vc->mgmt_rix, vc->alt_rix);
}

int32_t rc_fixed_rate_for_phy_mode(uint32_t phy_mode, int32_t rate) {
  if (phy_mode > RC_PHY_MODE_MAX) return RC_FIXED_NO_PHY;
  bool fits;
  if (phy_mode == 0 || phy_mode == 3) fits = rate >= 4 && rate <= 11;      // 11A, 11G only: OFDM
  else if (phy_mode == PHY_11G) fits = rate >= 0 && rate <= 11;
  else if (phy_mode == PHY_11B) fits = rate >= 0 && rate <= 3;             // CCK
  else if (phy_mode < PHY_VHT_FIRST) fits = rate >= 0 && rate < 8;         // HT MCS
  else fits = rate >= 0 && rate < 10;                                       // VHT MCS
  return fits ? rate : -1;
}

void rc_node_to_params(rate_peer_params* p, const rate_node* n) {
  memset(p, 0, sizeof *p);
  p->peer_flags = n->flags;
  p->ss_mask = n->ss_mask;
  p->nss = n->nss;
  p->nss160 = n->nss160;
  p->phy_mode = n->phy_mode;
  p->ht_mcs = n->ht_mcs;
  p->vht_mcs_map = n->vht_mcs_map;
  p->legacy_set = n->legacy_set;
  p->vht_limits = n->vht_limits;
  p->ht_cap = n->ht_cap;
  p->vht_cap = n->vht_cap;
  p->mhz = n->chan_mhz;
}
