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

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "wlan/conn/wlan_11k_offload.h"
#include "wlan/conn/wlan_btm_offload.h"
#include "wlan/conn/wlan_mlme_phymode.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/device/obj/wlan_vdev_pause.h"
#include "wlan/roam/wlan_roam.h"
#include "wlan/roam/wlan_roam_prof.h"

namespace {
// The capability and BSS load lengths are minimum body sizes: wlan_roam_parse_ie gives a shorter
// element grade 0 and keeps it out of the stored frame. FREQ_2G_MAX separates the bands in the
// rate, score and channel-list tests, while FREQ_5G_CLASS is the separate bound above which a
// frame may start with a class of 2.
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
  // The two any columns are wildcards. With any_subtype set, an element of OUI and type alone (4
  // bytes) can match; without it the subtype byte has to be present, so the body needs at least 5
  // bytes.
  uint8_t type, subtype, any_type, any_subtype;
};
constexpr vendor_row kVendorRows[12] = {
    {{0x00, 0x50, 0xf2}, 2, 0, 0, 0}, {{0x00, 0x50, 0xf2}, 2, 1, 0, 0}, {{0x00, 0x50, 0xf2}, 1, 0, 0, 1},
    {{0x00, 0x40, 0x96}, 3, 0, 0, 1}, {{0x00, 0x0c, 0x43}, 0, 0, 1, 1}, {{0x50, 0x6f, 0x9a}, 0x16, 0, 0, 1},
    {{0x00, 0x10, 0x18}, 2, 0, 0, 1}, {{0x00, 0x90, 0x4c}, 4, 0, 0, 1}, {{0x50, 0x6f, 0x9a}, 0x1c, 0, 0, 1},
    {{0x00, 0x03, 0x7f}, 1, 0, 0, 1}, {{0x00, 0x03, 0x7f}, 1, 1, 0, 0},
};
// The array has 12 places but 11 are filled, and the last is zero-initialised. A loop over the
// whole array would accept a vendor element whose body starts with five zero bytes, so searches
// stop at this count. Raise it together with a new row.
constexpr uint32_t kVendorRowsUsed = 11;
constexpr uint8_t kOuiWmm[3] = {0x00, 0x50, 0xf2};
constexpr uint8_t kOuiBroadcom[3] = {0x00, 0x90, 0x4c};
// Indexed by bits 5 to 7 of an ESP field's first byte, so eight entries are needed to cover each
// possible index. Index 5, for example, gives a block-ack window of 16 frames.
constexpr uint8_t kBaWindows[8] = {1, 2, 4, 6, 8, 16, 32, 64};

// One line of the cache's history: the entry touched, whether the AP took a new slot, and whether
// its frame was kept. Refusals before the frame is parsed leave no record.
struct cache_trace_rec {
  uint32_t when_ms;
  uint8_t index, is_new, added;
};
WLAN_BSS cache_trace_rec g_cache_trace[CACHE_TRACE];
// Free-running count of trace records; the slot is this value modulo 64. Since 64 divides 2^32,
// the ring stays continuous when the counter wraps.
WLAN_BSS uint32_t g_cache_trace_idx;

// The first byte is widened before its shift, because an int shifted by 24 would overflow for
// values from 0x80 up. The two halves are made for the %08x%04x logs: 02:11:22:33:44:55 gives
// 0x02112233 and 0x4455.
uint32_t bssid_hi(const uint8_t* b) { return (uint32_t)b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]; }
uint32_t bssid_lo(const uint8_t* b) { return (uint32_t)b[4] << 8 | b[5]; }

// This is the first of two gates. An id found here is passed to wlan_roam_parse_ie, which can
// still refuse the copy, for instance when a capability element is too short.
bool kept_id(uint8_t id) {
  for (uint8_t k : kKeptIds)
    if (k == id) return true;
  return false;
}

bool vendor_listed(const uint8_t* body, uint32_t len) {
  // Four bytes cover the OUI and the type, which the comparisons below read without a further
  // check; the subtype has its own length test.
  if (len < 4) return false;
  for (uint32_t i = 0; i < kVendorRowsUsed; ++i) {
    const vendor_row& v = kVendorRows[i];
    if (memcmp(body, v.oui, 3) != 0) continue;
    // A mismatch moves on to the next row instead of ending the search, because several rows share
    // an OUI and differ in type or subtype.
    if (!v.any_type && body[3] != v.type) continue;
    if (!v.any_subtype && (len < 5 || body[4] != v.subtype)) continue;
    return true;
  }
  return false;
}

wlan_roam_ho_cfg* cfg_of(wlan_roam_vdev* r) { return &r->ho_cfg; }
// Gives 0 while the 5 GHz margin flag is off, even if a margin value is still stored. Callers
// treat a nonzero result as the switch for the margin mode, in which HT, VHT and WMM grades are
// dropped and the RSSI thresholds follow the best candidate.
uint32_t margin_of(const wlan_roam_vdev* r) {
  return (r->ho_cfg.flags & WLAN_ROAM_HO_F_5G_MARGIN) ? r->ho_cfg.sel_5g_margin : 0;
}

// The element buffer belongs to the cache entry and comes from the module's allocator. Clearing
// the pointer makes a second call harmless and lets _wlan_roam_cnd_cache_add see that a new buffer
// is needed.
void free_entry_buf(wlan_roam_vdev* r, wlan_roam_cache_entry* e) {
  if (e->buf) wlan_roam_ie_buf_free(r->module, e->buf);
  e->buf = nullptr;
}

// Leaves buf, len and cookie alone. The buffer is reused for the next frame, and the caller has to
// set len and cookie itself, since the right stamp differs between a fresh entry and one that is
// emptied after a failure.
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
  // The upper bound carries the whole copy below: kept elements are a subset of the frame's bytes,
  // so a frame that fits the buffer cannot overfill it. A frame shorter than its header is refused
  // before anything is written.
  if (!f || n < WLAN_ROAM_MGMT_HDR_BYTES || n > WLAN_ROAM_CACHE_BUF_BYTES) return false;
  // In margin mode a frame above 4900 MHz starts at class 2, which stands in for the HT, VHT and
  // WMM grades that the same mode sets to 0. Otherwise the class is built from the element grades
  // alone.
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
    // The loop condition guarantees two bytes at pos, so the subtraction cannot wrap. An
    // overrunning element ends the walk but does not refuse the frame: the elements before it
    // count, and the frame is kept if they included SSID and rates.
    if (elen > n - pos - 2) {
      WLAN_MSG(MSG_LEGACY_ERROR, "roam cache: element %u of %u bytes runs past the frame end at %u", f[pos], elen, pos);
      break;
    }
    // Elements outside the list are stepped over without being graded, so they affect neither the
    // class nor the ssid_seen and rates_seen marks tested at the end.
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
  // The class is the sum of the grades. Without the margin mode, HT capabilities (1), VHT
  // capabilities (2), WMM with bit 7 of its QoS information set (2) and a BSS load of 51/255 (20 %
  // busy, 80 % free, grade 2) give 7.
  e->cls = (uint8_t)cls;
  e->len = out;
  e->action = se->action;
  e->chan.freq = se->freq;
  e->chan.cfreq1 = se->freq;
  return true;
}

// The slot is taken before the counter moves on, so the newest record sits just below
// g_cache_trace_idx, and the 65th record overwrites the first.
void trace(uint32_t index, uint32_t is_new, uint32_t added) {
  cache_trace_rec& t = g_cache_trace[g_cache_trace_idx++ % CACHE_TRACE];
  t = {cmnos_get_time_ms(), (uint8_t)index, (uint8_t)is_new, (uint8_t)added};
}

// Needs i below count, and so at least one record, because last is count minus 1. The last record
// fills the gap, so positions change, and the order array holds positions: it is rebuilt by
// _wlan_roam_sort_candidates before the list is walked again.
void list_delete_index(wlan_roam_cnd_list* list, uint32_t i) {
  const uint32_t last = (uint32_t)list->count - 1;
  if (i != last) list->c[i] = list->c[last];
  memset(&list->c[last], 0, sizeof list->c[last]);
  list->count = (uint8_t)last;
  // next is the slot the following save uses, so it moves down with count; the test keeps it from
  // wrapping below 0.
  if (list->next) list->next = (uint8_t)(list->next - 1);
}
// An invoke's channel, BSSID or frame count as its lists hold it (at most 8).
uint32_t invoke_count(uint32_t n) { return n > WLAN_ROAM_INVOKE_MAX ? (uint32_t)WLAN_ROAM_INVOKE_MAX : n; }

// The candidate list's entry of a checked candidate, with the frame it keeps.
wlan_roam_scan_entry scan_entry_of(const wlan_roam_cnd_rec& rec, const uint8_t* frame, uint32_t frame_len) {
  wlan_roam_scan_entry se{};
  memcpy(se.bssid, rec.bssid, 6);
  se.frame = frame;
  se.frame_len = frame_len;
  se.freq = rec.freq;
  se.rssi = (uint8_t)rec.rssi;
  se.score = (int32_t)rec.score;
  // The record must come from wlan_roam_parse_candidate, which accepts a frame only with an SSID
  // element of at most WLAN_ROAM_SSID_MAX bytes. That makes both the pointer and the copy length
  // valid here.
  se.ssid_len = rec.ssid[1];
  memcpy(se.ssid, rec.ssid + 2, rec.ssid[1]);
  // The mobility domain id is the first two bytes of the element. A shorter element leaves
  // has_mdid at 0 from the initialisation, and _wlan_roam_save_candidate then copies no id.
  if (rec.mde && rec.mde[1] >= 2) {
    se.has_mdid = 1;
    memcpy(se.mdid, rec.mde + 2, 2);
  }
  return se;
}
}  // namespace

// ---- element grades ---------------------------------------------------------------

uint32_t wlan_roam_parse_esp(const uint8_t* body, uint32_t len, uint32_t* status, uint32_t* params) {
  // status is written only on this failure, so callers set it to 0 before the call and test it
  // afterwards. A result of 0 with status 0 means that the AP really announces no air time.
  if (len < ESP_FIELD) {
    if (status) *status = ESP_SHORT;
    return 0;
  }
  const uint8_t* field[4] = {};
  uint32_t bitmap = 0;
  // Takes whole 3-byte fields, four at most; one or two trailing bytes are ignored. A body of 7
  // bytes yields two fields.
  for (uint32_t i = 0; i < ESP_FIELDS && (i + 1) * ESP_FIELD <= len; ++i) {
    const uint8_t* p = body + i * ESP_FIELD;
    // The low two bits of a field's first byte are its access category. If a category appears
    // twice the later field is used.
    field[p[0] & 3] = p;
    bitmap |= 1u << (p[0] & 3);
  }
  // The order of choice is category 1, then 2, then 3, and 0 as the last resort; ac keeps its 0
  // when only field[0] was found. Since at least one field was read, p below points into the body.
  uint32_t ac = 0;
  if (field[1]) ac = 1;
  else if (field[2]) ac = 2;
  else if (field[3]) ac = 3;
  else if (!field[0]) return 0;
  const uint8_t* p = field[ac];
  // The air time fraction is a byte of 255ths: 128 becomes 50 percent. The callers that want a
  // load use 100 minus this value.
  const uint32_t pcnt = (uint32_t)p[1] * 100 / 255;
  WLAN_MSG(MSG_LEGACY_LOW, "ROAM_FRMPARSE_OCE_ESP_CAP esp_pcnt = %d, ac_index = %d, ac_bitmap = 0x%x acc_cat = %d", pcnt, ac,
           bitmap, ac);
  // The detailed parameters are filled for category 1 alone, so a caller that passes params must
  // initialise them for the other cases. The duration byte counts units of 50 microseconds.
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
  // The result is returned here for this OUI whatever the type, so the WMM test below does not see
  // it. The copy decision above has already been made from the vendor table and does not depend on
  // the grade.
  if (len >= 3 && memcmp(body, kOuiBroadcom, 3) == 0) {
    // Wrapped VHT capabilities: the VHT capabilities element follows the OUI and type.
    if (len >= 4 + 2 + VHT_CAP_LEN && body[4] == EID_VHT_CAP && body[5] >= VHT_CAP_LEN) return margin_5g ? 0 : 2;
    return 0;
  }
  // Seven body bytes are needed because the QoS information is at body[6]. Subtype 0 is the WMM
  // information element and 1 the parameter element; both carry that byte at the same place.
  if (len >= 7 && memcmp(body, kOuiWmm, 3) == 0 && body[3] == 2 && (body[4] == 0 || body[4] == 1)) {
    if (margin_5g) return 0;
    return (body[6] & 0x80) ? 2 : 1;  // bit 7 of the QoS information (element byte 8)
  }
  (void)remaining;
  return 0;
}

uint32_t wlan_roam_parse_ie(const uint8_t* ie, uint32_t remaining, uint32_t margin_5g, uint32_t freq,
                            wlan_roam_parse_ctx* ctx, bool* copy) {
  // Reads here are bounded by the element's own length byte. The caller must have checked that the
  // element fits the frame, as remaining is merely handed to the vendor case, which does not use
  // it.
  const uint32_t id = ie[0], len = ie[1];
  const uint8_t* body = ie + 2;
  *copy = true;
  switch (id) {
    case EID_SSID:
      *copy = len > 0;
      // An SSID element of length 0, as a hidden network sends it, leaves ssid_seen clear and is
      // not copied. A frame with no other SSID element is then refused by fill_frame.
      if (len) ctx->ssid_seen = 1;
      return 0;
    case EID_RATES:
    case EID_EXT_RATES:
      // Either rates element satisfies the requirement. On 2.4 GHz an extended rates element, or
      // more than four rates, marks an 802.11g AP, because 802.11b defines just four rates.
      ctx->rates_seen = 1;
      if (freq < FREQ_2G_MAX && (id == EID_EXT_RATES || len > 4)) ctx->is_11g = 1;
      return 0;
    case EID_BSS_LOAD: {
      if (len < BSS_LOAD_LEN) {
        WLAN_MSG(MSG_LEGACY_ERROR, "roam cache: BSS load element of %u bytes", len);
        *copy = false;
        return 0;
      }
      // The body holds a little-endian station count followed by the channel utilisation in
      // 255ths. Utilisation 128 gives u = 50 and 50 percent free, which is grade 1.
      const uint32_t stations = wlan_get_le16(body), util = body[2];
      const uint32_t u = util * 100 / 255;
      uint32_t free_pct = 100 - u;
      // The bound is passed from utilisation 207 up (207 * 100 = 20700), about 81 percent. From
      // there the station count decides how much of the channel a newcomer can expect.
      if (util * 100 > 20654) {
        // At utilisation 210 (u = 82), five stations leave 100 / 5 = 20, grade 0, while one
        // station leaves 20 + 100 - 82 = 38, grade 1. A busy channel without stations counts as 30
        // percent free and gets grade 0.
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
      // The margin mode drops this grade. Otherwise HT support adds 1 and VHT support 2, so an AP
      // with both gains 3.
      return margin_5g ? 0 : 1;
    case EID_VHT_CAP:
      if (len < VHT_CAP_LEN) {
        *copy = false;
        return 0;
      }
      return margin_5g ? 0 : 2;
    case EID_EXT: {
      // Extension elements share one id and are told apart by the first body byte. Others than the
      // ESP element are turned away here although kept_id let them in.
      if (len < 1 || body[0] != EXT_ESP) {
        *copy = false;
        return 0;
      }
      uint32_t status = 0;
      // The extension id byte is skipped, so the fields start at body + 1 and the length shrinks
      // by one. The length test above keeps len - 1 from wrapping.
      const uint32_t p = wlan_roam_parse_esp(body + 1, len - 1, &status, nullptr);
      if (status) {
        *copy = false;
        return 0;
      }
      return p > 60 ? 2 : p > 30 ? 1 : 0;
    }
    case EID_VENDOR: return wlan_roam_parse_vendor_ie(ie, remaining, margin_5g, copy);
    // These elements are stored, because copy stays true, but add nothing to the class. The other
    // kept ids without a case of their own end in the default with the same result.
    case EID_HT_OP:
    case EID_VHT_OP:
    case EID_ERP:
    default: return 0;
  }
}

// ---- cache ------------------------------------------------------------------------

wlan_roam_cache_entry* _wlan_roam_cnd_cache_get_entry_bssid(wlan_roam_cnd_cache* c, const uint8_t* bssid) {
  if (!c || !bssid) return nullptr;
  // count limits the loop below, so a value above the array size would read past the entries. The
  // check turns it into an assert and a miss.
  if (c->count > WLAN_ROAM_CACHE_ENTRIES) {
    cmnos_assert("wlan_roam_internal", "_wlan_roam_cnd_cache_get_entry_bssid", __LINE__);
    return nullptr;
  }
  // Entries emptied after a failed parse still occupy a slot below count but have len 0. They are
  // passed over here, so a caller gets an entry only when it holds a frame.
  for (uint32_t i = 0; i < c->count; ++i)
    if (c->e[i].len && memcmp(c->e[i].bssid, bssid, 6) == 0) return &c->e[i];
  return nullptr;
}

void wlan_roam_ho_cache_monitor(wlan_roam_cnd_cache* c) {
  // Two minimums are kept side by side because a listed entry should give way only when no
  // unlisted one exists. -1 marks a group with no entry yet.
  int32_t best[2] = {-1, -1};  // [0] not listed, [1] listed
  for (uint32_t i = 0; i < WLAN_ROAM_CACHE_ENTRIES; ++i) {
    const wlan_roam_cache_entry& e = c->e[i];
    const uint32_t k = (e.flags & WLAN_ROAM_CACHE_F_LISTED) ? 1 : 0;
    if (best[k] < 0) {
      best[k] = (int32_t)i;
      continue;
    }
    const wlan_roam_cache_entry& b = c->e[best[k]];
    // The older stamp goes first and the lower score breaks the tie. For stamp/score pairs 5/40,
    // 4/90 and 4/70 the third entry is chosen. The strict comparison keeps the lower index when
    // both are equal.
    if (e.cookie < b.cookie || (e.cookie == b.cookie && e.score < b.score)) best[k] = (int32_t)i;
  }
  const uint32_t prev_cookie = c->min_cookie, prev_index = c->first;
  // Each of the eight entries falls in one of the two groups, so at least one minimum is set and
  // idx is a valid index.
  const uint32_t idx = (uint32_t)(best[0] >= 0 ? best[0] : best[1]);
  // _wlan_roam_cnd_cache_add relies on these three fields instead of searching again. Whatever
  // changes an entry's stamp, score or listed mark has to run this function afterwards, or the
  // wrong entry is replaced.
  c->first = (uint8_t)idx;
  c->min_cookie = c->e[idx].cookie;
  c->min_score = c->e[idx].score;
  WLAN_MSG(MSG_LEGACY_LOW, "ROAM_HO_CACHE_MONITOR cookie=%d count=%d min_score=%d prev_min_cookie=%d", c->cur_cookie, c->count,
           c->min_score, prev_cookie);
  WLAN_MSG(MSG_LEGACY_LOW, "ROAM_HO_CACHE_MONITOR cur_min_cookie=%d prev_min_index=%d cur_min_index=%d", c->min_cookie,
           prev_index, idx);
}

// Run when a new candidate list is begun for an invoke. The marks of the old list must go first,
// and the choice of the next entry to replace depends on them, so it is made again here.
void wlan_roam_ho_cache_unmark(wlan_roam_cnd_cache* c) {
  for (wlan_roam_cache_entry& e : c->e) e.flags &= (uint8_t)~WLAN_ROAM_CACHE_F_LISTED;
  wlan_roam_ho_cache_monitor(c);
}

void wlan_roam_ho_cache_clear(wlan_roam_vdev* r) {
  if (!r) return;
  // The buffers go back before the memset below, which erases the only pointers to them.
  for (wlan_roam_cache_entry& e : r->cache.e) free_entry_buf(r, &e);
  // The scan stamp survives the clearing. New entries are stamped from it, so restarting it at 0
  // would make them equal to empty slots, whose stamp is also 0.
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
  // The buffer is released before the last entry is copied over this one, since the copy replaces
  // the buf pointer.
  free_entry_buf(r, e);
  // Used entries stay packed at the front because lookups stop at count. The copy moves the last
  // entry's buffer pointer too, and clearing the old place then leaves the buffer with one owner.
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
  // If the entry next to go carries the running scan's stamp and holds a frame, no older one is
  // ready to give way, and an AP has to beat its score. With min_score 40 an offer of 40 is
  // refused and 41 goes on. The test comes first and so applies to APs already cached as well.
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
    // The sighting time is refreshed above even when the score does not rise. A return of 0 here
    // says that nothing improved, though the AP is in the cache.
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
      // The slot counts as used from here on, even if the buffer or the parse fails later. Such an
      // entry keeps len 0, which hides it from lookups and makes it easy to replace.
      c->count = (uint8_t)(c->count + 1);
    } else if (!((c->e[c->first].flags & WLAN_ROAM_CACHE_F_LISTED) && c->list_in_use)) {
      e = &c->e[c->first];
    }
    // Reached with no entry when the cache is full and the one next to go is listed while the list
    // is in use. Replacing it would take the frame from a candidate the handoff may still need.
    if (!e) {
      WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_CND_CACHE_NOT_AVAIL bssid = %08x%04x score = %d cache full and no available entry",
               bssid_hi(se->bssid), bssid_lo(se->bssid), score);
      return 0;
    }
    // A listed entry that is replaced must leave the candidate list as well, because a candidate
    // is backed by its cache entry. e->bssid is still the old AP's address here; the wipe further
    // down erases it.
    if (e->flags & WLAN_ROAM_CACHE_F_LISTED) wlan_roam_cnd_list_delete_entry_bssid(&r->cnd_list, e->bssid);
    is_new = true;
  }
  // A reused entry keeps its buffer, so an allocation is made the first time a slot is filled or
  // after the buffer was freed.
  if (!e->buf) e->buf = wlan_roam_ie_buf_alloc(r->module);
  if (!e->buf) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam cache: no element buffer for BSSID %08x%04x", bssid_hi(se->bssid), bssid_lo(se->bssid));
    // Without a buffer the entry is emptied rather than left half valid. The monitor runs again
    // because score and flags have changed.
    e->len = 0;
    wipe_fields(e);
    wlan_roam_ho_cache_monitor(c);
    return 0;
  }
  // The wipe comes before the new values because it clears the address, score, flags and time set
  // next. len stays 0 until fill_frame succeeds.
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
    // Stamping the emptied entry one below the lowest puts it at the front of the queue: with
    // min_cookie 7 it gets 6. At 0 there is nothing lower, and its score of 0 has to decide.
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
  // The loop below trusts count as its bound, so a value beyond the array is reported and the list
  // is left as it is.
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
      // Stopping at the first match is enough, since _wlan_roam_save_candidate does not enter a
      // BSSID twice. It also avoids going on with an index whose record has just been replaced.
      return;
    }
}

uint32_t _wlan_roam_save_candidate(wlan_roam_vdev* r, const wlan_roam_scan_entry* se, uint32_t source) {
  if (!r || !se || !se->frame) return 0;
  wlan_roam_cnd_list* l = &r->cnd_list;
  for (uint32_t i = 0; i < l->count; ++i)
    if (memcmp(l->c[i].bssid, se->bssid, 6) == 0) {
      // A repeated AP can raise its stored score but returns 0, like a real refusal. A caller that
      // needs to know whether the AP is listed searches the list itself, as wlan_roam_bcn_prb_rx
      // does.
      if (se->score > l->c[i].score) l->c[i].score = se->score;
      return 0;
    }
  wlan_roam_cache_entry* ce = _wlan_roam_cnd_cache_get_entry_bssid(&r->cache, se->bssid);
  if (!ce) {
    // Only cached APs are saved: the roam module adds before it saves.
    cmnos_assert("wlan_roam_internal", "_wlan_roam_save_candidate", __LINE__);
    return 0;
  }
  // next is the index written below, so this test is the bounds check for the list.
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
  // The mark protects the cache entry while the list is in use. The monitor runs straight after it
  // so that the next entry to be replaced is picked with the mark in view.
  ce->flags |= WLAN_ROAM_CACHE_F_LISTED;
  wlan_roam_ho_cache_monitor(&r->cache);
  c.cls = ce->cls;
  if (ce->flags & WLAN_ROAM_CACHE_F_FT) c.flags |= WLAN_ROAM_CND_F_FT;
  c.chan = ce->chan;
  // The frequency the frame was reported with takes precedence; the cached one fills in when the
  // caller has none.
  c.chan.freq = se->freq ? se->freq : ce->chan.freq;
  // The list keeps a magnitude, not the scan's scale: 40 becomes 56, that is -56 dBm, and a
  // smaller number is the stronger signal. From 96 up the sign turns over and 96 itself gives 0.
  c.rssi = se->rssi <= 95 ? (uint8_t)(96 - se->rssi) : (uint8_t)(se->rssi - 96);
  // The lengths are compared first, so the memcmp runs on equal lengths and is capped at 32 bytes.
  // A difference does not refuse the AP, it merely sets a flag for later stages.
  const wlan_vdev* v = r->vdev;
  if (v && (se->ssid_len != v->ssid_len || memcmp(se->ssid, v->ssid, se->ssid_len < 32 ? se->ssid_len : 32) != 0))
    c.flags |= WLAN_ROAM_CND_F_SSID_DIFFERS;
  if (se->sae_single_pmk) c.flags |= WLAN_ROAM_CND_F_SAE_SINGLE_PMK;
  if (se->has_mdid) memcpy(c.mdid, se->mdid, 2);
  if (v && v->chan && memcmp(v->chan->bssid, se->bssid, 6) == 0) c.flags |= WLAN_ROAM_CND_F_CURRENT_AP | WLAN_ROAM_CND_F_RESTART_USED;
  // Tracks the smallest magnitude, the strongest candidate, in margin mode; 0 means none yet. The
  // sort builds its category thresholds from this value.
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
  // A gap of 0 selects the default, as equal thresholds would put the candidates into hardly any
  // distinct categories.
  cfg->cat_gap = (uint8_t)(gap ? gap : WLAN_ROAM_RSSI_CAT_GAP_DEFAULT);
  cfg->sel_5g_margin = (uint8_t)margin_5g;
  if (margin_5g)
    cfg->flags |= WLAN_ROAM_HO_F_5G_MARGIN;
  else
    cfg->flags &= ~WLAN_ROAM_HO_F_5G_MARGIN;
  for (uint32_t i = 0; i < WLAN_ROAM_RSSI_CATS; ++i) {
    // In margin mode the thresholds stay 0 here, because they depend on the best candidate and are
    // worked out by the sort. Otherwise they rise from the base by one gap per step and stay
    // fixed.
    cfg->cat[i] = (uint8_t)i;
    cfg->thresh[i] = margin_5g ? 0 : (uint8_t)(WLAN_ROAM_RSSI_CAT_BASE + cfg->cat_gap * i);
  }
}

uint32_t wlan_roam_rssi_category(const wlan_roam_ho_cfg* cfg, uint32_t m) {
  // Thresholds rise with i, so the first one above the magnitude belongs to the strongest group
  // the signal fits. The first threshold gives the top category, WLAN_ROAM_RSSI_CATS - 1, the next
  // one less. A magnitude past the last threshold shares category 0 with the last step.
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
  // The first score parameter selects the ordering: with its off value the RSSI category, class
  // and signal decide, otherwise the score does. The two are not mixed within one sort.
  if (r->score_params[0] == SCORE_SELECTION_OFF) {
    if (i == j) return true;
    // Category goes before class, so a richer AP does not overtake one in a better signal group;
    // inside a category class goes before signal. rssi is a magnitude, which is why the smaller
    // value wins.
    if (a.rssi_cat != b.rssi_cat) return a.rssi_cat > b.rssi_cat;
    if (a.cls != b.cls) return a.cls > b.cls;
    if (a.rssi != b.rssi) return a.rssi < b.rssi;
    return i >= j;
  }
  if (a.score != b.score) return a.score > b.score;
  return i >= j;
}

void _wlan_roam_sort_candidates(wlan_roam_vdev* r, uint32_t invoked_by_host) {
  // The order must not change under a handoff that is walking it, so nothing is done while this
  // vdev is the one roaming.
  if (!r || (r->module && r->vdev && r->module->ho.roaming == r)) return;
  wlan_roam_cnd_list* l = &r->cnd_list;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_HO_SORT_CANDIDATE total_candidate = %d best_urssi = %d invoke=%d", l->count, l->best_rssi,
           invoked_by_host);
  // Unused places hold the none value, which the two candidate getters treat as the end of the
  // order. Filling it before the count check leaves an empty order behind when the count is bad.
  memset(l->order, WLAN_ROAM_ORDER_NONE, sizeof l->order);
  if (l->count > WLAN_ROAM_CANDIDATES) {
    cmnos_assert("wlan_roam_internal", "_wlan_roam_sort_candidates", __LINE__);
    return;
  }
  // In margin mode the thresholds are set relative to the strongest candidate. With a best
  // magnitude of 50, a margin of 10 and a gap of 5 they become 60, 65, 70 and so on, so those
  // within the margin share the top category.
  wlan_roam_ho_cfg* cfg = cfg_of(r);
  if (margin_of(r))
    for (uint32_t i = 0; i < WLAN_ROAM_RSSI_CATS; ++i)
      cfg->thresh[i] = (uint8_t)(l->best_rssi + cfg->sel_5g_margin + cfg->cat_gap * i);
  for (uint32_t i = 0; i < l->count; ++i) {
    wlan_roam_candidate& c = l->c[i];
    // The stored magnitude is not altered; the preference acts on this copy, for the category
    // only. Magnitude 70 with a preference of 10 is graded as 60, and the result stops at 0.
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
  // Writes the inverse of the order, so a candidate's record tells its own rank without a search.
  for (uint32_t k = 0; k < n; ++k) l->c[l->order[k]].pos = (uint8_t)k;
}

wlan_roam_candidate* wlan_roam_ho_best_candidate(wlan_roam_cnd_list* l) {
  // Before the first sort order[0] holds the none value, which the range test rejects, so a list
  // that was filled but not sorted has no best candidate.
  if (!l || l->count == 0 || l->order[0] >= WLAN_ROAM_CANDIDATES) return nullptr;
  return &l->c[l->order[0]];
}

// Gives the best candidate not yet tried. Nothing is marked here: the caller has to set the tried
// flag, or the same candidate comes back on the next call.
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
  // Zeroing alone would leave order full of zeros, which is a valid index of record 0. The second
  // fill makes it read as empty.
  memset(l, 0, sizeof *l);
  memset(l->order, WLAN_ROAM_ORDER_NONE, sizeof l->order);
}

// ---- roam-scan candidates: parse, checks and score ----
//
// Every element read stays inside its element: the walk keeps only elements
// that fit the frame, and each field an element announces (suite counts,
// hash counts, SSID lengths) is read only when the element holds it.

