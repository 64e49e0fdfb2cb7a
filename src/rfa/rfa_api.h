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

// ---- identity ----------------------------------------------------------------------------
// The RF chip id, read once and cached.
uint32_t halphy_rfa_config_device_GetChipId(void);
// The RF chip revision, read once and cached.
uint32_t halphy_rfa_config_device_GetChipRev(void);
// The efuse configuration word (efuse field 396); 0 on chip 0x4019.
uint32_t halphy_rfa_config_device_ReadEfuseCfg(void);
// The 16-bit part/version word, cached after the first call.
uint32_t halphy_rfa_efuse_device_GetPartVersion(void);
// The RF chip variant code; writes {revision code bits 0-15, efuse
// configuration word bits 16-31} to *rev_word.
uint32_t halphy_rfa_efuse_device_DetectChipVariant(uint32_t* rev_word);

// Logs the RF chip's front-end antenna-switch configuration (after each MAC reset).
void halphy_rfa_fem_ctrl_device_LogAntSwitchMode(void);
// Sets (level 1) or clears (level 0) the WLAN antenna-switch outputs of the
// chains of `chain_mask` and the front-end pin configuration.
void halphy_rfa_fem_ctrl_device_EnableWlanAS(uint32_t chain_mask, uint32_t level);
// Keeps (wake 0) or writes back (wake non-zero) the RF chip's four LDO registers.
void halphy_rfa_config_device_BackupRestoreLdoRegs(uint32_t wake);
// Configuration operation 15 of the RF chip, the chip reset: false when the
// chip's driver has none.
bool halphy_rfa_config_chip_reset(void);

// ---- operation tables ------------------------------------------------------------------------
// A slot whose caller in the PHY layer is not built yet.
typedef void (*rfa_op_fn)(void);

