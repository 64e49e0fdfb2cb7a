// Calibration framework: the entries from outside (cold-boot calibration,
// the factory test's custom profile and NF command, the release of a
// result table), the calling context, the cold-boot duration profile in the
// host-shared profile record, and the PHY layer's queries it registers.
#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_sm_int.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

WLAN_DATA uint32_t halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
WLAN_BSS uint32_t halphy_cal_debug_flag;
WLAN_BSS uint8_t* CalDBToHost;
WLAN_BSS uint8_t* halphy_cal_profile;
WLAN_BSS uint8_t halphy_cal_custom_slots[HALPHY_CAL_CUSTOM_SLOTS][HALPHY_CAL_CUSTOM_SLOT_BYTES];

namespace {
WLAN_BSS const halphy_cal_ops* g_halphy_cal_ops;

// The profile's state: the channel index, the last frequency (0: none
// yet), whether the index's frequency pair is written, the running
// calibration's start time.
struct cal_profile_state {
  uint32_t chan_idx;
  int16_t last_freq;
  uint8_t pair_written;
  uint32_t start_us;
};
WLAN_BSS cal_profile_state halphy_cal_profile_state;

constexpr uint32_t kProfileMaxIdx = HALPHY_CAL_PROFILE_CHANNELS - 1;   // 40
constexpr uint32_t kCustomTablesAt[4] = {16, 256, 496, 752};
constexpr uint32_t kCustomTableBytes[4] = {120, 120, 128, 128};
constexpr uint32_t kFcsSlots = 2;

void put_u32(uint8_t* p, uint32_t v) { memcpy(p, &v, sizeof v); }
uint32_t get_u32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
}  // namespace

void halphy_cal_register_ops(const halphy_cal_ops* ops) { g_halphy_cal_ops = ops; }

// ---- the PHY layer's queries -----------------------------------------------------------------------

halphy_cal_phy_info halphy_cal_info(const halphy_phy_handle* phy) {
  halphy_cal_phy_info i{};
  i.phy_mode = HALPHY_CAL_PHY_MODE_NONE;
  const halphy_cal_ops* o = g_halphy_cal_ops;
  if (phy && o && o->phy_info) o->phy_info(phy, &i);
  if (i.phy_id > 1) i.phy_id = 0;
  return i;
}
halphy_phy_handle* halphy_cal_handle(uint32_t phy_id) {
  const halphy_cal_ops* o = g_halphy_cal_ops;
  return o && o->handle ? o->handle(phy_id) : nullptr;
}
void halphy_cal_chain_masks(uint32_t phy_id, uint32_t* tx, uint32_t* rx) {
  *tx = *rx = 3;
  const halphy_cal_ops* o = g_halphy_cal_ops;
  if (o && o->chain_masks) o->chain_masks(phy_id, tx, rx);
}
uint32_t halphy_cal_board_flags(void) {
  const halphy_cal_ops* o = g_halphy_cal_ops;
  return o && o->cal_flags ? o->cal_flags() : 0;
}
uint32_t halphy_cal_modal_cfg_mode(uint32_t is2g) {
  const halphy_cal_ops* o = g_halphy_cal_ops;
  return o && o->modal_cfg_mode ? o->modal_cfg_mode(is2g) : 0;
}
uint8_t halphy_cal_board_byte(uint32_t offset) {
  const halphy_cal_ops* o = g_halphy_cal_ops;
  return o && o->board_byte ? o->board_byte(offset) : 0;
}
uint32_t halphy_cal_rf_chip(void) {
  const halphy_cal_ops* o = g_halphy_cal_ops;
  return o && o->rf_chip_id ? o->rf_chip_id() : 0;
}
bool halphy_cal_ftm_notify_set(void) {
  const halphy_cal_ops* o = g_halphy_cal_ops;
  return o && o->ftm_notify_set && o->ftm_notify && o->ftm_notify_set();
}
void halphy_cal_ftm_notify(uint32_t action, uint16_t mhz, uint8_t phy_id) {
  const halphy_cal_ops* o = g_halphy_cal_ops;
  if (o && o->ftm_notify) o->ftm_notify(action, mhz, phy_id);
}

// ---- entries ------------------------------------------------------------------------------------------

uint32_t halphy_cal_ColdBootCal(halphy_phy_handle* phy) {
  halphy_cal_calling_context = HALPHY_CAL_CTX_COLD_BOOT;
  const uint32_t r = halphy_cal_sm_Run(phy, HALPHY_CAL_CTX_COLD_BOOT);
  halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
  return r;
}

