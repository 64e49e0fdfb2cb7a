// Beacon and probe-response template offload.
//
// The host gives each beaconing vdev a beacon template (0x7003) and a
// probe-response template (0x7007). At every software beacon alert the
// beacon is built from the template into one reused frame buffer: the part
// up to the template's TIM element, a fresh TIM element from the access
// point's power save (with the DTIM count kept here), the rest of the
// template behind its own TIM (with the Quiet element of an announced quiet
// period before it), the P2P element of a group owner; then the
// header gets the vdev's BSSID and the next 11-bit sequence number and the
// frame goes on the beacon queue (18). Probe requests of offload client 7
// are answered from the probe-response template on queue 19. The first
// beacon and the first probe-response completion after a template update
// go to the host (0x7004, 0x7005). A context lives until the vdev goes down;
// with frames still out, the last completion releases it.
//
// Every offset and length the host sends is bounded by the template and by
// the byte array it came in; a template that does not fit is refused with a
// log, and so is a template for one vdev more than the pools were sized for.
#include "wlan/offload/wlan_beacon_tx_offload.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_phy_dev_suspend.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/wlan_quiet_ie_ap.h"
#include "os/cmnos_thread.h"

CMNOS_ASSERT_FILE("wlan_beacon_tx_offload");

WLAN_BSS beacon_tx_offload_module g_bto;

namespace {
WLAN_BSS wlan_bto_ops g_bto_ops;

constexpr uint32_t kMaxVdevIds = 32;
constexpr uint8_t kEidSsid = 0, kEidTim = 5, kEidVendor = 221;
constexpr uint8_t kFcBeacon = 0x80, kFcProbeRsp = 0x50, kFcSubtypeMask = 0xfc, kFcProbeReq = 0x40;
constexpr uint32_t kAddr1 = 4, kAddr2 = 10, kAddr3 = 16, kSeqCtl = 22;
constexpr uint32_t kTuUs = 1024, kCsaGuardUs = 10000, kBintvalDefault = 100;
constexpr uint32_t kMhz24Limit = 3000;
constexpr uint32_t kTimMax = 2 + 255;  // the largest element
constexpr uint32_t kNoaAttrMax = 5 + 13 * 4;  // id, length, index, CTWindow, four descriptors
constexpr uint8_t kP2pOui[4] = {0x50, 0x6f, 0x9a, 0x09};
constexpr uint8_t kWpsOui[4] = {0x00, 0x50, 0xf2, 0x04};

uint32_t bintval_tu(const wlan_vdev* v) {
  const uint32_t bi = v->chan && v->chan->bintval ? v->chan->bintval : v->bintval;
  return bi ? bi : kBintvalDefault;
}
uint32_t vdev_mhz(const wlan_vdev* v) { return v->chan ? v->chan->mhz : 0; }
const uint8_t* vdev_bssid(const wlan_vdev* v) { return v->chan ? v->chan->bssid : v->mac_addr; }
beacon_tx_offload_ctxt* ctxt_of(const wlan_vdev* v) { return v ? v->bcn_tx_offload : nullptr; }
wlan_vdev* vdev_of_id(uint32_t id) {
  wlan_vdev* v = g_wlan_dev && id < kMaxVdevIds ? wlan_vdev_find_vdev(g_wlan_dev, id) : nullptr;
  return wlan_vdev_in_use(v) ? v : nullptr;
}
wlan_vdev* vdev_of_ctxt(const beacon_tx_offload_ctxt* c) { return c ? vdev_of_id(c->vdev_id) : nullptr; }
bool beaconing(const wlan_vdev* v) { return v->type == WLAN_VDEV_TYPE_IBSS || v->type == WLAN_VDEV_TYPE_AP; }
bool bcn_tx_on(const wlan_vdev* v) { return v->wal && (v->wal->flags & BTO_WAL_VDEV_F_BCN_TX); }
// The MAC is on the vdev's channel and awake.
bool on_channel(const wlan_vdev* v) {
  if (!v->wal) return false;
  wal_pdev* pdev = wal_vdev_get_pdev(v->wal);
  if (!pdev || wal_pdev_is_suspended(pdev)) return false;
  uint32_t chan = 0;
  (void)wal_pdev_get_stat(pdev, WAL_PDEV_STAT_CHAN, &chan);
  return (chan & 0xffff) == vdev_mhz(v);
}
uint16_t next_seq(wlan_vdev* v) {
  const uint16_t s = (uint16_t)(v->mgmt_seq % BTO_SEQ_MOD);
  v->mgmt_seq = (uint16_t)((s + 1) % BTO_SEQ_MOD);
  return s;
}

// ---- contexts and pools ----

void* pool_take(pool_ctxt* p) { return p ? _pool_alloc(p) : nullptr; }
void pool_give(pool_ctxt* p, void* node) {
  if (p && node) _pool_free(p, node);
}

void ctxt_release(wlan_vdev* v) {
  beacon_tx_offload_ctxt* c = ctxt_of(v);
  if (!c) return;
  if (c->bcn_buf) wlan_buf_recycle_buffers(c->bcn_buf);
  pool_give(g_bto.tmpl_pool, c->bcn_tmpl);
  pool_give(g_bto.tmpl_pool, c->prb_tmpl);
  for (beacon_tx_offload_notif* n = c->notif_head; n;) {
    beacon_tx_offload_notif* next = n->next;
    pool_give(g_bto.notif_pool, n);
    n = next;
  }
  if (beacon_tx_offload_p2p_ie* p = v->id < kMaxVdevIds ? g_bto.p2p[v->id] : nullptr) {
    pool_give(g_bto.p2p_ie_pool, p->bytes);
    pool_give(g_bto.p2p_rec_pool, p);
    g_bto.p2p[v->id] = nullptr;
  }
  pool_give(g_bto.ctxt_pool, c);
  v->bcn_tx_offload = nullptr;
  WLAN_MSG(MSG_LEGACY_HIGH, "beacon offload: vdev %u context released", v->id);
}

void probe_req_register(void);

// The vdev's context, made on its first template command; null (logged)
// when the pools hold no set for one more vdev.
beacon_tx_offload_ctxt* ctxt_get(wlan_vdev* v) {
  if (beacon_tx_offload_ctxt* c = ctxt_of(v)) return c;
  auto* c = static_cast<beacon_tx_offload_ctxt*>(pool_take(g_bto.ctxt_pool));
  uint8_t* prb = c ? static_cast<uint8_t*>(pool_take(g_bto.tmpl_pool)) : nullptr;
  if (!c || !prb) {
    pool_give(g_bto.ctxt_pool, c);
    ++g_bto.refused;
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: no context for vdev %u (pools sized for %u vdevs), refused", v->id,
             g_bto.n);
    return nullptr;
  }
  memset(c, 0, sizeof *c);
  c->vdev_id = v->id;
  c->flags = BTO_F_BCN_BUF_FREE;
  c->last_code = BTO_CODE_FAILED;
  c->prb_tmpl = prb;
  c->bcn_done = {_wlan_beacon_tx_offload_beacon_done, c};
  c->prb_done = {_wlan_probrsp_tx_offload_done, c};
  v->bcn_tx_offload = c;
  probe_req_register();
  return c;
}

