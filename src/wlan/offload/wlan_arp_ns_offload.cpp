// ARP and NS offload of station vdevs.
//
// The host's configuration (0x17001) replaces the vdev's tables as a whole
// while the data thread is parked; data client 3 answers ARP requests for
// the configured IPv4 addresses, data client 4 neighbour solicitations for
// the configured IPv6 addresses. One ARP reply and one neighbour
// advertisement are in flight per vdev; a matching request meanwhile is
// dropped.
#include "wlan/offload/wlan_arp_ns_offload.h"

#include <string.h>

#include "buf/wlan_buf.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "tovu.h"
#include "os/wlan_dbglog_cfg.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/wal_cce.h"
#include "wal/core/wal_local_frame.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offload_api.h"
#include "wlan/power/wal/wal_pm_arbiter.h"

namespace {

enum : uint32_t {
  ARP_NS_FREE = 255,
  ARP_NS_TX_TID = 23,  // the device's queue of local data frames
  ETH_ARP = 0x0806,
  ETH_IPV6 = 0x86DD,
  ARP_REQUEST = 1,
  ARP_REPLY = 2,
  IPV6_HDR = 40,
  NS_LEN = 24,
  ICMPV6_NS = 135,
  ICMPV6_NA = 136,
  LF_PARSED = 1,
};

// The keepalive commands (below).
void arp_ns_keepalive_start(const void* tlvs);
void arp_ns_keepalive_stop(const void* tlvs);

WLAN_BSS arp_ns_vdev_ctx g_arp_ns[WLAN_MAX_VDEVS];
WLAN_BSS uint8_t g_arp_ns_ready;
// The completion records of the answers, one per vdev.
WLAN_BSS wal_local_txcomp_ctx g_arp_ns_done[WLAN_MAX_VDEVS];

void ready() {
  if (g_arp_ns_ready) return;
  for (arp_ns_vdev_ctx& c : g_arp_ns) {
    memset(&c, 0, sizeof c);
    c.vdev_id = ARP_NS_FREE;
  }
  g_arp_ns_ready = 1;
}

wlan_vdev* vdev_by_id(uint32_t id) { return g_wlan_dev ? wlan_vdev_find_vdev(g_wlan_dev, id) : nullptr; }

bool is_zero(const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}
bool unicast_mac(const uint8_t* m) { return !is_zero(m, 6) && !(m[0] & 1); }

// ---- the MAC's classification rules ----
// While the MAC sleeps its classification engine wakes it only for the
// frames these rules match: ARP requests for the vdev's IPv4 addresses
// and neighbour solicitations for its IPv6 addresses (by their last word).
wal_vdev* wal_of(uint32_t vdev_id) {
  wlan_vdev* v = vdev_by_id(vdev_id);
  return v ? v->wal : nullptr;
}
wal_cce_item cce_item(uint32_t layer, uint32_t op, uint32_t len, uint32_t off, const uint8_t* value) {
  wal_cce_item it{};
  it.type = layer;
  it.sub_kind = op;
  it.kind = len;
  it.offset = off;
  memcpy(it.data, value, len < sizeof it.data ? len : sizeof it.data);
  return it;
}
void cce_remove(uint32_t vdev_id, uint32_t rule) {
  wal_vdev* wv = wal_of(vdev_id);
  if (wv && wal_cce_remove_rule(wv, rule) != WAL_CCE_OK)
    WLAN_MSG(MSG_LEGACY_LOW, "arp/ns offload: vdev %u rule %u was not installed", vdev_id, rule);
}
void cce_install(uint32_t vdev_id, uint32_t rule, const wal_cce_item* items, uint32_t n) {
  wal_vdev* wv = wal_of(vdev_id);
  if (!wv) return;
  const wal_cce_rule_req req{0, rule, n, 0, items};
  if (wal_cce_add_rule(wv, &req) != WAL_CCE_OK)
    WLAN_MSG(MSG_LEGACY_ERROR, "arp/ns offload: vdev %u rule %u refused", vdev_id, rule);
}
// Ether type 0x0806, then the target address of the ARP entries, three
// items at most.
void cce_program_arp(const arp_ns_vdev_ctx* c) {
  static const uint8_t kArp[2] = {0x08, 0x06};
  wal_cce_item items[ARP_NS_CCE_ARP_ITEMS];
  uint32_t n = 0;
  items[n++] = cce_item(3, 1, 2, 6, kArp);
  for (uint32_t i = 0; i < c->arp_count && n < ARP_NS_CCE_ARP_ITEMS; ++i) items[n++] = cce_item(2, 3, 4, 24, c->arp[i].ipv4);
  cce_install(c->vdev_id, ARP_NS_CCE_RULE_ARP, items, n);
}
// Ether type 0x86DD, next header 58, ICMPv6 type 135, then the last word of
// each entry's address that has one; more than six entries leave the
// engine without an NS rule (the software still answers them).
void cce_program_ns(const arp_ns_vdev_ctx* c) {
  cce_remove(c->vdev_id, ARP_NS_CCE_RULE_NS);
  if (c->ns_count > ARP_NS_CCE_NS_MAX_ENTRIES) return;
  static const uint8_t kIp6[2] = {0x86, 0xdd}, kIcmp6[1] = {58}, kNs[1] = {135};
  wal_cce_item items[ARP_NS_CCE_NS_ITEMS];
  uint32_t n = 0;
  items[n++] = cce_item(3, 1, 2, 6, kIp6);
  items[n++] = cce_item(5, 1, 1, 6, kIcmp6);
  items[n++] = cce_item(8, 1, 1, 0, kNs);
  for (uint32_t i = 0; i < c->ns_count && n < ARP_NS_CCE_NS_ITEMS; ++i) {
    const uint8_t* last = c->ns[i].addr + 12;
    if (last[0] | last[1] | last[2] | last[3]) items[n++] = cce_item(8, 3, 4, 20, last);
  }
  cce_install(c->vdev_id, ARP_NS_CCE_RULE_NS, items, n);
}
// The vdev's counts and enable bits after a change of its tables.
void diag_config(const arp_ns_vdev_ctx* c) {
  uint8_t d[ARP_NS_DIAG_CONFIG_BYTES] = {};
  wlan_put_le32(d, c->vdev_id);
  d[4] = c->arp_count;
  d[5] = c->ns_count;
  d[6] = c->enable;
  wdiag_event_payload(ARP_NS_DIAG_CONFIG, sizeof d, d);
}
// Holds the vdev's MAC awake for a change of its rules.
struct mac_awake {
  wal_pdev* pdev;
  explicit mac_awake(uint32_t vdev_id) : pdev(nullptr) {
    wal_vdev* wv = wal_of(vdev_id);
    pdev = wv ? wv->pdev : nullptr;
    if (pdev) wal_pm_request(pdev, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "arp_ns_offload", __LINE__, 1);
  }
  ~mac_awake() {
    if (pdev) wal_pm_request(pdev, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, "arp_ns_offload", __LINE__, 1);
  }
  mac_awake(const mac_awake&) = delete;
  mac_awake& operator=(const mac_awake&) = delete;
};

void clear_arp(arp_ns_vdev_ctx* c, uint32_t vdev_id) {
  cce_remove(vdev_id, ARP_NS_CCE_RULE_ARP);
  wlan_vdev_clear_packet_filter(vdev_id, ARP_NS_FILTER_ARP, 2);
  _offldmgr_deregister_data_offload(ARP_NS_SLOT_ARP, vdev_id);
  c->arp_count = 0;
}
void clear_ns(arp_ns_vdev_ctx* c, uint32_t vdev_id) {
  cce_remove(vdev_id, ARP_NS_CCE_RULE_NS);
  wlan_vdev_clear_packet_filter(vdev_id, ARP_NS_FILTER_NS, 1);
  _offldmgr_deregister_data_offload(ARP_NS_SLOT_NS, vdev_id);
  c->ns_count = 0;
}

void copy_ns_tuple(arp_ns_vdev_ctx* c, const uint8_t* t) {
  const uint32_t flags = wlan_get_le32(t + 4);
  if (!(flags & ARP_NS_F_VALID)) return;
  if (flags & ARP_NS_F_UNSUPPORTED) {
    WLAN_MSG(MSG_LEGACY_ERROR, "arp/ns offload: vdev %u NS entry with flags %#x skipped", c->vdev_id, flags);
    return;
  }
  if (c->ns_count >= ARP_NS_MAX_NS) return;
  arp_ns_ns_entry& e = c->ns[c->ns_count++];
  e.flags = flags;
  memcpy(e.addr, t + 8, 16);
  memcpy(e.mac, t + 72, 8);
  if (e.addr[0] == 0xfe && e.addr[1] == 0x80) wlan_vdev_set_ipv6_addr(vdev_by_id(c->vdev_id), e.addr);
}

// The local frame of an answer or request: a buffer of `len` bytes, or null.
wlan_buf_desc* frame_alloc(uint32_t len) {
  wlan_buf_desc* b = wlan_buf_get_mgmt_buffer(WLAN_BUF_REQ_MGMT_VALID & ~WLAN_BUF_REQ_RESERVE, 0);
  if (!b) return nullptr;
  if (b->capacity < len) {
    WLAN_MSG(MSG_LEGACY_ERROR, "arp/ns offload: frame of %u bytes does not fit a buffer of %u", len, b->capacity);
    wlan_buf_recycle_buffers(b);
    return nullptr;
  }
  b->length = (uint16_t)len;
  // A taken buffer still holds its last frame's transmit word, which the
  // local data send reads as its flags: these frames have none.
  wal_tx_desc_set(b, 0);
  return b;
}

// Sends to the BSS peer: 0 queued (the buffer is the send's either way).
int arp_ns_frame_send(wlan_vdev* v, wlan_buf_desc* b, void* done) {
  wlan_peer* bss = static_cast<wlan_peer*>(v->bss_peer);
  if (!bss) {
    wlan_buf_recycle_buffers(b);
    return -1;
  }
  return wlan_suppl_data_send(v, bss, ARP_NS_TX_TID, b, WAL_RATE_DEFAULT, 0, done);
}

void eth_hdr(uint8_t* f, const uint8_t* dst, const uint8_t* src, uint32_t type) {
  memcpy(f, dst, 6);
  memcpy(f + 6, src, 6);
  f[12] = (uint8_t)(type >> 8);
  f[13] = (uint8_t)type;
}
void arp_body(uint8_t* a, uint32_t op, const uint8_t* smac, const uint8_t* sip, const uint8_t* tmac,
              const uint8_t* tip) {
  static const uint8_t kHdr[6] = {0x00, 0x01, 0x08, 0x00, 0x06, 0x04};
  memcpy(a, kHdr, 6);
  a[6] = 0;
  a[7] = (uint8_t)op;
  memcpy(a + 8, smac, 6);
  memcpy(a + 14, sip, 4);
  if (tmac)
    memcpy(a + 18, tmac, 6);
  else
    memset(a + 18, 0, 6);
  memcpy(a + 24, tip, 4);
}
// IPv6 header and an ICMPv6 message of type `type` with `target` and the
// link-layer option `opt_type` carrying `mac`; the checksum filled in.
void nd_body(uint8_t* ip, const uint8_t* src, const uint8_t* dst, uint32_t type, uint8_t flags, const uint8_t* target,
             uint32_t opt_type, const uint8_t* mac) {
  memset(ip, 0, IPV6_HDR + 32);
  ip[0] = 0x60;
  ip[5] = 32;
  ip[6] = 58;
  ip[7] = 255;
  memcpy(ip + 8, src, 16);
  memcpy(ip + 24, dst, 16);
  uint8_t* m = ip + IPV6_HDR;
  m[0] = (uint8_t)type;
  m[4] = flags;
  memcpy(m + 8, target, 16);
  m[24] = (uint8_t)opt_type;
  m[25] = 1;
  memcpy(m + 26, mac, 6);
  const uint16_t cs = arp_ns_icmp6_csum(src, dst, m, 32);
  m[2] = (uint8_t)(cs >> 8);
  m[3] = (uint8_t)cs;
}

arp_ns_vdev_ctx* ctx_on(wlan_vdev* v) { return v ? wlan_arp_ns_offload_ctx_of(v->id) : nullptr; }

// Whether the ICMPv6 message of `ip` (payload length within `avail`) has a correct checksum.
bool icmp6_ok(const uint8_t* ip, uint32_t plen) {
  const uint8_t* ptrs[2] = {ip + 8, ip + IPV6_HDR};
  uint8_t ph[8] = {(uint8_t)(plen >> 24), (uint8_t)(plen >> 16), (uint8_t)(plen >> 8), (uint8_t)plen, 0, 0, 0, 58};
  const uint8_t* all[3] = {ptrs[0], ph, ptrs[1]};
  const uint32_t lens[3] = {32, 8, plen};
  return arp_ns_csum(all, lens, 3) == 0;
}

}  // namespace

