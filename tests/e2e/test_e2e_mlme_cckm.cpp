// CCKM fast roaming through the connection engine, driven the way roaming
// drives a candidate's session: the reassociation request carries the CCKM
// element whose MIC (HMAC-SHA1 under the KRK for RSN) the access point
// checks, and the answer's CCKM element brings the group key wrapped under
// the KEK of the PTK derived from the BTK. The access point is scripted here
// on OpenSSL.
#if __has_include(<openssl/evp.h>) && defined(WLAN_TEST_OPENSSL)
#include <cstring>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/ieee80211_frame.h"
#include "os/cmnos_thread.h"
#include "tests/wlan/crypto/ossl_oracle.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wlan/conn/conn_api.h"
#include "os/cmnos_time.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/conn/wlan_mlme_suppl.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/suppl_auth.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_conn_cfg.h"
#include "wmi/wmi_host_roam.h"
#include "wmi/wmi_host_roam_cfg.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
using oracle::Bytes;
using oracle::cat;
using oracle::hex;
using oracle::pattern;
namespace sched = sim::hw::mac::sched;
constexpr uint32_t kSta = 0;
const Bytes kStaMac = {0x02, 0x5c, 0x00, 0x00, 0x00, 0x41};
const Bytes kCand = {0x02, 0xca, 0x00, 0x00, 0x00, 0x47};
const Bytes kOwnRsn = hex("30140100000fac040100000fac040100004096000000");
const Bytes kApRsn = hex("30140100000fac040100000fac040100004096000c00");
const Bytes kKrk = pattern(16, 31), kBtk = pattern(32, 32), kGtk = pattern(16, 33);
constexpr uint64_t kTs = 0x0102030405060708ull;

Bytes le(uint64_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back((uint8_t)(v >> (8 * i)));
  return b;
}
Bytes sha1_8(const Bytes& key, const Bytes& msg) {
  Bytes m = oracle::hmac("SHA1", key, msg);
  m.resize(8);
  return m;
}

uint32_t g_calls = 0, g_status = 0;
void on_reassoc(const wlan_mlme_reassoc_result* r, void*) {
  ++g_calls;
  g_status = r->status;
}

