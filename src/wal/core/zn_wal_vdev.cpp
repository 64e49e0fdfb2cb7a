// The lower-MAC vdev: attach by type, start, up, stop, down and detach.
//
// The upper MAC attaches a wal_vdev when it creates a vdev; the attach takes
// the record from the pdev's pool, links it into the pdev's list and the
// pdev's and SoC's tables by id, and prepares its timers. Start selects the
// MAC mode and the vdev's TSF and counts the vdev as started on the pdev
// (flag bit 8); up binds the MAC interrupts that turn into vdev events: the
// beacon relay for access points, the six interrupts of the BSS slot for a
// station on slot 0 or 1. Stop undoes up (bit 0), down undoes start (bit 8),
// detach returns the record.
//
// A station's beacon-miss interrupt defers the miss: the defer timer is armed
// for what is left of the 20480 us after the vdev's last beacon (0 when that
// time has passed), and its expiry raises vdev event 0x20; both slots follow
// that rule.
//
// Beside the lifecycle: reconfig moves a station's slot interrupts, the
// beacon-RSSI threshold interrupts switch, a station keeps the SNR history
// of its BSS (beacons and data, combined and per chain) with its averages,
// and the per-AC statistics of the pdev's vdevs are summed by counter.
//
// Two handlers of its own events are registered at attach: the peer
// counter (peer created and deleted, on "WLAN BE") keeps the count of
// associated peers, and the packet-filter migration handler moves the
// multicast hash filter with the vdev between the MACs. The packet filters
// the offload manager adds are cleared here, one or all, with the hash bits
// a multicast-address filter held.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_txbf.h"
#include "wal/core/wal_tdls.h"
#include "wal/core/wal_modules.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/wal_swba.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/datarx/blockack.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "whal/whal_beacon.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_recv.h"
#include "whal/whal_reset.h"
#include "whal/whal_wmac_recipes.h"
#include "whal/whal_xmit.h"
#include "wlan/power/wal/wal_css.h"
#include "wlan/power/wal/wal_pm_req.h"
#include "wal/core/wal_concurrency.h"
#include "wal/core/wal_timer.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_phy_dev.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_vdev.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/datapath/rx/zn_wal_txbf.h"

CMNOS_ASSERT_FILE("zn_wal_vdev");

const wal_vdev_slot_intr wal_vdev_slot_intr_table[WAL_VDEV_SLOT_INTRS] = {
    {{128, 0x800000}, WAL_VDEV_EV_SLOT_10},      {{32768, 0x40000}, WAL_VDEV_EV_SLOT_8},
    {{64, 0x400000}, 0},                          {{1024, 0x1000000}, WAL_VDEV_EV_SLOT_1000},
    {{8192, 0x2000000}, WAL_VDEV_EV_SLOT_2000}, {{0x20000, 0x100000}, WAL_VDEV_EV_SLOT_400},
};

