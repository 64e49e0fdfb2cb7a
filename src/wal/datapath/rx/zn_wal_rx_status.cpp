// Receive status words and PPDU decode.
//
// The MAC writes one 576-byte status buffer per received MSDU. Its first
// record of a PPDU (attention bit 0) carries the PHY signal fields of the
// PPDU start: L-SIG (legacy rate and length), HT-SIG or VHT-SIG-A and
// VHT-SIG-B. Decoding them gives the PPDU's hardware rate code, its row in
// the MAC's rate table, its rate in kbps, its length, its bandwidth and the
// rate mode the host receive header carries; with the pdev's air-time
// switch on also its air time and flags. The result is the context's rate
// record of the last PPDU, read by the delivery of the MPDUs.
//
// The signal fields come from the air. Every field is decoded only within
// its valid range: a legacy rate code outside the table, an HT MCS beyond
// four streams, a VHT stream count beyond four or an MCS the rate table has
// no row for all decode as rate 0 (rate index 0, no air time), so that no
// field spills into the rate code's preamble bits, indexes past the table
// or divides by zero.
#include <stddef.h>
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "whal/whal_rate.h"
#include "whal/whal_xmit.h"

CMNOS_ASSERT_FILE("zn_wal_rx");

namespace {
constexpr wlan_field32 LSIG_RATE = {0, 4};
constexpr wlan_field32 LSIG_CCK = {4, 1};
constexpr wlan_field32 LSIG_LENGTH = {5, 12};
constexpr wlan_field32 LSIG_PREAMBLE = {24, 8};
constexpr wlan_field32 HT_MCS = {0, 7};
constexpr wlan_field32 HT_40 = {7, 1};
constexpr wlan_field32 HT_LENGTH = {8, 16};
constexpr wlan_field32 HT_SGI = {7, 1};
constexpr wlan_field32 HT_LDPC = {6, 1};  // HT-SIG2 FEC coding: LDPC
constexpr wlan_field32 VHT_BW = {0, 2};
constexpr wlan_field32 VHT_STBC = {3, 1};
constexpr wlan_field32 VHT_GROUP = {4, 6};
constexpr uint32_t VHT_NSTS_SHIFT = 10, VHT_NSTS_STRIDE = 3, VHT_NSTS_MASK = 7;
constexpr wlan_field32 VHT_SGI = {0, 1};
constexpr wlan_field32 VHT_LDPC_EXTRA = {2, 1};
constexpr wlan_field32 VHT_MCS = {4, 4};
constexpr wlan_field32 VHT_BEAMFORMED = {8, 1};

constexpr uint32_t HT_MCS_MAX = 31;     // four streams of eight MCS each
constexpr uint32_t VHT_NSS_MAX = 3;     // streams - 1 in the rate code's two bits
constexpr uint32_t VHT_MCS_MAX = 9;
constexpr uint32_t VHT_GROUP_SU0 = 0, VHT_GROUP_SU63 = 63;
constexpr uint32_t RATE_CODE_HT = 0x80, RATE_CODE_VHT = 0xc0, RATE_CODE_NSS_SHIFT = 4;
constexpr uint32_t BAND_5G_ABOVE_MHZ = 5000;
constexpr uint32_t BW_20 = 0, BW_40 = 1, BW_80 = 2, BW_160 = 3;
constexpr uint32_t PHY_CLASS_VHT160 = 7;  // above the 80-MHz VHT class: no computed air time
constexpr uint32_t DBGLOG_PHY_TYPE = 9810;
// The statistics key of a PPDU (class << 6 | streams - 1 << 4 | MCS).
constexpr uint32_t STAT_CLASS_SHIFT = 6, STAT_NSS_SHIFT = 4, STAT_CLASS_HT = 1, STAT_CLASS_VHT = 2;
constexpr uint32_t STAT_CCK_FIRST = 8, CCK_CODE_1M = 0x43;

// CCK rate codes 1-7 of word 31 bits 0-3: kbps and the table's rate code.
struct cck_rate {
  uint32_t kbps;
  uint8_t code;
};
constexpr cck_rate cck_rates[8] = {{0, 0},          {1000, 0x43}, {2000, 0x42}, {5500, 0x41},
                                   {11000, 0x40},   {2000, 0x42}, {5500, 0x41}, {11000, 0x40}};
// OFDM L-SIG RATE 8-15: kbps; the table's rate code is RATE - 8.
constexpr uint32_t ofdm_kbps[8] = {48000, 24000, 12000, 6000, 54000, 36000, 18000, 9000};
constexpr uint32_t OFDM_RATE_FIRST = 8;
// VHT-SIG-B length field width by bandwidth, and the NDP patterns.
constexpr uint32_t sigb_len_bits[4] = {17, 19, 21, 21};
constexpr uint32_t ndp_bits[3] = {26, 27, 29};
constexpr uint32_t ndp_pattern[3] = {0x422e0, 0x1845a5, 0x27f4ca};
// A multi-user SIG-B: the user's length mask and the MCS shift by bandwidth.
constexpr uint32_t mu_len_mask[4] = {0xffff, 0x1ffff, 0x7ffff, 0x7ffff};
constexpr uint32_t mu_mcs_shift[4] = {16, 17, 19, 19};
constexpr uint32_t MU_MCS_MASK = 15, MU_NSTS_MAX = 4;

uint32_t sw(const uint8_t* status, uint32_t word) { return wlan_get_le32(status + 4 * word); }
uint32_t low_bits(uint32_t v, uint32_t bits) { return bits >= 32 ? v : v & ((1u << bits) - 1); }

// The row of `code`, or none when the code is out of every class; the
// memo, when given, answers a repeat of the last code and bandwidth.
uint32_t rix_of(uint32_t code, uint32_t bw, bool valid, wal_rx_rate_memo* memo) {
  if (!valid) return WHAL_RATE_RIX_INVALID;
  const uint32_t key = ((code & 0xff) | (bw & 0xff) << 8) + 1;
  if (memo && memo->key == key) return memo->rix;
  const uint8_t row = rt_get_rix_from_rate_code(&whal_rate_table, (uint8_t)code, bw);
  const uint32_t rix = row < whal_rate_table.rate_count ? row : WHAL_RATE_RIX_INVALID;
  if (memo) *memo = {key, rix};
  return rix;
}

// Rate and rate index from a row: rate 0 and index 0 when there is none.
void set_rate(wal_rx_rate_info* out, uint32_t rix, bool sgi) {
  if (rix == WHAL_RATE_RIX_INVALID) {
    out->kbps = 0;
    out->rix = 0;
    return;
  }
  const whal_rate_entry& e = whal_rate_table.info[rix];
  out->kbps = sgi ? e.kbps_sgi : e.kbps;
  out->rix = rix;
}

// LDPC code rate numerator and denominator by MCS (the MCS within its
// stream count).
constexpr uint8_t ldpc_rate_num[10] = {1, 1, 3, 1, 3, 2, 3, 5, 3, 5};
constexpr uint8_t ldpc_rate_den[10] = {2, 2, 4, 2, 4, 3, 4, 6, 4, 6};
constexpr uint32_t HT_MCS_PER_NSS = 8;
// Air time of an HT PPDU coded with LDPC: the 802.11 symbol count of its
// PSDU (16 service bits, 8 per byte, no tail bits) over the data bits per
// symbol, one more symbol when the code-word rule asks for it, at 4 us a
// symbol (3.6 us with the short guard interval, the total rounded up to
// whole 4-us units), after the mixed-format preamble (legacy 20 us, HT-SIG
// 8, HT-STF 4, 4 per long training field).
uint32_t ht_ldpc_air_time(const whal_rate_entry& e, uint32_t mcs, uint32_t len, bool sgi) {
  const uint32_t ndbps = e.bits_per_symbol;
  const uint32_t m = mcs % HT_MCS_PER_NSS;
  if (!ndbps || !len || m >= sizeof ldpc_rate_num) return 0;
  const uint32_t num = ldpc_rate_num[m], den = ldpc_rate_den[m];
  const uint32_t n_pld = 16 + 8 * len;
  uint32_t nsym = (n_pld + ndbps - 1) / ndbps;
  uint8_t extra = 0;
  whal_ldpc_codeword_params(n_pld, nsym * ndbps * den / num, num, den, &extra);
  nsym += extra;
  const uint32_t streams = mcs / HT_MCS_PER_NSS + 1;
  const uint32_t ltfs = streams == 1 ? 1 : streams == 2 ? 2 : 4;
  const uint32_t data_us = sgi ? 4 * ((nsym * 9 + 9) / 10) : nsym * 4;
  return 20 + 8 + 4 + 4 * ltfs + data_us;
}

// Air time of a VHT PPDU from its L-SIG LENGTH: the legacy duration,
// ceil((LENGTH + 3) / 3) symbols of 4 us after the 20-us legacy preamble.
uint32_t lsig_air_time(uint32_t lsig_len) { return (lsig_len + 3 + 2) / 3 * 4 + 20; }
}  // namespace