class MlmeCckm : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(StartWmi(host::wmi::BringupOptions{}));
    (void)Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac.data()));
    VdevStart st;
    st.chan.mhz = st.chan.band_center1 = 5180;
    (void)Cmd(build_vdev_start(kSta, st));
    ASSERT_TRUE(vdev(kSta));
    (void)Cmd(build_vdev_set_param(kSta, 58, 1));
    RoamApProfile prof;
    prof.auth = 18;  // CCKM over RSN
    prof.ucast = prof.mcast = 4;  // CCMP
    (void)Cmd(build_roam_ap_profile(kSta, prof));
    // The host's CCKM keys in the connection configuration roaming hands over.
    ConnCfgBlocks b;
    b.cckm = build_conn_cckm_block(kKrk, kBtk);
    const wlan_mlme_cfg_rec rec = {b.conn.data(), nullptr, nullptr, b.cckm.data(), nullptr};
    int cfg_rc = -1;
    RunOn(WLAN_THREAD_RT, [&] { cfg_rc = _wlan_mlme_init_cfg(vdev(kSta), &rec); });
    ASSERT_EQ(0, cfg_rc);
    g_calls = g_status = 0;
    Bytes f(24 + 12, 0);
    f[0] = 0x50;
    std::memcpy(&f[10], kCand.data(), 6);
    std::memcpy(&f[16], kCand.data(), 6);
    f[24 + 8] = 100;
    for (int i = 0; i < 8; ++i) f[24 + i] = (uint8_t)(kTs >> (8 * i));  // the beacon's timestamp
    f = cat({f, {0, 2, 'c', 'k', 1, 2, 0x8c, 0x98}, kApRsn});
    const wlan_mlme_chan ch = {5180, 5180, 0, 0, 0, {0, 0}};
    wlan_mlme_roam_cand c = {};
    c.peer = kCand.data();
    c.chan = &ch;
    c.frame = f.data();
    c.frame_len = (uint32_t)f.size();
    c.smps = 8;
    c.tsf_local_us = cmnos_get_time_us();  // when the beacon was heard
    uint32_t rc = 99;
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_roam_create_session(vdev(kSta), &c); });
    ASSERT_EQ(0u, rc);
    wlan_mlme_session* s = Session();
    ASSERT_TRUE(wlan_mlme_session_caps(s) & WLAN_MLME_CAP_CCKM) << "CCKM from the configuration";
    s->phase = WLAN_MLME_PH_REASSOCIATING;
    // The host's stored CCX vendor element (00-40-96, type 3, version 5).
    wlan_vdev_ies& ies = vdev(kSta)->ies;
    const uint8_t ccx[5] = {0x00, 0x40, 0x96, 0x03, 0x05};
    std::memcpy(ies.ccx, ccx, sizeof ccx);
    ies.ccx_len = sizeof ccx;
    // The connection's supplicant start builds the CCKM start from the
    // configuration's keys, the candidate's RSN element and its TSF.
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_supp_connect(s); });
    ASSERT_EQ(0u, rc);
    supp_ = suppl_session_find(suppl_ctx_get(), kCand.data());
    ASSERT_NE(nullptr, supp_);
  }
  static wlan_mlme_session* Session() {
    wlan_mlme_ctx* ctx = g_wlan_dev->mlme;
    return wlan_mlme_session_find(g_wlan_dev->vdevs[kSta], kCand.data(), ctx, ctx->session_count);
  }
  static std::vector<ieee80211::Frame> Requests() {
    std::vector<ieee80211::Frame> out;
    for (const auto& pp : sched::ppdus(0))
      for (const auto& m : pp.mpdus) {
        const auto f = ieee80211::decode(m.frame);
        if (f && f->type == ieee80211::Type::Mgmt && f->subtype == 0x2 && f->addrs.size() >= 3 &&
            std::memcmp(f->addrs[0].data(), kCand.data(), 6) == 0)
          out.push_back(*f);
      }
    return out;
  }
  static int Deliver(const Bytes& body) {
    Bytes f(24, 0);
    f[0] = 0x30;
    std::memcpy(&f[4], kStaMac.data(), 6);
    std::memcpy(&f[10], kCand.data(), 6);
    std::memcpy(&f[16], kCand.data(), 6);
    f = cat({f, body, Bytes(4, 0)});
    int consumed = -1;
    RunOn(WLAN_THREAD_RT,
          [&] { consumed = wlan_mlme_mgmt_rx_handler(g_wlan_dev->mlme, f.data(), (uint32_t)f.size(), 5180, 50); });
    return consumed;
  }
  // The access point's CCKM response element for request number `rn`, the
  // group key wrapped under the KEK of PTK = PRF(BTK, RN || BSSID).
  static Bytes Answer(uint32_t rn, bool bad_mic = false) {
    const Bytes rnb = le(rn, 4);
    const Bytes ptk = oracle::prf_reference(kBtk, nullptr, cat({rnb, kCand}), 48);
    const Bytes kck(ptk.begin(), ptk.begin() + 16), kek(ptk.begin() + 16, ptk.begin() + 32);
    const Bytes enc = oracle::cipher(oracle::aes_wrap(16), true, kek, {}, kGtk, true);
    const Bytes mid = cat({rnb, {0x00, 0x01}, pattern(8, 34), le(enc.size(), 2)});
    Bytes mic = sha1_8(kck, cat({kStaMac, kApRsn, mid, enc}));
    if (bad_mic) mic[0] ^= 1;
    const Bytes body = cat({{0x00, 0x40, 0x96, 0x00}, mid, mic, enc});
    return cat({{156, (uint8_t)body.size()}, body});
  }
  suppl_session* supp_ = nullptr;
};

TEST_F(MlmeCckm, RequestMicCheckedAndGroupKeyFromTheAnswer) {
  uint32_t rc = 99;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_reassoc_start(vdev(kSta), kCand.data(), on_reassoc, nullptr, nullptr, 0); });
  ASSERT_EQ(0u, rc);
  sim::clock_advance_us(2000);
  const auto req = Requests();
  ASSERT_EQ(1u, req.size());
  const ieee80211::Element* e = req[0].element(156);
  ASSERT_NE(nullptr, e) << "the CCKM element";
  const auto cckm = ieee80211::parse_cckm_req(e->body);
  ASSERT_TRUE(cckm);
  // The candidate's TSF from its beacon, moved on by the time since.
  EXPECT_GE(cckm->timestamp, kTs);
  EXPECT_LT(cckm->timestamp, kTs + 1000000);
  EXPECT_EQ(2u, cckm->rn) << "the request number moves on";
  const ieee80211::Element* rsn = req[0].element(48);
  ASSERT_NE(nullptr, rsn);
  const Bytes own = cat({{48, (uint8_t)rsn->body.size()}, rsn->body});
  EXPECT_EQ(Bytes(kOwnRsn.begin(), kOwnRsn.begin() + 20), Bytes(own.begin(), own.begin() + 20))
      << "RSN, CCMP, the CCKM AKM";
  // MIC = HMAC-SHA1(KRK, STA || BSSID || own RSN element || timestamp || RN), 8 bytes.
  EXPECT_EQ(sha1_8(kKrk, cat({kStaMac, kCand, own, le(cckm->timestamp, 8), le(2, 4)})), cckm->mic);

  ASSERT_EQ(1, Deliver(cat({{0x01, 0x00, 0, 0, 0x05, 0xc0}, {1, 2, 0x8c, 0x98}, Answer(cckm->rn)})));
  EXPECT_EQ(1u, g_calls);
  EXPECT_EQ(0u, g_status);
  EXPECT_EQ((uint32_t)WLAN_MLME_PH_REASSOCIATED, Session()->phase);
  EXPECT_EQ(kGtk, Bytes(supp_->gtk, supp_->gtk + 16));
  const Bytes ptk = oracle::prf_reference(kBtk, nullptr, cat({le(2, 4), kCand}), 48);
  EXPECT_EQ(Bytes(ptk.begin() + 32, ptk.end()), Bytes(supp_->tk, supp_->tk + 16));

  // An answer whose MIC does not hold fails the reassociation.
  Session()->phase = WLAN_MLME_PH_REASSOCIATING;
  g_calls = 0;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_reassoc_start(vdev(kSta), kCand.data(), on_reassoc, nullptr, nullptr, 0); });
  ASSERT_EQ(1, Deliver(cat({{0x01, 0x00, 0, 0, 0x05, 0xc0}, {1, 2, 0x8c, 0x98}, Answer(3, true)})));
  EXPECT_EQ(1u, g_calls);
  EXPECT_EQ(0xbeefu, g_status);
}

