// MAC pause, match and classification registers on the MAC model: the
// transmit pause control bits, per-queue pause bits and fields, the PAID
// slots, the receive DMA halt, rule and entry programming with the counters,
// and the classification quiesce before a sleep and its restart after.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_pause.h"
#include "hw/sim_mac_recv.h"
#include "os/cmnos_assert.h"
#include "os/os_test_util.h"
#include "os/whal_reg_write.h"
#include "whal/whal_main.h"
#include "whal/whal_pause.h"
#include "whal_fixture.h"

namespace {

using sim::hw::peek;
using sim::hw::poke;
using sim::hw::win;
using whal_test::g_blocked;

class WhalPause : public whal_test::WhalTest {
 protected:
  void SetUp() override {
    WhalTest::SetUp();
    if (HasFatalFailure()) return;
    sim::hw::reset();
    whal_reg_nowait = 1;
    mac = &g_whal_mac_ctx[0];
    g_whal_cce_counters_set[0] = 0;
    g_whal_cce_entries_programmed[0] = 0;
    g_whal_cce_sleep_rec[0] = {{0, 0, 0}};
  }
  void TearDown() override {
    whal_reg_pd_register(nullptr);
    whal_reg_nowait = 0;
    sim::hw::mac::withhold_cce_quiesce(0, false);
  }
  uint32_t reg(uint32_t off) const { return peek(win(mac->mac_regs + off)); }
  void set(uint32_t off, uint32_t v) const { poke(win(mac->mac_regs + off), v); }
  whal_mac_ctx* mac = nullptr;
};

// Set and clear of the pause control: bits 5 and 16-19 always go, then the
// request's bits map onto their register bits.
TEST_F(WhalPause, TxPauseBitsMapTheRequestOntoTheControl) {
  struct Case {
    uint32_t before, req;
    bool set;
    uint32_t after;
  } cases[] = {
      {0x000f0020, 0x20, true, 0x3040},           // bit 5 request: 0x3040, old 5 and 16-19 cleared
      {0, 0x1d3, true, 0x387},                    // bits 0, 1, 4, 6, 7, 8 -> 0, 1, 2, 7, 8, 9
      {0xffffffff, 0xffff, false, 0xfff0c418},    // only 3, 4, 10, 14, 15 and 20 up stay
      {0x3047, 0x1, false, 0x3046},
  };
  for (const Case& c : cases) {
    set(WHAL_TX_PAUSE_CTRL, c.before);
    if (c.set) whalSetTxPauseBits(mac, c.req);
    else whalClearTxPauseBits(mac, c.req);
    EXPECT_EQ(c.after, reg(WHAL_TX_PAUSE_CTRL)) << std::hex << c.before << " " << c.req;
  }
  // A blocked register access writes nothing.
  g_blocked = 1;
  whalSetTxPauseBits(mac, 1);
  g_blocked = 0;
  EXPECT_EQ(0x3046u, reg(WHAL_TX_PAUSE_CTRL));
}

TEST_F(WhalPause, QueuePauseBitsAndFields) {
  whalSetTxqPauseBit(mac, 1, 3);
  whalSetTxqPauseBit(mac, 1, 40);
  whalSetTxqPauseBit(mac, 1, 64);   // no such queue
  EXPECT_EQ(0x8u, reg(WHAL_TXQ_PAUSE_BITS0));
  EXPECT_EQ(0x100u, reg(WHAL_TXQ_PAUSE_BITS1));
  whalSetTxqPauseBit(mac, 0, 3);
  EXPECT_EQ(0u, reg(WHAL_TXQ_PAUSE_BITS0));
  set(0x120a0, 0xffffffff);
  whalSetTxqPauseField(mac, 1, 17);
  EXPECT_EQ(0xfffffff7u, reg(0x120a0)) << "queue 17: bits 2 and 3 of the second field register";
  whalSetTxqPauseField(mac, 2, 63);
  EXPECT_EQ(0x80000000u, reg(0x120a8));
}

// The queue limits on both sides: bits of queues 0, 31 (first register),
// 32, 63 (second); fields at the group edges 15/16, 31/32, 47/48 and
// above; the setting cut to 2 bits; other fields and bits kept.
TEST_F(WhalPause, QueuePauseBitsAndFieldsAtTheirEdges) {
  struct Bit {
    uint32_t queue, reg, bit;
  };
  for (const Bit& b : {Bit{0, WHAL_TXQ_PAUSE_BITS0, 1u << 0}, Bit{31, WHAL_TXQ_PAUSE_BITS0, 1u << 31},
                       Bit{32, WHAL_TXQ_PAUSE_BITS1, 1u << 0}, Bit{63, WHAL_TXQ_PAUSE_BITS1, 1u << 31}}) {
    SCOPED_TRACE(b.queue);
    const uint32_t other = b.reg == WHAL_TXQ_PAUSE_BITS0 ? WHAL_TXQ_PAUSE_BITS1 : WHAL_TXQ_PAUSE_BITS0;
    set(b.reg, 0x00ff0000 & ~b.bit);
    set(other, 0x12345678);
    whalSetTxqPauseBit(mac, 1, b.queue);
    EXPECT_EQ((0x00ff0000 & ~b.bit) | b.bit, reg(b.reg));
    whalSetTxqPauseBit(mac, 0, b.queue);
    EXPECT_EQ(0x00ff0000 & ~b.bit, reg(b.reg));
    EXPECT_EQ(0x12345678u, reg(other));
  }
  // Queue 64 and above: no register changes.
  set(WHAL_TXQ_PAUSE_BITS0, 0);
  set(WHAL_TXQ_PAUSE_BITS1, 0);
  for (uint32_t q : {64u, 65u, 0xffffffffu}) whalSetTxqPauseBit(mac, 1, q);
  EXPECT_EQ(0u, reg(WHAL_TXQ_PAUSE_BITS0) | reg(WHAL_TXQ_PAUSE_BITS1));

  struct Field {
    uint32_t queue, setting, reg, shift;
  };
  const Field fields[] = {
      {0, 3, 0x1209c, 0},   {15, 2, 0x1209c, 30}, {16, 1, 0x120a0, 0},  {31, 3, 0x120a0, 30},
      {32, 2, 0x120a4, 0},  {47, 1, 0x120a4, 30}, {48, 3, 0x120a8, 0},  {63, 2, 0x120a8, 30},
      {5, 6, 0x1209c, 10},  // setting 6: its low 2 bits (2)
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.queue);
    for (uint32_t r : {0x1209cu, 0x120a0u, 0x120a4u, 0x120a8u}) set(r, 0x55555555);
    whalSetTxqPauseField(mac, f.setting, f.queue);
    for (uint32_t r : {0x1209cu, 0x120a0u, 0x120a4u, 0x120a8u})
      EXPECT_EQ(r == f.reg ? ((0x55555555u & ~(3u << f.shift)) | (f.setting & 3) << f.shift) : 0x55555555u, reg(r))
          << std::hex << r;
  }
}

