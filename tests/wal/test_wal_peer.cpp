// The lower-MAC peer: creation by vdev and peer type (flags, entries, the
// TIDs that reach the active list on the transmit thread), the undo of a
// creation whose secondary entry finds the table full, the delete over
// "WLAN BE" and the transmit thread ending in one message 11, a TID under
// deletion, and the peer parameter table.
#include <atomic>
#include <vector>

#include "os/cmnos_thread_msg.h"
#include <string.h>

#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/core/obj/zn_wal_phy_dev_suspend.h"
#include "wal/core/zn_wal_vdev_migrate.h"
#include "wal/core/interim.h"
#include "wal_test_util.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_phy_dev_suspend.h"
#include "wal/datapath/tx/zn_wal_tx_flush.h"

namespace {
std::atomic<int> g_conf_count{0};
std::atomic<uint32_t> g_conf_done_bits{0};
std::atomic<int32_t> g_conf_thread{-1};
// The upper MAC's side of message 11: it confirms at once.
void conf_hdlr(void*, uint32_t, uint64_t, void* wp, void*) {
  auto* w = static_cast<wal_peer*>(wp);
  g_conf_done_bits = w->tx_thread_flags & 3;
  g_conf_thread = cmnos_thread_self_id();
  ++g_conf_count;
  wal_peer_delete_conf_msg_hdlr(w);
}

uint32_t tids_of(const wal_peer_tid* head) {
  uint32_t m = 0;
  for (; head; head = head->next) m |= 1u << (head->tid_word & 0x1f);
  return m;
}

class WalPeer : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    g_conf_count = 0;
    boot(wal_test::kOneMac);
    wal_attach_cfg c = wal_test::typical_cfg();
    c.max_peer_keys = 22;
    c.max_tids = 60;
    ASSERT_EQ(WAL_STATUS_OK, attach(c));
    wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_PEER_THREAD_MSG_DELETE_CONF, conf_hdlr);
  }
  void TearDown() override { ast_restore(); }
  wal_ast_table* ast() { return static_cast<wal_ast_table*>(table_[0]->ast); }
  // Fills the address search table: every slot is marked taken but `spare`
  // (none: 0xffff); ast_restore() puts back what the table held before.
  void ast_fill(uint32_t spare = WAL_AST_INDEX_NONE) {
    wal_ast_table* t = ast();
    saved_map_.assign(t->valid_map, t->valid_map + t->valid_bytes);
    memset(t->valid_map, 0xff, t->valid_bytes);
    if (spare != WAL_AST_INDEX_NONE) t->valid_map[spare / 8] &= (uint8_t)~(1u << (spare % 8));
  }
  void ast_restore() {
    if (saved_map_.empty()) return;
    memcpy(ast()->valid_map, saved_map_.data(), saved_map_.size());
    saved_map_.clear();
  }
  uint16_t ast_search(const uint8_t* mac) {
    uint16_t i = 0;
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { i = zn_wal_ast_search_index(ast(), g_wal_soc, mac); }));
    return i;
  }
  wal_vdev* vdev(uint32_t type, uint32_t flags = 0) {
    v_ = {};
    v_.vdev_id = 0;
    v_.pdev = table_[0];
    v_.type = type;
    v_.flags = flags;
    v_.qprop_mode = 1;
    v_.qprop_saved = 3;
    memcpy(v_.mac_addr, vmac_, 6);
    wal_event_list_init(&v_.events);
    zn_wal_vdev_notif_init(&v_);
    return &v_;
  }
  int alloc(wal_vdev* v, const uint8_t* mac, uint32_t type, wal_peer** out) {
    int rc = -1;
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { rc = wal_peer_alloc(v, out, mac, nullptr, this, type, nullptr); }));
    EXPECT_TRUE(sim::wait_idle());
    return rc;
  }
  void free_peer(wal_peer* p) {
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_peer_free(p); }));
    EXPECT_TRUE(sim::wait_idle());
  }
  wal_pdev* pdev() { return table_[0]; }
  wal_vdev v_{};
  std::vector<uint8_t> saved_map_;
  uint8_t vmac_[6] = {0x02, 0, 0, 0, 0, 0x10};
  uint8_t mac_[6] = {0x02, 0, 0, 0, 0, 0x20};
};

