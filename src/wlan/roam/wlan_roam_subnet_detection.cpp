// Subnet-change detection after a roam (wlan_roam_subnet_detection.h).
#include "wlan/roam/wlan_roam_subnet_detection.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_thread.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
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
  NOTIFY_MASK = WLAN_ROAM_NOTIF_ROAMED | WLAN_ROAM_NOTIF_HO_END | WLAN_ROAM_NOTIF_HO_RESTART |
                WLAN_ROAM_NOTIF_SYNC_DONE | WLAN_ROAM_NOTIF_SYNC_FAIL,
  ENDING_NOTIFS = NOTIFY_MASK & ~WLAN_ROAM_NOTIF_ROAMED,
  LOCAL_FLAGS = 0x1000000,   // the local frames' send flags
  TIMEOUT_MASK = 0xffff,     // the timeout is a 16-bit count of ms
  ARP_BYTES = 28,
  ARP_OP_REPLY = 2,
  ETHERTYPE_ARP = 0x0806,
  IPPROTO_ICMPV6 = 58,
  ICMPV6_NA = 136,
  // 0xb00c's words (word 0 is the TLV header).
  W_VDEV = 1, W_FLAGS = 2, W_MAC_LO = 3, W_MAC_HI = 4, W_IPV4 = 5, W_IPV6 = 6, W_COUNT = 10, W_INTERVAL = 11,
  W_EXTRA = 12,
  CMDID = 0xb00c,
  TAG_CONFIG = 0x192,
  TAG_ARRAY_FIXED_STRUC = 0x13,
};
const uint8_t kZero[16] = {};

WLAN_BSS wlan_roam_subnet_ctx g_subnet;

bool is_zero(const uint8_t* p, uint32_t n) { return memcmp(p, kZero, n) == 0; }

wlan_vdev* vdev_of(const wlan_roam_subnet_rec* r) {
  if (!g_wlan_dev || r->vdev_id >= WLAN_MAX_VDEVS) return nullptr;
  return wlan_vdev_find_vdev(g_wlan_dev, r->vdev_id);
}
wlan_vdev* up_vdev_of(const wlan_roam_subnet_rec* r) {
  wlan_vdev* v = vdev_of(r);
  return v && (v->state_flags & WLAN_VDEV_ST_UP) ? v : nullptr;
}

// Ends a detection: the data slots and the timers are given back; a result
// goes to the handoff on the roam thread.
void finish(wlan_roam_subnet_rec* r) {
  if (r->flags & (WLAN_ROAM_SUBNET_F_ARP_REG | WLAN_ROAM_SUBNET_F_NS_REG)) {
    offldmgr_data_thread_park park;
    if (r->flags & WLAN_ROAM_SUBNET_F_ARP_REG) _offldmgr_deregister_data_offload(WLAN_ROAM_SUBNET_SLOT_ARP, r->vdev_id);
    if (r->flags & WLAN_ROAM_SUBNET_F_NS_REG) _offldmgr_deregister_data_offload(WLAN_ROAM_SUBNET_SLOT_NS, r->vdev_id);
  }
  if (r->flags & WLAN_ROAM_SUBNET_F_RUNNING) {
    (void)cmnos_timer_disarm(&r->probe_timer);
    (void)cmnos_timer_disarm(&r->timeout_timer);
    cmnos_timer_done(&r->probe_timer);
    cmnos_timer_done(&r->timeout_timer);
  }
  r->flags &= (uint8_t)~(WLAN_ROAM_SUBNET_F_RUNNING | WLAN_ROAM_SUBNET_F_ARP_REG | WLAN_ROAM_SUBNET_F_NS_REG);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_SUBNET_DETECT vdev %d done, result %d (ipv4 probes %d, ipv6 probes %d)", r->vdev_id,
           r->result, r->ipv4_probes, r->ipv6_probes);
  if (r->result != WLAN_ROAM_SUBNET_NONE) wlan_roam_post_subnet_result(r->vdev_id, r->result);
}

