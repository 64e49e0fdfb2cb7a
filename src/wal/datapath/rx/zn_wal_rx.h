// The receive side of a pdev: its context, its DMA rings and their MSDU
// records (zn_wal_rx.cpp), the suspend and resume of its receive
// (zn_wal_rx_suspend.cpp) and the receive attach, filters and hooks
// (zn_wal_rx_attach.cpp).
//
// Each pdev receives through up to three rings the MAC fills and the
// firmware refills: ring 0 holds the preallocated 576-byte status buffers
// (one hardware status record per MSDU), ring 1 the firmware's own network
// buffers, ring 2 buffers lent by a remote owner (the host) and known only
// by physical address. Everything here runs on "WLAN BE", except suspend and
// resume, which take the receive lock around every index write.
#pragma once
#include <stdint.h>

#include "buf/buf_pool.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_timer.h"
#include "wal/datapath/rx/data_rx_api.h"
#include "wal/datapath/rx/wal_rx_ring.h"

struct wal_pdev;
struct wlan_buf_desc;

enum : uint32_t {
  WAL_RX_RINGS = 4,                  // ring records per pdev (ring 3 is never set up)
  WAL_RX_COMPONENTS = 10,            // receive packet components 0 to 9
  WAL_RX_COMP_FRAME = 9,             // the frame itself: variable, always last
  WAL_RX_COMP_END = 0xff,            // end of a component list
  WAL_RX_STATUS_BUF_BYTES = 576,     // one status buffer per status-ring entry
  WAL_RX_STATUS_BUF_ALIGN = 64,
  WAL_RX_LOCAL_DATA_OFFSET = 96,     // a local-ring buffer's data area inside its block
  WAL_RX_LOCAL_HDR_BYTE94 = 94,
  WAL_RX_RECYCLED = 0x5a5a5a5a,      // status words 25 and 36 of a recycled buffer
  WAL_RX_DEFAULT_RECORDS = 128,
  WAL_RX_DEFAULT_MAX_PASSES = 8,
  WAL_RX_STATS_BLOCK_BYTES = 24,
  WAL_RX_MAX_BUFS_PER_MSDU = 256,    // a status byte counts up to 255 more buffers
  // `wal_rx_ring::flags`
  WAL_RX_RING_F_PROGRAMMED = 1u << 0,
  WAL_RX_RING_F_DEFERRED = 1u << 1,
  WAL_RX_RING_F_LOCAL_OK = 1u << 3,
  WAL_RX_RING_F_AWAIT_REFILL = 1u << 4,
  // `wal_rx_ctxt::state`
  WAL_RX_STATE_SUSPENDED = 1u << 0,
  WAL_RX_STATE_SUSPEND_FAILED = 1u << 1,
  // `wal_rx_ctxt::ready_word`: the requester mask and `hw_ready`
  WAL_RX_REQ_SHIFT = 8,
  WAL_RX_REQ_MASK = 0xffffu << 8,
  WAL_RX_HW_READY = 1u << 24,
  // `wal_rx_msdu::status` (the record's flag word)
  WAL_RX_MSDU_F_ERROR = 1u << 1,
  WAL_RX_MSDU_LEN_SHIFT = 2,
  WAL_RX_MSDU_LEN_MASK = 0x3fffu << 2,
  WAL_RX_MSDU_DROP_SHIFT = 20,
  WAL_RX_MSDU_DROP_MASK = 0x7u << 20,
  WAL_RX_MSDU_PDEV_SHIFT = 25,
  WAL_RX_MSDU_PDEV_MASK = 0x3u << 25,
  WAL_RX_MSDU_STATE_SHIFT = 28,
  WAL_RX_MSDU_STATE_MASK = 0x7u << 28,
  // `wal_rx_msdu::flags` (flag byte)
  WAL_RX_MSDU_F2_DISCARDED = 1u << 2,
  WAL_RX_MSDU_F2_HANDED = 1u << 3,
  // status buffer words read by the rings
  WAL_RX_SW_BUF_COUNTS = 1,          // bytes 0-3: buffers of this MSDU in rings 0-3
  WAL_RX_SW_MSDU_LEN = 6,            // bits 0-13
  WAL_RX_SW_MSDU_LEN_MASK = 0x3fff,
  // refill providers
  WAL_RX_PROVIDER_TEST = 0,
  WAL_RX_PROVIDER_REORDER = 1,
  WAL_RX_PROVIDER_OFFLOAD = 2,
  WAL_RX_PROVIDER_IPA = 4,
  WAL_RX_PROVIDER_HOST = 5,
  WAL_RX_REFILL_RETRY = 2000,
};