namespace {
enum : uint32_t {
  CHAIN_CFG = 0x03,
  PER_MAC_WORD_INIT = 255,
  CHAIN_U16_INIT = 64,
  BMISS_PERIOD_COUNT = 8,
  BMISS_ROW = 2,
  WAL_VDEV_EV_BMISS = WAL_VDEV_EV_HW_BMISS,
  BEACON_GROUP_VDEVS = 32,
  VDEV_F_BEACON_WORD = 1u << 2,   // the beacon relay's payload word is 1
  PKT_FILTER_MIGRATION_MASK = 0xc00000,   // events 0x400000 and 0x800000
  PEER_COUNTER_MASK = 0x83000000,         // events 0x1000000 and 0x2000000, on "WLAN BE"
  RX_FILTER_AP = 64,
  RX_FILTER_MONITOR = 16,
  PROBE_FILTER_REQUESTER = 2,   // the vdevs' requester of the probe-request filter
  TSF_CFG_IBSS = 4,             // whalConfigTsf option of an IBSS vdev
  TX_QUEUES = 12,
  TXQ_FLAG_IBSS = 1u << 0,      // bit 0 of a transmit queue's third property word
  AP_SUBTYPE_TIMED = 3,         // an access point that keeps its start time and TSF
  VDEV_F_18 = 1u << 18,
  TID_NUMBER_BITS = 0x1f,       // bits 0-4 of a TID context's TID word
  BRSSI_LOW_ROW = 3,
  BRSSI_HIGH_ROW = 4,
  RECONFIG_SLOT_MASK = 0xf,
  RECONFIG_OFF_SLOT0 = 1,
  RECONFIG_OFF_SLOT1 = 2,
  RECONFIG_TO_SLOT0 = 4,
  RECONFIG_TO_SLOT1 = 8,
  RECONFIG_REPROGRAM_MASK = 0x3f0,
  RECONFIG_BEACON_TIMING = (1u << 5) | (1u << 7),
  WAPI_KEYID_SLOTS = 4,         // the key cache's WAPI key-id searches, one per slot 0-3
  WAPI_MAC_CFG_WORD = 1,        // the MAC configuration word of a WAPI vdev
  PDEV_PARAM_MAC_CFG_WORD = 53,
};

bool is_sta(const wal_vdev* v) { return v->type == WAL_VDEV_TYPE_STA; }

// The WAPI key-id search of the vdev's slot; a slot the key cache has no
// search for is logged and left alone.
void wapi_keyid_search(wal_vdev* v, uint32_t on) {
  if (v->hw_slot >= WAPI_KEYID_SLOTS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_vdev: vdev %u slot %u has no WAPI key-id search", v->vdev_id, v->hw_slot);
    return;
  }
  whalSetWapiKeyidSearch(v->pdev->mac_ctx, v->hw_slot, on);
}

void raise(wal_vdev* v, uint32_t bit, const uint32_t* word) {
  wal_pdev_event ev{};
  if (word) ev.data[3] = *word;
  zn_wal_vdev_deliver_event(v, &ev, bit);
}

// The up station vdevs of `pdev` bound to `slot` (any slot for slot 2 and up).
template <typename Fn>
void for_each_up_sta(wal_pdev* pdev, uint32_t slot, bool any_slot, Fn fn) {
  for (wal_vdev* v = pdev->vdev_head; v;) {
    wal_vdev* next = v->next_on_pdev;
    if (is_sta(v) && (v->flags & WAL_VDEV_F_UP) && (any_slot || v->hw_slot == slot)) fn(v);
    v = next;
  }
}

void bmiss_intr(wal_pdev* pdev, uint32_t slot) {
  wal_pm_request(pdev, 2, 0, "wal_vdev_bmiss", __LINE__, 1);
  for_each_up_sta(pdev, slot, false, [](wal_vdev* v) {
    // The time since the vdev's last beacon, on the TSF the vdev runs on.
    const uint32_t elapsed = wal_vdev_get_tsf32(v) - v->last_bcn_tsf32;
    const uint32_t defer = elapsed >= WAL_VDEV_BMISS_GUARD_US ? elapsed - WAL_VDEV_BMISS_GUARD_US : 0;
    cmnos_timer_disarm(&v->bmiss_defer_timer);
    cmnos_timer_arm(&v->bmiss_defer_timer, defer, 0);
    v->bmiss_armed = 1;
  });
  wal_pm_request(pdev, 1, 0, "wal_vdev_bmiss", __LINE__, 1);
}

// One handler per slot and row of the BSS-slot table.
template <uint32_t Slot, uint32_t Row>
uint32_t slot_intr(wal_pdev* pdev) {
  if (Row == BMISS_ROW) {
    bmiss_intr(pdev, Slot);
    return 0;
  }
  const uint32_t ev = wal_vdev_slot_intr_table[Row].event;
  for_each_up_sta(pdev, Slot, Row == WAL_VDEV_SLOT_INTR_ALL_STA, [ev](wal_vdev* v) { raise(v, ev, nullptr); });
  return 0;
}
template <uint32_t Slot, uint32_t... Rows>
constexpr wal_pdev_intr_fn kHandlers[] = {slot_intr<Slot, Rows>...};
constexpr const wal_pdev_intr_fn* kSlotHandlers[2] = {kHandlers<0, 0, 1, 2, 3, 4, 5>, kHandlers<1, 0, 1, 2, 3, 4, 5>};

void bind_slot(wal_pdev* pdev, uint32_t slot) {
  for (uint32_t r = 0; r < WAL_VDEV_SLOT_INTRS; ++r)
    wal_pdev_set_intr_callback(pdev, wal_vdev_slot_intr_table[r].slot_bit[slot], kSlotHandlers[slot][r]);
  whalEnableInterrupts(pdev->mac_ctx, wal_vdev_slot_intr_mask(slot));
}
void unbind_slot(wal_vdev* v, uint32_t slot) {
  whalStopBeaconTimers(v->pdev->mac_ctx, slot);
  whalDisableInterrupts(v->pdev->mac_ctx, wal_vdev_slot_intr_mask(slot));
  if (v->bmiss_armed) {
    cmnos_timer_disarm(&v->bmiss_defer_timer);
    v->bmiss_armed = 0;
  }
}

// Beacon relay: vdev event 0x100 on every vdev whose bit is set in the
// pdev's per-group beacon bitmaps.
uint32_t beacon_relay(wal_pdev* pdev) {
  for (uint32_t g = 0; g < pdev->vdev_bitmap_words; ++g) {
    const uint32_t bits = wal_pdev_vdev_beacon_bitmap(pdev, g);
    for (uint32_t b = 0; b < BEACON_GROUP_VDEVS; ++b) {
      const uint32_t id = g * BEACON_GROUP_VDEVS + b;
      if (!((bits >> b) & 1) || id >= pdev->max_vdevs) continue;
      wal_vdev* v = pdev->vdev_by_id[id];
      if (!v) continue;
      const uint32_t word = (v->flags & VDEV_F_BEACON_WORD) ? 1 : 0;
      raise(v, WAL_VDEV_EV_BEACON, &word);
    }
  }
  return 0;
}

// Bit 0 of the third property word of the MAC's twelve transmit queues.
void set_queue_prop_bit(wal_pdev* pdev, bool on) {
  for (uint32_t q = 0; q < TX_QUEUES; ++q) {
    whal_txq props;
    whalGetTxQueueProps(pdev->mac_ctx, q, &props);
    props.flags = on ? (props.flags | TXQ_FLAG_IBSS) : (props.flags & ~TXQ_FLAG_IBSS);
    whalSetTxQueueProps(pdev->mac_ctx, q, &props);
  }
}

void unlink_from_pdev(wal_vdev* v) {
  wal_pdev* p = v->pdev;
  wal_vdev* prev = nullptr;
  for (wal_vdev* c = p->vdev_head; c; prev = c, c = c->next_on_pdev) {
    if (c != v) continue;
    (prev ? prev->next_on_pdev : p->vdev_head) = v->next_on_pdev;
    if (p->vdev_tail == v) p->vdev_tail = prev;
    break;
  }
  v->next_on_pdev = nullptr;
  if (v->vdev_id < p->max_vdevs && p->vdev_by_id[v->vdev_id] == v) p->vdev_by_id[v->vdev_id] = nullptr;
}
}  // namespace

uint32_t wal_vdev_slot_intr_mask(uint32_t slot) {
  if (slot > 1) return 0;
  uint32_t m = 0;
  for (const wal_vdev_slot_intr& r : wal_vdev_slot_intr_table) m |= r.slot_bit[slot];
  return m;
}

