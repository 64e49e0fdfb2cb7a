// A lower-MAC SoC of the real types for tests that run a subsystem above
// the lower MAC without its attach (no threads, no MAC hardware): `macs`
// pdevs with their MAC index, their event lists and handler pools, the
// transmit flow-control context, and a
// vdev table of kTestSocVdevs ids shared by the SoC and the pdevs. The
// records are statics of the program; each call makes them afresh and
// points g_wal_soc at them (the pools come from the current arenas).
#pragma once
#include <cstdint>

#include "os/cmnos_timer.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/core/zn_wal_soc_dev.h"

namespace wal_test_soc {

constexpr uint32_t kTestSocVdevs = 16;

inline wal_soc* attach(uint32_t macs) {
  static wal_soc soc;
  static wal_pdev pdevs[WAL_SOC_MAX_PDEVS];
  static wal_vdev* vdev_by_id[kTestSocVdevs];
  if (macs > WAL_SOC_MAX_PDEVS) return nullptr;
  soc = {};
  for (wal_vdev*& v : vdev_by_id) v = nullptr;
  soc.num_macs = macs;
  soc.cfg.max_vdevs = kTestSocVdevs;
  soc.cfg.max_event_handlers = 16;
  soc.vdev_by_id = vdev_by_id;
  for (uint32_t m = 0; m < macs; ++m) {
    wal_pdev& p = pdevs[m];
    p = {};
    p.pdev_id = m;
    p.soc = &soc;
    p.vdev_by_id = vdev_by_id;
    p.max_vdevs = (uint8_t)kTestSocVdevs;
    p.handler_pool = wal_soc_pool_init(sizeof(wal_pdev_event_handler), soc.cfg.max_event_handlers, 9);
    wal_event_list_init(&p.events);
    soc.pdev[m] = &p;
  }
  // The transmit flow control the host data path installs its hooks in.
  soc.tx_flow_ctrl = wal_tx_flow_ctrl_attach(kTestSocVdevs);
  for (uint32_t m = 0; m < macs; ++m) pdevs[m].tx_flow_ctrl = soc.tx_flow_ctrl;
  wal_tx_de_module_init(kTestSocVdevs);
  g_wal_soc = g_wal_soc_handle = &soc;
  return &soc;
}

// Enters a zeroed lower-MAC vdev record of id `vdev_id` on pdev 0 into the
// vdev table of the SoC made by attach() (the tables of the SoC and the
// pdevs are one): what the host data path needs of a vdev that exists.
// Returns the record; null for an id outside the table, an id already
// taken or no SoC of attach().
inline wal_vdev* add_vdev(uint32_t vdev_id) {
  static wal_vdev vdevs[kTestSocVdevs];
  wal_soc* soc = g_wal_soc;
  if (!soc || !soc->vdev_by_id || vdev_id >= kTestSocVdevs || vdev_id >= soc->cfg.max_vdevs) return nullptr;
  if (soc->vdev_by_id[vdev_id]) return nullptr;
  wal_vdev* v = &vdevs[vdev_id];
  *v = {};
  v->vdev_id = vdev_id;
  v->pdev = soc->num_macs ? soc->pdev[0] : nullptr;
  wal_event_list_init(&v->events);
  v->tx_de = wal_tx_de_ctxt_attach(v);  // the transmit ingress's lookup cache
  wal_soc_store_vdev(v, vdev_id);
  return v;
}

// What a host frame that the transmit ingress discards needs below it, on
// the SoC made by attach(): the transmit descriptors and the descriptor
// budget for `host_desc` host descriptors, and per pdev a transmit-send
// context with its completion-pending lists and their delivery timer
// (tx_send_comp_pending_timer_hdlr, as the pdev's transmit attach binds it). The discards
// run on "WLAN BE", so the caller runs the ingress there. False without a
// SoC of attach().
inline bool attach_tx(uint16_t host_desc = 3600) {
  static wal_tx_pdev ctxs[WAL_SOC_MAX_PDEVS];
  wal_soc* soc = g_wal_soc;
  if (!soc) return false;
  wal_tx_soc_init(&soc->tx_soc, host_desc);
  for (uint32_t m = 0; m < soc->num_macs; ++m) {
    wal_tx_pdev& c = ctxs[m];
    c = {};
    c.pdev = soc->pdev[m];
    c.desc_pool = soc->tx_soc;
    cmnos_timer_setfn(&c.timer, tx_send_comp_pending_timer_hdlr, soc->pdev[m]);
    soc->pdev[m]->tx_send = &c;
  }
  return soc->tx_soc != nullptr;
}

}  // namespace wal_test_soc
