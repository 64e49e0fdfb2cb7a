// The WAL's rate-control glue: rate settings of vdevs, peers and pdevs and
// the helpers that answer questions about them. Setters run in the thread
// that handles the command; the transmit threads read single bytes and
// words without a lock.
#include "wal/datapath/ratectrl/wal_rc.h"

#include <string.h>

#include "halphy/halphy_api.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_rate.h"
#include "whal/whal_recv.h"
#include "whal/whal_reset.h"

// Keeps the rate, chain-mask and aggregation settings of vdevs, peers and pdevs, and answers the
// rate queries that depend on them. Vdev and peer setters mostly check a host value and store one
// field. Chain masks start from what halphy reports, can be changed per stream count, and are then
// read by the lookups, which may weigh the transmit power of each mask. The PPDU limit turns a
// rate row and a duration into bytes. Two callbacks, registered at run time, supply pdev parameter
// writes and a two-chain power allowance; until then their users do without them.
CMNOS_ASSERT_FILE("wal_rc");

WLAN_DATA uint8_t g_wal_rc_bw_mode = WAL_RC_BW_MODE_STATIC;
WLAN_BSS uint32_t g_wal_rc_dbg_switch[WAL_RC_DBG_SWITCHES];
WLAN_BSS uint8_t g_wal_rc_dbg_byte[2];

namespace {
enum : uint32_t {
  LOG_MODULE = 18,
  LOG_ID_FIXED_RATE_REFUSED = 5202,
  RATE_CODE_DEFAULT = 3,              // OFDM 6 Mb/s
  RATE_CODE_STREAM_HI = 0x20,         // stream-field bit of three or four streams
  RATE_CODE_MCS_LIMIT = 10,
  // Marks rc_mode_saved as still empty. wal_rc_vdev_set_mode replaces it with the first mode it is
  // given, and later modes leave the saved one alone.
  MODE_SAVED_UNSET = 0xf0,
  MODE_WORD_SHORT_A = 2,
  MODE_WORD_SHORT_B = 3,
  MODE_WORDS_OFF_A = 2,
  MODE_LIMIT_FIRST = 10,
  LEGACY_MASK_BITS = 0xfff,
  CCK_REQUESTERS = 2,
  VHT_MCS_PER_STREAM = 10,
  // Row of the rate table where the VHT block starts. Rows run by bandwidth, then stream, then
  // MCS: bandwidth 1, second stream, MCS 0 is 44 + 20 + 10 = 74.
  VHT_FIRST_RIX = 44,
  VHT_RIX_PER_BW = 20,
  RATE_FLAG_SGI_COLUMN = 1u << 12,    // vdev rate flag: the short-guard-interval rate column
  MCS_NONE = 255,
  // Answer of wal_rc_get_mcs_for_rate when even MCS 0 is faster than the rate asked for. It is one
  // past the last VHT MCS, so it can't be mistaken for a real one, and it differs from MCS_NONE,
  // which reports unusable arguments.
  MCS_BELOW_ALL = 10,
  MAX_BW = 3,
  BW_160 = 3,
  PDEV_PARAM_DBG_A = 57,
  PDEV_PARAM_DBG_B = 56,
  PDEV_PARAM_DBG_C = 58,
  DBG_SUB_BYTES = 0,
  DBG_SUB_SWITCH = 1,
  DBG_SUB_PARAM_AB = 2,
  DBG_SUB_PARAM_B = 3,
  DBG_SUB_PARAM_C = 4,
};
constexpr wlan_field32 DBG_BYTE_HI = {16, 8};
constexpr wlan_field32 DBG_BYTE_LO = {0, 8};
constexpr wlan_field32 CHAINMASK_BITS = {0, 4};

// Both callbacks are null until registered. set_param then does nothing, and
// RATE_get_pdev_tx_chainmask counts the allowance as 0.
WLAN_BSS wal_rc_pdev_param_fn g_wal_rc_pdev_param_op;
WLAN_BSS wal_rc_two_chain_allowance_fn g_wal_rc_two_chain;

bool legacy_code(uint32_t code) {
  const uint32_t pre = WHAL_RATE_CODE_PREAMBLE.get(code);
  return pre == WHAL_RATE_PREAMBLE_OFDM || pre == WHAL_RATE_PREAMBLE_CCK;
}
uint32_t popcount4(uint32_t m) { return (uint32_t)__builtin_popcount(CHAINMASK_BITS.get(m)); }
}  // namespace

