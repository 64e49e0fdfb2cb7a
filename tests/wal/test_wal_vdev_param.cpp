// The lower-MAC vdev's parameter table, statistics copies and reset, the
// multicast hash switch, packet filters with their migration handler, and
// the count of associated peers the peer events keep.
#include <string.h>

#include <functional>
#include <vector>

#include "os/pool_mgr_api.h"
#include "wal/core/interim.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/core/obj/wal_peer.h"
#include "wal_test_util.h"
#include "whal/whal_main.h"
#include "whal/whal_recv.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

class WalVdevParam : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    wal_attach_cfg c = wal_test::typical_cfg();
    c.max_peer_keys = 22;
    c.max_tids = 60;
    ASSERT_EQ(WAL_STATUS_OK, attach(c));
    pdev_ = table_[0];
  }
  wal_vdev* Attach(uint32_t id, uint32_t type) {
    wal_vdev* v = nullptr;
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { EXPECT_EQ(0, wal_vdev_attach(pdev_, &v, addr_, type, id, 0, 0)); }));
    return v;
  }
  wal_pdev* pdev_ = nullptr;
};

// Every parameter id: what it changes in the record (a fresh station vdev
// each, attached and detached again: more cycles than the module context
// tables hold), or 3 with the record untouched.
struct ParamCase {
  uint32_t id, value;
  std::function<bool(const wal_vdev&)> effect;   // null: refused with 3
};
bool flag(const wal_vdev& v, uint32_t bit) { return (v.flags >> bit) & 1; }
const ParamCase kParams[] = {
    {1, 5, [](const wal_vdev& v) { return flag(v, 1); }},
    {2, 0, [](const wal_vdev& v) { return v.param_byte_p2 == 1; }},
    {3, 0x12345, [](const wal_vdev& v) { return v.param_u32[WAL_VDEV_P32_3] == 0x12345; }},
    {4, 1, [](const wal_vdev& v) { return flag(v, 3); }},
    {5, 1, [](const wal_vdev& v) { return flag(v, 4); }},
    {6, 1, [](const wal_vdev& v) { return flag(v, 6); }},
    {7, 0, [](const wal_vdev& v) { return flag(v, 3) && flag(v, 5); }},
    {8, 1, nullptr},
    {9, 0, [](const wal_vdev& v) { return !flag(v, 7); }},   // set at attach, cleared by 0
    // From the default mode 0x29: fixed with its low part, the default saved.
    {10, 1, [](const wal_vdev& v) { return v.rc_mode == 0x31 && v.rc_mode_saved == 0x29; }},
    {11, 1, [](const wal_vdev& v) { return flag(v, 14); }},
    {12, 1, [](const wal_vdev& v) { return flag(v, 15); }},
    {13, 7, [](const wal_vdev& v) { return v.param_u32[WAL_VDEV_P32_13] == 7; }},
    {14, 1, [](const wal_vdev& v) { return flag(v, 17); }},
    {15, 12, [](const wal_vdev& v) { return v.avg_window == 10; }},
    {15, 0, [](const wal_vdev& v) { return v.avg_window == WAL_VDEV_AVG_WINDOW_DEFAULT; }},
    {15, 3, [](const wal_vdev& v) { return v.avg_window == 3; }},
    {15, 10, [](const wal_vdev& v) { return v.avg_window == 10; }},
    {15, 9, [](const wal_vdev& v) { return v.avg_window == 9; }},
    {15, 11, [](const wal_vdev& v) { return v.avg_window == 10; }},
    {15, 1, [](const wal_vdev& v) { return v.avg_window == 1; }},
    {16, 9, [](const wal_vdev& v) { return v.param_u32[WAL_VDEV_P32_16] == 9 && v.param16_prev == 0; }},
    {17, 1, [](const wal_vdev& v) { return v.param_u32[WAL_VDEV_P32_17] == 1; }},
    {18, 1, nullptr}, {19, 1, nullptr}, {20, 1, nullptr},
    {21, 2, [](const wal_vdev& v) { return v.param_u32[WAL_VDEV_P32_21] == 2; }},
    {22, 3, [](const wal_vdev& v) { return v.param_u32[WAL_VDEV_P32_22] == 3; }},
    {23, 1, nullptr}, {28, 1, nullptr}, {34, 1, nullptr}, {36, 1, nullptr}, {37, 1, nullptr},
    {35, 0x1ff, [](const wal_vdev& v) { return v.param35 == 0xff; }},
    {38, 0x180, [](const wal_vdev& v) { return v.param38 == 0x80; }},
    {39, 4, [](const wal_vdev& v) { return v.param_byte2 == 1; }},
    {40, 1, [](const wal_vdev& v) { return v.param_byte3 == 0x2; }},
    {40, 3, [](const wal_vdev& v) { return v.param_byte3 == 0x4; }},
    {40, 5, nullptr},
    {40, 4, nullptr},
    {40, 0xffffffff, nullptr},
    {39, 0, [](const wal_vdev& v) { return v.param_byte2 == 0; }},
    {43, 0, [](const wal_vdev& v) { return v.param_byte43 == 0; }},
    {42, 7, [](const wal_vdev& v) { return v.param_flags == 0; }},
    {48, 2, [](const wal_vdev& v) { return v.param_flags == 0; }},
    {1, 0, [](const wal_vdev& v) { return !flag(v, 1); }},
    {4, 0, [](const wal_vdev& v) { return !flag(v, 3); }},
    {14, 0x100, [](const wal_vdev& v) { return flag(v, 17); }},
    {41, 0, [](const wal_vdev& v) { return !flag(v, 21); }},
    {2, 3, [](const wal_vdev& v) { return v.param_byte_p2 == 0; }},
    {24, 1, nullptr}, {25, 1, nullptr}, {26, 1, nullptr}, {27, 1, nullptr}, {29, 1, nullptr},
    {30, 1, nullptr}, {31, 1, nullptr}, {32, 1, nullptr}, {33, 1, nullptr},
    {0xffffffff, 1, nullptr},
    {41, 1, [](const wal_vdev& v) { return flag(v, 21); }},
    {42, 0, [](const wal_vdev& v) { return v.param_flags == 0x08; }},
    {43, 2, [](const wal_vdev& v) { return v.param_byte43 == 1; }},
    {44, 3, [](const wal_vdev& v) { return v.param_flags == 0x10; }},
    {44, 2, [](const wal_vdev& v) { return v.param_flags == 0; }},
    {45, 0xdeadbeef, [](const wal_vdev& v) { return v.param_bitmap == 0xdeadbeefull; }},
    {46, 0x5, [](const wal_vdev& v) { return v.param_bitmap == 0x500000000ull; }},
    {47, 1, [](const wal_vdev& v) { return v.param_flags == 0; }},
    {47, 0, [](const wal_vdev& v) { return v.param_flags == 0x20; }},
    {48, 1, [](const wal_vdev& v) { return v.param_flags == 0x40; }},
    {49, 4, [](const wal_vdev& v) { return v.param_u32[WAL_VDEV_P32_49] == 4; }},
    {50, 5, [](const wal_vdev& v) { return v.param_u32[WAL_VDEV_P32_50] == 5; }},
    {51, 3, [](const wal_vdev& v) { return v.param_u32[WAL_VDEV_P32_51] == 3 && g_wal_soc->param51_vdev == &v; }},
    {52, 6, [](const wal_vdev& v) { return v.param_u32[WAL_VDEV_P32_52] == 6; }},
    {0, 1, nullptr}, {53, 1, nullptr},
};

