// Adaptive noise immunity, the generic poller.
//
// Each attached phy has a poll timer that runs while its MAC is awake. A
// poll turns the MAC's cycle counters into the time the receiver listened
// since the last poll and reads the MAC's two PHY-error counters; once more
// than the listen threshold has been accumulated it compares the error
// rates with fixed limits and steps the current channel's noise-immunity
// level up (many errors) or down (a quiet air), then re-arms the counters.
// The MAC power layer's pre-sleep callback stops the timer, its post-sleep
// callback runs one measurement, restarts the measurement after a sleep of
// more than 500 ms, and re-arms the timer. The levels live in one table of
// per-channel words shared by both phys; the chip layer (kelvra_ani.cpp)
// programs the registers of a level.
#include "halphy/halphy_ani.h"
#include "halphy/halphy_regs.h"

#include <string.h>

#include "halphy/halphy_whal.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg_write.h"

WLAN_BSS halphy_ani_ctx* halphy_ani_ctx_tbl[HALPHY_MAX_PHYS];
// The contexts' memory, kept across attaches.
WLAN_BSS halphy_ani_ctx* halphy_ani_ctx_mem[HALPHY_MAX_PHYS];
WLAN_BSS uint32_t* halphy_ani_chan_table;
WLAN_BSS uint32_t halphy_ani_base_saved[HALPHY_MAX_PHYS];
WLAN_BSS uint32_t halphy_ani_cb_registered[HALPHY_MAX_PHYS][2];
WLAN_BSS uint8_t halphy_ani_fixedMode;
WLAN_BSS uint8_t halphy_ani_fixedLevel;

namespace {

constexpr char kAniFile[] = "halphy_ani";

enum : uint32_t {
  ANI_POLL_ASSERT_LINE = 414,
  WMAC_STATE_AWAKE = 1,           // the only MAC power state in which the poll runs
  LP_EVENT_PRE_SLEEP = 0,
  LP_EVENT_POST_SLEEP = 3,
  CYCLES_PER_MS = 120000,         // MAC cycle counters count 120 per microsecond
  CHAN_2G_LAST_IDX = 13,          // indices 0-13 are the 2 GHz channels
  DEFAULT_LEVEL_2G = 2,
  DEFAULT_LEVEL2 = 2,
  PHY_ERR_CNT_MASK = 0xffffff,
  RATE1_LOW = 100, RATE2_LOW = 50,    // at or below both: lower the level
  RATE1_HIGH = 300, RATE2_HIGH = 150, // above either: raise it
  MS_PER_S = 1000,
  US_PER_MS = 1000,
};

halphy_ani_ctx* ctx_of_id(uint32_t phy_id) { return phy_id < HALPHY_MAX_PHYS ? halphy_ani_ctx_tbl[phy_id] : nullptr; }
// Arms the poll timer once, disarming it first when it is still armed.
void arm_poll(halphy_ani_ctx* c) {
  halphy_timer_disarm(&c->pollTimer);
  halphy_timer_arm(&c->pollTimer, (uint64_t)c->pollPeriodMs * US_PER_MS);
}
uint32_t mac_id_of(const halphy_phy_handle* phy) {
  return phy->mac_ctx ? halphy_whal_mac_id(phy->mac_ctx) : phy->phy_id;
}
// A MAC PHY-error counter, bits 0-23; the blocked value while access is refused.
uint32_t read_err_counter(const halphy_phy_handle* phy, uint32_t off) {
  if (!whal_reg_access_allowed()) return HALPHY_ANI_COUNTER_BLOCKED;
  return whal_reg_read(halphy_whal_mac_regs(phy->mac_ctx) + off) & PHY_ERR_CNT_MASK;
}
// Errors per second; a count large enough to overflow 32 bits when scaled
// is computed in 64 bits and saturates instead of wrapping to a small rate.
uint32_t rate_of(uint32_t errors, uint32_t listen_ms) {
  const uint64_t r = (uint64_t)errors * MS_PER_S / listen_ms;
  return r > 0xffffffffu ? 0xffffffffu : (uint32_t)r;
}
// The generic PHY sleep handler in the shape the MAC power layer calls.
uint32_t phy_sleep_cb(uint32_t, uint32_t event, uint32_t phy_id) {
  if (phy_id < HALPHY_MAX_PHYS) halphy_phy_SleepNotify(nullptr, event, &halphy_phy_list.phys[phy_id]);
  return 0;
}

}  // namespace

