// The rate update from transmit results: PER smoothing, probe outcomes,
// probe credit, the legacy PER spread, the excessive-retry limit with the
// coexistence limit, the ceiling drop, the RTS black list, the hook's
// refusals of bad status; the beamforming-probe machine and the
// coexistence masks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "core/sim_core.h"
#include "tovu.h"
#include "os/cmnos_thread_msg.h"
#include "os/sm_engine.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "whal/whal_rate.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

const uint8_t kVdevMac[6] = {0x02, 0x00, 0x00, 0x00, 0x03, 0x01};
constexpr uint32_t kCapHt = 1u << 12, kCap40 = 1u << 13, kCapVht = 1u << 25, kCap80 = 1u << 26;
constexpr uint8_t kVht[3] = {44, 64, 84};
// VHT20 rate index of (stream index, MCS).
constexpr uint8_t Vht20(uint32_t st, uint32_t mcs) { return (uint8_t)(44 + 10 * st + mcs); }
// Legacy rate indexes by ascending kb/s: 1, 2, 5.5, 6, 9, 11, 12, 18, 24, 36, 48, 54 Mb/s.
constexpr uint8_t kLegacyByKbps[12] = {3, 2, 1, 7, 11, 0, 6, 10, 5, 9, 4, 8};
constexpr uint32_t kNoResp = 1u << 18, kRtsFailed = 1u << 20, kRtsLegacy = 1u << 25;
constexpr uint32_t kNow = 5000;
int g_peer;

rate_node* g_node;
rate_vdev_ctxt* g_vc;
bool Lookup(wal_peer*, rate_node** n, rate_vdev_ctxt** vc) {
  *n = g_node;
  *vc = g_vc;
  return true;
}

rc_result_rec Rec(uint8_t rix, uint32_t sent, uint32_t failed, uint32_t tries, uint32_t flags = 0,
                  uint32_t time = kNow) {
  rc_result_rec r{};
  const whal_rate_entry& e = whal_rate_table.info[rix];
  static constexpr uint8_t kBwOfClass[8] = {0, 0, 0, 1, 0, 1, 2, 3};
  r.rate_code = e.rate_code;
  r.rate_flags = (uint8_t)(kBwOfClass[e.phy_class] << 5);
  r.sent = sent;
  r.failed = failed;
  r.tries = tries;
  r.flags = flags;
  r.time_ms = time;
  return r;
}

class RcUpdate : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(0u, attach(wal_test::typical_cfg()));
    wal_pdev* pd = table_[0];
    ASSERT_TRUE(test_boot::run_on(0, [&] {
      ASSERT_EQ(0, wal_vdev_attach(table_[0], &v_, kVdevMac, WAL_VDEV_TYPE_AP, 0, 0, 1));
      ASSERT_EQ(0, RATE_PdevInit(nullptr, 2, 2, 0, &pd, 1));
      vc_ = RATE_VdevInit(nullptr, nullptr, 1, 0, 0);
      n_ = RATE_NodeInit(&g_peer, nullptr, 2, 1);
    }));
    ASSERT_NE(nullptr, n_);
    g_node = n_;
    g_vc = vc_;
    RATE_register_peer_lookup(Lookup);
    pd->rc.dyn_bw = 1;
    pd->rc.max_nss = 2;
    pd->rc.cck_allowed = 1;
    v_->rc_mode = 0;
    w_.vdev = v_;
    w_.rc_sched_active.probe_rix = 255;
    tid_.peer = &w_;
    // A two-stream VHT80 peer, every rate valid, ceilings at MCS 9.
    n_->flags = kCapHt | kCap40 | kCapVht | kCap80;
    n_->nss = 2;
    n_->ss_mask = 3;
    n_->phy_mode = 10;
    n_->legacy_set = 0xfff;
    rc_valid_rates& v = n_->rc->valid;
    v.mask[0] = 0xfff;
    v.count[0][0] = 12;
    memcpy(v.legacy, kLegacyByKbps, 12);
    uint8_t(*lists[3])[10] = {v.vht20, v.vht40, v.vht80};
    for (uint32_t b = 0; b < 3; ++b) {
      v.mask[3 + b] = 0xfffff;
      for (uint32_t s = 0; s < 2; ++s) {
        v.count[3 + b][s] = 10;
        for (uint32_t i = 0; i < 10; ++i) lists[b][s][i] = (uint8_t)(kVht[b] + 10 * s + i);
        st().rate_max[b][s] = (uint8_t)(kVht[b] + 10 * s + 9);
      }
      st().best_rate[b] = (uint8_t)(kVht[b] + 9);
    }
    ctx_ = {&n_->rc->valid, &n_->rc->state, 0, pd, v_, &w_};
  }
  void TearDown() override {
    rc_set_xretry_limits(0x00030003);
    rc_set_coex_state(nullptr);
    RATE_register_peer_lookup(nullptr);
    WalFixture::TearDown();
  }
  rc_state& st() { return n_->rc->state; }
  void Apply(const rc_result_rec& r, const rc_rate_summary* sum = nullptr) {
    rcUpdate_HT(vc_, n_, &ctx_, &r, sum, 0);
  }
  wal_vdev* v_ = nullptr;
  rate_vdev_ctxt* vc_ = nullptr;
  rate_node* n_ = nullptr;
  wal_peer w_{};
  wal_peer_tid tid_{};
  rc_update_ctx ctx_{};
};

