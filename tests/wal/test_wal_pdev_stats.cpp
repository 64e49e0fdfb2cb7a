// Pdev statistics collectors and diagnostic records: every collector's
// size, short buffer and sums of one pdev or all, the resets, the bin
// counters, the receive-ring snapshot's segments and events, diag log
// packet 6674 of IPv4 and IPv6 headers (and its refusal of short headers),
// and the history rings' wrap.
#include <array>
#include <cstring>
#include <deque>
#include <vector>

#include "core/sim_diagpkt.h"
#include "os/wlan_bits.h"
#include "wal/core/obj/wal_pdev_stats.h"
#include "wal/core/zn_wal_pkt_info.h"
#include "wal_test_util.h"
#include "whal/whal_recv.h"
#include "whal/whal_reset.h"
#include "wal/core/wal_pdev_stats.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

using sim::hw::poke;
using sim::hw::win;

uint32_t word(const std::vector<uint8_t>& b, uint32_t w) { return wlan_get_le32(b.data() + 4 * w); }

class WalPdevStats : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kTwoMacs);
    wal_attach_cfg c = wal_test::typical_cfg();
    c.max_vdevs = 4;
    ASSERT_EQ(WAL_STATUS_OK, attach(c));
    p_[0] = table_[0];
    p_[1] = table_[1];
    // Vdev 0 and 1 on MAC 0, vdev 2 on MAC 1.
    for (uint32_t id = 0; id < 3; ++id) {
      uint8_t a[6] = {0x02, 0, 0, 0, 0, (uint8_t)(0x10 + id)};
      ASSERT_TRUE(test_boot::run_on(0, [&] { EXPECT_EQ(0, wal_vdev_attach(p_[id / 2], &v_[id], a, 1, id, 0, 1)); }));
    }
  }
  // Distinct counters everywhere: pdev m's word i of a block is (m + 1) *
  // 1000 + i, vdev n's is (n + 1) * 100 + i.
  void Fill() {
    for (uint32_t m = 0; m < 2; ++m) {
      wal_pdev_stats_counters& s = p_[m]->stats;
      const uint32_t base = (m + 1) * 1000;
      for (uint32_t i = 0; i < WAL_PDEV_STATS_TX_WORDS; ++i) s.tx[i] = base + i;
      for (uint32_t i = 0; i < WAL_PDEV_STATS_AC_WORDS; ++i) s.ac[i] = base + i;
      for (uint32_t i = 0; i < WAL_PDEV_STATS_B_WORDS; ++i) s.b[i] = base + i;
      for (uint32_t i = 0; i < WAL_PDEV_STATS_C_WORDS; ++i) s.c[i] = base + i;
      for (uint32_t i = 0; i < WAL_PDEV_STATS_E_WORDS; ++i) s.e[i] = base + i;
      for (uint32_t i = 0; i < WAL_PDEV_STATS_F_BLOCK_BYTES; ++i) s.f[i] = (uint8_t)(m + 1 + i);
      for (uint32_t i = 0; i < WAL_PDEV_STATS_G_WORDS; ++i) s.g[i] = base + i;
    }
    for (uint32_t n = 0; n < 3; ++n) {
      wal_vdev* v = v_[n];
      const uint32_t base = (n + 1) * 100;
      v->stats.c = base;
      for (uint32_t i = 0; i < WAL_VDEV_STATS_D1_WORDS; ++i) v->stats.d1[i] = base + i;
      for (uint32_t i = 0; i < WAL_VDEV_STATS_D2_WORDS; ++i) v->stats.d2[i] = base + 50 + i;
      for (uint32_t i = 0; i < WAL_VDEV_STATS_E_WORDS; ++i) v->stats.e[i] = base + i;
      v->stats.f = base;
      for (uint32_t ac = 0; ac < WAL_VDEV_STATS_ACS; ++ac) {
        for (uint32_t i = 0; i < WAL_VDEV_TX_AC_COUNTERS; ++i) v->tx_ac_stats[ac][i] = base + i;
        for (uint32_t i = 0; i < WAL_VDEV_RX_AC_COUNTERS; ++i) v->rx_ac_stats[ac][i] = base + 30 + i;
      }
    }
    for (uint32_t i = 0; i < 11; ++i) g_wal_soc->rx_reorder_stats[i] = 70 + i;
  }
  wal_pdev* p_[2] = {};
  wal_vdev* v_[3] = {};
};

