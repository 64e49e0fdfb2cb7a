// The offloaded supplicant's handshake against the scripted authenticator:
// WPA2-PSK with CCMP (key wrap, GTK and IGTK KDEs), WPA with TKIP (RC4 key
// data, group message 1), 802.1X SHA-256 (AES-CMAC, PMK cached at message
// 1) and Suite B 192 (HMAC-SHA384, 24-byte MIC). The authenticator derives
// the PTK and checks every MIC itself; what the station posts to the MLME
// is read from the MLME's thread message as it arrives.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "buf/wlan_buf.h"
#include "core/sim_core.h"
#include "os/cmnos_time.h"
#include "os/wlan_fw_config.h"
#include "tests/support/fw_boot.h"
#include "tests/wlan/suppl/authenticator.h"
#include "os/cmnos_thread_msg.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/m1_m4_frame.h"
#include "wlan/suppl/suppl_auth.h"
#include "wlan/suppl/suppl_pmk_cache.h"

namespace {

using auth_test::Authenticator;
using auth_test::key_info;
using oracle::Bytes;
using oracle::cat;
using oracle::pattern;

struct Sent {
  Bytes eth;  // the Ethernet header
  Bytes eapol;
  uint32_t rate, retries;
};
std::vector<Sent> g_sent;
std::vector<std::pair<uint32_t, uint32_t>> g_offld;  // vdev, on
uint32_t g_wakes;

int rec_send(wlan_vdev*, wlan_peer*, uint32_t, wlan_buf_desc* b, uint32_t rate, uint32_t retries, void*) {
  g_sent.push_back({Bytes(b->data, b->data + 14), Bytes(b->data + 14, b->data + b->length), rate, retries});
  wlan_buf_recycle_buffers(b);
  return 0;
}
int rec_reg(uint32_t client, uint32_t vdev, wlan_suppl_data_rx_fn, void*) {
  EXPECT_EQ(8u, client);
  g_offld.push_back({vdev, 1});
  return 0;
}
void rec_dereg(uint32_t, uint32_t vdev) { g_offld.push_back({vdev, 0}); }
void rec_wake(uint32_t reason, const uint8_t*, uint32_t) {
  EXPECT_EQ(24u, reason);
  ++g_wakes;
}
const wlan_suppl_dev_ops kDevOps = {rec_send, nullptr};
const wlan_suppl_offld_ops kOffldOps = {rec_reg, rec_dereg, nullptr, nullptr, rec_wake};

// What the station posted to the MLME: message 52 as the MLME's thread
// receives it (sub-type, vdev id at 4, peer at 5-10, then the body),
// decoded by a handler of this test registered for the message.
struct Posts {
  uint32_t codes[32];
  uint32_t n_codes;
  uint8_t blocks[8][56];
  uint32_t n_blocks;
  uint32_t n_material, kck_len, kek_len;
  uint8_t kck[24], kek[64], replay[8];
  uint32_t last_status;
};
Posts g_posts;
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
void rec_msg52(void*, void* buf, uint16_t len) {
  const auto* m = static_cast<const uint8_t*>(buf);
  ASSERT_GE(len, 16u);
  Posts& r = g_posts;
  switch (le32(m)) {
    case 0:  // key material: lengths at 12-13, KCK at 14, KEK at 38, replay counter at 166
      ASSERT_EQ(196u, len);
      ++r.n_material;
      r.kck_len = m[12];
      r.kek_len = m[13];
      std::memcpy(r.kck, m + 14, 24);
      std::memcpy(r.kek, m + 38, 64);
      std::memcpy(r.replay, m + 166, 8);
      break;
    case 1:  // the 56-byte key record at 12
      ASSERT_EQ(68u, len);
      std::memcpy(r.blocks[r.n_blocks++ % 8], m + 12, 56);
      break;
    case 2: r.last_status = le32(m + 12); break;
    case 4: r.codes[r.n_codes++ % 32] = le32(m + 12); break;
    default: ADD_FAILURE() << "sub-type " << le32(m);
  }
}

struct KeyBlock {
  uint32_t index, group;
  Bytes seq;
  uint32_t cipher, len;
  Bytes key;
};
KeyBlock block(uint32_t i) {
  const uint8_t* b = g_posts.blocks[i];
  KeyBlock k;
  std::memcpy(&k.index, b, 4);
  std::memcpy(&k.group, b + 4, 4);
  k.seq.assign(b + 8, b + 16);
  std::memcpy(&k.cipher, b + 16, 4);
  k.len = b[20];
  k.key.assign(b + 21, b + 53);
  return k;
}

class Handshake : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    wlan_buf_init(0);
    g_sent.clear();
    g_offld.clear();
    g_wakes = 0;
    g_posts = {};
    wlan_thread_msg_handler_register_var_len_buf(52, rec_msg52);
    wlan_suppl_dev_register(&kDevOps);
    wlan_suppl_offld_register(&kOffldOps);
    dev_ = std::make_unique<wlan_dev>();
    std::memset(dev_.get(), 0, sizeof(wlan_dev));
    ctx_ = static_cast<suppl_ctx*>(wlan_suppl_module_init(dev_.get()));
    ASSERT_NE(nullptr, ctx_);
    std::memset(&vdev_, 0, sizeof vdev_);
    std::memset(&peer_, 0, sizeof peer_);
    vdev_.id = 3;
    std::memcpy(vdev_.mac_addr, a_.spa.data(), 6);
    std::memcpy(peer_.mac_addr, a_.aa.data(), 6);
    peer_.vdev = &vdev_;
  }
  // A fresh row of a table: no session, nothing recorded.
  void Reset() {
    if (ctx_->session.in_use) suppl_session_stop(&ctx_->session);
    g_sent.clear();
    g_posts = {};
    a_ = Authenticator();
  }
  void TearDown() override {
    if (ctx_ && ctx_->session.in_use) suppl_session_stop(&ctx_->session);
    wlan_suppl_dev_register(nullptr);
    wlan_suppl_offld_register(nullptr);
  }
  // The own element of the association request: RSN (48) or WPA (221).
  Bytes OwnIe() const {
    if (a_.proto == 1) return {0xdd, 0x16, 0x00, 0x50, 0xf2, 0x01, 0x01, 0x00, 0x00, 0x50, 0xf2, 0x02, 0x01, 0x00,
                               0x00, 0x50, 0xf2, 0x02, 0x01, 0x00, 0x00, 0x50, 0xf2, 0x02};
    return {0x30, 0x14, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x04, 0x01, 0x00, 0x00, 0x0f,
            0xac, 0x04, 0x01, 0x00, 0x00, 0x0f, 0xac, (uint8_t)(a_.akm == 0x80 ? 5 : a_.akm == 0x20000 ? 12 : 2),
            0x00, 0x00};
  }
  void Start(bool pmk = true, uint8_t use_cache = 0, uint32_t pass_through = 0, uint32_t mgmt = 0) {
    own_ie_ = OwnIe();
    suppl_auth_req r = {};
    r.role = 1;
    r.protocol = a_.proto;
    r.pairwise_cipher = a_.pairwise;
    r.group_cipher = a_.group;
    r.group_mgmt_cipher = mgmt;
    r.akm = a_.akm;
    r.peer_addr = a_.aa.data();
    r.pmk = pmk ? a_.pmk.data() : nullptr;
    r.pmk_len = (uint8_t)a_.pmk.size();
    r.own_ie = own_ie_.data();
    r.use_pmk_cache = use_cache;
    r.pass_through = pass_through;
    _suppl_auth_init_auth(ctx_, &r, &peer_);
  }
  uint32_t Rx(Bytes f) { return _suppl_auth_proc_recv_frm(ctx_, a_.aa.data(), f.data(), (uint16_t)f.size(), 0, 0); }
  void PmkReady() { suppl_status_event(ctx_, a_.aa.data(), 0, 0); }
  uint8_t State() const { return ctx_->session.state; }
  // Runs messages 1 to 4 with key data `kd`; true when message 4 verified.
  bool FourWay(const Bytes& kd) {
    Rx(a_.m1());
    PmkReady();
    if (g_sent.size() != 1 || !a_.take_m2(g_sent[0].eapol)) return false;
    ++a_.replay;
    Rx(a_.m3(kd));
    return g_sent.size() == 2 && a_.mic_ok(g_sent[1].eapol);
  }
  std::vector<uint32_t> Codes() const {
    return std::vector<uint32_t>(g_posts.codes, g_posts.codes + g_posts.n_codes);
  }

  Authenticator a_;
  Bytes own_ie_;
  std::unique_ptr<wlan_dev> dev_;
  suppl_ctx* ctx_ = nullptr;
  wlan_vdev vdev_;
  wlan_peer peer_;
};

