// The DISA frame test and the NAN MAC glue on a booted firmware. DISA: the
// CRC-32, the descriptors a send fills, the refusals of lengths and buffers
// that do not fit, the PHY PPDU the send posts and the MAC model consumes,
// and its completion's read-back of the last PPDU on the air log through
// the transmit PCU buffer window. NAN: the helpers on MAC 0.
#include <cstring>
#include <set>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_sched.h"
#include "hwio.h"
#include "os/cmnos_allocram.h"
#include "os/plat_mem_region.h"
#include "wal/core/wal_disa.h"
#include "wal/core/wal_nan_mac.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "whal/whal_main.h"
#include "whal/whal_recv.h"
#include "whal/whal_xmit.h"

namespace e2e {
namespace {

struct Done {
  void* arg;
  std::vector<uint8_t> bytes;
  bool null_buf;
  uint32_t calls;
};
Done g_done;
void on_done(void* arg, uint8_t* buf, uint32_t len) {
  g_done.arg = arg;
  g_done.null_buf = buf == nullptr;
  g_done.bytes.assign(buf, buf + (buf ? len : 0));
  ++g_done.calls;
}

class WalDisaNan : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    g_done = {};
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<host::wmi::WmiBringup>(Client());
    ASSERT_EQ("", wmi->boot());
    (void)wmi->take_events();
    pdev = wal_soc_get_pdev_handle(0);
    ASSERT_NE(nullptr, pdev);
    // The frame and the descriptors in firmware memory, which has physical addresses.
    RunOn(WLAN_THREAD_RT, [this] {
      mem = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, kBufMax + kDescBytes));
    });
    ASSERT_NE(nullptr, mem);
    bd = reinterpret_cast<uint32_t*>(mem + kBufMax);
    rd = bd + WAL_DISA_BUF_DESC_WORDS;
    ring = rd + WAL_DISA_RING_DESC_WORDS;
  }
  static constexpr uint32_t kBufMax = 16384;
  static constexpr uint32_t kDescBytes = 4 * (WAL_DISA_BUF_DESC_WORDS + WAL_DISA_RING_DESC_WORDS + 4 * WAL_DISA_RING_ENTRY_WORDS);
  // A request for `len` bytes of frame in a buffer of `size` bytes.
  wal_disa_req Req(uint32_t len, uint32_t size) {
    std::memset(mem, 0, kBufMax);
    for (uint32_t i = 0; i < len && i < size; ++i) mem[i] = (uint8_t)(i * 7 + 1);
    std::memset(bd, 0, 4 * WAL_DISA_BUF_DESC_WORDS);
    std::memset(rd, 0xff, 4 * WAL_DISA_RING_DESC_WORDS);
    rd[13] = 2;
    std::memset(ring, 0, 4 * 4 * WAL_DISA_RING_ENTRY_WORDS);
    wal_disa_req r{};
    r.len = (uint16_t)len;
    r.buf = mem;
    r.buf_size = size;
    r.buf_desc = bd;
    r.ring_desc = rd;
    r.ring = ring;
    r.ring_entries = 4;
    r.cb = on_done;
    r.cb_arg = &g_done;
    return r;
  }
  // Sends on the pdev's transmit thread; the PPDU's completion comes back
  // there before the firmware goes idle.
  uint32_t Send(wal_disa_req* r) {
    uint32_t rc = 99;
    RunOn(WLAN_THREAD_TAC0, [&] { rc = wal_disa_send_frame(pdev, r); });
    return rc;
  }
  // The bytes the transmit PCU window gives for the last PPDU: its data,
  // 0 past its end.
  static std::vector<uint8_t> LastPpduBytes(uint32_t len) {
    const std::vector<sim::hw::mac::sched::Ppdu> log = sim::hw::mac::sched::ppdus(0);
    std::vector<uint8_t> v(len, 0);
    if (!log.empty())
      for (uint32_t i = 0; i < len && i < log.back().data.size(); ++i) v[i] = log.back().data[i];
    return v;
  }
  wal_pdev* pdev = nullptr;
  uint8_t* mem = nullptr;
  uint32_t* bd = nullptr;
  uint32_t* rd = nullptr;
  uint32_t* ring = nullptr;
};

