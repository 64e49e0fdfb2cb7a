// Receive rings of a pdev: the status ring the receive attach makes, ring
// sizes and component layouts, refill and wrap of the local ring, popping
// and discarding an MSDU's buffers (also more than 16 of them), the remote
// ring's providers and its first refill, and the refusals of a host ring
// configuration the MAC cannot take.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "buf/wlan_buf.h"
#include "hw/sim_mac_recv.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread_msg.h"
#include "os/plat_mem_region.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "whal/whal_recv.h"
#include "tests/support/rx_bufs.h"
#include "wal/datapath/rx/rx_test_rings.h"

namespace {

using sim::hw::mac::fw_index;
using sim::hw::mac::ring_entry;
using sim::hw::mac::ring_view;

class RxRing : public rx_test::RingFixture {
 protected:
  // `n` network buffers of 2208-byte blocks in DMA memory, chained through `link`.
  buf_pool_chain make_bufs(uint32_t n) { return rx_bufs::make(n, descs); }
  uint64_t data_phys(const wlan_buf_desc* d) { return convert_virt_to_phys((uintptr_t)d->block + 96); }
  // The local ring the device initialisation would set up: 2112-byte
  // buffers, components 27 words in.
  wal_rx_ring* local_ring(uint32_t highest) {
    wal_rx_ring* r = nullptr;
    on_be([&] { r = wal_rx_ring_setup(pdev, 1, 2112, 27, nullptr, nullptr, highest); });
    return r;
  }
  // A free MSDU record whose status buffer says it holds `bufs` buffers of ring 1.
  wal_rx_msdu* record(uint32_t bufs) {
    wal_rx_msdu* m = rx->free_head;
    rx->free_head = m->next;
    m->next = nullptr;
    const uint32_t w1 = (bufs - 1) << 8;
    memcpy(m->status_buf + 4, &w1, 4);
    return m;
  }
  std::vector<std::unique_ptr<wlan_buf_desc>> descs;
};

TEST_F(RxRing, AttachMakesTheStatusRingOfOneBufferPerEntry) {
  // 128 records by default: 128 entries of 576-byte buffers, all but the
  // last for the MAC to fill.
  const sim::hw::mac::RxRingView v = ring_view(0, 0);
  ASSERT_EQ(128u, v.size);
  EXPECT_EQ(576u / 4, v.buf_words);
  EXPECT_TRUE(v.enabled);
  EXPECT_EQ(127u, fw_index(0, 0));
  uint64_t prev = 0;
  for (uint32_t i = 0; i < 128; ++i) {
    const uint64_t e = ring_entry(0, 0, i);
    ASSERT_EQ(0u, e % 64) << i;
    if (i) {
      ASSERT_EQ(prev + 576, e) << i;  // one block, laid out in order
    }
    prev = e;
  }
  // The status components laid end to end from offset 0 (words): 0 at 0,
  // 1 at 1, 4 at 3, 2 at 6, 3 at 11, 5 at 25, 6 at 26, 7 at 36, 8 at 73;
  // 532 bytes; packet select 0x3f and threshold 128 - 16 - 16 = 96.
  const wal_rx_ring& r0 = rx->rings[0];
  const uint16_t want[9] = {0, 1, 6, 11, 3, 25, 26, 36, 73};
  for (uint32_t c = 0; c < 9; ++c) EXPECT_EQ(want[c], r0.comp_offsets[c]) << c;
  EXPECT_EQ(532u, r0.header_size);
  EXPECT_EQ(0x3fu | 96u << 8, r0.select);
  // Rings 1 and 2 are not there yet: receive is not started.
  EXPECT_FALSE(wal_rx_hw_ready(rx));
  EXPECT_FALSE(v.group_enabled);
  expect_assert([&] { wal_rx_ring_setup(pdev, 0, 576, 0, nullptr, nullptr, 127); }, "wal_rx_ring_setup");
}

TEST_F(RxRing, SizesArePowersOfTwoAboveTheHighestIndexAndHostLayoutsAreChecked) {
  // Ring 2 waits for its first buffers, so it can be set up again.
  const uint8_t list[] = {0, 9, 0xff};
  const struct {
    uint32_t highest, size;
  } sizes[] = {{0, 2}, {1, 2}, {2, 4}, {1023, 1024}, {1024, 2048}};
  for (const auto& c : sizes) {
    wal_rx_ring* r = nullptr;
    on_be([&] { r = wal_rx_ring_setup(pdev, 2, 2048, 0, list, nullptr, c.highest); });
    ASSERT_NE(nullptr, r) << c.highest;
    EXPECT_EQ(c.size, r->size) << c.highest;
    EXPECT_EQ(c.size, (uint32_t)r->free);
    EXPECT_EQ(0x0cu | (c.size / 4 & 0xff) << 8, r->select) << c.highest;
    EXPECT_EQ(WAL_RX_RING_F_AWAIT_REFILL, r->flags);
  }
  // What the host may send that the MAC cannot lay out is refused, not fatal.
  const uint8_t frame_first[] = {9, 0, 0xff};
  uint8_t unterminated[40];
  memset(unterminated, 1, sizeof unterminated);
  const uint16_t far_offsets[10] = {600, 0, 0, 0, 0, 0, 0, 0, 0, 601};
  const struct {
    const char* what;
    const uint8_t* list;
    const uint16_t* offs;
    uint32_t highest;
  } refused[] = {
      {"frame not last", frame_first, nullptr, 63},
      {"no end", unterminated, nullptr, 63},
      {"component outside the buffer", list, far_offsets, 63},
      {"too many entries", list, nullptr, 0x4000},
  };
  for (const auto& c : refused) {
    wal_rx_ring* r = reinterpret_cast<wal_rx_ring*>(1);
    on_be([&] { r = wal_rx_ring_setup(pdev, 2, 2048, 0, c.list, c.offs, c.highest); });
    EXPECT_EQ(nullptr, r) << c.what;
  }
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(RxRing, LocalRingRefillWrapsAndAPoppedMsduGoesBackOnDiscard) {
  wal_rx_ring* r = local_ring(7);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(8u, ring_view(0, 1).size);
  EXPECT_EQ(2112u / 4, ring_view(0, 1).buf_words);
  EXPECT_EQ(27u, r->comp_offsets[0]);  // the status word at the status offset
  EXPECT_EQ(28u, r->comp_offsets[9]);  // then the frame
  EXPECT_EQ(4u, r->header_size);
  buf_pool_chain c = make_bufs(5);
  std::vector<wlan_buf_desc*> b;
  for (wlan_buf_desc* d = c.head; d; d = d->link) b.push_back(d);
  on_be([&] { wal_rx_ring_reque_buffers(r, &c); });
  EXPECT_EQ(0u, c.count);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(data_phys(b[i]), ring_entry(0, 1, i)) << i;
    EXPECT_EQ(b[i]->block + 96, b[i]->data);
    EXPECT_EQ(2112u, b[i]->length);
  }
  EXPECT_EQ(5u, fw_index(0, 1));
  EXPECT_EQ(3, r->free);

  // One MSDU of 1000 bytes in the first buffer: the status offset and the
  // status word are cut from its front.
  wal_rx_msdu* m = record(1);
  int32_t rc = 1;
  on_be([&] { rc = rx_ring_msdu_pop(rx, r, m, nullptr, 1000); });
  EXPECT_EQ(0, rc);
  EXPECT_EQ(b[0], m->buf_head);
  EXPECT_EQ(b[0]->block + 96 + 108 + 4, b[0]->data);
  EXPECT_EQ(1000u, b[0]->length);
  EXPECT_EQ(1000u, (m->status & WAL_RX_MSDU_LEN_MASK) >> WAL_RX_MSDU_LEN_SHIFT);
  EXPECT_EQ(4, r->free);
  on_be([&] { rx_ring_msdu_discard(rx, r, m); });
  EXPECT_EQ(nullptr, m->buf_head);
  EXPECT_EQ(data_phys(b[0]), ring_entry(0, 1, 5));
  EXPECT_EQ(6u, fw_index(0, 1));
  EXPECT_EQ(1u, pdev->rx_counters.bufs_discarded);

  // Two more: the firmware index wraps from 7 to 0.
  buf_pool_chain two = make_bufs(2);
  const uint64_t last = data_phys(two.tail);
  on_be([&] { wal_rx_ring_reque_buffers(r, &two); });
  EXPECT_EQ(last, ring_entry(0, 1, 7));
  EXPECT_EQ(0u, fw_index(0, 1));
  EXPECT_EQ(1, r->free);
  // A list longer than the free entries asserts before any entry changes.
  buf_pool_chain more = make_bufs(2);
  expect_assert([&] { wal_rx_ring_reque_buffers(r, &more); }, "wal_rx_ring_reque_buffers");
  EXPECT_EQ(data_phys(b[0]), ring_entry(0, 1, 0));
}

TEST_F(RxRing, AnMsduOfTwentyBuffersKeepsAndReturnsEveryOne) {
  wal_rx_ring* r = local_ring(31);
  ASSERT_NE(nullptr, r);
  buf_pool_chain c = make_bufs(24);
  on_be([&] { wal_rx_ring_reque_buffers(r, &c); });
  EXPECT_EQ(24u, fw_index(0, 1));
  // The status says 20 buffers of ring 1: all 20 move into the record (a
  // four-bit count would keep 4 of them) and all go back on discard.
  wal_rx_msdu* m = record(20);
  int32_t rc = -1;
  on_be([&] { rc = rx_ring_msdu_pop(rx, r, m, nullptr, 1500); });
  EXPECT_EQ(0, rc);
  EXPECT_EQ(20u, m->bufs_held);
  EXPECT_EQ(28, r->free);
  on_be([&] { rx_ring_msdu_discard(rx, r, m); });
  EXPECT_EQ(0u, m->bufs_held);
  EXPECT_EQ(20u, pdev->rx_counters.bufs_discarded);
  EXPECT_EQ((24u + 20u) % 32, fw_index(0, 1));
  EXPECT_EQ(32 - 24, r->free);
  EXPECT_EQ(0, sim::fatal_count());
}

// A provider that writes `give` tagged addresses at once.
struct Provider {
  uint32_t id, give, asked = 0, last_count = 0;
  uint64_t next_addr;
  std::vector<uint32_t>* order;
};
uint32_t provide(void* arg, uint64_t* dest, uint32_t count, uint32_t* accepted, void*) {
  auto* p = static_cast<Provider*>(arg);
  ++p->asked;
  p->last_count = count;
  p->order->push_back(p->id);
  const uint32_t n = p->give < count ? p->give : count;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t a = p->next_addr;
    p->next_addr += 0x800;
    memcpy(&dest[i], &a, 8);
  }
  *accepted = n;
  return n;
}

