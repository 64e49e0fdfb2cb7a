// The roam tests' access points on the modelled air: what the device sent to
// one of them, and one's answer delivered as the connection engine gets it;
// the station's fixture steps the roam suites share (AP1's beacon RSSI,
// AP2's beacon heard by a scan, beacon misses, virtual time).
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/air_peer.h"
#include "ieee80211/ieee80211_frame.h"
#include "core/sim_core.h"
#include "tests/support/air_beacon.h"
#include "tests/support/offldmgr_rx.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_vdev.h"
#include "whal/whal_beacon.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/device/wlan_bmiss.h"
#include "wlan/device/wlan_brssi_mon.h"
#include "wlan/device/wlan_vdev_schedule_api.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/roam/wlan_roam.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_roam_cfg.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e::roam_air {

// A management frame the device sent and the channel it went out on.
struct SentMgmt {
  ieee80211::Frame frame;
  uint32_t mhz;
};

// The device's management frames of `subtype` addressed to `to`, on either MAC.
inline std::vector<SentMgmt> SentMgmtTo(const uint8_t* to, uint8_t subtype) {
  std::vector<SentMgmt> out;
  for (uint32_t mac = 0; mac < 2; ++mac)
    for (const auto& pp : sim::hw::mac::sched::ppdus(mac))
      for (const auto& m : pp.mpdus) {
        const auto f = ieee80211::decode(m.frame);
        if (f && f->type == ieee80211::Type::Mgmt && f->subtype == subtype && f->addrs.size() >= 3 &&
            std::memcmp(f->addrs[0].data(), to, 6) == 0)
          out.push_back({*f, pp.radio.freq_mhz});
      }
  return out;
}
inline std::vector<ieee80211::Frame> FramesTo(const uint8_t* to, uint8_t subtype) {
  std::vector<ieee80211::Frame> out;
  for (const SentMgmt& s : SentMgmtTo(to, subtype)) out.push_back(s.frame);
  return out;
}

// An access point's answer on `mhz`: on the modelled air (the capture
// records it) and, as the offload manager's client 15 gets it, to the
// connection engine; then 2 ms of virtual time.
inline void Deliver(std::vector<uint8_t> f, uint16_t mhz) {
  sim::hw::mac::sched::air_send_peer(0, f, host::air::on_air(host::air::describe(f)));
  f.insert(f.end(), 4, 0);  // the check sequence
  E2EWmi::RunOn(WLAN_THREAD_RT,
                [&] { (void)wlan_mlme_mgmt_rx_handler(g_wlan_dev->mlme, f.data(), (uint32_t)f.size(), mhz, 50); });
  sim::clock_advance_us(2000);
}

inline host::air::Addr Addr(const uint8_t* a) {
  host::air::Addr x;
  std::memcpy(x.data(), a, 6);
  return x;
}

// The beacon of an access point of SSID "net" (interval 100 TU, ESS; rates
// 1, 2, 5.5 and 11 Mb/s basic) on DS channel `ds_chan`.
inline std::vector<uint8_t> NetBeacon(const uint8_t* bssid, uint8_t ds_chan) {
  return test_air::Beacon(bssid).ie(0, {'n', 'e', 't'}).ie(1, {0x82, 0x84, 0x8b, 0x96}).ds(ds_chan).bytes();
}

// `ms` milliseconds of virtual time, the firmware idle after each.
inline void Advance(uint32_t ms) {
  for (uint32_t i = 0; i < ms; ++i) {
    sim::clock_advance_us(1000);
    ASSERT_TRUE(sim::wait_idle());
  }
}

// `ap`'s answer to the handoff's reassociation (accepted, AID 5) and the
// handoff status updates 0 and 3 that follow it on the device.
inline void AcceptReassociation(const uint8_t* sta, const uint8_t* ap, uint16_t mhz, uint32_t vdev_id) {
  Deliver(host::air::assoc_response(Addr(sta), Addr(ap), true, 0, 5, {1, 2, 0x82, 0x84}), mhz);
  E2EWmi::RunOn(WLAN_THREAD_RT, [=] { wlan_roam_ho_update_status(E2EWmi::vdev(vdev_id)->roam_ctx, 0); });
  Advance(100);
  E2EWmi::RunOn(WLAN_THREAD_RT, [=] { wlan_roam_ho_update_status(E2EWmi::vdev(vdev_id)->roam_ctx, 3); });
  Advance(1);
}

// The host's AP profile of the roam suites: SSID "net", RSSI margin 3 and
// the weighted score: RSSI weight 20; best -55, good -70, bad -80 dBm;
// percents 80 and 30; buckets 5 and 4 dB.
inline wmi_host::RoamApProfile ScoredNetProfile() {
  wmi_host::RoamApProfile p;
  p.ssid = {'n', 'e', 't'};
  p.rssi_margin = 3;
  p.score = {0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, (uint16_t)-55, (uint16_t)-70, (uint16_t)-80, 80, 30, 5, 4};
  return p;
}

