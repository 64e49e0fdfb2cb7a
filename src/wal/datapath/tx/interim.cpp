// Interim definitions of the lower-MAC transmit data path, until it lands.
// For the host data path the interim path takes each host frame, remembers
// its MSDU id and, at the end of each batch, completes the batch with status
// ok on "WLAN TAC0" (a thread message), asking the completion-buffer request
// installed on a pdev for room and reporting through that pdev's completion
// indication, as the lower MAC's completion work does.
#include "wal/datapath/tx/interim.h"

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "wal/datapath/tx/wal_tx_api.h"

CMNOS_ASSERT_FILE("wal_tx_interim");

WLAN_BSS interim_wal_tx_counts interim_wal_tx_calls;

namespace {
constexpr uint32_t kStatsCollectorBytes = 112;
}

// Stands in for the flow-control message handler: counted.
void wal_tx_flow_ctrl_send_flow_ctrl_msg(void*, void*, uint16_t) { ++interim_wal_tx_calls.flow_ctrl_msgs; }
// Stands in for the beamforming report pool: no buffers yet.
void wal_bf_report_pool_init(uint32_t) {}
// Stands in for the beamforming power-state handler: no timers to stop yet.
void wal_bf_pdev_power_state_handler(void*, wal_pdev_event*, void*) {}
// Stands in for block-ack initialisation: counted.
void wal_ba_module_init(uint32_t, uint8_t) { ++interim_wal_tx_calls.ba_inits; }
// Stands in for the statistics collector: its record only.
void* wal_stats_collector_attach(void*, uint32_t) {
  ++interim_wal_tx_calls.collectors;
  return cmnos_allocram_base(CMNOS_ARENA_GENERAL, kStatsCollectorBytes);
}
void wal_stats_collector_power_state_handler(void*, wal_pdev_event*, void*) {}

// ---- the host data path ------------------------------------------------------------
namespace {
enum : uint32_t { INTERIM_TX_RING = 4096, INTERIM_TX_PDEVS = 2 };

// The slots the host data path installs on one pdev, keyed by the pdev.
struct interim_tx_pdev {
  wal_pdev* pdev;
  tx_send_txcomp_buf_req_fn buf_req;
  tx_send_txcomp_ind_fn ind[WAL_TX_INDICATOR_SLOTS];
  uint32_t ind_enabled;
  wal_tx_flow_buf_req_fn map_buf_req, unmap_buf_req;
  wal_tx_flow_ind_fn map_ind, unmap_ind;
  wal_tx_offload_deliver_fn offload_deliver;
};
}  // namespace

WLAN_BSS uint32_t interim_wal_tx_frames;
WLAN_BSS uint32_t interim_wal_tx_frame_bytes;
WLAN_BSS uint32_t interim_wal_tx_batches;
WLAN_BSS uint32_t interim_wal_tx_completed;
WLAN_BSS uint32_t interim_wal_tx_hold_completions;
WLAN_BSS static interim_tx_pdev interim_tx_pdevs[INTERIM_TX_PDEVS];
// The pdev whose slots the completion work uses: the first one a
// completion-buffer request was installed on.
WLAN_BSS static wal_pdev* interim_tx_compl_pdev;
// Ids waiting for completion: one producer (the transmit ingress on "WLAN
// BE"), one consumer (the completion work).
WLAN_BSS static uint16_t interim_tx_ring[INTERIM_TX_RING];
WLAN_BSS static uint32_t interim_tx_head;  // written by the producer
WLAN_BSS static uint32_t interim_tx_tail;  // written by the consumer
WLAN_BSS static uint32_t interim_tx_posted;

// The record of the pdev (a free one the first time): as many pdevs as MACs.
static interim_tx_pdev* interim_tx_of(wal_pdev* pdev) {
  A_ASSERT(pdev);
  for (interim_tx_pdev& p : interim_tx_pdevs)
    if (p.pdev == pdev) return &p;
  for (interim_tx_pdev& p : interim_tx_pdevs)
    if (!p.pdev) {
      p = {};
      p.pdev = pdev;
      return &p;
    }
  A_ASSERT(0);
  return nullptr;
}

// Stands in for the transmit ingress: accepts the frame and queues its id;
// the end-of-batch call hands the batch to the completion work.
int zn_wal_tx_de_input(wal_vdev* vdev, const uint8_t* frame, uint32_t frame_bytes, uint32_t buf_addr, uint32_t, uint16_t,
                       uint16_t msdu_id, uint8_t, uint32_t, uint16_t, const uint8_t*, const wal_tx_metadata*) {
  if (!vdev) {
    ++interim_wal_tx_batches;
    cmnos_thread_ctxt* tac0 = cmnos_thread_count() ? wlan_thread_get(WLAN_THREAD_TAC0) : nullptr;
    if (!tac0) {
      if (!interim_wal_tx_hold_completions) interim_wal_tx_complete_pending();
      return 0;
    }
    if (__atomic_exchange_n(&interim_tx_posted, 1u, __ATOMIC_ACQ_REL)) return 0;
    wlan_thread_msg_handler_register_dval_dptr1_dptr2(
        WAL_TX_MSG_COMPLETE, [](void*, uint32_t, uint64_t, void*, void*) {
          __atomic_store_n(&interim_tx_posted, 0u, __ATOMIC_RELEASE);
          interim_wal_tx_complete_pending();
        });
    const int32_t self = cmnos_thread_self_id();
    cmnos_thread_msg_send_by_any(tac0, WAL_TX_MSG_COMPLETE, self < 0 ? 0 : (uint32_t)self, 0, nullptr, nullptr);
    return 0;
  }
  volatile uint8_t sink = 0;
  for (uint32_t i = 0; i < frame_bytes; ++i) sink = (uint8_t)(sink ^ frame[i]);  // every byte handed over is readable
  (void)sink;
  ++interim_wal_tx_frames;
  interim_wal_tx_frame_bytes += frame_bytes;
  if (interim_wal_tx_ipa_take(msdu_id, buf_addr)) return 0;  // completes through indicator slot 1
  const uint32_t head = __atomic_load_n(&interim_tx_head, __ATOMIC_RELAXED);
  const uint32_t tail = __atomic_load_n(&interim_tx_tail, __ATOMIC_ACQUIRE);
  A_ASSERT(head - tail < INTERIM_TX_RING);
  interim_tx_ring[head % INTERIM_TX_RING] = msdu_id;
  __atomic_store_n(&interim_tx_head, head + 1, __ATOMIC_RELEASE);
  return 0;
}

