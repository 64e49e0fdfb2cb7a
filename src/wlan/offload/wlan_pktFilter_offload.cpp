// Packet filter offload and hardware data filter (see wlan_pktFilter_offload.h).
#include "wlan/offload/wlan_pktFilter_offload.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "tovu.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/wal_cce.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/wal/wal_pm_arbiter.h"
#include "os/cmnos_assert.h"

CMNOS_ASSERT_FILE("wlan_pktFilter_offload");

WLAN_BSS wlan_pkt_filter_table* g_wlan_pkt_filter_table;

namespace {
enum : uint32_t {
  // 0x33001: words after the TLV header, then ten 32-byte field slots.
  CFG_W_VDEV = 1, CFG_W_FILTER = 2, CFG_W_ACTION = 3, CFG_W_TYPE = 4, CFG_W_FIELDS = 5, CFG_W_COALESCE = 6,
  CFG_SLOTS_AT = 28, CFG_SLOT_BYTES = 32,
  CFG_ACTION_DELETE = 0, CFG_ACTION_ADD = 1,
  // 0x33002 and 0x3b001.
  EN_W_VDEV = 1, EN_W_ENABLE = 2,
  HW_W_VDEV = 1, HW_W_ENABLE = 2, HW_W_MODE = 3,
  HW_MODE_RULE2 = 1u << 0, HW_MODE_RULE3 = 1u << 1,
  HW_RULE2 = 2, HW_RULE3 = 3,
  // Field tests.
  LAYER_LINK = 1, LAYER_LLC = 2, LAYER_NET_FIRST = 3, LAYER_NET_LAST = 4, LAYER_TRANSPORT_FIRST = 5,
  LAYER_TRANSPORT_LAST = 7,
  FIELD_CAST = 5,
  CAST_VALUE_UNICAST = 1, CAST_VALUE_MULTICAST = 2, CAST_VALUE_BROADCAST = 3,
  CMP_EQUAL = 1, CMP_EQUAL_MASKED = 2, CMP_NOT_EQUAL = 3, CMP_NOT_EQUAL_MASKED = 4,
  LLC_ETHERTYPE_OFFSET = 6,
  // The default filters of the data client (value, list).
  PF_VALUE_UNICAST = 2, PF_VALUE_MULTICAST = 38, PF_VALUE_BROADCAST = 8,
  PF_FIELD = 11, PF_KIND = 4,
  CAST_MASK_ALL = OFFLDMGR_CAST_UNICAST | OFFLDMGR_CAST_MULTICAST | OFFLDMGR_CAST_BROADCAST,
  CAST_MASK_GROUP = OFFLDMGR_CAST_MULTICAST | OFFLDMGR_CAST_BROADCAST,
  DATA_CLIENT_KIND = 2,
  NO_ENTRY = 0xff,
};

wlan_vdev* vdev_by_id(uint32_t id) {
  return g_wlan_dev && id < WLAN_MAX_VDEVS ? wlan_vdev_find_vdev(g_wlan_dev, id) : nullptr;
}
wlan_pkt_filter_vdev_ctx* ctx_of(uint32_t vdev_id) {
  wlan_vdev* v = vdev_by_id(vdev_id);
  return v ? v->pkt_filter : nullptr;
}

// ---- the vdev's list ----

// An entry of the vdev with `filter_id`, searched from the last entry down.
int find_entry(const wlan_pkt_filter_table* t, uint32_t vdev_id, uint32_t filter_id) {
  for (uint32_t i = t->n; i-- > 0;) {
    const wlan_pkt_filter_entry& e = t->entries[i];
    if (e.in_use && e.vdev_id == vdev_id && e.filter_id == filter_id) return (int)i;
  }
  return -1;
}
int lowest_free(const wlan_pkt_filter_table* t) {
  for (uint32_t i = 0; i < t->n; ++i)
    if (!t->entries[i].in_use) return (int)i;
  return -1;
}
uint8_t flags_of(const wlan_pkt_filter_entry& e) {
  uint8_t f = 0;
  for (uint32_t k = 0; k < e.field_count; ++k) {
    const wlan_pkt_filter_field& x = e.fields[k];
    if (x.layer != LAYER_LINK || x.field != FIELD_CAST) continue;
    if (x.value[0] == CAST_VALUE_UNICAST) f |= WLAN_PKT_FILTER_F_UNICAST;
    if (x.value[0] == CAST_VALUE_MULTICAST) f |= WLAN_PKT_FILTER_F_MULTICAST;
  }
  return f;
}
void recount(wlan_pkt_filter_table* t, wlan_pkt_filter_vdev_ctx* c, uint32_t vdev_id) {
  c->ucast_count = c->mcast_count = 0;
  for (uint32_t i = 0; i < t->n; ++i) {
    const wlan_pkt_filter_entry& e = t->entries[i];
    if (!e.in_use || e.vdev_id != vdev_id) continue;
    if (e.flags & WLAN_PKT_FILTER_F_UNICAST) ++c->ucast_count;
    if (e.flags & WLAN_PKT_FILTER_F_MULTICAST) ++c->mcast_count;
  }
}
void append(wlan_pkt_filter_table* t, wlan_pkt_filter_vdev_ctx* c, uint32_t idx) {
  t->entries[idx].next = (uint8_t)idx;
  if (c->filter_count == 0) {
    c->head = c->tail = idx;
  } else {
    t->entries[c->tail].next = (uint8_t)idx;
    c->tail = idx;
  }
  ++c->filter_count;
  ++t->in_use;
}
// Unlinks entry `idx` (in the list at `prev`, or the head when prev is NO_ENTRY).
void unlink(wlan_pkt_filter_table* t, wlan_pkt_filter_vdev_ctx* c, uint32_t idx, uint32_t prev) {
  wlan_pkt_filter_entry& e = t->entries[idx];
  const bool last = e.next == idx;
  if (prev == NO_ENTRY) {
    c->head = last ? 0 : e.next;
  } else {
    t->entries[prev].next = last ? (uint8_t)prev : e.next;
    if (last) c->tail = prev;
  }
  memset(&e, 0, sizeof(e));
  --c->filter_count;
  if (t->in_use) --t->in_use;
  if (c->filter_count == 0) c->head = c->tail = 0;
}

void fill_entry(wlan_pkt_filter_entry& e, const uint8_t* s, uint32_t vdev_id, uint32_t filter_id, uint32_t type,
                uint32_t nfields, uint32_t coalesce) {
  e.in_use = 1;
  e.vdev_id = (uint8_t)vdev_id;
  e.filter_id = (uint8_t)filter_id;
  e.filter_type = (uint8_t)type;
  e.field_count = (uint8_t)nfields;
  e.coalesce_time = coalesce;
  memset(e.fields, 0, sizeof(e.fields));
  for (uint32_t k = 0; k < nfields; ++k) {
    const uint8_t* f = s + CFG_SLOTS_AT + k * CFG_SLOT_BYTES;
    wlan_pkt_filter_field& x = e.fields[k];
    x.layer = wlan_get_le32(f);
    x.field = wlan_get_le32(f + 4);
    uint32_t len = wlan_get_le32(f + 8);
    if (len > WLAN_PKT_FILTER_FIELD_BYTES) {
      WLAN_MSG(MSG_LEGACY_ERROR, "pkt filter: vdev %u filter %u field %u length %u cut to 8", vdev_id, filter_id, k,
               len);
      len = WLAN_PKT_FILTER_FIELD_BYTES;
    }
    x.length = (uint16_t)len;
    x.offset = (uint8_t)wlan_get_le32(f + 12);
    memcpy(x.value, f + 16, WLAN_PKT_FILTER_FIELD_BYTES);
    memcpy(x.mask, f + 24, WLAN_PKT_FILTER_FIELD_BYTES);
  }
  e.flags = flags_of(e);
}

void filter_add(wlan_pkt_filter_table* t, wlan_pkt_filter_vdev_ctx* c, const uint8_t* s, uint32_t vdev_id,
                uint32_t filter_id) {
  const uint32_t nfields = wlan_get_le32(s + 4 * CFG_W_FIELDS);
  if (nfields > WLAN_PKT_FILTER_FIELDS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pkt filter: vdev %u filter %u with %u fields ignored (at most 5)", vdev_id, filter_id,
             nfields);
    return;
  }
  const int old = find_entry(t, vdev_id, filter_id);
  if (old < 0 && t->in_use >= t->n) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pkt filter: table full (%u), vdev %u filter %u ignored", t->n, vdev_id, filter_id);
    return;
  }
  const int idx = old >= 0 ? old : lowest_free(t);
  if (idx < 0) return;
  const uint32_t had_filters = c->filter_count, had_ucast = c->ucast_count;
  wlan_pkt_filter_entry& e = t->entries[idx];
  const uint8_t keep_next = e.next;
  fill_entry(e, s, vdev_id, filter_id, wlan_get_le32(s + 4 * CFG_W_TYPE), nfields,
             wlan_get_le32(s + 4 * CFG_W_COALESCE));
  if (old >= 0)
    e.next = keep_next;  // a replaced entry keeps its place
  else
    append(t, c, (uint32_t)idx);
  recount(t, c, vdev_id);
  if (old >= 0)
    WLAN_MSG(MSG_LEGACY_HIGH, "pkt filter: vdev %u filter %u replaced at entry %d", vdev_id, filter_id, idx);
  else
    WLAN_MSG(MSG_LEGACY_HIGH, "pkt filter: vdev %u filter %u added at entry %d", vdev_id, filter_id, idx);
  if (c->enabled && (had_filters == 0 || (had_ucast == 0 && c->ucast_count)))
    wlan_pkt_filter_register(vdev_id);
}

