// Transmit queues, transmit status, the transmit power table, the adaptive
// contention step, the transmit abort and the LDPC extra-symbol decision.
//
// Queues: each MAC has twelve hardware queues, one per scheduler command
// ring. The data path allocates them by type once per pdev attach and sets
// their contention parameters; every parameter change and every reset
// programs the queue's AIFS, contention window, timing byte and mode nibble
// with the queue's bit of the ring control mask held clear.
//
// Status: for every PPDU the hardware writes a 0x86 TLV per user (which
// MPDUs went out, the block-ack it got back, the rate entry used) and one
// 0x7b TLV for the PPDU's end. whalProcTxDesc turns them into the data
// path's whal_tx_status; the failure bitmap lines the peer's block-ack up
// against the MPDUs sent. The block-ack start and bitmap come from the air
// and may be anything: every shift is bounded. The hardware's own fields
// (the rate entry, the MPDU count against the sent bitmap) are invariants.
//
// Power: each hardware rate-table entry gets a power and a chain mask from
// the board data's target power, by rate group; the adaptive contention step
// raises a queue's AIFS one slot per interval; the abort stops all queues
// and waits within a budget for done and idle.
#include "whal/whal_xmit.h"

#include <string.h>

#include <initializer_list>

#include "halphy/halphy_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_misc.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "tovu.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"
#include "whal/whal_modules.h"
#include "whal/whal_rate.h"
#include "os/whal_reg.h"

CMNOS_ASSERT_FILE("whal_xmit");

// The lines the assert reasons report, named by the check.
enum : uint32_t {
  LINE_BITMAP_NO_NTH_SENT = 1919,  // fewer sent MPDUs in the bitmap than the count says
  LINE_TX_STATUS_ENTRY = 2364,     // a transmit status names an entry past the fourth
};

WLAN_BSS whal_tx_state g_whal_tx_state[2];

