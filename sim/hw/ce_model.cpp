// The copy-engine model: 12 engines behind their register blocks, moving data
// between the firmware's rings and the host's buffers (see sim_ce.h).
//
// Everything runs under the bus lock, inside the firmware's register writes
// (index moves, halts) or the host's calls. Descriptor formats are decoded
// here independently of the firmware's own helpers.
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>

#include "core/sim_core.h"
#include "hw/hw_internal.h"
#include "hw/sim_ce.h"
#include "hw/sim_css.h"
#include "hw/sim_hw.h"
#include "hw/sim_intmux.h"
#include "core/sim_mem.h"

namespace sim::ce {
namespace {

constexpr uint32_t kBlockBase = 0x240000, kStride = 0x1000;
constexpr uint32_t kGlobalBase = 0x24c000, kGlobalEnd = 0x24e000;
constexpr uint32_t kMacIdle = 0x2500a4;
// The host wake register of the wrapper: bit 0 is the host wake signal.
constexpr uint32_t kHostWake = 0x24d070;
// Register offsets (the hardware's layout).
enum : uint32_t {
  SR_BA_LOW = 0x00, SR_BA_HIGH = 0x04, SR_SIZE = 0x08, DR_BA_LOW = 0x0c, DR_BA_HIGH = 0x10, DR_SIZE = 0x14,
  CTRL = 0x20, IE = 0x24, IS = 0x28, HOST_IE = 0x2c, HOST_IS = 0x30, ERR_IE = 0x34, ERR_IS = 0x38,
  SR_WR = 0x3c, DR_WR = 0x40, SR_RD = 0x44, DR_RD = 0x48, SRC_WM = 0x4c,
};
constexpr uint32_t kSrcDesc = 16, kDstDesc = 32;

struct HostBuf {
  uint64_t phys;
  uint32_t room;
  uint64_t cookie;
};
// A ring as its base and size registers give it, translated once for as
// long as those registers keep their values.
struct Ring {
  uint8_t* base = nullptr;
  uint32_t n = 0;
  uint32_t mask = 0;
  bool ok() const { return base && n && (n & (n - 1)) == 0; }
};
// Checked against the registers whenever one of them may have changed: a
// hooked write to an engine's ring registers moves the engine's ring_gen,
// a write no hook sees moves hw::detail::unhooked_writes.
struct RingCache {
  uint32_t lo = 0, hi = 0, size = 0;
  // The engine's ring_gen plus hw::detail::unhooked_writes when the ring was
  // last checked (both only grow, so the sum changes whenever either does);
  // kUnchecked while the ring awaits a translation that failed before.
  uint64_t checked = kUnchecked;
  Ring ring;
  static constexpr uint64_t kUnchecked = ~0ull;
};

// A first-in first-out queue in one growing power-of-two ring (a deque's
// push and pop take several times the instructions).
template <typename T>
class Fifo {
 public:
  bool empty() const { return head_ == tail_; }
  size_t size() const { return tail_ - head_; }
  T& front() { return buf_[head_ & (buf_.size() - 1)]; }
  void pop_front() { ++head_; }
  void push_back(const T& v) {
    if (size() == buf_.size()) grow();
    buf_[tail_++ & (buf_.size() - 1)] = v;
  }

