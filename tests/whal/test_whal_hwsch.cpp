// The hardware scheduler rings over the MAC model: ring set-up and posting
// (room in a ring of three, the tag's wrap, word copy and block copy), the
// trigger the model consumes, status release across the end of the status
// ring, pause and unpause, the resynchronisation of the indices, the hang
// checks of the three reasons and the recovery kick.
#include <cstring>

#include "tests/whal/whal_xmit_fixture.h"
#include "whal/whal_tracer.h"

namespace {

using whal_xmit_test::XmitTest;
namespace sched = sim::hw::mac::sched;

// A descriptor-shaped command buffer: two leading words, then the command,
// whose words 5 and 6 point at `data` (a u16 length, then bytes).
struct Cmd {
  uint8_t bytes[8 + WHAL_HWSCH_CMD_BYTES] = {};
  void point_at(const void* data) {
    const uint64_t pa = convert_virt_to_phys((uintptr_t)data);
    word(5, (uint32_t)pa);
    word(6, (uint32_t)(pa >> 32));
  }
  void word(uint32_t w, uint32_t v) { std::memcpy(bytes + 8 + 4 * w, &v, 4); }
  uint32_t word(uint32_t w) const {
    uint32_t v;
    std::memcpy(&v, bytes + 8 + 4 * w, 4);
    return v;
  }
};

class Hwsch : public XmitTest {
 protected:
  void SetUp() override {
    XmitTest::SetUp();
    data_ = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_SHARED, 256));
    data_[0] = 16;
    cmd_.point_at(data_);
  }
  uint8_t* data_ = nullptr;
  Cmd cmd_;
};

TEST_F(Hwsch, SetupProgramsTheRingFromItsArena) {
  for (uint32_t id = 0; id < 2; ++id) {
    whal_hwsch_setup_cmd_ring(m(id), 4);
    const whal_hwsch_ring& r = ring(4, id);
    EXPECT_EQ(3u, r.size);
    EXPECT_EQ(1u, r.active);
    EXPECT_EQ(1u, whal_hwsch_ring_active(m(id), 4));
    EXPECT_EQ(0u, whal_hwsch_ring_active(m(id), 5));
    EXPECT_EQ(0u, r.mem % 4);
    const uint64_t pa = convert_virt_to_phys(r.mem);
    EXPECT_EQ((uint32_t)pa, reg(WHAL_HWSCH_RING_BASE_LO + 16, id));
    EXPECT_EQ((uint32_t)(pa >> 32) & 0x1f, reg(WHAL_HWSCH_RING_BASE_HI + 16, id));
    EXPECT_EQ(3u, reg(WHAL_HWSCH_RING_SIZE + 16, id));
    const uint32_t arena = id ? 7 : 5;
    EXPECT_GE(r.mem, g_plat_mem_region[arena].virt_base) << "ring memory of arena " << arena;
    EXPECT_LT(r.mem, g_plat_mem_region[arena].virt_base + g_plat_mem_region[arena].size);
  }
  EXPECT_TRUE(fatal([] { whal_hwsch_setup_cmd_ring(&g_whal_mac_ctx[0], 12); }, "whal_hwsch_setup_cmd_ring"));
}

// Ring 11 is the last command ring, ring 12 (the status ring's record) is
// none: setting up, posting to, triggering and unpausing it are fatal.
TEST_F(Hwsch, RingElevenIsTheLastCommandRing) {
  whal_hwsch_setup_cmd_ring(m(), 11);
  EXPECT_EQ(1u, whal_hwsch_ring_active(m(), 11));
  EXPECT_EQ(3u, reg(WHAL_HWSCH_RING_SIZE + 4 * 11));
  whal_hwsch_post_cmd(m(), 11, cmd_.bytes);
  EXPECT_EQ(1u, ring(11).prod_idx);
  whal_hwsch_trig_cmd_ring(m(), 11);
  EXPECT_EQ(1u, reg(WHAL_HWSCH_RING_WRITE_IDX + 4 * 11));
  // The status ring's record is active once set up, yet ring 12 names no
  // command ring: it never reads as an active one.
  whal_hwsch_setup_status_ring(m(), cmnos_allocram_base(CMNOS_ARENA_SHARED, 64 * WHAL_HWSCH_STATUS_ENTRY_BYTES), 64);
  EXPECT_EQ(0u, whal_hwsch_ring_active(m(), 12));
  EXPECT_TRUE(fatal([this] { whal_hwsch_post_cmd(m(), 12, cmd_.bytes); }, "whal_hwsch_post_cmd"));
  EXPECT_TRUE(fatal([] { whal_hwsch_trig_cmd_ring(m(), 12); }, "whal_hwsch_trig_cmd_ring"));
  EXPECT_TRUE(fatal([] { whal_hwsch_unpause_ring(m(), 12, 1); }, "whal_hwsch_unpause_ring"));
}