namespace {
enum : uint32_t {
  EID_DS_PARAMS = 3, EID_RSN = 48, EID_MDE = 54, EID_FILS_IND = 240,
  FC_TYPE_MASK = 0x0c, FC_SUBTYPE_MASK = 0xf0, FC_BEACON = 0x80, FC_PROBE_RESP = 0x50,
  HDR_BYTES = 24, FIXED_BYTES = 12,
  AUTH_FILS = 0x10000 | 0x20000, AUTH_OWE = 1u << 22, AUTH_RSN_ANY = 0x3fff730, AUTH_WPA_ANY = 0x8c0,
  AUTH_BOTH_SPECIAL = 0x4020, AUTH_FT_8021X = 0x1000, AUTH_FT_PSK = 0x2000,
  PROFILE_F_MFP = 1u << 2,
  MBO_ATTR_ASSOC_DISALLOWED = 4, MBO_ATTR_WAN_METRICS = 103,
  FREQ_5G_PREF = 4900,
  STA_RX_NSS = 2,               // the station's receive streams (2x2 radio)
  CONG_BAND_LIMIT = 74,
  ADJUST_MAX = 127,
  // FILS information field: a cache identifier (2 bytes), then a HESSID
  // (6 bytes), come before the realm hashes.
  FILS_INFO_CACHE_ID = 1u << 7, FILS_INFO_HESSID = 1u << 8,
};
constexpr uint8_t kOuiIeee[3] = {0x00, 0x0f, 0xac};
constexpr uint8_t kOuiWfa[3] = {0x50, 0x6f, 0x9a};
constexpr uint8_t kOuiCisco[3] = {0x00, 0x40, 0x96};
constexpr uint8_t kOuiWapi[3] = {0x00, 0x14, 0x72};

uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
// Reads four bytes, so callers check the element's length first.
bool oui_is(const uint8_t* p, const uint8_t* oui, uint8_t type) { return memcmp(p, oui, 3) == 0 && p[3] == type; }

// Maps a suite selector to one bit of the mask that wlan_roam_rsn_match compares with the
// profile's cipher words. An unknown selector gives 0 and so matches nothing. Selector 12 has two
// meanings here, chosen by whether it stands in a group or a pairwise position.
uint32_t rsn_cipher(const uint8_t* s, bool group) {
  if (memcmp(s, kOuiWapi, 3) == 0) return s[3] == 5 ? 0x20 : 0;
  if (memcmp(s, kOuiIeee, 3) != 0 && memcmp(s, kOuiWmm, 3) != 0) return 0;
  switch (s[3]) {
    case 0: return 0x80;
    case 1: case 5: return 0x2;
    case 2: return 0x4;
    case 4: return 0x8;
    case 6: return 0x10;
    case 8: case 9: return 0x100;
    case 11: return 0x200;
    case 12: return group ? 0x200 : 0x800;
    case 13: return 0x400;
    default: return 0;
  }
}
// Each accepted OUI has its own numbering, so the OUI is resolved before the type byte. For the
// IEEE OUI the type indexes the table; entries of 0 and types from 19 up contribute no bit.
uint32_t rsn_akm(const uint8_t* s) {
  if (memcmp(s, kOuiCisco, 3) == 0) return s[3] == 0 ? 0x400 : 0;
  if (memcmp(s, kOuiWapi, 3) == 0) return s[3] == 1 ? 0x100 : s[3] == 2 ? 0x200 : 0;
  if (memcmp(s, kOuiIeee, 3) != 0) return 0;
  static constexpr uint32_t kAkm[19] = {0,       0x10,      0x20,      0x1000,   0x2000,  0x8000,   0x4000,
                                        0,       0x800000,  0x40000,   0,        0x1000000, 0x2000000, 0x80000,
                                        0x10000, 0x20000,   0x100000,  0x200000, 0x400000};
  return s[3] < 19 ? kAkm[s[3]] : 0;
}
// WPA elements use bits of their own, so the same key management under WPA and RSN stays
// distinguishable in the profile's authentication mask.
uint32_t wpa_akm(const uint8_t* s) {
  if (memcmp(s, kOuiCisco, 3) == 0) return s[3] == 0 ? 0x800 : 0;
  if (memcmp(s, kOuiWmm, 3) != 0) return 0;
  return s[3] == 1 ? 0x40 : s[3] == 2 ? 0x80 : 0;
}

// The suite list at body[*pos]: a 2-byte count and count suites, of which
// at most `keep` are taken. false when the list overruns the element.
bool read_suites(const uint8_t* b, uint32_t len, uint32_t* pos, uint32_t keep, uint32_t* bits, bool akm, bool wpa) {
  if (*pos + 2 > len) return false;
  const uint32_t n = le16(b + *pos);
  *pos += 2;
  // The limit is found by division, so a large count cannot overflow a product. With 10 bytes left
  // at most 10 / 4 = 2 suites fit, and a count of 3 is refused.
  if (n > (len - *pos) / 4) return false;
  // keep limits the suites that are read, not the distance skipped: afterwards the position moves
  // past the full list, so the next field is found where the element has it.
  for (uint32_t i = 0; i < n && i < keep; ++i) {
    const uint8_t* s = b + *pos + 4 * i;
    *bits |= akm ? (wpa ? wpa_akm(s) : rsn_akm(s)) : rsn_cipher(s, false);
  }
  *pos += 4 * n;
  return true;
}

// Walks the elements of a frame that fit it: fn(id byte pointer) for each.
template <typename F>
void walk_ies(const uint8_t* ie, uint32_t len, F fn) {
  uint32_t pos = 0;
  // The first element that overruns the frame ends the walk without an error. fn receives pointers
  // into the caller's frame, so what it stores is valid as long as that frame is.
  while (pos + 2 <= len) {
    const uint32_t l = ie[pos + 1];
    if (pos + 2 + l > len) break;
    fn(ie + pos);
    pos += 2 + l;
  }
}
// An MBO-OCE attribute (id, length, body) inside the MBO-OCE element, or none.
const uint8_t* mbo_attr(const uint8_t* ie, uint8_t id) {
  const uint32_t len = ie[1];
  if (len < 4) return nullptr;
  // The attributes start behind the OUI and type. Offsets are relative to the body, which is why 2
  // is added for the element's id and length.
  uint32_t pos = 4;
  while (pos + 2 <= len) {
    const uint8_t* a = ie + 2 + pos;
    // An attribute that overruns the element ends the search, so the caller sees it as not
    // present. On success the caller must still check a[1] before it reads a value.
    if (pos + 2 + a[1] > len) return nullptr;
    if (a[0] == id) return a;
    pos += 2 + a[1];
  }
  return nullptr;
}

int32_t dbm_of(uint32_t rssi) { return (int32_t)rssi - (int32_t)WLAN_ROAM_RSSI_FLOOR_DBM; }
// The low byte is taken as signed, so a weight may be negative: 0xfe is -2 and lowers a total.
// This is why the scores are summed as signed 64-bit numbers.
int32_t sp_weight(const wlan_roam_vdev* r, uint32_t w) { return (int8_t)(uint8_t)r->score_params[w]; }
int32_t sp_dbm(const wlan_roam_vdev* r, uint32_t w) { return (int16_t)(uint16_t)r->score_params[w]; }
// Percentages are packed four to a word, lowest byte first. Index 5 from word w is byte 1 of word
// w + 1.
uint32_t sp_byte(const wlan_roam_vdev* r, uint32_t w, uint32_t i) { return (r->score_params[w + i / 4] >> (8 * (i % 4))) & 0xff; }
uint32_t clamp_slots(uint32_t n) { return n > 15 ? 15 : n; }
// Scores are stored unsigned. A total that negative weights push below 0 becomes 0 instead of a
// huge number that would beat each rival.
uint32_t nonneg(int64_t v) { return v < 0 ? 0 : (uint32_t)v; }

// The capability factor: 100 above the good threshold, 1 below the bad
// one, between them bucketed down from the good percent.
int32_t cap_factor(const wlan_roam_vdev* r, int32_t dbm) {
  const int32_t good = sp_dbm(r, WLAN_ROAM_SP_GOOD), bad = sp_dbm(r, WLAN_ROAM_SP_BAD);
  const int32_t good_pcnt = (int32_t)r->score_params[WLAN_ROAM_SP_GOOD_PCNT];
  const int32_t bucket = (int32_t)r->score_params[WLAN_ROAM_SP_BAD_BUCKET];
  if (dbm > good) return 100;
  if (dbm < bad) return 1;
  // A bucket of 0 or less would divide by zero below; the lowest factor is used instead.
  if (bucket <= 0) return 1;
  // With good -60, bad -80, good percent 80 and bucket 5 there are n = 5 steps of (79 + 2) / 5 =
  // 16. At -62 dBm one step is taken, 80 - 16 = 64; at -78 dBm four, leaving 16. The factor is
  // held at 1 or more.
  const int32_t n = (good - bad) / bucket + 1;
  const int32_t step = (good_pcnt - 1 + n / 2) / n;
  const int32_t f = good_pcnt - ((good - dbm) / bucket + 1) * step;
  return f < 1 ? 1 : f;
}
// The 5 GHz condition of the beamforming and band terms.
bool pref_5g_holds(const wlan_roam_vdev* r, int32_t dbm) {
  // Being above the preference threshold is not enough: the signal must also lie in another bucket
  // than the threshold itself. With good -60, preference -72 and bucket 5, -71 gives 11 / 5 = 2,
  // the same as 12 / 5, and fails, while -69 gives 1 and holds.
  const int32_t pref = sp_dbm(r, WLAN_ROAM_SP_5G_PREF);
  const int32_t bucket = (int32_t)r->score_params[WLAN_ROAM_SP_BAD_BUCKET];
  if (dbm <= pref || bucket <= 0) return false;
  const int8_t good_lo = (int8_t)(uint8_t)r->score_params[WLAN_ROAM_SP_GOOD];
  const int32_t mag = dbm < 0 ? -dbm : dbm;
  const int32_t cand_idx = (int8_t)(uint8_t)(good_lo + mag) / bucket;
  const int32_t pref_idx = (int8_t)(uint8_t)(good_lo - pref) / bucket;
  return cand_idx != pref_idx;
}
// The load (0-100) of the QBSS load or ESP element; 0 without one. *kind_src 1 QBSS, 2 ESP.
bool elem_load(const wlan_roam_cnd_rec* rec, uint32_t* load, uint32_t* src) {
  bool found = false;
  // The utilisation is the third body byte, in 255ths, so 128 reads as 50 percent. This value
  // stands unless a usable ESP element follows.
  if (rec->qbss && rec->qbss[1] >= BSS_LOAD_LEN) {
    *load = rec->qbss[2 + 2] * 100u / 255u;
    *src = 1;
    found = true;
  }
  // An ESP element overrides the QBSS load. It announces free air time, so the load is 100 minus
  // it. The fields start at offset 3, behind id, length and extension id, and a short body leaves
  // the QBSS value in place.
  if (rec->esp && rec->esp[1] >= 1) {
    uint32_t status = 0;
    const uint32_t air = wlan_roam_parse_esp(rec->esp + 3, rec->esp[1] - 1u, &status, nullptr);
    if (status == 0) {
      *load = air > 100 ? 0 : 100 - air;
      *src = 2;
      found = true;
    }
  }
  return found;
}
}  // namespace

uint32_t wlan_roam_parse_candidate(wlan_roam_vdev* r, const uint8_t* f, uint32_t len, uint32_t freq, uint32_t rssi,
                                   wlan_roam_cnd_rec* rec) {
  if (!r || !f || !rec) return 0;
  // Clearing the record first means each element pointer is null unless this frame sets it, and a
  // failed call leaves no pointers of an earlier frame behind.
  memset(rec, 0, sizeof *rec);
  if (len < HDR_BYTES + FIXED_BYTES) return 0;
  // Management frames have type bits 0; data and control frames end here. The subtype then admits
  // beacons and probe responses.
  if (f[0] & FC_TYPE_MASK) return 0;
  const uint8_t sub = f[0] & FC_SUBTYPE_MASK;
  if (sub != FC_BEACON && sub != FC_PROBE_RESP) return 0;
  static constexpr uint8_t kZero[6] = {};
  if (memcmp(f + 16, kZero, 6) == 0) return 0;
  rec->frame = f;
  rec->frame_len = len;
  memcpy(rec->bssid, f + 16, 6);
  rec->is_beacon = sub == FC_BEACON;
  rec->seq_ctrl = le16(f + 22);
  rec->cap_info = le16(f + 34);
  rec->rssi = (uint16_t)rssi;
  rec->freq = (uint16_t)freq;
  rec->ie_len = len - HDR_BYTES - FIXED_BYTES;
  uint32_t ds_chan = 0, ht_chan = 0;
  // For the elements kept as pointers the first one counts, while the channel numbers follow the
  // last one seen. The pointers lead into f, so the record must not outlive the frame.
  walk_ies(f + HDR_BYTES + FIXED_BYTES, rec->ie_len, [&](const uint8_t* e) {
    const uint8_t id = e[0], l = e[1];
    const uint8_t* b = e + 2;
    switch (id) {
      case EID_SSID: if (!rec->ssid && l <= WLAN_ROAM_SSID_MAX) rec->ssid = e; break;
      case EID_DS_PARAMS: if (l >= 1) ds_chan = b[0]; break;
      case EID_HT_OP: if (l >= 1) ht_chan = b[0]; if (!rec->ht_op) rec->ht_op = e; break;
      case EID_RSN: if (!rec->rsn) rec->rsn = e; break;
      case EID_MDE: if (!rec->mde) rec->mde = e; break;
      case EID_FILS_IND: if (!rec->fils) rec->fils = e; break;
      case EID_BSS_LOAD: if (!rec->qbss) rec->qbss = e; break;
      case EID_HT_CAP: if (!rec->ht_cap) rec->ht_cap = e; break;
      case EID_VHT_CAP: if (!rec->vht_cap) rec->vht_cap = e; break;
      case EID_VHT_OP: if (!rec->vht_op) rec->vht_op = e; break;
      case EID_EXT: if (l >= 1 && b[0] == EXT_ESP && !rec->esp) rec->esp = e; break;
      case EID_VENDOR:
        if (l < 4) break;
        if (oui_is(b, kOuiWmm, 1) && !rec->wpa) rec->wpa = e;
        else if (oui_is(b, kOuiWfa, 0x16) && !rec->mbo) rec->mbo = e;
        else if (oui_is(b, kOuiWfa, 0x1c) && !rec->owe) rec->owe = e;
        else if (oui_is(b, kOuiCisco, 0x2c)) rec->adaptive_ft = l >= 7 ? (b[6] & 1) : 0;
        else if (oui_is(b, kOuiCisco, 3)) rec->ccx_v3 = 1;
        break;
      default: break;
    }
  });
  // An SSID element of length 0 passes this test, since the pointer is set for it too. Whether the
  // name fits is decided in wlan_roam_check_candidate.
  if (!rec->ssid) return 0;
  // The channel the AP announces goes before the one the frame was received on, because a 2.4 GHz
  // beacon can be heard on a neighbouring channel. The receive frequency is used when neither
  // element names a channel.
  rec->chan = (uint8_t)(ds_chan ? ds_chan : ht_chan ? ht_chan : wlan_roam_freq_to_chan(freq));
  if (!rec->chan) return 0;
  return 1;
}

void wlan_roam_parse_rsn_ie(const uint8_t* ie, wlan_roam_rsn_info* o) {
  memset(o, 0, sizeof *o);
  if (!ie) {
    o->status = WLAN_ROAM_RSN_ABSENT;
    return;
  }
  const uint8_t* b = ie + 2;
  const uint32_t len = ie[1];
  if (len < 2) {
    o->status = WLAN_ROAM_RSN_SHORT;
    return;
  }
  if (le16(b) != 1) {
    o->status = WLAN_ROAM_RSN_VERSION;
    return;
  }
  // Defaults of an element that ends early: CCMP and 802.1X.
  o->group_cipher = 0x8;
  o->pairwise = 0x8;
  o->akm = 0x10;
  uint32_t pos = 2;
  // Each part after the version is optional, so an element may end at these points and still be
  // valid. The defaults set above apply to the parts that were not sent.
  if (pos + 4 > len) return;
  o->group_cipher = rsn_cipher(b + pos, true);
  pos += 4;
  if (pos == len) return;
  // The default has to go before the list is read, since read_suites adds bits to what is there;
  // otherwise CCMP would appear even in an AP that offers only other ciphers.
  o->pairwise = 0;
  if (!read_suites(b, len, &pos, 4, &o->pairwise, false, false)) {
    o->status = WLAN_ROAM_RSN_SHORT;
    return;
  }
  if (pos == len) {
    o->akm = 0x10;
    return;
  }
  o->akm = 0;
  // At most five key management suites are taken, after at most four pairwise ones. Further ones
  // are skipped without an error.
  if (!read_suites(b, len, &pos, 5, &o->akm, true, false)) {
    o->status = WLAN_ROAM_RSN_SHORT;
    return;
  }
  if (pos + 2 > len) return;
  const uint16_t caps = le16(b + pos);
  // Bit 6 says that the AP requires management frame protection and bit 7 that it can do it. If
  // the element ends before the capabilities, both stay 0.
  o->mfp_required = (caps >> 6) & 1;
  o->mfp_capable = (caps >> 7) & 1;
  pos += 2;
  if (pos + 2 > len) return;
  const uint32_t npmkid = le16(b + pos);
  pos += 2;
  // Each PMKID is 16 bytes. As with the suite lists, dividing the remaining length keeps an absurd
  // count from overflowing the product.
  if (npmkid > (len - pos) / 16) {
    o->status = WLAN_ROAM_RSN_SHORT;
    return;
  }
  pos += 16 * npmkid;
  // The group management cipher is read as a group suite, which matters for selector 12. It stays
  // 0 when the element ends earlier.
  if (pos + 4 <= len) o->mgmt_cipher = rsn_cipher(b + pos, true);
}

void wlan_roam_parse_wpa_ie(const uint8_t* ie, wlan_roam_rsn_info* o) {
  memset(o, 0, sizeof *o);
  if (!ie) {
    o->status = WLAN_ROAM_RSN_ABSENT;
    return;
  }
  const uint32_t len = ie[1];
  // Six bytes are the OUI, the type and the two version bytes. From here on b and n leave out the
  // first four, so offsets match those of the RSN parser.
  if (len < 6) {
    o->status = WLAN_ROAM_RSN_SHORT;
    return;
  }
  const uint8_t* b = ie + 2 + 4;
  const uint32_t n = len - 4;
  if (le16(b) != 1) {
    o->status = WLAN_ROAM_RSN_VERSION;
    return;
  }
  o->group_cipher = 0x4;
  // The defaults here are TKIP and the WPA form of 802.1X, unlike the RSN defaults of CCMP and RSN
  // 802.1X. They hold for an element that stops after its version.
  o->pairwise = 0x4;
  o->akm = 0x40;
  uint32_t pos = 2;
  if (pos + 4 > n) return;
  o->group_cipher = rsn_cipher(b + pos, true);
  pos += 4;
  if (pos == n) return;
  o->pairwise = 0;
  if (!read_suites(b, n, &pos, 4, &o->pairwise, false, true)) {
    o->status = WLAN_ROAM_RSN_SHORT;
    return;
  }
  if (pos == n) return;
  o->akm = 0;
  // Nothing after the key management list is read, so the protection bits remain 0 and the AP
  // counts as neither capable nor requiring it.
  if (!read_suites(b, n, &pos, 5, &o->akm, true, true)) o->status = WLAN_ROAM_RSN_SHORT;
}

uint32_t wlan_roam_rsn_match(const wlan_roam_vdev* r, const wlan_roam_cnd_rec* rec) {
  const wlan_roam_ap_profile& p = r->profile;
  const bool mfp_on = (p.flags & PROFILE_F_MFP) != 0;
  wlan_roam_rsn_info s{};
  bool have = false;
  // The RSN element is read when the profile allows an RSN mode. The WPA element is used solely
  // for frames that carry no RSN element. If neither applies, the privacy bit supplies the suite
  // words.
  if (rec->rsn && (p.authmode & AUTH_RSN_ANY)) {
    wlan_roam_parse_rsn_ie(rec->rsn, &s);
    have = true;
  } else if (!rec->rsn && rec->wpa && (p.authmode & AUTH_WPA_ANY)) {
    wlan_roam_parse_wpa_ie(rec->wpa, &s);
    have = true;
  }
  if (!have) {
    // Neither element read: the privacy bit says WEP or open.
    if (rec->cap_info & 0x10) {
      s.group_cipher = s.pairwise = 0x2;
      s.akm = 0xe;
    } else {
      s.group_cipher = s.pairwise = 0x1;
      s.akm = 0x3;
    }
  }
  // With MFP in the profile the AP must be capable; without it, the AP must
  // not require it. No RSN element read: only without MFP.
  bool mfp_ok;
  if (have && rec->rsn)
    mfp_ok = mfp_on ? s.mfp_capable != 0 : !s.mfp_required;
  else
    mfp_ok = !mfp_on;
  // Ciphers and key management match as soon as one bit is shared. The pair in AUTH_BOTH_SPECIAL,
  // plain PSK (0x20) and PSK with SHA-256 (0x4000), is interchangeable: a profile with one accepts
  // an AP that offers the other.
  bool ok = s.status == WLAN_ROAM_RSN_OK && (p.ucast_cipher & s.pairwise) && (p.mcast_cipher & s.group_cipher) && mfp_ok &&
            ((p.authmode & s.akm) || ((p.authmode & AUTH_BOTH_SPECIAL) && (s.akm & AUTH_BOTH_SPECIAL)));
  // An AP with the adaptive fast-transition mark passes just for a profile whose mode is exactly
  // one of the two FT modes, and then needs a key management type of the same family. This can
  // narrow the verdict above, not widen it.
  if (ok && rec->adaptive_ft) {
    if (p.authmode == AUTH_FT_8021X) ok = (s.akm & 0x9010) != 0;
    else if (p.authmode == AUTH_FT_PSK) ok = (s.akm & 0x6020) != 0;
    else ok = false;
  }
  // The authentication word of the logs: the profile's low 16 bits above the candidate's.
  const uint32_t auth_pair = (p.authmode & 0xffff) << 16 | (s.akm & 0xffff);
  if (!ok && rec->rsn)
    WLAN_PRINTF(MSG_LEGACY_MED,
                "ROAM_RSN_MISMATCH parse_status = %d rsn_ucipher = 0x%08x rsn_mipher = 0x%08x prof_authmode=0x%08x rsn_authmode = "
                "0x%08x (16 bit cur/16 bit candidate) mfp_enable (bit2)/ap_cap(bit1)/ap_req(bit0) = 0x%01x  adaptive_11r=%d",
                s.status, s.pairwise, s.group_cipher, p.authmode, auth_pair,
                (mfp_on ? 4u : 0u) | (s.mfp_capable ? 2u : 0u) | (s.mfp_required ? 1u : 0u), rec->adaptive_ft);
  else if (!ok)
    WLAN_PRINTF(MSG_LEGACY_MED,
                "ROAM_WPA_MISMATCH parse_status = %d wpa_ucipher = 0x%08x wpa_mipher = 0x%08x prof_authmode=0x%08x wpa_authmode = "
                "0x%08x (16 bit cur/16 bit candidate)",
                s.status, s.pairwise, s.group_cipher, p.authmode, auth_pair);
  return ok ? 1 : 0;
}

uint32_t wlan_roam_fils_realm_match(const uint8_t* ie, const uint8_t* hash) {
  // An AP without the FILS element is not held back by the realm test, and neither is one that
  // announces no hashes. The test refuses when hashes are given and none fits.
  if (!ie) return 1;
  const uint32_t len = ie[1];
  const uint8_t* b = ie + 2;
  if (len < 2) return 0;
  const uint16_t info = le16(b);
  // Bits 3 to 5 of the information field count the realm hashes, two bytes each.
  const uint32_t hashes = (info >> 3) & 7;
  if (hashes == 0) return 1;
  uint32_t pos = 2;
  if (info & FILS_INFO_CACHE_ID) pos += 2;
  if (info & FILS_INFO_HESSID) pos += 6;
  // With both optional parts present the hashes begin at 2 + 2 + 6 = 10, so three of them need a
  // body of 16 bytes. Checking the whole list at once covers the reads in the loop.
  if (pos + 2 * hashes > len) return 0;
  for (uint32_t i = 0; i < hashes; ++i)
    if (hash && memcmp(b + pos + 2 * i, hash, 2) == 0) return 1;
  return 0;
}

uint32_t wlan_roam_owe_ssid(const uint8_t* ie, const uint8_t** ssid, uint32_t* ssid_len, uint32_t* chan) {
  if (!ie) return 0;
  const uint32_t len = ie[1];
  const uint8_t* b = ie + 2;
  // OUI and type, BSSID, SSID length, SSID, then band and channel optional.
  if (len < 4 + 6 + 1) return 0;
  // The SSID length follows 4 bytes of OUI and type and 6 of BSSID. The output pointers are
  // written after the bounds test, so on failure the caller keeps its own initial values.
  const uint32_t sl = b[10];
  if (sl > WLAN_ROAM_SSID_MAX || 11 + sl > len) return 0;
  *ssid = b + 11;
  *ssid_len = sl;
  *chan = 11 + sl + 2 <= len ? b[11 + sl + 1] : 0;
  return 1;
}

int32_t wlan_roam_rssi_adjust(const wlan_roam_vdev* r, uint32_t rssi) {
  // The 5 GHz preference words: boost threshold, penalty threshold, boost
  // factor, penalty factor, maximum boost, maximum penalty.
  const uint32_t boost_t = r->pref_5g[0], pen_t = r->pref_5g[1], boost_f = r->pref_5g[2], pen_f = r->pref_5g[3];
  const uint32_t boost_max = r->pref_5g[4], pen_max = r->pref_5g[5];
  // With both factors 0 the preference is off, and the RSSI is used as it was heard.
  if (boost_f == 0 && pen_f == 0) return 0;
  int32_t adj = 0;
  // The penalty is tested first, so a boost is considered from the penalty threshold up. Threshold
  // 30, RSSI 25 and factor 2 give an adjustment of -10.
  if (rssi < pen_t) {
    uint32_t v = ((pen_t - rssi) * pen_f) & 0xff;
    if (pen_max && v > pen_max) v = pen_max;
    // A signed byte: a penalty past 127 stays a penalty.
    adj = -(int32_t)(v > ADJUST_MAX ? ADJUST_MAX : v);
  } else if (boost_t && boost_f && rssi > boost_t) {
    // RSSI 45 over a boost threshold of 40 with factor 2 gives 10, and a maximum boost of 8 then
    // holds it at 8. A maximum of 0 means no such limit.
    uint32_t v = ((rssi - boost_t) * boost_f) & 0xff;
    if (boost_max && v > boost_max) v = boost_max;
    adj = (int32_t)(v > ADJUST_MAX ? ADJUST_MAX : v);
  }
  WLAN_PRINTF(MSG_LEGACY_LOW,
              "ROAM_CANDIDATE_RSSI_ADJUST rssi = %d dBm boost_threshold = %d dBm boost_factor = %d penalty_threshold = %d dBm "
              "penalty_factor = %d",
              dbm_of(rssi), dbm_of(boost_t), boost_f, dbm_of(pen_t), pen_f);
  return (int8_t)(uint8_t)adj;
}

uint32_t wlan_roam_check_candidate(wlan_roam_vdev* r, wlan_roam_cnd_rec* rec, uint32_t add) {
  if (!r || !rec || !rec->ssid) return 0;
  rec->checked = 1;
  wlan_vdev* v = r->vdev;
  // The first failing test ends the check and its code is the one recorded, so the order of the
  // tests decides what the logs and the caller see.
  auto fail = [&](uint32_t code) {
    rec->code = code;
    WLAN_MSG(MSG_LEGACY_LOW, "roam: candidate %08x%04x not eligible, code %d", bssid_hi(rec->bssid), bssid_lo(rec->bssid), code);
    return 0u;
  };
  // The BSSID list of an invoke restricts candidates during a forced roam or an invoke scan. An
  // empty list imposes nothing, which is why the count is tested as well.
  const bool forced = (r->ctrl & WLAN_ROAM_CTRL_FORCED_LIST) ||
                      ((r->scan_status & WLAN_ROAM_SS_TYPE_MASK) >> WLAN_ROAM_SS_TYPE_SHIFT) == WLAN_ROAM_SCAN_INVOKE;
  if (forced && r->inv.bssid_count) {
    bool listed = false;
    for (uint32_t i = 0; i < r->inv.bssid_count && i < WLAN_ROAM_INVOKE_MAX && !listed; ++i)
      listed = memcmp(r->inv.bssids[i], rec->bssid, 6) == 0;
    if (!listed) return fail(WLAN_ROAM_EC_NOT_FORCED);
  }
  for (uint32_t i = 0; i < r->block_count && i < WLAN_ROAM_BLOCK_LIST_MAX; ++i)
    if (memcmp(r->block_list[i], rec->bssid, 6) == 0) return fail(WLAN_ROAM_EC_BLOCKED);
  // SSID checks (FILS realm, allow list, the profile's SSID).
  const uint32_t sl = rec->ssid[1];
  const uint8_t* sp = rec->ssid + 2;
  // A configured list of SSIDs replaces the profile's SSID rather than adding to it. The lambda is
  // used twice, for the frame's own name and for the one inside an OWE transition element.
  auto ssid_ok = [&](const uint8_t* s, uint32_t l) -> uint32_t {
    if (r->ssid_count) {
      for (uint32_t i = 0; i < r->ssid_count && i < WLAN_ROAM_SSID_LIST_MAX; ++i)
        if (r->ssid_list[i].len == l && memcmp(r->ssid_list[i].ssid, s, l) == 0) return 0;
      return WLAN_ROAM_EC_SSID_NOT_ALLOWED;
    }
    if (r->profile.ssid_len != l || memcmp(r->profile.ssid, s, l) != 0) return WLAN_ROAM_EC_SSID_DIFFERS;
    return 0;
  };
  uint32_t code = 0;
  if ((r->profile.authmode & AUTH_FILS) && !wlan_roam_fils_realm_match(rec->fils, r->fils_realm_hash))
    code = WLAN_ROAM_EC_FILS_REALM;
  if (!code) code = ssid_ok(sp, sl);
  if (code) {
    // The AP is refused either way, but its OWE element may name the channel of the encrypted twin
    // network. If that name would be acceptable, its channel joins the learned ones, so a later
    // scan of the learned channels can find the twin.
    if (r->profile.authmode & AUTH_OWE) {
      const uint8_t* os = nullptr;
      uint32_t ol = 0, oc = 0;
      if (wlan_roam_owe_ssid(rec->owe, &os, &ol, &oc) && ssid_ok(os, ol) == 0 && oc && oc <= WLAN_ROAM_CHAN_NUM_MAX) {
        r->chan_bitmap[oc / 32] |= 1u << (oc % 32);
        WLAN_MSG(MSG_LEGACY_MED, "ROAM_CHANMAP_UPDATE_OWE chan_num=%d", oc);
      }
    }
    return fail(code);
  }
  // A channel the device's preferred channel list disallows (group 0).
  if (wlan_scan_pcl_is_chan_in_group(v ? v->dev : nullptr, rec->freq, 0)) return fail(WLAN_ROAM_EC_PCL_DISALLOWED);
  if (v && v->chan && memcmp(v->chan->bssid, rec->bssid, 6) == 0) {
    // On its own channel the current AP stays unless the invoke allows it;
    // heard elsewhere it goes on for the beacon-miss and deauthentication
    // scans too.
    const bool home_ok = (r->ctrl & WLAN_ROAM_CTRL_HOME_ALLOWED) != 0;
    const bool own_chan = rec->freq == v->chan->mhz;
    // With one of these two reasons the link to the AP was in doubt, so finding it on another
    // channel makes it a candidate again.
    const bool loss = r->scan_reason == WLAN_ROAM_TRIG_BMISS || r->scan_reason == WLAN_ROAM_TRIG_DEAUTH;
    // Its beacon on its own channel refreshes the current RSSI: the
    // monitor's when the vdev has one, else the frame's.
    if (own_chan && rec->is_beacon) {
      const uint32_t m = wlan_scan_bcn_rssi(v) & 0xff;
      r->cur_rssi_frame = m != 0 && m != WLAN_SCAN_BCN_RSSI_NONE ? m : rec->rssi;
    }
    if (!home_ok && (own_chan || !loss)) return fail(WLAN_ROAM_EC_CURRENT_AP);
  }
  if (!wlan_roam_rsn_match(r, rec)) return fail(WLAN_ROAM_EC_RSN_MISMATCH);
  if (wlan_roam_module* m = r->module) {
    // Guards against roaming to an AP run by this device itself: the address of each vdev in use
    // is compared with the candidate's.
    for (uint32_t i = 0; i < m->slot_count; ++i) {
      const wlan_vdev* o = m->vdevs[i].vdev;
      if ((m->vdevs[i].ctrl & WLAN_ROAM_CTRL_IN_USE) && o && memcmp(o->mac_addr, rec->bssid, 6) == 0)
        return fail(WLAN_ROAM_EC_OWN_VDEV);
    }
    // An address already known as a peer is refused, but the current AP is also a peer, so it is
    // exempt here. Its own tests came earlier.
    if (m->dev && !(v && v->chan && memcmp(v->chan->bssid, rec->bssid, 6) == 0) &&
        wlan_find_peer_by_mac((wlan_dev*)m->dev, rec->bssid))
      return fail(WLAN_ROAM_EC_KNOWN_PEER);
  }
  // The presence of the attribute is enough: the AP has said that it takes no new associations,
  // whatever reason the value gives.
  if (rec->mbo && mbo_attr(rec->mbo, MBO_ATTR_ASSOC_DISALLOWED)) return fail(WLAN_ROAM_EC_ASSOC_DISALLOWED);
  // With scoring off rec->score stays as it was, 0 in a freshly parsed record, and the RSSI stands
  // in as the cache score further down.
  if (r->score_params[WLAN_ROAM_SP_PARAM] != WLAN_ROAM_SCORE_OFF) rec->score = wlan_roam_calculate_roamable_ap_score(r, rec);
  if (add) {
    wlan_roam_scan_entry se{};
    memcpy(se.bssid, rec->bssid, 6);
    se.frame = rec->frame;
    se.frame_len = rec->frame_len;
    se.freq = rec->freq;
    se.rssi = (uint8_t)rec->rssi;
    se.score = (int32_t)rec->score;
    se.ft = rec->mde ? 1 : 0;
    se.ssid_len = (uint8_t)sl;
    memcpy(se.ssid, sp, sl);
    if (rec->mde && rec->mde[1] >= 2) {
      se.has_mdid = 1;
      memcpy(se.mdid, rec->mde + 2, 2);
    }
    // The cache needs a value to rank by, so an AP without a score is ranked by its RSSI. The RSSI
    // value 255 is treated as the weakest and becomes 0.
    const uint32_t cache_score = rec->score ? rec->score : (rec->rssi == 255 ? 0 : rec->rssi);
    // Whatever makes the cache return 0 ends with this code, including a repeat sighting in the
    // same scan that does not raise the score.
    if (!_wlan_roam_cnd_cache_add(r, &se, cache_score)) return fail(WLAN_ROAM_EC_CACHE_FULL);
  }
  rec->code = WLAN_ROAM_EC_ELIGIBLE;
  // An eligible AP teaches its channel to later scans. The map is logged just when the bit is new,
  // so repeated frames from one channel do not flood the log.
  if (rec->chan <= WLAN_ROAM_CHAN_NUM_MAX && !(r->chan_bitmap[rec->chan / 32] & (1u << (rec->chan % 32)))) {
    r->chan_bitmap[rec->chan / 32] |= 1u << (rec->chan % 32);
    wlan_roam_chan_map_log_send(r);
  }
  // The count lets the statistics tell a scan that heard acceptable APs but did not roam from one
  // that found no candidate.
  wlan_roam_eligible_frame_seen();
  return 1;
}

