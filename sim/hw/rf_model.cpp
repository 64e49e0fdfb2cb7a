// The RF companion chip model (see sim_rf.h). It hooks only the words whose
// behaviour it models, so that every other register of the chip's window is
// plain memory at plain-memory cost: the efuse array's writes (reads are
// the stored bytes), the fitted variant's temperature status registers, and
// the key-guarded request registers with their keys. While busy, one hook
// over the whole window answers 0xDEADDEAD and drops writes.
#include <array>
#include <utility>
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
constexpr uint32_t kStatusModeReading = 0xC00;  // status bits 10-11 = 3: a reading is going on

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
  uint32_t programmed = 0;
  std::array<Sensor, 2> sensor{};
  std::array<uint32_t, 2> status_reg{};  // the fitted variant's status registers (0: none)
  std::array<int, 2> sensor_hook{{-1, -1}};
  std::array<Request, 2> req{{{0x294200, 0x294208, 17}, {0x294024, 0x294020, 9}}};
  std::array<int, 2> req_hook{{-1, -1}};  // the 0x4019 request register and its key
  // RF detector thresholds per chain and branch (-1: no detector modelled).
  std::array<std::array<int32_t, 2>, 2> det_threshold{{{-1, -1}, {-1, -1}}};
  std::array<int, 2> det_hook{{-1, -1}};
  int32_t ack_after = 0;
  int busy_hook = -1;
};

Model& model() {
  static auto* m = new Model();
  return *m;
}

uint32_t off_of(uint64_t addr) { return (uint32_t)(addr - kWindowBase); }

// Efuse array: a firmware write changes a byte only inside the programming
// sequence, and then only sets bits.
uint32_t efuse_write(uint64_t addr, uint32_t old, uint32_t value) {
  const uint8_t byte = (uint8_t)value;
  const bool enabled = detail::window_peek(kProgEnableA) == 1 && detail::window_peek(kProgEnableB) == 1;
  if (!enabled || detail::window_peek(kProgComplement) != 0xFFFFFFFFu - byte) return old;
  ++model().programmed;
  (void)addr;
  return (old | byte) & 0xFFu;
}

// Temperature status: ready after the configured reads since the reading
// began (the firmware's write of mode 3, seen by the first read that finds
// it), the code in bits 1-8. Only reads are hooked: the sensor's writes stay
// plain stores, as the rest of the chain's page.
uint32_t status_read(uint64_t addr, uint32_t stored) {
  Model& m = model();
  const uint32_t c = off_of(addr) == m.status_reg[0] ? 0 : 1;
  Sensor& s = m.sensor[c];
  if ((stored & kStatusModeReading) != kStatusModeReading) {
    s.started = false;
  } else if (!s.started) {
    s.started = true;
    s.reads = 0;
  }
  bool ready = false;
  if (s.started) {
    ++s.reads;
    ready = s.ready_after >= 0 && s.reads > s.ready_after;
  }
  return (stored & ~0x81FEu) | (uint32_t)s.code << 1 | (ready ? 0x8000u : 0);
}

Request* request_of(uint32_t off) {
  for (Request& r : model().req)
    if (off == r.reg || off == r.key_reg) return &r;
  return nullptr;
}
uint32_t request_read(uint64_t addr, uint32_t stored) {
  Model& m = model();
  Request& r = *request_of(off_of(addr));
  ++r.reads;
  if (m.ack_after >= 0 && r.reads > m.ack_after) r.acked = r.requested;
  return (stored & ~(1u << r.bit)) | (r.acked ? 1u << r.bit : 0);
}
uint32_t request_write(uint64_t addr, uint32_t old, uint32_t value) {
  const uint32_t off = off_of(addr);
  Request& r = *request_of(off);
  if (off == r.key_reg) {
    r.key = value == kUnlockKey;
    return value;
  }
  if (!r.key) return old;  // refused without the key
  r.key = false;
  // A new request starts the chip's count; the same request written again does not.
  const bool want = value >> r.bit & 1;
  if (want != r.requested) r.reads = 0;
  r.requested = want;
  return value;
}

uint32_t busy_read(uint64_t, uint32_t) { return kBusy; }
uint32_t busy_write(uint64_t, uint32_t old, uint32_t) { return old; }

// Hooks the fitted variant's temperature status registers (called under the bus lock or at install).
void hook_sensors() {
  Model& m = model();
  for (int& h : m.sensor_hook)
    if (h >= 0) bus_unhook(std::exchange(h, -1));
  if (m.chip_id == kChip4007)
    m.status_reg = {0x2A0020, 0};
  else if (m.chip_id == kChip4019)
    m.status_reg = {0x2A0888, 0};
  else
    m.status_reg = {0x2A0024, 0x2A8024};
  for (uint32_t c = 0; c < 2; ++c)
    if (m.status_reg[c]) m.sensor_hook[c] = bus_hook(win(m.status_reg[c]), 4, status_read, nullptr);
}

