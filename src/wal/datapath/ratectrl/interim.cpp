// Interim definitions of rate control, until it lands.
#include "wal/datapath/ratectrl/interim.h"

#include <string.h>

#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"

// Stands in for the device-level rate-control set-up: success.
int RATE_PdevInit(void*) { return 0; }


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

