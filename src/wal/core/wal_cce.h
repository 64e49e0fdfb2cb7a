// Classification engine rules of the vdevs: the rules the host offloads
// install (ARP and NS offloads and two further features), turned into match
// entries of the MAC's classification engine, shared between rules, and
// written into the MAC just before it sleeps (whal_pause.h programs the
// registers). Adding or removing a rule only marks the pdev (cce_dirty).
#pragma once
#include <stdint.h>

struct pool_ctxt;
struct wal_pdev;
struct wal_vdev;

enum : uint32_t {
  WAL_CCE_MAX_RULES = 16,        // rule ids 0 to 15, 16 rules per vdev
  WAL_CCE_MAX_ENTRIES = 64,
  WAL_CCE_MATCH_SLOTS = 32,      // a rule's match word is the low 32 bits of its entry mask
  WAL_CCE_DIRTY = 255,
  WAL_CCE_OK = 0,
  WAL_CCE_REFUSED = 1,
};

struct wal_cce_entry {
  wal_cce_entry* next;
  uint32_t word_a;     // match value and mask
  uint32_t word_b;     // compare mode, flag, byte offset, field selector
  uint32_t rule_id;
  uint32_t slot;       // hardware entry 0 to 63
};
struct wal_cce_rule {
  wal_cce_rule* next;
  uint64_t entry_mask;
  uint32_t action;
  uint32_t rule_id;
  uint32_t rule_id2;
  uint32_t zero;
};
struct wal_cce_vdev_rules {
  wal_cce_entry* entry_head;
  wal_cce_entry* entry_tail;
  wal_cce_rule* rule_head;
  wal_cce_rule* rule_tail;
  uint64_t used_slots;
  uint64_t building_slots;
  uint32_t entry_count;
  uint32_t rule_count;
};
struct wal_cce_ctxt {
  pool_ctxt* entries;
  pool_ctxt* rules;
  pool_ctxt* vdev_ctxts;
};
extern wal_cce_ctxt* g_wal_cce_ctxt;

// An item of a rule request (32 bytes).
struct wal_cce_item {
  uint32_t type;
  uint32_t sub_kind;
  uint32_t kind;
  uint32_t offset;
  uint8_t data[8];
  uint32_t mask;
  uint32_t spare;
};
static_assert(sizeof(wal_cce_item) == 32, "a rule item is 32 bytes");
// A rule request of an offload feature (read only).
struct wal_cce_rule_req {
  uint32_t unused;
  uint32_t rule_id;
  uint32_t item_count;
  uint32_t action;
  const wal_cce_item* items;
};

// The context and its pools (SoC attach): n vdev contexts, 64 n entries, 16 n rules.
void* wal_cce_init(uint8_t cce_cfg);
// Bytes of arena memory wal_cce_init takes.
uint64_t wal_cce_init_bytes(uint8_t cce_cfg);
// Vdev attach: a context (none left: logged, the vdev refuses rules).
void wal_cce_alloc_vdev_rule_ctxt(wal_vdev* vdev);
void wal_cce_free_vdev_rules(wal_vdev* vdev);
void wal_cce_free_vdev_rule_ctxt(wal_vdev* vdev);
// 0 when installed; 1 when refused (logged): no request or context, a rule
// id above 15, a 17th rule, no record or slot left, or an entry in slots 32
// to 63; a refused install leaves no entry behind.
uint32_t wal_cce_add_rule(wal_vdev* vdev, const wal_cce_rule_req* req);
// 0 when removed, 1 when the vdev holds no such rule.
uint32_t wal_cce_remove_rule(wal_vdev* vdev, uint32_t rule_id);
void wal_cce_vdev_down(wal_vdev* vdev, wal_pdev* pdev);
void wal_cce_pdev_sleep_prep(wal_pdev* pdev);
void wal_cce_program_hw(wal_vdev* vdev);
void wal_cce_dump_rules(wal_vdev* vdev);
void wal_cce_debug_on(void);
void wal_cce_debug_off(void);
