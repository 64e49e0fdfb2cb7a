// Adaptive noise immunity (ANI): the generic poller (halphy_ani.cpp) that
// turns the MAC's cycle counters and its two PHY-error counters into error
// rates and steps a per-channel noise-immunity level, and the chip layer
// (chip/kelvra_ani.cpp) with the level table, the registers each level
// programs, the reset at every channel change and the device-parameter
// commands.
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"
#include "os/cmnos_timer.h"
#include "os/wlan_bits.h"

enum : uint32_t {
  HALPHY_ANI_CHANNELS = 42,            // one word per channel index of whal_chan_freq_to_idx
  HALPHY_ANI_LEVELS = 10,              // levels 0 to 9
  HALPHY_ANI_MAX_LEVEL = 9,
  HALPHY_ANI_POLL_PERIOD_MS = 800,     // default poll period
  HALPHY_ANI_LISTEN_THRESHOLD_MS = 300,  // default listen time before a decision
  HALPHY_ANI_SLEEP_RESTART_MS = 500,   // a longer sleep restarts the measurement
  HALPHY_ANI_COUNTER_BLOCKED = 0xadbeef,  // a PHY-error counter read while access is refused
  HALPHY_ANI_CMD_MAX_IMMUNITY = 15,    // the device command of the fixed maximum-immunity set
  // The operations of ApplyOp.
  HALPHY_ANI_OP_THR4 = 4,
  HALPHY_ANI_OP_THR5 = 5,
  HALPHY_ANI_OP_ENABLE9 = 9,
  HALPHY_ANI_OP_THR14 = 14,
  HALPHY_ANI_OP_THR15 = 15,
  // The two kinds of sleep callbacks.
  HALPHY_ANI_SLEEP_CB_ANI = 0,
  HALPHY_ANI_SLEEP_CB_PHY = 1,
};

// One word of the per-channel table.
constexpr wlan_field32 HALPHY_ANI_WORD_LEVEL = {0, 4};       // the level the poller steps
constexpr wlan_field32 HALPHY_ANI_WORD_LEVEL2 = {4, 4};      // second level, default 2 (only logged)
constexpr wlan_field32 HALPHY_ANI_WORD_OP5_LEVEL = {8, 4};   // level last applied by operation 5
constexpr wlan_field32 HALPHY_ANI_WORD_OP4_LEVEL = {12, 4};  // level last applied by operation 4
constexpr wlan_field32 HALPHY_ANI_WORD_OP9_ENABLE = {17, 1}; // enable bit last applied by operation 9
constexpr wlan_field32 HALPHY_ANI_WORD_2G = {19, 1};         // a 2 GHz channel (CCK levels accepted)

// The per-phy context (one per attached phy, from the general arena).
struct halphy_ani_ctx {
  uint32_t* current;   // word of the current channel (null until the first reset)
  uint32_t* table;     // the shared per-channel table
  uint32_t listenTime; // ms accumulated since the counters were armed
  uint32_t lastWord0, lastWord1, lastWord2, lastWord3;  // previous MAC cycle-counter words 0-3
  uint32_t err1Base, err2Base;  // PHY-error counter start values (0)
  uint8_t baseThr4;    // PHY 0x110 bits 12-17 as found after reset
  uint8_t baseThr4Low; // PHY 0x1c0 bits 6-11
  uint8_t baseThr5;    // PHY 0x40598 bits 1-7
  uint8_t baseFlags;   // bit 1: PHY 0x2274 bit 0
  uint8_t baseThr14;   // PHY 0x40598 bits 16-22
  uint8_t baseThr15;   // PHY 0x17c bits 0-6
  cmnos_timer pollTimer;  // argument: the phy handle
  uint16_t pollPeriodMs;
  uint16_t listenThresholdMs;
  uint8_t enabled;
  int8_t levelOverride;   // fixed level, -1 none
  int8_t level2Override;  // fixed second level, -1 none
  uint8_t initialised;
  uint32_t preSleepTimeMs;
};

// Module state: the contexts, the shared table, per phy whether the base
// values were saved and which sleep callbacks are registered, and the
// host-fixed level.
extern halphy_ani_ctx* halphy_ani_ctx_tbl[HALPHY_MAX_PHYS];
extern uint32_t* halphy_ani_chan_table;
extern uint32_t halphy_ani_base_saved[HALPHY_MAX_PHYS];
extern uint32_t halphy_ani_cb_registered[HALPHY_MAX_PHYS][2];
extern uint8_t halphy_ani_fixedMode;
extern uint8_t halphy_ani_fixedLevel;

// The level table row of a level: offsets added to the saved base values
// (operations 4, 5, 14 and 15) and the operation-9 enable.
struct halphy_ani_level_row {
  int32_t op4, op9, op5, op14, op15;
};
extern const halphy_ani_level_row halphy_ani_level_table[HALPHY_ANI_LEVELS];

// ---- generic layer ----
// The context of a phy; null when it has none.
halphy_ani_ctx* halphy_ani_GetCtx(const halphy_phy_handle* phy);
void halphy_ani_SetDefaults(halphy_ani_ctx* ctx);
void halphy_ani_Enable(halphy_phy_handle* phy, uint32_t enable);
void halphy_ani_RegisterSleepCallbacks(halphy_phy_handle* phy, uint32_t which);
// The MAC power layer's callback (MAC power domain, event, phy id): event
// 0 pre-sleep, event 3 post-sleep; returns 0.
uint32_t halphy_ani_SleepCb(uint32_t mac, uint32_t event, uint32_t phy);
void halphy_ani_PreSleep(halphy_phy_handle* phy);
void halphy_ani_PostSleep(halphy_phy_handle* phy);
// The channel's word of `mhz` in `phyMode` (mode 16 and above count as
// 2 GHz), null when the phy has no context.
const uint32_t* halphy_ani_GetChannelAniState(uint32_t phyId, uint32_t mhz, uint32_t phyMode);
void halphy_ani_SetPollPeriod(halphy_phy_handle* phy, uint32_t ms);
void halphy_ani_SetListenThreshold(halphy_phy_handle* phy, uint32_t ms);
void halphy_ani_ArmCounters(halphy_phy_handle* phy);
uint32_t halphy_ani_GetListenTime(halphy_phy_handle* phy);
void halphy_ani_Process(halphy_phy_handle* phy);
void halphy_ani_AniPoll(cmnos_timer* timer, void* arg);

// ---- chip layer ----
void halphy_ani_device_ApplyOp(halphy_phy_handle* phy, uint32_t op, uint32_t value);
void halphy_ani_device_SetNoiseImmunityLevel(halphy_phy_handle* phy, uint32_t level);
void halphy_ani_device_SetCckNoiseImmunityLevel(halphy_phy_handle* phy, uint32_t level);
void halphy_ani_device_SaveBaseThr4(halphy_phy_handle* phy);
void halphy_ani_device_SaveBaseThr4Low(halphy_phy_handle* phy);
void halphy_ani_device_SaveBaseThr15(halphy_phy_handle* phy);
void halphy_ani_device_SaveCycleBaseline(halphy_phy_handle* phy);
