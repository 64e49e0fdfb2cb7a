// Host data after a roam the connection engine made: a station vdev on
// channel 1, a candidate access point authenticated and reassociated over
// the air, roaming's reports and the internal update (peer, vdev start,
// peer assoc, vdev up without the host), then the host authorises the new
// peer as it takes the connection over and its Ethernet frames reach the
// air addressed to the new access point.
#include <cstring>
#include <vector>

#include "core/sim_mem.h"
#include "e2e_data_path.h"
#include "host/htt/htt_tx_frames.h"
#include "host/ieee80211/ieee80211_frame.h"
#include "htt/htt_host.h"
#include "hw/sim_mac_sched.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

namespace hh = htt_host;
namespace txf = htt_host::txf;
namespace sched = sim::hw::mac::sched;

constexpr uint32_t kPeerParamAuthorize = 3;  // the WMI peer parameter that opens the port
constexpr uint8_t kPktEthernet = 2;
constexpr uint64_t kHostFramesPhys = 0x64000000;
const uint8_t kCand[6] = {0x02, 0xca, 0x00, 0x00, 0x00, 0x07};
const txf::Mac kCandMac = {0x02, 0xca, 0x00, 0x00, 0x00, 0x07};

void on_auth(const uint16_t*, void*, uint32_t) {}
void on_reassoc(const wlan_mlme_reassoc_result*, void*) {}
std::vector<uint32_t> g_update;
void on_update(void*, uint32_t status) { g_update.push_back(status); }

class MlmeRoamData : public DataPathE2E {
 protected:
  void Prepare() override {
    CreateVdev(wmi_host::kVdevSta);
    StartVdev();
    t2h();
  }
  static std::vector<uint8_t> Hdr(uint8_t fc0) {
    std::vector<uint8_t> f(24, 0);
    f[0] = fc0;
    std::memcpy(&f[4], kVdevMac.data(), 6);
    std::memcpy(&f[10], kCand, 6);
    std::memcpy(&f[16], kCand, 6);
    return f;
  }
  static void Rx(const std::vector<uint8_t>& f) {
    run_on("WLAN RT",
           [&] { (void)wlan_mlme_mgmt_rx_handler(g_wlan_dev->mlme, f.data(), (uint32_t)f.size(), 2412, 50); });
  }
  static wlan_vdev* Vdev() { return g_wlan_dev->vdevs[0]; }
  static void Status(uint32_t st) {
    run_on("WLAN RT", [&] { wlan_mlme_set_stat_mt(Vdev(), kCand, st); });
  }
};

