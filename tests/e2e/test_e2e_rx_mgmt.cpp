// Management frames from the air: the receive path hands each management
// MPDU of the firmware's ring to the offload manager (thread message 1),
// whose client walk sees the frame as it was on the air, the channel it was
// heard on, its RSSI and the transmitter's peer when it has one.
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "e2e_rx_station.h"
#include "hw/sim_mac_sched.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_mgmt_rx_host.h"
#include "wmi/wmi_host_mgmt.h"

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
  // With `fcs` the ring's copy ends in the 4 FCS bytes the MAC keeps (the
  // air capture writes its own).
  // `status` fills further words of the MAC's receive status.
  bool Send(const std::vector<uint8_t>& f, uint8_t rssi, uint32_t extra_attn = 0, bool fcs = false,
            const std::function<void(sim::hw::mac::RxMsdu&)>& status = nullptr) {
    sim::hw::mac::RxMsdu m = air::describe(f);
    m.ring = 1;
    if (!(m.attn & air::kAttnGroup)) m.peer_idx = peer.ast_index;
    m.attn |= extra_attn;
    if (status) status(m);
    m.sig[4] = rssi;  // combined RSSI
    sim::hw::mac::sched::air_send_peer(0, f, air::on_air(m));
    std::vector<uint8_t> ring = f;
    if (fcs) ring.insert(ring.end(), {0xde, 0xad, 0xbe, 0xef});
    const bool ok = sim::hw::mac::rx_receive(0, m, ring.data(), (uint32_t)ring.size());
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

// What no client consumes goes through the host filter and reaches the host
// as 0x7001 with the bytes sent (without the FCS): authentication frames and
// broadcast beacons only when the host asked for management frames; an
// association request only to a vdev that is up; a block-ack action never; a
// stranger's vendor action with the host's wish; a protected action from a
// stranger never.
class RxMgmtHostE2E : public RxMgmtE2E {
 protected:
  void SetUp() override {
    RxMgmtE2E::SetUp();
    if (HasFatalFailure()) return;
    _offldmgr_deregister_nondata_offload(kClient);
    (void)wmi->take_events();
  }
  // The host's wish for management frames (no host command sets it yet).
  static void FwdToHost(bool on) {
    run_on("WLAN RT", [on] { wlan_mgmt_rx_set_fwd_to_host(WLAN_MGMT_RX_DEVICE, on); });
  }
  void TearDown() override {
    FwdToHost(false);
    ASSERT_EQ(0, _offldmgr_register_nondata_offload(kClient, test_client, nullptr, OFFLDMGR_FT_MGMT));
    RxMgmtE2E::TearDown();
  }
  // The frames of 0x7001 the host got since the last call.
  std::vector<wmi_host::MgmtRx> HostFrames() {
    std::vector<wmi_host::MgmtRx> out;
    wmi->pump();
    for (const auto& e : wmi->take_events()) {
      if (e.id != wmi_host::WMI_MGMT_RX_EVENTID) continue;
      EXPECT_TRUE(e.ok) << e.error;
      if (auto m = wmi_host::parse_mgmt_rx(e)) out.push_back(*m);
    }
    return out;
  }
  static std::vector<uint8_t> With(uint8_t subtype, const air::Addr& to, const air::Addr& from,
                                   std::vector<uint8_t> body, uint8_t fc1 = 0) {
    std::vector<uint8_t> f = {(uint8_t)(subtype << 4), fc1, 0, 0};
    f.insert(f.end(), to.begin(), to.end());
    f.insert(f.end(), from.begin(), from.end());
    f.insert(f.end(), from.begin(), from.end());
    f.insert(f.end(), {0x20, 0});
    f.insert(f.end(), body.begin(), body.end());
    return f;
  }
};

TEST_F(RxMgmtHostE2E, FramesTheClientsLeaveReachTheHostThroughTheFilter) {
  const air::Addr bcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;  // as on the air, without the FCS
    bool fwd_to_host;
    bool delivered;
  };
  const std::vector<Case> cases = {
      {"authentication, host asked", With(11, kBss, kStranger, {0, 0, 1, 0, 0, 0}), true, true},
      {"authentication, host did not ask", With(11, kBss, kStranger, {0, 0, 1, 0, 0, 0}), false, false},
      {"association request to a vdev that is not up", With(0, kBss, kStranger, {0x01, 0x00, 0x0a, 0x00, 0, 1, 'n'}),
       true, false},
      {"broadcast beacon, host did not ask", mgmt_frame(8, bcast, kStranger), false, false},
      {"broadcast beacon, host asked", mgmt_frame(8, bcast, kStranger), true, true},
      {"block-ack action", With(13, kBss, kSta, {3, 0, 1, 0x02, 0x10, 0, 0, 0x10, 0}), true, false},
      {"stranger's vendor action, host asked", With(13, kBss, kStranger, {127, 0x00, 0x50, 0xf2, 9, 1}), true, true},
      {"stranger's vendor action, host did not ask", With(13, kBss, kStranger, {127, 0x00, 0x50, 0xf2, 9, 1}), false,
       false},
      {"stranger's protected action", With(13, kBss, kStranger, std::vector<uint8_t>(16, 0x7f), 0x40), true, false},
      {"ATIM", With(9, kBss, kStranger, {}), true, false},
  };
  for (const Case& c : cases) {
    FwdToHost(c.fwd_to_host);
    ASSERT_TRUE(Send(c.frame, 40, 0, true)) << c.name;
    const std::vector<wmi_host::MgmtRx> got = HostFrames();
    ASSERT_EQ(c.delivered ? 1u : 0u, got.size()) << c.name;
    if (!c.delivered) continue;
    EXPECT_EQ(c.frame, got[0].frame) << c.name;
    EXPECT_EQ(c.frame.size(), got[0].frame_len) << c.name;
    EXPECT_EQ(1u, got[0].pdev_id) << c.name;
    EXPECT_EQ(40, got[0].snr) << c.name;
    EXPECT_EQ(0u, got[0].status) << c.name;
  }
}

