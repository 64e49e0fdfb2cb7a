// Concurrency on one MAC: TSF and BSS slots handed out at start and taken
// back at down with the stations they move (vdev event 0x100000 with the
// code), a secondary station's start, station ids with the shared slot 3
// and its mask, random addresses and requester-counted receive filters.
#include <mutex>
#include <string>
#include <vector>

#include "wal/core/obj/wal_concurrency.h"
#include "wal_test_util.h"
#include "whal/whal_recv.h"
#include "whal/whal_reset.h"
#include "wal/core/wal_concurrency.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

constexpr uint8_t NONE = WAL_VDEV_NO_SLOT;
std::mutex g_mu;
std::vector<std::pair<uint32_t, uint32_t>> g_moves;  // (vdev id, code)
void on_realloc(void* obj, wal_pdev_event* ev, void*) {
  std::lock_guard<std::mutex> g(g_mu);
  g_moves.push_back({static_cast<wal_vdev*>(obj)->vdev_id, ev->data[3]});
}

class WalConcurrency : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    wal_attach_cfg c = wal_test::typical_cfg();
    c.max_vdevs = 5;
    ASSERT_EQ(WAL_STATUS_OK, attach(c));
    pdev_ = table_[0];
  }
  // Attaches vdev `id` (address 02:00:00:00:00:1<id>); `own_staid` lets the
  // attach take a station id.
  wal_vdev* Attach(uint32_t id, uint32_t type, uint32_t subtype = 0, bool own_staid = false) {
    uint8_t a[6] = {0x02, 0, 0, 0, 0, (uint8_t)(0x10 + id)};
    EXPECT_TRUE(test_boot::run_on(0, [&] {
      EXPECT_EQ(0, wal_vdev_attach(pdev_, &v_[id], a, type, id, subtype, own_staid ? 0 : 1));
      EXPECT_EQ(0u, wal_vdev_register_event_handler(v_[id], on_realloc, nullptr, WAL_VDEV_EV_REALLOCATE));
    }));
    return v_[id];
  }
  void Up(uint32_t id) {
    EXPECT_TRUE(test_boot::run_on(0, [&] {
      wal_vdev_start(v_[id], v_[id]->mac_addr, 1);
      wal_vdev_up(v_[id]);
    }));
  }
  void Down(uint32_t id) {
    EXPECT_TRUE(test_boot::run_on(0, [&] {
      wal_vdev_stop(v_[id]);
      wal_vdev_down(v_[id]);
    }));
  }
  std::vector<std::pair<uint32_t, uint32_t>> Moves() {
    EXPECT_TRUE(sim::wait_idle());
    std::lock_guard<std::mutex> g(g_mu);
    auto out = g_moves;
    g_moves.clear();
    return out;
  }
  wal_pdev* pdev_ = nullptr;
  wal_vdev* v_[5] = {};
};

// The slot scenarios: a sequence of ups and downs, then each vdev's TSF and
// BSS slot and the stations moved with their codes.
struct Step {
  char op;  // 'u' up, 'd' down
  uint32_t id;
};
struct Slots {
  uint32_t id;
  uint8_t tsf, bss;
};
struct Scenario {
  const char* name;
  std::vector<uint32_t> types;  // by vdev id
  std::vector<Step> steps;
  std::vector<Slots> slots;
  std::vector<std::pair<uint32_t, uint32_t>> moves;
};

