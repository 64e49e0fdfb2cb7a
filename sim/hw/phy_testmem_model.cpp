// The PHY model's test memory (see sim_phy.h): an address register and an
// auto-incrementing data port in front of 1024 words.
#include <mutex>

#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "hw/sim_phy_paprd.h"

namespace sim::hw::phy {
namespace {
constexpr uint32_t kAddr = 0x40600, kData = 0x40604, kStart = 0x40608, kBusy = 1u << 1;
constexpr uint32_t kCaptureArmed = 0x1d;  // MAC_TRC_REG_PHYDBG2AXI_2
struct TestMem {
  uint32_t words[kTestMemWords] = {};
  uint32_t index = 0;
  uint32_t writes = 0;
  uint32_t busy_reads = 0;  // reads that show the busy bit after a start
  bool hold = false;        // the busy bit never clears
  uint32_t left = 0;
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
  // The start register keeps what is written; its bit 1 reads as the busy
  // bit, except while the MAC trace block's capture path is armed for the
  // PHY debug capture: then it is the capture enable and reads as written.
  bus_hook(win(kBlock + kStart), 4,
           [](uint64_t, uint32_t stored) {
             TestMem& m = mem();
             if ((detail::window_peek(paprd::kTrcAxi2) & kCaptureArmed) == kCaptureArmed) return stored;
             if (m.hold) return stored | kBusy;
             if (m.left) {
               --m.left;
               return stored | kBusy;
             }
             return stored & ~kBusy;
           },
           [](uint64_t, uint32_t, uint32_t v) {
             if (v & kBusy) mem().left = mem().busy_reads;
             return v;
           });
}

void set_test_mem_word(uint32_t i, uint32_t v) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  mem().words[i % kTestMemWords] = v;
}

void set_test_mem_busy_reads(uint32_t reads) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  mem().busy_reads = reads;
}

void hold_test_mem_busy(bool hold) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  mem().hold = hold;
}

void set_agc_hist_entry(uint32_t entry, uint32_t a, uint32_t b) {
  constexpr uint32_t kHist = 0x40f00;
  poke(win(kBlock + kHist + 8 * entry), a);
  poke(win(kBlock + kHist + 8 * entry + 4), b);
}

void set_pdadc_reading(uint8_t value) {
  constexpr uint32_t kRead[2] = {0x2a612c, 0x2a216c};
  for (uint32_t r : kRead) poke(win(r), (peek(win(r)) & ~0xffu) | value);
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
