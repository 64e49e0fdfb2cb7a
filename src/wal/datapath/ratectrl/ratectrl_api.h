// Rate control of the lower-MAC data path.
#pragma once
#include <stdint.h>
#include <stddef.h>
enum : uint32_t {
  TX_RATE_REC_BYTES = 124,
  TX_RATE_REC_CLEARED = 112,        // bytes cleared at each sub-sequence start
  TX_RATE_SERIES = 2,
  TX_RATE_BWS = 4,
};

#include "wal/core/obj/wal_peer.h"
#include "wal/datapath/ratectrl/wal_rc.h"

struct wal_peer;
struct rc_peer_state;

// ---- records ----------------------------------------------------------------------------
enum : uint32_t {
  RC_MODES = 7,                 // legacy, HT20, HT40, VHT20, VHT40, VHT80, VHT160
  RC_BWS = 4,                   // 20, 40, 80, 160 MHz
  RC_NSS = 2,
  RC_RATES = 124,
  RC_LEGACY_RATES = 12,
  RC_HT_PER_NSS = 8,
  RC_VHT_PER_NSS = 10,
  RC_PHY_MODE_MAX = 15,
  RC_NONE = 255,                // no rate index, probe or limit
  RC_INTERVAL_RESET = 100,      // ms: probe interval after a reset
  RC_INIT_OK = 0,
  RC_INIT_NO_MEMORY = 2,
  RC_PEER_TYPE_HIDDEN = 0x81,   // peer types without rate state: 0x81 and 3, and
  RC_PEER_TYPE_3 = 3,           // type 1 (the vdev's own peer) on vdev types 2 and 6
  RC_PEER_TYPE_OWN = 1,
  RC_VDEV_TYPE_AP = 2,
  RC_VDEV_TYPE_NDI = 6,
};

// The learning state of a peer on one channel.
struct rc_state {
  uint8_t bw_probe_mask;                    // bit k: a probe of bandwidth k pending
  uint8_t prot_failed;                      // an RTS exchange failed
  uint8_t rts_bl_state;                     // 0 RTS and VHT RTS, 1 legacy RTS only, 2 none
  uint32_t rts_leg_fail, rts_vht_fail;
  uint8_t disallow_count;
  uint32_t last_disallow_ms;
  uint8_t per[RC_RATES];                    // percent by rate index
  uint8_t probe_rix[RC_BWS];                // 255 none
  int8_t probe_credit[RC_BWS];
  uint8_t last_probe_rix;
  uint8_t fail_count[RC_BWS][RC_NSS];
  uint8_t rate_max[RC_BWS][RC_NSS];         // highest rate index allowed
  uint32_t probe_ts[RC_BWS][RC_NSS];        // ms: the next probe at ts + interval
  uint16_t probe_interval[RC_BWS][RC_NSS];  // ms
  uint8_t best_rate[RC_BWS];
};
// The peer's valid rates: mask per mode, count per mode and stream, and the
// lists by ascending kb/s.
struct rc_valid_rates {
  uint32_t mask[RC_MODES];
  uint8_t count[RC_MODES][RC_NSS];
  uint8_t legacy[RC_LEGACY_RATES];
  uint8_t ht20[RC_NSS][RC_HT_PER_NSS];
  uint8_t ht40[RC_NSS][RC_HT_PER_NSS];
  uint8_t vht20[RC_NSS][RC_VHT_PER_NSS];
  uint8_t vht40[RC_NSS][RC_VHT_PER_NSS];
  uint8_t vht80[RC_NSS][RC_VHT_PER_NSS];
  uint8_t vht160[RC_NSS][RC_VHT_PER_NSS];
};

// Rate-control state of a vdev.
struct rate_vdev_ctxt {
  const void* rate_table;
  uint32_t eff_mask[RC_MODES];              // effective masks by mode
  uint32_t cfg_mask[RC_MODES];              // configured by the host
  uint32_t sgi_ht_mcs, sgi_vht_mcs;         // MCS sent with a short guard interval
  uint32_t ht_limit[RC_NSS], vht_limit[RC_NSS];
  uint32_t ht_limit2[RC_NSS], vht_limit2[RC_NSS];  // narrowed by the coexistence request
  void* vdev;
  uint8_t sgi_per_limit;
  uint8_t max_nss;
  uint8_t mgmt_rix, alt_rix, rts_rix;
  uint8_t rts_counts[4];                    // PPDUs and failures at the management, then the alternate rix
  uint8_t subtype, type;
  uint32_t third;
  // Green transmit.
  uint32_t gtx_mask[4];                     // legacy, HT, VHT20-80, VHT160
  uint64_t user_gtx_mask;
  uint8_t gtx_per_threshold, gtx_per_margin, gtx_tpc_step, gtx_tpc_min, gtx_tpc_min_11b, gtx_bw_mask;
  // The settings' generation: a new value at each change of the masks,
  // limits, stream count and management, alternate and RTS rates above
  // (rc_vdev_settings_changed). A peer's kept run holds only while it is
  // the one the run was made with.
  uint32_t gen;
};
// Every writer of a vdev's settings the finder reads (the fields from
// eff_mask to rts_rix) calls this after writing them: it gives the vdev a
// generation no earlier state of any vdev had.
void rc_vdev_settings_changed(rate_vdev_ctxt* vc);

