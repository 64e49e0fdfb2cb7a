// Ranging (RTT) hardware preparation of the MAC: the register fields a
// channel-measurement exchange changes, saved per MAC and restored after;
// the PHY's channel capture; the chain mask of self-generated ranging
// frames; and the 80 MHz ranging time counter across MAC sleep.
#pragma once
#include <stdint.h>

#include "whal/whal_regs.h"

struct whal_mac_ctx;

enum : uint32_t {
  WHAL_RTT_COUNTER_PER_US = 80,
  WHAL_RTT_NO_CHAIN = 64,
  WHAL_RTT_EV_BEFORE_SLEEP = 0,
  WHAL_RTT_EV_AFTER_WAKE = 3,
};

// One per MAC, fields in the design's order.
struct whal_rtt_hw_ctx {
  uint32_t unused[2];
  uint32_t prepared;
  uint32_t saved_ampi_low5;
  uint32_t saved_mcmn_b30, saved_mcmn_b31;
  uint32_t saved_rxpcu_b16;
  uint32_t saved_txpcu_b0;
  uint32_t saved_rxpcu_b8_15, saved_rxpcu_b24_31;
  uint32_t capture_mode_set;
  uint32_t power_band;
  uint32_t strongest_override;
  uint8_t strongest_chain;
  uint32_t chain_index_override;
  uint8_t chain_index;
  uint8_t selfgen_chainmask;
  uint64_t sleep_start_us;
  uint8_t asleep;
};
extern whal_rtt_hw_ctx g_whal_rtt_hw_ctx[2];

// Clears both contexts (whalAttach).
void whal_rtt_state_clear(void);
// Applies the measurement configuration (nothing while prepared). Mode 1
// also switches the response generation and self-generated power: its chain
// mask must be non-zero and the ranging chain mask of the MAC's transmit
// power block, else fatal assert (line 147). `capture` 1 sets PHY capture mode 0.
void whal_rtt_frame_prepare_chm(whal_mac_ctx* mac, uint32_t mode, uint32_t capture, uint32_t band,
                                uint32_t chain_mask);
// Puts back what the preparation changed; only logs when not prepared.
void whal_rtt_restore_after_chm(whal_mac_ctx* mac, uint32_t mode);
void whal_rtt_arm_capture(whal_mac_ctx* mac);
void whal_rtt_read_channel_dump(whal_mac_ctx* mac, uint32_t* buf, uint32_t len, uint32_t part, uint32_t offset);
// Selects power band 1 for self-generated frames when `enable` and band 0 is in force.
void whal_rtt_selfgen_power_band(whal_mac_ctx* mac, uint32_t enable);
void whal_rtt_update_selfgen_chainmask(whal_mac_ctx* mac, uint32_t chain_mask);
// The chain-index override when set, else the lowest chain of the
// self-generated mask (64 for none).
uint32_t whal_rtt_get_chain_index(whal_mac_ctx* mac);
// The MAC's sleep events: the domain is 1 for MAC 0 and 2 for MAC 1 (fatal
// asserts, lines 461 and 464). After the wake the ranging counter gains 80
// per microsecond asleep.
void whal_rtt_wmac_sleep_event_handler(whal_mac_ctx* mac, uint32_t domain, uint32_t event);
