// Vdev, peer and channel event builders shared by several modules: the
// beacon alert of access-point vdevs, the per-vdev value reports, the plain
// vdev event, channel information, the five-value report, the peer
// kick-out and the peer power-save state change. Each takes a class-3
// event (falling back to class 2 where the report allows it), fills a fixed TLV
// layout and sends it; an exhausted class is logged and the report dropped.
// Reports that would not fit the 372 payload bytes of a large event buffer
// are logged and not sent. The beacon alert counts every set bit of the
// bitmap as a vdev; a bit with no vdev behind it gets a record of type 0.
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("wmi_vdev_events");

namespace {

enum : uint32_t {
  WMI_VDEV_TYPE_IBSS = 0,
  WMI_VDEV_TYPE_STA = 1,
  WMI_VDEV_TYPE_AP = 2,
  WMI_VDEV_SUBTYPE_P2P_GO = 3,
  WMI_VDEV_FLAG_NO_5002 = 0x80,
  WMI_PEER_KIND_2 = 2,
  WMI_PEER_KIND_SELF = 0x81,
  WMI_KICKOUT_STATE_REPORTED = 2,
  WMI_BITMAP_WORDS_MAX = 2,
  WMI_CHAN_INFO_LOG_WORDS = 13,
  WMI_VDEV_BITMAP_VALUES = 16,
};

wmi_event_buf* alloc_3_else_2(uint32_t len) {
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
  return ev ? ev : _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, len);
}

uint32_t bitmap_words(void* device) {
  const uint32_t n = wmi_dev_vdev_bitmap_words(device);
  return n > WMI_BITMAP_WORDS_MAX ? WMI_BITMAP_WORDS_MAX : n;
}

// The type and subtype of the vdev of a set bit; a bit with no vdev counts
// as a vdev of type 0 (its record is sent, unfilled).
void swba_vdev_kind(uint32_t id, uint32_t* type, uint32_t* sub) {
  *type = 0;
  *sub = 0;
  if (wmi_dev_swba_vdev(id, type, sub) != 0) *type = *sub = 0;
}

}  // namespace

int _wmi_host_swba_event(void* device, const uint32_t* bitmap) {
  A_ASSERT(bitmap);
  const uint32_t words = bitmap_words(device);
  // Every set bit is a vdev of the alert, m of them P2P group owners.
  uint32_t n = 0, m = 0;
  for (uint32_t w = 0; w < words; ++w)
    for (uint32_t b = 0; b < 32; ++b) {
      if (!(bitmap[w] & (1u << b))) continue;
      uint32_t type, sub;
      swba_vdev_kind(32 * w + b, &type, &sub);
      n++;
      if (sub == WMI_VDEV_SUBTYPE_P2P_GO) m++;
    }
  if (n == 0) return 0;
  const uint32_t len = WMI_SWBA_FIXED_LEN + WMI_SWBA_TIM_LEN * n + (m ? 4 + WMI_SWBA_NOA_LEN * m : 0);
  if (len > WMI_EVT_LARGE_MAX_PAYLOAD) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI beacon alert: %u vdevs (%u P2P) do not fit one event, dropped", n, m);
    return WMI_EVT_NO_BUFFER;
  }
  wmi_event_buf* ev = alloc_3_else_2(len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI beacon alert: no event buffer");
    return WMI_EVT_NO_BUFFER;
  }
  uint8_t* p = ev->payload;
  // Two writers: the TIM records from offset 16, the NoA records after them.
  wmi_tlv_writer tim = {p, len};
  tim.tlv(WMITLV_TAG_HOST_SWBA_EVENT, 8);
  tim.u32(bitmap[0]);
  tim.u32(n);
  tim.tlv(WMITLV_TAG_ARRAY_STRUC, WMI_SWBA_TIM_LEN * n);
  wmi_tlv_writer noa = {p, len};
  noa.seek(WMI_SWBA_FIXED_LEN + WMI_SWBA_TIM_LEN * n);
  if (m) noa.tlv(WMITLV_TAG_ARRAY_STRUC, WMI_SWBA_NOA_LEN * m);
  for (uint32_t w = 0; w < words; ++w)
    for (uint32_t b = 0; b < 32; ++b) {
      if (!(bitmap[w] & (1u << b))) continue;
      const uint32_t id = 32 * w + b;
      uint32_t type, sub;
      swba_vdev_kind(id, &type, &sub);
      const uint32_t at = tim.off;
      tim.tlv(WMITLV_TAG_TIM_INFO, WMI_SWBA_TIM_LEN - 4);
      if (type != WMI_VDEV_TYPE_IBSS) wmi_ps_fill_swba_tim(id, p + at + 4);
      tim.seek(at + WMI_SWBA_TIM_LEN - 4);
      tim.u32(id);
      if (sub == WMI_VDEV_SUBTYPE_P2P_GO) {
        const uint32_t nat = noa.off;
        noa.tlv(WMITLV_TAG_P2P_NOA_INFO, WMI_SWBA_NOA_LEN - 4);
        wmi_p2p_fill_swba_noa(id, p + nat + 4);
        noa.seek(nat + WMI_SWBA_NOA_LEN - 4);
        noa.u32(id);
      }
    }
  return wmi_event_send_or_free(ev, WMI_HOST_SWBA_EVENTID, len);
}

