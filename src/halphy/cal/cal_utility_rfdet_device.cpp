// RF detector calibration (type 16) and the RF detector trim module (type 9).
//
// The RF chip's detector operations measure each transmit chain; this file
// sequences them, restores a stored result instead of measuring again, tries
// up to three times and records per band and chain in the shared database
// that a valid result exists.
#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_sm_int.h"
#include "halphy/cal/halphy_caldb.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/wlan_log.h"

namespace {

enum : uint32_t {
  RFDET_CHAINS = 2,
  RFDET_VALID_AT_CHAIN1 = 32,   // chain 0's `valid` at 0, chain 1's at 32
  RFDET_VALUE_AT = 64,          // chain c's `value` at 64 + 4c
  RFDET_ATTEMPTS = 3,
  RFDET_BUS_REG_A = 10,
  RFDET_BUS_VAL_A = 0x3D8,
  RFDET_BUS_REG_B = 7,
  RFDET_BUS_VAL_B = 0x4EF,
  RFDET_SLOT_BEFORE = 0,
  RFDET_SLOT_AFTER = 1,
  RFDET_SLOT_ARM = 2,
  RFDET_SLOT_RECORD = 4,
  RFDET_SLOT_RESULT6 = 6,
  RFDET_SLOT_RESULT7 = 7,
  RFDET_WAIT_ARM_US = 20,
  RFDET_WAIT_READ_US = 100,
  RFDET_PERMISSION_BYTE = 518,
  RFDET_MODES_160 = 0xC000,
  HW_MODE_1 = 1,
  HW_MODE_2 = 2,
};

uint8_t* record_of(uint32_t band) {
  return halphy_caldb && band < 2 ? halphy_caldb->rfdet[band] : nullptr;
}
uint32_t valid_at(uint32_t chain) { return chain ? (uint32_t)RFDET_VALID_AT_CHAIN1 : 0u; }
uint32_t get_u32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
void put_u32(uint8_t* p, uint32_t v) { memcpy(p, &v, sizeof v); }
bool is_5g(uint32_t mode) { return mode < 16 && (HALPHY_CAL_MODES_5G >> mode & 1); }
bool is_160(uint32_t mode) { return mode < 16 && (RFDET_MODES_160 >> mode & 1); }

// Permission is asked when the board enables coexistence arbitration and
// the host is not the factory test.
bool permission_applies() {
  return halphy_cal_board_byte(RFDET_PERMISSION_BYTE) != 0 && plat_get_driver_mode() != PLAT_DRIVER_MODE_FTM;
}

}  // namespace

uint32_t halphy_rfdet_device_CalDbOp(uint32_t op, uint32_t band, uint32_t chain) {
  if (chain >= RFDET_CHAINS) return 0;
  uint8_t* rec = record_of(band);
  switch (op) {
    case HALPHY_RFDET_OP_RECORD:
      halphy_cal_rfdet_op(RFDET_SLOT_RECORD, band, chain);
      if (!rec) return 1;
      put_u32(rec + RFDET_VALUE_AT + 4 * chain, 0);
      put_u32(rec + valid_at(chain), 1);
      return 1;
    case HALPHY_RFDET_OP_RESTORE:
      if (!rec || get_u32(rec + valid_at(chain)) != 1) return 0;
      halphy_cal_rfdet_apply(band, get_u32(rec + RFDET_VALUE_AT + 4 * chain), 1, chain);
      return 1;
    case HALPHY_RFDET_OP_QUERY:
      return rec && get_u32(rec + valid_at(chain)) == 1 ? 1 : 0;
    default:
      return 0;
  }
}

