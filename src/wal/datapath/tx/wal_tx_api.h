// The lower-MAC transmit data path: as the SoC and pdev attaches reach it
// (the SoC transmit state, transmit flow control, the flush module,
// block-ack, the beamforming report buffers and power-state handler, and the
// per-MAC statistics collector), and as the host data path (HTT) reaches it
// (the ingress of host frames, the completion-buffer request and completion
// indication slots of each pdev, the flow-pool message hooks and the
// offload-deliver callback).
#pragma once
#include <stdint.h>

struct wal_pdev_event;
struct wal_vdev;

enum : uint32_t {
  WAL_TX_FLOW_CTRL_MSG = 2,
  WAL_TX_FLOW_CTRL_REC_BYTES = 48,   // at least a flow record (zn_wal_tx_flow_ctrl.h), for the memory estimate
};

// The SoC's transmit descriptors (wal_tx_soc_init): zn_wal_tx_send.h.
// The descriptor budget's set-up, run first by wal_tx_soc_init: the
// congestion-control context of the WAL context, then the bin tree for
// `total` host descriptors.
struct wal_soc;
void tx_cong_ctrl_attach(wal_soc* soc);
void tx_dm_init(wal_soc* soc, uint16_t total);
// TID flushes (zn_wal_tx_flush.cpp). A request (thread message 30, to the
// transmit thread of the pdev that owns the queues) names a TID (kind 0),
// chosen TIDs of a peer (kind 1) or every TID of a vdev's peers served by
// that thread (kind 2); its completion (thread message 31, to the
// requester's thread) calls the callback with the completion body.
enum : uint32_t {
  WAL_TX_FLUSH_TIDS_MSG = 30,
  WAL_TX_FLUSH_COMPLETE_MSG = 31,
  WAL_TX_FLUSH_KIND_TID = 0,
  WAL_TX_FLUSH_KIND_PEER = 1,
  WAL_TX_FLUSH_KIND_VDEV = 2,
  WAL_TX_FLUSH_NO_POSTER = 0xffffffff,
  // Options: flush only the frames at the head that were transmitted once;
  // filter the peer in hardware while the flush waits; clear the PN marks
  // of the frames left and restart the TID's PN.
  WAL_TX_FLUSH_OPT_TRIED_ONLY = 1u << 0,
  WAL_TX_FLUSH_OPT_FILTER = 1u << 1,
  WAL_TX_FLUSH_OPT_CLEAR_PN = 1u << 2,
  WAL_TX_FLUSH_OPT_MASK = 0x7,
};
struct wal_tx_flush_compl;
typedef void (*wal_tx_flush_cb)(void* arg, const wal_tx_flush_compl* body, uint32_t len);
struct wal_tx_flush_req {
  uint32_t kind;
  void* obj;                 // wal_peer_tid, wal_peer or wal_vdev
  int32_t requester;         // the requester's thread index, -1 for none
  wal_tx_flush_cb cb;        // null: no completion message
  void* arg;
  void* caller[2];           // code addresses of the requester and its caller
  uint32_t options;          // WAL_TX_FLUSH_OPT_*
  uint32_t tid_mask;         // kind 1
  uint32_t eff_mask;         // kind 1: the requested TIDs the peer has
  uint32_t pending_mask;     // kind 1: TIDs not flushed yet
};
// The body of thread message 31.
struct wal_tx_flush_compl {
  uint32_t kind;
  void* obj;
  wal_tx_flush_cb cb;
  void* arg;
};
// Handlers of thread messages 30 and 31.
void wal_tx_flush_msg_hdlr(void* arg, void* buf, uint16_t len);
void wal_tx_flush_complete_msg_hdlr(void* arg, void* buf, uint16_t len);
// The vdev form of message 30's handler (the vdev layer's name for it).
void zn_wal_vdev_flush_tids(void* arg, void* buf, uint16_t len);
// The vdev down: every MAC's transmit thread flushes the TIDs of the vdev's
// peers it serves (no callback, no options).
void wal_vdev_flush_tids(wal_vdev* vdev);
// The transmit flow-control context with its pool of `max_vdevs` flow
// records, from RAM arena 3.
struct wal_tx_flow_ctrl;
wal_tx_flow_ctrl* wal_tx_flow_ctrl_attach(uint32_t max_vdevs);
// Handler of thread message 2 (8 bytes: the flow id, then the action 0
// start or 1 stop): a flow-control message.
void wal_tx_flow_ctrl_send_flow_ctrl_msg(void* arg, void* buf, uint16_t len);
// The flow type, flow id and pool id of vdev `vdev_id`'s flow: 1, or 0
// when no such vdev (ids 0-15) has a flow record.
uint32_t wal_tx_flow_ctrl_get_flow_info(uint32_t vdev_id, uint32_t* flow_type, uint32_t* flow_id, uint32_t* pool_id);
// The transmit flush module for the given counts; its context.
void* wal_tx_flush_module_init(uint32_t max_vdevs, uint32_t max_peers, uint32_t max_tids);
// The arena bytes wal_tx_flush_module_init takes for these counts.
uint64_t wal_tx_flush_module_bytes(uint32_t max_vdevs, uint32_t max_peers, uint32_t max_tids);
// The block-ack data activity of the transmit enqueue: a host frame queued
// on the peer's TID (the agreement code above may start an agreement). The
// block-ack module registers the operation; with none, nothing happens.
struct wal_peer;
struct wal_tx_ba_ops {
  void (*tx_try_start)(wal_peer* peer, uint32_t tid);
};
void wal_tx_register_ba_ops(const wal_tx_ba_ops* ops);
extern const wal_tx_ba_ops* g_wal_tx_ba_ops;
inline void wal_tx_ba_try_start(wal_peer* peer, uint32_t tid) {
  const wal_tx_ba_ops* o = g_wal_tx_ba_ops;
  if (o && o->tx_try_start) o->tx_try_start(peer, tid);
}

