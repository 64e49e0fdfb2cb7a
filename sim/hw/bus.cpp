// The register bus: plain memory over a 32-bit address space, with device
// models hooked onto address ranges, and an optional log of firmware accesses.
//
// The 8 MiB WLAN register window is one flat array of words, and two tables
// with one entry per 4 KiB page of it list the hooks that overlap the page,
// one for read hooks and one for write hooks. A read (write) of a page
// without read (write) hooks, with the log off, is one load (store) of the
// array and takes no lock: the window primitives (hwio.h) make it in line
// after a look at the page's entry in hwio_page_plain, which the bus keeps.
// Otherwise the access takes the bus lock and calls the newest hook covering
// the word (one indirect call).
// The few absolute registers outside the window (always-on, reset and clock
// registers) live in a sparse map under the lock.
//
// Write-1-to-clear words (a model's interrupt status) are cleared by a write
// with one atomic operation, without the lock or a hook, and a write to a
// quiet word (one its model does not need to see for now) is a plain store:
// per page, a bitmap of each kind of word.
//
// The access log (every write in order, read counts per word) is off unless
// a test switches it on; the write log keeps the last kWriteLogMax writes.
#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <unordered_map>

#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_dma.h"
#include "hw/sim_phy.h"
#include "hw/sim_mac.h"
#include "hw/sim_rf.h"
#include "hw/sim_rri.h"
#include "hw/sim_tracer.h"
#include "hwio.h"

