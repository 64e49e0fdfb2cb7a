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
#include "buf/wlan_buf.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_timer.h"
#include "os/wlan_bits.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/datapath/rx/wal_rx_msdu.h"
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
  WAL_RX_MSDU_F_EXEMPT = 1u << 0,   // exempt from data receive's encryption and port checks
  WAL_RX_MSDU_F_ERROR = 1u << 1,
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
  WAL_RX_PROVIDER_IPA = WAL_RX_BUF_SOURCE_IPA,
  WAL_RX_PROVIDER_HOST = WAL_RX_BUF_SOURCE_HOST,
  WAL_RX_REFILL_RETRY = 2000,
  WAL_RX_BACK_MAX = 64,              // remote buffers waiting for a free entry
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
  uint16_t pend_start;     // the first entry of those, in ring order
  uint16_t held;           // remote entries still referenced by undelivered records
  uint16_t held_at_start;
  // A provider may complete what it accepted inside its own call (a copy
  // that finishes at once): such deliveries are counted here and settled
  // when the call has returned and its entries are accounted for.
  uint8_t in_request;
  uint16_t early;
  // Buffers a discard found no free entry for (the ring was refilled while
  // records still held them): each waits here as its provider's and goes
  // back into the ring at the next request, before the providers are asked.
  uint16_t back_count;
  uint8_t back_src[WAL_RX_BACK_MAX];
  uint64_t back_addr[WAL_RX_BACK_MAX];
};

struct wal_rx_ctxt;
struct wal_rx_ring {
  wal_rx_ctxt* owner;
  wlan_buf_desc* posted_head;   // buffers in the ring, in ring order, linked through `link`
  wlan_buf_desc* posted_tail;
  uint64_t* entries;            // `size` little-endian 64-bit buffer addresses
  uint8_t* entry_src;           // ring 2: the provider id of each entry's buffer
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

// A ring entry is a word the MAC reads while the firmware writes its
// neighbours (the MAC looks for buffers from its index on): each entry is
// read and written whole, as one relaxed atomic access of its
// little-endian value.
inline uint64_t wal_rx_ring_entry_get(const wal_rx_ring* ring, uint32_t index) {
  const uint64_t v = __atomic_load_n(&ring->entries[index], __ATOMIC_RELAXED);
  return wlan_get_le64(&v);
}
inline void wal_rx_ring_entry_put(wal_rx_ring* ring, uint32_t index, uint64_t addr) {
  uint64_t v;
  wlan_put_le64(&v, addr);
  __atomic_store_n(&ring->entries[index], v, __ATOMIC_RELAXED);
}

typedef void (*wal_rx_mpdu_handler_fn)(void* arg, wal_pdev* pdev, wal_rx_msdu* first, wal_rx_msdu* end,
                                       uint32_t category);
// The status-buffer handler of the host offloads, called per MSDU of a
// delivered pass with (vdev id, peer id, category, the frame bytes in the
// status buffer's copy, their length, the MSDU length, the preset route
// word): the route 0 drop, 1 pass up, 3 hand the frame to the full receive
// path (above 3 counts as 1). The handler may rewrite the copy and set bit 0
// (the host started waking) and bit 22 (a wake frame) of the word.
typedef uint32_t (*wal_rx_status_handler_fn)(uint32_t vdev_id, uint32_t peer_id, uint32_t category, uint8_t* frame,
                                             uint32_t copy_len, uint32_t msdu_len, uint32_t* word);
typedef void (*wal_rx_peer_flush_fn)(void* arg, void* peer, uint32_t reason);

// Received PPDUs by preamble class (0 legacy, 1 HT, 2 VHT), counted by MCS
// (legacy: the OFDM rate code 0-7 of L-SIG RATE 8-15, or 8-11 for the CCK
// rates of 1, 2, 5.5 and 11 Mb/s; HT: MCS bits 0-2), by stream count (1-4)
// and by bandwidth code; VHT sounding NDPs apart.
enum : uint32_t { WAL_RX_PPDU_CLASSES = 3, WAL_RX_PPDU_MCS = 12, WAL_RX_PPDU_NSS = 4, WAL_RX_PPDU_BWS = 4 };
struct wal_rx_ppdu_stats {
  uint32_t mcs[WAL_RX_PPDU_CLASSES][WAL_RX_PPDU_MCS];
  uint32_t nss[WAL_RX_PPDU_CLASSES][WAL_RX_PPDU_NSS];
  uint32_t bw[WAL_RX_PPDU_CLASSES][WAL_RX_PPDU_BWS];
  uint32_t ndp;
};

// A rate-code lookup kept: {code, bandwidth} + 1 (0: none) and its row.
struct wal_rx_rate_memo {
  uint32_t key;
  uint32_t rix;
};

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
  // The processing loop's pass (zn_wal_rx_proc.cpp): the complete MPDUs
  // (first records linked through `chain_end`), the MPDU being assembled,
  // the next record to examine, a pending orphan run, the pass's peer and
  // its counts; the PPDU decode's rate mode and switches.
  wal_rx_msdu* mpdu_head;
  wal_rx_msdu** mpdu_tail;
  wal_rx_msdu* mpdu_first;
  wal_rx_msdu* cur;
  wal_rx_msdu* orphan_first;
  struct wal_peer* peer;
  uint16_t remote_records;
  uint16_t done_records;
  uint16_t local_bufs;
  uint16_t remote_bufs;
  uint16_t local_bufs_total;
  uint16_t remote_bufs_total;
  uint16_t open_records;        // records taken and not yet closed into an MPDU
  uint8_t mpdus_done;
  uint8_t mpdu_discard;
  uint8_t drain_state;          // WAL_RX_DRAIN_*
  uint8_t pass_select;          // word 9's top byte of the pass (0 before its first record)
  uint8_t pass_category;        // category of the pass's MPDUs
  uint8_t pass_flags;           // bit 0 a decrypt error, bit 3 WAL_RX_PASS_PPDU_END
  uint8_t rate_mode;            // of the last decoded PPDU
  uint8_t air_time_enable;      // the pdev's air-time switch
  uint8_t wide_mode;            // rate mode of VHT at 160 MHz (0: the default)
  uint8_t data_stall_mode;      // 4: every record reads as an FCS error
  // The last rate-code lookup of the PPDU decode: consecutive PPDUs mostly
  // carry the same code, so its row of the (constant) rate table is kept.
  wal_rx_rate_memo rate_memo;
  // The pdev's received PPDUs by preamble, MCS, streams and bandwidth.
  wal_rx_ppdu_stats ppdu_stats;
  // The time of the pass's rate samples (ms), read at its first one.
  uint32_t pass_time_ms;
  uint8_t pass_time_taken;
  // Counters of the loop (32-bit, wrapping).
  struct wal_rx_proc_counters {
    uint32_t err_records;                  // records with any error bit
    uint32_t peer_invalid, peer_timeout, overflow, msdu_len_err, mpdu_len_err, mic_err, decrypt_err, fcs_err;
    uint32_t overflow2;
    uint32_t ring_bufs[3];                 // buffers named by status records, per ring
    uint32_t select_ends, category_ends;   // passes ended by a change of ring selection, of category
    uint32_t orphan_runs, orphan_records;
    uint32_t incomplete_mpdus, incomplete_bufs;
    uint32_t remote_records;               // remote-ring records delivered
    uint32_t ppdu_err_closes[2];           // MPDUs closed in a flagged PPDU: with FCS error, others
    uint32_t passes, recycled;
    uint32_t oversize_refused;             // MSDUs naming more buffers than a ring holds
    uint32_t empty_refill;                 // provider deliveries with entries left without a buffer
    uint32_t remote_no_slot;               // discarded remote buffers that found the ring full
    uint32_t remote_back_lost;             // of those, buffers that found the waiting list full too
  } counters;
};

