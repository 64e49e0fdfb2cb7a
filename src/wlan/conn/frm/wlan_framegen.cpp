// Frame builder foundations: buffers, header push, addresses, the vdev's
// sequence counter, the protected-frame layout, the host element table,
// and the two smallest builders (CTS-to-self, null data and QoS null).
//
// A builder writes its body first at the buffer's data pointer, leaving
// room for a security header when the peer's management frames are
// protected, then pushes the MAC header into the headroom. The frame
// length of a protected frame counts the security header and the MIC that
// the lower MAC fills in.
#include "wlan/conn/frm/wlan_framegen.h"

#include <string.h>

#include "buf/wlan_buf.h"
#include "os/buf_chunk.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/wal_local_frame.h"
#include "wlan/conn/frm/wlan_framegen_local.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_frm_ops.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

CMNOS_ASSERT_FILE("wlan_framegen");

namespace {
constexpr uint32_t kBufFlagMgmt = 0x1, kBufFlagTdls = 0x2000;
constexpr uint16_t kWalPeerFrameTypeKeyInstalled = 1u << 14;
constexpr uint8_t kFc0Cts = 0xC4, kFc0Null = 0x48, kFc0QosNull = 0xC8;
constexpr uint8_t kFc1ToDs = 0x01, kFc1FromDs = 0x02, kFc1Pm = 0x10;
constexpr uint32_t kCtsLen = 10, kQosHdrLen = 26, kQosHtcHdrLen = 28;
constexpr uint8_t kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

wlan_buf_desc* take(uint32_t flags) {
  // Every builder takes a management buffer: only that class has the data
  // area and the headroom a frame needs.
  return wlan_buf_get_mgmt_buffer(flags, 0);
}
}  // namespace

[[noreturn]] void wlan_framegen_assert(const char* fn, uint32_t line) { cmnos_assert(cmnos_assert_file_, fn, line); }

void wlan_frmgen_init(wlan_dev* dev, buf_chunk* chunk) {
  if (!dev) return;
  for (wlan_frmgen_vdev_ie_slot& s : dev->frmgen_ies) s = {WLAN_FRMGEN_VDEV_IE_FREE, 0, 0, 0};
  dev->frmgen_chunk = chunk;
}

wlan_buf_desc* wlan_frmgen_get_mgmt_buf(void) { return take(kBufFlagMgmt); }
wlan_buf_desc* wlan_frmgen_get_mgmt_buf_flagged(uint32_t flags) {
  // The caller's flags select the frame's options; the request itself is
  // an ordinary management one.
  (void)flags;
  return take(kBufFlagMgmt);
}
wlan_buf_desc* wlan_frmgen_get_action_mgmt_buf(void) { return take(kBufFlagMgmt); }
wlan_buf_desc* wlan_frmgen_get_tdls_buf(void) { return take(kBufFlagTdls); }

uint8_t* wlan_frmgen_push(wlan_buf_desc* b, uint32_t n, const char* fn, uint32_t line) {
  if (!b || b->data < b->block || (uint32_t)(b->data - b->block) < WLAN_FRMGEN_HEADROOM_FLOOR + n)
    wlan_framegen_assert(fn, line);
  b->data -= n;
  b->length = (uint16_t)(b->length + n);
  return b->data;
}

uint16_t wlan_frmgen_next_seq(wlan_vdev* vdev, uint16_t* counter) {
  uint16_t* c = counter ? counter : &vdev->mgmt_seq;
  const uint16_t n = (uint16_t)(*c % WLAN_FRMGEN_SEQ_MODULO);
  *c = (uint16_t)((n + 1) % WLAN_FRMGEN_SEQ_MODULO);
  return (uint16_t)(n << WLAN_FRMGEN_SEQ_SHIFT);
}

void wlan_frmgen_mgmt_hdr_init(uint8_t* hdr, uint16_t seq_ctrl, uint8_t fc0, uint8_t fc1, const uint8_t* a1,
                               const uint8_t* a2, const uint8_t* a3) {
  wlan_frm_roam_mgmt_hdr_init(hdr, seq_ctrl, fc0, fc1, a1, a2, a3);
}

