// Transmit power control: the board-driven tables (GLUT, PLUT, ALUT) of each
// phy and chain, the per-channel set-up the reset runs, the two CLPC timers
// of phy 0, and the chip operations that program the tables and run the
// closed-loop power control (kelvra_tpc.cpp).
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"

// ---- the two operation tables -------------------------------------------------
struct halphy_tpc_board_ops_t {
  void (*BuildPdadcPowerTable)(const uint8_t* rec, uint8_t* out, uint32_t chain, uint32_t unused, int32_t off,
                               uint32_t mode);  // 0
  void (*BuildALUT)(halphy_phy_handle* phy, const uint8_t* rec, int16_t* values, uint8_t* indices, uint32_t unused,
                    uint32_t is2g, uint32_t chain);  // 1
  void (*GlutUpdate)(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t flags, uint8_t* out2,
                     uint8_t* out1, uint32_t second);  // 2
  void (*GetOnePointTpcOffset)(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t flags, uint32_t arg,
                               uint32_t zero, uint32_t clpc_mode, uint32_t second);  // 3
  void (*SetPowerCalTable)(halphy_phy_handle* phy, const halphy_channel* chan, uint16_t* out);  // 4
  uint32_t (*IsGainMissCheckEnabled)(void);                                                  // 5
  void (*SetChannelTpc)(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t flags, uint32_t arg);  // 6
};
enum : uint32_t { HALPHY_TPC_CHIP_SLOTS = 30 };
typedef void (*halphy_tpc_nop_fn)(void);
struct halphy_tpc_chip_ops_t {
  void (*SetChannelConfig)(halphy_phy_handle* phy, uint32_t mhz, uint32_t tx_mask, uint32_t is2g,
                           uint32_t clpc_mode);                          // 0
  void (*CalPdadcDcOffset)(halphy_phy_handle* phy);                      // 1
  void (*ClearGLUT)(halphy_phy_handle* phy, uint32_t s_addr);            // 2
  void (*SetDcOffsetCancellationGain)(halphy_phy_handle* phy, uint32_t chains);  // 3
  void (*ResetPdadcDcOffset)(halphy_phy_handle* phy);                    // 4
  halphy_tpc_nop_fn slot5[4];                                            // 5-8
  void (*PdadcRead)(halphy_phy_handle* phy, uint8_t out[2], uint32_t chains);  // 9
  void (*TpcCalOnChannel)(halphy_phy_handle* phy, uint32_t zero);       // 10
  halphy_tpc_nop_fn slot11[3];                                           // 11-13
  void (*GetPdetPdadc)(halphy_phy_handle* phy, uint32_t unused, uint8_t out[2], uint32_t chains);  // 14
  void (*SetPowerCalTable)(halphy_phy_handle* phy, const halphy_channel* chan, uint16_t* out);      // 15
  void (*DumpTpcStatus)(halphy_phy_handle* phy);                                                  // 16
  uint32_t (*SetForcedTxGain)(halphy_phy_handle* phy, uint32_t chain_mask, uint32_t gain, uint32_t dac_gain,
                              uint32_t pa_cfg, uint32_t enable);         // 17
  void (*ProgGLUT)(halphy_phy_handle* phy, uint32_t s_addr, uint32_t power, int32_t dac_gain, uint32_t gain,
                   uint32_t pa_cfg, uint32_t min_dg, uint32_t max_dg, int32_t clpc_err);  // 18
  void (*ProgPLUT)(halphy_phy_handle* phy, uint32_t unused, uint32_t chain, const uint8_t* table);  // 19
  void (*ProgALUT)(halphy_phy_handle* phy, uint32_t unused, const int16_t* values, const uint8_t* indices,
                   uint32_t chain, uint32_t clpc_mode);                  // 20
  uint32_t (*GetGainPaCfg)(halphy_phy_handle* phy, uint32_t is2g, uint32_t gain, uint8_t* out);  // 21
  void (*CheckGainMiss)(halphy_phy_handle* phy);                                                // 22
  void (*GetPktClpcCfg)(halphy_phy_handle* phy, uint32_t* pkt_mask, uint32_t* clpc_en, int32_t tpc,
                        uint32_t rate_class);                            // 23
  uint32_t (*GetChainPowerDelta)(uint32_t chains);                       // 24
  void (*ClpcControl)(halphy_phy_handle* phy, uint32_t on);              // 25
  uint32_t (*IsClpcSettled)(halphy_phy_handle* phy);                     // 26
  void (*MarkClpcErrorsStale)(halphy_phy_handle* phy, const uint16_t chan_pair[2]);  // 27
  uint32_t (*FindClpcError)(halphy_phy_handle* phy, uint32_t mhz, uint32_t chain, int16_t* out);  // 28
  uint32_t (*GetTxPowerReading)(halphy_phy_handle* phy, uint32_t mode, uint8_t out[2]);           // 29
};
static_assert(sizeof(halphy_tpc_chip_ops_t) == HALPHY_TPC_CHIP_SLOTS * sizeof(void*), "30 chip slots");
extern const halphy_tpc_board_ops_t halphy_tpc_board_ops;
extern const halphy_tpc_chip_ops_t halphy_tpc_chip_ops;
extern const halphy_tpc_board_ops_t* g_halphy_tpc_board_ops;
extern const halphy_tpc_chip_ops_t* g_halphy_tpc_chip_ops;

