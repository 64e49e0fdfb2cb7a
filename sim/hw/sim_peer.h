// The peer station on the modelled air (peer_model.cpp): the other end of a
// link, beside the MAC model and driven by the air, never by the firmware.
// Used by tests, benchmarks and the wlan-sim app, never by firmware code.
//
// A peer attached to MAC `mac` with its own address answers every MPDU the
// MAC's scheduler puts on the air addressed to it, from the per-TID state an
// 802.11 station holds:
// - As recipient, per TID: without an agreement a duplicate cache (a
//   frame with the Retry bit and the last sequence number is dropped); with
//   one, a reorder buffer (WinStartB, WinSizeB: the agreed buffer size) that
//   delivers in sequence order, and a scoreboard (WinStartR, 64 positions)
//   that the compressed block ack reports: starting sequence WinStartR,
//   bit i for SN WinStartR + i received. A frame beyond the window moves
//   it (WinEnd = SN) and delivers what falls below, holes skipped; a BAR
//   moves both windows to its starting sequence when that is newer.
// - It answers a non-aggregated frame (no agreement, or management) with
//   an ACK, an A-MPDU under its agreement or a BAR with a BlockAck, and the
//   answer is the transmit status the MAC reports: acknowledged MPDUs from
//   the BlockAck bitmap, a failed PPDU when no answer came.
// - An ADDBA request gets an ADDBA response from its settings (status 0 or
//   37 when set to refuse; buffer size the smaller of the request's and its
//   own; its own time-out; A-MSDU when both allow); a DELBA ends the
//   agreement it names (delivering what the reorder buffer held).
// - As originator it sends QoS data to the device through the MAC's
//   receive: the first frame of a TID opens its own agreement with an ADDBA
//   request (the device's ADDBA response is read off the air); under the
//   agreement it sends A-MPDUs of up to its settings' length (A-MSDUs when
//   set), without one single MPDUs.
// - Faults are its behaviour: lost MPDUs (a pattern over the MPDUs
//   addressed to it), lost PPDUs (the whole PPDU unheard; the MAC model's
//   former drop pattern), lost answers (it received, but its ACK or
//   BlockAck never reaches the device), silence, and a held reorder hole
//   (one of its own sequence numbers kept back until released).
// Every frame it sends is written to the MAC's air log (Ppdu::from_peer)
// and so to the air capture.
//
// Without an attached peer (or for a PPDU addressed to another station),
// the MAC model acknowledges every PPDU as sent, except the PPDUs of the
// loss pattern (set_ppdu_loss).
#pragma once
#include <cstdint>
#include <vector>