// ---- vdev settings -------------------------------------------------------------------------

void wal_rc_init_vdev_rc_params(wal_vdev* v) {
  A_ASSERT(v);
  wal_rc_vdev_mode& r = v->rc;
  v->tx_fixed_rate = WAL_RC_RATE_NONE;
  v->rc_mode = WAL_RC_MODE_DEFAULT;
  r.power = 0;
  r.tries = 1;
  r.non_data_rate = RATE_CODE_DEFAULT;
  r.rate_flags = 0;
  // Starts at the widest duration; wal_rc_limit_vdev_aggr_dur can narrow it afterwards.
  r.aggr_dur_us = WAL_RC_AGGR_DUR_MAX;
  r.bcast_rate = r.mcast_rate = r.ndpa_rate = r.selfgen_ctrl_rate = RATE_CODE_DEFAULT;
  r.reserved = 0xffffffffu;
  r.group_bw = r.non_data_bw = 0;
  r.length_threshold = WAL_RC_LENGTH_THRESHOLD;
  r.limit[0] = r.limit[1] = 0;
  r.max_bw = WAL_RC_MAX_BW;  // no narrower limit until the vdev set-up gives one
}

// Stores the mode even when the vdev has no pdev; only the derived limits need one. With
// mode_limits off, the pdev's mode words are reset and the vdev's limits keep their old values.
void wal_rc_vdev_set_mode(wal_vdev* v, uint8_t mode) {
  if (!v) return;
  v->rc_mode = mode;
  if (v->rc_mode_saved == MODE_SAVED_UNSET) v->rc_mode_saved = mode;
  wal_pdev* pdev = v->pdev;
  if (!pdev) return;
  if (!pdev->rc.mode_limits) {
    pdev->rc.mode_words[0] = MODE_WORDS_OFF_A;
    pdev->rc.mode_words[1] = 0;
    return;
  }
  // The limits follow the pdev's software retry count. With 10 retries the extra mode gives 2 * 10
  // - 4 = 16 for both limits when the mode word is 2 or 3, otherwise 10 and 10 * 10 - 20 = 80.
  // Other modes clear both.
  const uint32_t r = pdev->rc.ba_sw_retries;
  if (mode != WAL_RC_MODE_EXTRA) {
    v->rc.limit[0] = v->rc.limit[1] = 0;
  } else if (v->rc.mode_word == MODE_WORD_SHORT_A || v->rc.mode_word == MODE_WORD_SHORT_B) {
    v->rc.limit[0] = v->rc.limit[1] = 2 * r - 4;
  } else {
    v->rc.limit[0] = MODE_LIMIT_FIRST;
    v->rc.limit[1] = 10 * r - 20;
  }
}

int wal_rc_set_vdev_fixed_rate(wal_vdev* v, uint8_t code) {
  if (!v) return -1;
  // WAL_RC_RATE_NONE is let through before the code is taken apart, because it clears the fixed
  // rate and is no rate itself. Other codes are refused with bit 0x20 set or an MCS of 10 or more,
  // and the old fixed rate stays in force.
  if (code != WAL_RC_RATE_NONE && ((code & RATE_CODE_STREAM_HI) || WHAL_RATE_CODE_MCS.get(code) >= RATE_CODE_MCS_LIMIT)) {
    wlan_log_write(LOG_ID_FIXED_RATE_REFUSED, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 2), code, v->tx_fixed_rate);
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_rc_set_vdev_fixed_rate: rate code 0x%x refused, fixed rate stays 0x%x", code,
             v->tx_fixed_rate);
    return -1;
  }
  v->tx_fixed_rate = code;
  if (code == WAL_RC_RATE_NONE) return 0;
  if (legacy_code(code)) {
    v->rc.legacy_fixed = 1;
  } else {
    // A fixed HT or later rate puts the effective A-MSDU setting of each peer on this vdev back to
    // that peer's own limit.
    for (wal_peer* p = v->peer_head; p; p = p->next) p->amsdu_eff = p->amsdu_limit;
  }
  return 0;
}

