// SMP2P: outbound entries by name, each keeping the last 1,024 values
// written, with failure injection per call.
#include <map>
#include <mutex>

#include "sim_internal.h"
#include "core/sim_smp2p.h"
#include "smp2p.h"
#include "sim_history.h"

// Keeps outbound entries in one table under a mutex and records what is written to them, so that a
// test can read the values back by name. Create and write work only between smp2p_user_init and
// smp2p_user_close, and a failure flag, once set, fails its operation until it is cleared. Entries
// outlast a close; smp2p_reset deletes them, and every context handed out before it is dead.
struct smp2p_context {
  std::string name;
  uint32_t dest;
  sim::detail::History<uint32_t, 1024> values;
};

namespace {
struct State {
  std::mutex lock;
  bool open = false;
  bool fail[3] = {false, false, false};
  std::map<std::string, smp2p_context*> entries;
};
State& st() {
  static auto* s = new State();
  return *s;
}
// The caller holds st().lock. The operation's numeric value is the index, so it must be 0 to 2.
bool fails(sim::Smp2pOp op) { return st().fail[(int)op]; }
}  // namespace

extern "C" int smp2p_user_init(void) {
  std::lock_guard<std::mutex> g(st().lock);
  if (fails(sim::Smp2pOp::UserInit)) return SMP2P_STATUS_FAILURE;
  st().open = true;
  return SMP2P_STATUS_SUCCESS;
}

extern "C" int smp2p_create(smp2p_context_type** ctx, uint32_t dest, const char* name) {
  if (!ctx || !name || !*name) return SMP2P_STATUS_INVALID_PARAM;
  std::lock_guard<std::mutex> g(st().lock);
  if (!st().open) return SMP2P_STATUS_NOT_INIT;
  if (fails(sim::Smp2pOp::Create)) return SMP2P_STATUS_FAILURE;
  // A new name gets a null slot here; a known name gives its first context again, and the dest of
  // the later call is ignored.
  smp2p_context*& e = st().entries[name];
  if (!e) e = new smp2p_context{name, dest, {}};
  *ctx = e;
  return SMP2P_STATUS_SUCCESS;
}

extern "C" int smp2p_write(smp2p_context_type* ctx, uint32_t data) {
  if (!ctx) return SMP2P_STATUS_INVALID_PARAM;
  std::lock_guard<std::mutex> g(st().lock);
  if (!st().open) return SMP2P_STATUS_NOT_INIT;
  if (fails(sim::Smp2pOp::Write)) return SMP2P_STATUS_FAILURE;
  ctx->values.push(data);
  return SMP2P_STATUS_SUCCESS;
}

extern "C" int smp2p_user_close(void) {
  std::lock_guard<std::mutex> g(st().lock);
  st().open = false;
  return SMP2P_STATUS_SUCCESS;
}

namespace sim {
void smp2p_fail(Smp2pOp op, bool f) {
  std::lock_guard<std::mutex> g(st().lock);
  st().fail[(int)op] = f;
}
bool smp2p_user_open() {
  std::lock_guard<std::mutex> g(st().lock);
  return st().open;
}
bool smp2p_entry_exists(const std::string& name) {
  std::lock_guard<std::mutex> g(st().lock);
  return st().entries.count(name) != 0;
}
// An unknown name and an entry never written both give an empty list; smp2p_entry_exists tells
// them apart.
std::vector<uint32_t> smp2p_values(const std::string& name) {
  std::lock_guard<std::mutex> g(st().lock);
  auto it = st().entries.find(name);
  return it == st().entries.end() ? std::vector<uint32_t>{} : it->second->values.all();
}
}  // namespace sim

void sim::detail::smp2p_reset() {
  std::lock_guard<std::mutex> g(st().lock);
  st().open = false;
  for (bool& f : st().fail) f = false;
  for (auto& [n, e] : st().entries) delete e;
  st().entries.clear();
}
