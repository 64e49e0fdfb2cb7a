// Control side of the MAC model's MSDU bank: used by tests and the wlan-sim
// app, never by firmware code.
//
// The bank is programmed by its base address (+0x11088 low, +0x11090 high),
// its entry-size code (+0x10414: 0 for 4 bytes, 8 for 12, 2 for 16, 9 for
// 24), its entry count (+0x11078) and then its flags (+0x11070); the write
// of the flags completes a set-up, which the model records.
#pragma once
#include <cstdint>

namespace sim::hw::mac {

struct MsduBank {
  uint64_t setups = 0;       // completed set-ups
  uint32_t entry_bytes = 0;  // 0 for a size code the model does not know
  uint64_t base = 0;         // physical address of entry 0 (one entry before the first)
  uint32_t count = 0;
  uint32_t flags = 0;
};

// Installs the layer's hooks (mac::install calls it).
void install_msdu_bank_layer();
// The last MSDU bank set-up of MAC `mac` (a zero record for none).
MsduBank msdu_bank(uint32_t mac);

}  // namespace sim::hw::mac