// Releases the context once nothing is out and a release was asked for;
// a vdev delete that waited for it then completes.
void release_if_idle(beacon_tx_offload_ctxt* c) {
  if (c->outstanding || !c->free_pending) return;
  wlan_vdev* v = vdev_of_ctxt(c);
  if (!v) return;
  ctxt_release(v);
  if (v->delete_deferred && g_bto_ops.vdev_delete_conf) g_bto_ops.vdev_delete_conf(v);
}

// ---- host events ----

int send_status_event(uint32_t id, uint32_t tag, uint32_t vdev_id, uint32_t status) {
  wmi_event_buf* ev = _WMI_AllocEvent(3, WMI_OFFLOAD_TX_STATUS_EVENT_LEN);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: no event buffer for 0x%x of vdev %u", id, vdev_id);
    return WMI_EVT_NO_BUFFER;
  }
  wmi_tlv_writer w = {wmi_event_payload(ev), WMI_OFFLOAD_TX_STATUS_EVENT_LEN};
  w.tlv(tag, 8);
  w.u32(vdev_id);
  w.u32(status);
  (void)wmi_event_send_or_free(ev, id, WMI_OFFLOAD_TX_STATUS_EVENT_LEN);
  return WMI_EVT_BUILT;
}

// ---- beacon stall ----

// `why`: 1 alerts without a completion, 2 consecutive send failures.
void beacon_stall(const wlan_vdev* v, uint32_t why) {
  WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: beacon stall on vdev %u (reason %u), tolerate %u", v->id, why,
           g_bto.stall.tolerate);
  if (!g_bto.stall.tolerate) cmnos_assert(cmnos_assert_file_, "_wlan_beacon_tx_offload_handle_beacon", __LINE__);
  ++g_bto.stall.count;
}

// ---- the WMI commands ----

// The byte array of entry `i`: its bytes and how many the host sent.
const uint8_t* byte_array(void* tlvs, uint32_t i, uint32_t* n) {
  const wmitlv_array_entry* e = wmitlv_entry(tlvs, i);
  *n = e && e->ptr ? e->count : 0;
  return e ? static_cast<const uint8_t*>(e->ptr) : nullptr;
}

wlan_vdev* template_vdev(uint32_t cmd, uint32_t id) {
  wlan_vdev* v = vdev_of_id(id);
  if (!v || v->type == WLAN_VDEV_TYPE_STA) {
    ++g_bto.refused;
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: 0x%x for vdev %u (%s), refused", cmd, id, v ? 1u : 0u);
    return nullptr;
  }
  if (!g_bto.n) {
    ++g_bto.refused;
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: 0x%x for vdev %u without beacon offload, refused", cmd, id);
    return nullptr;
  }
  return v;
}

// A beacon template is usable when it holds its header and fixed fields,
// its TIM element lies inside it (unless the vdev is an IBSS, whose
// template goes out whole) and its CSA counters lie inside it.
bool bcn_tmpl_ok(const wlan_vdev* v, const uint8_t* t, uint32_t len, uint32_t tim, uint32_t csa, uint32_t ecsa) {
  if (len < BTO_MGMT_HDR_BYTES + BTO_BCN_FIXED_BYTES || len > BTO_TMPL_BYTES) return false;
  if (csa >= len || ecsa >= len || csa > 0xff || ecsa > 0xff) return false;
  if (v->type == WLAN_VDEV_TYPE_IBSS) return true;
  if (tim < BTO_MGMT_HDR_BYTES + BTO_BCN_FIXED_BYTES || tim > len - 2) return false;
  return t[tim] == kEidTim && t[tim + 1] <= len - tim - 2;
}

