// GTK rekey offload: the host's keys (bounded KEK length, the record array),
// the status record, and group message 1 from the access point answered
// with message 2 (OpenSSL wraps the key data and checks the MICs), with
// replays, pairwise frames, bad MICs and the rekey storm.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "buf/wlan_buf.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "sim/core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "tests/support/wow_cmds.h"
#include "core/sim_diagpkt.h"
#include "wal/core/obj/wal_peer.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/wlan_gtk_offload.h"
#include "wmi/wmi_host.h"

#ifdef WLAN_TEST_OPENSSL
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;
const uint8_t kOwn[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t kAp[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};

struct Captured {
  htc_service* svc = nullptr;
  std::vector<Bytes> events;
  std::vector<Bytes> sent;
  std::vector<uint32_t> sent_options;  // the transmit options word of each send
  int send_result = 0;
};
Captured g;

const wlan_suppl_dev_ops kDevOps = {
    [](wlan_vdev*, wlan_peer*, uint32_t, wlan_buf_desc* b, uint32_t, uint32_t options, void*) -> int {
      g.sent.emplace_back(b->data, b->data + b->length);
      g.sent_options.push_back(options);
      wlan_buf_recycle_buffers(b);
      return g.send_result;
    },
    nullptr};

Bytes Kek() {
  Bytes k(16);
  for (int i = 0; i < 16; ++i) k[i] = (uint8_t)(0x80 + i);
  return k;
}
Bytes Kck() {
  Bytes k(16);
  for (int i = 0; i < 16; ++i) k[i] = (uint8_t)(0x10 + i);
  return k;
}

class GtkOffload : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    wlan_buf_init(0);
    g = {};
    g_htc_ops.register_service = [](htc_handle_t, htc_service* svc) { g.svc = svc; };
    g_htc_ops.return_buffers = [](htc_handle_t, uint32_t, wlan_buf_desc*) {};
    g_htc_ops.recv_buf_reserve = [](htc_handle_t, uint32_t) {};
    g_htc_ops.send_msg = [](htc_handle_t, uint32_t ep, wlan_buf_desc* b) -> int {
      g.events.emplace_back(b->data, b->data + b->length);
      _WMI_SendCompleteHandler(ep, b);
      return 0;
    };
    _WMI_Init(nullptr);
    ASSERT_NE(nullptr, g.svc);
    g.svc->connect(g.svc, 1, nullptr, 0, nullptr, nullptr);
    dev = std::make_unique<wlan_dev>();
    std::memset(dev.get(), 0, sizeof *dev);
    dev->vdev_count = 2;
    ASSERT_EQ(0, wlan_vdev_slots_init(dev.get()));
    g_wlan_dev = dev.get();
    v = dev->vdevs[0];
    v->type = WLAN_VDEV_TYPE_STA;
    v->state_flags = WLAN_VDEV_ST_UP;
    v->group_cipher = 3;
    std::memcpy(v->mac_addr, kOwn, 6);
    std::memset(&bss, 0, sizeof bss);
    std::memcpy(bss.mac_addr, kAp, 6);
    v->bss_peer = &bss;
    _offldmgr_init(nullptr);
    (void)_wow_pdev_init(g_wlan_dev);
    ASSERT_NE(nullptr, wlan_gtk_offload_init(dev.get(), 2));
    wlan_suppl_dev_register(&kDevOps);
  }
  void TearDown() override {
    wlan_suppl_dev_register(nullptr);
    g_wlan_dev = nullptr;
    EXPECT_EQ(0, sim::fatal_count());
  }

  // A fresh module for the next case of a table.
  void Reset() {
    g.events.clear();
    g.sent.clear();
    v->group_cipher = 3;
    _offldmgr_init(nullptr);
    (void)_wow_pdev_init(g_wlan_dev);
    ASSERT_NE(nullptr, wlan_gtk_offload_init(dev.get(), 2));
  }
  // 0x19001 with the fixed keys, or (kek_len >= 0) one record of the array.
  void Cmd(uint32_t op, uint64_t replay = 0, int kek_len = -1, uint32_t vdev_id = 0) {
    Bytes fixed(52, 0);
    const uint32_t hdr = 91u << 16 | 48, flags = op << 24;
    std::memcpy(&fixed[0], &hdr, 4);
    std::memcpy(&fixed[4], &vdev_id, 4);
    std::memcpy(&fixed[8], &flags, 4);
    const Bytes kek = Kek(), kck = Kck();
    std::memcpy(&fixed[12], kek.data(), 16);
    std::memcpy(&fixed[28], kck.data(), 16);
    for (int i = 0; i < 8; ++i) fixed[44 + i] = (uint8_t)(replay >> (56 - 8 * i));
    Bytes rec(104, 0);
    if (kek_len >= 0) {
      std::memcpy(&rec[4], &vdev_id, 4);
      std::memcpy(&rec[8], &flags, 4);
      const uint32_t kl = (uint32_t)kek_len;
      std::memcpy(&rec[12], &kl, 4);
      for (int i = 0; i < 64; ++i) rec[16 + i] = (uint8_t)(0x80 + i);
      std::memcpy(&rec[80], kck.data(), 16);
      std::memcpy(&rec[96], &fixed[44], 8);
    }
    wmitlv_array_entry e[WMITLV_MAX_TLVS] = {};
    e[0] = {fixed.data(), 1, 0};
    if (kek_len >= 0) e[1] = {rec.data(), 1, 0};
    _gtk_offload_dispatch_wmi_cmd(nullptr, 0x19001, e, 0);
  }
  std::vector<wmi_host::Event> Events() {
    std::vector<wmi_host::Event> out;
    for (const Bytes& b : g.events) out.push_back(wmi_host::parse_event(b.data(), b.size()));
    return out;
  }
  // A frame through the data client; with `send` the M2 timer then fires
  // as its timebase would run it.
  uint32_t Run(Bytes f, bool send = true) {
    offldmgr_classify_rec rec;
    _offldmgr_classify_frame(0, nullptr, f.data(), (uint32_t)f.size(), &rec, 2);
    rec.fwd_all = 0;
    const uint32_t verdict = _gtk_offload_rx_eapol(nullptr, 0, 0, 0, f.data(), (uint32_t)f.size(), &rec);
    if (send) FireM2();
    return verdict;
  }
  void FireM2() {
    gtk_offload_vdev_ctx* c = gtk_offload_ctx_of(0);
    if (!c || c->m2_timer.next == CMNOS_TIMER_NOT_ARMED) return;
    (void)cmnos_timer_disarm(&c->m2_timer);
    _gtk_offload_deferred_m2_callback(&c->m2_timer, c);
  }

  std::unique_ptr<wlan_dev> dev;
  wlan_vdev* v = nullptr;
  wlan_peer bss;
};