TEST_F(Hwsch, PostNeedsRoomForOneMoreAndWrapsAtTheRingSize) {
  const struct {
    uint8_t prod, tail;
    bool ok;
    uint8_t next;
  } cases[] = {
      {0, 0, true, 1}, {1, 0, true, 2}, {2, 0, false, 0}, {2, 1, true, 0}, {0, 1, false, 0}, {0, 2, true, 1},
  };
  sched::withhold(0, true);  // the tail moves only as the case says
  whal_hwsch_setup_cmd_ring(m(), 3);
  for (const auto& c : cases) {
    ring(3).prod_idx = c.prod;
    set_reg(WHAL_HWSCH_RING_TAIL + 12, c.tail);
    if (!c.ok) {
      EXPECT_TRUE(fatal([this] { whal_hwsch_post_cmd(m(), 3, cmd_.bytes); }, "whal_hwsch_post_cmd"))
          << "prod " << +c.prod << " tail " << +c.tail;
      continue;
    }
    cmd_.word(7, 0x7000 + c.prod);
    whal_hwsch_post_cmd(m(), 3, cmd_.bytes);
    EXPECT_EQ(c.next, ring(3).prod_idx) << "prod " << +c.prod << " tail " << +c.tail;
    EXPECT_EQ(c.tail, ring(3).cons_idx);
    uint32_t copied;
    std::memcpy(&copied, reinterpret_cast<const uint8_t*>(ring(3).mem) + 52 * c.prod + 28, 4);
    EXPECT_EQ(0x7000u + c.prod, copied) << "entry " << +c.prod << " holds the command";
  }
  EXPECT_EQ(0u, reg(WHAL_HWSCH_RING_WRITE_IDX + 12)) << "posting leaves the write index alone";
}

TEST_F(Hwsch, TagKeepsTheRingIdAcrossTheSequenceWrap) {
  sched::withhold(0, true);
  whal_hwsch_setup_cmd_ring(m(), 11);
  ring(11).seq = 0xbffe;
  cmd_.word(0, 0xabcd0000);
  const uint16_t expect[] = {0xbfff, 0xb000, 0xb001};
  for (uint16_t tag : expect) {
    set_reg(WHAL_HWSCH_RING_TAIL + 44, ring(11).prod_idx);  // keep the ring empty
    whal_hwsch_post_cmd(m(), 11, cmd_.bytes);
    EXPECT_EQ(0xabcd0000u | tag, cmd_.word(0)) << "the caller's bits 16-31 stay";
  }
}

TEST_F(Hwsch, BlockCopyWithCacheCleansGivesTheSameEntry) {
  sched::withhold(0, true);
  whal_hwsch_setup_cmd_ring(m(), 1);  // word copy, no entry clean
  uint64_t before = sim::cache_clean_count();
  whal_hwsch_post_cmd(m(), 1, cmd_.bytes);
  const uint64_t data_only = sim::cache_clean_count() - before;
  m()->flags = WHAL_FLAG_CACHE_CLEAN;  // block copy, arena 0
  whal_hwsch_setup_cmd_ring(m(), 2);
  cmd_.word(12, 0x12345678);
  before = sim::cache_clean_count();
  whal_hwsch_post_cmd(m(), 2, cmd_.bytes);
  EXPECT_EQ(0, std::memcmp(reinterpret_cast<const void*>(ring(2).mem), cmd_.bytes + 8, 52));
  EXPECT_NE(0u, data_only) << "the data the command points at is always cleaned";
  EXPECT_GT(sim::cache_clean_count() - before, data_only) << "and the entry with the clean flag";
}