TEST_F(WalConcurrency, SlotScenarios) {
  constexpr uint32_t S = WAL_VDEV_TYPE_STA, A = WAL_VDEV_TYPE_AP;
  const Scenario kScenarios[] = {
      {"stations take TSF and BSS slots 0 and 1, a third BSS slot 2", {S, S, S}, {{'u', 0}, {'u', 1}, {'u', 2}},
       {{0, 0, 0}, {1, 1, 1}, {2, NONE, 2}}, {}},
      {"an access point takes TSF slot 1 from a station (code 2)", {S, S, A}, {{'u', 0}, {'u', 1}, {'u', 2}},
       {{0, 0, 0}, {1, NONE, 1}, {2, 1, 3}}, {{1, 2}}},
      {"the second station moves to slots 0 when the first leaves (code 132)", {S, S}, {{'u', 0}, {'u', 1}, {'d', 0}},
       {{0, NONE, NONE}, {1, 0, 0}}, {{1, 132}}},
      {"a waiting station on BSS slot 2 takes slots 0 (code 132)", {S, S, S},
       {{'u', 0}, {'u', 1}, {'u', 2}, {'d', 0}}, {{1, 1, 1}, {2, 0, 0}}, {{2, 132}}},
      {"the access point leaving gives TSF slot 1 back to the station on BSS slot 1 (code 8)", {S, A, S},
       {{'u', 0}, {'u', 1}, {'u', 2}, {'d', 1}}, {{0, 0, 0}, {1, NONE, NONE}, {2, 1, 1}}, {{2, 8}}},
      {"two access points share TSF slot 1 and BSS slot 3", {A, A}, {{'u', 0}, {'u', 1}, {'d', 0}},
       {{0, NONE, NONE}, {1, 1, 3}}, {}},
      {"a fourth station finds BSS slots 1 and 2 taken and gets none (slot 3 is the access points')",
       {S, S, S, S}, {{'u', 0}, {'u', 1}, {'u', 2}, {'u', 3}}, {{0, 0, 0}, {1, 1, 1}, {2, NONE, 2}, {3, NONE, NONE}}, {}},
  };
  for (const Scenario& sc : kScenarios) {
    SCOPED_TRACE(sc.name);
    for (uint32_t id = 0; id < sc.types.size(); ++id) Attach(id, sc.types[id]);
    Moves();
    for (const Step& s : sc.steps) s.op == 'u' ? Up(s.id) : Down(s.id);
    for (const Slots& e : sc.slots) {
      SCOPED_TRACE(testing::Message() << "vdev " << e.id);
      EXPECT_EQ(e.tsf, v_[e.id]->tsf_id);
      EXPECT_EQ(e.bss, v_[e.id]->hw_slot);
      if (e.tsf != NONE && v_[e.id]->type == S) {
        EXPECT_EQ(e.id, pdev_->conc.tsf_slot_owner[e.tsf]);
      }
    }
    EXPECT_EQ(sc.moves, Moves());
    // Everything back: the owner tables end free, without asserting.
    for (uint32_t id = 0; id < sc.types.size(); ++id) {
      Down(id);
      ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_detach(v_[id]); }));
    }
    Moves();
    for (uint8_t o : pdev_->conc.tsf_slot_owner) EXPECT_EQ(NONE, o);
    for (uint8_t o : pdev_->conc.bss_slot_owner) EXPECT_EQ(NONE, o);
    EXPECT_EQ(0, sim::fatal_count());
  }
}

// A secondary station (flag bit 14, subtype 4) shares a primary station's
// slots: without an up primary its start is refused with a log (it stays
// unstarted), with one it starts holding no slot.
TEST_F(WalConcurrency, ASecondaryStationStartsOnlyBesideAnUpPrimary) {
  wal_vdev* sec = Attach(1, WAL_VDEV_TYPE_STA, 4);
  ASSERT_TRUE(sec->flags & WAL_VDEV_F_SUBTYPE4);
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_start(sec, sec->mac_addr, 1); }));
  EXPECT_FALSE(sec->flags & WAL_VDEV_F_STARTED);
  EXPECT_EQ(0u, pdev_->active_vdev_count);
  EXPECT_EQ(0, sim::fatal_count());
  Attach(0, WAL_VDEV_TYPE_STA);
  Up(0);
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_start(sec, sec->mac_addr, 1); }));
  EXPECT_TRUE(sec->flags & WAL_VDEV_F_STARTED);
  EXPECT_EQ(NONE, sec->tsf_id);
  EXPECT_EQ(NONE, sec->hw_slot);
}

