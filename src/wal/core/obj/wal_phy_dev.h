// The lower MAC's physical device (one wal_pdev per MAC): its attach, its
// event handlers and their delivery, and the dispatch of its MAC's
// interrupts to the handlers of the logical interrupt bits.
#pragma once
#include <stdint.h>
#include <string.h>

#include "wal/core/obj/wal_pdev_stats.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_timer.h"
#include "os/pool_mgr_api.h"
#include "wal/core/obj/wal_pdev_svc.h"
#include "wal/core/obj/wal_soc_dev.h"

struct whal_mac_ctx;
struct halphy_phy_handle;
struct wal_pdev;
struct wal_vdev;

enum : uint32_t {
  WAL_PDEV_INTR_SLOTS = 32,
  WAL_INTR_KEEP = 13,         // a handler's result: the bit keeps its carried-over state
  WAL_INTR_REPEND = 24,       // the bit is carried over to the next dispatch
  WAL_EVENT_MSG_PDEV = 16,    // thread message of pdev events
  WAL_EVENT_MSG_VDEV = 17,    // thread message of vdev events
  WAL_EVENT_ON_BE = 0x80000000,       // mask bit: deliver on "WLAN BE"
  WAL_EVENT_ON_PAUSE = 0x40000000,    // mask bit (pdev handlers): deliver on the pdev's pause thread
  WAL_EVENT_CTRL_MASK = 0x20009806,   // pdev events delivered on the pdev's control thread
  WAL_EVENT_RECORD_BYTES = 80,        // the rebuilt event record
  WAL_PDEV_EVENT_RECORD = 76,         // bytes of a "record" payload of a pdev event
  WAL_VDEV_EVENT_RECORD = 24,         // of a vdev event
  WAL_PDEV_EVT_TX_DRAINED = 0x4000,   // no vdev of the pdev has frames pending
  WAL_VDEV_EVT_TX_DRAINED = 0x800,    // the vdev's peers have no frames pending
  WAL_EVENT_TRACE_PDEV = 0x89898034,
  WAL_EVENT_TRACE_VDEV = 0x89900035,
};

struct wal_peer;

// The hook table of a lower-MAC device: slots the upper MAC fills from its
// initialisation and the lower MAC calls. Slot 0 is the scan module's
// channel-event dispatcher, slot 1 the beamforming capture (both told an
// event record), slot 6 station power save's null-data sender.
enum : uint32_t {
  WAL_PDEV_HOOK_CHAN_EVENT = 0,
  WAL_PDEV_HOOK_TXBF_CAPTURE = 1,
  WAL_PDEV_HOOK_SEND_NULL = 6,
  WAL_PDEV_HOOKS = 7,
  WAL_PDEV_SEND_NULL_NONE = 3,   // the null-data hook's result: nothing could be sent
};
typedef void (*wal_pdev_hook_fn)(void* ctx, const void* arg);
// Sends a null-data frame to the BSS of `peer` with the caller's transmit
// flags and access category: 0 queued, WAL_PDEV_SEND_NULL_NONE impossible.
typedef uint32_t (*wal_pdev_send_null_fn)(void* ctx, wal_peer* peer, uint32_t flags, uint32_t ac);
struct wal_pdev_hook_slot {
  wal_pdev_hook_fn notify;          // slots other than 6
  wal_pdev_send_null_fn send_null;  // slot 6
  void* ctx;
};

// A handler of pdev or vdev events: (object, the rebuilt event, argument).
struct wal_pdev_event;
typedef void (*wal_event_handler_fn)(void* obj, wal_pdev_event* ev, void* arg);

// The handler record (20 bytes on the target), from a pool.
struct wal_pdev_event_handler {
  wal_pdev_event_handler* next;
  wal_event_handler_fn fn;
  void* arg;
  uint32_t mask;
  uint16_t thread;          // cmnos_thread_self_id() at registration
  uint16_t remove_pending;
};

// The event record a raiser passes and a handler gets: the event bit, then
// the payload (pdev events at word 1, vdev events at word 4).
struct wal_pdev_event {
  uint32_t type;
  uint32_t data[WAL_EVENT_RECORD_BYTES / 4 - 1];
};
static_assert(sizeof(wal_pdev_event) == WAL_EVENT_RECORD_BYTES, "the rebuilt record is 80 bytes");

