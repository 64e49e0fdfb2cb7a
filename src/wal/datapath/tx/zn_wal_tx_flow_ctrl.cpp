// Transmit flow control (see zn_wal_tx_flow_ctrl.h).
//
// The upper vdev layer posts thread message 2 when a vdev starts and when
// it stops; the handler runs on the thread that takes the message ("WLAN
// BE"), which serialises starts and stops. A start gives the vdev a bin set
// at once and tells the host that the vdev's pool is mapped (0x18, one
// 20-byte record: flow type 0, flow id and pool id the vdev id, pool size
// 1200); a stop takes the bin set back at once and sends the unmap (0x19,
// one 12-byte record). HTT's buffer hooks may grant no buffer (the host
// end not connected, its buffers in flight): the message is then owed and
// tried again from a timer on the same thread until a buffer is granted. A
// flow that stops while its map is still owed owes nothing: the host never
// learnt of the pool.
#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/cmnos_timer.h"
#include "os/wlan_bits.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "wal/datapath/tx/zn_wal_tx_flow_ctrl.h"

CMNOS_ASSERT_FILE("zn_wal_tx_flow_ctrl");

namespace {
constexpr uint32_t kPoolFlags = 9;
constexpr uint32_t kRetryBackoffMax = 7;   // the retry delay doubles up to 10 ms << 7
constexpr uint32_t kFlowInfoVdevs = 16;
constexpr uint32_t kMapMsgType = 0x18, kUnmapMsgType = 0x19;  // HTT's message types, for the log

WLAN_BSS uint32_t g_flow_retry_round;

// The vdev of an id, null for an id outside the SoC's table.
wal_vdev* vdev_of(uint32_t id) {
  return g_wal_soc && id < g_wal_soc->cfg.max_vdevs ? wal_soc_get_vdev_by_id(id) : nullptr;
}

void retry_arm(wal_tx_flow_ctrl* c) {
  if (c->retry_armed) return;
  const uint32_t shift = g_flow_retry_round < kRetryBackoffMax ? g_flow_retry_round : kRetryBackoffMax;
  ++g_flow_retry_round;
  c->retry_armed = 1;
  cmnos_timer_arm(&c->retry_timer, (uint64_t)WAL_TX_FLOW_RETRY_US << shift, 0);
}

// Sends the message the flow owes; false when HTT granted no buffer.
bool send_owed(wal_tx_flow* f) {
  wal_tx_flow_ctrl* c = f->flow_ctrl;
  const bool map = f->owed == WAL_TX_FLOW_OWE_MAP;
  if (f->owed == WAL_TX_FLOW_OWE_NONE) return true;
  const wal_tx_flow_buf_req_hook& req = map ? c->map_buf_req : c->unmap_buf_req;
  const wal_tx_flow_ind_hook& ind = map ? c->map_ind : c->unmap_ind;
  A_ASSERT(req.fn && ind.fn);
  c->msg_buf = nullptr;
  if (req.fn(static_cast<wal_pdev*>(req.arg), &c->msg_buf, 1) == 0 || !c->msg_buf) {
    c->msg_buf = nullptr;
    WLAN_MSG(MSG_LEGACY_MED, "tx flow %u: no buffer for pool message 0x%x, tried again later", f->flow_id,
             map ? kMapMsgType : kUnmapMsgType);
    return false;
  }
  // The hook cleared the record: OR the values in.
  const uint32_t words[WAL_TX_FLOW_MAP_REC_WORDS] = {f->flow_type, f->flow_id, f->pool_id, f->pool_size};
  const uint32_t n = map ? WAL_TX_FLOW_MAP_REC_WORDS : WAL_TX_FLOW_UNMAP_REC_WORDS;
  for (uint32_t i = 0; i < n; ++i) wlan_put_le32(c->msg_buf + 4 * i, wlan_get_le32(c->msg_buf + 4 * i) | words[i]);
  ind.fn(static_cast<wal_pdev*>(ind.arg), c->msg_buf, 1);
  c->msg_buf = nullptr;
  f->host_mapped = map ? 1 : 0;
  f->owed = WAL_TX_FLOW_OWE_NONE;
  return true;
}

// Sends what the flow owes now, or arms the retry.
void settle(wal_tx_flow* f) {
  if (!send_owed(f)) retry_arm(f->flow_ctrl);
}

// The retry finds the flows through the vdev table, so that a flow deleted
// with its vdev meanwhile is simply not found.
void retry_timer_cb(cmnos_timer*, void* arg) {
  auto* c = static_cast<wal_tx_flow_ctrl*>(arg);
  c->retry_armed = 0;
  bool owed = false;
  const uint32_t ids = g_wal_soc ? g_wal_soc->cfg.max_vdevs : 0;
  for (uint32_t id = 0; id < ids; ++id) {
    wal_vdev* v = vdev_of(id);
    wal_tx_flow* f = v ? v->tx_flow : nullptr;
    if (f && f->flow_ctrl == c && !send_owed(f)) owed = true;
  }
  if (owed)
    retry_arm(c);
  else
    g_flow_retry_round = 0;
}

wal_tx_flow_ctrl* ctrl_of_pdev(wal_pdev* pdev) {
  A_ASSERT(pdev && pdev->tx_flow_ctrl);
  return static_cast<wal_tx_flow_ctrl*>(pdev->tx_flow_ctrl);
}
}  // namespace

