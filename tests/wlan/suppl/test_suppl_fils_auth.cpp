// FILS shared-key authentication with ERP against a scripted access point
// (RFC 6696 packets, the RFC 5295 rMSK KDF, the IEEE 802.11 FILS PMK, PTK
// and key authenticators, all rebuilt here on OpenSSL's HMAC): the request's
// Nonce, Session and Wrapped Data elements, and the response's processing
// through the MLME's FILS hook.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "tests/wlan/crypto/ossl_oracle.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_frm_ops.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/suppl_auth.h"
#include "wlan/suppl/suppl_fils.h"
#include "wlan/suppl/suppl_pmk_cache.h"

namespace {

using oracle::Bytes;
using oracle::cat;
using oracle::hex;
using oracle::pattern;

// A scripted access point is played against the station's FILS code. SetUp joins an MLME context
// and a supplicant session that agree on addresses, nonce, FILS session and ERP keys; Request asks
// the frame hook for the station's elements, and Response feeds hand-built ones back. Expected
// bytes and keys are computed separately from the same inputs and compared with what the session
// holds. A request comes before each response, because the answer must carry the SEQ that the
// request used. Tests that need another clean attempt run SetUp again in their own body.
const Bytes kOwn = hex("020000007701"), kAp = hex("020000008802");
const Bytes kUser = {'u', 's', 'e', 'r'};
const Bytes kRealm = {'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'c', 'o', 'm'};
const Bytes kRik = pattern(32, 1), kRrk = pattern(32, 2);
const Bytes kSession = hex("a1a2a3a4a5a6a7a8");

Bytes be16(uint32_t v) { return {(uint8_t)(v >> 8), (uint8_t)v}; }
Bytes tag16(const Bytes& key, const Bytes& msg) {
  Bytes t = oracle::hmac("SHA256", key, msg);
  t.resize(16);
  return t;
}
// RFC 5295: T(i) = HMAC(rRK, T(i-1) || label || NUL || SEQ || length || i).
Bytes rmsk(uint16_t seq, size_t len) {
  const char* label = "EAP Re-authentication Master Session Key@ietf.org";
  // Copying strlen plus one bytes takes the label's terminating NUL along, as the formula
  // requires. The length goes in as two bytes, so 32 becomes 00 20.
  const Bytes tail = cat({Bytes(label, label + std::strlen(label) + 1), be16(seq), be16((uint32_t)len)});
  Bytes out, t;
  // t is empty on the first pass, so T(1) has no predecessor in its input. Each pass adds 32
  // bytes: a len of 32 takes one pass, 64 would take two, and any excess is cut off below.
  for (uint8_t i = 1; out.size() < len; ++i) {
    t = oracle::hmac("SHA256", kRrk, cat({t, tail, {i}}));
    out.insert(out.end(), t.begin(), t.end());
  }
  out.resize(len);
  return out;
}
// The AP's EAP-Finish/Re-auth: code 6, SEQ, keyName-NAI, cryptosuite, tag.
Bytes erp_finish(uint16_t seq, bool with_tag = true, uint8_t type = 2) {
  const Bytes nai = cat({kUser, {'@'}, kRealm});
  Bytes p = cat({{6, 0, 0, 0, type, 0x00}, be16(seq), {1, (uint8_t)nai.size()}, nai});
  if (with_tag) p.push_back(2);
  // The length counts the tag before it exists: 8 bytes up to and including SEQ, 2 of TLV head, 16
  // of NAI and 1 of cryptosuite make 27, and the tag brings it to 43. The tag covers the header
  // too, so the length has to be patched in before the HMAC is taken.
  const uint32_t len = (uint32_t)p.size() + (with_tag ? 16 : 0);
  p[2] = (uint8_t)(len >> 8);
  p[3] = (uint8_t)len;
  if (with_tag) p = cat({p, tag16(kRik, p)});
  return p;
}

class SupplFilsAuth : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    ctx_ = static_cast<suppl_ctx*>(wlan_suppl_module_init(nullptr));
    ASSERT_NE(nullptr, ctx_);
    mc_ = std::make_unique<wlan_mlme_ctx>();
    std::memset(mc_.get(), 0, sizeof(wlan_mlme_ctx));
    ms_ = std::make_unique<wlan_mlme_session>();
    std::memset(ms_.get(), 0, sizeof(wlan_mlme_session));
    std::memset(&vdev_, 0, sizeof vdev_);
    std::memset(&peer_, 0, sizeof peer_);
    std::memcpy(vdev_.mac_addr, kOwn.data(), 6);
    vdev_.mlme = mc_.get();
    peer_.vdev = &vdev_;
    mc_->sessions = ms_.get();
    mc_->session_count = 1;
    ms_->in_use = 1;
    ms_->vdev = &vdev_;
    ms_->ctx = mc_.get();
    std::memcpy(ms_->peer_addr, kAp.data(), 6);
    wlan_mlme_session_set_caps(ms_.get(), WLAN_MLME_CAP_FILS);
    wlan_mlme_fils_cfg& f = mc_->cfg.fils;
    std::memcpy(f.username, kUser.data(), kUser.size());
    f.username_len = (uint32_t)kUser.size();
    std::memcpy(f.realm, kRealm.data(), kRealm.size());
    f.realm_len = (uint32_t)kRealm.size();
    std::memcpy(f.rik, kRik.data(), 32);
    f.rik_len = 32;
    std::memcpy(f.rrk, kRrk.data(), 32);
    f.rrk_len = 32;
    // A successful request uses this number and advances it, so the first packet after SetUp
    // carries SEQ 7 and a matching answer is erp_finish(7).
    f.next_erp_seq = 7;
    // S() reads ctx_->session, so the fixture counts on the allocator handing out that slot. Nonce
    // and FILS session are planted rather than drawn, which lets the tests predict the request
    // byte for byte.
    suppl_session* s = suppl_session_alloc(ctx_);
    std::memcpy(s->peer_addr, kAp.data(), 6);
    std::memcpy(s->own_addr, kOwn.data(), 6);
    std::memcpy(s->snonce, snonce_.data(), 16);
    std::memcpy(s->mode.fils.fils_session, kSession.data(), 8);
    s->akm = 0x40000;  // FILS SHA-256
    s->pairwise_cipher = 0x10;
  }
  suppl_session* S() { return &ctx_->session; }
  // A null end pointer, the hook's refusal, becomes an empty vector. A hook that succeeds without
  // writing would look the same here, so the check without the FILS capability compares the
  // pointer itself.
  Bytes Request() {
    uint8_t buf[400];
    uint8_t* end = wlan_frm_suppl_get_auth_fils(&vdev_, ms_.get(), buf);
    return end ? Bytes(buf, end) : Bytes{};
  }
  int Response(const Bytes& ies) {
    return wlan_conn_fils_auth_rx(&vdev_, kAp.data(), ies.data(), (uint32_t)ies.size());
  }
  Bytes RespIes(const Bytes& eap, const Bytes& extra = {}) const {
    // The length of an extended element includes its extension id: 1 + 16 = 17 for the nonce, 1 +
    // 8 = 9 for the session, 44 for a 43-byte packet. Being one byte, it limits eap to 254 bytes.
    return cat({{255, 17, 13}, anonce_, {255, 9, 4}, kSession, {255, (uint8_t)(eap.size() + 1), 8}, eap, extra});
  }
  std::unique_ptr<wlan_mlme_ctx> mc_;
  std::unique_ptr<wlan_mlme_session> ms_;
  suppl_ctx* ctx_ = nullptr;
  wlan_vdev vdev_;
  wlan_peer peer_;
  const Bytes snonce_ = pattern(16, 3), anonce_ = pattern(16, 4);
};

