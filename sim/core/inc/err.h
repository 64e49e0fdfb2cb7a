// Fatal errors and crash callbacks of the platform.
//
// err_Fatal_* hands the process to the platform's crash handling: the pre-STM
// callbacks run, then the crash callbacks, then the fatal handler. The default
// handler prints the reason and aborts; tests install one that records the
// reason and parks the failing thread (sim_core.h).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint16_t line;
  const char* fname;
  const char* fmt;
} err_const_type;

typedef void (*err_cb_ptr)(void);

[[noreturn]] void err_Fatal_internal0(const err_const_type* const_blk);
[[noreturn]] void err_Fatal_internal1(const err_const_type* const_blk, uint32_t p1);
[[noreturn]] void err_Fatal_internal3(const err_const_type* const_blk, uint32_t p1, uint32_t p2, uint32_t p3);
// Registers a crash callback; returns 1 on success, 0 when the table is full (16) or cb is null.
int err_crash_cb_register(err_cb_ptr cb);
int err_crash_cb_dereg(err_cb_ptr cb);
// Registers the pre-STM callback, run first on the crash path; returns 1, or 0 when one exists.
int err_crash_cb_reg_pre_STM(err_cb_ptr cb);

#ifdef __cplusplus
}
#endif
