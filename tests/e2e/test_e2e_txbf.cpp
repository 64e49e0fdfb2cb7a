// Compressed beamforming feedback of a connected station's access point:
// the access point's VHT compressed beamforming reports go on the modelled
// air (the capture records them) and reach the feedback receiver as the
// management path hands them over, in one receive buffer or in two; each
// becomes the BSS peer's channel-vector entry in the lower MAC, at most 512
// report bytes.
#include <cstring>
#include <vector>

#include "buf/buf_pool.h"
#include "buf/wlan_buf.h"
#include "core/sim_core.h"
#include "e2e_data_path.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/air_peer.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_txbf.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/rx/zn_wal_txbf.h"
#include "wlan/conn/wlan_txbf.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

constexpr DataPathE2E::Mac6 kAp = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x50};

// A VHT Compressed Beamforming frame (Action No Ack, category 21, action
// 0) of the access point to the station: the MIMO control field (Nc
// index, Nr index, width, grouping 0, codebook 0, SU, one segment, token
// `token`), then `report` bytes of SNR and angles.
std::vector<uint8_t> Cbf(uint8_t nc, uint8_t nr, uint8_t width, uint8_t token, uint32_t report) {
  std::vector<uint8_t> f(24, 0);
  f.reserve(24 + 5 + report);
  f[0] = 0xe0;
  std::memcpy(&f[4], DataPathE2E::kVdevMac.data(), 6);
  std::memcpy(&f[10], kAp.data(), 6);
  std::memcpy(&f[16], kAp.data(), 6);
  const uint32_t mimo = nc | nr << 3 | width << 6 | 1u << 15 /* first segment */ | (uint32_t)token << 18;
  for (uint8_t b : {(uint8_t)21, (uint8_t)0, (uint8_t)mimo, (uint8_t)(mimo >> 8), (uint8_t)(mimo >> 16)}) f.push_back(b);
  for (uint32_t i = 0; i < report; ++i) f.push_back((uint8_t)(0x30 + i * 7));
  return f;
}

class TxbfE2E : public DataPathE2E {
 protected:
  void Prepare() override {
    CreateVdev(wmi_host::kVdevSta);
    CreatePeer(kAp, wmi_host::kPeerBss);
    StartVdev();
    t2h();
    VdevUp(kAp);
    t2h();
    v = g_wlan_dev->vdevs[0];
    ASSERT_TRUE(v && v->wal && v->bss_peer);
    peer = static_cast<wlan_peer*>(v->bss_peer)->wal;
    ASSERT_TRUE(peer);
    ASSERT_NE(0u, g_wal_txbf_cv_pool.count) << "the device has channel-vector entries";
    v->wal->txbf_vflags |= 1;  // beamforming active on the lower-MAC vdev
  }
  // The frame on the air, then to the feedback receiver on "WLAN RT" in
  // buffers split at `split` (0: one buffer); its verdict.
  uint32_t Hear(const std::vector<uint8_t>& f, uint32_t split = 0) {
    sim::hw::mac::sched::air_send_peer(0, f, host::air::on_air(host::air::describe(f)));
    std::vector<uint8_t> copy = f;
    wlan_buf_desc a{}, b{};
    a.data = copy.data();
    a.length = (uint16_t)(split ? split : copy.size());
    buf_pool_chain chain{&a, &a, 1};
    if (split) {
      b.data = copy.data() + split;
      b.length = (uint16_t)(copy.size() - split);
      a.link = &b, chain.tail = &b, chain.count = 2;
    }
    uint32_t r = 0xff;
    run_on("WLAN RT", [&] { r = wlan_txbf_cbf_recv(30, 20, v, &chain, WLAN_TXBF_CBF_NDP, 1); });
    EXPECT_TRUE(sim::wait_idle());
    return r;
  }
  // The peer's entry whose info word is `info`.
  const wal_txbf_cv_desc* Entry(uint32_t info) const {
    for (uint16_t id : peer->txbf_cv_slot) {
      const wal_txbf_cv_desc* d = id != WAL_TXBF_SLOT_EMPTY ? wal_txbf_cv_desc_of(id) : nullptr;
      if (d && d->info == info) return d;
    }
    return nullptr;
  }
  wlan_vdev* v = nullptr;
  wal_peer* peer = nullptr;
};

// A 20 MHz report of Nc 1, Nr 2 (40 bytes) in one buffer, then an 80 MHz
// report of Nc 1, Nr 4 (528 bytes) split over two buffers: each is the
// peer's entry with the frame's body, the second cut at 512 bytes; a newer
// report of the first kind replaces it.
TEST_F(TxbfE2E, ReportsFromTheAirBecomeThePeersEntries) {
  // Kind bit 0 set, Nc 0 at bits 2-3, width at 4-5, Nr at 6-8.
  constexpr uint32_t kSmall = 1u | 1u << 6, kBig = 1u | 2u << 4 | 3u << 6;
  const auto small = Cbf(0, 1, 0, 5, 40);
  ASSERT_EQ(0u, Hear(small));
  const wal_txbf_cv_desc* cv = Entry(kSmall);
  ASSERT_TRUE(cv);
  EXPECT_EQ(WAL_TXBF_CV_ATTACHED, cv->state);
  EXPECT_EQ(small.size() - 24, cv->len);
  EXPECT_EQ(0, std::memcmp(cv->buf, small.data() + 24, cv->len));

  const auto big = Cbf(0, 3, 2, 6, 528);
  ASSERT_EQ(0u, Hear(big, 24 + 300));
  cv = Entry(kBig);
  ASSERT_TRUE(cv);
  EXPECT_EQ(512u, cv->len);
  EXPECT_EQ(0, std::memcmp(cv->buf, big.data() + 24, 512));
  EXPECT_TRUE(Entry(kSmall)) << "a report of another kind is kept beside it";

  const auto again = Cbf(0, 1, 0, 7, 40);
  ASSERT_EQ(0u, Hear(again));
  uint32_t entries = 0;
  for (uint16_t id : peer->txbf_cv_slot) entries += id != WAL_TXBF_SLOT_EMPTY;
  EXPECT_EQ(2u, entries) << "the newer report of the first kind replaced it";
  ASSERT_TRUE(Entry(kSmall));
  EXPECT_EQ(0, std::memcmp(Entry(kSmall)->buf, again.data() + 24, 45));
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e
