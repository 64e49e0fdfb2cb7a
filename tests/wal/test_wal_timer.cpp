// WAL timers and the null-frame kickout in virtual time: the 70 s window
// with its PER and byte-rate thresholds, saturating counts, the 12-bit
// tracking counter and its pending kickout, and the temperature report.
#include <vector>

#include "halphy/chip/kelvra_bdf.h"
#include "hw/sim_phy.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_timer.h"
#include "wal_test_util.h"
#include "wal/core/wal_timer.h"

namespace {

std::vector<std::vector<uint32_t>> g_kickouts;
void on_kickout(wal_peer*, const uint32_t* record) { g_kickouts.push_back({record[0], record[1], record[2]}); }

class WalTimer : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    // A station vdev with one peer (the records the check walks).
    vdev_.type = WAL_VDEV_TYPE_STA;
    vdev_.flags = WAL_VDEV_F_UP;
    vdev_.pdev = table_[0];
    vdev_.peer_head = &peer_;
    peer_.vdev = &vdev_;
    peer_.pdev = table_[0];
    zn_wal_vdev_notif_init(&vdev_);
    // No WLAN thread runs here: the notifier names "WLAN RT" and the
    // delivery runs it in place.
    ASSERT_EQ(0u, wal_register_data_event_notif_with_param(&peer_, &vdev_, on_kickout, WAL_PEER_DATA_EV_KICKOUT,
                                                           WLAN_THREAD_RT));
    g_kickouts.clear();
  }
  void TearDown() override { wal_unregister_data_event_notif(&peer_, &vdev_, on_kickout); }
  // A window of `failed` failures and `ok` successes, `bytes` sent, checked `ms` after its start.
  bool KickedAfter(uint32_t ms, uint32_t failed, uint32_t ok, uint32_t bytes) {
    g_kickouts.clear();
    wal_peer_wow_null_per_stats_update(&peer_, 1, 0, 0);
    for (uint32_t i = 0; i < failed; ++i) wal_peer_wow_null_per_stats_update(&peer_, 0, 0, 0);
    for (uint32_t i = 0; i < ok; ++i) wal_peer_wow_null_per_stats_update(&peer_, 0, 0, 1);
    if (bytes) wal_peer_wow_null_per_stats_update(&peer_, 0, bytes, 0);
    sim::clock_advance_us((uint64_t)ms * 1000);
    wal_vdev_null_per_kickout_check(&vdev_);
    return !g_kickouts.empty();
  }
  wal_vdev vdev_{};
  wal_peer peer_{};
};

// 85 of 100 null frames failed: kicked out once 70 s have passed with a
// byte rate (bytes x 100 / ms) of at least 80, not at 69999 ms, not below
// 80 % failures, not below the rate.
TEST_F(WalTimer, NullFrameKickoutAfterSeventySeconds) {
  const struct {
    uint32_t ms, failed, ok, bytes;
    bool kicked;
  } kCases[] = {
      {70000, 85, 15, 56000, true},  {69999, 85, 15, 56000, false}, {70000, 79, 21, 56000, false},
      {70000, 80, 20, 56000, true},  {70000, 85, 15, 55999, false}, {70000, 5, 0, 56000, true},
      {90000, 85, 15, 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.ms << " ms " << c.failed << "/" << c.ok << " bytes " << c.bytes);
    EXPECT_EQ(c.kicked, KickedAfter(c.ms, c.failed, c.ok, c.bytes));
    if (c.kicked) {
      ASSERT_EQ(1u, g_kickouts.size());
      EXPECT_EQ((std::vector<uint32_t>{0x10000, 23, 2}), g_kickouts[0]) << "station kickout, reason 23";
    }
  }
  // The same window on a vdev that is not a station: not checked.
  vdev_.type = WAL_VDEV_TYPE_AP;
  EXPECT_FALSE(KickedAfter(70000, 85, 15, 56000));
  vdev_.type = WAL_VDEV_TYPE_STA;
}

// Successes and failures stop counting at 0xfffe; a restart clears them.
TEST_F(WalTimer, NullFrameCountsSaturate) {
  wal_peer_wow_null_per_stats_update(&peer_, 1, 0, 0);
  for (uint32_t i = 0; i < 0x10005; ++i) {
    wal_peer_wow_null_per_stats_update(&peer_, 0, 0, 1);
    wal_peer_wow_null_per_stats_update(&peer_, 0, 0, 0);
  }
  EXPECT_EQ(0xfffeu, peer_.null_counts & 0xffff);
  EXPECT_EQ(0xfffeu, peer_.null_counts >> 16);
  wal_peer_wow_null_per_stats_update(&peer_, 0, 1234, 1);  // bytes: added, no success counted
  EXPECT_EQ(1234u, peer_.null_bytes);
  EXPECT_EQ(0xfffeu, peer_.null_counts & 0xffff);
  wal_peer_wow_null_per_stats_update(&peer_, 0, 66, 0);
  EXPECT_EQ(1300u, peer_.null_bytes);
  EXPECT_EQ(0xfffeu, peer_.null_counts >> 16) << "a byte update counts no failure";
  sim::clock_advance_us(5000);
  wal_peer_wow_null_per_stats_update(&peer_, 1, 0, 0);
  EXPECT_EQ(0u, peer_.null_counts);
  EXPECT_EQ(0u, peer_.null_bytes);
}