void start(wlan_roam_subnet_rec* r) {
  if ((r->flags & WLAN_ROAM_SUBNET_F_RUNNING) || !g_wlan_dev || wlan_wow_get_state(g_wlan_dev) != 1 ||
      !r->cfg.probe_count)
    return;
  r->ipv4_probes = r->ipv6_probes = 0;
  r->result = WLAN_ROAM_SUBNET_NONE;
  r->flags = 0;
  wlan_vdev* v = up_vdev_of(r);
  if (!v) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_SUBNET_DETECT vdev %d is not up, no detection", r->vdev_id);
    return;
  }
  const bool no_mac = is_zero(r->cfg.gw_mac, 6);
  if (r->cfg.flags & WLAN_ROAM_SUBNET_CFG_IPV4) {
    const uint8_t* a = wlan_vdev_get_ipv4_addr(v);
    if (no_mac)
      WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_SUBNET_DETECT vdev %d IPv4 without a gateway MAC", r->vdev_id);
    else if (a && !is_zero(a, 4))
      r->flags |= WLAN_ROAM_SUBNET_F_IPV4;
    else
      WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_SUBNET_DETECT vdev %d has no IPv4 address", r->vdev_id);
  }
  if (!(r->flags & WLAN_ROAM_SUBNET_F_IPV4)) {
    if (!(r->cfg.flags & WLAN_ROAM_SUBNET_CFG_IPV6)) {
      WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_SUBNET_DETECT vdev %d IPv6 not enabled, no detection", r->vdev_id);
      return;
    }
    const uint8_t* a = wlan_vdev_get_ipv6_addr(v);
    if (no_mac || !a || is_zero(a, 16)) {
      WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_SUBNET_DETECT vdev %d IPv6 without a gateway MAC or an address", r->vdev_id);
      return;
    }
    r->flags |= WLAN_ROAM_SUBNET_F_IPV6;
  }
  const uint32_t timeout_ms = (r->cfg.probe_count * r->cfg.probe_interval_ms) & TIMEOUT_MASK;
  if (!timeout_ms) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_SUBNET_DETECT vdev %d timeout 0, no detection", r->vdev_id);
    r->flags = 0;
    return;
  }
  {
    // The data clients change only while the data thread is parked (no
    // park is needed, nor taken, on the data thread itself).
    offldmgr_data_thread_park park;
    if (r->flags & WLAN_ROAM_SUBNET_F_IPV4) {
      const offldmgr_data_client_cfg c = {OFFLDMGR_PT_ARP, 3, 0, 0, r->vdev_id, OFFLDMGR_CAST_UNICAST};
      (void)_offldmgr_register_data_offload(OFFLDMGR_DATA_KIND_FULL, WLAN_ROAM_SUBNET_SLOT_ARP,
                                            wlan_roam_subnet_arp_check, r, nullptr, &c);
      r->flags |= WLAN_ROAM_SUBNET_F_ARP_REG;
    } else {
      const offldmgr_data_client_cfg c = {OFFLDMGR_PT_ICMPV6, 3, 0, 0, r->vdev_id, OFFLDMGR_CAST_UNICAST};
      (void)_offldmgr_register_data_offload(OFFLDMGR_DATA_KIND_FULL, WLAN_ROAM_SUBNET_SLOT_NS,
                                            wlan_roam_subnet_na_check, r, nullptr, &c);
      r->flags |= WLAN_ROAM_SUBNET_F_NS_REG;
    }
  }
  cmnos_timer_setfn(&r->probe_timer, wlan_roam_subnet_probe_cb, r);
  cmnos_timer_setfn(&r->timeout_timer, wlan_roam_subnet_timeout_cb, r);
  cmnos_timer_arm(&r->probe_timer, 0, 0);
  cmnos_timer_arm(&r->timeout_timer, (uint64_t)timeout_ms * 1000, 0);
  r->flags |= WLAN_ROAM_SUBNET_F_RUNNING;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_SUBNET_DETECT vdev %d started: IPv%d, %d probes, timeout %d ms", r->vdev_id,
           (r->flags & WLAN_ROAM_SUBNET_F_IPV4) ? 4 : 6, r->cfg.probe_count, timeout_ms);
}

