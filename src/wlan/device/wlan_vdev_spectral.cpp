// Spectral-scan configuration of a vdev's MAC (0x15001): the host's
// eighteen parameters p2 to p19 (words 2 to 19) are kept in the parameter
// bytes of the PHY's spectral record (bytes 18 to 35 of its 64) and
// written into the PHY's spectral registers.
// The MAC is held awake and the PHY locked around the writes; each write
// is a read-modify-write of the fields the table below names, skipped while
// register access is not allowed (the register writer also waits its
// settle time after each write unless the platform switched that off).
#include <string.h>

#include "halphy/halphy_api.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/wlan_log.h"
#include "os/whal_reg_write.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/power/wal/wal_pm_req.h"

namespace {
constexpr uint32_t PARAMS = HALPHY_SPECTRAL_PARAM_BYTES;  // p2 to p19
enum : uint32_t { REG_A = 0x194, REG_B = 0x180, REG_C = 0x198, REG_D = 0x18c, REG_E = 0x19c };

struct field {
  uint32_t shift, width;
};
uint32_t mask_of(field f) { return (f.width >= 32 ? 0xffffffffu : ((1u << f.width) - 1)) << f.shift; }
uint32_t put(field f, uint32_t v) { return (v << f.shift) & mask_of(f); }

// One read-modify-write at PHY register offset `off`: the bits of `clear`
// go, `set` comes in; skipped while registers may not be touched.
void rmw(uint32_t base, uint32_t off, uint32_t clear, uint32_t set) {
  if (!whal_reg_access_allowed()) return;
  const uint32_t old = whal_reg_read_offset(base + off);
  whal_reg_write(base + off, (old & ~clear) | set, WHAL_REG_KIND_PLAIN);
}
}  // namespace

void wal_spectral_scan_configure(wlan_vdev* v, void* tlvs, uint32_t) {
  const wmitlv_array_entry* fx = wmitlv_struc(tlvs, 0);
  wlan_dev* d = v->dev ? v->dev : g_wlan_dev;
  if (!fx || !d) return;
  const uint32_t mac = v->mac_id < HALPHY_MAX_PHYS ? v->mac_id : 0;
  uint32_t p[20] = {0};
  for (uint32_t i = WMI_VDEV_SPECTRAL_CFG_W_PARAMS; i < WMI_VDEV_SPECTRAL_CFG_W_PARAMS + PARAMS; ++i)
    p[i] = wmitlv_word(fx, i);
  WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u spectral configure on MAC %u", v->id, mac);
  wlan_pdev* pd = mac < d->mac_count ? d->pdev[mac] : nullptr;
  wal_pdev* wal = pd ? pd->wal : nullptr;
  if (wal) wal_pm_request(wal, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wal_spectral_scan_configure", __LINE__, 1);
  halphy_lock_phy(mac);
  for (uint32_t i = 0; i < PARAMS; ++i) halphy_spectral_recs[mac].paramBytes[i] = (uint8_t)p[2 + i];
  const uint32_t base = halphy_phy_list.phys[mac].phy_regs;
  // 0x194: bits 0, 1 and 30 kept.
  const field a_p5 = {4, 4}, a_p3 = {8, 8}, a_p2 = {16, 8}, a_p4 = {29, 1}, a_p7 = {31, 1}, a_p6 = {30, 1};
  rmw(base, REG_A, ~(mask_of({0, 2}) | mask_of(a_p6)),
      put(a_p5, p[5]) | put(a_p3, p[3]) | put(a_p2, p[2]) | put(a_p4, p[4]) | put(a_p7, p[7]));
  const field b_p15 = {3, 1}, b_p16 = {6, 2}, b_p18 = {30, 1}, b_p17 = {10, 2};
  rmw(base, REG_B, mask_of(b_p15) | mask_of(b_p16) | mask_of(b_p18), put(b_p15, p[15]) | put(b_p16, p[16]) | put(b_p18, p[18]));
  rmw(base, REG_B, mask_of(b_p17), put(b_p17, p[17]));
  const field c_p12 = {30, 1}, c_p13 = {31, 1}, c_p8 = {0, 8}, c_p9 = {8, 7}, c_bit15 = {15, 1}, c_p10 = {16, 8},
              c_p11 = {24, 6};
  rmw(base, REG_C, mask_of(c_p12) | mask_of(c_p13), put(c_p12, p[12]) | put(c_p13, p[13]));
  rmw(base, REG_C, mask_of(c_p8) | mask_of(c_p9) | mask_of(c_bit15) | mask_of(c_p10) | mask_of(c_p11),
      put(c_p8, p[8]) | put(c_p9, p[9]) | put(c_p10, p[10]) | put(c_p11, p[11]));
  const field d_p19 = {4, 4};
  rmw(base, REG_D, mask_of(d_p19), put(d_p19, p[19]));
  rmw(base, REG_E, 0xffffffffu, p[14]);
  rmw(base, REG_A, mask_of(a_p6), put(a_p6, p[6]));
  halphy_unlock_phy(mac);
  if (wal) wal_pm_request(wal, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wal_spectral_scan_configure", __LINE__, 1);
}