// The host takes frames up to 1959 bytes (its event is at most 2035 bytes).
TEST_F(RxMgmtHostE2E, FrameLengthLimit) {
  FwdToHost(true);
  for (const uint32_t len : {1959u, 1960u}) {
    // An authentication frame whose body runs on in one vendor element after another.
    std::vector<uint8_t> body = {0, 0, 1, 0, 0, 0};
    while (body.size() < len - 24) {
      const size_t n = std::min<size_t>(255, len - 24 - body.size() - 2);
      body.push_back(221);
      body.push_back((uint8_t)n);
      body.insert(body.end(), n, 0x33);
    }
    ASSERT_EQ(len, 24 + body.size());
    ASSERT_TRUE(Send(With(11, kBss, kStranger, body), 40, 0, true)) << len;
    const auto got = HostFrames();
    ASSERT_EQ(len == 1959u ? 1u : 0u, got.size()) << len;
    if (!got.empty()) {
      EXPECT_EQ(len, got[0].frame.size());
    }
  }
}

// The receive header of 0x7001 carries what the MAC reported of the frame:
// its rate word and PHY mode, the error status AND 0x39, each chain's
// signal (128 for a chain byte of -128, else its dBm + 96, which for a
// 20 MHz PHY mode without a board offset is the byte itself), the flags
// byte, the signal in dBm (SNR - 96) and the receive TSF. A beacon's TSF
// delta is our receive TSF - its timestamp (low 32 bits) - its airtime over
// the receive buffer (frame and FCS): with b its bits and r the rate,
// (b / r) x 1024 + (b mod r) / (r / 1000) from 1000 on, (b / r) x 1024 below
// 1000 and 0 for r = 0.
TEST_F(RxMgmtHostE2E, TheReceiveHeaderCarriesWhatTheMacReported) {
  FwdToHost(true);
  const air::Addr bcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  const std::vector<uint8_t> beacon = mgmt_frame(8, bcast, kStranger);  // timestamp 0x0807060504030201
  const uint32_t timestamp_lo = 0x04030201, rx_tsf = 0x10000000;
  const uint32_t b = 8 * (uint32_t)(beacon.size() + 4);
  auto airtime = [b](uint32_t r) -> uint32_t {
    if (r == 0) return 0;
    if (r < 1000) return (b / r) * 1024;
    return (b / r) * 1024 + (b % r) / (r / 1000);
  };
  for (const uint32_t rate : {54000u, 1000u, 999u, 250u, 0u}) {
    ASSERT_TRUE(Send(beacon, 40, 0, true, [&](sim::hw::mac::RxMsdu& m) {
      m.rate_kbps = rate;
      m.phy_mode = 0x10002;  // bits above 15 are not the PHY mode
      m.err_status = 0xff;
      m.rx_flags = 0x5a;
      m.sig[0] = 0x80;                 // chain 0 not measured
      m.sig[1] = 0x1e;                 // chain 1: 30
      m.sig[2] = 0xf6;                 // chain 2: -10
      m.sig[3] = 0x80808080;
      m.tsf[0] = rx_tsf;
      m.tsf[1] = 7;
    })) << rate;
    const auto got = HostFrames();
    ASSERT_EQ(1u, got.size()) << rate;
    const wmi_host::MgmtRx& r = got[0];
    EXPECT_EQ(1u, r.channel);
    EXPECT_EQ(40, r.snr);
    EXPECT_EQ(rate, r.rate);
    EXPECT_EQ(2u, r.phy_mode);
    EXPECT_EQ(beacon.size(), r.frame_len);
    EXPECT_EQ(0x39u, r.status) << "CRC, decryption, MIC and key-cache miss";
    EXPECT_EQ(128u, r.chain_rssi[0]);
    EXPECT_EQ(30u, r.chain_rssi[1]);
    EXPECT_EQ((uint32_t)-10, r.chain_rssi[2]);
    EXPECT_EQ(128u, r.chain_rssi[3]);
    EXPECT_EQ(0x5au, r.flags);
    EXPECT_EQ(40 - 96, r.signal_dbm);
    EXPECT_EQ(rx_tsf - timestamp_lo - airtime(rate), r.tsf_delta) << "rate " << rate;
    EXPECT_EQ(rx_tsf, r.rx_tsf);
    EXPECT_EQ(1u, r.pdev_id);
    EXPECT_EQ(0u, r.reserved[0]);
    EXPECT_EQ(0u, r.reserved[1]);
    EXPECT_EQ(17u, r.array_tag);
    EXPECT_EQ((beacon.size() + 3) / 4 * 4, r.array_len);
    EXPECT_EQ(beacon, r.frame);
  }
  // Only beacons and probe responses have a TSF delta.
  ASSERT_TRUE(Send(With(11, kBss, kStranger, {0, 0, 1, 0, 0, 0, 1, 2, 3, 4}), 40, 0, true, [](sim::hw::mac::RxMsdu& m) {
    m.rate_kbps = 6000;
    m.tsf[0] = 0x1234;
  }));
  const auto auth = HostFrames();
  ASSERT_EQ(1u, auth.size());
  EXPECT_EQ(0u, auth[0].tsf_delta);
  EXPECT_EQ(0x1234u, auth[0].rx_tsf);
  EXPECT_EQ(0u, auth[0].status);
}

