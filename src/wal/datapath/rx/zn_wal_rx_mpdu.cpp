// Receive MPDU checks and delivery: what happens to the MPDUs of a pass
// once the processing loop has grouped the status records.
//
// Flow of a pass of the local ring. Each closed MPDU is checked (TKIP MIC,
// decryption, protection): a MIC error alone from a known peer is kept with
// the error bit, every other failure is discarded and counted. Then its
// buffers are popped; a one-record MPDU that spreads over more buffers than
// its kind may have, a management frame shorter than its header, and the
// NDP announcements and beamforming report polls the MAC lets through are
// dropped, their buffers back to the ring. The MSDUs of data MPDUs are
// inspected for the forwarding marks (ARP, EAPOL/WAI, group destination,
// group-membership reports), beacons of a station's own BSS update its
// beacon timing and give the DTIM state of their TIM element to the power
// thread (message 59), every MPDU counts the PPDU's air time and a kept
// management or control MPDU raises peer data event 0x40 (block ack's
// requests and action frames), a flagged PPDU end raises pdev event
// 0x100000, every MSDU kept gets the
// receive metadata in its first buffer's block header (signal strengths,
// timestamps, rate, channel, PPDU error words) with its data pointer moved
// back over the ring's components, and the rest goes to the receive
// context's MPDU handler in one call per pass.
//
// Every length, offset and element here comes from the air: each read of
// frame bytes is bounded by the bytes the buffer holds, a frame too short
// for a field takes the default (no mark, no TIM), and a message that finds
// no room is dropped and counted, never fatal.
#include <stddef.h>
#include <string.h>

#include "buf/wlan_buf.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/datapath/rx/zn_wal_rx_offload.h"
#include "whal/whal_wmac_recipes.h"

CMNOS_ASSERT_FILE("zn_wal_rx");

namespace {
enum : uint32_t {
  // status word 0 (attention)
  ATT_MCAST = 1u << 2,
  ATT_PEER_INVALID = 1u << 3,
  ATT_PEER_TIMEOUT = 1u << 4,
  ATT_MGMT = 1u << 8,
  ATT_CTRL = 1u << 9,
  ATT_MPDU_LEN_ERR = 1u << 27,
  ATT_TKIP_MIC = 1u << 28,
  ATT_DECRYPT = 1u << 29,
  ATT_FCS = 1u << 30,
  // status word 3 (MPDU start)
  SW_MPDU_START = 3,
  MS_PEER_INDEX = 0x7ff,
  MS_ENCRYPTED = 1u << 13,
  MS_CIPHER_SHIFT = 28,
  CIPHER_NONE = 7,
  // the received frame's copy in the status buffer
  SW_FRAME_COPY = 73,
  FRAME_COPY_BYTES = 240,
  // 802.11
  FC_TYPE_MASK = 0x0c,
  FC_TYPE_MGMT = 0x00,
  FC_TYPE_CTRL = 0x04,
  FC_SUBTYPE_SHIFT = 4,
  FC_CTRL_BRPOLL = 4,
  FC_CTRL_NDPA = 5,
  FC_QOS = 0x80,          // byte 0 bit 7 of a data frame
  FC_TO_DS = 0x01,        // byte 1
  FC_FROM_DS = 0x02,
  HDR_ADDR1 = 4,
  HDR_ADDR2 = 10,
  HDR_ADDR3 = 16,
  HDR_ADDR4 = 24,
  MGMT_HDR_BYTES = 24,
  DATA_HDR_BYTES = 26,    // QoS data header
  DATA_HDR4_BYTES = 32,   // with the fourth address
  QOS_AMSDU = 0x80,
  AMSDU_SUBHDR_BYTES = 14,
  AMSDU_SA_OFFSET = 6,    // the subframe header: destination, source, length
  LLC_BYTES = 6,
  LLC_SHARED_BYTES = 3,
  ETHERTYPE_BYTES = 2,
  ETH_ARP = 0x0806,
  ETH_EAPOL = 0x888e,
  ETH_WAI = 0x88b4,
  ETH_IPV4 = 0x0800,
  ETH_IPV6 = 0x86dd,
  IPV4_PROTO_OFF = 9,
  IPV4_IGMP = 2,
  IPV6_NEXT_OFF = 6,
  IPV6_HDR_BYTES = 40,
  IPV6_ICMPV6 = 58,
  ICMPV6_MLDV2_REPORT = 143,
  // beacons
  BCN_FIXED_BYTES = 12,   // timestamp, interval, capabilities
  EID_TIM = 5,
  TIM_MIN_LEN = 4,        // count, period, bitmap control, one bitmap byte
  BCN_MSG = 59,
  BCN_MSG_KIND = 2,
  FC_BEACON = 0x80,       // frame-control byte 0 of a beacon
  BCN_TS_BYTES = 8,       // body bytes 0-7: the BSS's timestamp
  BCN_INTVAL_AT = 8,      // body bytes 8-9: the beacon interval
  BCN_TIM_MARK = 0x89898037,
  // the air time and the peer's event
  SW_MPDU_LEN_MASK = 0x3fff,   // status word 15 bits 0-13
  AIR_FACTOR = 8000,           // bytes * 8 bits * 1000 / kbps = us
  AIR_FACTOR_VHT = 32000,      // a VHT length counts 4-byte units
  PREAMBLE_SHIFT = 24,
  TIME_MS = 0,
  MAX_BUFS_ONE = 1,       // buffers of a one-record MPDU
  MAX_BUFS_ONE_MGMT = 2,
};
constexpr uint8_t llc_snap[][LLC_BYTES] = {
    {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00},
    {0xaa, 0xaa, 0x03, 0x08, 0x00, 0x07},
    {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x08},
};

// The organisation code (bytes 3-5) of an LLC/SNAP header, and those of
// the three headers above.
constexpr uint32_t oui_of(const uint8_t* l) { return (uint32_t)l[3] << 16 | (uint32_t)l[4] << 8 | l[5]; }
constexpr uint32_t kOuis[3] = {oui_of(llc_snap[0]), oui_of(llc_snap[1]), oui_of(llc_snap[2])};
static_assert(sizeof llc_snap / sizeof llc_snap[0] == 3, "three LLC/SNAP headers");

uint32_t attention(const wal_rx_msdu* m) { return wal_rx_status_word(m, 0); }

uint16_t get_be16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }
}  // namespace