// The request: Nonce, Session, and the EAP-Initiate/Re-auth with its tag;
// a 4-byte user name and an 11-byte realm give an NAI of 16 and a packet
// of 43; the PMKID is the hash of the packet by the AKM's group.
TEST_F(SupplFilsAuth, RequestElements) {
  for (uint32_t akm : {0x40000u, 0x80000u}) {
    SCOPED_TRACE(akm);
    S()->akm = akm;
    mc_->cfg.fils.next_erp_seq = 7;
    const Bytes req = Request();
    const Bytes nai = cat({kUser, {'@'}, kRealm});
    ASSERT_EQ(16u, nai.size());
    Bytes eap = cat({{5, 0}, be16(43), {2, 0x20}, be16(7), {1, 16}, nai, {2}});
    eap = cat({eap, tag16(kRik, eap)});
    ASSERT_EQ(43u, eap.size());
    EXPECT_EQ(cat({{255, 17, 13}, snonce_, {255, 9, 4}, kSession, {255, 44, 8}, eap}), req);
    EXPECT_EQ(8u, mc_->cfg.fils.next_erp_seq);
    // The hash runs over the whole packet, tag included, and is cut to 16 bytes. AKM 0x80000 moves
    // this hash to SHA-384, while the packet's own tag stays with HMAC-SHA256.
    Bytes pmkid = oracle::digest(akm == 0x80000 ? "SHA384" : "SHA256", eap);
    pmkid.resize(16);
    EXPECT_EQ(pmkid, Bytes(S()->mode.fils.pmkid, S()->mode.fils.pmkid + 16));
  }
}

