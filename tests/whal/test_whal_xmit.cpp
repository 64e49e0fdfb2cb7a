// Transmit queues, transmit status, PPDU descriptors, the power table, the
// adaptive contention step, the abort and the LDPC decision; and one PPDU
// built in the transmit path's order, posted, consumed by the MAC model and
// decoded from the status it wrote.
#include <cstring>
#include <vector>

#include "tests/support/board_image.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/halphy_bdf_tpc.h"
#include "os/wlan_bits.h"
#include "tests/whal/whal_xmit_fixture.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_rate.h"
#include "whal/whal_tracer.h"

namespace {

using whal_xmit_test::XmitTest;
// whal_tx_status is packed and its 64-bit fields sit at 4-byte offsets:
// they are compared as copies (uint64_t{...}), since EXPECT_EQ binds its
// arguments by reference and a reference to a misaligned field is undefined.
namespace sched = sim::hw::mac::sched;

class Xmit : public XmitTest {
 protected:
  whal_txq props(uint32_t aifsn, uint32_t cw_min, uint32_t cw_max, uint16_t retry) {
    whal_txq q{};
    q.aifsn = aifsn, q.cw_min = cw_min, q.cw_max = cw_max, q.short_retry = retry, q.long_retry = retry;
    return q;
  }
};

// ---- queues ------------------------------------------------------------------------------

TEST_F(Xmit, QueuesByTypeAndTheDataQueuesRunOut) {
  const struct {
    uint32_t type, queue;
  } fixed[] = {{2, 0}, {4, 1}, {7, 2}, {5, 3}, {8, 4}, {6, 11}, {3, 5}, {9, 6}};
  for (const auto& c : fixed) EXPECT_EQ(c.queue, whalAllocateTxQueue(m(), c.type)) << "type " << c.type;
  EXPECT_EQ(0xfffu & ~0x87fu, whal_tx_state_of(m())->free_mask);
  EXPECT_TRUE(fatal([] { whalAllocateTxQueue(m(), 2); }, "whalAllocateTxQueue")) << "queue 0 in use";
  EXPECT_TRUE(fatal([] { whalAllocateTxQueue(m(), 10); }, "whalAllocateTxQueue")) << "no such type";
  // A fresh MAC: type 1 eight times gives 5 to 11, then fails.
  for (uint32_t q = 5; q <= 11; ++q) EXPECT_EQ(q, whalAllocateTxQueue(m(1), 1));
  EXPECT_EQ(0xfe0u, g_whal_intr_state[1].mtu_registered) << "type 1 registers the MTU expiry";
  EXPECT_TRUE(fatal([] { whalAllocateTxQueue(m(1), 1); }, "whalAllocateTxQueue"));
}

TEST_F(Xmit, QueuePropertiesTakeDefaultsAndBoundsAndProgramTheQueue) {
  const struct {
    uint32_t aifsn, cw_min, cw_max;
    uint16_t retry;
    uint32_t e_aifsn, e_min, e_max;
    uint16_t e_retry;
  } cases[] = {
      {~0u, ~0u, ~0u, 0, 2, 15, 1023, 10},  {3, 5000, 5000, 40, 3, 1023, 1023, 15},
      {0, 0, 0, 1, 0, 0, 0, 1},             {300, 31, 63, 15, 255, 31, 63, 15},
      {255, 1023, 1024, 16, 255, 1023, 1023, 15}, {256, 1024, 1022, 14, 255, 1023, 1022, 14},
      {254, 1022, 1023, 2, 254, 1022, 1023, 2},
  };
  const uint32_t q = whalAllocateTxQueue(m(), 3);  // queue 5 (odd)
  set_reg(WHAL_HWSCH_RING_CTRL_MASK, 0xffff0000);
  set_reg(WHAL_TXQ_AIFS + 8, 0x234);  // queue 4's half stays
  for (const auto& c : cases) {
    const whal_txq in = props(c.aifsn, c.cw_min, c.cw_max, c.retry);
    whalSetTxQueueProps(m(), q, &in);
    whal_txq out;
    whalGetTxQueueProps(m(), q, &out);
    EXPECT_EQ(c.e_aifsn, out.aifsn);
    EXPECT_EQ(c.e_min, out.cw_min);
    EXPECT_EQ(c.e_max, out.cw_max);
    EXPECT_EQ(c.e_retry, out.short_retry);
    EXPECT_EQ(c.e_retry, out.long_retry);
    EXPECT_EQ(3u, out.type) << "the type stays";
    EXPECT_EQ((16 + 18 + 9 * c.e_aifsn) & 0x3ff, reg(WHAL_TXQ_AIFS + 8) >> 16) << "AIFS, aifsn " << c.e_aifsn;
    EXPECT_EQ(0x234u, reg(WHAL_TXQ_AIFS + 8) & 0x3ff);
    EXPECT_EQ(c.e_min | c.e_max << 16, reg(WHAL_TXQ_CW + 4 * q));
  }
  EXPECT_EQ(15u, reg(WHAL_TXQ_TIMING + 4) >> 8 & 0xff) << "timing byte of queue 5";
  EXPECT_EQ(4u, reg(WHAL_TXQ_MODE + 0) >> 20 & 0xf) << "mode nibble of queue 5";
  EXPECT_EQ(0xffff0000u | 1u << q, reg(WHAL_HWSCH_RING_CTRL_MASK)) << "the queue's bit set again";
  // The 5-GHz full-rate case: aifsn 3 gives 16 + 18 + 27 = 61 microseconds.
  const whal_txq three = props(3, 15, 1023, 7);
  whalSetTxQueueProps(m(), q, &three);
  EXPECT_EQ(61u, reg(WHAL_TXQ_AIFS + 8) >> 16);
  EXPECT_TRUE(fatal([] { whalResetTxQueue(m(), 12); }, "whalResetTxQueue"));
  EXPECT_TRUE(fatal([] { whal_txq o; whalGetTxQueueProps(m(), 12, &o); }, "whalGetTxQueueProps"));
}

// The timing byte and mode nibble of each queue by its type and flag bit 0:
// timing 15, or 12 for type 9 and with the slot register; mode 3 for type
// 7, flag bit 0 for type 2, else 8 with the flag and 4 without. Each queue
// writes only its own byte and nibble.
TEST_F(Xmit, TimingByteAndModeNibbleByQueueTypeAndFlag) {
  const struct {
    uint32_t type, queue, flag, timing, mode;
  } rows[] = {{2, 0, 0, 15, 0}, {4, 1, 1, 12, 8}, {7, 2, 0, 15, 3}, {5, 3, 0, 15, 4},
              {8, 4, 1, 12, 8}, {9, 5, 0, 12, 4}, {1, 6, 0, 15, 4}, {3, 7, 1, 12, 8},
              {6, 11, 0, 15, 4}};
  for (const auto& r : rows) EXPECT_EQ(r.queue, whalAllocateTxQueue(m(), r.type)) << r.type;
  for (uint32_t w = 0; w < 3; ++w) set_reg(WHAL_TXQ_TIMING + 4 * w, 0);
  for (uint32_t w = 0; w < 2; ++w) set_reg(WHAL_TXQ_MODE + 4 * w, 0);
  for (const auto& r : rows) {
    whal_txq in = props(2, 15, 1023, 7);
    in.flags = r.flag;
    whalSetTxQueueProps(m(), r.queue, &in);
  }
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "type " << r.type << " queue " << r.queue);
    EXPECT_EQ(r.timing, reg(WHAL_TXQ_TIMING + (r.queue & ~3u)) >> (8 * (r.queue % 4)) & 0xff);
    EXPECT_EQ(r.mode, reg(WHAL_TXQ_MODE + ((r.queue / 2) & ~3u)) >> (4 * r.queue % 32) & 0xf);
  }
  // A type-2 queue with flag bit 0 gets mode 1.
  whal_txq two = props(2, 15, 1023, 7);
  two.flags = 1;
  whalSetTxQueueProps(m(), 0, &two);
  EXPECT_EQ(1u, reg(WHAL_TXQ_MODE) & 0xf);
}

