// RF chip detector steps for the RF-detector calibration: per chain two
// detector branches, each with an enable bit, a routing field, a 7-bit
// trial offset with its apply bit, a comparator and a 7-bit code. The
// calibration drives the search and polls; nothing here waits. The tables
// of the three variants (0x4007: one chain in the 0x2A1000 block; 0x4019:
// no detector calibration).
#include "os/wlan_log.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"

namespace {

enum : uint32_t {
  kChains = 2,
  kBranches = 2,
  kOffsetAt = 0x14,
  kCtrlAt = 0x18,
  kStatusAt = 0x1C,
  kRoute0At = 0x1274,
  kRoute1At = 0x1A74,
  kCtrlLowBits = 0x3F,
  kCtrlStart = 0x80000000u,
  kCtrlStopKeep = 0x7FFFFFC0u,
  kStatusDone = 31,
  kCodeMask = 0x7F,
};

// One chain's detector registers and the routing keep masks of a variant.
struct det_regs {
  uint32_t offset, ctrl, status, route[kBranches], route_keep[kBranches];
};
// The branch's fields: enable bit of the control word, routing value,
// comparator bit and code shift of the status, value shift and apply bit of
// the offset word; the offset word's keep masks for the value and for the
// apply bit (bits 16-17, 29 and 31 always cleared).
struct branch_fields {
  uint32_t enable_bit, route_set, cmp_bit, code_shift, value_keep, apply_keep, apply_bit;
};
constexpr branch_fields kBranch[kBranches] = {
    {25, 0x80, 28, 0, 0x5FFCFF80u, 0x5FFCFF7Fu, 0x80},
    {26, 0x20, 29, 8, 0x5FFC80FFu, 0x5FFC7FFFu, 0x8000},
};

det_regs default_regs(uint32_t chain) {
  const uint32_t b = chain ? (uint32_t)RFA_CHAIN1_SYNTH : (uint32_t)RFA_CHAIN0_SYNTH;
  return {b + kOffsetAt, b + kCtrlAt, b + kStatusAt, {b + kRoute0At, b + kRoute1At}, {0xFFFFFF3Fu, 0xFBFFFFCFu}};
}
constexpr det_regs kDorvana = {RFA_RFDET_OFFSET_4007, RFA_RFDET_CTRL_4007, RFA_RFDET_STATUS_4007, {RFA_RFDET_ROUTE0_4007, RFA_RFDET_ROUTE1_4007}, {0xFFFFFF30u, 0xFBFFF00Fu}};

// A branch or chain the detector does not have is refused (nothing touched).
bool valid(uint32_t branch, uint32_t chain) {
  if (branch < kBranches && chain < kChains) return true;
  WLAN_MSG(MSG_LEGACY_ERROR, "rfa: rf detector branch %u chain %u refused", branch, chain);
  return false;
}

void enable_branch(const det_regs& r, uint32_t branch) {
  const branch_fields& f = kBranch[branch];
  rfa_reg_rmw(r.ctrl, ~(uint32_t)kCtrlLowBits, 1u << f.enable_bit);
  rfa_reg_rmw(r.route[branch], r.route_keep[branch], f.route_set);
}
void disable_branch(const det_regs& r, uint32_t branch) {
  rfa_reg_rmw(r.ctrl, kCtrlStopKeep, 0);
  rfa_reg_rmw(r.ctrl, ~(1u << kBranch[branch].enable_bit), 0);
  rfa_reg_rmw(r.route[branch], r.route_keep[branch], 0);
}
void start_measure(const det_regs& r) { rfa_reg_rmw(r.ctrl, kCtrlStopKeep, kCtrlStart); }
// Refused reads give 0xDEADBEEF: done 1, comparator 1 / 0, code 111 / 62.
void read_status(const det_regs& r, uint32_t* done, uint32_t* cmp, uint32_t* code, uint32_t branch) {
  const uint32_t s = rfa_reg_read(r.status);
  const branch_fields& f = kBranch[branch];
  if (done) *done = s >> kStatusDone & 1;
  if (cmp) *cmp = s >> f.cmp_bit & 1;
  if (code) *code = s >> f.code_shift & kCodeMask;
}
uint32_t read_code(const det_regs& r, uint32_t branch) {
  return rfa_reg_read(r.status) >> kBranch[branch].code_shift & kCodeMask;
}
void set_offset(const det_regs& r, uint32_t branch, uint32_t value, uint32_t apply) {
  const branch_fields& f = kBranch[branch];
  if (apply == 1) {
    rfa_reg_rmw(r.offset, f.value_keep, (value & kCodeMask) << f.code_shift);
    rfa_reg_rmw(r.offset, f.apply_keep, f.apply_bit);
  } else {
    rfa_reg_rmw(r.offset, f.apply_keep, 0);
  }
}

void put(uint32_t* out, uint32_t v) {
  if (out) *out = v;
}
// Configuration read-back A: f1 bit 14, f2 bits 11-13, f3 bits 8-10, f4
// bits 4-7, f5 bits 0-3 (refused: 0, 7, 6, 14, 15).
void get_cfg_a(uint32_t sel, uint32_t* f1, uint32_t* f2, uint32_t* f3, uint32_t* f4, uint32_t* f5) {
  if (sel > 1) return;
  const uint32_t v = rfa_reg_read(sel ? RFA_RFDET_CFG_A1 : RFA_RFDET_CFG_A0);
  put(f1, v >> 14 & 1);
  put(f2, v >> 11 & 7);
  put(f3, v >> 8 & 7);
  put(f4, v >> 4 & 0xF);
  put(f5, v & 0xF);
}
// Read-back B: f1 bit 11, f2 bit 10, f3 bit 9, f4 bits 6-8, f5 bits 3-5
// (refused: 1, 1, 1, 3, 5).
void get_cfg_b(uint32_t sel, uint32_t* f1, uint32_t* f2, uint32_t* f3, uint32_t* f4, uint32_t* f5) {
  if (sel > 1) return;
  const uint32_t v = rfa_reg_read(sel ? RFA_RFDET_CFG_B1 : RFA_RFDET_CFG_B0);
  put(f1, v >> 11 & 1);
  put(f2, v >> 10 & 1);
  put(f3, v >> 9 & 1);
  put(f4, v >> 6 & 7);
  put(f5, v >> 3 & 7);
}

// ---- default family

void halphy_rfa_rfdet_device_EnableBranch(uint32_t branch, uint32_t chain) {
  if (valid(branch, chain)) enable_branch(default_regs(chain), branch);
}
void halphy_rfa_rfdet_device_DisableBranch(uint32_t branch, uint32_t chain) {
  if (valid(branch, chain)) disable_branch(default_regs(chain), branch);
}
void halphy_rfa_rfdet_device_StartMeasure(uint32_t chain) {
  if (valid(0, chain)) start_measure(default_regs(chain));
}
void halphy_rfa_rfdet_device_ReadStatus(uint32_t* done, uint32_t* cmp, uint32_t* code, uint32_t branch,
                                        uint32_t chain) {
  if (valid(branch, chain)) read_status(default_regs(chain), done, cmp, code, branch);
}
uint32_t halphy_rfa_rfdet_device_ReadCode(uint32_t branch, uint32_t chain) {
  return valid(branch, chain) ? read_code(default_regs(chain), branch) : 0;
}
void halphy_rfa_rfdet_device_SetOffset(uint32_t branch, uint32_t value, uint32_t apply, uint32_t chain) {
  if (valid(branch, chain)) set_offset(default_regs(chain), branch, value, apply);
}

// ---- 0x4007: one detector chain, the chain argument ignored

void dorvana_rfa_rfdet_device_EnableBranch(uint32_t branch, uint32_t) {
  if (valid(branch, 0)) enable_branch(kDorvana, branch);
}
void dorvana_rfa_rfdet_device_DisableBranch(uint32_t branch, uint32_t) {
  if (valid(branch, 0)) disable_branch(kDorvana, branch);
}
void dorvana_rfa_rfdet_device_StartMeasure(uint32_t) { start_measure(kDorvana); }
void dorvana_rfa_rfdet_device_ReadStatus(uint32_t* done, uint32_t* cmp, uint32_t* code, uint32_t branch, uint32_t) {
  if (valid(branch, 0)) read_status(kDorvana, done, cmp, code, branch);
}
uint32_t dorvana_rfa_rfdet_device_ReadCode(uint32_t branch, uint32_t) {
  return valid(branch, 0) ? read_code(kDorvana, branch) : 0;
}
void dorvana_rfa_rfdet_device_SetOffset(uint32_t branch, uint32_t value, uint32_t apply, uint32_t) {
  if (valid(branch, 0)) set_offset(kDorvana, branch, value, apply);
}

// ---- 0x4019: no detector calibration

void nop_branch(uint32_t, uint32_t) {}
void nop_chain(uint32_t) {}
void nop_status(uint32_t*, uint32_t*, uint32_t*, uint32_t, uint32_t) {}
uint32_t zero_code(uint32_t, uint32_t) { return 0; }
void nop_offset(uint32_t, uint32_t, uint32_t, uint32_t) {}
void nop_cfg(uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) {}

}  // namespace

const rf_chip_rfdet_ops rf_chip_rfdet_ops_default = {
    halphy_rfa_rfdet_device_EnableBranch, halphy_rfa_rfdet_device_DisableBranch,
    halphy_rfa_rfdet_device_StartMeasure, halphy_rfa_rfdet_device_ReadStatus,
    halphy_rfa_rfdet_device_ReadCode,     halphy_rfa_rfdet_device_SetOffset,
    get_cfg_a,                            get_cfg_b,
};
const rf_chip_rfdet_ops rf_chip_rfdet_ops_4007 = {
    dorvana_rfa_rfdet_device_EnableBranch, dorvana_rfa_rfdet_device_DisableBranch,
    dorvana_rfa_rfdet_device_StartMeasure, dorvana_rfa_rfdet_device_ReadStatus,
    dorvana_rfa_rfdet_device_ReadCode,     dorvana_rfa_rfdet_device_SetOffset,
    get_cfg_a,                             get_cfg_b,
};
const rf_chip_rfdet_ops rf_chip_rfdet_ops_4019 = {nop_branch, nop_branch, nop_chain, nop_status,
                                                   zero_code,  nop_offset, nop_cfg,   nop_cfg};