// Takes the vdev out of its pdev's list and vdev-by-id table; the SoC's
// table keeps it.
void zn_wal_vdev_to_pdev_detach(wal_vdev* v) {
  A_ASSERT(v);
  unlink_from_pdev(v);
}
// Appends the vdev to `pdev`'s list and table and binds it to that pdev and
// MAC id: 0, or -1 when the id is outside the pdev's table or its slot taken.
int zn_wal_vdev_to_pdev_attach(wal_vdev* v, wal_pdev* p) {
  A_ASSERT(v);
  if (v->vdev_id >= p->max_vdevs || p->vdev_by_id[v->vdev_id]) return -1;
  v->pdev = p;
  v->mac_id = (uint8_t)p->pdev_id;
  v->next_on_pdev = nullptr;
  (p->vdev_tail ? p->vdev_tail->next_on_pdev : p->vdev_head) = v;
  p->vdev_tail = v;
  p->vdev_by_id[v->vdev_id] = v;
  if (!wal_soc_get_vdev_by_id(v->vdev_id)) wal_soc_store_vdev(v, v->vdev_id);
  return 0;
}

// 0 with *out set; 3 for an id not below the pdev's (and the SoC's) vdev
// count or already attached; 2 when the vdev pool is empty.
int wal_vdev_attach(wal_pdev* pdev, wal_vdev** out, const uint8_t* mac, uint32_t type, uint32_t vdev_id,
                    uint32_t subtype, uint32_t flag) {
  if (!pdev || !out || !pdev->vdev_pool || !pdev->vdev_by_id || !g_wal_soc) return WAL_STATUS_BAD_ARG;
  if (vdev_id >= pdev->max_vdevs || vdev_id >= g_wal_soc->cfg.max_vdevs) return WAL_STATUS_BAD_ARG;
  if (pdev->vdev_by_id[vdev_id] || wal_soc_get_vdev_by_id(vdev_id)) return WAL_STATUS_BAD_ARG;
  auto* v = static_cast<wal_vdev*>(_pool_alloc(pdev->vdev_pool));
  if (!v) return WAL_STATUS_NO_MEMORY;
  *v = {};
  v->type = type;
  v->subtype = subtype;
  v->tx_fixed_rate = WAL_VDEV_NO_FIXED_RATE;
  v->mgmt_fixed_rate = WAL_VDEV_NO_FIXED_RATE;
  v->flags = WAL_VDEV_F_ATTACH7;
  if (subtype == 4) v->flags |= WAL_VDEV_F_SUBTYPE4;
  if (type == WAL_VDEV_TYPE_AP || type == WAL_VDEV_TYPE_IBSS) v->flags |= WAL_VDEV_F_AP_IBSS;
  if (flag & 1) v->flags |= WAL_VDEV_F_ATTACH_FLAG0;
  wal_event_list_init(&v->events);
  zn_wal_vdev_notif_init(v);
  v->chain_cfg[0] = v->chain_cfg[1] = CHAIN_CFG;
  v->vdev_id = vdev_id;
  if (mac) memcpy(v->mac_addr, mac, 6);
  v->tsf_id = WAL_VDEV_NO_HW_TSF;
  const int linked = zn_wal_vdev_to_pdev_attach(v, pdev);
  A_ASSERT(linked == 0);
  wal_concurrency_vdev_attach(v, pdev);
  for (uint32_t m = 0; m < WAL_MAX_MACS; ++m) {
    v->per_mac_word[m] = PER_MAC_WORD_INIT;
    v->per_mac_byte[m] = 0;
  }
  if (subtype == 4) wal_set_pdev_param(pdev, 9, 1);
  cmnos_timer_setfn(&v->oneshot_timer, wal_vdev_oneshot_timer_fn, v);
  // The module contexts: rate control, block acknowledgement, beamforming,
  // data engine, transmit flow and flush, software DTIM.
  wal_rc_init_vdev_rc_params(v);
  wal_ba_vdev_attach(v);
  wal_txbf_vdev_init(v);
  v->tx_de = wal_tx_de_ctxt_attach(v);
  v->tx_flow = wal_tx_flow_ctrl_create_flow(pdev->tx_flow_ctrl, v, vdev_id);
  v->tx_flush = wal_tx_flush_vdev_init(v);
  wal_sw_dtim_vdev_attach(v);
  if (is_sta(v)) {
    cmnos_timer_setfn(&v->bmiss_defer_timer, wal_vdev_bmiss_defer_timer_fn, v);
    v->bmiss_period_count = BMISS_PERIOD_COUNT;
    v->bmiss_armed = 0;
  }
  for (uint32_t i = 0; i < 4; ++i) {
    v->chain_u16[i] = CHAIN_U16_INIT;
    v->chain_bytes[i] = CHAIN_CFG;
  }
  if (type == WAL_VDEV_TYPE_STA || type == WAL_VDEV_TYPE_IBSS) wal_vdev_clear_snr_hist(v);
  wal_cce_alloc_vdev_rule_ctxt(v);
  if (type == WAL_VDEV_TYPE_STA) wal_tdls_vattach(v);
  wal_vdev_attach_notify(v);
  // The packet-filter migration handler and the peer add/delete counter
  // (delivered on "WLAN BE").
  if (wal_vdev_register_event_handler(v, wal_vdev_packet_filter_migration_handler, nullptr, PKT_FILTER_MIGRATION_MASK) ||
      wal_vdev_register_event_handler(v, wal_vdev_peer_counter_handler, nullptr, PEER_COUNTER_MASK))
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_vdev_attach: vdev %u: no handler record for its own handlers", vdev_id);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_vdev_attach: vdev %u type %u on mac %u", vdev_id, type, pdev->pdev_id);
  *out = v;
  return WAL_STATUS_OK;
}

int wal_vdev_attach_default(wal_pdev* pdev, wal_vdev** out, const uint8_t* mac, uint32_t vdev_id) {
  return wal_vdev_attach(pdev, out, mac, WAL_VDEV_TYPE_AP, vdev_id, 0, 0);
}

