// Roam host synchronisation: after the firmware reassociated on its own,
// the host learns what it needs to take the connection over.
//
// Flow:
//  - roaming hands the candidate's beacon or probe response over and the
//    reassociation send keeps its request (wlan_mlme_if.cpp: the copies);
//  - at a successful (re)association response the frames are laid out:
//    when everything fits one event (total <= 2035) the beacon/probe and the
//    response go into the sync event area right after its fixed TLV (full
//    synchronisation); otherwise frame-event area 1 gets the beacon/probe
//    and the response and area 2 the request, each as a 0xb004 of its own,
//    and the 0xb003 follows without frames (partial synchronisation). A
//    response too large for area 1 leaves nothing laid out, so the host
//    synchronisation is refused (logged) instead of overrunning area 2;
//  - the connection status (wlan_mlme_msg.cpp) or the host's wake-up sends
//    the synchronisation: state 9, the events, then host_synced and the 6 s
//    hand-over timer, stopped when the host takes over (state 10).
//
// The events are built in the areas and sent without copying (class 0); the
// area in front of each payload keeps the room of the HTC and WMI headers.
#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_timer.h"
#include "os/wlan_bits.h"
#include "os/wlan_log.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/conn/wlan_mlme_msg.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

CMNOS_ASSERT_FILE("wlan_mlme_sync");

