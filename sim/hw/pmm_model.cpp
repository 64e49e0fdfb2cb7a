// Power-management module model (see sim_pmm.h).
#include <vector>

#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_recv.h"
#include "hw/sim_pmm.h"
#include "hw/sim_rri.h"

namespace sim::hw::pmm {
namespace {
constexpr uint32_t kSleep = 1u << 2, kWake = 1u << 3, kWakeFull = 1u << 4, kTimed = 1u << 11;
constexpr uint32_t kIdle = 1u << 28, kStopped = 1u << 29;
constexpr uint32_t kCfgSave = 1u << 5, kCfgRestore = 1u << 6, kCfgHold = 1u << 7, kCfg8 = 1u << 8, kCfg9 = 1u << 9;
constexpr uint32_t kStateMask = 0x7fff;
constexpr uint32_t kAwake = 1, kOff = 32, kPartial = 1024, kWaitGrant = 2048;
constexpr uint32_t kWakeTimeHi[2] = {0x2f088c, 0x2f0894}, kWakeTimeLo[2] = {0x2f0890, 0x2f0898};
constexpr uint32_t kLead[2] = {0x2f0884, 0x2f0888};
constexpr uint32_t kPhyBlock[2] = {0x300000, 0x380000};
constexpr uint32_t kMacBlockSize = 0x20000, kPhyBlockSize = 0x80000;
// Offsets from the start of the MAC block, with each end exclusive. The scramble leaves these RRI
// words as they are.
constexpr uint32_t kRriMemStart = 0x17000, kRriMemEnd = 0x19000, kRriRegStart = 0x1d000, kRriRegEnd = 0x1d100;
constexpr uint32_t kIntrStart = 0x11000, kIntrEnd = 0x11214;
// The interrupt enables of the register file (primary, secondaries 0 to 14,
// 4's second word, and the receive, idle and ring status words' modes
// +0x111EC, +0x111F4, +0x111FC) keep power: a MAC woken from its sleep still
// signals the sources the firmware left enabled for it.
constexpr uint32_t kIntrEnables[] = {0x11030, 0x11034, 0x11038, 0x1103c, 0x11040, 0x11044, 0x11048, 0x1104c, 0x11050,
                                     0x11054, 0x11058, 0x1105c, 0x11068, 0x1106c, 0x110c4, 0x111ec, 0x111f4, 0x111fc,
                                     0x11210};
bool intr_enable(uint32_t rel) {
  for (uint32_t e : kIntrEnables)
    if (e == rel) return true;
  return false;
}
// The MAC's timer block (beacon timers, next TBTTs, alert times, TSF slot
// and global counters, their load and control registers) runs on the sleep
// clock: a MAC that dozes between beacons wakes to the same timers.
constexpr uint32_t kTimerStart = 0x1f7d0, kTimerEnd = 0x1f894;
constexpr uint32_t kPrepDone = 0x800dc, kHsAck = 0x2f0104, kHsStatus = 0x2f0108;

struct Mac {
  uint32_t state = kAwake;
  // Example: a write of 0x4 sends an awake MAC to sleep and sets bit 2 here. The control word then
  // reads with bit 2 clear, so a read-modify-write puts 0 back and a later 0x4 counts as a new
  // request.
  uint32_t taken = 0;  // request bits the PMM acted on: they read 0 until written again
  bool held = false, timed = false, idle_withheld = false, stopped_withheld = false;
  uint64_t sleeps = 0, runs_save = 0, runs_restore = 0;
  std::vector<uint32_t> before_scramble;  // the MAC block at the last scramble, word by word
};
struct Model {
  Mac mac[2];
  bool handshakes_withheld = false;
  bool scramble = true;
};
Model& model() {
  // Allocated once and never freed, so hooks can still use it while the program exits.
  static auto* m = new Model();
  return *m;
}

// base and size are window offsets in bytes. The exceptions below apply only when base equals
// mac_base; the PHY block is passed with mac_base 0, so all its words are scrambled.
void scramble_range(uint32_t base, uint32_t size, uint32_t mac_base) {
  for (uint32_t off = 0; off < size; off += 4) {
    const uint32_t rel = base + off - mac_base;
    if (mac_base == base && ((rel >= kRriMemStart && rel < kRriMemEnd) || (rel >= kRriRegStart && rel < kRriRegEnd) ||
                             (rel >= kTimerStart && rel < kTimerEnd)))
      continue;
    if (mac_base == base && rel >= kIntrStart && rel < kIntrEnd) {
      // Interrupt words that lose power become zero instead of noise, so no made-up source bits
      // show up in them.
      if (!intr_enable(rel)) detail::window_poke(base + off, 0);
      continue;
    }
    // The mask depends only on the offset, so runs are repeatable. off is a multiple of 4, so the
    // product never touches bit 0 and the mask always flips it: each word really changes. A second
    // scramble with no write in between brings the old value back.
    detail::window_poke(base + off, detail::window_peek(base + off) ^ 0xa5a5a5a5u ^ (off * 0x9e3779b1u));
  }
}

// Under the bus lock: the MAC goes off.
void go_off(uint32_t m, uint32_t cfg, uint32_t ctrl) {
  Mac& s = model().mac[m];
  // The save list has to run before the scramble, while the registers still hold their contents.
  if (cfg & kCfgSave) {
    ++s.runs_save;
    rri::run_list(m, kListSave);
  }
  if (model().scramble) {
    s.before_scramble.resize(kMacBlockSize / 4);
    // The copy is taken after the save list, so it includes whatever that list changed in the MAC
    // block.
    for (uint32_t off = 0; off < kMacBlockSize; off += 4)
      s.before_scramble[off / 4] = detail::window_peek(mac::kBlock[m] + off);
    scramble_range(mac::kBlock[m], kMacBlockSize, mac::kBlock[m]);
    scramble_range(kPhyBlock[m], kPhyBlockSize, 0);
    detail::unhooked_writes.fetch_add(1, std::memory_order_relaxed);
  }
  // Remembers whether this sleep was asked for with the timed bit; timed_wake refuses a MAC that
  // went off without it.
  s.timed = (ctrl & kTimed) != 0;
  s.state = kOff;
  ++s.sleeps;
}

uint32_t on_ctrl_write(uint32_t m, uint32_t value) {
  Mac& s = model().mac[m];
  // A bit written as 0 is forgotten here, which arms it for its next request. This happens even
  // while the state is held.
  s.taken &= value;
  if (s.held) return value;
  const uint32_t cfg = detail::window_peek(kConfig[m]);
  // The branches are exclusive, so one write makes at most one of these moves. With 0x1c an awake
  // MAC only goes off, although the wake bits are set too.
  if (s.state == kAwake && (value & kSleep) && !(s.taken & kSleep)) {
    s.taken |= kSleep;
    // Waking from off takes both wake bits, 0x18; either one alone leaves the MAC off.
    go_off(m, cfg, value);
  } else if (s.state == kOff && (value & (kWake | kWakeFull)) == (kWake | kWakeFull)) {
    s.taken |= kWake | kWakeFull;
    s.state = kPartial;
    if (cfg & kCfgRestore) {
      ++s.runs_restore;
      rri::run_list(m, kListRestore);
    }
    // With the hold bit set the MAC stays partial until on_cfg_write sees a value without that
    // bit.
    if (!(cfg & kCfgHold)) s.state = kAwake;
  } else if (s.state == kWaitGrant && (value & kWake) && !(s.taken & kWake)) {
    // The end of a timed wake: bit 3 alone is enough, and no list runs because timed_wake has
    // already run the restore list.
    s.taken |= kWake;
    s.state = kAwake;
  }
  return value;
}

uint32_t on_cfg_write(uint32_t m, uint32_t value) {
  Mac& s = model().mac[m];
  // Tests the value being written, not the stored configuration. Only a partial MAC moves, so
  // clearing the hold bit in any other state changes nothing.
  if (!s.held && s.state == kPartial && !(value & kCfgHold)) s.state = kAwake;
  return value;
}

uint32_t ctrl_read(uint32_t m, uint32_t stored) {
  const Mac& s = model().mac[m];
  const uint32_t cfg = detail::window_peek(kConfig[m]);
  const bool stopping = (cfg & kCfg8) && !(cfg & kCfg9);
  // The two status bits are computed on each read, so whatever the firmware wrote to them does not
  // show.
  stored &= ~(kIdle | kStopped | s.taken);
  // Example: configuration 0x100 gives idle and stopped, 0x300 gives neither. Withholding idle
  // masks only this source; an idle receive MAC still sets the bit.
  if ((stopping && !s.idle_withheld) || mac::rx_mac_idle(m)) stored |= kIdle;
  if (stopping && !s.stopped_withheld) stored |= kStopped;
  return stored;
}
constexpr uint32_t kPowerUpDone = 1u << 8, kHostWake = 1u << 1;
}  // namespace

void install() {
  model() = Model();
  for (uint32_t m = 0; m < 2; ++m) {
    bus_hook(win(kCtrl[m]), 4, [m](uint64_t, uint32_t stored) { return ctrl_read(m, stored); },
             [m](uint64_t, uint32_t, uint32_t v) { return on_ctrl_write(m, v); });
    bus_hook(win(kStatus[m]), 4, [m](uint64_t, uint32_t) { return model().mac[m].state & kStateMask; }, nullptr);
    bus_hook(win(kConfig[m]), 4, nullptr, [m](uint64_t, uint32_t, uint32_t v) { return on_cfg_write(m, v); });
  }
  // Each 1 written to the acknowledge word clears that bit in the grant word, limited to the four
  // bits in the mask.
  bus_hook(win(kGrantAck), 4, nullptr, [](uint64_t, uint32_t, uint32_t v) {
    // The grant bits, and the core power domain's power-up done and host
    // wake (sim_css.h).
    detail::window_poke(kGrant,
                        detail::window_peek(kGrant) & ~(v & (kGrantBit[0] | kGrantBit[1] | kPowerUpDone | kHostWake)));
    return v;
  });
  // While withheld these words read all ones. The stored values are untouched and show again
  // afterwards.
  const ReadHook withheld = [](uint64_t, uint32_t stored) {
    return model().handshakes_withheld ? 0xffffffffu : stored;
  };
  bus_hook(win(kPrepDone), 4, withheld, nullptr);
  bus_hook(win(kHsAck), 4, withheld, nullptr);
  bus_hook(win(kHsStatus), 4, withheld, nullptr);
}

uint32_t state(uint32_t mac) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return model().mac[mac & 1].state;
}
// Sets the state alone: no list runs, nothing is scrambled, and the sleep count and timed flag
// stay as they were.
void set_state(uint32_t mac, uint32_t st) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().mac[mac & 1].state = st;
}
void hold_state(uint32_t mac, uint32_t st) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().mac[mac & 1].state = st;
  model().mac[mac & 1].held = true;
}
// The state stays where it was held; writes made meanwhile are not replayed, so the next one moves
// it.
void release(uint32_t mac) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().mac[mac & 1].held = false;
}
bool timed_wake(uint32_t mac) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  Mac& s = model().mac[mac & 1];
  if (s.held || s.state != kOff || !s.timed) return false;
  // The MAC comes back from off as in any wake: the restore list runs first
  // when the configuration asks for it.
  if (detail::window_peek(kConfig[mac & 1]) & kCfgRestore) {
    ++s.runs_restore;
    rri::run_list(mac & 1, kListRestore);
  }
  // Leaving the off state makes a second call return false until the MAC sleeps again.
  s.state = kWaitGrant;
  detail::window_poke(kGrant, detail::window_peek(kGrant) | kGrantBit[mac & 1]);
  return true;
}
uint64_t wake_time(uint32_t mac) {
  // The cast comes before the shift so that the high word is kept: high 1 and low 0x10 give
  // 0x100000010.
  return (uint64_t)peek(win(kWakeTimeHi[mac & 1])) << 32 | peek(win(kWakeTimeLo[mac & 1]));
}
// Only the low byte counts: 0x105 gives 5 units.
uint32_t wake_lead_us(uint32_t mac) { return (peek(win(kLead[mac & 1])) & 0xff) * kLeadUnitUs; }
void withhold_idle(uint32_t mac, bool w) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().mac[mac & 1].idle_withheld = w;
}
void withhold_stopped(uint32_t mac, bool w) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().mac[mac & 1].stopped_withheld = w;
}
void withhold_handshakes(bool w) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().handshakes_withheld = w;
}
void set_scramble(bool on) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().scramble = on;
}
uint32_t before_scramble(uint32_t mac, uint32_t offset) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  const Mac& s = model().mac[mac & 1];
  // offset is in bytes and rounds down to its word: 0x1006 reads index 0x401. Before the first
  // scramble, or from 0x20000 on, the result is 0.
  return offset / 4 < s.before_scramble.size() ? s.before_scramble[offset / 4] : 0;
}
uint64_t sleeps(uint32_t mac) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return model().mac[mac & 1].sleeps;
}
uint64_t list_runs(uint32_t mac, uint32_t kind) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  const Mac& s = model().mac[mac & 1];
  // Restore runs include those of timed wakes; an unknown kind gives 0.
  return kind == kListSave ? s.runs_save : kind == kListRestore ? s.runs_restore : 0;
}

}  // namespace sim::hw::pmm
