// Fuzz target of the host's PHY debug command (unit-test module 67) with any
// words and word count, and of the factory test's PHY operations on the
// capture and the AGC history with arbitrary operands.
// Input: steps of one header byte and their bytes, until the input ends:
//   header bit 7 clear: a debug command; bits 0-2 the word count (0-7),
//     bits 3-4 the phy id (0-3); then that many little-endian u32 words
//   header bit 7 set: a factory-test operation; bits 0-2 pick start, stop,
//     set-up, read, AGC enable or AGC dump, bits 3-6 the phy; then one u32
//     operand (trigger, flags or on), the read and dump storing into a
//     4096-byte report buffer
// The firmware runs on the fuzzer's thread: a fatal error ends the process.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "halphy/chip/kelvra_common_device.h"
#include "halphy/halphy_api.h"
#include "hw/sim_hw.h"
#include "tests/support/fw_boot.h"
#include "tests/support/rf_chip.h"

namespace {
constexpr size_t kReportWords = 1024;  // the factory test's 4096-byte report buffer
uint32_t word_at(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  if (!test_boot::os_boot()) std::abort();
  test_rf::set_chip(0x4001);
  halphy_attach();
  // Phy 1 is not attached on this chip; the model's one PHY block serves it.
  halphy_phy_list.phys[1].phy_regs = halphy_phy_list.phys[0].phy_regs;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint32_t report[kReportWords + 1];
  report[kReportWords] = 0x5eed5eed;
  size_t at = 0;
  while (at < size) {
    const uint8_t h = data[at++];
    if (!(h & 0x80)) {
      const uint32_t count = h & 7, phy = h >> 3 & 3;
      if (size - at < 4u * count) break;
      uint32_t words[7];
      for (uint32_t i = 0; i < count; ++i) words[i] = word_at(data + at + 4 * i);
      at += 4u * count;
      halphy_common_device_DebugCmd(count, count ? words : nullptr, phy);
      continue;
    }
    if (size - at < 4) break;
    const uint32_t op = word_at(data + at);
    at += 4;
    halphy_phy_handle* phy = &halphy_phy_list.phys[(h >> 3) & 1];
    halphy_lock_phy(phy->phy_id);
    switch (h & 7) {
      case 0: halphy_common_device_CaptureStart(phy); break;
      case 1: halphy_common_device_CaptureStop(phy); break;
      case 2: halphy_common_device_CaptureConfig(phy, op); break;
      case 3: halphy_common_device_CaptureRead(phy, op, report); break;
      case 4: halphy_common_device_AgcHistEnable(phy, op); break;
      default: halphy_common_device_AgcHistDump(phy, op, report); break;
    }
    halphy_unlock_phy(phy->phy_id);
  }
  // The report buffer's room holds: nothing is written past its end.
  if (report[kReportWords] != 0x5eed5eed) std::abort();
  return 0;
}
