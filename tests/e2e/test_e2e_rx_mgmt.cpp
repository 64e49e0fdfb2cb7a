// Management frames from the air: the receive path hands each management
// MPDU of the firmware's ring to the offload manager (thread message 1),
// whose client walk sees the frame as it was on the air, the channel it was
// heard on, its RSSI and the transmitter's peer when it has one.
#include <cstring>
#include <mutex>
#include <vector>

#include "e2e_rx_station.h"
#include "hw/sim_mac_sched.h"
#include "wlan/offload/offldmgr_api.h"

namespace e2e {
namespace {

using namespace rx_station;

struct Heard {
  std::vector<uint8_t> frame;
  uint32_t mhz, rssi;
  wal_peer* peer;
};
std::mutex g_mu;
std::vector<Heard> g_heard;

uint32_t test_client(void*, wal_peer* peer, offldmgr_mgmt_buf* b) {
  std::lock_guard<std::mutex> g(g_mu);
  g_heard.push_back({std::vector<uint8_t>(b->frame, b->frame + b->len), b->rx_mhz, b->rssi, peer});
  return OFFLDMGR_CONSUMED;
}

constexpr uint32_t kClient = 32;
const air::Addr kStranger = {0x02, 0x0d, 0x00, 0x00, 0x00, 0x07};

// A beacon (subtype 8) or probe response (5) of `from` to `to`: timestamp,
// interval 100, ESS capability, SSID "net", DS parameter set channel 1.
std::vector<uint8_t> mgmt_frame(uint8_t subtype, const air::Addr& to, const air::Addr& from) {
  std::vector<uint8_t> f = {(uint8_t)(subtype << 4), 0, 0, 0};
  f.insert(f.end(), to.begin(), to.end());
  f.insert(f.end(), from.begin(), from.end());
  f.insert(f.end(), from.begin(), from.end());
  f.insert(f.end(), {0x10, 0});                    // sequence 1
  f.insert(f.end(), {1, 2, 3, 4, 5, 6, 7, 8});     // timestamp
  f.insert(f.end(), {100, 0, 0x01, 0x00});         // interval, capabilities
  f.insert(f.end(), {0, 3, 'n', 'e', 't', 3, 1, 1});
  return f;
}

class RxMgmtE2E : public RxStationE2E {
 protected:
  void SetUp() override {
    RxStationE2E::SetUp();
    if (HasFatalFailure()) return;
    {
      std::lock_guard<std::mutex> g(g_mu);
      g_heard.clear();
    }
    ASSERT_EQ(0, _offldmgr_register_nondata_offload(kClient, test_client, nullptr,
                                                    OFFLDMGR_FT_MGMT));
  }
  void TearDown() override {
    _offldmgr_deregister_nondata_offload(kClient);
    RxStationE2E::TearDown();
  }
  // Puts the frame on the air from the scripted peer with the given RSSI
  // and attention bits; the MAC writes it into the firmware's ring.
  bool Send(const std::vector<uint8_t>& f, uint8_t rssi, uint32_t extra_attn = 0) {
    sim::hw::mac::RxMsdu m = air::describe(f);
    m.ring = 1;
    if (!(m.attn & air::kAttnGroup)) m.peer_idx = peer.ast_index;
    m.attn |= extra_attn;
    m.sig[4] = rssi;  // combined RSSI
    sim::hw::mac::sched::air_send_peer(0, f, air::on_air(m));
    const bool ok = sim::hw::mac::rx_receive(0, m, f.data(), (uint32_t)f.size());
    EXPECT_TRUE(sim::wait_idle());
    return ok;
  }
  std::vector<Heard> Take() {
    std::lock_guard<std::mutex> g(g_mu);
    std::vector<Heard> h;
    h.swap(g_heard);
    return h;
  }
};

// A stranger's beacon reaches the client whole, with no peer, the air's
// channel and its RSSI; the associated station's probe response comes with
// the station's peer; a frame received with an FCS error is not offered.
TEST_F(RxMgmtE2E, ManagementFramesFromTheAirReachTheClients) {
  const std::vector<uint8_t> beacon = mgmt_frame(8, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, kStranger);
  ASSERT_TRUE(Send(beacon, 45));
  const uint32_t air_mhz = sim::hw::mac::sched::ppdus(0).back().radio.freq_mhz;
  std::vector<Heard> h = Take();
  ASSERT_EQ(1u, h.size());
  EXPECT_EQ(beacon, std::vector<uint8_t>(h[0].frame.begin(), h[0].frame.begin() + std::min(h[0].frame.size(), beacon.size())));
  EXPECT_LE(beacon.size(), h[0].frame.size());
  EXPECT_EQ(air_mhz, h[0].mhz);
  EXPECT_EQ(45u, h[0].rssi);
  EXPECT_EQ(nullptr, h[0].peer);

  const std::vector<uint8_t> probe_rsp = mgmt_frame(5, kBss, kSta);
  ASSERT_TRUE(Send(probe_rsp, 30));
  h = Take();
  ASSERT_EQ(1u, h.size());
  EXPECT_EQ(0, std::memcmp(probe_rsp.data(), h[0].frame.data(), probe_rsp.size()));
  EXPECT_EQ(30u, h[0].rssi);
  ASSERT_NE(nullptr, h[0].peer);
  EXPECT_EQ(0, std::memcmp(kSta.data(), h[0].peer->mac_addr, 6));

  (void)Send(beacon, 45, air::kAttnFcsErr);
  EXPECT_TRUE(Take().empty()) << "a frame with an FCS error is not handed on";
}

}  // namespace
}  // namespace e2e
