// Classification engine rules (see wal_cce.h).
//
// A rule request's items become match entries: each item gives a compare
// mode, field selector, byte offset and mask by its type and kind, and a
// value from its data; an item of kind 5 or more carries six bytes and
// makes two entries. An entry equal to one another rule of the vdev already
// installed shares that entry's hardware slot. The rule record keeps the
// mask of its slots; the hardware takes the low 32 bits of that mask as the
// rule's match word, so entries must fall in slots 0 to 31. The record is
// made once every item is installed; an install refused on the way returns
// the entries it took, so the context is as it was before the request.
#include "wal/core/wal_cce.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_pause.h"
#include "whal/whal_recv.h"

CMNOS_ASSERT_FILE("wal_cce");

WLAN_BSS wal_cce_ctxt* g_wal_cce_ctxt;

namespace {
constexpr uint32_t kPoolFlags = 9, kPoolOverhead = 96;
constexpr uint32_t kEntriesPerVdev = 64, kRulesPerVdev = 16;
constexpr uint32_t kSelectorWide = 7;
constexpr uint32_t kSubKindFlagOne = 3;

wal_cce_vdev_rules* ctx_of(const wal_vdev* v) { return v ? v->cce_rules : nullptr; }
void mark(wal_vdev* v) {
  if (v->pdev) v->pdev->cce_dirty = WAL_CCE_DIRTY;
}

struct tmpl {
  uint32_t mode, selector, offset, mask, value, flag, rule_id;
};
uint32_t word_a(const tmpl& t) { return t.value | (t.mask << (t.selector == kSelectorWide ? 24 : 16)); }
uint32_t word_b(const tmpl& t) { return t.mode | (t.flag << 2) | (t.offset << 3) | (t.selector << 11); }

// Mode, selector, offset and mask of an item; values not set carry over from the previous item.
void translate(const wal_cce_item& it, tmpl* t) {
  auto set = [t](uint32_t mode, uint32_t sel, uint32_t off, uint32_t mask) {
    t->mode = mode, t->selector = sel, t->offset = off, t->mask = mask;
  };
  switch (it.type) {
    case 1: set(3, 7, 0, 7); break;
    case 2: set(0, 10, it.offset, it.mask); break;
    case 3: set(2, 6, 0, 0xffff); break;
    case 4: case 5:
      if (it.kind == 3) set(3, 20, 0, 7);
      else if (it.kind == 2) set(2, 12, it.offset, 0xffff);
      else if (it.kind == 1) set(2, it.offset == 6 ? 20 : t->selector, 0, 255);
      else t->mask = it.mask;
      break;
    case 6: set(2, 15, it.offset, 0xffff); break;
    case 8:
      if (it.kind == 4) set(0, 13, it.offset, it.mask);
      else if (it.kind == 3) set(3, 13, 20, 7);
      else if (it.kind == 1) set(2, 13, 0, 255);
      else set(3, 13, 20, it.mask);
      break;
    default: break;   // types 7 and above 8 set nothing
  }
}
uint32_t le24(const uint8_t* b) { return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16; }
uint32_t le32(const uint8_t* b) { return le24(b) | (uint32_t)b[3] << 24; }

void entry_unlink(wal_cce_vdev_rules* c, wal_cce_entry* e) {
  wal_cce_entry* prev = nullptr;
  for (wal_cce_entry* x = c->entry_head; x; prev = x, x = x->next) {
    if (x != e) continue;
    if (prev) prev->next = x->next;
    else c->entry_head = x->next;
    if (c->entry_tail == x) c->entry_tail = prev;
    x->next = nullptr;
    return;
  }
}
void entry_release(wal_cce_vdev_rules* c, wal_cce_entry* e) {
  entry_unlink(c, e);
  c->used_slots &= ~(1ull << e->slot);
  --c->entry_count;
  _pool_free(g_wal_cce_ctxt->entries, e);
}
wal_cce_rule* rule_find(wal_cce_vdev_rules* c, uint32_t id, wal_cce_rule** prev_out) {
  wal_cce_rule* prev = nullptr;
  for (wal_cce_rule* r = c->rule_head; r; prev = r, r = r->next)
    if (r->rule_id == id) {
      if (prev_out) *prev_out = prev;
      return r;
    }
  return nullptr;
}
// The rule other than `id` whose mask holds `slot`.
wal_cce_rule* slot_holder(wal_cce_vdev_rules* c, uint32_t slot, uint32_t id) {
  for (wal_cce_rule* r = c->rule_head; r; r = r->next)
    if (r->rule_id != id && (r->entry_mask & (1ull << slot))) return r;
  return nullptr;
}
// Undoes a refused install: the entries it took go back.
void undo_building(wal_cce_vdev_rules* c, uint32_t rule_id) {
  for (wal_cce_entry* e = c->entry_head; e;) {
    wal_cce_entry* next = e->next;
    if (e->rule_id == rule_id && (c->building_slots & (1ull << e->slot)) && !slot_holder(c, e->slot, rule_id))
      entry_release(c, e);
    e = next;
  }
  c->building_slots = 0;
}

bool wal_cce_install_entry(wal_vdev* v, wal_cce_vdev_rules* c, const tmpl& t) {
  const uint32_t a = word_a(t), b = word_b(t);
  for (wal_cce_entry* e = c->entry_head; e; e = e->next)
    if (e->word_a == a && e->word_b == b) {
      c->building_slots |= 1ull << e->slot;   // shared with the rule that installed it
      return true;
    }
  uint32_t slot = 0;
  while (slot < WAL_CCE_MAX_ENTRIES && (c->used_slots & (1ull << slot))) ++slot;
  if (slot >= WAL_CCE_MATCH_SLOTS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "cce: vdev %u rule %u: no match slot below 32 (slot %u)", v->vdev_id, t.rule_id, slot);
    return false;
  }
  if (slot && !c->entry_head) {
    WLAN_MSG(MSG_LEGACY_ERROR, "cce: vdev %u: slot %u with no entry", v->vdev_id, slot);
    return false;
  }
  if (c->entry_count >= WAL_CCE_MAX_ENTRIES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "cce: vdev %u: %u entries", v->vdev_id, c->entry_count);
    return false;
  }
  auto* e = static_cast<wal_cce_entry*>(_pool_alloc(g_wal_cce_ctxt->entries));
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "cce: vdev %u rule %u: no entry record", v->vdev_id, t.rule_id);
    return false;
  }
  *e = {c->entry_head, a, b, t.rule_id, slot};
  c->entry_head = e;
  if (!c->entry_tail) c->entry_tail = e;
  c->used_slots |= 1ull << slot;
  ++c->entry_count;
  c->building_slots |= 1ull << slot;
  return true;
}
}  // namespace

