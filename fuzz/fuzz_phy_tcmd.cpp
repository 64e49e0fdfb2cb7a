// Fuzz target of the factory test's PHY operations through the lower MAC's
// dispatcher (`wal_pdev_phy_tcmd_dispatch`): codes 0 to 8 and beyond with
// arbitrary operands, and the waveform player's requests with arbitrary
// headers and tables, on both MACs' phys, attached for real through the
// shared boot (tests/support/wal_boot.h) without the WLAN threads.
// Input, steps until the input ends:
//   byte 0      bits 0-3 the code (9 to 15: codes the dispatcher ignores),
//               bit 4 the MAC
//   bytes 1-16  the operands a, b, c and d (little-endian u32)
//   code 5:     then a little-endian u16 request length n and n request
//               bytes (fewer when the input ends first)
// Codes 4 and 7 store into a 4096-byte report buffer, as the factory test
// passes it: nothing may be written past its end, and no input may end in
// an assert or a sanitizer finding (the firmware runs on the fuzzer's
// thread: a fatal error ends the process).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/support/wal_boot.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/zn_wal_phy_dev_caps.h"

namespace {

constexpr size_t kReportWords = 1024;  // the factory test's 4096-byte report buffer
constexpr uint32_t kGuard = 0x5eed5eed;
wal_pdev** g_table;

uint32_t word_at(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!wal_boot::os({.tag = "fuzztcmd", .hw_version = wal_boot::kTwoMacs, .mac_memory = true, .threads = false}))
    std::abort();
  const uint8_t own[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x04};
  g_table = wal_boot::attach(wal_boot::typical_cfg(), own, false);
  if (!g_table || !g_table[0] || !g_table[1] || !g_table[0]->phy || !g_table[1]->phy) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint32_t report[kReportWords + 1];
  report[kReportWords] = kGuard;
  size_t at = 0;
  while (size - at >= 17) {
    const uint8_t h = data[at];
    const uint32_t a = word_at(data + at + 1), b = word_at(data + at + 5), c = word_at(data + at + 9),
                   d = word_at(data + at + 13);
    at += 17;
    const uint32_t code = h & 0xf;
    const uint8_t* req = nullptr;
    uint32_t len = 0;
    if (code == 5 && size - at >= 2) {
      len = (uint32_t)data[at] | (uint32_t)data[at + 1] << 8;
      at += 2;
      if (len > size - at) len = (uint32_t)(size - at);
      req = data + at;
      at += len;
    }
    wal_pdev_phy_tcmd_dispatch(g_table[h >> 4 & 1], code, a, b, c, d, 0, req, len, report);
  }
  // The report buffer's room holds.
  if (report[kReportWords] != kGuard) std::abort();
  return 0;
}
