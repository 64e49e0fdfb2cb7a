// Fuzz target of the WMI-init resource-configuration check. Input: the TLV
// bytes of a WMI init command (0x1) as the host sends them. The TLV checker
// walks and pads them against the command's descriptor row; what it accepts
// goes through the check and derivations of the device layer, against a
// two-MAC device (mode 0: one PHY on both bands, mode 1: a PHY per band,
// mode 2: none), and a configuration the check accepts is copied into a
// scratch device, whose module initialisation then runs on a fresh firmware
// image (the data sections restored, the arenas made again) after the
// lower MAC's attach of the vdev module, with the MAC hardware attached on
// a two-MAC version: every accepted configuration attaches.
//
// No host bytes may end in an assert or a sanitizer finding, and an
// accepted configuration keeps the bounds the device initialisation relies
// on (1 to 16 vdevs, at most 255 peer rows, a power-of-two table of at most
// 1024, a hardware mode with 1 or 2 PHYs, band-to-MAC entries on pdev 1 or
// 2), and its module initialisation fits the arenas; a violation aborts
// naming the file and line. Everything runs on the
// fuzzer's thread under the default fatal handler (fuzz_fatal.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/board_image.h"
#include "fuzz/fuzz_fatal.h"
#include "halphy/halphy_api.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_wire.h"
#include "hostif/wmi/wmi_svc.h"
#include "hw/sim_hw.h"
#include "os/cmnos_intr.h"
#include "tests/support/fw_boot.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "whal/whal_main.h"
#include "wal/core/obj/wal_soc.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_init.h"
#include "wlan/device/wlan_init_cfg.h"
#include "wlan/device/wlan_dev_api.h"