// Pdev events about peers and the MAC that upper-MAC modules handle.
enum : uint32_t {
  WAL_PDEV_EVT_PEER_CREATED = 0x2,    // payload: wal_pdev_peer_event
  WAL_PDEV_EVT_PEER_DELETED = 0x4,    // payload: wal_pdev_peer_event
  WAL_PDEV_EVT_SWBA_SET = 0x1000,     // payload word 0: the beaconing vdevs' bitmap, then one word per vdev
  WAL_PDEV_EVT_RESET_DONE = 0x8000,   // no payload
};
// Payload of pdev events 0x2 and 0x4 (4 bytes, the size of a peer pointer
// on the target): the peer's id, its vdev's id and the type it was created
// with. A handler of 0x4 runs on the pdev's control thread while the free's
// confirmation, which returns the record, runs on the pdev's pause thread,
// so the payload names the peer instead of pointing at it and carries what
// a handler needs once the record is gone.
struct wal_pdev_peer_event {
  uint16_t peer_id;
  uint8_t vdev_id;                    // the lower-MAC vdev's id
  uint8_t type;
};
static_assert(sizeof(wal_pdev_peer_event) == 4, "the 4-byte payload of events 0x2 and 0x4");
inline void wal_pdev_event_put_peer(wal_pdev_event* ev, const wal_pdev_peer_event& pe) {
  memcpy(ev->data, &pe, sizeof pe);
}
inline wal_pdev_peer_event wal_pdev_event_get_peer(const wal_pdev_event* ev) {
  wal_pdev_peer_event pe;
  memcpy(&pe, ev->data, sizeof pe);
  return pe;
}

// The handler list of one object (a pdev or a vdev).
struct wal_event_list {
  wal_pdev_event_handler* head;
  wal_pdev_event_handler** tail;
  cmnos_rmutex_t lock;
  uint32_t mask;            // OR of the masks of the listed records
  uint8_t deliveries_running;
  uint8_t free_when_idle;   // the owner (a vdev) was detached during a delivery: its end frees the record
};

// The interrupt dispatch context of a pdev (148 bytes on the target).
typedef uint32_t (*wal_pdev_intr_fn)(wal_pdev* pdev);
struct wal_pdev_intr_ctx {
  uint32_t pending;
  uint32_t current;
  uint32_t count;
  wal_pdev* pdev;
  wal_pdev_intr_fn* handler;
  wal_pdev_intr_fn slots[WAL_PDEV_INTR_SLOTS];
};

struct wal_tid_budget {
  uint16_t limit;
  uint16_t used;
};

// The pdev's TID history: one ring per queue class of records {sequence
// number, the TID context's low 32 bits, 16 bytes of the caller's}.
enum : uint32_t { WAL_TID_HIST_RINGS = 11, WAL_TID_HIST_RECS = 4, WAL_TID_HIST_BYTES = 16 };
struct wal_tid_hist_rec {
  uint32_t seq;
  uint32_t tid_ctx;
  uint8_t data[WAL_TID_HIST_BYTES];
};
static_assert(sizeof(wal_tid_hist_rec) == 24, "a TID history record is 24 bytes");
struct wal_tid_hist_ring {
  wal_tid_hist_rec rec[WAL_TID_HIST_RECS];
  uint8_t next;
  uint8_t size;
};
// The MAC's shared slots as the concurrency module hands them out
// (wal_concurrency.cpp): owners by vdev id (255 free), the shared
// station-id slot 3 with its address and mask, the random addresses, the
// requesters of the shared receive-filter bits.
enum : uint32_t { WAL_TSF_SLOTS = 2, WAL_BSS_SLOTS = 4, WAL_STAID_SLOTS = 4, WAL_STAID_SHARED = 3, WAL_RANDOM_MACS = 2 };
struct wal_pdev_concurrency {
  uint8_t tsf_slot_owner[WAL_TSF_SLOTS];
  uint8_t bss_slot_owner[WAL_BSS_SLOTS];
  uint8_t staid_owner[WAL_STAID_SLOTS];   // [3]: the vdev last placed in the shared slot
  uint8_t shared_addr[6];
  uint8_t shared_mask[6];
  uint8_t random_mac[WAL_RANDOM_MACS][6];
  uint8_t random_valid;                   // bit per entry
  uint16_t allbcn_req, probe_req_req, public_action_req, probe_resp_req;
  uint8_t ap_count;                       // access-point vdevs that share BSS slot 3
};
struct wal_swba_ctx;
struct wal_beacon_record;