// PER smoothing: new = (7 old + x) / 8 for a rate, (6 old + y) / 8 for its
// probe, the tries weighing in above an instantaneous PER of 15.
TEST_F(RcUpdate, PerSmoothing) {
  struct Row {
    uint8_t old;
    uint32_t sent, failed, tries;
    bool probe;
    uint8_t want;
  } rows[] = {
      {40, 10, 10, 1, false, 47},  // inst 100, x 100: (280 + 100) / 8
      {40, 10, 10, 3, false, 47},  // x = (100 + 200) / 3
      {40, 10, 2, 3, false, 44},   // inst 20, x = (20 + 200) / 3 = 73
      {40, 10, 1, 1, false, 36},   // inst 10 counts as it is: (280 + 10) / 8
      {40, 4, 0, 1, true, 30},     // a won probe: (240 + 0) / 8
      {80, 4, 1, 1, true, 20},     // won probe above 30 restarts at 20
      {40, 4, 9, 1, false, 47},    // more failed than sent counts as 100, not 225
  };
  const uint8_t rix = Vht20(0, 5);
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "old " << +r.old << " " << r.failed << "/" << r.sent << " tries " << r.tries);
    memset(st().per, 0, sizeof st().per);
    st().per[rix] = r.old;
    st().probe_rix[0] = r.probe ? rix : (uint8_t)255;
    st().rate_max[0][0] = Vht20(0, 9);
    Apply(Rec(rix, r.sent, r.failed, r.tries));
    EXPECT_EQ(r.want, st().per[rix]);
  }
}

TEST_F(RcUpdate, ProbeOutcomes) {
  // A won probe raises the ceiling to it and brings the next probe half an interval nearer.
  st().rate_max[0][0] = Vht20(0, 5);
  st().probe_rix[0] = Vht20(0, 6);
  st().probe_interval[0][0] = 100;
  Apply(Rec(Vht20(0, 6), 4, 0, 1));
  EXPECT_EQ(Vht20(0, 6), st().rate_max[0][0]);
  EXPECT_EQ(255, st().probe_rix[0]);
  EXPECT_EQ(Vht20(0, 6), st().last_probe_rix);
  EXPECT_EQ(kNow - 50, st().probe_ts[0][0]);

  // A lost probe in the best rate's stream count keeps the interval; the next one is an interval later.
  st().best_rate[0] = Vht20(0, 6);
  st().probe_rix[0] = Vht20(0, 7);
  Apply(Rec(Vht20(0, 7), 4, 4, 1));
  EXPECT_EQ(255, st().probe_rix[0]);
  EXPECT_EQ(100, st().probe_interval[0][0]);
  EXPECT_EQ(kNow + 100, st().probe_ts[0][0]);
  EXPECT_EQ(Vht20(0, 6), st().rate_max[0][0]);

  // In the other stream count the interval doubles, capped at 400, and the ceiling comes down to it.
  st().probe_rix[0] = Vht20(1, 3);
  st().probe_interval[0][1] = 300;
  Apply(Rec(Vht20(1, 3), 4, 4, 1));
  EXPECT_EQ(400, st().probe_interval[0][1]);
  EXPECT_EQ(kNow, st().probe_ts[0][1]);
  EXPECT_EQ(Vht20(1, 3), st().rate_max[0][1]);
}

TEST_F(RcUpdate, ProbeCredit) {
  const uint8_t rix = Vht20(0, 4);
  Apply(Rec(rix, 4, 4, 1));
  EXPECT_EQ(-4, st().probe_credit[0]);
  for (int i = 1; i <= 13; ++i) {
    Apply(Rec(rix, 4, 0, 1));
    EXPECT_EQ(i < 12 ? -4 + i : 8, st().probe_credit[0]) << "after " << i << " good results";
  }
}

