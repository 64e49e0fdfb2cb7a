// RX DC-offset operations of chip 0x4007 (one receive chain): the default
// family's steps restricted to chain 0, its own path and mode masks, its
// loopback attenuators, and a table load without chain offset.
#include "os/wlan_log.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"
#include "rfa/rfa_rxdco.h"

namespace {

enum : uint32_t {
  kClassLow = 4,  // the class with the low attenuation
};

// Keeps bits 4-7, so the bit 5 that set_cal_mode sets survives a change of path.
void set_cal_path(uint32_t path) { rfa_reg_rmw(RFA_CAL_PATH_MODE, 0xF0, path & 7); }

// Mode 2 sets bit 5 and keeps the path in bits 0-2. Any other mode writes only the chain word, and
// only when chain_sel is 1 and sel is not 1; otherwise nothing changes.
void set_cal_mode(uint32_t mode, uint32_t sel, uint32_t chain_sel) {
  if (mode == 2) rfa_reg_rmw(RFA_CAL_PATH_MODE, 0xD7, 0x20);
  else if (sel != 1 && chain_sel == 1) rfa_reg_rmw(RFA_CHAIN_WORD_C, ~0xC308F3u, 0x20);
}

// chain_sel 1 means chain 0; other values write nothing, and the result is 0 either way.
uint32_t set_chain_bit12(uint32_t chain_sel, uint32_t value) {
  if (chain_sel == 1) rfa_reg_rmw(RFA_CHAIN0_CTRL, 0xFFF, value << 12);
  return 0;
}

void override_dac_codes(const uint8_t* req, uint16_t a1, uint16_t a2, uint16_t a3, uint16_t a4) {
  if (req[2] == 1) halphy_rfa_rxdco_override_chain(req, 0, a1, a2, a3, a4);
}

void setup_front_end(uint32_t, uint32_t, uint32_t) {}

// Appends five registers from index *count on: word 0 takes the address, word 2 all ones, and word
// 1 is left alone.
void list_backup_regs(const rfa_rxdco_backup_list* list, uint8_t* count) {
  const uint32_t regs[5] = {RFA_TOP_024, RFA_ATTEN_LOOP1, RFA_ATTEN_COMB0, RFA_ATTEN_COMB1, RFA_CHAIN_WORD_A};
  uint8_t idx = *count;
  for (uint32_t r : regs) {
    if (list->entry && idx < list->capacity) {
      list->entry[idx][0] = r;
      list->entry[idx][2] = 0xFFFFFFFFu;
    }
    // The index advances even when nothing is stored, so *count can end above the capacity. With
    // count 3 and capacity 6, three entries are stored and count becomes 8; a null entry array
    // just counts.
    ++idx;
  }
  *count = idx;
}

// Bit 0 is all that passes, so the shared routine never sees a second chain.
uint32_t set_dac_override(uint32_t chain_mask, uint32_t release) {
  return halphy_rfa_rxdco_device_SetDacOverride(chain_mask & 1, release);
}

// Start-up: the maps of the mask's chains, the chain-0 override release,
// then always the engine steps of the revised default chip, for chain 0.
void init(uint32_t table_flag, uint32_t chain_mask) {
  static const uint8_t kMapA[8] = {2, 2, 2, 3, 4, 5, 6, 7};
  static const uint8_t kMapB1[6] = {0, 0, 1, 2, 3, 4}, kMapB0[6] = {0, 1, 2, 3, 4, 4};
  static const uint8_t kStart1[6] = {0, 0, 1, 2, 3, 4}, kStart0[6] = {0, 1, 2, 3, 4, 5};
  const uint8_t* mb = table_flag ? kMapB1 : kMapB0;
  for (uint32_t c = 0; c < 2; ++c)
    if (chain_mask >> c & 1)
      for (uint32_t i = 0; i < 8; ++i) rfa_reg_write(RFA_DCO_MAP_A + c * 0xB8 + 4 * i, kMapA[i]);
  // Chain 1 sits 0xB8 higher, so its entry 2 is at offset 0xC0.
  for (uint32_t c = 0; c < 2; ++c)
    if (chain_mask >> c & 1)
      for (uint32_t i = 0; i < 6; ++i) rfa_reg_write(RFA_DCO_MAP_B + c * 0xB8 + 4 * i, mb[i]);
  rf_chip_rxdco_ops_4007.set_dac_override(chain_mask, 1);
  rfa_reg_rmw(RFA_DCO_ENGINE_1, 0xFFFFFF, 0x3000000);
  rfa_reg_rmw(RFA_DCO_ENGINE_2, 0xFFFFFF, 0x1000000);
  if (chain_mask & 1) {
    rfa_reg_rmw(RFA_CHAIN_WORD_B, 0xC3000000, 0);
    rfa_reg_rmw(RFA_CHAIN_WORD_C, ~0x833u, 0);
  }
  // Clears the path bits and bit 5, so a path or mode chosen before init is lost and must be set
  // again.
  rfa_reg_rmw(RFA_CAL_PATH_MODE, 0xD0, 0);
  if (chain_mask & 1) {
    const uint8_t* start = table_flag ? kStart1 : kStart0;
    // Each entry is read, the value discarded, then overwritten. With table_flag set the codes
    // equal the map written above; without it only the last entry changes, from 4 to 5.
    for (uint32_t i = 0; i < 6; ++i) {
      (void)rfa_reg_read(RFA_DCO_MAP_B + 4 * i);
      rfa_reg_write(RFA_DCO_MAP_B + 4 * i, start[i]);
    }
  }
  // Keeps bit 24 from the first engine write and writes bit 25 again, after the start codes are in
  // place.
  rfa_reg_rmw(RFA_DCO_ENGINE_1, 0x1FFFFFF, 0x2000000);
  WLAN_MSG(MSG_LEGACY_LOW, "rfa: rxdco engine started %u", 1u);
}

// Selector 7 or 2 picks the register, and other selectors write nothing. Both registers are in the
// list of list_backup_regs. The result is 1 in every case.
uint32_t set_loopback_atten(const uint8_t* req) {
  if (halphy_rfa_config_device_GetChipId() != RFA_CHIP_4007) return 1;
  const bool low = req[0] == kClassLow;
  if (req[7] == 7) rfa_reg_write(RFA_TOP_024, low ? 0x18313 : 0xA314);
  else if (req[7] == 2) rfa_reg_write(RFA_ATTEN_COMB0, low ? 0x8304 : 0xA305);
  return 1;
}

void set_cal_path_loopback(uint32_t path, uint32_t loopback) {
  rfa_reg_rmw(RFA_CAL_PATH_MODE, 0xF0, path & 7);
  rfa_reg_rmw(RFA_TOP_CTRL, 0xFFFC, loopback & 1);
}

// Loads the full table first and returns 0 without touching the fields if that fails. The field
// buffer is static, so calls must not overlap.
uint32_t write_dco_table(const uint8_t* rec) {
  static uint8_t fields[RFA_DCO_FIELD_BYTES];
  if (!rfa_rxdco_load_full(rec, true)) return 0;
  fields[0] = rec[RFA_DCO_REC_CHAIN];
  fields[1] = rec[RFA_DCO_REC_SEL];
  fields[2] = rec[RFA_DCO_REC_CODE_X];
  fields[3] = rec[RFA_DCO_REC_CODE_Y];
  fields[4] = 0;
  fields[5] = rec[RFA_DCO_REC_TAG];
  // Goes through set_dco_fields, which skips a record whose chain is not 0; this function still
  // returns 1 then.
  rf_chip_rxdco_ops_4007.set_dco_fields(fields, 0);
  return 1;
}

// Byte 0 is the chain; a record for another chain is skipped and reported as 1.
uint32_t set_dco_fields(const uint8_t* rec, uint32_t arg) {
  return rec[0] == 0 ? halphy_rfa_rxdco_device_SetDcoFields(rec, arg) : 1;
}

}  // namespace

const rf_chip_rxdco_ops rf_chip_rxdco_ops_4007 = {
    set_cal_path,       set_cal_mode,
    set_chain_bit12,    override_dac_codes,
    setup_front_end,    halphy_rfa_rxdco_device_WriteGainMaps,
    write_dco_table,    halphy_rfa_rxdco_device_WriteDcoTableShort,
    set_dco_fields,     list_backup_regs,
    set_dac_override,   halphy_rfa_rxdco_device_SetCtrlBit25,
    init,               halphy_rfa_rxdco_device_ReadDcoTable,
    set_loopback_atten, set_cal_path_loopback,
};
