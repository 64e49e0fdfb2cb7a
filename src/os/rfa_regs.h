// The register map of the RF companion chip: one name for each register
// and block of the chip's window that the drivers of the three variants
// (the default family, 0x4007 and 0x4019) reach, by its window offset.
// Where the variants put different functions behind one word, the word is
// named by its place and the comment says what each variant keeps there.
// Offsets inside a block (a chain's control words, a synthesiser's fields,
// the coexistence and power-control blocks' words) stay with the code that
// walks the block. It sits with the platform's shared maps because the
// calibration, below the RF drivers, programs some of these words as well;
// the PHY's map includes it for the RF words the PHY programs itself.
#pragma once
#include <stdint.h>

#include "os/wlan_bits.h"

// ---- the chip's window ---------------------------------------------------------------------
constexpr uint32_t RFA_WINDOW = 0x280000;  // the chip's window starts here (dumped whole)

// ---- efuse, identity and clock block (0x280000) ------------------------------------------------
constexpr uint32_t RFA_EFUSE_PROG_ENABLE_B = 0x280000;
constexpr uint32_t RFA_EFUSE_PROG_COMPLEMENT = 0x28000C;
constexpr uint32_t RFA_EFUSE_PROG_ENABLE_A = 0x280034;
constexpr uint32_t RFA_CAL_SEQ_23C = 0x28023C;  // 0x4019's calibration set-up word
constexpr uint32_t RFA_CONV_CLK = 0x280438;     // converter clock: bits 0-19 and 23, on bit 16
// Efuse array: byte n in the low 8 bits of the word at RFA_EFUSE_ARRAY + 4n.
constexpr uint32_t RFA_EFUSE_ARRAY = 0x280800;
constexpr uint32_t RFA_OPTION_1_4007 = 0x280828;
constexpr uint32_t RFA_OPTION_0_4007 = 0x280898;
constexpr uint32_t RFA_PACKAGE = 0x2808A4;
constexpr uint32_t RFA_PART_LOW_4007 = 0x28098C;
constexpr uint32_t RFA_PART_HIGH_4007 = 0x280990;
constexpr uint32_t RFA_PART_LOW = 0x280FF8;
constexpr uint32_t RFA_PART_HIGH = 0x280FFC;
constexpr uint32_t RFA_REG_CHIP_REV = 0x281010;
constexpr uint32_t RFA_XO_SETTLE = 0x281028;  // crystal settle time, bits 0-15
constexpr uint32_t RFA_REG_CHIP_ID = 0x28102C;
// Clock-output control and the two words it drives.
constexpr uint32_t RFA_CLK_OUT_A = 0x281404;
constexpr uint32_t RFA_CLK_OUT_B = 0x28140C;
constexpr uint32_t RFA_CLK_OUT_CTRL = 0x281428;
// Bluetooth-coexistence level words: the default family's levels A-D are
// 0x1420, 0x1424, 0x1418, 0x141C; 0x4007's are 0x1418, 0x141C, 0x1410, 0x1414.
constexpr uint32_t RFA_COEX_LEVEL_1410 = 0x281410;
constexpr uint32_t RFA_COEX_LEVEL_1414 = 0x281414;
constexpr uint32_t RFA_COEX_LEVEL_1418 = 0x281418;
constexpr uint32_t RFA_COEX_LEVEL_141C = 0x28141C;
constexpr uint32_t RFA_COEX_LEVEL_1420 = 0x281420;
constexpr uint32_t RFA_COEX_LEVEL_1424 = 0x281424;
// Antenna-switch groups: mode in bits 0-1, output in bit 2.
constexpr uint32_t RFA_ANT_SW_TXD = 0x281448;
constexpr uint32_t RFA_ANT_SW_RXD = 0x28144C;
constexpr uint32_t RFA_ANT_SW_A = 0x281450;
constexpr uint32_t RFA_ANT_SW_B = 0x281454;
// The coexistence interface blocks.
constexpr uint32_t RFA_COEX_BLOCK_PEMBER = 0x285000;
constexpr uint32_t RFA_COEX_BLOCK = 0x287000;  // the default family and 0x4007
// 0x4019's identity and coexistence words.
constexpr uint32_t RFA_REG_CHIP_REV_PEMBER = 0x28F010;
constexpr uint32_t RFA_XO_SETTLE_PEMBER = 0x28F028;
constexpr uint32_t RFA_REG_CHIP_ID_PEMBER = 0x28F02C;
constexpr uint32_t RFA_COEX_LEVEL_A_PEMBER = 0x28F420;
constexpr uint32_t RFA_COEX_LEVEL_B_PEMBER = 0x28F424;
constexpr uint32_t RFA_COEX_LEVEL_C_PEMBER = 0x28F418;
constexpr uint32_t RFA_COEX_LEVEL_D_PEMBER = 0x28F41C;