// Set by the WMI init command: every frame arrives in remote-ring buffers.
extern uint8_t wal_rx_remote_ring_mode;

// The receive context of a pdev (null before the receive attach).
wal_rx_ctxt* wal_rx_ctxt_of(const wal_pdev* pdev);
// The receive context's copy of the pdev's data-stall debug mode (set by the
// transmit debug command through the device layer).
void wal_rx_set_data_stall_mode(wal_pdev* pdev, uint32_t mode);
inline bool wal_rx_hw_ready(const wal_rx_ctxt* rx) { return rx->ready_word & WAL_RX_HW_READY; }

// Ring operations (zn_wal_rx.cpp).
void rx_init_status_ring(wal_pdev* pdev, uint32_t count);
void rx_ring_program_ring_components(wal_pdev* pdev, uint32_t ring);
void rx_ring_setup_hw(wal_rx_ctxt* rx);
void rx_ring_set_fw_indx(wal_pdev* pdev, wal_rx_ring* ring, wal_rx_ring_refill* refill);
void wal_rx_ring_reque_msg_hdlr(void* arg, void* buf, uint16_t len);
void rx_ring_refill_comp_cb(void* ring, uint32_t count);
// `count` accepted buffers of the remote ring delivered: no longer pending;
// the firmware index is written once nothing is, and a ring that awaited its
// first buffers is programmed.
void rx_ring_refill_settle(wal_rx_ring* ring, uint32_t count);
uint32_t rx_ring_req_refill(wal_rx_ring* ring);
// Puts the remote buffers waiting for a free entry back into the ring, as
// far as entries not held by undelivered records are free; the count put.
uint32_t rx_ring_take_back(wal_rx_ring* ring);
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

// ---- receive status words, PPDU decode and the processing loop ----------------------
// (zn_wal_rx_status.cpp, zn_wal_rx_proc.cpp)
#include "os/wlan_bits.h"

