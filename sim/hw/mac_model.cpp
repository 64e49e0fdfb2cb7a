// MAC model, first layer: the interrupt register files of the two MACs,
// their interrupt lines, the power manager's status words and the RF
// window's busy answers (see sim_mac.h).
#include <map>

#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_aes.h"
#include "hw/sim_mac_msdu.h"
#include "hw/sim_mac_pause.h"
#include "hw/sim_mac_reset.h"
#include "hw/sim_mac_sched.h"
#include "hw/sim_pmm.h"

namespace sim::hw::mac {
namespace {

// Computes the two MACs' interrupt lines from status and enable words that live in the register
// window itself. Firmware writes come in through the hooks of install_mac(), model events through
// raise(); both store the new word and then call evaluate(), which works out the primary status
// and calls the handler on a rising edge. fire_line() bypasses that path, and rf_busy() plants
// busy answers at single offsets. Edge state, counters and the handler sit in one Model.
constexpr uint32_t kFileStart = 0x11000, kFileEnd = 0x11214;
constexpr uint32_t kPrimaryStatus = 0x11000, kPrimaryEnable = 0x11030;
constexpr uint32_t kRfBusy = 0xdeaddead;
struct Reg {
  uint32_t status, enable;
};
// Status and enable of secondaries 0 to 14 (12 absent), 4's second word,
// then the receive and transmit pairs (status only).
constexpr Reg kRegs[18] = {
    {0x11008, 0x11038}, {0x1100c, 0x1103c}, {0x11010, 0x11040}, {0x11014, 0x11044}, {0x11018, 0x11048},
    {0x1101c, 0x1104c}, {0x11020, 0x11050}, {0x11024, 0x11054}, {0x11028, 0x11058}, {0x1102c, 0x1105c},
    {0x1120c, 0x11210}, {0x110c0, 0x110c4}, {0, 0},             {0x11060, 0x11068}, {0x11064, 0x1106c},
    {0x11004, 0x11034}, {0x111e8, 0},       {0x111f8, 0},
};

struct Model {
  // Last level evaluate() saw, to tell a rising edge from a line that is still high.
  bool asserted[2] = {};
  uint64_t fired[2] = {};
  std::function<void(uint32_t)> irq;
  std::map<uint32_t, uint32_t> rf_busy;
  std::map<uint32_t, uint64_t> rf_reads;
  std::map<uint32_t, uint64_t> lines;
};
Model& model() {
  static auto* m = new Model();
  return *m;
}

uint32_t word(uint32_t mac, uint32_t off) { return detail::window_peek(kBlock[mac] + off); }

// Bit n is set while secondary n has a status bit that is also enabled: status 0x6 counts with
// enable 0x4 but not with 0x1. The second word of secondary 4 folds into bit 4.
uint32_t primary_status(uint32_t mac) {
  uint32_t p = 0;
  for (uint32_t n = 0; n < kSecondaries; ++n) {
    if (!kRegs[n].status) continue;
    if (word(mac, kRegs[n].status) & word(mac, kRegs[n].enable)) p |= 1u << n;
  }
  if (word(mac, kRegs[kSecondary4b].status) & word(mac, kRegs[kSecondary4b].enable)) p |= 1u << 4;
  return p;
}

// Under the bus lock: the line follows primary status AND enable.
void evaluate(uint32_t mac) {
  Model& m = model();
  const bool on = (primary_status(mac) & word(mac, kPrimaryEnable)) != 0;
  // A further cause while the line is high doesn't call the handler again; the level has to drop
  // first.
  if (on && !m.asserted[mac]) {
    ++m.fired[mac];
    if (m.irq) m.irq(kIntrNum[mac]);
  }
  m.asserted[mac] = on;
}

bool is_status(uint32_t off) {
  for (const Reg& r : kRegs)
    if (r.status && r.status == off) return true;
  return false;
}

void install_mac(uint32_t mac) {
  const uint64_t base = win(kBlock[mac] + kFileStart);
  bus_hook(
      base, kFileEnd - kFileStart,
      [mac](uint64_t addr, uint32_t stored) {
        const uint32_t off = (uint32_t)(addr - win(kBlock[mac]));
        return off == kPrimaryStatus ? primary_status(mac) : stored;
      },
      [mac](uint64_t addr, uint32_t old, uint32_t value) {
        const uint32_t off = (uint32_t)(addr - win(kBlock[mac]));
        // Status words are write-1-to-clear: 0x6 written with 0x2 leaves 0x4. The primary status
        // ignores writes, being computed on read.
        const uint32_t next = is_status(off) ? old & ~value : off == kPrimaryStatus ? old : value;
        // evaluate() reads the window, so the new word has to be there before it runs.
        detail::window_poke(kBlock[mac] + off, next);
        evaluate(mac);
        return next;
      });
}
}  // namespace

void install() {
  Model& m = model();
  // The handler outlives a reinstall; counters, edge state and busy counts start over.
  auto irq = std::move(m.irq);
  m = Model();
  m.irq = std::move(irq);
  for (uint32_t mac = 0; mac < 2; ++mac) install_mac(mac);
  detail::window_poke(kPowerStatus, detail::window_peek(kPowerStatus) | kPowerStatusPhyClocks);
  install_recv();
  sched::install();
  install_reset_layer();
  install_pause_layer();
  install_aes_layer();
  install_msdu_bank_layer();
  pmm::install();
}

// Calls the handler each time, with no level or edge check, and counts apart from fired().
void fire_line(uint32_t intr) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  Model& m = model();
  ++m.lines[intr];
  if (m.irq) m.irq(intr);
}