// Sizes in bytes of the receive packet components (9, the frame, is
// variable and never added into sizes).
constexpr uint16_t wal_rx_comp_size[WAL_RX_COMPONENTS] = {4, 8, 20, 56, 12, 4, 40, 148, 240, 255};

// A remote-ring buffer provider, kept in ascending order of `id`.
struct wal_rx_refill_provider {
  wal_rx_refill_provider* next;
  wal_rx_msdu_handler_fn fn;
  void* arg;
  uint32_t id;
};

struct wal_rx_ring_refill {
  wal_rx_refill_provider* providers;
  cmnos_timer timer;
  uint16_t pending;        // buffers accepted by providers and not yet delivered
  uint16_t held;           // remote entries still referenced by undelivered records
  uint16_t held_at_start;
};

struct wal_rx_ctxt;
struct wal_rx_ring {
  wal_rx_ctxt* owner;
  wlan_buf_desc* posted_head;   // buffers in the ring, in ring order, linked through `link`
  wlan_buf_desc* posted_tail;
  uint64_t* entries;            // `size` little-endian 64-bit buffer addresses
  uint16_t size;
  uint16_t fw_index;
  int16_t free;
  uint16_t buf_size;
  uint16_t header_size;
  uint16_t read_index;          // free-running, used masked with size - 1
  uint16_t hw_index;            // the hardware index as last read
  uint16_t status_offset;       // bytes
  uint8_t ring_num;
  uint8_t flags;
  const uint8_t* comp_list;
  uint16_t* comp_offsets;       // word offsets by component number
  uint32_t select;              // bits 0-7 packet select, 8-15 threshold, bit 16 byte swap
};

typedef void (*wal_rx_mpdu_handler_fn)(void* arg, wal_pdev* pdev, wal_rx_msdu* first, wal_rx_msdu* end,
                                       uint32_t category);
typedef void (*wal_rx_status_handler_fn)(void* arg, wal_rx_msdu* msdu);
typedef void (*wal_rx_peer_flush_fn)(void* arg, void* peer, uint32_t reason);

struct wal_rx_ctxt {
  wal_rx_msdu* free_head;
  wal_rx_msdu** free_tail;
  wal_rx_msdu* records;
  wal_rx_msdu* list2_head;
  wal_rx_msdu** list2_tail;
  wal_rx_msdu* current;
  uint8_t amsdu_flag;
  wal_rx_ring rings[WAL_RX_RINGS];
  wal_rx_status_handler_fn status_handler;
  void* offload;
  wal_rx_mpdu_handler_fn mpdu_handler;
  void* mpdu_handler_arg;
  wal_rx_peer_flush_fn peer_flush_handler;
  void* peer_flush_arg;
  uint32_t filter;
  uint8_t max_passes;
  uint8_t* stats_block;
  wal_rx_ring_refill refill[WAL_RX_RINGS];
  wal_pdev* pdev;
  void* hist;
  uint32_t state;
  cmnos_rmutex_t lock;
  uint8_t driver_mode;
  uint32_t ready_word;          // requester mask bits 8-23, hw_ready bit 24
};

// Set by the WMI init command: every frame arrives in remote-ring buffers.
extern uint8_t wal_rx_remote_ring_mode;

// The receive context of a pdev (null before the receive attach).
wal_rx_ctxt* wal_rx_ctxt_of(const wal_pdev* pdev);
inline bool wal_rx_hw_ready(const wal_rx_ctxt* rx) { return rx->ready_word & WAL_RX_HW_READY; }

// Ring operations (zn_wal_rx.cpp).
void rx_init_status_ring(wal_pdev* pdev, uint32_t count);
void rx_ring_program_ring_components(wal_pdev* pdev, uint32_t ring);
void rx_ring_setup_hw(wal_rx_ctxt* rx);
void rx_ring_set_fw_indx(wal_pdev* pdev, wal_rx_ring* ring, wal_rx_ring_refill* refill);
void wal_rx_ring_reque_msg_hdlr(void* arg, void* buf, uint16_t len);
void rx_ring_refill_comp_cb(void* ring, uint32_t count);
uint32_t rx_ring_req_refill(wal_rx_ring* ring);
int32_t rx_ring_msdu_pop(wal_rx_ctxt* rx, wal_rx_ring* ring, wal_rx_msdu* msdu, wlan_buf_desc** out,
                         uint32_t msdu_len);
