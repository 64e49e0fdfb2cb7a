// The rate query of a PPDU: the per-user rate record the sequence builder
// asks for before a PPDU is built, from one of the sources in turn (an
// extended descriptor, the fixed or non-data rate of management TIDs, the
// group-cast rate, the vdev's fixed data rate, the TID's secondary rate
// and the peer's rate schedule). Runs on the pdev's transmit thread.
#include <string.h>

#include "halphy/halphy_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "whal/whal_rate.h"

CMNOS_ASSERT_FILE("wal_rc");

WLAN_BSS uint32_t g_wal_rc_probe_count;
WLAN_BSS wal_rc_query g_wal_rc_last_query;
WLAN_BSS uint8_t g_wal_rc_sec_code;
WLAN_BSS uint32_t g_wal_rc_query_dbg;

namespace {
WLAN_BSS wal_rc_first_desc_fn s_first_desc;
WLAN_BSS wal_rc_first_fixed_rate_fn s_first_fixed_rate;

enum : uint32_t {
  RATE_CODE_DEFAULT = 3,          // OFDM 6 Mb/s
  LEGACY_LAST = 11,
  WORD_CHAINS = 0xf,
  WORD_STBC = 1u << 4,
  WORD_BW_SHIFT = 5,
  WORD_BW_MASK = 3u << 5,
  WORD_TXBF = 1u << 7,
  WORD_PROT_A = 1u << 8,          // RTS/CTS
  WORD_PROT_B = 1u << 9,          // CTS to self
  WORD_PROT_BITS = WORD_PROT_A | WORD_PROT_B,
  WORD_LDPC = 1u << 10,
  WORD_NO_PROT = 1u << 11,
  WORD_SGI = 1u << 12,
  WORD_SEC_BIT15 = 1u << 15,
  PROT_KIND_VHT = 2,
  LIMIT_MIN = 6,
  TRIES_LEGACY_SCHED = 4,
  TRIES_PROBE_MAX = 4,
  TRIES_BAR = 4,
  TRIES_PROBE_RSP = 3,
  FC_TYPE_MGMT = 0,
  FC_TYPE_CTRL = 1,
  FC_SUBTYPE_BAR = 8,
  FC_SUBTYPE_PROBE_RSP = 5,
  FC_QOS_DATA_MIN = 128,          // frame-control byte of QoS data and above
  TID_DATA_MAX = 16,
  HT_STEP = 8,
  VHT_STEP = 10,
  AMSDU_MID_BYTES = 1600,
  AMSDU_FULL_MCS = 5,
  AMSDU_MID_MCS = 3,
  PEER_RATE_WORD_ASSOC = 1u << 3,  // the association's node update has run
  TEST_MODE_LAST = 3,
  BW_MODE_MAX = 5,
  VHT_MCS_MAX = 9,
  EXT_W5_PRESENT = 1u << 0,
  EXT_W5_LEGACY = 1u << 1,
  EXT_W5_PRE_BITS = 1u << 2,
  EXT_W5_SGI_A = 1u << 3,
  EXT_W5_STREAMS = 1u << 4,
  EXT_W5_BW_BITS = 1u << 7,
  EXT_W6_SGI_B = 1u << 24,
  EXT_LEGACY_ENTRIES = 8,
  EXT_BYTE_U16 = 26,
  VDEV_TXBF_BITS = (1u << 2) | (1u << 3) | (1u << 7),
  VDEV_TXBF_SU = 1u << 2,
  VDEV_TXBF_FORCE = 1u << 7,
  MODE_BITS = 7,
  TID_WIN_NO_BA = 2,              // a TID's window without a block-ack agreement
  ROW_LDPC = 1u << 4,             // rate-table row: LDPC allowed
  ROW_STBC = 1u << 5,             // STBC allowed
};
// Fixed-rate word fields.
constexpr wlan_field32 FR_CODE = {0, 8}, FR_CHAINS = {8, 4}, FR_BW = {12, 2}, FR_LDPC = {14, 1}, FR_SGI = {15, 1},
                       FR_STBC = {16, 1}, FR_PROT_A = {17, 1}, FR_PROT_B = {18, 1}, FR_TRIES = {19, 5};
// Extended-descriptor fields.
constexpr wlan_field32 EXT_W6_LEGACY_IDX = {8, 12}, EXT_W6_STREAMS = {25, 4}, EXT_W5_BW = {16, 6};
constexpr wlan_field32 PEER_LIMIT = {8, 8};
constexpr wlan_field32 PEER_TXBF_STREAMS = {22, 3};
// The legacy rate codes an extended descriptor's index selects.
constexpr uint8_t kExtLegacyCodes[EXT_LEGACY_ENTRIES] = {3, 7, 2, 6, 1, 5, 0, 4};

const whal_rate_entry& row(uint32_t rix) { return whal_rate_table.info[rix < WHAL_RATE_COUNT ? rix : 0]; }
uint32_t preamble(uint32_t code) { return WHAL_RATE_CODE_PREAMBLE.get(code); }
bool is_ht_vht(uint32_t code) { return preamble(code) >= WHAL_RATE_PREAMBLE_HT; }
uint32_t streams_of_rix(uint32_t rix) {
  return is_ht_vht(row(rix).rate_code) ? WHAL_RATE_CODE_STREAMS.get(row(rix).rate_code) + 1 : 1;
}
uint8_t short_mark(uint32_t code) {
  return preamble(code) == WHAL_RATE_PREAMBLE_CCK && ((code >> 2) & 3) == 1 ? 1 : 0;
}

// The row of a code; a code the table has no row for (a host value) is
// sent at the default rate instead.
uint8_t rix_of(uint32_t code, uint32_t bw) {
  uint8_t rix = rt_get_rix_from_rate_code(&whal_rate_table, (uint8_t)code, bw);
  if (rix >= WHAL_RATE_COUNT) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_rc_query: rate code 0x%x at bw %u has no row, default rate used", code, bw);
    rix = rt_get_rix_from_rate_code(&whal_rate_table, RATE_CODE_DEFAULT, 0);
  }
  return rix;
}