// ---- top block (0x294000) --------------------------------------------------------------------
// RF top control: bit 0 the loopback enable, bit 1 the second chain's LO
// share, bits 7-8 coexistence, bit 15 the top-control bit; also the base of
// chain 0's front-end pin block (chain 1's at RFA_PIN_CHAIN1).
constexpr uint32_t RFA_TOP_CTRL = 0x294000;
constexpr uint32_t RFA_CAL_PATH_MODE = 0x294004;  // bits 0-3 calibration path select, bit 5 mode 2
constexpr uint32_t RFA_PIN_CHAIN1 = 0x294008;
// Loopback attenuators (17-bit fields) of the combined and of the loopback calibration.
constexpr uint32_t RFA_ATTEN_COMB0 = 0x294010;
constexpr uint32_t RFA_ATTEN_COMB1 = 0x294030;
constexpr uint32_t RFA_TOP_020 = 0x294020;  // 0x4019: the request pulse's key
// The default family: chain 0's loopback attenuator; 0x4019: the request pulse.
constexpr uint32_t RFA_TOP_024 = 0x294024;
constexpr uint32_t RFA_TOP_CTRL_PEMBER = 0x294040;  // 0x4019's top control and calibration configuration
constexpr uint32_t RFA_ATTEN_LOOP1 = 0x294044;
// Front-end pin configuration words (field 0 = bits 0-1); the band switch
// is word 4 (word 2 on chip 0x4002), the pin override word 1. The
// platform's power sequence clears the top ten bits of words 2 and 4.
constexpr uint32_t RFA_FE_PIN0 = 0x294060;
constexpr uint32_t RFA_FE_PIN1 = 0x294064;
constexpr uint32_t RFA_FE_PIN2 = 0x294068;
constexpr uint32_t RFA_FE_PIN3 = 0x29406C;
constexpr uint32_t RFA_FE_PIN4 = 0x294070;
// The external front end's pin words and GPO configuration.
constexpr uint32_t AON_XFEM_PIN_CFG0 = 0x294078;
constexpr uint32_t AON_XFEM_PIN_CFG1 = 0x29407C;
constexpr uint32_t AON_XFEM_GPO_CFG = 0x294080;
constexpr uint32_t RFA_SYN_AUX_4002 = 0x294084;
// The RF detector's configuration words of branch A and B, chain 0 and 1.
constexpr uint32_t RFA_RFDET_CFG_A0 = 0x294094;
constexpr uint32_t RFA_RFDET_CFG_B0 = 0x2940A0;
constexpr uint32_t RFA_RFDET_CFG_A1 = 0x2940A4;
constexpr uint32_t RFA_RFDET_CFG_B1 = 0x2940B0;
// The power control's log words.
constexpr uint32_t RFA_TPC_LOG_FIELDS0 = 0x294098;
constexpr uint32_t RFA_TPC_LOG_FIELDS1 = 0x2940A8;
constexpr uint32_t RFA_TPC_LOG_BYTES = 0x2940BC;
constexpr uint32_t RFA_SYNTH_CHAN_PEMBER = 0x2940C8;
constexpr uint32_t RFA_SYNTH_A_PEMBER = 0x2940CC;
constexpr uint32_t RFA_TOP_CFG = 0x2940D0;
// LDO configuration and override words.
constexpr uint32_t RFA_LDO_CONFIG_2 = 0x2940D8;
constexpr uint32_t RFA_LDO_CONFIG_7 = 0x2940EC;
constexpr uint32_t RFA_FP_LO = 0x2940F0;  // 0x4007's frequency programme: LO word
constexpr uint32_t RFA_SYNTH_B_PEMBER = 0x2940FC;  // also a PA control the power calibration forces
constexpr uint32_t RFA_LDO_OVR_CTRL_0 = 0x294104;
constexpr uint32_t RFA_TOP_108 = 0x294108;  // 0x4019: a PA control the power calibration forces
constexpr uint32_t RFA_LO_MUX = 0x294128;   // LO mux field, bits 0-3
constexpr uint32_t RFA_REV_FIXUP = 0x294138;  // the platform writes it once on chip 0x4001
constexpr uint32_t RFA_TOP_1D8 = 0x2941D8;  // 0x4019's calibration set-up word
// The key-guarded request register and its key.
constexpr uint32_t RFA_PULSE = 0x294200;
constexpr uint32_t RFA_PULSE_KEY = 0x294208;
constexpr uint32_t RFA_CLKGEN_CLK_EN = 0x294308;  // also the coexistence top field, bits 26-27
constexpr uint32_t RFA_SHARED_LO_CLK_A = 0x294314;
constexpr uint32_t RFA_SHARED_LO_CLK_B = 0x294348;
// 0x4007's frequency programme: divider and VCO words.
constexpr uint32_t RFA_FP_DIV = 0x29440C;
constexpr uint32_t RFA_FP_VCO_A = 0x294418;
constexpr uint32_t RFA_FP_VCO_B = 0x29441C;
constexpr uint32_t RFA_FP_VCO_C = 0x294420;
// The 5 GHz LO divider control and its status (bits 26-27).
constexpr uint32_t RFA_LO_DIV = 0x29442C;
constexpr uint32_t RFA_LO_DIV_STATUS = 0x294430;
constexpr uint32_t RFA_EARLY_BAND = 0x29451C;
// 0x4019's LO calibration words and coexistence top field.
constexpr uint32_t RFA_LO_CAL_2G = 0x294840;
constexpr uint32_t RFA_LO_CAL_5G = 0x294844;
constexpr uint32_t RFA_COEX_TOP_FIELD_PEMBER = 0x294854;
constexpr uint32_t RFA_LO_CAL_CODES = 0x294860;
constexpr uint32_t RFA_SYN_4007 = 0x296000;  // 0x4007's one synthesiser block

