// Wake-on-WLAN data clients and the bitmap wake patterns.
//
// The clients exist between suspend and resume: stations get the NAT
// keepalive drop (slot 7), the magic packet (16) and the EAPOL wake (15);
// every vdev gets the pattern client (20), which consumes what no earlier
// client took. The router-advertisement filter (14) follows the pattern
// command that switches it on. Patterns survive suspends.
#include "wlan/offload/wlan_wow_data.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offload_api.h"

CMNOS_ASSERT_FILE("wlan_wow_data");

namespace {

enum : uint32_t {
  ETHERTYPE_WOL = 0x0842,
  ETHERTYPE_EAPOL = 0x888E,
  NAT_KA_PORT = 4500,
  NAT_KA_UDP_LEN = 9,
  MAGIC_SYNC = 6,
  MAGIC_COPIES = 16,
  EAPOL_KEY = 3,
  EAPOL_EAP = 0,
  KEYINFO_PAIRWISE = 0x0008,
  KEYINFO_INSTALL = 0x0040,
  KEYINFO_ACK = 0x0080,
  KEYINFO_MIC = 0x0100,
  KEYINFO_SECURE = 0x0200,
  ICMPV6_RA = 134,
  ICMPV6_NA = 136,
  IPV6_HDR = 40,
  RA_MIN = 16,
  LF_PARSED = 1,
  NF_PARSED = 1,
};

WLAN_BSS wow_data_ctx g_wow_data;
WLAN_BSS wow_data_ctx* g_wow_data_ctx;

wlan_vdev* vdev_by_id(uint32_t id) {
  return g_wow_data_ctx ? wlan_vdev_find_vdev(g_wow_data_ctx->dev, id) : nullptr;
}
bool vdev_live(const wlan_vdev* v) { return wlan_vdev_in_use(v); }
uint32_t nslots(const wow_data_ctx* c) { return c->size_word & 0xff; }

void reg(uint32_t kind, uint32_t slot, offldmgr_data_fn fn, offldmgr_notify_fn notify, uint32_t mask, uint32_t mode,
         uint16_t min_len, uint8_t cast, uint8_t vdev_id) {
  const offldmgr_data_client_cfg cfg = {mask, mode, 0, min_len, vdev_id, cast};
  (void)_offldmgr_register_data_offload(kind, slot, fn, g_wow_data_ctx, notify, &cfg);
}

constexpr uint8_t CAST_ALL = OFFLDMGR_CAST_UNICAST | OFFLDMGR_CAST_MULTICAST | OFFLDMGR_CAST_BROADCAST;

void default_filters(uint32_t vdev_id, uint32_t kind) {
  struct dflt {
    uint32_t value, op;
  };
  constexpr dflt kDefaults[] = {{6, 0}, {11, 2}, {41, 1}};
  for (const dflt& f : kDefaults)
    (void)wal_vdev_add_packet_filter(vdev_id, f.value, OFFLDMGR_DEFAULT_FILTER_FIELD, f.op, kind, 0, nullptr, 0);
}

// The ones' complement sum of `n` bytes (16-bit big-endian words) added to `sum`.
uint32_t csum_add(uint32_t sum, const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i + 1 < n; i += 2) sum += (uint32_t)p[i] << 8 | p[i + 1];
  if (n & 1) sum += (uint32_t)p[n - 1] << 8;
  return sum;
}
uint16_t csum_fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return (uint16_t)sum;
}

// The router-advertisement throttle: 1 suppress, 0 wake.
uint32_t wow_ra_throttle(wow_data_vdev_ctx* vc, uint32_t now, const uint8_t* router, uint32_t lifetime,
                         uint16_t csum) {
  const uint32_t interval = lifetime == 0 ? 180 : lifetime > 8 ? (lifetime / 9 < 600 ? lifetime / 9 : 600) : 1;
  for (wow_ra_throttle_entry& e : vc->ra) {
    if (!(e.flags & 1) || memcmp(e.router, router, 16) != 0) continue;
    if (e.csum == csum && now - e.last_wake_s < interval) return 1;
    e.expiry_s = now + lifetime;
    e.last_wake_s = now;
    e.csum = csum;
    return 0;
  }
  for (wow_ra_throttle_entry& e : vc->ra)
    if ((e.flags & 1) && now > e.expiry_s) memset(&e, 0, sizeof e);
  wow_ra_throttle_entry* use = nullptr;
  for (wow_ra_throttle_entry& e : vc->ra)
    if (!use && !(e.flags & 1)) use = &e;
  if (!use) {
    use = &vc->ra[0];
    for (wow_ra_throttle_entry& e : vc->ra)
      if (e.last_wake_s < use->last_wake_s) use = &e;
  }
  use->flags = 1;
  memcpy(use->router, router, 16);
  use->expiry_s = now + lifetime;
  use->last_wake_s = now;
  use->csum = csum;
  return 0;
}

}  // namespace

