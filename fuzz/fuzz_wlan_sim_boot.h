// Boot of the fuzz targets that run the firmware as wlan-sim does: the
// default flow without restarts, then the host's WMI end for the target's
// own steps. A boot that fails stops the target with the flow's reason.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apps/wlan-sim/wlan_sim_flow.h"

namespace fuzz_wlan_sim {

inline void quiet(const std::string&) {}

// `target` names the fuzz target in the failure message; `before_start`
// sets what the firmware must find at its start (an offload switch).
inline host::wmi::WmiBringup& boot_flow(const char* target, void (*before_start)() = nullptr) {
  wlan_sim::prepare();
  sim::fatal_set_test_mode(true);
  if (before_start) before_start();
  if (!wlan_sim::start_firmware(quiet)) std::abort();
  static host::ctrl::WlfwClient client(quiet);
  wlan_sim::Options opt;
  opt.restarts = 0;
  const std::string f = wlan_sim::run_flow(opt, client, quiet);
  if (!f.empty()) {
    std::fprintf(stderr, "%s: boot failed: %s\n", target, f.c_str());
    std::abort();
  }
  return wlan_sim::detail::wmi_host_end(client, quiet);
}

}  // namespace fuzz_wlan_sim