namespace {

constexpr uint32_t kRoom = WMI_EVT_BUF_HDR_ROOM;  // HTC and WMI headers in front of a payload
constexpr uint32_t kHdr = WMITLV_HDR_LEN;
constexpr uint32_t kFixed = kHdr + WMI_ROAM_SYNCH_FIXED_LEN;           // 56
constexpr uint32_t kFrmFixed = kHdr + WMI_ROAM_SYNCH_FRAME_FIXED_LEN;  // 28
constexpr uint32_t kShortKey = 16;
constexpr uint32_t kReplay = 8;
constexpr uint32_t kFilsKeyMax = 64, kPmkMax = 64, kPmkid = 16;
constexpr uint32_t kAddr2 = 10;  // address 2 in a management header
constexpr uint32_t kAkmPmkCache = 0xf00a9;
constexpr uint32_t kPhymodeMask = 0x3f;
constexpr uint32_t kReasonHlpShift = 4, kReasonHlpMask = 0x3u << kReasonHlpShift, kReasonDbsChanged = 1u << 6;
// Capability bits that make an associated session live for the sync.
constexpr uint32_t kLiveCaps = WLAN_MLME_CAP_OWE | WLAN_MLME_CAP_SAE | WLAN_MLME_CAP_SYNC_AT_ASSOC;

// Fixed words of 0xb003 (after its header).
enum : uint32_t {
  W_VDEV = 0, W_KIND, W_REASON, W_REPORTED, W_BSSID_LO, W_BSSID_HI, W_FRAME_KIND, W_BCN_LEN, W_RSP_LEN, W_REQ_LEN,
  W_TX_POWER,
};
// Fixed words of 0xb004.
enum : uint32_t { F_VDEV = 0, F_MORE, F_FRAME_KIND, F_BCN_LEN, F_RSP_LEN, F_REQ_LEN };

uint32_t pad4(uint32_t n) { return (n + 3) & ~3u; }
uint32_t sync_area_bytes(const wlan_mlme_ctx* ctx) {
  return WLAN_MLME_SYNC_AREA_BASE + WLAN_MLME_SYNC_AREA_PER_VDEV * (ctx->dev ? ctx->dev->vdev_count : 0);
}

// The session's key block as the status handler passes it (&s->key_valid).
struct key_view {
  bool valid;
  uint32_t kck_len, kek_len, pmk_len;
  const uint8_t *kck, *kek, *pmk, *replay, *pmkid;
  uint32_t next_erp_seq;
};
key_view keys_of(const void* keys) {
  key_view k{};
  if (!keys) return k;
  const auto* b = static_cast<const uint8_t*>(keys);
  auto at = [b](size_t off) { return b + (off - offsetof(wlan_mlme_session, key_valid)); };
  k.valid = b[0] != 0;
  k.kck_len = *at(offsetof(wlan_mlme_session, kck_len));
  k.kek_len = *at(offsetof(wlan_mlme_session, kek_len));
  k.pmk_len = *at(offsetof(wlan_mlme_session, pmk_len));
  k.kck = at(offsetof(wlan_mlme_session, kck));
  k.kek = at(offsetof(wlan_mlme_session, kek));
  k.pmk = at(offsetof(wlan_mlme_session, pmk));
  k.replay = at(offsetof(wlan_mlme_session, replay));
  k.pmkid = at(offsetof(wlan_mlme_session, pmkid));
  memcpy(&k.next_erp_seq, at(offsetof(wlan_mlme_session, next_erp_seq)), sizeof(k.next_erp_seq));
  // The lengths the session keeps never exceed their arrays.
  if (k.kck_len > sizeof(wlan_mlme_session::kck)) k.kck_len = sizeof(wlan_mlme_session::kck);
  if (k.kek_len > sizeof(wlan_mlme_session::kek)) k.kek_len = sizeof(wlan_mlme_session::kek);
  if (k.pmk_len > sizeof(wlan_mlme_session::pmk)) k.pmk_len = sizeof(wlan_mlme_session::pmk);
  return k;
}

bool fils_configured(const wlan_mlme_session* s) { return (s->ctx->cfg.flags & WLAN_MLME_CFG_FILS) != 0; }
// Short keys (TLV 5): a valid block without FILS, KCK and KEK both at most 16 bytes.
bool short_keys(const wlan_mlme_session* s, const key_view& k) {
  return k.valid && !fils_configured(s) && k.kck_len <= kShortKey && k.kek_len <= kShortKey;
}
// Long keys (TLV 10): valid, not FILS, KCK or KEK longer than 16 bytes.
bool long_keys(const wlan_mlme_session* s, const key_view& k) {
  return k.valid && !fils_configured(s) && (k.kck_len > kShortKey || k.kek_len > kShortKey);
}
bool fils_keys(const wlan_mlme_session* s, const key_view& k) { return k.valid && fils_configured(s); }

// The PMK of TLV 11: FT's key material with the RSN element's PMKID, or the
// PMK cache's entry for the BSSID when the BSS offers a cached-PMK AKM.
struct pmk_view {
  bool present;
  uint32_t len;
  uint8_t pmk[kPmkMax];
  uint8_t pmkid[kPmkid];
};
pmk_view pmk_of(wlan_mlme_session* s) {
  pmk_view p{};
  const wlan_mlme_cfg& cfg = s->ctx->cfg;
  if (wlan_mlme_ft_in_use(wlan_mlme_session_caps(s))) {
    p.present = true;
    p.len = cfg.ft_keys_len > kPmkMax ? kPmkMax : cfg.ft_keys_len;
    memcpy(p.pmk, cfg.ft_keys, p.len);
    memcpy(p.pmkid, s->rsn_cur.pmkid[0], kPmkid);
    return p;
  }
  if (fils_configured(s) || !(s->rsn_cur.akm & kAkmPmkCache)) return p;
  uint8_t pmk[48] = {};
  uint32_t len = 0;
  if (wlan_conn_pmk_find_by_aa(s->vdev, s->bssid, p.pmkid, pmk, &len) != 0) return p;
  p.present = true;
  p.len = len > sizeof(pmk) ? (uint32_t)sizeof(pmk) : len;
  memcpy(p.pmk, pmk, p.len);
  return p;
}

// Writes a byte-array TLV (padded to 4) at `at`.
void put_bytes_tlv(uint8_t* at, const uint8_t* data, uint32_t len) {
  wlan_put_le32(at, wmitlv_hdr(WMITLV_TAG_ARRAY_BYTE, pad4(len)));
  if (len) memcpy(at + kHdr, data, len);
  memset(at + kHdr + len, 0, pad4(len) - len);
}

bool addr2_equal(const uint8_t* a, uint32_t a_len, const uint8_t* b, uint32_t b_len) {
  return a_len >= kAddr2 + 6 && b_len >= kAddr2 + 6 && memcmp(a + kAddr2, b + kAddr2, 6) == 0;
}

// Whether the session may synchronise the host now: state 6, or state 3
// with firmware-completed keys or an OWE/SAE/sync-at-association
// capability, or state 9 after a synchronisation that was not sent.
bool sync_live(const wlan_mlme_session* s) {
  if (!s->in_use || s->host_synced || wlan_mlme_seq_runs(s, WLAN_MLME_SEQ_KIND_DELETE)) return false;
  if (s->state == WLAN_MLME_ST_KEYS_INSTALLED || s->state == WLAN_MLME_ST_HOST_SYNCED) return true;
  return s->state == WLAN_MLME_ST_ASSOCIATED &&
         ((s->session_flags & WLAN_MLME_SF_KEYS_BY_FW) || (wlan_mlme_session_caps(s) & kLiveCaps));
}

void release_nothing(void*) { WLAN_MSG(MSG_LEGACY_LOW, "mlme: host sync event sent"); }

// Builds 0xb003 in the sync event area; `full` carries the frames already
// laid out behind the fixed TLV.
int send_sync_event(wlan_mlme_session* s, uint32_t kind, uint32_t roam_reason, const wlan_mlme_chan* chan,
                    const void* keys, bool full) {
  wlan_mlme_ctx* ctx = s->ctx;
  wlan_vdev* vdev = s->vdev;
  const uint32_t bcn = full ? ctx->sync_len[WLAN_MLME_SYNC_EVT] : 0;
  const uint32_t rsp = full ? ctx->sync_len[WLAN_MLME_SYNC_FRM1] : 0;
  const uint32_t req = full ? ctx->sync_len[WLAN_MLME_SYNC_FRM2] : 0;
  const uint8_t* bcn_frame = ctx->sync_buf[WLAN_MLME_SYNC_EVT] + kRoom + kFixed + kHdr;
  const uint8_t* rsp_frame = bcn_frame + pad4(bcn) + kHdr;
  if (full && !addr2_equal(bcn_frame, bcn, rsp_frame, rsp)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: vdev %u host sync refused: beacon/probe and response from different addresses",
             vdev->id);
    return -1;
  }
  uint32_t saved_dbs = 0, cur_dbs = 0;
  wlan_conn_roam_ho_state_changed(vdev->roam_ctx, &saved_dbs, &cur_dbs);

