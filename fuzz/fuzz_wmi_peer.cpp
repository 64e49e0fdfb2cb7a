// Fuzz target of the peer command group. The device is created and taken
// through WMI init (four vdevs, 16 host peers, 16 address search overflow
// entries so that WDS entries find room) once, with the vdev and peer
// tables as the only command tables over a test double of HTC's
// operations; then each input is a sequence of commands dispatched through
// WMI_DispatchCmd:
//   per command: byte 0 picks one of the 14 peer commands or one of the
//   vdev lifecycle commands (so that peers meet created, started, up and
//   deleted vdevs), byte 1 the length n of the TLV bytes that follow (at
//   most the rest of the input).
// The device keeps its state from input to input, so sequences reach peers
// with references, associations and deletions. No host bytes may end in an
// assert or a sanitizer finding. Everything runs on the fuzzer's thread
// (the lower MAC's confirmations and the rate-control requests complete in
// place without the WLAN threads) under the default fatal handler
// (fuzz_fatal.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/device/wlan_peer_api.h"

namespace {

constexpr uint32_t kIds[] = {
    0x6001, 0x6002, 0x6003, 0x6004, 0x6005, 0x6006, 0x6007, 0x6008, 0x6009, 0x600a, 0x600b, 0x600c, 0x600d, 0x601d,
    0x5001, 0x5002, 0x5003, 0x5005, 0x5006, 0x5007,
};

void boot() {
  wlan_dev* d = fuzz_wmi::start_device();
  if (fuzz_wmi::in_place()) {  // the firmware's own start does this in the threaded mode
    _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
    wlan_peer_init();
    _WMI_RegisterDispatchTable(&wlan_peer_dispatch_table);
  }
  // WMI init with four vdevs and 16 host peers, as the host sends it.
  wmi_host::InitCmd init = wmi_host::InitCmd::typical();
  init.cfg.set(wmi_host::kCfgVdevs, 3);
  init.cfg.set(wmi_host::kCfgPeers, 16);
  fuzz_wmi::init_device(d, init);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_wmi_peer", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  fuzz_wmi::dispatch_sequence(kIds, data, size);
  return 0;
}
