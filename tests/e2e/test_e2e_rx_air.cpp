// Receive from the air on the running firmware: once the host's ring
// configuration has given ring 2 its buffers, a scripted peer puts frames on
// the air of MAC 0; the MAC model fills status records and buffers of ring 1
// (or of the host's ring 2) and raises the receive interrupt line, and
// "WLAN BE" runs the receive passes. Each pass reaches the installed MPDU
// handler with one traffic category; frames with errors are counted and
// dropped; every buffer goes back to its ring.
#include <cstring>
#include <mutex>

#include "e2e_data_path.h"
#include "hostif/htt/htt_api.h"
#include "htt/htt_host.h"
#include "core/sim_core.h"
#include "core/sim_intr.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_recv.h"
#include "ieee80211/air_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wmi/wmi_bringup.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

namespace hh = htt_host;
namespace air = host::air;
const air::Addr kSta = {0x02, 0x00, 0x00, 0x00, 0x0a, 0x01};

// One MPDU as the handler saw it.
struct Seen {
  uint32_t category, msdus, ring;
  bool discarded;
  uint8_t fc0;  // the frame's first byte as received (ring 1)
  wal_peer* peer;
};
std::mutex g_mu;
std::vector<Seen> g_seen;
uint32_t g_passes;

// Takes every MPDU of a pass and gives its buffers back to their ring.
void on_mpdus(void*, wal_pdev* pdev, wal_rx_msdu* first, wal_rx_msdu* end, uint32_t category) {
  std::lock_guard<std::mutex> g(g_mu);
  ++g_passes;
  for (wal_rx_msdu* f = first; f && f != end; f = f->chain_end) {
    Seen s{category, 0, 0, (f->flags & WAL_RX_MSDU_F2_DISCARDED) != 0, 0, pdev->rx_ctxt->peer};
    const uint32_t sel = wal_rx_status_word(f, 9) >> 24;
    s.ring = (sel & 0x02) ? 1 : 2;  // word 9 bit 25: local ring
    for (wal_rx_msdu* m = f; m && m != f->chain_end; m = m->next) ++s.msdus;
    // A delivered ring-1 buffer holds the ring's component 0 (4 bytes), then the frame.
    if (s.ring == 1 && f->buf_head && f->buf_head->length > 4) s.fc0 = f->buf_head->data[4];
    g_seen.push_back(s);
    wal_rx_msdu_free_to_ring(f, s.ring == 1 ? 1 : 0);
  }
}

class RxAirE2E : public DataPathE2E {
 protected:
  // An access point's vdev with a station created, and the host's receive
  // ring: 256 buffers, 200 posted.
  void Prepare() override {
    CreateVdev(wmi_host::kVdevAp);
    CreatePeer(kSta, wmi_host::kPeerSta);
    HostRxRing(256, 200, false);
    pdev = g_wal_soc->pdev[0];
    {
      std::lock_guard<std::mutex> g(g_mu);
      g_seen.clear();
      g_passes = 0;
    }
    wal_rx_set_mpdu_handler(on_mpdus, nullptr);
    // The MAC's interrupt lines reach the interrupt controller.
    sim::hw::mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  }
  void TearDown() override {
    sim::hw::mac::set_irq_handler(nullptr);
    wal_rx_set_mpdu_handler(nullptr, nullptr);
    DataPathE2E::TearDown();
  }
  wal_pdev* pdev = nullptr;
};

