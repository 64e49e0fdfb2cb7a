// The register map of the MAC hardware abstraction: one name for each MAC
// register, by its offset in a MAC block (a register address is the MAC's
// block base, whal_mac_ctx::mac_regs, plus the offset). The registers the
// PHY reaches as well (the receive PCU control, the PHY-error counters, the
// SoC version, the trace block) have their name in the PHY's map, included
// here.
#pragma once
#include <stdint.h>

#include "halphy/halphy_regs.h"

// Receive rings.
constexpr uint32_t MAC_RX_RING_ENABLE = 0x108a0;  // one word per ring
constexpr uint32_t MAC_RX_RING_INDEX = 0x108b0;   // one word per ring
constexpr uint32_t MAC_STATUS = 0x108cc;          // bit 0: the MAC status bit; the ring group enable
constexpr uint32_t MAC_RX_RING_FETCH = 0x108d0;   // one word per ring
// Interrupts.
constexpr uint32_t WHAL_INTR_PRIMARY_STATUS = 0x11000;
constexpr uint32_t WHAL_INTR_PRIMARY_ENABLE = 0x11030;
constexpr uint32_t WHAL_INTR_S4B_ENABLE = 0x11034;
constexpr uint32_t WHAL_INTR_S4_ENABLE = 0x11048;
constexpr uint32_t WHAL_INTR_RX_STATUS = 0x111e8;
constexpr uint32_t WHAL_INTR_RX_MODE = 0x111ec;
constexpr uint32_t MAC_RX_PEND = 0x111f0;       // receive interrupts pending
constexpr uint32_t MAC_RX_PEND_EN = 0x111f4;    // and their enable
constexpr uint32_t WHAL_INTR_TX_ACK = 0x111f8;
constexpr uint32_t WHAL_INTR_TX_ENABLE = 0x111fc;
// Status: bit 0 transmit idle, bit 9 receive PCU stopped.
constexpr uint32_t WHAL_TX_IDLE = 0x11234;
constexpr uint32_t MAC_MCMN_PULSE = 0x110ac;
constexpr uint32_t WHAL_TLV_READY = 0x11204;
// Beacon timing and RSSI.
constexpr uint32_t MAC_RX_CTRL_A = 0x12070;
constexpr uint32_t MAC_FILTER_CTRL = 0x1207c;  // the sleep modes' receive filter
constexpr uint32_t MAC_RX_CTRL_B = 0x12080;
constexpr uint32_t MAC_SCHED = 0x120d0;
constexpr uint32_t MAC_FCS_FAIL = 0x120f0;
constexpr uint32_t MAC_RSSI_THRESH = 0x12034;
constexpr uint32_t WHAL_TX_PAUSE_CTRL = 0x12088;
constexpr uint32_t MAC_BCN_CNT = 0x120f4;  // bits 0-15: beacons missed
constexpr uint32_t MAC_DTIM_CTRL = 0x12260;
constexpr uint32_t MAC_SLEEP_TIMER = 0x12264;
constexpr uint32_t MAC_DTIM_TIMER = 0x12300;
// Timed sleep and the early-beacon-timer debug word of the wake recipe.
constexpr uint32_t MAC_TIMED_SLEEP = 0x12304;
constexpr uint32_t MAC_TIMED_SLEEP_B = 0x12308;
constexpr uint32_t MAC_EBT_DEBUG = 0x1231c;
constexpr uint32_t MAC_TIMED_SLEEP_C = 0x1233c;
constexpr uint32_t MAC_TBTT0_LO = 0x1f7d8;
constexpr uint32_t MAC_PERIOD0 = 0x1f7e0;
constexpr uint32_t MAC_TIMER_CTRL = 0x1f858;
constexpr uint32_t MAC_TSF_OFFSET0_LO = 0x1f894;
// Transmit PCU and scheduler.
constexpr uint32_t WHAL_TXQ_SLOT_REG = 0x1f420;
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
constexpr uint32_t MAC_TSF0_LO = 0x1f87c;
constexpr uint32_t MAC_TSF1_LO = 0x1f884;
constexpr uint32_t MAC_GLOBAL_LO = 0x1f88c;
constexpr uint32_t MAC_RSSI_CTRL1 = 0x12038;
constexpr uint32_t MAC_RSSI_AVG = 0x1203c;
constexpr uint32_t MAC_BCN_CFG = 0x12268;
constexpr uint32_t MAC_BMISS_TIME = 0x1226c;
constexpr uint32_t MAC_BCN_TIMER_MODE = 0x1230c;
constexpr uint32_t MAC_STATS_ENTRY0 = 0x123c4;
constexpr uint32_t MAC_STATS_ENTRY1 = 0x123c8;
constexpr uint32_t MAC_STATS_PARAMS = 0x123e4;
constexpr uint32_t MAC_STATS_CTRL = 0x123e8;
constexpr uint32_t MAC_STATS_COUNTERS = 0x123ec;

