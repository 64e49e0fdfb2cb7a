// Interim definitions of rate control, until it lands.
#include "wal/datapath/ratectrl/interim.h"

#include <string.h>

#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"

// ---- per-peer rate control ------------------------------------------------------------------
// Interim definitions of per-peer rate control: updates and group-cast
// refreshes counted, requests posted as thread
// message 73 as rate control does.
WLAN_DATA interim_rate_peer_state interim_rate_peer = {0, 0, 0, 0, 0xff};

// Stands in for the node rebuild: the parameters copied into the node, the
// call counted.
void RATE_NodeUpdate(void*, void*, rate_node* n, const rate_peer_params* p, uint32_t reason) {
  ++interim_rate_peer.updates;
  interim_rate_peer.last_reason = reason;
  if (!n) return;
  if (p) rc_node_copy_params(n, p);
  ++n->updates;
  n->last_reason = reason;
}
void RATE_GroupCastUpdate(void*, void*, uint32_t) { ++interim_rate_peer.groupcast_updates; }
uint8_t rc_get_lowest_basic_rate(void*, const rate_node*) { return interim_rate_peer.lowest_basic_rate; }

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