namespace {
// The MSDUs of a delivered group data MPDU (`first` up to `end`) checked
// against the recent-address table; their buffers already start `hdr`
// bytes before the frame (the receive metadata). Out of line, as directed
// frames never come here.
[[gnu::noinline, gnu::cold]] void own_frames(wal_pdev* pdev, wal_rx_msdu* first, const wal_rx_msdu* end,
                                             uint32_t hdr) {
  for (wal_rx_msdu* m = first; m && m != end; m = m->next) {
    const wlan_buf_desc* b = m->buf_head;
    if (b && b->length > hdr) wal_rx_msdu_own_check(pdev, m, b->data + hdr, b->length - hdr);
  }
}
}  // namespace

WLAN_BSS wal_rx_mpdu_stats g_wal_rx_mpdu_stats;

wal_peer* wal_rx_mpdu_find_peer(wal_pdev* pdev, const wal_rx_msdu* first) {
  A_ASSERT(pdev && first);
  auto* t = static_cast<wal_ast_table*>(pdev->ast);
  if (!t) return nullptr;
  const uint32_t att = attention(first);
  const uint32_t i = wal_rx_status_word(first, SW_MPDU_START) & MS_PEER_INDEX;
  wal_peer* peer = nullptr;
  uint32_t flags = 0;
  if ((att & ATT_MCAST) && i == 0) {
    // A group frame names no entry: the transmitter address (address 2).
    wal_ast_find_peer_by_mac(pdev, first->status_buf + 4 * SW_FRAME_COPY + HDR_ADDR2, &peer, &flags);
    return peer;
  }
  if (att & (ATT_PEER_INVALID | ATT_PEER_TIMEOUT)) return nullptr;
  // The index the MAC found must name a valid entry in use.
  if (i >= (uint32_t)t->table_size + t->overflow_count || i / 8 >= t->valid_bytes || !t->valid_map ||
      !((t->valid_map[i / 8] >> (i % 8)) & 1))
    return nullptr;
  zn_wal_ast_get_by_index(t, i, &peer, &flags);
  return peer;
}

uint32_t wal_rx_mpdu_close_check(wal_rx_msdu* first, const wal_rx_msdu* last, const wal_peer* peer) {
  A_ASSERT(first && last);
  wal_rx_mpdu_stats& s = g_wal_rx_mpdu_stats;
  const uint32_t att = attention(last);
  uint32_t verdict = WAL_RX_MPDU_KEEP;
  if (att & ATT_TKIP_MIC) {
    ++s.mic_errors;
    verdict = (!(att & (ATT_DECRYPT | ATT_FCS | ATT_MPDU_LEN_ERR)) && peer && !(first->flags & WAL_RX_MSDU_F2_DISCARDED))
                  ? WAL_RX_MPDU_KEEP_ERROR
                  : WAL_RX_MPDU_DISCARD;
  } else if ((att & ATT_DECRYPT) || (first->flags & WAL_RX_MSDU_F2_DISCARDED)) {
    verdict = WAL_RX_MPDU_DISCARD;
  } else {
    const uint32_t ms = wal_rx_status_word(first, SW_MPDU_START);
    if ((ms & MS_ENCRYPTED) && (ms >> MS_CIPHER_SHIFT) == CIPHER_NONE && peer &&
        !(peer->peer_flags & WAL_RX_PEER_F_UNPROTECTED_OK))
      verdict = WAL_RX_MPDU_DISCARD;
  }
  if (verdict == WAL_RX_MPDU_KEEP_ERROR) first->status |= WAL_RX_MSDU_F_ERROR;
  if (verdict == WAL_RX_MPDU_DISCARD) {
    first->flags |= WAL_RX_MSDU_F2_DISCARDED;
    ++s.mpdus_discarded;
  }
  return verdict;
}

uint32_t wal_rx_mpdu_drop_reason(const wal_rx_msdu* first, uint32_t bufs, const uint8_t* frame, uint32_t len) {
  const uint32_t att = attention(first);
  const bool mgmt = att & ATT_MGMT;
  const uint32_t msdu_len = (first->status & WAL_RX_MSDU_LEN_MASK) >> WAL_RX_MSDU_LEN_SHIFT;
  if (bufs > (mgmt ? MAX_BUFS_ONE_MGMT : MAX_BUFS_ONE)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rx: MPDU of one MSDU over %u buffers dropped, length %u", bufs, msdu_len);
    return WAL_RX_DROP_BUFS;
  }
  if (mgmt && msdu_len < MGMT_HDR_BYTES) return WAL_RX_DROP_SHORT_MGMT;
  if ((att & ATT_CTRL) && frame && len >= 1 && (frame[0] & FC_TYPE_MASK) == FC_TYPE_CTRL) {
    const uint32_t sub = frame[0] >> FC_SUBTYPE_SHIFT;
    if (sub == FC_CTRL_NDPA || sub == FC_CTRL_BRPOLL) {
      // The addresses are logged only as far as the frame holds them.
      uint8_t a[10] = {};
      const uint32_t have = len > HDR_ADDR1 ? len - HDR_ADDR1 : 0;
      if (have) memcpy(a, frame + HDR_ADDR1, have < sizeof a ? have : sizeof a);
      WLAN_PRINTF(MSG_LEGACY_HIGH, "Filtered out NDPA(0)/BRPOLL(1) - %d, A1 - %x:%x:%x A2 - %x:%x:%x;%x",
                  sub == FC_CTRL_BRPOLL ? 1 : 0, a[0], a[1], a[2], a[6], a[7], a[8], a[9]);
      return WAL_RX_DROP_NDPA_BRPOLL;
    }
  }
  return WAL_RX_DROP_NONE;
}

namespace {
// The source address of a data frame of header length `hdr`: the A-MSDU
// subframe's, else address 2 (no DS or to the DS), 3 (from the DS) or 4
// (both); null when the bytes present end before it.
const uint8_t* source_addr(const uint8_t* frame, uint32_t len, uint32_t hdr, bool amsdu) {
  uint32_t at = HDR_ADDR2;
  const bool to_ds = frame[1] & FC_TO_DS, from_ds = frame[1] & FC_FROM_DS;
  if (amsdu) at = hdr + AMSDU_SA_OFFSET;
  else if (to_ds && from_ds) at = HDR_ADDR4;
  else if (from_ds) at = HDR_ADDR3;
  return at + 6 <= len ? frame + at : nullptr;
}

}  // namespace

