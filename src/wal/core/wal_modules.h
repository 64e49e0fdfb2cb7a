// Operations of the other WAL modules that the SoC and pdev attaches call:
// peer and TID pools and the SoC index table, the address search table,
// classification, transmit pause and flush, TDLS, the history rings and the
// hardware glue, hardware tracing and the baseband watchdog, the per-MAC
// transmit path, error recovery, peer data-event notifiers, rate control
// and the pdev temperature timer. Each module declares its own here until
// it has a header.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "os/pool_mgr_api.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/wal_cce.h"
#include "wal/core/obj/wal_concurrency.h"
#include "wal/core/obj/wal_timer.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/core/obj/zn_wal_connection_pause.h"

#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/ratectrl/wal_rc.h"
#include "wal/datapath/rx/wal_rx_ring.h"
// The peer module's pools (zn_wal_peer_notif.h) and the SoC index table.
wal_peer_pools* zn_wal_peer_pools_init(const wal_attach_cfg* cfg);
// The arena bytes zn_wal_peer_pools_init takes for `cfg`.
uint64_t zn_wal_peer_pools_bytes(const wal_attach_cfg* cfg);
// The SoC index table (its users lie in the data path): `count_a` slots of
// 24 bytes whose u16 link (bytes 16-17) starts at 0xffff, and a doubly
// linked free list of `count_b` u16 indices (0xffff ends it; head 0).
constexpr uint16_t WAL_SOC_INDEX_NONE = 0xffff;
struct wal_soc_index_slot {
  uint8_t data[16];
  uint16_t link;
  uint8_t rsvd[6];
};
static_assert(sizeof(wal_soc_index_slot) == 24, "an index slot is 24 bytes");
struct wal_soc_index_entry {
  uint16_t prev, next;
};
struct wal_soc_index_table {
  uint32_t count_a, count_b;
  uint8_t mode;
  uint16_t free_head;
  wal_soc_index_slot* slots;
  wal_soc_index_entry* free_list;
};
wal_soc_index_table* zn_wal_soc_index_table_init(uint32_t count_a, uint32_t count_b, uint8_t mode);
// The TDLS pool block is wal_tdls.h, the classification engine wal_cce.h,
// the transmit pause zn_wal_connection_pause.h.
// The SoC hardware glue and the MAC fatal errors (wal_phy_dev_err_hw.h),
// hardware tracing and the baseband watchdog (wal_bb_wdog.h).
#include "wal/core/wal_bb_wdog.h"
#include "wal/core/wal_phy_dev_err_hw.h"
uint32_t wal_peer_list_sum_pending(wal_vdev* vdev);
// MAC mode of the pdev for a vdev type starting (-1: reselect without one).
// The vdev's TSF and BSS slots (wal_vdev tsf_id, hw_slot): wal_concurrency.h.
void wal_pdev_set_mac_mode(wal_pdev* pdev, int32_t type);
// The BSS slot's BSSID and association id (the MAC's receive unit held
// while they change).
void wal_set_bss_associd(wal_pdev* pdev, uint32_t bss_slot, const uint8_t* bssid, uint32_t aid);
// The receive path's multicast hash filter: reset, and programmed from a
// vdev's 64-bit hash bitmap.
void wal_rx_reset_mcast_filter_mac_addr_hash(wal_vdev* vdev);
void wal_rx_set_mcast_filter_mac_addr_hash(wal_vdev* vdev, uint64_t hash);
// Monitor mode and the ring components it changes: wal/datapath/rx/wal_rx_ring.h.
// Group `group` (32 vdev ids each) of the pdev's beacon bitmap: the vdevs
// whose beacon the beacon relay reports.
uint32_t wal_pdev_vdev_beacon_bitmap(wal_pdev* pdev, uint32_t group);
// Rate control: the vdev's rate-control defaults and the pdev's chain
// masks (wal_rc_init_vdev_rc_params, wal_rc_pdev_init_chainmask: wal_rc.h).
// The pdev temperature timer's callback and power-state handler: wal_timer.h.
