// Fuzz target of the host's unit-test command (0x1f003) for the modules
// registered in the firmware: the device (0), block ack (0xc), the transmit
// wrapper (0x44), MAWC (61), CMC (62) and the rejuvenation-history dump
// (45). The device is created and taken through WMI init once, with the
// unit-test table registered; the device command set-up, MAWC, CMC and the
// restart module register their unit tests as the firmware's start does. Each
// input is a sequence of commands:
//   byte 0   the module (an index into the list above, modulo its size)
//   byte 1   the vdev id
//   byte 2   the argument count (at most 8), then that many little-endian
//            words (zero where the input ends)
// sent through WMI_DispatchCmd as the host sends them; the clock then moves
// 2 ms so that timers the command armed fire. The device keeps its state
// from input to input. No host bytes may end in an assert or a sanitizer
// finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/sim_core.h"
#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "platform/cmc_xric.h"
#include "platform/plat_restart.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/wlan_mawc.h"
#include "wlan/device/wlan_pdev_api.h"

namespace {

constexpr uint32_t kModules[] = {0, 0xc, 0x44, 61, 62, 45};
constexpr uint32_t kUnitTest = 0x1f003, kMaxArgs = 8;

void boot() {
  wlan_dev* d = fuzz_wmi::start_device();
  if (fuzz_wmi::in_place()) {  // the firmware's own start does this in the threaded mode
    _WMI_RegisterDispatchTable(&wmi_unit_test_dispatch_table);
    wlan_pdev_cmd_init(d);
    cmc_xric_register();
    plat_unit_tests_register();
  }
  wmi_host::InitCmd init = wmi_host::InitCmd::typical();
  init.cfg.set(wmi_host::kCfgVdevs, 3);
  fuzz_wmi::init_device(d, init);
  if (fuzz_wmi::in_place()) wlan_mawc_init(d);
  fuzz_fatal_check("boot");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_unit_test", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  while (size >= 3) {
    const uint32_t module = kModules[data[0] % (sizeof kModules / sizeof kModules[0])];
    const uint8_t vdev = data[1];
    std::vector<uint32_t> args(data[2] % (kMaxArgs + 1));
    data += 3, size -= 3;
    for (uint32_t& w : args) {
      w = fuzz_wmi::word_at(data, size);
      const size_t used = size < 4 ? size : 4;
      data += used, size -= used;
    }
    const std::vector<uint8_t> cmd = wmi_host::build_unit_test(vdev, module, 0, args);
    fuzz_wmi::dispatch(kUnitTest, cmd.data() + 4, cmd.size() - 4);
    sim::clock_advance_us(2000);
    fuzz_fatal_check("unit test");
  }
  fuzz_wmi::settle();
  return 0;
}