halphy_ani_ctx* halphy_ani_GetCtx(const halphy_phy_handle* phy) { return phy ? ctx_of_id(phy->phy_id) : nullptr; }

// ---- attach and defaults ------------------------------------------------------------------------

void halphy_ani_Attach(void) {
  // Arena memory is never given back: a second attach (a test, a fuzz
  // input) reuses what the first one took.
  if (!halphy_ani_chan_table)
    halphy_ani_chan_table = static_cast<uint32_t*>(
        cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, HALPHY_ANI_CHANNELS * sizeof(uint32_t)));
  for (uint32_t i = 0; i < HALPHY_MAX_PHYS; ++i) {
    halphy_ani_ctx* c = halphy_ani_ctx_mem[i];
    if (c && c->pollTimer.next != CMNOS_TIMER_NOT_ARMED) cmnos_timer_disarm(&c->pollTimer);
    halphy_ani_ctx_tbl[i] = nullptr;
  }
  memset(halphy_ani_base_saved, 0, sizeof halphy_ani_base_saved);
  memset(halphy_ani_cb_registered, 0, sizeof halphy_ani_cb_registered);
  halphy_ani_fixedMode = halphy_ani_fixedLevel = 0;
  if (!halphy_ani_chan_table) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_ani_Attach: no room for the channel table, noise immunity off");
    return;
  }
  memset(halphy_ani_chan_table, 0, HALPHY_ANI_CHANNELS * sizeof(uint32_t));
  for (uint32_t i = 0; i < halphy_phy_list.phy_count && i < HALPHY_MAX_PHYS; ++i) {
    halphy_ani_ctx*& c = halphy_ani_ctx_mem[i];
    if (!c) c = static_cast<halphy_ani_ctx*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(halphy_ani_ctx)));
    if (!c) {
      WLAN_MSG(MSG_LEGACY_ERROR, "halphy_ani_Attach: no room for phy %u's context", i);
      continue;
    }
    memset(c, 0, sizeof *c);
    c->table = halphy_ani_chan_table;
    halphy_ani_SetDefaults(c);
    cmnos_timer_setfn(&c->pollTimer, halphy_ani_AniPoll, &halphy_phy_list.phys[i]);
    halphy_ani_ctx_tbl[i] = c;
  }
}

void halphy_ani_SetDefaults(halphy_ani_ctx* c) {
  if (!c->pollPeriodMs) c->pollPeriodMs = HALPHY_ANI_POLL_PERIOD_MS;
  if (!c->listenThresholdMs) c->listenThresholdMs = HALPHY_ANI_LISTEN_THRESHOLD_MS;
  c->err1Base = c->err2Base = 0;
  if (!c->initialised) {
    c->levelOverride = c->level2Override = -1;
    c->initialised = 1;
  }
  // The table is shared: this resets the levels of both phys.
  for (uint32_t i = 0; i < HALPHY_ANI_CHANNELS; ++i) {
    uint32_t w = c->table[i];
    if (c->levelOverride == -1) w = HALPHY_ANI_WORD_LEVEL.put(w, i <= CHAN_2G_LAST_IDX ? (uint32_t)DEFAULT_LEVEL_2G : 0u);
    if (c->level2Override == -1) w = HALPHY_ANI_WORD_LEVEL2.put(w, DEFAULT_LEVEL2);
    c->table[i] = HALPHY_ANI_WORD_OP9_ENABLE.put(w, 1);
  }
}

// ---- enable, sleep callbacks and settings -------------------------------------------------------

void halphy_ani_Enable(halphy_phy_handle* phy, uint32_t enable) {
  halphy_ani_ctx* c = halphy_ani_GetCtx(phy);
  WLAN_MSG(MSG_LEGACY_MED, "halphy_ani_Enable: phy %u enable %u", phy ? phy->phy_id : 0xffu, enable);
  if (!c) return;
  const uint8_t on = enable ? 1 : 0;
  if (on != c->enabled) {
    if (on) {
      if (halphy_whal_wmac_get_state(phy->mac_ctx) == WMAC_STATE_AWAKE) arm_poll(c);
      halphy_ani_RegisterSleepCallbacks(phy, HALPHY_ANI_SLEEP_CB_ANI);
    } else {
      halphy_timer_disarm(&c->pollTimer);
    }
  }
  c->enabled = on;
}

