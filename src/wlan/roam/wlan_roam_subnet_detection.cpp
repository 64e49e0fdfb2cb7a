// Subnet-change detection after a roam.
#include "wlan/roam/wlan_roam_subnet_detection.h"

#include <string.h>

#include "os/wlan_data.h"
#include "os/wlan_bits.h"
#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/wlan_arp_ns_offload.h"
#include "wlan/roam/wlan_roam_thread.h"

namespace {
enum : uint32_t {
  FREE_ID = 255,
  NOTIFY_MODULE = 5,
  NOTIFY_MASK = WLAN_ROAM_NOTIF_ROAMED | WLAN_ROAM_NOTIF_HO_END | WLAN_ROAM_NOTIF_HO_RESTART |
                WLAN_ROAM_NOTIF_SYNC_DONE | WLAN_ROAM_NOTIF_SYNC_FAIL,
  NOTIFY_THREAD = 1,
  LOCAL_FLAGS = 0x1000000,
  ETH_HDR = 14,
  ARP_BYTES = 28,
  IP6_HDR = 40,
};
const uint8_t kZeroMac[6] = {};

WLAN_BSS wlan_roam_subnet_ctx g_subnet;

wlan_vdev* vdev_of(const wlan_roam_subnet_rec* r) {
  return g_wlan_dev ? wlan_vdev_find_vdev(g_wlan_dev, r->vdev_id) : nullptr;
}
bool vdev_up(const wlan_roam_subnet_rec* r) {
  const wlan_vdev* v = vdev_of(r);
  return v && (v->state_flags & WLAN_VDEV_ST_UP);
}
uint32_t le32(const uint8_t* p) { return wlan_get_le32(p); }

void finish(wlan_roam_subnet_rec* r) {
  if (r->flags & WLAN_ROAM_SUBNET_F_ARP_REG) _offldmgr_deregister_data_offload(WLAN_ROAM_SUBNET_SLOT_ARP, r->vdev_id);
  if (r->flags & WLAN_ROAM_SUBNET_F_NS_REG) _offldmgr_deregister_data_offload(WLAN_ROAM_SUBNET_SLOT_NS, r->vdev_id);
  if (r->flags & WLAN_ROAM_SUBNET_F_RUNNING) {
    (void)cmnos_timer_disarm(&r->probe_timer);
    (void)cmnos_timer_disarm(&r->timeout_timer);
    cmnos_timer_done(&r->probe_timer);
    cmnos_timer_done(&r->timeout_timer);
  }
  r->flags = 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "roam subnet: vdev %u detection done, result %u", r->vdev_id, r->result);
  if (r->result) wlan_roam_post_subnet_result(r->vdev_id, r->result);
}

uint32_t arp_reply_check(void* ctx, uint32_t, uint32_t, uint32_t, uint8_t* f, uint32_t len, offldmgr_classify_rec*) {
  auto* r = static_cast<wlan_roam_subnet_rec*>(ctx);
  if (!r || !f || len < ETH_HDR + ARP_BYTES || !(r->flags & WLAN_ROAM_SUBNET_F_RUNNING)) return 0;
  const uint8_t* a = f + ETH_HDR;
  if (f[12] != 0x08 || f[13] != 0x06 || a[6] != 0 || a[7] != 2) return 0;  // ARP reply only
  wlan_roam_subnet_gw_reply(r, a + 8);
  return 0;
}
uint32_t na_check(void* ctx, uint32_t, uint32_t, uint32_t, uint8_t* f, uint32_t len, offldmgr_classify_rec*) {
  auto* r = static_cast<wlan_roam_subnet_rec*>(ctx);
  if (!r || !f || len < ETH_HDR + IP6_HDR + 1 || !(r->flags & WLAN_ROAM_SUBNET_F_RUNNING)) return 0;
  const uint8_t* ip = f + ETH_HDR;
  if (f[12] != 0x86 || f[13] != 0xDD || ip[6] != 58 || ip[IP6_HDR] != 136) return 0;  // neighbour advertisement
  wlan_roam_subnet_gw_reply(r, f + 6);
  return 0;
}

