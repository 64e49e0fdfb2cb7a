// The register map of the PHY: one name for each register the PHY's code
// (halphy, chip/ and device/) reaches, by its offset in the block it lies in
// (a register address is the block's base plus the offset: the PHY block of
// a handle, the MAC block of the MAC it serves, or the register window
// itself). The calibration's registers come from its own map; the MAC
// abstraction's map includes this one for the registers both reach.
#pragma once
#include <stdint.h>

#include "halphy/cal/halphy_cal_regs.h"
#include "os/wlan_bits.h"
#include "os/wlan_core_regs.h"
#include "os/rfa_regs.h"

// PHY block.
// A chain-1 register lies this far above its chain-0 twin.
constexpr uint32_t PHY_CHAIN1_DELTA = 0x6f00;
constexpr uint32_t PHY_RX_OVERRIDE = 0x40594;
// PHY debug capture and test block.
constexpr uint32_t RSFD_REG_MAP_BB_PHYDBG_CONTROL1 = 0x405c8;  // control: bits 0-3 mode, bit 4 enable, bit 15
constexpr uint32_t PHYDBG_PARAMS = 0x405cc;                    // capture parameters
constexpr uint32_t PHYDBG_ADDR = 0x40600;                      // test memory address
constexpr uint32_t PHYDBG_DATA = 0x40604;                      // test memory data port
constexpr wlan_field32 PHYDBG_DATA_LO = {0, 16};               // the data port's two halves
constexpr wlan_field32 PHYDBG_DATA_HI = {16, 16};
constexpr uint32_t RSFD_REG_MAP_BB_PHYDBG_CONTROL3 = 0x40608;  // test start and busy (bit 1 capture enable, bit 27)
constexpr uint32_t PHYDBG_CAPTURE_SEL = 0x405d8;               // bit 0 capture mode, bit 3 dump half, bit 8 re-arm
// The control word's fields: the mode, the enable, bits 5-7, the capture
// trigger, bits 14 and 15 (bit 15 is cleared by every write).
constexpr wlan_field32 PHYDBG_CAPTURE_SEL_MODE = {0, 1};
constexpr wlan_field32 PHYDBG_CAPTURE_SEL_HALF = {3, 1};
constexpr wlan_field32 PHYDBG_CAPTURE_SEL_REARM = {8, 1};
constexpr wlan_field32 PHYDBG_CTRL1_MODE = {0, 4};
constexpr wlan_field32 PHYDBG_CTRL1_EN = {4, 1};
constexpr wlan_field32 PHYDBG_CTRL1_B5 = {5, 1};
constexpr wlan_field32 PHYDBG_CTRL1_B6 = {6, 1};
constexpr wlan_field32 PHYDBG_CTRL1_B7 = {7, 1};
constexpr wlan_field32 PHYDBG_CTRL1_GEN_A = {6, 2};      // the test-signal generator's value a (bits 6-7)
constexpr wlan_field32 PHYDBG_CTRL1_TRIGGER = {8, 6};
constexpr wlan_field32 PHYDBG_CTRL1_B14 = {14, 1};
constexpr wlan_field32 PHYDBG_CTRL1_B15 = {15, 1};
// The parameters: the entry count, the playback's two values, bits 30-31.
constexpr wlan_field32 PHYDBG_PARAMS_COUNT = {0, 10};
constexpr wlan_field32 PHYDBG_PARAMS_A = {10, 10};
constexpr wlan_field32 PHYDBG_PARAMS_B = {20, 11};
constexpr wlan_field32 PHYDBG_PARAMS_B30 = {30, 1};
constexpr wlan_field32 PHYDBG_PARAMS_TOP = {30, 2};
// The test word: bit 0 start, bit 1 busy, bits 4-8, bits 9-12, bit 27 (cleared by every write).
constexpr wlan_field32 PHYDBG_CTRL3_START = {0, 1};
constexpr wlan_field32 PHYDBG_CTRL3_BUSY = {1, 1};
constexpr wlan_field32 PHYDBG_CTRL3_F4 = {4, 5};
constexpr wlan_field32 PHYDBG_CTRL3_F9 = {9, 4};
constexpr wlan_field32 PHYDBG_CTRL3_REPEAT = {12, 1};     // the generator repeats (the top bit of bits 9-12)
constexpr wlan_field32 PHYDBG_CTRL3_LENGTH = {13, 14};    // the generator's length
constexpr wlan_field32 PHYDBG_CTRL3_B27 = {27, 1};
// Trace and history memories (1024 bytes each).
constexpr uint32_t PHY_TRACE_MEM_0 = 0x40f00;
constexpr uint32_t PHY_TRACE_MEM_1 = 0x47e00;
// History memory controls: bit 0 enable, bit 1 write, bit 7.
constexpr uint32_t PHY_MEM_CTRL_A = 0x2800;
constexpr uint32_t PHY_MEM_CTRL_B = 0x9700;
constexpr wlan_field32 PHY_MEM_CTRL_EN = {0, 1};
constexpr wlan_field32 PHY_MEM_CTRL_WRITE = {1, 1};
constexpr wlan_field32 PHY_MEM_CTRL_B7 = {7, 1};
// The playback memory's configuration.
constexpr uint32_t PHY_PLAYBACK_CFG = 0x2804;
// Transmit power control.
constexpr uint32_t PHY_TPC_2 = 0x4504;
constexpr uint32_t PHY_TPC_CTRL = 0x4508;
constexpr uint32_t PHY_TPC_17 = 0x4524;
constexpr uint32_t PHY_TPC_CFG = 0x4528;
constexpr uint32_t PHY_TPC_INIT_PWR_CFG = 0x4548;  // bits 3-5: the training's initial power index
constexpr wlan_field32 PHY_TPC_INIT_PWR_CFG_DPDTRAIN = {3, 3};  // tpc_init_pwr_cfg_dpdtrain
constexpr uint32_t PHY_TPC_STAT_4 = 0x4550;  // training power status on RF chip 0x4019
constexpr uint32_t PHY_TPC_STAT_5 = 0x4554;
constexpr uint32_t PHY_TPC_CAPTURE = 0x4564;
constexpr uint32_t PHY_TPC_CHAIN_STATUS = 0x458c;  // chain 0's status byte (chain 1's at PHY_CHAIN1_DELTA)
constexpr uint32_t PHY_TPC_FB_12 = 0x4590;
// Forced transmit gain of chain 0 (chain 1's at PHY_CHAIN1_DELTA): bits
// 10-14 gain index, 15-22 DAC gain, 23-25 PA configuration.
constexpr uint32_t PHY_TPC_FORCED_GAIN = 0x4510;
// The transmit gain table: 32 entries of one word (the 2.4 GHz table 0x80 above).
constexpr uint32_t PHY_TPC_GAIN_TABLE = 0x4600;
constexpr uint32_t PHY_TPC_GAIN_TABLE_2G = PHY_TPC_GAIN_TABLE + 0x80;
constexpr wlan_field32 PHY_TPC_GAIN_ENTRY_LO = {0, 4};
constexpr wlan_field32 PHY_TPC_GAIN_ENTRY_MID = {4, 2};
constexpr wlan_field32 PHY_TPC_GAIN_ENTRY_HI = {6, 4};
// A transmit gain word (the TPC's per-index gain words and the PAPRD
// training gain entries): PA configuration, gain index, DAC gain.
constexpr wlan_field32 PHY_TX_GAIN_WORD_PA = {0, 3};
constexpr wlan_field32 PHY_TX_GAIN_WORD_IDX = {3, 5};
constexpr wlan_field32 PHY_TX_GAIN_WORD_DAC = {8, 8};
constexpr uint32_t PHY_TPC_PLUT = 0x4780;
constexpr uint32_t PHY_TPC_GLUT = 0x4f80;
constexpr uint32_t PHY_TPC_GLUT_CHAIN1 = 0x5020;  // chain 1's saved gain LUT
constexpr uint32_t PHY_TPC_ALUT = 0x5260;
// Baseband watchdog.
constexpr uint32_t HALPHY_BB_WATCHDOG_CTRL_1 = 0x463f8;
constexpr uint32_t HALPHY_BB_WATCHDOG_CTRL_2 = 0x463fc;
// Its four status words, read and cleared together.
constexpr uint32_t BB_WDOG_STATUS_0 = 0x463f4;
constexpr uint32_t BB_WDOG_STATUS_1 = 0x46410;
constexpr uint32_t BB_WDOG_STATUS_2 = 0x4641c;
constexpr uint32_t BB_WDOG_STATUS_3 = 0x46420;
// Ranging capture configuration.
constexpr uint32_t HALPHY_RTT_CAPTURE_CFG = 0x2280;
// Ranging control (bit 2 forced; bits 6, 7-15, 16-24 the capture set-up) and
// its chain control (bit 28 fixed, bits 29-30 the chain).
constexpr uint32_t RTT_CTRL = 0x405f8;
constexpr uint32_t RTT_CHAIN_CTRL = 0x405fc;

