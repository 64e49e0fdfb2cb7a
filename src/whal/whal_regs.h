// The register map of the MAC hardware abstraction: one name for each MAC
// register, by its offset in a MAC block (a register address is the MAC's
// block base, whal_mac_ctx::mac_regs, plus the offset). The registers the
// PHY reaches as well (the receive PCU control, the PHY-error counters, the
// SoC version, the trace block) have their name in the PHY's map, included
// here. The registers outside the MAC block that only the MAC side reaches
// (power manager, clock controller, bus errors, tracer) are named here by
// their window offset, per-MAC pairs as two-entry arrays indexed by MAC id.
#pragma once
#include <stdint.h>

#include "halphy/halphy_regs.h"
#include "os/wlan_bits.h"

// Receive rings.
constexpr uint32_t MAC_RX_RING_ENABLE = 0x108a0;  // one word per ring
constexpr uint32_t MAC_RX_RING_INDEX = 0x108b0;   // one word per ring
constexpr uint32_t MAC_STATUS = 0x108cc;          // bit 0: the MAC status bit; the ring group enable
constexpr uint32_t MAC_RX_RING_FETCH = 0x108d0;   // one word per ring
// Interrupts.
constexpr uint32_t WHAL_INTR_PRIMARY_STATUS = 0x11000;
// Secondaries' status and enable words (secondary n: status 0x11008 + 4n,
// enable 0x11038 + 4n) that are named on their own.
constexpr uint32_t WHAL_INTR_S2_ENABLE = 0x11040;
constexpr uint32_t WHAL_INTR_S4_STATUS = 0x11018;
constexpr uint32_t WHAL_INTR_S8_STATUS = 0x11028;
constexpr uint32_t WHAL_INTR_S8_ENABLE = 0x11058;
constexpr uint32_t WHAL_INTR_PRIMARY_ENABLE = 0x11030;
constexpr uint32_t WHAL_INTR_S4B_ENABLE = 0x11034;
// Interrupt sources the sleep itself clears: secondary-4 bits 0, 1 and 12
// (the retention restore brings back 0 and 1), secondary-4B bits 3 and 4.
constexpr wlan_field32 WHAL_INTR_S4B_BIT3 = {3, 1};
constexpr wlan_field32 WHAL_INTR_S4B_BIT4 = {4, 1};
constexpr uint32_t WHAL_INTR_S4_ENABLE = 0x11048;
constexpr wlan_field32 WHAL_INTR_S4_BIT0 = {0, 1};
constexpr wlan_field32 WHAL_INTR_S4_BIT1 = {1, 1};
constexpr wlan_field32 WHAL_INTR_S4_BIT12 = {12, 1};
constexpr uint32_t WHAL_INTR_RX_STATUS = 0x111e8;
constexpr uint32_t WHAL_INTR_RX_MODE = 0x111ec;
constexpr wlan_field32 WHAL_INTR_RX_MODE_BIT2 = {2, 1};  // set in both receive modes, 0x84 and 0x87
constexpr uint32_t MAC_RX_PEND = 0x111f0;       // receive interrupts pending
constexpr uint32_t MAC_RX_PEND_EN = 0x111f4;    // and their enable
constexpr uint32_t WHAL_INTR_TX_ACK = 0x111f8;
constexpr uint32_t WHAL_INTR_TX_ENABLE = 0x111fc;
// Status: bit 0 transmit idle, bit 1 receive engine stopped, bit 9 receive
// PCU stopped, bit 13 stopped without the force bits.
constexpr uint32_t WHAL_TX_IDLE = 0x11234;
// The receive stop's second force word (bit 3; bits 0-2, 4 and 5 kept).
constexpr uint32_t MAC_RX_STOP_FORCE = 0x111c8;
constexpr uint32_t MAC_MCMN_PULSE = 0x110ac;
constexpr uint32_t WHAL_TLV_READY = 0x11204;
// Beacon timing and RSSI.
constexpr uint32_t MAC_RX_CTRL_A = 0x12070;
// The fields the DTIM-2 wake rewrites: bits 0-3, bit 5 (set), bits 5-8 and 21-23.
constexpr wlan_field32 MAC_RX_CTRL_A_LOW = {0, 4};
constexpr wlan_field32 MAC_RX_CTRL_A_BIT5 = {5, 1};
constexpr wlan_field32 MAC_RX_CTRL_A_MID = {5, 4};
constexpr wlan_field32 MAC_RX_CTRL_A_HIGH = {21, 3};
constexpr uint32_t MAC_FILTER_CTRL = 0x1207c;  // the sleep modes' receive filter
constexpr wlan_field32 MAC_FILTER_CTRL_BIT0 = {0, 1};
constexpr wlan_field32 MAC_FILTER_CTRL_BIT4 = {4, 1};
constexpr uint32_t MAC_RX_CTRL_B = 0x12080;
constexpr wlan_field32 MAC_RX_CTRL_B_BIT16 = {16, 1};
constexpr uint32_t MAC_SCHED = 0x120d0;
constexpr wlan_field32 MAC_SCHED_BIT1 = {1, 1};  // set again after a DTIM-2 sleep
constexpr uint32_t MAC_FCS_FAIL = 0x120f0;
constexpr uint32_t MAC_RSSI_THRESH = 0x12034;
constexpr wlan_field32 MAC_RSSI_THRESH_A = {0, 8};        // slot 0's first threshold
constexpr wlan_field32 MAC_RSSI_THRESH_BMISS = {8, 8};    // the beacon-miss count (time mode off)
constexpr wlan_field32 MAC_RSSI_THRESH_B = {16, 8};       // slot 0's second threshold
constexpr wlan_field32 MAC_RSSI_THRESH_AVERAGING = {24, 5};
constexpr uint32_t WHAL_TX_PAUSE_CTRL = 0x12088;
constexpr uint32_t MAC_BCN_CNT = 0x120f4;  // bits 0-15: beacons missed
// The DTIM control: bits 0-9 a count, bit 24 and bit 30 set by the DTIM timer's set-up.
constexpr uint32_t MAC_DTIM_CTRL = 0x12260;
constexpr wlan_field32 MAC_DTIM_CTRL_COUNT = {0, 10};
constexpr wlan_field32 MAC_DTIM_CTRL_B24 = {24, 1};
constexpr wlan_field32 MAC_DTIM_CTRL_B30 = {30, 1};
constexpr uint32_t MAC_SLEEP_TIMER = 0x12264;
constexpr wlan_field32 MAC_SLEEP_TIMER_VALUE = {0, 12};   // in units of 128
constexpr wlan_field32 MAC_SLEEP_TIMER_PERIOD = {16, 10};
constexpr uint32_t MAC_DTIM_TIMER = 0x12300;
constexpr wlan_field32 MAC_DTIM_TIMER_VALUE = {0, 14};
constexpr wlan_field32 MAC_DTIM_TIMER_PERIOD = {16, 10};
// Timed sleep and the early-beacon-timer debug word of the wake recipe.
constexpr uint32_t MAC_TIMED_SLEEP = 0x12304;
constexpr uint32_t MAC_TIMED_SLEEP_B = 0x12308;
constexpr wlan_field32 MAC_TIMED_SLEEP_B_BIT2 = {2, 1};
constexpr uint32_t MAC_EBT_DEBUG = 0x1231c;
constexpr uint32_t MAC_TIMED_SLEEP_C = 0x1233c;
constexpr uint32_t MAC_TBTT0_LO = 0x1f7d8;
constexpr uint32_t MAC_PERIOD0 = 0x1f7e0;
constexpr uint32_t MAC_TIMER_CTRL = 0x1f858;
// The beacon timer control's fields: slot 0's timer, the beacon alert,
// slot 1's timer, a self-clearing bit (never written as 1), the clock ratio.
constexpr wlan_field32 MAC_TIMER_CTRL_SLOT0_EN = {0, 1};
constexpr wlan_field32 MAC_TIMER_CTRL_ALERT_EN = {1, 1};
constexpr wlan_field32 MAC_TIMER_CTRL_SLOT1_EN = {4, 1};
constexpr wlan_field32 MAC_TIMER_CTRL_SELF_CLEAR = {11, 1};
constexpr uint32_t MAC_TIMER_CTRL_RATIO_SHIFT = 12;  // the clock ratio, bits 12 and up
constexpr uint32_t MAC_TSF_OFFSET0_LO = 0x1f894;
// Transmit PCU and scheduler.
constexpr uint32_t WHAL_TXQ_SLOT_REG = 0x1f420;
constexpr wlan_field32 WHAL_TXQ_SLOT_PIFS = {8, 9};  // slot plus SIFS
constexpr uint32_t WHAL_HWSCH_RING_CTRL_MASK = 0x1f538;
constexpr uint32_t WHAL_HWSCH_RING_WRITE_IDX = 0x1f62c;
constexpr uint32_t WHAL_HWSCH_RING_TAIL = 0x1f66c;
constexpr uint32_t WHAL_HWSCH_STATUS_READ_IDX = 0x1f6f8;
constexpr uint32_t WHAL_HWSCH_PAUSED_RINGS = 0x1f708;
constexpr uint32_t WHAL_TX_SEQ_CTRL = 0x1f8b8;
// Classification engine.
constexpr uint32_t WHAL_CCE_BLOCK_CTRL = 0x1b000;
constexpr uint32_t MAC_RXOLE_SM = 0x1b058;
constexpr uint32_t WHAL_CCE_ENTRY_TABLE = 0x1b700;  // 64 entries of two words
// Register retention.
constexpr uint32_t WHAL_RRI_STATUS = 0x1d018;
constexpr uint32_t WHAL_RRI_ERR0 = 0x1d01c;
constexpr uint32_t MAC_RRI_STATE = 0x1d030;
constexpr uint32_t MAC_RRI_ACTIVE = 0x1d034;
// Bus halt of the MAC's bus interface.
constexpr uint32_t MAC_MXI_HALT = 0x1fc1c;
// The bus interface's four configuration words the reset sets.
constexpr uint32_t MAC_MXI_CFG_0 = 0x1fc00;
constexpr uint32_t MAC_MXI_CFG_4 = 0x1fc04;
constexpr uint32_t MAC_MXI_CFG_8 = 0x1fc08;
constexpr uint32_t MAC_MXI_CFG_C = 0x1fc0c;
constexpr uint32_t MAC_MXI_HALT_ACK = 0x1fc20;
constexpr uint32_t MAC_MXI_SAVED = 0x1fc34;

