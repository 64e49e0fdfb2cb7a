// wlan-sim steps after WMI ready in driver mode 0: the device-wide commands.
// A device parameter reaches the lower-MAC device of both MACs; a
// hardware-mode command is answered by its response 0x4010; a suspend of
// every MAC and the resume answered by 0x11001; a temperature window whose
// readings cross it (0x1d00c for the two outside); a host mitigation of
// 100 ms with 30 % off that pauses and releases the peers of an up vdev in
// virtual time. The lower MAC's samples and the traffic monitor's report
// are raised on "WLAN RT", as their owners raise them; the up vdev stands
// in the vdev layer's view until the vdev steps exist. Every step is
// printed as one line.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "halphy/interim_pdevsvc.h"
#include "wal/core/interim.h"
#include "wlan/device/interim.h"
#include "wlan/device/wlan_dev.h"
#include "wlan/device/wlan_traffic_mon.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_pdev.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace wlan_sim {
namespace pdev {

constexpr uint32_t kRunMsg = 83;  // a thread message the firmware leaves unused (the message-service steps keep 84)
inline std::function<void()> g_run;

// Runs `f` on "WLAN RT" and lets the firmware go idle. The handler is
// registered each time (the same one again is accepted), so that it is there
// in every start of the firmware's data.
inline void on_rt(std::function<void()> f) {
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kRunMsg, [](void*, uint32_t, uint64_t, void*, void*) { g_run(); });
  g_run = std::move(f);
  cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_RT), kRunMsg, 0, 0, nullptr, nullptr);
  sim::wait_idle();
}

inline std::string run_steps(host::wmi::WmiBringup& w, const std::function<void(const std::string&)>& line) {
  using namespace wmi_host;
  const auto send = [&](const std::vector<uint8_t>& cmd) {
    if (!w.send(cmd)) return std::vector<Event>{};
    w.pump();
    return w.take_events();
  };
  (void)w.take_events();

  send(build_pdev_set_param(0, 5, 7));
  if (interim_halphy_pdevsvc.tx_power_cfg[0] != 7 || interim_halphy_pdevsvc.tx_power_cfg[1] != 7)
    return "device parameter 5 did not reach both MACs";
  line("-- device parameter 5 = 7 for pdev 0: lower-MAC parameter 9 of both MACs");

  auto ev = send(build_pdev_set_hw_mode(0, 1));
  const auto hw = ev.size() == 1 ? parse_pdev_hw_mode_resp(ev[0]) : std::nullopt;
  if (!hw || hw->status != 0 || hw->index != 1) return "hardware mode 1 not answered with 0x4010 status 0";
  line("-- hardware mode 1: 0x4010 status 0, " + std::to_string(hw->vdevs.size()) + " started vdevs");

  send(build_pdev_suspend(0, 1));
  // The lower MAC's completion ran the host suspend hook, and HTC told the
  // host that the target is suspended.
  w.pump();
  if (w.htc().suspend_completes != 1) return "suspend of pdev 0 not completed";
  ev = send(build_pdev_resume(0));
  if (ev.size() != 1 || parse_pdev_resume(ev[0]) != 0u) return "resume not answered with 0x11001";
  line("-- suspend (0x11001, pdev 0, option 1) and resume: 0x11001 for pdev 0");

  send(build_thermal_window(20, 80, 1));
  std::string temps;
  for (int32_t t : {79, 81, 85}) {
    on_rt([t] { interim_wal_temperature_sample(t); });
    w.pump();
    for (const auto& e : w.take_events())
      if (auto v = parse_thermal_temperature(e)) temps += " " + std::to_string(*v);
  }
  if (temps != " 81 85") return "temperature window [20, 80]: events" + temps;
  line("-- temperature window [20, 80], readings 79 81 85: 0x1d00c for" + temps);

  // An IBSS vdev (no self peers) with one peer: the mitigation pauses that
  // peer's lower-MAC peer.
  const uint8_t vmac[6] = {0x02, 0x0a, 0, 0, 0x10, 0}, pmac[6] = {0x02, 0x0a, 0, 0, 0x20, 0};
  send(build_vdev_create(0, kVdevIbss, 0, vmac));
  send(build_peer_create(0, pmac, 0));
  VdevStart st;
  st.chan.mhz = st.chan.band_center1 = 2412;
  send(build_vdev_start(0, st));
  send(build_vdev_up(0, 0, vmac));
  const uint32_t pauses = g_wal_tx_pause_stats.peer_pause_calls, releases = g_wal_tx_pause_stats.peer_unpause_calls;
  send(build_thermal_mitigation(1, 1, 100, 30));
  wlan_traffic_mon_soc* soc = wlan_traffic_mon_soc_get(g_wlan_dev);
  if (!soc || !soc->reqs.head) return "mitigation did not start the throughput watch";
  // The SoC monitor reports 100 kbit/s at or above the threshold.
  on_rt([soc] {
    wlan_traffic_mon_client* c = soc->reqs.head;
    c->cb(c->client_id, c->req_id, 0, 0, 1, 100, c->arg);
  });
  for (uint32_t ms : {70u, 30u}) {
    sim::clock_advance_us(uint64_t{ms} * 1000);
    w.pump();
  }
  if (g_wal_tx_pause_stats.peer_pause_calls - pauses != 1 || g_wal_tx_pause_stats.peer_unpause_calls - releases != 1)
    return "mitigation did not pause and release the peers";
  send(build_thermal_mitigation(1, 0, 100, 30));
  send(build_vdev_stop(0));
  send(build_peer_delete(0, pmac));
  send(build_vdev_delete(0));
  line("-- mitigation 100 ms, 30 % off on MAC 0: peers paused after 70 ms, released after 30 ms, then disabled");
  for (const auto& e : w.errors()) return "host saw: " + e;
  return "";
}

}  // namespace pdev
}  // namespace wlan_sim
