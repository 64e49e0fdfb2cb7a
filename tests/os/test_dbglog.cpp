// Debug log: record format checked by an independent decoder, thresholds,
// buffer switching and the ring's bookkeeping, drop counting, concurrent
// writers, and the hand-off guard against buffers with writers in progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "tests/support/fw_boot.h"
#include "core/sim_core.h"
#include "dal.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_dbglog_cfg.h"
#include "os_test_util.h"
#include "test_thread_util.h"

namespace {

// ---- decoder, written from the buffer format ------------------------------
struct Rec {
  uint64_t delta;
  uint32_t id, level, nargs;
  std::vector<uint32_t> args;
};

uint32_t le_word(const uint32_t* data, uint32_t i) {
  uint8_t b[4];
  std::memcpy(b, &data[i], 4);
  return b[0] | (b[1] << 8) | (b[2] << 16) | ((uint32_t)b[3] << 24);
}

// Decodes words 12..used-1; fails the test on any malformed record.
std::vector<Rec> decode(const wlan_log_buf& d) {
  std::vector<Rec> out;
  uint32_t i = 12;
  while (i < d.used) {
    EXPECT_LE(i + 3, d.used) << "truncated record header at word " << i;
    if (i + 3 > d.used) break;
    const uint32_t w0 = le_word(d.data, i), w1 = le_word(d.data, i + 1), w2 = le_word(d.data, i + 2);
    EXPECT_EQ(w0 >> 24, 0x07u) << "word 0 marker at " << i;
    EXPECT_EQ((w2 >> 11) & 0x1f, 0x1fu) << "word 2 ones at " << i;
    EXPECT_EQ(w2 & 3u, 0u);
    Rec r;
    r.delta = ((uint64_t)(w0 & 0xffffff) << 32) | w1;
    r.id = (w2 >> 16) * 8;
    r.level = (w2 >> 8) & 7;
    r.nargs = (w2 >> 2) & 0xf;
    EXPECT_LE(r.nargs, 9u);
    EXPECT_LE(i + 3 + r.nargs, d.used);
    for (uint32_t k = 0; k < r.nargs && i + 3 + k < d.used; ++k) r.args.push_back(le_word(d.data, i + 3 + k));
    out.push_back(r);
    i += 3 + r.nargs;
  }
  EXPECT_EQ(i, d.used);
  return out;
}

// ---- a WMI stand-in of the test: records what the log hands off ------------
struct Sent {
  wlan_log_buf* buf;
  uint32_t bytes, word;
  std::vector<Rec> recs;
};
std::vector<Sent>* g_sent;
bool g_complete_at_once = true;  // every fixture sets it again

void test_send_hook(wlan_log_release_cb release, wlan_log_buf* buf, uint32_t bytes, uint32_t word) {
  g_sent->push_back({buf, bytes, word, decode(*buf)});
  if (g_complete_at_once) release(buf);
}
int g_status_events;
void test_status_hook(uint32_t status) { ++g_status_events; }

class DbglogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    os_test::arenas_setup();
    ASSERT_EQ(test_boot::system_timer_attach(), DAL_SUCCESS);
    g_sent = &sent;
    g_complete_at_once = true;  // a threads test may have left the host keeping buffers
    static const wlan_log_wmi_ops ops = {test_send_hook, test_status_hook};
    wlan_log_wmi_register(&ops);
    wlan_log_init();
    wlan_log_set_host_enable(1);
  }
  wlan_log_buf& cur() { return g_wlan_log.bufs[g_wlan_log.current]; }
  std::vector<Sent> sent;
};

constexpr uint32_t kMod = 7;

