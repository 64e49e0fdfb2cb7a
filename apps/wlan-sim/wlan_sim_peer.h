// wlan-sim's peer steps, run by the vdev steps:
//   on the access point that is up: a station peer created (its peer map
//   reaches the host on HTT), associated (0x6006), heard on the air (the
//   receive step of wlan_sim_rx.h), given a pairwise key
//   (0x5003) and sent a host management frame (0x7008 and its completion),
//   then deleted (0x6007 after the lower MAC's confirmation, and the peer
//   unmap);
//   on the started station: its BSS peer (the access point's address)
//   created, which lets the station come up; with the access point as a
//   scripted peer on the air, the host suspends and is woken by its frame
//   (the wake-on-WLAN step of wlan_sim_wow.h), then roams to a second
//   access point on another channel (wlan_sim_roam.h); down again and both
//   access points' peers deleted before the station stops.
// The host's WMI end prints every answer as one line.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <functional>
#include <string>

#include "htt/htt_host.h"
#include "hw/sim_mac_ast.h"
#include "wlan_sim_air.h"
#include "wlan_sim_loop.h"
#include "wlan_sim_mgmt.h"
#include "wlan_sim_rx.h"
#include "wlan_sim_roam.h"
#include "wlan_sim_wow.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace wlan_sim {

inline std::string peer_mac_str(const uint8_t m[6]) {
  char b[24];
  snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  return b;
}

// The HTT peer maps (or unmaps) of `mac` that arrived; other HTT messages
// are passed over. Returns how many.
inline uint32_t htt_peer_maps(host::wmi::WmiBringup& w, const uint8_t* mac, bool map,
                              const std::function<void(const std::string&)>& say) {
  namespace hh = htt_host;
  const uint8_t ep = w.endpoint_of(0x300);
  if (ep == 0xff) return 0;
  uint32_t n = 0;
  w.pump();
  while (auto r = w.htc().take(ep)) {
    auto m = hh::parse_peer_map(r->payload);
    if (!m || m->map != map || (map && memcmp(m->mac, mac, 6) != 0)) continue;
    say(std::string(map ? "<- HTT PEER_MAP" : "<- HTT PEER_UNMAP") + " vdev " + std::to_string(m->vdev_id) +
        " peer id " + std::to_string(m->peer_id) + (map ? " " + peer_mac_str(m->mac) : ""));
    ++n;
  }
  return n;
}

// The MAC model's address search for `mac` (either MAC): "" when an entry
// leads to the peer's software key in memory the model reads (its cipher
// field and address slot 0 printed), else the failed step.
inline std::string ast_finds_key(const uint8_t mac[6], const std::function<void(const std::string&)>& say) {
  namespace ast = sim::hw::mac::ast;
  for (uint32_t m = 0; m < 2; ++m) {
    const ast::Lookup l = ast::lookup(m, mac);
    if (!l.found) continue;
    if (!l.key_readable) return "peer create: the address search entry leads to no key the hardware reads";
    say("-- MAC " + std::to_string(m) + " address search finds " + peer_mac_str(mac) + ": entry " +
        std::to_string(l.index) + ", key cipher " + std::to_string(l.cipher) + ", key address slot 0 " +
        peer_mac_str(l.addr[0]));
    return "";
  }
  return "peer create: the MAC's address search finds no entry";
}

// Sends `cmd` and waits for event `id` (the host's WMI end prints its line).
inline std::optional<wmi_host::Event> peer_cmd_event(host::wmi::WmiBringup& w, const std::vector<uint8_t>& cmd,
                                                     uint32_t id) {
  if (!w.send(cmd)) return std::nullopt;
  return w.wait_event(id);
}

// A command without an answer.
inline bool peer_cmd_quiet(host::wmi::WmiBringup& w, const std::vector<uint8_t>& cmd) {
  if (!w.send(cmd)) return false;
  w.pump();
  return true;
}

