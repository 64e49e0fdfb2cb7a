// The register map of the calibration: the PHY block registers the
// calibration programs, by their offset in a PHY block (the register
// address is the block's base plus the offset), the offsets within its
// register groups, the one MAC register it reaches, and the window
// registers and block bases it shares with the PHY's chip code. The PHY's
// map (halphy/halphy_regs.h) includes this one, so every register has the
// one name given here.
#pragma once
#include <stdint.h>

#include "os/rfa_regs.h"
#include "os/wlan_bits.h"

// Register groups of a chain, chain 0 and chain 1.
constexpr uint32_t CAL_CTRL = 0x1900;  // calibration control: tone, modes, correction enables, gain map and tables
constexpr uint32_t CAL_CTRL_CHAIN1 = 0x8800;
constexpr uint32_t MEAS_CTRL = 0x5500;  // measurement control: loopback and TX-LO enables, TX-LO correction tables
constexpr uint32_t MEAS_CTRL_CHAIN1 = 0xc400;
constexpr uint32_t CAL_AUX = 0x4500;  // auxiliary calibration controls and a 16-word gain table
constexpr uint32_t CAL_AUX_CHAIN1 = 0xb400;
constexpr uint32_t MEAS_RESULT = 0x40500;  // measurement results
constexpr uint32_t MEAS_RESULT_CHAIN1 = 0x47400;
constexpr uint32_t RXGAIN_TBL = 0x100;  // receive gain table and its size
constexpr uint32_t RXGAIN_TBL_CHAIN1 = 0x7000;
// The groups by calibration table index phy * 2 + chain: phy 0's chains;
// phy 1 has none (0), and the callers map an index above 3 to entry 0.
constexpr uint32_t CAL_CTRL_GROUP[4] = {CAL_CTRL, CAL_CTRL_CHAIN1, 0, 0};
constexpr uint32_t MEAS_CTRL_GROUP[4] = {MEAS_CTRL, MEAS_CTRL_CHAIN1, 0, 0};
constexpr uint32_t CAL_AUX_GROUP[4] = {CAL_AUX, CAL_AUX_CHAIN1, 0, 0};
constexpr uint32_t MEAS_RESULT_GROUP[4] = {MEAS_RESULT, MEAS_RESULT_CHAIN1, 0, 0};
constexpr uint32_t RXGAIN_TBL_GROUP[4] = {RXGAIN_TBL, RXGAIN_TBL_CHAIN1, 0, 0};
// The transmit gain LUTs within the CAL_AUX group, by FCS table (or
// correction bank) and chain.
constexpr uint32_t CAL_AUX_GLUT[2][2] = {{0xa80, 0xb20}, {0xac0, 0xb60}};
// Offsets within a chain's CAL_CTRL group: the switch delta D (bits 18-26)
// and loop settings, the tone coefficient (bits 12-21) and DC pilot backoff
// code (bits 24-25), the tone extension, the flush word, each chain's status,
// the receive baseband gain words (two per register, the 25th alone), the IQ
// correction tables by direction and single tap, and the FCS bank above them.
constexpr uint32_t CAL_CTRL_DELTA = 0x870;
constexpr uint32_t CAL_CTRL_TONE = 0x878;
constexpr uint32_t CAL_CTRL_TONE_EXT = 0x884;
constexpr uint32_t CAL_CTRL_FLUSH = 0x864;
constexpr uint32_t CAL_CTRL_STATUS_CHAIN0 = 0x888;
constexpr uint32_t CAL_CTRL_STATUS_CHAIN1 = 0x868;
constexpr uint32_t CAL_CTRL_GAIN_WORDS = 0xa54;
constexpr uint32_t CAL_CTRL_GAIN_WORD24 = 0xa84;
constexpr uint32_t CAL_CTRL_IQ_TABLE[2][2] = {{0x4c0, 0x80}, {0x140, 0x40}};
constexpr uint32_t CAL_CTRL_FCS_BANK = 0x1c0;
// The combined calibration's words of a chain's CAL_CTRL group. Receive
// correction word 0x28 (six bits; the bits above are cleared by every
// write): bit 0 the receive correction enable, bit 3 the channel's flag 9.
constexpr uint32_t CAL_CTRL_RX_CORR = 0x28;
constexpr uint32_t CAL_CTRL_RX_CORR_BITS = 0x3f;
constexpr wlan_field32 CAL_CTRL_RX_CORR_EN = {0, 1};
constexpr wlan_field32 CAL_CTRL_RX_CORR_FLAG9 = {3, 1};
// Word 0x2c: bits 0-17 kept, bit 18 the calibration's own.
constexpr uint32_t CAL_CTRL_2C = 0x2c;
constexpr wlan_field32 CAL_CTRL_2C_KEPT = {0, 18};
constexpr wlan_field32 CAL_CTRL_2C_CAL = {18, 1};
// The loop word 0x86c: bits 0-6 the loop code (bit 0 alone as well), the
// two gain limits (+ 64), the loop fields of bits 19-22 and 23-29, bit 30
// the LO phase, bit 31.
constexpr uint32_t CAL_CTRL_LOOP = 0x86c;
constexpr wlan_field32 CAL_CTRL_LOOP_B0 = {0, 1};
constexpr wlan_field32 CAL_CTRL_LOOP_CODE = {0, 7};
constexpr wlan_field32 CAL_CTRL_LOOP_LIMIT0 = {7, 6};
constexpr wlan_field32 CAL_CTRL_LOOP_LIMIT1 = {13, 6};
constexpr wlan_field32 CAL_CTRL_LOOP_F19 = {19, 4};
constexpr wlan_field32 CAL_CTRL_LOOP_F23 = {23, 7};
constexpr wlan_field32 CAL_CTRL_LOOP_LO_PHASE = {30, 1};
constexpr wlan_field32 CAL_CTRL_LOOP_B31 = {31, 1};
// CAL_CTRL_DELTA: bits 29-31 cleared by every write; bit 27 saved and forced.
constexpr uint32_t CAL_CTRL_DELTA_BITS = 0x1fffffff;
constexpr wlan_field32 CAL_CTRL_DELTA_B27 = {27, 1};
// The DPD loopback's fields of CAL_CTRL_DELTA: bits 0-5, 6-11, 12-17, 18-26.
constexpr wlan_field32 CAL_CTRL_DELTA_F0 = {0, 6};
constexpr wlan_field32 CAL_CTRL_DELTA_F6 = {6, 6};
constexpr wlan_field32 CAL_CTRL_DELTA_F12 = {12, 6};
constexpr wlan_field32 CAL_CTRL_DELTA_F18 = {18, 9};
// CAL_CTRL_TONE: bits 0-5 and 6-11 saved and set for the loopback, bits
// 12-21 the first tone's frequency, bits 22-23 cleared by every write, bits
// 24-25 the DC pilot backoff code, bits 26-30 saved and set, bit 31 the
// transmit correction enable.
constexpr wlan_field32 CAL_CTRL_TONE_F0 = {0, 6};
constexpr wlan_field32 CAL_CTRL_TONE_F6 = {6, 6};
constexpr wlan_field32 CAL_CTRL_TONE_FREQ1 = {12, 10};
constexpr wlan_field32 CAL_CTRL_TONE_F26 = {26, 5};
constexpr wlan_field32 CAL_CTRL_TONE_CLEARED = {22, 2};
constexpr wlan_field32 CAL_CTRL_TONE_BACKOFF = {24, 2};
constexpr wlan_field32 CAL_CTRL_TONE_TX_CORR = {31, 1};
// The second and third tones (word 0x880, 22 bits) and the fourth
// (CAL_CTRL_TONE_EXT, 12 bits): each an enable bit and a 10-bit frequency.
constexpr uint32_t CAL_CTRL_TONE23 = 0x880;
constexpr uint32_t CAL_CTRL_TONE23_BITS = 0x3fffff;
constexpr wlan_field32 CAL_CTRL_TONE23_EN2 = {0, 1};
constexpr wlan_field32 CAL_CTRL_TONE23_FREQ2 = {1, 10};
constexpr wlan_field32 CAL_CTRL_TONE23_EN3 = {11, 1};
constexpr wlan_field32 CAL_CTRL_TONE23_FREQ3 = {12, 10};
constexpr uint32_t CAL_CTRL_TONE_EXT_BITS = 0xfff;
constexpr wlan_field32 CAL_CTRL_TONE_EXT_EN4 = {0, 1};
constexpr wlan_field32 CAL_CTRL_TONE_EXT_FREQ4 = {1, 10};
constexpr wlan_field32 CAL_CTRL_TONE_EXT_B11 = {11, 1};
// The measurement word 0x87c (bits 22-31 cleared by every write): bits 0-3,
// bit 5 the inverted measurement flag, bits 6 and 7 the iteration kind,
// bit 8, bits 9-10, bits 12-14, 15-16 and 17-19, bit 20 the TX-LO
// iteration, bit 21.
constexpr uint32_t CAL_CTRL_MEAS = 0x87c;
constexpr uint32_t CAL_CTRL_MEAS_BITS = 0x3fffff;
constexpr wlan_field32 CAL_CTRL_MEAS_F0 = {0, 4};
constexpr wlan_field32 CAL_CTRL_MEAS_INV = {5, 1};
constexpr wlan_field32 CAL_CTRL_MEAS_B6 = {6, 1};
constexpr wlan_field32 CAL_CTRL_MEAS_B7 = {7, 1};
constexpr wlan_field32 CAL_CTRL_MEAS_B8 = {8, 1};
constexpr wlan_field32 CAL_CTRL_MEAS_F9 = {9, 2};
constexpr wlan_field32 CAL_CTRL_MEAS_F12 = {12, 3};
constexpr wlan_field32 CAL_CTRL_MEAS_F15 = {15, 2};
constexpr wlan_field32 CAL_CTRL_MEAS_F17 = {17, 3};
constexpr wlan_field32 CAL_CTRL_MEAS_TXLO = {20, 1};
constexpr wlan_field32 CAL_CTRL_MEAS_B21 = {21, 1};
// The receive baseband gain words: two 12-bit words per register (the 25th alone).
constexpr wlan_field32 CAL_CTRL_GAIN_WORD_LO = {0, 12};
constexpr wlan_field32 CAL_CTRL_GAIN_WORD_HI = {12, 12};
constexpr uint32_t CAL_CTRL_GAIN_WORD_KEEP = 0xff000000;
// A correction table entry: the magnitude in bits 0-8, the phase in bits 9-17.
constexpr wlan_field32 CAL_CTRL_IQ_CORR_MAG = {0, 9};
constexpr wlan_field32 CAL_CTRL_IQ_CORR_PHASE = {9, 9};
// A receive gain table holds two 16-bit entries per word: the gain word
// in bits 0-11 of an entry, its receive baseband set in bits 12-15.
constexpr wlan_field32 RXGAIN_ENTRY[2] = {{0, 16}, {16, 16}};
// Offsets within a chain's MEAS_CTRL group: the TX-LO correction tables of
// each chain, digital and analog.
constexpr uint32_t MEAS_CTRL_LO_DIG[2] = {0x160, 0xec};
constexpr uint32_t MEAS_CTRL_LO_ANA[2] = {0x220, 0x1ac};
// Offsets within a chain's MEAS_RESULT group: the result select (bit 3 the
// second result word) and the measured mantissas (exponents and DC words
// above them).
constexpr uint32_t MEAS_RESULT_SEL = 0xd8;
constexpr wlan_field32 MEAS_RESULT_SEL_SECOND = {3, 1};
// Offsets within a chain's MEAS_CTRL group the combined calibration uses:
// word 0x140 (bit 31 saved) and the TX-LO word 0xd8 (bit 4 the analog and
// bit 30 the digital correction, bits 6, 7 and 31).
constexpr uint32_t MEAS_CTRL_140 = 0x140;
constexpr wlan_field32 MEAS_CTRL_140_B31 = {31, 1};
constexpr uint32_t MEAS_CTRL_TXLO = 0xd8;
constexpr wlan_field32 MEAS_CTRL_TXLO_ANA = {4, 1};
constexpr wlan_field32 MEAS_CTRL_TXLO_B6 = {6, 1};
constexpr wlan_field32 MEAS_CTRL_TXLO_B7 = {7, 1};
constexpr wlan_field32 MEAS_CTRL_TXLO_DIG = {30, 1};
constexpr wlan_field32 MEAS_CTRL_TXLO_B31 = {31, 1};
// Word 0xc8 (11 bits): bits 3-6 the loopback's measurement field.
constexpr uint32_t MEAS_CTRL_C8 = 0xc8;
constexpr uint32_t MEAS_CTRL_C8_BITS = 0x7ff;
constexpr wlan_field32 MEAS_CTRL_C8_F3 = {3, 4};
// Offsets within a chain's CAL_AUX group: word 4 (bits 0 and 13 saved),
// word 8 (bits 6, 8 and 31), word 16 (bits 27-31 cleared by every write;
// bits 23-25 saved and restored).
constexpr uint32_t CAL_AUX_4 = 4;
constexpr wlan_field32 CAL_AUX_4_B0 = {0, 1};
constexpr wlan_field32 CAL_AUX_4_B13 = {13, 1};
constexpr uint32_t CAL_AUX_8 = 8;
constexpr wlan_field32 CAL_AUX_8_B6 = {6, 1};
constexpr wlan_field32 CAL_AUX_8_B8 = {8, 1};
constexpr wlan_field32 CAL_AUX_8_B31 = {31, 1};
constexpr uint32_t CAL_AUX_16 = 16;
constexpr uint32_t CAL_AUX_16_BITS = 0x7ffffff;
constexpr wlan_field32 CAL_AUX_16_F23 = {23, 3};
constexpr uint32_t MEAS_RESULT_MANTISSA = 0xa00;
// The receive gain tables (the 5 GHz one for chain 1's band).
constexpr uint32_t PHY_RX_GAIN_TABLE = 0x400;
constexpr uint32_t PHY_RX_GAIN_TABLE_5G = 0x7200;
// RX DC-offset engine: the result banks of chain 0 (BANK1) and chain 1
// (BANK2), baseband (done flag in bit 31) and RF, and the engine's controls.
constexpr uint32_t RXDCO_BANK1_BB = 0x200;
constexpr uint32_t RXDCO_BANK1_RF = 0x300;
constexpr uint32_t RXDCO_BANK2_BB = 0x7030;
constexpr uint32_t RXDCO_BANK2_RF = 0x70a0;
constexpr uint32_t RXDCO_REG_1F0 = 0x1f0;
constexpr uint32_t RXDCO_REG_1F8 = 0x1f8;
constexpr uint32_t RXDCO_REG_1FC = 0x1fc;
constexpr uint32_t RXDCO_REG_250 = 0x250;
constexpr wlan_field32 RXDCO_250_RANGE2 = {0, 2};  // the RF ranges of chains 2 and 0
constexpr wlan_field32 RXDCO_250_RANGE0 = {2, 2};
constexpr uint32_t RXDCO_REG_254 = 0x254;
constexpr uint32_t RXDCO_REG_258 = 0x258;
constexpr uint32_t RXDCO_REG_25C = 0x25c;
constexpr uint32_t RXDCO_REG_260 = 0x260;
constexpr uint32_t RXDCO_REG_55C8 = 0x55c8;  // bits 7-10 the loopback
// The engine's fields: the pass length and its upper field (1F8), the two
// timing fields of 1F0 and 258, the gain count (254).
constexpr wlan_field32 RXDCO_1F0_LO = {0, 10};
constexpr wlan_field32 RXDCO_1F0_HI = {10, 10};
constexpr wlan_field32 RXDCO_1F8_LEN = {0, 20};
constexpr wlan_field32 RXDCO_1F8_HI = {20, 10};
constexpr wlan_field32 RXDCO_254_GAINS = {14, 5};
constexpr wlan_field32 RXDCO_258_LO = {0, 12};
constexpr wlan_field32 RXDCO_258_HI = {12, 12};
constexpr wlan_field32 RXDCO_55C8_LOOPBACK = {7, 4};
constexpr uint32_t RXDCO_REG_7160 = 0x7160;
constexpr uint32_t RXDCO_REG_46334 = 0x46334;  // in the clock block
// Measurement start; bit 11 also starts the noise-floor measurement.
constexpr uint32_t MEAS_START = MEAS_CTRL + 0xc4;
// Table selects: bit 31 the FCS table, bit 29 the band.
constexpr uint32_t PHY_TABLE_SEL = 0x5640;
constexpr wlan_field32 PHY_TABLE_SEL_FCS_TABLE = {31, 1};
constexpr wlan_field32 PHY_TABLE_SEL_BAND = {29, 1};
// The shared clock block: bits 0-1 the clock select, which is the
// bandwidth code of the current channel.
constexpr uint32_t PHY_CLK = 0x46300;
constexpr uint32_t PHY_CHAN_FLAGS = PHY_CLK + 4;
constexpr wlan_field32 PHY_CHAN_FLAGS_HALF = {5, 1};
constexpr wlan_field32 PHY_CHAN_FLAGS_QUARTER = {6, 1};
// Bit 0 PHY active, bit 1 restart.
constexpr uint32_t PHY_ACTIVATION = PHY_CLK + 8;
// Bits 0-2 the receive chain mask; bits 4-5 the loopback select.
constexpr uint32_t PHY_RX_CHAIN_SEL = PHY_CLK + 0x50;
constexpr wlan_field32 PHY_RX_CHAIN_SEL_MASK = {0, 3};
constexpr wlan_field32 PHY_RX_CHAIN_SEL_LOOPBACK = {4, 2};