void filter_delete(wlan_pkt_filter_table* t, wlan_pkt_filter_vdev_ctx* c, uint32_t vdev_id, uint32_t filter_id) {
  if (c->filter_count == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pkt filter: vdev %u has no filter to delete (filter %u)", vdev_id, filter_id);
    return;
  }
  uint32_t prev = NO_ENTRY, idx = c->head;
  for (uint32_t k = 0; k < c->filter_count; ++k) {
    const wlan_pkt_filter_entry& e = t->entries[idx];
    if (e.in_use && e.vdev_id == vdev_id && e.filter_id == filter_id) {
      const uint32_t had_ucast = c->ucast_count;
      unlink(t, c, idx, prev);
      recount(t, c, vdev_id);
      WLAN_MSG(MSG_LEGACY_HIGH, "pkt filter: vdev %u filter %u deleted", vdev_id, filter_id);
      if (c->filter_count == 0)
        wlan_pkt_filter_deregister(vdev_id);
      else if (had_ucast && c->ucast_count == 0 && c->enabled)
        wlan_pkt_filter_register(vdev_id);
      return;
    }
    if (e.next == idx) break;
    prev = idx;
    idx = e.next;
  }
  WLAN_MSG(MSG_LEGACY_LOW, "pkt filter: vdev %u filter %u not found", vdev_id, filter_id);
}