TEST_F(RxAirE2E, PeerFramesReachTheHandlerPerPassAndEveryBufferReturns) {
  wal_rx_ctxt* rx = pdev->rx_ctxt;
  ASSERT_TRUE(wal_rx_hw_ready(rx));
  const int32_t free1 = rx->rings[WAL_RX_RING_LOCAL].free, free2 = rx->rings[WAL_RX_RING_REMOTE].free;
  const uint32_t discarded_before = g_wal_rx_mpdu_stats.mpdus_discarded;
  const air::Addr bss = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x01}, sta = kSta,
                  group = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01}, far = {0x02, 0x00, 0x00, 0x00, 0x0b, 0x02};
  // The station the host created: the MAC names its address-search entry.
  wal_peer* station = nullptr;
  uint32_t ast_flags = 0;
  wal_ast_find_peer_by_mac(pdev, sta.data(), &station, &ast_flags);
  ASSERT_NE(nullptr, station);
  air::Peer peer;
  peer.ast_index = zn_wal_ast_search_index(static_cast<wal_ast_table*>(pdev->ast), pdev->soc, sta.data());
  const auto ip = air::llc(0x0800, 400);
  // The A-MSDU's two MSDUs as the MAC splits them: header with the first.
  std::vector<uint8_t> amsdu0 = air::data(bss, sta, far, true, 5, {ip});
  amsdu0[24] |= 0x80;
  const struct {
    const char* what;
    std::vector<std::vector<uint8_t>> parts;
    uint32_t ring, extra_attn;
    uint32_t category, msdus;
    bool discarded;
    bool from_station;  // the pass's transmitter is the station (else none)
  } frames[] = {
      {"QoS data TID 3", {air::data(bss, sta, far, true, 3, {ip})}, 1, 0, 3, 1, false, true},
      {"A-MSDU TID 5", {amsdu0, ip}, 1, 0, 5, 2, false, true},
      {"non-QoS data", {air::data(bss, sta, far, false, 0, {ip})}, 1, 0, WAL_RX_CAT_NON_QOS, 1, false, true},
      // A group frame names no entry: the transmitter by address 2.
      {"group data", {air::data(group, sta, far, false, 0, {ip})}, 1, 0, WAL_RX_CAT_MCAST, 1, false, true},
      {"beacon with TIM of another BSS", {air::beacon(far, 0, 3, true)}, 1, 0, WAL_RX_CAT_MGMT_CTRL, 1, false,
       false},
      {"data with an FCS error", {air::data(bss, sta, far, true, 3, {ip})}, 1, air::kAttnFcsErr, 3, 1, true, true},
      {"QoS data into the host's ring", {air::data(bss, sta, far, true, 6, {ip})}, 2, 0, 6, 1, false, true},
  };
  for (const auto& f : frames) {
    SCOPED_TRACE(f.what);
    {
      std::lock_guard<std::mutex> g(g_mu);
      g_seen.clear();
    }
    if (f.parts.size() == 1)
      ASSERT_TRUE(peer.send(f.parts[0], f.ring, f.extra_attn));
    else
      ASSERT_TRUE(peer.send_msdus(f.parts, f.ring));
    ASSERT_TRUE(sim::wait_idle());
    std::lock_guard<std::mutex> g(g_mu);
    ASSERT_EQ(1u, g_seen.size());
    const Seen& s = g_seen[0];
    EXPECT_EQ(f.category, s.category);
    EXPECT_EQ(f.msdus, s.msdus);
    EXPECT_EQ(f.ring, s.ring);
    EXPECT_EQ(f.discarded, s.discarded);
    EXPECT_EQ(f.from_station ? station : nullptr, s.peer);
    if (f.ring == 1 && !f.discarded) {
      EXPECT_EQ(f.parts[0][0], s.fc0);
    }
  }
  // The interrupt line ran every pass; nothing stays open and every buffer
  // is back in its ring.
  EXPECT_EQ(nullptr, rx->mpdu_first);
  EXPECT_EQ(free1, rx->rings[WAL_RX_RING_LOCAL].free);
  EXPECT_EQ(free2, rx->rings[WAL_RX_RING_REMOTE].free);
  EXPECT_EQ(discarded_before + 1, g_wal_rx_mpdu_stats.mpdus_discarded);
  EXPECT_GE(rx->counters.fcs_err, 1u);
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e