uint8_t wal_rx_avg_byte(uint8_t avg, uint8_t sample) {
  if (avg == 0) return sample;
  return (uint8_t)(avg - (avg & 0xfc) / 4 + (sample & 0xfc) / 4);
}

bool wal_rx_ppdu_is_ndp(const uint8_t* status) {
  const uint32_t pre = LSIG_PREAMBLE.get(sw(status, WAL_RX_SW_LSIG));
  if (pre != WAL_RX_PREAMBLE_VHT && pre != WAL_RX_PREAMBLE_VHT_BF) return false;
  const uint32_t bw = VHT_BW.get(sw(status, WAL_RX_SW_SIG1));
  if (bw > BW_80) return false;
  return low_bits(sw(status, WAL_RX_SW_SIGB), ndp_bits[bw]) == ndp_pattern[bw];
}

uint32_t wal_rx_decode_ppdu_start(const uint8_t* status, uint32_t chan_mhz, uint32_t air_time, uint32_t wide_mode,
                                  wal_rx_rate_info* out, wal_rx_rate_memo* memo) {
  memset(out, 0, sizeof *out);
  const bool band5 = chan_mhz > BAND_5G_ABOVE_MHZ;
  const uint32_t w31 = sw(status, WAL_RX_SW_LSIG), w32 = sw(status, WAL_RX_SW_SIG1), w33 = sw(status, WAL_RX_SW_SIG2);
  const uint32_t pre = LSIG_PREAMBLE.get(w31);
  uint32_t mode = band5 ? WAL_RX_RATE_MODE_OFDM_5G : WAL_RX_RATE_MODE_OFDM_2G;
  uint32_t rix = WHAL_RATE_RIX_INVALID;
  bool sgi = false, vht = false;
  out->stat_slot = WAL_RX_STAT_SLOT_NONE;
  switch (pre) {
    case WAL_RX_PREAMBLE_LEGACY: {
      const uint32_t r = LSIG_RATE.get(w31);
      out->ppdu_len = LSIG_LENGTH.get(w31);
      if (LSIG_CCK.get(w31)) {
        mode = WAL_RX_RATE_MODE_CCK;
        if (r < 8 && cck_rates[r].kbps) {
          rix = rix_of(cck_rates[r].code, BW_20, true, memo);
          out->stat_slot = (uint8_t)(STAT_CCK_FIRST + (cck_rates[r].code ^ CCK_CODE_1M));  // 1, 2, 5.5, 11 Mb/s
        }
      } else if (r >= OFDM_RATE_FIRST) {
        rix = rix_of(r - OFDM_RATE_FIRST, BW_20, true, memo);
        out->stat_slot = (uint8_t)(r - OFDM_RATE_FIRST);
      }
      set_rate(out, rix, false);
      // The legacy rates are the ones the signal field names.
      if (rix != WHAL_RATE_RIX_INVALID)
        out->kbps = LSIG_CCK.get(w31) ? cck_rates[r].kbps : ofdm_kbps[r - OFDM_RATE_FIRST];
      break;
    }
    case WAL_RX_PREAMBLE_HT:
    case WAL_RX_PREAMBLE_HT_BF: {
      const uint32_t mcs = HT_MCS.get(w32);
      const uint32_t bw = HT_40.get(w32) ? BW_40 : BW_20;
      sgi = HT_SGI.get(w33);
      out->ppdu_len = HT_LENGTH.get(w32);
      out->bw = (uint8_t)bw;
      out->ht_vht = 1;
      out->mcs = (uint8_t)(mcs & 7);
      mode = bw == BW_40 ? (band5 ? WAL_RX_RATE_MODE_HT40_5G : WAL_RX_RATE_MODE_HT40_2G)
                         : (band5 ? WAL_RX_RATE_MODE_HT20_5G : WAL_RX_RATE_MODE_HT20_2G);
      const uint32_t code = RATE_CODE_HT | ((mcs >> 3) & 3) << RATE_CODE_NSS_SHIFT | (mcs & 7);
      if (mcs <= HT_MCS_MAX)
        out->stat_slot = (uint8_t)(STAT_CLASS_HT << STAT_CLASS_SHIFT | (mcs >> 3) << STAT_NSS_SHIFT | (mcs & 7));
      rix = rix_of(code, bw, mcs <= HT_MCS_MAX, memo);
      set_rate(out, rix, sgi);
      break;
    }
    case WAL_RX_PREAMBLE_VHT:
    case WAL_RX_PREAMBLE_VHT_BF: {
      vht = true;
      const uint32_t bw = VHT_BW.get(w32);
      const uint32_t group = VHT_GROUP.get(w32);
      sgi = VHT_SGI.get(w33);
      out->bw = (uint8_t)bw;
      out->ht_vht = 1;
      static constexpr uint32_t modes[3] = {WAL_RX_RATE_MODE_VHT20, WAL_RX_RATE_MODE_VHT40, WAL_RX_RATE_MODE_VHT80};
      mode = bw == BW_160 ? (wide_mode ? wide_mode : WAL_RX_RATE_MODE_WIDE_DEFAULT) : modes[bw];
      // A sounding NDP (its SIG-B the pattern of its bandwidth) carries no data.
      if (bw <= BW_80 && low_bits(sw(status, WAL_RX_SW_SIGB), ndp_bits[bw]) == ndp_pattern[bw]) {
        out->stat_slot = WAL_RX_STAT_SLOT_NDP;
        break;
      }
      if (group != VHT_GROUP_SU0 && group != VHT_GROUP_SU63) break;  // multi-user: the peer's position decides
      const uint32_t nsts = (w32 >> VHT_NSTS_SHIFT) & VHT_NSTS_MASK;
      const uint32_t nss = nsts >> VHT_STBC.get(w32);
      const uint32_t mcs = VHT_MCS.get(w33);
      out->mcs = (uint8_t)mcs;
      out->ppdu_len = low_bits(sw(status, WAL_RX_SW_SIGB), sigb_len_bits[bw]);
      const uint32_t code = RATE_CODE_VHT | (nss & 3) << RATE_CODE_NSS_SHIFT | (mcs & 15);
      if (nss <= VHT_NSS_MAX && mcs <= VHT_MCS_MAX)
        out->stat_slot = (uint8_t)(STAT_CLASS_VHT << STAT_CLASS_SHIFT | nss << STAT_NSS_SHIFT | mcs);
      rix = rix_of(code, bw, nss <= VHT_NSS_MAX && mcs <= VHT_MCS_MAX, memo);
      set_rate(out, rix, sgi);
      break;
    }
    default:
      break;
  }
  if (air_time) {
    if (vht) {
      if (VHT_BEAMFORMED.get(w33)) out->flags |= WAL_RX_RATE_F_BEAMFORMED;
      if (VHT_LDPC_EXTRA.get(w33)) out->flags |= WAL_RX_RATE_F_LDPC;
    }
    if (sgi) out->flags |= WAL_RX_RATE_F_SGI;
    if (rix != WHAL_RATE_RIX_INVALID && whal_rate_table.info[rix].phy_class >= PHY_CLASS_VHT160) {
      WLAN_MSG(MSG_LEGACY_MED, "rx ppdu: phy type %u rate %u: no air time (%u)", whal_rate_table.info[rix].phy_class,
               out->kbps, DBGLOG_PHY_TYPE);
    } else if (vht && rix != WHAL_RATE_RIX_INVALID) {
      out->air_time_us = lsig_air_time(LSIG_LENGTH.get(w31));
      out->ppdu_len = 0;
    } else if (out->ht_vht && rix != WHAL_RATE_RIX_INVALID && HT_LDPC.get(w33)) {
      // HT PPDUs are timed only when LDPC coded, by the code-word rule.
      out->flags |= WAL_RX_RATE_F_LDPC;
      out->air_time_us = ht_ldpc_air_time(whal_rate_table.info[rix], HT_MCS.get(w32), out->ppdu_len, sgi);
    }
  }
  return mode;
}

