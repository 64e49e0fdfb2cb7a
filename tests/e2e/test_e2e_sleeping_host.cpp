// A station whose host sleeps, end to end: the host gave its IPv4 address
// to the ARP offload (0x17001, built by the host model) and enabled the
// magic-packet wake. A neighbour's ARP request for that address, arriving
// from the access point, is answered on the air by the firmware and the
// host sleeps on; a magic packet for the station's MAC address wakes the
// host with reason 10. The access point's frames go on the modelled air
// (the capture holds both directions) and through the offload manager's
// data path on the data thread. The access point's group rekey is answered
// with message 2 (its MIC checked with OpenSSL) and the new group key is
// installed for the access point.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_diagpkt.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/wal_cce.h"
#include "e2e_local_arp.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/air_peer.h"
#include "ieee80211/ieee80211_frame.h"
#include "os/cmnos_thread.h"
#include "wal/core/obj/wal_peer.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/conn/wlan_key_mgmt.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_gtk_offload.h"
#include "wlan/offload/wlan_wow_data.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_arp_ns.h"
#include "wmi/wmi_host_gtk.h"
#include "hostif/wmi/wmi_tlv.h"

#include <openssl/evp.h>
#include <openssl/params.h>
#include "wmi/wmi_host_vdev.h"
#include "wlan/offload/offload_api.h"
#include "wmi/wmi_host_wow.h"

namespace e2e {
namespace {

using namespace wmi_host;
namespace sched = sim::hw::mac::sched;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSta = 0;
const uint8_t kStaMac[6] = {0x02, 0x5c, 0x00, 0x00, 0x00, 0x21};
const uint8_t kAp[6] = {0x02, 0xa1, 0x00, 0x00, 0x00, 0x21};
const uint8_t kNeighbour[6] = {0x02, 0x4e, 0x00, 0x00, 0x00, 0x05};
const uint8_t kIp[4] = {10, 2, 0, 20}, kNeighbourIp[4] = {10, 2, 0, 5}, kOtherIp[4] = {10, 2, 0, 77};
// 2001:db8::20 (the station) and 2001:db8::5 (the neighbour).
const uint8_t kIp6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20};
const uint8_t kNeighbourIp6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05};
constexpr uint32_t kMagicEvent = 3, kMagicReason = 10;

