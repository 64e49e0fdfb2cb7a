// Minidump driver stand-in: keeps the enabled byte and decodes the region
// table of operation 0x100 (count u32, then 40-byte entries: virtual address
// u64, physical address u64, size u32, name 16 bytes, type u32).
#include <cstring>
#include <mutex>

#include "sim_internal.h"
#include "core/sim_wlanmd.h"
#include "wlanmd.h"

namespace {
// Answers open, close and invoke calls for one driver path and records what they carried for a
// test to read. One handle is valid at a time: a further open replaces it, and close and invoke
// refuse any other. The mutex covers all of the state, and wlanmd_reset puts it back to its
// starting values.
struct Md {
  std::mutex m;
  bool open_ok = true;
  int32_t open_handle = WLANMD_HANDLE_INVALID;
  int32_t next = 100;
  uint8_t enabled = 0;
  std::vector<sim::WlanmdRegion> regions;
  int adds = 0;
};
Md& md() {
  static auto* m = new Md();
  return *m;
}
constexpr uint32_t kEntry = 40, kMax = 10;

// Copies instead of casting, because fields need not be aligned: the first entry starts at offset
// 4 and opens with an 8-byte field.
template <typename T>
T rd(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
}  // namespace

extern "C" int32_t wlanmd_tdi_open(const char* path) {
  std::lock_guard<std::mutex> g(md().m);
  if (!path || std::strcmp(path, "/dev/wlanmd") != 0 || !md().open_ok) return WLANMD_HANDLE_INVALID;
  md().open_handle = md().next++;
  return md().open_handle;
}

extern "C" int wlanmd_tdi_close(int32_t h) {
  std::lock_guard<std::mutex> g(md().m);
  if (h != md().open_handle || h == WLANMD_HANDLE_INVALID) return -1;
  md().open_handle = WLANMD_HANDLE_INVALID;
  return 0;
}

extern "C" int wlanmd_tdi_invoke(int32_t h, uint32_t op, const void* in, uint32_t len, uint32_t* answer) {
  std::lock_guard<std::mutex> g(md().m);
  Md& d = md();
  if (h == WLANMD_HANDLE_INVALID || h != d.open_handle || !in) return -1;
  const auto* p = static_cast<const uint8_t*>(in);
  if (op == WLANMD_OP_CONFIG) {
    if (len < 1) return -1;
    d.enabled = p[0] ? 1 : 0;
    if (answer) *answer = d.enabled;
    return 0;
  }
  if (op == WLANMD_OP_ADD_REGIONS) {
    if (len < 4) return -1;
    uint32_t n = rd<uint32_t>(p);
    // The count is tested first, which keeps the product small: at most 4 + 10 * 40 = 404. Two
    // entries need a len of 84 or more.
    if (n > kMax || len < 4 + n * kEntry) return -1;
    // The new table replaces the old one, so a count of 0 empties it; a refused table leaves the
    // old one in place.
    d.regions.clear();
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* e = p + 4 + i * kEntry;
      // One byte more than the field, so a name that fills all 16 still ends in a zero.
      char name[17] = {};
      std::memcpy(name, e + 20, 16);
      d.regions.push_back({rd<uint64_t>(e), rd<uint64_t>(e + 8), rd<uint32_t>(e + 16), name, rd<uint32_t>(e + 36)});
    }
    ++d.adds;
    if (answer) *answer = 0;
    return 0;
  }
  return -1;
}

void sim::wlanmd_set_open_ok(bool ok) {
  std::lock_guard<std::mutex> g(md().m);
  md().open_ok = ok;
}
uint8_t sim::wlanmd_enabled() {
  std::lock_guard<std::mutex> g(md().m);
  return md().enabled;
}
std::vector<sim::WlanmdRegion> sim::wlanmd_regions() {
  std::lock_guard<std::mutex> g(md().m);
  return md().regions;
}
int sim::wlanmd_add_calls() {
  std::lock_guard<std::mutex> g(md().m);
  return md().adds;
}

void sim::detail::wlanmd_reset() {
  std::lock_guard<std::mutex> g(md().m);
  md().open_ok = true;
  md().open_handle = WLANMD_HANDLE_INVALID;
  md().next = 100;
  md().enabled = 0;
  md().regions.clear();
  md().adds = 0;
}
