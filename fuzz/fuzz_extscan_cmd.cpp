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

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_scan_steps.h"
#include "resmgr/scan/wlan_extscan.h"

namespace {

using namespace fuzz_scan_steps;
constexpr uint32_t kIds[] = {0x2c001, 0x2c002, 0x2c003, 0x2c004, 0x2c005, 0x2c006, 0x2c007,
                             0x2c008, 0x2c009, 0x2c00a, kUnitTest, kTime, kFrame, kMotion};

void motion(uint8_t state) {
  xbk_mawc_cb(0, state, xbk_ctx());
}

constexpr target kTarget = {"fuzz_extscan_cmd", kIds, sizeof kIds / sizeof kIds[0], 50, 0x34, motion};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot(kTarget, &wlan_extscan_dispatch_table);
  fuzz_history::start("fuzz_extscan_cmd", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  run(kTarget, data, size);
  fuzz_fatal_check("extended scan command");
  return 0;
}