void start(wlan_roam_subnet_rec* r) {
  if ((r->flags & WLAN_ROAM_SUBNET_F_RUNNING) || !g_wlan_dev || wlan_wow_get_state(g_wlan_dev) != 1 ||
      !r->cfg.probe_count)
    return;
  r->ipv4_probes = r->ipv6_probes = 0;
  r->result = WLAN_ROAM_SUBNET_NONE;
  r->flags = 0;
  wlan_vdev* v = vdev_of(r);
  if (!v || !(v->state_flags & WLAN_VDEV_ST_UP)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam subnet: vdev %u not up, no detection", r->vdev_id);
    return;
  }
  const bool no_mac = !memcmp(r->cfg.gw_mac, kZeroMac, 6);
  bool v4 = false;
  if (r->cfg.flags & WLAN_ROAM_SUBNET_CFG_IPV4) {
    const uint8_t* a = wlan_vdev_get_ipv4_addr(v);
    if (no_mac)
      WLAN_MSG(MSG_LEGACY_ERROR, "roam subnet: vdev %u no gateway MAC for IPv4", r->vdev_id);
    else if (a && (a[0] | a[1] | a[2] | a[3]))
      v4 = true;
    else
      WLAN_MSG(MSG_LEGACY_ERROR, "roam subnet: vdev %u has no IPv4 address", r->vdev_id);
  }
  if (v4) {
    r->flags |= WLAN_ROAM_SUBNET_F_IPV4;
  } else if (r->cfg.flags & WLAN_ROAM_SUBNET_CFG_IPV6) {
    const uint8_t* a = wlan_vdev_get_ipv6_addr(v);
    static const uint8_t zero16[16] = {};
    if (no_mac || !a || !memcmp(a, zero16, 16)) {
      WLAN_MSG(MSG_LEGACY_ERROR, "roam subnet: vdev %u no gateway MAC or IPv6 address", r->vdev_id);
      return;
    }
    r->flags |= WLAN_ROAM_SUBNET_F_IPV6;
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam subnet: vdev %u IPv6 not enabled, no detection", r->vdev_id);
    return;
  }
  const uint32_t timeout_ms = (r->cfg.probe_count * r->cfg.probe_interval_ms) & 0xffff;
  if (!timeout_ms) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam subnet: vdev %u timeout 0, no detection", r->vdev_id);
    r->flags = 0;
    return;
  }
  if (r->flags & WLAN_ROAM_SUBNET_F_IPV4) {
    const offldmgr_data_client_cfg c = {OFFLDMGR_PT_ARP, 3, 0, 0, r->vdev_id, OFFLDMGR_CAST_UNICAST};
    (void)_offldmgr_register_data_offload(OFFLDMGR_DATA_KIND_FULL, WLAN_ROAM_SUBNET_SLOT_ARP, arp_reply_check, r,
                                          nullptr, &c);
    r->flags |= WLAN_ROAM_SUBNET_F_ARP_REG;
  } else {
    const offldmgr_data_client_cfg c = {OFFLDMGR_PT_ICMPV6, 3, 0, 0, r->vdev_id, OFFLDMGR_CAST_UNICAST};
    (void)_offldmgr_register_data_offload(OFFLDMGR_DATA_KIND_FULL, WLAN_ROAM_SUBNET_SLOT_NS, na_check, r, nullptr,
                                          &c);
    r->flags |= WLAN_ROAM_SUBNET_F_NS_REG;
  }
  cmnos_timer_setfn(&r->probe_timer, wlan_roam_subnet_probe_cb, r);
  cmnos_timer_setfn(&r->timeout_timer, wlan_roam_subnet_timeout_cb, r);
  cmnos_timer_arm(&r->probe_timer, 0, 0);
  cmnos_timer_arm(&r->timeout_timer, (uint64_t)timeout_ms * 1000, 0);
  r->flags |= WLAN_ROAM_SUBNET_F_RUNNING;
  WLAN_MSG(MSG_LEGACY_HIGH, "roam subnet: vdev %u detection started, timeout %u ms", r->vdev_id, timeout_ms);
}
}  // namespace