// The 12-bit counter goes 4093, 4094, 256; once at 256 or above a kickout
// is pending: the pdev check delivers it once and clears the counter.
TEST_F(WalTimer, TheTrackingCounterWrapsTo256AndMarksAPendingKickout) {
  table_[0]->vdev_head = &vdev_;
  for (uint32_t i = 0; i < 255; ++i) wal_peer_advance_seq12(&peer_, 0);
  EXPECT_EQ(255u, wal_peer_seq12(&peer_));
  EXPECT_EQ(0u, wal_pdev_wow_null_per_check(table_[0]));
  wal_peer_advance_seq12(&peer_, 0);
  EXPECT_EQ(1u, wal_pdev_wow_null_per_check(table_[0]));
  ASSERT_EQ(1u, g_kickouts.size());
  EXPECT_EQ((std::vector<uint32_t>{0x10000, 23, 1}), g_kickouts[0]);
  EXPECT_EQ(0u, wal_peer_seq12(&peer_));
  EXPECT_EQ(0u, wal_pdev_wow_null_per_check(table_[0]));
  for (uint32_t i = 0; i < 4093; ++i) wal_peer_advance_seq12(&peer_, 0);
  EXPECT_EQ(4093u, wal_peer_seq12(&peer_));
  wal_peer_advance_seq12(&peer_, 0);
  EXPECT_EQ(4094u, wal_peer_seq12(&peer_));
  wal_peer_advance_seq12(&peer_, 0);
  EXPECT_EQ(256u, wal_peer_seq12(&peer_));
  wal_peer_advance_seq12(&peer_, 1);
  EXPECT_EQ(0u, wal_peer_seq12(&peer_));
  table_[0]->vdev_head = nullptr;
}

constexpr uint64_t kTempPeriodUs = 1000000;  // the temperature timer's period

// The PHY model's sensor code on both chains.
void therm_code(uint8_t code) {
  sim::hw::phy::set_therm_code(0, code);
  sim::hw::phy::set_therm_code(1, code);
}

// The temperature timer samples the MAC's PHY each second while enabled and
// reports the reading, one below the minimum as the minimum; the MAC going
// to sleep stops it, waking restarts it.
TEST_F(WalTimer, TheTemperatureTimerReportsAtLeastTheMinimum) {
  static std::vector<int32_t> reports;
  reports.clear();
  wal_pdev* p = table_[0];
  const wal_temp_hook_fn saved = wal_pdev_temp_report_hook();
  // A calibrated sensor: reference 25 degrees C (65 - 40) at code 100, slope
  // 128, so that code c reads c - 75 degrees C.
  const halphy_bdf_therm_cal_t cal = halphy_bdf_therm_cal;
  halphy_bdf_therm_cal = {128, {{65, 100}, {65, 100}}};
  wal_soc_set_temp_hook([](int32_t t) { reports.push_back(t); });
  wal_pdev_temp_report_config(1, 20);
  therm_code(90);  // 15 degrees C
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_pdev_temp_timer_restart(p); }));
  sim::clock_advance_us(kTempPeriodUs);
  ASSERT_TRUE(sim::wait_idle());
  therm_code(106);  // 31 degrees C
  sim::clock_advance_us(kTempPeriodUs);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ((std::vector<int32_t>{20, 31}), reports);
  halphy_bdf_therm_cal = cal;
  // A read between reports gives the same: the last reading, never below the minimum.
  EXPECT_EQ(31, wal_get_temperature());
  wal_pdev_temp_reading(19);
  EXPECT_EQ(20, wal_get_temperature());
  wal_pdev_temp_reading(21);
  EXPECT_EQ(21, wal_get_temperature());
  // Asleep (0x200 {awake, asleep}): no report; awake again (0x400 {asleep, awake}): reports resume.
  wal_pdev_event down{WAL_PDEV_EVT_POWER_DOWN, {2, 1}}, up{WAL_PDEV_EVT_POWER_UP, {1, 2}};
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_pdev_temp_power_event(p, &down, nullptr); }));
  sim::clock_advance_us(3 * kTempPeriodUs);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(2u, reports.size());
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_pdev_temp_power_event(p, &up, nullptr); }));
  sim::clock_advance_us(kTempPeriodUs);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(3u, reports.size());
  // By the new state: 0x200 stops the timer for 1 and 3 only, 0x400
  // restarts it for 2 only.
  struct Step {
    uint32_t type, state;
    size_t reports_after;
  };
  const Step steps[] = {
      {0x200, 2, 4}, {0x200, 3, 4}, {0x400, 1, 4}, {0x400, 3, 4}, {0x400, 2, 5},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(testing::Message() << std::hex << st.type << " state " << st.state);
    wal_pdev_event ev{st.type, {0, st.state}};
    ASSERT_TRUE(test_boot::run_on(0, [&] { wal_pdev_temp_power_event(p, &ev, nullptr); }));
    sim::clock_advance_us(kTempPeriodUs);
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(st.reports_after, reports.size());
  }
  ASSERT_TRUE(test_boot::run_on(0, [&] { cmnos_timer_disarm(&p->temp_timer); }));
  wal_soc_set_temp_hook(saved);
}

}  // namespace
