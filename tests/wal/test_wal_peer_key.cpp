// Writes through a peer's address search entries into its software keys
// (address slots, filter bits), the group-key pattern sets in the MAC, the
// statistics-block accessors and the TID history.
#include <string.h>

#include <vector>

#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal_test_util.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_regs.h"
#include "os/whal_reg.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

class WalPeerKey : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    wal_attach_cfg c = wal_test::typical_cfg();
    c.max_peer_keys = 22;
    c.max_tids = 60;
    ASSERT_EQ(WAL_STATUS_OK, attach(c));
    pdev_ = table_[0];
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      ASSERT_EQ(0, wal_vdev_attach(pdev_, &vdev_, vmac_, WAL_VDEV_TYPE_STA, 0, 0, 0));
    }));
  }
  // A BSS peer of the station: its main entry and its secondary one
  // (type 0, flag 1), each with its key.
  wal_peer* Bss() {
    wal_peer* p = nullptr;
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      EXPECT_EQ(0, wal_peer_alloc(vdev_, &p, mac_, nullptr, nullptr, WAL_PEER_TYPE_BSS, nullptr));
    }));
    EXPECT_TRUE(sim::wait_idle());
    if (p) {
      EXPECT_TRUE(p->peer_flags & WAL_PEER_F_SEC_MAIN);
    }
    return p;
  }
  wal_sw_peer_key* KeyOf(uint32_t type, uint32_t flag) {
    uint16_t i = 0;
    return static_cast<wal_sw_peer_key*>(
        zn_wal_ast_search_sw_peer_key(static_cast<wal_ast_table*>(pdev_->ast), mac_, type, flag, &i));
  }
  static const uint8_t* Slot(const wal_sw_peer_key* k, uint32_t off) {
    return reinterpret_cast<const uint8_t*>(k->hw) + off;
  }
  uint32_t Reg(uint32_t off) { return whal_rd(pdev_->mac_ctx->mac_regs + off); }
  wal_pdev* pdev_ = nullptr;
  wal_vdev* vdev_ = nullptr;
  uint8_t vmac_[6] = {0x02, 0, 0, 0, 0, 0x10};
  uint8_t mac_[6] = {0x02, 0, 0, 0, 0, 0x20};
};

// An address slot reaches the keys of the main entry and of the entries
// the peer flags mark present; on a vdev reached through its own address
// (flag bit 14) the secondary entries of flag 1 are left out.
TEST_F(WalPeerKey, SetAddrAllWritesEveryPresentEntrysKey) {
  wal_peer* p = Bss();
  ASSERT_NE(nullptr, p);
  wal_sw_peer_key* main = KeyOf(0, 0);
  wal_sw_peer_key* sec = KeyOf(0, 1);
  ASSERT_TRUE(main && sec && main != sec);
  const struct {
    bool own_addr;
    uint8_t last;
    bool sec_written;
  } kCases[] = {{false, 0x51, true}, {true, 0x52, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "own address " << c.own_addr);
    if (c.own_addr) vdev_->flags |= WAL_VDEV_F_OWN_ADDR_A;
    const uint8_t a[6] = {0x0a, 0, 0, 0, 0, c.last};
    uint8_t sec_before[6];
    memcpy(sec_before, Slot(sec, WAL_KEY_ADDR_SLOT2), 6);
    wal_peer_set_addr_all(p, 2, a);
    EXPECT_EQ(0, memcmp(a, Slot(main, WAL_KEY_ADDR_SLOT2), 6));
    EXPECT_EQ(0, memcmp(c.sec_written ? a : sec_before, Slot(sec, WAL_KEY_ADDR_SLOT2), 6));
  }
  vdev_->flags &= ~WAL_VDEV_F_OWN_ADDR_A;
  // A slot above 2 changes no key.
  const uint8_t b[6] = {0x0b, 0, 0, 0, 0, 1};
  std::vector<uint32_t> before(main->hw, main->hw + WAL_KEY_HW_WORDS);
  wal_peer_set_addr_all(p, 3, b);
  EXPECT_EQ(0, memcmp(before.data(), main->hw, WAL_KEY_HW_BYTES));
}

