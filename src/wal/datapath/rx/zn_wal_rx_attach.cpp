// Receive attach of a pdev and the receive path's thread registrations.
//
// The pdev attach posts thread message 3 to "WLAN BE", which creates the
// pdev's receive context and its status ring and meets the attaching thread
// at the two-party barrier. Network buffers for the local ring arrive by
// thread message 0 from the buffer layer.
#include <string.h>

#include "buf/wlan_buf.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/datapath/rx/zn_wal_rx.h"

CMNOS_ASSERT_FILE("zn_wal_rx");

namespace {
constexpr uint32_t RX_FILTER_INIT = 0x5000004;
constexpr int32_t RX_ATTACH_NO_MEMORY = -2;
}  // namespace

// The SoC-wide record the device initialisation fills: the local ring of
// each MAC and the buffer layer's return hook.
WLAN_DATA wal_rx_ring_ctxt wal_rx_ring_ctxt_rec = {0, WAL_RX_RINGS_MAX, {}, {}};
wal_rx_ring_ctxt* wal_rx_ring_get_ctxt(void) { return &wal_rx_ring_ctxt_rec; }

// Creates the receive side of `pdev`: 0, or -2 when the context cannot be
// allocated.
int32_t wal_rx_pdev_attach(wal_pdev* pdev) {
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
  rx->stats_block = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, WAL_RX_STATS_BLOCK_BYTES);
  memset(rx->stats_block, 0, WAL_RX_STATS_BLOCK_BYTES);
  rx->filter |= RX_FILTER_INIT;
  rx_ring_join_providers(rx);
  const uint32_t passes = (uint32_t)wal_get_mac_core_config_param(WAL_MAC_CFG_HALF1, mac);
  rx->max_passes = (uint8_t)(passes ? passes : WAL_RX_DEFAULT_MAX_PASSES);
  return 0;
}

void wal_rx_attach_msg_hdlr(void*, uint32_t, uint64_t val, void* ptr1, void* ptr2) {
  auto* pdev = (wal_pdev*)ptr1;
  A_ASSERT(pdev);
  const int32_t rc = wal_rx_pdev_attach(pdev);
  if (ptr2) memcpy(ptr2, &rc, sizeof rc);
  if (val) _wlan_thread_barrier_wait_pair();
}

void wal_rx_thread_register(void) {
  wlan_thread_msg_handler_register_var_len_buf(WLAN_BUF_MSG_RX_RING, wal_rx_ring_reque_msg_hdlr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_RX_ATTACH_MSG, wal_rx_attach_msg_hdlr);
}