// Each slot in place, with its 9-bit value (bit 9 and up of the value
// never reach the enable or the next slot); the register's bits 30 and 31
// are not kept; the first free slot is searched from slot 0 across both
// registers.
TEST_F(WhalPause, PaidSlotsAtEveryPosition) {
  struct Row {
    uint32_t slot, reg, shift;
  };
  for (const Row& r : {Row{0, WHAL_TX_PAID_SLOTS0, 0}, Row{1, WHAL_TX_PAID_SLOTS0, 10}, Row{2, WHAL_TX_PAID_SLOTS0, 20},
                       Row{3, WHAL_TX_PAID_SLOTS1, 0}, Row{4, WHAL_TX_PAID_SLOTS1, 10}, Row{5, WHAL_TX_PAID_SLOTS1, 20}}) {
    SCOPED_TRACE(r.slot);
    set(WHAL_TX_PAID_SLOTS0, 0xc0000000);
    set(WHAL_TX_PAID_SLOTS1, 0xc0000000);
    _whal_set_paid_match(mac, 1, 0xe00 | (0x40 + r.slot), r.slot);
    const uint32_t other = r.reg == WHAL_TX_PAID_SLOTS0 ? WHAL_TX_PAID_SLOTS1 : WHAL_TX_PAID_SLOTS0;
    EXPECT_EQ((0x200u | (0x40 + r.slot)) << r.shift, reg(r.reg));
    EXPECT_EQ(0xc0000000u, reg(other)) << "the other register untouched";
    _whal_set_paid_match(mac, 0, 0x1ff, r.slot);
    EXPECT_EQ(0x1ffu << r.shift, reg(r.reg)) << "disabled in place";
  }
  // Slots 0 to 3 enabled: the free one is slot 4 (the second of register 1).
  set(WHAL_TX_PAID_SLOTS0, 0x20080200);
  set(WHAL_TX_PAID_SLOTS1, 0x00000200);
  _whal_set_paid_match(mac, 1, 0x33, WHAL_PAID_ANY_SLOT);
  EXPECT_EQ(0x20080200u, reg(WHAL_TX_PAID_SLOTS0));
  EXPECT_EQ(0x200u | (0x233u << 10), reg(WHAL_TX_PAID_SLOTS1));
  // Only slot 5 free.
  set(WHAL_TX_PAID_SLOTS1, 0x00080200);
  _whal_set_paid_match(mac, 1, 0x34, WHAL_PAID_ANY_SLOT);
  EXPECT_EQ(0x00080200u | (0x234u << 20), reg(WHAL_TX_PAID_SLOTS1));
  EXPECT_EQ(0x20080200u, reg(WHAL_TX_PAID_SLOTS0));
}