void wal_rc_set_vdev_bcast_rate(wal_vdev* v, uint8_t code) {
  if (v) v->rc.bcast_rate = code;
}
void wal_rc_set_vdev_mcast_rate(wal_vdev* v, uint8_t code) {
  if (v) v->rc.mcast_rate = code;
}
void wal_rc_set_vdev_non_data_rate(wal_vdev* v, uint8_t code) {
  if (v) v->rc.non_data_rate = code;
}

int wal_rc_set_vdev_selfgen_ctrl_rc(wal_vdev* v, uint8_t code) {
  A_ASSERT(v);
  // Control frames go out on one stream: a host code with stream bits is
  // refused here rather than stopping the firmware.
  if (WHAL_RATE_CODE_STREAMS.get(code)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_rc_set_vdev_selfgen_ctrl_rc: vdev %u rate code 0x%x has stream bits: refused",
             v->vdev_id, code);
    return -1;
  }
  v->rc.selfgen_ctrl_rate = code;
  return 0;
}

// A duration outside the range is dropped, not clamped, so the previous limit stays. Both end
// values are accepted.
void wal_rc_limit_vdev_aggr_dur(wal_vdev* v, uint32_t us) {
  A_ASSERT(v);
  if (us < WAL_RC_AGGR_DUR_MIN || us > WAL_RC_AGGR_DUR_MAX) {
    WLAN_MSG(MSG_LEGACY_MED, "wal_rc_limit_vdev_aggr_dur: vdev %u duration %u us ignored", v->vdev_id, us);
    return;
  }
  v->rc.aggr_dur_us = us;
}

// ---- peer settings -------------------------------------------------------------------------

void wal_rc_peer_set_non_data_rc(wal_peer* p, uint8_t rate) {
  A_ASSERT(p);
  p->non_data_rc = rate;
}

// Finds the highest VHT MCS whose rate does not exceed kbps, using the short-guard-interval column
// when the vdev's flag asks for it. nss_idx counts from 0, so 1 means two streams. Returns 10 if
// MCS 0 is already too fast and 255 for arguments that select no row.
uint32_t wal_rc_get_mcs_for_rate(const wal_peer* p, uint32_t nss_idx, uint32_t bw, uint32_t kbps) {
  if (!p || !p->vdev || nss_idx > 1 || bw > MAX_BW || kbps == 0) return MCS_NONE;
  const bool sgi = (p->vdev->rc.rate_flags & RATE_FLAG_SGI_COLUMN) != 0;
  const uint32_t first = VHT_FIRST_RIX + VHT_RIX_PER_BW * bw + VHT_MCS_PER_STREAM * nss_idx;
  uint32_t best = MCS_BELOW_ALL;
  for (uint32_t mcs = 0; mcs < VHT_MCS_PER_STREAM; ++mcs) {
    const whal_rate_entry& e = whal_rate_table.info[first + mcs];
    // Stopping at the first row that is too fast relies on rates rising with MCS inside a ten-row
    // group.
    if ((sgi ? e.kbps_sgi : e.kbps) > kbps) break;
    best = mcs;
  }
  return best;
}

// ---- pdev settings -------------------------------------------------------------------------

