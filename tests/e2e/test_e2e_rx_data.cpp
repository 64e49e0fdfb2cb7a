// Data receive end to end: an associated, authorised station puts data
// frames on the air of MAC 0; the MAC model writes them into the host's
// ring-2 buffers and raises the receive interrupt; data receive decides on
// each MPDU and hands what it accepts to HTT, whose in-order receive
// indications the host decodes: the peer id of the HTT peer map, the TID,
// the MSDU count and, at each indicated buffer address, the frame as sent.
// A duplicate is dropped and counted, and every buffer the host is not told
// of goes back to its ring.
#include <algorithm>
#include <cstring>

#include "core/sim_core.h"
#include "core/sim_intr.h"
#include "e2e_fixture.h"
#include "e2e_vdev.h"
#include "htt/htt_host.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_recv.h"
#include "ieee80211/air_peer.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/datapath/datarx/data_rx.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

namespace hh = htt_host;
namespace air = host::air;
using host::wmi::WmiBringup;
const air::Addr kSta = {0x02, 0x00, 0x00, 0x00, 0x0c, 0x01};
constexpr uint32_t kRingLen = 64, kBufSize = 2048, kPosted = 48;

class RxDataE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<WmiBringup>(Client(), [this](const std::string& l) { lines.push_back(l); });
    host::wmi::BringupOptions opt;
    opt.services = {{0x300, 4, 0x8}};
    ASSERT_EQ("", wmi->boot(opt));
    ep = wmi->endpoint_of(0x300);
    ASSERT_NE(0xff, ep);
    create_vdev_over_wmi(*wmi, ep, 0, wmi_host::kVdevAp);
    // The host's receive ring: buffers of host memory, so that the host
    // reads what the MAC wrote at the addresses it is told of.
    auto& ce = wmi->ce();
    const uint64_t ring = ce.alloc(kRingLen * 8), idx = ce.alloc(64);
    ASSERT_TRUE(ring && idx);
    for (uint32_t i = 0; i < kRingLen; ++i) {
      const uint64_t a = ce.alloc(kBufSize);
      ASSERT_NE(0u, a);
      memcpy(ce.virt(ring) + 8 * i, &a, 8);
    }
    memcpy(ce.virt(idx), &kPosted, 4);
    hh::RingCfg c;
    c.idx_addr = idx;
    c.ring_addr = ring;
    c.ring_len = kRingLen;
    c.buf_size = kBufSize;
    c.enables = 0x3ff;
    ASSERT_TRUE(wmi->htc().send(ep, hh::build_ring_cfg(c)));
    drain();
    // The station: created (the host learns its peer id from the map) and
    // associated as authorised.
    ASSERT_TRUE(wmi->send(wmi_host::build_peer_create(0, kSta.data(), wmi_host::kPeerSta)));
    for (int round = 0; round < 8 && !peer_id; ++round) {
      wmi->pump();
      while (auto r = wmi->htc().take(ep))
        if (r->payload.size() >= 10 && r->payload[0] == 3 && memcmp(&r->payload[4], kSta.data(), 6) == 0)
          peer_id = (uint16_t)(r->payload[2] | r->payload[3] << 8);
    }
    ASSERT_NE(0u, peer_id);
    wmi_host::PeerAssoc a;
    a.vdev = 0;
    memcpy(a.mac, kSta.data(), 6);
    a.aid = 1;
    a.flags = 0x1 | 0x1000;  // authorised, HT
    a.nss = 1;
    a.legacy_rates = {2, 4, 11, 22, 12, 18, 24, 36, 48, 72, 96, 108};
    a.ht_rates = {0, 1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(wmi->send(wmi_host::build_peer_assoc(a)));
    ASSERT_TRUE(wmi->wait_event(0x6006));
    pdev = g_wal_soc->pdev[0];
    peer.ast_index = zn_wal_ast_search_index(static_cast<wal_ast_table*>(pdev->ast), pdev->soc, kSta.data());
    sim::hw::mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  }
  void TearDown() override {
    sim::hw::mac::set_irq_handler(nullptr);
    if (HasFailure() && wmi)
      for (const auto& e : wmi->errors()) std::fprintf(stderr, "  host: %s\n", e.c_str());
    E2E::TearDown();
  }
  void drain() {
    for (int i = 0; i < 4; ++i) {
      wmi->pump();
      while (wmi->htc().take(ep)) {
      }
    }
  }
  // The receive indications the host takes after the firmware settled.
  std::vector<hh::RxInd> take_inds() {
    std::vector<hh::RxInd> out;
    EXPECT_TRUE(sim::wait_idle());
    for (int round = 0; round < 4; ++round) {
      wmi->pump();
      while (auto r = wmi->htc().take(ep))
        if (auto ind = hh::parse_rx_ind(r->payload)) out.push_back(*ind);
    }
    EXPECT_TRUE(sim::wait_idle());
    return out;
  }
  // True when the host buffer at `paddr` holds `frame`.
  bool buffer_holds(uint64_t paddr, const std::vector<uint8_t>& frame) {
    const uint8_t* b = wmi->ce().virt(paddr);
    return b && std::search(b, b + kBufSize, frame.begin(), frame.end()) != b + kBufSize;
  }
  std::unique_ptr<WmiBringup> wmi;
  uint8_t ep = 0xff;
  uint16_t peer_id = 0;
  wal_pdev* pdev = nullptr;
  air::Peer peer;
};

