// Copy-engine rings against the copy-engine model: ring arithmetic at the
// wrap, gather sends and byte swap, receive reaping, host-not-draining.
#include "ce/ce_host.h"
#include "ce_test_util.h"

using namespace ce_test;

namespace {

constexpr uint32_t kOwnerRt = 0x20;

class CeRing : public CeFixture {
 protected:
  host::ce::CeHost host;
  // Sends `len` pattern bytes from a fresh firmware buffer; returns _CE_send's result.
  int send_one(CE_state* ce, uint32_t len, uint32_t seed, void* ctx = nullptr) {
    TestBuf b = new_buf();
    std::vector<uint8_t> p = pattern(len, seed);
    std::memcpy(b.desc->data, p.data(), len);
    uintptr_t v = (uintptr_t)b.desc->data;
    return _CE_send(ce, ctx ? ctx : b.desc, (uint32_t)v, (uint32_t)(v >> 32), len, seed, CE_FLAG_VIRT_ADDR);
  }
};

TEST_F(CeRing, EntryCountsRoundUpToPowersOfTwo) {
  struct {
    uint32_t asked, got;
  } cases[] = {{1, 1}, {2, 2}, {3, 4}, {24, 32}, {32, 32}, {33, 64}, {1000, 1024}};
  for (auto c : cases) EXPECT_EQ(c.got, roundup_pwr2(c.asked)) << c.asked;
}

// Rings of each size hold n - 1 entries; the free count stays right while
// the indices wrap several times, and every transfer reaches the host in order.
TEST_F(CeRing, FreeEntriesAcrossTheWrap) {
  const uint32_t sizes[] = {2, 4, 8, 32};
  uint32_t engine = 0;
  for (uint32_t n : sizes) {
    run_on(WLAN_THREAD_RT, [&] {
      CE_attr a = {kOwnerRt, 0, n, 2048, 0};
      CE_state* ce = _CE_init(engine, &a);
      ASSERT_NE(nullptr, ce);
      ASSERT_EQ(n, ce->src_ring->nentries);
      uint32_t seed = 0;
      for (uint32_t round = 0; round < 3; ++round) {
        for (uint32_t i = 0; i + 1 < n; ++i) {
          EXPECT_EQ(n - 1 - i, g_ce_ops.src_free_entries(ce));
          EXPECT_EQ(0, send_one(ce, 100 + i, seed++));
        }
        EXPECT_EQ(0u, g_ce_ops.src_free_entries(ce));
        EXPECT_EQ(-1, send_one(ce, 10, 999));  // the last entry is never filled
        // The host takes everything; the entries come back through the reap.
        host.post_rx(engine, n - 1);
        EXPECT_EQ(n - 1, g_ce_ops.src_pending(ce));
        for (uint32_t i = 0; i + 1 < n; ++i) {
          void* ctx;
          uintptr_t buf;
          uint32_t nbytes, xid;
          void* arg;
          EXPECT_EQ(0, g_ce_ops.completed_send_next(ce, &ctx, &buf, &nbytes, &arg, &xid));
          EXPECT_EQ(100 + i, nbytes);
        }
        EXPECT_EQ(n - 1, g_ce_ops.src_free_entries(ce));
        auto msgs = host.reap_rx(engine, false);
        ASSERT_EQ(n - 1, msgs.size());
        for (uint32_t i = 0; i < msgs.size(); ++i) {
          EXPECT_EQ(pattern(100 + i, seed - (n - 1) + i), msgs[i].bytes);
          EXPECT_EQ(seed - (n - 1) + i, msgs[i].transfer_id);
        }
      }
    });
    ++engine;
  }
}

// Gather comes from the send flag, byte swap from the engine attribute alone:
// inner fragments of a send list are not swapped on an engine without swap.
TEST_F(CeRing, SendListGathersWithoutSwappingInnerFragments) {
  struct Case {
    uint32_t attr;
    bool swap;
  } cases[] = {{kOwnerRt, false}, {kOwnerRt | CE_ATTR_BYTE_SWAP, true}};
  uint32_t engine = 0;
  for (const Case& c : cases) {
    run_on(WLAN_THREAD_RT, [&] {
      CE_attr a = {c.attr, 0, 8, 2048, 0};
      CE_state* ce = _CE_init(engine, &a);
      CE_sendlist list;
      g_ce_ops.sendlist_init(&list);
      std::vector<uint8_t> whole;
      for (uint32_t i = 0; i < 3; ++i) {
        TestBuf b = new_buf();
        std::vector<uint8_t> p = pattern(64 + 8 * i, i);
        std::memcpy(b.desc->data, p.data(), p.size());
        whole.insert(whole.end(), p.begin(), p.end());
        uint64_t pa = convert_virt_to_phys((uintptr_t)b.desc->data);
        _CE_sendlist_buf_add(&list, (uint32_t)pa, (uint32_t)(pa >> 32), (uint32_t)p.size());
      }
      int tag = 0;
      EXPECT_EQ(0, _CE_sendlist_send(ce, &tag, &list, 0x2a5));
      for (uint32_t i = 0; i < 3; ++i) {
        ce_src_desc d = ce_src_desc_decode(ce->src_ring->base_vaddr + i * CE_SRC_DESC_BYTES);
        EXPECT_EQ(i < 2, d.gather != 0) << i;
        EXPECT_EQ(c.swap, d.byte_swap != 0) << i;
        EXPECT_EQ(0x2a5u, d.transfer_id);
        EXPECT_EQ(CE_SENDLIST_ITEM_CTXT == ce->src_ring->per_entry[i].per_transfer_ctx, i < 2);
      }
      host.post_rx(engine, 1);
      auto msgs = host.reap_rx(engine, false);
      ASSERT_EQ(1u, msgs.size());
      EXPECT_EQ(0x2a5u, msgs[0].transfer_id);
      if (!c.swap) {
        EXPECT_EQ(whole, msgs[0].bytes);
      }
      EXPECT_EQ(c.swap ? 3u : 0u, sim::ce::stats(engine).swapped_fragments);
      // A list that does not fit leaves the ring untouched.
      CE_sendlist big;
      g_ce_ops.sendlist_init(&big);
      for (uint32_t i = 0; i < 4; ++i) _CE_sendlist_buf_add(&big, 0, 0, 4);
      uint32_t w = ce->src_ring->write_index;
      for (uint32_t i = 0; i < 2; ++i) ASSERT_EQ(0, send_one(ce, 8, i));  // 2 of 7 free entries left after these
      EXPECT_EQ(-1, _CE_sendlist_send(ce, &tag, &big, 0));
      EXPECT_EQ((w + 2) & ce->src_ring->nentries_mask, ce->src_ring->write_index);
    });
    ++engine;
  }
}

// Four or fewer free entries after a send raise the host-not-draining flag
// while suppression is on; the next receive batch clears it.
TEST_F(CeRing, HostNotDrainingFlag) {
  static volatile uint8_t suppress = 1, not_draining = 0;
  static const ce_wal_ops lower_mac = {&suppress, &not_draining};
  ce_wal_register(&lower_mac);
  run_on(WLAN_THREAD_RT, [&] {
    CE_attr a = {kOwnerRt, 0, 32, 2048, 32};
    CE_state* ce = _CE_init(0, &a);
    for (uint32_t i = 0; i < 26; ++i) ASSERT_EQ(0, send_one(ce, 16, i));
    EXPECT_EQ(5u, g_ce_ops.src_free_entries(ce));
    EXPECT_EQ(0, not_draining);
    ASSERT_EQ(0, send_one(ce, 16, 26));
    EXPECT_EQ(4u, g_ce_ops.src_free_entries(ce));
    EXPECT_EQ(1, not_draining);
    // A receive batch clears it.
    g_ce_ops.recv_cb_register(ce, [](CE_state*, void*, void*, uintptr_t, uint32_t, uint32_t, uint32_t) {}, nullptr);
    TestBuf b = new_buf();
    uintptr_t v = (uintptr_t)b.desc->data;
    ASSERT_EQ(0, _CE_recv_buf_enqueue(ce, b.desc, CE_FLAG_VIRT_ADDR, 0, (uint32_t)v, (uint32_t)(v >> 32)));
  });
  uint8_t msg[20] = {1, 2, 3};
  ASSERT_TRUE(host.send(0, msg, sizeof msg));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0, not_draining);
  EXPECT_EQ(1u, CE_state_get(0)->recv_count);
}