namespace {
enum : uint32_t {
  ALL_QUEUES = 0xfff,
  AIFSN_DEFAULT = 2,
  AIFSN_MAX = 255,
  CW_MIN_DEFAULT = 15,
  CW_MAX = 1023,
  RETRY_DEFAULT = 10,
  RETRY_MAX = 15,
  TIMING_DEFAULT = 15,
  TIMING_SHORT = 12,
  MODE_TYPE7 = 3,
  MODE_SLOT = 8,
  MODE_DEFAULT = 4,
  TYPE_SHORT_TIMING = 9,
  TYPE_MODE3 = 7,
  CW_RESET_VALUE = 2,
  IFS_SIFS = 1,
  IFS_SIFS_2SLOTS = 3,
  IFS_SLOT = 5,
  IFS_SIFS_SLOT = 2,
  REFUSED_CW = 0xbeef,
  TXPCU_BUF_MAX = 0x7ff,
  RT_ENTRY_BYTES = 16,
  RT_SNAP_LAST_SLOT = 50,
  ABORT_POLL_US = 100,
  ABORT_ALL = 0x80000fff,
  ABORT_GO = 0x80000000,
  ABORT_LOG_MASK = 0x7fff0000,
  TLV_READY_REFUSED = 0xdbeef,
  SINGLE_CHAIN_NONE = 0xff,
  SW_EVENT_END_STATUS = 1,
};
// Rate groups: first entry, entry count, rate code, TPC class.
struct power_group {
  uint8_t first, count, rate_code, tpc_class;
};
constexpr power_group kGroups[WHAL_TX_POWER_GROUPS] = {
    {0, 1, 0x40, 10},  {1, 1, 0x41, 10},  {2, 1, 0x42, 10},  {3, 1, 0x43, 10},  {4, 1, 0x44, 10},
    {5, 1, 0x45, 10},  {6, 1, 0x46, 10},  {7, 4, 0x03, 10},  {11, 4, 0x02, 10}, {15, 4, 0x01, 10},
    {23, 4, 0xc0, 12}, {27, 4, 0x80, 11}, {31, 4, 0x81, 11}, {35, 4, 0x83, 11}, {39, 4, 0xc0, 11},
    {43, 4, 0xc1, 11}, {47, 4, 0xc3, 11},
};
constexpr uint32_t GROUP_TXBF = 10, GROUP_RTT_FIRST = 11, GROUP_RTT_LAST = 16, RTT_FIRST_ENTRY = 27;
constexpr uint64_t kEndTraceMask =
    1ull << 9 | 1ull << 18 | 1ull << 23 | 1ull << 24 | 0x1full << 27 | 0xfull << 36;

// Transmit status TLV fields.
constexpr wlan_field32 TLV_TAG = {16, 10};
constexpr wlan_field32 ST_CODE = {28, 4};
constexpr wlan_field32 ST_P1_COUNTED = {18, 3};
constexpr wlan_field32 ST_P1_KIND = {26, 2};
constexpr wlan_field32 ST_P1_HI = {28, 4};
constexpr wlan_field32 ST_P2_LOW = {0, 6};
constexpr wlan_field32 ST_P2_MPDUS = {9, 7};
constexpr wlan_field32 ST_P3_SEQ = {0, 12};
constexpr wlan_field32 ST_P12_BA_SEQ = {16, 12};
constexpr wlan_field32 ST_P21_REASON = {13, 8};
constexpr wlan_field32 ST_P21_ENTRY = {21, 3};
constexpr wlan_field32 ST_P21_ENTRY_C1 = {0, 3};
constexpr wlan_field32 END_QUEUE = {16, 5};
constexpr wlan_field32 END_BITS = {25, 2};
constexpr wlan_field32 END_CODE = {28, 4};
constexpr wlan_field32 END_LOW = {0, 4};
constexpr wlan_field32 END_REASON = {8, 8};
constexpr wlan_field32 USER_W0_SEQ = {10, 12};
constexpr wlan_field32 USER_W16_FLAGS = {8, 2};
constexpr uint32_t ST_P1_TIME_SEL = 0x1c0000;
constexpr uint32_t USER_NO_SEQ = 2;
// Rate words of an entry in the 0x5d payload.
constexpr uint32_t RATE_WORD_A = 7, RATE_WORD_B = 8, RATE_WORDS_PER_ENTRY = 3;
constexpr wlan_field32 WB_RATE_LOW = {0, 4};
constexpr wlan_field32 WB_STREAMS = {4, 2};
constexpr wlan_field32 WB_POWER = {4, 7};
constexpr wlan_field32 WB_CHAIN = {20, 4};
constexpr wlan_field32 WA_PREAMBLE = {28, 2};
// Power-table fields of a snapshot entry.
constexpr wlan_field32 RT_W0_POWER_A = {0, 7};
constexpr wlan_field32 RT_W0_POWER_B = {7, 7};
constexpr wlan_field32 RT_W0_LOW14 = {0, 14};
constexpr wlan_field32 RT_W0_CHAIN = {16, 4};
constexpr wlan_field32 RT_W1_COPY = {4, 14};
constexpr wlan_field32 RT_W1_CHAIN = {20, 4};
constexpr wlan_field32 AIFS_FIELD = {0, 10};       // even queue of the pair
constexpr wlan_field32 AIFS_FIELD_ODD = {16, 10};  // odd queue

void check_queue(uint32_t i, const char* op) {
  if (i >= WHAL_TX_QUEUES) cmnos_assert(cmnos_assert_file_, op, __LINE__);
}
uint32_t p(const uint8_t* status, uint32_t n) { return wlan_get_le32(status + 4 + 4 * n); }
uint64_t p64(const uint8_t* status, uint32_t n) { return p(status, n) | (uint64_t)p(status, n + 1) << 32; }
uint32_t desc_word(const whal_ppdu_desc* d, uint32_t off) { return wlan_get_le32(d->tlv + off); }

uint32_t user_word(whal_ppdu_desc* desc, uint32_t w) { return wlan_get_le32(whal_ppdu_user_block(desc) + 4 * w); }
// Word `w` of the 0x5d payload (kind 1).
uint32_t std_user_word(const whal_ppdu_desc* desc, uint32_t w) {
  return desc_word(desc, whal_ppdu_tlv_offset(WHAL_PPDU_KIND_STD, 0x5d) + 4 + 4 * w);
}

void set_power_defaults(whal_tx_state& s) {
  for (uint32_t i = 0; i < 4; ++i) s.tpc_chain_cfg[i] = 3;
  s.tpc_chain_cfg[4] = 0;
  s.tpc_chain_cfg[5] = WHAL_TX_CHAIN_NONE;
  s.tpc_chain_field_override = WHAL_TX_CHAIN_NONE;
  s.txbf_tpc_enable = 0;
  s.txbf_tpc_flags = 0;
  s.txbf_rate_code = kGroups[GROUP_TXBF].rate_code;
  s.single_chain = SINGLE_CHAIN_NONE;
}

uint32_t default_or_clamp(uint32_t v, uint32_t dflt, uint32_t max) {
  if (v == 0xffffffffu) return dflt;
  return v > max ? max : v;
}
uint16_t retry_bound(uint16_t v) { return v == 0 ? (uint16_t)RETRY_DEFAULT : v > RETRY_MAX ? (uint16_t)RETRY_MAX : v; }
uint32_t log2_floor(uint32_t v) { return v ? 31u - (uint32_t)__builtin_clz(v) : 0u; }

void write_aifs(whal_mac_ctx* mac, uint32_t i, uint32_t aifs) {
  const uint32_t a = mac->mac_regs + (WHAL_TXQ_AIFS + 4 * (i / 2));
  if (!whal_reg_access_allowed()) return;
  const uint32_t v = whal_rd(a);
  const uint32_t field = aifs & AIFS_FIELD.max();
  whal_wr(a, i & 1 ? (v & AIFS_FIELD.mask()) | AIFS_FIELD_ODD.make(field) : (v & AIFS_FIELD_ODD.mask()) | field);
}
}  // namespace

whal_tx_state* whal_tx_state_of(const whal_mac_ctx* mac) { return &g_whal_tx_state[mac->mac_id & 1]; }

// ---- queues ------------------------------------------------------------------------

void whal_tx_state_init(void) {
  memset(g_whal_tx_state, 0, sizeof g_whal_tx_state);
  for (whal_tx_state& s : g_whal_tx_state) {
    s.free_mask = ALL_QUEUES;
    s.rate_table = &whal_rate_table;
    s.cw_adapt = whal_hw_version_in_list_b() ? 1u : 0u;
    set_power_defaults(s);
  }
}