uint64_t wal_cce_init_bytes(uint8_t n) {
  return sizeof(wal_cce_ctxt) + 3 * kPoolOverhead +
         (uint64_t)n * (kEntriesPerVdev * sizeof(wal_cce_entry) + kRulesPerVdev * sizeof(wal_cce_rule) +
                        sizeof(wal_cce_vdev_rules));
}

void* wal_cce_init(uint8_t n) {
  auto* c = static_cast<wal_cce_ctxt*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_cce_ctxt)));
  c->entries = n ? pool_init_proxy_base(sizeof(wal_cce_entry), kEntriesPerVdev * n, kPoolFlags) : nullptr;
  c->rules = n ? pool_init_proxy_base(sizeof(wal_cce_rule), kRulesPerVdev * n, kPoolFlags) : nullptr;
  c->vdev_ctxts = n ? pool_init_proxy_base(sizeof(wal_cce_vdev_rules), n, kPoolFlags) : nullptr;
  g_wal_cce_ctxt = c;
  return c;
}

void wal_cce_alloc_vdev_rule_ctxt(wal_vdev* v) {
  if (!v || v->cce_rules) return;
  auto* c = g_wal_cce_ctxt && g_wal_cce_ctxt->vdev_ctxts
                ? static_cast<wal_cce_vdev_rules*>(_pool_alloc(g_wal_cce_ctxt->vdev_ctxts))
                : nullptr;
  if (!c) {
    // More vdevs than rule contexts: this vdev refuses classification rules.
    WLAN_MSG(MSG_LEGACY_ERROR, "cce: vdev %u: no rule context left", v->vdev_id);
    return;
  }
  memset(c, 0, sizeof *c);
  v->cce_rules = c;
}