TEST_F(Hwsch, PostRefusesRingZeroPausedOrUnreachableAndAnUnmappedData) {
  sched::withhold(0, true);
  whal_hwsch_setup_cmd_ring(m(), 0);
  whal_hwsch_setup_cmd_ring(m(), 1);
  set_reg(WHAL_HWSCH_PAUSED_RINGS, 1);
  EXPECT_TRUE(fatal([this] { whal_hwsch_post_cmd(m(), 0, cmd_.bytes); }, "whal_hwsch_post_cmd"));
  whal_hwsch_post_cmd(m(), 1, cmd_.bytes);  // only ring 0 checks the pause
  set_reg(WHAL_HWSCH_PAUSED_RINGS, 0);
  whal_xmit_test::g_refused = 1;
  EXPECT_TRUE(fatal([this] { whal_hwsch_post_cmd(m(), 0, cmd_.bytes); }, "whal_hwsch_post_cmd"));
  whal_xmit_test::g_refused = 0;
  cmd_.word(5, 0x1234);
  cmd_.word(6, 0x3);
  EXPECT_TRUE(fatal([this] { whal_hwsch_post_cmd(m(), 0, cmd_.bytes); }, "whal_hwsch_post_cmd"));
}

TEST_F(Hwsch, TriggerHandsCommandsToTheModelAndStatusIsReleasedAcrossTheRingEnd) {
  whal_hwsch_setup_cmd_ring(m(), 5);
  sim::hw::mac::set_irq_handler(nullptr);
  const uint64_t lines = sim::hw::mac::fired_lines(sched::kTxDoneIntr[0]);
  whal_hwsch_post_cmd(m(), 5, cmd_.bytes);
  whal_hwsch_post_cmd(m(), 5, cmd_.bytes);
  EXPECT_EQ(0u, sched::status_entries(0)) << "nothing before the trigger";
  whal_hwsch_trig_cmd_ring(m(), 5);
  // Two entries per command (its PPDU's status and its end) in a ring of
  // three: the second command waits for room.
  EXPECT_EQ(2u, sched::status_entries(0));
  EXPECT_EQ(1u, reg(WHAL_HWSCH_RING_TAIL + 20)) << "the tail follows";
  EXPECT_EQ(2u, whal_hwsch_get_status_hw_idx(m()));
  EXPECT_NE(0u, sim::hw::mac::status(0, 8) & 1u << 3);
  EXPECT_EQ(lines + 1, sim::hw::mac::fired_lines(sched::kTxDoneIntr[0]));
  auto pp = sched::ppdus(0);
  ASSERT_EQ(1u, pp.size());
  EXPECT_EQ(5u, pp[0].ring);
  EXPECT_EQ(16u + 104, pp[0].data.size()) << "the data's length + 104 bytes kept";

  whal_hwsch_status_fwd_tail_idx(m(), 2);
  EXPECT_EQ(2u, reg(WHAL_HWSCH_STATUS_READ_IDX));
  // Triggered again, the second command's entries land in 2 and 0;
  // releasing them wraps the read index.
  whal_hwsch_trig_cmd_ring(m(), 5);
  EXPECT_EQ(2u, reg(WHAL_HWSCH_RING_TAIL + 20));
  pp = sched::ppdus(0);
  ASSERT_EQ(2u, pp.size());
  EXPECT_EQ(0x5002u, pp[1].cmd[0] & 0xffff) << "the second command's tag";
  EXPECT_EQ(1u, whal_hwsch_get_status_hw_idx(m()));
  whal_hwsch_status_fwd_tail_idx(m(), 2);
  EXPECT_EQ(1u, reg(WHAL_HWSCH_STATUS_READ_IDX));
  EXPECT_EQ(1u, ring(WHAL_HWSCH_STATUS_RING).cons_idx);
  EXPECT_TRUE(fatal([] { whal_hwsch_status_fwd_tail_idx(m(), 1); }, "whal_hwsch_status_fwd_tail_idx"))
      << "nothing new to release";
}

