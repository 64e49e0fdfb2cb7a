// Interval statistics: commands 0x10001 to 0x10004 through the WMI
// dispatcher and report event 0x1d008 as HTC would send it.
#include "hostif/wmi_test_util.h"
#include "os/cmnos_time.h"
#include "wal/core/interim.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/perf_stats.h"
#include "wlan/device/obj/wlan_dev.h"

using namespace wmi_test;

namespace {

class PerfStats : public WmiTest {
 protected:
  void SetUp() override {
    WmiTest::SetUp();
    static wlan_dev dev;
    dev = {};
    dev.mac_count = 2;
    // Two lower-MAC devices, one per MAC, each with one vdev whose per-AC
    // statistics the counters come from (the device's own counter is the
    // interim one).
    static wal_pdev pdevs[WAL_MAX_MACS];
    for (uint32_t m = 0; m < WAL_MAX_MACS; ++m) {
      pdevs[m] = {};
      pdevs[m].pdev_id = m;
      vdevs_[m] = {};
      pdevs[m].max_vdevs = 1;
      pdevs[m].vdev_head = pdevs[m].vdev_tail = &vdevs_[m];
      dev.wal_devs[m] = &pdevs[m];
    }
    g_wlan_dev = &dev;
    perf_stats_init();
  }
  void TearDown() override { g_wlan_dev = nullptr; }
  // Counter i of the report on MAC m: transmit counters 2 and 3, the
  // device's counter, receive counters 1 and 2 (in the vdev's AC record 1).
  static uint32_t& Counter(uint32_t m, int i) {
    wal_vdev& v = vdevs_[m];
    switch (i) {
      case 0: return v.tx_ac_stats[1][1];
      case 1: return v.tx_ac_stats[1][2];
      case 3: return v.rx_ac_stats[1][0];
      case 4: return v.rx_ac_stats[1][1];
      default: return interim_wal_perf_counters[m][2];
    }
  }
  static inline wal_vdev vdevs_[WAL_MAX_MACS];

  static void Send(uint32_t id, std::vector<uint32_t> words, uint32_t tag) {
    Bytes m = cmd(id);
    if (tag) {
      m.tlv(tag, 4 * (uint32_t)words.size());
      for (uint32_t w : words) m.u32(w);
    }
    CmdBuf b(m.b);
    WMI_DispatchCmd(1, &b.d);
  }
  static void Enable(uint32_t idx, uint32_t on) { Send(0x10004, {idx, on}, WMITLV_TAG_PERF_STATS_ENABLE_CMD); }
  static void StartStop(uint32_t on) { Send(0x10001, {on}, WMITLV_TAG_PERF_STATS_START_CMD); }
  static void Report() { Send(0x10003, {}, WMITLV_TAG_PERF_STATS_REPORT_CMD); }

