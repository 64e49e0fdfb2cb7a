// FILS shared-key authentication with ERP and the protected reassociation
// of a roam candidate on the modelled air, driven the way roaming drives the
// session. The access point is scripted here on OpenSSL (RFC 6696 packets,
// the RFC 5295 rMSK, the IEEE 802.11 FILS keys, RFC 5297 AES-SIV): it
// answers the authentication with its nonce, the session and an
// EAP-Finish/Re-auth, opens the station's protected request and checks its
// Key Confirmation, and answers with an encrypted response carrying its own
// key authenticator and the group key.
#if __has_include(<openssl/evp.h>) && defined(WLAN_TEST_OPENSSL)
#include <algorithm>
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
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/conn/wlan_mlme_suppl.h"
#include "wlan/device/obj/wlan_dev.h"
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
using oracle::pattern;
namespace sched = sim::hw::mac::sched;
constexpr uint32_t kSta = 0;
const Bytes kStaMac = {0x02, 0x5c, 0x00, 0x00, 0x00, 0x21};
const Bytes kCand = {0x02, 0xca, 0x00, 0x00, 0x00, 0x27};
const Bytes kUser = {'u', 's', 'e', 'r'};
const Bytes kRealm = {'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'c', 'o', 'm'};
const Bytes kRik = pattern(32, 11), kRrk = pattern(32, 12);
const Bytes kAnonce = pattern(16, 15), kGtk = pattern(16, 16);
// The station's nonce and FILS session, fresh from the supplicant's start.
Bytes g_snonce, g_session;
constexpr uint16_t kSeq = 7;

Bytes be16(uint32_t v) { return {(uint8_t)(v >> 8), (uint8_t)v}; }
Bytes hmac16(const Bytes& key, const Bytes& msg) {
  Bytes t = oracle::hmac("SHA256", key, msg);
  t.resize(16);
  return t;
}
Bytes elem(uint8_t id, const Bytes& body) { return cat({{id, (uint8_t)body.size()}, body}); }
Bytes ext(uint8_t e, const Bytes& body) { return cat({{255, (uint8_t)(body.size() + 1), e}, body}); }

// The access point's keys from rRK (FILS SHA-256, CCMP).
struct ApKeys {
  Bytes kck, kek, tk, sta_auth, ap_auth;
};
ApKeys ap_keys() {
  const char* label = "EAP Re-authentication Master Session Key@ietf.org";
  const Bytes tail = cat({Bytes(label, label + std::strlen(label) + 1), be16(kSeq), be16(32)});
  const Bytes rmsk = oracle::hmac("SHA256", kRrk, cat({tail, {1}}));
  const Bytes pmk = oracle::hmac("SHA256", cat({g_snonce, kAnonce}), rmsk);
  const Bytes ptk = oracle::kdf_reference("SHA256", pmk, "FILS PTK Derivation", cat({kStaMac, kCand, g_snonce, kAnonce}),
                                          (32 + 32 + 16) * 8);
  ApKeys k;
  k.kck.assign(ptk.begin(), ptk.begin() + 32);
  k.kek.assign(ptk.begin() + 32, ptk.begin() + 64);
  k.tk.assign(ptk.begin() + 64, ptk.end());
  k.sta_auth = oracle::hmac("SHA256", k.kck, cat({g_snonce, kAnonce, kStaMac, kCand}));
  k.ap_auth = oracle::hmac("SHA256", k.kck, cat({kAnonce, g_snonce, kCand, kStaMac}));
  return k;
}

// The EAP-Finish/Re-auth: code 6, flags 0, SEQ, keyName-NAI, cryptosuite 2, tag.
Bytes erp_finish() {
  const Bytes nai = cat({kUser, {'@'}, kRealm});
  Bytes p = cat({{6, 0, 0, 0, 2, 0x00}, be16(kSeq), {1, (uint8_t)nai.size()}, nai, {2}});
  p[3] = (uint8_t)(p.size() + 16);
  return cat({p, hmac16(kRik, p)});
}

constexpr size_t kNone = ~(size_t)0;
// The offset of the first element `id` (extension `x` for 255) in `body` from `from`.
size_t find(const Bytes& body, size_t from, uint8_t id, uint8_t x = 0) {
  for (size_t o = from; o + 2 <= body.size() && o + 2 + body[o + 1] <= body.size(); o += 2 + body[o + 1])
    if (body[o] == id && (id != 255 || (body[o + 1] && body[o + 2] == x))) return o;
  return kNone;
}

struct Rsp {
  uint32_t calls = 0;
  uint32_t status = 0;
};
Rsp g_auth, g_re;
void on_auth(const uint16_t*, void*, uint32_t code) {
  ++g_auth.calls;
  g_auth.status = code;
}
void on_reassoc(const wlan_mlme_reassoc_result* r, void*) {
  ++g_re.calls;
  g_re.status = r->status;
}

class MlmeFils : public E2EWmi {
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
    prof.auth = 19;  // FILS SHA-256
    prof.ucast = prof.mcast = 4;  // CCMP
    (void)Cmd(build_roam_ap_profile(kSta, prof));
    // The host's FILS block (ERP user, realm, rIK, rRK, next sequence) in the
    // connection configuration roaming hands over.
    FilsBlock fb;
    fb.user.assign(kUser.begin(), kUser.end());
    fb.realm.assign(kRealm.begin(), kRealm.end());
    fb.rik = kRik;
    fb.rrk = kRrk;
    fb.next_erp_seq = kSeq;
    ConnCfgBlocks b;
    b.fils = build_conn_fils_block(fb);
    const wlan_mlme_cfg_rec rec = {b.conn.data(), nullptr, nullptr, nullptr, b.fils.data()};
    int cfg_rc = -1;
    RunOn(WLAN_THREAD_RT, [&] { cfg_rc = _wlan_mlme_init_cfg(vdev(kSta), &rec); });
    ASSERT_EQ(0, cfg_rc);
    g_auth = g_re = {};
    // A candidate on 5180 MHz made a session the way roaming makes one.
    Bytes f(24 + 12, 0);
    f[0] = 0x50;
    std::memcpy(&f[10], kCand.data(), 6);
    std::memcpy(&f[16], kCand.data(), 6);
    f[24 + 8] = 100;
    f.insert(f.end(), {0, 3, 'f', 'i', 'l', 1, 2, 0x8c, 0x98});
    // CCMP, FILS SHA-256.
    f.insert(f.end(), {48, 20, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 14, 0, 0});
    const wlan_mlme_chan ch = {5180, 5180, 0, 0, 0, {0, 0}};
    wlan_mlme_roam_cand c = {};
    c.peer = kCand.data();
    c.chan = &ch;
    c.frame = f.data();
    c.frame_len = (uint32_t)f.size();
    c.smps = 8;
    uint32_t rc = 99;
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_roam_create_session(vdev(kSta), &c); });
    ASSERT_EQ(0u, rc);
    ASSERT_TRUE(wlan_mlme_session_caps(Session()) & WLAN_MLME_CAP_FILS) << "FILS from the configuration";
    Session()->auth_fixed[0] = 4;  // FILS shared key
    // The connection's supplicant start makes the FILS session.
    rc = 99;
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_supp_connect(Session()); });
    ASSERT_EQ(0u, rc);
    suppl_session* s = suppl_session_find(suppl_ctx_get(), kCand.data());
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(0x40000u, s->akm) << "FILS SHA-256";
    EXPECT_EQ(0x10u, s->pairwise_cipher);
    g_snonce.assign(s->snonce, s->snonce + 16);
    g_session.assign(s->mode.fils.fils_session, s->mode.fils.fils_session + 8);
    supp_ = s;
  }
  static wlan_mlme_session* Session() {
    wlan_mlme_ctx* ctx = g_wlan_dev->mlme;
    return wlan_mlme_session_find(g_wlan_dev->vdevs[kSta], kCand.data(), ctx, ctx->session_count);
  }
  // The raw frames of `subtype` the device sent to the candidate.
  static std::vector<Bytes> Sent(uint8_t subtype) {
    std::vector<Bytes> out;
    for (const auto& pp : sched::ppdus(0))
      for (const auto& m : pp.mpdus) {
        const auto f = ieee80211::decode(m.frame);
        if (f && f->type == ieee80211::Type::Mgmt && f->subtype == subtype && f->addrs.size() >= 3 &&
            std::memcmp(f->addrs[0].data(), kCand.data(), 6) == 0)
          out.push_back(Bytes(m.frame.begin(), m.frame.end()));
      }
    return out;
  }
  static Bytes Header(uint8_t fc0) {
    Bytes h(24, 0);
    h[0] = fc0;
    std::memcpy(&h[4], kStaMac.data(), 6);
    std::memcpy(&h[10], kCand.data(), 6);
    std::memcpy(&h[16], kCand.data(), 6);
    return h;
  }
  static int Deliver(Bytes f) {
    f.insert(f.end(), 4, 0);  // the FCS
    int consumed = -1;
    RunOn(WLAN_THREAD_RT,
          [&] { consumed = wlan_mlme_mgmt_rx_handler(g_wlan_dev->mlme, f.data(), (uint32_t)f.size(), 5180, 50); });
    return consumed;
  }
  // Authentication (FILS SK, transaction 1 and 2) up to the FILS keys.
  void Authenticate() {
    uint32_t rc = 99;
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_auth_start(vdev(kSta), kCand.data(), on_auth, nullptr); });
    ASSERT_EQ(0u, rc);
    sim::clock_advance_us(2000);
    const auto req = Sent(0xb);
    ASSERT_EQ(1u, req.size());
    const Bytes body(req[0].begin() + 24, req[0].end());
    ASSERT_GE(body.size(), 6u);
    EXPECT_EQ(4, body[0] | body[1] << 8) << "FILS shared key";
    const size_t n = find(body, 6, 255, 13), se = find(body, 6, 255, 4), wd = find(body, 6, 255, 8);
    ASSERT_NE(kNone, n);
    ASSERT_NE(kNone, se);
    ASSERT_NE(kNone, wd);
    EXPECT_EQ(g_snonce, Bytes(body.begin() + n + 3, body.begin() + n + 19));
    EXPECT_EQ(g_session, Bytes(body.begin() + se + 3, body.begin() + se + 11));
    // The EAP-Initiate/Re-auth: code 5, length 43, SEQ, keyName-NAI, tag by rIK.
    const auto af = ieee80211::decode(req[0]);
    ASSERT_TRUE(af);
    ASSERT_NE(nullptr, af->ext_element(ieee80211::kExtFilsWrappedData));
    const auto erp = ieee80211::parse_erp(af->ext_element(ieee80211::kExtFilsWrappedData)->body);
    ASSERT_TRUE(erp);
    EXPECT_EQ(5, erp->code);
    EXPECT_EQ(43, erp->length);
    EXPECT_EQ(kSeq, erp->seq);
    EXPECT_EQ(cat({kUser, {'@'}, kRealm}), erp->keyname_nai);
    EXPECT_EQ(2, erp->cryptosuite.value_or(0));
    EXPECT_EQ(hmac16(kRik, erp->signed_part), erp->tag);
    ASSERT_EQ(1, Deliver(cat({Header(0xb0), {4, 0, 2, 0, 0, 0}, ext(13, kAnonce), ext(4, g_session),
                              ext(8, erp_finish())})));
    ASSERT_EQ(1u, g_auth.calls);
    ASSERT_EQ(0u, g_auth.status);
  }
  uint32_t Reassoc(const Bytes& extra = {}) {
    uint32_t rc = 99;
    RunOn(WLAN_THREAD_RT, [&] {
      rc = wlan_mlme_reassoc_start(vdev(kSta), kCand.data(), on_reassoc, nullptr, extra.empty() ? nullptr : extra.data(),
                                   (uint32_t)extra.size());
    });
    return rc;
  }
  // The access point's encrypted reassociation response: `clear` before the
  // FILS Session element, `plain` after it.
  static Bytes Response(const ApKeys& k, const Bytes& plain, const Bytes& session = g_session) {
    const Bytes fixed = cat({{0x01, 0x00, 0, 0, 0x05, 0xc0}, ext(4, session)});
    return cat({Header(0x30), fixed, oracle::siv_encrypt(k.kek, {kCand, kStaMac, kAnonce, g_snonce, fixed}, plain)});
  }
  static Bytes KeyDelivery() {
    return ext(7, cat({pattern(8, 17), {0xdd, 22, 0x00, 0x0f, 0xac, 0x01, 0x02, 0x00}, kGtk}));
  }
  suppl_session* supp_ = nullptr;
};