  const key_view k = keys_of(keys);
  const bool sk = short_keys(s, k), lk = long_keys(s, k), fk = fils_keys(s, k);
  const pmk_view pmk = pmk_of(s);
  wlan_dev* dev = ctx->dev;
  const uint32_t hw_len = dev ? wlan_pdev_hw_mode_transition_event_len(dev) : 0;
  const uint32_t len = kFixed + (kHdr + pad4(bcn)) + (kHdr + pad4(rsp)) + (kHdr + WMI_ROAM_SYNCH_CHAN_LEN) +
                       (kHdr + (sk ? kHdr + WMI_ROAM_SYNCH_KEY_LEN : 0)) + kHdr + (kHdr + pad4(req)) +
                       (kHdr + hw_len) + (kHdr + (fk ? kHdr + WMI_ROAM_SYNCH_FILS_LEN : 0)) +
                       (kHdr + (lk ? kHdr + WMI_ROAM_SYNCH_KEY_EXT_LEN : 0)) +
                       (pmk.present ? kHdr + kHdr + WMI_ROAM_SYNCH_PMK_LEN : kHdr);
  // The split rule keeps a full event, and a partial one is small: either
  // fits its area.
  A_ASSERT(kRoom + len <= sync_area_bytes(ctx));
  A_ASSERT(full || kRoom + len <= (uint32_t)(ctx->sync_buf[WLAN_MLME_SYNC_FRM1] - ctx->sync_buf[WLAN_MLME_SYNC_EVT]));
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS0, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: vdev %u host sync: no event buffer", vdev->id);
    return -1;
  }
  uint8_t* p = ctx->sync_buf[WLAN_MLME_SYNC_EVT] + kRoom;
  wmi_tlv_writer w{p, len};
  // 1: the fixed words.
  uint32_t reason = roam_reason & ~(kReasonHlpMask | kReasonDbsChanged);
  reason |= (wlan_conn_roam_fils_hlp_result(vdev->roam_ctx) << kReasonHlpShift) & kReasonHlpMask;
  if (full && saved_dbs != cur_dbs) reason |= kReasonDbsChanged;
  w.tlv(WMITLV_TAG_ROAM_SYNCH_EVENT, WMI_ROAM_SYNCH_FIXED_LEN);
  w.u32(vdev->id);
  w.u32(kind);
  w.u32(reason);
  w.u32(s->reported);
  w.u32(wlan_get_le32(s->bssid));
  w.u32((uint32_t)s->bssid[4] | (uint32_t)s->bssid[5] << 8);
  w.u32(ctx->sync_words[WLAN_MLME_SYNC_W_EVT_KIND]);
  w.u32(bcn);
  w.u32(rsp);
  w.u32(req);
  w.u32(vdev->max_tx_power_half);
  w.u32(0);
  w.u32(0);
  // 2, 3: the frames, in place (full) or empty.
  if (full) {
    w.seek(w.off + kHdr + pad4(bcn) + kHdr + pad4(rsp));
  } else {
    w.tlv(WMITLV_TAG_ARRAY_BYTE, 0);
    w.tlv(WMITLV_TAG_ARRAY_BYTE, 0);
  }
  // 4: the channel.
  w.tlv(WMITLV_TAG_CHANNEL, WMI_ROAM_SYNCH_CHAN_LEN);
  w.u32(chan ? chan->mhz : 0);
  w.u32(chan ? chan->center1 : 0);
  w.u32(chan ? chan->center2 : 0);
  w.u32(chan ? chan->phy_mode & kPhymodeMask : 0);
  w.u32(0);
  w.u32(0);
  // 5: short keys.
  if (sk) {
    uint8_t km[WMI_ROAM_SYNCH_KEY_LEN] = {};
    memcpy(km, k.kck, k.kck_len);
    memcpy(km + kShortKey, k.kek, k.kek_len);
    memcpy(km + 2 * kShortKey, k.replay, kReplay);
    w.tlv(WMITLV_TAG_ARRAY_STRUC, kHdr + WMI_ROAM_SYNCH_KEY_LEN);
    w.tlv(WMITLV_TAG_ROAM_KEY_MATERIAL, WMI_ROAM_SYNCH_KEY_LEN);
    w.bytes(km, sizeof km);
  } else {
    w.tlv(WMITLV_TAG_ARRAY_STRUC, 0);
  }
  // 6: empty.
  w.tlv(WMITLV_TAG_ARRAY_UINT32, 0);
  // 7: the request.
  if (full) {
    const uint32_t have = ctx->sync_len[WLAN_MLME_SYNC_REQ];
    if (have != req) {
      WLAN_MSG(MSG_LEGACY_ERROR, "mlme: vdev %u host sync refused: request of %u bytes, %u laid out", vdev->id, have,
               req);
      _WMI_FreeEvent(ev);
      return -1;
    }
    put_bytes_tlv(p + w.off, ctx->sync_buf[WLAN_MLME_SYNC_REQ], req);
    w.seek(w.off + kHdr + pad4(req));
  } else {
    w.tlv(WMITLV_TAG_ARRAY_BYTE, 0);
  }
  // 8: the hardware-mode transition.
  w.tlv(WMITLV_TAG_ARRAY_STRUC, WMI_ROAM_SYNCH_HW_MODE_LEN);
  if (hw_len) {
    const uint32_t mode = dev->hw_mode_index;
    w.seek(w.off + wlan_pdev_get_hw_mode_transition_event(dev, p + w.off, len - w.off, mode, mode));
  }
  // 9: FILS.
  if (fk) {
    uint8_t f[WMI_ROAM_SYNCH_FILS_LEN] = {};
    const uint32_t kek = k.kek_len > kFilsKeyMax ? kFilsKeyMax : k.kek_len;
    const uint32_t pmk_len = k.pmk_len > kPmkMax ? kPmkMax : k.pmk_len;
    wlan_put_le32(f, 1);
    wlan_put_le32(f + 4, k.next_erp_seq);
    wlan_put_le32(f + 8, kek);
    memcpy(f + 12, k.kek, kek);
    wlan_put_le32(f + 12 + kFilsKeyMax, pmk_len);
    memcpy(f + 16 + kFilsKeyMax, k.pmk, pmk_len);
    memcpy(f + 16 + kFilsKeyMax + kPmkMax, k.pmkid, kPmkid);
    w.tlv(WMITLV_TAG_ARRAY_STRUC, kHdr + WMI_ROAM_SYNCH_FILS_LEN);
    w.tlv(WMITLV_TAG_ROAM_FILS_SYNCH, WMI_ROAM_SYNCH_FILS_LEN);
    w.bytes(f, sizeof f);
  } else {
    w.tlv(WMITLV_TAG_ARRAY_STRUC, 0);
  }
  // 10: long keys, back to back at their lengths.
  if (lk) {
    uint8_t km[WMI_ROAM_SYNCH_KEY_EXT_LEN] = {};
    memcpy(km, k.kck, k.kck_len);
    memcpy(km + k.kck_len, k.kek, k.kek_len);
    memcpy(km + k.kck_len + k.kek_len, k.replay, kReplay);
    w.tlv(WMITLV_TAG_ARRAY_STRUC, kHdr + WMI_ROAM_SYNCH_KEY_EXT_LEN);
    w.tlv(WMITLV_TAG_ROAM_KEY_MATERIAL_EXT, WMI_ROAM_SYNCH_KEY_EXT_LEN);
    w.bytes(km, sizeof km);
  } else {
    w.tlv(WMITLV_TAG_ARRAY_STRUC, 0);
  }
  // 11: the PMK, or a zero word.
  if (pmk.present) {
    uint8_t m[WMI_ROAM_SYNCH_PMK_LEN] = {};
    wlan_put_le32(m, pmk.len);
    memcpy(m + 4, pmk.pmk, pmk.len);
    memcpy(m + 4 + kPmkMax, pmk.pmkid, kPmkid);
    w.tlv(WMITLV_TAG_ARRAY_STRUC, kHdr + WMI_ROAM_SYNCH_PMK_LEN);
    w.tlv(WMITLV_TAG_ROAM_PMK_CACHE_SYNCH, WMI_ROAM_SYNCH_PMK_LEN);
    w.bytes(m, sizeof m);
  } else {
    w.u32(0);
  }
  A_ASSERT(w.off == len);
  wmi_event_set_class0(ev, p, release_nothing, nullptr);
  wlan_conn_roam_ho_update_status(vdev->roam_ctx, WLAN_MLME_HO_SYNC_SENT);
  const int r = wmi_event_send_or_free(ev, WMI_ROAM_SYNCH_EVENTID, len);
  wlan_conn_roam_ho_timing_advance(vdev->roam_ctx);
  if (r < 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: vdev %u host sync event not sent (%d)", vdev->id, r);
    return -1;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "mlme: vdev %u host sync kind %u sent, %u bytes", vdev->id, kind, len);
  return 0;
}

