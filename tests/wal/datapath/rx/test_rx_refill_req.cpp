// The remote ring's refill request: entries still referenced only re-arm
// the timer, a suspended receive or pdev asks nobody, a provider that only
// accepts leaves its entries pending, and one that claims more than asked
// is a broken invariant.
#include <gtest/gtest.h>

#include <string>

#include "core/sim_core.h"
#include "hw/sim_mac_recv.h"
#include "os/cmnos_assert.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/zn_wal_phy_dev_suspend.h"
#include "wal/datapath/rx/rx_test_rings.h"
#include "wal/datapath/rx/zn_wal_rx.h"

namespace {

// A provider ahead of the ring's own (id 1): counts its calls, writes
// `write` and accepts `accept` of what it is asked.
struct Scripted {
  uint32_t calls = 0, last_wanted = 0, write = 0, accept = 0;
};
uint32_t scripted(void* arg, uint64_t* dest, uint32_t wanted, uint32_t* accepted, void*) {
  auto* s = static_cast<Scripted*>(arg);
  ++s->calls;
  s->last_wanted = wanted;
  for (uint32_t i = 0; i < s->write && i < wanted; ++i) dest[i] = 0x7a7a000050000000ull + 0x800 * i;
  *accepted = s->accept;
  return s->write;
}

class RxRefillReq : public rx_test::RingFixture {
 protected:
  void SetUp() override {
    RingFixture::SetUp();
    rx_test::start_rings(pdev);
    ring = &rx->rings[2];
    refill = &rx->refill[2];
    wal_rx_register_refill_provider(1, scripted, &s, nullptr);
  }
  uint32_t request() {
    uint32_t r = 0xffff;
    EXPECT_TRUE(test_boot::run_on(1, [&] { r = rx_ring_req_refill(ring); }));
    return r;
  }
  wal_rx_ring* ring = nullptr;
  wal_rx_ring_refill* refill = nullptr;
  Scripted s;
};

TEST_F(RxRefillReq, EntriesStillReferencedOnlyRearmTheTimer) {
  ring->free = 4;
  refill->held = 4;
  EXPECT_EQ(0u, request());
  EXPECT_EQ(0u, s.calls);
  // The timer asks again after the retry period; still nothing to ask for.
  sim::clock_advance_us(2000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0u, s.calls);
  // One entry no longer referenced: the providers are asked for it alone.
  refill->held = 3;
  s.write = 1;
  EXPECT_EQ(1u, request());
  EXPECT_EQ(1u, s.last_wanted);
  EXPECT_EQ(3, ring->free);
}

TEST_F(RxRefillReq, SuspendedReceiveOrPdevAsksNobody) {
  uint32_t r = 0;
  ASSERT_TRUE(test_boot::run_on(1, [&] { r = rx_suspend(pdev, 2, 0); }));
  ASSERT_EQ(1u, r);
  ring->free = 4;  // as after four delivered buffers
  sim::diag_clear();
  EXPECT_EQ(0u, request());
  EXPECT_EQ(0u, s.calls);
  EXPECT_TRUE(sim::diag_contains("remote ring refill aborted due to RX suspend with 4 free slots"));
  EXPECT_NE(0u, rx->drain_state & WAL_RX_DRAIN_REFILL_PENDING) << "the request waits for the resume";
  // The drain of the resume asks again: this provider gives nothing, the
  // ring's own fills the four entries.
  ASSERT_TRUE(test_boot::run_on(1, [&] { rx_resume(pdev, 2, 0); }));
  EXPECT_EQ(1u, s.calls);
  EXPECT_EQ(0, ring->free);
  EXPECT_EQ(0u, rx->drain_state & WAL_RX_DRAIN_REFILL_PENDING);
  EXPECT_TRUE(sim::diag_contains("BE_PROC: remore ring refilled with 4"));
  ring->free = 4;
  pdev->state_bits |= WAL_PDEV_STATE_SUSPENDED;
  EXPECT_EQ(0u, request());
  EXPECT_EQ(1u, s.calls);
  pdev->state_bits &= ~WAL_PDEV_STATE_SUSPENDED;
  s.write = 4;
  EXPECT_EQ(4u, request());
  EXPECT_EQ(2u, s.calls);
  EXPECT_EQ(0, ring->free);
}

TEST_F(RxRefillReq, AcceptedEntriesStayPendingUntilDelivered) {
  // 8 free entries from index 0 (the firmware index at 15): 4 accepted,
  // none written; the ring's own provider writes the other 4.
  ring->free = 8;
  s.accept = 4;
  const uint32_t written = request();
  EXPECT_EQ(8u, s.last_wanted);
  EXPECT_EQ(4u, refill->pending);
  EXPECT_EQ(4u, written);
  EXPECT_EQ(0, ring->free);
  EXPECT_EQ(0, sim::fatal_count());
}

// A provider whose copy of the buffers completes inside its own call
// (delivering through the ring's refill completion before it returns):
// the delivery waits for the call's entries to be counted, then publishes
// them with the firmware index; the ring's own provider fills the rest.
uint32_t delivers_at_once(void* arg, uint64_t* dest, uint32_t wanted, uint32_t* accepted, void* ring) {
  auto* s = static_cast<Scripted*>(arg);
  ++s->calls;
  const uint32_t n = s->accept < wanted ? s->accept : wanted;
  for (uint32_t i = 0; i < n; ++i) dest[i] = 0x7a7a000050000000ull + 0x800 * i;
  *accepted = n;
  rx_ring_refill_comp_cb(ring, n);
  return 0;
}

TEST_F(RxRefillReq, ADeliveryInsideTheProvidersOwnCallIsSettledAfterIt) {
  Scripted inline_copy;
  inline_copy.accept = 3;
  wal_rx_register_refill_provider(0, delivers_at_once, &inline_copy, nullptr);
  ring->free = 8;  // entries 0-7, the firmware index at 15
  const uint32_t written = request();
  EXPECT_EQ(1u, inline_copy.calls);
  EXPECT_EQ(0u, refill->pending) << "delivered, not pending";
  EXPECT_EQ(5u, written) << "the ring's own provider wrote the other five";
  EXPECT_EQ(0, ring->free);
  EXPECT_EQ(7u, ring->fw_index);
  EXPECT_EQ(7u, sim::hw::mac::fw_index(0, 2)) << "the MAC was given every entry";
  EXPECT_EQ(0x7a7a000050000000ull, ring->entries[0]);
  EXPECT_EQ(0, sim::fatal_count());
}

// A provider that fills its accepted entries later and leaves one of them
// without a buffer (the remote owner's ring held an address of 0): the
// entry is not lent to the MAC; the delivered buffers and the entries the
// next provider stored behind them close up, and the ring knows which
// provider lent each entry.
struct Deferred {
  uint64_t* dest = nullptr;
  void* ring = nullptr;
  uint32_t n = 0;
};
uint32_t defers(void* arg, uint64_t* dest, uint32_t wanted, uint32_t* accepted, void* ring) {
  auto* d = static_cast<Deferred*>(arg);
  if (d->dest) return 0;  // one fetch in flight
  d->dest = dest;
  d->ring = ring;
  d->n = wanted < 4 ? wanted : 4;
  *accepted = d->n;
  return 0;
}

TEST_F(RxRefillReq, ADeliveredEntryWithoutABufferIsGivenUpAndTheRingClosesUp) {
  Deferred d;
  wal_rx_register_refill_provider(0, defers, &d, nullptr);
  ring->free = 8;  // entries 0-7, the firmware index at 15
  s.write = 4;
  EXPECT_EQ(4u, request());
  ASSERT_EQ(4u, d.n);
  EXPECT_EQ(4u, refill->pending);
  EXPECT_EQ(15u, sim::hw::mac::fw_index(0, 2)) << "nothing published while entries are pending";
  const uint64_t host0 = ring->entries[4];
  s.write = 0;
  const uint64_t bufs[4] = {0x7a7a000060000000ull, 0, 0x7a7a000060000800ull, 0x7a7a000060001000ull};
  ASSERT_TRUE(test_boot::run_on(1, [&] {
    for (int i = 0; i < 4; ++i) d.dest[i] = bufs[i];
    rx_ring_refill_comp_cb(d.ring, 4);
  }));
  EXPECT_EQ(0u, refill->pending);
  EXPECT_EQ(1u, rx->counters.empty_refill);
  EXPECT_EQ(bufs[0], ring->entries[0]);
  EXPECT_EQ(bufs[2], ring->entries[1]);
  EXPECT_EQ(bufs[3], ring->entries[2]);
  EXPECT_EQ(host0, ring->entries[3]) << "the next provider's entries moved up";
  EXPECT_EQ(0u, ring->entry_src[0]);
  EXPECT_EQ(1u, ring->entry_src[3]);
  EXPECT_EQ(1u, ring->entry_src[6]);
  // The given-up entry was asked for again at once: the ring's own
  // provider (5) wrote it, and every entry is published.
  EXPECT_NE(0u, ring->entries[7]);
  EXPECT_EQ(5u, ring->entry_src[7]);
  EXPECT_EQ(0, ring->free);
  EXPECT_EQ(7u, ring->fw_index);
  EXPECT_EQ(7u, sim::hw::mac::fw_index(0, 2));
  EXPECT_EQ(0, sim::fatal_count());
}

// A provider that hands back a buffer another owner lent the ring names
// that owner for its entry; the other entries it writes are its own.
uint32_t returns_a_lent_buffer(void*, uint64_t* dest, uint32_t wanted, uint32_t* accepted, void* ring) {
  if (wanted < 2) return 0;
  dest[0] = 0x7a7a000070000000ull;
  dest[1] = 0x7a7a000070000800ull;
  wal_rx_ring_set_entry_owner(ring, &dest[1], 4);
  *accepted = 2;
  return 2;
}

TEST_F(RxRefillReq, AProviderNamesTheOwnerOfABufferThatCameBackToIt) {
  wal_rx_register_refill_provider(0, returns_a_lent_buffer, nullptr, nullptr);
  ring->free = 4;  // entries 0-3
  EXPECT_EQ(2u, request());  // the ring's own provider wrote the last two
  EXPECT_EQ(0x7a7a000070000000ull, ring->entries[0]);
  EXPECT_EQ(0u, ring->entry_src[0]);
  EXPECT_EQ(4u, ring->entry_src[1]);
  EXPECT_EQ(5u, ring->entry_src[2]);
  EXPECT_EQ(5u, ring->entry_src[3]);
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(RxRefillReq, AProviderClaimingMoreThanAskedAsserts) {
  ring->free = 2;
  s.write = 3;
  const int before = sim::fatal_count();
  EXPECT_TRUE(test_boot::run_on(1, [&] { rx_ring_req_refill(ring); }));
  EXPECT_EQ(before + 1, sim::fatal_count());
  EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find("rx_ring_req_refill"));
}

}  // namespace

namespace {

// After each pass is handed over, the remote ring's consumed entries are
// asked for again; entries still held by an open MPDU stay out.
TEST_F(RxRefillReq, EachDeliveredPassAsksForTheEntriesItConsumed) {
  wal_rx_set_mpdu_handler(nullptr, nullptr);
  rx->mpdu_head = nullptr;
  rx->mpdu_tail = &rx->mpdu_head;
  rx->pass_select = WAL_RX_SEL_REMOTE;
  ring->free = 5;
  refill->held = 2;
  s.write = 3;
  ASSERT_TRUE(test_boot::run_on(1, [&] { wal_rx_deliver_mpdus(rx); }));
  EXPECT_EQ(1u, s.calls);
  EXPECT_EQ(3u, s.last_wanted);
  EXPECT_EQ(2, ring->free);
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
