// Roam candidate cache and candidate list.
//
// Cache: every scanned AP that passes the roam module's checks is offered
// with its score. An AP already cached by the running scan only raises its
// score; one from an older scan is parsed again in place. A new AP takes a
// free slot, or, with all 8 used, the entry that goes first (oldest scan,
// then lowest score), never one the running handoff has listed. The stored
// frame keeps the header, the fixed fields and the elements of the filter;
// each kept element adds its grade (0-2) to the entry's capability class.
// A frame without SSID or rates is not cached: its entry is emptied and
// goes first next time.
//
// List: the roam module saves its picks (from the cache) into the list; the
// sort orders them by RSSI category, class and RSSI, or by score when the
// score selection is on; the handoff walks the order.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/wlan_roam.h"

namespace {
enum : uint32_t {
  EID_SSID = 0, EID_RATES = 1, EID_BSS_LOAD = 11, EID_ERP = 42, EID_HT_CAP = 45, EID_EXT_RATES = 50,
  EID_HT_OP = 61, EID_VHT_CAP = 191, EID_VHT_OP = 192, EID_VENDOR = 221, EID_EXT = 255,
  EXT_ESP = 11,
  HT_CAP_LEN = 26, VHT_CAP_LEN = 12, BSS_LOAD_LEN = 5,
  FREQ_2G_MAX = 3000, FREQ_5G_CLASS = 4900,
  ESP_SHORT = 0x8000, ESP_REMAINING_SHORT = 0x200, ESP_FIELD = 3, ESP_FIELDS = 4,
  SCORE_SELECTION_OFF = 0xffffffff,
  CACHE_TRACE = 64,
};
// Element ids kept in the cache (255 only for extension id 11).
constexpr uint8_t kKeptIds[] = {0, 1, 3, 7, 11, 12, 32, 34, 42, 45, 48, 50, 54, 59, 61, 71, 127, 191, 192, 221, 244, 255};

// {OUI, type, subtype, any type, any subtype} of the vendor elements kept.
struct vendor_row {
  uint8_t oui[3];
  uint8_t type, subtype, any_type, any_subtype;
};
constexpr vendor_row kVendorRows[12] = {
    {{0x00, 0x50, 0xf2}, 2, 0, 0, 0}, {{0x00, 0x50, 0xf2}, 2, 1, 0, 0}, {{0x00, 0x50, 0xf2}, 1, 0, 0, 1},
    {{0x00, 0x40, 0x96}, 3, 0, 0, 1}, {{0x00, 0x0c, 0x43}, 0, 0, 1, 1}, {{0x50, 0x6f, 0x9a}, 0x16, 0, 0, 1},
    {{0x00, 0x10, 0x18}, 2, 0, 0, 1}, {{0x00, 0x90, 0x4c}, 4, 0, 0, 1}, {{0x50, 0x6f, 0x9a}, 0x1c, 0, 0, 1},
    {{0x00, 0x03, 0x7f}, 1, 0, 0, 1}, {{0x00, 0x03, 0x7f}, 1, 1, 0, 0},
};
constexpr uint32_t kVendorRowsUsed = 11;
constexpr uint8_t kOuiWmm[3] = {0x00, 0x50, 0xf2};
constexpr uint8_t kOuiBroadcom[3] = {0x00, 0x90, 0x4c};
constexpr uint8_t kBaWindows[8] = {1, 2, 4, 6, 8, 16, 32, 64};

struct cache_trace_rec {
  uint32_t when_ms;
  uint8_t index, is_new, added;
};
WLAN_BSS cache_trace_rec g_cache_trace[CACHE_TRACE];
WLAN_BSS uint32_t g_cache_trace_idx;

uint32_t bssid_hi(const uint8_t* b) { return (uint32_t)b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]; }
uint32_t bssid_lo(const uint8_t* b) { return (uint32_t)b[4] << 8 | b[5]; }

