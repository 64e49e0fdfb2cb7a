// wlan-sim's wake-on-WLAN step on an up station vdev whose access point is a
// scripted peer on the air (the station's BSS peer):
//   the host suspends (0x13004 with the default flags: the link is to be
//   woken through HIF) and HTC tells it SUSPEND COMPLETE;
//   asleep, a stranger's beacon and probe request on the air wake nobody;
//   the access point's vendor action frame to the station passes the
//   vdev's default action wake filter: the host wake signal goes up on the
//   bus (no in-band WAKE-UP), the host takes it, and a second vendor action
//   frame that comes while the host wakes is held;
//   the host's wake-up indication (0x13005) is answered by the wake-up
//   event 0x13001 (reason 38, the station's vdev) and then the two frames as
//   0x7001, in order, with the bytes the access point sent;
//   awake, the access point's next frame reaches the host as 0x7001 at once.
// The frames go on the MAC model's air (the air capture) and into the
// firmware's receive ring with their FCS; the host's WMI end prints every
// event as one line, the step one "--" line per stage.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_intr.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_ast.h"
#include "hw/sim_mac_recv.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/air_peer.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_mgmt.h"
#include "wmi/wmi_host_wow.h"

namespace wlan_sim {
namespace wow {

using Bytes = std::vector<uint8_t>;

// The host's 0x13004 flags: none, so no option bit is set and the firmware
// wakes the host through HIF (the bus's host wake signal).
constexpr uint32_t kWakeThroughHif = 0;
constexpr uint32_t kReasonAction = 38;  // the wake reason of an action frame
constexpr uint32_t kLocalRing = 1;      // the firmware's own receive buffers
constexpr uint64_t kFrameGapUs = 1000;  // between two frames on the air

// A management frame of subtype `subtype` (sequence number `seq`).
inline Bytes mgmt_frame(uint8_t subtype, const uint8_t to[6], const uint8_t from[6], const uint8_t bssid[6],
                        uint16_t seq, const Bytes& body) {
  Bytes f = {(uint8_t)(subtype << 4), 0, 0, 0};
  f.insert(f.end(), to, to + 6);
  f.insert(f.end(), from, from + 6);
  f.insert(f.end(), bssid, bssid + 6);
  f.push_back((uint8_t)(seq << 4));
  f.push_back((uint8_t)(seq >> 4));
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

// The access point's vendor-specific action frame to the station
// (category 127, an OUI and two bytes naming it).
inline Bytes vendor_action(const uint8_t sta[6], const uint8_t ap[6], uint16_t seq, uint8_t tag) {
  return mgmt_frame(13, sta, ap, ap, seq, {127, 0x00, 0x50, 0xf2, 9, tag});
}

inline std::string mac_str(const uint8_t m[6]) {
  char b[24];
  snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  return b;
}

}  // namespace wow

// "" or the failed step.
inline std::string run_wow_steps(host::wmi::WmiBringup& w, uint32_t vdev, const uint8_t ap_mac[6],
                                 const uint8_t sta_mac[6], const std::function<void(const std::string&)>& line) {
  namespace mac = sim::hw::mac;
  namespace air = host::air;
  using namespace wmi_host;
  using namespace wow;
  const auto say = [&](const std::string& l) {
    if (line) line(l);
  };
  // The MAC whose address search knows the access point (the station's BSS
  // peer): its directed frames carry that entry.
  uint32_t on_mac = 2, ast_index = 0;
  for (uint32_t m = 0; m < 2 && on_mac == 2; ++m)
    if (const mac::ast::Lookup l = mac::ast::lookup(m, ap_mac); l.found) on_mac = m, ast_index = l.index;
  if (on_mac == 2) return "wake-on-WLAN: the MAC's address search finds no entry for the access point";

  // Puts `f` on the air (from the access point, with its address search
  // entry, when `from_ap`; else from a stranger) and into the firmware's
  // ring with its 4 FCS bytes; lets the firmware take it and the host read
  // what the link carries (the wake signal, or nothing). False when the MAC
  // refused the frame.
  bool idle = true;
  const auto send = [&](const Bytes& f, bool from_ap) {
    sim::clock_advance_us(kFrameGapUs);
    mac::RxMsdu m = air::describe(f);
    m.ring = kLocalRing;
    if (from_ap && !(m.attn & air::kAttnGroup)) m.peer_idx = ast_index;
    m.sig[4] = 40;  // the signal the frame is heard with
    mac::sched::air_send_peer(on_mac, f, air::on_air(m));
    Bytes ring = f;
    ring.insert(ring.end(), {0xde, 0xad, 0xbe, 0xef});
    const bool ok = mac::rx_receive(on_mac, m, ring.data(), (uint32_t)ring.size());
    idle = sim::wait_idle() && idle;
    w.pump();
    return ok;
  };
  const auto frames = [](const std::vector<Event>& ev) {
    std::vector<Bytes> out;
    for (const auto& e : ev)
      if (e.id == wmi_host::WMI_MGMT_RX_EVENTID)
        if (auto m = parse_mgmt_rx(e)) out.push_back(m->frame);
    return out;
  };
  host::htc::HtcHost& htc = w.htc();
  host::ce::CeHost& bus = w.ce();
  (void)bus.take_wake();
  w.pump();
  (void)w.take_events();

  // ---- suspend ----
  const uint32_t completes = htc.suspend_completes, nacks = htc.nack_suspends, in_band = htc.wakeups;
  const uint64_t wakes = bus.wake_signals();
  if (!w.send(build_wow_enable(0, kWakeThroughHif))) return "wake-on-WLAN enable: no credit";
  w.pump();
  if (htc.nack_suspends != nacks) return "wake-on-WLAN enable: HTC NACK SUSPEND";
  if (htc.suspend_completes != completes + 1) return "wake-on-WLAN enable: no HTC SUSPEND COMPLETE";
  say("-- wake-on-WLAN: the host suspends (0x13004, woken through HIF), vdev " + std::to_string(vdev) +
      " up on its access point: HTC SUSPEND COMPLETE");

  mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  struct IrqOff {
    ~IrqOff() { sim::hw::mac::set_irq_handler(nullptr); }
  } irq_off;

  // ---- asleep: a stranger's beacon and probe request ----
  const uint8_t stranger[6] = {0x02, 0x0d, 0x00, 0x00, 0x00, 0x09};
  const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  air::Addr stranger_bss;
  std::copy(stranger, stranger + 6, stranger_bss.begin());
  if (!send(air::beacon(stranger_bss, 0, 1, false), false) ||
      !send(mgmt_frame(4, bcast, stranger, bcast, 1, {0, 0}), false))  // wildcard SSID
    return "wake-on-WLAN: the MAC refused a frame from the air";
  if (bus.wake_signals() != wakes) return "wake-on-WLAN: a stranger's beacon or probe request woke the host";
  if (!w.take_events().empty()) return "wake-on-WLAN: the suspended host was sent an event";
  say("-- wake-on-WLAN: asleep, a beacon and a probe request of " + mac_str(stranger) +
      " on the air dropped (no wake)");

  // ---- the access point's vendor action wakes the host ----
  const Bytes first = vendor_action(sta_mac, ap_mac, 1, 1), second = vendor_action(sta_mac, ap_mac, 2, 2);
  if (!send(first, true)) return "wake-on-WLAN: the MAC refused the vendor action frame";
  if (bus.wake_signals() != wakes + 1) return "wake-on-WLAN: the vendor action frame did not wake the host";
  if (htc.wakeups != in_band) return "wake-on-WLAN: an in-band WAKE-UP on a link to be woken through HIF";
  // While the host wakes, what goes to it is held.
  if (!send(second, true)) return "wake-on-WLAN: the MAC refused the second vendor action frame";
  if (bus.wake_signals() != wakes + 1) return "wake-on-WLAN: a second wake signal";
  // The host's wake handler takes the signal.
  if (!bus.take_wake()) return "wake-on-WLAN: the host wake signal is not up";
  if (!w.take_events().empty()) return "wake-on-WLAN: an event before the host's wake-up indication";
  say("-- wake-on-WLAN: the vendor action frame (category 127) of " + mac_str(ap_mac) +
      " passed the default action wake filter: the host wake signal on the bus; a second one held while the "
      "host wakes");

  // ---- the host's wake-up indication ----
  if (!w.send(build_wow_host_wakeup())) return "wake-on-WLAN wake-up indication: no credit";
  w.pump();
  const std::vector<Event> ev = w.take_events();
  if (ev.empty() || ev[0].id != wmi_host::WMI_WOW_WAKEUP_HOST_EVENTID) return "wake-on-WLAN: 0x13005 not answered by 0x13001 first";
  const auto wake = parse_wow_wakeup(ev[0]);
  if (!wake) return "wake-on-WLAN: malformed 0x13001";
  if (wake->reason != kReasonAction || wake->vdev != vdev)
    return "wake-on-WLAN: 0x13001 reason " + std::to_string(wake->reason) + " vdev " + std::to_string(wake->vdev) +
           ", not reason 38 vdev " + std::to_string(vdev);
  const std::vector<Bytes> held = frames(ev);
  if (held != std::vector<Bytes>{first, second})
    return "wake-on-WLAN: after 0x13001 the host got " + std::to_string(held.size()) +
           " frames as 0x7001, not the two held vendor action frames in order with their bytes";
  say("-- wake-on-WLAN: 0x13005 answered by 0x13001 (reason 38, vdev " + std::to_string(vdev) +
      "), then the two vendor action frames as 0x7001 in order, " + std::to_string(first.size()) +
      " bytes each as sent");

  // ---- awake: the access point's frames go up as they come ----
  const Bytes third = vendor_action(sta_mac, ap_mac, 3, 3);
  if (!send(third, true)) return "wake-on-WLAN: the MAC refused the frame to the awake host";
  w.pump();
  if (frames(w.take_events()) != std::vector<Bytes>{third})
    return "wake-on-WLAN: the awake host did not get the access point's frame as 0x7001 with its bytes";
  if (htc.wakeups != in_band) return "wake-on-WLAN: an in-band WAKE-UP to the awake host";
  if (!idle) return "wake-on-WLAN: the firmware did not settle after a frame";
  for (const auto& e : w.errors()) return "wake-on-WLAN: host saw: " + e;
  say("-- wake-on-WLAN: awake, the next vendor action frame of " + mac_str(ap_mac) +
      " reached the host at once as 0x7001 with the bytes sent");
  return "";
}

}  // namespace wlan_sim
