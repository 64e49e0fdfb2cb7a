// FILS in the supplicant: the response's FILS Session, Key Confirmation and
// Key Delivery checks, the (re)association request encrypted and the
// response decrypted with AES-SIV (OpenSSL's AES-SIV is the access point),
// the EAP key hand-out and the ERP attribute walk.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "tests/wlan/crypto/ossl_oracle.h"
#include "wlan/suppl/suppl_auth.h"

namespace {

using oracle::Bytes;
using oracle::cat;
using oracle::hex;
using oracle::pattern;

const Bytes kOwn = hex("020000005501"), kAp = hex("020000006602");

class SupplFils : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    ctx_ = static_cast<suppl_ctx*>(wlan_suppl_module_init(nullptr));
    ASSERT_NE(nullptr, ctx_);
    ctx_->session = suppl_session{};
    suppl_session* s = suppl_session_alloc(ctx_);
    ASSERT_NE(nullptr, s);
    std::memcpy(s->peer_addr, kAp.data(), 6);
    std::memcpy(s->mode.fils.fils_session, session_.data(), 8);
    std::memcpy(s->snonce, snonce_.data(), 32);
    std::memcpy(s->anonce, anonce_.data(), 32);
    std::memcpy(s->mode.fils.kek, kek_.data(), kek_.size());
    s->mode.fils.kek_len = (uint32_t)kek_.size();
  }
  suppl_session* S() { return &ctx_->session; }
  suppl_ctx* ctx_ = nullptr;
  const Bytes session_ = hex("0102030405060708"), snonce_ = pattern(32, 1), anonce_ = pattern(32, 2);
  const Bytes kek_ = pattern(32, 3);
};

TEST_F(SupplFils, SessionAndKeyConfirmation) {
  const struct {
    Bytes elem;
    uint32_t want;
  } sessions[] = {
      {cat({{255, 9, 4}, session_}), 0},
      {cat({{255, 10, 4}, session_, {0}}), 0x8000000a},  // first 8 bytes match, length 10
      {cat({{255, 9, 4}, hex("0102030405060709")}), 0x8000000a},
  };
  for (const auto& r : sessions) EXPECT_EQ(r.want, suppl_frmparse_fils_session(r.elem.data(), kAp.data()));
  EXPECT_EQ(0x8000000au, suppl_frmparse_fils_session(sessions[0].elem.data(), kOwn.data())) << "no session";

  const Bytes ka = pattern(32, 4);
  std::memcpy(S()->mode.fils.key_auth, ka.data(), 32);
  S()->mode.fils.key_auth_len = 32;
  EXPECT_EQ(0u, suppl_parse_fils_key_confirm_ie(cat({{255, 33, 7}, ka}).data(), kAp.data()));
  Bytes bad = ka;
  bad[31] ^= 1;
  EXPECT_EQ(0x8000000au, suppl_parse_fils_key_confirm_ie(cat({{255, 33, 7}, bad}).data(), kAp.data()));
  EXPECT_EQ(0x8000000au, suppl_parse_fils_key_confirm_ie(cat({{255, 32, 7}, ka}).data(), kAp.data()));
}