class SleepingHost : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgGtkOffloads, 1);
    ASSERT_TRUE(StartWmi(opt));
    (void)Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    (void)Cmd(build_vdev_start(kSta, s));
    RunOn(WLAN_THREAD_RT, [] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(kSta), kAp, WLAN_PEER_TYPE_BSS)); });
    (void)Cmd(build_vdev_up(kSta, 1, kAp));
    ASSERT_TRUE(vdev(kSta)->state_flags & WLAN_VDEV_ST_UP);
    ArpTuple a;
    std::memcpy(a.ipv4.data(), kIp, 4);
    std::memcpy(a.mac.data(), kStaMac, 6);
    NsTuple n;
    std::memcpy(n.addr.data(), kIp6, 16);
    std::memcpy(n.mac.data(), kStaMac, 6);
    (void)Cmd(build_arp_ns_offload(kSta, {a}, {n}));
    // The host goes to sleep with the magic-packet wake enabled: the
    // wake-on-WLAN data clients take the station's frames.
    // The host suspends over WMI (woken in band: flags bits 2 and 3).
    (void)Cmd(build_wow_wake_events(kSta, 1, {1u << kMagicEvent, 0, 0, 0}));
    (void)Cmd(build_wow_enable(0, 0x4 | 0x8));
    ASSERT_EQ(1u, HostState());
    sched::clear_ppdus(0);
    sched::clear_ppdus(1);
    wakes_ = Wakes();
  }
  void TearDown() override {
    if (HostState() != 0) (void)Cmd(build_wow_host_wakeup());
    E2EWmi::TearDown();
  }
  static uint32_t HostState() { return wlan_wow_get_state(g_wlan_dev); }
  static uint32_t WakeReason() { return wow_pdev_ctx_get()->wake_reason; }
  static uint32_t Wakes() { return WakeReason() != 0xffffffffu ? 1u : 0u; }
  // A frame from `src` behind the access point to the station (From-DS,
  // LLC/SNAP with `ethertype`): on the air, then through the data path in
  // the host's data format.
  void FromAp(const uint8_t* src, const uint8_t* dst, uint16_t ethertype, const Bytes& payload) {
    Bytes w(24, 0);
    w[0] = 0x08;
    w[1] = 0x02;
    std::memcpy(&w[4], dst, 6);
    std::memcpy(&w[10], kAp, 6);
    std::memcpy(&w[16], src, 6);
    w[22] = (uint8_t)(seq_ << 4);
    w[23] = (uint8_t)(seq_ >> 4);
    ++seq_;
    w.insert(w.end(), {0xaa, 0xaa, 0x03, 0, 0, 0, (uint8_t)(ethertype >> 8), (uint8_t)ethertype});
    w.insert(w.end(), payload.begin(), payload.end());
    sched::air_send_peer(0, w, host::air::on_air(host::air::describe(w)));
    Bytes f = w;
    if (offldmgr_host_data_format != 1) {
      f.assign(dst, dst + 6);
      f.insert(f.end(), src, src + 6);
      f.insert(f.end(), {(uint8_t)(ethertype >> 8), (uint8_t)ethertype});
      f.insert(f.end(), payload.begin(), payload.end());
    }
    const wlan_peer* bss = static_cast<const wlan_peer*>(vdev(kSta)->bss_peer);
    ASSERT_NE(nullptr, bss);
    ASSERT_NE(nullptr, bss->wal);
    const uint32_t peer_id = bss->wal->peer_id;
    verdict_ = 99;
    RunOn(WLAN_THREAD_BE,
          [&] { verdict_ = _offldmgr_enhanced_data_handler(kSta, peer_id, 0, f.data(), (uint32_t)f.size()); });
    sim::clock_advance_us(2000);
  }
  static Bytes ArpRequest(const uint8_t* target_ip) {
    Bytes a = {0, 1, 8, 0, 6, 4, 0, 1};
    a.insert(a.end(), kNeighbour, kNeighbour + 6);
    a.insert(a.end(), kNeighbourIp, kNeighbourIp + 4);
    a.insert(a.end(), 6, 0);
    a.insert(a.end(), target_ip, target_ip + 4);
    return a;
  }
  // The ICMPv6 checksum (RFC 4443) of `icmp` between `src` and `dst`.
  static uint16_t Icmp6Checksum(const uint8_t* src, const uint8_t* dst, const Bytes& icmp) {
    uint32_t sum = 0;
    auto add = [&](const uint8_t* p, size_t n) {
      for (size_t i = 0; i < n; i += 2) sum += (uint32_t)(p[i] << 8 | (i + 1 < n ? p[i + 1] : 0));
    };
    add(src, 16);
    add(dst, 16);
    sum += (uint32_t)icmp.size() + 58;
    add(icmp.data(), icmp.size());
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return (uint16_t)~sum;
  }
  // The neighbour's solicitation for `target`, unicast, with its source
  // link-layer address option: the IPv6 packet.
  static Bytes NeighbourSolicitation(const uint8_t* target) {
    Bytes icmp = {135, 0, 0, 0, 0, 0, 0, 0};
    icmp.insert(icmp.end(), target, target + 16);
    icmp.insert(icmp.end(), {1, 1});
    icmp.insert(icmp.end(), kNeighbour, kNeighbour + 6);
    const uint16_t c = Icmp6Checksum(kNeighbourIp6, kIp6, icmp);
    icmp[2] = (uint8_t)(c >> 8);
    icmp[3] = (uint8_t)c;
    Bytes ip = {0x60, 0, 0, 0, 0, (uint8_t)icmp.size(), 58, 255};
    ip.insert(ip.end(), kNeighbourIp6, kNeighbourIp6 + 16);
    ip.insert(ip.end(), kIp6, kIp6 + 16);
    ip.insert(ip.end(), icmp.begin(), icmp.end());
    return ip;
  }
  static inline uint16_t seq_ = 0;
  uint32_t verdict_ = 0;
  uint32_t wakes_ = 0;
};

