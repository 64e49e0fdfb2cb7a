// The chainmask manager on a two-MAC device: requestor registration, the
// chain helpers, the type-1 merge (AND, chain-count limits by removal side,
// streams and bandwidth), the no-change path, the SMPS wait and settle
// steps, the DBS manager's half-way stop with its completion and abort, the
// hardware-mode mismatch, the type-2 per-chain merge, and what is fatal.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "halphy/halphy_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hw/sim_hw.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/module_id_map.h"
#include "resmgr/resmgr_api.h"
#include "resmgr/resmgr_chmgr.h"
#include "tests/resmgr/resmgr_test_boot.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/wlan_chainmask_ovrd.h"
#include "wlan/device/wlan_dev_api.h"
#include "wlan/device/wlan_init_cfg.h"
#include "wlan/power/power_api.h"

namespace {

bool Armed(const cmnos_timer& t) { return (t.flags & CMNOS_TIMER_FLAG_PREPARED) && t.next != CMNOS_TIMER_NOT_ARMED; }
int64_t ArmedForUs(const cmnos_timer& t) {
  const uint64_t now = sim::clock_ticks();
  return t.expiry > now ? (int64_t)sim::ticks_to_us(t.expiry - now) : 0;
}
constexpr int64_t kSlackUs = 500;
void Fire(cmnos_timer& t) {
  ASSERT_TRUE(Armed(t));
  cmnos_timer_disarm(&t);
  t.callback(&t, t.arg);
}

struct Heard {
  uint32_t slot;
  resmgr_chmgr_notif rec;
  resmgr_chmgr_vals vals;
};
std::vector<Heard> g_heard;
uint32_t g_slot_ids[16];
void Requester(const resmgr_chmgr_notif* rec, void* arg) {
  Heard h = {*static_cast<uint32_t*>(arg), *rec, {}};
  if (rec->vals) h.vals = *rec->vals;
  g_heard.push_back(h);
}

struct SmpsCall {
  void* smps;
  uint32_t rx_ss, ss_bw;
  void (*completion)(void*, uint32_t);
  void* arg;
};
std::vector<SmpsCall> g_smps;
uint32_t g_smps_answer = 0;
uint32_t SmpsUpdate(void* smps, void*, uint32_t, uint32_t rx_ss, uint32_t ss_bw, void (*c)(void*, uint32_t), void* a) {
  g_smps.push_back({smps, rx_ss, ss_bw, c, a});
  return g_smps_answer;
}
const wlan_resmgr_smps_ops kSmps = {SmpsUpdate};

class Chmgr : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(resmgr_test::BootTwoMacDevice(&d));
    wlan_pm_arbiter_module_init(d, 64);
    rm = resmgr_init(d, 4);
    ASSERT_NE(nullptr, rm);
    c = resmgr_get_chmgr(rm);
    ASSERT_NE(nullptr, c);
    g_heard.clear();
    g_smps.clear();
    g_smps_answer = 0;
    for (uint32_t i = 0; i < 16; ++i) g_slot_ids[i] = i;
    wlan_resmgr_smps_register(&kSmps);
    sim::diag_set_level(MSG_LEGACY_LOW);
  }
  void TearDown() override { wlan_resmgr_smps_register(nullptr); }

  // The starting state the DBS manager gives: every MAC and band two chains
  // (0x3) in the device's current mode, both bands on MAC 0.
  resmgr_chmgr_req Req(uint32_t slot, uint8_t fill = 0xff) {
    resmgr_chmgr_req q;
    std::memset(&q, fill, sizeof q);
    q.seq = 100 + slot;
    q.hw_mode = d->hw_mode_index;
    q.slot_id = slot;
    q.one = 1;
    std::memset(q.flags, 0, sizeof q.flags);
    q.band_mac[0] = q.band_mac[1] = 0;
    q.opts = 0;
    return q;
  }
  void Start() {
    resmgr_chmgr_req q = Req(RESMGR_CHMGR_DBS_SLOT, 0x3);
    std::memset(q.ss_limit, 0xff, sizeof q.ss_limit);
    std::memset(q.chain_limit, 0xff, sizeof q.chain_limit);
    resmgr_chmgr_set_initial_req(rm, RESMGR_CHMGR_TYPE_1, &q);
  }
  void Register(uint32_t slot, uint32_t type = RESMGR_CHMGR_TYPE_1) {
    ASSERT_EQ(0, resmgr_chmgr_register_requestor(rm, slot, type, Requester, &g_slot_ids[slot]));
  }
  resmgr_link* Link(uint16_t mhz) {
    recs.emplace_back();
    resmgr_chan_rec& r = recs.back();
    r.chan = mhz;
    r.band_center = mhz;
    resmgr_link_attrs a = {};
    a.chan = &r;
    return resmgr_create_link(rm, 0, nullptr, nullptr, &a);
  }
  wlan_virtual_chan* Vc(uint16_t mhz) {
    const resmgr_home_chan k = {mhz, 0};
    return resmgr_vcm_find_virtual_chan(rm, &k);
  }
  void Submit(const resmgr_chmgr_req& q) { ASSERT_EQ(0, resmgr_chmgr_submit_request(rm, RESMGR_CHMGR_TYPE_1, &q)); }
  std::vector<uint32_t> HeardSlots() {
    std::vector<uint32_t> v;
    for (const Heard& h : g_heard) v.push_back(h.slot);
    return v;
  }
  // A PHY record of `mac` in `mode` with the 5 GHz bandwidth code and masks.
  void SetPhy(uint32_t mode, uint32_t mac, uint32_t bw5, uint32_t mask) {
    wlan_hw_mode& hm = d->hw_modes[mode];
    hm.phy_bitmap |= 1u << mac;
    uint8_t* p = hm.phy[mac];
    const uint32_t pdev = mac + 1;
    std::memcpy(p + WLAN_PHY_REC_PDEV, &pdev, 4);
    std::memcpy(p + WLAN_PHY_REC_BW_5G, &bw5, 4);
    for (uint32_t off : {WLAN_PHY_REC_CM_2G_A, WLAN_PHY_REC_CM_2G_B, WLAN_PHY_REC_CM_5G_A, WLAN_PHY_REC_CM_5G_B})
      std::memcpy(p + off, &mask, 4);
  }
  void ExpectFatal(std::function<void()> body, const char* fn) {
    sim::fatal_set_test_mode(true);
    const int before = sim::fatal_count();
    EXPECT_TRUE(test_boot::run_in_thread(std::move(body), "chmgr_test"));
    EXPECT_EQ(before + 1, sim::fatal_count()) << fn;
    EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find(fn)) << cmnos_assert_reason();
  }

  wlan_dev* d = nullptr;
  resmgr_ctxt* rm = nullptr;
  resmgr_chmgr_ctxt* c = nullptr;
  std::deque<resmgr_chan_rec> recs;
};