uint32_t halphy_GetPhyModeBwClass(uint8_t phy_mode) {
  if (phy_mode < 16 && (HALPHY_CAL_MODES_20 >> phy_mode & 1)) return 0;
  if (phy_mode < 16 && (HALPHY_CAL_MODES_40 >> phy_mode & 1)) return 1;
  return 2;
}

bool halphy_cal_SetCustomCalProfile(const uint8_t header[36], uint32_t slot, uint32_t w0, uint32_t w1, uint32_t w2,
                                    uint32_t w3, const uint8_t t0[120], const uint8_t t1[120], const uint8_t t2[128],
                                    const uint8_t t3[128]) {
  // The slot comes with the factory test's command.
  if (slot >= HALPHY_CAL_CUSTOM_SLOTS || !header || !t0 || !t1 || !t2 || !t3) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_cal_SetCustomCalProfile: slot %u refused (%u slots)", slot,
             (uint32_t)HALPHY_CAL_CUSTOM_SLOTS);
    return false;
  }
  // The RX DC-offset request of types 4 and 18 takes the header; the
  // builders keep it in context 7.
  memcpy(&halphy_cal_rxdco_req, header, HALPHY_CAL_CUSTOM_HDR_BYTES);
  uint8_t* s = halphy_cal_custom_slots[slot];
  const uint32_t w[4] = {w0, w1, w2, w3};
  for (uint32_t i = 0; i < 4; ++i) put_u32(s + 4 * i, w[i]);
  const uint8_t* t[4] = {t0, t1, t2, t3};
  for (uint32_t i = 0; i < 4; ++i) memcpy(s + kCustomTablesAt[i], t[i], kCustomTableBytes[i]);
  return true;
}

uint32_t halphy_cal_NfCalDataSetCmd(void) {
  WLAN_MSG(MSG_LEGACY_ERROR, "halphy_cal_NfCalDataSetCmd: not supported");
  return 0;
}

void halphy_cal_RemapTable(uint8_t phy, uint16_t freq) {
  const halphy_cal_ops* o = g_halphy_cal_ops;
  uint16_t* slot = o && o->fcs_chan ? o->fcs_chan(phy) : nullptr;
  if (!slot) return;
  for (uint32_t i = 0; i < kFcsSlots; ++i)
    if (slot[i] == freq) {
      slot[i] = 0;
      break;
    }
  if (slot[1] != 0 && slot[0] == 0) {
    slot[0] = slot[1];
    slot[1] = 0;
    WLAN_MSG(MSG_LEGACY_HIGH, "Remap table 1 to table 0: (%d)", slot[0]);
  }
}

// ---- cold-boot duration profile ----------------------------------------------------------------------

void ColdBootCalProfile(uint32_t type, uint32_t start) {
  if (plat_get_driver_mode() != PLAT_DRIVER_MODE_COLD_BOOT_CAL) return;
  if (!halphy_cal_profile) halphy_cal_profile = platform_get_cal_profile();
  cal_profile_state& st = halphy_cal_profile_state;
  const halphy_cal_phy_info info = halphy_cal_info(halphy_cal_handle(0));
  const int16_t f = (int16_t)info.mhz;
  if (st.last_freq == 0) {
    st.last_freq = f;
  } else if (st.last_freq != f) {
    ++st.chan_idx;
    st.last_freq = f;
    st.pair_written = 0;
  }
  if (type >= HALPHY_CAL_MAX_TYPE || st.chan_idx > kProfileMaxIdx) {
    WLAN_PRINTF(MSG_LEGACY_ERROR,
             "ColdBootCalProfile: chanIdx(%d) > RFSUB_MAX(%d) or calType(%d) > MAX_CAL_TYPE(%d) ... exiting",
             st.chan_idx, kProfileMaxIdx, type, (uint32_t)HALPHY_CAL_MAX_TYPE);
    return;
  }
  if (start) {
    st.start_us = cmnos_get_time_us();
    return;
  }
  const uint32_t elapsed = cmnos_get_time_us() - st.start_us;
  uint8_t* p = halphy_cal_profile;
  if (!p) return;
  uint8_t* w = p + st.chan_idx * HALPHY_CAL_PROFILE_ROW_BYTES + 4 * type;
  if (elapsed > get_u32(w)) put_u32(w, elapsed);
  if (!st.pair_written) {
    const uint16_t pair[2] = {info.mhz, (uint16_t)info.phy_mode};
    memcpy(p + HALPHY_CAL_PROFILE_PAIRS_AT + 4 * st.chan_idx, pair, sizeof pair);
    st.pair_written = 1;
  }
}
