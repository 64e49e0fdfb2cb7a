// wlan-sim's vdev steps after the WMI ready event: an access point created,
// started on 2412 MHz, brought up, sent four HTT transmit descriptors that
// complete, beaconing at its TBTTs, taken down, stopped and deleted; then a station created,
// started, stopped and deleted. With the peer steps (wlan_sim_peer.h) the
// access point gets a station peer before it goes down, and the station
// comes up on its BSS peer (the host suspends and is woken by that access
// point's frame on the air) and goes down again before it stops. The host's
// WMI end prints every event as one line; the steps print their summaries.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "apps/wlan-sim/wlan_sim_beacon.h"
#include "apps/wlan-sim/wlan_sim_peer.h"
#include "core/sim_core.h"
#include "htt/htt_host.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_bcn.h"
#include "wmi/wmi_host_vdev.h"

namespace wlan_sim {

// Four HTT transmit descriptors on vdev `vdev` (MSDU ids 1 to 4, 64 frame
// bytes in the message of a 1514-byte frame) and their completions, when the
// host connected HTT (service 0x300); "" or the failed step.
inline std::string htt_tx_to_completion(host::wmi::WmiBringup& w, uint8_t vdev,
                                        const std::function<void(const std::string&)>& say) {
  namespace hh = htt_host;
  const uint8_t ep = w.endpoint_of(0x300);
  if (ep == 0xff) return "";
  for (uint16_t id = 1; id <= 4; ++id) {
    hh::TxDesc d;
    d.vdev_id = vdev;
    d.msdu_id = id;
    d.frame_len = 1514;
    d.frame = hh::Bytes(64, (uint8_t)id);
    if (!w.htc().send(ep, hh::with_tx_tail(hh::build_tx(d)))) return "HTT transmit: not sent";
  }
  say("-> HTT TX_FRM vdev " + std::to_string(vdev) + ": MSDU ids 1 to 4");
  // The firmware may complete the four in one indication or in several,
  // depending on how its threads interleave; the line names them all.
  std::vector<uint16_t> done;
  for (int round = 0; round < 200 && done.size() < 4; ++round) {
    w.pump();
    // Discarded frames complete in a batch when the delivery timer runs (2 ms).
    if (round == 0) sim::clock_advance_us(2000);
    while (auto r = w.htc().take(ep)) {
      auto c = hh::parse_tx_compl(r->payload);
      if (!c) continue;
      if (c->status != 0) return "HTT transmit: completion status " + std::to_string(c->status);
      done.insert(done.end(), c->ids.begin(), c->ids.end());
    }
  }
  std::string ids;
  for (uint16_t i : done) ids += " " + std::to_string(i);
  say("<- HTT TX_COMPL_IND status 0, MSDU ids" + ids);
  if (done != std::vector<uint16_t>{1, 2, 3, 4}) return "HTT transmit: not every MSDU completed once, in order";
  return "";
}

inline std::string run_vdev_steps(host::wmi::WmiBringup& w, const std::function<void(const std::string&)>& line,
                                  bool with_peers = false) {
  using namespace wmi_host;
  const auto say = [&](const std::string& l) {
    if (line) line(l);
  };
  // Sends `cmd` and waits for event `id` that parse accepts for `vdev`.
  const auto expect = [&](const std::vector<uint8_t>& cmd, uint32_t id, uint32_t vdev, const char* step) -> std::string {
    if (!w.send(cmd)) return std::string(step) + ": no credit";
    auto e = w.wait_event(id);
    if (!e) return std::string(step) + ": no event " + std::to_string(id);
    if (id == wmi_host::WMI_VDEV_START_RESP_EVENTID) {
      auto r = parse_vdev_start_resp(*e);
      if (!r || r->vdev_id != vdev || r->refused()) return std::string(step) + ": start refused";
    } else if ((id == wmi_host::WMI_VDEV_STOPPED_EVENTID ? parse_vdev_stopped(*e) : parse_vdev_delete_resp(*e)) !=
               vdev) {
      return std::string(step) + ": answer for another vdev";
    }
    return "";
  };
  const auto quiet = [&](const std::vector<uint8_t>& cmd, const char* step) -> std::string {
    if (!w.send(cmd)) return std::string(step) + ": no credit";
    w.pump();
    (void)w.take_events();
    return "";
  };
  const uint8_t ap_mac[6] = {0x02, 0x03, 0x7f, 0x12, 0x34, 0x01};
  const uint8_t sta_mac[6] = {0x02, 0x03, 0x7f, 0x12, 0x34, 0x02};
  VdevStart start;
  start.ssid = "wlan-sim";
  start.chan.mhz = start.chan.band_center1 = 2412;
  start.chan.info = wmi_host::host_legacy_phy_mode(start.chan.mhz);
  std::string err;
  if (!(err = quiet(build_vdev_create(0, kVdevAp, 0, ap_mac), "AP create")).empty()) return err;
  for (const auto& cmd : ap_beacon_offload_cmds(0, ap_mac, start.ssid))
    if (!(err = quiet(cmd, "AP beacon template")).empty()) return err;
  if (!(err = expect(build_vdev_start(0, start), wmi_host::WMI_VDEV_START_RESP_EVENTID, 0, "AP start")).empty())
    return err;
  if (!(err = quiet(build_vdev_up(0, 0, ap_mac), "AP up")).empty()) return err;
  if (!(err = htt_tx_to_completion(w, 0, say)).empty()) return err;
  if (!(err = run_beacon_steps(ap_mac, 3, say)).empty()) return err;
  if (with_peers && !(err = run_ap_peer_steps(w, 0, ap_mac, say)).empty()) return err;
  if (!(err = quiet(build_vdev_down(0), "AP down")).empty()) return err;
  if (!(err = expect(build_vdev_stop(0), wmi_host::WMI_VDEV_STOPPED_EVENTID, 0, "AP stop")).empty()) return err;
  if (!(err = expect(build_vdev_delete(0), wmi_host::WMI_VDEV_DELETE_RESP_EVENTID, 0, "AP delete")).empty()) return err;
  say("-- access point vdev 0: created, started on 2412 MHz, up, down, stopped and deleted");
  if (!(err = quiet(build_vdev_create(1, kVdevSta, 0, sta_mac), "station create")).empty()) return err;
  if (!(err = expect(build_vdev_start(1, start), wmi_host::WMI_VDEV_START_RESP_EVENTID, 1, "station start")).empty())
    return err;
  if (with_peers && !(err = run_sta_peer_steps(w, 1, ap_mac, sta_mac, (uint16_t)start.chan.mhz, start.ssid, say)).empty()) return err;
  if (!(err = expect(build_vdev_stop(1), wmi_host::WMI_VDEV_STOPPED_EVENTID, 1, "station stop")).empty()) return err;
  if (!(err = expect(build_vdev_delete(1), wmi_host::WMI_VDEV_DELETE_RESP_EVENTID, 1, "station delete")).empty())
    return err;
  say(with_peers ? "-- station vdev 1: created, started, up on its BSS peer, down, stopped and deleted"
                 : "-- station vdev 1: created, started, stopped and deleted");
  return "";
}

}  // namespace wlan_sim