namespace sim::hw {
namespace {
constexpr uint32_t kPageShift = 12;
constexpr uint32_t kPages = (uint32_t)(kWindowSize >> kPageShift);
constexpr size_t kFaultsMax = 1024;

using ReadFn = uint32_t (*)(uint64_t, uint32_t);
using WriteFn = uint32_t (*)(uint64_t, uint32_t, uint32_t);

struct Hook {
  int id;
  uint64_t base;
  uint64_t size;
  ReadHook on_read;
  WriteHook on_write;
  // The plain functions behind on_read and on_write when they are such (the
  // device models' hooks are): called directly.
  ReadFn read_fn = nullptr;
  WriteFn write_fn = nullptr;
  bool covers(uint64_t addr) const { return addr - base < size; }
  uint32_t read(uint64_t addr, uint32_t stored) const {
    return read_fn ? read_fn(addr, stored) : on_read(addr, stored);
  }
  uint32_t write(uint64_t addr, uint32_t old, uint32_t value) const {
    return write_fn ? write_fn(addr, old, value) : on_write(addr, old, value);
  }
};

// The hooks overlapping one page of the window, newest first.
struct PageHooks {
  std::vector<const Hook*> hooks;
};

struct Bus {
  std::list<Hook> hooks;  // oldest first; a list keeps each hook's address
  std::unordered_map<uint64_t, uint32_t> outside;  // words outside the window
  std::deque<Write> log;
  std::unordered_map<uint64_t, uint64_t> reads;
  std::vector<uint32_t> faults;
  int next_id = 1;
};

Bus& bus() {
  static auto* b = new Bus();
  return *b;
}

// The window's words (hwio_window_words): zero-filled memory whose pages
// are taken on first use; reset() hands them back so that they read 0 again.
uint32_t* const g_window = detail::window_words;
static_assert(kPages == (HWIO_WINDOW_SIZE >> HWIO_PAGE_SHIFT) && kPageShift == HWIO_PAGE_SHIFT, "one page size");

// Per page: its read hooks and its write hooks (null: none).
std::atomic<PageHooks*> g_read_pages[kPages];
std::atomic<PageHooks*> g_write_pages[kPages];
// Per page: its one write hook when a single plain-function hook covers the
// whole page and no other write hook overlaps it (a device model's register
// block), called without looking through the list.
std::atomic<const Hook*> g_write_whole[kPages];
// Per page: the bitmaps of its write-1-to-clear and quiet words (null:
// none). Made under the lock on first use and never freed (writes read them
// without the lock); reset() clears their bits.
constexpr uint32_t kMarkMapWords = (1u << kPageShift) / 4 / 64;
struct WordMarks {
  uint64_t w1c[kMarkMapWords];
  uint64_t quiet[kMarkMapWords];
};
std::atomic<WordMarks*> g_marks[kPages];
std::atomic<bool> g_ready{false};
std::atomic<bool> g_log_on{false};
// Every access takes the slow path: before the default models are installed,
// and while the access log is on.
std::atomic<bool> g_slow{true};

// Recomputes a page's entry of hwio_page_plain: which of its accesses are
// plain memory (the caller holds the lock).
void refresh_page(uint32_t pg) {
  uint8_t plain = 0;
  if (!g_slow.load(std::memory_order_relaxed)) {
    if (!g_read_pages[pg].load(std::memory_order_relaxed)) plain |= HWIO_PAGE_PLAIN_READ;
    if (!g_write_pages[pg].load(std::memory_order_relaxed) && !g_marks[pg].load(std::memory_order_relaxed))
      plain |= HWIO_PAGE_PLAIN_WRITE;
  }
  std::atomic_ref<uint8_t>(hwio_page_plain[pg]).store(plain, std::memory_order_release);
}
void refresh_all() {
  for (uint32_t pg = 0; pg < kPages; ++pg) refresh_page(pg);
}
void set_slow(bool on) {
  g_slow.store(on, std::memory_order_relaxed);
  refresh_all();
}

inline bool in_window(uint64_t addr) { return addr - kWindowBase < kWindowSize; }
inline uint32_t load_word(uint32_t off) {
  return std::atomic_ref<uint32_t>(g_window[off >> 2]).load(std::memory_order_relaxed);
}
inline void store_word(uint32_t off, uint32_t v) {
  std::atomic_ref<uint32_t>(g_window[off >> 2]).store(v, std::memory_order_relaxed);
}

// Builds the hook list of every window page that [base, base + size)
// overlaps. The caller holds the lock.
void rebuild_pages(uint64_t base, uint64_t size) {
  if (!size) return;
  uint64_t lo = base < kWindowBase ? kWindowBase : base;
  uint64_t hi = base + size > kWindowBase + kWindowSize ? kWindowBase + kWindowSize : base + size;
  if (lo >= hi) return;
  for (uint64_t pg = (lo - kWindowBase) >> kPageShift; pg <= (hi - 1 - kWindowBase) >> kPageShift; ++pg) {
    const uint64_t pbase = kWindowBase + (pg << kPageShift), pend = pbase + (1u << kPageShift);
    PageHooks* rd = nullptr;
    PageHooks* wr = nullptr;
    for (auto it = bus().hooks.rbegin(); it != bus().hooks.rend(); ++it) {
      if (it->base < pend && pbase < it->base + it->size) {
        if (it->on_read) (rd ? rd : rd = new PageHooks())->hooks.push_back(&*it);
        if (it->on_write) (wr ? wr : wr = new PageHooks())->hooks.push_back(&*it);
      }
    }
    // Accesses look at an entry without the lock only to see whether it is
    // null; they use its contents under the lock, so the old lists can go.
    const Hook* whole = nullptr;
    if (wr && wr->hooks.size() == 1) {
      const Hook* h = wr->hooks[0];
      if (h->write_fn && h->base <= pbase && pend <= h->base + h->size) whole = h;
    }
    g_write_whole[pg].store(whole, std::memory_order_release);
    delete g_read_pages[pg].exchange(rd, std::memory_order_acq_rel);
    delete g_write_pages[pg].exchange(wr, std::memory_order_acq_rel);
    refresh_page((uint32_t)pg);
  }
}

// First use installs the default device models.
void ready_slow() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (g_ready.load(std::memory_order_relaxed)) return;
  g_ready.store(true, std::memory_order_release);
  // The RF chip's window first: the models of single words in it take precedence.
  rf::install();
  detail::bringup_install();
  detail::coex_install();
  mac::install();
  tracer::install();
  rri::install();
  phy::install();
  set_slow(g_log_on.load(std::memory_order_relaxed));
}
inline void ensure_ready() {
  if (!g_ready.load(std::memory_order_acquire)) ready_slow();
}

const Hook* find_in(const PageHooks* ph, uint64_t addr) {
  if (ph)
    for (const Hook* h : ph->hooks)
      if (h->covers(addr)) return h;
  return nullptr;
}

// Outside the window: every hook is a candidate (newest first).
const Hook* find_outside(uint64_t addr, bool for_write) {
  auto& hooks = bus().hooks;
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
    if (it->covers(addr) && (for_write ? (bool)it->on_write : (bool)it->on_read)) return &*it;
  return nullptr;
}

void log_read_locked(uint64_t addr) {
  if (g_log_on.load(std::memory_order_relaxed)) ++bus().reads[addr];
}
void log_write_locked(uint64_t addr, uint32_t value) {
  if (!g_log_on.load(std::memory_order_relaxed)) return;
  auto& log = bus().log;
  if (log.size() >= kWriteLogMax) log.pop_front();
  log.push_back({addr, value});
}

inline uint32_t word_in_page(uint32_t off) { return (off & ((1u << kPageShift) - 1)) >> 2; }
inline bool marked(const uint64_t* map, uint32_t w) {
  return (std::atomic_ref<const uint64_t>(map[w >> 6]).load(std::memory_order_relaxed) >> (w & 63)) & 1;
}
inline const WordMarks* marks_of(uint32_t off) { return g_marks[off >> kPageShift].load(std::memory_order_acquire); }
inline void w1c_clear(uint32_t off, uint32_t value) {
  std::atomic_ref<uint32_t>(g_window[off >> 2]).fetch_and(~value, std::memory_order_relaxed);
}

// A window word on a hooked page, or with the log on.
__attribute__((noinline)) uint32_t window_read_slow(uint32_t off) {
  ensure_ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  const uint64_t addr = kWindowBase + off;
  log_read_locked(addr);
  uint32_t stored = load_word(off);
  const Hook* h = find_in(g_read_pages[off >> kPageShift].load(std::memory_order_acquire), addr);
  return h ? h->read(addr, stored) : stored;
}

// A write to a marked word: a write-1-to-clear word is cleared, a quiet word
// stored. True when the write is done. Without the lock (`recheck`), a quiet
// word is looked at again after its store: a model that took the mark off
// meanwhile (under the lock, then reading the word) either sees the store or
// gets the write through its hooks, with the value already stored as the old
// word.
inline bool write_marked(const WordMarks* m, uint32_t off, uint32_t value, bool recheck) {
  if (!m) return false;
  const uint32_t w = word_in_page(off);
  if (marked(m->w1c, w)) {
    w1c_clear(off, value);
    return true;
  }
  if (!marked(m->quiet, w)) return false;
  store_word(off, value);
  if (!recheck) return true;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return marked(m->quiet, w);
}

__attribute__((noinline)) void window_write_locked(uint32_t off, uint32_t value) {
  ensure_ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  const uint64_t addr = kWindowBase + off;
  log_write_locked(addr, value);
  // Marked words come here only with the log on (window_write_slow takes
  // them otherwise), or after a quiet mark was taken off.
  if (g_slow.load(std::memory_order_relaxed) && write_marked(marks_of(off), off, value, false)) return;
  if (const Hook* w = g_write_whole[off >> kPageShift].load(std::memory_order_acquire)) {
    store_word(off, w->write_fn(addr, load_word(off), value));
    return;
  }
  const Hook* h = find_in(g_write_pages[off >> kPageShift].load(std::memory_order_acquire), addr);
  store_word(off, h ? h->write(addr, load_word(off), value) : value);
}

// A window word on a page with write hooks or marked words, or with the log
// on: a marked word is written here without the lock (log off), anything
// else under it.
inline void window_write_slow(uint32_t off, uint32_t value) {
  if (!g_slow.load(std::memory_order_relaxed) && write_marked(marks_of(off), off, value, true)) return;
  window_write_locked(off, value);
}

inline uint8_t page_plain(uint32_t off) {
  return std::atomic_ref<uint8_t>(hwio_page_plain[off >> kPageShift]).load(std::memory_order_relaxed);
}

inline uint32_t window_read(uint32_t off) {
  off &= ~3u;
  if (page_plain(off) & HWIO_PAGE_PLAIN_READ) return load_word(off);
  return window_read_slow(off);
}

inline void window_write(uint32_t off, uint32_t value) {
  off &= ~3u;
  if (page_plain(off) & HWIO_PAGE_PLAIN_WRITE) {
    store_word(off, value);
    return;
  }
  window_write_slow(off, value);
}

uint32_t outside_read(uint64_t addr) {
  ensure_ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  addr &= ~3ull;
  log_read_locked(addr);
  auto m = bus().outside.find(addr);
  uint32_t stored = m == bus().outside.end() ? 0 : m->second;
  const Hook* h = find_outside(addr, false);
  return h ? h->read(addr, stored) : stored;
}

void outside_write(uint64_t addr, uint32_t value) {
  ensure_ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  addr &= ~3ull;
  log_write_locked(addr, value);
  uint32_t& slot = bus().outside[addr];
  const Hook* h = find_outside(addr, true);
  slot = h ? h->write(addr, slot, value) : value;
}

uint32_t bus_read(uint64_t addr) {
  return in_window(addr) ? window_read((uint32_t)(addr - kWindowBase)) : outside_read(addr);
}

void bus_write(uint64_t addr, uint32_t value) {
  if (in_window(addr))
    window_write((uint32_t)(addr - kWindowBase), value);
  else
    outside_write(addr, value);
}

__attribute__((noinline)) void window_fault(uint32_t offset) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (bus().faults.size() < kFaultsMax) bus().faults.push_back(offset);
  std::fprintf(stderr, "sim_hw: register window offset 0x%x outside the window\n", offset);
}
}  // namespace

