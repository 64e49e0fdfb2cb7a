// The channel-switch offload of station vdevs.
//
// Client 4 of the offload manager watches the beacons and action frames of
// each station's access point for a (extended) channel switch announcement.
// An accepted announcement counts down on the switch timer; when the switch
// is due the host gets event 0x1a001 with the elements received and the roam
// scan is held. The host then restarts the vdev on the new channel; the vdev
// stays paused until the access point is heard there.
#include "wlan/offload/wlan_csa_offload.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_hdl.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_phy_dev_suspend.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"

CMNOS_ASSERT_FILE("wlan_csa_offload");

namespace {

enum : uint32_t {
  CSA_ENABLE_CMDID = 0x1a001,
  CSA_VDEV_CMDID = 0x1a002,
  CSA_EVENTID = 0x1a001,
  CSA_TAG_ENABLE = 0x92,
  CSA_TAG_VDEV = 0x93,
  CSA_TAG_VDEV_ARG = 0x50,
  CSA_TAG_EVENT = 0x3a,
  CSA_ENABLE_SIZE = 12,   // {hdr, word 1, enable}
  CSA_ENABLE_W = 2,
  CSA_VDEV_SIZE = 8,      // {hdr, vdev id}
  CSA_VDEV_W = 1,
  CSA_VDEV_ARG_SIZE = 28,
  CSA_EVT_CLASS = 3,
  CSA_EVT_CLASS_SPARE = 2,

  FC_TYPE_MASK = 0x0C,
  FC0_BEACON = 0x80,
  FC0_ACTION = 0xD0,
  FC1_PROTECTED = 0x40,
  HDR_LEN = 24,
  ADDR1 = 4,
  ADDR2 = 10,
  FCS_LEN = 4,
  BCN_CAP = 34,
  BCN_ELEMENTS = 36,
  BCN_MIN_LEN = 36,       // without the FCS: a beacon must be longer
  CAP_SPECTRUM_MGMT = 1u << 8,
  ACTION_MIN_LEN = 30,
  SEC_HDR_DEFAULT = 8,    // a protected frame without a key record: the CCMP header
  CAT_SPECTRUM = 0,
  CAT_PUBLIC = 4,
  ACT_CHAN_SWITCH = 4,
  ECSA_BODY_MIN = 6,

  EID_CSA = 37,
  EID_ECSA = 60,
  EID_WBCS = 194,
  EID_WRAPPER = 196,
  CSA_LEN = 3,
  ECSA_LEN = 4,
  WBCS_BYTES = 5,
  WRAPPER_HEAD = 4,
  WRAPPER_WHOLE_MAX = 18,  // element length copied whole up to this

