// The exchanges' transmit word, the capability negotiation of the
// reassociation request, and received deauthentications and
// disassociations by the phase the exchange has reached.
#include "wlan/conn/wlan_mlme_exch.h"

#include <string.h>

#include "os/cmnos_timer.h"
#include "os/wlan_log.h"
#include "wal/datapath/ratectrl/wal_rc.h"
#include "wlan/conn/wlan_mlme_phymode.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {

constexpr uint32_t kFcsBytes = 4;
constexpr uint32_t kTxWordFlag = 0x200000;
constexpr uint32_t kCckKind = 0x43, kOfdmKind = 0x03;

// HT capability information bits.
constexpr uint16_t kHtKeepIfBoth = (1u << 1) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 10) | (1u << 12) |
                                   (1u << 14) | (1u << 15);
constexpr uint16_t kHtTxStbc = 1u << 7, kHtRxStbc = 3u << 8, kHtSmps = 3u << 2;
constexpr uint16_t kHtOneStreamClear = kHtSmps | kHtTxStbc | kHtRxStbc;
// VHT capability information bits.
constexpr uint32_t kVhtWidthSet = 3u << 2, kVhtSgi80 = 1u << 5, kVhtSgi160 = 1u << 6;
constexpr uint32_t kVhtSuBfer = 1u << 11, kVhtSuBfee = 1u << 12, kVhtMuBfer = 1u << 19, kVhtMuBfee = 1u << 20;
constexpr uint32_t kVhtBfeeSts = 7u << 13;

}  // namespace

uint32_t wlan_mlme_legacy_rate_code(uint32_t rate_500k, uint32_t unmapped) {
  static constexpr struct {
    uint8_t rate, code;
  } kRates[] = {{2, 0x43},  {4, 0x42},  {11, 0x41}, {22, 0x40}, {12, 0x03}, {18, 0x07},
                {24, 0x02}, {36, 0x06}, {48, 0x01}, {72, 0x05}, {96, 0x00}, {108, 0x04}};
  for (const auto& r : kRates)
    if (r.rate == (rate_500k & 0x7f)) return r.code;
  return unmapped;
}

uint32_t wlan_mlme_tx_word(const wlan_mlme_session* s, wal_pdev* pdev) {
  const wlan_vdev* v = s->vdev;
  const bool cck = s->chan.mhz < 3000 && v && !(v->subtype >= 1 && v->subtype <= 3);
  const uint32_t kind = cck ? kCckKind : kOfdmKind;
  const uint32_t code = wlan_mlme_legacy_rate_code(s->mgmt_rate, kind);
  const uint32_t mask = pdev ? wal_rc_get_pdev_tx_chainmask_4_rc(pdev, kind, 1) : 1;
  return code | kTxWordFlag | (mask & 0xff) << 8;
}

void wlan_mlme_ht_caps_intersect(wlan_frmparse_ht_cap* own, const wlan_frmparse_ht_cap* bss) {
  if (!own) return;
  if (!own->present || !bss || !bss->present) {
    own->present = 0;
    return;
  }
  uint16_t c = own->cap_info;
  c = (uint16_t)((c & ~kHtKeepIfBoth) | (c & bss->cap_info & kHtKeepIfBoth));
  if (!(bss->cap_info & kHtRxStbc)) c &= (uint16_t)~kHtTxStbc;
  if (!(bss->cap_info & kHtTxStbc)) c &= (uint16_t)~kHtRxStbc;
  // The receive MCS set down to the BSS's receive streams.
  const uint32_t nss = wlan_frmparse_get_rx_nss(bss, nullptr);
  constexpr uint32_t kRxMaskBytes = 10;
  if (nss < 4) memset(own->mcs_set + nss, 0, kRxMaskBytes - nss);
  const uint16_t rx_stbc = (uint16_t)((c & kHtRxStbc) >> 8);
  if (nss == 1) {
    c = (uint16_t)((c & ~kHtOneStreamClear) | kHtSmps);
  } else if (nss == 2 && rx_stbc >= 2) {
    c = (uint16_t)((c & ~kHtRxStbc) | 1u << 8);
  } else if (nss == 3 && rx_stbc == 3) {
    c = (uint16_t)((c & ~kHtRxStbc) | 2u << 8);
  }
  own->cap_info = c;
}

void wlan_mlme_vht_caps_intersect(wlan_frmparse_vht_cap* own, const wlan_frmparse_vht_cap* bss,
                                  const wlan_frmparse_vht_op* op) {
  if (!own) return;
  if (!own->present || !bss || !bss->present || !op || !op->present) {
    own->present = 0;
    return;
  }
  const uint32_t o = own->cap_info, b = bss->cap_info;
  uint32_t c = o & ~(kVhtSuBfer | kVhtSuBfee | kVhtMuBfer | kVhtMuBfee | kVhtSgi80 | kVhtSgi160 | kVhtWidthSet |
                     kVhtBfeeSts);
  if ((o & kVhtSuBfer) && (b & kVhtSuBfee)) c |= kVhtSuBfer;
  if ((o & kVhtSuBfee) && (b & kVhtSuBfer)) c |= kVhtSuBfee;
  if ((o & kVhtMuBfer) && (b & kVhtMuBfee)) c |= kVhtMuBfer;
  if ((o & kVhtMuBfee) && (b & kVhtMuBfer)) c |= kVhtMuBfee;
  if ((o & kVhtSgi160) && (b & kVhtSgi160) && op->width > 1) c |= kVhtSgi160;
  if ((o & kVhtSgi80) && (b & kVhtSgi80) && op->width != 0) c |= kVhtSgi80;
  const uint32_t ow = o & kVhtWidthSet, bw = b & kVhtWidthSet;
  c |= ow < bw ? ow : bw;
  if (c & kVhtSuBfee) {
    const uint32_t os = o & kVhtBfeeSts, bs = b & kVhtBfeeSts;
    c |= os < bs ? os : bs;
  }
  own->cap_info = c;
}