const Bytes kRates = {1, 2, 0x8c, 0x98};

// The whole exchange: the request opens under the access point's KEK and
// carries the station's key authenticator; the response is decrypted, its
// authenticator checked and its group key taken.
TEST_F(MlmeFils, ErpAuthenticationThenProtectedReassociation) {
  ASSERT_NO_FATAL_FAILURE(Authenticate());
  const ApKeys k = ap_keys();
  EXPECT_EQ(k.tk, Bytes(supp_->tk, supp_->tk + 16)) << "the pairwise key the access point derives";
  const Bytes extra = {221, 4, 0x00, 0x11, 0x22, 0x01};
  ASSERT_EQ(0u, Reassoc(extra));
  sim::clock_advance_us(2000);
  const auto req = Sent(0x2);
  ASSERT_EQ(1u, req.size());
  const Bytes body(req[0].begin() + 24, req[0].end());
  const size_t se = find(body, 10, 255, 4);
  ASSERT_NE(kNone, se) << "the FILS Session element in clear";
  const auto rf = ieee80211::decode(req[0]);
  ASSERT_TRUE(rf && rf->fils_protected) << "the decoder stops at the FILS Session element";
  EXPECT_EQ(Bytes(req[0].begin() + 24 + se + 11, req[0].end()), *rf->fils_protected);
  EXPECT_EQ(nullptr, rf->ext_element(ieee80211::kExtFilsKeyConfirm)) << "Key Confirmation only under AES-SIV";
  EXPECT_EQ(g_session, Bytes(body.begin() + se + 3, body.begin() + se + 11));
  const size_t pos = 24 + se + 11;
  bool ok = false;
  const Bytes plain = oracle::siv_decrypt(k.kek, {kStaMac, kCand, g_snonce, kAnonce, Bytes(req[0].begin() + 24, req[0].begin() + pos)},
                                          Bytes(req[0].begin() + pos, req[0].end()), &ok);
  ASSERT_TRUE(ok) << "the access point opens the request";
  ASSERT_GE(plain.size(), 35u);
  EXPECT_EQ(ext(3, k.sta_auth), Bytes(plain.begin(), plain.begin() + 35)) << "Key Confirmation first";
  EXPECT_NE(kNone, find(plain, 0, 221)) << "the caller's element is protected too";

  ASSERT_EQ(1, Deliver(Response(k, cat({elem(1, kRates), ext(3, k.ap_auth), KeyDelivery()}))));
  EXPECT_EQ(1u, g_re.calls);
  EXPECT_EQ(0u, g_re.status);
  EXPECT_EQ((uint32_t)WLAN_MLME_PH_REASSOCIATED, Session()->phase);
  EXPECT_EQ(5u, Session()->aid);
  EXPECT_EQ(kGtk, Bytes(supp_->gtk, supp_->gtk + 16));
  EXPECT_EQ(2u, supp_->gtk_key_id);
}

