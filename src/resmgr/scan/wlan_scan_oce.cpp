// What scans keep of OCE access points, the vdev's spoofing settings, the
// spoofed destination of received frames and the latency manager's limits
// (wlan_scan.h).
//
// Per MAC an OCE record tells which kinds of access points answered on the
// foreign channel being visited and which OCE access points and FILS
// discovery senders were heard there; leaving the channel turns that into
// the channel's bit in the device's OCE-only bitmap, which the probe
// builder and the probe deferral read. A vdev's spoofing settings (WMI
// 0x3006) randomise later scans of a vdev that is not connected, and a
// frame sent to one of the randomised addresses is handed up under the
// vdev's own address. The latency manager's level blocks scans and limits
// the vdev's time off channel.
#include <string.h>

#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "resmgr/scan/wlan_scan_mgr.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"

CMNOS_ASSERT_FILE("wlan_scan_oce");

namespace {

constexpr uint32_t OCE_OUI_TYPE = 0x169a6f50;  // 50 6f 9a 16 as a little-endian word
constexpr uint32_t OCE_ATTR_CAP_IND = 0x65;
constexpr uint32_t OCE_LOW_UTIL = 128;
constexpr uint32_t FC0_FILS_DISCOVERY = 0xd0;
constexpr uint32_t SENDER_OFF = 10, HDR_LEN = 24;
// Spoofing settings flags.
enum : uint32_t { SPOOF_RANDOM_MAC = 1u << 0, SPOOF_RANDOM_SEQ = 1u << 1, SPOOF_FILTER_IES = 1u << 2 };
// The latency record: level 0 to 3; flag bit 0 blocks scans, bit 1 goes
// into the off-channel limit, bits 6-7 01 keep roaming and the vdev blocked too.
enum : uint32_t { WLM_LEVEL_MAX = 3, WLM_F_BLOCK = 1u << 0, WLM_F_LIMIT = 1u << 1, WLM_KEEP_SHIFT = 6 };
constexpr uint32_t WLM_MAX_OFFCHAN[WLM_LEVEL_MAX + 1] = {0xffffffffu, 40, 20, 20};
constexpr uint32_t WLM_BLOCK_SLOT = 1;
constexpr uint8_t SPOOF_SLOT_FREE = 255;

wlan_scan_oce_summary* summary() { return g_wlan_dev ? &g_wlan_dev->scan_oce : nullptr; }

bool in_list(const uint8_t (*list)[6], uint32_t n, const uint8_t* a) {
  for (uint32_t i = 0; i < n && i < WLAN_SCAN_OCE_BSSIDS; ++i)
    if (memcmp(list[i], a, 6) == 0) return true;
  return false;
}

// Whether `a` is among the BSSIDs the running request lists in its OCE
// attribute 0x69 (the request's IE bytes in the handle).
bool in_request_list(const wlan_scan_hdl* h, const uint8_t* a) {
  if (!h || !(h->state & WLAN_SCAN_HDL_ST_SCANNING) || !h->req.ie || !h->req.oce_attr69_n) return false;
  const wlan_scan_req& r = h->req;
  // Attribute {id, length, BSSIDs} at its offset within the OCE element.
  const uint32_t start = (uint32_t)r.oce_ie_off + r.oce_attr69_off + 2;
  for (uint32_t i = 0; i < r.oce_attr69_n; ++i) {
    const uint32_t off = start + 6 * i;
    if (off + 6 > r.ie_len || off + 6 > WLAN_SCAN_HDL_IE_BYTES) break;
    if (memcmp(r.ie + off, a, 6) == 0) return true;
  }
  return false;
}

}  // namespace

void wlan_scan_process_scan_results(const wlan_scan_event* ev) {
  wlan_scan_oce_summary* o = summary();
  if (!ev || !o) return;
  if (ev->type != WLAN_SCAN_EVT_COMPLETED && ev->type != WLAN_SCAN_EVT_FOREIGN_CHANNEL &&
      ev->type != WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT)
    return;
  wlan_vdev* v = wlan_vdev_find_vdev(g_wlan_dev, ev->vdev_id);
  if (!wlan_vdev_in_use(v)) return;
  wlan_scan_oce_rec& r = o->rec[wlan_vdev_chan_to_mac(v, ev->chan_freq) & 1];
  switch (ev->type) {
    case WLAN_SCAN_EVT_FOREIGN_CHANNEL: memset(&r, 0, sizeof r); break;
    case WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT: {
      // The host may list any frequency: one whose channel number falls
      // beyond the bitmap has no bit there.
      const int32_t ch = wlan_freq_to_chan(ev->chan_freq);
      if (ch < 0 || ch >= (int32_t)WLAN_SCAN_OCE_CHANS) {
        WLAN_MSG(MSG_LEGACY_HIGH, "scan: OCE-only map skips %u MHz (channel %d)", ev->chan_freq, ch);
        break;
      }
      uint8_t& byte = o->oce_only[ch >> 3];
      const uint8_t bit = (uint8_t)(1u << (ch & 7));
      const bool only_oce = (r.flags & 3u) == 2u;
      const bool was = (byte & bit) != 0;
      if (only_oce)
        byte |= bit;
      else
        byte &= (uint8_t)~bit;
      if (was != only_oce) WLAN_MSG(MSG_LEGACY_MED, "scan: channel %d OCE-only %u", ch, only_oce ? 1u : 0u);
      break;
    }
    default: {
      o->last_complete_ms = cmnos_get_time_ms();
      if (v->chan) {
        o->home_valid = 1;
        o->home[0] = v->chan->mhz;
        o->home[1] = v->chan->band_center1;
        o->home[2] = v->chan->band_center2;
      } else {
        o->home_valid = 0;
        o->home[0] = o->home[1] = o->home[2] = 0;
      }
      break;
    }
  }
}

