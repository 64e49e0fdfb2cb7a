// The end-to-end receive tests' station, on the ready data path: an
// access-point vdev on MAC 0, the host's receive ring of 64 host-memory
// buffers (48 posted) set up over HTT, and a station created (the host
// learns its peer id from the peer map) and associated as authorised with
// HT; a scripted air peer sends as that station. The host takes
// HTT's receive indications and reads the frames at the addresses they name.
#pragma once
#include <cstring>

#include "core/sim_core.h"
#include "core/sim_intr.h"
#include "e2e_data_path.h"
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
const air::Addr kSta = {0x02, 0x00, 0x00, 0x00, 0x0c, 0x01};
const air::Addr kBss = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x01};
constexpr uint32_t kRingLen = 64, kBufSize = 2048, kPosted = 48;

class RxStationE2E : public DataPathE2E {
 protected:
  void Prepare() override {
    CreateVdev(wmi_host::kVdevAp);
    before_rx_ring();
    if (HasFatalFailure()) return;
    // The host's receive ring: buffers of host memory, so that the host
    // reads what the MAC wrote at the addresses it is told of.
    HostRxRing(kRingLen, kPosted, true, kBufSize);
    // The station: created (the host learns its peer id from the map) and
    // associated as authorised.
    CreatePeerAndLearnId(kSta, wmi_host::kPeerSta);
    ASSERT_EQ("", steps::associate_station(*wmi, kSta, assoc_flags()));
    pdev = g_wal_soc->pdev[0];
    peer.ast_index = zn_wal_ast_search_index(static_cast<wal_ast_table*>(pdev->ast), pdev->soc, kSta.data());
    sim::hw::mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  }
  void TearDown() override {
    sim::hw::mac::set_irq_handler(nullptr);
    DataPathE2E::TearDown();
  }
  // What a test sets up before the host's receive ring (other buffer
  // providers of the remote ring), and the station's association flags
  // (bit 0 authorised, 2 QoS, 12 HT).
  virtual void before_rx_ring() {}
  virtual uint32_t assoc_flags() const { return 0x1 | 0x1000; }
  wal_pdev* pdev = nullptr;
  air::Peer peer;
};

}  // namespace rx_station
}  // namespace e2e
