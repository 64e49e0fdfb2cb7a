// The PHY model, second layer (see sim_phy.h): the noise-floor measurement
// control word whose busy bit clears after a number of reads, and the two
// chains' noise-floor registers, which keep what the firmware writes in
// bits 0-11 and show a noise floor the test sets in bits 20-28.
#include <functional>
#include <map>
#include <mutex>

#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"

namespace sim::hw::phy {
namespace {
constexpr uint32_t kBusy = 1u << 1;
constexpr uint32_t kNfKeep = 0xfff, kNfShift = 20, kNfBits = 0x1ff;

struct NfModel {
  uint32_t busy_reads = 3;     // reads that still show the busy bit after a start
  bool hold = false;           // the busy bit never clears
  uint32_t left = 0;           // reads left of the current measurement
  uint32_t nf[2] = {0, 0};     // 9-bit noise floor per chain
};
// The combined calibration's measurement engine shares the control word:
// bit 0 starts it and reads 1 for a number of reads after a start.
struct MeasModel {
  uint32_t busy_reads = 1;
  bool hold = false;
  uint32_t left = 0;
  uint32_t starts = 0;
  std::function<void(uint32_t)> on_start;
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> words;  // PHY offset -> (A, B)
};
constexpr uint32_t kResultSel = 0x405d8, kResultSelBit = 1u << 3;
constexpr uint32_t kResultAreas[2] = {0x40f00, 0x47e00};
// The result words of the combined calibration sit at the start of the
// state recorder's trace windows; the hook covers the recorder's 257 words.
constexpr uint32_t kResultAreaBytes = 0x404;
MeasModel& meas_model() {
  static auto* m = new MeasModel();
  return *m;
}
constexpr uint32_t kMeasBusy = 1u << 0;
NfModel& nf_model() {
  static auto* m = new NfModel();
  return *m;
}
}  // namespace

void install_nf() {
  nf_model() = NfModel();
  meas_model() = MeasModel();
  install_rxdco();
  bus_hook(win(kBlock + kNfCtrl), 4,
           [](uint64_t, uint32_t stored) {
             NfModel& m = nf_model();
             MeasModel& e = meas_model();
             // Bit 0 reads 1 while either engine started by it runs.
             uint32_t out = rxdco_ctrl_read(stored);
             if ((stored & kMeasBusy) && (e.hold || e.left)) {
               if (!e.hold) --e.left;
               out |= kMeasBusy;
             }
             if (m.hold) return out | kBusy;
             if (m.left) {
               --m.left;
               return out | kBusy;
             }
             return out & ~kBusy;
           },
           [](uint64_t, uint32_t, uint32_t v) {
             NfModel& m = nf_model();
             if (v & kBusy) m.left = m.busy_reads;
             if (v & kMeasBusy) {
               MeasModel& e = meas_model();
               e.left = e.busy_reads;
               ++e.starts;
               if (e.on_start) e.on_start(e.starts);
             }
             return rxdco_ctrl_write(v) & ~kBusy;
           });
  for (uint32_t area : kResultAreas) {
    bus_hook(win(kBlock + area), kResultAreaBytes,
             [](uint64_t addr, uint32_t stored) {
               const MeasModel& e = meas_model();
               const auto it = e.words.find(static_cast<uint32_t>(addr - win(kBlock)));
               if (it == e.words.end()) return stored;
               return (peek(win(kBlock + kResultSel)) & kResultSelBit) ? it->second.second : it->second.first;
             },
             [](uint64_t, uint32_t, uint32_t v) { return v; });
  }
  bus_hook(win(kBlock + kRecorderCfg), 4, [](uint64_t, uint32_t stored) { return stored; },
           [](uint64_t, uint32_t stored, uint32_t v) { return (stored & 0xff000000u) | (v & 0x00ffffffu); });
  for (uint32_t c = 0; c < 2; ++c) {
    bus_hook(win(kBlock + kNfReg[c]), 4,
             [c](uint64_t, uint32_t stored) { return (stored & kNfKeep) | (nf_model().nf[c] & kNfBits) << kNfShift; },
             [](uint64_t, uint32_t, uint32_t v) { return v & kNfKeep; });
  }
}

void set_recorder_word(uint32_t window, uint32_t index, uint32_t upper, uint32_t lower) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  meas_model().words[kResultAreas[window ? 1 : 0] + 4 * (index % kRecorderWords)] = {lower, upper};
}

void set_recorder_last_entry(uint8_t addr) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  const uint64_t a = win(kBlock + kRecorderCfg);
  poke(a, (peek(a) & 0x00ffffffu) | (uint32_t)addr << 24);
}

void set_nf_busy_reads(uint32_t reads) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  nf_model().busy_reads = reads;
}

void hold_nf_busy(bool hold) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  nf_model().hold = hold;
}

void set_noise_floor(uint32_t chain, int32_t nf) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  nf_model().nf[chain ? 1 : 0] = (uint32_t)nf & kNfBits;
}


void set_meas_busy_reads(uint32_t reads) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  meas_model().busy_reads = reads;
}
void hold_meas_busy(bool hold) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  meas_model().hold = hold;
}
uint32_t meas_starts() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return meas_model().starts;
}
void on_meas_start(std::function<void(uint32_t)> fn) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  meas_model().on_start = std::move(fn);
}
void set_meas_result_words(uint32_t off, uint32_t a, uint32_t b) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  meas_model().words[off] = {a, b};
}

}  // namespace sim::hw::phy