// The admission-control accounting of the completion's thread stage: the
// air time of each completed PPDU of a data or management TID, with the
// completion status, on "WLAN BE". The admission-control module above
// registers the operation; with none, nothing is counted.
struct wal_peer_tid;
struct wal_tx_wmmac_ops {
  void (*tx_complete)(wal_peer_tid* tid, uint32_t airtime_us, uint32_t status);
};
void wal_tx_register_wmmac_ops(const wal_tx_wmmac_ops* ops);
extern const wal_tx_wmmac_ops* g_wal_tx_wmmac_ops;
inline void wal_tx_wmmac_tx_complete(wal_peer_tid* tid, uint32_t airtime_us, uint32_t status) {
  const wal_tx_wmmac_ops* o = g_wal_tx_wmmac_ops;
  if (o && o->tx_complete) o->tx_complete(tid, airtime_us, status);
}

// ---- the host data path ------------------------------------------------------------
struct wal_vdev;
struct wal_pdev;

enum : uint32_t {
  WAL_TX_COMPL_STATUS_OK = 0,
  WAL_TX_COMPL_KIND_MAX = 4,
  WAL_TX_INDICATOR_SLOTS = 2,
};

// The transmit metadata record, zeroed per host frame; HTT fills three words.
struct wal_tx_metadata {
  uint32_t presence;  // bit 28: the host's extension was present
  uint32_t ext0;      // extension mask bits 1-4 and 7, 12-bit value in 16-27, 4-bit value in 28-31
  uint32_t ext1;      // byte-27 bit 0 in bit 0, bits 1-4 in 1-4, 6-bit value in 16-21
  uint32_t reserved[5];
};

