// Interim definitions of the transmit control a channel change uses, until
// the transmit path lands: each answers its knob and counts its calls.
#include "os/wlan_data.h"
#include "wal/datapath/tx/interim_chan.h"
#include "wal/datapath/tx/wal_tx_api.h"

WLAN_DATA interim_wal_tx_chan_state interim_wal_tx_chan = {1, 1, 0, 0, 0, 0, 0};

// Stands in for the transmit abort of the pdev's transmit thread: the knob.
uint32_t tx_send_abort_tx(wal_pdev*, uint8_t reason) {
  ++interim_wal_tx_chan.aborts;
  interim_wal_tx_chan.last_abort_reason = reason;
  return interim_wal_tx_chan.abort_result;
}
// Stands in for the transmit resume: the knob.
uint32_t tx_send_resume_tx(wal_pdev*, uint32_t, uint8_t) {
  ++interim_wal_tx_chan.resumes;
  return interim_wal_tx_chan.resume_result;
}
// Stands in for the burst TXOP setting: the value is kept.
void tx_send_adj_burst_txop(wal_pdev*, uint32_t burst) {
  ++interim_wal_tx_chan.burst_txops;
  interim_wal_tx_chan.last_burst = burst;
}
// Stands in for the queue records of the transmit context: none yet.
void tx_send_get_queue_status_words(const wal_pdev*, uint32_t out[4]) {
  for (uint32_t i = 0; i < 4; ++i) out[i] = 0;
}

// ---- the local-frame queue -------------------------------------------------------------
#include <string.h>

#include "os/cmnos_thread.h"

WLAN_BSS interim_wal_tx_local_state interim_wal_tx_local;
WLAN_BSS const wal_tx_local_ops* g_wal_tx_local_ops;
WLAN_BSS wal_tx_local_desc interim_wal_tx_descs[INTERIM_WAL_TX_DESCS];
WLAN_BSS cmnos_rmutex_t interim_wal_tx_lock;
WLAN_BSS uint32_t interim_wal_tx_lock_ready;

namespace {
constexpr uint32_t kMgmtDescs = 32;   // the last 32 descriptors form the management pool
void tx_lock() {
  if (!__atomic_exchange_n(&interim_wal_tx_lock_ready, 1, __ATOMIC_ACQ_REL)) cmnos_rmutex_init(&interim_wal_tx_lock);
  cmnos_rmutex_lock(&interim_wal_tx_lock);
}
void tx_unlock() { cmnos_rmutex_unlock(&interim_wal_tx_lock); }
wal_tx_local_desc* take(uint32_t first, uint32_t end) {
  tx_lock();
  for (uint32_t i = first; i < end; ++i)
    if (!interim_wal_tx_descs[i].in_use) {
      interim_wal_tx_descs[i] = {};
      interim_wal_tx_descs[i].in_use = 1;
      ++interim_wal_tx_local.descs_in_use;
      tx_unlock();
      return &interim_wal_tx_descs[i];
    }
  tx_unlock();
  return nullptr;
}
void give(wal_tx_local_desc* d) {
  if (!d) return;
  tx_lock();
  if (d->in_use) --interim_wal_tx_local.descs_in_use;
  d->in_use = 0;
  tx_unlock();
}
// The completion path's part: a local frame's record to its owner, a
// management frame's completion to the host; the descriptor goes back.
void complete(wal_tx_local_desc* d, uint32_t status, uint32_t value, uint32_t immediate, uint32_t ppdu) {
  // A frame by reference with a completion pair (a beacon) completes through
  // its pair, like a local frame; the others through the host's descriptor.
  if (d->by_ref && !d->completion_fn) {
    wal_pdev* pdev = d->pdev;
    const uint32_t id = d->host_desc_id;
    give(d);
    wal_tx_local_mgmt_completion(pdev, id, status, value, immediate, ppdu);
    return;
  }
  wal_local_completion_rec r{};
  r.pdev = d->pdev;
  r.peer = d->peer;
  r.buf = d->buf;
  r.tx_options = d->tx_options;
  r.completion_arg = d->completion_arg;
  r.completion_fn = d->completion_fn;
  r.status = status;
  r.tid = d->tid;
  give(d);
  wal_tx_local_completion_post(&r);
}
}  // namespace

