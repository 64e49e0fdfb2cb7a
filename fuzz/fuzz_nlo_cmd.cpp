// Fuzz target of the network-list offload's commands 0x18001 and 0x18004
// and of its unit-test module (29). The device is created and taken
// through WMI init once, with two station vdevs and a scan channel table;
// each input is a sequence of steps: byte 0 picks the step, bytes 1-2 the
// length n (little-endian) of the bytes that follow. A command step sends
// them as the command's TLVs (counts, arrays, SSID lengths, flags, channel
// prediction settings and vendor OUIs arbitrary); a unit-test step has its
// module word forced to 29; a frame step offers them as a received
// management frame (on the channel and with the RSSI of its first two
// bytes) to the offload manager's clients; a time step lets bytes 1-2
// modulo 512 milliseconds pass, in which the offload's scans run, its timer
// fires and motion reports arrive. None may end in an assert or a
// sanitizer finding. The list, its schedule and any running scan carry
// over between inputs.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_scan_steps.h"
#include "resmgr/scan/wlan_network_list_offload.h"

namespace {

using namespace fuzz_scan_steps;
constexpr uint32_t kIds[] = {0x18001, 0x18004, kUnitTest, kTime, kFrame, kMotion};

void motion(uint8_t state) {
  wlan_nlo_ctx* c = wlan_nlo_get_ctx();
  if (c) wlan_nlo_mawc_sensor_cb(0, state, &c->records[0]);
}

constexpr target kTarget = {"fuzz_nlo_cmd", kIds, sizeof kIds / sizeof kIds[0], 29, 0x31, motion};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot(kTarget, &wlan_nlo_dispatch_table);
  fuzz_history::start("fuzz_nlo_cmd", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  run(kTarget, data, size);
  fuzz_fatal_check("network-list offload command");
  return 0;
}