namespace detail {
std::atomic<uint32_t> unhooked_writes{0};
// Constant-initialised: usable from the first access on, whatever the order
// of static initialisation.
constinit BusLock bus_lock;
}  // namespace detail

int bus_hook(uint64_t base, uint64_t size, ReadHook on_read, WriteHook on_write) {
  ensure_ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  Bus& b = bus();
  int id = b.next_id++;
  Hook h{id, base, size, std::move(on_read), std::move(on_write)};
  if (const ReadFn* f = h.on_read.target<ReadFn>()) h.read_fn = *f;
  if (const WriteFn* f = h.on_write.target<WriteFn>()) h.write_fn = *f;
  b.hooks.push_back(std::move(h));
  rebuild_pages(base, size);
  return id;
}

void bus_unhook(int id) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  auto& hooks = bus().hooks;
  for (auto it = hooks.begin(); it != hooks.end(); ++it) {
    if (it->id == id) {
      const uint64_t base = it->base, size = it->size;
      hooks.erase(it);
      rebuild_pages(base, size);
      return;
    }
  }
}

namespace {
// Sets or clears a word's mark in one of its page's bitmaps.
void mark_word(uint64_t addr, bool on, bool quiet) {
  if (!in_window(addr)) return;
  std::lock_guard<detail::BusLock> g(detail::lock());
  const uint32_t off = (uint32_t)(addr - kWindowBase) & ~3u;
  std::atomic<WordMarks*>& slot = g_marks[off >> kPageShift];
  WordMarks* m = slot.load(std::memory_order_relaxed);
  if (!m) {
    if (!on) return;
    m = new WordMarks();
    slot.store(m, std::memory_order_release);
  }
  const uint32_t w = word_in_page(off);
  std::atomic_ref<uint64_t> word((quiet ? m->quiet : m->w1c)[w >> 6]);
  if (on)
    word.fetch_or(1ull << (w & 63), std::memory_order_seq_cst);
  else
    word.fetch_and(~(1ull << (w & 63)), std::memory_order_seq_cst);
  // A mark taken off is seen by every write that stores after this point.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  refresh_page(off >> kPageShift);
}
}  // namespace