TEST_F(RxRing, RemoteRingTakesItsFirstBuffersFromTheProvidersInIdOrder) {
  std::vector<uint32_t> order;
  Provider host{5, 100, 0, 0, 0x7a7a000040000000ull, &order};
  Provider ipa{4, 10, 0, 0, 0x7a7a000080000000ull, &order};
  Provider odd{3, 1, 0, 0, 0x1111000000001000ull, &order};  // another owner's tag
  wal_rx_buf_deliver_fn deliver = nullptr;
  wal_rx_register_refill_provider(5, provide, &host, &deliver);
  wal_rx_register_refill_provider(4, provide, &ipa, nullptr);
  wal_rx_register_refill_provider(5, provide, &host, nullptr);  // kept once
  EXPECT_EQ(&rx_ring_refill_comp_cb, deliver);
  const uint8_t list[] = {0, 9, 0xff};
  ASSERT_NE(nullptr, local_ring(15));
  wal_rx_ring* r = nullptr;
  on_be([&] { r = wal_rx_ring_setup(pdev, 2, 2048, 0, list, nullptr, 15); });
  ASSERT_NE(nullptr, r);
  sim::clock_advance_us(1);  // the first refill runs from the ring's timer
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ((std::vector<uint32_t>{4, 5}), order);
  EXPECT_EQ(16u, ipa.last_count);
  EXPECT_EQ(6u, host.last_count);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(0x7a7a000080000000ull + 0x800 * i, ring_entry(0, 2, i)) << i;
  for (uint32_t i = 10; i < 16; ++i) EXPECT_EQ(0x7a7a000040000000ull + 0x800 * (i - 10), ring_entry(0, 2, i)) << i;
  EXPECT_EQ(15u, fw_index(0, 2));
  EXPECT_TRUE(ring_view(0, 2).enabled);
  // All three rings programmed: receive started.
  EXPECT_TRUE(wal_rx_hw_ready(rx));
  EXPECT_TRUE(ring_view(0, 0).group_enabled);
  EXPECT_TRUE(ring_view(0, 0).pcu_running);

  // With 8 entries free and the firmware index at 13 a request asks for
  // entries 14 and 15 only (it never wraps the ring). A buffer without the
  // owner's tag is refused and the next provider fills the entry.
  wal_rx_register_refill_provider(3, provide, &odd, nullptr);
  r->free = 8;
  r->fw_index = 13;
  order.clear();
  uint32_t written = 0;
  on_be([&] { written = rx_ring_req_refill(r); });
  EXPECT_EQ((std::vector<uint32_t>{3, 4}), order);
  EXPECT_EQ(2u, odd.last_count);
  EXPECT_EQ(2u, ipa.last_count);
  EXPECT_EQ(2u, written);
  EXPECT_EQ(0x7a7a000080000000ull + 0x800 * 10, ring_entry(0, 2, 14));
  EXPECT_EQ(0x7a7a000080000000ull + 0x800 * 11, ring_entry(0, 2, 15));
  EXPECT_EQ(15u, fw_index(0, 2));
  EXPECT_EQ(6, r->free);
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace

namespace {

// Logical receive-filter bits and the MAC filter bits they stand for: 0-2
// as they are, 3 -> 5, 4 -> 17, 5 -> 13, 6 -> 8; from 7 on the pdev's word only.
TEST_F(RxRing, FilterBitsMapToTheMacFilter) {
  const struct {
    uint32_t logical, mac;
  } rows[] = {{1u << 0, 1u << 0}, {1u << 1, 1u << 1}, {1u << 2, 1u << 2}, {1u << 3, 1u << 5},
              {1u << 4, 1u << 17}, {1u << 5, 1u << 13}, {1u << 6, 1u << 8}, {1u << 7, 0}, {1u << 16, 0}};
  for (const auto& r : rows) {
    const uint32_t before = g_whal_rx_cfg_shadow[0].rx_filter_mask & ~r.mac;
    on_be([&] { wal_rx_filter_set_bits(pdev, r.logical); });
    EXPECT_EQ(before | r.mac, g_whal_rx_cfg_shadow[0].rx_filter_mask) << r.logical;
    EXPECT_EQ(r.logical, pdev->rx_filter_bits & r.logical);
    on_be([&] { wal_rx_filter_clear_bits(pdev, r.logical); });
    EXPECT_EQ(before, g_whal_rx_cfg_shadow[0].rx_filter_mask) << r.logical;
    EXPECT_EQ(0u, pdev->rx_filter_bits & r.logical);
  }
}

// The MPDU handler and the per-peer flush reach every pdev's receive side.
void mpdu_hook(void*, wal_pdev*, wal_rx_msdu*, wal_rx_msdu*, uint32_t) {}
void flush_hook(void*, void*, uint32_t) {}
class RxTwoMacs : public wal_test::WalFixture {};
TEST_F(RxTwoMacs, HooksReachEveryPdev) {
  boot(wal_test::kTwoMacs);
  ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
  int arg = 0;
  wal_rx_set_mpdu_handler(mpdu_hook, &arg);
  wal_rx_set_peer_flush_handler(flush_hook, &arg);
  for (uint32_t m = 0; m < 2; ++m) {
    const wal_rx_ctxt* rx = g_wal_soc->pdev[m]->rx_ctxt;
    ASSERT_NE(nullptr, rx);
    EXPECT_EQ(&mpdu_hook, rx->mpdu_handler);
    EXPECT_EQ(&arg, rx->mpdu_handler_arg);
    EXPECT_EQ(&flush_hook, rx->peer_flush_handler);
    EXPECT_EQ(8u, rx->max_passes);
    EXPECT_EQ(0x5000004u, rx->filter & 0x5000004u);
  }
}

}  // namespace

namespace {

// MSDU records handed back go to the remote ring at the next firmware
// slots; a record whose buffer was already handed to the host (both
// address words 0xcafebabe) is skipped and not counted. The stall sampler
// counts calls that find the remote ring's indices equal and unchanged.
TEST_F(RxRing, RemoteRecordsReturnToTheRingAndAStalledRingIsCounted) {
  std::vector<uint32_t> order;
  Provider host{5, 100, 0, 0, 0x7a7a000040000000ull, &order};
  wal_rx_register_refill_provider(5, provide, &host, nullptr);
  const uint8_t list[] = {0, 9, 0xff};
  ASSERT_NE(nullptr, local_ring(15));
  wal_rx_ring* r = nullptr;
  on_be([&] { r = wal_rx_ring_setup(pdev, 2, 2048, 0, list, nullptr, 7); });
  sim::clock_advance_us(1);
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(0, r->free);
  ASSERT_EQ(7u, fw_index(0, 2));
  // The MAC used three entries; their records come back, the middle one
  // already handed to the host.
  r->free = 3;
  wal_rx_msdu* m[3];
  for (uint32_t i = 0; i < 3; ++i) {
    m[i] = record(1);
    m[i]->paddr_lo = 0x100 * (i + 1);
    m[i]->paddr_hi = 0x7a7a0000;
    if (i) m[i - 1]->next = m[i];
  }
  m[1]->paddr_lo = m[1]->paddr_hi = WAL_RX_POISON;
  uint32_t n = 0;
  on_be([&] { n = rx_ring_amsdu_discard(rx, r, m[0], nullptr); });
  EXPECT_EQ(2u, n);
  EXPECT_EQ(0x7a7a000000000100ull, ring_entry(0, 2, 0));
  EXPECT_EQ(0x7a7a000000000300ull, ring_entry(0, 2, 1));
  EXPECT_EQ(1u, fw_index(0, 2));
  EXPECT_EQ(1, r->free);
  EXPECT_EQ(2u, pdev->rx_counters.remote_returned);
  for (wal_rx_msdu* x : m) EXPECT_EQ(WAL_RX_POISON, x->paddr_lo);

  // Hardware and firmware index equal, three samples: the second and third count.
  sim::hw::mac::advance_hw_index(0, 2, 1);
  ASSERT_EQ(sim::hw::mac::hw_index(0, 2), fw_index(0, 2));
  uint32_t ring_num = 0;
  for (int i = 0; i < 3; ++i) on_be([&] { ring_num = wal_rx_ring_dump_indices(pdev); });
  EXPECT_EQ(2u, ring_num);
  EXPECT_EQ(2u, pdev->rx_counters.stall_count);
  sim::hw::mac::advance_hw_index(0, 2, 1);
  on_be([&] { wal_rx_ring_dump_indices(pdev); });
  EXPECT_EQ(0u, pdev->rx_counters.stall_count);
  EXPECT_EQ(0, sim::fatal_count());
}

// Records that wait for delivery while the providers refill the entries
// they freed: the ring is full again when they are discarded. A discard
// puts no buffer into an entry the ring does not have free; each waits as
// its provider's, counted, and the next request puts the waiting buffers
// back first, before the providers are asked.
TEST_F(RxRing, ADiscardIntoAFullRemoteRingKeepsTheBuffersForTheNextRequest) {
  std::vector<uint32_t> order;
  Provider host{5, 100, 0, 0, 0x7a7a000040000000ull, &order};
  wal_rx_register_refill_provider(5, provide, &host, nullptr);
  const uint8_t list[] = {0, 9, 0xff};
  ASSERT_NE(nullptr, local_ring(15));
  wal_rx_ring* r = nullptr;
  on_be([&] { r = wal_rx_ring_setup(pdev, 2, 2048, 0, list, nullptr, 7); });
  sim::clock_advance_us(1);
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(0, r->free);
  // The MAC filled three entries; their records hold the buffers, and the
  // request after the pass refills the three entries.
  r->free = 3;
  wal_rx_msdu* m[3];
  for (uint32_t i = 0; i < 3; ++i) {
    m[i] = record(1);
    m[i]->paddr_lo = 0x100 * (i + 1);
    m[i]->paddr_hi = 0x7a7a0000;
    m[i]->provider = 4;
    if (i) m[i - 1]->next = m[i];
  }
  uint32_t written = 0;
  on_be([&] { written = rx_ring_req_refill(r); });
  ASSERT_EQ(3u, written);
  ASSERT_EQ(0, r->free);
  std::vector<uint64_t> before;
  for (uint32_t i = 0; i < 8; ++i) before.push_back(ring_entry(0, 2, i));
  const uint32_t fw_before = fw_index(0, 2);
  // The records are discarded into the full ring.
  uint32_t n = 0;
  on_be([&] { n = rx_ring_amsdu_discard(rx, r, m[0], nullptr); });
  EXPECT_EQ(3u, n);
  EXPECT_EQ(0, sim::fatal_count());
  EXPECT_EQ(0, r->free);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(before[i], ring_entry(0, 2, i)) << i;
  EXPECT_EQ(fw_before, fw_index(0, 2));
  EXPECT_EQ(3u, rx->counters.remote_no_slot);
  EXPECT_EQ(0u, rx->counters.remote_back_lost);
  for (wal_rx_msdu* x : m) EXPECT_EQ(WAL_RX_POISON, x->paddr_lo);
  // Two entries free up: the next request puts two waiting buffers back,
  // as the provider's that lent them, and asks no provider.
  r->free = 2;
  const uint32_t asked = host.asked;
  on_be([&] { rx_ring_req_refill(r); });
  EXPECT_EQ(asked, host.asked);
  EXPECT_EQ(0, r->free);
  EXPECT_EQ(0x7a7a000000000100ull, ring_entry(0, 2, (fw_before + 1) & 7));
  EXPECT_EQ(0x7a7a000000000200ull, ring_entry(0, 2, (fw_before + 2) & 7));
  EXPECT_EQ(4u, r->entry_src[(fw_before + 1) & 7]);
  EXPECT_EQ((fw_before + 2) & 7, fw_index(0, 2));
  // One more entry: the last waiting buffer, then the provider for the rest.
  r->free = 3;
  on_be([&] { rx_ring_req_refill(r); });
  EXPECT_EQ(0x7a7a000000000300ull, ring_entry(0, 2, (fw_before + 3) & 7));
  EXPECT_EQ(asked + 1, host.asked);
  EXPECT_EQ(0, r->free);
  EXPECT_EQ(0, sim::fatal_count());
}

// Buffers of the buffer layer arrive on "WLAN BE" by thread message 0.
TEST_F(RxRing, MessageZeroPostsAChainIntoItsRing) {
  wal_rx_ring* r = local_ring(7);
  ASSERT_NE(nullptr, r);
  buf_pool_chain c = make_bufs(3);
  const uint64_t first = data_phys(c.head);
  const wlan_buf_rx_ring_msg msg = {r, c.head, c.tail, c.count};
  cmnos_thread_ctxt* be = wlan_thread_get(1);
  void* buf = cmnos_thread_msg_buf_alloc(be, 0, sizeof msg);
  ASSERT_NE(nullptr, buf);
  memcpy(buf, &msg, sizeof msg);
  cmnos_thread_msg_buf_send(be);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(first, ring_entry(0, 1, 0));
  EXPECT_EQ(3u, fw_index(0, 1));
  EXPECT_EQ(3u, pdev->rx_counters.bufs_posted_local);
}

}  // namespace