// Creation per vdev type and peer type: the peer flags and the TIDs on the
// active list once the transmit thread took them over.
struct CreateCase {
  const char* name;
  uint32_t vdev_type, vdev_flags, peer_type;
  uint32_t flags_set, flags_clear;
  uint32_t tids;
  uint32_t frame_class, frame_type;
};
constexpr uint32_t B(uint32_t t) { return 1u << t; }
const CreateCase kCreate[] = {
    {"ApBss", WAL_VDEV_TYPE_AP, 0, WAL_PEER_TYPE_BSS, WAL_PEER_F_BSS | WAL_PEER_F_SEC_MAIN, WAL_PEER_F_22,
     B(17) | B(18) | B(16) | B(19) | B(20), 47, 0x208},
    {"ApStation4", WAL_VDEV_TYPE_AP, 0, WAL_PEER_TYPE_4, WAL_PEER_F_22, WAL_PEER_F_BSS | WAL_PEER_F_SEC_MAIN,
     B(17) | B(0) | B(23), 15, 0x208},
    {"ApSelf", WAL_VDEV_TYPE_AP, 0, WAL_PEER_TYPE_SELF, WAL_PEER_F_SELF, WAL_PEER_F_22 | WAL_PEER_F_BSS,
     B(19) | B(17) | B(0) | B(23), 47, 0x208},
    {"StaBss", WAL_VDEV_TYPE_STA, 0, WAL_PEER_TYPE_BSS, WAL_PEER_F_BSS | WAL_PEER_F_SEC_MAIN, WAL_PEER_F_23,
     B(17) | B(0), 63, 0x108},
    {"StaBssOwnAddress", WAL_VDEV_TYPE_STA, WAL_VDEV_F_OWN_ADDR_A, WAL_PEER_TYPE_BSS, WAL_PEER_F_BSS,
     WAL_PEER_F_SEC_MAIN, B(17) | B(0), 63, 0x108},
    {"StaType2", WAL_VDEV_TYPE_STA, 0, WAL_PEER_TYPE_2, WAL_PEER_F_23, WAL_PEER_F_BSS, B(17) | B(23) | B(0), 63, 0x008},
    {"IbssStation", WAL_VDEV_TYPE_IBSS, 0, WAL_PEER_TYPE_4, WAL_PEER_F_22 | WAL_PEER_F_SEC_MAIN, WAL_PEER_F_BSS,
     B(17) | B(0) | B(23), 10, 0x008},
    {"NanSelf", WAL_VDEV_TYPE_NAN, 0, WAL_PEER_TYPE_SELF, WAL_PEER_F_SELF, 0, B(19) | B(21) | B(22) | B(17), 63, 0x108},
    {"NdiSelf", WAL_VDEV_TYPE_NDI, 0, WAL_PEER_TYPE_SELF, WAL_PEER_F_SELF, 0,
     B(19) | B(17) | B(0) | B(23), 47, 0x008},
    {"MonitorTemp", WAL_VDEV_TYPE_MONITOR, 0, WAL_PEER_TYPE_TEMP, 0, WAL_PEER_F_BSS, 0, 42, 0x008},
};
class WalPeerCreate : public WalPeer, public ::testing::WithParamInterface<CreateCase> {};
TEST_P(WalPeerCreate, FlagsAndTidsByVdevAndPeerType) {
  const CreateCase& c = GetParam();
  wal_vdev* v = vdev(c.vdev_type, c.vdev_flags);
  wal_peer* p = nullptr;
  ASSERT_EQ(0, alloc(v, mac_, c.peer_type, &p));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(c.flags_set, p->peer_flags & c.flags_set);
  EXPECT_EQ(0u, p->peer_flags & c.flags_clear);
  EXPECT_EQ(c.tids, tids_of(p->active_head));
  EXPECT_EQ(nullptr, p->pending_head);
  EXPECT_EQ(p, v->peer_head);
  EXPECT_EQ(128u, p->peer_state);
  // Frame class 10 for a type-4 peer, else 42, with 5 (access point, type 6)
  // or 21 (station, NAN); frame-type word 8 with bit 9 (access point) or
  // bit 8 (station and NAN but a type-2 peer).
  EXPECT_EQ(c.frame_class, p->frame_class);
  EXPECT_EQ(c.frame_type, p->frame_type);
  if (c.peer_type == WAL_PEER_TYPE_BSS) {
    EXPECT_EQ(p, v->bss_peer);
  }
  if (c.peer_type == WAL_PEER_TYPE_SELF) {
    EXPECT_EQ(p, v->self_peer[0]);
  }
  EXPECT_EQ((uint32_t)__builtin_popcount(c.tids), pdev()->tid_budget[0].used);
  // Deleted, everything goes back.
  free_peer(p);
  EXPECT_EQ(1, g_conf_count.load());
  EXPECT_EQ(0u, pdev()->tid_budget[0].used);
  EXPECT_EQ(nullptr, v->peer_head);
  EXPECT_EQ(0u, wal_peer_live_count());
}
INSTANTIATE_TEST_SUITE_P(Cases, WalPeerCreate, ::testing::ValuesIn(kCreate),
                         [](const ::testing::TestParamInfo<CreateCase>& i) { return std::string(i.param.name); });

// A station vdev's new BSS peer replaces the old one, which loses its flag.
TEST_F(WalPeer, SecondBssPeerOfAStationReplacesTheFirst) {
  wal_vdev* v = vdev(WAL_VDEV_TYPE_STA);
  wal_peer *a = nullptr, *b = nullptr;
  ASSERT_EQ(0, alloc(v, mac_, WAL_PEER_TYPE_BSS, &a));
  uint8_t other[6] = {0x02, 0, 0, 0, 0, 0x30};
  ASSERT_EQ(0, alloc(v, other, WAL_PEER_TYPE_BSS, &b));
  EXPECT_EQ(b, v->bss_peer);
  EXPECT_EQ(0u, a->peer_flags & WAL_PEER_F_BSS);
  EXPECT_TRUE(b->peer_flags & WAL_PEER_F_BSS);
}

// A full table: the first entry gives its status (8) with nothing taken;
// a full table at the secondary entry of an access point's BSS peer fails
// the creation with 8 and undoes it through the regular delete, without a
// message 11 to the upper MAC, which never learnt of the peer.
TEST_F(WalPeer, FullTableFailsTheCreationAndUndoesIt) {
  wal_vdev* v = vdev(WAL_VDEV_TYPE_AP);
  wal_peer* p = nullptr;
  ast_fill();
  EXPECT_EQ((int)WAL_AST_STATUS_FULL, alloc(v, mac_, WAL_PEER_TYPE_4, &p));
  EXPECT_EQ(nullptr, p);
  ast_restore();
  ast_fill(zn_wal_ast_hash(ast(), mac_, 0, 0));   // the main entry is had, the secondary one not
  EXPECT_EQ((int)WAL_PEER_FAILED, alloc(v, mac_, WAL_PEER_TYPE_BSS, &p));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(nullptr, v->peer_head);
  EXPECT_EQ(nullptr, v->bss_peer);
  EXPECT_EQ(0u, pdev()->tid_budget[0].used);
  EXPECT_EQ(0, g_conf_count.load());
  EXPECT_EQ(0u, wal_peer_live_count());
  ast_restore();
  EXPECT_EQ(WAL_AST_INDEX_NONE, ast_search(mac_));
  // The table has room again: the same creation succeeds (the pools were returned).
  EXPECT_EQ(0, alloc(v, mac_, WAL_PEER_TYPE_BSS, &p));
}

