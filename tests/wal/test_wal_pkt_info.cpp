// Packet-info records against a packet-log service of the test's own: the
// type switches of both modes, the record header and the aggregation into
// buffers, the requester's retain with the reuse of the oldest node, a
// buffer too small for its record, and the load throttle's transitions and
// report.
#include <array>
#include <deque>
#include <vector>

#include "os/wlan_bits.h"
#include "wal/core/zn_wal_pkt_info.h"
#include "wal_test_util.h"

namespace {

// The service: buffers while `free_bufs` lasts, of `len` usable bytes; the
// sent buffers as the host would get them.
struct Sent {
  std::vector<uint8_t> bytes;
  uint32_t type, flags, type_word, mac;
};
struct Service {
  std::deque<std::array<uint8_t, 1024>> store;
  int free_bufs = 100;
  int32_t len = 880;
  std::vector<Sent> sent;
  uint32_t asks = 0;
} g_svc;

int32_t getbuf(pktlog_handle*, uint8_t** out, uint32_t type, uint32_t length) {
  ++g_svc.asks;
  EXPECT_EQ(10u, type);
  EXPECT_EQ(880u, length);
  if (g_svc.free_bufs <= 0) {
    *out = nullptr;
    return 0;
  }
  --g_svc.free_bufs;
  g_svc.store.emplace_back();
  g_svc.store.back().fill(0xee);
  *out = g_svc.store.back().data();
  return g_svc.len;
}
int32_t sendbuf(pktlog_handle*, uint32_t count, uint8_t** bufs, uint32_t type, uint16_t* len, uint16_t flags,
                uint32_t type_word, uint32_t mac) {
  EXPECT_EQ(1u, count);
  g_svc.sent.push_back({std::vector<uint8_t>(bufs[0], bufs[0] + *len), type, flags, type_word, mac});
  ++g_svc.free_bufs;
  return 0;
}

// A record header as the host reads it.
struct Hdr {
  uint16_t flags, seq;
  uint8_t type, mac;
  uint16_t len;
  uint32_t time, tag;
};
Hdr hdr_at(const std::vector<uint8_t>& b, size_t off) {
  const uint8_t* p = b.data() + off;
  return {wlan_get_le16(p), wlan_get_le16(p + 2), p[4], p[5], wlan_get_le16(p + 6), wlan_get_le32(p + 8),
          wlan_get_le32(p + 12)};
}
// The records of a sent buffer: {offset of the header, header}.
std::vector<std::pair<size_t, Hdr>> records(const Sent& s) {
  std::vector<std::pair<size_t, Hdr>> r;
  for (size_t off = 0; off + 16 <= s.bytes.size();) {
    const Hdr h = hdr_at(s.bytes, off);
    r.push_back({off, h});
    off += 16 + ((h.len + 3u) & ~3u);
  }
  return r;
}

class WalPktInfo : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    g_svc = Service{};
    boot(wal_test::kTwoMacs);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
  }
  void Enable(uint32_t types, uint32_t always) { wal_soc_pkt_info_enable(types, nullptr, always, getbuf, sendbuf); }
  static bool Copy(uint32_t type, uint32_t len, uint32_t flags = 0, uint32_t tag = 0, uint32_t mac = 0) {
    std::vector<uint8_t> d(len, (uint8_t)type);
    return wal_soc_pkt_info_record_copy(type, d.data(), len, flags, tag, mac);
  }
  // Six samples of MAC 0 with counter 2 at `c2` (the others 0) in a wide mode.
  static void Load(uint32_t c2, uint32_t mode = 9) {
    for (int i = 0; i < 6; ++i) {
      const wal_pkt_info_sample s = {{0, 0, c2, 0}, mode, 2};
      wal_soc_pkt_info_run_algo(0, &s);
    }
  }
};

TEST_F(WalPktInfo, TypeSwitchesByMode) {
  EXPECT_EQ(0, wal_soc_pkt_info_is_enabled(0xffffffff)) << "off until enabled";
  EXPECT_FALSE(Copy(10, 8));
  Enable(0x420, 0);  // throttled, records allowed
  EXPECT_EQ(0x20, wal_soc_pkt_info_is_enabled(0x20));
  EXPECT_EQ(0, wal_soc_pkt_info_is_enabled(0x40));
  g_wal_pkt_info.pkt_load_state = 0;
  EXPECT_EQ(0, wal_soc_pkt_info_is_enabled(0x20)) << "throttled: only the reports";
  EXPECT_EQ(0x400, wal_soc_pkt_info_is_enabled(0x3ffffff));
  Enable(0x420, 1);  // always: the load state does not matter
  EXPECT_EQ(0x420, wal_soc_pkt_info_is_enabled(0xffffffff));
  wal_soc_pkt_info_disable();
  EXPECT_EQ(0, wal_soc_pkt_info_is_enabled(0xffffffff));
  EXPECT_EQ(0u, g_wal_pkt_info.pkt_mode_always + g_wal_pkt_info.pkt_mode_throttled);
}