// ---- matching ----

const uint8_t* base_of(const wlan_pkt_filter_field& x, const uint8_t* frame, const offldmgr_classify_rec* rec,
                       uint32_t* avail, uint8_t* scratch) {
  const uint32_t len = *avail;
  if (x.layer == LAYER_LINK) return frame;
  if (x.layer == LAYER_LLC) {
    if (x.offset + x.length > 8) return nullptr;
    if (rec->link_flags & (1u << 1)) {
      memcpy(scratch, rec->llc, 8);
    } else {
      if (x.offset != LLC_ETHERTYPE_OFFSET) return nullptr;
      memset(scratch, 0, 8);
      scratch[6] = (uint8_t)(rec->ethertype >> 8);
      scratch[7] = (uint8_t)rec->ethertype;
    }
    *avail = 8;
    return scratch;
  }
  uint32_t at;
  if (x.layer >= LAYER_NET_FIRST && x.layer <= LAYER_NET_LAST) {
    if (!(rec->net_flags & 1)) return nullptr;
    at = rec->net_off;
  } else if (x.layer >= LAYER_TRANSPORT_FIRST && x.layer <= LAYER_TRANSPORT_LAST) {
    if (!rec->transport_parsed) return nullptr;
    at = rec->transport_off;
  } else {
    return nullptr;  // layers 0 and above 7 have no base
  }
  if (at > len) return nullptr;
  *avail = len - at;
  return frame + at;
}