TEST_F(RxDataE2E, StationDataReachesTheHostAsIndicationsDuplicatesDroppedBuffersBack) {
  wal_rx_ctxt* rx = pdev->rx_ctxt;
  ASSERT_TRUE(wal_rx_hw_ready(rx));
  const air::Addr bss = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x01}, sta = kSta,
                  group = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01}, far = {0x02, 0x00, 0x00, 0x00, 0x0b, 0x02};
  const int32_t free1 = rx->rings[WAL_RX_RING_LOCAL].free;
  const uint64_t returned2 = pdev->rx_counters.remote_returned;
  const auto ip = air::llc(0x0800, 300, 0x11), ip2 = air::llc(0x0800, 200, 0x22);
  std::vector<uint8_t> amsdu0 = air::data(bss, sta, far, true, 5, {ip}, 7);
  amsdu0[24] |= 0x80;  // the A-MSDU bit of QoS control
  wal_vdev* vdev = nullptr;
  {
    wal_peer* p = nullptr;
    uint32_t f = 0;
    wal_ast_find_peer_by_mac(pdev, sta.data(), &p, &f);
    ASSERT_NE(nullptr, p);
    vdev = p->vdev;
  }
  const uint32_t dup_before = data_rx_ac_word(vdev, 0, DRX_AC_DUP_NO_BA);

  const struct {
    const char* what;
    std::vector<std::vector<uint8_t>> parts;
    uint32_t inds, tid, msdus;  // 0 indications: dropped
  } frames[] = {
      {"QoS data TID 3, SN 10", {air::data(bss, sta, far, true, 3, {ip}, 10)}, 1, 3, 1},
      {"the same frame again", {air::data(bss, sta, far, true, 3, {ip}, 10)}, 0, 0, 0},
      {"QoS data TID 3, SN 11", {air::data(bss, sta, far, true, 3, {ip2}, 11)}, 1, 3, 1},
      {"A-MSDU TID 5", {amsdu0, ip2}, 1, 5, 2},
      // Group data: never held, indicated under the non-QoS multicast TID.
      {"group data", {air::data(group, sta, far, false, 0, {ip}, 20)}, 1, 18, 1},
  };
  uint32_t indicated = 0;
  for (const auto& f : frames) {
    SCOPED_TRACE(f.what);
    if (f.parts.size() == 1)
      ASSERT_TRUE(peer.send(f.parts[0], 2));
    else
      ASSERT_TRUE(peer.send_msdus(f.parts, 2));
    const std::vector<hh::RxInd> inds = take_inds();
    ASSERT_EQ(f.inds, inds.size());
    if (!f.inds) continue;
    const hh::RxInd& ind = inds[0];
    EXPECT_EQ(peer_id, ind.peer_id);
    EXPECT_EQ(0u, ind.vdev_id);
    EXPECT_EQ(f.tid, ind.tid);
    EXPECT_FALSE(ind.frag);
    ASSERT_EQ(f.msdus, ind.msdus.size());
    // Each indicated buffer holds its MSDU as it went on the air.
    for (size_t i = 0; i < ind.msdus.size(); ++i) {
      EXPECT_TRUE(buffer_holds(ind.msdus[i].paddr, f.parts[f.parts.size() == 1 ? 0 : i])) << "MSDU " << i;
      EXPECT_GE(ind.msdus[i].len, f.parts.size() == 1 ? f.parts[0].size() : f.parts[i].size());
    }
    indicated += (uint32_t)ind.msdus.size();
  }
  // The duplicate is counted as such (TID 3 is best effort).
  EXPECT_EQ(dup_before + 1, data_rx_ac_word(vdev, 0, DRX_AC_DUP_NO_BA));
  // Six MSDUs came in: the host holds the five it was told of, the
  // duplicate's buffer went back to ring 2, and ring 1 gave none away.
  EXPECT_EQ(5u, indicated);
  EXPECT_EQ(returned2 + 1, pdev->rx_counters.remote_returned);
  EXPECT_EQ(free1, rx->rings[WAL_RX_RING_LOCAL].free);
  EXPECT_EQ(nullptr, rx->mpdu_first);
  // Every status record is back with the MAC.
  EXPECT_EQ((sim::hw::mac::fw_index(0, 0) + 1) % sim::hw::mac::ring_view(0, 0).size, sim::hw::mac::hw_index(0, 0));
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// Data frames the MAC puts into the firmware's own ring 1 are not the
// host's to read: data receive gives every buffer back to ring 1 and the
// host is told of nothing.
TEST_F(RxDataE2E, DataInTheLocalRingGoesBackToItAndReachesNoHost) {
  wal_rx_ctxt* rx = pdev->rx_ctxt;
  ASSERT_TRUE(wal_rx_hw_ready(rx));
  const air::Addr bss = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x01}, far = {0x02, 0x00, 0x00, 0x00, 0x0b, 0x02};
  const int32_t free1 = rx->rings[WAL_RX_RING_LOCAL].free, free2 = rx->rings[WAL_RX_RING_REMOTE].free;
  const auto ip = air::llc(0x0800, 300);
  std::vector<uint8_t> amsdu0 = air::data(bss, kSta, far, true, 5, {ip}, 3);
  amsdu0[24] |= 0x80;
  ASSERT_TRUE(peer.send(air::data(bss, kSta, far, true, 3, {ip}, 1), 1));
  ASSERT_TRUE(peer.send_msdus({amsdu0, ip}, 1));
  EXPECT_TRUE(take_inds().empty());
  EXPECT_EQ(free1, rx->rings[WAL_RX_RING_LOCAL].free);
  EXPECT_EQ(free2, rx->rings[WAL_RX_RING_REMOTE].free);
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e