// A frame the filter refuses goes up on a vdev in forward-all mode with
// status bit 0x40, and its receive TSF is then the time the frame was
// taken from the ring, not the MAC's TSF.
TEST_F(RxMgmtHostE2E, ForwardAllCarriesTheBuffersReceiveTime) {
  FwdToHost(false);
  ASSERT_TRUE(wmi->send(wmi_host::build_vdev_set_param(0, 147, 1)));
  ASSERT_TRUE(sim::wait_idle());
  sim::clock_advance_us(123456);
  const uint32_t now_us = (uint32_t)sim::ticks_to_us(sim::clock_ticks());
  ASSERT_TRUE(Send(With(11, kBss, kStranger, {0, 0, 1, 0, 0, 0}), 40, 0, true, [](sim::hw::mac::RxMsdu& m) {
    m.tsf[0] = 0xabcdef;
    m.err_status = 0x08;
  }));
  const auto got = HostFrames();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(0x40u | 0x08u, got[0].status);
  EXPECT_EQ(now_us, got[0].rx_tsf);
  ASSERT_TRUE(wmi->send(wmi_host::build_vdev_set_param(0, 147, 0)));
}

// A station that is no peer of ours sends a null data frame (type data,
// subtype bit 0x40) to the access point: the access point answers with a
// deauthentication to it on the air (reason 7, class-3 frame from a
// non-associated station) and the host hears nothing of the frame. The
// associated station's null frame draws none.
TEST_F(RxMgmtHostE2E, NullDataOfAStrangerDrawsADeauthentication) {
  FwdToHost(true);
  auto null_frame = [](const air::Addr& ta, uint8_t fc0) {
    std::vector<uint8_t> f = {fc0, 0x01, 0, 0};  // to DS, to the access point's own address
    f.insert(f.end(), kVdevMac.begin(), kVdevMac.end());
    f.insert(f.end(), ta.begin(), ta.end());
    f.insert(f.end(), kVdevMac.begin(), kVdevMac.end());
    f.insert(f.end(), {0x40, 0});
    if (fc0 & 0x80) f.insert(f.end(), {0, 0});  // QoS control
    return f;
  };
  auto deauths_to = [](const air::Addr& da) {
    size_t n = 0;
    for (const auto& pp : sim::hw::mac::sched::ppdus(0))
      for (const auto& m : pp.mpdus)
        if (m.frame.size() >= 26 && m.frame[0] == 0xc0 && std::memcmp(m.frame.data() + 4, da.data(), 6) == 0 &&
            std::memcmp(m.frame.data() + 10, kVdevMac.data(), 6) == 0 && m.frame[24] == 7)
          ++n;
    return n;
  };
  struct Case {
    const char* name;
    air::Addr ta;
    uint8_t fc0;
    size_t deauths;
  };
  const air::Addr kOther = {0x02, 0x0d, 0x00, 0x00, 0x00, 0x08};
  const std::vector<Case> cases = {
      {"stranger's null data", kStranger, 0x48, 1},
      {"another stranger's QoS null", kOther, 0xc8, 1},
      {"associated station's null data", kSta, 0x48, 0},
  };
  for (const Case& c : cases) {
    const size_t before = deauths_to(c.ta);
    ASSERT_TRUE(Send(null_frame(c.ta, c.fc0), 40, 1u << 7, true, [&](sim::hw::mac::RxMsdu& m) {
      if (c.ta != kSta) m.attn |= 1u << 3;  // the MAC found no address-search entry
    })) << c.name;
    sim::clock_advance_us(1000);
    EXPECT_EQ(before + c.deauths, deauths_to(c.ta)) << c.name;
    EXPECT_TRUE(HostFrames().empty()) << c.name;
  }
}

