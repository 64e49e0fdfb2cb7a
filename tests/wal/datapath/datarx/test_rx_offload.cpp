// Receive offload: remote-ring frames the offload manager wants to see are
// copied from host memory and decided on; consumed host buffers go back to
// the remote ring through provider 2, the others reach the host through
// data receive. And the per-pdev table of recently sent source addresses.
//
// The test plays the offload manager (its two classifiers), the HTT
// receive path's host-memory copy (over the memory stand-in's blocks) and
// the host side that takes delivered frames.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "os/pool_mgr_api.h"
#include "wal/datapath/datarx/datarx_fixture.h"
#include "wal/datapath/datarx/data_rx_module.h"
#include "wal/datapath/rx/zn_wal_rx_offload.h"

namespace {

using Record = std::array<uint8_t, 28>;

struct Copy {
  uint64_t dst, src;
  uint32_t len;
  rx_offload_copy_cmpl* rec;
};
struct Handed {
  uint32_t pdev;
  uint16_t peer;
  uint8_t vdev, tid;
  uint64_t addr;
  uint32_t len, mode, cls;
  bool mark;
};

// What the stand-ins do and saw.
struct World {
  std::vector<Copy> copies;      // started
  std::vector<Copy> pending;     // started and not completed (deferred mode)
  bool defer = false;
  int refuse = 0;
  uint32_t status_decision = 3, data_decision = 1, data_code = 0;
  uint32_t status_calls = 0, data_calls = 0, seen_len = 0, seen_code_in = 0;
  uint8_t seen_first = 0;
  std::vector<Handed> handed;
  struct {
    uint32_t vdev, peer, tid, copy_len, msdu_len;
    bool no_copy;
  } status_args = {};
};
World* w;

int test_copy(uint64_t dst, uint64_t src, uint32_t len, uint32_t, rx_offload_copy_cmpl* rec) {
  if (w->refuse) return w->refuse;
  const uintptr_t d = sim::mem_phys_to_virt(dst), s = sim::mem_phys_to_virt(src);
  if (!d || !s) return -5;
  std::memcpy(reinterpret_cast<void*>(d), reinterpret_cast<const void*>(s), len);
  w->copies.push_back({dst, src, len, rec});
  if (w->defer)
    w->pending.push_back({dst, src, len, rec});
  else
    rec->fn(rec->arg, 0, rec);
  return 0;
}
uint32_t status_cls(uint32_t vdev_id, uint32_t peer_id, uint32_t tid, uint8_t* frame, uint32_t copy_len,
                    uint32_t msdu_len, uint32_t* code) {
  ++w->status_calls;
  w->seen_code_in = *code;
  w->status_args = {vdev_id, peer_id, tid, copy_len, msdu_len, frame == nullptr};
  return w->status_decision;
}
uint32_t data_cls(uint32_t, uint32_t, uint32_t, const uint8_t* frame, uint32_t len, uint32_t* code) {
  ++w->data_calls;
  w->seen_len = len;
  w->seen_first = frame[0];
  *code = w->data_code;
  return w->data_decision;
}
void host_take(uint32_t pdev, uint16_t peer, uint8_t vdev, uint8_t tid, wal_rx_msdu* list, uint32_t count,
               wal_rx_msdu**, uint32_t mode) {
  for (uint32_t i = 0; i < count && list; ++i, list = list->next) {
    w->handed.push_back({pdev, peer, vdev, tid, (uint64_t)list->paddr_hi << 32 | list->paddr_lo,
                         (list->status & WAL_RX_MSDU_LEN_MASK) >> WAL_RX_MSDU_LEN_SHIFT, mode,
                         (list->status >> WAL_RX_MSDU_CLASS_SHIFT) & 7, (list->status & WAL_RX_MSDU_MARK) != 0});
    list->paddr_lo = list->paddr_hi = WAL_RX_POISON;  // the host took the buffer
  }
}

constexpr uint32_t kStatusBuf = 1u << 18, kKind1 = 1u << 16;

class RxOffload : public datarx_test::DataRxFixture {
 protected:
  void SetUp() override {
    DataRxFixture::SetUp();
    w = &world;
    host = sim::mem_block("offload.host", kHostBufs * kHostBufBytes);
    ASSERT_NE(0u, host.phys);
    frame_off = 4u * pdev->rx_ctxt->rings[2].comp_offsets[9];
    on_be([&] {
      data_rx_register_deliver_cb(host_take);
      rx_offload_register_hifcpy(test_copy);
      rx_offload_module_init(data_cls, status_cls);
    });
    ASSERT_NE(nullptr, g_rx_offload_ctxt);
  }
  void TearDown() override {
    w = nullptr;
    DataRxFixture::TearDown();
  }
  static constexpr uint32_t kHostBufs = 16, kHostBufBytes = 4096;

