// The network-list offload's frame matching and host notification.
#include <string.h>

#include "os/wlan_bits.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_network_list_offload.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {

// Decides whether a beacon or probe response belongs to a listed network and what then happens to
// it. wlan_nlo_match_frame gathers the frame's channel, signal and security into one security
// value and tests the record's networks against it until one fits. Before that it filters out
// BSSIDs already listed, frames without an SSID element and, while connected, candidates too weak
// against the current access point. A match is then marked, reported or used to wake the host,
// depending on the ePNO flag, match_sent and the host's sleep state.
constexpr uint32_t kOuiRsn = 0x000fac, kOuiWpa = 0x0050f2, kOuiCckm = 0x004096;
constexpr uint32_t kWpaVendorOuiType = 0x01f25000;  // 00-50-F2 type 1, little-endian
constexpr uint32_t kEidSsid = 0, kEidDs = 3, kEidRsn = 48;
constexpr uint32_t kMaxSuites = 4;
// Ends the pairwise lists instead of 0, because 0 is itself a cipher value that summarise stores
// for an open network.
constexpr uint8_t kNoCipher = 0xff;
constexpr int32_t kNoiseFloor = 96;
constexpr uint32_t kFreq2gMax = 2999, kFreq5gMin = 4901;
constexpr uint16_t kCapPrivacy = 0x0010;
// Seen classes.
constexpr uint32_t kClassOpen = 1, kClassPsk = 2, kClass8021x = 4;
// Authentication codes.
enum : uint8_t { AUTH_OPEN = 1, AUTH_WPA_8021X = 3, AUTH_WPA_PSK = 4, AUTH_CCKM = 5, AUTH_RSN_8021X = 6,
                 AUTH_RSN_PSK = 7 };

struct suite_list {
  uint8_t auth[kMaxSuites];       // 0 ends
  uint8_t pairwise[kMaxSuites];   // 0xff ends
};
struct security {
  bool rsn, wpa;
  suite_list r, w;
  uint32_t classes;
  uint32_t mhz;
  int32_t rssi;
};

uint32_t oui_of(const uint8_t* p) { return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]; }

// Pairwise suites from `pos` (`count` of them, at most four recorded), then
// the authentication count after all of them and at most four suites;
// reading stops at the element's end.
void read_suites(const uint8_t* ie, uint32_t pos, uint32_t count, uint32_t oui, suite_list* out, bool read_pairwise,
                 uint32_t* classes, bool wpa) {
  const uint32_t end = 2u + ie[1];
  uint32_t k = 0;
  if (read_pairwise)
    for (uint32_t i = 0, at = pos; i < count && k < kMaxSuites && at + 4 <= end; ++i, at += 4) {
      uint8_t t = kNoCipher;
      wlan_nlo_cipher_suite_type(ie, at, oui, &t);
      out->pairwise[k++] = t;
    }
  // Skips the whole stated count, including suites beyond the four recorded. For an RSN element
  // with one pairwise suite, pos goes from 10 to 14, the authentication count is read there and
  // the first suite at 16.
  pos += 4 * count;
  if (pos + 2 > end) return;
  const uint32_t nauth = wlan_get_le16(ie + pos);
  pos += 2;
  k = 0;
  for (uint32_t i = 0; i < nauth && pos + 4 <= end && k < kMaxSuites; ++i, pos += 4) {
    const uint32_t o = oui_of(ie + pos), t = ie[pos + 3];
    uint8_t code = 0;
    if (!wpa && o == kOuiRsn && t == 1) code = AUTH_RSN_8021X, *classes |= kClass8021x;
    else if (!wpa && o == kOuiRsn && t == 2) code = AUTH_RSN_PSK, *classes |= kClassPsk;
    else if (wpa && o == kOuiCckm && t == 0) code = AUTH_CCKM;
    else if (wpa && o == kOuiWpa && t == 2) code = AUTH_WPA_PSK, *classes |= kClassPsk;
    else if (wpa && o == kOuiWpa && t == 1) code = AUTH_WPA_8021X, *classes |= kClass8021x;
    if (code) out->auth[k++] = code;
  }
}