int32_t rx_ring_amsdu_pop(wal_rx_ctxt* rx, wal_rx_ring* ring, wal_rx_msdu* first, wal_rx_msdu* end,
                          uint32_t* out_count);
void rx_ring_msdu_discard(wal_rx_ctxt* rx, wal_rx_ring* ring, wal_rx_msdu* msdu);
uint32_t rx_ring_amsdu_discard(wal_rx_ctxt* rx, wal_rx_ring* ring, wal_rx_msdu* first, wal_rx_msdu* end);
void wal_rx_msdu_free_to_ring(wal_rx_msdu* msdu, uint32_t select);
void wal_rx_ring_reset_indices(wal_pdev* pdev);
// Gives a newly attached receive side the providers registered before it.
void rx_ring_join_providers(wal_rx_ctxt* rx);
// The pdev of a record (its flag word's pdev bits).
wal_pdev* wal_rx_msdu_pdev(const wal_rx_msdu* msdu);

// Hooks of every pdev: the MPDU handler the processing loop calls with each
// MPDU, and data receive's per-peer flush.
void wal_rx_set_mpdu_handler(wal_rx_mpdu_handler_fn fn, void* arg);
void wal_rx_set_peer_flush_handler(wal_rx_peer_flush_fn fn, void* arg);
// Every component: ring 2's list in monitor mode.
extern const uint8_t wal_rx_monitor_comp_list[];

// Status buffer words (little-endian).
uint32_t wal_rx_status_word(const wal_rx_msdu* msdu, uint32_t word);

// ---- receive suspend and resume (zn_wal_rx_suspend.cpp) ----------------------
enum : uint32_t {
  WAL_RX_REQUESTERS = 16,            // requester ids 0 to 15
  // results of rx_suspend (data_rx_api.h)
  WAL_RX_SUSPEND_OK = 1,             // suspended, or the requester joined a suspension
  WAL_RX_SUSPEND_NOT_READY = 2,      // the rings never started
  WAL_RX_SUSPEND_PCU_FAILED = 3,
  WAL_RX_SUSPEND_ENGINE_FAILED = 4,  // the receive engine did not report stopped
  WAL_RX_SUSPEND_RINGS_BUSY = 5,     // the DMA rings did not go idle
  WAL_RX_SUSPEND_EQUAL_INDEX = 6,    // a failure, and a ring stopped with equal indices
};
// One ring event into the receive history (rings 0 to 2; others record nothing).
void wal_rx_ring_hist_record(wal_rx_ctxt* rx, uint32_t ring, uint32_t event, uint32_t a, uint32_t b, uint32_t c,
                             uint32_t caller);
// Thread message 49 on "WLAN BE": drains and resynchronises the rings of
// the pdev `ptr1` after a resume, then meets the poster at the pdev barrier.
void wal_rx_ring_proc_msg_handler(void* arg, uint32_t msg_id, uint64_t val, void* ptr1, void* ptr2);

