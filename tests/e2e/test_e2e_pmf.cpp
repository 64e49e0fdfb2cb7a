// Protected management frames of a station: the host installs the IGTK
// (install key, a BIP cipher), enables SA Query (0x35001), and the frames
// of its access point pass the checks or are dropped; the SA Query frames
// the station sends are read back from the air. MICs come from OpenSSL.
#include <gtest/gtest.h>

#ifdef WLAN_TEST_OPENSSL
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/sim_core.h"
#include "e2e_wmi_fixture.h"
#include "ieee80211/ieee80211_frame.h"
#include "tests/support/local_air.h"
#include "wlan/conn/wlan_pmf_offload.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_peer_api.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_mgmt.h"
#include "wmi/wmi_host_roam.h"
#include "wmi/wmi_host_vdev.h"
#include "wmi/wmi_init.h"

namespace e2e {
namespace {
using host::wmi::WmiBringup;
using namespace wmi_host;

constexpr uint8_t kApMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint8_t kStaMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x30};
constexpr uint8_t kOtherAp[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x77};
constexpr uint8_t kBcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr uint32_t kSta = 1;

// Cipher codes of the install-key command.
constexpr uint32_t kCmac128 = 7, kGmac128 = 10, kCmac256 = 13, kGmac256 = 15;

std::vector<uint8_t> Key(size_t n, uint8_t seed) {
  std::vector<uint8_t> k(n);
  for (size_t i = 0; i < n; ++i) k[i] = (uint8_t)(seed + 7 * i);
  return k;
}

// AES-CMAC (16-byte tag) by OpenSSL.
std::vector<uint8_t> Cmac(const std::vector<uint8_t>& key, const std::vector<uint8_t>& msg) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
  EVP_MAC_CTX* c = EVP_MAC_CTX_new(mac);
  std::string cipher = key.size() == 32 ? "AES-256-CBC" : "AES-128-CBC";
  OSSL_PARAM p[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher.data(), 0), OSSL_PARAM_END};
  std::vector<uint8_t> out(16);
  size_t n = 0;
  EXPECT_EQ(1, EVP_MAC_init(c, key.data(), key.size(), p));
  EXPECT_EQ(1, EVP_MAC_update(c, msg.data(), msg.size()));
  EXPECT_EQ(1, EVP_MAC_final(c, out.data(), &n, out.size()));
  EVP_MAC_CTX_free(c);
  EVP_MAC_free(mac);
  return out;
}
// AES-GMAC: GCM with the message as additional data and no plaintext.
std::vector<uint8_t> Gmac(const std::vector<uint8_t>& key, const uint8_t nonce[12], const std::vector<uint8_t>& msg) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EXPECT_EQ(1, EVP_EncryptInit_ex(c, key.size() == 32 ? EVP_aes_256_gcm() : EVP_aes_128_gcm(), nullptr, nullptr,
                                  nullptr));
  EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr));
  EXPECT_EQ(1, EVP_EncryptInit_ex(c, nullptr, nullptr, key.data(), nonce));
  int n = 0;
  EXPECT_EQ(1, EVP_EncryptUpdate(c, nullptr, &n, msg.data(), (int)msg.size()));
  uint8_t dummy[16];
  EXPECT_EQ(1, EVP_EncryptFinal_ex(c, dummy, &n));
  std::vector<uint8_t> tag(16);
  EXPECT_EQ(1, EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag.data()));
  EVP_CIPHER_CTX_free(c);
  return tag;
}