TEST_F(Chmgr, RegistrationRanges) {
  struct Case {
    uint32_t id, type;
    int expect;
  } cases[] = {
      {0, 1, 0}, {7, 1, 0}, {8, 1, -1}, {9, 1, -1},
      {8, 2, -1}, {9, 2, 0}, {11, 2, 0}, {12, 2, -1}, {0, 2, -1},
      {0, 0, 10}, {0, 3, 10}, {9, 3, 10},
  };
  for (const Case& k : cases)
    EXPECT_EQ(k.expect, resmgr_chmgr_register_requestor(rm, k.id, k.type, Requester, nullptr)) << k.id << "/" << k.type;
  EXPECT_EQ(-1, resmgr_chmgr_register_requestor(nullptr, 1, 1, Requester, nullptr));
  EXPECT_EQ(-1, resmgr_chmgr_submit_request(rm, 3, nullptr));
}

TEST_F(Chmgr, ChainHelpers) {
  struct Limit {
    uint8_t mask;
    uint32_t n, side;
    uint8_t expect;
  } limits[] = {
      {0x3, 1, 0, 0x1}, {0x3, 1, 1, 0x2}, {0x7, 2, 0, 0x3}, {0x7, 2, 1, 0x6},
      {0x3, 2, 0, 0x3}, {0x3, 255, 1, 0x3}, {0xf, 0, 0, 0x0},
  };
  for (const Limit& l : limits)
    EXPECT_EQ(l.expect, resmgr_chmgr_limit_chains(l.mask, l.n, l.side)) << int(l.mask) << " " << l.n << " " << l.side;
  EXPECT_EQ(0x3, resmgr_chmgr_remove_lsb_chains(0x7, 1));
  EXPECT_EQ(0x3, resmgr_chmgr_remove_lsb_chains(0xf, 2));
  EXPECT_EQ(0x5, resmgr_chmgr_remove_lsb_chains(0x5, 0));
  EXPECT_EQ(2u, resmgr_chmmgr_get_msb(0x6));
  EXPECT_EQ(1u, resmgr_chmmgr_get_lsb(0x6));
  EXPECT_EQ(7u, resmgr_chmmgr_get_msb(0x80));
}