TEST_F(GtkOffload, EnableDisableAndKekLengthBounds) {
  // A KEK of 65 bytes is refused and takes no context.
  Cmd(0x01, 1, 65);
  EXPECT_FALSE(wlan_gtk_offload_is_enabled(0));
  EXPECT_EQ(nullptr, gtk_offload_ctx_of(0));
  // The record's 64 bytes are the largest KEK taken.
  Cmd(0x01, 1, 64);
  ASSERT_TRUE(wlan_gtk_offload_is_enabled(0));
  EXPECT_EQ(64u, gtk_offload_ctx_of(0)->kek_len);
  EXPECT_EQ(0xbfu, gtk_offload_ctx_of(0)->kek[63]);
  // The fixed keys: KEK length 16.
  Cmd(0x01, 7);
  EXPECT_EQ(16u, gtk_offload_ctx_of(0)->kek_len);
  EXPECT_EQ(7u, gtk_offload_ctx_of(0)->replay[7]);
  // Two contexts configured: the third vdev gets none.
  Cmd(0x01, 1, -1, 1);
  Cmd(0x01, 1, -1, 2);
  EXPECT_TRUE(wlan_gtk_offload_is_enabled(1));
  EXPECT_FALSE(wlan_gtk_offload_is_enabled(2));
  Cmd(0x02);
  EXPECT_FALSE(wlan_gtk_offload_is_enabled(0));
  EXPECT_EQ(nullptr, gtk_offload_ctx_of(0));
  // No operation named: nothing changes.
  Cmd(0x00, 1, -1, 1);
  EXPECT_TRUE(wlan_gtk_offload_is_enabled(1));
  // A vdev id beyond the device's vdev table names no context.
  Cmd(0x01, 1, -1, 16);
  Cmd(0x01, 1, -1, 0x100);
  EXPECT_FALSE(wlan_gtk_offload_is_enabled(16));
  EXPECT_FALSE(wlan_gtk_offload_is_enabled(0x100));
  EXPECT_EQ(nullptr, gtk_offload_ctx_of(0)) << "vdev 0x100 is not vdev 0";
}

// Data slot 0 holds the bit of every enabled vdev: a vdev enabled after the
// first is offered its EAPOL frames too, and each disable drops only its
// own bit.
TEST_F(GtkOffload, EachEnabledVdevHasItsBitInSlotZero) {
  const offldmgr_data_client& s = offldmgr_get_ctx()->data[0];
  Cmd(0x01, 1, -1, 0);
  EXPECT_EQ(1u, s.vdev_bitmap);
  Cmd(0x01, 1, -1, 1);
  EXPECT_EQ(3u, s.vdev_bitmap);
  EXPECT_EQ(OFFLDMGR_PT_EAPOL, s.frame_mask);
  Cmd(0x02, 0, -1, 0);
  EXPECT_EQ(2u, s.vdev_bitmap);
  EXPECT_NE(nullptr, s.handler);
  Cmd(0x02, 0, -1, 1);
  EXPECT_EQ(nullptr, s.handler) << "the slot goes with its last vdev";
}

