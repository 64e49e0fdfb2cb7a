// The clock behind the 19.2 MHz tick counter, platform timers, sleeps,
// busy-waits and the watchdog heartbeat.
//
// Real mode reads the monotonic clock and a service thread fires timers.
// Virtual mode only moves when a test calls sim::clock_advance_*: each timer
// that falls due fires at its own time, in expiry order, and after each the
// stand-in waits until every thread is idle again.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/sim_core.h"
#include "dog_hb.h"
#include "plat_timer.h"
#include "sim_internal.h"

using namespace sim::detail;

timer_group_type timer_non_defer_group = {0, 0};

namespace {
constexpr uint32_t kTimerMagic = 0x54494d52u;
// The mode and the virtual ticks live in the counter the firmware reads
// (timetick_get_ticks); the ticks move under lock() and are read without it.
bool is_virtual() { return __atomic_load_n(&timetick_counter.virtual_mode, __ATOMIC_SEQ_CST) != 0; }
uint64_t vnow() { return __atomic_load_n(&timetick_counter.now, __ATOMIC_ACQUIRE); }
void vnow_set(uint64_t t) { __atomic_store_n(&timetick_counter.now, t, __ATOMIC_RELEASE); }
std::vector<timer_type*>& active() {
  static auto* v = new std::vector<timer_type*>();
  return *v;
}
// Never destroyed: the detached service thread waits on it until the end.
std::condition_variable& g_service_cv = *new std::condition_variable();
bool g_service_started = false;

struct DogClient {
  std::string name;
  uint32_t value;
  tovu_anysignal_t* sig;
  uint32_t mask;
  bool live;
};
std::vector<DogClient>& dogs() {
  static auto* v = new std::vector<DogClient>();
  return *v;
}
std::atomic<uint64_t> g_dog_reports{0};
uint64_t g_next_dog_ticks = 0;

// Ticks since the first read: whole seconds times 19.2 million plus the
// nanoseconds times 24 / 1250 (19.2 ticks per microsecond), in 64 bits.
uint64_t real_ticks() {
  static const struct timespec base = [] {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
  }();
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  int64_t sec = (int64_t)t.tv_sec - (int64_t)base.tv_sec;
  int64_t ns = (int64_t)t.tv_nsec - (int64_t)base.tv_nsec;
  if (ns < 0) {
    ns += 1000000000;
    sec -= 1;
  }
  return (uint64_t)sec * TIMER_TICKS_PER_SEC + (uint64_t)ns * 24 / 1250;
}

uint64_t now_locked() { return is_virtual() ? vnow() : real_ticks(); }

uint64_t to_ticks(uint64_t v, timer_unit_type unit) {
  switch (unit) {
    case T_USEC: return sim::us_to_ticks(v);
    case T_MSEC: return sim::us_to_ticks(v * 1000);
    case T_SEC: return sim::us_to_ticks(v * 1000000);
    default: return v;
  }
}
uint64_t from_ticks(uint64_t t, timer_unit_type unit) {
  switch (unit) {
    case T_USEC: return sim::ticks_to_us(t);
    case T_MSEC: return sim::ticks_to_us(t) / 1000;
    case T_SEC: return sim::ticks_to_us(t) / 1000000;
    default: return t;
  }
}

void remove_active(timer_type* t) {
  auto& v = active();
  v.erase(std::remove(v.begin(), v.end(), t), v.end());
  t->active = 0;
}

void arm_locked(timer_type* t, uint64_t expiry, uint64_t reload) {
  if (t->active) remove_active(t);
  t->expiry = expiry;
  t->reload = reload;
  t->active = 1;
  active().push_back(t);
  if (!is_virtual()) timer_service_kick();
}

// Earliest active timer (ties: the one armed first).
timer_type* earliest_locked() {
  timer_type* best = nullptr;
  for (timer_type* t : active())
    if (!best || (int64_t)(t->expiry - best->expiry) < 0) best = t;
  return best;
}

// Takes the timer off (or reloads it) and returns what its expiry must do.
struct Fire {
  timer_notify_type type;
  void* obj;
  timer_cb_data_type data;
};
Fire take_fire_locked(timer_type* t) {
  Fire f{t->notify_type, t->notify_obj, t->data};
  if (t->reload) {
    t->expiry += t->reload;
  } else {
    remove_active(t);
  }
  return f;
}

void do_fire(const Fire& f) {
  if (f.type == TIMER_FUNC1_CB_TYPE && f.obj) {
    reinterpret_cast<timer_t1_cb_type>(f.obj)(f.data);
  } else if (f.type == TIMER_NATIVE_OS_SIGNAL_TYPE && f.obj) {
    tovu_anysignal_set(static_cast<tovu_anysignal_t*>(f.obj), (uint32_t)f.data);
  }
}

void dog_request_locked_copy(std::vector<std::pair<tovu_anysignal_t*, uint32_t>>& out) {
  for (auto& d : dogs())
    if (d.live && d.sig) out.emplace_back(d.sig, d.mask);
}

// Real-time service: fires due timers and asks the watchdog clients for a
// heartbeat once a second; it waits while the clock is virtual.
void service_main() {
  std::unique_lock<std::mutex> lk(lock());
  for (;;) {
    // Under the virtual clock only the test moves time: a virtual expiry is
    // not compared with the real clock, and no heartbeat is asked for.
    if (is_virtual()) {
      g_service_cv.wait_for(lk, std::chrono::milliseconds(100));
      if (!is_virtual()) g_next_dog_ticks = real_ticks() + TIMER_TICKS_PER_SEC;
      continue;
    }
    uint64_t now = real_ticks();
    timer_type* t = earliest_locked();
    if (t && (int64_t)(t->expiry - now) <= 0) {
      Fire f = take_fire_locked(t);
      inflight_add_locked(1);
      lk.unlock();
      do_fire(f);
      lk.lock();
      inflight_add_locked(-1);
      continue;
    }
    if (now >= g_next_dog_ticks) {
      g_next_dog_ticks = now + TIMER_TICKS_PER_SEC;
      std::vector<std::pair<tovu_anysignal_t*, uint32_t>> reqs;
      dog_request_locked_copy(reqs);
      lk.unlock();
      for (auto& [s, m] : reqs) tovu_anysignal_set(s, m);
      lk.lock();
      continue;
    }
    uint64_t next = g_next_dog_ticks;
    if (t && (int64_t)(t->expiry - next) < 0) next = t->expiry;
    auto wait_ns = (int64_t)((unsigned __int128)(next - now) * 1250 / 24);
    g_service_cv.wait_for(lk, std::chrono::nanoseconds(std::max<int64_t>(wait_ns, 1000)));
  }
}
}  // namespace