// The access point's station: "" or the failed step.
inline std::string run_ap_peer_steps(host::wmi::WmiBringup& w, uint32_t vdev, const uint8_t ap_mac[6],
                                     const std::function<void(const std::string&)>& say) {
  using namespace wmi_host;
  const uint8_t sta[6] = {0x02, 0x03, 0x7f, 0x56, 0x78, 0x01};
  const bool htt = w.endpoint_of(0x300) != 0xff;
  if (!peer_cmd_quiet(w, build_peer_create(vdev, sta, kPeerSelf))) return "peer create: no credit";
  say("-> WMI PEER_CREATE vdev " + std::to_string(vdev) + " peer " + peer_mac_str(sta));
  if (htt && htt_peer_maps(w, sta, true, say) != 1) return "peer create: no HTT peer map";
  if (std::string err = ast_finds_key(sta, say); !err.empty()) return err;
  PeerAssoc a;
  a.vdev = vdev;
  memcpy(a.mac, sta, 6);
  a.aid = 1;
  a.flags = 0x1 | 0x2 | 0x1000;  // authorised, QoS, HT
  // An HT station on the 2.4 GHz channel the access point starts on:
  // 11NG_HT20, so that rate control gives it HT rates, which aggregate.
  a.phy_mode = 5;
  a.nss = 1;
  a.legacy_rates = {2, 4, 11, 22, 12, 18, 24, 36, 48, 72, 96, 108};
  a.ht_rates = {0, 1, 2, 3, 4, 5, 6, 7};
  auto conf = peer_cmd_event(w, build_peer_assoc(a), wmi_host::WMI_PEER_ASSOC_CONF_EVENTID);
  auto c = conf ? parse_peer_assoc_conf(*conf) : std::nullopt;
  if (!c || c->vdev_id != vdev || memcmp(c->mac, sta, 6) != 0 || c->status != 0) return "peer assoc: no confirmation";

  // Frames from the associated station on the air.
  if (std::string err = run_rx_steps(w, ap_mac, sta, say); !err.empty()) return err;

  // Host frames to the associated station on the air.
  if (std::string err = run_air_steps(w, (uint8_t)vdev, ap_mac, sta, say); !err.empty()) return err;

  // The data loop both ways with the station as the peer on the air.
  if (std::string err = run_loop_steps(w, (uint8_t)vdev, ap_mac, sta, say); !err.empty()) return err;

  // The associated station's pairwise key and a host management frame.
  if (std::string err = run_mgmt_steps(w, vdev, ap_mac, sta, say); !err.empty()) return err;

  auto del = peer_cmd_event(w, build_peer_delete(vdev, sta), wmi_host::WMI_PEER_DELETE_RESP_EVENTID);
  auto d = del ? parse_peer_delete_resp(*del) : std::nullopt;
  if (!d || d->vdev_id != vdev || memcmp(d->mac, sta, 6) != 0) return "peer delete: no response";
  if (htt && htt_peer_maps(w, sta, false, say) != 1) return "peer delete: no HTT peer unmap";
  say("-- access point vdev " + std::to_string(vdev) + ": station " + peer_mac_str(sta) +
      " created, associated and deleted");
  return "";
}

// The station's BSS peer around its up and down: "" or the failed step.
inline std::string run_sta_peer_steps(host::wmi::WmiBringup& w, uint32_t vdev, const uint8_t bssid[6],
                                      const uint8_t sta_mac[6], uint16_t mhz, const std::string& ssid,
                                      const std::function<void(const std::string&)>& say) {
  using namespace wmi_host;
  if (!peer_cmd_quiet(w, build_peer_create(vdev, bssid, kPeerSelf))) return "BSS peer create: no credit";
  say("-> WMI PEER_CREATE vdev " + std::to_string(vdev) + " BSS peer " + peer_mac_str(bssid));
  if (w.endpoint_of(0x300) != 0xff && htt_peer_maps(w, bssid, true, say) != 1) return "BSS peer: no HTT peer map";
  if (!peer_cmd_quiet(w, build_vdev_up(vdev, 1, bssid))) return "station up: no credit";
  if (std::string err = run_wow_steps(w, vdev, bssid, sta_mac, say); !err.empty()) return err;
  // Then the station roams to a second access point on another channel; its
  // BSS peer is then that one's.
  const uint8_t ap2[6] = {0x02, 0x03, 0x7f, 0x12, 0x34, 0xa2};
  uint8_t bss_now[6];
  if (std::string err = run_roam_steps(w, vdev, bssid, mhz, sta_mac, ap2, ssid, bss_now, say); !err.empty())
    return err;
  if (!peer_cmd_quiet(w, build_vdev_down(vdev))) return "station down: no credit";
  auto del = peer_cmd_event(w, build_peer_delete(vdev, bss_now), wmi_host::WMI_PEER_DELETE_RESP_EVENTID);
  auto d = del ? parse_peer_delete_resp(*del) : std::nullopt;
  if (!d || d->vdev_id != vdev) return "BSS peer delete: no response";
  // The peer the host made for the first access point is still the host's
  // to delete after the roam.
  if (memcmp(bss_now, bssid, 6) != 0) {
    auto old = peer_cmd_event(w, build_peer_delete(vdev, bssid), wmi_host::WMI_PEER_DELETE_RESP_EVENTID);
    auto o = old ? parse_peer_delete_resp(*old) : std::nullopt;
    if (!o || o->vdev_id != vdev || memcmp(o->mac, bssid, 6) != 0) return "first access point's peer delete: no response";
  }
  say("-- station vdev " + std::to_string(vdev) + ": up on its BSS peer, roamed, down, both access points' peers deleted");
  return "";
}

}  // namespace wlan_sim