void wal_rx_ppdu_start(wal_rx_ctxt* rx, const wal_rx_msdu* msdu) {
  A_ASSERT(rx && msdu && rx->stats_block);
  wal_rx_rate_info info;
  const uint32_t mhz = rx->pdev ? rx->pdev->cur_chan.mhz : 0;
  rx->rate_mode = (uint8_t)wal_rx_decode_ppdu_start(msdu->status_buf, mhz, rx->air_time_enable, rx->wide_mode, &info,
                                                    &rx->rate_memo);
  memcpy(rx->stats_block, &info, sizeof info);
  wal_rx_ppdu_stats_count(&rx->ppdu_stats, info.stat_slot, info.bw);
}

void wal_rx_get_ppdu_mu_rate(wal_rx_ctxt* rx, const wal_rx_msdu* msdu, wal_peer* peer) {
  A_ASSERT(rx && msdu && rx->stats_block);
  const uint8_t* status = msdu->status_buf;
  const uint32_t pre = LSIG_PREAMBLE.get(sw(status, WAL_RX_SW_LSIG));
  if (pre != WAL_RX_PREAMBLE_VHT && pre != WAL_RX_PREAMBLE_VHT_BF) return;
  const uint32_t w32 = sw(status, WAL_RX_SW_SIG1);
  const uint32_t group = VHT_GROUP.get(w32);
  if (group == VHT_GROUP_SU0 || group == VHT_GROUP_SU63) return;
  const uint32_t pos = wal_mu_get_sta_user_position(peer, group);
  // The status buffer is the MAC's until recycled: a group id that moved
  // under the decode is a broken buffer hand-over.
  A_ASSERT(VHT_GROUP.get(sw(status, WAL_RX_SW_SIG1)) == group);
  wal_rx_rate_info info;
  memcpy(&info, rx->stats_block, sizeof info);
  const uint32_t bw = VHT_BW.get(w32);
  const uint32_t sigb = sw(status, WAL_RX_SW_SIGB);
  // A user position the group has no NSTS field for, or a user without
  // streams, has no rate.
  const uint32_t nsts = pos < 4 ? (w32 >> (VHT_NSTS_SHIFT + VHT_NSTS_STRIDE * pos)) & VHT_NSTS_MASK : 0;
  const uint32_t mcs = (sigb >> mu_mcs_shift[bw]) & MU_MCS_MASK;
  const bool sgi = VHT_SGI.get(sw(status, WAL_RX_SW_SIG2));
  const uint32_t code = RATE_CODE_VHT | ((nsts - 1) & 3) << RATE_CODE_NSS_SHIFT | mcs;
  const uint32_t rix = rix_of(code, bw, nsts >= 1 && nsts <= MU_NSTS_MAX && mcs <= VHT_MCS_MAX, &rx->rate_memo);
  set_rate(&info, rix, sgi);
  info.ppdu_len = sigb & mu_len_mask[bw];
  info.bw = (uint8_t)bw;
  info.mcs = (uint8_t)mcs;
  memcpy(rx->stats_block, &info, sizeof info);
}