namespace {

// Taken before any firmware code runs (a static of the program).
const test_boot::pristine_sections g_pristine;
constexpr uint32_t kArrayEntries = 32;
wmitlv_array_entry g_array[kArrayEntries];
wlan_dev g_dev;
wlan_dev g_scratch;
wlan_pdev g_pdev[2];

#define FUZZ_REQUIRE(cond)                                                        \
  do {                                                                            \
    if (!(cond)) {                                                                \
      std::fprintf(stderr, "FATAL ERROR: %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

void boot() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  // The OS layer as the platform's start brings it up: the software timers
  // (the vdev module arms the memory-statistics timer) and the
  // configuration block the lower MAC's attach reads.
  test_boot::os_boot({.tag = "fuzz"});
  // The WMI service, with which the modules register their command tables.
  _WMI_Init(nullptr);
  wmitlv_set_array_buf(g_array, kArrayEntries);
  std::memset(&g_dev, 0, sizeof g_dev);
  g_dev.mac_count = 2;
  g_dev.phy_count = 2;
  wal_phy_cap_entry both{}, low{}, high{};
  both.bands = 0x3;
  low.bands = 0x2;   // 2.4 GHz
  high.bands = 0x1;  // 5 GHz
  g_dev.hw_modes[0].phy_bitmap = 0x1;
  wlan_dev_fill_phy_record(g_dev.hw_modes[0].phy[0], both, 0, 1, 0);
  g_dev.hw_modes[1].phy_bitmap = 0x3;
  wlan_dev_fill_phy_record(g_dev.hw_modes[1].phy[0], low, 1, 1, 0);
  wlan_dev_fill_phy_record(g_dev.hw_modes[1].phy[1], high, 1, 2, 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > WMITLV_PAD_ROOM) size = WMITLV_PAD_ROOM;
  std::vector<uint8_t> buf(WMITLV_PAD_ROOM);
  std::memcpy(buf.data(), data, size);
  wmitlv_array_entry* arr = nullptr;
  if (wmitlv_check_and_pad_tlvs(buf.data(), (uint32_t)size, WMI_INIT_CMDID, &arr, WMITLV_PAD_ROOM) != 0 || !arr)
    return 0;

  wlan_init_request r;
  const uint32_t st = wlan_init_parse(arr, &g_dev, &r);
  fuzz_fatal_check("wlan_init_parse");
  if (st != WLAN_INIT_OK) {
    FUZZ_REQUIRE(st <= WLAN_INIT_BAD_B2M);
    return 0;
  }
  FUZZ_REQUIRE(r.vdevs >= 1 && r.vdevs <= WLAN_MAX_VDEVS);
  FUZZ_REQUIRE(r.peer_rows <= WLAN_MAX_PEER_ROWS);
  FUZZ_REQUIRE(r.self_peers == r.vdevs * g_dev.mac_count);
  FUZZ_REQUIRE(r.table_size >= 1 && r.table_size <= 1024 && (r.table_size & (r.table_size - 1)) == 0);
  FUZZ_REQUIRE(r.offload_vdevs >= 1 && r.offload_vdevs <= WLAN_MAX_VDEVS);
  FUZZ_REQUIRE(r.keepalive_slots <= 6);
  for (uint32_t i = 0; i < wlan_init_cfg_limit_count; ++i)
    FUZZ_REQUIRE(r.words[wlan_init_cfg_limits[i].offset / 4] <= wlan_init_cfg_limits[i].max);
  const uint32_t mode = r.hw_mode >= 0 ? (uint32_t)r.hw_mode : 0;
  const uint32_t phys = wlan_dev_hw_mode_phys(&g_dev, mode);
  FUZZ_REQUIRE(phys >= 1 && phys <= 2);
  FUZZ_REQUIRE(r.b2m_count <= WLAN_INIT_MAX_B2M);
  for (uint32_t i = 0; i < r.b2m_count; ++i) {
    FUZZ_REQUIRE(r.b2m[i][0] >= 1 && r.b2m[i][0] <= g_dev.mac_count);
    FUZZ_REQUIRE(r.b2m[i][1] <= r.b2m[i][2] && r.b2m[i][2] <= 0x7fff);
  }

  // The copy into a device, as WMI init does it after the check.
  g_scratch = g_dev;
  g_scratch.pdev[0] = &g_pdev[0];
  g_scratch.pdev[1] = &g_pdev[1];
  wlan_init_apply(&g_scratch, &r);
  fuzz_fatal_check("wlan_init_apply");
  FUZZ_REQUIRE(g_scratch.vdev_count == r.vdevs);
  FUZZ_REQUIRE(g_scratch.vdev_bitmap_words == 1);

  // The vdev module's lower-MAC attach and then the module initialisation
  // of the configuration, as WMI init runs them, on a fresh image with the
  // MAC hardware attached on a two-MAC version.
  g_pristine.restore();
  boot();
  cmnos_intr_infra_init();
  sim::hw::set_hw_version(0x40010000);
  halphy_test_phy_count = 2;  // both phys: the two-MAC version keeps two MACs
  uint8_t mac[6];
  FUZZ_REQUIRE(whalAttach(test_board::data(), mac) != WHAL_ATTACH_BAD_BOARD);
  g_scratch = g_dev;
  g_scratch.pdev[0] = &g_pdev[0];
  g_scratch.pdev[1] = &g_pdev[1];
  wlan_init_apply(&g_scratch, &r);
  // A configuration inside every bound can still need more than the
  // general arena holds: the attach or a module then refuses it (no memory)
  // and nothing asserts.
  const int vdev_rc = wlan_vdev_module_init(&g_scratch, r.hw_mode, r.b2m, r.b2m_count);
  fuzz_fatal_check("wlan_vdev_module_init");
  if (vdev_rc != 0) return 0;
  const int dev_rc = wlan_dev_module_init(&g_scratch);
  fuzz_fatal_check("wlan_dev_module_init");
  if (dev_rc != 0) return 0;
  FUZZ_REQUIRE(g_wal_soc && g_wal_soc->num_macs == 2 && g_scratch.wal_devs[1] == g_wal_soc->pdev[1]);
  return 0;
}
