// The SoC's glue to the threads and the host interface, made at the WLAN
// start before the threads exist: the interrupt DSRs of the MAC lines
// ("WLAN RT", lines 6 and 7; the power watchdog on line 24), the handlers of
// the event messages 16 and 17 and of the peer data events' message 4 (one
// table serves every thread), the transmit completion DSR of "WLAN TAC0" and
// "WLAN TAC1", the MAC interrupt operations of the lines' direct handler, the
// receive path's messages, the event-suppression state the copy engines
// read, and the core's operations that the records and the data path below
// it call (wal_core_ops.h).
#include <stdint.h>

#include "hostif/ce/ce_ops.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_thread.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_core_ops.h"
#include "wal/core/obj/wal_pdev_stats.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "wal/core/wal_wmm.h"
#include "wal/core/zn_wal_vdev_migrate.h"
#include "wal/datapath/rx/wal_rx_ring.h"
#include "wal/datapath/tx/tx_send.h"
#include "whal/whal_interrupt.h"
#include "wal/core/wal_pdev_stats.h"
#include "wal/core/wal_phy_dev_hw.h"
#include "wal/core/wal_soc_dev_hw.h"
#include "wal/core/wal_tdls.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_vdev.h"
#include "wal/datapath/rx/zn_wal_rx_offload.h"

WLAN_BSS volatile uint8_t g_wal_soc_suppress_switch;
WLAN_BSS volatile uint8_t g_wal_soc_not_draining;

namespace {
int wal_soc_pm_wdog_dsr(void*) { return (int)wal_soc_pm_wdog_intr_all(); }
constexpr wal_core_ops kCoreOps = {
    .peer_alloc_tid = zn_wal_peer_alloc_tid,
    .peer_tid_delete = wal_peer_tid_delete,
    .peer_tid_sched_cmd_done = wal_peer_tid_sched_cmd_done,
    .peer_set_param = wal_peer_set_param,
    .connection_pause_enable = wal_connection_pause_enable,
    .connection_pause_disable = wal_connection_pause_disable,
    .connection_block_enable = wal_connection_block_enable,
    .connection_block_disable = wal_connection_block_disable,
    .connection_pause_send_frames = wal_connection_pause_send_frames,
    .pdev_rx_ring_snapshot = wal_pdev_rx_ring_snapshot,
    .peer_sync_frame_pm_bit = wal_peer_sync_frame_pm_bit,
    .pdev_reset_msg_hdlr = wal_phy_dev_reset_msg_hdlr,
    .vdev_tdls_traffic = wal_tdls_post_peer_traffic_msg,
    .pdev_recent_addr_add = rx_offload_addr_add,
    .vdev_update_snr = wal_vdev_update_snr,
    .vdev_update_snr_per_chain = wal_vdev_update_snr_per_chain,
    .ps_tdls_rx_notify = wal_ps_tdls_rx_notify,
};
}  // namespace

void wal_soc_init(void) {
  wal_core_register_ops(&kCoreOps);
  static const ce_wal_ops ops = {&g_wal_soc_suppress_switch, &g_wal_soc_not_draining};
  ce_wal_register(&ops);
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_MAC_INTR_DSR, wal_pdev_intr_dispatch, nullptr);
  wlan_thread_dsr_register(WLAN_THREAD_SLOT_MAC_LINE24_DSR, wal_soc_pm_wdog_dsr, nullptr);
  wlan_thread_msg_handler_register_var_len_buf(WAL_EVENT_MSG_PDEV, wal_pdev_event_msg_hdlr);
  wlan_thread_msg_handler_register_var_len_buf(WAL_EVENT_MSG_VDEV, wal_vdev_event_msg_hdlr);
  whal_intr_thread_register();
  wal_rx_thread_register();
  wal_peer_thread_register();
  wal_vdev_migrate_thread_register();
  wal_local_frames_init();
  wal_wmmac_thread_register();
  zn_wal_peer_notif_thread_register();
  wal_phy_dev_err_thread_register();
  wal_hw_tracing_thread_register();
  wal_tx_thread_register();
}

int wal_soc_events_suppressed(void) { return g_wal_soc_suppress_switch && g_wal_soc_not_draining; }