// Config group (16 slots; the 0x4007 table has no slots 12, 13 and 15).
struct rf_chip_config_ops {
  void (*set_channel)(const halphy_channel* chan, uint32_t chain_mask, uint32_t primary_idx, uint32_t flag9);  // 0
  uint32_t (*chip_id)(void);                                                                                   // 1
  uint32_t (*chip_rev)(void);                                                                                  // 2
  uint32_t (*efuse_cfg)(void);                                                                                 // 3
  uint32_t (*freq_index)(uint32_t mhz);                                                                        // 4
  rfa_op_fn op5;
  uint32_t (*rx_chain_cfg)(const halphy_channel* chan, uint32_t chain_mask, uint32_t on);                      // 6
  rfa_op_fn op7;
  uint32_t (*board_cfg_wake)(uint32_t board_byte);                                                             // 8
  void (*restore_wake)(void);                                                                                  // 9
  uint32_t (*chains_on_off)(uint32_t chain_mask, uint32_t on);                                                 // 10
  void (*pre_channel)(const halphy_channel* chan, uint32_t chain_mask, uint32_t primary_idx, uint32_t flag9);  // 11
  uint32_t (*clock_wake)(uint32_t arg);                                                                        // 12
  uintptr_t (*ieee_channel)(halphy_phy_handle* phy, uint32_t* a, uint32_t* b, uint32_t* c);                    // 13
  uint32_t (*temp_sensor_code)(uint32_t chain_mask, uint32_t chain);                                           // 14
  rfa_op_fn op15;
};
// Front-end configuration pair.
struct rf_chip_fe_ops {
  void (*config)(uint32_t tx_cap, uint32_t band, uint32_t modal1, uint32_t modal2, uint32_t op42, uint32_t op41);
  void (*config_modal)(uint32_t tx_cap, uint32_t band, uint32_t modal1);
};
// Efuse group (13 slots in the default family).
struct rf_chip_efuse_ops {
  uint32_t (*read)(uint32_t address, uint32_t count, uint32_t* buffer);  // 0
  rfa_op_fn op1, op2, op3;
  uint32_t (*chip_variant)(uint32_t arg);                                // 4
  uint32_t (*cfg_byte)(uint32_t a, uint32_t b);                          // 5
  void (*thermal_ref)(uint8_t chain, uint8_t* code, uint8_t* temperature, uint8_t* slope);  // 6
  void (*load_image)(void);                                              // 7
  uint32_t (*read_byte)(uint32_t address);                               // 8
  rfa_op_fn op9;
  void (*write_byte)(uint32_t address, uint8_t value);                   // 10
  uint32_t (*find_otp_cal_slot)(uint32_t a, uint32_t b);                 // 11
  rfa_op_fn op12;
};
// Bluetooth-coexistence group (24 slots; 17 the one-time set-up).
enum : uint32_t { RF_CHIP_BTCOEX_SLOTS = 24, RF_CHIP_BTCOEX_SETUP_SLOT = 17 };
struct rf_chip_btcoex_ops {
  rfa_op_fn slot[RF_CHIP_BTCOEX_SLOTS];
};
// Transmit-power group (10 slots).
struct rf_chip_tpc_ops {
  rfa_op_fn slot[10];
};
// Register-sequence group (4 slots).
struct rf_chip_regseq_ops {
  uintptr_t (*run)(halphy_phy_handle* phy, uint32_t index);  // 0
  rfa_op_fn op1, op2, op3;
};
// Calibration-support group (7 slots).
struct rf_chip_calsupport_ops {
  rfa_op_fn op0, op1;
  uint32_t (*cal_loopback)(uint32_t chain);  // 2
  rfa_op_fn op3, op4, op5, op6;
};
// Backup/restore group.
struct rf_chip_bkp_ops {
  uint32_t (*op0)(uint16_t chain_mask, uint8_t bw_class, uint8_t is_5ghz, uint32_t flag9);
  uint32_t (*op1)(uint32_t a, uint32_t b);
};
// RF-detector group (8 slots).
struct rf_chip_rfdet_ops {
  void (*before)(uint32_t band, uint32_t chain);   // 0
  void (*after)(uint32_t band, uint32_t chain);    // 1
  void (*arm)(uint32_t chain);                     // 2
  void (*readout)(uint32_t* w0, uint32_t* w1, uint32_t* status, uint32_t band, uint32_t chain);  // 3
  void (*record)(uint32_t band, uint32_t chain);   // 4
  uint32_t (*apply)(uint32_t band, uint32_t value, uint32_t restore, uint32_t chain);  // 5
  uint32_t (*result6)(uint32_t chain, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);  // 6
  uint32_t (*result7)(uint32_t chain, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);  // 7
};
// RX DC-offset group (16 slots).
struct rf_chip_rxdco_ops {
  uint32_t (*dac_reset)(uint32_t zero, uint32_t b);  // 0
  void (*path)(uint32_t loopback, uint32_t band, uint32_t chain_bit);          // 1
  void (*bank)(uint32_t chain_bit, uint32_t table);                            // 2
  void (*start_codes)(const uint8_t desc[16], const uint32_t codes[4]);        // 3
  void (*band_setup)(uint32_t chain_bit, uint32_t loopback, uint32_t band);    // 4
  void (*gain_lists)(const void* rec);                                         // 5
  uint32_t (*write_tables)(const void* rec, uint32_t b);  // 6
  uintptr_t (*dpd_lists)(const void* rec, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);  // 7
  uintptr_t (*ranges)(const void* rec, uint32_t b);  // 8
  // 9: appends {address, value, mask} entries and raises the count
  void (*save_regs)(uint32_t* entries, uint32_t* count, uint32_t capacity);
  uint32_t (*out_off)(uint32_t chain_mask, uint32_t mode);  // 10
  uint32_t (*out_flag)(uint32_t flag);                      // 11
  uint32_t (*out_on)(uint32_t chain_mask, uint32_t mode);   // 12
  uintptr_t (*read_back)(const void* req, void* out);       // 13
  void (*loopback_cfg)(const uint8_t rec[6]);                // 14
  void (*cal_loopback)(uint32_t loopback, uint32_t chain);   // 15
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