// Properties for a free queue are dropped: the record stays free and the
// queue's registers untouched.
TEST_F(Xmit, PropertiesOfAFreeQueueAreDropped) {
  set_reg(WHAL_TXQ_CW + 4 * 8, 0x00050007);
  const whal_txq in = props(5, 31, 255, 4);
  whalSetTxQueueProps(m(), 8, &in);
  whal_txq out;
  whalGetTxQueueProps(m(), 8, &out);
  EXPECT_EQ(0u, out.type);
  EXPECT_EQ(0u, out.aifsn);
  EXPECT_EQ(0u, out.cw_min);
  EXPECT_EQ(0x00050007u, reg(WHAL_TXQ_CW + 4 * 8));
  EXPECT_TRUE(fatal([] { const whal_txq q{}; whalSetTxQueueProps(m(), 12, &q); }, "whalSetTxQueueProps"));
}

TEST_F(Xmit, BackoffSequenceAndTxpcuBufferRegisters) {
  set_reg(WHAL_TXQ_BACKOFF + 4 * 7, 0x00ab0000);
  set_reg(WHAL_TXQ_CW + 4 * 7, 0x12345678);
  set_reg(WHAL_HWSCH_RING_CTRL_MASK, 0x00ff0000);
  sim::hw::set_access_log(true);
  sim::hw::clear_log();
  whalSetBackoffCounters(0x200000, 0x1234, 7);
  EXPECT_EQ(0x00ab1234u, reg(WHAL_TXQ_BACKOFF + 4 * 7)) << "bits 16-23 kept";
  EXPECT_EQ((std::vector<uint32_t>{0x12340002, 0x00020002}), sim::hw::writes_to(sim::hw::win(0x200000 + WHAL_TXQ_CW + 28)));
  EXPECT_EQ((std::vector<uint32_t>{0x00ff0000, 0x00ff0080}),
            sim::hw::writes_to(sim::hw::win(0x200000 + WHAL_HWSCH_RING_CTRL_MASK)));
  sim::hw::set_access_log(false);
  EXPECT_EQ(0x1234u, whalGetTxQueueCurCw(0x200000, 7));
  set_reg(WHAL_TX_SEQ_CTRL, 0xffffffff);
  whalSetTxSeqCtrlFlag(0x200000, 1);
  EXPECT_EQ(0x1f8ff7u | 0x4000, reg(WHAL_TX_SEQ_CTRL));
  whalSetTxSeqCtrlFlag(0x200000, 0);
  EXPECT_EQ(0x1f8ff7u & ~0x4000u, reg(WHAL_TX_SEQ_CTRL));
  set_reg(WHAL_TXPCU_BUF_CTRL, 0xf2);
  for (uint32_t i = 0; i < 3; ++i) set_reg(WHAL_TXPCU_BUF_DATA + 4 * i, 0x11111111u * (i + 1));
  uint8_t buf[12] = {};
  whalReadTxpcuBuffer(0x200000, 3, buf);
  EXPECT_EQ(0x22222222u, wlan_get_le32(buf + 4));
  EXPECT_EQ(2u, reg(WHAL_TXPCU_BUF_CTRL)) << "enabled with bit 1 kept, then bit 0 cleared";
  EXPECT_TRUE(fatal([] { whalReadTxpcuBuffer(0x200000, 0x7ff, nullptr); }, "whalReadTxpcuBuffer"));
  EXPECT_TRUE(fatal([] { whalSetBackoffCounters(0x200000, 1, 12); }, "whalSetBackoffCounters"));
  whal_xmit_test::g_refused = 1;
  EXPECT_EQ(0xbeefu, whalGetTxQueueCurCw(0x200000, 7));
}

TEST_F(Xmit, ColdChannelParamsFreeEveryQueue) {
  whalAllocateTxQueue(m(), 2);
  whalAllocateTxQueue(m(), 1);
  uint8_t chan[20] = {};
  chan[WHAL_CHAN_PHY_MODE_OFFSET] = 11;  // a 2.4-GHz mode
  chan[WHAL_CHAN_FLAGS_OFFSET] = 2;      // quarter rate
  whalApplyChannelTxParams(m(), 0, chan, 0);
  EXPECT_EQ(0x21u, whal_tx_state_of(m())->alloc_mask) << "a warm reset keeps the queues";
  EXPECT_EQ(1u, whal_tx_state_of(m())->band_2g);
  EXPECT_EQ(2u, whal_tx_state_of(m())->rate_ind);
  chan[WHAL_CHAN_PHY_MODE_OFFSET] = 0;  // 5 GHz
  whalApplyChannelTxParams(m(), 1, chan, 0);
  EXPECT_EQ(0u, whal_tx_state_of(m())->alloc_mask);
  EXPECT_EQ(0xfffu, whal_tx_state_of(m())->free_mask);
  EXPECT_EQ(0u, whal_tx_state_of(m())->band_2g);
  // A reset whose cause has bit 0 reads the hardware rate table: entry 27
  // goes to the last slot, 28 onwards move down by one.
  for (uint32_t e = 0; e < 51; ++e) set_reg(WHAL_TX_RATE_TABLE + 16 * e + 12, 0x1000 + e);
  whalApplyChannelTxParams(m(), 0, chan, 1);
  const whal_tx_state& s = *whal_tx_state_of(m());
  EXPECT_EQ(0x1000u + 26, s.rt_snap[26][2]);
  EXPECT_EQ(0x1000u + 28, s.rt_snap[27][2]);
  EXPECT_EQ(0x1000u + 50, s.rt_snap[49][2]);
  EXPECT_EQ(0x1000u + 27, s.rt_snap[50][2]);
  EXPECT_EQ(0x1000u + 27, reg(WHAL_TX_RATE_TABLE + 16 * 27 + 12)) << "groups 0 to 10 write entries 0 to 26 only";
}

// ---- transmit status -------------------------------------------------------------------------

// A descriptor and a status TLV of the decoder's tests.
// Descriptors live in arena 0: the hardware reaches them by physical address.
whal_ppdu_desc* new_desc() {
  return static_cast<whal_ppdu_desc*>(cmnos_allocram_base(CMNOS_ARENA_SHARED, sizeof(whal_ppdu_desc)));
}

struct StatusCase {
  whal_ppdu_desc& desc = *new_desc();
  uint8_t tlv[4 + 4 * 40] = {};
  StatusCase(uint32_t tag) {
    whalResetPpduDesc(&desc, 1, 1);
    wlan_put_le32(tlv, tag << 16 | 140);
  }
  void p(uint32_t n, uint32_t v) { wlan_put_le32(tlv + 4 + 4 * n, v); }
  void p64(uint32_t n, uint64_t v) { p(n, (uint32_t)v), p(n + 1, (uint32_t)(v >> 32)); }
  void user_word(uint32_t w, uint32_t v) { wlan_put_le32(whal_ppdu_user_block(&desc) + 4 * w, v); }
};

