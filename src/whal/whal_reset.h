// The MAC reset and the per-MAC configuration it programs back: the reset
// shadow that every MAC setter records into, the configuration setters and
// the engine quiesce (whal_main), the initial register values of the MAC
// blocks and the reset sequence itself (whal_reset).
#pragma once
#include <stdint.h>

struct whal_mac_ctx;

enum : uint32_t {
  WHAL_STA_ID_SLOTS = 4,
  WHAL_BSS_SLOTS = 4,
  WHAL_BSSID_SLOT_CLEAR = 255,   // whalSetBssidAndAid: clears slot 3
  WHAL_IFS_WORDS = 8,
  WHAL_MIB_STATS = 5,
  WHAL_CYCLE_COUNTS = 5,
  WHAL_MAC_CLOCK_MHZ = 120,      // MAC cycles per microsecond
  WHAL_IFS_OFFSET_MAX = 63,
  WHAL_RMC_SLOTS = 16,
  WHAL_TX_RINGS = 12,
  WHAL_MXI_HALT_POLLS = 200,
  WHAL_MXI_HISTORY = 4,
  WHAL_MXI_STATE_WORDS = 19,
  WHAL_RESET_COLD = 0x1,          // whalReset flags bit 0
  WHAL_RESET_CAUSE_ATTACH = 1,    // the pdev attach's reset
  WHAL_KEYCACHE_REC_WORDS = 8,    // four WAPI key-id search words, four register words
  // Phy-mode classes (bit n set for phy mode n).
  WHAL_PHY_MODES_5G = 0xc751,
  WHAL_PHY_MODES_2G = 0x38aa,
};

// The per-MAC configuration shadow re-applied by every reset. Fields marked
// (c) are re-initialised by a cold reset.
struct whal_reset_shadow {
  uint32_t mac_mode;                      // (c: 1)
  uint8_t sta_addr[WHAL_STA_ID_SLOTS][6];
  uint8_t bssid[WHAL_BSS_SLOTS][6];       // (c: 0)
  uint8_t mac_addr[6];
  uint8_t short_slot;
  uint16_t aid[WHAL_BSS_SLOTS];           // (c: 0)
  uint16_t cfg_word;                      // (c: 0)
  uint32_t dyn_bw;
  uint32_t mode_select;
  uint8_t slot_flag_a[WHAL_BSS_SLOTS];    // (c: 0)
  uint8_t slot_flag_b[WHAL_BSS_SLOTS];    // (c: 0)
  uint8_t nan_addr[6];
  // slot count minus one, SIFS, SIFS + slot, SIFS + 2 slots, acknowledge
  // time-out, slot, band timing word, rate shift.
  uint32_t ifs[WHAL_IFS_WORDS];
  uint32_t reset_count;
  uint16_t chan_switch_counts[2];
  uint32_t quiet_mode;
  uint32_t stats[WHAL_MIB_STATS];
  uint32_t phy_err_count[2];              // (c: 0)
  uint32_t phy_err_armed;
  uint32_t mib_enable;
  uint32_t ifs_offset;
  uint32_t bbwd_enable;
  uint32_t clock_mhz;                     // (c: 120)
  uint32_t pending_ifs_byte;
  uint32_t cycle_counts[WHAL_CYCLE_COUNTS];
  uint32_t bbwd_timeout;
  uint32_t bbwd_param_2g;
  uint32_t bbwd_param_5g;
  // The MAC setting of pdev parameter 47 and the receive option of phy-dev
  // parameter 9 (0 or 1): kept as set; no register of this MAC takes them.
  uint32_t pdev_cfg;
  uint32_t rx_option;
};
extern whal_reset_shadow g_whal_reset_shadow[2];
enum : uint32_t { WHAL_IFS_SLOTS_M1, WHAL_IFS_SIFS, WHAL_IFS_PIFS, WHAL_IFS_DIFS, WHAL_IFS_ACK_TIMEOUT, WHAL_IFS_SLOT,
                  WHAL_IFS_TIMING, WHAL_IFS_RATE_SHIFT };