// Beacon timers, TSF and beacon statistics.
constexpr uint32_t MAC_COEX_BCN = 0x1f518;
constexpr uint32_t MAC_EXTRA0 = 0x1f7e4;
constexpr uint32_t MAC_ALERT_LO = 0x1f7e8;
constexpr uint32_t MAC_COMMON_PERIOD = 0x1f7f0;
constexpr uint32_t MAC_COMMON_EXTRA = 0x1f7f4;
constexpr uint32_t MAC_TBTT1_LO = 0x1f818;
constexpr uint32_t MAC_HWSCH_BCN_WORD = 0x1f70c;
constexpr uint32_t MAC_TSF_LOAD0_LO = 0x1f85c;  // slot 1: 8 above
constexpr uint32_t MAC_TSF_LOAD_TRIGGER = 0x1f86c;
constexpr uint32_t MAC_SLOT_SELECT = 0x1f870;
constexpr uint32_t MAC_TSF_OPTIONS = 0x1f874;
constexpr wlan_field32 MAC_TSF_OPTION_1 = {1, 1};  // options 1 to 3 of the TSF configuration
constexpr wlan_field32 MAC_TSF_OPTION_2 = {3, 2};
constexpr wlan_field32 MAC_TSF_OPTION_3 = {5, 2};
constexpr uint32_t MAC_TSF0_LO = 0x1f87c;
constexpr uint32_t MAC_TSF1_LO = 0x1f884;
constexpr uint32_t MAC_GLOBAL_LO = 0x1f88c;
constexpr uint32_t MAC_RSSI_CTRL1 = 0x12038;
constexpr wlan_field32 MAC_RSSI_CTRL1_A = {0, 16};  // slot 1's thresholds
constexpr wlan_field32 MAC_RSSI_CTRL1_B = {16, 8};
constexpr uint32_t MAC_RSSI_AVG = 0x1203c;
constexpr wlan_field32 MAC_RSSI_AVG_0 = {0, 12};   // slot 0's average, 4 fraction bits
constexpr wlan_field32 MAC_RSSI_AVG_1 = {16, 12};  // slot 1's
constexpr uint32_t MAC_RSSI_AVG_FRACTION_BITS = 4;
constexpr uint32_t MAC_BCN_CFG = 0x12268;
constexpr wlan_field32 MAC_BCN_CFG_FIRST = {3, 5};
constexpr wlan_field32 MAC_BCN_CFG_SECOND = {11, 9};
constexpr uint32_t MAC_BMISS_TIME = 0x1226c;
constexpr uint32_t MAC_BCN_TIMER_MODE = 0x1230c;
constexpr uint32_t MAC_STATS_ENTRY0 = 0x123c4;
constexpr wlan_field32 MAC_STATS_ENTRY_A = {0, 16};
constexpr wlan_field32 MAC_STATS_ENTRY0_B = {16, 14};
constexpr uint32_t MAC_STATS_ENTRY1 = 0x123c8;    // entries 1 on, a word each
constexpr wlan_field32 MAC_STATS_ENTRY_B = {16, 16};
constexpr uint32_t MAC_STATS_PARAMS = 0x123e4;
constexpr uint32_t MAC_STATS_CTRL = 0x123e8;
constexpr uint32_t MAC_STATS_COUNTERS = 0x123ec;