// A peer's rate node on one channel. The home node links the second one.
struct rate_node {
  rc_peer_state* rc;                        // null: the peer keeps no rate state
  void* peer;
  uint32_t flags;                           // capability flags: bit 12 HT, 13 40 MHz, 25 VHT, 26 80 MHz, 30 160 MHz
  uint8_t ss_mask;
  uint8_t nss;
  uint8_t nss160;                           // 0: as nss
  uint8_t phy_mode;                         // 0-15
  uint16_t ht_mcs;                          // a bitmap byte per stream
  uint16_t vht_mcs_map;                     // two bits per stream
  uint16_t legacy_set;                      // 12 bits in rate-table order
  uint8_t vht_limits;                       // low nibble: VHT MCS below it only
  uint16_t ht_cap;
  uint32_t vht_cap;
  uint8_t bf_setup;
  int8_t fixed_rix;                         // -1 none
  uint8_t fixed_flag;
  uint16_t chan_mhz;
  uint16_t node_mhz;                        // 0: not bound to a channel
  rate_node* home;                          // the peer's home node (itself for the home node)
  rate_node* second;                        // the home node's second node, or null
  uint8_t no_cck;                           // raised when no CCK rate is usable: legacy scans ignore rateMax
  // What the request handler keeps of its requests.
  uint8_t active_nss;
  uint8_t nss_limit;
  uint32_t fixed_value;
  uint8_t mode;
  uint32_t updates;                         // node updates
  uint32_t last_reason;
};

// A candidate rate of a bandwidth and its value / 102400.
struct rc_candidate {
  uint8_t rix;
  uint16_t value;
};
// The best rate of a bandwidth: the chosen rate index and the candidates,
// highest value first (one per stream count that found a rate).
struct rc_best_rate {
  uint8_t rix;
  uint8_t count;
  rc_candidate cand[RC_NSS];
};
// What the rate finder read and wrote in its last run, kept so that an
// update that changed none of it (a steady peer at its best rate) writes
// the same schedule again without searching: the learned state after the
// run, the node, WAL vdev and pdev settings the run reads, the vdev
// settings' generation, and the schedule (the association set-up, which
// rewrites the valid rates, drops it). The update reports what it changes
// of the learned state since (rc_peer_state::memo_chg), each writer of a
// vdev's settings renews its generation. A run that probed, locked a bandwidth out,
// chose an RTS rate or may start a beamforming probe is not kept, and a
// kept run holds only up to the first time at which a probe could start.
// PER and probe-credit changes that leave what the run read of them (each
// visited bandwidth's best rate, the PER limits' sides, the credit for a
// rate probe) as it was keep it too. When only its time is up (a probe may
// be due), the search takes the visited bandwidths' masks, best rates and
// entries without a probe from it.
enum : uint32_t {
  RC_MEMO_NODE_BYTES = offsetof(rate_node, fixed_flag) + 1 - offsetof(rate_node, flags),
  RC_MEMO_PDEV_BYTES = 16,      // the pdev's bandwidth, chain-mask, stream and legacy-restriction settings
};
// The best rate of a bandwidth as the last search found it, with what the
// search read: the mode, its usable mask, the bandwidth's ceilings and the
// PERs of the mode's rates.
struct rc_best_keep {
  uint8_t ok;
  uint8_t mode;
  uint8_t no_cck;
  uint8_t rate_max[RC_NSS];
  uint32_t mask;
  uint8_t per[2 * RC_VHT_PER_NSS];
  rc_best_rate best;
};
struct rc_find_memo {
  rc_best_keep best[RC_BWS];
  uint8_t ok;                   // the run below can be repeated as it is
  uint8_t no_cck;
  uint8_t sgi;
  uint8_t first_bw;             // the bandwidth of the schedule's first entry
  uint8_t wal_vdev[3];          // mode byte, widest bandwidth, beamforming byte
  uint8_t pdev[RC_MEMO_PDEV_BYTES];
  uint32_t until;               // ms: the run repeats as it is up to this time
  rc_sched sched;
  const rate_vdev_ctxt* vc;      // the vdev settings the run read, and their generation
  uint32_t vdev_gen;
  uint8_t node[RC_MEMO_NODE_BYTES];
  rc_state state;
};

// Rate state of one node.
struct rc_peer_state {
  rc_state state;
  // Beamforming probe.
  uint64_t bf_sm;                           // the machine's instance word
  uint8_t bf_probe_per;
  uint8_t bf_probe_rix[RC_BWS];
  uint32_t bf_bw;
  uint16_t bf_probe_interval;               // ms
  uint32_t bf_last_probe_ms;
  uint8_t bf_flags;
  uint8_t sgi;                              // bit 0 HT20/VHT20, 1 HT40/VHT40, 2 VHT80, 3 VHT160
  rc_valid_rates valid;
  uint32_t max_ht_mcs, max_vht_mcs;         // 255 no limit
  // Green transmit by bandwidth.
  uint32_t gtx_packets[RC_BWS];
  uint8_t gtx_ref_per[RC_BWS];
  uint8_t gtx_cck_floor[RC_BWS];
  uint8_t gtx_rpower_per[RC_BWS];
  rc_find_memo memo;
  // What the update changed of the learned state since the kept run was
  // made or last held (RC_MEMO_CHG_*): the kept-run check tests these
  // instead of comparing the state with the kept run's copy.
  uint8_t memo_chg;
  // The row of the last result's rate code and bandwidth code (the rate
  // table is constant): a steady peer's results repeat the same pair.
  uint8_t code_ok;
  uint8_t code;
  uint8_t code_bw;
  uint8_t code_rix;
};