void put(tx_send_rate_rec* r, uint32_t s, uint32_t b, uint32_t word, uint32_t rix, uint32_t power) {
  r->rate_word[s][b] = (uint16_t)word;
  r->rate_rix[s][b] = (uint8_t)rix;
  r->power[s][b] = (int8_t)power;
  r->chain_mask[s][b] = (uint8_t)(word & WORD_CHAINS);
  r->nss[s][b] = (uint8_t)streams_of_rix(rix);
  r->bw_mask[s] = (uint8_t)(r->bw_mask[s] | (1u << b));
  if (b > r->max_bw[s]) r->max_bw[s] = (uint8_t)b;
}

void set_tries(tx_send_rate_rec* r, uint32_t s, uint32_t tries) {
  for (uint32_t b = 0; b < TX_RATE_BWS; ++b) r->tries[s][b] = (uint8_t)tries;
}

void reset_series(tx_send_rate_rec* r) {
  memset(r->rate_word, 0, sizeof r->rate_word);
  memset(r->rate_rix, 0, sizeof r->rate_rix);
  memset(r->power, 0, sizeof r->power);
  memset(r->nss, 0, sizeof r->nss);
  memset(r->chain_mask, 0, sizeof r->chain_mask);
  memset(r->tries, 0, sizeof r->tries);
  memset(r->bw_mask, 0, sizeof r->bw_mask);
  memset(r->max_bw, 0, sizeof r->max_bw);
  r->n_series = 1;
}

uint8_t* caller_tries(wal_rc_query* q) { return q ? q->tries : nullptr; }

uint32_t pdev_chains(wal_pdev* pdev) {
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(pdev->phy ? pdev->phy->phy_id : pdev->pdev_id, &tx, &rx);
  return tx & WORD_CHAINS;
}

// Rate-word bits 4 (STBC) and 10 (LDPC) of a vdev for a row: each where
// the row allows it and the vdev's rate flags ask for it; STBC needs more
// than one pdev chain.
uint32_t vdev_word_bits(wal_vdev* v, uint32_t rix) {
  uint32_t w = 0;
  const uint32_t caps = row(rix).stream_info, flags = v->rc.rate_flags;
  if ((caps & ROW_STBC) && (flags & WORD_STBC) && wal_rc_pdev_tx_chain_count(v->pdev) > 1) w |= WORD_STBC;
  if ((caps & ROW_LDPC) && (flags & WORD_LDPC)) w |= WORD_LDPC;
  return w;
}

uint32_t clamp_bw(uint32_t bw, const char* what) {
  if (bw <= WAL_RC_MAX_BW) return bw;
  WLAN_PRINTF(MSG_LEGACY_ERROR, "wal_rc_query: %s bandwidth %u above 160 MHz, 20 MHz used", what, bw);
  return 0;
}

void finish(tx_send_rate_rec* r) {
  r->bw_class = r->max_bw[0];
  r->max_rix = r->bw_mask[0] ? r->rate_rix[0][r->max_bw[0]] : 0;
}

// The non-data rate of `code` at `bw` into a fresh single series.
uint8_t non_data_setup(wal_vdev* v, wal_peer* peer, tx_send_rate_rec* r, wal_rc_query* q) {
  (void)peer;
  wal_pdev* pdev = v->pdev;
  const uint32_t code = peer && peer->non_data_rc != WAL_RC_RATE_NONE ? peer->non_data_rc : v->rc.non_data_rate;
  const uint32_t bw = clamp_bw(v->rc.non_data_bw, "non-data");
  uint32_t chains = wal_rc_get_pdev_tx_chainmask_4_rc(pdev, code, 0);
  if (pdev->rc.chain_override) chains = pdev->rc.chain_override_mask ? pdev->rc.chain_override_mask : 1;
  const uint32_t fc = q ? q->flags >> WAL_RC_Q_FC_SHIFT : 0;
  const uint32_t type = (fc >> 2) & 3, subtype = (fc >> 4) & 0xf;
  uint32_t tries = WAL_RC_NON_DATA_TRIES;
  if (type == FC_TYPE_CTRL && subtype == FC_SUBTYPE_BAR) tries = TRIES_BAR;
  if (type == FC_TYPE_MGMT && subtype == FC_SUBTYPE_PROBE_RSP) tries = TRIES_PROBE_RSP;
  reset_series(r);
  put(r, 0, bw, chains & WORD_CHAINS, rix_of(code, bw), v->rc.power);
  set_tries(r, 0, tries);
  r->short_preamble = short_mark(code);
  if (!is_ht_vht(code) && q) q->flags &= ~WAL_RC_Q_AGGR;
  return r->short_preamble;
}