void wal_rx_msdu_fwd_check(wal_rx_msdu* msdu, const uint8_t* frame, uint32_t len) {
  A_ASSERT(msdu);
  if (!frame || len < MGMT_HDR_BYTES) return;  // too short for a data header: no marks
  const bool to_ds = frame[1] & FC_TO_DS;
  const bool four_addr = to_ds && (frame[1] & FC_FROM_DS);
  const bool qos = frame[0] & FC_QOS;
  // 24 bytes, the fourth address 6 more, QoS control 2 more (26 or 32).
  const uint32_t hdr = MGMT_HDR_BYTES + (four_addr ? DATA_HDR4_BYTES - DATA_HDR_BYTES : 0) + (qos ? 2 : 0);
  bool amsdu = false;
  if (qos) {
    const uint32_t qos_at = hdr - 2;  // header byte 24, or 30 with four addresses
    if (qos_at >= len) return;
    amsdu = frame[qos_at] & QOS_AMSDU;
  }
  const bool group = attention(msdu) & ATT_MCAST;
  // The destination: address 1, or address 3 of a frame to the DS.
  if (frame[to_ds ? HDR_ADDR3 : HDR_ADDR1] & 1) msdu->flags |= WAL_RX_MSDU_F2_GROUP_DEST;
  uint32_t at = hdr + (amsdu ? (uint32_t)AMSDU_SUBHDR_BYTES : 0u);
  if (at > len || len - at < LLC_BYTES + ETHERTYPE_BYTES) return;  // no LLC/SNAP in the bytes present
  // The three headers share their first three bytes (AA AA 03): one test
  // of those, then the organisation code.
  bool snap = false;
  if (memcmp(frame + at, llc_snap[0], LLC_SHARED_BYTES) == 0) {
    const uint32_t oui = oui_of(frame + at);
    snap = oui == kOuis[0] || oui == kOuis[1] || oui == kOuis[2];
  }
  if (!snap) {
    if (amsdu) {
      ++g_wal_rx_mpdu_stats.amsdu_corrupted;
      WLAN_MSG(MSG_LEGACY_ERROR, "rx_offload_fwd_check : is_amsdu_corrupted %d  mcast_bcast_frm %d  is_four_address_frame %d",
               1, group ? 1 : 0, four_addr ? 1 : 0);
    }
    return;
  }
  at += LLC_BYTES;
  const uint16_t type = get_be16(frame + at);
  at += ETHERTYPE_BYTES;
  const uint8_t* ip = frame + at;
  const uint32_t ip_len = len - at;
  switch (type) {
    case ETH_ARP:
      msdu->status |= WAL_RX_MSDU_F_FWD;
      break;
    case ETH_EAPOL:
    case ETH_WAI:
      // A key-handshake frame: no drop reason, and (alone in its MPDU) the
      // exemption that lets it past the port of a station not authorised yet.
      msdu->status &= ~WAL_RX_MSDU_DROP_MASK;
      if (!amsdu) msdu->status |= WAL_RX_MSDU_F_EXEMPT;
      break;
    case ETH_IPV4:
      if (ip_len > IPV4_PROTO_OFF && ip[IPV4_PROTO_OFF] == IPV4_IGMP) msdu->flags |= WAL_RX_MSDU_F2_GROUP_REPORT;
      break;
    case ETH_IPV6:
      if (ip_len > IPV6_HDR_BYTES && ip[IPV6_NEXT_OFF] == IPV6_ICMPV6 && ip[IPV6_HDR_BYTES] == ICMPV6_MLDV2_REPORT)
        msdu->flags |= WAL_RX_MSDU_F2_GROUP_REPORT;
      break;
    default:
      break;
  }
}

void wal_rx_msdu_exempt_check(wal_rx_msdu* msdu, const uint8_t* frame, uint32_t len) {
  A_ASSERT(msdu);
  if (!frame || len < MGMT_HDR_BYTES) return;
  const bool four_addr = (frame[1] & (FC_TO_DS | FC_FROM_DS)) == (FC_TO_DS | FC_FROM_DS);
  const bool qos = frame[0] & FC_QOS;
  const uint32_t hdr = MGMT_HDR_BYTES + (four_addr ? DATA_HDR4_BYTES - DATA_HDR_BYTES : 0) + (qos ? 2 : 0);
  if (len < hdr + LLC_BYTES + ETHERTYPE_BYTES) return;
  // An A-MSDU is never exempt: its further subframes would pass unchecked.
  if (qos && (frame[hdr - 2] & QOS_AMSDU)) return;
  if (memcmp(frame + hdr, llc_snap[0], LLC_SHARED_BYTES) != 0) return;
  const uint32_t oui = oui_of(frame + hdr);
  if (oui != kOuis[0] && oui != kOuis[1] && oui != kOuis[2]) return;
  const uint16_t type = get_be16(frame + hdr + LLC_BYTES);
  if (type == ETH_EAPOL || type == ETH_WAI) msdu->status |= WAL_RX_MSDU_F_EXEMPT;
}

void wal_rx_msdu_own_check(wal_pdev* pdev, wal_rx_msdu* msdu, const uint8_t* frame, uint32_t len) {
  if (!pdev || !msdu || !frame || len < MGMT_HDR_BYTES) return;
  const bool four_addr = (frame[1] & (FC_TO_DS | FC_FROM_DS)) == (FC_TO_DS | FC_FROM_DS);
  bool amsdu = false;
  uint32_t hdr = four_addr ? (uint32_t)HDR_ADDR4 + 6 : (uint32_t)MGMT_HDR_BYTES;
  if (frame[0] & FC_QOS) {
    if (hdr >= len) return;
    amsdu = frame[hdr] & QOS_AMSDU;   // QoS control right after the addresses
    hdr += 2;
  }
  const uint8_t* sa = source_addr(frame, len, hdr, amsdu);
  if (sa && rx_offload_addr_find(pdev, sa) >= 0) msdu->flags |= WAL_RX_MSDU_F2_OWN;
}