void wal_tx_register_local_ops(const wal_tx_local_ops* ops) { g_wal_tx_local_ops = ops; }
// Stand in for the descriptor pools of the transmit context: one SoC-wide array.
wal_tx_local_desc* tx_send_alloc_local_frag_desc(wal_pdev*) { return take(0, INTERIM_WAL_TX_DESCS - kMgmtDescs); }
void tx_send_free_local_frag_desc(wal_pdev*, wal_tx_local_desc* d) { give(d); }
wal_tx_local_desc* tx_send_mgmt_desc_take(wal_pdev*) {
  return take(INTERIM_WAL_TX_DESCS - kMgmtDescs, INTERIM_WAL_TX_DESCS);
}
void tx_send_mgmt_desc_return(wal_pdev*, wal_tx_local_desc* d) { give(d); }
uint32_t tx_send_desc_index(const wal_tx_local_desc* d) { return (uint32_t)(d - interim_wal_tx_descs); }
// Stands in for the header information: nothing beyond what the request holds.
void wal_tx_fill_hdr_info(const uint8_t*, wal_tx_request*, uint32_t, wal_peer*, uint32_t) {}
// Stands in for the buffer free of the transmit context: a host-message
// buffer goes back to its HTC endpoint as a receive buffer, a management or
// small buffer to its list.
void tx_send_buf_free(wal_pdev*, wlan_buf_desc* b) {
  if (!b) return;
  const uint8_t kind = wlan_buf_block_kind(b->block);
  if (kind == WLAN_BUF_KIND_MGMT || kind == WLAN_BUF_KIND_SMALL) {
    wlan_buf_recycle_buffers(b);
  } else {
    b->data = b->block + WLAN_BUF_LARGE_DATA_OFFSET;
    b->length = WLAN_BUF_LARGE_CAPACITY;
    b->next = nullptr;
    wlan_buf_htc_return_buffers(wlan_buf_block_endpoint(b->block), b);
  }
}
// Stands in for the TID queue: the request is recorded and completed at
// once with status 0 (or held for the test, or refused by the knob).
uint32_t zn_wal_tx_q_enque(wal_peer* peer, void*, wal_tx_request* req, uint32_t options) {
  wal_tx_local_desc* d = req->desc;
  interim_wal_tx_local_state& s = interim_wal_tx_local;
  tx_lock();
  if (s.refuse) {
    --s.refuse;
    tx_unlock();
    return 1;
  }
  interim_wal_tx_frame& f = s.frames[s.sends % INTERIM_WAL_TX_FRAMES];
  f.how = d->by_ref ? INTERIM_WAL_TX_MGMT
          : d->data ? INTERIM_WAL_TX_DATA
          : d->rate != 0xffffffffu ? INTERIM_WAL_TX_LOCAL_RATE
                                   : INTERIM_WAL_TX_LOCAL;
  f.pdev = d->pdev;
  f.wal_peer = peer;
  f.desc = 0;
  if (d->buf && d->buf->block) memcpy(&f.desc, d->buf->block + WAL_TX_BUF_FLAG_WORD_OFFSET, sizeof f.desc);
  f.tid = req->queue_word >> 16 & 0xff;
  f.rate = d->by_ref ? d->desc_word : d->rate;
  f.queue_word = req->queue_word;
  f.frame_flags = d->frame_flags;
  f.options = options;
  f.len = d->len_word >> 16;
  memset(f.bytes, 0, sizeof f.bytes);
  if (d->frame) memcpy(f.bytes, d->frame, f.len < INTERIM_WAL_TX_FRAME_BYTES ? f.len : INTERIM_WAL_TX_FRAME_BYTES);
  ++s.sends;
  if (s.hold && s.held_count < INTERIM_WAL_TX_HELD) {
    s.held[s.held_count++] = d;
    tx_unlock();
    return 0;
  }
  tx_unlock();
  complete(d, d->by_ref ? s.mgmt_status : 0, 0, 0, 0);
  return 0;
}

const interim_wal_tx_frame* interim_wal_tx_local_frame(uint32_t n) {
  const interim_wal_tx_local_state& s = interim_wal_tx_local;
  if (n >= s.sends || s.sends - n > INTERIM_WAL_TX_FRAMES) return nullptr;
  return &s.frames[n % INTERIM_WAL_TX_FRAMES];
}
bool interim_wal_tx_local_release(uint32_t status, uint32_t value, uint32_t immediate, uint32_t ppdu) {
  interim_wal_tx_local_state& s = interim_wal_tx_local;
  tx_lock();
  if (!s.held_count) {
    tx_unlock();
    return false;
  }
  wal_tx_local_desc* d = s.held[0];
  memmove(s.held, s.held + 1, (s.held_count - 1) * sizeof s.held[0]);
  --s.held_count;
  tx_unlock();
  complete(d, status, value, immediate, ppdu);
  return true;
}