wow_data_ctx* wow_data_get_ctx(void) { return g_wow_data_ctx; }

uint32_t wow_data_pattern_slots(uint32_t configured) {
  return configured == 0 || configured > WOW_PATTERN_SLOTS_MAX ? WOW_PATTERN_SLOTS_MAX : configured;
}

void* wow_data_pdev_init(wlan_dev* dev) {
  wow_data_ctx* c = &g_wow_data;
  memset(c, 0, sizeof *c);
  c->dev = dev;
  // The configuration carries no pattern count of its own: the default.
  const uint32_t n = wow_data_pattern_slots(0);
  const uint32_t v = dev && dev->vdev_count ? dev->vdev_count : 1;
  c->slots = static_cast<wow_wake_pattern*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, n * sizeof(wow_wake_pattern)));
  c->pool = static_cast<wow_data_vdev_ctx*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, v * sizeof(wow_data_vdev_ctx)));
  if (!c->slots || !c->pool) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wow data: no room for %u pattern slots and %u vdevs", n, v);
    g_wow_data_ctx = nullptr;
    return nullptr;
  }
  memset(c->slots, 0, n * sizeof(wow_wake_pattern));
  memset(c->pool, 0, v * sizeof(wow_data_vdev_ctx));
  c->pool_count = v;
  c->size_word = n;
  cmnos_timer_setfn(&c->timer, wow_data_timer_cb, c);
  g_wow_data_ctx = c;
  return c;
}

wow_data_vdev_ctx* wow_data_vdev_ctx_of(uint32_t vdev_id) {
  wow_data_ctx* c = g_wow_data_ctx;
  return c && vdev_id < WLAN_MAX_VDEVS ? c->vdev[vdev_id] : nullptr;
}

wow_data_vdev_ctx* wow_data_vdev_init(wlan_vdev* v) {
  wow_data_ctx* c = g_wow_data_ctx;
  if (!c || !v || v->id >= WLAN_MAX_VDEVS) return nullptr;
  if (c->vdev[v->id]) return c->vdev[v->id];
  wow_data_vdev_ctx* vc = nullptr;
  for (uint32_t i = 0; i < c->pool_count && !vc; ++i)
    if (!c->pool[i].in_use) vc = &c->pool[i];
  A_ASSERT(vc);  // one entry per configured vdev
  if (!vc) return nullptr;
  memset(vc, 0, sizeof *vc);
  vc->in_use = 1;
  c->vdev[v->id] = vc;
  return vc;
}

void wow_data_vdev_deinit(wlan_vdev* v, uint32_t which) {
  wow_data_ctx* c = g_wow_data_ctx;
  if (which == 1 || !c || !v || v->id >= WLAN_MAX_VDEVS || !c->vdev[v->id]) return;
  // The vdev's patterns go with its context.
  for (uint32_t i = 0; i < nslots(c); ++i) {
    wow_wake_pattern& s = c->slots[i];
    if (s.valid && s.vdev_id == v->id) {
      memset(&s, 0, sizeof s);
      if (c->stored) --c->stored;
    }
  }
  memset(c->vdev[v->id], 0, sizeof(wow_data_vdev_ctx));
  c->vdev[v->id] = nullptr;
}

