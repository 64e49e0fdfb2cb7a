// MAC model, MSDU bank layer: records each MSDU bank set-up (see sim_mac_msdu.h).
#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_msdu.h"

namespace sim::hw::mac {
namespace {

// Watches writes to the flags register of each MAC and, on each one, copies the bank's other
// registers into a record that msdu_bank() returns by value. Base, size code and count must
// therefore be set before the flags are written; a later change stays out of the record until the
// next flags write.
constexpr uint32_t kBaseLo = 0x11088, kBaseHi = 0x11090, kSizeCode = 0x10414, kCount = 0x11078, kFlags = 0x11070;

struct Model {
  MsduBank bank[2];
};
Model& model() {
  static auto* m = new Model();
  return *m;
}
uint32_t word(uint32_t mac, uint32_t off) { return detail::window_peek(kBlock[mac] + off); }
// The code is no size: 8 stands for 12 bytes, and an unlisted code records 0.
uint32_t entry_bytes(uint32_t code) {
  switch (code) {
    case 0: return 4;
    case 8: return 12;
    case 2: return 16;
    case 9: return 24;
    default: return 0;
  }
}

}  // namespace

void install_msdu_bank_layer() {
  model() = Model();
  for (uint32_t m = 0; m < 2; ++m)
    bus_hook(win(kBlock[m] + kFlags), 4, nullptr, [m](uint64_t, uint32_t, uint32_t v) {
      MsduBank& b = model().bank[m];
      ++b.setups;
      b.entry_bytes = entry_bytes(word(m, kSizeCode));
      b.base = (uint64_t)word(m, kBaseHi) << 32 | word(m, kBaseLo);
      b.count = word(m, kCount);
      b.flags = v;
      return v;
    });
}

MsduBank msdu_bank(uint32_t mac) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return mac < 2 ? model().bank[mac] : MsduBank{};
}

}  // namespace sim::hw::mac
