// wlan-sim's roam step on an up station vdev whose access point (AP1) is a
// scripted peer on the air:
//   the host configures roaming as a driver does: the channel list 0x3003,
//   roam offload on (vdev parameter 58), the RSSI threshold 0xb002
//   (threshold 20, hysteresis 3), the scan period, the RSSI-change
//   settings, the AP profile (the station's SSID, RSSI weight 20), the
//   roam channel list (AP1's and AP2's channels) and the scan mode 0xb001
//   (RSSI change with handoff offload);
//   AP1's beacon RSSI average in the MAC falls through the monitor's
//   thresholds (22, then 15), and each time the MAC raises its low-RSSI
//   interrupt of the station's slot;
//   the roam scan's probe request on AP2's channel is answered by AP2
//   (another BSS of the same SSID, 2437 MHz) with a probe response and a
//   beacon; the handoff's authentication and reassociation requests to
//   AP2 are answered on the air;
//   reassociated, the connection engine's reports for an open access point
//   (see post_ho_status) carry the handoff to its synchronisation, the host
//   completes it (0xb008) and gets the roam statistics 0xb009 of the
//   low-RSSI trigger (reason 3), after 0xb001's handoff start (1) and
//   connection (3).
// AP2's frames go on the MAC model's air (the air capture) and into the
// firmware's receive ring; the host's WMI end prints every event as one
// line, the step one "--" line per stage; every check fails the run.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_intr.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_ast.h"
#include "hw/sim_mac_recv.h"
#include "hw/sim_mac_reset.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/air_peer.h"
#include "ieee80211/ieee80211_frame.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "wlan/roam/wlan_roam_thread.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_roam.h"
#include "wmi/wmi_host_roam_cfg.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace wlan_sim {
namespace roam {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kAp2Mhz = 2437;
constexpr uint8_t kAp2Channel = 6;
constexpr uint32_t kRoamCtrlParam = 58;  // the vdev's roam control byte
constexpr uint32_t kOffloadOn = 1;
constexpr uint32_t kThresh = 20, kHyst = 3;  // dB above -96 dBm: -76 and -73 dBm
constexpr uint32_t kRssiHeard = 50;          // AP1 before the drop
constexpr uint32_t kRssiBetween = 22;        // between the two thresholds: a scan that may not roam
constexpr uint32_t kRssiLow = 15;            // below the roam threshold: a scan that may roam
constexpr uint32_t kAp2Rssi = 60;            // AP2 as the station hears it (-36 dBm)
constexpr uint32_t kModeRssiChange = 2, kModeHandoff = 4;
constexpr uint32_t kTriggerLowRssi = 3;
constexpr uint32_t kNotifStarted = 1, kNotifConnected = 3;
// The MAC's beacon RSSI average register: slot 0's average in bits 0-11
// with 4 fraction bits; slot 0's low-RSSI source is secondary 4 bit 4.
constexpr uint32_t kAvgFractionBits = 4;
constexpr uint32_t kSlotIntrSecondary = 4, kSlotLowRssiBit = 4;
constexpr uint32_t kLocalRing = 1;
constexpr uint32_t kMaxWaitMs = 8000;

// AP2's beacon (fc 0x80, to everyone) or probe response (fc 0x50, to the
// station): interval 100 TU, ESS, the SSID, the basic rates and the DS
// parameter set of channel 6.
inline Bytes ap2_frame(uint8_t fc0, const uint8_t da[6], const uint8_t ap2[6], const std::string& ssid, uint16_t seq) {
  Bytes f = {fc0, 0, 0, 0};
  f.insert(f.end(), da, da + 6);
  f.insert(f.end(), ap2, ap2 + 6);
  f.insert(f.end(), ap2, ap2 + 6);
  f.push_back((uint8_t)(seq << 4));
  f.push_back((uint8_t)(seq >> 4));
  f.insert(f.end(), 8, 0);  // timestamp
  f.insert(f.end(), {100, 0, 0x01, 0x00});
  f.push_back(0);
  f.push_back((uint8_t)ssid.size());
  f.insert(f.end(), ssid.begin(), ssid.end());
  f.insert(f.end(), {1, 4, 0x82, 0x84, 0x8b, 0x96, 3, 1, kAp2Channel});
  return f;
}

// The connection engine's handoff reports for an open access point: no
// supplicant runs for it, and what would report the keys in place (status
// 0) and the host synchronisation laid out (status 3) is not built yet.
// They are posted as the engine posts them from its MAC's thread: its
// message to the roam module on "WLAN RT" (wlan_roam_post_ho_status), sent
// from a WLAN thread through the run-on-a-thread message 44. Nothing the
// host sees is made up: the roam module answers with its own events.
constexpr uint32_t kRunMsg = 44;
constexpr uint32_t kHoKeysInstalled = 0, kHoSyncSent = 3;
inline void post_ho_status(uint32_t vdev, uint32_t status) {
  static uint32_t arg[2];
  arg[0] = vdev;
  arg[1] = status;
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kRunMsg, [](void*, uint32_t, uint64_t, void* p, void*) {
    const uint32_t* a = static_cast<const uint32_t*>(p);
    wlan_roam_post_ho_status(a[0], a[1]);
  });
  cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), kRunMsg, 0, 0, arg, nullptr);
  (void)sim::wait_idle();
}