TEST_F(DbglogTest, InitialisedBuffersCarryTheFixedHeader) {
  ASSERT_EQ(g_wlan_log.initialised, 1);
  EXPECT_EQ(g_wlan_log.current, 1u);
  EXPECT_EQ(g_wlan_log.send_index, 0u);
  for (const auto& d : g_wlan_log.bufs) {
    ASSERT_NE(d.data, nullptr);
    EXPECT_EQ(d.used, 12u);
    EXPECT_EQ(d.initial, 12u);
    const uint32_t want[] = {0, 4, 0x331e06a8, 0, 0x00010008};
    for (int w = 0; w < 5; ++w) EXPECT_EQ(le_word(d.data, 5 + w), want[w]);
    EXPECT_EQ(le_word(d.data, 10), (uint32_t)d.base_time);
  }
  for (uint32_t m = 0; m < WLAN_LOG_MODULES; ++m) EXPECT_EQ(wlan_log_get_module_level(m), 1u);
}

// The control word decides the argument count: arguments it does not count
// are left out, counted ones not given are 0; a control word known only at
// run time gives the same records as a constant one.
TEST_F(DbglogTest, ControlWordCountsTheArgumentsWhateverIsGiven) {
  volatile uint32_t three = 3, one = 1;  // control words the compiler cannot see
  wlan_log_write(8, wlan_log_ctl(kMod, 1, 3), 11u);
  wlan_log_write(16, wlan_log_ctl(kMod, 1, 1), 21u, 22u, 23u);
  wlan_log_write(24, wlan_log_ctl(kMod, 1, three), 31u);
  wlan_log_write(32, wlan_log_ctl(kMod, 1, one), 41u, 42u, 43u);
  wlan_log_write(40, wlan_log_ctl(kMod, 1, three), 51u, 52u, 53u);
  auto recs = decode(cur());
  ASSERT_EQ(recs.size(), 5u);
  EXPECT_EQ(recs[0].args, (std::vector<uint32_t>{11, 0, 0}));
  EXPECT_EQ(recs[1].args, (std::vector<uint32_t>{21}));
  EXPECT_EQ(recs[2].args, (std::vector<uint32_t>{31, 0, 0}));
  EXPECT_EQ(recs[3].args, (std::vector<uint32_t>{41}));
  EXPECT_EQ(recs[4].args, (std::vector<uint32_t>{51, 52, 53}));
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(recs[i].id, 8 * (i + 1));
  EXPECT_EQ(cur().records, 5u);
}

TEST_F(DbglogTest, RecordLayoutAndArgumentCountCappedAtNine) {
  sim::clock_advance_us(1000);
  wlan_log_write(0x1238, wlan_log_ctl(kMod, 3, 12), 1, 2, 3, 4, 5, 6, 7, 8, 9);
  wlan_log_write(0x40, wlan_log_ctl(kMod, 2, 0));
  auto recs = decode(cur());
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].id, 0x1238u);
  EXPECT_EQ(recs[0].level, 3u);
  EXPECT_EQ(recs[0].nargs, 9u);
  EXPECT_EQ(recs[0].args, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(recs[0].delta, cmnos_timetick_raw() - cur().base_time);
  EXPECT_EQ(recs[1].id, 0x40u);
  EXPECT_EQ(recs[1].nargs, 0u);
  // Word 2 exactly as the format gives it.
  EXPECT_EQ(le_word(cur().data, 14), (0x1238u << 13) | 0xf800u | (3u << 8) | (9u << 2));
  EXPECT_EQ(cur().records, 2u);
}

TEST_F(DbglogTest, ThresholdsFilterLowLevelsOnly) {
  wlan_log_write(8, wlan_log_ctl(kMod, 0, 0));   // below threshold 1
  wlan_log_write(16, wlan_log_ctl(kMod, 1, 0));  // at threshold
  wlan_log_level_setting s = {1, kMod, 0x1f};    // level & 0xf = 15
  wlan_log_set_module_level(&s);
  EXPECT_EQ(wlan_log_get_module_level(kMod), 15u);
  wlan_log_write(24, wlan_log_ctl(kMod, 5, 0));  // 5 < 15: dropped
  wlan_log_write(32, wlan_log_ctl(kMod, 6, 0));  // level 6 always passes
  wlan_log_write(40, wlan_log_ctl(kMod + 1, 1, 0));
  auto recs = decode(cur());
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].id, 16u);
  EXPECT_EQ(recs[1].id, 32u);
  EXPECT_EQ(recs[2].id, 40u);
  EXPECT_EQ(cur().drops, 0u);  // filtered records are not drops
}

