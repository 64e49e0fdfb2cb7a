// DCVS driver: records the last boost requests; the result can be injected.
#include <mutex>

#include "sim_internal.h"
#include "core/sim_dcvs.h"
#include "dcvs.h"
#include "sim_history.h"

namespace {
// Hands out client handles and logs boost requests, with return codes that tests inject. The open
// counter, the log and both codes share g_lock, and dcvs_reset restores them together.
std::mutex g_lock;
sim::detail::History<sim::DcvsBoost, 1024>& boosts() {
  static auto* v = new sim::detail::History<sim::DcvsBoost, 1024>();
  return *v;
}
int g_rc = 0;
int g_open_rc = 0;
uint32_t g_next = 1;
}  // namespace

extern "C" int dcvs_client_open(uint32_t* handle) {
  if (!handle) return -1;
  std::lock_guard<std::mutex> g(g_lock);
  if (g_open_rc != 0) return g_open_rc;
  *handle = g_next++;
  return 0;
}

extern "C" int dcvs_fast_boost_request(uint32_t handle, uint32_t duration_ms, uint32_t boost0, uint32_t boost1) {
  std::lock_guard<std::mutex> g(g_lock);
  // Logged before the injected code is returned, so a request that fails is recorded too; the
  // handle is not checked.
  boosts().push({handle, duration_ms, boost0, boost1});
  return g_rc;
}

namespace sim {
std::vector<DcvsBoost> dcvs_boosts() {
  std::lock_guard<std::mutex> g(g_lock);
  return boosts().all();
}
void dcvs_set_result(int rc) {
  std::lock_guard<std::mutex> g(g_lock);
  g_rc = rc;
}
void dcvs_set_open_result(int rc) {
  std::lock_guard<std::mutex> g(g_lock);
  g_open_rc = rc;
}
uint32_t dcvs_opens() {
  std::lock_guard<std::mutex> g(g_lock);
  // Handles start at 1 and a failed open takes none, so after 3 successful opens g_next is 4 and
  // this returns 3.
  return g_next - 1;
}
}  // namespace sim

void sim::detail::dcvs_reset() {
  std::lock_guard<std::mutex> g(g_lock);
  boosts().clear();
  g_rc = 0;
  g_open_rc = 0;
  g_next = 1;
}