void wow_data_suspend_resume(uint32_t code) {
  wow_data_ctx* c = g_wow_data_ctx;
  wlan_dev* d = c ? c->dev : nullptr;
  if (!d || (code != WOW_DATA_SUSPEND && code != WOW_DATA_RESUME)) return;
  if (code == WOW_DATA_RESUME) cmnos_timer_disarm(&c->timer);
  for (uint32_t id = 0; id < d->vdev_count && id < WLAN_MAX_VDEVS; ++id) {
    wlan_vdev* v = d->vdevs[id];
    if (!vdev_live(v)) continue;
    const bool sta = v->type == WLAN_VDEV_TYPE_STA;
    if (code == WOW_DATA_SUSPEND) {
      wow_data_vdev_init(v);
      if (sta) {
        reg(OFFLDMGR_DATA_KIND_STATUSBUF, WOW_SLOT_NAT_KEEPALIVE, wow_nat_keepalive_rx, nullptr, OFFLDMGR_PT_UDP, 2,
            61, OFFLDMGR_CAST_UNICAST, (uint8_t)id);
        reg(OFFLDMGR_DATA_KIND_STATUSBUF, WOW_SLOT_MAGIC, wow_magic_packet_rx, nullptr,
            OFFLDMGR_PT_UDP | OFFLDMGR_PT_WOL, 2, 168, CAST_ALL, (uint8_t)id);
        reg(OFFLDMGR_DATA_KIND_FULL, WOW_SLOT_EAPOL, wow_eapol_rx, nullptr, OFFLDMGR_PT_EAPOL, 3, 0,
            OFFLDMGR_CAST_UNICAST, (uint8_t)id);
      }
      reg(OFFLDMGR_DATA_KIND_STATUSBUF, WOW_SLOT_PATTERN, wow_pattern_rx, nullptr, 0xFFFFFFFFu, 1, 0, CAST_ALL,
          (uint8_t)id);
      default_filters(id, 4);
    } else {
      if (sta) {
        _offldmgr_deregister_data_offload(WOW_SLOT_MAGIC, id);
        _offldmgr_deregister_data_offload(WOW_SLOT_EAPOL, id);
        _offldmgr_deregister_data_offload(WOW_SLOT_NAT_KEEPALIVE, id);
      }
      _offldmgr_deregister_data_offload(WOW_SLOT_PATTERN, id);
      default_filters(id, 1);
    }
  }
}

void wow_data_nat_keepalive_drop(wlan_vdev* v, uint32_t on) {
  wow_data_vdev_ctx* vc = wow_data_vdev_init(v);
  if (!vc) return;
  vc->flags2 = (uint8_t)(on ? vc->flags2 | WOW_VDEV_NAT_KA_DROP : vc->flags2 & ~WOW_VDEV_NAT_KA_DROP);
}

void wow_data_ra_filter_enable(wlan_vdev* v, uint32_t on) {
  wow_data_vdev_ctx* vc = wow_data_vdev_init(v);
  if (!vc) return;
  if (on) {
    vc->flags |= WOW_VDEV_RA_FILTER;
    reg(OFFLDMGR_DATA_KIND_STATUSBUF, WOW_SLOT_RA_FILTER, wow_ra_filter_rx, wow_ra_notif_handler, OFFLDMGR_PT_ICMPV6,
        3, 0, OFFLDMGR_CAST_MULTICAST, v->id);
  } else {
    vc->flags &= (uint8_t)~WOW_VDEV_RA_FILTER;
    _offldmgr_deregister_data_offload(WOW_SLOT_RA_FILTER, v->id);
  }
}

// ---- patterns ----

int wow_pattern_match(const wow_wake_pattern* s, const uint8_t* f, uint32_t len) {
  if (!s->pattern_len) return 1;
  if (!f || len < (uint32_t)s->offset + s->pattern_len) return 0;
  for (uint32_t i = 0; i < s->pattern_len; ++i)
    if ((s->mask[i] & f[s->offset + i]) != s->pattern[i]) return 0;
  return 1;
}

