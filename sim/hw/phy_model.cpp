// The PHY model, first layer (see sim_phy.h): the watchdog's interrupt-enable
// bit that a test can force, and the RF-bus error status words that clear on
// a write of one.
#include <mutex>

#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "hw/sim_phy_paprd.h"

namespace sim::hw::phy {
namespace {
constexpr uint32_t kIrqBit = 1u << 2;
constexpr uint32_t kThermShift = 20, kThermMask = 0xffu << kThermShift;

struct Model {
  int forced_irq = -1;
};
Model& model() {
  static auto* m = new Model();
  return *m;
}
}  // namespace

void install() {
  model() = Model();
  bus_hook(win(kBlock + kWdogCtrl2), 4,
           [](uint64_t, uint32_t v) {
             const int f = model().forced_irq;
             if (f < 0) return v;
             return f ? v | kIrqBit : v & ~kIrqBit;
           },
           nullptr);
  for (uint32_t ch : kRfBus) bus_w1c(win(ch + kRfBusErrorStatus), true);
  install_nf();
  install_adc();
  install_tpc();
  install_test_mem();
  paprd::install();
}

void force_wdog_irq_bit(int value) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  (void)peek(0);  // makes sure the model is installed before it is changed
  model().forced_irq = value < 0 ? -1 : (value ? 1 : 0);
}

void set_wdog_status(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  const uint32_t w[4] = {w0, w1, w2, w3};
  for (uint32_t i = 0; i < 4; ++i) poke(win(kBlock + kWdogStatus[i]), w[i]);
}

void set_therm_code(uint32_t chain, uint8_t code) {
  const uint64_t a = win(kBlock + kThermCode[chain ? 1 : 0]);
  poke(a, (peek(a) & ~kThermMask) | (uint32_t)code << kThermShift);
}

void rfbus_raise(uint32_t channel, uint32_t bits) {
  (void)peek(0);
  detail::window_or(kRfBus[channel & 1] + kRfBusErrorStatus, bits);
}

}  // namespace sim::hw::phy