uint32_t wal_rc_set_pdev_chainmask(wal_pdev* pdev, uint32_t selector, uint32_t masks) {
  if (!pdev) return 0;
  // Byte s of masks belongs to rates of s + 1 streams and is used only if bit s of selector is
  // set; a zero mask is skipped. With selector 3 and masks 0x0301, one-stream rates get mask 1 and
  // two-stream rates mask 3. Refused masks come back in their own byte position, so 0 means
  // nothing was refused.
  uint32_t refused = 0;
  for (uint32_t s = 0; s < 2; ++s) {
    const uint32_t m = CHAINMASK_BITS.get(masks >> (8 * s));
    if (!(selector & (1u << s)) || !m) continue;
    // The transmit chains of a rate are 1, 2 or 3: a wider mask would reach
    // the schedule entries' two chain-mask bits unbounded.
    if (m > WAL_RC_MAX_CHAINMASK) {
      WLAN_MSG(MSG_LEGACY_ERROR, "wal_rc_set_pdev_chainmask: pdev %u mask 0x%x for %u streams refused", pdev->pdev_id, m,
               s + 1);
      refused |= m << (8 * s);
      continue;
    }
    pdev->rc.tx_chainmask[s] = (uint8_t)m;
    // Streams can't outnumber chains: mask 3 set for two streams gives 2, while mask 1 there gives
    // 1.
    const uint32_t n = popcount4(m);
    pdev->rc.max_nss = (uint8_t)(n < s + 1 ? n : s + 1);
  }
  return refused;
}

// Tries the sources in order: a CCK or OFDM override if nonzero, then the power-based choice if
// rc_chainmask is on, then the pdev's mask for the stream count. Codes of more than two streams
// get 0 unless an override applies first. The last argument is ignored, and the power-based choice
// is made for bandwidth 0.
uint32_t wal_rc_get_pdev_tx_chainmask_4_rc(wal_pdev* pdev, uint32_t code, uint32_t) {
  A_ASSERT(pdev);
  code &= 0xff;
  const uint32_t pre = WHAL_RATE_CODE_PREAMBLE.get(code);
  if (pre == WHAL_RATE_PREAMBLE_CCK && pdev->rc.cck_override) return pdev->rc.cck_override;
  if (pre == WHAL_RATE_PREAMBLE_OFDM && pdev->rc.ofdm_override) return pdev->rc.ofdm_override;
  if (pdev->rc.rc_chainmask) return RATE_get_pdev_tx_chainmask(pdev, code, 0);
  const uint32_t s = WHAL_RATE_CODE_STREAMS.get(code);
  return s > 1 ? 0 : pdev->rc.tx_chainmask[s];
}

int32_t wal_rc_get_rate_tpc(halphy_phy_handle* phy, const void* rt, uint32_t rix, uint32_t flags) {
  return halphy_bdf_GetRateTPC(phy, rt ? rt : &whal_rate_table, rix, flags, 0);
}

void wal_rc_register_two_chain_allowance(wal_rc_two_chain_allowance_fn fn) { g_wal_rc_two_chain = fn; }

// Picks the chain mask with the highest transmit power for a one-stream rate. Two-stream rates
// need the configured mask as it stands, and a mask of 2 or less leaves no combination to compare,
// so both return early. Only wider masks reach the search over 1, 2 and 3.
uint32_t RATE_get_pdev_tx_chainmask(wal_pdev* pdev, uint32_t code, uint32_t bw) {
  A_ASSERT(pdev);
  code &= 0xff;
  const uint32_t s = WHAL_RATE_CODE_STREAMS.get(code);
  if (s > 1) return 0;
  const uint32_t mask = pdev->rc.tx_chainmask[s];
  if (s == 1 || mask <= 2) return mask;
  if (bw > MAX_BW) bw = 0;
  const uint32_t rix = whal_rate_table.get_rix_from_rate_code(&whal_rate_table, (uint8_t)code, bw);
  if (rix >= WHAL_RATE_COUNT) return mask;  // no row of the table: the pdev's mask
  const uint32_t pm = pdev->cur_chan.phy_mode;
  const bool band_5g = pm == 0 || pm == 4 || pm == 6 || pm == 8 || pm == 9 || pm == 10 || pm == 14 || pm == 15;
  // The callback gets 0 for the phy modes listed above and 1 for the others. Its allowance is
  // added to mask 3 alone, so it shifts the balance between one chain and two.
  const int32_t extra = g_wal_rc_two_chain ? g_wal_rc_two_chain(pdev, band_5g ? 0 : 1) : 0;
  uint32_t best = 1;
  int32_t best_tpc = 0;
  for (uint32_t m = 1; m <= WAL_RC_MAX_CHAINMASK; ++m) {
    // The flags word holds the chain mask in its low bits and the bandwidth from bit 5: mask 3 at
    // bandwidth 2 is 0x43.
    const int32_t tpc = wal_rc_get_rate_tpc(pdev->phy, &whal_rate_table, rix, m | bw << 5) + (m == 3 ? extra : 0);
    // Mask 1 always seeds the result, so negative powers compare correctly. The strict comparison
    // lets the lower mask win a tie: powers 30, 30 and 30 select mask 1.
    if (m == 1 || tpc > best_tpc) {
      best = m;
      best_tpc = tpc;
    }
  }
  return best;
}

