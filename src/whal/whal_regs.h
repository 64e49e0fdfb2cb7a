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