TEST_F(Chmgr, SingleChainCapsBandwidthAtTwo) {
  SetPhy(5, 1, 3, 0x3);
  EXPECT_EQ(2u, resmgr_chmmgr_get_max_bandwidth(rm, 5, 1, 1, 0x1));
  EXPECT_EQ(3u, resmgr_chmmgr_get_max_bandwidth(rm, 5, 1, 1, 0x3));
  SetPhy(5, 0, 1, 0x3);
  EXPECT_EQ(1u, resmgr_chmmgr_get_max_bandwidth(rm, 5, 0, 1, 0x1));
}

// Two requests asking 0x3 and 0x1 on MAC 0, 5 GHz, give 0x1: the home
// channel gets it with one stream, every requester hears the commit.
TEST_F(Chmgr, TypeOneMergeAndsMasks) {
  Start();
  Register(2);
  Register(3);
  ASSERT_NE(nullptr, Link(5180));
  resmgr_chmgr_req a = Req(2), b = Req(3);
  a.masks[0][1][0] = a.masks[0][1][1] = 0x3;
  b.masks[0][1][0] = b.masks[0][1][1] = 0x1;
  Submit(a);
  Submit(b);
  ASSERT_TRUE(Armed(c->recompute_timer));
  EXPECT_LE(ArmedForUs(c->recompute_timer), kSlackUs);
  Fire(c->recompute_timer);
  EXPECT_EQ(0x1, c->cur.rx[0][1]);
  EXPECT_EQ(0x1, c->cur.tx[0][1]);
  EXPECT_EQ(1, c->cur.ss[0][1]);
  EXPECT_EQ(0x3, c->cur.rx[0][0]);  // 2.4 GHz untouched
  const wlan_virtual_chan* vc = Vc(5180);
  ASSERT_NE(nullptr, vc);
  EXPECT_EQ(0x1, vc->chm.rx);
  EXPECT_EQ(1, vc->chm.ss);
  EXPECT_EQ(WLAN_VC_CHM_DEC, vc->chm.dir_ss);
  EXPECT_TRUE(sim::diag_contains("resmgr trace 0x83838023"));  // programmed
  EXPECT_EQ((std::vector<uint32_t>{2, 3}), HeardSlots());
  EXPECT_EQ(102u, g_heard[0].rec.seq);
  EXPECT_EQ(RESMGR_CHMGR_NOTIF_MASKS, g_heard[0].rec.kind);
  EXPECT_EQ(0x1, g_heard[0].vals.rx[0][1]);
  EXPECT_EQ(0u, c->state);
}

