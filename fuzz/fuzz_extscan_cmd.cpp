// Fuzz target of extended scan's commands 0x2c001 to 0x2c00a and of its
// unit-test module (50). The device is created and taken through WMI init
// once, with two station vdevs and a scan channel table; each input is a
// sequence of steps: byte 0 picks the step, bytes 1-2 the length n
// (little-endian) of the bytes that follow. A command step sends them as
// the command's TLVs (bucket and channel counts, SSIDs, BSSIDs, hotlist and
// change entries, indexes, modes and thresholds arbitrary); a unit-test
// step has its module word forced to 50; a frame step offers them as a
// received management frame (channel and RSSI from its first two bytes)
// to the offload manager's clients; a motion step is a sensor report; a
// time step lets bytes 1-2 modulo 512 milliseconds pass, in which the
// ticks fire, the bucket scans run and their events arrive. None may end
// in an assert or a sanitizer finding. The plan, the stores and the
// hotlists carry over between inputs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_scan_time.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "hostif/wmi/wmi_svc.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_extscan.h"
#include "wlan/device/wlan_vdev_api.h"
#include "tests/support/offldmgr_rx.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

namespace {

enum : uint32_t { kTime = 0, kFrame = 1, kMotion = 2 };
constexpr uint32_t kIds[] = {0x2c001, 0x2c002, 0x2c003, 0x2c004, 0x2c005, 0x2c006, 0x2c007, 0x2c008, 0x2c009, 0x2c00a,
                             0x1f003, kTime, kFrame, kMotion};
constexpr uint32_t kUnitTest = 0x1f003;
constexpr uint32_t kMaxStepMs = 512;
constexpr size_t kUtModuleOff = 8;
constexpr uint32_t kChans[] = {2412, 2437, 2462, 5180, 5745};

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

void boot() {
  if (fuzz_wmi::threaded()) {
    std::fprintf(stderr, "fuzz_extscan_cmd runs in place only (it runs the timers and schedulers itself)\n");
    std::abort();
  }
  wlan_dev* d = fuzz_wmi::start_device();
  if (!g_wlan_buf_ctxt) wlan_buf_init(1);
  fuzz_scan_time::take_probes();
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  _WMI_RegisterDispatchTable(&wmi_unit_test_dispatch_table);
  wlan_scan_wmi_register();
  _WMI_RegisterDispatchTable(&wlan_extscan_dispatch_table);
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  for (uint8_t i = 0; i < 2; ++i) {
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x34, i};
    send(wmi_host::build_vdev_create(i, wmi_host::kVdevSta, 0, mac));
  }
  send(wmi_host::build_scan_chan_list({{2412}, {2437}, {2462}, {5180}, {5745}}));
  fuzz_fatal_check("boot");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_extscan_cmd", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  std::vector<uint8_t> buf;
  while (size >= 3) {
    const uint32_t id = kIds[data[0] % (sizeof kIds / sizeof kIds[0])];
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
      if (!buf.empty()) xbk_mawc_cb(0, buf[0] & 3, xbk_ctx());
      continue;
    }
    if (id == kUnitTest && buf.size() >= kUtModuleOff + 4) {
      buf[kUtModuleOff] = 50;
      buf[kUtModuleOff + 1] = buf[kUtModuleOff + 2] = buf[kUtModuleOff + 3] = 0;
    }
    fuzz_wmi::dispatch(id, buf.data(), buf.size());
  }
  fuzz_fatal_check("extended scan command");
  return 0;
}