// Rule 15 and entry 63 are the last ones taken; rule 16 and entry 64 are
// ignored; the counters are set up only by the first rule; counters 1 and 4
// are the first and last that reset and take a source, 0 and 5 do nothing.
TEST_F(WhalPause, RuleEntryAndCounterNumbersAtTheirLimits) {
  whal_cce_set_rule(mac, 0xa15, 15, 0, 0x8000);
  EXPECT_EQ(15u, reg(WHAL_CCE_MAX_RULE));
  EXPECT_EQ(0x8000u, reg(WHAL_CCE_RULE_ENABLE));
  EXPECT_EQ(0x8000u, reg(WHAL_CCE_RULE_TABLE + 12 * 15));
  EXPECT_EQ(0xa15u, reg(WHAL_CCE_RULE_TABLE + 12 * 15 + 8));
  // A second rule after the counters were set up leaves them as they are.
  set(WHAL_CCE_COUNTER0 + 4, 0x7);
  whal_cce_set_rule(mac, 0xa01, 1, 0, 0x2);
  EXPECT_EQ(0x7u, reg(WHAL_CCE_COUNTER0 + 4));
  EXPECT_EQ(15u, reg(WHAL_CCE_MAX_RULE)) << "a lower rule keeps the highest";
  EXPECT_EQ(0x8002u, reg(WHAL_CCE_RULE_ENABLE));
  EXPECT_EQ(0x8002u, reg(WHAL_CCE_MATCH_ACC));
  whal_cce_set_rule(mac, 0xa10, 16, 0, 0x10000);
  EXPECT_EQ(0x8002u, reg(WHAL_CCE_RULE_ENABLE));
  EXPECT_EQ(0x8002u, reg(WHAL_CCE_MATCH_ACC));
  EXPECT_EQ(15u, reg(WHAL_CCE_MAX_RULE));

  // The first entry programmed, entry 0, is the highest so far: the index
  // register takes 0 and one entry counts as programmed.
  set(WHAL_CCE_MAX_ENTRY, 0x3f);
  whal_cce_set_entry(mac, 0x11, 0x22, 0);
  EXPECT_EQ(0u, reg(WHAL_CCE_MAX_ENTRY));
  EXPECT_EQ(1u, g_whal_cce_entries_programmed[0]);
  // Entry 1 is the next one past the count.
  whal_cce_set_entry(mac, 0x33, 0x44, 1);
  EXPECT_EQ(1u, reg(WHAL_CCE_MAX_ENTRY));
  EXPECT_EQ(2u, g_whal_cce_entries_programmed[0]);
  whal_cce_set_entry(mac, 0x6363, 0x3636, 63);
  EXPECT_EQ(0x6363u, reg(WHAL_CCE_ENTRY_TABLE + 8 * 63));
  EXPECT_EQ(0x3636u, reg(WHAL_CCE_ENTRY_TABLE + 8 * 63 + 4));
  EXPECT_EQ(63u, reg(WHAL_CCE_MAX_ENTRY));
  EXPECT_EQ(64u, g_whal_cce_entries_programmed[0]);
  // The entry programmed so far (63) again: not below the count, so no new highest index.
  set(WHAL_CCE_MAX_ENTRY, 0);
  whal_cce_set_entry(mac, 1, 2, 63);
  EXPECT_EQ(0u, reg(WHAL_CCE_MAX_ENTRY));
  set(WHAL_CCE_COUNTER_COMPANION, 0xfffffffe);
  whal_cce_set_entry(mac, 3, 4, 64);
  EXPECT_EQ(0xfffffffeu, reg(WHAL_CCE_COUNTER_COMPANION)) << "entry 64 ignored";
  whal_cce_set_entry(mac, 3, 4, 0);
  EXPECT_EQ(0x1ffffu, reg(WHAL_CCE_COUNTER_COMPANION)) << "bits 1 to 16 kept, bit 0 set";

  for (uint32_t i = 0; i < 4; ++i) set(WHAL_CCE_COUNTER0 + 4 * i, 0xfff0);
  whal_cce_counter_reset(mac, 1);
  whal_cce_counter_reset(mac, 4);
  whal_cce_counter_reset(mac, 0);
  whal_cce_counter_reset(mac, 5);
  EXPECT_EQ(0x1u, reg(WHAL_CCE_COUNTER0));
  EXPECT_EQ(0xfff0u, reg(WHAL_CCE_COUNTER0 + 4));
  EXPECT_EQ(0xfff0u, reg(WHAL_CCE_COUNTER0 + 8));
  EXPECT_EQ(0x60001u, reg(WHAL_CCE_COUNTER0 + 12));
  whal_cce_counter_set_source(mac, 4, 0x1f);  // 4 bits of the source
  whal_cce_counter_set_source(mac, 0, 0x3);
  whal_cce_counter_set_source(mac, 5, 0x3);
  EXPECT_EQ(0x1e0001u, reg(WHAL_CCE_COUNTER0 + 12));
  EXPECT_EQ(0xfff0u, reg(WHAL_CCE_COUNTER0 + 4));
  EXPECT_EQ(0x1u, reg(WHAL_CCE_COUNTER0));
}