// Message 11 comes once, on the pdev's transmit thread, after both removals
// (the freeing thread's and "WLAN BE"'s) were counted, also for a peer
// whose TIDs hold nothing.
TEST_F(WalPeer, DeleteConfirmsOnlyAfterBothTransmitThreadRemovals) {
  wal_vdev* v = vdev(WAL_VDEV_TYPE_AP);
  wal_peer* p = nullptr;
  ASSERT_EQ(0, alloc(v, mac_, WAL_PEER_TYPE_4, &p));
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    // The peer lock holds the transmit thread's removals back.
    cmnos_rmutex_lock(&p->lock);
    wal_peer_free(p);
    EXPECT_TRUE(p->peer_flags & WAL_PEER_F_DELETING);
    EXPECT_EQ(nullptr, wal_peer_get_tid_ctxt(p, 0));
    wal_peer_tid* t = nullptr;
    EXPECT_EQ((int)WAL_PEER_BUSY, zn_wal_peer_alloc_tid(p, 5, &t, 1));
    cmnos_rmutex_unlock(&p->lock);
  }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1, g_conf_count.load());
  EXPECT_EQ(2u, g_conf_done_bits.load());
  EXPECT_EQ((int32_t)pdev()->pause_thread, g_conf_thread.load());
  EXPECT_EQ(0u, pdev()->tid_budget[0].used);
}

// A TID whose delete is under way answers 7 until the transmit thread
// removed it; then it can be created again. Both paths: a special queue
// flushed by the caller and a data TID flushed on "WLAN BE".
TEST_F(WalPeer, TidUnderDeletionAnswersBusyThenCanBeCreatedAgain) {
  wal_vdev* v = vdev(WAL_VDEV_TYPE_AP);
  wal_peer* p = nullptr;
  ASSERT_EQ(0, alloc(v, mac_, WAL_PEER_TYPE_4, &p));
  for (uint32_t tid : {17u, 0u}) {
    SCOPED_TRACE(tid);
    const uint32_t used = pdev()->tid_budget[0].used;
    wal_peer_tid* t = nullptr;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      cmnos_rmutex_lock(&p->lock);
      EXPECT_EQ(0, wal_peer_tid_delete(p, tid));
      EXPECT_EQ((int)WAL_PEER_BUSY, zn_wal_peer_alloc_tid(p, tid, &t, 1));
      cmnos_rmutex_unlock(&p->lock);
    }));
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(used - 1, pdev()->tid_budget[0].used);
    EXPECT_EQ(0u, p->tid_delete_bitmap);
    EXPECT_EQ(nullptr, wal_peer_get_tid_ctxt(p, tid));
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { EXPECT_EQ(0, zn_wal_peer_alloc_tid(p, tid, &t, 1)); }));
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(t, wal_peer_get_tid_ctxt(p, tid));
    // An existing context is returned with 0.
    wal_peer_tid* again = nullptr;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { EXPECT_EQ(0, zn_wal_peer_alloc_tid(p, tid, &again, 1)); }));
    EXPECT_EQ(t, again);
    EXPECT_EQ(used, pdev()->tid_budget[0].used);
  }
}