// The handoff to `ap` after the roam scan saved it, up to the host's
// synchronisation: `ap` accepts the authentication, then the reassociation.
inline void AuthenticateAndReassociate(const uint8_t* sta, const uint8_t* ap, uint16_t mhz, uint32_t vdev_id) {
  for (uint32_t ms = 0; ms < 200 && FramesTo(ap, 0xb).empty(); ++ms) Advance(1);
  ASSERT_EQ(1u, FramesTo(ap, 0xb).size()) << "the handoff authenticates with the AP";
  Deliver(host::air::auth_response(Addr(sta), Addr(ap), 0), mhz);
  for (uint32_t ms = 0; ms < 200 && FramesTo(ap, 0x2).empty(); ++ms) Advance(1);
  ASSERT_EQ(1u, FramesTo(ap, 0x2).size()) << "then reassociates";
  AcceptReassociation(sta, ap, mhz, vdev_id);
}

// The fixture steps of a roam suite's station (vdev `Sta`) on AP1, with AP2
// (`Ap2`) beaconing on `Ap2Mhz`, DS channel `Ap2Chan`.
template <uint32_t Sta, const uint8_t* Ap2, uint16_t Ap2Mhz, uint8_t Ap2Chan>
class RoamStation : public E2EWmi {
 public:
  // Boot and the host's channel list `chans`; the station's vdev (address
  // `sta_mac`) started on `ap1_mhz` and up on `ap1`, its BSS peer.
  void StationUpOnAp1(const std::vector<wmi_host::ScanChan>& chans, const uint8_t* sta_mac, const uint8_t* ap1,
                      uint16_t ap1_mhz) {
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(StartWmi(host::wmi::BringupOptions{}));
    (void)Cmd(wmi_host::build_scan_chan_list(chans));
    (void)Cmd(wmi_host::build_vdev_create(Sta, wmi_host::kVdevSta, 0, sta_mac));
    wmi_host::VdevStart s;
    s.chan.mhz = s.chan.band_center1 = ap1_mhz;
    (void)Cmd(wmi_host::build_vdev_start(Sta, s));
    RunOn(WLAN_THREAD_RT, [=] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(Sta), ap1, WLAN_PEER_TYPE_BSS)); });
    (void)Cmd(wmi_host::build_vdev_up(Sta, 1, ap1));
    ASSERT_NE(nullptr, vdev(Sta)->roam_ctx);
  }
  // The MAC's average of AP1's beacons, the copy the lower MAC keeps while
  // the MAC sleeps, and the monitor's.
  static void SetMacRssi(uint32_t rssi) {
    wal_vdev* wv = vdev(Sta)->wal;
    whalSetBRssi(wal_vdev_get_pdev(wv)->mac_ctx, wv->hw_slot, rssi);
    wv->saved_bcn_rssi = rssi;
    vdev(Sta)->misc.brssi->bcn_rssi = rssi;
  }
  static void Advance(uint32_t ms) { roam_air::Advance(ms); }
  // AP1's averaged beacon RSSI moves to `rssi`; the MAC's threshold
  // interrupt (`bit`) reaches the monitor as the lower MAC's vdev event.
  static void Ap1Rssi(uint32_t rssi, uint32_t bit = WAL_VDEV_EVT_BRSSI_LOW) {
    RunOn(WLAN_THREAD_RT, [=] {
      SetMacRssi(rssi);
      wal_pdev_event ev = {};
      zn_wal_vdev_deliver_event(vdev(Sta)->wal, &ev, bit);
    });
  }
  static std::vector<uint8_t> Ap2Beacon() { return NetBeacon(Ap2, Ap2Chan); }
  // AP2's beacon heard with `rssi`: on the modelled air and through the
  // offload manager's frame clients; their verdict (1: a client took it).
  static uint32_t HearAp2(uint32_t rssi) {
    static std::vector<uint8_t> f;
    f = Ap2Beacon();
    sim::hw::mac::sched::air_send_peer(0, f, host::air::on_air(host::air::describe(f)));
    uint32_t v = 0;
    RunOn(WLAN_THREAD_RT, [&] { v = test_offldmgr_rx_mgmt(f.data(), (uint32_t)f.size(), Ap2Mhz, rssi); });
    return v;
  }
  // The vdev's beacon-miss offload reports `event` (1 first, 2 final miss).
  static void Bmiss(uint32_t event) {
    RunOn(WLAN_THREAD_RT, [=] {
      wlan_bmiss_report rep = {};
      rep.event = event;
      rep.vdev = vdev(Sta);
      rep.mon_avg = 128;
      wlan_vdev_bmiss_event(vdev(Sta), &rep);
    });
  }
};

}  // namespace e2e::roam_air
