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
#include "halphy/halphy_regs.h"
#include "os/whal_reg.h"
#include "os/wlan_bits.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/power/wal/wal_pm_req.h"

namespace {
constexpr uint32_t PARAMS = HALPHY_SPECTRAL_PARAM_BYTES;  // p2 to p19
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
  // Configuration word 0x194: bits 0, 1 and 30 kept.
  constexpr wlan_field32 a_keep = {0, 2}, a_p5 = {4, 4}, a_p3 = {8, 8}, a_p2 = {16, 8}, a_p4 = {29, 1},
                         a_p7 = {31, 1}, a_p6 = {30, 1};
  whal_rmw(base + PHY_SPECTRAL_CFG_194, ~(a_keep.mask() | a_p6.mask()),
           a_p5.make(p[5]) | a_p3.make(p[3]) | a_p2.make(p[2]) | a_p4.make(p[4]) | a_p7.make(p[7]));
  // ANI_MAX_BIT_REG, shared with the noise immunity.
  constexpr wlan_field32 b_p15 = {3, 1}, b_p16 = {6, 2}, b_p18 = {30, 1}, b_p17 = {10, 2};
  whal_rmw(base + ANI_MAX_BIT_REG, b_p15.mask() | b_p16.mask() | b_p18.mask(),
           b_p15.make(p[15]) | b_p16.make(p[16]) | b_p18.make(p[18]));
  whal_rmw(base + ANI_MAX_BIT_REG, b_p17.mask(), b_p17.make(p[17]));
  constexpr wlan_field32 c_p12 = {30, 1}, c_p13 = {31, 1}, c_p8 = {0, 8}, c_p9 = {8, 7}, c_bit15 = {15, 1},
                         c_p10 = {16, 8}, c_p11 = {24, 6};
  whal_rmw(base + PHY_SPECTRAL_CFG_198, c_p12.mask() | c_p13.mask(), c_p12.make(p[12]) | c_p13.make(p[13]));
  whal_rmw(base + PHY_SPECTRAL_CFG_198, c_p8.mask() | c_p9.mask() | c_bit15.mask() | c_p10.mask() | c_p11.mask(),
           c_p8.make(p[8]) | c_p9.make(p[9]) | c_p10.make(p[10]) | c_p11.make(p[11]));
  constexpr wlan_field32 d_p19 = {4, 4};
  whal_rmw(base + PHY_SPECTRAL_CFG_18C, d_p19.mask(), d_p19.make(p[19]));
  whal_rmw(base + PHY_SPECTRAL_CFG_19C, 0xffffffffu, p[14]);
  whal_rmw(base + PHY_SPECTRAL_CFG_194, a_p6.mask(), a_p6.make(p[6]));
  halphy_unlock_phy(mac);
  if (wal) wal_pm_request(wal, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "wal_spectral_scan_configure", __LINE__, 1);
}