void bcn_tmpl_cmd(void* tlvs) {
  const wmitlv_array_entry* f = wmitlv_struc(tlvs, 0);
  if (!f) return;
  const uint32_t id = wmitlv_word(f, WMI_BCN_TMPL_W_VDEV_ID), tim = wmitlv_word(f, WMI_BCN_TMPL_W_TIM_OFFSET),
                 len = wmitlv_word(f, WMI_BCN_TMPL_W_LEN), csa = wmitlv_word(f, WMI_BCN_TMPL_W_CSA_OFFSET),
                 ecsa = wmitlv_word(f, WMI_BCN_TMPL_W_ECSA_OFFSET);
  wlan_vdev* v = template_vdev(WMI_BCN_TMPL_CMDID, id);
  if (!v) return;
  uint32_t have = 0;
  const uint8_t* t = byte_array(tlvs, 2, &have);
  if (!t || len > have || !bcn_tmpl_ok(v, t, len, tim, csa, ecsa)) {
    ++g_bto.refused;
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: vdev %u beacon template of %u bytes (%u sent), TIM at %u refused", id,
             len, have, tim);
    return;
  }
  beacon_tx_offload_ctxt* c = ctxt_get(v);
  if (!c) return;
  c->free_pending = 0;
  if (!c->bcn_tmpl) c->bcn_tmpl = static_cast<uint8_t*>(pool_take(g_bto.tmpl_pool));
  if (!c->bcn_buf) {
    c->bcn_buf = wlan_buf_get_mgmt_buffer(BTO_BUF_FLAGS_BCN, 0);
    if (c->bcn_buf) c->bcn_buf_data = c->bcn_buf->data;
  }
  if (!c->bcn_tmpl || !c->bcn_buf) {
    ++g_bto.refused;
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: vdev %u no beacon buffers (%u %u), refused", id, c->bcn_tmpl ? 1u : 0u,
             c->bcn_buf ? 1u : 0u);
    return;
  }
  c->vdev_id = v->id;
  c->tim_offset = tim;
  c->bcn_len = len;
  c->last_code = BTO_CODE_FAILED;
  c->csa_offset = (uint8_t)csa;
  c->ecsa_offset = (uint8_t)ecsa;
  memcpy(c->bcn_tmpl, t, len);
  c->report_bcn_status = 1;
  v->bcn_tmpl_rcvd = 1;
}

void prb_tmpl_cmd(void* tlvs) {
  const wmitlv_array_entry* f = wmitlv_struc(tlvs, 0);
  if (!f) return;
  const uint32_t id = wmitlv_word(f, WMI_PRB_TMPL_W_VDEV_ID), len = wmitlv_word(f, WMI_PRB_TMPL_W_LEN);
  wlan_vdev* v = template_vdev(WMI_PRB_TMPL_CMDID, id);
  if (!v) return;
  uint32_t have = 0;
  const uint8_t* t = byte_array(tlvs, 2, &have);
  if (!t || len > have || len > BTO_TMPL_BYTES || len < BTO_MGMT_HDR_BYTES + BTO_BCN_FIXED_BYTES) {
    ++g_bto.refused;
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: vdev %u probe-response template of %u bytes (%u sent) refused", id, len,
             have);
    return;
  }
  beacon_tx_offload_ctxt* c = ctxt_get(v);
  if (!c) return;
  c->free_pending = 0;
  memcpy(c->prb_tmpl, t, len);
  c->prb_len = len;
  c->report_prb_status = 1;
  c->prb_sent = 1;
  c->prb_flags = BTO_PRB_TMPL_PRESENT | BTO_PRB_ANSWER;
  v->bcn_tmpl_rcvd = 1;
}

void bcn_ctrl_cmd(void* tlvs) {
  const wmitlv_array_entry* f = wmitlv_struc(tlvs, 0);
  if (!f) return;
  const uint32_t id = wmitlv_word(f, WMI_BCN_OFFLOAD_CTRL_W_VDEV_ID), op = wmitlv_word(f, WMI_BCN_OFFLOAD_CTRL_W_OP);
  wlan_vdev* v = vdev_of_id(id);
  beacon_tx_offload_ctxt* c = ctxt_of(v);
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: control %u for vdev %u without context ignored", op, id);
    return;
  }
  switch (op) {
    case 0:
    case 1: (void)wal_vdev_set_param(v->wal, BTO_VDEV_PARAM_BCN_TX, op); break;
    case 2: c->flags = (uint8_t)(c->flags & ~BTO_F_HOST_ALERTS); break;
    case 3: c->flags |= BTO_F_HOST_ALERTS; break;
    default: WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: control %u of vdev %u ignored", op, id); break;
  }
}

void p2p_ie_cmd(void* tlvs) {
  const wmitlv_array_entry* f = wmitlv_struc(tlvs, 0);
  if (!f) return;
  const uint32_t id = wmitlv_word(f, WMI_P2P_GO_BCN_IE_W_VDEV_ID), len = wmitlv_word(f, WMI_P2P_GO_BCN_IE_W_LEN);
  wlan_vdev* v = template_vdev(WMI_P2P_GO_SET_BEACON_IE_CMDID, id);
  if (!v) return;
  uint32_t have = 0;
  const uint8_t* b = byte_array(tlvs, 1, &have);
  if ((len && !b) || len > have || len > BTO_P2P_IE_BYTES) {
    ++g_bto.refused;
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: vdev %u P2P element of %u bytes (%u sent) refused", id, len, have);
    return;
  }
  beacon_tx_offload_p2p_ie*& p = g_bto.p2p[v->id];
  if (!p) {
    auto* r = static_cast<beacon_tx_offload_p2p_ie*>(pool_take(g_bto.p2p_rec_pool));
    auto* bytes = r ? static_cast<uint8_t*>(pool_take(g_bto.p2p_ie_pool)) : nullptr;
    if (!bytes) {
      pool_give(g_bto.p2p_rec_pool, r);
      ++g_bto.refused;
      WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: no P2P element record for vdev %u, refused", id);
      return;
    }
    r->bytes = bytes;
    p = r;
  }
  p->vdev_id = v->id;
  p->len = (uint16_t)len;
  if (len) memcpy(p->bytes, b, len);
  v->bcn_tmpl_rcvd = 1;
}