TEST_F(Chmgr, ChainCountLimitBySide) {
  struct Case {
    uint32_t side;
    uint8_t expect;
  } cases[] = {{0, 0x1}, {1, 0x2}};
  for (const Case& k : cases) {
    Start();
    c->removal_side[0][0] = c->removal_side[0][1] = k.side;
    resmgr_chmgr_req q = Req(4);
    q.chain_limit[0][0] = q.chain_limit[0][1] = 1;  // transmit, receive
    Submit(q);
    Fire(c->recompute_timer);
    EXPECT_EQ(k.expect, c->cur.rx[0][1]) << k.side;
    EXPECT_EQ(k.expect, c->cur.tx[0][1]) << k.side;
    EXPECT_EQ(k.expect, c->cur.rx[0][0]) << "the limit is per MAC";
    q.chain_limit[0][0] = q.chain_limit[0][1] = 0xff;
    Submit(q);
    Fire(c->recompute_timer);
    ASSERT_EQ(0x3, c->cur.rx[0][1]);
  }
}

// A submission that changes nothing: no SMPS, no programming, only the
// pending requester is called back.
TEST_F(Chmgr, NoChangeOnlyPendingRequesterHears) {
  Start();
  Register(2);
  Register(3);
  ASSERT_NE(nullptr, Link(5180));
  Vc(5180)->smps = &g_smps;
  sim::diag_clear();
  Submit(Req(2));
  Fire(c->recompute_timer);
  EXPECT_TRUE(g_smps.empty());
  EXPECT_FALSE(sim::diag_contains("resmgr trace 0x83838023"));
  EXPECT_EQ((std::vector<uint32_t>{2}), HeardSlots());
}

// A shrink on a home channel with SMPS clients: they hear the new receive
// mask and stream count first; a pending answer holds the change until the
// completion (or 300 ms), then 15 ms settle before programming.
TEST_F(Chmgr, SmpsShrinkWaitsAndSettles) {
  for (const bool timeout : {false, true}) {
    Start();
    Register(2);
    ASSERT_NE(nullptr, Link(5180));
    wlan_virtual_chan* vc = Vc(5180);
    vc->smps = &g_smps;
    g_smps.clear();
    g_heard.clear();
    g_smps_answer = RESMGR_CHMGR_SMPS_PENDING;
    resmgr_chmgr_req q = Req(2);
    q.masks[0][1][0] = 0x1;
    Submit(q);
    Fire(c->recompute_timer);
    ASSERT_EQ(1u, g_smps.size());
    EXPECT_EQ(0x1u | 1u << 8, g_smps[0].rx_ss);
    EXPECT_NE(nullptr, g_smps[0].completion);
    EXPECT_EQ(0x1, c->smps_wait);
    ASSERT_TRUE(Armed(c->smps_wait_timer));
    EXPECT_NEAR(300000, ArmedForUs(c->smps_wait_timer), kSlackUs);
    EXPECT_TRUE(g_heard.empty());
    EXPECT_EQ(0x3, c->cur.rx[0][1]);
    if (timeout)
      Fire(c->smps_wait_timer);
    else
      g_smps[0].completion(g_smps[0].arg, 0);
    EXPECT_FALSE(Armed(c->smps_wait_timer));
    ASSERT_TRUE(Armed(c->settle_timer));
    EXPECT_NEAR(15000, ArmedForUs(c->settle_timer), kSlackUs);
    Fire(c->settle_timer);
    Fire(c->recompute_timer);
    EXPECT_EQ(0x1, c->cur.rx[0][1]) << timeout;
    EXPECT_EQ((std::vector<uint32_t>{2}), HeardSlots());
    // Growing back tells SMPS after programming, without waiting.
    g_smps.clear();
    g_smps_answer = 0;
    q.masks[0][1][0] = 0xff;
    Submit(q);
    Fire(c->recompute_timer);
    ASSERT_EQ(1u, g_smps.size());
    EXPECT_EQ(nullptr, g_smps[0].completion);
    EXPECT_EQ(0x3u | 2u << 8, g_smps[0].rx_ss);
    EXPECT_EQ(0x3, c->cur.rx[0][1]);
  }
}

