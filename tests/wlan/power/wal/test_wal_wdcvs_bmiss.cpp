// Clock and voltage votes of the MACs (levels, clients, time division,
// software-DTIM dozing, the merge of both MACs' votes) and the average beacon
// miss (statistics read and programmed, the low/high mode switch).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "os/cmnos_timer.h"
#include "tests/support/fw_boot.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "whal/whal_beacon.h"
#include "whal/whal_main.h"
#include "wlan/power/wal/interim.h"
#include "wlan/power/wal/wal_avg_bmiss.h"
#include "wlan/power/wal/wal_spm.h"
#include "wlan/power/wal/wal_wdcvs.h"

namespace {
using sim::hw::peek;
using sim::hw::poke;
using sim::hw::win;

constexpr uint32_t kMacBlock[2] = {0x200000, 0x220000};

// The platform's clock and power manager as the power-mode manager reaches
// it: every vote record sent. Steady requests carry bit 0x800000 of word 0.
std::vector<wal_spm_rec> g_sent;
uint32_t SpmUpdate(void*, uint32_t, uint32_t* record) {
  wal_spm_rec r;
  memcpy(r.w, record, sizeof r.w);
  g_sent.push_back(r);
  return 0;
}
constexpr wal_spm_plat_ops kPlat = {nullptr, nullptr, nullptr, SpmUpdate, nullptr, false};
bool IsSteady(const wal_spm_rec& r) { return (r.w[0] & 0x800000u) != 0; }
uint32_t Applies() {
  uint32_t n = 0;
  for (const wal_spm_rec& r : g_sent) n += !IsSteady(r);
  return n;
}
uint32_t SteadyNotes() { return (uint32_t)g_sent.size() - Applies(); }
// Word i of the merged eight-word vote in the active record (words 1, 2, 4 to 9).
uint32_t Vote(uint32_t i) { return g_wal_spm_ctxt->active.w[i < 2 ? 1 + i : 2 + i]; }
uint32_t Changed() { return g_wal_spm_ctxt->active.w[0] & ~0x800000u; }
uint32_t SteadyLevel() { return g_wal_spm_ctxt->steady_level; }

class PowerVotes : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    test_boot::system_timer_attach();
    test_boot::arenas_setup();
    sim::hw::reset();
    cmnos_timer_init();
    cmnos_timer_stats_init();
    memset(&g_wal_wdcvs_merged, 0, sizeof g_wal_wdcvs_merged);
    g_sent.clear();
    g_wal_spm_ctxt = nullptr;
    wal_spm_plat_ops_register(&kPlat);
    _wal_spm_init(2);
    for (uint32_t i = 0; i < 2; ++i) {
      mac_[i] = {};
      mac_[i].mac_id = (uint8_t)i;
      mac_[i].mac_regs = kMacBlock[i];
      pdev_[i] = static_cast<wal_pdev*>(calloc(1, sizeof(wal_pdev)));
      pdev_[i]->pdev_id = i;
      pdev_[i]->mac_ctx = &mac_[i];
    }
  }
  void TearDown() override {
    for (wal_pdev* p : pdev_) {
      if (p->dcvs) cmnos_timer_disarm(&static_cast<wal_wdcvs_ctx*>(p->dcvs)->timer);
      free(p);
    }
  }
  wal_wdcvs_ctx* Attach(uint32_t i) { return wal_wdcvs_pdev_attach(pdev_[i], i); }
  // A MAC at the level of row 1 and `column`.
  void Level(uint32_t i, uint32_t column) {
    wal_wdcvs_set_row(pdev_[i], 1);
    wal_wdcvs_set_column(pdev_[i], column);
  }
  whal_mac_ctx mac_[2];
  wal_pdev* pdev_[2] = {};
};

