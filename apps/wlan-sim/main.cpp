// wlan-sim: boots the firmware in this process on the platform stand-ins and
// drives it through the host-side model, the way a host driver would.
//
// The firmware's process start runs on a thread of its own (it never
// returns: the platform thread serves the host control service). Once the
// control service (0x45) is registered, the host end runs the flow of
// wlan_sim_flow.h: the bring-up over the remote-region path, the cold start
// with the default board file or --board FILE (board data 0x25, calibration report 0x26 and
// the cold-boot calibration in driver mode 5, pin status 0x2C, firmware
// ready 0x21), the WLAN configuration 0x23 and driver mode 0 with the host's
// WMI bring-up (HTC READY, CONNECT 0x100, 0x600 and 0x300, SETUP COMPLETE, the
// start-up events, WMI init, ready), then one restart (indication 0x39,
// acknowledgement 0x3A, firmware ready, 0x23, driver mode 0 and the WMI
// bring-up again) unless --restart says otherwise. With --ping, driver
// mode 2 (the endpoint-ping test service) replaces mode 0, also after each
// restart, and the host ends of the copy engines and HTC exchange a few
// pings before the first restart. Every control-service
// message and every step is printed as one line. The clock is the virtual
// one: the host lets the firmware run until it is idle after each step, and
// every wait is bounded. The process runs on one processor, as the device
// runs its threads on one core (see one_processor below).
//
//   wlan-sim [--restart N] [--ping | --ipa] [--board FILE] [--capture FILE] [--air FILE] [--no-cal-ind] [--remote-region] [--help]
// (wlan_sim_flow.h's kUsage says what each runs.) A relative FILE is taken
// from the directory named by WLAN_SIM_CALLER_DIR when it is set (scripts/run
// sets it to the directory it was started in before it changes to the
// repository root), else from the current directory.
//
// Exit status: 0 when every step succeeded, 1 on a failed step or when the
// trace could not be written to standard output, 2 on bad usage (also one
// file named in two roles).
#include <fcntl.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/wlan-sim/wlan_sim_flow.h"

// Built with AddressSanitizer: the leak check that its exit handler would
// run is run before the process leaves (std::_Exit skips exit handlers).
#if defined(__SANITIZE_ADDRESS__)
#define WLAN_SIM_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WLAN_SIM_LEAK_CHECK 1
#endif
#endif
#ifdef WLAN_SIM_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

void line(const std::string& l) { std::printf("%s\n", l.c_str()); }

// `path` as the caller meant it: a relative one against the caller's
// directory (see above).
std::string from_caller(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  const char* dir = std::getenv("WLAN_SIM_CALLER_DIR");
  if (!dir || !*dir) return path;
  std::string d = dir;
  if (d.back() != '/') d += '/';
  return d + path;
}

[[noreturn]] void leave(int status, std::string why) {
  // A trace that did not reach standard output (a full disk, a closed pipe)
  // is a failed run, not a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (status == 0) status = 1;
    why += std::string(why.empty() ? "" : "; ") + "writing the trace to standard output failed";
  }
  if (!why.empty()) std::fprintf(stderr, "wlan-sim: %s\n", why.c_str());
  std::fflush(stderr);
#ifdef WLAN_SIM_LEAK_CHECK
  // A leak is reported and ends the process with the sanitizer's status.
  __lsan_do_leak_check();
#endif
  // The firmware threads keep running; leave without running destructors
  // under them.
  std::_Exit(status);
}

// The device's threads share one core: one runs until it waits, and a hand-off
// between two of them is a switch. Bound to one host processor before any
// thread is made (they inherit it), the stand-in's threads hand off the same
// way instead of waking each other across processors, which costs several
// times more on a virtual machine and is most of the time a restart takes.
// Best effort: where the binding is refused the run goes on unbound.
// The threads made later inherit both the binding and the policy below.
void one_processor() {
  int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  (void)sched_setaffinity(0, sizeof set, &set);
  // First-in first-out among equals, as the device's scheduler runs a
  // thread until it waits: a woken thread does not take the processor from
  // the running one, so the threads interleave the same way in every run and
  // the same command writes the same capture. Best effort: without the
  // privilege (CAP_SYS_NICE) the run goes on time-shared, and the capture's
  // timestamps may then differ by a few microseconds between runs.
  sched_param p{};
  p.sched_priority = 1;
  (void)sched_setscheduler(0, SCHED_FIFO, &p);
}

}  // namespace

int main(int argc, char** argv) {
  // With standard output closed, the first file the run opens would take its
  // descriptor and receive the trace: no run without somewhere to write it.
  if (::fcntl(1, F_GETFD) < 0) {
    std::fprintf(stderr, "wlan-sim: standard output is closed: the trace cannot be written\n");
    return 1;
  }
  std::string error;
  auto opt = wlan_sim::parse_args(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!opt) {
    std::fprintf(stderr, "wlan-sim: %s\n%s", error.c_str(), wlan_sim::kUsage);
    return 2;
  }
  if (opt->help) {
    std::fputs(wlan_sim::kUsage, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  opt->capture_path = from_caller(opt->capture_path);
  opt->air_path = from_caller(opt->air_path);
  opt->board_path = from_caller(opt->board_path);
  if (const std::string c = wlan_sim::path_conflict(*opt); !c.empty()) {
    std::fprintf(stderr, "wlan-sim: %s\n", c.c_str());
    return 2;
  }
  one_processor();
  wlan_sim::prepare();
  wlan_sim::prepare_rf_chip(opt->rf_chip);
  if (!wlan_sim::start_firmware(line)) leave(1, "the firmware did not register the control service");
  static host::ctrl::WlfwClient client(line);
  std::string failure = wlan_sim::run_flow(*opt, client, line);
  leave(failure.empty() ? 0 : 1, failure);
}