constexpr uint32_t kWmiDesc[] = {
    WMITLV_ROW(WMI_BCN_TMPL_CMDID, WMITLV_STRUC(WMITLV_TAG_BCN_TMPL_CMD, WMI_BCN_TMPL_CMD_SIZE),
               WMITLV_STRUC(WMITLV_TAG_BCN_PRB_INFO, WMI_BCN_PRB_INFO_SIZE), WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_BCN_TMPL_ELEM_A_SIZE),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_BCN_TMPL_ELEM_B_SIZE)),
    WMITLV_ROW(WMI_PRB_TMPL_CMDID, WMITLV_STRUC(WMITLV_TAG_PRB_TMPL_CMD, WMI_PRB_TMPL_CMD_SIZE),
               WMITLV_STRUC(WMITLV_TAG_BCN_PRB_INFO, WMI_BCN_PRB_INFO_SIZE), WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, WMI_BCN_TMPL_ELEM_B_SIZE)),
    WMITLV_ROW(WMI_BCN_OFFLOAD_CTRL_CMDID,
               WMITLV_STRUC(WMITLV_TAG_BCN_OFFLOAD_CTRL_CMD, WMI_BCN_OFFLOAD_CTRL_CMD_SIZE)),
    WMITLV_ROW(WMI_P2P_GO_SET_BEACON_IE_CMDID,
               WMITLV_STRUC(WMITLV_TAG_P2P_GO_SET_BEACON_IE_CMD, WMI_P2P_GO_SET_BEACON_IE_CMD_SIZE),
               WMITLV_VAR(WMITLV_TAG_ARRAY_BYTE, 1)),
};
constexpr wmi_dispatch_entry kWmiRows[] = {
    {_wmi_beacon_tx_offload_hdlr, WMI_BCN_TMPL_CMDID, 0},
    {_wmi_beacon_tx_offload_hdlr, WMI_PRB_TMPL_CMDID, 0},
    {_wmi_beacon_tx_offload_hdlr, WMI_BCN_OFFLOAD_CTRL_CMDID, 0},
    {_wmi_beacon_tx_offload_hdlr, WMI_P2P_GO_SET_BEACON_IE_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table g_bto_wmi_table = wmi_dispatch_table_of(kWmiRows, WMI_DISPATCH_THREAD_RX, kWmiDesc);
WLAN_BSS uint32_t g_bto_wmi_registered;

// ---- beacon formation ----

// For each CSA counter of the template with 1 to 254 beacons to go, the
// lower-MAC vdev learns when the switch happens.
void csa_update(wlan_vdev* v, const beacon_tx_offload_ctxt* c) {
  const uint8_t offs[2] = {c->csa_offset, c->ecsa_offset};
  for (uint8_t o : offs) {
    if (!o || o >= c->bcn_len) continue;
    const uint8_t n = c->bcn_tmpl[o];
    if (n < 1 || n > 254 || !wal_vdev_has_tsf(v->wal)) continue;
    v->wal->bcn_csa_switch_tsf =
        wal_vdev_get_tsf64(v->wal) + (uint64_t)n * bintval_tu(v) * kTuUs + kCsaGuardUs;
  }
}

// Builds the beacon into the context's frame buffer: its length, 0 when it
// does not fit. *group is set when the TIM says group traffic is buffered.
uint32_t beacon_form(wlan_vdev* v, beacon_tx_offload_ctxt* c, bool* group) {
  wlan_buf_desc* b = c->bcn_buf;
  b->data = c->bcn_buf_data;
  b->length = 0;
  const uint32_t cap = b->capacity < BTO_FRAME_MAX ? b->capacity : BTO_FRAME_MAX;
  uint8_t* out = b->data;
  const uint8_t* t = c->bcn_tmpl;
  uint32_t n = 0;
  *group = false;
  if (v->type == WLAN_VDEV_TYPE_IBSS) {
    if (c->bcn_len > cap) return 0;
    memcpy(out, t, c->bcn_len);
    n = c->bcn_len;
  } else {
    const uint32_t tim = c->tim_offset, tim_len = t[tim + 1];
    const uint32_t rest_at = tim + 2 + tim_len, rest = c->bcn_len - rest_at;
    if (tim > cap) return 0;
    memcpy(out, t, tim);
    n = tim;
    if (g_bto_ops.create_tim) {
      uint8_t el[kTimMax];
      const uint32_t l = g_bto_ops.create_tim(v, el, sizeof el);
      if (l > sizeof el || l > cap - n) return 0;
      if (l >= 5) *group = (el[4] & 1) != 0;
      memcpy(out + n, el, l);
      n += l;
    }
    // An announced quiet period of the access point.
    uint8_t quiet[WLAN_QUIET_IE_LEN];
    if (const uint32_t l = wlan_quiet_ie_ap_beacon_element(v, quiet, sizeof quiet)) {
      if (l > cap - n) return 0;
      memcpy(out + n, quiet, l);
      n += l;
    }
    if (rest > cap - n) return 0;
    memcpy(out + n, t + rest_at, rest);
    n += rest;
  }
  // A group owner's P2P element.
  const beacon_tx_offload_p2p_ie* p = v->id < kMaxVdevIds ? g_bto.p2p[v->id] : nullptr;
  if (p && p->len && v->subtype == WLAN_VDEV_SUBTYPE_P2P_GO) {
    if (p->len > cap - n) return 0;
    memcpy(out + n, p->bytes, p->len);
    const uint32_t el = n;
    n += p->len;
    // Its Notice-of-Absence attribute goes at the end of the element, whose
    // length grows by the attribute's; only a single element can take it.
    if (g_bto_ops.noa_attr && p->len >= 2 && p->bytes[1] + 2u == p->len) {
      uint8_t attr[kNoaAttrMax];
      const uint32_t l = g_bto_ops.noa_attr(v, attr, sizeof attr);
      if (l && l <= sizeof attr && l <= cap - n && out[el + 1] + l <= 255u) {
        memcpy(out + n, attr, l);
        out[el + 1] = (uint8_t)(out[el + 1] + l);
        n += l;
      } else if (l) {
        WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: vdev %u NoA attribute of %u bytes does not fit", v->id, l);
      }
    }
  }
  // The header: a beacon from the vdev's BSS with the next sequence number.
  out[0] = kFcBeacon;
  out[1] = 0;
  out[2] = out[3] = 0;
  memcpy(out + kAddr3, vdev_bssid(v), 6);
  wlan_put_le16(out + kSeqCtl, (uint16_t)(next_seq(v) << 4));
  b->length = (uint16_t)n;
  return n;
}

void beacon_send_failed(wlan_vdev* v) {
  ++g_bto.send_failures;
  WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: vdev %u beacon not sent (%u in a row)", v->id, g_bto.send_failures);
  if (g_bto.send_failures > BTO_STALL_FAILURES) beacon_stall(v, 2);
}

void beacon_one(wlan_vdev* v) {
  beacon_tx_offload_ctxt* c = ctxt_of(v);
  // 1. The vdev's beacons go out only on its channel on an awake MAC.
  if (!on_channel(v)) {
    WLAN_PRINTF(MSG_LEGACY_MED, "BEACON TX ignored, vdev id:%x, mac_id:%x, bcn_tx_paused:%x, pdev_id:%x, on_chan = %x",
                (unsigned)v->id, (unsigned)v->mac_id, 0u, (unsigned)v->mac_id, 0u);
    return;
  }
  // 2. Only with a beacon template, the lower MAC's beacons on, no release asked.
  if (!c || !c->bcn_tmpl || !c->bcn_len || !c->bcn_buf || !bcn_tx_on(v) || c->free_pending) return;
  // 3. The channel-switch time of the template's counters.
  csa_update(v, c);
  // 4. The previous beacon is still out: count the alert, look for a stall.
  if (!(c->flags & BTO_F_BCN_BUF_FREE)) {
    ++c->alerts;
    const uint32_t bi_ms = 5 * bintval_tu(v) * kTuUs / 1000;
    const uint32_t limit = bi_ms > BTO_STALL_MIN_MS ? bi_ms : (uint32_t)BTO_STALL_MIN_MS;
    if (c->alerts > BTO_STALL_ALERTS && cmnos_get_time_ms() - c->last_bcn_ms > limit) beacon_stall(v, 1);
    return;
  }
  // 5. A BSS peer being deleted sends nothing. An access point whose host
  // made no BSS peer sends from its own peer on the MAC.
  wlan_peer* bss = static_cast<wlan_peer*>(v->bss_peer);
  if (!bss && v->mac_id < 2) bss = static_cast<wlan_peer*>(v->self_peers[v->mac_id]);
  if (!bss || (bss->delete_flags & WLAN_PEER_DEL_DELETED)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: vdev %u has no BSS peer (%u)", v->id, bss ? 1u : 0u);
    beacon_send_failed(v);
    return;
  }
  // 6-10. The beacon.
  bool group = false;
  if (!beacon_form(v, c, &group)) {
    ++g_bto.refused;
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: vdev %u beacon exceeds %u bytes, not sent", v->id,
             (uint32_t)BTO_FRAME_MAX);
    beacon_send_failed(v);
    return;
  }
  // 11. On the beacon queue; the buffer stays ours for the next beacon.
  wal_tx_desc_set(c->bcn_buf, WAL_TX_DESC_LOCAL | WAL_TX_DESC_KEEP);
  const uint32_t rate = v->bcn_rate_flag && vdev_mhz(v) < kMhz24Limit && v->type == WLAN_VDEV_TYPE_AP &&
                                v->subtype != WLAN_VDEV_SUBTYPE_P2P_GO
                            ? (uint32_t)BTO_RATE_BCN_24G
                            : WAL_RATE_DEFAULT;
  if (wlan_conn_local_send(v, bss, BTO_TID_BEACON, c->bcn_buf, rate, &c->bcn_done) != 0) {
    beacon_send_failed(v);
    return;
  }
  if (group && v->wal && wal_vdev_has_tsf(v->wal)) {
    v->wal->bcn_cab_pending = 1;
    v->wal->bcn_cab_expected_tsf = wal_vdev_get_tsf64(v->wal) + v->wal->bcn_time_offset;
  }
  c->flags = (uint8_t)(c->flags & ~BTO_F_BCN_BUF_FREE);
  ++c->outstanding;
  c->last_bcn_ms = cmnos_get_time_ms();
  c->alerts = 0;
  g_bto.send_failures = 0;
}

// ---- probe requests ----

// The element `id` (vendor elements: with the 4-byte OUI and type `oui`)
// among `len` bytes of elements: its start, or null.
const uint8_t* find_ie(const uint8_t* p, uint32_t len, uint8_t id, const uint8_t* oui) {
  uint32_t i = 0;
  while (i + 2 <= len) {
    const uint32_t l = p[i + 1];
    if (l > len - i - 2) return nullptr;
    if (p[i] == id && (!oui || (l >= 4 && !memcmp(p + i + 2, oui, 4)))) return p + i;
    i += 2 + l;
  }
  return nullptr;
}

void probe_req_register(void) {
  static_assert((uint32_t)BTO_OFFLD_CLIENT_PROBE_REQ < (uint32_t)OFFLDMGR_NONDATA_CLIENTS, "client id");
  if (g_bto.probe_client) return;  // registered once, with the first context
  g_bto.probe_client = 1;
  (void)_offldmgr_register_nondata_offload(
      BTO_OFFLD_CLIENT_PROBE_REQ,
      [](void* ctx, wal_peer*, offldmgr_mgmt_buf* b) -> uint32_t {
        return b ? _wlan_probe_req_handler(ctx, 0, b->frame, b->len) : (uint32_t)OFFLDMGR_NOT_MINE;
      },
      nullptr, OFFLDMGR_FT_PROBE_REQ);
}
}  // namespace

