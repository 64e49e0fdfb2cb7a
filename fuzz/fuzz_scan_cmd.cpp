// Fuzz target of the host's scan commands 0x3001 to 0x3008 and of the scan
// module's unit-test command (module 9). The device is created and taken
// through WMI init once, with two station vdevs; each input is then a
// sequence of commands: byte 0 picks the command, bytes 1-2 the length n
// (little-endian) of the raw TLV bytes that follow. Counts, TLV lengths, IE
// bytes, channel records and flags are arbitrary; none may end in an assert
// or a sanitizer finding. A unit-test command's module word is forced to 9
// so that the input reaches the scan module. One more choice of byte 0 lets
// time pass instead: bytes 1-2 modulo 512 give the milliseconds, in which
// the scan state machine walks the started scans' channels (channel
// requests, visits, probe requests, rests, stops), with the timers that
// fall due fired and the off-channel scheduler run after each millisecond. The scan table, settings, queue
// and a running scan carry over between inputs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_scan_time.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_timer.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_api.h"
#include "resmgr/resmgr_ocs.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "resmgr/scan/scan_api.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_vdev.h"

namespace {

constexpr uint32_t kTime = 0;  // time passes
constexpr uint32_t kIds[] = {0x3001, 0x3002, 0x3003, 0x3004, 0x3006, 0x3007, 0x3008, 0x1f003, kTime};
constexpr uint32_t kUnitTest = 0x1f003;
constexpr uint32_t kMaxStepMs = 512;
// The unit-test command's fixed part: {TLV header, vdev id, module id, ...}.
constexpr size_t kUtModuleOff = 8;

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

void boot() {
  // Time passes here by running the due timers and the schedulers on the
  // fuzzer's thread, beside no firmware threads.
  if (fuzz_wmi::threaded()) {
    std::fprintf(stderr, "fuzz_scan_cmd runs in place only (it runs the timers and schedulers itself)\n");
    std::abort();
  }
  wlan_dev* d = fuzz_wmi::start_device();
  if (!g_wlan_buf_ctxt) wlan_buf_init(1);
  fuzz_scan_time::take_probes();
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  _WMI_RegisterDispatchTable(&wmi_unit_test_dispatch_table);
  wlan_scan_wmi_register();
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  for (uint8_t i = 0; i < 2; ++i) {
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x30, i};
    send(wmi_host::build_vdev_create(i, wmi_host::kVdevSta, 0, mac));
  }
  fuzz_fatal_check("boot");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_scan_cmd", LLVMFuzzerTestOneInput);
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
    if (id == kUnitTest && buf.size() >= kUtModuleOff + 4) {
      buf[kUtModuleOff] = 9;
      buf[kUtModuleOff + 1] = buf[kUtModuleOff + 2] = buf[kUtModuleOff + 3] = 0;
    }
    fuzz_wmi::dispatch(id, buf.data(), buf.size());
    data += n, size -= n;
  }
  fuzz_fatal_check("scan command");
  return 0;
}