bool kept_id(uint8_t id) {
  for (uint8_t k : kKeptIds)
    if (k == id) return true;
  return false;
}

bool vendor_listed(const uint8_t* body, uint32_t len) {
  if (len < 4) return false;
  for (uint32_t i = 0; i < kVendorRowsUsed; ++i) {
    const vendor_row& v = kVendorRows[i];
    if (memcmp(body, v.oui, 3) != 0) continue;
    if (!v.any_type && body[3] != v.type) continue;
    if (!v.any_subtype && (len < 5 || body[4] != v.subtype)) continue;
    return true;
  }
  return false;
}

wlan_roam_ho_cfg* cfg_of(wlan_roam_vdev* r) { return &r->ho_cfg; }
uint32_t margin_of(const wlan_roam_vdev* r) {
  return (r->ho_cfg.flags & WLAN_ROAM_HO_F_5G_MARGIN) ? r->ho_cfg.sel_5g_margin : 0;
}

void free_entry_buf(wlan_roam_vdev* r, wlan_roam_cache_entry* e) {
  if (e->buf) wlan_roam_ie_buf_free(r->module, e->buf);
  e->buf = nullptr;
}

void wipe_fields(wlan_roam_cache_entry* e) {
  e->score = 0;
  memset(e->bssid, 0, sizeof e->bssid);
  e->flags = 0;
  e->cls = 0;
  memset(&e->chan, 0, sizeof e->chan);
  e->action = 0;
  e->added_ms = 0;
}

// Copies the frame's header, fixed fields and kept elements into the
// entry's buffer, grading them; false when SSID or rates are missing.
bool fill_frame(wlan_roam_vdev* r, wlan_roam_cache_entry* e, const wlan_roam_scan_entry* se) {
  const uint8_t* f = se->frame;
  const uint32_t n = se->frame_len;
  if (!f || n < WLAN_ROAM_MGMT_HDR_BYTES || n > WLAN_ROAM_CACHE_BUF_BYTES) return false;
  uint32_t cls = (se->freq > FREQ_5G_CLASS && (r->ho_cfg.flags & WLAN_ROAM_HO_F_5G_MARGIN)) ? 2 : 0;
  uint32_t out = 0;
  memcpy(e->buf, f, WLAN_ROAM_MGMT_HDR_BYTES);
  out = WLAN_ROAM_MGMT_HDR_BYTES;
  uint32_t pos = WLAN_ROAM_MGMT_HDR_BYTES;
  if (n >= WLAN_ROAM_MGMT_HDR_BYTES + WLAN_ROAM_FIXED_BYTES) {
    memcpy(e->buf + out, f + pos, WLAN_ROAM_FIXED_BYTES);
    out += WLAN_ROAM_FIXED_BYTES;
    pos += WLAN_ROAM_FIXED_BYTES;
  }
  wlan_roam_parse_ctx ctx = {};
  const uint32_t margin = margin_of(r);
  while (pos + 2 <= n) {
    const uint32_t elen = f[pos + 1];
    if (elen > n - pos - 2) {
      WLAN_MSG(MSG_LEGACY_ERROR, "roam cache: element %u of %u bytes runs past the frame end at %u", f[pos], elen, pos);
      break;
    }
    if (kept_id(f[pos])) {
      bool copy = false;
      cls += wlan_roam_parse_ie(f + pos, n - pos, margin, se->freq, &ctx, &copy);
      if (copy) {
        // The stored bytes never exceed the frame, which fits the buffer.
        memcpy(e->buf + out, f + pos, 2 + elen);
        out += 2 + elen;
      }
    }
    pos += 2 + elen;
  }
  if (out > WLAN_ROAM_CACHE_BUF_BYTES) cmnos_assert("wlan_roam_internal", "fill_frame", __LINE__);
  if (!ctx.ssid_seen || !ctx.rates_seen) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam cache: BSSID %08x%04x without %s", bssid_hi(se->bssid), bssid_lo(se->bssid),
             ctx.ssid_seen ? 1 : 0);
    return false;
  }
  e->cls = (uint8_t)cls;
  e->len = out;
  e->action = se->action;
  e->chan.freq = se->freq;
  e->chan.cfreq1 = se->freq;
  return true;
}

