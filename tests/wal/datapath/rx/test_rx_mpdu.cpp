// Receive MPDU checks and delivery, fed with status records and frames built
// here as the MAC lays them out: the close checks (MIC, decryption,
// protection), the drop rules of one-record MPDUs, the forwarding marks of
// data MSDUs with every frame cut short, the beacon's TIM and message 59,
// and a local-ring pass reaching the MPDU handler with its buffers.
#include <gtest/gtest.h>
#include <array>

#include <cstddef>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "buf/wlan_buf.h"
#include "core/sim_core.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/rx/rx_test_rings.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/datapath/rx/zn_wal_rx_offload.h"
#include "whal/whal_wmac_recipes.h"
#include "wal/core/zn_wal_peer.h"

namespace {

void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

class RxMpdu : public rx_test::RingFixture {
 protected:
  void SetUp() override {
    RingFixture::SetUp();
    g_wal_rx_mpdu_stats = {};
  }
  // A free record with status word 0 (attention) and word 3 (MPDU start).
  wal_rx_msdu* record(uint32_t att, uint32_t mpdu_start = 0) {
    wal_rx_msdu* m = rx->free_head;
    rx->free_head = m->next;
    m->next = nullptr;
    m->chain_end = nullptr;
    memset(m->status_buf, 0, 576);
    put32(m->status_buf, att);
    put32(m->status_buf + 12, mpdu_start);
    m->flags = 0;
    m->status &= ~(WAL_RX_MSDU_F_ERROR | WAL_RX_MSDU_LEN_MASK | WAL_RX_MSDU_F_FWD | WAL_RX_MSDU_DROP_MASK);
    return m;
  }
};

// Attention bits: 8 management, 9 control, 27 MPDU length, 28 TKIP MIC,
// 29 decryption, 30 FCS. MPDU start: bit 13 encrypted, bits 28-31 cipher (7 none).
TEST_F(RxMpdu, CloseChecksKeepMicErrorsOnlyAloneFromAKnownPeer) {
  alignas(wal_peer) unsigned char peer_mem[sizeof(wal_peer)] = {};
  auto* peer = reinterpret_cast<wal_peer*>(peer_mem);
  const struct {
    const char* what;
    uint32_t att, mpdu_start;
    bool known_peer;
    uint32_t peer_flags;
    uint32_t verdict;
  } cases[] = {
      {"clean", 0, 0, true, 0, WAL_RX_MPDU_KEEP},
      {"MIC alone, known peer", 1u << 28, 0, true, 0, WAL_RX_MPDU_KEEP_ERROR},
      {"MIC alone, no peer", 1u << 28, 0, false, 0, WAL_RX_MPDU_DISCARD},
      {"MIC and FCS", (1u << 28) | (1u << 30), 0, true, 0, WAL_RX_MPDU_DISCARD},
      {"MIC and decryption", (1u << 28) | (1u << 29), 0, true, 0, WAL_RX_MPDU_DISCARD},
      {"MIC and MPDU length", (1u << 28) | (1u << 27), 0, true, 0, WAL_RX_MPDU_DISCARD},
      {"decryption", 1u << 29, 0, true, 0, WAL_RX_MPDU_DISCARD},
      {"unprotected, key forbids", 0, (1u << 13) | (7u << 28), true, 0, WAL_RX_MPDU_DISCARD},
      {"unprotected, key allows", 0, (1u << 13) | (7u << 28), true, 1, WAL_RX_MPDU_KEEP},
      {"unprotected, no peer", 0, (1u << 13) | (7u << 28), false, 0, WAL_RX_MPDU_KEEP},
      {"encrypted with a cipher", 0, (1u << 13) | (4u << 28), true, 0, WAL_RX_MPDU_KEEP},
  };
  uint32_t discards = 0, mics = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peer->peer_flags = c.peer_flags;
    wal_rx_msdu* first = record(0, c.mpdu_start);
    wal_rx_msdu* last = record(c.att);
    first->next = last;
    EXPECT_EQ(c.verdict, wal_rx_mpdu_close_check(first, last, c.known_peer ? peer : nullptr));
    EXPECT_EQ(c.verdict == WAL_RX_MPDU_KEEP_ERROR, (first->status & WAL_RX_MSDU_F_ERROR) != 0);
    EXPECT_EQ(c.verdict == WAL_RX_MPDU_DISCARD, (first->flags & WAL_RX_MSDU_F2_DISCARDED) != 0);
    discards += c.verdict == WAL_RX_MPDU_DISCARD;
    mics += (c.att >> 28) & 1;
  }
  EXPECT_EQ(discards, g_wal_rx_mpdu_stats.mpdus_discarded);
  EXPECT_EQ(mics, g_wal_rx_mpdu_stats.mic_errors);
  // A first record already marked discarded stays discarded.
  wal_rx_msdu* first = record(0);
  first->flags |= WAL_RX_MSDU_F2_DISCARDED;
  EXPECT_EQ(WAL_RX_MPDU_DISCARD, wal_rx_mpdu_close_check(first, first, peer));
}

// Transmitter resolution: peer index in status word 3 bits 0-10; attention
// bit 2 group, 3 index invalid, 4 index timed out; address 2 at status
// bytes 302-307.
TEST_F(RxMpdu, TransmitterIsTheValidEntryOrTheGroupFramesAddress2) {
  wal_peer peers[2] = {};
  auto* pools = static_cast<wal_peer_pools*>(g_wal_soc->peer_pools);
  const uint8_t mac_a[6] = {0x02, 0x00, 0x00, 0x00, 0x0a, 0x01};
  const uint8_t mac_b[6] = {0x02, 0x00, 0x00, 0x00, 0x0b, 0x02};
  const uint8_t mac_c[6] = {0x02, 0x00, 0x00, 0x00, 0x0c, 0x03};
  uint16_t ia = 0, ib = 0;
  wal_sw_peer_key* ka = zn_wal_sw_peer_key_alloc_from(pools->peer_keys, 0, &peers[0]);
  wal_sw_peer_key* kb = zn_wal_sw_peer_key_alloc_from(pools->peer_keys, 0, &peers[1]);
  ASSERT_TRUE(ka && kb);
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    zn_wal_ast_alloc(pdev, mac_a, ka, &ia, 0, 0, 0, 0, 0);
    zn_wal_ast_alloc(pdev, mac_b, kb, &ib, 0, 0, 0, 0, 0);
  }));
  ASSERT_NE(ia, ib);
  auto* t = static_cast<wal_ast_table*>(pdev->ast);
  const uint32_t unused = (ia + 1 != ib) ? ia + 1 : ia + 2;
  const struct {
    const char* what;
    uint32_t att, index;
    const uint8_t* addr2;
    wal_peer* peer;
  } cases[] = {
      {"valid entry", 0, ia, nullptr, &peers[0]},
      {"another valid entry", 0, ib, nullptr, &peers[1]},
      {"index invalid", 1u << 3, ia, nullptr, nullptr},
      {"index timed out", 1u << 4, ia, nullptr, nullptr},
      {"entry not in use", 0, unused, nullptr, nullptr},
      {"index past the table", 0, (uint32_t)t->table_size + t->overflow_count, nullptr, nullptr},
      {"largest index", 0, 0x7ff, nullptr, nullptr},
      {"group frame by address 2", 1u << 2, 0, mac_b, &peers[1]},
      {"group frame from an unknown address", 1u << 2, 0, mac_c, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    wal_rx_msdu* m = record(c.att, c.index);
    if (c.addr2) memcpy(m->status_buf + 302, c.addr2, 6);
    EXPECT_EQ(c.peer, wal_rx_mpdu_find_peer(pdev, m));
  }
}