TEST_F(GtkOffload, StatusRequestSendsTheRecordOnlyWithAContext) {
  Cmd(0x04);
  EXPECT_TRUE(g.events.empty());
  Cmd(0x01, 0x0102030405060708ull);
  Cmd(0x04);
  const auto ev = Events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(0x19001u, ev[0].id);
  ASSERT_EQ(1u, ev[0].tlvs.size());
  const wmi_host::Tlv& t = ev[0].tlvs[0];
  EXPECT_EQ(59u, t.tag);
  ASSERT_EQ(144u, t.value.size());
  EXPECT_EQ(0u, t.word(0));         // vdev id
  EXPECT_EQ(1u << 1, t.word(1));    // enabled
  EXPECT_EQ(0u, t.word(2));         // no rekey yet
  const Bytes replay(t.value.begin() + 12, t.value.begin() + 20);
  EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7, 8}), replay);
  for (size_t i = 20; i < t.value.size(); ++i) EXPECT_EQ(0, t.value[i]) << i;  // no key known
}

#ifdef WLAN_TEST_OPENSSL

Bytes Wrap(const Bytes& kek, const Bytes& plain) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  Bytes out(plain.size() + 16);
  int n = 0, m = 0;
  EVP_EncryptInit_ex(c, EVP_aes_128_wrap(), nullptr, kek.data(), nullptr);
  EVP_EncryptUpdate(c, out.data(), &n, plain.data(), (int)plain.size());
  EVP_EncryptFinal_ex(c, out.data() + n, &m);
  EVP_CIPHER_CTX_free(c);
  out.resize(n + m);
  return out;
}
Bytes Mic(uint32_t version, const Bytes& kck, const Bytes& data) {
  uint8_t md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  if (version == 1) HMAC(EVP_md5(), kck.data(), (int)kck.size(), data.data(), data.size(), md, &n);
  if (version == 2) HMAC(EVP_sha1(), kck.data(), (int)kck.size(), data.data(), data.size(), md, &n);
  if (version == 3) {
    size_t len = 0;
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    EVP_MAC_CTX* c = EVP_MAC_CTX_new(mac);
    char cipher[] = "AES-128-CBC";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("cipher", cipher, 0), OSSL_PARAM_construct_end()};
    EVP_MAC_init(c, kck.data(), kck.size(), params);
    EVP_MAC_update(c, data.data(), data.size());
    EVP_MAC_final(c, md, &len, sizeof md);
    EVP_MAC_CTX_free(c);
    EVP_MAC_free(mac);
    n = (unsigned)len;
  }
  return Bytes(md, md + 16);
}

// The GTK KDE (and optionally the IGTK KDE) of an RSN group message 1.
Bytes KeyData(const Bytes& gtk, uint8_t idx, bool igtk) {
  Bytes kd = {0xdd, (uint8_t)(6 + gtk.size()), 0x00, 0x0f, 0xac, 0x01, idx, 0};
  for (uint8_t b : gtk) kd.push_back(b);
  if (igtk) {
    Bytes e = {0xdd, 28, 0x00, 0x0f, 0xac, 0x09, 4, 0, 1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 16; ++i) e.push_back((uint8_t)(0xc0 + i));
    kd.insert(kd.end(), e.begin(), e.end());
  }
  if (kd.size() % 8) kd.push_back(0xdd);  // padding: 0xdd then zeros
  while (kd.size() % 8) kd.push_back(0);
  return kd;
}

struct M1 {
  uint32_t version = 2;
  uint64_t replay = 2;
  uint16_t extra_info = 0;  // ORed into the key information
  bool bad_mic = false;
  bool igtk = false;
};
Bytes Gtk() {
  Bytes k(16);
  for (int i = 0; i < 16; ++i) k[i] = (uint8_t)(0x40 + i);
  return k;
}
// An Ethernet frame carrying group message 1 from the access point.
Bytes MakeM1(const M1& m) {
  Bytes kd = KeyData(Gtk(), 1, m.igtk);
  // Padding after the KDEs is 0xdd followed by zeros.
  Bytes wrapped = Wrap(Kek(), kd);
  Bytes e(4 + 95, 0);
  e[0] = 2;
  e[1] = 3;
  uint8_t* b = &e[4];
  b[0] = 2;
  const uint16_t info = (uint16_t)(m.version | 0x0200 | 0x0080 | 0x0100 | 0x1000 | (1 << 4) | m.extra_info);
  b[1] = (uint8_t)(info >> 8);
  b[2] = (uint8_t)info;
  b[4] = 16;
  for (int i = 0; i < 8; ++i) b[5 + i] = (uint8_t)(m.replay >> (56 - 8 * i));
  for (int i = 0; i < 6; ++i) b[61 + i] = (uint8_t)(0x30 + i);  // Key RSC
  b[93] = (uint8_t)(wrapped.size() >> 8);
  b[94] = (uint8_t)wrapped.size();
  e.insert(e.end(), wrapped.begin(), wrapped.end());
  const uint16_t blen = (uint16_t)(e.size() - 4);
  e[2] = (uint8_t)(blen >> 8);
  e[3] = (uint8_t)blen;
  Bytes mic = Mic(m.version, Kck(), e);
  if (m.bad_mic) mic[0] ^= 1;
  std::memcpy(&e[4 + 77], mic.data(), 16);
  Bytes f(14, 0);
  std::memcpy(&f[0], kOwn, 6);
  std::memcpy(&f[6], kAp, 6);
  f[12] = 0x88;
  f[13] = 0x8e;
  f.insert(f.end(), e.begin(), e.end());
  return f;
}