// Excessive retries on 24 Mb/s raise its PER from 30 to 60: every faster
// legacy rate is at least 60 after, every slower one at most 60.
TEST_F(RcUpdate, LegacyPerSpread) {
  constexpr uint8_t k24 = 5, k36 = 9, k48 = 4, k54 = 8, k6 = 7, k12 = 6;
  st().per[k24] = 30;
  st().per[k36] = 10;
  st().per[k48] = 70;
  st().per[k54] = 40;
  st().per[k6] = 80;
  st().per[k12] = 20;
  st().fail_count[0][0] = 3;  // the limit of 3 for one try
  Apply(Rec(k24, 10, 10, 1, kNoResp));
  EXPECT_EQ(60, st().per[k24]);
  EXPECT_EQ(60, st().per[k36]);
  EXPECT_EQ(70, st().per[k48]);
  EXPECT_EQ(60, st().per[k54]);
  EXPECT_EQ(60, st().per[k6]);
  EXPECT_EQ(20, st().per[k12]);
  EXPECT_EQ(0, st().fail_count[0][0]);
  EXPECT_EQ(-4, st().probe_credit[0]);
}

// An HT/VHT PER change spreads: a drop to the lower MCS of its stream
// count and to one stream at the same MCS and below; a rise to the higher
// MCS and to two streams at the same MCS and above. A one-stream success
// does not lower the two-stream PER.
TEST_F(RcUpdate, HtPerSpread) {
  memset(st().per, 60, sizeof st().per);
  st().per[Vht20(1, 3)] = 62;
  Apply(Rec(Vht20(1, 3), 10, 0, 1));  // two streams, MCS 3: 62 -> 54
  EXPECT_EQ(54, st().per[Vht20(1, 3)]);
  for (uint32_t mcs = 0; mcs < 3; ++mcs) EXPECT_EQ(54, st().per[Vht20(1, mcs)]) << mcs;
  for (uint32_t mcs = 0; mcs <= 3; ++mcs) EXPECT_EQ(54, st().per[Vht20(0, mcs)]) << "one stream " << mcs;
  EXPECT_EQ(60, st().per[Vht20(0, 4)]);
  EXPECT_EQ(60, st().per[Vht20(1, 4)]);

  memset(st().per, 60, sizeof st().per);
  st().per[Vht20(0, 2)] = 62;
  Apply(Rec(Vht20(0, 2), 10, 0, 1));  // one stream: lowers its own lower MCS only
  EXPECT_EQ(54, st().per[Vht20(0, 0)]);
  EXPECT_EQ(60, st().per[Vht20(1, 2)]);
  EXPECT_EQ(60, st().per[Vht20(1, 0)]);

  memset(st().per, 0, sizeof st().per);
  st().rate_max[0][0] = Vht20(0, 9);
  Apply(Rec(Vht20(0, 5), 10, 10, 1));  // a rise: 0 -> 12 upwards
  EXPECT_EQ(12, st().per[Vht20(0, 9)]);
  EXPECT_EQ(12, st().per[Vht20(1, 5)]);
  EXPECT_EQ(12, st().per[Vht20(1, 9)]);
  EXPECT_EQ(0, st().per[Vht20(1, 4)]);
  EXPECT_EQ(0, st().per[Vht20(0, 4)]);
}

// The excessive-retry limit: the first while coexistence is quiet, the
// second while it is active; a hit caps the peer's MCS one below.
TEST_F(RcUpdate, ExcessiveRetriesFollowTheCoexistenceLimit) {
  uint8_t coex = 0;
  rc_set_coex_state(&coex);
  rc_set_xretry_limits(0x00010005);  // first 5, second 1
  const uint8_t rix = Vht20(0, 5);
  w_.rc_xretry_mcs = 255;
  for (int i = 0; i < 2; ++i) Apply(Rec(rix, 10, 10, 1, kNoResp));
  EXPECT_EQ(2, st().fail_count[0][0]);
  EXPECT_EQ(0, st().per[rix]);
  coex = 1;
  Apply(Rec(rix, 10, 10, 1, kNoResp));
  EXPECT_EQ(30, st().per[rix]);
  EXPECT_EQ(4, w_.rc_xretry_mcs);
  // A delivered result lifts the cap.
  Apply(Rec(rix, 10, 0, 1));
  EXPECT_EQ(255, w_.rc_xretry_mcs);
  // An RTS failure is no failure streak: it counts against the RTS kind used.
  Apply(Rec(rix, 10, 10, 3, kNoResp | kRtsFailed | kRtsLegacy));
  EXPECT_EQ(0, st().fail_count[0][0]);
  EXPECT_EQ(3u, st().rts_leg_fail);
}

