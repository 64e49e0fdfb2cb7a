// Fast BSS transition over the air against a scripted FT access point that
// derives its keys and MICs with OpenSSL from the IEEE 802.11 formulas:
// PMK-R0/PMKR0Name from the XXKey, PMK-R1/PMKR1Name, the PTK (with KCK2 and
// KEK2 for FT-FILS), the FTE MICs (AES-CMAC or HMAC-SHA384), and the GTK and
// IGTK wrapped under the KEK. The station's start, authentication-response
// and reassociation-response steps are driven directly.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "tests/wlan/crypto/ossl_oracle.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/mywpa_ft.h"
#include "wlan/suppl/suppl_auth.h"

namespace {

using oracle::Bytes;
using oracle::cat;
using oracle::hex;
using oracle::pattern;

// The station's FT steps run against FtAp, a model access point that keeps its own key hierarchy
// and builds and signs the elements. Start opens a session, hands the SNonce to the model and has
// it compute PMK-R0; Auth delivers the authentication response and has it derive the PTK; Build
// and Reassoc make and deliver the signed reassociation response. The order matters, because each
// stage uses names or keys from the one before. Tests change one input of this chain, or call the
// parser, the MIC function and the element builder directly.
const Bytes kOwn = hex("020000001101"), kAp = hex("020000002202");
const Bytes kSsid = {'f', 't', '-', 'n', 'e', 't'};
const Bytes kMdid = hex("a1b2");
const Bytes kR0kh = {'r', '0', 'k', 'h', '.', 'l', 'a', 'n'};
const Bytes kR1kh = hex("02000000aa01");

// The terminating NUL is left out, as it has to be for the labels FT-R0N and FT-R1N that go
// straight into a hash.
Bytes str(const char* s) { return Bytes(s, s + std::strlen(s)); }
Bytes el(uint8_t id, const Bytes& body) { return cat({{id, (uint8_t)body.size()}, body}); }
Bytes le16(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8)}; }

// The key sizes are in bytes. A kck2 or kek2 of 0 means that the first pair does the work; in
// kFtFilsSha256 kck itself is 0, so the MIC key has to come from kck2.
struct AkmCase {
  uint32_t akm;
  uint8_t suite;
  bool sha384;
  uint32_t kck, kek, kck2, kek2;
};
const AkmCase kFtPsk = {0x40, 4, false, 16, 16, 0, 0};
const AkmCase kFt8021xSha384 = {0x1000000, 13, true, 24, 32, 0, 0};
const AkmCase kFtFilsSha256 = {0x100000, 16, false, 0, 32, 16, 16};

// The access point's side of the key hierarchy, from the standard.
struct FtAp {
  explicit FtAp(const AkmCase& c) : a(c) {}
  AkmCase a;
  Bytes xxkey, anonce = pattern(32, 77), snonce;
  Bytes pmk_r0, pmk_r0_name, pmk_r1, pmk_r1_name, ptk, kck, kek, tk, mic_key, wrap_key;
  const char* h() const { return a.sha384 ? "SHA384" : "SHA256"; }