// Station, BSS and multicast addresses, timing and MIB controls.
constexpr uint32_t WHAL_MSDU_BANK_ADDR_LO = 0x11088;
constexpr uint32_t WHAL_MSDU_BANK_ADDR_HI = 0x11090;
constexpr uint32_t WHAL_MSDU_BANK_SIZE = 0x10414;
constexpr uint32_t WHAL_MSDU_BANK_FIELD_B = 0x11078;
constexpr uint32_t WHAL_MSDU_BANK_FIELD_A = 0x11070;
constexpr uint32_t WHAL_MSDU_BANK_FIELD_C = 0x11074;
constexpr uint32_t WHAL_MSDU_BANK_FIELD_D = 0x1107c;
constexpr uint32_t MAC_STA_ID0_LO = 0x111a4;
constexpr uint32_t MAC_STA_ID0_HI = 0x111a8;  // also the MAC mode bit 16
constexpr uint32_t MAC_STA_ID1_LO = 0x12324;  // slots 1 to 3, 8 bytes apart
constexpr uint32_t MAC_BSSID0_LO = 0x111ac;
constexpr uint32_t MAC_BSSID0_HI = 0x111b0;
constexpr wlan_field32 MAC_BSSID0_HI_AID = {16, 13};
constexpr uint32_t MAC_BSSID1_LO = 0x12000;  // slots 1 to 3, 8 bytes apart
constexpr wlan_field32 MAC_BSSID1_HI_AID = {17, 13};  // in the slot's high word
constexpr uint32_t MAC_MAC_ADDR_LO = 0x12018;
constexpr uint32_t MAC_MAC_ADDR_HI = 0x1201c;
constexpr uint32_t MAC_BSS_SLOT_FLAGS = 0x1205c;
constexpr uint32_t MAC_NAN_ADDR_LO = 0x12274;
constexpr uint32_t MAC_NAN_ADDR_HI = 0x12278;
constexpr uint32_t MAC_TXOLE_CFG = 0x1c000;
constexpr uint32_t MAC_TXPCU_IFS = 0x16000;
constexpr uint32_t MAC_TXPCU_QUIET = 0x16048;
constexpr uint32_t MAC_PHY_ERR_MASK1 = 0x12140;
constexpr uint32_t MAC_PHY_ERR_MASK2 = 0x1214c;
constexpr uint32_t MAC_MIB_CTRL = 0x11208;
constexpr uint32_t MAC_TX_STATUS_WORD = 0x1f430;
constexpr uint32_t MAC_IFS_CTRL = 0x1f878;
constexpr uint32_t MAC_IFS_EIFS = 0x1f424;
constexpr uint32_t MAC_PDG_SLOT = 0x10040;
constexpr uint32_t MAC_HWSCH_SIFS_CYCLES = 0x1f56c;
constexpr uint32_t MAC_PDG_SIFS = 0x10010;
constexpr wlan_field32 MAC_PDG_SIFS_RATE_SHIFT = {8, 5};
constexpr uint32_t MAC_AMPI_SIFS = 0x1a000;
constexpr uint32_t MAC_HWSCH_BKOFF = 0x1f504;
constexpr uint32_t MAC_HWSCH_SLOTS = 0x1f534;
constexpr uint32_t MAC_RXPCU_BAND = 0x12068;
constexpr uint32_t MAC_PDG_ACK_TIMEOUT = 0x10060;
constexpr uint32_t MAC_MXI_SELECT = 0x1fc64;
constexpr uint32_t MAC_MXI_SELECTED = 0x1fc68;
constexpr uint32_t MAC_RMC_CTRL = 0x1227c;
constexpr wlan_field32 MAC_RMC_CTRL_VALID = {8, 16};  // one bit per filter slot
constexpr uint32_t MAC_RMC_SLOT_LO = 0x12280;  // + 8 x slot; the high word 4 above
constexpr uint32_t MAC_RXDMA_SM = 0x10908;
constexpr wlan_field32 MAC_RXDMA_SM_STATE = {25, 4};
constexpr uint32_t MAC_ISR_S2 = 0x11010;