// The neighbour's request for the station's address is answered (sender
// the station's MAC and address, target the neighbour) without a wake; a
// request for another address is dropped, unanswered.
TEST_F(SleepingHost, ArpRequestIsAnsweredWithoutWakingTheHost) {
  ASSERT_NO_FATAL_FAILURE(FromAp(kNeighbour, (const uint8_t*)"\xff\xff\xff\xff\xff\xff", 0x0806, ArpRequest(kIp)));
  EXPECT_EQ((uint32_t)OFFLDMGR_CONSUMED, verdict_);
  const auto replies = local_arp::sent(2);
  ASSERT_EQ(1u, replies.size());
  const local_arp::Arp& r = replies[0];
  const Bytes& arp = r.body;
  EXPECT_EQ((Bytes{0, 1, 8, 0, 6, 4, 0, 2}), Bytes(arp.begin(), arp.begin() + 8));
  EXPECT_EQ(0, std::memcmp(&arp[8], kStaMac, 6));
  EXPECT_EQ(0, std::memcmp(&arp[14], kIp, 4));
  EXPECT_EQ(0, std::memcmp(&arp[18], kNeighbour, 6));
  EXPECT_EQ(0, std::memcmp(&arp[24], kNeighbourIp, 4));
  // A to-DS data frame from the station to the access point, for the neighbour.
  EXPECT_TRUE(r.to_ds && !r.from_ds && !r.is_protected);
  EXPECT_EQ(0, std::memcmp(r.ra.data(), kAp, 6));
  EXPECT_EQ(0, std::memcmp(r.ta.data(), kStaMac, 6));
  EXPECT_EQ(0, std::memcmp(r.a3.data(), kNeighbour, 6));
  EXPECT_EQ(wakes_, Wakes()) << "the host sleeps on";
  EXPECT_EQ(1u, HostState());

  ASSERT_NO_FATAL_FAILURE(
      FromAp(kNeighbour, (const uint8_t*)"\xff\xff\xff\xff\xff\xff", 0x0806, ArpRequest(kOtherIp)));
  EXPECT_EQ((uint32_t)OFFLDMGR_CONSUMED, verdict_);
  EXPECT_EQ(1u, local_arp::sent(2).size());
  EXPECT_EQ(wakes_, Wakes());
}

// The configuration leaves the MAC's classification engine a rule for each
// offload: ARP (ether type, the IPv4 address: 2 entries) and NS (ether
// type, next header 58, type 135, the address's last word: 4 entries), and
// reports the vdev's tables with diagnostic event 2793 (1 ARP and 1 NS
// entry, both enabled).
TEST_F(SleepingHost, ConfigurationLeavesTheMacItsArpAndNsRules) {
  std::vector<std::pair<uint32_t, uint32_t>> rules;  // rule id, entries
  RunOn(WLAN_THREAD_RT, [&] {
    const wal_vdev* wv = vdev(kSta)->wal;
    ASSERT_NE(nullptr, wv);
    ASSERT_NE(nullptr, wv->cce_rules);
    for (const wal_cce_rule* r = wv->cce_rules->rule_head; r; r = r->next)
      rules.emplace_back(r->rule_id, (uint32_t)__builtin_popcountll(r->entry_mask));
  });
  std::sort(rules.begin(), rules.end());
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}, {1, 4}}), rules);
  bool reported = false;
  for (const auto& e : sim::diag_events())
    if (e.id == 2793 && e.payload.size() == 8)
      reported = e.payload[0] == kSta && e.payload[4] == 1 && e.payload[5] == 1 && e.payload[6] == 3;
  EXPECT_TRUE(reported) << "event 2793: vdev 0, 1 ARP and 1 NS entry, both enabled";
}