void trace(uint32_t index, uint32_t is_new, uint32_t added) {
  cache_trace_rec& t = g_cache_trace[g_cache_trace_idx++ % CACHE_TRACE];
  t = {cmnos_get_time_ms(), (uint8_t)index, (uint8_t)is_new, (uint8_t)added};
}

void list_delete_index(wlan_roam_cnd_list* list, uint32_t i) {
  const uint32_t last = (uint32_t)list->count - 1;
  if (i != last) list->c[i] = list->c[last];
  memset(&list->c[last], 0, sizeof list->c[last]);
  list->count = (uint8_t)last;
  if (list->next) list->next = (uint8_t)(list->next - 1);
}
}  // namespace

// ---- element grades ---------------------------------------------------------------

uint32_t wlan_roam_parse_esp(const uint8_t* body, uint32_t len, uint32_t* status, uint32_t* params) {
  if (len < ESP_FIELD) {
    if (status) *status = ESP_SHORT;
    return 0;
  }
  const uint8_t* field[4] = {};
  uint32_t bitmap = 0;
  for (uint32_t i = 0; i < ESP_FIELDS && (i + 1) * ESP_FIELD <= len; ++i) {
    const uint8_t* p = body + i * ESP_FIELD;
    field[p[0] & 3] = p;
    bitmap |= 1u << (p[0] & 3);
  }
  uint32_t ac = 0;
  if (field[1]) ac = 1;
  else if (field[2]) ac = 2;
  else if (field[3]) ac = 3;
  else if (!field[0]) return 0;
  const uint8_t* p = field[ac];
  const uint32_t pcnt = (uint32_t)p[1] * 100 / 255;
  WLAN_MSG(MSG_LEGACY_LOW, "ROAM_FRMPARSE_OCE_ESP_CAP esp_pcnt = %d, ac_index = %d, ac_bitmap = 0x%x acc_cat = %d", pcnt, ac,
           bitmap, ac);
  if (params && ac == 1) {
    params[0] = p[1];
    params[1] = (uint32_t)p[2] * 50;
    params[2] = kBaWindows[(p[0] >> 5) & 7];
  }
  return pcnt;
}

uint32_t wlan_roam_parse_vendor_ie(const uint8_t* ie, uint32_t remaining, uint32_t margin_5g, bool* copy) {
  const uint32_t len = ie[1];
  const uint8_t* body = ie + 2;
  *copy = vendor_listed(body, len);
  if (len >= 3 && memcmp(body, kOuiBroadcom, 3) == 0) {
    // Wrapped VHT capabilities: the VHT capabilities element follows the OUI and type.
    if (len >= 4 + 2 + VHT_CAP_LEN && body[4] == EID_VHT_CAP && body[5] >= VHT_CAP_LEN) return margin_5g ? 0 : 2;
    return 0;
  }
  if (len >= 7 && memcmp(body, kOuiWmm, 3) == 0 && body[3] == 2 && (body[4] == 0 || body[4] == 1)) {
    if (margin_5g) return 0;
    return (body[6] & 0x80) ? 2 : 1;  // bit 7 of the QoS information (element byte 8)
  }
  (void)remaining;
  return 0;
}