void wal_cce_free_vdev_rules(wal_vdev* v) {
  wal_cce_vdev_rules* c = ctx_of(v);
  if (!c) return;
  while (wal_cce_entry* e = c->entry_head) {
    c->entry_head = e->next;
    _pool_free(g_wal_cce_ctxt->entries, e);
  }
  while (wal_cce_rule* r = c->rule_head) {
    c->rule_head = r->next;
    _pool_free(g_wal_cce_ctxt->rules, r);
  }
  memset(c, 0, sizeof *c);
}

void wal_cce_free_vdev_rule_ctxt(wal_vdev* v) {
  if (!ctx_of(v)) return;
  wal_cce_free_vdev_rules(v);
  _pool_free(g_wal_cce_ctxt->vdev_ctxts, v->cce_rules);
  v->cce_rules = nullptr;
}

uint32_t wal_cce_add_rule(wal_vdev* v, const wal_cce_rule_req* req) {
  wal_cce_vdev_rules* c = ctx_of(v);
  WLAN_MSG(MSG_LEGACY_MED, "cce: add rule on mac %u", v && v->pdev ? v->pdev->pdev_id : 0xff);
  if (!c || !req || req->rule_id >= WAL_CCE_MAX_RULES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "cce: rule refused (context %u, request %u, id %u)", c != nullptr, req != nullptr,
             req ? req->rule_id : 0);
    return WAL_CCE_REFUSED;
  }
  wal_cce_remove_rule(v, req->rule_id);
  c->building_slots = 0;
  if (c->rule_count >= WAL_CCE_MAX_RULES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "cce: vdev %u already holds %u rules", v->vdev_id, c->rule_count);
    return WAL_CCE_REFUSED;
  }
  if (!req->item_count) return WAL_CCE_OK;
  if (!req->items || req->item_count > WAL_CCE_MAX_ENTRIES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "cce: rule %u with %u items refused", req->rule_id, req->item_count);
    return WAL_CCE_REFUSED;
  }
  tmpl t{};
  t.rule_id = req->rule_id;
  bool flag_one = false;
  for (uint32_t i = 0; i < req->item_count; ++i) {
    const wal_cce_item& it = req->items[i];
    translate(it, &t);
    if (it.sub_kind == kSubKindFlagOne) flag_one = true;
    t.flag = flag_one ? 1 : req->action;
    const bool six = it.kind > 4;
    t.value = (six || it.type == 4 || it.type == 5) ? le24(it.data) : le32(it.data);
    bool ok = wal_cce_install_entry(v, c, t);
    if (ok && six) {
      tmpl second = t;
      second.offset = 3;
      second.value = le24(it.data + 3);
      ok = wal_cce_install_entry(v, c, second);
    }
    if (!ok) {
      undo_building(c, req->rule_id);
      return WAL_CCE_REFUSED;
    }
  }
  auto* r = static_cast<wal_cce_rule*>(_pool_alloc(g_wal_cce_ctxt->rules));
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "cce: rule %u: no rule record", req->rule_id);
    undo_building(c, req->rule_id);
    return WAL_CCE_REFUSED;
  }
  *r = {c->rule_head, c->building_slots, req->action, req->rule_id, req->rule_id, 0};
  c->rule_head = r;
  if (!c->rule_tail) c->rule_tail = r;
  ++c->rule_count;
  c->building_slots = 0;
  mark(v);
  return WAL_CCE_OK;
}