// The DBS manager's request stops before programming: it hears kind 2 with
// its sequence and goes on with the switch's result.
TEST_F(Chmgr, DbsRequestStopsHalfWay) {
  for (const uint32_t code : {RESMGR_CHMGR_HW_MODE_DONE_OK, RESMGR_CHMGR_HW_MODE_DONE_ABORT}) {
    Start();
    Register(0);
    Register(2);
    ASSERT_NE(nullptr, Link(5180));
    g_heard.clear();
    sim::diag_clear();
    resmgr_chmgr_req q = Req(0, 0x3);
    std::memset(q.ss_limit, 0xff, sizeof q.ss_limit);
    std::memset(q.chain_limit, 0xff, sizeof q.chain_limit);
    q.masks[0][1][0] = q.masks[0][1][1] = 0x1;
    q.seq = 7;
    Submit(q);
    Fire(c->recompute_timer);
    ASSERT_EQ(1u, g_heard.size());
    EXPECT_EQ(RESMGR_CHMGR_NOTIF_HW_MODE, g_heard[0].rec.kind);
    EXPECT_EQ(7u, g_heard[0].rec.seq);
    EXPECT_EQ(0x3, c->cur.rx[0][1]);
    EXPECT_FALSE(sim::diag_contains("resmgr trace 0x83838023"));
    g_heard.clear();
    resmgr_chmgr_hw_mode_done(rm, code);
    EXPECT_EQ(0x1, c->cur.rx[0][1]) << code;
    EXPECT_EQ(0, c->flags & RESMGR_CHMGR_F_HW_CHANGE);
    EXPECT_EQ(0u, c->state);
    if (code == RESMGR_CHMGR_HW_MODE_DONE_OK)
      EXPECT_EQ((std::vector<uint32_t>{0, 2}), HeardSlots());
    else
      EXPECT_TRUE(g_heard.empty());
  }
}

TEST_F(Chmgr, HardwareModeMismatchSkipsProgramming) {
  Start();
  ASSERT_NE(nullptr, Link(5180));
  resmgr_chmgr_req q = Req(2);
  q.masks[0][1][1] = 0x1;
  sim::diag_clear();
  Submit(q);
  // The device's mode moved on while the masks belong to the earlier one.
  const uint32_t soc_mode = d->hw_mode_index;
  d->hw_mode_index = c->hw_mode + 1;
  Fire(c->recompute_timer);
  d->hw_mode_index = soc_mode;
  EXPECT_TRUE(sim::diag_contains("RESMGR_CHMMGR_WAL_OPS: HW mode mismatch between DBS_req_hw_mode and soc_hw_mode"));
  EXPECT_FALSE(sim::diag_contains("resmgr trace 0x83838023"));
  EXPECT_EQ(0x1, c->cur.tx[0][1]);
}

// Type 2 (ranging, slot 10): per-chain bytes and masks ANDed onto the
// transmit mask; its requester hears kind 1.
TEST_F(Chmgr, TypeTwoMergesPerChainBytes) {
  Start();
  Register(RESMGR_CHMGR_RANGING_SLOT, RESMGR_CHMGR_TYPE_2);
  ASSERT_NE(nullptr, Link(5180));
  resmgr_chmgr_req2 r;
  std::memset(&r, 0xff, sizeof r);
  r.empty = 0;
  r.slot_id = RESMGR_CHMGR_RANGING_SLOT;
  r.chain_bytes[0][1][0] = 0x1;
  r.mask[0][1] = 0x2;
  ASSERT_EQ(0, resmgr_chmgr_submit_request(rm, RESMGR_CHMGR_TYPE_2, &r));
  Fire(c->recompute_timer);
  EXPECT_EQ(0x1, c->cur.chain_bytes[0][1][0]);
  EXPECT_EQ(0x3, c->cur.chain_bytes[0][1][1]);
  EXPECT_EQ(0x2, c->cur.mask[0][1]);
  EXPECT_EQ(0x3, c->cur.rx[0][1]);
  EXPECT_EQ(0x1, Vc(5180)->chain_bytes[0]);
  ASSERT_EQ(1u, g_heard.size());
  EXPECT_EQ(RESMGR_CHMGR_NOTIF_CHAIN_BYTES, g_heard[0].rec.kind);
  // The vdevs' chain limit of one chain on 5 GHz (slot 11).
  resmgr_chmgr_chain_limit_request(d, 2, 0, 1);
  Fire(c->recompute_timer);
  EXPECT_EQ(0x0, c->cur.mask[0][1]);  // 0x2 from ranging and 0x1 from the vdevs
  EXPECT_EQ(0x3, c->cur.mask[0][0]);
}