bool field_matches(const wlan_pkt_filter_field& x, const uint8_t* frame, uint32_t len,
                   const offldmgr_classify_rec* rec) {
  if (x.layer == LAYER_LINK && x.field == FIELD_CAST) {
    const uint8_t v = x.value[0];
    const uint8_t want = v == CAST_VALUE_UNICAST     ? OFFLDMGR_CAST_UNICAST
                         : v == CAST_VALUE_MULTICAST ? OFFLDMGR_CAST_MULTICAST
                         : v == CAST_VALUE_BROADCAST ? OFFLDMGR_CAST_BROADCAST
                                                     : 0;
    return want && rec->cast == want;
  }
  uint8_t scratch[8];
  uint32_t avail = len;
  const uint8_t* base = base_of(x, frame, rec, &avail, scratch);
  if (!base) return false;
  // The bytes tested must lie in what is there (the frame, or the LLC header).
  if ((uint32_t)x.offset + x.length > avail) return false;
  const uint8_t* d = base + x.offset;
  const uint32_t n = x.length;
  switch (x.field) {
    case CMP_EQUAL:
      return n <= WLAN_PKT_FILTER_FIELD_BYTES && memcmp(d, x.value, n) == 0;
    case CMP_EQUAL_MASKED:
      if (n > WLAN_PKT_FILTER_FIELD_BYTES) return false;
      for (uint32_t i = 0; i < n; ++i)
        if ((d[i] & x.mask[i]) != x.value[i]) return false;
      return true;
    case CMP_NOT_EQUAL:
      return n <= WLAN_PKT_FILTER_FIELD_BYTES && memcmp(d, x.value, n) != 0;
    case CMP_NOT_EQUAL_MASKED:
      if (n > WLAN_PKT_FILTER_FIELD_BYTES) return true;
      for (uint32_t i = 0; i < n; ++i)
        if ((d[i] & x.mask[i]) != x.value[i]) return true;
      return false;
    default:
      return true;
  }
}

bool filter_matches(const wlan_pkt_filter_entry& e, const uint8_t* frame, uint32_t len,
                    const offldmgr_classify_rec* rec) {
  for (uint32_t k = 0; k < e.field_count && k < WLAN_PKT_FILTER_FIELDS; ++k)
    if (!field_matches(e.fields[k], frame, len, rec)) return false;
  return true;
}

// ---- hardware data filter rules ----

wal_cce_item item(uint32_t type, uint32_t cmp, uint32_t len, uint32_t off, const uint8_t* val, uint32_t nval,
                  uint32_t mask) {
  wal_cce_item it{};
  it.type = type;
  it.sub_kind = cmp;
  it.kind = len;
  it.offset = off;
  memcpy(it.data, val, nval);
  it.mask = mask;
  return it;
}
void rule_apply(wal_vdev* wv, uint32_t rule, bool add) {
  if (!add) {
    if (wal_cce_remove_rule(wv, rule) != 0)
      WLAN_MSG(MSG_LEGACY_LOW, "hw data filter: rule %u was not installed", rule);
    return;
  }
  static const uint8_t kBcast[] = {0xff, 0xff, 0xff}, kArp[] = {0x08, 0x06}, kFf[] = {0xff}, kOne[] = {0x01},
                       kIcmp6[] = {58};
  wal_cce_item items[3];
  uint32_t n = 0;
  if (rule == HW_RULE2) {
    items[n++] = item(1, 1, 3, 4, kBcast, 3, 0);
    items[n++] = item(3, 3, 2, 6, kArp, 2, 0);
  } else {
    items[n++] = item(1, 3, 1, 4, kFf, 1, 0);
    items[n++] = item(1, 1, 1, 4, kOne, 1, 0x01);
    items[n++] = item(5, 3, 1, 6, kIcmp6, 1, 0);
  }
  const wal_cce_rule_req req{0, rule, n, 0, items};
  if (wal_cce_add_rule(wv, &req) != 0) WLAN_MSG(MSG_LEGACY_ERROR, "hw data filter: rule %u refused", rule);
}

