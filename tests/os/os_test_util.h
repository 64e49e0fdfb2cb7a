// Shared test set-up of the OS layer (the boot fixture of tests/support).
//   arenas_setup: backs memory-region entries with memory of the memory
//     stand-in and creates the RAM arenas the way platform start-up does.
//   run_in_thread: runs a body on a thread of the RTOS stand-in and waits
//     until it ended or parked (an assert in test mode parks its thread).
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/fw_boot.h"

namespace os_test {

using test_boot::arenas_setup;

inline void run_in_thread(std::function<void()> body) {
  ASSERT_TRUE(test_boot::run_in_thread(std::move(body), "os_test"));
}

}  // namespace os_test
