// The copy-engine model: 12 engines behind their register blocks, moving data
// between the firmware's rings and the host's buffers (see sim_ce.h).
//
// Everything runs under the bus lock, inside the firmware's register writes
// (index moves, halts) or the host's calls. Descriptor formats are decoded
// here independently of the firmware's own helpers.
#include <cstring>
#include <deque>
#include <mutex>

#include "hw/hw_internal.h"
#include "hw/sim_ce.h"
#include "hw/sim_hw.h"
#include "hw/sim_intmux.h"
#include "core/sim_mem.h"

namespace sim::ce {
namespace {

constexpr uint32_t kBlockBase = 0x240000, kStride = 0x1000;
constexpr uint32_t kGlobalBase = 0x24c000, kGlobalEnd = 0x24e000;
constexpr uint32_t kMacIdle = 0x2500a4;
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
struct HostSend {
  uint64_t phys;
  uint32_t nbytes;
  uint64_t cookie;
};

struct Engine {
  Mode mode = Mode::Host;
  std::deque<HostBuf> rx_posted;
  std::vector<Completion> rx_done;
  std::deque<HostSend> tx_queue;
  std::vector<Completion> tx_done;
  std::vector<uint32_t> dst_room;  // per destination entry, recorded at posting
  Stats stats;
};

struct Model {
  Engine eng[kEngines];
  IrqFn irq;
  RoomFn room;
  bool collapsed = false;
  bool halt_response = true;
  bool mac_idle = true;
  std::vector<int> hook_ids;
  bool installed = false;
};

Model& model() {
  static auto* m = new Model();
  return *m;
}

inline uint64_t reg_addr(uint32_t e, uint32_t off) { return hw::win(kBlockBase + e * kStride + off); }
inline uint32_t rd(uint32_t e, uint32_t off) { return hw::peek(reg_addr(e, off)); }
inline void wr(uint32_t e, uint32_t off, uint32_t v) { hw::poke(reg_addr(e, off), v); }

inline uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
inline void put_le32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

uint8_t* mem_at(uint64_t phys) { return reinterpret_cast<uint8_t*>(sim::mem_phys_to_virt(phys)); }

struct Ring {
  uint8_t* base = nullptr;
  uint32_t n = 0;
  uint32_t mask = 0;
  bool ok() const { return base && n && (n & (n - 1)) == 0; }
};
Ring src_ring(uint32_t e) {
  Ring r;
  r.n = rd(e, SR_SIZE) & 0xffff;
  r.mask = r.n ? r.n - 1 : 0;
  uint64_t pa = (uint64_t)(rd(e, SR_BA_HIGH) & 0x1f) << 32 | rd(e, SR_BA_LOW);
  r.base = pa ? mem_at(pa) : nullptr;
  return r;
}
Ring dst_ring(uint32_t e) {
  Ring r;
  r.n = rd(e, DR_SIZE) & 0xffff;
  r.mask = r.n ? r.n - 1 : 0;
  uint64_t pa = (uint64_t)(rd(e, DR_BA_HIGH) & 0x1f) << 32 | rd(e, DR_BA_LOW);
  r.base = pa ? mem_at(pa) : nullptr;
  return r;
}

void raise(uint32_t id) {
  Model& m = model();
  if (m.irq) m.irq(id);
}

void complete(uint32_t e, uint32_t bits) {
  wr(e, IS, rd(e, IS) | bits);
  if (rd(e, IE) & bits) {
    ++model().eng[e].stats.irqs;
    raise(line_of(e));
  }
}

// The error line is a source of the interrupt multiplexer on the chip: the
// multiplexer model sees it directly; the handler is told too.
void error(uint32_t e, uint32_t bits) {
  wr(e, ERR_IS, rd(e, ERR_IS) | bits);
  if (!(rd(e, ERR_IE) & bits)) return;
  hw::intmux::raise(kErrorMuxSource);
  raise(kErrorIrqId);
}

// One source-ring transfer: the fragments from the read index up to the
// first one without the gather bit. Returns false while it is incomplete.
struct Fragment {
  uint64_t addr;
  uint32_t nbytes;
  bool swap;
};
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

void copy_fragments(uint32_t e, uint8_t* dst, const std::vector<Fragment>& frags) {
  uint32_t off = 0;
  for (const Fragment& f : frags) {
    uint8_t* src = mem_at(f.addr);
    if (src && f.nbytes) {
      std::memcpy(dst + off, src, f.nbytes);
      if (f.swap) {
        ++model().eng[e].stats.swapped_fragments;
        for (uint32_t i = 0; i + 4 <= f.nbytes; i += 4) {
          uint8_t* w = dst + off + i;
          std::swap(w[0], w[3]);
          std::swap(w[1], w[2]);
        }
      }
    }
    off += f.nbytes;
  }
}

void update_watermarks(uint32_t e, const Ring& s) {
  uint32_t high = rd(e, SRC_WM) >> 16;
  if (!s.ok() || high == 0) return;
  uint32_t pending = (rd(e, SR_WR) - rd(e, SR_RD)) & s.mask;
  if (pending >= high) complete(e, 1u << 1);
}

// Moves whatever can move on engine e.
void process(uint32_t e) {
  Model& m = model();
  if (m.collapsed) return;
  if (rd(e, CTRL) & 0x1) return;  // halted
  Engine& g = m.eng[e];
  Ring s = src_ring(e), d = dst_ring(e);
  std::vector<Fragment> frags;
  bool progressed = true;
  while (progressed) {
    progressed = false;
    // Host sends into firmware receive buffers.
    if (g.mode == Mode::Host && d.ok() && !g.tx_queue.empty()) {
      uint32_t drd = rd(e, DR_RD) & d.mask, dwr = rd(e, DR_WR) & d.mask;
      if (drd != dwr) {
        HostSend hs = g.tx_queue.front();
        uint8_t* desc = d.base + drd * kDstDesc;
        uint64_t pa = (uint64_t)(le32(desc + 4) & 0x1f) << 32 | le32(desc);
        uint32_t room = drd < g.dst_room.size() ? g.dst_room[drd] : 0xffff;
        g.tx_queue.pop_front();
        if (hs.nbytes > room || !mem_at(pa) || !mem_at(hs.phys)) {
          ++g.stats.overflow_errors;
          g.tx_done.push_back({hs.cookie, hs.nbytes, 0, true});
          error(e, kErrOverflow);
        } else {
          std::memcpy(mem_at(pa), mem_at(hs.phys), hs.nbytes);
          put_le32(desc + 8, (le32(desc + 8) & ~0xffffu) | (hs.nbytes & 0xffff));
          wr(e, DR_RD, (drd + 1) & d.mask);
          ++g.stats.dst_transfers;
          g.tx_done.push_back({hs.cookie, hs.nbytes, 0, false});
          complete(e, 1);
        }
        progressed = true;
        continue;
      }
    }
    // Firmware sends.
    if (s.ok()) {
      uint32_t srd = rd(e, SR_RD) & s.mask, swr = rd(e, SR_WR) & s.mask;
      uint32_t total = 0, xid = 0, next = 0;
      if (srd != swr && take_transfer(e, s, srd, swr, &frags, &total, &xid, &next)) {
        if (g.mode == Mode::Host && !g.rx_posted.empty()) {
          HostBuf hb = g.rx_posted.front();
          g.rx_posted.pop_front();
          bool bad = total > hb.room || !mem_at(hb.phys);
          if (!bad) copy_fragments(e, mem_at(hb.phys), frags);
          g.rx_done.push_back({hb.cookie, total, xid, bad});
        } else if (g.mode == Mode::Loopback && d.ok() && (rd(e, DR_RD) & d.mask) != (rd(e, DR_WR) & d.mask)) {
          uint32_t drd = rd(e, DR_RD) & d.mask;
          uint8_t* desc = d.base + drd * kDstDesc;
          uint64_t pa = (uint64_t)(le32(desc + 4) & 0x1f) << 32 | le32(desc);
          uint32_t room = drd < g.dst_room.size() ? g.dst_room[drd] : 0xffff;
          if (total > room || !mem_at(pa)) {
            ++g.stats.overflow_errors;
            error(e, kErrOverflow);
            return;
          }
          copy_fragments(e, mem_at(pa), frags);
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

void record_rooms(uint32_t e, uint32_t old_wr, uint32_t new_wr) {
  Model& m = model();
  Ring d = dst_ring(e);
  if (!d.ok()) return;
  Engine& g = m.eng[e];
  if (g.dst_room.size() < d.n) g.dst_room.resize(d.n, 0xffff);
  for (uint32_t i = old_wr & d.mask; i != (new_wr & d.mask); i = (i + 1) & d.mask) {
    uint8_t* desc = d.base + i * kDstDesc;
    uint64_t pa = (uint64_t)(le32(desc + 4) & 0x1f) << 32 | le32(desc);
    g.dst_room[i] = m.room ? m.room(pa) : 0xffff;
  }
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
      return old & ~value;  // write 1 to clear
    case SR_SIZE:
      wr(e, SR_RD, value >> 16);
      return value;
    case DR_SIZE:
      wr(e, DR_RD, value >> 16);
      return value;
    case SR_WR:
      wr(e, SR_WR, value);
      process(e);
      return value;
    case DR_WR:
      record_rooms(e, old, value);
      wr(e, DR_WR, value);
      process(e);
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

void install_locked() {
  Model& m = model();
  for (int id : m.hook_ids) hw::bus_unhook(id);
  m.hook_ids.clear();
  m.hook_ids.push_back(hw::bus_hook(hw::win(kBlockBase), kEngines * kStride, on_read, on_block_write));
  m.hook_ids.push_back(hw::bus_hook(hw::win(kGlobalBase), kGlobalEnd - kGlobalBase, on_read, on_plain_write));
  m.hook_ids.push_back(hw::bus_hook(hw::win(kMacIdle), 4, on_read, on_plain_write));
  m.installed = true;
  m.eng[6].mode = Mode::Loopback;
}

// The model's hooks are gone after a bus reset: install again when the
// window's engine block does not answer as hooked.
hw::detail::BusLock& ensure() {
  hw::detail::BusLock& l = hw::detail::lock();
  std::lock_guard<hw::detail::BusLock> g(l);
  if (!model().installed) install_locked();
  return l;
}
}  // namespace

void install() {
  std::lock_guard<hw::detail::BusLock> g(hw::detail::lock());
  install_locked();
}

void reset() {
  std::lock_guard<hw::detail::BusLock> g(hw::detail::lock());
  Model& m = model();
  for (Engine& e : m.eng) e = Engine();
  m.irq = nullptr;
  m.room = nullptr;
  m.collapsed = false;
  m.halt_response = true;
  m.mac_idle = true;
  install_locked();
}

void set_irq_handler(IrqFn fn) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  model().irq = std::move(fn);
}
void set_room_fn(RoomFn fn) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  model().room = std::move(fn);
}
void set_mode(uint32_t engine, Mode mode) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  if (engine < kEngines) model().eng[engine].mode = mode;
}

void host_post_rx(uint32_t engine, uint64_t phys, uint32_t room, uint64_t cookie) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  if (engine >= kEngines) return;
  model().eng[engine].rx_posted.push_back({phys, room, cookie});
  process(engine);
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
  model().eng[engine].tx_queue.push_back({phys, nbytes, cookie});
  process(engine);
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
  if (m.collapsed && !on) {
    // Power comes back: every copy-engine register is at its reset value.
    for (uint32_t a = kBlockBase; a < kBlockBase + kEngines * kStride; a += 4) hw::poke(hw::win(a), 0);
    for (uint32_t a = kGlobalBase; a < kGlobalEnd; a += 4) hw::poke(hw::win(a), 0);
    for (Engine& e : m.eng) e.dst_room.assign(e.dst_room.size(), 0xffff);
  }
  m.collapsed = on;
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
void inject_error(uint32_t engine, uint32_t bits) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  if (engine < kEngines) error(engine, bits);
}
Stats stats(uint32_t engine) {
  std::lock_guard<hw::detail::BusLock> g(ensure());
  return engine < kEngines ? model().eng[engine].stats : Stats();
}

}  // namespace sim::ce