// The peer's rate schedule into series 0 (data TIDs with rate control).
void copy_schedule(tx_send_rate_rec* r, wal_peer* peer, wal_rc_query* q) {
  const rc_sched& sc = peer->rc_sched_active;
  reset_series(r);
  r->prot_rix = sc.rts_rix;
  r->short_preamble = sc.short_preamble;
  r->prot_kind = sc.zero;
  r->probe_rix = sc.probe_rix;
  r->sched_extra = sc.two;
  const uint32_t count = sc.count < RC_SCHED_ENTRIES ? (uint32_t)sc.count : (uint32_t)RC_SCHED_ENTRIES;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t b = (sc.flags[i] & WORD_BW_MASK) >> WORD_BW_SHIFT;
    put(r, 0, b, sc.flags[i], sc.rix[i] < WHAL_RATE_COUNT ? sc.rix[i] : 0, sc.tpc[i]);
  }
  set_tries(r, 0, 1);
  A_ASSERT(r->n_series == 1);
  if ((r->bw_mask[0] & 1) && r->rate_rix[0][0] <= LEGACY_LAST) {
    if (uint8_t* t = caller_tries(q)) *t = 1;
    q->flags &= ~WAL_RC_Q_AGGR;
    set_tries(r, 0, TRIES_LEGACY_SCHED);
  }
}

// Lowers each bandwidth's rate to the streams the sequence has left.
void apply_stream_budget(wal_pdev* pdev, tx_send_rate_rec* r, uint32_t budget) {
  A_ASSERT(budget != 0);
  for (uint32_t b = 0; b < TX_RATE_BWS; ++b) {
    if (!((r->bw_mask[0] >> b) & 1)) continue;
    uint32_t rix = r->rate_rix[0][b];
    const uint32_t t = streams_of_rix(rix);
    if (budget <= t - 1) {
      const uint32_t code = row(rix).rate_code;
      const uint32_t cls = rt_get_rate_class((uint8_t)code, b);
      A_ASSERT(cls < WHAL_RATE_CLASSES);
      const uint32_t step = preamble(code) == WHAL_RATE_PREAMBLE_VHT ? VHT_STEP : HT_STEP;
      const uint32_t down = (t - budget) * step;
      A_ASSERT(rix >= whal_rate_class_base[cls] + down);
      rix -= down;
      while (row(rix).valid_modes == 0 && row(rix).lower_rix != WHAL_RATE_RIX_NONE) rix = row(rix).lower_rix;
      A_ASSERT(rix >= whal_rate_class_base[cls]);
      r->rate_rix[0][b] = (uint8_t)rix;
      r->nss[0][b] = (uint8_t)streams_of_rix(rix);
    }
    if (budget == 1) {
      const uint32_t phy = pdev_chains(pdev);
      uint32_t w = r->rate_word[0][b];
      if (phy && (w & WORD_CHAINS & ~phy)) {
        w = (w & ~WORD_CHAINS) | phy;
        if (__builtin_popcount(w & WORD_CHAINS) == 1) w &= ~WORD_STBC;
        r->rate_word[0][b] = (uint16_t)w;
        r->chain_mask[0][b] = (uint8_t)(w & WORD_CHAINS);
      }
    }
  }
}

// The peer's effective A-MSDU byte limit at the rate of the widest bandwidth.
void refresh_amsdu(wal_peer* peer, const tx_send_rate_rec* r, bool vdev_fixed) {
  if (vdev_fixed) {
    peer->amsdu_eff = peer->amsdu_limit;
    return;
  }
  const uint32_t code = row(r->rate_rix[0][r->max_bw[0]]).rate_code;
  if (!is_ht_vht(code)) {
    peer->amsdu_eff = 0;
    return;
  }
  const uint32_t mcs = WHAL_RATE_CODE_MCS.get(code);
  if (mcs >= AMSDU_FULL_MCS)
    peer->amsdu_eff = peer->amsdu_limit;
  else if (mcs >= AMSDU_MID_MCS)
    peer->amsdu_eff = (uint16_t)(peer->amsdu_limit < AMSDU_MID_BYTES ? (uint32_t)peer->amsdu_limit : (uint32_t)AMSDU_MID_BYTES);
  else
    peer->amsdu_eff = 0;
}

