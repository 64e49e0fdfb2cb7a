// Process services of the platform-library stand-in: start-up, the
// process-information driver, the loader over "CORE_USER.so", the
// connectivity-core service calls, error-callback switches, image version
// records, the architecture version and the random source.
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include "sim_internal.h"
#include "core/sim_platform.h"
#include "core_user.h"
#include "err_version.h"
#include "prng.h"
#include "tovu_mem.h"

namespace {
// Answers the firmware's process-level calls from plain variables that tests preset and read back
// through the sim:: functions. A caller gets a handle from core_dlopen, passes it to core_dlsym
// and then calls the returned address directly, so the kvns counters count up only through such
// pointers. The other services are called by name and store what they were given or return a
// preset result. State outlives a test until core_user_reset puts the start values back.
std::mutex g_lock;
bool g_core_user_present = true;
// Holds the withheld names rather than the offered ones, so an empty set means that core_dlsym
// finds its whole table.
std::set<std::string>& absent_names() {
  static auto* s = new std::set<std::string>();
  return *s;
}
int g_kvns_init = 0, g_kvns_deinit = 0, g_coremain = 0;
int g_err_cb_enabled = 1;
bool g_procinfo_init = false;
std::string& procinfo_name_store() {
  static auto* s = new std::string();
  return *s;
}
std::vector<std::pair<std::string, std::string>>& version_store() {
  static auto* v = new std::vector<std::pair<std::string, std::string>>();
  return *v;
}
uint32_t g_arch_version = 0x68;
bool g_arch_ok = true;
int g_prng_fail = 0;
uint64_t g_prng_calls = 0;
std::mt19937_64& prng() {
  static auto* r = new std::mt19937_64(1);
  return *r;
}

int kvns_core_init_impl() {
  std::lock_guard<std::mutex> g(g_lock);
  ++g_kvns_init;
  return 0;
}
int kvns_core_deinit_impl() {
  std::lock_guard<std::mutex> g(g_lock);
  ++g_kvns_deinit;
  return 0;
}
void err_cb_enable_impl() { g_err_cb_enabled = 1; }
void err_cb_disable_impl() { g_err_cb_enabled = 0; }

// The library handle: any non-null token.
int g_core_user_token;

struct Export {
  const char* name;
  void* addr;
};
}  // namespace

extern "C" int coremain_main(void) {
  std::lock_guard<std::mutex> g(g_lock);
  ++g_coremain;
  return 0;
}

extern "C" int procinfo_tdi_client_init(void) {
  std::lock_guard<std::mutex> g(g_lock);
  g_procinfo_init = true;
  return 0;
}

// Fails until procinfo_tdi_client_init has run. The name ends at a zero byte or at arg_len,
// whichever comes first, so it needs no terminator: "abcd" with arg_len 2 is stored as "ab".
extern "C" int procinfo_tdi_invoke_op(uint32_t handle, uint32_t op, const void* arg, uint32_t arg_len) {
  std::lock_guard<std::mutex> g(g_lock);
  if (!g_procinfo_init || handle != PROCINFO_TDI_HANDLE || op != PROCINFO_OP_SET_NAME || !arg) return -1;
  procinfo_name_store().assign(static_cast<const char*>(arg), strnlen(static_cast<const char*>(arg), arg_len));
  return 0;
}

// Presence is tested only here: a handle obtained earlier keeps working in core_dlsym after the
// library is set absent.
extern "C" void* core_dlopen(const char* name, int) {
  std::lock_guard<std::mutex> g(g_lock);
  if (!name || std::strcmp(name, "CORE_USER.so") != 0 || !g_core_user_present) return nullptr;
  return &g_core_user_token;
}

extern "C" void* core_dlsym(void* handle, const char* symbol) {
  static const Export kExports[] = {
      {"kvns_core_init", reinterpret_cast<void*>(&kvns_core_init_impl)},
      {"kvns_core_deinit", reinterpret_cast<void*>(&kvns_core_deinit_impl)},
      {"err_cb_enable", reinterpret_cast<void*>(&err_cb_enable_impl)},
      {"err_cb_disable", reinterpret_cast<void*>(&err_cb_disable_impl)},
      {"tovu_mem_mmap_by_name", reinterpret_cast<void*>(&tovu_mem_mmap_by_name)},
      {"tovu_mem_mprotect", reinterpret_cast<void*>(&tovu_mem_mprotect)},
  };
  std::lock_guard<std::mutex> g(g_lock);
  if (handle != &g_core_user_token || !symbol) return nullptr;
  for (const auto& e : kExports)
    if (std::strcmp(e.name, symbol) == 0) return absent_names().count(symbol) ? nullptr : e.addr;
  return nullptr;
}