// The reliable-multicast address filter of one MAC (kept across warm resets).
struct whal_rmc_filter {
  uint32_t mode;    // 0 off; bit 0 pair mode; bit 2 carried into the register as bit 5
  uint32_t count;
  uint32_t valid;   // bit per slot (per pair in pair mode)
  uint8_t addr[WHAL_RMC_SLOTS][6];
};
extern whal_rmc_filter g_whal_rmc_filter[2];

// The MXI halt polls of the transmit-engine clear: the engine's state words
// of the last polls, per MAC, and the polls of the last clear.
struct whal_mxi_history {
  uint32_t next;
  uint32_t words[WHAL_MXI_HISTORY][WHAL_MXI_STATE_WORDS];
};
extern whal_mxi_history g_whal_mxi_history[2];
extern uint32_t whal_mxi_halt_polls;

// ---- shadows -------------------------------------------------------------------
// Both MACs' shadows to their attach values.
void whal_reset_shadow_init(void);
// The MAC's eight recorded IFS values (the transmit queues derive their
// inter-frame spaces from them).
const uint32_t* whal_reset_get_ifs(const whal_mac_ctx* mac);
// Clears the MAC's reliable-multicast filter (attach and cold reset).
void whal_rmcast_filters_clear(whal_mac_ctx* mac);

// ---- address and identity setters (slot addresses in transmission order) ----------
// Slots above 3 are ignored.
void whalSetStaIdAddr(whal_mac_ctx* mac, uint32_t slot, const uint8_t addr[6]);
void whalSetMacAddress(whal_mac_ctx* mac, const uint8_t addr[6]);
// Slots 0 to 3, or 255 (clears slot 3); other slots do nothing.
void whalSetBssidAndAid(whal_mac_ctx* mac, uint32_t slot, const uint8_t bssid[6], uint32_t aid);
void whalSetBssSlotFlags(whal_mac_ctx* mac, uint32_t slot, uint32_t a, uint32_t b);
void whalSetNanRxFilter(whal_mac_ctx* mac, const uint8_t addr[6]);

// ---- mode and configuration ------------------------------------------------------
void whalSetMacMode(whal_mac_ctx* mac, uint32_t mode);
void whalSetMacCfgWord(whal_mac_ctx* mac, uint32_t v);
// The MAC setting of pdev parameter 47, and the receive option of
// phy-dev parameter 9: both kept in the MAC's shadow.
void whalSetPdevCfg(whal_mac_ctx* mac, uint32_t v);
void whalSetRxOption(whal_mac_ctx* mac, uint32_t on);
void whalSetIfsLowByte(whal_mac_ctx* mac, uint32_t v);
void whalSetQuietMode(uint32_t mac_id, uint32_t mac_regs, uint32_t on);
// Only on a 2.4-GHz channel and when the value changes: records it, programs
// the IFS timings again and resets the 12 transmit queues.
void whalSetShortSlotTime(whal_mac_ctx* mac, uint32_t short_slot);
// The VC-mode configuration of another MAC generation: nothing to do here.
void whalConfigTavelVcMode(void* vdev, uint32_t value);

// ---- statistics and error counters ---------------------------------------------------
void whalArmPhyErrCounters(whal_mac_ctx* mac, uint32_t restore);
void whalDisarmPhyErrCounters(whal_mac_ctx* mac);
void whalSetMibCountersEnable(whal_mac_ctx* mac, uint32_t enable);
void whalUpdateMibStats(whal_mac_ctx* mac);
void whalSetBmissCountReg(whal_mac_ctx* mac, uint32_t v);
uint32_t whalGetBmissCountReg(uint32_t mac_regs);
uint32_t whalReadTxStatusWord(uint32_t mac_regs);
void whalSnapshotRxDmaRegs(uint32_t mac_regs, uint32_t out[18]);
// Seven MIB words of the MAC for the receive-ring snapshot of the pdev.
enum : uint32_t { WHAL_MIB_SNAPSHOT_WORDS = 7 };
void whalSnapshotMibRegs(uint32_t mac_regs, uint32_t out[WHAL_MIB_SNAPSHOT_WORDS]);

// ---- inter-frame spacing ---------------------------------------------------------------
// Programs the IFS row of the band (5 GHz when the mode's bit is in 0xc751)
// and rate (channel flags bit 0 half, bit 1 quarter) and records it in `ifs`.
void whalSetIfsTimings(whal_mac_ctx* mac, uint32_t chan_mode, uint32_t chan_flags);

