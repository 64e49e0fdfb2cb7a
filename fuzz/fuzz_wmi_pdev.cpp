// Fuzz target of the device-wide command group (the device table and the
// thermal table) through WMI_DispatchCmd. The WMI service is brought up
// over a test double of HTC's operations (service 0x100 on endpoint 1,
// every event completed at once), the device context made from the lower
// MAC's capabilities with one lower-MAC device per MAC, the chainmask
// override and the thermal manager initialised as the start sequences do.
// Input:
//   byte 0  the command: index into the ids of the two tables
//   rest    the TLVs of the command
// No host bytes may end in an assert or a sanitizer finding. Everything runs
// on the fuzzer's thread under the default fatal handler (fuzz_fatal.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/sim_core.h"
#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "fuzz/fuzz_wmi_pdev_boot.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hw/sim_hw.h"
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

namespace {

constexpr uint32_t kIds[] = {
    0x4001, 0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4009, 0x400a, 0x400b, 0x400c, 0x400d, 0x4015, 0x4016, 0x4017,
    0x401a, 0x401b, 0x401d, 0x401e, 0x401f, 0x4020, 0x4022, 0x4026, 0x402e, 0x402f, 0x4031, 0x4037, 0x11001,
    0x11002, 0x16001, 0x16004, 0x16005, 0x16006, 0x16008, 0x1600b, 0x1d00a, 0x1d00b, 0x1d010, 0x1d014, 0x1d017,
    0x1d019, 0x1d01a, 0x1d01d, 0x5022,
};


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_wmi::boot_pdev_device();
  fuzz_history::start("fuzz_wmi_pdev", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  if (size < 1) return 0;
  const uint32_t id = kIds[data[0] % (sizeof kIds / sizeof kIds[0])];
  fuzz_wmi::dispatch(id, data + 1, size - 1);
  return 0;
}
