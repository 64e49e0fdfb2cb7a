// The multicast address filter.
//
// The host adds and deletes the multicast addresses each station vdev has
// joined. The first address hooks the vdev's multicast frames (data client
// 17 and the vdev's multicast packet filter); each address up to 23 gets a
// per-address packet filter of its own (values 14 to 36) and the MAC's
// multicast hash filter is on; from the 24th address on the hash filter is
// switched off and the per-address filters are not extended, so that every
// multicast frame reaches the match below. Deleting back to 23 switches the
// hash filter on again, deleting the last address unhooks the vdev.
#include "wlan/offload/wlan_mcast_filter_offload.h"

#include <string.h>

#include "os/wlan_data.h"
#include "os/wlan_log.h"

namespace {

enum : uint32_t {
  MCAST_ETH_DST = 0,
  MCAST_ETH_TYPE = 12,
  MCAST_ETH_HDR = 14,
  MCAST_ETHERTYPE_IPV4 = 0x0800,
  MCAST_ETHERTYPE_IPV6 = 0x86DD,
  MCAST_IPV4_DST = MCAST_ETH_HDR + 16,
  MCAST_IPV6_DST = MCAST_ETH_HDR + 24,
  MCAST_IPV6_ADDR_LEN = 16,
  MCAST_IPV4_MC_HIGH = 0xE0,  // 224.0.0.0/4
  MCAST_IPV4_MC_MASK = 0xF0,
  MCAST_IPV6_MC = 0xFF,
};

WLAN_BSS const wlan_mcast_filter_ops* g_mcast_ops;

inline void mcast_register_client(uint8_t v) {
  if (g_mcast_ops && g_mcast_ops->register_client) g_mcast_ops->register_client(v);
}
inline void mcast_deregister_client(uint8_t v) {
  if (g_mcast_ops && g_mcast_ops->deregister_client) g_mcast_ops->deregister_client(v);
}
inline void mcast_add_filter(uint8_t v, uint8_t value, const uint8_t* addr) {
  if (g_mcast_ops && g_mcast_ops->add_filter) g_mcast_ops->add_filter(v, value, addr);
}
inline void mcast_clear_filter(uint8_t v, uint8_t value) {
  if (g_mcast_ops && g_mcast_ops->clear_filter) g_mcast_ops->clear_filter(v, value);
}
inline void mcast_enable_hash(uint8_t v, uint32_t on) {
  if (g_mcast_ops && g_mcast_ops->enable_hash) g_mcast_ops->enable_hash(v, on);
}

wlan_mcast_filter_entry* mcast_find(const wlan_mcast_filter_table* t, uint8_t vdev_id, const uint8_t* addr) {
  for (uint32_t i = 0; i < t->count; ++i) {
    wlan_mcast_filter_entry* e = &t->entries[i];
    if (!e->free && e->vdev_id == vdev_id && memcmp(e->addr, addr, WLAN_MCAST_ADDR_LEN) == 0) return e;
  }
  return nullptr;
}

// The first per-address filter value not installed on the vdev, 0 when
// all are taken.
uint8_t mcast_free_value(const wlan_mcast_filter_table* t, uint8_t vdev_id) {
  for (uint32_t v = WLAN_MCAST_FILTER_VALUE_FIRST; v <= WLAN_MCAST_FILTER_VALUE_LAST; ++v) {
    bool used = false;
    for (uint32_t i = 0; i < t->count && !used; ++i) {
      const wlan_mcast_filter_entry& e = t->entries[i];
      used = !e.free && e.vdev_id == vdev_id && e.filter_value == v;
    }
    if (!used) return (uint8_t)v;
  }
  return 0;
}

void mcast_release(wlan_mcast_filter_table* t, wlan_mcast_filter_entry* e) {
  const uint8_t vdev_id = e->vdev_id;
  if (e->filter_value) mcast_clear_filter(vdev_id, e->filter_value);
  e->free = 1;
  e->filter_value = 0;
  const uint32_t left = wlan_mcast_filter_vdev_count(t, vdev_id);
  if (left == WLAN_MCAST_HASH_OFF_COUNT - 1) {
    mcast_enable_hash(vdev_id, 1);
  } else if (left == 0) {
    mcast_clear_filter(vdev_id, WLAN_MCAST_VDEV_FILTER_VALUE);
    mcast_enable_hash(vdev_id, 0);
    mcast_deregister_client(vdev_id);
  }
}

}  // namespace

void wlan_mcast_filter_register_ops(const wlan_mcast_filter_ops* ops) { g_mcast_ops = ops; }

void wlan_mcast_filter_table_init(wlan_mcast_filter_table* t, wlan_mcast_filter_entry* entries, uint32_t count) {
  t->count = entries ? count : 0;
  t->entries = entries;
  for (uint32_t i = 0; i < t->count; ++i) {
    memset(&entries[i], 0, sizeof entries[i]);
    entries[i].free = 1;
  }
}