int32_t wal_rx_bcn_tim(const uint8_t* body, uint32_t len, uint8_t* count, uint8_t* period, uint8_t* group) {
  *count = *period = *group = 0;
  if (!body) return -1;
  for (uint32_t at = BCN_FIXED_BYTES; at + 2 <= len;) {
    const uint8_t id = body[at], elen = body[at + 1];
    if ((uint32_t)elen > len - at - 2) break;  // runs past the frame: the search ends
    if (id == EID_TIM) {
      if (elen < TIM_MIN_LEN) {
        WLAN_MSG(MSG_LEGACY_ERROR, "beacon: truncated TIM, length %u", elen);
        return -2;
      }
      *count = body[at + 2];
      *period = body[at + 3];
      // A count not below the period is not a DTIM state: group bit 0.
      if (*count >= *period)
        WLAN_MSG(MSG_LEGACY_ERROR, "beacon: DTIM count %u not below period %u", *count, *period);
      else
        *group = body[at + 4] & 1;
      return 0;
    }
    at += 2u + elen;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "beacon: no TIM", 0);
  return -1;
}

bool wal_rx_bcn_send_tim(wal_pdev* pdev, void* vdev, uint32_t group) {
  wal_rx_bcn_msg m = {};
  m.pdev = pdev;
  m.kind = BCN_MSG_KIND;
  m.vdev = vdev;
  m.group = group;
  cmnos_thread_ctxt* power = cmnos_thread_started_count() ? wlan_thread_get(WLAN_THREAD_POWER) : nullptr;
  void* buf = power ? cmnos_thread_msg_buf_try_alloc(power, BCN_MSG, sizeof m) : nullptr;
  if (!buf) {
    // The beacon's DTIM state is lost for this beacon only; the next one
    // carries it again.
    ++g_wal_rx_mpdu_stats.bcn_msg_dropped;
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon: no room for message %u, dropped", BCN_MSG);
    return false;
  }
  memcpy(buf, &m, sizeof m);
  cmnos_thread_msg_buf_send(power);
  return true;
}

bool wal_vdev_beacon_handler(wal_pdev* pdev, wal_vdev* vdev, const uint8_t* frame, uint32_t len) {
  if (!pdev || !vdev || !frame) return false;
  if (vdev->type != WAL_VDEV_TYPE_STA || !(vdev->flags & WAL_VDEV_F_UP) || vdev->tsf_id > 1 || !vdev->bss_peer)
    return false;
  // The local TSF of the vdev's slot when the beacon arrived.
  const uint64_t local =
      whal_wmac_get_cur_time64(pdev->mac_ctx, vdev->tsf_id == 0 ? WHAL_WMAC_SEL_TSF0 : WHAL_WMAC_SEL_TSF1);
  const uint8_t* body = len > MGMT_HDR_BYTES ? frame + MGMT_HDR_BYTES : nullptr;
  const uint32_t body_len = len > MGMT_HDR_BYTES ? len - MGMT_HDR_BYTES : 0;
  bool updated = false;
  if (len >= MGMT_HDR_BYTES && memcmp(frame + HDR_ADDR3, vdev->bss_peer->mac_addr, 6) == 0) {
    if (body_len < BCN_INTVAL_AT + 2) {
      // Too short for the timestamp and the interval: the timing stays.
      WLAN_MSG(MSG_LEGACY_ERROR, "beacon: vdev %u: body of %u bytes, no timing", vdev->vdev_id, body_len);
    } else {
      wal_vdev::wal_vdev_bcn_timing& t = vdev->bcn_timing;
      t.bcn_tsf = wlan_get_le64(body);
      t.bcn_intval = wlan_get_le16(body + BCN_INTVAL_AT);
      t.local_tsf = local;
      ++t.updates;
      updated = true;
    }
  }
  if (vdev->bcn_tim_track) {
    uint8_t count = 0, period = 0, group = 0;
    wal_rx_bcn_tim(body, body_len, &count, &period, &group);
    WLAN_PRINTF(MSG_LEGACY_HIGH, "%x %x %x", BCN_TIM_MARK, (uint32_t)vdev->vdev_id << 16 | count << 8 | period, group);
    wal_rx_bcn_send_tim(pdev, vdev, group);
  }
  return updated;
}

