// Memory calls of the platform-library stand-in: the physical pool
// "DEFAULT_PHYSPOOL" and its regions, mappings of physical memory, named
// mappings with protection, DAL memory regions and physical-address lookup.
//
// Named mappings and DAL regions are blocks of the memory stand-in
// (sim_mem.h), so that tovu_lookup_physaddr_64 (defined there) translates
// their addresses; pool regions are reserved anonymous memory whose physical
// mapping is only recorded.
#include <sys/mman.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim_internal.h"
#include "core/sim_mem.h"
#include "core/sim_platform.h"
#include "dal.h"
#include "dalsys_mem.h"
#include "tovu_mem.h"

struct DALSYSMemObj {
  DALSYSMemInfo info;
};

namespace {
std::mutex g_lock;
std::vector<sim::MemMapping>& maps() {
  static auto* v = new std::vector<sim::MemMapping>();
  return *v;
}
std::vector<sim::MemProtect>& protects() {
  static auto* v = new std::vector<sim::MemProtect>();
  return *v;
}
// The platform's named regions have fixed sizes; a larger mapping fails.
constexpr size_t kNamedRegionMax = 0x1000000;   // 16 MiB
constexpr size_t kDalsysRegionMax = 0x1000000;
std::map<std::string, uint64_t>& named_phys() {
  static auto* m = new std::map<std::string, uint64_t>{{"TORQ_HWIO_REGION", 0x18800000ull}};
  return *m;
}
std::set<std::string>& fail_names() {
  static auto* s = new std::set<std::string>();
  return *s;
}
struct Region {
  uintptr_t vaddr;
  size_t size;
};
std::vector<Region>& regions() {
  static auto* v = new std::vector<Region>();
  return *v;
}
bool g_fail_mprotect = false, g_fail_region = false, g_fail_dalsys = false;
constexpr uint32_t kPoolId = 0x504f4f4c;

uintptr_t reserve(size_t size) {
  void* p = mmap(nullptr, size ? size : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? 0 : reinterpret_cast<uintptr_t>(p);
}
}  // namespace

extern "C" int tovu_mem_pool_attach(const char* name, tovu_mem_pool_t* pool) {
  if (!name || !pool || std::strcmp(name, "DEFAULT_PHYSPOOL") != 0) return -1;
  pool->id = kPoolId;
  return 0;
}

extern "C" int tovu_mem_region_create(tovu_mem_region_t* region, size_t size, tovu_mem_pool_t pool,
                                      uint32_t cache_attr) {
  if (!region || !size || pool.id != kPoolId) return -1;
  std::lock_guard<std::mutex> g(g_lock);
  if (g_fail_region) {
    g_fail_region = false;
    return -1;
  }
  uintptr_t v = reserve(size);
  if (!v) return -1;
  regions().push_back({v, size});
  region->id = (uint32_t)regions().size();
  maps().push_back({sim::MemMapping::PoolRegion, "", v, 0, size, TOVU_PROT_RW, cache_attr});
  return 0;
}

extern "C" int tovu_mem_region_get_attr(tovu_mem_region_t region, tovu_mem_region_attr_t* attr) {
  std::lock_guard<std::mutex> g(g_lock);
  if (!attr || region.id == 0 || region.id > regions().size()) return -1;
  const Region& r = regions()[region.id - 1];
  attr->virtual_addr = r.vaddr;
  attr->physical_addr = 0;
  attr->size = r.size;
  return 0;
}

extern "C" int tovu_mapping_create(uintptr_t vaddr, uint64_t paddr, size_t size, uint32_t prot, uint32_t cache_attr) {
  std::lock_guard<std::mutex> g(g_lock);
  bool inside = false;
  for (const auto& r : regions())
    if (vaddr >= r.vaddr && size <= r.size && vaddr - r.vaddr <= r.size - size) inside = true;
  if (!inside) return -1;
  maps().push_back({sim::MemMapping::PhysMapping, "", vaddr, paddr, size, prot, cache_attr});
  return 0;
}

extern "C" void* tovu_mem_mmap_by_name(const char* name, void* addr_hint, size_t size, uint32_t prot,
                                       uint32_t cache_attr) {
  if (!name || !size || size > kNamedRegionMax) return TOVU_MEM_MAP_FAILED;
  std::lock_guard<std::mutex> g(g_lock);
  if (fail_names().erase(name)) return TOVU_MEM_MAP_FAILED;
  // A name mapped before with room enough gives the same mapping again.
  for (const auto& m : maps())
    if (m.how == sim::MemMapping::ByName && m.name == name && m.size >= size) return reinterpret_cast<void*>(m.vaddr);
  auto it = named_phys().find(name);
  uint64_t phys = it == named_phys().end() ? 0 : it->second;
  if (size > 0xFFFFFFFFu) return TOVU_MEM_MAP_FAILED;
  sim::MemBlock b = sim::mem_block(name, (uint32_t)size, phys);
  if (b.size < size) return TOVU_MEM_MAP_FAILED;
  maps().push_back({sim::MemMapping::ByName, name, b.virt, b.phys, size, prot, cache_attr});
  return reinterpret_cast<void*>(b.virt);
}

extern "C" int tovu_mem_mprotect(void* addr, size_t size, uint32_t prot) {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_fail_mprotect) {
    g_fail_mprotect = false;
    return -1;
  }
  uintptr_t a = reinterpret_cast<uintptr_t>(addr);
  for (const auto& m : maps()) {
    if (m.how != sim::MemMapping::ByName) continue;
    if (a >= m.vaddr && size <= m.size && a - m.vaddr <= m.size - size) {
      protects().push_back({a, size, prot});
      return 0;
    }
  }
  return -1;
}

