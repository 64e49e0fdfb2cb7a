// Fuzz target of the host's cipher self-test (0x4017) through
// WMI_DispatchCmd, down to the MAC model's AES engine: the same set-up as
// fuzz_wmi_pdev (the device table over a test double of HTC, the real
// lower-MAC attach on two MACs).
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
#include "fuzz/fuzz_wmi_boot.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac_aes.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_timer.h"
#include "resmgr/resmgr_api.h"
#include "tests/support/wal_boot.h"
#include "wal/core/wal_phy_dev.h"
#include "wal/core/wal_soc.h"
#include "wal/core/wal_soc_dev.h"
#include "wlan/device/wlan_chainmask_ovrd.h"
#include "wlan/device/wlan_dev.h"
#include "wlan/device/wlan_pdev.h"
#include "wlan/device/wlan_thermal.h"
#include "wlan/device/wlan_vdev.h"

namespace {

void boot() {
  // The lower MAC's attach reads the MAC configuration and binds its MAC
  // lines (two MACs); the device's start attaches the MAC hardware abstraction.
  wal_boot::os({.tag = "fuzz", .hw_version = wal_boot::kTwoMacs, .threads = false, .whal_attach = false});
  g_htc_ops.return_buffers = [](htc_handle_t, uint32_t, wlan_buf_desc*) {};
  g_htc_ops.send_msg = [](htc_handle_t, uint32_t ep, wlan_buf_desc* b) {
    _WMI_SendCompleteHandler(ep, b);
    return 0;
  };
  wlan_dev* d = wlan_dev_init();
  _WMI_Init(d);
  _WMI_htc_connect_cb(&g_wmi_svc_ctxt->htc_svc, 1, nullptr, 0, nullptr, nullptr);
  // The real lower-MAC attach, one device per MAC, with a small configuration.
  wal_attach_cfg cfg = wal_boot::typical_cfg();
  cfg.max_vdevs = 2;
  wal_pdev** table = wal_boot::attach(cfg, d->mac_addr, false, d->mac_count);
  if (!table) std::abort();
  for (uint32_t m = 0; m < d->mac_count; ++m) d->wal_devs[m] = table[m];
  for (uint32_t m = 0; m < d->mac_count; ++m) d->pdev[m]->wal = d->wal_devs[m];
  d->vdev_count = 2;
  wlan_vdev_slots_init(d);
  _WMI_RegisterDispatchTable(&wmi_unit_test_dispatch_table);
  _WMI_RegisterDispatchTable(&wlan_pdev_dispatch_table);
  wlan_pdev_cmd_init(d);
  wlan_thermal_init(d);
  wlan_chainmask_ovrd_init(d, resmgr_init(d, d->vdev_count));
  for (uint32_t m = 0; m < d->mac_count; ++m) wlan_thermal_pdev_init(d->pdev[m]);
  fuzz_wmi::block = new uint8_t[WLAN_BUF_LARGE_BLOCK_BYTES + 8];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