// Records share the open tail buffer; a full one is sent when the next
// record needs a new buffer, the rest at the disable.
TEST_F(WalPktInfo, RecordsAggregateAndCarryTheirHeader) {
  Enable(0x7ff, 1);
  ASSERT_TRUE(Copy(3, 5, 0x1234, 0xabcd, 1));   // payload rounded to 8
  ASSERT_TRUE(Copy(10, 20, 0, 7, 0));           // 20 + the 8-byte time stamp
  EXPECT_TRUE(g_svc.sent.empty()) << "the tail stays open";
  // Fill the buffer: 880 - (16 + 8) - (16 + 28) = 812 bytes left, taken by a
  // record of 796 payload bytes; the next one needs a new buffer.
  ASSERT_TRUE(Copy(4, 796));
  ASSERT_TRUE(Copy(4, 4));
  ASSERT_EQ(1u, g_svc.sent.size());
  const Sent& s = g_svc.sent[0];
  EXPECT_EQ(10u, s.type);
  EXPECT_EQ(0x800u, s.flags);
  EXPECT_EQ(1u | 3u << 16, s.type_word);
  EXPECT_EQ(0u, s.mac);
  EXPECT_EQ(24u + 44u + 812u, s.bytes.size());
  const auto r = records(s);
  ASSERT_EQ(3u, r.size());
  EXPECT_EQ(0x1234, r[0].second.flags);
  EXPECT_EQ(1, r[0].second.seq);
  EXPECT_EQ(3, r[0].second.type);
  EXPECT_EQ(1, r[0].second.mac & 3);
  EXPECT_EQ(8, r[0].second.len);
  EXPECT_EQ(0xabcdu, r[0].second.tag);
  EXPECT_EQ(2, r[1].second.seq);
  EXPECT_EQ(28, r[1].second.len);
  EXPECT_EQ(0u, wlan_get_le64(s.bytes.data() + r[1].first + 16 + 20)) << "time stamp option off";
  EXPECT_EQ(3, r[2].second.seq);
  wal_soc_pkt_info_disable();
  ASSERT_EQ(2u, g_svc.sent.size());
  EXPECT_EQ(1u | 1u << 16, g_svc.sent[1].type_word);
  EXPECT_EQ(4, records(g_svc.sent[1])[0].second.seq);
  EXPECT_EQ(0u, g_wal_pkt_info.node_count);
}

// While a requester retains the nodes nothing is sent and the oldest
// complete node is reused when the service runs dry; a node whose record
// is still being written is not, and that record then completes normally.
TEST_F(WalPktInfo, RetainReusesOnlyCompleteNodes) {
  Enable(0xffff, 1);
  wal_soc_pkt_info_enable_by_requester(1, 1);
  g_svc.free_bufs = 2;
  uint8_t* open = nullptr;
  ASSERT_TRUE(wal_soc_pkt_info_reserve(&open, 7, 860));   // node A, its record still being written
  ASSERT_TRUE(Copy(5, 860, 0));                           // node B; type 5 without 0x28: not marked
  EXPECT_EQ(2u, g_wal_pkt_info.node_count);
  EXPECT_FALSE(Copy(8, 860)) << "no buffer, and the oldest node is busy";
  wal_soc_pkt_info_record(open, 7, 860, 0, 77, 0);        // finds its node
  ASSERT_TRUE(Copy(6, 860, 0x28)) << "A is complete now and reused";
  EXPECT_EQ(2u, g_wal_pkt_info.node_count);
  EXPECT_TRUE(g_svc.sent.empty());
  // The last requester leaves: every node goes out, oldest first.
  wal_soc_pkt_info_enable_by_requester(1, 0);
  ASSERT_EQ(2u, g_svc.sent.size());
  std::vector<uint32_t> types, flags;
  for (const Sent& s : g_svc.sent)
    for (const auto& r : records(s)) types.push_back(r.second.type), flags.push_back(r.second.flags);
  EXPECT_EQ((std::vector<uint32_t>{5, 6}), types);
  EXPECT_EQ((std::vector<uint32_t>{0, 0x1028}), flags);
  // A requester id beyond the eight bits is refused.
  wal_soc_pkt_info_enable_by_requester(8, 1);
  EXPECT_EQ(0u, g_wal_pkt_info.pkt_retain);
  EXPECT_EQ(0, sim::fatal_count());
}

// A buffer shorter than its record fails the reservation; the buffer stays
// as an empty node and goes back with the next flush.
TEST_F(WalPktInfo, ShortBufferFailsAndIsReturned) {
  Enable(0xffff, 1);
  g_svc.len = 20;
  EXPECT_FALSE(Copy(3, 16));
  EXPECT_EQ(1u, g_wal_pkt_info.node_count);
  g_svc.len = 880;
  EXPECT_TRUE(Copy(3, 16));
  ASSERT_EQ(1u, g_svc.sent.size()) << "the empty node went back";
  EXPECT_EQ(0u, g_svc.sent[0].bytes.size());
  EXPECT_EQ(1u, g_svc.sent[0].type_word);
  wal_soc_pkt_info_disable();
  EXPECT_EQ(2u, g_svc.sent.size());
  EXPECT_EQ(0, g_svc.free_bufs - 100) << "every buffer back";
}