// What an update changed of a peer's learned state (rc_peer_state::memo_chg).
enum : uint32_t {
  RC_MEMO_CHG_PER = (1u << RC_MODES) - 1,   // bit m: a PER of mode m's rows
  RC_MEMO_CHG_OTHER = 1u << 7,              // anything else the finder reads: ceilings, probe times and
                                            // intervals, best rates, bandwidth probes, protection and RTS state
};
static_assert(RC_MODES <= 7, "a PER bit per mode below the other bit");

// The peer rate parameters the association builds (28 bytes).
struct rate_peer_params {
  uint32_t peer_flags;
  uint8_t ss_mask;
  uint8_t nss;
  uint8_t nss160;
  uint8_t phy_mode;
  uint16_t ht_mcs;
  uint16_t vht_mcs_map;
  uint16_t legacy_set;
  uint8_t vht_limits;
  uint8_t pad0;
  uint16_t ht_cap;
  uint16_t pad1;
  uint32_t vht_cap;
  uint16_t pad2;
  uint16_t mhz;
};
static_assert(sizeof(rate_peer_params) == 28, "the peer rate parameters are 28 bytes");

// ---- life cycle -------------------------------------------------------------------------
// Device set-up at WMI init: the pools for `vdevs` vdevs and `peers` peers
// (`reserved` of them keep no rate state). 0, or 2 without memory.
// Installs the update hook of each of the `n_pdevs` WAL pdevs and creates
// the beamforming-probe machine.
int RATE_PdevInit(void* device, uint32_t vdevs, uint32_t peers, uint32_t reserved, wal_pdev* const* pdevs = nullptr,
                  uint32_t n_pdevs = 0);
// The device's rate-control memory is set up.
bool RATE_PdevReady();
// The vdev's rate state (`ctx` reused when set); its type, subtype and third byte.
rate_vdev_ctxt* RATE_VdevInit(void* vdev, rate_vdev_ctxt* ctx, uint32_t type, uint32_t subtype, uint32_t third);
void RATE_vdev_ctxt_free(rate_vdev_ctxt* ctx);
// True for a peer that keeps no rate state.
bool rc_peer_has_no_node(uint32_t peer_type, uint32_t vdev_type);
// The peer's home node, made its current node (`cur` reused when set); null
// for a peer without rate state.
rate_node* RATE_NodeInit(void* peer, rate_node* cur, uint32_t peer_type, uint32_t vdev_type);
void rc_peer_state_init(rate_node* node, void* peer, rate_vdev_ctxt* vctx);
// Frees the peer's nodes (`cur` its current node); *cur becomes null.
void RATE_peer_ctxt_free(void* peer, rate_node** cur);
rate_node* RATE_NodeFindByFreq(rate_node* cur, uint16_t mhz);
// The node bound to `mhz`, binding an unbound one or making the second node.
rate_node* RATE_NodeInit_OffChan(rate_node* cur, uint16_t mhz);
void RATE_NodeDeinit_OffChan(rate_node* cur, uint16_t mhz);
uint32_t RATE_NodeGetRateNodeIdx(const rate_node* cur, const rate_node* node);
// Makes the node bound to `mhz` current (*cur) and swaps the WAL peer's
// schedules so that the saved slot holds the schedule of the other node.
void RATE_NodeSwap(rate_node** cur, wal_peer* wal, uint16_t mhz);
void RATE_CopyPeerRateInfo(const rate_node* cur, uint8_t out[RC_BWS * RC_NSS]);
rc_state* rc_mode_to_rc_state(uint32_t mode, rc_peer_state* ps);
// Copies the association's parameters into the node; -1 when refused (a
// PHY mode above 15), stream fields bounded to what rate control handles.
int rc_node_copy_params(rate_node* node, const rate_peer_params* p);