  // Host buffer i, its frame filled with byte i + 1.
  uint64_t host_buf(uint32_t i, uint32_t len) {
    std::memset(reinterpret_cast<void*>(host.virt + i * kHostBufBytes + frame_off), (int)(i + 1), len);
    return host.phys + i * kHostBufBytes;
  }
  // The remote delivery record: words 1-2 the host buffer, word 3 a byte,
  // the MSDU length and the pdev, word 4 the 16-bit value, TID and 5-bit value.
  static Record record(uint64_t addr, uint32_t len, uint32_t tid = 3, uint32_t v16 = 0x123, uint32_t v5 = 2) {
    Record r{};
    auto put = [&](uint32_t word, uint32_t v) { std::memcpy(r.data() + 4 * word, &v, 4); };
    put(1, (uint32_t)addr);
    put(2, (uint32_t)(addr >> 32));
    put(3, 0x5au << 4 | len << 12);
    put(4, v16 | tid << 16 | v5 << 24);
    put(5, 0xabcd0123);
    return r;
  }
  static uint32_t word(const Record& r, uint32_t i) {
    uint32_t v;
    std::memcpy(&v, r.data() + 4 * i, 4);
    return v;
  }
  void remote(Record& r, uint32_t st1, uint32_t st0 = 0) {
    const uint32_t st[2] = {st0, st1};
    on_be([&] { offloadif_remote_data_handler(r.data(), st); });
  }
  // Returned host buffers, at most `max`.
  std::vector<uint64_t> take_back(uint32_t max) {
    std::vector<uint64_t> out(max + 1, 0);
    uint32_t n = 0, got = 0;
    on_be([&] { got = rx_offload_refill_req(g_rx_offload_ctxt->refill, out.data(), max, &n, nullptr); });
    EXPECT_EQ(got, n);
    out.resize(n);
    return out;
  }
  bool refill_flag() const { return g_rx_offload_ctxt->refill->flags & 1; }
  void complete_pending() {
    while (!world.pending.empty()) {
      Copy c = world.pending.front();
      world.pending.erase(world.pending.begin());
      on_be([&] { c.rec->fn(c.rec->arg, 0, c.rec); });
    }
  }