namespace sim::detail {
bool virtual_mode() { return is_virtual(); }
void timer_service_kick() {
  if (!g_service_started) {
    g_service_started = true;
    g_next_dog_ticks = real_ticks() + TIMER_TICKS_PER_SEC;
    std::thread(service_main).detach();
  }
  g_service_cv.notify_all();
}
}  // namespace sim::detail

// ---- control side ------------------------------------------------------------

void sim::clock_reset() {
  {
    std::lock_guard<std::mutex> g(lock());
    active().clear();  // the timers may be gone with the test that armed them
    dogs().clear();
    g_dog_reports = 0;
    vnow_set(0);
    __atomic_store_n(&timetick_counter.virtual_mode, 0u, __ATOMIC_SEQ_CST);
    if (g_service_started) g_service_cv.notify_all();
  }
}

void sim::clock_set_mode(ClockMode mode) {
  std::lock_guard<std::mutex> g(lock());
  __atomic_store_n(&timetick_counter.virtual_mode, mode == ClockMode::Virtual ? 1u : 0u, __ATOMIC_SEQ_CST);
  if (g_service_started) g_service_cv.notify_all();
}

sim::ClockMode sim::clock_mode() { return is_virtual() ? ClockMode::Virtual : ClockMode::Real; }

uint64_t sim::clock_ticks() { return timetick_get_ticks(); }

// Next thing due at or before `limit`: a timer or a sleeping thread.
static bool fire_next_locked(std::unique_lock<std::mutex>& lk, uint64_t limit) {
  timer_type* t = earliest_locked();
  ThreadRec* sleeper = nullptr;
  for_each_blocked([&](ThreadRec* r) {
    if (r->sleep_until && (!sleeper || (int64_t)(r->sleep_until - sleeper->sleep_until) < 0)) sleeper = r;
  });
  bool timer_first = t && (!sleeper || (int64_t)(t->expiry - sleeper->sleep_until) <= 0);
  uint64_t when = timer_first ? t->expiry : (sleeper ? sleeper->sleep_until : 0);
  if (!t && !sleeper) return false;
  if ((int64_t)(when - limit) > 0) return false;
  if ((int64_t)(when - vnow()) > 0) vnow_set(when);
  if (timer_first) {
    Fire f = take_fire_locked(t);
    inflight_add_locked(1);
    lk.unlock();
    do_fire(f);
    lk.lock();
    inflight_add_locked(-1);
  } else {
    sleeper->sleep_until = 0;
    wake(sleeper);
  }
  return true;
}

bool sim::detail::fire_due_locked(std::unique_lock<std::mutex>& lk) { return fire_next_locked(lk, vnow()); }

bool sim::detail::timer_due_locked() {
  timer_type* t = earliest_locked();
  return t && (int64_t)(t->expiry - real_ticks()) <= 0;
}

void sim::clock_advance_ticks(uint64_t ticks) {
  sim::wait_idle();
  std::unique_lock<std::mutex> lk(lock());
  uint64_t target = vnow() + ticks;
  for (;;) {
    if (!fire_next_locked(lk, target)) break;
    lk.unlock();
    sim::wait_idle();
    lk.lock();
  }
  if ((int64_t)(target - vnow()) > 0) vnow_set(target);
  lk.unlock();
  sim::wait_idle();
}

void sim::clock_advance_us(uint64_t us) { clock_advance_ticks(us_to_ticks(us)); }