// The peer and each of its TIDs carry a transmit flush state of their own;
// a deleted TID goes through the data path's flush, which completes at once.
TEST_F(WalPeer, PeerAndTidsCarryTheirFlushStates) {
  wal_vdev* v = vdev(WAL_VDEV_TYPE_STA);
  wal_peer* p = nullptr;
  ASSERT_EQ(0, alloc(v, mac_, WAL_PEER_TYPE_BSS, &p));
  EXPECT_NE(nullptr, p->flush_state);
  std::vector<void*> states{p->flush_state};
  for (const wal_peer_tid* t = p->active_head; t; t = t->next) {
    EXPECT_NE(nullptr, t->flush_state) << "TID " << (t->tid_word & 0x1f);
    for (void* s : states) EXPECT_NE(s, t->flush_state);
    states.push_back(t->flush_state);
  }
  EXPECT_EQ(3u, states.size()) << "the peer, TIDs 17 and 0";
  sim::diag_clear();
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { EXPECT_EQ(0, wal_peer_tid_delete(p, 0)); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(sim::diag_contains("_zn_wal_tx_send_flush_tid(0): flush-count")) << "the TID is flushed first";
  EXPECT_EQ(nullptr, wal_peer_get_tid_ctxt(p, 0));
  // The peer's beamforming state as its creation set it: four empty CV
  // slots, a sounding wanted, column count 7.
  for (uint16_t slot : p->txbf_cv_slot) EXPECT_EQ(0xffu, slot);
  EXPECT_EQ(1u, p->txbf_sounding_wanted);
  EXPECT_EQ(0u, p->txbf_sounding_attempts);
  EXPECT_EQ(7u, (p->txbf_flags >> 22) & 7);
  free_peer(p);
}

// The two budgets count apart: each gives up to its limit and refuses the
// next one with 2, leaving no context behind; reaching one does not block
// the other.
TEST_F(WalPeer, TidBudgetsCountSeparately) {
  wal_vdev* v = vdev(WAL_VDEV_TYPE_MONITOR);
  wal_peer* p = nullptr;
  ASSERT_EQ(0, alloc(v, mac_, WAL_PEER_TYPE_4, &p));
  pdev()->tid_budget[0].limit = 2;
  pdev()->tid_budget[1].limit = 3;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    wal_peer_tid* t = nullptr;
    EXPECT_EQ(0, zn_wal_peer_alloc_tid(p, 1, &t, 1));
    EXPECT_EQ(0, zn_wal_peer_alloc_tid(p, 2, &t, 1));
    wal_peer_tid* refused = reinterpret_cast<wal_peer_tid*>(0x1);
    EXPECT_EQ((int)WAL_PEER_NO_MEMORY, zn_wal_peer_alloc_tid(p, 3, &refused, 1));
    EXPECT_EQ(reinterpret_cast<wal_peer_tid*>(0x1), refused);
    EXPECT_EQ(nullptr, wal_peer_get_tid_ctxt(p, 3));
    EXPECT_EQ(2u, pdev()->tid_budget[0].used);
    EXPECT_EQ(0, zn_wal_peer_alloc_tid(p, 3, &t, 0));
    EXPECT_EQ(0, zn_wal_peer_alloc_tid(p, 4, &t, 0));
    EXPECT_EQ(0, zn_wal_peer_alloc_tid(p, 5, &t, 0));
    EXPECT_EQ((int)WAL_PEER_NO_MEMORY, zn_wal_peer_alloc_tid(p, 6, &refused, 0));
    EXPECT_EQ(reinterpret_cast<wal_peer_tid*>(0x1), refused);
    EXPECT_EQ(nullptr, wal_peer_get_tid_ctxt(p, 6));
  }));
  EXPECT_EQ(2u, pdev()->tid_budget[0].used);
  EXPECT_EQ(3u, pdev()->tid_budget[1].used);
}

// A new TID context by its number: the queue class (TIDs 0-7 by access
// category in the numbering background 0, best effort 1, video 2, voice 3;
// 8-16 class 1; 17, 19, 20, 23 class 4; 18 class 6; 21 class 9; 22 class
// 10), the data-queue flag (0-16 and 23), the byte 255, the first-budget
// flag, and the queue property of the vdev's mode 1: 12, 10 for TID 16,
// none above 16. The context reaches the active list with its waiting bit
// cleared.
TEST_F(WalPeer, TidContextByNumber) {
  struct Row {
    uint32_t tid, cls, data_queue, qprop, no_qprop;
  };
  const Row rows[] = {
      {0, 1, 1, 12, 0},  {1, 0, 1, 12, 0},  {2, 0, 1, 12, 0},  {3, 1, 1, 12, 0},  {4, 2, 1, 12, 0},
      {5, 2, 1, 12, 0},  {6, 3, 1, 12, 0},  {7, 3, 1, 12, 0},  {8, 1, 1, 12, 0},  {15, 1, 1, 12, 0},
      {16, 1, 1, 10, 0}, {17, 4, 0, 0, 1},  {18, 6, 0, 0, 1},  {19, 4, 0, 0, 1},  {20, 4, 0, 0, 1},
      {21, 9, 0, 0, 1},  {22, 10, 0, 0, 1}, {23, 4, 1, 0, 1},
  };
  wal_vdev* v = vdev(WAL_VDEV_TYPE_MONITOR);
  wal_peer* p = nullptr;
  ASSERT_EQ(0, alloc(v, mac_, WAL_PEER_TYPE_4, &p));
  pdev()->tid_budget[0].limit = 40;
  pdev()->tid_budget[1].limit = 40;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tid);
    const uint32_t budget = r.tid & 1;
    wal_peer_tid* t = nullptr;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { ASSERT_EQ(0, zn_wal_peer_alloc_tid(p, r.tid, &t, budget)); }));
    ASSERT_TRUE(sim::wait_idle());
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(t, wal_peer_get_tid_ctxt(p, r.tid));
    EXPECT_EQ(r.tid, t->tid_word & 0x1fu);
    EXPECT_EQ(r.cls, (t->tid_word >> 5) & 0xfu);
    EXPECT_EQ(r.data_queue, t->data_queue);
    EXPECT_EQ(255, t->init_255);
    EXPECT_EQ(p, t->peer);
    EXPECT_EQ(r.qprop, t->queue_prop);
    EXPECT_EQ(r.no_qprop ? 1u << 5 : 0u, t->flags & (1u << 5));
    EXPECT_EQ(0u, t->flags & (1u << 6)) << "not a BSS peer: no special non-QoS TID";
    EXPECT_EQ(budget ? 1u << 7 : 0u, t->flags & (1u << 7));
    EXPECT_EQ(0, t->list_flags & (1u << 2)) << "taken over by the transmit thread";
  }
  EXPECT_EQ(9u, pdev()->tid_budget[0].used);
  EXPECT_EQ(9u, pdev()->tid_budget[1].used);
  EXPECT_EQ(nullptr, p->pending_head);
  // The queue property by the vdev's mode: 1 and 2 give 12 (10 for TID
  // 16), any other mode none.
  wal_peer_tid* t6 = wal_peer_get_tid_ctxt(p, 6);
  wal_peer_tid* t16 = wal_peer_get_tid_ctxt(p, 16);
  for (uint32_t mode : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(mode);
    for (wal_peer_tid* t : {t6, t16}) {
      t->flags &= ~(1u << 5);
      t->queue_prop = 0x5a;
      wal_peer_tid_set_queue_props(t, t->tid_word & 0x1f, p, mode);
      const bool on = mode == 1 || mode == 2;
      EXPECT_EQ(on ? (t == t16 ? 10u : 12u) : 0u, t->queue_prop);
      EXPECT_EQ(on ? 0u : 1u << 5, t->flags & (1u << 5));
    }
  }
}