// The record of a data slot's context, when its detection runs for the vdev.
wlan_roam_subnet_rec* running_rec(void* ctx, uint32_t vdev_id) {
  auto* r = static_cast<wlan_roam_subnet_rec*>(ctx);
  if (!r || r->vdev_id != vdev_id || !(r->flags & WLAN_ROAM_SUBNET_F_RUNNING)) return nullptr;
  return r;
}

// 0xb00c: one fixed structure of 52 bytes, then an array of 8-byte fixed
// structures the detection does not use.
const uint32_t subnet_desc[] = {
    WMITLV_ROW(CMDID, WMITLV_STRUC(TAG_CONFIG, WLAN_ROAM_SUBNET_CFG_BYTES), WMITLV_VAR(TAG_ARRAY_FIXED_STRUC, 8)),
};
const wmi_dispatch_entry subnet_rows[] = {{wlan_roam_subnet_wmi_cmd_handler, CMDID, 0}};
WLAN_DATA wmi_dispatch_table subnet_table = wmi_dispatch_table_of(subnet_rows, WMI_DISPATCH_THREAD_BE, subnet_desc);
}  // namespace

wlan_roam_subnet_ctx* wlan_roam_subnet_ctx_get(void) { return &g_subnet; }

void wlan_roam_subnet_detect_init(wlan_roam_subnet_ctx* ctx, uint32_t slots) {
  if (!ctx) return;
  memset(ctx, 0, sizeof *ctx);
  ctx->count = slots < WLAN_ROAM_SUBNET_MAX_SLOTS ? slots : (uint32_t)WLAN_ROAM_SUBNET_MAX_SLOTS;
  for (wlan_roam_subnet_rec& r : ctx->recs) {
    r.vdev_id = WLAN_ROAM_SUBNET_FREE;
    r.ctx = ctx;
  }
}

void wlan_roam_subnet_detect_vdev_attach(wlan_roam_subnet_ctx* ctx) {
  if (!ctx) return;
  if (ctx->clients++ == 0)
    wlan_roam_notify_register(WLAN_ROAM_SUBNET_NOTIFY_MODULE, NOTIFY_MASK, WLAN_THREAD_BE, wlan_roam_subnet_notify,
                              ctx);
}

void wlan_roam_subnet_detect_vdev_detach(wlan_roam_subnet_ctx* ctx) {
  if (!ctx || !ctx->clients) return;
  if (--ctx->clients == 0) wlan_roam_notify_deregister(WLAN_ROAM_SUBNET_NOTIFY_MODULE, wlan_roam_subnet_notify);
}

wlan_roam_subnet_rec* wlan_roam_subnet_rec_of(wlan_roam_subnet_ctx* ctx, uint32_t vdev_id) {
  if (!ctx || vdev_id >= WLAN_ROAM_SUBNET_FREE) return nullptr;
  for (uint32_t i = 0; i < ctx->count; ++i)
    if (ctx->recs[i].vdev_id == vdev_id) return &ctx->recs[i];
  return nullptr;
}