// The peer list must be empty. The record goes back to the pool, at once or,
// when a delivery still walks its handlers, when that delivery ends.
void wal_vdev_detach(wal_vdev* v) {
  if (!v) return;
  A_ASSERT(!v->peer_head);
  wal_vdev_events_detach(v);
  wal_cce_free_vdev_rule_ctxt(v);
  wal_tdls_vdetach(v);
  wal_vdev_detach_notifiers(v);
  wal_tx_pause_vdev_detach(v);
  wal_concurrency_vdev_detach(v);
  if (wal_soc_get_vdev_by_id(v->vdev_id) == v) wal_soc_remove_vdev(v, v->vdev_id);
  zn_wal_vdev_to_pdev_detach(v);
  wal_tx_flow_ctrl_delete_flow(v->tx_flow);
  wal_tx_de_ctxt_detach(v->tx_de);
  v->tx_flow = nullptr;
  v->tx_de = nullptr;
  wal_vdev_clear_all_packet_filter(v);
  wal_tx_flush_vdev_free(v->tx_flush);
  v->tx_flush = nullptr;
  wal_ba_vdev_detach(v);
  cmnos_timer_disarm(&v->oneshot_timer);
  cmnos_timer_done(&v->oneshot_timer);
  if (is_sta(v)) {
    cmnos_timer_disarm(&v->bmiss_defer_timer);
    cmnos_timer_done(&v->bmiss_defer_timer);
  }
  v->aid = 0;
  wal_sw_dtim_vdev_detach(v);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_vdev_detach: vdev %u", v->vdev_id);
  // Last: once the handlers are gone and the delivery's end may free the
  // record, nothing here touches it again.
  if (wal_vdev_events_release(v)) zn_wal_vdev_free_record(v);
}

void wal_vdev_start(wal_vdev* v, const uint8_t* bssid, uint32_t aid) {
  A_ASSERT(v);
  wal_pdev* pdev = v->pdev;
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_vdev_start: vdev %u on mac %u", v->vdev_id, pdev->pdev_id);
  // A start the slots refuse (logged there) leaves the vdev as it was.
  if (wal_allocate_tsf(v) != 0) return;
  wal_pdev_set_mac_mode(pdev, (int32_t)v->type);
  const uint8_t* addr = bssid ? bssid : v->bssid;
  switch (v->type) {
    case WAL_VDEV_TYPE_MONITOR:
      wal_rx_setup_monitor_mode(pdev);
      break;
    case WAL_VDEV_TYPE_STA:
    case WAL_VDEV_TYPE_IBSS:
    case WAL_VDEV_TYPE_NAN:
    case WAL_VDEV_TYPE_NDI:
      wal_set_bss_associd(pdev, v->hw_slot, addr, aid);
      v->aid = aid;
      if (v->hw_slot <= 1) whalResetBeaconRssiSlot(pdev->mac_ctx, v->hw_slot);
      if (v->hw_slot < WAL_BSS_SLOTS) wal_pdev_set_allbcn_filter_mode(pdev, v->hw_slot, 1);
      if (bssid && (v->type == WAL_VDEV_TYPE_NDI || v->type == WAL_VDEV_TYPE_IBSS)) {
        // The BSSID goes into address slot 0 of the vdev's peers (not the self peers).
        for (wal_peer* p = v->peer_head; p; p = p->next)
          if (!(p->peer_flags & WAL_PEER_F_SELF)) wal_peer_set_addr_all(p, 0, bssid);
        memcpy(v->bssid, bssid, 6);
      }
      if (v->type == WAL_VDEV_TYPE_IBSS) {
        wal_set_probe_req_filter(pdev, PROBE_FILTER_REQUESTER, 1);
        whalConfigTsf(pdev->mac_ctx, TSF_CFG_IBSS, v->tsf_id == 1);
        set_queue_prop_bit(pdev, true);
      }
      break;
    case WAL_VDEV_TYPE_AP:
      wal_rx_filter_set_bits(pdev, RX_FILTER_AP);
      wal_set_probe_req_filter(pdev, PROBE_FILTER_REQUESTER, 1);
      if (v->hw_slot != 1) wal_set_bss_associd(pdev, v->hw_slot, addr, aid);
      if (v->subtype == AP_SUBTYPE_TIMED) {
        v->start_time_us = cmnos_get_time_us64();
        v->start_tsf = wal_vdev_get_tsf64(v);
      }
      break;
    default:
      break;
  }
  if (!(v->flags & WAL_VDEV_F_STARTED)) {
    if (v->type < sizeof pdev->started_by_type) ++pdev->started_by_type[v->type];
    ++pdev->active_vdev_count;
    v->flags |= WAL_VDEV_F_STARTED;
  }
  if (v->wapi) {
    wapi_keyid_search(v, 1);
    whalSetMacCfgWord(pdev->mac_ctx, WAPI_MAC_CFG_WORD);
  }
  if (pdev->active_vdev_count > 1) wal_rx_reset_mcast_filter_mac_addr_hash(v);
}

void wal_vdev_up(wal_vdev* v) {
  A_ASSERT(v);
  wal_pdev* pdev = v->pdev;
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_vdev_up: vdev %u on mac %u", v->vdev_id, pdev->pdev_id);
  // The queue properties of the BSS peer's active TIDs, unless the vdev is
  // moving to the other MAC.
  if (v->migration_hold != 1 && v->bss_peer) {
    wal_peer* bss = v->bss_peer;
    cmnos_rmutex_lock(&bss->lock);
    for (wal_peer_tid* t = bss->active_head; t; t = t->next)
      wal_peer_tid_set_queue_props(t, wal_peer_tid_word(t) & TID_NUMBER_BITS, bss, v->qprop_mode);
    cmnos_rmutex_unlock(&bss->lock);
  }
  if (!is_sta(v)) {
    wal_pdev_set_intr_callback(pdev, WAL_VDEV_INTR_BEACON_RELAY, beacon_relay);
    whalEnableInterrupts(pdev->mac_ctx, WAL_VDEV_INTR_BEACON_RELAY);
  } else if (v->hw_slot <= 1) {
    bind_slot(pdev, v->hw_slot);
  }
  v->flags |= WAL_VDEV_F_UP;
}

