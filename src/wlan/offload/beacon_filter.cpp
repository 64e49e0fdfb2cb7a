// The beacon filter of station vdevs.
//
// Each filtered vdev keeps the sum of the CRC-32s of its watched elements
// in the last beacon passed on. A beacon from the vdev's access point whose
// sum and beacon interval are unchanged is dropped; any other goes to the
// host, which is woken for it when it sleeps and allows it (wake event 22).
#include "wlan/offload/beacon_filter.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_allocram.h"
#include "os/wlan_bits.h"
#include "os/wlan_crc32.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offload_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"

CMNOS_ASSERT_FILE("beacon_filter");

namespace {

enum : uint32_t {
  BCN_FC_TYPE_MASK = 0xFC,
  BCN_FC_BEACON = 0x80,
  BCN_ADDR2 = 10,
  BCN_INTERVAL = 32,       // after the header and the timestamp
  BCN_ELEMENTS = 36,
  BCN_MIN_LEN = 28,        // at or below: not even a header and the FCS
  BCN_NO_ELEMENTS = 40,    // header, fixed fields and FCS
  BCN_FCS = 4,
  BCN_DIAG_HDR = 24,
};

WLAN_BSS beacon_filter_ctx g_bcn_filter;
WLAN_BSS beacon_filter_ctx* g_bcn_filter_ctx;
WLAN_BSS beacon_filter_diag_log_fn g_bcn_filter_diag_log;

// Counters restart at 1 after their last value.
inline void bump(uint32_t& c) { c = c == 0xFFFFFFFFu ? 1 : c + 1; }

wlan_vdev* vdev_of(const beacon_filter_ctx* c, uint32_t vdev_id) {
  wlan_dev* d = c->dev;
  if (!d || vdev_id >= d->vdev_count || vdev_id >= WLAN_MAX_VDEVS) return nullptr;
  return d->vdevs[vdev_id];
}

bool vdev_up(const wlan_vdev* v) { return v && (v->state_flags & WLAN_VDEV_ST_UP); }

beacon_filter_rec* rec_of_vdev(beacon_filter_ctx* c, uint32_t vdev_id) {
  for (uint32_t i = 0; i < c->count; ++i)
    if (c->recs[i].in_use && c->recs[i].vdev_id == vdev_id) return &c->recs[i];
  return nullptr;
}

void clear_rec(beacon_filter_rec* r) {
  memset(r, 0, sizeof *r);
  r->vdev_id = BEACON_FILTER_FREE_VDEV;
}

// Down, stop and pause make the record inactive; up and the pause's end
// make it active again while the vdev is up.
void bcn_filter_vdev_notif(wlan_vdev* v, wlan_vdev_event* ev, void* ctx) {
  beacon_filter_rec* r = static_cast<beacon_filter_rec*>(ctx);
  if (!r || !ev) return;
  switch (ev->code) {
    case WLAN_VDEV_EV_DOWN:
    case WLAN_VDEV_EV_STOP:
    case WLAN_VDEV_EV_CHAN_LOST:
      r->active = 0;
      break;
    case WLAN_VDEV_EV_UP:
    case WLAN_VDEV_EV_CHAN_BACK:
      if (vdev_up(v)) r->active = 1;
      break;
    default:
      break;
  }
}

void bcn_filter_add(beacon_filter_ctx* c, const void* tlvs) {
  const wmitlv_array_entry* fixed = wmitlv_struc(tlvs, 0);
  const wmitlv_array_entry* map = wmitlv_entry(tlvs, 1);
  if (!fixed) return;
  const uint32_t vdev_id = wmitlv_word(fixed, WMI_BCN_FILTER_W_VDEV_ID);
  wlan_vdev* v = vdev_of(c, vdev_id);
  if (!v) {
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon filter: add for unknown vdev %u ignored", vdev_id);
    return;
  }
  if (!map || !map->ptr || map->count != BEACON_FILTER_IE_WORDS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon filter: vdev %u element bitmap of %u words ignored", vdev_id,
             map ? map->count : 0);
    return;
  }
  if (rec_of_vdev(c, vdev_id)) {
    WLAN_MSG(MSG_LEGACY_HIGH, "beacon filter: vdev %u already filtered", vdev_id);
    return;
  }
  beacon_filter_rec* r = nullptr;
  for (uint32_t i = 0; i < c->count && !r; ++i)
    if (!c->recs[i].in_use) r = &c->recs[i];
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon filter: no free record for vdev %u", vdev_id);
    return;
  }
  clear_rec(r);
  r->vdev_id = vdev_id;
  r->in_use = 1;
  for (uint32_t w = 0; w < BEACON_FILTER_IE_WORDS; ++w) r->ie_map[w] = wmitlv_array_word(map, w);
  r->active = vdev_up(v) ? 1 : 0;
  wlan_vdev_register_notif_handler(v, bcn_filter_vdev_notif, r);
  ++c->in_use;
}