// Key Delivery: Key RSC, then KDEs; the GTK KDE's length rule.
TEST_F(SupplFils, KeyDelivery) {
  const Bytes rsc = hex("1122334455667788"), gtk = pattern(16, 5);
  auto kd = [](const Bytes& body) { return cat({{255, (uint8_t)(body.size() + 1), 7}, body}); };
  const Bytes gtk_kde = cat({{0xdd, 22, 0x00, 0x0f, 0xac, 0x01, 0x02, 0x00}, gtk});
  const Bytes igtk_kde = cat({{0xdd, 28, 0x00, 0x0f, 0xac, 0x09}, pattern(24, 6)});
  const struct {
    const char* what;
    Bytes elem;
    uint32_t avail;
    uint32_t want;
    bool gtk;
  } rows[] = {
      {"RSC only", kd(rsc), 100, 0, false},
      {"IGTK KDE skipped, GTK taken", kd(cat({rsc, igtk_kde, gtk_kde})), 100, 0, true},
      {"GTK KDE one byte short", kd(cat({rsc, {0xdd, 21, 0x00, 0x0f, 0xac, 0x01, 0x02, 0x00},
                                          Bytes(gtk.begin(), gtk.end() - 1)})),
       100, 32768, false},
      {"not a KDE", kd(cat({rsc, {0x30, 2, 1, 0}})), 100, 8192, false},
      {"KDE past the end", kd(cat({rsc, {0xdd, 30, 0, 0x0f, 0xac, 1}})), 100, 32768, false},
      {"shorter than the RSC", kd(hex("11223344556677")), 100, 32768, false},
      {"longer than available", kd(cat({rsc, gtk_kde})), 20, 32768, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    EXPECT_EQ(r.want, suppl_parse_fils_key_delivery_ie(r.elem.data(), r.avail, 16, kAp.data()));
    EXPECT_EQ(r.gtk ? SUPPL_KEY_GTK : 0, S()->keys_pending);
    if (r.gtk) {
      EXPECT_EQ(gtk, Bytes(S()->gtk, S()->gtk + 16));
      EXPECT_EQ(2, S()->gtk_key_id);
    }
    if (r.want == 0) {
      EXPECT_EQ(rsc, Bytes(S()->replay_counter, S()->replay_counter + 8));
    }
  }
}

// The request after the FILS Session element is encrypted as the AP
// decrypts it: AAD own address, AP address, SNonce, ANonce (16 bytes each)
// and the frame up to the position.
TEST_F(SupplFils, RequestEncryptedAsTheAccessPointExpects) {
  const Bytes head = cat({pattern(28, 7), {255, 9, 4}, session_});
  for (size_t pt_len : {size_t(300), size_t(496)}) {
    SCOPED_TRACE(pt_len);
    const Bytes pt = pattern(pt_len, 8);
    Bytes frame = cat({head, pt, Bytes(16, 0)});
    ASSERT_EQ(0, suppl_encrypt_reassoc_fils(frame.data(), frame.data() + head.size(),
                                            (uint32_t)(head.size() + pt.size()), kOwn.data(), kAp.data()));
    const Bytes want = oracle::siv_encrypt(
        kek_, {kOwn, kAp, Bytes(snonce_.begin(), snonce_.begin() + 16), Bytes(anonce_.begin(), anonce_.begin() + 16), head},
        pt);
    EXPECT_EQ(cat({head, want}), frame);
  }
  // Host-configured bytes could make the plaintext too long: refused, the
  // frame unchanged.
  const Bytes pt = pattern(497, 8);
  Bytes frame = cat({head, pt, Bytes(16, 0)});
  const Bytes before = frame;
  EXPECT_EQ(-1, suppl_encrypt_reassoc_fils(frame.data(), frame.data() + head.size(),
                                           (uint32_t)(head.size() + pt.size()), kOwn.data(), kAp.data()));
  EXPECT_EQ(before, frame);
}

// The response from the AP: AAD AP address, own address, ANonce, SNonce,
// the frame up to the position; 528 encrypted bytes is the most.
TEST_F(SupplFils, ResponseDecrypted) {
  const Bytes head = cat({pattern(30, 9), {255, 9, 4}, session_});
  for (size_t pt_len : {size_t(40), size_t(512)}) {
    SCOPED_TRACE(pt_len);
    const Bytes pt = pattern(pt_len, 10);
    const Bytes ct = oracle::siv_encrypt(
        kek_, {kAp, kOwn, Bytes(anonce_.begin(), anonce_.begin() + 16), Bytes(snonce_.begin(), snonce_.begin() + 16), head},
        pt);
    Bytes frame = cat({head, ct});
    ASSERT_EQ(16, suppl_decrypt_reassoc_fils(frame.data(), frame.data() + head.size(), (uint32_t)frame.size(),
                                             kOwn.data(), kAp.data()));
    EXPECT_EQ(pt, Bytes(frame.begin() + (long)head.size(), frame.end() - 16));
  }
  const Bytes pt = pattern(100, 10);
  Bytes ct = oracle::siv_encrypt(kek_, {kAp, kOwn, Bytes(anonce_.begin(), anonce_.begin() + 16),
                                        Bytes(snonce_.begin(), snonce_.begin() + 16), head}, pt);
  ct[20] ^= 1;
  Bytes frame = cat({head, ct});
  const Bytes before = frame;
  EXPECT_EQ(-1, suppl_decrypt_reassoc_fils(frame.data(), frame.data() + head.size(), (uint32_t)frame.size(),
                                           kOwn.data(), kAp.data()));
  EXPECT_EQ(before, frame);
  Bytes big = cat({head, pattern(529, 1)});
  EXPECT_EQ(-1, suppl_decrypt_reassoc_fils(big.data(), big.data() + head.size(), (uint32_t)big.size(), kOwn.data(),
                                           kAp.data()))
      << "more than 512 bytes of plaintext";
  Bytes tiny = cat({head, pattern(15, 1)});
  EXPECT_EQ(-1, suppl_decrypt_reassoc_fils(tiny.data(), tiny.data() + head.size(), (uint32_t)tiny.size(), kOwn.data(),
                                           kAp.data()));
}

TEST_F(SupplFils, EapKeyHandOut) {
  const Bytes key = pattern(64, 11);
  std::memcpy(S()->mode.fils.erp_key, key.data(), 64);
  S()->mode.fils.erp_key_len = 32;
  uint8_t out[64] = {};
  EXPECT_EQ(32u, suppl_eap_get_key(out, 33, kAp.data()));
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ(0u, suppl_eap_get_key(out, 32, kAp.data()));
  EXPECT_EQ(Bytes(key.begin(), key.begin() + 32), Bytes(out, out + 32));
}

// RFC 6696 attributes: TV types 2 and 3, TLVs 1, 4-6, 128-132, skipped
// 133-191, anything else ends the walk.
TEST(SupplErp, AttributeWalk) {
  const Bytes nai = {'u', '@', 'r'}, dom = {'d', '.', 'x'};
  const struct {
    const char* what;
    Bytes tlvs;
    int stop;
    int want;
    size_t nai_len, dom_len;
  } rows[] = {
      {"TV, keyName, domain, a skipped TLV, then the end", cat({{2, 1, 2, 3, 4}, {1, 3}, nai, {4, 3}, dom, {140, 1, 0}, {7}}), 0, 0, 3, 3},
      {"two keyName-NAIs", cat({{1, 3}, nai, {1, 3}, nai}), 0, -4, 3, 0},
      {"two keyName-NAIs, stopped at the first", cat({{1, 3}, nai, {1, 3}, nai}), 1, 0, 3, 0},
      {"TV cut short", {3, 1, 2}, 0, -1, 0, 0},
      {"TLV without its length", {5}, 0, -2, 0, 0},
      {"TLV value too long", {128, 5, 1}, 0, -3, 0, 0},
      {"skipped TLV without its length", {133}, 0, -5, 0, 0},
      {"skipped TLV too long", {191, 9}, 0, -6, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    erp_tlvs out;
    EXPECT_EQ(r.want, erp_parse_tlvs(r.tlvs.data(), r.tlvs.data() + r.tlvs.size(), &out, r.stop));
    if (r.want == 0) {
      EXPECT_EQ(r.nai_len, out.keyname_len);
      EXPECT_EQ(r.dom_len, out.domain_len);
      if (r.nai_len) {
        EXPECT_EQ(nai, Bytes(out.keyname, out.keyname + out.keyname_len));
      }
    }
  }
}

}  // namespace