uint32_t wal_rc_get_tx_chainmask(wal_pdev* pdev, uint32_t streams, uint32_t code) {
  return wal_rc_get_pdev_tx_chainmask_4_rc(pdev, code, streams);
}

uint32_t wal_rc_get_num_spatial_stream_supported_by_bandwidth(uint32_t bw) {
  A_ASSERT(bw <= MAX_BW);
  return bw == BW_160 ? 1 : 2;
}

// Gives both stream counts the same transmit mask, taken from halphy, and so overwrites masks set
// through wal_rc_set_pdev_chainmask. Without a phy handle the pdev id stands in for the phy id.
void wal_rc_pdev_init_chainmask(wal_pdev* pdev) {
  if (!pdev) return;
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(pdev->phy ? pdev->phy->phy_id : pdev->pdev_id, &tx, &rx);
  pdev->rc.tx_chainmask[0] = pdev->rc.tx_chainmask[1] = (uint8_t)CHAINMASK_BITS.get(tx);
  pdev->rc.max_nss = (uint8_t)__builtin_popcount(tx);
  // The limits vdev parameter 44 derives are on from attach.
  pdev->rc.mode_limits = 1;
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_rc_pdev_init_chainmask: pdev %u tx 0x%x streams %u", pdev->pdev_id, tx,
           pdev->rc.max_nss);
}

// The chain parameters are written first, because the settings are then derived from the masks
// halphy reports, not from the arguments. The event goes out last, so its receivers find the new
// settings in place; it carries the requested masks, tx in byte 0 and rx in byte 1.
void wal_rc_pdev_update_chainmask(wal_pdev* pdev, uint32_t tx_mask, uint32_t rx_mask) {
  if (!pdev) return;
  whalSetPdevChainParams(pdev->mac_ctx, tx_mask, rx_mask);
  wal_rc_pdev_init_chainmask(pdev);
  wal_pdev_event ev{};
  const uint8_t masks[2] = {(uint8_t)tx_mask, (uint8_t)rx_mask};
  memcpy(ev.data, masks, sizeof masks);
  zn_wal_phy_dev_deliver_event(pdev, &ev, WAL_RC_EVT_CHAINMASK);
}

void wal_rc_enable_dyn_bw(wal_pdev* pdev, uint32_t enable) {
  A_ASSERT(pdev);
  // Any nonzero value becomes 1, so the comparison below recognises a repeated request and skips
  // the hardware write.
  const uint8_t on = enable ? 1 : 0;
  if (pdev->rc.dyn_bw == on) return;
  pdev->rc.dyn_bw = on;
  g_wal_rc_bw_mode = on ? WAL_RC_BW_MODE_DYN : WAL_RC_BW_MODE_STATIC;
  whalSetDynBwEnable(pdev->mac_ctx, on);
}

