// The lower-MAC device of one MAC as the device-wide commands set it up:
// numbered parameters, flags, resets, suspend and resume, the AES
// engine of the cipher self-test, counters, the temperature sample hook, the
// receive filter and coexistence values. The meaning of each parameter
// number belongs to the lower MAC.
#pragma once
#include <stdint.h>

#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "wal/core/obj/zn_wal_phy_dev_suspend.h"

struct wal_pdev;

// Lower-MAC parameters (wal_set_pdev_param, wal_phy_dev_set_param), the
// reset request, suspend and resume: zn_wal_phy_dev_param.h and
// zn_wal_phy_dev_suspend.h (included above).
// The second parameter setter (selector 0 or 1).
int wal_pdev_set_param_sel(wal_pdev* pdev, uint32_t selector, uint32_t value);
// The PHY setter (selector 0, 1 or 2).
int wal_pdev_phy_set(wal_pdev* pdev, uint32_t selector, uint32_t value);
// Flags of the lower-MAC device.
enum : uint32_t {
  WAL_PDEV_FLAG_DEVICE = 0,    // the device flag
  WAL_PDEV_FLAG_WORD = 1,      // the flag word
  WAL_PDEV_FLAG_MAC = 2,       // the MAC flag the arbiter request carries
  WAL_PDEV_FLAG_TX_MODE = 3,   // the transmit-mode bits
  WAL_PDEV_FLAGS = 4,
};
void wal_pdev_set_flag(wal_pdev* pdev, uint32_t flag, uint32_t value);
// The first of the two transmit limits (the second is parameter 46).
void wal_pdev_set_limit(wal_pdev* pdev, uint32_t value);
// The lower MAC's two device-wide words: `value` and `value` >> 16, stored
// when `value` is non-zero (a zero leaves both as they are).
extern uint32_t wal_dev_wide_values[2];
void wal_set_dev_wide_values(uint32_t value);

// The lower MAC's step after the addressed MACs are suspended.
void wal_pdev_suspend_complete(uint32_t option);
// Packet-information collection of the SoC, by requester.
void wal_soc_pkt_info_enable_by_requester(uint32_t requester, uint32_t enable);

// The AES engine of the cipher self-test: 0 on success each. `engine` 0
// encrypts, 1 decrypts; `key_len` is 16 or 32 (the command path refuses any
// other length a host sends).
int wal_fips_select_aes_engine(wal_pdev* pdev, uint32_t engine, uint32_t key_len, const uint8_t* key);
int wal_fips_write_data(wal_pdev* pdev, const uint8_t* block16);
int wal_fips_start_test(wal_pdev* pdev);
int wal_fips_read_data(wal_pdev* pdev, uint8_t* block16);

// Per-chain values (16 signed, 16 signed, 4 words) of the device, filled by
// the optional operation its owner installed; left untouched without one
// (and for a null device).
typedef void (*wal_pdev_chain_values_fn)(wal_pdev* pdev, int32_t* a16, int32_t* b16, uint32_t* c4);
void wal_pdev_get_chain_values(wal_pdev* pdev, int32_t* a16, int32_t* b16, uint32_t* c4);
// Installs (null: removes) the device's per-chain values operation.
void wal_pdev_set_chain_values_op(wal_pdev* pdev, wal_pdev_chain_values_fn fn);
// Ten counters of the device.
void wal_pdev_get_counters(wal_pdev* pdev, uint32_t* words10);
// Three device time counters; the second is the running time up to now.
void wal_soc_get_time_counters(uint32_t* words3);

// The temperature sample hook: the lower MAC calls it with every sample.
typedef void (*wal_temp_hook_fn)(int32_t temperature);
void wal_soc_set_temp_hook(wal_temp_hook_fn fn);
// The last temperature the lower MAC sampled.
int32_t wal_soc_get_temperature(void);

// Receive-filter bits (the active PPDU duration: tx_send.h).
void wal_rx_filter_set_bits(wal_pdev* pdev, uint32_t bits);
void wal_rx_filter_clear_bits(wal_pdev* pdev, uint32_t bits);

// Coexistence parameters of the lower MAC (27: suspended).
void wal_coex_set_param(wal_pdev* pdev, uint32_t param, uint32_t value);
// The value of the statistics coexistence command.
void wal_coex_set_stats_value(uint32_t value);
// Pause (and release) of one peer's transmit queues by module and TID mask:
// zn_wal_connection_pause.h (included above).
