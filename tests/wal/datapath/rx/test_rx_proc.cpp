// Receive status processing loop, driven through the MAC model's status
// records: an empty ring, a pass of MPDUs handed over in one batch with the
// frames as the model wrote them, recycled status buffers, pass ends by
// traffic category and ring, a pass budget that leaves an MPDU open,
// orphan runs and MPDUs without their last MSDU discarded, an MPDU too
// large for the local ring, the DSR's result, and every buffer back.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "buf/wlan_buf.h"
#include "hw/sim_mac_recv.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread_msg.h"
#include "os/plat_mem_region.h"
#include "os/wlan_bits.h"
#include "os/wlan_thread.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/core/zn_wal_pkt_info.h"
#include "whal/whal_recv.h"
#include "os/whal_reg.h"
#include "wlan/power/wal/interim.h"
#include "tests/support/rx_bufs.h"
#include "wal/datapath/rx/rx_test_rings.h"

namespace {

using sim::hw::mac::fw_index;
using sim::hw::mac::RxMsdu;

// One call of the MPDU handler: the category and, per MPDU, whether it came
// discarded, its record count and the frame bytes of its first buffer.
struct Mpdu {
  bool discarded;
  uint32_t records;
  std::vector<uint8_t> bytes;
};
struct Pass {
  uint32_t category;
  std::vector<Mpdu> mpdus;
};

struct Handler {
  std::vector<Pass> passes;
};

void on_mpdus(void* arg, wal_pdev* pdev, wal_rx_msdu* first, wal_rx_msdu* end, uint32_t category) {
  auto* h = static_cast<Handler*>(arg);
  Pass p{category, {}};
  for (wal_rx_msdu* f = first; f && f != end; f = f->chain_end) {
    Mpdu m{(f->flags & WAL_RX_MSDU_F2_DISCARDED) != 0, 0, {}};
    for (wal_rx_msdu* r = f; r && r != f->chain_end; r = r->next) ++m.records;
    // A delivered buffer holds the ring's component 0 (4 bytes), then the frame.
    if (!m.discarded && f->buf_head && f->buf_head->length >= 4)
      m.bytes.assign(f->buf_head->data + 4, f->buf_head->data + f->buf_head->length);
    p.mpdus.push_back(std::move(m));
  }
  h->passes.push_back(std::move(p));
  // Every buffer goes back to the local ring.
  wal_rx_ctxt* rx = pdev->rx_ctxt;
  rx_ring_amsdu_discard(rx, &rx->rings[WAL_RX_RING_LOCAL], first, end);
}

uint32_t provide_fake(void*, uint64_t* dest, uint32_t count, uint32_t* accepted, void*) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t a = 0x7a7a000040000000ull + 0x800ull * i;
    memcpy(&dest[i], &a, 8);
  }
  *accepted = count;
  return count;
}

class RxProc : public rx_test::RingFixture {
 protected:
  void SetUp() override {
    RingFixture::SetUp();
    wal_rx_register_refill_provider(5, provide_fake, nullptr, nullptr);
    on_be([&] { local = wal_rx_ring_setup(pdev, 1, 2112, 27, nullptr, nullptr, 63); });
    ASSERT_NE(nullptr, local);
    buf_pool_chain c = make_bufs(63);
    on_be([&] { wal_rx_ring_reque_buffers(local, &c); });
    const uint8_t list[] = {0, 9, 0xff};
    on_be([&] { wal_rx_ring_setup(pdev, 2, 2048, 0, list, nullptr, 127); });
    sim::clock_advance_us(1);
    ASSERT_TRUE(sim::wait_idle());
    ASSERT_TRUE(wal_rx_hw_ready(rx));
    wal_rx_set_mpdu_handler(on_mpdus, &handler);
    local_free = local->free;
  }
  buf_pool_chain make_bufs(uint32_t n) { return rx_bufs::make(n, descs); }
  // A frame of `len` bytes whose first bytes name it.
  static std::vector<uint8_t> frame(uint32_t len, uint8_t tag) {
    std::vector<uint8_t> f(len);
    for (uint32_t i = 0; i < len; ++i) f[i] = (uint8_t)(tag + i);
    return f;
  }
  void receive(const RxMsdu& m, const std::vector<uint8_t>& f) {
    ASSERT_TRUE(sim::hw::mac::rx_receive(0, m, f.data(), (uint32_t)f.size()));
  }
  static RxMsdu qos(uint32_t tid, bool first = true, bool last = true) {
    RxMsdu m;
    m.tid = tid;
    m.first_msdu = first;
    m.last_msdu = last;
    m.attn = WAL_RX_ATTN_FIRST_MPDU | WAL_RX_ATTN_DIRECTED;
    return m;
  }
  uint32_t pass() {
    uint32_t r = 9;
    on_be([&] { r = rx_process_recv_status(pdev); });
    return r;
  }
  void expect_all_buffers_back() {
    EXPECT_EQ(local_free, local->free) << "every local buffer is back in the ring";
    EXPECT_EQ(pdev->rx_counters.bufs_popped, pdev->rx_counters.bufs_discarded);
    EXPECT_EQ(nullptr, rx->mpdu_head);
  }
  wal_rx_ring* local = nullptr;
  int32_t local_free = 0;
  Handler handler;
  std::vector<std::unique_ptr<wlan_buf_desc>> descs;
};