// ---- selection ------------------------------------------------------------------------
// Stream index (0, 1) of a rate index; MCS within its stream.
uint32_t rc_get_nss_idx_from_rix(uint32_t rix);
// The stream index an HT or VHT row's stream flags give (bit 1: two
// streams): rc_get_nss_idx_from_rix's answer for a row already looked up.
inline uint32_t rc_row_nss_idx(uint32_t stream_info) { return (stream_info >> 1) & 1; }
uint32_t rc_mcs_of_rix(uint32_t rix);
// The rate index from `start` to 11 in `mask` with the lowest kb/s (ties:
// the lower index); 255 when none.
uint8_t rc_lowest_legacy_rix(uint32_t start, uint32_t mask, const void* table);
// The valid list of (mode 0-6, stream 0-1); null for the legacy mode's stream 1.
const uint8_t* rc_get_valid_rates(const rc_valid_rates* valid, uint32_t mode, uint32_t stream);
// The usable mask of mode `m` (bit b: first rate of the mode + b), with the
// pdev's maximum stream count.
uint32_t rc_get_peer_valid_rc_mask(const rate_vdev_ctxt* vc, const rate_node* node, uint32_t pdev_max_nss, uint32_t m);
// The lowest usable rate of mode `m`; the peer's lowest legacy rate when
// the mode has none.
uint8_t rcGetLowestValidTxMcsForBW(const rate_vdev_ctxt* vc, const rate_node* node, uint32_t pdev_max_nss, uint32_t m);
// The pdev's legacy-rate restriction is on: the last requester that lifted
// its block gave a non-zero CCK-allowed value, and its legacy mask applies.
bool rc_legacy_restricted(const wal_pdev* pdev);
// The peer's usable legacy mask under the pdev's legacy-rate restriction
// and its slowest rate (255 none). Clears the node's no-CCK flag; without a
// restriction nothing else is written. Under it the mask is both sources'
// masks and the node's and vdev's legacy masks; when that is empty the
// no-CCK flag is raised and the node's legacy rates (within the sources'
// masks when they share any) are used.
void RATE_GetMinValidCckRate(const wal_pdev* pdev, const rate_vdev_ctxt* vc, rate_node* node, uint32_t* mask,
                             uint8_t* rix);
// The peer's lowest legacy rate (usable legacy mask, else its legacy rate
// set, else the vdev's management rate).
uint8_t rc_peer_lowest_legacy(const rate_vdev_ctxt* vc, const rate_node* node);
// The best rate of mode `m` by (100 - PER) x expected throughput.
rc_best_rate GetBestRate(const rate_vdev_ctxt* vc, const rate_node* node, uint32_t pdev_max_nss, uint32_t m);
// The RTS rate for a data rate of `data_kbps` (255: none), from the vdev's
// four RTS counters every 16 PPDUs.
uint8_t rc_select_rts_rix(rate_vdev_ctxt* vc, uint32_t data_kbps);

// Builds the peer's rate schedule from its learned state (one entry per
// bandwidth, narrowest first) and writes it into the WAL peer; `now` in ms.
struct wal_vdev;
void rcRateFind(wal_pdev* pdev, wal_vdev* wal_vdev, wal_peer* wal_peer, rate_vdev_ctxt* vc, rate_node* node, uint32_t now);
// The rate finder after a transmit result: the last run's schedule again
// when nothing it read has changed and no probe can start yet, else
// rcRateFind. `dbg`: the update's debug record the schedule goes into
// (null: none).
void rc_rate_find_after_update(wal_pdev* pdev, wal_vdev* wal_vdev, wal_peer* wal_peer, rate_vdev_ctxt* vc,
                               rate_node* node, uint32_t now, uint8_t* dbg = nullptr);
// Debug switch: non-zero makes every search run in full (nothing kept is used).
extern uint32_t g_rc_find_memo_off;
// Non-zero keeps every entry at full power (green transmit off).
extern uint8_t g_rc_gtx_override;

// ---- update from transmit results -----------------------------------------------------------
// One per-try result of a PPDU (52 bytes), filled by the transmit completion.
enum : uint32_t {
  RC_RES_F_NO_PROT_RESP = 1u << 18,   // not delivered: no response after the protection exchange
  RC_RES_F_RTS_FAILED = 1u << 20,
  RC_RES_F_RTS_VHT = 1u << 23,        // RTS with dynamic-bandwidth signalling
  RC_RES_F_CTS_SELF = 1u << 24,
  RC_RES_F_RTS_LEGACY = 1u << 25,
  RC_RES_F_UNUSABLE = 3u << 26,
  RC_RES_F_PROT_SENT = RC_RES_F_RTS_VHT | RC_RES_F_CTS_SELF | RC_RES_F_RTS_LEGACY,
  RC_UPDATE_MAX_RECS = 2,
  RC_UPDATE_KIND_ABORT = 1,           // the schedule's probes produced no result
};
struct rc_result_rec {
  uint8_t rate_code;
  uint8_t rate_flags;                 // bits 5-6 bandwidth code
  uint8_t pad0[2];
  uint32_t flags;                     // RC_RES_F_*
  uint32_t sent;                      // MPDUs sent in the last try (low 8 bits)
  uint32_t tries;
  uint32_t failed;                    // MPDUs failed in the last try (low 8 bits)
  uint32_t word5;
  uint32_t time_ms;                   // completion time
  uint32_t end_probes;                // non-zero ends the peer's probes
  uint8_t rest[20];
};
static_assert(sizeof(rc_result_rec) == 52 && offsetof(rc_result_rec, flags) == 4 &&
                  offsetof(rc_result_rec, time_ms) == 24 && offsetof(rc_result_rec, end_probes) == 28,
              "a rate result record is 52 bytes");
// What the PPDU's rate summary tells the update.
struct rc_rate_summary {
  uint8_t pad0[32];
  int16_t bl_only;                    // negative: run only the RTS black-list step
  uint8_t pad1[22];
  int8_t gtx_reduced[RC_BWS];         // negative: the bandwidth's entry went at reduced power
  uint8_t pad2[41];
  uint8_t rts_rix;                    // the RTS rate used
  uint8_t pad3[2];
};
static_assert(offsetof(rc_rate_summary, bl_only) == 32 && offsetof(rc_rate_summary, gtx_reduced) == 56 &&
                  offsetof(rc_rate_summary, rts_rix) == 101,
              "the rate summary's fields the update reads");
