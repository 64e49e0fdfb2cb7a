// The receive history rings (ring events, reaped records, status
// snapshots) and the 36-byte receive packet-log record as the host's packet
// log decodes it.
#include <gtest/gtest.h>
#include <string.h>

#include <array>
#include <deque>
#include <vector>

#include "os/wlan_bits.h"
#include "tests/wal/datapath/rx/rx_test_rings.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/zn_wal_pkt_info.h"
#include "wal/datapath/rx/zn_wal_rx.h"

namespace {

class RxHist : public rx_test::RingFixture {
 protected:
  static uint32_t Word(const uint8_t* r, uint32_t off) { return wlan_get_le32(r + off); }
};

// Ring 0 keeps 16 events: the 17th overwrites the first. Ring 2 keeps 32;
// a ring number above 2 writes nothing and takes no sequence number.
TEST_F(RxHist, RingEventsWrapAtTheirSize) {
  ASSERT_NE(nullptr, rx->hist);
  on_be([&] {
    for (uint32_t i = 0; i < 17; ++i) wal_rx_ring_hist_record(rx, 0, 100 + i, i, 2 * i, 3 * i, 0x77);
  });
  const uint8_t* first = wal_rx_hist_entry(rx, WAL_RX_HIST_RING0, 0);
  const uint8_t* second = wal_rx_hist_entry(rx, WAL_RX_HIST_RING0, 1);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(116u, Word(first, 8)) << "the 17th event in the first slot";
  EXPECT_EQ(101u, Word(second, 8));
  EXPECT_EQ(Word(second, 0) + 15, Word(first, 0)) << "one sequence number per record";
  EXPECT_EQ(0, first[12]);                         // ring number
  EXPECT_EQ(16u, Word(first, 28));
  EXPECT_EQ(32u, Word(first, 32));
  EXPECT_EQ(48u, Word(first, 36));
  EXPECT_EQ(0x77u, Word(first, 40));
  EXPECT_EQ(rx->state, Word(first, 4));
  EXPECT_EQ(nullptr, wal_rx_hist_entry(rx, WAL_RX_HIST_RING0, 16));
  const uint32_t seq = g_wal_soc->hist_seq;
  on_be([&] { wal_rx_ring_hist_record(rx, 3, 1, 0, 0, 0, 0); });
  EXPECT_EQ(seq, g_wal_soc->hist_seq);
  on_be([&] {
    for (uint32_t i = 0; i < 33; ++i) wal_rx_ring_hist_record(rx, 2, 200 + i, 0, 0, 0, 0);
  });
  EXPECT_EQ(232u, Word(wal_rx_hist_entry(rx, WAL_RX_HIST_RING2, 0), 8));
  EXPECT_EQ(2, wal_rx_hist_entry(rx, WAL_RX_HIST_RING2, 0)[12]);
  EXPECT_EQ(201u, Word(wal_rx_hist_entry(rx, WAL_RX_HIST_RING2, 1), 8));
}

// A reaped-record entry carries the record's address word, buffers and flag
// halves; a status snapshot its two values and the pdev's counters.
TEST_F(RxHist, ReapAndStatusRecords) {
  wal_rx_msdu m{};
  m.paddr_hi = 0x1234;
  m.status = 0xabcd5678;
  pdev->data_rx_counters[0] = 7;
  pdev->data_rx_counters[11] = 9;
  on_be([&] {
    wal_rx_hist_record_reap(rx, 0x55, 0x00ab00cd, &m, 1, 2, 3);
    wal_rx_hist_record_ring_status(pdev, rx, 0x10, 0x20);
  });
  const uint8_t* r = wal_rx_hist_entry(rx, WAL_RX_HIST_REAP, 0);
  EXPECT_EQ(0x55u, Word(r, 8));
  EXPECT_EQ(0xab, r[12]);
  EXPECT_EQ(0xcd, r[13]);
  EXPECT_EQ(0x1234u, Word(r, 16));
  EXPECT_EQ(0xabcdu, wlan_get_le16(r + 28));
  EXPECT_EQ(0x5678u, wlan_get_le16(r + 30));
  EXPECT_EQ(1u, Word(r, 32));
  EXPECT_EQ(3u, Word(r, 40));
  EXPECT_EQ(0u, Word(r, 44));
  const uint8_t* s = wal_rx_hist_entry(rx, WAL_RX_HIST_RING_STATUS, 0);
  EXPECT_EQ(0x10u, wlan_get_le16(s + 8));
  EXPECT_EQ(0x20u, wlan_get_le16(s + 10));
  EXPECT_EQ(7u, Word(s, 12));
  EXPECT_EQ(9u, Word(s, 12 + 4 * 11));
  EXPECT_EQ(Word(r, 0) + 1, Word(s, 0));
}

// ---- the receive packet-log record through the packet-info service ----
struct Sent {
  std::vector<uint8_t> bytes;
};
std::deque<std::array<uint8_t, 1024>> g_store;
std::vector<Sent> g_sent;
int32_t getbuf(pktlog_handle*, uint8_t** out, uint32_t, uint32_t) {
  g_store.emplace_back();
  *out = g_store.back().data();
  return 880;
}
int32_t sendbuf(pktlog_handle*, uint32_t, uint8_t** bufs, uint32_t, uint16_t* len, uint16_t, uint32_t, uint32_t) {
  g_sent.push_back({std::vector<uint8_t>(bufs[0], bufs[0] + *len)});
  return 0;
}

// The record's words from the status buffer, as the table gives them; bit
// 22 of word 2 set for an MSDU whose flag bits 20-22 are zero; the header's
// type 5, length 36, flags, time (status word 54) and pdev id.
TEST_F(RxHist, PacketLogRecord) {
  g_store.clear();
  g_sent.clear();
  std::vector<uint8_t> st(576, 0);
  auto put = [&](uint32_t word, uint32_t v) { wlan_put_le32(st.data() + 4 * word, v); };
  put(0, 0xdeadbeef);
  put(3, (1u << 14) | (0xabcu << 16));
  put(5, 0xau << 28);
  put(6, 0x3fff | 0xc000);
  put(15, (1u << 14) | (1u << 30));
  put(25, (1u << 13) | (1u << 15) | (0x123u << 16) | (0x9u << 28));
  put(54, 0x11223344);
  for (uint32_t i = 292; i < 316; ++i) st[i] = (uint8_t)i;
  wal_rx_msdu m{};
  m.status_buf = st.data();
  struct Row {
    uint32_t status;
    uint32_t bit22;
  } rows[] = {{0, 1}, {1u << 21, 0}};
  wal_soc_pkt_info_enable(1u << 5, nullptr, 1, getbuf, sendbuf);
  for (const Row& r : rows) {
    m.status = r.status;
    on_be([&] { wal_rx_send_plog_rxbuff(&m, 0x40, 0); });
  }
  on_be([] { wal_soc_pkt_info_flush_all(); });
  ASSERT_EQ(1u, g_sent.size());
  const std::vector<uint8_t>& b = g_sent[0].bytes;
  ASSERT_GE(b.size(), 2u * (16 + 36));
  for (uint32_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    const uint8_t* h = b.data() + n * (16 + 36);
    EXPECT_EQ(0x40u, wlan_get_le16(h));
    EXPECT_EQ(5, h[4]);
    EXPECT_EQ(0, h[5]);
    EXPECT_EQ(36u, wlan_get_le16(h + 6));
    EXPECT_EQ(0x11223344u, wlan_get_le32(h + 12));
    const uint8_t* p = h + 16;
    EXPECT_EQ(0xdeadbeefu, wlan_get_le32(p));
    EXPECT_EQ(0x3fffu | 1u << 15 | 0xabcu << 16 | 0xau << 28, wlan_get_le32(p + 4));
    const uint32_t w2 = 1u | 1u << 2 | 1u << 3 | 1u << 5 | 0x9u << 6 | 0x123u << 10 | rows[n].bit22 << 22;
    EXPECT_EQ(w2, wlan_get_le32(p + 8));
    for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ((uint8_t)(292 + i), p[12 + i]);
  }
  // Without the type enabled nothing is written.
  wal_soc_pkt_info_disable();
  g_sent.clear();
  on_be([&] { wal_rx_send_plog_rxbuff(&m, 0x40, 0); wal_rx_send_plog_rxbuff(nullptr, 0x40, 0); });
  on_be([] { wal_soc_pkt_info_flush_all(); });
  EXPECT_TRUE(g_sent.empty());
}

}  // namespace
