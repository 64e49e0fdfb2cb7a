// The P2P client's reading of its group owner's Notice-of-Absence attribute
// (see p2p_schedules.h).
#include <string.h>

#include "os/wlan_bits.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/p2p/p2p_main.h"
#include "wlan/offload/p2p/p2p_schedules.h"

namespace {

constexpr uint32_t kHdr = 24, kFixedBcn = 12, kActionMin = 8, kActionIes = 7;
constexpr uint8_t kSubProbeResp = 5, kSubBeacon = 8, kSubAction = 13, kCatVendor = 127, kEidVendor = 221;
constexpr uint32_t kDescBytes = 13;

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// The attribute of one P2P element body (after its OUI word), when it holds
// one the client can take.
bool attr_of(const uint8_t* a, uint32_t n, p2p_noa_attr* out) {
  const uint8_t want = p2p_get_module()->noa_attr_id;
  for (uint32_t at = 0; at + 3 <= n; at += 3 + a[at + 1]) {
    if (a[at] != want) continue;
    const uint32_t len = want == P2P_NOA_ATTR_ID_DEFAULT ? wlan_get_le16(a + at + 1) : a[at + 2];
    if (len <= 1 || at + 3 + len > n) continue;
    const uint32_t count = (len - 2) / kDescBytes;
    if (count > P2P_NOA_ATTR_DESCS) continue;
    p2p_noa_attr r{};
    r.id = want;
    r.len = (uint16_t)len;
    r.index = a[at + 3];
    if (a[at + 4] & 0x80) r.ctwindow = (uint8_t)(1 | (a[at + 4] & 0x7f) << 1);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* d = a + at + 5 + kDescBytes * i;
      p2p_noa_attr_desc x{d[0], wlan_get_le32(d + 1), wlan_get_le32(d + 5), wlan_get_le32(d + 9)};
      if (x.count == 1) x.interval = x.duration;
      if (!p2p_is_valid_noa_desc(&x)) {
        WLAN_PRINTF(MSG_LEGACY_ERROR,
                    "p2p_is_valid_noa_desc: Ignore invalid NOA descriptor, duration=%d,interval=%d start_time=0x%x "
                    "type_count=%d",
                    (int)x.duration, (int)x.interval, x.start, (int)x.count);
        continue;
      }
      r.desc[r.num_desc++] = x;
    }
    *out = r;
    return true;
  }
  return false;
}

// The attribute of the frame's elements; false without one.
bool find_attr(const uint8_t* ies, uint32_t n, p2p_noa_attr* out) {
  const uint32_t word = p2p_get_module()->ie_match;
  for (uint32_t at = 0; at + 2 + 6 <= n; at += 2 + ies[at + 1]) {
    const uint32_t el = ies[at + 1];
    if (at + 2 + el > n) break;
    if (ies[at] != kEidVendor || el <= 4 || be32(ies + at + 2) != word) continue;
    if (attr_of(ies + at + 6, el - 4, out)) return true;
  }
  return false;
}

}  // namespace

bool p2p_is_valid_noa_desc(const p2p_noa_attr_desc* d) {
  // The whole span (interval x count) must stay below 2^31 us, taken in 64
  // bits: a 32-bit product wraps for large intervals.
  return d->count && d->duration && d->interval && d->duration <= d->interval &&
         (uint64_t)d->interval * d->count < 0x7fffffffu;
}

void p2p_cli_rx_frame(wlan_vdev* v, const uint8_t* f, uint32_t len) {
  p2p_vdev_ctx* c = p2p_get_vdev_ctx(v);
  if (!c || !(c->cli_flags & P2P_CLI_F_ENABLED) || !f || len < kHdr) return;
  if (f[0] & 0x0c) return;
  const uint8_t sub = f[0] >> 4;
  const uint8_t* body = f + kHdr;
  const uint32_t body_len = len - kHdr;
  const uint8_t* ies = nullptr;
  uint32_t n = 0;
  if (sub == kSubBeacon || sub == kSubProbeResp) {
    if (body_len < kFixedBcn) return;
    ies = body + kFixedBcn, n = body_len - kFixedBcn;
  } else if (sub == kSubAction) {
    if (body_len < kActionMin || body[0] != kCatVendor || be32(body + 1) != p2p_get_module()->ie_match || body[5])
      return;
    ies = body + kActionIes, n = body_len - kActionIes;
  } else {
    return;
  }
  p2p_noa_attr a{};
  if (find_attr(ies, n, &a)) {
    if ((c->cli_flags & P2P_CLI_F_NOA_KNOWN) && a.index == c->noa_attr.index) return;
    c->noa_attr = a;
    c->cli_flags |= P2P_CLI_F_NOA_KNOWN;
    WLAN_MSG(MSG_LEGACY_HIGH, "p2p vdev %u: GO NoA index %u, %u descriptors, CTWindow byte %#x", v->id, a.index,
             a.num_desc, a.ctwindow);
    if (!c->cli_mac_asleep) p2p_cli_build_schedule(c);
  } else if (c->cli_flags & P2P_CLI_F_NOA_KNOWN) {
    memset(&c->noa_attr, 0, sizeof c->noa_attr);
    c->cli_flags &= ~P2P_CLI_F_NOA_KNOWN;
    WLAN_MSG(MSG_LEGACY_HIGH, "p2p vdev %u: GO NoA gone", v->id);
    p2p_cli_build_schedule(c);
  }
}

uint32_t p2p_parse_noa(void*, wal_peer* wp, offldmgr_mgmt_buf* b) {
  const wlan_peer* p = wp ? static_cast<const wlan_peer*>(wp->upper) : nullptr;
  wlan_vdev* v = p ? p->vdev : nullptr;
  if (v && v->subtype == WLAN_VDEV_SUBTYPE_P2P_CLI && b) p2p_cli_rx_frame(v, b->frame, b->len);
  return 0;
}