// ---- registrations ----

void wlan_beacon_tx_offload_register_tim(uint32_t (*create_tim)(wlan_vdev*, uint8_t*, uint32_t)) {
  g_bto_ops.create_tim = create_tim;
}
void wlan_beacon_tx_offload_register_delete_conf(void (*fn)(wlan_vdev*)) { g_bto_ops.vdev_delete_conf = fn; }
void wlan_beacon_tx_offload_register_noa(uint32_t (*noa_attr)(wlan_vdev*, uint8_t*, uint32_t)) {
  g_bto_ops.noa_attr = noa_attr;
}

int wlan_beacon_tx_offload_init(wlan_dev*, uint32_t n) {
  const wlan_bto_ops ops = g_bto_ops;  // the owners above registered before
  memset(&g_bto, 0, sizeof g_bto);
  g_bto_ops = ops;
  if (!g_bto_wmi_registered) {
    _WMI_RegisterDispatchTable(&g_bto_wmi_table);
    g_bto_wmi_registered = 1;
  }
  if (!n) return 0;
  constexpr uint32_t kFlags = 0x109;  // as the device's other module pools
  g_bto.tmpl_pool = pool_init_proxy_base_no_assert(BTO_TMPL_BYTES, 2 * n, kFlags);
  g_bto.ctxt_pool = pool_init_proxy_base_no_assert(sizeof(beacon_tx_offload_ctxt), n, kFlags);
  g_bto.p2p_ie_pool = pool_init_proxy_base_no_assert(BTO_P2P_IE_BYTES, n, kFlags);
  g_bto.p2p_rec_pool = pool_init_proxy_base_no_assert(sizeof(beacon_tx_offload_p2p_ie), n, kFlags);
  g_bto.notif_pool = pool_init_proxy_base_no_assert(sizeof(beacon_tx_offload_notif), 3 * n, kFlags);
  if (!g_bto.tmpl_pool || !g_bto.ctxt_pool || !g_bto.p2p_ie_pool || !g_bto.p2p_rec_pool || !g_bto.notif_pool) {
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: no room for the pools of %u vdevs", n);
    return -1;
  }
  g_bto.n = n;
  return 0;
}