// Station, BSS and multicast addresses, timing and MIB controls.
constexpr uint32_t WHAL_MSDU_BANK_ADDR_LO = 0x11088;
constexpr uint32_t WHAL_MSDU_BANK_ADDR_HI = 0x11090;
constexpr uint32_t WHAL_MSDU_BANK_SIZE = 0x10414;
constexpr uint32_t WHAL_MSDU_BANK_FIELD_B = 0x11078;
constexpr uint32_t WHAL_MSDU_BANK_FIELD_A = 0x11070;
constexpr uint32_t MAC_STA_ID0_LO = 0x111a4;
constexpr uint32_t MAC_STA_ID0_HI = 0x111a8;  // also the MAC mode bit 16
constexpr uint32_t MAC_STA_ID1_LO = 0x12324;  // slots 1 to 3, 8 bytes apart
constexpr uint32_t MAC_BSSID0_LO = 0x111ac;
constexpr uint32_t MAC_BSSID0_HI = 0x111b0;
constexpr uint32_t MAC_BSSID1_LO = 0x12000;  // slots 1 to 3, 8 bytes apart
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
constexpr uint32_t MAC_AMPI_SIFS = 0x1a000;
constexpr uint32_t MAC_HWSCH_BKOFF = 0x1f504;
constexpr uint32_t MAC_HWSCH_SLOTS = 0x1f534;
constexpr uint32_t MAC_RXPCU_BAND = 0x12068;
constexpr uint32_t MAC_PDG_ACK_TIMEOUT = 0x10060;
constexpr uint32_t MAC_MXI_SELECT = 0x1fc64;
constexpr uint32_t MAC_MXI_SELECTED = 0x1fc68;
constexpr uint32_t MAC_RMC_CTRL = 0x1227c;
constexpr uint32_t MAC_RMC_SLOT_LO = 0x12280;  // + 8 x slot; the high word 4 above
constexpr uint32_t MAC_RXDMA_SM = 0x10908;
constexpr uint32_t MAC_ISR_S2 = 0x11010;

// Receive filters, receive DMA and the classification engine's receive
// controls.
constexpr uint32_t MAC_RX_PCU_FLAG = 0x111b8;
constexpr uint32_t MAC_RX_MISC = 0x11244;  // bit 2 with mask bit 17
constexpr uint32_t MAC_RX_MCAST_LO = 0x12020;
constexpr uint32_t MAC_RX_MCAST_HI = 0x12024;
constexpr uint32_t MAC_RX_FILTER_A = 0x12028;
constexpr uint32_t MAC_RX_FILTER_B = 0x1202c;
constexpr uint32_t MAC_RX_CTRL = 0x12084;
constexpr uint32_t MAC_RX_FILTER_C = 0x12120;
constexpr uint32_t MAC_RX_DMA_DEF_B = 0x12204;
constexpr uint32_t MAC_RX_DMA_DEF_A = 0x12208;
constexpr uint32_t MAC_RX_DMA_DEF_C = 0x1220c;
constexpr uint32_t MAC_RX_B17_WORD_A = 0x12218;
constexpr uint32_t MAC_RX_B17_WORD_B = 0x1221c;
constexpr uint32_t MAC_RX_MIB_CYCLE_4 = 0x123c0;
constexpr uint32_t MAC_RX_RING_BLOCK = 0x10800;  // ten registers per ring, 0x28 apart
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
// restart and status words.
constexpr uint32_t MAC_INTR_STATUS_14 = 0x11064;
constexpr uint32_t MAC_CCE_RESTART_DONE = 0x1b044;
constexpr uint32_t MAC_CCE_STATUS_Z = 0x1b630;

// MAC common test bus, capture mode and software event.
constexpr uint32_t MAC_MCMN_RRI_TBUS_EN = 0x11218;
constexpr uint32_t MAC_MCMN_CAPTURE_MODE = 0x11214;
constexpr uint32_t MAC_MCMN_SW_EVENT = 0x11228;
constexpr uint32_t MAC_MCMN_TBUS_MODE = 0x111E0;

// Window registers of the MAC side: the power manager's test-bus words
// (its wake words are in the PHY's map), the common test bus, the trace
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

// The power manager's sleep counters, MAC control and power profile.
constexpr uint32_t PMM_SLEEP_CNT_MAC0 = 0x80314;
constexpr uint32_t PMM_SLEEP_CNT_MAC1 = 0x80318;
constexpr uint32_t PMM_CTRL_MAC1 = 0x2F0834;
constexpr uint32_t PMM_PWR_PROFILE = 0x80128;

// The wake recipe's power-manager delay and debug timer words.
constexpr uint32_t WMAC_PMM_WAKE_DELAY_REG = 0x8006C;
constexpr uint32_t WMAC_DBG_REG_PRE = 0x22074;
