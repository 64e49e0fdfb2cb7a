// RF companion chip drivers: the chip's identity and the per-variant
// operation tables (one per function group) that the PHY layer binds at its
// attach and reaches only through its wrappers (halphy/halphy_rfa.h). Every
// slot may be empty in a variant's table.
#pragma once
#include <stdint.h>

struct halphy_channel;
struct halphy_phy_handle;

// RF chip ids the PHY layer tells apart (0x4001 and any other id: the
// default family).
enum : uint32_t {
  RFA_CHIP_DEFAULT = 0x4001,
  RFA_CHIP_4002 = 0x4002,
  RFA_CHIP_4007 = 0x4007,
  RFA_CHIP_4019 = 0x4019,
  RFA_CHIP_ID_BLOCKED = 0xbeef,  // read while register access is refused (cached too)
};

// ---- identity (config slots 1-3, efuse slots 2-4 and 9) -----------------------------------
// The RF chip id, read once and cached (0xBEEF read while access is refused is cached too).
uint32_t halphy_rfa_config_device_GetChipId(void);
// The RF chip revision, read once and cached (the full 32-bit revision on chip 0x4019).
uint32_t halphy_rfa_config_device_GetChipRev(void);
// The efuse configuration word (efuse byte 396); 0 on chip 0x4019.
uint32_t halphy_rfa_config_device_ReadEfuseCfg(void);
// The 16-bit part/version word, cached after the first call.
uint32_t halphy_rfa_efuse_device_GetPartVersion(void);
// Writes the chip's variant code into *code where its revision and package
// have one (bits 16-23 the efuse configuration byte on chips 0x4001 and
// 0x4002); leaves *code unchanged otherwise.
void halphy_rfa_efuse_device_DetectChipVariant(uint32_t* code);
// The small variant number, cached (0xFFFFFFFF, not cached, for an unknown
// efuse byte 41 on a 0x4001 revision 0x224 chip).
uint32_t halphy_rfa_efuse_device_GetChipVariant(void);
// 1 on chip 0x4001 revision 0x214 with efuse configuration word 1.
uint32_t halphy_rfa_efuse_device_IsRev214Cfg1(void);

// ---- efuse (the default family's table) ------------------------------------------------------
// Reads `count` bytes of the efuse array from `address` into `out`: 0, or
// 1 when the count exceeds one call's limit or the bytes pass the array's end.
uint32_t halphy_rfa_efuse_device_Read(uint32_t address, uint32_t count, uint8_t* out);
// Programs `count` bytes and reads them back: 0, 1 out of bounds, 2 a byte
// did not read back as programmed.
uint32_t halphy_rfa_efuse_device_Write(uint32_t address, uint32_t count, const uint8_t* data);
// One efuse byte, from the cache when it is valid; 0 beyond the array.
uint32_t halphy_rfa_efuse_device_ReadByte(uint32_t address);
// The efuse configuration byte (byte 500).
uint32_t halphy_rfa_efuse_device_GetCfgByte(void);

// ---- channel set-up (config slots 0, 4, 5, 6, 10, 13) ----------------------------------------
// Tunes the chip to `chan` for the chains of `chain_mask`; primary_idx is
// the primary 20 MHz channel's index in the channel (bit 2 set when segment
// 1 lies below segment 2 in the two-segment modes); flag9 bit 9 of the PHY
// reset's flags. A two-segment channel whose segments contradict primary_idx
// is a broken caller contract (fatal).
void halphy_rfa_config_device_SetChannel(const halphy_channel* chan, uint32_t chain_mask, uint32_t primary_idx,
                                         uint32_t flag9);
// The 5 GHz synthesiser's band select and loop fields.
void halphy_rfa_config_device_Config5GSynth(const halphy_channel* chan, uint32_t primary_idx, uint32_t flag9);
// Band (0 2.4 GHz, 1 5 GHz) and IEEE channel numbers of the channel's
// segments (chan2 = chan1 outside the two-segment modes); returns `chan`.
uintptr_t halphy_rfa_config_device_GetChannelNumbers(const halphy_channel* chan, uint32_t* band, uint32_t* chan1,
                                                     uint32_t* chan2);