wlan_roam_subnet_ctx* wlan_roam_subnet_ctx_get(void) { return &g_subnet; }

void wlan_roam_subnet_detect_init(wlan_roam_subnet_ctx* ctx, uint32_t slots) {
  if (!ctx) return;
  memset(ctx, 0, sizeof *ctx);
  ctx->count = slots < WLAN_ROAM_SUBNET_MAX_SLOTS ? slots : (uint32_t)WLAN_ROAM_SUBNET_MAX_SLOTS;
  for (auto& r : ctx->recs) {
    r.vdev_id = FREE_ID;
    r.ctx = ctx;
  }
}

void wlan_roam_subnet_detect_vdev_attach(wlan_roam_subnet_ctx* ctx) {
  if (!ctx) return;
  if (ctx->clients++ == 0) wlan_roam_notify_register(NOTIFY_MODULE, NOTIFY_MASK, NOTIFY_THREAD, wlan_roam_subnet_notify, ctx);
}
void wlan_roam_subnet_detect_vdev_detach(wlan_roam_subnet_ctx* ctx) {
  if (!ctx || !ctx->clients) return;
  if (--ctx->clients == 0) wlan_roam_notify_deregister(NOTIFY_MODULE, wlan_roam_subnet_notify);
}

wlan_roam_subnet_rec* wlan_roam_subnet_rec_of(wlan_roam_subnet_ctx* ctx, uint32_t vdev_id) {
  if (!ctx || vdev_id >= FREE_ID) return nullptr;
  for (uint32_t i = 0; i < ctx->count; ++i)
    if (ctx->recs[i].vdev_id == vdev_id) return &ctx->recs[i];
  return nullptr;
}

int wlan_roam_subnet_detect_config(wlan_roam_subnet_ctx* ctx, const uint8_t* t, uint32_t len) {
  if (!ctx || !t || len < WLAN_ROAM_SUBNET_CFG_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam subnet: config of %u bytes refused", len);
    return -1;
  }
  const uint32_t vdev_id = le32(t + 4), flags = le32(t + 8);
  if (vdev_id >= FREE_ID) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam subnet: config for vdev %u refused", vdev_id);
    return -1;
  }
  wlan_roam_subnet_rec* r = wlan_roam_subnet_rec_of(ctx, vdev_id);
  if (!r)
    for (uint32_t i = 0; i < ctx->count && !r; ++i)
      if (ctx->recs[i].vdev_id == FREE_ID) r = &ctx->recs[i];
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam subnet: no free record for vdev %u", vdev_id);
    return -1;
  }
  {
    MSG_DESC_(MSG_SSID_WLAN, MSG_LEGACY_HIGH,
              "ROAM_SUBNET_DETECT_CONFIG_1 gw_ipv6_addr 31_0 = %08x 63_32 = %08x 95_64 = %08x 127_96 = %08x "
              "vdev_id=%d flag=0x%x");
    if (msg_wanted(&msg_const_))
      msg_v2_send_var(&msg_const_, 6, le32(t + 24), le32(t + 28), le32(t + 32), le32(t + 36), vdev_id, flags);
  }
  if (!(flags & (WLAN_ROAM_SUBNET_CFG_IPV4 | WLAN_ROAM_SUBNET_CFG_IPV6))) {
    if (r->flags & WLAN_ROAM_SUBNET_F_RUNNING) {
      r->result = WLAN_ROAM_SUBNET_NONE;
      finish(r);
    }
    r->vdev_id = FREE_ID;
    return 0;
  }
  r->vdev_id = (uint8_t)vdev_id;
  r->cfg.flags = flags;
  const uint32_t m0 = le32(t + 12), m1 = le32(t + 16);
  for (int i = 0; i < 4; ++i) r->cfg.gw_mac[i] = (uint8_t)(m0 >> (8 * i));
  r->cfg.gw_mac[4] = (uint8_t)m1;
  r->cfg.gw_mac[5] = (uint8_t)(m1 >> 8);
  memcpy(r->cfg.gw_ipv4, t + 20, 4);
  memcpy(r->cfg.gw_ipv6, t + 24, 16);
  r->cfg.probe_count = le32(t + 40);
  r->cfg.probe_interval_ms = le32(t + 44);
  r->cfg.extra = le32(t + 48);
  return 0;
}

