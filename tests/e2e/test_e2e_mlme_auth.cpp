// The connection engine's authentication of a roam candidate on the air:
// the frame it sends (open system, transaction 1) and how it goes out, the
// candidate's answer, and the response timer that resends on silence until
// the configured attempts are spent; the reassociation request, and the
// security it carries for an RSN candidate with a PMK the host cached
// (0x402e): its RSN element with the PMKID of that PMK, and the blob of
// 0x402f.
#include <cstring>
#include <vector>

#if __has_include(<openssl/hmac.h>) && defined(WLAN_TEST_OPENSSL)
#include <openssl/evp.h>
#include <openssl/hmac.h>
#define HAVE_OPENSSL_ORACLE 1
#endif

#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/air_peer.h"
#include "ieee80211/ieee80211_frame.h"
#include "os/cmnos_thread.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wmi/wmi_host_roam_cfg.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_bringup.h"
#include "wlan/roam/wlan_roam.h"
#include "wmi/wmi_host_mgmt.h"
#include "wmi/wmi_host_pdev.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"
#include "wmi/wmi_host_vrest.h"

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
// The channel of the station and its candidate (5180 MHz unless a fixture says otherwise).
uint32_t g_chan_mhz = 5180;
void on_auth(const uint16_t* status, void*, uint32_t code) {
  ++g_out.calls;
  g_out.code = code;
  EXPECT_EQ(code, *status);
}

class MlmeAuth : public E2EWmi {
 public:
  MlmeAuth() { g_chan_mhz = 5180; }
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(StartWmi(host::wmi::BringupOptions{}));
    (void)Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = g_chan_mhz;
    (void)Cmd(build_vdev_start(kSta, s));
    ASSERT_TRUE(vdev(kSta));
    g_out = {};
  }
  // A candidate on the fixture's channel made a session the way roaming makes one.
  void Candidate(const std::vector<uint8_t>& ies = {}) {
    std::vector<uint8_t> f(24 + 12, 0);
    f[0] = 0x50;
    std::memcpy(&f[10], kCand, 6);
    std::memcpy(&f[16], kCand, 6);
    f[24 + 8] = 100;
    f.insert(f.end(), {0, 3, 'c', 'a', 'n', 1, 2, 0x8c, 0x98});
    f.insert(f.end(), ies.begin(), ies.end());
    const wlan_mlme_chan ch = {(uint16_t)g_chan_mhz, (uint16_t)g_chan_mhz, 0, 0, 0, {0, 0}};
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
          [&] { consumed = wlan_mlme_mgmt_rx_handler(g_wlan_dev->mlme, f.data(), (uint32_t)f.size(), g_chan_mhz, 50); });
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

// ---- reassociation ----

struct ReassocOutcome {
  uint32_t calls = 0;
  wlan_mlme_reassoc_result res{};
  bool had_timeout_ie = false;
};
ReassocOutcome g_re;
void on_reassoc(const wlan_mlme_reassoc_result* r, void*) {
  ++g_re.calls;
  g_re.res = *r;
  g_re.had_timeout_ie = r->timeout_ie != nullptr;
}

class MlmeReassoc : public MlmeAuth {
 public:
  void SetUp() override {
    MlmeAuth::SetUp();
    ASSERT_NO_FATAL_FAILURE(Candidate());
    ASSERT_EQ(0u, Start());
    ASSERT_EQ(1, Answer(0));
    ASSERT_EQ(0u, g_out.code);
    g_re = {};
  }
  uint32_t Reassoc(const std::vector<uint8_t>& extra = {}) {
    uint32_t rc = 99;
    RunOn(WLAN_THREAD_RT, [&] {
      rc = wlan_mlme_reassoc_start(vdev(kSta), kCand, on_reassoc, nullptr, extra.empty() ? nullptr : extra.data(),
                                   (uint32_t)extra.size());
    });
    return rc;
  }
  static std::vector<ieee80211::Frame> Requests() {
    std::vector<ieee80211::Frame> out;
    for (const auto& pp : sched::ppdus(0))
      for (const auto& m : pp.mpdus) {
        const auto f = ieee80211::decode(m.frame);
        if (f && f->type == ieee80211::Type::Mgmt && f->subtype == 0x2 && f->addrs.size() >= 3 &&
            std::memcmp(f->addrs[0].data(), kCand, 6) == 0)
          out.push_back(*f);
      }
    return out;
  }
  // The candidate's reassociation response: status, AID, then `ies`.
  static int Response(uint16_t status, std::vector<uint8_t> ies) {
    std::vector<uint8_t> f(24, 0);
    f[0] = 0x30;
    std::memcpy(&f[4], kStaMac, 6);
    std::memcpy(&f[10], kCand, 6);
    std::memcpy(&f[16], kCand, 6);
    f.insert(f.end(), {0x01, 0x00, (uint8_t)status, (uint8_t)(status >> 8), 0x05, 0xc0});
    f.insert(f.end(), ies.begin(), ies.end());
    f.insert(f.end(), 4, 0);
    int consumed = -1;
    RunOn(WLAN_THREAD_RT,
          [&] { consumed = wlan_mlme_mgmt_rx_handler(g_wlan_dev->mlme, f.data(), (uint32_t)f.size(), g_chan_mhz, 50); });
    return consumed;
  }
};

