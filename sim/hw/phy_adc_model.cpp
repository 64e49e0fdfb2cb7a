// The PHY model, third layer (see sim_phy.h): the two receive ADCs with
// their calibration engine, status word and indexed weight registers.
#include <mutex>

#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"

namespace sim::hw::phy {
namespace {
constexpr uint32_t kCtrl = 0x00, kStatus = 0x04, kIdxCtrl = 0x10, kCfg = 0x14, kData = 0x18;
constexpr uint32_t kStart = 1u << 9, kEnable = 1u << 16, kStrobe = 1u << 24;
constexpr uint16_t kNominal[14] = {300, 1024, 2048, 4096, 8192, 16384, 0, 0, 1024, 2048, 4096, 8192, 16384, 0};

struct Adc {
  uint16_t found[14];
  uint16_t regs[16] = {};   // by index / 16
  bool done = true, error = false;
  uint32_t status = 0;
  uint32_t idx_ctrl = 0, cfg = 0;
  uint32_t starts = 0;
};
struct AdcModel {
  Adc adc[2];
  AdcModel() {
    for (Adc& a : adc)
      for (uint32_t i = 0; i < 14; ++i) a.found[i] = kNominal[i];
  }
};
AdcModel& adc_model() {
  static auto* m = new AdcModel();
  return *m;
}
// Entry i of the 14 (group 1 then group 2) is index register slot:
uint32_t slot_of_entry(uint32_t i) { return i < 7 ? 8 + i : i - 7; }
}  // namespace

void install_adc() {
  adc_model() = AdcModel();
  for (uint32_t s = 0; s < 2; ++s) {
    const uint32_t b = kAdcBase[s];
    bus_hook(win(b + kCtrl), 4, nullptr, [s](uint64_t, uint32_t, uint32_t v) {
      Adc& a = adc_model().adc[s];
      if (v & kStart) {
        ++a.starts;
        a.status = (a.done ? 1u : 0u) | (a.error ? 2u : 0u);
        for (uint32_t i = 0; i < 14; ++i) a.regs[slot_of_entry(i)] = a.found[i];
      }
      return v;
    });
    bus_hook(win(b + kStatus), 4, [s](uint64_t, uint32_t) { return adc_model().adc[s].status; }, nullptr);
    bus_hook(win(b + kCfg), 4, nullptr, [s](uint64_t, uint32_t, uint32_t v) {
      adc_model().adc[s].cfg = v;
      return v;
    });
    bus_hook(win(b + kIdxCtrl), 4, nullptr, [s](uint64_t, uint32_t, uint32_t v) {
      Adc& a = adc_model().adc[s];
      a.idx_ctrl = v;
      if ((v & kStrobe) && (v & kEnable)) a.regs[(v >> 28) & 0xF] = (uint16_t)(a.cfg >> 16);
      return v;
    });
    bus_hook(win(b + kData), 4,
             [s](uint64_t, uint32_t stored) {
               const Adc& a = adc_model().adc[s];
               if (!(a.idx_ctrl & kEnable)) return stored;
               return (uint32_t)a.regs[(a.idx_ctrl >> 28) & 0xF];
             },
             nullptr);
  }
}

void adc_set_found(uint32_t select, const uint16_t vals[14]) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  (void)peek(0);
  for (uint32_t i = 0; i < 14; ++i) adc_model().adc[select & 1].found[i] = vals[i];
}

void adc_set_result(uint32_t select, bool done, bool error) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  (void)peek(0);
  Adc& a = adc_model().adc[select & 1];
  a.done = done;
  a.error = error;
}

uint32_t adc_starts(uint32_t select) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return adc_model().adc[select & 1].starts;
}

uint16_t adc_index_value(uint32_t select, uint32_t index) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return adc_model().adc[select & 1].regs[(index >> 4) & 0xF];
}

}  // namespace sim::hw::phy