// PAPRD registers of a PHY block; a chain-1 (B1) register lies
// PHY_CHAIN1_DELTA above its chain-0 (B0) twin.
constexpr uint32_t PAPRD_B0_CTRL0 = 0x2510;  // bit 0 enable, bit 1 0, bits 2-31 gain index of tables 0-5
constexpr uint32_t PAPRD_B0_CTRL1 = 0x2514;  // training configuration
constexpr uint32_t PAPRD_B0_CTRL2 = 0x2518;  // PA configuration of tables 0-7, bits 24-26 rfbmode
constexpr uint32_t PAPRD_B0_CTRL3 = 0x2538;  // gain index of tables 6-7, valid bits 16-23, memory-DPD bits 24-31
constexpr uint32_t PAPRD_B1_CTRL0 = PAPRD_B0_CTRL0 + PHY_CHAIN1_DELTA;
constexpr uint32_t PAPRD_B1_CTRL1 = PAPRD_B0_CTRL1 + PHY_CHAIN1_DELTA;
constexpr uint32_t PAPRD_B1_CTRL2 = PAPRD_B0_CTRL2 + PHY_CHAIN1_DELTA;
constexpr uint32_t PAPRD_B1_CTRL3 = PAPRD_B0_CTRL3 + PHY_CHAIN1_DELTA;
constexpr uint32_t PAPRD_B0_SS_GAIN0 = 0x2760;  // small-signal gain registers 0 to 2 (10-bit fields)
constexpr uint32_t PAPRD_B0_TABLE = 0x2810;     // table i at + 256 x i, 64 words
constexpr uint32_t PAPRD_TABLE_STRIDE = 256;
constexpr uint32_t PAPRD_MEM_TAP = 0x27dc;  // memory tap spacing (one register for both chains)
constexpr uint32_t PAPRD_B0_MEM_SS_GAIN0 = 0x27e0;
constexpr uint32_t PAPRD_B0_NSHIFT_MEM_0 = 0x27ec;
constexpr uint32_t PAPRD_B0_MEM_VOLTERRA_CTRL = 0x27f0;  // registers 0 to 3
constexpr uint32_t PAPRD_B0_MEM_COEFF = 0x4280;          // position p at + 80 x p, 20 words
constexpr uint32_t PAPRD_B1_MEM_COEFF = 0xb180;
constexpr uint32_t PAPRD_MEM_COEFF_STRIDE = 80;
// Training: the path enable (bit 0) and its configuration above it.
constexpr uint32_t PAPRD_TRAIN_PATH = 0x2610;
constexpr wlan_field32 PAPRD_TRAIN_PATH_CFG = {1, 31};
// The training engine's control (bits 28-30 cleared by every write) and
// its status: bit 0 done, 1 incomplete, 2 correlation error, 3 active, 4-9
// receive gain, 10-17 the AGC2 power (+ 256), 18 the AGC size.
constexpr uint32_t PAPRD_TRAIN_CTRL = 0x3414;
constexpr uint32_t PAPRD_TRAIN_STAT = 0x3430;
constexpr wlan_field32 PAPRD_TRAIN_STAT_DONE = {0, 1};
constexpr wlan_field32 PAPRD_TRAIN_STAT_INCOMPLETE = {1, 1};
constexpr wlan_field32 PAPRD_TRAIN_STAT_CORR_ERR = {2, 1};
constexpr wlan_field32 PAPRD_TRAIN_STAT_ACTIVE = {3, 1};
constexpr wlan_field32 PAPRD_TRAIN_STAT_RX_GAIN = {4, 6};
constexpr wlan_field32 PAPRD_TRAIN_STAT_AGC2 = {10, 8};
constexpr wlan_field32 PAPRD_TRAIN_STAT_AGC_SIZE = {18, 1};
// Status 3: bits 27-31 the SQ index. The DC estimate: I in bits 0-10, Q in
// 11-21 (signed). Status 4: the lowest and highest transmit levels.
constexpr uint32_t PAPRD_TRAIN_STAT3 = 0x3438;
constexpr wlan_field32 PAPRD_TRAIN_STAT3_SQ_IDX = {27, 5};
constexpr uint32_t PAPRD_DC_ESTIMATE = 0x3d44;
constexpr wlan_field32 PAPRD_DC_ESTIMATE_I = {0, 11};
constexpr wlan_field32 PAPRD_DC_ESTIMATE_Q = {11, 11};
constexpr uint32_t PAPRD_TRAIN_STAT4 = 0x3d48;
constexpr wlan_field32 PAPRD_TRAIN_STAT4_TX_MIN = {0, 12};
constexpr wlan_field32 PAPRD_TRAIN_STAT4_TX_MAX = {12, 12};
// Training levels: register A holds the level above and twice the level
// below (bits 24-31 a chip constant), register B the level three times.
constexpr uint32_t PAPRD_TRAIN_LEVEL_A = 0x3470;
constexpr wlan_field32 PAPRD_TRAIN_LEVEL_A_UP = {0, 8};
constexpr wlan_field32 PAPRD_TRAIN_LEVEL_A_DOWN = {8, 8};
constexpr wlan_field32 PAPRD_TRAIN_LEVEL_A_DOWN2 = {16, 8};
constexpr uint32_t PAPRD_TRAIN_LEVEL_B = 0x3474;
constexpr wlan_field32 PAPRD_TRAIN_LEVEL_B_0 = {0, 6};
constexpr wlan_field32 PAPRD_TRAIN_LEVEL_B_1 = {6, 6};
constexpr wlan_field32 PAPRD_TRAIN_LEVEL_B_2 = {12, 6};
// Training gain entries (transmit gain words): eight per chain, chain 1's
// PAPRD_TRAIN_GAIN_CHAIN above chain 0's.
constexpr uint32_t PAPRD_TRAIN_GAIN_ENTRY = 0x5000;
constexpr uint32_t PAPRD_TRAIN_GAIN_CHAIN = 0xa0;