void bcn_filter_remove(beacon_filter_ctx* c, const void* tlvs) {
  const wmitlv_array_entry* fixed = wmitlv_struc(tlvs, 0);
  if (!fixed) return;
  const uint32_t vdev_id = wmitlv_word(fixed, WMI_BCN_FILTER_W_VDEV_ID);
  wlan_vdev* v = vdev_of(c, vdev_id);
  beacon_filter_rec* r = v ? rec_of_vdev(c, vdev_id) : nullptr;
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon filter: remove for vdev %u without a filter ignored", vdev_id);
    return;
  }
  wlan_vdev_unregister_notif_handler(v, bcn_filter_vdev_notif, r);
  clear_rec(r);
  if (c->in_use) --c->in_use;
}

// The sum of the CRC-32s of the watched elements over `n` bytes; false
// when an element runs past them.
bool watched_sum(const beacon_filter_rec* r, const uint8_t* ie, uint32_t n, uint32_t* sum) {
  uint32_t s = 0, off = 0;
  while (n - off > 2) {
    const uint32_t id = ie[off], len = ie[off + 1];
    if (len == 0) {
      off += 2;
      continue;
    }
    if (len > n - off - 2) return false;
    if (r->ie_map[id / 32] >> (id % 32) & 1) s += wlan_crc32(0xFFFFFFFFu, ie + off + 2, len);
    off += 2 + len;
  }
  *sum = s;
  return true;
}

}  // namespace

beacon_filter_ctx* beacon_filter_get_ctx(void) { return g_bcn_filter_ctx; }

void beacon_filter_register_diag_log(beacon_filter_diag_log_fn fn) { g_bcn_filter_diag_log = fn; }

void* beacon_filter_init(wlan_dev* dev) {
  beacon_filter_ctx* c = &g_bcn_filter;
  memset(c, 0, sizeof *c);
  c->dev = dev;
  const uint32_t n = dev ? dev->vdev_count : 0;
  if (n) {
    c->recs = static_cast<beacon_filter_rec*>(
        cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, n * sizeof(beacon_filter_rec)));
    if (!c->recs) {
      WLAN_MSG(MSG_LEGACY_ERROR, "beacon filter: no room for %u records", n);
      g_bcn_filter_ctx = nullptr;
      return nullptr;
    }
    c->count = (uint16_t)n;
    for (uint32_t i = 0; i < n; ++i) clear_rec(&c->recs[i]);
  }
  g_bcn_filter_ctx = c;
  return c;
}

void beacon_filter_wmi_handler(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_RT);
  beacon_filter_ctx* c = g_bcn_filter_ctx;
  if (!c) return;
  if (cmd_id == WMI_BCN_FILTER_ADD_CMDID)
    bcn_filter_add(c, tlvs);
  else if (cmd_id == WMI_BCN_FILTER_RM_CMDID)
    bcn_filter_remove(c, tlvs);
}