void wlan_scan_oce_rx_frame(wlan_scan_sch_ctxt* s, const uint8_t* frame, uint32_t len, uint32_t subtype,
                            uint32_t mac) {
  wlan_scan_oce_summary* o = summary();
  if (!s || !frame || !o || mac > 1 || len < HDR_LEN) return;
  wlan_scan_oce_rec& r = o->rec[mac];
  const bool fils = subtype == FC0_FILS_DISCOVERY;
  if (fils) {
    r.flags |= 2u;
  } else {
    const uint8_t* oce = wlan_frmparse_find_vendor_ie(frame, subtype, len, OCE_OUI_TYPE);
    if (!oce) {
      r.flags |= 1u;
      return;
    }
    const uint8_t* a = wlan_frmparse_find_oce_attr(oce + 2, oce[1], OCE_ATTR_CAP_IND, nullptr);
    if (!a) {
      r.flags |= 1u;
      return;
    }
    r.flags |= (a[1] >= 1 && a[2] != 0) ? 1u : 2u;
    if (const uint8_t* bl = wlan_frmparse_find_ie(frame, subtype, len, 11)) {
      wlan_frmparse_bss_load load = {};
      const uint32_t avail = len - (uint32_t)(bl - frame);
      if (wlan_frmparse_bss_load_ie(bl, avail, &load) == 0 && load.present && load.chan_util <= OCE_LOW_UTIL) {
        r.flags |= 4u;
        // The first MAC's handle checks channel utilisation (no record names another).
        wlan_scan_hdl* h0 = wlan_scan_mgr_get_scan_hdl(s->mgr, 0);
        if (h0 && (h0->oce_flags & 4u)) {
          (void)cmnos_timer_disarm(&h0->chan_util_timer);
          cmnos_timer_arm(&h0->chan_util_timer, 0, 0);
        }
      }
    }
  }
  const uint8_t* sender = frame + SENDER_OFF;
  if (in_list(r.oce_bssids, r.n_oce, sender) || in_list(r.fd_bssids, r.n_fd, sender)) return;
  wlan_scan_hdl* h = wlan_scan_mgr_get_scan_hdl(s->mgr, mac);
  if (!h) h = wlan_scan_mgr_get_scan_hdl(s->mgr, 0);
  if (in_request_list(h, sender)) return;
  if (fils) {
    if (r.n_fd >= WLAN_SCAN_OCE_BSSIDS) {
      WLAN_MSG(MSG_LEGACY_MED, "Current scan OCE FD bssids are > %d hence discarding", WLAN_SCAN_OCE_BSSIDS);
      return;
    }
    memcpy(r.fd_bssids[r.n_fd++], sender, 6);
  } else {
    if (r.n_oce >= WLAN_SCAN_OCE_BSSIDS) {
      WLAN_MSG(MSG_LEGACY_MED, "Current scan OCE bssids are > %d hence discarding", WLAN_SCAN_OCE_BSSIDS);
      return;
    }
    memcpy(r.oce_bssids[r.n_oce++], sender, 6);
  }
}

