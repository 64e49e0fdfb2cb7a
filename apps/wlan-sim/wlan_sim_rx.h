// wlan-sim's receive step, run by the access point's peer steps while its
// associated station exists: the station, as a scripted peer on the air of
// MAC 0, sends QoS data, an A-MSDU, group data, a beacon with a TIM element
// and one frame with an FCS error; the MAC model fills the receive status
// ring and the firmware's buffer ring and raises the receive interrupt, and
// the firmware's receive passes take every frame. The data frames land in
// the host's ring-2 buffers and data receive hands them to HTT, which
// indicates them to the host; the beacon and the bad frame land in ring 1,
// whose buffers go back to it: the step checks that ring 1 holds as many
// free buffers for the MAC afterwards as before.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_intr.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_ast.h"
#include "hw/sim_mac_recv.h"
#include "htt/htt_host.h"
#include "ieee80211/air_peer.h"
#include "wmi/wmi_bringup.h"

namespace wlan_sim {

namespace detail {
// The host's HTT receive ring and its write-index word in host memory (made
// once by the HTT steps, kept over restarts): a host that reposts buffers
// moves the index word on.
constexpr uint16_t kHttHostRing = 512;
inline uint64_t g_htt_host_ring = 0, g_htt_host_idx = 0;
}  // namespace detail

// Gives the host's receive ring back `msdus` buffers the host was told of:
// each ring slot keeps its buffer, and the firmware takes the slots in
// order, so moving the write index on reposts the oldest ones.
inline void htt_host_repost(host::wmi::WmiBringup& w, uint32_t msdus) {
  if (!msdus || !detail::g_htt_host_idx) return;
  uint32_t idx = 0;
  std::memcpy(&idx, w.ce().virt(detail::g_htt_host_idx), 4);
  idx = (idx + msdus) % detail::kHttHostRing;
  std::memcpy(w.ce().virt(detail::g_htt_host_idx), &idx, 4);
}

// Buffers of ring `ring` of MAC 0 the MAC may fill (firmware index minus
// hardware index).
inline uint32_t rx_fillable(uint32_t ring) {
  namespace mac = sim::hw::mac;
  const uint32_t size = mac::ring_view(0, ring).size;
  return size ? (mac::fw_index(0, ring) + size - mac::hw_index(0, ring)) % size : 0;
}

inline std::string rx_mac_str(const uint8_t m[6]) {
  char b[24];
  snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  return b;
}

// "" or the failed step.
inline std::string run_rx_steps(host::wmi::WmiBringup& w, const uint8_t ap_mac[6], const uint8_t sta_mac[6],
                                const std::function<void(const std::string&)>& say) {
  namespace air = host::air;
  namespace mac = sim::hw::mac;
  const mac::ast::Lookup l = mac::ast::lookup(0, sta_mac);
  if (!l.found) return "receive: the MAC's address search finds no entry for the station";
  air::Addr bss, sta, group = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01}, dst = {0x02, 0x00, 0x00, 0x00, 0x0b, 0x02};
  std::copy(ap_mac, ap_mac + 6, bss.begin());
  std::copy(sta_mac, sta_mac + 6, sta.begin());
  air::Peer peer;
  peer.ast_index = l.index;
  const std::vector<uint8_t> ip = air::llc(0x0800, 600);
  std::vector<uint8_t> amsdu0 = air::data(bss, sta, dst, true, 5, {ip});
  amsdu0[24] |= 0x80;  // the A-MSDU bit of QoS control
  const uint32_t before1 = rx_fillable(1);
  const uint64_t received = mac::rx_recv_stats(0).received;
  mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  // Data lands in the host's buffers (ring 2), the beacon and the bad frame
  // in the firmware's own (ring 1).
  // One frame at a time: the firmware's passes take each one (and refill
  // the rings) before the next goes on the air.
  constexpr uint32_t kLocal = 1, kHost = 2;
  bool idle = true;
  auto settled = [&idle](bool sent) {
    idle = sim::wait_idle() && idle;
    return sent;
  };
  const bool sent = settled(peer.send(air::data(bss, sta, dst, true, 3, {ip}), kHost)) &&
                    settled(peer.send_msdus({amsdu0, ip}, kHost)) &&
                    settled(peer.send(air::data(group, sta, dst, false, 0, {ip}), kHost)) &&
                    settled(peer.send(air::beacon(dst, 0, 3, true), kLocal)) &&
                    settled(peer.send(air::data(bss, sta, dst, true, 3, {ip}), kLocal, air::kAttnFcsErr));
  mac::set_irq_handler(nullptr);
  if (!sent) return "receive: the MAC refused a frame from the air";
  if (!idle) return "receive: the firmware did not settle after the frames";
  const uint64_t msdus = mac::rx_recv_stats(0).received - received;
  say("-- receive: station " + rx_mac_str(sta_mac) + " sent QoS data, an A-MSDU, group data, a beacon with TIM of another BSS and "
      "a frame with an FCS error on MAC 0 (" + std::to_string(msdus) + " MSDUs, address search entry " +
      std::to_string(l.index) + ")");
  // The host takes HTT's receive indications, which returns their buffers.
  uint32_t inds = 0, ind_msdus = 0;
  std::string ind_list;
  if (const uint8_t ep = w.endpoint_of(0x300); ep != 0xff) {
    w.pump();
    while (auto r = w.htc().take(ep))
      if (auto ind = htt_host::parse_rx_ind(r->payload)) {
        ++inds;
        ind_msdus += (uint32_t)ind->msdus.size();
        ind_list += " [peer " + std::to_string(ind->peer_id) + " TID " + std::to_string(ind->tid) + ": " +
                    std::to_string(ind->msdus.size()) + " MSDU" + (ind->msdus.size() == 1 ? "" : "s") + "]";
      }
    if (!sim::wait_idle()) return "receive: the firmware did not settle after the host took the indications";
    // QoS data, the A-MSDU's two MSDUs and the group frame.
    if (ind_msdus != 4) return "receive: the host was told of " + std::to_string(ind_msdus) + " MSDUs, not 4";
  }
  if (mac::hw_index(0, 0) != (mac::fw_index(0, 0) + 1) % mac::ring_view(0, 0).size)
    return "receive: status records left unreturned";
  if (rx_fillable(1) != before1) return "receive: local ring buffers not returned";
  say("-- receive: every status record and buffer back with the MAC (" + std::to_string(before1) +
      " buffers free for the MAC)");
  say("<- HTT RX_IND: " + std::to_string(inds) + " indications, " + std::to_string(ind_msdus) + " MSDUs" + ind_list);
  return "";
}

}  // namespace wlan_sim