// A group-addressed robust frame of the access point (a broadcast
// deauthentication, reason 3, padded to `body` bytes) with its MMIE (key id,
// IPN, MIC of the cipher) and a 4-byte FCS. `fc1` is the frame-control byte 1
// put on the air (Retry and friends are masked out of the MIC).
std::vector<uint8_t> GroupFrame(uint32_t cipher, const std::vector<uint8_t>& igtk, uint64_t ipn, size_t body = 2,
                                uint16_t key_id = 4, uint8_t fc1 = 0x08) {
  const bool gmac = cipher == kGmac128 || cipher == kGmac256;
  const size_t mic_len = (gmac || (cipher == kCmac256 && igtk.size() == 32)) ? 16 : 8;
  std::vector<uint8_t> f(24, 0);
  f[0] = 0xc0;
  f[1] = fc1;
  std::memcpy(&f[4], kBcast, 6);
  std::memcpy(&f[10], kApMac, 6);
  std::memcpy(&f[16], kApMac, 6);
  std::vector<uint8_t> b(body, 0);
  b[0] = 3;
  for (size_t i = 2; i < body; ++i) b[i] = (uint8_t)i;
  f.insert(f.end(), b.begin(), b.end());
  const size_t mmie = f.size();
  f.push_back(76);
  f.push_back((uint8_t)(8 + mic_len));
  f.push_back((uint8_t)key_id);
  f.push_back((uint8_t)(key_id >> 8));
  for (int i = 0; i < 6; ++i) f.push_back((uint8_t)(ipn >> (8 * i)));
  f.insert(f.end(), mic_len, 0);
  // The MIC's message: FC (masked), addresses 1-3, the body with the MIC zeroed.
  std::vector<uint8_t> msg = {f[0], (uint8_t)(f[1] & 0xc7)};
  msg.insert(msg.end(), f.begin() + 4, f.begin() + 22);
  msg.insert(msg.end(), f.begin() + 24, f.end());
  std::vector<uint8_t> mic;
  if (gmac) {
    uint8_t nonce[12];
    std::memcpy(nonce, kApMac, 6);
    for (int i = 0; i < 6; ++i) nonce[6 + i] = (uint8_t)(ipn >> (8 * (5 - i)));
    mic = Gmac(igtk, nonce, msg);
  } else {
    mic = Cmac(igtk, msg);
  }
  std::memcpy(&f[mmie + 10], mic.data(), mic_len);
  f.insert(f.end(), {0xde, 0xad, 0xbe, 0xef});  // FCS
  return f;
}

// A unicast management frame of `src` to the station: subtype `fc0`,
// protected when `pn` is given (an 8-byte CCMP header carrying it), then `body`
// and an FCS.
std::vector<uint8_t> Unicast(uint8_t fc0, const std::vector<uint8_t>& body, bool prot = false, uint64_t pn = 0,
                             const uint8_t* src = kApMac) {
  std::vector<uint8_t> f(24, 0);
  f[0] = fc0;
  f[1] = prot ? 0x40 : 0;
  std::memcpy(&f[4], kStaMac, 6);
  std::memcpy(&f[10], src, 6);
  std::memcpy(&f[16], src, 6);
  if (prot) {
    const uint8_t h[8] = {(uint8_t)pn, (uint8_t)(pn >> 8), 0, 0x20, (uint8_t)(pn >> 16), (uint8_t)(pn >> 24),
                          (uint8_t)(pn >> 32), (uint8_t)(pn >> 40)};
    f.insert(f.end(), h, h + 8);
  }
  f.insert(f.end(), body.begin(), body.end());
  f.insert(f.end(), {0, 0, 0, 0});
  return f;
}

