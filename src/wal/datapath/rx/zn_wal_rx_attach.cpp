// Receive attach of a pdev and the receive path's thread registrations.
//
// The pdev attach posts thread message 3 to "WLAN BE", which creates the
// pdev's receive context and its status ring and meets the attaching thread
// at the two-party barrier. Network buffers for the local ring arrive by
// thread message 0 from the buffer layer.
#include <string.h>

#include "buf/wlan_buf.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/datapath/rx/zn_wal_rx_offload.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_recv.h"

CMNOS_ASSERT_FILE("zn_wal_rx");

namespace {
constexpr uint32_t RX_FILTER_INIT = 0x5000004;
constexpr uint32_t RX_INTR_PCU_OVFL = 0x1000;    // MAC interrupt: receive PCU overflow
constexpr uint32_t RX_INTR_RX = 0x4;             // MAC interrupt: receive
constexpr uint32_t RX_SIG_BIT_PDEV0 = 4;         // "WLAN BE": receive signal of pdev 0, 5 of pdev 1
constexpr uint32_t RX_FLUSH_OFFLOAD = 4;         // peer flush reason: handed to the offload
constexpr int32_t RX_ATTACH_NO_MEMORY = -2;
constexpr uint32_t RX_FILTER_MONITOR = 0x10;
constexpr uint32_t RX_MONITOR_SELECT = 0x3f;
// Logical receive-filter bits 0-6 and the MAC filter bits they stand for;
// higher logical bits stay in the pdev's word.
constexpr uint8_t rx_filter_mac_bit[] = {0, 1, 2, 5, 17, 13, 8};

uint32_t rx_filter_mac_bits(uint32_t logical) {
  uint32_t mac = 0;
  for (uint32_t b = 0; b < sizeof rx_filter_mac_bit; ++b)
    if (logical & (1u << b)) mac |= 1u << rx_filter_mac_bit[b];
  return mac;
}
}  // namespace

// Every component, for ring 2 in monitor mode.
const uint8_t wal_rx_monitor_comp_list[] = {0, 1, 2, 3, 4, 5, 9, 8, 6, 7, WAL_RX_COMP_END};

// The SoC-wide record the device initialisation fills: the local ring of
// each MAC and the buffer layer's return hook.
WLAN_DATA wal_rx_ring_ctxt wal_rx_ring_ctxt_rec = {0, WAL_RX_RINGS_MAX, {}, {}};
wal_rx_ring_ctxt* wal_rx_ring_get_ctxt(void) { return &wal_rx_ring_ctxt_rec; }

// Creates the receive side of `pdev`: 0, or -2 when the context cannot be
// allocated.
namespace {
// The offload manager's status-buffer handler, registered from above.
WLAN_BSS wal_rx_status_handler_fn wal_rx_status_handler_reg;
}  // namespace