int wmi_vdev_bitmap_event(uint32_t nwords, const uint32_t* bitmap, const uint32_t* values, uint32_t nvalues) {
  A_ASSERT(bitmap && values && nwords >= 1 && nwords <= WMI_BITMAP_WORDS_MAX);
  uint32_t k = 0;
  for (uint32_t w = 0; w < nwords; ++w) k += (uint32_t)__builtin_popcount(bitmap[w]);
  if (nwords == 1) {
    A_ASSERT(nvalues >= WMI_VDEV_BITMAP_VALUES);
    wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, WMI_VDEV_BITMAP_EVENT_LEN);
    if (!ev) return WMI_EVT_NO_BUFFER;
    wmi_tlv_writer w = {ev->payload, WMI_VDEV_BITMAP_EVENT_LEN};
    w.tlv(WMITLV_TAG_VDEV_BITMAP_EVENT, 4);
    w.u32(bitmap[0]);
    w.tlv(WMITLV_TAG_ARRAY_UINT32, 4 * WMI_VDEV_BITMAP_VALUES);
    for (uint32_t i = 0; i < WMI_VDEV_BITMAP_VALUES; ++i) w.u32(values[i]);
    wmi_event_send_or_free(ev, WMI_VDEV_BITMAP_EVENTID, WMI_VDEV_BITMAP_EVENT_LEN);
    return WMI_EVT_BUILT;
  }
  // Every set bit names a value the caller has.
  for (uint32_t w = 0; w < nwords; ++w)
    if (bitmap[w]) A_ASSERT(32 * w + 31 - (uint32_t)__builtin_clz(bitmap[w]) < nvalues);
  const uint32_t len = 12 + WMI_VDEV_VALUE_REC_LEN * k;
  if (len > WMI_EVT_LARGE_MAX_PAYLOAD) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI per-vdev values: %u vdevs do not fit one event, dropped", k);
    return WMI_EVT_NO_BUFFER;
  }
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
  if (!ev) return WMI_EVT_NO_BUFFER;
  wmi_tlv_writer out = {ev->payload, len};
  out.tlv(WMITLV_TAG_VDEV_VALUES_EVENT, 4);
  out.u32(k);
  out.tlv(WMITLV_TAG_ARRAY_STRUC, WMI_VDEV_VALUE_REC_LEN * k);
  for (uint32_t w = 0; w < nwords; ++w)
    for (uint32_t b = 0; b < 32; ++b) {
      if (!(bitmap[w] & (1u << b))) continue;
      out.tlv(WMITLV_TAG_VDEV_VALUE, WMI_VDEV_VALUE_REC_LEN - 4);
      out.u32(32 * w + b);
      out.u32(values[32 * w + b]);
      out.zeros(8);
    }
  wmi_event_send_or_free(ev, WMI_VDEV_VALUES_EVENTID, len);
  return WMI_EVT_BUILT;
}

void _wmi_vdev_simple_event(const wmi_vdev_view* vdev, uint32_t event_id, uint32_t tag) {
  A_ASSERT(vdev);
  if (event_id == WMI_VDEV_SIMPLE_EVENTID_5002 && (vdev->flags & WMI_VDEV_FLAG_NO_5002)) return;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, WMI_VDEV_SIMPLE_LEN);
  if (!ev) {
    cmnos_assert_soft(cmnos_assert_file_, __func__, __LINE__);
    return;
  }
  wmi_tlv_writer w = {ev->payload, WMI_VDEV_SIMPLE_LEN};
  w.tlv(tag, 4);
  w.u32(vdev->id);
  wmi_event_send_or_free(ev, event_id, WMI_VDEV_SIMPLE_LEN);
}

