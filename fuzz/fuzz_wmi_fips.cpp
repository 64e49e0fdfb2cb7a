// Fuzz target of the host's cipher self-test (0x4017) through
// WMI_DispatchCmd, down to the MAC model's AES engine, on the device boot
// of the device-wide command targets (fuzz_wmi_pdev_boot.h).
// Input:
//   byte 0     bit 0: the engine stays busy past ten reads at the next start
//   bytes 1-4  the key length word (little-endian), written over the command
//   bytes 5-8  the data length word
//   rest       the TLVs of the command (their fixed structure, when long
//              enough, takes the two words above)
// No host bytes may end in an assert or a sanitizer finding. Everything runs
// on the fuzzer's thread under the default fatal handler (fuzz_fatal.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "fuzz/fuzz_wmi_pdev_boot.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac_aes.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_timer.h"
#include "resmgr/resmgr_api.h"
#include "tests/support/wal_boot.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wlan/device/wlan_chainmask_ovrd.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/wlan_thermal.h"
#include "wlan/device/obj/wlan_vdev.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_wmi::boot_pdev_device();
  fuzz_history::start("fuzz_wmi_fips", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  constexpr size_t kHead = 9;
  // The fixed structure's key-length and data-length words (after its TLV
  // header: pdev id, mode, key length, key[32], data length).
  constexpr size_t kKeyLenAt = 4 + 8, kDataLenAt = 4 + 12 + 32;
  if (size < kHead) return 0;
  for (uint32_t m = 0; m < 2; ++m)
    sim::hw::mac::aes_busy(m, (data[0] & 1) ? 10 : 0, (uint32_t)sim::hw::mac::aes_starts(m) + 1);
  std::vector<uint8_t> tlvs(data + kHead, data + size);
  if (tlvs.size() >= kDataLenAt + 4) {
    memcpy(tlvs.data() + kKeyLenAt, data + 1, 4);
    memcpy(tlvs.data() + kDataLenAt, data + 5, 4);
  }
  fuzz_wmi::dispatch(0x4017, tlvs.data(), tlvs.size());
  return 0;
}
