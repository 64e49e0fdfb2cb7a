// The channel change of one MAC (wal_channel_change_hw.cpp): stop the MAC's
// traffic, re-tune MAC and PHY by a fast channel switch or a full MAC reset,
// tell the pdev's event handlers and coexistence, optionally calibrate, and
// restart traffic; and the check that refuses a channel the change cannot
// take before anything is touched.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_soc_dev.h"

struct wal_pdev;

enum : uint32_t {
  // Flags of wal_channel_change.
  WAL_CHAN_CHANGE_F_FULL_RESET = 0x1,   // force a full reset (reason 0x18)
  WAL_CHAN_CHANGE_F_CHAINS_ONLY = 0x2,  // re-program the PHY's chains on the current channel
  // Reset causes the change hands to whalReset.
  WAL_CHAN_RESET_NEVER_RESET = 1,       // the MAC was never reset
  WAL_CHAN_RESET_TX_NOT_DRAINED = 2,    // the hardware queues did not drain within the abort wait
  WAL_CHAN_RESET_STOP_FAILED = 0x12,    // the transmit abort or the receive suspend failed
  WAL_CHAN_RESET_FORCED = 0x18,         // the caller asked for a full reset
  // Pdev events the change delivers.
  WAL_PDEV_EVT_CHAN_CHANGE = 0x100,     // payload: wal_chan_change_event
  // Channel flags (wal_channel.flags) the change reads.
  WAL_CHAN_F_DFS = 0x4,                 // set by the host's set-channel from bit 10 of its info word
  WAL_CHAN_F_CAL_PASS = 0x8,            // a cold-boot calibration pass after the change
  WAL_CHAN_F_RESET_OPT = 0x200,         // reset option 2 (chan_reset_opt)
  // Phy modes and their classes (bit n for phy mode n).
  WAL_PHY_MODE_MAX = 15,
  WAL_PHY_MODE_DUAL_SEG = 15,           // 80+80: two centre frequencies, both required
  WAL_PHY_MODES_20 = 0x93f,
  WAL_PHY_MODES_40 = 0x12c0,
  WAL_PHY_MODES_80 = 0x2400,
  WAL_PHY_MODES_TWO_CENTRES = 0xc000,   // modes 14 and 15
  WAL_PHY_MODES_WIDE = 0xf6c0,          // 6, 7, 9, 10, 12, 13, 14, 15
  WAL_PHY_MODES_5G = 0xc751,
};

// Payload of pdev event 0x100 (8 bytes): the old and the new channel, each
// as (centre frequency 1 << 16) | primary frequency. The event is copied into
// a thread message and may run on another thread after the change returned,
// so it carries the values rather than pointers at the pdev's cur_chan and at
// the caller's record (neither holds what it held by then).
struct wal_chan_change_event {
  uint32_t old_chan;
  uint32_t new_chan;
};
inline uint32_t wal_chan_change_event_word(const wal_channel& c) {
  return (uint32_t)c.band_center_freq1 << 16 | c.mhz;
}
inline uint16_t wal_chan_change_event_mhz(uint32_t word) { return (uint16_t)word; }

// The per-MAC request of a channel change (owned by the caller, read only).
struct wal_channel_change_req {
  const wal_channel* channel;   // never null
  uint32_t chain_update;        // nonzero: apply the chain masks and settings below
  uint16_t rx_chainmask;
  uint16_t tx_chainmask;
  uint32_t tpc_chain_value;     // chain mask of the transmit power table's policy; 0 leaves the table alone
  uint8_t chain_cfg[2];         // copied into the pdev
  uint8_t tpc_chain_override[2];  // masks of preamble class 1 and 0 (0: tpc_chain_value)
};

// Moves `pdev` to req->channel. Returns 1 when a full MAC reset ran, 0 after
// a fast switch or a chain re-programming. The pdev's cur_chan holds the new
// channel on return. The channel must have passed wal_channel_change_check:
// a phy mode 15 without both centre frequencies and, on the fast path, a
// frequency the board does not support are broken invariants (asserts).
uint32_t wal_channel_change(wal_pdev* pdev, const wal_channel_change_req* req, uint16_t flags);
// The calibration time (microseconds) the channel needs now; 0 when no
// calibration is due.
uint32_t wal_channel_change_get_cal_time(const wal_channel* chan);
// WAL_STATUS_OK when `chan` is a channel the change can take on `pdev`;
// WAL_STATUS_BAD_ARG (logged with the reason) for a phy mode above 15, a
// phy mode 15 with a zero centre frequency, or a primary frequency the
// board and RF chip of the pdev's PHY do not support.
uint32_t wal_channel_change_check(const wal_pdev* pdev, const wal_channel* chan);

// ---- what the change uses of the pdev's other modules ----------------------------------------
// Re-applies the spectral receive setting of the pdev's channel (flags bits 2 and 8).
void wal_pdev_spectral_sync(wal_pdev* pdev);
// Packet-info records (type 10 is the pdev's): reserve, copy and complete
// one record; false when nothing could be reserved.
enum : uint32_t { WAL_PKT_INFO_TYPE_CHAN = 0x400, WAL_PKT_INFO_REC_PDEV = 10 };
bool wal_soc_pkt_info_record_copy(uint32_t type, const void* data, uint32_t len, uint32_t flags, uint32_t tag,
                                  uint32_t mac_id);
// The wide-mode bookkeeping of a MAC's packet-info sample record (under the
// SoC's packet-info lock): the flag and the wide phy mode it saved.
struct wal_pkt_info_wide_mode {
  uint32_t flag;
  uint32_t saved_mode;
};
wal_pkt_info_wide_mode* wal_soc_pkt_info_wide_mode(uint32_t mac_id);
