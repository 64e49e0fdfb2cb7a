// Fuzz target of the vdev unit test (unit-test module 8, command 0x1f003).
// The device is created and taken through WMI init (four vdevs) once, with
// the vdev table registered; each input is a sequence of steps:
//   byte 0 below 0x40: a vdev command, byte 1 picking one of the lifecycle
//     commands, byte 2 the length n of the TLV bytes that follow;
//   otherwise a unit test of module 8: byte 1 the vdev id, byte 2 the
//     argument count (at most 8), then that many little-endian words (zero
//     where the input ends), sent as the host sends 0x1f003.
// The device keeps its state from input to input, so the unit test meets
// free, created, started and up vdevs. No host bytes may end in an assert
// or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"

namespace {

constexpr uint32_t kIds[] = {0x5001, 0x5002, 0x5003, 0x5005, 0x5006, 0x5007, 0x5009, 0x500a, 0x5019, 0x5020};
constexpr uint32_t kUnitTest = 0x1f003, kModule = 8, kMaxArgs = 8;

void boot() {
  wlan_dev* d = fuzz_wmi::start_device();
  if (fuzz_wmi::in_place()) {  // the firmware's own start does this in the threaded mode
    _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  }
  wmi_host::InitCmd init = wmi_host::InitCmd::typical();
  init.cfg.set(wmi_host::kCfgVdevs, 3);
  fuzz_wmi::init_device(d, init);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_wlan_vdev_ut", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  while (size >= 3) {
    const uint8_t kind = data[0], a = data[1], b = data[2];
    data += 3, size -= 3;
    if (kind < 0x40) {
      size_t n = b;
      if (n > size) n = size;
      fuzz_wmi::dispatch(kIds[a % (sizeof kIds / sizeof kIds[0])], data, n);
      data += n, size -= n;
      continue;
    }
    std::vector<uint32_t> args(b % (kMaxArgs + 1));
    for (uint32_t& w : args) {
      w = fuzz_wmi::word_at(data, size);
      const size_t used = size < 4 ? size : 4;
      data += used, size -= used;
    }
    const std::vector<uint8_t> cmd = wmi_host::build_unit_test(a, kModule, 0, args);
    fuzz_wmi::dispatch(kUnitTest, cmd.data() + 4, cmd.size() - 4);
  }
  fuzz_wmi::settle();
  return 0;
}
