// Interim definitions of the address search table and the software peer
// keys (interim_wal_peer.h) that the peer module calls, until their module
// lands. Entries live in the interim table of interim_peers.cpp, so that
// the 4-address commands of the upper MAC find the peer's own entry.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "wal/core/interim.h"
#include "wal/core/interim_wal_peer.h"
#include "wal/core/wal_modules.h"
#include "wal/core/wal_peer.h"
#include "wal/core/wal_phy_dev.h"
#include "wal/core/wal_vdev.h"

CMNOS_ASSERT_FILE("wal_peer_interim");

WLAN_BSS uint32_t interim_wal_ast_add_status;
WLAN_BSS uint32_t interim_wal_ast_add_skip;

namespace {
constexpr uint8_t kSecHdrLen[11] = {0, 4, 4, 4, 8, 8, 8, 18, 8, 8, 8};
constexpr uint8_t kCipherClass[12] = {3, 2, 5, 1, 4, 7, 6, 0, 8, 9, 10, 0};
pool_ctxt* key_pool(wal_vdev* v) {
  wal_pdev* p = v ? v->pdev : nullptr;
  auto* pools = p ? static_cast<wal_peer_pools*>(p->peer_pools) : nullptr;
  return pools ? pools->peer_keys : nullptr;
}
}  // namespace

// Stands in for the key allocation: a node of the key pool, cipher none.
wal_sw_peer_key* zn_wal_sw_peer_key_alloc(wal_vdev* vdev, wal_peer* owner) {
  A_ASSERT(owner);
  pool_ctxt* pool = key_pool(vdev);
  auto* k = pool ? static_cast<wal_sw_peer_key*>(_pool_alloc(pool)) : nullptr;
  if (!k) return nullptr;
  memset(k, 0, sizeof *k);
  k->owner = (uintptr_t)owner;
  k->hw[0] = WAL_KEY_CIPHER_NONE << WAL_KEY_CIPHER_SHIFT;
  return k;
}
// Stands in for the cache clean of a key record: nothing to clean here.
void zn_wal_sw_peer_key_publish(wal_sw_peer_key*) {}
// Stands in for the cipher's header length (fields 12 to 15: class 0).
uint32_t wal_key_get_sec_hdr_len(const wal_sw_peer_key* key) {
  if (!key) return 0;
  const uint32_t f = (key->hw[0] & WAL_KEY_CIPHER_MASK) >> WAL_KEY_CIPHER_SHIFT;
  return f < 12 ? kSecHdrLen[kCipherClass[f]] : 0;
}
// The table of a pdev: MAC 0 uses the interim table that the upper MAC's
// 4-address commands reach; MAC 1 a table of its own, its indexes after MAC 0's.
namespace {
WLAN_BSS interim_wal_ast_entry interim_wal_ast_mac1[INTERIM_WAL_AST_ENTRIES];
interim_wal_ast_entry* table_of(const wal_pdev* pdev) {
  return pdev && pdev->pdev_id ? interim_wal_ast_mac1 : interim_wal_ast;
}
uint32_t base_of(const wal_pdev* pdev) { return pdev && pdev->pdev_id ? (uint32_t)INTERIM_WAL_AST_ENTRIES : 0u; }
interim_wal_ast_entry* find(interim_wal_ast_entry* t, const uint8_t* mac) {
  for (uint32_t i = 0; i < INTERIM_WAL_AST_ENTRIES; ++i)
    if (t[i].used && memcmp(t[i].addr, mac, 6) == 0) return &t[i];
  return nullptr;
}
}  // namespace

// Stands in for the entry allocation: one row of the pdev's table (8 when full).
int wal_ast_add_peer_entry(wal_pdev* pdev, const uint8_t* mac, wal_sw_peer_key* key, uint16_t* index, uint32_t flag,
                           uint32_t, uint32_t) {
  A_ASSERT(key && index);
  *index = WAL_AST_INDEX_NONE;
  if (interim_wal_ast_add_status) {
    if (!interim_wal_ast_add_skip) return (int)interim_wal_ast_add_status;
    --interim_wal_ast_add_skip;
  }
  interim_wal_ast_entry* t = table_of(pdev);
  interim_wal_ast_entry* e = find(t, mac);
  // An address that has a row already (a second entry of the peer, or the
  // same address on two vdevs of the MAC) shares it.
  if (e && !flag) ++e->used;   // counts the sharers
  if (e || flag) {
    *index = (uint16_t)(base_of(pdev) + (e ? (uint32_t)(e - t) : 0));
    return WAL_AST_STATUS_OK;
  }
  for (uint32_t i = 0; i < INTERIM_WAL_AST_ENTRIES; ++i) {
    if (t[i].used) continue;
    t[i] = {};
    t[i].used = 1;
    memcpy(t[i].addr, mac, 6);
    memcpy(t[i].peer_mac, mac, 6);
    *index = (uint16_t)(base_of(pdev) + i);
    return WAL_AST_STATUS_OK;
  }
  return WAL_AST_STATUS_FULL;
}
// Stands in for the entry free: the row and the 4-address rows behind it go.
void zn_wal_peer_free_ast_entry(wal_pdev* pdev, wal_peer*, const uint8_t* mac, uint32_t, uint32_t flag,
                                uint32_t present, uint32_t invalidate_only) {
  if (!present || invalidate_only || flag) return;
  interim_wal_ast_entry* t = table_of(pdev);
  interim_wal_ast_entry* own = find(t, mac);
  if (!own || own->wds || --own->used != 0) return;   // another sharer keeps the row
  *own = {};
  for (uint32_t i = 0; i < INTERIM_WAL_AST_ENTRIES; ++i)
    if (t[i].used && t[i].wds && memcmp(t[i].peer_mac, mac, 6) == 0) t[i] = {};
}
void wal_ast_free_wds_addr(wal_pdev* pdev, const uint8_t* mac) {
  if (!pdev || !pdev->pdev_id) wal_ast_free_wds_addr(mac);
}
void zn_wal_ast_get_mac_addr(void*, uint32_t index, uint8_t* mac) {
  A_ASSERT(index < 2 * INTERIM_WAL_AST_ENTRIES);
  const interim_wal_ast_entry& e =
      index < INTERIM_WAL_AST_ENTRIES ? interim_wal_ast[index] : interim_wal_ast_mac1[index - INTERIM_WAL_AST_ENTRIES];
  A_ASSERT(e.used);
  memcpy(mac, e.addr, 6);
}
// Stands in for the address-slot write: slot 0 at bytes 4-9, 1 at 10-15, 2 at 60-65.
void zn_wal_peer_set_addr(wal_peer* peer, uint32_t slot, const uint8_t* addr, const uint8_t*, uint32_t, uint32_t,
                          uint32_t present) {
  if (!present || !peer->key || !addr || slot > 2) return;
  static constexpr uint32_t kOff[3] = {4, 10, 60};
  memcpy(reinterpret_cast<uint8_t*>(peer->key->hw) + kOff[slot], addr, 6);
}
