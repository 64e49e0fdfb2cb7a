// Beacon and TSF registers of a MAC: the two TSF and beacon-timer slots, the
// four beacon-tracking slots, the global counter, beacon-miss thresholds,
// beacon RSSI, the coexistence wait-for-beacon bits, the hardware DTIM and
// sleep timers and the beacon statistics block. Every setter records its
// values in the MAC's beacon state, which whalReset programs back.
#pragma once
#include <stdint.h>

struct whal_mac_ctx;

enum : uint32_t {
  WHAL_TSF_SLOTS = 2,
  WHAL_BCN_TRACK_SLOTS = 4,
  WHAL_BCN_STATS_ENTRIES = 8,
  WHAL_BCN_TIMER_PAIRS = 10,
  WHAL_BCN_SAVED_PAIRS = 6,
  WHAL_BCN_STATS_OFF = 3,          // whal_wmac_get_bcn_stats: statistics not enabled
};
constexpr uint64_t WHAL_BCN_PAIR_BLOCKED = 0xdeadbeef00000000ull;

struct whal_bcn_tsf_slot {
  uint16_t type;       // default 2
  uint32_t word;       // cleared with the type
  uint32_t interval;   // beacon interval, microseconds
  uint32_t extra;
};
struct whal_bcn_track_slot {
  uint16_t word0;      // default 0x7f00
  uint32_t zero[2];
  uint32_t word14;     // default 14
  uint64_t tbtt;       // written by the receive ring processing
  uint8_t flags;       // bit 0 on slot 0; bit 1 scales the beacon-miss count
  uint16_t rssi_a;     // 8 bits on slot 0, 16 on slot 1
  uint8_t rssi_b;
  uint8_t rssi_avg;
  uint32_t bmiss_value;
  uint32_t bmiss_mode;
};
struct whal_bcn_stats_entry {
  uint16_t a;
  uint8_t b;
};
// One per MAC.
struct whal_beacon_state {
  uint16_t def_400, def_100;
  uint32_t clock_ratio;        // beacon timer control bits 12 and up (default 100)
  uint8_t tsf_opt[3];          // options 1, 2, 3 (defaults 0, 1, 1)
  uint8_t def_48, def_0;
  uint8_t slot_select;         // the last beacon slot select value
  whal_bcn_tsf_slot tsf[WHAL_TSF_SLOTS];
  whal_bcn_track_slot track[WHAL_BCN_TRACK_SLOTS];
  uint32_t cfg_first, cfg_second;
  uint32_t dtim_value, dtim_period;
  uint32_t sleep_value, sleep_period;
  whal_bcn_stats_entry stats[WHAL_BCN_STATS_ENTRIES];
  uint32_t stats_enable;       // default 0
  uint32_t stats_a, stats_b;   // defaults 3, 2
  uint32_t ctrl;               // the beacon timer control shadow (bit 11 never set)
  uint32_t coex_wait;          // bit 0 slot 0, bit 1 slot 1
  uint8_t opt4;
  uint32_t hwsch_word;         // re-written to MAC + 0x1f70c by every reset
  uint64_t timers[WHAL_BCN_TIMER_PAIRS];  // the reset's timer pairs, in whal_bcn_timer_regs order
};
extern whal_beacon_state g_whal_beacon_state[2];
// Low-word offsets of the ten timer pairs the reset writes back; the first
// six are the ones it saves.
extern const uint32_t whal_bcn_timer_regs[WHAL_BCN_TIMER_PAIRS];

// Zeroes both MACs' beacon state and writes the defaults (attach, cold reset).
void whalInitBeaconState(void);
void whal_beacon_state_reinit(uint32_t mac_id);

// ---- TSF and time (slot 0 or 1; another slot reads 0) -------------------------
uint64_t whalGetTsf(whal_mac_ctx* mac, uint32_t slot);
uint64_t whalGetTsfOffset(whal_mac_ctx* mac, uint32_t slot);
uint64_t whalGetNextTbtt(whal_mac_ctx* mac, uint32_t slot);
uint64_t whalGetGlobalCount(whal_mac_ctx* mac);
void whalSetTsf(whal_mac_ctx* mac, uint32_t slot, uint32_t low, uint32_t high);
uint32_t whalGetBeaconInterval(whal_mac_ctx* mac, uint32_t slot);