void wow_pattern_store(wlan_dev*, const wow_pattern_cmd* cmd) {
  wow_data_ctx* c = g_wow_data_ctx;
  if (!c || !cmd) return;
  const uint32_t n = nslots(c);
  if (cmd->pattern_id >= n || c->stored >= n) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wow pattern: id %u not stored (%u of %u slots used)", cmd->pattern_id, c->stored, n);
    return;
  }
  if (cmd->pattern_len > WOW_PATTERN_BYTES || cmd->mask_len > WOW_PATTERN_BYTES || cmd->offset > 0xFFFF ||
      (cmd->pattern_len && !cmd->pattern) || (cmd->mask_len && !cmd->mask)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wow pattern: id %u of %u bytes, mask %u does not fit a slot", cmd->pattern_id,
             cmd->pattern_len, cmd->mask_len);
    return;
  }
  wlan_vdev* v = vdev_by_id(cmd->vdev_id);
  if (!vdev_live(v)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wow pattern: id %u for unknown vdev %u", cmd->pattern_id, cmd->vdev_id);
    return;
  }
  wow_data_vdev_ctx* vc = wow_data_vdev_init(v);
  if (!vc) return;
  wow_wake_pattern* s = nullptr;
  for (uint32_t i = 0; i < n && !s; ++i)
    if (c->slots[i].valid && c->slots[i].vdev_id == cmd->vdev_id && c->slots[i].id == cmd->pattern_id)
      s = &c->slots[i];
  if (!s) {
    for (uint32_t i = 0; i < n && !s; ++i)
      if (!c->slots[i].valid) s = &c->slots[i];
    if (!s) return;
    ++c->stored;
    ++vc->npatterns;
  }
  memset(s, 0, sizeof *s);
  s->index = (uint8_t)(s - c->slots);
  s->vdev_id = (uint8_t)cmd->vdev_id;
  s->pattern_len = (uint8_t)cmd->pattern_len;
  s->mask_len = (uint8_t)cmd->mask_len;
  s->offset = (uint16_t)cmd->offset;
  s->id = (uint16_t)cmd->pattern_id;
  s->valid = 1;
  if (cmd->pattern_len) memcpy(s->pattern, cmd->pattern, cmd->pattern_len);
  if (cmd->mask_len) memcpy(s->mask, cmd->mask, cmd->mask_len);
  vc->flags |= WOW_VDEV_HAS_PATTERNS;
}

void wow_pattern_delete(wlan_dev*, const wow_pattern_cmd* cmd) {
  wow_data_ctx* c = g_wow_data_ctx;
  if (!c || !cmd || cmd->pattern_id >= nslots(c)) return;
  for (uint32_t i = 0; i < nslots(c); ++i) {
    wow_wake_pattern& s = c->slots[i];
    if (!s.valid || s.vdev_id != cmd->vdev_id || s.id != cmd->pattern_id) continue;
    memset(&s, 0, sizeof s);
    if (c->stored) --c->stored;
    if (wow_data_vdev_ctx* vc = wow_data_vdev_ctx_of(cmd->vdev_id)) {
      if (vc->npatterns) --vc->npatterns;
      if (!vc->npatterns) vc->flags &= (uint8_t)~WOW_VDEV_HAS_PATTERNS;
    }
    return;
  }
}

// ---- the clients ----

uint32_t wow_nat_keepalive_rx(void*, uint32_t vdev_id, uint32_t, uint32_t, uint8_t* f, uint32_t len,
                              offldmgr_classify_rec* rec) {
  const wow_data_vdev_ctx* vc = wow_data_vdev_ctx_of(vdev_id);
  if (!vc || !(vc->flags2 & WOW_VDEV_NAT_KA_DROP) || !f || !rec || !rec->transport_parsed ||
      rec->ip_proto != 17)
    return OFFLDMGR_NOT_MINE;
  const uint32_t t = rec->transport_off;
  if (rec->dst_port != NAT_KA_PORT || t > len || len - t < 9) return OFFLDMGR_NOT_MINE;
  return wlan_get_be16(f + t + 4) == NAT_KA_UDP_LEN && f[t + 8] == 0xFF ? OFFLDMGR_CONSUMED : OFFLDMGR_NOT_MINE;
}

