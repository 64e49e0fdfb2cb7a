// Power sequences of the MAC against the power-management model: the wake
// sequences by start state, a whole stop/sleep/wake cycle with the scramble
// the retention must survive, the stop sequence's refusals, the wake time
// and lead of the timed sleep, and the PMM wake timer's scaling.
#include <gtest/gtest.h>

#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/os_test_util.h"
#include "whal/whal_beacon.h"
#include "wmac_lp_fixture.h"

namespace {
using sim::hw::peek;
using sim::hw::win;
namespace pmm = sim::hw::pmm;

constexpr uint32_t kPeriodLo = 0x1f7e0, kNextTbttLo = 0x1f7d8;

class PowerSeq : public whal_test::WmacLp {
 protected:
  static uint32_t recorder_dumps, recorder_last_op;
  void SetUp() override {
    WmacLp::SetUp();
    static const whal_pm_ops ops = {[](uint32_t) { ++recorder_dumps; },
                                    [](uint32_t, uint32_t op) { recorder_last_op = op; }};
    whal_pm_ops_register(&ops);
    recorder_dumps = recorder_last_op = 0;
  }
};
uint32_t PowerSeq::recorder_dumps, PowerSeq::recorder_last_op;

TEST_F(PowerSeq, WakeSequencesByStartState) {
  const struct {
    const char* name;
    uint32_t start, seq, result, end;
    bool writes;
  } cases[] = {
      {"partial wake while awake", 1, WHAL_PMM_SEQ_PARTIAL_WAKE, 1, 1, false},
      {"full wake while off", 32, WHAL_PMM_SEQ_FULL_WAKE, 32, 32, false},
      {"full wake while waiting for the grant", 2048, WHAL_PMM_SEQ_FULL_WAKE, 2048, 2048, false},
      {"unknown sequence", 1, 7, 0, 1, false},
      {"partial wake while off", 32, WHAL_PMM_SEQ_PARTIAL_WAKE, 1024, 1024, true},
      {"full wake after the partial one", 1024, WHAL_PMM_SEQ_FULL_WAKE, 1, 1, true},
      {"partial wake after a timed wake", 2048, WHAL_PMM_SEQ_PARTIAL_WAKE, 1, 1, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    pmm::set_state(0, k.start);
    // The partial wake holds the restore state with configuration bit 7.
    sim::hw::clear_log();
    EXPECT_EQ(k.result, whal_pmm_wlan_pwr_seq(m(0), k.seq));
    EXPECT_EQ(k.end, pmm::state(0));
    EXPECT_EQ(k.writes, !sim::hw::writes().empty());
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// A partial wake from off runs only on the hardware versions it knows; any
// other asserts (line 725 on MAC 0, 790 on MAC 1) before it touches the MAC.
TEST_F(PowerSeq, PartialWakeFromOffKnowsItsHardwareVersions) {
  const uint32_t saved = whal_hw_version;
  const struct {
    uint32_t version;
    bool known;
  } cases[] = {
      {0x40000000, true},  {0x40010000, true},  {0x40010002, true},  {0x40030000, true},  {0x40030001, true},
      {0x40060000, true},  {0x40090000, true},  {0x400B0000, true},  {0x400C0000, true},  {0x400D0000, true},
      {0x400E0000, true},  {0x40670000, true},  {0x40680000, true},  {0x40690000, true},  {0x40690001, false},
      {0x40010001, false}, {0x40050000, false}, {0x40640000, false}, {0x400F0000, false}, {0x40660000, false},
  };
  int fatals = 0;
  for (const auto& c : cases)
    for (uint32_t id = 0; id < 2; ++id) {
      SCOPED_TRACE(testing::Message() << std::hex << c.version << " MAC " << id);
      whal_hw_version = c.version;
      pmm::set_state(id, 32);
      static uint32_t mac_id;
      mac_id = id;
      os_test::run_in_thread([] { __whal_pmm_wlan_pwr_seq_partial_wake(&g_whal_mac_ctx[mac_id]); });
      if (!c.known) ++fatals;
      ASSERT_EQ(fatals, sim::fatal_count());
      if (!c.known)
        EXPECT_EQ(id ? 790u : 725u, cmnos_assert_line());  // the process keeps the first reason's text
      else
        EXPECT_EQ(1024u, pmm::state(id));
    }
  whal_hw_version = saved;
}

TEST_F(PowerSeq, StopSleepAndWakeCycle) {
  whal_mac_ctx* mac = m(0);
  // Interrupt masks the stop sequence narrows, with their restore values.
  mset(0, 0x11048, 0x1007);
  mset(0, 0x11034, 0x3f);
  mset(0, 0x12088, 0x1234);         // a MAC register outside RRI memory
  mset(0, 0x17040, 0xcafe);         // RRI memory keeps power
  uint32_t* restore_s4 = restore_value(0, 0x11048);
  uint32_t* restore_s4b = restore_value(0, 0x11034);
  ASSERT_TRUE(restore_s4 && restore_s4b);
  const uint32_t kept_s4 = *restore_s4, kept_s4b = *restore_s4b;
  *restore_s4 = *restore_s4b = 0xdead;
  EXPECT_EQ(WHAL_PMM_STOP_OK, whal_pmm_stop_wlan_ss(mac));
  EXPECT_EQ(0x4u, mreg(0, 0x11048));
  EXPECT_EQ(0x27u, mreg(0, 0x11034));
  EXPECT_EQ(0x7u, *restore_s4) << "both restore values refreshed, without the bits the sleep clears";
  EXPECT_EQ(0x27u, *restore_s4b);
  *restore_s4 = kept_s4;
  *restore_s4b = kept_s4b;
  EXPECT_EQ(WHAL_PM_SMRECORDER_DISABLE, recorder_last_op);

  whal_pmm_wlan_pwr_seq(mac, WHAL_PMM_SEQ_SLEEP_DTIM2);
  EXPECT_EQ(WHAL_PMM_STATE_OFF, whal_pmm_get_mac_state(mac));
  EXPECT_NE(0x1234u, mreg(0, 0x12088)) << "the MAC block lost its contents";
  EXPECT_EQ(0xcafeu, mreg(0, 0x17040));
  EXPECT_EQ(1u, pmm::sleeps(0));

  EXPECT_EQ(WHAL_PMM_STATE_PARTIAL, __whal_pmm_wlan_pwr_seq_partial_wake(mac));
  EXPECT_EQ(WHAL_PMM_STATE_AWAKE, __whal_pmm_wlan_pwr_seq_full_wake(mac));
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(PowerSeq, StopRefusals) {
  // Each case returns 17 and leaves the interrupt masks as they were.
  const struct {
    const char* name;
    uint32_t reg, value;
  } busy[] = {
      {"receive interrupt pending and enabled", 0x111f0, 0x1},
      {"transmit interrupt pending and enabled", 0x111f8, 0x2},
      {"MAC work pending", 0x111e8, 0x4},
  };
  for (const auto& k : busy) {
    SCOPED_TRACE(k.name);
    mset(0, 0x11048, 0x1007);
    for (uint32_t r : {0x111e8u, 0x111ecu, 0x111f0u, 0x111f4u, 0x111f8u, 0x111fcu}) mset(0, r, 0);
    mset(0, k.reg, k.value);
    mset(0, k.reg + 4, 0xffffffff);
    EXPECT_EQ(WHAL_PMM_STOP_BUSY, whal_pmm_stop_wlan_ss(m(0)));
    EXPECT_EQ(0x1007u, mreg(0, 0x11048));
  }
  // The subsystem does not report stopped, while the MAC is not idle: 17.
  pmm::withhold_stopped(0, true);
  mset(0, 0x111e8, 0x80);
  EXPECT_EQ(WHAL_PMM_STOP_BUSY, whal_pmm_stop_wlan_ss(m(0)));
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(PowerSeq, StopWithAccessBlockedRunsItsPollsAndRefuses) {
  whal_test::g_blocked = 1;
  const uint64_t t0 = cmnos_get_time_us64();
  EXPECT_EQ(WHAL_PMM_STOP_BUSY, whal_pmm_stop_wlan_ss(m(1)));
  // The filler has the idle bit but not the stopped bit: the second poll
  // runs to its 3000 polls of 100 microseconds.
  EXPECT_GE(cmnos_get_time_us64() - t0, 300000u);
  EXPECT_TRUE(sim::hw::writes().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// Hand-shakes that never complete, each in its own process.
struct FatalCase {
  const char* name;
  void (*setup)();
  void (*run)();
  const char* reason;
  uint32_t recorder_dumps;
};
void PrintTo(const FatalCase& k, std::ostream* os) { *os << k.name; }
const FatalCase kFatalCases[] = {
    {"MacNeverIdles", [] { pmm::withhold_idle(0, true); }, [] { whal_pmm_stop_wlan_ss(&g_whal_mac_ctx[0]); },
     "Asserted in whal_power_config_seq:stop_wlan_ss:1600", 1},
    {"NeverStoppedWhileIdle", [] { pmm::withhold_stopped(1, true); },
     [] { whal_pmm_stop_wlan_ss(&g_whal_mac_ctx[1]); }, "Asserted in whal_power_config_seq:stop_wlan_ss:1822", 0},
    {"SleepSequence5", [] {}, [] { __whal_pmm_wlan_pwr_seq_sleep(&g_whal_mac_ctx[0], 5); },
     "Asserted in whal_power_config_seq:__whal_pmm_wlan_pwr_seq_sleep:1499", 0},
    {"SleepHandshakeNeverAnswers", [] { pmm::withhold_handshakes(true); },
     [] { whal_pmm_wlan_pwr_seq(&g_whal_mac_ctx[1], WHAL_PMM_SEQ_SLEEP_IMPS); },
     "Asserted in lputils:lputils_hwio_poll_reg:427", 0},
    {"PartialWakeStaysOff", [] { pmm::hold_state(0, 32); },
     [] { __whal_pmm_wlan_pwr_seq_partial_wake(&g_whal_mac_ctx[0]); },
     "Asserted in whal_power_config_seq:__whal_pmm_wlan_pwr_seq_partial_wake:823", 0},
    {"RestoreNeverEnds", [] { pmm::hold_state(1, 1024); },
     [] { __whal_pmm_wlan_pwr_seq_full_wake(&g_whal_mac_ctx[1]); },
     "Asserted in whal_power_config_seq:__whal_pmm_wlan_pwr_seq_full_wake:887", 0},
};

class PowerSeqFatal : public PowerSeq, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(PowerSeqFatal, AssertsAfterItsPollLimit) {
  const FatalCase& k = GetParam();
  k.setup();
  os_test::run_in_thread(k.run);
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_STREQ(k.reason, cmnos_assert_reason());
  EXPECT_EQ(k.recorder_dumps, recorder_dumps);
}
INSTANTIATE_TEST_SUITE_P(Handshakes, PowerSeqFatal, ::testing::ValuesIn(kFatalCases),
                         [](const ::testing::TestParamInfo<FatalCase>& i) { return std::string(i.param.name); });

TEST_F(PowerSeq, WakeTimeMovesOnWhenTooCloseOrPast) {
  const uint64_t period = 102400;
  mset64(0, kPeriodLo, period);
  whal_wmac_program_rf_wake_delay(98);  // configured latency 5160
  sim::clock_advance_us(1000000);
  const struct {
    const char* name;
    int64_t distance;  // the usable wake time less the global counter
    bool moved;
  } cases[] = {
      {"5 ms ahead", 5000, true},
      {"already past", -3000, true},
      {"beyond two periods", 2 * (int64_t)period + 1000, false},
      {"well ahead", 50000, false},
      // The limits with their neighbours.
      {"5999 us ahead", 5999, true},
      {"6000 us ahead", 6000, false},
      {"6001 us ahead", 6001, false},
      {"exactly two periods", 2 * (int64_t)period, false},
      {"one past two periods", 2 * (int64_t)period + 1, false},
      {"just past", -1, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The global counter counts microseconds of the platform clock.
    const uint64_t tbtt = (uint64_t)((int64_t)whalGetGlobalCount(m(0)) + k.distance);
    mset64(0, kNextTbttLo, tbtt);
    uint64_t t = 0;
    uint8_t lead = 0;
    whal_pmm_wake_time_and_lead(m(0), &t, &lead);
    EXPECT_EQ(k.moved ? tbtt + period : tbtt, t);
    EXPECT_EQ(255u, lead) << "(5160 + 8092) / 32 does not fit the byte: the longest lead";
  }
}

// The lead is the configured wake latency, plus 608 on hardware 0x400D0000
// or 512 on 0x400B0000, plus 100 with both chains, in 32 us units.
TEST_F(PowerSeq, WakeLeadAddsTheHardwaresTime) {
  mset64(0, kPeriodLo, 102400);
  mset64(0, kNextTbttLo, whalGetGlobalCount(m(0)) + 100000);
  c(0)->chn_mask = 3;
  whal_wmac_program_rf_wake_delay(70);  // configured latency 4260
  const uint32_t version = whal_hw_version;
  const struct {
    uint32_t hw;
    uint32_t add;
  } cases[] = {{0x400d0000, 608}, {0x400b0000, 512}, {0x400c0000, 0}, {0x400d0001, 0}, {0x400a0000, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.hw);
    whal_hw_version = k.hw;
    uint64_t t = 0;
    uint8_t lead = 0;
    whal_pmm_wake_time_and_lead(m(0), &t, &lead);
    EXPECT_EQ((4260u + k.add + 100u) / 32u, lead);
  }
  whal_hw_version = version;
}

TEST_F(PowerSeq, TimedSleepProgramsWakeTimeLeadAndLists) {
  mset64(0, kPeriodLo, 102400);
  const uint64_t tbtt = whalGetGlobalCount(m(0)) + 100000;
  mset64(0, kNextTbttLo, tbtt);
  c(0)->chn_mask = 3;
  whal_wmac_program_rf_wake_delay(70);  // configured latency 4260
  whal_pmm_wlan_pwr_seq(m(0), WHAL_PMM_SEQ_TIMED_SLEEP);
  EXPECT_EQ(WHAL_PMM_STATE_OFF, pmm::state(0));
  EXPECT_EQ(tbtt, pmm::wake_time(0));
  EXPECT_EQ((4260u + 100u) / 32u * 32u, pmm::wake_lead_us(0));
  // No retention list is loaded: both enables are cleared.
  EXPECT_EQ(0u, wreg(WHAL_PMM_CONFIG[0]) & (WHAL_PMM_CFG_SAVE_EN | WHAL_PMM_CFG_RESTORE_EN));
  EXPECT_TRUE(pmm::timed_wake(0));
  EXPECT_EQ(WHAL_PMM_H2S_BIT[0], wreg(WHAL_PMM_H2S_GRANT) & WHAL_PMM_H2S_BIT[0]);
  EXPECT_EQ(WHAL_PMM_STATE_AWAKE, __whal_pmm_wlan_pwr_seq_partial_wake(m(0)));
}

TEST_F(PowerSeq, WakeTimerScalesThreePeriodsByTheClockRatio) {
  const struct {
    uint64_t period;
    uint32_t ratio;      // bits 14-19 integer, 0-13 fraction
    bool armed;
    uint32_t value;
  } cases[] = {
      {1000, 1u << 14, true, 3000},
      {1000, (1u << 14) | (1u << 13), true, 4500},  // 1.5
      {0x100000 / 3 + 1, 1u << 14, false, 0},       // 0x100002 is not programmed
      {0x55555, 1u << 14, true, 0xfffff},           // 3 x 0x55555 = 0xfffff, the largest, is programmed
      {0x55555, (1u << 14) | 1u, false, 0},         // fraction bit 0 adds 0xfffff >> 14: one too many
      {0x55555 - 1, 1u << 14, true, 0xffffc},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.period);
    for (uint32_t r : {0x80030u, 0x80034u, 0x80038u}) wset(r, 0);
    mset64(0, kPeriodLo, k.period);
    wset(0x2f082c, k.ratio);
    whal_pmm_wake_timer(m(0), 1);
    EXPECT_EQ(k.armed ? 1u : 0u, wreg(0x80030));
    EXPECT_EQ(k.value, wreg(0x80038));
    EXPECT_EQ(k.armed ? 1u : 0u, whal_pmm_wake_timer_check(0));
  }
  whal_pmm_wake_timer(m(0), 0);
  EXPECT_EQ(0u, wreg(0x80030));
}

}  // namespace
