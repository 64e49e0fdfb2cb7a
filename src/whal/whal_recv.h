// Receive side of the MAC hardware abstraction: the receive PCU, the frame,
// probe-response and multicast filters, the receive ring group, the
// classification block's control words and rule memory, the four receive
// DMA rings of each MAC (layout of the receive components in a buffer,
// select words, byte swapping, firmware and hardware indices), the receive
// hash (Toeplitz) configuration, and the per-MAC receive configuration
// shadow that whalReset programs back.
//
// Every operation takes the MAC's handle first and reaches its registers at
// the handle's MAC block. While register access is refused, writes are
// skipped, reads give fillers, and the shadow is still updated.
#pragma once
#include <stdint.h>

#include "whal/whal_main.h"

enum : uint32_t {
  WHAL_RX_RINGS = 4,
  WHAL_RX_COMPONENTS = 10,
  WHAL_RX_COMP_FRAME = 9,        // the frame itself: no fixed size, last in a list
  WHAL_RX_COMP_END = 0xff,       // ends a component list
  WHAL_RX_FILTER_BITS = 23,
  WHAL_RX_FILTER_DEFAULT = 1159, // rx_filter_default after initialisation
  WHAL_RX_CTRL_IMAGE_DEFAULT = 304,
  WHAL_RX_SNAPSHOT_WORDS = 19,
  WHAL_RX_MIB_WORDS = 5,
  WHAL_RX_RULE_WORDS = 127,
  WHAL_TOEPLITZ_CTRL_WORDS = 4,
  WHAL_TOEPLITZ_KEY_WORDS = 10,
};

// The receive hash configuration, filled by the caller (the host's receive
// hash command copies sixteen words of its command into it).
struct whal_toeplitz_cfg {
  uint32_t ctrl[WHAL_TOEPLITZ_CTRL_WORDS];
  uint32_t select_a;  // low byte: the first select byte
  uint32_t key[WHAL_TOEPLITZ_KEY_WORDS];
  uint32_t select_b;  // low byte: the second select byte
};
static_assert(sizeof(whal_toeplitz_cfg) == 64, "the receive hash configuration is 64 bytes");

// The per-MAC receive configuration shadow.
struct whal_rx_cfg_shadow {
  uint32_t rx_filter_mask;      // last mask of whalSetRxFilter
  uint32_t rx_filter_default;   // the mask the receive path applies at attach
  uint32_t rx_filter_a, rx_filter_b, rx_filter_c;
  uint32_t mcast_filter[2];     // low, high
  uint32_t probe_resp_mode, probe_resp_value;
  uint16_t fw_index[WHAL_RX_RINGS];
  uint32_t comp_select[WHAL_RX_RINGS];
  uint16_t ring_size[WHAL_RX_RINGS];
  uint32_t classify_mode;
  uint8_t enabled_rings;        // bit r: ring r was enabled
  uint8_t rx_pcu_flag;
  uint8_t classify_param_flag;
  uint32_t rx_ctrl_image;       // last read-back of +0x12084, masked 0x7ff7
  uint32_t unused;
  uint32_t classify_enable;
  uint32_t rx_ring_bits;        // bits 0-3: set into filter register B by whalReset
  uint32_t classify_param_a, classify_param_b;
  whal_toeplitz_cfg toeplitz;   // all zero while the hash is off
  uint8_t toeplitz_enabled;
  uint32_t rx_err_events;       // receive error events (receive attach, RXOLE stuck check)
};
extern whal_rx_cfg_shadow g_whal_rx_cfg_shadow[WHAL_MAX_MACS];
// The register bit that each bit of a receive filter mask sets (0: none).
extern const uint32_t whal_rx_filter_bit_table[WHAL_RX_FILTER_BITS];
// Offsets of the receive components in a ring's buffers: their sizes in
// bytes (0 for the frame), select bits and byte-swap bits (0: none).
extern const uint16_t whal_rx_comp_size[WHAL_RX_COMPONENTS];
extern const uint32_t whal_rx_comp_select_bit[WHAL_RX_COMPONENTS];
extern const uint32_t whal_rx_comp_swap_bit[WHAL_RX_COMPONENTS];
// PHY restarts the MAC-idle wait pulsed (one count for the whole program).
extern uint32_t whal_mac_idle_phy_restarts;

// Both MACs' shadows to their defaults (whalAttach): filters as after
// initialisation, multicast filter all ones, control image 304, no ring
// enabled, hash off.
void whalRxCfgShadowInit(void);