// The rate status of a PPDU handed to the pdev's update hook.
struct rc_update_status {
  uint32_t count;                     // result records, 0-2
  uint8_t kind;                       // RC_UPDATE_KIND_ABORT or 0
  uint8_t pad0[3];
  uint32_t mode;                      // rate-control mode 0 or 1
  uint32_t pad1;
  rc_result_rec rec[RC_UPDATE_MAX_RECS];
  uint8_t pad2[16];
  uint8_t no_find;                    // non-zero: no rate find after this update
  uint8_t pad3[3];
  const rc_rate_summary* summary;     // may be null
};
static_assert(offsetof(rc_update_status, rec) == 16 && offsetof(rc_update_status, no_find) == 136,
              "the rate status's fields");
// The pdev's transmit-completion rate hook.
struct wal_peer_tid;
using rc_update_hook_fn = void (*)(wal_pdev* pdev, wal_peer_tid* tid, const rc_update_status* status);
// The state one result works on.
struct rc_update_ctx {
  rc_valid_rates* valid;
  rc_state* s;
  uint32_t mode;
  wal_pdev* pdev;
  wal_vdev* wv;
  wal_peer* wp;
};
// The upper MAC's answer to "which node and vdev context does this WAL peer
// use": false when the peer or its vdev is gone or keeps no rate state.
using rc_peer_lookup_fn = bool (*)(wal_peer* wp, rate_node** node, rate_vdev_ctxt** vc);
void RATE_register_peer_lookup(rc_peer_lookup_fn fn);
void RATE_Update_handler(wal_pdev* pdev, wal_peer_tid* tid, const rc_update_status* status);
void rcUpdate_HT(rate_vdev_ctxt* vc, rate_node* node, rc_update_ctx* ctx, const rc_result_rec* rec,
                 const rc_rate_summary* summary, uint32_t kind);
void rc_rts_bl_update(rc_peer_state* ps, wal_vdev* wv, uint32_t mode, const rc_result_rec* rec);
bool rc_any_probe_pending(const rc_update_ctx* ctx);
uint32_t rc_txbf_allowed(const wal_vdev* wv, const rate_node* node, uint32_t* flag);
void rc_txbf_probe_done(rate_node* node, uint32_t better);
// Arms a beamforming probe of bandwidth `bw` (the rate finder, once per
// bandwidth); *probe_rix in: a probe already chosen this run (255 none),
// out: the probe. 1 when it armed one.
uint32_t rcStartTxbfProbe(const wal_vdev* wv, rate_node* node, rc_update_ctx* ctx, uint8_t* probe_rix, uint32_t stream,
                          uint32_t mask, uint32_t bw, uint32_t now);
// The excessive-retry limits (low bytes of `value`: bits 0-7 the first,
// 16-23 the second, which applies while coexistence is active).
void rc_set_xretry_limits(uint32_t value);
// The coexistence flag byte the excessive-retry limit follows (null: none).
void rc_set_coex_state(const uint8_t* flag);
// Debug switches of the rate-control logs.
extern uint32_t g_rc_rts_dbg, g_rc_rate_dbg, g_rc_log, g_rc_update_log;

// Packet information of the update: the rate-update record (type 7, one
// per result record, while type bit 128 is on) and the rate-update debug
// record (type 6, once per update, while type bit 64 is on). The SoC's
// packet-information functions are registered by the layer above (the
// records are not written while none are).
enum : uint32_t {
  RC_PKT_INFO_UPDATE = 7,
  RC_PKT_INFO_DBG = 6,
  RC_PKT_INFO_UPDATE_BIT = 1u << RC_PKT_INFO_UPDATE,
  RC_PKT_INFO_DBG_BIT = 1u << RC_PKT_INFO_DBG,
  RC_UPDATE_REC_BYTES = 52,
  RC_DBG_REC_BYTES = 36,
};
using rc_pkt_info_enabled_fn = int (*)(uint32_t type_mask);
using rc_pkt_info_copy_fn = bool (*)(uint32_t type, const void* data, uint32_t length, uint32_t flags, uint32_t tag,
                                     uint32_t mac_id);
void RATE_register_pkt_info(rc_pkt_info_enabled_fn enabled, rc_pkt_info_copy_fn copy);
// The rate-update debug record, one per pdev (each pdev's updates run on
// its own transmit thread), given to the finder by an update that writes
// it: the finder's schedule by `rc_update_dbg_fill`.
enum : uint32_t { RC_DBG_RECORDS = 2 };
extern uint8_t g_rc_update_dbg[RC_DBG_RECORDS][RC_DBG_REC_BYTES];
void rc_update_dbg_fill(uint8_t* dbg, const rc_sched& sch);
// Probes found in flight without a probe in the active schedule.
extern uint32_t g_rc_stale_probes;