// TID 16 of a BSS peer is the special non-QoS TID (flag bit 6, class 1) on
// vdev types 0, 2 and 6 only.
TEST_F(WalPeer, NonQosTidOfABssPeerIsSpecialOnApIbssAndNdi) {
  wal_vdev* v = vdev(WAL_VDEV_TYPE_AP);
  for (uint32_t type : {WAL_VDEV_TYPE_AP, WAL_VDEV_TYPE_STA, WAL_VDEV_TYPE_IBSS, WAL_VDEV_TYPE_NAN, WAL_VDEV_TYPE_NDI}) {
    SCOPED_TRACE(type);
    v->type = type;  // the record's lists are empty again after each delete
    wal_peer* p = nullptr;
    ASSERT_EQ(0, alloc(v, mac_, WAL_PEER_TYPE_BSS, &p));
    wal_peer_tid* t = wal_peer_get_tid_ctxt(p, 16);
    if (!t) {
      ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { ASSERT_EQ(0, zn_wal_peer_alloc_tid(p, 16, &t, 1)); }));
      ASSERT_TRUE(sim::wait_idle());
    }
    ASSERT_NE(nullptr, t);
    const bool special = type == 0 || type == 2 || type == 6;
    EXPECT_EQ(special ? 1u << 6 : 0u, t->flags & (1u << 6));
    EXPECT_EQ(1u, (t->tid_word >> 5) & 0xfu);
    free_peer(p);
    EXPECT_EQ(0u, wal_peer_live_count());
  }
}

// The receive-frame trace ring writes slot (index + 1) mod 8 and keeps that
// index; the queued count reads as i16 and the TID's flag bit 2 as given,
// both 0 for a TID without a context.
TEST_F(WalPeer, RxTraceRingAndTidReadersWithoutAContext) {
  wal_vdev* v = vdev(WAL_VDEV_TYPE_STA);
  wal_peer* p = nullptr;
  ASSERT_EQ(0, alloc(v, mac_, WAL_PEER_TYPE_BSS, &p));
  const uint32_t start = p->rx_trace_idx;
  for (uint32_t n = 1; n <= 9; ++n) {
    wal_peer_rx_frame_trace_record(p, (uint8_t)(0xa0 + n));
    const uint32_t slot = (start + n) % 8;
    EXPECT_EQ(slot, p->rx_trace_idx) << n;
    EXPECT_EQ(0xa0 + n, p->rx_trace[slot].byte) << n;
  }
  EXPECT_EQ(0xa0 + 9u, p->rx_trace[(start + 1) % 8].byte) << "the ninth overwrote the first";
  EXPECT_EQ(0xa0 + 2u, p->rx_trace[(start + 2) % 8].byte);
  wal_peer_tid* t = wal_peer_get_tid_ctxt(p, 0);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(nullptr, wal_peer_get_tid_ctxt(p, 5));
  t->queued = 0xfffe;
  EXPECT_EQ(-2, wal_peer_tid_get_queued_signed(p, 0));
  EXPECT_EQ(0, wal_peer_tid_get_queued_signed(p, 5));
  t->queued = 0;
  EXPECT_EQ(0u, wal_peer_tid_test_flag4(p, 0));
  t->flags |= 1u << 2;
  EXPECT_NE(0u, wal_peer_tid_test_flag4(p, 0));
  EXPECT_EQ(0u, wal_peer_tid_test_flag4(p, 5));
  t->flags &= ~(1u << 2);
  free_peer(p);
}

// Activity timestamps: kinds 0 and 1 as stored, kind 2 the more recent of
// the two; per AC over the mask: kind 0 the first array, kind 1 the second,
// kind 2 the more recent of those, kind 3 the third array against the
// second. Without a peer the vdev's peers give the most recent.
TEST_F(WalPeer, ActivityTimestampsPickTheMostRecentOfTheirKind) {
  sim::clock_advance_us(1000000);  // room below the creation time
  wal_vdev* v = vdev(WAL_VDEV_TYPE_STA);
  wal_peer* p = nullptr;
  ASSERT_EQ(0, alloc(v, mac_, WAL_PEER_TYPE_BSS, &p));
  const uint64_t base = p->activity.per_ac[0][0];
  ASSERT_GT(base, 10000u);
  p->activity.kind[0] = (uint32_t)(base - 100);
  p->activity.kind[1] = (uint32_t)(base - 50);
  const uint64_t arr[3][4] = {{base - 40, base - 400, base - 30, base - 300},
                              {base - 20, base - 200, base - 10, base - 100},
                              {base - 5, base - 500, base - 50, base - 5000}};
  memcpy(p->activity.per_ac, arr, sizeof arr);
  uint64_t got[3] = {};
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    for (uint32_t k = 0; k < 3; ++k) got[k] = wal_peer_get_activity_timestamp(p, nullptr, k);
  }));
  EXPECT_EQ((uint32_t)(base - 100), got[0]);
  EXPECT_EQ((uint32_t)(base - 50), got[1]);
  EXPECT_EQ((uint32_t)(base - 50), got[2]);
  const struct {
    uint32_t kind, mask;
    uint64_t want;
  } rows[] = {{0, 0x3, base - 40}, {0, 0xc, base - 30}, {1, 0x3, base - 20}, {1, 0x2, base - 200},
              {2, 0x3, base - 20}, {2, 0x8, base - 100}, {3, 0x3, base - 5},  {3, 0x2, base - 200},
              {3, 0x8, base - 100}, {0, 0xf, base - 30}};
  for (const auto& r : rows) {
    uint64_t a = 0, b = 0;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      a = wal_peer_get_activity_timestamp_per_ac(p, nullptr, r.kind, r.mask);
      b = wal_peer_get_activity_timestamp_per_ac(nullptr, v, r.kind, r.mask);
    }));
    EXPECT_EQ(base - r.want, base - a) << "kind " << r.kind << " mask " << r.mask;
    EXPECT_EQ(a, b) << "the vdev's only peer";
  }
  free_peer(p);
}