// A PER of 50 or more at the ceiling lowers it to the next usable rate
// below, and the two-stream ceiling follows to the same MCS.
TEST_F(RcUpdate, CeilingDrop) {
  const uint8_t rix = Vht20(0, 5);
  st().rate_max[0][0] = rix;
  st().per[rix] = 45;
  Apply(Rec(rix, 10, 10, 1));
  EXPECT_EQ(51, st().per[rix]);
  EXPECT_EQ(Vht20(0, 4), st().rate_max[0][0]);
  EXPECT_EQ(Vht20(1, 4), st().rate_max[0][1]);
  // Below 50 nothing moves.
  st().per[Vht20(0, 4)] = 0;
  Apply(Rec(Vht20(0, 4), 10, 5, 1));
  EXPECT_EQ(Vht20(0, 4), st().rate_max[0][0]);
}

// At the bottom of VHT20 with the legacy restriction asking for the legacy
// drop (bit 7 of its value), the 20-MHz ceiling and best rate fall to
// 2 Mb/s, or 1 Mb/s when 2 Mb/s is not usable; without bit 7 they stay.
TEST_F(RcUpdate, CeilingDropToLegacyUnderTheRestriction) {
  wal_pdev* pd = table_[0];
  const uint8_t low = Vht20(0, 0);
  struct Row {
    uint32_t allowed;
    uint16_t m0;
    uint8_t want;
  } rows[] = {
      {0x81, 0xfff, 2},
      {0x81, 0x008, 3},   // only 1 Mb/s left by the restriction
      {0x01, 0xfff, low}, // no drop asked for
      {0x00, 0xfff, low}, // no restriction
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "value 0x" << std::hex << r.allowed << " mask 0x" << r.m0);
    pd->rc.cck_allowed = r.allowed;
    pd->rc.legacy_mask[0] = r.m0;
    pd->rc.legacy_mask[1] = 0xfff;
    st().rate_max[0][0] = low;
    st().best_rate[0] = low;
    st().per[low] = 60;
    Apply(Rec(low, 10, 10, 1));
    EXPECT_EQ(r.want, st().rate_max[0][0]);
    EXPECT_EQ(r.want, st().best_rate[0]);
  }
  pd->rc.cck_allowed = 1;
}

// RTS black list: too many legacy-RTS failures disallow RTS; after 5 s it
// returns to legacy RTS, at most three times.
TEST_F(RcUpdate, RtsBlackList) {
  v_->rc.limit[0] = 4;  // VHT-RTS threshold
  v_->rc.limit[1] = 2;  // legacy-RTS threshold
  rc_state& s = st();
  s.rts_bl_state = 0;
  s.rts_vht_fail = 4;
  s.rts_leg_fail = 2;
  rc_result_rec r = Rec(Vht20(0, 0), 0, 0, 0, 0, 1000);
  rc_rts_bl_update(n_->rc, v_, 0, &r);
  EXPECT_EQ(2, s.rts_bl_state);  // VHT then legacy in one step
  EXPECT_EQ(1, s.disallow_count);
  s.last_disallow_ms = 1000;
  uint32_t t = 1000;
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE(round);
    r.time_ms = t + 4999;
    rc_rts_bl_update(n_->rc, v_, 0, &r);
    EXPECT_EQ(2, s.rts_bl_state);
    r.time_ms = t + 5000;
    rc_rts_bl_update(n_->rc, v_, 0, &r);
    if (round == 4) {
      EXPECT_EQ(2, s.rts_bl_state) << "a fourth disallow is final";
      break;
    }
    EXPECT_EQ(1, s.rts_bl_state);
    EXPECT_EQ(0u, s.rts_leg_fail);
    t += 5000;
    s.rts_leg_fail = 2;
    r.time_ms = t;
    rc_rts_bl_update(n_->rc, v_, 0, &r);
    EXPECT_EQ(2, s.rts_bl_state);
    EXPECT_EQ(round + 1, s.disallow_count);
  }
}