TEST_F(WalVdevParam, EveryIdHasItsEffectOrIsRefused) {
  for (const ParamCase& c : kParams) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " value " << c.value);
    wal_vdev* v = Attach(0, WAL_VDEV_TYPE_STA);
    ASSERT_NE(nullptr, v);
    // The module contexts of each attach: the detach of the last gave them back.
    ASSERT_TRUE(v->tx_de && v->tx_flow && v->tx_flush);
    wal_vdev before;
    memcpy(&before, v, sizeof before);
    const int r = wal_vdev_set_param(v, c.id, c.value);
    if (c.effect) {
      EXPECT_EQ(0, r);
      EXPECT_TRUE(c.effect(*v));
    } else {
      EXPECT_EQ(3, r);
      EXPECT_EQ(0, memcmp(&before, v, sizeof before)) << "a refusal changes nothing";
    }
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_vdev_detach(v); }));
  }
  EXPECT_EQ(3, wal_vdev_set_param(nullptr, 1, 1));
}

// Parameter 40 in sequence: 0 and 1 write bit 1, 2 clears and 3 sets bit 2,
// 4 and above are refused and keep both bits.
TEST_F(WalVdevParam, Parameter40WritesItsTwoBits) {
  wal_vdev* v = Attach(0, WAL_VDEV_TYPE_STA);
  ASSERT_NE(nullptr, v);
  const struct {
    uint32_t value;
    int result;
    uint8_t bits;
  } steps[] = {{3, 0, 0x4}, {1, 0, 0x6}, {4, 3, 0x6}, {0, 0, 0x4}, {1, 0, 0x6}, {2, 0, 0x2}, {5, 3, 0x2}, {0, 0, 0}};
  for (const auto& st : steps) {
    EXPECT_EQ(st.result, wal_vdev_set_param(v, 40, st.value)) << st.value;
    EXPECT_EQ(st.bits, v->param_byte3 & 0x6) << st.value;
  }
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_vdev_detach(v); }));
}