TEST_F(Hwsch, UnpauseRestartsTheRingAtItsTail) {
  sched::withhold(0, true);
  whal_hwsch_setup_cmd_ring(m(), 6);
  set_reg(WHAL_HWSCH_RING_CTRL_MASK, 0xabcd0000);
  EXPECT_TRUE(fatal([] { whal_hwsch_unpause_ring(m(), 6, 0); }, "whal_hwsch_unpause_ring")) << "not paused";
  set_reg(WHAL_HWSCH_PAUSED_RINGS, 1u << 6);
  set_reg(WHAL_HWSCH_RING_TAIL + 24, 2);
  sim::hw::set_access_log(true);
  sim::hw::clear_log();
  whal_hwsch_unpause_ring(m(), 6, 0);
  EXPECT_EQ(2u, ring(6).prod_idx);
  EXPECT_EQ(2u, ring(6).cons_idx);
  EXPECT_EQ(2u, reg(WHAL_HWSCH_RING_WRITE_IDX + 24));
  EXPECT_EQ(std::vector<uint32_t>{1u << 6}, sim::hw::writes_to(sim::hw::win(0x200000 + WHAL_HWSCH_PAUSED_RINGS)));
  sim::hw::clear_log();
  whal_hwsch_unpause_ring(m(), 6, 1);  // toggled: no pause needed
  EXPECT_EQ((std::vector<uint32_t>{0xabcd0000, 0xabcd0040}),
            sim::hw::writes_to(sim::hw::win(0x200000 + WHAL_HWSCH_RING_CTRL_MASK)));
  whal_hwsch_write_pause_mask(0x200000, 0x123);
  EXPECT_EQ(0xabcd0123u, reg(WHAL_HWSCH_RING_CTRL_MASK));
  whal_hwsch_write_pause_mask_inv(0x200000, 0x123);
  EXPECT_EQ(0xabcdfedcu, reg(WHAL_HWSCH_RING_CTRL_MASK));
  sim::hw::set_access_log(false);
}

TEST_F(Hwsch, UnpauseByMaskNeedsOutstandingCommandsOnAllocatedQueues) {
  sched::withhold(0, true);
  whal_hwsch_setup_cmd_ring(m(), 5);
  whal_hwsch_unpause_rings_by_mask(m(), 1u << 5);  // queue 5 is free: not checked
  EXPECT_EQ(1u << 5, reg(WHAL_HWSCH_PAUSED_RINGS));
  EXPECT_EQ(5u, whalAllocateTxQueue(m(), 1));
  EXPECT_TRUE(fatal([] { whal_hwsch_unpause_rings_by_mask(m(), 1u << 5); }, "whal_hwsch_unpause_rings_by_mask"));
  whal_hwsch_post_cmd(m(), 5, cmd_.bytes);
  whal_hwsch_unpause_rings_by_mask(m(), 1u << 5);
}

TEST_F(Hwsch, SyncTreatsEveryRingAsEmpty) {
  for (uint32_t r = 0; r < 12; ++r) set_reg(WHAL_HWSCH_RING_TAIL + 4 * r, r % 3);
  set_reg(WHAL_HWSCH_STATUS_HW_IDX, 2);
  whal_hwsch_sync_hw_tails(m());
  for (uint32_t r = 0; r < 12; ++r) {
    EXPECT_EQ(r % 3, ring(r).prod_idx);
    EXPECT_EQ(r % 3, ring(r).cons_idx);
  }
  EXPECT_EQ(2u, ring(WHAL_HWSCH_STATUS_RING).cons_idx);
  EXPECT_EQ(2u, reg(WHAL_HWSCH_STATUS_READ_IDX));
}

TEST_F(Hwsch, RingCheckReportsTheWaitStates) {
  const struct {
    uint32_t low;
    uint32_t result;
  } cases[] = {{10, 2}, {15, 2}, {16, 2}, {0x20 | 16, 2}, {0, 0}, {11, 0}, {17, 0}, {31, 0}};
  for (const auto& c : cases) {
    sched::set_debug_state(0, 0x1300 + (7u << 8), c.low, 0x3f);
    EXPECT_EQ(c.result, whal_hwsch_check_and_recover_hang(m(), 2, 7)) << "state " << c.low;
    EXPECT_EQ(c.low, ring(7).last_state);
  }
  EXPECT_EQ(8u, ring(7).check_count);
  EXPECT_EQ(0x1300u + (7u << 8), reg(WHAL_HWSCH_DEBUG_SELECT));
  EXPECT_TRUE(fatal([] { whal_hwsch_check_and_recover_hang(m(), 3, 0); }, "whal_hwsch_check_and_recover_hang"));
}