// Levels of row 1 by column and the merged word 0 they give; row 0 never changes the level.
TEST_F(PowerVotes, LevelTableAndMergedWordZero) {
  wal_wdcvs_ctx* c = Attach(0);
  struct Row {
    uint32_t column, level, w0, w2;
  } rows[] = {{1, 2, 150, 158}, {2, 4, 150, 158}, {3, 5, 150, 158}, {7, 9, 150, 158}, {8, 10, 200, 158}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.column);
    Level(0, r.column);
    EXPECT_EQ(r.level, c->level);
    EXPECT_EQ(r.w0, Vote(0));
    EXPECT_EQ(2250u, Vote(1));
    EXPECT_EQ(r.w2, Vote(2));
    EXPECT_EQ(r.level, SteadyLevel());
  }
  // Row 0 keeps the level; a row change reports no steady level.
  const uint32_t notes = SteadyNotes(), applies = Applies();
  wal_wdcvs_set_row(pdev_[0], 0);
  EXPECT_EQ(10u, c->level);
  wal_wdcvs_set_column(pdev_[0], 2);
  EXPECT_EQ(10u, c->level) << "row 0 yields no change";
  // Back on row 1 the column already set gives level 4: the vote is applied,
  // but a row change does not report the steady level itself.
  wal_wdcvs_set_row(pdev_[0], 1);
  EXPECT_EQ(4u, c->level);
  EXPECT_EQ(notes + 1, SteadyNotes()) << "only the vote's own report";
  EXPECT_EQ(applies + 1, Applies());
  // A column change to the current level changes and reports nothing.
  wal_wdcvs_set_column(pdev_[0], 2);
  EXPECT_EQ(notes + 1, SteadyNotes());
  EXPECT_EQ(applies + 1, Applies());
}

// Two MACs: word 0 summed and capped at 200 unless a MAC is at level 1 (pinned
// counts as the highest vote, level 13); the change flags of each send.
TEST_F(PowerVotes, MergeOfBothMacs) {
  Attach(0);
  Attach(1);
  Level(0, 5);  // level 7: w0 125
  Level(1, 4);  // level 6: w0 125
  EXPECT_EQ(200u, g_wal_wdcvs_merged.words[0]);
  EXPECT_EQ(200u, Vote(0));
  EXPECT_EQ(316u, Vote(2)) << "word 2 summed";
  EXPECT_EQ(1700u, Vote(3)) << "word 3 the maximum";
  // MAC 1 pinned by a client: 250 + 125 with no cap.
  wal_wdcvs_client_acquire(pdev_[1], 7);
  EXPECT_EQ(375u, Vote(0));
  EXPECT_EQ(2250u, Vote(1));
  EXPECT_EQ(5160u, Vote(3));
  EXPECT_EQ(1200u, Vote(5));
  EXPECT_EQ(0x60u | 0x100u | 0x200u | 0x400u, Changed());
  EXPECT_EQ(375u * 2250u, g_wal_wdcvs_merged.w01);
  // Released: back to the level's vote.
  wal_wdcvs_client_release(pdev_[1], 7);
  EXPECT_EQ(200u, Vote(0));
  // Nothing changes: nothing is sent.
  const uint32_t applies = Applies();
  wal_wdcvs_sw_dtim_notify(pdev_[1], 0);
  EXPECT_EQ(applies, Applies());
}

// Clients count per id in sixteen slots; the 17th distinct id is not counted;
// an unknown release is refused; the last release unpins.
TEST_F(PowerVotes, ClientsPinAndSlots) {
  wal_wdcvs_ctx* c = Attach(0);
  Level(0, 1);
  for (uint32_t id = 0; id < 17; ++id) wal_wdcvs_client_acquire(pdev_[0], id);
  wal_wdcvs_client_acquire(pdev_[0], 3);
  EXPECT_EQ(17u, c->total_clients) << "16 ids, id 3 twice, the 17th id refused";
  EXPECT_TRUE(c->flags & WAL_WDCVS_F_PINNED);
  EXPECT_EQ(250u, Vote(0));
  wal_wdcvs_client_release(pdev_[0], 16);
  EXPECT_EQ(17u, c->total_clients) << "the uncounted id is unknown";
  for (uint32_t id = 0; id < 16; ++id) wal_wdcvs_client_release(pdev_[0], id);
  EXPECT_EQ(1u, c->total_clients);
  EXPECT_TRUE(c->flags & WAL_WDCVS_F_PINNED);
  // While pinned a level change is stored but not applied.
  wal_wdcvs_set_column(pdev_[0], 8);
  EXPECT_EQ(250u, Vote(0));
  wal_wdcvs_client_release(pdev_[0], 3);
  EXPECT_EQ(0u, c->total_clients);
  EXPECT_FALSE(c->flags & WAL_WDCVS_F_PINNED);
  EXPECT_EQ(200u, Vote(0)) << "level 10's vote";
}