// Sends one frame event laid out in `area`.
int send_frame_event(wlan_mlme_session* s, uint8_t* area) {
  uint8_t* p = area + kRoom;
  const uint32_t b = wlan_get_le32(p + kHdr + 4 * F_BCN_LEN);
  const uint32_t r = wlan_get_le32(p + kHdr + 4 * F_RSP_LEN);
  const uint32_t q = wlan_get_le32(p + kHdr + 4 * F_REQ_LEN);
  const bool first = wlan_get_le32(p + kHdr + 4 * F_MORE) != 0;
  const uint32_t len = first ? kFrmFixed + kHdr + pad4(b) + kHdr + pad4(r) + kHdr
                             : kFrmFixed + kHdr + kHdr + kHdr + pad4(q);
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS0, len);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: vdev %u host sync frames: no event buffer", s->vdev->id);
    return -1;
  }
  wmi_event_set_class0(ev, p, release_nothing, nullptr);
  const int rc = wmi_event_send_or_free(ev, WMI_ROAM_SYNCH_FRAME_EVENTID, len);
  if (rc < 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: vdev %u host sync frame event not sent (%d)", s->vdev->id, rc);
    return -1;
  }
  return 0;
}

// The fixed TLV of a frame event.
void put_frame_fixed(uint8_t* p, uint32_t vdev_id, uint32_t more, uint32_t kind, uint32_t b, uint32_t r, uint32_t q) {
  wlan_put_le32(p, wmitlv_hdr(WMITLV_TAG_ROAM_SYNCH_FRAME_EVENT, WMI_ROAM_SYNCH_FRAME_FIXED_LEN));
  const uint32_t w[] = {vdev_id, more, kind, b, r, q};
  for (uint32_t i = 0; i < 6; ++i) wlan_put_le32(p + kHdr + 4 * i, w[i]);
}

}  // namespace