// Receive reaping: an entry whose byte count is still 0 stays; 40 completed
// entries arrive as a batch of 32 and then one of 8, each closed by the
// end-of-batch call.
TEST_F(CeRing, ReceiveBatchesOf32) {
  static std::vector<uint32_t> batches;
  static uint32_t in_batch;
  run_on(WLAN_THREAD_RT, [&] {
    CE_attr a = {kOwnerRt, 0, 0, 0, 64};
    CE_state* ce = _CE_init(0, &a);
    for (uint32_t i = 0; i < 40; ++i) {
      TestBuf b = new_buf();
      uintptr_t v = (uintptr_t)b.desc->data;
      ASSERT_EQ(0, _CE_recv_buf_enqueue(ce, b.desc, CE_FLAG_VIRT_ADDR, 0, (uint32_t)v, (uint32_t)(v >> 32)));
    }
    // The hardware index moved but no byte count was written: nothing is reaped.
    sim::hw::poke(sim::hw::win(ce_reg(0, CE_DR_RD_IDX)), 1);
    void* ctx;
    uintptr_t buf;
    uint32_t nb, xid, fl;
    void* arg;
    EXPECT_EQ(-1, g_ce_ops.completed_recv_next(ce, &ctx, &buf, &nb, &arg, &xid, &fl));
    sim::hw::poke(sim::hw::win(ce_reg(0, CE_DR_RD_IDX)), 0);
    g_ce_ops.recv_cb_register(
        ce,
        [](CE_state*, void*, void* c, uintptr_t, uint32_t n, uint32_t, uint32_t) {
          if (c) {
            ++in_batch;
          } else {
            batches.push_back(in_batch);
            in_batch = 0;
          }
        },
        nullptr);
    // The host's sends complete while this thread is busy: all 40 are done
    // before the engine's DSR first runs.
    for (uint32_t i = 0; i < 40; ++i) {
      uint8_t m[8] = {(uint8_t)i};
      ASSERT_TRUE(host.send(0, m, sizeof m));
    }
  });
  EXPECT_EQ((std::vector<uint32_t>{32, 8}), batches);
  EXPECT_EQ(40u, CE_state_get(0)->recv_count);
}