// Takes one host frame into the transmit path: classifies it to a peer and
// a TID queue (through the vdev's lookup cache) and queues it, or reports it
// back through the completion path as discarded. `frame` points at the
// frame's first bytes as far as the host put them in its message and
// `frame_bytes` says how many of them are there (`length` is the whole
// frame, in host memory): nothing reads beyond those bytes. `meta` is the
// host's classification metadata (`meta_bytes` of it present; used only
// when present in full), `record` the caller's zeroed MSDU record (null: the
// ingress uses its own). Returns 0 when the frame was queued or discarded;
// a null vdev returns 0 at once.
struct wal_tx_msdu_record;
int zn_wal_tx_de_input(wal_vdev* vdev, const uint8_t* frame, uint32_t frame_bytes, uint32_t host_word_a,
                       uint32_t host_word_b, uint32_t length, uint32_t msdu_id, uint32_t tid, uint32_t flags,
                       uint32_t ast_hint, const uint8_t* meta, uint32_t meta_bytes, wal_tx_msdu_record* record);
// Advances the data engine's generation counter (the host data path's null message).
void wal_tx_de_gen_advance(void);

// Reports a frame the ingress could not queue: it joins the completion-
// pending list its record's discard reason names (3 or 4).
struct wal_peer_tid;
void zn_wal_tx_q_enque_discard(wal_pdev* pdev, wal_peer_tid* tid, wal_tx_msdu_record* record);
// The MPDU length of a new MPDU (first descriptor `desc`) under the TID's
// lock: the TID's header length, the MSDU, 6 for a four-address frame and
// the FCS (8 less instead while the pdev's data-stall debug mode is 5), less the security overhead of the peer's cipher for a frame sent
// unencrypted on a protected link of a vdev with a crypto mode (0 at
// least). Word 4 bit 18 takes the Protected bit of the peer's frame-control
// template; the length goes into words 5, 6 and 11, and word 0's next index
// is cleared.
struct wal_peer;
struct wal_tx_desc;
void wal_tx_q_set_mpdu_len(wal_peer* peer, wal_peer_tid* tid, const wal_tx_msdu_record* record, wal_tx_desc* desc);
// Delivers completion-pending list `list` of the pdev to the host now
// (`thread`: the caller's thread index, 255 when none).
void tx_send_deliver_comp_pending_descs(wal_pdev* pdev, uint32_t list, uint32_t thread, uint32_t flag);
// The EAPOL and WAI inspection of a host frame (`length` bytes from `frame`,
// encapsulation from the record) queued on `tid`: 0 drops it, non-zero sends
// it. Sets the record's transmit flags and the peer's handshake flags,
// registers the handshake's peer notifiers (zn_wal_tx_de.cpp).
struct wal_peer;
uint32_t _tx_de_eapol_inspect(wal_peer* peer, const uint8_t* frame, uint32_t length, wal_tx_msdu_record* record,
                              uint32_t tid, uint32_t ether_type);
// Peer data-event notifiers of the handshake: key installed (0x1000) and
// the completion of a tracked frame (0x20000: word 4 bit 0 failed, word 5
// the completion value).
void _tx_de_eapol_key_installed_cb(wal_peer* peer, const uint32_t* event);
void _tx_de_eapol_auth_compl_cb(wal_peer* peer, const uint32_t* event);
void _tx_de_eapol_m4_compl_cb(wal_peer* peer, const uint32_t* event);

// ---- maintenance of queued frames (zn_tx_q_enque.cpp) ---------------------------------
// After a pairwise key install ("WLAN BE"): the peer's queued unprotected
// MPDUs grow by the key's security overhead, once.
void zn_wal_tx_q_update_data_queue_mpdu_len(wal_peer* peer);
// The completion's TXOP-abort hook (status 4): blocks the TID's peer for
// module 68, flushes the blocked TIDs and splits their queued A-MSDUs into
// single-MSDU MPDUs before the block is lifted.
void wal_tx_q_txop_abort_peer_pause(wal_peer_tid* tid);
void _tx_q_deaggr_amsdu(wal_peer* peer);
// Debug record of the last split: its first and last MPDU, and the MPDUs split so far.
struct wal_tx_desc;
extern wal_tx_desc* g_tx_q_deaggr_first;
extern wal_tx_desc* g_tx_q_deaggr_last;
extern uint32_t g_tx_q_deaggr_count;

