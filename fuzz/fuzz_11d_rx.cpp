// Fuzz target of the 11d country scan offload's frame intake: beacons and
// probe responses with arbitrary Country elements through
// wlan_11d_scan_rx_frame while the offload's scan runs. Byte 0 bit 7 ends
// the scan after the frame (the country decision, its event, fresh lists);
// the rest is the frame from its 802.11 header, FCS included. No input may
// end in an assert or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "halphy/halphy_regdb.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_11d_scan.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_regdb.h"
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
  wlan_11d_scan_init(d);
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  if (!halphy_regdb_tables.table[HALPHY_REGDB_TBL_COUNTRY]) halphy_regdb_GetBuiltinTables(&halphy_regdb_tables);
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0x3b, 0};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevSta, 0, mac));
  send(wmi_host::build_scan_chan_list({{2412}, {2437}, {2462}}));
  d->current_country[0] = 'U', d->current_country[1] = 'S';
  send(wmi_host::build_11d_scan_start(0, 60000));
  if (!wlan_11d_scan_get_ctxt() || !wlan_11d_scan_get_ctxt()->inst) __builtin_trap();
  fuzz_fatal_check("boot");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  wlan_11d_scan_ctxt* c = wlan_11d_scan_get_ctxt();
  c->inst->state = WLAN_11D_ST_SCAN;
  uint8_t* f = new uint8_t[size - 1 ? size - 1 : 1];
  memcpy(f, data + 1, size - 1);
  (void)wlan_11d_scan_rx_frame(c, f, (uint32_t)(size - 1));
  delete[] f;
  if (data[0] & 0x80) {
    wlan_11d_scan_decide_country(c);
    memset(c->countries, 0, sizeof c->countries);
    memset(c->bssids, 0, sizeof c->bssids);
    c->flags = 0;
  }
  fuzz_fatal_check("11d frame");
  return 0;
}