// Each requester owns one bit of cck_blockers, and CCK comes back only when the last bit clears.
// If both block, the bits are 3; requester 0 allowing leaves 2 and CCK stays off; requester 1
// allowing leaves 0 and CCK is on. A requester that blocks must pass a zero legacy mask, or the
// assert fires.
void wal_rc_pdev_enable_disable_cck_allowed(wal_pdev* pdev, uint32_t allowed, uint32_t legacy_mask,
                                            uint32_t requester) {
  A_ASSERT(requester < CCK_REQUESTERS);
  if (!pdev) return;
  wal_rc_pdev_params& r = pdev->rc;
  WLAN_MSG(MSG_LEGACY_HIGH,
           "wlan_rc_pdev_enable_disable_cck_allowed: pdev_id=%d rc_cck_rate_allowed = 0x%x rc_legacy_mask = 0x%x",
           pdev->pdev_id, allowed, legacy_mask);
  WLAN_MSG(MSG_LEGACY_HIGH, "wlan_rc_pdev_enable_disable_cck_allowed: blockers 0x%x requester %u", r.cck_blockers,
           requester);
  if (allowed) {
    r.cck_blockers &= (uint8_t)~(1u << requester);
    r.legacy_mask[requester] = (uint16_t)(legacy_mask & LEGACY_MASK_BITS);
    if (!r.cck_blockers) r.cck_allowed = allowed;
  } else {
    A_ASSERT(legacy_mask == 0);
    const uint8_t before = r.cck_blockers;
    r.cck_blockers |= (uint8_t)(1u << requester);
    r.legacy_mask[requester] = 0;
    if (!before) r.cck_allowed = 0;
  }
  WLAN_MSG(MSG_LEGACY_HIGH,
           "final wlan_rc_pdev_enable_disable_cck_allowed:pdev_id:%d rc_cck_rate_allowed = 0x%x rc_legacy_mask = 0x%x",
           pdev->pdev_id, r.cck_allowed, legacy_mask);
  WLAN_MSG(MSG_LEGACY_HIGH, "final_rc_legacy_mask 0x%x 0x%x \n", r.legacy_mask[0], r.legacy_mask[1]);
}

// ---- power debug ---------------------------------------------------------------------------

void wal_rc_register_pdev_param_op(wal_rc_pdev_param_fn fn) { g_wal_rc_pdev_param_op = fn; }

namespace {
// A which of 0 addresses all existing pdevs, and n addresses the pdev at index n - 1.
void set_param(uint32_t which, uint32_t id, uint32_t value) {
  if (!g_wal_rc_pdev_param_op || !g_wal_soc) return;
  for (uint32_t i = 0; i < WAL_SOC_MAX_PDEVS; ++i) {
    wal_pdev* p = g_wal_soc->pdev[i];
    if (p && (which == 0 || which - 1 == i)) g_wal_rc_pdev_param_op(p, id, value);
  }
}
}  // namespace

int wal_rc_power_debug_cmd(const wal_rc_power_debug* c) {
  if (!c) return -1;
  switch (c->sub) {
    case DBG_SUB_BYTES:
      // An argument of 0 leaves both bytes as they are. 0x00120034 stores 0x12 in the first and
      // 0x34 in the second.
      if (c->arg) {
        g_wal_rc_dbg_byte[0] = (uint8_t)DBG_BYTE_HI.get(c->arg);
        g_wal_rc_dbg_byte[1] = (uint8_t)DBG_BYTE_LO.get(c->arg);
      }
      return 0;
    case DBG_SUB_SWITCH:
      // The switch number indexes five words: anything else is refused.
      if (c->arg >= WAL_RC_DBG_SWITCHES) {
        WLAN_MSG(MSG_LEGACY_ERROR, "wal_rc_power_debug_cmd: debug switch %u refused (0-%u)", c->arg,
                 WAL_RC_DBG_SWITCHES - 1);
        return -1;
      }
      g_wal_rc_dbg_switch[c->arg] = c->value & 0xff;
      return 0;
    case DBG_SUB_PARAM_AB:
    case DBG_SUB_PARAM_B:
    case DBG_SUB_PARAM_C: {
      // arg is 0 for all pdevs or a pdev index plus one, so WAL_SOC_MAX_PDEVS itself is still
      // valid. The range test comes first because arg - 1 indexes the pdev array.
      if (c->arg > WAL_SOC_MAX_PDEVS || (c->arg && (!g_wal_soc || !g_wal_soc->pdev[c->arg - 1]))) {
        WLAN_MSG(MSG_LEGACY_ERROR, "wal_rc_power_debug_cmd: pdev %u does not exist", c->arg);
        return -1;
      }
      // Sub-command 2 writes parameter 57 and then 56, sub-command 3 only 56, and sub-command 4
      // only 58.
      if (c->sub == DBG_SUB_PARAM_AB) set_param(c->arg, PDEV_PARAM_DBG_A, c->value);
      if (c->sub != DBG_SUB_PARAM_C) set_param(c->arg, PDEV_PARAM_DBG_B, c->value);
      else set_param(c->arg, PDEV_PARAM_DBG_C, c->value);
      return 0;
    }
    default: return 0;
  }
}