uint32_t halphy_rfa_config_device_Get5GSubband(uint32_t mhz);

// ---- board-driven controls (config slots 8, 12) and the front end ---------------------------
// The clock-output control byte from board byte 62; returns the byte written.
uint32_t halphy_rfa_config_device_ApplyBoardCtrlByte(uint32_t value);
uint32_t halphy_rfa_config_device_RestoreBoardCtrlByte(uint32_t ignored);
// Front-end pin configuration of the chains of `chain_mask` for a band
// (band_2g 1: 2.4 GHz) from the board's four configuration modes.
void halphy_rfa_fem_ctrl_device_ProgFemPinCfg(uint32_t chain_mask, uint32_t band_2g, uint32_t mode1, uint32_t mode2,
                                              uint32_t mode3, uint32_t mode4);
// Per-chain front-end control values from efuse and the board's offsets.
void halphy_rfa_fem_ctrl_device_ProgFemCtrl(uint32_t chain_mask, uint32_t band_2g, uint32_t mode);

// ---- process bin and converter trims ---------------------------------------------------------
// Classifies the part into a process bin, applies the bin's LDO trims and
// programs the converter coefficients of bandwidth class bw_class (0-3):
// 1, or 0 when the efuse converter record is blank.
uint32_t halphy_rfa_trim_device_ApplyBinTrims(uint16_t chain_mask, uint8_t bw_class, uint8_t band5g, uint32_t ldo_flag);
uint32_t dorvana_rfa_trim_device_ApplyBinTrims(uint16_t chain_mask, uint8_t bw_class, uint8_t band5g, uint32_t ldo_flag);

// ---- other operations called directly ----------------------------------------------------------
// Logs the chip's antenna-switch modes and outputs.
void halphy_rfa_fem_ctrl_device_LogAntSwitchMode(void);
// Sets (set non-zero) or clears the WLAN antenna-switch GPO bits of the
// chains of `chain_mask` and puts both XFEM pin fields to their WLAN setting.
void halphy_rfa_fem_ctrl_device_EnableWlanAS(uint32_t chain_mask, uint32_t set);
// Saves (restore 0) or writes back the four LDO and clock-generator registers.
void halphy_rfa_config_device_BackupRestoreLdoRegs(uint32_t restore);
// The key-guarded request pulse of the default family (config slot 15).
void halphy_rfa_config_device_PulseCtrlBit17(void);
// The crystal settle time in ticks (0-100) of variant 0 (0x4007), 1 (the
// default family) or 2 (0x4019); each table's slot 7 passes its own.
uint32_t pember_rfa_config_device_GetXOSettleTime(uint32_t variant);

// ---- what the drivers need of the layers above ---------------------------------------------
// What the PHY layer gives the drivers, registered by the PHY attach before
// it binds the tables (kept, not copied; null clears it).
struct rfa_up_ops {
  const uint8_t* (*board_data)(void);  // the board-data image, null while none
  uint32_t board_bytes;                // its size
  uint32_t (*hw_mode)(void);           // the PHY's hardware mode (0 to 3)
  uint32_t (*soc_dev_group_b)(void);   // non-zero on the SoC devices of group B
  // The board's signed per-band front-end control byte of a chain (is2g 1: 2.4 GHz).
  int8_t (*modal_fem_ctrl)(uint32_t is2g, uint32_t chain);
  // The board's pin-configuration override byte: false when the board has none.
  bool (*board_override)(uint8_t* out);
  // The PAPRD register field writer (mode 1: bit 8 of the word at addr).
  void (*reg_write_mode_field)(uintptr_t addr, uint32_t mode, uint32_t field);
};
void halphy_rfa_up_register(const rfa_up_ops* ops);
extern const rfa_up_ops* g_rfa_up_ops;
// Board-data byte `offset`; 0 while nothing is registered, no image is held
// or the offset lies beyond the image.
inline uint32_t rfa_board_byte(uint32_t offset) {
  const rfa_up_ops* o = g_rfa_up_ops;
  const uint8_t* img = o && o->board_data ? o->board_data() : nullptr;
  return img && offset < o->board_bytes ? img[offset] : 0;
}
// The PHY's hardware mode; 0 (one MAC) while nothing is registered.
inline uint32_t rfa_hw_mode(void) {
  const rfa_up_ops* o = g_rfa_up_ops;
  return o && o->hw_mode ? o->hw_mode() : 0;
}
// Device group B; 0 while nothing is registered.
inline uint32_t rfa_soc_dev_group_b(void) {
  const rfa_up_ops* o = g_rfa_up_ops;
  return o && o->soc_dev_group_b ? o->soc_dev_group_b() : 0;
}
// The board's front-end control offset; 0 (no offset) while nothing is registered.
inline int8_t rfa_modal_fem_ctrl(uint32_t is2g, uint32_t chain) {
  const rfa_up_ops* o = g_rfa_up_ops;
  return o && o->modal_fem_ctrl ? o->modal_fem_ctrl(is2g, chain) : (int8_t)0;
}
// The board's override byte; false (no override) while nothing is registered.
inline bool rfa_board_override(uint8_t* out) {
  const rfa_up_ops* o = g_rfa_up_ops;
  return o && o->board_override && o->board_override(out);
}
// Writes `field` through the PAPRD field writer; nothing while nothing is registered.
inline void rfa_reg_write_mode_field(uintptr_t addr, uint32_t mode, uint32_t field) {
  const rfa_up_ops* o = g_rfa_up_ops;
  if (o && o->reg_write_mode_field) o->reg_write_mode_field(addr, mode, field);
}