namespace {
// The first MPDU of a PPDU: the PPDU's air time at the last decoded rate
// and the time of the last receive.
[[gnu::noinline]] void ppdu_first_mpdu(wal_rx_ctxt* rx, const wal_rx_msdu* first) {
  wal_pdev* pdev = rx->pdev;
  uint32_t kbps, len;
  memcpy(&kbps, rx->stats_block + offsetof(wal_rx_rate_info, kbps), sizeof kbps);
  if (kbps) {
    memcpy(&len, rx->stats_block + offsetof(wal_rx_rate_info, ppdu_len), sizeof len);
    const uint32_t pre = wal_rx_status_word(first, WAL_RX_SW_LSIG) >> PREAMBLE_SHIFT;
    const uint64_t f = pre == WAL_RX_PREAMBLE_VHT || pre == WAL_RX_PREAMBLE_VHT_BF ? AIR_FACTOR_VHT : AIR_FACTOR;
    pdev->rx_counters.air_time_us += (uint32_t)((uint64_t)len * f / kbps);
  }
  if (!rx->pass_time_taken) {
    rx->pass_time_ms = cmnos_timetick_get_time(TIME_MS);
    rx->pass_time_taken = 1;
  }
  pdev->rx_counters.last_rx_ms = rx->pass_time_ms;
  // The PPDU counted for its transmitter as well as for the pdev.
  if (wal_peer_rx_stats* st = wal_rx_stats_block_rx_part(rx->peer ? rx->peer->stats : nullptr))
    wal_rx_ppdu_stats_count(&st->ppdu, rx->stats_block[offsetof(wal_rx_rate_info, stat_slot)],
                            rx->stats_block[offsetof(wal_rx_rate_info, bw)]);
}

// Peer data event 0x40, built only when a notifier of the peer or of its
// vdev asks for it (the delivery checks again under its locks).
[[gnu::noinline]] void peer_mpdu_event(wal_rx_ctxt* rx, wal_peer* peer, const wal_rx_msdu* first) {
  const wal_vdev* v = peer->vdev;
  const uint32_t want = __atomic_load_n(&peer->data_event_mask, __ATOMIC_RELAXED) |
                        (v ? __atomic_load_n(&v->data_event_mask, __ATOMIC_RELAXED) : 0u);
  if (!(want & WAL_RX_PEER_EV_PPDU)) return;
  uint32_t kbps;
  memcpy(&kbps, rx->stats_block + offsetof(wal_rx_rate_info, kbps), sizeof kbps);
  uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
  const uint32_t len = wal_rx_status_word(first, WAL_RX_SW_MSDU_MARKS) & SW_MPDU_LEN_MASK;
  rec[WAL_RX_PEER_EV_LEN_WORD] = len;
  rec[WAL_RX_PEER_EV_TSF_WORD] = wal_rx_status_word(first, WAL_RX_SW_TSF0);
  if (kbps)
    rec[WAL_RX_PEER_EV_AIR_WORD] = (uint32_t)((uint64_t)len * AIR_FACTOR / kbps);
  else
    ++rx->pdev->rx_counters.ppdu_ev_no_rate;
  memcpy(reinterpret_cast<uint8_t*>(rec) + WAL_RX_PEER_EV_HDR, first->status_buf + 4 * SW_FRAME_COPY,
         WAL_RX_PEER_EV_HDR_BYTES);
  zn_wal_peer_deliver_event(peer, rec, WAL_RX_PEER_EV_PPDU);
}

WLAN_BSS static wal_rx_ps_sta_filter_fn wal_rx_ps_sta_filter;

// The station power-save filters' view of the MPDU: the same record as
// event 0x40, built only for a station vdev with a power-save record.
[[gnu::noinline]] void ps_sta_mpdu(wal_rx_ps_sta_filter_fn fn, wal_peer* peer, const wal_rx_msdu* first) {
  uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
  rec[0] = WAL_RX_PEER_EV_PPDU;
  rec[WAL_RX_PEER_EV_LEN_WORD] = wal_rx_status_word(first, WAL_RX_SW_MSDU_MARKS) & SW_MPDU_LEN_MASK;
  rec[WAL_RX_PEER_EV_TSF_WORD] = wal_rx_status_word(first, WAL_RX_SW_TSF0);
  memcpy(reinterpret_cast<uint8_t*>(rec) + WAL_RX_PEER_EV_HDR, first->status_buf + 4 * SW_FRAME_COPY,
         WAL_RX_PEER_EV_HDR_BYTES);
  fn(peer, rec);
}

// The per-MPDU work of a pass; most data MPDUs of an A-MPDU need none of it.
// The per-MPDU events; with `own_pdev` (a delivered local-ring pass) a
// group data MPDU is also checked for this device's own frames coming back.
[[gnu::always_inline]] inline void mpdu_events(wal_rx_ctxt* rx, wal_rx_msdu* first, wal_pdev* own_pdev,
                                               uint32_t hdr) {
  const uint32_t att = attention(first);
  if (att & WAL_RX_ATTN_FIRST_MPDU) ppdu_first_mpdu(rx, first);
  // A station's power-save record sees its peers' frames (once the station
  // engine registered its filters).
  if (const wal_rx_ps_sta_filter_fn fn = wal_rx_ps_sta_filter)
    if (wal_peer* p = rx->peer)
      if (p->vdev && p->vdev->ps_sta && !(first->flags & WAL_RX_MSDU_F2_DISCARDED)) ps_sta_mpdu(fn, p, first);
  // Management and control MPDUs only (block ack's requests and action
  // frames ride on the event): a message per data frame to each notifier
  // would fill the notifier thread's message ring under load.
  if (att & (ATT_MGMT | ATT_CTRL)) {
    if (rx->peer && !(first->flags & WAL_RX_MSDU_F2_DISCARDED)) peer_mpdu_event(rx, rx->peer, first);
  } else if ((att & ATT_MCAST) && own_pdev && !(first->flags & WAL_RX_MSDU_F2_DISCARDED)) {
    own_frames(own_pdev, first, first->chain_end, hdr);
  }
}
}  // namespace

void wal_rx_ppdu_end_event(wal_pdev* pdev) {
  wal_pdev_event ev = {};
  zn_wal_phy_dev_deliver_event(pdev, &ev, WAL_RX_PDEV_EV_PPDU_END);
}

namespace {
constexpr uint32_t BYTES_LO7 = 0x7f7f7f7f, BYTES_HI = 0x80808080, BYTES_ONE = 0x01010101;
// Adds `nf` to every byte of the signal word `w` but those the MAC did not
// measure (0x80), each byte on its own (modulo 256).
uint32_t add_noise_floor(uint32_t w, uint32_t nf) {
  const uint32_t x = w ^ (WAL_RX_RSSI_NONE * BYTES_ONE);          // 0 in the bytes not measured
  const uint32_t measured = (((x & BYTES_LO7) + BYTES_LO7) | x) & BYTES_HI;
  const uint32_t add = (nf * BYTES_ONE) & ((measured >> 7) * 0xff);
  return ((w & BYTES_LO7) + (add & BYTES_LO7)) ^ ((w ^ add) & BYTES_HI);
}
}  // namespace

wal_rx_meta_pass wal_rx_meta_pass_of(const wal_rx_ctxt* rx) {
  A_ASSERT(rx && rx->pdev && rx->stats_block);
  wal_rx_meta_pass p;
  p.noise_floor = rx->pdev->rx_noise_floor;
  p.chan_mhz = rx->pdev->cur_chan.mhz;
  p.rate_mode = rx->rate_mode;
  memcpy(&p.kbps, rx->stats_block + offsetof(wal_rx_rate_info, kbps), sizeof p.kbps);
  return p;
}