// MAC block registers the PHY reaches (the receive PCU control is in the
// calibration's map).
// The two PHY-error counters.
constexpr uint32_t MAC_PHY_ERR_CNT1 = 0x1213c;
constexpr uint32_t MAC_PHY_ERR_CNT2 = 0x12148;

// Window registers.
// The power manager's wake-up control of each MAC (bit 0 enable, bits 1-10
// the wake value); the PHY's accessibility check reads it as well.
constexpr uint32_t PMM_MAC0_WAKE = 0x2F0878;
constexpr uint32_t PMM_MAC1_WAKE = 0x2F087C;
// The RF control bus of chain 0 and chain 1 (RF_BUS_CH0, RF_BUS_CH1) is the RF map's.
// Its error-handler registers, offsets in a channel's RF bus block.
constexpr uint32_t RF_BUS_CONFIG = 0x00;
constexpr uint32_t RF_BUS_STATUS = 0x04;
constexpr uint32_t RF_BUS_ERROR_STATUS = 0x08;  // bit 1 NAK, bit 2 BP timeout; written back to clear
constexpr uint32_t RF_BUS_PERROR_COUNT = 0x0c;
constexpr uint32_t RF_BUS_NAK_COUNT = 0x10;
constexpr uint32_t RF_BUS_BP_TIMEOUT_COUNT = 0x14;
constexpr uint32_t RF_BUS_RFAPB_TIMEOUT_COUNT = 0x18;
constexpr uint32_t RF_BUS_RESYNCH_REQ_COUNT = 0x20;
constexpr uint32_t RF_BUS_DROPPED_PHYCMDS_COUNT = 0x24;
constexpr uint32_t RF_BUS_MODE_TIMEOUT_COUNT = 0x34;
constexpr uint32_t RF_BUS_ARB_STATUS = 0x5c;
constexpr uint32_t RF_BUS_PHY_HW_SM_STATUS = 0x74;
constexpr uint32_t RF_BUS_PHY_HW_SM_MORE_STATUS = 0x78;
constexpr uint32_t RF_BUS_RFAPB_STATUS = 0x8c;
// The MAC trace block.
constexpr uint32_t MAC_TRC_REG_CONTROL = 0x250000;
constexpr uint32_t MAC_TRC_REG_CCMN_CRCM_ROOT_CLKGATE_DISABLE = 0x250098;
constexpr uint32_t MAC_TRC_REG_CCMN_CRCM_CLKGATE_DISABLE = 0x2500a0;
constexpr uint32_t MAC_TRC_REG_PHYDBG2AXI_0 = 0x2500d4;
constexpr uint32_t MAC_TRC_REG_PHYDBG2AXI_1 = 0x2500d8;
constexpr uint32_t MAC_TRC_REG_PHYDBG2AXI_2 = 0x2500dc;
constexpr uint32_t MAC_TRC_REG_PHYDBG2AXI_3 = 0x2500e0;