void wlan_scan_apply_vdev_spoof_cfg(wlan_scan_req* req, uint32_t vdev_id) {
  if (!req) return;
  wlan_vdev* v = g_wlan_dev ? wlan_vdev_find_vdev(g_wlan_dev, vdev_id) : nullptr;
  req->flags &= ~(WLAN_SCAN_F_RANDOM_MAC | WLAN_SCAN_F_FILTER_IES | WLAN_SCAN_F_RANDOM_SEQ);
  if (!wlan_vdev_in_use(v) || v->bss_peer) return;
  const wlan_vdev_scan_spoof& sp = v->scan_spoof;
  if (sp.flags & SPOOF_RANDOM_MAC) req->flags |= WLAN_SCAN_F_RANDOM_MAC;
  if (sp.flags & SPOOF_RANDOM_SEQ) req->flags |= WLAN_SCAN_F_RANDOM_SEQ;
  if (sp.flags & SPOOF_FILTER_IES) req->flags |= WLAN_SCAN_F_FILTER_IES;
  memcpy(req->allowed_ie, sp.allowed_ie, sizeof req->allowed_ie);
  const uint8_t addr[6] = {(uint8_t)(sp.oui >> 16), (uint8_t)(sp.oui >> 8), (uint8_t)sp.oui, 0, 0, 0};
  const uint8_t mask[6] = {0xff, 0xff, 0xff, 0, 0, 0};
  memcpy(req->rand_addr, addr, 6);
  memcpy(req->rand_mask, mask, 6);
  const uint32_t n = sp.num_vendor_ouis < WLAN_SCAN_MAX_VENDOR_OUIS ? sp.num_vendor_ouis : (uint32_t)WLAN_SCAN_MAX_VENDOR_OUIS;
  req->num_vendor_ouis = n;
  memcpy(req->vendor_ouis, sp.vendor_ouis, sizeof req->vendor_ouis);
}

void _wlan_scan_get_spoofed_mac(uint8_t* addr, wlan_scan_sch_ctxt* s, uint32_t mac) {
  if (!addr || !s) cmnos_assert(cmnos_assert_file_, "_wlan_scan_get_spoofed_mac", __LINE__);
  wlan_scan_hdl* h = wlan_scan_mgr_get_scan_hdl(s->mgr, mac);
  if (!h || !(h->state & WLAN_SCAN_HDL_ST_SCANNING) || !s->running) return;
  wlan_vdev* v = h->vdev;
  if (!wlan_vdev_in_use(v) || !v->wal || !(h->req.flags & WLAN_SCAN_F_RANDOM_MAC)) return;
  const wlan_pdev* p = mac < 2 && s->dev ? s->dev->pdev[mac] : nullptr;
  if (!p || !p->suspend_opt) return;
  const wal_vdev* w = v->wal;
  for (uint32_t i = 0; i < 2; ++i)
    if (w->spoof_slot[i] != SPOOF_SLOT_FREE && memcmp(w->spoof_mac[i], addr, 6) == 0) {
      memcpy(addr, v->mac_addr, 6);
      return;
    }
}

void _wlan_scan_wlm_notif_handler(wlan_vdev* v, const wlan_wlm_level* l) {
  if (!v || !l) return;
  if (l->level > WLM_LEVEL_MAX) cmnos_assert(cmnos_assert_file_, "_wlan_scan_wlm_notif_handler", __LINE__);
  wlan_scan_sch_ctxt* s = v->dev ? wlan_scan_get_ctx(v->dev) : nullptr;
  const uint32_t f = l->flags;
  if (f & WLM_F_BLOCK) {
    wlan_scan_sch_update_chan_filter(s, WLM_BLOCK_SLOT, WLAN_SCAN_FILTER_ALL, 0, 1);
    if (((f >> WLM_KEEP_SHIFT) & 3u) != 1u) {
      wlan_scan_sch_update_chan_filter(s, WLM_BLOCK_SLOT, WLAN_SCAN_FILTER_REQUESTER, WLAN_SCAN_REQUESTER_ROAM, 0);
      wlan_scan_sch_update_chan_filter(s, WLM_BLOCK_SLOT, WLAN_SCAN_FILTER_VDEV, v->id, 0);
    }
  } else {
    wlan_scan_sch_update_chan_filter(s, WLM_BLOCK_SLOT, WLAN_SCAN_FILTER_ALL, 0, 0);
  }
  // The internal off-channel limit command: the level's longest time away,
  // no rest; all zero turns the limit off.
  uint32_t words[WMI_VDEV_LIMIT_OFFCHAN_W_REST_TIME + 1] = {};
  words[1] = v->id;
  if (f) {
    words[WMI_VDEV_LIMIT_OFFCHAN_W_FLAGS] = 1u | (f & WLM_F_LIMIT);
    words[WMI_VDEV_LIMIT_OFFCHAN_W_MAX_OFFCHAN] = WLM_MAX_OFFCHAN[l->level];
  }
  wmitlv_array_entry tlvs[WMITLV_MAX_TLVS] = {};
  tlvs[0].ptr = words;
  tlvs[0].count = 1;
  wlan_resmgr_vdev_limit_offchan_cmd(v, tlvs, sizeof words);
  WLAN_MSG(MSG_LEGACY_MED, "scan: vdev %u latency level %u flags 0x%x", v->id, l->level, f);
}