namespace {
// The metadata of one MSDU kept (its first buffer `d`, trimmed to the frame
// by the pop), and its data pointer moved back over the ring's components.
inline void write_meta(const wal_rx_msdu* msdu, wlan_buf_desc* d, uint32_t header_size, const wal_rx_meta_pass& pass) {
  uint8_t* blk = d->block;
  // The pop left the data pointer at the frame, behind the status offset
  // and the components: going back over the components keeps it inside
  // the buffer's data area, and the length grows by as much (it cannot
  // wrap: the pop trimmed it to the buffer, whose size fits 16 bits).
  A_ASSERT(d->data - blk >= (ptrdiff_t)(WAL_RX_LOCAL_DATA_OFFSET + header_size));
  d->data -= header_size;
  d->length = (uint16_t)(d->length + header_size);
  wlan_buf_block_set_data_ptr(blk, d->data);
  const uint8_t* st = msdu->status_buf;
  const uint32_t nf = pass.noise_floor;
  blk[WAL_RX_META_PRESENT] = WAL_RX_META_PRESENT_VALUE;
  memcpy(blk + WAL_RX_META_TSF, st + 4 * WAL_RX_SW_TSF0, 8);
  if (!nf) {
    blk[WAL_RX_META_RSSI_COMB] = st[4 * WAL_RX_SW_RSSI_COMB];
    memcpy(blk + WAL_RX_META_CHAIN_RSSI, st + 4 * WAL_RX_SW_CHAIN_RSSI, 16);
  } else {
    const uint8_t comb = st[4 * WAL_RX_SW_RSSI_COMB];
    blk[WAL_RX_META_RSSI_COMB] = comb == WAL_RX_RSSI_NONE ? comb : (uint8_t)(comb + nf);
    for (uint32_t c = 0; c < 4; ++c)
      wlan_put_le32(blk + WAL_RX_META_CHAIN_RSSI + 4 * c,
                    add_noise_floor(wlan_get_le32(st + 4 * (WAL_RX_SW_CHAIN_RSSI + c)), nf));
  }
  blk[WAL_RX_META_BYTE67] = 0;
  wlan_put_le32(blk + WAL_RX_META_RATE_KBPS, pass.kbps);
  wlan_put_le16(blk + WAL_RX_META_CHAN_MHZ, pass.chan_mhz);
  wlan_put_le16(blk + WAL_RX_META_RATE_MODE, pass.rate_mode);
  memcpy(blk + WAL_RX_META_PPDU_ERR, st + 4 * WAL_RX_SW_PPDU_ERR0, 8);
}
}  // namespace

WLAN_BSS static wal_rx_rtt_hook_fn wal_rx_rtt_hook;
WLAN_BSS uint32_t wal_rx_rtt_dropped;

void wal_rx_register_rtt_hook(wal_rx_rtt_hook_fn fn) { wal_rx_rtt_hook = fn; }
void wal_rx_register_ps_sta_filter(wal_rx_ps_sta_filter_fn fn) { wal_rx_ps_sta_filter = fn; }

namespace {
// A fine-timing-measurement request (public action 32) or measurement (33):
// frame control 0xd0 in the buffer and in the status buffer's copy, then
// the category and action bytes after the 24-byte header.
bool is_ftm_frame(const wal_rx_msdu* first) {
  constexpr uint8_t FC_ACTION = 0xd0, CAT_PUBLIC = 4, ACT_FTM_REQ = 32, ACT_FTM = 33;
  constexpr uint32_t HDR = 24;
  const wlan_buf_desc* b = first->buf_head;
  if (!b || b->length < HDR + 2 || b->data[0] != FC_ACTION) return false;
  if (first->status_buf[4 * SW_FRAME_COPY] != FC_ACTION) return false;
  return b->data[HDR] == CAT_PUBLIC && (b->data[HDR + 1] == ACT_FTM_REQ || b->data[HDR + 1] == ACT_FTM);
}
wal_rx_msdu* last_record(wal_rx_msdu* first, wal_rx_msdu* end) {
  wal_rx_msdu* m = first;
  while (m->next && m->next != end) m = m->next;
  return m;
}
}  // namespace

namespace {
constexpr uint32_t LLC_OFF_MASK = 0x3f, LLC_FAR_SHIFT = 6, LLC_FAR_BACK = 6;
constexpr uint32_t FC1_MORE_FRAG = 0x04, SEQ_FRAG_MASK = 0xf, HDR_SEQ_CTRL = 22;
constexpr uint16_t NO_PEER_ID = 0xffff;

// Whether the MSDU is a fragment: More Fragments set, or a fragment number.
bool is_fragment(const uint8_t* copy) {
  return (copy[1] & FC1_MORE_FRAG) || (copy[HDR_SEQ_CTRL] & SEQ_FRAG_MASK);
}

// The preset route of a fragment or unmarked MSDU: group-addressed ones are
// asked of the offloads (preset 4), unicast ones pass up (1).
constexpr uint32_t RX_LOG_MODULE = 19, RX_LOG_ID_FRAG_ROUTE = 9794, RX_LOG_LEVEL_FRAG_ROUTE = 1;
[[gnu::noinline]] void log_frag_route(uint32_t vdev_id, bool group) {
  const uint32_t preset = group ? (uint32_t)WAL_RX_ROUTE_GROUP : (uint32_t)WAL_RX_ROUTE_PASS;
  wlan_log_write(RX_LOG_ID_FRAG_ROUTE, wlan_log_ctl(RX_LOG_MODULE, RX_LOG_LEVEL_FRAG_ROUTE, 3), group ? 1u : 0u,
                 vdev_id, preset);
  if (group)
    WLAN_MSG(MSG_LEGACY_LOW, "_rx_offload_set_route_80211_frag_msdu: MC/BC vdev %u route %u", vdev_id, preset, 0);
  else
    WLAN_MSG(MSG_LEGACY_LOW, "_rx_offload_set_route_80211_frag_msdu: UC vdev %u route %u", vdev_id, preset, 0);
}
}  // namespace

