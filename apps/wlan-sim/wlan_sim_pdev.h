// wlan-sim steps after WMI ready in driver mode 0: the device-wide commands,
// sent by the host's WMI end. A device parameter for pdev 0; a
// hardware-mode command (mode 0, the one the single phy offers) answered by its response 0x4010; a suspend of every
// MAC and the resume answered by 0x11001; a temperature window and a host
// thermal mitigation. The device parameter's effect is read back from each
// MAC's PHY (its transmit-power configuration). The temperature readings
// come from the lower MAC's sampling of its PHY once a second. The
// mitigation's pause waits for the traffic monitor's samples, which run
// only while a MAC is awake, and only the power-management arbiter (not
// built) wakes one: a "-- skipped:" line says so. Every step is printed as
// one line.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "halphy/halphy_api.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_pdev.h"

namespace wlan_sim {
namespace pdev {

inline std::string run_steps(host::wmi::WmiBringup& w, const std::function<void(const std::string&)>& line) {
  using namespace wmi_host;
  const auto send = [&](const std::vector<uint8_t>& cmd) {
    if (!w.send(cmd)) return std::vector<Event>{};
    w.pump();
    return w.take_events();
  };
  (void)w.take_events();

  send(build_pdev_set_param(0, 5, 7));
  for (const auto& e : w.errors()) return "device parameter 5: host saw: " + e;
  // Pdev 0 addresses every MAC: each MAC's PHY takes 7 as its transmit-power
  // configuration and applies its band's power again.
  std::string powers;
  const uint32_t macs = g_wal_soc ? g_wal_soc->num_macs : 0;
  for (uint32_t m = 0; m < macs; ++m) {
    const wal_pdev* p = wal_soc_get_pdev_handle(m);
    if (!p || !p->phy || p->phy->phy_id >= HALPHY_MAX_PHYS) return "device parameter 5: MAC " + std::to_string(m) + " has no PHY";
    const halphy_phy_state_t& ps = halphy_phy_state[p->phy->phy_id];
    if (ps.tx_power_cfg != 7) return "device parameter 5: the PHY of MAC " + std::to_string(m) + " holds configuration " +
                                     std::to_string(ps.tx_power_cfg);
    powers += (powers.empty() ? "MAC " : ", MAC ") + std::to_string(m) + " (PHY " + std::to_string(p->phy->phy_id) + ")";
  }
  if (!macs) return "device parameter 5: no MAC";
  line("-- device parameter 5 = 7 for pdev 0: the PHY's transmit-power configuration is 7 on every MAC: " + powers);

  // The firmware attaches one phy: hardware mode 0 (one MAC on both bands)
  // is the mode it offers.
  auto ev = send(build_pdev_set_hw_mode(0, 0));
  const auto hw = ev.size() == 1 ? parse_pdev_hw_mode_resp(ev[0]) : std::nullopt;
  if (!hw || hw->status != 0 || hw->index != 0) return "hardware mode 0 not answered with 0x4010 status 0";
  line("-- hardware mode 0: 0x4010 status 0, " + std::to_string(hw->vdevs.size()) + " started vdevs");

  // Counted from here: an earlier step may have suspended the link already.
  const uint32_t completes = w.htc().suspend_completes;
  send(build_pdev_suspend(0, 1));
  // The lower MAC's completion ran the host suspend hook, and HTC told the
  // host that the target is suspended.
  w.pump();
  if (w.htc().suspend_completes != completes + 1) return "suspend of pdev 0 not completed";
  ev = send(build_pdev_resume(0));
  if (ev.size() != 1 || parse_pdev_resume(ev[0]) != 0u) return "resume not answered with 0x11001";
  line("-- suspend (0x11001, pdev 0, option 1) and resume: 0x11001 for pdev 0");

  // The lower MAC samples its PHY once a second and reports the reading;
  // the thermal manager tells the host (0x1d00c) of a reading outside the
  // window. The board's PHY has no thermal calibration from an RF chip, so
  // its chains read 25 degrees C.
  const auto temps = [&](uint64_t advance_us) {
    std::vector<int32_t> t;
    if (advance_us) {
      sim::clock_advance_us(advance_us);
      sim::wait_idle();
    }
    w.pump();
    for (const auto& e : w.take_events())
      if (auto v = parse_thermal_temperature(e)) t.push_back(*v);
    return t;
  };
  const auto list = [](const std::vector<int32_t>& t) {
    std::string s;
    for (int32_t v : t) s += (s.empty() ? "" : ", ") + std::to_string(v);
    return s.empty() ? std::string("none") : s;
  };
  constexpr uint64_t kSecond = 1000000;
  send(build_thermal_window(20, 80, 1));
  for (const auto& e : w.errors()) return "temperature window: host saw: " + e;
  const auto inside = temps(3 * kSecond);
  if (!inside.empty()) return "temperature window [20, 80]: events 0x1d00c " + list(inside);
  send(build_thermal_window(30, 80, 1));
  const auto below = temps(3 * kSecond);
  // Each MAC's timer reports the reading.
  if (below.size() != 3 * macs)
    return "temperature window [30, 80]: events 0x1d00c " + list(below) + ", not one a second from each MAC";
  auto now = send(build_thermal_window(0, 0, 2));
  std::vector<int32_t> asked;
  for (const auto& e : now)
    if (auto v = parse_thermal_temperature(e)) asked.push_back(*v);
  if (asked.size() != 1) return "temperature request: events 0x1d00c " + list(asked);
  send(build_thermal_window(0, 255, 0));
  if (!temps(2 * kSecond).empty()) return "temperature reporting off: events 0x1d00c still sent";
  line("-- temperature window [20, 80] for 3 s: events 0x1d00c " + list(inside) + "; window [30, 80] for 3 s: " +
       list(below) + " (degrees C, read from the PHY each second by every MAC; MACs: " + std::to_string(macs) +
       "); request (enable 2): " + list(asked) + "; reporting off");
  line("-- skipped: a host thermal mitigation pausing and releasing the peers of an up vdev (needs the "
       "power-management arbiter, which wakes a MAC: the traffic monitor's one-second samples, which hold or release "
       "the mitigation, run only while a MAC is awake, and every MAC keeps the power state of its attach)");
  for (const auto& e : w.errors()) return "host saw: " + e;
  return "";
}

}  // namespace pdev
}  // namespace wlan_sim