uint32_t wow_magic_packet_rx(void*, uint32_t vdev_id, uint32_t, uint32_t, uint8_t* f, uint32_t len,
                             offldmgr_classify_rec* rec) {
  wlan_vdev* v = vdev_by_id(vdev_id);
  if (!v || !f || !rec || !(rec->link_flags & LF_PARSED) || !_wow_is_vdev_evt_enabled(vdev_id, WOW_EVT_MAGIC))
    return OFFLDMGR_NOT_MINE;
  uint32_t i;
  if (rec->ethertype == ETHERTYPE_WOL) {
    i = rec->net_off;
  } else if ((rec->net_flags & NF_PARSED) && rec->transport_parsed && rec->ip_proto == 17) {
    i = rec->transport_off;
  } else {
    return OFFLDMGR_NOT_MINE;
  }
  static const uint8_t kSync[MAGIC_SYNC] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  while (i <= len && len - i >= MAGIC_SYNC) {
    if (memcmp(f + i, kSync, MAGIC_SYNC) != 0) {
      ++i;
      continue;
    }
    uint32_t j = i + MAGIC_SYNC;
    if (len - j < MAGIC_SYNC * MAGIC_COPIES) return OFFLDMGR_NOT_MINE;
    uint32_t copies = 0;
    while (copies < MAGIC_COPIES && len - j >= 6 && memcmp(f + j, v->mac_addr, 6) == 0) {
      ++copies;
      j += 6;
    }
    if (copies == MAGIC_COPIES) {
      _wow_wakeup_host_rx_frame(WOW_REASON_MAGIC, f, len, 0, vdev_id);
      return OFFLDMGR_PASS;
    }
    i = j;  // the search resumes where the copies broke off
  }
  return OFFLDMGR_NOT_MINE;
}

uint32_t wow_eapol_rx(void*, uint32_t vdev_id, uint32_t, uint32_t, uint8_t* f, uint32_t len, offldmgr_classify_rec* rec) {
  if (!f || !rec || !(rec->link_flags & LF_PARSED) || rec->ethertype != ETHERTYPE_EAPOL) return OFFLDMGR_NOT_MINE;
  const uint32_t n = rec->net_off;
  if (n > len || len - n < 4 || f[n] == 0) return OFFLDMGR_NOT_MINE;
  const uint8_t* e = f + n;
  const uint32_t left = len - n;
  if (e[1] == EAPOL_KEY && _wow_is_vdev_evt_enabled(vdev_id, WOW_EVT_4WAY)) {
    if (left < 4 + 3 || (e[4] != 2 && e[4] != 254)) return OFFLDMGR_NOT_MINE;
    const uint32_t ki = wlan_get_be16(e + 5);
    if ((ki & KEYINFO_PAIRWISE) && (ki & KEYINFO_ACK) && !(ki & (KEYINFO_INSTALL | KEYINFO_MIC | KEYINFO_SECURE))) {
      _wow_wakeup_host_rx_frame(WOW_REASON_4WAY, f, len, 0, vdev_id);
      return OFFLDMGR_PASS;
    }
  } else if (e[1] == EAPOL_EAP) {
    const uint32_t body = wlan_get_be16(e + 2);
    if (body < 5 || body > left - 4) return OFFLDMGR_NOT_MINE;
    if (e[4] == 1 && _wow_is_vdev_evt_enabled(vdev_id, WOW_EVT_EAP_ID) && e[8] == 1) {
      _wow_wakeup_host_rx_frame(WOW_REASON_EAP_ID, f, len, 0, vdev_id);
      return OFFLDMGR_PASS;
    }
  }
  return OFFLDMGR_NOT_MINE;
}

uint32_t wow_pattern_rx(void*, uint32_t vdev_id, uint32_t, uint32_t, uint8_t* f, uint32_t len,
                        offldmgr_classify_rec*) {
  wow_data_ctx* c = g_wow_data_ctx;
  const wow_data_vdev_ctx* vc = wow_data_vdev_ctx_of(vdev_id);
  if (!c || !vc || !(vc->flags & WOW_VDEV_HAS_PATTERNS) || !_wow_is_vdev_evt_enabled(vdev_id, WOW_EVT_PATTERN))
    return OFFLDMGR_CONSUMED;
  for (uint32_t i = 0; i < nslots(c); ++i) {
    const wow_wake_pattern& s = c->slots[i];
    if (!s.valid || s.vdev_id != vdev_id || !wow_pattern_match(&s, f, len)) continue;
    _wow_wakeup_host_rx_frame(WOW_REASON_PATTERN, f, len, s.index, vdev_id);
    return OFFLDMGR_PASS;
  }
  return OFFLDMGR_CONSUMED;
}

