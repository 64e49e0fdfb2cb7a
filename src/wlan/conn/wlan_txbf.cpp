// Transmit beamforming, upper-MAC side (wlan_txbf.h).
#include "wlan/conn/wlan_txbf.h"

#include <string.h>

#include "buf/buf_pool.h"
#include "buf/wlan_buf.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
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
WLAN_BSS uint32_t g_txbf_cbf_drops;

// The VHT MIMO control field, bytes 2-4 of a compressed report.
enum : uint32_t { CBF_MIMO_OFF = 2, CBF_MIMO_BYTES = 3, CBF_ACTION_LEAD = 4, CBF_NDP_HDR = 24, VDEV_BF_ACTIVE = 1 };
constexpr wlan_field32 MIMO_NC = {0, 3}, MIMO_NR = {3, 3}, MIMO_WIDTH = {6, 2}, MIMO_MU = {11, 1};
// Bits 6-8 of a channel-vector entry's info word: the Nr index.
constexpr wlan_field32 CV_INFO_NR = {6, 3};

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
  g_txbf_cbf_drops = 0;
  _WMI_RegisterDispatchTable(&wlan_txbf_dispatch_table);
  if (wlan_unit_test_register(WLAN_TXBF_UT_MODULE, wlan_txbf_unit_test) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "txbf: unit-test module %u not registered", WLAN_TXBF_UT_MODULE);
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

// ---- compressed feedback ---------------------------------------------------------------------

namespace {

// The buffers of a report not stored: back to their ring unless the caller
// keeps them.
void cbf_give_back(buf_pool_chain* chain, uint32_t keep) {
  if (!keep && chain->head) wlan_buf_rx_chain_free(chain);
}

// The peer waits for no feedback any more.
void cbf_rx_reset(wal_peer* peer) {
  if (peer) peer->txbf_fb_outstanding = 0;
}

uint32_t cbf_drop(buf_pool_chain* chain, uint32_t keep, bool counted, wal_peer* peer) {
  if (counted) {
    ++g_txbf_cbf_drops;
    cbf_rx_reset(peer);
  }
  cbf_give_back(chain, keep);
  cmnos_rmutex_unlock(&g_wal_txbf_cv_pool.lock2);
  return WLAN_TXBF_CBF_DROPPED;
}

}  // namespace

uint32_t wlan_txbf_cbf_drops(void) { return g_txbf_cbf_drops; }

