// Fuzz target of extended scan's frame intake: beacons and probe responses
// with arbitrary SSID, DS Parameter Set and HT Operation elements and RSSI
// through extscan_frame_handler while a bucket scan is on its channel, with
// full hotlists (128 BSSIDs, 8 SSIDs), a full significant-change monitor
// and a running plan whose result table fills and flushes. Byte 0 picks the
// receive channel and whether the cycle ends after the frame (a flush and
// the lost checks), byte 1 the RSSI byte; the rest is the frame from its
// 802.11 header. No input may end in an assert or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_extscan.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_extscan.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace {

constexpr uint32_t kChans[] = {2412, 2437, 2462, 5180, 5200, 5745};

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  wlan_dev* d = fuzz_wmi::start_device();
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  wlan_scan_wmi_register();
  _WMI_RegisterDispatchTable(&wlan_extscan_dispatch_table);
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0x35, 0};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevSta, 0, mac));
  send(wmi_host::build_scan_chan_list({{2412}, {2437}, {2462}, {5180}, {5200}, {5745}}));
  std::vector<wmi_host::XbkHotlistBssid> hb;
  for (uint32_t i = 0; i < 128; ++i) hb.push_back({{0x02, 0x0f, 0, 0, (uint8_t)(i >> 8), (uint8_t)i}, -90});
  send(wmi_host::build_extscan_bssid_hotlist(1, 1, 128, 0, 2, {hb.begin(), hb.begin() + 64}));
  send(wmi_host::build_extscan_bssid_hotlist(1, 1, 128, 64, 2, {hb.begin() + 64, hb.end()}));
  std::vector<wmi_host::XbkHotlistSsid> hs;
  for (uint32_t i = 0; i < 8; ++i) hs.push_back({std::string("net") + (char)('0' + i), i % 3 == 0 ? 0u : 1u, -100, -10});
  send(wmi_host::build_extscan_ssid_hotlist(2, 1, 8, 0, 2, hs));
  std::vector<wmi_host::XbkChangeEntry> ce;
  for (uint32_t i = 0; i < 16; ++i) ce.push_back({{0x02, 0x0f, 0, 0, 0, (uint8_t)i}, kChans[i % 6], -40, -90});
  send(wmi_host::build_extscan_change(3, 1, 8, 3, 2, 1, 16, 0, ce));
  wmi_host::XbkStart s;
  wmi_host::XbkBucket b;
  b.channels = {2412, 2437, 2462, 5180, 5200, 5745};
  b.fwd_flags = 1;
  s.buckets = {b};
  s.max_results = 8;
  send(wmi_host::build_extscan_start(s));
  extscan_ctx* c = xbk_ctx();
  if (!c->running) __builtin_trap();
  c->running_mask = 1;
  c->fwd_flags = 1;
  fuzz_fatal_check("boot");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  extscan_ctx* c = xbk_ctx();
  const uint32_t mhz = kChans[(data[0] & 0x7f) % (sizeof kChans / sizeof kChans[0])];
  c->last_evt = WLAN_SCAN_EVT_FOREIGN_CHANNEL;
  c->running_mask = 1;
  uint8_t* f = new uint8_t[size - 2 ? size - 2 : 1];
  memcpy(f, data + 2, size - 2);
  (void)extscan_frame_handler(c, f, (uint32_t)(size - 2), mhz, data[1]);
  delete[] f;
  if (data[0] & 0x80) {
    const uint16_t ch = (uint16_t)mhz;
    xbk_flush_scan_results(c);
    xbk_results_new_cycle(c);
    xwc_after_scan(&ch, 1, xbk_time_ms());
    xhl_check_bssid_lost(&ch, 1, xbk_time_ms());
    xhl_check_ssid_lost(&ch, 1, xbk_time_ms(), 1, 0);
  }
  fuzz_fatal_check("extended scan frame");
  return 0;
}
