// Power-debug registers and MAC state dumps (whal_power_dbg.cpp).
//
// Diagnostic reads and a few debug writes that the low-power code makes
// around sleep and wake: the MAC and PHY state dumps run when a wake
// hand-over fails, the receive-PCU check at sleep entry and exit and around
// a MAC reset, the MAC status bit, the PMM sleep-time counter, the
// power-profile output select, the single-MAC sleep of the SoC attach and
// the power-debug field of the MAC that the power-debug command sets, reads
// and clears. Every register access is guarded (whal_reg.h): a blocked read
// yields the filler and is logged as read, a blocked write is skipped.
// Every dump goes to the debug log (module 19) and to diag.
#pragma once
#include <stdint.h>

struct whal_mac_ctx;

// Debug-log records of this unit (module 19, the MAC low-power module).
enum : uint32_t {
  WHAL_PDBG_DBGLOG_MODULE = 19,
  WHAL_PDBG_ID_MAC_STATE = 0x2100,   // five words per record: the MAC state dump
  WHAL_PDBG_ID_PHY_STATE = 0x2101,   // up to five words: the PHY state dump
  WHAL_PDBG_ID_RXPCU = 0x2102,       // mac, timeout, base, size
  WHAL_PDBG_ID_STATUS_BIT = 0x2103,  // mac, status bit
  WHAL_PDBG_ID_PWR_PROFILE = 0x2104, // mac, select word read back, bits 16-23
  WHAL_PDBG_ID_PDBG_FIELD = 0x2105,  // mac, field
};

enum : uint32_t {
  WHAL_PDBG_STATE_SLEEP_US = 250,   // between the third and fourth MAC record
  WHAL_PDBG_PHY_REGS = 16,
  WHAL_PDBG_RXPCU_LINE = 1523,      // the check's assert line
  WHAL_PDBG_MCI_PROFILE_BYTE = 100, // MCI state byte that refuses the profile select
  WHAL_PDBG_FIELD_BLOCKED = 173,    // the field read while access is blocked (0xdeadbeef bits 16-23)
};

// MAC state dump: four records of five MAC registers, the fourth read
// 250 microseconds after the third (platform timer sleep).
void whal_wmac_debug_dump_mac_state(whal_mac_ctx* mac);
// PHY state dump of MAC `mac_id` (0 or 1; others are logged and ignored):
// sixteen PHY registers, as records of five, five, five and one.
void whal_wmac_debug_dump_phy_state(uint32_t mac_id);
// Logs the receive PCU's address-search timeout, base and size. With
// `check` set a base address of 0 asserts: the firmware programmed the
// address search before the MAC went to sleep or woke.
void whal_wmac_debug_dump_rxpcu_reg(whal_mac_ctx* mac, uint32_t check);
// Logs and returns MAC 0x108CC bit 0 (1 while access is blocked).
uint32_t whal_wmac_debug_log_status_bit(whal_mac_ctx* mac);
// The PMM sleep-time counter of MAC `mac_id` (0 or 1): window 0x80314 or
// 0x80318; 0xdeadbeef while access is blocked and for another mac id.
uint32_t whal_pmm_get_sleep_counter(uint32_t mac_id);
// Puts MAC 1's PMM to sleep when the SoC has at most one MAC: its control
// register loses bits 2 and 14 to 27, then takes bit 2.
void whal_wmac_single_mac_setup(void);
// Power-profile output select: refused while MCI state byte 100 is set and
// for a select word with bit 0 clear (nothing written); else the word goes
// to window 0x80128 and the read-back and the set bits are logged.
void whal_pmm_gpio_pwr_profile(uint32_t mac_id, uint32_t select, uint32_t options);
// The power-debug field (operations 0, 1 and 2 of the power-debug command):
// set writes `value` into bits 16 to 23 of MAC 0x1204C keeping bits 1 and 5;
// read logs and returns bits 16 to 23 of MAC 0x1219C (173 while blocked);
// clear clears those bits. `mac_regs` is the MAC's register block.
void whal_power_dbg_field_set(uint32_t mac_regs, uint32_t value);
uint32_t whal_power_dbg_field_read(whal_mac_ctx* mac);
void whal_power_dbg_field_clear(uint32_t mac_regs);