uint32_t wlan_mcast_filter_vdev_count(const wlan_mcast_filter_table* t, uint8_t vdev_id) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < t->count; ++i) n += !t->entries[i].free && t->entries[i].vdev_id == vdev_id;
  return n;
}

int wlan_mcast_filter_add(wlan_mcast_filter_table* t, uint8_t vdev_id, const uint8_t* addr) {
  if (mcast_find(t, vdev_id, addr)) {
    WLAN_LOG("wlan_mcast_filter_add: vdev %u address already added", vdev_id);
    return -1;
  }
  wlan_mcast_filter_entry* e = nullptr;
  for (uint32_t i = 0; i < t->count && !e; ++i)
    if (t->entries[i].free) e = &t->entries[i];
  if (!e) {
    WLAN_ERR("wlan_mcast_filter_add: vdev %u table full", vdev_id);
    return -2;
  }
  const uint32_t before = wlan_mcast_filter_vdev_count(t, vdev_id);
  const uint8_t value = before + 1 < WLAN_MCAST_HASH_OFF_COUNT ? mcast_free_value(t, vdev_id) : 0;
  e->free = 0;
  e->vdev_id = vdev_id;
  memcpy(e->addr, addr, WLAN_MCAST_ADDR_LEN);
  e->filter_value = 0;
  if (before == 0) {
    mcast_register_client(vdev_id);
    mcast_add_filter(vdev_id, WLAN_MCAST_VDEV_FILTER_VALUE, nullptr);
  }
  if (before + 1 >= WLAN_MCAST_HASH_OFF_COUNT) {
    mcast_enable_hash(vdev_id, 0);
    return 0;
  }
  if (value) {
    mcast_add_filter(vdev_id, value, addr);
    e->filter_value = value;
  }
  if (before == 0) mcast_enable_hash(vdev_id, 1);
  return 0;
}

int wlan_mcast_filter_del(wlan_mcast_filter_table* t, uint8_t vdev_id, const uint8_t* addr) {
  wlan_mcast_filter_entry* e = mcast_find(t, vdev_id, addr);
  if (!e) {
    WLAN_LOG("wlan_mcast_filter_del: vdev %u address not found", vdev_id);
    return -1;
  }
  mcast_release(t, e);
  return 0;
}

void wlan_mcast_filter_vdev_reset(wlan_mcast_filter_table* t, uint8_t vdev_id) {
  for (uint32_t i = 0; i < t->count; ++i)
    if (!t->entries[i].free && t->entries[i].vdev_id == vdev_id) mcast_release(t, &t->entries[i]);
}

int wlan_mcast_filter_apply_list(wlan_mcast_filter_table* t, uint8_t vdev_id, uint32_t op, uint32_t count,
                                 const uint8_t* array, uint32_t array_bytes) {
  const uint32_t records = array ? array_bytes / WLAN_MCAST_LIST_RECORD_BYTES : 0;
  if (op != WLAN_MCAST_OP_DELETE_ALL && count > records) {
    WLAN_ERR("wlan_mcast_filter: vdev %u list of %u addresses but %u sent", vdev_id, count, records);
    return -1;
  }
  switch (op) {
    case WLAN_MCAST_OP_DELETE_ALL:
      wlan_mcast_filter_vdev_reset(t, vdev_id);
      return 0;
    case WLAN_MCAST_OP_REPLACE:
      wlan_mcast_filter_vdev_reset(t, vdev_id);
      [[fallthrough]];
    case WLAN_MCAST_OP_ADD_LISTED:
      for (uint32_t i = 0; i < count; ++i) wlan_mcast_filter_add(t, vdev_id, array + i * WLAN_MCAST_LIST_RECORD_BYTES);
      return (int)count;
    case WLAN_MCAST_OP_DELETE_LISTED:
      for (uint32_t i = 0; i < count; ++i) wlan_mcast_filter_del(t, vdev_id, array + i * WLAN_MCAST_LIST_RECORD_BYTES);
      return (int)count;
    default:
      WLAN_LOG("wlan_mcast_filter: vdev %u operation %u ignored", vdev_id, op);
      return 0;
  }
}

