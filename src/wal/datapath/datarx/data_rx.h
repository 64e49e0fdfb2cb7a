// Data receive inside the lower MAC: the data-receive block, the per-peer
// receive state (data_rx_peer.cpp), the MPDU processing (data_rx.cpp), the
// PN replay check (data_rx_pn.cpp) and the reorder buffer
// (data_rx_reorder.cpp). Everything here runs on "WLAN BE".
#pragma once
#include <stdint.h>

#include "os/pool_mgr_api.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/datarx/data_rx_module.h"
#include "wal/datapath/rx/zn_wal_rx.h"

struct wal_peer;
struct wal_vdev;
struct wal_pdev;
struct wal_pdev_event;
struct cmnos_timer;

enum : uint32_t {
  DATA_RX_TIDS = 19,                 // TIDs 0-15, 16 non-QoS, 17 management, 18 group-addressed
  DATA_RX_TID_NON_QOS = 16,
  DATA_RX_TID_MGMT = 17,
  DATA_RX_TID_GROUP = 18,
  DATA_RX_ACS = 5,                   // access categories 0 BE, 1 BK, 2 VI, 3 VO, 4 other
  DATA_RX_AC_WORDS = 27,
  DATA_RX_PDEV_WORDS = 22,
  DATA_RX_SEQ_MOD = 4096,
  DATA_RX_SEQ_MASK = 0xfff,
  DATA_RX_SEQ_AHEAD_MAX = 2046,
  DATA_RX_WIN_NONE = 0xffff,         // win_start before the first frame
  DATA_RX_WIN_MAX = 64,
  DATA_RX_KEY_NONE = 0xff,
  DATA_RX_PN_VALID_SHIFT = 13,
  DATA_RX_PEER_ID_MASK = 0x1fff,
  DATA_RX_POISON = 0xcafebabe,
  DATA_RX_BAR_MSG = 78,
  DATA_RX_UNKNOWN_STA_MSG = 48,
  DATA_RX_UNKNOWN_STA_HDR = 24,
  DATA_RX_UNKNOWN_STA_MS = 1000,
  DATA_RX_DELIVER_BATCH = 150,       // a release hands over once it holds more than this
  DATA_RX_ORIGIN_DIRECT = 1,
  DATA_RX_ORIGIN_REORDER = 2,
  DATA_RX_VDEV_NONE = 255,
  DATA_RX_PEER_NONE = 0xffff,
  DATA_RX_PEER_EVENTS = 0x1200,      // key installed, window set-up or teardown
  DATA_RX_PEER_EV_WINDOW = 0x200,
  DATA_RX_PEER_EV_KEY = 0x1000,
  DATA_RX_PDEV_EVENTS = 0x8000001e,
  // ciphers as the key module numbers its classes
  DATA_RX_CIPHER_NONE = 0,
  DATA_RX_CIPHER_WAPI = 7,
  DATA_RX_CIPHERS = 11,
  // the vdev type whose replays are accepted, the type without the protection rule
  DATA_RX_VDEV_TYPE_MONITOR = 6,
  // store results
  DATA_RX_STORE_OK = 1,
  DATA_RX_STORE_DUP = 2,
  DATA_RX_STORE_NO_RECORD = 3,
};

// Release reasons.
enum : uint32_t {
  DATA_RX_REL_TIMEOUT = 0,
  DATA_RX_REL_DELBA = 1,
  DATA_RX_REL_BAR = 2,
  DATA_RX_REL_PEER = 3,
  DATA_RX_REL_KEY = 4,
  DATA_RX_REL_SHORTAGE = 5,
};