void wlan_mlme_store_assoc_rsp_for_host_sync(wlan_mlme_session* s, const uint8_t* rsp, uint32_t len) {
  if (!s || !s->ctx || !s->vdev) return;
  if (!rsp) len = 0;  // no response: the layout of an earlier one goes too
  wlan_mlme_ctx* ctx = s->ctx;
  uint8_t* area = ctx->sync_buf[WLAN_MLME_SYNC_EVT];
  uint8_t* a1 = ctx->sync_buf[WLAN_MLME_SYNC_FRM1];
  uint8_t* a2 = ctx->sync_buf[WLAN_MLME_SYNC_FRM2];
  if (!area || !a1 || !a2) return;
  const uint32_t bcn = ctx->sync_len[WLAN_MLME_SYNC_BCN];
  const uint32_t req = ctx->sync_len[WLAN_MLME_SYNC_REQ];
  const uint32_t hw = ctx->dev ? wlan_pdev_hw_mode_transition_event_len(ctx->dev) : 0;
  const uint64_t total = (uint64_t)pad4(bcn) + pad4(len) + pad4(req) + hw + WLAN_MLME_SYNC_FIXED_BYTES;
  const bool split = total > WLAN_MLME_SYNC_SPLIT_ABOVE;
  const uint32_t kind = ctx->sync_words[WLAN_MLME_SYNC_W_CAND_KIND];
  // Nothing is laid out until it is known to fit.
  ctx->sync_len[WLAN_MLME_SYNC_EVT] = ctx->sync_len[WLAN_MLME_SYNC_FRM1] = ctx->sync_len[WLAN_MLME_SYNC_FRM2] = 0;
  ctx->sync_words[WLAN_MLME_SYNC_W_SPLIT] = split ? 1 : 0;
  ctx->sync_words[WLAN_MLME_SYNC_W_EVT_KIND] = kind;
  memset(area, 0, sync_area_bytes(ctx));  // the sync area holds both frame-event areas
  if (!bcn || !len || !req) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: vdev %u host sync: frames missing (beacon/probe %u, response %u, request %u)",
             s->vdev->id, bcn, len, req);
    return;
  }
  if (!split) {
    uint8_t* p = area + kRoom + kFixed;
    wlan_put_le32(area + kRoom, wmitlv_hdr(WMITLV_TAG_ROAM_SYNCH_EVENT, WMI_ROAM_SYNCH_FIXED_LEN));
    put_bytes_tlv(p, ctx->sync_buf[WLAN_MLME_SYNC_BCN], bcn);
    put_bytes_tlv(p + kHdr + pad4(bcn), rsp, len);
  } else {
    // Area 1 takes the fixed TLV, the beacon/probe, the response and the
    // empty request; a response past its end would run into area 2.
    const uint64_t need1 = (uint64_t)kRoom + kFrmFixed + kHdr + pad4(bcn) + kHdr + pad4(len) + kHdr;
    const uint64_t need2 = (uint64_t)kRoom + kFrmFixed + kHdr + kHdr + kHdr + pad4(req);
    if (need1 > WLAN_MLME_SYNC_FRAME_AREA_1 || need2 > WLAN_MLME_SYNC_FRAME_AREA_2) {
      WLAN_MSG(MSG_LEGACY_ERROR,
               "mlme: vdev %u host sync refused: response of %u bytes does not fit its frame event (beacon/probe %u)",
               s->vdev->id, len, bcn);
      return;
    }
    uint8_t* p = a1 + kRoom;
    put_frame_fixed(p, s->vdev->id, 1, kind, bcn, len, 0);
    p += kFrmFixed;
    put_bytes_tlv(p, ctx->sync_buf[WLAN_MLME_SYNC_BCN], bcn);
    p += kHdr + pad4(bcn);
    put_bytes_tlv(p, rsp, len);
    p += kHdr + pad4(len);
    put_bytes_tlv(p, nullptr, 0);
    p = a2 + kRoom;
    put_frame_fixed(p, s->vdev->id, 0, kind, 0, 0, req);
    p += kFrmFixed;
    put_bytes_tlv(p, nullptr, 0);
    put_bytes_tlv(p + kHdr, nullptr, 0);
    put_bytes_tlv(p + 2 * kHdr, ctx->sync_buf[WLAN_MLME_SYNC_REQ], req);
  }
  ctx->sync_len[WLAN_MLME_SYNC_EVT] = (uint16_t)bcn;
  ctx->sync_len[WLAN_MLME_SYNC_FRM1] = (uint16_t)len;
  ctx->sync_len[WLAN_MLME_SYNC_FRM2] = (uint16_t)req;
  WLAN_MSG(MSG_LEGACY_MED, "mlme: vdev %u host sync laid out, split %u (total %u)", s->vdev->id, split ? 1u : 0u,
           (uint32_t)total);
}

