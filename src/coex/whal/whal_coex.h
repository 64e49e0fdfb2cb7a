// Coexistence: the hardware side that other layers read. So far the state of
// the coexistence interface's two units (which the platform's crash callback
// waits on while it halts them), the RF-chip test and the coexistence
// configuration the crash callback reads.
#pragma once
#include <stdint.h>

// Window offsets of the coexistence interface.
enum : uint32_t {
  WHAL_COEX_INTF_CTRL = 0x260E18,    // control (bits 0, 1, 4) and the units' status (bits 15-25)
  WHAL_COEX_INTF_LINK = 0x260E1C,    // link status: low 10 bits all set while the link is whole
};

// Fields of the control and status register.
enum : uint32_t {
  WHAL_COEX_UNIT0_HALT_REQ = 1u << 0,
  WHAL_COEX_UNIT1_HALT_REQ = 1u << 1,
  WHAL_COEX_HALT_ENABLE = 1u << 4,
  WHAL_COEX_UNIT0_HALTED = 1u << 15,
  WHAL_COEX_UNIT0_READY = 1u << 16,
  WHAL_COEX_UNIT0_STATE_SHIFT = 17,
  WHAL_COEX_UNIT1_HALTED = 1u << 21,
  WHAL_COEX_UNIT1_READY = 1u << 22,
  WHAL_COEX_UNIT1_STATE_SHIFT = 23,
  WHAL_COEX_UNIT_STATE_MASK = 0x7,
  WHAL_COEX_LINK_MASK = 0x3FF,
};

// States of whal_coex_get_intf_state beyond a unit's own state field (0-7).
enum : uint32_t {
  WHAL_COEX_STATE_HALTED = 8,
  WHAL_COEX_STATE_NOT_READY = 9,
  WHAL_COEX_UNITS = 2,
};

// The state of coexistence-interface unit 0 or 1: 8 when the unit reports
// itself halted, when the low 10 bits of the link status are not all set, or
// while register access is blocked; 9 when the unit is not ready and for any
// other unit number; otherwise the unit's 3-bit state field.
uint32_t whal_coex_get_intf_state(uint32_t unit);

// Whether the RF companion chip is the one of id 0x4007 (read once, cached).
bool whal_coex_rf_chip_is_dorvana(void);

// The coexistence configuration: the wait between two reads of a unit's
// state while it halts (microseconds) and two configuration bytes, of which
// the crash callback logs byte 1 on the 0x4007 RF chip and byte 0 otherwise.
struct wal_coex_config {
  uint16_t intf_state_wait_us;
  uint8_t cfg_byte[2];
};
extern wal_coex_config g_wal_coex_config;

// Creates the MCI and GPM state of the coexistence link (MAC attach).
void whal_mci_gpm_init(void);
// The MCI/GPM state (236 bytes; null until whal_mci_gpm_init). Bytes 153
// and 154 name the MAC that the MCI interface serves, for RF chips other
// than 0x4007 and for 0x4007.
enum : uint32_t {
  WHAL_MCI_GPM_STATE_BYTES = 236,
  WHAL_MCI_STATE_MAC_OTHER_RF = 153,
  WHAL_MCI_STATE_MAC_RF_4007 = 154,
};
extern uint8_t* whal_mci_gpm_state;

// The coexistence power cap of one rate series entry of MAC `mac_id`:
// `power` limited for rate-table row `rix`.
int32_t whal_coex_tx_power_limit(uint32_t mac_id, uint32_t rix, int32_t power);
// Told by the MAC reset that MAC `mac_id` enters (begin 1) or leaves
// (begin 0) a reset other than the pdev attach's; the coexistence layer acts
// when its configuration asks for it.
void whal_coex_reset_notify(uint32_t mac_id, uint32_t begin);

// Records the two per-MAC band states (255 = none).
void whal_coex_set_mac_states(uint32_t mac0_state, uint32_t mac1_state);
// Applies WLAN band configuration code 6, 7 or 14 to the coexistence hardware.
void whal_coex_band_apply(uint32_t band_code, uint32_t a, uint32_t b);

// Appends a record (id and five arguments) to the coexistence debug history.
void whal_coex_debug_history_add(uint32_t id, uint32_t arg1, uint32_t arg2, uint32_t arg3, uint32_t arg4,
                                 uint32_t arg5);