// Copies the peer's fixed-rate schedule into the record by each entry's
// rate-index range (a vdev with a fixed data rate and a peer schedule).
void peer_setup_rate_sched(wal_vdev* v, wal_peer* peer, tx_send_rate_rec* r) {
  const rc_sched& sc = peer->rc_sched_active;
  A_ASSERT(sc.count >= 1 && sc.count - 1u <= 3);
  reset_series(r);
  for (uint32_t i = 0; i < sc.count; ++i) {
    const uint32_t rix = sc.rix[i] < WHAL_RATE_COUNT ? sc.rix[i] : 0;
    const uint32_t b = rix >= 104 ? 3 : rix >= 84 ? 2 : (rix >= 28 && rix <= 43) || (rix >= 64 && rix <= 83) ? 1 : 0;
    uint32_t w = (sc.flags[i] & ~WORD_SGI) | (v->rc.rate_flags & WORD_SGI);
    if (v->rc.tx_flags & VDEV_TXBF_BITS) {
      const uint32_t streams = WHAL_RATE_CODE_STREAMS.get(row(rix).rate_code);
      bool on = streams <= PEER_TXBF_STREAMS.get(peer->txbf_flags);
      if (on && (v->rc.tx_flags & VDEV_TXBF_SU) && !(v->rc.tx_flags & VDEV_TXBF_FORCE))
        on = wal_rc_get_num_spatial_stream_supported_by_bandwidth(b) > streams + 1;
      if (on) {
        w |= WORD_TXBF;
        if (g_wal_rc_query_dbg) WLAN_MSG(MSG_LEGACY_LOW, "WHAL_RC_FLAG_TXBF enabled for that BW\n");
      } else {
        w &= ~WORD_TXBF;
        if (g_wal_rc_query_dbg) WLAN_MSG(MSG_LEGACY_LOW, "wal_rc_peer_setup_rate_sched: TxBF off at bw %u", b);
      }
    }
    r->rate_word[0][b] = 0;
    put(r, 0, b, w, rix, sc.tpc[i]);
    r->max_bw[0] = (uint8_t)b;
  }
  set_tries(r, 0, 1);
  r->prot_kind = sc.zero;
}

// Group-addressed data: the vdev's broadcast or multicast rate, else the
// group-cast rate of the BSS peer's schedule, else the non-data rate.
void group_setup(wal_vdev* v, wal_peer* peer, tx_send_rate_rec* r, wal_rc_query* q, uint32_t* result) {
  *result &= ~WAL_RC_R_SCHED;
  const uint32_t code = (q->flags & WAL_RC_Q_BCAST) ? v->rc.bcast_rate : v->rc.mcast_rate;
  if (code == WAL_RC_RATE_NONE) {
    wal_peer* bss = v->bss_peer;
    const bool group_type = v->type == 0 || v->type == RC_VDEV_TYPE_AP || v->type == RC_VDEV_TYPE_NDI;
    // Without a group-cast schedule (no BSS peer or none learnt yet), and on
    // the vdev types the group-cast node does not serve, the non-data rate.
    if (!group_type || !bss || bss->rc_sched_active.count == 0) {
      if (!group_type)
        WLAN_MSG(MSG_LEGACY_MED, "_wal_bcast_mcast_data_rc_param_setup: vdev %u type %u, non-data rate used",
                 v->vdev_id, v->type);
      non_data_setup(v, peer, r, q);
      set_tries(r, 0, 1);
      return;
    }
    rc_sched& sc = bss->rc_sched_active;
    reset_series(r);
    uint32_t rix = sc.rix[0] < WHAL_RATE_COUNT ? sc.rix[0] : 0;
    if (sc.probe_rix != RC_NONE && sc.probe_rix < WHAL_RATE_COUNT) {
      rix = sc.probe_rix;
      sc.probe_rix = RC_NONE;
      q->flags |= WAL_RC_Q_PROBE;
      *result |= WAL_RC_R_PROBE;
    }
    put(r, 0, 0, sc.flags[0], rix, sc.tpc[0]);
    set_tries(r, 0, 1);
    r->prot_rix = sc.rts_rix;
    r->short_preamble = sc.short_preamble;
    r->prot_kind = sc.zero;
    *result |= WAL_RC_R_SCHED;
    return;
  }
  const uint32_t bw = clamp_bw(v->rc.group_bw, "group");
  const uint32_t rix = rix_of(code, bw);
  uint32_t w = wal_rc_get_pdev_tx_chainmask_4_rc(v->pdev, code, 0) & WORD_CHAINS;
  if (rix > LEGACY_LAST) w |= vdev_word_bits(v, rix) | (v->rc.rate_flags & WORD_SGI);
  reset_series(r);
  put(r, 0, bw, w, rix, v->rc.power);
  set_tries(r, 0, 1);
  r->short_preamble = short_mark(code);
}
// The peer's node keeps a fixed rate of its own and its schedule carries it.
bool peer_has_fixed_sched(wal_peer* peer) {
  rate_node* n = nullptr;
  rate_vdev_ctxt* vc = nullptr;
  if (peer->rc_sched_active.count == 0 || !rc_lookup_peer(peer, &n, &vc) || !n) return false;
  return n->fixed_flag && n->fixed_rix >= 0;
}
}  // namespace

