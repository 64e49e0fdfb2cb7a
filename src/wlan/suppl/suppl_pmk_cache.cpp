// PMK cache of the offloaded supplicant.
//
// The host (WMI 0x402e), the handshake engine (the PMK of a new 802.1X
// session at message 1) and the MLME (a FILS PMK by SSID) add entries;
// roaming asks whether a candidate has a PMKID. Entries are found by BSSID
// or by SSID and cache identifier. Each store stamps the entry with a
// running add counter; the entry with the smallest stamp is the one a new
// key replaces once all 16 are taken. When the counter reaches 0xFFFF every
// stamp is shifted down by the smallest so that the order survives.
#include "wlan/suppl/suppl_pmk_cache.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "wlan/suppl/crypto/suppl_mask.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/suppl_auth.h"

CMNOS_ASSERT_FILE("suppl_auth");

namespace {
bool pmk_len_ok(uint32_t n) { return n >= 1 && n <= SUPPL_PMK_MAX; }
bool pmkid_len_ok(uint32_t n) { return n >= 1 && n <= SUPPL_PMKID_LEN; }

void clear_entry(suppl_pmk_cache_entry* e, uint16_t age) {
  memset(e, 0, sizeof *e);
  e->age = age;
}

suppl_pmk_cache* ctx_cache(void) {
  suppl_ctx* c = suppl_ctx_get();
  return c ? &c->cache : nullptr;
}

// The entry a record names by its lookup flags; null for none.
suppl_pmk_cache_entry* find(suppl_pmk_cache* c, const suppl_pmk_cache_req* r) {
  const uint32_t how = suppl_pmk_rec_get(r, SUPPL_PMK_REC_LOOKUP);
  if (how & SUPPL_PMK_LOOKUP_BSSID) {
    uint8_t bssid[6];
    suppl_pmk_rec_get_bssid(r, bssid);
    return _suppl_pmk_cache_get_entry_bssid(c, bssid);
  }
  if (how & SUPPL_PMK_LOOKUP_SSID) return _suppl_pmk_cache_get_entry_ssid_cache(c, r);
  return nullptr;
}
}  // namespace

uint32_t suppl_pmk_rec_get(const suppl_pmk_cache_req* r, uint32_t off) {
  return (uint32_t)r->b[off] | (uint32_t)r->b[off + 1] << 8 | (uint32_t)r->b[off + 2] << 16 |
         (uint32_t)r->b[off + 3] << 24;
}
void suppl_pmk_rec_put(suppl_pmk_cache_req* r, uint32_t off, uint32_t v) {
  for (uint32_t i = 0; i < 4; ++i) r->b[off + i] = (uint8_t)(v >> (8 * i));
}
void suppl_pmk_rec_get_bssid(const suppl_pmk_cache_req* r, uint8_t bssid[6]) {
  memcpy(bssid, r->b + SUPPL_PMK_REC_BSSID_LO, 4);
  memcpy(bssid + 4, r->b + SUPPL_PMK_REC_BSSID_HI, 2);
}
void suppl_pmk_rec_set_bssid(suppl_pmk_cache_req* r, const uint8_t bssid[6]) {
  memcpy(r->b + SUPPL_PMK_REC_BSSID_LO, bssid, 4);
  memset(r->b + SUPPL_PMK_REC_BSSID_HI, 0, 4);
  memcpy(r->b + SUPPL_PMK_REC_BSSID_HI, bssid + 4, 2);
}

suppl_pmk_cache_entry* _suppl_pmk_cache_get_entry_bssid(suppl_pmk_cache* c, const uint8_t* bssid) {
  A_ASSERT(c && bssid);
  A_ASSERT(c->count <= SUPPL_PMK_CACHE_ENTRIES);
  for (uint32_t i = 0; i < c->count; ++i)
    if (memcmp(c->entry[i].bssid, bssid, 6) == 0) return &c->entry[i];
  return nullptr;
}