// Completion-buffer request: grants up to `wanted` MSDU-id slots of 16 bits
// at *out, or 0 when no buffer can be had (the lower MAC asks again later).
typedef uint32_t (*tx_send_txcomp_buf_req_fn)(wal_pdev* pdev, uint16_t** out, uint32_t wanted);
// Completion indication of the ids written into a granted buffer.
typedef void (*tx_send_txcomp_ind_fn)(wal_pdev* pdev, uint16_t* ids, uint32_t count, uint32_t status,
                                      uint32_t kind);
// `index` (0 or 1, as a pointer-sized word) names the indicator slot the
// buffers are for; slot 1 takes 8-byte buffer addresses instead of 16-bit ids.
void tx_send_install_txcomp_buf_req(wal_pdev* pdev, tx_send_txcomp_buf_req_fn fn, void* a, void* index);
// The number of completion-indicator slots of the pdev's transmit path.
uint32_t tx_send_txcomp_indicator_slots(const wal_pdev* pdev);
// Stores the indication in slot `slot`; returns the slot. A slot at or above
// WAL_TX_INDICATOR_SLOTS is a fatal assert. `limit` is the slot's first MSDU
// id (ids from it on complete through the slot); `enable` marks a slot that
// reports MSDU ids only (clear: it reports the frames' 8-byte buffer
// addresses, the `ids` pointer then being their area).
uint32_t tx_send_install_txcomp_indicate(wal_pdev* pdev, tx_send_txcomp_ind_fn fn, void* arg, uint16_t limit,
                                         uint32_t enable, uint32_t slot);

// Flow-pool messages: buffer requests (records at *out, returns the count
// granted) and indications (records written).
typedef uint32_t (*wal_tx_flow_buf_req_fn)(wal_pdev* pdev, uint8_t** out, uint32_t n);
typedef void (*wal_tx_flow_ind_fn)(wal_pdev* pdev, uint8_t* records, uint32_t n);
void wal_tx_flow_ctrl_install_pool_map_buf_req(wal_pdev* pdev, wal_tx_flow_buf_req_fn fn);
void wal_tx_flow_ctrl_install_pool_map_ind(wal_pdev* pdev, wal_tx_flow_ind_fn fn);
void wal_tx_flow_ctrl_install_pool_unmap_buf_req(wal_pdev* pdev, wal_tx_flow_buf_req_fn fn);
void wal_tx_flow_ctrl_install_pool_unmap_ind(wal_pdev* pdev, wal_tx_flow_ind_fn fn);

// The descriptor values of a transmitted frame handed back to the host.
struct wal_tx_deliver_desc {
  uint32_t word1;
  uint32_t word3;
  uint8_t rate;          // bits 6-7, 0-3 and 0-2 are packed
  uint16_t value16;      // packed shifted right by 1
  uint8_t f2[2];         // two 2-bit fields
  uint8_t f1[3];         // three 1-bit fields
  uint32_t word19;       // low 19 bits packed
  uint8_t value6;
};
// The offload-deliver callback: a transmitted frame handed back to the host
// with its descriptor and 4 completion-status bytes.
typedef void (*wal_tx_offload_deliver_fn)(const wal_tx_deliver_desc* desc, const uint8_t* frame, uint32_t frame_len,
                                          const uint8_t* status);
void wal_tx_set_offload_deliver(wal_pdev* pdev, wal_tx_offload_deliver_fn fn);