void wal_rc_register_first_desc_op(wal_rc_first_desc_fn fn) { s_first_desc = fn; }
void wal_rc_register_first_fixed_rate_op(wal_rc_first_fixed_rate_fn fn) { s_first_fixed_rate = fn; }

uint32_t wal_rc_pdev_tx_chain_count(wal_pdev* pdev) {
  A_ASSERT(pdev);
  return (uint32_t)__builtin_popcount(pdev_chains(pdev));
}

uint32_t wal_rc_query_seq_bandwidth(wal_pdev*, const tx_send_rate_rec* rate) {
  A_ASSERT(rate);
  return rate->max_bw[0] <= WAL_RC_MAX_BW ? rate->max_bw[0] : 0;
}

void wal_rc_fill_fixed_rate_info(wal_vdev* v, tx_send_rate_rec* r, const void** slot, uint32_t word) {
  A_ASSERT(v && r && v->pdev);
  if (slot) *slot = &whal_rate_table;
  const uint32_t code = FR_CODE.get(word), bw = FR_BW.get(word);
  uint32_t tries = FR_TRIES.get(word);
  // A word without tries would never be sent: one try.
  if (tries == 0) tries = 1;
  uint32_t w = FR_CHAINS.get(word);
  if (FR_STBC.get(word)) w |= WORD_STBC;
  if (FR_LDPC.get(word)) w |= WORD_LDPC;
  if (FR_SGI.get(word)) w |= WORD_SGI;
  reset_series(r);
  if (FR_PROT_A.get(word)) {
    w |= WORD_PROT_A;
    if (preamble(code) == WHAL_RATE_PREAMBLE_VHT) r->prot_kind = PROT_KIND_VHT;
  } else if (FR_PROT_B.get(word)) {
    w |= WORD_PROT_B;
  }
  if (w & WORD_PROT_BITS) r->prot_rix = rix_of(RATE_CODE_DEFAULT, 0);
  const uint32_t first = v->pdev->rc.dyn_bw ? 0 : bw;
  for (uint32_t b = first; b <= bw; ++b) put(r, 0, b, w, rix_of(code, b), v->rc.power);
  set_tries(r, 0, tries);
  r->short_preamble = short_mark(code);
  finish(r);
}

void zn_wal_tx_query_ext_desc_rate_info(const uint32_t* desc, wal_vdev* v, tx_send_rate_rec* r, const void** slot,
                                        wal_rc_query* q) {
  A_ASSERT(desc && v && r && slot && q);
  q->flags &= ~WAL_RC_Q_AGGR;
  const uint32_t w5 = desc[5], w6 = desc[6];
  uint32_t word = RATE_CODE_DEFAULT;
  if (w5 & EXT_W5_LEGACY) {
    const uint32_t idx = EXT_W6_LEGACY_IDX.get(w6);
    // The index is the host's: one outside the table keeps the default rate.
    if (idx < EXT_LEGACY_ENTRIES)
      word = kExtLegacyCodes[idx];
    else
      WLAN_MSG(MSG_LEGACY_ERROR, "zn_wal_tx_query_ext_desc_rate_info: legacy index %u refused, default rate", idx);
  }
  if (w5 & EXT_W5_PRE_BITS) word |= wlan_get_le16(reinterpret_cast<const uint8_t*>(desc) + EXT_BYTE_U16) & 0xf0;
  if (w5 & EXT_W5_STREAMS) word |= EXT_W6_STREAMS.get(w6) << 6;
  if (w5 & EXT_W5_BW_BITS) word |= EXT_W5_BW.get(w5) << 12;
  if ((w5 & EXT_W5_SGI_A) && (w6 & EXT_W6_SGI_B)) word |= 1u << 15;
  word |= 1u << 19;
  word |= (wal_rc_get_pdev_tx_chainmask_4_rc(v->pdev, word & 0xff, 0) & WORD_CHAINS) << 8;
  q->fixed_rate = word;
  wal_rc_fill_fixed_rate_info(v, r, slot, word);
}

uint8_t wal_rc_peer_get_non_data_rc(wal_peer* peer, wal_vdev* v, tx_send_rate_rec* r, const void** slot,
                                    wal_rc_query* q) {
  A_ASSERT(v && r && v->pdev);
  if (slot) *slot = &whal_rate_table;
  const uint8_t mark = non_data_setup(v, peer, r, q);
  finish(r);
  return mark;
}

