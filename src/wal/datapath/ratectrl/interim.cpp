// Interim definitions of rate control, until it lands.
#include "wal/datapath/ratectrl/interim.h"

#include <string.h>

#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "whal/whal_rate.h"

// Stands in for the device-level rate-control set-up: success.
int RATE_PdevInit(void*) { return 0; }

// Stands in for rate control's PPDU length limit: the bytes the row's
// long-guard rate carries in the duration, within the A-MPDU ceiling.
uint32_t wal_rc_get_max_ppdu_len(wal_pdev*, const void* rate_table, uint32_t rix, uint32_t duration_us) {
  constexpr uint32_t kAmpduMaxBytes = 65535, kBitsPerByteMs = 8000;
  const auto* rt = rate_table ? static_cast<const whal_rate_table_t*>(rate_table) : &whal_rate_table;
  interim_wal_rc_query.last_len_duration = duration_us;
  if (rix >= rt->rate_count || rix >= WHAL_RATE_COUNT) return 0;
  const uint64_t bytes = (uint64_t)rt->info[rix].kbps * duration_us / kBitsPerByteMs;
  return bytes > kAmpduMaxBytes ? kAmpduMaxBytes : (uint32_t)bytes;
}


WLAN_BSS uint32_t interim_wal_rc_dyn_bw_calls;
WLAN_BSS uint32_t interim_wal_rc_dyn_bw_last;
// Stands in for the dynamic-bandwidth switch: counted, the last value kept.
void wal_rc_enable_dyn_bw(wal_pdev*, uint32_t enable) {
  ++interim_wal_rc_dyn_bw_calls;
  interim_wal_rc_dyn_bw_last = enable;
}

// The vdev's rate-control mode state: one record per lower-MAC vdev, found
// by its address; the block-ack retry threshold a knob.
WLAN_DATA uint32_t interim_wal_rc_ba_sw_retries = 4;

namespace {
constexpr uint32_t INTERIM_RC_VDEVS = 16;
struct interim_rc_vdev {
  void* vdev;
  wal_rc_vdev_mode mode;
};
WLAN_BSS interim_rc_vdev interim_rc_vdevs[INTERIM_RC_VDEVS];
}  // namespace

// Stands in for the lower-MAC vdev's rate-control fields: a zeroed record per vdev.
wal_rc_vdev_mode* wal_rc_vdev_mode_of(void* vdev) {
  if (!vdev) return nullptr;
  interim_rc_vdev* free_rec = nullptr;
  for (interim_rc_vdev& r : interim_rc_vdevs) {
    if (r.vdev == vdev) return &r.mode;
    if (!r.vdev && !free_rec) free_rec = &r;
  }
  if (!free_rec) return nullptr;
  *free_rec = {vdev, {}};
  return &free_rec->mode;
}
// Stands in for the pdev's retry threshold: the knob.
uint32_t wal_rc_pdev_ba_sw_retry_threshold(void*) { return interim_wal_rc_ba_sw_retries; }

// ---- per-peer rate control ------------------------------------------------------------------
// Interim definitions of per-peer rate control: nodes from a fixed table,
// updates and group-cast refreshes counted, requests posted as thread
// message 73 as rate control does.
WLAN_DATA interim_rate_peer_state interim_rate_peer = {0, 0, 0, 0, 0, 0, 0, 0, 0xff};

namespace {
constexpr uint32_t INTERIM_RATE_NODES = 256;
WLAN_BSS rate_node interim_rate_nodes[INTERIM_RATE_NODES];
WLAN_BSS uint8_t interim_rate_node_used[INTERIM_RATE_NODES];
WLAN_BSS uint32_t interim_rate_table[12];
}  // namespace

// Stands in for the node creation: a zeroed node from the table.
rate_node* RATE_NodeInit(void*) {
  for (uint32_t i = 0; i < INTERIM_RATE_NODES; ++i) {
    if (interim_rate_node_used[i]) continue;
    interim_rate_node_used[i] = 1;
    memset(&interim_rate_nodes[i], 0, sizeof interim_rate_nodes[i]);
    ++interim_rate_peer.nodes_live;
    ++interim_rate_peer.node_inits;
    return &interim_rate_nodes[i];
  }
  return nullptr;
}
// Stands in for the peer's rate context release: the node goes back.
void RATE_peer_ctxt_free(void*, rate_node* n) {
  if (!n) return;
  const uint32_t i = (uint32_t)(n - interim_rate_nodes);
  if (i >= INTERIM_RATE_NODES || !interim_rate_node_used[i]) return;
  interim_rate_node_used[i] = 0;
  --interim_rate_peer.nodes_live;
  ++interim_rate_peer.node_frees;
}
// Stands in for the node rebuild: the parameters' stream count and flags
// are taken, the rate table attached, the call counted.
void RATE_NodeUpdate(void*, void*, rate_node* n, const rate_peer_params* p, uint32_t reason) {
  ++interim_rate_peer.updates;
  interim_rate_peer.last_reason = reason;
  if (!n) return;
  if (!n->rate_table) n->rate_table = interim_rate_table;
  if (p) {
    n->flags = p->peer_flags;
    n->nss = p->nss;
    n->ss_mask = p->ss_mask[0];
  }
  ++n->updates;
  n->last_reason = reason;
}
void RATE_GroupCastUpdate(void*, void*, uint32_t) { ++interim_rate_peer.groupcast_updates; }
uint8_t rc_get_lowest_basic_rate(void*, const rate_node*) { return interim_rate_peer.lowest_basic_rate; }
void RATE_NodeSwap(uint16_t) { ++interim_rate_peer.swaps; }