// Switches on the diagnostic messages of the TPC code (the PHY debug command sets it).
extern uint32_t tpc_dbg_log_flag;

// ---- board-driven computations ------------------------------------------------
enum : uint32_t {
  HALPHY_TPC_PAIRS = 10,
  HALPHY_TPC_REC_BYTES = 40,
  HALPHY_TPC_PLUT_BYTES = 256,
  HALPHY_TPC_ALUT_BINS = 32,
  HALPHY_TPC_GLUT_ENTRIES = 8,
  HALPHY_TPC_PIER_END = 255,
};
// 160 x log10(x) - 128 limited to 0..255, L[0] = 0.
extern const uint8_t halphy_tpc_LogTable[256];
uint32_t halphy_tpc_FindPiers(uint8_t c, const uint8_t* piers, uint32_t n, uint32_t* low, uint32_t* high);
uint32_t halphy_tpc_PierToMHz(uint8_t b, uint32_t is2g);
uint32_t halphy_tpc_device_GetClpcMode(uint32_t phy_id, uint32_t phy_mode);
void halphy_tpc_device_BuildPdadcPowerTable(const uint8_t* rec, uint8_t* out, uint32_t chain, uint32_t unused,
                                            int32_t off, uint32_t mode);
int32_t halphy_tpc_device_GetOtpPowerOffset(const uint8_t* rec, uint32_t is2g, uint32_t chain);
void halphy_tpc_device_BuildALUT(halphy_phy_handle* phy, const uint8_t* rec, int16_t* values, uint8_t* indices,
                                 uint32_t unused, uint32_t is2g, uint32_t chain);
void halphy_tpc_device_GlutUpdate(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t flags, uint8_t* out2,
                                  uint8_t* out1, uint32_t second);
void halphy_tpc_device_GetOnePointTpcOffset(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t flags,
                                            uint32_t arg, uint32_t zero, uint32_t clpc_mode, uint32_t second);
void halphy_tpc_device_SetPowerCalTable(halphy_phy_handle* phy, const halphy_channel* chan, uint16_t* out);
uint32_t halphy_tpc_device_IsGainMissCheckEnabled(void);
// The per-channel set-up keeps what each phy's tables were built from and
// skips the rebuild when a set-up finds the same inputs and the tables as
// it left them. Any other writer of the tables forgets a phy's (ignored
// while the set-up itself writes); a new board image forgets all.
void halphy_tpc_ForgetChannelTables(uint32_t phy_id);
void halphy_tpc_ForgetAllChannelTables(void);
// The GTX maximum power of (phy, chain), written by the GLUT update.
extern uint16_t halphy_tpc_gtx_max_pwr[HALPHY_MAX_PHYS][2];
// The last DPD training frequency (MHz, 0 none) and the DPD record word it
// came from: one for the system, kept across channel changes.
extern uint16_t halphy_tpc_last_dpd_freq;
extern uint32_t halphy_tpc_last_dpd_word;
extern int8_t halphy_tpc_alut_offset[2];  // [is2g]

// ---- wrappers of single chip slots ----------------------------------------------
void halphy_tpc_GetOnePointTpcOffset(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t flags,
                                     uint32_t arg, uint32_t clpc_mode, uint32_t second);
void halphy_tpc_TpcCalOnChannel(halphy_phy_handle* phy);
uint32_t halphy_tpc_SetForcedTxGain(halphy_phy_handle* phy, uint32_t chain_mask, uint32_t gain, uint32_t dac_gain,
                                    uint32_t pa_cfg, uint32_t enable);
void halphy_tpc_ProgPLUT(halphy_phy_handle* phy, uint32_t is2g, uint32_t chain, const uint8_t* table);
void halphy_tpc_DevOp20(halphy_phy_handle* phy, uint32_t is2g, const int16_t* values, const uint8_t* indices,
                        uint32_t chain, uint32_t clpc_mode);
uint32_t halphy_tpc_DevOp21(halphy_phy_handle* phy, uint32_t is2g, uint32_t gain, uint8_t* out);
void halphy_tpc_ClpcControl(halphy_phy_handle* phy, uint32_t on);
// The timer callbacks (argument: the phy handle).
void halphy_tpc_ClpcTimerCb(void* arg);
void halphy_tpc_GainMissTimerCb(void* arg);
extern uint8_t halphy_tpc_timer_running[HALPHY_MAX_PHYS][2];  // [phy][0 CLPC, 1 gain miss]

