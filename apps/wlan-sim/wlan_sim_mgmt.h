// wlan-sim's key and management-frame steps on an up access-point vdev with
// an associated station peer: a pairwise key installed for the peer
// (answered by 0x5003) and one host management frame (an action frame to
// the peer, carried in 0x7008) sent and completed. The host's WMI end prints
// every answer as one line; the flow calls this between the peer's assoc and
// its delete.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_mgmt.h"

namespace wlan_sim {

// "" or the failed step.
inline std::string run_mgmt_steps(host::wmi::WmiBringup& w, uint32_t vdev, const uint8_t ap_mac[6],
                                  const uint8_t peer_mac[6], const std::function<void(const std::string&)>& line) {
  using namespace wmi_host;
  const auto say = [&](const std::string& l) {
    if (line) line(l);
  };
  InstallKey k;
  k.vdev = vdev;
  std::memcpy(k.mac, peer_mac, 6);
  k.key_index = 0;
  k.cipher = 4;  // a pairwise AES-CCM key
  k.key.assign(16, 0x5a);
  if (!w.send(build_install_key(k))) return "install key: no credit";
  auto e = w.wait_event(wmi_host::WMI_VDEV_INSTALL_KEY_COMPLETE_EVENTID);
  if (!e) return "install key: no event 0x5003";
  const auto r = parse_install_key_complete(*e);
  if (!r || r->status != 0 || r->vdev != vdev || std::memcmp(r->mac, peer_mac, 6) != 0) return "install key: refused";

  MgmtTx m;
  m.vdev = vdev;
  m.desc_id = 0x51;
  m.frame.assign(24 + 4, 0);
  m.frame[0] = 0xd0;  // action
  std::memcpy(&m.frame[4], peer_mac, 6);
  std::memcpy(&m.frame[10], ap_mac, 6);
  std::memcpy(&m.frame[16], ap_mac, 6);
  m.frame[24] = 127;  // vendor-specific category
  if (!w.send(build_mgmt_tx(0x7008, m))) return "management frame: no credit";
  for (int round = 0; round < 4; ++round) {
    w.pump();
    for (const auto& ev : w.take_events()) {
      if (auto c = parse_mgmt_tx_compl(ev); c && c->desc_id == m.desc_id) {
        say("-- vdev " + std::to_string(vdev) + ": pairwise key installed, management frame sent and completed");
        return "";
      }
      if (auto b = parse_mgmt_tx_bundle(ev); b && !b->desc_ids.empty() && b->desc_ids[0] == m.desc_id) return "";
    }
  }
  return "management frame: no completion";
}

}  // namespace wlan_sim
