// Transmit beamforming, upper-MAC side (wlan_txbf.h).
#include "wlan/conn/wlan_txbf.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/datapath/rx/zn_wal_txbf.h"
#include "wlan/conn/conn_api.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

CMNOS_ASSERT_FILE("wlan_txbf");

namespace {

enum : uint32_t { TXBFEE_BLOCKER = 1, FILTER_OPEN = 0, FILTER_CLOSE = 1 };

WLAN_BSS uint8_t g_txbf_fwd;

constexpr uint32_t wlan_txbf_desc[] = {WMITLV_ROW(WMI_TXBF_CMDID, WMITLV_STRUC(WMITLV_TAG_TXBF_CMD, WMI_TXBF_CMD_SIZE))};
const wmi_dispatch_entry wlan_txbf_rows[] = {{wlan_txbf_wmi_cmd_handler, WMI_TXBF_CMDID, 0}};

bool is_zero(const uint8_t* a) {
  static const uint8_t z[6] = {};
  return memcmp(a, z, 6) == 0;
}

// Sub-command 19: the key id of every station peer (the table from row 1 on).
void set_sta_keyids(wlan_dev* d, uint32_t id) {
  const uint32_t n = wlan_peer_table_rows(d);
  for (uint32_t i = 1; i < n; ++i) {
    wlan_peer* p = wlan_peer_table_row(d, i);
    if (!p || is_zero(p->mac_addr) || !p->vdev || p->vdev->type != WLAN_VDEV_TYPE_STA) continue;
    wal_peer_key_set_keyid(p->wal, id);
  }
}

// Sub-command 21: the PHY's beamforming control field on every MAC.
void set_phy_ctrl(wlan_dev* d, uint32_t value) {
  for (uint32_t m = 0; m < d->mac_count && m < WAL_MAX_MACS; ++m)
    if (d->wal_devs[m]) wal_txbf_phy_ctrl_set(d->wal_devs[m], value);
}

}  // namespace

WLAN_DATA wmi_dispatch_table wlan_txbf_dispatch_table =
    wmi_dispatch_table_of(wlan_txbf_rows, WMI_DISPATCH_THREAD_RX, wlan_txbf_desc);

void wlan_txbf_register(void) {
  g_txbf_fwd = 0;
  _WMI_RegisterDispatchTable(&wlan_txbf_dispatch_table);
}

bool wlan_txbf_fwd_enabled(void) { return g_txbf_fwd != 0; }

void wlan_txbf_wmi_cmd_handler(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "txbf: command without its structure, ignored");
    return;
  }
  const uint32_t sub = wmitlv_word(e, WMI_TXBF_W_SUBCMD), value = wmitlv_word(e, WMI_TXBF_W_VALUE);
  if (sub == WLAN_TXBF_SUB_NONE) return;
  WLAN_MSG(MSG_LEGACY_MED, "txbf: sub-command %u value %#x", sub, value);
  wlan_dev* d = g_wlan_dev;
  switch (sub) {
    case WLAN_TXBF_SUB_FWD: g_txbf_fwd = value != 0; break;
    case WLAN_TXBF_SUB_STA_KEYID:
      if (d) set_sta_keyids(d, value & 0xff);
      break;
    case WLAN_TXBF_SUB_WAL_OP: break;  // the lower MAC has nothing to do for it
    case WLAN_TXBF_SUB_PHY_CTRL:
      if (d) set_phy_ctrl(d, value & 0xff);
      break;
    default: break;
  }
}

uint32_t wlan_txbf_find_vdev_by_addr(wlan_dev* d, const uint8_t* own, const uint8_t* bss, uint32_t* vdev_id) {
  if (!d || !own || !bss) return 0;
  for (uint32_t i = 0; i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (!v || wlan_vdev_is_free(v) || !(v->state_flags & WLAN_VDEV_ST_UP)) continue;
    const wlan_peer* b = static_cast<const wlan_peer*>(v->bss_peer);
    if (memcmp(v->mac_addr, own, 6) != 0 || !b || memcmp(b->mac_addr, bss, 6) != 0) continue;
    if (vdev_id) *vdev_id = v->id;
    return 1;
  }
  return 0;
}

void wlan_txbf_capture_h_handler(void*, const void* capture) {
  const wlan_txbf_capture* c = static_cast<const wlan_txbf_capture*>(capture);
  if (!c || !c->buf) return;
  if (c->len < WLAN_TXBF_CAPTURE_HDR_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "txbf: capture of %u bytes has no room for its header, dropped", c->len);
    return;
  }
  const uint32_t len = (c->len + 3) & ~3u;
  wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_4, len);
  if (!ev) {
    // The producer owns its buffer; the capture is lost, the host sees none.
    WLAN_MSG(MSG_LEGACY_ERROR, "txbf: no event buffer for a capture of %u bytes, dropped", len);
    return;
  }
  uint8_t* p = c->buf + c->offset;
  wlan_put_le32(p, wmitlv_hdr(WMITLV_TAG_TXBF_CAPTURE_EVENT, WLAN_TXBF_CAPTURE_HDR_BYTES));
  wlan_put_le32(p + 4, c->word0);
  wlan_put_le32(p + 8, c->word1);
  uint8_t* out = wmi_event_payload(ev);
  memcpy(out, p, c->len);
  memset(out + c->len, 0, len - c->len);
  (void)wmi_event_send_or_free(ev, WMI_TXBF_CAPTURE_EVENTID, len);
}

void wlan_txbf_wal_pdev_evt_handler(void*, wal_pdev_event* event, void*) { A_ASSERT(event); }

void wlan_txbf_vdev_notif_handler(wlan_vdev* vdev, wlan_vdev_event* ev, void*) {
  if (!vdev || !ev || !vdev->wal) return;
  if (ev->code == WLAN_TXBF_NOTIF_OPEN) {
    WLAN_MSG(MSG_LEGACY_MED, "txbf: vdev %u beamformee filter open", vdev->id);
    wal_txbf_update_txbfee_filter(vdev->wal, TXBFEE_BLOCKER, FILTER_OPEN);
  } else if (ev->code == WLAN_TXBF_NOTIF_CLOSE) {
    WLAN_MSG(MSG_LEGACY_MED, "txbf: vdev %u beamformee filter closed", vdev->id);
    wal_txbf_update_txbfee_filter(vdev->wal, TXBFEE_BLOCKER, FILTER_CLOSE);
  }
}