 private:
  void grow() {
    std::vector<T> bigger(buf_.empty() ? 16 : 2 * buf_.size());
    for (size_t i = 0, n = size(); i < n; ++i) bigger[i] = buf_[(head_ + i) & (buf_.size() - 1)];
    tail_ = size();
    head_ = 0;
    buf_.swap(bigger);
  }
  std::vector<T> buf_;
  size_t head_ = 0, tail_ = 0;
};

struct Engine {
  Mode mode = Mode::Host;
  Fifo<HostBuf> rx_posted;
  std::vector<Completion> rx_done;
  Fifo<HostSend> tx_queue;
  std::vector<Completion> tx_done;
  std::vector<uint32_t> dst_room;  // per destination entry, recorded at posting
  bool room_recorded = false;      // some entry of dst_room may hold other than 0xffff
  RingCache src_cache, dst_cache;
  bool dr_wr_quiet = false;  // the destination write index is a quiet word on the bus
  uint32_t ring_gen = 0;  // hooked writes to the ring base and size registers
  Stats stats;
};

struct Fragment {
  uint64_t addr;
  uint32_t nbytes;
  bool swap;
};

struct Model {
  Engine eng[kEngines];
  IrqFn irq;
  RoomFn room;
  bool collapsed = false;
  bool halt_response = true;
  bool mac_idle = true;
  bool host_wake = false;       // the host wake signal is raised
  uint64_t host_wakes = 0;      // times it was raised
  std::vector<int> hook_ids;
  std::vector<int> collapse_hook_ids;  // the read and global hooks of a collapsed domain
  std::atomic<bool> installed{false};  // set once, under the bus lock
  std::vector<Fragment> frags;         // the transfer being moved (kept for its storage)
};

// Made at start-up, before any hook can run.
// Built in static storage at start-up and never destroyed (threads of the
// stand-in may still reach the model while the process exits); its address
// is a constant to the code that uses it.
alignas(Model) unsigned char g_model_storage[sizeof(Model)];
inline Model& model() { return *std::launder(reinterpret_cast<Model*>(g_model_storage)); }
[[maybe_unused]] const bool g_model_built = (new (g_model_storage) Model(), true);

// The model's own register accesses: the window's words, without the bus.
inline uint32_t rd(uint32_t e, uint32_t off) { return hw::detail::window_peek(kBlockBase + e * kStride + off); }
inline void wr(uint32_t e, uint32_t off, uint32_t v) { hw::detail::window_poke(kBlockBase + e * kStride + off, v); }

// Descriptor words are little-endian (as this machine is).
inline uint32_t le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void put_le32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the model reads descriptors as host words");

uint8_t* mem_at(uint64_t phys) { return reinterpret_cast<uint8_t*>(sim::mem_phys_to_virt(phys)); }

// The memory block a side of the engines used last (the host's buffers are
// one block, the firmware's a few): most translations are a range check.
struct BlockCache {
  sim::MemBlock b;
  uint8_t* at(uint64_t phys) {
    if (phys - b.phys < b.size) return reinterpret_cast<uint8_t*>(b.virt + (uintptr_t)(phys - b.phys));
    if (!sim::mem_block_of_phys(phys, &b)) {
      b = {};
      return nullptr;
    }
    return reinterpret_cast<uint8_t*>(b.virt + (uintptr_t)(phys - b.phys));
  }
};
BlockCache g_host_mem, g_fw_mem;  // used under the bus lock

Ring ring_of(RingCache& c, uint32_t lo, uint32_t hi, uint32_t size) {
  if (lo != c.lo || hi != c.hi || size != c.size || (!c.ring.base && (lo || (hi & 0x1f)))) {
    c.lo = lo;
    c.hi = hi;
    c.size = size;
    Ring& r = c.ring;
    r.n = size & 0xffff;
    r.mask = r.n ? r.n - 1 : 0;
    uint64_t pa = (uint64_t)(hi & 0x1f) << 32 | lo;
    r.base = pa ? mem_at(pa) : nullptr;
  }
  // Settled: translated, or no ring configured (nothing to translate later).
  if (!c.ring.base && (lo || (hi & 0x1f))) c.checked = RingCache::kUnchecked;
  return c.ring;
}
// A translated ring that nothing can have changed since it was checked.
inline uint64_t ring_epoch(const Engine& g) {
  return (uint64_t)g.ring_gen + hw::detail::unhooked_writes.load(std::memory_order_relaxed);
}
inline bool ring_current(const Engine& g, const RingCache& c) { return c.checked == ring_epoch(g); }
inline void ring_checked(const Engine& g, RingCache& c) { c.checked = ring_epoch(g); }
inline const Ring& src_ring(uint32_t e) {
  Engine& g = model().eng[e];
  if (!ring_current(g, g.src_cache)) {
    ring_checked(g, g.src_cache);
    ring_of(g.src_cache, rd(e, SR_BA_LOW), rd(e, SR_BA_HIGH), rd(e, SR_SIZE));
  }
  return g.src_cache.ring;
}
inline const Ring& dst_ring(uint32_t e) {
  Engine& g = model().eng[e];
  if (!ring_current(g, g.dst_cache)) {
    ring_checked(g, g.dst_cache);
    ring_of(g.dst_cache, rd(e, DR_BA_LOW), rd(e, DR_BA_HIGH), rd(e, DR_SIZE));
  }
  return g.dst_cache.ring;
}

void raise(uint32_t id) {
  Model& m = model();
  if (m.irq) m.irq(id);
}

// The status words are write-1-to-clear on the bus (the firmware clears
// them without the lock): bits are set atomically.
inline void set_status(uint32_t e, uint32_t off, uint32_t bits) {
  hw::detail::window_or(kBlockBase + e * kStride + off, bits);
}

inline void complete(uint32_t e, uint32_t bits) {
  set_status(e, IS, bits);
  if (rd(e, IE) & bits) {
    ++model().eng[e].stats.irqs;
    raise(line_of(e));
  }
}

// The error line is a source of the interrupt multiplexer on the chip: the
// multiplexer model sees it directly; the handler is told too.
void error(uint32_t e, uint32_t bits) {
  set_status(e, ERR_IS, bits);
  if (!(rd(e, ERR_IE) & bits)) return;
  hw::intmux::raise(kErrorMuxSource);
  raise(kErrorIrqId);
}

// One source-ring transfer: the fragments from the read index up to the
// first one without the gather bit. Returns false while it is incomplete.
bool take_transfer(uint32_t e, const Ring& r, uint32_t rdi, uint32_t wri, std::vector<Fragment>* frags,
                   uint32_t* total, uint32_t* xid, uint32_t* next) {
  frags->clear();
  *total = 0;
  for (uint32_t i = rdi; i != wri; i = (i + 1) & r.mask) {
    const uint8_t* d = r.base + i * kSrcDesc;
    uint32_t w0 = le32(d), w1 = le32(d + 4), w2 = le32(d + 8);
    Fragment f{(uint64_t)(w1 & 0x1f) << 32 | w0, w2 & 0xffff, (w1 & (1u << 8)) != 0};
    frags->push_back(f);
    *total += f.nbytes;
    if (!(w1 & (1u << 31))) {
      *xid = ((w1 >> 28) & 3) | (w2 >> 16) << 2;
      *next = (i + 1) & r.mask;
      return true;
    }
  }
  return false;
}

inline void copy_fragment(uint32_t e, uint8_t* dst, const Fragment& f) {
  uint8_t* src = g_fw_mem.at(f.addr);
  if (!src || !f.nbytes) return;
  std::memcpy(dst, src, f.nbytes);
  if (f.swap) {
    ++model().eng[e].stats.swapped_fragments;
    for (uint32_t i = 0; i + 4 <= f.nbytes; i += 4) {
      uint8_t* w = dst + i;
      std::swap(w[0], w[3]);
      std::swap(w[1], w[2]);
    }
  }
}

void copy_fragments(uint32_t e, uint8_t* dst, const std::vector<Fragment>& frags) {
  uint32_t off = 0;
  for (const Fragment& f : frags) {
    copy_fragment(e, dst + off, f);
    off += f.nbytes;
  }
}

// (In line: a watermark is rarely set, and the look at it is one load.)
inline void update_watermarks(uint32_t e, const Ring& s) {
  uint32_t high = rd(e, SRC_WM) >> 16;
  if (high == 0 || !s.ok()) [[likely]] return;
  uint32_t pending = (rd(e, SR_WR) - rd(e, SR_RD)) & s.mask;
  if (pending >= high) complete(e, 1u << 1);
}

// One host send into the firmware's next posted buffer, when one is posted:
// the bytes, the byte count in the descriptor, the read index, the host's
// completion and the copy-complete status. False (nothing done) when the
// firmware has no buffer posted. A send longer than its buffer fails
// instead (error status, the host's send failed).
bool host_send_into(uint32_t e, Engine& g, const Ring& d, const HostSend& hs) {
  uint32_t drd = rd(e, DR_RD) & d.mask, dwr = rd(e, DR_WR) & d.mask;
  if (drd == dwr) return false;
  uint8_t* desc = d.base + drd * kDstDesc;
  uint64_t pa = (uint64_t)(le32(desc + 4) & 0x1f) << 32 | le32(desc);
  uint32_t room = drd < g.dst_room.size() ? g.dst_room[drd] : 0xffff;
  uint8_t* to = hs.nbytes > room ? nullptr : g_fw_mem.at(pa);
  const uint8_t* from = to ? g_host_mem.at(hs.phys) : nullptr;
  if (!to || !from) {
    ++g.stats.overflow_errors;
    g.tx_done.push_back({hs.cookie, hs.nbytes, 0, true});
    error(e, kErrOverflow);
    return true;
  }
  std::memcpy(to, from, hs.nbytes);
  put_le32(desc + 8, (le32(desc + 8) & ~0xffffu) | (hs.nbytes & 0xffff));
  wr(e, DR_RD, (drd + 1) & d.mask);
  ++g.stats.dst_transfers;
  g.tx_done.push_back({hs.cookie, hs.nbytes, 0, false});
  complete(e, 1);
  return true;
}

// Whether the firmware has a send posted on the source ring.
inline bool fw_send_posted(uint32_t e, const Ring& s) {
  return s.ok() && ((rd(e, SR_RD) ^ rd(e, SR_WR)) & s.mask) != 0;
}

// The destination ring's write index needs no hook while a buffer the
// firmware posts cannot make anything move: in Host mode, with no host send
// waiting for a buffer, no rooms to record and no source high watermark (a
// posted buffer looks at it again), the domain powered. A host send reads
// the index when it comes. The mark is taken off (before the index is read)
// as soon as one of these changes.
void quiet_update_locked(uint32_t e, bool force = false) {
  Model& m = model();
  Engine& g = m.eng[e];
  const bool quiet = !m.collapsed && g.mode == Mode::Host && g.tx_queue.empty() && !m.room && !g.room_recorded &&
                     (rd(e, SRC_WM) >> 16) == 0;
  if (quiet == g.dr_wr_quiet && !force) return;
  g.dr_wr_quiet = quiet;
  hw::bus_quiet(hw::win(kBlockBase + e * kStride + DR_WR), quiet);
}
void quiet_update_all_locked(bool force = false) {
  for (uint32_t e = 0; e < kEngines; ++e) quiet_update_locked(e, force);
}

void process_moves(uint32_t e);
// Moves whatever can move on engine e. Of what the write index's mark
// depends on, only the host's queue of sends can change here.
void process(uint32_t e) {
  const bool queued = !model().eng[e].tx_queue.empty();
  process_moves(e);
  if (queued) quiet_update_locked(e);
}

// The common send: one fragment at the source ring's read index, a whole
// transfer, into the host's next buffer, moved as take_transfer and the
// general steps would move it. False (nothing done) when the fragment has
// the gather bit or the host has no buffer posted.
inline bool send_fragment_to_host(uint32_t e, Engine& g, const Ring& s, uint32_t srd) {
  if (g.rx_posted.empty()) return false;
  const uint8_t* sd = s.base + srd * kSrcDesc;
  const uint32_t w1 = le32(sd + 4);
  if (w1 & (1u << 31)) return false;
  const uint32_t w0 = le32(sd), w2 = le32(sd + 8);
  const Fragment f{(uint64_t)(w1 & 0x1f) << 32 | w0, w2 & 0xffff, (w1 & (1u << 8)) != 0};
  const uint32_t xid = ((w1 >> 28) & 3) | (w2 >> 16) << 2;
  const HostBuf hb = g.rx_posted.front();
  g.rx_posted.pop_front();
  uint8_t* to = f.nbytes > hb.room ? nullptr : g_host_mem.at(hb.phys);
  if (to) copy_fragment(e, to, f);
  g.rx_done.push_back({hb.cookie, f.nbytes, xid, !to, sim::clock_ticks()});
  g.stats.src_fragments += 1;
  ++g.stats.src_transfers;
  wr(e, SR_RD, (srd + 1) & s.mask);
  complete(e, 1);
  return true;
}

void process_moves(uint32_t e) {
  Model& m = model();
  if (m.collapsed) return;
  if (rd(e, CTRL) & 0x1) return;  // halted
  Engine& g = m.eng[e];
  Ring s = src_ring(e);
  // No host send waiting: nothing to move without a firmware send posted,
  // and one firmware send alone (the common case of a send) moves here as
  // the loop below would move it.
  if (g.mode == Mode::Host && g.tx_queue.empty() && s.ok()) {
    const uint32_t srd = rd(e, SR_RD) & s.mask, swr = rd(e, SR_WR) & s.mask;
    if (srd == swr || (((srd + 1) & s.mask) == swr && send_fragment_to_host(e, g, s, srd))) {
      update_watermarks(e, s);
      return;
    }
  }
  // Nothing that could move: no host send waiting and no firmware send
  // posted (the common case of a buffer posted back, or a host post).
  if ((g.mode != Mode::Host || g.tx_queue.empty()) && !fw_send_posted(e, s)) {
    update_watermarks(e, s);
    return;
  }
  // The destination ring is translated only when a move needs it (a host
  // send or a loopback; a firmware send to the host does not).
  Ring d;
  bool have_d = false;
  auto dst = [&]() -> const Ring& {
    if (!have_d) {
      d = dst_ring(e);
      have_d = true;
    }
    return d;
  };
  std::vector<Fragment>& frags = m.frags;
  const bool s_ok = s.ok();  // s is this call's copy: checked once
  bool progressed = true;
  while (progressed) {
    progressed = false;
    // Host sends into firmware receive buffers.
    if (g.mode == Mode::Host && !g.tx_queue.empty() && dst().ok() && host_send_into(e, g, d, g.tx_queue.front())) {
      g.tx_queue.pop_front();
      progressed = true;
      continue;
    }
    // Firmware sends.
    if (s_ok) {
      uint32_t srd = rd(e, SR_RD) & s.mask, swr = rd(e, SR_WR) & s.mask;
      if (srd != swr && g.mode == Mode::Host && send_fragment_to_host(e, g, s, srd)) {
        progressed = true;
        continue;
      }
      uint32_t total = 0, xid = 0, next = 0;
      if (srd != swr && take_transfer(e, s, srd, swr, &frags, &total, &xid, &next)) {
        if (g.mode == Mode::Host && !g.rx_posted.empty()) {
          HostBuf hb = g.rx_posted.front();
          g.rx_posted.pop_front();
          uint8_t* to = total > hb.room ? nullptr : g_host_mem.at(hb.phys);
          const bool bad = !to;
          if (!bad) copy_fragments(e, to, frags);
          g.rx_done.push_back({hb.cookie, total, xid, bad, sim::clock_ticks()});
        } else if (g.mode == Mode::Loopback && dst().ok() && (rd(e, DR_RD) & d.mask) != (rd(e, DR_WR) & d.mask)) {
          uint32_t drd = rd(e, DR_RD) & d.mask;
          uint8_t* desc = d.base + drd * kDstDesc;
          uint64_t pa = (uint64_t)(le32(desc + 4) & 0x1f) << 32 | le32(desc);
          uint32_t room = drd < g.dst_room.size() ? g.dst_room[drd] : 0xffff;
          uint8_t* to = total > room ? nullptr : g_fw_mem.at(pa);
          if (!to) {
            ++g.stats.overflow_errors;
            error(e, kErrOverflow);
            return;
          }
          copy_fragments(e, to, frags);
          put_le32(desc + 8, (le32(desc + 8) & ~0xffffu) | (total & 0xffff));
          wr(e, DR_RD, (drd + 1) & d.mask);
        } else {
          update_watermarks(e, s);
          return;
        }
        g.stats.src_fragments += frags.size();
        ++g.stats.src_transfers;
        wr(e, SR_RD, next);
        complete(e, 1);
        progressed = true;
      }
    }
  }
  update_watermarks(e, s);
}

// process() for the calls that usually find nothing to move (a buffer posted
// back by either side): that case is decided here, in line.
__attribute__((always_inline)) inline void poll(uint32_t e) {
  Model& m = model();
  if (m.collapsed || (rd(e, CTRL) & 0x1)) return;
  Engine& g = m.eng[e];
  const Ring s = src_ring(e);
  if ((g.mode != Mode::Host || g.tx_queue.empty()) && !fw_send_posted(e, s)) {
    if (rd(e, SRC_WM) >> 16 != 0) update_watermarks(e, s);  // none set: one load
    return;
  }
  process(e);
}

__attribute__((noinline)) void record_rooms_of(uint32_t e, uint32_t old_wr, uint32_t new_wr) {
  Model& m = model();
  Engine& g = m.eng[e];
  Ring d = dst_ring(e);
  if (!d.ok()) return;
  g.room_recorded = true;
  if (g.dst_room.size() < d.n) g.dst_room.resize(d.n, 0xffff);
  for (uint32_t i = old_wr & d.mask; i != (new_wr & d.mask); i = (i + 1) & d.mask) {
    uint8_t* desc = d.base + i * kDstDesc;
    uint64_t pa = (uint64_t)(le32(desc + 4) & 0x1f) << 32 | le32(desc);
    g.dst_room[i] = m.room ? m.room(pa) : 0xffff;
  }
}
inline void record_rooms(uint32_t e, uint32_t old_wr, uint32_t new_wr) {
  // Without a room function every room is 0xffff, as an entry never recorded
  // reads: nothing to write while none holds anything else.
  if (!model().room && !model().eng[e].room_recorded) return;
  record_rooms_of(e, old_wr, new_wr);
}

uint32_t on_block_write(uint64_t addr, uint32_t old, uint32_t value) {
  Model& m = model();
  if (m.collapsed) return old;
  uint32_t rel = (uint32_t)(addr - hw::win(kBlockBase));
  uint32_t e = rel / kStride, off = rel % kStride;
  if (e >= kEngines) return value;
  switch (off) {
    case CTRL: {
      uint32_t v = value & 0x7;
      if ((value & 1) && m.halt_response) v |= 0x8;
      if (!(value & 1)) v &= ~0x8u;
      if ((value & 1) && !m.halt_response) v |= old & 0x8;
      wr(e, CTRL, v);
      if (!(v & 1)) process(e);
      return v;
    }
    case IS:
    case ERR_IS:
      return old & ~value;  // write 1 to clear (while the bus does not clear them itself)
    case SR_BA_LOW:
    case SR_BA_HIGH:
    case DR_BA_LOW:
    case DR_BA_HIGH:
      ++m.eng[e].ring_gen;
      return value;
    case SR_SIZE:
      ++m.eng[e].ring_gen;
      wr(e, SR_RD, value >> 16);
      return value;
    case DR_SIZE:
      ++m.eng[e].ring_gen;
      wr(e, DR_RD, value >> 16);
      return value;
    case SR_WR:
      wr(e, SR_WR, value);
      process(e);
      return value;
    case DR_WR:
      record_rooms(e, old, value);
      wr(e, DR_WR, value);
      poll(e);
      return value;
    case SRC_WM:
      wr(e, SRC_WM, value);
      quiet_update_locked(e);
      return value;
    case SR_RD:
    case DR_RD:
      return old;  // written by the hardware only
    default:
      return value;
  }
}

uint32_t on_read(uint64_t addr, uint32_t stored) {
  Model& m = model();
  if (m.collapsed) return kCollapsedRead;
  if (addr == hw::win(kMacIdle)) return m.mac_idle ? (stored | 1) : (stored & ~1u);
  return stored;
}
uint32_t on_plain_write(uint64_t addr, uint32_t old, uint32_t value) { return model().collapsed ? old : value; }

// The host wake register: writing bit 0 raises the signal, which stays up
// until the host takes it (a write of 0 does not lower it). Reads show it.
uint32_t on_host_wake_read(uint64_t, uint32_t) {
  Model& m = model();
  return m.collapsed ? kCollapsedRead : (m.host_wake ? 1u : 0u);
}
uint32_t on_host_wake_write(uint64_t, uint32_t old, uint32_t value) {
  Model& m = model();
  if (m.collapsed) return old;
  if ((value & 1) && !m.host_wake) {
    m.host_wake = true;
    m.host_wakes++;
  }
  return m.host_wake ? 1u : 0u;
}

// The engines' status words, write-1-to-clear on the bus while the domain is
// powered (a collapsed domain drops their writes in on_block_write).
void status_w1c_locked(bool on) {
  for (uint32_t e = 0; e < kEngines; ++e)
    for (uint32_t off : {IS, ERR_IS}) hw::bus_w1c(hw::win(kBlockBase + e * kStride + off), on);
}

// While the domain is powered, the engines' registers read as stored and the
// global ones take every write: only the block's writes (index moves, halts)
// and the MAC idle register are hooked, the status words cleared by the bus.
// A collapsed domain hooks everything.
void collapse_hooks_locked(bool on) {
  Model& m = model();
  for (int id : m.collapse_hook_ids) hw::bus_unhook(id);
  m.collapse_hook_ids.clear();
  status_w1c_locked(!on);
  if (!on) return;
  m.collapse_hook_ids.push_back(hw::bus_hook(hw::win(kBlockBase), kEngines * kStride, on_read, nullptr));
  m.collapse_hook_ids.push_back(
      hw::bus_hook(hw::win(kGlobalBase), kGlobalEnd - kGlobalBase, on_read, on_plain_write));
}

void install_locked() {
  Model& m = model();
  for (int id : m.hook_ids) hw::bus_unhook(id);
  m.hook_ids.clear();
  m.hook_ids.push_back(hw::bus_hook(hw::win(kBlockBase), kEngines * kStride, nullptr, on_block_write));
  m.hook_ids.push_back(hw::bus_hook(hw::win(kMacIdle), 4, on_read, on_plain_write));
  m.hook_ids.push_back(hw::bus_hook(hw::win(kHostWake), 4, on_host_wake_read, on_host_wake_write));
  collapse_hooks_locked(m.collapsed);
  m.eng[6].mode = Mode::Loopback;
  quiet_update_all_locked(true);
  m.installed.store(true, std::memory_order_release);
}

// Every copy-engine register at its reset value; the recorded rooms go with
// the rings they described.
void registers_reset_locked() {
  // Stored straight into the window (as a bus poke would, without its
  // per-word checks): no hook sees a reset, so the unhooked-write count moves once.
  for (uint32_t a = kBlockBase; a < kBlockBase + kEngines * kStride; a += 4) hw::detail::window_poke(a, 0);
  for (uint32_t a = kGlobalBase; a < kGlobalEnd; a += 4) hw::detail::window_poke(a, 0);
  hw::detail::unhooked_writes.fetch_add(1, std::memory_order_relaxed);
  for (Engine& e : model().eng) {
    e.dst_room.assign(e.dst_room.size(), 0xffff);
    e.room_recorded = false;
  }
  quiet_update_all_locked();
}

// The model's hooks are installed on first use. Installed stays installed,
// so after the first use this is one load; the caller takes the lock next.
hw::detail::BusLock& ensure() {
  hw::detail::BusLock& l = hw::detail::lock();
  if (__builtin_expect(model().installed.load(std::memory_order_acquire), 1)) return l;
  std::lock_guard<hw::detail::BusLock> g(l);
  if (!model().installed.load(std::memory_order_relaxed)) install_locked();
  return l;
}
}  // namespace

void install() {
  std::lock_guard<hw::detail::BusLock> g(hw::detail::lock());
  install_locked();
}

namespace {
// Every engine and setting of the model as at start-up (the caller holds the bus lock).
void state_clear_locked(Model& m) {
  for (Engine& e : m.eng) e = Engine();
  m.irq = nullptr;
  m.room = nullptr;
  m.collapsed = false;
  m.halt_response = true;
  m.mac_idle = true;
  m.host_wake = false;
  m.host_wakes = 0;
}
}  // namespace

void reset() {
  std::lock_guard<hw::detail::BusLock> g(hw::detail::lock());
  state_clear_locked(model());
  install_locked();
}

void forget() {
  std::lock_guard<hw::detail::BusLock> g(hw::detail::lock());
  Model& m = model();
  state_clear_locked(m);
  m.hook_ids.clear();
  m.collapse_hook_ids.clear();
  m.installed.store(false, std::memory_order_release);
  g_host_mem = {};
  g_fw_mem = {};
}

void set_irq_handler(IrqFn fn) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  model().irq = std::move(fn);
}
void set_room_fn(RoomFn fn) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  model().room = std::move(fn);
  quiet_update_all_locked();
}
void set_mode(uint32_t engine, Mode mode) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  if (engine >= kEngines) return;
  model().eng[engine].mode = mode;
  quiet_update_locked(engine);
}