// ---- chain blocks (0x2A0000 chain 0, 0x2A8000 chain 1) -------------------------------------------
// Per-chain synthesiser control: +0 enable/start bit 0, +4 the chain
// control (channel number, mode, band, 2.4 GHz switch, bit 12), +0x34 the
// per-chain trim, +0x50 LO buffer fields, +0x814 LO distribution.
constexpr uint32_t RFA_CHAIN0_SYNTH = 0x2A0000;
constexpr uint32_t RFA_CHAIN1_SYNTH = 0x2A8000;
constexpr uint32_t RFA_CHAIN0_CTRL = 0x2A0004;
constexpr uint32_t RFA_CHAIN1_CTRL = 0x2A8004;
constexpr uint32_t RFA_CHAIN0_PATH_MODE = 0x2A0008;  // 0x4019's calibration path and mode
constexpr uint32_t RFA_CHAIN0_WORD_0C = 0x2A000C;
constexpr uint32_t RFA_CHAIN0_LOOP_BIT = 0x2A0010;  // 0x4019's chain bit and loop bit
// Temperature sensor words: the default family's control and status of
// chain 0 are 0x20 and 0x24 (chain 1's above RFA_CHAIN1_SYNTH), 0x4007's
// 0x1C and 0x20, 0x4019's 0x884 and 0x888.
constexpr uint32_t RFA_CHAIN0_TEMP_01C = 0x2A001C;
constexpr uint32_t RFA_CHAIN0_TEMP_020 = 0x2A0020;
constexpr uint32_t RFA_CHAIN0_TEMP_024 = 0x2A0024;
constexpr uint32_t RFA_CHAIN1_TEMP_020 = 0x2A8020;
constexpr uint32_t RFA_CHAIN1_TEMP_024 = 0x2A8024;
constexpr uint32_t RFA_CHAIN0_TEMP_884 = 0x2A0884;
constexpr uint32_t RFA_CHAIN0_TEMP_888 = 0x2A0888;
// 0x4019's DC-offset calibration words: control, the DAC code words, the gain words, the override.
constexpr uint32_t RFA_CHAIN0_CAL_84 = 0x2A0084;
constexpr uint32_t RFA_CHAIN0_CODES_88 = 0x2A0088;
constexpr uint32_t RFA_CHAIN0_CODES_8C = 0x2A008C;
constexpr uint32_t RFA_CHAIN0_CODES_90 = 0x2A0090;
constexpr uint32_t RFA_CHAIN0_GAIN_WORDS = 0x2A00A0;
constexpr uint32_t RFA_CHAIN0_DCO_OVERRIDE = 0x2A0494;
// Converter words of each chain.
constexpr uint32_t RFA_CONV_CHAIN0 = 0x2A0400;
constexpr uint32_t RFA_CONV_CHAIN1 = 0x2A8400;
// DAC code words of chain 0 (bits 0-8 second code, 9-17 first code).
constexpr uint32_t RFA_DAC_FIRST_CHAIN0 = 0x2A046C;
constexpr uint32_t RFA_DAC_SECOND_CHAIN0 = 0x2A0470;
constexpr uint32_t RFA_CHAIN0_CAL_484 = 0x2A0484;  // a chain-0 word the combined calibration sets up
constexpr uint32_t RFA_CHAIN0_PA_4AC = 0x2A04AC;  // 0x4019: a PA control the power calibration forces
constexpr uint32_t RFA_TRIM_4007 = 0x2A0ACC;
// The band/temperature pair, chain words A, B and C of chain 0, the
// front-end control values of both chains.
constexpr uint32_t RFA_BAND_TEMP_08 = 0x2A1008;
constexpr uint32_t RFA_BAND_TEMP_0C = 0x2A100C;
constexpr uint32_t RFA_CHAIN_WORD_A = 0x2A1040;
constexpr uint32_t RFA_CHAIN_WORD_B = 0x2A1044;
constexpr uint32_t RFA_FEM_CTRL0 = 0x2A104C;
constexpr uint32_t RFA_FEM_CTRL1 = 0x2A904C;
constexpr uint32_t RFA_CHAIN_WORD_C = 0x2A163C;
// 0x4019's calibration set-up words.
constexpr uint32_t RFA_CAL_SEQ_10B0 = 0x2A10B0;
constexpr uint32_t RFA_CAL_SEQ_1A30 = 0x2A1A30;
// 0x4007's RF detector: offset, control and status words and the two routes.
constexpr uint32_t RFA_RFDET_OFFSET_4007 = 0x2A1AC0;
constexpr uint32_t RFA_RFDET_CTRL_4007 = 0x2A1AC4;
constexpr uint32_t RFA_RFDET_STATUS_4007 = 0x2A1AC8;
constexpr uint32_t RFA_RFDET_ROUTE0_4007 = 0x2A1274;
constexpr uint32_t RFA_RFDET_ROUTE1_4007 = 0x2A1A74;
// 0x4019's sub-band groups (8 words each).
constexpr uint32_t RFA_SUBBAND_A = 0x2A1C80;
constexpr uint32_t RFA_SUBBAND_B = 0x2A1CA0;
// Synthesiser 1 (the default family); the same block is 0x4019's power control block.
constexpr uint32_t RFA_SYN1 = 0x2A2000;
constexpr uint32_t RFA_WIDE_CTRL = 0x2A3C38;  // wide-channel enable bit 31 (chip id 0 only)