// Call sites pass constant levels; levels 0, 1 and 3 are filtered by a mask
// test of the threshold word, the others by a compare: every level against
// thresholds on both sides of it gives the same verdict.
TEST_F(DbglogTest, ConstantLevelsPassFromTheirThresholdOn) {
  for (uint32_t threshold : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 15u}) {
    wlan_log_level_setting s = {1, kMod, (uint16_t)threshold};
    wlan_log_set_module_level(&s);
    const size_t before = decode(cur()).size();
    wlan_log_write(8, wlan_log_ctl(kMod, 0, 0));
    wlan_log_write(16, wlan_log_ctl(kMod, 1, 0));
    wlan_log_write(24, wlan_log_ctl(kMod, 2, 0));
    wlan_log_write(32, wlan_log_ctl(kMod, 3, 0));
    wlan_log_write(40, wlan_log_ctl(kMod, 4, 0));
    wlan_log_write(48, wlan_log_ctl(kMod, 5, 0));
    std::vector<uint32_t> ids, want;
    const std::vector<Rec> recs = decode(cur());
    for (size_t i = before; i < recs.size(); ++i) ids.push_back(recs[i].id);
    for (uint32_t level = 0; level <= 5; ++level)
      if (level >= threshold) want.push_back(8 * (level + 1));
    EXPECT_EQ(ids, want) << "threshold " << threshold;
  }
}

TEST_F(DbglogTest, ModuleLevelSettings) {
  struct {
    wlan_log_level_setting s;
    uint32_t module, want;
  } rows[] = {
      {{1, 0xffff, 3}, 0, 3},    {{1, 0xffff, 3}, 114, 3}, {{1, 115, 9}, 114, 3},  // 115: no change
      {{2, 5, 9}, 5, 3},         {{1, 5, 0x29}, 5, 9},    {{1, 4, 0}, 5, 9},
  };
  for (const auto& r : rows) {
    wlan_log_set_module_level(&r.s);
    EXPECT_EQ(wlan_log_get_module_level(r.module), r.want) << "kind " << r.s.kind << " module " << r.s.module;
  }
  EXPECT_EQ(wlan_log_get_module_level(4), 0u);
}

TEST_F(DbglogTest, NothingIsWrittenBeforeTheHostEnablesTheLog) {
  wlan_log_set_host_enable(0);
  wlan_log_write(8, wlan_log_ctl(kMod, 7, 1), 5);
  EXPECT_EQ(cur().used, 12u);
  wlan_log_set_host_enable(1);
  wlan_log_set_enabled(0);
  wlan_log_write(8, wlan_log_ctl(kMod, 7, 1), 5);
  EXPECT_EQ(cur().used, 12u);
}

TEST_F(DbglogTest, The122ndEmptyRecordOpensTheNextBuffer) {
  for (int i = 0; i < 121; ++i) wlan_log_write(8, wlan_log_ctl(kMod, 1, 0));
  EXPECT_EQ(g_wlan_log.current, 1u);
  EXPECT_EQ(g_wlan_log.bufs[1].used, 375u);
  wlan_log_write(16, wlan_log_ctl(kMod, 1, 0));
  EXPECT_EQ(g_wlan_log.current, 2u);
  EXPECT_EQ(g_wlan_log.bufs[1].ready, 1u);
  EXPECT_EQ(g_wlan_log.waiting, 1u);
  EXPECT_EQ(g_wlan_log.switches, 1u);
  auto recs = decode(g_wlan_log.bufs[2]);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].id, 16u);
  EXPECT_EQ(decode(g_wlan_log.bufs[1]).size(), 121u);
}