  struct Event {
    uint32_t len, elapsed, n, array_hdr;
    uint32_t diff[5];
    std::vector<std::vector<uint32_t>> entries;
  };
  // The 0x1d008 events HTC was given since the last call.
  static std::vector<Event> Events() {
    std::vector<Event> out;
    for (wmi_event_buf* ev : fake().sent) {
      const uint8_t* d = ev->buf.data;
      if ((le32(d) & 0xffffff) != 0x1d008) continue;
      const uint8_t* p = d + 4;
      Event e{};
      e.len = ev->buf.length - 4u;
      EXPECT_EQ(0x0040001cu, le32(p));
      e.elapsed = le32(p + 4);
      for (int i = 0; i < 5; ++i) e.diff[i] = le32(p + 8 + 4 * i);
      e.n = le32(p + 28);
      e.array_hdr = le32(p + 32);
      for (uint32_t i = 0; i < e.n; ++i) {
        const uint8_t* q = p + 36 + 40 * i;
        EXPECT_EQ((0x41u << 16) | 36, le32(q));
        std::vector<uint32_t> w;
        for (int k = 1; k < 10; ++k) w.push_back(le32(q + 4 * k));
        e.entries.push_back(w);
      }
      out.push_back(e);
    }
    complete_all();
    return out;
  }
};

// A report of no enabled record is 36 bytes with n = 0 and an empty array;
// index 39 changes nothing; a command without its structure is ignored.
TEST_F(PerfStats, EmptyReportOutOfRangeIndexAndAbsentTlv) {
  Enable(39, 1);
  Send(0x10002, {39, 77}, WMITLV_TAG_PERF_STATS_INTERVAL_CMD);
  Send(0x10004, {}, 0);
  Report();
  auto ev = Events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(36u, ev[0].len);
  EXPECT_EQ(0u, ev[0].n);
  EXPECT_EQ(0x00120000u, ev[0].array_hdr);
  EXPECT_TRUE(sim::diag_contains("perf stats: record 39 ignored"));
  EXPECT_TRUE(sim::diag_contains("without its parameters"));
  // A stop without a start sends nothing.
  StartStop(0);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// Start, two reports while running (growing elapsed time, differences
// from the same start, summed over both MACs), stop with the final report;
// the entries carry the record's index and words 2, 10, 4, 6, 12-15.
TEST_F(PerfStats, IntervalWithCountersAndEntries) {
  Enable(3, 1);
  Send(0x10002, {3, 50}, WMITLV_TAG_PERF_STATS_INTERVAL_CMD);
  perf_stats_records[3].w[2] = 99;  // cleared by the start
  for (uint32_t m = 0; m < WAL_MAX_MACS; ++m)
    for (int i = 0; i < 5; ++i) Counter(m, i) = 100 * (i + 1);
  StartStop(1);
  EXPECT_EQ(0xffffffffu, perf_stats_records[3].w[4]);
  EXPECT_EQ(50u, perf_stats_records[3].w[12]);
  perf_stats_records[3].w[10] = 5;

  Counter(0, 0) += 7;
  Counter(1, 4) += 3;
  sim::clock_advance_us(1000);
  Report();
  sim::clock_advance_us(1000);
  Counter(1, 0) += 1;
  Report();
  auto ev = Events();
  ASSERT_EQ(2u, ev.size());
  EXPECT_LT(ev[0].elapsed, ev[1].elapsed);
  EXPECT_EQ(7u, ev[0].diff[0]);
  EXPECT_EQ(8u, ev[1].diff[0]);
  EXPECT_EQ(3u, ev[1].diff[4]);
  ASSERT_EQ(1u, ev[1].n);
  EXPECT_EQ((0x00120000u | 40), ev[1].array_hdr);
  EXPECT_EQ((std::vector<uint32_t>{3, 0, 5, 0xffffffff, 0, 50, 0, 0, 0}), ev[1].entries[0]);

  sim::clock_advance_us(1000);
  StartStop(0);
  ev = Events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_GE(ev[0].elapsed, 3000u);
  EXPECT_EQ(8u, ev[0].diff[0]);
  Report();  // after the stop: the stored values
  ev = Events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(8u, ev[0].diff[0]);
  EXPECT_EQ(0, sim::fatal_count());
}

// With every record enabled, 32 are reported (logged), split into events of
// eight entries each so that every event fits a pooled buffer.
TEST_F(PerfStats, ManyRecordsSplitIntoEventsThatFit) {
  for (uint32_t i = 0; i < 39; ++i) Enable(i, 1);
  Report();
  auto ev = Events();
  ASSERT_EQ(4u, ev.size());
  std::vector<uint32_t> idx;
  for (const auto& e : ev) {
    EXPECT_EQ(8u, e.n);
    EXPECT_EQ(36u + 320, e.len);
    for (const auto& x : e.entries) idx.push_back(x[0]);
  }
  ASSERT_EQ(32u, idx.size());
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(i, idx[i]);
  EXPECT_TRUE(sim::diag_contains("more than 32 records enabled"));
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