int32_t wal_rx_pdev_attach(wal_pdev* pdev) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  auto* rx = (wal_rx_ctxt*)cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(wal_rx_ctxt));
  if (!rx) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_rx_pdev_attach: pdev %u: no receive context", pdev->pdev_id);
    return RX_ATTACH_NO_MEMORY;
  }
  memset(rx, 0, sizeof *rx);
  pdev->rx_ctxt = rx;
  cmnos_rmutex_init(&rx->lock);
  rx->driver_mode = plat_get_driver_mode();
  rx->pdev = pdev;
  rx->free_tail = &rx->free_head;
  rx->list2_tail = &rx->list2_head;
  for (uint32_t r = 0; r < WAL_RX_RINGS; ++r) {
    rx->rings[r].owner = rx;
    rx->rings[r].ring_num = (uint8_t)r;
  }
  const uint32_t mac = pdev->pdev_id < WLAN_FW_CFG_MACS ? pdev->pdev_id : 0;
  uint32_t records = (uint32_t)wal_get_mac_core_config_param(WAL_MAC_CFG_HALF0, mac);
  if (!records) records = WAL_RX_DEFAULT_RECORDS;
  rx_init_status_ring(pdev, records);
  pdev->rx_ba_agreements = 0;
  if (!pdev->rx_ba_limit) pdev->rx_ba_limit = WAL_RX_BA_DEFAULT_LIMIT;
  cmnos_rmutex_init(&pdev->rx_mcast_lock);
  rx->stats_block = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, WAL_RX_STATS_BLOCK_BYTES);
  memset(rx->stats_block, 0, WAL_RX_STATS_BLOCK_BYTES);
  // The receive history (the crash dump's view of the rings).
  wal_rx_hist_attach(rx);
  rx->filter |= RX_FILTER_INIT;
  // The MAC's receive defaults: the filter the MAC abstraction keeps for
  // the receive attach, every multicast address, the pdev's classification
  // mode and the receive DMA values.
  if (whal_mac_ctx* mac = pdev->mac_ctx) {
    whalSetRxFilter(mac, g_whal_rx_cfg_shadow[mac->mac_id].rx_filter_default);
    whalSetMcastFilter(mac, WAL_RX_MCAST_ALL, WAL_RX_MCAST_ALL);
    whalConfigRxClassifyMode(mac, pdev->rx_classify_mode, pdev->rx_classify_enable);
    whalSetRxDmaDefaults(mac);
  }
  rx_ring_join_providers(rx);
  // The host offloads' status handler, when it was installed before this pdev.
  __atomic_store_n(&rx->status_handler, __atomic_load_n(&wal_rx_status_handler_reg, __ATOMIC_RELAXED),
                   __ATOMIC_RELAXED);
  // The recent-address table of the group-addressed frames this pdev sends.
  rx_offload_attach(pdev);
  const uint32_t passes = (uint32_t)wal_get_mac_core_config_param(WAL_MAC_CFG_HALF1, mac);
  rx->max_passes = (uint8_t)(passes ? passes : WAL_RX_DEFAULT_MAX_PASSES);
  // The pdev's receive interrupt line runs the receive DSR of "WLAN BE"
  // with the pdev as its context.
  cmnos_dsr_attach(pdev->rx_line, wal_rx_dsr_hdlr, pdev);
  cmnos_intr_unmask_inum(pdev->rx_line);
  // The receive PCU's overflow interrupt, and the MAC's receive sources.
  wal_pdev_set_intr_callback(pdev, RX_INTR_PCU_OVFL, wal_rx_handle_pcu_ovfl_err);
  if (pdev->mac_ctx) {
    whalEnableInterrupts(pdev->mac_ctx, RX_INTR_PCU_OVFL);
    whalEnableInterrupts(pdev->mac_ctx, RX_INTR_RX);
  }
  return 0;
}

// On "WLAN RT": logs where each ring stands and lets the receive DSR of
// "WLAN BE" catch up.
uint32_t wal_rx_handle_pcu_ovfl_err(wal_pdev* pdev) {
  if (cmnos_thread_self_id() != (int32_t)WLAN_THREAD_RT)
    cmnos_assert(cmnos_assert_file_, "wal_rx_handle_pcu_ovfl_err", __LINE__);
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  A_ASSERT(rx);
  for (uint32_t r = 0; r <= WAL_RX_RING_REMOTE; ++r) {
    const wal_rx_ring& ring = rx->rings[r];
    WLAN_PRINTF(MSG_LEGACY_ERROR, "rx PCU overflow: pdev %u ring %u fw %u hw %u fetch %u free %d fw_index %u read %u",
                pdev->pdev_id, r, whalGetRxRingFwIndx(pdev->mac_ctx, r), whalGetRxRingHwIndx(pdev->mac_ctx, r),
                whalGetRxRingFetchIndx(pdev->mac_ctx, r), ring.free, ring.fw_index,
                ring.size ? ring.read_index & (ring.size - 1u) : 0u);
  }
  if (pdev->pdev_id >= WLAN_THREAD_MACS) cmnos_assert(cmnos_assert_file_, "wal_rx_handle_pcu_ovfl_err", __LINE__);
  cmnos_thread_signal(wlan_thread_get(WLAN_THREAD_BE), RX_SIG_BIT_PDEV0 + pdev->pdev_id);
  return 0;
}

// On "WLAN BE": every peer of every vdev goes to the receive offload
// through its pdev's peer flush handler.
void wal_rx_setup_for_offload(void) {
  if (cmnos_thread_self_id() != (int32_t)WLAN_THREAD_BE)
    cmnos_assert(cmnos_assert_file_, "wal_rx_setup_for_offload", __LINE__);
  const uint32_t n = g_wal_soc ? g_wal_soc->num_macs : 0;
  uint32_t vdevs = 0, peers = 0;
  for (uint32_t p = 0; p < n; ++p) {
    wal_pdev* pdev = g_wal_soc->pdev[p];
    wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
    if (!rx || !rx->peer_flush_handler) continue;
    for (wal_vdev* v = pdev->vdev_head; v; v = v->next_on_pdev, ++vdevs)
      for (wal_peer* peer = v->peer_head; peer; peer = peer->next, ++peers)
        rx->peer_flush_handler(rx->peer_flush_arg, peer, RX_FLUSH_OFFLOAD);
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_rx_setup_for_offload: %u vdevs %u peers", vdevs, peers);
}

void wal_rx_attach_msg_hdlr(void*, uint32_t, uint64_t val, void* ptr1, void* ptr2) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  auto* pdev = (wal_pdev*)ptr1;
  A_ASSERT(pdev);
  const int32_t rc = wal_rx_pdev_attach(pdev);
  if (ptr2) memcpy(ptr2, &rc, sizeof rc);
  if (val) _wlan_thread_barrier_wait_pair();
}