uint32_t wal_rx_rate_evt_sample(wal_rx_rate_evt_class* c, uint32_t rate, uint32_t len) {
  if (!c->low_thresh || !c->high_thresh || len <= c->min_len) return 0;
  constexpr uint8_t STATE_LOW = 1, STATE_HIGH = 2;
  if (rate < c->low_thresh) {
    c->high_count = 0;
    if (++c->low_count < c->low_limit) return 0;
    c->low_count = 0;
    if (c->state == STATE_LOW) return 0;
    c->state = STATE_LOW;
    return WAL_RX_RATE_EVT_LOW;
  }
  if (rate > c->high_thresh) {
    c->low_count = 0;
    if (++c->high_count < c->high_limit) return 0;
    c->high_count = 0;
    if (c->state == STATE_HIGH) return 0;
    c->state = STATE_HIGH;
    return WAL_RX_RATE_EVT_HIGH;
  }
  c->low_count = c->high_count = 0;
  return 0;
}

wal_peer_rx_stats* wal_rx_peer_stats(wal_peer* peer) {
  return wal_rx_stats_block_rx_part(peer ? peer->stats : nullptr);
}

void wal_rx_peer_stats_update(wal_rx_ctxt* rx, wal_peer* peer, const wal_rx_msdu* last) {
  uint8_t* const block = peer ? static_cast<uint8_t*>(peer->stats) : nullptr;
  if (!block) return;
  wal_peer_rx_stats* st = wal_rx_stats_block_rx_part(block);
  constexpr uint32_t TIME_MS = 0, RSSI_NONE = 0x80, PPDU_END_SHIFT = 14, PPDU_END_MASK = 0x1f, KBPS_PER_UNIT = 100;
  const uint8_t* status = last->status_buf;
  // The chain words, into the peer's block and the vdev's copy.
  const uint32_t c0 = sw(status, WAL_RX_SW_CHAIN_RSSI), c1 = sw(status, WAL_RX_SW_CHAIN_RSSI + 1),
                 c2 = sw(status, WAL_RX_SW_CHAIN_RSSI + 2), c3 = sw(status, WAL_RX_SW_CHAIN_RSSI + 3);
  st->chain[0] = c0;
  st->chain[1] = c1;
  st->chain[2] = c2;
  st->chain[3] = c3;
  wal_vdev* vdev = peer->vdev;
  // Running averages of the combined strength and the PPDU-end value.
  const uint8_t comb = (uint8_t)sw(status, WAL_RX_SW_RSSI_COMB);
  if (comb != RSSI_NONE) {
    st->rssi_comb = comb;
    st->rssi_comb_avg = wal_rx_avg_byte(st->rssi_comb_avg, comb);
  }
  if (vdev) {
    vdev->rx_chain_words[0] = c0;
    vdev->rx_chain_words[1] = c1;
    vdev->rx_chain_words[2] = c2;
    vdev->rx_chain_words[3] = c3;
    if (comb != RSSI_NONE) vdev->rx_rssi_comb = comb;
  }
  const uint8_t end = (uint8_t)((sw(status, WAL_RX_SW_PPDU_ERR1) >> PPDU_END_SHIFT) & PPDU_END_MASK);
  st->ppdu_end = end;
  st->ppdu_end_avg = wal_rx_avg_byte(st->ppdu_end_avg, end);
  // The rate of the PPDU and when it was sampled: the clock is read once
  // per pass (a pass takes far less than its millisecond resolution).
  uint32_t kbps, len;
  uint8_t bw;
  memcpy(&kbps, rx->stats_block + offsetof(wal_rx_rate_info, kbps), sizeof kbps);
  memcpy(&len, rx->stats_block + offsetof(wal_rx_rate_info, ppdu_len), sizeof len);
  memcpy(&bw, rx->stats_block + offsetof(wal_rx_rate_info, bw), sizeof bw);
  const uint32_t rate = kbps / KBPS_PER_UNIT;
  if (!rx->pass_time_taken) {
    rx->pass_time_ms = cmnos_timetick_get_time(TIME_MS);
    rx->pass_time_taken = 1;
  }
  // The last receive rate is a u16 of the block's reported part (the rate
  // table's fastest rate is far below 6.5 Gb/s).
  const uint16_t rate16 = (uint16_t)rate;
  memcpy(block + WAL_PEER_STATS_LAST_RX_RATE, &rate16, sizeof rate16);
  st->rate_time_ms = rx->pass_time_ms;
  st->rate_class = bw;
  // Rate-change events by bandwidth class (none above 80 MHz), only
  // for a class whose users set both thresholds (the sample checks the
  // high one).
  if (bw < WAL_RX_RATE_EVT_CLASSES && st->rate_evt[bw].low_thresh) {
    if (const uint32_t ev = wal_rx_rate_evt_sample(&st->rate_evt[bw], rate, len)) {
      uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
      rec[1] = rate;
      rec[2] = bw;
      zn_wal_peer_deliver_event(peer, rec, ev);
    }
  }
  // FCS errors, and the bytes of frames that carry no data.
  const uint32_t attn = sw(status, WAL_RX_SW_ATTN);
  if (attn & WAL_RX_ATTN_FCS_ERR)
    ++st->fcs_errors;
  else if (attn & (WAL_RX_ATTN_MGMT | WAL_RX_ATTN_CTRL | WAL_RX_ATTN_NULL_DATA))
    st->non_data_bytes += sw(status, WAL_RX_SW_MSDU_LEN) & WAL_RX_SW_MSDU_LEN_MASK;
}
