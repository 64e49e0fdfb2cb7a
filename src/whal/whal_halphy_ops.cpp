// The MAC hardware abstraction's services to the PHY layer below it: one
// record (halphy/halphy_whal.h) registered before the PHY attach, through
// which the PHY reaches the per-MAC contexts, the hardware-version word,
// the power states and counters and the low-power notifications.
#include "halphy/halphy_whal.h"
#include "rfa/rfa_api.h"
#include "whal/lputils.h"
#include "whal/whal_mac_rri.h"
#include "whal/whal_beacon.h"
#include "whal/whal_main.h"
#include "whal/whal_power_config_seq.h"
#include "whal/whal_rate.h"
#include "whal/whal_recv.h"
#include "whal/whal_reset.h"
#include "whal/whal_wmac_recipes.h"

namespace {
static_assert((uint32_t)HALPHY_WHAL_MIB_WORDS == (uint32_t)WHAL_RX_MIB_WORDS, "the PHY reads the five MIB cycle counters");

whal_mac_ctx* mac_ctx(uint32_t mac) { return mac < WHAL_MAX_MACS ? &g_whal_mac_ctx[mac] : nullptr; }
uint8_t mac_id(const whal_mac_ctx* mac) { return mac->mac_id; }
uint32_t mac_regs(const whal_mac_ctx* mac) { return mac->mac_regs; }
uint32_t rx_disabled(const whal_mac_ctx* mac) { return mac->rx_disabled; }
uint32_t hw_version(void) { return whal_hw_version; }
uint8_t lp_flag(whal_mac_ctx* mac) { return whal_wmac_get_lp_flag(mac); }
uint32_t beacon_rssi(whal_mac_ctx* mac, uint32_t slot) { return whalGetAvgBeaconRssi(mac, slot); }
void mib_counts(whal_mac_ctx* mac, uint32_t out[HALPHY_WHAL_MIB_WORDS]) { whalGetMibCycleCounts(mac, out); }
// A low-power client is added only once the power domains' notification
// block exists (a MAC brought up without it has no sleep to notify).
uint32_t lp_register(uint32_t mac_id, uint32_t (*fn)(uint32_t, uint32_t, uint32_t), uint32_t arg, uint32_t event_id,
                     const char* name) {
  return g_lputils_domains ? whal_wmac_lp_callback_register(mac_id, fn, arg, event_id, name) : 0;
}

const void* rate_table(void) { return &whal_rate_table; }
int32_t rate_code(const void* rt, uint32_t rix) {
  const whal_rate_table_t* t = static_cast<const whal_rate_table_t*>(rt);
  return rix < t->rate_count && rix < WHAL_RATE_COUNT ? (int32_t)t->info[rix].rate_code : -1;
}

const halphy_whal_ops kWhalHalphyOps = {
    mac_ctx,
    mac_id,
    mac_regs,
    rx_disabled,
    hw_version,
    whal_pmm_get_mac_state,
    whal_wmac_get_state,
    lp_flag,
    beacon_rssi,
    mib_counts,
    whalArmPhyErrCounters,
    whal_chan_freq_to_idx,
    lp_register,
    rate_table,
    rate_code,
};
}  // namespace

// The RF chip drivers' bin trims hand their LDO words to the MAC's write-only register tables.
const rfa_mac_ops kWhalRfaMacOps = {whal_mac_rri_table_update_write_only_config};

void whal_halphy_ops_register(void) {
  halphy_whal_register(&kWhalHalphyOps);
  halphy_rfa_mac_register(&kWhalRfaMacOps);
}