void _wmi_beacon_tx_offload_hdlr(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_RT);
  switch (cmd_id) {
    case WMI_BCN_TMPL_CMDID: bcn_tmpl_cmd(tlvs); break;
    case WMI_PRB_TMPL_CMDID: prb_tmpl_cmd(tlvs); break;
    case WMI_BCN_OFFLOAD_CTRL_CMDID: bcn_ctrl_cmd(tlvs); break;
    case WMI_P2P_GO_SET_BEACON_IE_CMDID: p2p_ie_cmd(tlvs); break;
    default: break;
  }
}

int wlan_beacon_tx_offload_register_cb(wlan_vdev* v, wlan_bto_notif_fn cb, void* ctx) {
  beacon_tx_offload_ctxt* c = ctxt_of(v);
  auto* n = c && cb ? static_cast<beacon_tx_offload_notif*>(pool_take(g_bto.notif_pool)) : nullptr;
  if (!n) return BTO_NOTIF_NO_RECORD;
  *n = {nullptr, cb, ctx};
  if (c->notif_tail)
    c->notif_tail->next = n;
  else
    c->notif_head = n;
  c->notif_tail = n;
  return BTO_NOTIF_OK;
}

void wlan_beacon_tx_offload_unregister_cb(wlan_vdev* v, wlan_bto_notif_fn cb, void* ctx) {
  beacon_tx_offload_ctxt* c = ctxt_of(v);
  if (!c) return;
  beacon_tx_offload_notif* prev = nullptr;
  for (beacon_tx_offload_notif* n = c->notif_head; n; prev = n, n = n->next) {
    if (n->cb != cb || n->ctx != ctx) continue;
    (prev ? prev->next : c->notif_head) = n->next;
    if (c->notif_tail == n) c->notif_tail = prev;
    pool_give(g_bto.notif_pool, n);
    return;
  }
}

uint8_t _wlan_beacon_tx_offload_get_DTIMCnt(wlan_vdev* v) {
  beacon_tx_offload_ctxt* c = ctxt_of(v);
  if (!c) cmnos_assert(cmnos_assert_file_, "_wlan_beacon_tx_offload_get_DTIMCnt", __LINE__);
  return c->dtim_count;
}

void _wlan_beacon_tx_offload_update_DTIMCnt(wlan_vdev* v) {
  beacon_tx_offload_ctxt* c = ctxt_of(v);
  if (!c) cmnos_assert(cmnos_assert_file_, "_wlan_beacon_tx_offload_update_DTIMCnt", __LINE__);
  const uint8_t period = v->dtim ? v->dtim : 2;
  c->dtim_count = (uint8_t)((c->dtim_count == 0 ? period : c->dtim_count) - 1);
}

uint32_t wlan_beacon_tx_offload_prb_rsp_enabled(wlan_vdev* v) {
  const beacon_tx_offload_ctxt* c = ctxt_of(v);
  return c && (c->prb_flags & BTO_PRB_ANSWER) ? 1 : 0;
}

void wlan_beacon_tx_offload_free_bufs(wlan_vdev* v) {
  beacon_tx_offload_ctxt* c = ctxt_of(v);
  if (!c) return;
  c->free_pending = 1;
  release_if_idle(c);
}

uint32_t wlan_beacon_tx_offload_enabled(void) { return g_bto.n ? 1 : 0; }