[[gnu::noinline]] void wal_rx_route_msdus(wal_rx_ctxt* rx, wal_rx_status_handler_fn fn, wal_rx_msdu* first,
                                          const wal_rx_msdu* end, bool data) {
  A_ASSERT(rx && fn && first);
  const wal_peer* peer = rx->peer;
  const uint32_t vdev_id = peer && peer->vdev ? peer->vdev->vdev_id : 0;
  const uint32_t peer_id = peer ? peer->peer_id : NO_PEER_ID;
  const bool group = attention(first) & ATT_MCAST;
  const uint32_t category = rx->pass_category;
  for (wal_rx_msdu* m = first; m && m != end; m = m->next) {
    uint8_t* copy = m->status_buf + 4 * SW_FRAME_COPY;
    const uint32_t msdu_len = wal_rx_status_word(m, WAL_RX_SW_MSDU_LEN) & WAL_RX_SW_MSDU_LEN_MASK;
    const uint32_t have = msdu_len < FRAME_COPY_BYTES ? msdu_len : (uint32_t)FRAME_COPY_BYTES;
    uint8_t* frame = copy;
    uint32_t len = have;
    uint32_t word = WAL_RX_ROUTE_NON_DATA;
    if (data) {
      word = WAL_RX_ROUTE_FRAG;
      const uint32_t w20 = wal_rx_status_word(m, WAL_RX_SW_LLC);
      if ((w20 & WAL_RX_ROUTE_LLC_FOUND) == WAL_RX_ROUTE_LLC_FOUND && have >= MGMT_HDR_BYTES && !is_fragment(copy)) {
        const uint32_t a = w20 & LLC_OFF_MASK, b = (w20 >> LLC_FAR_SHIFT) & LLC_OFF_MASK;
        if ((a > b ? a - b : b - a) <= WAL_RX_ROUTE_LLC_NEAR) {
          word = WAL_RX_ROUTE_LLC;
        } else if (b >= LLC_FAR_BACK && b - LLC_FAR_BACK < have) {
          // The copy from 6 bytes before the far header, as far as the MSDU reaches.
          word = WAL_RX_ROUTE_LLC_FAR;
          frame = copy + (b - LLC_FAR_BACK);
          len = have - (b - LLC_FAR_BACK);
        }
      }
    }
    if (m->status & WAL_RX_MSDU_F_ERROR) word |= WAL_RX_ROUTE_ERROR;
    uint32_t route = WAL_RX_ROUTE_PASS;
    // Unicast fragments and unmarked MSDUs keep the pass-up route; group
    // ones are the offloads' to decide.
    const bool frag = (word & ~WAL_RX_ROUTE_ERROR) == WAL_RX_ROUTE_FRAG;
    if (frag) log_frag_route(vdev_id, group);
    if (!frag || group) {
      route = fn(vdev_id, peer_id, category, frame, len, msdu_len, &word);
      if (route > WAL_RX_ROUTE_MAX) route = WAL_RX_ROUTE_PASS;
      ++rx->pdev->rx_counters.msdus_routed;
    } else {
      word = 0;
    }
    constexpr uint32_t kRouteBits = (uint32_t)WAL_RX_MSDU_DROP_MASK | (uint32_t)WAL_RX_MSDU_MARK;
    m->status = (m->status & ~kRouteBits) | route << WAL_RX_MSDU_DROP_SHIFT |
                ((word & WAL_RX_ROUTE_WOKE) ? (uint32_t)WAL_RX_MSDU_MARK : 0u);
    m->route_flags = (word & WAL_RX_ROUTE_WAKE_FRAME) ? (uint8_t)WAL_RX_MSDU_R_WAKE_FRAME : (uint8_t)0;
  }
}

[[gnu::noinline]] void wal_rx_route_pass(wal_rx_ctxt* rx, wal_rx_status_handler_fn fn, wal_rx_msdu* mpdu_head,
                                         const wal_rx_msdu* end_of_pass) {
  for (wal_rx_msdu* first = mpdu_head; first && first != end_of_pass; first = first->chain_end)
    if (!(first->flags & WAL_RX_MSDU_F2_DISCARDED))
      wal_rx_route_msdus(rx, fn, first, first->chain_end, !(attention(first) & (ATT_MGMT | ATT_CTRL)));
}

uint32_t wal_rx_deliver_pass(wal_pdev* pdev, wal_rx_msdu* mpdu_head, wal_rx_msdu* end_of_pass, uint32_t category) {
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  A_ASSERT(rx);
  wal_rx_ring* ring = &rx->rings[WAL_RX_RING_LOCAL];
  uint32_t delivered = 0;
  if (!mpdu_head || mpdu_head == end_of_pass) return delivered;
  // The pass's metadata values, the same for each MSDU kept.
  const wal_rx_meta_pass meta = wal_rx_meta_pass_of(rx);
  wal_rx_msdu* ftm_last = nullptr;
  const uint32_t hdr = ring->header_size;
  for (wal_rx_msdu* first = mpdu_head; first && first != end_of_pass; first = first->chain_end) {
    wal_rx_msdu* const end = first->chain_end;
    bool drop = first->flags & WAL_RX_MSDU_F2_DISCARDED;
    if (drop) {
      // The MAC filled the ring's buffers in record order, discarded MPDUs
      // included: their buffers are taken too, so that each MPDU after them
      // pops its own, and go back below.
      uint32_t n = 0;
      rx_ring_amsdu_pop(rx, ring, first, end, &n);
    } else {
      const bool single = !first->next || first->next == end;
      if (single) {
        const uint32_t len = wal_rx_status_word(first, WAL_RX_SW_MSDU_LEN) & WAL_RX_SW_MSDU_LEN_MASK;
        drop = rx_ring_msdu_pop(rx, ring, first, nullptr, len) != 0;
        // The drop rules concern frames over several buffers, management
        // and control frames only.
        if (!drop && (first->bufs_held > MAX_BUFS_ONE || (attention(first) & (ATT_MGMT | ATT_CTRL)))) {
          const uint8_t* copy = first->status_buf + 4 * SW_FRAME_COPY;
          drop = wal_rx_mpdu_drop_reason(first, first->bufs_held, copy,
                                         len < FRAME_COPY_BYTES ? len : FRAME_COPY_BYTES) != WAL_RX_DROP_NONE;
        }
      } else {
        uint32_t n = 0;
        drop = rx_ring_amsdu_pop(rx, ring, first, end, &n) != 0;
      }
    }
    if (drop) {
      // Dropped MPDUs stay in the list, marked, so that the handler leaves
      // them alone and their records are recycled with the pass.
      ++g_wal_rx_mpdu_stats.mpdus_dropped;
      rx_ring_amsdu_discard(rx, ring, first, end);
      first->flags |= WAL_RX_MSDU_F2_DISCARDED;
    } else {
      // The data MSDUs' forwarding marks, read from the frames as received;
      // then every MSDU's metadata.
      const bool data = !(attention(first) & (ATT_MGMT | ATT_CTRL));
      // Beacons of the station's own BSS give their timing and DTIM state
      // (the pass's peer is the BSS peer when the AP sent it).
      if (!data && (attention(first) & ATT_MGMT) && rx->peer && first->buf_head &&
          first->buf_head->length >= 1 && first->buf_head->data[0] == FC_BEACON)
        wal_vdev_beacon_handler(pdev, rx->peer->vdev, first->buf_head->data, first->buf_head->length);
      // A ranging frame marks the pass for the ranging hook.
      if (!data && (attention(first) & ATT_MGMT) && rx->driver_mode != PLAT_DRIVER_MODE_FTM && is_ftm_frame(first))
        ftm_last = last_record(first, end);
      for (wal_rx_msdu* m = first; m && m != end; m = m->next) {
        if (!m->buf_head) continue;
        if (data) wal_rx_msdu_fwd_check(m, m->buf_head->data, m->buf_head->length);
        write_meta(m, m->buf_head, hdr, meta);
      }
      ++delivered;
    }
    mpdu_events(rx, first, pdev, hdr);
  }
  // The host offloads' route of each MSDU kept (one test per pass without them).
  if (const wal_rx_status_handler_fn route = __atomic_load_n(&rx->status_handler, __ATOMIC_RELAXED))
    wal_rx_route_pass(rx, route, mpdu_head, end_of_pass);
  if (rx->mpdu_handler) {
    rx->mpdu_handler(rx->mpdu_handler_arg, pdev, mpdu_head, end_of_pass, category);
  } else {
    // Nobody takes the pass: every buffer goes back to the ring.
    rx_ring_amsdu_discard(rx, ring, mpdu_head, end_of_pass);
  }
  // The ranging copies come from the status buffer, which stays with its
  // record until the pass recycles it.
  if (ftm_last) {
    const uint8_t* st = ftm_last->status_buf;
    const wal_rx_rtt_hook_fn hook = wal_rx_rtt_hook;
    if (!hook || hook(pdev, st + WAL_RX_RTT_PPDU_START_OFF, st + WAL_RX_RTT_PPDU_END_OFF, st + WAL_RX_RTT_COMP3_OFF)) {
      ++wal_rx_rtt_dropped;
      WLAN_MSG(MSG_LEGACY_LOW, "rx: ranging copies of a measurement frame dropped (%u)", wal_rx_rtt_dropped);
    }
  }
  return delivered;
}

