// Control side of the platform stand-in: used by tests, benchmarks and the
// wlan-sim app, never by firmware code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include <functional>

#include "msg.h"

namespace sim {

// ---- clock ---------------------------------------------------------------
enum class ClockMode { Real, Virtual };
// Chooses the clock; call before any thread or timer exists. Default: Real.
void clock_set_mode(ClockMode mode);
ClockMode clock_mode();
uint64_t clock_ticks();  // same as timetick_get_ticks()
constexpr uint64_t us_to_ticks(uint64_t us) { return us * 192 / 10; }
constexpr uint64_t ticks_to_us(uint64_t t) { return t * 10 / 192; }

// Virtual clock: moves time on by `us` microseconds, firing every platform
// timer that falls due in expiry order (each at its own time, waiting for all
// threads to be idle after each), then waits until all threads are idle.
void clock_advance_us(uint64_t us);
void clock_advance_ticks(uint64_t ticks);
// Moves to the next armed timer (if any is due within `max_us`) and fires it;
// returns false when none was due.
bool clock_run_next_timer(uint64_t max_us);

// Waits until every thread made by tovu_thread_create is blocked in a wait of
// the stand-in with nothing to wake it, and no timer is due. Returns false when
// that did not happen within `real_timeout_ms` of real time.
// A thread blocked in tovu_thread_join on a thread that is itself blocked
// (other than in a sleep that the clock ends) is not idle but hangs: the wait
// gives it at most 2 s of real time, then names both threads on stderr and
// returns false.
bool wait_idle(uint32_t real_timeout_ms = 20000);
// Number of threads made by tovu_thread_create that have not ended.
int live_threads();

// ---- fatal errors --------------------------------------------------------
struct FatalRecord {
  std::string file;
  uint32_t line = 0;
  std::string fmt;
  uint32_t args[3] = {0, 0, 0};
  uint32_t thread = 0;  // tovu id of the failing thread
};
// Test mode: a fatal error records itself, runs the callbacks and parks the
// failing thread forever (it counts as idle). Default mode prints and aborts.
void fatal_set_test_mode(bool on);
int fatal_count();
std::vector<FatalRecord> fatal_records();

// ---- diag ------------------------------------------------------------------
// Text messages are recorded, not formatted, into a fixed ring of the last
// 4096 messages (msg.h); the readers below make their text. A message whose
// level (MSG_LEGACY_*) is below the enabled level is not recorded.
constexpr uint32_t kDiagDefaultLevel = MSG_LEGACY_MED;
void diag_set_level(uint32_t lowest);  // for example MSG_LEGACY_LOW: record everything
uint32_t diag_level();
struct DiagLine {
  uint16_t ss_id;
  uint32_t ss_mask;
  std::string text;
  uint64_t ticks = 0;  // the tick counter when the message was sent
};
// The recorded messages since the last diag_clear, oldest first.
std::vector<DiagLine> diag_lines();
bool diag_contains(const std::string& needle);
void diag_clear();
// Messages recorded since the process started (including overwritten ones).
uint64_t diag_recorded();
// Counts the recorded messages whose format text holds `needle` (kept,
// not copied; null stops counting), also past the ring's size; restarts
// the count.
void diag_watch(const char* needle);
uint64_t diag_watch_count();

// ---- watchdog --------------------------------------------------------------
// Raises the heartbeat request bit of every registered client.
void dog_request_all();
int dog_clients();
uint64_t dog_reports();

// ---- reset between tests ---------------------------------------------------
// Puts the stand-ins back as a fresh process has them, so that one test
// program can run many tests in one process (tests/support/test_main.cpp
// calls it between tests): waits until every thread is idle, then retires
// every thread made by tovu_thread_create that has not ended and every other
// thread but the caller that waits in the stand-in (it stays asleep for good
// and no longer counts for wait_idle or live_threads), drops
// the armed platform timers and sleepers, sets the virtual clock back to 0
// and the mode to Real, forgets the watchdog clients, the fatal records, the
// crash callbacks and the fatal test mode, frees the TLS keys, clears the
// diag ring back to its default level, clears the memory blocks (sim_mem.h:
// mem_reset) and puts the device stand-ins (interrupt controller, drivers,
// device access, SMP2P, DCVS, dump regions, core services, memory
// mappings, ULog, NPA, the coexistence socket, diag packets) back. The firmware's own data sections are
// the caller's to restore, after this call. False when the threads did not
// go idle first (they are retired anyway).
bool reset();
// The parts of reset(), for callers that reset one stand-in alone.
void rtos_reset();
void clock_reset();
void fatal_reset();
void diag_reset();

// ---- cache maintenance counters ------------------------------------------
uint64_t cache_clean_count();
uint64_t cache_inv_count();

}  // namespace sim