// Stands in for rate control's request queue: the request goes to the
// rate-control thread as thread message 73 (in place without threads).
void RATE_SendCtrlMsg(uint32_t thread, const rate_ctrl_req* req) {
  ++interim_rate_peer.requests_posted;
  if (cmnos_thread_started_count() == 0 || !cmnos_thread_self()) {
    const cmnos_thread_msg_handler& h = g_cmnos_thread_msg_handlers[RATE_THREAD_MSG_CTRL];
    rate_ctrl_req copy = *req;
    if (h.kind == CMNOS_THREAD_MSG_KIND_BUF) h.fn.buf(h.arg, &copy, (uint16_t)sizeof copy);
    return;
  }
  cmnos_thread_ctxt* t = wlan_thread_get(thread);
  void* m = cmnos_thread_msg_buf_alloc(t, RATE_THREAD_MSG_CTRL, sizeof *req);
  memcpy(m, req, sizeof *req);
  cmnos_thread_msg_buf_send(t);
}

// ---- chain masks and the peer's non-data rate -----------------------------------------------
// Stands in for the rate control of a pdev at its attach: nothing yet.
void wal_rc_pdev_init_chainmask(wal_pdev*) {}
WLAN_BSS interim_wal_chan_state interim_wal_chan;
// Stands in for rate control's chain masks of a pdev: the last call kept.
void wal_rc_set_pdev_chainmask(wal_pdev*, uint32_t bands, uint32_t band_word) {
  ++interim_wal_chan.rc_chainmask_sets;
  interim_wal_chan.rc_bands = bands;
  interim_wal_chan.rc_band_word = band_word;
}
// Stands in for rate control's transmit chains: one chain.
uint32_t wal_rc_get_tx_chainmask(wal_pdev*, uint32_t) { return 1; }
uint32_t wal_rc_get_pdev_tx_chainmask_4_rc(wal_pdev*, uint32_t) { return 1; }
// Stands in for the peer's non-data rate: kept in the peer.
void wal_rc_peer_set_non_data_rc(wal_peer* p, uint8_t rate) {
  if (p) p->non_data_rc = rate;
}

// ---- rate query of a transmit sequence -----------------------------------------------------
WLAN_BSS interim_wal_rc_query_state interim_wal_rc_query;
namespace {
constexpr uint8_t kDefaultRix = 4, kTries = 4, kChainMaskOne = 1;
}
// Stands in for the rate query: one 20 MHz series at the knob's rate.
uint32_t wal_rc_query_rate_info(wal_pdev*, tx_send_rate_rec* rate, const void** table_slot, wal_peer_tid*, uint32_t,
                                uint32_t* result_flags, uint32_t stream_budget) {
  interim_wal_rc_query_state& q = interim_wal_rc_query;
  ++q.queries;
  q.last_stream_budget = stream_budget;
  const uint8_t rix = q.rix ? q.rix : kDefaultRix;
  rate->rate_rix[0][0] = rix;
  rate->nss[0][0] = q.nss ? q.nss : 1;
  rate->chain_mask[0][0] = (uint8_t)((kChainMaskOne << rate->nss[0][0]) - 1);  // one chain per stream
  rate->tries[0][0] = kTries;
  rate->bw_mask[0] = 1;
  rate->max_bw[0] = 0;
  rate->n_series = 1;
  rate->bw_class = q.bw_class;
  rate->max_rix = rix;
  rate->flags |= q.flags;
  if (table_slot) *table_slot = nullptr;
  if (result_flags) *result_flags = 0;
  return rix;
}
// Stands in for the sequence bandwidth: the class the query put in the record.
uint32_t wal_rc_query_seq_bandwidth(wal_pdev*, const tx_send_rate_rec* rate) {
  ++interim_wal_rc_query.bw_queries;
  return rate->bw_class;
}
// Stands in for the beamforming layer's steering-matrix lookup: the knob.
uint32_t zn_wal_txbf_query_cv(wal_pdev*, wal_peer*, uint32_t, uint32_t* cv) {
  ++interim_wal_rc_query.cv_queries;
  if (cv) *cv = interim_wal_rc_query.cv_valid ? 1u : 0u;
  return interim_wal_rc_query.cv_valid ? 1u : 0u;
}
