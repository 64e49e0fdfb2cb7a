// The offloaded supplicant in the booted firmware: the connection engine
// starts it for a WPA2-PSK (CCMP) access point and the 4-way handshake runs
// against a scripted authenticator (OpenSSL alone derives its PTK and checks
// the station's MICs). Messages 2 and 4 go through the local data send to
// the lower MAC; the GTK is unwrapped and both keys reach the key table
// through the internal install-key command; a repeated message 3 installs
// nothing; a group rekey is answered and its new GTK installed.
#include <cstring>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/air_peer.h"
#include "ieee80211/ieee80211_frame.h"
#include "os/cmnos_thread.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "core/sim_core.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/conn/wlan_mlme_suppl.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/suppl_auth.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/offldmgr_api.h"
#include "wmi/wmi_host_roam_cfg.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

#if defined(WLAN_TEST_OPENSSL)
#include "tests/wlan/suppl/authenticator.h"

namespace e2e {
namespace {
// The log line key management writes for every key it is given.
constexpr char kKeyInstallFmt[] = "keymgmt: vdev %u install cipher";

using namespace wmi_host;
using auth_test::Authenticator;
using auth_test::key_info;
using oracle::Bytes;
namespace sched = sim::hw::mac::sched;
constexpr uint32_t kSta = 0;
const uint8_t kStaMac[6] = {0x02, 0x5c, 0x00, 0x00, 0x00, 0x11};
const uint8_t kAp[6] = {0x02, 0xab, 0x00, 0x00, 0x00, 0x12};
// The access point's RSN element: CCMP, PSK.
const uint8_t kRsnIe[22] = {48, 20, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 2, 0, 0};

class SupplE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(StartWmi(host::wmi::BringupOptions{}));
    (void)Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
    VdevStart st;
    st.chan.mhz = st.chan.band_center1 = 5180;
    (void)Cmd(build_vdev_start(kSta, st));
    ASSERT_TRUE(vdev(kSta));
    (void)Cmd(build_peer_create(kSta, kAp, kPeerBss));
    (void)Cmd(build_vdev_up(kSta, 1, kAp));
    PeerAssoc a;
    a.vdev = kSta;
    std::memcpy(a.mac, kAp, 6);
    (void)Cmd(build_peer_assoc(a));
    wlan_mlme_ctx* ctx = g_wlan_dev->mlme;
    s_ = wlan_mlme_session_find(vdev(kSta), kAp, ctx, ctx->session_count);
    ASSERT_NE(nullptr, s_);
    // What the connection knows: the access point's RSN element, the
    // host's PSK-derived PMK and its choices (PSK, CCMP).
    ASSERT_EQ(0u, wlan_frmparse_rsn_ie_copy(kRsnIe, sizeof kRsnIe, &s_->rsn_cur) & 0x80000000u);
    std::memcpy(ctx->cfg.pmk, a_.pmk.data(), 32);
    ctx->cfg.pmk_len = 32;
    (void)Cmd(build_vdev_set_param(kSta, 58, 1));
    RoamApProfile prof;
    prof.auth = 11;  // PSK
    prof.ucast = prof.mcast = 4;  // CCMP
    (void)Cmd(build_roam_ap_profile(kSta, prof));
    a_.aa.assign(kAp, kAp + 6);
    a_.spa.assign(kStaMac, kStaMac + 6);
    sim::diag_watch(kKeyInstallFmt);
  }
  // The authenticator's frame to the station: on the air as a data frame
  // (the capture records it), to the supplicant's EAPOL hook as the data
  // path hands it over (Ethernet header first) on the receive thread.
  uint32_t FromAp(const Bytes& eapol) {
    std::vector<uint8_t> llc = host::air::llc(0x888e, 0);
    llc.insert(llc.end(), eapol.begin(), eapol.end());
    const host::air::Addr ra = {kStaMac[0], kStaMac[1], kStaMac[2], kStaMac[3], kStaMac[4], kStaMac[5]};
    const host::air::Addr ta = {kAp[0], kAp[1], kAp[2], kAp[3], kAp[4], kAp[5]};
    const auto f = host::air::data(ra, ta, ta, true, 0, {llc}, seq_++);
    std::vector<uint8_t> air = f;
    air[1] = 0x02;  // from the DS
    sched::air_send_peer(0, air, host::air::on_air(host::air::describe(air)));
    Bytes eth(kStaMac, kStaMac + 6);
    eth.insert(eth.end(), kAp, kAp + 6);
    eth.insert(eth.end(), {0x88, 0x8e});
    eth.insert(eth.end(), eapol.begin(), eapol.end());
    uint32_t r = 99;
    RunOn(WLAN_THREAD_BE, [&] {
      // The supplicant's EAPOL data client, slot 8 of the offload manager.
      const offldmgr_data_client& h = offldmgr_get_ctx()->data[8];
      offldmgr_classify_rec rec = {};
      r = h.handler ? h.handler(h.ctx, 0, 0, 0, eth.data(), (uint32_t)eth.size(), &rec) : 98;
    });
    sim::clock_advance_us(2000);
    return r;
  }
  // The EAPOL-Key frames the station sent to the access point, as an
  // 802.11 decoder reads them off the air: to-DS data frames from the
  // station (address 2) to the access point (addresses 1 and 3) whose body
  // is the RFC 1042 LLC/SNAP header of ether type 0x888E and the EAPOL frame.
  static std::vector<Bytes> StationEapol() {
    static const uint8_t kLlcEapol[8] = {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, 0x88, 0x8e};
    std::vector<Bytes> out;
    for (const auto& pp : sched::ppdus(0))
      for (const auto& m : pp.mpdus) {
        const auto f = ieee80211::decode(m.frame);
        if (!f || f->type != ieee80211::Type::Data || f->addrs.size() < 3) continue;
        if (std::memcmp(f->addrs[1].data(), kStaMac, 6) != 0) continue;
        EXPECT_TRUE(f->to_ds && !f->from_ds) << "a station's frame goes to the DS";
        EXPECT_EQ(0, std::memcmp(f->addrs[0].data(), kAp, 6)) << "receiver: the access point";
        EXPECT_EQ(0, std::memcmp(f->addrs[2].data(), kAp, 6)) << "destination: the access point";
        const Bytes& b = f->body;
        if (b.size() < 8 + 4 || std::memcmp(b.data(), kLlcEapol, 8) != 0) continue;
        // The EAPOL frame by its own length field.
        const size_t n = 4u + (size_t)(b[10] << 8 | b[11]);
        if (8 + n > b.size()) continue;
        out.emplace_back(b.begin() + 8, b.begin() + 8 + (long)n);
      }
    return out;
  }