  FIVE_GHZ_MHZ = 3000,
  TU_US = 1024,
  COUNT_ZERO_US = 1'000'000,
  BCN_RECENT_US = 900'000,
  ROAM_RETRY_US = 100'000,
};

struct csa_module {
  wlan_dev* dev;
  wlan_csa_offload_ctx* ctxs;
  uint32_t count;
  uint32_t enabled;
};

WLAN_BSS csa_module g_csa;
WLAN_BSS const wlan_csa_offload_dev_ops* g_csa_dev_ops;

void csa_pause(wlan_csa_offload_ctx* c) {
  const wlan_csa_offload_dev_ops* o = g_csa_dev_ops;
  if (o && o->pause) (void)o->pause(c->vdev, WLAN_CSA_OFFLOAD_PAUSE_MODULE);
  c->paused = 1;
}

void csa_unpause(wlan_csa_offload_ctx* c) {
  const wlan_csa_offload_dev_ops* o = g_csa_dev_ops;
  if (o && o->unpause) (void)o->unpause(c->vdev, WLAN_CSA_OFFLOAD_PAUSE_MODULE);
  c->paused = 0;
}

void arm(cmnos_timer* t, uint64_t us) {
  (void)cmnos_timer_disarm(t);
  cmnos_timer_arm(t, us, 0);
}

uint32_t beacon_interval(const wlan_vdev* v) {
  if (v->chan && v->chan->bintval) return v->chan->bintval;
  return v->bintval;
}

uint32_t cur_mhz(const wlan_vdev* v) { return v->chan ? v->chan->mhz : 0; }

void diag_track(const wlan_csa_offload_ctx* c) {
  const uint8_t d[6] = {c->state, c->vdev->id, (uint8_t)wlan_get_le32(c->rec + WLAN_CSA_REC_PRESENT), 0, c->count,
                        c->new_chan};
  wdiag_event_payload(WLAN_CSA_OFFLOAD_DIAG_TRACK, sizeof d, d);
}

void diag_timer(const wlan_csa_offload_ctx* c) {
  const uint8_t d[5] = {c->state, c->vdev->id, 1, c->new_chan, 0};
  wdiag_event_payload(WLAN_CSA_OFFLOAD_DIAG_TIMER, sizeof d, d);
}

void set_present(wlan_csa_offload_ctx* c, uint32_t bits) {
  wlan_put_le32(c->rec + WLAN_CSA_REC_PRESENT, wlan_get_le32(c->rec + WLAN_CSA_REC_PRESENT) | bits);
}

// Element `id` among `n` bytes of elements, or null; the walk ends at an
// element that runs past them.
const uint8_t* find_elem(const uint8_t* ie, uint32_t n, uint8_t id) {
  uint32_t off = 0;
  while (n - off >= 2) {
    const uint32_t len = ie[off + 1];
    if (len > n - off - 2) return nullptr;
    if (ie[off] == id) return ie + off;
    off += 2 + len;
  }
  return nullptr;
}

// The station vdev whose BSSID is `bssid`, with a context and the client.
wlan_csa_offload_ctx* ctx_of_bssid(const uint8_t* bssid) {
  for (uint32_t i = 0; i < g_csa.count; ++i) {
    wlan_csa_offload_ctx* c = &g_csa.ctxs[i];
    const wlan_vdev* v = c->vdev;
    if (!v || !c->client_registered || v->type != WLAN_VDEV_TYPE_STA || !v->chan) continue;
    if (memcmp(v->chan->bssid, bssid, 6) == 0) return c;
  }
  return nullptr;
}

bool peer_protected(const wlan_vdev* v) {
  const auto* bss = static_cast<const wlan_peer*>(v->bss_peer);
  return bss && bss->wal && (bss->wal->peer_flags & WAL_PEER_F_KEY_PROTECT);
}

uint32_t sec_hdr_len(const wlan_vdev* v) {
  const auto* bss = static_cast<const wlan_peer*>(v->bss_peer);
  if (bss && bss->wal && bss->wal->key) return wal_key_get_sec_hdr_len(bss->wal->key);
  return SEC_HDR_DEFAULT;
}

void rx_beacon(wlan_csa_offload_ctx* c, const uint8_t* f, uint32_t len) {
  c->last_bcn_us = cmnos_get_time_us64();
  if (cur_mhz(c->vdev) >= FIVE_GHZ_MHZ && !(wlan_get_le16(f + BCN_CAP) & CAP_SPECTRUM_MGMT)) return;
  const uint8_t* ie = f + BCN_ELEMENTS;
  const uint32_t n = len - BCN_ELEMENTS;
  const uint8_t* csa = find_elem(ie, n, EID_CSA);
  const uint8_t* ecsa = find_elem(ie, n, EID_ECSA);
  if (!csa && !ecsa) return;
  wlan_csa_offload_track(c, f, csa, ecsa, find_elem(ie, n, EID_WBCS), find_elem(ie, n, EID_WRAPPER));
}

void rx_action(wlan_csa_offload_ctx* c, const uint8_t* f, uint32_t len) {
  const bool prot = (f[1] & FC1_PROTECTED) != 0;
  if (prot != peer_protected(c->vdev)) {
    WLAN_MSG(MSG_LEGACY_LOW, "CSA offload: vdev %u action frame protection %u does not match the peer", c->vdev->id,
             prot ? 1 : 0);
    return;
  }
  uint32_t off = HDR_LEN;
  if (prot) off += sec_hdr_len(c->vdev);
  if (off > len || len - off < 2) return;
  const uint8_t* body = f + off;
  const uint32_t blen = len - off;
  if (body[0] == CAT_SPECTRUM && body[1] == ACT_CHAN_SWITCH) {
    if (blen < 4 || (uint32_t)body[3] + 2 > blen - 2) {
      WLAN_MSG(MSG_LEGACY_ERROR, "CSA offload: vdev %u channel switch action of %u bytes dropped", c->vdev->id, blen);
      return;
    }
    wlan_csa_offload_track(c, f, body + 2, nullptr, nullptr, nullptr);
  } else if (body[0] == CAT_PUBLIC && body[1] == ACT_CHAN_SWITCH && blen >= ECSA_BODY_MIN) {
    wlan_csa_offload_track(c, f, nullptr, body, nullptr, nullptr);
  }
}

void notif_handler(wlan_vdev* v, wlan_vdev_event* ev, void* arg) {
  auto* c = static_cast<wlan_csa_offload_ctx*>(arg);
  if (!c || !ev || !g_csa.enabled || c->vdev != v) return;
  switch (ev->code) {
    case WLAN_VDEV_EV_UP:
      if (!c->client_registered &&
          _offldmgr_register_nondata_offload(WLAN_CSA_OFFLOAD_CLIENT, wlan_csa_offload_mgmt_handler, g_csa.dev,
                                             WLAN_CSA_OFFLOAD_FRAME_MASK) == 0)
        c->client_registered = 1;
      break;
    case WLAN_VDEV_EV_DOWN:
    case WLAN_VDEV_EV_STOP:
      if (c->client_registered) {
        _offldmgr_deregister_nondata_offload(WLAN_CSA_OFFLOAD_CLIENT);
        c->client_registered = 0;
      }
      c->reported_chan = 0;
      break;
    case WLAN_VDEV_EV_START:
      if (c->state == WLAN_CSA_ST_REPORTED) {
        csa_pause(c);
        offldmgr_roam_set_scan_suspend(v->id, WLAN_CSA_OFFLOAD_ROAM_SCAN_SUSPEND, 0);
      }
      c->state = WLAN_CSA_ST_IDLE;
      break;
    default:
      break;
  }
}

bool send_event(wlan_csa_offload_ctx* c) {
  wmi_event_buf* ev = _WMI_AllocEvent(CSA_EVT_CLASS, WLAN_CSA_OFFLOAD_EVT_BYTES);
  if (!ev) ev = _WMI_AllocEvent(CSA_EVT_CLASS_SPARE, WLAN_CSA_OFFLOAD_EVT_BYTES);
  if (!ev) return false;
  wlan_put_le32(c->rec, CSA_TAG_EVENT << 16 | (WLAN_CSA_OFFLOAD_EVT_BYTES - 4));
  memcpy(wmi_event_payload(ev), c->rec, WLAN_CSA_OFFLOAD_EVT_BYTES);
  const int rc = wmi_event_send_or_free(ev, CSA_EVENTID, WLAN_CSA_OFFLOAD_EVT_BYTES);
  return rc == 0 || rc == WMI_SEND_HELD;
}

}  // namespace