// Parameter 10 saves and restores the rate-control mode: 1 fixes it from
// the saved low bits, 0 restores a fixed mode's saved value, others 0x31.
TEST_F(WalVdevParam, RateControlModeSavesAndRestores) {
  wal_vdev* v = Attach(0, WAL_VDEV_TYPE_STA);
  v->rc_mode = 0x25;
  const struct {
    uint32_t value;
    uint8_t mode, saved;
  } kSteps[] = {{1, 0x35, 0x25}, {0, 0x25, 0x25}, {0, 0x25, 0x25}, {7, 0x31, 0x25}, {0, 0x25, 0x25}};
  for (const auto& s : kSteps) {
    EXPECT_EQ(0, wal_vdev_set_param(v, 10, s.value));
    EXPECT_EQ(s.mode, v->rc_mode) << "value " << s.value;
    EXPECT_EQ(s.saved, v->rc_mode_saved) << "value " << s.value;
  }
  // Parameter 16 keeps the previous value.
  wal_vdev_set_param(v, 16, 1);
  wal_vdev_set_param(v, 16, 2);
  EXPECT_EQ(1u, v->param16_prev);
}

// Each copy kind copies its size from its source, only into a buffer of
// that size; the out word is 0 either way.
TEST_F(WalVdevParam, CopyKindsCopyTheirBlockIntoBuffersLargeEnough) {
  wal_vdev* v = Attach(0, WAL_VDEV_TYPE_STA);
  const struct {
    uint32_t kind, size;
    const void* src;
  } kKinds[] = {
      {0, 560, v->tx_ac_stats}, {9, 560, v->tx_ac_stats},   {1, 162, &v->snr_chain_hist},
      {2, 42, &v->snr_hist},    {3, 68, v->stats_block3},   {4, 392, v->stats_block4},
      {5, 540, v->stats_block5}, {6, 160, v->rx_ac_stats},
  };
  for (const auto& k : kKinds) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind);
    memset(const_cast<void*>(k.src), (int)(0x40 + k.kind), k.size);
    std::vector<uint8_t> buf(600, 0xee);
    uint32_t out = 7;
    wal_vdev_copy_stats_block(v, buf.data(), k.size - 1, &out, k.kind);
    EXPECT_EQ(0u, out);
    EXPECT_EQ(0xee, buf[0]) << "a buffer one byte short gets nothing";
    out = 7;
    wal_vdev_copy_stats_block(v, buf.data(), k.size, &out, k.kind);
    EXPECT_EQ(0u, out);
    EXPECT_EQ(0, memcmp(buf.data(), k.src, k.size));
    EXPECT_EQ(0xee, buf[k.size]);
  }
  uint32_t out = 7;
  wal_vdev_copy_stats_block(nullptr, nullptr, 0, &out, 0);
  EXPECT_EQ(0u, out);
  std::vector<uint8_t> small(100, 0xee);
  wal_vdev_get_stats_block4(v, small.data(), 100, &out);
  EXPECT_EQ(0xee, small[0]);
}