// ---- scores ----

uint32_t wlan_roam_rssi_factor(int32_t dbm) {
  // Straight pieces that meet closely: -56 dBm gives 98, -60 gives 90, -70 gives 60, -80 gives 20
  // and -90 gives 0. The fall is steepest, 4 per dB, between -70 and -80.
  if (dbm > -56) return 100;
  if (dbm >= -60) return (uint32_t)(210 + 2 * dbm);
  if (dbm >= -70) return (uint32_t)(270 + 3 * dbm);
  if (dbm >= -80) return (uint32_t)(340 + 4 * dbm);
  if (dbm >= -90) return (uint32_t)(180 + 2 * dbm);
  return 0;
}

uint32_t wlan_roam_cong_factor(uint32_t freq, uint32_t pcnt) {
  // The result runs from 1000 on a quiet channel down to 200 on a full one. At 5 GHz 50 percent
  // gives 1480 - 800 = 680; 2.4 GHz starts to lose at 10 percent, where it gives 980.
  if (freq >= FREQ_2G_MAX) return pcnt <= 29 ? 1000 : pcnt > 79 ? 200 : 1480 - 16 * pcnt;
  return pcnt <= 9 ? 1000 : pcnt > 69 ? 200 : 1110 - 13 * pcnt;
}

uint32_t wlan_roam_rssi_cu_score(const wlan_roam_vdev* r, uint32_t rssi, uint32_t cong, uint32_t freq, uint32_t is_current,
                                 wlan_roam_cnd_rec* rec) {
  // For the current AP the load in its own frame replaces the figure passed in, if the frame
  // carries one. The value finally used is written back to the record for the statistics.
  if (is_current && rec) {
    uint32_t load = 0, src = 0;
    if (elem_load(rec, &load, &src)) cong = load;
  }
  // The congestion factor is ten times the scale of the RSSI factor, hence the division. At -60
  // dBm (90) and 50 percent load on 5 GHz (680), weights of 60 and 40 give 5400 + 2720 = 8120.
  const int64_t s = (int64_t)wlan_roam_rssi_factor(dbm_of(rssi)) * sp_weight(r, WLAN_ROAM_SP_W_RSSI) +
                    (int64_t)wlan_roam_cong_factor(freq, cong) * sp_weight(r, WLAN_ROAM_SP_W_CONG) / 10;
  if (rec) rec->cong_pcnt = cong;
  return nonneg(s);
}

uint32_t wlan_roam_rssi_bucket_score(const wlan_roam_vdev* r, int32_t dbm) {
  const int32_t best = sp_dbm(r, WLAN_ROAM_SP_BEST), good = sp_dbm(r, WLAN_ROAM_SP_GOOD), bad = sp_dbm(r, WLAN_ROAM_SP_BAD);
  const int32_t gp = (int32_t)r->score_params[WLAN_ROAM_SP_GOOD_PCNT], bp = (int32_t)r->score_params[WLAN_ROAM_SP_BAD_PCNT];
  const int32_t gb = (int32_t)r->score_params[WLAN_ROAM_SP_GOOD_BUCKET], bb = (int32_t)r->score_params[WLAN_ROAM_SP_BAD_BUCKET];
  // Both bucket sizes are divisors, so an unset one makes the whole term 0.
  if (gb <= 0 || bb <= 0) return 0;
  int32_t pcnt;
  if (dbm > best) {
    pcnt = 100;
  } else if (dbm >= good) {
    // With best -50, good -70, good percent 60 and bucket 10 there are 3 steps of (40 + 1) / 3 =
    // 13. At -55 dBm the result is 87 and at -65 dBm 74. The rounded step may undershoot, so the
    // good percent is the floor.
    const int32_t n = (best - good) / gb + 1;
    const int32_t step = (100 - gp + n / 2) / n;
    pcnt = 100 - ((best - dbm) / gb + 1) * step;
    if (pcnt < gp) pcnt = gp;
  } else if (dbm > bad) {
    // The same stepping goes on from the good percent down to the bad one. With good -70, bad -80,
    // percents 60 and 20 and bucket 5, -72 dBm gives 60 - 13 = 47.
    const int32_t n = (good - bad) / bb + 1;
    const int32_t step = (gp - bp + n / 2) / n;
    pcnt = gp - ((good - dbm) / bb + 1) * step;
    if (pcnt < bp) pcnt = bp;
  } else {
    pcnt = bp;
  }
  return nonneg((int64_t)sp_weight(r, WLAN_ROAM_SP_W_RSSI) * pcnt);
}

uint32_t wlan_roam_cong_slot_score(const wlan_roam_vdev* r, uint32_t load, uint32_t kind) {
  const uint32_t slots = r->score_params[WLAN_ROAM_SP_CONG_SLOTS];
  // The upper limit bounds slot to 15, the last of the 16 packed percent bytes, and also keeps the
  // width of a slot, 100 / slots, above 0.
  if (slots == 0 || slots > 15) return 0;
  uint32_t slot = 0;
  if (kind == 1) {
    const uint32_t per = 100 / slots;
    // Four slots are 25 percent wide: load 60 falls in s = 2 and becomes slot 3. Load 100 would
    // give s = 4, which the clamp brings back to the last slot. Slot 0 is left for the case
    // without a known load.
    const uint32_t s = load / per;
    slot = (s < slots - 1 ? s : slots - 1) + 1;
  } else if (kind == 2) {
    // Kind 2 takes the last slot whatever the load, the place of the fullest channels. The scores
    // use it when the signal is not above the good threshold.
    slot = slots;
  }
  return nonneg((int64_t)sp_weight(r, WLAN_ROAM_SP_W_CONG) * (int32_t)sp_byte(r, WLAN_ROAM_SP_CONG_PCNT, slot));
}

namespace {
// The OCE WAN term of a Reduced WAN Metrics byte (`metrics` < 0: none given).
uint32_t oce_wan_score_of(const wlan_roam_vdev* r, int32_t metrics) {
  const uint32_t slots = clamp_slots(r->score_params[WLAN_ROAM_SP_OCE_SLOTS]);
  if (slots == 0) return 0;
  const int32_t w = sp_weight(r, WLAN_ROAM_SP_W_OCE);
  // An AP that gives no metrics is weighted by percent byte 0, which is separate from a reported
  // capacity in slot 0; that one scores 0 below.
  if (metrics < 0) return nonneg((int64_t)w * (int32_t)sp_byte(r, WLAN_ROAM_SP_OCE_PCNT, 0));
  // The low four bits are the downlink capacity code. With 4 slots each covers 4 codes, so code 9
  // falls in slot 2 and codes 0 to 3 in slot 0. Where 16 does not divide evenly the last codes are
  // clamped to the top slot.
  const uint32_t code = (uint32_t)metrics & 0xf;
  const uint32_t per = 16 / slots;
  uint32_t slot = code / per;
  if (slot > slots) slot = slots;
  if (slot == 0) {
    WLAN_MSG(MSG_LEGACY_LOW, "ROAM_OCE_WAN_SCORE is 0. dl_capacity = %d, ul_capacity = %d, window_size = %d", code,
             ((uint32_t)metrics >> 4) & 0xf, 0);
    return 0;
  }
  return nonneg((int64_t)w * (int32_t)sp_byte(r, WLAN_ROAM_SP_OCE_PCNT, slot));
}
}  // namespace

uint32_t wlan_roam_oce_wan_score(const wlan_roam_vdev* r, const uint8_t* mbo) {
  const uint8_t* a = mbo ? mbo_attr(mbo, MBO_ATTR_WAN_METRICS) : nullptr;
  return oce_wan_score_of(r, a && a[1] == 1 ? (int32_t)a[2] : -1);
}

uint32_t wlan_roam_calculate_roamable_ap_score(wlan_roam_vdev* r, wlan_roam_cnd_rec* rec) {
  if (!r || !rec || r->score_params[WLAN_ROAM_SP_PARAM] == WLAN_ROAM_SCORE_OFF) return 0;
  uint32_t load = 0, src = 0;
  const bool has_load = elem_load(rec, &load, &src);
  // The simpler formula of RSSI and channel load is complete in itself; none of the capability,
  // band or WAN terms below are added to it.
  if (r->score_params[WLAN_ROAM_SP_ALGO] == 1) {
    rec->score = wlan_roam_rssi_cu_score(r, rec->rssi, has_load ? load : wlan_roam_chan_load(r, rec->freq), rec->freq, 0, rec);
    return rec->score;
  }
  const int32_t dbm = dbm_of(rec->rssi);
  const int32_t good = sp_dbm(r, WLAN_ROAM_SP_GOOD);
  // Congestion.
  uint32_t cong, kind;
  // A load from the AP's own elements is used through its slot when the signal is above the good
  // threshold; otherwise the last slot applies, so a weak AP does not gain from an idle channel.
  if (has_load) {
    rec->cong_pcnt = load;
    kind = dbm > good ? 1 : 2;
    cong = wlan_roam_cong_slot_score(r, load, kind);
    if (rec->qbss && rec->qbss[1] >= BSS_LOAD_LEN) {
      const uint32_t cu = rec->qbss[2 + 2], qload = cu * 100u / 255u;
      const uint32_t qscore = src == 2 ? wlan_roam_cong_slot_score(r, qload, kind) : cong;
      WLAN_PRINTF(MSG_LEGACY_LOW, "ROAM_QBSS_INFO aac = %d, chan_util = %d, sta_cnt = %d, pcnt = %d temp_score  = %d",
                  (int)le16(rec->qbss + 2 + 3), (int)cu, (int)le16(rec->qbss + 2), (int)qload, (int)qscore);
      if (src == 2)
        WLAN_MSG(MSG_LEGACY_LOW, "ROAM_ESP_SCORE_COMPENSATE_QBSS score = %d, esp_score  = %d, qbss_score  = %d", cong, cong,
                 qscore);
    }
  } else {
    rec->cong_pcnt = wlan_roam_chan_load(r, rec->freq);
    kind = good < (int32_t)rec->rssi ? 0 : 2;
    cong = wlan_roam_cong_slot_score(r, 0, kind);
  }
  WLAN_PRINTF(MSG_LEGACY_LOW,
              "ROAM_QBSS_ESP_SCORE pcnt = %d score = %d chan_cong_pcnt = %d, id = %d(0-default 1-QBSS, 2- ESP) action = %d",
              (int)(has_load ? load : 0), (int)cong, (int)rec->cong_pcnt, (int)(has_load ? src : 0), (int)kind);
  rec->cong_score = cong;
  rec->rssi_score = wlan_roam_rssi_bucket_score(r, dbm);
  const int32_t f = cap_factor(r, dbm);
  // Summed in 64 bits with sign, since weights may be negative and products of weight, percent and
  // factor add up. nonneg brings the total back to the stored form.
  int64_t s = (int64_t)rec->rssi_score + cong;
  if (rec->ht_cap) s += (int64_t)sp_weight(r, WLAN_ROAM_SP_W_HT) * f;
  if (rec->vht_cap) s += (int64_t)sp_weight(r, WLAN_ROAM_SP_W_VHT) * f;
  const bool pref5 = pref_5g_holds(r, dbm);
  if (rec->vht_cap && rec->vht_cap[1] >= 4) {
    // The capability word is little-endian and the length test above guarantees its four bytes.
    // Bits 11 and 19 are the single-user and multi-user beamformer capabilities.
    const uint32_t vcap = (uint32_t)rec->vht_cap[2] | rec->vht_cap[3] << 8 | rec->vht_cap[4] << 16 | (uint32_t)rec->vht_cap[5] << 24;
    if ((vcap & (1u << 11 | 1u << 19)) && pref5) s += (int64_t)sp_weight(r, WLAN_ROAM_SP_W_BF) * 100;
  }
  const uint32_t wi = wlan_roam_cand_width(rec);
  // The width index selects a percent byte, and an index outside 0 to 3 falls back to byte 0. The
  // signal factor scales the term, so a wide channel counts little on a weak link.
  s += (int64_t)sp_weight(r, WLAN_ROAM_SP_W_WIDTH) * (int32_t)sp_byte(r, WLAN_ROAM_SP_WIDTH_PCNT, wi < 4 ? wi : 0) * f / 100;
  uint32_t nss = wlan_roam_cand_nss(rec);
  // Streams beyond what the station can receive bring nothing, so they are capped before scoring.
  // The next line uses nss - 1 as an index, which requires at least 1.
  if (nss > STA_RX_NSS) nss = STA_RX_NSS;
  s += (int64_t)sp_weight(r, WLAN_ROAM_SP_W_NSS) * (int32_t)sp_byte(r, WLAN_ROAM_SP_NSS_PCNT, nss - 1) * f / 100;
  s += wlan_roam_pcl_score(r, rec->freq);
  // Above 74 percent load the band and WAN terms are left out, so a crowded AP is not favoured for
  // its band or its uplink.
  if (rec->cong_pcnt <= CONG_BAND_LIMIT) {
    const bool is5 = rec->freq >= FREQ_2G_MAX;
    // The two band lines exclude each other: a 5 GHz AP gets its term when the preference holds, a
    // 2.4 GHz AP when it does not.
    if (is5 && pref5) s += (int64_t)sp_weight(r, WLAN_ROAM_SP_W_BAND) * (int32_t)sp_byte(r, WLAN_ROAM_SP_BAND_PCNT, 1);
    if (!is5 && !pref5) s += (int64_t)sp_weight(r, WLAN_ROAM_SP_W_BAND) * (int32_t)sp_byte(r, WLAN_ROAM_SP_BAND_PCNT, 0);
    s += wlan_roam_oce_wan_score(r, rec->mbo);
  }
  rec->score = nonneg(s);
  const uint8_t* wan = rec->mbo ? mbo_attr(rec->mbo, MBO_ATTR_WAN_METRICS) : nullptr;
  // A WAN capacity is passed on if the attribute has the expected one-byte value; -1 says that
  // none was given.
  rec->etp = wlan_roam_calculate_etp(r, rec, wan && wan[1] == 1 ? (int32_t)(wan[2] & 0xf) : -1);
  WLAN_MSG(MSG_LEGACY_LOW, "roam: score of %08x%04x = %d (rssi %d)", bssid_hi(rec->bssid), bssid_lo(rec->bssid), rec->score,
           rec->rssi_score);
  return rec->score;
}

// ---- the own AP's beacon and the BSSID block list ----

namespace {
enum : uint32_t {
  EID_EXT_CAP = 127, EID_RM_CAP = 70, RM_CAP_LEN = 5, CAP_INFO_RM = 1u << 12,
  OWN_BCN_HDR = 36,
};
}  // namespace

void wlan_roam_vdev_beacon_ie_handler(wlan_vdev* v, const uint8_t* f, uint32_t len) {
  wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  if (!r || !f) return;
  // Capabilities are rebuilt from each beacon, so one the AP stops announcing disappears. The load
  // and air time values are not reset, which is why readers must test the capability bit before
  // using them.
  r->ap_caps = 0;
  r->cur_wan_metrics = 0;
  if (len <= OWN_BCN_HDR + 1) return;
  const bool scoring = r->score_params[WLAN_ROAM_SP_PARAM] != WLAN_ROAM_SCORE_OFF;
  const uint16_t cap_info = le16(f + 34);
  const uint8_t* ie = f + OWN_BCN_HDR;
  uint32_t remain = len - OWN_BCN_HDR;
  while (remain >= 2) {
    const uint8_t id = ie[0], l = ie[1];
    // Checked before the body is touched, and it also keeps the subtraction at the end of the loop
    // from wrapping. What was collected before a malformed element remains valid.
    if ((uint32_t)l + 2 > remain) {
      WLAN_MSG(MSG_LEGACY_MED, "VDEV_ROAM_MY_BEACON_PARSED malformed id = %d len=%d remain_len=%d", id, l, remain);
      break;
    }
    const uint8_t* b = ie + 2;
    switch (id) {
      case EID_EXT_CAP:
        // This is bit 19 of the extended capabilities, BSS transition management.
        // wlan_roam_try_btm_query sends no query without the mark it sets.
        if (l >= 3 && (b[2] & 0x08)) r->ap_caps |= WLAN_ROAM_AP_CAP_BTM;
        break;
      case EID_EXT:
        if (l >= 1 && b[0] == EXT_ESP && scoring) {
          uint32_t status = 0;
          const uint32_t air = wlan_roam_parse_esp(b + 1, l - 1u, &status, nullptr);
          // A failed parse withdraws the ESP mark, so wlan_roam_score_current_ap falls back to the
          // QBSS load or the measured one instead of an old air time.
          if (status) {
            r->ap_caps &= ~WLAN_ROAM_AP_CAP_ESP;
            WLAN_MSG(MSG_LEGACY_MED, "VDEV_ROAM_MY_BEACON_BAD_IE id=%d,len=%d,status=0x%x", id, l, status);
          } else {
            r->cur_esp_air = air;
            r->ap_caps |= WLAN_ROAM_AP_CAP_ESP;
          }
        }
        break;
      case EID_BSS_LOAD:
        if (l >= BSS_LOAD_LEN && scoring) {
          r->cur_cu_pcnt = b[2] * 100u / 255u;
          r->ap_caps |= WLAN_ROAM_AP_CAP_QBSS;
          // The trigger gets the raw utilisation byte, while cur_cu_pcnt holds the percentage used
          // by the score and the statistics.
          wlan_roam_bss_load_update(r, b[2]);
        }
        WLAN_MSG(MSG_LEGACY_LOW, "VDEV_ROAM_MY_BEACON_BAD_IE id=%d,len=%d,status=0x%x", id, l, 0);
        break;
      case EID_RM_CAP:
        // Three conditions must agree: the exact element length, the radio measurement bit of the
        // capability field, and the neighbor report bit in the element.
        if (l == RM_CAP_LEN && (cap_info & CAP_INFO_RM) && (b[0] & 0x02)) r->ap_caps |= WLAN_ROAM_AP_CAP_NBR_RPT;
        break;
      // The metrics value can itself be 0, so a separate seen mark is stored with it; scoring can
      // then tell a reported 0 from an AP that reports nothing.
      case EID_VENDOR:
        // The MBO-OCE element's Reduced WAN Metrics, for the current AP's OCE term.
        if (l >= 4 && oui_is(b, kOuiWfa, 0x16))
          if (const uint8_t* a = mbo_attr(ie, MBO_ATTR_WAN_METRICS); a && a[1] == 1)
            r->cur_wan_metrics = WLAN_ROAM_WAN_METRICS_SEEN | a[2];
        break;
      default: break;
    }
    ie += 2 + l;
    remain -= 2 + l;
  }
}

int wlan_roam_is_bssid_listed(wlan_vdev* v, const uint8_t* bssid) {
  const wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  if (!r || !bssid) return 0;
  for (uint32_t i = 0; i < r->block_count && i < WLAN_ROAM_BLOCK_LIST_MAX; ++i)
    if (memcmp(r->block_list[i], bssid, 6) == 0) return 1;
  return 0;
}

// ---- roam-scan triggers: thresholds, the RSSI monitor and its handlers ----
//
// The beacon-RSSI monitor calls with a low event when the RSSI falls to or
// below L and a high event when it rises to or above H. T is the roam
// threshold of the current band, T1 = T + hysteresis. Above T1 the vdev is
// IDLE, between T and T1 ACTIVE_SCAN (scans may run), at or below T
// ACTIVE_ROAM (roam as soon as a candidate qualifies).

namespace {
enum : uint32_t {
  RSSI_HIGH_NONE = 127,
  RSSI_MARGIN_H = 5,
  RSSI_STEP_DEFAULT = 5,
  RSSI_CFG_MS = 1000,
  FREQ_5G_SPLIT = 4900,
  MAY_ROAM_REASONS = 0xF422,
  SCAN_PRIO_HIRSSI = 1, SCAN_PRIO = 3,
  NONDATA_ROAM_SCAN = 6, NONDATA_FOREIGN_SCAN = 22,
  NONDATA_MASK_BCN_PRB = 0x300,
  SCAN_EVT_CLASS_SHIFT = 24, SCAN_EVT_CLASS_ENDED = 2, SCAN_EVT_CLASS_RESUMED = 4,
  SCAN_WORD_FLAGS = 9, SCAN_WORD_BURST = 10,
  BMISS_DWELL_MS = 55, BMISS_REPEAT_PROBE = 12, BMISS_PROBES = 3,
  FULL_DWELL_MS = 20, FULL_DWELL_NO_DFS_MS = 30, FULL_REPEAT_PROBE = 10, FULL_PROBES = 2,
  SCAN_CFG_BITS_2_3 = 3u << 2, BURST_DEFAULT_MS = 900,
  CONC_DWELL_MAX_MS = 40, CONC_REST_MAX_MS = 50, CONC_IDLE_MS = 25, CONC_BURST_MAX_MS = 120,
  TIMING_WORDS = 9,
  SCAN_ID_PENDING = 0xffffffff,
  COMPLETION_OK = 0, COMPLETION_OK2 = 3, COMPLETION_SILENT_A = 2, COMPLETION_SILENT_B = 5,
  BTM_MODE_LEAVING = (1u << 2) | (1u << 3),  // request mode: disassociation imminent, BSS termination
  BMISS_SNAPSHOT_FIRST = 1, BMISS_SNAPSHOT_FINAL = 2,  // receive-ring snapshot kinds
  PCL_GROUP_DISALLOWED = 0,
};

// One request serves the scans of each vdev. wlan_roam_scan_start clears and refills it every
// time, so nothing may be kept in it from one scan to the next.
WLAN_BSS wlan_scan_req g_roam_scan_req;

// Both bits are required: a context can be in use without roaming running on it. Timers and events
// may arrive after a stop, and this test is how their handlers notice.
bool started(const wlan_roam_vdev* r) {
  return (r->ctrl & (WLAN_ROAM_CTRL_IN_USE | WLAN_ROAM_CTRL_STARTED)) == (WLAN_ROAM_CTRL_IN_USE | WLAN_ROAM_CTRL_STARTED);
}
void set_state(wlan_roam_vdev* r, uint32_t st) {
  r->ctrl = (r->ctrl & ~WLAN_ROAM_CTRL_SCAN_STATE_MASK) | (st << WLAN_ROAM_CTRL_SCAN_STATE_SHIFT);
}
// The range test keeps the shift defined; a reason of 32 or more therefore cannot be switched off
// by the mask.
bool disabled(const wlan_roam_vdev* r, uint32_t reason) {
  return reason < 32 && (r->disabled_trigger_mask & (1u << reason)) != 0;
}
bool vdev_up(const wlan_roam_vdev* r) {
  const wlan_vdev* v = r->vdev;
  return v && v->bss_peer && v->chan;
}
uint32_t bss_freq(const wlan_roam_vdev* r) { return r->vdev && r->vdev->chan ? r->vdev->chan->mhz : 0; }
uint32_t bcn_rssi(const wlan_roam_vdev* r) { return r->vdev ? wlan_scan_bcn_rssi(r->vdev) & 0xff : 0; }
// Both 0 and the none value mean that the monitor has no measurement, so callers turn to another
// source.
bool has_bcn_monitor(uint32_t rssi) { return rssi != 0 && rssi != WLAN_SCAN_BCN_RSSI_NONE; }
// The current AP's RSSI for the candidate decisions: the beacon RSSI
// monitor's; without a monitor, that of the AP's own beacon in the scan.
uint32_t cur_ap_rssi(const wlan_roam_vdev* r) {
  const uint32_t m = bcn_rssi(r);
  return !has_bcn_monitor(m) && r->cur_rssi_frame ? r->cur_rssi_frame : m;
}
uint64_t now_ms() { return cmnos_get_time_us64() / 1000; }
wlan_scan_sch_ctxt* sch_of(const wlan_roam_vdev* r) {
  return r->module ? static_cast<wlan_scan_sch_ctxt*>(r->module->scan_sch) : nullptr;
}
// Channel 14 lies off the 5 MHz grid and is handled first. Channel 6 gives 2437 and channel 36
// gives 5180.
uint32_t chan_to_freq(uint32_t c) {
  if (c == 14) return 2484;
  if (c >= 1 && c < 14) return 2407 + 5 * c;
  return 5000 + 5 * c;
}

void monitor_cb(wlan_vdev* v, uint32_t kind) {
  if (v && v->roam_ctx) wlan_roam_rssi_event_handler(v->roam_ctx, kind);
}
void rssi_cfg_timer_fn(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  // The timer has expired, so its armed bit must go before anything else: timer_ctrl reads the bit
  // to decide whether there is a timer to disarm.
  r->timer_armed &= ~(1u << WLAN_ROAM_TMR_RSSI_CFG);
  wlan_roam_update_rssi_thresh(r);
}
void periodic_timer_fn(cmnos_timer*, void* arg);
void hirssi_timer_fn(cmnos_timer*, void* arg);
void full_scan_fail_timer_fn(cmnos_timer*, void* arg);
void first_bmiss_timer_fn(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  r->timer_armed &= ~(1u << WLAN_ROAM_TMR_FIRST_BMISS);
  // Ends the wait begun by a first beacon miss. While it ran the mask left out the first-miss
  // event; from here the next one is reported again.
  r->bmiss_mask = WLAN_ROAM_BMISS_EV_FIRST | WLAN_ROAM_BMISS_EV_FINAL;
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_FIRST_BMISS_TIMER vdev %d notification mask 0x%x", r->vdev ? r->vdev->id : 0xff,
           r->bmiss_mask);
}
void timer_ctrl(wlan_roam_vdev* r, uint32_t id, uint32_t ms, uint32_t start) {
  cmnos_timer* t = id == WLAN_ROAM_TMR_RSSI_CFG   ? &r->rssi_cfg_timer
                   : id == WLAN_ROAM_TMR_PERIODIC ? &r->periodic_timer
                   : id == WLAN_ROAM_TMR_HIRSSI   ? &r->hirssi_timer
                   : id == WLAN_ROAM_TMR_FIRST_BMISS ? &r->first_bmiss_timer
                   : id == WLAN_ROAM_TMR_FULL_SCAN_FAIL ? &r->full_scan_fail_timer
                                                  : nullptr;
  if (!t) return;
  // A running timer is stopped first in either case, so a start restarts the interval and the bit
  // in timer_armed matches the timer's state.
  if (r->timer_armed & (1u << id)) {
    (void)cmnos_timer_disarm(t);
    r->timer_armed &= ~(1u << id);
    WLAN_MSG(MSG_LEGACY_LOW, "ROAM_SCAN_TIMER_STOP  id = %d (periodic 1/hirssi 2/first bmiss 3/rssi_config 4/per rest 5/final bmiss 6/bss load 7) interval = %d(msec)", id, ms);
  }
  if (!start) return;
  // The callback is bound once, at the first start. Each timer id must therefore keep the same
  // function and context for as long as the timer stays prepared.
  if (!(t->flags & CMNOS_TIMER_FLAG_PREPARED))
    cmnos_timer_setfn(t, id == WLAN_ROAM_TMR_PERIODIC ? periodic_timer_fn
                         : id == WLAN_ROAM_TMR_HIRSSI ? hirssi_timer_fn
                         : id == WLAN_ROAM_TMR_FIRST_BMISS ? first_bmiss_timer_fn
                         : id == WLAN_ROAM_TMR_FULL_SCAN_FAIL ? full_scan_fail_timer_fn
                                                      : rssi_cfg_timer_fn, r);
  cmnos_timer_arm(t, (uint64_t)ms * 1000, 0);
  r->timer_armed |= 1u << id;
  WLAN_MSG(MSG_LEGACY_LOW, "ROAM_SCAN_TIMER_START  id = %d (periodic 1/hirssi 2/first bmiss 3/rssi_config 4/per rest 5/final bmiss 6/bss load 7) interval = %d(msec)", id, ms);
}
uint32_t periodic_ms(const wlan_roam_vdev* r) { return r->scan_period_ms & 0xffff; }
// The first-beacon-miss interval: the multiplier times the BSS's beacon interval (TU).
uint32_t first_bmiss_ms(const wlan_roam_vdev* r) {
  // Beacon intervals are counted in time units of 1024 microseconds, with 100 used while the BSS's
  // value is unknown. A multiplier of 5 gives 5 * 100 * 1024 / 1000 = 512 ms.
  const uint32_t tu = r->vdev && r->vdev->bintval ? r->vdev->bintval : 100;
  return r->bmiss_first_mult * tu * 1024 / 1000;
}
void periodic_stop(wlan_roam_vdev* r) { timer_ctrl(r, WLAN_ROAM_TMR_PERIODIC, periodic_ms(r), 0); }

// New thresholds replace what the motion trigger widened: its adjustment
// is forgotten, so that standing still again does not shift them.
void mawc_forget(wlan_roam_vdev* r) {
  r->mawc_adjusted = 0;
  r->mawc_raise = r->mawc_lower = 0;
}
// Clamps L and H after a handler; true when they changed (the motion
// adjustment is then forgotten).
bool settle(wlan_roam_vdev* r, int32_t old_low, int32_t old_high) {
  // L and H can leave the valid range while the handlers step them; they are pulled back here,
  // before the caller hands them to the monitor. The comparison with the old values uses the
  // clamped ones.
  if (r->cur_low < 0) r->cur_low = 0;
  if (r->cur_high > (int32_t)r->hirssi_thresh) r->cur_high = (int32_t)r->hirssi_thresh;
  const bool changed = r->cur_low != old_low || r->cur_high != old_high;
  if (changed) mawc_forget(r);
  return changed;
}