  Authenticator a_;
  wlan_mlme_session* s_ = nullptr;
  // The 16 key bytes of the station's group key object of `index` (words
  // 4-7 of the key object the access point's address leads to).
  static Bytes GroupKey(uint32_t index) {
    const wlan_peer* bss = static_cast<const wlan_peer*>(vdev(kSta)->bss_peer);
    if (!bss || !bss->wal || !bss->wal->pdev) return {};
    auto* t = static_cast<wal_ast_table*>(bss->wal->pdev->ast);
    auto* k = static_cast<const wal_sw_peer_key*>(zn_wal_ast_search_sw_peer_key(t, kAp, index, 1, nullptr));
    if (!k) return {};
    const auto* b = reinterpret_cast<const uint8_t*>(&k->hw[4]);
    return Bytes(b, b + 16);
  }
  uint16_t seq_ = 1;
};

TEST_F(SupplE2E, FourWayHandshakeKeysInstalledOnceAndARekeyAnswered) {
  uint32_t rc = 99;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_supp_connect(s_); });
  ASSERT_EQ(0u, rc);
  sim::clock_advance_us(1000);
  {
    const offldmgr_data_client& h = offldmgr_get_ctx()->data[8];
    ASSERT_NE(nullptr, h.handler) << "the supplicant hears the vdev's EAPOL frames";
    EXPECT_EQ(OFFLDMGR_PT_EAPOL, h.frame_mask);
    EXPECT_EQ(1u, h.kind);
    EXPECT_EQ(1u, h.cast_mask);
    EXPECT_NE(0u, h.awake);
    EXPECT_EQ(1u, h.vdev_bitmap);
  }
  EXPECT_EQ(1u, FromAp(a_.m1()));
  EXPECT_TRUE(StationEapol().empty()) << "nothing before the connection is reported";
  // The connection engine reports the connection: the PMK is ready.
  RunOn(WLAN_THREAD_RT, [&] { wlan_mlme_supp_conn_notify(s_); });
  sim::clock_advance_us(2000);
  auto sent = StationEapol();
  ASSERT_EQ(1u, sent.size()) << "message 2";
  EXPECT_EQ(0x010a, key_info(sent[0])) << "MIC, pairwise, version 2";
  ASSERT_TRUE(a_.take_m2(sent[0])) << "the authenticator checks message 2's MIC";
  EXPECT_EQ(Bytes(kRsnIe, kRsnIe + sizeof kRsnIe), Bytes(sent[0].begin() + 99, sent[0].end()))
      << "the station's RSN element as key data";

  ++a_.replay;
  const Bytes gtk = oracle::pattern(16, 40);
  EXPECT_EQ(1u, FromAp(a_.m3(Authenticator::gtk_kde(gtk, 1))));
  sent = StationEapol();
  ASSERT_EQ(2u, sent.size()) << "message 4";
  EXPECT_EQ(0x030a, key_info(sent[1]));
  EXPECT_TRUE(a_.mic_ok(sent[1]));
  EXPECT_EQ(Bytes({0, 0, 0, 0, 0, 0, 0, 2}), Bytes(sent[1].begin() + 9, sent[1].begin() + 17)) << "replay counter";
  // Both keys through the internal install-key command, the GTK unwrapped
  // into the access point's group key object of index 1.
  ASSERT_EQ(2u, sim::diag_watch_count());
  EXPECT_EQ(gtk, GroupKey(1)) << "the group key";
  // The rekey material kept in the session: KCK, KEK and replay counter.
  EXPECT_EQ(a_.kck(), Bytes(s_->kck, s_->kck + 16));
  EXPECT_EQ(a_.kek(), Bytes(s_->kek, s_->kek + 16));

  // A repeated message 3 is answered but installs nothing.
  ++a_.replay;
  EXPECT_EQ(1u, FromAp(a_.m3(Authenticator::gtk_kde(gtk, 1))));
  sent = StationEapol();
  ASSERT_EQ(3u, sent.size());
  EXPECT_TRUE(a_.mic_ok(sent[2]));
  EXPECT_EQ(2u, sim::diag_watch_count());
  // A group rekey is answered with group message 2 and its new GTK is
  // installed.
  ++a_.replay;
  EXPECT_EQ(1u, FromAp(a_.g1(Authenticator::gtk_kde(oracle::pattern(16, 41), 2))));
  sent = StationEapol();
  ASSERT_EQ(4u, sent.size());
  EXPECT_EQ(0x0302, key_info(sent[3]));
  EXPECT_TRUE(a_.mic_ok(sent[3]));
  EXPECT_EQ(3u, sim::diag_watch_count());
  EXPECT_EQ(oracle::pattern(16, 41), GroupKey(2));
  ASSERT_TRUE(sim::wait_idle());
}

}  // namespace
}  // namespace e2e
#endif