bool sim::clock_run_next_timer(uint64_t max_us) {
  sim::wait_idle();
  std::unique_lock<std::mutex> lk(lock());
  bool fired = fire_next_locked(lk, vnow() + us_to_ticks(max_us));
  lk.unlock();
  sim::wait_idle();
  return fired;
}

// ---- platform timer calls ----------------------------------------------------

extern "C" {
timetick_counter_type timetick_counter;
uint64_t timetick_get_ticks_real(void) { return real_ticks(); }
}

extern "C" int timer_def_osal(timer_type* t, timer_group_type* group, timer_notify_type type, void* notify_obj,
                              timer_cb_data_type data) {
  if (!t) return TOVU_EINVAL;
  std::lock_guard<std::mutex> g(lock());
  if (t->magic == kTimerMagic && t->active) remove_active(t);
  t->magic = kTimerMagic;
  t->active = 0;
  t->group = group;
  t->notify_type = type;
  t->notify_obj = notify_obj;
  t->data = data;
  t->expiry = 0;
  t->reload = 0;
  t->next = nullptr;
  return TOVU_EOK;
}

extern "C" void timer_set_64(timer_type* t, uint64_t time, uint64_t reload, timer_unit_type unit) {
  if (!t) return;
  std::lock_guard<std::mutex> g(lock());
  if (t->magic != kTimerMagic) return;
  arm_locked(t, now_locked() + to_ticks(time, unit), to_ticks(reload, unit));
}

extern "C" void timer_set_absolute(timer_type* t, uint64_t ticks) {
  if (!t) return;
  std::lock_guard<std::mutex> g(lock());
  if (t->magic != kTimerMagic) return;
  arm_locked(t, ticks, 0);
}

extern "C" uint64_t timer_clr_64(timer_type* t, timer_unit_type unit) {
  if (!t) return 0;
  std::lock_guard<std::mutex> g(lock());
  if (t->magic != kTimerMagic || !t->active) return 0;
  uint64_t now = now_locked();
  uint64_t left = (int64_t)(t->expiry - now) > 0 ? t->expiry - now : 0;
  remove_active(t);
  return from_ticks(left, unit);
}

extern "C" uint32_t timer_clr(timer_type* t, timer_unit_type unit) { return (uint32_t)timer_clr_64(t, unit); }

extern "C" void timer_stop(timer_type* t) { (void)timer_clr_64(t, T_TICK); }

extern "C" void timer_undef(timer_type* t) {
  if (!t) return;
  std::lock_guard<std::mutex> g(lock());
  if (t->magic == kTimerMagic && t->active) remove_active(t);
  t->magic = 0;
}

extern "C" void timer_sleep(uint64_t duration, timer_unit_type unit, int) {
  uint64_t ticks = to_ticks(duration, unit);
  if (!is_virtual()) {
    std::this_thread::sleep_for(std::chrono::microseconds(sim::ticks_to_us(ticks)));
    return;
  }
  ThreadRec* me = self();
  std::unique_lock<std::mutex> lk(lock());
  me->sleep_until = vnow() + (ticks ? ticks : 1);
  wait_on(lk, me, [me] { return me->sleep_until == 0; });
}

extern "C" void tovu_busywait(uint32_t us) {
  if (is_virtual()) {
    std::lock_guard<std::mutex> g(lock());
    vnow_set(vnow() + sim::us_to_ticks(us));
    return;
  }
  uint64_t end = real_ticks() + sim::us_to_ticks(us);
  while ((int64_t)(real_ticks() - end) < 0) {
  }
}

// ---- watchdog ------------------------------------------------------------------

extern "C" dog_report_type dog_hb_register(const char* name, uint32_t value, tovu_anysignal_t* sig, uint32_t mask) {
  std::lock_guard<std::mutex> g(lock());
  // A deregistered client's slot (and handle) is taken by the next client.
  auto& d = dogs();
  size_t slot = 0;
  while (slot < d.size() && d[slot].live) ++slot;
  if (slot == d.size()) d.emplace_back();
  d[slot] = {name ? name : "", value, sig, mask, true};
  // In real time the service thread asks the clients once a second.
  if (!is_virtual()) timer_service_kick();
  return (dog_report_type)(slot + 1);
}

extern "C" void dog_hb_report(dog_report_type handle) {
  if (handle) g_dog_reports.fetch_add(1);
}

extern "C" void dog_hb_deregister(dog_report_type handle) {
  std::lock_guard<std::mutex> g(lock());
  if (handle >= 1 && handle <= dogs().size()) dogs()[handle - 1].live = false;
}

void sim::dog_request_all() {
  std::vector<std::pair<tovu_anysignal_t*, uint32_t>> reqs;
  {
    std::lock_guard<std::mutex> g(lock());
    dog_request_locked_copy(reqs);
  }
  for (auto& [s, m] : reqs) tovu_anysignal_set(s, m);
}

int sim::dog_clients() {
  std::lock_guard<std::mutex> g(lock());
  int n = 0;
  for (auto& d : dogs()) n += d.live;
  return n;
}

uint64_t sim::dog_reports() { return g_dog_reports.load(); }
