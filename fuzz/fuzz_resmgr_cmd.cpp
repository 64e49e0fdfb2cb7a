// Fuzz target of the resource manager's host commands 0x21001 to 0x21003
// (dynamic scheduling on or off, channel quotas, channel latencies). The
// device is created and taken through WMI init once, with two monitor vdevs
// started on 5180 and 5200 MHz (two home channels of MAC 0) and one on
// 2412 (MAC 1); each input is then a sequence of commands: byte 0 picks the
// command, byte 1 the length n of the raw TLV bytes that follow. Counts,
// pdev ids, channels and values are arbitrary; none may end in an assert
// or a sanitizer finding, and the parameters carry over between inputs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "resmgr/resmgr.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_vdev.h"

namespace {

constexpr uint32_t kIds[] = {0x21001, 0x21002, 0x21003};

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

void boot() {
  wlan_dev* d = fuzz_wmi::start_device();
  if (fuzz_wmi::in_place()) {  // the firmware's own start does this in the threaded mode
    _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
    resmgr_wmi_register();
  }
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  const uint16_t chans[] = {5180, 5200, 2412};
  for (uint8_t i = 0; i < 3; ++i) {
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x21, i};
    send(wmi_host::build_vdev_create(i, wmi_host::kVdevMonitor, 0, mac));
    wmi_host::VdevStart st;
    st.chan.mhz = st.chan.band_center1 = chans[i];
    send(wmi_host::build_vdev_start(i, st));
  }
  fuzz_fatal_check("boot");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_resmgr_cmd", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  fuzz_wmi::dispatch_sequence(kIds, data, size);
  fuzz_fatal_check("resmgr command");
  return 0;
}
