// Fuzz target of the station power-save commands (0x9001 mode, 0x9002
// parameter, 0x1c004 U-APSD auto trigger) and the latency the host asks for
// (0x3c001, whose flags switch a station's power save off) beside the vdev
// commands that make, start, bring up and take down the station vdevs they
// name. The device is created and taken through WMI init (four vdevs) once;
// then each input is a sequence of commands dispatched through
// WMI_DispatchCmd:
//   per command: byte 0 picks one of the 40 commands (the 36 vdev commands,
//   the three power-save ones, then the latency one), byte 1 the length n of
//   the TLV bytes that follow (at most the rest of the input).
// The device keeps its state from input to input. No host bytes may end in
// an assert or a sanitizer finding (fuzz_fatal.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/offload/wlan_latency_manager.h"
#include "wlan/power/wlan_powersave_sta.h"

namespace {

constexpr uint32_t kIds[] = {
    0x5001, 0x5002, 0x5003, 0x5004, 0x5005, 0x5006, 0x5007, 0x5008, 0x5009, 0x15002, 0x15001, 0x1d006,
    0x1d007, 0x1c005, 0x500a, 0x500b, 0x500c, 0x500d, 0x500e, 0x16003, 0x5012, 0x5013, 0x5018, 0x5016,
    0x5014, 0x1d013, 0x501a, 0x501c, 0x501d, 0x501b, 0x1d00f, 0x501f, 0x5019, 0x5020, 0x5023, 0x5029,
    0x9001, 0x9002, 0x1c004, 0x3c001,
};

void boot() {
  wlan_dev* d = fuzz_wmi::start_device();
  if (fuzz_wmi::in_place()) {  // the firmware's own start does this in the threaded mode
    _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
    _WMI_RegisterDispatchTable(&wlan_ps_sta_dispatch_table);
    _WMI_RegisterDispatchTable(&wlan_wlm_dispatch_table);
  }
  wmi_host::InitCmd init = wmi_host::InitCmd::typical();
  init.cfg.set(wmi_host::kCfgVdevs, 3);
  init.cfg.set(wmi_host::kCfgBmissVdevs, 2);
  fuzz_wmi::init_device(d, init);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_ps_sta_cmd", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  fuzz_wmi::dispatch_sequence(kIds, data, size);
  return 0;
}