void wlan_frmgen_action_hdr_init(uint8_t* hdr, uint16_t seq_ctrl, const uint8_t* a1, const uint8_t* a2,
                                 const uint8_t* a3) {
  wlan_frmgen_mgmt_hdr_init(hdr, seq_ctrl, WLAN_FRM_FC0_ACTION, 0, a1, a2, a3);
}

int wlan_frmgen_get_peer_key_flag(const wal_peer* peer, uint32_t* out) {
  *out = 0;
  if (!peer) return -1;
  // The security header and the MIC together: the lower MAC's parameter
  // 49 answers the header length alone, which would leave the MIC bytes
  // out of the frame length, so the key's overhead is read instead.
  *out = peer->key ? wal_key_get_sec_overhead(peer->key) : 0;
  return 0;
}

const uint8_t* wlan_frmgen_addr3(const wlan_vdev* v, const wlan_peer* peer) {
  static const uint8_t kZero[6] = {};
  const uint8_t* chan_bssid = v->chan ? v->chan->bssid : kZero;
  switch (v->type) {
    case WLAN_VDEV_TYPE_AP: return v->mac_addr;
    case WLAN_VDEV_TYPE_STA:
      if (peer && peer->type != WLAN_PEER_TYPE_STA) return peer->mac_addr;
      return chan_bssid;
    default: return chan_bssid;
  }
}

bool wlan_frmgen_peer_protection(const wlan_peer* peer, uint32_t* sec_hdr, uint32_t* overhead) {
  *sec_hdr = *overhead = 0;
  if (!peer || !peer->wal || !(peer->mfp_flags & WLAN_PEER_MFP_NEGOTIATED) ||
      !(peer->wal->frame_type & kWalPeerFrameTypeKeyInstalled))
    return false;
  uint32_t ovh = 0;
  wlan_frmgen_get_peer_key_flag(peer->wal, &ovh);
  // Keys negotiated but not in yet: the frame goes unprotected.
  if (!ovh) return false;
  *sec_hdr = wal_key_get_sec_hdr_len(peer->wal->key);
  *overhead = ovh;
  return true;
}

wlan_buf_desc* wlan_frmgen_get_action_buf(wlan_vdev* v, wlan_peer* peer, uint8_t* fc0, uint8_t* fc1,
                                          const uint8_t** a1, const uint8_t** a2, const uint8_t** a3,
                                          uint8_t* a1_buf) {
  if (!peer) wlan_framegen_assert(__func__, __LINE__);
  wlan_buf_desc* b = wlan_frmgen_get_mgmt_buf_flagged(kBufFlagMgmt);
  if (!b) return nullptr;
  memset(b->data, 0, b->capacity);
  wal_tx_desc_set(b, WAL_TX_DESC_LOCAL);
  *fc0 = WLAN_FRM_FC0_ACTION;
  *fc1 = 0;
  memcpy(a1_buf, peer->mac_addr, 6);
  *a1 = a1_buf;
  *a2 = v->mac_addr;
  *a3 = v->type == WLAN_VDEV_TYPE_STA ? peer->mac_addr : v->mac_addr;
  return b;
}

// ---- elements ----------------------------------------------------------------------

uint8_t* wlan_frmgen_add_ie(uint8_t* pos, uint8_t id, uint8_t len, const uint8_t* bytes) {
  // The bytes may sit where the element goes (a body moved in place): copy
  // from the back so that overlapping bytes are read before they are written.
  if (len && bytes) memmove(pos + 2, bytes, len);
  else if (len) memset(pos + 2, 0, len);
  pos[0] = id;
  pos[1] = len;
  return pos + 2 + len;
}