uint16_t arp_ns_csum(const uint8_t* const* ptrs, const uint32_t* lens, uint32_t n) {
  uint32_t sum = 0;
  bool odd = false;  // a piece of odd length continues in the next
  for (uint32_t k = 0; k < n; ++k)
    for (uint32_t i = 0; i < lens[k]; ++i) {
      sum += odd ? ptrs[k][i] : (uint32_t)ptrs[k][i] << 8;
      odd = !odd;
    }
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return (uint16_t)~sum;
}

uint16_t arp_ns_icmp6_csum(const uint8_t* src, const uint8_t* dst, const uint8_t* msg, uint32_t len) {
  uint8_t ph[8] = {(uint8_t)(len >> 24), (uint8_t)(len >> 16), (uint8_t)(len >> 8), (uint8_t)len, 0, 0, 0, 58};
  const uint8_t* ptrs[4] = {src, dst, ph, msg};
  const uint32_t lens[4] = {16, 16, 8, len};
  return arp_ns_csum(ptrs, lens, 4);
}

arp_ns_vdev_ctx* wlan_arp_ns_offload_vdev_init(wlan_vdev* v) {
  ready();
  if (!v || v->id >= WLAN_MAX_VDEVS) return nullptr;
  arp_ns_vdev_ctx* c = &g_arp_ns[v->id];
  if (c->vdev_id != v->id) {
    memset(c, 0, sizeof *c);
    c->vdev_id = v->id;
    g_arp_ns_done[v->id] = {arp_ns_tx_done, c};
  }
  return c;
}