// Rate-control request codes.
enum : uint32_t {
  RATE_REQ_ASSOC = 0, RATE_REQ_UPDATE = 1, RATE_REQ_BW = 2, RATE_REQ_NSS = 3, RATE_REQ_CHAINMASK = 4,
  RATE_REQ_FIXED = 5, RATE_REQ_MODE = 6, RATE_REQ_UPDATE8 = 8, RATE_REQ_SWAP = 9, RATE_REQ_CCK = 11,
  RATE_REQ_MIN_MCS = 13,
  RATE_THREAD_MSG_CTRL = 73,
};
// The request {code, peer, value}; code 0 is followed by the assoc's parameters.
struct rate_ctrl_req {
  uint32_t code;
  void* peer;
  uint32_t value;
  void* pdev;                  // codes 11 and 13: the lower-MAC pdev
  uint32_t enable, mask;       // code 11
  rate_peer_params params;     // code 0
};
// Rebuilds the node from the parameters (null: the node's own) for
// `reason`, then the peer's schedule; refused parameters change nothing.
void RATE_NodeUpdate(wal_peer* wal_peer, rate_vdev_ctxt* vc, rate_node* node, const rate_peer_params* params,
                     uint32_t reason);
// ---- association set-up ----
// Everything the learning needs from the node's capabilities.
void rcSibUpdate(rate_vdev_ctxt* vc, rate_node* node, wal_vdev* wal_vdev);
// ORs the 64-bit {hi, lo} shifted by stream x bits into the 128-bit map;
// a stream above 2 is refused.
void mcs_map_set(uint32_t stream, uint32_t bits, uint32_t lo, uint32_t hi, uint64_t map[2]);
void rc_set_sgi_flags(rc_peer_state* ps, uint32_t cap, uint32_t kind);
uint32_t rc_mode_applies(const rate_vdev_ctxt* vc, const wal_vdev* wal_vdev, const rate_node* node, uint32_t mode);
void rc_set_txbf_cfg(rate_node* node, uint32_t streams, uint32_t bw, uint32_t which);
// The lowest basic rate common to the vdev and the node: a rate code, 255 none.
uint8_t rc_get_lowest_basic_rate(const rate_vdev_ctxt* vc, const rate_node* node);
// The lowest OFDM rate code of the node (or of the vdev without node); 255 none.
uint8_t rc_lowest_legacy_code(const rate_vdev_ctxt* vc, const rate_node* node);
// The legacy rate code of exactly `kbps`, else -1.
int32_t rc_legacy_code_by_kbps(uint32_t kbps);
// The host's per-vdev masks: type 0 legacy, 1 HT and 2 VHT stream limits.
void rc_vdev_set_rate_mask(rate_vdev_ctxt* vc, uint32_t type, uint32_t mask);
// Vdev parameter: type in bits 24-31, stream count 16-23, mask 0-15; 0, or
// -1 for a stream count other than 1 and 2 (nothing changes).
int rc_vdev_set_param_mask(rate_vdev_ctxt* vc, uint32_t value);
// The vdev's management rate (code 255: chosen from the BSS peer's basic
// rates or the band), which the RTS rate starts from, and the alternate
// protection rate.
void rc_vdev_set_mgmt_rate(rate_vdev_ctxt* vc, const rate_node* bss_node, uint32_t code, uint16_t chan_mhz);
void rc_alt_prot_rix(rate_vdev_ctxt* vc, const rate_node* bss_node, uint16_t chan_mhz);
// A power-debug fixed rate (a rate index within the PHY mode's family) for
// a peer of `phy_mode`: the rate when it fits, -1 (clear) when not,
// RC_FIXED_NO_PHY for a PHY mode above 15 (nothing to send).
enum : int32_t { RC_FIXED_NO_PHY = -2 };
int32_t rc_fixed_rate_for_phy_mode(uint32_t phy_mode, int32_t rate);
// The power-debug fixed rate of vdev `vdev_id`'s BSS peer (a station vdev
// of subtype 0): posts request 5 with the rate, or -1 when it does not fit.
void RATE_set_fixed_rate(uint32_t vdev_id, int32_t rate);
// The node's parameters, as the association gave them.
void rc_node_to_params(rate_peer_params* p, const rate_node* node);
// The coexistence request's MCS floor: the vdev's second set of
// per-stream limit masks drops the MCS below `mcs` in each stream (from
// the full sets: 0 lifts the limit).
void rc_vdev_set_coex_min_mcs(rate_vdev_ctxt* vc, uint32_t mcs);
// The vdev's stream limit: 1 or 2, ignored for vdev type 3.
void rc_vdev_set_max_nss(rate_vdev_ctxt* vc, uint32_t vdev_type, uint32_t nss);
// Posts the request as thread message 73 to thread `thread` (the pdev's
// transmit thread, which owns rate control); run in place without threads.
// 0, or -1 when the thread's message ring is full (nothing posted).
int RATE_SendCtrlMsg(uint32_t thread, const rate_ctrl_req* req);
// The legacy-rate mask a coexistence restriction with minimum `min_rix` allows.
uint16_t rc_coex_legacy_mask(uint32_t enable, uint32_t min_rix);
// Restricts (enable 1) or frees (0) the pdev's legacy rates for requester
// `source` (0-1): posts request 11; 0 when the pdev has no vdev or nothing
// was posted, else 1.
uint32_t RATE_Pdev_Coex_Limit_Rates(wal_pdev* pdev, uint32_t source, uint32_t enable, uint32_t min_rix);
// The registered peer lookup (false without one).
bool rc_lookup_peer(wal_peer* wp, rate_node** node, rate_vdev_ctxt** vc);