uint32_t wlan_roam_parse_ie(const uint8_t* ie, uint32_t remaining, uint32_t margin_5g, uint32_t freq,
                            wlan_roam_parse_ctx* ctx, bool* copy) {
  const uint32_t id = ie[0], len = ie[1];
  const uint8_t* body = ie + 2;
  *copy = true;
  switch (id) {
    case EID_SSID:
      *copy = len > 0;
      if (len) ctx->ssid_seen = 1;
      return 0;
    case EID_RATES:
    case EID_EXT_RATES:
      ctx->rates_seen = 1;
      if (freq < FREQ_2G_MAX && (id == EID_EXT_RATES || len > 4)) ctx->is_11g = 1;
      return 0;
    case EID_BSS_LOAD: {
      if (len < BSS_LOAD_LEN) {
        WLAN_MSG(MSG_LEGACY_ERROR, "roam cache: BSS load element of %u bytes", len);
        *copy = false;
        return 0;
      }
      const uint32_t stations = wlan_get_le16(body), util = body[2];
      const uint32_t u = util * 100 / 255;
      uint32_t free_pct = 100 - u;
      if (util * 100 > 20654) {
        if (stations > 2) free_pct = 100 / stations;
        else if (stations >= 1) free_pct = 20 / stations + 100 - u;
        else free_pct = 30;
      }
      return free_pct > 60 ? 2 : free_pct > 30 ? 1 : 0;
    }
    case EID_HT_CAP:
      if (len < HT_CAP_LEN) {
        *copy = false;
        return 0;
      }
      return margin_5g ? 0 : 1;
    case EID_VHT_CAP:
      if (len < VHT_CAP_LEN) {
        *copy = false;
        return 0;
      }
      return margin_5g ? 0 : 2;
    case EID_EXT: {
      if (len < 1 || body[0] != EXT_ESP) {
        *copy = false;
        return 0;
      }
      uint32_t status = 0;
      const uint32_t p = wlan_roam_parse_esp(body + 1, len - 1, &status, nullptr);
      if (status) {
        *copy = false;
        return 0;
      }
      return p > 60 ? 2 : p > 30 ? 1 : 0;
    }
    case EID_VENDOR: return wlan_roam_parse_vendor_ie(ie, remaining, margin_5g, copy);
    case EID_HT_OP:
    case EID_VHT_OP:
    case EID_ERP:
    default: return 0;
  }
}

// ---- cache ------------------------------------------------------------------------

wlan_roam_cache_entry* _wlan_roam_cnd_cache_get_entry_bssid(wlan_roam_cnd_cache* c, const uint8_t* bssid) {
  if (!c || !bssid) return nullptr;
  if (c->count > WLAN_ROAM_CACHE_ENTRIES) {
    cmnos_assert("wlan_roam_internal", "_wlan_roam_cnd_cache_get_entry_bssid", __LINE__);
    return nullptr;
  }
  for (uint32_t i = 0; i < c->count; ++i)
    if (c->e[i].len && memcmp(c->e[i].bssid, bssid, 6) == 0) return &c->e[i];
  return nullptr;
}

void wlan_roam_ho_cache_monitor(wlan_roam_cnd_cache* c) {
  int32_t best[2] = {-1, -1};  // [0] not listed, [1] listed
  for (uint32_t i = 0; i < WLAN_ROAM_CACHE_ENTRIES; ++i) {
    const wlan_roam_cache_entry& e = c->e[i];
    const uint32_t k = (e.flags & WLAN_ROAM_CACHE_F_LISTED) ? 1 : 0;
    if (best[k] < 0) {
      best[k] = (int32_t)i;
      continue;
    }
    const wlan_roam_cache_entry& b = c->e[best[k]];
    if (e.cookie < b.cookie || (e.cookie == b.cookie && e.score < b.score)) best[k] = (int32_t)i;
  }
  const uint32_t prev_cookie = c->min_cookie, prev_index = c->first;
  const uint32_t idx = (uint32_t)(best[0] >= 0 ? best[0] : best[1]);
  c->first = (uint8_t)idx;
  c->min_cookie = c->e[idx].cookie;
  c->min_score = c->e[idx].score;
  WLAN_MSG(MSG_LEGACY_LOW, "ROAM_HO_CACHE_MONITOR cookie=%d count=%d min_score=%d prev_min_cookie=%d", c->cur_cookie, c->count,
           c->min_score, prev_cookie);
  WLAN_MSG(MSG_LEGACY_LOW, "ROAM_HO_CACHE_MONITOR cur_min_cookie=%d prev_min_index=%d cur_min_index=%d", c->min_cookie,
           prev_index, idx);
}