// ---- engine quiesce --------------------------------------------------------------------
// Clears the scheduler indices and stops the transmit engine (MXI halt,
// polled at most 200 times; a halt never acknowledged is logged).
void whal_tx_engine_clear(whal_mac_ctx* mac);
// whal_tx_engine_clear, then pulses the receive disable (left set while the
// handle's rx_disabled is set).
void whal_mac_quiesce(whal_mac_ctx* mac);

// ---- baseband watchdog -------------------------------------------------------------------
void whalConfigBBWatchdog(whal_mac_ctx* mac, uint32_t five_ghz, uint32_t enable);
void whalEnableBBWatchdog(whal_mac_ctx* mac, uint32_t enable);
void whalSetBBWatchdogParams(uint32_t mac_id, uint32_t short_params);

// ---- PHY-side operations (under the PHY lock) ---------------------------------------------
void whalSetPdevChainParams(whal_mac_ctx* mac, uint32_t a, uint32_t b);
void whalGetChainMasks(whal_mac_ctx* mac, uint32_t* tx_mask, uint32_t* rx_mask);
void whalSetPhyStateByte(whal_mac_ctx* mac, uint32_t v);
void whalEnableWlanAntSwitch(whal_mac_ctx* mac);
uint32_t whalPhyDoReset(whal_mac_ctx* mac, const void* chan, uint32_t tx_mask, uint32_t rx_mask, uint32_t flag);
uint32_t whal_rtt_get_rx_bw(whal_mac_ctx* mac);

// ---- receive DMA hang check -----------------------------------------------------------------
// 1 when the receive DMA is hung, 0 otherwise (timeout_ms / 50 + 1 passes, 50 ms apart).
uint32_t whalIsRxdmaHang(uint32_t mac_regs, uint32_t a, uint32_t b, uint32_t c, uint32_t timeout_ms);

// ---- reliable multicast filter ----------------------------------------------------------------
void whalSetRmcMode(whal_mac_ctx* mac, uint32_t mode);
// 1 when added; 0 when the filter is off, pair mode lacks `first`, or no slot is free.
uint32_t whalSetRmcFilterAddrs(whal_mac_ctx* mac, const uint8_t* first, const uint8_t* second);
void whalUpdateRmcFilterAddr(whal_mac_ctx* mac, const uint8_t addr[6]);
// 1 and the slot, the slot after it and the slot's bit when `addr` is in a
// single-mode filter; 0 otherwise. Outputs may be null.
uint32_t whalFindRmcFilterAddr(uint32_t mac_id, const uint8_t addr[6], uint32_t* index, uint32_t* next,
                               uint32_t* bit);
uint32_t whalIsRmcFilterAddr(uint32_t mac_id, const uint8_t addr[6]);

// ---- initial register values and the reset ------------------------------------------------------
// The initial-value recipes of the MAC blocks, in the reset's order, for the
// MAC whose block is at window offset `mac_regs`.
void whal_reset_prog_ini_values(uint32_t mac_regs);
// The 51-entry response-timing table of the 0x16000 group: a, b, c, d, e.
struct whal_resp_timing {
  uint8_t a, b, c;
  uint16_t d, e;
};
enum : uint32_t { WHAL_RESP_TIMING_ENTRIES = 51 };
extern const whal_resp_timing whal_resp_timing_table[WHAL_RESP_TIMING_ENTRIES];

// Resets MAC `mac` onto `chan` (a 20-byte channel record; null keeps the
// PHY's channel). flags bit 0: cold (forget the shadows); reset_cause
// non-zero, 1 for the pdev attach. An unsupported frequency or a cause of 0
// asserts. Returns the answer of the closing transient-state request.
uint32_t whalReset(whal_mac_ctx* mac, const void* chan, uint32_t phy_arg, uint32_t flags, uint32_t reset_cause);

// The MAC's key-cache search record: words 0 to 3 the WAPI key-id search,
// words 4 to 7 the address-search words (A, B, A, B) that every reset writes
// again; the pdev attach stores A and B.
uint32_t* whal_keycache_search_rec(uint32_t mac_id);
void whal_keycache_set_search_words(whal_mac_ctx* mac, uint32_t word_a, uint32_t word_b);