// Transmit power control: status, gain override, detector and capture
// words; the RF chip's TPC commands (RF bus of chain 0).
constexpr uint32_t PHY_TPC_STAT_1 = 0x4530;
constexpr uint32_t PHY_TPC_STAT_3 = 0x4544;
constexpr uint32_t PHY_TPC_GAIN_OVERRIDE = 0x4558;
constexpr uint32_t PHY_TPC_TWO_WAY = 0x455c;
constexpr uint32_t PHY_TPC_CAPTURE_READ = 0x456c;
constexpr uint32_t PHY_TPC_PDET_DC = 0x4580;
constexpr uint32_t PHY_TPC_PDET_SETUP = 0x4584;
constexpr wlan_field32 PHY_TPC_PDET_SETUP_LOW = {4, 5};  // bits 4-8, all set by the offset calibration
constexpr wlan_field32 PHY_TPC_PDET_SETUP_BIT9 = {9, 1};
constexpr uint32_t PHY_TPC_20 = 0x4598;
constexpr uint32_t RF_CMD_TXGAIN = 0x2c00e0;
constexpr uint32_t RF_CMD_TPCSTOP = 0x2c0104;
constexpr uint32_t RF_CMD_TPCRB = 0x2c0108;

// Reset: channel flags, receive masks and controls; the RF chip's table selects.
constexpr uint32_t PHY_CHAN_FLAGS2 = 0x5654;
constexpr wlan_field32 PHY_CHAN_FLAGS2_QUARTER_A = {6, 1};  // both set on a quarter-rate channel
constexpr wlan_field32 PHY_CHAN_FLAGS2_QUARTER_B = {5, 1};
// The bits the MAC's stop clears (4 and 31) and sets (18).
constexpr wlan_field32 PHY_CHAN_FLAGS2_BIT4 = {4, 1};
constexpr wlan_field32 PHY_CHAN_FLAGS2_BIT18 = {18, 1};
constexpr wlan_field32 PHY_CHAN_FLAGS2_BIT31 = {31, 1};
constexpr uint32_t PHY_RX_MASK2 = 0x55c0;
constexpr uint32_t PHY_TABLE_SEL2 = 0x2604;
constexpr wlan_field32 PHY_TABLE_SEL2_FCS_TABLE = {18, 1};
constexpr uint32_t PHY_RX_CTRL = 0x60104;
constexpr wlan_field32 PHY_RX_CTRL_BIT27 = {27, 1};
constexpr uint32_t PHY_SOC_RX = 0x46340;
constexpr uint32_t PHY_RX_CTRL_BIT = 0x40644;
constexpr wlan_field32 PHY_RX_CTRL_BIT_BIT4 = {4, 1};  // the bit the receive-control programming sets
// The FCS table bits of the RF chain controls (RFA_CHAIN0_CTRL, RFA_CHAIN1_CTRL) and of 0x4019's RFA_CHAIN0_LOOP_BIT.
constexpr wlan_field32 RF_TABLE_SEL_CHAIN_FCS_TABLE = {12, 1};
constexpr wlan_field32 RF_TABLE_SEL_4019_FCS_TABLE = {2, 1};