void wlan_arp_ns_offload_vdev_deinit(wlan_vdev* v) {
  ready();
  if (!v || v->id >= WLAN_MAX_VDEVS) return;
  memset(&g_arp_ns[v->id], 0, sizeof g_arp_ns[v->id]);
  g_arp_ns[v->id].vdev_id = ARP_NS_FREE;
}

arp_ns_vdev_ctx* wlan_arp_ns_offload_ctx_of(uint32_t vdev_id) {
  ready();
  return vdev_id < WLAN_MAX_VDEVS && g_arp_ns[vdev_id].vdev_id == vdev_id ? &g_arp_ns[vdev_id] : nullptr;
}

void wlan_arp_ns_offload_vdev_delete(wlan_vdev* v) {
  arp_ns_vdev_ctx* c = ctx_on(v);
  if (!c || (!c->arp_count && !c->ns_count)) return;
  const mac_awake awake(v->id);
  const offldmgr_data_thread_park park;  // the data clients change
  clear_arp(c, v->id);
  clear_ns(c, v->id);
  c->enable = 0;
  diag_config(c);
}

void _arp_ns_offload_dispatch_wmi_cmd(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  if (cmd_id == WMI_ARP_NS_KEEPALIVE_START_CMDID) return arp_ns_keepalive_start(tlvs);
  if (cmd_id == WMI_ARP_NS_KEEPALIVE_STOP_CMDID) return arp_ns_keepalive_stop(tlvs);
  if (cmd_id != WMI_ARP_NS_OFFLOAD_CMDID) {
    WLAN_MSG(MSG_LEGACY_ERROR, "arp/ns offload: command %#x not handled", cmd_id);
    return;
  }
  const wmitlv_array_entry* fixed = wmitlv_struc(tlvs, 0);
  if (!fixed) return;
  const uint32_t vdev_id = wmitlv_word(fixed, WMI_ARP_NS_W_VDEV_ID);
  wlan_vdev* v = vdev_by_id(vdev_id);
  if (!wlan_vdev_in_use(v)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "arp/ns offload: configuration for unknown vdev %u ignored", vdev_id);
    return;
  }
  arp_ns_vdev_ctx* c = wlan_arp_ns_offload_vdev_init(v);
  if (!c) return;
  const wmitlv_array_entry* ns = wmitlv_entry(tlvs, 1);
  const wmitlv_array_entry* arp = wmitlv_entry(tlvs, 2);
  const wmitlv_array_entry* ext = wmitlv_entry(tlvs, 3);
  const mac_awake awake(vdev_id);
  const offldmgr_data_thread_park park;  // the data clients change
  c->ns_count = c->arp_count = 0;
  // The fixed tuples, then the extended ones when their number is 1 to 14
  // and the array holds them all.
  if (ns && ns->ptr)
    for (uint32_t i = 0; i < ns->count && i < ARP_NS_FIXED_NS; ++i)
      copy_ns_tuple(c, static_cast<const uint8_t*>(ns->ptr) + i * WMI_ARP_NS_NS_TUPLE_SIZE);
  const uint32_t n_ext = wmitlv_word(fixed, WMI_ARP_NS_W_EXT_COUNT);
  if (n_ext >= 1 && n_ext <= ARP_NS_MAX_EXT_NS) {
    const uint32_t have = ext && ext->ptr ? ext->count : 0;
    if (have < n_ext)
      WLAN_MSG(MSG_LEGACY_ERROR, "arp/ns offload: vdev %u names %u extended NS tuples, %u sent", vdev_id, n_ext, have);
    for (uint32_t i = 0; i < n_ext && i < have; ++i)
      copy_ns_tuple(c, static_cast<const uint8_t*>(ext->ptr) + i * WMI_ARP_NS_NS_TUPLE_SIZE);
  }
  if (arp && arp->ptr)
    for (uint32_t i = 0; i < arp->count && i < ARP_NS_MAX_ARP; ++i) {
      const uint8_t* t = static_cast<const uint8_t*>(arp->ptr) + i * WMI_ARP_NS_ARP_TUPLE_SIZE;
      if (!(wlan_get_le32(t + 4) & ARP_NS_F_VALID)) continue;
      memcpy(&c->arp[c->arp_count], t, sizeof(arp_ns_arp_entry));
      if (c->arp_count == 0) wlan_vdev_set_ipv4_addr(v, t + 8);
      ++c->arp_count;
    }
  const uint8_t cast_arp = OFFLDMGR_CAST_UNICAST | OFFLDMGR_CAST_BROADCAST;
  const uint8_t cast_ns = OFFLDMGR_CAST_UNICAST | OFFLDMGR_CAST_MULTICAST;
  if (!c->arp_count && !c->ns_count) {
    clear_arp(c, vdev_id);
    clear_ns(c, vdev_id);
  } else {
    if (c->arp_count) {
      const offldmgr_data_client_cfg cfg = {OFFLDMGR_PT_ARP, 3, 1, 0, (uint8_t)vdev_id, cast_arp};
      (void)_offldmgr_register_data_offload(OFFLDMGR_DATA_KIND_FULL, ARP_NS_SLOT_ARP, _arp_offload_proc_frame, c,
                                            nullptr, &cfg);
      (void)wal_vdev_add_packet_filter(vdev_id, ARP_NS_FILTER_ARP, 2, 2, 3, 0, nullptr, 0);
      cce_program_arp(c);
    }
    if (c->ns_count) {
      const offldmgr_data_client_cfg cfg = {OFFLDMGR_PT_ICMPV6, 3, 1, 0, (uint8_t)vdev_id, cast_ns};
      (void)_offldmgr_register_data_offload(OFFLDMGR_DATA_KIND_FULL, ARP_NS_SLOT_NS, _ns_offload_proc_frame, c,
                                            nullptr, &cfg);
      (void)wal_vdev_add_packet_filter(vdev_id, ARP_NS_FILTER_NS, 7, 1, 3, 0, nullptr, 0);
      cce_program_ns(c);
    }
  }
  c->enable = (uint8_t)((c->arp_count ? ARP_NS_EN_ARP : 0) | (c->ns_count ? ARP_NS_EN_NS : 0));
  diag_config(c);
  WLAN_MSG(MSG_LEGACY_HIGH, "arp/ns offload: vdev %u %u ARP and %u NS entries", vdev_id, c->arp_count, c->ns_count);
}