uint32_t interim_wal_tx_complete_pending(void) {
  wal_pdev* pdev = interim_tx_compl_pdev;
  if (!pdev) return 0;
  interim_tx_pdev* p = interim_tx_of(pdev);
  uint32_t done = 0;
  for (;;) {
    const uint32_t tail = __atomic_load_n(&interim_tx_tail, __ATOMIC_RELAXED);
    const uint32_t head = __atomic_load_n(&interim_tx_head, __ATOMIC_ACQUIRE);
    if (head == tail || !p->buf_req || !(p->ind_enabled & 1u) || !p->ind[0]) break;
    uint16_t* ids = nullptr;
    const uint32_t granted = p->buf_req(pdev, &ids, head - tail);
    if (granted == 0) break;  // no buffer now: the next batch tries again
    for (uint32_t i = 0; i < granted; ++i) ids[i] = interim_tx_ring[(tail + i) % INTERIM_TX_RING];
    __atomic_store_n(&interim_tx_tail, tail + granted, __ATOMIC_RELEASE);
    p->ind[0](pdev, ids, granted, WAL_TX_COMPL_STATUS_OK, 0);
    done += granted;
  }
  done += interim_wal_tx_ipa_complete_pending();
  interim_wal_tx_completed += done;
  return done;
}

// Stands in for the completion-buffer request slot of the pdev.
void tx_send_install_txcomp_buf_req(wal_pdev* pdev, tx_send_txcomp_buf_req_fn fn, void*, void* index) {
  if ((uintptr_t)index >= WAL_TX_INDICATOR_SLOTS) cmnos_assert("tx_send", "tx_send_install_txcomp_buf_req", 6312);
  if ((uintptr_t)index == 1) return interim_wal_tx_ipa_install_buf_req(pdev, fn);
  interim_tx_of(pdev)->buf_req = fn;
  if (!interim_tx_compl_pdev) interim_tx_compl_pdev = pdev;
}
// Stands in for the completion-indicator slots of the pdev.
uint32_t tx_send_install_txcomp_indicate(wal_pdev* pdev, tx_send_txcomp_ind_fn fn, void*, uint16_t limit,
                                         uint32_t enable, uint32_t slot) {
  if (slot >= WAL_TX_INDICATOR_SLOTS) cmnos_assert("tx_send", "tx_send_install_txcomp_indicate", 6331);
  if (slot == 1) interim_wal_tx_ipa_install_indicate(pdev, fn, limit, enable);
  interim_tx_pdev* p = interim_tx_of(pdev);
  p->ind[slot] = fn;
  if (enable)
    p->ind_enabled |= 1u << slot;
  else
    p->ind_enabled &= ~(1u << slot);
  return slot;
}
uint32_t tx_send_txcomp_indicator_slots(const wal_pdev*) { return WAL_TX_INDICATOR_SLOTS; }
// Stand in for the flow control's flow-pool hooks: kept, never called yet.
void wal_tx_flow_ctrl_install_pool_map_buf_req(wal_pdev* pdev, wal_tx_flow_buf_req_fn fn) {
  interim_tx_of(pdev)->map_buf_req = fn;
}
void wal_tx_flow_ctrl_install_pool_map_ind(wal_pdev* pdev, wal_tx_flow_ind_fn fn) { interim_tx_of(pdev)->map_ind = fn; }
void wal_tx_flow_ctrl_install_pool_unmap_buf_req(wal_pdev* pdev, wal_tx_flow_buf_req_fn fn) {
  interim_tx_of(pdev)->unmap_buf_req = fn;
}
void wal_tx_flow_ctrl_install_pool_unmap_ind(wal_pdev* pdev, wal_tx_flow_ind_fn fn) {
  interim_tx_of(pdev)->unmap_ind = fn;
}
// Stands in for the pdev's offload-deliver slot: kept, never called yet.
void wal_tx_set_offload_deliver(wal_pdev* pdev, wal_tx_offload_deliver_fn fn) {
  interim_tx_of(pdev)->offload_deliver = fn;
}

// Stands in for the classification's DSCP-to-TID map: counted, the
// selector kept.
void wal_tx_de_setup_dscp_mapping(wal_pdev*, const wal_tx_dscp_map_cmd* cmd) {
  ++interim_wal_tx_calls.dscp_maps;
  interim_wal_tx_calls.dscp_selector = cmd ? cmd->selector : 0;
}