suppl_pmk_cache_entry* _suppl_pmk_cache_get_entry_ssid_cache(suppl_pmk_cache* c, const suppl_pmk_cache_req* r) {
  A_ASSERT(c && r);
  A_ASSERT(c->count <= SUPPL_PMK_CACHE_ENTRIES);
  const uint32_t ssid_len = suppl_pmk_rec_get(r, SUPPL_PMK_REC_SSID_LEN);
  // The host sets the SSID length: one above the field's 32 bytes names
  // nothing that could be stored.
  if (ssid_len > SUPPL_SSID_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl pmk cache: SSID length %u refused", ssid_len);
    return nullptr;
  }
  const uint16_t id = (uint16_t)suppl_pmk_rec_get(r, SUPPL_PMK_REC_CACHE_ID);
  for (uint32_t i = 0; i < c->count; ++i) {
    suppl_pmk_cache_entry* e = &c->entry[i];
    if (e->cache_id == id && e->ssid_len == ssid_len && memcmp(e->ssid, r->b + SUPPL_PMK_REC_SSID, ssid_len) == 0)
      return e;
  }
  return nullptr;
}

uint32_t suppl_pmk_cache_lookup(suppl_pmk_cache* c, suppl_pmk_cache_req* r) {
  suppl_pmk_cache_entry* e = find(c, r);
  if (!e) return 0;
  memset(r->b + SUPPL_PMK_REC_PMK, 0, SUPPL_PMK_MAX);
  suppl_mask_words(e->pmk, r->b + SUPPL_PMK_REC_PMK, e->pmk_len / 4);
  suppl_pmk_rec_put(r, SUPPL_PMK_REC_PMK_LEN, e->pmk_len);
  memcpy(r->b + SUPPL_PMK_REC_PMKID, e->pmkid, SUPPL_PMKID_LEN);
  suppl_pmk_rec_put(r, SUPPL_PMK_REC_PMKID_LEN, e->pmkid_len);
  return 1;
}

suppl_pmk_cache_entry* suppl_pmk_cache_slot(suppl_pmk_cache* c) {
  suppl_pmk_cache_entry* e;
  if (c->count < SUPPL_PMK_CACHE_ENTRIES)
    e = &c->entry[c->count++];
  else
    e = &c->entry[c->replace_idx];
  clear_entry(e, e->age);
  return e;
}

void _suppl_pmk_cache_add_(suppl_pmk_cache* c, const suppl_pmk_cache_req* r) {
  A_ASSERT(c && r);
  const uint32_t how = suppl_pmk_rec_get(r, SUPPL_PMK_REC_LOOKUP);
  suppl_pmk_cache_entry* e;
  if (how & SUPPL_PMK_LOOKUP_BSSID) {
    uint8_t bssid[6];
    suppl_pmk_rec_get_bssid(r, bssid);
    e = _suppl_pmk_cache_get_entry_bssid(c, bssid);
    if (!e) {
      e = suppl_pmk_cache_slot(c);
      memcpy(e->bssid, bssid, 6);
    }
  } else if (how & SUPPL_PMK_LOOKUP_SSID) {
    const uint32_t ssid_len = suppl_pmk_rec_get(r, SUPPL_PMK_REC_SSID_LEN);
    if (ssid_len > SUPPL_SSID_MAX) {
      WLAN_MSG(MSG_LEGACY_ERROR, "suppl pmk cache: add with SSID length %u refused", ssid_len);
      return;
    }
    e = _suppl_pmk_cache_get_entry_ssid_cache(c, r);
    if (!e) {
      e = suppl_pmk_cache_slot(c);
      e->ssid_len = ssid_len;
      memcpy(e->ssid, r->b + SUPPL_PMK_REC_SSID, ssid_len);
      e->cache_id = (uint16_t)suppl_pmk_rec_get(r, SUPPL_PMK_REC_CACHE_ID);
    }
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl pmk cache: add without lookup flags");
    return;
  }
  const uint32_t pmk_len = suppl_pmk_rec_get(r, SUPPL_PMK_REC_PMK_LEN);
  if (pmk_len_ok(pmk_len)) {
    memset(e->pmk, 0, sizeof e->pmk);
    suppl_mask_words(r->b + SUPPL_PMK_REC_PMK, e->pmk, pmk_len / 4);
    e->pmk_len = (uint16_t)pmk_len;
  }
  const uint32_t pmkid_len = suppl_pmk_rec_get(r, SUPPL_PMK_REC_PMKID_LEN);
  if (pmkid_len_ok(pmkid_len)) {
    memcpy(e->pmkid, r->b + SUPPL_PMK_REC_PMKID, pmkid_len);
    e->pmkid_len = (uint16_t)pmkid_len;
  }
  e->lookup_flags = (uint16_t)how;
  // Stamp the entry and find the one stored longest ago.
  e->age = ++c->add_counter;
  c->replace_idx = 0;
  c->min_age = c->entry[0].age;
  for (uint32_t i = 1; i < SUPPL_PMK_CACHE_ENTRIES; ++i)
    if (c->entry[i].age < c->min_age) {
      c->min_age = c->entry[i].age;
      c->replace_idx = (uint8_t)i;
    }
  if (c->add_counter == 0xFFFF) {
    for (suppl_pmk_cache_entry& x : c->entry) x.age = (uint16_t)(x.age - c->min_age);
    c->add_counter = (uint16_t)(0xFFFF - c->min_age);
  }
}