uint32_t wlan_beacon_tx_offload_host_vdevs(const uint32_t* bitmap) {
  if (!bitmap) return 0;
  for (uint32_t id = 0; id < kMaxVdevIds; ++id) {
    if (!(bitmap[0] >> id & 1)) continue;
    const beacon_tx_offload_ctxt* c = ctxt_of(vdev_of_id(id));
    if (c && (c->flags & BTO_F_HOST_ALERTS)) return 1;
  }
  return 0;
}

void _wlan_beacon_tx_offload_handle_beacon(void*, const uint32_t* bitmap) {
  if (!bitmap || !g_bto.n) return;
  for (uint32_t id = 0; id < kMaxVdevIds; ++id) {
    if (!(bitmap[0] >> id & 1)) continue;
    if (wlan_vdev* v = vdev_of_id(id)) beacon_one(v);
  }
}

void _wlan_beacon_tx_offload_beacon_done(void* arg, uint32_t s) {
  auto* c = static_cast<beacon_tx_offload_ctxt*>(arg);
  wlan_vdev* v = vdev_of_ctxt(c);
  if (!c || !v || v->bcn_tx_offload != c) return;
  const uint8_t code = s == 0 ? BTO_CODE_SENT : s == 3 ? BTO_CODE_STATUS3 : BTO_CODE_FAILED;
  if (v->wal) ++(s == 0 ? v->wal->bcn_sent : v->wal->bcn_failed);
  for (beacon_tx_offload_notif* n = c->notif_head; n;) {
    beacon_tx_offload_notif* next = n->next;  // a callback may unregister itself
    n->cb(v->wal, code, n->ctx);
    n = next;
  }
  if (v->bcn_tx_offload != c) return;
  g_bto.comp_ms[g_bto.comp_idx] = cmnos_get_time_ms();
  g_bto.comp_idx = (g_bto.comp_idx + 1) % BTO_COMP_RING;
  c->last_code = code;
  if (c->outstanding) --c->outstanding;
  c->flags |= BTO_F_BCN_BUF_FREE;
  if (c->report_bcn_status == 1 &&
      send_status_event(WMI_OFFLOAD_BCN_TX_STATUS_EVENTID, WMITLV_TAG_OFFLOAD_BCN_TX_STATUS_EVENT, c->vdev_id, s) ==
          WMI_EVT_BUILT)
    c->report_bcn_status = 0;
  release_if_idle(c);
}

void _wlan_probrsp_tx_offload_done(void* arg, uint32_t s) {
  auto* c = static_cast<beacon_tx_offload_ctxt*>(arg);
  wlan_vdev* v = vdev_of_ctxt(c);
  if (!c || !v || v->bcn_tx_offload != c) return;
  c->prb_sent = 1;
  if (c->outstanding) --c->outstanding;
  if (c->report_prb_status == 1) {
    c->report_prb_status = 0;
    (void)send_status_event(WMI_OFFLOAD_PROB_RESP_TX_STATUS_EVENTID, WMITLV_TAG_OFFLOAD_PRB_RSP_TX_STATUS_EVENT,
                            c->vdev_id, s);
  }
  release_if_idle(c);
}

void wlan_vdev_generate_probe_rsp(wlan_vdev* v, const uint8_t* req, uint32_t len) {
  beacon_tx_offload_ctxt* c = ctxt_of(v);
  if (!c || c->free_pending || !(c->prb_flags & BTO_PRB_TMPL_PRESENT) || !req || len < BTO_MGMT_HDR_BYTES) return;
  if (!on_channel(v)) {
    WLAN_MSG(MSG_LEGACY_MED, "beacon offload: vdev %u off its channel, probe request not answered", v->id);
    return;
  }
  wlan_buf_desc* b = wlan_buf_get_mgmt_buffer(BTO_BUF_FLAGS_PRB, 0);
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: vdev %u no buffer for a probe response", v->id);
    return;
  }
  const uint32_t cap = b->capacity < BTO_FRAME_MAX ? b->capacity : BTO_FRAME_MAX;
  uint8_t* out = b->data;
  const uint8_t* t = c->prb_tmpl;
  const uint8_t* body = t + BTO_MGMT_HDR_BYTES;
  const uint32_t body_len = c->prb_len - BTO_MGMT_HDR_BYTES;
  uint32_t n = BTO_MGMT_HDR_BYTES;
  bool ok = true;
  const bool hidden = v->type == WLAN_VDEV_TYPE_AP && (v->flags2 & WLAN_VDEV_F2_SSID_HIDDEN);
  if (hidden) {
    // The fixed fields, the vdev's own SSID, then the template's elements
    // behind its (empty) SSID element.
    const uint8_t* ies = body + BTO_BCN_FIXED_BYTES;
    const uint32_t ies_len = body_len - BTO_BCN_FIXED_BYTES;
    uint32_t skip = 0;
    if (ies_len >= 2 && ies[0] == kEidSsid && ies[1] <= ies_len - 2) skip = 2u + ies[1];
    const uint32_t ssid_len = v->ssid_len <= sizeof v->ssid ? v->ssid_len : 0;
    const uint32_t total = BTO_BCN_FIXED_BYTES + 2 + ssid_len + (ies_len - skip);
    ok = total <= cap - n;
    if (ok) {
      memcpy(out + n, body, BTO_BCN_FIXED_BYTES);
      n += BTO_BCN_FIXED_BYTES;
      out[n++] = kEidSsid;
      out[n++] = (uint8_t)ssid_len;
      memcpy(out + n, v->ssid, ssid_len);
      n += ssid_len;
      memcpy(out + n, ies + skip, ies_len - skip);
      n += ies_len - skip;
    }
  } else {
    ok = body_len <= cap - n;
    if (ok) {
      memcpy(out + n, body, body_len);
      n += body_len;
    }
  }
  if (!ok) {
    wlan_buf_recycle_buffers(b);
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: vdev %u probe response exceeds %u bytes, not sent", v->id,
             (uint32_t)BTO_FRAME_MAX);
    return;
  }
  memset(out, 0, BTO_MGMT_HDR_BYTES);
  out[0] = kFcProbeRsp;
  memcpy(out + kAddr1, req + kAddr2, 6);
  memcpy(out + kAddr2, v->mac_addr, 6);
  memcpy(out + kAddr3, v->type == WLAN_VDEV_TYPE_AP ? v->mac_addr : vdev_bssid(v), 6);
  wlan_put_le16(out + kSeqCtl, (uint16_t)(next_seq(v) << 4));
  b->length = (uint16_t)n;
  wal_tx_desc_set(b, WAL_TX_DESC_LOCAL);
  const uint32_t rate = v->prb_rate_flag && v->type == WLAN_VDEV_TYPE_AP && v->subtype != WLAN_VDEV_SUBTYPE_P2P_GO &&
                                vdev_mhz(v) < kMhz24Limit
                            ? (uint32_t)BTO_RATE_PRB_24G
                            : WAL_RATE_DEFAULT;
  // The device's send frees a frame it refuses; without it the frame is still ours.
  const bool sender = g_wlan_conn_mgmt_ops && g_wlan_conn_mgmt_ops->local_send;
  if (wlan_conn_local_send(v, nullptr, BTO_TID_PROBE_RSP, b, rate, &c->prb_done) != 0) {
    if (!sender) wlan_buf_recycle_buffers(b);
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon offload: vdev %u probe response not sent", v->id);
    return;
  }
  ++c->outstanding;
}