TEST_F(Xmit, StatusCodesGiveTheirResultsAndCounters) {
  const struct {
    uint32_t code, p21;
    uint8_t result, fail, filter, extra, flags;
  } cases[] = {
      {1, 0, 1, 1, 0, 0, 0},           {2, 1u << 5, 1, 0, 1, 1, 0},    {8, 0, 32, 0, 0, 0, 0},
      {5, 18u << 13, 4, 0, 0, 6, 0},   {5, 1u << 13, 4, 0, 0, 2, 0x10}, {3, 0, 4, 0, 0, 0, 0},
      {15, 0, 4, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    StatusCase s(0x86);
    s.p(0, c.code << 28);
    s.p(2, 5u << 9);
    s.p(3, 100);
    s.p64(4, 0x1f);
    s.p(21, c.p21 | (c.code == 1 ? 2u : 2u << 21));  // rate entry 2
    // Entry 2's word B (0x5d payload word 8 + 3 x 2): chain 0xA, power 0x35.
    wlan_put_le32(s.desc.tlv + 216 + 4 + 4 * 14, 0xA00350);
    whal_tx_status out{};
    EXPECT_EQ(15u, whalProcTxDesc(m(), &s.desc, s.tlv, &out, 0)) << "code " << c.code;
    EXPECT_EQ(0xAu, out.tx_chain);
    EXPECT_EQ(0x35u, out.tx_power);
    EXPECT_EQ(0x10u, out.rate_code) << "rate 0, streams bits 4-5 = 1";
    EXPECT_EQ(c.result, out.result) << "code " << c.code;
    EXPECT_EQ(c.fail, out.fail_count);
    EXPECT_EQ(c.filter, out.filter_count);
    EXPECT_EQ(c.extra, out.extra_flags) << "code " << c.code;
    EXPECT_EQ(c.flags, out.flags & 0x10);
    EXPECT_EQ(c.code, out.status_code);
    EXPECT_EQ(5u, out.mpdu_count) << "the MPDU count the status reports";
    EXPECT_EQ(0x1fu, uint64_t{out.fail_bitmap}) << "a failed status fails every MPDU sent";
    EXPECT_EQ(2u << 5, out.entry_bits & 0x60u);
    EXPECT_EQ(100u, out.start_seq);
  }
  // Status 7: both times zero changes no counter, a first time counts a
  // failure, a second time a filter.
  const struct {
    uint64_t t1, t2;
    uint8_t fail, filter;
  } sevens[] = {{0, 0, 0, 0}, {5, 0, 1, 0}, {0, 5, 0, 1}};
  for (const auto& c : sevens) {
    StatusCase s(0x86);
    s.p(0, 7u << 28);
    s.p64(22, c.t1);
    s.p64(24, c.t2);
    whal_tx_status out{};
    whalProcTxDesc(m(), &s.desc, s.tlv, &out, 0);
    EXPECT_EQ(1u, out.result);
    EXPECT_EQ(c.fail, out.fail_count);
    EXPECT_EQ(c.filter, out.filter_count);
  }
}

TEST_F(Xmit, BlockAckOffsetsLineUpWithTheMpdusSent) {
  // Eight MPDUs from sequence 100 (sent bitmap 0xff); the peer's block-ack
  // starts at ba_seq. d = (ba_seq - 100) & 0xfff.
  const struct {
    uint32_t ba_seq;
    uint64_t ba;
    uint64_t fail;
    uint8_t failed;
  } cases[] = {
      {100, 0xff, 0, 0},                     // d 0, everything acknowledged
      {100, 0xf0, 0x0f, 4},                  // d 0, the first four lost
      {102, 0x3f, 0x03, 2},                  // d 2: shifted left by 2
      {100 + 63, 1, 0xff, 8},                // d 63: only bit 63, outside the PPDU
      {100 + 64, ~0ull, 0xff, 8},            // d 64: no overlap
      {100 - 2, 0x3fc, 0, 0},                // d 4094: shifted right by 2
      {(100 - 63) & 0xfff, 1ull << 63, 0xfe, 7},  // d 4033: bit 63 lands on the first MPDU
      {(100 - 64) & 0xfff, ~0ull, 0xff, 8},  // d 4032: nothing
      {2000, ~0ull, 0xff, 8},                // far away
  };
  for (const auto& c : cases) {
    StatusCase s(0x86);
    s.user_word(0, 1);  // the user's block-ack flag
    s.p(1, 1u << 22);
    s.p(2, 8u << 9);
    s.p(3, 100);
    s.p64(4, 0xff);
    s.p(12, c.ba_seq << 16);
    s.p64(13, c.ba);
    whal_tx_status out{};
    EXPECT_EQ(15u, whalProcTxDesc(m(), &s.desc, s.tlv, &out, 0));
    EXPECT_EQ(0u, out.result);
    EXPECT_EQ(0xffu, uint64_t{out.sent_bitmap});
    EXPECT_EQ(c.fail, uint64_t{out.fail_bitmap}) << "block-ack start " << c.ba_seq;
    EXPECT_EQ(c.failed, out.failed_mpdus) << "block-ack start " << c.ba_seq;
    EXPECT_EQ(8u, out.mpdu_count);
  }
  // The block-ack reaching past the n-th MPDU adds the later MPDUs sent.
  StatusCase s(0x86);
  s.user_word(0, 1);
  s.p(1, 1u << 22);
  s.p(2, 2u << 9);
  s.p(3, 10);
  s.p64(4, 0x0f);
  s.p(12, 10u << 16);
  s.p64(13, 0x0b);
  whal_tx_status out{};
  whalProcTxDesc(m(), &s.desc, s.tlv, &out, 0);
  EXPECT_EQ(4u, out.mpdu_count) << "bits 0-3: two counted, two more up to the block-ack's highest bit";
  EXPECT_EQ(0x04u, uint64_t{out.fail_bitmap});
  EXPECT_EQ(1u, out.failed_mpdus);
}

TEST_F(Xmit, PpduEndAloneFillsFromTheDescriptor) {
  StatusCase s(0x7b);
  s.p(0, 3u << 28 | 1u << 25 | 20u << 16);  // end code 3, end bits, queue 20
  s.p64(1, 0x123456789ull);
  s.p(5, 7 | 25u << 8);  // end low 7, an untraced reason
  s.user_word(0, 321u << 10);
  s.user_word(1, 0xf0);
  whal_tx_status out{};
  EXPECT_EQ(0u, whalProcTxDesc(m(), &s.desc, s.tlv, &out, 0));
  EXPECT_EQ(2u, out.result);
  EXPECT_EQ(255u, out.rate_code);
  EXPECT_EQ(0x123456789ull, uint64_t{out.tx_time});
  EXPECT_EQ(321u, out.start_seq);
  EXPECT_EQ(0xf0u, uint64_t{out.sent_bitmap});
  EXPECT_EQ(0x20u | 0x40 | 0x01 | 0x80, out.flags);
  // A traced reason freezes the hardware trace on software event 1 and
  // asserts in the tracer.
  EXPECT_TRUE(fatal([&s] {
    s.p(5, 7 | 23u << 8);
    whal_tx_status o{};
    whalProcTxDesc(&g_whal_mac_ctx[0], &s.desc, s.tlv, &o, 0);
  }, "whal_tracer_log_sw_event")) << "a traced end reason";
  EXPECT_EQ(1u, whal_tracer_last_sw_event[0]);
  s.p(5, 7 | 25u << 8);
  // A user without an MPDU sequence; no status at all.
  s.user_word(16, 2u << 8);
  whal_tx_status none{};
  EXPECT_EQ(0u, whalProcTxDesc(m(), &s.desc, nullptr, &none, 0));
  EXPECT_EQ(16u, none.result);
  EXPECT_EQ(0xffffu, none.start_seq);
  EXPECT_EQ(0u, uint64_t{none.sent_bitmap});
  EXPECT_TRUE(fatal([&s] {
    wlan_put_le32(s.tlv, 0x86u << 16);
    s.p(0, 0), s.p(21, 4u << 21);
    whal_tx_status o{};
    whalProcTxDesc(&g_whal_mac_ctx[0], &s.desc, s.tlv, &o, 0);
  }, "whalProcTxDesc:2364")) << "a rate entry above 3";
}

// ---- PPDU descriptors ---------------------------------------------------------------------------

TEST_F(Xmit, MpduArraySizesItsHeaderAndFiller) {
  const struct {
    uint32_t n;
    bool filler;
    uint32_t filler_len;
  } cases[] = {{1, true, 248}, {24, true, 156}, {63, true, 0}, {64, false, 0}};
  for (uint32_t kind = 0; kind < 2; ++kind) {
    for (const auto& c : cases) {
      whal_ppdu_desc& d = *new_desc();
      whalResetPpduDesc(&d, kind, 1);
      const uint32_t a = whal_ppdu_tlv_offset(kind, 0x40);
      wlan_put_le32(d.tlv + a + 4 * c.n, 1u << 31);  // the last entry's end bit
      const uint8_t after = d.tlv[a + 4 + 4 * 64 + 4];
      whalPpduAdjustMpduInfoArray(&d, kind, 0, c.n);
      EXPECT_EQ((4 + 4 * c.n) | 0x40u << 16 | 0xadu << 24, wlan_get_le32(d.tlv + a)) << "n " << c.n;
      if (c.filler) {
        EXPECT_EQ(0u, wlan_get_le32(d.tlv + a + 4 + 4 * c.n));
        EXPECT_EQ(c.filler_len | 0x4bu << 16 | 0xacu << 24, wlan_get_le32(d.tlv + a + 8 + 4 * c.n)) << "n " << c.n;
      }
      EXPECT_EQ(after, d.tlv[a + 4 + 4 * 64 + 4]) << "nothing past the array";
    }
  }
  static whal_ppdu_desc& d = *new_desc();
  whalResetPpduDesc(&d, 1, 1);
  for (uint32_t n : {0u, 65u, 66u, 1000u})
    EXPECT_TRUE(fatal([n] { whalPpduAdjustMpduInfoArray(&d, 1, 0, n); }, "whalPpduAdjustMpduInfoArray")) << n;
  EXPECT_TRUE(fatal([] { whalPpduAdjustMpduInfoArray(&d, 1, 0, 5); }, "whalPpduAdjustMpduInfoArray")) << "no end bit";
  EXPECT_TRUE(fatal([] { whalPpduAdjustMpduInfoArray(&d, 1, 1, 1); }, "whalPpduAdjustMpduInfoArray")) << "user 1";
}

TEST_F(Xmit, ResetBuildsTheLayoutOnceAndSetupClearsForThePpdu) {
  whal_ppdu_desc& d = *new_desc();
  whalResetPpduDesc(&d, 1, 1);
  const struct {
    uint32_t off, hdr;
  } std_layout[] = {
      {0, 628 | 0x7au << 16 | 0xacu << 24},   {4, 48 | 0x85u << 16 | 0xacu << 24},
      {56, 12 | 0x4bu << 16 | 0xacu << 24},   {84, 128 | 0x5au << 16 | 0xacu << 24},
      {216, 128 | 0x5du << 16 | 0xacu << 24}, {348, 0x6eu << 16 | 0xacu << 24},
      {352, 8 | 0x6fu << 16 | 0xacu << 24},   {364, 0x84u << 16 | 0xacu << 24},
      {368, 260 | 0x40u << 16 | 0xadu << 24},
  };
  for (const auto& t : std_layout) EXPECT_EQ(t.hdr, wlan_get_le32(d.tlv + t.off)) << "offset " << t.off;
  const uint64_t ub = convert_virt_to_phys((uintptr_t)(d.tlv + 632));
  EXPECT_EQ((uint32_t)ub, wlan_get_le32(d.tlv + 356));
  d.tlv[88] = 0x5a;
  whalResetPpduDesc(&d, 1, 1);
  EXPECT_EQ(0x5a, d.tlv[88]) << "the same kind and mode again changes nothing";
  whalSetupPpduDesc(&d, 0, 3, 1);
  EXPECT_EQ(0x400000u, d.cmd[0]);
  EXPECT_EQ(0x200000u | 0x1800000u, wlan_get_le32(d.tlv + 8 + 4)) << "0x85 word 1";
  EXPECT_EQ(0xbcffu, wlan_get_le32(d.tlv + 8 + 8));
  EXPECT_EQ(0, d.tlv[88]) << "the 0x5a payload cleared";
  const uint64_t area = convert_virt_to_phys((uintptr_t)d.tlv);
  EXPECT_EQ((uint32_t)area, d.cmd[5]);
  // The PDG layout.
  whal_ppdu_desc& p = *new_desc();
  whalResetPpduDesc(&p, 0, 0);
  EXPECT_EQ(552u | 0x7au << 16 | 0xacu << 24, wlan_get_le32(p.tlv));
  EXPECT_EQ(156u | 0x37u << 16 | 0xadu << 24, wlan_get_le32(p.tlv + 396));
  EXPECT_EQ(8u | 0x05u << 16 | 0xacu << 24, wlan_get_le32(p.tlv + 512));
  EXPECT_TRUE(fatal([] { whalResetPpduDesc(new_desc(), 2, 0); }, "whalResetPpduDesc"));
}

TEST_F(Xmit, PmModeUpdatesTheQueuedPpdu) {
  whal_tx_desc_rings_set(m(), nullptr, 0,
                         static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_SHARED, 12 * 4 * 104)), 4);
  whal_ppdu_desc& d = *new_desc();
  whalResetPpduDesc(&d, 1, 1);
  whalSetupPpduDesc(&d, 0, 0, 1);
  d.cmd[0] |= 3u << 12;  // slot group of queue 3
  whalUpdatePpduHwschedSuExt(m(), &d, 1, 3);
  EXPECT_EQ(12u, d.slot_idx);
  whalUpdatePMMode(m(), &d, 0, 1, 1);
  uint8_t* ub = whal_ppdu_user_block(&d);
  EXPECT_EQ(1u << 12 | 1u << 20, wlan_get_le32(ub + 60));
  EXPECT_EQ(1u << 22, wlan_get_le32(d.tlv + 12) & 1u << 22);
  EXPECT_EQ(1u, wlan_get_le32(d.tlv + 16) & 1);
  EXPECT_EQ(0, std::memcmp(whal_tx_state_of(m())->ext_ring + 12 * 104, ub, 104)) << "the extension copied again";
  whalUpdatePMMode(m(), &d, 0, 0, 0);
  EXPECT_EQ(1u << 20, wlan_get_le32(ub + 60)) << "pm cleared, more kept";
  EXPECT_EQ(0u, wlan_get_le32(d.tlv + 12) & 1u << 22);
  EXPECT_TRUE(fatal([&d] { whalUpdatePMMode(&g_whal_mac_ctx[0], &d, 3, 1, 0); }, "whalUpdatePMMode:5146"));
  d.slot_idx = 3;  // outside group 3's slots 12 to 15
  EXPECT_TRUE(fatal([&d] { whalUpdatePpduHwschedSuExt(&g_whal_mac_ctx[0], &d, 1, 255); }, "whalUpdatePpduHwschedSuExt"));
}