// A TID's filter bit (its queue class) goes into the keys of the peer's
// entries; a peer without a main entry yet has it set in all its keys;
// while power save holds the MAC nothing changes.
TEST_F(WalPeerKey, TidFilterBitReachesTheKeysOfThePeer) {
  wal_peer* p = Bss();
  ASSERT_NE(nullptr, p);
  wal_peer_tid* tid = wal_peer_get_tid_ctxt(p, 0);
  ASSERT_NE(nullptr, tid);
  const uint32_t bit = 1u << ((tid->tid_word >> 5) & 0xf);
  wal_sw_peer_key* main = KeyOf(0, 0);
  wal_sw_peer_key* sec = KeyOf(0, 1);
  zn_wal_peer_set_hw_filter(tid, 1);
  EXPECT_EQ(bit, main->hw[0] & WAL_KEY_W0_FILTER);
  EXPECT_EQ(bit, sec->hw[0] & WAL_KEY_W0_FILTER);
  pdev_->ps_hold_word = 1;
  zn_wal_peer_set_hw_filter(tid, 0);
  EXPECT_EQ(bit, main->hw[0] & WAL_KEY_W0_FILTER) << "held by power save";
  pdev_->ps_hold_word = 0;
  zn_wal_peer_set_hw_filter(tid, 0);
  EXPECT_EQ(0u, main->hw[0] & WAL_KEY_W0_FILTER);
  EXPECT_EQ(0u, sec->hw[0] & WAL_KEY_W0_FILTER);
  // Without a main entry: the peer's own keys.
  const uint16_t saved = p->main_ast;
  p->main_ast = WAL_AST_INDEX_NONE;
  zn_wal_peer_set_hw_filter(tid, 1);
  EXPECT_EQ(bit, p->key->hw[0] & WAL_KEY_W0_FILTER);
  EXPECT_EQ(bit, p->sec_key->hw[0] & WAL_KEY_W0_FILTER);
  p->main_ast = saved;
}

// The scheduler's command-done hook takes a TID's filter bit out of the
// keys again and clears the TID's record of it; without the record the
// keys are left as they are.
TEST_F(WalPeerKey, CommandDoneClearsTheTidsFilterBit) {
  wal_peer* p = Bss();
  ASSERT_NE(nullptr, p);
  wal_peer_tid* tid = wal_peer_get_tid_ctxt(p, 0);
  ASSERT_NE(nullptr, tid);
  const uint32_t bit = 1u << ((tid->tid_word >> 5) & 0xf);
  wal_sw_peer_key* main = KeyOf(0, 0);
  zn_wal_peer_set_hw_filter(tid, 1);
  ASSERT_EQ(bit, main->hw[0] & WAL_KEY_W0_FILTER);
  ASSERT_TRUE(tid->flags & (1u << 8));
  wal_peer_tid_sched_cmd_done(tid);
  EXPECT_EQ(0u, main->hw[0] & WAL_KEY_W0_FILTER);
  EXPECT_FALSE(tid->flags & (1u << 8));
  // The bit set in the key by other means, not recorded for the TID: kept.
  main->hw[0] |= bit;
  wal_peer_tid_sched_cmd_done(tid);
  EXPECT_EQ(bit, main->hw[0] & WAL_KEY_W0_FILTER);
}

// Disabled group keys program both pattern sets empty (cipher field 7)
// even without a key; enabled with a key installed, the present slot's set
// carries the group key's words, cipher and options; the control keeps
// bits 0-7, 10, 11 and gets the vdev's key-search mode in bits 8-9.
TEST_F(WalPeerKey, GroupKeysProgramThePatternSets) {
  wal_peer* p = Bss();
  ASSERT_NE(nullptr, p);
  wal_sw_peer_key* gk = KeyOf(0, 1);
  for (uint32_t i = 0; i < 8; ++i) gk->hw[WAL_KEY_MATERIAL_WORD + i] = 0x1000 + i;
  gk->hw[0] = (gk->hw[0] & ~WAL_KEY_W0_CIPHER) | 4u << WAL_KEY_W0_CIPHER_SHIFT;
  gk->hw[WAL_KEY_W14] |= WAL_KEY_W14_PATTERN_OPT;
  vdev_->key_search_mode = 2;
  whal_wr(pdev_->mac_ctx->mac_regs + WHAL_PATTERN_CTRL, 0);
  for (uint32_t i = 0; i < 8; ++i) whal_wr(pdev_->mac_ctx->mac_regs + 0x1237c + 4 * i, 0xffffffff);
  wal_peer_program_group_keys(p, 0);
  EXPECT_EQ(7u | 2u << 8, Reg(WHAL_PATTERN_CTRL));
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(0u, Reg(0x1237c + 4 * i));
  // Enabled but no key installed: still empty.
  p->group_key_present[0] = 1;
  p->group_key_type[0] = 0;
  wal_peer_program_group_keys(p, 1);
  EXPECT_EQ(0u, Reg(0x1237c));
  p->frame_type |= WAL_PEER_FRAME_TYPE_KEYED;
  wal_peer_program_group_keys(p, 1);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(0x1000 + i, Reg(0x1237c + 4 * i));
  EXPECT_EQ(4u | 1u << 11 | 2u << 8, Reg(WHAL_PATTERN_CTRL) & 0xf0f) << "cipher 4, key word 14 option in bit 11";
  // A slot whose key type has no entry is not programmed.
  whal_pattern_set rec;
  EXPECT_NE(0u, wal_peer_get_group_key_pattern(p, 2, 1, &rec));
}