// Receive-ring counters of a pdev: buffers popped from any ring, buffers
// discarded back to a ring, buffers posted to the local ring, remote-ring
// MSDU records returned; the remote ring's stall sampling (last hardware and
// firmware index seen, calls that found them unchanged).
struct wal_pdev_rx_counters {
  uint32_t bufs_popped;
  uint32_t bufs_discarded;
  uint32_t bufs_posted_local;
  uint32_t remote_returned;
  uint16_t stall_hw_index;
  uint16_t stall_fw_index;
  uint32_t stall_count;
  // The receive passes: air time received (us), the time of the last
  // receive (ms), PPDU events whose MPDU had no rate to time it with.
  uint32_t air_time_us;
  uint32_t last_rx_ms;
  uint32_t ppdu_ev_no_rate;
  // MSDUs the host offloads' status handler was asked to route.
  uint32_t msdus_routed;
};

// The pdev's data-stall debug context.
// Modes: 1 the BSS peer's receive filter is held, 3 the host's refill
// requests are ignored, 4 every receive record reads as an FCS error, 5 a
// new MPDU's length drops 8 bytes instead of adding the FCS, 6 the MAC
// error handler requests no reset.
enum : uint32_t {
  WAL_DATA_STALL_MODE_RX_FILTER = 1, WAL_DATA_STALL_MODE_NO_REFILL = 3, WAL_DATA_STALL_MODE_FCS = 4,
  WAL_DATA_STALL_MODE_SHORT_MPDU = 5, WAL_DATA_STALL_MODE_NO_RESET = 6,
};
struct wal_pdev_data_stall {
  uint32_t mode;
  uint32_t enable;
};

// The pdev's rate-control settings (wal_rc.cpp) and the transmit
// completion's rate hook (installed by rate control's device set-up; null
// until then: the completion calls it only when set).
struct rc_update_status;
struct wal_peer_tid;
struct wal_rc_pdev_params {
  void (*update_hook)(wal_pdev* pdev, wal_peer_tid* tid, const rc_update_status* status);
  uint8_t dyn_bw;              // dynamic bandwidth on
  uint8_t cck_override;        // chain mask of CCK codes (0: none)
  uint8_t ofdm_override;       // chain mask of OFDM codes (0: none)
  uint8_t tx_chainmask[2];     // transmit chains of one- and two-stream rates (1-3)
  uint8_t max_nss;             // maximum spatial streams
  uint8_t chain_override;      // legacy chain override flag and its mask
  uint8_t chain_override_mask;
  uint32_t cck_allowed;        // 1 while CCK rates may be used
  uint8_t cck_blockers;        // bit per requester that disallowed CCK
  uint16_t legacy_mask[2];     // 12-bit legacy-rate mask per requester
  uint8_t sec_rate_switch;     // secondary-rate switch
  uint32_t ba_sw_retries;      // software-retry threshold of block-ack TIDs
  uint32_t sw_retries;         // the same of other TIDs
  uint8_t mode_limits;         // 0: vdev parameter 44 derives no limits
  uint32_t mode_words[2];      // what vdev parameter 44 sets while mode_limits is 0
  uint32_t rc_chainmask;       // rate control chooses the chains of one-stream rates by their power
  uint8_t gtx_status;          // green transmit on (the green-transmit debug command)
};