extern "C" int err_set_image_version_info(const err_image_version_type* info, uint32_t count) {
  if (!info) return -1;
  std::lock_guard<std::mutex> g(g_lock);
  // Each call replaces the whole list, and a count of 0 empties it; a null info has returned
  // before this and leaves the old list in place.
  version_store().clear();
  for (uint32_t i = 0; i < count; ++i)
    version_store().emplace_back(info[i].image_name ? info[i].image_name : "", info[i].version ? info[i].version : "");
  return 0;
}

extern "C" int tovu_arch_version_get(uint32_t* version) {
  std::lock_guard<std::mutex> g(g_lock);
  if (!version || !g_arch_ok) return -1;
  *version = g_arch_version;
  return 0;
}

extern "C" PrngML_Result_Type PrngML_getdata(uint8_t* buf, uint16_t len) {
  std::lock_guard<std::mutex> g(g_lock);
  // Counted before the checks, so rejected and failed calls count too. A bad argument does not use
  // up an injected failure: after prng_fail_next(1), a call with len 0 and then two good calls
  // give invalid, failed and success, with the count up by 3.
  ++g_prng_calls;
  if (!buf || !len) return PRNGML_ERROR_INVALID_PARAM;
  if (g_prng_fail > 0) {
    --g_prng_fail;
    return PRNGML_ERROR_FAILED;
  }
  // Each byte takes the low 8 bits of one 64-bit draw, so two calls for 2 bytes yield the same
  // bytes as one call for 4 from the same state.
  for (uint16_t i = 0; i < len; ++i) buf[i] = (uint8_t)prng()();
  return PRNGML_ERROR_NONE;
}

// ---- control side ----------------------------------------------------------------

void sim::platform_set_core_user_present(bool present) {
  std::lock_guard<std::mutex> g(g_lock);
  g_core_user_present = present;
}

void sim::platform_set_symbol_present(const std::string& name, bool present) {
  std::lock_guard<std::mutex> g(g_lock);
  if (present)
    absent_names().erase(name);
  else
    absent_names().insert(name);
}

int sim::kvns_core_init_calls() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_kvns_init;
}

int sim::kvns_core_deinit_calls() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_kvns_deinit;
}

void sim::platform_set_arch_version(uint32_t version, bool ok) {
  std::lock_guard<std::mutex> g(g_lock);
  g_arch_version = version;
  g_arch_ok = ok;
}

int sim::coremain_calls() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_coremain;
}

std::string sim::procinfo_name() {
  std::lock_guard<std::mutex> g(g_lock);
  return procinfo_name_store();
}

std::vector<std::pair<std::string, std::string>> sim::image_version_info() {
  std::lock_guard<std::mutex> g(g_lock);
  return version_store();
}

// Replaces what is left of an earlier count instead of adding to it; 0 or less injects nothing.
void sim::prng_fail_next(int n) {
  std::lock_guard<std::mutex> g(g_lock);
  g_prng_fail = n;
}

void sim::prng_seed(uint64_t seed) {
  std::lock_guard<std::mutex> g(g_lock);
  prng().seed(seed);
}

uint64_t sim::prng_calls() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_prng_calls;
}

void sim::detail::core_user_reset() {
  std::lock_guard<std::mutex> g(g_lock);
  g_core_user_present = true;
  absent_names().clear();
  g_kvns_init = g_kvns_deinit = g_coremain = 0;
  g_err_cb_enabled = 1;
  g_procinfo_init = false;
  procinfo_name_store().clear();
  version_store().clear();
  g_arch_version = 0x68;
  g_arch_ok = true;
  g_prng_fail = 0;
  g_prng_calls = 0;
  // The same seed as in prng(), so the byte sequence after a reset equals that of a fresh process.
  prng().seed(1);
}