void wal_vdev_stop(wal_vdev* v) {
  A_ASSERT(v);
  if (!(v->flags & WAL_VDEV_F_UP)) return;
  v->flags &= ~WAL_VDEV_F_UP;
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_vdev_stop: vdev %u", v->vdev_id);
  wal_pdev* pdev = v->pdev;
  if (v->type == WAL_VDEV_TYPE_MONITOR) {
    // Ring 2 gets back the components the receive path gave it.
    const wal_rx_ring_comp* c = wal_rx_ring_get_components(pdev, WAL_RX_MONITOR_RING);
    if (c) whalSetRxRingComponents(pdev->mac_ctx, WAL_RX_MONITOR_RING, c->select, c->list);
    wal_rx_filter_clear_bits(pdev, RX_FILTER_MONITOR);
  }
  if (!is_sta(v)) {
    whalDisableInterrupts(pdev->mac_ctx, WAL_VDEV_INTR_BEACON_RELAY);
    return;
  }
  if (v->tsf_id == WAL_VDEV_NO_HW_TSF) {
    cmnos_timer_disarm(&v->oneshot_timer);
    if (v->indication) {
      const uint32_t word = 0;
      raise(v, WAL_VDEV_EV_ONESHOT, &word);
      v->indication = 0;
    }
  }
  if (v->hw_slot <= 1) unbind_slot(v, v->hw_slot);
  // The slot-0 station leaves the MAC's beacon words behind.
  if (v->hw_slot == 0) memset(v->per_mac_word, 0, sizeof v->per_mac_word);
}

void wal_vdev_down(wal_vdev* v) {
  A_ASSERT(v);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_vdev_down: vdev %u", v->vdev_id);
  if (!(v->flags & WAL_VDEV_F_STARTED)) return;
  wal_pdev* pdev = v->pdev;
  wal_cce_vdev_down(v, pdev);
  if (pdev->active_vdev_count) --pdev->active_vdev_count;
  if (v->type < sizeof pdev->started_by_type && pdev->started_by_type[v->type]) --pdev->started_by_type[v->type];
  v->flags &= ~WAL_VDEV_F_STARTED;
  if (v->type == WAL_VDEV_TYPE_MONITOR) pdev->monitor_word = 0;
  if (v->type == WAL_VDEV_TYPE_STA || v->type == WAL_VDEV_TYPE_IBSS) {
    static constexpr uint8_t kNoBssid[6] = {};
    wal_set_bss_associd(pdev, v->hw_slot, kNoBssid, 0);
    if (v->hw_slot < WAL_BSS_SLOTS) wal_pdev_set_allbcn_filter_mode(pdev, v->hw_slot, 0);
    wal_vdev_clear_snr_hist(v);
  }
  if (v->type == WAL_VDEV_TYPE_AP) {
    if (pdev->started_by_type[WAL_VDEV_TYPE_AP] == 0) {
      wal_rx_filter_clear_bits(pdev, RX_FILTER_AP);
      wal_set_probe_req_filter(pdev, PROBE_FILTER_REQUESTER, 0);
    }
    v->flags &= ~VDEV_F_18;
  }
  if (v->type == WAL_VDEV_TYPE_IBSS) {
    set_queue_prop_bit(pdev, false);
    wal_set_probe_req_filter(pdev, PROBE_FILTER_REQUESTER, 0);
  }
  if (v->wapi) {
    wapi_keyid_search(v, 0);
    wal_set_pdev_param(pdev, PDEV_PARAM_MAC_CFG_WORD, 0);
    // A vdev moving to the other MAC keeps its WAPI keys.
    if (v->migration_hold != 1) v->wapi = 0;
  }
  wal_pdev_set_mac_mode(pdev, -1);
  wal_free_tsf(v);
  if (pdev->active_vdev_count != 1) return;
  for (wal_vdev* o = pdev->vdev_head; o; o = o->next_on_pdev)
    if (is_sta(o) && (o->flags & WAL_VDEV_F_UP) && (o->mcast_hash_enabled & 1)) {
      wal_rx_set_mcast_filter_mac_addr_hash(o, o->mcast_hash);
      break;
    }
}

wal_pdev* wal_vdev_get_pdev(const wal_vdev* v) { return v ? v->pdev : nullptr; }

// ---- TSF --------------------------------------------------------------------------------------
// A vdev with a hardware TSF slot reads the MAC's TSF of that slot; a
// station without one keeps its TSF as a base advanced by the MAC's global
// counter (both microseconds) since its reference.

bool wal_vdev_has_tsf(const wal_vdev* v) {
  return v && v->pdev && (v->tsf_id != WAL_VDEV_NO_HW_TSF || is_sta(v));
}

uint64_t wal_vdev_get_tsf64(wal_vdev* v) {
  A_ASSERT(v && v->pdev);
  if (v->tsf_id != WAL_VDEV_NO_HW_TSF)
    return whal_wmac_get_cur_time64(v->pdev->mac_ctx, v->tsf_id == 1 ? WHAL_WMAC_SEL_TSF1 : WHAL_WMAC_SEL_TSF0);
  if (!is_sta(v)) cmnos_assert(cmnos_assert_file_, "wal_vdev_get_tsf64", __LINE__);
  return v->tsf_base + wal_pdev_get_global_count(v->pdev) - v->tsf_ref;
}

uint32_t wal_vdev_get_tsf32(wal_vdev* v) { return (uint32_t)wal_vdev_get_tsf64(v); }

void wal_vdev_set_tsf64(wal_vdev* v, uint64_t tsf) {
  A_ASSERT(v && v->pdev);
  if (v->tsf_id != WAL_VDEV_NO_HW_TSF) {
    whalSetTsf(v->pdev->mac_ctx, v->tsf_id == 1 ? 1 : 0, (uint32_t)tsf, (uint32_t)(tsf >> 32));
    return;
  }
  v->tsf_base = tsf;
  v->tsf_ref = wal_pdev_get_global_count(v->pdev);
}

