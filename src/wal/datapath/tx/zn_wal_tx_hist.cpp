// The pdev's transmit debug histories: one ring per scheduler queue for
// the scheduler's events and one for the TID flush's steps, and the
// general transmit history of the
// completion, PPDU-build and beamforming paths. Both are debug aids that
// nothing reads back at run time; a crash dump or a debugger reads the
// rings. The rings' records live in the firmware's own data, per MAC, and
// are set up with the scheduler.
#include <string.h>

#include "os/wlan_data.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/datapath/tx/tx_hist_ring.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"

namespace {
// The scheduler's 32-byte event record.
struct tx_sched_hist_rec {
  uint32_t seq;
  uint32_t op;
  uint32_t caller;          // low 32 bits of the caller's code address
  uint32_t caller2;         // its caller's (0: not taken)
  uint32_t tid;             // low 32 bits of the TID context's address (0: none)
  uint8_t outstanding;
  uint8_t limit;
  uint8_t flags;
  uint8_t wait_state;
  uint32_t word1;
  uint32_t word2;
};
static_assert(sizeof(tx_sched_hist_rec) == TX_SCHED_HIST_REC_BYTES, "a scheduler history record is 32 bytes");
// The general history's 24-byte record.
struct tx_dbg_hist_rec {
  uint32_t seq;
  uint32_t event;
  uint32_t pdev;            // low 32 bits of the pdev's address
  uint32_t object;
  uint32_t value1;
  uint32_t value2;
};
static_assert(sizeof(tx_dbg_hist_rec) == TX_DBG_HIST_REC_BYTES, "a general history record is 24 bytes");

WLAN_BSS tx_sched_hist_rec g_sched_hist[WAL_MAX_MACS][TX_SEND_LOGICAL_QUEUES][TX_SCHED_HIST_RECS];
WLAN_BSS tx_dbg_hist_rec g_dbg_hist[WAL_MAX_MACS][TX_DBG_HIST_RECS];
WLAN_BSS tx_flush_hist_rec g_flush_hist[WAL_MAX_MACS][TX_SEND_LOGICAL_QUEUES][TX_FLUSH_HIST_DEPTH];

inline uint32_t low32(const void* p) { return (uint32_t)(uintptr_t)p; }
}  // namespace

void tx_send_hist_attach(wal_tx_pdev* ctx) {
  if (!ctx || !ctx->pdev) return;
  const uint32_t mac = ctx->pdev->pdev_id;
  if (mac >= WAL_MAX_MACS) return;  // no history on a MAC beyond the rings
  for (uint32_t q = 0; q < TX_SEND_LOGICAL_QUEUES; ++q) {
    tx_hist_ring_init(&ctx->sched_hist[q], g_sched_hist[mac][q], TX_SCHED_HIST_RECS, TX_SCHED_HIST_REC_BYTES);
    tx_hist_ring_init(&ctx->flush_hist[q], g_flush_hist[mac][q], TX_FLUSH_HIST_DEPTH, TX_FLUSH_HIST_BYTES);
  }
  tx_hist_ring_init(&ctx->dbg_hist, g_dbg_hist[mac], TX_DBG_HIST_RECS, TX_DBG_HIST_REC_BYTES);
}

__attribute__((noinline)) void tx_sched_hist_record(tx_sched_queue* q, uint32_t op, const wal_peer_tid* tid,
                                                    uint32_t word1, uint32_t word2) {
  if (!q || !q->pdev) return;
  auto* ctx = static_cast<wal_tx_pdev*>(q->pdev->tx_send);
  const tx_sched_ctx* sc = tx_sched_ctx_of(q->pdev);
  if (!ctx || !sc) return;
  const uint32_t idx = (uint32_t)(q - sc->queue);
  if (idx >= TX_SEND_LOGICAL_QUEUES || !ctx->sched_hist[idx].recs) return;
  tx_sched_hist_rec r;
  r.seq = tx_hist_next_seq();
  r.op = op;
  // Only the direct caller is taken: walking further up needs frame
  // pointers that an optimised build does not keep.
  r.caller = low32(__builtin_extract_return_addr(__builtin_return_address(0)));
  r.caller2 = 0;
  r.tid = low32(tid);
  r.outstanding = q->outstanding;
  r.limit = q->limit;
  r.flags = q->flags;
  r.wait_state = q->wait_state;
  r.word1 = word1;
  r.word2 = word2;
  tx_hist_ring_put(&ctx->sched_hist[idx], &r, sizeof r);
  // While the diagnostic type is enabled the record also goes to the host.
  if (wal_tx_pkt_type_armed(WAL_TX_PKT_INFO_REC_DIAG)) tx_send_diag_pkt_info(q->pdev, &r, sizeof r);
}

void tx_dbg_hist_record(wal_pdev* pdev, uint32_t event, uint32_t object, uint32_t value1, uint32_t value2) {
  auto* ctx = pdev ? static_cast<wal_tx_pdev*>(pdev->tx_send) : nullptr;
  if (!ctx) return;
  const tx_dbg_hist_rec r = {tx_hist_next_seq(), event, low32(pdev), object, value1, value2};
  tx_hist_ring_put(&ctx->dbg_hist, &r, sizeof r);
}
