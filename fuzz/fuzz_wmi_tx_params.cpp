// Fuzz target of the host's transmit settings through WMI_DispatchCmd:
// device parameters 18, 80 (the active PPDU duration in bits 0-23 and the
// burst in bits 24-31) and 207 (its value 1 sets the lower MAC's parameter
// 18, the sequences' assist mode, to 2: the only way the host reaches that
// parameter; fuzz_wal_pdev_param gives it any value) and the vdev's WMM
// parameters (0x500d), each with any values, as the host's builders send them (so that every
// input reaches the handlers rather than the TLV checks). The device is
// made and taken through WMI init (two vdevs; the real lower-MAC attach on
// two MACs, without the WLAN threads) once, with the pdev and vdev tables
// registered, and an access point's vdev 0 created.
// Input, repeated in records:
//   byte 0       bits 0-1 the command (0 parameter 18, 1 parameter 80,
//                2 parameter 207, 3 the WMM parameters), bit 2 the pdev
//                (MAC) or vdev, bit 3 all pdevs (pdev id 0) instead
//   then         parameters: 4 bytes, the value (little-endian);
//                WMM: 4 categories x 6 words (minimum and maximum contention
//                window, AIFSN, TXOP, ACM, no-ack), 96 bytes, zero past the end
// No input may end in an assert or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_pdev.h"
#include "wmi/wmi_host_vdev.h"
#include "wlan/device/wlan_pdev_api.h"

namespace {

constexpr uint32_t kParams[3] = {18, 80, 207};
constexpr uint32_t kWmmBytes = 4 * 6 * 4;

// Dispatches a host-built command (its 4-byte WMI header stripped).
void send(const std::vector<uint8_t>& cmd) {
  const uint32_t id = cmd[0] | (uint32_t)cmd[1] << 8 | (uint32_t)cmd[2] << 16;
  fuzz_wmi::dispatch(id, cmd.data() + 4, cmd.size() - 4);
}

uint32_t le32(const uint8_t* p, size_t left) {
  uint8_t b[4] = {};
  std::memcpy(b, p, left < 4 ? left : 4);
  return b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  wlan_dev* d = fuzz_wmi::start_device();
  if (fuzz_wmi::in_place()) {  // the firmware's own start does this in the threaded mode
    _WMI_RegisterDispatchTable(&wlan_pdev_dispatch_table);
    _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  }
  // WMI init with two vdevs, as the host sends it (the lower MAC attaches).
  wmi_host::InitCmd init = wmi_host::InitCmd::typical();
  init.cfg.set(wmi_host::kCfgVdevs, 2);
  fuzz_wmi::init_device(d, init);
  const uint8_t mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevAp, 0, mac));
  fuzz_history::start("fuzz_wmi_tx_params", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  while (size >= 1) {
    const uint8_t sel = data[0];
    ++data, --size;
    const uint32_t which = sel >> 2 & 1;
    if ((sel & 3) < 3) {
      const uint32_t value = le32(data, size);
      const size_t n = size < 4 ? size : 4;
      data += n, size -= n;
      // Pdev ids of the host: 1 and 2 name the MACs, 0 all of them.
      send(wmi_host::build_pdev_set_param((sel & 8) ? 0 : which + 1, kParams[sel & 3], value));
    } else {
      wmi_host::WmmAc ac[4];
      size_t at = 0;
      for (wmi_host::WmmAc& a : ac)
        for (uint32_t* w : {&a.cwmin, &a.cwmax, &a.aifs, &a.txop, &a.acm, &a.noack}) {
          *w = at < size ? le32(data + at, size - at) : 0;
          at += 4;
        }
      const size_t n = size < kWmmBytes ? size : kWmmBytes;
      data += n, size -= n;
      send(wmi_host::build_vdev_wmm_params(which, ac));
    }
  }
  fuzz_wmi::settle();
  return 0;
}