void wal_vdev_oneshot_timer_fn(cmnos_timer*, void* arg) {
  auto* v = static_cast<wal_vdev*>(arg);
  if (v->indication) return;
  const uint32_t word = 1;
  raise(v, WAL_VDEV_EV_ONESHOT, &word);
  v->indication = 1;
}

void wal_vdev_deliver_event_0x80000(wal_vdev* v) {
  if (!v) return;
  const uint32_t word = 0;
  raise(v, WAL_VDEV_EV_ONESHOT, &word);
  v->indication = 0;
}

void wal_vdev_bmiss_defer_timer_fn(cmnos_timer*, void* arg) {
  auto* v = static_cast<wal_vdev*>(arg);
  A_ASSERT(v && v->pdev);
  const uint32_t slot = v->hw_slot;
  for_each_up_sta(v->pdev, slot, false, [](wal_vdev* s) { raise(s, WAL_VDEV_EV_BMISS, nullptr); });
  v->bmiss_armed = 0;
}

// Moves a station's BSS-slot interrupts (the upper MAC calls it for event
// 0x100000): mode 4 binds slot 0, 8 slot 1, each disarming the one-shot
// timer; 1 and 2 release slot 0 and 1 (beacon timers, the six interrupts,
// the beacon-miss defer). Mode bits 4-9 ask for the slot's association
// state again and are logged; bits 5 and 7 also its beacon timing.
void wal_vdev_reconfig(wal_vdev* v, const wal_channel* chan, uint32_t flags, uint32_t mode) {
  A_ASSERT(v && is_sta(v));
  wal_pdev* pdev = v->pdev;
  switch (mode & RECONFIG_SLOT_MASK) {
    case RECONFIG_TO_SLOT0:
    case RECONFIG_TO_SLOT1: {
      const uint32_t slot = (mode & RECONFIG_SLOT_MASK) == RECONFIG_TO_SLOT0 ? 0 : 1;
      bind_slot(pdev, slot);
      v->hw_slot = slot;
      cmnos_timer_disarm(&v->oneshot_timer);
      break;
    }
    case RECONFIG_OFF_SLOT0:
    case RECONFIG_OFF_SLOT1:
      unbind_slot(v, (mode & RECONFIG_SLOT_MASK) == RECONFIG_OFF_SLOT0 ? 0 : 1);
      break;
    default:
      break;
  }
  // The slot's association id and address again, for bits 5 and 7 its
  // beacon timing from the vdev's last beacon configuration, and its
  // all-beacon filter mode.
  if (!(mode & RECONFIG_REPROGRAM_MASK)) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_vdev_reconfig: vdev %u mode 0x%x flags 0x%x", v->vdev_id, mode, flags);
  wal_set_bss_associd(pdev, v->hw_slot, v->bss_peer ? v->bss_peer->mac_addr : v->bssid, v->aid);
  if (mode & RECONFIG_BEACON_TIMING) wal_vdev_reprogram_beacon_timers(v);
  if (v->hw_slot < WAL_BSS_SLOTS) wal_pdev_set_allbcn_filter_mode(pdev, v->hw_slot, 1);
}

// Station vdevs only: vdev event 0x100000 with the mode word.
void wal_vdev_reallocate_notify(wal_vdev* v, uint32_t mode) {
  A_ASSERT(v && is_sta(v));
  raise(v, WAL_VDEV_EV_REALLOCATE, &mode);
}

// The beacon-RSSI threshold interrupts of the vdev's slot (rows 0x1000 low
// and 0x2000 high of the slot table): each enabled and bound, or disabled.
// Slots above 1 have none.
void wal_vdev_setup_brssi_interrupts(wal_vdev* v, uint32_t low, uint32_t high) {
  A_ASSERT(v);
  wal_pdev* pdev = v->pdev;
  WLAN_MSG(MSG_LEGACY_MED, "wal_vdev_setup_brssi_interrupts: vdev %u low %u high %u", v->vdev_id, low, high);
  const uint32_t slot = v->hw_slot;
  if (slot > 1) return;
  wal_pm_request(pdev, 2, 0, "wal_vdev_brssi", __LINE__, 1);
  const struct {
    uint32_t row, on;
  } rows[] = {{BRSSI_LOW_ROW, low}, {BRSSI_HIGH_ROW, high}};
  for (const auto& r : rows) {
    const uint32_t bit = wal_vdev_slot_intr_table[r.row].slot_bit[slot];
    if (r.on) {
      wal_pdev_set_intr_callback(pdev, bit, kSlotHandlers[slot][r.row]);
      whalEnableInterrupts(pdev->mac_ctx, bit);
    } else {
      whalDisableInterrupts(pdev->mac_ctx, bit);
    }
  }
  wal_pm_request(pdev, 1, 0, "wal_vdev_brssi", __LINE__, 1);
}

// ---- signal history -----------------------------------------------------------------------
namespace {
constexpr uint8_t SNR_NONE = 128;
constexpr int8_t CHAIN_SNR_NONE = -128;
constexpr uint8_t CHAIN_AVG_NONE = 255;

// The running average: (old x 3 + 2 + sample) >> 2, an average of 0 first
// replaced by the sample. Fed only while the vdev has a BSS peer that is
// not being deleted.
// The data receive path feeds the averages on its thread while the upper
// MAC reads them: the store is atomic (the feeding thread's own read is not).
void avg_feed(int8_t* avg, int8_t sample) {
  const int32_t old = *avg ? *avg : sample;
  __atomic_store_n(avg, (int8_t)((old * 3 + 2 + sample) >> 2), __ATOMIC_RELAXED);
}
bool filter_live(const wal_vdev* v) { return v->bss_peer && !v->bss_peer->delete_pending; }

// Mean of the valid samples; with three or more one minimum and one maximum
// are dropped first. False when there is none.
bool trimmed_mean(const int8_t* vals, uint32_t n, int32_t* out) {
  if (!n) return false;
  int32_t sum = 0, lo = vals[0], hi = vals[0];
  for (uint32_t i = 0; i < n; ++i) {
    sum += vals[i];
    lo = vals[i] < lo ? vals[i] : lo;
    hi = vals[i] > hi ? vals[i] : hi;
  }
  if (n >= 3) {
    sum -= lo + hi;
    n -= 2;
  }
  *out = sum / (int32_t)n;
  return true;
}
}  // namespace

