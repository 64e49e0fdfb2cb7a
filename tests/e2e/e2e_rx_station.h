// The end-to-end receive tests' station: the firmware booted over WMI with
// an access-point vdev on MAC 0, the host's receive ring of 64 host-memory
// buffers (48 posted) set up over HTT, and a station created (the host
// learns its peer id from the peer map) and associated as authorised with
// HT; a scripted air peer sends as that station. The host takes
// HTT's receive indications and reads the frames at the addresses they name.
#pragma once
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
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {

namespace rx_station {
namespace hh = htt_host;
namespace air = host::air;
using host::wmi::WmiBringup;
const air::Addr kSta = {0x02, 0x00, 0x00, 0x00, 0x0c, 0x01};
const air::Addr kBss = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x01};
constexpr uint32_t kRingLen = 64, kBufSize = 2048, kPosted = 48;

class RxStationE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<WmiBringup>(Client(), [this](const std::string& l) { lines.push_back(l); });
    host::wmi::BringupOptions opt;
    opt.services = {{0x300, 4, 0x8}};
    options(opt);
    ASSERT_EQ("", wmi->boot(opt));
    ep = wmi->endpoint_of(0x300);
    ASSERT_NE(0xff, ep);
    create_vdev_over_wmi(*wmi, ep, 0, wmi_host::kVdevAp);
    before_rx_ring();
    if (HasFatalFailure()) return;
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
    a.flags = assoc_flags();
    a.nss = 1;
    a.legacy_rates = {2, 4, 11, 22, 12, 18, 24, 36, 48, 72, 96, 108};
    a.ht_rates = {0, 1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(wmi->send(wmi_host::build_peer_assoc(a)));
    ASSERT_TRUE(wmi->wait_event(wmi_host::WMI_PEER_ASSOC_CONF_EVENTID));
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
  // A test's changes to the bring-up (its resource configuration), and the
  // station's association flags (bit 0 authorised, 2 QoS, 12 HT).
  virtual void options(host::wmi::BringupOptions&) {}
  // What a test sets up before the host's receive ring (other buffer
  // providers of the remote ring).
  virtual void before_rx_ring() {}
  virtual uint32_t assoc_flags() const { return 0x1 | 0x1000; }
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

}  // namespace rx_station
}  // namespace e2e