void wlan_csa_offload_register_dev_ops(const wlan_csa_offload_dev_ops* ops) { g_csa_dev_ops = ops; }

uint32_t wlan_csa_offload_enabled(void) { return g_csa.enabled; }

int wlan_csa_offload_init(wlan_dev* dev, uint32_t count) {
  memset(&g_csa, 0, sizeof g_csa);
  g_csa.dev = dev;
  if (!count) return 0;
  g_csa.ctxs = static_cast<wlan_csa_offload_ctx*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, count * sizeof(wlan_csa_offload_ctx)));
  if (!g_csa.ctxs) {
    WLAN_MSG(MSG_LEGACY_ERROR, "CSA offload: no room for %u contexts", count);
    return -1;
  }
  memset(g_csa.ctxs, 0, count * sizeof(wlan_csa_offload_ctx));
  g_csa.count = count;
  return 0;
}

wlan_csa_offload_ctx* wlan_csa_offload_ctx_of(const wlan_vdev* vdev) {
  if (!vdev) return nullptr;
  for (uint32_t i = 0; i < g_csa.count; ++i)
    if (g_csa.ctxs[i].vdev == vdev) return &g_csa.ctxs[i];
  return nullptr;
}

void wlan_csa_offload_vdev_attach(wlan_vdev* vdev) {
  if (!vdev || wlan_csa_offload_ctx_of(vdev)) return;
  wlan_csa_offload_ctx* c = nullptr;
  for (uint32_t i = 0; i < g_csa.count && !c; ++i)
    if (!g_csa.ctxs[i].vdev) c = &g_csa.ctxs[i];
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "CSA offload: no context for vdev %u", vdev->id);
    return;
  }
  memset(c, 0, sizeof *c);
  c->vdev = vdev;
  cmnos_timer_setfn(&c->switch_timer, wlan_csa_offload_timer_cb, c);
  cmnos_timer_setfn(&c->flush_timer, wlan_csa_offload_flush_timer_cb, c);
  wlan_vdev_register_notif_handler(vdev, notif_handler, c);
}