// ---- the beamforming-probe machine ----
enum : uint8_t {
  RC_TXBF_OFF = 0,
  RC_TXBF_PROBE_OFF = 1,     // on, trying without
  RC_TXBF_ON = 2,
  RC_TXBF_PROBE_ON = 3,      // off, trying with
};
enum : uint16_t {
  RC_TXBF_EVT_REFRESH = 0,
  RC_TXBF_EVT_START = 1,
  RC_TXBF_EVT_RESULT = 2,    // data: u32 verdict, non-zero when the probed setting was better
  RC_TXBF_EVT_OFF = 3,
  RC_TXBF_EVT_OFF2 = 4,
};
void rc_sm_create(void* device);
void rc_sm_instance_init(rate_node* node);
void rc_sm_dispatch(rate_node* node, uint16_t event, uint16_t len, void* data);
void rc_sm_transition(rate_node* node, uint8_t state);

// ---- rate control's settings of an upper-MAC vdev ---------------------------------------
struct wlan_vdev;
struct wlan_peer;
void wlan_rc_set_max_nss(wlan_vdev* vdev, uint8_t nss);
// The group-cast rates of the vdev after `peer` joined with `params`, or
// left (params null): the BSS peer's node takes the lowest capabilities of
// the vdev's peers and its schedule carries the group-cast rates.
void RATE_GroupCastUpdate(wlan_vdev* vdev, wlan_peer* peer, const rate_peer_params* params);
// Coexistence: limits a station vdev's BSS peer to MCS below `mcs` (0: no
// limit) by request 13 to the peer's transmit thread.
void RATE_Vdev_Coex_Limit_MCS_Rates(wlan_vdev* vdev, uint32_t mcs);
// Green-transmit debug command {logged word, vdev id, command, value}:
// 0 shows the settings, 1 and 2 set the finder's and the update's log bit,
// 3 sets the pdev's green-transmit status; others are refused.
void _RATE_GTX_dbg(const uint32_t args[4]);
void RATE_SetVdevMgmtRate(wlan_vdev* vdev, uint32_t rate);
void wlan_rc_set_class_value(wlan_vdev* vdev, uint32_t cls, uint32_t value);
void wlan_rc_vdev_param(wlan_vdev* vdev, uint32_t a, uint32_t b);

// ---- the per-user rate record of a transmit sequence ------------------------------------------
// Filled by the rate query at each sub-sequence start; the PPDU builder
// and the MAC layer read it. Its first 112 bytes are cleared at the start.
enum : uint32_t {
  TX_RATE_F_SOUNDING = 1u << 0,     // the user needs a steering-matrix update
  TX_RATE_F_SINGLE_PPDU = 1u << 1,  // rate control asks for a single PPDU
  TX_RATE_F_NOT_AGGR = 1u << 2,     // the user is not aggregated
  TX_RATE_F_NSTS_MASK = 3u << 3,    // stream allocation asked for
  TX_RATE_F_BF = 1u << 5,           // the user is beamformed
  TX_RATE_F_AGGR = 1u << 6,         // the user's aggregation bit
  TX_RATE_SERIES_NONE = 255,
  TX_RATE_LEGACY_MAX = 11,          // rate indexes above are HT or VHT
};
struct tx_send_rate_rec {
  uint16_t rate_word[TX_RATE_SERIES][TX_RATE_BWS];
  uint8_t rate_rix[TX_RATE_SERIES][TX_RATE_BWS];
  int8_t power[TX_RATE_SERIES][TX_RATE_BWS];
  uint8_t nss[TX_RATE_SERIES][TX_RATE_BWS];        // spatial streams, 1 based (0: unused)
  uint8_t chain_mask[TX_RATE_SERIES][TX_RATE_BWS];
  uint8_t tries[TX_RATE_SERIES][TX_RATE_BWS];
  uint8_t retry_byte[TX_RATE_SERIES][3];          // the three retry bytes of a series
  uint8_t rate_nibble[TX_RATE_SERIES];            // low nibble of the rate byte, bit 4 set
  uint8_t bw_mask[TX_RATE_SERIES];
  uint8_t max_bw[TX_RATE_SERIES];
  uint8_t n_series;
  uint8_t bw_class;                              // 0 to 3: 20, 40, 80, 160 MHz
  uint8_t max_rix;                               // highest rate index of the series
  uint8_t spare0;
  uint32_t flags;                                // TX_RATE_F_*
  uint32_t cv_handle;                            // steering matrix of the user (0: none)
  // What the rate query copies besides the series: the protection frame's
  // rate index, the short-preamble mark, the limit byte (at least 6), a
  // spare byte, the protection kind (0, or 2 with a VHT rate), the probe
  // rate index and the schedule's last byte.
  uint8_t prot_rix;
  uint8_t short_preamble;
  uint8_t limit;
  uint8_t spare2;
  uint8_t prot_kind;
  uint8_t probe_rix;
  uint8_t sched_extra;
  uint8_t spare3;
  uint8_t cleared_rest[TX_RATE_REC_CLEARED - 88];
  uint8_t series_idx;                            // TX_RATE_SERIES_NONE at the start
  uint8_t retry_count;                           // tries of the user
  uint8_t series_sel;                            // rate-series selector of the PPDU build
  uint8_t spare1;
  uint32_t kept[2];
};
static_assert(sizeof(tx_send_rate_rec) == TX_RATE_REC_BYTES &&
                  offsetof(tx_send_rate_rec, series_idx) == TX_RATE_REC_CLEARED,
              "the rate record is 124 bytes, its first 112 cleared at each start");