// Fills the suite lists and classes from the frame's elements. It sets rsn and wpa to true but not
// to false, so the caller must pass them in cleared.
void summarise(const uint8_t* frame, uint32_t flen, security* s) {
  memset(&s->r, 0, sizeof s->r);
  memset(&s->w, 0, sizeof s->w);
  memset(s->r.pairwise, kNoCipher, sizeof s->r.pairwise);
  memset(s->w.pairwise, kNoCipher, sizeof s->w.pairwise);
  s->classes = 0;
  const uint8_t* rsn = wlan_frmparse_find_ie(frame, frame[0], flen, kEidRsn);
  if (rsn && rsn[1] > 2 && wlan_get_le16(rsn + 2) == 1) {
    s->rsn = true;
    const uint32_t count = rsn[1] >= 8 ? rsn[8] : 0;  // the low byte
    if (rsn[1] >= 8) read_suites(rsn, 10, count, kOuiRsn, &s->r, rsn[1] > 8 && count, &s->classes, false);
  }
  const uint8_t* wpa = wlan_frmparse_find_vendor_ie(frame, frame[0], flen, kWpaVendorOuiType);
  if (wpa && wpa[1] > 6) {
    s->wpa = true;
    const uint32_t count = wpa[1] >= 12 ? wlan_get_le16(wpa + 12) : 0;
    if (wpa[1] >= 12) read_suites(wpa, 14, count, kOuiWpa, &s->w, wpa[1] > 12 && count, &s->classes, true);
  }
  if (!s->rsn && !s->wpa) {
    s->r.auth[0] = AUTH_OPEN;
    // The capability field sits at 34: 24 header bytes, an 8-byte timestamp and a 2-byte beacon
    // interval. With the privacy bit set but neither element present, the cipher entry is 1
    // instead of 0.
    s->r.pairwise[0] = (wlan_get_le16(frame + 34) & kCapPrivacy) ? 1 : 0;
    s->classes = kClassOpen;
  }
}

bool in_list(const uint8_t* list, uint32_t v, uint8_t end) {
  for (uint32_t i = 0; i < kMaxSuites && list[i] != end; ++i)
    if (list[i] == v) return true;
  return false;
}

bool is_2g(uint32_t mhz) { return mhz <= kFreq2gMax; }
bool is_5g(uint32_t mhz) { return mhz >= kFreq5gMin; }

// Gives the margin in dB that a candidate must have over the current access point. With R 5, B1 3
// and B2 0, a 5 GHz candidate against a 2.4 GHz link needs 8, the reverse case 2, and equal bands
// 5.
int32_t band_adjust(const wlan_nlo_record* r, uint32_t frame_mhz, uint32_t cur_mhz) {
  const int32_t R = r->rel_rssi, B1 = r->band1, B2 = r->band2;
  if (is_2g(frame_mhz) && is_2g(cur_mhz)) return R;
  if (is_5g(frame_mhz) && is_5g(cur_mhz)) return R;
  if (is_5g(frame_mhz) && is_2g(cur_mhz)) return R + B1 - B2;
  if (is_2g(frame_mhz) && is_5g(cur_mhz)) return R + B2 - B1;
  return 0;
}

bool network_matches(const wlan_nlo_record* r, const wlan_nlo_network& n, const uint8_t* ssid_ie, const security& s) {
  if ((n.rssi_valid && n.rssi_thresh > s.rssi) || !wlan_nlo_ssid_match(ssid_ie, &n)) return false;
  if (r->flags & WLAN_NLO_F_EPNO) {
    if (n.auth_valid && !(n.auth & s.classes)) return false;
    if (!n.flags_valid) return true;
    // Bit 2 admits 2.4 GHz and bit 1 admits 5 GHz; valid flags with neither bit set match no
    // channel.
    return ((n.flags & 4u) && s.mhz <= kFreq2gMax) || ((n.flags & 2u) && s.mhz > 4900);
  }
  if (!n.auth_valid) return true;
  const uint32_t t = n.auth;
  bool allowed;
  const suite_list* l;
  if (t == AUTH_WPA_8021X || t == AUTH_WPA_PSK) {
    allowed = !s.rsn || s.wpa;
    l = s.wpa ? &s.w : &s.r;
  } else if (t == AUTH_CCKM && s.wpa) {
    allowed = true;
    l = &s.w;
  } else if (t == AUTH_RSN_8021X) {
    allowed = !s.wpa || s.rsn;
    l = &s.r;
  } else if (t == AUTH_RSN_PSK) {
    allowed = (!s.rsn && !s.wpa) || s.rsn;
    l = &s.r;
  } else {
    // Also reached by a CCKM network when the frame has no WPA element; it fails below, because
    // r.auth never holds that code.
    allowed = !s.rsn && !s.wpa;
    l = &s.r;
  }
  if (!allowed) return false;
  if (n.cipher_valid && !in_list(l->pairwise, n.cipher, kNoCipher)) return false;
  return in_list(l->auth, t, 0);
}

}  // namespace

bool wlan_nlo_ssid_match(const uint8_t* ssid_ie, const wlan_nlo_network* n) {
  if (!n->ssid_valid) return true;
  if (!ssid_ie || !ssid_ie[1] || ssid_ie[1] != n->ssid_len) return false;
  return memcmp(ssid_ie + 2, n->ssid, ssid_ie[1]) == 0;
}

