// Control side of the MAC model's scheduler layer (mac_model_sched.cpp):
// used by tests, benchmarks and the wlan-sim app, never by firmware code.
//
// Per MAC (block offsets):
// - A write to a command ring's write index (+0x1F62C + 4r) makes the
//   scheduler consume the ring's 52-byte commands from its hardware tail
//   (+0x1F66C + 4r) up to the new index (ring base +0x1F5AC / +0x1F788,
//   size +0x1F5EC). For each command it keeps the PPDU's bytes, writes two
//   208-byte entries at the status ring's hardware index (base +0x1F6EC /
//   +0x1F7C8, size +0x1F6F0, index +0x1F6F4) and advances that index, moves
//   the tail, raises bit 3 of secondary 8 and fires the transmit-done line
//   (line 2, interrupt 587, for MAC 0; line 3, interrupt 593, for MAC 1;
//   to the interrupt controller unless a handler is set). A
//   full status ring (the next index would reach the read index +0x1F6F8)
//   stops the consumption until the firmware releases entries and triggers
//   again.
// - The two status entries of a command: a 0x86 TLV (35 payload words),
//   then a 0x7B TLV (6 payload words), each header the length in bits 0-15
//   and the tag in bits 16-25; p0 of both carries the command tag (bits
//   0-15, from command word 0) and the ring (bits 16-20). The 0x86 carries
//   status code 0 (p0 bits 28-31), the start
//   sequence (p3) and the sent bitmap (p4, p5) of the PPDU's user block, the
//   MPDU count (p2 bits 9-15), the block-ack start (p12 bits 16-27) and
//   bitmap (p13, p14) equal to start and bitmap, and the virtual time in
//   p22..p25. A PPDU addressed to an attached peer station (sim_peer.h)
//   carries its answer instead: code 1 when no ACK or BlockAck came, its
//   BlockAck's start and bitmap (p1 bits 22-25 set so that the block-ack
//   is looked at); an injected status replaces code and block-ack (and
//   sets the same bits). The 0x7B ends the
//   command: status 7 in p0 bits 28-31, sub-kind 0x0e in p5 bits 8-15, the
//   virtual time in p1/p2 and p3/p4.
// - The PPDU's TLV area is found from command words 5 and 6: the address
//   itself when it holds the 0x7a container TLV, else (a hardware-scheduler
//   section) the address in the section's words 2 and 3. Its 0x6f pointer
//   TLV gives the user block.
// - The MPDUs: the 0x40 TLV of the area holds user 0's MPDU-info entries
//   (bits 0-13 MPDU length, 16-29 descriptor index, bit 31 on the last, a
//   0 entry after it). Each index names an MSDU bank entry (sim_mac_msdu.h):
//   a firmware-built frame (entry word 2 bits 16-29 its length, words 0-1
//   its address) goes on the air as built; a host frame or a firmware data
//   frame in Ethernet II form (word 0 bits 16-17
//   the encapsulation, words 1-2 its address; MPDU length - 4 bytes read,
//   12 for an Ethernet II frame, whose MPDU length counts its LLC/SNAP header)
//   gets an 802.11 QoS data header from the 152-byte peer entry at command
//   words 7/8 (user 0's; words 5/6 link its hardware-scheduler section) (address slots at bytes 4 BSSID, 10 receiver, 60
//   transmitter; from-DS when the BSSID is the transmitter, to-DS when it is
//   the receiver), the TID of command word 2 bits 16-20, the sequence
//   number start + position of the i-th set bit of the user block's bitmap
//   (words 1-2, start in word 0 bits 10-21), and, when the user block's PN
//   slots (words 17-24) are set, a CCMP header with PN = first PN (words
//   9-10) + slot × 2^e. Ethernet II bodies become LLC/SNAP. The bank keeps no
//   MSDU lengths: an MPDU of several MSDUs carries its first MSDU's buffer.
// - On the way out the MAC writes two header fields: the Retry bit of an
//   MPDU that goes out again from the same descriptor (the same frame)
//   after a transmission whose status did not acknowledge it, and the
//   Duration/ID of a unicast data or management MPDU and of a BAR: SIFS
//   and the ACK (a BlockAck after an A-MPDU or a BAR) at the control
//   response rate (1 Mb/s after a DSSS PPDU, else 6 Mb/s).
// - Each PPDU on the air log carries its Radio: the rate of its rate TLV's
//   widest bandwidth entry, the channel the PHY is tuned to, its start and
//   the MAC's TSF then (see Radio).
// - Debug state (+0x1F740 low, +0x1F73C upper) reads the value set for the
//   current debug select (+0x1F738), 0 (idle) unless set; the hang bit
//   (+0x1F770 bit 22) and the TXPCU state (+0x16070) are 0 unless set.
// - Transmit PCU buffer: while bit 0 of +0x16064 is set, the words from
//   +0x17004 (up to +0x18FFF) read the bytes of the last PPDU on the air
//   log (its `data`, little-endian, 0 past its end); with bit 0 clear, or
//   before any PPDU went out, the range reads as stored: the RRI memory
//   (sim_rri.h), whose enables also write +0x16064.
// - Abort: a write of +0x1F710 with bit 31 sets +0x1F714 bit 0 and bit 0
//   of +0x11234 (its other bits kept), unless withheld, and writes the low
//   16 bits of the queue status (+0x1F71C): 0xFFF (every queue idle), or 0
//   while the hang bit is set (set_hang: no queue stops). The commands not
//   consumed yet (withheld, or waiting for status room) are dropped: every
//   ring's tail moves to its write index and no status is written for them.
#pragma once
#include <cstdint>
#include <vector>