TEST_F(GtkOffload, GroupMessage1IsAnsweredWithMessage2AndTheKeysReported) {
  for (uint32_t version : {2u, 3u}) {
    SCOPED_TRACE(version);
    Reset();
    Cmd(0x01, 1);
    EXPECT_EQ(1u, Run(MakeM1({version, 2, 0, false, true})));
    ASSERT_EQ(1u, g.sent.size());
    const Bytes& m2 = g.sent[0];
    ASSERT_EQ(14u + 99u, m2.size());
    EXPECT_EQ(Bytes(kAp, kAp + 6), Bytes(m2.begin(), m2.begin() + 6));
    EXPECT_EQ(Bytes(kOwn, kOwn + 6), Bytes(m2.begin() + 6, m2.begin() + 12));
    EXPECT_EQ(0x88, m2[12]);
    EXPECT_EQ(0x8e, m2[13]);
    Bytes e(m2.begin() + 14, m2.end());
    EXPECT_EQ(1, e[0]);
    EXPECT_EQ(3, e[1]);
    EXPECT_EQ(95, e[2] << 8 | e[3]);
    EXPECT_EQ(2, e[4]);
    EXPECT_EQ(version | 0x0300u, (uint32_t)(e[5] << 8 | e[6]));
    EXPECT_EQ(2, e[4 + 12]);  // replay counter of message 1
    Bytes mic(e.begin() + 4 + 77, e.begin() + 4 + 93);
    std::memset(&e[4 + 77], 0, 16);
    EXPECT_EQ(Mic(version, Kck(), e), mic);
    // The keys reach the status record.
    gtk_offload_vdev_ctx* c = gtk_offload_ctx_of(0);
    ASSERT_NE(nullptr, c);
    uint8_t r[148];
    gtk_offload_fill_status(c, r, 0);
    EXPECT_EQ(1u, r[12]);  // one rekey
    EXPECT_EQ(2u, r[23]);
    EXPECT_EQ(4u, r[24]);  // IGTK key index
    EXPECT_EQ(16u, r[25]);
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6}), Bytes(r + 26, r + 32));
    EXPECT_EQ(0xc0, r[32]);
    EXPECT_EQ(1u, r[64]);  // GTK key index
    EXPECT_EQ(16u, r[65]);
    EXPECT_EQ((Bytes{0x30, 0x31, 0x32, 0x33, 0x34, 0x35}), Bytes(r + 66, r + 72));
    EXPECT_EQ(Gtk(), Bytes(r + 74, r + 90));
    EXPECT_EQ(0u, c->state & GTK_OFLD_S_NEW_KEY);
  }
}

// While the vdev roams its EAPOL frames are left to the roam; with the
// host's forward-all flag a sleeping host is woken (reason 57) for the
// message 1 the offload answers.
TEST_F(GtkOffload, RoamingVdevIsLeftAloneAndForwardAllWakes) {
  static const offldmgr_roam_ops kRoaming = {[](uint32_t) { return 1; }, nullptr, nullptr, nullptr};
  Cmd(0x01, 1);
  offldmgr_roam_register(&kRoaming);
  EXPECT_EQ(0u, Run(MakeM1({2, 2, 0, false, false})));
  offldmgr_roam_register(nullptr);
  EXPECT_TRUE(g.sent.empty());
  EXPECT_EQ(0u, gtk_offload_ctx_of(0)->refresh_count);
  wow_cmds::Suspend();
  const uint32_t wakes = wow_cmds::Wakes();
  Bytes f = MakeM1({2, 3, 0, false, false});
  offldmgr_classify_rec rec;
  _offldmgr_classify_frame(0, nullptr, f.data(), (uint32_t)f.size(), &rec, 2);
  rec.fwd_all = 1;
  EXPECT_EQ(4u, _gtk_offload_rx_eapol(nullptr, 0, 0, 0, f.data(), (uint32_t)f.size(), &rec));
  EXPECT_EQ(wakes + 1, wow_cmds::Wakes());
  EXPECT_EQ(57u, wow_cmds::WakeReason());
  FireM2();
  EXPECT_EQ(1u, g.sent.size()) << "message 2 goes out all the same";
  wow_cmds::Resume();
}