class Pmf : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    local_air::clear();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 3);
    ASSERT_TRUE(StartWmi(opt));
    ASSERT_TRUE(wmi->send(build_vdev_create(kSta, kVdevSta, 0, kStaMac)));
    wmi->pump();
    RunOn(WLAN_THREAD_RT, [&] {
      bss = wlan_alloc_new_peer(vdev(kSta), kApMac, WLAN_PEER_TYPE_SELF);
      if (bss) bss->state = (uint16_t)((bss->state & ~WLAN_PEER_STATE_ASSOC_MASK) | WLAN_PEER_STATE_ASSOCIATED);
    });
    ASSERT_TRUE(bss && bss->wal);
    VdevStart st;
    st.chan.mhz = st.chan.band_center1 = 2412;
    ASSERT_TRUE(wmi->send(build_vdev_start(kSta, st)));
    wmi->pump();
    ASSERT_TRUE(wmi->send(build_vdev_up(kSta, 1, kApMac)));
    wmi->pump();
    ASSERT_TRUE(sim::wait_idle());
    ASSERT_TRUE(vdev(kSta)->state_flags & WLAN_VDEV_ST_UP);
    ASSERT_TRUE(vdev(kSta)->chan);
    ASSERT_EQ(0, std::memcmp(vdev(kSta)->chan->bssid, kApMac, 6));
    pmf = vdev(kSta)->pmf;
    ASSERT_TRUE(pmf);
    // The pairwise key (CCMP, index 0): protected frames carry its 8-byte header.
    InstallKey k;
    k.vdev = kSta;
    std::memcpy(k.mac, kApMac, 6);
    k.cipher = 3;
    k.key = Key(16, 0x40);
    ASSERT_TRUE(wmi->send(build_install_key(k)));
    ASSERT_TRUE(wmi->wait_event(wmi_host::WMI_VDEV_INSTALL_KEY_COMPLETE_EVENTID));
    ASSERT_TRUE(sim::wait_idle());
    (void)wmi->take_events();
  }

  // The host installs the IGTK (group flag) with cipher `cipher`, key index 4
  // and receive counter `rsc`.
  void InstallIgtk(uint32_t cipher, const std::vector<uint8_t>& key, uint64_t rsc, uint32_t index = 4) {
    InstallKey k;
    k.vdev = kSta;
    std::memcpy(k.mac, kApMac, 6);
    k.key_index = index;
    k.key_flags = 1;
    k.cipher = cipher;
    k.rsc = rsc;
    k.key = key;
    ASSERT_TRUE(wmi->send(build_install_key(k)));
    const auto ev = wmi->wait_event(wmi_host::WMI_VDEV_INSTALL_KEY_COMPLETE_EVENTID);
    ASSERT_TRUE(ev);
    EXPECT_EQ(0u, parse_install_key_complete(*ev)->status);
    ASSERT_TRUE(sim::wait_idle());
  }
  void EnableSaQuery(uint32_t retry_ms, uint32_t max) {
    ASSERT_TRUE(wmi->send(build_pmf_set_sa_query(kSta, retry_ms, max)));
    wmi->pump();
    ASSERT_TRUE(sim::wait_idle());
  }
  // The check's verdict on a received frame (0 goes on, 1 dropped).
  uint32_t Rx(const std::vector<uint8_t>& f, uint32_t status = 0) {
    uint32_t r = 0xff;
    RunOn(WLAN_THREAD_RT, [&] { r = _wlan_pmf_offload_rx_mgmt_handler(bss->wal, f.data(), (uint32_t)f.size(), status); });
    return r;
  }
  uint64_t Ipn() const {
    uint64_t n = 0;
    for (int i = 5; i >= 0; --i) n = n << 8 | pmf->ipn[i];
    return n;
  }
  // The SA Query frames on the air: {action, transaction id}, each decoded.
  std::vector<std::pair<uint8_t, uint16_t>> SaQueries() {
    std::vector<std::pair<uint8_t, uint16_t>> out;
    for (const auto& s : local_air::on_air()) {
      const auto fr = ieee80211::decode(s.bytes);
      if (!fr || !fr->is(ieee80211::Type::Mgmt, ieee80211::kSubAction)) continue;
      EXPECT_EQ(0, std::memcmp(fr->addrs[0].data(), kApMac, 6));
      EXPECT_TRUE(fr->protected_frame);
      // Category, action and id follow the header, or the CCMP header when
      // the frame carries room for one.
      const auto& b = s.bytes;
      const size_t off = b.size() >= 24 + 8 + 4 ? 24 + 8 : 24;
      if (b.size() < off + 4 || b[off] != 8) continue;
      out.push_back({b[off + 1], (uint16_t)(b[off + 2] | b[off + 3] << 8)});
    }
    return out;
  }

  wlan_peer* bss = nullptr;
  wlan_pmf_offload_ctx* pmf = nullptr;
};