// PAPRD training: chain configuration, the training engine's
// configuration, ladders and power, loopback fields and initial values.
constexpr uint32_t PAPRD_B0_CFG0 = 0x2504;
constexpr uint32_t PAPRD_B0_CFG1 = 0x2508;
constexpr uint32_t PAPRD_B0_CFG2 = 0x250c;
constexpr uint32_t PAPRD_B0_CFG3 = 0x251c;
constexpr uint32_t PAPRD_TRAIN_RX_GAIN = 0x3418;
constexpr uint32_t PAPRD_TRAIN_CFG1 = 0x341c;
constexpr uint32_t PAPRD_TRAIN_CFG2 = 0x3420;
constexpr uint32_t PAPRD_TRAIN_CFG3 = 0x3424;
constexpr uint32_t PAPRD_TRAIN_CFG4 = 0x3428;
constexpr uint32_t PAPRD_LADDER_A = 0x343c;
constexpr uint32_t PAPRD_LADDER_B = 0x3aa0;
constexpr uint32_t PAPRD_TABLE_IDX_0 = 0x3460;
constexpr uint32_t PAPRD_TRAIN_MODE = 0x59d0;
constexpr uint32_t PAPRD_B0_LB_FIELDS = 0x276c;
constexpr uint32_t PAPRD_B1_LB_FIELDS = 0x966c;
constexpr uint32_t PAPRD_B0_INIT_REGS = 0x27b8;
constexpr uint32_t PAPRD_B1_INIT_REGS = 0x96b8;
constexpr uint32_t PAPRD_INIT_DONE = 0x2544;
constexpr uint32_t PAPRD_LEVEL_AUX = 0x4633c;

// Channel set-up: the delta-slope coefficients and channel 14's filter registers.
constexpr uint32_t PHY_DS_FREQ = 0x2c0;
constexpr uint32_t PHY_DS_A = 0x40590;  // bits 17 and up mantissa A, 13-16 exponent A
constexpr uint32_t PHY_DS_B = 0x40514;  // bits 4-18 mantissa B, 0-3 exponent B
constexpr uint32_t PHY_DS_ADJ_A = 0x40634;  // bits 22-30, 13-21, 0-12: a1, a2, a3
constexpr uint32_t PHY_DS_ADJ_B = 0x40630;  // the same with b1, b2, b3
constexpr uint32_t PHY_DS_OFF = 0x40638;  // bits 15-19, 10-14, 0-9: o1, o2, o3; bit 20 valid
constexpr uint32_t PHY_CH14_CTRL = 0x46594;
constexpr wlan_field32 PHY_CH14_CTRL_BOARD = {6, 3};  // the board's field
constexpr uint32_t PHY_CH14_0 = 0x46598;
constexpr uint32_t PHY_CH14_1 = 0x4659c;
constexpr uint32_t PHY_CH14_2 = 0x465a0;
constexpr uint32_t PHY_CH14_FIX = 0x564c;