int wlan_mlme_send_host_full_sync_event(wlan_mlme_session* s, uint32_t kind, uint32_t roam_reason,
                                        const wlan_mlme_chan* chan, const void* keys) {
  if (!s || !s->ctx || !s->vdev) return -1;
  return send_sync_event(s, kind, roam_reason, chan, keys, true);
}

int wlan_mlme_send_host_partial_sync_event(wlan_mlme_session* s, uint32_t kind, uint32_t roam_reason,
                                           const wlan_mlme_chan* chan, const void* keys) {
  if (!s || !s->ctx || !s->vdev) return -1;
  return send_sync_event(s, kind, roam_reason, chan, keys, false);
}

int wlan_mlme_send_host_frame_events(wlan_mlme_session* s) {
  if (!s || !s->ctx || !s->vdev) return -1;
  wlan_mlme_ctx* ctx = s->ctx;
  // Both frames come from the same access point, as in a full event.
  const uint8_t* p = ctx->sync_buf[WLAN_MLME_SYNC_FRM1] + kRoom + kFrmFixed + kHdr;
  const uint32_t bcn = ctx->sync_len[WLAN_MLME_SYNC_EVT], rsp = ctx->sync_len[WLAN_MLME_SYNC_FRM1];
  if (!addr2_equal(p, bcn, p + pad4(bcn) + kHdr, rsp)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: vdev %u host sync refused: beacon/probe and response from different addresses",
             s->vdev->id);
    return -1;
  }
  if (send_frame_event(s, ctx->sync_buf[WLAN_MLME_SYNC_FRM1]) != 0) return -1;
  return send_frame_event(s, ctx->sync_buf[WLAN_MLME_SYNC_FRM2]);
}