  World world;
  sim::MemBlock host;
  uint32_t frame_off = 0;
};

// The two decisions: the status path (0 and 1 end there, 3 copies) and the
// data path after the copy (2 consumed: the buffer goes back to the ring;
// 0, 1, 3 delivered through data receive with decision bits 1 and the
// code's bit 0 as the mark); status kind 0 starts the code at 0x120000
// (bit 17: record word 6 bit 5), kind 1 at 0x110000.
TEST_F(RxOffload, StatusAndDataDecisions) {
  const struct {
    uint32_t st1, status_dec, data_dec, code;
    uint32_t w6_low3;   // record word 6 bits 0-2 after the handler
    uint32_t w6_bit5;
    bool copied, handed, returned, mark;
  } cases[] = {
      {kStatusBuf, 0, 1, 0, 0, 1, false, false, false, false},
      {kStatusBuf | kKind1, 1, 1, 0, 1, 0, false, false, false, false},
      {kStatusBuf, 3, 2, 0, 3, 1, true, false, true, false},
      {kStatusBuf, 3, 0, 0, 3, 1, true, true, false, false},
      {kStatusBuf | kKind1, 3, 1, 1, 3, 0, true, true, false, true},
      {kStatusBuf, 3, 3, 0, 3, 1, true, true, false, false},
      // A status decision other than 0, 1 or 3 consumes nothing unseen: the frame goes on.
      {kStatusBuf, 2, 1, 0, 0, 1, false, false, false, false},
      {kStatusBuf, 7, 1, 0, 0, 1, false, false, false, false},
      {0, 3, 1, 0, 0, 0, false, false, false, false},  // no status interest: nothing asked
  };
  uint32_t i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    world = World{};
    world.status_decision = c.status_dec;
    world.data_decision = c.data_dec;
    world.data_code = c.code;
    const uint64_t a = host_buf(i, 100);
    Record r = record(a, 100);
    remote(r, c.st1);
    EXPECT_EQ(c.st1 ? 1u : 0u, world.status_calls);
    if (c.st1) {
      EXPECT_EQ((c.st1 & kKind1) ? 0x110000u : 0x120000u, world.seen_code_in);
      // The record's vdev (5-bit value), peer (16-bit value) and TID; the
      // frame lies in host memory, so there is no copy to offer.
      EXPECT_EQ(2u, world.status_args.vdev);
      EXPECT_EQ(0x123u, world.status_args.peer);
      EXPECT_EQ(3u, world.status_args.tid);
      EXPECT_TRUE(world.status_args.no_copy);
      EXPECT_EQ(0u, world.status_args.copy_len);
      EXPECT_EQ(100u, world.status_args.msdu_len);
    }
    EXPECT_EQ(c.w6_low3, word(r, 6) & 7);
    EXPECT_EQ(c.w6_bit5, (word(r, 6) >> 5) & 1);
    EXPECT_EQ(c.copied ? 1u : 0u, (word(r, 6) >> 3) & 1) << "queued bit";
    EXPECT_EQ(c.copied ? 1u : 0u, world.copies.size());
    if (c.copied) {
      EXPECT_EQ(a + frame_off, world.copies[0].src);
      EXPECT_EQ(100u, world.seen_len);
      EXPECT_EQ(i + 1, world.seen_first);
    }
    ASSERT_EQ(c.handed ? 1u : 0u, world.handed.size());
    if (c.handed) {
      const Handed& h = world.handed[0];
      EXPECT_EQ(a, h.addr);
      EXPECT_EQ(100u, h.len);
      EXPECT_EQ(3u, h.tid);
      EXPECT_EQ(0x123u, h.peer);
      EXPECT_EQ(2u, h.vdev);
      EXPECT_EQ(2u, h.mode);
      EXPECT_EQ(1u, h.cls);
      EXPECT_EQ(c.mark, h.mark);
    }
    const auto back = take_back(4);
    EXPECT_EQ(c.returned ? std::vector<uint64_t>{a} : std::vector<uint64_t>{}, back);
    EXPECT_EQ(0u, g_rx_offload_ctxt->copies_in_flight);
    ++i;
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// A frame of 3000 bytes is copied as 2336.
TEST_F(RxOffload, LongFrameIsCopiedAs2336Bytes) {
  Record r = record(host_buf(1, 3000), 3000);
  remote(r, kStatusBuf);
  ASSERT_EQ(1u, world.copies.size());
  EXPECT_EQ(2336u, world.copies[0].len);
  EXPECT_EQ(2336u, world.seen_len);
  ASSERT_EQ(1u, world.handed.size());
  EXPECT_EQ(3000u, world.handed[0].len);
}

// With the copy heap full of copies in flight and the wait queue full,
// further frames go on to the host uninspected (decision cleared); queued
// ones are copied as space frees, and every inspected frame is delivered.
TEST_F(RxOffload, ExhaustedHeapsLetFramesPassAndQueuedOnesFollow) {
  world.defer = true;
  std::vector<Record> recs;
  uint32_t queued = 0, passed = 0;
  for (uint32_t i = 0; i < 200; ++i) {
    recs.push_back(record(host_buf(i % kHostBufs, 2336), 2336));
    remote(recs.back(), kStatusBuf);
    const uint32_t w6 = word(recs.back(), 6);
    if ((w6 >> 3) & 1) ++queued;
    else if ((w6 & 7) == 0) ++passed;
  }
  EXPECT_GT(passed, 0u);
  EXPECT_EQ(200u, queued + passed);
  EXPECT_LT(world.copies.size(), (size_t)queued) << "the copy heap bounds the copies in flight";
  EXPECT_GT(g_rx_offload_ctxt->queued, 0u);
  complete_pending();
  EXPECT_EQ((size_t)queued, world.copies.size());
  EXPECT_EQ((size_t)queued, world.handed.size());
  EXPECT_EQ(0u, g_rx_offload_ctxt->queued);
  EXPECT_EQ(0u, g_rx_offload_ctxt->copies_in_flight);
  EXPECT_EQ(0, sim::fatal_count());
}

// A copy the copy service refuses does not stop the firmware: the frame
// reaches the host uninspected, counted.
TEST_F(RxOffload, RefusedCopyDeliversTheFrameUninspected) {
  world.refuse = -1;
  const uint64_t a = host_buf(2, 64);
  Record r = record(a, 64);
  remote(r, kStatusBuf);
  EXPECT_EQ(0u, world.data_calls);
  ASSERT_EQ(1u, world.handed.size());
  EXPECT_EQ(a, world.handed[0].addr);
  EXPECT_EQ(1u, g_rx_offload_ctxt->copy_refused);
  EXPECT_EQ(0u, g_rx_offload_ctxt->copies_in_flight);
  EXPECT_EQ(0, sim::fatal_count());
}

// Three consumed frames and a refill request for two: two addresses, the
// flag stays; the next request gives the third and clears it.
TEST_F(RxOffload, RefillHandsConsumedBuffersBackInOrder) {
  world.data_decision = 2;
  std::vector<uint64_t> addrs;
  for (uint32_t i = 0; i < 3; ++i) {
    addrs.push_back(host_buf(i, 60));
    Record r = record(addrs.back(), 60);
    remote(r, kStatusBuf);
  }
  EXPECT_TRUE(refill_flag());
  EXPECT_EQ((std::vector<uint64_t>{addrs[0], addrs[1]}), take_back(2));
  EXPECT_TRUE(refill_flag());
  EXPECT_EQ((std::vector<uint64_t>{addrs[2]}), take_back(2));
  EXPECT_FALSE(refill_flag());
  EXPECT_TRUE(take_back(2).empty());
}

// A consumed frame that finds all 512 slots full keeps its host buffer
// until the ring takes buffers back; nothing asserts, nothing is lost.
TEST_F(RxOffload, FullReturnRecordHoldsTheBufferUntilSlotsFree) {
  world.data_decision = 2;
  auto addr = [&](uint32_t i) { return host.phys + i * 64; };
  for (uint32_t i = 0; i < 513; ++i) {
    Record r = record(addr(i), 16);
    remote(r, kStatusBuf);
  }
  EXPECT_EQ(0, sim::fatal_count());
  EXPECT_EQ(513u, world.data_calls);
  EXPECT_EQ(1u, g_rx_offload_ctxt->held_consumed);
  const auto first = take_back(512);
  ASSERT_EQ(512u, first.size());
  EXPECT_EQ(addr(0), first.front());
  EXPECT_EQ(addr(511), first.back());
  const auto second = take_back(512);
  ASSERT_EQ(1u, second.size());
  EXPECT_EQ(addr(512), second[0]);
}

// A delivery that finds no delivery element returns the host buffer to the
// ring instead of asserting.
TEST_F(RxOffload, NoDeliveryElementReturnsTheBuffer) {
  std::vector<void*> taken;
  on_be([&] {
    while (void* p = _pool_alloc(g_wal_soc->rx_reorder_pool24)) taken.push_back(p);
  });
  const uint64_t a = host_buf(3, 80);
  Record r = record(a, 80);
  remote(r, kStatusBuf);
  EXPECT_TRUE(world.handed.empty());
  EXPECT_EQ(1u, g_rx_offload_ctxt->deliver_dropped);
  EXPECT_EQ((std::vector<uint64_t>{a}), take_back(4));
  EXPECT_EQ(0, sim::fatal_count());
}

// ---- the recent-address table ----------------------------------------------------------------

class RxOffloadAddr : public datarx_test::DataRxFixture {
 protected:
  // 02:00:00:00:00:x: bytes 0-1 0x0002, 2-3 0, 4-5 x << 8: every x hashes to slot 2.
  static std::array<uint8_t, 6> same_hash(uint8_t x) { return {0x02, 0, 0, 0, 0, x}; }
  uint32_t add(const std::array<uint8_t, 6>& a) {
    uint32_t rc = 9;
    on_be([&] { rc = rx_offload_addr_add(pdev, a.data()); });
    return rc;
  }
  int32_t find(const std::array<uint8_t, 6>& a) {
    int32_t rc = -9;
    on_be([&] { rc = rx_offload_addr_find(pdev, a.data()); });
    return rc;
  }
  rx_offload_addr_table* table() { return static_cast<rx_offload_addr_table*>(pdev->rx_ctxt->offload); }
  void tick() {
    sim::clock_advance_us(1000 * 1000);  // one aging period (1000 ms by default)
    ASSERT_TRUE(sim::wait_idle());
  }
  bool armed() { return table()->timer.next != CMNOS_TIMER_NOT_ARMED; }
};

// An address added at an empty table arms the aging timer; after two
// periods without being added again the slot is invalid and the timer stops.
TEST_F(RxOffloadAddr, AgingTimerRunsWhileAddressesLive) {
  ASSERT_NE(nullptr, table());
  EXPECT_EQ(64u, table()->n);
  const auto a = same_hash(1);
  EXPECT_FALSE(armed());
  EXPECT_EQ(0u, add(a));
  EXPECT_TRUE(armed());
  EXPECT_EQ(2, find(a));
  tick();
  EXPECT_EQ(2, find(a));
  tick();
  EXPECT_EQ(-1, find(a));
  EXPECT_EQ(0u, table()->used);
  EXPECT_FALSE(armed());
}

// Aging leaves holes in a probe run: an address stored behind them is still
// found, and adding it again neither duplicates it nor grows the count.
TEST_F(RxOffloadAddr, LookupsProbePastAgedHoles) {
  const auto a1 = same_hash(1), a2 = same_hash(2), a3 = same_hash(3);
  for (const auto& a : {a1, a2, a3}) EXPECT_EQ(0u, add(a));
  EXPECT_EQ(2, find(a1));
  EXPECT_EQ(3, find(a2));
  EXPECT_EQ(4, find(a3));
  tick();                      // all three lose their seen bit
  EXPECT_EQ(0u, add(a3));      // a3 seen again
  tick();                      // a1 and a2 age out: holes at slots 2 and 3
  EXPECT_EQ(1u, table()->used);
  EXPECT_EQ(-1, find(a1));
  EXPECT_EQ(4, find(a3));
  EXPECT_EQ(0u, add(a3));
  EXPECT_EQ(1u, table()->used);
  EXPECT_EQ(4, find(a3));
}

// A table whose every slot is valid refuses a new address with 1; a stored
// one is still accepted.
TEST_F(RxOffloadAddr, FullTableRefusesANewAddress) {
  for (uint32_t i = 0; i < 64; ++i) {
    const std::array<uint8_t, 6> a = {0x02, 0x11, 0x22, 0x33, (uint8_t)(i >> 8), (uint8_t)i};
    ASSERT_EQ(0u, add(a)) << i;
  }
  EXPECT_EQ(64u, table()->used);
  EXPECT_EQ(1u, add({0x02, 0x44, 0x55, 0x66, 0x77, 0x88}));
  EXPECT_EQ(0u, add({0x02, 0x11, 0x22, 0x33, 0, 7}));
  EXPECT_EQ(64u, table()->used);
}

}  // namespace