uint32_t whalAllocateTxQueue(whal_mac_ctx* mac, uint32_t type) {
  whal_tx_state& s = *whal_tx_state_of(mac);
  uint32_t q = WHAL_TX_QUEUES;
  switch (type) {
    case 2: q = 0; break;
    case 4: q = 1; break;
    case 7: q = 2; break;
    case 5: q = 3; break;
    case 8: q = 4; break;
    case 6: q = 11; break;
    case 1:
    case 3:
    case 9:
      for (uint32_t i = 5; i < WHAL_TX_QUEUES; ++i)
        if (s.free_mask & 1u << i) {
          q = i;
          break;
        }
      break;
    default: cmnos_assert(cmnos_assert_file_, "whalAllocateTxQueue", __LINE__); return WHAL_TX_QUEUES;
  }
  if (q >= WHAL_TX_QUEUES || !(s.free_mask & 1u << q)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "whalAllocateTxQueue: no free queue for type %d (free 0x%x)", type, s.free_mask);
    cmnos_assert(cmnos_assert_file_, "whalAllocateTxQueue", __LINE__);
    return WHAL_TX_QUEUES;
  }
  memset(&s.txq[q], 0, sizeof s.txq[q]);
  s.txq[q].type = type;
  if (type == WHAL_TXQ_TYPE_DATA) whalRegisterMTUBkoffExpiryInterrupt(mac, q);
  s.free_mask = (uint16_t)(s.free_mask & ~(1u << q));
  s.alloc_mask = (uint16_t)(s.alloc_mask | 1u << q);
  return q;
}

void whalSetTxQueueProps(whal_mac_ctx* mac, uint32_t i, const whal_txq* props) {
  check_queue(i, "whalSetTxQueueProps");
  whal_tx_state& s = *whal_tx_state_of(mac);
  whal_txq& q = s.txq[i];
  if (q.type == WHAL_TXQ_TYPE_FREE) return;
  const uint32_t type = q.type;
  const uint8_t desc_slot = q.desc_slot, ext_slot = q.ext_slot;
  q = *props;
  q.type = type;
  q.desc_slot = desc_slot;
  q.ext_slot = ext_slot;
  q.aifsn = default_or_clamp(props->aifsn, AIFSN_DEFAULT, AIFSN_MAX);
  q.cw_min = default_or_clamp(props->cw_min, CW_MIN_DEFAULT, CW_MAX);
  q.cw_max = default_or_clamp(props->cw_max, CW_MAX, CW_MAX);
  q.short_retry = retry_bound(props->short_retry);
  q.long_retry = retry_bound(props->long_retry);
  whal_tx_adapt& ad = s.adapt[i];
  if (type == WHAL_TXQ_TYPE_DATA && s.cw_adapt) {
    // The AIFS climbs from the queue's own AIFSN by as many slots as the
    // contention window has doubling steps.
    ad.enabled = 1;
    ad.due = whalGetGlobalCount(mac) + WHAL_TX_AIFS_INTERVAL;
    ad.restart = (uint8_t)q.aifsn;
    ad.count = (uint8_t)q.aifsn;
    const uint32_t max = q.aifsn + log2_floor(q.cw_min + 1);
    ad.max = (uint8_t)(max > AIFSN_MAX ? AIFSN_MAX : max);
  } else {
    ad.enabled = 0;
  }
  whalResetTxQueue(mac, i);
}

void whalGetTxQueueProps(whal_mac_ctx* mac, uint32_t i, whal_txq* out) {
  check_queue(i, "whalGetTxQueueProps");
  *out = whal_tx_state_of(mac)->txq[i];
}

void whalResetTxQueue(whal_mac_ctx* mac, uint32_t i) {
  check_queue(i, "whalResetTxQueue");
  whal_tx_state& s = *whal_tx_state_of(mac);
  const uint32_t ctrl = mac->mac_regs + WHAL_HWSCH_RING_CTRL_MASK;
  whal_rmw(ctrl, 1u << i, 0);
  const whal_txq& q = s.txq[i];
  if (q.type == WHAL_TXQ_TYPE_FREE) return;
  const uint32_t* ifs = whal_reset_get_ifs(mac);
  s.pifs = ifs[IFS_SIFS_SLOT];
  uint32_t aifs = 0, timing = TIMING_DEFAULT, cw_min = q.cw_min, cw_max = q.cw_max;
  if (q.type != WHAL_TXQ_TYPE_BEACON) {
    if (q.flags & 1) {
      const uint32_t slot_reg = whal_rd(mac->mac_regs + WHAL_TXQ_SLOT_REG);
      aifs = ifs[IFS_SIFS_2SLOTS] + (slot_reg & 0xff) * q.aifsn;
      timing = TIMING_SHORT;
      cw_min = cw_max = 0;
      const uint32_t v = slot_reg >> 8 & 0x1ff;
      aifs = v - (s.pifs < v ? s.pifs : 0u);
    } else {
      aifs = ifs[IFS_SIFS_2SLOTS] + q.aifsn * ifs[IFS_SLOT];
      timing = q.type == TYPE_SHORT_TIMING ? TIMING_SHORT : TIMING_DEFAULT;
    }
  }
  write_aifs(mac, i, aifs);
  whal_wr(mac->mac_regs + WHAL_TXQ_CW + 4 * i, WHAL_TXQ_CW_MIN.make(cw_min) | WHAL_TXQ_CW_MAX.make(cw_max));
  const uint32_t shift = 8 * (i & 3);
  whal_rmw(mac->mac_regs + (WHAL_TXQ_TIMING + (i & ~3u)), 0xffu << shift, timing << shift);
  uint32_t mode;
  if (q.type == TYPE_MODE3)
    mode = MODE_TYPE7;
  else if (q.type == WHAL_TXQ_TYPE_BEACON)
    mode = q.flags & 1;
  else
    mode = q.flags & 1 ? MODE_SLOT : MODE_DEFAULT;
  const uint32_t nshift = (4 * i) % 32;
  whal_rmw(mac->mac_regs + (WHAL_TXQ_MODE + ((i / 2) & ~3u)), 0xfu << nshift, mode << nshift);
  whal_rmw(ctrl, 0, 1u << i);
}