void arp_monitor_rx(wlan_vdev* v, const uint8_t* smac, const uint8_t* sip, uint32_t op) {
  arp_ns_vdev_ctx* c = ctx_on(v);
  if (!c || !c->mon_enable) return;
  if (op == ARP_REPLY && memcmp(sip, c->mon_ipv4, 4) == 0) ++c->mon_replies;
  const uint8_t* own = wlan_vdev_get_ipv4_addr(v);
  if (op == ARP_REQUEST && own && memcmp(sip, own, 4) == 0 && memcmp(smac, v->mac_addr, 6) != 0)
    c->mon_conflict = 1;
}

void arp_ns_tx_done(void* arg, uint32_t) {
  arp_ns_vdev_ctx* c = static_cast<arp_ns_vdev_ctx*>(arg);
  if (!c) return;
  if (c->arp_reply_pending)
    c->arp_reply_pending = 0;
  else
    c->na_pending = 0;
}

uint32_t _arp_offload_proc_frame(void*, uint32_t vdev_id, uint32_t, uint32_t, uint8_t* f, uint32_t len,
                                 offldmgr_classify_rec* rec) {
  wlan_vdev* v = vdev_by_id(vdev_id);
  if (!v || v->type == WLAN_VDEV_TYPE_AP || !f || !rec) return OFFLDMGR_NOT_MINE;
  if (!v->bss_peer) return OFFLDMGR_CONSUMED;
  arp_ns_vdev_ctx* c = ctx_on(v);
  if (!c || !(c->enable & ARP_NS_EN_ARP) || !c->arp_count) return OFFLDMGR_NOT_MINE;
  const uint32_t n = rec->net_off;
  if (!(rec->link_flags & LF_PARSED) || rec->ethertype != ETH_ARP || n > len || len - n < ARP_NS_ARP_BYTES)
    return OFFLDMGR_NOT_MINE;
  static const uint8_t kHdr[6] = {0x00, 0x01, 0x08, 0x00, 0x06, 0x04};
  const uint8_t* a = f + n;
  if (memcmp(a, kHdr, 6) != 0) return OFFLDMGR_NOT_MINE;
  const uint32_t op = wlan_get_be16(a + 6);
  const uint8_t *smac = a + 8, *sip = a + 14, *tip = a + 24;
  if (!unicast_mac(smac) || tip[0] > 223) return OFFLDMGR_NOT_MINE;
  if (op == ARP_REPLY) {
    const uint8_t* own = wlan_vdev_get_ipv4_addr(v);
    if (is_zero(tip, 4) || !own || memcmp(tip, own, 4) != 0) return OFFLDMGR_NOT_MINE;
  } else if (op != ARP_REQUEST) {
    return OFFLDMGR_NOT_MINE;
  }
  arp_monitor_rx(v, smac, sip, op);
  ++c->arp_received;
  if (op != ARP_REQUEST) return OFFLDMGR_NOT_MINE;
  const arp_ns_arp_entry* e = nullptr;
  for (uint32_t i = 0; i < c->arp_count && !e; ++i)
    if (memcmp(c->arp[i].ipv4, tip, 4) == 0) e = &c->arp[i];
  if (!e) {
    ++c->arp_dropped;
    return OFFLDMGR_CONSUMED;
  }
  ++c->arp_matched;
  if (c->arp_reply_pending) return OFFLDMGR_CONSUMED;
  wlan_dev* d = v->dev ? v->dev : g_wlan_dev;
  wlan_buf_desc* b = frame_alloc(ARP_NS_ETH_HDR + ARP_NS_ARP_BYTES);
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "arp offload: vdev %u no frame for a reply", vdev_id);
    return d && wlan_wow_get_state(d) != 0 ? OFFLDMGR_CONSUMED : OFFLDMGR_NOT_MINE;
  }
  const uint8_t* my_mac = (e->flags & ARP_NS_F_OWN_MAC) ? e->mac : v->mac_addr;
  eth_hdr(b->data, smac, v->mac_addr, ETH_ARP);
  arp_body(b->data + ARP_NS_ETH_HDR, ARP_REPLY, my_mac, tip, smac, sip);
  if (rec->fwd_all && d && wlan_wow_get_state(d) == 1)
    _wow_wakeup_host_rx_frame(ARP_NS_WAKE_REASON_FWD_ALL, f, len);
  c->arp_reply_pending = 1;
  if (arp_ns_frame_send(v, b, &g_arp_ns_done[vdev_id]) != 0) {
    c->arp_reply_pending = 0;
    WLAN_MSG(MSG_LEGACY_ERROR, "arp offload: vdev %u reply not sent", vdev_id);
    return OFFLDMGR_NOT_MINE;
  }
  ++c->arp_replies;
  return rec->fwd_all ? OFFLDMGR_PASS_WAKE : OFFLDMGR_CONSUMED;
}