void bus_w1c(uint64_t addr, bool on) { mark_word(addr, on, false); }
void bus_quiet(uint64_t addr, bool on) { mark_word(addr, on, true); }

uint32_t peek(uint64_t addr) {
  ensure_ready();
  addr &= ~3ull;
  if (in_window(addr)) return load_word((uint32_t)(addr - kWindowBase));
  std::lock_guard<detail::BusLock> g(detail::lock());
  auto m = bus().outside.find(addr);
  return m == bus().outside.end() ? 0 : m->second;
}

void poke(uint64_t addr, uint32_t value) {
  ensure_ready();
  addr &= ~3ull;
  if (in_window(addr)) {
    store_word((uint32_t)(addr - kWindowBase), value);
    detail::unhooked_writes.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  std::lock_guard<detail::BusLock> g(detail::lock());
  bus().outside[addr] = value;
}

void set_access_log(bool on) {
  ensure_ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  g_log_on.store(on, std::memory_order_relaxed);
  set_slow(on);
}

bool access_log() { return g_log_on.load(std::memory_order_relaxed); }

std::vector<Write> writes() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return {bus().log.begin(), bus().log.end()};
}

std::vector<uint32_t> writes_to(uint64_t addr) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  std::vector<uint32_t> out;
  for (const Write& w : bus().log)
    if (w.addr == (addr & ~3ull)) out.push_back(w.value);
  return out;
}