void wal_rc_vdev_fixed_rate_info(wal_vdev* v, tx_send_rate_rec* r, const void** slot, uint32_t, uint8_t code,
                                 uint32_t* result) {
  A_ASSERT(v && r && v->pdev);
  if (slot) *slot = &whal_rate_table;
  wal_pdev* pdev = v->pdev;
  uint32_t mode = g_wal_rc_bw_mode;
  if (mode > BW_MODE_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_rc_vdev_fixed_rate_info: bandwidth mode %u unknown, static used", mode);
    mode = WAL_RC_BW_MODE_STATIC;
  }
  const uint32_t bw = clamp_bw(v->rc.fixed_bw, "fixed");
  const bool vht = preamble(code) == WHAL_RATE_PREAMBLE_VHT;
  uint32_t first = bw, last = bw;
  if (mode != WAL_RC_BW_MODE_STATIC) {
    first = 0;
    if (mode == WAL_RC_BW_MODE_DYN && !vht && last > 1) last = 1;
  }
  reset_series(r);
  for (uint32_t b = first; b <= last; ++b) {
    uint32_t c = code;
    if (mode >= 1 && mode <= TEST_MODE_LAST && is_ht_vht(code)) {
      // Test modes: a pseudo-random MCS and stream count per bandwidth.
      const uint32_t ms = cmnos_get_time_ms();
      uint32_t mcs = ms % 10;
      if (!vht && mcs > 7) mcs = 7;
      c = (code & 0xc0) | (((ms / 10) % 2) << 4) | mcs;
    }
    if (preamble(c) == WHAL_RATE_PREAMBLE_VHT) {
      const uint32_t mcs = WHAL_RATE_CODE_MCS.get(c), nss = WHAL_RATE_CODE_STREAMS.get(c) + 1;
      if (mcs == VHT_MCS_MAX && b == 0 && (nss == 1 || nss == 2 || nss == 4)) c -= 1;
      if (mcs == 6 && b == 2 && nss == 3) c -= 1;
    }
    const uint32_t rix = rix_of(c, b);
    uint32_t w = (wal_rc_get_pdev_tx_chainmask_4_rc(pdev, c, 0) & WORD_CHAINS) | vdev_word_bits(v, rix) |
                 (v->rc.rate_flags & WORD_SGI);
    const uint32_t nss = is_ht_vht(c) ? WHAL_RATE_CODE_STREAMS.get(c) + 1 : 1;
    if (nss > pdev->rc.max_nss) {
      WLAN_PRINTF(MSG_LEGACY_ERROR, "Invalid RC Entry:nss=%x and pdev_max_nss=%x\n", nss, pdev->rc.max_nss);
      w &= ~WORD_STBC;
    }
    put(r, 0, b, w, rix, v->rc.power);
  }
  const uint32_t mbits = v->rc_mode & MODE_BITS;
  set_tries(r, 0, mbits ? 1 : (v->rc.tries ? v->rc.tries : 1));
  if (mbits && v->rc.tries > 1) {
    const uint16_t prot = (mbits & 1) ? WORD_PROT_A : WORD_PROT_B;
    for (uint32_t b = 0; b < TX_RATE_BWS; ++b) {
      r->rate_word[1][b] = (uint16_t)(r->rate_word[0][b] | (((r->bw_mask[0] >> b) & 1) ? prot : 0));
      r->rate_rix[1][b] = r->rate_rix[0][b];
      r->power[1][b] = r->power[0][b];
      r->nss[1][b] = r->nss[0][b];
      r->chain_mask[1][b] = r->chain_mask[0][b];
    }
    r->bw_mask[1] = r->bw_mask[0];
    r->max_bw[1] = r->max_bw[0];
    set_tries(r, 1, v->rc.tries - 1u);
    if ((mbits & 2) || vht) r->prot_kind = PROT_KIND_VHT;
    r->prot_rix = rix_of(RATE_CODE_DEFAULT, 0);
    r->n_series = 2;
  }
  if (result) *result &= ~WAL_RC_R_SCHED;
  finish(r);
}