// ---- beacon timers --------------------------------------------------------------
struct whal_bcn_timer_params {
  uint32_t tbtt_lo, tbtt_hi;
  uint32_t period;
  uint32_t extra;
  uint32_t alert_lead;
  uint32_t wait;
};
// Slots above 1 are ignored.
void whalSetBeaconTimers(whal_mac_ctx* mac, uint32_t slot, const whal_bcn_timer_params* p);
struct whal_sta_bcn_config {
  uint32_t tbtt_lo, tbtt_hi;
  uint32_t interval;
  uint32_t dtim_period;
  uint32_t listen_period;
  uint32_t bmiss_count;
  uint32_t cfg_value;
};
// A zero interval, or a DTIM period above the interval that is no multiple
// of it, asserts (lines 357 and 361).
void whalSetStaBeaconTimers(whal_mac_ctx* mac, uint32_t slot, const whal_sta_bcn_config* c);
void whalStopBeaconTimers(whal_mac_ctx* mac, uint32_t slot);
void whalStopBeaconHw(whal_mac_ctx* mac, uint32_t slot);
void whalSetBeaconSlotType(whal_mac_ctx* mac, uint32_t slot, uint32_t type);
void whalSetBeaconCfgReg(whal_mac_ctx* mac, uint32_t first, uint32_t second);

// ---- coexistence and TSF options -----------------------------------------------------
// A slot above 1 asserts (line 71).
void whalSetCoexWaitBeaconStatus(whal_mac_ctx* mac, uint32_t slot, uint32_t value);
void whalApplyCoexWaitBeaconStatus(whal_mac_ctx* mac);
// Option 1 to 4 (0 does nothing); each records its value.
void whalConfigTsf(whal_mac_ctx* mac, uint32_t option, uint32_t value);

// ---- beacon tracking (slots 0 to 3; registers for slots 0 and 1) --------------------------
void whalSetBmissThreshold(whal_mac_ctx* mac, uint32_t slot, uint32_t value, uint32_t mode);
void whalResetBeaconRssiSlot(whal_mac_ctx* mac, uint32_t slot);
void whalConfigBeaconRssi(whal_mac_ctx* mac, uint32_t slot, uint32_t averaging, uint32_t a, uint32_t b);
// A slot above 1 asserts (line 821).
void whalSetBRssi(whal_mac_ctx* mac, uint32_t slot, uint32_t value);
uint32_t whalGetAvgBeaconRssi(whal_mac_ctx* mac, uint32_t slot);

// ---- power-management timers -------------------------------------------------------------
void whalSetHwDtimTimer(whal_mac_ctx* mac, uint32_t value, uint32_t period);
void whalSetSleepTimerParams(whal_mac_ctx* mac, uint32_t value, uint32_t period);
uint32_t whalGetSleepTimerValue(whal_mac_ctx* mac);

// ---- beacon statistics -----------------------------------------------------------------------
void whalSetBcnStatsCtrl(uint32_t mac_id, uint32_t mac_regs, uint32_t value);
// Index 0 to 7 (others are ignored).
void whalSetBcnStatsEntry(whal_mac_ctx* mac, uint32_t index, uint32_t a, uint32_t b);
void whalConfigBcnStats(whal_mac_ctx* mac, const uint32_t cfg[2]);
struct whal_bcn_stats {
  uint32_t count;        // MAC + 0x120f4
  uint8_t byte_hi;       // bits 24 to 31 of MAC + 0x123e4
  uint8_t byte_mid;      // bits 8 to 15
  uint32_t counters[8];  // MAC + 0x123ec to 0x12408
};
// 0 and the record filled, or 3 when statistics are not enabled.
uint32_t whal_wmac_get_bcn_stats(whal_mac_ctx* mac, whal_bcn_stats* out);

// The reset's share (Part order): save six timer pairs and stop the timers;
// program everything back.
void whal_beacon_reset_save(whal_mac_ctx* mac);
void whal_beacon_reset_restore(whal_mac_ctx* mac, uint32_t cold);