uint64_t read_count(uint64_t addr) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  auto it = bus().reads.find(addr & ~3ull);
  return it == bus().reads.end() ? 0 : it->second;
}

void clear_log() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  bus().log.clear();
  bus().reads.clear();
}

std::vector<uint32_t> window_faults() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return bus().faults;
}

void reset() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  Bus& b = bus();
  // Pages handed back to the system read as zero again.
  if (madvise(g_window, kWindowSize, MADV_DONTNEED) != 0) std::memset(g_window, 0, kWindowSize);
  detail::unhooked_writes.fetch_add(1, std::memory_order_relaxed);
  b.outside.clear();
  b.hooks.clear();
  for (auto& p : g_read_pages) delete p.exchange(nullptr, std::memory_order_acq_rel);
  for (auto& p : g_write_pages) delete p.exchange(nullptr, std::memory_order_acq_rel);
  for (auto& w : g_write_whole) w.store(nullptr, std::memory_order_release);
  for (auto& p : g_marks)
    if (WordMarks* m = p.load(std::memory_order_relaxed))
      for (uint32_t i = 0; i < kMarkMapWords; ++i) {
        std::atomic_ref<uint64_t>(m->w1c[i]).store(0, std::memory_order_relaxed);
        std::atomic_ref<uint64_t>(m->quiet[i]).store(0, std::memory_order_relaxed);
      }
  b.log.clear();
  b.reads.clear();
  b.faults.clear();
  g_ready.store(true, std::memory_order_release);
  // The RF chip's window first: the models of single words in it take precedence.
  rf::install();
  detail::bringup_install();
  detail::coex_install();
  mac::install();
  tracer::install();
  rri::install();
  phy::install();
  dma::reset();
  set_slow(g_log_on.load(std::memory_order_relaxed));
}

}  // namespace sim::hw

extern "C" {
alignas(4096) uint32_t hwio_window_words[HWIO_WINDOW_SIZE / 4];
uint8_t hwio_page_plain[HWIO_WINDOW_SIZE >> HWIO_PAGE_SHIFT];

uint32_t hwio_bus_read32(uint32_t offset) {
  if (offset >= sim::hw::kWindowSize) {
    sim::hw::window_fault(offset);
    return 0;
  }
  return sim::hw::window_read_slow(offset & ~3u);
}

void hwio_bus_write32(uint32_t offset, uint32_t value) {
  if (offset >= sim::hw::kWindowSize) {
    sim::hw::window_fault(offset);
    return;
  }
  sim::hw::window_write_slow(offset & ~3u, value);
}
}

extern "C" uint32_t hwio_abs_read32(uintptr_t addr) { return sim::hw::bus_read((uint64_t)(uint32_t)addr); }

extern "C" void hwio_abs_write32(uintptr_t addr, uint32_t value) { sim::hw::bus_write((uint64_t)(uint32_t)addr, value); }