uint32_t beacon_filter_handler(void* device, wal_peer*, offldmgr_mgmt_buf* buf) {
  beacon_filter_ctx* c = g_bcn_filter_ctx;
  wlan_dev* d = static_cast<wlan_dev*>(device);
  if (!c || !c->in_use || !buf || !buf->frame || !buf->len) return OFFLDMGR_NOT_MINE;
  if (d && wlan_scan_sch_cur_req_match(d->scan_sch, WLAN_SCAN_MATCH_REQUESTER, BEACON_FILTER_SCAN_REQUESTER))
    return OFFLDMGR_NOT_MINE;
  const uint8_t* f = buf->frame;
  const uint32_t len = buf->len;
  if ((f[0] & BCN_FC_TYPE_MASK) != BCN_FC_BEACON) return OFFLDMGR_NOT_MINE;
  bump(c->seen);
  if (len <= BCN_MIN_LEN) return OFFLDMGR_CONSUMED;
  beacon_filter_rec* r = nullptr;
  wlan_vdev* v = nullptr;
  for (uint32_t i = 0; i < c->count && !r; ++i) {
    beacon_filter_rec* x = &c->recs[i];
    if (!x->in_use || !x->active) continue;
    wlan_vdev* xv = vdev_of(c, x->vdev_id);
    const wlan_peer* bss = xv ? static_cast<const wlan_peer*>(xv->bss_peer) : nullptr;
    if (bss && memcmp(bss->mac_addr, f + BCN_ADDR2, 6) == 0) {
      r = x;
      v = xv;
    }
  }
  if (!r) return OFFLDMGR_NOT_MINE;
  uint32_t verdict;
  uint32_t sum = 0;
  if (len <= BCN_NO_ELEMENTS || !watched_sum(r, f + BCN_ELEMENTS, len - BCN_NO_ELEMENTS, &sum)) {
    verdict = OFFLDMGR_CONSUMED;
  } else if (!r->crc_valid) {
    r->crc = sum;
    r->crc_valid = 1;
    verdict = OFFLDMGR_PASS;
  } else if (sum == r->crc && wlan_get_le16(f + BCN_INTERVAL) == v->bintval) {
    verdict = OFFLDMGR_CONSUMED;
  } else {
    r->crc = sum;
    verdict = OFFLDMGR_PASS;
  }
  if (verdict == OFFLDMGR_PASS) {
    bump(r->passed);
    bump(c->passed);
  } else {
    bump(r->dropped);
    bump(c->dropped);
  }
  WLAN_MSG(MSG_LEGACY_LOW, "beacon filter: vdev %u verdict %u type %u subtype %u", r->vdev_id, verdict,
           (f[0] >> 2) & 3, f[0] >> 4);
  if (verdict == OFFLDMGR_PASS && wlan_wow_get_state(d) == 1) {
    if (!_wow_is_evt_enabled(BEACON_FILTER_WAKE_EVENT))
      verdict = OFFLDMGR_CONSUMED;
    else
      _wow_wakeup_host(0, BEACON_FILTER_WAKE_REASON, r->vdev_id);
  }
  if (verdict == OFFLDMGR_PASS && g_bcn_filter_diag_log)
    g_bcn_filter_diag_log(v, f, BCN_DIAG_HDR, buf->rx_mhz, buf->rssi);
  return verdict;
}

namespace {
constexpr uint32_t beacon_filter_wmi_desc[] = {
    WMITLV_ROW(WMI_BCN_FILTER_ADD_CMDID, WMITLV_STRUC(WMITLV_TAG_BCN_FILTER_ADD_CMD, WMI_BCN_FILTER_CMD_SIZE),
               WMITLV_VAR(WMITLV_TAG_ARRAY_UINT32, 4), WMITLV_VAR(WMITLV_TAG_ARRAY_UINT32, 4)),
    WMITLV_ROW(WMI_BCN_FILTER_RM_CMDID, WMITLV_STRUC(WMITLV_TAG_BCN_FILTER_RM_CMD, WMI_BCN_FILTER_CMD_SIZE)),
};
constexpr wmi_dispatch_entry beacon_filter_wmi_rows[] = {
    {beacon_filter_wmi_handler, WMI_BCN_FILTER_ADD_CMDID, 0},
    {beacon_filter_wmi_handler, WMI_BCN_FILTER_RM_CMDID, 0},
};
}  // namespace

WLAN_DATA wmi_dispatch_table beacon_filter_dispatch_table =
    wmi_dispatch_table_of(beacon_filter_wmi_rows, WMI_DISPATCH_THREAD_RX, beacon_filter_wmi_desc);