uint8_t rix_of(uint8_t code, uint32_t bw = 0) { return rt_get_rix_from_rate_code(&whal_rate_table, code, bw); }

// The board-data rate powers the power table reads, set through the board
// and the per-phy transmit power record: every rate's target `target`;
// chain 0 warmer and chain 1 colder than the board's temperature window, so
// that a chain-0 lookup adds the board's "above" offset, a chain-1 lookup
// its "below" offset and a two-chain lookup (the average, inside the
// window) nothing; `two_chain` the two-chain limit. CTL limits off, a SAR
// version without limits, the phy on 5 GHz.
class BoardPowers {
 public:
  BoardPowers() : saved_(test_board::image()) {
    // The default board, whatever an earlier test of the process left in
    // the image (the reset tests edit it through the board data pointer).
    test_board::reset();
    halphy_attach();
    uint8_t mac[6], reg_flag;
    halphy_bdf_reg_tables tables;
    ok_ = halphy_bdf_BringUp(test_board::data(), mac, &reg_flag, &tables) == 1;
    caldb_.assign(336, 0);
    halphy_caldb = reinterpret_cast<t_caldb_file*>(caldb_.data());
    const int16_t cur[2] = {20, -20};  // curTemp - tempOffset of each chain (offsets 0)
    memcpy(&caldb_[36], cur, sizeof cur);
    uint8_t* img = test_board::data();
    img[17552] = 2;                           // SAR version without limits
    img[11845] = (uint8_t)-10, img[11846] = 10;  // 5 GHz window
    halphy_bdf_phy_is_2g[0] = 0;
    memset(halphy_bdf_ctl_table, 0xff, sizeof halphy_bdf_ctl_table);
    memset(halphy_bdf_ctl160, 0xff, sizeof halphy_bdf_ctl160);
    halphy_bdf_ctx.forced_tx_power = 0;
    halphy_bdf_ctx.force_flag = 0;
  }
  ~BoardPowers() {
    halphy_caldb = nullptr;
    test_board::image() = saved_;
  }
  bool ok() const { return ok_; }
  void set(int32_t target, int8_t above, int8_t below, int32_t two_chain, int8_t self_gen = 0) {
    uint8_t* img = test_board::data();
    img[11847] = (uint8_t)below, img[11848] = (uint8_t)above;
    img[11854] = (uint8_t)self_gen;
    uint8_t* rec = halphy_bdf_ctx.tx_power_rec[0];
    for (uint32_t r = 0; r < 129; ++r) wlan_put_le16(rec + 2 * r, (uint16_t)target);
    wlan_put_le16(rec + 320, 300);
    wlan_put_le16(rec + 322, (uint16_t)two_chain);
  }
  // Distinct targets: rate r gets 10 + r % 40.
  void set_by_rate(int8_t above, int8_t below, int8_t self_gen) {
    set(0, above, below, 300, self_gen);
    uint8_t* rec = halphy_bdf_ctx.tx_power_rec[0];
    for (uint32_t r = 0; r < 129; ++r) wlan_put_le16(rec + 2 * r, (uint16_t)(10 + r % 40));
  }