void wlan_roam_ho_cache_unmark(wlan_roam_cnd_cache* c) {
  for (wlan_roam_cache_entry& e : c->e) e.flags &= (uint8_t)~WLAN_ROAM_CACHE_F_LISTED;
  wlan_roam_ho_cache_monitor(c);
}

void wlan_roam_ho_cache_clear(wlan_roam_vdev* r) {
  if (!r) return;
  for (wlan_roam_cache_entry& e : r->cache.e) free_entry_buf(r, &e);
  const uint16_t cookie = r->cache.cur_cookie;
  memset(&r->cache, 0, sizeof r->cache);
  r->cache.cur_cookie = cookie;
}

uint32_t wlan_roam_ho_cache_delete_bssid(wlan_roam_vdev* r, const uint8_t* bssid) {
  wlan_roam_cnd_cache* c = &r->cache;
  wlan_roam_cache_entry* e = _wlan_roam_cnd_cache_get_entry_bssid(c, bssid);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_CACHE_BSSID_DELETE_FAILED cache_count = %d, BSSID = 0x%08x%04x", c->count,
             bssid_hi(bssid), bssid_lo(bssid));
    return 0;
  }
  const uint32_t pos = (uint32_t)(e - c->e), last = (uint32_t)c->count - 1;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_CACHE_BSSID_DELETE pos = %d, cache_count = %d, BSSID = 0x%08x%04x", pos, c->count,
           bssid_hi(bssid), bssid_lo(bssid));
  free_entry_buf(r, e);
  if (pos != last) c->e[pos] = c->e[last];
  memset(&c->e[last], 0, sizeof c->e[last]);
  c->count = (uint8_t)last;
  wlan_roam_ho_cache_monitor(c);
  return 1;
}

uint32_t _wlan_roam_cnd_cache_add(wlan_roam_vdev* r, const wlan_roam_scan_entry* se, uint32_t score) {
  if (!r || !se) return 0;
  wlan_roam_cnd_cache* c = &r->cache;
  const wlan_roam_cache_entry& first = c->e[c->first];
  if (first.cookie == c->cur_cookie && first.len && score <= c->min_score) {
    WLAN_MSG(MSG_LEGACY_MED, "roam cache: BSSID %08x%04x score %d not above the lowest %d", bssid_hi(se->bssid),
             bssid_lo(se->bssid), score, c->min_score);
    return 0;
  }
  bool is_new = false;
  wlan_roam_cache_entry* e = _wlan_roam_cnd_cache_get_entry_bssid(c, se->bssid);
  if (e && e->cookie == c->cur_cookie) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_CND_CACHE_EXISTING bssid = %08x%04x cur_cookie = %d new_score = %d", bssid_hi(se->bssid),
             bssid_lo(se->bssid), c->cur_cookie, score);
    e->added_ms = cmnos_get_time_ms();
    if (score <= e->score) return 0;
    e->score = score;
    wlan_roam_ho_cache_monitor(c);
    return 1;
  }
  if (e) {
    e->len = 0;  // seen by an older scan: parsed again in place
  } else {
    if (c->count < WLAN_ROAM_CACHE_ENTRIES) {
      e = &c->e[c->count];
      c->count = (uint8_t)(c->count + 1);
    } else if (!((c->e[c->first].flags & WLAN_ROAM_CACHE_F_LISTED) && c->list_in_use)) {
      e = &c->e[c->first];
    }
    if (!e) {
      WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_CND_CACHE_NOT_AVAIL bssid = %08x%04x score = %d cache full and no available entry",
               bssid_hi(se->bssid), bssid_lo(se->bssid), score);
      return 0;
    }
    if (e->flags & WLAN_ROAM_CACHE_F_LISTED) wlan_roam_cnd_list_delete_entry_bssid(&r->cnd_list, e->bssid);
    is_new = true;
  }
  if (!e->buf) e->buf = wlan_roam_ie_buf_alloc(r->module);
  if (!e->buf) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam cache: no element buffer for BSSID %08x%04x", bssid_hi(se->bssid), bssid_lo(se->bssid));
    e->len = 0;
    wipe_fields(e);
    wlan_roam_ho_cache_monitor(c);
    return 0;
  }
  wipe_fields(e);
  e->len = 0;
  memcpy(e->bssid, se->bssid, 6);
  e->cookie = c->cur_cookie;
  e->score = score;
  if (se->ft) e->flags |= WLAN_ROAM_CACHE_F_FT;
  e->chan.freq = se->freq;
  e->added_ms = cmnos_get_time_ms();
  const bool ok = fill_frame(r, e, se);
  const uint32_t index = (uint32_t)(e - c->e);
  if (!ok) {
    e->len = 0;
    wipe_fields(e);
    e->cookie = c->min_cookie ? (uint16_t)(c->min_cookie - 1) : 0;
    wlan_roam_ho_cache_monitor(c);
    trace(index, is_new, 0);
    return 0;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_CACHE_ADD bssid=%08x%04x score=%d index=%d", bssid_hi(se->bssid), bssid_lo(se->bssid),
           score, index);
  wlan_roam_ho_cache_monitor(c);
  trace(index, is_new, 1);
  return 1;
}