uint32_t wal_rc_query_secondary_rate_info(wal_pdev* pdev, tx_send_rate_rec* r, const void** slot, wal_peer_tid* tid,
                                          wal_rc_query* q, uint32_t* result) {
  A_ASSERT(pdev && r && tid && tid->peer);
  wal_peer* peer = tid->peer;
  rate_node* n = nullptr;
  rate_vdev_ctxt* vc = nullptr;
  // A peer without rate state has no secondary rate.
  if (!rc_lookup_peer(peer, &n, &vc) || !n || !n->rc || !vc) return RC_NONE;
  const rc_sched& sc = peer->rc_sched_active;
  // The secondary rate serves software retries: once they succeed (no
  // failure counted), the TID goes back to the schedule.
  if (tid->sw_retry_fail == 0 || !tid->sw_retry_on) tid->rc_sec_rix_p1 = 0;
  uint32_t rix = tid->rc_sec_rix_p1 ? tid->rc_sec_rix_p1 - 1u : (uint32_t)RC_NONE;
  const uint32_t pdev_nss = pdev->rc.max_nss;
  if (rix == RC_NONE) {
    // The TID is in software retry: retries on and a failure counted.
    if (!pdev->rc.sec_rate_switch || !tid->sw_retry_on || !tid->sw_retry_fail || sc.probe_rix != RC_NONE ||
        sc.count == 0)
      return RC_NONE;
    const uint32_t last = sc.rix[(sc.count <= RC_SCHED_ENTRIES ? (uint32_t)sc.count : (uint32_t)RC_SCHED_ENTRIES) - 1];
    const uint32_t lcode = row(last).rate_code, pre = preamble(lcode);
    if (g_wal_rc_query_dbg)
      WLAN_PRINTF(MSG_LEGACY_LOW, "RC_SECONDARY : tid_num %d, sw_retry %d t_retry_en %d tid_flags 0x%x 20Mhz rix %d",
                  wal_peer_tid_num(tid), tid->sw_retry_fail, tid->sw_retry_on, tid->sched_flags, sc.rix[0]);
    uint32_t code = RC_NONE;
    if (pre == WHAL_RATE_PREAMBLE_CCK) code = rc_get_lowest_basic_rate(vc, n);
    if (pre == WHAL_RATE_PREAMBLE_OFDM) code = rc_lowest_legacy_code(vc, n);
    if (code != RC_NONE) {
      rix = rix_of(code, 0);
    } else if (!is_ht_vht(lcode)) {
      // Host masks can leave no basic or OFDM rate: the peer's lowest
      // legacy rate keeps the retries going.
      rix = rc_peer_lowest_legacy(vc, n);
    } else {
      const uint32_t own = rix_of(lcode & ~WHAL_RATE_CODE_MCS.mask(), 0);
      const uint32_t low = rcGetLowestValidTxMcsForBW(vc, n, pdev_nss, pre == WHAL_RATE_PREAMBLE_VHT ? 3 : 1);
      rix = low < own && low < RC_NONE ? low : own;
    }
    if (g_wal_rc_query_dbg)
      WLAN_PRINTF(MSG_LEGACY_LOW, "RC_SECONDARY : rate 0x%x rix %d, secondary Rix will be %d", lcode, last, rix);
  } else {
    const uint32_t thr = tid->win_size > TID_WIN_NO_BA ? pdev->rc.ba_sw_retries : pdev->rc.sw_retries;
    if (thr >= 2 && tid->sw_retry_fail >= thr - 2) {
      if (rix > LEGACY_LAST && WHAL_RATE_CODE_MCS.get(row(rix).rate_code) != 0) {
        rix = rcGetLowestValidTxMcsForBW(vc, n, pdev_nss, rix > 43 ? 3 : 1);
      } else {
        const uint32_t code = rc_get_lowest_basic_rate(vc, n);
        const uint32_t ofdm = rc_lowest_legacy_code(vc, n);
        if (code != RC_NONE) rix = rix_of(code, 0);
        else if (ofdm != RC_NONE) rix = rix_of(ofdm, 0);
      }
      if (g_wal_rc_query_dbg)
        WLAN_PRINTF(MSG_LEGACY_LOW, "RC_SECONDARY : tid_num %d, sw_retry_failure %d, secondary_rix %d RC 0x%x",
                    wal_peer_tid_num(tid), tid->sw_retry_fail, rix, row(rix).rate_code);
    }
  }
  if (rix >= WHAL_RATE_COUNT) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "SEC_RC : dbgRixSelected %x dbgRixSelected1 = %x rix %x", rix, rix, rix);
    return RC_NONE;
  }
  tid->rc_sec_rix_p1 = (uint8_t)(rix + 1);
  const uint32_t code = row(rix).rate_code;
  wal_vdev* v = peer->vdev;
  if (slot) *slot = &whal_rate_table;
  reset_series(r);
  uint32_t chains = wal_rc_get_pdev_tx_chainmask_4_rc(pdev, code, 0);
  if (pdev->rc.chain_override) chains = pdev->rc.chain_override_mask ? pdev->rc.chain_override_mask : 1;
  const int32_t power = pdev->phy ? halphy_bdf_GetRateTPC(pdev->phy, &whal_rate_table, rix, 0, 0) : 0;
  uint32_t w = chains & WORD_CHAINS;
  // The protection of the schedule; the slower protection rate of the peer
  // when the secondary rate is slower than the current one.
  const uint32_t prot_rix = sc.rts_rix < WHAL_RATE_COUNT ? (uint32_t)sc.rts_rix : (uint32_t)RC_NONE;
  r->prot_rix = (uint8_t)prot_rix;
  if (prot_rix != RC_NONE && vc->mgmt_rix < WHAL_RATE_COUNT && row(rix).kbps < row(prot_rix).kbps)
    r->prot_rix = vc->mgmt_rix;
  w |= sc.flags[0] & (WORD_PROT_BITS | WORD_SEC_BIT15);
  if (!(w & WORD_PROT_BITS)) w |= WORD_NO_PROT;
  put(r, 0, 0, w, rix, (uint32_t)power);
  set_tries(r, 0, 1);
  r->short_preamble = short_mark(code);
  if (!is_ht_vht(code)) {
    if (uint8_t* t = caller_tries(q)) *t = 1;
    if (q) q->flags &= ~WAL_RC_Q_AGGR;
  }
  if (g_wal_rc_query_dbg)
    WLAN_PRINTF(MSG_LEGACY_LOW, "RC_SECONDARY:rc 0x%x(%d %d %d 0x%x 0x%x) mcs(%d %d)", code, rix, r->prot_rix,
                tid->sw_retry_fail, w, sc.flags[0], WHAL_RATE_CODE_MCS.get(code), sc.count);
  if (result) {
    *result |= WAL_RC_R_SCHED;
    if (is_ht_vht(code)) *result |= WAL_RC_R_HT;
  }
  g_wal_rc_sec_code = (uint8_t)code;
  (void)v;
  return code;
}

