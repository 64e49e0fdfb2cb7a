// Spur mitigation of the baseband chip: the board's known spurs inside a
// channel programmed into the CCK spur filter, the two single-spur OFDM
// filters referenced to the primary channel, the two-spur OFDM filter
// referenced to the band centre and the subcarrier notches, then the RF
// front end of the channel (kelvra_spurMit.cpp).
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"

enum : uint32_t {
  HALPHY_SPUR_MAX_CANDIDATES = 8,
  HALPHY_SPUR_FILTER_TYPES = 5,   // 0, 1 single OFDM, 2 two-spur OFDM, 3 notches, 4 CCK
  HALPHY_SPUR_NOTCH_ENTRIES = 8,
  // Board spur section (board-data operation 22) byte offsets.
  HALPHY_SPUR_S_22B0 = 0,
  HALPHY_SPUR_S_405A4 = 1,
  HALPHY_SPUR_S_2CC = 2,
  HALPHY_SPUR_S_FLAGS = 3,
  HALPHY_SPUR_S_FREQ_5G = 4,       // 32 x u16, 100 kHz units, 0 ends
  HALPHY_SPUR_S_STRENGTH_5G = 68,  // 32 x i8
  HALPHY_SPUR_S_FREQ_2G = 112,     // 8 x u16
  HALPHY_SPUR_S_STRENGTH_2G = 128, // 8 x i8
  HALPHY_SPUR_S_NOTCH_C = 136,
  HALPHY_SPUR_S_NOTCH_A = 137,
  HALPHY_SPUR_S_NOTCH_B = 138,
  HALPHY_SPUR_S_NOTCH_MAX = 139,
  HALPHY_SPUR_S_THRESHOLD = 140,   // + filter type, signed
  HALPHY_SPUR_S_NOTCH_ONLY_2G = 147,
  HALPHY_SPUR_S_NOTCH_ONLY_5G = 148,  // u32
  HALPHY_SPUR_SECTION_BYTES = 152,
  HALPHY_SPUR_LIST_5G = 32,
  HALPHY_SPUR_LIST_2G = 8,
  // Flags of S[3].
  HALPHY_SPUR_F_BOARD_NOTCH_LEVELS = 1u << 1,
  HALPHY_SPUR_F_BOARD_THRESHOLDS = 1u << 2,
  HALPHY_SPUR_F_IGNORE_THRESHOLD = 1u << 3,
  HALPHY_SPUR_F_DROP_AT_CENTRE = 1u << 4,
};

// One spur near the channel: frequency in 100 kHz and strength (signed).
struct halphy_spur_candidate {
  int32_t freq;
  int8_t strength;
};

// Module state: per phy whether the spur registers are initialised (0 after
// a channel with spurs, 1 after the initialisation), the notch-only byte and
// the spur-shift word (PHY 0x46304 bits 5-6) of the last channel with spurs.
extern uint32_t halphy_spurmit_regs_initialised[HALPHY_MAX_PHYS];
extern uint8_t halphy_spurmit_notch_only;
extern uint32_t halphy_spurmit_spur_shift;

// The channel's spur mitigation (enable 0: only the front-end set-up).
void halphy_spurMit_device_SetSpurMitigationOfdm_Cck(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t enable);
// The candidates within 10 MHz of the primary (|f - 10 x primary| <= 100).
uint32_t halphy_spurmit_device_CollectNear(const halphy_spur_candidate* in, halphy_spur_candidate* out, uint32_t n,
                                           const halphy_channel* chan);
// The candidates a filter type keeps (strength penalties, threshold), sorted.
uint32_t halphy_spurmit_device_FilterCandidates(uint32_t type, const halphy_spur_candidate* in, halphy_spur_candidate* out,
                                                const halphy_channel* chan, uint32_t n, const uint8_t* S);
// Selection sort: stronger first, then nearer `reference` (distance only
// with S[3] bit 3); the earlier candidate wins a full tie.
void halphy_spurmit_device_SortCandidates(const uint8_t* S, halphy_spur_candidate* list, uint32_t n, int32_t reference);
// The spur offset word of `f` from `mhz`: a 20-bit (cck) or 27-bit field,
// a negative offset as the field's two's complement of its magnitude.
uint32_t halphy_spurmit_device_FreqWord(halphy_phy_handle* phy, int32_t f, uint32_t mhz, uint32_t cck);
// The file's register writes (window addresses) and their 1-us posted-write
// wait (none with the no-wait flag set):
//   Raw: the bus write alone;
//   RegWrite: the write and the wait, for a caller that has asked for
//     register access already;
//   Checked: the write and the wait when access is allowed, else nothing;
//   Masked: (register AND keep) OR bits written as Checked writes it; returns
//     the word written, or while access is refused the word a refused read
//     would have given (nothing is read or written then).
void halphy_spurmit_device_Delay1us(void);
void halphy_spurmit_device_RegWriteRaw(uint32_t addr, uint32_t value);
void halphy_spurmit_device_RegWrite(uint32_t addr, uint32_t value);
void halphy_spurmit_device_RegWriteChecked(uint32_t addr, uint32_t value);
uint32_t halphy_spurmit_device_RegWriteMasked(uint32_t addr, uint32_t keep, uint32_t bits);
