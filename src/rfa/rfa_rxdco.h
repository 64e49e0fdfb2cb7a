// What the three variants' RX DC-offset files share: the default family's
// DC-offset slots that the other tables reuse, and the record and
// correction-word helpers of the table loads.
#pragma once
#include <stdint.h>
#include <string.h>

#include "rfa/rfa_api.h"
#include "os/rfa_regs.h"

inline uint32_t rfa_rec_u32(const uint8_t* rec, uint32_t off) {
  uint32_t v;
  memcpy(&v, rec + off, 4);
  return v;
}
inline void rfa_out_u32(uint8_t* out, uint32_t off, uint32_t v) { memcpy(out + off, &v, 4); }
// A correction word: first code in bits 9-17, second code in bits 0-8.
inline uint32_t rfa_dco_word(uint32_t first, uint32_t second) { return (first & 0x1FF) << 9 | (second & 0x1FF); }
// Entry k of a record's table (first codes at `first_off`, second codes at `second_off`).
inline uint32_t rfa_dco_entry(const uint8_t* rec, uint32_t first_off, uint32_t second_off, uint32_t k) {
  return rfa_dco_word(rfa_rec_u32(rec, first_off + 4 * k), rfa_rec_u32(rec, second_off + 4 * k));
}

// Default-family slots the 0x4007 and 0x4019 tables share.
uint32_t halphy_rfa_rxdco_device_WriteDcoTableShort(const uint8_t* rec);
uint32_t halphy_rfa_rxdco_device_ReadDcoTable(const uint8_t* req, uint8_t* out);
void halphy_rfa_rxdco_device_SetCtrlBit25(uint32_t value);
uint32_t halphy_rfa_rxdco_device_WriteGainMaps(const rfa_rxdco_gain_req* req);
// Slot 3's steps for one chain (0 or 1).
void halphy_rfa_rxdco_override_chain(const uint8_t* req, uint32_t chain, uint16_t a1, uint16_t a2, uint16_t a3,
                                     uint16_t a4);
// The board flag word (board-data bytes 519-522, little-endian).
uint32_t rfa_board_flag_word(void);
// Whether the driver runs the cold-boot calibration (driver mode 5).
bool rfa_cold_boot_cal(void);
// The full table load (slot 6) of the default family, or of 0x4007 (no
// chain offset, every entry to bank 0); 0 for a refused record.
uint32_t rfa_rxdco_load_full(const uint8_t* rec, bool dorvana);
// Default-family slots the 0x4007 table shares or wraps.
uint32_t halphy_rfa_rxdco_device_SetDcoFields(const uint8_t* rec, uint32_t arg);
uint32_t halphy_rfa_rxdco_device_SetDacOverride(uint32_t chain_mask, uint32_t release);
void halphy_rfa_rxdco_device_Init(uint32_t table_flag, uint32_t chain_mask);
