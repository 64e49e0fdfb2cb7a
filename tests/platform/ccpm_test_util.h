// Shared set-up of the clock and power manager and bring-up tests: virtual
// clock, observable asserts, the GPIO device, the register window at the
// platform's fixed mapping, and a runner for code that may assert.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/sim_core.h"
#include "core/sim_npa.h"
#include "core/sim_ulog.h"
#include "dal.h"
#include "hw/sim_hw.h"
#include "hwio.h"
#include "os/cmnos_assert.h"
#include "platform/ccpm/ccpm.h"
#include "platform/plat_ctxt.h"
#include "tests/support/fw_boot.h"
#include "tovu.h"

namespace ccpm_test {

constexpr const char* kLog = "CCPM User LOG";
constexpr const char* kDbgLog = "CCPM User DEBUG LOG";

inline bool log_has(const std::string& s) { return sim::ulog_contains(kLog, s); }
inline int log_count(const std::string& s) { return sim::ulog_count(kLog, s); }

class PlatFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    sim::hw::set_access_log(true);  // the tests check the register writes and polls
    ASSERT_EQ(DAL_SUCCESS, DAL_DeviceAttach(DALDEVICEID_TLMM, &g_plat_ctxt.gpio_handle));
    plat_reg_base = HWIO_FIXED_BASE;
    plat_reg_mapped = 1;
    g_plat_ctxt.soc_id = 417;
  }
};

// Runs a body on a thread of the RTOS stand-in and waits until it ended or
// parked (an assert in test mode parks its thread).
inline void run_in_thread(std::function<void()> body) {
  ASSERT_TRUE(test_boot::run_in_thread(std::move(body), "plat_test"));
}

// The assert reason of the last failure, e.g. "Asserted in f.cpp:func:12".
inline std::string assert_reason() { return cmnos_assert_reason() ? cmnos_assert_reason() : ""; }

}  // namespace ccpm_test
