// The rate query of a PPDU on an attached lower MAC: the non-data rate and
// its tries by frame, fixed-rate words, the vdev's fixed data rate with the
// VHT exclusions, the copy of the peer's rate schedule with probes, the
// stream budget and the A-MSDU limit, the group-addressed path and the
// extended descriptor.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/sim_core.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/datapath/ratectrl/wal_rc.h"
#include "whal/whal_rate.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

const uint8_t kVdevMac[6] = {0x02, 0x00, 0x00, 0x00, 0x03, 0x01};
const uint8_t kPeerMac[6] = {0x02, 0x00, 0x00, 0x00, 0x03, 0x02};

// The MAC table's row of a rate code.
uint8_t Rix(uint8_t code, uint32_t bw = 0) { return rt_get_rix_from_rate_code(&whal_rate_table, code, bw); }

class RcQuery : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(0u, attach(wal_test::typical_cfg()));
    On([&] {
      ASSERT_EQ(0, wal_vdev_attach(pdev(), &v_, kVdevMac, WAL_VDEV_TYPE_AP, 0, 0, 1));
      ASSERT_EQ(0, wal_peer_alloc(v_, &p_, kPeerMac, nullptr, this, WAL_PEER_TYPE_4, nullptr));
    });
    pdev()->rc.tx_chainmask[0] = pdev()->rc.tx_chainmask[1] = 0x3;
    pdev()->rc.max_nss = 2;
  }
  wal_pdev* pdev() { return table_[0]; }
  void On(const std::function<void()>& f) {
    ASSERT_TRUE(test_boot::run_on(0, f));
    ASSERT_TRUE(sim::wait_idle());
  }
  // A TID of number `num` of the peer (no MPDU queued).
  wal_peer_tid* Tid(uint32_t num) {
    tid_ = {};
    tid_.peer = p_;
    tid_.tid_word = (uint16_t)num;
    return &tid_;
  }
  // A learnt schedule: entries of (rate index, rate word), no probe.
  void Sched(std::initializer_list<std::pair<uint8_t, uint16_t>> entries) {
    p_->rate_word |= 1u << 3;  // the association's node update has run
    p_->rc_sched_active = {};
    p_->rc_sched_active.probe_rix = 0xff;
    for (const auto& e : entries) {
      p_->rc_sched_active.rix[p_->rc_sched_active.count] = e.first;
      p_->rc_sched_active.flags[p_->rc_sched_active.count] = e.second;
      ++p_->rc_sched_active.count;
    }
  }
  // Queries for TID `num` with the query word and stream budget given.
  uint32_t Query(uint32_t num, uint32_t query = 0, uint32_t budget = 2) {
    uint32_t rix = 0;
    rec_ = {};
    rec_.retry_count = 16;
    result_ = 0;
    On([&] {
      const void* table = nullptr;
      rix = wal_rc_query_rate_info(pdev(), &rec_, &table, Tid(num), query, &result_, budget);
      EXPECT_EQ(&whal_rate_table, table);
    });
    return rix;
  }
  wal_vdev* v_ = nullptr;
  wal_peer* p_ = nullptr;
  wal_peer_tid tid_{};
  tx_send_rate_rec rec_{};
  uint32_t result_ = 0;
};

// Frames of the management TID get the non-data rate (OFDM 6 Mb/s by
// default) on one 20 MHz series: a probe response 3 tries, a block-ack
// request 4, the others 16; a data TID of a peer without learnt rates too.
TEST_F(RcQuery, NonDataRateAndTries) {
  struct Row {
    uint32_t tid, fc, tries;
  };
  const Row rows[] = {{18, 0x50, 3}, {18, 0x84, 4}, {18, 0xb0, 16}, {18, 0x40, 16}, {0, 0x88, 16}};
  for (const Row& r : rows) {
    EXPECT_EQ(Rix(0x03), Query(r.tid, r.fc << WAL_RC_Q_FC_SHIFT)) << std::hex << r.fc;
    EXPECT_EQ(r.tries, rec_.tries[0][0]) << std::hex << r.fc;
    EXPECT_EQ(1u, rec_.n_series);
    EXPECT_EQ(1u, rec_.bw_mask[0]);
    EXPECT_EQ(0u, result_ & WAL_RC_R_SCHED);
    // Frames of the management TID are never aggregated.
    EXPECT_EQ(r.tid > 16, (rec_.flags & TX_RATE_F_NOT_AGGR) != 0) << std::hex << r.fc;
  }
}

