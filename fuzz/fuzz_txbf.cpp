// Fuzz target of the beamforming command 0x1e003: the input is the
// command's payload, through the WMI checker and the handler, on a device
// with a station vdev and an access-point vdev (their peers in the table
// sub-command 19 walks). No input may end in an assert or a sanitizer
// finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "wlan/conn/wlan_txbf.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_vdev.h"

namespace {

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  wlan_dev* d = fuzz_wmi::start_device();
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  wlan_txbf_register();
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  const uint8_t sta[6] = {0x02, 0, 0, 0, 0x3e, 0}, ap[6] = {0x02, 0, 0, 0, 0x3e, 1};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevSta, 0, sta));
  send(wmi_host::build_vdev_create(1, wmi_host::kVdevAp, 0, ap));
  fuzz_fatal_check("boot");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_wmi::dispatch(WMI_TXBF_CMDID, data, size);
  fuzz_fatal_check("txbf command");
  return 0;
}