TEST_F(WhalPause, PaidSlotsInPlaceOrTheFirstFree) {
  _whal_set_paid_match(mac, 1, 0x1ab, 0);
  _whal_set_paid_match(mac, 1, 0x002, 1);
  _whal_set_paid_match(mac, 1, 0x155, WHAL_PAID_ANY_SLOT);
  EXPECT_EQ((0x155u | 0x200u) << 20, reg(WHAL_TX_PAID_SLOTS0) & (0x3ffu << 20)) << "slot 2: bits 20 to 29";
  _whal_set_paid_match(mac, 0, 0x1ab, 0);   // disabled in place, the others kept
  EXPECT_EQ(0x1abu, reg(WHAL_TX_PAID_SLOTS0) & 0x3ff);
  _whal_set_paid_match(mac, 1, 7, 4);
  EXPECT_EQ((7u | 0x200u) << 10, reg(WHAL_TX_PAID_SLOTS1));
  // With all six enabled nothing changes.
  set(WHAL_TX_PAID_SLOTS0, 0x20080200);
  set(WHAL_TX_PAID_SLOTS1, 0x20080200);
  _whal_set_paid_match(mac, 1, 9, WHAL_PAID_ANY_SLOT);
  EXPECT_EQ(0x20080200u, reg(WHAL_TX_PAID_SLOTS0));
  EXPECT_EQ(0x20080200u, reg(WHAL_TX_PAID_SLOTS1));
  const int before = sim::fatal_count();
  os_test::run_in_thread([this] { _whal_set_paid_match(mac, 1, 1, 6); });
  EXPECT_EQ(before + 1, sim::fatal_count());
  EXPECT_EQ(2357u, cmnos_assert_line());
}

