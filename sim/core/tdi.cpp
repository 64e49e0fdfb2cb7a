// Driver-invocation stand-in: drivers by path, each with an open switch and a
// signal object. The PA-mute driver "/dev/zdm_wlan_intf" opens by default.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim_internal.h"
#include "core/sim_intr.h"
#include "tovu_tdi.h"

namespace {

// Opens and closes drivers and hands out their signal objects, counting as it goes so that a test
// can check what its callers did. An open turns a path into a numbered handle; later calls go from
// the handle to the path and from there to the Driver, all under one mutex. The test side works by
// path on the same records, so a signal it sets is the one that a handle's holder gets.
struct Driver {
  bool open_ok = false;
  bool is_open = false;
  uint32_t opens = 0;
  uint32_t closes = 0;
  tovu_anysignal_t* sig = nullptr;
};

struct Tdi {
  std::mutex m;
  std::map<std::string, Driver> drivers;
  std::map<tovu_tdi_handle_t, std::string> handles;
  tovu_tdi_handle_t next = 1;
};

Tdi& tdi() {
  static Tdi* t = [] {
    auto* n = new Tdi();
    n->drivers["/dev/zdm_wlan_intf"].open_ok = true;
    return n;
  }();
  return *t;
}

// The caller holds tdi().m.
tovu_anysignal_t* driver_signal(Driver& d) {
  // Made on first demand; the handle side and the test side then get this same object until
  // tdi_reset.
  if (!d.sig) {
    d.sig = new tovu_anysignal_t();
    tovu_anysignal_init(d.sig);
  }
  return d.sig;
}

}  // namespace

extern "C" int tovu_tdi_open(const char* path, tovu_tdi_handle_t* handle) {
  // Cleared before the other checks, so a failed open leaves no stale handle with the caller.
  if (handle) *handle = TOVU_TDI_HANDLE_INVALID;
  if (!path || !handle) return TOVU_EFAILED;
  std::lock_guard<std::mutex> g(tdi().m);
  auto it = tdi().drivers.find(path);
  // A lookup with find, not indexing: an unknown path fails without adding a Driver for it.
  if (it == tdi().drivers.end() || !it->second.open_ok) return TOVU_EFAILED;
  it->second.is_open = true;
  ++it->second.opens;
  *handle = tdi().next++;
  tdi().handles[*handle] = path;
  return TOVU_EOK;
}

extern "C" int tovu_tdi_close(tovu_tdi_handle_t handle) {
  std::lock_guard<std::mutex> g(tdi().m);
  auto it = tdi().handles.find(handle);
  if (it == tdi().handles.end()) return TOVU_EINVAL;
  Driver& d = tdi().drivers[it->second];
  ++d.closes;
  d.is_open = false;
  tdi().handles.erase(it);
  return TOVU_EOK;
}

extern "C" int tovu_tdi_get_signal(tovu_tdi_handle_t handle, tovu_anysignal_t** sig) {
  if (!sig) return TOVU_EINVAL;
  *sig = nullptr;
  std::lock_guard<std::mutex> g(tdi().m);
  auto it = tdi().handles.find(handle);
  if (it == tdi().handles.end()) return TOVU_EINVAL;
  *sig = driver_signal(tdi().drivers[it->second]);
  return TOVU_EOK;
}

namespace sim {

void tdi_set_open_ok(const std::string& path, bool ok) {
  std::lock_guard<std::mutex> g(tdi().m);
  tdi().drivers[path].open_ok = ok;
}
tovu_anysignal_t* tdi_signal(const std::string& path) {
  std::lock_guard<std::mutex> g(tdi().m);
  return driver_signal(tdi().drivers[path]);
}
uint32_t tdi_opens(const std::string& path) {
  std::lock_guard<std::mutex> g(tdi().m);
  // Indexing adds a Driver for an unknown path: its count is 0 and, as open_ok starts false, the
  // path still does not open.
  return tdi().drivers[path].opens;
}
uint32_t tdi_closes(const std::string& path) {
  std::lock_guard<std::mutex> g(tdi().m);
  return tdi().drivers[path].closes;
}
bool tdi_is_open(const std::string& path) {
  std::lock_guard<std::mutex> g(tdi().m);
  return tdi().drivers[path].is_open;
}

}  // namespace sim

// The drivers back to the one that opens, no handle open.
void sim::detail::tdi_reset() {
  std::lock_guard<std::mutex> g(tdi().m);
  // The drivers' signals stay reachable, never freed: a retired thread may
  // still wait on one.
  static auto* kept = new std::vector<tovu_anysignal_t*>();
  // Collected before the map is cleared, since clearing drops the Driver records that point to
  // them.
  for (auto& [path, d] : tdi().drivers)
    if (d.sig) kept->push_back(d.sig);
  tdi().drivers.clear();
  tdi().drivers["/dev/zdm_wlan_intf"].open_ok = true;
  tdi().handles.clear();
  tdi().next = 1;
}
