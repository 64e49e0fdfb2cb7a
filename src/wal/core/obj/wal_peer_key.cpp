// Software peer keys.
//
// Each address search entry points at one of these 152-byte records; the
// receive and transmit engines read it after the lookup: three address
// slots, the cipher field and key material, the key id and one filter bit
// per queue class. Every write is followed by a cache clean of the record
// (publish), so the hardware reads the record as a whole.
//
// The 4-bit cipher field indexes a 12-entry class table; fields 12 to 15
// have no class and give class 0 (no security overhead) with a log, where
// the table would otherwise be read past its end.
#include "wal/core/obj/wal_peer_key.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_misc.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("wal_peer_key");

namespace {
constexpr uint8_t kCipherClass[WAL_KEY_CIPHER_FIELDS] = {3, 2, 5, 1, 4, 7, 6, 0, 8, 9, 10, 0};
constexpr uint8_t kSecHdrLen[WAL_KEY_CIPHER_CLASSES] = {0, 4, 4, 4, 8, 8, 8, 18, 8, 8, 8};
constexpr uint8_t kSecOverhead[WAL_KEY_CIPHER_CLASSES] = {0, 8, 8, 8, 20, 12, 16, 34, 24, 24, 24};
constexpr uint32_t kAddrSlot[WAL_KEY_ADDR_SLOTS] = {WAL_KEY_ADDR_SLOT0, WAL_KEY_ADDR_SLOT1, WAL_KEY_ADDR_SLOT2};

uint32_t cipher_field(const wal_sw_peer_key* key) {
  return (key->hw[0] & WAL_KEY_W0_CIPHER) >> WAL_KEY_W0_CIPHER_SHIFT;
}
}  // namespace

void zn_wal_sw_peer_key_publish(const wal_sw_peer_key* key) {
  cmnos_cache_clean((uintptr_t)key->hw, WAL_KEY_HW_BYTES);
}

wal_sw_peer_key* zn_wal_sw_peer_key_alloc_from(void* pool, uint32_t key_search_mode, wal_peer* owner) {
  A_ASSERT(owner != nullptr);
  auto* key = pool ? static_cast<wal_sw_peer_key*>(_pool_alloc(static_cast<pool_ctxt*>(pool))) : nullptr;
  if (!key) return nullptr;
  memset(key, 0, sizeof *key);
  key->owner = owner;
  key->hw[0] = WAL_KEY_CIPHER_NONE << WAL_KEY_W0_CIPHER_SHIFT;
  key->hw[WAL_KEY_W12] = key_search_mode & WAL_KEY_W12_SEARCH_MODE;
  zn_wal_sw_peer_key_publish(key);
  return key;
}

uint32_t zn_wal_sw_peer_key_set_addr(wal_sw_peer_key* key, uint32_t slot, const uint8_t* mac) {
  if (slot >= WAL_KEY_ADDR_SLOTS) return 1;
  memcpy(reinterpret_cast<uint8_t*>(key->hw) + kAddrSlot[slot], mac, 6);
  zn_wal_sw_peer_key_publish(key);
  return 0;
}

void zn_wal_sw_peer_key_set_keyid(wal_sw_peer_key* key, uint32_t id) {
  key->hw[WAL_KEY_W14] = (key->hw[WAL_KEY_W14] & ~WAL_KEY_W14_KEYID) | (id & WAL_KEY_W14_KEYID);
  zn_wal_sw_peer_key_publish(key);
}

uint32_t zn_wal_sw_peer_key_set_filter(wal_sw_peer_key* key, uint32_t bit, uint32_t set) {
  if (bit >= 16) return 1;
  if (set) key->hw[0] |= 1u << bit;
  else key->hw[0] &= ~(1u << bit);
  zn_wal_sw_peer_key_publish(key);
  return 0;
}

uint32_t wal_key_cipher_class(uint32_t field) {
  if (field >= WAL_KEY_CIPHER_FIELDS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_key: cipher field %u has no class, taken as class 0", field);
    return 0;
  }
  return kCipherClass[field];
}

uint32_t wal_key_get_sec_hdr_len(const wal_sw_peer_key* key) {
  return kSecHdrLen[wal_key_cipher_class(cipher_field(key))];
}
uint32_t wal_key_get_sec_overhead(const wal_sw_peer_key* key) {
  return kSecOverhead[wal_key_cipher_class(cipher_field(key))];
}

uint32_t zn_wal_peer_copy_stats(const uint8_t* block, uint32_t offset, uint32_t count, void* buf, uint32_t len,
                                uint32_t* out) {
  if (out) *out = 0;
  if (!buf) return 0;
  memset(buf, 0, len);
  if (!block) return 0;
  if (len < count) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_peer stats: buffer of %u bytes shorter than the %u-byte copy, refused", len,
             count);
    return 0;
  }
  memcpy(buf, block + offset, count);
  return count;
}
