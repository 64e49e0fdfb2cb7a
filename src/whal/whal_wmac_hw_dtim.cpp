// Hardware-DTIM helpers of the WMAC: the timer save and restore around a
// sleep, the beacon receive window, the MAC watchdog event and the
// power-debug register dumps (whal_wmac_recipes.h).
#include <string.h>

#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"
#include "whal/whal_main.h"
#include "whal/whal_power_dbg.h"
#include "whal/whal_regs.h"
#include "whal/whal_wmac_recipes.h"

WLAN_BSS whal_wmac_bcn_window g_whal_wmac_bcn_window[WHAL_WMAC_MAX_MACS];
WLAN_BSS uint32_t g_whal_power_debug_regs;

// The save phase fills sleep_snap, from which whal_wmac_get_cur_time64 derives time while the MAC
// sleeps. Any other phase takes the wake path, where 1 says only that register access was allowed;
// the wake's own result is dropped.
uint32_t whal_wmac_hw_dtim_sleep(whal_mac_ctx* mac, uint32_t phase) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  if (phase == WHAL_WMAC_HW_DTIM_SAVE) {
    whal_wmac_snapshot(mac, c->sleep_snap);
    return 1;
  }
  if (!whal_reg_access_allowed()) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wmac: mac %u timer restore without register access", c->mac_id);
    return 0;
  }
  (void)whal_wmac_pmm_wake(mac);
  return 1;
}

void whal_wmac_set_hw_dtim_bcn_window(whal_mac_ctx* mac, uint32_t window_us, uint32_t value) {
  // The mask keeps the index at 0 or 1. The window is only recorded and logged here; no register
  // is written.
  whal_wmac_bcn_window& w = g_whal_wmac_bcn_window[mac->mac_id & 1];
  w.window_us = window_us;
  w.value = value;
  ++w.writes;
  WLAN_MSG(MSG_LEGACY_MED, "wmac: mac %u hardware-DTIM beacon window %u us value 0x%x", mac->mac_id, window_us, value);
}

bool whal_wmac_wdog_pending(whal_mac_ctx* mac) {
  // A refused read returns 0xdeadbeef, whose set bits could pass for a pending event, so access is
  // checked before the status is read.
  if (!whal_reg_access_allowed()) return false;
  if (!(whal_rd(mac->mac_regs + WHAL_WMAC_WDOG_STATUS) & WHAL_WMAC_WDOG_PENDING)) return false;
  WLAN_MSG(MSG_LEGACY_ERROR, "wmac: mac %u watchdog event pending", mac->mac_id);
  return true;
}

// Returns 0 whether or not the dump ran, so callers cannot tell the two apart.
uint32_t whal_power_debug_dump_wake_regs(whal_mac_ctx* mac) {
  if (!g_whal_power_debug_regs) return 0;
  whal_wmac_debug_dump_mac_state(mac);
  return 0;
}

void whal_power_debug_dump_sleep_regs(whal_mac_ctx* mac) {
  if (!g_whal_power_debug_regs) return;
  whal_wmac_debug_dump_mac_state(mac);
}
