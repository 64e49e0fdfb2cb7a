// Register retention (RRI) engine model (see sim_rri.h).
#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_rri.h"
#include "hwio.h"

namespace sim::hw::rri {
namespace {
constexpr uint32_t kAddrMask = 0xFFFFFF, kStagingMask = 0x1FFFFF;

// Both MACs keep separate state, indexed by MAC number, so every index must be 0 or 1.
struct Model {
  bool hold[2] = {};
  uint32_t fail_status[2] = {};
  uint32_t fail_count[2] = {};
  std::vector<Run> runs[2];
};
Model& model() {
  static auto* m = new Model();
  return *m;
}

// One word of the engine's address space: RRI memory below 8192, else the window.
uint32_t word_at(uint32_t mac, uint32_t addr) {
  if (addr < kMemBytes) return detail::window_peek(mac::kBlock[mac] + kMem + (addr & ~3u));
  return hwio_read32(addr & ~3u);
}
void store_at(uint32_t mac, uint32_t addr, uint32_t v) {
  if (addr < kMemBytes) detail::window_poke(mac::kBlock[mac] + kMem + (addr & ~3u), v);
  else hwio_write32(addr & ~3u, v);
}

// Walks the list from `start`; returns the status.
uint32_t execute(uint32_t mac, uint32_t start, uint32_t* words) {
  // Both are window offsets: a list in RRI memory may run to the end of that memory, one elsewhere
  // to the end of the window.
  uint32_t pc, limit;
  if (start < kMemBytes) {
    pc = mac::kBlock[mac] + kMem + (start & ~3u);
    limit = mac::kBlock[mac] + kMem + kMemBytes;
  } else {
    // Higher address bits are dropped and the offset is word aligned: start 0x345679 gives
    // 0x145678.
    pc = start & kStagingMask & ~3u;
    limit = (uint32_t)kWindowSize;
  }
  *words = 0;
  auto fetch = [&](uint32_t k, uint32_t* out) {
    // Tests the end of the word, so an instruction cut off by the limit returns kErrRunaway before
    // it stores anything.
    if (pc + 4 * k + 4 > limit) return false;
    *out = detail::window_peek(pc + 4 * k);
    return true;
  };
  for (;;) {
    uint32_t w, a = 0, b = 0;
    if (!fetch(0, &w)) return kErrRunaway;
    // Compared as a whole word before the opcode is decoded; the end word is not counted in
    // `words`.
    if (w == kEndWord) return kStatusDone;
    const uint32_t addr = w & kAddrMask;
    switch (w >> 24) {
      case 0x00:
        if (!fetch(1, &a)) return kErrRunaway;
        store_at(mac, addr, a);
        pc += 8, *words += 2;
        break;
      case 0x10:
        if (!fetch(1, &a) || !fetch(2, &b)) return kErrRunaway;
        // `b` selects the old bits to keep and `a` is ORed in unmasked: old 0xFF, b 0xF0, a 0x05
        // stores 0xF5.
        store_at(mac, addr, (word_at(mac, addr) & b) | a);
        pc += 12, *words += 3;
        break;
      case 0x91:
        if (!fetch(1, &a)) return kErrRunaway;
        // The first word holds the source address, the second the destination.
        store_at(mac, a & kAddrMask, word_at(mac, addr));
        pc += 8, *words += 2;
        break;
      case 0xA0:
        if (!fetch(1, &a)) return kErrRunaway;
        pc += 8, *words += 2;
        break;
      default:
        // Stores of earlier instructions stay in effect, and `words` counts only those completed
        // instructions.
        return kErrOpcode;
    }
  }
}

// The caller holds the bus lock. Busy is visible while the list executes; afterwards only the low
// status byte is replaced.
uint32_t run_locked(uint32_t mac, uint32_t start, bool software) {
  const uint32_t status_reg = mac::kBlock[mac] + kStatus;
  detail::window_poke(status_reg, kStatusBusy);
  Run r{start, 0, kStatusBusy, software};
  r.status = execute(mac, start, &r.words);
  detail::window_poke(status_reg, (detail::window_peek(status_reg) & ~0xFFu) | r.status);
  model().runs[mac].push_back(r);
  return r.status;
}

uint32_t on_go(uint32_t mac, uint32_t old, uint32_t v) {
  // Only a 0 to 1 change of bit 0 starts a run, so the bit must be written back to 0 before the
  // next start.
  if (!(v & 1) || (old & 1)) return v;
  Model& m = model();
  const uint32_t blk = mac::kBlock[mac];
  const uint32_t start = detail::window_peek(blk + kStart);
  const bool software = detail::window_peek(blk + kMode) & kModeSoftware;
  // Tested before the failure count, so a held start uses up no failure. Releasing the hold does
  // not finish this run.
  if (m.hold[mac]) {
    detail::window_poke(blk + kStatus, kStatusBusy);
    m.runs[mac].push_back({start, 0, kStatusBusy, software});
    return v;
  }
  if (m.fail_count[mac]) {
    --m.fail_count[mac];
    detail::window_poke(blk + kStatus, m.fail_status[mac]);
    m.runs[mac].push_back({start, 0, m.fail_status[mac], software});
  } else {
    run_locked(mac, start, software);
  }
  // Raised after a forced or real failure too; a software-mode start gets no interrupt.
  if (!software) mac::raise(mac, kDoneSecondary, kDoneBit);
  return v;
}
}  // namespace

void install() {
  model() = Model();
  for (uint32_t m = 0; m < 2; ++m)
    bus_hook(win(mac::kBlock[m] + kGo), 4, nullptr,
             [m](uint64_t, uint32_t old, uint32_t v) { return on_go(m, old, v); });
}

// Ignores hold() and fail_next(), which act only on writes to the go register, and raises no
// interrupt.
uint32_t run(uint32_t mac, uint32_t start) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return run_locked(mac & 1, start, false);
}

uint32_t run_list(uint32_t mac, uint32_t kind) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  mac &= 1;
  uint32_t reg;
  if (kind == 4) reg = kPmmKind4Start[mac];
  else if (kind == 2) reg = kPmmRestoreStart[mac];
  else return kNoList;
  const uint32_t start = detail::window_peek(reg);
  // A zero start register means no list was programmed, and no run is recorded.
  if (!start) return kNoList;
  return run_locked(mac, start, false);
}

void hold(uint32_t mac, bool on) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().hold[mac & 1] = on;
}

// A new call replaces what is left of the previous one; a count of 0 cancels it.
void fail_next(uint32_t mac, uint32_t status, uint32_t count) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().fail_status[mac & 1] = status;
  model().fail_count[mac & 1] = count;
}

std::vector<Run> runs(uint32_t mac) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return model().runs[mac & 1];
}

}  // namespace sim::hw::rri
