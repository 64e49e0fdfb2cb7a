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
//   the fetch index stays. rx_receive writes a received MSDU's status
//   record and frame and moves the indices the same way.
// - A beacon of BSS slot 0 (third address = +0x111AC/+0x111B0) whose TIM
//   element carries the slot's association id (+0x111B0 bits 16-28) raises
//   secondary 4 bit 8, the slot's buffered-traffic interrupt.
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

// One MSDU as the MAC receives it from the air. The model fills the status
// buffer of the status ring's entry at its hardware index (the 576-byte
// layout: attention word 0 with the done bit, buffer counts word 1, peer
// index, encryption, sequence number and cipher word 3, the PN words 4, 5
// and 12-14 (key index word 12), TID word 5, MSDU length word 6,
// ring selection word 9, MSDU marks word 15, words 25 and 36 rewritten,
// the PPDU-start signal words 26-34, timestamps 54-55, PPDU error words
// 64-65, word 72, the first 240 frame bytes from word 73) and puts the
// frame into the buffers of ring 1 (after the ring's frame offset) or
// ring 2, moving each ring's hardware index on. Everything the MAC derives
// from the air is the caller's: attention bits beyond done, the signal
// words, the marks, the counts when `bufs_override` is set.
struct RxMsdu {
  uint32_t ring = 1;              // 1 local, 2 remote
  uint32_t attn = 0;              // attention bits 0-30
  bool first_msdu = true, last_msdu = true;
  uint32_t peer_idx = 0, cipher = 7, tid = 0;
  bool encrypted = false;
  uint32_t w6_extra = 0;          // bits above the length in word 6
  // The MPDU's sequence number (word 3 bits 16-27), its packet number
  // (bits 0-31 word 4, 32-47 word 5 low half, 48-63 word 12 high half;
  // the high 64 bits of a 128-bit PN words 13 and 14) and key index (word
  // 12 low byte).
  uint32_t seq = 0;
  uint64_t pn = 0, pn_hi = 0;
  uint32_t key_idx = 0;
  uint32_t sig[9] = {};           // words 26-34: chain signal 26-29, combined 30, L-SIG 31, SIG1, SIG2, SIG-B
  uint32_t tsf[2] = {};
  uint32_t ppdu_err[2] = {};
  uint32_t w72 = 0;               // bits 0-15: a separate MSDU length
  // Word 20: where the MAC found the MSDU's LLC header (bits 0-5 and 6-11
  // two header offsets, bits 12-13 set when found); 0: not looked for.
  uint32_t w20 = 0;
  int32_t bufs_override = -1;     // further buffers named in word 1 (else what the frame takes)
  int32_t len_override = -1;      // MSDU length in word 6 (else the frame's)
  // The MAC captured the frame's channel for beamforming: status byte 67
  // bit 5.
  bool bf_capture = false;
  // What the MAC adds for the firmware's own frames (the management path
  // reads them, data receive does not): word 37 the receive rate in kb/s,
  // word 38 bits 0-15 the PHY mode, status byte 92 the receive error status
  // (bit 0 CRC, 3 decryption, 4 MIC, 5 key-cache miss) and status byte 94
  // the receive flags.
  uint32_t rate_kbps = 0;
  uint32_t phy_mode = 0;
  uint8_t err_status = 0;
  uint8_t rx_flags = 0;
};
// Attention bit 5: the record holds the PHY's error report (in the frame's
// place) instead of a frame; the PPDU error words 64 and 65 are then the
// report's phy-error code word and second status word.
constexpr uint32_t kAttnPhyErr = 1u << 5;
// A phy-error report of the PHY as the MAC delivers it: a record of the
// firmware's ring (1) with attention bits first and last MPDU and
// kAttnPhyErr, the code word and second status word, the combined and
// per-chain signal (words 30 and 26-29) and the PPDU timestamps; false when
// the ring refused it (as rx_receive).
struct RxPhyErr {
  uint32_t code = 0, status = 0;
  uint32_t rssi_comb = 0x80;
  uint32_t chain[4] = {0x80808080u, 0x80808080u, 0x80808080u, 0x80808080u};
  uint32_t tsf[2] = {};
};
bool rx_phy_error(uint32_t mac, const RxPhyErr& err, const uint8_t* report, uint32_t len);
// Receives one MSDU on `mac`; false (counted as an overflow, nothing
// written) when the status ring or the data ring has no free entry, or the
// data ring is not set up.
// Each MSDU received raises the MAC's receive interrupt (kRxIntrNum).
bool rx_receive(uint32_t mac, const RxMsdu& msdu, const uint8_t* frame, uint32_t len);
// The receive interrupt numbers of MACs 0 and 1 at the interrupt controller.
constexpr uint32_t kRxIntrNum[2] = {585, 591};
// MSDUs received and MSDUs refused by a full ring, per MAC.
struct RxRecvStats {
  uint64_t received, overflows;
};
RxRecvStats rx_recv_stats(uint32_t mac);

}  // namespace sim::hw::mac