uint32_t wal_cce_remove_rule(wal_vdev* v, uint32_t id) {
  wal_cce_vdev_rules* c = ctx_of(v);
  wal_cce_rule* prev = nullptr;
  wal_cce_rule* r = c && c->entry_head ? rule_find(c, id, &prev) : nullptr;
  if (!r) {
    WLAN_MSG(MSG_LEGACY_LOW, "cce: no rule %u to remove", id);
    return WAL_CCE_REFUSED;
  }
  // Unlink the record first, so that only other rules count as holders.
  if (prev) prev->next = r->next;
  else c->rule_head = r->next;
  if (c->rule_tail == r) c->rule_tail = prev;
  for (wal_cce_entry* e = c->entry_head; e;) {
    wal_cce_entry* next = e->next;
    if (r->entry_mask & (1ull << e->slot)) {
      if (wal_cce_rule* other = slot_holder(c, e->slot, id)) {
        WLAN_MSG(MSG_LEGACY_LOW, "cce: entry %u stays, shared with rule %u", e->slot, other->rule_id);
        e->rule_id = other->rule_id;
      } else {
        entry_release(c, e);
      }
    }
    e = next;
  }
  _pool_free(g_wal_cce_ctxt->rules, r);
  --c->rule_count;
  mark(v);
  return WAL_CCE_OK;
}

void wal_cce_vdev_down(wal_vdev* v, wal_pdev* pd) {
  if (!v || v->type != WAL_VDEV_TYPE_STA) return;
  if (pd) pd->cce_dirty = WAL_CCE_DIRTY;
  if (v->cce_keep_rules != 1) wal_cce_free_vdev_rules(v);
}

void wal_cce_pdev_sleep_prep(wal_pdev* pd) {
  if (!pd || pd->cce_dirty != WAL_CCE_DIRTY) return;
  for (wal_vdev* v = pd->vdev_head; v; v = v->next_on_pdev) {
    if (v->type != WAL_VDEV_TYPE_STA || !(v->flags & WAL_VDEV_F_UP)) continue;
    wal_cce_program_hw(v);
    pd->cce_dirty = 0;
    return;
  }
}

void wal_cce_program_hw(wal_vdev* v) {
  wal_cce_vdev_rules* c = ctx_of(v);
  if (!c || !v->pdev || !v->pdev->mac_ctx) return;
  whal_mac_ctx* mac = v->pdev->mac_ctx;
  WLAN_MSG(MSG_LEGACY_MED, "cce: programming vdev %u", v->vdev_id);
  whal_cce_clear_rules(mac);
  for (const wal_cce_entry* e = c->entry_head; e; e = e->next) whal_cce_set_entry(mac, e->word_a, e->word_b, e->slot);
  for (const wal_cce_rule* r = c->rule_head; r; r = r->next)
    whal_cce_set_rule(mac, r->action, r->rule_id, r->action, (uint32_t)r->entry_mask);
}

void wal_cce_dump_rules(wal_vdev* v) {
  wal_cce_vdev_rules* c = ctx_of(v);
  if (!c) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "cce: first slot %u first rule %u", c->entry_head ? c->entry_head->slot : 0xff,
           c->rule_head ? c->rule_head->rule_id : 0xff);
  for (const wal_cce_rule* r = c->rule_head; r; r = r->next)
    WLAN_MSG(MSG_LEGACY_HIGH, "cce: rule %u mask %#x action %#x", r->rule_id, (uint32_t)r->entry_mask, r->action);
  for (const wal_cce_entry* e = c->entry_head; e; e = e->next)
    WLAN_MSG(MSG_LEGACY_HIGH, "cce: entry %u: %#x %#x", e->slot, e->word_a, e->word_b);
}
void wal_cce_debug_on(void) { WLAN_MSG(MSG_LEGACY_HIGH, "cce: debug %u", 1); }
void wal_cce_debug_off(void) { WLAN_MSG(MSG_LEGACY_HIGH, "cce: debug %u", 0); }