// ---- DC-offset engine (0x2A4000) -----------------------------------------------------------
// Engine controls (also 0x4019's long table of kind 1), the override
// words, the field words, the gain maps, the correction tables.
constexpr uint32_t RFA_DCO_ENGINE_1 = 0x2A4000;
constexpr uint32_t RFA_DCO_ENGINE_2 = 0x2A4004;
constexpr uint32_t RFA_DCO_OVERRIDE = 0x2A4008;  // chain c's word k at + 8c + 4k
constexpr uint32_t RFA_DCO_FIELDS_1 = 0x2A4018;
constexpr uint32_t RFA_DCO_FIELDS_0 = 0x2A401C;
constexpr uint32_t RFA_DCO_MAP_A = 0x2A4030;
constexpr uint32_t RFA_DCO_MAP_B = 0x2A4050;
constexpr uint32_t RFA_DCO_MAP_C = 0x2A4068;
constexpr uint32_t RFA_DCO_MAP_D = 0x2A40A8;
constexpr uint32_t RFA_DCO_SHORT_KIND1_PEMBER = 0x2A4200;
constexpr uint32_t RFA_DCO_LONG_KIND0_PEMBER = 0x2A4800;
constexpr uint32_t RFA_DCO_SHORT_T1 = 0x2A4C00;  // also 0x4019's short table of kind 0
constexpr uint32_t RFA_DCO_T1_BANK0 = 0x2A5040;
constexpr uint32_t RFA_DCO_T1_BANK1 = 0x2A5140;
constexpr uint32_t RFA_DCO_T2 = 0x2A5200;
constexpr uint32_t RFA_DCO_SHORT_T2 = 0x2A5310;
constexpr uint32_t RFA_DCO_SHORT_T2_LAST = 0x2A5360;

