// The lower-MAC vdev on the MAC model: attach refusals, start and down
// counting with the multicast hash filter, and the interrupts that up binds
// (the six of each station BSS slot, none for slots 2 and above, the
// beacon relay of an access point), their release at stop, the
// beacon-miss defer timer and the one-shot timer.
#include <mutex>
#include <vector>

#include "core/sim_intr.h"
#include "halphy/halphy_api.h"
#include "hw/sim_mac.h"
#include "hw/sim_hw.h"
#include "wal/core/interim.h"
#include "wal/datapath/rx/wal_rx_msdu.h"
#include "wal/datapath/rx/wal_rx_ring.h"
#include "wal/core/wal_swba.h"
#include "wal/core/wal_timer.h"
#include "whal/whal_recv.h"
#include "whal/whal_reset.h"
#include "wal/core/wal_modules.h"
#include "wal_test_util.h"
#include "whal/whal_interrupt.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

namespace mac = sim::hw::mac;

struct Seen {
  wal_vdev* vdev;
  uint32_t bit;
  uint32_t word;
};
std::mutex g_mu;
std::vector<Seen> g_seen;
void on_event(void* obj, wal_pdev_event* ev, void*) {
  std::lock_guard<std::mutex> g(g_mu);
  g_seen.push_back({static_cast<wal_vdev*>(obj), ev->type, ev->data[3]});
}
std::vector<Seen> take() {
  std::lock_guard<std::mutex> g(g_mu);
  std::vector<Seen> out;
  out.swap(g_seen);
  return out;
}

// Secondary-4 source bit of each logical interrupt bit of the slot table;
// the beacon relay's 0x200000 is source 20 of secondary 7.
uint32_t s4_source(uint32_t logical_mask) {
  static const std::pair<uint32_t, uint32_t> kMap[] = {{6, 0},   {7, 8},   {10, 4}, {13, 2},  {15, 10}, {17, 21},
                                                       {18, 11}, {20, 22}, {22, 1}, {23, 9},  {24, 5},  {25, 3}};
  const uint32_t logical = (uint32_t)__builtin_ctz(logical_mask);
  for (const auto& [l, src] : kMap)
    if (l == logical) return src;
  ADD_FAILURE() << "no source for logical bit " << logical;
  return 31;
}

constexpr uint32_t kAllEvents = 0xffffff;
constexpr uint32_t kBmissEvent = 0x20;
constexpr uint32_t kSlackUs = 50;

class WalVdev : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    pdev_ = table_[0];
    mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
    take();
  }
  void TearDown() override {
    mac::set_irq_handler(nullptr);
    take();
  }
  wal_vdev* Attach(uint32_t id, uint32_t type) {
    wal_vdev* v = nullptr;
    EXPECT_TRUE(test_boot::run_on(0, [&] {
      EXPECT_EQ(0, wal_vdev_attach(pdev_, &v, addr_, type, id, 0, 1));
      if (v) {
        EXPECT_EQ(0u, wal_vdev_register_event_handler(v, on_event, nullptr, kAllEvents));
      }
    }));
    return v;
  }
  wal_vdev* Up(uint32_t id, uint32_t type) {
    wal_vdev* v = Attach(id, type);
    EXPECT_TRUE(test_boot::run_on(0, [&] {
      wal_vdev_start(v, addr_, 1);
      wal_vdev_up(v);
    }));
    return v;
  }
  void Raise(uint32_t logical) {
    ASSERT_TRUE(mac::raise(0, 4, s4_source(logical)));
    ASSERT_TRUE(sim::wait_idle());
  }
  wal_pdev* pdev_ = nullptr;
};