namespace sim::hw::mac::sched {

constexpr uint32_t kTxDoneIntr[2] = {587, 593};
constexpr uint32_t kStatusEntryBytes = 208;
constexpr uint32_t kEndTlvOffset = 144;

// An MPDU as it went on the air: its bytes (802.11 header, CCMP header when
// it carries a PN, body; no FCS), the descriptor index of its MPDU-info
// entry, its sequence number and PN.
struct Mpdu {
  std::vector<uint8_t> frame;
  uint32_t desc_index = 0;
  uint32_t seq = 0;
  uint64_t pn = 0;
  bool has_pn = false;
};
// How a PPDU went over the radio, as a capture shows it: its place on the
// MAC's air (each PPDU starts no earlier than a SIFS after the previous one
// ended, whichever direction), the MAC's TSF then, the channel, the rate
// the firmware's rate entry (or the sender's L-SIG) gave it, and what the
// receiver saw of it.
enum class PhyFormat : uint8_t { kDsss, kOfdm, kHt, kVht };
struct Radio {
  uint64_t start_us = 0;      // the PPDU's start on the MAC's air (virtual microseconds)
  uint32_t airtime_us = 0;    // its length on the air (every MPDU with its FCS)
  uint64_t tsf = 0;           // the MAC's TSF (slot 0) at the start
  uint32_t freq_mhz = 0;      // the channel's centre frequency; 0 when the PHY holds none
  PhyFormat format = PhyFormat::kOfdm;
  uint32_t rate_500k = 0;     // DSSS/OFDM: the rate in 500 kb/s units
  uint8_t mcs = 0, nss = 1;   // HT (MCS 0-7 per stream) and VHT (MCS 0-9)
  uint16_t bw_mhz = 20;
  bool short_gi = false, short_preamble = false;
  bool transmitted = false;   // the device sent it (else a station or the peer did)
  uint8_t rssi = 0x80;        // received: combined signal strength in dB above the noise floor (0x80: none)
  bool fcs_error = false;     // received with a bad FCS
  uint32_t ampdu_ref = 0;     // the A-MPDU's reference number, one per PPDU (0: not an A-MPDU)
};
struct Ppdu {
  uint64_t order = 0;             // the air log's order over both MACs
  Radio radio;
  uint32_t ring = 0;
  uint64_t time_us = 0;           // the clock when the scheduler consumed it (or air_send put it on the air)
  uint32_t cmd[13] = {};
  std::vector<uint8_t> data;      // u16 length + 104 bytes at command words 5/6
  std::vector<uint8_t> tlv_area;  // the TLV area with the user block (empty when not found)
  uint64_t sent_bitmap = 0;
  uint32_t start_seq = 0;
  std::vector<Mpdu> mpdus;        // the MPDUs of user 0, in MPDU-info order
  bool from_peer = false;         // a frame of the peer station (sim_peer.h), in `data`
};

// Installs the layer's hooks (from sim::hw::mac::install); clears its state.
void install();
// The PPDUs the scheduler consumed on MAC `mac`, oldest first: the air log,
// bounded (the latest 8,192 to 16,384 PPDUs are kept; dropped_ppdus counts
// the older ones it let go since the model was installed).
std::vector<Ppdu> ppdus(uint32_t mac);
void clear_ppdus(uint32_t mac);
uint64_t dropped_ppdus(uint32_t mac);
// Puts `frame` on the air log as the last PPDU of MAC `mac` (for transmit
// paths that do not reach the scheduler rings).
void air_send(uint32_t mac, const std::vector<uint8_t>& frame);
// How a station's frame to the device went on the air: the L-SIG word of
// its PPDU (the receive status word 31; its rate in bits 0-3, 0 for the
// band's lowest rate), its combined signal strength (status word 30 byte 0,
// 0x80 none), a bad FCS, and whether it starts a PPDU (else it is the next
// subframe of the sender's PPDU in progress: an A-MPDU).
struct AirRx {
  uint32_t l_sig = 0;
  uint8_t rssi = 0x80;
  bool fcs_error = false;
  bool first_of_ppdu = true;
};
// Puts a frame a station (the peer station, or a scripted one) sent to
// the device on the air log (from_peer); one sent while a PPDU is consumed
// follows that PPDU.
void air_send_peer(uint32_t mac, const std::vector<uint8_t>& frame, const AirRx& rx = {});
// Status entries written on MAC `mac`.
uint64_t status_entries(uint32_t mac);
// While withheld the scheduler consumes nothing (write indices are stored only).
void withhold(uint32_t mac, bool on);
// While withheld: consumes the oldest command written (whatever its ring);
// false when none waits or the status ring has no room for it.
bool release_one(uint32_t mac);
// The status of every following PPDU on MAC `mac`: its code and block-ack
// (start sequence and bitmap); clear_status goes back to "acknowledged".
void inject_status(uint32_t mac, uint32_t code, uint32_t ba_start_seq, uint64_t ba_bitmap);
void clear_status(uint32_t mac);
// From now on every command of MAC `mac` is flushed before it reaches the
// air, for flush reason `reason` (14 and 32: coexistence): its only status
// is the command's end entry with result 7 and the reason; 0 (or
// clear_status) ends it.
void inject_flush(uint32_t mac, uint32_t reason);
// A lossy air: from now on the k-th PPDU is heard by no station (its
// status failed, code 1, no acknowledgement) when bit k mod 64 of `pattern`
// is set; 0 (or clear_status) ends it. The peer station's PPDU loss
// (sim::hw::peer::set_ppdu_loss).
void drop_ppdus(uint32_t mac, uint64_t pattern);
// The PN step exponent e of MAC `mac` (0 unless set).
void set_pn_step_exp(uint32_t mac, int32_t e);
// The debug state read for debug select `select`.
void set_debug_state(uint32_t mac, uint32_t select, uint32_t low, uint32_t upper);
// The hang bit (+0x1F770 bit 22); while set an abort leaves the queues busy.
void set_hang(uint32_t mac, bool on);
void set_txpcu_state(uint32_t mac, uint32_t state);
// While withheld an abort request is not acknowledged, except the first
// `pass_first` requests (writes naming queues) from now on.
void withhold_abort(uint32_t mac, bool on, uint32_t pass_first = 0);

}  // namespace sim::hw::mac::sched