// Frames pending on a vdev's peers: the queued and the second pending counts
// of every active TID, summed over the vdev's peer list; the per-pdev sum
// only over the peers of that pdev.
TEST_F(WalPeer, PendingCountsSumOverTheVdevsPeers) {
  wal_vdev* v = vdev(WAL_VDEV_TYPE_AP);
  wal_peer* a = nullptr;
  wal_peer* b = nullptr;
  const uint8_t mac_b[6] = {0x02, 0, 0, 0, 0, 0x21};
  ASSERT_EQ(0, alloc(v, mac_, WAL_PEER_TYPE_4, &a));
  ASSERT_EQ(0, alloc(v, mac_b, WAL_PEER_TYPE_4, &b));
  EXPECT_EQ(0u, wal_vdev_peers_sum_cnt8(v->peer_head));
  EXPECT_EQ(0u, wal_vdev_peers_sum_queued(v->peer_head));
  EXPECT_EQ(0u, wal_vdev_peers_sum_cnt8(nullptr)) << "a vdev without peers";
  // Peer a: TID 0 holds 3 queued and 1 pending, TID 23 holds 5 queued;
  // peer b: TID 17 holds 2 pending.
  wal_peer_tid* a0 = wal_peer_get_tid_ctxt(a, 0);
  wal_peer_tid* a23 = wal_peer_get_tid_ctxt(a, 23);
  wal_peer_tid* b17 = wal_peer_get_tid_ctxt(b, 17);
  ASSERT_TRUE(a0 && a23 && b17);
  a0->queued = 3;
  a0->cnt8 = 1;
  a23->queued = 5;
  b17->cnt8 = 2;
  EXPECT_EQ(8u, wal_vdev_peers_sum_queued(v->peer_head));
  EXPECT_EQ(3u, wal_vdev_peers_sum_cnt8(v->peer_head));
  EXPECT_EQ(3u, wal_vdev_peers_pending_cnt8_on_pdev(v->peer_head, pdev()));
  pdev()->vdev_head = v;
  EXPECT_EQ(3u, wal_pdev_vdevs_pending_cnt8(pdev())) << "summed over the pdev's vdevs";
  pdev()->vdev_head = nullptr;
  // Peer b belongs to no pdev of this sum: only a's pending frame is counted.
  b->pdev = nullptr;
  EXPECT_EQ(1u, wal_vdev_peers_pending_cnt8_on_pdev(v->peer_head, pdev()));
  b->pdev = pdev();
  a0->queued = a0->cnt8 = 0;
  a23->queued = 0;
  b17->cnt8 = 0;
  free_peer(a);
  free_peer(b);
}

// The management-queue flush of a vdev: TIDs 18 and 19 of its BSS peer on
// the pdev, TIDs 19, 21 and 22 of its self peer; nothing without a pdev.
TEST_F(WalPeer, ManagementQueueFlushTakesTheBssAndSelfPeersTids) {
  wal_vdev* v = vdev(WAL_VDEV_TYPE_STA);
  wal_peer* bss = nullptr;
  ASSERT_EQ(0, alloc(v, mac_, WAL_PEER_TYPE_BSS, &bss));
  sim::diag_clear();
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_pdev_flush_vdev_mgmt_tids(nullptr, v); }));
  EXPECT_FALSE(sim::diag_contains("wal_peer_flush_tids:"));
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_pdev_flush_vdev_mgmt_tids(pdev(), v); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(sim::diag_contains("wal_peer_flush_tids: pdev 0 mask 0xc0000 "));
  free_peer(bss);
}
TEST_F(WalPeer, ManagementQueueFlushOfAnAccessPointsSelfPeer) {
  wal_vdev* ap = vdev(WAL_VDEV_TYPE_AP);
  wal_peer* self = nullptr;
  ASSERT_EQ(0, alloc(ap, vmac_, WAL_PEER_TYPE_SELF, &self));
  sim::diag_clear();
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_pdev_flush_vdev_mgmt_tids(pdev(), ap); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(sim::diag_contains("wal_peer_flush_tids: pdev 0 mask 0x680000 "));
  free_peer(self);
}

// The suspend asserts that nothing is left pending on the pdev's peers.
TEST_F(WalPeer, SuspendWithFramesPendingAsserts) {
  wal_vdev* v = vdev(WAL_VDEV_TYPE_AP);
  wal_peer* a = nullptr;
  ASSERT_EQ(0, alloc(v, mac_, WAL_PEER_TYPE_4, &a));
  wal_peer_tid* t = wal_peer_get_tid_ctxt(a, 0);
  ASSERT_NE(nullptr, t);
  t->cnt8 = 1;
  pdev()->vdev_head = v;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_pdev_suspend(pdev(), 0, 1, 0); }));
  ASSERT_EQ(1, sim::fatal_count());
  const sim::FatalRecord r = sim::fatal_records()[0];
  EXPECT_NE(std::string::npos, r.fmt.find("Asserted in zn_wal_phy_dev_suspend:wal_pdev_suspend")) << r.fmt;
}