uint32_t wlan_vdev_mcast_match(const wlan_mcast_filter_table* t, uint8_t vdev_id, const uint8_t* frame, uint32_t len,
                               bool unicast_match) {
  if (!frame || len < MCAST_ETH_HDR) return WLAN_MCAST_MATCH_NA;
  uint8_t mac[WLAN_MCAST_ADDR_LEN];
  const bool group = frame[MCAST_ETH_DST] & 1;
  if (!group) {
    if (!unicast_match) return WLAN_MCAST_MATCH_NA;
    const uint32_t type = (uint32_t)frame[MCAST_ETH_TYPE] << 8 | frame[MCAST_ETH_TYPE + 1];
    if (type == MCAST_ETHERTYPE_IPV4) {
      if (len < MCAST_IPV4_DST + 4) return WLAN_MCAST_MATCH_NA;
      const uint8_t* ip = frame + MCAST_IPV4_DST;
      if ((ip[0] & MCAST_IPV4_MC_MASK) != MCAST_IPV4_MC_HIGH) return WLAN_MCAST_MATCH_NA;
      mac[0] = 0x01, mac[1] = 0x00, mac[2] = 0x5e;
      mac[3] = ip[1] & 0x7F, mac[4] = ip[2], mac[5] = ip[3];
    } else if (type == MCAST_ETHERTYPE_IPV6) {
      if (len < MCAST_IPV6_DST + MCAST_IPV6_ADDR_LEN) return WLAN_MCAST_MATCH_NA;
      const uint8_t* ip = frame + MCAST_IPV6_DST;
      if (ip[0] != MCAST_IPV6_MC) return WLAN_MCAST_MATCH_NA;
      mac[0] = 0x33, mac[1] = 0x33;
      memcpy(mac + 2, ip + 12, 4);
    } else {
      return WLAN_MCAST_MATCH_NA;
    }
  } else {
    memcpy(mac, frame + MCAST_ETH_DST, WLAN_MCAST_ADDR_LEN);
  }
  if (wlan_mcast_filter_vdev_count(t, vdev_id) == 0) {
    WLAN_MSG(MSG_LEGACY_LOW, "wlan_vdev_mcast_match: No Mcast filters");
    return WLAN_MCAST_MATCH_NA;
  }
  return mcast_find(t, vdev_id, mac) ? WLAN_MCAST_MATCH_JOINED : WLAN_MCAST_MATCH_NOT_JOINED;
}

// ---- the device's table ---------------------------------------------------------
//
// The host's address commands (0x1d009 one address, 0x1d015 a list) run on
// "WLAN RT" with the MAC held awake and "WLAN BE", which runs data client
// 17 over the received frames, parked; the unicast-match command (0x1d012)
// runs on "WLAN BE" itself.

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "tovu.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/bpf_offload.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/wlan_pktFilter_offload.h"
#include "wlan/offload/wlan_wow_data.h"
#include "wlan/power/wal/wal_pm_arbiter.h"
#include "os/cmnos_assert.h"

CMNOS_ASSERT_FILE("wlan_mcast_filter_offload");

WLAN_BSS wlan_mcast_filter_table* g_wlan_mcast_filter_table;

namespace {

enum : uint32_t {
  ONE_W_VDEV = 1, ONE_W_ACTION = 3, ONE_ADDR_AT = 16,
  ONE_ACTION_ADD = 1, ONE_ACTION_DELETE = 2,
  LIST_W_VDEV = 1, LIST_W_OP = 2, LIST_W_COUNT = 3,
  UM_W_VDEV = 1, UM_W_FLAG = 2,
  ONE_CMD_BYTES = 24, LIST_CMD_BYTES = 16, UM_CMD_BYTES = 12,
  PF_ADDR_FIELD = 1, PF_VDEV_FIELD = 11, PF_LIST = 1, PF_KIND = 4, PF_TYPE_ADDR = 1,
  DATA_KIND = 2, TRUNC_MIN_LEN = 2,
};

WLAN_BSS wlan_mcast_filter_table g_table_rec;
WLAN_BSS uint8_t g_ucast_match[WLAN_MAX_VDEVS];

wlan_vdev* vdev_by_id(uint32_t id) {
  wlan_vdev* v = g_wlan_dev && id < WLAN_MAX_VDEVS ? wlan_vdev_find_vdev(g_wlan_dev, id) : nullptr;
  return v && !wlan_vdev_is_free(v) ? v : nullptr;
}

void dev_register_client(uint8_t vdev_id) {
  if (!offldmgr_get_ctx()) return;
  offldmgr_data_client_cfg cfg{};
  cfg.frame_mask = 0xffffffffu;
  cfg.trunc_mode = TRUNC_MIN_LEN;
  cfg.min_len = WLAN_MCAST_CLIENT_MIN_LEN;
  cfg.awake = 1;
  cfg.vdev_id = vdev_id;
  cfg.cast_mask = (uint8_t)(wlan_mcast_filter_unicast_match(vdev_id) ? OFFLDMGR_CAST_UNICAST | OFFLDMGR_CAST_MULTICAST
                                                                     : OFFLDMGR_CAST_MULTICAST);
  (void)_offldmgr_register_data_offload(DATA_KIND, WLAN_MCAST_DATA_CLIENT, wlan_mcast_handler, g_wlan_dev, nullptr,
                                        &cfg);
}
void dev_deregister_client(uint8_t vdev_id) {
  if (offldmgr_get_ctx()) _offldmgr_deregister_data_offload(WLAN_MCAST_DATA_CLIENT, vdev_id);
}
void dev_add_filter(uint8_t vdev_id, uint8_t value, const uint8_t* addr) {
  if (addr)
    (void)wal_vdev_add_packet_filter(vdev_id, value, PF_ADDR_FIELD, PF_LIST, PF_KIND, PF_TYPE_ADDR, addr,
                                     WLAN_MCAST_ADDR_LEN);
  else
    (void)wal_vdev_add_packet_filter(vdev_id, value, PF_VDEV_FIELD, PF_LIST, PF_KIND, 0, nullptr, 0);
}
void dev_clear_filter(uint8_t vdev_id, uint8_t value) { wlan_vdev_clear_packet_filter(vdev_id, value, PF_LIST); }
void dev_enable_hash(uint8_t vdev_id, uint32_t on) {
  wlan_vdev* v = vdev_by_id(vdev_id);
  if (!v || !v->wal) return;
  wal_vdev_enable_mcast_mac_addr_hash(v->wal, on ? &v->wal->mcast_hash : nullptr);
}
const wlan_mcast_filter_ops kDevOps = {dev_register_client, dev_deregister_client, dev_add_filter, dev_clear_filter,
                                       dev_enable_hash};

// The table change of an address command, with the MAC awake and "WLAN BE" parked.
struct awake_hold {
  wal_pdev* pdev;
  explicit awake_hold(wlan_vdev* v) : pdev(v->wal ? v->wal->pdev : nullptr) {
    if (pdev) wal_pm_request(pdev, WAL_PM_REQ_HOLD, WAL_PM_ARB_REQ_ID_WAL_CLIENT, __func__, __LINE__, 1);
  }
  ~awake_hold() {
    if (pdev) wal_pm_request(pdev, WAL_PM_REQ_RELEASE, WAL_PM_ARB_REQ_ID_WAL_CLIENT, __func__, __LINE__, 1);
  }
};
struct table_change {
  awake_hold hold;  // taken first, let go last
  offldmgr_data_thread_park park;
  explicit table_change(wlan_vdev* v) : hold(v) {}
};

// The command's vdev when the table exists and the id names a vdev; else logged.
wlan_vdev* cmd_vdev(uint32_t cmd_id, uint32_t vdev_id) {
  if (!g_wlan_mcast_filter_table) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_mcast_filter: command %#x ignored, no multicast table", cmd_id);
    return nullptr;
  }
  wlan_vdev* v = vdev_by_id(vdev_id);
  if (!v) WLAN_MSG(MSG_LEGACY_ERROR, "wlan_mcast_filter: command %#x for vdev %u, no such vdev", cmd_id, vdev_id);
  return v;
}