// Status buffer words (little-endian).
inline uint32_t wal_rx_status_word(const wal_rx_msdu* msdu, uint32_t word) {
  return wlan_get_le32(msdu->status_buf + 4 * word);
}
//
// The status buffer's words (32-bit little-endian, numbered from byte 0)
// and the fields of them the receive path reads.
enum : uint32_t {
  WAL_RX_SW_ATTN = 0,            // attention
  WAL_RX_SW_MPDU_START = 3,      // peer index, encrypted, cipher
  WAL_RX_SW_TID = 5,
  WAL_RX_SW_RING_SELECT = 9,     // bits 24-31
  WAL_RX_SW_MSDU_MARKS = 15,     // first and last MSDU of the MPDU
  WAL_RX_SW_LLC = 20,            // bits 0-5 and 6-11 header offsets, bits 12-13 LLC header found
  WAL_RX_SW_MPDU_END = 25,
  WAL_RX_SW_CHAIN_RSSI = 26,     // words 26-29, chains 0-3
  WAL_RX_SW_RSSI_COMB = 30,
  WAL_RX_SW_LSIG = 31,
  WAL_RX_SW_SIG1 = 32,           // HT-SIG1 or VHT-SIG-A1
  WAL_RX_SW_SIG2 = 33,           // HT-SIG2 or VHT-SIG-A2
  WAL_RX_SW_SIGB = 34,           // VHT-SIG-B
  WAL_RX_SW_PPDU_END = 36,
  WAL_RX_SW_TSF0 = 54,
  WAL_RX_SW_TSF1 = 55,
  WAL_RX_SW_PPDU_ERR0 = 64,
  WAL_RX_SW_PPDU_ERR1 = 65,
  WAL_RX_SW_MSDU_LEN2 = 72,      // bits 0-15 separate MSDU length, bit 31 remote close
  WAL_RX_SW_FRAME = 73,          // words 73-132: the first 240 bytes of the MPDU
  WAL_RX_FRAME_COPY_BYTES = 240,
  // attention bits
  WAL_RX_ATTN_FIRST_MPDU = 1u << 0,
  WAL_RX_ATTN_LAST_MPDU = 1u << 1,
  WAL_RX_ATTN_MCAST = 1u << 2,
  WAL_RX_ATTN_PEER_INVALID = 1u << 3,
  WAL_RX_ATTN_PEER_TIMEOUT = 1u << 4,
  WAL_RX_ATTN_PHY_ERR = 1u << 5,      // the buffer holds the PHY's error report, not a frame
  WAL_RX_ATTN_NON_QOS = 1u << 6,
  WAL_RX_ATTN_NULL_DATA = 1u << 7,
  WAL_RX_ATTN_MGMT = 1u << 8,
  WAL_RX_ATTN_CTRL = 1u << 9,
  WAL_RX_ATTN_OVERFLOW = 1u << 16,
  WAL_RX_ATTN_MSDU_LEN_ERR = 1u << 17,
  WAL_RX_ATTN_PASS_END = 1u << 22,
  WAL_RX_ATTN_DIRECTED = 1u << 25,
  WAL_RX_ATTN_MPDU_LEN_ERR = 1u << 27,
  WAL_RX_ATTN_TKIP_MIC_ERR = 1u << 28,
  WAL_RX_ATTN_DECRYPT_ERR = 1u << 29,
  WAL_RX_ATTN_FCS_ERR = 1u << 30,
  WAL_RX_ATTN_DONE = 1u << 31,
  WAL_RX_ATTN_ERRORS = WAL_RX_ATTN_PEER_INVALID | WAL_RX_ATTN_OVERFLOW | WAL_RX_ATTN_MSDU_LEN_ERR |
                       WAL_RX_ATTN_MPDU_LEN_ERR | WAL_RX_ATTN_TKIP_MIC_ERR | WAL_RX_ATTN_DECRYPT_ERR |
                       WAL_RX_ATTN_FCS_ERR,
  // word 9's top byte
  WAL_RX_SEL_LOCAL = 1u << 1,    // word bit 25
  WAL_RX_SEL_REMOTE = 1u << 2,   // word bit 26
  // word 15
  WAL_RX_MARK_FIRST_MSDU = 1u << 14,
  WAL_RX_MARK_LAST_MSDU = 1u << 15,
  WAL_RX_SW72_REMOTE_DONE = 1u << 31,
  // traffic categories of an MPDU beyond the QoS TIDs
  WAL_RX_CAT_NON_QOS = 16,
  WAL_RX_CAT_MGMT_CTRL = 17,
  WAL_RX_CAT_MCAST = 18,
  // preamble types of word 31 bits 24-31
  WAL_RX_PREAMBLE_LEGACY = 4,
  WAL_RX_PREAMBLE_HT = 8,
  WAL_RX_PREAMBLE_HT_BF = 9,
  WAL_RX_PREAMBLE_VHT = 12,
  WAL_RX_PREAMBLE_VHT_BF = 13,
  // rate modes of a PPDU (the host receive header's)
  WAL_RX_RATE_MODE_OFDM_5G = 0,
  WAL_RX_RATE_MODE_OFDM_2G = 1,
  WAL_RX_RATE_MODE_CCK = 2,
  WAL_RX_RATE_MODE_HT20_5G = 4,
  WAL_RX_RATE_MODE_HT20_2G = 5,
  WAL_RX_RATE_MODE_HT40_5G = 6,
  WAL_RX_RATE_MODE_HT40_2G = 7,
  WAL_RX_RATE_MODE_VHT20 = 8,
  WAL_RX_RATE_MODE_VHT40 = 9,
  WAL_RX_RATE_MODE_VHT80 = 10,
  WAL_RX_RATE_MODE_WIDE_DEFAULT = 11,  // VHT at 160 MHz when the pdev configured none
  // rate information flags
  WAL_RX_RATE_F_DOUBLE_BITS = 1u << 4,
  WAL_RX_RATE_F_BEAMFORMED = 1u << 7,
  WAL_RX_RATE_F_LDPC = 1u << 10,
  WAL_RX_RATE_F_SGI = 1u << 12,
};
constexpr wlan_field32 WAL_RX_SW3_PEER_IDX = {0, 11};
constexpr wlan_field32 WAL_RX_SW3_ENCRYPTED = {13, 1};
constexpr wlan_field32 WAL_RX_SW3_CIPHER = {28, 4};
constexpr wlan_field32 WAL_RX_SW5_TID = {28, 4};
constexpr wlan_field32 WAL_RX_SW9_SELECT = {24, 8};
constexpr wlan_field32 WAL_RX_SW1_BUFS_LOCAL = {8, 8};
constexpr wlan_field32 WAL_RX_SW1_BUFS_REMOTE = {16, 8};

// Rate information of the last PPDU: the 24 bytes of `stats_block`.
struct wal_rx_rate_info {
  uint32_t kbps;        // 0 when the rate is not known
  uint32_t ppdu_len;    // bytes
  uint32_t air_time_us; // 0 when not known
  uint32_t flags;       // WAL_RX_RATE_F_*
  uint32_t rix;         // row of the MAC's rate table
  uint8_t bw;           // 0 20, 1 40, 2 80, 3 160 MHz
  uint8_t ht_vht;       // 1 for an HT or VHT preamble
  uint8_t mcs;
  uint8_t stat_slot;    // the PPDU's statistics key: WAL_RX_STAT_SLOT_* or class << 6 | (streams - 1) << 4 | MCS
};
enum : uint8_t { WAL_RX_STAT_SLOT_NONE = 0xff, WAL_RX_STAT_SLOT_NDP = 0xc0 };
static_assert(sizeof(wal_rx_rate_info) == WAL_RX_STATS_BLOCK_BYTES, "the rate record fills the stats block");

// Decodes the PPDU-start fields of a 576-byte status buffer: its rate,
// length, bandwidth and (with `air_time` set) its air time and flags, into
// *out; returns the PPDU's rate mode. Signal fields the rate table has no
// row for (an MCS or stream count the air supplied out of range, a reserved
// legacy rate) decode as rate 0 with rate index 0, never as another rate.
// `chan_mhz` selects the band; `wide_mode` is the rate mode of VHT at
// 160 MHz. A VHT multi-user PPDU decodes its bandwidth only: its rate comes
// from wal_rx_get_ppdu_mu_rate once the peer is known.
// `memo`, when given, keeps the last rate-code lookup between calls.
uint32_t wal_rx_decode_ppdu_start(const uint8_t* status, uint32_t chan_mhz, uint32_t air_time, uint32_t wide_mode,
                                  wal_rx_rate_info* out, wal_rx_rate_memo* memo = nullptr);