// Board data. Offsets in a chain's receive gain group (RXGAIN_TBL,
// RXGAIN_TBL_CHAIN1): attenuation words and the minimum-CCA word.
constexpr uint32_t PHY_GROUP_ATTEN_C = 0x4;
constexpr wlan_field32 PHY_GROUP_ATTEN_C_VALUE = {18, 7};
constexpr uint32_t PHY_GROUP_ATTEN = 0x18;
constexpr wlan_field32 PHY_GROUP_ATTEN_A = {0, 6};
constexpr wlan_field32 PHY_GROUP_ATTEN_B = {12, 7};
constexpr wlan_field32 PHY_GROUP_ATTEN_D = {24, 5};
constexpr uint32_t PHY_GROUP_MIN_CCA = 0x20;
// The noise-floor and CCA word of chain 0 (chain 1's at PHY_CHAIN1_DELTA;
// the board's override writes bits 12-19), the board's second override (three
// bytes), the gain rows and their nibbles.
constexpr uint32_t PHY_NF_CCA = 0x11c;
constexpr wlan_field32 PHY_NF_CCA_OVERRIDE = {12, 8};
constexpr uint32_t PHY_REG_OVERRIDE_B = 0x27c;
constexpr wlan_field32 PHY_REG_OVERRIDE_B_0 = {0, 8};
constexpr wlan_field32 PHY_REG_OVERRIDE_B_1 = {8, 8};
constexpr wlan_field32 PHY_REG_OVERRIDE_B_2 = {16, 8};
constexpr uint32_t PHY_GAIN_NIBBLE = 0x2638;
constexpr uint32_t PHY_GAIN_ROW_A = 0x263c;
constexpr uint32_t PHY_GAIN_ROW_B = 0x264c;
constexpr uint32_t PHY_GAIN_ROW_A3 = 0x265c;
constexpr uint32_t PHY_GAIN_ROW_B3 = 0x2660;
constexpr uint32_t PHY_GAIN_SHARED = 0x2664;
constexpr uint32_t PHY_GAIN_PAIRS = 0x2668;
constexpr wlan_field32 PHY_GAIN_PAIRS_B = {8, 8};  // row B's byte, then row A's
constexpr wlan_field32 PHY_GAIN_PAIRS_A = {16, 8};
// Per-chain power records, closed-loop power control and thermal words.
constexpr uint32_t PHY_REC_CHAIN0_A = 0x450c;
constexpr uint32_t PHY_REC_CHAIN0_B = 0x454c;
constexpr uint32_t PHY_CLPC_CHAIN0 = 0x4560;
constexpr uint32_t PHY_REC_CHAIN1_A = 0xb40c;
constexpr uint32_t PHY_REC_CHAIN1_B = 0xb44c;
constexpr uint32_t PHY_THERM_CHAIN1 = 0xb454;
constexpr uint32_t PHY_CLPC_CHAIN1 = 0xb460;
constexpr uint32_t PHY_TIMED_STATUS1 = 0xb490;
constexpr uint32_t PHY_GAIN_WORD = 0x465ac;
constexpr wlan_field32 PHY_GAIN_WORD_BOARD = {16, 10};  // the board's gain word
// The constant register tables (88 words each).
constexpr uint32_t PHY_CONST_TABLE_A = 0x46600;
constexpr uint32_t PHY_CONST_TABLE_B = 0x4d500;
// SAR limits: bit 0 enable, bits 1-7 chain 0, bits 8-14 chain 1.
constexpr uint32_t PHY_SAR = 0x5464;
constexpr uint32_t PHY_SAR_BITS = 0x7fff;
constexpr wlan_field32 PHY_SAR_EN = {0, 1};
constexpr wlan_field32 PHY_SAR_CHAIN0 = {1, 7};  // as the board's defaults fill it
constexpr wlan_field32 PHY_SAR_CHAIN1 = {8, 7};
constexpr wlan_field32 PHY_SAR_LIMIT0 = {1, 6};  // a chain's limit (at most 63)
constexpr wlan_field32 PHY_SAR_LIMIT1 = {8, 6};
// Window registers the board data programs.
constexpr uint32_t WIN_FLAG27_A = 0x801b0;
constexpr uint32_t WIN_FLAG27_B = 0x801b4;
// (and the RF map's WIN_2G_A, WIN_2G_B)
constexpr uint32_t HWMODE_CTRL_REG = DAC_BLOCK_0 + 0x14;  // bit 2: the DBS hardware mode
constexpr uint32_t WIN_RFBUS_B = DAC_BLOCK_1 + 0x14;

