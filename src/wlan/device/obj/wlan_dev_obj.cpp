// The device record: its global pointer, the WMI services it announces, its
// pdev lookup and up-vdev count per MAC, the off-channel limit handlers it
// keeps and the random addresses made from its address. Its initialisation
// is wlan_dev.cpp.
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "prng.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

WLAN_BSS wlan_dev* g_wlan_dev;

void wlan_pdev_register_wmi_service(wlan_dev* dev, uint32_t s) {
  if (s > WLAN_MAX_SERVICE) {
    cmnos_assert("wlan_dev", "wlan_pdev_register_wmi_service", __LINE__);
    return;
  }
  if (s < 128)
    dev->svc_low[s / 4] |= 1u << (s % 4);
  else if (s < 256)
    dev->svc_ext[(s - 128) / 32] |= 1u << ((s - 128) % 32);
  else
    dev->svc_ext2[(s - 256) / 32] |= 1u << ((s - 256) % 32);
}

bool wlan_pdev_wmi_service_set(const wlan_dev* dev, uint32_t s) {
  if (s > WLAN_MAX_SERVICE) return false;
  if (s < 128) return dev->svc_low[s / 4] >> (s % 4) & 1;
  if (s < 256) return dev->svc_ext[(s - 128) / 32] >> ((s - 128) % 32) & 1;
  return dev->svc_ext2[(s - 256) / 32] >> ((s - 256) % 32) & 1;
}

void wlan_dev_set_tdls_vdev_pause(wlan_dev* dev, uint32_t vdev_id, uint32_t set) {
  if (!dev) return;
  if (vdev_id >= WLAN_MAX_VDEVS || vdev_id >= 32) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_dev: TDLS pause of vdev %u refused", vdev_id);
    return;
  }
  const uint32_t bit = 1u << vdev_id;
  const uint32_t was = dev->tdls_pause_vdevs & bit;
  if (set) dev->tdls_pause_vdevs |= bit;
  else dev->tdls_pause_vdevs &= ~bit;
  if (!!was == !!set) return;
  wlan_vdev* v = dev->vdevs[vdev_id];
  if (v && dev->tdls_pause_notify) dev->tdls_pause_notify(v, set ? 1 : 0);
}

void wlan_dev_register_tdls_pause_notify(wlan_dev* dev, void (*fn)(wlan_vdev*, uint32_t)) {
  if (dev) dev->tdls_pause_notify = fn;
}

wlan_pdev* wlan_pdev_find_by_wal_pdev(const wal_pdev* wal) {
  wlan_dev* d = g_wlan_dev;
  if (!d || !wal) return nullptr;
  for (uint32_t m = 0; m < d->mac_count && m < WAL_MAX_MACS; ++m)
    if (d->pdev[m] && d->pdev[m]->wal == wal) return d->pdev[m];
  return nullptr;
}

uint32_t wlan_chan_get_bandwidth(const wal_channel* chan, uint32_t as_code) {
  enum : uint32_t { HALF_RATE = 1u << 0, QUARTER_RATE = 1u << 1 };
  if (!chan) return 0;
  uint32_t mhz = 0;
  switch (chan->phy_mode) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 8: case 11: mhz = 20; break;
    case 6: case 7: case 9: case 12: mhz = 40; break;
    case 10: case 13: mhz = 80; break;
    case 14: case 15: mhz = 160; break;
    default: break;
  }
  if (chan->flags & HALF_RATE) mhz /= 2;
  if (chan->flags & QUARTER_RATE) mhz /= 4;
  if (!as_code) return mhz;
  switch (mhz) {
    case 5: return 5;
    case 10: return 6;
    case 40: return 1;
    case 80: return 2;
    case 160: return 3;
    default: return 0;
  }
}

uint32_t wlan_vdev_get_active_vdev_count_per_mac(uint32_t mac) {
  const wlan_dev* d = g_wlan_dev;
  if (!d) return 0;
  uint32_t n = 0;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    const wlan_vdev* v = d->vdevs[i];
    if (v && !wlan_vdev_is_free(v) && v->mac_id == mac && (v->state_flags & WLAN_VDEV_ST_UP)) ++n;
  }
  return n;
}