// PPDU-start decode of a record into the receive context's rate record and
// rate mode (a record with attention bit 0).
void wal_rx_ppdu_start(wal_rx_ctxt* rx, const wal_rx_msdu* msdu);
// The rate of this device's user position in a VHT multi-user PPDU (group
// id 1 to 62) into the context's rate record; nothing for another PPDU.
struct wal_peer;
void wal_rx_get_ppdu_mu_rate(wal_rx_ctxt* rx, const wal_rx_msdu* msdu, wal_peer* peer);
// True when the status buffer holds a VHT sounding NDP (its VHT-SIG-B
// equals the fixed pattern of its bandwidth).
bool wal_rx_ppdu_is_ndp(const uint8_t* status);
// A running byte average with weight one quarter on multiples of 4
// (started with the first sample).
uint8_t wal_rx_avg_byte(uint8_t avg, uint8_t sample);
// This device's user position in MU-MIMO group `group_id` of the peer.
uint32_t wal_mu_get_sta_user_position(wal_peer* peer, uint32_t group_id);

// The processing loop (zn_wal_rx_proc.cpp).
enum : uint32_t { WAL_RX_RING_PROC_MSG = 49 };
// `wal_rx_ctxt::drain_state`: the drain runs; a refill of ring 2 met a
// suspended receive and waits for the drain after the resume.
enum : uint8_t { WAL_RX_DRAIN_ACTIVE = 1u << 0, WAL_RX_DRAIN_REFILL_PENDING = 1u << 1 };
// `wal_rx_ctxt::amsdu_flag`: the open MPDU is bad (a record with an MSDU
// length error or no length); the PPDU-end error words flagged its PPDU.
enum : uint8_t { WAL_RX_AMSDU_BAD = 1u << 0, WAL_RX_AMSDU_PPDU_ERR = 1u << 7 };
// One pass over the pdev's completed status records: 1 when it delivered
// MPDUs or used up its budget (more may be pending), 0 when nothing more is
// to do now (also after a drain flushed an incomplete MPDU).
uint32_t rx_process_recv_status(wal_pdev* pdev);
// The receive DSR: up to `max_passes` passes; WLAN_THREAD_RX_AGAIN when the
// last still had more to do, else 0. Acknowledges the receive interrupts
// unless receive is suspended.
uint32_t wal_rx_dsr(wal_pdev* pdev, void* unused);
// After a DSR: while the pdev's MAC is in a hardware-DTIM awake state and
// reports receive activity, a status ring the firmware has consumed up to
// the hardware index tells the power thread (message 7 with the pdev) that
// the MAC may leave that state.
void wal_rx_dtim_awake_check(wal_pdev* pdev);
// The DSR attached to the pdev's receive interrupt line: wal_rx_dsr, and
// run again (2) when its passes ran out, else 0.
int wal_rx_dsr_hdlr(void* pdev);
// The drain of a resume, on "WLAN BE" (or before the threads run): stops
// the ring group, runs passes until nothing is left, discards the MPDU
// receive stopped in, checks that every record is free, resynchronises the
// three rings' indices (the hardware index only of stopped rings), refills
// ring 2 when a refill waited, and acknowledges the receive interrupts.
void wal_rx_ring_drain(wal_pdev* pdev);
// Message 49 on "WLAN BE" (`ptr1` the pdev): the drain, then it meets the
// posting thread (the resume) at the pdev barrier.
void wal_rx_ring_proc_msg_handler(void* arg, uint32_t msg_id, uint64_t val, void* ptr1, void* ptr2);
// Registers the receive DSR (the receive-interrupt rows of "WLAN BE") and
// message 49.
void wal_rx_proc_thread_register(void);

// The MPDU decisions the loop asks for (zn_wal_rx_mpdu.cpp): at the close
// of the MPDU `first`..`last` (bad-MPDU checks, the transmitter, the close
// checks; a discarded MPDU gets WAL_RX_MSDU_F2_DISCARDED on `first`), and
// the delivery of the pass's complete MPDUs (`mpdu_head`, category
// `pass_category`, ring selection `pass_select`): their buffers are taken
// out of the rings and the MPDU handler owns them, or they go back; then
// ring 2's consumed entries are asked for again.
void wal_rx_mpdu_close(wal_rx_ctxt* rx, wal_rx_msdu* first, wal_rx_msdu* last);
void wal_rx_deliver_mpdus(wal_rx_ctxt* rx);

// Rate-change events of a peer for one bandwidth class (20, 40 or 80 MHz):
// thresholds, minimum PPDU length and sample limits set by the event's
// users; counters and event state kept by the receive path.
struct wal_rx_rate_evt_class {
  uint32_t low_thresh, high_thresh;  // rates in 100 kbps; both non-zero to count
  uint32_t min_len;                  // PPDUs longer than this count
  uint8_t low_limit, high_limit;     // consecutive samples that raise an event
  uint8_t low_count, high_count;
  uint8_t state;                     // 0 none, 1 low, 2 high
};
enum : uint32_t { WAL_RX_RATE_EVT_LOW = 0x2000, WAL_RX_RATE_EVT_HIGH = 0x4000 };
// One rate sample (100 kbps) of a PPDU of `len` bytes: the peer data event
// to deliver (WAL_RX_RATE_EVT_LOW or _HIGH), or 0.
uint32_t wal_rx_rate_evt_sample(wal_rx_rate_evt_class* c, uint32_t rate, uint32_t len);