// Per-peer statistics of each MPDU closing from the peer, from its last
// record: chain words 26-29 (also into the vdev), combined strength word 30
// byte 0 (0x80: none) and the PPDU-end value of word 65 bits 14-18 with
// their quarter-weight running averages, the rate in 100 kbps, FCS errors,
// and the MSDU length of management, control and null-data MPDUs. Of the
// part of the block the statistics reports read (bytes 0-1263), only the
// last receive rate (u16 at byte 700) is written.
TEST_F(RxMpdu, PeerStatisticsFollowEachClosingMpdu) {
  wal_vdev vdev = {};
  wal_peer peer = {};
  alignas(8) static uint8_t block[WAL_PEER_STATS_BLOCK_BYTES];
  memset(block, 0, sizeof block);
  constexpr uint32_t kReported = 1264, kLastRxRate = 700;
  memset(block, 0xa5, kReported);
  peer.vdev = &vdev;
  peer.stats = block;
  const wal_peer_rx_stats* st = wal_rx_peer_stats(&peer);
  ASSERT_NE(nullptr, st);
  const struct {
    const char* what;
    uint32_t att, comb, end, len, kbps, bw;
    uint8_t comb_avg, end_avg;
    uint32_t fcs, non_data;
  } cases[] = {
      {"data, first sample", 0, 0x40, 20, 1500, 65000, 1, 0x40, 20, 0, 0},
      {"management frame", 1u << 8, 0x80, 4, 100, 6000, 0, 0x40, 16, 0, 100},
      {"data with an FCS error", 1u << 30, 0x20, 8, 200, 130000, 2, 0x38, 14, 1, 100},
      {"control frame", 1u << 9, 0x24, 0, 20, 24000, 0, 0x33, 11, 1, 120},
      {"null data", 1u << 7, 0x24, 0, 0, 24000, 0, 0x30, 9, 1, 120},
  };
  uint32_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    wal_rx_msdu* m = record(c.att);
    for (uint32_t w = 0; w < 4; ++w) put32(m->status_buf + 4 * (26 + w), 0x11110000u * (w + 1) + n);
    put32(m->status_buf + 4 * 30, 0xabcd00u | c.comb);
    put32(m->status_buf + 4 * 65, c.end << 14);
    put32(m->status_buf + 4 * 6, c.len);
    wal_rx_rate_info info = {};
    info.kbps = c.kbps;
    info.bw = (uint8_t)c.bw;
    memcpy(rx->stats_block, &info, sizeof info);
    wal_rx_peer_stats_update(rx, &peer, m);
    for (uint32_t w = 0; w < 4; ++w) {
      EXPECT_EQ(0x11110000u * (w + 1) + n, st->chain[w]);
      EXPECT_EQ(0x11110000u * (w + 1) + n, vdev.rx_chain_words[w]);
    }
    EXPECT_EQ(c.comb_avg, st->rssi_comb_avg);
    EXPECT_EQ(c.end, st->ppdu_end);
    EXPECT_EQ(c.end_avg, st->ppdu_end_avg);
    EXPECT_EQ(c.bw, st->rate_class);
    EXPECT_EQ(c.fcs, st->fcs_errors);
    EXPECT_EQ(c.non_data, st->non_data_bytes);
    uint16_t last_rate;
    memcpy(&last_rate, block + kLastRxRate, 2);
    EXPECT_EQ(c.kbps / 100, last_rate);
    ++n;
  }
  EXPECT_EQ(0x24, vdev.rx_rssi_comb);
  for (uint32_t i = 0; i < kReported; ++i) {
    if (i == kLastRxRate || i == kLastRxRate + 1) continue;
    ASSERT_EQ(0xa5, block[i]) << "reported byte " << i;
  }
  EXPECT_EQ(0xa5a5a5a5u, wal_peer_get_stats_word0(&peer));
  EXPECT_EQ(0xa5a5a5a5u, wal_peer_get_stats_word1(&peer));
  // A peer without a statistics block is left alone.
  wal_peer bare = {};
  bare.vdev = &vdev;
  wal_rx_peer_stats_update(rx, &bare, record(0));
  EXPECT_EQ(nullptr, wal_rx_peer_stats(&bare));
}

