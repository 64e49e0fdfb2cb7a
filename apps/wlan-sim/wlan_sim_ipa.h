// wlan-sim's IP-accelerator offload steps (--ipa), after the HTT steps: the
// accelerator peer of the host (host/ipa) configures its rings, sends
// transmit descriptors on its pipe to completion (across the completion
// ring's end), suspends and resumes the transmit direction, suspends and
// resumes the receive direction and sets a quota. Frames received into
// buffers of the buffer ring and indicated into the indication ring, and
// the quota reached by that traffic, need a station of the offload's access
// point on the air, which these steps do not have: a "-- skipped:" line says
// so. The offload's access point and the station its descriptors name are
// vdevs the host creates over WMI and deletes at the end.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "ipa/ipa_peer.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_vdev.h"

namespace wlan_sim {
namespace ipa {

constexpr uint8_t kApVdev = 0, kStaVdev = 1;  // the offload's access point and a station
constexpr uint16_t kFirstId = 3000;  // the first MSDU id of the offload's completion slot

inline std::string run_steps(host::wmi::WmiBringup& w, const std::function<void(const std::string&)>& line) {
  using host::ipa::OpMsg;
  const uint8_t ep = w.endpoint_of(0x300);
  if (ep == 0xff) return "HTT service 0x300 not connected";
  static std::unique_ptr<host::ipa::IpaPeer> peer;
  peer = std::make_unique<host::ipa::IpaPeer>(w.ce(), [&w, ep](const host::ipa::Bytes& m) { return w.htc().send(ep, m); });
  // Discarded transmit frames complete in a batch when the completion's
  // delivery timer runs (2 ms after the first): the clock moves past it.
  const auto ops = [&]() {
    for (int i = 0; i < 4; ++i) {
      w.pump();
      sim::wait_idle();
      if (i == 0) {
        sim::clock_advance_us(2000);
        sim::wait_idle();
      }
      while (auto m = w.htc().take(ep)) peer->on_t2h(m->payload);
    }
    return peer->take_ops();
  };
  const auto one_op = [&](const host::ipa::Bytes& req, uint16_t op, OpMsg* out) -> bool {
    if (!peer->send_raw(req)) return false;
    auto r = ops();
    if (r.size() != 1 || r[0].op != op) return false;
    if (out) *out = r[0];
    return true;
  };
  // The vdevs the descriptors name, then the access-point offload on vdev 0
  // and the rings.
  const uint8_t ap_mac[6] = {0x02, 0x0a, 0, 0, 0x30, 0}, sta_mac[6] = {0x02, 0x0a, 0, 0, 0x30, 1};
  if (!w.send(wmi_host::build_vdev_create(kApVdev, wmi_host::kVdevAp, 0, ap_mac)) ||
      !w.send(wmi_host::build_vdev_create(kStaVdev, wmi_host::kVdevSta, 0, sta_mac)))
    return "vdev create: no credit";
  w.pump();
  (void)w.take_events();
  line("-> WMI VDEV_CREATE vdev 0 (access point) and vdev 1 (station) for the offload");
  if (!w.send(host::ipa::build_offload_enable(0, kApVdev, 1))) return "WMI 0x2e001 not sent";
  w.pump();
  host::ipa::Config c;
  c.tx_entries = 64;
  c.tx_init_idx = 60;
  c.rx_size = 128;
  if (!peer->setup(c) || !peer->configure()) return "IPA configuration not sent";
  ops();
  line("-> IPA offload on vdev 0 (WMI 0x2e001); HTT IPA_CFG: completion ring 64 entries from index 60, receive "
       "rings 128 entries, doorbells and producer index in host memory; copy engine 8 as the memcpy pipe");

  // Transmit across the completion ring's end.
  for (uint16_t i = 0; i < 8; ++i)
    if (!peer->send_tx(kStaVdev, 1000, (uint16_t)(kFirstId + i))) return "IPA transmit descriptor not sent";
  ops();
  const size_t tx_done = peer->reap_tx().size();
  line("-> IPA TX: 8 descriptors on pipe " + std::to_string(c.tx_pipe) + "; <- " + std::to_string(tx_done) +
       " buffers in the completion ring, doorbell " + std::to_string(peer->tx_doorbell()) + " (wrapped from 60)");
  if (tx_done != 8 || peer->tx_doorbell() != 4) return "IPA transmit completions";

  line("-- skipped: frames received into the buffer ring's buffers and their indications (needs a station of the "
       "offload's access point sending from the air)");

  // Suspend and resume both directions.
  if (!one_op(host::ipa::build_op(0), 0, nullptr)) return "IPA transmit suspend";
  for (uint16_t i = 8; i < 12; ++i) peer->send_tx(kStaVdev, 1000, (uint16_t)(kFirstId + i));
  ops();
  const uint32_t frozen = peer->tx_doorbell();
  if (!one_op(host::ipa::build_op(1), 1, nullptr)) return "IPA transmit resume";
  const size_t after_resume = peer->reap_tx().size();
  line("-> IPA TX suspend: <- op 0; 4 descriptors complete, doorbell held at " + std::to_string(frozen) +
       "; resume: <- op 1, doorbell " + std::to_string(peer->tx_doorbell()) + ", " + std::to_string(after_resume) +
       " buffers");
  if (frozen != 4 || peer->tx_doorbell() != 8 || after_resume != 4) return "IPA transmit suspend and resume";
  if (!one_op(host::ipa::build_op(2), 2, nullptr)) return "IPA receive suspend";
  if (!one_op(host::ipa::build_op(3), 3, nullptr)) return "IPA receive resume";
  line("-> IPA RX suspend: <- op 2 (packet filters cleared); resume: <- op 3 (filters back)");

  // Quota: 6,000,000 non-AP bytes from now.
  OpMsg q;
  if (!one_op(host::ipa::build_set_quota(true, 6000000), 6, &q) || q.payload.size() != 12) return "IPA set quota";
  uint64_t current = 0;
  std::memcpy(&current, &q.payload[4], 8);
  line("-> IPA SET_QUOTA 6000000 bytes: <- op 6, current " + std::to_string(current) + " bytes");
  line("-- skipped: the quota reached by received traffic, op 7 (needs a station of the offload's access point "
       "sending from the air)");
  for (uint8_t v : {kStaVdev, kApVdev}) {
    if (!w.send(wmi_host::build_vdev_delete(v))) return "vdev delete: no credit";
    auto e = w.wait_event(wmi_host::WMI_VDEV_DELETE_RESP_EVENTID);
    if (!e || wmi_host::parse_vdev_delete_resp(*e) != v) return "vdev " + std::to_string(v) + " delete: no 0x5006";
  }
  line("-- the offload's vdevs 1 and 0 deleted");
  for (const auto& e : w.errors()) return "host saw: " + e;
  return "";
}

}  // namespace ipa
}  // namespace wlan_sim