// The receive part of a peer's statistics block (`wal_peer::stats`, from
// byte WAL_PEER_STATS_RX_PART, past every word the core's statistics reports
// read): what the receive passes keep per peer from the last record of each
// MPDU that closes with the peer as its transmitter.
enum : uint32_t { WAL_RX_RATE_EVT_CLASSES = 3 };  // 20, 40 and 80 MHz
enum : uint32_t { WAL_PEER_RX_STAT_TIDS = 31 };
struct wal_peer_rx_stats {
  uint32_t chain[4];                 // status words 26-29: per-chain signal words
  uint8_t ppdu_end, ppdu_end_avg;    // word 65 bits 14-18, and its running average
  uint8_t rssi_comb, rssi_comb_avg;  // word 30 byte 0 (0x80: none), and its running average
  // (The rate of the last PPDU in 100 kbps: the block's u16 at WAL_PEER_STATS_LAST_RX_RATE.)
  uint32_t rate_time_ms;             // when it was sampled
  uint32_t rate_class;               // its bandwidth class
  uint64_t non_data_bytes;           // management, control and null-data MSDU bytes
  uint32_t fcs_errors;               // MPDUs with an FCS error
  wal_rx_rate_evt_class rate_evt[WAL_RX_RATE_EVT_CLASSES];
  // The PPDUs received from the peer, by preamble class, MCS, streams and
  // bandwidth (counted like the pdev's, once per PPDU).
  wal_rx_ppdu_stats ppdu;
  // Data receive: per TID (0-30) the duplicates within a window behind its
  // start and the frames older than that. (The MSDU bytes of every data
  // MPDU it handles go into the block's word WAL_PEER_STATS_RX_BYTES_WORD.)
  uint32_t tid_dups[WAL_PEER_RX_STAT_TIDS];
  uint32_t tid_old[WAL_PEER_RX_STAT_TIDS];
};
static_assert(WAL_PEER_STATS_RX_PART % 8 == 0 && WAL_PEER_STATS_RX_PART + sizeof(wal_peer_rx_stats) <= WAL_PEER_STATS_BLOCK_BYTES,
              "the receive statistics fit the peer's block behind the reported words");
static_assert(WAL_PEER_STATS_RX_PART + sizeof(wal_peer_rx_stats) <= WAL_PEER_STATS_RX_RATE_PKTS,
              "the receive statistics end before the peer's receive rate counts");
// The receive statistics of `peer` (null when it has no statistics block),
// or those in a peer's block (`wal_peer::stats`, null for none).
wal_peer_rx_stats* wal_rx_peer_stats(wal_peer* peer);
inline wal_peer_rx_stats* wal_rx_stats_block_rx_part(void* block) {
  return block ? reinterpret_cast<wal_peer_rx_stats*>(static_cast<uint8_t*>(block) + WAL_PEER_STATS_RX_PART) : nullptr;
}
// Adds `bytes` to the received-bytes word of a peer's statistics block
// (`wal_peer::stats`; nothing for none).
inline void wal_rx_stats_block_count_bytes(void* block, uint32_t bytes) {
  if (!block) return;
  uint8_t* at = static_cast<uint8_t*>(block) + 4 * WAL_PEER_STATS_RX_BYTES_WORD;
  uint32_t w;
  __builtin_memcpy(&w, at, sizeof w);
  w += bytes;
  __builtin_memcpy(at, &w, sizeof w);
}
// Per-peer statistics of an MPDU closing from `peer` (none without a
// block): the last record's signal words, averages, rate and its events,
// FCS errors and non-data bytes; the vdev keeps a copy of the signal words.
// (The delivery counts the peer's PPDUs, wal_rx_ppdu_stats_count.)
void wal_rx_peer_stats_update(wal_rx_ctxt* rx, wal_peer* peer, const wal_rx_msdu* last);

// Receive block-ack agreements of `peer`'s pdev (zn_wal_rx_attach.cpp):
// counted up (enable) or down, refused (WAL_RX_BA_LIMIT_REACHED) at the
// pdev's limit; the peer's data event 0x200 tells data receive to set up
// or tear down the TID's reorder window. 0 when counted.
enum : uint32_t {
  WAL_RX_BA_LIMIT_REACHED = 2,
  WAL_RX_BA_DEFAULT_LIMIT = 64,      // agreements per pdev until configured otherwise
  WAL_PEER_DATA_EV_RX_BA = 0x200,
};
uint32_t wal_rx_ba_agreement_update(wal_peer* peer, uint32_t tid, uint16_t ssn, uint8_t buf_size, uint32_t enable);

// The status-buffer handler of the host offloads: the offload manager
// (above this layer) registers it, and wal_rx_set_status_handler installs
// the registered one on every pdev (a pdev attached later takes it at its
// attach). Without one no MSDU is routed: each keeps the route the
// processing loop gave it (1, pass up).
void wal_rx_register_status_handler(wal_rx_status_handler_fn fn);
void wal_rx_set_status_handler(void);

// The route of each MSDU of a kept MPDU (`first` up to `end`, `data`: not a
// management or control MPDU) from the pdev's status handler `fn`, asked
// with the frame's copy in the status buffer and a word preset by the kind
// of MSDU (WAL_RX_ROUTE_*): complete MSDUs whose LLC header the MAC found
// where expected give the whole copy, those whose header lies further in
// give the bytes from 6 before it; fragments and unmarked MSDUs are asked
// only when group-addressed (the others keep route 1). The route goes into
// the flag word's bits 20-22, word bit 0 into its mark (bit 27) and word
// bit 22 into the record's wake-frame flag; each MSDU asked is counted.
enum : uint32_t {
  WAL_RX_ROUTE_LLC = 0x10000,         // copy format 1: the 802.11 frame from its start
  WAL_RX_ROUTE_LLC_FAR = 0x20000,     // copy format 2: from 6 bytes before the LLC header
  WAL_RX_ROUTE_FRAG = 0x50000,        // fragments and MSDUs without the LLC mark
  WAL_RX_ROUTE_NON_DATA = 0x90000,    // MSDUs of management and control MPDUs
  WAL_RX_ROUTE_ERROR = 1u << 21,      // the record carries the error bit
  WAL_RX_ROUTE_WOKE = 1u << 0,
  WAL_RX_ROUTE_WAKE_FRAME = 1u << 22,
  WAL_RX_ROUTE_LLC_FOUND = 3u << 12,  // status word 20
  WAL_RX_ROUTE_LLC_NEAR = 12,         // header offsets at most this far apart
  WAL_RX_ROUTE_PASS = 1,
  WAL_RX_ROUTE_GROUP = 4,             // the preset of group-addressed fragments: ask the handler
  WAL_RX_ROUTE_MAX = 3,
  WAL_RX_MSDU_R_WAKE_FRAME = 1u << 0, // `wal_rx_msdu::route_flags`
};
void wal_rx_route_msdus(wal_rx_ctxt* rx, wal_rx_status_handler_fn fn, wal_rx_msdu* first, const wal_rx_msdu* end,
                        bool data);