TEST_F(SupplFilsAuth, SequenceExhaustionAndBounds) {
  mc_->cfg.fils.next_erp_seq = 65534;
  const Bytes req = Request();
  ASSERT_FALSE(req.empty());
  // The packet starts at 33, after 19 bytes of Nonce element, 11 of Session element and 3 of
  // Wrapped Data head; SEQ is at its offsets 6 and 7.
  EXPECT_EQ(be16(65534), Bytes(req.begin() + 33 + 6, req.begin() + 33 + 8));
  EXPECT_EQ(65535u, mc_->cfg.fils.next_erp_seq);
  EXPECT_TRUE(Request().empty()) << "no Wrapped Data with sequence 65535";
  mc_->cfg.fils.next_erp_seq = 1;
  mc_->cfg.fils.realm_len = 300;  // beyond the block's realm
  EXPECT_TRUE(Request().empty());
  // 4 + 1 + 250 gives an NAI of 255 and a packet of 282 bytes, more than the 254 an element can
  // hold after its extension id.
  mc_->cfg.fils.realm_len = 250;  // the NAI would not fit the element
  EXPECT_TRUE(Request().empty());
  wlan_mlme_session_set_caps(ms_.get(), 0);
  uint8_t buf[8];
  EXPECT_EQ(buf, wlan_frm_suppl_get_auth_fils(&vdev_, ms_.get(), buf)) << "nothing without FILS";
}

// The ERP response: rMSK, PMK, PTK and both key authenticators as the AP
// derives them.
TEST_F(SupplFilsAuth, ErpResponseGivesTheAccessPointsKeys) {
  ASSERT_FALSE(Request().empty());
  ASSERT_EQ(0, Response(RespIes(erp_finish(7))));
  const Bytes r = rmsk(7, 32);
  EXPECT_EQ(r, Bytes(S()->mode.fils.erp_key, S()->mode.fils.erp_key + 32));
  EXPECT_EQ(anonce_, Bytes(S()->anonce, S()->anonce + 16));
  // The nonces form the HMAC key, the station's first, and the rMSK is the message.
  const Bytes pmk = oracle::hmac("SHA256", cat({snonce_, anonce_}), r);
  EXPECT_EQ(pmk, Bytes(S()->pmk, S()->pmk + 32));
  // 640 bits are 80 bytes, cut in the order kck (32), kek (32), tk (16).
  const Bytes ptk = oracle::kdf_reference("SHA256", pmk, "FILS PTK Derivation", cat({kOwn, kAp, snonce_, anonce_}),
                                          (32 + 32 + 16) * 8);
  const Bytes kck(ptk.begin(), ptk.begin() + 32), kek(ptk.begin() + 32, ptk.begin() + 64);
  EXPECT_EQ(kck, Bytes(S()->mode.fils.kck, S()->mode.fils.kck + 32));
  EXPECT_EQ(kek, Bytes(S()->mode.fils.kek, S()->mode.fils.kek + 32));
  EXPECT_EQ(Bytes(ptk.begin() + 64, ptk.end()), Bytes(S()->tk, S()->tk + 16));
  // The station's authenticator puts its own nonce and address first, and the AP's reverses both
  // pairs, so the two values differ although they share a key.
  EXPECT_EQ(oracle::hmac("SHA256", kck, cat({snonce_, anonce_, kOwn, kAp})),
            Bytes(S()->mode.fils.sta_key_auth, S()->mode.fils.sta_key_auth + 32));
  EXPECT_EQ(oracle::hmac("SHA256", kck, cat({anonce_, snonce_, kAp, kOwn})),
            Bytes(S()->mode.fils.key_auth, S()->mode.fils.key_auth + 32));
  EXPECT_EQ(32u, S()->mode.fils.key_auth_len);
}

