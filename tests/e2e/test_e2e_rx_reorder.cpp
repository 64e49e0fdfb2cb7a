// Reorder end to end: the station asks this device for a receive block-ack
// agreement over the air (an ADDBA request, which the device answers with
// an ADDBA response on the air), then sends QoS data out of order and with
// gaps into the host's ring. The host gets its frames in
// sequence order: held frames go out when the gap fills or when the
// reorder time-out of their access category runs out.
#include "e2e_rx_station.h"
#include "host/ieee80211/ieee80211_frame.h"
#include "hw/sim_mac_sched.h"
#include "wmi/wmi_host_mgmt.h"

namespace e2e {
namespace {

using namespace rx_station;

constexpr uint32_t kReorderTimeoutMs = 100;

class RxReorderE2E : public RxStationE2E {
 protected:
  void options(host::wmi::BringupOptions& o) override {
    // The reorder time-outs of the four access categories (ms).
    for (uint32_t ac = 0; ac < 4; ++ac) o.init.cfg.set(0x28 + 4 * ac, kReorderTimeoutMs);
  }
  // Authorised, neither QoS nor HT (block ack accepts the immediate policy
  // from such a peer).
  uint32_t assoc_flags() const override { return 0x1; }
  // QoS data of TID 0 with sequence number `sn`, its payload named by it.
  std::vector<uint8_t> frame(uint16_t sn) {
    return air::data(kBss, kSta, far, true, 0, {air::llc(0x0800, 100, (uint8_t)sn)}, sn);
  }
  void send(uint16_t sn) { ASSERT_TRUE(peer.send(frame(sn), 2)); }
  // The sequence numbers of the MSDUs the host was told of, in order, read
  // from the frames at the indicated addresses.
  std::vector<uint16_t> indicated() {
    std::vector<uint16_t> sns;
    for (const hh::RxInd& ind : take_inds()) {
      EXPECT_EQ(peer_id, ind.peer_id);
      EXPECT_EQ(0u, ind.tid);
      for (const auto& m : ind.msdus) {
        bool found = false;
        for (uint16_t sn = 0; sn < 256 && !found; ++sn)
          if (buffer_holds(m.paddr, frame(sn))) {
            sns.push_back(sn);
            found = true;
          }
        EXPECT_TRUE(found) << "an indicated buffer holds no frame sent";
      }
    }
    return sns;
  }
  // The agreement for TID 0 from SSN 100, 16 frames, answered on the air:
  // an ADDBA response (block-ack category 3, action 1) with the request's
  // dialog token and status 0 (success), to the station.
  void agree() {
    sim::hw::mac::sched::clear_ppdus(0);
    ASSERT_TRUE(peer.send(air::addba_req(kBss, kSta, kBss, 0, 16, 100, 7), 1));
    EXPECT_TRUE(indicated().empty());
    std::vector<ieee80211::Frame> responses;
    for (const auto& pp : sim::hw::mac::sched::ppdus(0))
      for (const auto& m : pp.mpdus)
        if (auto f = ieee80211::decode(m.frame);
            f && f->is(ieee80211::Type::Mgmt, ieee80211::kSubAction) && f->body.size() >= 2 && f->body[0] == 3 &&
            f->body[1] == 1)
          responses.push_back(*f);
    ASSERT_EQ(1u, responses.size());
    const ieee80211::Frame& r = responses[0];
    ASSERT_GE(r.body.size(), 5u);
    EXPECT_EQ(7u, r.body[2]);
    EXPECT_EQ(0u, r.body[3] | r.body[4] << 8);
    ASSERT_FALSE(r.addrs.empty());
    EXPECT_EQ(0, memcmp(kSta.data(), r.addrs[0].data(), 6));
  }
  const air::Addr far = {0x02, 0x00, 0x00, 0x00, 0x0b, 0x02};
};

TEST_F(RxReorderE2E, HeldFramesGoOutInOrderWhenTheGapFillsOrTheirTimeOutRunsOut) {
  agree();
  // Out of order: 101 and 102 wait for 100.
  send(101);
  send(102);
  EXPECT_TRUE(indicated().empty());
  send(100);
  EXPECT_EQ((std::vector<uint16_t>{100, 101, 102}), indicated());
  // 103 is lost: 104 and 105 wait until the best-effort time-out.
  send(104);
  send(105);
  EXPECT_TRUE(indicated().empty());
  sim::clock_advance_us(kReorderTimeoutMs * 1000 / 2);
  EXPECT_TRUE(indicated().empty()) << "half the time-out holds them";
  sim::clock_advance_us(kReorderTimeoutMs * 1000);
  EXPECT_EQ((std::vector<uint16_t>{104, 105}), indicated());
  // The window moved past the gap: 106 goes out at once, a late 103 never.
  send(106);
  send(103);
  EXPECT_EQ((std::vector<uint16_t>{106}), indicated());
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// A pairwise key installed over WMI first delivers what the window holds,
// under the counters it was received with, before the replay state follows
// the new key.
TEST_F(RxReorderE2E, AKeyInstallDeliversTheHeldFramesFirst) {
  agree();
  send(102);
  send(103);
  EXPECT_TRUE(indicated().empty());
  wmi_host::InstallKey k;
  k.vdev = 0;
  memcpy(k.mac, kSta.data(), 6);
  k.cipher = 3;  // CCMP, 16-byte key
  k.rsc = 1;
  k.key = std::vector<uint8_t>(16, 0x44);
  ASSERT_TRUE(wmi->send(wmi_host::build_install_key(k)));
  const auto ev = wmi->wait_event(wmi_host::WMI_VDEV_INSTALL_KEY_COMPLETE_EVENTID);
  ASSERT_TRUE(ev);
  EXPECT_EQ((std::vector<uint16_t>{102, 103}), indicated());
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e
