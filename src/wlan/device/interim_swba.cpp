// Interim definitions of the upper MAC's beacon module, until it lands:
// each MAC's beacon alert (pdev event 0x800) is answered with a minimal
// beacon per vdev of the alert's mask, sent by reference.
#include "wlan/device/interim_swba.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/wal_swba.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/conn/conn_api.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

WLAN_BSS interim_swba_builder_state interim_swba_builder;

namespace {
enum : uint32_t { BUILDER_VDEVS = 16, TU_US = 1024, FC_BEACON = 0x80, CAP_ESS = 0x0001, BINTVAL_DEFAULT = 100 };
// One beacon buffer per vdev id, in the general arena (the frame is given
// to the lower MAC by its physical address).
WLAN_BSS uint8_t* interim_swba_frames[BUILDER_VDEVS];
WLAN_BSS uint16_t interim_swba_seq[BUILDER_VDEVS];

uint32_t bintval_tu(const wlan_vdev* v) {
  const uint32_t bi = v->chan && v->chan->bintval ? v->chan->bintval : v->bintval;
  return bi ? bi : (uint32_t)BINTVAL_DEFAULT;
}

// A beacon: header (broadcast, from and BSSID the vdev's address),
// timestamp (the MAC fills it), interval, capabilities, an empty SSID.
uint32_t build(const wlan_vdev* v, uint8_t* f) {
  memset(f, 0, INTERIM_SWBA_BEACON_BYTES);
  f[0] = FC_BEACON;
  memset(f + 4, 0xff, 6);
  memcpy(f + 10, v->mac_addr, 6);
  memcpy(f + 16, v->mac_addr, 6);
  const uint16_t seq = (uint16_t)(interim_swba_seq[v->id]++ << 4);
  f[22] = (uint8_t)seq;
  f[23] = (uint8_t)(seq >> 8);
  const uint32_t bi = bintval_tu(v);
  f[32] = (uint8_t)bi;
  f[33] = (uint8_t)(bi >> 8);
  f[34] = (uint8_t)CAP_ESS;
  return INTERIM_SWBA_BEACON_BYTES;
}

void on_alert(void*, wal_pdev_event* ev, void*) {
  wlan_dev* d = g_wlan_dev;
  if (!d || !ev) return;
  ++interim_swba_builder.alerts;
  const uint32_t mask = ev->data[1];
  for (uint32_t id = 0; id < BUILDER_VDEVS; ++id) {
    if (!(mask >> id & 1)) continue;
    wlan_vdev* v = wlan_vdev_find_vdev(d, id);
    if (!v || !v->wal || !interim_swba_frames[id]) continue;
    const uint32_t len = build(v, interim_swba_frames[id]);
    const uint64_t pa = convert_virt_to_phys(reinterpret_cast<uintptr_t>(interim_swba_frames[id]));
    ++interim_swba_builder.built;
    if (wal_beacon_vdev_send_beacon_by_ref(v->wal, pa, (uint16_t)len, 0) != 0) ++interim_swba_builder.refused;
  }
}
}  // namespace

// Stands in for the beacon module: per MAC the beacon alert and its handler.
void wlan_beacon_module_init(wlan_dev* d) {
  for (uint32_t id = 0; id < BUILDER_VDEVS; ++id)
    if (!interim_swba_frames[id])
      interim_swba_frames[id] = static_cast<uint8_t*>(
          cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, INTERIM_SWBA_BEACON_BYTES));
  for (uint32_t m = 0; d && m < d->mac_count && m < WAL_MAX_MACS; ++m) {
    wal_pdev* p = d->wal_devs[m];
    if (!p) continue;
    wal_swba_init(p);
    wal_pdev_register_event_handler(p, on_alert, nullptr, WAL_PDEV_EVT_SWBA);
  }
}
