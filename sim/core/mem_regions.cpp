// Memory stand-in: named blocks of aligned host memory with synthetic
// physical addresses (sim_mem.h, tovu_mem.h).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <vector>

#include "core/sim_mem.h"
#include "tovu_mem.h"

namespace {
constexpr uint64_t kBlockAlign = 4096;
constexpr uint64_t kPhysAlign = 0x10000;

// Blocks are never freed: besides the map by name, each is appended to a
// fixed table that translations read without the lock (the count is
// published after the entry), starting with the blocks a thread hit last.
// No two live blocks overlap in either address space: a new block placed
// over a block of an earlier test (mem_reset) replaces it (the old entry is
// marked dead and translations skip it), and one placed over a block in use
// stops the process (a test's blocks must not alias).
constexpr uint32_t kMaxBlocks = 512;

struct State {
  std::mutex lock;
  std::map<std::string, uint32_t> blocks;  // name -> table index of its live block
  uint64_t next_phys = sim::kMemPhysBase;
  sim::MemBlock table[kMaxBlocks];
  std::string names[kMaxBlocks];
  uint32_t asked[kMaxBlocks] = {};  // the size the block's last mem_block asked for
  std::atomic<bool> dead[kMaxBlocks] = {};
  std::atomic<uint32_t> count{0};
  std::set<std::string> unclaimed;  // blocks of an earlier test (mem_reset), not asked for since
};
State& state() {
  static auto* s = new State();
  return *s;
}
// The blocks a thread hit last, newest first (a copy engine moves between a
// host block and a firmware block all the time).
constexpr uint32_t kRecent = 4;
struct Recent {
  uint32_t idx[kRecent] = {};
};
thread_local Recent tl_recent_virt, tl_recent_phys;

template <typename Hit>
const sim::MemBlock* find(State& s, Recent* r, Hit hit) {
  const uint32_t n = s.count.load(std::memory_order_acquire);
  auto live_hit = [&](uint32_t i) { return hit(s.table[i]) && !s.dead[i].load(std::memory_order_acquire); };
  for (uint32_t k = 0; k < kRecent; ++k) {
    const uint32_t i = r->idx[k];
    if (i < n && live_hit(i)) {
      for (; k > 0; --k) r->idx[k] = r->idx[k - 1];
      r->idx[0] = i;
      return &s.table[i];
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (live_hit(i)) {
      for (uint32_t k = kRecent - 1; k > 0; --k) r->idx[k] = r->idx[k - 1];
      r->idx[0] = i;
      return &s.table[i];
    }
  }
  return nullptr;
}

bool overlaps(const sim::MemBlock& a, const sim::MemBlock& b) {
  return (a.phys < b.phys + b.size && b.phys < a.phys + a.size) || (a.virt < b.virt + b.size && b.virt < a.virt + a.size);
}

// Marks entry `i` dead and drops its name (under the lock); its memory stays
// allocated, since a model may still hold a pointer into it.
void retire(State& s, uint32_t i) {
  s.dead[i].store(true, std::memory_order_release);
  auto it = s.blocks.find(s.names[i]);
  if (it != s.blocks.end() && it->second == i) {
    s.blocks.erase(it);
    s.unclaimed.erase(s.names[i]);
  }
}
}  // namespace

sim::MemBlock sim::mem_block(const char* name, uint32_t size, uint64_t phys) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  const std::string key = name ? name : "";
  auto it = s.blocks.find(key);
  if (it != s.blocks.end()) {
    // A block of an earlier test is taken again where it fits (its
    // translations, which some models cache, stay valid); else it is
    // replaced by a new one.
    const uint32_t i = it->second;
    const bool earlier = s.unclaimed.erase(it->first) != 0;
    const bool fits = size <= s.table[i].size && (!phys || phys == s.table[i].phys);
    if (earlier && fits) s.asked[i] = size;  // as asked for this time (the entry keeps its extent)
    if (!earlier || fits) return {s.table[i].virt, s.table[i].phys, s.asked[i]};
    retire(s, i);
  }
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
  const uint32_t n = s.count.load(std::memory_order_relaxed);
  if (n >= kMaxBlocks) {
    std::fprintf(stderr, "memory stand-in: more than %u blocks (\"%s\")\n", kMaxBlocks, key.c_str());
    std::abort();
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (s.dead[i].load(std::memory_order_relaxed) || !overlaps(b, s.table[i])) continue;
    if (s.unclaimed.count(s.names[i])) {
      retire(s, i);  // an earlier test's block: the new one takes its place
      continue;
    }
    std::fprintf(stderr,
                 "memory stand-in: block \"%s\" (physical 0x%llx, %u bytes) overlaps block \"%s\" (physical 0x%llx, "
                 "%u bytes) in use\n",
                 key.c_str(), (unsigned long long)b.phys, b.size, s.names[i].c_str(),
                 (unsigned long long)s.table[i].phys, s.table[i].size);
    std::abort();
  }
  s.table[n] = b;
  s.names[n] = key;
  s.asked[n] = size;
  s.blocks[key] = n;
  s.count.store(n + 1, std::memory_order_release);
  return b;
}

