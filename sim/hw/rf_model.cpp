// The RF companion chip model (see sim_rf.h): one hook over the chip's
// register window, installed before the models that answer single words in
// it, so that theirs take precedence.
#include <array>
#include <mutex>

#include "hw/hw_internal.h"
#include "hw/sim_rf.h"

namespace sim::hw::rf {
namespace {

constexpr uint32_t kBusy = 0xDEADDEADu;
constexpr uint32_t kChipId = 0x28102C, kChipRev = 0x281010, kChipIdP = 0x28F02C, kChipRevP = 0x28F010;
constexpr uint32_t kXoSettle = 0x281028, kXoSettleP = 0x28F028;
constexpr uint32_t kEfuseBase = 0x280800, kProgEnableA = 0x280034, kProgEnableB = 0x280000,
                   kProgComplement = 0x28000C;
constexpr uint32_t kChip4007 = 0x4007, kChip4019 = 0x4019;
constexpr size_t kLogMax = 65536;

struct Sensor {
  uint8_t code = 0;
  int32_t ready_after = 0;
  bool started = false;
  int64_t reads = 0;
};
// A key-guarded request register: its key register, the request bit.
struct Request {
  uint32_t reg, key_reg, bit;
  bool key = false, requested = false, acked = false;
  int64_t reads = 0;
};

struct Model {
  uint32_t chip_id = 0;
  std::array<uint8_t, kEfuseBytes> efuse{};
  uint32_t programmed = 0;
  std::array<Sensor, 2> sensor{};
  std::array<Request, 2> req{{{0x294200, 0x294208, 17}, {0x294024, 0x294020, 9}}};
  int32_t ack_after = 0;
  bool busy = false;
  uint64_t accesses = 0;
  std::vector<Write> log;
  size_t log_next = 0;  // ring position once the log is full
};

Model& model() {
  static auto* m = new Model();
  return *m;
}

// The fitted variant's temperature sensor registers of a chain (control,
// status); false when the variant has no such chain.
bool sensor_regs(uint32_t chain, uint32_t* ctrl, uint32_t* status) {
  const uint32_t id = model().chip_id;
  if (id == kChip4007 || id == kChip4019) {
    if (chain) return false;
    *ctrl = id == kChip4007 ? 0x2A001C : 0x2A0884;
    *status = id == kChip4007 ? 0x2A0020 : 0x2A0888;
    return true;
  }
  *ctrl = chain ? 0x2A8020 : 0x2A0020;
  *status = chain ? 0x2A8024 : 0x2A0024;
  return true;
}

void log_write(uint32_t off, uint32_t v) {
  Model& m = model();
  if (m.log.size() < kLogMax) {
    m.log.push_back({off, v});
    return;
  }
  m.log[m.log_next] = {off, v};
  m.log_next = (m.log_next + 1) % kLogMax;
}

uint32_t on_read(uint64_t addr, uint32_t stored) {
  Model& m = model();
  ++m.accesses;
  if (m.busy) return kBusy;
  const uint32_t off = (uint32_t)(addr - kWindowBase);
  if (off >= kEfuseBase && off < kEfuseBase + 4 * kEfuseBytes) return m.efuse[(off - kEfuseBase) >> 2];
  for (uint32_t c = 0; c < 2; ++c) {
    uint32_t ctrl = 0, status = 0;
    if (!sensor_regs(c, &ctrl, &status) || off != status) continue;
    Sensor& s = m.sensor[c];
    bool ready = false;
    if (s.started) {
      ++s.reads;
      ready = s.ready_after >= 0 && s.reads > s.ready_after;
    }
    return (stored & ~0x81FEu) | (uint32_t)s.code << 1 | (ready ? 0x8000u : 0);
  }
  for (Request& r : m.req) {
    if (off != r.reg) continue;
    ++r.reads;
    if (m.ack_after >= 0 && r.reads > m.ack_after) r.acked = r.requested;
    return (stored & ~(1u << r.bit)) | (r.acked ? 1u << r.bit : 0);
  }
  return stored;
}

uint32_t on_write(uint64_t addr, uint32_t old, uint32_t value) {
  Model& m = model();
  ++m.accesses;
  const uint32_t off = (uint32_t)(addr - kWindowBase);
  log_write(off, value);
  if (m.busy) return old;
  switch (off) {
    case kChipId:
    case kChipRev:
    case kChipIdP:
    case kChipRevP:
      return old;  // read-only identity
    default:
      break;
  }
  if (off >= kEfuseBase && off < kEfuseBase + 4 * kEfuseBytes) {
    const uint8_t byte = (uint8_t)value;
    const bool enabled = detail::window_peek(kProgEnableA) == 1 && detail::window_peek(kProgEnableB) == 1;
    if (enabled && detail::window_peek(kProgComplement) == 0xFFFFFFFFu - byte) {
      m.efuse[(off - kEfuseBase) >> 2] |= byte;
      ++m.programmed;
    }
    return old;
  }
  for (uint32_t c = 0; c < 2; ++c) {
    uint32_t ctrl = 0, status = 0;
    if (!sensor_regs(c, &ctrl, &status) || off != ctrl) continue;
    // A rising start bit (16) starts a reading.
    if ((value & 0x10000u) && !(old & 0x10000u)) {
      m.sensor[c].started = true;
      m.sensor[c].reads = 0;
    }
    return value;
  }
  for (Request& r : m.req) {
    if (off == r.key_reg) {
      r.key = value == kUnlockKey;
      return value;
    }
    if (off != r.reg) continue;
    if (!r.key) return old;  // refused without the key
    r.key = false;
    // A new request starts the chip's count; the same request written again does not.
    const bool want = value >> r.bit & 1;
    if (want != r.requested) r.reads = 0;
    r.requested = want;
    return value;
  }
  return value;
}

// Makes sure the bus (and with it this model) is installed before a test
// changes the model: the first access installs every model afresh.
void ready() { (void)peek(win(kWindowStart)); }

}  // namespace

void set_identity(uint32_t chip_id, uint32_t rev) {
  ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().chip_id = chip_id;
  poke(win(kChipId), chip_id);
  poke(win(kChipIdP), chip_id);
  poke(win(kChipRev), rev);
  poke(win(kChipRevP), rev);
}

void set_efuse(uint32_t n, uint8_t value) {
  ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().efuse[n % kEfuseBytes] = value;
}
void set_efuse(uint32_t first, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) set_efuse(first + (uint32_t)i, bytes[i]);
}
uint8_t efuse(uint32_t n) {
  ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  return model().efuse[n % kEfuseBytes];
}
uint32_t efuse_programmed() {
  ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  return model().programmed;
}