// Each slot interrupt reaches the up station vdevs of its slot only (the
// last row every up station); after stop the slot's sources are disabled.
TEST_F(WalVdev, SlotInterruptsRaiseTheirEventOnTheStationsOfTheirSlot) {
  wal_vdev* sta[2] = {Up(0, WAL_VDEV_TYPE_STA), Up(1, WAL_VDEV_TYPE_STA)};
  ASSERT_EQ(0u, sta[0]->hw_slot);
  ASSERT_EQ(1u, sta[1]->hw_slot);
  take();
  for (uint32_t slot = 0; slot < 2; ++slot) {
    for (uint32_t row = 0; row < WAL_VDEV_SLOT_INTRS; ++row) {
      const wal_vdev_slot_intr& r = wal_vdev_slot_intr_table[row];
      if (!r.event) continue;  // the beacon-miss row: its own test
      SCOPED_TRACE(testing::Message() << "slot " << slot << " bit 0x" << std::hex << r.slot_bit[slot]);
      Raise(r.slot_bit[slot]);
      const auto seen = take();
      const bool all = row == WAL_VDEV_SLOT_INTR_ALL_STA;
      ASSERT_EQ(all ? 2u : 1u, seen.size());
      for (const Seen& s : seen) EXPECT_EQ(r.event, s.bit);
      if (!all) {
        EXPECT_EQ(sta[slot], seen[0].vdev);
      }
    }
  }
  // 255 each at attach; the slot-0 station's stop clears both, slot 1 keeps them.
  EXPECT_EQ(255u, sta[0]->per_mac_word[0]);
  EXPECT_EQ(255u, sta[0]->per_mac_word[1]);
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_stop(sta[0]); }));
  EXPECT_EQ(0u, sta[0]->per_mac_word[0]);
  EXPECT_EQ(0u, sta[0]->per_mac_word[1]);
  EXPECT_EQ(0u, g_whal_intr_state[0].enabled & wal_vdev_slot_intr_mask(0));
  EXPECT_EQ(wal_vdev_slot_intr_mask(1), g_whal_intr_state[0].enabled & wal_vdev_slot_intr_mask(1));
  for (uint32_t row = 0; row < WAL_VDEV_SLOT_INTRS; ++row) Raise(wal_vdev_slot_intr_table[row].slot_bit[0]);
  EXPECT_TRUE(take().empty());
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_stop(sta[1]); }));
  EXPECT_EQ(255u, sta[1]->per_mac_word[0]);
  EXPECT_EQ(255u, sta[1]->per_mac_word[1]);
}

// A third station takes slot 2: it comes up without any interrupt bound,
// and its stop raises the one-shot indication's end (it has no hardware TSF).
TEST_F(WalVdev, AStationOnSlotTwoBindsNothing) {
  Up(0, WAL_VDEV_TYPE_STA);
  Up(1, WAL_VDEV_TYPE_STA);
  const uint32_t enabled = g_whal_intr_state[0].enabled;
  wal_vdev* v = Up(2, WAL_VDEV_TYPE_STA);
  EXPECT_EQ(2u, v->hw_slot);
  EXPECT_EQ((uint32_t)WAL_VDEV_NO_HW_TSF, v->tsf_id);
  EXPECT_EQ(enabled, g_whal_intr_state[0].enabled);
  EXPECT_TRUE(v->flags & WAL_VDEV_F_UP);
  take();
  // The one-shot timer raises 0x80000 {1} once; the stop ends it with {0}.
  ASSERT_TRUE(test_boot::run_on(0, [&] { cmnos_timer_arm(&v->oneshot_timer, 1000, 0); }));
  sim::clock_advance_us(1000);
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_stop(v); }));
  ASSERT_TRUE(sim::wait_idle());
  const auto seen = take();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ((uint32_t)WAL_VDEV_EV_ONESHOT, seen[0].bit);
  EXPECT_EQ(1u, seen[0].word);
  EXPECT_EQ((uint32_t)WAL_VDEV_EV_ONESHOT, seen[1].bit);
  EXPECT_EQ(0u, seen[1].word);
  EXPECT_EQ(0u, v->indication);
}

// The beacon-miss interrupt defers the miss for what is left of 20480 us
// after the last beacon, on both slots alike: 10 ms after it at once, 30 ms
// after it in 9520 us.
TEST_F(WalVdev, BeaconMissDefersForWhatIsLeftOfTheGuard) {
  const struct {
    uint32_t slot;
    uint32_t since_beacon_us;
    uint32_t defer_us;
  } kCases[] = {{0, 10000, 0}, {0, 30000, 9520}, {0, 20400, 0}, {1, 10000, 0}, {1, 30000, 9520}};
  wal_vdev* sta[2] = {Up(0, WAL_VDEV_TYPE_STA), Up(1, WAL_VDEV_TYPE_STA)};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " " << c.since_beacon_us << " us");
    wal_vdev* v = sta[c.slot];
    const uint32_t bmiss_bit = wal_vdev_slot_intr_table[2].slot_bit[c.slot];
    take();
    v->last_bcn_tsf32 = wal_vdev_get_tsf32(v) - c.since_beacon_us;
    Raise(bmiss_bit);
    if (c.defer_us) {
      EXPECT_EQ(1u, v->bmiss_armed);
      // The register accesses of the dispatch move the virtual clock by a
      // few microseconds: the expiry is checked within kSlackUs.
      sim::clock_advance_us(c.defer_us - kSlackUs);
      ASSERT_TRUE(sim::wait_idle());
      EXPECT_TRUE(take().empty());
      sim::clock_advance_us(2 * kSlackUs);
      ASSERT_TRUE(sim::wait_idle());
    }
    const auto seen = take();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(v, seen[0].vdev);
    EXPECT_EQ(kBmissEvent, seen[0].bit);
    EXPECT_EQ(0u, v->bmiss_armed);
  }
  // Stop disarms a pending defer.
  wal_vdev* v = sta[0];
  const uint32_t bmiss_bit = wal_vdev_slot_intr_table[2].slot_bit[0];
  v->last_bcn_tsf32 = wal_vdev_get_tsf32(v) - 30000;
  Raise(bmiss_bit);
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_stop(v); }));
  EXPECT_EQ(0u, v->bmiss_armed);
  sim::clock_advance_us(20000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(take().empty());
}