void wlan_nlo_cipher_suite_type(const uint8_t* ie, uint32_t pos, uint32_t oui, uint8_t* out) {
  if (oui_of(ie + pos) != oui || (oui != kOuiRsn && oui != kOuiWpa)) return;
  const uint8_t t = ie[pos + 3];
  if (t == 0 || t == 2 || t == 4) *out = t;
}

int wlan_nlo_rx_frame(void* ctx, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi) {
  auto* r = static_cast<wlan_nlo_record*>(ctx);
  wlan_nlo_ctx* c = wlan_nlo_get_ctx();
  if (!r || !c) return 1;
  return wlan_nlo_match_frame(r, c, frame, len, rx_mhz, rssi);
}

int wlan_nlo_match_frame(wlan_nlo_record* r, wlan_nlo_ctx* c, const uint8_t* frame, uint32_t len, uint32_t rx_mhz,
                         uint32_t rssi) {
  // A beacon or probe response, its fixed fields and FCS there.
  if (!r || !c || !frame || len < 36 + 4 || (frame[0] & 0x0c) != 0 ||
      (frame[0] != WLAN_FC0_BEACON && frame[0] != WLAN_FC0_PROBE_RESP))
    return 1;
  wlan_vdev* v = c->dev ? wlan_vdev_find_vdev(c->dev, r->vdev_id) : nullptr;
  const uint8_t* ta = frame + 10;
  if ((r->flags & WLAN_NLO_F_EPNO) && v && wlan_scan_roam_is_bssid_listed(v, ta)) return 1;
  const uint32_t flen = len - 4;
  const uint8_t* ssid = wlan_frmparse_find_ie(frame, frame[0], flen, kEidSsid);
  if (!ssid) return 1;
  security s = {};
  const uint8_t* ds = wlan_frmparse_find_ie(frame, frame[0], flen, kEidDs);
  // A 2.4 GHz frame can be heard on a neighbouring channel, so the channel the access point names
  // wins over the receive frequency.
  s.mhz = ds && ds[1] ? (uint32_t)wlan_chan_to_freq(ds[2]) : rx_mhz;
  // The byte is a signed offset from the -96 dBm noise floor: 36 gives -60 dBm, 0xfe gives -98
  // dBm.
  s.rssi = (int32_t)(int8_t)rssi - kNoiseFloor;
  summarise(frame, flen, &s);
  if (v && v->bss_peer && (r->flags & WLAN_NLO_F_CONNECTED)) {
    if (v->chan && memcmp(ta, v->chan->bssid, 6) == 0) return 0;
    const int32_t cur = (int32_t)(wlan_scan_bcn_rssi(v) & 0xff) - kNoiseFloor +
                        band_adjust(r, s.mhz, v->chan ? v->chan->mhz : 0);
    // With the current access point at -60 dBm and a margin of 5, a candidate needs -55 dBm or
    // better; equality passes.
    if (cur > s.rssi) return 1;
  }
  if (!r->net_count) return 1;
  bool matched = false;
  for (uint32_t i = 0; i < r->net_count && i < WLAN_NLO_MAX_NETWORKS && !matched; ++i)
    matched = network_matches(r, r->nets[i], ssid, s);
  if (!matched) return 1;
  // Stores the frame's address, not a copy, so the mark means something only while that buffer
  // still holds this frame.
  if (r->flags & WLAN_NLO_F_EPNO) c->epno_marked = frame;
  if (wlan_scan_wow_get_state(c->dev) != 1) {
    if ((r->flags & WLAN_NLO_F_EPNO) || r->match_sent) return 0;
    // Set before sending and kept even if the send fails; while it stays set, further matches go
    // to the host without another event.
    r->match_sent = 1;
    (void)wlan_nlo_send_event(WMI_NLO_MATCH_EVENTID, r->vdev_id);
    WLAN_MSG(MSG_LEGACY_HIGH, "NLO: vdev %u: a listed network matched (RSSI %d)", r->vdev_id, s.rssi);
    return 0;
  }
  // Tested first and without regard to the ePNO flag, so with both wake events enabled an ePNO
  // match also wakes the host with this reason.
  if (wlan_scan_wow_evt_enabled(WLAN_NLO_WAKE_EVT_MATCH)) {
    wlan_scan_wow_wakeup_host(0, WLAN_NLO_WAKE_REASON_MATCH, r->vdev_id);
    return 2;
  }
  if (wlan_scan_wow_evt_enabled(WLAN_NLO_WAKE_EVT_EPNO) && (r->flags & WLAN_NLO_F_EPNO)) {
    wlan_scan_wow_wakeup_host(0, WLAN_NLO_WAKE_REASON_EPNO, r->vdev_id);
    return 2;
  }
  // With no applicable wake event enabled the host stays asleep and the matching frame isn't
  // passed on.
  return 1;
}
