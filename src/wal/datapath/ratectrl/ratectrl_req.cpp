// Rate-control requests and the beamforming-probe machine: the posting of
// thread message 73 to the thread that owns a pdev's transmit path, the
// coexistence restriction of legacy rates, and the small machine that
// decides whether a peer is sent beamformed.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/sm_engine.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "whal/whal_rate.h"

// Transmit-result handling drives the beamforming part: it dispatches a start event when it arms a
// probe and reports the outcome through rc_txbf_probe_done. Each peer keeps its own machine state
// in its rate state, while the description and event handling sit in one shared object that must
// be created before any instance is initialised. The coexistence path turns a minimum rate into a
// mask of legacy rates and hands it on as a request, without changing a peer itself. Requests run
// inline when no thread context exists and are otherwise copied into a message for the owning
// thread.
CMNOS_ASSERT_FILE("ratectrl_if");

namespace {
enum : uint32_t {
  BF_F_ON = 1u << 1,
  SM_MACHINE_ID = 10,
  SM_DEFERRED_NODES = 4,
  // The largest event payload dispatched here is the 32-bit probe verdict.
  SM_MAX_DATA = sizeof(uint32_t),
  LEGACY_LAST = 11,
  HT_MCS0_RIX = 12,
  ALL_LEGACY = 0xfff,
};

WLAN_BSS sm_shared* g_rc_sm;

void bf_on(void* ctx) { static_cast<rate_node*>(ctx)->rc->bf_flags |= BF_F_ON; }
// The mask is 0xfd in eight bits, so the probe bookkeeping bits that share bf_flags survive.
void bf_off(void* ctx) { static_cast<rate_node*>(ctx)->rc->bf_flags &= (uint8_t)~BF_F_ON; }
// A missing or short payload reads as 0, "not better", which returns the machine to the setting it
// had before the probe.
uint32_t verdict(uint16_t len, const void* data) {
  if (!data || len < sizeof(uint32_t)) return 0;
  uint32_t r;
  memcpy(&r, data, sizeof r);
  return r;
}
void go(void* ctx, uint8_t state) {
  rate_node* n = static_cast<rate_node*>(ctx);
  sm_transition_to(g_rc_sm, &n->rc->bf_sm, n, state);
}

// A probe tries the opposite of the current setting: from off, start leads to the probe with
// beamforming on.
int off_event(void* ctx, uint16_t ev, uint16_t, void*) {
  if (ev == RC_TXBF_EVT_REFRESH) {
    bf_off(ctx);
    return 0;
  }
  if (ev != RC_TXBF_EVT_START) return 0;
  go(ctx, RC_TXBF_PROBE_ON);
  return 1;
}
// Here the probe ran without beamforming, so a nonzero verdict means that plain sending won and
// the peer stays off; zero goes back to on. Other events are ignored until the result arrives.
int probe_off_event(void* ctx, uint16_t ev, uint16_t len, void* data) {
  if (ev != RC_TXBF_EVT_RESULT) return 0;
  go(ctx, verdict(len, data) ? RC_TXBF_OFF : RC_TXBF_ON);
  return 1;
}
int on_event(void* ctx, uint16_t ev, uint16_t, void*) {
  switch (ev) {
    case RC_TXBF_EVT_REFRESH: bf_on(ctx); return 0;
    case RC_TXBF_EVT_START: go(ctx, RC_TXBF_PROBE_OFF); return 1;
    // Both off events act only in this state; a running probe ignores them and ends by its result.
    case RC_TXBF_EVT_OFF:
    case RC_TXBF_EVT_OFF2: go(ctx, RC_TXBF_OFF); return 1;
    default: return 0;
  }
}
int probe_on_event(void* ctx, uint16_t ev, uint16_t len, void* data) {
  if (ev != RC_TXBF_EVT_RESULT) return 0;
  go(ctx, verdict(len, data) ? RC_TXBF_ON : RC_TXBF_OFF);
  return 1;
}

constexpr sm_state_row kRows[] = {
    {RC_TXBF_OFF, bf_off, nullptr, off_event},
    {RC_TXBF_PROBE_OFF, bf_off, nullptr, probe_off_event},
    {RC_TXBF_ON, bf_on, nullptr, on_event},
    {RC_TXBF_PROBE_ON, bf_on, nullptr, probe_on_event},
};
constexpr sm_desc kDesc = {RC_TXBF_OFF, 4, kRows};

void trace_ctx(void* ctx, sm_trace_rec* rec) {
  const rate_node* n = static_cast<const rate_node*>(ctx);
  if (n && n->rc) rec->extra = (uint32_t)n->rc->bf_sm;
}
}  // namespace

// ---- the beamforming-probe machine -----------------------------------------------------------

void rc_sm_create(void*) {
  if (g_rc_sm) return;  // one machine per device; a second WMI init keeps it
  g_rc_sm = sm_shared_create_by_arena(SM_DEFERRED_NODES, SM_MAX_DATA, SM_MACHINE_ID, &kDesc, nullptr, trace_ctx);
}

void rc_sm_instance_init(rate_node* n) {
  A_ASSERT(n && n->rc && g_rc_sm);
  sm_instance_init(g_rc_sm, &n->rc->bf_sm);
}

// Unlike the init and transition calls, which assert, an event for a node without rate state or
// before the machine exists is dropped silently.
void rc_sm_dispatch(rate_node* n, uint16_t event, uint16_t len, void* data) {
  if (!g_rc_sm || !n || !n->rc) return;
  sm_dispatch(g_rc_sm, &n->rc->bf_sm, n, event, len, data);
}