int wlan_roam_subnet_detect_config(wlan_roam_subnet_ctx* ctx, const uint8_t* t, uint32_t len) {
  if (!ctx || !t || len < WLAN_ROAM_SUBNET_CFG_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_SUBNET_DETECT config of %d bytes refused", len);
    return -1;
  }
  auto word = [t](uint32_t w) { return wlan_get_le32(t + 4 * w); };
  const uint32_t vdev_id = word(W_VDEV), flags = word(W_FLAGS);
  {
    MSG_DESC_(MSG_SSID_WLAN, MSG_LEGACY_HIGH,
              "ROAM_SUBNET_DETECT_CONFIG_1 gw_ipv6_addr 31_0 = %08x 63_32 = %08x 95_64 = %08x 127_96 = %08x "
              "vdev_id=%d flag=0x%x");
    if (msg_wanted(&msg_const_))
      msg_v2_send_var(&msg_const_, 6, word(W_IPV6), word(W_IPV6 + 1), word(W_IPV6 + 2), word(W_IPV6 + 3), vdev_id,
                      flags);
  }
  // The host's vdev id is bounded by the device's vdev table before it names a record.
  if (vdev_id >= WLAN_MAX_VDEVS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_SUBNET_DETECT config for vdev %d refused: no such vdev", vdev_id);
    return -1;
  }
  wlan_roam_subnet_rec* r = wlan_roam_subnet_rec_of(ctx, vdev_id);
  for (uint32_t i = 0; i < ctx->count && !r; ++i)
    if (ctx->recs[i].vdev_id == WLAN_ROAM_SUBNET_FREE) r = &ctx->recs[i];
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_SUBNET_DETECT no free record for vdev %d", vdev_id);
    return -1;
  }
  if (!(flags & (WLAN_ROAM_SUBNET_CFG_IPV4 | WLAN_ROAM_SUBNET_CFG_IPV6))) {
    // Freed: a detection under way ends first, without a result, so that
    // nothing stays registered for a record nobody owns.
    if (r->flags & WLAN_ROAM_SUBNET_F_RUNNING) {
      r->result = WLAN_ROAM_SUBNET_NONE;
      finish(r);
    }
    r->vdev_id = WLAN_ROAM_SUBNET_FREE;
    return 0;
  }
  r->vdev_id = (uint8_t)vdev_id;
  r->cfg.flags = flags;
  const uint32_t lo = word(W_MAC_LO), hi = word(W_MAC_HI);
  for (int i = 0; i < 4; ++i) r->cfg.gw_mac[i] = (uint8_t)(lo >> (8 * i));
  r->cfg.gw_mac[4] = (uint8_t)hi;
  r->cfg.gw_mac[5] = (uint8_t)(hi >> 8);
  memcpy(r->cfg.gw_ipv4, t + 4 * W_IPV4, 4);
  memcpy(r->cfg.gw_ipv6, t + 4 * W_IPV6, 16);
  r->cfg.probe_count = word(W_COUNT);
  r->cfg.probe_interval_ms = word(W_INTERVAL);
  r->cfg.extra = word(W_EXTRA);
  return 0;
}

void wlan_roam_subnet_wmi_cmd_handler(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  if (cmd_id != CMDID) return;
  const wmitlv_array_entry* f = wmitlv_struc(tlvs, 0);
  if (!f) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_SUBNET_DETECT config without its fixed structure");
    return;
  }
  (void)wlan_roam_subnet_detect_config(&g_subnet, static_cast<const uint8_t*>(f->ptr), WLAN_ROAM_SUBNET_CFG_BYTES);
}

void wlan_roam_subnet_wmi_register(void) { _WMI_RegisterDispatchTable(&subnet_table); }

uint32_t wlan_roam_subnet_notify(void* arg, const uint8_t* rec) {
  auto* ctx = static_cast<wlan_roam_subnet_ctx*>(arg);
  if (!ctx || !rec) return 0;
  const uint32_t type = wlan_get_le32(rec), vdev_id = wlan_get_le32(rec + 4);
  wlan_roam_subnet_rec* r = wlan_roam_subnet_rec_of(ctx, vdev_id);
  if (!r) return 0;
  if (type == WLAN_ROAM_NOTIF_ROAMED)
    start(r);
  else if ((type & ENDING_NOTIFS) && (r->flags & WLAN_ROAM_SUBNET_F_RUNNING))
    finish(r);
  return 0;
}