const uint32_t wlan_mcast_rt_desc[] = {
    WMITLV_ROW(WMI_VDEV_SET_MCASTBCAST_FILTER_CMDID,
               WMITLV_STRUC(WMITLV_TAG_SET_MCASTBCAST_FILTER_CMD, ONE_CMD_BYTES)),
    WMITLV_ROW(WMI_VDEV_SET_MULTIPLE_MCAST_FILTER_CMDID,
               WMITLV_STRUC(WMITLV_TAG_SET_MULTIPLE_MCAST_FILTER_CMD, LIST_CMD_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_FIXED_STRUC, WLAN_MCAST_LIST_RECORD_BYTES)),
};
const wmi_dispatch_entry wlan_mcast_rt_rows[] = {
    {wlan_mcast_filter_wmi_handler, WMI_VDEV_SET_MCASTBCAST_FILTER_CMDID, 0},
    {wlan_mcast_filter_wmi_handler, WMI_VDEV_SET_MULTIPLE_MCAST_FILTER_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table wlan_mcast_rt_dispatch_table =
    wmi_dispatch_table_of(wlan_mcast_rt_rows, WMI_DISPATCH_THREAD_RX, wlan_mcast_rt_desc);

const uint32_t wlan_mcast_be_desc[] = {
    WMITLV_ROW(WMI_VDEV_MCAST_UNICAST_MATCH_CMDID, WMITLV_STRUC(WMITLV_TAG_MCAST_UNICAST_MATCH_CMD, UM_CMD_BYTES)),
};
const wmi_dispatch_entry wlan_mcast_be_rows[] = {
    {wlan_mcast_filter_wmi_handler, WMI_VDEV_MCAST_UNICAST_MATCH_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table wlan_mcast_be_dispatch_table =
    wmi_dispatch_table_of(wlan_mcast_be_rows, WMI_DISPATCH_THREAD_BE, wlan_mcast_be_desc);

// The wake-pattern commands. 0x13001's arrays: bitmap patterns, IPv4 and
// IPv6 sync patterns, magic patterns (each element with its own header),
// the timeouts and one word.
const uint32_t wow_pattern_desc[] = {
    WMITLV_ROW(WMI_WOW_ADD_WAKE_PATTERN_CMDID, WMITLV_STRUC(WMITLV_TAG_WOW_ADD_PATTERN_CMD, WOW_PATTERN_CMD_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WOW_BITMAP_PATTERN_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WOW_IPV4_SYNC_PATTERN_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WOW_IPV6_SYNC_PATTERN_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WOW_MAGIC_PATTERN_BYTES), WMITLV_VAR(WMITLV_TAG_ARRAY_UINT32, 4),
               WMITLV_VAR(WMITLV_TAG_ARRAY_UINT32, 4)),
    WMITLV_ROW(WMI_WOW_DEL_WAKE_PATTERN_CMDID, WMITLV_STRUC(WMITLV_TAG_WOW_DEL_PATTERN_CMD, WOW_PATTERN_CMD_BYTES)),
    WMITLV_ROW(WMI_WOW_SET_NATT_KEEPALIVE_FILTER_CMDID,
               WMITLV_STRUC(WMITLV_TAG_WOW_NATT_KEEPALIVE_CMD, WOW_NATT_CMD_BYTES)),
};
const wmi_dispatch_entry wow_pattern_rows[] = {
    {wow_pattern_wmi_handler, WMI_WOW_ADD_WAKE_PATTERN_CMDID, 0},
    {wow_pattern_wmi_handler, WMI_WOW_DEL_WAKE_PATTERN_CMDID, 0},
    {wow_pattern_wmi_handler, WMI_WOW_SET_NATT_KEEPALIVE_FILTER_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table wow_pattern_dispatch_table =
    wmi_dispatch_table_of(wow_pattern_rows, WMI_DISPATCH_THREAD_BE, wow_pattern_desc);

}  // namespace

void wlan_mcast_filter_offload_init(wlan_mcast_filter_table* t, wlan_mcast_filter_entry* entries, uint32_t count) {
  g_wlan_mcast_filter_table = nullptr;
  memset(g_ucast_match, 0, sizeof g_ucast_match);
  wlan_mcast_filter_register_ops(&kDevOps);
  if (!t || !entries || count == 0) return;
  wlan_mcast_filter_table_init(t, entries, count);
  g_wlan_mcast_filter_table = t;
}

void wlan_mcast_filter_wmi_register(void) {
  _WMI_RegisterDispatchTable(&wlan_mcast_rt_dispatch_table);
  _WMI_RegisterDispatchTable(&wlan_mcast_be_dispatch_table);
}

bool wlan_mcast_filter_unicast_match(uint32_t vdev_id) { return vdev_id < WLAN_MAX_VDEVS && g_ucast_match[vdev_id]; }

void wlan_mcast_filter_wmi_handler(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  switch (cmd_id) {
    case WMI_VDEV_SET_MCASTBCAST_FILTER_CMDID:
      wlan_vdev_dispatch_set_mcastbcast_cmd(tlvs);
      break;
    case WMI_VDEV_SET_MULTIPLE_MCAST_FILTER_CMDID:
      wlan_vdev_dispatch_set_multiple_mcast_cmd(tlvs);
      break;
    case WMI_VDEV_MCAST_UNICAST_MATCH_CMDID:
      wlan_mcast_filter_set_unicast_match_cmd(tlvs);
      break;
    default:
      break;
  }
}

void wlan_vdev_dispatch_set_mcastbcast_cmd(void* tlvs) {
  const wmitlv_array_entry* e = tlvs ? wmitlv_struc(tlvs, 0) : nullptr;
  if (!e) return;
  const uint32_t vdev_id = wmitlv_word(e, ONE_W_VDEV), action = wmitlv_word(e, ONE_W_ACTION);
  wlan_vdev* v = cmd_vdev(WMI_VDEV_SET_MCASTBCAST_FILTER_CMDID, vdev_id);
  if (!v) return;
  const uint8_t* addr = static_cast<const uint8_t*>(e->ptr) + ONE_ADDR_AT;
  if (action != ONE_ACTION_ADD && action != ONE_ACTION_DELETE) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_mcast_filter: vdev %u action %u ignored", vdev_id, action);
    return;
  }
  table_change change(v);
  if (action == ONE_ACTION_ADD)
    (void)wlan_mcast_filter_add(g_wlan_mcast_filter_table, (uint8_t)vdev_id, addr);
  else
    (void)wlan_mcast_filter_del(g_wlan_mcast_filter_table, (uint8_t)vdev_id, addr);
}

void wlan_vdev_dispatch_set_multiple_mcast_cmd(void* tlvs) {
  const wmitlv_array_entry* e = tlvs ? wmitlv_struc(tlvs, 0) : nullptr;
  if (!e) return;
  const uint32_t vdev_id = wmitlv_word(e, LIST_W_VDEV);
  wlan_vdev* v = cmd_vdev(WMI_VDEV_SET_MULTIPLE_MCAST_FILTER_CMDID, vdev_id);
  if (!v) return;
  const wmitlv_array_entry* a = wmitlv_entry(tlvs, 1);
  const uint8_t* list = a && a->ptr ? static_cast<const uint8_t*>(a->ptr) : nullptr;
  const uint32_t bytes = list ? a->count * WLAN_MCAST_LIST_RECORD_BYTES : 0;
  table_change change(v);
  (void)wlan_mcast_filter_apply_list(g_wlan_mcast_filter_table, (uint8_t)vdev_id, wmitlv_word(e, LIST_W_OP),
                                     wmitlv_word(e, LIST_W_COUNT), list, bytes);
}

void wlan_mcast_filter_set_unicast_match_cmd(void* tlvs) {
  const wmitlv_array_entry* e = tlvs ? wmitlv_struc(tlvs, 0) : nullptr;
  if (!e) return;
  const uint32_t vdev_id = wmitlv_word(e, UM_W_VDEV);
  if (!cmd_vdev(WMI_VDEV_MCAST_UNICAST_MATCH_CMDID, vdev_id)) return;
  g_ucast_match[vdev_id] = wmitlv_word(e, UM_W_FLAG) & 1;
  WLAN_MSG(MSG_LEGACY_HIGH, "wlan_mcast_filter: vdev %u unicast match %u", vdev_id, g_ucast_match[vdev_id]);
  if (g_ucast_match[vdev_id] && wlan_mcast_filter_vdev_count(g_wlan_mcast_filter_table, (uint8_t)vdev_id))
    dev_register_client((uint8_t)vdev_id);
}

// ---- wake-pattern commands (on "WLAN BE") ----

namespace {

enum : uint32_t {
  WP_W_VDEV = 1, WP_W_ID = 2, WP_W_TYPE = 3,
  NATT_W_VDEV = 1, NATT_W_FLAG = 2,
  WP_TLV_BITMAP = 1, WP_TLV_TIMEOUTS = 5,
  // A bitmap pattern element: its header, the pattern and mask bytes, then
  // the offset in the frame, the pattern length and the mask length.
  BM_PATTERN_AT = 4, BM_MASK_AT = BM_PATTERN_AT + WOW_PATTERN_BYTES, BM_OFFSET_AT = BM_MASK_AT + WOW_PATTERN_BYTES,
  BM_PLEN_AT = BM_OFFSET_AT + 4, BM_MLEN_AT = BM_PLEN_AT + 4,
};
static_assert(BM_MLEN_AT + 4 <= WOW_BITMAP_PATTERN_BYTES, "the bitmap pattern element holds its words");

// The command's vdev when it names one in use and the wake-on-WLAN context
// exists (its context taken when missing); else logged.
wow_data_vdev_ctx* wow_cmd_vdev(uint32_t cmd_id, uint32_t vdev_id, wlan_vdev** out) {
  wlan_vdev* v = vdev_by_id(vdev_id);
  if (!v) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wow: command %#x for vdev %u, no such vdev", cmd_id, vdev_id);
    return nullptr;
  }
  wow_data_vdev_ctx* vc = wow_data_get_ctx() ? wow_data_vdev_init(v) : nullptr;
  if (!vc) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wow: command %#x for vdev %u, no wake-on-WLAN context", cmd_id, vdev_id);
    return nullptr;
  }
  *out = v;
  return vc;
}

// The pattern record of the first bitmap element, or false when the host sent none.
bool bitmap_pattern_of(const void* tlvs, wow_pattern_cmd* cmd) {
  const wmitlv_array_entry* a = wmitlv_entry(tlvs, WP_TLV_BITMAP);
  if (!a || !a->ptr || !a->count) return false;
  const uint8_t* el = static_cast<const uint8_t*>(a->ptr);
  cmd->pattern = el + BM_PATTERN_AT;
  cmd->mask = el + BM_MASK_AT;
  cmd->offset = wlan_get_le32(el + BM_OFFSET_AT);
  cmd->pattern_len = wlan_get_le32(el + BM_PLEN_AT);
  cmd->mask_len = wlan_get_le32(el + BM_MLEN_AT);
  return true;
}

}  // namespace

void wow_pattern_wmi_register(void) { _WMI_RegisterDispatchTable(&wow_pattern_dispatch_table); }

void wow_pattern_wmi_handler(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE);
  switch (cmd_id) {
    case WMI_WOW_ADD_WAKE_PATTERN_CMDID:
      wow_add_wake_pattern_cmd_handler(tlvs);
      break;
    case WMI_WOW_DEL_WAKE_PATTERN_CMDID:
      wow_del_wake_pattern_cmd_handler(tlvs);
      break;
    case WMI_WOW_SET_NATT_KEEPALIVE_FILTER_CMDID:
      wow_set_natt_keepalive_filter_cmd(tlvs);
      break;
    default:
      break;
  }
}

void wow_add_wake_pattern_cmd_handler(void* tlvs) {
  const wmitlv_array_entry* e = tlvs ? wmitlv_struc(tlvs, 0) : nullptr;
  if (!e) return;
  const uint32_t vdev_id = wmitlv_word(e, WP_W_VDEV), id = wmitlv_word(e, WP_W_ID), type = wmitlv_word(e, WP_W_TYPE);
  wlan_vdev* v = nullptr;
  wow_data_vdev_ctx* vc = wow_cmd_vdev(WMI_WOW_ADD_WAKE_PATTERN_CMDID, vdev_id, &v);
  if (!vc) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "wow: add pattern %u type %u on vdev %u", id, type, vdev_id);
  switch (type) {
    case WOW_PATTERN_TYPE_BITMAP: {
      wow_pattern_cmd cmd{};
      cmd.vdev_id = vdev_id;
      cmd.pattern_id = id;
      if (!bitmap_pattern_of(tlvs, &cmd)) {
        WLAN_MSG(MSG_LEGACY_ERROR, "wow: bitmap pattern %u on vdev %u without its pattern", id, vdev_id);
        return;
      }
      wow_pattern_store(g_wlan_dev, &cmd);
      break;
    }
    case WOW_PATTERN_TYPE_MAGIC:
      vc->flags |= WOW_VDEV_MAGIC_PATTERN;
      break;
    case WOW_PATTERN_TYPE_TIMER: {
      wow_data_ctx* c = wow_data_get_ctx();
      vc->flags |= WOW_VDEV_PATTERN_CMD;
      c->timer_word = (id & 0xffu) | (vdev_id & 0xffu) << 8;
      const wmitlv_array_entry* t = wmitlv_entry(tlvs, WP_TLV_TIMEOUTS);
      if (!t || !t->ptr || !t->count) {
        WLAN_MSG(MSG_LEGACY_ERROR, "wow: timer pattern %u on vdev %u without a timeout", id, vdev_id);
        return;
      }
      (void)cmnos_timer_disarm(&c->timer);
      cmnos_timer_arm(&c->timer, (uint64_t)wmitlv_array_word(t, 0) * 1000u, 0);
      break;
    }
    case WOW_PATTERN_TYPE_RA:
      wow_data_ra_filter_enable(v, 1);
      break;
    default:
      break;
  }
}