// ---- candidate list ---------------------------------------------------------------

void wlan_roam_cnd_list_delete_entry_bssid(wlan_roam_cnd_list* list, const uint8_t* bssid) {
  if (!list || !bssid) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_CND_LIST_DELETE_ENTRY_INVALID pho 0x%x roam_cnd_addr 0x%x", list ? 1 : 0, bssid ? 1 : 0);
    cmnos_assert("wlan_roam_internal", "wlan_roam_cnd_list_delete_entry_bssid", __LINE__);
    return;
  }
  if (list->count > WLAN_ROAM_CANDIDATES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_CND_LIST_DELETE_ENTRY_WRONG_CND_COUNT %d -> ignore this", list->count);
    cmnos_assert("wlan_roam_internal", "wlan_roam_cnd_list_delete_entry_bssid", __LINE__);
    return;
  }
  for (uint32_t i = 0; i < list->count; ++i)
    if (memcmp(list->c[i].bssid, bssid, 6) == 0) {
      WLAN_MSG(MSG_LEGACY_MED, "ROAM_CND_LIST_DELETE_ENTRY bssid = %08x%04x index %d count %d", bssid_hi(bssid),
               bssid_lo(bssid), i, list->count);
      list_delete_index(list, i);
      return;
    }
}

uint32_t _wlan_roam_save_candidate(wlan_roam_vdev* r, const wlan_roam_scan_entry* se, uint32_t source) {
  if (!r || !se || !se->frame) return 0;
  wlan_roam_cnd_list* l = &r->cnd_list;
  for (uint32_t i = 0; i < l->count; ++i)
    if (memcmp(l->c[i].bssid, se->bssid, 6) == 0) {
      if (se->score > l->c[i].score) l->c[i].score = se->score;
      return 0;
    }
  wlan_roam_cache_entry* ce = _wlan_roam_cnd_cache_get_entry_bssid(&r->cache, se->bssid);
  if (!ce) {
    // Only cached APs are saved: the roam module adds before it saves.
    cmnos_assert("wlan_roam_internal", "_wlan_roam_save_candidate", __LINE__);
    return 0;
  }
  if (l->next >= WLAN_ROAM_CANDIDATES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: candidate list full, BSSID %08x%04x not saved", bssid_hi(se->bssid), bssid_lo(se->bssid));
    return 0;
  }
  const uint32_t idx = l->next;
  wlan_roam_candidate& c = l->c[idx];
  memset(&c, 0, sizeof c);
  memcpy(c.bssid, se->bssid, 6);
  c.source = source;
  c.score = se->score;
  c.alt_score = se->alt_score;
  c.se_byte = se->data_byte;
  c.se_word[0] = se->data_word[0];
  c.se_word[1] = se->data_word[1];
  ce->flags |= WLAN_ROAM_CACHE_F_LISTED;
  wlan_roam_ho_cache_monitor(&r->cache);
  c.cls = ce->cls;
  if (ce->flags & WLAN_ROAM_CACHE_F_FT) c.flags |= WLAN_ROAM_CND_F_FT;
  c.chan = ce->chan;
  c.chan.freq = se->freq ? se->freq : ce->chan.freq;
  c.rssi = se->rssi <= 95 ? (uint8_t)(96 - se->rssi) : (uint8_t)(se->rssi - 96);
  const wlan_vdev* v = r->vdev;
  if (v && (se->ssid_len != v->ssid_len || memcmp(se->ssid, v->ssid, se->ssid_len < 32 ? se->ssid_len : 32) != 0))
    c.flags |= WLAN_ROAM_CND_F_SSID_DIFFERS;
  if (se->sae_single_pmk) c.flags |= WLAN_ROAM_CND_F_SAE_SINGLE_PMK;
  if (se->has_mdid) memcpy(c.mdid, se->mdid, 2);
  if (v && v->chan && memcmp(v->chan->bssid, se->bssid, 6) == 0) c.flags |= WLAN_ROAM_CND_F_CURRENT_AP | WLAN_ROAM_CND_F_RESTART_USED;
  if (margin_of(r) && (l->best_rssi == 0 || c.rssi < l->best_rssi)) l->best_rssi = c.rssi;
  c.option = ce->action;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_SAVE_CANDIDATE  idx = %d bssid = %08x%04x rssi = -%d dBm", idx, bssid_hi(c.bssid),
           bssid_lo(c.bssid), c.rssi);
  if (l->count < WLAN_ROAM_CANDIDATES) {
    l->next = (uint8_t)(l->next + 1);
    l->count = (uint8_t)(l->count + 1);
  }
  return 1;
}