// The route of every MPDU of a pass (the list up to `end_of_pass`) that is
// not discarded; the delivery runs it once per pass when the pdev has the
// status handler.
void wal_rx_route_pass(wal_rx_ctxt* rx, wal_rx_status_handler_fn fn, wal_rx_msdu* mpdu_head,
                       const wal_rx_msdu* end_of_pass);

// The multicast filter of a vdev's pdev (wal_modules.h declares the two
// entries the vdev code calls): with the pdev's mode word at
// WAL_RX_MCAST_MODE_HASH the vdev's 64-bit hash is programmed; a reset
// accepts every group address again.
enum : uint32_t { WAL_RX_MCAST_MODE_HASH = 1, WAL_RX_MCAST_ALL = 0xffffffff };

// ---- receive suspend and resume (zn_wal_rx_suspend.cpp) ----------------------
enum : uint32_t {
  WAL_RX_REQUESTERS = 16,            // requester ids 0 to 15
  // results of rx_suspend (wal_rx_msdu.h)
  WAL_RX_SUSPEND_OK = 1,             // suspended, or the requester joined a suspension
  WAL_RX_SUSPEND_NOT_READY = 2,      // the rings never started
  WAL_RX_SUSPEND_PCU_FAILED = 3,
  WAL_RX_SUSPEND_ENGINE_FAILED = 4,  // the receive engine did not report stopped
  WAL_RX_SUSPEND_RINGS_BUSY = 5,     // the DMA rings did not go idle
  WAL_RX_SUSPEND_EQUAL_INDEX = 6,    // a failure, and a ring stopped with equal indices
};
// ---- receive history and the receive packet log (zn_wal_rx.cpp) -------------------
// Debug rings a crash dump reads back: per pdev eight record arrays, each
// written at (index & (size - 1)) with its index wrapping at the size. Every
// record starts with the SoC's history sequence number and (all but the HTT
// records) the receive state word. Writes never allocate and take no lock.
enum : uint32_t {
  WAL_RX_HIST_RING0 = 0, WAL_RX_HIST_RING1, WAL_RX_HIST_RING2, WAL_RX_HIST_REAP, WAL_RX_HIST_RING_STATUS,
  WAL_RX_HIST_PASS, WAL_RX_HIST_HOST_REFILL, WAL_RX_HIST_HTT_IND, WAL_RX_HIST_ARRAYS,
  WAL_RX_HIST_RFS_ARRAYS = 3, WAL_RX_HIST_RFS_ENTRIES = 16, WAL_RX_HIST_RFS_BYTES = 16,
  WAL_RX_PLOG_BYTES = 36, WAL_RX_PLOG_TYPE = 5,
  WAL_RX_STATUS_LOG_TYPE = 5,        // packet-info type of a raw status buffer
};
struct wal_rx_hist_array {
  uint8_t* recs;
  uint8_t index;
  uint8_t size;
  uint8_t rec_bytes;
};
struct wal_rx_hist {
  wal_rx_hist_array arr[WAL_RX_HIST_ARRAYS];
  wal_rx_hist_array rfs[WAL_RX_HIST_RFS_ARRAYS];
};
// Ring event record (52 bytes).
struct wal_rx_hist_ring_rec {
  uint32_t seq;
  uint32_t state;
  uint32_t event;
  uint8_t ring;
  uint8_t flags;
  uint16_t hw_index;
  uint16_t fw_index;
  uint16_t read_index;
  int16_t free;
  uint16_t held_at_start;
  uint16_t held;
  uint16_t pending;
  uint32_t value[3];
  uint32_t caller_value;
  uint32_t caller;
  uint32_t caller2;
};
static_assert(sizeof(wal_rx_hist_ring_rec) == 52, "the ring event record is 52 bytes");
// Reaped-record entry (48 bytes).
struct wal_rx_hist_reap_rec {
  uint32_t seq;
  uint32_t state;
  uint32_t value;
  uint8_t value2_hi;
  uint8_t value2_lo;
  uint16_t pad;
  uint32_t remote_addr_hi;
  uint32_t buf_head;
  uint32_t buf_tail;
  uint16_t flags_hi;
  uint16_t flags_lo;
  uint32_t more[3];
  uint32_t zero;
};
static_assert(sizeof(wal_rx_hist_reap_rec) == 48, "the reaped-record entry is 48 bytes");
// Ring status snapshot (68 bytes).
struct wal_rx_hist_status_rec {
  uint32_t seq;
  uint32_t state;
  uint16_t value[2];
  uint32_t counters[12];
  uint32_t soc_debug[2];
};
static_assert(sizeof(wal_rx_hist_status_rec) == 68, "the ring status snapshot is 68 bytes");
// Allocates the history of a receive context (arena 3); without room the
// context keeps none and the writes record nothing.
void wal_rx_hist_attach(wal_rx_ctxt* rx);
// The three flow-steering arrays (once; 16 records of 16 bytes each).
void wal_rx_hist_rfs_alloc(wal_pdev* pdev);
// One ring event into the receive history (rings 0 to 2; others record nothing).
void wal_rx_ring_hist_record(wal_rx_ctxt* rx, uint32_t ring, uint32_t event, uint32_t a, uint32_t b, uint32_t c,
                             uint32_t caller);
void wal_rx_hist_record_reap(wal_rx_ctxt* rx, uint32_t value, uint32_t value2, const wal_rx_msdu* msdu, uint32_t a,
                             uint32_t b, uint32_t c);
