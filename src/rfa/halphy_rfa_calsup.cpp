// RF chip preparation for the PHY calibrations: the numbered register
// sequences of the PA predistortion training and its capture bracket, the
// loopback paths of the combined and RX-IQ loopback calibrations, and the
// save and restore of the chip state those paths disturb; the tables of the
// three variants.
#include <string.h>

#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"
#include "rfa/rfa_rxdco.h"

namespace {

enum : uint32_t {
  kAttenMask = 0x1FFFF,     // the 17-bit attenuator fields
  kGpoMask = 0x1FF,
  kGpoLoopback = 0x88,
  kPin0Shift = 18,
  kPin1Shift = 12,
  kPinLoopback = 2,
  kNewClassBits = 0xFE00,   // a revision with any of bits 9-15 set
};

// ---- register sequences ----------------------------------------------------------------------

// The sequences' writes go through the absolute-address writer at the
// platform's fixed mapping of the register block (the 1-µs settle follows
// each); 1 when the write was made.
uint32_t seq_rmw(uint32_t reg, uint32_t keep, uint32_t set) {
  const uint32_t old = rfa_reg_read(reg);
  return whal_reg_write_addr((old & keep) | set, HWIO_FIXED_BASE + reg);
}

struct seq_row {
  uint8_t id;
  uint32_t reg;
  uint8_t b15, b16, a, b, c, b14;
};
constexpr seq_row kSeq[] = {
    {25, RFA_TOP_024, 1, 0, 20, 12, 2, 0}, {26, RFA_TOP_024, 1, 0, 20, 12, 3, 1},
    {27, RFA_ATTEN_LOOP1, 0, 1, 12, 20, 3, 1}, {29, RFA_TOP_024, 1, 0, 25, 12, 3, 1},
    {33, RFA_ATTEN_LOOP1, 1, 1, 30, 21, 3, 1}, {36, RFA_TOP_024, 1, 0, 19, 12, 0, 0},
    {37, RFA_ATTEN_LOOP1, 0, 1, 12, 19, 0, 0}, {38, RFA_TOP_024, 1, 1, 22, 27, 0, 0},
    {39, RFA_ATTEN_LOOP1, 1, 1, 22, 28, 0, 0}, {40, RFA_TOP_024, 0, 1, 12, 23, 0, 0},
    {41, RFA_ATTEN_LOOP1, 0, 1, 12, 24, 0, 0},
};

uint32_t halphy_rfa_regseq_device_Run(uint32_t id) {
  for (const seq_row& r : kSeq) {
    if (r.id != id) continue;
    // Six steps; each keeps only bits 0-16 apart from its own field.
    seq_rmw(r.reg, 0x17FFF, (uint32_t)r.b15 << 15);
    seq_rmw(r.reg, 0xFFFF, (uint32_t)r.b16 << 16);
    seq_rmw(r.reg, 0x1FFC0, r.a);
    seq_rmw(r.reg, 0x1F03F, (uint32_t)r.b << 6);
    seq_rmw(r.reg, 0x1CFFF, (uint32_t)r.c << 12);
    return seq_rmw(r.reg, 0x1BFFF, (uint32_t)r.b14 << 14);
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "rfa: register sequence %u not defined", id);
  return 0;
}

uint32_t dorvana_rfa_regseq_device_Run(uint32_t id) {
  struct row {
    uint8_t id, a, b;
  };
  static constexpr row kRows[] = {{25, 20, 2}, {26, 20, 3}, {29, 25, 3}, {36, 19, 0}, {38, 22, 0}, {40, 12, 0}};
  switch (id) {
    case 27: case 33: case 37: case 39: case 41:
      return 0;  // the second chain's sequences: this chip has one chain
    default:
      break;
  }
  for (const row& r : kRows) {
    if (r.id != id) continue;
    seq_rmw(RFA_TOP_024, 0x303F, id == 40 ? 0 : 0x8000);
    seq_rmw(RFA_TOP_024, 0xB000, r.a);
    return seq_rmw(RFA_TOP_024, 0x803F, (uint32_t)r.b << 12);
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "rfa: register sequence %u not defined", id);
  return 0;
}

// One fixed set-up whatever the id.
uint32_t pember_rfa_regseq_device_Run(uint32_t) {
  struct step {
    uint32_t reg, keep, set;
  };
  static constexpr step kSteps[] = {
      {RFA_CAL_SEQ_23C, 0x3FFF8CF, 0},
      {RFA_CAL_SEQ_23C, 0x3FFC6CF, 0},
      {RFA_CAL_SEQ_23C, 0x3FE3ECF, 0},
      {RFA_CAL_SEQ_23C, 0x3F1FECF, 0},
      {RFA_TOP_1D8, ~0xBFCC00u, 0},
      {RFA_TOP_1D8, ~0x7FCC00u, 0x400000},
      {RFA_TOP_CTRL_PEMBER, 0x7F833, 12},
      {RFA_TOP_CTRL_PEMBER, 0x1F83F, 0x60000},
      {RFA_CHAIN0_WORD_0C, 0x10, 3},
      {RFA_CHAIN0_WORD_0C, 0xF, 0x10},
      {RFA_CHAIN0_PATH_MODE, 0x3F, 0},
      {RFA_CHAIN0_PATH_MODE, 0xF0, 7},
      {RFA_CAL_SEQ_10B0, ~0x1F07FFFFu, 0x8000000},
      {RFA_CAL_SEQ_10B0, ~0x137FFFFu, 0},
      {RFA_CAL_SEQ_1A30, ~0x6FFFFFu, 0x200000},
      {RFA_CAL_SEQ_1A30, ~0x1E0FFFFFu, 0x8000000},
  };
  uint32_t ok = 0;
  for (const step& s : kSteps) ok = seq_rmw(s.reg, s.keep, s.set);
  return ok;
}

void regseq_nop(void) {}

// The capture bracket of 0x4007: bit 9 of the chain control off while the
// capture runs, its low 13 bits written back afterwards.
WLAN_BSS uint32_t g_dorvana_capture_saved;
void dorvana_rfa_regseq_device_BeginCapture(void) {
  g_dorvana_capture_saved = rfa_reg_read(RFA_CHAIN0_CTRL) & 0x1FFF;
  seq_rmw(RFA_CHAIN0_CTRL, ~0x200u, 0);
}
void dorvana_rfa_regseq_device_EndCapture(void) { seq_rmw(RFA_CHAIN0_CTRL, ~0x1FFFu, g_dorvana_capture_saved); }

void halphy_rfa_regseq_device_ClearTopCfgHigh(void) { seq_rmw(RFA_CAL_PATH_MODE, 0x3F, 0); }
void dorvana_rfa_regseq_device_ClearTopCfgHigh(void) { seq_rmw(RFA_CAL_PATH_MODE, 0x37, 0); }
// Undoes the sequence registers of the 0x4019 set-up.
void pember_rfa_regseq_device_ClearTopCfgHigh(void) {
  seq_rmw(RFA_CHAIN0_PATH_MODE, 0xF0, 0);
  seq_rmw(RFA_CHAIN0_WORD_0C, 0x10, 0);
  seq_rmw(RFA_TOP_1D8, ~0xBFCC00u, 0);
  seq_rmw(RFA_TOP_1D8, ~0x7FCC00u, 0);
}

// ---- calibration paths -----------------------------------------------------------------------

enum : uint32_t {
  kCode530 = 530, kCode531 = 531, kCode230 = 230,
  kCode2527 = 2527, kCode2627 = 2627, kCode3627 = 3627, kCode3637 = 3637, kCode25 = 25,
};

struct path_desc {
  uint32_t kind, submode, sel;
  bool fa, fb;
};
path_desc desc_of(const uint8_t* d) {
  return {d[RFA_CAL_DESC_KIND], d[RFA_CAL_DESC_SUBMODE], d[RFA_CAL_DESC_SEL], d[RFA_CAL_DESC_FLAG_A] != 0,
          d[RFA_CAL_DESC_FLAG_B] != 0};
}
bool new_class(void) { return (rfa_reg_read(RFA_REG_CHIP_REV) & kNewClassBits) != 0; }

struct atten_pair {
  uint32_t code, old0, old1, new0, new1;
};
void write_pair(const atten_pair* rows, uint32_t n, uint32_t code, uint32_t reg0, uint32_t reg1) {
  const bool nc = new_class();
  for (uint32_t i = 0; i < n; ++i) {
    if (rows[i].code != code) continue;
    rfa_reg_write(reg0, nc ? rows[i].new0 : rows[i].old0);
    rfa_reg_write(reg1, nc ? rows[i].new1 : rows[i].old1);
    return;
  }
}

uint32_t comb_path_code(const path_desc& d) {
  if (d.kind == 0) return kCode530;
  if (d.kind == 1) return kCode230;
  if (d.submode == 3 && d.fa) return kCode530;
  if (d.submode == 3 && d.fb) return kCode531;
  if (d.fa) return kCode530;
  if (d.fb && d.sel == 2) return kCode230;
  if (d.fb && d.sel == 3) return kCode531;
  WLAN_MSG(MSG_LEGACY_ERROR, "rfa: no calibration path for kind %u selector %u, path 230", d.kind, d.sel);
  return kCode230;
}

uint32_t halphy_rfa_calsup_device_SetupCalPath(const uint8_t* desc) {
  static constexpr atten_pair kPairs[] = {
      {kCode530, 0x7247, 0x71C9, 0x1F247, 0x1F1C9},
      {kCode531, 0x2305, 0x234B, 0xA305, 0xA34B},
      {kCode230, 0x0206, 0x0188, 0x18206, 0x18188},
  };
  const uint32_t code = comb_path_code(desc_of(desc));
  if (halphy_rfa_config_device_GetChipId() == RFA_CHIP_4002) {
    if (code == kCode230) rfa_reg_write(RFA_ATTEN_COMB0, 0x8304);
    else if (code == kCode530) rfa_reg_write(RFA_ATTEN_COMB0, 0xA305);
    return 1;
  }
  write_pair(kPairs, sizeof kPairs / sizeof kPairs[0], code, RFA_ATTEN_COMB0, RFA_ATTEN_COMB1);
  return 1;
}

uint32_t halphy_rfa_calsup_device_SetupLoopbackCalPath(const uint8_t* desc) {
  static constexpr atten_pair kPairs[] = {
      {kCode2527, 0x2314, 0x750C, 0xA314, 0x1750C},
      {kCode2627, 0x7314, 0x750C, 0xF314, 0x1750C},
      {kCode3627, 0x0313, 0x750C, 0x8313, 0x1750C},
      {kCode3637, 0x0313, 0x04CC, 0x8313, 0x104CC},
  };
  const path_desc d = desc_of(desc);
  const bool is4002 = halphy_rfa_config_device_GetChipId() == RFA_CHIP_4002;
  uint32_t code;
  if (d.kind == 1) code = kCode3637;
  else if (d.kind == 0) code = is4002 ? kCode25 : kCode2627;
  else if (d.submode == 3 && (d.fa || d.fb)) code = kCode2527;
  else if (d.sel == 2 && (d.fa || d.fb)) code = kCode3627;
  else if (d.sel == 3 && (d.fa || d.fb)) code = kCode2527;
  else {
    WLAN_MSG(MSG_LEGACY_ERROR, "rfa: no loopback path for kind %u selector %u, path 2627", d.kind, d.sel);
    code = kCode2627;
  }
  if (is4002) {
    if (code == kCode25) rfa_reg_write(RFA_TOP_024, 0xA314);
    return 1;
  }
  write_pair(kPairs, sizeof kPairs / sizeof kPairs[0], code, RFA_TOP_024, RFA_ATTEN_LOOP1);
  return 1;
}

uint32_t calsup_return_1(const uint8_t*) { return 1; }

// ---- loopback bit and saved state ------------------------------------------------------------

uint32_t halphy_rfa_calsup_device_SetLoopback(uint32_t on) {
  rfa_reg_rmw(RFA_TOP_CTRL, 0xFFFE, on & 1);
  return on;
}
uint32_t dorvana_rfa_calsup_device_SetLoopback(uint32_t on) {
  rfa_reg_rmw(RFA_TOP_CTRL, 0xFFFC, on & 1);
  return on;
}
uint32_t calsup_nop_on(uint32_t on) { return on; }

void put_u32(uint8_t* rec, uint32_t off, uint32_t v) { memcpy(rec + off, &v, 4); }
uint32_t get_u32(const uint8_t* rec, uint32_t off) {
  uint32_t v;
  memcpy(&v, rec + off, 4);
  return v;
}

// The path selects (+6, then bits 0-3 cleared) and a pair of attenuators.
void save_path_and_atten(uint8_t* rec, uint32_t reg0, uint32_t off0, uint32_t reg1, uint32_t off1) {
  put_u32(rec, off0, rfa_reg_read(reg0) & kAttenMask);
  put_u32(rec, off1, rfa_reg_read(reg1) & kAttenMask);
  rec[RFA_CAL_SAVE_PATH] = (uint8_t)(rfa_reg_read(RFA_CAL_PATH_MODE) & 0xF);
  rfa_reg_rmw(RFA_CAL_PATH_MODE, 0xF0, 0);
}
void restore_path_and_atten(const uint8_t* rec, uint32_t reg0, uint32_t off0, uint32_t reg1, uint32_t off1) {
  rfa_reg_rmw(reg0, ~(uint32_t)kAttenMask, get_u32(rec, off0) & kAttenMask);
  rfa_reg_rmw(reg1, ~(uint32_t)kAttenMask, get_u32(rec, off1) & kAttenMask);
  rfa_reg_rmw(RFA_CAL_PATH_MODE, 0xF0, rec[RFA_CAL_SAVE_PATH] & 0xF);
}
void save_synth(uint8_t* rec) {
  rec[RFA_CAL_SAVE_SYNTH0] = (uint8_t)(rfa_reg_read(RFA_CHAIN0_SYNTH) & 1);
  rec[RFA_CAL_SAVE_SYNTH1] = (uint8_t)(rfa_reg_read(RFA_CHAIN1_SYNTH) & 1);
}
void restore_synth(const uint8_t* rec) {
  rfa_reg_rmw(RFA_CHAIN0_SYNTH, ~1u, rec[RFA_CAL_SAVE_SYNTH0] & 1);
  rfa_reg_rmw(RFA_CHAIN1_SYNTH, ~1u, rec[RFA_CAL_SAVE_SYNTH1] & 1);
}
// The front-end state, and with path selector 1 the front end forced for the loopback.
void save_front_end(const uint8_t* desc, uint8_t* rec) {
  put_u32(rec, RFA_CAL_SAVE_GPO, rfa_reg_read(AON_XFEM_GPO_CFG) & kGpoMask);
  rec[RFA_CAL_SAVE_PIN0] = (uint8_t)(rfa_reg_read(AON_XFEM_PIN_CFG0) >> kPin0Shift & 3);
  rec[RFA_CAL_SAVE_PIN1] = (uint8_t)(rfa_reg_read(AON_XFEM_PIN_CFG1) >> kPin1Shift & 3);
  if (desc[RFA_CAL_DESC_SEL] != 1) return;
  rfa_reg_rmw(AON_XFEM_GPO_CFG, ~(uint32_t)kGpoMask, kGpoLoopback);
  rfa_reg_rmw(AON_XFEM_PIN_CFG0, ~(3u << kPin0Shift), kPinLoopback << kPin0Shift);
  rfa_reg_rmw(AON_XFEM_PIN_CFG1, ~(3u << kPin1Shift), kPinLoopback << kPin1Shift);
}
void restore_front_end(const uint8_t* rec) {
  rfa_reg_rmw(AON_XFEM_GPO_CFG, ~(uint32_t)kGpoMask, get_u32(rec, RFA_CAL_SAVE_GPO) & kGpoMask);
  rfa_reg_rmw(AON_XFEM_PIN_CFG0, ~(3u << kPin0Shift), (uint32_t)(rec[RFA_CAL_SAVE_PIN0] & 3) << kPin0Shift);
  rfa_reg_rmw(AON_XFEM_PIN_CFG1, ~(3u << kPin1Shift), (uint32_t)(rec[RFA_CAL_SAVE_PIN1] & 3) << kPin1Shift);
}

void halphy_rfa_calsup_device_SaveState(uint32_t, uint8_t* rec) {
  save_synth(rec);
  save_path_and_atten(rec, RFA_ATTEN_COMB0, RFA_CAL_SAVE_COMB0, RFA_ATTEN_COMB1, RFA_CAL_SAVE_COMB1);
}
void halphy_rfa_calsup_device_RestoreState(const uint8_t* rec) {
  restore_synth(rec);
  restore_path_and_atten(rec, RFA_ATTEN_COMB0, RFA_CAL_SAVE_COMB0, RFA_ATTEN_COMB1, RFA_CAL_SAVE_COMB1);
}
void halphy_rfa_calsup_device_SaveStateExt(const uint8_t* desc, uint8_t* rec) {
  save_synth(rec);
  save_path_and_atten(rec, RFA_TOP_024, RFA_CAL_SAVE_LOOP0, RFA_ATTEN_LOOP1, RFA_CAL_SAVE_LOOP1);
  save_front_end(desc, rec);
}

// 0x4007 (one chain): its chain-0 control holds the synthesiser bit.
void dorvana_save_synth(uint8_t* rec) { rec[RFA_CAL_SAVE_SYNTH0] = (uint8_t)(rfa_reg_read(RFA_CHAIN0_CTRL) & 1); }
void dorvana_restore_synth(const uint8_t* rec) { rfa_reg_rmw(RFA_CHAIN0_CTRL, ~1u, rec[RFA_CAL_SAVE_SYNTH0] & 1); }
void dorvana_rfa_calsup_device_SaveState(uint32_t, uint8_t* rec) {
  dorvana_save_synth(rec);
  save_path_and_atten(rec, RFA_ATTEN_COMB0, RFA_CAL_SAVE_COMB0, RFA_ATTEN_COMB1, RFA_CAL_SAVE_COMB1);
}
void dorvana_rfa_calsup_device_RestoreState(const uint8_t* rec) {
  dorvana_restore_synth(rec);
  restore_path_and_atten(rec, RFA_ATTEN_COMB0, RFA_CAL_SAVE_COMB0, RFA_ATTEN_COMB1, RFA_CAL_SAVE_COMB1);
}
void dorvana_rfa_calsup_device_SaveStateExt(const uint8_t* desc, uint8_t* rec) {
  dorvana_save_synth(rec);
  save_path_and_atten(rec, RFA_TOP_024, RFA_CAL_SAVE_LOOP0, RFA_ATTEN_LOOP1, RFA_CAL_SAVE_LOOP1);
  save_front_end(desc, rec);
}
void dorvana_rfa_calsup_device_RestoreStateExt(const uint8_t* rec) {
  dorvana_restore_synth(rec);
  restore_path_and_atten(rec, RFA_TOP_024, RFA_CAL_SAVE_LOOP0, RFA_ATTEN_LOOP1, RFA_CAL_SAVE_LOOP1);
  restore_front_end(rec);
}

// 0x4019: only bit 0 of the chain-0 control; the save also sets the
// calibration configuration field.
void pember_rfa_calsup_device_SaveState(uint32_t, uint8_t* rec) {
  dorvana_save_synth(rec);
  rfa_reg_rmw(RFA_TOP_CTRL_PEMBER, 0x1F83F, 0x60000);
}
void pember_rfa_calsup_device_RestoreState(const uint8_t* rec) { dorvana_restore_synth(rec); }
void calsup_nop_ext(const uint8_t*, uint8_t*) {}

}  // namespace