void wlan_mlme_vht_160_adjust(uint32_t* vht_cap_info, const wlan_frmparse_vht_op* op, uint32_t band) {
  if (!vht_cap_info || !op || !op->present) return;
  if (op->width != 1 && op->width != 2) return;
  if (!op->seg0 || !op->seg1) return;
  const uint32_t diff = op->seg1 > op->seg0 ? op->seg1 - op->seg0 : op->seg0 - op->seg1;
  if (diff != 8) return;
  const uint32_t mode = g_wlan_dev ? g_wlan_dev->hw_mode_index : 0;
  if (!wlan_mlme_mac_does_160(band, mode)) *vht_cap_info &= ~kVhtWidthSet;
}

void wlan_mlme_ext_caps_intersect(wlan_frmparse_ext_cap* own, const wlan_frmparse_ext_cap* bss) {
  if (!own || !bss) return;
  const uint32_t cap = sizeof(own->bytes);
  uint32_t n = own->len < bss->len ? own->len : bss->len;
  if (n > cap) n = cap;
  bool any = false;
  for (uint32_t i = 0; i < cap; ++i) {
    own->bytes[i] = i < n ? (uint8_t)(own->bytes[i] & bss->bytes[i]) : 0;
    any |= own->bytes[i] != 0;
  }
  own->len = (uint8_t)n;
  own->present = any ? 1 : 0;
}

// ---- deauthentication and disassociation received ----------------------------------------

uint32_t wlan_mlme_deauth_disassoc_rx(wlan_mlme_session* s, const uint8_t* frame, uint32_t len, uint32_t subtype) {
  if (!s || !frame || !s->vdev) return 0;
  wlan_vdev* v = s->vdev;
  // The reason code sits behind the security header of a protected frame of the BSS peer.
  const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
  const wlan_peer* peer = bss && memcmp(bss->mac_addr, s->peer_addr, 6) == 0 ? bss : nullptr;
  const uint32_t body_len = len > kFcsBytes ? len - kFcsBytes : 0;
  const uint8_t* reason =
      wlan_frmparse_get_status_or_reason(peer, frame, subtype, body_len, WLAN_FRMPARSE_REASON_CODE);
  if (!reason) return 0;
  const uint32_t code = (uint32_t)(reason[0] | reason[1] << 8);
  WLAN_MSG(MSG_LEGACY_HIGH, "mlme: subtype 0x%x in state %u phase %u, reason %u", subtype, s->state, s->phase, code);
  switch (s->phase) {
    case WLAN_MLME_PH_FREE:
    case WLAN_MLME_PH_AUTHENTICATING: return WLAN_MLME_RX_OTHER_PHASE;
    case WLAN_MLME_PH_REASSOCIATING:
    case 3:
      wlan_mlme_timer_stop(&s->retry_timer);
      if (s->ctx) s->retries_left = wlan_mlme_max_retries(s);
      s->state = WLAN_MLME_ST_LOST_EARLY;
      wlan_conn_roam_ho_update_status(v->roam_ctx, WLAN_MLME_HO_LOST_EARLY);
      return 0;
    case WLAN_MLME_PH_REASSOCIATED:
      if (s->host_synced) return WLAN_MLME_RX_NOT_CONSUMED;
      s->state = WLAN_MLME_ST_LOST;
      wlan_conn_roam_ho_update_status(v->roam_ctx, WLAN_MLME_HO_LOST);
      return 0;
    case WLAN_MLME_PH_CONNECTED:
      if (wlan_conn_roam_handle_deauth_disassoc(v, 0, subtype, code & 0xff, frame, len)) return 0;
      return WLAN_MLME_RX_NOT_CONSUMED;
    default: return 0;
  }
}

uint32_t wlan_mlme_rx_deauth(wlan_mlme_ctx*, wlan_mlme_session* s, const uint8_t* frame, uint32_t len, uint32_t,
                             uint32_t) {
  return wlan_mlme_deauth_disassoc_rx(s, frame, len, WLAN_FC0_DEAUTH);
}

uint32_t wlan_mlme_rx_disassoc(wlan_mlme_ctx*, wlan_mlme_session* s, const uint8_t* frame, uint32_t len, uint32_t,
                               uint32_t) {
  return wlan_mlme_deauth_disassoc_rx(s, frame, len, WLAN_FC0_DISASSOC);
}