struct wal_pdev {
  uint8_t mac_addr[6];
  uint32_t pdev_id;
  whal_mac_ctx* mac_ctx;
  halphy_phy_handle* phy;
  wal_soc* soc;
  wal_rc_pdev_params rc;
  void (*hook)(wal_pdev* pdev);
  // Pools of the SoC.
  void* peer_pools;
  void* index_table;
  pool_ctxt* vdev_pool;
  void* tx_flow_ctrl;
  // Vdev bookkeeping.
  wal_vdev* vdev_head;
  wal_vdev* vdev_tail;
  void* second_list[2];
  uint32_t active_vdev_count;
  uint8_t started_by_type[8];   // started vdevs by lower-MAC vdev type
  uint32_t monitor_word;        // monitor-mode reception set up (type-3 vdev)
  wal_vdev** vdev_by_id;
  uint8_t max_vdevs;
  uint8_t vdev_bitmap_words;
  // Event handlers.
  pool_ctxt* vdev_handler_pool;
  pool_ctxt* handler_pool;
  wal_event_list events;
  // TID budgets: TID contexts with the budget flag, then the rest.
  wal_tid_budget tid_budget[2];
  uint8_t state_bits;
  // Threads and lines.
  uint32_t pause_thread;
  uint32_t tx_done_line;
  uint32_t rx_line;
  uint32_t mac_line;
  uint32_t glue_intr_id;
  uint32_t ctrl_thread;
  // Channel.
  wal_channel cur_chan;
  // What the channel change leaves behind (wal_channel_change.h).
  uint32_t chan_reset_opt;     // 2 when the channel's reset option (flag 0x200) is set
  uint8_t dual_seg_chan;       // set once a phy mode 14 or 15 channel was taken
  uint8_t band_bdf_flag;       // board data's per-band flag of the current band
  uint8_t chain_bdf_value;     // board data's chain value
  uint8_t chain_cfg[2];        // the request's two chain settings
  uint8_t chan_block[10];
  uint8_t self_addr[6];
  uint8_t bcast_addr[6];
  // Module contexts.
  void* tx_send;
  void* tx_sched;
  uint32_t ppdu_dur_limit;      // PPDU duration limit of the data queues (µs, 0: none)
  uint32_t tx_tid_mask;         // per-TID mark of the block-ack window set-up (bit n: TID n)
  uint8_t tx_reg_byte;          // regulatory byte of the burst TXOP (0x30 in 5 GHz: its hooks decide)
  uint32_t quiet_value;         // quiet mode last set (wal_pdev_set_quiet_mode)
  void* ast;
  wal_pdev_intr_ctx* intr;
  uint32_t* hw_counters;
  void* hw_counter_rec;
  void* pause_rec120;
  pool_ctxt* pause_rec16_pool;
  void* pause_rec48;
  void* pause_sm;
  void* pause_pending;
  void* stats_collector;
  void* bmiss_rec48;
  void* bmiss_rec16;
  void* bmiss_rec52;
  void* dcvs;
  void* stall_mon;
  void* rtt;
  void* tdls_pool;
  void* sw_dtim;
  void* rmc;  // reliable multicast (wlan/power/wal/wal_rmc.h)
  // Power.
  uint32_t power_state_req;
  uint32_t power_state;
  uint32_t pm_flag;
  uint32_t pm_mask;
  uint32_t modem_fc_on;   // the modem's last flow-control indication was non-zero
  // The MAC's WAL power context (wlan/power/wal), set by its MAC attach;
  // what the power state machine reads of the pdev: the beacon-timing
  // record of the hardware-DTIM entry, the beaconing word, the flag word of
  // a wake from partial awake, the pending-item count and the forced flag
  // of the readiness for a suspended host.
  struct wal_pm_mac_ctxt* pm;
  struct {
    uint16_t base;
    uint16_t fixed_window;
    uint32_t value;
    uint32_t enable;
  } pm_bcn_timing;
  uint32_t pm_beaconing;
  uint32_t pm_exit_flag;
  uint32_t pm_pending_items;
  uint32_t pm_forced;
  // Timers.
  cmnos_timer wds_aging_timer;
  cmnos_timer temp_timer;
  // Locks and the attach barrier.
  cmnos_rmutex_t lock[6];
  cmnos_barrier_t barrier;
  // Words kept from the attach configuration.
  uint32_t cfg_word12;
  uint32_t cfg_word19;
  uint16_t cfg_u16[4];
  uint32_t cfg_word27;
  uint32_t cfg_word49;
  uint16_t max_tids_lo;
  uint16_t u16_ffff;
  uint32_t word_one;
  void* rec_10;
  uint32_t end_word;
  // Transmit pause (zn_wal_connection_pause.h): the pdev's holds, its
  // pending queue, the stuck-TID count; the classification marker (wal_cce.h).
  uint32_t tx_pause_bitmap;
  uint32_t tx_block_bitmap;
  struct wal_pause_pending_queue* pause_queue;
  uint32_t tx_pause_stuck_count;
  uint8_t cce_dirty;                 // 255: a vdev's rules changed, written before the next sleep
  uint32_t ps_hold_word;         // the power-save context's flag word: 1 while it holds the MAC
  uint32_t tx_ppdus;             // PPDUs the transmit path posted (data, self-generated, PHY-generated)
  wal_tid_hist_ring tid_history[WAL_TID_HIST_RINGS];
  uint32_t tid_history_seq;
  // Concurrency slots (wal_concurrency.cpp).
  wal_pdev_concurrency conc;
  // Beacon alert and beacon sends (wal_swba.cpp): the records of wal_swba_init,
  // the beacon mode byte (1 burst, 2 explicit spacing, else staggered) and
  // the vdev mask of the last alert.
  wal_swba_ctx* swba;
  wal_beacon_record* beacon;
  uint8_t beacon_mode;
  uint32_t swba_vdev_mask;
  // Chain masks, spectral scan and PHY settings (zn_wal_phy_dev_chainmask.cpp):
  // the link channels counted, two configuration words and the transmit
  // power limit of the current channel as the resource manager set it.
  uint32_t link_chan_count;
  uint32_t cfg_word_a;
  uint32_t cfg_word_b;
  uint32_t chan_tx_power_limit;
  // Hardware-mode switch and vdev migration (zn_wal_soc_dev_mode.cpp,
  // zn_wal_vdev_migrate.cpp): the reset-enable word (1 once the MAC was
  // activated on a channel: the next switch quiesces it), the MAC-active
  // word (1 from attach, 0 while a one-MAC mode leaves the MAC unused), the
  // MAC mode last programmed, and the migration state (0 idle, 1 preparing,
  // 2 handed over) with its mutex.
  uint32_t reset_enable;
  uint32_t mac_active;
  uint32_t mac_mode;
  uint32_t migration_state;
  cmnos_rmutex_t migration_lock;
  // Parameters, reset block and suspend state (wal_pdev_svc.h).
  wal_pdev_svc svc;
  // The hardware tracing state (pdev 0 only, wal_bb_wdog.h).
  struct wal_hw_tracing_state* hw_tracing;
  // The counters the statistics collectors read (wal_pdev_stats.h).
  wal_pdev_stats_counters stats;
  // The DISA frame test's request (wal_disa.h), null when none is made.
  struct wal_disa_req* disa;
  // The optional operation that reads the per-chain values (wal_pdev_cfg.h).
  void (*chain_values_op)(wal_pdev* pdev, int32_t* a16, int32_t* b16, uint32_t* c4);
  // The receive side (wal/datapath/rx): its context, made by the receive
  // attach, and the counters the receive rings keep.
  struct wal_rx_ctxt* rx_ctxt;
  wal_pdev_rx_counters rx_counters;
  // Data receive: the 22 pdev receive counters and the MSDUs the reorder
  // buffer took.
  uint32_t data_rx_counters[22];
  uint32_t rx_reorder_msdus_stored;
  // The logical receive-filter bits the upper layers set and clear, and the
  // monitor-mode byte (set once monitor reception was asked for).
  uint32_t rx_filter_bits;
  uint8_t rx_monitor_mode;
  // The receive classification mode (0 to 2) and its enable flag, which the
  // receive attach programs into the MAC.
  uint8_t rx_classify_mode;
  uint8_t rx_classify_enable;
  // The noise-floor byte the receive metadata adds to the signal strengths
  // the MAC measured (0: they are delivered as measured).
  uint8_t rx_noise_floor;
  // Active receive block-ack agreements and their limit; the multicast
  // filter's mode word (1: the vdevs' multicast hashes are programmed) and
  // the mutex that orders multicast filter changes.
  uint16_t rx_ba_agreements;
  uint16_t rx_ba_limit;
  uint32_t rx_mcast_filter_mode;
  cmnos_rmutex_t rx_mcast_lock;
  // The transmit lifetime of queued frames in units of 4 ms (0: none).
  uint16_t tx_lifetime;
  // The data-stall debug context: the mode the transmit debug command sets
  // (0 off; 5: a new MPDU's length drops the FCS and 4 bytes more) and its
  // enable word.
  wal_pdev_data_stall data_stall;
  // CVs pushed to this pdev's peers by class and stream count (zn_wal_txbf.cpp).
  uint32_t txbf_cv_pushed[4][3];
  // The hook table (wal_pdev_hooks.cpp): written on the upper thread, read
  // by whichever thread calls a hook.
  wal_pdev_hook_slot hooks[WAL_PDEV_HOOKS];
};