bool irq_handler_set() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return static_cast<bool>(model().irq);
}

uint64_t fired_lines(uint32_t intr) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  auto it = model().lines.find(intr);
  return it == model().lines.end() ? 0 : it->second;
}

bool raise(uint32_t mac, uint32_t n, uint32_t bit) {
  if (mac > 1 || n > kTxPair || n == 12 || bit > 31) return false;
  std::lock_guard<detail::BusLock> g(detail::lock());
  const uint32_t off = kBlock[mac] + kRegs[n].status;
  // A poke runs no hook, so the line has to be evaluated explicitly afterwards.
  detail::window_poke(off, detail::window_peek(off) | 1u << bit);
  evaluate(mac);
  return true;
}

uint32_t status(uint32_t mac, uint32_t n) {
  if (mac > 1 || n > kTxPair || n == 12) return 0;
  return detail::window_peek(kBlock[mac] + kRegs[n].status);
}

uint64_t fired(uint32_t mac) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return mac < 2 ? model().fired[mac] : 0;
}

// A line already high isn't replayed to a new handler, which hears the next rising edge.
void set_irq_handler(std::function<void(uint32_t)> fn) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().irq = std::move(fn);
}

void set_pmm_state(uint32_t mac, uint32_t state) {
  if (mac < 2) pmm::set_state(mac, state);
}

void rf_busy(uint32_t offset, uint32_t reads) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  Model& m = model();
  // Later calls for the same offset just reload the count that its one hook works from.
  const bool first = !m.rf_busy.count(offset) && !m.rf_reads.count(offset);
  m.rf_busy[offset] = reads;
  if (first)
    bus_hook(win(offset), 4, [offset](uint64_t, uint32_t stored) {
      Model& mm = model();
      ++mm.rf_reads[offset];
      uint32_t& left = mm.rf_busy[offset];
      // With reads = 2, the first two reads give kRfBusy and the third the stored word; all three
      // count in rf_reads.
      if (!left) return stored;
      --left;
      return kRfBusy;
    }, nullptr);
}

uint64_t rf_reads(uint32_t offset) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  auto it = model().rf_reads.find(offset);
  return it == model().rf_reads.end() ? 0 : it->second;
}

}  // namespace sim::hw::mac