uint32_t _ns_offload_proc_frame(void*, uint32_t vdev_id, uint32_t, uint32_t, uint8_t* f, uint32_t len,
                                offldmgr_classify_rec* rec) {
  wlan_vdev* v = vdev_by_id(vdev_id);
  if (!v || v->type == WLAN_VDEV_TYPE_AP || !f || !rec) return OFFLDMGR_NOT_MINE;
  arp_ns_vdev_ctx* c = ctx_on(v);
  if (!c || !(c->enable & ARP_NS_EN_NS) || memcmp(rec->src, v->mac_addr, 6) == 0 || !rec->transport_parsed ||
      rec->ethertype != ETH_IPV6 || rec->ip_proto != 58 || rec->icmpv6_type != ICMPV6_NS)
    return OFFLDMGR_NOT_MINE;
  ++c->ns_received;
  const uint32_t n = rec->net_off;
  if (n > len || len - n < IPV6_HDR + NS_LEN) return OFFLDMGR_NOT_MINE;
  const uint8_t* ip = f + n;
  const uint32_t plen = wlan_get_be16(ip + 4);
  if (ip[0] >> 4 != 6 || plen < NS_LEN || plen > len - n - IPV6_HDR || !icmp6_ok(ip, plen)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ns offload: vdev %u malformed solicitation (payload %u)", vdev_id, plen);
    return OFFLDMGR_NOT_MINE;
  }
  // Options in 8-byte units after the solicitation.
  const uint8_t* m = ip + IPV6_HDR;
  for (uint32_t off = NS_LEN; off < plen;) {
    const uint32_t olen = plen - off >= 2 ? m[off + 1] * 8u : 0;
    if (olen == 0 || olen > plen - off) {
      WLAN_MSG(MSG_LEGACY_ERROR, "ns offload: vdev %u option of %u bytes at %u refused", vdev_id, olen, off);
      return OFFLDMGR_NOT_MINE;
    }
    off += olen;
  }
  const uint8_t* target = m + 8;
  const bool mcast = ip[24] == 0xff;
  const arp_ns_ns_entry* e = nullptr;
  for (uint32_t i = 0; i < c->ns_count && !e; ++i) {
    const arp_ns_ns_entry& x = c->ns[i];
    if (mcast) {
      const uint8_t sn[13] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xff};
      if (memcmp(ip + 24, sn, 13) != 0 || memcmp(ip + 24 + 13, x.addr + 13, 3) != 0) continue;
    }
    if (memcmp(target, x.addr, 16) == 0) e = &x;
  }
  if (!e) return OFFLDMGR_NOT_MINE;
  ++c->ns_matched;
  if (c->na_pending) return OFFLDMGR_CONSUMED;
  wlan_dev* d = v->dev ? v->dev : g_wlan_dev;
  wlan_buf_desc* b = frame_alloc(ARP_NS_ETH_HDR + ARP_NS_NA_BYTES);
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ns offload: vdev %u no frame for an advertisement", vdev_id);
    return d && wlan_wow_get_state(d) != 0 ? OFFLDMGR_CONSUMED : OFFLDMGR_NOT_MINE;
  }
  const uint8_t* my_mac = (e->flags & ARP_NS_F_OWN_MAC) ? e->mac : v->mac_addr;
  eth_hdr(b->data, rec->src, v->mac_addr, ETH_IPV6);
  nd_body(b->data + ARP_NS_ETH_HDR, e->addr, ip + 8, ICMPV6_NA, (e->flags & ARP_NS_F_NOT_SOLICITED) ? 0x20 : 0x60,
          e->addr, 2, my_mac);
  if (rec->fwd_all && d && wlan_wow_get_state(d) == 1)
    _wow_wakeup_host_rx_frame(ARP_NS_WAKE_REASON_FWD_ALL, f, len);
  c->na_pending = 1;
  if (arp_ns_frame_send(v, b, &g_arp_ns_done[vdev_id]) != 0) {
    c->na_pending = 0;
    WLAN_MSG(MSG_LEGACY_ERROR, "ns offload: vdev %u advertisement not sent", vdev_id);
    return OFFLDMGR_NOT_MINE;
  }
  ++c->na_sent;
  return rec->fwd_all ? OFFLDMGR_PASS_WAKE : OFFLDMGR_CONSUMED;
}