// Words of a vdev's per-AC data-receive counter record.
enum : uint32_t {
  DRX_AC_GROUP_OK = 0,
  DRX_AC_PASSED = 1,
  DRX_AC_REL_TIMEOUT = 2,
  DRX_AC_REL_BAR = 3,
  DRX_AC_REL_DELBA = 4,
  DRX_AC_UNKNOWN_PEER = 7,
  DRX_AC_DUP_NO_BA = 8,
  DRX_AC_BEHIND = 9,
  DRX_AC_STORE_DUP = 10,
  DRX_AC_HOLES = 11,
  DRX_AC_TIMEOUTS = 12,
  DRX_AC_REL_PEER = 15,
  DRX_AC_REL_KEY = 16,
  DRX_AC_REL_SHORTAGE = 17,
  DRX_AC_REPLAY = 18,
  DRX_AC_DUP_DROPPED = 19,
  DRX_AC_OLD = 20,
  DRX_AC_RECENT_DUP = 21,
  DRX_AC_HOLES_SKIPPED = 22,
  DRX_AC_NO_HOLD_RECORD = 23,        // MPDUs dropped because no hold record was left
  DRX_AC_FRAGS = 25,
  DRX_AC_FRAGS_DROPPED = 26,
};
// Pdev receive counters data receive writes.
enum : uint32_t { DRX_PDEV_LOCAL_RETURNED = 0, DRX_PDEV_TA_KNOWN = 1, DRX_PDEV_A3_KNOWN = 2, DRX_PDEV_GROUP_OR_NO_VDEV = 3 };

// SoC reorder counters (wal_soc::rx_reorder_stats, indexes from 0).
enum : uint32_t {
  DRX_SOC_ELEM_ALLOC = 0,
  DRX_SOC_MPDU_ALLOC,
  DRX_SOC_MSDU_ALLOC,
  DRX_SOC_ELEM_FAIL,
  DRX_SOC_MPDU_FAIL,
  DRX_SOC_MSDU_FAIL,
  DRX_SOC_ELEM_FREE,
  DRX_SOC_MPDU_FREE,
  DRX_SOC_MSDU_FREE,
  DRX_SOC_MSDU_TO_REFILL,
  DRX_SOC_MSDU_REFILLED,
};

// A PN record: status words 4, 5 (low half), 12 (high half), 13 and 14.
struct data_rx_pn {
  uint32_t pn0;
  uint16_t pn1;
  uint16_t pn2;
  uint32_t pn3;
  uint32_t pn4;
};
static_assert(sizeof(data_rx_pn) == 16, "a PN record is 16 bytes");

struct data_rx_reorder_elem;
struct data_rx_reorder_mpdu;
struct data_rx_reorder_msdu;

// The receive state of one peer.
struct data_rx_peer {
  uint32_t word0;                     // bits 0-12 peer id, 13-31 PN-valid bit per TID
  uint8_t group_cipher;
  uint8_t unicast_cipher;
  uint8_t group_key_cur;
  uint8_t group_key_pending;
  uint8_t win_size[DATA_RX_TIDS];
  uint16_t win_start[DATA_RX_TIDS];
  data_rx_pn pn[DATA_RX_TIDS];
  uint8_t pending_rsc[16];
  data_rx_reorder_elem* reorder_elems;
  uint32_t vdev_type;
  wal_vdev* vdev;
  wal_peer* peer;
};

// The reorder element of one (peer, TID) that holds MPDUs.
struct data_rx_reorder_elem {
  uint16_t expiry;                    // low 16 bits of the millisecond clock
  uint8_t tid;
  uint8_t pdev_id;
  uint16_t flags;                     // bit 0: the MPDUs are encrypted
  data_rx_peer* peer;
  data_rx_reorder_elem* wait_next;
  data_rx_reorder_elem** wait_link;
  data_rx_reorder_elem* next;
  data_rx_reorder_mpdu* mpdus;
  data_rx_reorder_mpdu* mpdus_last;   // the last of `mpdus` (a store above every held slot goes behind it)
  uint64_t bitmap;
};
enum : uint16_t { DATA_RX_ELEM_F_ENCRYPTED = 1u << 0 };

struct data_rx_reorder_mpdu {
  data_rx_pn pn;
  data_rx_reorder_mpdu* next;
  data_rx_reorder_msdu* msdus;
  uint8_t key_id;
};

struct data_rx_reorder_msdu {
  data_rx_reorder_msdu* next;
  uint32_t buf0;
  uint32_t buf1;
  uint32_t info;
  uint8_t msdu_flags;
  uint8_t provider;     // the remote-ring provider whose buffer it is
  uint32_t status7;
};
enum : uint32_t {
  DATA_RX_INFO_KIND = 1u << 24,       // never set in a hold record
};

// Records of one reorder pool kept off the pool by the thread that runs
// data receive: a free and the next allocation skip the pool's lock and
// bookkeeping. `pool` is the pool they belong to.
struct data_rx_record_cache {
  pool_ctxt* pool;
  void* head;
  uint32_t count;
};