TEST_F(WalDisaNan, Crc32OfTheCheckString) {
  const char* s = "123456789";
  EXPECT_EQ(0xcbf43926u, wal_disa_crc32(9, reinterpret_cast<const uint8_t*>(s)));
  EXPECT_EQ(0u, wal_disa_crc32(0, reinterpret_cast<const uint8_t*>(s)));
  const uint8_t zero[4] = {};
  EXPECT_EQ(0x2144df1cu, wal_disa_crc32(4, zero));
}

TEST_F(WalDisaNan, SendFillsTheDescriptorsAndTheReadBackAppendsTheCrc) {
  wal_disa_req r = Req(10, wal_disa_buf_bytes(10));
  const size_t ppdus = sim::hw::mac::sched::ppdus(0).size();
  ASSERT_EQ(0u, Send(&r));
  EXPECT_EQ(&r, pdev->disa);
  const uint64_t frame_pa = convert_virt_to_phys((uintptr_t)mem);
  const uint64_t bd_pa = convert_virt_to_phys((uintptr_t)bd);
  EXPECT_EQ((uint32_t)frame_pa, bd[6]);
  EXPECT_EQ((uint32_t)((frame_pa >> 32) & 0x1f) | 10u << 16, bd[7]);
  EXPECT_EQ(0u, bd[8] | bd[9]);
  EXPECT_EQ(0xffe00000u, rd[0]);
  EXPECT_EQ(0xc000ffffu | 14u << 16, rd[11]);
  EXPECT_EQ((uint32_t)bd_pa, rd[1]);
  EXPECT_EQ(0xffffffe0u | (uint32_t)((bd_pa >> 32) & 0x1f), rd[2]);
  EXPECT_EQ(0u, ring[3] | ring[4] | ring[5] | ring[9]);
  EXPECT_EQ(0, std::memcmp(ring + 6, rd, 12));  // entry 2

  // The frame went out as one PHY PPDU on the PHY queue (hardware queue 3)
  // with one MPDU: ring entry 2, the length with the CRC.
  const std::vector<sim::hw::mac::sched::Ppdu> log = sim::hw::mac::sched::ppdus(0);
  ASSERT_EQ(ppdus + 1, log.size());
  EXPECT_EQ(3u, log.back().ring);
  ASSERT_EQ(1u, log.back().mpdus.size());
  EXPECT_EQ(2u, log.back().mpdus[0].desc_index);
  // Its completion read the PPDU back through the window and appended the CRC.
  ASSERT_EQ(1u, g_done.calls);
  EXPECT_EQ(&g_done, g_done.arg);
  ASSERT_EQ(14u, g_done.bytes.size());
  const std::vector<uint8_t> sent = LastPpduBytes(10);
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), g_done.bytes.begin()));
  const uint32_t crc = wal_disa_crc32(10, sent.data());
  EXPECT_EQ(crc, (uint32_t)g_done.bytes[10] | g_done.bytes[11] << 8 | g_done.bytes[12] << 16 |
                     (uint32_t)g_done.bytes[13] << 24);
  EXPECT_EQ(0u, r.busy);
  // A completion without a busy request does nothing.
  RunOn(WLAN_THREAD_TAC0, [this] { wal_disa_tx_done_check(pdev, 0); });
  EXPECT_EQ(1u, g_done.calls);

  // With bit 0 of +0x16064 clear the range is RRI memory again.
  const uint32_t regs = pdev->mac_ctx->mac_regs;
  EXPECT_EQ(0u, hwio_read32(regs + WHAL_TXPCU_BUF_CTRL) & 1);
  hwio_write32(regs + WHAL_TXPCU_BUF_DATA, 0x5a5a1234);
  EXPECT_EQ(0x5a5a1234u, hwio_read32(regs + WHAL_TXPCU_BUF_DATA));
  hwio_write32(regs + WHAL_TXPCU_BUF_CTRL, 1);
  EXPECT_EQ((uint32_t)sent[0] | sent[1] << 8 | sent[2] << 16 | (uint32_t)sent[3] << 24,
            hwio_read32(regs + WHAL_TXPCU_BUF_DATA));
  hwio_write32(regs + WHAL_TXPCU_BUF_CTRL, 0);
  pdev->disa = nullptr;
  ExpectClean();
}