// Reset flags clear their counters only.
TEST_F(WalVdevParam, ResetClearsTheCountersOfItsFlags) {
  wal_vdev* v = Attach(0, WAL_VDEV_TYPE_STA);
  auto fill = [v] {
    memset(v->tx_ac_stats, 0xff, sizeof v->tx_ac_stats);
    memset(v->rx_ac_stats, 0xff, sizeof v->rx_ac_stats);
    memset(v->stats_block3, 0xff, sizeof v->stats_block3);
    memset(v->stats_block4, 0xff, sizeof v->stats_block4);
  };
  fill();
  wal_vdev_stats_reset_req req = {v, WAL_VDEV_STATS_RESET_AC_20};
  wal_vdev_reset_stats(0, &req);
  for (uint32_t ac = 0; ac < WAL_VDEV_STATS_ACS; ++ac)
    for (uint32_t c = 0; c < WAL_VDEV_TX_AC_COUNTERS; ++c)
      EXPECT_EQ(c >= 20 && c <= 23 ? 0u : 0xffffffffu, v->tx_ac_stats[ac][c]) << ac << " " << c;
  fill();
  req.flags = WAL_VDEV_STATS_RESET_AC | WAL_VDEV_STATS_RESET_BLOCKS;
  wal_vdev_reset_stats(0, &req);
  const uint32_t tx_cleared = 1u << 8 | 1u << 9 | 1u << 10 | 1u << 13 | 0x7fu << 17;
  for (uint32_t ac = 0; ac < WAL_VDEV_STATS_ACS; ++ac) {
    for (uint32_t c = 0; c < WAL_VDEV_TX_AC_COUNTERS; ++c)
      EXPECT_EQ((tx_cleared >> c) & 1 ? 0u : 0xffffffffu, v->tx_ac_stats[ac][c]) << ac << " " << c;
    for (uint32_t c = 0; c < WAL_VDEV_RX_AC_COUNTERS; ++c)
      EXPECT_EQ(c >= 5 ? 0u : 0xffffffffu, v->rx_ac_stats[ac][c]) << ac << " " << c;
  }
  EXPECT_EQ(0u, v->stats_block3[0]);
  EXPECT_EQ(0u, v->stats_block4[0]);
  EXPECT_EQ(0xffffffffu, v->stats_block4[1]);
  wal_vdev_reset_stats(0, nullptr);  // logged, nothing to do
}

// Packet filters: clearing a multicast-address filter clears its hash bit
// unless another multicast filter of list 1 shares its upper 24 bits; the
// filter is programmed again while hashing is on; refusals change nothing.
TEST_F(WalVdevParam, ClearingPacketFiltersKeepsSharedHashBits) {
  wal_vdev* v = Attach(0, WAL_VDEV_TYPE_STA);
  pool_ctxt* pool = g_wal_soc->vdev_rec16_pool;
  auto add = [&](uint32_t list, int8_t id, uint32_t pattern) {
    auto* f = static_cast<wal_vdev_pkt_filter*>(_pool_alloc(pool));
    ASSERT_NE(nullptr, f);
    *f = {nullptr, id, pattern, {}};
    wal_vdev_pkt_filter_list& l = v->pkt_filters[list];
    (l.tail ? l.tail->next : l.head) = f;
    l.tail = f;
  };
  const uint32_t a = 5u << 24 | 0x102000 | 0x01, a_twin = 5u << 24 | 0x102000 | 0x02, b = 9u << 24 | 0x102000;
  add(1, 1, a);
  add(1, 2, a_twin);
  add(1, 3, b);
  add(0, 4, 0x1234);
  const uint64_t hash = 1ull << 5 | 1ull << 9 | 1ull << 40;
  wal_vdev_enable_mcast_mac_addr_hash(v, &hash);
  EXPECT_EQ(1u, v->mcast_hash_enabled & 1);
  v->pdev->rx_mcast_filter_mode = 1;  // the vdevs' hashes are programmed
  wal_test::mark_mcast_filter();
  wal_vdev_clear_packet_filter(v, 1, 1);
  EXPECT_EQ(hash, v->mcast_hash) << "its twin keeps bit 5";
  EXPECT_EQ(wal_test::kMcastMark, wal_test::mcast_filter()) << "an unchanged hash is not programmed again";
  wal_vdev_clear_packet_filter(v, 2, 1);
  EXPECT_EQ(1ull << 9 | 1ull << 40, v->mcast_hash);
  EXPECT_EQ(v->mcast_hash, wal_test::mcast_filter());
  // Refused: an unknown id, a list above 2, an empty list, no vdev.
  wal_vdev_clear_packet_filter(v, 7, 1);
  wal_vdev_clear_packet_filter(v, 3, 3);
  wal_vdev_clear_packet_filter(v, 3, 2);
  wal_vdev_clear_packet_filter(nullptr, 3, 1);
  ASSERT_NE(nullptr, v->pkt_filters[1].head);
  EXPECT_EQ(3, v->pkt_filters[1].head->filter_id);
  EXPECT_EQ(v->pkt_filters[1].head, v->pkt_filters[1].tail);
  wal_vdev_clear_all_packet_filter(v);
  EXPECT_EQ(0u, v->mcast_hash);
  for (const auto& l : v->pkt_filters) EXPECT_EQ(nullptr, l.head);
  // Every record went back: the pool gives out as many as before.
  std::vector<void*> got;
  while (void* r = _pool_alloc(pool)) got.push_back(r);
  EXPECT_EQ((size_t)42 * 3, got.size());
  for (void* r : got) _pool_free(pool, r);
  wal_test::mark_mcast_filter();
  wal_vdev_enable_mcast_mac_addr_hash(v, nullptr);
  EXPECT_EQ(0u, v->mcast_hash_enabled & 1);
  EXPECT_EQ(wal_test::kMcastAll, wal_test::mcast_filter());
}