  void derive_r0() {
    const Bytes ctx = cat({{(uint8_t)kSsid.size()}, kSsid, kMdid, {(uint8_t)kR0kh.size()}, kR0kh, kOwn});
    // 384 bits split into 32 bytes of PMK-R0 and 16 of salt; with SHA-384, 512 bits split into 48
    // and 16. The salt goes into the name and not into the key.
    const Bytes r0 = oracle::kdf_reference(h(), xxkey, "FT-R0", ctx, a.sha384 ? 512 : 384);
    const size_t n = a.sha384 ? 48 : 32;
    pmk_r0.assign(r0.begin(), r0.begin() + n);
    const Bytes salt(r0.begin() + n, r0.begin() + n + 16);
    pmk_r0_name = oracle::digest(h(), cat({str("FT-R0N"), salt}));
    pmk_r0_name.resize(16);
  }
  // Needs derive_r0 and the station's SNonce beforehand. The PTK is cut in the order KCK, KEK, TK,
  // KCK2, KEK2: 16 + 16 + 16 = 48 bytes for kFtPsk, 24 + 32 + 16 = 72 for kFt8021xSha384, 0 + 32 +
  // 16 + 16 + 16 = 80 for kFtFilsSha256.
  void derive_ptk(uint32_t tk_len) {
    pmk_r1 = oracle::kdf_reference(h(), pmk_r0, "FT-R1", cat({kR1kh, kOwn}), a.sha384 ? 384 : 256);
    pmk_r1_name = oracle::digest(h(), cat({str("FT-R1N"), pmk_r0_name, kR1kh, kOwn}));
    pmk_r1_name.resize(16);
    const uint32_t len = a.kck + a.kek + tk_len + a.kck2 + a.kek2;
    ptk = oracle::kdf_reference(h(), pmk_r1, "FT-PTK", cat({snonce, anonce, kAp, kOwn}), len * 8);
    kck.assign(ptk.begin(), ptk.begin() + a.kck);
    kek.assign(ptk.begin() + a.kck, ptk.begin() + a.kck + a.kek);
    tk.assign(ptk.begin() + a.kck + a.kek, ptk.begin() + a.kck + a.kek + tk_len);
    const auto k2 = ptk.begin() + a.kck + a.kek + tk_len;
    // Where the AKM has a second pair, it replaces the first for the MIC and for wrapping group
    // keys. Choosing here lets mic and wrap work without looking at the AKM.
    mic_key = a.kck2 ? Bytes(k2, k2 + a.kck2) : kck;
    wrap_key = a.kek2 ? Bytes(k2 + a.kck2, k2 + a.kck2 + a.kek2) : kek;
  }
  size_t mic_len() const { return a.sha384 ? 24 : 16; }
  // One PMKID gives a body of 22 + 16 = 38 bytes. A higher count repeats the same PMKID, so count
  // and contents still agree and the element stays well formed.
  Bytes rsne(const Bytes& pmkid, uint8_t pmkid_count = 1) const {
    Bytes b = cat({le16(1), hex("000fac04"), le16(1), hex("000fac04"), le16(1), {0x00, 0x0f, 0xac, a.suite},
                   le16(0), le16(pmkid_count)});
    for (uint8_t i = 0; i < pmkid_count; ++i) b = cat({b, pmkid});
    return el(48, b);
  }
  Bytes mde() const { return el(54, cat({kMdid, {0x01}})); }
  // FTE with a zero MIC; the subs follow the fixed part.
  Bytes fte(uint8_t count, const Bytes& subs, bool rsnxe_used = false) const {
    // The first control byte flags the RSNXE, the second counts the elements under the MIC.
    // Element head and control take 4 bytes, which is why MIC offsets start at 4. Before the
    // sub-elements the body is 82 bytes with a 16-byte MIC and 90 with a 24-byte one.
    return el(55, cat({{(uint8_t)(rsnxe_used ? 1 : 0), count}, Bytes(mic_len(), 0), anonce, snonce, subs}));
  }
  static Bytes sub(uint8_t id, const Bytes& v) { return el(id, v); }
  Bytes mic(uint8_t seq, const Bytes& rsn, const Bytes& md, const Bytes& ft, const Bytes& ric,
            const Bytes& rsnxe = {}) const {
    // ft must still have zeros in its MIC field, and the order of the parts is fixed. seq tells
    // the directions apart: the tests use 5 for the station's request and 6 for the response. The
    // key length then picks the algorithm, AES-CMAC for 16 bytes and HMAC-SHA384 cut to 24
    // otherwise.
    const Bytes v = cat({kOwn, kAp, {seq}, rsn, md, ft, ric, rsnxe});
    if (mic_key.size() == 16) return oracle::cmac(mic_key, v);
    Bytes m = oracle::hmac("SHA384", mic_key, v);
    m.resize(24);
    return m;
  }
  static Bytes with_mic(Bytes ft, const Bytes& m) {
    std::copy(m.begin(), m.end(), ft.begin() + 4);
    return ft;
  }
  Bytes wrap(const Bytes& key) const {
    // Key wrap adds 8 bytes, so a 16-byte group key becomes 24. wrap_key is set by derive_ptk,
    // which has to run first.
    return oracle::cipher(oracle::aes_wrap(wrap_key.size()), true, wrap_key, {}, key, true);
  }
};

// Finds an element in a buffer (whole element), or empty.
Bytes find(const Bytes& ies, uint8_t id) {
  // Head and body must both fit before an element is looked at, so a truncated tail ends the
  // search. The first match wins.
  for (size_t at = 0; at + 2 <= ies.size() && at + 2 + ies[at + 1] <= ies.size(); at += 2 + ies[at + 1])
    if (ies[at] == id) return Bytes(ies.begin() + at, ies.begin() + at + 2 + ies[at + 1]);
  return {};
}