// Receive filters, receive DMA and the classification engine's receive
// controls.
constexpr uint32_t MAC_RX_PCU_FLAG = 0x111b8;
constexpr uint32_t MAC_RX_MISC = 0x11244;  // bit 2 with mask bit 17
constexpr uint32_t MAC_RX_MCAST_LO = 0x12020;
constexpr uint32_t MAC_RX_MCAST_HI = 0x12024;
constexpr uint32_t MAC_RX_FILTER_A = 0x12028;
// Filter register A's bits 5, 6, 8 and 13, which no receive filter mask bit
// sets, and bit 29, the register bit of mask bit 11.
constexpr uint32_t MAC_RX_FILTER_A_UNMAPPED = 0x2160;
constexpr wlan_field32 MAC_RX_FILTER_A_MASK11 = {29, 1};
constexpr uint32_t MAC_RX_FILTER_B = 0x1202c;
constexpr uint32_t MAC_RX_CTRL = 0x12084;
constexpr uint32_t MAC_RX_FILTER_C = 0x12120;
constexpr uint32_t MAC_RX_DMA_DEF_B = 0x12204;
constexpr uint32_t MAC_RX_DMA_DEF_A = 0x12208;
constexpr uint32_t MAC_RX_DMA_DEF_C = 0x1220c;
constexpr uint32_t MAC_RX_B17_WORD_A = 0x12218;
constexpr uint32_t MAC_RX_B17_WORD_B = 0x1221c;
// The five MIB cycle counters, in the order they are reported.
constexpr uint32_t MAC_RX_MIB_CYCLE_0 = 0x1123c;
constexpr uint32_t MAC_RX_MIB_CYCLE_1 = 0x11238;
constexpr uint32_t MAC_RX_MIB_CYCLE_2 = 0x11240;
constexpr uint32_t MAC_RX_MIB_CYCLE_3 = 0x11230;
constexpr uint32_t MAC_RX_MIB_CYCLE_4 = 0x123c0;
constexpr uint32_t MAC_RX_RING_BLOCK = 0x10800;  // ten registers per ring, 0x28 apart
constexpr uint32_t MAC_RX_RING_STRIDE = 0x28;
// A ring's registers (offsets in its block): the ring's address, size, DMA
// setting and five offset words (components 8/9 first, 0/1 last).
constexpr uint32_t MAC_RX_RING_ADDR_LO = 0x00;
constexpr uint32_t MAC_RX_RING_ADDR_HI = 0x04;
constexpr uint32_t MAC_RX_RING_SIZE = 0x08;
constexpr uint32_t MAC_RX_RING_DMA = 0x0c;
constexpr uint32_t MAC_RX_RING_OFFSETS = 0x10;
constexpr uint32_t MAC_CCE_B17_WORD = 0x1b004;
constexpr uint32_t MAC_RX_COMP_SELECT = 0x1b008;  // + 4 x ring
constexpr uint32_t MAC_CCE_MODE = 0x1b018;
constexpr uint32_t MAC_CCE_ENABLE = 0x1b01c;
constexpr uint32_t MAC_CCE_PARAMS = 0x1b038;
constexpr uint32_t MAC_TOEPLITZ_CTRL = 0x1b264;
constexpr uint32_t MAC_TOEPLITZ_KEY = 0x1b274;
constexpr uint32_t MAC_TOEPLITZ_SELECT = 0x1b29c;
constexpr uint32_t MAC_TXPCU_DYN_BW = 0x16060;
constexpr uint32_t MAC_MODE_SELECT = 0x1f014;

// Power debugging: the receive PCU's AST window and the power debug
// fields.
constexpr uint32_t MAC_RXPCU_AST_BASE_L32 = 0x12040;
constexpr uint32_t MAC_RXPCU_AST_SIZE = 0x12044;
constexpr uint32_t MAC_PDBG_FIELD_SET = 0x1204C;
constexpr uint32_t MAC_PDBG_FIELD_READ = 0x1219C;

// Transmit pause: interrupt status 14 and the classification engine's
// debug select (the trace word MAC_CCE_TRACE shows the selected state)
// and status words.
constexpr uint32_t MAC_INTR_STATUS_14 = 0x11064;
constexpr uint32_t MAC_CCE_DBG_SELECT = 0x1b044;
constexpr uint32_t MAC_CCE_STATUS_Z = 0x1b630;

// MAC common test bus, capture mode and software event.
constexpr uint32_t MAC_MCMN_RRI_TBUS_EN = 0x11218;
constexpr wlan_field32 MAC_MCMN_RRI_TBUS_ON = {9, 1};  // routes the RRI block to the test bus
constexpr uint32_t MAC_MCMN_CAPTURE_MODE = 0x11214;
constexpr uint32_t MAC_MCMN_SW_EVENT = 0x11228;
constexpr uint32_t MAC_MCMN_BLOCK_MASK = 0x11224;  // the capture block mask
constexpr uint32_t MAC_MCMN_TBUS_MODE = 0x111E0;

// Window registers of the MAC side: the power manager's test-bus words
// (its wake words: WHAL_PMM_WAKEUP_CTRL), the common test bus, the trace
// block's memory.
constexpr uint32_t CMN_TBUS_ROUTE = 0x2F000C;
constexpr uint32_t CMN_CAPTURE_SRC = 0x2F0018;
constexpr uint32_t PMM_TBUS_SEL = 0x2F0800;
constexpr uint32_t PMM_TBUS_A = 0x2F0074;
constexpr uint32_t PMM_TBUS_B = 0x2F0070;
constexpr uint32_t TRC_WINDOW = 0x250008;
constexpr uint32_t TRC_MEM_INDEX = 0x250024;
constexpr uint32_t TRC_MEM_WORD = 0x250040;
constexpr uint32_t TRC_MEM_DATA = 0x250068;
constexpr uint32_t TRC_WRITE_PTR = 0x250070;