uint32_t wal_rc_query_rate_info(wal_pdev* pdev, tx_send_rate_rec* r, const void** slot, wal_peer_tid* tid,
                                uint32_t query, uint32_t* result_flags, uint32_t stream_budget) {
  A_ASSERT(pdev && r && tid && tid->peer);
  wal_peer* peer = tid->peer;
  wal_vdev* v = peer->vdev;
  A_ASSERT(v);
  if (slot) *slot = &whal_rate_table;
  uint32_t result = 0;
  wal_rc_query q = {query, &r->retry_count, WAL_RC_FIXED_NONE};
  const uint32_t tidnum = wal_peer_tid_num(tid);
  const uint32_t* desc = s_first_desc ? s_first_desc(tid) : nullptr;
  if (desc && (desc[5] & EXT_W5_PRESENT)) {
    zn_wal_tx_query_ext_desc_rate_info(desc, v, r, slot, &q);
  } else if (tidnum > TID_DATA_MAX) {
    // A locally generated frame sent with a rate carries its fixed-rate word.
    if (s_first_fixed_rate) q.fixed_rate = s_first_fixed_rate(tid);
    if (q.fixed_rate != WAL_RC_FIXED_NONE)
      wal_rc_fill_fixed_rate_info(v, r, slot, q.fixed_rate);
    else
      wal_rc_peer_get_non_data_rc(peer, v, r, slot, &q);
    // Frames of the management TIDs are not aggregated.
    r->flags |= TX_RATE_F_NOT_AGGR;
  } else if (q.flags & WAL_RC_Q_GROUP) {
    group_setup(v, peer, r, &q, &result);
  } else if (v->tx_fixed_rate == WAL_RC_RATE_NONE) {
    const uint32_t fc = (q.flags >> WAL_RC_Q_FC_SHIFT) & 0xff;
    (void)fc;
    // No rate state for the peer yet (the association's node update has
    // not run, nothing learnt) or the peer is going: the non-data rate.
    const bool non_data = (q.flags & WAL_RC_Q_NON_UNICAST) || peer->delete_pending ||
                          !(peer->rate_word & PEER_RATE_WORD_ASSOC) || peer->rc_sched_active.count == 0;
    if (non_data) {
      wal_rc_peer_get_non_data_rc(peer, v, r, slot, &q);
    } else if (wal_rc_query_secondary_rate_info(pdev, r, slot, tid, &q, &result) < RC_NONE) {
      // The secondary rate is the answer.
    } else {
      if (g_wal_rc_query_dbg)
        WLAN_PRINTF(MSG_LEGACY_LOW, "RC_QUERY:%d %d %d 0x%x", tidnum, 0, (tid->sched_flags >> 21) & 1,
                    tid->sched_flags);
      copy_schedule(r, peer, &q);
      const rc_sched& sc = peer->rc_sched_active;
      if (sc.probe_rix != RC_NONE && sc.probe_rix < WHAL_RATE_COUNT) {
        q.flags |= WAL_RC_Q_PROBE;
        if (r->retry_count > TRIES_PROBE_MAX) r->retry_count = TRIES_PROBE_MAX;
        result |= WAL_RC_R_PROBE;
        ++g_wal_rc_probe_count;
        r->rate_rix[0][r->max_bw[0]] = sc.probe_rix;
        r->nss[0][r->max_bw[0]] = (uint8_t)streams_of_rix(sc.probe_rix);
      }
      apply_stream_budget(pdev, r, stream_budget);
      refresh_amsdu(peer, r, false);
      g_wal_rc_last_query = q;
      result |= WAL_RC_R_SCHED;
      if (is_ht_vht(row(r->rate_rix[0][r->max_bw[0]]).rate_code)) result |= WAL_RC_R_HT;
    }
  } else if (!peer_has_fixed_sched(peer)) {
    wal_rc_vdev_fixed_rate_info(v, r, slot, 0, v->tx_fixed_rate, &result);
    refresh_amsdu(peer, r, true);
  } else {
    peer_setup_rate_sched(v, peer, r);
    refresh_amsdu(peer, r, true);
    result &= ~WAL_RC_R_SCHED;
  }
  const uint32_t lim = PEER_LIMIT.get(peer->rate_word);
  r->limit = (uint8_t)(lim > LIMIT_MIN ? lim : LIMIT_MIN);
  r->spare2 = 0;
  finish(r);
  if (result_flags) *result_flags = result;
  return r->bw_mask[0] ? (uint32_t)r->rate_rix[0][r->max_bw[0]] : (uint32_t)RC_NONE;
}