// The firmware-wide 16-bit trace sequence that event deliveries and the
// lower MAC's trace points share (advanced after each record).
extern uint16_t g_wal_event_trace_seq;
// The next trace sequence number: the WLAN threads trace at once (an event
// delivered on one while a local frame completes on another).
inline uint16_t wal_event_trace_next(void) { return __atomic_fetch_add(&g_wal_event_trace_seq, 1, __ATOMIC_RELAXED); }
// The last pdev attached.
extern wal_pdev* g_wal_pdev_last;

// Builds the pdev of the next MAC into `slot`; asserts on a broken bound.
// Empties a handler list and initialises its lock (pdevs and vdevs).
void wal_event_list_init(wal_event_list* l);

// ---- the hook table (wal_pdev_hooks.cpp) ---------------------------------------------
// Installs notification hook `id` of the device with its context (a null fn
// clears it): 0, or -1 for a missing device, an id outside the table or the
// null-data slot, which takes its own setter below.
int wal_pdev_set_hook(wal_pdev* pdev, uint32_t id, wal_pdev_hook_fn fn, void* ctx);
// Installs (null: clears) the null-data sender of slot 6: 0, or -1 without a device.
int wal_pdev_set_send_null_hook(wal_pdev* pdev, wal_pdev_send_null_fn fn, void* ctx);
// The notification hook `id` and its context (null: none installed).
wal_pdev_hook_fn wal_pdev_get_hook(const wal_pdev* pdev, uint32_t id, void** ctx);
// Calls notification hook `id` with `arg`: 0 called, -1 when nobody installed it.
int wal_pdev_call_hook(wal_pdev* pdev, uint32_t id, const void* arg);
// A null-data frame to the BSS of `peer` through slot 6 of the peer's
// device: the hook's result, WAL_PDEV_SEND_NULL_NONE without a peer, a
// device or a hook.
uint32_t wal_pdev_send_null(wal_peer* peer, uint32_t flags, uint32_t ac);

