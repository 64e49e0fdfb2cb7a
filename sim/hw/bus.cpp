// The register bus: sparse plain memory over a 32-bit address space, with
// device models hooked onto address ranges, and a log of firmware accesses.
#include <cstdio>
#include <map>
#include <unordered_map>

#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hwio.h"

namespace sim::hw {
namespace {
struct Hook {
  int id;
  uint64_t base;
  uint64_t size;
  ReadHook on_read;
  WriteHook on_write;
};

struct Bus {
  std::unordered_map<uint64_t, uint32_t> mem;
  std::vector<Hook> hooks;
  std::vector<Write> log;
  std::unordered_map<uint64_t, uint64_t> reads;
  std::vector<uint32_t> faults;
  int next_id = 1;
  bool ready = false;
};

Bus& bus() {
  static auto* b = new Bus();
  return *b;
}

// First use installs the default device models.
Bus& bus_ready() {
  Bus& b = bus();
  if (!b.ready) {
    b.ready = true;
    detail::bringup_install();
  }
  return b;
}

const Hook* find_hook(Bus& b, uint64_t addr, bool for_write) {
  for (auto it = b.hooks.rbegin(); it != b.hooks.rend(); ++it) {
    if (addr - it->base < it->size && (for_write ? (bool)it->on_write : (bool)it->on_read)) return &*it;
  }
  return nullptr;
}

uint32_t bus_read(uint64_t addr) {
  std::lock_guard<std::recursive_mutex> g(detail::lock());
  Bus& b = bus_ready();
  addr &= ~3ull;
  ++b.reads[addr];
  auto m = b.mem.find(addr);
  uint32_t stored = m == b.mem.end() ? 0 : m->second;
  const Hook* h = find_hook(b, addr, false);
  return h ? h->on_read(addr, stored) : stored;
}

void bus_write(uint64_t addr, uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(detail::lock());
  Bus& b = bus_ready();
  addr &= ~3ull;
  b.log.push_back({addr, value});
  uint32_t& slot = b.mem[addr];
  const Hook* h = find_hook(b, addr, true);
  slot = h ? h->on_write(addr, slot, value) : value;
}

bool window_ok(uint32_t offset) {
  if (offset < kWindowSize) return true;
  std::lock_guard<std::recursive_mutex> g(detail::lock());
  bus().faults.push_back(offset);
  std::fprintf(stderr, "sim_hw: register window offset 0x%x outside the window\n", offset);
  return false;
}
}  // namespace

namespace detail {
std::recursive_mutex& lock() {
  static auto* m = new std::recursive_mutex();
  return *m;
}
}  // namespace detail

int bus_hook(uint64_t base, uint64_t size, ReadHook on_read, WriteHook on_write) {
  std::lock_guard<std::recursive_mutex> g(detail::lock());
  Bus& b = bus_ready();
  int id = b.next_id++;
  b.hooks.push_back({id, base, size, std::move(on_read), std::move(on_write)});
  return id;
}

void bus_unhook(int id) {
  std::lock_guard<std::recursive_mutex> g(detail::lock());
  auto& hooks = bus().hooks;
  for (auto it = hooks.begin(); it != hooks.end(); ++it) {
    if (it->id == id) {
      hooks.erase(it);
      return;
    }
  }
}

uint32_t peek(uint64_t addr) {
  std::lock_guard<std::recursive_mutex> g(detail::lock());
  Bus& b = bus_ready();
  auto m = b.mem.find(addr & ~3ull);
  return m == b.mem.end() ? 0 : m->second;
}

void poke(uint64_t addr, uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(detail::lock());
  bus_ready().mem[addr & ~3ull] = value;
}

std::vector<Write> writes() {
  std::lock_guard<std::recursive_mutex> g(detail::lock());
  return bus().log;
}

std::vector<uint32_t> writes_to(uint64_t addr) {
  std::lock_guard<std::recursive_mutex> g(detail::lock());
  std::vector<uint32_t> out;
  for (const Write& w : bus().log)
    if (w.addr == (addr & ~3ull)) out.push_back(w.value);
  return out;
}

uint64_t read_count(uint64_t addr) {
  std::lock_guard<std::recursive_mutex> g(detail::lock());
  auto it = bus().reads.find(addr & ~3ull);
  return it == bus().reads.end() ? 0 : it->second;
}

void clear_log() {
  std::lock_guard<std::recursive_mutex> g(detail::lock());
  bus().log.clear();
  bus().reads.clear();
}

std::vector<uint32_t> window_faults() {
  std::lock_guard<std::recursive_mutex> g(detail::lock());
  return bus().faults;
}

void reset() {
  std::lock_guard<std::recursive_mutex> g(detail::lock());
  Bus& b = bus();
  b.mem.clear();
  b.hooks.clear();
  b.log.clear();
  b.reads.clear();
  b.faults.clear();
  b.ready = true;
  detail::bringup_install();
}

}  // namespace sim::hw

extern "C" uint32_t hwio_read32(uint32_t offset) {
  return sim::hw::window_ok(offset) ? sim::hw::bus_read(sim::hw::win(offset)) : 0;
}

extern "C" void hwio_write32(uint32_t offset, uint32_t value) {
  if (sim::hw::window_ok(offset)) sim::hw::bus_write(sim::hw::win(offset), value);
}

extern "C" uint32_t hwio_abs_read32(uintptr_t addr) { return sim::hw::bus_read((uint64_t)(uint32_t)addr); }

extern "C" void hwio_abs_write32(uintptr_t addr, uint32_t value) { sim::hw::bus_write((uint64_t)(uint32_t)addr, value); }