// Reconfig releases slot 0 (mode 1) and binds slot 1 (mode 8): the
// station's events then come from the slot-1 sources only; the reallocation
// notice carries its mode word.
TEST_F(WalVdev, ReconfigMovesTheStationsInterruptsToTheOtherSlot) {
  wal_vdev* v = Up(0, WAL_VDEV_TYPE_STA);
  ASSERT_EQ(0u, v->hw_slot);
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    wal_vdev_reconfig(v, nullptr, 0, 1);
    wal_vdev_reconfig(v, nullptr, 0, 8);
    wal_vdev_reallocate_notify(v, 8);
  }));
  EXPECT_EQ(1u, v->hw_slot);
  EXPECT_EQ(0u, g_whal_intr_state[0].enabled & wal_vdev_slot_intr_mask(0));
  ASSERT_TRUE(sim::wait_idle());
  auto seen = take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ((uint32_t)WAL_VDEV_EV_REALLOCATE, seen[0].bit);
  EXPECT_EQ(8u, seen[0].word);
  const wal_vdev_slot_intr& row = wal_vdev_slot_intr_table[0];
  Raise(row.slot_bit[0]);
  EXPECT_TRUE(take().empty());
  Raise(row.slot_bit[1]);
  seen = take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(row.event, seen[0].bit);
}

// The beacon-RSSI threshold interrupts of slot 1 switch one by one: only
// the enabled one raises its event.
TEST_F(WalVdev, BeaconRssiThresholdInterruptsFollowTheirSwitch) {
  Up(0, WAL_VDEV_TYPE_STA);
  wal_vdev* v = Up(1, WAL_VDEV_TYPE_STA);
  ASSERT_EQ(1u, v->hw_slot);
  const wal_vdev_slot_intr& low = wal_vdev_slot_intr_table[3];
  const wal_vdev_slot_intr& high = wal_vdev_slot_intr_table[4];
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_setup_brssi_interrupts(v, 0, 1); }));
  EXPECT_EQ(high.slot_bit[1], g_whal_intr_state[0].enabled & (low.slot_bit[1] | high.slot_bit[1]));
  take();
  Raise(low.slot_bit[1]);
  EXPECT_TRUE(take().empty());
  Raise(high.slot_bit[1]);
  const auto seen = take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(v, seen[0].vdev);
  EXPECT_EQ(high.event, seen[0].bit);
  // Slot 0 is untouched.
  EXPECT_EQ(wal_vdev_slot_intr_mask(0), g_whal_intr_state[0].enabled & wal_vdev_slot_intr_mask(0));
}

// An access point's up binds the beacon relay: event 0x100 on each vdev of
// the beacon bitmap, payload 1 with flag bit 2.
TEST_F(WalVdev, BeaconRelayReportsTheVdevsOfTheBitmap) {
  wal_vdev* ap = Up(1, WAL_VDEV_TYPE_AP);
  wal_vdev* other = Up(2, WAL_VDEV_TYPE_AP);
  other->flags |= 1u << 2;
  take();
  interim_wal_vdev_hw.beacon_bitmap[0][0] = 1u << 1 | 1u << 2;
  mac::raise(0, 7, 20);
  ASSERT_TRUE(sim::wait_idle());
  auto seen = take();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(ap, seen[0].vdev);
  EXPECT_EQ(0u, seen[0].word);
  EXPECT_EQ(other, seen[1].vdev);
  EXPECT_EQ(1u, seen[1].word);
  for (const Seen& s : seen) EXPECT_EQ((uint32_t)WAL_VDEV_EV_BEACON, s.bit);
}