// A fixed-rate word: its tries and bandwidth in one series, the protection
// bits, and every bandwidth up to it when dynamic bandwidth is on.
TEST_F(RcQuery, FixedRateWord) {
  const uint32_t word = 0x80u | 0x1u << 8 | 1u << 12 | 5u << 19;  // HT MCS 0, chain 1, 40 MHz, 5 tries
  pdev()->rc.dyn_bw = 0;
  On([&] { wal_rc_fill_fixed_rate_info(v_, &rec_, nullptr, word); });
  EXPECT_EQ(1u, rec_.n_series);
  EXPECT_EQ(5u, rec_.tries[0][0]);
  EXPECT_EQ(0x2u, rec_.bw_mask[0]);
  EXPECT_EQ(1u, rec_.max_bw[0]);
  EXPECT_EQ(Rix(0x80, 1), rec_.rate_rix[0][1]);
  EXPECT_EQ(0x1u, rec_.rate_word[0][1]);
  pdev()->rc.dyn_bw = 1;
  const uint32_t vht = 0xc7u | 0x3u << 8 | 2u << 12 | 1u << 17 | 2u << 19;  // VHT MCS 7, 80 MHz, first protection
  On([&] { wal_rc_fill_fixed_rate_info(v_, &rec_, nullptr, vht); });
  EXPECT_EQ(0x7u, rec_.bw_mask[0]);
  EXPECT_EQ(2u, rec_.tries[0][0]);
  for (uint32_t b = 0; b < 3; ++b) {
    EXPECT_EQ(Rix(0xc7, b), rec_.rate_rix[0][b]) << b;
    EXPECT_EQ(0x3u | 1u << 8, rec_.rate_word[0][b]) << b;
  }
  EXPECT_EQ(2u, rec_.prot_kind);
  EXPECT_EQ(Rix(0x03), rec_.prot_rix);
  // A word with no tries would never be sent: one try.
  On([&] { wal_rc_fill_fixed_rate_info(v_, &rec_, nullptr, 0x03u); });
  EXPECT_EQ(1u, rec_.tries[0][0]);
}

// The vdev's fixed data rate: VHT MCS 9 of one stream at 20 MHz is sent at
// MCS 8; with the mode bits and three tries a second protected series of
// two tries follows.
TEST_F(RcQuery, VdevFixedRate) {
  v_->tx_fixed_rate = 0xc9;  // VHT MCS 9, one stream
  v_->rc.fixed_bw = 0;
  v_->rc_mode = 0;
  v_->rc.tries = 3;
  p_->amsdu_limit = 3000;
  EXPECT_EQ(Rix(0xc8), Query(0));
  EXPECT_EQ(Rix(0xc8), rec_.rate_rix[0][0]);
  EXPECT_EQ(1u, rec_.n_series);
  EXPECT_EQ(3u, rec_.tries[0][0]);
  EXPECT_EQ(3000u, p_->amsdu_eff);  // the full limit under a fixed rate
  v_->rc_mode = 0x29;  // mode bit 0: RTS protection
  Query(0);
  EXPECT_EQ(2u, rec_.n_series);
  EXPECT_EQ(1u, rec_.tries[0][0]);
  EXPECT_EQ(2u, rec_.tries[1][0]);
  EXPECT_EQ(1u << 8, rec_.rate_word[1][0] & (3u << 8));
  EXPECT_EQ(2u, rec_.prot_kind);  // a VHT code
  EXPECT_EQ(Rix(0x03), rec_.prot_rix);
}