// ---- transmit control around a channel change -------------------------------------------
// Stops transmission on the pdev for requester `reason` (0-7): 1 when every
// hardware queue was flushed and is idle, 0 when the abort or the idle wait
// failed. Runs on the pdev's transmit thread; the caller waits for it.
uint32_t tx_send_abort_tx(wal_pdev* pdev, uint8_t reason);
// Resumes transmission for requester `reason` (the flag is only recorded):
// 1 when transmission restarted, 0 while other requesters hold the abort.
uint32_t tx_send_resume_tx(wal_pdev* pdev, uint32_t flag, uint8_t reason);
// The work of the two above on the pdev's transmit thread.
uint32_t tx_send_abort_tx_internal(wal_pdev* pdev, uint8_t reason);
uint32_t tx_send_resume_tx_internal(wal_pdev* pdev, uint8_t reason);
// Handler of thread message 33 on the transmit threads: `val` is the kind
// (0 abort, 1 resume), `pdev` the pdev, `msg` the caller's request.
void tx_send_abort_resume_tx_msg_hdlr(void* arg, uint32_t msg_id, uint64_t val, void* pdev, void* msg);
// Registers the handlers of thread messages 32 and 33 (SoC transmit set-up).
void tx_send_abort_resume_register(void);
// Processes the pending entries of the pdev's transmit completion status ring.
void tx_send_process_compl_status_hdlr(wal_pdev* pdev);
// The scheduler's posts, pause and resume of TIDs, immediate dispatch and
// pause check: tx_sched.h.
struct wal_peer;
struct wal_peer_tid;
// Applies a peer power-save state unless its sequence number is stale.
void wal_peer_set_ps_state(wal_peer* peer, uint32_t ps_state, uint16_t seq);
// The MSDU bank set-up of a pdev's MAC (wal_tx_config_msdu_bank): zn_wal_tx_send.h.
// The pdev's burst TXOP per band; 0xffff restores the default.
enum : uint32_t { WAL_TX_BURST_TXOP_DEFAULT = 0xffff };
void tx_send_adj_burst_txop(wal_pdev* pdev, uint32_t burst);
// The regulatory burst hooks of the firmware's hook table (none by
// default): on a pdev whose regulatory byte is 0x30 in a 5 GHz mode, the
// burst TXOP asks `decide` (0: every burst stays as it is) and then takes
// the four class bursts (BE, BK, VI, VO, in microseconds; 0xffff is the
// default) that `class_bursts` fills, instead of the one it was given.
struct wal_tx_reg_burst_hooks {
  uint32_t (*decide)(wal_pdev* pdev, uint32_t burst);
  void (*class_bursts)(wal_pdev* pdev, uint32_t burst, uint32_t out[4]);
};
enum : uint8_t { WAL_TX_REG_BURST_BYTE = 0x30 };
void wal_tx_register_reg_burst_hooks(const wal_tx_reg_burst_hooks* hooks);
// Packet-info records of the transmit path: the SoC's packet-info owner
// registers its record operations and hands over the enabled type mask
// (wal_tx_set_pkt_types; a record of type n is enabled by bit n), so that
// each writer pays one test while its type is off; the reserve operation
// refuses a type that is not enabled.
// - Type 2 (WAL_TX_PKT_INFO_REC_STATUS), each data PPDU's completion: the
//   344-byte completion record, then the PPDU's first hardware status entry
//   (208 bytes) and, for two to four entries, the next one; its flags 1024
//   for a self-generated PPDU, 1 for a local frame's, 4 for others; its tag
//   the command tag; the pdev id. A PPDU taken back unsent carries the
//   completion record alone.
// - Type 1 (WAL_TX_PKT_INFO_REC_PPDU), each posted PPDU: the whole PPDU
//   descriptor, whose software area (WAL_TX_PKT_INFO_SW_*, u32 word offsets
//   after the command tag's u16 and two zero bytes) says how it was built;
//   the same flags, tag and pdev id.
// - Type 10 (WAL_TX_PKT_INFO_REC_DIAG), the scheduler's and the TID flush's history
//   records and the kickout record.
struct wal_tx_pkt_info_ops {
  bool (*reserve)(uint8_t** out, uint32_t type, uint32_t length);
  void (*record)(uint8_t* reserved, uint32_t type, uint32_t length, uint32_t flags, uint32_t tag, uint32_t mac_id);
};
enum : uint32_t {
  WAL_TX_PKT_INFO_REC_STATUS = 2,
  WAL_TX_PKT_INFO_REC_BYTES = 344,
  WAL_TX_PKT_INFO_ENTRY_BYTES = 208,
  WAL_TX_PKT_INFO_F_SELFGEN = 1024, WAL_TX_PKT_INFO_F_LOCAL = 1, WAL_TX_PKT_INFO_F_HOST = 4,
  WAL_TX_PKT_INFO_REC_PPDU = 1,
  WAL_TX_PKT_INFO_REC_DIAG = 10,    // the scheduler's and the flush's history records (type bit 0x400)
};
// The software area's words (after the tag): words 7-10 of the first MPDU;
// the sequence's remaining MPDU limit (bits 0-15), the TID's window size
// (16-23) and free window slots (24-31); the sequence word (xmit policy
// 28-31, kind 24-27, the sequence's posted commands 4-23, bit 2 another
// sequence follows on the queue, bit 0 it serves the same TID); the TID
// flag word; the pdev's PPDU count; the queue's outstanding PPDUs and the
// commands found completed on it; the queue's burst time; the TID's first PN bitmap word
// (low, high).
enum : uint32_t {
  WAL_TX_PKT_INFO_SW_TAG_BYTES = 4,
  WAL_TX_PKT_INFO_SW_MPDU = 0,
  WAL_TX_PKT_INFO_SW_LIMITS = 4,
  WAL_TX_PKT_INFO_SW_SEQ = 5,
  WAL_TX_PKT_INFO_SW_TID_FLAGS = 6,
  WAL_TX_PKT_INFO_SW_PDEV = 7,
  WAL_TX_PKT_INFO_SW_Q_OUT = 8,
  WAL_TX_PKT_INFO_SW_Q_DONE = 9,
  WAL_TX_PKT_INFO_SW_BURST = 10,
  WAL_TX_PKT_INFO_SW_PN = 11,
  WAL_TX_PKT_INFO_SW_WORDS = 13,
};
void wal_tx_register_pkt_info_ops(const wal_tx_pkt_info_ops* ops);
extern uint32_t g_wal_tx_pkt_types;
void wal_tx_set_pkt_types(uint32_t types);
inline bool wal_tx_pkt_type_armed(uint32_t type) {
  return (__atomic_load_n(&g_wal_tx_pkt_types, __ATOMIC_RELAXED) >> type & 1u) != 0;
}
// Helpers of the self-generated path for coexistence and the quiet-element
// offload (zn_wal_tx_send_selfgen.cpp). The alternate transmit parameters
// are the chain choices of the two legacy preamble classes, applied to the
// MAC's power table when both are below 255. The quiet mode is kept in the
// pdev and programmed into the MAC. The coexistence mark of a TID (bit 10
// of its TID word) is copied into its transmit flag bit 3, or cleared with
// it; both return the TID, or null when the peer has none of that number.
void tx_send_set_alt_params(wal_pdev* pdev, uint8_t a, uint8_t b);
void wal_pdev_set_quiet_mode(wal_pdev* pdev, uint32_t value);
// The quiet mode of the MAC that serves the lower-MAC vdev (1 on, 0 off).
void wal_vdev_set_quiet_mode(wal_vdev* vdev, uint32_t on);
wal_peer_tid* wal_tid_sync_coex_mark(wal_peer* peer, uint32_t tid);
wal_peer_tid* wal_tid_clear_coex_mark(wal_peer* peer, uint32_t tid);
// The status word of each of the four queue records the pdev's transmit
// context indexes, in their order (all 0 when the pdev has none).
void tx_send_get_queue_status_words(const wal_pdev* pdev, uint32_t out[4]);