void halphy_ani_RegisterSleepCallbacks(halphy_phy_handle* phy, uint32_t which) {
  if (!phy || phy->phy_id >= HALPHY_MAX_PHYS || which > HALPHY_ANI_SLEEP_CB_PHY) return;
  uint32_t& done = halphy_ani_cb_registered[phy->phy_id][which];
  if (done) return;
  done = 1;
  const uint32_t mac = mac_id_of(phy);
  if (which == HALPHY_ANI_SLEEP_CB_PHY) {
    halphy_whal_lp_callback_register(mac, phy_sleep_cb, phy->phy_id, LP_EVENT_PRE_SLEEP, "halphy pre sleep");
    halphy_whal_lp_callback_register(mac, phy_sleep_cb, phy->phy_id, LP_EVENT_POST_SLEEP, "halphy post sleep");
  } else {
    halphy_whal_lp_callback_register(mac, halphy_ani_SleepCb, phy->phy_id, LP_EVENT_PRE_SLEEP, "ANI pre sleep");
    halphy_whal_lp_callback_register(mac, halphy_ani_SleepCb, phy->phy_id, LP_EVENT_POST_SLEEP, "ANI post sleep");
  }
}

uint32_t halphy_ani_SleepCb(uint32_t, uint32_t event, uint32_t phy) {
  if (phy >= HALPHY_MAX_PHYS) return 0;
  halphy_phy_handle* h = &halphy_phy_list.phys[phy];
  if (event == LP_EVENT_PRE_SLEEP) halphy_ani_PreSleep(h);
  else if (event == LP_EVENT_POST_SLEEP) halphy_ani_PostSleep(h);
  return 0;
}

void halphy_ani_PreSleep(halphy_phy_handle* phy) {
  halphy_ani_ctx* c = halphy_ani_GetCtx(phy);
  if (!c || !c->enabled) return;
  halphy_timer_disarm(&c->pollTimer);
  c->preSleepTimeMs = cmnos_get_time_ms();
}

void halphy_ani_PostSleep(halphy_phy_handle* phy) {
  halphy_ani_ctx* c = halphy_ani_GetCtx(phy);
  if (!c) return;
  halphy_whal_arm_phy_err_counters(phy->mac_ctx, 0);
  if (!c->enabled) return;
  halphy_ani_Process(phy);
  const uint32_t now = cmnos_get_time_ms();
  if (c->preSleepTimeMs > now || now - c->preSleepTimeMs > HALPHY_ANI_SLEEP_RESTART_MS) {
    halphy_ani_ArmCounters(phy);
    halphy_ani_device_SaveCycleBaseline(phy);
    WLAN_MSG(MSG_LEGACY_MED, "ANI: Ani restart due to morethan 500ms sleep time");
  }
  arm_poll(c);
}

const uint32_t* halphy_ani_GetChannelAniState(uint32_t phyId, uint32_t mhz, uint32_t phyMode) {
  const halphy_ani_ctx* c = ctx_of_id(phyId);
  if (!c || !c->table) return nullptr;
  uint32_t idx = halphy_whal_chan_freq_to_idx((uint16_t)mhz, phyMode);
  // The top of the upper 5 GHz band would map one past the table: it
  // shares the last word.
  if (idx >= HALPHY_ANI_CHANNELS) idx = HALPHY_ANI_CHANNELS - 1;
  return &c->table[idx];
}

void halphy_ani_SetPollPeriod(halphy_phy_handle* phy, uint32_t ms) {
  halphy_ani_ctx* c = halphy_ani_GetCtx(phy);
  WLAN_MSG(MSG_LEGACY_MED, "halphy_ani_SetPollPeriod: phy %u %u ms", phy ? phy->phy_id : 0xffu, ms);
  // The poll re-arms itself for the period: 0 (or one the u16 cannot hold)
  // would keep its thread polling without end.
  if (ms == 0 || ms > 0xffff) {
    WLAN_MSG(MSG_LEGACY_ERROR, "halphy_ani_SetPollPeriod: %u ms refused, %u ms kept", ms, c ? c->pollPeriodMs : 0u);
    return;
  }
  if (c) c->pollPeriodMs = (uint16_t)ms;
}