wal_tx_flow_ctrl* wal_tx_flow_ctrl_attach(uint32_t max_vdevs) {
  auto* c = static_cast<wal_tx_flow_ctrl*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_tx_flow_ctrl)));
  A_ASSERT(c);
  memset(c, 0, sizeof *c);
  static_assert(sizeof(wal_tx_flow) <= WAL_TX_FLOW_CTRL_REC_BYTES, "the memory estimate counts a flow record");
  c->pool = max_vdevs ? pool_init_proxy_base(sizeof(wal_tx_flow), max_vdevs, kPoolFlags) : nullptr;
  cmnos_timer_setfn(&c->retry_timer, retry_timer_cb, c);
  g_flow_retry_round = 0;
  return c;
}

wal_tx_flow* wal_tx_flow_ctrl_create_flow(void* flow_ctrl, wal_vdev* vdev, uint32_t vdev_id) {
  auto* c = static_cast<wal_tx_flow_ctrl*>(flow_ctrl);
  A_ASSERT(c && vdev && c->pool);
  auto* f = static_cast<wal_tx_flow*>(_pool_alloc(c->pool));
  A_ASSERT(f);
  memset(f, 0, sizeof *f);
  f->flow_ctrl = c;
  f->vdev = vdev;
  f->flow_type = WAL_TX_FLOW_TYPE;
  f->flow_id = vdev_id;
  f->pool_id = (uint16_t)vdev_id;
  f->pool_size = WAL_TX_FLOW_POOL_SIZE;
  return f;
}

void wal_tx_flow_ctrl_delete_flow(wal_tx_flow* flow) {
  A_ASSERT(flow && flow->flow_ctrl);
  _pool_free(flow->flow_ctrl->pool, flow);
}

void wal_tx_flow_ctrl_start_flow(wal_tx_flow* flow) {
  A_ASSERT(flow && flow->flow_ctrl && flow->flow_ctrl->map_buf_req.fn);
  tx_dm_assign_hcm_vdev_id((uint8_t)flow->flow_id);
  flow->owed = WAL_TX_FLOW_OWE_MAP;
  settle(flow);
}

void wal_tx_flow_ctrl_stop_flow(wal_tx_flow* flow) {
  A_ASSERT(flow && flow->flow_ctrl && flow->flow_ctrl->unmap_buf_req.fn);
  tx_dm_release_hcm_vdev_id((uint8_t)flow->flow_id);
  flow->owed = flow->host_mapped ? WAL_TX_FLOW_OWE_UNMAP : WAL_TX_FLOW_OWE_NONE;
  settle(flow);
}

void wal_tx_flow_ctrl_send_flow_ctrl_msg(void*, void* buf, uint16_t len) {
  // Posted only by the vdev layer, always in this form.
  A_ASSERT(buf && len == WAL_TX_FLOW_MSG_BYTES);
  const uint8_t* m = static_cast<const uint8_t*>(buf);
  const uint32_t flow_id = wlan_get_le32(m), action = wlan_get_le32(m + 4);
  A_ASSERT(action == WAL_TX_FLOW_START || action == WAL_TX_FLOW_STOP);
  wal_vdev* v = vdev_of(flow_id);
  wal_tx_flow* flow = v ? v->tx_flow : nullptr;
  if (!flow) {
    // The vdev went away before its message was handled: nothing to tell
    // the host, but a stop still gives its bin set back.
    WLAN_MSG(MSG_LEGACY_ERROR, "tx flow %u: no vdev flow for action %u", flow_id, action);
    if (action == WAL_TX_FLOW_STOP) tx_dm_release_hcm_vdev_id((uint8_t)flow_id);
    return;
  }
  if (action == WAL_TX_FLOW_START)
    wal_tx_flow_ctrl_start_flow(flow);
  else
    wal_tx_flow_ctrl_stop_flow(flow);
}

void wal_tx_flow_ctrl_install_pool_map_buf_req(wal_pdev* pdev, wal_tx_flow_buf_req_fn fn) {
  ctrl_of_pdev(pdev)->map_buf_req = {fn, nullptr};
}
void wal_tx_flow_ctrl_install_pool_map_ind(wal_pdev* pdev, wal_tx_flow_ind_fn fn) {
  ctrl_of_pdev(pdev)->map_ind = {fn, nullptr};
}
void wal_tx_flow_ctrl_install_pool_unmap_buf_req(wal_pdev* pdev, wal_tx_flow_buf_req_fn fn) {
  ctrl_of_pdev(pdev)->unmap_buf_req = {fn, nullptr};
}
void wal_tx_flow_ctrl_install_pool_unmap_ind(wal_pdev* pdev, wal_tx_flow_ind_fn fn) {
  ctrl_of_pdev(pdev)->unmap_ind = {fn, nullptr};
}

uint32_t wal_tx_flow_ctrl_get_flow_info(uint32_t vdev_id, uint32_t* flow_type, uint32_t* flow_id, uint32_t* pool_id) {
  A_ASSERT(flow_type && flow_id && pool_id);
  *flow_type = *flow_id = *pool_id = 0;
  wal_vdev* v = vdev_id < kFlowInfoVdevs ? vdev_of(vdev_id) : nullptr;
  if (!v || !v->tx_flow) return 0;
  *flow_type = v->tx_flow->flow_type;
  *flow_id = v->tx_flow->flow_id;
  *pool_id = v->tx_flow->pool_id;
  return 1;
}