 private:
  std::vector<uint8_t> saved_;
  bool ok_ = false;
  std::vector<uint8_t> caldb_;
};

class RateSeries : public Xmit {
 protected:
  void SetUp() override {
    Xmit::SetUp();
    d_ = new_desc();
    whalResetPpduDesc(d_, 1, 1);
    whalSetupPpduDesc(d_, 0, 0, 1);
    rp_ = {};
    rp_.avail_mask[0] = 0xf;
    sp_ = {};
  }
  uint32_t w5d(uint32_t w) const { return wlan_get_le32(d_->tlv + 220 + 4 * w); }
  uint32_t w5a(uint32_t w) const { return wlan_get_le32(d_->tlv + 88 + 4 * w); }
  void run(const uint32_t flags[3], uint32_t select, uint32_t caller_mask = 0) {
    whalSetupPdgRateSeries(m(), d_, flags, 0, &rp_, nullptr, &sp_, 0, 0, select, caller_mask);
  }
  whal_ppdu_desc* d_ = nullptr;
  whal_rate_series_rp rp_{};
  whal_rate_series_sp sp_{};
};

TEST_F(RateSeries, EntriesCarryPowerChainRateAndResponseClass) {
  const uint32_t flags[3] = {0, 0, 0};
  // Entry 0: CCK 5.5 Mb/s (0x41) with the short preamble and a fixed power
  // of 9; entry 1: OFDM code 5 at the board's power 20; entry 2: VHT two
  // streams MCS 2 (0xd2).
  BoardPowers bp;
  ASSERT_TRUE(bp.ok());
  bp.set(20, 0, 0, 300);
  rp_.rate_rix[0][0] = rix_of(0x41), rp_.rate_rix[0][1] = rix_of(0x05), rp_.rate_rix[0][2] = rix_of(0xd2, 2);
  rp_.fixed_power[0][0] = (int8_t)(0x80 | 9);
  rp_.rc_flags[0][0] = 1, rp_.rc_flags[0][1] = 2 | 1u << 4 | 1u << 12, rp_.rc_flags[0][2] = 0;
  rp_.cck_short = 1;
  rp_.avail_mask[0] = 7;
  run(flags, 5);  // the available entries
  const struct {
    uint32_t e, power, code, k;
  } cases[] = {{0, 9, 0x45, 0x43}, {1, 20, 0x05, 1}, {2, 20, 0xd2, 2}};
  for (const auto& c : cases) {
    const uint32_t a = w5d(7 + 3 * c.e), b = w5d(8 + 3 * c.e);
    EXPECT_EQ(c.power | c.power << 7, a & 0x3fff) << "entry " << c.e;
    EXPECT_EQ(3u, a >> 16 & 0xf) << "the chains of the entries together";
    EXPECT_EQ(c.e, a >> 20 & 0xf);
    EXPECT_EQ(c.code & 15, a >> 24 & 0xf);
    EXPECT_EQ(c.code >> 6, a >> 28);
    EXPECT_EQ((c.code >> 4 & 3), a >> 14 & 3);
    EXPECT_EQ((c.code & 15) | (a & 0xffff) << 4 | 3u << 20 | 1u << 28, b & 0x1fffffff) << "entry " << c.e;
    EXPECT_EQ((c.k << 22) & 0x10000000u, w5d(19 + 3 * c.e));
    EXPECT_EQ(c.k & 3, w5d(20 + 3 * c.e));
  }
  EXPECT_EQ(1u << 29 | 1u << 31, w5d(8 + 3) & 0xe0000000u) << "entry 1's flag bits 4 and 12";
  EXPECT_EQ(3u, wlan_get_le32(d_->tlv + 8 + 24) >> 11 & 0xf) << "0x85 word 6: the chain bits";
  EXPECT_EQ(0u, w5d(7 + 9)) << "entry 3 not chosen";
  EXPECT_EQ(7u << 16, w5a(0) & 0xf0000u) << "the mask in the 0x5a word 0";
  // The same PPDU on one entry whose flags name no chain: the PHY's mask.
  whalSetupPpduDesc(d_, 0, 0, 1);
  run(flags, 2);
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(0, &tx, &rx);
  EXPECT_EQ(tx & 0xf, w5d(7 + 6) >> 16 & 0xf);
}

// The protection request's bits in 0x85 payload word 6: bit 3 gives 0x8000,
// bit 4 alone 0x10000, a descriptor not yet set up 0x18000, neither nothing.
// A caller's mask names at most entries 0 to 3: a bit above them writes
// nothing after entry 3's words.
TEST_F(RateSeries, CallerMaskBitsAboveEntryThreeAreIgnored) {
  const uint32_t flags[3] = {0, 0, 0};
  rp_.avail_mask[0] = 0x1f;
  rp_.rc_flags[0][0] = 1;
  run(flags, 4, 0x01);
  std::vector<uint32_t> alone;
  for (uint32_t w = 0; w < 32; ++w) alone.push_back(w5d(w));
  whalSetupPpduDesc(d_, 0, 0, 1);
  run(flags, 4, 0x11);
  for (uint32_t w = 0; w < 32; ++w) EXPECT_EQ(alone[w], w5d(w)) << "0x5d word " << w;
}

TEST_F(RateSeries, ProtectionRequestBitsOfThe85Word6) {
  const uint32_t flags[3] = {0, 0, 0};
  const struct {
    uint32_t prot_req;
    bool inited;
    uint32_t v;
  } cases[] = {{1u << 3, true, 0x8000},           {1u << 4, true, 0x10000}, {1u << 3 | 1u << 4, true, 0x8000},
               {1u << 3, false, 0x18000},          {1u << 4, false, 0x18000}, {1u << 5 | 1u << 2, true, 0},
               {0, false, 0}};
  for (const auto& c : cases) {
    whalSetupPpduDesc(d_, 0, 0, 1);
    const uint8_t inited = d_->inited;
    d_->inited = c.inited ? inited : 0;
    rp_.prot_req = (uint16_t)c.prot_req;
    run(flags, 1);
    d_->inited = inited;
    EXPECT_EQ(c.v, wlan_get_le32(d_->tlv + 8 + 24) & 0x18000u) << std::hex << c.prot_req << " " << c.inited;
  }
}