void whalSetBackoffCounters(uint32_t mac_regs, uint32_t count, uint32_t i) {
  check_queue(i, "whalSetBackoffCounters");
  const uint32_t ctrl = mac_regs + WHAL_HWSCH_RING_CTRL_MASK;
  whal_rmw(ctrl, 1u << i, 0);
  whal_rmw(mac_regs + WHAL_TXQ_BACKOFF + 4 * i, 0xffff, count & 0xffff);
  const uint32_t cw = mac_regs + WHAL_TXQ_CW + 4 * i;
  whal_wr_field(cw, WHAL_TXQ_CW_MIN, CW_RESET_VALUE);
  whal_wr_field(cw, WHAL_TXQ_CW_MAX, CW_RESET_VALUE);
  whal_rmw(ctrl, 0, 1u << i);
}

uint32_t whalGetTxQueueCurCw(uint32_t mac_regs, uint32_t i) {
  check_queue(i, "whalGetTxQueueCurCw");
  if (!whal_reg_access_allowed()) return REFUSED_CW;
  return whal_rd(mac_regs + WHAL_TXQ_BACKOFF + 4 * i) & 0xffff;
}

void whalApplyChannelTxParams(whal_mac_ctx* mac, uint32_t flags, const void* channel, uint32_t cause) {
  whal_tx_state& s = *whal_tx_state_of(mac);
  if (flags & 1) {
    for (whal_txq& q : s.txq) q.type = WHAL_TXQ_TYPE_FREE;
    set_power_defaults(s);
    s.cw_adapt = whal_hw_version_in_list_b() ? 1u : 0u;
    s.alloc_mask = 0;
    s.free_mask = ALL_QUEUES;
  }
  for (uint32_t i = 0; i < WHAL_TX_QUEUES; ++i) whalResetTxQueue(mac, i);
  const uint8_t* ch = static_cast<const uint8_t*>(channel);
  const uint32_t mode = ch ? wlan_get_le32(ch + WHAL_CHAN_PHY_MODE_OFFSET) : 0;
  const uint32_t chan_flags = ch ? ch[WHAL_CHAN_FLAGS_OFFSET] : 0;
  s.band_2g = (mode < 32 && (WHAL_CHAN_5G_MODES >> mode & 1)) ? 0 : 1;
  s.rate_ind = (uint16_t)(chan_flags & 1 ? 1 : chan_flags & 2);
  if (cause & 1) {
    s.rate_table = &whal_rate_table;
    for (uint32_t e = 0; e < WHAL_TX_RATE_ENTRIES; ++e) {
      const uint32_t a = mac->mac_regs + WHAL_TX_RATE_TABLE + RT_ENTRY_BYTES * e;
      s.rt_snap[e][0] = whal_rd(a);
      s.rt_snap[e][1] = whal_rd(a + 4);
      s.rt_snap[e][2] = whal_rd(a + 12);
    }
    // Entry 27 goes to the last slot; entries 28 onwards move down by one.
    uint32_t e27[3];
    memcpy(e27, s.rt_snap[RTT_FIRST_ENTRY], sizeof e27);
    memmove(s.rt_snap[RTT_FIRST_ENTRY], s.rt_snap[RTT_FIRST_ENTRY + 1],
            sizeof s.rt_snap[0] * (RT_SNAP_LAST_SLOT - RTT_FIRST_ENTRY));
    memcpy(s.rt_snap[RT_SNAP_LAST_SLOT], e27, sizeof e27);
  }
  whalSetTxPowerTable(mac, s.tpc_chain_cfg, 0, GROUP_TXBF, 1);
}

void whalSetTxSeqCtrlFlag(uint32_t mac_regs, uint32_t on) {
  const uint32_t a = mac_regs + WHAL_TX_SEQ_CTRL;
  if (!whal_reg_access_allowed()) return;
  whal_wr(a, (whal_rd(a) & 0x1f8ff7) | (on ? 0x4000u : 0u));
}

void whalReadTxpcuBuffer(uint32_t mac_regs, uint32_t n, uint8_t* out) {
  if (n >= TXPCU_BUF_MAX) cmnos_assert(cmnos_assert_file_, "whalReadTxpcuBuffer", __LINE__);
  const uint32_t ctrl = mac_regs + WHAL_TXPCU_BUF_CTRL;
  whal_wr(ctrl, (whal_rd(ctrl) & 2) | 1);
  for (uint32_t i = 0; i < n; ++i) wlan_put_le32(out + 4 * i, whal_rd(mac_regs + WHAL_TXPCU_BUF_DATA + 4 * i));
  whal_rmw(ctrl, 1, 0);
}

void whalSetTxPowerLimitforBand(whal_mac_ctx* mac, uint32_t band, uint32_t limit) {
  if (band > 1) cmnos_assert(cmnos_assert_file_, "whalSetTxPowerLimitforBand", __LINE__);
  halphy_lock_phy(mac->mac_id);
  halphy_SetBandTxPowerLimit(mac->phy, limit);
  halphy_unlock_phy(mac->mac_id);
  whalSetTxPowerTable(mac, whal_tx_state_of(mac)->tpc_chain_cfg, 0, GROUP_TXBF, 1);
}

void whalUpdateTxBfChainCfg(whal_mac_ctx* mac, uint32_t chains, uint32_t flags) {
  whal_tx_state& s = *whal_tx_state_of(mac);
  s.txbf_tpc_enable = 1;
  s.txbf_tpc_flags = (uint16_t)(flags & 0xfff0);
  // The recorded value is also group 10's rate code from now on.
  s.txbf_chain = (uint16_t)chains;
  s.txbf_rate_code = (uint8_t)chains;
  whalSetTxPowerTable(mac, s.tpc_chain_cfg, GROUP_TXBF, GROUP_TXBF, 1);
}

