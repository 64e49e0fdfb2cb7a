// Control side of the MAC model's receive part: used by tests and the
// wlan-sim app, never by firmware code.
//
// Per MAC (block offsets from sim::hw::mac::kBlock):
// - The receive disable bit (bit 1 of the receive PCU control +0x111B4)
//   makes the receive PCU idle: +0x11234 bit 9 reads 1 while it is set; the
//   MAC-idle handshake (bit 28 of the PMM control word, window offset
//   0x2F0804 for MAC 0, 0x2F0834 for MAC 1) reads 1 at the same time.
// - Ring r (0 to 3) is running, and its enable word +0x108A0 + 4r reads
//   bit 1, while that word's bit 0 and the group enable +0x108CC are set.
// - A write of the ring's index word +0x108B0 + 4r with bit 31 loads the
//   hardware index (bits 16 to 30) and the fetch index +0x108D0 + 4r
//   follows it; bit 31 reads 0. A write without bit 31 changes only the
//   firmware index (bits 0 to 14): the hardware index is the hardware's.
// - advance_hw_index moves the hardware index as frames would, modulo the
//   ring's size (the low 16 bits of its size register +0x10808 + 0x28r);
//   the fetch index stays. Frames themselves wait for the descriptor format
//   of the receive data path.
// Each answer can be withheld (the state persists until the test gives it
// back or sim::hw::reset()).
#pragma once
#include <cstdint>

namespace sim::hw::mac {

constexpr uint32_t kPmmCtrl[2] = {0x2f0804, 0x2f0834};

// The receive PCU of `mac` never reports idle (+0x11234 bit 9 stays 0).
void withhold_rx_idle(uint32_t mac, bool withhold);
// The receive engine's stopped report (+0x11234 bit 1, read 1 with the
// idle bit): as the PCU (kNormal), only after both force bits (+0x110ac
// bit 12, +0x111c8 bit 3) were set together (kUntilForced), never (kNever),
// or never with the no-force bit 13 set (kNoForce).
enum class RxStopAnswer { kNormal, kUntilForced, kNever, kNoForce };
void set_rx_stop_answer(uint32_t mac, RxStopAnswer answer);
// Whether the force bits were set together since the answer was set.
bool rx_stop_forced(uint32_t mac);
// The MAC-idle handshake of `mac` never reads 1.
void withhold_mac_idle(uint32_t mac, bool withhold);
// Whether the receive side makes the MAC-idle handshake read 1 (the
// power-management model's control word reads it too).
bool rx_mac_idle(uint32_t mac);
// Ring `ring` of `mac` reads busy whatever its enables.
void hold_ring_busy(uint32_t mac, uint32_t ring, bool busy);
// The fetch index of the ring does not follow hardware-index loads.
void withhold_fetch(uint32_t mac, uint32_t ring, bool withhold);
// Moves the ring's hardware index on by `frames`, wrapping at its size.
// False for a MAC or ring that does not exist.
bool advance_hw_index(uint32_t mac, uint32_t ring, uint32_t frames);
// The ring's hardware, firmware and fetch indices as the model holds them.
uint32_t hw_index(uint32_t mac, uint32_t ring);
uint32_t fw_index(uint32_t mac, uint32_t ring);
uint32_t fetch_index(uint32_t mac, uint32_t ring);

// A receive ring as the firmware programmed it: its entry array's physical
// address, entry count, buffer length in words, the component-select word,
// whether the ring's own enable and the group enable are set, and whether
// the receive PCU is started (its disable bit clear).
struct RxRingView {
  uint64_t base;
  uint32_t size;
  uint32_t buf_words;
  uint32_t comp_select;
  bool enabled;
  bool group_enabled;
  bool pcu_running;
};
RxRingView ring_view(uint32_t mac, uint32_t ring);
// Entry `index` of the ring (the physical address of a buffer), read from
// the entry array the firmware gave; 0 when the array is not in DMA memory.
uint64_t ring_entry(uint32_t mac, uint32_t ring, uint32_t index);
// The bytes behind a physical address the firmware gave the MAC, or null.
uint8_t* dma_bytes(uint64_t phys, uint32_t len);

// What the firmware did to the receive rings of `mac`: writes of the group
// enable with 1 and with 0, and reads of a ring's enable word that found it
// busy and idle while the group was disabled.
struct RxRingStats {
  uint64_t group_enables, group_disables;
  uint64_t busy_reads, idle_reads;
};
RxRingStats rx_ring_stats(uint32_t mac);

}  // namespace sim::hw::mac