// The peer's schedule: one entry per bandwidth, one try, result bit 1; a
// legacy 20 MHz rate gives 4 tries and the caller 1; a pending probe
// replaces the widest rate, caps the caller's tries at 4 and is counted.
TEST_F(RcQuery, ScheduleCopyAndProbe) {
  Sched({{Rix(0x87), 0x1 | 0 << 5}, {Rix(0x87, 1), 0x1 | 1 << 5}});  // HT MCS 7 at 20 and 40 MHz
  p_->amsdu_limit = 3000;
  EXPECT_EQ(Rix(0x87, 1), Query(0));
  EXPECT_EQ(0x3u, rec_.bw_mask[0]);
  EXPECT_EQ(1u, rec_.max_bw[0]);
  EXPECT_EQ(1u, rec_.tries[0][0]);
  EXPECT_EQ(16u, rec_.retry_count);
  EXPECT_EQ(WAL_RC_R_SCHED | WAL_RC_R_HT, result_);
  EXPECT_EQ(3000u, p_->amsdu_eff);

  const uint32_t probes = g_wal_rc_probe_count;
  p_->rc_sched_active.probe_rix = Rix(0x83, 1);  // HT MCS 3 at 40 MHz
  EXPECT_EQ(Rix(0x83, 1), Query(0));
  EXPECT_EQ(Rix(0x87), rec_.rate_rix[0][0]);
  EXPECT_EQ(4u, rec_.retry_count);
  EXPECT_EQ(WAL_RC_R_SCHED | WAL_RC_R_PROBE | WAL_RC_R_HT, result_);
  EXPECT_EQ(probes + 1, g_wal_rc_probe_count);
  EXPECT_EQ(1600u, p_->amsdu_eff);  // MCS 3 and 4: at most 1600 bytes

  Sched({{Rix(0x03), 0x1}});  // OFDM 6 Mb/s
  EXPECT_EQ(Rix(0x03), Query(0));
  EXPECT_EQ(4u, rec_.tries[0][0]);
  EXPECT_EQ(1u, rec_.retry_count);
  EXPECT_EQ(0u, p_->amsdu_eff);
  EXPECT_EQ(WAL_RC_R_SCHED, result_);
}

// The stream budget: a two-stream rate lowered one stream step (8 HT, 10
// VHT rate indexes) on a budget of one, and its chains cut to the PHY's.
TEST_F(RcQuery, StreamBudget) {
  struct Row {
    uint8_t code;
    uint8_t lowered;
  };
  const Row rows[] = {{0x94, 0x84}, {0xd5, 0xc5}, {0x84, 0x84}};
  for (const Row& r : rows) {
    Sched({{Rix(r.code), 0x3}});
    EXPECT_EQ(Rix(r.lowered), Query(0, 0, 1)) << std::hex << +r.code;
    EXPECT_EQ(1u, rec_.nss[0][0]);
    Sched({{Rix(r.code), 0x3}});
    EXPECT_EQ(Rix(r.code), Query(0, 0, 2)) << std::hex << +r.code;
  }
}

// Group-addressed data: the vdev's multicast rate; without one, the BSS
// peer's group-cast schedule, whose pending probe is used once.
TEST_F(RcQuery, GroupAddressedData) {
  v_->rc.mcast_rate = 0x02;
  v_->rc.bcast_rate = 0x01;
  EXPECT_EQ(Rix(0x02), Query(0, WAL_RC_Q_GROUP));
  EXPECT_EQ(Rix(0x01), Query(0, WAL_RC_Q_GROUP | WAL_RC_Q_BCAST));
  EXPECT_EQ(1u, rec_.tries[0][0]);
  EXPECT_EQ(0u, result_);

  v_->rc.mcast_rate = WAL_RC_RATE_NONE;
  v_->bss_peer = p_;
  Sched({{Rix(0x82), 0x1}});
  p_->rc_sched_active.probe_rix = Rix(0x84);
  EXPECT_EQ(Rix(0x84), Query(0, WAL_RC_Q_GROUP));
  EXPECT_EQ(WAL_RC_R_SCHED | WAL_RC_R_PROBE, result_);
  EXPECT_EQ(0xff, p_->rc_sched_active.probe_rix);
  EXPECT_EQ(Rix(0x82), Query(0, WAL_RC_Q_GROUP));
  EXPECT_EQ(WAL_RC_R_SCHED, result_);
  v_->bss_peer = nullptr;
}