// ---- rate schedules ------------------------------------------------------------------------

void wal_rc_swap_rate_sched(wal_peer* p, uint32_t index) {
  // The schedules trade places by value, so the active one is kept in the saved slot and a second
  // call with the same index restores both.
  A_ASSERT(p && index < RC_SCHED_SAVED);
  rc_sched t;
  memcpy(&t, &p->rc_sched_active, sizeof t);
  memcpy(&p->rc_sched_active, &p->rc_sched_saved[index], sizeof t);
  memcpy(&p->rc_sched_saved[index], &t, sizeof t);
}

void wal_rc_set_rate_sched(wal_peer* p, const rc_sched* s) {
  A_ASSERT(p && s);
  memcpy(&p->rc_sched_active, s, sizeof *s);
}

// ---- PPDU byte limit ---------------------------------------------------------------------------

namespace {
enum : uint32_t {
  PPDU_DUR_MIN_US = 128,
  PPDU_DUR_FULL_US = 4000,       // the row's own 4-ms byte limit from here
  SYMBOL_US = 4,
  BITS_PER_BYTE = 8,
  PPDU_CAP_LEGACY = 2304,
  PPDU_CAP_HT = 65535,
  CLASS_HT40 = 3,
  CLASS_VHT160 = 7,
};
// The last answer: rate index, duration, bytes.
struct ppdu_len_cache {
  uint16_t rix;
  uint32_t dur;
  uint32_t bytes;
  uint8_t valid;
};
WLAN_BSS ppdu_len_cache g_wal_rc_ppdu_len;

// Counts whole 4-us symbols, dropping a partial one before multiplying: 130 us at 24 bits per
// symbol is 32 symbols, or 96 bytes. Classes 2 and 3 are capped at 65535 bytes, classes 4 to 7 are
// not capped, and the rest stop at 2304.
uint32_t ppdu_bytes_for(const whal_rate_entry& e, uint32_t d) {
  const uint32_t bytes = d / SYMBOL_US * e.bits_per_symbol / BITS_PER_BYTE;
  if (e.phy_class >= 2 && e.phy_class <= CLASS_HT40) return bytes > PPDU_CAP_HT ? PPDU_CAP_HT : bytes;
  if (e.phy_class > CLASS_HT40 && e.phy_class <= CLASS_VHT160) return bytes;
  return bytes > PPDU_CAP_LEGACY ? PPDU_CAP_LEGACY : bytes;
}
}  // namespace

// Returns the most bytes a PPDU may carry at this rate within the duration, or 0 for a rate index
// outside the table. A null table means the global one. The duration is first brought into range,
// so 50 us is treated as 128.
uint32_t wal_rc_get_max_ppdu_len(wal_pdev*, const void* rate_table, uint32_t rix, uint32_t duration_us) {
  const auto* rt = rate_table ? static_cast<const whal_rate_table_t*>(rate_table) : &whal_rate_table;
  // The index must fit both the table's own count and the compiled-in row count before info is
  // read.
  if (rix >= rt->rate_count || rix >= WHAL_RATE_COUNT) return 0;
  const whal_rate_entry& e = rt->info[rix];
  uint32_t d = duration_us < WAL_RC_AGGR_DUR_MAX ? duration_us : (uint32_t)WAL_RC_AGGR_DUR_MAX;
  if (d < PPDU_DUR_MIN_US) d = PPDU_DUR_MIN_US;
  // Legacy rows carry no 4-ms limit of their own: they keep the formula,
  // whose cap holds them to 2304 bytes, rather than a limit of 0.
  if (d >= PPDU_DUR_FULL_US && e.ppdu_bytes) return e.ppdu_bytes;
  ppdu_len_cache& c = g_wal_rc_ppdu_len;
  if (c.valid && c.rix == rix && c.dur == d) return c.bytes;
  c = {(uint16_t)rix, d, ppdu_bytes_for(e, d), 1};
  return c.bytes;
}