// ---- per-vdev contexts of the transmit modules (the vdev attach and detach) ----------
struct wal_tx_de_ctxt;
struct wal_tx_flow;
// The data-engine contexts, one per possible vdev (the SoC attach).
void wal_tx_de_module_init(uint32_t max_vdevs);
// The vdev's data-engine context (its lookup cache) and its release.
wal_tx_de_ctxt* wal_tx_de_ctxt_attach(wal_vdev* vdev);
void wal_tx_de_ctxt_detach(wal_tx_de_ctxt* ctx);
// The vdev's flow record from the flow-control context's pool, and its release.
wal_tx_flow* wal_tx_flow_ctrl_create_flow(void* flow_ctrl, wal_vdev* vdev, uint32_t vdev_id);
void wal_tx_flow_ctrl_delete_flow(wal_tx_flow* flow);
// The vdev's flush state and its release.
void* wal_tx_flush_vdev_init(wal_vdev* vdev);
void wal_tx_flush_vdev_free(void* ctx);

// ---- transmit settings of the pdev parameters ---------------------------------------------
// The host's DSCP-to-TID map command as the classification takes it: the
// selector word (a pdev index or a vdev id) and the TID of each DSCP.
enum : uint32_t { WAL_TX_DSCP_VALUES = 64 };
struct wal_tx_dscp_map_cmd {
  uint32_t selector;
  uint32_t tid[WAL_TX_DSCP_VALUES];
};
// Sets the pdev's DSCP-to-TID map (every vdev of the pdev) from the command.
void wal_tx_de_setup_dscp_mapping(wal_pdev* pdev, const wal_tx_dscp_map_cmd* cmd);
// The burst TXOP mode (flag bit 0: 10000 microseconds, else 0).
void wal_tx_send_set_burst_txop_mode(wal_pdev* pdev, uint32_t flags);
// The scheduler hold mode (pdev parameter 18).
void wal_tx_send_set_sched_hold_mode(wal_pdev* pdev, uint32_t mode);
// A word of the pdev's transmit scheduler context (pdev parameter 45).
void wal_tx_sched_set_cfg_word(wal_pdev* pdev, uint32_t value);
// A transmit-path setting shared by every pdev (pdev parameter 61).
void wal_tx_set_shared_cfg(uint32_t value);

