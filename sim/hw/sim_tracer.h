// Control side of the hardware tracer model and the test-bus data
// registers: used by tests and the wlan-sim app, never by firmware code.
//
// Tracer (window 0x250000): writing 1 to 0x250004 sets the ready bit, bit 1
// of 0x25006C (unless withheld); writing 0 clears it. The eight debug
// components (frames 0x2D2000 ... 0x2DE000) report locked in their lock
// status (+0xFB4, bit 1) until 0xC5ACCE55 is written to their lock access
// register (+0xFB0). The trace memory holds the entries a test loads: a read
// of 0x250068 returns word (0x250040 & 1) of entry (0x250024); the write
// pointer 0x250070 and the window 0x250008 are plain registers. Each MAC's
// software event register (+0x11228) keeps every value written.
// Test buses: the data registers of the MAC blocks' test-bus rows (except the
// scheduler's, which its own model answers) and of the power manager's
// (0x2F0070/0x2F0074) read back the value of their select register.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace sim::hw::tracer {

// Installs the hooks (the bus's reset and first use call it).
void install();
// The ready bit never comes (true) or follows the request (default).
void withhold_ready(bool withhold);
// Whether debug component `i` (0..7) was unlocked.
bool unlocked(uint32_t i);
// Loads the trace memory (entry i = {word 0, word 1}).
void load_trace(std::vector<std::pair<uint32_t, uint32_t>> entries);
// The values the firmware wrote to MAC `mac`'s software event register.
std::vector<uint32_t> sw_events(uint32_t mac);

}  // namespace sim::hw::tracer
