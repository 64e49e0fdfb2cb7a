// Main of every test program: GoogleTest, with the firmware and its
// stand-ins put back between tests as a fresh process has them, so that a
// program runs all its tests in one process (CTest still runs each test in a
// process of its own).
//
// After each test: the stand-ins' reset (sim::reset: threads retired,
// timers, clock, fatal records, diag, memory blocks cleared, the device
// stand-ins; sim::hw::reset
// and sim::ce::forget: the hardware model back at power-on), then the firmware's initialised, zero-initialised
// and persistent data copied back from what they held before main ran, and
// the test's platform record emptied.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "hw/sim_ce.h"
#include "hw/sim_hw.h"
#if WLAN_TEST_PLAT_OPS
#include "tests/support/plat_ops_double.h"
#endif

// Bounds of the firmware's data sections (os/wlan_data.h; weak: a program
// of the stand-ins alone has none).
extern "C" {
extern char __start_wlan_data[] __attribute__((weak));
extern char __stop_wlan_data[] __attribute__((weak));
extern char __start_wlan_bss[] __attribute__((weak));
extern char __stop_wlan_bss[] __attribute__((weak));
extern char __start_wlan_persist[] __attribute__((weak));
extern char __stop_wlan_persist[] __attribute__((weak));
}

namespace {

// One section's bytes as they were during static initialisation, before any
// firmware code ran.
struct Pristine {
  char* start;
  std::vector<char> bytes;
  Pristine(char* b, char* e) : start(b) {
    if (b) bytes.assign(b, e);
  }
  void restore() const {
    if (!bytes.empty()) std::memcpy(start, bytes.data(), bytes.size());
  }
};
const Pristine g_data(__start_wlan_data, __stop_wlan_data);
const Pristine g_bss(__start_wlan_bss, __stop_wlan_bss);
const Pristine g_persist(__start_wlan_persist, __stop_wlan_persist);

class FreshState : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (!sim::reset())
      std::fprintf(stderr, "test_main: threads of %s.%s not idle before the reset\n", info.test_suite_name(),
                   info.name());
    sim::hw::reset();
    sim::ce::forget();
    g_data.restore();
    g_bss.restore();
    g_persist.restore();
#if WLAN_TEST_PLAT_OPS
    test_plat::ops = {};
    test_plat::timetick = nullptr;
#endif
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
  return RUN_ALL_TESTS();
}