// Beamforming and group-id control.
constexpr uint32_t TXBF_CTRL = 0x5e004;
constexpr uint32_t GID_POS_BASE = 0x40554;  // 16 two-bit user positions per word
// Coexistence: mode and control words, the LNA gain word.
constexpr uint32_t COEX_MODE_REG = 0x405b4;
constexpr uint32_t COEX_CTRL_REG = 0x154;
constexpr uint32_t GAIN_LNA_REG = 0x144;
// The RF bus's indirect register access, offsets in a channel's RF bus
// block: index (bits 1-8), value, go.
constexpr uint32_t BUS_INDEX_REG = 0x60;
constexpr uint32_t BUS_VALUE_REG = 0x64;
constexpr uint32_t BUS_GO_REG = 0x68;
// Coexistence window words: phy 0's gain control, LNA word and gain table,
// (the RF side's coexistence registers are the RF map's front-end pin words).
constexpr uint32_t COEX_GAIN_CTRL = WIN_PHY0_BLOCK + 0x13c;
constexpr uint32_t COEX_LNA_LOG_REG = WIN_PHY0_BLOCK + GAIN_LNA_REG;
constexpr uint32_t GAIN_TABLE_BASE = WIN_PHY0_BLOCK + PHY_RX_GAIN_TABLE;
// The power detector's and the RF detector's words (PDADC_*, RFDET_TRIM_*) are the RF map's.

// Receive gain control of chain 0 (the _B twins chain 1's): control, the
// forced gain (whose low bits also drive the state recorder and the AGC
// history read), and a test-mode word.
constexpr uint32_t RXG_CTRL = 0x104;
constexpr uint32_t RXG_CTRL_B = 0x7004;
constexpr uint32_t RXG_FORCE = 0x108;
constexpr uint32_t RXG_FORCE_B = 0x7008;
constexpr uint32_t RXG_1B0 = 0x1b0;
constexpr uint32_t RXG_70B0 = 0x70b0;
// Calibration hand-over, retention around sleep and the CCK blocker.
constexpr uint32_t CAL_CTRL_REG = 0x55d8;
constexpr wlan_field32 CAL_CTRL_REG_BIT4 = {4, 1};
constexpr wlan_field32 CAL_CTRL_REG_BIT30 = {30, 1};
constexpr wlan_field32 CAL_CTRL_REG_BIT31 = {31, 1};
constexpr uint32_t CAL_AUX_REG = 0x2178;   // also the ranging transmit select
constexpr uint32_t PHY_SLEEP_RX_CHAIN = 0x1928;  // also the calibration mode and the ranging receive select
constexpr wlan_field32 PHY_SLEEP_RX_CHAIN_BIT3 = {3, 1};  // set at sleep entry
constexpr uint32_t PHY_SLEEP_CTRL = 0x174;      // retention around sleep
constexpr wlan_field32 PHY_SLEEP_CTRL_SLEEP = {17, 1};
constexpr uint32_t RET_REQ_REG = 0x1c4;
constexpr uint32_t RET_REQ_REG2 = 0x1cc;  // also the spectral scan's configuration bits
constexpr uint32_t CCK_REG = 0x2d4;       // bit 0 CCK enable
// Noise immunity: the thresholds each immunity operation moves.
constexpr uint32_t ANI_THR4_REG = 0x110;
constexpr uint32_t ANI_THR4_LOW_REG = 0x1c0;
constexpr uint32_t ANI_THR5_REG = 0x40598;  // bits 1-7 and 8-14 operation 5, bits 16-22 operation 14
constexpr uint32_t ANI_ENABLE9_REG = 0x2274;
constexpr uint32_t ANI_THR15_REG = 0x17c;
constexpr uint32_t ANI_CCK_REG = 0x2d0;
constexpr uint32_t ANI_MAX_BIT_REG = 0x180;
constexpr uint32_t ANI_MAX_188_REG = 0x188;
// The spectral scan's configuration words; it writes ANI_MAX_BIT_REG as well.
constexpr uint32_t PHY_SPECTRAL_CFG_194 = 0x194;
constexpr uint32_t PHY_SPECTRAL_CFG_198 = 0x198;
constexpr uint32_t PHY_SPECTRAL_CFG_18C = 0x18c;
constexpr uint32_t PHY_SPECTRAL_CFG_19C = 0x19c;
// AGC history: the read control and the two history regions.
constexpr uint32_t AGC_HIST_READ_CTRL = 0x1d8;  // bit 3 read
constexpr uint32_t AGC_HIST_BASE_2 = 0x41300;
constexpr uint32_t AGC_HIST_BASE_4 = 0x48200;
constexpr uint32_t PHYDBG_TEST_EXTRA = 0x4060c;
// The state-machine recorder's control and configuration.
constexpr uint32_t SMREC_CTRL = 0x46380;
constexpr wlan_field32 SMREC_CTRL_EN = {0, 1};
constexpr uint32_t SMREC_CFG = 0x46384;
constexpr wlan_field32 SMREC_CFG_LAST_ENTRY = {24, 8};  // the recorder's last entry address
// The configuration fields: bits 0-14 (of them bits 10-14 alone), bit 15,
// bit 16 and bits 17-23.
constexpr wlan_field32 SMREC_CFG_LOW = {0, 15};
constexpr wlan_field32 SMREC_CFG_MID = {10, 5};
constexpr wlan_field32 SMREC_CFG_BIT15 = {15, 1};
constexpr wlan_field32 SMREC_CFG_BIT16 = {16, 1};
constexpr wlan_field32 SMREC_CFG_HIGH = {17, 7};
// Further recorder words the register retention's MAC restore sets again.
constexpr uint32_t SMREC_REG_8C = 0x4638c;
constexpr uint32_t SMREC_REG_90 = 0x46390;
constexpr uint32_t SMREC_REG_94 = 0x46394;