// Without a room function the model need not see every buffer the firmware
// posts, but a host send that waits for one still lands in the next posted
// buffer, and one sent afterwards into a buffer already posted.
TEST_F(CeRing, HostSendWaitingForABufferLandsWhenOneIsPosted) {
  sim::ce::set_room_fn(nullptr);
  run_on(WLAN_THREAD_RT, [&] {
    CE_attr a = {kOwnerRt, 0, 0, 0, 8};
    CE_state* ce = _CE_init(0, &a);
    auto post = [&] {
      TestBuf b = new_buf();
      uintptr_t v = (uintptr_t)b.desc->data;
      ASSERT_EQ(0, _CE_recv_buf_enqueue(ce, b.desc, CE_FLAG_VIRT_ADDR, 0, (uint32_t)v, (uint32_t)(v >> 32)));
    };
    auto reap = [&](uint32_t want) {
      void* ctx;
      uintptr_t buf;
      uint32_t nb = 0, xid, fl;
      void* arg;
      ASSERT_EQ(0, g_ce_ops.completed_recv_next(ce, &ctx, &buf, &nb, &arg, &xid, &fl));
      EXPECT_EQ(want, nb);
      EXPECT_EQ(pattern(want, want), std::vector<uint8_t>((uint8_t*)buf, (uint8_t*)buf + want));
    };
    for (uint32_t round = 0; round < 2; ++round) {
      const uint32_t len = 20 + round;
      std::vector<uint8_t> p = pattern(len, len);
      ASSERT_TRUE(host.send(0, p.data(), len));
      EXPECT_EQ(1u, sim::ce::host_tx_queued(0));
      post();
      EXPECT_EQ(0u, sim::ce::host_tx_queued(0));
      reap(len);
    }
    post();
    std::vector<uint8_t> p = pattern(30, 30);
    ASSERT_TRUE(host.send(0, p.data(), 30));
    reap(30);
    EXPECT_EQ(3u, host.reap_tx(0).ok);
  });
}