void suppl_pmk_cache_del_pmk(suppl_pmk_cache* c, const suppl_pmk_cache_req* r) {
  const uint32_t pmk_len = suppl_pmk_rec_get(r, SUPPL_PMK_REC_PMK_LEN);
  if (!pmk_len || !c->count || !pmk_len_ok(pmk_len)) return;
  for (uint32_t i = 0; i < c->count && i < SUPPL_PMK_CACHE_ENTRIES; ++i) {
    suppl_pmk_cache_entry* e = &c->entry[i];
    if (!e->pmk_len) continue;
    uint8_t clear[SUPPL_PMK_MAX];
    suppl_mask_words(e->pmk, clear, e->pmk_len / 4);
    const bool same = e->pmk_len == pmk_len && memcmp(clear, r->b + SUPPL_PMK_REC_PMK, 4 * (pmk_len / 4)) == 0;
    memset(clear, 0, sizeof clear);
    WLAN_MSG(MSG_LEGACY_MED, "suppl pmk cache: entry %u same pmk %u bssid ..%02x%02x", i, same, e->bssid[4],
             e->bssid[5]);
    if (same) clear_entry(e, c->min_age);
  }
}

uint32_t suppl_pmk_cache_add_to(suppl_pmk_cache* c, suppl_pmk_cache_req* r) {
  A_ASSERT(r);
  suppl_pmk_cache_req copy = *r;
  const uint32_t pmk_len = suppl_pmk_rec_get(r, SUPPL_PMK_REC_PMK_LEN);
  if (pmk_len_ok(pmk_len)) {
    if (suppl_pmk_cache_lookup(c, &copy) && suppl_pmk_rec_get(&copy, SUPPL_PMK_REC_PMK_LEN) &&
        memcmp(copy.b + SUPPL_PMK_REC_PMK, r->b + SUPPL_PMK_REC_PMK, pmk_len) != 0) {
      // A new PMK for a known key: entries still holding the old one go.
      _suppl_pmk_cache_add_(c, r);
      suppl_pmk_cache_del_pmk(c, &copy);
    } else {
      _suppl_pmk_cache_add_(c, r);
    }
  } else if (pmkid_len_ok(suppl_pmk_rec_get(r, SUPPL_PMK_REC_PMKID_LEN))) {
    _suppl_pmk_cache_add_(c, r);
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "_suppl_pmk_cache_add fail peer_addr=0x%08x%x",
             suppl_pmk_rec_get(r, SUPPL_PMK_REC_BSSID_LO), suppl_pmk_rec_get(r, SUPPL_PMK_REC_BSSID_HI));
    suppl_pmk_cache_del_from(c, r);
  }
  memset(&copy, 0, sizeof copy);
  return 0;
}

