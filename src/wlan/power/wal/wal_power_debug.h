// Power debug: one command with a list of argument words that changes a
// single power setting of a MAC or starts a diagnostic action. args[0] picks
// one of 28 sub-commands; most name a pdev index (args[1]) and a value
// (args[2]) and hold the MAC awake (requester 4) while they change it. It
// comes from the pdev command 0x4022 and from unit-test module 19.
//
// What lies above the lower MAC's power code (classification rules, rate
// control, the RF reset, the hardware-tracing arbiter) is reached through a
// record the WAL core and the device register.
#pragma once
#include <stdint.h>

struct wal_pdev;
struct wal_vdev;

enum : uint32_t {
  WAL_POWER_DEBUG_CMDS = 28,
  WAL_POWER_DEBUG_MAX_ARGS = 32,  // argument words a command may carry
};

struct wal_power_debug_ops {
  // The WAL core's.
  void (*cce_dump_rules)(wal_vdev* vdev);
  void (*rc_power_debug)(uint32_t n, const uint32_t* args);
  void (*rf_reset)(uint32_t reason);
  void (*hw_tracing_wrapper)(wal_pdev* pdev, uint32_t a, uint32_t b);
  // MAC tracer: start, source, the tracer configuration words (1 requested,
  // 2 type, 3 the type-1 parameter) and the four-word extra block.
  void (*hw_tracing_arbiter)(wal_pdev* pdev, uint32_t start, uint32_t source, const uint32_t cfg[4],
                             const uint32_t extra[4]);
  // The device's (rate control above the WAL core).
  void (*gtx_dbg)(uint32_t n, const uint32_t* args);
  void (*fixed_rate_dbg)(uint32_t vdev_id, uint32_t rate);
};
// The WAL core's members of `ops` replace the registered ones.
void wal_power_debug_register_core(const wal_power_debug_ops* ops);
// The device's members of `ops` replace the registered ones.
void wal_power_debug_register_device(const wal_power_debug_ops* ops);

// Runs sub-command args[0] with `n` argument words (n = 0: logged only).
void wal_power_debug_change_config(uint32_t n, const uint32_t* args);
// The unit-test path (module 19): refused with a log without a lower-MAC
// vdev or one without a pdev.
void wal_power_debug_unit_test(uint32_t n, const uint32_t* args, wal_vdev* vdev);