TEST_F(Handshake, Wpa2PskCcmpFourWayInstallsEachKeyOnce) {
  Start(true);
  EXPECT_EQ(SUPPL_ST_WAIT_M1, State());
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{3, 1}}), g_offld) << "EAPOL offload of the vdev";
  // Message 1 before the PMK is ready: nothing sent until event 185.
  EXPECT_EQ(1u, Rx(a_.m1()));
  EXPECT_EQ(SUPPL_ST_M1_RCVD, State());
  EXPECT_TRUE(g_sent.empty());
  PmkReady();
  ASSERT_EQ(1u, g_sent.size());
  PmkReady();
  EXPECT_EQ(1u, g_sent.size()) << "a second PMK-ready sends nothing";
  const Sent m2 = g_sent[0];
  EXPECT_EQ(cat({a_.aa, a_.spa, Bytes{0x88, 0x8e}}), m2.eth);
  EXPECT_EQ(16u, m2.rate);
  EXPECT_EQ(10u, m2.retries);
  EXPECT_EQ(0x010a, key_info(m2.eapol)) << "MIC, pairwise, version 2";
  ASSERT_TRUE(a_.take_m2(m2.eapol)) << "message 2's MIC";
  EXPECT_EQ(own_ie_, Bytes(m2.eapol.begin() + 99, m2.eapol.end())) << "own RSN element as key data";
  EXPECT_EQ((size_t)(99 + own_ie_.size()), m2.eapol.size());
  EXPECT_EQ(SUPPL_ST_WAIT_M3, State());

  ++a_.replay;
  const Bytes gtk = pattern(16, 30);
  EXPECT_EQ(1u, Rx(a_.m3(Authenticator::gtk_kde(gtk, 2))));
  ASSERT_EQ(2u, g_sent.size());
  const Bytes& m4 = g_sent[1].eapol;
  EXPECT_EQ(0x030a, key_info(m4)) << "MIC, Secure, pairwise, version 2";
  EXPECT_EQ(99u, m4.size());
  EXPECT_TRUE(a_.mic_ok(m4));
  EXPECT_EQ(Bytes({0, 0, 0, 0, 0, 0, 0, 2}), Bytes(m4.begin() + 9, m4.begin() + 17)) << "replay counter";
  EXPECT_EQ(SUPPL_ST_DONE, State());
  EXPECT_EQ((std::vector<uint32_t>{1, 6}), Codes());
  // The keys: PTK (the TK) and the GTK, once; KCK, KEK and replay counter for the rekey offload.
  ASSERT_EQ(2u, g_posts.n_blocks);
  const KeyBlock p = block(0), g = block(1);
  EXPECT_EQ(0u, p.index);
  EXPECT_EQ(0u, p.group);
  EXPECT_EQ(16u, p.len);
  EXPECT_EQ(a_.tk(), Bytes(p.key.begin(), p.key.begin() + 16));
  EXPECT_EQ(2u, g.index);
  EXPECT_EQ(1u, g.group);
  EXPECT_EQ(gtk, Bytes(g.key.begin(), g.key.begin() + 16));
  EXPECT_EQ(Bytes({0, 0, 0, 0, 0, 0, 0, 2}), g.seq);
  EXPECT_EQ(1u, g_posts.n_material);
  EXPECT_EQ(a_.kck(), Bytes(g_posts.kck, g_posts.kck + 16));
  EXPECT_EQ(a_.kek(), Bytes(g_posts.kek, g_posts.kek + 16));

  // A repeated message 3 is answered again but installs nothing.
  ++a_.replay;
  EXPECT_EQ(1u, Rx(a_.m3(Authenticator::gtk_kde(gtk, 2))));
  ASSERT_EQ(3u, g_sent.size());
  EXPECT_TRUE(a_.mic_ok(g_sent[2].eapol));
  EXPECT_EQ(2u, g_posts.n_blocks);
  // A group rekey: group message 2 (no pairwise bit), the new GTK installed.
  ++a_.replay;
  const Bytes gtk2 = pattern(16, 31);
  EXPECT_EQ(1u, Rx(a_.g1(Authenticator::gtk_kde(gtk2, 1))));
  ASSERT_EQ(4u, g_sent.size());
  EXPECT_EQ(0x0302, key_info(g_sent[3].eapol));
  EXPECT_TRUE(a_.mic_ok(g_sent[3].eapol));
  EXPECT_EQ(2u, g_sent[3].retries) << "a reply to a group message";
  ASSERT_EQ(3u, g_posts.n_blocks) << "the rekeyed GTK is installed";
  const KeyBlock g2 = block(2);
  EXPECT_EQ(1u, g2.index);
  EXPECT_EQ(1u, g2.group);
  EXPECT_EQ(gtk2, Bytes(g2.key.begin(), g2.key.begin() + 16));
  // The same group message again: answered, the key not installed twice.
  ++a_.replay;
  EXPECT_EQ(1u, Rx(a_.g1(Authenticator::gtk_kde(gtk2, 1))));
  ASSERT_EQ(5u, g_sent.size());
  EXPECT_EQ(3u, g_posts.n_blocks);
  // The same key under another index is a new key.
  ++a_.replay;
  EXPECT_EQ(1u, Rx(a_.g1(Authenticator::gtk_kde(gtk2, 2))));
  ASSERT_EQ(4u, g_posts.n_blocks);
  EXPECT_EQ(2u, block(3).index);
}