void wow_del_wake_pattern_cmd_handler(void* tlvs) {
  const wmitlv_array_entry* e = tlvs ? wmitlv_struc(tlvs, 0) : nullptr;
  if (!e) return;
  const uint32_t vdev_id = wmitlv_word(e, WP_W_VDEV), id = wmitlv_word(e, WP_W_ID), type = wmitlv_word(e, WP_W_TYPE);
  wlan_vdev* v = nullptr;
  wow_data_vdev_ctx* vc = wow_cmd_vdev(WMI_WOW_DEL_WAKE_PATTERN_CMDID, vdev_id, &v);
  if (!vc) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "wow: delete pattern %u type %u on vdev %u", id, type, vdev_id);
  switch (type) {
    case WOW_PATTERN_TYPE_BITMAP: {
      wow_pattern_cmd cmd{};
      cmd.vdev_id = vdev_id;
      cmd.pattern_id = id;
      wow_pattern_delete(g_wlan_dev, &cmd);
      break;
    }
    case WOW_PATTERN_TYPE_MAGIC:
      vc->flags &= (uint8_t)~WOW_VDEV_MAGIC_PATTERN;
      break;
    case WOW_PATTERN_TYPE_RA:
      wow_data_ra_filter_enable(v, 0);
      break;
    default:
      break;
  }
}

