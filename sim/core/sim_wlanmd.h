// Test control of the minidump driver stand-in ("/dev/wlanmd").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Whether the next opens succeed (default: yes).
void wlanmd_set_open_ok(bool ok);
// The enabled byte the driver answers with for operation 0x101 (default: as asked).
uint8_t wlanmd_enabled();
struct WlanmdRegion {
  uint64_t virt, phys;
  uint32_t size;
  std::string name;
  uint32_t type;
};
// The regions of the last operation 0x100, and how many such operations ran.
std::vector<WlanmdRegion> wlanmd_regions();
int wlanmd_add_calls();

}  // namespace sim