void wal_rx_thread_register(void) {
  wlan_thread_msg_handler_register_var_len_buf(WLAN_BUF_MSG_RX_RING, wal_rx_ring_reque_msg_hdlr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_RX_ATTACH_MSG, wal_rx_attach_msg_hdlr);
  wal_rx_proc_thread_register();
}

void wal_rx_filter_set_bits(wal_pdev* pdev, uint32_t bits) {
  A_ASSERT(pdev);
  const uint32_t mac = pdev->mac_ctx ? pdev->mac_ctx->mac_id : 0;
  whalSetRxFilter(pdev->mac_ctx, g_whal_rx_cfg_shadow[mac].rx_filter_mask | rx_filter_mac_bits(bits));
  pdev->rx_filter_bits |= bits;
}

void wal_rx_filter_clear_bits(wal_pdev* pdev, uint32_t bits) {
  A_ASSERT(pdev);
  const uint32_t mac = pdev->mac_ctx ? pdev->mac_ctx->mac_id : 0;
  whalSetRxFilter(pdev->mac_ctx, g_whal_rx_cfg_shadow[mac].rx_filter_mask & ~rx_filter_mac_bits(bits));
  pdev->rx_filter_bits &= ~bits;
}

uint32_t wal_rx_pcu_enable(wal_pdev* pdev, uint32_t stop) {
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  A_ASSERT(rx);
  uint32_t rc = 1;
  cmnos_rmutex_lock(&rx->lock);
  if (!(rx->state & (WAL_RX_STATE_SUSPENDED | WAL_RX_STATE_SUSPEND_FAILED))) {
    if (stop)
      rc = whalStopRxPcu(pdev->mac_ctx, 1);
    else
      whalStartRxPcu(pdev->mac_ctx, 1);
  }
  cmnos_rmutex_unlock(&rx->lock);
  return rc;
}

// Monitor mode before the rings have started does not stop the firmware:
// ring 2 takes every component when it is programmed (the monitor byte
// says so), and the filter bit is set at once.
void wal_rx_setup_monitor_mode(wal_pdev* pdev) {
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  A_ASSERT(rx);
  pdev->rx_monitor_mode = 1;
  pdev->monitor_word = 1;
  if (wal_rx_hw_ready(rx)) {
    whalSetRxRingComponents(pdev->mac_ctx, WAL_RX_MONITOR_RING, RX_MONITOR_SELECT, wal_rx_monitor_comp_list);
  } else {
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_rx_setup_monitor_mode: pdev %u rings not started, ring 2 widened when programmed",
             pdev->pdev_id);
  }
  wal_rx_filter_set_bits(pdev, RX_FILTER_MONITOR);
}

const wal_rx_ring_comp* wal_rx_ring_get_components(wal_pdev* pdev, uint32_t ring_num) {
  static_assert(WAL_RX_RING_COMP_LIST >= WAL_RX_COMPONENTS + 1, "a full list fits");
  WLAN_BSS static wal_rx_ring_comp comps[WAL_SOC_MAX_PDEVS];
  wal_rx_ctxt* rx = wal_rx_ctxt_of(pdev);
  if (!rx || ring_num >= WAL_RX_RINGS || pdev->pdev_id >= WAL_SOC_MAX_PDEVS) return nullptr;
  const wal_rx_ring& r = rx->rings[ring_num];
  if (!r.comp_list) return nullptr;
  wal_rx_ring_comp& c = comps[pdev->pdev_id];
  c.select = (uint8_t)(r.select & 0xff);
  uint32_t i = 0;
  for (; i + 1 < WAL_RX_RING_COMP_LIST && r.comp_list[i] != WAL_RX_COMP_END; ++i) c.list[i] = r.comp_list[i];
  c.list[i] = WAL_RX_COMP_END;
  return &c;
}

void wal_rx_set_mpdu_handler(wal_rx_mpdu_handler_fn fn, void* arg) {
  const uint32_t n = g_wal_soc ? g_wal_soc->num_macs : 0;
  for (uint32_t p = 0; p < n; ++p)
    if (wal_rx_ctxt* rx = wal_rx_ctxt_of(g_wal_soc->pdev[p])) {
      rx->mpdu_handler = fn;
      rx->mpdu_handler_arg = arg;
    }
}