// The neighbour's solicitation for the station's IPv6 address is answered
// on the air with a neighbour advertisement (Solicited and Override, the
// station's MAC as target link-layer address, hop limit 255, its ICMPv6
// checksum right) without a wake.
TEST_F(SleepingHost, NeighbourSolicitationIsAnsweredWithoutWakingTheHost) {
  static const uint8_t kSnapIp6[8] = {0xaa, 0xaa, 0x03, 0, 0, 0, 0x86, 0xdd};
  ASSERT_NO_FATAL_FAILURE(FromAp(kNeighbour, kStaMac, 0x86dd, NeighbourSolicitation(kIp6)));
  EXPECT_EQ((uint32_t)OFFLDMGR_CONSUMED, verdict_);
  std::vector<Bytes> na;
  for (const auto& pp : sched::ppdus(0)) {
    if (pp.from_peer) continue;
    for (const auto& m : pp.mpdus) {
      const auto f = ieee80211::decode(m.frame);
      if (!f || f->type != ieee80211::Type::Data || f->addrs.size() < 3 || f->body.size() < 8 + 72 ||
          std::memcmp(f->body.data(), kSnapIp6, 8) != 0)
        continue;
      EXPECT_TRUE(f->to_ds && !f->from_ds && !f->protected_frame);
      EXPECT_EQ(0, std::memcmp(f->addrs[0].data(), kAp, 6));
      EXPECT_EQ(0, std::memcmp(f->addrs[1].data(), kStaMac, 6));
      EXPECT_EQ(0, std::memcmp(f->addrs[2].data(), kNeighbour, 6));
      na.emplace_back(f->body.begin() + 8, f->body.end());
    }
  }
  ASSERT_EQ(1u, na.size());
  const Bytes& ip = na[0];
  ASSERT_GE(ip.size(), 72u);
  EXPECT_EQ(0x60, ip[0] & 0xf0);
  EXPECT_EQ(32, ip[4] << 8 | ip[5]) << "payload length";
  EXPECT_EQ(58, ip[6]);
  EXPECT_EQ(255, ip[7]) << "hop limit";
  EXPECT_EQ(0, std::memcmp(&ip[8], kIp6, 16)) << "from the target address";
  EXPECT_EQ(0, std::memcmp(&ip[24], kNeighbourIp6, 16)) << "to the solicitation's source";
  const Bytes icmp(ip.begin() + 40, ip.begin() + 72);
  EXPECT_EQ(136, icmp[0]);
  EXPECT_EQ(0x60, icmp[4]) << "Solicited and Override";
  EXPECT_EQ(0, std::memcmp(&icmp[8], kIp6, 16));
  EXPECT_EQ((Bytes{2, 1}), Bytes(icmp.begin() + 24, icmp.begin() + 26));
  EXPECT_EQ(0, std::memcmp(&icmp[26], kStaMac, 6));
  Bytes zeroed = icmp;
  zeroed[2] = zeroed[3] = 0;
  EXPECT_EQ(Icmp6Checksum(kIp6, kNeighbourIp6, zeroed), (uint16_t)(icmp[2] << 8 | icmp[3]));
  EXPECT_EQ(wakes_, Wakes()) << "the host sleeps on";
}

// Six 0xff bytes and sixteen copies of the station's MAC address (the
// wake-on-LAN ethertype) wake the host with reason 10; fifteen copies do
// not.
TEST_F(SleepingHost, MagicPacketWakesTheHostWithReason10) {
  auto magic = [](int copies) {
    Bytes p(6, 0xff);
    for (int i = 0; i < copies; ++i) p.insert(p.end(), kStaMac, kStaMac + 6);
    return p;
  };
  ASSERT_NO_FATAL_FAILURE(FromAp(kNeighbour, kStaMac, 0x0842, magic(15)));
  EXPECT_EQ(wakes_, Wakes());
  EXPECT_EQ(1u, HostState());
  ASSERT_NO_FATAL_FAILURE(FromAp(kNeighbour, kStaMac, 0x0842, magic(16)));
  EXPECT_EQ(wakes_ + 1, Wakes());
  EXPECT_EQ(kMagicReason, WakeReason());
  EXPECT_EQ(2u, HostState()) << "the host is waking";
}

// OpenSSL's AES key wrap (RFC 3394) and AES-128-CMAC.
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
Bytes Cmac(const Bytes& key, const Bytes& data) {
  uint8_t md[16];
  size_t len = 0;
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
  EVP_MAC_CTX* c = EVP_MAC_CTX_new(mac);
  char cipher[] = "AES-128-CBC";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("cipher", cipher, 0), OSSL_PARAM_construct_end()};
  EVP_MAC_init(c, key.data(), key.size(), params);
  EVP_MAC_update(c, data.data(), data.size());
  EVP_MAC_final(c, md, &len, sizeof md);
  EVP_MAC_CTX_free(c);
  EVP_MAC_free(mac);
  return Bytes(md, md + 16);
}