// The tracer: trace block controls, trigger, DMA and memories, its clock
// gate and capture sources.
constexpr uint32_t TRC_READY_REQ = 0x250004;
constexpr uint32_t TRC_TRIGGER = 0x25000C;
constexpr uint32_t TRC_STATUS = 0x25006C;
constexpr uint32_t TRC_LENGTH = 0x250084;
constexpr uint32_t TRC_TBUS_EN = 0x250088;
constexpr uint32_t TRC_ENABLE = 0x25008C;
constexpr uint32_t TRC_CMN_STEP = 0x2500C8;
constexpr uint32_t TRC_CTI = 0x2D1004;
constexpr uint32_t TRC_MEM = 0x2E8000;
constexpr uint32_t CMN_TBUS_CFG = 0x2F0030;
constexpr uint32_t CLK_CAPTURE_GATE = 0x1D70A4;
constexpr uint32_t PHY0_CAPTURE = 0x300108;
constexpr uint32_t CMN_TRACE_A = 0x2601C0;
constexpr uint32_t CMN_TRACE_B = 0x2601C4;
constexpr uint32_t CMN_TRACE_LEN = 0x2601E0;
constexpr uint32_t TRC_DMA_CTRL = 0x2500f0;
// The debug components the tracer unlocks (window offsets of their frames)
// and the lock access and lock status words of a frame.
constexpr uint32_t TRC_DEBUG_COMPONENTS[8] = {0x2D2000, 0x2D4000, 0x2D5000, 0x2D6000,
                                              0x2D7000, 0x2DC000, 0x2DD000, 0x2DE000};
constexpr uint32_t TRC_CORESIGHT_LAR = 0xFB0;
constexpr uint32_t TRC_CORESIGHT_LSR = 0xFB4;

// The power manager's sleep counters and power profile.
constexpr uint32_t PMM_SLEEP_CNT_MAC0 = 0x80314;
constexpr uint32_t PMM_SLEEP_CNT_MAC1 = 0x80318;
constexpr uint32_t PMM_PWR_PROFILE = 0x80128;
constexpr wlan_field32 PMM_PWR_PROFILE_SELECT = {16, 8};  // the select word read back

// The wake recipe's power-manager delay and debug timer words.
constexpr uint32_t WMAC_PMM_WAKE_DELAY_REG = 0x8006C;
constexpr uint32_t WMAC_DBG_REG_PRE = 0x22074;

// The second MAC's block in the register window (the first MAC's and the
// PHYs' blocks are in the PHY's map: WIN_MAC0_BLOCK, WIN_PHY0_BLOCK,
// WIN_PHY1_BLOCK).
constexpr uint32_t WHAL_MAC1_BLOCK = 0x220000;

// Hardware scheduler rings: one word per ring (+ 4 x ring), the status
// ring, the debug words, recovery (also the transmit abort: bit 31 request,
// bits 0-11 the queues; the control's bit 0 reports the abort done) and the
// scheduler's status (bit 22 the hang indication).
constexpr uint32_t WHAL_HWSCH_RING_BASE_LO = 0x1f5ac;
constexpr uint32_t WHAL_HWSCH_RING_SIZE = 0x1f5ec;
constexpr uint32_t WHAL_HWSCH_RING_PARAM = 0x1f6ac;
constexpr uint32_t WHAL_HWSCH_RING_BASE_HI = 0x1f788;
constexpr uint32_t WHAL_HWSCH_STATUS_BASE_LO = 0x1f6ec;
constexpr uint32_t WHAL_HWSCH_STATUS_SIZE = 0x1f6f0;
constexpr uint32_t WHAL_HWSCH_STATUS_HW_IDX = 0x1f6f4;
constexpr uint32_t WHAL_HWSCH_STATUS_BASE_HI = 0x1f7c8;
constexpr uint32_t WHAL_HWSCH_DEBUG_SELECT = 0x1f738;
constexpr uint32_t WHAL_HWSCH_DEBUG_STATE_UPPER = 0x1f73c;
constexpr uint32_t WHAL_HWSCH_DEBUG_STATE_LOW = 0x1f740;
constexpr uint32_t WHAL_HWSCH_RECOVERY_RING_MASK = 0x1f710;
constexpr uint32_t WHAL_HWSCH_RECOVERY_CTRL = 0x1f714;
constexpr uint32_t WHAL_HWSCH_SCHED_STATUS = 0x1f770;
constexpr uint32_t WHAL_TX_QUEUE_STATUS = 0x1f71c;  // low 16 bits 0xFFF when every queue is idle

// Transmit queues (queue i): AIFS + 4 (i / 2) (bits 0-9 even queue, 16-25
// odd queue), backoff and contention window + 4i, mode + ((i / 2) & ~3)
// (nibble (4i) mod 32), timing + (i & ~3) (byte i mod 4).
constexpr uint32_t WHAL_TXQ_AIFS = 0x1f400;
constexpr uint32_t WHAL_TXQ_BACKOFF = 0x1f438;
constexpr uint32_t WHAL_TXQ_CW = 0x1f4b8;  // + 4 x queue
constexpr wlan_field32 WHAL_TXQ_CW_MIN = {0, 16};
constexpr wlan_field32 WHAL_TXQ_CW_MAX = {16, 16};
constexpr uint32_t WHAL_TXQ_MODE = 0x1f528;
constexpr uint32_t WHAL_TXQ_TIMING = 0x1f728;