// The first handler (control bit 22 clear): whether a scan starts.
bool first_handler_low(wlan_roam_vdev* r) {
  const int32_t T = (int32_t)r->rssi_thresh, T1 = (int32_t)r->rssi_thresh1, S = (int32_t)r->rssi_change_step;
  int32_t& L = r->cur_low;
  int32_t& H = r->cur_high;
  const uint32_t st = wlan_roam_get_state(r);
  // Step mode needs a step size and the RSSI-change bit of the scan mode. In it the window follows
  // the signal and each further fall can scan again; without it there are just the two levels T1
  // and T.
  if (S && (r->scan_mode & 2)) {
    if (st != WLAN_ROAM_ST_IDLE) {
      // Still above both thresholds, the window merely slides down. H is taken from L before L
      // moves, so swapping the two lines would set H one step too low.
      if (L > T && L > T1) {
        H = L + RSSI_MARGIN_H;
        L -= S;
        return false;
      }
      // With T 40, T1 45, S 5 and L 42 in ACTIVE_SCAN this scans and leaves the window at 37 to
      // 47. A further fall to 37 is below T: the state becomes ACTIVE_ROAM and the window 32 to
      // 42.
      set_state(r, L > T ? WLAN_ROAM_ST_ACTIVE_SCAN : WLAN_ROAM_ST_ACTIVE_ROAM);
      H = L + RSSI_MARGIN_H;
      L -= S;
      return true;
    }
    // From IDLE nothing happens until the low threshold itself has come down to T1; the window
    // then starts to follow the signal.
    if (L > T1) return false;
    if (L > T) {
      H = T1 + RSSI_MARGIN_H;
      set_state(r, WLAN_ROAM_ST_ACTIVE_SCAN);
    } else {
      H = L + RSSI_MARGIN_H;
      set_state(r, WLAN_ROAM_ST_ACTIVE_ROAM);
    }
    L -= S;
    return true;
  }
  if (L > T) {
    // Without steps the first crossing lowers L from T1 to T and begins ACTIVE_SCAN. The second
    // comes through the branch below and begins ACTIVE_ROAM. A repeated event in the same state
    // does not scan again.
    if (L > T1) return false;
    L = T;
    H = T1 + RSSI_MARGIN_H;
    if (st == WLAN_ROAM_ST_ACTIVE_SCAN) return false;
    set_state(r, WLAN_ROAM_ST_ACTIVE_SCAN);
    return true;
  }
  // L at 0 leaves the monitor no lower level of interest; the way out of this state is the high
  // event at T plus the margin.
  L = 0;
  H = T + RSSI_MARGIN_H;
  if (st == WLAN_ROAM_ST_ACTIVE_ROAM) return false;
  set_state(r, WLAN_ROAM_ST_ACTIVE_ROAM);
  return true;
}
void first_handler_high(wlan_roam_vdev* r, int32_t rssi) {
  const int32_t T = (int32_t)r->rssi_thresh, T1 = (int32_t)r->rssi_thresh1, S = (int32_t)r->rssi_change_step;
  int32_t& L = r->cur_low;
  int32_t& H = r->cur_high;
  if (S && (r->scan_mode & 2)) {
    // In step mode the crossed threshold H is judged rather than the measured value, since H has
    // been set relative to earlier falls. At or above T1 the window opens fully and scanning ends.
    if (H >= T1) {
      L = T1;
      H = (int32_t)r->hirssi_thresh;
      set_state(r, WLAN_ROAM_ST_IDLE);
    } else {
      // Remembered before H moves. With T 40, T1 45, H 42 and S 5 the window slides up to H 47 and
      // the state returns to ACTIVE_SCAN.
      const bool was_above_t = H >= T;
      H += S;
      L += S;
      if (was_above_t) set_state(r, WLAN_ROAM_ST_ACTIVE_SCAN);
    }
    return;
  }
  // Without steps the measured RSSI picks the level. Below T nothing changes, so ACTIVE_ROAM and
  // its thresholds stay in force.
  if (rssi >= T1) {
    L = T1;
    H = (int32_t)r->hirssi_thresh;
    set_state(r, WLAN_ROAM_ST_IDLE);
  } else if (rssi >= T) {
    H = T1;
    L = T;
    set_state(r, WLAN_ROAM_ST_ACTIVE_SCAN);
  }
}
// The second handler (control bit 22).
bool second_handler_low(wlan_roam_vdev* r, int32_t rssi) {
  const int32_t T = (int32_t)r->rssi_thresh, S = (int32_t)r->rssi_change_step;
  int32_t& L = r->cur_low;
  int32_t& H = r->cur_high;
  if (S && (r->scan_mode & 2)) {
    // The RSSI that caused the scan is kept, because wlan_roam_restart_timers runs this handler
    // again with it. L moves one step below the signal, so a further fall of S triggers once more.
    r->trigger_rssi = (wlan_roam_rssi)rssi;
    H = T + S;
    L = rssi - S;
    set_state(r, WLAN_ROAM_ST_ACTIVE_ROAM);
    return true;
  }
  // The low threshold was still above the roam threshold, so this event only brings it down to T
  // and no scan is due yet.
  if (L > T) {
    L = T;
    H = RSSI_HIGH_NONE;
    set_state(r, WLAN_ROAM_ST_IDLE);
    return false;
  }
  L = 0;
  H = T + RSSI_MARGIN_H;
  if (wlan_roam_get_state(r) == WLAN_ROAM_ST_ACTIVE_ROAM) return false;
  set_state(r, WLAN_ROAM_ST_ACTIVE_ROAM);
  return true;
}
void second_handler_high(wlan_roam_vdev* r, int32_t rssi) {
  const int32_t T = (int32_t)r->rssi_thresh, S = (int32_t)r->rssi_change_step;
  // Step mode compares the threshold that was crossed, the other mode the measured value. From T
  // upwards the vdev is idle, and H goes to 127 so that no further high event is expected.
  const int32_t v = S && (r->scan_mode & 2) ? r->cur_high : rssi;
  if (v < T) return;
  r->cur_low = T;
  r->cur_high = RSSI_HIGH_NONE;
  set_state(r, WLAN_ROAM_ST_IDLE);
}
uint32_t scan_type_by_state(uint32_t st) {
  // Deeper trouble widens the search from the host's channels to the learned ones. A call in the
  // idle state falls through to a full scan.
  return st == WLAN_ROAM_ST_ACTIVE_SCAN ? WLAN_ROAM_SCAN_HOST_LIST
         : st == WLAN_ROAM_ST_ACTIVE_ROAM ? WLAN_ROAM_SCAN_LEARNED
                                          : WLAN_ROAM_SCAN_FULL;
}
}  // namespace

uint32_t wlan_roam_get_state(const wlan_roam_vdev* r) {
  return (r->ctrl & WLAN_ROAM_CTRL_SCAN_STATE_MASK) >> WLAN_ROAM_CTRL_SCAN_STATE_SHIFT;
}

void wlan_roam_periodic_ctrl(wlan_roam_vdev* r, uint32_t mode) {
  if (!r) return;
  // The slot is stopped first in each case, so mode 0 or a period of 0 leaves it off and other
  // values restart the interval.
  periodic_stop(r);
  const uint32_t ms = periodic_ms(r);
  if (mode == 0 || ms == 0) return;
  r->periodic_mode = mode;
  // The interval sits in the low 24 bits and the slot's use in the top byte. periodic_timer_fn
  // reads that byte to tell a periodic scan from an inactivity tick, as both share one timer.
  r->periodic_timer_ctrl = (ms & 0x00ffffffu) | WLAN_ROAM_TMR_PERIODIC << 24;
  timer_ctrl(r, WLAN_ROAM_TMR_PERIODIC, ms, 1);
}

void wlan_roam_peer_pkts(const wlan_roam_vdev* r, uint32_t* tx, uint32_t* rx) {
  *tx = *rx = 0;
  const wlan_peer* p = r && r->vdev ? static_cast<const wlan_peer*>(r->vdev->bss_peer) : nullptr;
  if (!p || !p->wal) return;
  wal_peer_rate_pkts c;
  for (uint32_t dir = 0; dir < 2; ++dir) {
    // The counts come per rate and are added over HT, OFDM and CCK. The sums may wrap at 2^32;
    // users take differences, which stay right across a wrap.
    if (!wal_peer_get_rate_pkts(p->wal, dir, &c)) continue;
    uint32_t sum = 0;
    for (const auto& n : c.ht)
      for (const auto& b : n)
        for (uint32_t v : b) sum += v;
    for (uint32_t v : c.ofdm) sum += v;
    for (uint32_t v : c.cck) sum += v;
    (dir == WAL_PEER_RATE_TX ? *tx : *rx) = sum;
  }
}

void wlan_roam_inactivity_start(wlan_roam_vdev* r) {
  if (!r || !started(r) || !r->inactivity_period_ms) return;
  // The periodic scan and the inactivity watch use the same timer, so the former has to stop here.
  periodic_stop(r);
  r->ctrl &= ~WLAN_ROAM_CTRL_INACT_SCANNED;
  const uint32_t ms = (r->ctrl & WLAN_ROAM_CTRL_INACTIVITY) && r->period_after_inactivity_ms
                          ? r->period_after_inactivity_ms & 0xffffff
                          : (uint32_t)WLAN_ROAM_INACTIVITY_TICK_MS;
  // Marks the shared slot as an inactivity tick. The same interval is read back from the low 24
  // bits at expiry to re-arm it and to recognise the period after inactivity.
  r->periodic_timer_ctrl = ms | WLAN_ROAM_TMR_INACTIVITY << 24;
  r->inactive_secs = 0;
  // The baseline for the first tick; without it the packets sent since association would count as
  // fresh activity.
  wlan_roam_peer_pkts(r, &r->inact_tx_last, &r->inact_rx_last);
  timer_ctrl(r, WLAN_ROAM_TMR_PERIODIC, ms, 1);
}

void wlan_roam_full_scan_upon_roam_fail_arm(wlan_roam_vdev* r, uint32_t reason) {
  if (!r || !started(r)) return;
  // The interval bits stay 0, so the timer is armed with 0 ms: the full scan starts from the
  // timer's callback rather than inside the caller, which may still be ending the failed roam.
  r->full_scan_fail_ctrl = WLAN_ROAM_TMR_FULL_SCAN_FAIL << 24;
  r->full_scan_fail_reason = reason;
  timer_ctrl(r, WLAN_ROAM_TMR_FULL_SCAN_FAIL, r->full_scan_fail_ctrl & 0xffffff, 1);
}

void wlan_roam_restart_timers(wlan_roam_vdev* r, uint32_t reason) {
  if (!r || !started(r)) return;
  // The second RSSI handler with an inactivity period watches inactivity
  // in the periodic slot instead of the periodic scans of reason 5.
  if (reason == WLAN_ROAM_TRIG_PERIODIC && (r->ctrl & WLAN_ROAM_CTRL_RSSI_HDLR_V2) &&
      !(r->ctrl & WLAN_ROAM_CTRL_FULL_SCAN_ONLY) && r->inactivity_period_ms) {
    wlan_roam_inactivity_start(r);
    return;
  }
  // A periodic timer already running is left alone, so repeated calls do not push its expiry
  // further away. A slot in use for inactivity has another id and does not stop the call here.
  if ((r->timer_armed & (1u << WLAN_ROAM_TMR_PERIODIC)) && (r->periodic_timer_ctrl >> 24 & 0xf) == WLAN_ROAM_TMR_PERIODIC)
    return;
  const bool v2 = (r->ctrl & WLAN_ROAM_CTRL_RSSI_HDLR_V2) != 0;
  if (v2 && (reason == WLAN_ROAM_TRIG_LOW_RSSI ||
             (reason == WLAN_ROAM_TRIG_PERIODIC && r->periodic_mode == WLAN_ROAM_PERIODIC_AFTER_LOW_RSSI))) {
    // The second handler is run again with the RSSI that caused the last scan. It sets the window
    // below that signal, so a further fall triggers anew while the periodic timer covers a signal
    // that stays level.
    const int32_t old_low = r->cur_low, old_high = r->cur_high;
    (void)second_handler_low(r, (int32_t)r->trigger_rssi);
    if (settle(r, old_low, old_high) && !(r->ho.flags & ROAM_HO_F_SCANS_PAUSED)) wlan_roam_set_rssi_monitor(r, 3);
    // The statistics keep the RSSI and the new low threshold it set.
    wlan_roam_stats_rssi_ring_add(r, (uint32_t)r->trigger_rssi, (uint32_t)(r->cur_low > 0 ? r->cur_low : 0));
  }
  // The mode tells periodic_timer_fn why it runs: after low RSSI it samples the beacon RSSI, after
  // other reasons it first asks whether the BSS load still calls for scans.
  if (reason == WLAN_ROAM_TRIG_LOW_RSSI)
    wlan_roam_periodic_ctrl(r, WLAN_ROAM_PERIODIC_AFTER_LOW_RSSI);
  else if (reason == WLAN_ROAM_TRIG_PERIODIC)
    wlan_roam_periodic_ctrl(r, r->periodic_mode ? r->periodic_mode : WLAN_ROAM_PERIODIC_AFTER_OTHER);
  else
    wlan_roam_periodic_ctrl(r, WLAN_ROAM_PERIODIC_AFTER_OTHER);
}

namespace {
// The periodic slot's expiry: a roam scan with reason 5 unless roaming
// stopped or the trigger is off; a refused scan re-arms the slot.
// An inactivity tick of the periodic slot (id 8).
void inactivity_tick(wlan_roam_vdev* r) {
  const uint32_t ms = r->periodic_timer_ctrl & 0xffffff;
  // Once a scan was accepted the tick is not re-armed. scan_completed restarts the slot through
  // wlan_roam_restart_timers, which clears the mark again.
  auto rearm = [&] {
    if (!(r->ctrl & WLAN_ROAM_CTRL_INACT_SCANNED)) timer_ctrl(r, WLAN_ROAM_TMR_PERIODIC, ms, 1);
  };
  // After a full scan of the second handler the slot runs at the period
  // after inactivity, each tick a scan of the learned channels.
  if ((r->ctrl & WLAN_ROAM_CTRL_INACTIVITY) && r->period_after_inactivity_ms &&
      ms == (r->period_after_inactivity_ms & 0xffffff)) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_SCAN_TIMER_EXPIRE id = %d after inactivity, interval = %d", WLAN_ROAM_TMR_INACTIVITY, ms);
    if (wlan_roam_scan_start(r, WLAN_ROAM_SCAN_LEARNED, WLAN_ROAM_TRIG_PERIODIC) == 0) r->ctrl |= WLAN_ROAM_CTRL_INACT_SCANNED;
    rearm();
    return;
  }
  uint32_t tx = 0, rx = 0;
  wlan_roam_peer_pkts(r, &tx, &rx);
  const uint32_t dtx = tx - r->inact_tx_last, drx = rx - r->inact_rx_last;  // modulo 2^32
  r->inact_tx_last = tx;
  r->inact_rx_last = rx;
  // The link counts as quiet while sent plus received packets stay at or below inactive_count. A
  // busier tick starts the count from 0.
  if (dtx + drx > r->inactive_count) r->inactive_secs = 0;
  else ++r->inactive_secs;
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_SCAN_TIMER_EXPIRE id = %d tx_stats=%d, rx_stats=%d inactive_duration_count=%d",
           WLAN_ROAM_TMR_INACTIVITY, dtx, drx, r->inactive_secs);
  // Each quiet tick counts as 1000 ms, so a period of 10000 needs ten in a row. The product is
  // made in 64 bits so that it cannot wrap.
  if ((uint64_t)r->inactive_secs * 1000 >= r->inactivity_period_ms) {
    r->inactive_secs = 0;
    if (wlan_roam_scan_start(r, WLAN_ROAM_SCAN_FULL, WLAN_ROAM_TRIG_PERIODIC) == 0) r->ctrl |= WLAN_ROAM_CTRL_INACT_SCANNED;
  }
  rearm();
}
void periodic_timer_fn(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  r->timer_armed &= ~(1u << WLAN_ROAM_TMR_PERIODIC);
  // The shared slot is sorted by its id before the periodic rules apply. With the periodic trigger
  // disabled the inactivity tick is dropped too and not re-armed.
  if (started(r) && (r->periodic_timer_ctrl >> 24 & 0xf) == WLAN_ROAM_TMR_INACTIVITY) {
    if (!disabled(r, WLAN_ROAM_TRIG_PERIODIC)) inactivity_tick(r);
    return;
  }
  if (!started(r) || disabled(r, WLAN_ROAM_TRIG_PERIODIC)) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_SCAN_PERIODIC_TIMER vdev %d not scanning (disabled 0x%x)", wlan_roam_vdev_id_of(r),
             r->disabled_trigger_mask);
    return;
  }
  // After the BSS-load trigger's scan the timer runs only while the load still calls for it.
  uint32_t load = 0;
  if (r->periodic_mode == WLAN_ROAM_PERIODIC_AFTER_OTHER && !wlan_roam_bss_load_periodic_due(r, &load)) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_SCAN_PERIODIC_TIMER stop curr_load_pcnt = %d", load);
    periodic_stop(r);
    return;
  }
  // The RSSI at expiry is kept just for a slot that followed a low-RSSI scan; for the others it
  // would say nothing about the reason.
  if (r->periodic_mode == WLAN_ROAM_PERIODIC_AFTER_LOW_RSSI) r->periodic_rssi = bcn_rssi(r);
  if (!(r->ctrl & WLAN_ROAM_CTRL_RSSI_HDLR_V2)) r->ctrl |= WLAN_ROAM_CTRL_PARTIAL_SCAN;
  uint32_t t = r->chan_type == WLAN_ROAM_CHAN_LIST_HOST_ONLY ? WLAN_ROAM_SCAN_HOST_LIST : WLAN_ROAM_SCAN_LEARNED;
  // Replaces the short scan by a full one once the full-scan period has passed. The partial mark
  // goes, because it would ask scan_completed to follow up with a full scan that is already
  // running.
  if (r->full_scan_period_ms && now_ms() - r->last_full_scan_ms >= r->full_scan_period_ms) {
    t = WLAN_ROAM_SCAN_FULL;
    r->ctrl &= ~WLAN_ROAM_CTRL_PARTIAL_SCAN;
  }
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_SCAN_TIMER_EXPIRE id = %d mode = %d scan_type = %d", WLAN_ROAM_TMR_PERIODIC,
           r->periodic_mode, t);
  if (wlan_roam_scan_start(r, t, WLAN_ROAM_TRIG_PERIODIC)) wlan_roam_restart_timers(r, WLAN_ROAM_TRIG_PERIODIC);
}
// The hi-RSSI timer: the hi-RSSI threshold comes back and H follows it down.
void hirssi_timer_fn(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  r->timer_armed &= ~(1u << WLAN_ROAM_TMR_HIRSSI);
  if (!started(r)) return;
  // hirssi_check had raised the threshold to 127 to silence the monitor between scans. The normal
  // value is built again from its parts, as it was not kept.
  r->hirssi_thresh = r->hirssi_delta + r->rssi_thresh1;
  if (r->cur_high > (int32_t)r->hirssi_thresh) {
    r->cur_high = (int32_t)r->hirssi_thresh;
    // While a handoff holds the scans the new window is stored without arming the monitor.
    if (!(r->ho.flags & ROAM_HO_F_SCANS_PAUSED)) wlan_roam_set_rssi_monitor(r, 3);
  }
}
// The full scan upon a failed roam (id 9): the learned-channel mark goes;
// unless the host's list is the only one scanned, a full scan with the
// failed roam's reason runs past the minimum interval, its record marked
// as a full scan; a refused one re-arms the timers by that reason.
void full_scan_fail_timer_fn(cmnos_timer*, void* arg) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  r->timer_armed &= ~(1u << WLAN_ROAM_TMR_FULL_SCAN_FAIL);
  if (!started(r)) return;
  r->ctrl &= ~WLAN_ROAM_CTRL_PARTIAL_SCAN;
  const uint32_t reason = r->full_scan_fail_reason;
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_SCAN_TIMER_EXPIRE id = %d full scan upon roam failure reason = %d chan_list_type = %d",
           WLAN_ROAM_TMR_FULL_SCAN_FAIL, reason, r->chan_type);
  if (r->chan_type == WLAN_ROAM_CHAN_LIST_HOST_ONLY) return;
  r->stats_sub_reason = WLAN_ROAM_STATS_SUB_FULL_SCAN;
  r->ctrl |= WLAN_ROAM_CTRL_SKIP_MIN_INTERVAL;
  if (reason == WLAN_ROAM_TRIG_LOW_RSSI) r->trigger_rssi = bcn_rssi(r);
  const uint32_t rc = wlan_roam_scan_start(r, WLAN_ROAM_SCAN_FULL, reason);
  // wlan_roam_scan_start uses up this mark at its interval test, but a refusal before that point
  // would leave it set and let some later scan past the interval.
  r->ctrl &= ~WLAN_ROAM_CTRL_SKIP_MIN_INTERVAL;
  if (rc) {
    r->stats_sub_reason = 0;
    r->scan_reason = 0;
    wlan_roam_restart_timers(r, reason);
  }
}
// A high event with H between the hi-RSSI threshold and the upper bound:
// the first one only starts the hi-RSSI timer; later ones, up to the
// maximum count, scan the 5 GHz channels. True when the event was taken.
bool hirssi_check(wlan_roam_vdev* r) {
  const int32_t H = r->cur_high;
  // Above the upper bound the link is good enough not to look for a better AP, and a delta of 0
  // turns the feature off. In both cases the ordinary high-event handling goes on.
  if (!r->hirssi_delta || H < (int32_t)r->hirssi_thresh || H >= (int32_t)r->hirssi_upper_bound) return false;
  // The first event opens a waiting period instead of scanning. Threshold and H go to 127, which
  // keeps the monitor quiet until hirssi_timer_fn restores them.
  if (r->hirssi_count == 0) {
    r->hirssi_thresh = RSSI_HIGH_NONE;
    r->cur_high = RSSI_HIGH_NONE;
    wlan_roam_set_rssi_monitor(r, 3);
    r->hirssi_count = 1;
    timer_ctrl(r, WLAN_ROAM_TMR_HIRSSI, r->hirssi_interval_ms, 1);
    return true;
  }
  // Counting starts at 1 with the waiting period, so a maximum of 3 allows scans at counts 1, 2
  // and 3. At 4 the event is handed back to the normal handler.
  if (r->hirssi_count > r->hirssi_max_count) return false;
  set_state(r, WLAN_ROAM_ST_ACTIVE_ROAM);
  WLAN_MSG(MSG_LEGACY_HIGH,
           "ROAM_SCAN_HIRSSI_CHECK curr_high_rssi_thresh = %d dBm hirssi_threshold = %d dBm hirssiscan_upperbound = %d dBm",
           dbm_of((uint32_t)H), dbm_of(r->hirssi_thresh), dbm_of(r->hirssi_upper_bound));
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_SCAN_HIRSSI_CHECK curr_hiscan_count = %d, hirssiscan_maxcount = %d", r->hirssi_count,
           r->hirssi_max_count);
  if (wlan_roam_scan_start(r, WLAN_ROAM_SCAN_HIRSSI, WLAN_ROAM_TRIG_HIGH_RSSI))
    WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u hi-RSSI scan refused", wlan_roam_vdev_id_of(r));
  ++r->hirssi_count;
  r->cur_high = RSSI_HIGH_NONE;
  wlan_roam_set_rssi_monitor(r, 3);
  // The timer brings the threshold back for the next scan. After the last permitted one it is not
  // started, and the threshold stays out of reach.
  if (r->hirssi_count <= r->hirssi_max_count) timer_ctrl(r, WLAN_ROAM_TMR_HIRSSI, r->hirssi_interval_ms, 1);
  return true;
}
}  // namespace

void wlan_roam_set_rssi_monitor(wlan_roam_vdev* r, uint32_t kinds) {
  if (!r || !r->vdev) return;
  // Kind 0 removes the monitor and both request bits. Other values are a mask of low and high
  // events; 3 asks for both.
  if (kinds == 0) {
    wlan_scan_brssi_roam_remove(r->vdev);
    r->ctrl &= ~(WLAN_ROAM_CTRL_RSSI_LOW_REQ | WLAN_ROAM_CTRL_RSSI_HIGH_REQ);
    return;
  }
  r->ctrl = (r->ctrl & ~(WLAN_ROAM_CTRL_RSSI_LOW_REQ | WLAN_ROAM_CTRL_RSSI_HIGH_REQ)) | (kinds & 3) << 9;
  // The thresholds are signed so that the handlers may step below 0; a negative one would turn
  // into a huge unsigned level and is passed as 0.
  const uint32_t low = r->cur_low < 0 ? 0 : (uint32_t)r->cur_low;
  const uint32_t high = r->cur_high < 0 ? 0 : (uint32_t)r->cur_high;
  if (wlan_scan_brssi_roam_add(r->vdev, kinds & 3, low, high, monitor_cb) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: vdev %u beacon RSSI monitor refused low %u high %u", wlan_roam_vdev_id_of(r), low, high);
}

void wlan_roam_update_rssi_thresh(wlan_roam_vdev* r) {
  // A T1 of 0 means that wlan_roam_scan_setup has not worked out the band's thresholds yet.
  if (!r || r->rssi_thresh1 == 0) return;
  r->cur_high = (int32_t)r->hirssi_thresh;
  const int32_t step = r->rssi_change_step ? (int32_t)r->rssi_change_step : (int32_t)RSSI_STEP_DEFAULT;
  const int32_t rssi = (int32_t)bcn_rssi(r);
  const int32_t T = (int32_t)r->rssi_thresh, T1 = (int32_t)r->rssi_thresh1;
  if (r->ctrl & WLAN_ROAM_CTRL_RSSI_HDLR_V2) {
    // With T 40, step 5 and a signal of 38 the window becomes 33 to 45, the state ACTIVE_ROAM, and
    // periodic scans start. With a signal above T just the low threshold at T is watched.
    r->cur_low = T;
    if (rssi > T) {
      set_state(r, WLAN_ROAM_ST_IDLE);
    } else {
      r->cur_high = T + step;
      r->cur_low = rssi - step;
      set_state(r, WLAN_ROAM_ST_ACTIVE_ROAM);
      if ((r->ctrl & WLAN_ROAM_CTRL_INIT_CONN) && !(r->ctrl & WLAN_ROAM_CTRL_INACTIVITY))
        r->ctrl |= WLAN_ROAM_CTRL_PARTIAL_SCAN;
      wlan_roam_periodic_ctrl(r, WLAN_ROAM_PERIODIC_AFTER_LOW_RSSI);
    }
  } else {
    // The first handler watches T1. With T 40, T1 45, step 5 and a signal of 42 the window becomes
    // 37 to 47, periodic scans start, and the state is ACTIVE_SCAN because 42 is still above T.
    r->cur_low = T1;
    if (T1 > rssi) {
      r->cur_low = rssi - step;
      r->cur_high = rssi + step;
      wlan_roam_periodic_ctrl(r, WLAN_ROAM_PERIODIC_AFTER_LOW_RSSI);
    }
    if (rssi > T) {
      set_state(r, rssi > T1 ? WLAN_ROAM_ST_IDLE : WLAN_ROAM_ST_ACTIVE_SCAN);
    } else {
      set_state(r, WLAN_ROAM_ST_ACTIVE_ROAM);
      r->ctrl |= WLAN_ROAM_CTRL_PARTIAL_SCAN;
    }
  }
  // A high threshold below the present signal would fire at once, so it is lifted one step above
  // it.
  if (r->cur_high < rssi) r->cur_high = rssi + step;
  if (r->cur_low < 0) r->cur_low = 0;
  if ((int8_t)(uint8_t)r->cur_high < 0) r->cur_high = (int32_t)r->hirssi_thresh;
  mawc_forget(r);
  wlan_roam_set_rssi_monitor(r, 3);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_UPDATED_THRESH hirssi_thresh = %d dBm, rssi_thresh1 = %d dBm, curr_rssi = %d dBm, low_rssi_thresh = %d dBm",
           dbm_of(r->hirssi_thresh), dbm_of(r->rssi_thresh1), dbm_of((uint32_t)rssi), dbm_of((uint32_t)r->cur_low));
}

void wlan_roam_rssi_event_handler(wlan_roam_vdev* r, uint32_t kind) {
  if (!r || !started(r)) return;
  const int32_t rssi = (int32_t)bcn_rssi(r);
  const int32_t old_low = r->cur_low, old_high = r->cur_high;
  const uint32_t prev = wlan_roam_get_state(r);
  const bool v2 = (r->ctrl & WLAN_ROAM_CTRL_RSSI_HDLR_V2) != 0;
  if (kind == WLAN_ROAM_RSSI_EV_LOW) {
    // The signal may have recovered between the event and this call; the value read now decides,
    // and a stale low event changes nothing.
    if (rssi > r->cur_low) return;
    // The monitor is off while state and thresholds are rewritten, so it cannot report against the
    // old window. It comes back below unless a handoff has paused the scans, in which case the new
    // window waits.
    wlan_roam_set_rssi_monitor(r, 0);
    r->trigger_rssi = (wlan_roam_rssi)rssi;
    const bool scan = v2 ? second_handler_low(r, rssi) : first_handler_low(r);
    (void)settle(r, old_low, old_high);
    if (!(r->ho.flags & ROAM_HO_F_SCANS_PAUSED)) wlan_roam_set_rssi_monitor(r, 3);
    WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_LOW_RSSI rssi = %d dBm state = %d low = %d high = %d", dbm_of((uint32_t)rssi),
             wlan_roam_get_state(r), r->cur_low, r->cur_high);
    if (!scan) return;
    // The first handler's scan waits while the data frames still arrive
    // well, and in dense roaming above the normal threshold for traffic.
    uint32_t reason = WLAN_ROAM_TRIG_LOW_RSSI;
    if (!v2 && (wlan_roam_data_rssi_good(r, WLAN_ROAM_DATA_RSSI_F_LOW_RSSI, (uint32_t)rssi) ||
                !wlan_roam_dense_low_rssi(r, (uint32_t)rssi, &reason)))
      return;
    const uint32_t type = scan_type_by_state(wlan_roam_get_state(r));
    // Roaming in earnest: the AP may name the candidates itself.
    if (wlan_roam_get_state(r) == WLAN_ROAM_ST_ACTIVE_ROAM && !wlan_btm_ofld_flag8_is_set(r->vdev) &&
        !wlan_btm_ofld_flag9_is_set(r->vdev) && wlan_roam_try_btm_query(r->vdev, type, reason)) {
      // A query to the AP was sent or is still waiting, so no scan starts here.
      // wlan_roam_btm_query_cb starts it if the AP gives no usable answer.
      periodic_stop(r);
      return;
    }
    // The periodic timer is stopped before the scan, as its completion restarts the timer. If the
    // scan is refused no completion will come, so the timers are restarted here.
    periodic_stop(r);
    if (wlan_roam_scan_start(r, type, reason)) {
      WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u low-RSSI scan refused", wlan_roam_vdev_id_of(r));
      wlan_roam_restart_timers(r, reason);
    }
    return;
  }
  // As with low events the current value is checked again, and a signal that has dropped back
  // below H is ignored.
  if (kind != WLAN_ROAM_RSSI_EV_HIGH || rssi < r->cur_high) return;
  if (hirssi_check(r)) return;
  if (v2)
    second_handler_high(r, rssi);
  else
    first_handler_high(r, rssi);
  wlan_roam_stats_rssi_ring_add(r, (uint32_t)rssi, (uint32_t)(r->cur_low > 0 ? r->cur_low : 0));
  if (settle(r, old_low, old_high)) wlan_roam_set_rssi_monitor(r, 3);
  // Acts on the change into IDLE alone. A running scan is abandoned if low RSSI or dense roaming
  // asked for it; scans for other reasons go on, since a better signal does not answer them.
  if (prev != WLAN_ROAM_ST_IDLE && wlan_roam_get_state(r) == WLAN_ROAM_ST_IDLE) {
    if ((r->scan_status & WLAN_ROAM_SS_RUNNING) &&
        (r->scan_reason == WLAN_ROAM_TRIG_LOW_RSSI || r->scan_reason == WLAN_ROAM_TRIG_DENSE))
      wlan_roam_scan_abort_done(r, wlan_roam_scan_abort(r));
    if (prev == WLAN_ROAM_ST_ACTIVE_ROAM) r->ctrl &= ~WLAN_ROAM_CTRL_PARTIAL_SCAN;
    // A dense scan held back for traffic is no longer due.
    r->dense.flags &= (uint8_t)~WLAN_ROAM_DENSE_F_PENDING;
    periodic_stop(r);
    WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_RSSI_GOOD bcn_rssi_avg = %d dBm roam_scan_mode(PERIODIC 1/RSSI_CHANGE 2/BOTH 3/HO 4) = 0x%x prev_state = 0x%x",
             dbm_of((uint32_t)rssi), r->scan_mode, prev);
  }
}

void wlan_roam_scan_setup(wlan_roam_vdev* r) {
  if (!r) return;
  if (!r->profile.offload_enabled) {
    WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u scan set-up without offload", wlan_roam_vdev_id_of(r));
    return;
  }
  // With no full scan on record the first periodic expiry past the full-scan period makes a full
  // one.
  r->last_full_scan_ms = 0;
  timer_ctrl(r, WLAN_ROAM_TMR_HIRSSI, r->hirssi_interval_ms, 0);
  r->hirssi_count = 0;
  timer_ctrl(r, WLAN_ROAM_TMR_FIRST_BMISS, first_bmiss_ms(r), 0);
  wlan_roam_final_bmiss_timer_ctrl(r, 0);
  if (r->scan_mode & 1) {
    r->periodic_timer_ctrl = (r->periodic_timer_ctrl & 0x00ffffffu) | WLAN_ROAM_TMR_PERIODIC << 24;
    periodic_stop(r);
  }
  // Neither periodic nor RSSI scanning is configured, so no thresholds or monitor are set up and
  // the marks an earlier invoke may have left are cleared.
  if (!(r->scan_mode & 3)) {
    r->ctrl &= ~(WLAN_ROAM_CTRL_FORCED_LIST | WLAN_ROAM_CTRL_SKIP_MIN_INTERVAL);
    return;
  }
  r->btm_pending_type = WLAN_ROAM_BTM_NONE_TYPE;
  r->btm_pending_reason = WLAN_ROAM_BTM_NONE_REASON;
  if (vdev_up(r)) {
    const bool is5 = bss_freq(r) > FREQ_5G_SPLIT;
    // The threshold depends on the band of the current AP, so this set-up has to run again after a
    // roam to the other band.
    r->rssi_thresh = is5 ? r->rssi_thresh_5g : r->rssi_thresh_2g;
    // The band's threshold plus the hysteresis stays on the RSSI scale, as
    // 0xb002 keeps it: past its top the hysteresis is dropped.
    uint32_t t1 = r->rssi_thresh + r->hysteresis;
    if (t1 > WLAN_ROAM_RSSI_NEVER) {
      r->hysteresis = 0;
      t1 = r->rssi_thresh;
    }
    r->rssi_thresh1 = t1;
    // A delta of 0 or a disabled trigger puts the threshold at 127, above what the monitor
    // reports, which turns the high-RSSI scans off without a separate flag.
    r->hirssi_thresh = r->hirssi_delta == 0 || disabled(r, WLAN_ROAM_TRIG_HIGH_RSSI)
                           ? (uint32_t)RSSI_HIGH_NONE
                           : r->hirssi_delta + (r->rssi_thresh > t1 ? r->rssi_thresh : t1);
    wlan_roam_dense_refresh(r);
  }
  wlan_roam_set_rssi_monitor(r, 0);
  timer_ctrl(r, WLAN_ROAM_TMR_RSSI_CFG, RSSI_CFG_MS, 1);
  // 0 stands for no scan yet, so the minimum interval does not hold back the first one. No RSSI
  // events come before the 1000 ms timer started above has run wlan_roam_update_rssi_thresh.
  r->last_scan_ms = 0;
  if (!disabled(r, WLAN_ROAM_TRIG_BSS_LOAD)) wlan_roam_bss_load_arm(r);
  if (!disabled(r, WLAN_ROAM_TRIG_PER)) wlan_roam_per_start(r);
  if ((r->ctrl & WLAN_ROAM_CTRL_RSSI_HDLR_V2) && !(r->ctrl & WLAN_ROAM_CTRL_FULL_SCAN_ONLY)) wlan_roam_inactivity_start(r);
}

