// Inside of the RTOS stand-in, shared by rtos.cpp, clock.cpp and fatal.cpp.
//
// All blocking objects share one lock. A thread that blocks records what it
// waits on and joins the list of blocked threads; whoever changes that object
// walks that list, wakes its waiters and counts them as running again at
// once, so "all threads idle" (sim::wait_idle) never sees a thread that has
// been woken but not yet scheduled. A thread's record is kept for a while
// after the thread ended (for joins and queries by id) and then freed.
#pragma once
#include <condition_variable>
#include <csetjmp>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace sim::detail {

struct ThreadRec {
  uint32_t id = 0;
  const char* name = "";      // interned: stays valid after the record is freed
  uint32_t priority = 0;
  bool counted = false;       // made by tovu_thread_create: counts for wait_idle
  bool blocked = false;
  const void* wait_obj = nullptr;
  size_t blocked_ix = 0;      // index in the blocked list while blocked
  const ThreadRec* join_target = nullptr;  // set while in tovu_thread_join
  bool done = false;
  int joiners = 0;            // threads inside tovu_thread_join on this record
  int exit_status = 0;
  uint32_t wake_word = 0;      // futex word of the thread's sleep: 1 once woken
  bool sig_parked = false;     // asleep in a signal wait that took no lock (not in the blocked list)
  void (*entry)(void*) = nullptr;
  void* arg = nullptr;
  void* stack_addr = nullptr;
  uint32_t stack_size = 0;
  uint64_t sleep_until = 0;   // virtual-time sleep, 0 when not sleeping
  void* tls[64] = {};
  jmp_buf exit_jmp;
};

std::mutex& lock();
std::condition_variable& idle_cv();
// The calling thread's record (made on first use for threads not made here).
ThreadRec* self();
// Blocks the caller until pred() holds; the caller holds `lk` on lock().
void wait_on(std::unique_lock<std::mutex>& lk, const void* obj, const std::function<bool()>& pred);
// Wakes every thread waiting on obj; the caller holds lock().
void wake(const void* obj);
// Wakes the blocked thread r; the caller holds lock().
void wake_one_locked(ThreadRec* r);
// Counts a timer callback that runs outside the lock as work in flight.
void inflight_add(int delta);
void inflight_add_locked(int delta);  // the caller holds lock()
// Virtual clock: fires the earliest timer or wakes the earliest sleeper due
// at or before the current time; false when none is due. The caller holds
// `lk` on lock(); it is released while a timer callback runs.
bool fire_due_locked(std::unique_lock<std::mutex>& lk);
// Real time: an active timer's expiry has passed (the caller holds lock()).
bool timer_due_locked();
// Calls fn for every thread blocked in a wait of the stand-in (under lock()).
// A thread that sleeps on the virtual clock is one of them.
void for_each_blocked(const std::function<void(ThreadRec*)>& fn);
bool virtual_mode();
// Real-time timer service: re-evaluates the earliest expiry.
void timer_service_kick();

// The resets of the device stand-ins, each back to its state at process
// start (sim::reset calls them; reset.cpp).
void intr_reset();
void tdi_reset();
void dal_devices_reset();
void smp2p_reset();
void dcvs_reset();
void wlanmd_reset();
void core_user_reset();
void tovu_mem_reset();
void ulog_reset();
void npa_reset();
void ipcr_sock_reset();
void xri_reset();
void modem_peers_reset();
void sensor_peer_reset();

}  // namespace sim::detail