void whalUpdateRttSelfgenTpc(whal_mac_ctx* mac, uint32_t chain_mask) {
  WLAN_MSG(MSG_LEGACY_MED, "Update the TPC for RTT self gen frames");
  whal_tx_state& s = *whal_tx_state_of(mac);
  // One chain policy for every preamble class of the ranging groups.
  const uint16_t m = (uint16_t)(chain_mask & 0xf);
  const uint16_t policy[WHAL_TX_CHAIN_CFG_WORDS] = {m, m, m, m, 0, WHAL_TX_CHAIN_NONE};
  whalSetTxPowerTable(mac, policy, GROUP_RTT_FIRST, GROUP_RTT_LAST, 0);
  for (uint32_t e = RTT_FIRST_ENTRY; e < RT_SNAP_LAST_SLOT; ++e) {
    s.rt_snap[e][0] = RT_W0_CHAIN.put(s.rt_snap[e][0], m);
    s.rt_snap[e][1] = RT_W1_CHAIN.put(s.rt_snap[e][1], m);
  }
  whalWriteRateTableEntries(mac, RTT_FIRST_ENTRY, RT_SNAP_LAST_SLOT);
}

void whalSetTxPowerTableBand(whal_mac_ctx* mac, uint32_t band) {
  whal_tx_state& s = *whal_tx_state_of(mac);
  const uint32_t set = band == 0 ? 0 : 1;
  s.power_table_band = (uint8_t)set;
  for (uint32_t i = 0; i < WHAL_TX_BAND_POWER_ENTRIES; ++i) {
    s.rate_power[RTT_FIRST_ENTRY + i] = s.band_power_set[set][i];
    s.group10_power[i] = s.band_power_set[set][i];
  }
  whalWriteRateTableEntries(mac, RTT_FIRST_ENTRY, RT_SNAP_LAST_SLOT);
}

void whalWriteRateTableEntries(whal_mac_ctx* mac, uint32_t first, uint32_t last) {
  const whal_tx_state& s = *whal_tx_state_of(mac);
  if (last < first) return;
  if (last >= WHAL_TX_RATE_ENTRIES) last = WHAL_TX_RATE_ENTRIES - 1;
  for (uint32_t e = first; e <= last; ++e) {
    const uint32_t a = mac->mac_regs + WHAL_TX_RATE_TABLE + RT_ENTRY_BYTES * e;
    whal_wr(a, s.rt_snap[e][0]);
    whal_wr(a + 4, s.rt_snap[e][1]);
    whal_wr(a + 12, s.rt_snap[e][2]);
  }
}

// ---- transmit status -----------------------------------------------------------------

void whalFillTxStatusFromDesc(whal_ppdu_desc* desc, const uint8_t* status, whal_tx_status* out, uint32_t user) {
  (void)user;
  if (!status) {
    out->result = WHAL_TX_RESULT_NO_STATUS;
  } else {
    out->status_count = 0;
    out->rate_code = 0xff;
    out->status_hi = 0;
  }
  if (USER_W16_FLAGS.get(user_word(desc, 16)) == USER_NO_SEQ) {
    out->start_seq = 0xffff;
    out->sent_bitmap = out->fail_bitmap = 0;
  } else {
    out->start_seq = (uint16_t)USER_W0_SEQ.get(user_word(desc, 0));
    out->sent_bitmap = out->fail_bitmap = user_word(desc, 1) | (uint64_t)user_word(desc, 2) << 32;
  }
  out->byte23 = out->mpdu_count = out->failed_mpdus = 0;
}

void whalCalcBitmapFailures(whal_ppdu_desc* desc, const uint8_t* status, whal_tx_status* out, uint32_t* count_out,
                            uint32_t* fail_out, uint32_t user) {
  const uint64_t sent = p64(status, 4);
  out->sent_bitmap = sent;
  if (!sent) return;
  if (ST_CODE.get(p(status, 0))) {
    out->fail_bitmap = sent;
    return;
  }
  if (user == 0 && !((user_word(desc, 0) & 1) && ((p(status, 1) >> 22) & 0xf))) {
    out->fail_bitmap = 0;
    return;
  }
  const uint32_t n = count_out ? *count_out : desc->user[user < WHAL_PPDU_USERS ? user : 0].user_count;
  const uint32_t k = bitmap64_find_nth_set((uint32_t)sent, (uint32_t)(sent >> 32), n);
  if (n && k == 0) cmnos_assert(cmnos_assert_file_, "whalCalcBitmapFailures", LINE_BITMAP_NO_NTH_SENT);
  uint64_t in_ppdu = k >= 64 ? sent : sent & ((1ull << k) - 1);
  if (count_out) *count_out = n;
  // The block-ack window against the PPDU's first sequence: either may be
  // anything the peer sent, so a distance of 64 or more acknowledges nothing.
  const uint32_t d = (ST_P12_BA_SEQ.get(p(status, 12)) - ST_P3_SEQ.get(p(status, 3))) & 0xfff;
  const uint64_t ba = p64(status, 13);
  uint64_t acked = 0;
  if (d < 64)
    acked = ba << d;
  else if (4096 - d < 64)
    acked = ba >> (4096 - d);
  if (acked) {
    const uint32_t t = 64 - (uint32_t)__builtin_clzll(acked);
    if (t > k) {
      const uint64_t upto = t >= 64 ? ~0ull : (1ull << t) - 1;
      const uint64_t from = k >= 64 ? 0 : ~((1ull << k) - 1);
      in_ppdu |= sent & upto & from;
      if (count_out) *count_out = (uint32_t)__builtin_popcountll(in_ppdu);
    }
  }
  const uint64_t failed = in_ppdu & ~acked;
  out->fail_bitmap = failed | (sent & ~in_ppdu);
  if (fail_out) *fail_out = (uint32_t)__builtin_popcountll(failed);
}