TEST_F(WhalPause, RxDmaHaltKeepsTheLowBits) {
  set(WHAL_RX_DMA_CTRL, 0xf3);
  whalRxDmaHalt(mac, 1);
  EXPECT_EQ(0x7u, reg(WHAL_RX_DMA_CTRL));
  whalRxDmaHalt(mac, 0);
  EXPECT_EQ(0x3u, reg(WHAL_RX_DMA_CTRL));
}

TEST_F(WhalPause, RulesEntriesAndCounters) {
  set(WHAL_CCE_CTRL, 0xff);
  for (uint32_t r = 0; r < 8; ++r) whal_cce_set_rule(mac, 0x100 + r, r, 0, 1u << r);
  whal_cce_set_rule(mac, 0x555, 3, 0, 0x80000000);
  EXPECT_EQ(7u, reg(WHAL_CCE_MAX_RULE)) << "rule 3 after 0 to 7 leaves the highest at 7";
  EXPECT_EQ(0xffu, reg(WHAL_CCE_RULE_ENABLE));
  EXPECT_EQ(0x800000ffu, reg(WHAL_CCE_MATCH_ACC));
  EXPECT_EQ(0x80000000u, reg(WHAL_CCE_RULE_TABLE + 36));
  EXPECT_EQ(0x555u, reg(WHAL_CCE_RULE_TABLE + 44));
  EXPECT_EQ(0xcu, reg(WHAL_CCE_CTRL)) << "rule mode keeps bits 2 and 3";
  // The counters were set up once, with sources 0 to 3, enabled.
  EXPECT_EQ(1u, reg(WHAL_CCE_COUNTER0));
  EXPECT_EQ(0x20001u, reg(WHAL_CCE_COUNTER0 + 4));
  EXPECT_EQ(0x40001u, reg(WHAL_CCE_COUNTER0 + 8));
  EXPECT_EQ(0x60001u, reg(WHAL_CCE_COUNTER0 + 12));
  // Rule 16 is ignored.
  whal_cce_set_rule(mac, 1, 16, 0, 0xffff);
  EXPECT_EQ(0xffu, reg(WHAL_CCE_RULE_ENABLE));
  EXPECT_EQ(0u, reg(WHAL_CCE_RULE_TABLE + 12 * 16));

  whal_cce_set_entry(mac, 0xaa, 0xbb, 5);
  whal_cce_set_entry(mac, 0xcc, 0xdd, 2);
  whal_cce_set_entry(mac, 1, 1, 64);   // ignored
  EXPECT_EQ(0xaau, reg(WHAL_CCE_ENTRY_TABLE + 40));
  EXPECT_EQ(0xddu, reg(WHAL_CCE_ENTRY_TABLE + 20));
  EXPECT_EQ(5u, reg(WHAL_CCE_MAX_ENTRY)) << "a lower entry leaves the highest index";
  EXPECT_EQ(0xeu, reg(WHAL_CCE_CTRL)) << "entry mode";
  EXPECT_EQ(1u, reg(WHAL_CCE_ENTRY_TABLE + 512)) << "entry 64 would overwrite rule 0's match word";

  whal_cce_counter_reset(mac, 3);
  EXPECT_EQ(0x40001u, reg(WHAL_CCE_COUNTER0 + 8));
  whal_cce_counter_set_source(mac, 1, 0xb);
  EXPECT_EQ(0x160001u, reg(WHAL_CCE_COUNTER0));
  whal_cce_counter_reset(mac, 5);   // no such counter
}