// The migration handler (registered at attach) follows the vdev's events
// while hashing is on: 0x400000 resets the filter, 0x800000 sets it from
// the payload. Both events name the thread whose handlers get them (word 2).
TEST_F(WalVdevParam, MigrationEventsMoveTheHashFilter) {
  wal_vdev* v = Attach(0, WAL_VDEV_TYPE_STA);
  auto raise = [v](uint32_t bit, uint64_t hash, uint32_t thread = WLAN_THREAD_RT) {
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      wal_pdev_event ev{};
      ev.data[2] = thread;
      ev.data[3] = (uint32_t)hash;
      ev.data[4] = (uint32_t)(hash >> 32);
      zn_wal_vdev_deliver_event(v, &ev, bit);
    }));
    ASSERT_TRUE(sim::wait_idle());
  };
  v->pdev->rx_mcast_filter_mode = 1;  // the vdevs' hashes are programmed
  wal_test::mark_mcast_filter();
  raise(WAL_VDEV_EV_PRE_MIGRATE, 0);
  EXPECT_EQ(wal_test::kMcastMark, wal_test::mcast_filter()) << "hashing off: nothing";
  const uint64_t hash = 0x8000000000000010ull;
  wal_vdev_enable_mcast_mac_addr_hash(v, &hash);
  EXPECT_EQ(hash, wal_test::mcast_filter());
  raise(WAL_VDEV_EV_PRE_MIGRATE, 0);
  EXPECT_EQ(wal_test::kMcastAll, wal_test::mcast_filter());
  raise(WAL_VDEV_EV_MIGRATED, 0x0000000100000002ull);
  EXPECT_EQ(0x0000000100000002ull, wal_test::mcast_filter());
  // Registered again on "WLAN BE": the handler of "WLAN RT" is gone.
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE,
                                [&] { wal_vdev_packet_filter_install_vdev_migration_event_handler(v); }));
  wal_test::mark_mcast_filter();
  raise(WAL_VDEV_EV_PRE_MIGRATE, 0);
  EXPECT_EQ(wal_test::kMcastMark, wal_test::mcast_filter());
  raise(WAL_VDEV_EV_PRE_MIGRATE, 0, WLAN_THREAD_BE);
  EXPECT_EQ(wal_test::kMcastAll, wal_test::mcast_filter());
}