void wow_set_natt_keepalive_filter_cmd(void* tlvs) {
  const wmitlv_array_entry* e = tlvs ? wmitlv_struc(tlvs, 0) : nullptr;
  if (!e) return;
  const uint32_t vdev_id = wmitlv_word(e, NATT_W_VDEV), on = wmitlv_word(e, NATT_W_FLAG) & 1;
  wlan_vdev* v = nullptr;
  if (!wow_cmd_vdev(WMI_WOW_SET_NATT_KEEPALIVE_FILTER_CMDID, vdev_id, &v)) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "wow: vdev %u NAT-T keepalive drop %u", vdev_id, on);
  wow_data_nat_keepalive_drop(v, on);
}

void wlan_mcast_filter_vdev_deinit(wlan_vdev* v) {
  if (!v || v->id >= WLAN_MAX_VDEVS) return;
  if (g_wlan_mcast_filter_table) wlan_mcast_filter_vdev_reset(g_wlan_mcast_filter_table, (uint8_t)v->id);
  g_ucast_match[v->id] = 0;
}

uint32_t wlan_mcast_handler(void*, uint32_t vdev_id, uint32_t, uint32_t, uint8_t* frame, uint32_t len,
                            offldmgr_classify_rec* rec) {
  wlan_mcast_filter_table* t = g_wlan_mcast_filter_table;
  if (!t || !frame || !rec || vdev_id >= WLAN_MAX_VDEVS || !(rec->link_flags & 1)) return 0;
  const uint32_t m = wlan_vdev_mcast_match(t, (uint8_t)vdev_id, frame, len, g_ucast_match[vdev_id] != 0);
  if (m == WLAN_MCAST_MATCH_NOT_JOINED) return 1;
  if (m != WLAN_MCAST_MATCH_JOINED) return 0;
  const wlan_vdev* v = vdev_by_id(vdev_id);
  const wlan_pkt_filter_vdev_ctx* pf = v ? v->pkt_filter : nullptr;
  const bool mcast = rec->cast != OFFLDMGR_CAST_UNICAST;
  if (pf && pf->enabled) {
    if ((mcast && pf->mcast_count) || (!mcast && pf->ucast_count)) {
      WLAN_MSG(MSG_LEGACY_LOW, "wlan_mcast_handler pktflt_enabled:%d MC:%d UC:%d", pf->enabled, pf->mcast_count,
               pf->ucast_count);
      return 0;
    }
  } else if (wlan_bpf_is_runnable(wlan_bpf_vdev_ctx_of(vdev_id))) {
    WLAN_MSG(MSG_LEGACY_LOW, "wlan_mcast_handler bpf_enable_status = %d", 1);
    return 0;
  }
  if (_wow_is_evt_enabled(WLAN_MCAST_WAKE_EVENT)) _wow_wakeup_host_rx_frame(WLAN_MCAST_WAKE_EVENT, frame, len);
  return 2;
}

