// What the three variants' transmit-power files share: the TPC block's
// words, the variant's register layout, and the steps that differ between
// the variants only in their registers (set-up, detector path, one
// hardware calibration pass, the detector reference, result read and apply).
#pragma once
#include <stdint.h>

#include "rfa/rfa_api.h"
#include "os/rfa_regs.h"

inline constexpr uint32_t kTpcPath40 = 0x40;     // detector path fields (the reference on 0x4019)
inline constexpr uint32_t kTpcAdcRef = 0x44;     // ref << 9 | ref
inline constexpr uint32_t kTpcPdadc = 0x48;      // the 9-bit detector reading
inline constexpr uint32_t kTpcCtrl = 0x80;       // bit 0 loop, bit 7, bits 16-17 request, bit 31 dual chain
inline constexpr uint32_t kTpcPath84 = 0x84;     // attenuation and path fields
inline constexpr uint32_t kTpcAcc88 = 0x88;
inline constexpr uint32_t kTpcAcc8C = 0x8C;
inline constexpr uint32_t kTpcResult0 = 0x90;    // chain 0; chain 1 at +0x94
inline constexpr uint32_t kTpcResult1 = 0x94;
inline constexpr uint32_t kTpcDac9C = 0x9C;
inline constexpr uint32_t kTpcProgA0 = 0xA0;
inline constexpr uint32_t kTpcProgA4 = 0xA4;
inline constexpr uint32_t kTpcGainAC = 0xAC;
inline constexpr uint32_t kTpcTrigger = 0xB8;    // bit 8
inline constexpr uint32_t kTpcStatus = 0x12C;    // default family: the status byte
inline constexpr uint32_t kTpcPa = 0x100;        // group: chain-0 PA and loop enables (bit 27 efuse trims)
inline constexpr uint32_t kTpcLoop104 = 0x104;
inline constexpr uint32_t kTpcDet10C = 0x10C;    // chain-0 detector enables
inline constexpr uint32_t kTpcLoop114 = 0x114;
inline constexpr uint32_t kTpcLoop118 = 0x118;
inline constexpr uint32_t kTpcDet130 = 0x130;    // chain-1 detector enables
inline constexpr uint32_t kTpcReqBits = 0x30000;
inline constexpr uint32_t kTpcResultValid = 1u << 14 | 1u << 30;
inline constexpr uint32_t kTpcEfuseKo = 264;     // efuse byte of the detector offset
inline constexpr uint32_t kTpcRefBase = 64;
inline constexpr uint32_t kTpcFirstWaitUs = 100;
inline constexpr uint32_t kTpcPollWaitUs = 50;
inline constexpr uint32_t kTpcPolls = 5;

// A variant's TPC registers: its block, the offset of its PA/loop group
// (the default's +0x100 words), the chains it has, and whether its +0x40
// word holds detector path fields.
struct rfa_tpc_variant {
  uint32_t block;
  uint32_t group;
  uint32_t chains;
  bool chip_rule_4001;  // the 0x4001 revision-0x32 control sequence
  bool path40;
};
extern const rfa_tpc_variant rfa_tpc_default, rfa_tpc_dorvana, rfa_tpc_pember;

// The registered PHY record's pieces (safe defaults while none is registered).
uint32_t rfa_tpc_debug(void);
void rfa_tpc_chan(const halphy_phy_handle* phy, uint32_t* mhz, uint32_t* phy_mode);
uint32_t rfa_tpc_modal_cfg_mode(uint32_t is2g);
uint32_t rfa_tpc_dev_op21(halphy_phy_handle* phy, uint32_t is2g, uint32_t gain, uint8_t* out);
void rfa_tpc_bus_indirect(uint32_t index, uint32_t value, uint32_t chain);
// PHY modes of 5 GHz (the others are 2.4 GHz).
inline bool rfa_phy_mode_is_5g(uint32_t mode) { return mode < 32 && (0xC751u >> mode & 1); }

void rfa_tpc_setup(const rfa_tpc_variant& v, uint32_t mode, uint32_t chain_mask);
void rfa_tpc_config_path(const rfa_tpc_variant& v, uint32_t mhz, uint32_t mode, uint32_t chain_mask, uint32_t flags);
// The detector reference from efuse byte `ko` (when `trims` says the efuse
// trims are applied): 64 - min(2s, 0), s the byte's low 7 bits signed;
// *valid 1 with an offset. Without one: `none`.
uint32_t rfa_tpc_pdet_ref(bool trims, uint32_t ko, uint32_t none, uint32_t* valid);
// One calibration pass: +0x80 bit 7, then the request bits `req` (within
// bits 16-17); 100 us, then up to five polls 50 us apart until the bits of
// `poll` read 0. False (logged with `fail`) when they stay set.
bool rfa_tpc_cal_pass(uint32_t block, uint32_t req, uint32_t poll, const char* fail);
// The result word of a register: 1 and *result := word & mask when valid,
// 0 otherwise (also with access refused: a refused read is no result).
uint32_t rfa_tpc_read_result(uint32_t reg, uint32_t mask, uint32_t* result);
// Chain 0's two programming words from result r0 (the default's +0xA4 / +0xA0 forms).
void rfa_tpc_apply_chain0(uint32_t reg_dac1, uint32_t reg_dac2, uint32_t r0);
void rfa_tpc_log_result(uint32_t block, uint32_t result);

// Slot 3 of the family's block (the default and 0x4007), with the variant's efuse byte reader.
void rfa_tpc_hw_pdet_cal(uint32_t mode, uint32_t (*efuse_byte)(uint32_t));
// Default-family slots the other tables share.
uint32_t halphy_rfa_tpc_device_GetTpcStatus(void);