void sim::mem_reset() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  for (auto& [n, i] : s.blocks) {
    std::memset((void*)s.table[i].virt, 0, s.table[i].size);
    s.unclaimed.insert(n);
  }
}

// The firmware image's data sections (wlan_data, wlan_bss): memory of the
// device like any other, so a device model reaches it at fixed physical
// addresses (sim_mem.h). They are no blocks: a reset between tests leaves
// them alone (the firmware's own restart restores them).
extern "C" {
extern char __start_wlan_data[] __attribute__((weak));
extern char __stop_wlan_data[] __attribute__((weak));
extern char __start_wlan_bss[] __attribute__((weak));
extern char __stop_wlan_bss[] __attribute__((weak));
}
namespace {
struct ImageSection {
  uintptr_t virt;
  uint64_t size;
  uint64_t phys;
};
bool image_section(uint32_t i, ImageSection* out) {
  const uintptr_t lo = i == 0 ? (uintptr_t)__start_wlan_data : (uintptr_t)__start_wlan_bss;
  const uintptr_t hi = i == 0 ? (uintptr_t)__stop_wlan_data : (uintptr_t)__stop_wlan_bss;
  if (!lo || hi <= lo || hi - lo > sim::kImageSectionMax) return false;
  *out = {lo, hi - lo, i == 0 ? sim::kImageDataPhys : sim::kImageBssPhys};
  return true;
}
uint64_t image_virt_to_phys(uintptr_t virt) {
  ImageSection sec;
  for (uint32_t i = 0; i < 2; ++i)
    if (image_section(i, &sec) && virt - sec.virt < sec.size) return sec.phys + (virt - sec.virt);
  return 0;
}
bool image_block_of_phys(uint64_t phys, sim::MemBlock* out) {
  ImageSection sec;
  for (uint32_t i = 0; i < 2; ++i)
    if (image_section(i, &sec) && phys - sec.phys < sec.size) {
      *out = {sec.virt, sec.phys, (uint32_t)sec.size};
      return true;
    }
  return false;
}
}  // namespace

uint64_t sim::mem_virt_to_phys(uintptr_t virt) {
  if (const uint64_t p = image_virt_to_phys(virt)) return p;
  State& s = state();
  const MemBlock* b = find(s, &tl_recent_virt, [virt](const MemBlock& m) { return virt - m.virt < m.size; });
  return b ? b->phys + (virt - b->virt) : 0;
}

bool sim::mem_block_of_phys(uint64_t phys, MemBlock* out) {
  if (image_block_of_phys(phys, out)) return true;
  State& s = state();
  // One search (a device model asks for every descriptor and buffer it reads).
  const MemBlock* b = find(s, &tl_recent_phys, [phys](const MemBlock& m) { return phys - m.phys < m.size; });
  if (!b) return false;
  *out = *b;
  return true;
}

uintptr_t sim::mem_phys_to_virt(uint64_t phys) {
  MemBlock img;
  if (image_block_of_phys(phys, &img)) return img.virt + (uintptr_t)(phys - img.phys);
  State& s = state();
  const MemBlock* b = find(s, &tl_recent_phys, [phys](const MemBlock& m) { return phys - m.phys < m.size; });
  return b ? b->virt + (uintptr_t)(phys - b->phys) : 0;
}

extern "C" uint64_t tovu_lookup_physaddr_64(uintptr_t vaddr) { return sim::mem_virt_to_phys(vaddr); }