uint32_t suppl_pmk_cache_del_from(suppl_pmk_cache* c, suppl_pmk_cache_req* r) {
  A_ASSERT(r);
  suppl_pmk_cache_req copy = *r;
  if (!suppl_pmk_cache_lookup(c, &copy)) return 0;
  suppl_pmk_cache_entry* e = find(c, &copy);
  if (e) clear_entry(e, c->min_age);
  suppl_pmk_cache_del_pmk(c, &copy);
  memset(&copy, 0, sizeof copy);
  return 0;
}

uint32_t suppl_pmk_cache_lookup_ctx(suppl_pmk_cache_req* r) {
  suppl_pmk_cache* c = ctx_cache();
  return c ? suppl_pmk_cache_lookup(c, r) : 0;
}
uint32_t _suppl_pmk_cache_add(suppl_pmk_cache_req* r) {
  suppl_pmk_cache* c = ctx_cache();
  return c ? suppl_pmk_cache_add_to(c, r) : 1;
}
uint32_t _suppl_pmk_cache_del(suppl_pmk_cache_req* r) {
  suppl_pmk_cache* c = ctx_cache();
  return c ? suppl_pmk_cache_del_from(c, r) : 1;
}
void suppl_pmk_cache_flush(void) {
  if (suppl_pmk_cache* c = ctx_cache()) memset(c, 0, sizeof *c);
}
uint32_t suppl_pmkid_cached(const uint8_t* bssid) {
  suppl_pmk_cache* c = ctx_cache();
  if (!c || !bssid) return 0;
  const suppl_pmk_cache_entry* e = _suppl_pmk_cache_get_entry_bssid(c, bssid);
  return e && e->pmkid_len ? 1 : 0;
}
uint32_t suppl_pmk_cache_del_bssid(const uint8_t* bssid) {
  suppl_pmk_cache_req r = {};
  suppl_pmk_rec_put(&r, SUPPL_PMK_REC_LOOKUP, SUPPL_PMK_LOOKUP_BSSID);
  suppl_pmk_rec_set_bssid(&r, bssid);
  return _suppl_pmk_cache_del(&r);
}

void suppl_update_ssid_pmk_cache(wlan_vdev* vdev, const uint8_t* peer, const uint8_t* ssid, uint32_t ssid_len) {
  suppl_ctx* ctx = suppl_ctx_get();
  suppl_session* s = ctx && peer ? suppl_session_find(ctx, peer) : nullptr;
  if (!s) return;
  // The SSID comes from the access point's elements and the PMK length
  // from the session: either too long for its field is refused.
  if (!ssid || ssid_len > SUPPL_SSID_MAX || s->pmk_len > SUPPL_PMK_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "suppl pmk cache: FILS entry refused (SSID %u, PMK %u bytes)", ssid_len, s->pmk_len);
    return;
  }
  const wlan_mlme_ctx* m = vdev ? vdev->mlme : nullptr;
  const uint16_t cache_id = m ? (uint16_t)(m->cfg.fils_cache_id[0] << 8 | m->cfg.fils_cache_id[1]) : 0;
  suppl_pmk_cache_req r = {};
  suppl_pmk_rec_put(&r, SUPPL_PMK_REC_LOOKUP, SUPPL_PMK_LOOKUP_SSID);
  suppl_pmk_rec_put(&r, SUPPL_PMK_REC_OP, SUPPL_PMK_OP_ADD);
  suppl_pmk_rec_put(&r, SUPPL_PMK_REC_SSID_LEN, ssid_len);
  memcpy(r.b + SUPPL_PMK_REC_SSID, ssid, ssid_len);
  suppl_pmk_rec_put(&r, SUPPL_PMK_REC_CACHE_ID, cache_id);
  suppl_pmk_rec_put(&r, SUPPL_PMK_REC_PMK_LEN, s->pmk_len);
  memcpy(r.b + SUPPL_PMK_REC_PMK, s->pmk, s->pmk_len);
  suppl_pmk_rec_put(&r, SUPPL_PMK_REC_PMKID_LEN, SUPPL_PMKID_LEN);
  memcpy(r.b + SUPPL_PMK_REC_PMKID, s->mode.fils.pmkid, SUPPL_PMKID_LEN);
  _suppl_pmk_cache_add(&r);
  memset(&r, 0, sizeof r);
}