// Time division and software-DTIM dozing select levels 12 and 11; off again
// returns to the level's vote; pinned they change nothing.
TEST_F(PowerVotes, TimeDivisionAndDozeLevels) {
  wal_wdcvs_ctx* c = Attach(0);
  Level(0, 1);  // level 2
  _wal_wdcvs_tdm_notification(pdev_[0], 1);
  EXPECT_EQ(200u, Vote(0));
  EXPECT_EQ(12u, SteadyLevel());
  _wal_wdcvs_tdm_notification(pdev_[0], 0);
  EXPECT_EQ(150u, Vote(0));
  EXPECT_EQ(158u, Vote(2));
  wal_wdcvs_sw_dtim_notify(pdev_[0], 1);
  EXPECT_EQ(58u, Vote(2)) << "level 11";
  wal_wdcvs_sw_dtim_notify(pdev_[0], 0);
  EXPECT_EQ(158u, Vote(2));
  // Pinned with the time-division state on: the release applies level 12.
  wal_wdcvs_client_acquire(pdev_[0], 1);
  _wal_wdcvs_tdm_notification(pdev_[0], 1);
  wal_wdcvs_sw_dtim_notify(pdev_[0], 1);
  EXPECT_EQ(738u, Vote(2)) << "the pinned vote stays";
  wal_wdcvs_client_release(pdev_[0], 1);
  EXPECT_EQ(200u, Vote(0));
  EXPECT_EQ(12u, SteadyLevel());
  EXPECT_EQ(2u, c->level);
}

// Timer mode: levels 5-10 arm the timer instead of applying; sleeping pauses it.
// Sampling keeps deltas and restarts the counters past 65534.
TEST_F(PowerVotes, TimerModeAndSampling) {
  wal_wdcvs_ctx* c = Attach(0);
  EXPECT_EQ(1u, c->timer_armed) << "sampling runs from attach";
  wal_wdcvs_timer_enable(pdev_[0]);
  Level(0, 1);  // level 2: applied
  EXPECT_EQ(150u, Vote(0));
  const uint32_t applies = Applies();
  wal_wdcvs_set_column(pdev_[0], 8);  // level 10: the timer, no vote
  EXPECT_EQ(applies, Applies());
  EXPECT_EQ(1u, c->timer_armed);
  wal_wdcvs_pause(pdev_[0], 0);
  EXPECT_EQ(0u, c->timer_armed);
  wal_wdcvs_pause(pdev_[0], 1);
  EXPECT_EQ(1u, c->timer_armed);
  wal_wdcvs_timer_disable(pdev_[0]);
  EXPECT_EQ(200u, Vote(0)) << "disabling applies the level";
  // Activity samples: deltas of each counter (MAC 0's at 0x183940 + 20i,
  // 16 bits), restart above 65534.
  auto counter = [](uint32_t i) { return sim::hw::win(0x183940 + 20 * i); };
  for (uint32_t i = 0; i < 5; ++i) sim::hw::poke(counter(i), 100 * (i + 1));
  sim::hw::poke(sim::hw::win(0x1839A4), 0x12345);  // MAC 1's first counter
  wal_wdcvs_sampling_restart(pdev_[0], 0);
  for (uint32_t i = 0; i < 5; ++i) sim::hw::poke(counter(i), 0xA0000 + 100 * (i + 1) + 7);
  sim::hw::poke(counter(4), 0xFFFF);
  cmnos_timer_disarm(&c->timer);
  c->timer.callback(&c->timer, c->timer.arg);
  EXPECT_EQ(1u, c->activity_next);
  EXPECT_EQ(7u, c->activity[0].delta[0]) << "the low 16 bits count";
  EXPECT_EQ(65535u - 500u, c->activity[0].delta[4]);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(0u, sim::hw::peek(counter(i))) << "the restart zeroed counter " << i;
  EXPECT_EQ(0u, sim::hw::peek(sim::hw::win(0x1839A4))) << "both MACs restart";
  EXPECT_EQ(1u, c->timer_armed) << "re-armed";
  EXPECT_EQ(UINT8_MAX, (uint8_t)wal_wdcvs_mac_slot(9)) << "an absent MAC has no slot";
}

class AvgBmiss : public PowerVotes {
 protected:
  void SetUp() override {
    PowerVotes::SetUp();
    whalSetBcnStatsCtrl(0, kMacBlock[0], 1);
    ctx_ = wal_avg_bmiss_ctx_of(pdev_[0]);
    *ctx_ = {};
    ctx_->shift = 4;
  }
  void TearDown() override {
    whalSetBcnStatsCtrl(0, kMacBlock[0], 0);
    PowerVotes::TearDown();
  }
  void Stats(uint32_t count, uint32_t missed, uint32_t newest) {
    poke(win(kMacBlock[0] + 0x123E4), (count << 24) | (missed << 8));
    poke(win(kMacBlock[0] + 0x123EC), newest);
  }
  wal_avg_bmiss_ctx* ctx_ = nullptr;
};

