// Control side of the platform-library stand-in's process services: the
// loader's library and names, memory mappings, the random source, the
// process-information driver and the image version records. Used by tests,
// benchmarks and the wlan-sim app, never by firmware code.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// ---- loader ----------------------------------------------------------------
// Whether dlopen("CORE_USER.so") succeeds (default: yes).
void platform_set_core_user_present(bool present);
// Whether the library exports one of its optional names (default: all six).
void platform_set_symbol_present(const std::string& name, bool present);
int kvns_core_init_calls();
int kvns_core_deinit_calls();

// ---- memory ----------------------------------------------------------------
struct MemMapping {
  enum How { ByName, PoolRegion, PhysMapping, DalsysRegion } how;
  std::string name;    // named mappings
  uintptr_t vaddr = 0;
  uint64_t paddr = 0;  // 0 when the platform does not know it
  size_t size = 0;
  uint32_t prot = 0;
  uint32_t cache_attr = 0;
};
std::vector<MemMapping> platform_mappings();
struct MemProtect {
  uintptr_t addr;
  size_t size;
  uint32_t prot;
};
std::vector<MemProtect> platform_mprotects();
// The physical address behind a named region (default: "TORQ_HWIO_REGION"
// at 0x18800000, others unknown).
void platform_set_named_region_phys(const std::string& name, uint64_t paddr);
// Failure injection: the next mapping by this name / the next mprotect /
// the next pool region / the next DALSYS region fails.
void platform_fail_mmap_by_name(const std::string& name);
void platform_fail_next_mprotect();
void platform_fail_next_region_create();
void platform_fail_next_dalsys_region();

// ---- process services --------------------------------------------------------
// The architecture version reported (default 0x68); `ok` false makes the call fail.
void platform_set_arch_version(uint32_t version, bool ok = true);
int coremain_calls();
// The name registered with the process-information driver ("" when none).
std::string procinfo_name();
std::vector<std::pair<std::string, std::string>> image_version_info();

// ---- random source -------------------------------------------------------------
// The next `n` PrngML_getdata calls fail.
void prng_fail_next(int n);
// Seeds the random source (default seed 1, so runs are repeatable).
void prng_seed(uint64_t seed);
uint64_t prng_calls();

}  // namespace sim