const std::vector<uint8_t> kRspRates = {1, 2, 0x8c, 0x98};

TEST_F(MlmeReassoc, RequestOnTheAirAndAnAcceptedResponse) {
  const std::vector<uint8_t> extra = {221, 4, 0x00, 0x11, 0x22, 0x01};
  ASSERT_EQ(0u, Reassoc(extra));
  sim::clock_advance_us(2000);
  const auto req = Requests();
  ASSERT_EQ(1u, req.size());
  const auto& r = req[0];
  EXPECT_EQ(0, std::memcmp(r.addrs[1].data(), kStaMac, 6));
  EXPECT_EQ(0, std::memcmp(r.addrs[2].data(), kCand, 6));
  const auto& b = r.body;
  ASSERT_GE(b.size(), 10u + 5u + 4u + extra.size());
  const uint16_t cap = (uint16_t)(b[0] | b[1] << 8);
  EXPECT_EQ(0u, cap & 0x0400) << "no short slot time on 5 GHz";
  // Current AP address, SSID "can", the rates, the extra element.
  EXPECT_EQ((std::vector<uint8_t>{0, 3, 'c', 'a', 'n', 1, 2, 0x8c, 0x98}), std::vector<uint8_t>(b.begin() + 10, b.begin() + 19));
  bool extra_found = false;
  for (size_t i = 10; i + extra.size() <= b.size(); ++i)
    if (std::memcmp(&b[i], extra.data(), extra.size()) == 0) extra_found = true;
  EXPECT_TRUE(extra_found);
  EXPECT_EQ(1, Response(0, kRspRates));
  EXPECT_EQ(1u, g_re.calls);
  EXPECT_EQ(0u, g_re.res.status);
  EXPECT_EQ((uint32_t)WLAN_MLME_PH_REASSOCIATED, Session()->phase);
  EXPECT_EQ(5u, Session()->aid);
  EXPECT_EQ(req[0].body.size() + 24, Session()->ctx->sync_len[1]) << "the request is kept for the host synchronisation";
}

TEST_F(MlmeReassoc, ResponsesThatFailOrRefuse) {
  struct {
    const char* name;
    uint16_t status;
    std::vector<uint8_t> ies;
    uint32_t outcome;
    bool timeout_ie;
  } cases[] = {
      {"NoRates", 0, {50, 1, 0x6c}, 0xbeef, false},
      {"TryLaterWithTimeout", 30, {56, 5, 3, 0x10, 0x27, 0, 0}, 30, true},
      {"TryLaterWithoutTimeout", 30, {}, 30, false},
      {"Refused", 17, {}, 17, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session()->phase = WLAN_MLME_PH_REASSOCIATING;
    g_re = {};
    ASSERT_EQ(0u, Reassoc());
    EXPECT_EQ(1, Response(c.status, c.ies));
    EXPECT_EQ(1u, g_re.calls);
    EXPECT_EQ(c.outcome, g_re.res.status);
    EXPECT_EQ(c.timeout_ie, g_re.had_timeout_ie);
    EXPECT_EQ((uint32_t)WLAN_MLME_PH_REASSOCIATING, Session()->phase);
  }
}

TEST_F(MlmeReassoc, ThreeTspecsFillTwoSlots) {
  ASSERT_EQ(0u, Reassoc());
  std::vector<uint8_t> ies = kRspRates;
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> ts(57, 0);
    ts[0] = 13;
    ts[1] = 55;
    ts[2] = (uint8_t)(0x10 + i);  // TS info
    ies.insert(ies.end(), ts.begin(), ts.end());
  }
  EXPECT_EQ(1, Response(0, ies));
  EXPECT_EQ(0u, g_re.res.status);
  EXPECT_EQ(1u, Session()->ts_slot[0].valid);
  EXPECT_EQ(1u, Session()->ts_slot[1].valid);
  EXPECT_EQ(0x10u, Session()->ts_slot[0].ts.ts_info[0]);
  EXPECT_EQ(0x11u, Session()->ts_slot[1].ts.ts_info[0]);
}

