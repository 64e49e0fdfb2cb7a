// Fatal errors: the platform's crash handling runs the pre-STM callback and
// the crash callbacks, then the fatal handler. By default the handler prints
// the reason and aborts; in test mode it records the reason and parks the
// failing thread for good (it then counts as idle).
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/sim_core.h"
#include "err.h"
#include "sim_history.h"
#include "sim_internal.h"

namespace {
constexpr int kMaxCrashCbs = 16;
std::mutex g_fatal_lock;
bool g_test_mode = false;
// The last kKeptRecords fatal errors; fatal_count() counts them all.
constexpr size_t kKeptRecords = 256;
sim::detail::History<sim::FatalRecord, kKeptRecords>& records() {
  static auto* v = new sim::detail::History<sim::FatalRecord, kKeptRecords>();
  return *v;
}
int g_fatal_total = 0;
err_cb_ptr g_crash_cbs[kMaxCrashCbs];
int g_crash_cb_count = 0;
err_cb_ptr g_pre_stm_cb = nullptr;
bool g_handling = false;
int g_park_token;

[[noreturn]] void fatal(const err_const_type* c, uint32_t n, uint32_t p1, uint32_t p2, uint32_t p3) {
  sim::FatalRecord rec;
  rec.file = c && c->fname ? c->fname : "";
  rec.line = c ? c->line : 0;
  rec.fmt = c && c->fmt ? c->fmt : "";
  rec.args[0] = n > 0 ? p1 : 0;
  rec.args[1] = n > 1 ? p2 : 0;
  rec.args[2] = n > 2 ? p3 : 0;
  rec.thread = sim::detail::self()->id;
  bool first;
  {
    std::lock_guard<std::mutex> g(g_fatal_lock);
    records().push(rec);
    ++g_fatal_total;
    first = !g_handling;
    g_handling = true;
  }
  // The crash handling runs once; a fatal error inside a callback only records.
  if (first) {
    if (g_pre_stm_cb) g_pre_stm_cb();
    for (int i = 0; i < g_crash_cb_count; ++i) g_crash_cbs[i]();
  }
  if (!g_test_mode) {
    std::fprintf(stderr, "FATAL ERROR: %s:%u: %s (0x%x 0x%x 0x%x)\n", rec.file.c_str(), rec.line, rec.fmt.c_str(),
                 rec.args[0], rec.args[1], rec.args[2]);
    std::fflush(stderr);
    std::abort();
  }
  std::unique_lock<std::mutex> lk(sim::detail::lock());
  sim::detail::wait_on(lk, &g_park_token, [] { return false; });
  std::abort();  // not reached
}
}  // namespace

extern "C" void err_Fatal_internal0(const err_const_type* c) { fatal(c, 0, 0, 0, 0); }
extern "C" void err_Fatal_internal1(const err_const_type* c, uint32_t p1) { fatal(c, 1, p1, 0, 0); }
extern "C" void err_Fatal_internal3(const err_const_type* c, uint32_t p1, uint32_t p2, uint32_t p3) {
  fatal(c, 3, p1, p2, p3);
}

extern "C" int err_crash_cb_register(err_cb_ptr cb) {
  std::lock_guard<std::mutex> g(g_fatal_lock);
  if (!cb || g_crash_cb_count >= kMaxCrashCbs) return 0;
  g_crash_cbs[g_crash_cb_count++] = cb;
  return 1;
}

extern "C" int err_crash_cb_dereg(err_cb_ptr cb) {
  std::lock_guard<std::mutex> g(g_fatal_lock);
  for (int i = 0; i < g_crash_cb_count; ++i) {
    if (g_crash_cbs[i] == cb) {
      for (int j = i + 1; j < g_crash_cb_count; ++j) g_crash_cbs[j - 1] = g_crash_cbs[j];
      --g_crash_cb_count;
      return 1;
    }
  }
  return 0;
}

extern "C" int err_crash_cb_reg_pre_STM(err_cb_ptr cb) {
  std::lock_guard<std::mutex> g(g_fatal_lock);
  if (!cb || g_pre_stm_cb) return 0;
  g_pre_stm_cb = cb;
  return 1;
}

void sim::fatal_reset() {
  std::lock_guard<std::mutex> g(g_fatal_lock);
  g_test_mode = false;
  records().clear();
  g_fatal_total = 0;
  g_crash_cb_count = 0;
  g_pre_stm_cb = nullptr;
  g_handling = false;
}

void sim::fatal_set_test_mode(bool on) {
  std::lock_guard<std::mutex> g(g_fatal_lock);
  g_test_mode = on;
}

int sim::fatal_count() {
  std::lock_guard<std::mutex> g(g_fatal_lock);
  return g_fatal_total;
}

std::vector<sim::FatalRecord> sim::fatal_records() {
  std::lock_guard<std::mutex> g(g_fatal_lock);
  return records().all();
}