TEST_F(WalDisaNan, LengthsAndBuffersThatDoNotFitAreRefused) {
  struct Case {
    uint32_t len, size, index, rc;
  } cases[] = {
      {WAL_DISA_MAX_FRAME + 1, 16384, 2, WAL_DISA_REFUSED},  // beyond the transmit PCU buffer
      {10, 15, 2, WAL_DISA_REFUSED},                          // no room for the last word and the CRC
      {10, 16, 4, WAL_DISA_REFUSED},                          // ring entry beyond the ring
      {WAL_DISA_MAX_FRAME, wal_disa_buf_bytes(WAL_DISA_MAX_FRAME), 3, WAL_DISA_OK},
  };
  for (const Case& c : cases) {
    wal_disa_req r = Req(c.len, c.size);
    rd[13] = c.index;
    const size_t ppdus = sim::hw::mac::sched::ppdus(0).size();
    const uint32_t calls = g_done.calls;
    EXPECT_EQ(c.rc, Send(&r)) << c.len << " " << c.size;
    EXPECT_EQ(ppdus + (c.rc == WAL_DISA_OK), sim::hw::mac::sched::ppdus(0).size());
    if (c.rc != WAL_DISA_OK) {
      EXPECT_EQ(calls, g_done.calls);
      continue;
    }
    // The longest frame reads back without reaching the buffer's bound.
    ASSERT_EQ(calls + 1, g_done.calls);
    ASSERT_EQ(c.len + 4, g_done.bytes.size());
    const std::vector<uint8_t> sent = LastPpduBytes(c.len);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), g_done.bytes.begin()));
    EXPECT_EQ(0u, r.busy);
  }
  // A failed transmission reports no frame.
  wal_disa_req r = Req(10, 16);
  sim::hw::mac::sched::inject_status(0, 1, 0, 0);
  ASSERT_EQ(0u, Send(&r));
  sim::hw::mac::sched::clear_status(0);
  EXPECT_TRUE(g_done.null_buf);
  EXPECT_TRUE(g_done.bytes.empty());
  EXPECT_EQ(0u, r.busy);
  pdev->disa = nullptr;
  ExpectClean();
}