int _arp_ns_offload_send_local_arp(wlan_vdev* v, const uint8_t* sip, const uint8_t* tip, const uint8_t* tmac,
                                   uint32_t, void* done, uint32_t request, uint32_t broadcast) {
  if (!v || !sip || !tip || !v->bss_peer) return -1;
  wlan_buf_desc* b = frame_alloc(ARP_NS_ETH_HDR + ARP_NS_ARP_BYTES);
  if (!b) return -1;
  static const uint8_t kBcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  const uint8_t* dst = broadcast ? kBcast : static_cast<wlan_peer*>(v->bss_peer)->mac_addr;
  eth_hdr(b->data, dst, v->mac_addr, ETH_ARP);
  arp_body(b->data + ARP_NS_ETH_HDR, request ? ARP_REQUEST : ARP_REPLY, v->mac_addr, sip, tmac, tip);
  return arp_ns_frame_send(v, b, done);
}

int _arp_ns_offload_send_local_ns(wlan_vdev* v, const uint8_t* src, const uint8_t* target, const uint8_t* dst_mac,
                                  uint32_t, void* done) {
  if (!v || !src || !target || !dst_mac || !v->bss_peer) return -1;
  wlan_buf_desc* b = frame_alloc(ARP_NS_ETH_HDR + ARP_NS_NA_BYTES);
  if (!b) return -1;
  eth_hdr(b->data, dst_mac, v->mac_addr, ETH_IPV6);
  nd_body(b->data + ARP_NS_ETH_HDR, src, target, ICMPV6_NS, 0, target, 1, v->mac_addr);
  return arp_ns_frame_send(v, b, done);
}

