// A key change end to end: the host installs the station's pairwise key
// over WMI (0x5009, answered by 0x5003); data receive learns of it through
// the key-installed peer event and sets the station's replay counters from
// the key's receive sequence counter. Encrypted frames before any key are
// dropped, frames at or below the counter are replays, frames above it
// reach the host; a rekey with a higher counter moves the floor again.
#include "e2e_rx_station.h"
#include "e2e_vdev.h"
#include "wal/datapath/datarx/data_rx.h"
#include "wmi/wmi_host_mgmt.h"

namespace e2e {
namespace {

using namespace rx_station;
using RxKeyE2E = RxStationE2E;

TEST_F(RxKeyE2E, PairwiseKeyInstallAndRekeySetTheReplayFloor) {
  const air::Addr far = {0x02, 0x00, 0x00, 0x00, 0x0b, 0x02};
  const auto ip = air::llc(0x0800, 120, 0x5a);
  uint32_t seq = 100;
  // One encrypted QoS data MPDU of TID 0 with packet number `pn`; the
  // number of MSDUs the host is told of.
  auto send_encrypted = [&](uint64_t pn) -> size_t {
    const std::vector<uint8_t> f = air::data(kBss, kSta, far, true, 0, {ip}, (uint16_t)seq++);
    sim::hw::mac::RxMsdu m = air::describe(f);
    m.ring = 2;
    m.peer_idx = peer.ast_index;
    m.encrypted = true;
    m.cipher = 6;  // the MAC's cipher field of CCMP
    m.pn = pn;
    if (!sim::hw::mac::rx_receive(peer.mac, m, f.data(), (uint32_t)f.size())) return ~size_t{0};
    size_t n = 0;
    for (const hh::RxInd& ind : take_inds()) {
      EXPECT_EQ(peer_id, ind.peer_id);
      n += ind.msdus.size();
    }
    return n;
  };
  auto install = [&](uint64_t rsc, uint32_t index) { install_pairwise_ccmp(*wmi, kSta.data(), rsc, index); };

  // No key yet: an encrypted frame has nothing to be checked against.
  EXPECT_EQ(0u, send_encrypted(5));

  install(100, 0);
  const struct {
    const char* what;
    uint64_t pn;
    size_t msdus;
  } first[] = {
      {"PN equal to the key's counter", 100, 0},
      {"PN above the counter", 101, 1},
      {"the same PN again", 101, 0},
      {"PN below the counter", 50, 0},
      {"PN further on", 150, 1},
  };
  for (const auto& c : first) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.msdus, send_encrypted(c.pn));
  }

  // A rekey: the counters restart from the new key's counter.
  install(500, 1);
  const struct {
    const char* what;
    uint64_t pn;
    size_t msdus;
  } second[] = {
      {"PN above the old floor, below the new", 200, 0},
      {"PN equal to the new counter", 500, 0},
      {"PN above the new counter", 501, 1},
  };
  for (const auto& c : second) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.msdus, send_encrypted(c.pn));
  }
  EXPECT_EQ(nullptr, pdev->rx_ctxt->mpdu_first);
}

}  // namespace
}  // namespace e2e