void halphy_rfdet_device_RunCal(halphy_phy_handle* phy) {
  const halphy_cal_phy_info info = halphy_cal_info(phy);
  const uint32_t band = is_5g(info.phy_mode) ? 0 : 1;
  const uint32_t start_us = cmnos_get_time_us();
  uint32_t tx = 0, rx = 0;
  halphy_cal_chain_masks(info.phy_id, &tx, &rx);

  // A stored result on any chain of the band: restore, never measure again.
  bool any_valid = false;
  for (uint32_t c = 0; c < RFDET_CHAINS; ++c)
    if ((tx >> c & 1) && halphy_rfdet_device_CalDbOp(HALPHY_RFDET_OP_QUERY, band, c)) any_valid = true;
  if (any_valid) {
    for (uint32_t c = 0; c < RFDET_CHAINS; ++c)
      if (tx >> c & 1) halphy_rfdet_device_CalDbOp(HALPHY_RFDET_OP_RESTORE, band, c);
    return;
  }

  if (info.hw_mode == HW_MODE_1 || info.hw_mode == HW_MODE_2 || is_160(info.phy_mode)) {
    WLAN_MSG(MSG_LEGACY_HIGH, "PDET no calibration: hw mode %u, phy mode %u", info.hw_mode, info.phy_mode);
    return;
  }

  const bool ask = permission_applies();
  bool asked = false;
  if (ask) {
    const int32_t ok = halphy_cal_permission(HALPHY_CAL_TYPE_RFDET, phy, 1);
    if (ok < 0) {
      WLAN_MSG(MSG_LEGACY_HIGH, "PDET BTC_CALLBACK_NULL ");
      return;
    }
    asked = true;
    if (ok == 0) {
      WLAN_MSG(MSG_LEGACY_HIGH, "PDET BTC_CALLBACK_FALSE ");
      return;
    }
  }

  const uint32_t chains = halphy_cal_soc_group_a() ? 1u : (uint32_t)RFDET_CHAINS;
  uint32_t status = 0;   // kept when the read-out slot is empty
  uint32_t done = 0;
  for (uint32_t attempt = 0; attempt < RFDET_ATTEMPTS; ++attempt) {
    halphy_cal_set_phy_active(phy, 0);
    done = 0;
    for (uint32_t c = 0; c < chains; ++c) {
      halphy_cal_rf_bus_write(RFDET_BUS_REG_A, RFDET_BUS_VAL_A, c);
      halphy_cal_rfdet_result(RFDET_SLOT_RESULT7, c);
      halphy_cal_rf_bus_write(RFDET_BUS_REG_B, RFDET_BUS_VAL_B, c);
      halphy_cal_rfdet_result(RFDET_SLOT_RESULT6, c);
      halphy_cal_rfdet_op(RFDET_SLOT_BEFORE, band, c);
      cmnos_delay_us(RFDET_WAIT_ARM_US);
      halphy_cal_rfdet_op(RFDET_SLOT_ARM, band, c);
      cmnos_delay_us(RFDET_WAIT_READ_US);
      uint32_t w0 = 0, w1 = 0;
      halphy_cal_rfdet_readout(&w0, &w1, &status, band, c);
      WLAN_MSG(MSG_LEGACY_HIGH, "PDET hw mode %u phy %u band %u", info.hw_mode, info.phy_id, band);
      WLAN_MSG(MSG_LEGACY_HIGH, "PDET chain %u status %u", c, status);
      WLAN_MSG(MSG_LEGACY_HIGH, "PDET done %u chain %u ok %u", done, c, status != 0);
      halphy_cal_rfdet_op(RFDET_SLOT_AFTER, band, c);
      if (status != 0) done = 1;
    }
    halphy_cal_set_phy_active(phy, 0);
    halphy_cal_set_phy_active(phy, 1);
    if (done) break;
  }

  if (asked) halphy_cal_permission(HALPHY_CAL_TYPE_RFDET, phy, 0);
  WLAN_MSG(MSG_LEGACY_HIGH, "PDET calibration took %u us", cmnos_get_time_us() - start_us);

  halphy_cal_set_phy_active(phy, 0);
  if (done) {
    // One chain's success records every chain of the transmit mask.
    for (uint32_t c = 0; c < RFDET_CHAINS; ++c) {
      if (!(tx >> c & 1)) continue;
      WLAN_MSG(MSG_LEGACY_HIGH, "PDET record tx mask 0x%x chain %u", tx, c);
      halphy_rfdet_device_CalDbOp(HALPHY_RFDET_OP_RECORD, band, c);
      halphy_rfdet_device_CalDbOp(HALPHY_RFDET_OP_RESTORE, band, c);
    }
    halphy_cal_set_phy_active(phy, 0);
  }
  halphy_cal_set_phy_active(phy, 1);
}

uint32_t halphy_rfdet_CalEntry(halphy_phy_handle* phy) {
  halphy_rfdet_device_RunCal(phy);
  return 1;
}

uint32_t halphy_rfdet_TrimEntry(halphy_phy_handle* phy) {
  halphy_cal_rfdet_trim(halphy_cal_info(phy).phy_id);
  return 1;
}