// Transmit PCU: its state, the buffer control (also the MAC power control
// the retention engine and the sleep recipes drive) and the buffer's data
// words, the rate table (16 bytes per entry: words 0, 1 and 3).
constexpr uint32_t WHAL_TXPCU_STATE = 0x16070;
constexpr uint32_t WHAL_TXPCU_BUF_CTRL = 0x16064;
constexpr uint32_t WHAL_TXPCU_BUF_DATA = 0x17004;
constexpr uint32_t WHAL_TX_RATE_TABLE = 0x16200;
// A response-timing entry's three words (16 bytes per rate).
constexpr wlan_field32 WHAL_RESP_W0_A = {28, 4};
constexpr wlan_field32 WHAL_RESP_W0_B = {24, 4};
constexpr wlan_field32 WHAL_RESP_W0_C = {20, 4};
constexpr wlan_field32 WHAL_RESP_W0_CTL = {16, 4};
constexpr wlan_field32 WHAL_RESP_W1_CTL = {20, 4};
constexpr wlan_field32 WHAL_RESP_W1_B = {0, 4};
constexpr wlan_field32 WHAL_RESP_W2_D = {0, 16};
constexpr wlan_field32 WHAL_RESP_W2_E = {16, 16};

// Transmit pause: the partial-AID slots (three per word), the per-queue
// pause bits (queues 0-31, 32-63) and fields (2 bits per queue, 16 queues
// per word); the receive DMA control (halt).
constexpr uint32_t WHAL_TX_PAID_SLOTS0 = 0x1208c;
constexpr uint32_t WHAL_TX_PAID_SLOTS1 = 0x12090;
constexpr uint32_t WHAL_TXQ_PAUSE_BITS0 = 0x12094;
constexpr uint32_t WHAL_TXQ_PAUSE_BITS1 = 0x12098;
constexpr uint32_t WHAL_TXQ_PAUSE_FIELD0 = 0x1209c;
constexpr uint32_t WHAL_RX_DMA_CTRL = 0x108c8;

// Classification engine: the four counters (4 bytes apart) and their
// companion, the rule and entry controls, the rule table (16 rules of three
// words) and the debug words logged around a quiesce.
constexpr uint32_t WHAL_CCE_COUNTER_COMPANION = 0x1b05c;
constexpr uint32_t WHAL_CCE_COUNTER0 = 0x1b060;
constexpr uint32_t WHAL_CCE_CTRL = 0x1b600;
constexpr uint32_t WHAL_CCE_MAX_ENTRY = 0x1b614;
constexpr uint32_t WHAL_CCE_MAX_RULE = 0x1b618;
constexpr uint32_t WHAL_CCE_RULE_ENABLE = 0x1b61c;
constexpr uint32_t WHAL_CCE_MATCH_ACC = 0x1b620;
constexpr uint32_t WHAL_CCE_RULE_TABLE = 0x1b900;
constexpr uint32_t MAC_CCE_DBG_3C = 0x1b03c;
constexpr uint32_t MAC_CCE_TRACE = 0x1b040;
constexpr wlan_field32 MAC_CCE_TRACE_BIT5 = {5, 1};
constexpr uint32_t MAC_CCE_DBG_604 = 0x1b604;

// Interrupts: secondary 4B's status; key cache control and the wake
// pattern registers.
constexpr uint32_t WHAL_INTR_S4B_STATUS = 0x11004;
constexpr uint32_t WHAL_KEYCACHE_CTRL = 0x120dc;
constexpr uint32_t WHAL_PATTERN_CTRL = 0x12378;
constexpr uint32_t WHAL_PATTERN_SET0 = 0x1237c;
constexpr uint32_t WHAL_PATTERN_SET1 = 0x1239c;

// Register retention: the RRI memory (8 KB, MAC +0x17000 to +0x18FFF) and
// the engine's load, clock, run and error registers.
constexpr uint32_t WHAL_RRI_MEM = 0x17000;
constexpr uint32_t WHAL_RRI_LOAD_CTRL = 0x160d4;
constexpr uint32_t WHAL_RRI_CLK_CTRL = 0x111e4;
constexpr uint32_t WHAL_RRI_GO = 0x1d000;
constexpr uint32_t WHAL_RRI_START = 0x1d004;
constexpr uint32_t WHAL_RRI_CTRL = 0x1d00c;
constexpr wlan_field32 WHAL_RRI_CTRL_TBUS_SEL = {11, 4};  // the RRI block's test-bus select
constexpr uint32_t WHAL_RRI_MODE = 0x1d014;
constexpr uint32_t WHAL_RRI_ERR1 = 0x1d020;
constexpr uint32_t WHAL_RRI_ERR2 = 0x1d024;
constexpr uint32_t WHAL_RRI_IRQ_MASK = 0x1d038;
constexpr uint32_t MAC_RRI_MARKER = 0x1216c;  // the restore lists' progress marks
// The RF registers of the retention lists are the RF map's: RFA_TOP_CTRL,
// which the band-dependent lists change, and RFA_LDO_OVR_CTRL_0,
// RFA_LDO_CONFIG_2 and RFA_LDO_CONFIG_7, whose restore values the RF driver
// supplies.

// Crypto block's AES engine: control (bit 0 start/busy, bit 1 32-byte key,
// bit 2 engine select), the key (up to eight words), the data in and out
// (four words each).
constexpr uint32_t WHAL_FIPS_CTRL = 0x1f05c;
constexpr uint32_t WHAL_FIPS_KEY = 0x1f060;
constexpr uint32_t WHAL_FIPS_DATA_IN = 0x1f080;
constexpr uint32_t WHAL_FIPS_DATA_OUT = 0x1f090;

