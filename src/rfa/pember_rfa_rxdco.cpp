// RX DC-offset operations of chip 0x4019 (one chain; its DCO engine lies in
// the 0x2A0000 block): path and mode, the DAC code words, the gain words,
// and its long and short correction tables.
#include "os/wlan_data.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"
#include "rfa/rfa_rxdco.h"

namespace {

enum : uint32_t {
  kLongT1Entries = 40,
  kShortT1Entries = 32,
  kShortT2Entries = 4,
  kDacReqChainBitByte = 48,
};

void set_cal_path(uint32_t path) { rfa_reg_rmw(RFA_CHAIN0_PATH_MODE, 0xF0, path & 0xF); }
void set_cal_mode(uint32_t mode, uint32_t, uint32_t) {
  if (mode == 2) rfa_reg_rmw(RFA_CHAIN0_PATH_MODE, 0xDF, 0x20);
}
uint32_t set_chain_bit12(uint32_t chain_sel, uint32_t value) {
  if (chain_sel != 1) return chain_sel;
  rfa_reg_rmw(RFA_CHAIN0_LOOP_BIT, 3, (value & 1) << 2);
  return 0;
}

// The four-step clear of a code word: override bits, then both codes.
void clear_code_word(uint32_t reg) {
  static constexpr uint32_t kKeeps[4] = {0x43FFFF, 0x83FFFF, 0xC001FF, 0xC3FE00};
  for (uint32_t keep : kKeeps) rfa_reg_rmw(reg, keep, 0);
}
// Request bytes: 2 chain select, 9 word select, 12/13 and 14/15 the fields
// of the two words, 48 the chain bit.
void override_dac_codes(const uint8_t* req, uint16_t a1, uint16_t a2, uint16_t a3, uint16_t a4) {
  rfa_reg_rmw(RFA_CHAIN0_CAL_84, 0x3C801F, 0x100);
  if (req[2] == 1) {
    const bool first = req[9] != 0;
    const uint32_t fx = first ? req[12] : req[14], fy = first ? req[13] : req[15];
    const uint32_t hi = first ? a3 : a1, lo = first ? a4 : a2;
    const uint32_t set = first ? RFA_CHAIN0_CODES_8C : RFA_CHAIN0_CODES_90, other = first ? RFA_CHAIN0_CODES_90 : RFA_CHAIN0_CODES_8C;
    rfa_reg_rmw(RFA_CHAIN0_CAL_84, 0xC811F, (fx & 3) << 20);
    rfa_reg_rmw(RFA_CHAIN0_CAL_84, 0x30811F, (fy & 3) << 18);
    rfa_reg_rmw(set, 0x43FFFF, 0x800000);
    rfa_reg_rmw(set, 0x83FFFF, 0x400000);
    rfa_reg_rmw(set, 0xC001FF, (hi & 0x1FF) << 9);
    rfa_reg_rmw(set, 0xC3FE00, lo & 0x1FF);
    clear_code_word(other);
  }
  clear_code_word(RFA_CHAIN0_CODES_88);
  rfa_reg_rmw(RFA_CHAIN0_LOOP_BIT, 3, (req[kDacReqChainBitByte] & 1u) << 2);
  rfa_reg_rmw(RFA_CHAIN0_DCO_OVERRIDE, 0xC03FFFF, 0);
}

void no_op3(uint32_t, uint32_t, uint32_t) {}
void no_backup(const rfa_rxdco_backup_list*, uint8_t*) {}

uint32_t write_gain_maps(const rfa_rxdco_gain_req* req) {
  static const uint8_t k7[16] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  static const uint8_t kOther[16] = {0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6};
  const uint8_t* w = req->kind == 7 ? k7 : kOther;
  for (uint32_t i = 0; i < 16; ++i) rfa_reg_write(RFA_CHAIN0_GAIN_WORDS + 4 * i, w[i]);
  return 1;
}

uint32_t set_dac_override(uint32_t chain_mask, uint32_t release) {
  if (chain_mask & 1) {
    rfa_reg_rmw(RFA_CHAIN0_DCO_OVERRIDE, 0xC3FFFFF, 0);
    rfa_reg_write(RFA_CHAIN0_CODES_88, 0);
    static constexpr uint32_t kWords[2] = {RFA_CHAIN0_CODES_8C, RFA_CHAIN0_CODES_90};
    for (uint32_t w : kWords) {
      rfa_reg_write(w, 0);
      rfa_reg_rmw(w, 0xC001FF, 0x20000);
      rfa_reg_rmw(w, 0xC3FE00, 0x100);
    }
    rfa_reg_rmw(RFA_CHAIN0_CAL_84, 0x3C801F, (release & 1) << 8);
    rfa_reg_rmw(RFA_CHAIN0_CAL_84, 0x3C011F, 0x8000);
  }
  return release == 1 ? 1 : 0;
}

void set_ctrl_bit25(uint32_t value) { rfa_reg_rmw(RFA_CHAIN0_CAL_84, 0x3C801F, (value & 1) << 8); }

void init(uint32_t, uint32_t) {
  rfa_reg_rmw(RFA_CHAIN0_PATH_MODE, 0xDF, 0);
  rfa_reg_rmw(RFA_CHAIN0_PATH_MODE, 0xF0, 0);
}

uint32_t set_loopback_atten(const uint8_t*) { return 1; }

void set_cal_path_loopback(uint32_t path, uint32_t) {
  const bool p2 = path == 2 && halphy_rfa_config_device_GetChipId() == RFA_CHIP_4019;
  rfa_reg_rmw(RFA_CHAIN0_PATH_MODE, 0xF0, p2 ? 1 : path & 0xF);
}

// ---- correction tables

// Field codes: both code fields of the calibration word take code Y.
uint32_t set_dco_fields(const uint8_t* rec, uint32_t) {
  rfa_reg_rmw(RFA_CHAIN0_CAL_84, 0xC811F, (rec[3] & 3u) << 20);
  rfa_reg_rmw(RFA_CHAIN0_CAL_84, 0x30811F, (rec[3] & 3u) << 18);
  return 1;
}

bool selector_of(const uint8_t* rec, uint32_t* s) {
  *s = rec[RFA_DCO_REC_SEL];
  return *s <= 1;
}
void fields_of(const uint8_t* rec, uint8_t* f) {
  f[0] = rec[RFA_DCO_REC_CHAIN];
  f[1] = rec[RFA_DCO_REC_SEL];
  f[2] = rec[RFA_DCO_REC_CODE_X];
  f[3] = rec[RFA_DCO_REC_CODE_Y];
  f[4] = rec[0];
  f[5] = rec[RFA_DCO_REC_TAG];
}
WLAN_BSS uint8_t g_fields_full[RFA_DCO_FIELD_BYTES], g_fields_short[RFA_DCO_FIELD_BYTES];

// Long tables: table 2's 64 entries in order, table 1's 40 entries with
// entry i at word 8 (i mod 8) + i / 8.
uint32_t write_dco_table(const uint8_t* rec) {
  uint32_t s;
  if (!selector_of(rec, &s)) return 0;
  rfa_reg_rmw(RFA_CHAIN0_CAL_84, 0x3C011F, 0);
  const uint32_t k1 = RFA_DCO_ENGINE_1 + s * 0x100, k0 = RFA_DCO_LONG_KIND0_PEMBER + s * 0x200;
  for (uint32_t i = 0; i < RFA_DCO_T2_ENTRIES; ++i)
    rfa_reg_write(k1 + 4 * i, rfa_dco_entry(rec, RFA_DCO_REC_T2_FIRST, RFA_DCO_REC_T2_SECOND, i));
  for (uint32_t i = 0; i < kLongT1Entries; ++i)
    rfa_reg_write(k0 + 4 * (8 * (i % 8) + i / 8), rfa_dco_entry(rec, RFA_DCO_REC_T1_FIRST, RFA_DCO_REC_T1_SECOND, i));
  fields_of(rec, g_fields_full);
  set_dco_fields(g_fields_full, rec[RFA_DCO_REC_TAG]);
  return 1;
}

uint32_t write_dco_table_short(const uint8_t* rec) {
  uint32_t s;
  if (!selector_of(rec, &s)) return 0;
  rfa_reg_rmw(RFA_CHAIN0_CAL_84, 0x3C011F, 0);
  const uint32_t k1 = RFA_DCO_SHORT_KIND1_PEMBER + s * 0x10, k0 = RFA_DCO_SHORT_T1 + s * 0x80;
  for (uint32_t i = 0; i < kShortT2Entries; ++i)
    rfa_reg_write(k1 + 4 * i, rfa_dco_entry(rec, RFA_DCO_REC_T2_FIRST, RFA_DCO_REC_T2_SECOND, i));
  for (uint32_t i = 0; i < kShortT1Entries; ++i)
    rfa_reg_write(k0 + 4 * i, rfa_dco_entry(rec, RFA_DCO_REC_T1_FIRST, RFA_DCO_REC_T1_SECOND, i));
  fields_of(rec, g_fields_short);
  set_dco_fields(g_fields_short, rec[RFA_DCO_REC_TAG]);
  return 1;
}

uint32_t read_dco_table(const uint8_t*, uint8_t*) { return 0; }

}  // namespace

const rf_chip_rxdco_ops rf_chip_rxdco_ops_4019 = {
    set_cal_path,       set_cal_mode,
    set_chain_bit12,    override_dac_codes,
    no_op3,             write_gain_maps,
    write_dco_table,    write_dco_table_short,
    set_dco_fields,     no_backup,
    set_dac_override,   set_ctrl_bit25,
    init,               read_dco_table,
    set_loopback_atten, set_cal_path_loopback,
};