TEST_F(RcUpdate, HandlerRefusesBadStatusAndRunsTheFinder) {
  wal_pdev* pd = table_[0];
  EXPECT_EQ(&RATE_Update_handler, pd->rc.update_hook);
  const uint8_t rix = Vht20(0, 5);
  rc_update_status s{};
  s.count = 1;
  s.rec[0] = Rec(rix, 10, 10, 1);
  s.no_find = 1;
  st().per[rix] = 40;
  struct Bad {
    const char* what;
    void (*mutate)(rc_update_status&);
  } bads[] = {
      {"mode 2", [](rc_update_status& x) { x.mode = 2; }},
      {"rate code without a row", [](rc_update_status& x) { x.rec[0].rate_code = 0xcf; }},
      {"unusable result", [](rc_update_status& x) { x.rec[0].flags = 3u << 26; }},
      {"no try and no RTS failure", [](rc_update_status& x) { x.rec[0].tries = 0; }},
  };
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.what);
    rc_update_status x = s;
    b.mutate(x);
    RATE_Update_handler(pd, &tid_, &x);
    EXPECT_EQ(40, st().per[rix]);
  }
  RATE_Update_handler(pd, nullptr, &s);
  RATE_Update_handler(pd, &tid_, nullptr);
  EXPECT_EQ(40, st().per[rix]);

  // A count above two uses the two records the status has.
  rc_update_status many = s;
  many.count = 200;
  many.rec[1] = Rec(rix, 10, 10, 1);
  many.no_find = 1;
  RATE_Update_handler(pd, &tid_, &many);
  EXPECT_EQ(53, st().per[rix]);  // 40 -> 47 -> 53
  EXPECT_EQ(0, w_.rc_sched_active.count) << "no rate find when the status asks for none";

  // Probes in flight that the schedule does not carry are dropped, then the finder runs.
  const uint32_t stale = g_rc_stale_probes;
  st().probe_rix[1] = Vht20(0, 0) + 20;
  rc_update_status ok = s;
  ok.no_find = 0;
  ok.rec[0] = Rec(Vht20(0, 3), 10, 0, 1);
  RATE_Update_handler(pd, &tid_, &ok);
  EXPECT_EQ(stale + 1, g_rc_stale_probes);
  EXPECT_GE(w_.rc_sched_active.count, 1);

  // No result and the abort kind: every probe goes.
  st().probe_rix[2] = 90;
  w_.rc_sched_active.probe_rix = 90;
  rc_update_status abort{};
  abort.kind = 1;  // the probes produced no result
  abort.no_find = 1;
  RATE_Update_handler(pd, &tid_, &abort);
  for (uint32_t b = 0; b < RC_BWS; ++b) EXPECT_EQ(255, st().probe_rix[b]);
}

// The packet information of the update: the SoC's functions as a capture.
struct PktCapture {
  uint32_t on = 0;  // enabled type bits
  uint32_t mac = 0xff;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> recs;
};
PktCapture g_pkt;
int PktOn(uint32_t mask) { return (int)(g_pkt.on & mask); }
bool PktCopy(uint32_t type, const void* data, uint32_t len, uint32_t, uint32_t, uint32_t mac) {
  const uint8_t* b = static_cast<const uint8_t*>(data);
  g_pkt.recs.push_back({type, std::vector<uint8_t>(b, b + len)});
  g_pkt.mac = mac;
  return true;
}
uint32_t Le16(const std::vector<uint8_t>& r, size_t at) { return (uint32_t)r[at] | (uint32_t)r[at + 1] << 8; }
uint32_t Le32(const std::vector<uint8_t>& r, size_t at) { return Le16(r, at) | Le16(r, at + 2) << 16; }