TEST_F(Hwsch, SchedulerCheckKicksOnlyARingWithOutstandingCommands) {
  sched::withhold(0, true);
  whal_hwsch_setup_cmd_ring(m(), 4);
  const auto hung_on = [](uint32_t r) { return 0xc06u | r << 6; };
  // Ring 12: no ring to kick.
  sched::set_debug_state(0, 0x100, hung_on(12), 0x20);
  EXPECT_EQ(0u, whal_hwsch_check_and_recover_hang(m(), 0, 0));
  EXPECT_EQ(0u, reg(WHAL_HWSCH_RECOVERY_RING_MASK));
  // Ring 4 empty (tail = write index): a no-progress event, no kick.
  sched::set_debug_state(0, 0x100, hung_on(4), 0x20);
  EXPECT_EQ(0u, whal_hwsch_check_and_recover_hang(m(), 0, 0));
  EXPECT_EQ(1u, ring(4).no_progress_count);
  EXPECT_EQ(0u, reg(WHAL_HWSCH_RECOVERY_RING_MASK));
  // The pattern without upper bit 5 is no hang.
  whal_hwsch_post_cmd(m(), 4, cmd_.bytes);
  sched::set_debug_state(0, 0x100, hung_on(4), 0x1f);
  EXPECT_EQ(0u, whal_hwsch_check_and_recover_hang(m(), 0, 0));
  EXPECT_EQ(0u, ring(4).recover_count);
  // With a command outstanding: the kick.
  whal_tracer_last_sw_event[0] = 0;
  sched::set_debug_state(0, 0x100, hung_on(4), 0x20);
  EXPECT_EQ(0u, whal_hwsch_check_and_recover_hang(m(), 0, 0));
  EXPECT_EQ(1u, ring(4).recover_count);
  EXPECT_EQ(0x80000010u, reg(WHAL_HWSCH_RECOVERY_RING_MASK));
  EXPECT_EQ(0u, reg(WHAL_HWSCH_RECOVERY_CTRL) & ~1u);
  EXPECT_EQ(0u, whal_tracer_last_sw_event[0]) << "only a recovery of ring 0 is a tracer event";
  // Ring 0 with a command outstanding: the kick, and software event 9 to the tracer.
  whal_hwsch_setup_cmd_ring(m(), 0);
  whal_hwsch_post_cmd(m(), 0, cmd_.bytes);
  sched::set_debug_state(0, 0x100, hung_on(0), 0x20);
  EXPECT_EQ(0u, whal_hwsch_check_and_recover_hang(m(), 0, 0));
  EXPECT_EQ(1u, ring(0).recover_count);
  EXPECT_EQ(9u, whal_tracer_last_sw_event[0]);
  sched::set_debug_state(0, 0x100, hung_on(13), 0x20);
  EXPECT_TRUE(fatal([] { whal_hwsch_check_and_recover_hang(m(), 0, 0); }, "whal_hwsch_check_and_recover_hang"));
}

TEST_F(Hwsch, TxpcuCheckFindsTheLastWaitingRing) {
  EXPECT_EQ(12u, whal_hwsch_find_txpcu_wait_ring(m())) << "idle model: none waits";
  sched::set_debug_state(0, 0x1300 + 0x100 * 2, 16, 0);
  sched::set_debug_state(0, 0x1300 + 0x100 * 9, 10, 0);
  EXPECT_EQ(9u, whal_hwsch_find_txpcu_wait_ring(m()));
  const struct {
    uint32_t state, result;
  } cases[] = {{12, 1}, {15, 1}, {16, 1}, {20, 1}, {0x40 | 20, 1}, {21, 2}, {22, 0}, {13, 0}, {0, 0}};
  for (const auto& c : cases) {
    sched::set_txpcu_state(0, c.state);
    EXPECT_EQ(c.result, whal_hwsch_check_and_recover_hang(m(), 1, 0)) << "TXPCU state " << c.state;
  }
  EXPECT_EQ(5u, ring(9).txpcu_wait_count);
  EXPECT_EQ(0u, ring(2).txpcu_wait_count);
}

TEST_F(Hwsch, HangIndicationIsBit22AndZeroWhileRefused) {
  EXPECT_EQ(0u, whal_hwsch_hang_indicated(m()));
  sched::set_hang(0, true);
  EXPECT_EQ(1u, whal_hwsch_hang_indicated(m()));
  whal_xmit_test::g_refused = 1;
  EXPECT_EQ(0u, whal_hwsch_hang_indicated(m()));
  EXPECT_EQ(239u, whal_hwsch_get_status_hw_idx(m()));
}

}  // namespace
