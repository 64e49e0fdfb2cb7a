// Fuzz target of the interval-statistics commands 0x10001 to 0x10004
// (perf_stats_wmi_cmd: start and stop, interval, report, enable). The device
// is created and taken through WMI init once, with a station vdev; then each
// input is a sequence of commands through the WMI dispatcher:
//   per command: byte 0 bits 0-1 the command (0x10001 + n), bit 2 the TLV
//   bytes as given instead of the command's own structure, bits 4-7 the
//   virtual milliseconds to run after it (x 16); byte 1 the length n of
//   the bytes that follow (the structure's words, little-endian, or the
//   raw TLV bytes).
// Record indexes, intervals and flags are arbitrary; none may end in an
// assert or a sanitizer finding (a fatal error aborts: the firmware runs on
// the fuzzer's thread), and the statistics state carries over.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_vdev.h"

namespace {

constexpr uint32_t kFirstCmd = 0x10001;
constexpr uint32_t kFirstTag = 0x3e0;  // the commands' structures, in id order

void send(const std::vector<uint8_t>& cmd) { fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4); }

void boot() {
  wlan_dev* d = fuzz_wmi::start_device();
  if (fuzz_wmi::in_place()) {  // the firmware's own start does this in the threaded mode
    _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  }
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  const uint8_t sta[6] = {0x02, 0, 0, 0, 0, 0x30};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevSta, 0, sta));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_wmi_perf_stats", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  while (size >= 2) {
    const uint8_t ctl = data[0];
    size_t n = data[1];
    data += 2, size -= 2;
    if (n > size) n = size;
    const uint32_t which = ctl & 3;
    if (ctl & 4) {
      fuzz_wmi::dispatch(kFirstCmd + which, data, n);
    } else {
      // The command's own structure: its header, then the input's words.
      const uint32_t words = (uint32_t)(n / 4);
      std::vector<uint8_t> tlv(4 + 4 * words);
      const uint32_t hdr = (kFirstTag + which) << 16 | (4 * words);
      std::memcpy(tlv.data(), &hdr, 4);
      if (words) std::memcpy(tlv.data() + 4, data, 4 * words);
      fuzz_wmi::dispatch(kFirstCmd + which, tlv.data(), tlv.size());
    }
    data += n, size -= n;
    if (ctl >> 4) sim::clock_advance_us((uint64_t)(ctl >> 4) * 16000);
  }
  fuzz_wmi::settle();
  return 0;
}