void set_temp_sensor(uint32_t chain, uint8_t code, int32_t ready_after_reads) {
  ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  Sensor& s = model().sensor[chain & 1];
  s.code = code;
  s.ready_after = ready_after_reads;
}
void set_xo_settle(uint32_t value) {
  ready();
  poke(win(kXoSettle), value);
  poke(win(kXoSettleP), value);
}
void set_request_ack(int32_t after_reads) {
  ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().ack_after = after_reads;
}
void set_busy(bool on) {
  ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().busy = on;
}

uint64_t accesses() {
  ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  return model().accesses;
}
std::vector<Write> writes() {
  ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  const Model& m = model();
  std::vector<Write> out(m.log.begin() + (long)m.log_next, m.log.end());
  out.insert(out.end(), m.log.begin(), m.log.begin() + (long)m.log_next);
  return out;
}
std::vector<uint32_t> writes_to(uint32_t offset) {
  std::vector<uint32_t> out;
  for (const Write& w : writes())
    if (w.offset == offset) out.push_back(w.value);
  return out;
}
void clear_log() {
  ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().accesses = 0;
  model().log.clear();
  model().log_next = 0;
}

void install() {
  model() = Model();
  bus_hook(win(kWindowStart), kWindowEnd - kWindowStart, on_read, on_write);
}

}  // namespace sim::hw::rf