// The host dates each record as the host would: the base time of its
// buffer (words 10 and 11) plus the record's delta, whose bits 32 to 55 sit
// in word 0 under the marker byte. A switch writes the new buffer's base time
// into its words 10 and 11.
TEST_F(DbglogTest, HostDatesRecordsByTheBaseTimeWordsAcrossASwitch) {
  auto host_time = [](const wlan_log_buf& d, const Rec& r) {
    return ((uint64_t)le_word(d.data, 11) << 32 | le_word(d.data, 10)) + r.delta;
  };
  cmnos_timer_init();  // the tick counter behind the log's time stamps
  ASSERT_EQ(cmnos_timetick_raw(), sim::clock_ticks());
  sim::clock_advance_ticks(0x00ABCDEF00001234ull);  // every bit of the 24-bit high part in use
  const uint64_t t1 = cmnos_timetick_raw();
  wlan_log_write(8, wlan_log_ctl(kMod, 1, 1), 1);
  sim::clock_advance_ticks(0x1200000000000000ull);  // beyond 56 bits: the marker byte stays (decode checks it)
  wlan_log_write(16, wlan_log_ctl(kMod, 1, 1), 2);
  while (g_wlan_log.current == 1u) wlan_log_write(24, wlan_log_ctl(kMod, 1, 0));
  const uint64_t t2 = cmnos_timetick_raw();
  sim::clock_advance_ticks(0x0000005600000010ull);
  const uint64_t t3 = cmnos_timetick_raw();
  wlan_log_write(32, wlan_log_ctl(kMod, 1, 1), 3);

  const wlan_log_buf& b1 = g_wlan_log.bufs[1];
  const wlan_log_buf& b2 = g_wlan_log.bufs[2];
  auto r1 = decode(b1);
  auto r2 = decode(b2);
  ASSERT_GE(r1.size(), 2u);
  ASSERT_EQ(r2.size(), 2u);
  EXPECT_EQ(host_time(b1, r1[0]), t1);
  EXPECT_EQ(host_time(b2, r2[0]), t2);  // the record that opened the buffer
  EXPECT_EQ(host_time(b2, r2[1]), t3);
  EXPECT_EQ(r2[1].id, 32u);
}

TEST_F(DbglogTest, RecordRefusedBecauseTheNextBufferIsWithTheHostCountsOneDrop) {
  g_wlan_log.bufs[2].pending = 1;  // the host still owns the next buffer
  for (int i = 0; i < 121; ++i) wlan_log_write(8, wlan_log_ctl(kMod, 1, 0));
  wlan_log_write(16, wlan_log_ctl(kMod, 1, 0));
  EXPECT_EQ(g_wlan_log.current, 1u);
  EXPECT_EQ(g_wlan_log.bufs[1].drops, 1u);
  wlan_log_write(16, wlan_log_ctl(kMod, 1, 2), 1, 2);
  EXPECT_EQ(g_wlan_log.bufs[1].drops, 2u);
  EXPECT_EQ(g_wlan_log.bufs[1].ready, 0u);
}

TEST_F(DbglogTest, UnreadRingWrapsKeepingThirtyNineWaiting) {
  // Host reporting off: nothing is sent and the ring overwrites the oldest.
  for (int b = 0; b < 45; ++b)
    for (int i = 0; i < 121; ++i) wlan_log_write(8, wlan_log_ctl(kMod, 1, 0));
  wlan_log_write(8, wlan_log_ctl(kMod, 1, 0));
  EXPECT_EQ(g_wlan_log.switches, 45u);
  EXPECT_EQ(g_wlan_log.current, (1u + 45) % 40);
  EXPECT_EQ(g_wlan_log.waiting, 39u);
  // The send index follows the current index once the ring is full.
  EXPECT_EQ(g_wlan_log.send_index, g_wlan_log.current);
  EXPECT_TRUE(sent.empty());
}