namespace {
void mawc_register(wlan_roam_vdev* r);
}  // namespace

void wlan_roam_start(wlan_roam_vdev* r) {
  // A second start is ignored, so callers such as the resume path may call it without checking.
  if (!r || !(r->ctrl & WLAN_ROAM_CTRL_IN_USE) || (r->ctrl & WLAN_ROAM_CTRL_STARTED)) return;
  if (!vdev_up(r) || !r->profile.offload_enabled || r->profile.ssid_len == 0 || r->scan_mode == 0) return;
  // The suspend bits hold the start back. wlan_roam_set_scan_suspend calls this function again
  // when a bit is cleared, and it goes through once both are 0.
  if (r->scan_suspend) {
    WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u roaming suspended (0x%x), not started", wlan_roam_vdev_id_of(r), r->scan_suspend);
    return;
  }
  // Set before the set-up because helpers such as wlan_roam_inactivity_start test this bit and
  // would do nothing without it.
  r->ctrl |= WLAN_ROAM_CTRL_STARTED;
  wlan_roam_scan_setup(r);
  wlan_roam_profile_check(r);
  // The host's channels enter the learned map, so a scan of learned channels covers them before an
  // AP has been heard there.
  for (uint32_t i = 0; r->chan_list && i < r->chan_count; ++i) {
    const uint32_t c = wlan_roam_freq_to_chan(r->chan_list[i]);
    if (c && c <= WLAN_ROAM_CHAN_NUM_MAX) r->chan_bitmap[c / 32] |= 1u << (c % 32);
  }
  wlan_roam_dense_start(r);
  if ((r->scan_mode & 3) && r->mawc_enable) mawc_register(r);
  WLAN_MSG(MSG_LEGACY_HIGH, "roam: vdev %u roaming started, scan mode %u", wlan_roam_vdev_id_of(r), r->scan_mode);
}

// ---- the motion (MAWC) trigger ----
namespace {
enum : uint32_t { MAWC_P_RSSI = 1, MAWC_P_RAISE = 2, MAWC_P_LOWER = 3, MAWC_MOVING = 1, MAWC_STILL = 0 };
uint32_t mawc_client_id(const wlan_roam_vdev* r) { return wlan_roam_vdev_id_of(r); }
void mawc_register(wlan_roam_vdev* r) {
  // The registered mark makes this idempotent; it is set on success, so a failed registration can
  // be tried again.
  if (r->mawc_registered) return;
  if (wlan_scan_mawc_register(mawc_client_id(r), wlan_roam_mawc_cb, r) == 0) r->mawc_registered = 1;
  else WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_MAWC vdev %d: motion client not registered", wlan_roam_vdev_id_of(r));
}
void mawc_deregister(wlan_roam_vdev* r) {
  if (!r->mawc_registered) return;
  // The marks go before the client is removed. The adjusted mark must go as well, or a later still
  // event would take back steps that no longer apply.
  r->mawc_registered = 0;
  r->mawc_adjusted = 0;
  (void)wlan_scan_mawc_deregister(mawc_client_id(r), wlan_roam_mawc_cb, r);
}
}  // namespace

void wlan_roam_set_mawc(wlan_roam_vdev* r, uint32_t enable, const uint32_t params[4]) {
  if (!r || !params) return;
  const uint32_t was = r->mawc_enable;
  // The settings are stored even while roaming is not started; wlan_roam_start registers the
  // client from them.
  r->mawc_enable = enable;
  for (uint32_t i = 0; i < 4; ++i) r->mawc_param[i] = params[i];
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_MAWC_CONFIG vdev %d enable %d rssi_thresh = -%d dBm", wlan_roam_vdev_id_of(r), enable,
           wlan_roam_rssi_dbm_mag(params[MAWC_P_RSSI]));
  if (!r->profile.offload_enabled || !started(r)) return;
  // Registration follows a change of the switch, so new parameters sent while it stays on take
  // effect at the next motion event without registering again.
  if (!was && enable && (r->scan_mode & 3)) mawc_register(r);
  else if (was && !enable) mawc_deregister(r);
}

void wlan_roam_mawc_cb(uint32_t, uint32_t state, void* ctx) {
  auto* r = static_cast<wlan_roam_vdev*>(ctx);
  if (!r || !started(r) || !r->mawc_enable) return;
  const bool held = (r->ho.flags & ROAM_HO_F_SCANS_PAUSED) != 0;
  if (state == MAWC_MOVING) {
    // The window is widened once per movement, however many moving events arrive. Otherwise each
    // would add its steps again.
    if (!r->mawc_adjusted) {
      // Moving: H rises (not past the hi-RSSI threshold) and L falls (not below 0).
      // The host's steps are bounded by the RSSI scale before they are applied.
      const uint32_t up = r->mawc_param[MAWC_P_RAISE], down = r->mawc_param[MAWC_P_LOWER];
      int32_t raise = (int32_t)(up > WLAN_ROAM_RSSI_NEVER ? WLAN_ROAM_RSSI_NEVER : up);
      int32_t lower = (int32_t)(down > WLAN_ROAM_RSSI_NEVER ? WLAN_ROAM_RSSI_NEVER : down);
      // The steps are cut to the room left, and the cut values are stored, so standing still
      // restores the window exactly. With a high threshold of 60 and H at 57 a raise of 5 becomes
      // 3, and 3 is what is taken back.
      const int32_t room = (int32_t)r->hirssi_thresh - r->cur_high;
      if (raise > room) raise = room > 0 ? room : 0;
      if (lower > r->cur_low) lower = r->cur_low > 0 ? r->cur_low : 0;
      r->cur_high += raise;
      r->cur_low -= lower;
      r->mawc_raise = raise;
      r->mawc_lower = lower;
      r->mawc_adjusted = 1;
      if (!held) wlan_roam_set_rssi_monitor(r, 3);
    }
    const uint32_t rssi = bcn_rssi(r);
    if (wlan_roam_get_state(r) == WLAN_ROAM_ST_ACTIVE_ROAM && rssi < r->mawc_param[MAWC_P_RSSI]) {
      const uint32_t t = r->chan_type == WLAN_ROAM_CHAN_LIST_HOST_ONLY ? WLAN_ROAM_SCAN_HOST_LIST : WLAN_ROAM_SCAN_LEARNED;
      // The mark lets scan_completed and wlan_roam_bcn_prb_rx act on the candidates of this scan
      // even if its status lacks the may-roam bit.
      if (wlan_roam_scan_start(r, t, WLAN_ROAM_TRIG_LOW_RSSI) == 0) r->motion_scan = 1;
    }
  } else if (state == MAWC_STILL && r->mawc_adjusted) {
    r->cur_high -= r->mawc_raise;
    r->cur_low += r->mawc_lower;
    r->mawc_adjusted = 0;
    if (!held) wlan_roam_set_rssi_monitor(r, 3);
  }
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_MAWC vdev %d state %d low %d high %d", wlan_roam_vdev_id_of(r), state, r->cur_low, r->cur_high);
}

void wlan_roam_stop(wlan_roam_vdev* r) {
  if (!r) return;
  // Sent before the started test, so the host gets the list update even when roaming was not
  // running.
  wlan_roam_send_rejection_list_update_to_host(r);
  if (!(r->ctrl & WLAN_ROAM_CTRL_STARTED)) return;
  // Cleared first, so that scan events, RSSI events and timers reaching their handlers during the
  // tear-down see roaming as stopped.
  r->ctrl &= ~WLAN_ROAM_CTRL_STARTED;
  mawc_deregister(r);
  wlan_roam_scan_stop_all(r);
  wlan_roam_dense_stop(r);
  WLAN_MSG(MSG_LEGACY_HIGH, "roam: vdev %u roaming stopped", wlan_roam_vdev_id_of(r));
}

void wlan_roam_set_scan_suspend(wlan_roam_vdev* r, uint32_t index, uint32_t resume) {
  if (!r) return;
  if (index > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: scan suspend index %u ignored", index);
    return;
  }
  if (resume) {
    // One bit per suspender. If the other is still set, wlan_roam_start refuses, so roaming
    // resumes when the last one lets go.
    r->scan_suspend &= ~(1u << index);
    wlan_roam_start(r);
    return;
  }
  // Past this state the handoff has gone too far to be cut off by a suspend, and the request is
  // dropped without setting its bit.
  if (r->ho_initialised && r->ho.state > ROAM_HO_SAE_PREAUTHENTICATING) {
    WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u handoff in state %u, scan suspend %u refused", wlan_roam_vdev_id_of(r),
             r->ho.state, index);
    return;
  }
  // The bit is set before the stop, so a start attempted meanwhile already finds roaming
  // suspended.
  r->scan_suspend |= 1u << index;
  wlan_roam_stop(r);
}

namespace {
void drop_foreign(wlan_roam_vdev* r);
void drop_frames(wlan_roam_vdev* r);
}  // namespace
void wlan_roam_scan_stop_all(wlan_roam_vdev* r) {
  if (!r) return;
  // A handoff waiting for the AP's answer is given up. wlan_roam_btm_query_cb finds the flag clear
  // and leaves the saved candidate alone.
  r->btm_awaiting = 0;
  r->ctrl &= ~0x2a880u;
  periodic_stop(r);
  timer_ctrl(r, WLAN_ROAM_TMR_FULL_SCAN_FAIL, r->full_scan_fail_ctrl & 0xffffff, 0);
  timer_ctrl(r, WLAN_ROAM_TMR_HIRSSI, r->hirssi_interval_ms, 0);
  r->hirssi_count = 0;
  timer_ctrl(r, WLAN_ROAM_TMR_FIRST_BMISS, first_bmiss_ms(r), 0);
  wlan_roam_final_bmiss_timer_ctrl(r, 0);
  timer_ctrl(r, WLAN_ROAM_TMR_RSSI_CFG, RSSI_CFG_MS, 0);
  // The abort returns the scan's reason and the second call settles what hangs on it, such as a
  // beacon loss or a kickout the host has not heard of yet.
  if (r->scan_status & WLAN_ROAM_SS_RUNNING) wlan_roam_scan_abort_done(r, wlan_roam_scan_abort(r));
  set_state(r, WLAN_ROAM_ST_IDLE);
  r->dense.flags &= (uint8_t)~WLAN_ROAM_DENSE_F_TRAFFIC;
  r->ctrl &= ~(WLAN_ROAM_CTRL_FORCED_LIST | WLAN_ROAM_CTRL_SKIP_MIN_INTERVAL);
  r->scan_reason = 0;
  wlan_roam_set_rssi_monitor(r, 0);
  // The final miss stays enabled although roaming is off, so wlan_roam_bmiss_notif_handler can
  // still pass the loss to the host.
  r->bmiss_mask = WLAN_ROAM_BMISS_EV_FINAL;
  wlan_roam_bss_load_stop(r, 0);
  wlan_roam_per_stop(r);
  drop_foreign(r);
  drop_frames(r);
}

void wlan_roam_bmiss_notif_handler(wlan_vdev* v, uint32_t event) {
  wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  // The mask says which events matter at the moment: repeated first misses are dropped while the
  // first one is being waited out.
  if (!r || !(r->ctrl & WLAN_ROAM_CTRL_IN_USE) || !(r->bmiss_mask & event)) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_BMISS vdev %d event %d mask 0x%x", wlan_roam_vdev_id_of(r), event, r->bmiss_mask);
  if (event == WLAN_ROAM_BMISS_EV_FIRST || event == WLAN_ROAM_BMISS_EV_FINAL)
    wlan_roam_bmiss_snapshot(r, event == WLAN_ROAM_BMISS_EV_FIRST ? BMISS_SNAPSHOT_FIRST : BMISS_SNAPSHOT_FINAL);
  if (event == WLAN_ROAM_BMISS_EV_FIRST) {
    if (started(r)) {
      // After a first miss the next beacon is of interest, and further first misses are not.
      // Either a beacon or the timer brings the mask back.
      r->bmiss_mask = WLAN_ROAM_BMISS_EV_FINAL | WLAN_ROAM_BMISS_EV_BEACON;
      timer_ctrl(r, WLAN_ROAM_TMR_FIRST_BMISS, first_bmiss_ms(r), 1);
    }
    return;
  }
  if (event == WLAN_ROAM_BMISS_EV_BEACON) {
    if (r->profile.offload_enabled && started(r)) {
      timer_ctrl(r, WLAN_ROAM_TMR_FIRST_BMISS, first_bmiss_ms(r), 0);
      r->bmiss_mask = WLAN_ROAM_BMISS_EV_FIRST | WLAN_ROAM_BMISS_EV_FINAL;
    }
    return;
  }
  if (event != WLAN_ROAM_BMISS_EV_FINAL) return;
  if (!r->profile.offload_mode || !started(r) || r->scan_suspend || disabled(r, WLAN_ROAM_TRIG_BMISS) ||
      !(r->scan_mode & 3)) {
    // Roaming does not take the loss: the host hears of it.
    if (r->module) r->module->ho.ho_error = 1;
    (void)_wlan_roam_event_to_host_with_notif_params(wlan_roam_vdev_id_of(r), WLAN_ROAM_EV_BMISS, 0, 0);
    return;
  }
  // The loss is already being handled by a scan or a handoff, so a repeated final miss must not
  // start a second one.
  if (r->ctrl & WLAN_ROAM_CTRL_FINAL_BMISS) return;
  // The running scan may roam and has already saved a candidate; letting it finish is quicker than
  // starting again.
  if ((r->ctrl & WLAN_ROAM_CTRL_CND_SAVED) &&
      (r->scan_status & (WLAN_ROAM_SS_RUNNING | WLAN_ROAM_SS_MAY_ROAM)) == (WLAN_ROAM_SS_RUNNING | WLAN_ROAM_SS_MAY_ROAM))
    return;
  // Another scan is replaced by one with beacon-miss timing. Its reason is dropped, so the abort's
  // follow-up reports are not sent.
  if (r->scan_status & WLAN_ROAM_SS_RUNNING) {
    if (wlan_roam_get_state(r) == WLAN_ROAM_ST_ACTIVE_ROAM) r->ctrl &= ~WLAN_ROAM_CTRL_PARTIAL_SCAN;
    (void)wlan_roam_scan_abort(r);
  }
  // Set before the scan starts, because wlan_roam_scan_start reads it to choose the short dwell
  // times and to allow roaming.
  r->ctrl |= WLAN_ROAM_CTRL_FINAL_BMISS;
  r->bmiss_mask = WLAN_ROAM_BMISS_EV_FIRST | WLAN_ROAM_BMISS_EV_BEACON;
  uint32_t t = WLAN_ROAM_SCAN_LEARNED;
  // The partial mark decides what follows a scan that finds nothing: with it set, scan_completed
  // continues with a full scan; without it the loss is reported to the host. With the host's list
  // the mark is left as it was.
  if (r->chan_type == WLAN_ROAM_CHAN_LIST_HOST_ONLY)
    t = WLAN_ROAM_SCAN_HOST_LIST;
  else if (r->profile.offload_mode == 2)
    r->ctrl |= WLAN_ROAM_CTRL_PARTIAL_SCAN;
  else
    r->ctrl &= ~WLAN_ROAM_CTRL_PARTIAL_SCAN;
  if (wlan_roam_scan_start(r, t, WLAN_ROAM_TRIG_BMISS)) {
    WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u beacon-miss scan refused", wlan_roam_vdev_id_of(r));
    (void)_wlan_roam_event_to_host_with_notif_params(wlan_roam_vdev_id_of(r), WLAN_ROAM_EV_BMISS, 0, 0);
  }
}

// ---- roam scans ----

namespace {
uint32_t nondata_rx(void* ctx, wal_peer*, offldmgr_mgmt_buf* b) {
  auto* m = static_cast<wlan_roam_module*>(ctx);
  if (!m || !b || !b->frame || b->len < 1) return OFFLDMGR_NOT_MINE;
  uint32_t verdict = OFFLDMGR_NOT_MINE;
  // One registration serves the whole module, so the frame is shown to each vdev that is taking
  // frames, and the strongest verdict wins: 2, pass it to the host, beats 1, consume it.
  for (uint32_t i = 0; i < m->slot_count; ++i) {
    wlan_roam_vdev* r = &m->vdevs[i];
    if (!(r->scan_status & WLAN_ROAM_SS_REG6)) continue;
    const uint32_t v = wlan_roam_bcn_prb_rx(r, b->frame[0] & 0xf0, b->frame, b->len, b->rx_mhz, b->rssi);
    if (v > verdict) verdict = v;
  }
  return verdict == 1 ? OFFLDMGR_CONSUMED : verdict == 2 ? OFFLDMGR_PASS : OFFLDMGR_NOT_MINE;
}
void take_frames(wlan_roam_vdev* r) {
  // A preempted scan that restarts calls this again; the status bit keeps it to one registration
  // and one pause of the error-rate monitor.
  if (r->scan_status & WLAN_ROAM_SS_REG6) return;
  if (_offldmgr_register_nondata_offload(NONDATA_ROAM_SCAN, nondata_rx, r->module, NONDATA_MASK_BCN_PRB) == 0)
    r->scan_status |= WLAN_ROAM_SS_REG6;
  else
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: vdev %u frame registration refused", wlan_roam_vdev_id_of(r));
  // The packet-error-rate trigger does not sample while the radio scans.
  _wlan_roam_per_mon_update_state(r, WLAN_ROAM_PER_CAUSE_SCAN, WLAN_ROAM_PER_DIR_BOTH, 1);
}
void drop_frames(wlan_roam_vdev* r) {
  if (!(r->scan_status & WLAN_ROAM_SS_REG6)) return;
  // The bit goes first, so frames arriving during the deregistration are already skipped by
  // nondata_rx for this vdev.
  r->scan_status &= ~WLAN_ROAM_SS_REG6;
  _offldmgr_deregister_nondata_offload(NONDATA_ROAM_SCAN);
  _wlan_roam_per_mon_update_state(r, WLAN_ROAM_PER_CAUSE_SCAN, WLAN_ROAM_PER_DIR_BOTH, 0);
}
// Frames of other requesters' scans (registration 22), for every vdev that takes them.
uint32_t foreign_rx(void* ctx, wal_peer*, offldmgr_mgmt_buf* b) {
  auto* m = static_cast<wlan_roam_module*>(ctx);
  if (!m || !b || !b->frame || b->len < 1) return OFFLDMGR_NOT_MINE;
  for (uint32_t i = 0; i < m->slot_count; ++i) {
    wlan_roam_vdev* r = &m->vdevs[i];
    if (r->foreign_scan & 1) (void)wlan_roam_foreign_scan_rx(r, b->frame[0] & 0xf0, b->frame, b->len, b->rx_mhz, b->rssi);
  }
  // Frames of another requester's scan are merely observed here, so they are reported as not taken
  // and go on to whoever asked for them.
  return OFFLDMGR_NOT_MINE;
}
// The candidate cache's sighting counter moves on at each scan start; at
// its end the stamps are rebased on the cache's lowest one.
void advance_cookie(wlan_roam_vdev* r) {
  wlan_roam_cnd_cache& c = r->cache;
  // The 16-bit counter is at its end. Taking the lowest stamp from the rest makes room: with a
  // lowest of 0xfff0, an entry at 0xfff8 becomes 8 and the counter 0x000f.
  if (c.cur_cookie == 0xffff) {
    const uint16_t base = c.min_cookie;
    for (wlan_roam_cache_entry& e : c.e) e.cookie = (uint16_t)(e.cookie - base);
    c.min_cookie = 0;
    c.cur_cookie = (uint16_t)(0xffff - base);
    return;
  }
  ++c.cur_cookie;
}
bool any_foreign(const wlan_roam_module* m, const wlan_roam_vdev* except) {
  for (uint32_t i = 0; i < m->slot_count; ++i)
    if (&m->vdevs[i] != except && (m->vdevs[i].foreign_scan & 1)) return true;
  return false;
}
void take_foreign(wlan_roam_vdev* r) {
  if (r->foreign_scan & 1) return;
  // One registration serves every vdev that takes the frames.
  if (!any_foreign(r->module, r) &&
      _offldmgr_register_nondata_offload(NONDATA_FOREIGN_SCAN, foreign_rx, r->module, NONDATA_MASK_BCN_PRB) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: vdev %u foreign-scan registration refused", wlan_roam_vdev_id_of(r));
    return;
  }
  r->foreign_scan |= 1;
  _wlan_roam_per_mon_update_state(r, WLAN_ROAM_PER_CAUSE_SCAN, WLAN_ROAM_PER_DIR_BOTH, 1);
}
void drop_foreign(wlan_roam_vdev* r) {
  if (!(r->foreign_scan & 1)) return;
  r->foreign_scan &= ~1u;
  // The shared registration ends with its last user, so it is removed when no other vdev still
  // takes the frames.
  if (!any_foreign(r->module, r)) _offldmgr_deregister_nondata_offload(NONDATA_FOREIGN_SCAN);
  _wlan_roam_per_mon_update_state(r, WLAN_ROAM_PER_CAUSE_SCAN, WLAN_ROAM_PER_DIR_BOTH, 0);
}
// The channels the device supports (the scan module's table of the first
// MAC); 0 before the scan module has one.
uint32_t supported_channels(const wlan_roam_vdev* r, uint32_t* out, uint32_t size) {
  wlan_scan_sch_ctxt* sch = sch_of(r);
  if (!sch || !wlan_scan_mgr_get_scan_hdl(sch->mgr, 0)) return 0;
  return _wlan_scan_get_support_ch(sch, WLAN_SCAN_SUPP_ALL, out, size);
}
bool listed(const uint32_t* list, uint32_t n, uint32_t f) {
  for (uint32_t i = 0; i < n; ++i)
    if (list[i] == f) return true;
  return false;
}
// The channel list of scan type `t` into the request: 0 entries means the
// scan module's own channel set. The learned channels keep only those the
// device supports (the bits of the others are cleared); the hi-RSSI scan
// takes the supported channels above 2999 MHz.
uint32_t fill_channels(wlan_roam_vdev* r, uint32_t t, wlan_scan_req* q) {
  uint32_t n = 0;
  uint32_t supp[WLAN_SCAN_CHAN_TABLE_MAX];
  const uint32_t ns = (t == WLAN_ROAM_SCAN_LEARNED || t == WLAN_ROAM_SCAN_HIRSSI)
                          ? supported_channels(r, supp, WLAN_SCAN_CHAN_TABLE_MAX)
                          : 0;
  // Duplicates are dropped here, as the host's list, the learned map and the reported channels may
  // overlap. Channels beyond the request's capacity are ignored.
  auto add = [&](uint32_t f) {
    for (uint32_t i = 0; i < n; ++i)
      if (q->chan_list[i] == f) return;
    if (n < WLAN_SCAN_MAX_CHANNELS) q->chan_list[n++] = f;
  };
  // A scan of learned channels becomes one of the host's list when the host allows no others, so
  // callers need not test for that setting each time.
  const bool host_only = t == WLAN_ROAM_SCAN_HOST_LIST || (t == WLAN_ROAM_SCAN_LEARNED && r->chan_type == WLAN_ROAM_CHAN_LIST_HOST_ONLY);
  if (host_only) {
    for (uint32_t i = 0; r->chan_list && i < r->chan_count; ++i) add(r->chan_list[i]);
  } else if (t == WLAN_ROAM_SCAN_LEARNED) {
    // The channels of a neighbor report still valid join the learned ones.
    uint8_t nr[WLAN_11K_CHAN_BITMAP_BYTES];
    const bool use_nr = r->vdev && wlan_11k_offload_nbr_chan_bitmap(r->vdev, nr);
    for (uint32_t c = 1; c <= WLAN_ROAM_CHAN_NUM_MAX; ++c) {
      // The map holds 32 channels per word: channel 36 is bit 4 of word 1. The report uses bytes
      // instead, so the same channel is bit 4 of byte 4.
      const bool learned = (r->chan_bitmap[c / 32] & (1u << (c % 32))) != 0;
      const bool reported = use_nr && c < WLAN_11K_CHAN_LIMIT && (nr[c / 8] >> (c % 8) & 1u);
      if (!learned && !reported) continue;
      if (listed(supp, ns, chan_to_freq(c))) add(chan_to_freq(c));
      else if (learned) r->chan_bitmap[c / 32] &= ~(1u << (c % 32));
    }
  } else if (t == WLAN_ROAM_SCAN_INVOKE) {
    for (uint32_t i = 0; i < r->inv.chan_count && i < WLAN_ROAM_INVOKE_MAX; ++i) add(r->inv.chans[i]);
  } else if (t == WLAN_ROAM_SCAN_HIRSSI) {
    for (uint32_t i = 0; i < ns; ++i)
      if (supp[i] >= FREQ_2G_MAX) add(supp[i]);
  }
  q->num_chan = (uint16_t)n;
  return n;
}
// The channels the host's preferred-channel list disallows (group 0) leave
// the request; the new count.
uint32_t remove_disallowed(const wlan_roam_vdev* r, wlan_scan_req* q) {
  const wlan_dev* dev = r->module ? static_cast<const wlan_dev*>(r->module->dev) : nullptr;
  const uint32_t before = q->num_chan;
  uint32_t n = 0;
  // Compacts the list in place. n does not run ahead of i, so no entry is overwritten before it
  // has been read.
  for (uint32_t i = 0; i < before; ++i)
    if (!wlan_scan_pcl_is_chan_in_group(dev, q->chan_list[i], PCL_GROUP_DISALLOWED)) q->chan_list[n++] = q->chan_list[i];
  if (n != before)
    WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u disallowed channels removed: %u of %u left", wlan_roam_vdev_id_of(r), n, before);
  q->num_chan = (uint16_t)n;
  return n;
}
}  // namespace

uint32_t wlan_roam_scan_start(wlan_roam_vdev* r, uint32_t t, uint32_t reason) {
  // Returns 0 when the scan is queued, 1 when it is refused and 14 when the scheduler rejects it.
  // Callers test for nonzero and then restart their timers or report the loss, as no completion
  // event will follow.
  if (!r || !started(r)) return 1;
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_SCAN_REJECTED_CHECK scan_mode %d trigger_reason %d disabled_trigger_mask 0x%x scan_status %d",
           r->scan_mode, reason, r->disabled_trigger_mask, r->scan_status);
  // A refused trigger leaves a statistics record with fail reason 1.
  auto refused = [&]() {
    wlan_roam_stats_start_record(r, reason, t, WLAN_ROAM_FAIL_TRIGGER_REFUSED);
    return 1u;
  };
  // An invoke is the host's explicit order and is exempt from the scan mode, but not from the
  // disabled-trigger mask.
  if ((reason != WLAN_ROAM_TRIG_INVOKE && !(r->scan_mode & 3)) || disabled(r, reason)) return refused();
  if (r->scan_status & WLAN_ROAM_SS_RUNNING) {
    // A running scan that may already roam is kept. One that may not is replaced, provided the
    // vdev is in ACTIVE_ROAM or has lost its beacons, so an urgent trigger need not wait for a
    // lesser scan.
    if (r->scan_status & WLAN_ROAM_SS_MAY_ROAM) return refused();
    if (wlan_roam_get_state(r) != WLAN_ROAM_ST_ACTIVE_ROAM && !(r->ctrl & WLAN_ROAM_CTRL_FINAL_BMISS)) return refused();
    wlan_roam_scan_abort_done(r, wlan_roam_scan_abort(r));
  }
  if (r->ctrl & WLAN_ROAM_CTRL_SKIP_MIN_INTERVAL) {
    // The mark is good for one scan and is used up here, whether or not the scan is refused
    // further down.
    r->ctrl &= ~WLAN_ROAM_CTRL_SKIP_MIN_INTERVAL;
  } else if (reason < 32 && (r->min_interval_reasons & (1u << reason)) && r->last_scan_ms) {
    const uint64_t now = now_ms(), diff = now - r->last_scan_ms;
    // The interval applies to the reasons selected in min_interval_reasons, and after a first scan
    // has been made. With an interval of 10000, a trigger 4000 ms after the last scan is refused.
    if (diff < r->min_scan_interval_ms) {
      WLAN_MSG(MSG_LEGACY_MED, "ROAM_SCAN_REJECTED diff %d (last %d cur %d) < %d", (uint32_t)diff, (uint32_t)r->last_scan_ms,
               (uint32_t)now, r->min_scan_interval_ms);
      return refused();
    }
  }
  if ((r->ho_cfg.flags & WLAN_ROAM_HO_F_ENABLED) && (r->ho.flags & ROAM_HO_F_SCANS_PAUSED)) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_SCAN_REJECTED ho_disabled_scan %d", 1);
    return refused();
  }
  // A candidate saved by an earlier scan must not be taken for a find of this one; scan_completed
  // relies on the mark.
  r->ctrl &= ~WLAN_ROAM_CTRL_CND_SAVED;
  ++r->scan_count;
  r->dense.flags &= (uint8_t)~WLAN_ROAM_DENSE_F_PENDING;
  const bool may_roam = wlan_roam_get_state(r) == WLAN_ROAM_ST_ACTIVE_ROAM || (r->ctrl & WLAN_ROAM_CTRL_FINAL_BMISS) ||
                        (reason < 16 && (MAY_ROAM_REASONS & (1u << reason)));
  wlan_scan_req* q = &g_roam_scan_req;
  memset(q, 0, sizeof *q);
  q->vdev_id = (uint16_t)wlan_roam_vdev_id_of(r);
  // The nine timing words are copied onto consecutive 16-bit fields starting at dwell_active. The
  // layout of the request must keep those fields adjacent and in the order of scan_words.
  uint16_t* timing = &q->dwell_active;
  for (uint32_t i = 0; i < TIMING_WORDS; ++i) timing[i] = (uint16_t)r->scan_words[i];
  q->probe_count = (uint16_t)r->n_probes;
  q->flags = r->scan_words[SCAN_WORD_FLAGS] | WLAN_SCAN_F_ROAM;
  q->burst_duration = wlan_roam_get_state(r) == WLAN_ROAM_ST_ACTIVE_ROAM ? r->scan_words[SCAN_WORD_BURST] : 0;
  const uint32_t ut_burst = g_wlan_roam_ut.burst_ms;
  if (reason == WLAN_ROAM_TRIG_DEAUTH || (r->ctrl & WLAN_ROAM_CTRL_FINAL_BMISS)) {
    // The connection is about to be lost: short dwells, few probes.
    q->dwell_active = BMISS_DWELL_MS;
    q->repeat_probe = BMISS_REPEAT_PROBE;
    q->probe_count = BMISS_PROBES;
    const uint32_t cfg = wlan_scan_mgr_get_cfg_word(sch_of(r));
    // A full scan has many more channels to cover, so dwell and probe count shrink further, unless
    // the scheduler's configuration bits forbid it.
    if (t == WLAN_ROAM_SCAN_FULL && !(cfg & SCAN_CFG_BITS_2_3)) {
      q->dwell_active = (q->flags & WLAN_SCAN_F_NO_DFS) ? FULL_DWELL_NO_DFS_MS : FULL_DWELL_MS;
      q->repeat_probe = FULL_REPEAT_PROBE;
      q->probe_count = FULL_PROBES;
    }
    q->burst_duration = ut_burst ? ut_burst : (uint32_t)BURST_DEFAULT_MS;
    WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_FINAL_BMISS_SCAN deauth=%d scan_policy=0x%x,skip_dfs=%d,active_dwell=%d",
             reason == WLAN_ROAM_TRIG_DEAUTH, cfg, (q->flags & WLAN_SCAN_F_NO_DFS) ? 1 : 0, q->dwell_active);
  } else if (wlan_roam_get_state(r) != WLAN_ROAM_ST_ACTIVE_ROAM) {
    q->burst_duration = t == WLAN_ROAM_SCAN_INVOKE && !(r->ctrl & WLAN_ROAM_CTRL_HOME_ALLOWED) ? (uint32_t)BURST_DEFAULT_MS : 0u;
  }
  // Other vdevs share the radio: shorter dwells and rests.
  if (r->vdev && wlan_pdev_is_concurrency_active(r->vdev)) {
    // These are upper limits applied after the choices above, so shorter configured times survive
    // while long dwells are cut to 40 ms and bursts to 120 ms.
    if (q->dwell_active > CONC_DWELL_MAX_MS) q->dwell_active = CONC_DWELL_MAX_MS;
    if (q->min_rest > CONC_REST_MAX_MS) q->min_rest = CONC_REST_MAX_MS;
    if (q->max_rest > CONC_REST_MAX_MS) q->max_rest = CONC_REST_MAX_MS;
    q->idle_time = CONC_IDLE_MS;
    if (ut_burst) q->burst_duration = ut_burst;
    else if (q->burst_duration > (uint32_t)CONC_BURST_MAX_MS) q->burst_duration = CONC_BURST_MAX_MS;
  }
  if (t == WLAN_ROAM_SCAN_CANDIDATES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: vdev %u scan type %u has no channel list here", wlan_roam_vdev_id_of(r), t);
    return 1;
  }
  // fill_channels returning a number while nothing remains means that each wanted channel is
  // disallowed. The scan must stop here, because an empty list would make the scan module use its
  // own channel set.
  if (fill_channels(r, t, q) && remove_disallowed(r, q) == 0) {
    WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u scan type %u: every channel disallowed", wlan_roam_vdev_id_of(r), t);
    return 1;
  }
  // For the same reason an empty list is accepted for a full scan alone.
  if (q->num_chan == 0 && t != WLAN_ROAM_SCAN_FULL) {
    WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u scan type %u: no channel", wlan_roam_vdev_id_of(r), t);
    return 1;
  }
  // Naming the profile's SSID makes the probes directed, so an AP that hides its name can answer
  // too.
  if (r->profile.ssid_len) {
    q->num_ssids = 1;
    q->ssids[0].len = (uint8_t)r->profile.ssid_len;
    memcpy(q->ssids[0].ssid, r->profile.ssid, r->profile.ssid_len);
  }
  wlan_roam_prog_scan_start(r);
  // The scheduler may start the scan (and report its start) before it
  // returns the id: the status is set first and the id taken from the
  // first event of this vdev's roam scan.
  const uint32_t saved_reason = r->scan_reason, saved_status = r->scan_status;
  r->scan_reason = reason;
  r->scan_id = SCAN_ID_PENDING;
  // The registration bit is carried over, since a registration for another requester's scan may
  // still be active. The scan type is stored in the same word for the completion to read.
  r->scan_status = (r->scan_status & WLAN_ROAM_SS_REG6) | WLAN_ROAM_SS_RUNNING |
                   (may_roam ? (uint32_t)WLAN_ROAM_SS_MAY_ROAM : 0u) | (t << WLAN_ROAM_SS_TYPE_SHIFT);
  uint32_t id = 0;
  const int rc = wlan_scan_sch_add(sch_of(r), q, WLAN_SCAN_REQUESTER_ROAM, wlan_roam_vdev_id_of(r),
                                   t == WLAN_ROAM_SCAN_HIRSSI ? SCAN_PRIO_HIRSSI : SCAN_PRIO, &id);
  if (rc != 0) {
    // The scheduler refused, so status and reason go back to what they were before, but without
    // the running bit.
    r->scan_status = saved_status & ~WLAN_ROAM_SS_RUNNING;
    r->scan_reason = saved_reason;
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: vdev %u scan request failed (%d)", wlan_roam_vdev_id_of(r), rc);
    wlan_roam_stats_start_record(r, reason, t, WLAN_ROAM_FAIL_SCAN_REQ);
    return 14;
  }
  // An event may have supplied the id already while the call was in progress; both are the same
  // number, so writing it again does no harm.
  r->scan_id = id;
  r->last_scan_ms = now_ms();
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_SCAN_START vdev %d scan_type %d reason %d scan_id 0x%x", wlan_roam_vdev_id_of(r), t, reason, id);
  return 0;
}

