// The address search table on an attached pdev (64 entries and 4 overflow
// entries, short hash): collisions and the probe distance, a full probe
// window, invalidation, the free with and without deferred deletion
// against the host's index release, the host's bad indices, WDS aging in
// virtual time with event 0x6009, and the software peer keys' cipher
// classes and statistics copies.
#include <string.h>

#include <string>
#include <vector>

#include "os/cmnos_timer.h"
#include "os/pool_mgr_api.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "hw/sim_mac_ast.h"
#include "wal_test_util.h"

namespace {

using wal_test::typical_cfg;

struct SentEvent {
  uint32_t id;
  std::vector<uint8_t> bytes;
};
std::vector<SentEvent> g_sent;
void record_event(uint32_t id, const uint8_t* b, uint32_t len) { g_sent.push_back({id, {b, b + len}}); }
constexpr wal_ast_host_ops kRecorder = {record_event};

uint32_t le32(const std::vector<uint8_t>& b, size_t off) {
  return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | (uint32_t)b[off + 3] << 24;
}

// Two addresses that differ only in bytes 0-3 share a home slot under the
// short hash; the third is elsewhere.
constexpr uint8_t kA[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr uint8_t kB[6] = {0x02, 0x99, 0x88, 0x77, 0x44, 0x55};
constexpr uint8_t kC[6] = {0x02, 0x11, 0x22, 0x33, 0x01, 0x02};
constexpr uint8_t kWds[6] = {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

class Ast : public wal_test::WalFixture {
 protected:
  void SetUp() override { Start(typical_cfg()); }
  void Start(const wal_attach_cfg& cfg, uint32_t hw = wal_test::kOneMac) {
    g_sent.clear();
    ASSERT_NO_FATAL_FAILURE(boot(hw));
    ASSERT_EQ(0u, attach(cfg));
    pdev_ = table_[0];
    t_ = static_cast<wal_ast_table*>(pdev_->ast);
    ASSERT_NE(nullptr, t_);
    wal_ast_register_host_ops(&kRecorder);
    // Peer types (BSS, station, ...) are not entry types: the lookups must not mix them.
    for (uint32_t i = 0; i < 3; ++i) {
      peers_[i].pdev = pdev_;
      peers_[i].type = (uint8_t)(i + 1);
    }
  }
  template <class F>
  void On(F f) {
    ASSERT_TRUE(test_boot::run_on(0, f));
  }
  wal_sw_peer_key* Key(uint32_t peer) {
    auto* pools = static_cast<wal_peer_pools*>(g_wal_soc->peer_pools);
    wal_sw_peer_key* k = zn_wal_sw_peer_key_alloc_from(pools->peer_keys, 0, &peers_[peer]);
    EXPECT_NE(nullptr, k);
    return k;
  }
  // A peer's main entry (type 0, flag 0); its index, or 0xffff with *st.
  uint16_t Add(const uint8_t* mac, uint32_t peer, uint32_t* st = nullptr, uint32_t wds = 0, uint32_t fast = 0) {
    uint16_t idx = 0;
    uint32_t r = 0;
    wal_sw_peer_key* k = Key(peer);
    On([&] { r = zn_wal_ast_alloc(pdev_, mac, k, &idx, 0, 0, wds, 0, fast); });
    if (st) *st = r;
    return idx;
  }
  uint16_t Search(const uint8_t* mac) {
    uint16_t i = 0;
    On([&] { i = zn_wal_ast_search_index(t_, g_wal_soc, mac); });
    return i;
  }
  void Free(const uint8_t* mac, uint32_t peer, uint32_t invalidate = 0) {
    On([&] { zn_wal_peer_free_ast_entry(pdev_, &peers_[peer], mac, 0, 0, 1, invalidate); });
  }
  bool InMap(const uint8_t* map, uint32_t i) const { return (map[i / 8] >> (i % 8)) & 1; }
  uint32_t Home(const uint8_t* mac) const { return zn_wal_ast_hash(t_, mac, 0, 0); }
  void Tick() {
    sim::clock_advance_us(WAL_AST_WDS_AGING_US);
    ASSERT_TRUE(sim::wait_idle());
  }

  // The newest record of ring `kind`: its sequence number (unless 0), kind, owner,
  // address and index, and the state bits 24 to 27 of its last word.
  void ExpectLastHist(uint32_t kind, uint32_t seq, uint32_t owner, const uint8_t* mac, uint32_t index,
                      uint32_t state) {
    const wal_ast_hist_ring& ring = g_wal_ast_soc.hist[kind];
    const wal_ast_hist_rec& h = ring.rec[(ring.next + WAL_AST_HIST_RECS - 1) % WAL_AST_HIST_RECS];
    SCOPED_TRACE(testing::Message() << "history kind " << kind);
    EXPECT_EQ(64u, ring.size);
    if (seq) {
      EXPECT_EQ(seq, h.seq);
    }
    EXPECT_EQ(kind, h.kind);
    EXPECT_EQ(owner, h.peer);
    EXPECT_EQ((uint32_t)(mac[0] | mac[1] << 8 | mac[2] << 16 | (uint32_t)mac[3] << 24), h.mac_lo);
    EXPECT_EQ((uint32_t)(mac[4] | mac[5] << 8), h.word & 0xffff);
    EXPECT_EQ(index & 0xff, (h.word >> 16) & 0xff);
    EXPECT_EQ(state, h.word & 0x0f000000u);
  }

  wal_pdev* pdev_ = nullptr;
  wal_ast_table* t_ = nullptr;
  wal_peer peers_[3] = {};
};

TEST_F(Ast, ACollisionTakesTheNextSlotAndRaisesTheProbeDistance) {
  ASSERT_EQ(Home(kA), Home(kB));
  ASSERT_NE(Home(kA), Home(kC));
  const uint16_t a = Add(kA, 0), b = Add(kB, 1), c = Add(kC, 2);
  EXPECT_EQ(Home(kA), a);
  EXPECT_EQ(a + 1u, b);
  EXPECT_EQ(Home(kC), c);
  EXPECT_EQ(1, t_->max_probe);
  // What the hardware follows: the address, bits 28-29 and 31, the key.
  const wal_ast_entry& e = t_->entries[b];
  EXPECT_EQ(0x77889902u, e.w[0]);
  EXPECT_EQ(0x5544u | WAL_AST_W1_WRITTEN | WAL_AST_W1_VALID, e.w[1] & ~WAL_AST_W1_KEY_HI);
  EXPECT_NE(0u, e.w[2]);
  EXPECT_EQ(b, Search(kB));
  wal_peer* p = nullptr;
  uint32_t flags = 0xff;
  On([&] { wal_ast_find_peer_by_mac(pdev_, kB, &p, &flags); });
  EXPECT_EQ(&peers_[1], p);
  EXPECT_EQ(0u, flags);
  // Freeing the home entry keeps the second reachable at distance 1; freeing
  // that one brings the distance back to 0.
  Free(kA, 0);
  EXPECT_EQ(b, Search(kB));
  EXPECT_EQ(1, t_->max_probe);
  Free(kB, 1);
  EXPECT_EQ(0, t_->max_probe);
  EXPECT_EQ(0xffff, Search(kB));
  EXPECT_EQ(0u, t_->entries[b].w[1] & WAL_AST_W1_VALID);
  EXPECT_EQ(0u, t_->entries[b].w[2]);
  // A second entry for a live address, type and flag is 7.
  uint16_t idx = 0;
  uint32_t st = 0;
  wal_sw_peer_key* k = Key(2);
  On([&] { st = wal_ast_add_peer_entry(pdev_, kC, k, &idx, 0, 0, 0); });
  EXPECT_EQ(WAL_AST_STATUS_EXISTS, st);
}

class AstOneOverflow : public Ast {
 protected:
  void SetUp() override {
    wal_attach_cfg cfg = typical_cfg();
    cfg.ast_cfg.overflow_count = 1;
    Start(cfg);
  }
};

TEST_F(AstOneOverflow, ACollisionFailsWith8) {
  uint32_t st = 1;
  Add(kA, 0, &st);
  EXPECT_EQ(0u, st);
  EXPECT_EQ((uint16_t)0xffff, Add(kB, 1, &st));
  EXPECT_EQ(WAL_AST_STATUS_FULL, st);
  EXPECT_EQ(0, t_->max_probe);
}

TEST_F(Ast, AnInvalidatedEntryMissesWhileItsSlotStaysReserved) {
  const uint16_t a = Add(kA, 0);
  // The allocation's record: a live entry (valid bit and valid map).
  ExpectLastHist(0, 0, (uint32_t)(uintptr_t)&peers_[0], kA, a, 3u << 24);
  const uint32_t seq = g_wal_ast_soc.seq;
  Free(kA, 0, /*invalidate*/ 1);
  // The invalidation's record: in the valid map, its valid bit clear.
  ExpectLastHist(2, seq + 1, (uint32_t)(uintptr_t)&peers_[0], kA, a, 1u << 25);
  EXPECT_TRUE(InMap(t_->valid_map, a));
  EXPECT_EQ(0u, t_->entries[a].w[1] & WAL_AST_W1_VALID);
  EXPECT_EQ(0xffff, Search(kA));
  const wal_ast_hist_ring& r = g_wal_ast_soc.hist[WAL_AST_HIST_SEARCH];
  EXPECT_NE(0u, r.rec[(r.next + WAL_AST_HIST_RECS - 1) % WAL_AST_HIST_RECS].word & WAL_AST_HIST_MISS_HINT);
  // The slot is not handed out again until the entry is freed.
  EXPECT_EQ(a + 1u, Add(kB, 1));
  Free(kA, 0);
  EXPECT_FALSE(InMap(t_->valid_map, a));
}

// The free against the host's index release, with and without deferred
// deletion, in both orders.
struct ReleaseCase {
  const char* name;
  bool defer;
  bool host_first;
  bool reserved_after_free;  // the slot waits for the host
};
class AstRelease : public Ast, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(AstRelease, TheSlotIsReusedOnlyOnceBothSidesLetGo) {
  const ReleaseCase& c = GetParam();
  g_wal_ast_soc.features = c.defer ? WAL_AST_FEATURE_DEFER_DELETE : 0;
  const uint16_t a = Add(kA, 0);
  uint32_t r = 9;
  if (c.host_first) {
    On([&] { r = wal_ast_index_delete(pdev_, a); });
    EXPECT_EQ(0u, r);
    EXPECT_TRUE(InMap(t_->released_map, a));
  }
  const uint32_t seq = g_wal_ast_soc.seq;
  Free(kA, 0);
  EXPECT_FALSE(InMap(t_->valid_map, a));
  EXPECT_EQ(c.reserved_after_free, InMap(t_->deferred_map, a));
  EXPECT_FALSE(InMap(t_->released_map, a));
  // The free's history record, in the ring of its kind (4 deferred, 1
  // freed): the owning peer, the address, the index and the entry's state
  // after the free (bit 27 while the slot waits for the host).
  const uint32_t kind = c.reserved_after_free ? 4 : 1;
  ExpectLastHist(kind, seq + 1, (uint32_t)(uintptr_t)&peers_[0], kA, a, c.reserved_after_free ? 1u << 27 : 0);
  // A colliding address takes the home slot only when it is released.
  EXPECT_EQ(c.reserved_after_free ? a + 1u : a, Add(kB, 1));
  if (c.reserved_after_free) {
    const uint32_t before = g_wal_ast_soc.seq;
    On([&] { r = wal_ast_index_delete(pdev_, a); });
    EXPECT_EQ(0u, r);
    EXPECT_FALSE(InMap(t_->deferred_map, a));
    // The host's release of the reserved slot: a record of kind 1 written
    // before the deferred-map bit is cleared, no owner.
    ExpectLastHist(1, before + 1, 0, kA, a, 1u << 27);
    EXPECT_EQ(a, Add(kA, 2));
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, AstRelease,
                         ::testing::Values(ReleaseCase{"DeferredHostAfterFree", true, false, true},
                                           ReleaseCase{"DeferredHostBeforeFree", true, true, false},
                                           ReleaseCase{"ImmediateFree", false, false, false}),
                         [](const ::testing::TestParamInfo<ReleaseCase>& i) { return std::string(i.param.name); });

TEST_F(Ast, HostIndicesBeyondTheTableAndSecondReleasesAreRefused) {
  const uint16_t a = Add(kA, 0);
  const uint32_t n = t_->table_size + t_->overflow_count;
  uint32_t r = 0;
  for (uint32_t bad : {n, n + 1, 0xffffu, 0xffffffffu}) {
    On([&] { r = wal_ast_index_delete(pdev_, bad); });
    EXPECT_EQ(1u, r) << bad;
  }
  On([&] { r = wal_ast_index_delete(pdev_, n - 1); });
  EXPECT_EQ(0u, r) << "the last overflow entry is in range";
  On([&] { r = wal_ast_index_delete(pdev_, a); });
  EXPECT_EQ(0u, r);
  On([&] { r = wal_ast_index_delete(pdev_, a); });
  EXPECT_EQ(1u, r) << "a second release of a live entry";
  EXPECT_TRUE(InMap(t_->released_map, a));
  // A lookup by an index past the table leaves the caller's flags alone.
  wal_peer* p = &peers_[0];
  uint32_t flags = 0x55;
  On([&] { wal_ast_get_peer_by_index(pdev_, n, &p, &flags); });
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(0x55u, flags);
}

TEST_F(Ast, AWdsEntryAgesOutOnTheThirdTickWithoutARefresh) {
  const uint16_t peer = Add(kA, 0);
  uint32_t st = 1;
  const uint16_t w = Add(kWds, 0, &st, /*wds*/ 1);
  ASSERT_EQ(0u, st);
  EXPECT_EQ(1u, t_->wds_count);
  EXPECT_NE(CMNOS_TIMER_NOT_ARMED, pdev_->wds_aging_timer.next) << "armed with the first WDS entry";
  EXPECT_EQ(60000000u, sim::ticks_to_us(pdev_->wds_aging_timer.period)) << "periodic, every 60 s";
  // A lookup between ticks refreshes the age.
  ASSERT_NO_FATAL_FAILURE(Tick());
  ASSERT_NO_FATAL_FAILURE(Tick());
  wal_peer* p = nullptr;
  uint32_t flags = 0;
  On([&] { zn_wal_ast_get_by_index(t_, w, &p, &flags); });
  EXPECT_EQ(&peers_[0], p);
  EXPECT_EQ(WAL_AST_FLAG_WDS, flags);
  ASSERT_NO_FATAL_FAILURE(Tick());
  ASSERT_NO_FATAL_FAILURE(Tick());
  EXPECT_EQ(w, Search(kWds)) << "two ticks after the refresh";
  EXPECT_TRUE(g_sent.empty());
  ASSERT_NO_FATAL_FAILURE(Tick());
  EXPECT_EQ(0xffff, Search(kWds));
  EXPECT_EQ(peer, Search(kA));
  EXPECT_EQ(0u, t_->wds_count);
  EXPECT_EQ(CMNOS_TIMER_NOT_ARMED, pdev_->wds_aging_timer.next) << "disarmed with the last";
  ASSERT_EQ(1u, g_sent.size());
  const SentEvent& ev = g_sent[0];
  EXPECT_EQ(WAL_AST_WDS_EVENTID, ev.id);
  ASSERT_EQ(40u, ev.bytes.size());
  EXPECT_EQ(473u << 16 | 36u, le32(ev.bytes, 0));
  EXPECT_EQ(WAL_AST_WDS_FREED, le32(ev.bytes, 4));
  EXPECT_EQ(0u, le32(ev.bytes, 8) | le32(ev.bytes, 12)) << "kind 2 carries no peer address";
  EXPECT_EQ(0x0d0c0b0au, le32(ev.bytes, 16));
  EXPECT_EQ(0x0f0eu, le32(ev.bytes, 20));
}

// Fast aging arms the timer every 2 s; only the first WDS entry arms it.
TEST_F(Ast, FastAgingArmsTheTimerEveryTwoSeconds) {
  Add(kA, 0);
  const uint16_t w = Add(kWds, 0, nullptr, 1, /*fast*/ 1);
  ASSERT_NE(0xffff, w);
  EXPECT_EQ(1u, t_->wds_count);
  ASSERT_NE(CMNOS_TIMER_NOT_ARMED, pdev_->wds_aging_timer.next);
  EXPECT_EQ(2000000u, sim::ticks_to_us(pdev_->wds_aging_timer.period));
  uint8_t second[6];
  memcpy(second, kWds, 6);
  second[5] ^= 0x40;
  ASSERT_NE(0xffff, Add(second, 0, nullptr, 1, /*fast*/ 0));
  EXPECT_EQ(2u, t_->wds_count);
  EXPECT_EQ(2000000u, sim::ticks_to_us(pdev_->wds_aging_timer.period)) << "a later entry does not re-arm";
}

// Both pdevs share the one table: the last WDS entry, freed through the
// other pdev than the one it was added on, stops the timer that runs (the
// first pdev's), and no later tick finds an empty table.
class AstTwoMacs : public Ast {
 protected:
  void SetUp() override { Start(typical_cfg(), wal_test::kTwoMacs); }
};

TEST_F(AstTwoMacs, TheLastWdsEntryFreedThroughTheOtherPdevStopsTheAgingTimer) {
  wal_pdev* other = table_[1];
  ASSERT_NE(nullptr, other);
  ASSERT_EQ(pdev_->ast, other->ast);
  Add(kA, 0);
  ASSERT_NE(0xffff, Add(kWds, 0, nullptr, 1));
  ASSERT_NE(CMNOS_TIMER_NOT_ARMED, pdev_->wds_aging_timer.next);
  On([&] { wal_ast_free_wds_addr(other, kWds); });
  EXPECT_EQ(0u, t_->wds_count);
  EXPECT_EQ(CMNOS_TIMER_NOT_ARMED, pdev_->wds_aging_timer.next);
  EXPECT_EQ(CMNOS_TIMER_NOT_ARMED, other->wds_aging_timer.next);
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(Tick());
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(Ast, AWdsEntryOfTheNeverAgedClassStays) {
  Add(kA, 0);
  const uint16_t w = Add(kWds, 0, nullptr, 1);
  uint32_t r = 1;
  On([&] { r = wal_ast_update_wds_addr(pdev_, kA, kWds, 1); });
  EXPECT_EQ(0u, r);
  for (int i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(Tick());
  EXPECT_EQ(w, Search(kWds));
  // The host's removal frees it and disarms the timer.
  On([&] { wal_ast_free_wds_addr(pdev_, kWds); });
  EXPECT_EQ(0xffff, Search(kWds));
  EXPECT_EQ(CMNOS_TIMER_NOT_ARMED, pdev_->wds_aging_timer.next);
  EXPECT_EQ(1u, g_sent.size());
}

// What the MAC's engine finds after each change: the entry once it is
// valid, with its key's address and cipher; nothing once it is
// invalidated or freed; the collision's second entry through the probe.
TEST_F(Ast, TheHardwareLookupFollowsEachChange) {
  namespace hwast = sim::hw::mac::ast;
  EXPECT_EQ(Home(kA), hwast::home_slot(0, kA)) << "the engine hashes as the firmware does";
  EXPECT_EQ(Home(kC), hwast::home_slot(0, kC));
  EXPECT_FALSE(hwast::lookup(0, kA).found);
  wal_sw_peer_key* k = Key(0);
  zn_wal_sw_peer_key_set_addr(k, 0, kA);
  zn_wal_sw_peer_key_set_filter(k, 3, 1);
  uint16_t a = 0, b = 0;
  On([&] { zn_wal_ast_alloc(pdev_, kA, k, &a, 0, 0, 0, 0, 0); });
  hwast::Lookup l = hwast::lookup(0, kA);
  ASSERT_TRUE(l.found);
  EXPECT_EQ(a, l.index);
  ASSERT_TRUE(l.key_readable);
  EXPECT_EQ(0, memcmp(kA, l.addr[0], 6));
  EXPECT_EQ(WAL_KEY_CIPHER_NONE, l.cipher);
  EXPECT_EQ(1u << 3, l.filter);
  EXPECT_FALSE(hwast::lookup(0, kA, 0, 1).found) << "no secondary entry";
  b = Add(kB, 1);
  l = hwast::lookup(0, kB);
  ASSERT_TRUE(l.found);
  EXPECT_EQ(b, l.index);
  Free(kA, 0, 1);
  EXPECT_FALSE(hwast::lookup(0, kA).found) << "invalidated";
  EXPECT_TRUE(hwast::lookup(0, kB).found);
  Free(kA, 0);
  Free(kB, 1);
  EXPECT_FALSE(hwast::lookup(0, kB).found) << "freed";
}

TEST_F(Ast, KeysStartWithoutCipherAndUnknownCipherFieldsHaveNoOverhead) {
  wal_sw_peer_key* k = Key(0);
  EXPECT_EQ(&peers_[0], k->owner);
  EXPECT_EQ(WAL_KEY_CIPHER_NONE, (k->hw[0] & WAL_KEY_W0_CIPHER) >> WAL_KEY_W0_CIPHER_SHIFT);
  EXPECT_EQ(0u, wal_key_get_sec_hdr_len(k));
  EXPECT_EQ(0u, wal_key_get_sec_overhead(k));
  // field -> header length, overhead
  const uint32_t want[16][2] = {{4, 8},  {4, 8},  {8, 12}, {4, 8}, {8, 20}, {18, 34}, {8, 16}, {0, 0},
                                {8, 24}, {8, 24}, {8, 24}, {0, 0}, {0, 0},  {0, 0},   {0, 0},  {0, 0}};
  for (uint32_t f = 0; f < 16; ++f) {
    k->hw[0] = (k->hw[0] & ~WAL_KEY_W0_CIPHER) | f << WAL_KEY_W0_CIPHER_SHIFT;
    EXPECT_EQ(want[f][0], wal_key_get_sec_hdr_len(k)) << f;
    EXPECT_EQ(want[f][1], wal_key_get_sec_overhead(k)) << f;
  }
  EXPECT_EQ(1u, zn_wal_sw_peer_key_set_filter(k, 16, 1));
  EXPECT_EQ(0u, zn_wal_sw_peer_key_set_filter(k, 15, 1));
  EXPECT_EQ(0x8000u, k->hw[0] & WAL_KEY_W0_FILTER);
}

TEST_F(Ast, StatisticsCopiesRefuseBuffersShorterThanTheCopy) {
  uint8_t block[256];
  for (uint32_t i = 0; i < sizeof block; ++i) block[i] = (uint8_t)(i + 1);
  struct Case {
    uint32_t count, len, copied;
  } cases[] = {{96, 96, 96}, {96, 95, 0}, {84, 84, 84}, {84, 83, 0}, {84, 200, 84}};
  for (const Case& c : cases) {
    uint8_t buf[256];
    memset(buf, 0xee, sizeof buf);
    uint32_t out = 7;
    EXPECT_EQ(c.copied, zn_wal_peer_copy_stats(block, 8, c.count, buf, c.len, &out)) << c.count << "/" << c.len;
    EXPECT_EQ(0u, out);
    EXPECT_EQ(c.copied ? 9 : 0, buf[0]);
    for (uint32_t i = c.copied; i < c.len; ++i) ASSERT_EQ(0, buf[i]) << "zeroed for the given length";
    EXPECT_EQ(0xee, buf[c.len]) << "nothing past it";
  }
}

}  // namespace

// The table's creation: sizes that are powers of two from 1 to 4096 make a
// table with the hash mask size - 1, the overflow count, and the options
// word (seed, rotation in bits 16-19, bit 20 for the full hash); 0, sizes
// over 4096 and others make none. The home slots follow the hash as it is
// defined, for several types and flags.
TEST_F(Ast, CreationRefusesBadSizesAndTheHashFollowsItsOptions) {
  for (uint32_t bad : {0u, 3u, 96u, 4095u, 8192u, 0xffffu}) {
    SCOPED_TRACE(bad);
    wal_ast_cfg c{};
    c.table_size = (uint16_t)bad;
    c.overflow_count = 4;
    void* slot = nullptr;
    On([&] { wal_ast_init(&slot, &c); });
    EXPECT_EQ(nullptr, slot);
  }
  void* untouched = nullptr;
  On([&] { wal_ast_init(&untouched, nullptr); });
  EXPECT_EQ(nullptr, untouched);
  constexpr uint8_t kHa[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  constexpr uint8_t kHb[6] = {0x02, 0x99, 0x88, 0x77, 0x44, 0x55};
  struct Row {
    uint16_t size, seed;
    uint8_t rot, overflow, short_hash;
    uint32_t options;
    uint32_t home[2][3];  // per address: (type 0, flag 0), (1, 0), (3, 1)
  };
  const Row rows[] = {
      {1, 0, 0, 2, 1, 0x000000, {{0, 0, 0}, {0, 0, 0}}},
      {64, 0, 0, 4, 1, 0x000000, {{34, 2, 19}, {34, 2, 19}}},
      {64, 0x1234, 0, 5, 1, 0x001234, {{4, 36, 53}, {4, 36, 53}}},
      {1024, 0x1234, 5, 6, 1, 0x051234, {{208, 211, 221}, {208, 211, 221}}},
      {4096, 0xbeef, 3, 7, 0, 0x13beef, {{3658, 3662, 3700}, {1279, 1267, 1261}}},
      {256, 0, 0, 8, 0, 0x100000, {{2, 34, 243}, {172, 204, 60}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.size);
    wal_ast_cfg c{};
    c.table_size = r.size;
    c.hash_seed = r.seed;
    c.rotation = r.rot;
    c.overflow_count = r.overflow;
    c.short_hash = r.short_hash;
    void* slot = nullptr;
    On([&] { wal_ast_init(&slot, &c); });
    auto* t = static_cast<wal_ast_table*>(slot);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(r.size, t->table_size);
    EXPECT_EQ(r.size - 1u, t->hash_mask);
    EXPECT_EQ(r.overflow, t->overflow_count);
    EXPECT_EQ(r.options, t->hash_options);
    EXPECT_EQ(0, t->max_probe);
    EXPECT_EQ(0u, t->wds_count);
    const uint32_t tf[3][2] = {{0, 0}, {1, 0}, {3, 1}};
    for (uint32_t m = 0; m < 2; ++m)
      for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(r.home[m][k], zn_wal_ast_hash(t, m ? kHb : kHa, tf[k][0], tf[k][1])) << m << " " << k;
  }
}

// The probe window of an allocation is the overflow count (4) of slots from
// the home slot: four addresses sharing a home fit at distances 0-3, the
// fifth is refused with 8 and index 0xffff, and nothing changes.
TEST_F(Ast, TheProbeWindowHoldsOverflowCountEntries) {
  ASSERT_EQ(4u, t_->overflow_count);
  uint8_t macs[5][6];
  for (uint32_t i = 0; i < 5; ++i) {
    memcpy(macs[i], kA, 6);
    macs[i][1] = (uint8_t)(0x10 + i);  // bytes 0-3 differ, the home slot does not
    ASSERT_EQ(Home(kA), Home(macs[i]));
  }
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t st = 1;
    EXPECT_EQ(Home(kA) + i, Add(macs[i], i % 3, &st)) << i;
    EXPECT_EQ(0u, st);
    EXPECT_EQ((int)i, t_->max_probe);
  }
  uint32_t st = 0;
  EXPECT_EQ((uint16_t)0xffff, Add(macs[4], 2, &st));
  EXPECT_EQ(WAL_AST_STATUS_FULL, st);
  EXPECT_EQ(3, t_->max_probe);
  EXPECT_FALSE(InMap(t_->valid_map, Home(kA) + 4));
  EXPECT_EQ(0u, t_->entries[Home(kA) + 4].w[1]);
  EXPECT_EQ(0xffff, Search(macs[4]));
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Home(kA) + i, Search(macs[i])) << i;
}