// The host's keys: KEK 0x80.., KCK 0x10.., replay counter 1.
GtkOffloadCmd HostKeys() {
  GtkOffloadCmd cmd;
  cmd.vdev_id = kSta;
  cmd.replay = 1;
  for (int i = 0; i < 16; ++i) {
    cmd.kek[i] = (uint8_t)(0x80 + i);
    cmd.kck[i] = (uint8_t)(0x10 + i);
  }
  return cmd;
}
Bytes Gtk() {
  Bytes gtk(16);
  for (int i = 0; i < 16; ++i) gtk[i] = (uint8_t)(0x40 + i);
  return gtk;
}
// Group message 1 (EAPOL): key version 3, the GTK KDE of key index 1
// wrapped with the KEK, the MIC with the KCK.
Bytes GroupM1(const GtkOffloadCmd& cmd, uint8_t replay) {
  const Bytes kek(cmd.kek.begin(), cmd.kek.end()), kck(cmd.kck.begin(), cmd.kck.end()), gtk = Gtk();
  Bytes kd = {0xdd, 22, 0x00, 0x0f, 0xac, 0x01, 1, 0};
  kd.insert(kd.end(), gtk.begin(), gtk.end());
  kd.push_back(0xdd);  // padding: 0xdd, then zeros to a multiple of 8
  while (kd.size() % 8) kd.push_back(0);
  const Bytes wrapped = Wrap(kek, kd);
  Bytes e(4 + 95, 0);
  e[0] = 2;
  e[1] = 3;
  const uint16_t info = 3 | 0x0200 | 0x0080 | 0x0100 | 0x1000 | (1 << 4);
  e[4] = 2;
  e[5] = (uint8_t)(info >> 8);
  e[6] = (uint8_t)info;
  e[4 + 12] = replay;
  e[4 + 94] = (uint8_t)wrapped.size();
  e.insert(e.end(), wrapped.begin(), wrapped.end());
  e[3] = (uint8_t)(e.size() - 4);
  const Bytes mic = Cmac(kck, e);
  std::memcpy(&e[4 + 77], mic.data(), 16);
  return e;
}

// The host hands over its KEK and KCK and sleeps; the access point rekeys
// with group message 1 (key version 3, GTK KDE of key index 1 wrapped with
// the KEK, MIC with the KCK). The station answers with message 2, whose MIC
// verifies with the KCK, and the GTK is installed for the access point.
TEST_F(SleepingHost, GroupRekeyIsAnsweredAndTheKeyInstalledForTheAccessPoint) {
  const GtkOffloadCmd cmd = HostKeys();
  (void)Cmd(build_gtk_offload(cmd));
  ASSERT_TRUE(wlan_gtk_offload_is_enabled(kSta));
  RunOn(WLAN_THREAD_RT, [] { vdev(kSta)->group_cipher = 3; });  // CCMP, as associated
  const Bytes kck(cmd.kck.begin(), cmd.kck.end());
  const Bytes gtk = Gtk(), e = GroupM1(cmd, 2);
  ASSERT_NO_FATAL_FAILURE(FromAp(kAp, kStaMac, 0x888e, e));
  EXPECT_EQ((uint32_t)OFFLDMGR_CONSUMED, verdict_);
  sim::clock_advance_us(2000);

  // Message 2 on the air: key information version 3 | Secure | MIC, the
  // replay counter of message 1, the MIC over the 99-byte EAPOL frame.
  // It goes as a to-DS data frame from the station to the access point
  // whose body is the LLC/SNAP header of ether type 0x888E and the EAPOL frame.
  static const uint8_t kLlcEapol[8] = {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, 0x88, 0x8e};
  Bytes m2;
  for (uint32_t mac = 0; mac < 2 && m2.empty(); ++mac)
    for (const auto& pp : sched::ppdus(mac)) {
      if (pp.from_peer) continue;
      for (const auto& m : pp.mpdus) {
        const auto f = ieee80211::decode(m.frame);
        if (!f || f->type != ieee80211::Type::Data || f->addrs.size() < 3) continue;
        const Bytes& b = f->body;
        if (b.size() < 8 + 99 || std::memcmp(b.data(), kLlcEapol, 8) != 0) continue;
        EXPECT_TRUE(f->to_ds && !f->from_ds);
        EXPECT_EQ(0, std::memcmp(f->addrs[0].data(), kAp, 6));
        EXPECT_EQ(0, std::memcmp(f->addrs[1].data(), kStaMac, 6));
        EXPECT_EQ(0, std::memcmp(f->addrs[2].data(), kAp, 6));
        m2.assign(b.begin() + 8, b.begin() + 8 + 99);
      }
    }
  ASSERT_EQ(99u, m2.size()) << "message 2 sent";
  EXPECT_EQ(0x0303, m2[5] << 8 | m2[6]);
  EXPECT_EQ(2, m2[4 + 12]);
  Bytes zeroed = m2;
  std::memset(&zeroed[4 + 77], 0, 16);
  EXPECT_EQ(Cmac(kck, zeroed), Bytes(m2.begin() + 4 + 77, m2.begin() + 4 + 93)) << "the AP verifies the MIC";

  // The GTK is installed for the access point as its group key 1.
  const wlan_vdev* v = vdev(kSta);
  const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
  ASSERT_NE(nullptr, bss);
  EXPECT_TRUE(bss->flags & WLAN_PEER_FLAG_GROUP_KEY);
  const keymgmt_key_entry* k = v->key_list;
  while (k && !(k->usage_bitmap & 2)) k = k->next;
  ASSERT_NE(nullptr, k);
  EXPECT_EQ(1u, k->key_index);
  EXPECT_EQ(0, std::memcmp(k->peer_mac, kAp, 6));
  EXPECT_EQ(gtk, Bytes(k->key, k->key + 16));
  EXPECT_EQ(1u, bss->wal->mcast_key_idx);
  EXPECT_EQ(1u, gtk_offload_ctx_of(kSta)->refresh_count);
  EXPECT_EQ(wakes_, Wakes()) << "the host sleeps on";
}

