// Asserts, fatal errors and crash callbacks of the OS layer.
//
// A broken invariant ends in cmnos_assert: the crash-reason buffer gets
// "Asserted in file:function:line", then the process either ends through the
// platform's fatal-error call or, when the platform allows recovery, the
// failure signals the restart path and the asserting WLAN thread returns to
// its event loop's recovery point (it then serves only its stop bit).
// "Asserted in function:line" comes from cmnos_assert_fn_line used directly.
// The crash-reason text and the caller word describe the first failure of
// the process (or since the last WLAN teardown); later failures only log.
// The fatal-error call carries the crash-reason text as its message.
#pragma once
#include <stdint.h>

#define CMNOS_CRASH_REASON_LEN 512
#define CMNOS_CRASH_CB_MAX 20
#define CMNOS_PRESTM_CB_MAX 3
// Platform state byte in which cmnos_assert_soft returns without effect.
#define CMNOS_PLAT_STATE_SOFT_ASSERT 4

typedef void (*cmnos_crash_cb_t)(void);

[[noreturn]] void cmnos_assert(const char* file, const char* func, uint32_t line);
// As cmnos_assert, but returns without effect (after storing line and function)
// while the platform state byte is 4.
void cmnos_assert_soft(const char* file, const char* func, uint32_t line);
// The fatal path with a reason for the restart (class 1 code 7: power domain,
// class 1 code 2: hardware registers, class 0 code 0: otherwise).
[[noreturn]] void cmnos_assert_fn_line(uint32_t reason_class, uint32_t reason_code, uint32_t line, const char* func);

// Appends a crash callback; asserts for null or when 20 are registered.
void cmnos_misc_register_crash_cb(cmnos_crash_cb_t cb);
// Stores a pre-STM callback at index 0..2; returns 0 when the slot is taken, else 1.
int cmnos_misc_register_prestm_cb(cmnos_crash_cb_t cb, uint32_t index);
void cmnos_misc_call_prestm_cb(uint32_t index);
// Runs the registered crash callbacks in registration order; returns how many ran.
uint32_t cmnos_misc_run_crash_cbs(void);
// Number of successful pre-STM registrations.
uint32_t cmnos_misc_prestm_reg_count(void);

// Read access for crash dumps and tests.
const char* cmnos_assert_reason(void);
// Return address of the first failure's assert site (0 until the first assert).
uintptr_t cmnos_assert_caller(void);
uint32_t cmnos_assert_line(void);
const char* cmnos_assert_func(void);
uint32_t cmnos_assert_recovery_flag(void);

// Per-file stub: each file names itself once. A_ASSERT_LINE's `line` is the fixed line its reason
// reports for that check (crash reports and tests match it), not where the site sits in the file.
#define CMNOS_ASSERT_FILE(name) [[maybe_unused]] static const char cmnos_assert_file_[] = name
#define A_ASSERT(cond)                                                  \
  do {                                                                  \
    if (__builtin_expect(!(cond), 0)) cmnos_assert(cmnos_assert_file_, __func__, __LINE__); \
  } while (0)
#define A_ASSERT_LINE(cond, line)                                       \
  do {                                                                  \
    if (__builtin_expect(!(cond), 0)) cmnos_assert(cmnos_assert_file_, __func__, (line)); \
  } while (0)
#define A_ASSERT_FAIL() cmnos_assert(cmnos_assert_file_, __func__, __LINE__)

// Provided by the thread layer: returns to the calling WLAN thread's recovery
// point in its event loop when there is one; returns (doing nothing) outside
// the WLAN threads or before the thread entered its loop.
void cmnos_thread_assert_recover(void);