void wal_rx_hist_record_ring_status(wal_pdev* pdev, wal_rx_ctxt* rx, uint32_t a, uint32_t b);
// The record at position `n` of array `which` (null when out of range or
// no history), for post-mortem readers.
const uint8_t* wal_rx_hist_entry(const wal_rx_ctxt* rx, uint32_t which, uint32_t n);
// The 36-byte receive packet-log record (type 5) of an MSDU's status buffer.
void wal_rx_send_plog_rxbuff(const wal_rx_msdu* msdu, uint32_t flags, uint32_t pdev_id);
// Runs the processing loop until no status record is left (factory test).
void wal_rx_process_all(wal_pdev* pdev);
// The SoC's packet-info service, registered by its owner: reserve `length`
// bytes of a `type` record (true with the payload address, which may be
// null), complete a reserved record.
struct wal_rx_pkt_info_ops {
  bool (*reserve)(uint8_t** out, uint32_t type, uint32_t length);
  void (*record)(uint8_t* reserved, uint32_t type, uint32_t length, uint32_t flags, uint32_t tag, uint32_t mac_id);
};
void wal_rx_register_pkt_info_ops(const wal_rx_pkt_info_ops* ops);
// Receive-status logging: the SoC's packet-info owner arms it (non-zero)
// while its type mask holds the receive-status type, so that the loop pays
// one test per record while it is off. With the WAL packet-log switch on
// the record goes as the 36-byte packet-log record (0x1008), else as the
// raw 576-byte status buffer (packet-info type 5).
extern uint32_t g_wal_rx_status_log;
extern uint32_t g_wal_rx_plog_switch;
void wal_rx_set_status_log(uint32_t armed);
// Logs a local-ring record's status buffer (attention `attn`), unless it
// carries a frame error while its PPDU-end error words are clean.
void wal_rx_log_status(const wal_rx_ctxt* rx, const wal_rx_msdu* msdu, uint32_t attn);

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
// The ranging hook of fine-timing-measurement frames, filled by the ranging
// module: called once per pass that carried one, after the pass went to
// the MPDU handler, with the PPDU start (40 bytes), the PPDU end (148
// bytes) and component 3 (56 bytes) of the frame's last status record, to
// copy into a ranging receive buffer for the ranging thread. Non-zero when
// it had no buffer or message: the frame's ranging copies are dropped and
// counted (wal_rx_rtt_dropped), the receive path runs on.
enum : uint32_t {
  WAL_RX_RTT_PPDU_START_OFF = 104, WAL_RX_RTT_PPDU_START_BYTES = 40,
  WAL_RX_RTT_PPDU_END_OFF = 144, WAL_RX_RTT_PPDU_END_BYTES = 148,
  WAL_RX_RTT_COMP3_OFF = 44, WAL_RX_RTT_COMP3_BYTES = 56,
};
typedef uint32_t (*wal_rx_rtt_hook_fn)(wal_pdev* pdev, const uint8_t* ppdu_start, const uint8_t* ppdu_end,
                                       const uint8_t* comp3);
