// The arenas, the firmware configuration and the buffer pools a frame
// builder's benchmark needs, set up once per program.
#pragma once
#include "buf/wlan_buf.h"
#include "os/wlan_fw_config.h"
#include "tests/support/fw_boot.h"

namespace wlan_bench {

inline void boot_buffers_once() {
  static bool booted = false;
  if (booted) return;
  booted = true;
  test_boot::arenas_setup({.tag = "bench"});
  wlan_fw_config_init();
  wlan_buf_init(1);
}

}  // namespace wlan_bench
