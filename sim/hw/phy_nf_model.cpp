// The PHY model, second layer (see sim_phy.h): the noise-floor measurement
// control word whose busy bit clears after a number of reads, and the two
// chains' noise-floor registers, which keep what the firmware writes in
// bits 0-11 and show a noise floor the test sets in bits 20-28.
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
NfModel& nf_model() {
  static auto* m = new NfModel();
  return *m;
}
}  // namespace

void install_nf() {
  nf_model() = NfModel();
  install_rxdco();
  bus_hook(win(kBlock + kNfCtrl), 4,
           [](uint64_t, uint32_t stored) {
             NfModel& m = nf_model();
             stored = rxdco_ctrl_read(stored);
             if (m.hold) return stored | kBusy;
             if (m.left) {
               --m.left;
               return stored | kBusy;
             }
             return stored & ~kBusy;
           },
           [](uint64_t, uint32_t, uint32_t v) {
             NfModel& m = nf_model();
             if (v & kBusy) m.left = m.busy_reads;
             return rxdco_ctrl_write(v) & ~kBusy;
           });
  for (uint32_t c = 0; c < 2; ++c) {
    bus_hook(win(kBlock + kNfReg[c]), 4,
             [c](uint64_t, uint32_t stored) { return (stored & kNfKeep) | (nf_model().nf[c] & kNfBits) << kNfShift; },
             [](uint64_t, uint32_t, uint32_t v) { return v & kNfKeep; });
  }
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


}  // namespace sim::hw::phy