uint32_t wlan_txbf_cbf_recv(uint32_t su_life, uint32_t mu_life, wlan_vdev* vdev, buf_pool_chain* chain, uint32_t kind,
                            uint32_t keep) {
  if (!chain || !chain->head) return WLAN_TXBF_CBF_DROPPED;
  if (!vdev || !vdev->wal) {
    cbf_give_back(chain, keep);
    return WLAN_TXBF_CBF_DROPPED;
  }
  wal_vdev* wv = vdev->wal;
  const wlan_peer* bss = static_cast<const wlan_peer*>(vdev->bss_peer);
  wal_peer* peer = bss ? bss->wal : nullptr;
  cmnos_rmutex_lock(&g_wal_txbf_cv_pool.lock2);
  if (kind != WLAN_TXBF_CBF_ACTION && kind != WLAN_TXBF_CBF_NDP) {
    WLAN_MSG(MSG_LEGACY_ERROR, "txbf: feedback of kind %u dropped", kind);
    return cbf_drop(chain, keep, false, peer);
  }
  if (kind == WLAN_TXBF_CBF_ACTION && !(wv->txbf_vflags & VDEV_BF_ACTIVE))
    return cbf_drop(chain, keep, false, peer);
  const wlan_buf_desc* first = chain->head;
  const uint32_t lead = kind == WLAN_TXBF_CBF_ACTION ? CBF_ACTION_LEAD : CBF_NDP_HDR;
  if (!first->data || first->length < lead + CBF_MIMO_OFF + CBF_MIMO_BYTES) {
    WLAN_MSG(MSG_LEGACY_ERROR, "txbf: feedback of %u bytes too short for its report, dropped", first->length);
    return cbf_drop(chain, keep, false, peer);
  }
  if (!peer) {
    WLAN_MSG(MSG_LEGACY_ERROR, "txbf: vdev %u has no BSS peer for its feedback, dropped", vdev->id);
    return cbf_drop(chain, keep, false, peer);
  }
  const uint8_t* report = first->data + lead;
  const uint32_t len = first->length - lead;
  const uint32_t id = wal_get_cv(wv->pdev, len);
  if (id >= WAL_TXBF_CV_NONE) return cbf_drop(chain, keep, true, peer);
  const uint32_t mimo = wlan_get_le16(report + CBF_MIMO_OFF) | (uint32_t)report[CBF_MIMO_OFF + 2] << 16;
  const uint32_t mu = MIMO_MU.get(mimo);
  if ((mu_life & 0xff) == 0 && mu) {
    wal_free_cv(wv->pdev, id);
    return cbf_drop(chain, keep, true, peer);
  }
  wal_txbf_cv_desc* cv = wal_txbf_cv_desc_of(id);
  A_ASSERT(cv && cv->buf);
  const uint32_t nc = MIMO_NC.get(mimo), nr = MIMO_NR.get(mimo), width = MIMO_WIDTH.get(mimo);
  uint32_t info = 0;
  info = WAL_TXBF_INFO_B0.put(info, kind);
  info = WAL_TXBF_INFO_MU.put(info, mu);
  info = WAL_TXBF_INFO_NSS.put(info, nc & 3);
  info = WAL_TXBF_INFO_CLASS.put(info, width);
  info = CV_INFO_NR.put(info, nr);
  cv->info = info;
  cv->busy = 0;
  wal_txbf_peer_set_nc(peer, nc);
  cv->expiry = (uint8_t)(cmnos_get_time_ms() + (mu ? mu_life : su_life));
  // The report, over the chain's buffers, up to the entry's size.
  uint32_t off = 0;
  uint32_t left = chain->count ? chain->count : 64;  // a chain without its count: a bounded walk
  wlan_buf_desc* d = chain->head;
  while (d && left--) {
    wlan_buf_desc* next = d->link;
    const uint8_t* src = d == first ? report : d->data;
    uint32_t n = d == first ? len : d->length;
    if (!src) n = 0;
    if (off + n > WLAN_TXBF_CBF_MAX_BYTES) {
      WLAN_MSG(MSG_LEGACY_ERROR,
               "wlan_txbf_cbf_recv:Buff len is more than remote buff size buf_len = %x offset = %x\n", n, off);
      n = WLAN_TXBF_CBF_MAX_BYTES - off;
    }
    memcpy(cv->buf + off, src, n);
    off += n;
    if (!keep) wlan_buf_rxbuf_requeue(d);
    d = next;
  }
  if (!keep) chain->head = chain->tail = nullptr, chain->count = 0;
  cv->len = (uint16_t)off;
  uint32_t ret = WLAN_TXBF_CBF_STORED;
  if (wal_push_cv(peer, id) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "txbf: peer has no free slot for CV %u, released", id);
    wal_free_cv(wv->pdev, id);
    ret = WLAN_TXBF_CBF_DROPPED;
  } else if (WAL_TXBF_INFO_B0.get(info)) {
    rate_node* node = nullptr;
    rate_vdev_ctxt* vc = nullptr;
    if (rc_lookup_peer(peer, &node, &vc) && node) rc_set_txbf_cfg(node, nc, width, mu);
  }
  cbf_rx_reset(peer);
  cmnos_rmutex_unlock(&g_wal_txbf_cv_pool.lock2);
  return ret;
}

// ---- unit test -----------------------------------------------------------------------------------

void wlan_txbf_unit_test(uint32_t argc, const uint32_t* args, uint8_t, uint32_t) {
  wlan_dev* d = g_wlan_dev;
  if (!d || !argc || !args) {
    WLAN_MSG(MSG_LEGACY_ERROR, "txbf: unit test without its value, ignored");
    return;
  }
  const uint32_t value = args[0];
  WLAN_MSG(MSG_LEGACY_MED, "txbf: unit test value %u", value);
  for (uint32_t i = 0; i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (!wlan_vdev_in_use_started(v) || !(v->state_flags & WLAN_VDEV_ST_UP) || v->type != WLAN_VDEV_TYPE_STA) continue;
    if (!v->bss_peer || !v->wal || !(v->wal->txbf_vflags & VDEV_BF_ACTIVE)) continue;
    wal_txbf_set_sounding(v->wal, value);
  }
}
