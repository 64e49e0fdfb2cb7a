// The channel manager: one block per MAC that carries out the channel
// switches the MAC's off-channel scheduler books.
//
// A switch keeps the MACs awake, asks the users (the links) of the current
// channel to pause, waits until all have paused, reserves the medium with a
// CTS-to-self when a user wants it, moves the MAC (or both MACs, or the SoC
// into another hardware mode) and, on the new channel, releases the medium
// with a CF-End and resumes that channel's users. A switch to the
// any-channel value 0xffff pauses the users and reserves the medium without
// moving the MAC. The sequence is the state machine CHAN_MGR_SM, one
// instance per MAC; every switch ends in IDLE, where its completion hears
// the result exactly once (0 done, -1 aborted or no virtual channel).
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "os/sm_engine.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/wal_local_frame.h"

struct wlan_dev;
struct resmgr_ctxt;
struct resmgr_home_chan;
struct resmgr_link;
struct wlan_virtual_chan;

// Completion of a switch: (its argument, the MAC id, 0 or -1).
typedef void (*channel_mgr_done_fn)(void* done_arg, uint32_t mac_id, int32_t status);

enum : uint8_t {
  CHAN_MGR_ST_IDLE = 0,
  CHAN_MGR_ST_PAUSE = 1,
  CHAN_MGR_ST_CTS2S_SENT = 2,
  CHAN_MGR_ST_PAUSE_ABORT_CHAN_SWITCH = 3,
  CHAN_MGR_ST_CTS2S_SENT_ABORT_CHAN_SWITCH = 4,
  CHAN_MGR_STATES = 5,
};
enum : uint16_t {
  CHAN_MGR_EV_CHAN_SWITCH_REQUEST = 0,
  CHAN_MGR_EV_PAUSE_COMPLETE = 1,
  CHAN_MGR_EV_CTS2S_TX_COMPLETE = 2,
  CHAN_MGR_EV_ABORT_CHAN_SWITCH = 3,
  CHAN_MGR_EVENTS = 4,
};
enum : uint32_t {
  CHAN_MGR_REQUESTER = 6,                 // the resource manager's pause and power requester id
  CHAN_MGR_PROT_US = 2000,                // CTS-to-self protection time
  CHAN_MGR_LONG_PROT_US = 4000,           // ... when the channel asks for long protection
  CHAN_MGR_PAUSE_TIMEOUT_US = 300000,     // shortest pause time-out
  CHAN_MGR_CTS2S_DURATION_US = 30000,
  CHAN_MGR_CTS2S_BUF_FLAG = 1024,
  CHAN_MGR_TX_QUEUE = 19,
  CHAN_MGR_DIAG_CHAN_CHANGE = 6669,       // 32-byte log packet of a channel change
  CHAN_MGR_DIAG_HW_MODE_CHANGE = 6670,    // 25-byte log packet of a hardware-mode change
  CHAN_MGR_DIAG_CHAN_CHANGE_LEN = 32,
  CHAN_MGR_DIAG_HW_MODE_CHANGE_LEN = 25,
  CHAN_MGR_ANY_CHAN = 0xffff,
  CHAN_MGR_TXCOMP_CTXS = 4,               // CTS-to-self completions in flight per block
};
enum : uint8_t { CHAN_MGR_F_POLL_ARMED = 1u << 0 };

// The data of CHAN_SWITCH_REQUEST.
struct channel_mgr_switch_req {
  channel_mgr_done_fn done_fn;
  void* done_arg;
  uint32_t budget;        // us: the leave time of the channel being left
  uint16_t chan;          // target channel (0xffff: any channel)
  uint16_t chan2;         // target second value (per-link channel number)
  uint32_t sec_chan;      // target second-MAC channel, 0 none
};

// The channel-manager block of a MAC.
struct channel_mgr_ctxt {
  wlan_dev* dev;
  void* ocs;                   // the MAC's off-channel scheduler
  sm_instance sm;              // CHAN_MGR_SM instance
  uint32_t reserved;           // cleared at each request
  channel_mgr_done_fn done_fn;
  cmnos_timer poll_timer;      // zero delay: re-checks pause completion
  cmnos_timer timeout_timer;   // pause-completion time-out
  void* done_arg;
  int32_t status;              // 0 success, -1 abort or failure
  uint32_t budget;             // us
  uint16_t cur[3];             // current channel, second value, second-MAC channel
  uint16_t target[3];          // channel, second value, second-MAC channel to switch to
  uint8_t flags;               // CHAN_MGR_F_*
  uint8_t mac_id;
  uint8_t awake_mask;          // MACs whose requester 6 holds them awake for this switch
  uint8_t txcomp_next;
  resmgr_ctxt* resmgr;
  wal_local_txcomp_ctx txcomp[CHAN_MGR_TXCOMP_CTXS];  // CTS-to-self completions, by virtual-channel key
};

// The shared machine, made once by resmgr_init.
sm_shared* channel_mgr_sm_create(void);
// The block of MAC `mac_id` (its instance of the shared machine and its timers); null without room.
channel_mgr_ctxt* channel_mgr_init(wlan_dev* dev, resmgr_ctxt* resmgr, uint32_t mac_id);
// Asks for a switch to `target` (and second-MAC channel `sec_chan`, 0 none)
// with pause budget `budget` us; `done_fn` (may be null) hears the result.
void channel_mgr_switch_request(channel_mgr_ctxt* blk, channel_mgr_done_fn done_fn, void* done_arg,
                                const resmgr_home_chan* target, uint32_t sec_chan, uint32_t budget);
// The window booked for the switch is over.
void channel_mgr_abort(channel_mgr_ctxt* blk);
// The switch itself (runs inside the machine).
void channel_mgr_transition_to_new_chan(channel_mgr_ctxt* blk);
uint8_t channel_mgr_state(const channel_mgr_ctxt* blk);
// The CTS-to-self protection time of the switch under way (2000 or 4000 us).
uint32_t channel_mgr_prot_time(void);

// The medium reservation of a virtual channel: the CTS-to-self before a
// leave (its completion goes to the block's machine), the CF-End that
// resumes the channel's paused users and releases the medium.
void wlan_virtual_chan_send_cts2s(wlan_virtual_chan* vc, channel_mgr_ctxt* blk);
void wlan_virtual_chan_send_cfend(wlan_virtual_chan* vc);
// The virtual channel's per-link chain limit (its link masks, 0xff none)
// ANDed into a channel change's transmit mask and into each byte of its
// receive masks. A missing virtual channel or a receive link mask of 0 is fatal.
void wlan_virtual_chan_apply_per_link_chan_num_to_channel_param(const wlan_virtual_chan* vc,
                                                                wal_channel_change_req* req);