void halphy_ani_SetListenThreshold(halphy_phy_handle* phy, uint32_t ms) {
  halphy_ani_ctx* c = halphy_ani_GetCtx(phy);
  WLAN_MSG(MSG_LEGACY_MED, "halphy_ani_SetListenThreshold: phy %u %u ms", phy ? phy->phy_id : 0xffu, ms);
  if (c) c->listenThresholdMs = (uint16_t)ms;
}

// ---- measurement --------------------------------------------------------------------------------

void halphy_ani_ArmCounters(halphy_phy_handle* phy) {
  halphy_ani_ctx* c = halphy_ani_GetCtx(phy);
  if (!c || !c->enabled) return;
  halphy_whal_arm_phy_err_counters(phy->mac_ctx, 1);
  c->listenTime = 0;
}

uint32_t halphy_ani_GetListenTime(halphy_phy_handle* phy) {
  halphy_ani_ctx* c = halphy_ani_GetCtx(phy);
  if (!c) return 0;
  uint32_t w[HALPHY_WHAL_MIB_WORDS];
  halphy_whal_mib_cycle_counts(phy->mac_ctx, w);
  uint32_t listen = 0;
  // A zero last value of word 3 gives no listen time (the subtraction wraps).
  if (w[3] > c->lastWord3 - 1u && w[1] >= c->lastWord1 && w[0] >= c->lastWord0)
    listen = ((w[3] - c->lastWord3) - (w[1] - c->lastWord1) - (w[0] - c->lastWord0)) / CYCLES_PER_MS;
  c->lastWord0 = w[0];
  c->lastWord1 = w[1];
  c->lastWord2 = w[2];
  c->lastWord3 = w[3];
  return listen;
}

void halphy_ani_Process(halphy_phy_handle* phy) {
  halphy_ani_ctx* c = halphy_ani_GetCtx(phy);
  if (!c) return;
  const uint32_t listen = halphy_ani_GetListenTime(phy);
  if (!listen) {
    WLAN_MSG(MSG_LEGACY_LOW, "ANI: phy %u no listen time, listenTime %u", phy->phy_id, c->listenTime);
    return;
  }
  c->listenTime += listen;
  const uint32_t count1 = read_err_counter(phy, MAC_PHY_ERR_CNT1);
  const uint32_t count2 = read_err_counter(phy, MAC_PHY_ERR_CNT2);
  const uint32_t rate1 = rate_of(count1 - c->err1Base, c->listenTime);
  const uint32_t rate2 = rate_of(count2 - c->err2Base, c->listenTime);
  const uint32_t level = c->current ? HALPHY_ANI_WORD_LEVEL.get(*c->current) : 0;
  WLAN_PRINTF(MSG_LEGACY_LOW, "ANI: phy %u listenTime %u listen %u count1 %u count2 %u rate1 %u rate2 %u level %u",
              phy->phy_id, c->listenTime, listen, count1, count2, rate1, rate2, level);
  if (c->listenTime <= c->listenThresholdMs) return;  // the counters keep counting
  if (!halphy_ani_fixedMode && c->current && c->levelOverride == -1) {
    if (rate1 <= RATE1_LOW && rate2 <= RATE2_LOW && level > 0) {
      halphy_ani_ArmCounters(phy);
      *c->current = HALPHY_ANI_WORD_LEVEL.put(*c->current, level - 1);
      halphy_ani_device_SetNoiseImmunityLevel(phy, level - 1);
    } else if ((rate2 > RATE2_HIGH || rate1 > RATE1_HIGH) && c->enabled && level < HALPHY_ANI_MAX_LEVEL) {
      halphy_ani_ArmCounters(phy);
      *c->current = HALPHY_ANI_WORD_LEVEL.put(*c->current, level + 1);
      halphy_ani_device_SetNoiseImmunityLevel(phy, level + 1);
    }
  }
  halphy_ani_ArmCounters(phy);
}

void halphy_ani_AniPoll(cmnos_timer*, void* arg) {
  halphy_phy_handle* phy = static_cast<halphy_phy_handle*>(arg);
  if (!phy) cmnos_assert(kAniFile, "halphy_ani_AniPoll", ANI_POLL_ASSERT_LINE);
  halphy_ani_ctx* c = halphy_ani_GetCtx(phy);
  if (!c || !c->current || !c->enabled) return;
  if (halphy_whal_wmac_get_state(phy->mac_ctx) != WMAC_STATE_AWAKE) return;  // re-armed after the next wake
  arm_poll(c);
  halphy_ani_Process(phy);
}