// ---- receive control ----------------------------------------------------------
// Starts receiving; full = 0 leaves the receive hold set (rx_disabled = 1).
void whalStartRxPcu(whal_mac_ctx* mac, uint32_t full);
// Stops receiving: 1 when the receive PCU went idle within 40 polls and the
// MAC reported idle, else 0 (logged). release_hold != 0 clears the hold
// again once the MAC is idle.
uint32_t whalStopRxPcu(whal_mac_ctx* mac, uint32_t release_hold);
// Sets (1) or clears (0) the receive disable bit alone; setting it waits for
// the receive PCU to go idle (a time-out is logged).
void whalSetRxPcuDisable(whal_mac_ctx* mac, uint32_t disable);
// 1 once the MAC's power manager reports it idle (immediately while access
// is refused); after five passes of 1000 polls 0, with a tracer event.
uint32_t whalWaitMacIdle(whal_mac_ctx* mac);
// Programs filter registers A, B and C from a 23-bit mask.
void whalSetRxFilter(whal_mac_ctx* mac, uint32_t mask);
// The probe-response fields of filter register A: mode 2 bits, value 6 bits.
void whalSetProbeRespFilter(whal_mac_ctx* mac, uint32_t mode, uint32_t value);
// The 64-bit multicast hash filter.
void whalSetMcastFilter(whal_mac_ctx* mac, uint32_t low, uint32_t high);
// Enables (non-zero) or disables all receive rings at once. Returns 1, or 0
// when a ring was still busy after 4000 polls of 2 us following a disable
// (the rings after it are not polled).
uint32_t whalSetRxRingsEnable(whal_mac_ctx* mac, uint32_t enable);
void whalSetRxPcuFlag(whal_mac_ctx* mac, uint32_t flag);
// Classification mode 0, 1 or 2 and its enable.
void whalConfigRxClassifyMode(whal_mac_ctx* mac, uint32_t mode, uint32_t enable);
// Classification parameters: a flag byte and two 9-bit values.
void whalSetRxClassifyParams(whal_mac_ctx* mac, uint8_t flag, uint32_t a, uint32_t b);
// Zeroes the classification rule memory (127 words).
void whal_cce_clear_rules(whal_mac_ctx* mac);

// ---- receive DMA rings (ring 0 to 3; a larger id is a fatal assert) -------------
// Lays out `components` (0xff-ended; ids above 9 skipped) from word
// `start_word` of each buffer and programs ring `ring`. Fatal asserts: a
// size that is not a power of two, a base not 4-byte aligned, a frame
// component that is not last, a layout longer than `buf_words`.
void whalSetupRxRing(whal_mac_ctx* mac, uint32_t ring, void* base, uint32_t size, uint32_t buf_words,
                     uint32_t start_word, const uint8_t* components, uint8_t dma_setting, uint32_t pkt_select);
// Programs the ring's address, size, buffer length, DMA setting and the
// component offsets (word offsets in the buffer, one per component id).
void whalProgRxRing(whal_mac_ctx* mac, uint32_t ring, void* base, uint32_t size, uint32_t buf_words,
                    const uint16_t offsets[WHAL_RX_COMPONENTS], uint8_t dma_setting);
void whalSetRxRingComponents(whal_mac_ctx* mac, uint32_t ring, uint32_t pkt_select, const uint8_t* components);
void whalSetRxPktSelCompSel(whal_mac_ctx* mac, uint32_t ring, uint32_t word);
// Adds the byte-swap bit of every listed component (never removes one).
void whalProgRxComponentSwap(whal_mac_ctx* mac, uint32_t ring, const uint8_t* components);
void whalEnableRxRing(whal_mac_ctx* mac, uint32_t ring);
// Indices are masked with the ring's size - 1, so callers may pass
// free-running counters.
void whalSetRxRingFwIndx(whal_mac_ctx* mac, uint32_t ring, uint32_t index);
// Only while the ring is stopped and registers are reachable (else a fatal
// assert); waits until the fetch index follows (fatal after 4000 polls).
void whalSetRxRingHwIndx(whal_mac_ctx* mac, uint32_t ring, uint32_t index);
// While access is refused: 0x5ead, 0x3eef and 0x3eef.
uint32_t whalGetRxRingHwIndx(whal_mac_ctx* mac, uint32_t ring);
uint32_t whalGetRxRingFwIndx(whal_mac_ctx* mac, uint32_t ring);
uint32_t whalGetRxRingFetchIndx(whal_mac_ctx* mac, uint32_t ring);

// ---- receive hash and the other receive registers -------------------------------
// Keeps (enable != 0) or clears the shadow copy, then writes the hash
// registers from `cfg` (not null, also when disabling).
void whalConfigToeplitzHash(whal_mac_ctx* mac, uint32_t enable, const whal_toeplitz_cfg* cfg);
void whalSetRxDmaDefaults(whal_mac_ctx* mac);
void whalRxCtrlRegNormal(whal_mac_ctx* mac);
void whalRxCtrlRegMode2(whal_mac_ctx* mac);
// Bit 1 of the receive status (1 while access is refused).
uint32_t whalGetRxStatusFlag(whal_mac_ctx* mac);
// The MAC's receive-activity test: the status flag (+0x11234 bit 1); false
// while register access is refused.
bool whal_rx_activity_test(whal_mac_ctx* mac);
void whalSnapshotRxFilterRegs(whal_mac_ctx* mac, uint32_t out[WHAL_RX_SNAPSHOT_WORDS]);
// The MAC activity counters; an all-ones fifth counter reads 0 and is cleared.
// Words: transmitted frames, received frames, medium-busy (receive clear)
// cycles, all cycles, frames received for this MAC.
enum : uint32_t { WHAL_MIB_TX_FRAMES = 0, WHAL_MIB_RX_FRAMES = 1, WHAL_MIB_BUSY = 2, WHAL_MIB_CYCLES = 3 };
void whalGetMibCycleCounts(whal_mac_ctx* mac, uint32_t out[WHAL_RX_MIB_WORDS]);
void whalSetDynBwEnable(whal_mac_ctx* mac, uint32_t enable);
void whalSetModeSelectReg(whal_mac_ctx* mac, uint32_t value);
