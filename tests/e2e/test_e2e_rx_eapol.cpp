// The key handshake from the station's side of an access point: a station
// that is associated but not yet authorised (its port closed) sends its
// EAPOL-Key messages 2 and 4 and WAI key frames, which the host's
// authenticator must receive through HTT before it opens the port; the
// station's ordinary data is dropped until then. Once the station is
// authorised its data reaches the host too.
#include "e2e_rx_station.h"
#include "host/ieee80211/eapol.h"

namespace e2e {
namespace {

using namespace rx_station;
namespace ie = ieee80211;
constexpr uint32_t kPeerParamAuthorize = 3;  // the WMI peer parameter that opens the port

class RxEapolE2E : public RxStationE2E {
 protected:
  // Associated with HT, not authorised.
  uint32_t assoc_flags() const override { return 0x1000; }
};

// A payload of EtherType `type` carrying `body` after the LLC/SNAP header.
std::vector<uint8_t> snap(uint16_t type, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> p = air::llc(type, 0);
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

TEST_F(RxEapolE2E, HandshakeFramesOfAnUnauthorisedStationReachTheHostItsDataDoesNot) {
  ASSERT_TRUE(wal_rx_hw_ready(pdev->rx_ctxt));
  const air::Addr far = {0x02, 0x00, 0x00, 0x00, 0x0b, 0x02};
  const auto ip = air::llc(0x0800, 200, 0x11);
  const struct {
    const char* what;
    std::vector<uint8_t> frame;
    bool indicated;
  } frames[] = {
      {"data before the handshake", air::data(kBss, kSta, kBss, true, 0, {ip}, 1), false},
      {"EAPOL-Key message 2", air::data(kBss, kSta, kBss, true, 0, {snap(ie::kEtherEapol, ie::eapol_key(ie::KeyMsg::kM2, 1))}, 2), true},
      {"data between the messages", air::data(kBss, kSta, far, true, 0, {ip}, 3), false},
      {"EAPOL-Key message 4", air::data(kBss, kSta, kBss, true, 0, {snap(ie::kEtherEapol, ie::eapol_key(ie::KeyMsg::kM4, 2))}, 4), true},
      {"EAPOL-Start, non-QoS", air::data(kBss, kSta, kBss, false, 0, {snap(ie::kEtherEapol, ie::eapol_other(ie::kEapolTypeStart))}, 5), true},
      {"WAI unicast key response", air::data(kBss, kSta, kBss, true, 0, {snap(ie::kEtherWai, ie::wai_frame(ie::kWaiTypeAuth, ie::kWaiSubUnicastKeyResponse, 1))}, 6), true},
      {"data after the handshake frames", air::data(kBss, kSta, far, true, 0, {ip}, 7), false},
  };
  for (const auto& f : frames) {
    SCOPED_TRACE(f.what);
    ASSERT_TRUE(peer.send(f.frame, 2));
    const std::vector<hh::RxInd> inds = take_inds();
    if (!f.indicated) {
      EXPECT_TRUE(inds.empty());
      continue;
    }
    ASSERT_EQ(1u, inds.size());
    EXPECT_EQ(peer_id, inds[0].peer_id);
    ASSERT_EQ(1u, inds[0].msdus.size());
    EXPECT_TRUE(buffer_holds(inds[0].msdus[0].paddr, f.frame));
  }

  // An A-MSDU that starts with an EAPOL subframe does not take the data
  // behind it past the closed port.
  {
    SCOPED_TRACE("A-MSDU of EAPOL and data");
    const auto eapol = snap(ie::kEtherEapol, ie::eapol_key(ie::KeyMsg::kM2, 3));
    std::vector<uint8_t> amsdu0 = air::data(kBss, kSta, far, true, 0, {eapol}, 8);
    amsdu0[24] |= 0x80;  // the A-MSDU bit of QoS control
    ASSERT_TRUE(peer.send_msdus({amsdu0, ip}, 2));
    EXPECT_TRUE(take_inds().empty());
  }

  // The host opens the port: the station's data now reaches it.
  ASSERT_TRUE(wmi->send(wmi_host::build_peer_set_param(0, kSta.data(), kPeerParamAuthorize, 1)));
  ASSERT_TRUE(sim::wait_idle());
  const std::vector<uint8_t> after = air::data(kBss, kSta, far, true, 0, {ip}, 9);
  ASSERT_TRUE(peer.send(after, 2));
  const std::vector<hh::RxInd> inds = take_inds();
  ASSERT_EQ(1u, inds.size());
  ASSERT_EQ(1u, inds[0].msdus.size());
  EXPECT_TRUE(buffer_holds(inds[0].msdus[0].paddr, after));
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e
