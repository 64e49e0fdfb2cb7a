// Fuzz target of the low-power scan-result relay. Byte 0 bits 6-7 pick what
// the rest is: 0, a beacon or probe response (from its 802.11 header, FCS
// included) after a 4-byte field mask, through wlan_lpi_frame_handler on
// 2437 MHz, and with byte 0 bit 5 the results are sent (and the message
// completes); 1, 2, 3, the payload of the relay-mode command 0x2b001, the
// own-scan command 0x2b002 or the stop 0x2b003, through the WMI checker and
// the handler. No input may end in an assert or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_lpi.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace {

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

constexpr uint32_t kCmds[4] = {0, 0x2b001, 0x2b002, 0x2b003};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  wlan_dev* d = fuzz_wmi::start_device();
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  wlan_scan_wmi_register();
  wlan_lpi_register();
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  if (!wlan_lpi_get_ctx()) (void)wlan_lpi_init(d);
  if (!wlan_lpi_get_ctx()) __builtin_trap();
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0x3d, 0};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevSta, 0, mac));
  send(wmi_host::build_scan_chan_list({{2412}, {2437}, {2462}}));
  fuzz_fatal_check("boot");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  lpi_ctx* c = wlan_lpi_get_ctx();
  const uint32_t kind = data[0] >> 6;
  if (kind) {
    fuzz_wmi::dispatch(kCmds[kind], data + 1, size - 1);
  } else if (size >= 5) {
    c->lpi_field_mask = data[1] | data[2] << 8 | data[3] << 16 | (uint32_t)data[4] << 24;
    uint8_t* f = new uint8_t[size - 5 ? size - 5 : 1];
    memcpy(f, data + 5, size - 5);
    (void)wlan_lpi_frame_handler(c, f, (uint32_t)(size - 5), 2437, 0x40);
    delete[] f;
    if (data[0] & 0x20) {
      _wlan_lpi_send_result(c);
      wlan_lpi_msg_done(c);
    }
  }
  fuzz_fatal_check("lpi");
  return 0;
}
