// Interim definitions the peer module calls until the address search table
// and the software peer keys land (interim_wal_peer.cpp): the software key
// record as the peer module reads it and the entry operations with the
// signatures their module gives them.
#pragma once
#include <stdint.h>

struct wal_pdev;
struct wal_vdev;
struct wal_peer;

// The software peer key: the 152-byte hardware record, then the owner word.
struct wal_sw_peer_key {
  uint32_t hw[38];
  uintptr_t owner;   // the owning peer; the retired-key link after disassociation
};
enum : uint32_t {
  WAL_KEY_CIPHER_SHIFT = 16, WAL_KEY_CIPHER_MASK = 0xf0000, WAL_KEY_CIPHER_NONE = 7,
  WAL_KEY_W12_PDEV_FLAG = 1u << 25,
};
wal_sw_peer_key* zn_wal_sw_peer_key_alloc(wal_vdev* vdev, wal_peer* owner);
void zn_wal_sw_peer_key_publish(wal_sw_peer_key* key);
uint32_t wal_key_get_sec_hdr_len(const wal_sw_peer_key* key);
int wal_ast_add_peer_entry(wal_pdev* pdev, const uint8_t* mac, wal_sw_peer_key* key, uint16_t* index, uint32_t flag,
                           uint32_t type, uint32_t own_addr);
void zn_wal_peer_free_ast_entry(wal_pdev* pdev, wal_peer* peer, const uint8_t* mac, uint32_t type, uint32_t flag,
                                uint32_t present, uint32_t invalidate_only);
void wal_ast_free_wds_addr(wal_pdev* pdev, const uint8_t* mac);
void zn_wal_ast_get_mac_addr(void* table, uint32_t index, uint8_t* mac);
void zn_wal_peer_set_addr(wal_peer* peer, uint32_t slot, const uint8_t* addr, const uint8_t* entry_addr, uint32_t type,
                          uint32_t flag, uint32_t present);
// Test knobs: entry additions after the first `skip` answer this status (0: normal).
extern uint32_t interim_wal_ast_add_status;
extern uint32_t interim_wal_ast_add_skip;