// A second attach of an id fails with 3 and leaves the first in place; the
// second started vdev resets the multicast hash filter, and down back to one
// started vdev programs the remaining station's filter again.
TEST_F(WalVdev, AttachStartAndDownKeepThePdevsCounts) {
  pdev_->rx_mcast_filter_mode = 1;  // the vdevs' hashes are programmed
  wal_test::mark_mcast_filter();
  wal_vdev* sta = Up(0, WAL_VDEV_TYPE_STA);
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    wal_vdev* dup = nullptr;
    EXPECT_EQ((int)WAL_STATUS_BAD_ARG, wal_vdev_attach(pdev_, &dup, addr_, WAL_VDEV_TYPE_AP, 0, 0, 0));
    EXPECT_EQ((int)WAL_STATUS_BAD_ARG, wal_vdev_attach(pdev_, &dup, addr_, WAL_VDEV_TYPE_AP, 3, 0, 0));
  }));
  EXPECT_EQ(sta, pdev_->vdev_by_id[0]);
  EXPECT_EQ(sta, wal_soc_get_vdev_by_id(0));
  EXPECT_EQ(WAL_VDEV_F_STARTED | WAL_VDEV_F_UP | WAL_VDEV_F_ATTACH7 | WAL_VDEV_F_ATTACH_FLAG0, sta->flags);
  EXPECT_EQ(wal_test::kMcastMark, wal_test::mcast_filter()) << "one started vdev: the filter untouched";
  sta->mcast_hash_enabled = 1;
  sta->mcast_hash = 0x8000000000000001ull;
  wal_vdev* ap = Up(1, WAL_VDEV_TYPE_AP);
  EXPECT_EQ(2u, pdev_->active_vdev_count);
  EXPECT_EQ(wal_test::kMcastAll, wal_test::mcast_filter()) << "the second started vdev accepts every group";
  wal_test::mark_mcast_filter();
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    wal_vdev_stop(ap);
    const uint32_t flags = ap->flags;
    wal_vdev_stop(ap);  // not up: nothing changes
    EXPECT_EQ(flags, ap->flags);
    wal_vdev_down(ap);
    wal_vdev_down(ap);  // not started: not counted twice
  }));
  EXPECT_EQ(1u, pdev_->active_vdev_count);
  EXPECT_EQ(sta->mcast_hash, wal_test::mcast_filter()) << "the remaining station's hash programmed";
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    wal_vdev_detach(ap);
    wal_vdev_stop(sta);
    wal_vdev_down(sta);
    wal_vdev_detach(sta);
  }));
  EXPECT_EQ(0u, pdev_->active_vdev_count);
  EXPECT_EQ(nullptr, pdev_->vdev_head);
  EXPECT_EQ(nullptr, wal_soc_get_vdev_by_id(0));
  // The records went back to the pool: three attaches fit again.
  for (uint32_t id = 0; id < 3; ++id) EXPECT_NE(nullptr, Attach(id, WAL_VDEV_TYPE_STA));
}