// SetUp leaves a zeroed context with a free session. Tests run it again before another Start,
// because a start for a peer that already has a session is refused.
class SupplFt : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = std::make_unique<suppl_ctx>();
    std::memset(ctx_.get(), 0, sizeof(suppl_ctx));
    std::memset(&vdev_, 0, sizeof vdev_);
    std::memset(&peer_, 0, sizeof peer_);
    std::memcpy(vdev_.mac_addr, kOwn.data(), 6);
    peer_.vdev = &vdev_;
  }
  suppl_session* S() { return &ctx_->session; }
  Bytes ies() {
    uint32_t n = 0;
    const uint8_t* p = suppl_get_ft_ies(ctx_.get(), kAp.data(), &n);
    return p ? Bytes(p, p + n) : Bytes();
  }
  // Starts FT; the AP learns the station's SNonce from the request.
  void Start(FtAp& ap, uint32_t group_mgmt = 0, const Bytes& own_rsnxe = {}, const Bytes& ap_rsnxe = {},
             const Bytes& r0kh = kR0kh) {
    ap.xxkey = pattern(ap.a.sha384 ? 48 : 32, 5);
    suppl_ft_req r = {};
    r.role = 1;
    r.pairwise_cipher = 0x10;
    r.group_cipher = 0x10;
    r.group_mgmt_cipher = group_mgmt;
    r.akm = ap.a.akm;
    r.peer_addr = kAp.data();
    r.target_bssid = kAp.data();
    r.ssid = kSsid.data();
    r.ssid_len = (uint8_t)kSsid.size();
    r.xxkey = ap.xxkey.data();
    r.xxkey_len = (uint8_t)ap.xxkey.size();
    r.mdid = kMdid.data();
    r.r0kh_id = r0kh.data();
    r.r0kh_id_len = (uint8_t)r0kh.size();
    r.ft_capab = 0;
    r.own_rsnxe = own_rsnxe.empty() ? nullptr : own_rsnxe.data();
    r.own_rsnxe_len = (uint8_t)own_rsnxe.size();
    r.ap_rsnxe = ap_rsnxe.empty() ? nullptr : ap_rsnxe.data();
    r.ap_rsnxe_len = (uint8_t)ap_rsnxe.size();
    // A failed ASSERT leaves this helper but not the calling test, which would go on without the
    // SNonce and PMK-R0 set below. The SNonce is read from the session; the exchange test checks
    // that the request carries the same one.
    ASSERT_EQ(0u, _suppl_auth_init_ft(ctx_.get(), &r, &peer_));
    ap.snonce.assign(S()->snonce, S()->snonce + 32);
    ap.derive_r0();
  }
  Bytes AuthResp(const FtAp& ap) const {
    // This frame is not protected, so the count is 0 and the MIC field stays zero. The R1KH-ID
    // sent here is what the station needs to derive PMK-R1.
    return cat({ap.rsne(ap.pmk_r0_name), ap.mde(),
                ap.fte(0, cat({FtAp::sub(1, kR1kh), FtAp::sub(3, kR0kh)}))});
  }
  int Auth(FtAp& ap, const Bytes& ric = {}) {
    const Bytes resp = AuthResp(ap);
    const int rc = suppl_ft_auth_resp(ctx_.get(), resp.data(), (uint32_t)resp.size(), ric.data(),
                                      (uint32_t)ric.size(), kAp.data());
    // The model derives its keys whatever the station returned, since it already knows both
    // nonces. 16 is the length of a CCMP TK.
    ap.derive_ptk(16);
    return rc;
  }
  // A reassociation response with a valid MIC; `mutate` may change the parts first.
  struct Resp {
    Bytes rsn, md, ft_subs, ric, rsnxe, extra;
    // RSNE, MDE and FTE make 3. A test that adds or drops a protected element has to adjust the
    // count, or the count itself becomes the fault.
    uint8_t count = 3;
    bool rsnxe_used = false;
    // Separate from sending the RSNXE, so that a test can send one that the MIC leaves out.
    bool mic_rsnxe = false;
    bool bad_mic = false;
  };
  // Has to follow Auth, as PMKR1Name and the wrapping key come from derive_ptk. An empty gtk_sub
  // adds no bytes.
  Resp DefaultResp(const FtAp& ap, const Bytes& gtk_sub = {}) const {
    Resp r;
    r.rsn = ap.rsne(ap.pmk_r1_name);
    r.md = ap.mde();
    r.ft_subs = cat({FtAp::sub(1, kR1kh), gtk_sub, FtAp::sub(3, kR0kh)});
    return r;
  }
  Bytes Build(const FtAp& ap, const Resp& r) const {
    // The MIC is taken over the FTE with its field at zero and then written in. Because a test
    // alters the parts before this call, the MIC is right for the altered response and another
    // check has to catch the change. bad_mic spoils it afterwards, at byte 15, which exists in
    // both MIC lengths.
    const Bytes ft0 = ap.fte(r.count, r.ft_subs, r.rsnxe_used);
    Bytes m = ap.mic(6, r.rsn, r.md, ft0, r.ric, r.mic_rsnxe ? r.rsnxe : Bytes{});
    if (r.bad_mic) m[15] ^= 1;
    const Bytes ft = FtAp::with_mic(ft0, m);
    return cat({r.extra, r.rsn, r.md, ft, r.ric, r.rsnxe});
  }
  int Reassoc(const Bytes& resp) {
    return _suppl_frmparse_reassoc_ftie(ctx_.get(), resp.data(), (uint32_t)resp.size(), kAp.data());
  }
  Bytes GtkSub(const FtAp& ap, const Bytes& gtk, uint8_t key_id, uint8_t key_len) const {
    // Two bytes of key id, one of key length, eight of sequence counter and 24 of wrapped key make
    // 35 for a 16-byte GTK. key_len is passed apart from the key so that a test can make the two
    // disagree.
    return FtAp::sub(2, cat({le16(key_id), {key_len}, hex("0102030405060708"), ap.wrap(gtk)}));
  }

  std::unique_ptr<suppl_ctx> ctx_;
  wlan_vdev vdev_;
  wlan_peer peer_;
};