// ---- unit test (module 30) ----

namespace {
enum : uint32_t { MCAST_UT_MODULE = 30, UT_LISTS = 3, UT_LIST_LEN = 8 };
const uint8_t kUtLists[UT_LISTS][UT_LIST_LEN][WLAN_MCAST_ADDR_LEN] = {
    {{0x01, 0x00, 0x5e, 0x00, 0x00, 0x01}, {0x01, 0x00, 0x5e, 0xff, 0xff, 0xfa}, {0x01, 0x00, 0x5e, 0x01, 0xff, 0xfe},
     {0x01, 0x00, 0x5e, 0x00, 0x01, 0x02}, {0x01, 0x00, 0x5e, 0xff, 0xff, 0x01}, {0x01, 0x00, 0x5e, 0x15, 0x3c, 0x47},
     {0x01, 0x00, 0x5e, 0x15, 0x20, 0x16}, {0x01, 0x00, 0x5e, 0x01, 0x00, 0x02}},
    {{0x33, 0x33, 0x00, 0x01, 0x00, 0x01}, {0x33, 0x33, 0x00, 0x01, 0xff, 0xfa}, {0x33, 0x33, 0x00, 0x01, 0xff, 0xfe},
     {0x33, 0x33, 0x00, 0x01, 0x01, 0x02}, {0x33, 0x33, 0x00, 0x00, 0x00, 0x01}, {0x33, 0x33, 0xff, 0x15, 0x3c, 0x47},
     {0x33, 0x33, 0x00, 0x00, 0x20, 0x16}, {0x33, 0x33, 0x00, 0x01, 0x00, 0x02}},
    {{0x01, 0x80, 0xc2, 0x00, 0x00, 0x00}, {0x01, 0x80, 0xc2, 0x00, 0x00, 0x01}, {0x01, 0x80, 0xc2, 0x00, 0x00, 0x02},
     {0x01, 0x80, 0xc2, 0x00, 0x01, 0x02}, {0x01, 0x80, 0xc2, 0x00, 0x00, 0x01}, {0x01, 0x80, 0xc2, 0x00, 0x3c, 0x47},
     {0x01, 0x80, 0xc2, 0x00, 0x20, 0x16}, {0x01, 0x80, 0xc2, 0x00, 0x00, 0x02}},
};

void mcast_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t) {
  wlan_vdev* v = cmd_vdev(MCAST_UT_MODULE, vdev_id);
  if (!v || !args || argc == 0) return;
  const uint32_t op = args[0], list = argc > 1 ? args[1] : 0;
  wlan_mcast_filter_table* t = g_wlan_mcast_filter_table;
  if (op != 0 && (list < 1 || list > UT_LISTS)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_mcast_filter: unit test %u with list %u (1 to 3)", op, list);
    return;
  }
  table_change change(v);
  const uint8_t(*addrs)[WLAN_MCAST_ADDR_LEN] = op ? kUtLists[list - 1] : nullptr;
  switch (op) {
    case 0:
      wlan_mcast_filter_vdev_reset(t, vdev_id);
      break;
    case 1:
      wlan_mcast_filter_vdev_reset(t, vdev_id);
      for (uint32_t i = 0; i < UT_LIST_LEN; ++i) (void)wlan_mcast_filter_add(t, vdev_id, addrs[i]);
      break;
    case 2:
      for (uint32_t i = 0; i < UT_LIST_LEN; ++i) (void)wlan_mcast_filter_del(t, vdev_id, addrs[i]);
      break;
    case 3:
      for (uint32_t i = 0; i < UT_LIST_LEN; ++i) (void)wlan_mcast_filter_add(t, vdev_id, addrs[i]);
      break;
    default:
      WLAN_MSG(MSG_LEGACY_ERROR, "wlan_mcast_filter: unit test %u not available", op);
  }
}
}  // namespace

void wlan_mcast_filter_unit_test_register(void) {
  if (wlan_unit_test_register(MCAST_UT_MODULE, mcast_unit_test) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "wlan_mcast_filter: unit-test module %u not registered", MCAST_UT_MODULE);
}