// Attach's record by type, subtype and attach flag: bit 7 always, bit 14
// for subtype 4, bit 21 for types 0 and 2, bit 26 from flag bit 0; the
// per-MAC words 255 and bytes 0, the chain bytes 3 and words 64, no
// hardware TSF (255); a station's beacon-miss period 8; types 1 and 2 get
// the averaging window 5. Subtype 4 sets the MAC's transmit power
// configuration (pdev parameter 9) to 1. Ids run up to the pdev's vdev
// count (3) less one.
TEST_F(WalVdev, AttachWritesTheRecordFromTypeSubtypeAndFlag) {
  struct Row {
    uint32_t type, subtype, flag, flags;
  };
  const Row rows[] = {
      {0, 0, 0, (1u << 7) | (1u << 21)},
      {0, 4, 1, (1u << 7) | (1u << 14) | (1u << 21) | (1u << 26)},
      {1, 0, 1, (1u << 7) | (1u << 26)},
      {1, 4, 0, (1u << 7) | (1u << 14)},
      {2, 0, 3, (1u << 7) | (1u << 21) | (1u << 26)},
      {2, 3, 2, (1u << 7) | (1u << 21)},
      {3, 5, 1, (1u << 7) | (1u << 26)},
      {4, 0, 0, 1u << 7},
      {6, 0, 1, (1u << 7) | (1u << 26)},
  };
  const uint8_t macs[3][6] = {{0x02, 0x11, 0x22, 0x33, 0x44, 0x01},
                              {0x02, 0x11, 0x22, 0x33, 0x44, 0x02},
                              {0x02, 0x11, 0x22, 0x33, 0x44, 0x03}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "type " << r.type << " subtype " << r.subtype << " flag " << r.flag);
    halphy_phy_state[0].tx_power_cfg = 0x55;
    const uint32_t id = 2;  // the last id below the count
    wal_vdev* v = nullptr;
    ASSERT_TRUE(test_boot::run_on(0, [&] {
      ASSERT_EQ(0, wal_vdev_attach(pdev_, &v, macs[id], r.type, id, r.subtype, r.flag));
    }));
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(r.flags, v->flags);
    EXPECT_EQ(r.type, v->type);
    EXPECT_EQ(r.subtype, v->subtype);
    EXPECT_EQ(id, v->vdev_id);
    EXPECT_EQ(0, memcmp(macs[id], v->mac_addr, 6));
    EXPECT_EQ(v, pdev_->vdev_by_id[id]);
    EXPECT_EQ(v, wal_soc_get_vdev_by_id(id));
    EXPECT_EQ(pdev_, v->pdev);
    EXPECT_EQ(255u, v->tsf_id);
    EXPECT_EQ(0, v->indication);
    for (uint32_t m = 0; m < 2; ++m) {
      EXPECT_EQ(255u, v->per_mac_word[m]);
      EXPECT_EQ(0, v->per_mac_byte[m]);
      EXPECT_EQ(3, v->chain_cfg[m]);
    }
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(64, v->chain_u16[i]) << i;
    if (r.type == 1) {
      EXPECT_EQ(8, v->bmiss_period_count);
      EXPECT_EQ(0u, v->bmiss_armed);
    }
    if (r.type == 1 || r.type == 2) {
      EXPECT_EQ(5, v->avg_window);
    }
    EXPECT_EQ(r.subtype == 4 ? 1u : 0x55u, halphy_phy_state[0].tx_power_cfg);
    ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_detach(v); }));
    EXPECT_EQ(nullptr, wal_soc_get_vdev_by_id(id));
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// A handler that detaches its own vdev while the delivery that called it
// still walks the list (a delivery in place, no WLAN thread between): the
// record goes back to the pool when that delivery ends, so the three
// attaches fit again.
TEST_F(WalVdev, DetachDuringADeliveryFreesTheRecordWhenTheDeliveryEnds) {
  wal_vdev* v[3];
  for (uint32_t id = 0; id < 3; ++id) ASSERT_NE(nullptr, v[id] = Attach(id, WAL_VDEV_TYPE_STA));
  static int calls, pool_refusal;
  static bool pool_out_untouched, pool_slot_empty;
  calls = 0;
  pool_refusal = -1;
  pool_out_untouched = pool_slot_empty = false;
  const auto detach_self = [](void* obj, wal_pdev_event*, void*) {
    ++calls;
    wal_vdev_detach(static_cast<wal_vdev*>(obj));
    // The record is still in use: the pool is empty, so attaching the
    // freed id again is refused with 2 and nothing is stored.
    wal_vdev* again = reinterpret_cast<wal_vdev*>(0x1);
    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x09};
    pool_refusal = wal_vdev_attach(static_cast<wal_vdev*>(obj)->pdev, &again, mac, WAL_VDEV_TYPE_STA, 1, 0, 1);
    pool_out_untouched = again == reinterpret_cast<wal_vdev*>(0x1);
    pool_slot_empty = !static_cast<wal_vdev*>(obj)->pdev->vdev_by_id[1] && !wal_soc_get_vdev_by_id(1);
  };
  ASSERT_EQ(0u, wal_vdev_register_event_handler(v[1], detach_self, nullptr, 0x1));
  wal_pdev_event ev{};
  zn_wal_vdev_deliver_event(v[1], &ev, 0x1);
  EXPECT_EQ(1, calls);
  EXPECT_EQ(2, pool_refusal);
  EXPECT_TRUE(pool_out_untouched);
  EXPECT_TRUE(pool_slot_empty);
  EXPECT_EQ(nullptr, wal_soc_get_vdev_by_id(1));
  (void)take();
  EXPECT_NE(nullptr, Attach(1, WAL_VDEV_TYPE_STA));
  EXPECT_EQ(0, sim::fatal_count());
}

