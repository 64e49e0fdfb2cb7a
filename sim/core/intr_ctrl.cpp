// Interrupt controller stand-in (device access id 0x2000004), the bus-abort
// handling and their test control.
//
// Registrations map an interrupt number to {handler, context, trigger}. A
// fired interrupt is queued to the controller's own interrupt thread, which
// calls the handler outside every WLAN thread, as interrupt context would.
// Queued and running interrupts count as work in flight, so sim::wait_idle
// returns only after their handlers (and what they woke) are done.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "abt.h"
#include "core/sim_intr.h"
#include "dal_internal.h"
#include "dal_intr.h"
#include "sim_internal.h"
#include "sim_history.h"

namespace {

struct Reg {
  DALISR isr = nullptr;
  DALISRCtx ctx = nullptr;
  uint32_t trigger = 0;
};

struct Counters {
  uint64_t fired = 0;
  uint64_t dropped = 0;
  uint64_t coalesced = 0;  // async fires taken by one still pending
  uint32_t reg_calls = 0;
  uint32_t unreg_calls = 0;
};

struct Ctrl {
  std::mutex m;
  std::condition_variable cv;       // the interrupt thread waits for work
  std::condition_variable done_cv;  // intr_fire waits for its sequence number
  std::map<uint32_t, Reg> regs;
  std::map<uint32_t, Counters> counts;
  std::deque<std::pair<uint32_t, uint64_t>> queue;  // {number, sequence; 0: nobody waits}
  uint64_t next_seq = 1;
  std::map<uint64_t, bool> results;
  bool attach_fail = false;
  bool thread_started = false;
  sim::detail::History<uint32_t, 1024> abt;  // the last bus-abort interrupts
};

Ctrl& ctrl() {
  static Ctrl* c = new Ctrl();
  return *c;
}

DalDeviceHandle g_intr_handle = {DALDEVICEID_INTERRUPTCONTROLLER, "InterruptController", nullptr};

void intr_thread_main() {
  Ctrl& c = ctrl();
  for (;;) {
    std::unique_lock<std::mutex> lk(c.m);
    c.cv.wait(lk, [&] { return !c.queue.empty(); });
    auto [intr, seq] = c.queue.front();
    c.queue.pop_front();
    Reg r;
    bool registered = false;
    auto it = c.regs.find(intr);
    if (it != c.regs.end()) {
      r = it->second;
      registered = true;
      ++c.counts[intr].fired;
    } else {
      ++c.counts[intr].dropped;
    }
    lk.unlock();
    if (registered) r.isr(r.ctx);
    lk.lock();
    if (seq) c.results[seq] = registered;
    lk.unlock();
    c.done_cv.notify_all();
    sim::detail::inflight_add(-1);
  }
}

// Queues a number; returns its sequence number (0 when nobody waits for the
// result). The caller holds no lock.
uint64_t intr_queue(uint32_t intr, bool wait) {
  Ctrl& c = ctrl();
  sim::detail::inflight_add(1);
  uint64_t seq = 0;
  bool pending = false;
  {
    std::lock_guard<std::mutex> g(c.m);
    if (!c.thread_started) {
      c.thread_started = true;
      std::thread(intr_thread_main).detach();
    }
    // A line raised again while its interrupt is still pending is that one
    // interrupt (the controller's pending bit): its handler runs once and
    // finds everything that raised it.
    if (!wait)
      for (const auto& [n, s] : c.queue)
        if (n == intr && s == 0) pending = true;
    if (pending) {
      ++c.counts[intr].coalesced;
    } else {
      seq = wait ? c.next_seq++ : 0;
      c.queue.emplace_back(intr, seq);
    }
  }
  if (pending) {
    sim::detail::inflight_add(-1);
    return 0;
  }
  // The interrupt thread is woken once the lock is free (woken under it, it
  // would only block on it).
  c.cv.notify_one();
  return seq;
}

}  // namespace