void wlan_csa_offload_vdev_detach(wlan_vdev* vdev) {
  wlan_csa_offload_ctx* c = wlan_csa_offload_ctx_of(vdev);
  if (!c) return;
  (void)cmnos_timer_disarm(&c->switch_timer);
  (void)cmnos_timer_disarm(&c->flush_timer);
  cmnos_timer_done(&c->switch_timer);
  cmnos_timer_done(&c->flush_timer);
  if (c->client_registered) _offldmgr_deregister_nondata_offload(WLAN_CSA_OFFLOAD_CLIENT);
  wlan_vdev_unregister_notif_handler(vdev, notif_handler, c);
  memset(c, 0, sizeof *c);
}

void wlan_csa_offload_wmi_handler(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_RT);
  const wmitlv_array_entry* fixed = wmitlv_struc(tlvs, 0);
  if (!fixed) return;
  if (cmd_id == CSA_ENABLE_CMDID) {
    g_csa.enabled = wmitlv_word(fixed, CSA_ENABLE_W) == 1 ? 1 : 0;
    WLAN_MSG(MSG_LEGACY_HIGH, "CSA offload: enable %u", g_csa.enabled);
  } else if (cmd_id == CSA_VDEV_CMDID) {
    const uint32_t id = wmitlv_word(fixed, CSA_VDEV_W);
    wlan_dev* d = g_csa.dev;
    if (!d || id >= d->vdev_count || id >= WLAN_MAX_VDEVS || !wlan_vdev_in_use(d->vdevs[id]))
      WLAN_MSG(MSG_LEGACY_ERROR, "CSA offload: command for unknown vdev %u ignored", id);
  }
}

uint32_t wlan_csa_offload_mgmt_handler(void*, wal_peer*, offldmgr_mgmt_buf* buf) {
  if (!g_csa.enabled || !buf || !buf->frame || buf->len < HDR_LEN + FCS_LEN) return OFFLDMGR_NOT_MINE;
  const uint8_t* f = buf->frame;
  const uint32_t len = buf->len - FCS_LEN;
  if (f[0] & FC_TYPE_MASK) return OFFLDMGR_NOT_MINE;  // not a management frame
  wlan_csa_offload_ctx* c = ctx_of_bssid(f + ADDR2);
  if (!c) return OFFLDMGR_NOT_MINE;
  if (c->paused && c->state == WLAN_CSA_ST_IDLE) csa_unpause(c);
  if (f[0] == FC0_BEACON && len > BCN_MIN_LEN)
    rx_beacon(c, f, len);
  else if (f[0] == FC0_ACTION && len >= ACTION_MIN_LEN)
    rx_action(c, f, len);
  return OFFLDMGR_NOT_MINE;
}