// The windowed history average: the mean of the valid samples, trimmed of
// one minimum and one maximum from three samples on; 128 is no sample; a
// per-chain -128 marks only its chain empty; an access point has none.
TEST_F(WalVdev, SignalHistoryAveragesTheWindow) {
  const struct {
    std::vector<uint8_t> samples;
    int8_t avg;
  } kCases[] = {
      {{}, -1},
      {{10, 20}, 15},
      {{10, 20, 30, 90}, 25},
      {{60}, 60},
      {{10, 60}, 35},                       // two: the plain mean
      {{10, 20, 60}, 20},                   // three: trimmed of 10 and 60
      {{10, 20, 21}, 20},                   // integer division of the trimmed mean
      {{5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 12},  // the last five: 10 to 14, trimmed to 11, 12, 13
      {{10, 128, 20}, 15},                  // 128 is not recorded
      {{90, 90, 90, 90, 90, 10, 20}, 66},   // the window of 5: (20 + 90 + 90) / 3
  };
  for (const auto& c : kCases) {
    wal_vdev* v = Up(0, WAL_VDEV_TYPE_STA);
    EXPECT_EQ((uint32_t)WAL_VDEV_AVG_WINDOW_DEFAULT, v->avg_window);
    for (uint8_t snr : c.samples) wal_vdev_update_snr(v, 1, snr);
    int8_t chains[2];
    EXPECT_EQ(c.avg, wal_vdev_get_avg_rssi_hist(v, 1, chains, 0)) << ::testing::PrintToString(c.samples);
    EXPECT_EQ(-1, wal_vdev_get_avg_rssi_hist(v, 0, chains, 0)) << "the beacon ring stays empty";
    ASSERT_TRUE(test_boot::run_on(0, [&] {
      wal_vdev_stop(v);
      wal_vdev_down(v);
      wal_vdev_detach(v);
    }));
  }
  wal_vdev* v = Up(0, WAL_VDEV_TYPE_STA);
  const int8_t a[2] = {-40, -128}, b[2] = {-50, -60};
  wal_vdev_update_snr_per_chain(v, 0, b);
  wal_vdev_update_snr_per_chain(v, 0, a);
  EXPECT_EQ(0u, v->snr_chain_hist.ring[0][1].valid[1]);
  EXPECT_EQ(0, v->snr_chain_hist.ring[0][1].snr[1]) << "a chain without a sample keeps the slot's value";
  int8_t out[2];
  EXPECT_EQ(0, wal_vdev_get_avg_rssi_hist(v, 0, out, 1));
  EXPECT_EQ(-45, out[0]);
  EXPECT_EQ(-60, out[1]);
  wal_vdev_update_snr(v, 0, 30);
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_down(v); }));
  EXPECT_EQ(0u, v->snr_hist.ring[0][0].valid) << "down clears the history";
  wal_vdev* ap = Up(1, WAL_VDEV_TYPE_AP);
  wal_vdev_update_snr(ap, 0, 30);
  EXPECT_EQ(0u, ap->snr_hist.ring[0][0].valid);
  EXPECT_EQ(0, wal_vdev_get_avg_rssi_hist(ap, 0, out, 0));
}

// Per-AC sums: counter (index - 1) of all five AC records of every vdev of
// the pdev, wrapping at 32 bits; index 0 and indexes past the last assert.
TEST_F(WalVdev, PerAcSumsCoverEveryRecordAndRefuseIndexZero) {
  wal_vdev* a = Attach(0, WAL_VDEV_TYPE_STA);
  wal_vdev* b = Attach(1, WAL_VDEV_TYPE_AP);
  for (uint32_t ac = 0; ac < WAL_VDEV_STATS_ACS; ++ac) {
    a->tx_ac_stats[ac][27] = 1u << ac;
    b->tx_ac_stats[ac][27] = 0x100u << ac;
    a->rx_ac_stats[ac][0] = 10;
  }
  b->tx_ac_stats[0][0] = 0xffffffffu;
  a->tx_ac_stats[4][0] = 2;
  EXPECT_EQ(0x1f1fu, wal_vdev_tx_per_ac_stats(pdev_, 28));
  EXPECT_EQ(1u, wal_vdev_tx_per_ac_stats(pdev_, 1));  // wraps
  EXPECT_EQ(50u, wal_vdev_rx_per_ac_stats(pdev_, 1));
  EXPECT_EQ(0u, wal_vdev_per_ac_stats_sum(nullptr, 1, 0));
  const struct {
    uint32_t idx, dir;
  } kRefused[] = {{0, 0}, {29, 0}, {0, 1}, {9, 1}};
  for (const auto& c : kRefused) {
    SCOPED_TRACE(testing::Message() << "index " << c.idx << " direction " << c.dir);
    const int before = sim::fatal_count();
    wal_pdev* pdev = pdev_;
    ASSERT_TRUE(test_boot::run_in_thread([=] { wal_vdev_per_ac_stats_sum(pdev, c.idx, c.dir); }, "per_ac"));
    EXPECT_EQ(before + 1, sim::fatal_count());
  }
}

