// Receive controls other subsystems use: the count of receive block-ack
// agreements and its data event to data receive, the multicast hash filter
// of a vdev's pdev, and the status-buffer handler installed from above.
#include <gtest/gtest.h>
#include <cstring>
#include <mutex>
#include <vector>

#include "os/cmnos_thread.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/core/wal_modules.h"
#include "wal/datapath/rx/rx_test_rings.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "whal/whal_recv.h"
#include "os/whal_reg.h"
#include "wal/core/zn_wal_peer.h"

namespace {

// Event 0x200 as data receive gets it: word 1 enable, bytes 8-9 the
// starting sequence number, byte 10 the TID, byte 11 the buffer size.
struct BaEvent {
  uint32_t enable, ssn, tid, buf_size;
};
std::mutex g_mu;
std::vector<BaEvent> g_events;
void on_event(wal_peer*, const uint32_t* rec) {
  const auto* b = reinterpret_cast<const uint8_t*>(rec);
  std::lock_guard<std::mutex> g(g_mu);
  g_events.push_back({rec[1], (uint32_t)(b[8] | b[9] << 8), b[10], b[11]});
}
std::vector<BaEvent> take() {
  std::lock_guard<std::mutex> g(g_mu);
  std::vector<BaEvent> out;
  out.swap(g_events);
  return out;
}

class RxHooks : public rx_test::RingFixture {
 protected:
  void SetUp() override {
    RingFixture::SetUp();
    take();
    v_ = {};
    v_.pdev = pdev;
    v_.type = WAL_VDEV_TYPE_STA;
    wal_event_list_init(&v_.events);
    zn_wal_vdev_notif_init(&v_);
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x2a};
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT,
                                  [&] { EXPECT_EQ(0, wal_peer_alloc(&v_, &peer_, mac, nullptr, this, WAL_PEER_TYPE_BSS, nullptr)); }));
    ASSERT_NE(nullptr, peer_);
    uint32_t r = 1;
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      r = wal_register_data_event_notif(peer_, &v_, on_event, WAL_PEER_DATA_EV_RX_BA);
    }));
    ASSERT_EQ(0u, r);
  }
  uint32_t update(uint32_t tid, uint16_t ssn, uint8_t size, uint32_t enable) {
    uint32_t r = 0xff;
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { r = wal_rx_ba_agreement_update(peer_, tid, ssn, size, enable); }));
    EXPECT_TRUE(sim::wait_idle());
    return r;
  }
  wal_vdev v_{};
  wal_peer* peer_ = nullptr;
};

// Counted up to the pdev's limit (refused there with 2, no event, the count
// kept), down to 0 and not below (a disable at 0 still tells data receive).
TEST_F(RxHooks, BlockAckAgreementsAreCountedUpToTheLimit) {
  pdev->rx_ba_limit = 2;
  const struct {
    const char* what;
    uint32_t tid, ssn, size, enable;
    uint32_t result, count;
    bool event;
  } steps[] = {
      {"first agreement", 0, 100, 64, 1, 0, 1, true},
      {"second agreement", 5, 2000, 32, 1, 0, 2, true},
      {"at the limit", 6, 7, 8, 1, 2, 2, false},
      {"one torn down", 5, 0, 1, 0, 0, 1, true},
      {"the other torn down", 0, 0, 1, 0, 0, 0, true},
      {"none left: stays 0", 3, 0, 1, 0, 0, 0, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.result, update(s.tid, (uint16_t)s.ssn, (uint8_t)s.size, s.enable));
    EXPECT_EQ(s.count, pdev->rx_ba_agreements);
    const std::vector<BaEvent> ev = take();
    ASSERT_EQ(s.event ? 1u : 0u, ev.size());
    if (s.event) {
      EXPECT_EQ(s.enable, ev[0].enable);
      EXPECT_EQ(s.ssn, ev[0].ssn);
      EXPECT_EQ(s.tid, ev[0].tid);
      EXPECT_EQ(s.size, ev[0].buf_size);
    }
  }
  // A peer without pdev is refused.
  wal_peer bare = {};
  EXPECT_EQ(WAL_RX_BA_LIMIT_REACHED, wal_rx_ba_agreement_update(&bare, 0, 0, 64, 1));
  EXPECT_EQ(0u, pdev->rx_ba_agreements);
}