TEST_F(MlmeRoamData, HostDataReachesTheRoamedAccessPoint) {
  // The candidate from its probe response (open, no QoS), authenticated
  // and reassociated.
  std::vector<uint8_t> probe = Hdr(0x50);
  probe.insert(probe.end(), 12, 0);
  probe[24 + 8] = 100;
  probe[24 + 10] = 0x01;
  probe.insert(probe.end(), {0, 3, 'c', 'a', 'n', 1, 4, 0x82, 0x84, 0x8b, 0x96, 3, 1, 1});
  const wlan_mlme_chan ch = {2412, 2412, 0, 0, 0, {0, 0}};
  wlan_mlme_roam_cand c = {};
  c.peer = kCand;
  c.chan = &ch;
  c.frame = probe.data();
  c.frame_len = (uint32_t)probe.size();
  c.frame_kind = 1;
  c.smps = 8;
  uint32_t rc = 99;
  run_on("WLAN RT", [&] { rc = wlan_mlme_roam_create_session(Vdev(), &c); });
  ASSERT_EQ(0u, rc);
  run_on("WLAN RT", [&] { rc = wlan_mlme_auth_start(Vdev(), kCand, on_auth, nullptr); });
  ASSERT_EQ(0u, rc);
  auto auth = Hdr(0xb0);
  auth.insert(auth.end(), {0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
  Rx(auth);
  run_on("WLAN RT", [&] { rc = wlan_mlme_reassoc_start(Vdev(), kCand, on_reassoc, nullptr, nullptr, 0); });
  ASSERT_EQ(0u, rc);
  sim::clock_advance_us(2000);
  auto rsp = Hdr(0x30);
  rsp.insert(rsp.end(), {0x01, 0x00, 0, 0, 0x01, 0xc0, 1, 4, 0x82, 0x84, 0x8b, 0x96, 0, 0, 0, 0});
  Rx(rsp);
  wlan_mlme_ctx* m = g_wlan_dev->mlme;
  wlan_mlme_session* s = wlan_mlme_session_find(Vdev(), kCand, m, m->session_count);
  ASSERT_TRUE(s);
  ASSERT_EQ((uint32_t)WLAN_MLME_PH_REASSOCIATED, s->phase);

  // Roaming's reports and the update; then the keys are done.
  Status(2);
  Status(3);
  g_update.clear();
  run_on("WLAN RT", [&] { rc = wlan_mlme_session_host_update(Vdev(), kCand, on_update, nullptr); });
  EXPECT_EQ(1u, rc);
  t2h();
  EXPECT_EQ(std::vector<uint32_t>{0}, g_update);
  Status(6);
  t2h();
  wlan_peer* p = wlan_vdev_find_peer(Vdev(), kCand);
  ASSERT_TRUE(p);
  EXPECT_EQ(p, Vdev()->bss_peer);
  EXPECT_TRUE(Vdev()->state_flags & WLAN_VDEV_ST_UP);

  // The host authorises the new peer and sends it a frame.
  ASSERT_TRUE(wmi->send(wmi_host::build_peer_set_param(0, kCand, kPeerParamAuthorize, 1)));
  t2h();
  sched::clear_ppdus(0);
  sim::MemBlock mem = sim::mem_block("e2e.roam_data.frames", 0x800, kHostFramesPhys);
  ASSERT_EQ(kHostFramesPhys, mem.phys);
  const hh::Bytes f = txf::eth2(kCandMac, kVdevMac, txf::kIpv4, txf::ipv4(txf::kUdp, 0, 7, 80, 0, 200));
  std::memcpy(reinterpret_cast<void*>(mem.virt), f.data(), f.size());
  hh::TxDesc d;
  d.pkt_type = kPktEthernet;
  d.msdu_id = 0x21;
  d.buf_addr = (uint32_t)kHostFramesPhys;
  d.frame_len = (uint16_t)f.size();
  d.frame.assign(f.begin(), f.begin() + 96);
  ASSERT_TRUE(wmi->htc().send(ep, hh::with_tx_tail(hh::build_tx(d))));
  bool completed = false;
  for (const auto& [kind, id] : Completions(t2h())) completed = completed || id == 0x21;
  EXPECT_TRUE(completed);
  std::vector<ieee80211::Frame> data;
  for (const sched::Ppdu& pp : sched::ppdus(0))
    for (const sched::Mpdu& mp : pp.mpdus)
      if (auto fr = ieee80211::decode(mp.frame); fr && fr->type == ieee80211::Type::Data) data.push_back(*fr);
  ASSERT_EQ(1u, data.size()) << "the host's frame went on the air";
  const ieee80211::Frame& fr = data[0];
  EXPECT_TRUE(fr.to_ds);
  EXPECT_FALSE(fr.from_ds);
  ASSERT_EQ(3u, fr.addrs.size());
  EXPECT_EQ(0, std::memcmp(fr.addrs[0].data(), kCand, 6)) << "to the new access point";
  EXPECT_EQ(0, std::memcmp(fr.addrs[1].data(), kVdevMac.data(), 6));
  EXPECT_EQ(0, std::memcmp(fr.addrs[2].data(), kCand, 6));
  ASSERT_GE(fr.body.size(), 8u + f.size() - 14);
  EXPECT_EQ(hh::Bytes(f.begin() + 14, f.end()), hh::Bytes(fr.body.begin() + 8, fr.body.begin() + 8 + (long)(f.size() - 14)));
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e