void wal_rx_register_rtt_hook(wal_rx_rtt_hook_fn fn);
// The station power-save filters of a received MPDU: called on the receive
// thread for every MPDU (not discarded) of a peer whose WAL vdev has a
// station power-save record, with the peer's event record (event 0x40:
// word 0 the event, the 802.11 header at byte 20). The station engine
// registers them from its init; nobody registered: nothing is filtered.
typedef void (*wal_rx_ps_sta_filter_fn)(wal_peer* peer, const uint32_t* record);
void wal_rx_register_ps_sta_filter(wal_rx_ps_sta_filter_fn fn);
extern uint32_t wal_rx_rtt_dropped;
// Thread message 59 to the power thread: a beacon's group-traffic bit.
struct wal_rx_bcn_msg {
  wal_pdev* pdev;
  uint32_t kind;                // 2
  void* vdev;
  uint32_t group;               // the TIM's group-traffic bit
};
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
// The exemption of a data MPDU's single MSDU from data receive's
// encryption and port checks, from its first `len` bytes (its 802.11 header
// on): set when it carries EAPOL or WAI behind an LLC/SNAP header; an
// A-MSDU, or a frame too short to tell, is left as it is.
void wal_rx_msdu_exempt_check(wal_rx_msdu* msdu, const uint8_t* frame, uint32_t len);
// A data MSDU of a group-addressed MPDU whose source address (the A-MSDU
// subframe's, else address 2, 3 or 4 by the DS bits) is in `pdev`'s table
// of recently sent addresses is marked as this device's own frame come
// back; a frame too short for its source, or a null pdev, is left alone.
void wal_rx_msdu_own_check(wal_pdev* pdev, wal_rx_msdu* msdu, const uint8_t* frame, uint32_t len);
// The DTIM state of a beacon body of `len` bytes: 0 with the TIM's count,
// period and group bit (0 when the count is not below the period), -1 no
// TIM, -2 a truncated one.
int32_t wal_rx_bcn_tim(const uint8_t* body, uint32_t len, uint8_t* count, uint8_t* period, uint8_t* group);
// Sends message 59 for the beacon to the power thread; false (counted) when
// the message finds no room.
bool wal_rx_bcn_send_tim(wal_pdev* pdev, void* vdev, uint32_t group);
// A beacon (`frame`, `len` bytes from its 802.11 header on) received from
// `vdev`'s BSS peer: on an up station vdev with a hardware TSF slot it
// updates the vdev's beacon timing when address 3 is the BSS peer's, and
// while the vdev's TIM tracking word is set sends the TIM's DTIM state
// (message 59). True when the beacon timing was updated.
bool wal_vdev_beacon_handler(wal_pdev* pdev, struct wal_vdev* vdev, const uint8_t* frame, uint32_t len);
// The delivery's work per MPDU of a pass, after the drop decisions: the
// pdev's receive air time and last receive time for the first MPDU of a
// PPDU, and for a kept management or control MPDU peer data event 0x40 to
// the notifiers of the pass's peer that ask for it.
// `pass_flags`: an MPDU of the pass closed with status word 64 bit 22 or
// 30 set in its last record; the pass's delivery then raises the PPDU-end
// event.
enum : uint8_t { WAL_RX_PASS_PPDU_END = 1u << 3 };
// Counts a PPDU by its statistics key (wal_rx_rate_info::stat_slot) and
// bandwidth code.
inline void wal_rx_ppdu_stats_count(wal_rx_ppdu_stats* s, uint32_t slot, uint32_t bw) {
  constexpr uint32_t CLASS_SHIFT = 6, NSS_SHIFT = 4, NSS_MASK = 3, MCS_MASK = 15;
  if (slot == WAL_RX_STAT_SLOT_NONE) return;
  if (slot == WAL_RX_STAT_SLOT_NDP) {
    ++s->ndp;  // a sounding NDP carries no data
    return;
  }
  const uint32_t cls = slot >> CLASS_SHIFT, mcs = slot & MCS_MASK;
  if (cls >= WAL_RX_PPDU_CLASSES) return;
  if (mcs < WAL_RX_PPDU_MCS) ++s->mcs[cls][mcs];
  ++s->nss[cls][(slot >> NSS_SHIFT) & NSS_MASK];
  if (bw < WAL_RX_PPDU_BWS) ++s->bw[cls][bw];
}
// Pdev event 0x100000 (a PPDU ended with errors flagged; no payload) to
// the pdev's handlers that ask for it.
void wal_rx_ppdu_end_event(wal_pdev* pdev);
// Peer data event 0x40 of a received MPDU: word 1 the MPDU length (status
// word 15 bits 0-13), word 3 the PPDU timestamp (status word 54), word 4
// the air time (us; 0 without a rate), then from byte 20 the first 52
// bytes of the 802.11 header as received (status bytes 292-343).
enum : uint32_t {
  WAL_RX_PEER_EV_PPDU = 0x40,
  WAL_RX_PEER_EV_LEN_WORD = 1,
  WAL_RX_PEER_EV_TSF_WORD = 3,
  WAL_RX_PEER_EV_AIR_WORD = 4,
  WAL_RX_PEER_EV_HDR = 20,
  WAL_RX_PEER_EV_HDR_BYTES = 52,
  WAL_RX_PDEV_EV_PPDU_END = 0x100000,
};
// Receive metadata of a delivered local-ring MSDU: written into the memory
// block of its first buffer (byte offsets of the block, little-endian), in
// the part of the block header the buffer layer leaves to the receive path.
enum : uint32_t {
  WAL_RX_META_PRESENT = 20,          // u8 WAL_RX_META_PRESENT_VALUE
  WAL_RX_META_RSSI_COMB = 22,        // u8 combined signal strength (+ noise floor)
  WAL_RX_META_TSF = 24,              // two u32: the PPDU timestamps
  WAL_RX_META_CHAIN_RSSI = 32,       // four u32: per-chain signal words (+ noise floor per byte)
  WAL_RX_META_BYTE67 = 67,           // u8 0
  WAL_RX_META_RATE_KBPS = 72,        // u32 rate of the PPDU
  WAL_RX_META_CHAN_MHZ = 76,         // u16 the pdev's channel
  WAL_RX_META_RATE_MODE = 78,        // u16 rate mode of the PPDU
  WAL_RX_META_PPDU_ERR = 80,         // two u32: the PPDU error words
  WAL_RX_META_END = 88,
  WAL_RX_META_PRESENT_VALUE = 2,
  WAL_RX_RSSI_NONE = 0x80,           // a signal byte the MAC did not measure
};
static_assert((uint32_t)WAL_RX_META_PRESENT >= (uint32_t)WLAN_BUF_HDR_RX_FIRST &&
                  (uint32_t)WAL_RX_META_END <= (uint32_t)WAL_RX_LOCAL_DATA_OFFSET,
              "the metadata lies in the receive path's part of the block header");
// The pass-wide values of the metadata: the pdev's noise-floor byte, its
// channel, and the rate and rate mode of the pass's PPDU.
struct wal_rx_meta_pass {
  uint8_t noise_floor;
  uint16_t chan_mhz;
  uint16_t rate_mode;
  uint32_t kbps;
};
wal_rx_meta_pass wal_rx_meta_pass_of(const wal_rx_ctxt* rx);
// Delivers a local-ring pass: the MPDUs of `mpdu_head` up to (not
// including) `end_of_pass` (first records linked through `chain_end`) are
// popped, dropped by the rules above or inspected, the metadata of every
// MSDU kept is written (its first buffer's data pointer then stands at the
// ring's `header_size` bytes of components, the frame after them), and the
// list goes to the MPDU handler with `category` (without a handler every
// buffer goes back).
// Returns the MPDUs not dropped.
uint32_t wal_rx_deliver_pass(wal_pdev* pdev, wal_rx_msdu* mpdu_head, wal_rx_msdu* end_of_pass, uint32_t category);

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
// Creates the receive side of `pdev` (on "WLAN BE", thread message 3) and
// programs the MAC's receive defaults: 0, or -2 when the context cannot be
// allocated.
int32_t wal_rx_pdev_attach(wal_pdev* pdev);
// MAC interrupt 0x1000 (receive PCU overflow) on "WLAN RT": logs the rings
// and raises the pdev's receive signal on "WLAN BE"; 0.
uint32_t wal_rx_handle_pcu_ovfl_err(wal_pdev* pdev);
// On "WLAN BE": every peer of every pdev's vdevs through the peer flush
// handler with reason 4 (handed to the receive offload).
void wal_rx_setup_for_offload(void);

// Receive-filter bits (the active PPDU duration: tx_send.h).
void wal_rx_filter_set_bits(wal_pdev* pdev, uint32_t bits);
void wal_rx_filter_clear_bits(wal_pdev* pdev, uint32_t bits);
// Records membership and user position in the table of the peer's vdev.
bool wal_mu_set_sta_group(wal_peer* peer, uint32_t group_id, uint32_t user_pos);
// Records them in the vdev's table and in the PHY; group ids 0, 99 and 255
// are ignored (true, nothing written).
bool wal_txbfee_set_gid_userpos(wal_peer* peer, uint32_t group_id, uint32_t user_pos);
// Sets the PHY's 2-bit beamformee control field.
void wal_txbf_phy_ctrl_set(wal_pdev* pdev, uint32_t value);
