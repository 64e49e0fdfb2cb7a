// Asserts, fatal errors and crash callbacks of the OS layer.
//
// An assert records where it happened in the crash-reason buffer and then
// either ends the process through the platform's fatal-error call or, when
// the platform allows recovery, signals the restart (once, for the first
// failure) and sends the asserting WLAN thread back to its recovery point.
// The crash-reason text and the caller word describe the first failure only:
// a failure claims them with a compare-and-set on the caller word, so a
// second assert (another thread, or a failure inside the first one's
// handling) only logs.
#include "os/cmnos_assert.h"

#include <stdarg.h>
#include <stdio.h>

#include "err.h"
#include "os/cmnos_misc.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "tovu.h"

CMNOS_ASSERT_FILE("cmnos_assert");

WLAN_BSS static char cmnos_crash_reason[CMNOS_CRASH_REASON_LEN];
WLAN_BSS static uint32_t cmnos_assert_line_no;
WLAN_BSS static const char* cmnos_assert_func_name;
WLAN_BSS static uintptr_t cmnos_assert_caller_word;
WLAN_BSS static volatile uint32_t cmnos_assert_recovery;

// The fatal-error descriptor of the assert path: its text is the crash-reason
// buffer, so the platform's crash report carries "Asserted in ...".
static const err_const_type cmnos_assert_fatal_desc = {(uint16_t)__LINE__, "cmnos_assert", cmnos_crash_reason};

WLAN_BSS static cmnos_crash_cb_t cmnos_crash_cbs[CMNOS_CRASH_CB_MAX];
WLAN_BSS static uint32_t cmnos_crash_cb_count;
WLAN_BSS static cmnos_crash_cb_t cmnos_prestm_cbs[CMNOS_PRESTM_CB_MAX];
WLAN_BSS static uint32_t cmnos_prestm_reg_count;

namespace {
uint32_t plat_recovery_flags() {
  return cmnos_plat_recovery_flags();
}

// Claims the first-failure record for `caller`; true for the one failure
// that made the claim. A zero return address still claims (stored as 1).
bool claim_first_failure(uintptr_t caller) {
  uintptr_t expected = 0;
  uintptr_t word = caller ? caller : 1;
  return __atomic_compare_exchange_n(&cmnos_assert_caller_word, &expected, word, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE);
}

void format_reason(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void format_reason(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(cmnos_crash_reason, sizeof cmnos_crash_reason, fmt, ap);
  va_end(ap);
}

// Hands the calling WLAN thread back to its recovery point; outside a WLAN
// thread (no recovery point) the failure ends in the fatal-error call.
[[noreturn]] void recover_or_die() {
  cmnos_thread_assert_recover();
  err_Fatal_internal3(&cmnos_assert_fatal_desc, 0, 0, 0);
}

[[noreturn]] void assert_fn_line(uint32_t reason_class, uint32_t reason_code, uint32_t line, const char* func,
                                 uintptr_t r0, uintptr_t r1) {
  WLAN_MSG(MSG_LEGACY_FATAL, "cmnos_assert_fn_line:r0=0x%x, r1=0x%x line=%d", (uint32_t)r0,
           (uint32_t)r1, line);
  if (claim_first_failure(r0)) format_reason("Asserted in %s:%d", func ? func : "", (int)line);
  if ((plat_recovery_flags() & CMNOS_PLAT_RECOVERY_ALLOWED) == 0)
    err_Fatal_internal3(&cmnos_assert_fatal_desc, 0, 0, 0);
  if (tovu_atomic_compare_and_set(&cmnos_assert_recovery, 0, 1))
    cmnos_plat_set_rejuvenate_signal((uint8_t)reason_class, (uint8_t)reason_code, (uint16_t)line, func);
  recover_or_die();
}
}  // namespace

__attribute__((noinline)) void cmnos_assert(const char* file, const char* func, uint32_t line) {
  uintptr_t r0 = cmnos_return_address(0);
  uintptr_t r1 = cmnos_return_address(1);
  WLAN_MSG(MSG_LEGACY_FATAL, "cmnos_thread:assert:r0=0x%x, r1=0x%x", (uint32_t)r0, (uint32_t)r1);
  cmnos_assert_line_no = line;
  cmnos_assert_func_name = func;
  if (claim_first_failure(r0))
    format_reason("Asserted in %s:%s:%d", file ? file : "", func ? func : "", (int)line);
  if (cmnos_assert_recovery == 0) {
    if ((plat_recovery_flags() & CMNOS_PLAT_RECOVERY_ASSERTS) == 0)
      err_Fatal_internal3(&cmnos_assert_fatal_desc, 0, 0, 0);
    assert_fn_line(0, 0, line & 0xffffu, func, r0, r1);
  }
  recover_or_die();
}

__attribute__((noinline)) void cmnos_assert_soft(const char* file, const char* func, uint32_t line) {
  if (cmnos_plat_state() == CMNOS_PLAT_STATE_SOFT_ASSERT) {
    cmnos_assert_line_no = line;
    cmnos_assert_func_name = func;
    return;
  }
  cmnos_assert(file, func, line);
}

__attribute__((noinline)) void cmnos_assert_fn_line(uint32_t reason_class, uint32_t reason_code, uint32_t line,
                                                    const char* func) {
  assert_fn_line(reason_class, reason_code, line, func, cmnos_return_address(0), cmnos_return_address(1));
}

void cmnos_misc_register_crash_cb(cmnos_crash_cb_t cb) {
  A_ASSERT(cb != nullptr);
  A_ASSERT(cmnos_crash_cb_count < CMNOS_CRASH_CB_MAX);
  cmnos_crash_cbs[cmnos_crash_cb_count++] = cb;
}

int cmnos_misc_register_prestm_cb(cmnos_crash_cb_t cb, uint32_t index) {
  A_ASSERT(cb != nullptr);
  A_ASSERT(index < CMNOS_PRESTM_CB_MAX);
  if (cmnos_prestm_cbs[index]) return 0;
  cmnos_prestm_cbs[index] = cb;
  ++cmnos_prestm_reg_count;
  return 1;
}

void cmnos_misc_call_prestm_cb(uint32_t index) {
  if (index < CMNOS_PRESTM_CB_MAX && cmnos_prestm_cbs[index]) cmnos_prestm_cbs[index]();
}

uint32_t cmnos_misc_run_crash_cbs(void) {
  uint32_t ran = 0;
  for (uint32_t i = 0; i < cmnos_crash_cb_count; ++i) {
    cmnos_crash_cbs[i]();
    ++ran;
  }
  return ran;
}

uint32_t cmnos_misc_prestm_reg_count(void) { return cmnos_prestm_reg_count; }
const char* cmnos_assert_reason(void) { return cmnos_crash_reason; }
uintptr_t cmnos_assert_caller(void) { return cmnos_assert_caller_word; }
uint32_t cmnos_assert_line(void) { return cmnos_assert_line_no; }
const char* cmnos_assert_func(void) { return cmnos_assert_func_name; }
uint32_t cmnos_assert_recovery_flag(void) { return cmnos_assert_recovery; }