inline std::string mac_str(const uint8_t m[6]) {
  char b[24];
  snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  return b;
}
inline std::string mac_str(const std::array<uint8_t, 6>& m) { return mac_str(m.data()); }
inline std::string dbm(uint32_t mag) { return "-" + std::to_string(mag) + " dBm"; }

}  // namespace roam

// The roam of station vdev `vdev` (up on `ap1_mac` at `ap1_mhz`, SSID
// `ssid`) to AP2 `ap2_mac`; on success `bss_now` holds the access point the
// station is on afterwards. "" or the failed step.
inline std::string run_roam_steps(host::wmi::WmiBringup& w, uint32_t vdev, const uint8_t ap1_mac[6],
                                  uint16_t ap1_mhz, const uint8_t sta_mac[6], const uint8_t ap2_mac[6],
                                  const std::string& ssid, uint8_t bss_now[6],
                                  const std::function<void(const std::string&)>& line) {
  namespace mac = sim::hw::mac;
  namespace sched = sim::hw::mac::sched;
  namespace air = host::air;
  using namespace wmi_host;
  using namespace roam;
  const auto say = [&](const std::string& l) {
    if (line) line(l);
  };
  std::memcpy(bss_now, ap1_mac, 6);
  // The MAC whose address search knows AP1: the station's MAC.
  uint32_t on_mac = 2;
  for (uint32_t m = 0; m < 2 && on_mac == 2; ++m)
    if (mac::ast::lookup(m, ap1_mac).found) on_mac = m;
  if (on_mac == 2) return "roam: the MAC's address search finds no entry for the access point";

  // Everything the host is told from here on, in order.
  std::vector<Event> events;
  const auto collect = [&] {
    w.poll();
    for (Event& e : w.take_events()) events.push_back(std::move(e));
  };
  const auto quiet = [&](const Bytes& cmd) {
    if (!w.send(cmd)) return false;
    w.pump();
    for (Event& e : w.take_events()) events.push_back(std::move(e));
    return true;
  };
  bool idle = true;
  const auto advance_ms = [&](uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      sim::clock_advance_us(1000);
      idle = sim::wait_idle() && idle;
    }
  };
  mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  struct IrqOff {
    ~IrqOff() { sim::hw::mac::set_irq_handler(nullptr); }
  } irq_off;

  // ---- the host's roam configuration ----
  mac::set_beacon_rssi_avg(on_mac, kRssiHeard << kAvgFractionBits);
  RoamApProfile p;
  p.ssid.assign(ssid.begin(), ssid.end());
  p.rssi_margin = 3;
  // Weighted score: RSSI weight 20; best -55, good -70, bad -80 dBm;
  // percents 80 and 30; buckets 5 and 4 dB.
  p.score = {0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, (uint16_t)-55, (uint16_t)-70, (uint16_t)-80, 80, 30, 5, 4};
  RoamScanMode m;
  m.mode = kModeRssiChange | kModeHandoff;
  // Template: active dwell 20 ms, passive 50 ms, rest 50/50 ms, maximum
  // scan time 5 s; one probe request per channel (word 21).
  m.scan_words = {0, 0, 0, 0, 0, 20, 50, 50, 50, 0, 0, 0, 5000, 0};
  m.scan_words.resize(21, 0);
  m.scan_words[20] = 1;
  m.ho = true;
  const Bytes cmds[] = {
      // Each channel with its band's legacy PHY mode, as the vdev starts on it.
      build_scan_chan_list({{ap1_mhz, host_legacy_phy_mode(ap1_mhz)}, {kAp2Mhz, host_legacy_phy_mode(kAp2Mhz)}}),
      build_vdev_set_param(vdev, kRoamCtrlParam, kOffloadOn),
      build_roam_rssi_thresh(vdev, kThresh, kHyst),
      build_roam_scan_period(vdev, 10000, 3000, 0, 0, 0, 0),
      build_roam_rssi_change(vdev, 0, 0),
      build_roam_ap_profile(vdev, p),
      build_roam_chan_list(vdev, 3, 2, {ap1_mhz, kAp2Mhz}),
      build_roam_scan_mode(vdev, m),
  };
  for (const Bytes& c : cmds)
    if (!quiet(c)) return "roam configuration: no credit";
  // The RSSI-configuration timer arms the monitor a second after the scan mode.
  advance_ms(1100);
  collect();
  for (const auto& e : w.errors()) return "roam configuration: host saw: " + e;
  say("-- roam: the host configures roaming on vdev " + std::to_string(vdev) +
      ": channel list 0x3003, offload on (parameter 58), RSSI threshold 0xb002 (" + dbm(96 - kThresh) +
      ", hysteresis " + std::to_string(kHyst) + " dB), scan period, RSSI change, AP profile (SSID " + ssid +
      "), roam channels " + std::to_string(ap1_mhz) + " and " + std::to_string(kAp2Mhz) +
      " MHz, scan mode 0xb001 (RSSI change, handoff offload)");

  // ---- AP1's beacon RSSI falls ----
  // The MAC's running average of AP1's beacons is what the firmware reads
  // when its low-RSSI interrupt comes; the model has no averaging of its
  // own, so the step sets the average register and raises the slot's
  // low-RSSI source, as the MAC does when the average falls through the
  // programmed threshold.
  for (uint32_t rssi : {kRssiBetween, kRssiLow}) {
    mac::set_beacon_rssi_avg(on_mac, rssi << kAvgFractionBits);
    if (!mac::raise(on_mac, kSlotIntrSecondary, kSlotLowRssiBit)) return "roam: the MAC has no low-RSSI source";
    advance_ms(1);
  }
  say("-- roam: AP1 " + mac_str(ap1_mac) + " heard at " + dbm(96 - kRssiHeard) + ", then its beacon RSSI in MAC " +
      std::to_string(on_mac) + " falls to " + dbm(96 - kRssiBetween) + " and " + dbm(96 - kRssiLow) +
      " (the low-RSSI interrupt each time)");

  // ---- AP2 on the air: the scan, the handoff, the synchronisation ----
  // Each millisecond the device's new frames on the air are read: AP2
  // answers what is sent to it on its channel.
  std::vector<size_t> seen = {sched::ppdus(0).size(), sched::ppdus(1).size()};
  uint16_t seq = 1;
  bool probed = false, authed = false, reassoced = false, synched = false, stats_seen = false;
  uint32_t reassoc_tick = 0;
  bool keys_posted = false;
  const auto ap2_send = [&](uint32_t on, const Bytes& f) {
    mac::RxMsdu r = air::describe(f);
    r.ring = kLocalRing;
    if (!(r.attn & air::kAttnGroup))
      if (const mac::ast::Lookup l = mac::ast::lookup(on, ap2_mac); l.found) r.peer_idx = l.index;
    r.sig[4] = kAp2Rssi;
    sched::air_send_peer(on, f, air::on_air(r));
    // The receive ring holds the frame with its check sequence.
    Bytes ring = f;
    ring.insert(ring.end(), {0xde, 0xad, 0xbe, 0xef});
    return mac::rx_receive(on, r, ring.data(), (uint32_t)ring.size());
  };
  air::Addr sta_a, ap2_a;
  std::memcpy(sta_a.data(), sta_mac, 6);
  std::memcpy(ap2_a.data(), ap2_mac, 6);
  // AP2 beacons on its channel: the station hears one beacon each time its
  // PHY comes to that channel (a visit of the roam scan).
  bool on_ap2_chan[2] = {false, false};
  uint32_t beacons_heard = 0;
  // In steps of a tenth of a millisecond: AP2 answers as soon as the
  // request is on the air.
  for (uint32_t tick = 0; tick < kMaxWaitMs * 10 && !stats_seen; ++tick) {
    const uint32_t ms = tick / 10;
    sim::clock_advance_us(100);
    idle = sim::wait_idle() && idle;
    for (uint32_t on = 0; on < 2; ++on) {
      const bool there = mac::tuned_mhz(on) == kAp2Mhz;
      if (there && !on_ap2_chan[on]) {
        static const uint8_t kBcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
        if (!ap2_send(on, ap2_frame(0x80, kBcast, ap2_mac, ssid, seq++))) return "roam: the MAC refused AP2's beacon";
        if (!beacons_heard++)
          say("-- roam: the station's PHY on " + std::to_string(kAp2Mhz) + " MHz hears AP2 " + mac_str(ap2_mac) +
              "'s beacon (SSID " + ssid + ", " + dbm(96 - kAp2Rssi) + ")");
      }
      on_ap2_chan[on] = there;
    }
    for (uint32_t on = 0; on < 2; ++on) {
      const std::vector<sched::Ppdu> pp = sched::ppdus(on);
      for (size_t i = seen[on]; i < pp.size(); ++i) {
        if (pp[i].from_peer) continue;
        for (const sched::Mpdu& mp : pp[i].mpdus) {
          const auto f = ieee80211::decode(mp.frame);
          if (!f || f->type != ieee80211::Type::Mgmt || f->addrs.size() < 3) continue;
          const bool to_ap2 = std::memcmp(f->addrs[0].data(), ap2_mac, 6) == 0;
          const bool bcast = f->addrs[0][0] & 1;
          if (f->subtype == 4 && (bcast || to_ap2) && pp[i].radio.freq_mhz == kAp2Mhz) {
            if (!ap2_send(on, ap2_frame(0x50, sta_mac, ap2_mac, ssid, seq++)))
              return "roam: the MAC refused AP2's probe response";
            if (!probed)
              say("-- roam: the roam scan's probe request on " + std::to_string(kAp2Mhz) + " MHz answered by AP2 " +
                  mac_str(ap2_mac) + " with a probe response");
            probed = true;
          } else if (f->subtype == 0xb && to_ap2 && !authed) {
            if (!ap2_send(on, air::auth_response(sta_a, ap2_a, 0))) return "roam: the MAC refused AP2's authentication";
            authed = true;
          } else if (f->subtype == 2 && to_ap2 && !reassoced) {
            if (!ap2_send(on, air::assoc_response(sta_a, ap2_a, true, 0, 5, {1, 2, 0x82, 0x84})))
              return "roam: the MAC refused AP2's reassociation response";
            reassoced = true;
            reassoc_tick = tick;
            say("-- roam: the handoff authenticates (open system) and reassociates with AP2 on the air: both "
                "answered with status 0");
          }
        }
      }
      seen[on] = pp.size();
    }
    // Reassociated: the keys (none) in place at once, the synchronisation
    // 100 ms later; the host then completes it (0xb008).
    if (reassoced && !keys_posted && tick > reassoc_tick) {
      post_ho_status(vdev, kHoKeysInstalled);
      keys_posted = true;
    }
    if (keys_posted && !synched && tick >= reassoc_tick + 1000) {
      post_ho_status(vdev, kHoSyncSent);
      advance_ms(1);
      synched = true;
      if (!quiet(build_roam_synch_complete(vdev))) return "roam: synchronisation complete not sent";
      say("-- roam: reassociated with AP2 (open: no keys); the host completes the roam synchronisation (0xb008)");
    }
    if (tick % 100 != 99) continue;
    (void)ms;
    collect();
    for (const Event& e : events)
      if (e.id == WMI_ROAM_STATS_EVENTID_HOST) stats_seen = true;
  }
  collect();
  if (!beacons_heard && !probed) return "roam: the station never tuned to AP2's channel";
  if (!reassoced) return "roam: the handoff sent AP2 no authentication and reassociation";

  // ---- what the host was told ----
  std::vector<uint32_t> notifs;
  std::string roam_lines;
  for (const Event& e : events) {
    if (e.id != WMI_ROAM_EVENTID_HOST) continue;
    std::string why;
    const auto re = parse_roam_event(e, &why);
    if (!re) return "roam: malformed 0xb001: " + why;
    if (re->vdev != vdev) return "roam: 0xb001 for vdev " + std::to_string(re->vdev);
    say("-- roam: 0xb001 vdev " + std::to_string(re->vdev) + " reason " + std::to_string(re->reason) +
        " notification " + std::to_string(re->notif));
    if (re->reason == 0) notifs.push_back(re->notif);
  }
  if (notifs.size() < 2 || notifs[0] != kNotifStarted || notifs[1] != kNotifConnected)
    return "roam: 0xb001 did not tell the handoff's start (notification 1) and connection (3)";
  if (!synched) return "roam: the handoff did not reach the synchronisation";
  bool have = false;
  for (const Event& e : events) {
    if (e.id != WMI_ROAM_STATS_EVENTID_HOST) continue;
    std::string why;
    const auto st = parse_roam_stats(e, &why);
    if (!st) return "roam: malformed 0xb009: " + why;
    for (const RoamStatsRecord& rec : st->records) {
      if (rec.trigger_reason != kTriggerLowRssi) continue;
      const RoamStatsAp* a1 = nullptr;
      const RoamStatsAp* a2 = nullptr;
      for (const RoamStatsAp& a : rec.aps) {
        if (a.type == 1 && std::memcmp(a.bssid.data(), ap1_mac, 6) == 0) a1 = &a;
        if (a.type == 0 && std::memcmp(a.bssid.data(), ap2_mac, 6) == 0) a2 = &a;
      }
      if (!a1 || !a2) return "roam: 0xb009 does not list AP1 as connected and AP2 as candidate";
      if (rec.result_status != 0) return "roam: 0xb009 result status " + std::to_string(rec.result_status);
      say("-- roam: 0xb009 vdev " + std::to_string(st->vdev) + " trigger reason " + std::to_string(rec.trigger_reason) +
          " (" + dbm(rec.rssi_mag) + ", threshold " + dbm(rec.rssi_thresh) + "), APs: " + mac_str(a1->bssid) +
          " connected at " + std::to_string(a1->mhz) + " MHz, " + mac_str(a2->bssid) + " candidate at " +
          std::to_string(a2->mhz) + " MHz " + dbm(a2->rssi_mag) + " score " + std::to_string(a2->score) +
          " (RSSI score " + std::to_string(a2->rssi_score) + "), result status 0");
      have = true;
    }
  }
  if (!have) return "roam: no 0xb009 of trigger reason 3";
  if (!idle) return "roam: the firmware did not settle";
  for (const auto& e : w.errors()) return "roam: host saw: " + e;
  std::memcpy(bss_now, ap2_mac, 6);
  say("-- roam: vdev " + std::to_string(vdev) + " roamed from " + mac_str(ap1_mac) + " to " + mac_str(ap2_mac) +
      " on " + std::to_string(kAp2Mhz) + " MHz");
  return "";
}

}  // namespace wlan_sim