// Rate control gets each attached vdev for its defaults. A monitor vdev's
// start sets receive-filter bit 0x10 (MAC filter bit 17); ring 2, not set
// up in this fixture, takes every component once it is programmed. Its
// stop clears the bit, and its down the pdev's monitor word.
TEST_F(WalVdev, MonitorVdevWidensRingTwoUntilItsStop) {
  wal_vdev* v = Attach(2, WAL_VDEV_TYPE_MONITOR);
  EXPECT_EQ(0x29, v->rc_mode) << "rate-control defaults";
  EXPECT_EQ(4000u, v->rc.aggr_dur_us);
  const auto monitor_bit = [] { return g_whal_rx_cfg_shadow[0].rx_filter_mask & (1u << 17); };
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    wal_vdev_start(v, addr_, 0);
    wal_vdev_up(v);
  }));
  EXPECT_NE(0u, monitor_bit());
  EXPECT_EQ(1u, pdev_->monitor_word);
  EXPECT_EQ(0u, g_whal_rx_cfg_shadow[0].comp_select[2]) << "ring 2 waits for its set-up";
  // Ring 2 set up now (the host's list: components 2 and 9) and given its
  // first buffers takes every component.
  static const uint8_t host_list[] = {2, 9, WHAL_RX_COMP_END};
  wal_rx_register_refill_provider(
      5,
      [](void*, uint64_t* dest, uint32_t n, uint32_t* accepted, void*) {
        for (uint32_t i = 0; i < n; ++i) dest[i] = 0x40000000ull + 0x800 * i;
        *accepted = n;
        return n;
      },
      nullptr, nullptr);
  ASSERT_TRUE(test_boot::run_on(1, [&] { wal_rx_ring_setup(pdev_, 2, 2048, 0, host_list, nullptr, 15); }));
  sim::clock_advance_us(1);
  ASSERT_TRUE(sim::wait_idle());
  uint32_t all = 0x3fu << 16;
  for (uint32_t c = 0; c < WHAL_RX_COMPONENTS; ++c) all |= whal_rx_comp_select_bit[c];
  EXPECT_EQ(all, g_whal_rx_cfg_shadow[0].comp_select[2]);
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_stop(v); }));
  EXPECT_EQ(0u, monitor_bit());
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_down(v); }));
  EXPECT_EQ(0u, pdev_->monitor_word);
}

// A WAPI vdev: start turns its slot's key-id search on and the MAC
// configuration word to 1; down turns both off and clears the flag, which a
// vdev moving to the other MAC keeps. A slot without a search is logged.
TEST_F(WalVdev, WapiFlagDrivesTheKeyIdSearchOfTheSlot) {
  auto reg = [&](uint32_t off) { return sim::hw::peek(sim::hw::win(pdev_->mac_ctx->mac_regs + off)); };
  wal_vdev* a = Attach(0, WAL_VDEV_TYPE_STA);
  wal_vdev* b = Attach(1, WAL_VDEV_TYPE_STA);
  a->wapi = b->wapi = 1;
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    wal_vdev_start(a, addr_, 1);
    wal_vdev_start(b, addr_, 2);
  }));
  ASSERT_EQ(0u, a->hw_slot);
  ASSERT_EQ(1u, b->hw_slot);
  EXPECT_EQ(3u << 4, reg(WHAL_KEYCACHE_CTRL) & (0xfu << 4));
  EXPECT_EQ(1u, g_whal_reset_shadow[0].cfg_word);
  b->migration_hold = 1;
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    wal_vdev_down(b);
    wal_vdev_down(a);
  }));
  EXPECT_EQ(0u, reg(WHAL_KEYCACHE_CTRL) & (0xfu << 4));
  EXPECT_EQ(0u, g_whal_reset_shadow[0].cfg_word);
  EXPECT_EQ(0u, a->wapi);
  EXPECT_EQ(1u, b->wapi);
  // A vdev on a slot above 3: no search to switch, and no assert.
  b->migration_hold = 0;
  b->hw_slot = 5;
  const int fatals = sim::fatal_count();
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_start(b, addr_, 2); }));
  EXPECT_EQ(fatals, sim::fatal_count());
}