TEST_F(DbglogTest, SwitchNeverRestartsABufferWithAWriterInProgress) {
  g_wlan_log.bufs[2].writers = 1;  // a slow writer still fills a record there
  for (int i = 0; i < 122; ++i) wlan_log_write(8, wlan_log_ctl(kMod, 1, 0));
  EXPECT_EQ(g_wlan_log.current, 1u);
  EXPECT_EQ(g_wlan_log.bufs[1].drops, 1u);
  g_wlan_log.bufs[2].writers = 0;
  wlan_log_write(8, wlan_log_ctl(kMod, 1, 0));
  EXPECT_EQ(g_wlan_log.current, 2u);
}

TEST_F(DbglogTest, HandOffWaitsForWritersStillFillingTheBuffer) {
  wlan_log_buf& d = g_wlan_log.bufs[1];
  wlan_log_write(8, wlan_log_ctl(kMod, 1, 1), 77);
  d.pending = 1;
  d.ready = 1;
  d.writers = 1;
  wlan_log_send_msg_hdlr(nullptr, WLAN_LOG_MSG_SEND, 0, &d.reason, &d);
  EXPECT_TRUE(sent.empty()) << "buffer sent while a writer was in it";
  EXPECT_EQ(d.send_deferred, 1u);
  // Without writers the hand-off goes through.
  d.writers = 0;
  wlan_log_send_msg_hdlr(nullptr, WLAN_LOG_MSG_SEND, 3, &d.reason, &d);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, 16u * 4);
  EXPECT_EQ(sent[0].word, 3u);
  ASSERT_EQ(sent[0].recs.size(), 1u);
  EXPECT_EQ(sent[0].recs[0].args[0], 77u);
  EXPECT_EQ(d.pending, 0u);  // completed at once by the test's WMI
  EXPECT_EQ(d.used, 12u);
}

TEST_F(DbglogTest, UnexpectedCompletionIsLoggedAndIgnored) {
  wlan_log_write(8, wlan_log_ctl(kMod, 1, 0));
  sim::diag_clear();
  wlan_log_send_complete(&g_wlan_log.bufs[1]);
  EXPECT_EQ(g_wlan_log.bufs[1].used, 15u);
  EXPECT_TRUE(sim::diag_contains("unexpected send completion"));
}

TEST_F(DbglogTest, ConcurrentWritersLoseNoRecordAndCorruptNone) {
  constexpr int kThreads = 8, kPerThread = 300;  // 2400 records of 5 words: fits 39 buffers
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) wlan_log_write(8 * (t + 1), wlan_log_ctl(kMod, 1, 2), t, i);
    });
  for (auto& t : ts) t.join();
  std::map<uint32_t, std::vector<uint32_t>> seen;
  uint32_t drops = 0;
  for (const auto& d : g_wlan_log.bufs) {
    drops += d.drops;
    for (const auto& r : decode(d)) {
      ASSERT_EQ(r.nargs, 2u);
      ASSERT_EQ(r.id, 8 * (r.args[0] + 1));
      seen[r.args[0]].push_back(r.args[1]);
    }
  }
  uint32_t total = 0;
  for (auto& [t, v] : seen) {
    std::sort(v.begin(), v.end());
    EXPECT_EQ(std::adjacent_find(v.begin(), v.end()), v.end()) << "duplicate record of thread " << t;
    total += v.size();
  }
  // A writer that loses the race at a switch may drop its record; every
  // record is either present once or counted as a drop.
  EXPECT_EQ(total + drops, (uint32_t)(kThreads * kPerThread));
  for (const auto& d : g_wlan_log.bufs) EXPECT_EQ(d.writers, 0u);
}

TEST_F(DbglogTest, StatusEventForReasonZeroOnlyWithHostReporting) {
  wlan_log_send_to_host(0);
  EXPECT_EQ(g_status_events, 0);
  wlan_log_set_host_reporting(1);
  wlan_log_send_to_host(0);
  EXPECT_EQ(g_status_events, 1);
  // Nothing closed: a request sends nothing.
  wlan_log_send_to_host(0x1001);
  EXPECT_TRUE(sent.empty());
}