// The data-receive block.
struct data_rx_block {
  data_rx_frag_ind_fn frag_ind_cb;
  void* frag_ind_arg;
  data_rx_event_fn event_cb;
  uint32_t event_arg;
  data_rx_offload_remote_fn offload_remote_cb;
  // Delivery elements taken for frames the receive offload inspected, and
  // the times the pool was empty at the first try.
  uint32_t offload_elems;
  uint32_t offload_elem_miss;
  data_rx_deliver_fn deliver_cb;
  data_rx_deliver_fn deliver_local_cb;
  data_rx_ppdu_rcvd_fn ppdu_rcvd_cb;
  wal_rx_buf_deliver_fn refill_done;
  data_rx_reorder_msdu* refill_head;
  data_rx_reorder_msdu** refill_tail;
  pool_ctxt* peer_pool;
  // Hold records freed on "WLAN BE", kept for its next stores (element,
  // MPDU, MSDU records; data_rx_reorder.cpp).
  data_rx_record_cache record_cache[3];
};

// The block (null before data_rx_module_init).
extern data_rx_block* g_data_rx_blk;
inline data_rx_block* data_rx_get_block(void) { return g_data_rx_blk; }
// The receive state of a peer (null without).
data_rx_peer* data_rx_peer_of(const wal_peer* peer);
// Access category of a TID for the counters and wait lists.
inline uint32_t data_rx_tid_to_ac(uint32_t tid) {
  return tid <= DATA_RX_TID_NON_QOS ? wal_tid_to_ac(tid) : 4;
}
// One per-AC counter of the vdev (nothing without vdev).
inline void data_rx_ac_count(wal_vdev* vdev, uint32_t ac, uint32_t word, uint32_t n = 1) {
  if (!vdev || ac >= DATA_RX_ACS || word >= DATA_RX_AC_WORDS) return;
  vdev->data_rx_ac[ac][word] += n;
}
// The vdev's per-AC record word (tests and statistics).
uint32_t data_rx_ac_word(const wal_vdev* vdev, uint32_t ac, uint32_t word);
void data_rx_soc_count(uint32_t which);
inline uint32_t data_rx_pn_valid_bit(uint32_t tid) { return 1u << (DATA_RX_PN_VALID_SHIFT + tid); }
// The MSDU records of the MPDU `first` (up to its chain_end).
uint32_t data_rx_get_msdu_count(const wal_rx_msdu* first);
uint32_t data_rx_get_msdu_bytes(const wal_rx_msdu* first);

// ---- per-peer state (data_rx_peer.cpp) -----------------------------------------
data_rx_peer* data_rx_peer_alloc(data_rx_block* block);
void data_rx_peer_free(data_rx_block* block, data_rx_peer* rp);
void data_rx_pdev_event(void* pdev, wal_pdev_event* ev, void* arg);
void data_rx_peer_event_sec_ind(wal_peer* peer, const uint32_t* record);
void data_rx_peer_flush(void* block, void* peer, uint32_t reason);
void data_rx_peer_record_pktlog(data_rx_peer* rp, uint32_t kind);
void data_rx_trace(data_rx_peer* rp, const void* rec, uint32_t tid, uint32_t mode, uint32_t value, uint32_t kind,
                   uint32_t info, uint32_t flags_choice, uint32_t pdev_id);
// Payload of peer data event 0x1000 (key installed), after the event word.
struct data_rx_key_event {
  uint32_t cipher;
  uint32_t word1;
  uint32_t word2;
  uint8_t rsc[16];
  uint32_t key_index;
  uint32_t group;
};
static_assert(sizeof(data_rx_key_event) == 36, "the key event's payload");
// Payload of peer data event 0x200 (window set-up or teardown).
struct data_rx_window_event {
  uint32_t enable;
  uint16_t ssn;
  uint8_t tid;
  uint8_t buf_size;
};
static_assert(sizeof(data_rx_window_event) == 8, "the window event's payload");

// ---- MPDU processing (data_rx.cpp) ----------------------------------------------
void data_rx(data_rx_block* block, wal_peer* peer, wal_vdev* vdev, uint32_t tid, uint32_t mpdus, uint32_t records,
             uint32_t remote_bufs, wal_rx_msdu* list, uint32_t ring_mode, wal_rx_msdu* end, wal_rx_msdu* ppdu_end);