// ---- transmit debug commands (zn_wal_tx_dbg.cpp) ---------------------------------------
// Unit-test module 0x44: two arguments {7, on} switch the ingress trace;
// three arguments {command, a, b}: 1 delayed scheduling, 2 a pdev's
// coexistence scheduler-pause mode, 3 the WDI statistics, 4 a pdev's burst
// TXOP, 5 the reorder path's packet-info flag, 6 the data-stall mode of
// every pdev. Anything else is logged and ignored.
enum : uint32_t { WAL_TX_UT_MODULE = 0x44 };
void wal_tx_unit_test(uint32_t arg_count, const uint32_t* args, uint32_t vdev_id);
// Data-stall debug mode `mode` with `value` for one pdev; refused (logged)
// for an up vdev `vdev_id` that is not a station vdev.
void wal_tx_dbg_data_stall(wal_pdev* pdev, uint32_t pdev_index, uint32_t mode, uint32_t value, uint32_t vdev_id);
// Set by command 5: the reorder path marks its packet-info records 0x1080.
extern uint32_t g_wal_tx_dbg_rx_pktinfo_flag;
// What the debug commands reach outside the transmit path, registered by
// the device layer: the receive context's data-stall copy, the WDI
// statistics blocks (block 1 transmit, 2 receive; op 0 clear, 1 dump) and
// the coexistence PA-mute request (mac, cmd, a, b, t, client), which returns
// 0 when it was posted to the PA thread: the caller then waits at the
// coexistence barrier until the PA thread has run it. An empty slot does
// nothing.
struct wal_tx_dbg_ops {
  void (*rx_data_stall_mode)(wal_pdev* pdev, uint32_t mode);
  void (*wdi_stats)(uint32_t block, uint32_t op);
  uint32_t (*pa_mute_request)(uint8_t mac, uint32_t cmd, uint8_t a, uint8_t b, uint32_t t, uint8_t client);
};
void wal_tx_dbg_register_ops(const wal_tx_dbg_ops* ops);