void rc_sm_transition(rate_node* n, uint8_t state) {
  A_ASSERT(g_rc_sm && n && n->rc);
  sm_transition_to(g_rc_sm, &n->rc->bf_sm, n, state);
}

void rc_txbf_probe_done(rate_node* n, uint32_t better) {
  rc_sm_dispatch(n, RC_TXBF_EVT_RESULT, sizeof better, &better);
}

// ---- requests --------------------------------------------------------------------------------

int RATE_SendCtrlMsg(uint32_t thread, const rate_ctrl_req* req) {
  if (!req) return -1;
  // Without running threads, or from outside them, the request runs here.
  if (cmnos_thread_started_count() == 0 || !cmnos_thread_self()) {
    const cmnos_thread_msg_handler& h = g_cmnos_thread_msg_handlers[RATE_THREAD_MSG_CTRL];
    // The handler gets a copy, so it cannot alter the caller's const request.
    rate_ctrl_req copy = *req;
    if (h.kind == CMNOS_THREAD_MSG_KIND_BUF) h.fn.buf(h.arg, &copy, (uint16_t)sizeof copy);
    return 0;
  }
  cmnos_thread_ctxt* t = wlan_thread_get(thread);
  void* m = t ? cmnos_thread_msg_buf_try_alloc(t, RATE_THREAD_MSG_CTRL, sizeof *req) : nullptr;
  if (!m) {
    WLAN_MSG(MSG_LEGACY_ERROR, "RATE_SendCtrlMsg: no message for request %u to thread %u", req->code, thread);
    return -1;
  }
  memcpy(m, req, sizeof *req);
  cmnos_thread_msg_buf_send(t);
  return 0;
}

uint16_t rc_coex_legacy_mask(uint32_t enable, uint32_t min_rix) {
  // Lifting a source's permission takes no mask (the pdev setter requires
  // none and stops on one).
  if (!enable || min_rix >= RC_RATES) return 0;
  // A minimum at the first HT rate still allows all legacy rates (0xfff); any higher one allows
  // none.
  if (min_rix >= HT_MCS0_RIX) return min_rix == HT_MCS0_RIX ? (uint16_t)ALL_LEGACY : (uint16_t)0;
  const uint32_t floor = whal_rate_table.info[min_rix].kbps;
  uint16_t mask = 0;
  for (uint32_t r = 0; r <= LEGACY_LAST; ++r)
    if (whal_rate_table.info[r].kbps >= floor) mask = (uint16_t)(mask | 1u << r);
  return mask;
}

uint32_t RATE_Pdev_Coex_Limit_Rates(wal_pdev* pdev, uint32_t source, uint32_t enable, uint32_t min_rix) {
  if (!pdev || !pdev->vdev_head) {
    WLAN_MSG(MSG_LEGACY_MED, "RATE_Pdev_Coex_Limit_Rates: the pdev has no vdev");
    return 0;
  }
  // The index is checked even when lifting a restriction, because the walk below reads its table
  // row in that case too.
  if (min_rix >= RC_RATES || source > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "RATE_Pdev_Coex_Limit_Rates: minimum rix %u source %u refused", min_rix, source);
    return 0;
  }
  if (!(min_rix >= HT_MCS0_RIX && enable)) {
    const uint32_t floor = whal_rate_table.info[min_rix].kbps;
    // This walk only logs the peers the change touches; the restriction itself travels in the
    // request below.
    for (wal_vdev* v = pdev->vdev_head; v; v = v->next_on_pdev) {
      for (wal_peer* wp = v->peer_head; wp; wp = wp->next) {
        rate_node* n = nullptr;
        rate_vdev_ctxt* vc = nullptr;
        if (!rc_lookup_peer(wp, &n, &vc) || !n || !n->rc) continue;
        const rc_state& s = n->rc->state;
        const uint8_t top = s.rate_max[0][0], best = s.best_rate[0];
        bool hit;
        if (!enable) {
          const uint32_t pm = n->phy_mode;
          // When lifting, a peer is reported if its ceiling or its best rate is still a legacy
          // one.
          hit = (pm == 5 || pm == 7 || pm == 11 || pm == 12 || pm == 13) && !(top > LEGACY_LAST && best > LEGACY_LAST);
        } else {
          // An index without a table row, such as the "none" value, is skipped before its speed is
          // read.
          hit = (top < RC_RATES && whal_rate_table.info[top].kbps < floor) ||
                (best < RC_RATES && whal_rate_table.info[best].kbps < floor);
        }
        if (hit)
          WLAN_PRINTF(MSG_LEGACY_MED,
                   "Enabling coex restriction (pdev - 0x%x) enable %d min_rate:%d on wlan_peer:0x%x rc_mode:%d "
                   "rateMax:%d bestRate:%d",
                   pdev->pdev_id, enable, min_rix, (uint32_t)(uintptr_t)wp->upper, 0, top, best);
      }
    }
  }
  rate_ctrl_req r = {};
  r.code = RATE_REQ_CCK;
  r.pdev = pdev;
  r.enable = enable ? 1 : 0;
  r.mask = rc_coex_legacy_mask(enable, min_rix);
  r.value = source;
  // The result is 1 only when the request was handed over, so a caller can tell a failed post from
  // a success.
  if (RATE_SendCtrlMsg(pdev->pause_thread, &r) != 0) return 0;
  return 1;
}