// Each BIP cipher: a frame with the next IPN and its MIC passes and moves
// the IPN; the same IPN again, a bad MIC and an older IPN are dropped; the
// MIC ignores Retry, Power Management and More Data.
TEST_F(Pmf, GroupFramesNeedAValidMmieWithARisingIpn) {
  const struct {
    const char* name;
    uint32_t cipher;
    size_t key_len;
  } cases[] = {{"Cmac128", kCmac128, 16}, {"Gmac128", kGmac128, 16}, {"Gmac256", kGmac256, 32},
               {"Cmac256", kCmac256, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto igtk = Key(c.key_len, (uint8_t)c.cipher);
    InstallIgtk(c.cipher, igtk, 255);
    EXPECT_EQ(255u, Ipn());
    EXPECT_EQ(1u, Rx(GroupFrame(c.cipher, igtk, 255))) << "IPN equal to the last accepted one";
    EXPECT_EQ(0u, Rx(GroupFrame(c.cipher, igtk, 256, 2, 4, 0x08 | 0x38))) << "IPN 256 after 255";
    EXPECT_EQ(256u, Ipn());
    auto bad = GroupFrame(c.cipher, igtk, 257);
    bad[25] ^= 1;  // the body changed after the MIC
    EXPECT_EQ(1u, Rx(bad));
    EXPECT_EQ(256u, Ipn()) << "a MIC failure keeps the IPN";
    EXPECT_EQ(0u, Rx(GroupFrame(c.cipher, igtk, 0x10000000000ull)));
    EXPECT_EQ(1u, Rx(GroupFrame(c.cipher, igtk, 257))) << "older than the last accepted";
  }
}

// A GMAC frame of 300 bytes is protected over all of its bytes: a change in
// the byte just before the MMIE fails it.
TEST_F(Pmf, GmacCoversTheWholeFrame) {
  const auto igtk = Key(16, 3);
  InstallIgtk(kGmac128, igtk, 0);
  auto f = GroupFrame(kGmac128, igtk, 1, 300 - 24 - 26 - 4);
  ASSERT_EQ(300u, f.size());
  auto g = f;
  g[300 - 4 - 26 - 1] ^= 0x80;
  EXPECT_EQ(1u, Rx(g));
  EXPECT_EQ(0u, Rx(f));
  EXPECT_EQ(1u, Ipn());
}

// Malformed MMIEs and frames too short for one are dropped without
// touching the IPN; frames of other senders are not ours to judge.
TEST_F(Pmf, MalformedGroupFramesAreDropped) {
  const auto igtk = Key(16, 9);
  InstallIgtk(kCmac128, igtk, 10);
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    uint32_t verdict;
  } cases[] = {
      {"KeyId6", [&] { return GroupFrame(kCmac128, igtk, 11, 2, 6); }, 1},
      {"KeyId5", [&] { return GroupFrame(kCmac128, igtk, 11, 2, 5); }, 0},
      {"WrongElementId", [&] { auto f = GroupFrame(kCmac128, igtk, 12); f[26] = 77; return f; }, 1},
      {"WrongElementLength", [&] { auto f = GroupFrame(kCmac128, igtk, 12); f[27] = 24; return f; }, 1},
      {"NoMmie", [&] { return std::vector<uint8_t>{0xc0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 2, 3, 0x7f, 0,
                                                   0, 0x10, 2, 3, 0x7f, 0, 0, 0x10, 0, 0, 3, 0, 0, 0, 0, 0}; }, 1},
      {"HeaderOnly", [&] { auto f = GroupFrame(kCmac128, igtk, 12); f.resize(24 + 4); return f; }, 1},
      {"OtherSender", [&] { auto f = GroupFrame(kCmac128, igtk, 12); std::memcpy(&f[10], kOtherAp, 6); return f; }, 0},
      {"ShorterThanAHeader", [&] { return std::vector<uint8_t>(20, 0xff); }, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = Ipn();
    EXPECT_EQ(c.verdict, Rx(c.make()));
    if (std::string(c.name) != "KeyId5") {
      EXPECT_EQ(before, Ipn());
    }
  }
  EXPECT_EQ(11u, Ipn());
}

// Installing the same IGTK again keeps the IPN; a new key takes its
// counter; an overlong key changes nothing. Down forgets the key.
TEST_F(Pmf, ReinstallingTheSameIgtkKeepsTheIpn) {
  const auto igtk = Key(16, 1);
  InstallIgtk(kCmac128, igtk, 5);
  EXPECT_EQ(0u, Rx(GroupFrame(kCmac128, igtk, 9)));
  EXPECT_EQ(9u, Ipn());
  InstallIgtk(kCmac128, igtk, 5);
  EXPECT_EQ(9u, Ipn());
  EXPECT_EQ(1u, Rx(GroupFrame(kCmac128, igtk, 9)));
  const auto next = Key(16, 2);
  InstallIgtk(kCmac128, next, 3, 5);
  EXPECT_EQ(3u, Ipn());
  EXPECT_EQ(5u, pmf->igtk_key_idx);
  EXPECT_EQ(0u, Rx(GroupFrame(kCmac128, next, 4, 2, 5)));
  InstallIgtk(kGmac256, Key(40, 3), 0);
  EXPECT_EQ(16u, pmf->igtk_len) << "a 40-byte key is refused";
  ASSERT_TRUE(wmi->send(build_vdev_down(kSta)));
  wmi->pump();
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0u, pmf->igtk_installed);
  EXPECT_EQ(0u, Rx(GroupFrame(kCmac128, next, 3, 2, 5))) << "without an IGTK nothing is checked";
}