TEST_F(SupplFilsAuth, ResponseRefusals) {
  Bytes bad_tag = erp_finish(7);
  bad_tag.back() ^= 1;
  const Bytes two_pmkids = cat({{48, 38}, hex("0100 000fac04 0100 000fac04 0100 000fac0e 0000 0200"), pattern(32, 5)});
  const struct {
    const char* what;
    Bytes ies;
  } rows[] = {
      {"another SEQ", RespIes(erp_finish(8))},
      {"no cryptosuite and tag", RespIes(erp_finish(7, false))},
      {"wrong tag", RespIes(bad_tag)},
      {"not Re-auth", RespIes(erp_finish(7, true, 1))},
      {"two PMKIDs", RespIes(erp_finish(7), two_pmkids)},
      {"another FILS session", cat({{255, 9, 4}, hex("0000000000000000"), {255, 17, 13}, pattern(16, 4)})},
      {"an element overrunning", cat({RespIes(erp_finish(7)), {221, 9, 1}})},
      {"one byte", {0}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row gets a new session with SEQ back at 7, so a refusal comes from the row's own
    // elements and not from what an earlier row left behind.
    SetUp();
    ASSERT_FALSE(Request().empty());
    EXPECT_NE(0, Response(r.ies));
    EXPECT_EQ(0, S()->keys_pending);
  }
}

// A response whose RSN element carries the request's PMKID takes the PMK
// from the cache by SSID and realm hash, and no ERP packet is needed.
TEST_F(SupplFilsAuth, PmksaCachingByPmkid) {
  const Bytes pmkid = pattern(16, 6), pmk = pattern(32, 7);
  ms_->sel_pmkid_count = 1;
  std::memcpy(ms_->sel_pmkid[0], pmkid.data(), 16);
  ms_->ssid.len = 4;
  std::memcpy(ms_->ssid.ssid, "fils", 4);
  // Read high byte first, the two bytes give 0xabcd, the cache id stored in the record below.
  mc_->cfg.fils_cache_id[0] = 0xab;
  mc_->cfg.fils_cache_id[1] = 0xcd;
  const Bytes rsn = cat({{48, 38}, hex("0100 000fac04 0100 000fac04 0100 000fac0e 0000 0100"), pmkid});
  const Bytes ies = cat({{255, 17, 13}, anonce_, {255, 9, 4}, kSession, rsn});
  ASSERT_FALSE(Request().empty());
  EXPECT_NE(0, Response(ies)) << "nothing cached yet";
  suppl_pmk_cache_req rec = {};
  suppl_pmk_rec_put(&rec, SUPPL_PMK_REC_PMK_LEN, 32);
  std::memcpy(rec.b + SUPPL_PMK_REC_PMK, pmk.data(), 32);
  suppl_pmk_rec_put(&rec, SUPPL_PMK_REC_PMKID_LEN, 16);
  std::memcpy(rec.b + SUPPL_PMK_REC_PMKID, pmkid.data(), 16);
  suppl_pmk_rec_put(&rec, SUPPL_PMK_REC_SSID_LEN, 4);
  std::memcpy(rec.b + SUPPL_PMK_REC_SSID, "fils", 4);
  suppl_pmk_rec_put(&rec, SUPPL_PMK_REC_CACHE_ID, 0xabcd);
  suppl_pmk_rec_put(&rec, SUPPL_PMK_REC_LOOKUP, SUPPL_PMK_LOOKUP_SSID);
  ASSERT_EQ(0u, _suppl_pmk_cache_add(&rec));
  // The same elements are sent again without a new request, so the refusal above must have left
  // the session able to go on.
  ASSERT_EQ(0, Response(ies));
  EXPECT_EQ(pmk, Bytes(S()->pmk, S()->pmk + 32));
  const Bytes ptk = oracle::kdf_reference("SHA256", pmk, "FILS PTK Derivation", cat({kOwn, kAp, snonce_, anonce_}),
                                          (32 + 32 + 16) * 8);
  EXPECT_EQ(Bytes(ptk.begin(), ptk.begin() + 32), Bytes(S()->mode.fils.kck, S()->mode.fils.kck + 32));
  const Bytes other = cat({{48, 38}, hex("0100 000fac04 0100 000fac04 0100 000fac0e 0000 0100"), pattern(16, 9)});
  SetUp();
  ASSERT_FALSE(Request().empty());
  // SetUp cleared the MLME session, so the PMKID has to be offered again before a response naming
  // a different one can be tested.
  ms_->sel_pmkid_count = 1;
  std::memcpy(ms_->sel_pmkid[0], pmkid.data(), 16);
  EXPECT_NE(0, Response(cat({{255, 17, 13}, anonce_, {255, 9, 4}, kSession, other}))) << "a PMKID not ours";
}

// The MLME's FILS start makes the candidate's session: its ciphers and AKM,
// a fresh 16-byte nonce and 8-byte FILS session that the request then
// carries, the PTK layout of FILS SHA-256 with CCMP; a second start for the
// peer, or one while another peer holds the only session, is refused with 9.
TEST_F(SupplFilsAuth, StartMakesTheCandidatesSession) {
  // SetUp's session already belongs to this peer and would make the start fail with 9, so the slot
  // is given back first.
  suppl_session_free(S());
  const Bytes ssid = {'f', 'i', 'l', 's'};
  wlan_conn_fils_start_req r = {};
  r.vdev = &vdev_;
  r.peer = &peer_;
  r.peer_addr = kAp.data();
  r.ssid = ssid.data();
  r.ssid_len = (uint32_t)ssid.size();
  r.pairwise_cipher = 0x10;
  r.group_cipher = 0x10;
  r.group_mgmt_cipher = 0x20;
  r.akm = 0x40000;
  ASSERT_EQ(0u, wlan_conn_fils_start(&r));
  suppl_session* s = S();
  ASSERT_TRUE(s->in_use);
  EXPECT_EQ(kAp, Bytes(s->peer_addr, s->peer_addr + 6));
  EXPECT_EQ(kOwn, Bytes(s->own_addr, s->own_addr + 6));
  EXPECT_EQ(ssid, Bytes(s->ssid, s->ssid + s->ssid_len));
  EXPECT_EQ(0x40000u, s->akm);
  EXPECT_EQ(0x20u, s->group_mgmt_cipher);
  EXPECT_EQ(161u, s->state);
  EXPECT_EQ(16u, s->tk_len) << "CCMP";
  const Bytes nonce(s->snonce, s->snonce + 16), session(s->mode.fils.fils_session, s->mode.fils.fils_session + 8);
  // These values are drawn by the code and cannot be predicted, so the test asks that they are not
  // all zero and then that the request repeats them.
  EXPECT_NE(Bytes(16, 0), nonce);
  EXPECT_NE(Bytes(8, 0), session);
  const Bytes req = Request();
  ASSERT_GE(req.size(), 30u);
  EXPECT_EQ(cat({{255, 17, 13}, nonce, {255, 9, 4}, session}), Bytes(req.begin(), req.begin() + 30));

  EXPECT_EQ(9u, wlan_conn_fils_start(&r)) << "a session for the peer exists";
  const Bytes other = hex("020000008803");
  r.peer_addr = other.data();
  EXPECT_EQ(9u, wlan_conn_fils_start(&r)) << "the only session is another peer's";
  EXPECT_EQ(kAp, Bytes(s->peer_addr, s->peer_addr + 6)) << "left as it was";
  // Emptying the slot makes sure the last refusal comes from the 33-byte SSID and not from an
  // occupied session.
  suppl_session_free(S());
  r.ssid_len = 33;
  EXPECT_EQ(9u, wlan_conn_fils_start(&r)) << "an SSID beyond 32 bytes";
  EXPECT_FALSE(S()->in_use);
}

}  // namespace
