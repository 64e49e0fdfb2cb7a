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

// Flags of the lower-MAC device.
enum : uint32_t {
  WAL_PDEV_FLAG_DEVICE = 0,    // the device flag
  WAL_PDEV_FLAG_WORD = 1,      // the flag word
  WAL_PDEV_FLAG_MAC = 2,       // the MAC flag the arbiter request carries
  WAL_PDEV_FLAG_TX_MODE = 3,   // the transmit-mode bits
  WAL_PDEV_FLAGS = 4,
};
// The lower MAC's two device-wide words: `value` and `value` >> 16, stored
// when `value` is non-zero (a zero leaves both as they are).
extern uint32_t wal_dev_wide_values[2];
void wal_set_dev_wide_values(uint32_t value);

// Per-chain values (16 signed, 16 signed, 4 words) of the device, filled by
// the optional operation its owner installed; left untouched without one
// (and for a null device).
typedef void (*wal_pdev_chain_values_fn)(wal_pdev* pdev, int32_t* a16, int32_t* b16, uint32_t* c4);
void wal_pdev_get_chain_values(wal_pdev* pdev, int32_t* a16, int32_t* b16, uint32_t* c4);
// Installs (null: removes) the device's per-chain values operation.
void wal_pdev_set_chain_values_op(wal_pdev* pdev, wal_pdev_chain_values_fn fn);

// The temperature sample hook: the lower MAC calls it with every sample.
typedef void (*wal_temp_hook_fn)(int32_t temperature);

// Pause (and release) of one peer's transmit queues by module and TID mask:
// zn_wal_connection_pause.h (included above).