const rf_chip_regseq_ops rf_chip_regseq_ops_default = {
    halphy_rfa_regseq_device_Run, regseq_nop, regseq_nop, halphy_rfa_regseq_device_ClearTopCfgHigh};
const rf_chip_regseq_ops rf_chip_regseq_ops_4007 = {dorvana_rfa_regseq_device_Run, dorvana_rfa_regseq_device_BeginCapture,
                                                     dorvana_rfa_regseq_device_EndCapture,
                                                     dorvana_rfa_regseq_device_ClearTopCfgHigh};
const rf_chip_regseq_ops rf_chip_regseq_ops_4019 = {pember_rfa_regseq_device_Run, regseq_nop, regseq_nop,
                                                     pember_rfa_regseq_device_ClearTopCfgHigh};

const rf_chip_calsupport_ops rf_chip_calsupport_ops_default = {
    halphy_rfa_calsup_device_SetupCalPath,         halphy_rfa_calsup_device_SaveState,
    halphy_rfa_calsup_device_SetLoopback,          halphy_rfa_calsup_device_RestoreState,
    halphy_rfa_calsup_device_SetupLoopbackCalPath, halphy_rfa_calsup_device_SaveStateExt,
    nullptr,
};
const rf_chip_calsupport_ops rf_chip_calsupport_ops_4007 = {
    halphy_rfa_calsup_device_SetupCalPath,         dorvana_rfa_calsup_device_SaveState,
    dorvana_rfa_calsup_device_SetLoopback,         dorvana_rfa_calsup_device_RestoreState,
    halphy_rfa_calsup_device_SetupLoopbackCalPath, dorvana_rfa_calsup_device_SaveStateExt,
    dorvana_rfa_calsup_device_RestoreStateExt,
};
const rf_chip_calsupport_ops rf_chip_calsupport_ops_4019 = {
    calsup_return_1, pember_rfa_calsup_device_SaveState, calsup_nop_on, pember_rfa_calsup_device_RestoreState,
    calsup_return_1, calsup_nop_ext,                     nullptr,
};