// The count of associated peers: station peers count, BSS, self and
// temporary peers do not; each deletion takes its peer off again, and the
// undo of a failed creation (never announced) takes nothing off.
TEST_F(WalVdevParam, PeerEventsCountTheAssociatedPeers) {
  wal_vdev* v = Attach(0, WAL_VDEV_TYPE_AP);
  const struct {
    uint32_t type;
    bool counted;
  } kPeers[] = {{WAL_PEER_TYPE_4, true}, {WAL_PEER_TYPE_SELF, false}, {WAL_PEER_TYPE_BSS, false},
                {WAL_PEER_TYPE_TEMP, false}, {WAL_PEER_TYPE_4, true}};
  std::vector<wal_peer*> peers;
  uint32_t expected = 0;
  for (uint32_t i = 0; i < sizeof kPeers / sizeof kPeers[0]; ++i) {
    const uint8_t mac[6] = {0x02, 0, 0, 0, 1, (uint8_t)i};
    wal_peer* p = nullptr;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      ASSERT_EQ(0, wal_peer_alloc(v, &p, mac, nullptr, nullptr, kPeers[i].type, nullptr));
    }));
    ASSERT_TRUE(sim::wait_idle());
    expected += kPeers[i].counted;
    EXPECT_EQ(expected, v->assoc_peers) << "peer " << i;
    peers.push_back(p);
  }
  // A station of an IBSS whose secondary entry finds the table full: its
  // creation is undone through the delete, without touching the count.
  wal_vdev* ibss = Attach(1, WAL_VDEV_TYPE_IBSS);
  wal_peer* member = nullptr;
  const uint8_t member_mac[6] = {0x02, 0, 0, 0, 1, 0x66};
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    ASSERT_EQ(0, wal_peer_alloc(ibss, &member, member_mac, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr));
  }));
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(1u, ibss->assoc_peers);
  auto* ast = static_cast<wal_ast_table*>(pdev_->ast);
  const uint8_t mac[6] = {0x02, 0, 0, 0, 1, 0x77};
  std::vector<uint8_t> map(ast->valid_map, ast->valid_map + ast->valid_bytes);
  memset(ast->valid_map, 0xff, ast->valid_bytes);
  const uint32_t home = zn_wal_ast_hash(ast, mac, 0, 0);   // the main entry is had, the secondary one not
  ast->valid_map[home / 8] &= (uint8_t)~(1u << (home % 8));
  const int fatals = sim::fatal_count();
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    wal_peer* p = nullptr;
    EXPECT_EQ((int)WAL_PEER_NO_MEMORY, wal_peer_alloc(ibss, &p, mac, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr));
  }));
  ASSERT_TRUE(sim::wait_idle());
  memcpy(ast->valid_map, map.data(), map.size());
  EXPECT_EQ(fatals, sim::fatal_count());
  EXPECT_EQ(1u, ibss->assoc_peers);
  EXPECT_EQ(member, ibss->peer_head);
  EXPECT_EQ(nullptr, member->next);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_peer_free(member); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0u, ibss->assoc_peers);
  for (uint32_t i = 0; i < peers.size(); ++i) {
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_peer_free(peers[i]); }));
    ASSERT_TRUE(sim::wait_idle());
    expected -= kPeers[i].counted;
    EXPECT_EQ(expected, v->assoc_peers) << "peer " << i;
  }
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_vdev_detach(v); }));
}

// Started counts by type follow start and down; a monitor vdev's down
// clears the pdev's monitor word.
TEST_F(WalVdevParam, StartedCountsByType) {
  wal_vdev* ap = Attach(0, WAL_VDEV_TYPE_AP);
  wal_vdev* sta = Attach(1, WAL_VDEV_TYPE_STA);
  wal_vdev* mon = Attach(2, WAL_VDEV_TYPE_MONITOR);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    for (wal_vdev* v : {ap, sta, mon, ap}) wal_vdev_start(v, addr_, 1);
  }));
  EXPECT_EQ(1u, pdev_->started_by_type[WAL_VDEV_TYPE_AP]);
  EXPECT_EQ(1u, pdev_->started_by_type[WAL_VDEV_TYPE_STA]);
  EXPECT_EQ(1u, pdev_->started_by_type[WAL_VDEV_TYPE_MONITOR]);
  pdev_->monitor_word = 1;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    for (wal_vdev* v : {mon, ap, ap}) wal_vdev_down(v);
  }));
  EXPECT_EQ(0u, pdev_->started_by_type[WAL_VDEV_TYPE_AP]);
  EXPECT_EQ(1u, pdev_->started_by_type[WAL_VDEV_TYPE_STA]);
  EXPECT_EQ(0u, pdev_->started_by_type[WAL_VDEV_TYPE_MONITOR]);
  EXPECT_EQ(0u, pdev_->monitor_word);
}