void wal_rx_register_status_handler(wal_rx_status_handler_fn fn) {
  __atomic_store_n(&wal_rx_status_handler_reg, fn, __ATOMIC_RELAXED);
}

void wal_rx_set_status_handler(void) {
  const wal_rx_status_handler_fn fn = __atomic_load_n(&wal_rx_status_handler_reg, __ATOMIC_RELAXED);
  if (!fn) WLAN_MSG(MSG_LEGACY_ERROR, "wal_rx_set_status_handler: no status-buffer handler registered", 0);
  const uint32_t n = g_wal_soc ? g_wal_soc->num_macs : 0;
  // The receive thread reads the hook once per pass.
  for (uint32_t p = 0; p < n; ++p)
    if (wal_rx_ctxt* rx = wal_rx_ctxt_of(g_wal_soc->pdev[p])) __atomic_store_n(&rx->status_handler, fn, __ATOMIC_RELAXED);
}

void wal_rx_set_peer_flush_handler(wal_rx_peer_flush_fn fn, void* arg) {
  const uint32_t n = g_wal_soc ? g_wal_soc->num_macs : 0;
  for (uint32_t p = 0; p < n; ++p)
    if (wal_rx_ctxt* rx = wal_rx_ctxt_of(g_wal_soc->pdev[p])) {
      rx->peer_flush_handler = fn;
      rx->peer_flush_arg = arg;
    }
}

uint32_t wal_rx_ba_agreement_update(wal_peer* peer, uint32_t tid, uint16_t ssn, uint8_t buf_size, uint32_t enable) {
  constexpr uint32_t REC_SSN = 8, REC_TID = 10, REC_BUF_SIZE = 11;
  wal_pdev* pdev = peer ? peer->pdev : nullptr;
  if (!pdev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_rx_ba_agreement_update: peer without pdev refused, tid %u", tid);
    return WAL_RX_BA_LIMIT_REACHED;
  }
  WLAN_PRINTF(MSG_LEGACY_MED, "wal_rx_ba_agreement_update: peer %u tid %u count %u limit %u ssn %u size %u enable %u",
           peer->peer_id, tid, pdev->rx_ba_agreements, pdev->rx_ba_limit, ssn, buf_size, enable);
  if (enable) {
    if (pdev->rx_ba_agreements == pdev->rx_ba_limit) return WAL_RX_BA_LIMIT_REACHED;
    ++pdev->rx_ba_agreements;
  } else if (pdev->rx_ba_agreements) {
    --pdev->rx_ba_agreements;
  }
  uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
  uint8_t* b = (uint8_t*)rec;
  rec[1] = enable;
  wlan_put_le16(b + REC_SSN, ssn);
  b[REC_TID] = (uint8_t)tid;
  b[REC_BUF_SIZE] = buf_size;
  zn_wal_peer_deliver_event(peer, rec, WAL_PEER_DATA_EV_RX_BA);
  return 0;
}

void wal_rx_set_mcast_filter_mac_addr_hash(wal_vdev* vdev, uint64_t hash) {
  if (!vdev) return;
  wal_pdev* pdev = vdev->pdev;
  if (!pdev) cmnos_assert(cmnos_assert_file_, "wal_rx_set_mcast_filter_mac_addr_hash", __LINE__);
  cmnos_rmutex_lock(&pdev->rx_mcast_lock);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_rx_set_mcast_filter_mac_addr_hash: vdev %u hash %08x%08x", vdev->vdev_id,
           (uint32_t)(hash >> 32), (uint32_t)hash);
  if (pdev->rx_mcast_filter_mode == WAL_RX_MCAST_MODE_HASH)
    whalSetMcastFilter(pdev->mac_ctx, (uint32_t)hash, (uint32_t)(hash >> 32));
  cmnos_rmutex_unlock(&pdev->rx_mcast_lock);
}

void wal_rx_reset_mcast_filter_mac_addr_hash(wal_vdev* vdev) {
  wal_pdev* pdev = vdev ? vdev->pdev : nullptr;
  if (!pdev) cmnos_assert(cmnos_assert_file_, "wal_rx_reset_mcast_filter_mac_addr_hash", __LINE__);
  cmnos_rmutex_lock(&pdev->rx_mcast_lock);
  whalSetMcastFilter(pdev->mac_ctx, WAL_RX_MCAST_ALL, WAL_RX_MCAST_ALL);
  cmnos_rmutex_unlock(&pdev->rx_mcast_lock);
}