TEST_F(Handshake, RepeatedMessageOneRestartsWithTheSameSnonce) {
  Start(true);
  PmkReady();
  Rx(a_.m1());
  ASSERT_EQ(1u, g_sent.size());
  a_.anonce = pattern(32, 40);
  Rx(a_.m1());
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ(Bytes(g_sent[0].eapol.begin() + 17, g_sent[0].eapol.begin() + 49),
            Bytes(g_sent[1].eapol.begin() + 17, g_sent[1].eapol.begin() + 49));
  ASSERT_TRUE(a_.take_m2(g_sent[1].eapol)) << "the PTK of the new ANonce";
  ++a_.replay;
  Rx(a_.m3(Authenticator::gtk_kde(pattern(16, 1), 1)));
  ASSERT_EQ(3u, g_sent.size());
  EXPECT_TRUE(a_.mic_ok(g_sent[2].eapol));
}

TEST_F(Handshake, IgtkKdeIdentifiers) {
  const struct {
    uint16_t id;
    bool accepted;
    uint32_t index;
  } rows[] = {{4, true, 4}, {5, true, 5}, {1024, true, 255}, {1280, true, 255}, {6, false, 0}, {3, false, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    Reset();
    Start(true, 0, 0, 0x20);
    const Bytes gtk = pattern(16, 2), igtk = pattern(16, 3), ipn = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(r.accepted, FourWay(cat({Authenticator::gtk_kde(gtk, 1), Authenticator::igtk_kde(igtk, r.id, ipn)})));
    if (!r.accepted) {
      EXPECT_EQ(1u, g_sent.size()) << "the whole frame refused";
      EXPECT_EQ(0u, g_posts.n_blocks);
      continue;
    }
    ASSERT_EQ(3u, g_posts.n_blocks);
    const KeyBlock k = block(2);
    EXPECT_EQ(r.index, k.index);
    EXPECT_EQ(16u, k.len);
    EXPECT_EQ(igtk, Bytes(k.key.begin(), k.key.begin() + 16));
    EXPECT_EQ(r.id <= 5 ? Bytes({1, 2, 3, 4, 5, 6, 0, 0}) : Bytes(8, 0), k.seq) << "IPN only for 4 and 5";
  }
}

// The key data length comes from the frame: one that runs past the body
// the frame declares is refused before anything is decrypted.
TEST_F(Handshake, ShortMessageThreeWithLongKeyDataRefused) {
  Start(true);
  Rx(a_.m1());
  PmkReady();
  ASSERT_TRUE(a_.take_m2(g_sent.at(0).eapol));
  ++a_.replay;
  Bytes m3 = a_.m3(Authenticator::gtk_kde(pattern(16, 5), 1));
  const uint32_t kd = m3[98];
  // Body and frame cut 16 bytes short of the key data's end.
  const uint32_t body = 95 + kd - 16;
  m3[2] = (uint8_t)(body >> 8);
  m3[3] = (uint8_t)body;
  m3.resize(4 + body);
  EXPECT_EQ(1u, Rx(m3));
  EXPECT_EQ(1u, g_sent.size()) << "nothing answered";
  EXPECT_EQ(SUPPL_ST_WAIT_M3, State());
  EXPECT_EQ(0u, g_posts.n_blocks);
  // The body declared shorter than the frame: still refused.
  Bytes m3b = a_.m3(Authenticator::gtk_kde(pattern(16, 5), 1));
  m3b[2] = (uint8_t)(body >> 8);
  m3b[3] = (uint8_t)body;
  Rx(m3b);
  EXPECT_EQ(1u, g_sent.size());
  // The whole frame goes through.
  EXPECT_EQ(1u, Rx(a_.m3(Authenticator::gtk_kde(pattern(16, 5), 1))));
  EXPECT_EQ(2u, g_sent.size());
}

TEST_F(Handshake, WrongMicOrAnonceDropsMessageThree) {
  Start(true);
  Rx(a_.m1());
  PmkReady();
  ASSERT_TRUE(a_.take_m2(g_sent.at(0).eapol));
  ++a_.replay;
  Bytes bad = a_.m3(Authenticator::gtk_kde(pattern(16, 5), 1));
  bad[81] ^= 1;
  EXPECT_EQ(1u, Rx(bad));
  const Bytes good_anonce = a_.anonce;
  a_.anonce = pattern(32, 77);
  Rx(a_.m3(Authenticator::gtk_kde(pattern(16, 5), 1)));
  a_.anonce = good_anonce;
  EXPECT_EQ(1u, g_sent.size());
  EXPECT_EQ(SUPPL_ST_WAIT_M3, State());
  Rx(a_.m3(Authenticator::gtk_kde(pattern(16, 5), 1)));
  EXPECT_EQ(2u, g_sent.size());
}

TEST_F(Handshake, WpaTkipRc4GroupKey) {
  a_.proto = 1;
  a_.pairwise = 0x8;
  a_.group = 0x8;
  Start(true);
  Rx(a_.m1());
  PmkReady();
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(0x0109, key_info(g_sent[0].eapol)) << "MIC, pairwise, version 1";
  EXPECT_EQ(254, g_sent[0].eapol[4]);
  ASSERT_TRUE(a_.take_m2(g_sent[0].eapol)) << "HMAC-MD5";
  // WPA message 3: no Secure, the WPA element in the clear.
  ++a_.replay;
  Rx(a_.frame(auth_test::kInstall | auth_test::kAck | auth_test::kMic | auth_test::kPairwise | 1, a_.anonce,
              own_ie_));
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ(0x0109, key_info(g_sent[1].eapol));
  EXPECT_TRUE(a_.mic_ok(g_sent[1].eapol));
  EXPECT_EQ(SUPPL_ST_WAIT_GTK, State());
  ASSERT_EQ(1u, g_posts.n_blocks);
  const Bytes tk = a_.tk();
  const KeyBlock p = block(0);
  EXPECT_EQ(cat({Bytes(tk.begin(), tk.begin() + 16), Bytes(tk.begin() + 24, tk.end()),
                 Bytes(tk.begin() + 16, tk.begin() + 24)}),
            p.key)
      << "the MIC keys swapped";
  // Group message 1, key index 2, the GTK RC4-encrypted with IV || KEK.
  ++a_.replay;
  const Bytes gtk = pattern(32, 50), iv = pattern(16, 51);
  Rx(a_.frame(auth_test::kAck | auth_test::kMic | auth_test::kSecure | (2 << 4) | 1, {}, a_.rc4(iv, gtk), iv));
  ASSERT_EQ(3u, g_sent.size());
  EXPECT_EQ(0x0301, key_info(g_sent[2].eapol)) << "group message 2: version only";
  EXPECT_TRUE(a_.mic_ok(g_sent[2].eapol));
  EXPECT_EQ(SUPPL_ST_DONE, State());
  ASSERT_EQ(2u, g_posts.n_blocks);
  const KeyBlock g = block(1);
  EXPECT_EQ(2u, g.index);
  EXPECT_EQ(32u, g.len);
  EXPECT_EQ(cat({Bytes(gtk.begin(), gtk.begin() + 16), Bytes(gtk.begin() + 24, gtk.end()),
                 Bytes(gtk.begin() + 16, gtk.begin() + 24)}),
            g.key);
}

TEST_F(Handshake, Ieee8021xSha256CmacAndPmkCachedAtMessageOne) {
  a_.akm = 0x80;
  Start(true, 1);
  Rx(a_.m1());
  PmkReady();
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(0x010b, key_info(g_sent[0].eapol));
  ASSERT_TRUE(a_.take_m2(g_sent[0].eapol)) << "AES-CMAC over the KDF-SHA256 PTK";
  suppl_pmk_cache_req q = {};
  suppl_pmk_rec_put(&q, SUPPL_PMK_REC_LOOKUP, SUPPL_PMK_LOOKUP_BSSID);
  suppl_pmk_rec_set_bssid(&q, a_.aa.data());
  ASSERT_EQ(1u, suppl_pmk_cache_lookup_ctx(&q));
  EXPECT_EQ(a_.pmk, Bytes(q.b + 8, q.b + 8 + 32));
  ++a_.replay;
  Rx(a_.m3(Authenticator::gtk_kde(pattern(16, 5), 1)));
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ(0x030b, key_info(g_sent[1].eapol));
  EXPECT_TRUE(a_.mic_ok(g_sent[1].eapol));

  // A new session for the same AP takes the cached PMK.
  suppl_session_stop(&ctx_->session);
  const Bytes cached = a_.pmk;
  a_.pmk = pattern(32, 99);  // the start request's PMK differs
  Start(true, 1);
  EXPECT_EQ(0, std::memcmp(ctx_->session.pmk, cached.data(), 32));
  EXPECT_EQ(0, ctx_->session.flags & 0x2);
}

TEST_F(Handshake, SuiteB192UsesTwentyFourByteMic) {
  a_.akm = 0x20000;
  a_.pairwise = a_.group = 0x100;
  a_.pmk = pattern(48, 60);
  Start(true);
  Rx(a_.m1());
  PmkReady();
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(0x0108, key_info(g_sent[0].eapol));
  ASSERT_TRUE(a_.take_m2(g_sent[0].eapol)) << "HMAC-SHA384";
  ++a_.replay;
  const Bytes gtk = pattern(32, 61);
  Rx(a_.m3(Authenticator::gtk_kde(gtk, 1)));
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ(107u, g_sent[1].eapol.size());
  EXPECT_TRUE(a_.mic_ok(g_sent[1].eapol));
  ASSERT_EQ(2u, g_posts.n_blocks);
  EXPECT_EQ(gtk, block(1).key) << "32-byte GCMP-256 group key";
  EXPECT_EQ(24u, g_posts.kck_len);
  EXPECT_EQ(32u, g_posts.kek_len);
}

TEST_F(Handshake, InvalidFramesEndTheSessionMalformedOnesDoNot) {
  Start(true);
  // A key frame with a body length of 94: left to the host, the session goes on.
  Bytes m1 = a_.m1();
  m1[3] = 94;
  EXPECT_EQ(0u, Rx(m1));
  EXPECT_TRUE(ctx_->session.in_use);
  // An EAP packet (type 0): status 4, the session ends, the frame goes to the host.
  EXPECT_EQ(2u, Rx(Bytes{1, 0, 0, 4, 1, 1, 0, 4}));
  EXPECT_FALSE(ctx_->session.in_use);
  EXPECT_EQ(4u, g_posts.last_status);
  EXPECT_EQ((std::pair<uint32_t, uint32_t>{3, 0}), g_offld.back()) << "offload deregistered";
  // A frame for a peer without a session is not consumed.
  EXPECT_EQ(0u, Rx(a_.m1()));
  // A pass-through session hands every key frame to the host.
  Start(true, 0, 1);
  EXPECT_EQ(2u, Rx(a_.m1()));
  EXPECT_FALSE(ctx_->session.in_use);
  EXPECT_TRUE(g_sent.empty());
}

TEST_F(Handshake, ClassificationTable) {
  const Bytes nonce(32, 1);
  const struct {
    uint32_t proto;
    uint16_t info;
    uint32_t kd;
    uint32_t ev;
  } rows[] = {
      {2, auth_test::kAck | 0x0a, 0, 176},
      {2, auth_test::kAck | auth_test::kMic | auth_test::kSecure | 0x0a, 8, 178},
      {2, auth_test::kAck | auth_test::kMic | 0x0a, 8, 187},  // RSN without Secure
      {1, auth_test::kAck | auth_test::kMic | 0x09, 8, 178},  // WPA message 3
      {2, auth_test::kAck | auth_test::kMic | auth_test::kSecure | 0x02, 8, 180},
      {1, auth_test::kAck | auth_test::kMic | 0x01, 8, 187},
      {2, auth_test::kMic | 0x0a, 8, 177},
      {2, auth_test::kMic | auth_test::kSecure | 0x0a, 0, 179},
      {2, auth_test::kMic | 0x0a, 0, 187},
      {1, auth_test::kMic | 0x09, 0, 179},
      {2, 0x0a, 0, 187},
  };
  for (const auto& r : rows) {
    a_.proto = r.proto;
    const Bytes f = a_.frame(r.info, nonce, Bytes(r.kd, 0));
    EXPECT_EQ(r.ev, eapol_key_classify(f.data(), (uint32_t)f.size(), r.proto, 0x2))
        << std::hex << "info 0x" << r.info << " proto " << r.proto;
  }
  // Body length 95 in a 99-byte frame is classified; 94, or one past the frame, is malformed.
  Bytes f = a_.frame(auth_test::kAck | 0x0a, nonce, {});
  EXPECT_EQ(176u, eapol_key_classify(f.data(), 99, 2, 0x2));
  f[3] = 94;
  EXPECT_EQ(186u, eapol_key_classify(f.data(), 99, 2, 0x2));
  f[3] = 96;
  EXPECT_EQ(186u, eapol_key_classify(f.data(), 99, 2, 0x2));
  f[3] = 95;
  EXPECT_EQ(186u, eapol_key_classify(f.data(), 3, 2, 0x2));
  EXPECT_EQ(186u, eapol_key_classify(nullptr, 99, 2, 0x2));
  // SHA-256 AKMs need version 3; Suite B 192 needs room for its 24-byte MIC.
  EXPECT_EQ(186u, eapol_key_classify(f.data(), 99, 2, 0x80));
  EXPECT_EQ(186u, eapol_key_classify(f.data(), 99, 2, 0x20000));
}

TEST_F(Handshake, KeyDataOverTwoHundredBytesRefused) {
  Start(true);
  ASSERT_TRUE(FourWay(Authenticator::gtk_kde(pattern(16, 5), 1)));
  ++a_.replay;
  // 200 wrapped bytes are taken, 208 are not.
  Bytes big = Authenticator::gtk_kde(pattern(16, 6), 1);
  big.resize(192, 0);  // wraps to 200
  EXPECT_EQ(1u, Rx(a_.g1(big)));
  EXPECT_EQ(3u, g_sent.size());
  ++a_.replay;
  big.resize(200, 0);  // wraps to 208
  Rx(a_.g1(big));
  EXPECT_EQ(3u, g_sent.size());
}

TEST_F(Handshake, MicFailureReportsAndCountermeasures) {
  for (uint32_t gap : {59999u, 60000u}) {
    SCOPED_TRACE(gap);
    Reset();
    Start(true);
    ASSERT_TRUE(FourWay(Authenticator::gtk_kde(pattern(16, 5), 1)));
    sim::clock_advance_us(1000000);
    _suppl_auth_proc_recv_frm(ctx_, a_.aa.data(), nullptr, 0, SUPPL_EV_MIC_FAILURE, 0);
    ASSERT_EQ(3u, g_sent.size());
    EXPECT_EQ(0x0f01, key_info(g_sent[2].eapol)) << "MIC, Secure, Error, Request";
    EXPECT_TRUE(a_.mic_ok(g_sent[2].eapol));
    sim::clock_advance_us((uint64_t)gap * 1000);
    _suppl_auth_proc_recv_frm(ctx_, a_.aa.data(), nullptr, 0, SUPPL_EV_MIC_FAILURE, 0);
    EXPECT_EQ(4u, g_sent.size());
    EXPECT_EQ(gap < 60000 ? 1u : 0u, ctx_->session.countermeasures);
  }
}

TEST_F(Handshake, HostStatusDelaysOrStopsAndTimeoutFails) {
  Start(true);
  ASSERT_TRUE(FourWay(Authenticator::gtk_kde(pattern(16, 5), 1)));
  suppl_status_event(ctx_, a_.aa.data(), 1, 500);
  EXPECT_TRUE(ctx_->session.in_use) << "deletion delayed 500 ms";
  EXPECT_TRUE(ctx_->session.del_flags & 1);
  suppl_status_event(ctx_, a_.aa.data(), 1, 900);
  EXPECT_TRUE(ctx_->session.in_use);
  // A second start while the session waits for its deletion replaces it.
  Start(true);
  EXPECT_EQ(SUPPL_ST_WAIT_M1, State());
  // Status 2 and above are ignored; status 1 with no delay stops at once.
  suppl_status_event(ctx_, a_.aa.data(), 2, 0);
  EXPECT_TRUE(ctx_->session.in_use);
  suppl_status_event(ctx_, a_.aa.data(), 1, 0);
  EXPECT_FALSE(ctx_->session.in_use);
  // The handshake timeout: status 8 and the session stops.
  Start(true);
  Rx(a_.m1());
  PmkReady();
  EXPECT_EQ(0u, _suppl_auth_proc_recv_frm(ctx_, a_.aa.data(), nullptr, 0, SUPPL_EV_TIMEOUT, 0));
  EXPECT_EQ(8u, g_posts.last_status);
  EXPECT_FALSE(ctx_->session.in_use);
}

TEST_F(Handshake, EapolHookPassesOtherEthertypes) {
  Start(true);
  PmkReady();
  Bytes eth = cat({a_.spa, a_.aa, Bytes{0x08, 0x00}, a_.m1()});
  EXPECT_EQ(0u, suppl_eapol_rx(ctx_, eth.data(), (uint32_t)eth.size(), 0));
  EXPECT_TRUE(g_sent.empty());
  eth[12] = 0x88;
  eth[13] = 0x8e;
  EXPECT_EQ(1u, suppl_eapol_rx(ctx_, eth.data(), (uint32_t)eth.size(), 0));
  EXPECT_EQ(1u, g_sent.size());
  // With the receive record's flag word set the host is woken as well.
  a_.anonce = pattern(32, 41);
  eth = cat({a_.spa, a_.aa, Bytes{0x88, 0x8e}, a_.m1()});
  EXPECT_EQ(4u, suppl_eapol_rx(ctx_, eth.data(), (uint32_t)eth.size(), 1));
  EXPECT_EQ(1u, g_wakes);
}

TEST_F(Handshake, OversizedStartRefused) {
  // 48 bytes of request, 6 of address, 64 of PMK, 32 of block: an element
  // of 71 bytes (2 + 69) would make 221.
  Bytes ie(71, 0);
  ie[0] = 48;
  ie[1] = 69;
  const Bytes pmk = pattern(64, 1), blk(32, 0);
  suppl_auth_req r = {};
  r.role = 1;
  r.peer_addr = a_.aa.data();
  r.pmk = pmk.data();
  r.pmk_len = 64;
  r.block32 = blk.data();
  r.own_ie = ie.data();
  EXPECT_EQ(-1, suppl_auth_init_auth_mt(ctx_, &r, &peer_));
}

}  // namespace