struct wal_peer_tid;
// Query flags (the caller's word) and result flags of the rate query.
enum : uint32_t {
  WAL_RC_Q_BCAST = 1u << 0,         // group-addressed: the broadcast rate (else the multicast one)
  WAL_RC_Q_AGGR = 1u << 1,          // aggregation allowed; cleared by most sources
  WAL_RC_Q_GROUP = 1u << 7,         // group-addressed data
  WAL_RC_Q_NON_UNICAST = 3u << 7,   // the non-unicast kinds
  WAL_RC_Q_PROBE = 1u << 9,         // a probe rate is used
  WAL_RC_Q_FC_SHIFT = 16,           // bits 16-31: the frame's frame-control field
  WAL_RC_R_SCHED = 1u << 1,         // rate from the peer's rate schedule
  WAL_RC_R_PROBE = 1u << 2,
  WAL_RC_R_HT = 1u << 4,            // an HT or VHT rate
  WAL_RC_FIXED_NONE = 0xffffffffu,  // no fixed-rate word
  WAL_RC_NON_DATA_TRIES = 16,
};
// A caller's query: its flags, its tries byte (may be null) and the
// fixed-rate word (WAL_RC_FIXED_NONE: none).
struct wal_rc_query {
  uint32_t flags;
  uint8_t* tries;
  uint32_t fixed_rate;
};

// The rate query of a PPDU of `tid`: fills the user's rate record, stores
// the rate table in *table_slot and the result flags; the low byte of the
// result is the chosen rate index (255: none). `query` carries the query
// flags and, in bits 16-31, the frame's frame-control field; the caller's
// tries byte is the record's retry_count. `stream_budget` is the number of
// streams still available to the sequence (at least 1).
uint32_t wal_rc_query_rate_info(wal_pdev* pdev, tx_send_rate_rec* rate, const void** table_slot, wal_peer_tid* tid,
                                uint32_t query, uint32_t* result_flags, uint32_t stream_budget);
// The bandwidth class (0 to 3) of a user's rate record for a sequence: the
// highest bandwidth index of its first series.
uint32_t wal_rc_query_seq_bandwidth(wal_pdev* pdev, const tx_send_rate_rec* rate);
// The sources of the query, each filling the record.
uint32_t wal_rc_query_secondary_rate_info(wal_pdev* pdev, tx_send_rate_rec* rate, const void** table_slot,
                                          wal_peer_tid* tid, wal_rc_query* q, uint32_t* result_flags);
uint8_t wal_rc_peer_get_non_data_rc(wal_peer* peer, wal_vdev* vdev, tx_send_rate_rec* rate, const void** table_slot,
                                    wal_rc_query* q);
// Rate from an MPDU's extended descriptor: `desc` is the descriptor's
// words (words 5 and 6 and the u16 at bytes 26-27 are read).
void zn_wal_tx_query_ext_desc_rate_info(const uint32_t* desc, wal_vdev* vdev, tx_send_rate_rec* rate,
                                        const void** table_slot, wal_rc_query* q);
void wal_rc_fill_fixed_rate_info(wal_vdev* vdev, tx_send_rate_rec* rate, const void** table_slot, uint32_t word);
void wal_rc_vdev_fixed_rate_info(wal_vdev* vdev, tx_send_rate_rec* rate, const void** table_slot, uint32_t peer_word,
                                 uint8_t fixed_rate, uint32_t* result_flags);
// The set bits of the pdev's transmit chain mask as the PHY has it.
uint32_t wal_rc_pdev_tx_chain_count(wal_pdev* pdev);
// The transmit path's lookup of the first queued MPDU of a TID (its
// descriptor words, null when none), registered by the transmit path.
using wal_rc_first_desc_fn = const uint32_t* (*)(wal_peer_tid* tid);
void wal_rc_register_first_desc_op(wal_rc_first_desc_fn fn);
// The transmit path's lookup of the fixed-rate word its sender gave the
// first queued frame of a management TID (WAL_RC_FIXED_NONE: none),
// registered by the transmit path.
using wal_rc_first_fixed_rate_fn = uint32_t (*)(wal_peer_tid* tid);
void wal_rc_register_first_fixed_rate_op(wal_rc_first_fixed_rate_fn fn);
// Probes the queries put on the air, and the last query seen (diagnostics).
extern uint32_t g_wal_rc_probe_count;
extern wal_rc_query g_wal_rc_last_query;

// The largest PPDU in bytes at rate index `rix` of `rate_table` (null: the
// MAC's table) for `duration_us`.
uint32_t wal_rc_get_max_ppdu_len(wal_pdev* pdev, const void* rate_table, uint32_t rix, uint32_t duration_us);