// The scan's OCE bookkeeping hears every beacon and probe response that
// reaches the host filter, whether or not the host wants it: an access point
// with an OCE element (attribute 0x65, indication 0) is listed as an OCE
// sender of MAC 0. A FILS discovery frame (public action 34) lists its
// sender as a FILS discovery sender; another public action lists nobody.
TEST_F(RxMgmtHostE2E, BeaconsAndFilsDiscoveryReachTheOceRecords) {
  const air::Addr bcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  const air::Addr kOce = {0x02, 0x0d, 0x00, 0x00, 0x00, 0x0e}, kFils = {0x02, 0x0d, 0x00, 0x00, 0x00, 0x0f};
  const wlan_scan_oce_rec& r = g_wlan_dev->scan_oce.rec[0];
  auto listed = [](const uint8_t (*list)[6], uint32_t n, const air::Addr& a) {
    for (uint32_t i = 0; i < n; ++i)
      if (std::memcmp(list[i], a.data(), 6) == 0) return true;
    return false;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    bool fwd_to_host;
    int oce, fd;  // senders added to the OCE and FILS discovery lists
  };
  std::vector<uint8_t> oce_beacon = mgmt_frame(8, bcast, kOce);
  oce_beacon.insert(oce_beacon.end(), {221, 7, 0x50, 0x6f, 0x9a, 0x16, 0x65, 0x01, 0x00});
  std::vector<uint8_t> oce_probe_rsp = mgmt_frame(5, kBss, kOce);
  oce_probe_rsp.insert(oce_probe_rsp.end(), {221, 7, 0x50, 0x6f, 0x9a, 0x16, 0x65, 0x01, 0x00});
  std::vector<uint8_t> other_probe_rsp = mgmt_frame(5, kBss, kFils);
  oce_probe_rsp[16 + 5] = 0x0e;
  const std::vector<Case> cases = {
      {"OCE beacon, host did not ask", oce_beacon, false, 1, 0},
      {"the same sender again", oce_beacon, true, 0, 0},
      {"probe response without an OCE element", other_probe_rsp, true, 0, 0},
      // A 20/40 BSS coexistence management frame (action 0) with its element.
      {"other public action", With(13, bcast, kFils, {4, 0, 72, 1, 0}), false, 0, 0},
      // FILS discovery: frame control (a one-byte SSID), timestamp, beacon
      // interval 100 TU, the SSID.
      {"FILS discovery", With(13, bcast, kFils, {4, 34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 'a'}), false, 0, 1},
  };
  for (const Case& c : cases) {
    FwdToHost(c.fwd_to_host);
    const uint32_t n_oce = r.n_oce, n_fd = r.n_fd;
    ASSERT_TRUE(Send(c.frame, 40, 0, true)) << c.name;
    (void)HostFrames();
    EXPECT_EQ(n_oce + c.oce, r.n_oce) << c.name;
    EXPECT_EQ(n_fd + c.fd, r.n_fd) << c.name;
  }
  EXPECT_TRUE(listed(r.oce_bssids, r.n_oce, kOce));
  EXPECT_FALSE(listed(r.oce_bssids, r.n_oce, kFils));
  EXPECT_TRUE(listed(r.fd_bssids, r.n_fd, kFils));
  EXPECT_EQ(2u, r.flags & 2u) << "an OCE sender was heard";
  EXPECT_EQ(1u, r.flags & 1u) << "a sender without OCE was heard";
}

}  // namespace
}  // namespace e2e