uint32_t whalProcTxDesc(whal_mac_ctx* mac, whal_ppdu_desc* desc, const uint8_t* status, whal_tx_status* out,
                        uint32_t user) {
  if (user >= WHAL_PPDU_USERS) cmnos_assert(cmnos_assert_file_, "whalProcTxDesc", __LINE__);
  const uint32_t tag = status ? TLV_TAG.get(wlan_get_le32(status)) : 0;
  if (status && tag == WHAL_TX_TLV_MPDU_STATUS && (!out || user == 0)) {
    const uint32_t p1 = p(status, 1), p2 = p(status, 2);
    desc->user[user].user_count = (uint8_t)ST_P2_MPDUS.get(p2);
    const uint32_t kind = ST_P1_KIND.get(p1);
    uint8_t f = desc->user[user].user_status_flags;
    if (kind && ST_P2_LOW.get(p2) == 0) f |= 1u << 3;
    if (kind == 2) f |= 1u << 2;
    if (kind == 1) f |= 1u << 1;
    desc->user[user].user_status_flags = f;
  }
  if (!out) return 0;
  if (!status) {
    whalFillTxStatusFromDesc(desc, nullptr, out, user);
    return 0;
  }
  const uint32_t n = desc->user[user].user_count;
  if (tag != WHAL_TX_TLV_PPDU_END) {
    const uint32_t p0 = p(status, 0), p1 = p(status, 1), p21 = p(status, 21);
    const uint32_t code = ST_CODE.get(p0);
    const uint32_t e = code == 1 ? ST_P21_ENTRY_C1.get(p21) : ST_P21_ENTRY.get(p21);
    if (e > 3) cmnos_assert(cmnos_assert_file_, "whalProcTxDesc", LINE_TX_STATUS_ENTRY);
    const uint32_t wa = std_user_word(desc, RATE_WORD_A + RATE_WORDS_PER_ENTRY * e);
    const uint32_t wb = std_user_word(desc, RATE_WORD_B + RATE_WORDS_PER_ENTRY * e);
    out->status_code = code;
    out->tx_power = (uint16_t)WB_POWER.get(wb);
    out->tx_chain = (uint16_t)WB_CHAIN.get(wb);
    out->rate_flags = (uint16_t)((wb >> 31 & 1) << 12 | (wb >> 30 & 1) << 10);
    out->rate_code = (uint8_t)(WB_RATE_LOW.get(wb) | WB_STREAMS.get(wb) << 4 | WA_PREAMBLE.get(wa) << 6);
    out->entry_bits = (uint8_t)(e << 5 | (wb >> 29 & 1) << 4);
    out->tx_time = (p1 & ST_P1_TIME_SEL) ? p64(status, 22) : p64(status, 24);
    out->start_seq = (uint16_t)ST_P3_SEQ.get(p(status, 3));
    out->status_hi = ST_P1_HI.get(p1);
    out->status_word = p(status, 34);
    ++out->status_count;
    out->flags |= desc->user[user].user_status_flags & 0x0e;
    const bool counted = ST_P1_COUNTED.get(p1) != 0;
    switch (code) {
      case 0: {
        out->status_byte = (uint8_t)p(status, 33);
        out->ba_words = p64(status, 29);
        uint32_t count = n, fail = 0;
        whalCalcBitmapFailures(desc, status, out, &count, &fail, user);
        out->result = WHAL_TX_RESULT_ACKED;
        if (counted) ++out->count_a;
        out->byte23 = 0;
        out->mpdu_count = (uint8_t)count;
        out->failed_mpdus = (uint8_t)fail;
        return WHAL_TX_STATUS_DECODED;
      }
      case 1:
        out->result = WHAL_TX_RESULT_FAILED;
        ++out->fail_count;
        ++out->count_b;
        break;
      case 2:
        out->result = WHAL_TX_RESULT_FAILED;
        ++out->filter_count;
        if (counted) ++out->count_a;
        if (p21 & 1u << 5) out->extra_flags |= 1;
        break;
      case 8: out->result = WHAL_TX_RESULT_FLUSHED; break;
      case 7:
        out->result = WHAL_TX_RESULT_FAILED;
        if (p64(status, 24) == 0) {
          if (p64(status, 22) != 0) {
            ++out->fail_count;
            ++out->count_b;
          }
        } else {
          ++out->filter_count;
        }
        break;
      case 5: {
        out->result = WHAL_TX_RESULT_OTHER;
        const uint32_t reason = ST_P21_REASON.get(p21);
        if (reason == 18) out->extra_flags |= 1u << 2;
        if (reason == 1) out->flags |= 1u << 4;
        out->extra_flags |= 1u << 1;
        break;
      }
      default: out->result = WHAL_TX_RESULT_OTHER; break;
    }
    whalCalcBitmapFailures(desc, status, out, nullptr, nullptr, user);
    out->byte23 = 0;
    out->mpdu_count = out->failed_mpdus = (uint8_t)n;
    return WHAL_TX_STATUS_DECODED;
  }

  // The PPDU end.
  const uint32_t p0 = p(status, 0), p5 = p(status, 5);
  out->end_bits = END_BITS.get(p0);
  out->end_code = END_CODE.get(p0);
  out->end_low = END_LOW.get(p5);
  out->end_reason = END_REASON.get(p5);
  const uint32_t r7 = out->end_reason & 0x7f;
  if (r7 < 64 && (kEndTraceMask >> r7 & 1)) {
    wlan_log_write(WHAL_DBGLOG_END_REASON, wlan_log_ctl(WHAL_XMIT_DBGLOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 2),
                   out->end_reason, mac->mac_id);
    WLAN_MSG(MSG_LEGACY_ERROR, "whalProcTxDesc: mac %d PPDU end reason %d", mac->mac_id, out->end_reason);
    whal_tracer_log_sw_event(mac, SW_EVENT_END_STATUS, 1, 1);
  }
  out->prot_kind = desc_word(desc, whal_ppdu_tlv_offset(WHAL_PPDU_KIND_STD, 0x5a) + 4) & 7;
  out->end_time = p64(status, 1);
  if (out->status_count == 0) {
    out->result = WHAL_TX_RESULT_END_ONLY;
    out->status_hi = 0;
    out->rate_code = 0xff;
    out->tx_time = out->end_time;
  }
  out->end_word = p64(status, 3);
  whalAdaptAifsStep(mac, END_QUEUE.get(p0), out->end_word);
  out->flags |= 0x20;
  if (out->end_bits) out->flags |= 0x40;
  if (out->end_code == 3) out->flags |= 0x01;
  if (out->end_low == 7) out->flags |= 0x80;
  if (out->result == WHAL_TX_RESULT_END_ONLY) {
    whalFillTxStatusFromDesc(desc, status, out, user);
    return 0;
  }
  if (out->end_code == 7 && (out->end_reason == 32 || out->end_reason == 14)) {
    const uint32_t v = whal_reg_access_allowed() ? whal_rd(mac->mac_regs + WHAL_TLV_READY) & 0xfffff : TLV_READY_REFUSED;
    wlan_log_write(WHAL_DBGLOG_TLV_READY, wlan_log_ctl(WHAL_XMIT_DBGLOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 2),
                   mac->mac_id, v);
    WLAN_MSG(MSG_LEGACY_ERROR, "mac_id = %d MAC_MCMN_REG_TLV_READY = 0x%x", mac->mac_id, v);
    if (!(v & 1u << 7)) whal_tracer_log_sw_event(mac, SW_EVENT_END_STATUS, 1, 1);
  }
  return 0;
}