TEST_F(RateSeries, ProtectionKindFollowsTheFlagsAndTheLastEntry) {
  const struct {
    uint32_t f0, f2;
    uint16_t rc;
    uint8_t f_seq, rts_th, code;
    uint32_t frame_kind, select, caller_mask, prot;
  } cases[] = {
      {1u << 19, 0, 1u << 8, 0, 1, 0x05, 0, 0, 0, 0},        // burst, first frame: none
      {0, 0, 1u << 8, 0, 0, 0x05, 0, 0, 0, 1},               // RTS on a legacy rate
      {0, 0, 1u << 8 | 1u << 11, 0, 0, 0xc2, 1, 0, 0, 1},    // legacy flag on VHT
      {0, 0, 1u << 8, 0, 0, 0xc2, 1, 4, 3, 3},               // VHT, frame kind 1, mask 3
      {0, 0, 1u << 8, 0, 0, 0xc2, 1, 0, 0, 2},               // VHT, frame kind 1, mask 1
      {0, 1u << 4, 1u << 8, 0, 0, 0x05, 0, 0, 0, 0},         // no multi-protection: RTS flag ignored
      {0, 1u << 4, 1u << 8, 0, 5, 0x05, 0, 0, 0, 1},         // but the PPDU's RTS threshold counts
      {0, 0, 1u << 9, 0, 0, 0x05, 0, 0, 0, 4},               // CTS to self
  };
  // Every rate at the board's power 20.
  BoardPowers bp;
  ASSERT_TRUE(bp.ok());
  bp.set(20, 0, 0, 300);
  for (const auto& c : cases) {
    whalSetupPpduDesc(d_, 0, 0, 1);
    for (uint32_t e = 0; e < 4; ++e) rp_.rc_flags[0][e] = c.rc | 1, rp_.rate_rix[0][e] = rix_of(c.code, e);
    rp_.prot_rix = rix_of(0x05);
    sp_.f_seq = c.f_seq, sp_.ppdu_rts_th = c.rts_th, sp_.frame_kind = c.frame_kind;
    const uint32_t flags[3] = {c.f0, 0, c.f2};
    run(flags, c.select, c.caller_mask);
    EXPECT_EQ(c.prot, w5a(0) & 7) << "case rc 0x" << std::hex << c.rc << " select " << c.select;
    if (c.prot) {
      EXPECT_EQ(c.prot == 2 || c.prot == 3 ? 1u : 0u, w5a(0) >> 21 & 1);
      EXPECT_EQ(0x05u, w5a(9) >> 24 & 0xf) << "the protection rate's words";
      EXPECT_EQ(20u | 20u << 7, w5a(9) & 0x3fff);
    }
  }
}

TEST_F(RateSeries, MisuseIsFatal) {
  static const uint32_t none[3] = {0, 0, 0};
  static const uint32_t chains_and_f06[3] = {1u << 6, 1u << 21, 0};
  EXPECT_TRUE(fatal([this] {
    whalSetupPdgRateSeries(m(), d_, none, 2, &rp_, nullptr, &sp_, 0, 0, 0, 0);
  }, "whalSetupPdgRateSeries:4268"));
  rp_.avail_mask[0] = 1;
  EXPECT_TRUE(fatal([this] { run(none, 1); }, "whalSetupPdgRateSeries:4392")) << "entry 1 not available";
  rp_.rc_flags[0][0] = 1;
  EXPECT_TRUE(fatal([this] { run(chains_and_f06, 0); }, "whalSetupPdgRateSeries:4487"));
}

// ---- power table, adaptive contention, abort, LDPC ---------------------------------------------

TEST_F(Xmit, PowerTableChoosesChainsAndCutsThePowerToSevenBits) {
  // The PHY layer on the test board, whose chain delta the cases set.
  BoardPowers bp;
  ASSERT_TRUE(bp.ok());
  whal_tx_state& s = *whal_tx_state_of(m());
  uint16_t policy[6] = {3, 3, 3, 3, 1, 255};
  // Powers p1, p2, p3 of chain masks 1, 2, 3: target + above, target +
  // below, min(target, two-chain limit).
  const struct {
    int32_t target;
    int8_t above, below;
    int32_t two_chain;
    int8_t delta;
    uint16_t power, mask;
  } cases[] = {
      {20, 0, 0, 19, 0, 20, 1},  {20, 0, 0, 20, 0, 20, 3}, {20, -2, 1, 20, 0, 21, 2},
      {19, 1, 0, 19, 1, 19, 3},  // p3 + d reaches both: the two-chain power, without d
      {127, 73, -117, 10, 0, 200, 1},
  };
  for (const auto& c : cases) {
    bp.set(c.target, c.above, c.below, c.two_chain);
    // The board's signed chain delta (modal byte 49) of both bands.
    test_board::image()[1824 + 49] = test_board::image()[2080 + 49] = (uint8_t)c.delta;
    whalSetTxPowerTable(m(), policy, 8, 8, 0);
    for (uint32_t e = 11; e <= 14; ++e) {
      // OFDM rows at 40 and 80 MHz (entries 12, 13) are bounded by 63.
      const bool bounded = c.power > 63 && (e == 12 || e == 13);
      if (bounded) {
        EXPECT_EQ(63u, s.rate_power[e]);
        continue;
      }
      EXPECT_EQ(c.power, s.rate_power[e]) << c.target << "/" << (int)c.above << "/" << (int)c.below;
      EXPECT_EQ(c.mask, s.rate_chain_mask[e]);
      EXPECT_EQ(c.power & 0x7fu, s.rt_snap[e][0] & 0x7f);
      EXPECT_EQ(c.power & 0x7fu, s.rt_snap[e][0] >> 7 & 0x7f) << "both 7-bit fields";
      EXPECT_EQ(s.rt_snap[e][0] & 0x3fff, s.rt_snap[e][1] >> 4 & 0x3fff);
      EXPECT_EQ(c.mask, s.rt_snap[e][1] >> 20 & 0xf);
    }
  }
  // Without the choice the class's chain mask is used; an override goes to the chain field only.
  policy[4] = 0;
  policy[1] = 2;  // CCK
  s.tpc_chain_field_override = 1;
  whalSetTxPowerTable(m(), policy, 0, 0, 0);
  EXPECT_EQ(2u, s.rate_chain_mask[0]);
  EXPECT_EQ(1u, s.rate_chain_field[0]);
  EXPECT_EQ(1u, s.rt_snap[0][0] >> 16 & 0xf);
  // Group 10 alone writes entries 23 to 26.
  sim::hw::set_access_log(true);
  sim::hw::clear_log();
  whalSetTxPowerTable(m(), policy, 10, 10, 1);
  std::vector<uint32_t> entries;
  for (const auto& w : sim::hw::writes())
    if (w.addr >= sim::hw::win(0x200000 + 0x16200) && w.addr < sim::hw::win(0x200000 + 0x16200 + 51 * 16))
      entries.push_back((uint32_t)(w.addr - sim::hw::win(0x200000 + 0x16200)) / 16);
  EXPECT_EQ((std::vector<uint32_t>{23, 23, 23, 24, 24, 24, 25, 25, 25, 26, 26, 26}), entries);
  sim::hw::set_access_log(false);
}