// Ranging: the fields a measurement exchange changes (AMPI control low 5
// bits, MCMN control bits 30-31, receive PCU bit 16 and bits 8-15 and 24-31,
// transmit PCU bit 0) and the 80 MHz ranging time counter.
constexpr uint32_t WHAL_RTT_AMPI_CTRL = 0x1a024;
constexpr uint32_t WHAL_RTT_AMPI_CTRL2 = 0x1a040;
constexpr uint32_t WHAL_RTT_COUNTER_LO = 0x1a008;
constexpr uint32_t WHAL_RTT_COUNTER_HI = 0x1a00c;
constexpr uint32_t WHAL_RTT_MCMN_CTRL = 0x111c4;
constexpr wlan_field32 WHAL_RTT_MCMN_CTRL_B30 = {30, 1};  // bits 30 and 31: saved and cleared for the capture
constexpr wlan_field32 WHAL_RTT_MCMN_CTRL_B31 = {31, 1};
constexpr uint32_t WHAL_RTT_RXPCU_CTRL = 0x12048;
constexpr wlan_field32 WHAL_RTT_RXPCU_CTRL_F8 = {8, 8};  // bits 8-15, bit 16 and bits 24-31: saved for the capture
constexpr wlan_field32 WHAL_RTT_RXPCU_CTRL_B16 = {16, 1};
constexpr wlan_field32 WHAL_RTT_RXPCU_CTRL_F24 = {24, 8};
constexpr uint32_t WHAL_RTT_TXPCU_CTRL = 0x1604c;

// The power manager (window offsets), one word per MAC (the configuration
// and wake-up control words indexed over the PHY's map's names): control, status,
// configuration (bit 5 retention save enable, bit 6 restore enable), the
// list starts, the wake-up control (bit 0 enable, bits 1-10 a value), lead
// and time.
constexpr uint32_t WHAL_PMM_CTRL[2] = {0x2f0804, 0x2f0834};
constexpr uint32_t WHAL_PMM_STATUS[2] = {0x2f0814, 0x2f0844};
constexpr uint32_t WHAL_PMM_CONFIG[2] = {PMM_CFG_MAC0, PMM_CFG_MAC1};
constexpr uint32_t WHAL_PMM_KIND4_START[2] = {0x2f0860, 0x2f0868};
constexpr uint32_t WHAL_PMM_RESTORE_START[2] = {0x2f0864, 0x2f086c};
constexpr uint32_t WHAL_PMM_WAKEUP_CTRL[2] = {PMM_MAC0_WAKE, PMM_MAC1_WAKE};
constexpr uint32_t WHAL_PMM_WAKEUP_LEAD[2] = {0x2f0884, 0x2f0888};
constexpr uint32_t WHAL_PMM_WAKEUP_TIME_HI[2] = {0x2f088c, 0x2f0894};
constexpr uint32_t WHAL_PMM_WAKEUP_TIME_LO[2] = {0x2f0890, 0x2f0898};
// The H2S grant and its acknowledgement; the PMM interrupt status and
// enable; the core power domain's wake request.
constexpr uint32_t WHAL_PMM_H2S_GRANT = 0x2000c;
constexpr uint32_t WHAL_PMM_H2S_ACK = 0x20014;
constexpr uint32_t WHAL_PMM_INT_STATUS = 0x2f00fc;
constexpr uint32_t WHAL_PMM_INT_ENABLE = 0x2f00e4;
constexpr uint32_t WHAL_CSS_WAKE_REQ = 0x22060;
// The bus's six error registers, read before a fatal error, and two further
// words of the bus's error report.
constexpr uint32_t WHAL_AXI_ERR_REGS[6] = {0x18000c, 0x180014, 0x180018, 0x180020, 0x180024, 0x180028};
constexpr uint32_t WHAL_AXI_ERR_EXTRA[2] = {0x24d028, 0x24d02c};
// The MAC's clock gate and subsystem register, its PMM timer (control,
// trigger, value, start); the sleep preparation and its done bits, the
// sleep handshake (request, acknowledgement, status), the clock ratio
// (bits 14-19 integer, 0-13 fraction) and the status words logged after a
// stop.
constexpr uint32_t WHAL_PMM_CLOCK_GATE[2] = {0x80180, 0x8019c};
constexpr wlan_field32 WHAL_PMM_CLOCK_GATE_B0 = {0, 1};  // set while a timed sleep runs
constexpr wlan_field32 WHAL_PMM_CLOCK_GATE_B1 = {1, 1};  // set by the sleep preparation
constexpr uint32_t WHAL_PMM_SUBSYS[2] = {0x1d70b0, 0x1d71ac};
constexpr wlan_field32 WHAL_PMM_SUBSYS_B1 = {1, 1};
constexpr wlan_field32 WHAL_PMM_SUBSYS_F24 = {24, 3};
constexpr uint32_t WHAL_PMM_TIMER_CTRL[2] = {0x80034, 0x8004c};
constexpr wlan_field32 WHAL_PMM_TIMER_CTRL_START = {0, 1};
constexpr uint32_t WHAL_PMM_TIMER_TRIGGER[2] = {0x8002c, 0x80044};
constexpr uint32_t WHAL_PMM_TIMER_VALUE[2] = {0x80038, 0x80050};
constexpr uint32_t WHAL_PMM_TIMER_START[2] = {0x80030, 0x80048};
constexpr uint32_t WHAL_PMM_SLEEP_PREP = 0x800c0;
constexpr uint32_t WHAL_PMM_SLEEP_PREP_DONE = 0x800dc;
constexpr uint32_t WHAL_PMM_HS_REQ = 0x2f0100;
constexpr uint32_t WHAL_PMM_HS_ACK = 0x2f0104;
constexpr uint32_t WHAL_PMM_HS_STATUS = 0x2f0108;
constexpr uint32_t WHAL_PMM_CLOCK_RATIO = 0x2f082c;
constexpr wlan_field32 WHAL_PMM_CLOCK_RATIO_FRAC = {0, 14};
constexpr wlan_field32 WHAL_PMM_CLOCK_RATIO_INT = {14, 6};
constexpr uint32_t WHAL_PMM_STOP_STATUS[4] = {0x2f00c8, 0x2f00cc, 0x2f00a0, 0x2f00a4};
// The reset pulses of an engine quiesce: each MAC's reset clock word and the
// shared pulse word (bit 11 MAC 0, bit 10 MAC 1).
constexpr uint32_t WHAL_MAC_RESET_CLK[2] = {0x1d710c, 0x1d7108};
constexpr uint32_t WHAL_PMM_RESET_PULSE = 0x2f085c;
// The PHY clock-control registers of each MAC that the retention save
// prepares, in the order it writes them.
constexpr uint32_t WHAL_PHY_CLK_REGS[2][4] = {{0x1D3040, 0x1D3050, 0x1D3048, 0x1D3068},
                                              {0x1D4040, 0x1D4050, 0x1D4048, 0x1D4068}};