TEST_F(RxMpdu, OneRecordDropRulesAndTheFilteredControlFrames) {
  // Frame control 0x54: control, subtype 5 (NDP announcement); 0x44 BR poll.
  uint8_t ndpa[16] = {0x54, 0, 0, 0, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
  uint8_t brpoll[16];
  memcpy(brpoll, ndpa, sizeof brpoll);
  brpoll[0] = 0x44;
  const uint8_t rts[16] = {0xb4};
  const struct {
    const char* what;
    uint32_t att, len, bufs;
    const uint8_t* frame;
    uint32_t frame_len;
    uint32_t reason;
  } cases[] = {
      {"management of 23 bytes", 1u << 8, 23, 1, nullptr, 0, WAL_RX_DROP_SHORT_MGMT},
      {"management of 24 bytes", 1u << 8, 24, 1, nullptr, 0, WAL_RX_DROP_NONE},
      {"data over two buffers", 0, 1500, 2, nullptr, 0, WAL_RX_DROP_BUFS},
      {"management over two buffers", 1u << 8, 1500, 2, nullptr, 0, WAL_RX_DROP_NONE},
      {"management over three buffers", 1u << 8, 3000, 3, nullptr, 0, WAL_RX_DROP_BUFS},
      {"NDP announcement", 1u << 9, 16, 1, ndpa, 16, WAL_RX_DROP_NDPA_BRPOLL},
      {"BR poll", 1u << 9, 16, 1, brpoll, 16, WAL_RX_DROP_NDPA_BRPOLL},
      {"NDP announcement of one byte", 1u << 9, 1, 1, ndpa, 1, WAL_RX_DROP_NDPA_BRPOLL},
      {"RTS", 1u << 9, 16, 1, rts, 16, WAL_RX_DROP_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    wal_rx_msdu* m = record(c.att);
    m->status |= (c.len << WAL_RX_MSDU_LEN_SHIFT) & WAL_RX_MSDU_LEN_MASK;
    std::vector<uint8_t> frame(c.frame ? c.frame : rts, (c.frame ? c.frame : rts) + c.frame_len);
    EXPECT_EQ(c.reason, wal_rx_mpdu_drop_reason(m, c.bufs, c.frame_len ? frame.data() : nullptr, c.frame_len));
  }
  EXPECT_TRUE(sim::diag_contains("Filtered out NDPA(0)/BRPOLL(1) - 0, A1 - 2:11:22 A2 - 2:aa:bb;cc"));
  EXPECT_TRUE(sim::diag_contains("Filtered out NDPA(0)/BRPOLL(1) - 1, A1 - 2:11:22 A2 - 2:aa:bb;cc"));
}

// A QoS data frame (from the DS: destination address 1) with LLC/SNAP,
// the EtherType and the first bytes of its payload.
std::vector<uint8_t> qos_frame(uint16_t ethertype, std::vector<uint8_t> payload, bool group = false,
                               bool four_addr = false, bool amsdu = false) {
  std::vector<uint8_t> f(four_addr ? 32 : 26, 0);
  f[0] = 0x88;                        // QoS data
  f[1] = four_addr ? 0x03 : 0x02;     // FromDS (and ToDS)
  f[4] = group ? 0x01 : 0x02;         // address 1
  f[16] = group ? 0x01 : 0x02;        // address 3
  if (amsdu) f[four_addr ? 30 : 24] = 0x80;
  if (amsdu) f.insert(f.end(), 14, 0);  // the subframe header
  const uint8_t snap[] = {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00};
  f.insert(f.end(), snap, snap + 6);
  f.push_back(ethertype >> 8);
  f.push_back(ethertype & 0xff);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

TEST_F(RxMpdu, ForwardingMarksAreReadOnlyFromTheBytesPresent) {
  std::vector<uint8_t> ipv4_igmp(20, 0), ipv4_udp(20, 0), ipv6_mld(48, 0), ipv6_ns(48, 0);
  ipv4_igmp[9] = 2;
  ipv4_udp[9] = 17;
  ipv6_mld[6] = 58;
  ipv6_mld[40] = 143;
  ipv6_ns[6] = 58;
  ipv6_ns[40] = 135;
  const struct {
    const char* what;
    std::vector<uint8_t> frame;
    uint32_t status_set, flags_set;
    uint32_t needed;  // bytes the marks need: any cut below gives none of them
  } cases[] = {
      {"ARP", qos_frame(0x0806, {}), WAL_RX_MSDU_F_FWD, 0, 34},
      {"ARP, four addresses", qos_frame(0x0806, {}, false, true), WAL_RX_MSDU_F_FWD, 0, 40},
      {"ARP in an A-MSDU", qos_frame(0x0806, {}, false, false, true), WAL_RX_MSDU_F_FWD, 0, 48},
      {"IGMP", qos_frame(0x0800, ipv4_igmp), 0, WAL_RX_MSDU_F2_GROUP_REPORT, 44},
      {"UDP", qos_frame(0x0800, ipv4_udp), 0, 0, 0},
      {"MLDv2 report", qos_frame(0x86dd, ipv6_mld), 0, WAL_RX_MSDU_F2_GROUP_REPORT, 75},
      {"neighbour solicitation", qos_frame(0x86dd, ipv6_ns), 0, 0, 0},
      {"group destination", qos_frame(0x0800, ipv4_udp, true), 0, WAL_RX_MSDU_F2_GROUP_DEST, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t len = 0; len <= c.frame.size(); ++len) {
      // The frame in a buffer of exactly `len` bytes: a read past it is a fault.
      std::vector<uint8_t> buf(c.frame.begin(), c.frame.begin() + len);
      wal_rx_msdu* m = record(0);
      wal_rx_msdu_fwd_check(m, buf.data(), len);
      const bool marked = len >= c.needed && c.needed;
      EXPECT_EQ(marked ? c.status_set : 0u, m->status & WAL_RX_MSDU_F_FWD) << len;
      EXPECT_EQ(marked ? c.flags_set : 0u, m->flags & (WAL_RX_MSDU_F2_GROUP_REPORT | WAL_RX_MSDU_F2_GROUP_DEST))
          << len;
      m->next = rx->free_head;  // back for the next length
      rx->free_head = m;
    }
  }
  // EAPOL and WAI clear the reason bits.
  for (uint16_t type : {0x888e, 0x88b4}) {
    wal_rx_msdu* m = record(0);
    m->status |= WAL_RX_MSDU_DROP_MASK;
    const std::vector<uint8_t> f = qos_frame(type, {});
    wal_rx_msdu_fwd_check(m, f.data(), (uint32_t)f.size());
    EXPECT_EQ(0u, m->status & WAL_RX_MSDU_DROP_MASK) << type;
  }
  // An A-MSDU subframe without LLC/SNAP is counted as corrupted.
  std::vector<uint8_t> bad = qos_frame(0x0806, {}, false, false, true);
  bad[40] = 0x12;
  wal_rx_msdu_fwd_check(record(0), bad.data(), (uint32_t)bad.size());
  EXPECT_EQ(1u, g_wal_rx_mpdu_stats.amsdu_corrupted);
  EXPECT_EQ(0, sim::fatal_count());
}

// The key-handshake exemption from data receive's port check: an EAPOL or
// WAI frame alone in its MPDU, marked by the walk of the frame bytes read
// locally and by the check of the status buffer's copy alike; an A-MSDU and
// other EtherTypes are not exempt, and a cut before the EtherType gives no mark.
TEST_F(RxMpdu, KeyHandshakeFramesAloneInTheirMpduAreExempt) {
  std::vector<uint8_t> no_snap = qos_frame(0x888e, {1, 3, 0, 0});
  no_snap[26] = 0x12;
  const struct {
    const char* what;
    std::vector<uint8_t> frame;
    uint32_t needed;  // bytes the exemption needs; 0: never exempt
  } cases[] = {
      {"EAPOL", qos_frame(0x888e, {1, 3, 0, 0}), 34},
      {"WAI", qos_frame(0x88b4, {0, 1, 1, 9}), 34},
      {"EAPOL, four addresses", qos_frame(0x888e, {1, 3, 0, 0}, false, true), 40},
      {"EAPOL to a group", qos_frame(0x888e, {1, 1, 0, 0}, true), 34},
      {"EAPOL in an A-MSDU", qos_frame(0x888e, {1, 3, 0, 0}, false, false, true), 0},
      {"EAPOL without LLC/SNAP", no_snap, 0},
      {"ARP", qos_frame(0x0806, std::vector<uint8_t>(28, 0)), 0},
      {"IPv4", qos_frame(0x0800, std::vector<uint8_t>(20, 0)), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int walk = 0; walk < 2; ++walk)
      for (uint32_t len = 0; len <= c.frame.size(); ++len) {
        std::vector<uint8_t> buf(c.frame.begin(), c.frame.begin() + len);
        wal_rx_msdu* m = record(0);
        m->status &= ~WAL_RX_MSDU_F_EXEMPT;
        if (walk)
          wal_rx_msdu_fwd_check(m, buf.data(), len);
        else
          wal_rx_msdu_exempt_check(m, buf.data(), len);
        EXPECT_EQ(c.needed && len >= c.needed ? WAL_RX_MSDU_F_EXEMPT : 0u, m->status & WAL_RX_MSDU_F_EXEMPT)
            << (walk ? "walk " : "copy ") << len;
        m->next = rx->free_head;
        rx->free_head = m;
      }
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// A group frame whose source address the transmit path recorded lately
// is this device's own frame come back: the source is address 3 of a
// frame from the DS, address 2 of one to the DS or without DS bits,
// address 4 with both, and the subframe's source in an A-MSDU. Unknown
// sources, and frames cut before their source, get no mark.
TEST_F(RxMpdu, OwnGroupFramesComingBackAreMarkedBySource) {
  const uint8_t own[6] = {0x02, 0x77, 0x00, 0x00, 0x00, 0x07};
  const uint8_t other[6] = {0x02, 0x77, 0x00, 0x00, 0x00, 0x08};
  rx_offload_attach(pdev);
  ASSERT_EQ(0u, rx_offload_addr_add(pdev, own));
  const struct {
    const char* what;
    bool to_ds, from_ds, amsdu, known;
    uint32_t sa_at;   // where the test puts the source address
    bool cut;         // the frame ends one byte into the source
    bool marked;
  } cases[] = {
      {"from the DS, address 3", false, true, false, true, 16, false, true},
      {"to the DS, address 2", true, false, false, true, 10, false, true},
      {"no DS, address 2", false, false, false, true, 10, false, true},
      {"four addresses, address 4", true, true, false, true, 24, false, true},
      {"A-MSDU subframe source", false, true, true, true, 26 + 6, false, true},
      {"unknown source", false, true, false, false, 16, false, false},
      {"A-MSDU cut in its subframe source", false, true, true, true, 26 + 6, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> f = qos_frame(0x0800, std::vector<uint8_t>(20, 0), true, c.to_ds && c.from_ds, c.amsdu);
    f[1] = (uint8_t)((c.to_ds ? 0x01 : 0) | (c.from_ds ? 0x02 : 0));
    std::memcpy(f.data() + c.sa_at, c.known ? own : other, 6);
    if (c.cut) f.resize(c.sa_at + 1);
    wal_rx_msdu* m = record(1u << 2);   // attention bit 2: group
    wal_rx_msdu_own_check(pdev, m, f.data(), (uint32_t)f.size());
    EXPECT_EQ(c.marked, (m->flags & WAL_RX_MSDU_F2_OWN) != 0);
    m->next = rx->free_head;
    rx->free_head = m;
  }
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(RxMpdu, TimElementIsSearchedWithinTheBeaconBody) {
  // Body: 12 fixed bytes, then elements.
  auto body = [](std::vector<uint8_t> elems) {
    std::vector<uint8_t> b(12, 0);
    b.insert(b.end(), elems.begin(), elems.end());
    return b;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> body;
    int32_t rc;
    uint8_t count, period, group;
  } cases[] = {
      {"DTIM with group traffic", body({0, 2, 'a', 'b', 5, 4, 0, 3, 1, 0}), 0, 0, 3, 1},
      {"TIM, no group traffic", body({5, 4, 1, 3, 0, 0}), 0, 1, 3, 0},
      {"count not below period", body({5, 4, 3, 3, 1, 0}), 0, 3, 3, 0},
      {"no TIM", body({0, 2, 'a', 'b'}), -1, 0, 0, 0},
      {"TIM too short", body({5, 2, 0, 3}), -2, 0, 0, 0},
      {"element past the end", body({0, 40, 'a', 'b'}), -1, 0, 0, 0},
      {"TIM past the end", body({5, 4, 0, 3}), -1, 0, 0, 0},
      {"body shorter than its fixed fields", std::vector<uint8_t>(7, 5), -1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = c.body;  // exactly the body's bytes
    uint8_t count = 9, period = 9, group = 9;
    EXPECT_EQ(c.rc, wal_rx_bcn_tim(b.data(), (uint32_t)b.size(), &count, &period, &group));
    EXPECT_EQ(c.count, count);
    EXPECT_EQ(c.period, period);
    EXPECT_EQ(c.group, group);
  }
}

std::mutex g_bcn_mu;
std::condition_variable g_bcn_cv;
bool g_bcn_hold = false;
std::vector<wal_rx_bcn_msg> g_bcn_msgs;
void bcn_msg_recorder(void*, void* buf, uint16_t len) {
  std::unique_lock<std::mutex> g(g_bcn_mu);
  ASSERT_EQ(sizeof(wal_rx_bcn_msg), len);
  wal_rx_bcn_msg m;
  memcpy(&m, buf, sizeof m);
  g_bcn_msgs.push_back(m);
  g_bcn_cv.wait(g, [] { return !g_bcn_hold; });
}

// The recorder takes message 59 over from software DTIM, whose handler
// the SoC attach registered.
void take_bcn_msg() {
  wlan_thread_msg_handler_register_var_len_buf(59, nullptr);
  wlan_thread_msg_handler_register_var_len_buf(59, bcn_msg_recorder);
}

TEST_F(RxMpdu, BeaconMessageGoesToThePowerThreadOrIsDroppedAndCounted) {
  g_bcn_msgs.clear();
  g_bcn_hold = false;
  take_bcn_msg();
  int vdev_token = 0;
  bool sent = false;
  ASSERT_TRUE(test_boot::run_on(1, [&] { sent = wal_rx_bcn_send_tim(pdev, &vdev_token, 1); }));
  EXPECT_TRUE(sent);
  ASSERT_TRUE(sim::wait_idle());
  {
    std::lock_guard<std::mutex> g(g_bcn_mu);
    ASSERT_EQ(1u, g_bcn_msgs.size());
    EXPECT_EQ(pdev, g_bcn_msgs[0].pdev);
    EXPECT_EQ(2u, g_bcn_msgs[0].kind);
    EXPECT_EQ(&vdev_token, g_bcn_msgs[0].vdev);
    EXPECT_EQ(1u, g_bcn_msgs[0].group);
    g_bcn_hold = true;  // the power thread stops in the next message
  }
  // While the power thread drains nothing its ring fills: the beacon's
  // message is then dropped and counted, not fatal.
  uint32_t n = 0;
  uint32_t dropped = 0;
  ASSERT_TRUE(test_boot::run_on(1, [&] {
    while (n < 100000 && wal_rx_bcn_send_tim(pdev, &vdev_token, 0)) ++n;
    dropped = g_wal_rx_mpdu_stats.bcn_msg_dropped;
    {
      std::lock_guard<std::mutex> g(g_bcn_mu);
      g_bcn_hold = false;
    }
    g_bcn_cv.notify_all();
  }));
  EXPECT_LT(n, 100000u);
  EXPECT_EQ(1u, dropped);
  EXPECT_EQ(n + 1, g_bcn_msgs.size());
  EXPECT_EQ(0, sim::fatal_count());
}

// A beacon from address 2 `ta` in BSS `bssid`: timestamp, interval 100 TU,
// capabilities, an SSID, then a TIM (count, period, bitmap control 1).
std::vector<uint8_t> beacon(const uint8_t* bssid, uint8_t dtim_count, uint8_t dtim_period) {
  std::vector<uint8_t> f(24, 0);
  f[0] = 0x80;
  memset(&f[4], 0xff, 6);
  memcpy(&f[10], bssid, 6);
  memcpy(&f[16], bssid, 6);
  const uint8_t body[] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,  // timestamp
                          0x64, 0x00, 0x01, 0x00,                          // interval, capabilities
                          0x00, 0x03, 'a',  'b',  'c',                     // SSID
                          0x05, 0x04, dtim_count, dtim_period, 0x01, 0x00};  // TIM
  f.insert(f.end(), body, body + sizeof body);
  return f;
}

// A station vdev up on TSF slot 0 whose BSS peer is `ap`, following the TIM.
struct StaVdev {
  wal_peer ap{};
  wal_vdev v{};
  StaVdev(wal_pdev* pdev) {
    const uint8_t bssid[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x01};
    memcpy(ap.mac_addr, bssid, 6);
    ap.vdev = &v;
    v.pdev = pdev;
    v.vdev_id = 3;
    v.type = WAL_VDEV_TYPE_STA;
    v.flags = WAL_VDEV_F_UP;
    v.tsf_id = 0;
    v.bss_peer = &ap;
    v.bcn_tim_track = 1;
  }
};

// Beacons on a station vdev: its own BSS's (address 3 its BSS peer's)
// update the beacon timing from body bytes 0-7 and 8-9 and the slot's
// TSF; with TIM tracking on, each beacon sends message 59 with the TIM's
// group bit; other vdevs and frames too short for a field change nothing
// they cannot read.
TEST_F(RxMpdu, BeaconOfTheOwnBssGivesItsTimingAndDtimState) {
  g_bcn_msgs.clear();
  g_bcn_hold = false;
  take_bcn_msg();
  const uint8_t other[6] = {0x02, 0x00, 0x00, 0x00, 0x0b, 0x02};
  const struct {
    const char* what;
    uint32_t type, flags, tsf;
    bool own_bss, track;
    uint32_t cut;           // frame bytes kept (0: all)
    uint8_t dtim_count;
    bool updated, msg;
    uint32_t group;
  } cases[] = {
      {"own BSS, DTIM beacon", WAL_VDEV_TYPE_STA, WAL_VDEV_F_UP, 0, true, true, 0, 0, true, true, 1},
      {"own BSS on slot 1, DTIM count 2", WAL_VDEV_TYPE_STA, WAL_VDEV_F_UP, 1, true, true, 0, 2, true, true, 1},
      {"DTIM count not below the period", WAL_VDEV_TYPE_STA, WAL_VDEV_F_UP, 0, true, true, 0, 3, true, true, 0},
      {"own BSS, TIM not followed", WAL_VDEV_TYPE_STA, WAL_VDEV_F_UP, 0, true, false, 0, 0, true, false, 0},
      {"another BSSID", WAL_VDEV_TYPE_STA, WAL_VDEV_F_UP, 0, false, true, 0, 0, false, true, 1},
      {"body without the interval", WAL_VDEV_TYPE_STA, WAL_VDEV_F_UP, 0, true, true, 24 + 9, 0, false, true, 0},
      {"header only", WAL_VDEV_TYPE_STA, WAL_VDEV_F_UP, 0, true, true, 24, 0, false, true, 0},
      {"TIM cut short", WAL_VDEV_TYPE_STA, WAL_VDEV_F_UP, 0, true, true, 24 + 20, 0, true, true, 0},
      {"vdev down", WAL_VDEV_TYPE_STA, 0, 0, true, true, 0, 0, false, false, 0},
      {"access point", WAL_VDEV_TYPE_AP, WAL_VDEV_F_UP, 0, true, true, 0, 0, false, false, 0},
      {"no hardware TSF", WAL_VDEV_TYPE_STA, WAL_VDEV_F_UP, 255, true, true, 0, 0, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StaVdev sta(pdev);
    sta.v.type = c.type;
    sta.v.flags = c.flags;
    sta.v.tsf_id = c.tsf;
    sta.v.bcn_tim_track = c.track;
    std::vector<uint8_t> f = beacon(c.own_bss ? sta.ap.mac_addr : other, c.dtim_count, 3);
    if (c.cut) f.resize(c.cut);
    g_bcn_msgs.clear();
    bool updated = false;
    uint64_t tsf_after = 0;
    ASSERT_TRUE(test_boot::run_on(1, [&] {
      updated = wal_vdev_beacon_handler(pdev, &sta.v, f.data(), (uint32_t)f.size());
      tsf_after = whal_wmac_get_cur_time64(pdev->mac_ctx, c.tsf == 1 ? WHAL_WMAC_SEL_TSF1 : WHAL_WMAC_SEL_TSF0);
    }));
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(c.updated, updated);
    EXPECT_EQ(c.updated ? 1u : 0u, sta.v.bcn_timing.updates);
    if (c.updated) {
      EXPECT_EQ(0x1122334455667788ull, sta.v.bcn_timing.bcn_tsf);
      EXPECT_EQ(100u, sta.v.bcn_timing.bcn_intval);
      EXPECT_EQ(tsf_after, sta.v.bcn_timing.local_tsf);  // the virtual clock stood still
    }
    std::lock_guard<std::mutex> g(g_bcn_mu);
    ASSERT_EQ(c.msg ? 1u : 0u, g_bcn_msgs.size());
    if (c.msg) {
      EXPECT_EQ(pdev, g_bcn_msgs[0].pdev);
      EXPECT_EQ(2u, g_bcn_msgs[0].kind);
      EXPECT_EQ(&sta.v, g_bcn_msgs[0].vdev);
      EXPECT_EQ(c.group, g_bcn_msgs[0].group);
    }
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// What the handler got: per MPDU its first record's flags and status.
struct Handed {
  std::vector<wal_rx_msdu*> firsts;
  uint32_t category = 0;
};
void record_pass(void* arg, wal_pdev*, wal_rx_msdu* first, wal_rx_msdu*, uint32_t category) {
  auto* h = static_cast<Handed*>(arg);
  h->category = category;
  for (wal_rx_msdu* m = first; m; m = m->chain_end) h->firsts.push_back(m);
}

TEST_F(RxMpdu, LocalPassPopsDropsAndHandsTheListOver) {
  rx_test::start_rings(pdev);
  Handed handed;
  wal_rx_set_mpdu_handler(record_pass, &handed);
  wal_rx_ring* ring = &rx->rings[1];
  // The MAC filled the first two posted buffers: an ARP data frame, then a
  // management frame of 23 bytes. A frame starts after the 108-byte status
  // offset and component 0 (4 bytes).
  const std::vector<uint8_t> arp = qos_frame(0x0806, std::vector<uint8_t>(28, 0));
  wlan_buf_desc* b0 = ring->posted_head;
  wlan_buf_desc* b1 = b0->link;
  memcpy(b0->data + 112, arp.data(), arp.size());
  memset(b1->data + 112, 0, 23);
  wal_rx_msdu* data = record(0);
  put32(data->status_buf + 24, (uint32_t)arp.size());   // word 6: MSDU length
  wal_rx_msdu* mgmt = record(1u << 8);
  put32(mgmt->status_buf + 24, 23);
  mgmt->status |= 23u << WAL_RX_MSDU_LEN_SHIFT;
  data->chain_end = mgmt;
  mgmt->chain_end = nullptr;
  const int16_t free_before = ring->free;
  uint32_t delivered = 0;
  ASSERT_TRUE(test_boot::run_on(1, [&] { delivered = wal_rx_deliver_pass(pdev, data, nullptr, 16); }));
  EXPECT_EQ(1u, delivered);
  ASSERT_EQ(2u, handed.firsts.size());
  EXPECT_EQ(16u, handed.category);
  // The data MSDU holds its buffer with the ARP mark: component 0 (4 bytes)
  // after the 108-byte status offset, then the frame.
  EXPECT_EQ(data, handed.firsts[0]);
  ASSERT_EQ(b0, data->buf_head);
  EXPECT_EQ(b0->block + 96 + 108, data->buf_head->data);
  EXPECT_EQ(arp.size() + 4, data->buf_head->length);
  EXPECT_EQ(0, memcmp(arp.data(), data->buf_head->data + 4, arp.size()));
  EXPECT_NE(0u, data->status & WAL_RX_MSDU_F_FWD);
  // The short management frame is marked discarded, its buffer back in the ring.
  EXPECT_NE(0, mgmt->flags & WAL_RX_MSDU_F2_DISCARDED);
  EXPECT_EQ(nullptr, mgmt->buf_head);
  EXPECT_EQ(free_before + 1, ring->free);
  EXPECT_EQ(1u, g_wal_rx_mpdu_stats.mpdus_dropped);
  EXPECT_EQ(0, sim::fatal_count());
}

// A delivered group data MPDU from the DS whose source (address 3) the
// transmit path recorded is marked as the device's own frame; the same
// frame from another source is not.
TEST_F(RxMpdu, DeliveredGroupFrameFromARecordedSourceIsMarkedOwn) {
  rx_test::start_rings(pdev);
  Handed handed;
  wal_rx_set_mpdu_handler(record_pass, &handed);
  rx_offload_attach(pdev);
  const uint8_t own[6] = {0x02, 0x77, 0x00, 0x00, 0x00, 0x07};
  ASSERT_EQ(0u, rx_offload_addr_add(pdev, own));
  wal_rx_ring* ring = &rx->rings[1];
  for (bool known : {true, false}) {
    SCOPED_TRACE(known);
    std::vector<uint8_t> f = qos_frame(0x0800, std::vector<uint8_t>(28, 0), true);
    std::memcpy(f.data() + 16, own, 6);
    if (!known) f[21] ^= 1;
    wlan_buf_desc* b = ring->posted_head;
    memcpy(b->data + 112, f.data(), f.size());   // after the 108-byte status offset and component 0
    wal_rx_msdu* m = record(1u << 2);   // attention bit 2: group
    put32(m->status_buf + 24, (uint32_t)f.size());
    m->chain_end = nullptr;
    handed.firsts.clear();
    ASSERT_TRUE(test_boot::run_on(1, [&] { wal_rx_deliver_pass(pdev, m, nullptr, 16); }));
    ASSERT_EQ(1u, handed.firsts.size());
    EXPECT_EQ(known, (m->flags & WAL_RX_MSDU_F2_OWN) != 0);
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// The receive metadata in the block header of a delivered MSDU's buffer:
// byte 20 2, byte 22 the combined signal strength (status word 30 byte 0),
// bytes 24-31 status words 54 and 55, bytes 32-47 words 26-29, byte 67 0,
// bytes 72-75 the rate in kbps, 76-77 the channel in MHz, 78-79 the rate
// mode, 80-87 words 64 and 65; the noise-floor byte is added to every
// signal byte but those of 0x80 (not measured).
TEST_F(RxMpdu, DeliveredMsduCarriesItsMetadataInTheBlockHeader) {
  rx_test::start_rings(pdev);
  Handed handed;
  wal_rx_set_mpdu_handler(record_pass, &handed);
  wal_rx_ring* ring = &rx->rings[1];
  pdev->cur_chan.mhz = 5180;
  rx->rate_mode = 10;  // VHT80
  const uint32_t kbps = 390000;
  memcpy(rx->stats_block, &kbps, 4);  // the rate record starts with the rate in kbps
  const struct {
    const char* what;
    uint8_t nf;
    uint32_t comb_word;
    uint8_t comb;
    uint8_t chains[16];
  } cases[] = {
      {"no noise floor", 0, 0x1d, 0x1d,
       {0x30, 0x20, 0x10, 0x80, 0x80, 0x03, 0x02, 0x01, 0x44, 0x33, 0x22, 0x11, 0xfe, 0x80, 0x80, 0x80}},
      {"noise floor 5", 5, 0x1d, 0x22,
       {0x35, 0x25, 0x15, 0x80, 0x80, 0x08, 0x07, 0x06, 0x49, 0x38, 0x27, 0x16, 0x03, 0x80, 0x80, 0x80}},
      {"noise floor 5, no combined strength", 5, 0x80, 0x80,
       {0x35, 0x25, 0x15, 0x80, 0x80, 0x08, 0x07, 0x06, 0x49, 0x38, 0x27, 0x16, 0x03, 0x80, 0x80, 0x80}},
  };
  const std::vector<uint8_t> frame = qos_frame(0x0800, std::vector<uint8_t>(40, 0x45));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pdev->rx_noise_floor = c.nf;
    handed = {};
    wlan_buf_desc* b = ring->posted_head;
    ASSERT_NE(nullptr, b);
    const uint8_t kind = b->block[5];
    memset(b->block + 20, 0xee, 76);
    memcpy(b->data + 112, frame.data(), frame.size());
    wal_rx_msdu* m = record(0);
    put32(m->status_buf + 24, (uint32_t)frame.size());  // word 6: MSDU length
    put32(m->status_buf + 4 * 26, 0x80102030);
    put32(m->status_buf + 4 * 27, 0x01020380);
    put32(m->status_buf + 4 * 28, 0x11223344);
    put32(m->status_buf + 4 * 29, 0x808080fe);
    put32(m->status_buf + 4 * 30, c.comb_word);
    put32(m->status_buf + 4 * 54, 0x11223344);
    put32(m->status_buf + 4 * 55, 0x55667788);
    put32(m->status_buf + 4 * 64, 0xa0000001);
    put32(m->status_buf + 4 * 65, 0x00c00002);
    m->chain_end = nullptr;
    uint32_t delivered = 0;
    ASSERT_TRUE(test_boot::run_on(1, [&] { delivered = wal_rx_deliver_pass(pdev, m, nullptr, 0); }));
    ASSERT_EQ(1u, delivered);
    ASSERT_EQ(1u, handed.firsts.size());
    ASSERT_EQ(b, m->buf_head);
    const uint8_t* h = b->block;
    EXPECT_EQ(2, h[20]);
    EXPECT_EQ(c.comb, h[22]);
    const uint8_t tsf[8] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
    EXPECT_EQ(0, memcmp(tsf, h + 24, 8));
    EXPECT_EQ(0, memcmp(c.chains, h + 32, 16));
    EXPECT_EQ(0, h[67]);
    const uint8_t rate[4] = {0x70, 0xf3, 0x05, 0x00};  // 390000
    EXPECT_EQ(0, memcmp(rate, h + 72, 4));
    EXPECT_EQ(0x3c, h[76]);  // 5180
    EXPECT_EQ(0x14, h[77]);
    EXPECT_EQ(10, h[78]);
    EXPECT_EQ(0, h[79]);
    const uint8_t err[8] = {0x01, 0x00, 0x00, 0xa0, 0x02, 0x00, 0xc0, 0x00};
    EXPECT_EQ(0, memcmp(err, h + 80, 8));
    // The buffer layer's bytes stay its own; the data pointer it keeps and
    // the descriptor's both stand at component 0, the frame after it.
    EXPECT_EQ(kind, h[5]);
    EXPECT_EQ(b->block + 96 + 108, b->data);
    EXPECT_EQ(b->data, wlan_buf_block_data_ptr(h));
    EXPECT_EQ(frame.size() + 4, b->length);
    EXPECT_EQ(0, memcmp(frame.data(), b->data + 4, frame.size()));
    ASSERT_TRUE(test_boot::run_on(1, [&] { rx_ring_amsdu_discard(rx, ring, m, nullptr); }));
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// Peer data event 0x40 as a notifier gets it: {0x40, MPDU length, 0, PPDU
// timestamp, air time (us)}, then the 802.11 header as received.
struct PeerEv {
  uint32_t w[5];
  uint8_t hdr[52];
  uint8_t after[4];
};
std::mutex g_ev_mu;
std::vector<PeerEv> g_peer_evs;
void on_peer_ev(wal_peer*, const uint32_t* rec) {
  PeerEv e;
  memcpy(e.w, rec, sizeof e.w);
  memcpy(e.hdr, reinterpret_cast<const uint8_t*>(rec) + 20, sizeof e.hdr);
  memcpy(e.after, reinterpret_cast<const uint8_t*>(rec) + 72, sizeof e.after);
  std::lock_guard<std::mutex> g(g_ev_mu);
  g_peer_evs.push_back(e);
}

// Every local-ring pass: for the first MPDU of a PPDU the pdev's air time
// grows by length x 8000 / kbps (x 32000 for VHT, whose length counts
// 4-byte units) and the last receive time is set; each kept management or
// control MPDU of a known peer raises peer data event 0x40 (MPDU length from status word 15
// bits 0-13, timestamp word 54, its air time, status bytes 292-343).
TEST_F(RxMpdu, PassesCountAirTimeAndRaisePeerEvents) {
  rx_test::start_rings(pdev);
  Handed handed;
  wal_rx_set_mpdu_handler(record_pass, &handed);
  wal_rx_ring* ring = &rx->rings[1];
  wal_vdev v{};
  v.pdev = pdev;
  v.type = WAL_VDEV_TYPE_STA;
  wal_event_list_init(&v.events);
  zn_wal_vdev_notif_init(&v);
  wal_peer* peer = nullptr;
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x2b};
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    EXPECT_EQ(0, wal_peer_alloc(&v, &peer, mac, nullptr, this, WAL_PEER_TYPE_BSS, nullptr));
    if (peer) {
      EXPECT_EQ(0u, wal_register_data_event_notif(peer, &v, on_peer_ev, 0x40));
    }
  }));
  ASSERT_NE(nullptr, peer);
  const wal_peer_rx_stats* pst = wal_rx_peer_stats(peer);
  ASSERT_NE(nullptr, pst);
  // The PPDUs are counted for the transmitter as for the pdev: here as
  // legacy OFDM rate code 3 (6 Mb/s), one stream, 20 MHz.
  constexpr uint8_t kSlot = 3;
  constexpr uint32_t kFirst = 1u << 0, kMgmt = 1u << 8, kCtrl = 1u << 9;  // attention bits
  const struct {
    const char* what;
    uint32_t preamble, kbps, ppdu_len;
    uint32_t att;          // beyond the MSDU's own
    bool discard, known_peer;
    uint32_t air, ev_air;  // pdev air time added, the event's air time
    bool event;
  } cases[] = {
      {"legacy 6 Mbps", 4, 6000, 1500, kFirst | kMgmt, false, true, 2000, 133, true},
      {"VHT, length in 4-byte units", 12, 390000, 375, kFirst | kMgmt, false, true, 30, 2, true},
      {"later MPDU of the PPDU", 12, 390000, 375, kCtrl, false, true, 0, 2, true},
      {"no rate", 4, 0, 1500, kFirst | kMgmt, false, true, 0, 0, true},
      {"data: no event", 4, 6000, 1500, kFirst, false, true, 2000, 0, false},
      {"discarded", 4, 6000, 1500, kFirst | kMgmt, true, true, 2000, 0, false},
      {"unknown transmitter", 4, 6000, 1500, kFirst | kMgmt, false, false, 2000, 0, false},
  };
  const std::vector<uint8_t> frame = qos_frame(0x0800, std::vector<uint8_t>(60, 0x45));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard<std::mutex> g(g_ev_mu);
      g_peer_evs.clear();
    }
    handed = {};
    const uint32_t no_rate = pdev->rx_counters.ppdu_ev_no_rate;
    const uint32_t air = pdev->rx_counters.air_time_us;
    memcpy(rx->stats_block, &c.kbps, 4);
    memcpy(rx->stats_block + 4, &c.ppdu_len, 4);
    rx->stats_block[offsetof(wal_rx_rate_info, stat_slot)] = kSlot;
    rx->stats_block[offsetof(wal_rx_rate_info, bw)] = 0;
    const uint32_t ppdus = pst->ppdu.mcs[0][kSlot], streams = pst->ppdu.nss[0][0], bws = pst->ppdu.bw[0][0];
    rx->peer = c.known_peer ? peer : nullptr;
    wlan_buf_desc* b = ring->posted_head;
    ASSERT_NE(nullptr, b);
    memcpy(b->data + 112, frame.data(), frame.size());
    wal_rx_msdu* m = record(c.att);
    put32(m->status_buf + 24, (uint32_t)frame.size());                    // word 6: MSDU length
    m->status |= (uint32_t)frame.size() << WAL_RX_MSDU_LEN_SHIFT;
    put32(m->status_buf + 4 * 15, 3u << 14 | 100);                        // first and last MSDU, MPDU length 100
    put32(m->status_buf + 4 * 31, c.preamble << 24);
    put32(m->status_buf + 4 * 54, 0xabcdef01);
    for (uint32_t i = 0; i < 56; ++i) m->status_buf[292 + i] = (uint8_t)(0x10 + i);
    if (c.discard) m->flags |= WAL_RX_MSDU_F2_DISCARDED;
    m->chain_end = nullptr;
    ASSERT_TRUE(test_boot::run_on(1, [&] { wal_rx_deliver_pass(pdev, m, nullptr, 0); }));
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(c.air, pdev->rx_counters.air_time_us - air);
    EXPECT_EQ(c.event && !c.kbps ? 1u : 0u, pdev->rx_counters.ppdu_ev_no_rate - no_rate);
    const uint32_t counted = (c.att & kFirst) && c.known_peer ? 1u : 0u;
    EXPECT_EQ(counted, pst->ppdu.mcs[0][kSlot] - ppdus);
    EXPECT_EQ(counted, pst->ppdu.nss[0][0] - streams);
    EXPECT_EQ(counted, pst->ppdu.bw[0][0] - bws);
    {
      std::lock_guard<std::mutex> g(g_ev_mu);
      ASSERT_EQ(c.event ? 1u : 0u, g_peer_evs.size());
      if (c.event) {
        const PeerEv& e = g_peer_evs[0];
        EXPECT_EQ(0x40u, e.w[0]);
        EXPECT_EQ(100u, e.w[1]);
        EXPECT_EQ(0xabcdef01u, e.w[3]);
        EXPECT_EQ(c.ev_air, e.w[4]);
        for (uint32_t i = 0; i < 52; ++i) ASSERT_EQ((uint8_t)(0x10 + i), e.hdr[i]) << i;
        const uint8_t zero[4] = {};
        EXPECT_EQ(0, memcmp(zero, e.after, 4)) << "only 52 header bytes travel";
      }
    }
    ASSERT_TRUE(test_boot::run_on(1, [&] { rx_ring_amsdu_discard(rx, ring, m, nullptr); }));
  }
  rx->peer = nullptr;
  EXPECT_EQ(0, sim::fatal_count());
}

// A beacon of the station's own BSS in a local-ring pass reaches the vdev's
// beacon handler: the pass's peer is the BSS peer.
TEST_F(RxMpdu, LocalPassGivesTheOwnBssBeaconToTheVdev) {
  rx_test::start_rings(pdev);
  Handed handed;
  wal_rx_set_mpdu_handler(record_pass, &handed);
  g_bcn_msgs.clear();
  g_bcn_hold = false;
  take_bcn_msg();
  StaVdev sta(pdev);
  const std::vector<uint8_t> f = beacon(sta.ap.mac_addr, 0, 1);
  wal_rx_ring* ring = &rx->rings[1];
  wlan_buf_desc* b = ring->posted_head;
  ASSERT_NE(nullptr, b);
  memcpy(b->data + 112, f.data(), f.size());
  wal_rx_msdu* m = record(1u << 8);
  put32(m->status_buf + 24, (uint32_t)f.size());
  m->status |= (uint32_t)f.size() << WAL_RX_MSDU_LEN_SHIFT;
  memcpy(m->status_buf + 292, f.data(), f.size());
  m->chain_end = nullptr;
  rx->peer = &sta.ap;
  ASSERT_TRUE(test_boot::run_on(1, [&] { EXPECT_EQ(1u, wal_rx_deliver_pass(pdev, m, nullptr, 17)); }));
  rx->peer = nullptr;
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, sta.v.bcn_timing.updates);
  EXPECT_EQ(100u, sta.v.bcn_timing.bcn_intval);
  {
    std::lock_guard<std::mutex> g(g_bcn_mu);
    ASSERT_EQ(1u, g_bcn_msgs.size());
    EXPECT_EQ(1u, g_bcn_msgs[0].group);
  }
  ASSERT_TRUE(test_boot::run_on(1, [&] { rx_ring_amsdu_discard(rx, ring, m, nullptr); }));
  EXPECT_EQ(0, sim::fatal_count());
}


// Ranging: a pass carrying a fine-timing-measurement request (public action
// 32) or measurement (33) calls the ranging hook once, after the handler,
// with the PPDU start (status bytes 104-143), PPDU end (144-291) and
// component 3 (44-99) of the frame's last record; other action frames do
// not; a hook without a buffer, or none registered, drops and counts.
std::vector<std::array<const uint8_t*, 3>> g_rtt_calls;
uint32_t g_rtt_result;
uint32_t rtt_hook(wal_pdev*, const uint8_t* start, const uint8_t* end, const uint8_t* comp3) {
  g_rtt_calls.push_back({start, end, comp3});
  return g_rtt_result;
}

TEST_F(RxMpdu, MeasurementFramesGoToTheRangingHook) {
  rx_test::start_rings(pdev);
  Handed handed;
  wal_rx_set_mpdu_handler(record_pass, &handed);
  const uint8_t ta[6] = {0x02, 0, 0, 0, 0, 0x42}, me[6] = {0x02, 0, 0, 0, 0, 0x01};
  struct Case {
    const char* name;
    uint8_t category, action;
    bool copy_fc;          // the status buffer's copy has frame control 0xd0
    bool hooked;
    uint32_t result;
    uint32_t calls, dropped;
  } cases[] = {
      {"measurement", 4, 33, true, true, 0, 1, 0},
      {"measurement request", 4, 32, true, true, 0, 1, 0},
      {"another public action", 4, 34, true, true, 0, 0, 0},
      {"block-ack category", 3, 33, true, true, 0, 0, 0},
      {"status copy not an action frame", 4, 33, false, true, 0, 0, 0},
      {"the hook has no buffer", 4, 33, true, true, 1, 1, 1},
      {"no hook", 4, 33, true, false, 0, 0, 1},
  };
  wal_rx_ring* ring = &rx->rings[1];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_rtt_calls.clear();
    g_rtt_result = c.result;
    wal_rx_register_rtt_hook(c.hooked ? rtt_hook : nullptr);
    const uint32_t dropped = wal_rx_rtt_dropped;
    std::vector<uint8_t> f = {0xd0, 0, 0, 0};
    f.insert(f.end(), me, me + 6);
    f.insert(f.end(), ta, ta + 6);
    f.insert(f.end(), ta, ta + 6);
    f.insert(f.end(), {0, 0, c.category, c.action, 1, 2, 3, 4});
    wlan_buf_desc* b = ring->posted_head;
    ASSERT_NE(nullptr, b);
    memcpy(b->data + 112, f.data(), f.size());
    wal_rx_msdu* m = record(1u << 8);
    put32(m->status_buf + 24, (uint32_t)f.size());
    m->status |= (uint32_t)f.size() << WAL_RX_MSDU_LEN_SHIFT;
    memcpy(m->status_buf + 292, f.data(), f.size());
    if (!c.copy_fc) m->status_buf[292] = 0x80;
    m->chain_end = nullptr;
    handed.firsts.clear();
    ASSERT_TRUE(test_boot::run_on(1, [&] { wal_rx_deliver_pass(pdev, m, nullptr, 17); }));
    EXPECT_EQ(1u, handed.firsts.size()) << "the frame goes to the handler all the same";
    ASSERT_EQ(c.calls, g_rtt_calls.size());
    if (c.calls) {
      EXPECT_EQ(m->status_buf + 104, g_rtt_calls[0][0]);
      EXPECT_EQ(m->status_buf + 144, g_rtt_calls[0][1]);
      EXPECT_EQ(m->status_buf + 44, g_rtt_calls[0][2]);
    }
    EXPECT_EQ(dropped + c.dropped, wal_rx_rtt_dropped);
    ASSERT_TRUE(test_boot::run_on(1, [&] { rx_ring_amsdu_discard(rx, ring, m, nullptr); }));
  }
  wal_rx_register_rtt_hook(nullptr);
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace

namespace {
// What the host offloads' status handler was asked, and what it answers.
struct RouteAsk {
  uint32_t calls = 0, vdev = 0, peer = 0, category = 0, copy_len = 0, msdu_len = 0, word = 0;
  const uint8_t* frame = nullptr;
  uint32_t result = 0, set_bits = 0;
};
RouteAsk g_route;
uint32_t route_handler(uint32_t vdev, uint32_t peer, uint32_t category, uint8_t* frame, uint32_t copy_len,
                       uint32_t msdu_len, uint32_t* word) {
  ++g_route.calls;
  g_route.vdev = vdev;
  g_route.peer = peer;
  g_route.category = category;
  g_route.frame = frame;
  g_route.copy_len = copy_len;
  g_route.msdu_len = msdu_len;
  g_route.word = *word;
  *word |= g_route.set_bits;
  return g_route.result;
}
}  // namespace

// Each MSDU's route from the offloads' status handler, asked with the
// frame's copy (status word 73 on) and a word preset by its kind: 0x10000
// when the MAC found the LLC header (word 20 bits 12 and 13) with header
// offsets (bits 0-5, 6-11) at most 12 apart, the whole copy; 0x20000 when
// further apart, from 6 bytes before offset b (bits 6-11), 246 - b bytes;
// 0x50000 for fragments and unmarked MSDUs, asked only when group
// addressed (unicast ones keep route 1); 0x90000 for management MSDUs;
// bit 21 with the error bit. The route goes into the flag word's bits
// 20-22 (above 3 counts as 1), word bit 0 into the mark (bit 27), word bit
// 22 into the record's wake-frame flag.
TEST_F(RxMpdu, OffloadRouteOfEachMsduComesFromTheStatusHandler) {
  wal_vdev v{};
  v.vdev_id = 1;
  wal_peer p{};
  p.vdev = &v;
  p.peer_id = 7;
  rx->peer = &p;
  rx->pass_category = 5;
  const uint32_t kFound = 3u << 12;
  const struct {
    const char* what;
    uint32_t att, w20, msdu_len;
    bool data, error, frag;
    uint32_t result, set_bits;
    bool asked;
    uint32_t word, copy_off, copy_len, route;
    bool mark, wake;
    const char* preset_log = nullptr;  // fragments and unmarked MSDUs: "UC" or "MC/BC"
  } rows[] = {
      {"LLC where expected", 0, kFound | 24u << 6 | 24u, 300, true, false, false, 0, 0, true, 0x10000, 0, 240, 0,
       false, false},
      {"offsets 12 apart", 0, kFound | 36u << 6 | 24u, 100, true, false, false, 3, 0, true, 0x10000, 0, 100, 3,
       false, false},
      {"offsets 13 apart", 0, kFound | 37u << 6 | 24u, 300, true, false, false, 1, 0, true, 0x20000, 31, 209, 1,
       false, false},
      {"only bit 12: unmarked unicast", 0, 1u << 12 | 24u << 6 | 24u, 300, true, false, false, 0, 0, false, 0, 0, 0,
       1, false, false, "UC vdev 1 route 1"},
      {"unmarked group", 1u << 2, 0, 300, true, false, false, 0, 0, true, 0x50000, 0, 240, 0, false, false,
       "MC/BC vdev 1 route 4"},
      {"group fragment", 1u << 2, kFound | 24u << 6 | 24u, 300, true, false, true, 1, 0, true, 0x50000, 0, 240, 1,
       false, false, "MC/BC vdev 1 route 4"},
      {"management", 1u << 8, 0, 60, false, false, false, 0, 0, true, 0x90000, 0, 60, 0, false, false},
      {"errored", 0, kFound | 24u << 6 | 24u, 300, true, true, false, 1, 0, true, 0x210000, 0, 240, 1, false, false},
      {"route above 3", 0, kFound | 24u << 6 | 24u, 300, true, false, false, 7, 0, true, 0x10000, 0, 240, 1, false,
       false},
      {"woke and wake frame", 0, kFound | 24u << 6 | 24u, 300, true, false, false, 1, 1u << 0 | 1u << 22, true,
       0x10000, 0, 240, 1, true, true},
  };
  for (const auto& k : rows) {
    SCOPED_TRACE(k.what);
    g_route = {};
    g_route.result = k.result;
    g_route.set_bits = k.set_bits;
    wal_rx_msdu* m = record(k.att);
    put32(m->status_buf + 24, k.msdu_len);
    put32(m->status_buf + 80, k.w20);
    uint8_t* copy = m->status_buf + 292;
    copy[0] = k.data ? 0x08 : 0xd0;
    if (k.frag) copy[1] = 0x04;
    if (k.error) m->status |= WAL_RX_MSDU_F_ERROR;
    m->status |= WAL_RX_MSDU_MARK | 1u << 20;  // a stale mark, and the loop's route 1
    m->route_flags = 0;
    const uint32_t asked_before = pdev->rx_counters.msdus_routed;
    sim::diag_clear();
    // The preset's line is a low-level one, per MSDU.
    const uint32_t level = msg_enabled_level;
    msg_enabled_level = MSG_LEGACY_LOW;
    ASSERT_TRUE(test_boot::run_on(1, [&] { wal_rx_route_msdus(rx, route_handler, m, nullptr, k.data); }));
    msg_enabled_level = level;
    EXPECT_EQ(k.preset_log != nullptr, sim::diag_contains("_rx_offload_set_route_80211_frag_msdu"));
    if (k.preset_log) {
      EXPECT_TRUE(sim::diag_contains(k.preset_log));
    }
    EXPECT_EQ(k.asked ? 1u : 0u, g_route.calls);
    EXPECT_EQ(k.asked ? 1u : 0u, pdev->rx_counters.msdus_routed - asked_before);
    if (k.asked) {
      EXPECT_EQ(1u, g_route.vdev);
      EXPECT_EQ(7u, g_route.peer);
      EXPECT_EQ(5u, g_route.category);
      EXPECT_EQ(k.word, g_route.word);
      EXPECT_EQ(copy + k.copy_off, g_route.frame);
      EXPECT_EQ(k.copy_len, g_route.copy_len);
      EXPECT_EQ(k.msdu_len, g_route.msdu_len);
    }
    EXPECT_EQ(k.route, (m->status >> 20) & 7);
    EXPECT_EQ(k.mark, (m->status & WAL_RX_MSDU_MARK) != 0);
    EXPECT_EQ(k.wake, (m->route_flags & 1) != 0);
    m->status &= ~WAL_RX_MSDU_F_ERROR;
    m->next = rx->free_head;
    rx->free_head = m;
  }
  rx->peer = nullptr;
  EXPECT_EQ(0, sim::fatal_count());
}