uint32_t _wlan_probe_req_handler(void*, uint32_t, const uint8_t* f, uint32_t len) {
  constexpr uint32_t V_PASS = OFFLDMGR_NOT_MINE, V_DROP = OFFLDMGR_CONSUMED, V_HOST = OFFLDMGR_PASS;
  // 1. Probe requests with an SSID element only.
  if (!f || len < BTO_MGMT_HDR_BYTES || (f[0] & kFcSubtypeMask) != kFcProbeReq) return V_PASS;
  const uint8_t* ies = f + BTO_MGMT_HDR_BYTES;
  const uint32_t ies_len = len - BTO_MGMT_HDR_BYTES;
  const uint8_t* ssid = find_ie(ies, ies_len, kEidSsid, nullptr);
  if (!ssid) return V_DROP;
  // 2. P2P and WPS elements.
  const bool p2p = find_ie(ies, ies_len, kEidVendor, kP2pOui) != nullptr;
  const bool wps = find_ie(ies, ies_len, kEidVendor, kWpsOui) != nullptr;
  const uint32_t ssid_len = ssid[1];
  // 3. Every active beaconing vdev.
  uint32_t to_host = 0, beaconing_vdevs = 0, with_ctxt = 0, last_host = 0;
  for (uint32_t id = 0; id < kMaxVdevIds; ++id) {
    wlan_vdev* v = vdev_of_id(id);
    if (!v || !(v->state_flags & WLAN_VDEV_ST_UP) || !beaconing(v)) continue;
    ++beaconing_vdevs;
    beacon_tx_offload_ctxt* c = ctxt_of(v);
    if (!c) continue;
    ++with_ctxt;
    bool answer = false;
    if (!(c->prb_flags & BTO_PRB_ANSWER)) {
      to_host |= 1u << id;
    } else if (v->subtype == WLAN_VDEV_SUBTYPE_P2P_GO) {
      if (p2p || wps)
        to_host |= 1u << id;
      else
        answer = true;
    } else if (v->flags2 & WLAN_VDEV_F2_SSID_HIDDEN) {
      answer = ssid_len && ssid_len == v->ssid_len && !memcmp(ssid + 2, v->ssid, ssid_len);
    } else {
      // The template's SSID: the first element of its body.
      bool match = true;
      if (ssid_len) {
        const uint8_t* te = c->bcn_len ? c->bcn_tmpl + BTO_MGMT_HDR_BYTES + BTO_BCN_FIXED_BYTES : nullptr;
        match = te && te[0] == kEidSsid && te[1] == ssid_len &&
                BTO_MGMT_HDR_BYTES + BTO_BCN_FIXED_BYTES + 2 + ssid_len <= c->bcn_len && !memcmp(te + 2, ssid + 2, ssid_len);
      }
      if (!match) continue;
      if (v->type == WLAN_VDEV_TYPE_AP && wps)
        to_host |= 1u << id;
      else
        answer = true;
    }
    if (to_host >> id & 1) last_host = id;
    if (answer && (v->type != WLAN_VDEV_TYPE_IBSS || c->last_code == BTO_CODE_SENT))
      wlan_vdev_generate_probe_rsp(v, f, len);
  }
  // 4. The verdict.
  uint32_t verdict = to_host ? V_HOST : !beaconing_vdevs ? V_DROP : !with_ctxt ? V_PASS : V_DROP;
  if ((g_bto.p2p_scan_foreign & 1) && (p2p || wps)) verdict = V_HOST;
  // 5. A host asleep hears it only when the wake event is armed, and is woken.
  if (verdict == V_HOST && wlan_wow_get_state(g_wlan_dev) == 1) {
    if (!_wow_is_evt_enabled(BTO_WAKE_EVT_PROBE))
      verdict = V_DROP;
    else
      _wow_wakeup_host(0, BTO_WAKE_REASON_PROBE, last_host);
  }
  return verdict;
}

void wlan_beacon_tx_offload_unit_test(uint32_t argc, const uint32_t* args) {
  if (argc >= 2 && args && args[0] == 1) g_bto.stall.tolerate = args[1];
}