TEST_F(RcUpdate, PacketInfoRecords) {
  wal_pdev* pd = table_[0];
  g_pkt = {};
  // The records one status writes.
  auto records = [&](const rc_update_status& x) {
    g_pkt.recs.clear();
    RATE_Update_handler(pd, &tid_, &x);
    return g_pkt.recs;
  };
  RATE_register_pkt_info(PktOn, PktCopy);
  const uint8_t rix = Vht20(0, 5);
  st().per[rix - 1] = 11;
  st().per[rix] = 40;
  st().per[rix + 1] = 60;
  rc_update_status s{};
  s.count = 1;
  s.rec[0] = Rec(rix, 10, 10, 1);
  s.no_find = 1;
  RATE_Update_handler(pd, &tid_, &s);
  EXPECT_TRUE(g_pkt.recs.empty()) << "both types off";

  // Type bit 128: one rate-update record per result, after the update.
  g_pkt.on = 128;
  st().per[rix] = 40;
  RATE_Update_handler(pd, &tid_, &s);
  ASSERT_EQ(1u, g_pkt.recs.size());
  EXPECT_EQ(pd->pdev_id, g_pkt.mac);
  {
    const auto& [type, r] = g_pkt.recs[0];
    EXPECT_EQ(7u, type);
    ASSERT_EQ(52u, r.size());
    EXPECT_EQ(rix, r[0]);
    EXPECT_EQ(0, r[1]);                        // delivered (flag bit 18 clear)
    EXPECT_EQ(1, r[2]);                        // tries
    EXPECT_EQ(10, r[3]);                       // failed
    EXPECT_EQ(10, r[4]);                       // sent
    EXPECT_EQ(0, r[5]);
    EXPECT_EQ(11, r[6]);                       // PER of rix - 1
    EXPECT_EQ(47, r[7]);                       // 40 -> 47 after all ten failed
    EXPECT_EQ(60, r[8]);                       // rix + 1 stays above it
    EXPECT_EQ(0, r[10]);                       // mode
    EXPECT_EQ(10, r[11]);                      // PHY mode
    for (uint32_t b = 0; b < 3; ++b)
      for (uint32_t st = 0; st < 2; ++st) EXPECT_EQ(kVht[b] + 10 * st + 9, r[12 + 2 * b + st]) << b << "/" << st;
    EXPECT_EQ(kCapHt | kCap40 | kCapVht | kCap80, Le32(r, 32));
    EXPECT_EQ(2, r[36]);
    EXPECT_EQ(0xfffu, Le16(r, 44));
  }
  // Two records, two rate-update records.
  rc_update_status two = s;
  two.count = 2;
  two.rec[1] = Rec(Vht20(1, 2), 8, 0, 2);
  const auto both = records(two);
  ASSERT_EQ(2u, both.size());
  EXPECT_EQ(Vht20(1, 2), both[1].second[0]);
  EXPECT_EQ(2, both[1].second[2]);

  // The probes ended without a result: one record of 255s.
  rc_update_status abort{};
  abort.kind = 1;
  abort.no_find = 1;
  const auto aborted = records(abort);
  ASSERT_EQ(1u, aborted.size());
  {
    const std::vector<uint8_t>& r = aborted[0].second;
    EXPECT_EQ(255, r[0]);
    for (uint32_t i : {1, 2, 3, 4, 5, 9}) EXPECT_EQ(0, r[i]) << i;
    for (uint32_t i : {6, 7, 8}) EXPECT_EQ(255, r[i]) << i;
    for (uint32_t i = 20; i < 32; ++i) EXPECT_EQ(255, r[i]) << i;
    EXPECT_EQ(10, r[11]);
    EXPECT_EQ(2, r[36]);
  }

  // Type bit 64: the debug record once per update, with the finder's schedule.
  g_pkt.on = 64;
  rc_update_status ok = s;
  ok.no_find = 0;
  ok.rec[0] = Rec(Vht20(0, 3), 10, 0, 1);
  const auto dbg = records(ok);
  ASSERT_EQ(1u, dbg.size());
  {
    const auto& [type, r] = dbg[0];
    EXPECT_EQ(6u, type);
    ASSERT_EQ(36u, r.size());
    const rc_sched& sch = w_.rc_sched_active;
    ASSERT_GE(sch.count, 1);
    EXPECT_EQ(sch.count, r[0]);
    EXPECT_EQ(sch.rts_rix, r[1]);
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(sch.flags[i], Le16(r, 4 + 2 * i)) << i;
      EXPECT_EQ(sch.rix[i], r[25 + i]) << i;
      EXPECT_EQ(st().probe_rix[i], r[20 + i]) << i;
    }
    EXPECT_EQ(sch.probe_rix, r[24]);
    EXPECT_EQ(0, r[35]);
    for (uint32_t i : {2, 3, 12, 13, 14, 15, 16, 17, 18, 19, 29, 30, 31, 32, 33, 34}) EXPECT_EQ(0, r[i]) << i;
  }
  RATE_register_pkt_info(nullptr, nullptr);
}

// The beamforming-probe machine's paths (states 0 off, 1 on trying
// without, 2 on, 3 off trying with; events 1 start, 2 result, 3 off).
TEST_F(RcUpdate, BeamformingProbeMachine) {
  uint32_t yes = 1, no = 0;
  rc_sm_instance_init(n_);
  auto state = [&] { return sm_inst_current(n_->rc->bf_sm); };
  auto on = [&] { return (n_->rc->bf_flags & 2) != 0; };
  EXPECT_EQ(0, state());
  rc_sm_dispatch(n_, 1, 0, nullptr);
  EXPECT_EQ(3, state());
  EXPECT_TRUE(on());
  rc_sm_dispatch(n_, 2, 4, &yes);
  EXPECT_EQ(2, state());
  EXPECT_TRUE(on());
  rc_sm_dispatch(n_, 1, 0, nullptr);
  EXPECT_EQ(1, state());
  EXPECT_FALSE(on());
  rc_sm_dispatch(n_, 2, 4, &no);
  EXPECT_EQ(2, state());
  rc_sm_dispatch(n_, 3, 0, nullptr);
  EXPECT_EQ(0, state());
  EXPECT_FALSE(on());
  // From off, a probe that is not better stays off; a result without a probe is ignored.
  rc_sm_dispatch(n_, 2, 4, &yes);
  EXPECT_EQ(0, state());
  rc_sm_dispatch(n_, 1, 0, nullptr);
  rc_sm_dispatch(n_, 2, 4, &no);
  EXPECT_EQ(0, state());
}