TEST(DbglogInit, NoBufferMemoryLeavesTheLogOff) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  os_test::arenas_setup(0x4000);  // room for a few buffers only
  wlan_log_init();
  wlan_log_set_host_enable(1);
  EXPECT_EQ(g_wlan_log.initialised, 0);
  EXPECT_TRUE(sim::diag_contains("no memory for buffer"));
  wlan_log_write(8, wlan_log_ctl(kMod, 7, 0));  // returns at once
  EXPECT_EQ(sim::fatal_count(), 0);
}

// ---- hand-off through thread message 38 on "WLAN RT" ------------------------------
std::vector<int32_t>* g_hook_threads;

void rt_send_hook(wlan_log_release_cb release, wlan_log_buf* buf, uint32_t bytes, uint32_t word) {
  g_hook_threads->push_back(cmnos_thread_self_id());
  test_send_hook(release, buf, bytes, word);
}

class DbglogThreadsTest : public thread_test::WlanThreads {
 protected:
  void SetUp() override {
    WlanThreads::SetUp();
    g_sent = &sent;
    g_hook_threads = &hook_threads;
    g_complete_at_once = true;
    wlan_thread_msg_handler_register_dval_dptr1_dptr2(WLAN_LOG_MSG_SEND, wlan_log_send_msg_hdlr);
    static const wlan_log_wmi_ops ops = {rt_send_hook, test_status_hook};
    wlan_log_wmi_register(&ops);
    wlan_log_init();
    wlan_log_set_host_enable(1);
    wlan_log_set_host_reporting(1);
  }
  static void fill_buffers(uint32_t n, uint32_t id = 8) {
    for (uint32_t b = 0; b < n; ++b)
      for (int i = 0; i < 121; ++i) wlan_log_write(id, wlan_log_ctl(kMod, 1, 0));
  }
  std::vector<Sent> sent;
  std::vector<int32_t> hook_threads;
};

TEST_F(DbglogThreadsTest, RequestedBufferGoesOutOnWlanRt) {
  fill_buffers(3);
  wlan_log_write(16, wlan_log_ctl(kMod, 1, 1), 42);  // opens buffer 4
  ASSERT_EQ(g_wlan_log.waiting, 3u);
  wlan_log_send_to_host(WLAN_LOG_REASON_VDEV_1);
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(hook_threads, std::vector<int32_t>{WLAN_THREAD_RT});
  EXPECT_EQ(sent[0].buf, &g_wlan_log.bufs[1]);
  EXPECT_EQ(sent[0].bytes, 1500u);
  EXPECT_EQ(sent[0].recs.size(), 121u);
  EXPECT_EQ(g_wlan_log.send_index, 1u);
  EXPECT_EQ(g_wlan_log.waiting, 2u);
  EXPECT_EQ(g_wlan_log.bufs[1].pending, 0u);  // completed and emptied
  EXPECT_EQ(g_wlan_log.bufs[1].used, 12u);
  // The next request sends the next oldest.
  wlan_log_send_to_host(WLAN_LOG_REASON_VDEV_3);
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].buf, &g_wlan_log.bufs[2]);
}