// The parameter table: what a set stores as the getter reads it back.
struct ParamCase {
  uint32_t id, value, expect;
};
const ParamCase kParams[] = {
    {1, 0x1ab, 0xab},        {2, 0x34, 0x34},        {3, 3, 1},           {4, 0x12345, 0x2345},
    {7, 0xf, 7},             {8, 1, 1},              {10, 0x77, 0x77},    {12, 1, 1},
    {15, 0xdeadbeef, 0xdeadbeef}, {23, 5, 1u << 1},  {24, 1, 1u << 2},    {27, 5, 5},
    {29, 1, 1},              {32, 0x1234, 0x234},    {34, 0xd, 5},        {35, 1, 1},
    {39, 0xe, 6},            {40, 9, 1u << 15},      {48, 1, 1u << 17},   {57, 0, 1u << 23},
    {58, 1, 1},              {61, 0xf, 7},           {69, 1, 1},          {70, 1, 1},
    // The same fields again with neighbouring values: each keeps only its bits.
    {3, 2, 0},               {7, 8, 0},              {7, 6, 6},           {1, 0x100, 0},
    {2, 0x1ff, 0xff},        {4, 0x10000, 0},        {10, 0x180, 0x80},   {12, 0, 0},
    {23, 0, 0},              {24, 0x80000000, 1u << 2}, {24, 0, 0},       {27, 2, 2},
    {27, 8, 0},              {29, 2, 0},             {32, 0xfff, 0xfff},  {32, 0x1000, 0},
    {34, 8, 0},              {34, 7, 7},             {35, 2, 0},          {39, 8, 0},
    {39, 1, 1},              {40, 0, 0},             {48, 0, 0},          {61, 8, 0},
    {69, 0, 0},              {70, 0x100, 1},         {70, 0, 0},          {15, 0, 0},
};
TEST_F(WalPeer, ParametersReadBackAsStored) {
  wal_vdev* v = vdev(WAL_VDEV_TYPE_MONITOR);
  wal_peer* p = nullptr;
  ASSERT_EQ(0, alloc(v, mac_, WAL_PEER_TYPE_4, &p));
  for (const ParamCase& c : kParams) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(0, wal_peer_set_param(p, c.id, c.value));
    uint32_t out = 0xeeee;
    EXPECT_EQ(0, wal_peer_get_param(p, c.id, &out));
    EXPECT_EQ(c.expect, out);
  }
  // Id 8: 1 clears the authorised flag, 2 sets it.
  wal_peer_set_param(p, 23, 0);
  wal_peer_set_param(p, 8, 2);
  EXPECT_TRUE(p->addr_flags & WAL_PEER_ADDR_AUTHORIZED);
  wal_peer_set_param(p, 8, 1);
  EXPECT_FALSE(p->addr_flags & WAL_PEER_ADDR_AUTHORIZED);
  // Above the range: the setter ignores, the getter answers 3 with 0.
  EXPECT_EQ(0, wal_peer_set_param(p, 72, 1));
  uint32_t out = 5;
  EXPECT_EQ((int)WAL_PEER_BAD_ARG, wal_peer_get_param(p, 71, &out));
  EXPECT_EQ(0u, out);
  EXPECT_EQ((int)WAL_PEER_BAD_ARG, wal_peer_get_param(nullptr, 1, &out));
  // Unread ids leave the output alone.
  out = 9;
  EXPECT_EQ(0, wal_peer_get_param(p, 5, &out));
  EXPECT_EQ(9u, out);
}