TEST_F(RxProc, EmptyRingEndsAtOnceWithoutAnIndexWrite) {
  const uint32_t fw = fw_index(0, 0);
  EXPECT_EQ(0u, pass());
  EXPECT_EQ(fw, fw_index(0, 0));
  EXPECT_TRUE(handler.passes.empty());
  uint32_t r = 9;
  on_be([&] { r = wal_rx_dsr(pdev, nullptr); });
  EXPECT_EQ(0u, r);
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(RxProc, OnePassHandsItsMpdusOverAndRecyclesTheirStatusBuffers) {
  const uint32_t fw = fw_index(0, 0);
  for (uint8_t i = 0; i < 3; ++i) receive(qos(3), frame(100 + i, (uint8_t)(0x10 * i)));
  EXPECT_EQ(1u, pass());
  ASSERT_EQ(1u, handler.passes.size());
  const Pass& p = handler.passes[0];
  EXPECT_EQ(3u, p.category);
  ASSERT_EQ(3u, p.mpdus.size());
  for (uint8_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(p.mpdus[i].discarded);
    EXPECT_EQ(1u, p.mpdus[i].records);
    EXPECT_EQ(frame(100 + i, (uint8_t)(0x10 * i)), p.mpdus[i].bytes) << "the frame as the MAC wrote it";
  }
  // The three status buffers are marked and given back to the MAC.
  EXPECT_EQ((fw + 3) % 128, fw_index(0, 0));
  for (uint32_t i = 0; i < 3; ++i) {
    const wal_rx_msdu& m = rx->records[i];
    EXPECT_EQ(0x5a5a5a5au, wal_rx_status_word(&m, 25));
    EXPECT_EQ(0x5a5a5a5au, wal_rx_status_word(&m, 36));
    EXPECT_EQ(3u, (m.status >> 28) & 7) << "returned to the hardware";
    EXPECT_EQ(0u, wal_rx_status_word(&m, 0) >> 31) << "the done bit is cleared once read";
  }
  EXPECT_EQ(0u, pass());
  expect_all_buffers_back();
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(RxProc, APassEndsAtAChangeOfCategory) {
  // TID 0, TID 5, management (non-QoS), multicast non-QoS, non-QoS data.
  receive(qos(0), frame(60, 1));
  receive(qos(0), frame(60, 2));
  receive(qos(5), frame(60, 3));
  RxMsdu mgmt = qos(0);
  mgmt.attn |= WAL_RX_ATTN_NON_QOS | WAL_RX_ATTN_MGMT;
  receive(mgmt, frame(60, 4));
  RxMsdu mc = qos(0);
  mc.attn = WAL_RX_ATTN_MCAST | WAL_RX_ATTN_NON_QOS;
  receive(mc, frame(60, 5));
  RxMsdu nq = qos(7);
  nq.attn |= WAL_RX_ATTN_NON_QOS;
  receive(nq, frame(60, 6));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(1u, pass()) << i;
  EXPECT_EQ(0u, pass());
  ASSERT_EQ(5u, handler.passes.size());
  const uint32_t cats[] = {0, 5, 17, 18, 16};
  const size_t counts[] = {2, 1, 1, 1, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(cats[i], handler.passes[i].category) << i;
    EXPECT_EQ(counts[i], handler.passes[i].mpdus.size()) << i;
  }
  EXPECT_EQ(4u, rx->counters.category_ends);
  expect_all_buffers_back();
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(RxProc, AnMpduOpenWhenTheBudgetRunsOutIsCompletedByTheNextPass) {
  // Budget: a quarter of the smaller of the status ring (128) and ring 2
  // (128): 32 records. An A-MSDU of 40 MSDUs spans two passes.
  for (uint32_t i = 0; i < 40; ++i) receive(qos(2, i == 0, i == 39), frame(80, (uint8_t)i));
  EXPECT_EQ(1u, pass()) << "budget used up: more may be pending";
  EXPECT_TRUE(handler.passes.empty());
  EXPECT_NE(nullptr, rx->mpdu_first);
  EXPECT_EQ(1u, pass());
  ASSERT_EQ(1u, handler.passes.size());
  ASSERT_EQ(1u, handler.passes[0].mpdus.size());
  EXPECT_EQ(40u, handler.passes[0].mpdus[0].records);
  EXPECT_FALSE(handler.passes[0].mpdus[0].discarded);
  EXPECT_EQ(0u, pass());
  expect_all_buffers_back();
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(RxProc, OrphanRunsAndMpdusWithoutTheirLastMsduAreDiscarded) {
  // An orphan run of two records closed by its last MSDU; an MPDU whose
  // last MSDU never came, cut by the next first MSDU; a good MPDU; an
  // orphan run cut by a first MSDU.
  receive(qos(1, false, false), frame(50, 1));
  receive(qos(1, false, true), frame(50, 2));
  receive(qos(1, true, false), frame(50, 3));
  receive(qos(1, true, true), frame(50, 4));
  receive(qos(1, false, false), frame(50, 5));
  receive(qos(1, true, true), frame(50, 6));
  EXPECT_EQ(1u, pass());
  ASSERT_EQ(1u, handler.passes.size());
  const std::vector<Mpdu>& m = handler.passes[0].mpdus;
  ASSERT_EQ(5u, m.size());
  const bool discarded[] = {true, true, false, true, false};
  const uint32_t records[] = {2, 1, 1, 1, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(discarded[i], m[i].discarded) << i;
    EXPECT_EQ(records[i], m[i].records) << i;
  }
  EXPECT_EQ(frame(50, 4), m[2].bytes);
  EXPECT_EQ(frame(50, 6), m[4].bytes);
  EXPECT_EQ(2u, rx->counters.orphan_runs);
  EXPECT_EQ(1u, rx->counters.incomplete_mpdus);
  EXPECT_EQ(6u, rx->counters.recycled);
  expect_all_buffers_back();
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(RxProc, ErrorsAreCountedPerBitAndAttentionBit22EndsThePass) {
  struct Case {
    uint32_t attn;
  };
  const uint32_t bits[] = {WAL_RX_ATTN_FCS_ERR, WAL_RX_ATTN_DECRYPT_ERR, WAL_RX_ATTN_TKIP_MIC_ERR,
                           WAL_RX_ATTN_MPDU_LEN_ERR, WAL_RX_ATTN_OVERFLOW | WAL_RX_ATTN_PASS_END};
  for (uint32_t b : bits) {
    RxMsdu m = qos(4);
    m.attn |= b;
    receive(m, frame(40, 0));
  }
  receive(qos(4), frame(40, 0));
  EXPECT_EQ(1u, pass());
  ASSERT_EQ(1u, handler.passes.size());
  EXPECT_EQ(5u, handler.passes[0].mpdus.size()) << "the pass ends after the record with bit 22";
  // FCS, decryption and MPDU-length errors are discarded, so is a MIC error
  // from a transmitter that is not known; an overflow alone is delivered.
  const bool discarded[] = {true, true, true, true, false};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(discarded[i], handler.passes[0].mpdus[i].discarded) << i;
  const auto& c = rx->counters;
  EXPECT_EQ(5u, c.err_records);
  EXPECT_EQ(1u, c.fcs_err);
  EXPECT_EQ(1u, c.decrypt_err);
  EXPECT_EQ(1u, c.mic_err);
  EXPECT_EQ(1u, c.mpdu_len_err);
  EXPECT_EQ(1u, c.overflow);
  EXPECT_EQ(1u, c.overflow2);
  EXPECT_EQ(1u, pass());
  EXPECT_EQ(2u, handler.passes.size());
  expect_all_buffers_back();
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(RxProc, AnOpenMpduTooLargeForTheLocalRingIsDiscardedWhole) {
  // Three MSDUs without a last mark, each naming 31 local buffers: the open
  // MPDU reaches the local ring's size - 2 and goes back whole.
  for (uint32_t i = 0; i < 3; ++i) {
    RxMsdu m = qos(0, i == 0, false);
    m.bufs_override = 30;
    receive(m, frame(40, 0));
  }
  EXPECT_EQ(1u, pass());
  EXPECT_TRUE(handler.passes.empty());
  EXPECT_EQ(nullptr, rx->mpdu_first);
  EXPECT_EQ(1u, rx->counters.incomplete_mpdus);
  EXPECT_EQ(3u, rx->counters.recycled);
  EXPECT_EQ(0u, pass());
  expect_all_buffers_back();
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(RxProc, TheDsrAsksToRunAgainAfterMaxPassesWithMoreToDo) {
  // Alternating categories: one MPDU per pass, more than max_passes passes.
  const uint32_t passes = rx->max_passes;
  for (uint32_t i = 0; i < passes + 2; ++i) receive(qos(i & 1), frame(30, (uint8_t)i));
  uint32_t r = 0;
  on_be([&] { r = wal_rx_dsr(pdev, nullptr); });
  EXPECT_EQ((uint32_t)WLAN_THREAD_RX_AGAIN, r);
  EXPECT_EQ(passes, handler.passes.size());
  on_be([&] { r = wal_rx_dsr(pdev, nullptr); });
  EXPECT_EQ(0u, r);
  EXPECT_EQ(passes + 2, handler.passes.size());
  expect_all_buffers_back();
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(RxProc, TheStatusRingWrapsAndEveryBufferReturns) {
  // Many more MSDUs than either ring holds, received in bursts the rings take.
  uint32_t sent = 0;
  for (uint32_t round = 0; round < 12; ++round) {
    for (uint32_t i = 0; i < 40; ++i) receive(qos(6), frame(200 + i, (uint8_t)(round + i)));
    sent += 40;
    uint32_t r = 1;
    while (r) on_be([&] { r = rx_process_recv_status(pdev); });
  }
  size_t got = 0;
  for (const Pass& p : handler.passes)
    for (const Mpdu& m : p.mpdus) {
      EXPECT_FALSE(m.discarded);
      ++got;
    }
  EXPECT_EQ(sent, got);
  EXPECT_EQ(sent, rx->counters.recycled);
  expect_all_buffers_back();
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace

namespace {

// An A-MSDU whose first MSDU's length does not fit its buffer fails its
// pop and goes back whole; its later MSDUs still take their own buffers,
// so the next MPDU finds its frame in its own buffer.
TEST_F(RxProc, AFailedPopKeepsTheRingInOrder) {
  RxMsdu bad = qos(0, true, false);
  bad.len_override = 5000;
  receive(bad, frame(100, 1));
  receive(qos(0, false, false), frame(100, 2));
  receive(qos(0, false, true), frame(100, 3));
  receive(qos(0), frame(120, 4));
  EXPECT_EQ(1u, pass());
  ASSERT_EQ(1u, handler.passes.size());
  const std::vector<Mpdu>& m = handler.passes[0].mpdus;
  ASSERT_EQ(2u, m.size());
  EXPECT_TRUE(m[0].discarded);
  EXPECT_FALSE(m[1].discarded);
  EXPECT_EQ(frame(120, 4), m[1].bytes);
  EXPECT_EQ(0u, pass());
  expect_all_buffers_back();
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace

namespace {

// Message 49 from "WLAN RT" (as a receive resume posts it): "WLAN BE"
// delivers what is complete, discards the MPDU receive stopped in the
// middle of, sets every ring's hardware index to where the firmware read,
// and meets "WLAN RT" at the pdev barrier.
TEST_F(RxProc, TheDrainMessageEmptiesAndResynchronisesTheRings) {
  for (uint8_t i = 0; i < 3; ++i) receive(qos(2), frame(90, i));
  receive(qos(2, true, false), frame(90, 9));
  // The rings stand stopped while their indices are set, as a resume has them.
  ASSERT_TRUE(test_boot::run_on(0, [&] {
    whalSetRxRingsEnable(pdev->mac_ctx, 0);
    cmnos_thread_msg_send_by_any(wlan_thread_get(1), WAL_RX_RING_PROC_MSG, 0, 0, pdev, nullptr);
    _wlan_thread_barrier_pdev_wait_pair(0);
    whalSetRxRingsEnable(pdev->mac_ctx, 1);
  }));
  EXPECT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
  ASSERT_EQ(1u, handler.passes.size());
  EXPECT_EQ(3u, handler.passes[0].mpdus.size());
  EXPECT_EQ(nullptr, rx->mpdu_first);
  EXPECT_EQ(0u, rx->drain_state & 1u);
  EXPECT_EQ(4u, rx->counters.recycled);
  EXPECT_EQ(4u, sim::hw::mac::hw_index(0, 0));
  EXPECT_EQ((uint32_t)(rx->rings[1].read_index & 63u), sim::hw::mac::hw_index(0, 1));
  expect_all_buffers_back();
  // Receive goes on after the drain.
  receive(qos(2), frame(90, 7));
  EXPECT_EQ(1u, pass());
  ASSERT_EQ(2u, handler.passes.size());
  EXPECT_EQ(frame(90, 7), handler.passes[1].mpdus[0].bytes);
}

}  // namespace

namespace {

std::vector<void*> g_dtim_exits;
void on_dtim_exit(void*, uint32_t, uint64_t, void* pdev, void*) { g_dtim_exits.push_back(pdev); }

// After a DSR, a MAC in a hardware-DTIM awake state with receive activity
// (+0x11234 bit 1) whose status ring the firmware consumed up to the
// hardware index gets thread message 7 with the pdev on the power thread,
// logged as "899c804b <pdev id << 16 | sequence> ..."; not while the MAC is
// awake for other reasons, shows no activity, or records are left.
TEST_F(RxProc, ADsrThatEmptiedTheRingLetsTheMacLeaveHardwareDtimAwake) {
  // The test takes message 7 in place of the power module's handler.
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(7, nullptr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(7, on_dtim_exit);
  g_dtim_exits.clear();
  // The MAC's power state as the machine keeps it: HW_DTIM_AWAKE (3) or ACTIVE (1).
  wal_pm_mac_ctxt* pm = wal_pm_mac_ctxt_of(pdev);
  ASSERT_NE(nullptr, pm);
  const auto set_state = [pm](uint64_t s) { pm->sm_inst = (pm->sm_inst & ~(uint64_t)0xff) | s; };
  const struct {
    const char* what;
    bool awake, activity;
    uint32_t frames;  // received before the DSR (more than a DSR takes: records left)
    bool told;
  } cases[] = {
      {"consumed", true, true, 1, true},
      {"consumed again", true, true, 2, true},
      {"not in hardware-DTIM awake", false, true, 1, false},
      {"no receive activity", true, false, 1, false},
      {"records left after the DSR", true, true, 0, false},
  };
  std::vector<uint32_t> seqs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::diag_clear();
    g_dtim_exits.clear();
    set_state(c.awake ? WAL_PM_MAC_STATE_HW_DTIM_AWAKE : WAL_PM_MAC_STATE_ACTIVE);
    on_be([&] { whal_wr(pdev->mac_ctx->mac_regs + 0x11234, c.activity ? 1u << 1 : 0); });
    // Alternating categories, one MPDU a pass: more than max_passes
    // leave records for the next DSR.
    const uint32_t n = c.frames ? c.frames : rx->max_passes + 2u;
    for (uint32_t i = 0; i < n; ++i) receive(qos(i & 1), frame(30, (uint8_t)i));
    on_be([&] { wal_rx_dsr(pdev, nullptr); });
    ASSERT_TRUE(sim::wait_idle());
    ASSERT_EQ(c.told ? 1u : 0u, g_dtim_exits.size());
    if (c.told) {
      EXPECT_EQ(pdev, g_dtim_exits[0]);
    }
    uint32_t logged = 0;
    for (const sim::DiagLine& l : sim::diag_lines()) {
      unsigned mark = 0, arg = 0;
      if (sscanf(l.text.c_str(), "%x %x", &mark, &arg) == 2 && mark == 0x899c804b) {
        ++logged;
        EXPECT_EQ(pdev->pdev_id, arg >> 16);
        seqs.push_back(arg & 0xffff);
      }
    }
    EXPECT_EQ(c.told ? 1u : 0u, logged);
    set_state(WAL_PM_MAC_STATE_ACTIVE);
    on_be([&] {
      while (wal_rx_dsr(pdev, nullptr)) {
      }
    });
  }
  ASSERT_EQ(2u, seqs.size());
  EXPECT_EQ((seqs[0] + 1) & 0xffff, seqs[1]) << "a sequence number per notice";
  expect_all_buffers_back();
  EXPECT_EQ(0, sim::fatal_count());
}

uint32_t g_ppdu_end_events;
void on_pdev_ev(void*, wal_pdev_event* ev, void*) {
  if (ev->type == 0x100000) ++g_ppdu_end_events;
}

// A pass whose MPDU closed with status word 64 bit 22 or 30 set in its last
// record raises pdev event 0x100000 once, after the hand-off; other error
// bits of the word, and clean PPDUs, raise none.
TEST_F(RxProc, APpduEndWithItsEventBitsRaisesThePdevEvent) {
  on_be([&] { EXPECT_EQ(0u, wal_pdev_register_event_handler(pdev, on_pdev_ev, nullptr, 0x100000)); });
  const struct {
    const char* what;
    uint32_t w64;
    uint32_t frames;
    uint32_t events;
  } cases[] = {
      {"clean", 0, 1, 0}, {"bit 22", 1u << 22, 1, 1}, {"bit 30", 1u << 30, 1, 1},
      {"bit 5 only", 1u << 5, 1, 0}, {"two MPDUs of one pass, both flagged", 1u << 22, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_ppdu_end_events = 0;
    for (uint32_t i = 0; i < c.frames; ++i) {
      RxMsdu m = qos(2);
      m.ppdu_err[0] = c.w64;
      receive(m, frame(40, (uint8_t)i));
    }
    EXPECT_EQ(1u, pass());
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(c.events, g_ppdu_end_events);
  }
  expect_all_buffers_back();
  EXPECT_EQ(0, sim::fatal_count());
}

// Each PPDU counts once in the pdev's statistics by its preamble class (0
// legacy, 1 HT, 2 VHT), MCS (legacy: OFDM rate code 0-7 of L-SIG RATE
// 8-15, CCK 8-11), streams and bandwidth; a VHT PPDU whose SIG-B is the
// NDP pattern of its bandwidth counts as an NDP only.
TEST_F(RxProc, EachPpduIsCountedByPreambleMcsStreamsAndBandwidth) {
  struct Case {
    const char* what;
    uint32_t lsig, sig1, sig2, sigb;
    uint32_t cls, mcs, nss, bw;
    bool ndp;
  };
  const Case cases[] = {
      {"OFDM 24 Mb/s (RATE 9)", 4u << 24 | 9 | 100u << 5, 0, 0, 0, 0, 1, 1, 0, false},
      {"CCK 11 Mb/s (code 4)", 4u << 24 | 1u << 4 | 4 | 100u << 5, 0, 0, 0, 0, 11, 1, 0, false},
      {"HT MCS 10 at 40 MHz", 8u << 24, 10 | 1u << 7 | 200u << 8, 0, 0, 1, 2, 2, 1, false},
      {"VHT MCS 9, two streams, 80 MHz", 12u << 24 | 100u << 5, 2 | 1u << 10, 9u << 4, 300, 2, 9, 2, 2, false},
      {"VHT two space-time streams with STBC: one stream", 13u << 24 | 100u << 5, 0 | 1u << 3 | 1u << 10, 7u << 4,
       300, 2, 7, 1, 0, false},
      {"VHT NDP at 20 MHz", 12u << 24, 0, 0, 0x422e0, 0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const wal_rx_ppdu_stats before = rx->ppdu_stats;
    RxMsdu m = qos(0);
    m.sig[5] = c.lsig;
    m.sig[6] = c.sig1;
    m.sig[7] = c.sig2;
    m.sig[8] = c.sigb;
    receive(m, frame(40, 1));
    // A second MPDU of the same PPDU is not counted again.
    RxMsdu later = m;
    later.attn &= ~WAL_RX_ATTN_FIRST_MPDU;
    receive(later, frame(40, 2));
    EXPECT_EQ(1u, pass());
    const wal_rx_ppdu_stats& s = rx->ppdu_stats;
    EXPECT_EQ(before.ndp + (c.ndp ? 1u : 0u), s.ndp);
    uint32_t mcs_total = 0, nss_total = 0, bw_total = 0;
    for (uint32_t k = 0; k < WAL_RX_PPDU_CLASSES; ++k) {
      for (uint32_t i = 0; i < WAL_RX_PPDU_MCS; ++i) mcs_total += s.mcs[k][i] - before.mcs[k][i];
      for (uint32_t i = 0; i < WAL_RX_PPDU_NSS; ++i) nss_total += s.nss[k][i] - before.nss[k][i];
      for (uint32_t i = 0; i < WAL_RX_PPDU_BWS; ++i) bw_total += s.bw[k][i] - before.bw[k][i];
    }
    const uint32_t one = c.ndp ? 0 : 1;
    EXPECT_EQ(one, mcs_total);
    EXPECT_EQ(one, nss_total);
    EXPECT_EQ(one, bw_total);
    if (!c.ndp) {
      EXPECT_EQ(before.mcs[c.cls][c.mcs] + 1, s.mcs[c.cls][c.mcs]);
      EXPECT_EQ(before.nss[c.cls][c.nss - 1] + 1, s.nss[c.cls][c.nss - 1]);
      EXPECT_EQ(before.bw[c.cls][c.bw] + 1, s.bw[c.cls][c.bw]);
    }
  }
  expect_all_buffers_back();
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace

namespace {
// The packet-info service's buffers, as the packet log would take them.
std::vector<std::vector<uint8_t>> g_log_sent;
std::vector<std::array<uint8_t, 1024>> g_log_store;
int32_t log_getbuf(pktlog_handle*, uint8_t** out, uint32_t, uint32_t) {
  g_log_store.emplace_back();
  *out = g_log_store.back().data();
  return 880;
}
int32_t log_sendbuf(pktlog_handle*, uint32_t, uint8_t** bufs, uint32_t, uint16_t* len, uint16_t, uint32_t, uint32_t) {
  g_log_sent.emplace_back(bufs[0], bufs[0] + *len);
  return 0;
}
// The packet-info records of the buffers sent: {type, payload}.
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> log_records() {
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
  for (const auto& b : g_log_sent)
    for (size_t at = 0; at + 16 <= b.size();) {
      const uint16_t len = wlan_get_le16(b.data() + at + 6);
      if (at + 16 + len > b.size()) break;
      out.emplace_back(b[at + 4], std::vector<uint8_t>(b.begin() + at + 16, b.begin() + at + 16 + len));
      at += 16 + ((len + 3u) & ~3u);
    }
  return out;
}
}  // namespace

// With packet-info type 5 (receive status) on, each local-ring record's
// 576-byte status buffer is logged as a type-5 record, except a record with
// a frame error (here an FCS error) in a PPDU whose end error words are
// clean; with the type off nothing is logged.
TEST_F(RxProc, LocalRingStatusBuffersGoToThePacketInfoLogWhileItsTypeIsOn) {
  g_log_sent.clear();
  g_log_store.clear();
  g_log_store.reserve(64);
  wal_soc_pkt_info_enable(1u << 5, nullptr, 1, log_getbuf, log_sendbuf);
  receive(qos(2), frame(80, 0x30));
  RxMsdu bad = qos(2);
  bad.attn |= WAL_RX_ATTN_FCS_ERR;
  receive(bad, frame(80, 0x40));
  RxMsdu flagged = bad;
  flagged.ppdu_err[0] = 1;  // the PPDU's end flags an error: logged all the same
  receive(flagged, frame(80, 0x50));
  EXPECT_EQ(1u, pass());
  on_be([] { wal_soc_pkt_info_flush_all(); });
  auto recs = log_records();
  ASSERT_EQ(2u, recs.size());
  for (const auto& r : recs) {
    EXPECT_EQ(5u, r.first);
    ASSERT_EQ(576u, r.second.size());
    EXPECT_EQ(2u, wlan_get_le32(r.second.data() + 4 * 5) >> 28) << "the status buffer's TID word";
  }
  EXPECT_EQ(0u, wlan_get_le32(recs[0].second.data() + 4 * 64));
  EXPECT_EQ(1u, wlan_get_le32(recs[1].second.data() + 4 * 64));
  // Off: nothing more is logged.
  wal_soc_pkt_info_disable();
  g_log_sent.clear();
  receive(qos(2), frame(80, 0x60));
  pass();
  on_be([] { wal_soc_pkt_info_flush_all(); });
  EXPECT_TRUE(log_records().empty());
  pass();
  expect_all_buffers_back();
  EXPECT_EQ(0, sim::fatal_count());
}