TEST_F(DbglogThreadsTest, BacklogAboveTwentyThreeIsSentUnlessHeldOrSwitchedOff) {
  g_complete_at_once = false;  // the host keeps what it got
  fill_buffers(24);
  wlan_log_write(8, wlan_log_ctl(kMod, 1, 0));  // 24th switch: 24 waiting
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].buf, &g_wlan_log.bufs[1]);
  EXPECT_EQ(g_wlan_log.bufs[1].pending, 1u);
  EXPECT_EQ(g_wlan_log.waiting, 23u);
  // A hold stops the backlog sends; its release sends again.
  wdiag_buf_mode_hold(1);
  fill_buffers(2);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(sent.size(), 1u);
  wdiag_buf_mode_release(1);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(sent.size(), 2u);
  // Diag command 6 with 0 switches automatic sending off.
  g_wdiag.dbglog_auto_send = 0;
  fill_buffers(3);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(DbglogThreadsTest, DeferredHandOffIsSentWhenTheLastWriterLeaves) {
  for (int i = 0; i < 120; ++i) wlan_log_write(8, wlan_log_ctl(kMod, 1, 0));  // 372 words used
  wlan_log_write(16, wlan_log_ctl(kMod, 1, 9));  // does not fit: buffer 1 closed with 3 words free
  wlan_log_buf& d = g_wlan_log.bufs[1];
  ASSERT_EQ(d.ready, 1u);
  ASSERT_EQ(g_wlan_log.current, 2u);
  d.writers = 1;  // a writer that reserved before the close still fills its record
  wlan_log_send_to_host(WLAN_LOG_REASON_VDEV_1);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(sent.empty()) << "buffer sent with a record still being written";
  EXPECT_EQ(d.pending, 1u);
  EXPECT_EQ(d.send_deferred, 1u);
  // That writer finishes: stand in for it with a real writer that meets the
  // closed buffer (it drops its record and leaves); the last one out posts
  // the hand-off again.
  d.writers = 0;
  g_wlan_log.current = 1;
  g_wlan_log.current_buf = &g_wlan_log.bufs[1];
  wlan_log_write(24, wlan_log_ctl(kMod, 1, 0));
  g_wlan_log.current = 2;
  g_wlan_log.current_buf = &g_wlan_log.bufs[2];
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].buf, &d);
  EXPECT_EQ(sent[0].recs.size(), 120u);
  EXPECT_EQ(d.send_deferred, 0u);
}

TEST_F(DbglogThreadsTest, ConcurrentWritersOnEveryMessageThread) {
  constexpr uint32_t kPerThread = 400;
  static std::function<void()> bodies[CMNOS_THREAD_COUNT];
  std::vector<uint32_t> threads;
  for (uint32_t t = 0; t < CMNOS_THREAD_COUNT; ++t) {
    if (t == WLAN_THREAD_CXR) continue;  // blocks on the coexistence socket, takes no messages
    threads.push_back(t);
    bodies[t] = [t] {
      for (uint32_t i = 0; i < kPerThread; ++i) wlan_log_write(8 * (t + 1), wlan_log_ctl(kMod, 1, 2), t, i);
    };
  }
  for (uint32_t t : threads)
    cmnos_thread_msg_send_by_any(wlan_thread_get(t), thread_test::kRunMsgId, 0x1f, 0, &bodies[t], nullptr);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_FALSE(sent.empty());
  for (int32_t t : hook_threads) EXPECT_EQ(t, (int32_t)WLAN_THREAD_RT);
  std::map<uint32_t, std::vector<uint32_t>> seen;
  uint32_t drops = 0;
  auto take = [&](const std::vector<Rec>& recs) {
    for (const auto& r : recs) {
      ASSERT_EQ(r.nargs, 2u);
      ASSERT_EQ(r.id, 8 * (r.args[0] + 1));
      seen[r.args[0]].push_back(r.args[1]);
    }
  };
  for (const auto& s : sent) {
    take(s.recs);
    drops += s.word;
  }
  for (const auto& d : g_wlan_log.bufs) {
    take(decode(d));
    drops += d.drops;
    EXPECT_EQ(d.writers, 0u);
  }
  uint32_t total = 0;
  for (auto& [t, v] : seen) {
    std::sort(v.begin(), v.end());
    EXPECT_EQ(std::adjacent_find(v.begin(), v.end()), v.end()) << "record of thread " << t << " twice";
    total += v.size();
  }
  EXPECT_LE(total + drops, (uint32_t)(threads.size() * kPerThread));
  EXPECT_GT(total, 0u);
  EXPECT_EQ(sim::fatal_count(), 0);
}

}  // namespace