// ---- keepalive frames ----

namespace {
WLAN_BSS arp_ns_keepalive_entry g_ka[ARP_NS_KA_ENTRIES];
WLAN_BSS uint8_t g_ka_ready;

void ka_ready() {
  if (g_ka_ready) return;
  for (uint32_t i = 0; i < ARP_NS_KA_ENTRIES; ++i) {
    memset(&g_ka[i], 0, sizeof g_ka[i]);
    g_ka[i].stopped = 1;
    g_ka[i].index = (uint8_t)i;
    cmnos_timer_setfn(&g_ka[i].timer, arp_ns_keepalive_timer_cb, &g_ka[i]);
  }
  g_ka_ready = 1;
}
bool vdev_up(const wlan_vdev* v) { return wlan_vdev_in_use(v) && (v->state_flags & WLAN_VDEV_ST_UP); }
// (Re-)arms the entry's timer for one period; an armed timer starts over.
void ka_arm(arp_ns_keepalive_entry* e) {
  cmnos_timer_disarm(&e->timer);
  cmnos_timer_arm(&e->timer, (uint64_t)e->period_s * 1000 * 1000, 0);
}

void _proct_keepalive_tx_completion(void* arg, uint32_t status) {
  const arp_ns_keepalive_entry* e = static_cast<const arp_ns_keepalive_entry*>(arg);
  WLAN_MSG(MSG_LEGACY_LOW, "keepalive: vdev %u entry %u sent, status %u", e ? e->vdev_id : 255, e ? e->index : 255,
           status);
}
WLAN_BSS wal_local_txcomp_ctx g_ka_done[ARP_NS_KA_ENTRIES];

void arp_ns_keepalive_send(arp_ns_keepalive_entry* e) {
  wlan_vdev* v = vdev_by_id(e->vdev_id);
  if (!vdev_up(v)) return;
  wlan_peer* peer = v->type == WLAN_VDEV_TYPE_AP ? (e->frame_len >= 6 ? wlan_vdev_find_peer(v, e->frame) : nullptr)
                                                 : static_cast<wlan_peer*>(v->bss_peer);
  if (!peer) {
    WLAN_MSG(MSG_LEGACY_ERROR, "keepalive: vdev %u entry %u has no peer", e->vdev_id, e->index);
    return;
  }
  wlan_buf_desc* b = frame_alloc(e->frame_len);
  if (!b) return;
  memcpy(b->data, e->frame, e->frame_len);
  g_ka_done[e->index] = {_proct_keepalive_tx_completion, e};
  ++e->sent;
  (void)wlan_suppl_data_send(v, peer, ARP_NS_TX_TID, b, WAL_RATE_DEFAULT, 0, &g_ka_done[e->index]);
}

bool vdev_has_running(uint32_t vdev_id) {
  for (const arp_ns_keepalive_entry& e : g_ka)
    if (!e.stopped && e.vdev_id == vdev_id) return true;
  return false;
}

void arp_ns_keepalive_vdev_evt(wlan_vdev* v, wlan_vdev_event* ev, void*) {
  if (!v || !ev) return;
  for (arp_ns_keepalive_entry& e : g_ka) {
    if (e.stopped || e.vdev_id != v->id) continue;
    if (ev->code == WLAN_VDEV_EV_UP)
      ka_arm(&e);
    else if (ev->code == WLAN_VDEV_EV_DOWN)
      cmnos_timer_disarm(&e.timer);
  }
}

// Words of the keepalive start and stop commands' fixed parameters.
enum : uint32_t { KA_W_VDEV = 1, KA_W_INDEX = 2, KA_W_PERIOD = 3, KA_W_LEN = 4 };

void arp_ns_keepalive_start(const void* tlvs) {
  ka_ready();
  const wmitlv_array_entry* fixed = wmitlv_struc(tlvs, 0);
  const wmitlv_array_entry* bytes = wmitlv_entry(tlvs, 1);
  if (!fixed) return;
  const uint32_t vdev_id = wmitlv_word(fixed, KA_W_VDEV), index = wmitlv_word(fixed, KA_W_INDEX),
                 period = wmitlv_word(fixed, KA_W_PERIOD), len = wmitlv_word(fixed, KA_W_LEN);
  const uint32_t have = bytes && bytes->ptr ? bytes->count : 0;
  wlan_vdev* v = vdev_by_id(vdev_id);
  if (index >= ARP_NS_KA_ENTRIES || len > ARP_NS_KA_FRAME_MAX || len > have || len == 0 || period == 0 ||
      !wlan_vdev_in_use(v)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "keepalive: start of entry %u (vdev %u, period %u) refused", index, vdev_id, period);
    WLAN_MSG(MSG_LEGACY_ERROR, "keepalive: frame of %u bytes, %u sent, at most %u", len, have, ARP_NS_KA_FRAME_MAX);
    return;
  }
  arp_ns_keepalive_entry* e = &g_ka[index];
  cmnos_timer_disarm(&e->timer);
  const uint32_t old_vdev = e->vdev_id;
  const bool was_running = !e->stopped;
  e->vdev_id = (uint8_t)vdev_id;
  e->stopped = 0;
  e->period_s = period;
  e->frame_len = len;
  memcpy(e->frame, bytes->ptr, len);
  if (vdev_up(v)) ka_arm(e);
  wlan_vdev_register_notif_handler(v, arp_ns_keepalive_vdev_evt, nullptr);
  // The entry moved from another vdev: that vdev may have no entry left.
  if (was_running && old_vdev != vdev_id && !vdev_has_running(old_vdev))
    if (wlan_vdev* o = vdev_by_id(old_vdev)) wlan_vdev_unregister_notif_handler(o, arp_ns_keepalive_vdev_evt, nullptr);
}