// A disable while message 2 is built and not yet sent meets the MAC
// thread, reports the rekey as failed and frees the frame; the MAC thread
// goes on: a new enable's rekey installs its key.
TEST_F(SleepingHost, DisableWithARekeyInFlightLeavesTheMacThreadRunning) {
  GtkOffloadCmd cmd = HostKeys();
  (void)Cmd(build_gtk_offload(cmd));
  RunOn(WLAN_THREAD_RT, [] { vdev(kSta)->group_cipher = 3; });
  Bytes f(kStaMac, kStaMac + 6);
  f.insert(f.end(), kAp, kAp + 6);
  f.insert(f.end(), {0x88, 0x8e});
  const Bytes e = GroupM1(cmd, 2);
  f.insert(f.end(), e.begin(), e.end());
  uint32_t verdict = 99;
  bool pending = false, gone = false;
  RunOn(WLAN_THREAD_BE, [&] {
    offldmgr_classify_rec rec;
    _offldmgr_classify_frame(kSta, nullptr, f.data(), (uint32_t)f.size(), &rec, 2);
    rec.fwd_all = 0;
    verdict = _gtk_offload_rx_eapol(nullptr, kSta, 0, 0, f.data(), (uint32_t)f.size(), &rec);
    pending = gtk_offload_ctx_of(kSta) && gtk_offload_ctx_of(kSta)->pending;
    // The host's disable, on this thread before the M2 timer runs.
    uint8_t fixed[52] = {};
    const uint32_t hdr = 91u << 16 | 48, flags = (uint32_t)kGtkDisable << 24, id = kSta;
    std::memcpy(fixed, &hdr, 4);
    std::memcpy(fixed + 4, &id, 4);
    std::memcpy(fixed + 8, &flags, 4);
    wmitlv_array_entry t[WMITLV_MAX_TLVS] = {};
    t[0] = {fixed, 1, 0};
    _gtk_offload_dispatch_wmi_cmd(nullptr, 0x19001, t, 0);
    gone = gtk_offload_ctx_of(kSta) == nullptr;
  });
  EXPECT_EQ((uint32_t)OFFLDMGR_CONSUMED, verdict);
  EXPECT_TRUE(pending);
  EXPECT_TRUE(gone);
  sim::clock_advance_us(2000);
  EXPECT_TRUE(sched::ppdus(0).empty() && sched::ppdus(1).empty()) << "message 2 never sent";

  cmd.replay = 2;
  (void)Cmd(build_gtk_offload(cmd));
  ASSERT_NO_FATAL_FAILURE(FromAp(kAp, kStaMac, 0x888e, GroupM1(cmd, 3)));
  sim::clock_advance_us(2000);
  ASSERT_NE(nullptr, gtk_offload_ctx_of(kSta));
  EXPECT_EQ(1u, gtk_offload_ctx_of(kSta)->refresh_count) << "installed on the MAC thread";
  EXPECT_TRUE(static_cast<const wlan_peer*>(vdev(kSta)->bss_peer)->flags & WLAN_PEER_FLAG_GROUP_KEY);
}

}  // namespace
}  // namespace e2e