TEST_F(MlmeReassoc, SilenceGivesFiveRequestsThenNoResponse) {
  ASSERT_EQ(0u, Reassoc());
  for (int i = 0; i < 6; ++i) sim::clock_advance_us(200000);
  EXPECT_EQ(5u, Requests().size());
  EXPECT_EQ(1u, g_re.calls);
  EXPECT_EQ(0xfffeu, g_re.res.status);
  EXPECT_EQ(4u, Reassoc(std::vector<uint8_t>(256, 0))) << "more extra bytes than a session keeps";
}

TEST_F(MlmeAuth, RefusalsOfTheStart) {
  EXPECT_EQ(8u, Start()) << "no session";
  uint32_t rc = 0;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_auth_start(vdev(kSta), nullptr, on_auth, nullptr); });
  EXPECT_EQ(4u, rc);
}

// ---- the security of a reassociation ----

// An IEEE 802.1X (SHA-256) candidate with CCMP: RSN element, HT and VHT
// capabilities, VHT operation (80 MHz, centre 42).
const std::vector<uint8_t> kSecureCandIes = {
    48, 20, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 5, 0, 0,
    45, 26, 0xef, 0x01, 0x17, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    191, 12, 0xb2, 0x01, 0x80, 0x33, 0xfa, 0xff, 0, 0, 0xfa, 0xff, 0, 0,
    192, 5, 1, 42, 0, 0xfc, 0xff};
uint8_t HostPmk(int i) { return (uint8_t)(0x30 + 7 * i); }

class MlmeSecureReassoc : public MlmeReassoc {
 public:
  void SetUp() override {
    MlmeAuth::SetUp();
    // The host allows IEEE 802.1X with SHA-256 and CCMP.
    // (host codes 16 and 4; roaming's profile, with roam offload on).
    (void)Cmd(build_vdev_set_param(kSta, 58, 1));
    RoamApProfile prof;
    prof.auth = 16;
    prof.ucast = prof.mcast = 4;
    (void)Cmd(build_roam_ap_profile(kSta, prof));
    // The host's PMK for the candidate; the PMKID of its record is not the
    // one the request must carry (that one is computed from the PMK).
    PmkRecord r;
    for (int i = 0; i < 32; ++i) r.pmk.push_back(HostPmk(i));
    r.pmkid.assign(16, 0xee);
    std::memcpy(r.bssid.data(), kCand, 6);
    (void)Cmd(build_pdev_update_pmk_cache(kSta, 0, {r}));
    // The station's own HT and VHT capabilities on 5 GHz (band 2).
    (void)Cmd(build_vdev_set_ie(kSta, 45, std::vector<uint8_t>(kSecureCandIes.begin() + 24, kSecureCandIes.begin() + 50), 2));
    (void)Cmd(build_vdev_set_ie(kSta, 191, std::vector<uint8_t>(kSecureCandIes.begin() + 52, kSecureCandIes.begin() + 64), 2));
    ASSERT_NO_FATAL_FAILURE(Candidate(kSecureCandIes));
    // The host's connection configuration allows the PMK cache.
    g_wlan_dev->mlme->cfg.flags |= WLAN_MLME_CFG_PMK;
    ASSERT_EQ(0u, Start());
    ASSERT_EQ(1, Answer(0));
    g_re = {};
  }
};