const uint32_t wlan_pkt_filter_desc[] = {
    WMITLV_ROW(WMI_PKT_FILTER_CONFIG_CMDID, WMITLV_STRUC(WMITLV_TAG_PKT_FILTER_CONFIG_CMD, WMI_PKT_FILTER_CONFIG_CMD_BYTES)),
    WMITLV_ROW(WMI_PKT_FILTER_ENABLE_CMDID, WMITLV_STRUC(WMITLV_TAG_PKT_FILTER_ENABLE_CMD, WMI_PKT_FILTER_ENABLE_CMD_BYTES)),
};
const wmi_dispatch_entry wlan_pkt_filter_rows[] = {
    {_wlan_pkt_filter_config_cmd_handler, WMI_PKT_FILTER_CONFIG_CMDID, 0},
    {_wlan_pkt_filter_enable_cmd_handler, WMI_PKT_FILTER_ENABLE_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table wlan_pkt_filter_dispatch_table =
    wmi_dispatch_table_of(wlan_pkt_filter_rows, WMI_DISPATCH_THREAD_BE, wlan_pkt_filter_desc);

const uint32_t wlan_hw_data_filter_desc[] = {
    WMITLV_ROW(WMI_HW_DATA_FILTER_CMDID, WMITLV_STRUC(WMITLV_TAG_HW_DATA_FILTER_CMD, WMI_HW_DATA_FILTER_CMD_BYTES)),
};
const wmi_dispatch_entry wlan_hw_data_filter_rows[] = {
    {_wlan_hw_data_filtering_cmd_handler, WMI_HW_DATA_FILTER_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table wlan_hw_data_filter_dispatch_table =
    wmi_dispatch_table_of(wlan_hw_data_filter_rows, WMI_DISPATCH_THREAD_RX, wlan_hw_data_filter_desc);
}  // namespace

void wlan_pkt_filter_table_init(wlan_pkt_filter_table* table, wlan_pkt_filter_entry* entries, uint32_t n,
                                pool_ctxt* vdev_pool) {
  g_wlan_pkt_filter_table = nullptr;
  if (!table || !entries || n == 0 || n > NO_ENTRY) return;
  memset(entries, 0, n * sizeof(*entries));
  table->entries = entries;
  table->n = n;
  table->vdev_pool = vdev_pool;
  table->in_use = 0;
  g_wlan_pkt_filter_table = table;
}

void wlan_pkt_filter_vdev_init(wlan_vdev* v) {
  wlan_pkt_filter_table* t = g_wlan_pkt_filter_table;
  if (!v || !t || !t->vdev_pool || v->pkt_filter) return;
  auto* c = static_cast<wlan_pkt_filter_vdev_ctx*>(_pool_alloc(t->vdev_pool));
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pkt filter: no context left for vdev %u", v->id);
    return;
  }
  memset(c, 0, sizeof(*c));
  v->pkt_filter = c;
}

void wlan_pkt_filter_vdev_deinit(wlan_vdev* v) {
  wlan_pkt_filter_table* t = g_wlan_pkt_filter_table;
  if (!v || !t || !v->pkt_filter) return;
  wlan_pkt_filter_vdev_ctx* c = v->pkt_filter;
  if (c->enabled || c->filter_count) wlan_pkt_filter_deregister(v->id);
  // The vdev's entries go with it: a later vdev with the same id starts empty.
  for (uint32_t i = 0; i < t->n; ++i) {
    wlan_pkt_filter_entry& e = t->entries[i];
    if (!e.in_use || e.vdev_id != v->id) continue;
    memset(&e, 0, sizeof(e));
    if (t->in_use) --t->in_use;
  }
  v->pkt_filter = nullptr;
  _pool_free(t->vdev_pool, c);
}

void wlan_pkt_filter_wmi_register(void) {
  _WMI_RegisterDispatchTable(&wlan_pkt_filter_dispatch_table);
  _WMI_RegisterDispatchTable(&wlan_hw_data_filter_dispatch_table);
}

void _wlan_pkt_filter_config_cmd_handler(void*, uint32_t, void* tlvs, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  const wmitlv_array_entry* e = tlvs ? wmitlv_struc(tlvs, 0) : nullptr;
  if (!e) return;
  const uint8_t* s = static_cast<const uint8_t*>(e->ptr);
  const uint32_t vdev_id = wmitlv_word(e, CFG_W_VDEV), filter_id = wmitlv_word(e, CFG_W_FILTER),
                 action = wmitlv_word(e, CFG_W_ACTION);
  wlan_pkt_filter_table* t = g_wlan_pkt_filter_table;
  if (!t) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pkt filter: no filter table, configure of vdev %u ignored", vdev_id);
    return;
  }
  wlan_pkt_filter_vdev_ctx* c = ctx_of(vdev_id);
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pkt filter: vdev %u has no packet-filter context, filter %u not applied", vdev_id,
             filter_id);
    return;
  }
  if (filter_id > 0xff) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pkt filter: vdev %u filter id %u out of range", vdev_id, filter_id);
    return;
  }
  if (action == CFG_ACTION_ADD)
    filter_add(t, c, s, vdev_id, filter_id);
  else if (action == CFG_ACTION_DELETE)
    filter_delete(t, c, vdev_id, filter_id);
  else
    WLAN_MSG(MSG_LEGACY_ERROR, "pkt filter: vdev %u filter %u action %u ignored", vdev_id, filter_id, action);
}