// The wake-up event carries the GTK rekey status of each vdev with an
// installed GTK, 148 bytes a record, in events of at most 372 bytes. After a
// pattern wake with a 148-byte packet the first event is 208 bytes before
// its records and holds one (356); the next holds the other vdev's record
// without packet-info or packet (188). Without a wake one event holds both
// (336).
TEST_F(GtkOffload, WakeupEventsSplitTheGtkRecordsAt372Bytes) {
  Cmd(0x01, 1, -1, 0);
  Cmd(0x01, 1, -1, 1);
  ASSERT_NE(nullptr, gtk_offload_ctx_of(1));
  // Both vdevs hold a GTK from an earlier rekey.
  gtk_offload_ctx_of(0)->gtk_install_len = 16;
  gtk_offload_ctx_of(1)->gtk_install_len = 16;
  const auto wakeups = [&] {
    std::vector<wmi_host::WowWakeup> out;
    for (const wmi_host::Event& e : Events())
      if (e.id == 0x13001)
        if (auto w = wmi_host::parse_wow_wakeup(e)) out.push_back(*w);
    return out;
  };

  wow_cmds::Suspend();
  const Bytes pkt(148, 0x5a);
  _wow_wakeup_host_rx_frame(9, pkt.data(), (uint32_t)pkt.size());
  g.events.clear();
  wow_cmds::Resume();
  std::vector<wmi_host::WowWakeup> ev = wakeups();
  ASSERT_EQ(2u, ev.size());
  EXPECT_EQ(356u, ev[0].wire_len);
  EXPECT_EQ(1u, ev[0].gtk_records);
  EXPECT_TRUE(ev[0].has_pkt_info);
  EXPECT_EQ(pkt, ev[0].packet);
  EXPECT_EQ(188u, ev[1].wire_len);
  EXPECT_EQ(1u, ev[1].gtk_records);
  EXPECT_FALSE(ev[1].has_pkt_info);
  EXPECT_EQ(0u, ev[1].pkt_array_len);
  EXPECT_EQ(9u, ev[1].reason) << "every event names the wake";

  wow_cmds::Suspend();
  g.events.clear();
  wow_cmds::Resume();
  ev = wakeups();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(336u, ev[0].wire_len);
  EXPECT_EQ(2u, ev[0].gtk_records);
  EXPECT_EQ(0xFFFFFFFFu, ev[0].reason);
}