// Station ids: three own slots, then the shared slot 3 whose base is the
// AND of its addresses and whose mask keeps the bits they agree on; the
// random table holds two addresses.
TEST_F(WalConcurrency, TheSharedStationIdSlotMasksTheBitsItsAddressesDisagreeOn) {
  for (uint32_t id = 0; id < 4; ++id) Attach(id, WAL_VDEV_TYPE_STA, 0, true);
  for (uint32_t id = 0; id < 3; ++id) {
    EXPECT_EQ(id, v_[id]->staid_slot[0]);
    EXPECT_EQ(0, memcmp(g_whal_reset_shadow[0].sta_addr[id], v_[id]->mac_addr, 6));
  }
  EXPECT_EQ((uint8_t)WAL_STAID_SHARED, v_[3]->staid_slot[0]);
  const uint8_t all[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(0, memcmp(pdev_->conc.shared_addr, v_[3]->mac_addr, 6));
  EXPECT_EQ(0, memcmp(pdev_->conc.shared_mask, all, 6));
  const uint8_t r1[6] = {0x02, 0, 0, 0, 0x01, 0x12}, r2[6] = {0x06, 0, 0, 0, 0, 0x13}, r3[6] = {2, 2, 2, 2, 2, 2};
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    EXPECT_EQ(0, wal_pdev_add_random_mac_addr(pdev_, r1, v_[0]));
    EXPECT_EQ(0, wal_pdev_add_random_mac_addr(pdev_, r2, v_[0]));
    EXPECT_EQ((int)WAL_RANDOM_MAC_FULL, wal_pdev_add_random_mac_addr(pdev_, r3, v_[0]));
  }));
  EXPECT_EQ(3u, pdev_->conc.random_valid);
  EXPECT_EQ(0, memcmp(pdev_->conc.random_mac[0], r1, 6));
  EXPECT_EQ(0, memcmp(pdev_->conc.random_mac[1], r2, 6));
  // 02:00:00:00:00:13, 02:00:00:00:01:12 and 06:00:00:00:00:13.
  const uint8_t base[6] = {0x02, 0, 0, 0, 0x00, 0x12}, mask[6] = {0xfb, 0xff, 0xff, 0xff, 0xfe, 0xfe};
  EXPECT_EQ(0, memcmp(pdev_->conc.shared_addr, base, 6));
  EXPECT_EQ(0, memcmp(pdev_->conc.shared_mask, mask, 6));
  EXPECT_EQ(0, memcmp(g_whal_reset_shadow[0].sta_addr[WAL_STAID_SHARED], base, 6));
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    EXPECT_EQ((int)WAL_RANDOM_MAC_NOT_FOUND, wal_pdev_del_random_mac_addr(pdev_, r3, v_[0]));
    EXPECT_EQ(3u, pdev_->conc.random_valid);
    EXPECT_EQ(0, memcmp(pdev_->conc.shared_addr, base, 6));
    EXPECT_EQ(0, wal_pdev_del_random_mac_addr(pdev_, r1, v_[0]));
    const uint8_t zero6[6] = {};
    EXPECT_EQ(2u, pdev_->conc.random_valid);
    EXPECT_EQ(0, memcmp(pdev_->conc.random_mac[0], zero6, 6)) << "the entry's address zeroed";
    EXPECT_EQ(0, memcmp(pdev_->conc.random_mac[1], r2, 6));
    EXPECT_EQ((int)WAL_RANDOM_MAC_NOT_FOUND, wal_pdev_del_random_mac_addr(pdev_, r1, v_[0])) << "deleted already";
    EXPECT_EQ(0, wal_pdev_del_random_mac_addr(pdev_, r2, v_[0]));
    // The last user of the shared slot leaves: base zero, mask all ones.
    wal_concurrency_staid_free(pdev_, v_[3]);
    // A freed own slot is cleared and taken by the next vdev.
    wal_concurrency_staid_free(pdev_, v_[1]);
    EXPECT_EQ(0, wal_concurrency_staid_alloc(pdev_, v_[3]));
  }));
  const uint8_t zero[6] = {};
  EXPECT_EQ(0, memcmp(pdev_->conc.shared_addr, zero, 6));
  EXPECT_EQ(0, memcmp(pdev_->conc.shared_mask, all, 6));
  EXPECT_EQ(1u, v_[3]->staid_slot[0]);
  EXPECT_EQ(0, memcmp(g_whal_reset_shadow[0].sta_addr[1], v_[3]->mac_addr, 6));
  // A spoofed address without a free own slot goes to the shared slot.
  const uint8_t sp[6] = {0x0a, 1, 2, 3, 4, 5};
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_set_spoofed_mac_addr(v_[0], pdev_, sp, 0); }));
  EXPECT_EQ((uint8_t)WAL_STAID_SHARED, v_[0]->spoof_slot[0]);
  EXPECT_EQ(0, memcmp(pdev_->conc.shared_addr, sp, 6));
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_vdev_restore_mac(v_[0], pdev_); }));
  EXPECT_EQ(0, memcmp(pdev_->conc.shared_addr, zero, 6));
  EXPECT_EQ(0, sim::fatal_count());
}