extern "C" int DAL_DeviceAttachEx(const char*, DALDEVICEID id, uint32_t version, DalDeviceHandle** handle) {
  if (!handle) return DAL_ERROR;
  *handle = nullptr;
  if (id != DALDEVICEID_INTERRUPTCONTROLLER || version != DALINTERRUPTCONTROLLER_INTERFACE_VERSION) return DAL_ERROR;
  std::lock_guard<std::mutex> g(ctrl().m);
  if (ctrl().attach_fail) return DAL_ERROR;
  *handle = &g_intr_handle;
  return DAL_SUCCESS;
}

extern "C" int DalInterruptController_RegisterISR(DalDeviceHandle* h, uint32_t intr, DALISR isr, DALISRCtx ctx,
                                                  uint32_t trigger) {
  if (h != &g_intr_handle || !isr) return DAL_ERROR;
  std::lock_guard<std::mutex> g(ctrl().m);
  ctrl().regs[intr] = {isr, ctx, trigger};
  ++ctrl().counts[intr].reg_calls;
  return DAL_SUCCESS;
}

extern "C" int DalInterruptController_Unregister(DalDeviceHandle* h, uint32_t intr) {
  if (h != &g_intr_handle) return DAL_ERROR;
  std::lock_guard<std::mutex> g(ctrl().m);
  ++ctrl().counts[intr].unreg_calls;
  return ctrl().regs.erase(intr) ? DAL_SUCCESS : DAL_ERROR;
}

extern "C" void ABT_Handle_External_Interrupt(uint32_t intr) {
  std::lock_guard<std::mutex> g(ctrl().m);
  ctrl().abt.push(intr);
}

namespace sim {

void intr_attach_fail(bool fail) {
  std::lock_guard<std::mutex> g(ctrl().m);
  ctrl().attach_fail = fail;
}

bool intr_fire(uint32_t intr) {
  uint64_t seq = intr_queue(intr, true);
  Ctrl& c = ctrl();
  std::unique_lock<std::mutex> lk(c.m);
  c.done_cv.wait(lk, [&] { return c.results.count(seq) != 0; });
  bool r = c.results[seq];
  c.results.erase(seq);
  return r;
}

void intr_fire_async(uint32_t intr) { intr_queue(intr, false); }

bool intr_registered(uint32_t intr) {
  std::lock_guard<std::mutex> g(ctrl().m);
  return ctrl().regs.count(intr) != 0;
}

uint32_t intr_trigger(uint32_t intr) {
  std::lock_guard<std::mutex> g(ctrl().m);
  auto it = ctrl().regs.find(intr);
  return it == ctrl().regs.end() ? 0 : it->second.trigger;
}

uint64_t intr_fired(uint32_t intr) {
  std::lock_guard<std::mutex> g(ctrl().m);
  return ctrl().counts[intr].fired;
}
uint64_t intr_dropped(uint32_t intr) {
  std::lock_guard<std::mutex> g(ctrl().m);
  return ctrl().counts[intr].dropped;
}
uint32_t intr_register_calls(uint32_t intr) {
  std::lock_guard<std::mutex> g(ctrl().m);
  return ctrl().counts[intr].reg_calls;
}
uint32_t intr_unregister_calls(uint32_t intr) {
  std::lock_guard<std::mutex> g(ctrl().m);
  return ctrl().counts[intr].unreg_calls;
}

std::vector<uint32_t> abt_calls() {
  std::lock_guard<std::mutex> g(ctrl().m);
  return ctrl().abt.all();
}

}  // namespace sim

// Registrations, counters, results, the attach failure and the bus-abort
// history forgotten (the interrupt thread stays; its queue is empty once
// everything is idle).
void sim::detail::intr_reset() {
  Ctrl& c = ctrl();
  std::lock_guard<std::mutex> g(c.m);
  c.regs.clear();
  c.counts.clear();
  c.results.clear();
  c.attach_fail = false;
  c.abt.clear();
}
