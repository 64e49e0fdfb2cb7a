// Boot of the fuzz targets that run the firmware as wlan-sim does: the
// default flow without restarts, then the host's WMI end for the target's
// own steps. A boot that fails stops the target with the flow's reason.
//
// Such a target starts every input on the firmware as its set-up leaves a
// fresh one, so that the single input libFuzzer saves after a failure fails
// again when run alone. After an input, `reset` first takes the host's own
// teardown (the target deletes its peers and vdevs with WMI commands) and
// then compares what the firmware keeps beyond them (its free buffer
// counts, the offload's state: the target's `state`) with what the boot
// left. Only when a teardown step fails or those words differ does the
// firmware take its restart path (`restart`: the restart indication, the
// host's acknowledgement, the WLAN teardown with the restore of the
// firmware's data, firmware ready, then the mission start to WMI ready and
// HTT again, as wlan-sim's restarts). Either way the target then sets up its
// vdevs and peers anew. FUZZ_RESTART=1 restarts after every input (the
// check of a finding on a firmware that saw nothing before it).
#pragma once
#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apps/wlan-sim/wlan_sim_flow.h"

namespace fuzz_wlan_sim {

inline void quiet(const std::string&) {}

inline host::ctrl::WlfwClient* g_client;
inline void (*g_before_start)();

// The firmware's threads on the one host processor the target runs on, as
// wlan-sim binds them (its one_processor): they hand work to each other the
// way the device's threads share its core, instead of waking each other
// across processors, which on a loaded machine costs several times more and
// was most of an input's time (boot, records, teardown and restart alike).
// Called before the firmware makes its threads, which inherit the binding.
// Best effort: where the binding is refused the target runs unbound. A
// process that only starts others (libFuzzer's -fork, -jobs or -workers)
// stays unbound, so that they do not all inherit its one processor; each
// of them binds itself to its own.
inline bool starts_fuzzing_processes() {
  FILE* f = std::fopen("/proc/self/cmdline", "rb");
  if (!f) return false;
  std::string arg;
  bool found = false;
  for (int c; !found && (c = std::fgetc(f)) != EOF;) {
    if (c) {
      arg += (char)c;
      continue;
    }
    for (const char* flag : {"-fork=", "-jobs=", "-workers="})
      if (arg.rfind(flag, 0) == 0 && std::atoi(arg.c_str() + std::strlen(flag)) > 0) found = true;
    arg.clear();
  }
  std::fclose(f);
  return found;
}
inline void one_processor() {
  if (starts_fuzzing_processes()) return;
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  (void)sched_setaffinity(0, sizeof set, &set);
}

// `target` names the fuzz target in the failure message; `before_start`
// sets what the firmware must find at its start (an offload switch).
inline host::wmi::WmiBringup& boot_flow(const char* target, void (*before_start)() = nullptr) {
  one_processor();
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

// The firmware words a target compares after its teardown.
using State = std::vector<uint64_t>;

inline uint64_t g_torn_down, g_restarted;

inline void report_resets() {
  std::fprintf(stderr, "fuzz_wlan_sim: %llu inputs followed by the host's teardown alone, %llu by a restart\n",
               (unsigned long long)g_torn_down, (unsigned long long)g_restarted);
}

// After an input: the teardown, and the restart when it is not enough (see
// above). `base` is the target's state just after the boot, before its
// first set-up; `lasting`, when given, tells before the teardown that the
// input changed what only a restart undoes (the teardown is then skipped).
// Returns the host's WMI end.
inline host::wmi::WmiBringup& reset(const char* target, bool (*teardown)(), State (*state)(), const State& base,
                                    bool (*lasting)() = nullptr) {
  static const bool always = [] {
    const char* e = std::getenv("FUZZ_RESTART");
    std::atexit(report_resets);
    return e && *e && *e != '0';
  }();
  if (!always && !(lasting && lasting()) && teardown() && state() == base) {
    ++g_torn_down;
    return *wlan_sim::detail::g_wmi_host_end;
  }
  ++g_restarted;
  return restart(target);
}

}  // namespace fuzz_wlan_sim
