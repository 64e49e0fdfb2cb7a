// Transmit debug commands: unit-test module 0x44.
//
// The host's generic unit-test command reaches the transmit path here. It
// switches debug settings only: the ingress's per-frame trace, delayed
// scheduling, the coexistence scheduler-pause mode, burst TXOP, the WDI
// statistics blocks, the reorder path's packet-info flag and the pdevs'
// data-stall debug modes. Every argument is the host's: a pdev index above
// 1, an unknown command or mode, or a vdev id beyond the pdev's table does
// nothing but log.
//
// The data-stall mode takes effect where it is read: mode 1 in the peer TID
// receive-filter programming, 3 in HTT's host-buffer refill, 4 in the
// receive status loop (the receive context keeps its own copy, set through
// the debug operations the device layer registers), 5 in the MPDU length,
// 6 in the MAC error handler and the baseband watchdog.
#include <stdint.h>

#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "whal/whal_reset.h"

CMNOS_ASSERT_FILE("zn_wal_tx_dbg");

WLAN_BSS uint32_t g_wal_tx_dbg_rx_pktinfo_flag;
WLAN_BSS const wal_tx_dbg_ops* g_wal_tx_dbg_ops;

namespace {
enum : uint32_t {
  kCmdDelaySched = 1, kCmdCoexPause = 2, kCmdWdiStats = 3, kCmdBurstTxop = 4, kCmdPktInfo = 5, kCmdDataStall = 6,
  kCmdTrace = 7,
  kWdiTx = 1, kWdiRx = 2, kWdiClear = 0, kWdiDump = 1,
  kMaxPdev = 1,
  kCoexPauseMode1 = 1u << 30, kCoexPauseMode2 = 1u << 31,
  kModeOff = 0, kModeFilter = 1, kModePaMute = 2, kModeNoRefill = 3, kModeFcs = 4, kModeShortMpdu = 5,
  kModeWatchdog = 6,
  kMaxTid = 16,
  // The PA-mute request of the PA-test client: (mac, 2, 1, flag, 0, 6).
  kPaMuteCmd = 2, kPaMuteA = 1, kPaMuteT = 0, kPaTestClient = 6,
  kPhyModeMask = 0x7f, kWatchdogModes = 0xc751,
};

// The pdev of MAC `index`, null when the SoC has no such MAC.
wal_pdev* pdev_of(uint32_t index) {
  return (g_wal_soc && index < g_wal_soc->num_macs) ? g_wal_soc->pdev[index] : nullptr;
}

void set_mode(wal_pdev* pdev, uint32_t mode) {
  pdev->data_stall.mode = mode;
  if (g_wal_tx_dbg_ops && g_wal_tx_dbg_ops->rx_data_stall_mode) g_wal_tx_dbg_ops->rx_data_stall_mode(pdev, mode);
}

void program_bss_filters(wal_peer* bss, uint32_t value) {
  for (uint32_t tid = 0; tid <= kMaxTid; ++tid)
    if (wal_peer_tid* t = wal_peer_get_tid_ctxt(bss, tid)) zn_wal_peer_set_hw_filter(t, value);
}

void wdi_stats(uint32_t block, uint32_t op) {
  if (op != kWdiClear && op != kWdiDump) {
    if (block == kWdiTx)
      WLAN_MSG(MSG_LEGACY_ERROR, "Unsupported argument for WDI TX stats");
    else
      WLAN_MSG(MSG_LEGACY_ERROR, "Unsupported argument for WDI RX stats");
    return;
  }
  if (g_wal_tx_dbg_ops && g_wal_tx_dbg_ops->wdi_stats) g_wal_tx_dbg_ops->wdi_stats(block, op);
}
}  // namespace

void wal_tx_dbg_register_ops(const wal_tx_dbg_ops* ops) { g_wal_tx_dbg_ops = ops; }

