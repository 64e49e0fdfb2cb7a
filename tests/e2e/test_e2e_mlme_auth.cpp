// The connection engine's authentication of a roam candidate on the air:
// the frame it sends (open system, transaction 1) and how it goes out, the
// candidate's answer, and the response timer that resends on silence until
// the configured attempts are spent.
#include <cstring>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/ieee80211_frame.h"
#include "os/cmnos_thread.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
namespace sched = sim::hw::mac::sched;
constexpr uint32_t kSta = 0;
const uint8_t kStaMac[6] = {0x02, 0x5c, 0x00, 0x00, 0x00, 0x01};
const uint8_t kCand[6] = {0x02, 0xca, 0x00, 0x00, 0x00, 0x07};

struct Outcome {
  uint32_t calls = 0;
  uint32_t code = 0;
};
Outcome g_out;
void on_auth(const uint16_t* status, void*, uint32_t code) {
  ++g_out.calls;
  g_out.code = code;
  EXPECT_EQ(code, *status);
}

class MlmeAuth : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(StartWmi(host::wmi::BringupOptions{}));
    (void)Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 5180;
    (void)Cmd(build_vdev_start(kSta, s));
    ASSERT_TRUE(vdev(kSta));
    g_out = {};
  }
  // A candidate on 5180 MHz made a session the way roaming makes one.
  void Candidate() {
    std::vector<uint8_t> f(24 + 12, 0);
    f[0] = 0x50;
    std::memcpy(&f[10], kCand, 6);
    std::memcpy(&f[16], kCand, 6);
    f[24 + 8] = 100;
    f.insert(f.end(), {0, 3, 'c', 'a', 'n', 1, 2, 0x8c, 0x98});
    const wlan_mlme_chan ch = {5180, 5180, 0, 0, 0, {0, 0}};
    wlan_mlme_roam_cand c = {};
    c.peer = kCand;
    c.chan = &ch;
    c.frame = f.data();
    c.frame_len = (uint32_t)f.size();
    c.smps = 8;
    uint32_t rc = 99;
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_roam_create_session(vdev(kSta), &c); });
    ASSERT_EQ(0u, rc);
  }
  uint32_t Start() {
    uint32_t rc = 99;
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_auth_start(vdev(kSta), kCand, on_auth, nullptr); });
    return rc;
  }
  static wlan_mlme_session* Session() {
    wlan_mlme_ctx* ctx = g_wlan_dev->mlme;
    return wlan_mlme_session_find(g_wlan_dev->vdevs[kSta], kCand, ctx, ctx->session_count);
  }
  // The authentication frames the device put on the air to the candidate.
  static std::vector<ieee80211::Frame> AuthFrames() {
    std::vector<ieee80211::Frame> out;
    for (const auto& pp : sched::ppdus(0))
      for (const auto& m : pp.mpdus) {
        const auto f = ieee80211::decode(m.frame);
        if (f && f->type == ieee80211::Type::Mgmt && f->subtype == 0xb && f->addrs.size() >= 3 &&
            std::memcmp(f->addrs[0].data(), kCand, 6) == 0)
          out.push_back(*f);
      }
    return out;
  }
  // The candidate's answer with `status`, through the connection engine's frame client.
  static int Answer(uint16_t status) {
    std::vector<uint8_t> f(24, 0);
    f[0] = 0xb0;
    std::memcpy(&f[4], kStaMac, 6);
    std::memcpy(&f[10], kCand, 6);
    std::memcpy(&f[16], kCand, 6);
    f.insert(f.end(), {0, 0, 2, 0, (uint8_t)status, (uint8_t)(status >> 8), 0, 0, 0, 0});  // and the FCS
    int consumed = -1;
    RunOn(WLAN_THREAD_RT,
          [&] { consumed = wlan_mlme_mgmt_rx_handler(g_wlan_dev->mlme, f.data(), (uint32_t)f.size(), 5180, 50); });
    return consumed;
  }
};

TEST_F(MlmeAuth, OpenSystemFrameAndASuccessfulAnswer) {
  ASSERT_NO_FATAL_FAILURE(Candidate());
  ASSERT_EQ(0u, Start());
  sim::clock_advance_us(2000);
  const auto frames = AuthFrames();
  ASSERT_EQ(1u, frames.size());
  const auto& a = frames[0];
  EXPECT_EQ(0, std::memcmp(a.addrs[1].data(), kStaMac, 6));
  EXPECT_EQ(0, std::memcmp(a.addrs[2].data(), kCand, 6));
  EXPECT_EQ(0u, a.auth_alg.value_or(99)) << "open system";
  EXPECT_EQ(1u, a.auth_seq.value_or(99));
  EXPECT_EQ(0u, a.status.value_or(99));
  EXPECT_EQ(1, Answer(0));
  EXPECT_EQ(1u, g_out.calls);
  EXPECT_EQ(0u, g_out.code);
  EXPECT_EQ((uint32_t)WLAN_MLME_PH_REASSOCIATING, Session()->phase);
  // Another answer now belongs to no exchange: consumed, nothing reported.
  EXPECT_EQ(1, Answer(0));
  EXPECT_EQ(1u, g_out.calls);
  // The response timer was stopped: no resend.
  sim::clock_advance_us(1000000);
  EXPECT_EQ(1u, AuthFrames().size());
}