uint32_t wlan_frmgen_set_vdev_ie(wlan_vdev* vdev, uint32_t frame_types, const uint8_t* ies, uint32_t len) {
  if (!vdev || (len && !ies)) return WLAN_FRMGEN_BAD_ARG;
  wlan_dev* d = vdev->dev ? vdev->dev : g_wlan_dev;
  if (!d) return WLAN_FRMGEN_BAD_ARG;
  // A new set replaces the old one of the same vdev and frame types.
  for (wlan_frmgen_vdev_ie_slot& s : d->frmgen_ies) {
    if (s.vdev_id != vdev->id || s.frame_types != frame_types) continue;
    if (s.chunks && d->frmgen_chunk) buf_chunk_free(d->frmgen_chunk, s.chunks);
    s = {WLAN_FRMGEN_VDEV_IE_FREE, 0, 0, 0};
  }
  if (!len) return WLAN_FRMGEN_OK;
  for (wlan_frmgen_vdev_ie_slot& s : d->frmgen_ies) {
    if (s.vdev_id != WLAN_FRMGEN_VDEV_IE_FREE) continue;
    const uint32_t mask = buf_chunk_copy_in_data(d->frmgen_chunk, ies, len);
    if (!mask) {
      WLAN_PRINTF(MSG_LEGACY_ERROR, "frmgen: vdev %u: no chunk memory for %u element bytes", vdev->id, len);
      return WLAN_FRMGEN_NO_SLOT;
    }
    s = {vdev->id, frame_types, len, mask};
    return WLAN_FRMGEN_OK;
  }
  WLAN_PRINTF(MSG_LEGACY_ERROR, "frmgen: vdev %u: no free host element slot", vdev->id);
  return WLAN_FRMGEN_NO_SLOT;
}

uint32_t wlan_frmgen_vdev_ie_size(const wlan_vdev* vdev) {
  const wlan_dev* d = vdev && vdev->dev ? vdev->dev : g_wlan_dev;
  if (!d) return 0;
  uint32_t n = 0;
  for (const wlan_frmgen_vdev_ie_slot& s : d->frmgen_ies)
    if (s.vdev_id == vdev->id && (s.frame_types & WLAN_FRMGEN_IE_PROBE_REQ)) n += s.len;
  return n;
}

uint8_t* wlan_frmgen_append_vdev_ie(const wlan_vdev* vdev, uint32_t frame_bit, uint8_t* pos) {
  const wlan_dev* d = vdev && vdev->dev ? vdev->dev : g_wlan_dev;
  if (!d || !d->frmgen_chunk) return pos;
  for (const wlan_frmgen_vdev_ie_slot& s : d->frmgen_ies) {
    if (s.vdev_id != vdev->id || !(s.frame_types & frame_bit)) continue;
    // The chunk buffer copies whole chunks: take them one at a time and
    // keep only the stored bytes, so nothing is written past the element.
    uint32_t left = s.len;
    for (uint32_t i = 0; i < BUF_CHUNK_COUNT && left; ++i) {
      if (!(s.chunks & (1u << i))) continue;
      uint8_t chunk[BUF_CHUNK_SIZE];
      buf_chunk_copy_out_data(d->frmgen_chunk, chunk, 1u << i);
      const uint32_t n = left < BUF_CHUNK_SIZE ? left : BUF_CHUNK_SIZE;
      memcpy(pos, chunk, n);
      pos += n;
      left -= n;
    }
  }
  return pos;
}

// ---- CTS-to-self and null frames ---------------------------------------------------

wlan_buf_desc* wlan_frmgen_get_cts2self(wlan_vdev* v, uint32_t flags, uint16_t duration) {
  wlan_buf_desc* b = wlan_frmgen_get_mgmt_buf_flagged(flags);
  if (!b) return nullptr;
  b->length = 0;
  wal_tx_desc_set(b, WAL_TX_DESC_LOCAL);
  uint8_t* f = wlan_frmgen_push(b, kCtsLen, __func__, __LINE__);
  f[0] = kFc0Cts;
  f[1] = 0;
  wlan_frm_put16(f + 2, duration);
  memcpy(f + 4, v->mac_addr, 6);
  return b;
}

