// Data receive end to end: an associated, authorised station puts data
// frames on the air of MAC 0; the MAC model writes them into the host's
// ring-2 buffers and raises the receive interrupt; data receive decides on
// each MPDU and hands what it accepts to HTT, whose in-order receive
// indications the host decodes: the peer id of the HTT peer map, the TID,
// the MSDU count and, at each indicated buffer address, the frame as sent.
// A duplicate is dropped and counted, and every buffer the host is not told
// of goes back to its ring.
#include "e2e_rx_station.h"
#include "wal/datapath/datarx/data_rx.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace e2e {
namespace {

using namespace rx_station;
using RxDataE2E = RxStationE2E;

TEST_F(RxDataE2E, StationDataReachesTheHostAsIndicationsDuplicatesDroppedBuffersBack) {
  wal_rx_ctxt* rx = pdev->rx_ctxt;
  ASSERT_TRUE(wal_rx_hw_ready(rx));
  // The access point is up: its group data is the offloads' to route, and
  // they pass it up while the host is awake (a vdev that is not up gets none).
  StartVdev();
  VdevUp(kBss);
  ASSERT_TRUE(sim::wait_idle());
  wmi->pump();
  ASSERT_TRUE(g_wlan_dev->vdevs[0]->state_flags & WLAN_VDEV_ST_UP);
  const air::Addr bss = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x01}, sta = kSta,
                  group = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01}, far = {0x02, 0x00, 0x00, 0x00, 0x0b, 0x02};
  const int32_t free1 = rx->rings[WAL_RX_RING_LOCAL].free;
  const uint64_t returned2 = pdev->rx_counters.remote_returned;
  const auto ip = air::llc(0x0800, 300, 0x11), ip2 = air::llc(0x0800, 200, 0x22);
  std::vector<uint8_t> amsdu0 = air::data(bss, sta, far, true, 5, {ip}, 7);
  amsdu0[24] |= 0x80;  // the A-MSDU bit of QoS control
  wal_vdev* vdev = nullptr;
  wal_peer* wpeer = nullptr;
  {
    uint32_t f = 0;
    wal_ast_find_peer_by_mac(pdev, sta.data(), &wpeer, &f);
    ASSERT_NE(nullptr, wpeer);
    vdev = wpeer->vdev;
  }
  const uint32_t dup_before = data_rx_ac_word(vdev, 0, DRX_AC_DUP_NO_BA);
  const uint32_t rx_bytes_before = wal_peer_get_stats_word174(wpeer);
  uint32_t indicated_bytes = 0, first_len = 0;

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
      indicated_bytes += ind.msdus[i].len;
      if (!first_len) first_len = ind.msdus[i].len;
    }
    indicated += (uint32_t)ind.msdus.size();
  }
  // The duplicate is counted as such (TID 3 is best effort).
  EXPECT_EQ(dup_before + 1, data_rx_ac_word(vdev, 0, DRX_AC_DUP_NO_BA));
  // The peer's received-bytes word, which the traffic monitor reads, counts
  // every MSDU of the peer's data MPDUs, the dropped duplicate's too.
  EXPECT_EQ(rx_bytes_before + indicated_bytes + first_len, wal_peer_get_stats_word174(wpeer));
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