void _wlan_pkt_filter_enable_cmd_handler(void*, uint32_t, void* tlvs, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  const wmitlv_array_entry* e = tlvs ? wmitlv_struc(tlvs, 0) : nullptr;
  if (!e) return;
  const uint32_t vdev_id = wmitlv_word(e, EN_W_VDEV), enable = wmitlv_word(e, EN_W_ENABLE);
  wlan_pkt_filter_vdev_ctx* c = g_wlan_pkt_filter_table ? ctx_of(vdev_id) : nullptr;
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pkt filter: enable %u of vdev %u without packet-filter context ignored", enable,
             vdev_id);
    return;
  }
  c->enabled = enable ? 1 : 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "pkt filter: vdev %u enable %u", vdev_id, c->enabled);
  if (enable)
    wlan_pkt_filter_register(vdev_id);
  else
    wlan_pkt_filter_deregister(vdev_id);
}

void wlan_pkt_filter_register(uint32_t vdev_id) {
  wlan_pkt_filter_vdev_ctx* c = ctx_of(vdev_id);
  if (!c || !offldmgr_get_ctx()) return;
  offldmgr_data_client_cfg cfg{};
  cfg.frame_mask = 0xffffffffu;
  cfg.trunc_mode = 0;
  cfg.awake = 1;
  cfg.min_len = 0;
  cfg.vdev_id = (uint8_t)vdev_id;
  cfg.cast_mask = (uint8_t)(c->ucast_count ? CAST_MASK_ALL : CAST_MASK_GROUP);
  if (_offldmgr_register_data_offload(DATA_CLIENT_KIND, WLAN_PKT_FILTER_DATA_SLOT, wlan_pkt_filter_data_handler,
                                      g_wlan_dev, nullptr, &cfg) != 0)
    return;
  if (cfg.cast_mask & OFFLDMGR_CAST_UNICAST)
    (void)wal_vdev_add_packet_filter(vdev_id, PF_VALUE_UNICAST, PF_FIELD, 0, PF_KIND, 0, nullptr, 0);
  (void)wal_vdev_add_packet_filter(vdev_id, PF_VALUE_MULTICAST, PF_FIELD, 1, PF_KIND, 0, nullptr, 0);
  (void)wal_vdev_add_packet_filter(vdev_id, PF_VALUE_BROADCAST, PF_FIELD, 2, PF_KIND, 0, nullptr, 0);
}

