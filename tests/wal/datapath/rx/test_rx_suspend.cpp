// Receive suspend and resume: requesters counted, the stop sequence and its
// failures (PCU, receive engine with and without forcing, rings not idle),
// the failed state, the ring-1 free count, and the resume's hand-over of
// the drain to the receive thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "buf/wlan_buf.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_recv.h"
#include "os/cmnos_assert.h"
#include "tests/wal/wal_test_util.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "tests/support/rx_bufs.h"
#include "wal/datapath/rx/rx_test_rings.h"

namespace {

using sim::hw::mac::fw_index;
using sim::hw::mac::ring_view;
using sim::hw::mac::RxStopAnswer;


class RxSuspend : public rx_test::RingFixture {
 protected:
  // Starts receive: ring 1 of 16 entries with 8 buffers posted, ring 2 of
  // 16 entries filled by a provider.
  void start() {
    wal_rx_register_refill_provider(5, rx_bufs::provide, &next_addr, nullptr);
    wal_rx_ring* local = nullptr;
    on_be([&] { local = wal_rx_ring_setup(pdev, 1, 2112, 27, nullptr, nullptr, 15); });
    ASSERT_NE(nullptr, local);
    buf_pool_chain c = rx_bufs::make(8, descs);
    on_be([&] { wal_rx_ring_reque_buffers(local, &c); });
    const uint8_t list[] = {0, 9, 0xff};
    on_be([&] { ASSERT_NE(nullptr, wal_rx_ring_setup(pdev, 2, 2048, 0, list, nullptr, 15)); });
    sim::clock_advance_us(1);
    ASSERT_TRUE(sim::wait_idle());
    ASSERT_TRUE(wal_rx_hw_ready(rx));
    ASSERT_EQ(8u, fw_index(0, 1));
    ASSERT_EQ(15u, fw_index(0, 2));
  }
  uint32_t suspend(uint32_t requester, uint32_t flags) {
    uint32_t r = 0;
    on_be([&] { r = rx_suspend(pdev, requester, flags); });
    return r;
  }
  void resume(uint32_t requester, uint32_t flags = 0) {
    on_be([&] { rx_resume(pdev, requester, flags); });
  }
  uint32_t mask() const { return (rx->ready_word >> 8) & 0xffff; }
  bool running() const {
    const sim::hw::mac::RxRingView v = ring_view(0, 0);
    return v.group_enabled && v.pcu_running;
  }
  // Index writes reach the MAC: a firmware index written now shows.
  bool index_writes_pass() {
    wal_rx_ring* ring = &rx->rings[1];
    const uint16_t keep = ring->fw_index;
    ring->fw_index = 3;
    on_be([&] { rx_ring_set_fw_indx(pdev, ring, &rx->refill[1]); });
    const bool passed = fw_index(0, 1) == 3;
    ring->fw_index = keep;
    on_be([&] { rx_ring_set_fw_indx(pdev, ring, &rx->refill[1]); });
    return passed;
  }
  uint64_t next_addr = 0x7a7a000040000000ull;
  std::vector<std::unique_ptr<wlan_buf_desc>> descs;
};

TEST_F(RxSuspend, TwoRequestersNeedTwoResumesAndTheSameOneTwiceAsserts) {
  start();
  EXPECT_TRUE(running());
  EXPECT_EQ(1u, suspend(3, 0));
  EXPECT_EQ(1u, rx->state);
  EXPECT_EQ(1u << 3, mask());
  EXPECT_FALSE(ring_view(0, 0).group_enabled);
  EXPECT_FALSE(ring_view(0, 0).pcu_running);
  EXPECT_FALSE(index_writes_pass());
  // The hardware index as the MAC stopped is kept in each ring.
  EXPECT_EQ(0u, rx->rings[2].hw_index);

  EXPECT_EQ(1u, suspend(5, 0));
  EXPECT_EQ((1u << 3) | (1u << 5), mask());

  resume(3);
  EXPECT_EQ(1u, rx->state);
  EXPECT_EQ(1u << 5, mask());
  EXPECT_FALSE(running());
  resume(5);
  EXPECT_EQ(0u, rx->state);
  EXPECT_EQ(0u, mask());
  EXPECT_TRUE(running());
  EXPECT_TRUE(index_writes_pass());
  // Resumed with nothing held: nothing changes.
  resume(5);
  EXPECT_TRUE(running());
  EXPECT_EQ(1u, suspend(2, 0));
  expect_assert([&] { rx_suspend(pdev, 2, 0); }, "rx_suspend");
}

TEST_F(RxSuspend, ResumeOfARequesterHoldingNoSuspensionAsserts) {
  start();
  EXPECT_EQ(1u, suspend(2, 0));
  expect_assert([&] { rx_resume(pdev, 7, 0); }, "rx_resume");
}

TEST_F(RxSuspend, RingsNeverStartedAreNotSuspended) {
  const uint32_t state = rx->state, word = rx->ready_word;
  EXPECT_EQ(2u, suspend(4, 1));
  EXPECT_EQ(state, rx->state);
  EXPECT_EQ(word, rx->ready_word);
  resume(4);
  EXPECT_EQ(state, rx->state);
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(RxSuspend, StopFailuresLeaveReceiveHalfStoppedUntilAnyResume) {
  const struct {
    const char* what;
    bool pcu_stuck;
    RxStopAnswer engine;
    bool rings_busy;
    uint32_t flags;
    uint32_t result;
    bool forced;
    bool suspended;   // receive suspended for the requester after all
  } cases[] = {
      {"engine stops", false, RxStopAnswer::kNormal, false, 0, 1, false, true},
      {"PCU never idle", true, RxStopAnswer::kNormal, false, 0, 3, false, false},
      {"engine not stopped, no forcing", false, RxStopAnswer::kUntilForced, false, 0, 4, false, false},
      {"engine stops when forced", false, RxStopAnswer::kUntilForced, false, 1, 1, true, true},
      {"engine refuses forcing", false, RxStopAnswer::kNoForce, false, 1, 4, false, false},
      {"engine never stops, six forced attempts", false, RxStopAnswer::kNever, false, 1, 4, true, false},
      {"rings not idle", false, RxStopAnswer::kNormal, true, 0, 5, false, false},
      {"rings not idle, suspend anyway", false, RxStopAnswer::kNormal, true, 2, 5, false, true},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::hw::mac::withhold_rx_idle(0, c.pcu_stuck);
    sim::hw::mac::set_rx_stop_answer(0, c.engine);
    sim::hw::mac::hold_ring_busy(0, 0, c.rings_busy);
    EXPECT_EQ(c.result, suspend(6, c.flags));
    EXPECT_EQ(c.forced, sim::hw::mac::rx_stop_forced(0));
    // The force bits never stay set.
    EXPECT_EQ(0u, sim::hw::peek(sim::hw::win(sim::hw::mac::kBlock[0] + 0x110ac)) & (1u << 12));
    EXPECT_EQ(0u, sim::hw::peek(sim::hw::win(sim::hw::mac::kBlock[0] + 0x111c8)) & (1u << 3));
    if (c.suspended) {
      EXPECT_EQ(1u, rx->state);
      EXPECT_EQ(1u << 6, mask());
    } else {
      EXPECT_EQ(2u, rx->state);
      EXPECT_EQ(0u, mask());
    }
    EXPECT_FALSE(index_writes_pass());
    sim::hw::mac::withhold_rx_idle(0, false);
    sim::hw::mac::set_rx_stop_answer(0, RxStopAnswer::kNormal);
    sim::hw::mac::hold_ring_busy(0, 0, false);
    // A failed suspend is undone by any resume, whoever asks.
    resume(c.suspended ? 6 : 9);
    EXPECT_EQ(0u, rx->state);
    EXPECT_TRUE(running());
    EXPECT_TRUE(index_writes_pass());
  }
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(RxSuspend, AFailedStopWithARingAtEqualIndicesReturnsSix) {
  start();
  // Ring 2 filled up to 15: the hardware at 15 too.
  ASSERT_TRUE(sim::hw::mac::advance_hw_index(0, 2, 15));
  sim::hw::mac::set_rx_stop_answer(0, RxStopAnswer::kNever);
  EXPECT_EQ(6u, suspend(1, 0));
  EXPECT_EQ(2u, rx->state);
}

TEST_F(RxSuspend, LocalRingWithEqualIndicesIsCountedByItsOwnFree) {
  start();
  // The MAC took all eight posted buffers of ring 1 (hardware index 8 =
  // firmware index): all sixteen entries are free in the hardware, eight in
  // the firmware's count. Ring 0's count (no status record taken) is 0.
  ASSERT_TRUE(sim::hw::mac::advance_hw_index(0, 1, 8));
  EXPECT_EQ(1u, suspend(1, 0));
  EXPECT_EQ(8u, rx->rings[1].hw_index);
  EXPECT_EQ(0, sim::fatal_count());
}

// Ring 2 wholly consumed and not yet refilled: the hardware went once round
// (its index right behind the firmware's again, as when every entry was
// posted) and the firmware took all sixteen entries. The indices alone do
// not tell the two apart; the suspend goes on, nothing asserts.
TEST_F(RxSuspend, RemoteRingWhollyConsumedSuspends) {
  start();
  ASSERT_TRUE(sim::hw::mac::advance_hw_index(0, 2, 16));
  rx->rings[2].free = 16;  // the receive records took every entry
  EXPECT_EQ(1u, suspend(1, 0));
  EXPECT_EQ(0, sim::fatal_count());
  resume(1);
}

TEST_F(RxSuspend, ResumeFromAnotherThreadHandsTheDrainToTheReceiveThread) {
  start();
  EXPECT_EQ(1u, suspend(1, 0));
  // From "WLAN RT": message 49 to "WLAN BE" and the pdev barrier.
  ASSERT_TRUE(test_boot::run_on(0, [&] { rx_resume(pdev, 1, 0); }));
  EXPECT_EQ(0u, rx->state);
  EXPECT_TRUE(running());
  EXPECT_EQ(0, sim::fatal_count());
}

// A suspend that went ahead with ring 0 still busy: the drain of the
// resume finds the ring group not idle and leaves the hardware indices to
// the MAC instead of loading them into running rings; receive restarts.
TEST_F(RxSuspend, ARingStillBusyAtTheResumeKeepsItsHardwareIndex) {
  start();
  sim::hw::mac::hold_ring_busy(0, 0, true);
  EXPECT_EQ(5u, suspend(1, 2));
  ASSERT_TRUE(sim::hw::mac::advance_hw_index(0, 0, 3));
  sim::diag_clear();
  ASSERT_TRUE(test_boot::run_on(0, [&] { rx_resume(pdev, 1, 0); }));
  EXPECT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
  EXPECT_EQ(3u, sim::hw::mac::hw_index(0, 0));
  EXPECT_TRUE(sim::diag_contains("rings not stopped, hardware indices kept"));
  EXPECT_EQ(0u, rx->state);
  EXPECT_TRUE(running());
  sim::hw::mac::hold_ring_busy(0, 0, false);
}

}  // namespace

namespace {

// The PCU-overflow callback runs on "WLAN RT" and only logs; the offload
// switch runs on "WLAN BE". Either on another thread is an assert.
TEST_F(RxSuspend, OverflowCallbackLogsTheRingsOnTheControlThread) {
  start();
  uint32_t r = 1;
  ASSERT_TRUE(test_boot::run_on(0, [&] { r = wal_rx_handle_pcu_ovfl_err(pdev); }));
  EXPECT_EQ(0u, r);
  EXPECT_TRUE(sim::diag_contains("rx PCU overflow: pdev 0 ring 1 fw 8 hw 0 fetch 0 free 8 fw_index 8 read 0"));
  expect_assert([&] { wal_rx_handle_pcu_ovfl_err(pdev); }, "wal_rx_handle_pcu_ovfl_err");
}

TEST_F(RxSuspend, OffloadSwitchOutsideTheReceiveThreadAsserts) {
  on_be([] { wal_rx_setup_for_offload(); });
  EXPECT_EQ(0, sim::fatal_count());
  const int before = sim::fatal_count();
  EXPECT_TRUE(test_boot::run_on(0, [] { wal_rx_setup_for_offload(); }));
  EXPECT_EQ(before + 1, sim::fatal_count());
  EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find("wal_rx_setup_for_offload"));
}

}  // namespace