// What the drivers need of the MAC hardware abstraction: the write-only
// register tables the bin trims update, registered by the MAC HAL's attach.
struct rfa_mac_ops {
  void (*rri_update_write_only_config)(uint32_t ldo_ovr_ctrl_0, uint32_t ldo_config_2, uint32_t ldo_config_7);
};
void halphy_rfa_mac_register(const rfa_mac_ops* ops);
extern const rfa_mac_ops* g_rfa_mac_ops;
// Hands the three LDO words to the MAC's tables; nothing while the MAC HAL
// has not registered (the words reach the MAC at the next trims after it did).
inline bool rfa_rri_update_write_only_config(uint32_t a, uint32_t b, uint32_t c) {
  const rfa_mac_ops* o = g_rfa_mac_ops;
  if (!o || !o->rri_update_write_only_config) return false;
  o->rri_update_write_only_config(a, b, c);
  return true;
}

// ---- operation tables ------------------------------------------------------------------------
// A slot whose caller in the PHY layer is not built yet.
typedef void (*rfa_op_fn)(void);

// Config group (16 slots; the 0x4007 table has no slots 12, 13 and 15).
// Slot 0 and 11 take the PHY's channel descriptor (rfa_reg.h reads it).
struct rf_chip_config_ops {
  void (*set_channel)(const halphy_channel* chan, uint32_t chain_mask, uint32_t primary_idx, uint32_t flag9);  // 0
  uint32_t (*chip_id)(void);                                                                                   // 1
  uint32_t (*chip_rev)(void);                                                                                  // 2
  uint32_t (*efuse_cfg)(void);                                                                                 // 3
  uint32_t (*freq_index)(uint32_t mhz);                                                                        // 4
  void (*op5)(uint32_t on);                                                                                    // 5
  uint32_t (*rx_chain_cfg)(const halphy_channel* chan, uint32_t chain_mask, uint32_t on);                      // 6
  uint32_t (*op7)(void);  // 7: crystal settle ticks                                                          // 7
  uint32_t (*board_cfg_wake)(uint32_t board_byte);                                                             // 8
  void (*restore_wake)(void);                                                                                  // 9
  uint32_t (*chains_on_off)(uint32_t chain_mask, uint32_t on);                                                 // 10
  void (*pre_channel)(const halphy_channel* chan, uint32_t chain_mask, uint32_t primary_idx, uint32_t flag9);  // 11
  uint32_t (*clock_wake)(uint32_t arg);                                                                        // 12
  uintptr_t (*ieee_channel)(const halphy_channel* chan, uint32_t* band, uint32_t* chan1, uint32_t* chan2);       // 13
  uint32_t (*temp_sensor_code)(uint32_t chain_mask, uint32_t chain);                                           // 14
  void (*op15)(void);  // 15: the key-guarded request pulse
};
// Front-end configuration pair.
struct rf_chip_fe_ops {
  void (*config)(uint32_t tx_cap, uint32_t band, uint32_t modal1, uint32_t modal2, uint32_t op42, uint32_t op41);
  void (*config_modal)(uint32_t tx_cap, uint32_t band, uint32_t modal1);
};
// Efuse group (13 slots in the default family).
struct rf_chip_efuse_ops {
  uint32_t (*read)(uint32_t address, uint32_t count, uint8_t* out);           // 0
  uint32_t (*op1)(uint32_t address, uint32_t count, const uint8_t* data);    // 1: program and verify
  uint32_t (*op2)(void);                                                     // 2: part/version word
  void (*op3)(uint32_t* code);                                               // 3: variant code
  uint32_t (*chip_variant)(void);                                            // 4
  uint32_t (*cfg_byte)(void);                                                // 5
  void (*thermal_ref)(uint8_t chain, uint8_t* code, uint8_t* temperature, uint8_t* slope);  // 6
  void (*load_image)(void);                                              // 7
  uint32_t (*read_byte)(uint32_t address);                               // 8
  uint32_t (*op9)(void);                                                 // 9: IsRev214Cfg1
  void (*write_byte)(uint32_t address, uint8_t value);                   // 10
  uint32_t (*find_otp_cal_slot)(uint32_t a, uint32_t b);                 // 11
  uint32_t (*op12)(uint32_t kind);                                       // 12: invalidate OTP rows
};
// Bluetooth-coexistence group (24 slots; 17 the one-time set-up that the
// PHY attach runs from the default table on every chip). Only bit 0 of an
// `on` argument counts. Level getters read back the variant's level width.
struct rf_chip_btcoex_ops {
  void (*set_if_enable)(uint32_t on);                  // 0
  void (*set_ctrl_bit11)(uint32_t on);                 // 1
  void (*set_ctrl_bit10)(uint32_t on);                 // 2
  void (*trigger)(void);                               // 3
  void (*set_mode_bit2)(void);                         // 4
  uint32_t (*get_priority_low)(void);                  // 5
  void (*set_priority)(uint32_t high, uint32_t low);   // 6
  void (*set_ctrl_bit9)(uint32_t on);                  // 7
  uint32_t (*get_level_a)(void);                       // 8
  void (*set_level_a)(uint32_t v);                     // 9
  uint32_t (*get_level_b)(void);                       // 10
  void (*set_level_b)(uint32_t v);                     // 11
  uint32_t (*get_level_c)(void);                       // 12
  void (*set_level_c)(uint32_t v);                     // 13
  uint32_t (*get_level_d)(void);                       // 14
  void (*set_level_d)(uint32_t v);                     // 15
  void (*set_top_field)(uint32_t v);                   // 16
  void (*init_level_d)(void);                          // 17
  void (*config_if)(void);                             // 18
  // 19, 20: a word of the chip's window at 0x280000 + offset; an offset
  // outside the window reads 0xDEADBEEF and writes nothing.
  uint32_t (*read_reg)(uint32_t offset);               // 19
  void (*write_reg)(uint32_t offset, uint32_t value);  // 20
  void (*set_top_bits7_8)(void);                       // 21
  void (*clear_top_bits7_8)(void);                     // 22
  void (*set_wsi_clk_30mhz)(void);                     // 23
};
// Transmit-power group (10 slots). The power-detector calibration result
// word per chain: valid when bit 14 or bit 30 is set.
struct rf_chip_tpc_ops {
  void (*setup)(uint32_t mode, uint32_t chain_mask);                                         // 0
  void (*config_pdet_path)(uint32_t mhz, uint32_t mode, uint32_t chain_mask, uint32_t flags);  // 1
  void (*stop_loop)(void);                                                                   // 2
  // 3: two hardware calibration passes of the detector; `mode` the request bits
  void (*enable_hw_pdet_cal)(uint32_t mode);                                                 // 3
  // 4: 1 and *result set for a valid result, 0 and *result untouched otherwise
  uint32_t (*read_pdet_cal_result)(uint32_t chain, uint32_t* result);                        // 4
  void (*apply_pdet_cal_result)(uint32_t chain_mask, const uint32_t result[2]);              // 5
  void (*kick_tpc)(void);                                                                    // 6
  void (*apply_band_temp_cfg)(halphy_phy_handle* phy, uint32_t chain_mask);                  // 7
  uint32_t (*get_tpc_status)(void);                                                          // 8
  void (*log_tpc_status)(uint32_t chain_mask);                                               // 9
};
// What the transmit-power operations need of the PHY layer, registered by
// the PHY attach (kept, not copied; null clears it).
struct rfa_tpc_up_ops {
  // The PHY mode and primary frequency (MHz) of a phy's current channel (null phy: phy 0).
  uint32_t (*phy_mode)(const halphy_phy_handle* phy);
  uint32_t (*phy_mhz)(const halphy_phy_handle* phy);
  // The board's first configuration mode byte of a band (is2g 1: 2.4 GHz).
  uint32_t (*modal_cfg_mode)(uint32_t is2g);
  // Slot 21 of the chip TPC device operations (0 when that slot is empty).
  uint32_t (*dev_op21)(halphy_phy_handle* phy, uint32_t is2g, uint32_t gain, uint8_t* out);
  // The RF bus's indirect command on a chain's bus block (no result of its own).
  void (*bus_indirect)(uint32_t index, uint32_t value, uint32_t chain);
  // The TPC debug word: the operations log their registers while it is non-zero.
  const uint32_t* debug;
};
void halphy_rfa_tpc_up_register(const rfa_tpc_up_ops* ops);
// Register-sequence group (4 slots): the PAPRD training's numbered
// register sequences and its capture bracket.
struct rf_chip_regseq_ops {
  uint32_t (*run)(uint32_t id);        // 0: 1 after the last write, 0 while access is refused
  void (*begin_capture)(void);         // 1
  void (*end_capture)(void);           // 2
  void (*clear_top_cfg_high)(void);    // 3
};
// Calibration-support group (7 slots): the loopback paths of the combined
// and RX-IQ loopback calibrations and the chip state they disturb. The
// calibration descriptor's bytes the chip reads and the saved-state record
// (owned by the caller) are below.
enum : uint32_t {
  RFA_CAL_DESC_KIND = 5,      // 0, 1 or other
  RFA_CAL_DESC_SUBMODE = 6,   // 3: a special path
  RFA_CAL_DESC_SEL = 14,      // path selector 1, 2 or 3
  RFA_CAL_DESC_FLAG_A = 61,
  RFA_CAL_DESC_FLAG_B = 62,
  RFA_CAL_DESC_BYTES = 63,
  RFA_CAL_SAVE_PATH = 6,       // low 4 bits of the path word
  RFA_CAL_SAVE_COMB0 = 24,     // 17-bit attenuator fields
  RFA_CAL_SAVE_LOOP0 = 28,
  RFA_CAL_SAVE_COMB1 = 32,
  RFA_CAL_SAVE_LOOP1 = 36,
  RFA_CAL_SAVE_SYNTH0 = 40,    // bit 0 of the chain synthesiser controls
  RFA_CAL_SAVE_SYNTH1 = 41,
  RFA_CAL_SAVE_GPO = 44,       // 9-bit front-end GPO configuration (u16)
  RFA_CAL_SAVE_PIN0 = 48,      // bits 18-19 of the first XFEM pin word
  RFA_CAL_SAVE_PIN1 = 49,      // bits 12-13 of the second
  RFA_CAL_SAVE_BYTES = 50,
};
struct rf_chip_calsupport_ops {
  uint32_t (*setup_cal_path)(const uint8_t* desc);                     // 0 -> 1
  void (*save_state)(uint32_t ignored, uint8_t* rec);                  // 1
  uint32_t (*cal_loopback)(uint32_t on);                               // 2: bit 0 counts
  void (*restore_state)(const uint8_t* rec);                           // 3
  uint32_t (*setup_loopback_cal_path)(const uint8_t* desc);            // 4 -> 1
  void (*save_state_ext)(const uint8_t* desc, uint8_t* rec);           // 5
  void (*restore_state_ext)(const uint8_t* rec);                       // 6
};
// Trim group: slot 0 the bin trims, slot 1 the bin (read through the
// PHY's halphy_rfa_bkp_Op1, hence its two unused arguments).
struct rf_chip_bkp_ops {
  uint32_t (*op0)(uint16_t chain_mask, uint8_t bw_class, uint8_t is_5ghz, uint32_t flag9);
  uint32_t (*op1)(uint32_t a, uint32_t b);
};
// RF-detector group (8 slots): per chain two detector branches (0, 1);
// the calibration programs a trial offset, starts a measurement and polls.
struct rf_chip_rfdet_ops {
  void (*enable_branch)(uint32_t branch, uint32_t chain);    // 0
  void (*disable_branch)(uint32_t branch, uint32_t chain);   // 1
  void (*start_measure)(uint32_t chain);                     // 2
  // 3: done, the branch's comparator and its 7-bit code
  void (*read_status)(uint32_t* done, uint32_t* comparator, uint32_t* code, uint32_t branch, uint32_t chain);
  uint32_t (*read_code)(uint32_t branch, uint32_t chain);    // 4
  // 5: apply 1 writes the 7-bit value and sets the apply bit; else clears it
  void (*set_offset)(uint32_t branch, uint32_t value, uint32_t apply, uint32_t chain);
  // 6, 7: the detector configuration fields of selector 0 or 1
  void (*get_cfg_a)(uint32_t selector, uint32_t* f1, uint32_t* f2, uint32_t* f3, uint32_t* f4, uint32_t* f5);
  void (*get_cfg_b)(uint32_t selector, uint32_t* f1, uint32_t* f2, uint32_t* f3, uint32_t* f4, uint32_t* f5);
};
// RX DC-offset group (16 slots). A chain select of 1 means chain 0, any
// other value chain 1; a chain mask has bit 0 for chain 0, bit 1 for chain 1.
// The list of registers the calibration saves before it and writes back
// after it: entries {address, saved value, mask}, `capacity` of them.
struct rfa_rxdco_backup_list {
  uint8_t hdr0, capacity, pass;
  uint32_t (*entry)[3];
};
// The gain-map request: kind, table select and the byte arrays of maps C,
// D and of a six-entry map B source (each may be null).
struct rfa_rxdco_gain_req {
  uint8_t kind, hdr1, table_sel, hdr3;
  const uint8_t* map_c;
  const uint8_t* map_d;
  const uint8_t* map_b;
};
// DC-offset table record (slots 6 and 7): byte 1 tag, 2 chain, 3 selector,
// 4 extra entries per table-1 position, 7 one entry per position, 8 code X,
// 10 code Y; u32 arrays at 12 (table-1 first codes, 60), 252 (second codes),
// 492 (table-2 first codes, 64) and 748 (second codes).
enum : uint32_t {
  RFA_DCO_REC_TAG = 1,
  RFA_DCO_REC_CHAIN = 2,
  RFA_DCO_REC_SEL = 3,
  RFA_DCO_REC_EXTRA = 4,
  RFA_DCO_REC_SINGLE = 7,
  RFA_DCO_REC_CODE_X = 8,
  RFA_DCO_REC_CODE_Y = 10,
  RFA_DCO_REC_T1_FIRST = 12,
  RFA_DCO_REC_T1_SECOND = 252,
  RFA_DCO_REC_T2_FIRST = 492,
  RFA_DCO_REC_T2_SECOND = 748,
  RFA_DCO_REC_BYTES = 1004,
  RFA_DCO_T1_ENTRIES = 60,
  RFA_DCO_T2_ENTRIES = 64,
  // Field record (slot 8): chain, selector, code X, code Y, byte 4, tag.
  RFA_DCO_FIELD_BYTES = 6,
  // Read-back request (slot 13): mode index at 6, u16 chain mask at 8, selector at 12.
  RFA_DCO_RB_MODE = 6,
  RFA_DCO_RB_MASK = 8,
  RFA_DCO_RB_SEL = 12,
  RFA_DCO_RB_REQ_BYTES = 13,
  // Read-back result: a block per chain at c * 1008: code X at 8, code Y
  // at 16, table-1 codes at 24 and 264, table-2 codes at 504 and 760.
  RFA_DCO_RB_BLOCK = 1008,
  RFA_DCO_RB_CODE_X = 8,
  RFA_DCO_RB_CODE_Y = 16,
  RFA_DCO_RB_T1_FIRST = 24,
  RFA_DCO_RB_T1_SECOND = 264,
  RFA_DCO_RB_T2_FIRST = 504,
  RFA_DCO_RB_T2_SECOND = 760,
  RFA_DCO_RB_BYTES = 8 + 2 * RFA_DCO_RB_BLOCK,
  // DAC request (slot 3): bytes 2, 9 and 12-15 in every variant, 48 on 0x4019.
  RFA_DCO_DAC_REQ_BYTES = 49,
};
struct rf_chip_rxdco_ops {
  void (*set_cal_path)(uint32_t path);                                      // 0
  void (*set_cal_mode)(uint32_t mode, uint32_t sel, uint32_t chain_sel);    // 1
  uint32_t (*set_chain_bit12)(uint32_t chain_sel, uint32_t value);          // 2
  // 3: request bytes 2 chain select, 9 word select, 12-15 the X/Y fields
  void (*override_dac_codes)(const uint8_t* req, uint16_t a1, uint16_t a2, uint16_t a3, uint16_t a4);
  void (*setup_front_end)(uint32_t chain_sel, uint32_t sel, uint32_t mode);  // 4
  uint32_t (*write_gain_maps)(const rfa_rxdco_gain_req* req);               // 5
  uint32_t (*write_dco_table)(const uint8_t* rec);                          // 6 (RFA_DCO_REC_BYTES)
  uint32_t (*write_dco_table_short)(const uint8_t* rec);                    // 7 (RFA_DCO_REC_BYTES)
  uint32_t (*set_dco_fields)(const uint8_t* rec, uint32_t arg);             // 8 (RFA_DCO_FIELD_BYTES)
  void (*list_backup_regs)(const rfa_rxdco_backup_list* list, uint8_t* count);  // 9
  uint32_t (*set_dac_override)(uint32_t chain_mask, uint32_t release);      // 10
  void (*set_ctrl_bit25)(uint32_t value);                                   // 11
  void (*init)(uint32_t table_flag, uint32_t chain_mask);                   // 12
  uint32_t (*read_dco_table)(const uint8_t* req, uint8_t* out);             // 13 (RFA_DCO_RB_BYTES)
  uint32_t (*set_loopback_atten)(const uint8_t* req);                       // 14: class 0, flag 1, kind 7
  void (*set_cal_path_loopback)(uint32_t path, uint32_t loopback);          // 15
};