// Bit 4 of the clock block's word 0x10: the OFDM exponent; word 0x14 bits
// 0-1: the sample clock select.
constexpr uint32_t PHY_OFDM_EXP = PHY_CLK + 0x10;
constexpr uint32_t PHY_CLK_SEL = PHY_CLK + 0x14;

// MAC block: receive PCU control (bit 1 receive disable, bit 3 receive hold).
constexpr uint32_t MAC_RX_PCU_CTRL = 0x111b4;
constexpr wlan_field32 MAC_RX_PCU_CTRL_DISABLE = {1, 1};
constexpr wlan_field32 MAC_RX_PCU_CTRL_HOLD = {3, 1};

// Window registers.
constexpr uint32_t WIN_PHY0_BLOCK = 0x300000;  // the PHY block of phy 0
constexpr uint32_t WIN_PHY1_BLOCK = 0x380000;  // the PHY block of phy 1
constexpr uint32_t PHY_BLOCK_LAST = 0x60150;   // the last register offset of a PHY block
constexpr uint32_t WIN_MAC0_BLOCK = 0x200000;  // the MAC block of MAC 0
// The ADC blocks of select 0 and 1: control, status, settings S1-S3 (S3
// also the index control), configuration S4, index read data S5.
constexpr uint32_t ADC0_CTRL = 0x2c2000;
constexpr uint32_t ADC1_CTRL = 0x2c201c;
constexpr uint32_t ADC_STATUS = 0x04;
constexpr uint32_t ADC_S1 = 0x08;
constexpr uint32_t ADC_S2 = 0x0c;
constexpr uint32_t ADC_S3 = 0x10;
constexpr uint32_t ADC_S4 = 0x14;
constexpr wlan_field32 ADC_S4_VALUE = {16, 16};  // the index register's value, low half kept
constexpr uint32_t ADC_S5 = 0x18;
// The DAC blocks of chain 0 and 1, and the DAC calibration's done word.
constexpr uint32_t DAC_BLOCK_0 = 0x2c3000;
constexpr uint32_t DAC_BLOCK_1 = 0x2c4000;
constexpr uint32_t DAC_DONE_REG = 0x1d604c;
// The chip's PMU word (the ADC switch) and the power manager's configuration
// word of each MAC.
constexpr uint32_t CHIP_PMU_REG = 0x2f01c4;
constexpr uint32_t PMM_CFG_MAC0 = 0x2f0828;
constexpr uint32_t PMM_CFG_MAC1 = 0x2f0858;
constexpr uint32_t SOC_CHAIN_REG_0 = 0x2c2038;  // the chains' DAC and clock bits of SoC family 4 devices 14 and 11
constexpr uint32_t SOC_CHAIN_REG_1 = 0x2c203c;
constexpr uint32_t PMM_CLK_STATUS = 0x80168;  // power-manager clock status and the ADC clock request
constexpr uint32_t CHIP_CLK_REG = 0x2c0058;   // RF bus clock of chain 0 (bit 6)
constexpr uint32_t CHIP_CLK_REG_CHAIN1 = 0x2c1058;  // and of chain 1
// The RF side's power and loopback select: the calibration's loopback
// select, the retention bits around sleep, the hardware mode's PMU bits.
constexpr uint32_t RF_RET_REG = 0x2f0050;
// The RF window registers the combined calibration sets up are the RF
// map's (os/rfa_regs.h): RFA_CHAIN0_PATH_MODE, RFA_CHAIN0_CAL_84,
// RFA_CHAIN0_CODES_88, RFA_CHAIN0_CAL_484 and RFA_TOP_CTRL_PEMBER.