// ---- power table ----------------------------------------------------------------------

void whalSetTxPowerTable(whal_mac_ctx* mac, const uint16_t* chain_policy, uint32_t first, uint32_t last,
                         uint32_t apply) {
  if (last < first) return;
  if (last >= WHAL_TX_POWER_GROUPS) cmnos_assert(cmnos_assert_file_, "whalSetTxPowerTable", __LINE__);
  whal_tx_state& s = *whal_tx_state_of(mac);
  for (uint32_t g = first; g <= last; ++g) {
    const power_group& grp = kGroups[g];
    const uint8_t code = g == GROUP_TXBF ? s.txbf_rate_code : grp.rate_code;
    for (uint32_t j = 0; j < grp.count; ++j) {
      const uint32_t e = grp.first + j;
      uint32_t f = (g == GROUP_TXBF && s.txbf_tpc_enable) ? s.txbf_tpc_flags : 0u;
      f = (f & ~0x60u) | j << 5;
      const uint32_t rix = rt_get_rix_from_rate_code(s.rate_table, code, j);
      if (rix == WHAL_RATE_RIX_INVALID) {
        // Group 10's code is the beamforming configuration's: a code without
        // a row at this bandwidth leaves the entry as it was.
        WLAN_MSG(MSG_LEGACY_ERROR, "whalSetTxPowerTable: rate code 0x%x has no row at bandwidth %d", code, j);
        continue;
      }
      uint32_t m = chain_policy[code >> 6];
      int32_t power;
      if (m == 3 && chain_policy[4]) {
        const int32_t p1 = halphy_bdf_GetRateTPC(mac->phy, s.rate_table, rix, f | 1, grp.tpc_class);
        const int32_t p2 = halphy_bdf_GetRateTPC(mac->phy, s.rate_table, rix, f | 2, grp.tpc_class);
        const int32_t p3 = halphy_bdf_GetRateTPC(mac->phy, s.rate_table, rix, f | 3, grp.tpc_class);
        const int8_t d = halphy_bdf_CallOp58(s.band_2g);
        if (p3 + d < p1 || p3 + d < p2) {
          power = p1 > p2 ? p1 : p2;
          m = p1 < p2 ? 2 : 1;
        } else {
          power = p3;
          m = 3;
        }
      } else {
        power = halphy_bdf_GetRateTPC(mac->phy, s.rate_table, rix, f | m, grp.tpc_class);
      }
      s.rate_power[e] = (uint16_t)power;
      uint32_t w0 = s.rt_snap[e][0], w1 = s.rt_snap[e][1];
      w0 = RT_W0_POWER_A.put(w0, (uint32_t)power & 0x7f);
      w0 = RT_W0_POWER_B.put(w0, (uint32_t)power & 0x7f);
      w1 = RT_W1_COPY.put(w1, RT_W0_LOW14.get(w0));
      const uint32_t c = s.tpc_chain_field_override != WHAL_TX_CHAIN_NONE ? s.tpc_chain_field_override : m;
      s.rate_chain_mask[e] = (uint16_t)m;
      s.rate_chain_field[e] = (uint16_t)c;
      w1 = RT_W1_CHAIN.put(w1, m);
      w0 = RT_W0_CHAIN.put(w0, c);
      s.rt_snap[e][0] = w0;
      s.rt_snap[e][1] = w1;
    }
  }
  if (apply) {
    const power_group& lg = kGroups[last];
    whalWriteRateTableEntries(mac, kGroups[first].first, lg.first + lg.count - 1u);
  }
}