// ---- chip operations (kelvra_tpc.cpp) -------------------------------------------
void halphy_tpc_device_SetChannelConfig(halphy_phy_handle* phy, uint32_t mhz, uint32_t tx_mask, uint32_t is2g,
                                        uint32_t clpc_mode);
void halphy_tpc_device_CalPdadcDcOffset(halphy_phy_handle* phy);
void halphy_tpc_device_ClearGLUT(halphy_phy_handle* phy, uint32_t s_addr);
// A fold of the phy's GLUT words and the ends of its PLUT and ALUT (the
// tables of its current FCS set, every chain of the phy).
uint32_t halphy_tpc_device_TableSignature(halphy_phy_handle* phy);
void halphy_tpc_device_SetDcOffsetCancellationGain(halphy_phy_handle* phy, uint32_t chains);
void halphy_tpc_device_ResetPdadcDcOffset(halphy_phy_handle* phy);
void halphy_tpc_device_Nop(void);
void halphy_tpc_device_PdadcRead(halphy_phy_handle* phy, uint8_t out[2], uint32_t chains);
void halphy_tpc_device_TpcCalOnChannel(halphy_phy_handle* phy, uint32_t zero);
void halphy_tpc_device_GetPdetPdadc(halphy_phy_handle* phy, uint32_t unused, uint8_t out[2], uint32_t chains);
void halphy_tpc_device_DumpTpcStatus(halphy_phy_handle* phy);
uint32_t halphy_tpc_device_SetForcedTxGain(halphy_phy_handle* phy, uint32_t chain_mask, uint32_t gain,
                                           uint32_t dac_gain, uint32_t pa_cfg, uint32_t enable);
void halphy_tpc_device_ProgGLUT(halphy_phy_handle* phy, uint32_t s_addr, uint32_t power, int32_t dac_gain,
                                uint32_t gain, uint32_t pa_cfg, uint32_t min_dg, uint32_t max_dg, int32_t clpc_err);
void halphy_tpc_device_ProgPLUT(halphy_phy_handle* phy, uint32_t unused, uint32_t chain, const uint8_t* table);
void halphy_tpc_device_ProgALUT(halphy_phy_handle* phy, uint32_t unused, const int16_t* values,
                                const uint8_t* indices, uint32_t chain, uint32_t clpc_mode);
uint32_t halphy_tpc_device_GetGainPaCfg(halphy_phy_handle* phy, uint32_t is2g, uint32_t gain, uint8_t* out);
void halphy_tpc_device_CheckGainMiss(halphy_phy_handle* phy);
// The per-packet CLPC decision of one rate series: *clpc_en 0 sends it
// without CLPC; *pkt_mask may become 3.
void halphy_tpc_device_GetPktClpcCfg(halphy_phy_handle* phy, uint32_t* pkt_mask, uint32_t* clpc_en, int32_t tpc,
                                     uint32_t rate_class);
uint32_t halphy_tpc_device_GetChainPowerDelta(uint32_t chains);
void halphy_tpc_device_ClpcControl(halphy_phy_handle* phy, uint32_t on);
uint32_t halphy_tpc_device_IsClpcSettled(halphy_phy_handle* phy);
uint32_t halphy_tpc_device_FindClpcError(halphy_phy_handle* phy, uint32_t mhz, uint32_t chain, int16_t* out);
uint32_t halphy_tpc_device_GetTxPowerReading(halphy_phy_handle* phy, uint32_t mode, uint8_t out[2]);
void halphy_tpc_device_SaveClpcErrors(halphy_phy_handle* phy, const halphy_channel* rec);
void halphy_tpc_device_ClearClpcCounters(halphy_phy_handle* phy, uint32_t chain_mask);
uint32_t halphy_tpc_device_GetRfsubForFreq(uint32_t mhz, uint32_t* rfsub);
void halphy_tpc_device_SetClpcErrCommon(halphy_phy_handle* phy, uint32_t on);
void halphy_tpc_device_SetGainMissHold(halphy_phy_handle* phy, uint32_t on);

// The per-phy CLPC state of the chip operations.
struct halphy_tpc_conv_chain {
  uint8_t events;
  uint8_t wsi;
  int16_t err;
};
struct halphy_tpc_clpc_state {
  uint8_t state;                 // 2 settled, 0 converging, else the hardware's last value
  halphy_channel chan;           // the channel CLPC was switched on for
  halphy_tpc_conv_chain conv[2];
  uint8_t converged[2];
  uint32_t conv_mhz[2];
  uint32_t wsi_invalid[2];
};
extern halphy_tpc_clpc_state halphy_tpc_clpc[HALPHY_MAX_PHYS];
extern uint32_t halphy_tpc_gain_miss_hold;
extern uint32_t halphy_tpc_pkt_count;