void wlan_roam_subnet_probe_cb(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_roam_subnet_rec*>(arg);
  if (!r || !(r->flags & WLAN_ROAM_SUBNET_F_RUNNING)) return;
  wlan_vdev* v = up_vdev_of(r);
  if (!v) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_SUBNET_DETECT vdev %d is not up, no probe", r->vdev_id);
    return;
  }
  if (r->flags & WLAN_ROAM_SUBNET_F_IPV4) {
    if (r->ipv4_probes < r->cfg.probe_count) {
      if (_arp_ns_offload_send_local_arp(v, wlan_vdev_get_ipv4_addr(v), r->cfg.gw_ipv4, r->cfg.gw_mac, LOCAL_FLAGS,
                                         nullptr, 1, 1) != 0)
        WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_SUBNET_DETECT vdev %d ARP probe not sent", r->vdev_id);
      ++r->ipv4_probes;
      cmnos_timer_arm(&r->probe_timer, (uint64_t)r->cfg.probe_interval_ms * 1000, 0);
    }
  } else if (r->flags & WLAN_ROAM_SUBNET_F_IPV6) {
    if (r->ipv6_probes < r->cfg.probe_count) {
      if (_arp_ns_offload_send_local_ns(v, wlan_vdev_get_ipv6_addr(v), r->cfg.gw_ipv6, r->cfg.gw_mac, LOCAL_FLAGS,
                                        nullptr) != 0)
        WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_SUBNET_DETECT vdev %d NS probe not sent", r->vdev_id);
      ++r->ipv6_probes;
      cmnos_timer_arm(&r->probe_timer, (uint64_t)r->cfg.probe_interval_ms * 1000, 0);
    }
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_SUBNET_DETECT vdev %d probes neither IPv4 nor IPv6", r->vdev_id);
  }
}

void wlan_roam_subnet_timeout_cb(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_roam_subnet_rec*>(arg);
  if (!r || !(r->flags & WLAN_ROAM_SUBNET_F_RUNNING)) return;
  // A vdev that went down meanwhile gets no result, but the detection ends:
  // its data slots are not left behind.
  r->result = up_vdev_of(r) ? WLAN_ROAM_SUBNET_CHANGED : WLAN_ROAM_SUBNET_NONE;
  finish(r);
}

void wlan_roam_subnet_gw_reply(wlan_roam_subnet_rec* r, const uint8_t* mac) {
  if (!r || !mac || !(r->flags & WLAN_ROAM_SUBNET_F_RUNNING) || !up_vdev_of(r)) return;
  if (!is_zero(mac, 6) && memcmp(mac, r->cfg.gw_mac, 6) != 0) return;
  r->result = WLAN_ROAM_SUBNET_SAME;
  finish(r);
}

uint32_t wlan_roam_subnet_arp_check(void* ctx, uint32_t vdev_id, uint32_t, uint32_t, uint8_t* f, uint32_t len,
                                    offldmgr_classify_rec* cls) {
  wlan_roam_subnet_rec* r = running_rec(ctx, vdev_id);
  if (!r || !f || !cls || cls->ethertype != ETHERTYPE_ARP) return 0;
  const uint32_t n = cls->net_off;
  if (n > len || len - n < ARP_BYTES) return 0;
  const uint8_t* a = f + n;
  if (wlan_get_be16(a + 6) != ARP_OP_REPLY) return 0;
  wlan_roam_subnet_gw_reply(r, a + 8);  // the sender's hardware address
  return 0;
}

uint32_t wlan_roam_subnet_na_check(void* ctx, uint32_t vdev_id, uint32_t, uint32_t, uint8_t* f, uint32_t,
                                   offldmgr_classify_rec* cls) {
  wlan_roam_subnet_rec* r = running_rec(ctx, vdev_id);
  if (!r || !f || !cls || cls->ip_proto != IPPROTO_ICMPV6 || !cls->transport_parsed || cls->icmpv6_type != ICMPV6_NA)
    return 0;
  wlan_roam_subnet_gw_reply(r, cls->src);
  return 0;
}
