// The OS as the fuzz targets of single firmware functions start it: booted
// once, in virtual time, on the fuzzer's own thread (no WLAN threads); and
// how such a target ends when a check of its own fails.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "core/sim_core.h"
#include "tests/support/fw_boot.h"

namespace fuzz_os {

[[noreturn]] inline void fail(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

// The first call boots; later calls do nothing.
inline void boot_once(const char* target) {
  static const bool booted = [target] {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    if (!test_boot::os_boot()) fail(target, "no system timer");
    return true;
  }();
  (void)booted;
}

}  // namespace fuzz_os