// The variant tables of each group (default family, 0x4007, 0x4019; the
// efuse group has no 0x4019 table: that chip keeps the default one).
extern const rf_chip_config_ops rf_chip_config_ops_default, rf_chip_config_ops_4007, rf_chip_config_ops_4019;
extern const rf_chip_fe_ops rf_chip_fe_ops_default, rf_chip_fe_ops_4007, rf_chip_fe_ops_4019;
extern const rf_chip_efuse_ops rf_chip_efuse_ops_default, rf_chip_efuse_ops_4007;
extern const rf_chip_btcoex_ops rf_chip_btcoex_ops_default, rf_chip_btcoex_ops_4007, rf_chip_btcoex_ops_4019;
extern const rf_chip_tpc_ops rf_chip_tpc_ops_default, rf_chip_tpc_ops_4007, rf_chip_tpc_ops_4019;
extern const rf_chip_regseq_ops rf_chip_regseq_ops_default, rf_chip_regseq_ops_4007, rf_chip_regseq_ops_4019;
extern const rf_chip_calsupport_ops rf_chip_calsupport_ops_default, rf_chip_calsupport_ops_4007,
    rf_chip_calsupport_ops_4019;
extern const rf_chip_bkp_ops rf_chip_bkp_ops_default, rf_chip_bkp_ops_4007, rf_chip_bkp_ops_4019;
extern const rf_chip_rfdet_ops rf_chip_rfdet_ops_default, rf_chip_rfdet_ops_4007, rf_chip_rfdet_ops_4019;
extern const rf_chip_rxdco_ops rf_chip_rxdco_ops_default, rf_chip_rxdco_ops_4007, rf_chip_rxdco_ops_4019;