TEST_F(Xmit, PowerGroupsCoverTheirEntriesWithTheirRateAndClass) {
  const struct {
    uint32_t group, first, count, code, cls;
  } groups[] = {
      {0, 0, 1, 0x40, 10},  {3, 3, 1, 0x43, 10},  {6, 6, 1, 0x46, 10},  {7, 7, 4, 0x03, 10},  {8, 11, 4, 0x02, 10},
      {9, 15, 4, 0x01, 10}, {10, 23, 4, 0xc0, 12}, {11, 27, 4, 0x80, 11}, {12, 31, 4, 0x81, 11}, {13, 35, 4, 0x83, 11},
      {14, 39, 4, 0xc0, 11}, {15, 43, 4, 0xc1, 11}, {16, 47, 4, 0xc3, 11},
  };
  // Every rate's power tells its row, chain mask and class apart: the row's
  // own target (10 + row % 40), +2 for chain 0 alone, +4 for chain 1 alone,
  // nothing for both, and +1 for the self-generated classes 10 and 11.
  BoardPowers bp;
  ASSERT_TRUE(bp.ok());
  bp.set_by_rate(2, 4, 1);
  auto expect = [](uint32_t rix, uint32_t mask, uint32_t cls) -> uint16_t {
    const uint32_t adj = mask == 1 ? 2 : mask == 2 ? 4 : 0;
    return (uint16_t)(10 + rix % 40 + adj + (cls == 10 || cls == 11 ? 1 : 0));
  };
  whal_tx_state& s = *whal_tx_state_of(m());
  const uint16_t policy[6] = {1, 2, 3, 2, 0, 255};
  for (const auto& g : groups) {
    std::memset(s.rate_power, 0, sizeof s.rate_power);
    whalSetTxPowerTable(m(), policy, g.group, g.group, 0);
    for (uint32_t j = 0; j < g.count; ++j) {
      const uint32_t rix = rt_get_rix_from_rate_code(&whal_rate_table, (uint8_t)g.code, j);
      EXPECT_EQ(expect(rix, policy[g.code >> 6], g.cls), s.rate_power[g.first + j]) << "group " << g.group << " entry " << j;
      EXPECT_EQ(policy[g.code >> 6], s.rate_chain_mask[g.first + j]) << "the class's chain mask";
    }
    for (uint32_t e = 0; e < WHAL_TX_RATE_ENTRIES; ++e) {
      const bool in_group = e >= g.first && e < g.first + g.count;
      EXPECT_TRUE(in_group || s.rate_power[e] == 0) << "group " << g.group << " entry " << e;
    }
  }
  // The beamforming configuration replaces group 10's flags (chain mask 3
  // from 0x1234 | 3) and rate code.
  whalUpdateTxBfChainCfg(m(), 0xd1, 0x1234);
  EXPECT_EQ(expect(rt_get_rix_from_rate_code(&whal_rate_table, 0xd1, 0), 3, 12), s.rate_power[23]);
  // A recorded code without a row (VHT MCS 15) leaves group 10's entries as they were.
  s.rate_power[23] = 77;
  whalUpdateTxBfChainCfg(m(), 0xcf, 0);
  EXPECT_EQ(77u, s.rate_power[23]);
  // Ranging frames: groups 11 to 16 with chain mask 1, chain fields of 27 to 49.
  std::memset(s.rate_power, 0, sizeof s.rate_power);
  whalUpdateRttSelfgenTpc(m(), 1);
  for (const auto& g : groups) {
    if (g.group < 11) continue;
    for (uint32_t j = 0; j < g.count; ++j)
      EXPECT_EQ(expect(rt_get_rix_from_rate_code(&whal_rate_table, (uint8_t)g.code, j), 1, g.cls), s.rate_power[g.first + j])
          << "group " << g.group;
  }
  EXPECT_EQ(1u, s.rt_snap[49][0] >> 16 & 0xf);
  EXPECT_EQ(1u, s.rt_snap[49][1] >> 20 & 0xf);
}

TEST_F(Xmit, SetupTlvMapsTheFlagWords) {
  const struct {
    uint32_t f0, f1, f2;
    uint32_t w2, w3, ppdu_word;
  } cases[] = {
      {0, 0, 0, 0, 0, 16},
      {0, 1u << 2, 0, 1u << 29 | 1u << 14, 0x40000040, 16},
      {1u << 19, 0x8000 | 1u << 6, 0, 1u << 29, 0x40000040 | 0x30, 16},
      {0, 1u << 3 | 1u << 1 | 1u << 17 | 1u << 18 | 1u << 26, 0, 1u << 31 | 1u << 21 | 1u << 24 | 1u << 17 | 1u << 30, 0, 48},
      {0, 1u << 8 | 1u << 10, 0, 0, 0xc00, 16},
      {0, 1u << 11, 0, 0, 0x6001, 16},
      {0, 2u << 13, 0, 0, 0x2000, 16},
      {1u << 1, 1u << 20, 0xf, 0, 0, 0x7800000},
      {0, 1u << 20, 0, 0, 0, 32},
      {0, 0, 1u << 6, 0, 0, 64},
  };
  for (uint32_t kind = 0; kind < 2; ++kind) {
    for (const auto& c : cases) {
      whal_ppdu_desc& d = *new_desc();
      whalResetPpduDesc(&d, kind, 1);
      whalSetupPpduDesc(&d, 0, 0, 1);
      const uint32_t flags[3] = {c.f0, c.f1, c.f2};
      whal_ppdu_setup_params params{};
      whalFillPpduSetupTlv(0, &d, flags, &params);
      EXPECT_EQ(8u | 0x7du << 16 | 0xacu << 24, wlan_get_le32(d.tlv + 72));
      EXPECT_EQ(c.w2, d.cmd[2]) << "f0 0x" << std::hex << c.f0 << " f1 0x" << c.f1;
      EXPECT_EQ(c.w3, d.cmd[3]) << "f0 0x" << std::hex << c.f0 << " f1 0x" << c.f1;
      const uint32_t expect = kind == 0 && c.ppdu_word == 64 ? 16 : c.ppdu_word;  // 64 is the standard layout's
      EXPECT_EQ(expect, wlan_get_le32(d.tlv + (kind ? 88 : 100))) << "kind " << kind << " f2 0x" << std::hex << c.f2;
    }
  }
}

TEST_F(Xmit, HwschedLinkCopiesTheSectionIntoTheQueuesSlots) {
  uint8_t* ring = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_SHARED, 12 * 2 * 152));
  whal_tx_desc_rings_set(m(), ring, 2, nullptr, 0);
  const uint32_t q = whalAllocateTxQueue(m(), 5);  // queue 3
  whal_ppdu_desc& d = *new_desc();
  whalResetPpduDesc(&d, 1, 1);
  uint8_t* section = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_SHARED, 152));
  const uint32_t rate_words[6] = {0, 0, 0, 0, 0x44, 0x55};
  const uint32_t slots[] = {6, 7, 6};
  for (uint32_t slot : slots) {
    whalSetupPpduDesc(&d, 0, 0, 1);
    section[0] = (uint8_t)slot;
    whalUpdatePpduHwschedDesc(m(), &d, rate_words, section, 0x1234, 7, 1u << 25, 1u << 28 | 1u << 27, 0x1ab, 0, 0x1ff, 2,
                              0x3fff, q);
    EXPECT_EQ(slot, ring[slot * 152]) << "copied into slot " << slot;
    EXPECT_EQ((uint32_t)convert_virt_to_phys((uintptr_t)(ring + slot * 152)), d.cmd[5]);
  }
  uint8_t* ub = whal_ppdu_user_block(&d);
  EXPECT_EQ(1u | 0x1ffu << 22 | ((1020 + 8) & 0x3ff), wlan_get_le32(ub));
  EXPECT_EQ(7u << 16 | 0x1234, wlan_get_le32(ub + 60));
  EXPECT_EQ(0x44u, wlan_get_le32(ub + 52));
  EXPECT_EQ(0xabu | 3u << 8, wlan_get_le32(ub + 64)) << "e's byte and both flags";
  EXPECT_EQ(0x3fffu << 16 | 3u << 30, d.cmd[2]);
  EXPECT_EQ(3u, whal_tx_state_of(m())->hwsched_dual_count);
}

TEST_F(Xmit, AdaptiveAifsClimbsToItsMaximumAndRestarts) {
  whal_tx_state& s = *whal_tx_state_of(m());
  whal_tx_adapt& ad = s.adapt[7];
  ad = {1, 4, 2, 5, 1000};
  set_reg(WHAL_TXQ_AIFS + 12, 0xffffffff);
  whalAdaptAifsStep(m(), 7, 999);
  EXPECT_EQ(4u, ad.count) << "before the due time nothing changes";
  EXPECT_EQ(0xffffffffu, reg(WHAL_TXQ_AIFS + 12));
  whalAdaptAifsStep(m(), 7, 1000);
  EXPECT_EQ(5u, ad.count);
  EXPECT_EQ((16u + 5 * 9) << 16 | 0x3ff, reg(WHAL_TXQ_AIFS + 12)) << "odd queue: bits 16-25, the even half kept";
  EXPECT_EQ(101000u, ad.due);
  whalAdaptAifsStep(m(), 7, 101000);
  EXPECT_EQ(2u, ad.count) << "past the maximum: the restart value";
  // Queue numbers 12 to 31 from the status word are ignored.
  for (uint32_t q : {12u, 31u}) whalAdaptAifsStep(m(), q, ~0ull);
  EXPECT_EQ(2u, ad.count);
}