// ---- event handlers (results: 0, 2 pool empty, 3 / 2 not registered) -----------------
uint32_t wal_pdev_register_event_handler(wal_pdev* pdev, wal_event_handler_fn fn, void* arg, uint32_t mask);
uint32_t wal_vdev_register_event_handler(wal_vdev* vdev, wal_event_handler_fn fn, void* arg, uint32_t mask);
uint32_t wal_pdev_unregister_event_handler(wal_pdev* pdev, wal_event_handler_fn fn, void* arg);
uint32_t wal_vdev_unregister_event_handler(wal_vdev* vdev, wal_event_handler_fn fn, void* arg);
// The vdev detach's parts of the handler list, each under the list's lock.
// First every handler leaves (at once, or marked for the end of a delivery
// that walks the list). Last, the release: true when no delivery runs, so the
// caller frees the record now; otherwise the end of the outermost delivery
// frees it (zn_wal_vdev_free_record).
void wal_vdev_events_detach(wal_vdev* vdev);
bool wal_vdev_events_release(wal_vdev* vdev);
// kind 0: pdev, 1: vdev.
wal_pdev_event_handler* wal_event_handler_find(void* obj, wal_event_handler_fn fn, void* arg, uint32_t kind);
void zn_wal_phy_dev_deliver_event(wal_pdev* pdev, wal_pdev_event* ev, uint32_t bit);
void zn_wal_vdev_deliver_event(wal_vdev* vdev, wal_pdev_event* ev, uint32_t bit);
// Vdev event 0x400 to every up station vdev of the pdev.
void wal_pdev_deliver_sta_vdev_event_0x400(wal_pdev* pdev);
void wal_pdev_update_event_mask(wal_pdev* pdev);
void wal_vdev_update_event_mask(wal_vdev* vdev);
void wal_pdev_event_msg_hdlr(void* arg, void* buf, uint16_t len);
void wal_vdev_event_msg_hdlr(void* arg, void* buf, uint16_t len);
// The drain chain: vdev event 0x800 relayed as pdev event 0x4000.
void wal_pdev_tx_drain_relay(void* vdev, wal_pdev_event* ev, void* arg);
// The drain notifier of a vdev's peers: data event 0x4 of one of them.
struct wal_peer;
void wal_vdev_tx_drain_notify(wal_peer* peer, const uint32_t* record);
uint32_t wal_pdev_vdevs_pending_cnt8(wal_pdev* pdev);
// Bytes of a pdev or vdev event's payload, and of its message body.
uint32_t wal_pdev_event_payload_bytes(uint32_t bit);
uint32_t wal_vdev_event_payload_bytes(uint32_t bit);
uint32_t wal_event_msg_bytes(uint32_t payload);
// True when a payload of that many bytes is the copied record (not a payload).
bool wal_pdev_event_is_record(uint32_t bit);
bool wal_vdev_event_is_record(uint32_t bit);

// ---- interrupt dispatch ---------------------------------------------------------------
// The handler of the slot of `mask`'s lowest bit (zn_wal_phy_dev_obj.cpp).
void wal_pdev_set_intr_callback(wal_pdev* pdev, uint32_t mask, wal_pdev_intr_fn fn);