// Roaming finishes the reassociation: status 2, the firmware's update brings
// up the new peer, the connection (3) commits the CCKM keys into its key
// objects (no handshake), then status 6 and the host's synchronisation.
uint32_t g_seq_status = 99;
void on_seq(void*, uint32_t status) { g_seq_status = status; }

TEST_F(MlmeCckm, KeysReachTheKeyObjectsAtTheConnection) {
  uint32_t rc = 99;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_reassoc_start(vdev(kSta), kCand.data(), on_reassoc, nullptr, nullptr, 0); });
  ASSERT_EQ(0u, rc);
  sim::clock_advance_us(2000);
  const auto req = Requests();
  ASSERT_EQ(1u, req.size());
  ASSERT_NE(nullptr, req[0].element(156));
  const auto cckm = ieee80211::parse_cckm_req(req[0].element(156)->body);
  ASSERT_TRUE(cckm);
  ASSERT_EQ(1, Deliver(cat({{0x01, 0x00, 0, 0, 0x05, 0xc0}, {1, 2, 0x8c, 0x98}, Answer(cckm->rn)})));
  ASSERT_EQ(0u, g_status);
  RunOn(WLAN_THREAD_RT, [&] { wlan_mlme_set_stat_mt(vdev(kSta), kCand.data(), 2); });
  g_seq_status = 99;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_session_host_update(vdev(kSta), kCand.data(), on_seq, nullptr); });
  EXPECT_EQ(1u, rc);
  ASSERT_TRUE(sim::wait_idle());
  wmi->pump();
  ASSERT_EQ(0u, g_seq_status) << "peer and vdev are up";
  (void)wmi->take_events();
  RunOn(WLAN_THREAD_RT, [&] { wlan_mlme_set_stat_mt(vdev(kSta), kCand.data(), 3); });
  sim::clock_advance_us(2000);
  ASSERT_TRUE(sim::wait_idle());
  wmi->pump();

  wlan_peer* p = wlan_vdev_find_peer(vdev(kSta), kCand.data());
  ASSERT_TRUE(p && p->wal && p->wal->pdev);
  auto* t = static_cast<wal_ast_table*>(p->wal->pdev->ast);
  auto key = [&](uint32_t index, uint32_t group) {
    auto* k = static_cast<const wal_sw_peer_key*>(zn_wal_ast_search_sw_peer_key(t, kCand.data(), index, group, nullptr));
    if (!k) return Bytes{};
    const auto* b = reinterpret_cast<const uint8_t*>(&k->hw[4]);
    return Bytes(b, b + 16);
  };
  // PTK = PRF(BTK, RN || BSSID): the TK after KCK and KEK.
  const Bytes ptk = oracle::prf_reference(kBtk, nullptr, cat({le(cckm->rn, 4), kCand}), 48);
  EXPECT_EQ(Bytes(ptk.begin() + 32, ptk.end()), key(0, 0));
  EXPECT_EQ(kGtk, key(1, 1)) << "the group key of the answer, identifier 1";
  std::vector<wmi_host::Event> sync;
  for (auto& e : wmi->take_events())
    if (e.id == WMI_ROAM_SYNCH_EVENTID_HOST) sync.push_back(e);
  ASSERT_EQ(1u, sync.size());
  std::string why;
  auto r = parse_roam_synch(sync[0], &why);
  ASSERT_TRUE(r) << why;
  EXPECT_EQ(2u, r->kind) << "sent when the keys are done";
  EXPECT_EQ(0, std::memcmp(r->bssid, kCand.data(), 6));
  EXPECT_EQ(9u, Session()->state);
  ExpectClean();
}

}  // namespace
}  // namespace e2e
#endif
