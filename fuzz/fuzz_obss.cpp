// Fuzz target of the OBSS scan offload: byte 0 picks what the rest is.
// Bit 7 clear: a beacon or probe response (from its 802.11 header, FCS
// included) through wlan_obss_frame_handler, on 2437 MHz; bit 6 then ends
// the scan (the reports, fresh lists). Bit 7 set: the payload of an enable
// command 0x2a001 (any channel count, channel numbers and arrays), or with
// bit 6 a disable 0x2a002, through the WMI checker and the handler. No
// input may end in an assert or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_obss_scan_offload.h"
#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_obss.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace {

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  wlan_dev* d = fuzz_wmi::start_device();
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  wlan_scan_wmi_register();
  wlan_obss_scan_offload_register();
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0x3c, 0};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevSta, 0, mac));
  send(wmi_host::build_scan_chan_list({{2412}, {2437}, {2462}}));
  if (!wlan_obss_scan_offload_get_ctx()) __builtin_trap();
  send(wmi_host::build_obss_enable({}));
  fuzz_fatal_check("boot");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  obss_scan_ctx* c = wlan_obss_scan_offload_get_ctx();
  if (data[0] & 0x80) {
    fuzz_wmi::dispatch((data[0] & 0x40) ? wmi_host::WMI_OBSS_SCAN_DISABLE_CMDID : wmi_host::WMI_OBSS_SCAN_ENABLE_CMDID,
                       data + 1, size - 1);
  } else {
    uint8_t* f = new uint8_t[size - 1 ? size - 1 : 1];
    memcpy(f, data + 1, size - 1);
    (void)wlan_obss_frame_handler(c, f, (uint32_t)(size - 1), 2437);
    delete[] f;
    if (data[0] & 0x40) {
      wlan_scan_event ev = {};
      ev.type = WLAN_SCAN_EVT_COMPLETED;
      ev.requester = WLAN_OBSS_REQUESTER;
      ev.scan_id = c->scan_id;
      wlan_obss_scan_event_handler(c->sch, &ev, c, 0);
    }
  }
  fuzz_fatal_check("OBSS");
  return 0;
}