int _wmi_chan_info_event(const uint8_t* record) {
  A_ASSERT(record);
  wmi_event_buf* ev = alloc_3_else_2(WMI_CHAN_INFO_LEN);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI event %#x: no buffer (%#x)", WMI_CHAN_INFO_EVENTID, wlan_get_le32(record + 4));
    return WMI_EVT_NO_BUFFER;
  }
  for (uint32_t w = 1; w <= WMI_CHAN_INFO_LOG_WORDS; w += 3)
    WLAN_MSG(MSG_LEGACY_LOW, "WMI chan info %x %x %x", wlan_get_le32(record + 4 * w),
             w + 1 <= WMI_CHAN_INFO_LOG_WORDS ? wlan_get_le32(record + 4 * (w + 1)) : 0,
             w + 2 <= WMI_CHAN_INFO_LOG_WORDS ? wlan_get_le32(record + 4 * (w + 2)) : 0);
  // The caller's record with its first word replaced by the header.
  wmi_tlv_writer w = {ev->payload, WMI_CHAN_INFO_LEN};
  w.tlv(WMITLV_TAG_CHAN_INFO_EVENT, WMI_CHAN_INFO_LEN - 4);
  w.bytes(record + 4, WMI_CHAN_INFO_LEN - 4);
  return wmi_event_send_or_free(ev, WMI_CHAN_INFO_EVENTID, WMI_CHAN_INFO_LEN);
}

int wmi_pdev_value_event(const uint32_t* words) {
  A_ASSERT(words);
  wmi_event_buf* ev = alloc_3_else_2(WMI_PDEV_VALUE_LEN);
  if (!ev) return WMI_EVT_NO_BUFFER;
  wmi_tlv_writer w = {ev->payload, WMI_PDEV_VALUE_LEN};
  w.tlv(WMITLV_TAG_PDEV_VALUE_EVENT, WMI_PDEV_VALUE_LEN - 4);
  for (uint32_t i = 0; i < 5; ++i) w.u32(words[i]);
  wmi_event_send_or_free(ev, WMI_PDEV_VALUE_EVENTID, WMI_PDEV_VALUE_LEN);
  return WMI_EVT_BUILT;
}

int _wmi_peer_sta_kickout_event(const wmi_peer_view* peer) {
  A_ASSERT(peer && peer->has_vdev);
  if (!wmi_roam_sta_kickout_recv(peer->peer)) return 0;
  wmi_event_buf* ev = alloc_3_else_2(WMI_PEER_KICKOUT_LEN);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI kick-out on vdev %u: no event buffer", peer->vdev_id);
    return WMI_EVT_NO_BUFFER;
  }
  wmi_dev_vdev_set_kickout_state(peer->vdev_id, WMI_KICKOUT_STATE_REPORTED);
  uint32_t reason = 0;
  if (peer->vdev_type == WMI_VDEV_TYPE_IBSS)
    reason = 3;
  else if (peer->kind == WMI_PEER_KIND_2)
    reason = 4;
  else if (peer->vdev_type == WMI_VDEV_TYPE_STA)
    reason = 2;
  A_ASSERT(!(peer->vdev_type == WMI_VDEV_TYPE_AP && peer->is_bss_peer));
  A_ASSERT(!(peer->vdev_type == WMI_VDEV_TYPE_STA && peer->kind == WMI_PEER_KIND_SELF));
  wmi_tlv_writer w = {ev->payload, WMI_PEER_KICKOUT_LEN};
  w.tlv(WMITLV_TAG_PEER_STA_KICKOUT_EVENT, WMI_PEER_KICKOUT_LEN - 4);
  w.u32(wlan_get_le32(peer->mac));
  w.u32(wlan_get_le16(peer->mac + 4));
  w.u32(reason);
  w.u32(wmi_dev_brssi_get(peer->vdev_id));
  wmi_event_send_or_free(ev, WMI_PEER_STA_KICKOUT_EVENTID, WMI_PEER_KICKOUT_LEN);
  return WMI_EVT_BUILT;
}

int _wmi_peer_sta_ps_statechange_event(const wmi_peer_view* peer, uint32_t state) {
  A_ASSERT(peer);
  wmi_event_buf* ev = alloc_3_else_2(WMI_PEER_PS_STATE_LEN);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "WMI peer power-save change: no event buffer");
    return WMI_EVT_NO_BUFFER;
  }
  wmi_tlv_writer w = {ev->payload, WMI_PEER_PS_STATE_LEN};
  w.tlv(WMITLV_TAG_PEER_PS_STATE_EVENT, WMI_PEER_PS_STATE_LEN - 4);
  w.u32(wlan_get_le32(peer->mac));
  w.u32(wlan_get_le16(peer->mac + 4));
  w.u32(state);
  return wmi_event_send_or_free(ev, WMI_PEER_STA_PS_STATECHG_EVENTID, WMI_PEER_PS_STATE_LEN);
}