// A virtual channel's chain-limited pair: the band's receive and transmit
// masks kept to the device's chain-count limit of that band, taken with the
// per-chain bytes.
TEST_F(Chmgr, ChainLimitedPairKeepsTheDeviceLimit) {
  Start();
  ASSERT_NE(nullptr, Link(5180));
  EXPECT_EQ(0x3, Vc(5180)->chain_bytes[4]) << "no limit";
  EXPECT_EQ(0x3, Vc(5180)->chain_bytes[5]);
  struct Case {
    uint8_t limit_5g;
    uint32_t side;
    uint8_t pair;
  } cases[] = {{1, 0, 0x1}, {1, 1, 0x2}, {2, 0, 0x3}, {0, 0, 0x3}};
  for (const Case& k : cases) {
    d->chain_limit[1] = k.limit_5g;
    c->removal_side[0][1] = k.side;
    resmgr_chmgr_chain_limit_request(d, 2, 0, 0);  // a type-2 pass that keeps every chain
    Fire(c->recompute_timer);
    EXPECT_EQ(k.pair, Vc(5180)->chain_bytes[4]) << +k.limit_5g << " side " << k.side;
    EXPECT_EQ(k.pair, Vc(5180)->chain_bytes[5]) << +k.limit_5g << " side " << k.side;
  }
  c->removal_side[0][1] = 0;
}

TEST_F(Chmgr, FatalStates) {
  ExpectFatal([] { resmgr_chmmgr_get_msb(0); }, "resmgr_chmmgr_get_msb");
}
TEST_F(Chmgr, FatalLsb) {
  ExpectFatal([] { resmgr_chmmgr_get_lsb(0); }, "resmgr_chmmgr_get_lsb");
}
TEST_F(Chmgr, FatalBand) {
  ExpectFatal([&] { resmgr_chmmgr_get_max_bandwidth(rm, 0, 0, 2, 0x3); }, "resmgr_chmmgr_get_max_bandwidth");
}
// An empty mask on a home channel is fatal; the device's setters refuse 0 first.
TEST_F(Chmgr, EmptyHomeMaskFatal) {
  Start();
  ASSERT_NE(nullptr, Link(5180));
  resmgr_chmgr_req q = Req(2);
  q.masks[0][1][0] = 0;
  Submit(q);
  ExpectFatal([&] { Fire(c->recompute_timer); }, "resmgr_chmgr_calc_pervc_chm");
}
TEST_F(Chmgr, SettersRefuseEmptyMasks) {
  wlan_chainmask_ovrd_init(d, rm);
  ASSERT_NE(nullptr, g_wlan_chainmask_ovrd);
  const wlan_chainmask_req before = g_wlan_chainmask_ovrd->b;
  wlan_chainmask_ovrd_param(0x3, 0x3, 0x100, 1);  // low byte 0
  EXPECT_EQ(0, std::memcmp(&before, &g_wlan_chainmask_ovrd->b, sizeof before));
  const wlan_chainmask_req a = g_wlan_chainmask_ovrd->a;
  wlan_chainmask_ovrd_host(0x3, 0x00000001);
  wlan_chainmask_ovrd_host(0x3, 0x00010000);
  EXPECT_EQ(0, std::memcmp(&a, &g_wlan_chainmask_ovrd->a, sizeof a));
  EXPECT_TRUE(sim::diag_contains("chainmask override: empty"));
}

}  // namespace