// Throttle transitions with the high set in state 1 and the low set in state
// 0 (S0 = counter 2's trimmed mean), and the report of each change.
TEST_F(WalPktInfo, ThrottleTransitionsWithHysteresis) {
  Enable(0x7ff, 0);
  struct Row {
    uint32_t c2, state;
  };
  const Row rows[] = {{700, 1}, {701, 0}, {650, 0}, {601, 0}, {600, 1}, {701, 0}};
  size_t reports = 0;
  for (const Row& r : rows) {
    Load(r.c2);
    EXPECT_EQ(r.state, g_wal_pkt_info.pkt_load_state) << r.c2;
    EXPECT_EQ(r.c2, g_wal_pkt_info.sums[0]);
    EXPECT_EQ(r.c2, g_wal_pkt_info.sums[4]);
  }
  // Not a wide mode: records allowed again (reason 1).
  Load(5000, 0);
  EXPECT_EQ(1u, g_wal_pkt_info.pkt_load_state);
  wal_soc_pkt_info_disable();
  std::vector<std::pair<uint8_t, uint8_t>> seen;  // {state, reason}
  for (const Sent& s : g_svc.sent)
    for (const auto& [off, h] : records(s)) {
      ASSERT_EQ(10, h.type);
      EXPECT_EQ(392, h.len);
      EXPECT_EQ(11u, h.tag);
      EXPECT_EQ(2048, h.flags);
      seen.push_back({s.bytes[off + 16], s.bytes[off + 20]});
      ++reports;
    }
  EXPECT_EQ((std::vector<std::pair<uint8_t, uint8_t>>{{0, 2}, {1, 2}, {0, 2}, {1, 1}}), seen);
  EXPECT_EQ(4u, reports);
}

// The trimmed mean drops one minimum and one maximum; the report carries
// the sums, the thresholds in use and the sample records.
TEST_F(WalPktInfo, TrimmedMeansAndTheReport) {
  Enable(0x400, 0);
  const uint32_t c2[4] = {0, 800, 800, 9000};
  const uint32_t c0[4] = {10, 20, 30, 40};
  for (int i = 0; i < 4; ++i) {
    const wal_pkt_info_sample s = {{c0[i], 0, c2[i], 0}, 10, 2};
    wal_soc_pkt_info_run_algo(0, &s);
  }
  EXPECT_EQ(0u, g_wal_pkt_info.pkt_load_state);
  EXPECT_EQ((std::vector<uint32_t>{800, 0, 25, 0, 825, 0}),
            std::vector<uint32_t>(g_wal_pkt_info.sums, g_wal_pkt_info.sums + 6));
  wal_soc_pkt_info_disable();
  ASSERT_EQ(1u, g_svc.sent.size());
  const uint8_t* p = g_svc.sent[0].bytes.data() + 16;
  EXPECT_EQ(0, p[0]);
  EXPECT_EQ(2, p[4]);
  EXPECT_EQ(800u, wlan_get_le32(p + 8));
  EXPECT_EQ(820u, wlan_get_le32(p + 8 + 16)) << "written at the third sample";
  EXPECT_EQ(700u, wlan_get_le32(p + 32)) << "the high set was in use";
  EXPECT_EQ(4000u, wlan_get_le32(p + 32 + 20));
  EXPECT_EQ(20u, wlan_get_le32(p + 56 + 24)) << "MAC 0's second sample";
  EXPECT_EQ(800u, wlan_get_le32(p + 56 + 2 * 24 + 8));
  EXPECT_EQ(3u, wlan_get_le32(p + 56 + 144)) << "its write index";
  EXPECT_EQ(2u, wlan_get_le32(p + 56 + 152)) << "its class";
  // Kinds 0 and 1 empty the ring; an unknown kind or MAC is refused.
  const wal_pkt_info_sample idle = {{}, 0, 0}, bad = {{}, 0, 3};
  wal_soc_pkt_info_run_algo(0, &idle);
  EXPECT_EQ(0u, g_wal_pkt_info.mac[0].count);
  EXPECT_EQ(1u, g_wal_pkt_info.mac[0].cls);
  wal_soc_pkt_info_run_algo(0, &bad);
  wal_soc_pkt_info_run_algo(2, &idle);
  EXPECT_EQ(1u, g_wal_pkt_info.mac[0].cls);
  EXPECT_EQ(0, sim::fatal_count());
}

// A sample outside the wide modes takes the wide mode the channel change
// saved, once.
TEST_F(WalPktInfo, SavedWideModeGoesIntoTheNextSample) {
  wal_pkt_info_wide_mode* w = wal_soc_pkt_info_wide_mode(1);
  w->flag = 1;
  w->saved_mode = 12;
  const wal_pkt_info_sample s = {{1, 2, 3, 4}, 0, 2};
  wal_soc_pkt_info_run_algo(1, &s);
  wal_soc_pkt_info_run_algo(1, &s);
  EXPECT_EQ(12u, g_wal_pkt_info.mac[1].ring[0].mode);
  EXPECT_EQ(0u, g_wal_pkt_info.mac[1].ring[1].mode);
  EXPECT_EQ(0u, w->flag);
}

}  // namespace