// ---- power control block (0x2A6000) and synthesiser 2 (0x2AA000) ---------------------------------
constexpr uint32_t RFA_TPC_BLOCK = 0x2A6000;  // the default family and 0x4007
constexpr uint32_t RFA_TRIM_A = 0x2A60AC;
constexpr uint32_t RFA_TRIM_B_CTRL = 0x2A6100;  // bit 27 the trim B enable
constexpr uint32_t RFA_TRIM_B = 0x2A6124;
constexpr uint32_t RFA_SYN2 = 0x2AA000;
constexpr uint32_t RFA_LDO_5G_B = 0x2AA580;
constexpr uint32_t RFA_LDO_5G_A = 0x2AA588;

// ---- the RF control bus, just past the window (0x2C0000 chain 0, 0x2C1000 chain 1) ---------------
constexpr uint32_t RF_BUS_CH0 = 0x2c0000;
constexpr uint32_t RF_BUS_CH1 = 0x2c1000;

// ---- the RF words the PHY programs itself ----------------------------------------------------
// The board data's 2.4 GHz words.
constexpr uint32_t WIN_2G_A = 0x2a1000;
constexpr uint32_t WIN_2G_B = 0x2a1004;
constexpr wlan_field32 WIN_2G_B_VALUE = {3, 5};  // the channel's board value
// The power detector's bias, clock and read words (RF window), by chip.
constexpr uint32_t PDADC_BIAS_CH0 = 0x2a611c;
constexpr uint32_t PDADC_BIAS_CH0_4019 = 0x2a215c;
constexpr wlan_field32 PDADC_BIAS_CH0_VALUE = {24, 8};  // signed
constexpr uint32_t PDADC_BIAS_CH1 = 0x2a6130;
constexpr wlan_field32 PDADC_BIAS_CH1_VALUE = {0, 8};   // signed
constexpr uint32_t PDADC_CLK_4019 = 0x2a2140;
constexpr wlan_field32 PDADC_CLK_OFF = {27, 1};  // active low: set stops the clock
constexpr uint32_t PDADC_READ = 0x2a612c;
constexpr uint32_t PDADC_READ_4019 = 0x2a216c;
// The RF detector's trims (RF window), by chain and chip, and its trim byte.
constexpr uint32_t RFDET_TRIM_CH0 = 0x2a0034;
constexpr uint32_t RFDET_TRIM_CH1 = 0x2a8034;
constexpr uint32_t RFDET_TRIM_4007 = 0x2a1acc;
constexpr wlan_field32 RFDET_TRIM_A = {0, 8};  // the two trims of the chain words and of 4007's
constexpr wlan_field32 RFDET_TRIM_B = {8, 8};
constexpr uint32_t RFDET_TRIM_4019 = 0x2a049c;
constexpr wlan_field32 RFDET_TRIM_4019_A = {24, 8};
constexpr wlan_field32 RFDET_TRIM_4019_B = {16, 8};
constexpr uint32_t RFDET_TRIM_BYTE = 0x2816a4;
// 0x4019's channel words.
constexpr uint32_t RF_4019_CHAN_WORD_A = 0x29448c;  // bits 19-21 set, 0-13 cleared
constexpr wlan_field32 RF_4019_CHAN_A_SEL = {19, 3};
constexpr wlan_field32 RF_4019_CHAN_A_CODE = {0, 14};
constexpr uint32_t RF_4019_CHAN_WORD_B = 0x2944b4;  // field 0x8067d00 under mask 0xf07ff83