// Hooks the request registers of the fitted chip: 0x294200 always, 0x294024
// only on chip 0x4019 (on the other chips that word is a plain register, the
// loopback attenuator of the first chain).
void hook_requests() {
  Model& m = model();
  for (int& h : m.req_hook)
    if (h >= 0) bus_unhook(std::exchange(h, -1));
  const Request& r = m.req[1];
  if (m.chip_id != kChip4019) return;
  m.req_hook[0] = bus_hook(win(r.reg), 4, request_read, request_write);
  m.req_hook[1] = bus_hook(win(r.key_reg), 4, nullptr, request_write);
}

// RF detector of a chain: offset word, control and status (default family
// per chain; 0x4007 one chain in the 0x2A1000 block).
struct Detector {
  uint32_t offset, ctrl, status;
};
Detector detector_of(uint32_t chip, uint32_t chain) {
  if (chip == kChip4007) return {0x2A1AC0, 0x2A1AC4, 0x2A1AC8};
  const uint32_t b = chain ? 0x2A8000 : 0x2A0000;
  return {b + 0x14, b + 0x18, b + 0x1C};
}
// A status read: done (bit 31) once a measurement was started (control bit
// 31); per branch the comparator (bit 28 / 29) set while the applied trial
// offset (value bits 0-6 / 8-14 with apply bit 7 / 15) is at or above the
// branch's threshold, and the code field (bits 0-6 / 8-14) the applied
// offset. A branch without a threshold keeps the stored bits.
uint32_t detector_read(uint64_t addr, uint32_t stored) {
  Model& m = model();
  const uint32_t off = off_of(addr);
  const uint32_t c = off == detector_of(m.chip_id, 0).status ? 0 : 1;
  const Detector d = detector_of(m.chip_id, c);
  const uint32_t word = detail::window_peek(d.offset), ctrl = detail::window_peek(d.ctrl);
  uint32_t v = (stored & ~(1u << 31)) | (ctrl & (1u << 31));
  for (uint32_t b = 0; b < 2; ++b) {
    const int32_t t = m.det_threshold[c][b];
    if (t < 0) continue;
    const uint32_t shift = 8 * b;
    const bool applied = word >> (shift + 7) & 1;
    const uint32_t value = applied ? word >> shift & 0x7F : 0;
    v = (v & ~(0x7Fu << shift) & ~(1u << (28 + b))) | value << shift;
    if (applied && (int32_t)value >= t) v |= 1u << (28 + b);
  }
  return v;
}
void hook_detectors() {
  Model& m = model();
  for (int& h : m.det_hook)
    if (h >= 0) bus_unhook(std::exchange(h, -1));
  const uint32_t chains = m.chip_id == kChip4007 ? 1 : m.chip_id == kChip4019 ? 0 : 2;
  for (uint32_t c = 0; c < chains; ++c)
    if (m.det_threshold[c][0] >= 0 || m.det_threshold[c][1] >= 0)
      m.det_hook[c] = bus_hook(win(detector_of(m.chip_id, c).status), 4, detector_read, nullptr);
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
  hook_sensors();
  hook_requests();
  hook_detectors();
}

void set_efuse(uint32_t n, uint8_t value) {
  ready();
  poke(win(kEfuseBase + 4 * (n % kEfuseBytes)), value);
}
void set_efuse(uint32_t first, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) set_efuse(first + (uint32_t)i, bytes[i]);
}
uint8_t efuse(uint32_t n) {
  ready();
  return (uint8_t)peek(win(kEfuseBase + 4 * (n % kEfuseBytes)));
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
void set_rf_detector(uint32_t chain, uint32_t branch, int32_t threshold) {
  ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().det_threshold[chain & 1][branch & 1] = threshold < 0 ? -1 : threshold & 0x7F;
  hook_detectors();
}
void set_request_ack(int32_t after_reads) {
  ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().ack_after = after_reads;
}
void set_busy(bool on) {
  ready();
  std::lock_guard<detail::BusLock> g(detail::lock());
  Model& m = model();
  if (on && m.busy_hook < 0) m.busy_hook = bus_hook(win(kWindowStart), kWindowEnd - kWindowStart, busy_read, busy_write);
  if (!on && m.busy_hook >= 0) bus_unhook(std::exchange(m.busy_hook, -1));
}

uint64_t accesses() {
  uint64_t n = 0;
  for (const sim::hw::Write& w : sim::hw::writes())
    if (w.addr >= win(kWindowStart) && w.addr < win(kWindowEnd)) ++n;
  for (uint32_t off = kWindowStart; off < kWindowEnd; off += 4) n += read_count(win(off));
  return n;
}
std::vector<Write> writes() {
  std::vector<Write> out;
  for (const sim::hw::Write& w : sim::hw::writes())
    if (w.addr >= win(kWindowStart) && w.addr < win(kWindowEnd)) out.push_back({(uint32_t)(w.addr - kWindowBase), w.value});
  return out;
}
std::vector<uint32_t> writes_to(uint32_t offset) { return sim::hw::writes_to(win(offset)); }
void clear_log() { sim::hw::clear_log(); }

void install() {
  model() = Model();
  bus_hook(win(kEfuseBase), 4 * kEfuseBytes, nullptr, efuse_write);
  const Request& r = model().req[0];
  bus_hook(win(r.reg), 4, request_read, request_write);
  bus_hook(win(r.key_reg), 4, nullptr, request_write);
  hook_sensors();
  hook_requests();
  tpc_install();
}

}  // namespace sim::hw::rf