TEST_F(GtkOffload, RefusedMessage1sAreNotTaken) {
  struct Case {
    const char* what;
    M1 m;
    uint64_t stored;
    uint32_t cipher;
    bool failure_event;
  } cases[] = {
      {"same replay counter", {2, 5}, 5, 3, true},
      {"older replay counter", {2, 4}, 5, 3, true},
      {"bad MIC", {2, 6, 0, true}, 5, 3, true},
      {"pairwise", {2, 6, 0x0008}, 5, 3, false},
      {"TKIP group cipher code 1", {2, 6}, 5, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    v->group_cipher = (uint8_t)c.cipher;
    Cmd(0x01, c.stored);
    EXPECT_EQ(0u, Run(MakeM1(c.m)));
    EXPECT_TRUE(g.sent.empty());
    const auto ev = Events();
    ASSERT_EQ(c.failure_event ? 1u : 0u, ev.size());
    if (c.failure_event) {
      EXPECT_EQ(0x19002u, ev[0].id);
      ASSERT_EQ(1u, ev[0].tlvs.size());
      EXPECT_EQ(73u, ev[0].tlvs[0].tag);
      EXPECT_EQ(0u, ev[0].tlvs[0].word(1));  // vdev id
    }
    EXPECT_EQ(c.stored, (uint64_t)gtk_offload_ctx_of(0)->replay[7]);
  }
}

TEST_F(GtkOffload, TenRekeysWithin500msStopTheOffload) {
  Cmd(0x01, 1);
  for (uint64_t i = 0; i < 10; ++i) {
    EXPECT_EQ(1u, Run(MakeM1({2, 2 + i}))) << i;
    sim::clock_advance_us(40'000);
  }
  EXPECT_EQ(10u, g.sent.size());
  EXPECT_TRUE(gtk_offload_ctx_of(0)->flags & GTK_OFLD_F_STOPPED);
  bool kickout = false;
  for (const auto& e : Events()) kickout |= e.id == 0x6001;  // peer station kickout
  EXPECT_TRUE(kickout);
  // The eleventh is dropped without an answer.
  EXPECT_EQ(1u, Run(MakeM1({2, 20})));
  EXPECT_EQ(10u, g.sent.size());
  // A new enable starts again.
  Cmd(0x01, 20);
  EXPECT_EQ(1u, Run(MakeM1({2, 21})));
  EXPECT_EQ(11u, g.sent.size());
}

TEST_F(GtkOffload, SlowRekeysNeverStop) {
  Cmd(0x01, 1);
  for (uint64_t i = 0; i < 12; ++i) {
    EXPECT_EQ(1u, Run(MakeM1({3, 2 + i}))) << i;
    sim::clock_advance_us(60'000);  // every burst of ten spans more than 500 ms
  }
  EXPECT_FALSE(gtk_offload_ctx_of(0)->flags & GTK_OFLD_F_STOPPED);
  EXPECT_EQ(12u, gtk_offload_ctx_of(0)->refresh_count);
}

// Message 2 waits for the M2 timer: until the timer's send and the key
// installation are done a further message 1 is passed on untouched, and a
// disable meanwhile reports the rekey as failed and frees the frame.
TEST_F(GtkOffload, Message2IsSentByItsTimerAndAPendingOneHoldsOffTheNext) {
  Cmd(0x01, 1);
  EXPECT_EQ(1u, Run(MakeM1({2, 2}), false));
  gtk_offload_vdev_ctx* c = gtk_offload_ctx_of(0);
  ASSERT_NE(nullptr, c);
  EXPECT_NE(CMNOS_TIMER_NOT_ARMED, c->m2_timer.next);
  EXPECT_EQ(sim::clock_ticks(), c->m2_timer.expiry) << "armed with 0 ms";
  EXPECT_TRUE(g.sent.empty());
  EXPECT_EQ(0u, Run(MakeM1({2, 3}), false)) << "message 2 still pending";
  EXPECT_TRUE(g.events.empty());
  EXPECT_EQ(2u, c->replay[7]);
  FireM2();
  ASSERT_EQ(1u, g.sent.size());
  EXPECT_EQ(1u, c->refresh_count);
  EXPECT_EQ(nullptr, c->pending);
  EXPECT_EQ(1u, Run(MakeM1({2, 3})));
  EXPECT_EQ(2u, g.sent.size());

  // Disabled with a message 2 built and not sent.
  const uint32_t free_before = (uint32_t)g_wlan_buf_ctxt->mgmt_free;
  EXPECT_EQ(1u, Run(MakeM1({2, 4}), false));
  EXPECT_EQ(free_before - 1, (uint32_t)g_wlan_buf_ctxt->mgmt_free);
  Cmd(0x02);
  EXPECT_EQ(free_before, (uint32_t)g_wlan_buf_ctxt->mgmt_free) << "the frame is freed";
  const auto ev = Events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(0x19002u, ev[0].id);
  EXPECT_EQ(nullptr, gtk_offload_ctx_of(0));
  EXPECT_EQ(2u, g.sent.size());
}

// A refused send reports the rekey as failed; nothing is installed or
// counted and the next message 1 is taken.
TEST_F(GtkOffload, RefusedSendOfMessage2IsARekeyFailure) {
  Cmd(0x01, 1);
  g.send_result = -1;
  EXPECT_EQ(1u, Run(MakeM1({2, 2})));
  gtk_offload_vdev_ctx* c = gtk_offload_ctx_of(0);
  const auto ev = Events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(0x19002u, ev[0].id);
  EXPECT_EQ(0u, c->refresh_count);
  EXPECT_EQ(nullptr, c->pending);
  EXPECT_EQ(0u, c->gtk_install_len);
  g.send_result = 0;
  EXPECT_EQ(1u, Run(MakeM1({2, 3})));
  EXPECT_EQ(1u, c->refresh_count);
}

// A message 1 that fails its MIC leaves the keys of the last good rekey
// (the IGTK too) as they were.
TEST_F(GtkOffload, KeysOfARefusedMessage1AreNotKept) {
  Cmd(0x01, 1);
  M1 bad = {2, 2, 0, true, true};
  EXPECT_EQ(0u, Run(MakeM1(bad)));
  gtk_offload_vdev_ctx* c = gtk_offload_ctx_of(0);
  EXPECT_EQ(0u, c->igtk_len);
  EXPECT_EQ(0u, c->gtk_len);
  EXPECT_EQ(0u, c->state & GTK_OFLD_S_NEW_KEY);
}

// AES-SIV (key version 0, Encrypted Key Data, no MIC) with a 32-byte KEK:
// OpenSSL encrypts message 1's key data with the frame before it as the
// associated data; message 2 carries as its 16 bytes of key data the S2V
// of its own frame, computed here with OpenSSL's CMAC.
TEST_F(GtkOffload, AesSivMessage1IsAnsweredWithTheSivTag) {
  Cmd(0x01, 1, 32);
  Bytes kek(32);
  for (int i = 0; i < 32; ++i) kek[i] = (uint8_t)(0x80 + i);
  const Bytes kd = KeyData(Gtk(), 2, false);
  Bytes e(4 + 79, 0);
  e[0] = 2;
  e[1] = 3;
  e[4] = 2;
  const uint16_t info = 0x0200 | 0x0080 | 0x1000 | (2 << 4);
  e[5] = (uint8_t)(info >> 8);
  e[6] = (uint8_t)info;
  e[4 + 12] = 2;
  const uint16_t kd_len = (uint16_t)(16 + kd.size());
  e[4 + 77] = (uint8_t)(kd_len >> 8);
  e[4 + 78] = (uint8_t)kd_len;
  const uint16_t blen = (uint16_t)(79 + kd_len);
  e[2] = (uint8_t)(blen >> 8);
  e[3] = (uint8_t)blen;
  EVP_CIPHER* siv = EVP_CIPHER_fetch(nullptr, "AES-128-SIV", nullptr);
  ASSERT_NE(nullptr, siv);
  EVP_CIPHER_CTX* x = EVP_CIPHER_CTX_new();
  Bytes ct(kd.size()), tag(16);
  int n = 0, m = 0;
  ASSERT_EQ(1, EVP_EncryptInit_ex2(x, siv, kek.data(), nullptr, nullptr));
  ASSERT_EQ(1, EVP_EncryptUpdate(x, nullptr, &n, e.data(), (int)e.size()));
  ASSERT_EQ(1, EVP_EncryptUpdate(x, ct.data(), &n, kd.data(), (int)kd.size()));
  ASSERT_EQ(1, EVP_EncryptFinal_ex(x, ct.data() + n, &m));
  ASSERT_EQ(1, EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_AEAD_GET_TAG, 16, tag.data()));
  EVP_CIPHER_CTX_free(x);
  EVP_CIPHER_free(siv);
  e.insert(e.end(), tag.begin(), tag.end());
  e.insert(e.end(), ct.begin(), ct.end());
  Bytes f(14, 0);
  std::memcpy(&f[0], kOwn, 6);
  std::memcpy(&f[6], kAp, 6);
  f[12] = 0x88;
  f[13] = 0x8e;
  f.insert(f.end(), e.begin(), e.end());
  EXPECT_EQ(1u, Run(f));
  ASSERT_EQ(1u, g.sent.size());
  const Bytes m2(g.sent[0].begin() + 14, g.sent[0].end());
  ASSERT_EQ(99u, m2.size());
  EXPECT_EQ(95, m2[2] << 8 | m2[3]);
  EXPECT_EQ(0x1200, m2[5] << 8 | m2[6]) << "version 0 | Secure | Encrypted Key Data";
  EXPECT_EQ(2, m2[4 + 12]);
  EXPECT_EQ(16, m2[4 + 77] << 8 | m2[4 + 78]);
  // S2V(K1, frame, empty): D = dbl(CMAC(0)) ^ CMAC(frame); V = CMAC(dbl(D) ^ 0x80 00...).
  const Bytes k1(kek.begin(), kek.begin() + 16);
  auto dbl = [](Bytes d) {
    const uint8_t carry = d[0] >> 7;
    for (int i = 0; i < 15; ++i) d[i] = (uint8_t)(d[i] << 1 | d[i + 1] >> 7);
    d[15] = (uint8_t)(d[15] << 1 ^ (carry ? 0x87 : 0));
    return d;
  };
  Bytes d = dbl(Mic(3, k1, Bytes(16, 0)));
  const Bytes t = Mic(3, k1, Bytes(m2.begin(), m2.begin() + 83));
  for (int i = 0; i < 16; ++i) d[i] ^= t[i];
  d = dbl(d);
  d[0] ^= 0x80;
  EXPECT_EQ(Mic(3, k1, d), Bytes(m2.begin() + 83, m2.end()));
  // The GTK of key index 2 is known.
  EXPECT_EQ(1u, gtk_offload_ctx_of(0)->refresh_count);
  EXPECT_EQ(2u, gtk_offload_ctx_of(0)->gtk_index);
  EXPECT_EQ(Gtk(), Bytes(gtk_offload_ctx_of(0)->gtk, gtk_offload_ctx_of(0)->gtk + 16));
}

// Message 2 asks the lower MAC to send it in the clear (transmit option
// bit 1) while the access point's link has no pairwise key that encrypts;
// once one is in place it goes without the option.
TEST_F(GtkOffload, Message2GoesInTheClearOnlyOnALinkWithoutAPairwiseKey) {
  static wal_peer wp;
  std::memset(&wp, 0, sizeof wp);
  Cmd(0x01, 1);
  EXPECT_EQ(1u, Run(MakeM1({2, 2})));
  bss.wal = &wp;
  EXPECT_EQ(1u, Run(MakeM1({2, 3})));
  wp.peer_flags = WAL_PEER_F_KEY_PROTECT;
  EXPECT_EQ(1u, Run(MakeM1({2, 4})));
  bss.wal = nullptr;
  EXPECT_EQ((std::vector<uint32_t>{2, 2, 0}), g.sent_options) << "no lower-MAC peer, no key, a pairwise key";
}

// Every command ends with diagnostic event 2791 (vdev, command flags,
// vdevs enabled, stored and given replay counters) and every message 1
// checked with 2792 (vdev, outcome, its and the stored replay counters).
TEST_F(GtkOffload, DiagnosticEventsTellEachCommandAndEachMessage1) {
  struct Diag {
    uint32_t a, b, c;
    Bytes r1, r2;
  };
  size_t seen = sim::diag_events().size();
  auto next = [&](uint32_t id) {
    std::vector<Diag> out;
    const auto all = sim::diag_events();
    for (size_t i = seen; i < all.size(); ++i) {
      if (all[i].id != id) continue;
      const Bytes& p = all[i].payload;
      auto w = [&](size_t o) { return (uint32_t)(p[o] | p[o + 1] << 8 | p[o + 2] << 16 | (uint32_t)p[o + 3] << 24); };
      if (id == 2791 && p.size() == 28) out.push_back({w(0), w(4), w(8), Bytes(p.begin() + 12, p.begin() + 20),
                                                       Bytes(p.begin() + 20, p.end())});
      if (id == 2792 && p.size() == 24)
        out.push_back({w(0), w(4), 0, Bytes(p.begin() + 8, p.begin() + 16), Bytes(p.begin() + 16, p.end())});
    }
    seen = all.size();
    return out;
  };
  auto rc = [](uint8_t last) { return Bytes{0, 0, 0, 0, 0, 0, 0, last}; };
  Cmd(0x01, 1);
  auto d = next(2791);
  ASSERT_EQ(1u, d.size());
  EXPECT_EQ(0u, d[0].a);
  EXPECT_EQ(0x01000000u, d[0].b);
  EXPECT_EQ(1u, d[0].c) << "one vdev enabled";
  EXPECT_EQ(rc(1), d[0].r1);
  EXPECT_EQ(rc(1), d[0].r2);

  EXPECT_EQ(1u, Run(MakeM1({2, 2})));
  d = next(2792);
  ASSERT_EQ(1u, d.size());
  EXPECT_EQ(0u, d[0].a);
  EXPECT_EQ(0u, d[0].b) << "accepted";
  EXPECT_EQ(rc(2), d[0].r1);
  EXPECT_EQ(rc(1), d[0].r2);
  EXPECT_EQ(0u, Run(MakeM1({2, 2})));
  d = next(2792);
  ASSERT_EQ(1u, d.size());
  EXPECT_EQ(1u, d[0].b) << "replayed";
  EXPECT_EQ(rc(2), d[0].r1);
  EXPECT_EQ(rc(2), d[0].r2);
  EXPECT_EQ(0u, Run(MakeM1({2, 3, 0, true})));
  d = next(2792);
  ASSERT_EQ(1u, d.size());
  EXPECT_EQ(3u, d[0].b) << "MIC";

  // A status request of a vdev without a context: no stored counter.
  Cmd(0x04, 0, -1, 1);
  d = next(2791);
  ASSERT_EQ(1u, d.size());
  EXPECT_EQ(1u, d[0].a);
  EXPECT_EQ(0x04000000u, d[0].b);
  EXPECT_EQ(Bytes(8, 0), d[0].r1);
  Cmd(0x02);
  d = next(2791);
  ASSERT_EQ(1u, d.size());
  EXPECT_EQ(0u, d[0].c) << "none enabled after the disable";
}

#endif  // WLAN_TEST_OPENSSL

// The key install record: the key index, group usage, the message's Key
// RSC and the key; a 32-byte key of cipher code 2 goes in as its first 16
// bytes, then bytes 24 to 31, then bytes 16 to 23, with two 8-byte MIC keys.
TEST_F(GtkOffload, InstallRecordOrdersTheMicKeysOfCipher2) {
  Cmd(0x01, 1);
  gtk_offload_vdev_ctx* c = gtk_offload_ctx_of(0);
  for (int i = 0; i < 32; ++i) c->gtk[i] = (uint8_t)i;
  for (int i = 0; i < 8; ++i) c->gtk_rsc[i] = (uint8_t)(0x60 + i);
  c->gtk_index = 2;
  struct Case {
    uint32_t cipher, len, mic;
    Bytes key;
  } cases[] = {
      {2, 32, 8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                  24, 25, 26, 27, 28, 29, 30, 31, 16, 17, 18, 19, 20, 21, 22, 23}},
      {3, 16, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {3, 32, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                  16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.cipher * 100 + k.len);
    c->gtk_install_len = (uint8_t)k.len;
    gtk_offload_prepare_install(c, k.cipher);
    EXPECT_EQ(2u, c->install.key_index);
    EXPECT_EQ(1u, c->install.key_flags & 0xff) << "group usage";
    EXPECT_EQ(k.cipher, c->install.cipher);
    EXPECT_EQ(k.len, c->install.key_len);
    EXPECT_EQ(k.mic, c->install.tx_mic_len);
    EXPECT_EQ(k.mic, c->install.rx_mic_len);
    EXPECT_EQ(k.key, Bytes(c->install.key, c->install.key + k.len));
    EXPECT_EQ((Bytes{0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0, 0}), Bytes(c->install.rsc, c->install.rsc + 10));
  }
}

}  // namespace