TEST_F(MlmeSecureReassoc, TheRequestCarriesThePmkidOfTheHostsPmk) {
  ASSERT_EQ(0u, Reassoc());
  sim::clock_advance_us(2000);
  const auto req = Requests();
  ASSERT_EQ(1u, req.size());
  const ieee80211::Element* e = req[0].element(48);
  ASSERT_NE(nullptr, e) << "an RSN element";
  const auto rsn = ieee80211::parse_rsn(e->body);
  ASSERT_TRUE(rsn);
  EXPECT_EQ(1u, rsn->version);
  EXPECT_EQ(0x000fac04u, rsn->group);
  EXPECT_EQ(std::vector<uint32_t>{0x000fac04u}, rsn->pairwise);
  EXPECT_EQ(std::vector<uint32_t>{0x000fac05u}, rsn->akms);
  ASSERT_EQ(1u, rsn->pmkids.size());
#ifdef HAVE_OPENSSL_ORACLE
  // PMKID = HMAC-SHA-256(PMK, "PMK Name" || AA || SPA), first 16 bytes.
  uint8_t pmk[32], msg[20], mac[32];
  unsigned mac_len = 0;
  for (int i = 0; i < 32; ++i) pmk[i] = HostPmk(i);
  std::memcpy(msg, "PMK Name", 8);
  std::memcpy(msg + 8, kCand, 6);
  std::memcpy(msg + 14, kStaMac, 6);
  HMAC(EVP_sha256(), pmk, 32, msg, sizeof msg, mac, &mac_len);
  EXPECT_EQ(0, std::memcmp(rsn->pmkids[0].data(), mac, 16)) << "the PMKID of the host's PMK";
#endif
  EXPECT_NE(std::vector<uint8_t>(16, 0xee), std::vector<uint8_t>(rsn->pmkids[0].begin(), rsn->pmkids[0].end()));
  EXPECT_NE(nullptr, req[0].element(45)) << "HT capabilities";
  EXPECT_NE(nullptr, req[0].element(191)) << "VHT capabilities";
}

TEST_F(MlmeSecureReassoc, WithoutTheHostsPmkNoPmkid) {
  PmkRecord del;
  std::memcpy(del.bssid.data(), kCand, 6);
  del.op = 2;
  (void)Cmd(build_pdev_update_pmk_cache(kSta, 0, {del}));
  ASSERT_EQ(0u, Reassoc());
  sim::clock_advance_us(2000);
  const auto req = Requests();
  ASSERT_EQ(1u, req.size());
  const ieee80211::Element* e = req[0].element(48);
  ASSERT_NE(nullptr, e);
  const auto rsn = ieee80211::parse_rsn(e->body);
  ASSERT_TRUE(rsn);
  EXPECT_TRUE(rsn->pmkids.empty()) << "no cached PMK and none configured";
}

TEST_F(MlmeAuth, HostBlobIsKeptForTheNextConnection) {
  (void)Cmd(build_pdev_set_ie_blob(kSta, 5, {10, 0, 0, 7, 0xaa, 0xbb, 0xcc}));
  const wlan_mlme_cfg& c = g_wlan_dev->mlme->cfg;
  EXPECT_EQ(5u, c.blob_value);
  EXPECT_EQ(3u, c.blob_len);
  EXPECT_EQ((std::vector<uint8_t>{10, 0, 0, 7}), std::vector<uint8_t>(c.blob_head, c.blob_head + 4));
  ASSERT_NE(nullptr, c.blob_buf);
  EXPECT_EQ((std::vector<uint8_t>{0xaa, 0xbb, 0xcc}), std::vector<uint8_t>(c.blob_buf, c.blob_buf + 3));
  (void)Cmd(build_pdev_set_ie_blob(kSta, 6, {1, 2, 3, 4}, 700));
  EXPECT_EQ(6u, c.blob_value);
  EXPECT_EQ(3u, c.blob_len) << "a blob above 512 bytes changes only the value";
}

// ---- a connection the host makes itself ----

const uint8_t kHostAp[6] = {0x02, 0xab, 0x00, 0x00, 0x00, 0x03};

// A management frame: frame control byte 0, receiver, transmitter, the
// access point as BSSID, the body; `fcs` adds the 4 bytes the MAC leaves.
std::vector<uint8_t> MgmtFrame(uint8_t fc0, const uint8_t* ra, const uint8_t* ta, std::vector<uint8_t> body,
                               bool fcs = false) {
  std::vector<uint8_t> f(24, 0);
  f[0] = fc0;
  std::memcpy(&f[4], ra, 6);
  std::memcpy(&f[10], ta, 6);
  std::memcpy(&f[16], kHostAp, 6);
  f.insert(f.end(), body.begin(), body.end());
  if (fcs) f.insert(f.end(), 4, 0);
  return f;
}

// The access point's frame on the modelled air (the capture records it);
// data receive drops management frames, so the connection engine is handed
// them as the offload manager's client 15 is.
void ApOnAir(const std::vector<uint8_t>& f) {
  sched::air_send_peer(0, f, host::air::on_air(host::air::describe(f)));
}