// The vdev's hash reaches the MAC only in mode 1; a reset accepts every
// group address in any mode.
TEST_F(RxHooks, MulticastHashIsProgrammedInHashModeOnly) {
  const uint64_t hash = 0x0123456789abcdefull;
  for (uint32_t mode : {0u, 2u}) {
    pdev->rx_mcast_filter_mode = mode;
    wal_test::mark_mcast_filter();
    wal_rx_set_mcast_filter_mac_addr_hash(&v_, hash);
    EXPECT_EQ(wal_test::kMcastMark, wal_test::mcast_filter()) << "mode " << mode;
  }
  pdev->rx_mcast_filter_mode = 1;
  wal_rx_set_mcast_filter_mac_addr_hash(&v_, hash);
  EXPECT_EQ(hash, wal_test::mcast_filter());
  pdev->rx_mcast_filter_mode = 0;
  wal_rx_reset_mcast_filter_mac_addr_hash(&v_);
  EXPECT_EQ(wal_test::kMcastAll, wal_test::mcast_filter());
  wal_test::mark_mcast_filter();
  wal_rx_set_mcast_filter_mac_addr_hash(nullptr, hash);  // no vdev: nothing
  EXPECT_EQ(wal_test::kMcastMark, wal_test::mcast_filter());
}

uint32_t status_handler(uint32_t, uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t, uint32_t*) { return 1; }

// The handler registered from above goes onto every pdev when installed.
TEST_F(RxHooks, StatusHandlerIsTheRegisteredOne) {
  wal_rx_set_status_handler();
  EXPECT_EQ(nullptr, rx->status_handler) << "nothing registered yet";
  wal_rx_register_status_handler(status_handler);
  EXPECT_EQ(nullptr, rx->status_handler) << "registering installs nothing";
  wal_rx_set_status_handler();
  EXPECT_EQ(&status_handler, rx->status_handler);
  wal_rx_register_status_handler(nullptr);
  wal_rx_set_status_handler();
  EXPECT_EQ(nullptr, rx->status_handler);
}

// The receive attach programs the MAC's receive defaults: the filter the
// MAC abstraction saved for it, every multicast address, the pdev's
// classification mode and enable, and the receive DMA registers 0x12208,
// 0x12204 (4096) and 0x1220c (512).
TEST_F(RxHooks, ReceiveAttachProgramsTheMacReceiveDefaults) {
  whal_mac_ctx* mac = pdev->mac_ctx;
  ASSERT_NE(nullptr, mac);
  const uint32_t regs = mac->mac_regs;
  whal_rx_cfg_shadow& sh = g_whal_rx_cfg_shadow[mac->mac_id];
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
    sh.rx_filter_default = 0x1234;
    whalSetMcastFilter(mac, 0x11, 0x22);
    for (uint32_t off : {0x12208u, 0x12204u, 0x1220cu}) whal_wr(regs + off, 0);
    pdev->rx_classify_mode = 2;
    pdev->rx_classify_enable = 1;
    EXPECT_EQ(0, wal_rx_pdev_attach(pdev));
  }));
  EXPECT_EQ(0x1234u, sh.rx_filter_mask);
  EXPECT_EQ(0xffffffffu, whal_reg_read(regs + 0x12020));
  EXPECT_EQ(0xffffffffu, whal_reg_read(regs + 0x12024));
  EXPECT_EQ(2u, sh.classify_mode);
  EXPECT_EQ(1u, sh.classify_enable);
  EXPECT_EQ(4096u, whal_reg_read(regs + 0x12208));
  EXPECT_EQ(4096u, whal_reg_read(regs + 0x12204));
  EXPECT_EQ(512u, whal_reg_read(regs + 0x1220c));
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