namespace sim::hw::peer {

using Bytes = std::vector<uint8_t>;

struct Settings {
  uint16_t ba_buffer = 64;   // its receive buffer (MPDUs) for an agreement
  uint16_t ba_timeout = 0;   // the time-out of its ADDBA response (TUs)
  bool refuse_addba = false; // answer ADDBA requests with status 37 (declined)
  bool amsdu = false;        // accepts A-MSDUs in an agreement / sends them
  uint32_t ampdu = 16;       // MPDUs per A-MPDU it sends under its agreement
  uint32_t msdus_per_amsdu = 2;
  uint32_t data_ring = 2;    // the MAC receive ring its data goes to (1 the firmware's, 2 the host's)
};

struct Faults {
  uint64_t mpdu_loss = 0;    // bit k mod 64: the k-th MPDU addressed to it is not received
  uint64_t ppdu_loss = 0;    // bit k mod 64: the k-th PPDU on the air is not heard (any station)
  uint64_t answer_loss = 0;  // bit k mod 64: its k-th ACK or BlockAck is lost on the way back
  bool silent = false;       // hears nothing, answers nothing
};

// Attaches a peer with address `addr` to MAC `mac`, whose frames go to the
// device address `device` (its BSSID); state, settings and faults reset.
void attach(uint32_t mac, const uint8_t addr[6], const uint8_t device[6]);
void detach(uint32_t mac);
bool attached(uint32_t mac);
void set_settings(uint32_t mac, const Settings& s);
void set_faults(uint32_t mac, const Faults& f);
// The MAC-level PPDU loss pattern (also without a peer); 0 ends it.
void set_ppdu_loss(uint32_t mac, uint64_t pattern);

struct Counters {
  uint64_t mpdus_heard = 0;      // MPDUs addressed to it that it received
  uint64_t mpdus_lost = 0;       // by its loss pattern, a lost PPDU or silence
  uint64_t duplicates = 0;       // received again (retry of a frame it had)
  uint64_t msdus_delivered = 0;  // in order, to its upper layer
  uint64_t holes_skipped = 0;    // sequence numbers its window moved past unreceived
  uint64_t acks = 0, block_acks = 0, answers_lost = 0;
  uint64_t bars = 0, addba_requests = 0, addba_refused = 0, delbas = 0;
  // As originator.
  uint64_t msdus_sent = 0, mpdus_sent = 0, ampdus_sent = 0, retries_sent = 0, refused_by_mac = 0;
  uint64_t ppdus_sent = 0;     // its data PPDUs (single MPDUs and A-MPDUs)
};
Counters counters(uint32_t mac);

// The recipient side of one TID.
struct RxTid {
  bool agreement = false;
  uint16_t win_start = 0;    // WinStartB
  uint16_t win_size = 0;     // WinSizeB
  uint16_t score_start = 0;  // WinStartR
  uint64_t score = 0;        // the scoreboard, bit i: WinStartR + i
  uint32_t held = 0;         // MPDUs in the reorder buffer
  uint64_t block_acks = 0;   // BlockAcks it sent for the TID
};
RxTid rx_tid(uint32_t mac, uint32_t tid);
// The MSDUs it delivered on TID `tid`, in order (each MSDU's LLC/SNAP and
// payload, as the 802.11 body carried it).
std::vector<Bytes> delivered(uint32_t mac, uint32_t tid);
// The same, taken: the peer keeps none of them (a long run's memory stays flat).
std::vector<Bytes> take_delivered(uint32_t mac, uint32_t tid);

// The originator side of one TID.
struct TxTid {
  bool requested = false, agreement = false;
  uint16_t buffer = 0;       // the device's buffer size from its response
  uint16_t status = 0;       // the response's status
  uint16_t next_seq = 0;
  uint32_t queued = 0;       // MSDUs waiting to be sent
};
TxTid tx_tid(uint32_t mac, uint32_t tid);

// Queues MSDUs (each an LLC/SNAP header and payload) of TID `tid` to the
// device, from source `sa` to destination `da`, and sends what it can.
void send(uint32_t mac, uint32_t tid, const std::vector<Bytes>& msdus, const uint8_t da[6], const uint8_t sa[6]);
// Sends what is queued as the agreement allows (frames the MAC refused are
// sent again as retries); the MPDUs sent.
uint32_t pump(uint32_t mac);
// Keeps its MPDU with sequence number `seq` of `tid` back (a reorder hole)
// until release_hole, which sends it as a retry.
void hold_hole(uint32_t mac, uint32_t tid, uint16_t seq);
void release_hole(uint32_t mac);

// From the MAC model (mac_model_sched.cpp), under the bus lock.
namespace detail {
struct Answer {
  bool answered = false;     // a PPDU addressed to the peer
  uint32_t code = 0;         // 0 acknowledged (see the bitmap), 1 failed
  bool block_ack = false;
  uint32_t ba_seq = 0;
  uint64_t ba_bitmap = 0;
};
// Whether the next PPDU on `mac` is lost by the PPDU loss pattern (counts it).
bool ppdu_lost(uint32_t mac);
// The peer's answer to the PPDU's MPDUs (`lost`: nobody heard it).
Answer on_ppdu(uint32_t mac, const std::vector<const Bytes*>& mpdus, bool lost);
void reset();
}  // namespace detail

}  // namespace sim::hw::peer