// Protected unicast frames: a packet number not above the last one is a
// replay; a decryption failure is dropped. Unprotected robust actions are
// dropped, other categories pass; protected deauthentication passes.
TEST_F(Pmf, UnicastFramesAreCheckedForReplayAndProtection) {
  InstallIgtk(kCmac128, Key(16, 4), 0);
  const std::vector<uint8_t> wnm = {10, 7, 0, 0};
  EXPECT_EQ(0u, Rx(Unicast(0xd0, wnm, true, 0x0102030405ull)));
  EXPECT_EQ(1u, Rx(Unicast(0xd0, wnm, true, 0x0102030405ull)));
  EXPECT_EQ(1u, Rx(Unicast(0xd0, wnm, true, 0x0102030404ull)));
  EXPECT_EQ(2u, pmf->replay_count);
  EXPECT_EQ(0u, Rx(Unicast(0xd0, wnm, true, 0x0102030406ull)));
  EXPECT_EQ(1u, Rx(Unicast(0xd0, wnm, true, 0x0102030407ull), WLAN_PMF_RX_ST_DECRYPT_ERR));
  EXPECT_EQ(0u, Rx(Unicast(0xc0, {1, 0}, true, 0x0102030408ull)));
  const struct {
    uint8_t category;
    uint32_t verdict;
  } actions[] = {{0, 1}, {3, 1}, {4, 0}, {5, 1}, {7, 0}, {8, 1}, {10, 1}, {13, 1}, {14, 1}, {15, 0}, {126, 1}, {127, 0}};
  for (const auto& a : actions) EXPECT_EQ(a.verdict, Rx(Unicast(0xd0, {a.category, 0, 0, 0}))) << (int)a.category;
  EXPECT_EQ(1u, Rx(Unicast(0xd0, {}))) << "an action frame without a category";
  EXPECT_EQ(0u, Rx(Unicast(0x40, {0, 0}))) << "a probe request is not robust";
}