// Access points share the receive-filter bit 64 and the probe-request
// filter: the down of the last one started turns both off. An IBSS start
// writes the BSSID into address slot 0 of its peers, not of its self peer.
TEST_F(WalVdevParam, TypeStepsOfStartAndDown) {
  wal_vdev* ap[2] = {Attach(0, WAL_VDEV_TYPE_AP), Attach(1, WAL_VDEV_TYPE_AP)};
  // Logical receive-filter bit 64 is MAC filter bit 8.
  const auto rx_filter = [&] { return g_whal_rx_cfg_shadow[pdev_->mac_ctx->mac_id].rx_filter_mask & (1u << 8) ? 64u : 0u; };
  // The MAC's probe-request filter: a requester holds it and bit 0x20 is programmed.
  const auto probe_filter = [&] {
    const bool bit = (g_whal_rx_cfg_shadow[pdev_->mac_ctx->mac_id].rx_filter_mask & WAL_RXF_PROBE_REQ) != 0;
    return bit && pdev_->conc.probe_req_req ? 1u : 0u;
  };
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    wal_vdev_start(ap[0], nullptr, 0);
    wal_vdev_start(ap[1], nullptr, 0);
    wal_vdev_down(ap[0]);
  }));
  EXPECT_EQ(64u, rx_filter());
  EXPECT_EQ(1u, probe_filter());
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_vdev_down(ap[1]); }));
  EXPECT_EQ(0u, rx_filter());
  EXPECT_EQ(0u, probe_filter());

  wal_vdev* ibss = Attach(2, WAL_VDEV_TYPE_IBSS);
  const uint8_t peer_mac[6] = {0x02, 0, 0, 0, 2, 1}, self_mac[6] = {0x02, 0, 0, 0, 2, 2};
  const uint8_t bssid[6] = {0x0a, 0xbb, 0, 0, 0, 9};
  wal_peer* peer = nullptr;
  wal_peer* self = nullptr;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    ASSERT_EQ(0, wal_peer_alloc(ibss, &peer, peer_mac, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr));
    ASSERT_EQ(0, wal_peer_alloc(ibss, &self, self_mac, nullptr, nullptr, WAL_PEER_TYPE_SELF, nullptr));
  }));
  ASSERT_TRUE(sim::wait_idle());
  uint8_t self_slot0[6];
  memcpy(self_slot0, reinterpret_cast<const uint8_t*>(self->key->hw) + WAL_KEY_ADDR_SLOT0, 6);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_vdev_start(ibss, bssid, 1); }));
  EXPECT_EQ(0, memcmp(bssid, ibss->bssid, 6));
  EXPECT_EQ(0, memcmp(bssid, reinterpret_cast<const uint8_t*>(peer->key->hw) + WAL_KEY_ADDR_SLOT0, 6));
  EXPECT_EQ(0, memcmp(self_slot0, reinterpret_cast<const uint8_t*>(self->key->hw) + WAL_KEY_ADDR_SLOT0, 6));
  EXPECT_EQ(1u, probe_filter());
}

// Up reprograms the queue properties of the BSS peer's active TIDs, but
// not while the vdev is moving to the other MAC.
TEST_F(WalVdevParam, UpReprogramsTheBssPeersQueuesUnlessMigrating) {
  wal_vdev* v = Attach(0, WAL_VDEV_TYPE_STA);
  v->qprop_mode = 1;
  const uint8_t bssid[6] = {0x02, 0, 0, 0, 3, 1};
  wal_peer* bss = nullptr;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    ASSERT_EQ(0, wal_peer_alloc(v, &bss, bssid, nullptr, nullptr, WAL_PEER_TYPE_BSS, nullptr));
  }));
  ASSERT_TRUE(sim::wait_idle());
  wal_peer_tid* t = wal_peer_get_tid_ctxt(bss, 0);
  ASSERT_NE(nullptr, t);
  for (uint32_t hold : {1u, 0u}) {
    t->queue_prop = 99;
    v->migration_hold = hold;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      wal_vdev_start(v, bssid, 1);
      wal_vdev_up(v);
      wal_vdev_stop(v);
      wal_vdev_down(v);
    }));
    EXPECT_EQ(hold ? 99u : 12u, t->queue_prop) << "migration hold " << hold;
  }
}

}  // namespace