// Responses the station must not take: each is the failed outcome 0xBEEF.
TEST_F(MlmeFils, ResponsesThatFail) {
  ASSERT_NO_FATAL_FAILURE(Authenticate());
  const ApKeys k = ap_keys();
  ApKeys wrong = k;
  wrong.kek[0] ^= 1;
  Bytes bad_auth = k.ap_auth;
  bad_auth[5] ^= 0x40;
  const Bytes good = Response(k, cat({elem(1, kRates), ext(3, k.ap_auth)}));
  Bytes tampered = good;
  tampered.back() ^= 1;
  const Bytes plain_rsp = cat({Header(0x30), {0x01, 0x00, 0, 0, 0x05, 0xc0}, elem(1, kRates), ext(3, k.ap_auth)});
  const struct {
    const char* name;
    Bytes frame;
  } cases[] = {
      {"AnotherKek", Response(wrong, cat({elem(1, kRates), ext(3, k.ap_auth)}))},
      {"Tampered", tampered},
      {"NoFilsSession", plain_rsp},
      {"AnotherAuthenticator", Response(k, cat({elem(1, kRates), ext(3, bad_auth)}))},
      {"ShortAuthenticator", Response(k, cat({elem(1, kRates), ext(3, Bytes(k.ap_auth.begin(), k.ap_auth.end() - 1))}))},
      {"GtkKdeOneByteShort", Response(k, cat({elem(1, kRates), ext(3, k.ap_auth),
                                              ext(7, cat({pattern(8, 17), {0xdd, 21, 0x00, 0x0f, 0xac, 0x01, 0x02, 0x00},
                                                          Bytes(kGtk.begin(), kGtk.end() - 1)}))}))},
      {"OversizedEncryptedPart", Response(k, cat({elem(1, kRates), ext(3, k.ap_auth), elem(221, Bytes(250, 1)),
                                                  elem(221, Bytes(250, 2)), elem(221, Bytes(5, 3))}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session()->phase = WLAN_MLME_PH_REASSOCIATING;
    g_re = {};
    ASSERT_EQ(0u, Reassoc());
    EXPECT_EQ(1, Deliver(c.frame));
    EXPECT_EQ(1u, g_re.calls);
    EXPECT_EQ(0xbeefu, g_re.status);
    EXPECT_EQ((uint32_t)WLAN_MLME_PH_REASSOCIATING, Session()->phase);
  }
}

// A request whose protected part would pass 512 bytes is not sent: result 9
// ("a frame was too long"), nothing on the air.
TEST_F(MlmeFils, OversizedRequestIsRefusedWithNine) {
  ASSERT_NO_FATAL_FAILURE(Authenticate());
  Bytes extra;
  for (int i = 0; i < 2; ++i) extra = cat({extra, elem(221, Bytes(240, (uint8_t)i))});
  uint32_t rc = 0;
  RunOn(WLAN_THREAD_RT, [&] { rc = _wlan_mlme_reassoc_send(Session(), extra.data(), (uint32_t)extra.size()); });
  EXPECT_EQ(9u, rc);
  sim::clock_advance_us(2000);
  EXPECT_TRUE(Sent(0x2).empty());
  // The same session with a request that fits still goes out.
  g_re = {};
  Session()->phase = WLAN_MLME_PH_REASSOCIATING;
  EXPECT_EQ(0u, Reassoc(Bytes(elem(221, Bytes(200, 7)))));
  sim::clock_advance_us(2000);
  EXPECT_EQ(1u, Sent(0x2).size());
}

// Roaming finishes the FILS reassociation: status 2, the firmware's update
// brings up the new peer, the connection (3) commits the PTK and the
// delivered group key into its key objects, then status 6 and the host's
// synchronisation with the FILS TLV (ERP sequence, KEK, PMK, PMKID) and the
// HLP result in the reason word.
uint32_t g_seq_status = 99;
void on_seq(void*, uint32_t status) { g_seq_status = status; }

TEST_F(MlmeFils, KeysReachTheKeyObjectsAndTheHostHearsTheFilsKeys) {
  ASSERT_NO_FATAL_FAILURE(Authenticate());
  const ApKeys k = ap_keys();
  ASSERT_EQ(0u, Reassoc());
  sim::clock_advance_us(2000);
  ASSERT_EQ(1u, Sent(0x2).size());
  // The answer also carries the DHCP server's acknowledgement of the host's
  // address in a FILS HLP container (extension 5, continued by a fragment
  // element): the host's transaction id and address from its blob.
  const uint8_t ip[4] = {192, 168, 7, 20};
  g_wlan_dev->mlme->cfg.dhcp_xid = 0x11223344;
  std::memcpy(g_wlan_dev->mlme->cfg.blob_head, ip, 4);
  Bytes hlp(300, 0);
  hlp[0] = 255, hlp[1] = 255, hlp[2] = 5;
  std::memcpy(&hlp[3], kStaMac.data(), 6);
  std::memcpy(&hlp[9], kCand.data(), 6);
  hlp[23] = 0x45;                                      // IPv4
  hlp[32] = 17;                                        // UDP
  hlp[44] = 67, hlp[46] = 68;                          // server to client
  for (int i = 0; i < 4; ++i) hlp[55 + i] = (uint8_t)(0x11223344u >> (8 * i));
  std::memcpy(&hlp[67], ip, 4);                        // your address
  hlp[257] = 242, hlp[258] = 41;                       // the fragment element
  hlp[287] = 99, hlp[288] = 130, hlp[289] = 83, hlp[290] = 99;
  hlp[291] = 53, hlp[292] = 1, hlp[293] = 5;           // DHCP acknowledgement
  ASSERT_EQ(1, Deliver(Response(k, cat({elem(1, kRates), ext(3, k.ap_auth), KeyDelivery(), hlp}))));
  ASSERT_EQ(0u, g_re.status);
  RunOn(WLAN_THREAD_RT, [&] { wlan_mlme_set_stat_mt(vdev(kSta), kCand.data(), 2); });
  g_seq_status = 99;
  uint32_t rc = 99;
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
    auto* kk = static_cast<const wal_sw_peer_key*>(zn_wal_ast_search_sw_peer_key(t, kCand.data(), index, group, nullptr));
    if (!kk) return Bytes{};
    const auto* b = reinterpret_cast<const uint8_t*>(&kk->hw[4]);
    return Bytes(b, b + 16);
  };
  EXPECT_EQ(k.tk, key(0, 0)) << "the pairwise key the access point derived";
  EXPECT_EQ(kGtk, key(2, 1)) << "the delivered group key, identifier 2";
  std::vector<wmi_host::Event> sync;
  for (auto& e : wmi->take_events())
    if (e.id == WMI_ROAM_SYNCH_EVENTID_HOST) sync.push_back(e);
  ASSERT_EQ(1u, sync.size());
  std::string why;
  auto r = parse_roam_synch(sync[0], &why);
  ASSERT_TRUE(r) << why;
  EXPECT_EQ(2u, r->kind) << "sent when the keys are done";
  EXPECT_EQ(1u, (r->reason >> 4) & 3) << "HLP result: the host's own address acknowledged";
  ASSERT_TRUE(r->fils) << "TLV 9";
  EXPECT_EQ(k.kek, Bytes(r->fils_kek.begin(), r->fils_kek.begin() + (long)std::min<size_t>(32, r->fils_kek.size())));
  EXPECT_EQ(9u, Session()->state);
  ExpectClean();
}

}  // namespace
}  // namespace e2e
#endif
