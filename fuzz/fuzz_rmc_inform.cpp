// Fuzz target of reliable multicast: any received management frame through
// management client 11 (the leader inform) from one of three peers of an
// enabled IBSS-like vdev or from none, with the peers proposed to the
// leader choice and the lower MAC's reports in between. No read may leave
// the frame, the verdict is 0 or 1, and a barred leader never leads.
//
// Input:
//   byte 0      bits 0-1 the transmitter (0 none, 1-3 a peer), bit 2 propose it first,
//               bit 3 a report of the lower MAC with status byte 1, bit 4 an aging pass
//   byte 1      the report's status
//   byte 2      the proposed peer's signal value
//   then        the frame (FCS included)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_offload_station.h"
#include "wal/core/obj/wal_peer.h"
#include "wlan/offload/wlan_rmc.h"

namespace {

struct Rmc {
  wlan_rmc_vdev_ctx* ctx = nullptr;
  wlan_peer peers[3];
  wal_peer wal[3];
};

Rmc* rmc_boot(wlan_dev* dev) {
  static Rmc* r = nullptr;
  if (r) return r;
  r = new Rmc();
  wlan_rmc_init(dev);
  wlan_vdev* v = dev->vdevs[1];
  r->ctx = wlan_rmc_vdev_attach(dev, v, WLAN_RMC_PEER_MAX);
  if (!r->ctx) return nullptr;
  wlan_rmc_vdev_activate(r->ctx);
  for (uint32_t i = 0; i < 3; ++i) {
    wlan_peer& p = r->peers[i];
    std::memset(&p, 0, sizeof p);
    const uint8_t mac[6] = {0x02, 0x05, 0, 0, 0, (uint8_t)(0x0a + i)};
    std::memcpy(p.mac_addr, mac, 6);
    p.vdev = v;
    p.type = WLAN_PEER_TYPE_SELF;
    p.last_rssi = (uint8_t)(20 + 10 * i);
    std::memset(&r->wal[i], 0, sizeof r->wal[i]);
    r->wal[i].upper = &p;
    wlan_rmc_add_entry(r->ctx->table, r->ctx->capacity, &p);
  }
  // Enabled by the host.
  r->ctx->flags |= WLAN_RMC_F_ENABLED;
  r->ctx->settings[0] = WLAN_RMC_DEFAULT_PERIOD_MS;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 2048) return 0;
  wlan_dev* dev = fuzz_station::boot();
  if (!dev) return 0;
  Rmc* r = rmc_boot(dev);
  if (!r) return 0;
  const uint32_t who = data[0] & 3;
  wlan_peer* p = who ? &r->peers[who - 1] : nullptr;
  if (p && (data[0] & 4)) {
    p->last_rssi = data[2];
    wlan_rmc_peer_event(r->ctx, p);
  }
  if (data[0] & 8) wlan_rmc_wal_event(r->ctx, data[1]);
  if (data[0] & 16) wlan_rmc_leader_aging(r->ctx);
  if (r->ctx->leader) {
    const wlan_rmc_peer_entry* e = wlan_rmc_find_entry(r->ctx->table, r->ctx->capacity, r->ctx->leader);
    if (e && (e->flags & WLAN_RMC_ENTRY_BARRED)) std::abort();
  }
  // The frame in a buffer of its own size, so that a read past it is caught.
  std::vector<uint8_t> f(data + 3, data + size);
  offldmgr_mgmt_buf b = {f.data(), (uint32_t)f.size(), 2412, 40, 0, 0};
  const offldmgr_nondata_client& c = offldmgr_get_ctx()->nondata[WLAN_RMC_MGMT_CLIENT];
  if (!c.handler) std::abort();
  const uint32_t v = c.handler(c.ctx, who ? &r->wal[who - 1] : nullptr, &b);
  if (v > OFFLDMGR_CONSUMED) std::abort();
  return 0;
}