TEST_F(Xmit, AbortWaitsWithinItsBudget) {
  EXPECT_EQ(1u, whalAbortTx(m(), 1000));
  EXPECT_EQ(1u, reg(WHAL_HWSCH_RECOVERY_CTRL) & 1);
  EXPECT_EQ(0x80000fffu, reg(WHAL_HWSCH_RECOVERY_RING_MASK));
  set_reg(WHAL_TX_IDLE, 0x200);
  sched::withhold_abort(0, true);
  set_reg(WHAL_HWSCH_RECOVERY_CTRL, 0);
  const uint64_t t0 = sim::clock_ticks();
  EXPECT_EQ(0u, whalAbortTx(m(), 250));
  EXPECT_EQ(sim::us_to_ticks(200), sim::clock_ticks() - t0) << "two 100-microsecond waits in all";
  EXPECT_EQ(0u, whalAbortTx(m(), 99)) << "below 100 microseconds: no wait";
  EXPECT_EQ(sim::us_to_ticks(200), sim::clock_ticks() - t0);
  // Done but not idle shares the same budget.
  sched::withhold_abort(0, false);
  set_reg(WHAL_TX_IDLE, 0);
  const uint64_t t1 = sim::clock_ticks();
  set_reg(WHAL_TX_IDLE, 0);
  sim::hw::poke(sim::hw::win(0x200000 + WHAL_TX_IDLE), 0);
  sched::withhold_abort(0, true);
  set_reg(WHAL_HWSCH_RECOVERY_CTRL, 1);  // left from before: the model does not touch it while withheld
  EXPECT_EQ(0u, whalAbortTx(m(), 300));
  EXPECT_EQ(sim::us_to_ticks(300), sim::clock_ticks() - t1);
  whal_xmit_test::g_refused = 1;
  EXPECT_EQ(1u, whalAbortTx(m(), 300)) << "refused access ends the waits";
}

TEST_F(Xmit, LdpcExtraSymbolOnlyForTheDefinedRates) {
  const struct {
    uint32_t pld, avbits, num, den;
    uint8_t extra;
  } cases[] = {
      {1000, 1296, 1, 2, 0},  // N_CW 1, L 1296, S 0, P 0
      {900, 1300, 1, 2, 1},   // L 1944, S 144, P 1144: 10 P above 3 x 1944
      {500, 1300, 1, 2, 0},   // S 944, P 344: in between, 12 P <= 10 S
      {1200, 1300, 3, 4, 1},  // S 1032, P 1544
      {600, 648, 1, 2, 0},    // L 648, S 0, P 0
      {1000, 1296, 0, 1, 0},  // numerator 0: no division by it
      {1000, 1296, 0, 0, 0},
      {1000, 1296, 7, 8, 0},
      {1000, 1296, 1, 3, 0},
      {1000, 1296, 4, 5, 0},
  };
  for (const auto& c : cases) {
    uint8_t extra = 0xee;
    whal_ldpc_codeword_params(c.pld, c.avbits, c.num, c.den, &extra);
    EXPECT_EQ(c.extra, extra) << c.pld << "/" << c.avbits << " rate " << c.num << "/" << c.den;
  }
}

// ---- one PPDU through the model ------------------------------------------------------------------

TEST_F(Xmit, PpduBuiltInOrderIsPostedTriggeredAndDecoded) {
  uint8_t* ring = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_SHARED, 12 * 4 * 152));
  uint8_t* ext = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_SHARED, 12 * 4 * 104));
  whal_tx_desc_rings_set(m(), ring, 4, ext, 4);
  const uint32_t q = whalAllocateTxQueue(m(), 1);
  whal_hwsch_setup_cmd_ring(m(), q);
  auto* d = static_cast<whal_ppdu_desc*>(cmnos_allocram_base(CMNOS_ARENA_SHARED, sizeof(whal_ppdu_desc)));
  auto* section = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_SHARED, 152));

  whalResetPpduDesc(d, 1, 1);
  whalSetupPpduDesc(d, 0, 1, 1);
  const uint32_t block4[4] = {}, block8[8] = {};
  whalSetPpduUserTlvFields(d, 300, 0x0f, 0, block4, block8, 0);
  const uint32_t flags[3] = {0, 0, 0};
  whal_ppdu_setup_params params{};
  whalFillPpduSetupTlv(0, d, flags, &params);
  // The section: its length, then the TLV area's address in words 2 and 3.
  wlan_put_le16(section, 40);
  const uint64_t area = convert_virt_to_phys((uintptr_t)d->tlv);
  wlan_put_le32(section + 8, (uint32_t)area);
  wlan_put_le32(section + 12, (uint32_t)(area >> 32));
  const uint32_t rate_words[6] = {0, 0, 0, 0, 0x11, 0x22};
  whalUpdatePpduHwschedDesc(m(), d, rate_words, section, 1, 2, 1u << 25, 0, 0, 0, 0, 0, 40, q);
  const uint32_t a = whal_ppdu_tlv_offset(1, 0x40);
  for (uint32_t i = 0; i < 4; ++i) wlan_put_le32(d->tlv + a + 4 + 4 * i, i == 3 ? 1u << 31 : 0);
  whalPpduAdjustMpduInfoArray(d, 1, 0, 4);
  whalUpdatePpduHwschedSuExt(m(), d, 1, q);
  whal_hwsch_post_cmd(m(), q, d);
  whal_hwsch_trig_cmd_ring(m(), q);

  const auto pp = sched::ppdus(0);
  ASSERT_EQ(1u, pp.size());
  EXPECT_EQ(q, pp[0].ring);
  EXPECT_EQ(0, std::memcmp(pp[0].cmd, d->cmd, sizeof d->cmd)) << "the command as posted";
  EXPECT_EQ(0, std::memcmp(pp[0].data.data(), ring + (q * 4) * 152, 40 + 104)) << "the section from its slot";
  ASSERT_EQ(632u + 100, pp[0].tlv_area.size());
  EXPECT_EQ(0, std::memcmp(pp[0].tlv_area.data() + 632, ext + (q * 4) * 104, 100)) << "the user block's copy";
  EXPECT_EQ(0x0fu, pp[0].sent_bitmap);

  ASSERT_EQ(2u, whal_hwsch_get_status_hw_idx(m())) << "the PPDU's status and the command's end";
  const uint8_t* entry = static_cast<const uint8_t*>(status_mem_[0]);
  whal_tx_status out{};
  EXPECT_EQ(15u, whalProcTxDesc(m(), d, entry, &out, 0));
  EXPECT_EQ(0u, whalProcTxDesc(m(), d, entry + 208, &out, 0));
  EXPECT_EQ(0u, out.result);
  EXPECT_EQ(300u, out.start_seq);
  EXPECT_EQ(0x0fu, uint64_t{out.sent_bitmap});
  EXPECT_EQ(0u, uint64_t{out.fail_bitmap});
  EXPECT_EQ(4u, out.mpdu_count);
  EXPECT_EQ(1u, out.status_count);
  EXPECT_EQ(0x20u, out.flags & 0x20);
  whal_hwsch_status_fwd_tail_idx(m(), 2);

  // The same PPDU again with the peer's block-ack missing MPDU 1 (its
  // status in entry 2, the end wrapping to entry 0).
  sched::inject_status(0, 0, 300, 0x0d);
  whal_hwsch_post_cmd(m(), q, d);
  whal_hwsch_trig_cmd_ring(m(), q);
  whal_tx_status again{};
  EXPECT_EQ(15u, whalProcTxDesc(m(), d, entry + 2 * 208, &again, 0));
  EXPECT_EQ(0x02u, uint64_t{again.fail_bitmap});
  EXPECT_EQ(1u, again.failed_mpdus);
}

}  // namespace