// The power manager's words the sleep preparation writes: the WSI master
// control, the XO settle timer control (bit 3 enable), the clock-gate
// disable and four further words.
constexpr uint32_t PMM_WSIM_CTL = 0x800e4;
constexpr wlan_field32 PMM_WSIM_CTL_BIT3 = {3, 1};
constexpr wlan_field32 PMM_WSIM_CTL_BIT7 = {7, 1};
constexpr wlan_field32 PMM_WSIM_CTL_BIT31 = {31, 1};
constexpr uint32_t PMM_XO_SETTLE_TIMER_CTRL = 0x80070;
constexpr wlan_field32 PMM_XO_SETTLE_TIMER_CTRL_BIT4 = {4, 1};
constexpr uint32_t PMM_CLKGATE_DISABLE = 0x80014;
constexpr wlan_field32 PMM_CLKGATE_DISABLE_BIT13 = {13, 1};
constexpr uint32_t PMM_SLEEP_WORD_E8 = 0x800e8;
constexpr uint32_t PMM_SLEEP_WORD_EC = 0x800ec;
constexpr uint32_t PMM_SLEEP_WORD_FC = 0x800fc;
constexpr uint32_t PMM_SLEEP_WORD_100 = 0x80100;

// Registers of an RF control bus (offsets from RF_BUS_CH0 or RF_BUS_CH1)
// that the MAC side logs or sets for sleep.
constexpr uint32_t RF_BUS_ARB = 0x60;
constexpr uint32_t RF_BUS_SLEEP_CFG = 0x98;

// The MAC power registers (twelve words) saved around sleep.
constexpr uint32_t MAC_PM_REGS = 0x17034;

// The fixed settings of a MAC reset that no other code reaches.
constexpr uint32_t MAC_FIXED_CFG_A = 0x120d8;  // also the last word of the receive filter snapshot
constexpr uint32_t MAC_FIXED_CFG_B = 0x12050;
constexpr uint32_t MAC_FIXED_CFG_C = 0x1045c;  // per MAC
constexpr uint32_t MAC_FIXED_CFG_D = 0x10458;  // per MAC
constexpr uint32_t MAC_FIXED_CFG_E = 0x120b4;
constexpr uint32_t MAC_FIXED_CFG_F = 0x120b8;
constexpr uint32_t MAC_FIXED_CFG_G = 0x16624;  // with the hardware feature only
// The PHY-error words set after the counters are armed or disarmed.
constexpr uint32_t MAC_PHY_ERR_CFG_A = 0x12158;
constexpr uint32_t MAC_PHY_ERR_CFG_B = 0x1215c;
// The transmit PCU's timing tables of its initial values (word k at + 4k).
constexpr uint32_t WHAL_TXPCU_TIMING_A = 0x16104;    // 7 words
constexpr uint32_t WHAL_TXPCU_TIMING_ABC = 0x16120;  // 26 words
constexpr uint32_t WHAL_TXPCU_TIMING_B = 0x16188;    // 11 words
constexpr uint32_t WHAL_TXPCU_TIMING_C = 0x161f0;    // 4 words
// The address-search engines, RXPCU (A) then RXOLE (B): table address,
// size and the two search words of each.
constexpr uint32_t WHAL_AST_ADDR_LO_A = 0x120c0;
constexpr uint32_t WHAL_AST_ADDR_LO_B = 0x1b020;
constexpr uint32_t WHAL_AST_ADDR_HI_A = 0x1222c;
constexpr uint32_t WHAL_AST_ADDR_HI_B = 0x1b024;
constexpr uint32_t WHAL_AST_SIZE_A = 0x120c4;
constexpr uint32_t WHAL_AST_SIZE_B = 0x1b028;
constexpr uint32_t WHAL_AST_WORD_A_A = 0x120c8;
constexpr uint32_t WHAL_AST_WORD_A_B = 0x1b02c;
constexpr uint32_t WHAL_AST_WORD_B_A = 0x120cc;
constexpr uint32_t WHAL_AST_WORD_B_B = 0x1b030;

// Words of the receive filter snapshot that no other code names.
constexpr uint32_t MAC_RX_SNAP_104 = 0x12104;
constexpr uint32_t MAC_RX_SNAP_108 = 0x12108;
constexpr uint32_t MAC_RX_SNAP_154 = 0x12154;
constexpr uint32_t MAC_RX_SNAP_174 = 0x12174;
constexpr uint32_t MAC_RX_SNAP_178 = 0x12178;
constexpr uint32_t MAC_RX_SNAP_17C = 0x1217c;
constexpr uint32_t MAC_RX_SNAP_314 = 0x12314;
constexpr uint32_t MAC_RX_SNAP_318 = 0x12318;
constexpr uint32_t MAC_RX_SNAP_0F8 = 0x120f8;
constexpr uint32_t MAC_RX_SNAP_194 = 0x12194;
constexpr uint32_t MAC_RX_SNAP_1D4 = 0x121d4;
constexpr uint32_t MAC_RX_SNAP_1D8 = 0x121d8;

// Window words the debug dumps log: the CSS power domain, a PMM status word
// (bits 0-9 and 16-28), and the trace block's four state words after the
// trace memory.
constexpr uint32_t WHAL_PMM_CSS_GDSC = 0x1d7098;
constexpr uint32_t WHAL_PMM_DBG_STATUS = 0x1d0080;
constexpr uint32_t TRC_STATE_30 = 0x250030;
constexpr uint32_t TRC_STATE_34 = 0x250034;
constexpr uint32_t TRC_STATE_38 = 0x250038;
constexpr uint32_t TRC_STATE_3C = 0x25003c;