void wal_vdev_clear_snr_hist(wal_vdev* v) {
  v->snr_hist = {};
  v->snr_chain_hist = {};
  v->avg_window = WAL_VDEV_AVG_WINDOW_DEFAULT;
}

void wal_vdev_update_snr(wal_vdev* v, uint32_t kind, uint8_t snr) {
  if (!v || snr == SNR_NONE || !is_sta(v)) return;
  A_ASSERT(kind <= 1);
  wal_vdev_snr_hist& h = v->snr_hist;
  const uint32_t i = h.index[kind] < WAL_VDEV_SNR_SLOTS ? h.index[kind] : 0;
  h.ring[kind][i] = {1, (int8_t)snr};
  h.index[kind] = (uint8_t)((i + 1) % WAL_VDEV_SNR_SLOTS);
  if (filter_live(v)) avg_feed(&v->avg_filter[kind].avg[0], (int8_t)snr);
}

void wal_vdev_update_snr_per_chain(wal_vdev* v, uint32_t kind, const int8_t snr[2]) {
  if (!v || !is_sta(v)) return;
  A_ASSERT(kind <= 1);
  if (filter_live(v))
    for (uint32_t c = 0; c < WAL_VDEV_SNR_CHAINS; ++c)
      if (snr[c] != CHAIN_SNR_NONE) avg_feed(&v->avg_filter[kind].avg[1 + c], snr[c]);
  wal_vdev_snr_chain_hist& h = v->snr_chain_hist;
  const uint32_t i = h.index[kind] < WAL_VDEV_SNR_SLOTS ? h.index[kind] : 0;
  wal_vdev_snr_chain_sample& s = h.ring[kind][i];
  for (uint32_t c = 0; c < WAL_VDEV_SNR_CHAINS; ++c) {
    s.valid[c] = snr[c] != CHAIN_SNR_NONE;
    if (s.valid[c]) s.snr[c] = snr[c];
  }
  h.index[kind] = (uint8_t)((i + 1) % WAL_VDEV_SNR_SLOTS);
}

int8_t wal_vdev_get_avg_rssi_hist(wal_vdev* v, uint32_t kind, int8_t out[2], uint32_t mode) {
  if (!v || !is_sta(v) || !(v->flags & WAL_VDEV_F_UP) || kind > 1) return 0;
  const uint32_t window =
      v->avg_window && v->avg_window <= WAL_VDEV_SNR_SLOTS ? (uint32_t)v->avg_window : (uint32_t)WAL_VDEV_SNR_SLOTS;
  if (mode == 0) {
    const wal_vdev_snr_hist& h = v->snr_hist;
    const uint32_t start = h.index[kind] < WAL_VDEV_SNR_SLOTS ? h.index[kind] : 0;
    int8_t vals[WAL_VDEV_SNR_SLOTS];
    uint32_t n = 0;
    for (uint32_t k = 1; k <= window; ++k) {
      const wal_vdev_snr_sample& s = h.ring[kind][(start + WAL_VDEV_SNR_SLOTS - k) % WAL_VDEV_SNR_SLOTS];
      if (s.valid) vals[n++] = s.snr;
    }
    int32_t mean = 0;
    return trimmed_mean(vals, n, &mean) ? (int8_t)mean : (int8_t)-1;
  }
  const wal_vdev_snr_chain_hist& h = v->snr_chain_hist;
  const uint32_t start = h.index[kind] < WAL_VDEV_SNR_SLOTS ? h.index[kind] : 0;
  for (uint32_t c = 0; c < WAL_VDEV_SNR_CHAINS; ++c) {
    int8_t vals[WAL_VDEV_SNR_SLOTS];
    uint32_t n = 0;
    for (uint32_t k = 1; k <= window; ++k) {
      const wal_vdev_snr_chain_sample& s = h.ring[kind][(start + WAL_VDEV_SNR_SLOTS - k) % WAL_VDEV_SNR_SLOTS];
      if (s.valid[c]) vals[n++] = s.snr[c];
    }
    int32_t mean = 0;
    out[c] = trimmed_mean(vals, n, &mean) ? (int8_t)mean : (int8_t)CHAIN_AVG_NONE;
  }
  return 0;
}

int8_t wal_vdev_get_avg_rssi(wal_vdev* v, uint32_t kind) {
  return v && kind <= 1 ? __atomic_load_n(&v->avg_filter[kind].avg[0], __ATOMIC_RELAXED) : (int8_t)0;
}

// ---- the peer counter ------------------------------------------------------------------
// Counts the vdev's associated peers: neither BSS, self nor temporary. The
// event carries the peer's {id, vdev id, type} (wal_pdev_peer_event), not
// the peer: the handler runs on "WLAN BE" after the raise, and the
// creation type decides alike for both events, so that a BSS peer which
// lost its BSS flag to a newer one is not taken off a count it never
// entered.
void wal_vdev_peer_counter_handler(void* obj, wal_pdev_event* ev, void*) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  auto* v = static_cast<wal_vdev*>(obj);
  A_ASSERT(v && ev);
  wal_pdev_peer_event pe;
  memcpy(&pe, &ev->data[3], sizeof pe);
  if (pe.type == WAL_PEER_TYPE_BSS || pe.type == WAL_PEER_TYPE_SELF || pe.type == WAL_PEER_TYPE_TEMP) return;
  if (ev->type == WAL_VDEV_EVT_PEER_CREATED) {
    ++v->assoc_peers;
  } else if (ev->type == WAL_VDEV_EVT_PEER_DELETED) {
    // Balanced by construction (only announced peers are deleted with the
    // event); a count at 0 is still refused with a log, not asserted, as a
    // host's peer commands lead here.
    if (v->assoc_peers == 0) {
      WLAN_MSG(MSG_LEGACY_ERROR, "wal_vdev_peer_counter: vdev %u peer id %u: count already 0", v->vdev_id,
               pe.peer_id);
      return;
    }
    --v->assoc_peers;
  } else {
    return;
  }
  WLAN_MSG(MSG_LEGACY_MED, "wal_vdev_peer_counter: vdev %u peer id %u count %u", v->vdev_id, pe.peer_id,
           v->assoc_peers);
}