// Reconfig mode bit 5 or 7 writes the station's last beacon timing into its
// slot's timers again (here after the slot's timers were stopped); other
// bits of 4-9 leave them alone, and a station without a configuration
// programs nothing.
TEST_F(WalVdev, ReconfigReprogramsTheSlotsBeaconTiming) {
  auto reg = [&](uint32_t off) { return sim::hw::peek(sim::hw::win(pdev_->mac_ctx->mac_regs + off)); };
  constexpr uint32_t kTbtt0Lo = 0x1f7d8, kPeriod0 = 0x1f7e0;
  wal_vdev* v = Up(0, WAL_VDEV_TYPE_STA);
  ASSERT_EQ(0u, v->hw_slot);
  ASSERT_EQ(0u, v->tsf_id);
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_reconfig(v, nullptr, 0, 1u << 5); }));
  EXPECT_EQ(0u, reg(kPeriod0));
  wal_beacon_config c{};
  c.w[WAL_BCN_CFG_TBTT_LO] = 0x123400;
  c.w[WAL_BCN_CFG_INTERVAL] = 102400;
  c.w[WAL_BCN_CFG_DTIM] = 102400;
  c.w[WAL_BCN_CFG_LISTEN] = 102400;
  int rc = -1;
  ASSERT_TRUE(test_boot::run_on(0, [&] { rc = wal_beacon_vdev_set_beacon_config(v, &c); }));
  ASSERT_EQ(0, rc);
  ASSERT_EQ(0x123400u, reg(kTbtt0Lo));
  const uint32_t period = reg(kPeriod0);
  ASSERT_NE(0u, period);
  for (const uint32_t mode : {1u << 4, 1u << 6, 1u << 5, 1u << 7}) {
    SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << mode);
    const bool timing = mode == (1u << 5) || mode == (1u << 7);
    sim::hw::poke(sim::hw::win(pdev_->mac_ctx->mac_regs + kTbtt0Lo), 0);
    sim::hw::poke(sim::hw::win(pdev_->mac_ctx->mac_regs + kPeriod0), 0);
    ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_reconfig(v, nullptr, 0, mode); }));
    EXPECT_EQ(timing ? 0x123400u : 0u, reg(kTbtt0Lo));
    EXPECT_EQ(timing ? period : 0u, reg(kPeriod0));
  }
}

}  // namespace

namespace {

// A station without a hardware TSF keeps its TSF as base + the MAC's global
// counter - its reference, in 64 bits with wrap-around; the 32-bit read is
// the low word of the same value.
TEST_F(WalVdev, AStationWithoutHardwareTsfCountsFromItsBase) {
  wal_vdev* v = Attach(0, WAL_VDEV_TYPE_STA);
  ASSERT_NE(nullptr, v);
  ASSERT_EQ(255u, v->tsf_id);
  const struct {
    uint64_t base;
    uint32_t since;
  } rows[] = {{0x100000005ull, 1000}, {~0ull - 10, 1000}, {0xfffffff0ull, 0x20}, {0, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.base);
    uint64_t g0 = 0, g1 = 0, tsf = 0;
    uint32_t tsf32 = 0;
    ASSERT_TRUE(test_boot::run_on(0, [&] {
      g0 = wal_pdev_get_global_count(pdev_);
      v->tsf_base = r.base;
      v->tsf_ref = g0 - r.since;
      tsf = wal_vdev_get_tsf64(v);
      tsf32 = wal_vdev_get_tsf32(v);
      g1 = wal_pdev_get_global_count(pdev_);
    }));
    const uint64_t lo = r.base + r.since, hi = r.base + r.since + (g1 - g0);
    EXPECT_LE(tsf - lo, hi - lo) << "the counter's reading between the two";
    EXPECT_LE((uint32_t)(tsf32 - (uint32_t)lo), (uint32_t)(hi - lo));
  }
}

}  // namespace
