// The PHY model's test memory (see sim_phy.h): an address register and an
// auto-incrementing data port in front of 1024 words.
#include <mutex>

#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"

namespace sim::hw::phy {
namespace {
constexpr uint32_t kAddr = 0x40600, kData = 0x40604;
struct TestMem {
  uint32_t words[kTestMemWords] = {};
  uint32_t index = 0;
  uint32_t writes = 0;
};
TestMem& mem() {
  static auto* m = new TestMem();
  return *m;
}
}  // namespace

void install_test_mem() {
  mem() = TestMem();
  bus_hook(win(kBlock + kAddr), 4, nullptr, [](uint64_t, uint32_t, uint32_t v) {
    mem().index = 0;
    return v;
  });
  bus_hook(win(kBlock + kData), 4,
           [](uint64_t, uint32_t) {
             TestMem& m = mem();
             return m.words[m.index++ % kTestMemWords];
           },
           [](uint64_t, uint32_t, uint32_t v) {
             TestMem& m = mem();
             m.words[m.index++ % kTestMemWords] = v;
             ++m.writes;
             return v;
           });
}

uint32_t test_mem_word(uint32_t i) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return mem().words[i % kTestMemWords];
}

uint32_t test_mem_writes() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return mem().writes;
}
}  // namespace sim::hw::phy