// ---- off-channel limit handlers ---------------------------------------------------

int wlan_pdev_unregister_limit_offchan_notif_handler(wlan_dev* d, wlan_limit_offchan_notif_fn fn, void* ctx) {
  for (uint32_t i = 0; i < d->limit_offchan_notif_count; ++i) {
    if (d->limit_offchan_notif[i].fn != fn || d->limit_offchan_notif[i].ctx != ctx) continue;
    const uint32_t last = --d->limit_offchan_notif_count;
    d->limit_offchan_notif[i] = d->limit_offchan_notif[last];
    d->limit_offchan_notif[last] = {nullptr, nullptr};
    return 0;
  }
  return -1;
}

int wlan_pdev_register_limit_offchan_notif_handler(wlan_dev* d, wlan_limit_offchan_notif_fn fn, void* ctx) {
  // A pair registered again is kept once.
  wlan_pdev_unregister_limit_offchan_notif_handler(d, fn, ctx);
  if (d->limit_offchan_notif_count >= WLAN_LIMIT_OFFCHAN_NOTIF_MAX) {
    cmnos_assert("wlan_dev", "wlan_pdev_register_limit_offchan_notif_handler", __LINE__);
    return -1;
  }
  d->limit_offchan_notif[d->limit_offchan_notif_count++] = {fn, ctx};
  return 0;
}

void wlan_pdev_limit_offchan_notify(wlan_dev* d) {
  for (uint32_t i = 0; i < d->limit_offchan_notif_count && i < WLAN_LIMIT_OFFCHAN_NOTIF_MAX; ++i)
    if (d->limit_offchan_notif[i].fn) d->limit_offchan_notif[i].fn(d->limit_offchan_notif[i].ctx, d->limit_offchan_bitmap);
}

// ---- the host's blob ----------------------------------------------------------------

namespace {
WLAN_BSS uint8_t g_wlan_dev_blob[WLAN_DEV_BLOB_BYTES];
}  // namespace
uint8_t* wlan_dev_blob_buf(void) { return g_wlan_dev_blob; }

// ---- random addresses -------------------------------------------------------------

namespace {
constexpr uint8_t MAC_GROUP_BIT = 0x01, MAC_LOCAL_BIT = 0x02;

uint32_t random32(void) {
  uint32_t r = 0;
  if (PrngML_getdata(reinterpret_cast<uint8_t*>(&r), sizeof r) != PRNGML_ERROR_NONE)
    WLAN_MSG(MSG_LEGACY_ERROR, "random source failed");
  return r;
}
}  // namespace

uint32_t wlan_get_random_11bit(void) { return random32() & 0x7ffu; }

void wlan_dev_gen_random_mac(const uint8_t base[6], const uint8_t mask[6], uint8_t addr[6], uint8_t addr2[6],
                             uint8_t filter_mask[6]) {
  const wlan_dev* d = g_wlan_dev;
  static constexpr uint8_t no_addr[6] = {};
  const uint8_t* dev_addr = d ? d->mac_addr : no_addr;
  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t r = random32();
    addr[i] = (uint8_t)((base[i] & mask[i]) | (r & ~mask[i]));
    // Two bits of the device's byte flipped: one of bits 0-3, one of bits 4-7.
    const uint8_t flips = (uint8_t)(1u << (r >> 8 & 3) | 1u << (4 + (r >> 10 & 3)));
    addr2[i] = (uint8_t)((base[i] & mask[i]) | ((dev_addr[i] ^ flips) & ~mask[i]));
    filter_mask[i] = (uint8_t)(0xffu & ~(addr2[i] ^ dev_addr[i]) & (d ? d->addr_mask[i] : 0xffu));
  }
  if (!(mask[0] & MAC_LOCAL_BIT)) addr[0] |= MAC_LOCAL_BIT;
  if (!(mask[0] & MAC_GROUP_BIT)) addr[0] &= (uint8_t)~MAC_GROUP_BIT;
}