uint32_t wlan_roam_subnet_notify(void* arg, const uint8_t* rec) {
  auto* ctx = static_cast<wlan_roam_subnet_ctx*>(arg);
  if (!ctx || !rec) return 0;
  const uint32_t type = le32(rec), vdev_id = le32(rec + 4);
  wlan_roam_subnet_rec* r = wlan_roam_subnet_rec_of(ctx, vdev_id);
  if (!r) return 0;
  if (type == WLAN_ROAM_NOTIF_ROAMED)
    start(r);
  else if ((type & (NOTIFY_MASK & ~WLAN_ROAM_NOTIF_ROAMED)) && (r->flags & WLAN_ROAM_SUBNET_F_RUNNING))
    finish(r);
  return 0;
}

void wlan_roam_subnet_probe_cb(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_roam_subnet_rec*>(arg);
  if (!r || !(r->flags & WLAN_ROAM_SUBNET_F_RUNNING)) return;
  wlan_vdev* v = vdev_of(r);
  if (!v || !(v->state_flags & WLAN_VDEV_ST_UP)) return;
  if (r->flags & WLAN_ROAM_SUBNET_F_IPV4) {
    if (r->ipv4_probes < r->cfg.probe_count) {
      (void)_arp_ns_offload_send_local_arp(v, wlan_vdev_get_ipv4_addr(v), r->cfg.gw_ipv4, r->cfg.gw_mac, LOCAL_FLAGS,
                                           nullptr, 1, 1);
      ++r->ipv4_probes;
      cmnos_timer_arm(&r->probe_timer, (uint64_t)r->cfg.probe_interval_ms * 1000, 0);
    }
  } else if (r->flags & WLAN_ROAM_SUBNET_F_IPV6) {
    if (r->ipv6_probes < r->cfg.probe_count) {
      (void)_arp_ns_offload_send_local_ns(v, wlan_vdev_get_ipv6_addr(v), r->cfg.gw_ipv6, r->cfg.gw_mac, LOCAL_FLAGS,
                                          nullptr);
      ++r->ipv6_probes;
      cmnos_timer_arm(&r->probe_timer, (uint64_t)r->cfg.probe_interval_ms * 1000, 0);
    }
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam subnet: vdev %u probe with neither family", r->vdev_id);
  }
}

void wlan_roam_subnet_timeout_cb(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_roam_subnet_rec*>(arg);
  if (!r || !vdev_up(r) || !(r->flags & WLAN_ROAM_SUBNET_F_RUNNING)) return;
  r->result = WLAN_ROAM_SUBNET_CHANGED;
  finish(r);
}

void wlan_roam_subnet_gw_reply(wlan_roam_subnet_rec* r, const uint8_t* mac) {
  if (!r || !mac || !vdev_up(r) || !(r->flags & WLAN_ROAM_SUBNET_F_RUNNING)) return;
  if (memcmp(mac, kZeroMac, 6) && memcmp(mac, r->cfg.gw_mac, 6)) return;
  r->result = WLAN_ROAM_SUBNET_SAME;
  finish(r);
}