// The beamforming probe: armed once its interval passed (marked due in
// the interval's last 10 ms), at the last normal rate of the bandwidth or
// the next one up when that rate had no error; its result ends it and
// drives the machine.
TEST_F(RcUpdate, BeamformingProbeStartsAndEnds) {
  v_->rc.tx_flags |= 0x80;     // beamforming allowed on the vdev
  v_->rc.max_bw = 3;
  n_->bf_setup = 1u << 2 | 2u << 4;  // up to two streams, 80 MHz
  rc_peer_state* ps = n_->rc;
  rc_sm_instance_init(n_);
  ps->bf_bw = 2;
  ps->bf_probe_rix[2] = 88;    // VHT80 MCS 4, one stream
  ps->bf_probe_per = 10;
  ps->bf_probe_interval = 200;
  ps->bf_last_probe_ms = 0;
  ps->bf_flags = 0;
  uint8_t probe = 255;
  EXPECT_EQ(0u, rcStartTxbfProbe(v_, n_, &ctx_, &probe, 0, 0xfffff, 2, 150));
  EXPECT_EQ(0, ps->bf_flags);
  EXPECT_EQ(0u, rcStartTxbfProbe(v_, n_, &ctx_, &probe, 0, 0xfffff, 2, 195));
  EXPECT_EQ(0x14, ps->bf_flags) << "due within 10 ms: pending and soon";
  ps->bf_flags = 0;
  uint8_t other = 90;
  EXPECT_EQ(0u, rcStartTxbfProbe(v_, n_, &ctx_, &other, 0, 0xfffff, 2, 300)) << "another probe was chosen";
  EXPECT_EQ(0u, rcStartTxbfProbe(v_, n_, &ctx_, &probe, 0, 0xfffff, 1, 300)) << "not the block's bandwidth";
  EXPECT_EQ(1u, rcStartTxbfProbe(v_, n_, &ctx_, &probe, 0, 0xfffff, 2, 300));
  EXPECT_EQ(88, probe);
  EXPECT_EQ(88, st().probe_rix[2]);
  EXPECT_EQ(1, ps->bf_flags & 1);
  EXPECT_EQ(3, sm_inst_current(ps->bf_sm)) << "off, trying with";
  // The probe's result (sent beamformed: mode 1), clearly better than the
  // 10 % of the normal rate: on.
  ctx_.mode = 1;
  Apply(Rec(88, 16, 0, 1, 0, 310));
  EXPECT_EQ(2, sm_inst_current(ps->bf_sm));
  EXPECT_EQ(0, ps->bf_flags & 1);
  EXPECT_EQ(255, st().probe_rix[2]);
  EXPECT_EQ(200, ps->bf_probe_interval);
  EXPECT_EQ(310u, ps->bf_last_probe_ms);

  // A rate with no error: the probe goes one rate up, trying without
  // beamforming; lost, it doubles the interval and beamforming stays on.
  ps->bf_probe_per = 0;
  probe = 255;
  ASSERT_EQ(1u, rcStartTxbfProbe(v_, n_, &ctx_, &probe, 0, 0xfffff, 2, 600));
  EXPECT_EQ(89, probe);
  EXPECT_EQ(1, sm_inst_current(ps->bf_sm)) << "on, trying without";
  ctx_.mode = 0;
  Apply(Rec(89, 16, 16, 1, 0, 610));
  EXPECT_EQ(400, ps->bf_probe_interval);
  EXPECT_EQ(2, sm_inst_current(ps->bf_sm));
}

// Without the vdev's permission, or to a single-user beamformee, no probe.
TEST_F(RcUpdate, BeamformingNeedsTheVdev) {
  uint32_t flag = 0;
  EXPECT_EQ(0u, rc_txbf_allowed(v_, n_, &flag));
  v_->rc.tx_flags |= 0x80;
  EXPECT_EQ(1u, rc_txbf_allowed(v_, n_, &flag));
  EXPECT_EQ(1u, flag);
  n_->vht_cap |= 1u << 12;
  EXPECT_EQ(0u, rc_txbf_allowed(v_, n_, &flag));
}