void whalRefreshTxPowerTable(whal_mac_ctx* mac) {
  whalSetTxPowerTable(mac, whal_tx_state_of(mac)->tpc_chain_cfg, 0, GROUP_TXBF, 1);
}

// ---- adaptive contention ---------------------------------------------------------------

void whalAdaptAifsStep(whal_mac_ctx* mac, uint32_t queue, uint64_t time) {
  // The queue comes from the hardware's PPDU-end word: five bits for twelve
  // queues, so anything above 11 is logged and left alone.
  if (queue >= WHAL_TX_QUEUES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "whalAdaptAifsStep: mac %d queue %d out of range", mac->mac_id, queue);
    return;
  }
  whal_tx_adapt& ad = whal_tx_state_of(mac)->adapt[queue];
  if (!ad.enabled || (int64_t)(time - ad.due) < 0) return;
  ad.count = (uint8_t)(ad.count + 1);
  if (ad.count > ad.max) ad.count = ad.restart;
  const uint32_t* ifs = whal_reset_get_ifs(mac);
  write_aifs(mac, queue, ifs[IFS_SIFS] + ad.count * ifs[IFS_SLOT]);
  ad.due = time + WHAL_TX_AIFS_INTERVAL;
}

// ---- abort -----------------------------------------------------------------------------

uint32_t whalAbortTx(whal_mac_ctx* mac, uint32_t timeout_us) {
  whal_wr(mac->mac_regs + WHAL_HWSCH_RECOVERY_CTRL, 0);
  whal_wr(mac->mac_regs + WHAL_HWSCH_RECOVERY_RING_MASK, ABORT_GO);
  whal_wr(mac->mac_regs + WHAL_HWSCH_RECOVERY_RING_MASK, ABORT_ALL);
  if (timeout_us >= ABORT_POLL_US) {
    uint32_t budget = timeout_us / ABORT_POLL_US;
    bool ok = true;
    for (uint32_t off : {(uint32_t)WHAL_HWSCH_RECOVERY_CTRL, (uint32_t)WHAL_TX_IDLE}) {
      while (ok) {
        if (!whal_reg_access_allowed() || (whal_rd(mac->mac_regs + off) & 1)) break;
        if (!budget) {
          ok = false;
          break;
        }
        tovu_busywait(ABORT_POLL_US);
        --budget;
      }
    }
    if (ok) return 1;
  }
  const uint32_t req = whal_rd(mac->mac_regs + WHAL_HWSCH_RECOVERY_RING_MASK) & ~(uint32_t)ABORT_LOG_MASK;
  wlan_log_write(WHAL_DBGLOG_ABORT_REQ, wlan_log_ctl(WHAL_XMIT_DBGLOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 1), req);
  WLAN_MSG(MSG_LEGACY_ERROR, "whalAbortTx: mac %d abort request 0x%x not done", mac->mac_id, req);
  const uint32_t paused = whal_rd(mac->mac_regs + WHAL_HWSCH_PAUSED_RINGS) & 0xffff;
  const uint32_t idle = whal_rd(mac->mac_regs + WHAL_TX_IDLE) & 0x1ffff;
  wlan_log_write(WHAL_DBGLOG_ABORT_STATE, wlan_log_ctl(WHAL_XMIT_DBGLOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 2), paused,
                 idle);
  WLAN_MSG(MSG_LEGACY_ERROR, "whalAbortTx: paused 0x%x idle 0x%x", paused, idle);
  return 0;
}

// ---- LDPC extra symbol -------------------------------------------------------------------

void whal_ldpc_codeword_params(uint32_t n_pld, uint32_t n_avbits, uint32_t num, uint32_t den, uint8_t* extra) {
  *extra = 0;
  // Only the code rates 1/2, 2/3, 3/4 and 5/6 are defined; any other pair
  // (a zero numerator among them) gives no extra symbol.
  if (den != num + 1 || (num != 1 && num != 2 && num != 3 && num != 5)) return;
  const uint64_t dp = (uint64_t)den * n_pld, da = (uint64_t)den * n_avbits;
  uint64_t ncw, len;
  if (n_avbits <= 648) {
    ncw = 1;
    len = da >= dp + 912 ? 1296 : 648;
  } else if (n_avbits <= 1296) {
    ncw = 1;
    len = da >= dp + 1464 ? 1944 : 1296;
  } else if (n_avbits <= 1944) {
    ncw = 1;
    len = 1944;
  } else if (n_avbits <= 2592) {
    ncw = 2;
    len = da >= dp + 2916 ? 1944 : 1296;
  } else {
    len = 1944;
    const uint64_t per = 1944ull * num;
    ncw = (dp + per - 1) / per;
  }
  const uint64_t cap = ncw * len * num;
  const uint64_t s = (cap > dp ? cap : dp) - dp;
  const uint64_t full = ncw * len * den, have = s + da;
  const uint64_t punct = (full > have ? full : have) - have;
  const uint64_t ncl = ncw * len;
  if (10 * punct <= ncl)
    *extra = 0;
  else if (10 * punct > 3 * ncl)
    *extra = 1;
  else
    *extra = 12 * num * punct <= 10 * s ? 0 : 1;
}
