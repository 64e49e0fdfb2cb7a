// Control side of the MAC model's reset and time layer: used by tests and
// the wlan-sim app, never by firmware code.
//
// Quiesce: a write of +0x1FC1C with bit 0 set (the MXI halt request) sets
// the halt acknowledgement, bit 0 of +0x1FC20; clearing the request clears
// it. A test can withhold the acknowledgement.
// Time: TSF 0 (+0x1F87C/+0x1F880), TSF 1 (+0x1F884/+0x1F888) and the global
// counter (+0x1F88C/+0x1F890) count microseconds of the platform clock. A
// TSF is loaded from its load registers (+0x1F85C/+0x1F860 for slot 0,
// +0x1F864/+0x1F868 for slot 1) by writing the slot number to +0x1F86C.
// Reading a high word latches the low word, which the next read of the low
// word returns (a low word read alone reads the counter). The cycle counter
// +0x11230 counts 120 per microsecond from the value last written (or
// poked); the medium-busy (receive-clear) counter +0x11240 counts the share
// of those cycles a test says the medium is busy (none by default), the
// transmit-frame counter +0x1123C and the own receive-frame counter
// +0x123C0 the shares a test gives the MAC's own transmit and receive time
// on a channel (none by default). With a
// slot timer enabled (+0x1F858 bit 0 or 4) and the alert bit (bit 1), the
// software beacon alert (secondary 7 bit 17) is raised once the TSF of the
// selected slot (+0x1F870 bit 1) reaches the alert time (+0x1F7E8/+0x1F7EC);
// the alert time then advances by the slot's period (+0x1F7E0 or +0x1F820).
// The next TBTT of a slot (+0x1F7D8 or +0x1F818) advances by its period once
// the slot's TSF has reached it, when the slot's timer runs (+0x1F858 bit 0
// for slot 0, bit 4 for slot 1) or the slot raises the alert (at the alert it
// still names the TBTT alerted). The model looks at the timers when the
// firmware touches its time or next-TBTT registers and when a test calls
// time_poll(). The next-TBTT registers otherwise hold what was programmed.
#pragma once
#include <cstdint>

namespace sim::hw::mac {

// Installs the layer's hooks (mac::install calls it).
void install_reset_layer();
// The halt acknowledgement follows the request (default) or never comes.
void withhold_halt_ack(uint32_t mac, bool withhold);
// Halt requests the firmware made of MAC `mac` (writes of +0x1FC1C with bit 0).
uint64_t halt_requests(uint32_t mac);
// The current TSF of slot 0 or 1 (no latch), and setting it as a load would.
uint64_t tsf(uint32_t mac, uint32_t slot);
void set_tsf(uint32_t mac, uint32_t slot, uint64_t value);
// Looks at both MACs' beacon alerts now; returns the alerts raised.
uint32_t time_poll();
// Software beacon alerts the model raised for MAC `mac`.
uint64_t swba_count(uint32_t mac);
// From now on the medium-busy counter (+0x11240) counts `per_mille` of the
// MAC's cycles (0 to 1000; 0, the default, holds it).
void set_medium_busy(uint32_t mac, uint32_t per_mille);
// A busy share per channel (at most 8 channels a MAC, shared with the
// own-traffic shares below): while the PHY of `mac` is tuned to `mhz`, the
// medium-busy counter (+0x11240) counts `per_mille` of the MAC's cycles;
// elsewhere it keeps set_medium_busy's share.
void set_channel_busy(uint32_t mac, uint32_t mhz, uint32_t per_mille);
// The MAC's own air time on a channel: while the PHY of `mac` is tuned to
// `mhz`, the transmit-frame counter (+0x1123C) counts `tx_per_mille` and the
// own receive-frame counter (+0x123C0) `rx_per_mille` of its cycles;
// elsewhere both stand still.
void set_channel_own_traffic(uint32_t mac, uint32_t mhz, uint32_t tx_per_mille, uint32_t rx_per_mille);
// The centre frequency the PHY of `mac` is tuned to (0: none programmed):
// a scripted peer on another channel is heard only while it is that one.
uint32_t tuned_mhz(uint32_t mac);
// The beacon RSSI average register (+0x1203C).
void set_beacon_rssi_avg(uint32_t mac, uint32_t value);
// The two PHY-error counters (+0x1213C and +0x12148, 24 bits each): plain
// words that the firmware re-arms (writes) and a test sets to the errors
// the receiver counted.
void set_phy_err_counts(uint32_t mac, uint32_t count1, uint32_t count2);

}  // namespace sim::hw::mac