uint32_t wlan_roam_scan_abort(wlan_roam_vdev* r) {
  if (r) r->motion_scan = 0;
  if (!r || !(r->scan_status & WLAN_ROAM_SS_RUNNING)) return 0;
  // The running bit is cleared before the scheduler is told. If the removal raises an event at
  // once, scan_event skips this vdev and the end is not handled twice.
  r->scan_status &= ~WLAN_ROAM_SS_RUNNING;
  (void)wlan_scan_sch_rem(sch_of(r), wlan_roam_vdev_id_of(r), WLAN_SCAN_REQUESTER_ROAM, WLAN_SCAN_REM_SCAN_ID << 24, r->scan_id);
  drop_frames(r);
  // The reason is returned and forgotten here. The caller passes it to wlan_roam_scan_abort_done
  // when the trigger still needs an answer, or drops it when a new scan takes over.
  const uint32_t reason = r->scan_reason;
  r->scan_reason = 0;
  return reason;
}

void wlan_roam_scan_abort_done(wlan_roam_vdev* r, uint32_t reason) {
  // Each of these triggers left something open that the scan was to settle: a lost link or a
  // pending kickout the host must hear of, or an invoke whose requester waits for a result.
  if (!r) return;
  if (reason == WLAN_ROAM_TRIG_BMISS) (void)_wlan_roam_event_to_host_with_notif_params(wlan_roam_vdev_id_of(r), WLAN_ROAM_EV_BMISS, 0, 0);
  if (reason == WLAN_ROAM_TRIG_DEAUTH) wlan_roam_deauth_trigger_report(r);
  if (reason == WLAN_ROAM_TRIG_KICKOUT) wlan_roam_kickout_send_pending(r);
  if (reason == WLAN_ROAM_TRIG_BTM) wlan_roam_invoke_complete(r, WLAN_ROAM_INVOKE_NO_CANDIDATE, 1);
}

namespace {
enum : uint32_t { STATS_SCAN_CHANS_MAX = 256 };
// A roam scan's statistics record: its reason and type, the channels it
// scans and the connected AP with its score.
void stats_scan_started(wlan_roam_vdev* r, const wlan_scan_event* ev, uint32_t reason, uint32_t type) {
  wlan_roam_stats_start_record(r, reason, type, 0);
  wlan_roam_stats* s = wlan_roam_stats_of(r);
  if (!s) return;
  wlan_roam_stats_rec* rec = &s->rec[s->idx];
  rec->num_chan = 0;
  memset(rec->chan_bitmap, 0, sizeof rec->chan_bitmap);
  rec->num_ap = 0;
  // The event may carry no list, and a long one is cut at 256 entries. The count and the bitmap
  // start from 0 because a record can be used again for the same reason.
  const uint32_t n = !ev->chan_list ? 0 : ev->num_chan > STATS_SCAN_CHANS_MAX ? STATS_SCAN_CHANS_MAX : ev->num_chan;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = wlan_roam_freq_to_chan(ev->chan_list[i]);
    // The bitmap also removes duplicates, so num_chan counts distinct channels.
    if (c == 0 || c > WLAN_ROAM_CHAN_NUM_MAX || (rec->chan_bitmap[c / 32] & (1u << (c % 32)))) continue;
    rec->chan_bitmap[c / 32] |= 1u << (c % 32);
    ++rec->num_chan;
  }
  const wlan_vdev* v = r->vdev;
  rec->conn_valid = v && v->chan ? 1 : 0;
  if (rec->conn_valid) {
    memcpy(rec->conn.bssid, v->chan->bssid, 6);
    rec->conn.type = WLAN_ROAM_STATS_AP_CONNECTED;
    rec->conn.freq = (uint16_t)v->chan->mhz;
    rec->conn.rssi_mag = (uint8_t)(wlan_roam_rssi_dbm_mag(bcn_rssi(r)) & 0xff);
    rec->conn.cong_pcnt = (uint8_t)(r->cur_cu_pcnt > 100 ? 100 : r->cur_cu_pcnt);
    rec->conn.time = cmnos_get_time_ms();
    rec->conn.score = r->cur_score;
  }
}
// A roam scan's completion: hand the saved candidate to the handoff, or
// follow a partial scan with a full one.
void scan_completed(wlan_roam_vdev* r, uint32_t code) {
  const uint32_t reason = r->scan_reason;
  const uint32_t type = (r->scan_status & WLAN_ROAM_SS_TYPE_MASK) >> WLAN_ROAM_SS_TYPE_SHIFT;
  // Both values are read before the control bits are cleared below. An invoke roams on what it
  // finds, even if the state was not ACTIVE_ROAM when its scan started.
  const bool invoke = (r->ctrl & WLAN_ROAM_CTRL_FORCED_LIST) || reason == WLAN_ROAM_TRIG_BTM;
  const bool may_roam = (r->scan_status & WLAN_ROAM_SS_MAY_ROAM) || invoke || r->motion_scan;
  r->motion_scan = 0;
  wlan_roam_better_ap_send(r);
  // The scan is marked as ended before its result is used, because the handoff or a follow-up scan
  // started below tests this bit.
  r->scan_status &= ~WLAN_ROAM_SS_RUNNING;
  drop_frames(r);
  r->ctrl &= ~(WLAN_ROAM_CTRL_FORCED_LIST | WLAN_ROAM_CTRL_EXT_INVOKE);
  if (type == WLAN_ROAM_SCAN_FULL) r->last_full_scan_ms = now_ms();
  const bool saved = (r->ctrl & WLAN_ROAM_CTRL_CND_SAVED) != 0;
  if (!saved) WLAN_MSG(MSG_LEGACY_MED, "ROAM_SCAN_NO_AP vdev %d reason %d", wlan_roam_vdev_id_of(r), reason);
  bool follow_up = false, handoff = false;
  // A full scan of the second RSSI handler for low RSSI, the periodic or
  // inactivity slot or BSS load: inactivity monitoring goes on at the period
  // after inactivity.
  if ((code == COMPLETION_OK || code == COMPLETION_OK2) && (r->ctrl & WLAN_ROAM_CTRL_RSSI_HDLR_V2) &&
      type == WLAN_ROAM_SCAN_FULL &&
      (reason == WLAN_ROAM_TRIG_LOW_RSSI || reason == WLAN_ROAM_TRIG_PERIODIC || reason == WLAN_ROAM_TRIG_BSS_LOAD))
    r->ctrl |= WLAN_ROAM_CTRL_INACTIVITY;
  if ((code == COMPLETION_OK || code == COMPLETION_OK2) && may_roam) {
    if (saved) {
      r->ctrl |= WLAN_ROAM_CTRL_SKIP_MIN_INTERVAL;
      // The requester hears that a candidate exists before the handoff starts. The last argument
      // keeps the completion registered, so the handoff's end can be told as well.
      wlan_roam_invoke_complete(r, WLAN_ROAM_INVOKE_CANDIDATE, 0);
      if ((r->ho_cfg.flags & WLAN_ROAM_HO_F_ENABLED) && !invoke && wlan_btm_ofld_flag9_is_set(r->vdev) &&
          wlan_roam_try_btm_query(r->vdev, WLAN_ROAM_SCAN_CANDIDATES, reason)) {
        // The AP's answer decides; without one the saved candidate is taken.
        handoff = true;
      } else if (r->ho_cfg.flags & WLAN_ROAM_HO_F_ENABLED) {
        // A refused start leaves handoff false, and the clean-up further down then treats the scan
        // as one that led to nothing.
        handoff = wlan_roam_ho_start(r, 0, invoke ? 1 : 0, reason) == 1;
      } else {
        // Host-driven roaming: the host hears of the better AP (reason 4
        // when the beacons are lost).
        const bool bmiss = (r->ctrl & WLAN_ROAM_CTRL_FINAL_BMISS) != 0;
        r->ctrl &= ~(WLAN_ROAM_CTRL_PARTIAL_SCAN | WLAN_ROAM_CTRL_FINAL_BMISS);
        (void)_wlan_roam_event_to_host_with_notif_params(
            wlan_roam_vdev_id_of(r), bmiss ? WLAN_ROAM_EV_BMISS_BETTER_AP : WLAN_ROAM_EV_BETTER_AP, 0, 0);
      }
    } else {
      // Dense roaming: a scan that found no roamable AP restarts the
      // minimum interval; one that did may leave out the full scan.
      if (!invoke) wlan_roam_dense_no_candidate(r);
      if (wlan_roam_dense_suppress_final_scan(r, reason)) {
        r->ctrl &= ~WLAN_ROAM_CTRL_PARTIAL_SCAN;
      } else if ((r->ctrl & WLAN_ROAM_CTRL_PARTIAL_SCAN) && reason != WLAN_ROAM_TRIG_DEAUTH &&
                 r->chan_type != WLAN_ROAM_CHAN_LIST_HOST_ONLY && type != WLAN_ROAM_SCAN_FULL) {
        // The partial mark is cleared before the full scan starts, so the full one cannot ask for
        // yet another. The minimum interval is skipped because the partial scan has only just
        // ended.
        r->ctrl &= ~WLAN_ROAM_CTRL_PARTIAL_SCAN;
        r->ctrl |= WLAN_ROAM_CTRL_SKIP_MIN_INTERVAL;
        r->scan_reason = reason;
        r->stats_sub_reason = WLAN_ROAM_STATS_SUB_FULL_SCAN;
        // The signal may have moved during the first scan; the record of the second should show
        // the present value.
        if (reason == WLAN_ROAM_TRIG_LOW_RSSI) r->trigger_rssi = bcn_rssi(r);
        // The access point leaves or ends the BSS: the full scan of a
        // BSS transition roams as an invoke.
        if (reason == WLAN_ROAM_TRIG_BTM && r->vdev && (r->vdev->btm_req.mode & BTM_MODE_LEAVING))
          r->ctrl |= WLAN_ROAM_CTRL_FORCED_LIST;
        follow_up = wlan_roam_scan_start(r, WLAN_ROAM_SCAN_FULL, reason) == 0;
        if (!follow_up) r->ctrl &= ~WLAN_ROAM_CTRL_FORCED_LIST;
      }
    }
  } else if (code != COMPLETION_SILENT_A && code != COMPLETION_SILENT_B && may_roam) {
    // Ended otherwise (removed, timed out): a saved candidate is still
    // handed on; host-driven roaming tells the host (reason 4 after a beacon
    // miss, reason 1 in ACTIVE_ROAM).
    r->ctrl &= ~WLAN_ROAM_CTRL_PARTIAL_SCAN;
    if (saved) {
      wlan_roam_invoke_complete(r, WLAN_ROAM_INVOKE_CANDIDATE, 0);
      if (r->ho_cfg.flags & WLAN_ROAM_HO_F_ENABLED) {
        handoff = wlan_roam_ho_start(r, 0, invoke ? 1 : 0, reason) == 1;
      } else if (r->ctrl & WLAN_ROAM_CTRL_FINAL_BMISS) {
        r->ctrl &= ~WLAN_ROAM_CTRL_FINAL_BMISS;
        (void)_wlan_roam_event_to_host_with_notif_params(wlan_roam_vdev_id_of(r), WLAN_ROAM_EV_BMISS_BETTER_AP, 0, 0);
      } else if (wlan_roam_get_state(r) == WLAN_ROAM_ST_ACTIVE_ROAM) {
        (void)_wlan_roam_event_to_host_with_notif_params(wlan_roam_vdev_id_of(r), WLAN_ROAM_EV_BETTER_AP, 0, 0);
      }
    }
  }
  // A scan that hands nothing on ends an invoke's roam: 0 without a
  // candidate, 3 after one the handoff did not take (unless its end report
  // told the completion already).
  if (!handoff && !follow_up) {
    r->ctrl &= ~WLAN_ROAM_CTRL_EXT_ALLOW;
    wlan_roam_invoke_complete(r, saved ? WLAN_ROAM_INVOKE_ENDED : WLAN_ROAM_INVOKE_NO_CANDIDATE, 1);
  }
  if (reason == WLAN_ROAM_TRIG_DEAUTH && !handoff && !follow_up) wlan_roam_deauth_trigger_report(r);
  // A kickout held during the scan goes to the host unless the handoff reports it.
  if (!handoff && !follow_up) wlan_roam_kickout_send_pending(r);
  // A beacon-miss scan that did not roam: the host hears of the loss
  // (unless the scan is only held by the scheduler).
  if (!handoff && !follow_up && code != COMPLETION_SILENT_A && code != COMPLETION_SILENT_B)
    (void)wlan_roam_final_bmiss_scan_failed(r);
  if (invoke && !saved) {
    // The invoke found nothing it may roam to.
    if (r->ctrl & WLAN_ROAM_CTRL_INVOKE_REPORT)
      (void)_wlan_roam_event_to_host_with_notif_params(wlan_roam_vdev_id_of(r), WLAN_ROAM_EV_INVOKE_FAIL, 0, 0);
  }
  // The invoke's lists served this scan's checks only.
  r->ctrl &= ~WLAN_ROAM_CTRL_HOME_ALLOWED;
  // Left in place, these lists would restrict the next invoke scan to BSSIDs its requester did not
  // name.
  r->inv.bssid_count = r->inv.chan_count = 0;
  if (!follow_up) {
    r->scan_reason = 0;
    r->stats_sub_reason = 0;
  }
  // The permitted number of high-RSSI scans has been used up, so the ACTIVE_ROAM state that
  // hirssi_check set for them ends.
  if (reason == WLAN_ROAM_TRIG_HIGH_RSSI && r->hirssi_count > r->hirssi_max_count) set_state(r, WLAN_ROAM_ST_IDLE);
  // These triggers describe a lasting condition, so their timers go on after a scan without a
  // result. A handoff or a follow-up scan takes care of them itself.
  if (!follow_up && !handoff &&
      (reason == WLAN_ROAM_TRIG_LOW_RSSI || reason == WLAN_ROAM_TRIG_PERIODIC || reason == WLAN_ROAM_TRIG_BSS_LOAD))
    wlan_roam_restart_timers(r, reason);
  // A scan that handed nothing to the handoff closes its record here.
  if (!follow_up && (!saved || !(r->ho_cfg.flags & WLAN_ROAM_HO_F_ENABLED))) {
    wlan_roam_stats* s = wlan_roam_stats_of(r);
    if (s && s->open && !s->rec[s->idx].result) {
      const uint8_t* b = r->vdev && r->vdev->chan ? r->vdev->chan->bssid : s->rec[s->idx].conn.bssid;
      WLAN_MSG(MSG_LEGACY_HIGH, "HANDOFF_NOT_INITIATED curr_idx:%d num_candidates:%d", s->idx, s->rec[s->idx].num_ap);
      WLAN_MSG(MSG_LEGACY_HIGH, "HANDOFF_NOT_INITIATED curr_bssid:%08x%04x", bssid_hi(b), bssid_lo(b));
      wlan_roam_stats_complete_record(r, 1);
      wlan_roam_stats_advance(r);
      wlan_roam_send_stats(r);
    }
  }
}
void scan_event(wlan_scan_sch_ctxt*, wlan_scan_event* ev, void* arg, uint32_t) {
  auto* m = static_cast<wlan_roam_module*>(arg);
  if (!m || !ev) return;
  // The event word holds the kind in its low 24 bits and a class in the top byte. The same kind
  // with another class is a different event, so a completion counts when the class is 0.
  const uint32_t type = ev->type & 0xffffff, cls = ev->type >> SCAN_EVT_CLASS_SHIFT;
  if (ev->requester == WLAN_SCAN_REQUESTER_ROAM) wlan_roam_prof_scan_event(type);
  for (uint32_t i = 0; i < m->slot_count; ++i) {
    wlan_roam_vdev* r = &m->vdevs[i];
    if (!started(r)) continue;
    // Dense roaming counts the roamable APs of every requester's scan.
    if (cls == 0)
      wlan_roam_dense_scan_event(r, ev->requester, type,
                                 ev->requester == WLAN_SCAN_REQUESTER_ROAM && (r->scan_status & WLAN_ROAM_SS_RUNNING) &&
                                     ev->scan_id == r->scan_id);
    if (ev->requester != WLAN_SCAN_REQUESTER_ROAM) {
      // Another requester's scan: its frames feed the candidate cache.
      if (type == WLAN_SCAN_EVT_STARTED || type == WLAN_SCAN_EVT_RESTARTED) {
        take_foreign(r);
        if (type == WLAN_SCAN_EVT_STARTED) {
          // The frames of foreign scans enter the candidate cache too, so such a scan gets a stamp
          // of its own and its sightings rank as newer.
          advance_cookie(r);
          r->cur_rssi_frame = 0;
        }
      } else if (type == WLAN_SCAN_EVT_COMPLETED || type == WLAN_SCAN_EVT_DEQUEUED || type == WLAN_SCAN_EVT_START_FAILED) {
        drop_foreign(r);
      }
      // The scan may serve as a roam scan of reason 8 (control bit 17; bit
      // 11 for the scans of requester 50): its frames go through the
      // candidate checks, and a better AP found by its end is roamed to.
      const bool xbk = ev->requester == WLAN_ROAM_BG_REQUESTER_XBK;
      const uint32_t mark = xbk ? WLAN_ROAM_CTRL_FOREIGN_50 : WLAN_ROAM_CTRL_FOREIGN;
      const bool begins = type == WLAN_SCAN_EVT_STARTED ||
                          (xbk && (type == WLAN_SCAN_EVT_RESTARTED || (type == 0 && cls == SCAN_EVT_CLASS_RESUMED)));
      // One foreign scan at a time serves as a roam scan; either mark blocks the other kind. The
      // usability test differs by requester.
      if (begins && !(r->ctrl & (WLAN_ROAM_CTRL_FOREIGN | WLAN_ROAM_CTRL_FOREIGN_50)) &&
          (xbk ? wlan_roam_bg_scan_xbk_usable(r) : wlan_roam_bg_scan_usable(r, ev->requester))) {
        r->ctrl = (r->ctrl | mark) & ~WLAN_ROAM_CTRL_CND_SAVED;
        // The id ties the later events to this scan, so the end of some other foreign scan does
        // not close it.
        r->bg_scan_id = ev->scan_id;
        wlan_roam_ho_clear_candidates(&r->cnd_list);
        wlan_roam_eligible_frames_reset();
        (void)wlan_roam_score_current_ap(r);
        stats_scan_started(r, ev, WLAN_ROAM_TRIG_BETTER_AP, WLAN_ROAM_SCAN_FULL);
        take_frames(r);
      } else if ((r->ctrl & mark) && ev->scan_id == r->bg_scan_id) {
        if (type == WLAN_SCAN_EVT_RESTARTED) {
          take_frames(r);
        } else if ((type == WLAN_SCAN_EVT_COMPLETED && cls == 0) || (type == 0 && cls == SCAN_EVT_CLASS_ENDED) ||
                   type == WLAN_SCAN_EVT_DEQUEUED || type == WLAN_SCAN_EVT_PREEMPTED || type == WLAN_SCAN_EVT_START_FAILED) {
          // The scan's marks end before the handoff or the host hear of its
          // candidate; a roam scan queued meanwhile keeps the frames.
          r->ctrl &= ~mark;
          // A roam scan may have been started while the foreign one ran and shares the frame
          // registration, so the registration is kept for it.
          if (!(r->scan_status & WLAN_ROAM_SS_RUNNING)) drop_frames(r);
          if (type == WLAN_SCAN_EVT_COMPLETED && cls == 0 && (!xbk || wlan_roam_bg_scan_xbk_roams(r)))
            wlan_roam_bg_scan_better_ap(r);
        }
      }
      continue;
    }
    if (!(r->scan_status & WLAN_ROAM_SS_RUNNING)) continue;
    // The scheduler may report the start before wlan_roam_scan_start has the id. The first event
    // for this vdev supplies it, and the comparison below then holds.
    if (r->scan_id == SCAN_ID_PENDING && ev->vdev_id == wlan_roam_vdev_id_of(r)) r->scan_id = ev->scan_id;
    if (ev->scan_id != r->scan_id) continue;
    if (type == WLAN_SCAN_EVT_STARTED || type == WLAN_SCAN_EVT_RESTARTED) {
      if (type == WLAN_SCAN_EVT_STARTED) {
        // A new scan starts from an empty list, a new stamp and a fresh score of the current AP,
        // against which bar_of measures each candidate heard from here on.
        wlan_roam_ho_clear_candidates(&r->cnd_list);
        wlan_roam_better_ap_clear(r);
        wlan_roam_eligible_frames_reset();
        advance_cookie(r);
        r->cur_rssi_frame = 0;
        (void)wlan_roam_score_current_ap(r);
        stats_scan_started(r, ev, r->scan_reason, (r->scan_status & WLAN_ROAM_SS_TYPE_MASK) >> WLAN_ROAM_SS_TYPE_SHIFT);
      }
      // Also done on a restart, because a preemption gave the frames up. The candidates collected
      // before it are kept, as the clearing above belongs to the first start.
      take_frames(r);
    } else if (wlan_roam_prog_is_chan_done(ev)) {
      (void)wlan_roam_prog_chan_done(r, ev->chan_freq);
    } else if (type == WLAN_SCAN_EVT_COMPLETED && cls == 0) {
      scan_completed(r, ev->reason);
    } else if (type == WLAN_SCAN_EVT_DEQUEUED || type == WLAN_SCAN_EVT_START_FAILED) {
      // Read before the status changes; wlan_roam_final_bmiss_scan_failed may be needed for a scan
      // that was allowed to roam but did not run to its end.
      const bool may_roam = (r->scan_status & WLAN_ROAM_SS_MAY_ROAM) != 0;
      r->scan_status &= ~WLAN_ROAM_SS_RUNNING;
      drop_frames(r);
      r->scan_reason = 0;
      wlan_roam_kickout_send_pending(r);
      if (may_roam) (void)wlan_roam_final_bmiss_scan_failed(r);
    } else if (type == WLAN_SCAN_EVT_PREEMPTED) {
      // The scan stays marked as running, since it may be resumed. Just the frame registration
      // ends, and the error-rate monitor samples again in the meantime.
      drop_frames(r);
    }
  }
}
}  // namespace