void host_post_rx(uint32_t engine, uint64_t phys, uint32_t room, uint64_t cookie) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  if (engine >= kEngines) return;
  model().eng[engine].rx_posted.push_back({phys, room, cookie});
  poll(engine);
}
void host_post_rx_many(uint32_t engine, const RxPost* posts, size_t n) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  if (engine >= kEngines || n == 0) return;
  Fifo<HostBuf>& q = model().eng[engine].rx_posted;
  for (size_t i = 0; i < n; ++i) q.push_back({posts[i].phys, posts[i].room, posts[i].cookie});
  poll(engine);
}
std::vector<Completion> host_reap_rx(uint32_t engine) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  std::vector<Completion> out;
  if (engine < kEngines) out.swap(model().eng[engine].rx_done);
  return out;
}
void host_reap_rx_into(uint32_t engine, std::vector<Completion>& out) {
  out.clear();
  std::lock_guard<hw::detail::BusLock> g(ensure());
  if (engine < kEngines) out.swap(model().eng[engine].rx_done);
}
size_t host_rx_posted(uint32_t engine) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  return engine < kEngines ? model().eng[engine].rx_posted.size() : 0;
}
void host_send(uint32_t engine, uint64_t phys, uint32_t nbytes, uint64_t cookie) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  if (engine >= kEngines) return;
  Model& m = model();
  Engine& eg = m.eng[engine];
  const HostSend hs{phys, nbytes, cookie};
  // A domain that is down hears the host's wake line; the message waits in
  // the queue until the restored engine takes it.
  hw::css::host_wake();
  // Nothing queued before it and a buffer posted: straight in, as process
  // would move it first.
  if (eg.tx_queue.empty() && eg.mode == Mode::Host && !m.collapsed && !(rd(engine, CTRL) & 0x1)) {
    const Ring d = dst_ring(engine);
    if (d.ok() && host_send_into(engine, eg, d, hs)) {
      const Ring s = src_ring(engine);
      if (fw_send_posted(engine, s))
        process(engine);
      else
        update_watermarks(engine, s);
      return;
    }
  }
  eg.tx_queue.push_back(hs);
  quiet_update_locked(engine);
  process(engine);
}
void host_send_many(uint32_t engine, const HostSend* sends, size_t n) {
  // The bus lock is held over the whole batch (it nests): the firmware's
  // interrupt work, which reads the engine under it, starts after the last.
  std::lock_guard<hw::detail::BusLock> g(ensure());
  for (size_t i = 0; i < n; ++i) host_send(engine, sends[i].phys, sends[i].nbytes, sends[i].cookie);
}
std::vector<Completion> host_reap_tx(uint32_t engine) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  std::vector<Completion> out;
  if (engine < kEngines) out.swap(model().eng[engine].tx_done);
  return out;
}
void host_reap_tx_into(uint32_t engine, std::vector<Completion>& out) {
  out.clear();
  std::lock_guard<hw::detail::BusLock> g(ensure());
  if (engine < kEngines) out.swap(model().eng[engine].tx_done);
}
size_t host_tx_queued(uint32_t engine) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  return engine < kEngines ? model().eng[engine].tx_queue.size() : 0;
}
void host_set_ie(uint32_t engine, uint32_t value) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  if (engine < kEngines && !model().collapsed) wr(engine, HOST_IE, value);
}
void host_set_status(uint32_t engine, uint32_t value) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  if (engine < kEngines && !model().collapsed) wr(engine, HOST_IS, value);
}

void set_collapsed(bool on) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  Model& m = model();
  // Power comes back: every copy-engine register is at its reset value.
  if (m.collapsed && !on) registers_reset_locked();
  if (m.collapsed != on) collapse_hooks_locked(on);
  m.collapsed = on;
  quiet_update_all_locked();
  if (!on)
    for (uint32_t e = 0; e < kEngines; ++e) process(e);
}
bool collapsed() {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  return model().collapsed;
}
void set_halt_response(bool on) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  model().halt_response = on;
}
void set_mac_idle(bool idle) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  model().mac_idle = idle;
}
uint64_t host_wakes() {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  return model().host_wakes;
}
bool host_take_wake() {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  Model& m = model();
  const bool was = m.host_wake;
  m.host_wake = false;
  return was;
}
void inject_error(uint32_t engine, uint32_t bits) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  if (engine < kEngines) error(engine, bits);
}
Stats stats(uint32_t engine) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  return engine < kEngines ? model().eng[engine].stats : Stats();
}

}  // namespace sim::ce

namespace sim::hw::detail {
void ce_power_on_reset() {
  std::lock_guard<BusLock> g(lock());
  sim::ce::registers_reset_locked();
}
}  // namespace sim::hw::detail