// ---- packet filters --------------------------------------------------------------------
namespace {
pool_ctxt* pkt_filter_pool() { return g_wal_soc ? g_wal_soc->vdev_rec16_pool : nullptr; }
bool is_mcast_filter(const wal_vdev_pkt_filter* f) {
  return (f->pattern & WAL_VDEV_PKT_FILTER_KIND_MASK) == WAL_VDEV_PKT_FILTER_MCAST;
}
uint32_t hash_bit(const wal_vdev_pkt_filter* f) {
  return (f->pattern >> WAL_VDEV_PKT_FILTER_HASH_SHIFT) & WAL_VDEV_PKT_FILTER_HASH_BITS;
}
void reprogram_hash(wal_vdev* v) {
  if (v->mcast_hash_enabled & 1) wal_rx_set_mcast_filter_mac_addr_hash(v, v->mcast_hash);
}
}  // namespace

void wal_vdev_add_packet_filter_log(const char* msg) {
  WLAN_PRINTF(MSG_LEGACY_MED, "%s: %s", "wal_vdev_add_packet_filter", msg ? msg : "");
}

void wal_vdev_clear_packet_filter(wal_vdev* v, int8_t id, uint32_t list) {
  if (!v || list >= WAL_VDEV_PKT_FILTER_LISTS || !v->pkt_filters[list].head) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_vdev_clear_packet_filter: vdev %u list %u: nothing to clear", v ? v->vdev_id : 0xffu,
             list);
    return;
  }
  wal_vdev_pkt_filter_list& l = v->pkt_filters[list];
  wal_vdev_pkt_filter* prev = nullptr;
  wal_vdev_pkt_filter* f = l.head;
  for (; f && f->filter_id != id; prev = f, f = f->next) {
  }
  if (!f) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_vdev_clear_packet_filter: vdev %u list %u: no filter %d", v->vdev_id, list,
             (uint32_t)(int32_t)id);
    return;
  }
  (prev ? prev->next : l.head) = f->next;
  if (l.tail == f) l.tail = prev;
  f->next = nullptr;
  if (is_mcast_filter(f)) {
    // The hash bit stays while another multicast filter of list 1 shares
    // the upper 24 bits with a different low byte.
    bool shared = false;
    for (const wal_vdev_pkt_filter* o = v->pkt_filters[1].head; o; o = o->next)
      if (is_mcast_filter(o) && (o->pattern >> 8) == (f->pattern >> 8) && (o->pattern & 0xff) != (f->pattern & 0xff))
        shared = true;
    if (!shared) {
      v->mcast_hash &= ~(1ull << hash_bit(f));
      reprogram_hash(v);
    }
  }
  if (pool_ctxt* pool = pkt_filter_pool()) _pool_free(pool, f);
}

void wal_vdev_clear_all_packet_filter(wal_vdev* v) {
  if (!v) return;
  pool_ctxt* pool = pkt_filter_pool();
  for (wal_vdev_pkt_filter_list& l : v->pkt_filters) {
    for (wal_vdev_pkt_filter* f = l.head; f;) {
      wal_vdev_pkt_filter* next = f->next;
      if (pool) _pool_free(pool, f);
      f = next;
    }
    l = {};
  }
  v->mcast_hash = 0;
  reprogram_hash(v);
}

// Vdev events 0x400000 (the vdev leaves its MAC: the hash filter is reset
// there) and 0x800000 (it arrived: the filter is set from payload words 3
// and 4), only while hashing is enabled.
void wal_vdev_packet_filter_migration_handler(void* obj, wal_pdev_event* ev, void*) {
  auto* v = static_cast<wal_vdev*>(obj);
  A_ASSERT(v && ev);
  static_assert(PKT_FILTER_MIGRATION_MASK == ((uint32_t)WAL_VDEV_EV_PRE_MIGRATE | (uint32_t)WAL_VDEV_EV_MIGRATED));
  static_assert(PEER_COUNTER_MASK == ((uint32_t)WAL_EVENT_ON_BE | (uint32_t)WAL_VDEV_EVT_PEER_CREATED |
                                      (uint32_t)WAL_VDEV_EVT_PEER_DELETED));
  if (!(v->mcast_hash_enabled & 1)) return;
  if (ev->type == WAL_VDEV_EV_PRE_MIGRATE) {
    wal_rx_reset_mcast_filter_mac_addr_hash(v);
  } else {
    A_ASSERT(ev->type == WAL_VDEV_EV_MIGRATED);
    wal_rx_set_mcast_filter_mac_addr_hash(v, (uint64_t)ev->data[4] << 32 | ev->data[3]);
  }
}

void wal_vdev_packet_filter_install_vdev_migration_event_handler(wal_vdev* v) {
  A_ASSERT(v && cmnos_thread_self_id() == WLAN_THREAD_BE);
  wal_vdev_unregister_event_handler(v, wal_vdev_packet_filter_migration_handler, nullptr);
  if (wal_vdev_register_event_handler(v, wal_vdev_packet_filter_migration_handler, nullptr, PKT_FILTER_MIGRATION_MASK))
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_vdev: vdev %u: migration handler not registered", v->vdev_id);
}

// The MAC's two aggregation limits in subframes: 64 (limit one) and 32
// (limit two), the same on every MAC.
uint32_t wal_pdev_aggr_limit(const wal_pdev*, uint32_t which) {
  constexpr uint32_t kAggrLimits[2] = {64, 32};
  return kAggrLimits[which & 1];
}
