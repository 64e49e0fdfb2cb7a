// wlan-sim: boots the firmware in this process on the platform stand-ins and
// drives it through the host-side model, the way a host driver would.
//
// The firmware's process start runs on a thread of its own (it never
// returns: the platform thread serves the host control service). Once the
// control service (0x45) is registered, the host end runs the bring-up and
// prints each request, response and indication as one line.
//
//   wlan-sim [--remote-region]
//     --remote-region   take the remote-region path (0x2D/0x2E) instead of
//                       the memory request and response
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/sim_core.h"
#include "core/sim_xri.h"
#include "ctrl/ctrl_bringup.h"
#include "platform/plat_main.h"

namespace {

constexpr uint32_t kControlService = 0x45;

int usage() {
  std::fprintf(stderr, "usage: wlan-sim [--remote-region]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  host::ctrl::BringupOptions opt;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--remote-region") == 0) {
      opt.remote_region = true;
    } else {
      return usage();
    }
  }

  sim::clock_set_mode(sim::ClockMode::Real);
  std::thread([] { plat_process_main(); }).detach();
  if (!sim::xri_wait_service(kControlService, opt.instance)) {
    std::fprintf(stderr, "wlan-sim: the firmware did not register the control service\n");
    return 1;
  }
  std::printf("firmware up: control service 0x%x registered\n", kControlService);
  host::ctrl::BringupResult r =
      host::ctrl::ctrl_bringup_run(opt, [](const std::string& line) { std::printf("%s\n", line.c_str()); });
  if (!r.ok) {
    std::fprintf(stderr, "wlan-sim: bring-up failed at %s\n", r.failure.c_str());
    return 1;
  }
  std::printf("bring-up complete\n");
  std::fflush(stdout);
  // The firmware threads keep running; leave without running destructors
  // under them.
  std::_Exit(0);
}