void wlan_pkt_filter_deregister(uint32_t vdev_id) {
  if (!offldmgr_get_ctx() || vdev_id >= 32) return;
  _offldmgr_deregister_data_offload(WLAN_PKT_FILTER_DATA_SLOT, vdev_id);
  wlan_vdev_clear_packet_filter(vdev_id, PF_VALUE_UNICAST, 0);
  wlan_vdev_clear_packet_filter(vdev_id, PF_VALUE_MULTICAST, 1);
  wlan_vdev_clear_packet_filter(vdev_id, PF_VALUE_BROADCAST, 2);
}

uint32_t wlan_pkt_filter_data_handler(void*, uint32_t vdev_id, uint32_t, uint32_t, uint8_t* frame, uint32_t len,
                                      offldmgr_classify_rec* rec) {
  wlan_pkt_filter_table* t = g_wlan_pkt_filter_table;
  wlan_pkt_filter_vdev_ctx* c = t ? ctx_of(vdev_id) : nullptr;
  if (!c || !c->enabled) return WLAN_PKT_FILTER_NOT_MINE;
  if (c->filter_count == 0) return WLAN_PKT_FILTER_DROP;
  if (!frame || !rec) return WLAN_PKT_FILTER_DROP;
  uint32_t idx = c->head;
  for (uint32_t k = 0; k < c->filter_count && idx < t->n; ++k) {
    const wlan_pkt_filter_entry& e = t->entries[idx];
    if (e.in_use && e.vdev_id == vdev_id && filter_matches(e, frame, len, rec)) {
      WLAN_MSG(MSG_LEGACY_LOW, "pkt filter: vdev %u frame of %u bytes matches filter %u", vdev_id, len, e.filter_id);
      _wow_wakeup_host_rx_frame(WLAN_PKT_FILTER_WAKE_REASON, frame, len);
      return WLAN_PKT_FILTER_PASS;
    }
    if (e.next == idx) break;
    idx = e.next;
  }
  return WLAN_PKT_FILTER_DROP;
}

void wlan_hw_data_filter_apply(uint32_t vdev_id, uint32_t enable, uint32_t mode) {
  wlan_vdev* v = vdev_by_id(vdev_id);
  if (!v || !v->wal) {
    WLAN_MSG(MSG_LEGACY_ERROR, "hw data filter: no vdev %u", vdev_id);
    return;
  }
  wal_pdev* pdev = v->wal->pdev;
  wal_pm_request(pdev, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WAL_CLIENT, __func__, __LINE__, 1);
  {
    const offldmgr_data_thread_park park;
    if (mode & HW_MODE_RULE2) rule_apply(v->wal, HW_RULE2, enable != 0);
    if (mode & HW_MODE_RULE3) rule_apply(v->wal, HW_RULE3, enable != 0);
  }
  wal_pm_request(pdev, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, __func__, __LINE__, 1);
  WLAN_MSG(MSG_LEGACY_HIGH, "hw data filter: vdev %u enable %u mode 0x%x", vdev_id, enable, mode);
}

void _wlan_hw_data_filtering_cmd_handler(void*, uint32_t, void* tlvs, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_RT);
  const wmitlv_array_entry* e = tlvs ? wmitlv_struc(tlvs, 0) : nullptr;
  if (!e) return;
  wlan_hw_data_filter_apply(wmitlv_word(e, HW_W_VDEV), wmitlv_word(e, HW_W_ENABLE), wmitlv_word(e, HW_W_MODE));
}
