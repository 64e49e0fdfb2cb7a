// Management-frame client 24 of a connecting station: from the moment its
// channel is granted until it comes up, the beacons it receives are written
// as diag log packets and the beacons and probe responses are consumed, so
// that the frames a station hears while it joins reach the diag log.
//
//   granted (wlan_vdev_on_channel): register client 24, mask 768, once
//   up, delete:                     deregister it when registered
//   each frame:                     frame-diag switch off, non-protected
//                                   beacon or probe response, station
//                                   started and not up -> consumed (2)
#include <string.h>

#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/device/wlan_vdev_api.h"

namespace {
constexpr uint32_t MGMT_CLIENT_DIAG = 24;
constexpr uint32_t MGMT_CLIENT_DIAG_MASK = 768;
constexpr uint32_t MGMT_HDR = 24, MGMT_FIXED = 12;  // header, then timestamp, interval, capability
constexpr uint8_t FC0_TYPE = 0x0c, FC0_SUBTYPE = 0xf0, FC0_BEACON = 0x80, FC0_PROBE_RESP = 0x50;
constexpr uint8_t FC1_PROTECTED = 0x40;
constexpr uint8_t IE_DS_PARAMS = 3, IE_HT_OPERATION = 61;
constexpr uint32_t LOG_HDR = 12, LOG_REC_HDR = 8, LOG_FRAME_MAX = 748;
constexpr uint32_t MGMT_CONSUMED = 2;

uint32_t mhz_to_chan(uint32_t mhz) {
  if (mhz == 2484) return 14;
  if (mhz >= 2407 && mhz < 2484) return (mhz - 2407) / 5;
  if (mhz >= 5000 && mhz < 6000) return (mhz - 5000) / 5;
  return 0;
}
}  // namespace

uint32_t wlan_frame_chan_num(const uint8_t* f, uint32_t len, uint32_t rx_mhz) {
  // Elements are walked only while each one lies inside the frame.
  for (uint32_t at = MGMT_HDR + MGMT_FIXED; f && at + 2 <= len;) {
    const uint32_t id = f[at], n = f[at + 1];
    if (at + 2 + n > len) break;
    if ((id == IE_DS_PARAMS || id == IE_HT_OPERATION) && n >= 1) return f[at + 2];
    at += 2 + n;
  }
  return mhz_to_chan(rx_mhz);
}

void wlan_mgmt_diag_log_pkt(uint32_t kind, const wlan_vdev* v, uint32_t chan, uint32_t rssi, const uint8_t* f,
                            uint32_t len) {
  const uint32_t n = len < LOG_FRAME_MAX ? len : LOG_FRAME_MAX;
  uint8_t p[LOG_HDR + LOG_REC_HDR + LOG_FRAME_MAX] = {};
  uint8_t* h = p + LOG_HDR;
  h[0] = (uint8_t)kind;
  h[1] = (uint8_t)(v->mac_id + 1);
  h[2] = (uint8_t)chan;
  h[3] = (uint8_t)rssi;
  h[4] = n ? f[0] : 0;
  h[5] = v->id;
  h[6] = (uint8_t)n;
  h[7] = (uint8_t)(n >> 8);
  if (n) memcpy(h + LOG_REC_HDR, f, n);
  wdiag_log(WLAN_MGMT_DIAG_LOG_RX_FRAME, LOG_HDR + LOG_REC_HDR + n, p);
}

int wlan_vdev_mgmt_rx_diag_hook(void* ctx, const uint8_t* f, uint32_t len, uint32_t rx_mhz, uint32_t rssi) {
  wlan_vdev* v = static_cast<wlan_vdev*>(ctx);
  if (!v || wlan_vdev_is_free(v) || !f || len < MGMT_HDR) return 0;
  if (v->dev && v->dev->frame_diag) return 0;
  if ((f[0] & FC0_TYPE) || (f[1] & FC1_PROTECTED)) return 0;
  const uint8_t st = f[0] & FC0_SUBTYPE;
  if (st != FC0_BEACON && st != FC0_PROBE_RESP) return 0;
  if (v->type != WLAN_VDEV_TYPE_STA || !(v->state_flags & WLAN_VDEV_ST_STARTED) || (v->state_flags & WLAN_VDEV_ST_UP))
    return 0;
  const uint32_t chan = wlan_frame_chan_num(f, len, rx_mhz);
  if (st == FC0_BEACON) wlan_mgmt_diag_log_pkt(WLAN_MGMT_DIAG_KIND_RX, v, chan, rssi, f, len);
  WLAN_MSG(MSG_LEGACY_LOW, "vdev %u: received frame 0x%x on channel %u before up", v->id, st, chan);
  return MGMT_CONSUMED;
}

void wlan_vdev_mgmt_rx_diag_register(wlan_vdev* v) {
  if (v->flags4 & WLAN_VDEV_F4_MGMT_24) return;
  _offldmgr_register_nondata_offload(
      MGMT_CLIENT_DIAG,
      [](void* vdev, wal_peer*, offldmgr_mgmt_buf* b) -> uint32_t {
        return wlan_vdev_mgmt_rx_diag_hook(vdev, b->frame, b->len, b->rx_mhz, b->rssi) == (int)MGMT_CONSUMED
                   ? OFFLDMGR_CONSUMED
                   : OFFLDMGR_NOT_MINE;
      },
      v, MGMT_CLIENT_DIAG_MASK);
  v->flags4 |= WLAN_VDEV_F4_MGMT_24;
}

void wlan_vdev_mgmt_rx_diag_deregister(wlan_vdev* v) {
  if (!(v->flags4 & WLAN_VDEV_F4_MGMT_24)) return;
  _offldmgr_deregister_nondata_offload(MGMT_CLIENT_DIAG);
  v->flags4 &= (uint16_t)~WLAN_VDEV_F4_MGMT_24;
}