using collect_fn = uint32_t (*)(wal_pdev*, void*, uint32_t, uint32_t*);
using reset_fn = uint32_t (*)(wal_pdev*);

// Every collector: one byte short writes nothing; the record is its size;
// word `w` of pdev 0, of both pdevs, and after the pdev-0 reset.
TEST_F(WalPdevStats, CollectorsSumOnePdevOrAllAndTheirResetsClear) {
  Fill();
  struct Case {
    const char* name;
    collect_fn collect;
    reset_fn reset;
    uint32_t size, w;
    uint32_t pdev0, all, after_reset0;
  } cases[] = {
      // tx: sum word 7; word 8 is reorder counter 1 (not cleared per pdev but by every reset).
      {"tx", wal_pdev_stats_collect_tx, wal_pdev_stats_reset_tx, 52, 7, 1007, 3014, 2007},
      {"tx reorder 5", wal_pdev_stats_collect_tx, wal_pdev_stats_reset_tx, 52, 12, 74, 74, 0},
      // ac: word 3 is transmit counter 6 (index 5) over the five ACs of the pdev's vdevs.
      {"ac tx 6", wal_pdev_stats_collect_ac, wal_pdev_stats_reset_ac, 212, 3, 5 * (105 + 205), 5 * (105 + 205 + 305),
       5 * 305},
      {"ac rx 4", wal_pdev_stats_collect_ac, wal_pdev_stats_reset_ac, 212, 9, 5 * (133 + 233), 5 * (133 + 233 + 333),
       5 * 333},
      {"ac pdev", wal_pdev_stats_collect_ac, wal_pdev_stats_reset_ac, 212, 52, 1042, 3084, 2042},
      {"b", wal_pdev_stats_collect_b, wal_pdev_stats_reset_b, 244, 60, 1060, 3120, 2060},
      {"c", wal_pdev_stats_collect_c, wal_pdev_stats_reset_c, 212, 51, 1051, 3102, 2051},
      {"c vdevs", wal_pdev_stats_collect_c, wal_pdev_stats_reset_c, 212, 52, 300, 600, 300},
      {"d1", wal_pdev_stats_collect_d, wal_pdev_stats_reset_d, 172, 19, 119 + 219, 119 + 219 + 319, 319},
      {"d2", wal_pdev_stats_collect_d, wal_pdev_stats_reset_d, 172, 42, 172 + 272, 172 + 272 + 372, 372},
      {"e", wal_pdev_stats_collect_e, wal_pdev_stats_reset_e, 100, 24, 1024, 3048, 2024},
      // f: its first four bytes (byte i of pdev m is m + 1 + i).
      {"f", wal_pdev_stats_collect_f, wal_pdev_stats_reset_f, 288, 0, 0x04030201, 0x09070503, 0x05040302},
      {"g", wal_pdev_stats_collect_g, wal_pdev_stats_reset_g, 20, 4, 1004, 3008, 2004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill();
    std::vector<uint8_t> buf(c.size + 8, 0xaa);
    uint32_t flag = 7;
    EXPECT_EQ(0u, c.collect(p_[0], buf.data(), c.size - 1, &flag));
    EXPECT_EQ(0u, flag);
    EXPECT_EQ(std::vector<uint8_t>(c.size + 8, 0xaa), buf) << "a short buffer is untouched";
    flag = 7;
    ASSERT_EQ(c.size, c.collect(p_[0], buf.data(), (uint32_t)buf.size(), &flag));
    EXPECT_EQ(0u, flag);
    EXPECT_EQ(c.pdev0, word(buf, c.w));
    EXPECT_EQ(0xaau, buf[c.size]) << "nothing past the record";
    ASSERT_EQ(c.size, c.collect(nullptr, buf.data(), (uint32_t)buf.size(), &flag));
    EXPECT_EQ(c.all, word(buf, c.w));
    EXPECT_EQ(0u, c.reset(p_[0]));
    ASSERT_EQ(c.size, c.collect(nullptr, buf.data(), (uint32_t)buf.size(), &flag));
    EXPECT_EQ(c.after_reset0, word(buf, c.w));
    EXPECT_EQ(0u, c.reset(nullptr));
    ASSERT_EQ(c.size, c.collect(nullptr, buf.data(), (uint32_t)buf.size(), &flag));
    EXPECT_EQ(0u, word(buf, c.w));
    // Every counter the record sums was cleared, up to its last byte (block
    // F's reset clears the pdev block, not the vdevs' values after it).
    const uint32_t cleared_words = c.collect == wal_pdev_stats_collect_f ? 71 : c.size / 4;
    for (uint32_t i = 0; i < cleared_words; ++i) EXPECT_EQ(0u, word(buf, i)) << "word " << i;
  }
  // Block F's bytes sum byte by byte.
  Fill();
  std::vector<uint8_t> f(288);
  ASSERT_EQ(288u, wal_pdev_stats_collect_f(nullptr, f.data(), 288, nullptr));
  EXPECT_EQ(1 + 10 + 2 + 10, f[10]);
  EXPECT_EQ(0, f[282]);
  EXPECT_EQ(0, f[283]);
  EXPECT_EQ(600u, word(f, 71)) << "the vdevs' values follow the block";
  // The zero buffer marks a short one; the empty entries return 0.
  std::vector<uint8_t> z(104, 0xaa);
  EXPECT_EQ(0u, wal_pdev_stats_zero_buffer(p_[0], z.data(), 103, nullptr));
  EXPECT_EQ(1u, word(z, 0));
  EXPECT_EQ(104u, wal_pdev_stats_zero_buffer(p_[0], z.data(), 104, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(104, 0), z);
  EXPECT_EQ(0u, wal_pdev_stats_collect_none(p_[0], z.data(), 104, nullptr));
}

// Pdev statistic 7 (the firmware statistics event's 212-byte pdev
// statistics) is the per-access-category record of that pdev alone: ten
// transmit and receive sums over its vdevs' five categories, then its own
// counters.
TEST_F(WalPdevStats, StatisticSevenIsThePdevsPerCategoryRecord) {
  Fill();
  struct Case {
    uint32_t mac, w, value;
  };
  for (const Case& c : {Case{0, 0, 5 * (100 + 200)},      // transmit counter 1 of vdevs 0 and 1
                        Case{0, 5, 5 * (107 + 207)},      // transmit counter 8
                        Case{0, 6, 5 * (130 + 230)},      // receive counter 1
                        Case{0, 9, 5 * (133 + 233)},      // receive counter 4
                        Case{0, 10, 1000}, Case{0, 52, 1042},   // the pdev's counters 0 and 42
                        Case{1, 3, 5 * 305}, Case{1, 10, 2000}}) {
    std::vector<uint8_t> rec(212 + 4, 0xee);
    ASSERT_EQ(0u, wal_pdev_get_stat(p_[c.mac], 7, rec.data()));
    EXPECT_EQ(c.value, word(rec, c.w)) << c.mac << " word " << c.w;
    EXPECT_EQ(0xeeu, rec[212]) << "nothing past the record";
  }
}

// Without a SoC the pdev part stays zero and the SoC values read 0.
TEST_F(WalPdevStats, WithoutPdevsTheRecordsStayZero) {
  Fill();
  wal_soc* soc = g_wal_soc;
  g_wal_soc = nullptr;
  std::vector<uint8_t> buf(212, 0xaa);
  EXPECT_EQ(52u, wal_pdev_stats_collect_tx(nullptr, buf.data(), 212, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(52, 0), std::vector<uint8_t>(buf.begin(), buf.begin() + 52));
  EXPECT_EQ(212u, wal_pdev_stats_collect_ac(nullptr, buf.data(), 212, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(212, 0), buf);
  EXPECT_EQ(0u, wal_pdev_stats_reset_tx(nullptr));
  g_wal_soc = soc;
  EXPECT_EQ(70u, g_wal_soc->rx_reorder_stats[0]);
}

TEST_F(WalPdevStats, BinCountersFromTheFirstBinWhileRoomRemains) {
  wal_pdev_bin_block& b = g_wal_pdev_bin_counters;
  for (uint32_t m = 0; m < 2; ++m)
    for (uint32_t s = 0; s < 2; ++s)
      for (uint32_t i = 0; i < 45; ++i) b.bin[m][s][i] = (uint64_t)(m * 90 + s * 45 + i) << 10 | 0x3ff;
  b.bin[0][0][0] = 0xabcdull << 42 | 5u << 10;   // the low 32 bits of the shifted counter
  std::vector<uint32_t> out(200, 0xeeeeeeee);
  EXPECT_EQ(180u * 4, wal_pdev_stats_copy_bin_counters(&b, out.data(), 200 * 4, 0));
  EXPECT_EQ((uint32_t)(0xabcdull << 32 | 5), out[0]);
  EXPECT_EQ(179u, out[179]);
  EXPECT_EQ(0xeeeeeeeeu, out[180]);
  // From bin 100: nothing of MAC 0, first MAC 1's set 0 bin 10; room for
  // five words (or five and three bytes) writes five.
  for (uint32_t size : {20u, 23u}) {
    std::fill(out.begin(), out.end(), 0xeeeeeeee);
    EXPECT_EQ(20u, wal_pdev_stats_copy_bin_counters(&b, out.data(), size, 100)) << size;
    EXPECT_EQ(100u, out[0]);
    EXPECT_EQ(104u, out[4]);
    EXPECT_EQ(0xeeeeeeeeu, out[5]);
  }
  EXPECT_EQ(0u, wal_pdev_stats_copy_bin_counters(&b, out.data(), 3, 0));
  EXPECT_EQ(0u, wal_pdev_stats_copy_bin_counters(&b, out.data(), 400, 180));
}

// ---- receive-ring snapshot -------------------------------------------------------------------

struct Svc {
  std::deque<std::array<uint8_t, 1024>> store;
  std::vector<std::vector<uint8_t>> sent;
} g_svc;
int32_t getbuf(pktlog_handle*, uint8_t** out, uint32_t, uint32_t) {
  g_svc.store.emplace_back();
  *out = g_svc.store.back().data();
  return 880;
}
int32_t sendbuf(pktlog_handle*, uint32_t, uint8_t** bufs, uint32_t, uint16_t* len, uint16_t, uint32_t, uint32_t) {
  g_svc.sent.emplace_back(bufs[0], bufs[0] + *len);
  return 0;
}
// The first record sent: {tag, payload without the time stamp}.
struct Rec {
  uint32_t tag;
  std::vector<uint32_t> words;
};
Rec first_record() {
  wal_soc_pkt_info_flush_all();
  if (g_svc.sent.empty()) return {0, {}};
  const std::vector<uint8_t>& b = g_svc.sent[0];
  const uint32_t len = wlan_get_le16(b.data() + 6) - WAL_PKT_INFO_TS_BYTES;
  Rec r{wlan_get_le32(b.data() + 12), {}};
  for (uint32_t i = 0; i < len / 4; ++i) r.words.push_back(wlan_get_le32(b.data() + 16 + 4 * i));
  return r;
}

TEST_F(WalPdevStats, RxRingSnapshotRecordsTheSegmentsOfTheReason) {
  const uint32_t regs = p_[0]->mac_ctx->mac_regs;
  auto set = [&](uint32_t off, uint32_t v) { poke(win(regs + off), v); };
  // MIB words 3 to 6, filter word 18, DMA words 0, 9, 16 and 17.
  set(0x16000, 0x11);
  set(0x160c4, 0x22);
  set(0x160c8, 0x33);
  set(0x160cc, 0x44);
  set(0x120d8, 0xffffffff);
  set(0x111a4, 0xd0);
  set(0x111b0, 0xd9);
  set(0x12018, 0xd16);
  set(0x1201c, 0xabcd0d17);
  std::vector<uint32_t> ring;
  for (uint32_t r = 0; r < 3; ++r)
    ring.insert(ring.end(), {whalGetRxRingFwIndx(p_[0]->mac_ctx, r), whalGetRxRingHwIndx(p_[0]->mac_ctx, r),
                             whalGetRxRingFetchIndx(p_[0]->mac_ctx, r)});
  struct Case {
    uint32_t reason, tag;
    std::vector<uint32_t> words;  // empty: compare `ring` + the reason bit
  } cases[] = {
      {5, 21, {0x11, 0x22, 0x33, 0x44, 0x20a0ffff, 1u << 5}},
      {3, 15, {}},
      {4, 15, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    g_svc = Svc{};
    wal_soc_pkt_info_enable(0x400, nullptr, 1, getbuf, sendbuf);
    wal_pdev_rx_ring_snapshot(p_[0], c.reason);
    const Rec r = first_record();
    EXPECT_EQ(c.tag, r.tag);
    std::vector<uint32_t> want = c.words;
    if (want.empty()) {
      want = ring;
      want.push_back(1u << c.reason);
      EXPECT_EQ(40u, 4 * want.size());
    }
    EXPECT_EQ(want, r.words);
  }
  // Reasons 1 and 2: selector 0 takes no snapshot and records every segment
  // (R, then A, B, C and D as zeros) under event 14.
  for (uint32_t reason : {1u, 2u}) {
    SCOPED_TRACE(reason);
    g_svc = Svc{};
    wal_soc_pkt_info_enable(0x400, nullptr, 1, getbuf, sendbuf);
    wal_pdev_rx_ring_snapshot(p_[0], reason);
    const Rec r = first_record();
    EXPECT_EQ(14u, r.tag);
    std::vector<uint32_t> want = ring;
    want.resize(9 + 21 + 10 + 5 + 8, 0);
    want.push_back(1u << reason);
    EXPECT_EQ(want, r.words);
  }
  // Reason 0: B, C (zeros: no MIB or filter snapshot) and D under event 20.
  g_svc = Svc{};
  wal_soc_pkt_info_enable(0x400, nullptr, 1, getbuf, sendbuf);
  wal_pdev_rx_ring_snapshot(p_[0], 0);
  const Rec r = first_record();
  EXPECT_EQ(20u, r.tag);
  ASSERT_EQ(10u + 5u + 8u + 1u, r.words.size());
  EXPECT_EQ(0xd0u, r.words[0]);
  EXPECT_EQ(0xd16u, r.words[8]);
  EXPECT_EQ(0x0d17u, r.words[9]) << "D17 keeps 16 bits";
  EXPECT_EQ(std::vector<uint32_t>(5, 0), std::vector<uint32_t>(r.words.begin() + 10, r.words.begin() + 15));
  EXPECT_EQ(0xd9u, r.words[15 + 1]) << "D9 is the second word of segment D";
  EXPECT_EQ(1u, r.words[23]);
  // Collection off, a null pdev or a reason without a selector: nothing.
  g_svc = Svc{};
  wal_soc_pkt_info_disable();
  g_svc.sent.clear();
  wal_pdev_rx_ring_snapshot(p_[0], 5);
  wal_pdev_rx_ring_snapshot(nullptr, 5);
  wal_pdev_rx_ring_snapshot(p_[0], 6);
  EXPECT_TRUE(g_svc.sent.empty());
  EXPECT_TRUE(sim::diag_contains("wal_pdev_rx_ring_snapshot: reason 6 has no selector, ignored"));
}

// ---- IP header diag packet -------------------------------------------------------------------

std::vector<uint8_t> last_6674() {
  std::vector<uint8_t> b;
  for (const auto& l : sim::diag_log_packets())
    if (l.code == 6674) b = l.bytes;
  return b;
}

TEST_F(WalPdevStats, IpHeaderDiagPacketOfIpv4AndIpv6) {
  const uint8_t v4[20] = {0x45, 0xb8, 0x01, 0x2c, 0x12, 0x34, 0x40, 0x05, 0x40, 0x11,
                          0xab, 0xcd, 10,   0,    0,    1,    192,  168,  1,    2};
  ASSERT_EQ(0u, wal_pkt_ip_hdr_diag_log(v4, sizeof v4, 0x0800, 1, 5180));
  std::vector<uint8_t> b = last_6674();
  ASSERT_EQ(57u, b.size());
  const uint8_t* p = b.data() + 12;
  const uint8_t want4[23] = {1, 4, 5, 0xb8, 0x2c, 0x01, 0x34, 0x12, 0x05, 0x40, 0x40, 0x11,
                             0xcd, 0xab, 10, 0, 0, 1, 192, 168, 1, 2, 0};
  EXPECT_EQ(0, memcmp(want4, p, sizeof want4));
  EXPECT_EQ(36, p[43]) << "channel of 5180 MHz";
  EXPECT_EQ(1, p[44]);
  EXPECT_EQ(std::vector<uint8_t>(43 - 22, 0), std::vector<uint8_t>(p + 22, p + 43));

  uint8_t v6[40] = {0x6a, 0xbc, 0xde, 0xf1, 0x05, 0xdc, 58, 255};
  for (int i = 0; i < 16; ++i) {
    v6[8 + i] = (uint8_t)(0x20 + i);
    v6[24 + i] = (uint8_t)(0x80 + i);
  }
  ASSERT_EQ(0u, wal_pkt_ip_hdr_diag_log(v6, sizeof v6, 0x86dd, 0, 2437));
  b = last_6674();
  ASSERT_EQ(57u, b.size());
  p = b.data() + 12;
  EXPECT_EQ(1, p[0]);
  EXPECT_EQ(6, p[1]);
  EXPECT_EQ(0xab, p[2]) << "traffic class";
  EXPECT_EQ(0xcdef1u, wlan_get_le32(p + 3)) << "20-bit flow label";
  EXPECT_EQ(0x05dc, wlan_get_le16(p + 7));
  EXPECT_EQ(58, p[9]);
  EXPECT_EQ(255, p[10]);
  EXPECT_EQ(0, memcmp(v6 + 8, p + 11, 16));
  EXPECT_EQ(0, memcmp(v6 + 24, p + 27, 16));
  EXPECT_EQ(6, p[43]);
  EXPECT_EQ(0, p[44]);

  // Another ethertype: byte 0 only, nothing read.
  ASSERT_EQ(0u, wal_pkt_ip_hdr_diag_log(nullptr, 0, 0x0806, 1, 2412));
  b = last_6674();
  std::vector<uint8_t> want(45, 0);
  want[0] = 1;
  EXPECT_EQ(want, std::vector<uint8_t>(b.begin() + 12, b.end()));
}

// A header shorter than its version needs is refused before it is read.
TEST_F(WalPdevStats, IpHeaderDiagRefusesShortHeaders) {
  const uint8_t hdr[40] = {0x45};
  const size_t before = sim::diag_log_packets().size();
  struct Case {
    const uint8_t* hdr;
    uint32_t len;
    uint16_t type;
  } cases[] = {{hdr, 19, 0x0800}, {hdr, 0, 0x0800}, {nullptr, 20, 0x0800}, {hdr, 39, 0x86dd}, {hdr, 20, 0x86dd}};
  for (const Case& c : cases) EXPECT_EQ(3u, wal_pkt_ip_hdr_diag_log(c.hdr, c.len, c.type, 0, 2412)) << c.len;
  EXPECT_EQ(before, sim::diag_log_packets().size());
  EXPECT_TRUE(sim::diag_contains("wal_pkt_ip_hdr_diag_log: ethertype 0x86dd with 39 header bytes (40 needed), dropped"));
  EXPECT_EQ(0u, wal_pkt_ip_hdr_diag_log(hdr, 40, 0x0800, 0, 2412)) << "more than needed is fine";
}

// ---- history rings ---------------------------------------------------------------------------

TEST_F(WalPdevStats, HistoryRingsWrapAfter128Records) {
  wal_soc* soc = g_wal_soc;
  const uint16_t start = soc->staid_history.next;
  for (uint32_t i = 0; i < 129; ++i) {
    wal_staid_history_record(soc, p_[0], v_[1], 0x1000 + i);
    wal_tsf_history_record(soc, p_[1], v_[2], 0x300 + i);
  }
  EXPECT_EQ(128, soc->staid_history.capacity);
  EXPECT_EQ((start + 129) % 128, soc->staid_history.next);
  const auto* s = static_cast<const wal_staid_history_rec*>(soc->staid_history.buf);
  const wal_staid_history_rec& last = s[(start + 128) % 128];
  EXPECT_EQ(0x1000u + 128, last.op) << "the 129th record overwrote the first";
  EXPECT_EQ(0u, last.pdev_id);
  EXPECT_EQ(1u, last.vdev_id);
  EXPECT_EQ(v_[1], last.vdev);
  EXPECT_NE(0u, last.caller[0]);
  const auto* t = static_cast<const wal_tsf_history_rec*>(soc->tsf_history.buf);
  const wal_tsf_history_rec& tl = t[(soc->tsf_history.next + 127) % 128];
  EXPECT_EQ((0x300u + 128) & 0xff, tl.op);
  EXPECT_EQ((0x300u + 128) >> 8, tl.arg_hi);
  EXPECT_EQ(1u, tl.pdev_id);
  EXPECT_EQ(2u, tl.vdev_id);
  // A record without a vdev.
  wal_staid_history_record(soc, p_[0], nullptr, 9);
  EXPECT_EQ(255u, s[(soc->staid_history.next + 127) % 128].vdev_id);
}

}  // namespace