// Id 25: a key with cipher none is refused with the key-installed bit and
// the authorised flag unchanged; a key with a cipher installs (and its
// removal with the cipher still set is refused); off "WLAN BE" refused.
TEST_F(WalPeer, KeyInstallationRefusesCipherNone) {
  wal_vdev* v = vdev(WAL_VDEV_TYPE_AP);
  wal_peer* p = nullptr;
  ASSERT_EQ(0, alloc(v, mac_, WAL_PEER_TYPE_4, &p));
  p->param_word |= 1u << 27;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
    EXPECT_EQ((int)WAL_PEER_BAD_ARG, wal_peer_set_param(p, 25, reinterpret_cast<uintptr_t>(p->key)));
    EXPECT_EQ(0u, p->frame_type & (1u << 14));
    EXPECT_EQ(0u, p->addr_flags & WAL_PEER_ADDR_AUTHORIZED);
    p->key->hw[0] = (p->key->hw[0] & ~WAL_KEY_W0_CIPHER) | (4u << WAL_KEY_W0_CIPHER_SHIFT);   // class 4: 8 bytes
    EXPECT_EQ(0, wal_peer_set_param(p, 25, reinterpret_cast<uintptr_t>(p->key)));
    EXPECT_TRUE(p->frame_type & (1u << 14));
    EXPECT_TRUE(p->addr_flags & WAL_PEER_ADDR_AUTHORIZED);
    EXPECT_EQ(20u, wal_peer_get_tid_ctxt(p, 0)->queue_prop);
    EXPECT_EQ((int)WAL_PEER_BAD_ARG, wal_peer_set_param(p, 25, 0));
    EXPECT_TRUE(p->frame_type & (1u << 14));
  }));
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    EXPECT_EQ((int)WAL_PEER_BAD_ARG, wal_peer_set_param(p, 25, reinterpret_cast<uintptr_t>(p->key)));
  }));
}
// Id 18 (the AST type of the peer's key, from key management): the key of
// the main entry's address with that type, flag 0 for a peer that is not
// the BSS peer, is found and the low byte of the peer flags is rewritten by
// its cipher class: classes 1-3 bits 6-7 = the type; classes 4-6 and 8-10
// bit 5 as well; class 7 the value itself; others 0. A type without an
// entry changes nothing; a peer without its main entry answers 1.
TEST_F(WalPeer, AstTypeParameterMarksTheKeyByItsCipherClass) {
  wal_vdev* v = vdev(WAL_VDEV_TYPE_AP);
  wal_peer* p = nullptr;
  ASSERT_EQ(0, alloc(v, mac_, WAL_PEER_TYPE_4, &p));
  struct Row {
    const char* what;
    uint32_t cipher_field;   // the key object's hardware cipher code
    uint32_t low_byte;
  } rows[] = {
      {"WEP-128, class 1", 3, 0x00},   {"TKIP, class 4", 4, 0x20}, {"CCMP-128, class 6", 6, 0x20},
      {"GCMP-256, class 10", 10, 0x20}, {"WAPI, class 7", 5, 0x00}, {"none, class 0", 7, 0x00},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    p->peer_flags |= 0xffu;
    const uint32_t high = p->peer_flags & ~0xffu;
    p->key->hw[0] = (p->key->hw[0] & ~WAL_KEY_W0_CIPHER) | (r.cipher_field << WAL_KEY_W0_CIPHER_SHIFT);
    EXPECT_EQ(0, wal_peer_set_param(p, 18, 0));
    uint32_t out = 0xeeee;
    EXPECT_EQ(0, wal_peer_get_param(p, 18, &out));
    EXPECT_EQ(r.low_byte, out);
    EXPECT_EQ(high, p->peer_flags & ~0xffu) << "the peer flags above the low byte stay";
  }
  // No entry of type 1 for the address: nothing changes.
  p->peer_flags = (p->peer_flags & ~0xffu) | 0x20u;
  EXPECT_EQ(0, wal_peer_set_param(p, 18, 1));
  EXPECT_EQ(0x20u, p->peer_flags & 0xffu);
  const uint16_t main = p->main_ast;
  p->main_ast = WAL_AST_INDEX_NONE;
  EXPECT_EQ((int)WAL_PEER_NOT_FOUND, wal_peer_set_param(p, 18, 0));
  p->main_ast = main;
}
}  // namespace

// The multicast group table: a join adds the member once, a leave removes
// it, a leave without an entry index empties the group, and a group with no
// members is gone (its entry free for another group).
TEST_F(WalPeer, MulticastGroupJoinsAndLeaves) {
  uint8_t g1[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  uint8_t g2[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  uint16_t m[4] = {};
  wal_peer_mcast_group(0, 5, g1);
  wal_peer_mcast_group(0, 7, g1);
  wal_peer_mcast_group(0, 5, g1);  // already a member
  wal_peer_mcast_group(0, 9, g2);
  ASSERT_EQ(2u, wal_peer_mcast_members(g1, m, 4));
  EXPECT_EQ((std::vector<uint16_t>{7, 5}), (std::vector<uint16_t>{m[0], m[1]}));
  EXPECT_EQ(1u, wal_peer_mcast_members(g2, nullptr, 0));

  wal_peer_mcast_group(WAL_MCAST_LEAVE, 5, g1);
  ASSERT_EQ(1u, wal_peer_mcast_members(g1, m, 4));
  EXPECT_EQ(7u, m[0]);
  wal_peer_mcast_group(WAL_MCAST_LEAVE, 11, g1);  // not a member: nothing
  EXPECT_EQ(1u, wal_peer_mcast_members(g1, nullptr, 0));
  wal_peer_mcast_group(WAL_MCAST_LEAVE, 7, g1);
  EXPECT_EQ(0u, wal_peer_mcast_members(g1, nullptr, 0));

  wal_peer_mcast_group(0, 1, g2);
  wal_peer_mcast_group(0, 2, g2);
  wal_peer_mcast_group(WAL_MCAST_LEAVE | WAL_MCAST_NO_AST, WAL_AST_INDEX_NONE, g2);
  EXPECT_EQ(0u, wal_peer_mcast_members(g2, nullptr, 0));
}

// Every member entry in use: a further join adds nothing, and a leave
// gives its entry back for the next join.
TEST_F(WalPeer, MulticastGroupsShareTheirMemberEntries) {
  uint8_t g[16] = {0xff, 0x05};
  for (uint32_t i = 0; i < WAL_MCAST_NODES; ++i) wal_peer_mcast_group(0, i, g);
  ASSERT_EQ(WAL_MCAST_NODES, wal_peer_mcast_members(g, nullptr, 0));
  uint8_t other[16] = {0xff, 0x06};
  wal_peer_mcast_group(0, 500, other);
  EXPECT_EQ(0u, wal_peer_mcast_members(other, nullptr, 0));
  wal_peer_mcast_group(WAL_MCAST_LEAVE, 3, g);
  wal_peer_mcast_group(0, 500, other);
  EXPECT_EQ(1u, wal_peer_mcast_members(other, nullptr, 0));
  EXPECT_EQ(WAL_MCAST_NODES - 1, wal_peer_mcast_members(g, nullptr, 0));
}