// Spur mitigation: the CCK filter, the OFDM spur controls and frequency
// words (phy 0 keeps a copy of the count and words at 0x9070), the notch
// enable, and the notch registers (A and B: two entries per register, C:
// one).
constexpr uint32_t SPUR_CCK_FILTER = 0x2cc;
constexpr uint32_t SPUR_OFDM_CTRL = 0x405a0;
constexpr uint32_t SPUR_MASK_CTRL = 0x405a4;
constexpr uint32_t SPUR_RX_MASK_CTRL = 0x22b0;
constexpr uint32_t SPUR_FREQ_WORD = 0x22b4;
constexpr uint32_t SPUR_COUNT = 0x22b8;
constexpr uint32_t SPUR_FREQ_1 = 0x22bc;
constexpr uint32_t SPUR_FREQ_2 = 0x22c0;
constexpr uint32_t SPUR_RX_ENABLE = 0x1b4;  // bit 22
constexpr uint32_t SPUR_NOTCH_ENABLE = 0x40588;  // bit 24
constexpr uint32_t SPUR_COUNT_PHY0 = 0x9070;
constexpr uint32_t SPUR_FREQ_1_PHY0 = 0x9074;
constexpr uint32_t SPUR_FREQ_2_PHY0 = 0x9078;
constexpr uint32_t SPUR_NOTCH_A[4] = {0x4050c, 0x4052c, 0x4053c, 0x4054c};
constexpr uint32_t SPUR_NOTCH_B[4] = {0x40510, 0x40530, 0x40540, 0x40550};
constexpr uint32_t SPUR_NOTCH_C[8] = {0x40504, 0x40508, 0x40524, 0x40528, 0x40534, 0x40538, 0x40544, 0x40548};

// PAPRD capture: the memory capture's log mode, the quality sums and bin
// words, the SQ value.
constexpr uint32_t CF_PAPRD_MEM_CAP_LOGMODE = 0x342c;
constexpr uint32_t PAPRD_QUALITY_SUM = 0x3478;
constexpr uint32_t PAPRD_BIN_WORD1 = 0x349c;
constexpr uint32_t PAPRD_BIN_WORD2 = 0x34a0;
constexpr uint32_t PAPRD_BIN_WORD3 = 0x369c;
constexpr uint32_t PAPRD_QUALITY_AUX_0 = 0x3adc;
constexpr uint32_t PAPRD_QUALITY_AUX_1 = 0x3ae0;
constexpr uint32_t PAPRD_SQ_VALUE = 0x3d4c;
// The memory capture's bus address words (window; bit 31 an error), the
// second in test mode.
constexpr uint32_t MAC_TRC_AXI1_LOW_BITS = 0x1f0078;
constexpr uint32_t MAC_TRC_AXI1_TEST_LOW_BITS = 0x5f0078;

// The cold-boot training frame's preparation: the transmit word (bits 5-7,
// 10-12, 14-17, 25-29 cleared, bit 28 set) and the receive level word
// (bits 15-20 and 21-26), beside ANI_THR5_REG and ANI_ENABLE9_REG.
constexpr uint32_t PAPRD_FRAME_TX_PREP = 0x46360;
constexpr wlan_field32 PAPRD_FRAME_TX_PREP_BIT28 = {28, 1};
constexpr uint32_t PAPRD_FRAME_RX_LEVELS = 0x4059c;

// The four words the channel application fixes on SoCs other than family 4
// devices 0 and 1 (under the phy lock, after the retention requests).
constexpr uint32_t PHY_CHAN_FIX_A = 0x5e010;  // bit 22 set, the bits of 0xbc000f kept
constexpr wlan_field32 PHY_CHAN_FIX_A_BIT22 = {22, 1};
constexpr uint32_t PHY_CHAN_FIX_B = 0x40650;
constexpr uint32_t PHY_CHAN_FIX_C = 0x46330;  // bits 0-9 kept, 0x1800 set
constexpr uint32_t PHY_CHAN_FIX_D = 0x5e124;  // bits 0-11 kept, 0x72000 set

// RF chip 0x4019: the two channel words (window) its channel programming
// updates after the fixed pairs.
// (0x4019's RF channel words RF_4019_CHAN_WORD_A and _B are the RF map's)