// Quiesce: bit 19 of +0x1B000 answers with +0x11064 bit 12; the record is
// marked and the restart clears it. Without the answer the record stays
// unmarked and the restart does nothing.
TEST_F(WhalPause, SleepQuiesceAndWakeRestart) {
  whal_cce_sleep_quiesce(mac);
  EXPECT_EQ(1u, g_whal_cce_sleep_rec[0].word[1]);
  EXPECT_EQ(1u, sim::hw::mac::cce_quiesce_requests(0));
  EXPECT_EQ(0x140000u, reg(WHAL_CCE_BLOCK_CTRL)) << "bit 18 set, 19 cleared after the quiesce";
  EXPECT_EQ(WHAL_CCE_RESTART_OK, whal_cce_wake_restart(mac));
  EXPECT_EQ(0u, g_whal_cce_sleep_rec[0].word[1]);
  EXPECT_EQ(9u, reg(0x1b044));
  EXPECT_EQ(0x100000u, reg(WHAL_CCE_BLOCK_CTRL));
  EXPECT_EQ(WHAL_CCE_RESTART_OK, whal_cce_wake_restart(mac)) << "not quiesced: nothing to do";
  EXPECT_EQ(2u, sim::hw::mac::cce_quiesce_requests(0));

  sim::hw::mac::withhold_cce_quiesce(0, true);
  poke(win(mac->mac_regs + 0x11064), 0);
  const uint64_t t0 = sim::clock_ticks();
  whal_cce_sleep_quiesce(mac);
  EXPECT_EQ(0u, g_whal_cce_sleep_rec[0].word[1]);
  EXPECT_EQ(50000u, sim::ticks_to_us(sim::clock_ticks() - t0)) << "500 passes of 100 us";
  EXPECT_EQ(3u, sim::hw::mac::cce_quiesce_requests(0));
  EXPECT_EQ(WHAL_CCE_RESTART_OK, whal_cce_wake_restart(mac));
  EXPECT_EQ(3u, sim::hw::mac::cce_quiesce_requests(0)) << "the restart of an unmarked record writes nothing";
}

// A restart that never sees the answer: the receive path being idle ends
// it at the 100th pass with 22; a busy receive path runs to 23.
TEST_F(WhalPause, RestartEndsOnAnIdleReceivePathOrTimesOut) {
  for (uint32_t busy : {0u, 1u}) {
    g_whal_cce_sleep_rec[0].word[1] = 1;
    sim::hw::mac::withhold_cce_quiesce(0, true);
    poke(win(mac->mac_regs + 0x11064), 0);
    set(0x1b058, 0);
    set(WHAL_RX_DMA_CTRL, 0);
    for (uint32_t i = 0; i < 3; ++i) {
      sim::hw::mac::hold_ring_busy(0, i, busy != 0);
      set(0x108b0 + 4 * i, busy ? 0x00020001 : 0);
    }
    EXPECT_EQ(busy ? (uint32_t)WHAL_CCE_RESTART_TIMEOUT : (uint32_t)WHAL_CCE_RESTART_IDLE, whal_cce_wake_restart(mac));
    EXPECT_EQ(0u, g_whal_cce_sleep_rec[0].word[1]);
    for (uint32_t i = 0; i < 3; ++i) sim::hw::mac::hold_ring_busy(0, i, false);
  }
}

}  // namespace