void wlan_csa_offload_track(wlan_csa_offload_ctx* c, const uint8_t* frame, const uint8_t* csa, const uint8_t* ecsa,
                            const uint8_t* wbcs, const uint8_t* wrapper) {
  wlan_vdev* v = c->vdev;
  if (c->state == WLAN_CSA_ST_IDLE) {
    wlan_put_le32(c->rec + WLAN_CSA_REC_PRESENT, 0);
    memset(c->rec + WLAN_CSA_REC_CSA, 0, WLAN_CSA_REC_PRESENT - WLAN_CSA_REC_CSA);
    memset(c->rec + WLAN_CSA_REC_WRAPPER, 0, WLAN_CSA_REC_WRAPPER_MAX);
  }
  const uint8_t* ann = nullptr;
  if (ecsa && ecsa[1] == ECSA_LEN) {
    ann = ecsa;
  } else if (csa && csa[1] == CSA_LEN) {
    ann = csa;
  }
  if (c->state != WLAN_CSA_ST_IDLE) {
    WLAN_MSG(MSG_LEGACY_LOW, "CSA offload: vdev %u announcement in state %u ignored", v->id, c->state);
    diag_track(c);
    return;
  }
  if (!ann) {
    c->count = 0;
    diag_track(c);
    return;
  }
  c->stop_tx = ann[2] != 0 ? 1 : 0;
  if (ann == ecsa) {
    c->count = ann[5];
    c->new_chan = ann[4];
    memcpy(c->rec + WLAN_CSA_REC_ECSA, ann, 6);
    set_present(c, WLAN_CSA_PRESENT_ECSA);
  } else {
    c->count = ann[4];
    c->new_chan = ann[3];
    memcpy(c->rec + WLAN_CSA_REC_CSA, ann, 5);
    set_present(c, WLAN_CSA_PRESENT_CSA);
  }
  // The AP is leaving this channel: it may be scanned actively.
  const uint32_t mhz = cur_mhz(v);
  wlan_scan_mark_passive_chan_active(mhz, v->id);
  const uint64_t wait_us = (uint64_t)c->count * beacon_interval(v) * TU_US;
  c->switch_time_us = cmnos_get_time_us64() + wait_us;
  memcpy(c->rec + WLAN_CSA_REC_FC, frame, 4);
  memcpy(c->rec + WLAN_CSA_REC_ADDR1, frame + ADDR1, 6);
  memcpy(c->rec + WLAN_CSA_REC_ADDR2, frame + ADDR2, 6);

  const int32_t new_mhz = wlan_chan_to_freq(c->new_chan);
  const int32_t cur_chan = mhz ? wlan_freq_to_chan(mhz) : 0;
  if (new_mhz <= 0 || !wlan_scan_is_chan_supported((uint32_t)new_mhz) || c->count > WLAN_CSA_OFFLOAD_MAX_COUNT ||
      (int32_t)c->new_chan == cur_chan) {
    WLAN_MSG(MSG_LEGACY_ERROR, "CSA offload: vdev %u switch to channel %u in %u beacons refused", v->id, c->new_chan,
             c->count);
    diag_track(c);
    return;
  }
  if (wbcs && wbcs[1] + 2u == WBCS_BYTES) {
    memcpy(c->rec + WLAN_CSA_REC_WBCS, wbcs, WBCS_BYTES);
    set_present(c, WLAN_CSA_PRESENT_WBCS);
  }
  if (wrapper) {
    memcpy(c->rec + WLAN_CSA_REC_WRAPPER_HEAD, wrapper, wrapper[1] + 2u < WRAPPER_HEAD ? wrapper[1] + 2u : WRAPPER_HEAD);
    set_present(c, WLAN_CSA_PRESENT_WRAPPER);
    if (wrapper[1] <= WRAPPER_WHOLE_MAX) {
      memcpy(c->rec + WLAN_CSA_REC_WRAPPER, wrapper, wrapper[1] + 2u);
      set_present(c, WLAN_CSA_PRESENT_WRAPPER_WHOLE);
    } else {
      WLAN_MSG(MSG_LEGACY_HIGH, "CSA offload: vdev %u wrapper element of %u bytes not copied whole", v->id, wrapper[1]);
    }
  }
  if (c->count) {
    c->state = WLAN_CSA_ST_COUNTING;
    arm(&c->switch_timer, wait_us);
  } else {
    c->state = WLAN_CSA_ST_COUNT_ZERO;
    arm(&c->switch_timer, COUNT_ZERO_US);
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "CSA offload: vdev %u switch to channel %u in %u beacons (mode %u)", v->id, c->new_chan,
           c->count, c->stop_tx);
  if (c->stop_tx) {
    csa_pause(c);
    arm(&c->flush_timer, 0);
  }
  diag_track(c);
}

