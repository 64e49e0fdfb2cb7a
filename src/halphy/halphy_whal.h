// What the PHY layer needs of the MAC hardware abstraction above it: the
// per-MAC contexts, the SoC hardware-version word, the MAC power states and
// counters and the low-power notifications. The MAC hardware abstraction
// registers one record with halphy_whal_register (kept, not copied; null
// clears it) before it calls halphy_attach; the PHY code calls each
// operation through the wrapper below, which says what it gives while
// nothing is registered.
#pragma once
#include <stdint.h>

struct whal_mac_ctx;

enum : uint32_t {
  HALPHY_WHAL_HW_VERSION_NONE = 0xdeadbeef,  // as read while register access is refused
  HALPHY_WHAL_PMM_STATE_NONE = 0x3eef,
  HALPHY_WHAL_MIB_WORDS = 5,
};

struct halphy_whal_ops {
  // The MAC context of index `mac` (0 or 1).
  whal_mac_ctx* (*mac_ctx)(uint32_t mac);
  // The fields of a MAC context the PHY reads: MAC id, MAC register block,
  // receive-disabled word.
  uint8_t (*mac_id)(const whal_mac_ctx* mac);
  uint32_t (*mac_regs)(const whal_mac_ctx* mac);
  uint32_t (*rx_disabled)(const whal_mac_ctx* mac);
  // The SoC hardware-version word read once by the MAC's initialisation.
  uint32_t (*hw_version)(void);
  uint32_t (*pmm_get_mac_state)(whal_mac_ctx* mac);
  uint32_t (*wmac_get_state)(whal_mac_ctx* mac);
  uint8_t (*wmac_get_lp_flag)(whal_mac_ctx* mac);
  uint32_t (*avg_beacon_rssi)(whal_mac_ctx* mac, uint32_t slot);
  void (*mib_cycle_counts)(whal_mac_ctx* mac, uint32_t out[HALPHY_WHAL_MIB_WORDS]);
  void (*arm_phy_err_counters)(whal_mac_ctx* mac, uint32_t restore);
  uint32_t (*chan_freq_to_idx)(uint16_t mhz, uint32_t phy_mode);
  uint32_t (*lp_callback_register)(uint32_t mac_id, uint32_t (*fn)(uint32_t, uint32_t, uint32_t), uint32_t arg,
                                   uint32_t event_id, const char* client_name);
  // The system's rate table (`whal_rate_table`), as the rate power lookup takes it.
  const void* (*rate_table)(void);
};
void halphy_whal_register(const halphy_whal_ops* ops);
extern const halphy_whal_ops* g_halphy_whal_ops;

// Nothing registered: no MAC context.
inline whal_mac_ctx* halphy_whal_mac_ctx(uint32_t mac) {
  const halphy_whal_ops* o = g_halphy_whal_ops;
  return o && o->mac_ctx ? o->mac_ctx(mac) : nullptr;
}
// Nothing registered: null.
inline const void* halphy_whal_rate_table(void) {
  const halphy_whal_ops* o = g_halphy_whal_ops;
  return o && o->rate_table ? o->rate_table() : nullptr;
}
// Nothing registered (or no context): 0.
inline uint8_t halphy_whal_mac_id(const whal_mac_ctx* mac) {
  const halphy_whal_ops* o = g_halphy_whal_ops;
  return mac && o && o->mac_id ? o->mac_id(mac) : (uint8_t)0;
}
inline uint32_t halphy_whal_mac_regs(const whal_mac_ctx* mac) {
  const halphy_whal_ops* o = g_halphy_whal_ops;
  return mac && o && o->mac_regs ? o->mac_regs(mac) : 0;
}
inline uint32_t halphy_whal_rx_disabled(const whal_mac_ctx* mac) {
  const halphy_whal_ops* o = g_halphy_whal_ops;
  return mac && o && o->rx_disabled ? o->rx_disabled(mac) : 0;
}
// Nothing registered: the word as read while access is refused.
inline uint32_t halphy_whal_hw_version(void) {
  const halphy_whal_ops* o = g_halphy_whal_ops;
  return o && o->hw_version ? o->hw_version() : (uint32_t)HALPHY_WHAL_HW_VERSION_NONE;
}
// Nothing registered: the state read while access is refused.
inline uint32_t halphy_whal_pmm_get_mac_state(whal_mac_ctx* mac) {
  const halphy_whal_ops* o = g_halphy_whal_ops;
  return o && o->pmm_get_mac_state ? o->pmm_get_mac_state(mac) : (uint32_t)HALPHY_WHAL_PMM_STATE_NONE;
}
// Nothing registered: state 0, low-power flag 0.
inline uint32_t halphy_whal_wmac_get_state(whal_mac_ctx* mac) {
  const halphy_whal_ops* o = g_halphy_whal_ops;
  return o && o->wmac_get_state ? o->wmac_get_state(mac) : 0;
}
inline uint8_t halphy_whal_wmac_get_lp_flag(whal_mac_ctx* mac) {
  const halphy_whal_ops* o = g_halphy_whal_ops;
  return o && o->wmac_get_lp_flag ? o->wmac_get_lp_flag(mac) : (uint8_t)0;
}
// Nothing registered: RSSI 0.
inline uint32_t halphy_whal_avg_beacon_rssi(whal_mac_ctx* mac, uint32_t slot) {
  const halphy_whal_ops* o = g_halphy_whal_ops;
  return o && o->avg_beacon_rssi ? o->avg_beacon_rssi(mac, slot) : 0;
}
// Nothing registered: every word 0xdeadbeef, as while access is refused.
inline void halphy_whal_mib_cycle_counts(whal_mac_ctx* mac, uint32_t out[HALPHY_WHAL_MIB_WORDS]) {
  const halphy_whal_ops* o = g_halphy_whal_ops;
  if (o && o->mib_cycle_counts) return o->mib_cycle_counts(mac, out);
  for (uint32_t i = 0; i < HALPHY_WHAL_MIB_WORDS; ++i) out[i] = HALPHY_WHAL_HW_VERSION_NONE;
}
// Nothing registered: nothing is armed.
inline void halphy_whal_arm_phy_err_counters(whal_mac_ctx* mac, uint32_t restore) {
  const halphy_whal_ops* o = g_halphy_whal_ops;
  if (o && o->arm_phy_err_counters) o->arm_phy_err_counters(mac, restore);
}
// Nothing registered: index 0.
inline uint32_t halphy_whal_chan_freq_to_idx(uint16_t mhz, uint32_t phy_mode) {
  const halphy_whal_ops* o = g_halphy_whal_ops;
  return o && o->chan_freq_to_idx ? o->chan_freq_to_idx(mhz, phy_mode) : 0;
}
// Nothing registered: no client is added (0).
inline uint32_t halphy_whal_lp_callback_register(uint32_t mac_id, uint32_t (*fn)(uint32_t, uint32_t, uint32_t),
                                                 uint32_t arg, uint32_t event_id, const char* client_name) {
  const halphy_whal_ops* o = g_halphy_whal_ops;
  return o && o->lp_callback_register ? o->lp_callback_register(mac_id, fn, arg, event_id, client_name) : 0;
}