void wal_rx_mpdu_close(wal_rx_ctxt* rx, wal_rx_msdu* first, wal_rx_msdu* last) {
  // The loop's bad mark (a record with an MSDU length error or no length)
  // and an MPDU-length or FCS error of the last record discard the MPDU; the
  // close checks count it.
  if ((rx->amsdu_flag & WAL_RX_AMSDU_BAD) || (attention(last) & (ATT_MPDU_LEN_ERR | ATT_FCS)))
    first->flags |= WAL_RX_MSDU_F2_DISCARDED;
  // The pass's transmitter, from the first MPDU that closes in it; the
  // later MPDUs of the pass are attributed to it.
  if (!rx->peer) rx->peer = wal_rx_mpdu_find_peer(rx->pdev, first);
  if (rx->peer) wal_rx_peer_stats_update(rx, rx->peer, last);
  wal_rx_mpdu_close_check(first, last, rx->peer);
}

void wal_rx_deliver_mpdus(wal_rx_ctxt* rx) {
  wal_rx_msdu* const end = *rx->mpdu_tail;
  wal_rx_ring* remote = &rx->rings[WAL_RX_RING_REMOTE];
  wal_rx_ring_refill* refill = &rx->refill[WAL_RX_RING_REMOTE];
  // Ring 2's entries the loop gave straight back are published first (only
  // a pass of remote-ring records takes or gives back ring-2 entries).
  const bool remote_pass = rx->pass_select & WAL_RX_SEL_REMOTE;
  if (remote->entries && remote_pass) rx_ring_set_fw_indx(rx->pdev, remote, refill);
  if (rx->pass_select & WAL_RX_SEL_LOCAL) {
    wal_rx_deliver_pass(rx->pdev, rx->mpdu_head, end, rx->pass_category);
  } else {
    for (wal_rx_msdu* f = rx->mpdu_head; f && f != end; f = f->chain_end) {
      // The host's buffers are not read here: a data MPDU's key-handshake
      // exemption comes from the frame's copy in the status buffer, as far
      // as the MSDU reaches.
      if (!(attention(f) & (ATT_MGMT | ATT_CTRL)) && !(f->flags & WAL_RX_MSDU_F2_DISCARDED)) {
        const uint32_t len = wal_rx_status_word(f, WAL_RX_SW_MSDU_LEN) & WAL_RX_SW_MSDU_LEN_MASK;
        wal_rx_msdu_exempt_check(f, f->status_buf + 4 * SW_FRAME_COPY, len < FRAME_COPY_BYTES ? len : FRAME_COPY_BYTES);
      }
      mpdu_events(rx, f, nullptr, 0);
    }
    if (const wal_rx_status_handler_fn route = __atomic_load_n(&rx->status_handler, __ATOMIC_RELAXED))
      wal_rx_route_pass(rx, route, rx->mpdu_head, end);
    if (rx->mpdu_handler) {
      // A remote-ring pass: the host's buffers stay in the host's ring for
      // the handler to indicate; without one they go back.
      rx->mpdu_handler(rx->mpdu_handler_arg, rx->pdev, rx->mpdu_head, end, rx->pass_category);
    } else if (remote->entries) {
      rx_ring_amsdu_discard(rx, remote, rx->mpdu_head, end);
    }
  }
  if (rx->pass_flags & WAL_RX_PASS_PPDU_END) {
    rx->pass_flags &= (uint8_t)~WAL_RX_PASS_PPDU_END;
    wal_rx_ppdu_end_event(rx->pdev);
  }
  // The entries the pass consumed are asked for again (those still held by
  // an open MPDU stay out of the request); a full ring has nothing to ask.
  if (remote->entries && remote->free > 0) rx_ring_req_refill(remote);
}