void wlan_csa_offload_flush_timer_cb(cmnos_timer*, void* arg) {
  auto* c = static_cast<wlan_csa_offload_ctx*>(arg);
  wlan_vdev* v = c ? c->vdev : nullptr;
  if (!v || !v->wal || !v->dev) return;
  if (wal_vdev_peers_sum_cnt8(v->wal->peer_head) == 0) return;
  wal_pdev* pdev = v->mac_id < WAL_MAX_MACS ? v->dev->wal_devs[v->mac_id] : nullptr;
  if (!pdev) return;
  (void)wal_pdev_suspend(pdev, 0, WLAN_CSA_OFFLOAD_PAUSE_MODULE, 0);
  (void)wal_pdev_resume(pdev, WLAN_CSA_OFFLOAD_PAUSE_MODULE);
}

void wlan_csa_offload_timer_cb(cmnos_timer*, void* arg) {
  auto* c = static_cast<wlan_csa_offload_ctx*>(arg);
  if (!c || !c->vdev) return;
  diag_timer(c);
  if (c->state != WLAN_CSA_ST_COUNTING && c->state != WLAN_CSA_ST_COUNT_ZERO) {
    WLAN_MSG(MSG_LEGACY_ERROR, "CSA offload: vdev %u switch timer in state %u", c->vdev->id, c->state);
    return;
  }
  if (c->state == WLAN_CSA_ST_COUNT_ZERO && cmnos_get_time_us64() - c->last_bcn_us < BCN_RECENT_US) {
    arm(&c->switch_timer, COUNT_ZERO_US);
    return;
  }
  if (offldmgr_roam_vdev_is_roam_started(c->vdev->id)) {
    arm(&c->switch_timer, ROAM_RETRY_US);
    return;
  }
  if (!send_event(c)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "CSA offload: vdev %u switch event not sent", c->vdev->id);
    return;
  }
  c->state = WLAN_CSA_ST_REPORTED;
  offldmgr_roam_set_scan_suspend(c->vdev->id, WLAN_CSA_OFFLOAD_ROAM_SCAN_SUSPEND, 1);
  c->reported_chan = c->new_chan;
}

namespace {
constexpr uint32_t csa_wmi_desc[] = {
    WMITLV_ROW(CSA_ENABLE_CMDID, WMITLV_STRUC(CSA_TAG_ENABLE, CSA_ENABLE_SIZE)),
    WMITLV_ROW(CSA_VDEV_CMDID, WMITLV_STRUC(CSA_TAG_VDEV, CSA_VDEV_SIZE),
               WMITLV_STRUC(CSA_TAG_VDEV_ARG, CSA_VDEV_ARG_SIZE)),
};
constexpr wmi_dispatch_entry csa_wmi_rows[] = {
    {wlan_csa_offload_wmi_handler, CSA_ENABLE_CMDID, 0},
    {wlan_csa_offload_wmi_handler, CSA_VDEV_CMDID, 0},
};
}  // namespace

WLAN_DATA wmi_dispatch_table wlan_csa_offload_dispatch_table =
    wmi_dispatch_table_of(csa_wmi_rows, WMI_DISPATCH_THREAD_RX, csa_wmi_desc);