// The whole exchange per AKM: the request elements carry PMKR0Name, then
// PMKR1Name with a MIC the AP verifies; the PTK (and KCK2/KEK2) match the
// AP's; the reassociation response's GTK is unwrapped and pending.
TEST_F(SupplFt, ExchangeMatchesTheAccessPointsKeys) {
  for (const AkmCase& a : {kFtPsk, kFt8021xSha384, kFtFilsSha256}) {
    SCOPED_TRACE(testing::Message() << std::hex << "akm 0x" << a.akm);
    SetUp();
    FtAp ap(a);
    Start(ap);
    EXPECT_EQ(161, S()->state);
    const Bytes req = ies();
    const Bytes rsn = find(req, 48), md = find(req, 54), ft = find(req, 55);
    ASSERT_FALSE(rsn.empty());
    EXPECT_EQ(ap.rsne(ap.pmk_r0_name), rsn);
    EXPECT_EQ(cat({{54, 3}, kMdid, {0}}), md);
    // 2 + 2 + 16 + 64 + 2 + 8 = 94 bytes with a 16-byte MIC, 102 with a 24-byte one. The one
    // sub-element is the R0KH-ID; the station has not yet been told an R1KH-ID.
    ASSERT_EQ(2 + 2 + ap.mic_len() + 64 + 2 + kR0kh.size(), ft.size());
    EXPECT_EQ(Bytes(ap.snonce), Bytes(ft.begin() + 4 + ap.mic_len() + 32, ft.begin() + 4 + ap.mic_len() + 64));
    // The ANonce field comes before the SNonce and is still zero, as the AP has not sent its nonce
    // yet.
    EXPECT_EQ(Bytes(64 - 32, 0), Bytes(ft.begin() + 4 + ap.mic_len(), ft.begin() + 4 + ap.mic_len() + 32));

    ASSERT_EQ(0, Auth(ap));
    // The PTK is already pending after authentication, before any reassociation response.
    EXPECT_EQ(SUPPL_KEY_PTK, S()->keys_pending);
    EXPECT_EQ(ap.tk, Bytes(S()->tk, S()->tk + 16));
    EXPECT_EQ(ap.kek, Bytes(S()->kek, S()->kek + a.kek));
    if (a.kck2) {
      EXPECT_EQ(ap.mic_key, Bytes(S()->kck2, S()->kck2 + a.kck2));
    }
    const Bytes req2 = ies();
    const Bytes rsn2 = find(req2, 48), md2 = find(req2, 54), ft2 = find(req2, 55);
    EXPECT_EQ(ap.rsne(ap.pmk_r1_name), rsn2);
    EXPECT_EQ(cat({{54, 3}, kMdid, {1}}), md2) << "the AP's FT capability";
    ASSERT_GT(ft2.size(), 4 + ap.mic_len());
    EXPECT_EQ(3, ft2[3]);
    // The MIC was computed with its own field at zero, so the field is blanked in a copy while ft2
    // keeps the value to compare.
    Bytes ft2z = ft2;
    std::fill(ft2z.begin() + 4, ft2z.begin() + 4 + (long)ap.mic_len(), 0);
    const Bytes want_mic = ap.mic(5, rsn2, md2, ft2z, {});
    EXPECT_EQ(want_mic, Bytes(ft2.begin() + 4, ft2.begin() + 4 + (long)ap.mic_len()));
    EXPECT_EQ(ap.anonce, Bytes(ft2.begin() + 4 + ap.mic_len(), ft2.begin() + 4 + ap.mic_len() + 32));

    const Bytes gtk = pattern(16, 9);
    const Bytes resp = Build(ap, DefaultResp(ap, GtkSub(ap, gtk, 2, 16)));
    ASSERT_EQ(0, Reassoc(resp));
    // An accepted response moves the state from 161 to 165; the refused ones in the codes test
    // leave it at 161.
    EXPECT_EQ(165, S()->state);
    EXPECT_EQ(SUPPL_KEY_PTK | SUPPL_KEY_GTK, S()->keys_pending);
    EXPECT_EQ(gtk, Bytes(S()->gtk, S()->gtk + 16));
    EXPECT_EQ(2, S()->gtk_key_id);
    EXPECT_EQ(hex("0102030405060708"), Bytes(S()->replay_counter, S()->replay_counter + 8));
  }
}