// An unprotected deauthentication with reason 7 starts SA Query; the
// access point's protected response with the first id ends it. Reason 3
// and a second forged frame while it runs start nothing.
TEST_F(Pmf, ForgedDeauthenticationStartsSaQueryAndTheResponseEndsIt) {
  InstallIgtk(kCmac128, Key(16, 5), 0);
  EXPECT_EQ(1u, Rx(Unicast(0xc0, {7, 0})));
  EXPECT_TRUE(SaQueries().empty()) << "SA Query is not enabled yet";
  EnableSaQuery(200, 2);
  EXPECT_EQ(1u, Rx(Unicast(0xc0, {3, 0})));
  EXPECT_TRUE(SaQueries().empty()) << "reason 3";
  EXPECT_EQ(1u, Rx(Unicast(0xa0, {7, 0})));
  EXPECT_EQ(1u, Rx(Unicast(0xc0, {6, 0})));
  auto q = SaQueries();
  ASSERT_EQ(1u, q.size());
  EXPECT_EQ(0u, q[0].first);
  EXPECT_EQ(1u, q[0].second);
  EXPECT_EQ(WLAN_PMF_SAQ_RUNNING, pmf->saq_state);
  EXPECT_EQ(0xa0u, pmf->saq_subtype);
  // A response with an id not yet sent leaves it running; id 1 ends it.
  EXPECT_EQ(1u, Rx(Unicast(0xd0, {8, 1, 3, 0}, true, 1)));
  EXPECT_EQ(WLAN_PMF_SAQ_RUNNING, pmf->saq_state);
  EXPECT_EQ(1u, Rx(Unicast(0xd0, {8, 1, 1, 0}, true, 2)));
  EXPECT_EQ(WLAN_PMF_SAQ_IDLE, pmf->saq_state);
  sim::clock_advance_us(1000000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, SaQueries().size()) << "the timer was stopped";
}

// Without a response the request is repeated each retry interval with the
// next id; after the maximum attempts the procedure fails.
TEST_F(Pmf, SaQueryRetriesThenFails) {
  InstallIgtk(kCmac128, Key(16, 6), 0);
  EnableSaQuery(100, 2);
  EXPECT_EQ(1u, Rx(Unicast(0xc0, {7, 0})));
  for (int i = 0; i < 3; ++i) {
    sim::clock_advance_us(99000);
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ((size_t)i + 1, SaQueries().size()) << "before the interval";
    sim::clock_advance_us(1000);
    ASSERT_TRUE(sim::wait_idle());
  }
  const auto q = SaQueries();
  ASSERT_EQ(3u, q.size());
  for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(i + 1, q[i].second);
  EXPECT_EQ(WLAN_PMF_SAQ_FAILED, pmf->saq_state);
  // The frame is acted on: roaming does not take it over here, so the host
  // hears of the loss (roam event reason 9: deauthentication, reason 7).
  wmi->pump();
  std::vector<std::pair<uint32_t, uint32_t>> losses;
  for (const auto& e : wmi->take_events())
    if (e.id == wmi_host::WMI_ROAM_EVENTID_HOST)
      if (auto re = wmi_host::parse_roam_event(e); re && re->reason == 9) losses.emplace_back(re->notif, re->param);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{9, 7}}), losses);
  // A late response no longer matters; a new forged frame starts again.
  EXPECT_EQ(1u, Rx(Unicast(0xd0, {8, 1, 1, 0}, true, 1)));
  EXPECT_EQ(WLAN_PMF_SAQ_FAILED, pmf->saq_state);
  EXPECT_EQ(1u, Rx(Unicast(0xc0, {7, 0})));
  EXPECT_EQ(WLAN_PMF_SAQ_RUNNING, pmf->saq_state);
  EXPECT_EQ(4u, SaQueries().back().second);
}

// The access point's protected SA Query request is answered with its id;
// a request too short for its id is dropped unanswered.
TEST_F(Pmf, SaQueryRequestIsAnswered) {
  InstallIgtk(kCmac128, Key(16, 7), 0);
  EXPECT_EQ(1u, Rx(Unicast(0xd0, {8, 0, 0x34, 0x12}, true, 1)));
  EXPECT_EQ(1u, Rx(Unicast(0xd0, {8, 0, 0x34}, true, 2)));
  const auto q = SaQueries();
  ASSERT_EQ(1u, q.size());
  EXPECT_EQ(1u, q[0].first);
  EXPECT_EQ(0x1234u, q[0].second);
}

}  // namespace
}  // namespace e2e
#endif  // WLAN_TEST_OPENSSL