void wlan_roam_ho_set_rssi_categories(wlan_roam_ho_cfg* cfg, uint32_t gap, uint32_t margin_5g) {
  cfg->cat_gap = (uint8_t)(gap ? gap : WLAN_ROAM_RSSI_CAT_GAP_DEFAULT);
  cfg->sel_5g_margin = (uint8_t)margin_5g;
  if (margin_5g)
    cfg->flags |= WLAN_ROAM_HO_F_5G_MARGIN;
  else
    cfg->flags &= ~WLAN_ROAM_HO_F_5G_MARGIN;
  for (uint32_t i = 0; i < WLAN_ROAM_RSSI_CATS; ++i) {
    cfg->cat[i] = (uint8_t)i;
    cfg->thresh[i] = margin_5g ? 0 : (uint8_t)(WLAN_ROAM_RSSI_CAT_BASE + cfg->cat_gap * i);
  }
}

uint32_t wlan_roam_rssi_category(const wlan_roam_ho_cfg* cfg, uint32_t m) {
  for (uint32_t i = 0; i < WLAN_ROAM_RSSI_CATS; ++i)
    if ((int8_t)cfg->thresh[i] > (int8_t)(uint8_t)m) return WLAN_ROAM_RSSI_CATS - 1 - i;
  return 0;
}