void _wlan_mlme_send_host_sync_event(wlan_mlme_session* s, uint32_t kind, uint32_t roam_reason,
                                     const wlan_mlme_chan* chan, const void* keys) {
  if (!s || !s->ctx || !s->vdev) return;
  wlan_mlme_ctx* ctx = s->ctx;
  WLAN_MSG(MSG_LEGACY_MED, "mlme: vdev %u host sync of kind %u requested (state %u)", s->vdev->id, kind, s->state);
  if (!sync_live(s)) {
    WLAN_MSG(MSG_LEGACY_MED, "mlme: vdev %u no host sync in state %u (synced %u)", s->vdev->id, s->state,
             s->host_synced);
    return;
  }
  // Nothing laid out (frames missing, or a response too large): no sync.
  if (!ctx->sync_len[WLAN_MLME_SYNC_EVT] || !ctx->sync_len[WLAN_MLME_SYNC_FRM1] ||
      !ctx->sync_len[WLAN_MLME_SYNC_FRM2]) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: vdev %u host sync refused: no frames laid out", s->vdev->id);
    return;
  }
  s->state = WLAN_MLME_ST_HOST_SYNCED;
  int r;
  if (!ctx->sync_words[WLAN_MLME_SYNC_W_SPLIT]) {
    r = wlan_mlme_send_host_full_sync_event(s, kind, roam_reason, chan, keys);
  } else {
    r = wlan_mlme_send_host_frame_events(s);
    if (r == 0) r = wlan_mlme_send_host_partial_sync_event(s, kind, roam_reason, chan, keys);
  }
  if (r != 0) return;  // state 9 without host_synced: the next trigger sends again
  s->host_synced = 1;
  s->session_flags &= (uint8_t)~WLAN_MLME_SF_KEYS_BY_FW;
  wlan_mlme_timer_stop(&s->sync_timer);
  cmnos_timer_arm(&s->sync_timer, WLAN_MLME_SYNC_TIMEOUT_US, 0);
}

void wlan_mlme_sync_timeout(cmnos_timer*, void* arg) {
  auto* s = static_cast<wlan_mlme_session*>(arg);
  if (!s || !s->in_use) return;
  // The host did not take the connection over within 6 s; the session stays
  // as it is until the host hands over or deletes it.
  WLAN_MSG(MSG_LEGACY_ERROR, "mlme: vdev %u host sync timed out in state %u: the host did not take over",
           s->vdev ? s->vdev->id : 0xffu, s->state);
}