TEST_F(MlmeAuth, ARefusalIsTheOutcome) {
  ASSERT_NO_FATAL_FAILURE(Candidate());
  ASSERT_EQ(0u, Start());
  EXPECT_EQ(1, Answer(17));
  EXPECT_EQ(17u, g_out.code);
  EXPECT_EQ((uint32_t)WLAN_MLME_PH_AUTHENTICATING, Session()->phase);
}

TEST_F(MlmeAuth, SilenceGivesFiveFramesThenNoResponse) {
  ASSERT_NO_FATAL_FAILURE(Candidate());
  ASSERT_EQ(0u, Start());
  // 200 ms per attempt.
  for (int i = 0; i < 6; ++i) sim::clock_advance_us(200000);
  EXPECT_EQ(5u, AuthFrames().size());
  EXPECT_EQ(1u, g_out.calls);
  EXPECT_EQ(0xfffeu, g_out.code);
}

TEST_F(MlmeAuth, TransmitStatusesOfTheFrame) {
  ASSERT_NO_FATAL_FAILURE(Candidate());
  ASSERT_EQ(0u, Start());
  sim::clock_advance_us(1000);
  ASSERT_EQ(1u, AuthFrames().size());
  // Status 1: the next attempt 5 ms later, not after the 200 ms response time.
  RunOn(WLAN_THREAD_RT, [] { wlan_mlme_auth_tx_done(Session(), 1); });
  sim::clock_advance_us(6000);
  EXPECT_EQ(2u, AuthFrames().size());
  EXPECT_EQ(0u, g_out.calls);
  // Status 3: not transmitted, reported at once and no more attempts.
  RunOn(WLAN_THREAD_RT, [] { wlan_mlme_auth_tx_done(Session(), 3); });
  EXPECT_EQ(1u, g_out.calls);
  EXPECT_EQ(0xfffdu, g_out.code);
  sim::clock_advance_us(1000000);
  EXPECT_EQ(2u, AuthFrames().size());
  EXPECT_EQ(1u, g_out.calls);
}

// Deauthentications of a candidate: sent on the candidate's channel, the
// completion only logged; refused off the serving MAC's channel and on a
// vdev that is not up.
std::vector<uint32_t> g_deauth_done;
void on_deauth(void* rec, void*) { g_deauth_done.push_back(*static_cast<uint32_t*>(rec)); }

TEST_F(MlmeAuth, DeauthenticationOfACandidate) {
  ASSERT_NO_FATAL_FAILURE(Candidate());
  g_deauth_done.clear();
  uint32_t rc = 99;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_send_deauth(vdev(kSta), kCand, 3, on_deauth, nullptr); });
  EXPECT_EQ(7u, rc) << "the station vdev is not up";
  const uint8_t ap[6] = {0x02, 0xaa, 0, 0, 0, 1};
  (void)Cmd(build_peer_create(kSta, ap, 0));
  (void)Cmd(build_vdev_up(kSta, 1, ap));
  ASSERT_TRUE(vdev(kSta)->state_flags & WLAN_VDEV_ST_UP);
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_send_deauth(vdev(kSta), kCand, 3, on_deauth, nullptr); });
  EXPECT_EQ(0u, rc);
  sim::clock_advance_us(2000);
  bool seen = false;
  for (const auto& pp : sched::ppdus(0))
    for (const auto& m : pp.mpdus) {
      const auto f = ieee80211::decode(m.frame);
      if (f && f->type == ieee80211::Type::Mgmt && f->subtype == 0xc && f->addrs.size() >= 3 &&
          std::memcmp(f->addrs[0].data(), kCand, 6) == 0) {
        seen = true;
        EXPECT_EQ(3u, f->reason.value_or(0));
        EXPECT_EQ(0, std::memcmp(f->addrs[1].data(), kStaMac, 6));
      }
    }
  EXPECT_TRUE(seen);
  EXPECT_TRUE(g_deauth_done.empty()) << "a candidate's completion is only logged";
  // A candidate on a channel the MAC is not on.
  Session()->chan.mhz = 2412;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_send_deauth(vdev(kSta), kCand, 3, on_deauth, nullptr); });
  EXPECT_EQ(7u, rc);
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_send_deauth(vdev(kSta), ap, 3, on_deauth, nullptr); });
  EXPECT_EQ(8u, rc) << "no session for the access point";
}

TEST_F(MlmeAuth, RefusalsOfTheStart) {
  EXPECT_EQ(8u, Start()) << "no session";
  uint32_t rc = 0;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_auth_start(vdev(kSta), nullptr, on_auth, nullptr); });
  EXPECT_EQ(4u, rc);
}

}  // namespace
}  // namespace e2e