bool _wlan_roam_is_better_cnd(const wlan_roam_vdev* r, const wlan_roam_cnd_list* l, uint32_t i, uint32_t j) {
  if (!l) {
    cmnos_assert("wlan_roam_internal", "_wlan_roam_is_better_cnd", __LINE__);
    return false;
  }
  const wlan_roam_candidate& a = l->c[i];
  const wlan_roam_candidate& b = l->c[j];
  if (r->score_params[0] == SCORE_SELECTION_OFF) {
    if (i == j) return true;
    if (a.rssi_cat != b.rssi_cat) return a.rssi_cat > b.rssi_cat;
    if (a.cls != b.cls) return a.cls > b.cls;
    if (a.rssi != b.rssi) return a.rssi < b.rssi;
    return i >= j;
  }
  if (a.score != b.score) return a.score > b.score;
  return i >= j;
}

void _wlan_roam_sort_candidates(wlan_roam_vdev* r, uint32_t invoked_by_host) {
  if (!r || (r->module && r->vdev && r->module->ho.roaming == r)) return;
  wlan_roam_cnd_list* l = &r->cnd_list;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_SORT_CANDIDATE total_candidate = %d best_urssi = %d invoke=%d", l->count, l->best_rssi,
           invoked_by_host);
  memset(l->order, WLAN_ROAM_ORDER_NONE, sizeof l->order);
  if (l->count > WLAN_ROAM_CANDIDATES) {
    cmnos_assert("wlan_roam_internal", "_wlan_roam_sort_candidates", __LINE__);
    return;
  }
  wlan_roam_ho_cfg* cfg = cfg_of(r);
  if (margin_of(r))
    for (uint32_t i = 0; i < WLAN_ROAM_RSSI_CATS; ++i)
      cfg->thresh[i] = (uint8_t)(l->best_rssi + cfg->sel_5g_margin + cfg->cat_gap * i);
  for (uint32_t i = 0; i < l->count; ++i) {
    wlan_roam_candidate& c = l->c[i];
    uint32_t m = c.rssi;
    // A preferred BSSID counts its preference against the RSSI magnitude.
    for (uint32_t k = 0; k < r->pref_count; ++k)
      if (memcmp(r->pref_bssid[k], c.bssid, 6) == 0) m = m > r->pref_value[k] ? m - r->pref_value[k] : 0;
    c.rssi_cat = (uint8_t)wlan_roam_rssi_category(cfg, m);
  }
  // Insertion by "strictly better": an earlier candidate keeps its place on a tie.
  uint32_t n = 0;
  for (uint32_t i = 0; i < l->count; ++i) {
    uint32_t at = n;
    while (at > 0 && _wlan_roam_is_better_cnd(r, l, i, l->order[at - 1]) &&
           !_wlan_roam_is_better_cnd(r, l, l->order[at - 1], i))
      --at;
    for (uint32_t k = n; k > at; --k) l->order[k] = l->order[k - 1];
    l->order[at] = (uint8_t)i;
    ++n;
  }
  for (uint32_t k = 0; k < n; ++k) l->c[l->order[k]].pos = (uint8_t)k;
}

wlan_roam_candidate* wlan_roam_ho_best_candidate(wlan_roam_cnd_list* l) {
  if (!l || l->count == 0 || l->order[0] >= WLAN_ROAM_CANDIDATES) return nullptr;
  return &l->c[l->order[0]];
}

wlan_roam_candidate* wlan_roam_ho_next_candidate(wlan_roam_cnd_list* l) {
  if (!l) return nullptr;
  for (uint32_t k = 0; k < l->count && k < WLAN_ROAM_CANDIDATES; ++k) {
    const uint32_t i = l->order[k];
    if (i >= WLAN_ROAM_CANDIDATES) break;
    if (!(l->c[i].flags & WLAN_ROAM_CND_F_TRIED)) return &l->c[i];
  }
  return nullptr;
}

void wlan_roam_ho_clear_candidates(wlan_roam_cnd_list* l) {
  if (!l) return;
  memset(l, 0, sizeof *l);
  memset(l->order, WLAN_ROAM_ORDER_NONE, sizeof l->order);
}