// ---- receive MPDU checks and delivery (zn_wal_rx_mpdu.cpp) ------------------
enum : uint32_t {
  // wal_rx_mpdu_close_check
  WAL_RX_MPDU_KEEP = 0,
  WAL_RX_MPDU_KEEP_ERROR = 1,        // TKIP MIC error alone from a known peer: the error bit set
  WAL_RX_MPDU_DISCARD = 2,
  // wal_rx_mpdu_drop_reason
  WAL_RX_DROP_NONE = 0,
  WAL_RX_DROP_BUFS = 1,              // one MSDU over more buffers than its kind may have
  WAL_RX_DROP_SHORT_MGMT = 2,        // a management frame shorter than its header
  WAL_RX_DROP_NDPA_BRPOLL = 3,
  // `wal_rx_msdu::status`: the forwarding mark (ARP)
  WAL_RX_MSDU_F_FWD = 1u << 23,
  // `wal_rx_msdu::flags`
  WAL_RX_MSDU_F2_OWN = 1u << 0,           // this device's own group frame come back
  WAL_RX_MSDU_F2_GROUP_DEST = 1u << 1,    // a group-addressed destination
  WAL_RX_MSDU_F2_GROUP_REPORT = 1u << 5,  // an IGMP or MLDv2 report
  // `wal_peer::peer_flags` bit 0: the key state lets unprotected frames in
  WAL_RX_PEER_F_UNPROTECTED_OK = 1u << 0,
};
// Frame-level counters of the delivery (frames from the air are counted,
// never fatal).
struct wal_rx_mpdu_stats {
  uint32_t mic_errors;
  uint32_t mpdus_discarded;     // by the close checks
  uint32_t mpdus_dropped;       // at delivery: pops that failed, the drop rules, discarded ones
  uint32_t amsdu_corrupted;     // A-MSDU subframes without an LLC/SNAP header
  uint32_t bcn_msg_dropped;     // beacon messages that found no room
};
extern wal_rx_mpdu_stats g_wal_rx_mpdu_stats;
// Thread message 59 to the power thread: a beacon's group-traffic bit.
struct wal_rx_bcn_msg {
  wal_pdev* pdev;
  uint32_t kind;                // 2
  void* vdev;
  uint32_t group;               // the TIM's group-traffic bit
};
struct wal_peer;
// The transmitter of an MPDU from its first record: by address 2 for a
// group frame without a peer index, else the address search entry the MAC
// found when it is valid and in use; null for none.
wal_peer* wal_rx_mpdu_find_peer(wal_pdev* pdev, const wal_rx_msdu* first);
// The close checks of an MPDU (its first and last records; the pass's peer
// or null): WAL_RX_MPDU_KEEP, _KEEP_ERROR (the error bit set on `first`) or
// _DISCARD (`first` marked discarded, counted).
uint32_t wal_rx_mpdu_close_check(wal_rx_msdu* first, const wal_rx_msdu* last, const wal_peer* peer);
// Why a one-record MPDU of `bufs` local-ring buffers is dropped at delivery
// (WAL_RX_DROP_*); `frame` and `len` are the frame bytes present.
uint32_t wal_rx_mpdu_drop_reason(const wal_rx_msdu* first, uint32_t bufs, const uint8_t* frame, uint32_t len);
// The forwarding marks of a data MSDU from the `len` frame bytes present
// (its 802.11 header on); a frame too short for a field gets no mark.
void wal_rx_msdu_fwd_check(wal_rx_msdu* msdu, const uint8_t* frame, uint32_t len);
// The DTIM state of a beacon body of `len` bytes: 0 with the TIM's count,
// period and group bit (0 when the count is not below the period), -1 no
// TIM, -2 a truncated one.
int32_t wal_rx_bcn_tim(const uint8_t* body, uint32_t len, uint8_t* count, uint8_t* period, uint8_t* group);
// Sends message 59 for the beacon to the power thread; false (counted) when
// the message finds no room.
bool wal_rx_bcn_send_tim(wal_pdev* pdev, void* vdev, uint32_t group);
// Delivers a local-ring pass: the MPDUs of `mpdu_head` (first records
// linked through `chain_end`) are popped, dropped by the rules above or
// inspected, and the list goes to the MPDU handler with `category`.
// Returns the MPDUs not dropped.
uint32_t wal_rx_deliver_pass(wal_pdev* pdev, wal_rx_msdu* mpdu_head, uint32_t category);

// ---- the remote ring's refill request (zn_wal_rx_refill_req.cpp) -----------
// A remote-ring entry handed out: its index and the low word of its address.
struct wal_rx_refill_debug_rec {
  uint16_t index;
  uint32_t addr_lo;
};
extern wal_rx_refill_debug_rec wal_rx_refill_debug[];
extern uint32_t wal_rx_refill_debug_idx;
// The remote owner's address tag and the buffers refused for lacking it.
extern uint32_t wal_rx_remote_tag;
extern uint32_t wal_rx_remote_tag_refused;
// The retry period of a request that could not be served.
extern uint64_t wal_rx_refill_retry;

// ---- receive attach leftovers (zn_wal_rx_attach.cpp) -----------------------
// MAC interrupt 0x1000 (receive PCU overflow) on "WLAN RT": logs the rings
// and raises the pdev's receive signal on "WLAN BE"; 0.
uint32_t wal_rx_handle_pcu_ovfl_err(wal_pdev* pdev);
// On "WLAN BE": every peer of every pdev's vdevs through the peer flush
// handler with reason 4 (handed to the receive offload).
void wal_rx_setup_for_offload(void);