// An extended descriptor: the default rate, a legacy rate by index (an
// index outside the eight-entry table keeps the default rate), one try.
TEST_F(RcQuery, ExtendedDescriptor) {
  struct Row {
    uint32_t idx;
    uint8_t code;
  };
  const Row rows[] = {{0, 0x03}, {1, 0x07}, {6, 0x00}, {7, 0x04}, {8, 0x03}, {0xfff, 0x03}};
  for (const Row& r : rows) {
    uint32_t desc[14] = {};
    desc[5] = 1u << 0 | 1u << 1;
    desc[6] = r.idx << 8;
    wal_rc_query q = {WAL_RC_Q_AGGR, nullptr, WAL_RC_FIXED_NONE};
    On([&] {
      const void* table = nullptr;
      zn_wal_tx_query_ext_desc_rate_info(desc, v_, &rec_, &table, &q);
    });
    EXPECT_EQ(Rix(r.code), rec_.rate_rix[0][0]) << r.idx;
    EXPECT_EQ(1u, rec_.tries[0][0]);
    EXPECT_EQ(r.code, q.fixed_rate & 0xff) << r.idx;
    EXPECT_EQ(0u, q.flags & WAL_RC_Q_AGGR);
  }
}

}  // namespace

namespace {
rate_node* g_sec_node;
rate_vdev_ctxt* g_sec_vc;
bool SecLookup(wal_peer*, rate_node** n, rate_vdev_ctxt** vc) {
  *n = g_sec_node;
  *vc = g_sec_vc;
  return g_sec_node != nullptr;
}
int g_sec_peer;

// The secondary rate after software-retry failures (pdev switch on, software
// retries on): MCS 0 of the schedule's widest rate class on one 20 MHz
// series without protection, kept while failures last; the schedule again
// once the retries succeed; nothing with the switch off.
TEST_F(RcQuery, SecondaryRate) {
  wal_pdev* pd = pdev();
  On([&] {
    ASSERT_EQ(0, RATE_PdevInit(nullptr, 2, 2, 0, &pd, 1));
    g_sec_vc = RATE_VdevInit(nullptr, nullptr, 1, 0, 0);
    g_sec_node = RATE_NodeInit(&g_sec_peer, nullptr, 2, 1);
  });
  ASSERT_NE(nullptr, g_sec_node);
  RATE_register_peer_lookup(SecLookup);
  rc_valid_rates& val = g_sec_node->rc->valid;
  g_sec_node->flags = 1u << 12 | 1u << 25;  // HT and VHT
  g_sec_node->nss = 1;
  g_sec_node->ss_mask = 1;
  val.mask[3] = 0x3ff;
  val.count[3][0] = 10;
  for (uint8_t i = 0; i < 10; ++i) val.vht20[0][i] = (uint8_t)(Rix(0xc0) + i);
  g_sec_node->rc->state.rate_max[0][0] = Rix(0xc9);
  Sched({{Rix(0xc7), 0x1 | 1u << 8}});  // VHT20 MCS 7, RTS protection
  tid_ = {};
  Query(0);
  EXPECT_EQ(Rix(0xc7), rec_.rate_rix[0][0]);  // the switch is off: the schedule

  pd->rc.sec_rate_switch = 1;
  struct Row {
    uint32_t fails;
    uint8_t rix;
  };
  const Row rows[] = {{1, Rix(0xc0)}, {3, Rix(0xc0)}, {0, Rix(0xc7)}};
  Tid(0)->sw_retry_on = 1;
  for (const Row& r : rows) {
    rec_ = {};
    result_ = 0;
    uint32_t rix = 0;
    On([&] {
      const void* table = nullptr;
      tid_.sw_retry_fail = (uint8_t)r.fails;
      rix = wal_rc_query_rate_info(pd, &rec_, &table, &tid_, 0, &result_, 2);
    });
    EXPECT_EQ(r.rix, rix) << r.fails;
    EXPECT_EQ(1u, rec_.bw_mask[0]) << r.fails;
    EXPECT_EQ(1u, rec_.tries[0][0]) << r.fails;
    EXPECT_EQ(WAL_RC_R_SCHED | WAL_RC_R_HT, result_) << r.fails;
    EXPECT_EQ(1u << 8, rec_.rate_word[0][0] & (1u << 8 | 1u << 11)) << r.fails;  // the schedule's protection
  }
  RATE_register_peer_lookup(nullptr);
  g_sec_node = nullptr;
}
}  // namespace