// A filter bit stays set while any of its requesters needs it.
TEST_F(WalConcurrency, AFilterBitFollowsItsLastRequester) {
  const auto bit = [&](uint32_t b) { return (g_whal_rx_cfg_shadow[0].rx_filter_mask & b) != 0; };
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    wal_set_allbcn_filter(pdev_, 1, 1);
    wal_set_allbcn_filter(pdev_, 1, 2);
    wal_set_allbcn_filter(pdev_, 0, 1);
  }));
  EXPECT_TRUE(bit(WAL_RXF_ALL_BEACONS));
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_set_allbcn_filter(pdev_, 0, 2); }));
  EXPECT_FALSE(bit(WAL_RXF_ALL_BEACONS));
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    wal_set_probe_resp_filter(pdev_, 1);
    wal_pdev_set_allbcn_filter_mode(pdev_, 1, 1);
  }));
  EXPECT_EQ(1u, g_whal_rx_cfg_shadow[0].probe_resp_mode);
  EXPECT_EQ(20u, g_whal_rx_cfg_shadow[0].probe_resp_value);
  EXPECT_TRUE(bit(WAL_RXF_BEACON_SLOT1));
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_set_probe_resp_filter(pdev_, 0); }));
  EXPECT_EQ(0u, g_whal_rx_cfg_shadow[0].probe_resp_mode);
}

// Each shared filter with its bit and requester word: the bit is on from
// the first requester to the last, the word holds the requester bits (2
// for the public-action and probe-response filters); the all-beacon mode
// of BSS slot 0 and 1 switches 0x40 and 0x800 alone, any other slot is
// all-beacon requester 128.
TEST_F(WalConcurrency, EachFilterCountsItsRequestersOnItsOwnBit) {
  const auto mask = [] { return g_whal_rx_cfg_shadow[0].rx_filter_mask; };
  const uint32_t before = mask() & ~(0x10u | 0x20u | 0x40u | 0x800u | 0x4000u);
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    wal_set_allbcn_filter(pdev_, 1, 0x4);
    wal_set_allbcn_filter(pdev_, 1, 0x1);
  }));
  EXPECT_EQ(0x5u, pdev_->conc.allbcn_req);
  EXPECT_EQ(0x10u, mask() & 0x4830u);
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    wal_set_probe_req_filter(pdev_, 0x8, 1);
    wal_set_probe_req_filter(pdev_, 0x2, 1);
    wal_set_probe_req_filter(pdev_, 0x8, 0);
  }));
  EXPECT_EQ(0x2u, pdev_->conc.probe_req_req);
  EXPECT_EQ(0x30u, mask() & 0x4830u);
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_set_public_action_frame_filter(pdev_, 1); }));
  EXPECT_EQ(0x2u, pdev_->conc.public_action_req);
  EXPECT_EQ(0x4030u, mask() & 0x4830u);
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_set_probe_resp_filter(pdev_, 1); }));
  EXPECT_EQ(0x2u, pdev_->conc.probe_resp_req);
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    wal_pdev_set_allbcn_filter_mode(pdev_, 0, 1);
    wal_pdev_set_allbcn_filter_mode(pdev_, 2, 1);
  }));
  EXPECT_EQ(0x4070u, mask() & 0x4870u);
  EXPECT_EQ(0x85u, pdev_->conc.allbcn_req);
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    wal_pdev_set_allbcn_filter_mode(pdev_, 0, 0);
    wal_pdev_set_allbcn_filter_mode(pdev_, 1, 1);
    wal_pdev_set_allbcn_filter_mode(pdev_, 3, 0);
  }));
  EXPECT_EQ(0x4830u, mask() & 0x4870u);
  EXPECT_EQ(0x5u, pdev_->conc.allbcn_req);
  // Each last requester leaves: its bit goes, the others stay.
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_set_public_action_frame_filter(pdev_, 0); }));
  EXPECT_EQ(0u, pdev_->conc.public_action_req);
  EXPECT_EQ(0x0830u, mask() & 0x4870u);
  ASSERT_TRUE(test_boot::run_on(0, [&] { wal_set_probe_req_filter(pdev_, 0x2, 0); }));
  EXPECT_EQ(0x0810u, mask() & 0x4870u);
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    wal_set_allbcn_filter(pdev_, 0, 0x1);
    wal_set_allbcn_filter(pdev_, 0, 0x4);
    wal_pdev_set_allbcn_filter_mode(pdev_, 1, 0);
    wal_set_probe_resp_filter(pdev_, 0);
  }));
  EXPECT_EQ(0u, pdev_->conc.allbcn_req);
  EXPECT_EQ(0u, pdev_->conc.probe_resp_req);
  EXPECT_EQ(0u, g_whal_rx_cfg_shadow[0].probe_resp_mode);
  EXPECT_EQ(before, mask() & ~(0x10u | 0x20u | 0x40u | 0x800u | 0x4000u)) << "no other filter bit touched";
  EXPECT_EQ(0u, mask() & 0x4870u);
}

}  // namespace
