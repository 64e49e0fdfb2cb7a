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