uint32_t wow_ipv6_ra_check(const uint8_t* ip, uint32_t len) {
  static const uint8_t kAllNodes[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (!ip || len < IPV6_HDR || ip[0] >> 4 != 6 || ip[8] != 0xfe || ip[9] != 0x80 ||
      memcmp(ip + 24, kAllNodes, 16) != 0 || ip[7] != 255)
    return 0;
  const uint32_t end = IPV6_HDR + wlan_get_be16(ip + 4);
  if (end > len) return 0;
  uint32_t nh = ip[6], off = IPV6_HDR;
  while (nh == 0 || nh == 43 || nh == 44 || nh == 60) {
    if (end - off < 8) return 0;
    const uint32_t hl = nh == 44 ? 8 : ((uint32_t)ip[off + 1] + 1) * 8;
    if (hl > end - off) return 0;
    nh = ip[off];
    off += hl;
  }
  if (nh != 58 || end - off < RA_MIN || ip[off] != ICMPV6_RA || ip[off + 1] != 0) return 0;
  if (wlan_get_be16(ip + off + 2) != 0) {
    const uint32_t plen = end - off;
    uint32_t sum = csum_add(0, ip + 8, 32);
    sum += plen >> 16;
    sum += plen & 0xffff;
    sum += 58;
    sum = csum_add(sum, ip + off, plen);
    if (csum_fold(sum) != 0xffff) return 0;
  }
  return off;
}

uint32_t wow_ra_filter_rx(void*, uint32_t vdev_id, uint32_t, uint32_t, uint8_t* f, uint32_t len,
                          offldmgr_classify_rec* rec) {
  static const uint8_t kAllNodesMac[6] = {0x33, 0x33, 0, 0, 0, 1};
  wow_data_vdev_ctx* vc = wow_data_vdev_ctx_of(vdev_id);
  if (!vc || !(vc->flags & WOW_VDEV_RA_FILTER) || !_wow_is_vdev_evt_enabled(vdev_id, WOW_EVT_RA) || !f || !rec ||
      !(rec->net_flags & NF_PARSED))
    return OFFLDMGR_NOT_MINE;
  if (rec->transport_parsed && rec->icmpv6_type == ICMPV6_NA && memcmp(rec->dst, kAllNodesMac, 6) == 0)
    return OFFLDMGR_CONSUMED;
  if (rec->transport_parsed && rec->icmpv6_type != ICMPV6_RA) return OFFLDMGR_NOT_MINE;
  const uint32_t n = rec->net_off;
  if (n > len) return OFFLDMGR_NOT_MINE;
  const uint8_t* ip = f + n;
  const uint32_t icmp = wow_ipv6_ra_check(ip, len - n);
  if (!icmp) return OFFLDMGR_NOT_MINE;
  const uint32_t lifetime = wlan_get_be16(ip + icmp + 6);
  const uint16_t csum = wlan_get_be16(ip + icmp + 2);
  if (wow_ra_throttle(vc, cmnos_get_time_ms() / 1000, ip + 8, lifetime, csum)) return OFFLDMGR_CONSUMED;
  _wow_wakeup_host_rx_frame(WOW_REASON_RA, f, len, 0, vdev_id);
  return OFFLDMGR_PASS;
}

void wow_ra_notif_handler(offldmgr_notify_rec* rec) {
  if (!rec || rec->event != OFFLDMGR_NOTIFY_VDEV_DOWN || !rec->ptr) return;
  wow_data_vdev_ctx* vc = wow_data_vdev_ctx_of(static_cast<wlan_vdev*>(rec->ptr)->id);
  if (vc) memset(vc->ra, 0, sizeof vc->ra);
}

void wow_data_timer_cb(cmnos_timer* t, void* arg) {
  wow_data_ctx* c = static_cast<wow_data_ctx*>(arg);
  if (!c) return;
  // The timer record: byte 0 the extra word, byte 1 the vdev.
  _wow_wakeup_host_rx_frame(WOW_REASON_TIMER, nullptr, 0, c->timer_word & 0xff, c->timer_word >> 8 & 0xff);
  if (t) cmnos_timer_disarm(t);
}
