// Minidump regions of the platform's crash dump.
//
// The driver is opened at start-up; a failed open only disables the regions.
// Once the remote region is mapped, the image's writable data and each
// remote area are registered with the driver in one message (operation
// 0x100); the host's feature mask switches them on or off (0x101).
#include "platform/plat_minidump.h"

#include <string.h>

#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "platform/plat_log.h"
#include "platform/plat_remote_mem.h"
#include "tovu.h"
#include "tovu_mem.h"
#include "wlanmd.h"

WLAN_PERSIST plat_md_region plat_md_regions[PLAT_MD_MAX_REGIONS];
WLAN_PERSIST uint32_t plat_md_valid_entries;
WLAN_PERSIST int32_t plat_md_handle = WLANMD_HANDLE_INVALID;
WLAN_PERSIST uint8_t plat_md_enabled;
WLAN_PERSIST uint8_t plat_md_out[PLAT_MD_WIRE_MAX];

namespace {
// Region names: a common prefix, a suffix per kind; the leading digit is the index.
constexpr char k_md_prefix[] = "0_wlan_m";
constexpr char k_md_rw[] = "d_rw";
constexpr char k_md_msa[] = "d_msa";

void md_name(char* out, uint32_t index, const char* suffix) {
  memset(out, 0, PLAT_MD_NAME_LEN);
  size_t p = strlen(k_md_prefix);
  memcpy(out, k_md_prefix, p);
  size_t s = strlen(suffix);
  if (p + s >= PLAT_MD_NAME_LEN) s = PLAT_MD_NAME_LEN - 1 - p;
  memcpy(out + p, suffix, s);
  out[0] = (char)('0' + index % 10);
}
}  // namespace

void platform_wlan_md_init(void) {
  memset(plat_md_regions, 0, sizeof(plat_md_regions));
  plat_md_valid_entries = 0;
  plat_md_handle = wlanmd_tdi_open("/dev/wlanmd");
  if (plat_md_handle == WLANMD_HANDLE_INVALID) PLAT_ERR("platform_wlan_md_init : Error opening TDI client handle.");
}

void platform_wlan_md_config(uint8_t enable) {
  if (plat_md_handle == WLANMD_HANDLE_INVALID) {
    PLAT_ERR("platform_wlan_md_config : No open tdi handle for minidump");
    return;
  }
  uint32_t answer = 0;
  if (wlanmd_tdi_invoke(plat_md_handle, WLANMD_OP_CONFIG, &enable, sizeof(enable), &answer) != 0) {
    PLAT_ERR("platform_wlan_md_config : driver refused the switch");
    return;
  }
  plat_md_enabled = (uint8_t)answer;
}

void platform_wlan_md_add_region(uintptr_t addr, uint32_t size, const char* name, uint32_t type) {
  if (!addr || !size) return;
  if (plat_md_valid_entries >= PLAT_MD_MAX_REGIONS) {
    PLAT_ERR("platform_wlan_md_valid_entries reached its max limit, skip add region");
    return;
  }
  plat_md_region& r = plat_md_regions[plat_md_valid_entries++];
  r.virt = addr;
  r.phys = tovu_lookup_physaddr_64(addr);
  r.size = size;
  memset(r.name, 0, sizeof(r.name));
  if (name) strncpy(r.name, name, sizeof(r.name) - 1);
  r.type = type;
}

void PLATFORM_WLAN_MD_add_regions(void) {
  if (plat_md_handle == WLANMD_HANDLE_INVALID) {
    PLAT_ERR("PLATFORM_WLAN_MD_add_regions : No entry added as TDI handle not intialized.");
    return;
  }
  char name[PLAT_MD_NAME_LEN];
  // The image's writable data: the three firmware data sections.
  uintptr_t lo = UINTPTR_MAX, hi = 0;
  const char* bounds[][2] = {{__start_wlan_data, __stop_wlan_data},
                             {__start_wlan_bss, __stop_wlan_bss},
                             {__start_wlan_persist, __stop_wlan_persist}};
  for (auto& b : bounds) {
    uintptr_t s = (uintptr_t)b[0], e = (uintptr_t)b[1];
    if (!s || e <= s) continue;
    if (s < lo) lo = s;
    if (e > hi) hi = e;
  }
  if (hi > lo && hi - lo <= UINT32_MAX) {
    md_name(name, 0, k_md_rw);
    platform_wlan_md_add_region(lo, (uint32_t)(hi - lo), name, PLAT_MD_TYPE_DEFAULT);
  }
  for (uint32_t i = 0; i < PLAT_MSA_AREAS; ++i) {
    const plat_msa_area& a = g_plat_remote_mem.area[i];
    if (!a.virt || !a.size) continue;
    md_name(name, i, k_md_msa);
    platform_wlan_md_add_region(a.virt, a.size, name, PLAT_MD_TYPE_MSA);
  }
  memset(plat_md_out, 0, sizeof(plat_md_out));
  uint32_t n = 0;
  for (uint32_t i = 0; i < plat_md_valid_entries; ++i) {
    const plat_md_region& r = plat_md_regions[i];
    if (!r.size) continue;
    uint8_t* e = plat_md_out + 4 + n * PLAT_MD_WIRE_ENTRY;
    wlan_put_le64(e + PLAT_MD_WIRE_OFF_VIRT, (uint64_t)r.virt);
    wlan_put_le64(e + PLAT_MD_WIRE_OFF_PHYS, r.phys);
    wlan_put_le32(e + PLAT_MD_WIRE_OFF_SIZE, r.size);
    memcpy(e + PLAT_MD_WIRE_OFF_NAME, r.name, PLAT_MD_NAME_LEN);
    wlan_put_le32(e + PLAT_MD_WIRE_OFF_TYPE, r.type);
    ++n;
  }
  wlan_put_le32(plat_md_out, n);
  if (wlanmd_tdi_invoke(plat_md_handle, WLANMD_OP_ADD_REGIONS, plat_md_out, 4 + n * PLAT_MD_WIRE_ENTRY, nullptr) != 0)
    PLAT_ERR("PLATFORM_WLAN_MD_add_regions : driver refused the regions");
}
