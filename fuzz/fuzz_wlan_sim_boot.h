// Boot of the fuzz targets that run the firmware as wlan-sim does: the
// default flow without restarts, then the host's WMI end for the target's
// own steps. A boot that fails stops the target with the flow's reason.
//
// Such a target starts every input on a fresh firmware: `restart` takes the
// firmware's own restart path (the restart indication, the host's
// acknowledgement, the WLAN teardown with the restore of the firmware's
// data, firmware ready, then the mission start to WMI ready and HTT again,
// as wlan-sim's restarts), and the target sets up its vdevs and peers anew.
// An input then sees nothing of the inputs before it, so that the single
// input libFuzzer saves after a failure fails again when run alone.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apps/wlan-sim/wlan_sim_flow.h"

namespace fuzz_wlan_sim {

inline void quiet(const std::string&) {}

inline host::ctrl::WlfwClient* g_client;
inline void (*g_before_start)();

// `target` names the fuzz target in the failure message; `before_start`
// sets what the firmware must find at its start (an offload switch).
inline host::wmi::WmiBringup& boot_flow(const char* target, void (*before_start)() = nullptr) {
  wlan_sim::prepare();
  sim::fatal_set_test_mode(true);
  g_before_start = before_start;
  if (before_start) before_start();
  if (!wlan_sim::start_firmware(quiet)) std::abort();
  static host::ctrl::WlfwClient client(quiet);
  g_client = &client;
  wlan_sim::Options opt;
  opt.restarts = 0;
  const std::string f = wlan_sim::run_flow(opt, client, quiet);
  if (!f.empty()) {
    std::fprintf(stderr, "%s: boot failed: %s\n", target, f.c_str());
    std::abort();
  }
  return wlan_sim::detail::wmi_host_end(client, quiet);
}

// The firmware restarted through its restart path, up to WMI ready and HTT
// (the mission start of wlan-sim's restarts); aborts with the failed step.
inline host::wmi::WmiBringup& restart(const char* target) {
  using namespace host::ctrl;
  auto fail = [target](const std::string& step) {
    std::fprintf(stderr, "%s: restart failed at %s\n", target, step.c_str());
    std::abort();
  };
  plat_set_rejuvenate_signal(wlan_sim::kRestartSubsystem, wlan_sim::kRestartCause, wlan_sim::kRestartLine,
                             wlan_sim::kRestartFunction);
  if (!sim::wait_idle(wlan_sim::kIdleWaitMs)) fail("the idle wait after the restart request");
  if (!g_client->take_indication(kRejuvenateInd)) fail("the restart indication 0x39");
  if (!g_client->request(kRejuvenateAck, build_rejuvenate_ack()).success()) fail("REJUVENATE_ACK");
  if (!g_client->take_indication(kFwReadyInd)) fail("FW_READY");
  if (g_before_start) g_before_start();
  const std::string f = wlan_sim::detail::run_mission(*g_client, quiet);
  if (!f.empty()) fail(f);
  return wlan_sim::detail::wmi_host_end(*g_client, quiet);
}

}  // namespace fuzz_wlan_sim
