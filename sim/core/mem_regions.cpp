// Memory stand-in: named blocks of aligned host memory with synthetic
// physical addresses (sim_mem.h, tovu_mem.h).
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "core/sim_mem.h"
#include "tovu_mem.h"

namespace {
constexpr uint64_t kBlockAlign = 4096;
constexpr uint64_t kPhysAlign = 0x10000;

struct State {
  std::mutex lock;
  std::map<std::string, sim::MemBlock> blocks;
  uint64_t next_phys = sim::kMemPhysBase;
};
State& state() {
  static auto* s = new State();
  return *s;
}
}  // namespace

sim::MemBlock sim::mem_block(const char* name, uint32_t size, uint64_t phys) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.blocks.find(name ? name : "");
  if (it != s.blocks.end()) return it->second;
  MemBlock b;
  uint64_t bytes = (size + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
  if (bytes == 0) bytes = kBlockAlign;
  void* p = std::aligned_alloc(kBlockAlign, bytes);
  if (!p) std::abort();
  std::memset(p, 0, bytes);
  b.virt = (uintptr_t)p;
  b.size = size;
  if (phys) {
    b.phys = phys;
  } else {
    b.phys = s.next_phys;
    s.next_phys += (bytes + kPhysAlign - 1) / kPhysAlign * kPhysAlign;
  }
  s.blocks[name ? name : ""] = b;
  return b;
}

uint64_t sim::mem_virt_to_phys(uintptr_t virt) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  for (auto& [n, b] : s.blocks)
    if (virt >= b.virt && virt - b.virt < b.size) return b.phys + (virt - b.virt);
  return 0;
}

uintptr_t sim::mem_phys_to_virt(uint64_t phys) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  for (auto& [n, b] : s.blocks)
    if (phys >= b.phys && phys - b.phys < b.size) return b.virt + (uintptr_t)(phys - b.phys);
  return 0;
}

extern "C" uint64_t tovu_lookup_physaddr_64(uintptr_t vaddr) { return sim::mem_virt_to_phys(vaddr); }
