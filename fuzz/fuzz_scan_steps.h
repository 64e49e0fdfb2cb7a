// The device and the step loop shared by the fuzz targets of the scan
// offloads' commands. The device is created and taken through WMI init once,
// with two station vdevs and a scan channel table; each input is a sequence
// of steps: byte 0 picks the step, bytes 1-2 the length n (little-endian) of
// the bytes that follow. A command step sends them as the command's TLVs; a
// unit-test step has its module word forced to the target's module; a frame
// step offers them as a received management frame (on the channel and with
// the RSSI of its first two bytes) to the offload manager's clients; a motion
// step hands the target its first byte as a sensor report; a time step lets
// bytes 1-2 modulo 512 milliseconds pass, in which the due timers fire and
// the scans run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_scan_time.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "hostif/wmi/wmi_svc.h"
#include "resmgr/scan/scan_api.h"
#include "wlan/device/wlan_vdev_api.h"
#include "tests/support/offldmgr_rx.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace fuzz_scan_steps {

// Step ids below the first WMI id; the target lists them among its commands.
enum : uint32_t { kTime = 0, kFrame = 1, kMotion = 2 };
constexpr uint32_t kUnitTest = 0x1f003;

struct target {
  const char* name;
  const uint32_t* ids;
  size_t n_ids;
  uint8_t ut_module;
  uint8_t mac_byte;          // byte 4 of the vdevs' addresses
  void (*motion)(uint8_t);   // a sensor report of the given state
};

inline void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

inline void boot(const target& t, wmi_dispatch_table* table) {
  if (fuzz_wmi::threaded()) {
    std::fprintf(stderr, "%s runs in place only (it runs the timers and schedulers itself)\n", t.name);
    std::abort();
  }
  wlan_dev* d = fuzz_wmi::start_device();
  if (!g_wlan_buf_ctxt) wlan_buf_init(1);
  fuzz_scan_time::take_probes();
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  _WMI_RegisterDispatchTable(&wmi_unit_test_dispatch_table);
  wlan_scan_wmi_register();
  _WMI_RegisterDispatchTable(table);
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  for (uint8_t i = 0; i < 2; ++i) {
    const uint8_t mac[6] = {0x02, 0, 0, 0, t.mac_byte, i};
    send(wmi_host::build_vdev_create(i, wmi_host::kVdevSta, 0, mac));
  }
  send(wmi_host::build_scan_chan_list({{2412}, {2437}, {2462}, {5180}, {5745}}));
  fuzz_fatal_check("boot");
}

inline void run(const target& t, const uint8_t* data, size_t size) {
  constexpr uint32_t kMaxStepMs = 512;
  constexpr size_t kUtModuleOff = 8;
  constexpr uint32_t kChans[] = {2412, 2437, 2462, 5180, 5745};
  std::vector<uint8_t> buf;
  while (size >= 3) {
    const uint32_t id = t.ids[data[0] % t.n_ids];
    size_t n = data[1] | (size_t)data[2] << 8;
    data += 3, size -= 3;
    if (id == kTime) {
      fuzz_scan_time::pass_time((uint32_t)(n % kMaxStepMs));
      continue;
    }
    if (n > size) n = size;
    buf.assign(data, data + n);
    data += n, size -= n;
    if (id == kFrame) {
      if (buf.size() < 2) continue;
      const uint32_t mhz = kChans[buf[0] % (sizeof kChans / sizeof kChans[0])], rssi = buf[1];
      (void)test_offldmgr_rx_mgmt(buf.data() + 2, (uint32_t)buf.size() - 2, mhz, rssi);
      continue;
    }
    if (id == kMotion) {
      if (!buf.empty()) t.motion(buf[0] & 3);
      continue;
    }
    if (id == kUnitTest && buf.size() >= kUtModuleOff + 4) {
      buf[kUtModuleOff] = t.ut_module;
      buf[kUtModuleOff + 1] = buf[kUtModuleOff + 2] = buf[kUtModuleOff + 3] = 0;
    }
    fuzz_wmi::dispatch(id, buf.data(), buf.size());
  }
}

}  // namespace fuzz_scan_steps
