// Fuzz target of the management-frame command group and of key
// installation. The device is taken through WMI init (four vdevs, the
// management-frame block with bundling) once, with the vdev table, the
// group-0x7 tables and the two intercepts (0x7006, 0x7001) over a test
// double of HTC's operations; then each input is a sequence of commands
// dispatched through WMI_DispatchCmd:
//   per command: byte 0 picks one command of kIds, byte 1 the length n of
//   the TLV bytes that follow (at most the rest of the input).
// The vdev lifecycle commands are among them, so that sequences reach
// created, started and up vdevs of every type, with their self peers. No
// host bytes may end in an assert or a sanitizer finding. Everything runs
// on the fuzzer's thread under the default fatal handler (fuzz_fatal.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "wlan/device/wlan_mgmt.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"

namespace {

constexpr uint32_t kIds[] = {
    0x7001, 0x7002, 0x7004, 0x7006, 0x7008, 0x7009, 0x5009, 0x501a,  // the commands under test
    0x5001, 0x5003, 0x5005, 0x5006, 0x5007, 0x5002,                  // vdev create, start, up, stop, down, delete
};

void boot() {
  wlan_dev* d = fuzz_wmi::start_device();
  if (fuzz_wmi::in_place()) {  // the firmware's own start does this in the threaded mode
    wlan_buf_init(d->mac_count);
    _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
    wlan_mgmt_wmi_register();
  }
  wmi_host::InitCmd init = wmi_host::InitCmd::typical();
  init.cfg.set(wmi_host::kCfgVdevs, 3);
  init.cfg.set(wmi_host::kCfgFeatureFlags, 1u << 9);
  fuzz_wmi::init_device(d, init);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_wlan_mgmt_cmd", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  fuzz_wmi::dispatch_sequence(kIds, data, size);
  return 0;
}