extern "C" int DALSYS_MemRegionAlloc(uint32_t props, uintptr_t vaddr, uint64_t paddr, uint32_t size,
                                     DALSYSMemHandle* handle, void*) {
  if (!handle || !size || size > kDalsysRegionMax) return DAL_ERROR;
  std::lock_guard<std::mutex> g(g_lock);
  if (g_fail_dalsys) {
    g_fail_dalsys = false;
    return DAL_ERROR;
  }
  uintptr_t v = vaddr;
  if (v == DALSYS_MEM_ADDR_NOT_SPECIFIED) {
    // Memory of a block that already holds this physical address (host
    // memory that the memory stand-in made), else a block of its own.
    v = paddr ? sim::mem_phys_to_virt(paddr) : 0;
    if (!v || sim::mem_phys_to_virt(paddr + size - 1) != v + size - 1) {
      std::string name = "dalsys:" + std::to_string(paddr) + ":" + std::to_string(maps().size());
      sim::MemBlock b = sim::mem_block(name.c_str(), size, paddr);
      v = b.virt;
    }
  }
  auto* obj = new DALSYSMemObj{{v, paddr, size, size, props}};
  // Every handle stays reachable from here too: the firmware's copy of it
  // goes when its data is restored between tests.
  static auto* handles = new std::vector<DALSYSMemObj*>();
  handles->push_back(obj);
  maps().push_back({sim::MemMapping::DalsysRegion, "", v, paddr, size, TOVU_PROT_RW, props});
  *handle = obj;
  return DAL_SUCCESS;
}

extern "C" int DALSYS_MemInfo(DALSYSMemHandle handle, DALSYSMemInfo* info) {
  if (!handle || !info) return DAL_ERROR;
  *info = handle->info;
  return DAL_SUCCESS;
}

// ---- control side --------------------------------------------------------------

std::vector<sim::MemMapping> sim::platform_mappings() {
  std::lock_guard<std::mutex> g(g_lock);
  return maps();
}

std::vector<sim::MemProtect> sim::platform_mprotects() {
  std::lock_guard<std::mutex> g(g_lock);
  return protects();
}

void sim::platform_set_named_region_phys(const std::string& name, uint64_t paddr) {
  std::lock_guard<std::mutex> g(g_lock);
  named_phys()[name] = paddr;
}

void sim::platform_fail_mmap_by_name(const std::string& name) {
  std::lock_guard<std::mutex> g(g_lock);
  fail_names().insert(name);
}

void sim::platform_fail_next_mprotect() {
  std::lock_guard<std::mutex> g(g_lock);
  g_fail_mprotect = true;
}

void sim::platform_fail_next_region_create() {
  std::lock_guard<std::mutex> g(g_lock);
  g_fail_region = true;
}

void sim::platform_fail_next_dalsys_region() {
  std::lock_guard<std::mutex> g(g_lock);
  g_fail_dalsys = true;
}

// Mappings, protections, failures and reserved regions forgotten (the
// reserved address space is given back), the named regions as at start.
void sim::detail::tovu_mem_reset() {
  std::lock_guard<std::mutex> g(g_lock);
  maps().clear();
  protects().clear();
  named_phys() = {{"TORQ_HWIO_REGION", 0x18800000ull}};
  fail_names().clear();
  for (const Region& r : regions()) munmap(reinterpret_cast<void*>(r.vaddr), r.size ? r.size : 1);
  regions().clear();
  g_fail_mprotect = g_fail_region = g_fail_dalsys = false;
}