// Each check of the authentication response, in its order, with its code.
TEST_F(SupplFt, AuthenticationResponseChecks) {
  FtAp ap(kFtPsk);
  const struct {
    const char* what;
    int want;
    std::function<Bytes(const FtAp&)> resp;
  } rows[] = {
      {"no MDE", -5, [](const FtAp& a) { return cat({a.rsne(a.pmk_r0_name), a.fte(0, FtAp::sub(3, kR0kh))}); }},
      {"other MDID", -5,
       [](const FtAp& a) { return cat({a.rsne(a.pmk_r0_name), el(54, hex("a1b301")), a.fte(0, {})}); }},
      {"no FTE", -1, [](const FtAp& a) { return cat({a.rsne(a.pmk_r0_name), a.mde()}); }},
      {"FTE of 81", -1,
       [](const FtAp& a) {
         // The fixed part is 2 + 16 + 32 + 32 = 82 bytes. Dropping the last SNonce byte and
         // setting the length to 81 keeps the element readable but one byte short.
         Bytes f = a.fte(0, {});
         f.pop_back();
         f[1] = 81;
         return cat({a.rsne(a.pmk_r0_name), a.mde(), f});
       }},
      {"other SNonce", -7,
       [](const FtAp& a) {
         // The copy keeps the valid PMKR0Name and key holder ids, so the changed SNonce byte is
         // the one thing left to refuse.
         FtAp b = a;
         b.snonce[0] ^= 1;
         return cat({b.rsne(b.pmk_r0_name), b.mde(), b.fte(0, cat({FtAp::sub(1, kR1kh), FtAp::sub(3, kR0kh)}))});
       }},
      {"no R0KH-ID", -8,
       [](const FtAp& a) { return cat({a.rsne(a.pmk_r0_name), a.mde(), a.fte(0, FtAp::sub(1, kR1kh))}); }},
      {"other R0KH-ID", -9,
       [](const FtAp& a) {
         return cat({a.rsne(a.pmk_r0_name), a.mde(), a.fte(0, cat({FtAp::sub(1, kR1kh), FtAp::sub(3, str("r0"))}))});
       }},
      {"no R1KH-ID", -10,
       [](const FtAp& a) { return cat({a.rsne(a.pmk_r0_name), a.mde(), a.fte(0, FtAp::sub(3, kR0kh))}); }},
      {"other PMKID", -11,
       [](const FtAp& a) {
         return cat({a.rsne(pattern(16, 1)), a.mde(), a.fte(0, cat({FtAp::sub(1, kR1kh), FtAp::sub(3, kR0kh)}))});
       }},
      {"two PMKIDs", -11,
       [](const FtAp& a) {
         return cat({a.rsne(a.pmk_r0_name, 2), a.mde(), a.fte(0, cat({FtAp::sub(1, kR1kh), FtAp::sub(3, kR0kh)}))});
       }},
      {"R1KH-ID of 5 bytes", -4,
       [](const FtAp& a) {
         return cat({a.rsne(a.pmk_r0_name), a.mde(), a.fte(0, cat({FtAp::sub(1, hex("0200000001")), FtAp::sub(3, kR0kh)}))});
       }},
      {"FTE of exactly 82 parses", -8,
       [](const FtAp& a) { return cat({a.rsne(a.pmk_r0_name), a.mde(), a.fte(0, {})}); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    Start(ap);
    // The rows hold functions rather than bytes because the FTE has to echo the SNonce of the
    // session that Start has just made.
    const Bytes resp = r.resp(ap);
    EXPECT_EQ(r.want, suppl_ft_auth_resp(ctx_.get(), resp.data(), (uint32_t)resp.size(), nullptr, 0, kAp.data()));
    EXPECT_EQ(0, S()->keys_pending);
  }
  SetUp();
  Start(ap);
  // The response built next is a valid one, so -3 comes from the AKM alone.
  S()->akm = 0x2;  // not an FT AKM
  const Bytes resp = AuthResp(ap);
  EXPECT_EQ(-3, suppl_ft_auth_resp(ctx_.get(), resp.data(), (uint32_t)resp.size(), nullptr, 0, kAp.data()));
  EXPECT_EQ(-1, suppl_ft_auth_resp(ctx_.get(), resp.data(), (uint32_t)resp.size(), nullptr, 0, kOwn.data()))
      << "no session for another peer";
}

// The reassociation response's validation codes, each from a valid response
// with one thing changed (the AP's MIC recomputed unless the MIC is the fault).
TEST_F(SupplFt, ReassociationResponseCodes) {
  const Bytes ap_x = hex("20"), own_x = hex("21");
  const struct {
    const char* what;
    int want;
    bool rsnxe;  // own and AP RSNXE known
    std::function<void(const FtAp&, Resp&)> mutate;
  } rows[] = {
      {"no MDE", -3, false,
       [](const FtAp&, Resp& r) {
         // With the MDE gone, the count drops to 2 for the RSNE and FTE that remain, so the
         // missing element is refused and not a wrong count.
         r.md.clear();
         r.count = 2;
       }},
      {"other MDID", -3, false, [](const FtAp&, Resp& r) { r.md = el(54, hex("000001")); }},
      {"no R0KH-ID", -7, false, [](const FtAp&, Resp& r) { r.ft_subs = FtAp::sub(1, kR1kh); }},
      {"other R0KH-ID", -8, false,
       [](const FtAp&, Resp& r) { r.ft_subs = cat({FtAp::sub(1, kR1kh), FtAp::sub(3, str("x"))}); }},
      {"no R1KH-ID", -9, false, [](const FtAp&, Resp& r) { r.ft_subs = FtAp::sub(3, kR0kh); }},
      {"other R1KH-ID", -10, false,
       [](const FtAp&, Resp& r) { r.ft_subs = cat({FtAp::sub(1, hex("020000000000")), FtAp::sub(3, kR0kh)}); }},
      {"PMKR0Name instead of PMKR1Name", -11, false, [](const FtAp& a, Resp& r) { r.rsn = a.rsne(a.pmk_r0_name); }},
      {"RSNXE while none known", -17, false, [&](const FtAp&, Resp& r) { r.rsnxe = el(244, ap_x); }},
      {"RSNXE missing", -17, true, [](const FtAp&, Resp&) {}},
      {"RSNXE differs", -17, true, [](const FtAp&, Resp& r) { r.rsnxe = el(244, hex("22")); }},
      {"RSNXE used while none known", -18, false, [](const FtAp&, Resp& r) { r.rsnxe_used = true; }},
      {"RSNXE counted and in the MIC", 0, true,
       [&](const FtAp&, Resp& r) {
         r.rsnxe = el(244, ap_x);
         r.rsnxe_used = true;
         r.mic_rsnxe = true;
         r.count = 4;
       }},
      {"RSNXE left out of the MIC", -14, true,
       [&](const FtAp&, Resp& r) {
         r.rsnxe = el(244, ap_x);
         r.rsnxe_used = true;
         r.count = 4;
       }},
      {"no count and no RIC", 0, false, [](const FtAp&, Resp& r) { r.count = 0; }},
      {"a RIC counted and in the MIC", 0, false,
       [](const FtAp&, Resp& r) {
         r.ric = cat({el(57, hex("01010000")), el(13, hex("00"))});
         r.count = 5;
       }},
      {"an element past the counted RIC is outside the MIC", -14, false,
       [](const FtAp&, Resp& r) {
         // Count 5 covers RSNE, MDE, FTE and the first two RIC elements. The model signs all three
         // RIC elements while the station stops at the count, so the two MICs differ.
         r.ric = cat({el(57, hex("01010000")), el(13, hex("00")), el(13, hex("01"))});
         r.count = 5;
       }},
      {"wrong MIC", -14, false, [](const FtAp&, Resp& r) { r.bad_mic = true; }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    FtAp ap(kFtPsk);
    Start(ap, 0, r.rsnxe ? own_x : Bytes{}, r.rsnxe ? ap_x : Bytes{});
    ASSERT_EQ(0, Auth(ap));
    Resp resp = DefaultResp(ap);
    r.mutate(ap, resp);
    EXPECT_EQ(r.want, Reassoc(Build(ap, resp)));
    EXPECT_EQ(r.want == 0 ? 165 : 161, S()->state);
  }
}

// GTK and IGTK sub-elements: the length rules, and the IGTK with its IPN.
TEST_F(SupplFt, WrappedGroupKeys) {
  FtAp ap(kFtPsk);
  const Bytes gtk = pattern(16, 3);
  {
    Start(ap);
    ASSERT_EQ(0, Auth(ap));
    Bytes sub = GtkSub(ap, gtk, 1, 16);
    EXPECT_EQ(35, sub[1]) << "a 16-byte key gives a sub-element of 35";
    // Length and body shrink together, so the element still parses but holds 23 bytes of wrapped
    // key instead of 24.
    sub[1] = 34;
    sub.pop_back();
    EXPECT_EQ(-15, Reassoc(Build(ap, DefaultResp(ap, sub))));
  }
  {
    SetUp();
    Start(ap);
    ASSERT_EQ(0, Auth(ap));
    EXPECT_EQ(-15, Reassoc(Build(ap, DefaultResp(ap, GtkSub(ap, gtk, 1, 32))))) << "key length byte not CCMP's";
  }
  {
    SetUp();
    Start(ap);
    ASSERT_EQ(0, Auth(ap));
    Bytes sub = GtkSub(ap, gtk, 1, 16);
    // This breaks the key wrap's integrity check. Build signs the damaged bytes, so the FTE's MIC
    // still matches and the code is -15 rather than -14.
    sub.back() ^= 1;
    EXPECT_EQ(-15, Reassoc(Build(ap, DefaultResp(ap, sub)))) << "unwrap failure";
  }
  const Bytes igtk = pattern(16, 4), ipn = hex("a1a2a3a4a5a6");
  // Key ids 4, 5 and 1024 are accepted and 6 is refused. 1024 is sent as 00 04, so it comes out
  // right only if both bytes of the id are read. The last row has a good id and a sub-element one
  // byte short.
  const struct {
    uint16_t id;
    int len_adjust;
    int want;
  } rows[] = {{4, 0, 0}, {5, 0, 0}, {1024, 0, 0}, {6, 0, -16}, {4, -1, -16}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    SetUp();
    Start(ap, 0x20);
    ASSERT_EQ(0, Auth(ap));
    // The body is 2 + 6 + 1 + 24 = 33 bytes, or 32 in the shortened row.
    Bytes isub = FtAp::sub(4, cat({le16(r.id), ipn, {16}, ap.wrap(igtk)}));
    if (r.len_adjust) {
      isub.pop_back();
      isub[1] = (uint8_t)(isub[1] + r.len_adjust);
    }
    Resp resp = DefaultResp(ap, GtkSub(ap, gtk, 1, 16));
    resp.ft_subs = cat({resp.ft_subs, isub});
    EXPECT_EQ(r.want, Reassoc(Build(ap, resp)));
    if (r.want == 0) {
      EXPECT_EQ(igtk, Bytes(S()->igtk, S()->igtk + 16));
      EXPECT_EQ(r.id, S()->igtk_key_id);
      EXPECT_EQ(SUPPL_KEY_PTK | SUPPL_KEY_GTK | SUPPL_KEY_IGTK, S()->keys_pending);
      // The IPN slots are indexed by id - 4, giving 0 and 1. For 1024 the index would be 1020, so
      // its IPN is not looked up.
      if (r.id == 4 || r.id == 5) {
        EXPECT_EQ(ipn, Bytes(S()->igtk_pn[r.id - 4], S()->igtk_pn[r.id - 4] + 6));
      }
    }
  }
}

// RIC counting in the parser: RSNE, MDE, FTE and two RIC elements.
TEST_F(SupplFt, RicCountingAndTheSha384MicLimit) {
  FtAp ap(kFtPsk);
  // No session is started here; the SNonce is filled in by hand so that the FTE has its full 82
  // bytes.
  ap.snonce = pattern(32, 1);
  const Bytes ric = cat({el(57, hex("01010000")), el(13, pattern(55, 2))});
  const struct {
    uint8_t count;
    int want;
  } rows[] = {{5, 0}, {6, -1}, {3, -1}, {2, -1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.count);
    // Three elements plus two of RIC make 5. A count of 6 promises one more than is present, 3
    // leaves the RIC uncounted, and 2 does not even cover RSNE, MDE and FTE.
    const Bytes b = cat({ap.rsne(pattern(16, 1)), ap.mde(), ap.fte(r.count, {}), ric});
    wpa_ft_ies p;
    EXPECT_EQ(r.want, wpa_ft_parse_ies(b.data(), (uint32_t)b.size(), &p, 0));
    if (r.want == 0) {
      EXPECT_EQ(ric.size(), p.ric_len);
      EXPECT_EQ(2u, p.ric_count);
    }
  }
  // The SHA-384 MIC takes at most eight parts: with a RIC it has nine.
  FtAp ap3(kFt8021xSha384);
  ap3.snonce = pattern(32, 1);
  const Bytes key = pattern(24, 6), rsn = ap3.rsne(pattern(16, 1)), md = ap3.mde(), ft = ap3.fte(5, {});
  uint8_t mic[24];
  // Accepted although the FTE counts five and no RIC is passed: the MIC function works on the
  // parts it is given and does not hold them against the count.
  EXPECT_EQ(0, wpa_ft_mic(key.data(), 24, kOwn.data(), kAp.data(), 5, rsn.data(), (uint32_t)rsn.size(), md.data(),
                          (uint32_t)md.size(), ft.data(), (uint32_t)ft.size(), nullptr, 0, nullptr, 0, mic));
  EXPECT_EQ(-1, wpa_ft_mic(key.data(), 24, kOwn.data(), kAp.data(), 5, rsn.data(), (uint32_t)rsn.size(), md.data(),
                           (uint32_t)md.size(), ft.data(), (uint32_t)ft.size(), ric.data(), (uint32_t)ric.size(),
                           nullptr, 0, mic));
  EXPECT_EQ(-1, wpa_ft_mic(key.data(), 20, kOwn.data(), kAp.data(), 5, rsn.data(), (uint32_t)rsn.size(), md.data(),
                           (uint32_t)md.size(), ft.data(), (uint32_t)ft.size(), nullptr, 0, nullptr, 0, mic))
      << "a key of another length";
}

// The RIC given by the caller goes into the request after the FTE, counted
// and covered by the MIC; the element budget of 500 bytes holds.
TEST_F(SupplFt, RicInTheRequestAndTheBudget) {
  FtAp ap(kFtPsk);
  Start(ap);
  const Bytes ric = cat({el(57, hex("01010000")), el(13, pattern(55, 2))});
  ASSERT_EQ(0, Auth(ap, ric));
  const Bytes req = ies();
  const Bytes rsn = find(req, 48), md = find(req, 54);
  Bytes ft = find(req, 55);
  EXPECT_EQ(5, ft[3]);
  EXPECT_EQ(ric, Bytes(req.end() - (long)ric.size(), req.end()));
  const Bytes got(ft.begin() + 4, ft.begin() + 20);
  // With a 16-byte MIC the field is bytes 4 to 19; it has to be zero before the model recomputes
  // the value saved in got.
  std::fill(ft.begin() + 4, ft.begin() + 20, 0);
  EXPECT_EQ(ap.mic(5, rsn, md, ft, ric), got);

  // 48-byte R0KH-ID: 48 + RIC + 199 may not pass 500.
  const Bytes r0kh48 = pattern(48, 7);
  SetUp();
  // The model still derives with kR0kh, so its PMKR0Name does not match this session's. That is
  // harmless here, as the calls below check just the size limit.
  Start(ap, 0, {}, {}, r0kh48);
  const Bytes big_ok = el(57, pattern(251, 1));  // 253 bytes: 500 exactly
  EXPECT_EQ(0, wpa_ft_gen_req_ies(S(), nullptr, ap.pmk_r0_name.data(), nullptr, 0, kAp.data(), big_ok.data(),
                                  (uint32_t)big_ok.size(), nullptr));
  // The element is 254 bytes, and 48 + 254 + 199 = 501 is one past the budget.
  const Bytes big = el(57, pattern(252, 1));
  EXPECT_EQ(-1, wpa_ft_gen_req_ies(S(), nullptr, ap.pmk_r0_name.data(), nullptr, 0, kAp.data(), big.data(),
                                   (uint32_t)big.size(), nullptr));
}

// FT without an AKM: the MDE alone, then the MDE with the caller's RIC.
TEST_F(SupplFt, OpenMobilityDomainCarriesTheMdeOnly) {
  FtAp ap(kFtPsk);
  // Start still passes an XXKey and an R0KH-ID, so it is the AKM of 0 that makes the station leave
  // out RSNE and FTE.
  ap.a.akm = 0;
  Start(ap);
  EXPECT_EQ(cat({{54, 3}, kMdid, {0}}), ies());
  const Bytes ric = el(57, hex("01000000"));
  const Bytes other = el(54, hex("000000"));
  EXPECT_NE(0, suppl_ft_auth_resp(ctx_.get(), other.data(), (uint32_t)other.size(), nullptr, 0, kAp.data()));
  const Bytes resp = cat({el(1, hex("82")), ap.mde()});
  EXPECT_EQ(0, suppl_ft_auth_resp(ctx_.get(), resp.data(), (uint32_t)resp.size(), ric.data(), (uint32_t)ric.size(),
                                  kAp.data()));
  // The capability byte stays 0 although the AP's MDE says 1, while the keyed exchange takes over
  // the AP's value.
  EXPECT_EQ(cat({{54, 3}, kMdid, {0}, ric}), ies());
  // A foreign MDID is refused without ending the attempt, since the right response is accepted on
  // the same session next.
  EXPECT_EQ(-3, Reassoc(other));
  EXPECT_EQ(0, Reassoc(resp));
  EXPECT_EQ(165, S()->state);
  EXPECT_EQ(0, S()->keys_pending);
}

// Start: a second one for the same peer is refused, and host lengths beyond
// the session's fields are refused instead of copied.
TEST_F(SupplFt, StartRefusals) {
  FtAp ap(kFtPsk);
  Start(ap);
  suppl_ft_req r = {};
  r.role = 1;
  r.peer_addr = kAp.data();
  EXPECT_EQ(255u, _suppl_auth_init_ft(ctx_.get(), &r, &peer_));
  // A fresh context has a free session, so the refusals below come from the lengths and not from
  // an existing session.
  SetUp();
  const Bytes ssid33 = pattern(33, 1);
  r.ssid = ssid33.data();
  r.ssid_len = 33;
  EXPECT_EQ(255u, _suppl_auth_init_ft(ctx_.get(), &r, &peer_));
  EXPECT_EQ(0u, ctx_->session.in_use);
  // The SSID length is made valid again so that the R0KH-ID length is tested on its own: 48 starts
  // in the budget test, 49 is refused. r0kh_id is still null, so the refusal has to come before
  // any copy.
  r.ssid_len = 0;
  r.r0kh_id_len = 49;
  EXPECT_EQ(255u, _suppl_auth_init_ft(ctx_.get(), &r, &peer_));
  // Starting from 7 shows that the function itself writes 0 when there is no session.
  uint32_t n = 7;
  EXPECT_EQ(nullptr, suppl_get_ft_ies(ctx_.get(), kAp.data(), &n));
  EXPECT_EQ(0u, n);
}

}  // namespace