void arp_ns_keepalive_stop(const void* tlvs) {
  ka_ready();
  const wmitlv_array_entry* fixed = wmitlv_struc(tlvs, 0);
  if (!fixed) return;
  const uint32_t vdev_id = wmitlv_word(fixed, KA_W_VDEV), index = wmitlv_word(fixed, KA_W_INDEX);
  if (index >= ARP_NS_KA_ENTRIES || g_ka[index].vdev_id != vdev_id) {
    WLAN_MSG(MSG_LEGACY_ERROR, "keepalive: stop of entry %u of vdev %u refused", index, vdev_id);
    return;
  }
  arp_ns_keepalive_entry* e = &g_ka[index];
  e->stopped = 1;
  cmnos_timer_disarm(&e->timer);
  if (!vdev_has_running(vdev_id))
    if (wlan_vdev* v = vdev_by_id(vdev_id)) wlan_vdev_unregister_notif_handler(v, arp_ns_keepalive_vdev_evt, nullptr);
}
}  // namespace

arp_ns_keepalive_entry* arp_ns_keepalive_entry_of(uint32_t index) {
  ka_ready();
  return index < ARP_NS_KA_ENTRIES ? &g_ka[index] : nullptr;
}

void arp_ns_keepalive_timer_cb(cmnos_timer*, void* arg) {
  arp_ns_keepalive_entry* e = static_cast<arp_ns_keepalive_entry*>(arg);
  if (!e || e->stopped) return;
  arp_ns_keepalive_send(e);
  ka_arm(e);
}

namespace {
constexpr uint32_t arp_ns_wmi_desc[] = {
    WMITLV_ROW(WMI_ARP_NS_OFFLOAD_CMDID, WMITLV_STRUC(WMITLV_TAG_ARP_NS_OFFLOAD_CMD, WMI_ARP_NS_OFFLOAD_CMD_SIZE),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ARP_NS_NS_TUPLE_SIZE),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ARP_NS_ARP_TUPLE_SIZE),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_ARP_NS_NS_TUPLE_SIZE)),
    WMITLV_ROW(WMI_ARP_NS_KEEPALIVE_START_CMDID,
               WMITLV_STRUC(WMITLV_TAG_ARP_NS_KEEPALIVE_START_CMD, WMI_ARP_NS_KA_START_SIZE),
               WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1)),
    WMITLV_ROW(WMI_ARP_NS_KEEPALIVE_STOP_CMDID,
               WMITLV_STRUC(WMITLV_TAG_ARP_NS_KEEPALIVE_STOP_CMD, WMI_ARP_NS_KA_STOP_SIZE)),
};
constexpr wmi_dispatch_entry arp_ns_wmi_rows[] = {
    {_arp_ns_offload_dispatch_wmi_cmd, WMI_ARP_NS_OFFLOAD_CMDID, 0},
    {_arp_ns_offload_dispatch_wmi_cmd, WMI_ARP_NS_KEEPALIVE_START_CMDID, 0},
    {_arp_ns_offload_dispatch_wmi_cmd, WMI_ARP_NS_KEEPALIVE_STOP_CMDID, 0},
};
}  // namespace

WLAN_DATA wmi_dispatch_table wlan_arp_ns_offload_dispatch_table =
    wmi_dispatch_table_of(arp_ns_wmi_rows, WMI_DISPATCH_THREAD_RX, arp_ns_wmi_desc);