void wlan_roam_scan_events_init(wlan_roam_module* m) {
  if (!m || !m->scan_sch) return;
  if (_wlan_scan_sch_register_event_handler(static_cast<wlan_scan_sch_ctxt*>(m->scan_sch), scan_event, m) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: scan-event handler not registered");
}

// ---- frames of a roam scan ----

uint32_t wlan_roam_score_current_ap(wlan_roam_vdev* r) {
  if (!r || r->score_params[WLAN_ROAM_SP_PARAM] == WLAN_ROAM_SCORE_OFF) return r ? (r->cur_score = 0) : 0;
  const uint32_t rssi = bcn_rssi(r);
  const uint32_t freq = bss_freq(r);
  uint32_t cong = wlan_roam_chan_load(r, freq), kind = 0;
  // The order of sources mirrors elem_load: the AP's free air time first, then its channel
  // utilisation, and the measured channel load when it announces neither. This keeps the current
  // AP comparable with the candidates.
  if (r->ap_caps & WLAN_ROAM_AP_CAP_ESP) cong = r->cur_esp_air > 100 ? 0 : 100 - r->cur_esp_air;
  else if (r->ap_caps & WLAN_ROAM_AP_CAP_QBSS) cong = r->cur_cu_pcnt;
  if (r->score_params[WLAN_ROAM_SP_ALGO] == 1) {
    r->cur_score = wlan_roam_rssi_cu_score(r, rssi, cong, freq, 0, nullptr);
    return r->cur_score;
  }
  const int32_t dbm = dbm_of(rssi);
  if (r->ap_caps & (WLAN_ROAM_AP_CAP_ESP | WLAN_ROAM_AP_CAP_QBSS)) kind = dbm > sp_dbm(r, WLAN_ROAM_SP_GOOD) ? 1 : 2;
  else kind = sp_dbm(r, WLAN_ROAM_SP_GOOD) < (int32_t)rssi ? 0 : 2;
  // The same terms, weights and limits as in wlan_roam_calculate_roamable_ap_score, fed from the
  // connection instead of a frame. A change to one has to be made in the other, or the two scores
  // stop being comparable.
  int64_t s = (int64_t)wlan_roam_rssi_bucket_score(r, dbm) + wlan_roam_cong_slot_score(r, cong, kind);
  const bool pref5 = pref_5g_holds(r, dbm);
  // The capabilities negotiated with the BSS peer, the width of the BSS's phy mode.
  if (const wlan_peer* bss = r->vdev ? static_cast<const wlan_peer*>(r->vdev->bss_peer) : nullptr) {
    // Signal scales the capability terms here as it does for candidates, so a weak current AP does
    // not hold on to its full HT and VHT bonus.
    const int32_t f = cap_factor(r, dbm);
    if (bss->ht_caps) s += (int64_t)sp_weight(r, WLAN_ROAM_SP_W_HT) * f;
    if (bss->vht_caps) s += (int64_t)sp_weight(r, WLAN_ROAM_SP_W_VHT) * f;
    if ((bss->vht_caps & (1u << 11 | 1u << 19)) && pref5) s += (int64_t)sp_weight(r, WLAN_ROAM_SP_W_BF) * 100;
    const uint32_t wi = r->vdev->chan ? wlan_mlme_phymode_to_chwidth(r->vdev->chan->phy_mode) : 0;
    s += (int64_t)sp_weight(r, WLAN_ROAM_SP_W_WIDTH) * (int32_t)sp_byte(r, WLAN_ROAM_SP_WIDTH_PCNT, wi < 4 ? wi : 0) * f / 100;
    // A peer without a stream count is taken as one stream, which also keeps the index nss - 1 at
    // 0 or above.
    uint32_t nss = bss->nss ? bss->nss : 1;
    if (nss > STA_RX_NSS) nss = STA_RX_NSS;
    s += (int64_t)sp_weight(r, WLAN_ROAM_SP_W_NSS) * (int32_t)sp_byte(r, WLAN_ROAM_SP_NSS_PCNT, nss - 1) * f / 100;
  }
  s += wlan_roam_pcl_score(r, freq);
  if (cong <= CONG_BAND_LIMIT) {
    const bool is5 = freq >= FREQ_2G_MAX;
    if (is5 && pref5) s += (int64_t)sp_weight(r, WLAN_ROAM_SP_W_BAND) * (int32_t)sp_byte(r, WLAN_ROAM_SP_BAND_PCNT, 1);
    if (!is5 && !pref5) s += (int64_t)sp_weight(r, WLAN_ROAM_SP_W_BAND) * (int32_t)sp_byte(r, WLAN_ROAM_SP_BAND_PCNT, 0);
    s += oce_wan_score_of(r, (r->cur_wan_metrics & WLAN_ROAM_WAN_METRICS_SEEN) ? (int32_t)(r->cur_wan_metrics & 0xff) : -1);
  }
  r->cur_score = nonneg(s);
  WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %d current AP score %d rssi %d dBm", wlan_roam_vdev_id_of(r), r->cur_score, dbm);
  return r->cur_score;
}

namespace {
enum : uint32_t {
  REJECT_KEEP_MS = 255000,
  PER_MIN_CAND_RSSI = 19,
  WOW_EVT_ROAM = 2, WOW_REASON_ROAM_CANDIDATE = 2,
  BG_RSSI_DROP_DB = 10,
};
// The RSSI-rejected list's word on a candidate: every entry ages by the time
// since its stamp (a used-up entry leaves); a listed AP is allowed again,
// and leaves the list, once its delay is over or its RSSI (dBm magnitude
// below the expected one) is better than expected; an entry whose delay is
// above 255 s does not hold it back.
bool rejected_allows(wlan_roam_vdev* r, const uint8_t* bssid, uint32_t rssi) {
  const uint32_t now = cmnos_get_time_ms();
  bool allowed = true;
  for (uint32_t i = 0; i < WLAN_ROAM_REJECT_LIST_MAX; ++i) {
    if (!(r->rejected_valid & (1u << i))) continue;
    wlan_roam_rejected_ap& e = r->rejected[i];
    // An unsigned difference, so it stays right when the millisecond clock wraps.
    const uint32_t gone = now - e.stamp_ms;
    // An entry with 30000 ms left and a stamp 10000 ms old goes on with 20000. The stamp moves to
    // now, so the same time is not deducted twice.
    e.remaining_ms = gone >= e.remaining_ms ? 0 : e.remaining_ms - gone;
    e.stamp_ms = now;
    const bool listed = memcmp(e.bssid, bssid, 6) == 0;
    const bool better = rssi >= WLAN_ROAM_RSSI_FLOOR_DBM || (int32_t)wlan_roam_rssi_dbm_mag(rssi) < e.rssi;
    // Expired entries leave for whatever AP is being checked, which keeps the list tidy. An entry
    // with time left leaves just when its own AP is heard better than expected.
    if (e.remaining_ms == 0 || (listed && better)) {
      r->rejected_valid &= ~(1u << i);
      r->rejected_changed = 1;
      continue;
    }
    if (listed && e.remaining_ms <= REJECT_KEEP_MS) allowed = false;
  }
  return allowed;
}
// The score delta and the scores a candidate must beat for the running scan's reason.
struct score_bar {
  // Without scoring the other members stay 0, and so do the candidates' scores. Tests of the form
  // c >= cur2 then hold and those of the form c > cur2 do not, which is why callers look at
  // scoring first where that matters.
  bool scoring, algo1;
  int64_t cur2;       // the current AP's score with the reason's delta
  int64_t min_score;  // the minimum candidate score
};
score_bar bar_of(const wlan_roam_vdev* r, uint32_t reason) {
  score_bar b{};
  b.scoring = r->score_params[WLAN_ROAM_SP_PARAM] != WLAN_ROAM_SCORE_OFF;
  b.algo1 = r->score_params[WLAN_ROAM_SP_ALGO] == 1;
  if (!b.scoring) return b;
  const uint32_t cur = r->cur_score;
  int32_t delta = 0;
  // The general percentage applies to the reasons named in its map; a value set for the single
  // reason overrides it. Without either the delta is 0.
  if (reason < 32 && (r->score_params[WLAN_ROAM_SP_DELTA_MAP] & (1u << reason)))
    delta = (int32_t)r->score_params[WLAN_ROAM_SP_DELTA_PCNT];
  if (reason < WLAN_ROAM_TRIGGERS && (r->score_delta_map & (1u << reason))) delta = r->score_delta[reason];
  // With a current score of 2000 and a delta of 10 a candidate is measured against 2200. The
  // product is made in 64 bits, so large scores do not overflow.
  b.cur2 = (int64_t)cur + (int64_t)cur * delta / 100;
  const bool no_min = reason == WLAN_ROAM_TRIG_BMISS || reason == WLAN_ROAM_TRIG_BTM || reason == WLAN_ROAM_TRIG_DEAUTH ||
                      reason == WLAN_ROAM_TRIG_IDLE;
  b.min_score = no_min ? 0 : (int64_t)r->score_params[WLAN_ROAM_SP_CUR_BONUS] + cur;
  WLAN_MSG(MSG_LEGACY_LOW, "ROAM_SCORE_DELTA: score_delta_pcnt = %d new_current_score = %d cnd_min_roam_score = %d", delta,
           (int32_t)b.cur2, (int32_t)b.min_score);
  return b;
}
// The per-reason decision on an AP that passed the eligibility checks;
// `refuse` writes the code and returns 0.
template <typename F>
bool per_reason_eligible(wlan_roam_vdev* r, wlan_roam_cnd_rec& rec, uint32_t reason, F refuse) {
  uint32_t min_rssi = r->profile.abs_thresh;
  if (reason < WLAN_ROAM_TRIGGERS && (r->min_rssi_map & (1u << reason))) min_rssi = r->min_rssi[reason];
  // A minimum of 0 imposes nothing. The test runs before the exemptions below, so it binds even a
  // beacon-miss or invoked roam.
  if (min_rssi && rec.rssi < min_rssi) return refuse(18);
  // The link is as good as lost or the roam was ordered, so comparing with the current AP makes no
  // sense; an eligible AP with enough signal will do.
  if ((r->ctrl & (WLAN_ROAM_CTRL_FINAL_BMISS | WLAN_ROAM_CTRL_FORCED_LIST)) || reason == WLAN_ROAM_TRIG_DEAUTH ||
      reason == WLAN_ROAM_TRIG_KICKOUT) {
    WLAN_MSG(MSG_LEGACY_LOW, "ROAM_ELIGIBLE: Ignore Score");
    return true;
  }
  const score_bar b = bar_of(r, reason);
  const int64_t c = rec.score;
  const uint32_t cur = cur_ap_rssi(r);
  const bool same_chan = rec.freq == bss_freq(r);
  switch (reason) {
    case WLAN_ROAM_TRIG_PER:
      // Many packet errors may come from the channel itself, so an AP on the same channel is not
      // taken as a way out.
      if (same_chan) return refuse(19);
      if ((r->band_flags & 1u) && rec.freq < FREQ_2G_MAX && bss_freq(r) >= FREQ_2G_MAX) return refuse(21);
      // A strong signal can stand in for the score: above PER_MIN_CAND_RSSI the candidate passes
      // even if it does not beat the current AP.
      if (!b.scoring || (c > b.min_score && c > b.cur2) || rec.rssi > PER_MIN_CAND_RSSI) return true;
      return refuse(20);
    case WLAN_ROAM_TRIG_HIGH_RSSI:
      if (!b.scoring || c >= b.cur2) return true;
      return refuse(37);
    case WLAN_ROAM_TRIG_BTM:
      // The BSS-transition offload's minimum candidate score.
      if (r->vdev && r->vdev->btm && !wlan_btm_ofld_above_min(r->vdev, (uint32_t)c)) return refuse(WLAN_ROAM_EC_BTM_MIN_SCORE);
      if (r->ctrl & WLAN_ROAM_CTRL_EXT_INVOKE) {
        WLAN_MSG(MSG_LEGACY_LOW, "ROAM_ELIGIBLE: BTM cand min score is passed, so ignore Score");
        return true;
      }
      // Without scoring both scores are 0: any candidate the AP did not refuse.
      if (c >= b.cur2) return true;
      rec.code = 22;  // noted; the default path decides
      break;
    case WLAN_ROAM_TRIG_PERIODIC:
      // A periodic scan the BSS-load trigger keeps going is judged as its own.
      if (!wlan_roam_bss_load_holds_periodic(r)) break;
      [[fallthrough]];
    case WLAN_ROAM_TRIG_BSS_LOAD:
      // All APs on one channel share its load, so moving between them would not relieve it.
      if (same_chan) return refuse(23);
      if (b.scoring) {
        if (c <= b.cur2 || c <= b.min_score) return refuse(25);
        return true;
      }
      if (rec.rssi > (r->vdev ? wlan_roam_get_rssi_thresh(r->vdev, 0) : 0)) return true;
      return refuse(25);
    case WLAN_ROAM_TRIG_IDLE:
      if (b.scoring && c < b.cur2) return refuse(22);
      return true;
    default: break;
  }
  if (r->ctrl & WLAN_ROAM_CTRL_FOREIGN) {
    // Another requester's scan: roaming was not asked for, so the candidate
    // must clearly beat the current AP.
    if (b.scoring) {
      // A foreign scan must bring a candidate above both score limits. If the current signal is
      // not above the good threshold, the background margin over it is needed as well.
      if (c <= b.cur2 || c <= b.min_score) return refuse(WLAN_ROAM_EC_BG_SCORE);
      if (dbm_of(cur) <= sp_dbm(r, WLAN_ROAM_SP_GOOD) && rec.rssi <= cur + r->profile.bg_rssi_margin)
        return refuse(WLAN_ROAM_EC_BG_MARGIN);
    } else {
      // Without scores two signal tests remain: not more than 10 dB below the current AP, and
      // above the vdev's roam threshold.
      if ((int32_t)rec.rssi < (int32_t)cur - (int32_t)BG_RSSI_DROP_DB) return refuse(WLAN_ROAM_EC_BG_RSSI_DROP);
      if (rec.rssi <= (r->vdev ? wlan_roam_get_rssi_thresh(r->vdev, 0) : 0)) return refuse(WLAN_ROAM_EC_BG_THRESH);
    }
    // Staying on 2.4 GHz: not while the current AP is still above that band's threshold.
    if ((r->band_flags & 1u) && rec.freq < FREQ_2G_MAX && bss_freq(r) && bss_freq(r) < FREQ_2G_MAX && cur > r->rssi_thresh_2g)
      return refuse(WLAN_ROAM_EC_BG_2G);
    return true;
  }
  // The default path: the candidate must beat the current AP (its RSSI
  // adjusted by the 5 GHz preference) by the profile's margin.
  int32_t cur_adj = (int32_t)cur;
  // The preference is applied to the current 5 GHz AP as it is to 5 GHz candidates, so both sides
  // are compared on the same scale.
  if (bss_freq(r) > FREQ_5G_PREF) {
    const int32_t adj = wlan_roam_rssi_adjust(r, cur);
    cur_adj += adj;
    WLAN_MSG(MSG_LEGACY_LOW, "ROAM_5G_SELF_RSSI_ADJUST rssi = %d dBm adjust_self = %d", dbm_of(cur), adj);
  }
  const bool margin_ok = (int32_t)rec.rssi > cur_adj + (int32_t)r->profile.rssi_margin;
  if (!b.scoring) {
    if (!margin_ok || b.algo1) return refuse(32);
    return true;
  }
  // The code is noted without refusing: a high enough score or a very strong signal can still
  // carry the candidate, and the log then shows that the margin was not met.
  if (!b.algo1 && !margin_ok) rec.code = 32;
  if (c <= b.cur2) return refuse(22);
  // With the first algorithm the minimum score decides. Otherwise a signal above the best
  // threshold makes up for a lacking margin, so one of the two is enough.
  if (b.algo1 ? c <= b.min_score : !(dbm_of(rec.rssi) > sp_dbm(r, WLAN_ROAM_SP_BEST) || margin_ok)) return refuse(22);
  return true;
}
}  // namespace

uint32_t wlan_roam_foreign_scan_rx(wlan_roam_vdev* r, uint32_t subtype, const uint8_t* f, uint32_t len, uint32_t freq,
                                   uint32_t rssi) {
  (void)subtype;
  if (!r || !started(r) || !f || len <= HDR_BYTES + FIXED_BYTES + 4) return 0;
  wlan_roam_cnd_rec rec;
  // An AP heard in someone else's scan is cached and counted for dense roaming, but no handoff is
  // considered here; the result stays 0 so the frame goes its usual way.
  if (wlan_roam_parse_candidate(r, f, len, freq, rssi, &rec) && wlan_roam_check_candidate(r, &rec, 1))
    wlan_roam_dense_add_ap(r, rec.bssid);
  return 0;
}

uint32_t wlan_roam_bcn_prb_rx(wlan_roam_vdev* r, uint32_t subtype, const uint8_t* f, uint32_t len, uint32_t freq,
                              uint32_t rssi) {
  if (!r || !started(r) || !f) return 0;
  // Frames are judged while a roam scan runs or while a foreign scan is being used as one. Late
  // frames after either has ended are ignored.
  if (!(r->scan_status & WLAN_ROAM_SS_RUNNING) && !(r->ctrl & (WLAN_ROAM_CTRL_FOREIGN_50 | WLAN_ROAM_CTRL_FOREIGN))) return 0;
  if (len <= HDR_BYTES + FIXED_BYTES + 4) return 0;
  (void)subtype;
  wlan_roam_cnd_rec rec;
  if (!wlan_roam_parse_candidate(r, f, len, freq, rssi, &rec)) return 0;
  // The RSSI-and-load score measures the current channel's load from the
  // frames heard on it.
  uint32_t load = 0, load_src = 0;
  if (r->score_params[WLAN_ROAM_SP_ALGO] == 1 && rec.freq == bss_freq(r) && elem_load(&rec, &load, &load_src))
    wlan_roam_chan_load_add(r, rec.freq, load);
  // A 5 GHz candidate's RSSI with the 5 GHz preference.
  const uint32_t cur = cur_ap_rssi(r);
  if (rec.freq > FREQ_5G_PREF &&
      (bss_freq(r) < FREQ_2G_MAX || (bss_freq(r) > FREQ_5G_PREF && rec.rssi > cur + r->profile.rssi_margin))) {
    // With RSSI 45, a boost threshold of 40 and factor 2 the candidate is carried on as 55. The
    // record itself is changed, so the cache, the statistics and the candidate list all see the
    // adjusted value.
    const int32_t adj = (int32_t)rec.rssi + wlan_roam_rssi_adjust(r, rec.rssi);
    rec.rssi = (uint16_t)(adj < 0 ? 0 : adj);
  }
  // Eligibility is settled and the AP cached before the per-reason tests. An AP refused below
  // therefore stays in the cache for a later roam.
  if (!wlan_roam_check_candidate(r, &rec, 1)) return 0;
  wlan_roam_stats_save_ap(r, &rec, WLAN_ROAM_STATS_AP_CAND);
  // The per-reason decision (beacon miss, deauthentication, kick-out and
  // invokes take any eligible AP; an invoke that allows the current AP
  // takes it without the tests).
  auto refuse = [&](uint32_t code) {
    rec.code = code;
    WLAN_MSG(MSG_LEGACY_LOW, "ROAM_NOT_ELIGIBLE_AP ec=%d", code);
    return 0u;
  };
  // Frames of another requester's scan that roaming uses count as a
  // better-AP scan.
  const uint32_t reason =
      (r->ctrl & (WLAN_ROAM_CTRL_FOREIGN | WLAN_ROAM_CTRL_FOREIGN_50)) ? WLAN_ROAM_TRIG_BETTER_AP : r->scan_reason;
  // A BSS-transition scan: an AP the AP's request names with preference 0
  // (do not use) is not taken.
  if (reason == WLAN_ROAM_TRIG_BTM && r->vdev) {
    // The request's list is cut at the array's size, because its count comes from the AP's frame.
    const wlan_btm_req_rec& q = r->vdev->btm_req;
    const uint32_t n = q.cand_count < WLAN_BTM_MAX_CANDIDATES ? q.cand_count : (uint32_t)WLAN_BTM_MAX_CANDIDATES;
    for (uint32_t i = 0; i < n; ++i)
      if (q.cand[i].pref == 0 && memcmp(q.cand[i].bssid, rec.bssid, 6) == 0) return refuse(34);
  }
  // A roamable AP counts for dense roaming.
  wlan_roam_dense_add_ap(r, rec.bssid);
  // The RSSI-rejected list: an AP the handoff gave up on for its RSSI.
  if (!rejected_allows(r, rec.bssid, rec.rssi)) return refuse(16);
  // An AP the handoff roamed to a short while ago.
  if (const uint32_t code = wlan_roam_tried_ap_check(r, &rec, reason)) return refuse(code);
  if (!(r->ctrl & WLAN_ROAM_CTRL_HOME_ALLOWED) && !per_reason_eligible(r, rec, reason, refuse)) return 0;
  wlan_roam_better_ap_add(r, rec.chan, rec.rssi, rec.bssid);
  const bool acts = (r->scan_status & WLAN_ROAM_SS_MAY_ROAM) || r->motion_scan ||
                    (r->ctrl & (WLAN_ROAM_CTRL_FOREIGN_50 | WLAN_ROAM_CTRL_FORCED_LIST | WLAN_ROAM_CTRL_FOREIGN));
  // The find is recorded for the better-AP report, but this scan may not roam, so the candidate is
  // not saved and the frame counts as consumed.
  if (!acts) return 1;
  WLAN_PRINTF(MSG_LEGACY_HIGH,
              "ROAM_BETTER_CANDIDATE_FOUND valid_cnd = %d is_beacon = %d candidate_rssi_last = -%d dBm curr_rssi_avg = -%d dBm "
              "rssi_margin = %d dBm bg_rssi_margin = %d",
              rec.code, rec.is_beacon, wlan_roam_rssi_dbm_mag(rec.rssi), wlan_roam_rssi_dbm_mag(cur), r->profile.rssi_margin,
              r->profile.bg_rssi_margin);
  wlan_roam_prog_candidate(r, rec.rssi);
  if (r->ho_cfg.flags & WLAN_ROAM_HO_F_ENABLED) {
    wlan_roam_scan_entry se = scan_entry_of(rec, rec.frame, rec.frame_len);
    bool listed = _wlan_roam_save_candidate(r, &se, 0) != 0;
    // The save also returns 0 for an AP that is already listed. The search separates that case
    // from a full list, where the saved mark must not be set on this frame's account.
    for (uint32_t i = 0; !listed && i < r->cnd_list.count; ++i) listed = memcmp(r->cnd_list.c[i].bssid, rec.bssid, 6) == 0;
    if (listed) r->ctrl |= WLAN_ROAM_CTRL_CND_SAVED;
  } else {
    // Host-driven roaming keeps no list: the mark alone tells the scan's
    // end that the host is to hear of a better AP.
    r->ctrl |= WLAN_ROAM_CTRL_CND_SAVED;
    // A host asleep with roaming's wake event enabled is woken for the frame.
    wlan_dev* d = r->module ? static_cast<wlan_dev*>(r->module->dev) : nullptr;
    if (wlan_scan_wow_get_state(d) == 1 && wlan_scan_wow_evt_enabled(WOW_EVT_ROAM)) {
      wlan_scan_wow_wakeup_host(0, WOW_REASON_ROAM_CANDIDATE, wlan_roam_vdev_id_of(r));
      // The value 2 makes nondata_rx pass the frame on, so the host it has just woken receives it.
      return 2;
    }
  }
  return 1;
}

// ---- the host's roam invoke ----

namespace {
enum : uint32_t {
  INV_F_REPORT = 1u << 1, INV_F_FORCED = 1u << 2,
  INV_KIND_HOST = 1,
};
// Looks at the whole module: the handoff of another vdev also counts, because the handoff state is
// shared and holds one roaming vdev at a time.
bool handoff_running(const wlan_roam_vdev* r) { return r->module && r->module->ho.roaming; }
void invoke_clear(wlan_roam_vdev* r) { r->ctrl &= ~(WLAN_ROAM_CTRL_FORCED_LIST | WLAN_ROAM_CTRL_HOME_ALLOWED); }
// Ends a refused or failed invoke: the host hears of it when it asked.
uint32_t invoke_fail(wlan_roam_vdev* r, uint32_t status) {
  // The event is sent before the invoke bits are cleared and only if the command asked for
  // reports. The status goes back unchanged, so callers can return this call's result directly.
  if (r->ctrl & WLAN_ROAM_CTRL_INVOKE_REPORT)
    (void)_wlan_roam_event_to_host_with_notif_params(wlan_roam_vdev_id_of(r), WLAN_ROAM_EV_INVOKE_FAIL, 0, 0);
  invoke_clear(r);
  return status;
}
// The scan type of an invoke's scan mode, or the refusal status.
uint32_t invoke_scan_type(const wlan_roam_invoke_cmd* c, uint32_t* type) {
  switch (c->scan_mode) {
    case 0:
      // Mode 0 roams to named BSSIDs on named channels, so both lists must be filled, and the
      // selection mode and delay must be 0.
      if (c->ap_sel_mode != 0 || c->roam_delay != 0 || c->chan_count == 0 || c->bssid_count == 0) return WLAN_ROAM_INV_BAD_MODE0;
      *type = WLAN_ROAM_SCAN_INVOKE;
      return 0;
    case 1: *type = WLAN_ROAM_SCAN_HOST_LIST; return 0;
    case 2: *type = WLAN_ROAM_SCAN_FULL; return 0;
    case 3:
      // One channel and one BSSID for each frame.
      if (c->buf_count == 0 || c->chan_count != c->buf_count || c->bssid_count != c->buf_count) return WLAN_ROAM_INV_BAD_FRAMES;
      *type = WLAN_ROAM_SCAN_CANDIDATES;
      return 0;
    case 4: *type = WLAN_ROAM_SCAN_LEARNED; return 0;
    default: return WLAN_ROAM_INV_BAD_MODE;
  }
}

uint32_t ext_save_candidates(wlan_roam_vdev* r, const uint8_t (*bssids)[6], uint32_t n);
// Scan type 5: the invoke's candidates go to the handoff without a scan,
// from the candidate cache (a deferred invoke, whose frames were cached
// when it came) or parsed from the command's frames.
uint32_t invoke_candidates(wlan_roam_vdev* r, const wlan_roam_invoke_cmd* c, uint32_t from_cache) {
  wlan_roam_invoke_state& s = r->inv;
  uint32_t saved = 0;
  if (from_cache) {
    saved = ext_save_candidates(r, s.bssids, s.bssid_count);
  } else {
    // The list and the marks in the cache belong together, so both are emptied before the
    // command's frames are entered.
    wlan_roam_ho_clear_candidates(&r->cnd_list);
    wlan_roam_ho_cache_unmark(&r->cache);
    const uint32_t n = invoke_count(c->buf_count);
    for (uint32_t i = 0; i < n && i < s.chan_count; ++i) {
      const uint32_t rc = wlan_vdev_roam_external_handoff_save_cnd_list(r, c->frames[i], c->frame_len[i], s.chans[i], 1);
      if (rc == 0) ++saved;
      // On this status the callee has already cleared the whole list, so the count of those saved
      // earlier is void and the loop ends. A frame that is merely not eligible is skipped instead.
      if (rc == WLAN_ROAM_INV_LIST_REFUSED) {
        saved = 0;
        break;
      }
    }
  }
  if (saved == 0) return WLAN_ROAM_INV_NOT_STARTED;
  if (wlan_roam_ho_start(r, 0, 1, WLAN_ROAM_TRIG_INVOKE) != 1) return WLAN_ROAM_INV_NOT_STARTED;
  return 0;
}
}  // namespace

uint32_t wlan_vdev_roam_external_handoff_save_cnd_list(wlan_roam_vdev* r, const uint8_t* f, uint32_t len, uint32_t freq,
                                                       uint32_t add) {
  if (!r || !f) return WLAN_ROAM_INV_NOT_ELIGIBLE;
  // The host gives no RSSI for its frames: the candidate counts as heard
  // like the current AP.
  wlan_roam_cnd_rec rec{};
  if (!wlan_roam_parse_candidate(r, f, len, freq, bcn_rssi(r), &rec) || !wlan_roam_check_candidate(r, &rec, add)) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_INVOKE candidate frame of %d bytes on %d MHz not eligible (code %d)", len, freq, rec.code);
    return WLAN_ROAM_INV_NOT_ELIGIBLE;
  }
  wlan_roam_stats_save_ap(r, &rec, WLAN_ROAM_STATS_AP_CAND);
  // The check above has offered the AP to the cache, and the entry found now supplies the filtered
  // frame that the candidate is saved with. Without add it must have been cached before.
  const wlan_roam_cache_entry* e = _wlan_roam_cnd_cache_get_entry_bssid(&r->cache, rec.bssid);
  wlan_roam_scan_entry se = scan_entry_of(rec, e ? e->buf : nullptr, e ? e->len : 0);
  // Only a cached AP is a candidate: one the cache did not keep is refused.
  if (!e || !e->buf || _wlan_roam_save_candidate(r, &se, 0) == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_INVOKE candidate %08x%04x refused by the candidate list", bssid_hi(rec.bssid),
             bssid_lo(rec.bssid));
    wlan_roam_ho_clear_candidates(&r->cnd_list);
    return WLAN_ROAM_INV_LIST_REFUSED;
  }
  return 0;
}

uint32_t wlan_roam_invoke_start(wlan_roam_vdev* r, const wlan_roam_invoke_cmd* c, uint32_t type, uint32_t from_cache) {
  wlan_roam_invoke_state& s = r->inv;
  // The clamped counts are stored first and size the copies, so the fixed arrays of eight cannot
  // be overrun by the command's own numbers.
  s.chan_count = invoke_count(c->chan_count);
  s.bssid_count = invoke_count(c->bssid_count);
  memcpy(s.chans, c->chans, sizeof s.chans[0] * s.chan_count);
  memcpy(s.bssids, c->bssids, 6 * s.bssid_count);
  s.kind = INV_KIND_HOST;
  const wlan_vdev* v = r->vdev;
  // Naming the current AP among the targets allows it as a candidate; wlan_roam_check_candidate
  // would otherwise refuse it on its own channel.
  for (uint32_t i = 0; v && v->chan && i < s.bssid_count; ++i)
    if (memcmp(s.bssids[i], v->chan->bssid, 6) == 0) r->ctrl |= WLAN_ROAM_CTRL_HOME_ALLOWED;
  if ((c->flags & INV_F_FORCED) && (s.chan_count == 0 || s.bssid_count == 0))
    return wlan_roam_invoke_param_error(r, WLAN_ROAM_INV_NO_FORCED, c);
  // A forced roam that may go back to the current AP marks the vdev as
  // roaming until the invoke or its handoff ends.
  if ((c->flags & INV_F_FORCED) && (r->ctrl & WLAN_ROAM_CTRL_HOME_ALLOWED) && r->vdev) wlan_vdev_set_roam_flag(r->vdev);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_INVOKE_START_SUCCESS roam_scan_type = %d num_buf = %d flags=0x%x report_failure|is_allow_home_bssid=0x%x",
           type, c->num_buf, c->flags, (r->ctrl >> 14) & 3);
  r->ctrl &= ~WLAN_ROAM_CTRL_EXT_ALLOW;
  if (type == WLAN_ROAM_SCAN_CANDIDATES) {
    // This path queues no scan, so a running one has to end here, and its trigger gets its answer
    // before the completion below is replaced.
    if (r->scan_status & WLAN_ROAM_SS_RUNNING) wlan_roam_scan_abort_done(r, wlan_roam_scan_abort(r));
    r->ho.invoke_cb = wlan_roam_invoke_done;
    // No scan opens the statistics record of this roam: the invoke does.
    wlan_roam_stats_start_record(r, WLAN_ROAM_TRIG_INVOKE, WLAN_ROAM_SCAN_CANDIDATES, 0);
    // The completion is removed again when nothing started, because the caller learns of the
    // failure from the returned status.
    if (const uint32_t st = invoke_candidates(r, c, from_cache)) {
      r->ho.invoke_cb = nullptr;
      return wlan_roam_invoke_param_error(r, st, c);
    }
    return 0;
  }
  // The marks are set before the scan, since wlan_roam_scan_start uses up the interval mark and
  // the candidate checks read the forced one as soon as frames arrive.
  r->ctrl &= ~WLAN_ROAM_CTRL_EXT_INVOKE;
  r->ctrl |= WLAN_ROAM_CTRL_FORCED_LIST;
  if (r->scan_status & WLAN_ROAM_SS_RUNNING) wlan_roam_scan_abort_done(r, wlan_roam_scan_abort(r));
  // The scan's verdict and the handoff's end come back to the invoke.
  r->ho.invoke_cb = wlan_roam_invoke_done;
  r->ctrl |= WLAN_ROAM_CTRL_SKIP_MIN_INTERVAL;
  if (wlan_roam_scan_start(r, type, WLAN_ROAM_TRIG_INVOKE) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_INVOKE_SCAN_FAILED invoke_roam = %d", 1);
    // No scan means no completion event, so the callback is withdrawn and the invoke ends through
    // the error path, which also clears the forced mark.
    r->ho.invoke_cb = nullptr;
    return wlan_roam_invoke_param_error(r, WLAN_ROAM_INV_SCAN_REFUSED, c);
  }
  return 0;
}
uint32_t wlan_roam_invoke_state_error(wlan_roam_vdev* r, uint32_t status) {
  if (!r) return status;
  WLAN_PRINTF(MSG_LEGACY_ERROR,
              "ROAM_INVOKE_STATE_CHECK_ERR error_num=0x%x roam_offload = %d in_use = %d scan_mode = %d roam_sm_state=%d",
              status, r->profile.offload_enabled, (r->ctrl & WLAN_ROAM_CTRL_IN_USE) ? 1 : 0, r->scan_mode, r->ho.state);
  return invoke_fail(r, status);
}

uint32_t wlan_roam_invoke_param_error(wlan_roam_vdev* r, uint32_t status, const wlan_roam_invoke_cmd* c) {
  if (!r) return status;
  WLAN_PRINTF(MSG_LEGACY_ERROR,
              "ROAM_INVOKE_PARAM_CHECK_ERR error_num=0x%x invoke_roam_scan_mode = %d ap_sel_mode = %d roam_delay = %d "
              "num_chan = %d num_bssid = %d num_buf = %d p_cmd->flags=0x%x",
              status, c ? c->scan_mode : 0, c ? c->ap_sel_mode : 0, c ? c->roam_delay : 0, c ? c->num_chan : 0,
              c ? c->num_bssid : 0, c ? c->num_buf : 0, c ? c->flags : 0);
  return invoke_fail(r, status);
}

uint32_t wlan_roam_invoke(wlan_roam_vdev* r, const wlan_roam_invoke_cmd* c) {
  if (!r || !c) return WLAN_ROAM_NO_CTX;
  if (c->flags & INV_F_REPORT)
    r->ctrl |= WLAN_ROAM_CTRL_INVOKE_REPORT;
  else
    r->ctrl &= ~WLAN_ROAM_CTRL_INVOKE_REPORT;
  // The tests form a chain in which the first failure keeps its code. The context test comes first
  // because the readiness test builds on it.
  uint32_t st = wlan_roam_get_vdev_ctx(r->vdev, nullptr);
  if (st == 0) st = wlan_roam_check_offload_ready(r);
  if (st == 0 && !started(r)) st = WLAN_ROAM_CTX_NOT_IN_USE;
  if (st != 0) return wlan_roam_invoke_state_error(r, st);
  if (disabled(r, WLAN_ROAM_TRIG_INVOKE)) return wlan_roam_invoke_state_error(r, WLAN_ROAM_INV_TRIGGER_OFF);
  uint32_t type = 0;
  if (const uint32_t e = invoke_scan_type(c, &type)) return wlan_roam_invoke_param_error(r, e, c);
  // Candidates given as frames go straight to the handoff, so they are of no use when the host
  // carries out the roam itself.
  if (type == WLAN_ROAM_SCAN_CANDIDATES && !(r->ho_cfg.flags & WLAN_ROAM_HO_F_ENABLED))
    return wlan_roam_invoke_param_error(r, WLAN_ROAM_INV_BAD_FRAMES, c);
  // One handoff runs at a time, so the command is kept for wlan_roam_invoke_send_pending. It
  // counts as accepted: the caller gets 0 now and the outcome later.
  if (handoff_running(r)) {
    WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_INVOKE_BUFFER scan_type=%d num_buf=%d", type, c->num_buf);
    // The candidates' frames go into the cache now; the deferred invoke
    // takes them from there.
    for (uint32_t i = 0; type == WLAN_ROAM_SCAN_CANDIDATES && i < c->buf_count && i < WLAN_ROAM_INVOKE_MAX; ++i) {
      wlan_roam_cnd_rec rec{};
      if (!wlan_roam_parse_candidate(r, c->frames[i], c->frame_len[i], c->chans[i], bcn_rssi(r), &rec) ||
          !wlan_roam_check_candidate(r, &rec, 1))
        WLAN_MSG(MSG_LEGACY_MED, "ROAM_INVOKE_BUFFER frame %d not eligible (code %d)", i, rec.code);
    }
    r->inv.deferred = *c;
    // The frames are not kept, since the command's buffers may be gone by the time it runs. Their
    // content went into the cache above, and the deferred start reads it from there.
    r->inv.deferred.buf_count = 0;
    memset(r->inv.deferred.frames, 0, sizeof r->inv.deferred.frames);
    r->inv.deferred.chan_count = invoke_count(c->chan_count);
    r->inv.deferred.bssid_count = invoke_count(c->bssid_count);
    // There is room for one deferred command; a newer one takes the place of an older.
    r->inv.pending = 1;
    r->inv.pending_scan_type = type;
    return 0;
  }
  return wlan_roam_invoke_start(r, c, type, 0);
}

void wlan_roam_invoke_done(wlan_roam_vdev* r, uint32_t result) {
  // These two results are steps on the way or a success and need no report. The rest falls through
  // to the clean-up of a failed invoke.
  if (!r || result == WLAN_ROAM_INVOKE_CANDIDATE || result == WLAN_ROAM_INVOKE_ROAMED) return;
  if (!(r->ctrl & WLAN_ROAM_CTRL_IN_USE)) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_INVOKE_DONE vdev %d result %d report %d", wlan_roam_vdev_id_of(r), result,
           (r->ctrl & WLAN_ROAM_CTRL_INVOKE_REPORT) ? 1 : 0);
  invoke_clear(r);
  if (r->vdev) wlan_vdev_clear_roam_flag(r->vdev);
  // The host hears of the failed invoke once.
  if (r->ctrl & WLAN_ROAM_CTRL_INVOKE_REPORT) {
    // Cleared before the event goes out, so a second completion of the same invoke does not report
    // again.
    r->ctrl &= ~WLAN_ROAM_CTRL_INVOKE_REPORT;
    (void)_wlan_roam_event_to_host_with_notif_params(wlan_roam_vdev_id_of(r), WLAN_ROAM_EV_INVOKE_FAIL, 0, 0);
  }
}