TEST_F(WalDisaNan, NanMacHelpers) {
  wal_nan_mac_set_current_pdev(pdev, WAL_NAN_DWCM_QUEUE);
  EXPECT_EQ(pdev, wal_nan_mac_get_current_pdev());
  whal_mac_ctx* mac = pdev->mac_ctx;
  // The choice of contention window from the NAN queue's current one.
  struct Cw {
    uint32_t current, use, choice;
  } cws[] = {{64, 1, 127}, {31, 1, 31}, {0, 1, 31}, {300, 1, 511}, {600, 1, 511}, {64, 0, 511}};
  for (const Cw& c : cws) {
    uint32_t got = 0;
    RunOn(WLAN_THREAD_RT, [&] {
      whalSetBackoffCounters(mac->mac_regs, c.current, WAL_NAN_DWCM_QUEUE);
      got = wal_nan_mac_select_cw(c.use);
    });
    EXPECT_EQ(c.choice, got) << c.current << " " << c.use;
    EXPECT_EQ(c.choice, wal_nan_mac_default_cw(WAL_NAN_TXQ_DISCOVERY));
  }
  EXPECT_EQ(1023u, wal_nan_mac_random_slot_delay(25));
  for (uint32_t slot : {1u, 3u, 24u}) {
    const uint32_t d = wal_nan_mac_random_slot_delay(slot);
    EXPECT_GE(d, slot * 40);
    EXPECT_LT(d, slot * 40 + 31);
  }
  // Each draw moves the seed on: eight draws a microsecond apart are not
  // all the same delay.
  std::set<uint32_t> draws;
  for (int i = 0; i < 8; ++i) {
    draws.insert(wal_nan_mac_random_slot_delay(2));
    sim::clock_advance_us(1);
  }
  EXPECT_LT(1u, draws.size());
  // The discovery window: the default period, then a new one; nothing left after its end.
  wal_nan_mac_window w{};
  wal_nan_mac_start_window(&w, 0);
  EXPECT_EQ(16000u, w.period);
  EXPECT_EQ(16000u, wal_nan_mac_time_left(&w));
  wal_nan_mac_start_window(&w, 5000);
  EXPECT_EQ(5000u, wal_nan_mac_window_period());
  sim::clock_advance_us(2000);
  EXPECT_EQ(3000u, wal_nan_mac_time_left(&w));
  sim::clock_advance_us(4000);
  EXPECT_EQ(0u, wal_nan_mac_time_left(&w));

  // Queue 10 takes its default window, queue 9 a given one with a new bound.
  whal_txq q10{}, q9{};
  RunOn(WLAN_THREAD_RT, [&] {
    wal_nan_mac_set_txq_cw(1, 0, 0);
    wal_nan_mac_set_txq_cw(0, 63, 7);
    const wal_pdev* nan_pdev = wal_nan_mac_get_current_pdev();
    whalGetTxQueueProps(mac, tx_send_get_hw_queue_num(nan_pdev, WAL_NAN_TXQ_DISCOVERY), &q10);
    whalGetTxQueueProps(mac, tx_send_get_hw_queue_num(nan_pdev, WAL_NAN_TXQ_OTHER), &q9);
  });
  EXPECT_EQ(2u, q10.aifsn);
  EXPECT_EQ(511u, q10.cw_min);
  EXPECT_EQ(511u, q10.cw_max);
  EXPECT_EQ(63u, q9.cw_min);
  EXPECT_EQ(63u, wal_nan_mac_default_cw(WAL_NAN_TXQ_OTHER));
  EXPECT_EQ(7u, wal_nan_mac_backoff_bound());
  // The discovery-window backoff: the smaller of the current window and the bound.
  uint32_t cur = 0;
  RunOn(WLAN_THREAD_RT, [&] {
    whalSetBackoffCounters(mac->mac_regs, 100, WAL_NAN_DWCM_QUEUE);
    wal_nan_mac_set_dwcm_backoff();
    cur = whalGetTxQueueCurCw(mac->mac_regs, WAL_NAN_DWCM_QUEUE);
  });
  EXPECT_EQ(7u, cur);
  // A slot's random delay goes into the NAN queue's backoff with windows of 2.
  whal_txq q4{};
  RunOn(WLAN_THREAD_RT, [&] {
    wal_nan_mac_setup_txq(2);
    cur = whalGetTxQueueCurCw(mac->mac_regs, WAL_NAN_DWCM_QUEUE);
    whalGetTxQueueProps(mac, WAL_NAN_DWCM_QUEUE, &q4);
  });
  EXPECT_GE(cur, 80u);
  EXPECT_LT(cur, 111u);
  EXPECT_EQ(2u, q4.cw_min);
  EXPECT_EQ(2u, q4.cw_max);
  // The receive filter: NAN beacons and the cluster address.
  RunOn(WLAN_THREAD_RT, [&] { wal_nan_mac_set_rx_filter(nullptr, 3); });
  const uint32_t f = g_whal_rx_cfg_shadow[0].rx_filter_mask;
  EXPECT_EQ(WAL_NAN_RX_FILTER_BEACON | WAL_NAN_RX_FILTER_CLUSTER,
            f & (WAL_NAN_RX_FILTER_BEACON | WAL_NAN_RX_FILTER_CLUSTER));
  wal_nan_mac_set_current_pdev(nullptr, WAL_NAN_DWCM_QUEUE);
  ExpectClean();
}

}  // namespace
}  // namespace e2e
