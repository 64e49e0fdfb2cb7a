// CCKM fast roaming against a scripted CCKM access point: the request
// element's MIC (HMAC-SHA1 for RSN, HMAC-MD5 for WPA, keyed with the KRK),
// the PTK from the BTK by the IEEE 802.11 PRF, the response's MIC under the
// new KCK and the group key wrapped (CCMP) or RC4-encrypted (TKIP), all
// computed here with OpenSSL.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "tests/wlan/crypto/ossl_oracle.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/mywpa_common.h"
#include "wlan/suppl/suppl_auth.h"

namespace {

using oracle::Bytes;
using oracle::cat;
using oracle::hex;
using oracle::pattern;

const Bytes kOwn = hex("020000003301"), kAp = hex("020000004402");
const Bytes kOwnRsn = hex("30140100000fac040100000fac040100004096000000");
const Bytes kApRsn = hex("30140100000fac040100000fac040100004096000c00");
const Bytes kApWpa = hex("dd160050f20101000050f20201000050f202010000409600");
const Bytes kKrk = pattern(16, 1), kBtk = pattern(32, 2);
constexpr uint64_t kTs = 0x0102030405060708ull;

Bytes le(uint64_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back((uint8_t)(v >> (8 * i)));
  return b;
}
Bytes mic8(bool wpa, const Bytes& key, const Bytes& msg) {
  Bytes m = oracle::hmac(wpa ? "MD5" : "SHA1", key, msg);
  m.resize(8);
  return m;
}

struct CckmAp {
  CckmAp(bool w, uint32_t p, uint32_t g, const Bytes& e) : wpa(w), pairwise(p), group(g), ap_elem(e) {}
  bool wpa;
  uint32_t pairwise, group;
  Bytes ap_elem;  // the element the AP's MIC covers
  Bytes ptk, kck, kek;
  Bytes raw_enc;          // sent as the encrypted key when set
  bool corrupt = false;   // flips a byte of the encrypted key (the MIC still covers it)
  void derive(const Bytes& rn) {
    const size_t tk = pairwise == 0x8 ? 32 : 16;
    ptk = oracle::prf_reference(kBtk, nullptr, cat({rn, kAp}), 32 + tk);
    kck.assign(ptk.begin(), ptk.begin() + 16);
    kek.assign(ptk.begin() + 16, ptk.begin() + 32);
  }
  Bytes encrypt_gk(const Bytes& rn, const Bytes& gtk) const {
    if (pairwise == 0x10) return oracle::cipher(oracle::aes_wrap(16), true, kek, {}, gtk, true);
    Bytes s = oracle::rc4(cat({rn, kek}), cat({Bytes(256, 0), gtk}));
    return Bytes(s.begin() + 256, s.end());
  }
  // The response element; `gk_len` overrides the length field when nonzero.
  Bytes response(uint32_t rn_val, const Bytes& gtk, uint8_t key_id, int gk_len = -1, uint8_t type = 0) {
    const Bytes rn = le(rn_val, 4);
    derive(rn);
    Bytes enc = !raw_enc.empty() ? raw_enc : gtk.empty() ? Bytes() : encrypt_gk(rn, gtk);
    if (corrupt) enc[0] ^= 1;
    const uint32_t gl = gk_len >= 0 ? (uint32_t)gk_len : (uint32_t)enc.size();
    const Bytes mid = cat({rn, {0x00, key_id}, pattern(8, 9), le(gl, 2)});  // bytes 6 to 21
    const Bytes mic = mic8(wpa, kck, cat({kOwn, ap_elem, mid, enc}));
    const Bytes body = cat({{0x00, 0x40, 0x96, type}, mid, mic, enc});
    return cat({{156, (uint8_t)body.size()}, body});
  }
};

class SupplCckm : public ::testing::Test {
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
  void Start(uint8_t proto, uint8_t pairwise, uint8_t group, const Bytes* ap_rsn, const Bytes* ap_wpa,
             uint16_t akm = 0x4000) {
    suppl_cckm_req r = {};
    r.role = 1;
    r.protocol = proto;
    r.pairwise_cipher = pairwise;
    r.group_cipher = group;
    r.akm = akm;
    r.peer_addr = kAp.data();
    r.timestamp = kTs;
    r.bssid = kAp.data();
    r.own_ie = kOwnRsn.data();
    r.own_ie_len = (uint8_t)kOwnRsn.size();
    r.ap_rsn_ie = ap_rsn ? ap_rsn->data() : nullptr;
    r.ap_rsn_ie_len = ap_rsn ? (uint8_t)ap_rsn->size() : 0;
    r.ap_wpa_ie = ap_wpa ? ap_wpa->data() : nullptr;
    r.ap_wpa_ie_len = ap_wpa ? (uint8_t)ap_wpa->size() : 0;
    r.krk = kKrk.data();
    r.btk = kBtk.data();
    ASSERT_EQ(0u, _suppl_auth_init_cckm(ctx_.get(), &r, &peer_));
  }
  Bytes ReqIe() {
    uint32_t n = 0;
    const uint8_t* p = suppl_get_cckm_ie(ctx_.get(), kAp.data(), &n);
    return p ? Bytes(p, p + n) : Bytes();
  }
  int Resp(const Bytes& e) { return suppl_cckm_resp(ctx_.get(), e.data(), (uint32_t)e.size(), kAp.data()); }
  std::unique_ptr<suppl_ctx> ctx_;
  wlan_vdev vdev_;
  wlan_peer peer_;
};

// The request element of each protocol: layout, request number 2 and the
// MIC the AP recomputes with the KRK.
TEST_F(SupplCckm, RequestElementCarriesTheKrkMic) {
  for (uint8_t proto : {2, 1}) {
    SCOPED_TRACE(proto);
    SetUp();
    Start(proto, 0x10, 0x10, &kApRsn, nullptr);
    const Bytes ie = ReqIe();
    ASSERT_EQ(26u, ie.size());
    const Bytes head = cat({{156, 24, 0x00, 0x40, 0x96, 0x00}, le(kTs, 8), le(2, 4)});
    EXPECT_EQ(head, Bytes(ie.begin(), ie.begin() + 18));
    const Bytes want = mic8(proto == 1, kKrk, cat({kOwn, kAp, kOwnRsn, le(kTs, 8), le(2, 4)}));
    EXPECT_EQ(want, Bytes(ie.begin() + 18, ie.end()));
  }
  SetUp();
  Start(2, 0x10, 0x10, &kApRsn, nullptr, 0x2);
  EXPECT_TRUE(ReqIe().empty()) << "no element without the CCKM AKM";
}

// Responses: the group key by key unwrap (CCMP) or RC4 (TKIP), the PTK from
// the BTK, and the AP element the MIC covers when the protocol's is missing.
TEST_F(SupplCckm, ResponseGivesPtkAndGroupKey) {
  const struct {
    const char* what;
    uint8_t proto, pairwise, group;
    const Bytes *ap_rsn, *ap_wpa, *mic_elem;
    size_t gtk_len;
  } rows[] = {
      {"RSN, CCMP, wrapped", 2, 0x10, 0x10, &kApRsn, &kApWpa, &kApRsn, 16},
      {"WPA, TKIP, RC4", 1, 0x8, 0x8, &kApRsn, &kApWpa, &kApWpa, 32},
      {"RSN without the AP's RSN element: its WPA element", 2, 0x10, 0x10, nullptr, &kApWpa, &kApWpa, 16},
      {"neither AP element: the own one", 2, 0x10, 0x10, nullptr, nullptr, &kOwnRsn, 16},
      {"group cipher none", 2, 0x10, 0x1, &kApRsn, nullptr, &kApRsn, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    Start(r.proto, r.pairwise, r.group, r.ap_rsn, r.ap_wpa);
    CckmAp ap(r.proto == 1, r.pairwise, r.group, *r.mic_elem);
    const Bytes gtk = pattern(r.gtk_len, 7);
    ASSERT_EQ(0, Resp(ap.response(2, gtk, 1)));
    EXPECT_EQ(165, S()->state);
    EXPECT_EQ(ap.ptk, Bytes(S()->ptk, S()->ptk + ap.ptk.size()));
    if (r.gtk_len) {
      EXPECT_EQ(gtk, Bytes(S()->gtk, S()->gtk + r.gtk_len));
      EXPECT_EQ(1, S()->gtk_key_id);
      EXPECT_EQ(SUPPL_KEY_PTK | SUPPL_KEY_GTK, S()->keys_pending);
    } else {
      EXPECT_EQ(SUPPL_KEY_PTK, S()->keys_pending);
    }
  }
}

TEST_F(SupplCckm, ResponseRefusals) {
  const Bytes gtk = pattern(16, 7);
  const struct {
    const char* what;
    int want;
    std::function<Bytes(CckmAp&)> resp;
    bool ptk_cleared;
  } rows[] = {
      {"type 1", -2, [&](CckmAp& a) { return a.response(2, gtk, 1, -1, 1); }, false},
      {"another identifier", -2,
       [&](CckmAp& a) {
         Bytes b = a.response(2, gtk, 1);
         b[0] = 221;
         return b;
       },
       false},
      {"group key longer than the element", -3, [&](CckmAp& a) { return a.response(2, gtk, 1, 25); }, true},
      {"MIC mismatch", -3,
       [&](CckmAp& a) {
         Bytes b = a.response(2, gtk, 1);
         b[25] ^= 1;
         return b;
       },
       true},
      {"group key of 33", -1,
       [&](CckmAp& a) {
         a.raw_enc = pattern(33, 1);
         return a.response(2, gtk, 1);
       },
       false},
      {"unwrap fails", -1,
       [&](CckmAp& a) {
         a.corrupt = true;
         return a.response(2, gtk, 1);
       },
       false},
      {"too short for its fields", -3,
       [&](CckmAp& a) {
         const Bytes b = a.response(2, gtk, 1);
         return Bytes(b.begin(), b.begin() + 29);
       },
       false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    Start(2, 0x10, 0x10, &kApRsn, nullptr);
    CckmAp ap(false, 0x10, 0x10, kApRsn);
    EXPECT_EQ(r.want, Resp(r.resp(ap)));
    EXPECT_NE(165, S()->state);
    if (r.ptk_cleared) {
      EXPECT_EQ(Bytes(48, 0), Bytes(S()->ptk, S()->ptk + 48));
    }
  }
  EXPECT_EQ((int)0x80000001u, suppl_cckm_resp(ctx_.get(), kApRsn.data(), 10, kOwn.data())) << "no session";
}

}  // namespace