// Beacon miss interrupt: high mode; a second changes nothing; with k = 4 any
// rate below 100 returns to low mode; a beacon count of 0 keeps high mode.
TEST_F(AvgBmiss, HighAndLowMode) {
  Stats(20, 5, 0x3);
  _wal_avg_bmiss_int_handler(pdev_[0]);
  EXPECT_EQ(1u, ctx_->mode);
  EXPECT_EQ(0x3u, ctx_->hist[0]);
  Stats(20, 6, 0x7);
  _wal_avg_bmiss_int_handler(pdev_[0]);
  EXPECT_EQ(0x3u, ctx_->hist[0]) << "a second interrupt in high mode changes nothing";
  Stats(0, 0, 0);
  _wal_tbtt_thres_int_handler(pdev_[0]);
  EXPECT_EQ(1u, ctx_->mode) << "no beacons: no miss rate, high mode kept";
  Stats(10, 10, 0);
  _wal_tbtt_thres_int_handler(pdev_[0]);
  EXPECT_EQ(1u, ctx_->mode) << "rate 100 is not below the limit 100";
  Stats(100, 99, 0);
  _wal_tbtt_thres_int_handler(pdev_[0]);
  EXPECT_EQ(0u, ctx_->mode);
  // k = 2: limit 25.
  ctx_->shift = 2;
  ctx_->mode = 1;
  Stats(100, 25, 0);
  _wal_tbtt_thres_int_handler(pdev_[0]);
  EXPECT_EQ(1u, ctx_->mode);
  Stats(100, 24, 0);
  _wal_tbtt_thres_int_handler(pdev_[0]);
  EXPECT_EQ(0u, ctx_->mode);
  // Statistics off: the read fails, nothing changes.
  whalSetBcnStatsCtrl(0, kMacBlock[0], 0);
  _wal_avg_bmiss_int_handler(pdev_[0]);
  EXPECT_EQ(0u, ctx_->mode);
}

// Programming the statistics keeps the other bits of 0x123E4; a MAC without
// statistics keeps its registers.
TEST_F(AvgBmiss, SetAndGetStatistics) {
  const uint32_t hist[8] = {1, 2, 3, 4, 5, 6, 7, 0x80000000u};
  poke(win(kMacBlock[0] + 0x123E4), 0x00AB00CDu);
  _wal_avg_bmiss_set_bcn_stats(pdev_[0], 40, 4, hist);
  EXPECT_EQ(0x28AB04CDu, peek(win(kMacBlock[0] + 0x123E4)));
  EXPECT_EQ(0x80000000u, peek(win(kMacBlock[0] + 0x12408)));
  uint32_t count = 0, out[8] = {};
  _wal_avg_bmiss_get_bcn_stats(pdev_[0], &count, out, 0);
  EXPECT_EQ(40u, count);
  EXPECT_EQ(0, memcmp(hist, out, sizeof hist));
  whalSetBcnStatsCtrl(0, kMacBlock[0], 0);
  const uint32_t other[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  _wal_avg_bmiss_set_bcn_stats(pdev_[0], 1, 1, other);
  EXPECT_EQ(0x28AB04CDu, peek(win(kMacBlock[0] + 0x123E4)));
  EXPECT_EQ(1u, peek(win(kMacBlock[0] + 0x123EC)));
  count = 77;
  _wal_avg_bmiss_get_bcn_stats(pdev_[0], &count, out, 0);
  EXPECT_EQ(77u, count) << "a failed read stores nothing";
}

// Consecutive misses from bit 0: the newest word's low n bits over the saved copy.
TEST_F(AvgBmiss, ConsecutiveMisses) {
  struct Row {
    uint32_t count, newest, saved, run;
  } rows[] = {
      {4, 0xF, 0x3, 6},          // 1111 then the saved 11 above
      {4, 0x7, 0xF, 3},          // bit 3 clear
      {40, 0xFFFFFFFFu, 0, 32},  // above 32: the newest word itself
      {8, 0xFF, 0xFFFFFFFFu, 32},
      {0, 0, 0x1, 1},            // no new beacons: the saved word
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.count * 1000 + r.newest);
    ctx_->hist[0] = r.saved;
    Stats(r.count, 0, r.newest);
    EXPECT_EQ(r.run, wal_avg_bmiss_consecutive_misses(pdev_[0]));
  }
  whalSetBcnStatsCtrl(0, kMacBlock[0], 0);
  EXPECT_EQ(0u, wal_avg_bmiss_consecutive_misses(pdev_[0]));
}

}  // namespace