// Statistics copies refuse a buffer shorter than the copy (84 and 96
// alike) yet zero it; the words read 0 without a block; the admission
// records exist for AC 2 and 3 only.
TEST_F(WalPeerKey, StatisticsAccessorsCheckTheirBuffers) {
  wal_peer* p = Bss();
  ASSERT_NE(nullptr, p);
  auto* block = static_cast<uint8_t*>(p->stats);
  for (uint32_t i = 0; i < 400; ++i) block[i] = (uint8_t)i;
  memcpy(block + 4 * 174, "\x78\x56\x34\x12", 4);
  EXPECT_EQ(0x03020100u, wal_peer_get_stats_word0(p));
  EXPECT_EQ(0x12345678u, wal_peer_get_stats_word174(p));
  using Copy = uint32_t (*)(const wal_peer*, void*, uint32_t, uint32_t*);
  const struct {
    Copy fn;
    uint32_t bytes, offset;
  } kCopies[] = {{wal_peer_get_per_stats_a, 96, 0}, {wal_peer_get_per_stats_b, 84, 96},
                 {wal_peer_get_per_stats_c, 96, 180}, {wal_peer_get_per_stats_d, 84, 276}};
  for (const auto& c : kCopies) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes at " << c.offset);
    std::vector<uint8_t> buf(128, 0xee);
    uint32_t out = 5;
    EXPECT_EQ(0u, c.fn(p, buf.data(), c.bytes - 1, &out));
    EXPECT_EQ(0u, out);
    EXPECT_EQ(0, buf[0]) << "zeroed for the length given";
    EXPECT_EQ(0xee, buf[c.bytes - 1]);
    EXPECT_EQ(c.bytes, c.fn(p, buf.data(), 128, &out));
    EXPECT_EQ(0, memcmp(buf.data(), block + c.offset, c.bytes));
  }
  uint8_t wmm[64] = {};
  void* own = p->wmm_ac;  // the station's BSS peer has its admission context
  ASSERT_NE(nullptr, own);
  p->wmm_ac = nullptr;
  EXPECT_EQ(nullptr, wal_wmmac_get_ac_entry(p, 2)) << "no handle";
  p->wmm_ac = wmm;
  EXPECT_EQ(nullptr, wal_wmmac_get_ac_entry(p, 0));
  EXPECT_EQ(nullptr, wal_wmmac_get_ac_entry(p, 1));
  EXPECT_EQ(wmm + 32, wal_wmmac_get_ac_entry(p, 2));
  EXPECT_EQ(wmm + 48, wal_wmmac_get_ac_entry(p, 3));
  EXPECT_EQ(nullptr, wal_wmmac_get_ac_entry(p, 4));
  p->wmm_ac = own;
  void* stats = p->stats;
  p->stats = nullptr;
  EXPECT_EQ(0u, wal_peer_get_stats_word0(p));
  EXPECT_EQ(0u, wal_peer_get_per_stats_a(p, wmm, sizeof wmm, nullptr));
  p->stats = stats;
}

// The rate statistics reset clears, for each of the ten rate entries, its
// byte and its seven u32 counters, and nothing else of the block.
TEST_F(WalPeerKey, RateStatisticsResetClearsTenBytesAndSeventyCounters) {
  wal_peer* p = Bss();
  ASSERT_NE(nullptr, p);
  std::vector<uint8_t> block(4096, 0xa5);
  void* stats = p->stats;
  p->stats = block.data();
  zn_wal_peer_reset_rate_stats(p);
  p->stats = stats;
  EXPECT_EQ(10u * (1 + 7 * 4), (size_t)std::count(block.begin(), block.end(), 0));
  zn_wal_peer_reset_rate_stats(nullptr);  // no peer: nothing
}

// The TID history keeps the last four records per queue class.
TEST_F(WalPeerKey, TidHistoryRingsByQueueClass) {
  wal_peer* p = Bss();
  ASSERT_NE(nullptr, p);
  wal_peer_tid* tid = wal_peer_get_tid_ctxt(p, 0);
  ASSERT_NE(nullptr, tid);
  const uint32_t cls = (tid->tid_word >> 5) & 0xf;
  uint8_t bytes[16] = {};
  for (uint8_t i = 0; i < 6; ++i) {
    bytes[0] = i;
    wal_peer_tid_history_record(pdev_, tid, bytes);
  }
  const wal_tid_hist_ring& r = pdev_->tid_history[cls];
  EXPECT_EQ(WAL_TID_HIST_RECS, r.size);
  EXPECT_EQ(2u, r.next);
  EXPECT_EQ(4, r.rec[0].data[0]);
  EXPECT_EQ(5, r.rec[1].data[0]);
  EXPECT_EQ(5u, r.rec[1].seq);
  EXPECT_EQ((uint32_t)(uintptr_t)tid, r.rec[1].tid_ctx);
}

}  // namespace