// The host scans for its network: the device probes for the SSID on the
// access point's channel and the access point answers; the host hears the
// scan start and complete. It then authenticates and associates with its own
// frames (0x7008); the access point answers on the air; the host's peer
// assoc gives the access point a session of the host's (state 10, listening
// to deauthentication and disassociation only). The access point's
// deauthentication is handed to roaming, which leaves it, and then goes on to
// the host.
TEST_F(MlmeAuth, HostConnectionThenTheAccessPointsDeauthentication) {
  constexpr uint32_t kScanId = 0xa031;
  (void)Cmd(build_scan_chan_list({{g_chan_mhz, 1u << 11}}));
  StartScan scan;
  scan.scan_id = kScanId;
  scan.requester_id = kScanId & 0xff;
  scan.vdev_id = kSta;
  // The host scans before it starts the vdev on the network's channel.
  (void)Cmd(build_vdev_stop(kSta));
  scan.ssids = {"host"};
  scan.bssids = {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
  scan.flags = 1u << 2 | 1u << 3 | 1u << 11;  // CCK and OFDM rates, DS parameter set
  std::vector<ScanEvent> scan_events;
  const auto take = [&](const std::vector<Event>& events) {
    for (const Event& e : events)
      if (auto ev = parse_scan_event(e); ev && ev->scan_id == kScanId) scan_events.push_back(*ev);
  };
  take(Cmd(build_start_scan(scan)));
  const auto probes = [] {
    std::vector<std::pair<uint32_t, ieee80211::Frame>> out;
    for (const auto& pp : sched::ppdus(0))
      for (const auto& m : pp.mpdus)
        if (const auto f = ieee80211::decode(m.frame); f && f->is(ieee80211::Type::Mgmt, ieee80211::kSubProbeReq))
          out.emplace_back(pp.radio.freq_mhz, *f);
    return out;
  };
  bool answered = false, done = false;
  for (int ms = 0; ms < 1000 && !done; ++ms) {
    if (!answered && !probes().empty()) {
      // The access point's probe response: SSID "host", its rates.
      ApOnAir(MgmtFrame(0x50, kStaMac, kHostAp,
                        {0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0x01, 0x00, 0, 4, 'h', 'o', 's', 't', 1, 2, 0x8c, 0x98}, true));
      answered = true;
    }
    sim::clock_advance_us(1000);
    ASSERT_TRUE(sim::wait_idle());
    wmi->pump();
    take(wmi->take_events());
    for (const ScanEvent& e : scan_events) done |= e.type == 2;
  }
  ASSERT_TRUE(answered) << "no probe request on the air";
  ASSERT_TRUE(done) << "the scan did not complete";
  ASSERT_FALSE(scan_events.empty());
  EXPECT_EQ(1u, scan_events.front().type) << "started";
  EXPECT_EQ(2u, scan_events.back().type) << "completed";
  EXPECT_EQ(0u, scan_events.back().reason);
  const auto req = probes();
  ASSERT_FALSE(req.empty());
  for (const auto& [mhz, f] : req) {
    EXPECT_EQ(g_chan_mhz, mhz);
    ASSERT_GE(f.addrs.size(), 2u);
    EXPECT_EQ(0, std::memcmp(f.addrs[1].data(), kStaMac, 6));
    ASSERT_NE(nullptr, f.element(0));
    EXPECT_EQ((std::vector<uint8_t>{'h', 'o', 's', 't'}), f.element(0)->body);
  }
  VdevStart start;
  start.chan.mhz = start.chan.band_center1 = g_chan_mhz;
  (void)Cmd(build_vdev_start(kSta, start));

  (void)Cmd(build_peer_create(kSta, kHostAp, kPeerBss));
  MgmtTx auth;
  auth.vdev = kSta;
  auth.desc_id = 1;
  auth.frame = MgmtFrame(0xb0, kHostAp, kStaMac, {0, 0, 1, 0, 0, 0});
  (void)Cmd(build_mgmt_tx(wmi_host::WMI_MGMT_TX_HOST_CMDID, auth));
  ApOnAir(MgmtFrame(0xb0, kStaMac, kHostAp, {0, 0, 2, 0, 0, 0}, true));
  MgmtTx assoc;
  assoc.vdev = kSta;
  assoc.desc_id = 2;
  assoc.frame = MgmtFrame(0x00, kHostAp, kStaMac, {0x01, 0x00, 10, 0, 0, 4, 'h', 'o', 's', 't', 1, 2, 0x8c, 0x98});
  (void)Cmd(build_mgmt_tx(wmi_host::WMI_MGMT_TX_HOST_CMDID, assoc));
  ApOnAir(MgmtFrame(0x10, kStaMac, kHostAp, {0x01, 0x00, 0, 0, 0x01, 0xc0, 1, 2, 0x8c, 0x98}, true));
  sim::clock_advance_us(2000);

  // The host's two frames on the air, as it wrote them.
  std::vector<ieee80211::Frame> host_frames;
  for (const auto& pp : sched::ppdus(0))
    for (const auto& m : pp.mpdus) {
      const auto f = ieee80211::decode(m.frame);
      if (f && f->type == ieee80211::Type::Mgmt && f->addrs.size() >= 3 &&
          std::memcmp(f->addrs[0].data(), kHostAp, 6) == 0 && std::memcmp(f->addrs[1].data(), kStaMac, 6) == 0)
        host_frames.push_back(*f);
    }
  ASSERT_EQ(2u, host_frames.size());
  EXPECT_EQ(ieee80211::kSubAuth, host_frames[0].subtype);
  EXPECT_EQ(1u, host_frames[0].auth_seq.value_or(0));
  EXPECT_EQ(ieee80211::kSubAssocReq, host_frames[1].subtype);
  ASSERT_NE(nullptr, host_frames[1].element(0));
  EXPECT_EQ((std::vector<uint8_t>{'h', 'o', 's', 't'}), host_frames[1].element(0)->body);

  (void)Cmd(build_vdev_up(kSta, 1, kHostAp));
  PeerAssoc a;
  a.vdev = kSta;
  std::memcpy(a.mac, kHostAp, 6);
  (void)Cmd(build_peer_assoc(a));
  wlan_mlme_ctx* ctx = g_wlan_dev->mlme;
  wlan_mlme_session* s = wlan_mlme_session_find(vdev(kSta), kHostAp, ctx, ctx->session_count);
  ASSERT_NE(nullptr, s) << "the host's peer assoc makes a session";
  EXPECT_EQ(10u, s->state);
  EXPECT_EQ(0x2800u, s->listen_mask);
  EXPECT_EQ(0x2800u, ctx->listen_mask) << "client 15 hears deauthentication and disassociation";

  // Reason 7 from the access point: roaming (its trigger not armed) leaves
  // it; the frame is not consumed, so it goes on to the host.
  const auto deauth = MgmtFrame(0xc0, kStaMac, kHostAp, {7, 0}, true);
  ApOnAir(deauth);
  int consumed = -1;
  RunOn(WLAN_THREAD_RT, [&] {
    consumed = wlan_mlme_mgmt_rx_handler(ctx, deauth.data(), (uint32_t)deauth.size(), g_chan_mhz, 50);
  });
  EXPECT_FALSE(vdev(kSta)->roam_ctx->scan_status & WLAN_ROAM_SS_RUNNING) << "no roam scan";
  EXPECT_EQ(0, consumed) << "left for the host";
  EXPECT_EQ(s, wlan_mlme_session_find(vdev(kSta), kHostAp, ctx, ctx->session_count)) << "the host ends it";
}

// The same exchange on 2412 MHz: a session without a management rate sends
// at CCK 1 Mbit/s (rate code 0x43), and both the authentication and the
// reassociation request go on the air as DSSS at 1 Mbit/s.
class MlmeReassoc2g : public MlmeReassoc {
 public:
  MlmeReassoc2g() { g_chan_mhz = 2412; }
  ~MlmeReassoc2g() override { g_chan_mhz = 5180; }
};

TEST_F(MlmeReassoc2g, AuthenticationAndReassociationGoAtCck1) {
  ASSERT_EQ(0u, Reassoc());
  sim::clock_advance_us(2000);
  ASSERT_EQ(1u, Requests().size());
  uint32_t seen = 0;
  for (const auto& pp : sched::ppdus(0))
    for (const auto& m : pp.mpdus) {
      const auto f = ieee80211::decode(m.frame);
      if (!f || f->type != ieee80211::Type::Mgmt || (f->subtype != 0xb && f->subtype != 0x2) || f->addrs.empty() ||
          std::memcmp(f->addrs[0].data(), kCand, 6) != 0)
        continue;
      ++seen;
      EXPECT_EQ(2412u, pp.radio.freq_mhz);
      EXPECT_EQ(sched::PhyFormat::kDsss, pp.radio.format) << "subtype " << f->subtype;
      EXPECT_EQ(2u, pp.radio.rate_500k) << "subtype " << f->subtype;
    }
  EXPECT_EQ(2u, seen) << "the authentication and the reassociation request";
}

}  // namespace
}  // namespace e2e