// The receive context's MPDU handler: one pass of one peer and TID.
void data_rx_mpdu_handler(void* arg, wal_pdev* pdev, wal_rx_msdu* first, wal_rx_msdu* end, uint32_t category);
void data_rx_passthrough(void* arg, wal_pdev* pdev, wal_rx_msdu* first, wal_rx_msdu* end, uint32_t category);
void data_rx_msdu_process_delivered_list(wal_pdev* pdev, wal_rx_msdu* list, uint32_t count, wal_rx_msdu* kept,
                                         uint32_t remote);
// Thread message 48 (to "WLAN RT"): the first 24 bytes of a unicast frame's
// header from a station without receive state.
struct data_rx_unknown_sta_msg {
  uint8_t hdr[DATA_RX_UNKNOWN_STA_HDR];
};
// Notices posted (a 16-bit counter).
uint16_t data_rx_unknown_sta_notices(void);

// ---- PN replay check (data_rx_pn.cpp) ----------------------------------------------
uint32_t data_rx_is_replay_error(const data_rx_pn* new_pn, data_rx_pn* stored, uint32_t cipher, uint32_t key_index,
                                 uint32_t role, uint32_t unicast, data_rx_peer* rp, uint32_t tid);
uint32_t data_rx_check_and_update_pn(data_rx_peer* rp, uint32_t tid, const wal_rx_msdu* first);
// The PN record of a status buffer.
data_rx_pn data_rx_pn_of(const wal_rx_msdu* msdu);
// Role of the PN parity rule: 1 when the peer's vdev type is 0.
inline uint32_t data_rx_pn_role(const data_rx_peer* rp) { return rp->vdev_type == 0 ? 1 : 0; }
uint32_t data_rx_peer_bypass_pn(const data_rx_peer* rp);

// ---- reorder (data_rx_reorder.cpp) -------------------------------------------------
void data_rx_reorder_init(data_rx_block* block);
data_rx_reorder_elem* data_rx_reorder_tid_get_elem(data_rx_reorder_elem* head, uint32_t tid);
// The same lookup inlined for the receive path; an element without MPDUs
// (a broken invariant) is left to the function above, which asserts.
inline data_rx_reorder_elem* data_rx_reorder_tid_find_elem(data_rx_reorder_elem* head, uint32_t tid) {
  for (data_rx_reorder_elem* e = head; e; e = e->next)
    if (e->tid == tid) return __builtin_expect(e->mpdus != nullptr, 1) ? e : data_rx_reorder_tid_get_elem(head, tid);
  return nullptr;
}
uint32_t data_rx_reorder_tid_store(data_rx_peer* rp, data_rx_reorder_elem* elem, uint32_t tid, wal_rx_msdu* first,
                                   uint32_t* msdu_count, uint32_t check);
void data_rx_reorder_tid_release(data_rx_block* block, data_rx_peer* rp, data_rx_reorder_elem* elem, uint32_t tid);
void data_rx_reorder_tid_flush(data_rx_block* block, data_rx_peer* rp, data_rx_reorder_elem* elem, uint32_t tid,
                               uint32_t reason, uint32_t win_end);
void data_rx_reorder_ac_waitlist_add(data_rx_reorder_elem* elem);
void data_rx_reorder_ac_waitlist_remove(data_rx_reorder_elem* elem);
void data_rx_reorder_ac_waitlist_timeout(cmnos_timer* timer, void* list);
void data_rx_reorder_ac_timeout_flush(void* block, data_rx_reorder_elem* elem);
void data_rx_reorder_release_oldest(void);
void data_rx_reorder_msdu_process_delivered_list(data_rx_block* block, data_rx_reorder_msdu* list);
uint32_t data_rx_reorder_buff_refill_req(void* block, uint64_t* dest, uint32_t max, uint32_t* out_count, void* ring);
void data_rx_reorder_bar_msg_handler(void* arg, void* buf, uint16_t len);
// Frees what is still held for a peer (its elements, their MPDU and MSDU
// hold records; the buffers go to the refill list).
void data_rx_reorder_peer_free_all(data_rx_block* block, data_rx_peer* rp);
// Thread message 78's body.
struct data_rx_bar_msg {
  wal_peer* peer;
  uint32_t ssn;
  uint32_t tid;
};