TEST(RcCoex, LegacyMasks) {
  struct Row {
    uint32_t enable, min_rix;
    uint16_t mask;
  } rows[] = {
      {1, 5, 0x330},   // 24 Mb/s: 48, 24, 54, 36
      {1, 12, 0xfff},  // HT MCS 0: every legacy rate
      {1, 13, 0},      // a higher MCS: none
      {1, 7, 0xff1},   // 6 Mb/s: every OFDM rate and 11 Mb/s
      {0, 5, 0},       // a disabling request carries no mask: the pdev setter stops on one
  };
  for (const Row& r : rows)
    EXPECT_EQ(r.mask, rc_coex_legacy_mask(r.enable, r.min_rix)) << r.enable << " " << r.min_rix;
}

rate_ctrl_req g_posted;
uint32_t g_posts;
// Takes the request as the device's handler does: to the pdev setter.
void Capture(void*, void* buf, uint16_t len) {
  if (len < sizeof g_posted) return;
  memcpy(&g_posted, buf, sizeof g_posted);
  ++g_posts;
  if (g_posted.code == 11)
    wal_rc_pdev_enable_disable_cck_allowed(static_cast<wal_pdev*>(g_posted.pdev), g_posted.enable, g_posted.mask,
                                           g_posted.value);
}

TEST_F(RcUpdate, CoexLimitPostsTheRestriction) {
  wal_pdev* pd = table_[0];
  wlan_thread_msg_handler_register_var_len_buf(RATE_THREAD_MSG_CTRL, Capture);
  g_posts = 0;
  EXPECT_EQ(1u, RATE_Pdev_Coex_Limit_Rates(pd, 1, 1, 5));
  ASSERT_EQ(1u, g_posts);
  EXPECT_EQ(11u, g_posted.code);  // the pdev legacy-rate restriction
  EXPECT_EQ(pd, g_posted.pdev);
  EXPECT_EQ(1u, g_posted.enable);
  EXPECT_EQ(0x330u, g_posted.mask);
  EXPECT_EQ(1u, g_posted.value);
  EXPECT_EQ(0x330, pd->rc.legacy_mask[1]);
  // Disabling for source 0 reaches the setter without a mask.
  EXPECT_EQ(1u, RATE_Pdev_Coex_Limit_Rates(pd, 0, 0, 5));
  EXPECT_EQ(0u, g_posted.mask);
  EXPECT_EQ(1, pd->rc.cck_blockers);
  EXPECT_EQ(1u, RATE_Pdev_Coex_Limit_Rates(pd, 0, 1, 12));
  EXPECT_EQ(0, pd->rc.cck_blockers);
  g_posts = 1;
  // Refused: a minimum outside the table, a requester other than 0 and 1.
  EXPECT_EQ(0u, RATE_Pdev_Coex_Limit_Rates(pd, 0, 1, 124));
  EXPECT_EQ(0u, RATE_Pdev_Coex_Limit_Rates(pd, 2, 1, 5));
  EXPECT_EQ(1u, g_posts);
}

}  // namespace

namespace {
// Requests posted from "WLAN RT" to "WLAN BE" while "WLAN BE" is held in a
// handler: once its ring is full, the post reports the failure and writes
// nothing; every request that was posted is handled once BE runs again.
TEST_F(RcUpdate, FullRingRefusesTheRequest) {
  wlan_thread_msg_handler_register_var_len_buf(RATE_THREAD_MSG_CTRL, Capture);
  g_posts = 0;
  uint32_t ok = 0, refused = 0;
  tovu_sem_t done;
  tovu_sem_init(&done, 0);
  std::function<void()> poster = [&] {
    rate_ctrl_req r{};
    r.code = 1;
    for (int i = 0; i < 400; ++i) (RATE_SendCtrlMsg(1, &r) == 0 ? ok : refused)++;
    tovu_sem_post(&done);
  };
  ASSERT_TRUE(test_boot::run_on(1, [&] {
    cmnos_thread_msg_send_by_any(wlan_thread_get(0), test_boot::kRunMsgId, 0x1f, 0, &poster, nullptr);
    tovu_sem_wait(&done);
  }));
  EXPECT_GT(ok, 0u);
  EXPECT_GT(refused, 0u) << "the ring never filled";
  EXPECT_EQ(ok, g_posts);
}
}  // namespace