void wal_tx_dbg_data_stall(wal_pdev* pdev, uint32_t pdev_index, uint32_t mode, uint32_t value, uint32_t vdev_id) {
  if (!pdev) return;
  wal_vdev* vdev = (pdev->vdev_by_id && vdev_id < pdev->max_vdevs) ? pdev->vdev_by_id[vdev_id] : nullptr;
  // Only a station vdev, or no vdev up under that id.
  if (vdev && (vdev->flags & WAL_VDEV_F_UP) && vdev->type != WAL_VDEV_TYPE_STA) {
    WLAN_PRINTF(MSG_LEGACY_ERROR,
                "data_stall debug support is not allowed as the vdev_type is not                STA pdev_id:%d "
                "vdev_id:%d vdev:0x%x pdev:0x%x",
                pdev_index, vdev_id, (uint32_t)(uintptr_t)vdev, (uint32_t)(uintptr_t)pdev);
    return;
  }
  switch (mode) {
    case kModeOff:
    case kModeNoRefill:
    case kModeFcs:
    case kModeShortMpdu:
      set_mode(pdev, value ? mode : kModeOff);
      break;
    case kModeFilter: {
      wal_peer* bss = vdev ? vdev->bss_peer : nullptr;
      if (!bss) {
        WLAN_MSG(MSG_LEGACY_ERROR, "wal_tx_dbg_data_stall: mode 1 needs vdev %u with its BSS peer", vdev_id);
        return;
      }
      // The filter is programmed before the mode shuts other requests out,
      // and cleared after the mode lets them in again.
      if (value) {
        program_bss_filters(bss, value);
        set_mode(pdev, kModeFilter);
      } else {
        set_mode(pdev, kModeOff);
        program_bss_filters(bss, 0);
      }
      break;
    }
    case kModePaMute: {
      const uint32_t flag = value ? 0 : 1;
      WLAN_MSG(MSG_LEGACY_HIGH, "wal_tx_dbg_data_stall: PA mute request pdev %u flag %u", pdev_index, flag);
      if (!g_wal_tx_dbg_ops || !g_wal_tx_dbg_ops->pa_mute_request) {
        WLAN_MSG(MSG_LEGACY_ERROR, "wal_tx_dbg_data_stall: no PA mute service");
        break;
      }
      // Posted requests are answered at the coexistence barrier; a refused
      // or already-run one has nobody to meet there.
      if (g_wal_tx_dbg_ops->pa_mute_request((uint8_t)pdev_index, kPaMuteCmd, kPaMuteA, (uint8_t)flag, kPaMuteT,
                                            kPaTestClient) == 0)
        _wlan_thread_barrier_coex_wait_pair();
      else
        WLAN_MSG(MSG_LEGACY_ERROR, "wal_tx_dbg_data_stall: PA mute request pdev %u not posted", pdev_index);
      break;
    }
    case kModeWatchdog: {
      const uint32_t phy_mode = pdev->cur_chan.phy_mode & kPhyModeMask;
      const uint32_t flag = (phy_mode < 32 && ((1u << phy_mode) & kWatchdogModes)) ? 1 : 0;
      if (pdev->mac_ctx) {
        whalSetBBWatchdogParams(pdev->pdev_id, value);
        whalConfigBBWatchdog(pdev->mac_ctx, flag, 1);
      }
      set_mode(pdev, kModeWatchdog);
      break;
    }
    default:
      break;   // modes above 6 do nothing
  }
}

void wal_tx_unit_test(uint32_t arg_count, const uint32_t* args, uint32_t vdev_id) {
  if (arg_count && !args) return;
  if (arg_count == 2) {
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_tx_unit_test-args=%d,%d", args[0], args[1]);
    if (args[0] == kCmdTrace) g_wal_tx_de_trace = (uint8_t)args[1];
    return;
  }
  if (arg_count != 3) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_tx_dbg_enable_delay_sched-FAILED : provide correct arguments (%d)", arg_count);
    return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_tx_unit_test-args=%d,%d,%d", args[0], args[1], args[2]);
  const uint32_t a = args[1], b = args[2];
  switch (args[0]) {
    case kCmdDelaySched:
      tx_sched_set_delay_sched(a);
      break;
    case kCmdCoexPause: {
      if (a > kMaxPdev) break;
      wal_pdev* pdev = pdev_of(a);
      auto* ctx = pdev ? static_cast<wal_tx_pdev*>(pdev->tx_send) : nullptr;
      if (!ctx) break;
      ctx->coex_sched_pause = (ctx->coex_sched_pause & ~(kCoexPauseMode1 | kCoexPauseMode2)) |
                              (b ? kCoexPauseMode1 : kCoexPauseMode2);
      break;
    }
    case kCmdWdiStats:
      if (a == kWdiTx || a == kWdiRx)
        wdi_stats(a, b);
      else
        WLAN_MSG(MSG_LEGACY_ERROR, "Unsupported argument for WDI stats");
      break;
    case kCmdBurstTxop:
      if (a > kMaxPdev) break;
      if (wal_pdev* pdev = pdev_of(a)) wal_tx_send_set_burst_txop_mode(pdev, b);
      break;
    case kCmdPktInfo:
      g_wal_tx_dbg_rx_pktinfo_flag = a ? 1 : 0;
      break;
    case kCmdDataStall:
      // Nothing in the system switches a pdev's data-stall context off: every
      // attached pdev takes the mode.
      for (uint32_t i = 0; i <= kMaxPdev; ++i)
        if (wal_pdev* pdev = pdev_of(i)) wal_tx_dbg_data_stall(pdev, i, a, b, vdev_id);
      break;
    default:
      break;
  }
}
