// Start of the WLAN stack.
#pragma once

// Brings the upper MAC up to the point where the host can talk to it; runs
// once, on the platform thread, in driver modes 0, 1 and 5.
void wlan_main_part1(void);