// With the pass limit switch one call makes up to three passes.
TEST_F(CeRing, PassLimitSwitchGivesThreePasses) {
  static uint32_t ends;
  g_ce_pass_limit = 1;
  run_on(WLAN_THREAD_RT, [&] {
    CE_attr a = {kOwnerRt, 0, 0, 0, 128};
    CE_state* ce = _CE_init(0, &a);
    for (uint32_t i = 0; i < 100; ++i) {
      TestBuf b = new_buf();
      uintptr_t v = (uintptr_t)b.desc->data;
      ASSERT_EQ(0, _CE_recv_buf_enqueue(ce, b.desc, CE_FLAG_VIRT_ADDR, 0, (uint32_t)v, (uint32_t)(v >> 32)));
    }
    for (uint32_t i = 0; i < 100; ++i) {
      uint8_t m[4] = {(uint8_t)i};
      ASSERT_TRUE(host.send(0, m, sizeof m));
    }
    g_ce_ops.recv_cb_register(
        ce, [](CE_state*, void*, void* c, uintptr_t, uint32_t, uint32_t, uint32_t) { ends += c == nullptr; }, nullptr);
    _CE_per_engine_handler(0, nullptr);
    EXPECT_EQ(3u, ends);
    EXPECT_EQ(96u, ce->recv_count);
  });
  EXPECT_EQ(100u, CE_state_get(0)->recv_count);
}

// The ring programming writes a ring description onto the global ring
// set-up: the ring's physical address (from the low 32 bits of its firmware
// address), its 13-bit size and the two mode bits; an address in no memory
// region and a missing description write nothing.
TEST_F(CeRing, RingProgrammingWritesTheGlobalRingSetUp) {
  auto reg = [](uint32_t off) { return sim::hw::peek(sim::hw::win(off)); };
  auto* ring = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, 256));
  const uint64_t phys = convert_virt_to_phys((uintptr_t)ring);
  const uint32_t desc[10] = {(uint32_t)(uintptr_t)ring, 0x2345, 7, 0x7, 1, 2, 3, 4, 5, 6};
  ce_ring_program(desc);
  EXPECT_EQ((uint32_t)phys, reg(CE_GLOBAL_SETUP_ADDR_LOW));
  EXPECT_EQ((uint32_t)(phys >> 32) & 0x1fu, reg(CE_GLOBAL_SETUP_ADDR_HIGH));
  EXPECT_EQ(0x345u | 3u << 13, reg(CE_GLOBAL_SETUP_LEN_MODE)) << "size masked to 13 bits, mode to 2";
  // An empty ring (address 0) is written as such.
  const uint32_t empty[10] = {0, 16, 0, 1};
  ce_ring_program(empty);
  EXPECT_EQ(0u, reg(CE_GLOBAL_SETUP_ADDR_LOW));
  EXPECT_EQ(16u | 1u << 13, reg(CE_GLOBAL_SETUP_LEN_MODE));
  // 2 GB away from the firmware's memory: refused, nothing written.
  const uint32_t stray[10] = {(uint32_t)(uintptr_t)ring ^ 0x80000000u, 32, 0, 2};
  ce_ring_program(stray);
  ce_ring_program(nullptr);
  EXPECT_EQ(16u | 1u << 13, reg(CE_GLOBAL_SETUP_LEN_MODE));
  EXPECT_TRUE(sim::diag_contains("is in no memory region, not programmed"));
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace

namespace {

// Watermark registers and callback: a source ring whose pending count
// reaches the high mark raises a watermark interrupt; the callback gets the
// status bits shifted down by one.
TEST_F(CeRing, SourceWatermarkCallback) {
  static std::vector<uint32_t> wm_flags;
  run_on(WLAN_THREAD_RT, [&] {
    CE_attr a = {kOwnerRt, 0, 8, 2048, 8};
    CE_state* ce = _CE_init(0, &a);
    EXPECT_EQ(8u, sim::hw::peek(sim::hw::win(ce_reg(0, CE_SRC_WM))));
    g_ce_ops.src_watermarks_set(ce, 3, 1);
    EXPECT_EQ((3u << 16) | 8u | 1u, sim::hw::peek(sim::hw::win(ce_reg(0, CE_SRC_WM))));
    g_ce_ops.dest_watermarks_set(ce, 5, 2);
    EXPECT_EQ((5u << 16) | 2u, sim::hw::peek(sim::hw::win(ce_reg(0, CE_DST_WM))));
    g_ce_ops.watermark_cb_register(ce, [](CE_state*, void*, uint32_t f) { wm_flags.push_back(f); }, nullptr);
    EXPECT_EQ((uint32_t)(CE_IE_COPY_COMPLETE | CE_IE_WM_MASK) & ~1u,
              sim::hw::peek(sim::hw::win(ce_reg(0, CE_IE))) & 0x1f);
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(0, send_one(ce, 16, i));  // the host has posted nothing
  });
  ASSERT_FALSE(wm_flags.empty());
  EXPECT_TRUE(wm_flags.back() & 1);
}

// The stop operation clears callbacks, rings and status; the engine can be
// set up again with the same transfer limit.
TEST_F(CeRing, StopAndSetUpAgain) {
  run_on(WLAN_THREAD_RT, [&] {
    CE_attr a = {kOwnerRt, 0, 8, 2048, 8};
    CE_state* ce = _CE_init(0, &a);
    g_ce_ops.send_cb_register(ce, [](CE_state*, void*, void*, uintptr_t, uint32_t, uint32_t, uint32_t) {}, nullptr);
    EXPECT_EQ(1u, CE_live_engines());
    g_ce_ops.stop(ce);
    EXPECT_EQ(nullptr, ce->src_ring);
    EXPECT_EQ(nullptr, ce->send_cb);
    EXPECT_EQ(0u, CE_live_engines());
    EXPECT_EQ(0u, sim::hw::peek(sim::hw::win(ce_reg(0, CE_IE))) & 1);
    EXPECT_EQ(ce, _CE_init(0, &a));
    EXPECT_NE(nullptr, ce->src_ring);
    EXPECT_EQ(1u, CE_live_engines());
    EXPECT_EQ(ce, _CE_init(0, nullptr));
    EXPECT_EQ(nullptr, _CE_init(12, &a));
  });
}

// Setting an engine up again (another direction, or the raw set-up of a
// pipe) keeps the copy-complete interrupt its registered callbacks enabled;
// only a newly made engine starts with its interrupts off.
TEST_F(CeRing, SetUpAgainKeepsTheInterruptEnables) {
  run_on(WLAN_THREAD_RT, [&] {
    const uint32_t ie = sim::hw::win(ce_reg(0, CE_IE));
    sim::hw::poke(ie, 0x1f);  // whatever the register held before the first set-up
    CE_attr src = {kOwnerRt, 0, 8, 2048, 0};
    CE_state* ce = _CE_init(0, &src);
    EXPECT_EQ(0u, sim::hw::peek(ie) & 0x1f);
    g_ce_ops.send_cb_register(ce, [](CE_state*, void*, void*, uintptr_t, uint32_t, uint32_t, uint32_t) {}, nullptr);
    ASSERT_EQ((uint32_t)CE_IE_COPY_COMPLETE, sim::hw::peek(ie) & 0x1f);
    CE_attr dst = {kOwnerRt, 0, 0, 2048, 8};
    EXPECT_EQ(ce, _CE_init(0, &dst));
    EXPECT_NE(nullptr, ce->dest_ring);
    EXPECT_EQ((uint32_t)CE_IE_COPY_COMPLETE, sim::hw::peek(ie) & 0x1f);
    EXPECT_EQ(ce, _CE_init(0, &src));
    EXPECT_EQ((uint32_t)CE_IE_COPY_COMPLETE, sim::hw::peek(ie) & 0x1f);
  });
}

}  // namespace

namespace {

// Firmware memory is addressed with bit 36: the same address without it is a
// broken invariant, recorded for the crash dump before the assert.
TEST_F(CeRing, FirmwareAddressWithoutBit36Asserts) {
  static CE_state* ce;
  static uint64_t pa;
  run_on(WLAN_THREAD_RT, [&] {
    CE_attr a = {kOwnerRt, 0, 8, 2048, 0};
    ce = _CE_init(0, &a);
    pa = convert_virt_to_phys((uintptr_t)new_buf().desc->data);
    ASSERT_TRUE(pa & CE_FW_PHYS_BIT);
    EXPECT_EQ(0, _CE_send(ce, nullptr, (uint32_t)pa, (uint32_t)(pa >> 32), 8, 0, 0));
  });
  run_plain([] {
    uint64_t bad = pa & ~CE_FW_PHYS_BIT;
    _CE_send(ce, nullptr, (uint32_t)bad, (uint32_t)(bad >> 32), 8, 0, 0);
  });
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_EQ(pa & ~CE_FW_PHYS_BIT, g_ce_bad_paddr);
  EXPECT_EQ(1u, ce->src_ring->write_index);  // the refused send posted nothing
}

}  // namespace