void wlan_roam_invoke_send_pending(wlan_roam_vdev* r) {
  if (!r || !r->inv.pending || !vdev_up(r)) return;
  // The mark is cleared before anything else can fail, so a deferred command is tried once.
  r->inv.pending = 0;
  const wlan_roam_invoke_cmd& c = r->inv.deferred;
  const wlan_vdev* v = r->vdev;
  // The handoff that has just ended may have led to the very AP the command names. Roaming there
  // again would only interrupt the link.
  if (c.chan_count == 1 && c.bssid_count == 1 && v->chan && c.chans[0] == v->chan->mhz &&
      memcmp(c.bssids[0], v->chan->bssid, 6) == 0) {
    WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_INVOKE_BUFFER_SEND skip same bss %d", 1);
    return;
  }
  if (c.flags & INV_F_REPORT)
    r->ctrl |= WLAN_ROAM_CTRL_INVOKE_REPORT;
  else
    r->ctrl &= ~WLAN_ROAM_CTRL_INVOKE_REPORT;
  // Conditions may have changed while the command waited, so readiness is tested again and a
  // refusal is reported like that of a direct command.
  if (wlan_roam_check_offload_ready(r) != 0) {
    (void)wlan_roam_invoke_state_error(r, WLAN_ROAM_INV_TRIGGER_OFF);
    return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_INVOKE_BUFFER_SEND pending_invoke_roam=%d", 1);
  (void)wlan_roam_invoke_start(r, &c, r->inv.pending_scan_type, 1);
}

// ---- the offloads' invoke with candidates ----
//
// The BSS-transition offload (and sub-command 18) names candidates and
// channels; roaming either hands the named candidates straight to the
// handoff or scans for them. The request's completion hears the scan's
// verdict (0 none, 1 a candidate, the handoff starts) and the handoff's end
// (2 roamed, 3 ended), through the handoff's invoke completion.

void wlan_roam_invoke_complete(wlan_roam_vdev* r, uint32_t result, uint32_t forget) {
  if (!r) return;
  // The callback is read before it may be cleared and called afterwards. ext_invoke_done relies on
  // this order: a null invoke_cb tells it that this is the final call.
  void (*cb)(wlan_roam_vdev*, uint32_t) = r->ho.invoke_cb;
  if (forget) r->ho.invoke_cb = nullptr;
  if (cb) cb(r, result);
}

namespace {
enum : uint32_t {
  EXT_KIND_SCAN = 2, EXT_KIND_CHANNELS = 3, EXT_KIND_CANDIDATES = 5,
  EXT_INVOKE = 2,                          // the invoke kind of an offload's request
  EXT_MODE_DISASSOC = (1u << 2) | (1u << 3),  // request mode: disassociation imminent, BSS termination
  EXT_CHAN_MAX = 168,
};
// The handoff's invoke completion of an external invoke: the request's own.
void ext_invoke_done(wlan_roam_vdev* r, uint32_t result) {
  void (*done)(void*, uint32_t) = r->inv.done;
  void* arg = r->inv.done_arg;
  // An intermediate result keeps the requester registered; the final one releases it before the
  // call, so the requester may place a new request from inside its callback.
  if (r->ho.invoke_cb == nullptr) r->inv.done = nullptr;  // the last call
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_EXT_INVOKE_DONE vdev %d result %d", wlan_roam_vdev_id_of(r), result);
  if (done) done(arg, result);
}
uint32_t ext_invoke_error(wlan_roam_vdev* r, uint32_t status, uint32_t kind) {
  WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_EXT_INVOKE_ERR vdev %d kind %d status %d", r ? wlan_roam_vdev_id_of(r) : 0xff, kind, status);
  if (r) {
    // The requester learns of the error from the returned status, so its callback is dropped
    // without being called.
    r->ctrl &= ~(WLAN_ROAM_CTRL_FORCED_LIST | WLAN_ROAM_CTRL_HOME_ALLOWED);
    r->ho.invoke_cb = nullptr;
    r->inv.done = nullptr;
    r->inv.done_arg = nullptr;
  }
  return status;
}
// The named candidates the cache holds into a fresh candidate list, in the
// order named (a candidate's RSSI is kept from the old list when it was
// there): the count saved.
uint32_t ext_save_candidates(wlan_roam_vdev* r, const uint8_t (*bssids)[6], uint32_t n) {
  uint8_t rssi[WLAN_ROAM_INVOKE_MAX] = {};
  // n must not exceed WLAN_ROAM_INVOKE_MAX, the size of rssi; both callers pass clamped counts.
  // The old list has to be searched before it is cleared below.
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t k = 0; k < r->cnd_list.count && k < WLAN_ROAM_CANDIDATES; ++k)
      if (memcmp(r->cnd_list.c[k].bssid, bssids[i], 6) == 0) rssi[i] = (uint8_t)(96 - r->cnd_list.c[k].rssi);
  wlan_roam_ho_clear_candidates(&r->cnd_list);
  wlan_roam_ho_cache_unmark(&r->cache);
  const wlan_vdev* v = r->vdev;
  uint32_t saved = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const wlan_roam_cache_entry* e = _wlan_roam_cnd_cache_get_entry_bssid(&r->cache, bssids[i]);
    // An AP that was not cached, or has lost its buffer, is skipped and the rest go on. A result
    // of 0 tells the caller that none could be used.
    if (!e || !e->buf) {
      WLAN_MSG(MSG_LEGACY_MED, "ROAM_EXT_INVOKE candidate %08x%04x not cached", bssid_hi(bssids[i]), bssid_lo(bssids[i]));
      continue;
    }
    wlan_roam_scan_entry se{};
    memcpy(se.bssid, e->bssid, 6);
    se.frame = e->buf;
    se.frame_len = e->len;
    se.freq = e->chan.freq;
    // The list stores magnitudes and the save expects the scan's scale: 56 was turned back into 40
    // above. An AP that was not in the old list has 0 here and ends up with magnitude 96, the
    // weakest.
    se.rssi = rssi[i];
    se.score = (int32_t)e->score;
    if (v) {
      se.ssid_len = v->ssid_len < sizeof se.ssid ? v->ssid_len : (uint8_t)sizeof se.ssid;
      memcpy(se.ssid, v->ssid, se.ssid_len);
    }
    saved += _wlan_roam_save_candidate(r, &se, 0);
  }
  return saved;
}
}  // namespace

uint32_t wlan_roam_invoke_with_candidates(wlan_vdev* v, const wlan_conn_roam_invoke* req) {
  wlan_roam_vdev* r = nullptr;
  uint32_t st = req ? wlan_roam_get_vdev_ctx(v, &r) : (uint32_t)WLAN_ROAM_NO_VDEV;
  // The chain stops at the first failure, so r is used only after wlan_roam_get_vdev_ctx has
  // delivered it. Nothing is modified until the whole chain has passed.
  if (st == 0) st = wlan_roam_check_offload_ready(r);
  if (st == 0 && !started(r)) st = WLAN_ROAM_CTX_NOT_IN_USE;
  if (st == 0 && wlan_roam_vdev_is_roam_started(r)) st = WLAN_ROAM_HO_RUNNING;
  if (st == 0 && (r->ctrl & WLAN_ROAM_CTRL_FORCED_LIST)) st = WLAN_ROAM_INVOKE_RUNNING;
  const uint32_t kind = req ? req->kind : 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_EXT_INVOKE_REQ kind = %d num_cnd = %d num_chan = %d flags|allow = 0x%x", kind,
           req ? req->count : 0, req ? req->chan_count : 0, req ? (uint32_t)req->flags << 8 | req->allow : 0);
  if (st == 0 && kind != EXT_KIND_SCAN && kind != EXT_KIND_CHANNELS && kind != EXT_KIND_CANDIDATES)
    st = WLAN_ROAM_INV_BAD_MODE;
  if (st != 0) {
    // Refused before anything changed: the caller's completion and the
    // invoke state of a running roam stay as they are.
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_EXT_INVOKE_STATE_CHECK_ERR error_num=0x%x kind = %d", st, kind);
    return st;
  }
  // What the offload named, at most 8 of each.
  uint32_t n = req->bssids ? req->count : 0, nch = req->chans ? req->chan_count : 0;
  if (n > WLAN_ROAM_INVOKE_MAX || nch > WLAN_ROAM_INVOKE_MAX) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_EXT_INVOKE %d candidates and %d channels: %d of each taken", n, nch, WLAN_ROAM_INVOKE_MAX);
    // A request with too many names is shortened rather than refused, so its first entries are
    // tried.
    if (n > WLAN_ROAM_INVOKE_MAX) n = WLAN_ROAM_INVOKE_MAX;
    if (nch > WLAN_ROAM_INVOKE_MAX) nch = WLAN_ROAM_INVOKE_MAX;
  }
  _wlan_roam_update_channel_map(v, req->chans, nch);
  // A roam scan running now gives way to this roam (an earlier invoke's
  // completion hears 0).
  if (r->scan_status & WLAN_ROAM_SS_RUNNING) wlan_roam_scan_abort_done(r, wlan_roam_scan_abort(r));
  wlan_roam_invoke_state& s = r->inv;
  // The leftovers of an earlier invoke go before the new lists are built, because the home mark is
  // set again while the BSSIDs are copied.
  r->ctrl &= ~(WLAN_ROAM_CTRL_FORCED_LIST | WLAN_ROAM_CTRL_HOME_ALLOWED);
  s.chan_count = s.bssid_count = 0;
  if (kind != EXT_KIND_SCAN) {
    // The invoke parameters of a BTM invoke: the named channels and candidates.
    for (uint32_t i = 0; i < nch; ++i)
      if (req->chans[i] && req->chans[i] <= EXT_CHAN_MAX) s.chans[s.chan_count++] = chan_to_freq(req->chans[i]);
    for (uint32_t i = 0; i < n; ++i) {
      memcpy(s.bssids[s.bssid_count++], req->bssids[i], 6);
      if (v->chan && memcmp(req->bssids[i], v->chan->bssid, 6) == 0) r->ctrl |= WLAN_ROAM_CTRL_HOME_ALLOWED;
    }
    s.kind = EXT_INVOKE;
  }
  s.done = req->done;
  s.done_arg = req->arg;
  // The handoff knows one completion function; this adapter passes the result on with the
  // requester's own argument. Without a requester callback none is installed.
  r->ho.invoke_cb = req->done ? ext_invoke_done : nullptr;
  if (kind == EXT_KIND_CANDIDATES) {
    // Named candidates use what is cached and skip the scan. With none of them cached there is
    // nothing to hand over, and the request fails at once.
    if (ext_save_candidates(r, req->bssids, n) == 0) return ext_invoke_error(r, WLAN_ROAM_INV_NOT_STARTED, kind);
    // No scan opens the statistics record of this roam: the invoke does.
    wlan_roam_stats_start_record(r, WLAN_ROAM_TRIG_BTM, WLAN_ROAM_SCAN_CANDIDATES, 0);
    if (wlan_roam_ho_start(r, 0, 1, WLAN_ROAM_TRIG_BTM) != 1) return ext_invoke_error(r, WLAN_ROAM_INV_NOT_STARTED, kind);
    return 0;
  }
  constexpr uint32_t kScanBits = WLAN_ROAM_CTRL_EXT_ALLOW | WLAN_ROAM_CTRL_PARTIAL_SCAN | WLAN_ROAM_CTRL_EXT_INVOKE |
                                 WLAN_ROAM_CTRL_SKIP_MIN_INTERVAL;
  // The earlier state of the scan bits is remembered, so a refused scan can restore exactly these
  // four and leave the rest of the word alone.
  const uint32_t bits_before = r->ctrl & kScanBits;
  if (req->allow)
    r->ctrl |= WLAN_ROAM_CTRL_EXT_ALLOW;
  else
    r->ctrl &= ~WLAN_ROAM_CTRL_EXT_ALLOW;
  if ((req->flags & EXT_MODE_DISASSOC) && !req->allow) r->ctrl |= WLAN_ROAM_CTRL_PARTIAL_SCAN | WLAN_ROAM_CTRL_EXT_INVOKE;
  if (kind == EXT_KIND_CHANNELS) r->ctrl |= WLAN_ROAM_CTRL_FORCED_LIST;
  r->ctrl |= WLAN_ROAM_CTRL_SKIP_MIN_INTERVAL;
  // The named channels, or the learned ones (which hold them) when none was
  // named or usable.
  const uint32_t type = kind == EXT_KIND_CHANNELS && s.chan_count ? WLAN_ROAM_SCAN_INVOKE : WLAN_ROAM_SCAN_LEARNED;
  if (wlan_roam_scan_start(r, type, WLAN_ROAM_TRIG_BTM) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ROAM_INVOKE_SCAN_FAILED invoke_roam = %d", EXT_INVOKE);
    // Clearing the four bits first and then adding the saved ones restores those that were 0 as
    // well as those that were 1.
    r->ctrl = (r->ctrl & ~kScanBits) | bits_before;
    s.chan_count = s.bssid_count = 0;
    return ext_invoke_error(r, WLAN_ROAM_INV_SCAN_REFUSED, kind);
  }
  return 0;
}

// ---- roam statistics records ----
//
// A record is begun when a roam scan starts (or a trigger is refused),
// filled with the APs the scan saw and the connected AP, and closed by the
// scan's end (no handoff) or by the handoff's end; closed records wait in
// the ring (at most five) until the host takes them in event 0xb009.

namespace {
WLAN_BSS wlan_roam_stats* g_roam_stats;        // one ring per slot of the module
WLAN_BSS wlan_roam_module* g_roam_stats_module;
WLAN_BSS uint32_t g_roam_eligible_frames;

// The handoff's error code to the record's fail reason.
uint32_t fail_reason_of_error(uint32_t err) {
  // Indexed by the handoff's error number, up to 30. The value 255 marks numbers without a reason
  // of their own, the same result that an error beyond the table gets; error 255 itself is mapped
  // separately.
  static constexpr uint8_t kMap[31] = {255, 26, 4,  5,  6,  7,  8,  9,  10, 255, 27, 255, 12, 16, 28, 13,
                                       29,  15, 17, 18, 11, 19, 20, 21, 22, 23,  24, 25,  30, 31, 9};
  if (err == 255) return 32;
  return err < sizeof kMap ? kMap[err] : 255;
}
// The record being filled, or none.
wlan_roam_stats_rec* cur_rec(const wlan_roam_vdev* r) {
  // A closed record is not returned, so late events cannot alter one that waits to be sent. The
  // modulo keeps the index inside the ring.
  wlan_roam_stats* s = wlan_roam_stats_of(r);
  return s && s->open ? &s->rec[s->idx % WLAN_ROAM_STATS_RECS] : nullptr;
}
uint32_t rssi_mag_of(uint32_t rssi) { return wlan_roam_rssi_dbm_mag(rssi) & 0xff; }
// The rejected list's entry of a BSSID, or none.
const wlan_roam_rejected_ap* rejected_entry(const wlan_roam_vdev* r, const uint8_t* bssid) {
  for (uint32_t i = 0; i < WLAN_ROAM_REJECT_LIST_MAX; ++i)
    if ((r->rejected_valid & (1u << i)) && memcmp(r->rejected[i].bssid, bssid, 6) == 0) return &r->rejected[i];
  return nullptr;
}
// Moves the ring on after a closed record (at most five unsent; a sixth
// takes the place of the oldest).
void advance_ring(wlan_roam_stats* s) {
  // With unsent below the ring size the start stays put. When the ring is full the start moves
  // with the index: from start 0 and index 0 a sixth record makes both 1, and the oldest record is
  // given up.
  if (s->unsent < WLAN_ROAM_STATS_RECS) ++s->unsent;
  else s->start = (uint8_t)((s->start + 1) % WLAN_ROAM_STATS_RECS);
  s->idx = (uint8_t)((s->idx + 1) % WLAN_ROAM_STATS_RECS);
  s->open = 0;
}
}  // namespace

void wlan_roam_stats_advance(wlan_roam_vdev* r) {
  if (wlan_roam_stats* s = wlan_roam_stats_of(r)) advance_ring(s);
}

void wlan_roam_stats_init(wlan_roam_module* m) {
  g_roam_stats = nullptr;
  g_roam_stats_module = m;
  if (!m || !m->slot_count) return;
  const uint32_t bytes = m->slot_count * (uint32_t)sizeof(wlan_roam_stats);
  void* p = cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_NO_ASSERT, bytes);
  // The general arena is tried when the large one has no room. If both fail the pointer stays
  // null, wlan_roam_stats_of returns none, and roaming works without statistics.
  if (!p) p = cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, bytes);
  if (!p) {
    WLAN_MSG(MSG_LEGACY_ERROR, "roam: no memory for the statistics of %u slots (%u bytes)", m->slot_count, bytes);
    return;
  }
  memset(p, 0, bytes);
  g_roam_stats = static_cast<wlan_roam_stats*>(p);
}

wlan_roam_stats* wlan_roam_stats_of(const wlan_roam_vdev* r) {
  const wlan_roam_module* m = g_roam_stats_module;
  // The slot number is the vdev's place in the module's array, so a context outside that array has
  // no ring. The range test comes before the subtraction that forms the index.
  if (!r || !g_roam_stats || !m || r->module != m || r < m->vdevs || r >= m->vdevs + m->slot_count) return nullptr;
  wlan_roam_stats* s = &g_roam_stats[r - m->vdevs];
  return s;
}

uint32_t wlan_roam_eligible_frames(void) { return g_roam_eligible_frames; }
void wlan_roam_eligible_frames_reset(void) { g_roam_eligible_frames = 0; }
void wlan_roam_eligible_frame_seen(void) { ++g_roam_eligible_frames; }

void wlan_roam_stats_start_record(wlan_roam_vdev* r, uint32_t reason, uint32_t scan_type, uint32_t status) {
  wlan_roam_stats* s = wlan_roam_stats_of(r);
  if (!s) return;
  wlan_roam_stats_rec* rec = &s->rec[s->idx];
  // A record that already holds a result is kept: the next slot is used.
  if (s->open && rec->result) {
    advance_ring(s);
    rec = &s->rec[s->idx];
  }
  const uint32_t now = cmnos_get_time_ms();
  // A refused trigger does not take the record of a roam scan that runs
  // (or of another requester's scan that roaming uses).
  if (status && s->open &&
      ((r->scan_status & WLAN_ROAM_SS_RUNNING) || (r->ctrl & (WLAN_ROAM_CTRL_FOREIGN | WLAN_ROAM_CTRL_FOREIGN_50)))) {
    WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u trigger %u refused (%u) during a roam scan", wlan_roam_vdev_id_of(r), reason, status);
    return;
  }
  // An open record with the same reason is continued, so a full scan that follows a partial one
  // adds to the same record. A refusal, a new reason or a closed slot starts from zero.
  if (status || !s->open || rec->trigger_reason != reason) {
    // The slot of the oldest unsent record: that record gives way.
    if (!s->open && s->unsent == WLAN_ROAM_STATS_RECS) {
      s->start = (uint8_t)((s->start + 1) % WLAN_ROAM_STATS_RECS);
      --s->unsent;
    }
    memset(rec, 0, sizeof *rec);
    s->open = 1;
    rec->in_use = 1;
    rec->ts = rec->trigger_ts = now;
    rec->cycles = cmnos_timetick_raw();
  }
  // Written for continued records too, so sub-reason and scan type describe the latest scan of the
  // roam.
  rec->trigger_reason = reason;
  rec->sub_reason = r->stats_sub_reason;
  rec->scan_type = (uint8_t)scan_type;
  switch (reason) {
    case WLAN_ROAM_TRIG_LOW_RSSI: rec->trigger_value = (uint32_t)(r->cur_low + 5); break;
    case WLAN_ROAM_TRIG_HIGH_RSSI: rec->trigger_value = r->hirssi_thresh; break;
    case WLAN_ROAM_TRIG_PERIODIC: rec->trigger_value = r->scan_period_ms & 0xffffff; break;
    default: break;
  }
  if (reason == WLAN_ROAM_TRIG_LOW_RSSI || reason == WLAN_ROAM_TRIG_PERIODIC) rec->thresh_or_cu = rssi_mag_of(r->rssi_thresh);
  if (reason == WLAN_ROAM_TRIG_BSS_LOAD) rec->thresh_or_cu = r->cur_cu_pcnt;
  if (reason == WLAN_ROAM_TRIG_DEAUTH) {
    rec->trig_rssi = r->deauth_notif == 10 ? 2 : 1;
    rec->next_rssi_or_code = r->deauth_reason;
  } else {
    rec->trig_rssi = rssi_mag_of(r->trigger_rssi ? r->trigger_rssi : bcn_rssi(r));
    rec->next_rssi_or_code = (uint16_t)rssi_mag_of(r->cur_low > 0 ? (uint32_t)r->cur_low : 0);
  }
  if (reason == WLAN_ROAM_TRIG_BTM && r->vdev) {
    // The BSS-transition request that asked for the roam: its mode, its
    // disassociation timer and validity, and the candidates it named.
    const wlan_btm_req_rec& b = r->vdev->btm_req;
    rec->trig_rssi = b.mode;
    rec->btm_disassoc = b.disassoc_timer;
    rec->btm_validity = b.validity;
    rec->btm_cands = b.cand_count;
  }
  if (status) {
    // A refused trigger or a failed scan request: the record is complete.
    rec->fail_reason = (uint8_t)status;
    rec->result_ts = now;
    // A refusal has no scan or handoff that would close the record later, so it is closed and
    // offered to the host right away.
    advance_ring(s);
    wlan_roam_send_stats(r);
  }
}

void wlan_roam_stats_save_ap(wlan_roam_vdev* r, const wlan_roam_cnd_rec* c, uint32_t type) {
  wlan_roam_stats_rec* rec = cur_rec(r);
  if (!rec || !c || !rec->in_use) return;
  wlan_roam_stats_ap e{};
  memcpy(e.bssid, c->bssid, 6);
  e.type = (uint8_t)type;
  e.freq = c->freq;
  e.rssi_mag = (uint8_t)rssi_mag_of(c->rssi);
  e.cong_pcnt = (uint8_t)(c->cong_pcnt > 255 ? 255 : c->cong_pcnt);
  e.time = cmnos_get_time_ms();
  e.score = c->score;
  e.rssi_score = c->rssi_score;
  e.cong_score = c->cong_score;
  e.etp = c->etp;
  if (const wlan_roam_rejected_ap* j = rejected_entry(r, c->bssid)) {
    e.rej_flags = j->flags;
    e.rej_remaining = j->remaining_ms;
    e.rej_time = j->added_ms;
  }
  // An AP already listed is replaced; the list stays sorted, higher score first.
  uint32_t n = rec->num_ap > WLAN_ROAM_STATS_APS ? WLAN_ROAM_STATS_APS : rec->num_ap;
  // The old line of the same BSSID is taken out before the insertion, as its new score may belong
  // at another place. The list thus holds a BSSID once.
  for (uint32_t i = 0; i < n; ++i)
    if (memcmp(rec->ap[i].bssid, e.bssid, 6) == 0) {
      memmove(&rec->ap[i], &rec->ap[i + 1], (n - i - 1) * sizeof rec->ap[0]);
      --n;
      break;
    }
  uint32_t pos = 0;
  while (pos < n && rec->ap[pos].score >= e.score) ++pos;
  // The list is full of APs with at least this score, so the new one is left out. num_ap is still
  // written back, in case it was above the limit.
  if (pos >= WLAN_ROAM_STATS_APS) {
    rec->num_ap = n;
    return;  // a full list drops the lowest
  }
  // A full list drops its last line to make room, and the move then shifts keep - pos lines. With
  // three lines and position 1, two lines move down and the count becomes four.
  const uint32_t keep = n < WLAN_ROAM_STATS_APS ? n : WLAN_ROAM_STATS_APS - 1;
  memmove(&rec->ap[pos + 1], &rec->ap[pos], (keep - pos) * sizeof rec->ap[0]);
  rec->ap[pos] = e;
  rec->num_ap = keep + 1;
}

void wlan_roam_stats_save_new_ap(wlan_roam_vdev* r, const wlan_roam_candidate* c) {
  const wlan_roam_stats_rec* cur = cur_rec(r);
  if (!c || !cur) return;
  // The scan listed it already, with the parts of its score.
  for (uint32_t i = 0; i < cur->num_ap && i < WLAN_ROAM_STATS_APS; ++i)
    if (memcmp(cur->ap[i].bssid, c->bssid, 6) == 0) return;
  wlan_roam_cnd_rec rec{};
  memcpy(rec.bssid, c->bssid, 6);
  rec.freq = c->chan.freq;
  // The candidate holds a magnitude, while the record takes the scan's scale, so it is converted
  // back. A magnitude at or past the floor becomes 0.
  rec.rssi = (uint16_t)(c->rssi < WLAN_ROAM_RSSI_FLOOR_DBM ? WLAN_ROAM_RSSI_FLOOR_DBM - c->rssi : 0);
  rec.score = c->score < 0 ? 0 : (uint32_t)c->score;
  wlan_roam_stats_save_ap(r, &rec, WLAN_ROAM_STATS_AP_CAND);
}

void wlan_roam_stats_complete_record(wlan_roam_vdev* r, uint32_t not_initiated) {
  wlan_roam_stats_rec* rec = cur_rec(r);
  if (!rec || !rec->in_use) return;
  rec->result_ts = cmnos_get_time_ms();
  // A failed roam gets a reason. Without a handoff it depends on whether the scan heard an
  // eligible AP; with one it comes from the handoff's error code. A successful record keeps the
  // reason it had.
  if (rec->result == 0) {
    if (not_initiated)
      rec->fail_reason = (uint8_t)(wlan_roam_eligible_frames() ? WLAN_ROAM_FAIL_NO_ROAM : WLAN_ROAM_FAIL_NO_CAND);
    else
      rec->fail_reason = (uint8_t)(r->module ? fail_reason_of_error(r->module->ho.ho_error) : 255);
  }
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_STATS vdev %d fail_reason %d result %d", wlan_roam_vdev_id_of(r), rec->fail_reason, rec->result);
  wlan_roam_stats_save_link_info(r);
}

void wlan_roam_stats_save_link_info(wlan_roam_vdev* r) {
  wlan_roam_stats_rec* rec = cur_rec(r);
  if (!rec) return;
  wlan_roam_link_info& l = rec->link_info;
  // Cleared first, so after a lost connection the record shows zeros rather than the data of an
  // earlier link; the time is stored either way.
  l = {};
  if (const wlan_vdev_chan* c = r->vdev ? r->vdev->chan : nullptr) {
    l.bcn_tstamp = c->bcn_tstamp;
    l.mhz = c->mhz;
    l.band_center1 = c->band_center1;
    l.band_center2 = c->band_center2;
    l.chan_flags = c->flags;
    l.phy_mode = c->phy_mode;
    memcpy(l.bssid, c->bssid, 6);
    l.bintval = c->bintval;
    l.aid = c->aid;
    l.dtim_period = c->dtim_period;
    l.power = c->power;
    l.reg_a = c->reg_a;
    l.reg_b = c->reg_b;
  }
  l.saved_ms = cmnos_get_time_ms();
}

void wlan_roam_stats_close_record(wlan_roam_vdev* r, uint32_t success) {
  wlan_roam_stats* s = wlan_roam_stats_of(r);
  if (!s) return;
  wlan_roam_stats_rec* rec = &s->rec[s->idx];
  if (!s->open) return;
  // The result must be set before the record is completed, because wlan_roam_stats_complete_record
  // fills in a fail reason when it finds 0.
  if (success) rec->result = 1;
  wlan_roam_stats_complete_record(r, 0);
  const uint8_t* b = r->vdev && r->vdev->chan ? r->vdev->chan->bssid : rec->conn.bssid;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAMING COMPLETE status:%d curr_idx:%d num_candidates:%d", success, s->idx, rec->num_ap);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAMING COMPLETE curr_bssid:%08x%04x", bssid_hi(b), bssid_lo(b));
  // Moving on closes the record, so it has to come after the logs that read it and before the
  // send, which takes closed records.
  advance_ring(s);
  wlan_roam_send_stats(r);
}

void wlan_roam_stats_record_event(wlan_roam_vdev* r, uint32_t kind, uint32_t seq, uint32_t status) {
  static constexpr uint32_t kKindCode[WLAN_ROAM_STATS_FRAMES] = {0x2c, 0x6c, 0x08, 0x0c};
  wlan_roam_stats_rec* rec = cur_rec(r);
  if (!rec || kind >= WLAN_ROAM_STATS_FRAMES) return;
  wlan_roam_stats_frame& f = rec->frames[kind];
  f.time = cmnos_get_time_ms();
  // Three fields share the word: the kind's code in the low 7 bits, bits 7 to 15 kept as they
  // were, and the sequence number from bit 16 up.
  f.kind = (kKindCode[kind] | (f.kind & 0xff80u) | seq << 16);
  f.status = (uint16_t)status;
}

void wlan_roam_stats_rssi_ring_add(wlan_roam_vdev* r, uint32_t rssi, uint32_t thresh) {
  wlan_roam_stats* s = wlan_roam_stats_of(r);
  if (!s) return;
  wlan_roam_stats_rssi& e = s->rssi[s->rssi_idx % WLAN_ROAM_STATS_RSSI_RING];
  e = {cmnos_get_time_ms(), 1, rssi_mag_of(rssi), rssi_mag_of(thresh)};
  s->rssi_idx = (uint8_t)((s->rssi_idx + 1) % WLAN_ROAM_STATS_RSSI_RING);
}

// ---- the BSS-transition query before a roam ----

namespace {
void wlan_roam_btm_query_cb(void* arg, int32_t status, uint32_t) {
  auto* r = static_cast<wlan_roam_vdev*>(arg);
  if (!r) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_BTM_CALLBACK status=%d", status);
  // Taken out before the fields are reset below. Resetting them first of all allows a new query,
  // for example one sent by the scan started at the end of this function.
  const uint32_t type = r->btm_pending_type, reason = r->btm_pending_reason;
  const bool awaiting = r->btm_awaiting != 0;
  r->btm_pending_type = WLAN_ROAM_BTM_NONE_TYPE;
  r->btm_pending_reason = WLAN_ROAM_BTM_NONE_REASON;
  r->btm_awaiting = 0;
  // Status 0: the AP answered and its request took the roam over.
  if (!(r->ctrl & WLAN_ROAM_CTRL_IN_USE) || status == 0) return;
  // A handoff's query whose wait roaming's stop gave up leaves nothing to do.
  if (type == WLAN_ROAM_SCAN_CANDIDATES && !awaiting) return;
  // The query was sent after a scan that had saved a candidate, so without an answer the handoff
  // starts with it. Otherwise the query came before the scan, which is now made with its original
  // type and reason.
  if (awaiting) {
    if (wlan_roam_ho_start(r, 0, 0, reason) != 1)
      WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u handoff after the BTM query not started", wlan_roam_vdev_id_of(r));
  } else if (wlan_roam_scan_start(r, type, reason)) {
    WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u scan after the BTM query refused", wlan_roam_vdev_id_of(r));
    // These two triggers depend on their timers, which were stopped when the query went out. With
    // the scan refused as well, nothing else would restart them.
    if (reason == WLAN_ROAM_TRIG_LOW_RSSI || reason == WLAN_ROAM_TRIG_PERIODIC) wlan_roam_restart_timers(r, reason);
  }
}
}  // namespace

uint32_t wlan_roam_try_btm_query(wlan_vdev* v, uint32_t scan_type, uint32_t reason) {
  wlan_roam_vdev* r = v ? v->roam_ctx : nullptr;
  if (!r || !(r->ctrl & WLAN_ROAM_CTRL_IN_USE)) return 0;
  if (!(r->ap_caps & WLAN_ROAM_AP_CAP_BTM)) {
    WLAN_MSG(MSG_LEGACY_MED, "ROAM_TRY_BTM_QUERY not capable");
    return 0;
  }
  // A disabled BSS-transition trigger means that an answer could not be acted on, so no query is
  // sent unless that trigger itself is the reason.
  if (disabled(r, WLAN_ROAM_TRIG_BTM) && reason != WLAN_ROAM_TRIG_BTM) return 0;
  // A query is already waiting. Returning 1 tells the caller to hold its own scan or handoff; the
  // callback continues with the first request's type and reason.
  if (r->btm_pending_type != WLAN_ROAM_BTM_NONE_TYPE || r->btm_pending_reason != WLAN_ROAM_BTM_NONE_REASON) return 1;
  uint32_t query_reason = 0;
  if (scan_type == WLAN_ROAM_SCAN_CANDIDATES) {
    // After a scan with a saved candidate, the query is sent for the reasons enabled in the
    // offload. Otherwise the caller goes straight on to the handoff.
    if (!wlan_btm_ofld_trigger_enabled(v, reason)) return 0;
    query_reason = 19;
  } else if (reason == WLAN_ROAM_TRIG_BTM) {
    query_reason = 5;
  } else if (reason == WLAN_ROAM_TRIG_LOW_RSSI) {
    query_reason = 16;
  }
  // Any answer but waiting means that the callback will not carry this roam on, so 0 sends the
  // caller back to its normal path.
  if (_wlan_btm_ofld_send_query(v, query_reason, wlan_roam_btm_query_cb, r) != WLAN_BTM_QUERY_WAITING) return 0;
  WLAN_MSG(MSG_LEGACY_HIGH,
           "ROAM_TRY_BTM_QUERY roam_scan_state(IDLE 0/ACTIVE_SCAN 1/ACTIVE_ROAM 2)=%d pending_scan_type=%d pending_trigger_reason=%d",
           wlan_roam_get_state(r), r->btm_pending_type, r->btm_pending_reason);
  WLAN_MSG(MSG_LEGACY_HIGH, "ROAM_TRY_BTM_QUERY scan_type=%d trigger_reason=%d", scan_type, reason);
  r->btm_pending_type = (uint8_t)scan_type;
  r->btm_pending_reason = (uint8_t)reason;
  // Marks that a saved candidate depends on this query. wlan_roam_scan_stop_all clears it to give
  // that candidate up, and the callback checks it before it starts a handoff.
  if (scan_type == WLAN_ROAM_SCAN_CANDIDATES) r->btm_awaiting = 1;
  return 1;
}