wlan_buf_desc* wlan_frmgen_get_nullfunc_with_htctrl(wlan_vdev* v, uint32_t ac, uint32_t flags, wlan_peer* peer,
                                                    const uint8_t* dst, const uint8_t* src, const uint8_t* bssid,
                                                    uint16_t* counter) {
  wlan_peer* const bss = static_cast<wlan_peer*>(v->bss_peer);
  if (!peer) {
    if (!dst || !bssid) wlan_framegen_assert(__func__, __LINE__);
    if (v->type == WLAN_VDEV_TYPE_IBSS) peer = bss;
  }
  wlan_buf_desc* b = wlan_frmgen_get_mgmt_buf_flagged(flags | WLAN_FRMGEN_NULL_F_BUF);
  if (!b) return nullptr;
  b->length = 0;
  const bool ibss_bss = peer && v->type == WLAN_VDEV_TYPE_IBSS && peer == bss;
  // Address 1.
  const uint8_t* a1 = !peer ? dst : ibss_bss ? (dst ? dst : kBroadcast) : peer->mac_addr;
  // DS bits and address 3.
  uint8_t fc1 = 0;
  const uint8_t* a3 = nullptr;
  if (v->type == WLAN_VDEV_TYPE_AP) {
    fc1 = kFc1FromDs;
    a3 = v->mac_addr;
  } else if (v->type == WLAN_VDEV_TYPE_STA && !peer) {
    fc1 = kFc1ToDs;
    // Without a peer the caller's BSSID is address 3 (flag 0x1000 or not:
    // a header without address 3 or sequence number would go out with
    // whatever the buffer held).
    a3 = bssid;
  } else if (v->type == WLAN_VDEV_TYPE_STA && peer->type == WLAN_PEER_TYPE_STA) {
    a3 = bssid ? bssid : wlan_frmgen_addr3(v, peer);
  } else if (v->type == WLAN_VDEV_TYPE_STA) {
    fc1 = kFc1ToDs;
    a3 = a1;
  } else {
    a3 = wlan_frmgen_addr3(v, peer);
  }
  if (flags & WLAN_FRMGEN_NULL_F_PM) fc1 |= kFc1Pm;
  const bool qos_peer = peer && (peer->flags & WLAN_FRM_PEER_F_QOS);
  const bool qos = (qos_peer && !(flags & WLAN_FRMGEN_NULL_F_BSSID)) ||
                   ((flags & WLAN_FRMGEN_NULL_F_BSSID) && (flags & WLAN_FRMGEN_NULL_F_QOS));
  const uint32_t tid = qos ? wlan_frm_ac_to_tid(ac) : 0;
  wal_tx_desc_set(b, (tid & WAL_TX_DESC_TID_MASK) | (ac & 0x7) << WAL_TX_DESC_AC_SHIFT | WAL_TX_DESC_LOCAL);
  uint8_t* f;
  if (!qos) {
    f = wlan_frmgen_push(b, WLAN_FRMGEN_MGMT_HDR_LEN, __func__, __LINE__);
    memset(f, 0, WLAN_FRMGEN_MGMT_HDR_LEN);
    wlan_frmgen_mgmt_hdr_init(f, wlan_frmgen_next_seq(v, counter), kFc0Null, fc1, a1, src, a3);
  } else {
    const bool htc = v->dev ? (v->dev->frmgen_flags & WLAN_FRMGEN_DEV_F_HTC) != 0 : false;
    const uint32_t hlen = htc ? kQosHtcHdrLen : kQosHdrLen;
    f = wlan_frmgen_push(b, hlen, __func__, __LINE__);
    memset(f, 0, hlen);
    wlan_frmgen_mgmt_hdr_init(f, wlan_frmgen_next_seq(v, counter), kFc0QosNull, fc1, a1, src, a3);
    f[WLAN_FRMGEN_MGMT_HDR_LEN] = (uint8_t)(tid & 0x0F);
    f[WLAN_FRMGEN_MGMT_HDR_LEN + 1] = 0;
  }
  return b;
}
