// Interim transmit-path settings of the pdev parameters, until the transmit
// path's settings land: the values are recorded per pdev.
#include "os/wlan_data.h"
#include "wal/datapath/tx/interim_pdevsvc.h"
#include "wal/datapath/tx/wal_tx_api.h"

WLAN_BSS interim_wal_tx_pdevsvc_state interim_wal_tx_pdevsvc;

namespace {
interim_wal_tx_pdev_values* slot(const wal_pdev* pdev) {
  for (interim_wal_tx_pdev_values& v : interim_wal_tx_pdevsvc.per_pdev)
    if (v.pdev == pdev || !v.pdev) {
      v.pdev = pdev;
      return &v;
    }
  return nullptr;
}
}  // namespace

interim_wal_tx_pdev_values interim_wal_tx_pdevsvc_of(const wal_pdev* pdev) {
  for (const interim_wal_tx_pdev_values& v : interim_wal_tx_pdevsvc.per_pdev)
    if (v.pdev == pdev) return v;
  return {};
}
// Stands in for the burst mode: recorded, the burst TXOP it implies applied.
void wal_tx_send_set_burst_txop_mode(wal_pdev* pdev, uint32_t flags) {
  if (interim_wal_tx_pdev_values* v = slot(pdev)) v->burst_txop_mode = flags;
  tx_send_adj_burst_txop(pdev, (flags & 1) ? 10000 : 0);
}
// Stand in for the scheduler settings: recorded.
void wal_tx_send_set_sched_hold_mode(wal_pdev* pdev, uint32_t mode) {
  if (interim_wal_tx_pdev_values* v = slot(pdev)) v->sched_hold_mode = mode;
}
void wal_tx_sched_set_cfg_word(wal_pdev* pdev, uint32_t value) {
  if (interim_wal_tx_pdev_values* v = slot(pdev)) v->sched_cfg_word = value;
}
void wal_tx_set_shared_cfg(uint32_t value) { interim_wal_tx_pdevsvc.shared_cfg = value; }
