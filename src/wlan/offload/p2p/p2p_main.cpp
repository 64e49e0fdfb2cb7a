// P2P contexts, commands and the event listeners (see p2p_main.h).
#include "wlan/offload/p2p/p2p_main.h"

#include <string.h>

#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/p2p/wlan_p2p_listen_offload.h"
#include "wlan/offload/wlan_beacon_tx_offload.h"

CMNOS_ASSERT_FILE("p2p_main");

namespace {

WLAN_BSS p2p_module g_p2p;
WLAN_BSS const p2p_dev_ops* g_p2p_dev_ops;

constexpr uint32_t P2P_CLI_FRAME_MASK = OFFLDMGR_FT_PROBE_RESP | OFFLDMGR_FT_BEACON | OFFLDMGR_FT_ACTION;
constexpr uint32_t CLI_EVENTS = P2P_WAL_EVT_PS_CHANGING | P2P_WAL_EVT_PS_CHANGED;
constexpr uint32_t GO_EVENTS = P2P_WAL_EVT_SWBA | P2P_WAL_EVT_TSF_OFFSET;
enum : uint32_t { EVW_SWBA_BITMAP = 1, EVW_TSF_BITMAP = 0, EVW_TSF_FIRST = 1, EVW_PS_NEW_STATE = 1 };  // data[] words
// Words of the commands' fixed parameters: the vendor element data, and the
// group owner's opportunistic power save and NoA (word 1 their vdev id).
enum : uint32_t { VIE_W_MATCH = 1, VIE_W_NOA_ATTR = 2, GO_W_VDEV = 1, NOA_W_ENABLE = 2 };

constexpr uint32_t p2p_wmi_desc[] = {
    WMITLV_ROW(WMI_P2P_SET_VENDOR_IE_DATA_CMDID,
               WMITLV_STRUC(WMITLV_TAG_P2P_SET_VENDOR_IE_CMD, WMI_P2P_SET_VENDOR_IE_CMD_SIZE)),
    WMITLV_ROW(WMI_P2P_SET_OPPPS_PARAM_CMDID, WMITLV_STRUC(WMITLV_TAG_P2P_SET_OPPPS_CMD, WMI_P2P_SET_OPPPS_CMD_SIZE)),
    WMITLV_ROW(WMI_P2P_GO_SET_NOA_CMDID, WMITLV_STRUC(WMITLV_TAG_P2P_SET_NOA_CMD, WMI_P2P_SET_NOA_CMD_SIZE),
               WMITLV_VAR(WMITLV_TAG_P2P_NOA_DESCRIPTOR, WMI_P2P_NOA_DESCRIPTOR_SIZE)),
};
constexpr wmi_dispatch_entry p2p_wmi_rows[] = {
    {p2p_wmi_cmd_handler, WMI_P2P_SET_VENDOR_IE_DATA_CMDID, 0},
    {p2p_wmi_cmd_handler, WMI_P2P_SET_OPPPS_PARAM_CMDID, 0},
    {p2p_wmi_cmd_handler, WMI_P2P_GO_SET_NOA_CMDID, 0},
};

wlan_vdev* active_go(uint32_t id) {
  wlan_vdev* v = g_p2p.dev ? wlan_vdev_find_vdev(g_p2p.dev, id) : nullptr;
  if (!v || wlan_vdev_is_free(v) || !(v->state_flags & WLAN_VDEV_ST_STARTED) ||
      v->subtype != WLAN_VDEV_SUBTYPE_P2P_GO) {
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p: vdev %u is not an active group owner, command ignored", id);
    return nullptr;
  }
  return v;
}

wal_pdev* wal_pdev_of(const wlan_vdev* v) {
  const wlan_dev* d = v->dev;
  const wlan_pdev* p = d && v->mac_id < WAL_MAX_MACS ? d->pdev[v->mac_id] : nullptr;
  return p ? p->wal : nullptr;
}

void fill_swba_noa(uint32_t vdev_id, uint8_t* words22) {
  wlan_vdev* v = g_p2p.dev ? wlan_vdev_find_vdev(g_p2p.dev, vdev_id) : nullptr;
  if (!v) return;
  uint8_t block[WMI_P2P_NOA_BLOCK_BYTES] = {};
  p2p_fill_swba_noa(v, block);
  memcpy(words22, block + 4, 22 * 4);
}
constexpr wmi_p2p_ops kWmiP2pOps = {.fill_swba_noa = fill_swba_noa};

void register_pdev(p2p_vdev_ctx* c, wal_pdev* w, uint32_t mask) {
  if (!w) return;
  if (wal_pdev_register_event_handler(w, p2p_pdev_evt_handler, c, mask) != 0) A_ASSERT_FAIL();
  c->pdev_reg = w;
}
void unregister_pdev(p2p_vdev_ctx* c) {
  if (c->pdev_reg) wal_pdev_unregister_event_handler(static_cast<wal_pdev*>(c->pdev_reg), p2p_pdev_evt_handler, c);
  c->pdev_reg = nullptr;
}

}  // namespace

WLAN_DATA wmi_dispatch_table p2p_wmi_dispatch_table =
    wmi_dispatch_table_of(p2p_wmi_rows, WMI_DISPATCH_THREAD_RX, p2p_wmi_desc);

p2p_module* p2p_get_module(void) { return &g_p2p; }
void p2p_dev_register(const p2p_dev_ops* ops) { g_p2p_dev_ops = ops; }

void p2p_init(wlan_dev* dev) {
  g_p2p = {};
  g_p2p.dev = dev;
  _WMI_RegisterDispatchTable(&p2p_wmi_dispatch_table);
  g_p2p.ctx_pool = pool_init_proxy_base_no_assert(sizeof(p2p_vdev_ctx), P2P_CTX_POOL_NODES, 0);
  if (!g_p2p.ctx_pool) WLAN_MSG_0(MSG_LEGACY_ERROR, "p2p: no room for the context pool, no P2P contexts");
  g_p2p.ie_match = P2P_IE_MATCH_DEFAULT;
  g_p2p.noa_attr_id = P2P_NOA_ATTR_ID_DEFAULT;
  g_p2p.go_sm = p2p_go_ps_sm_create();
  A_ASSERT(g_p2p.go_sm);
  wmi_p2p_register(&kWmiP2pOps);
  wlan_beacon_tx_offload_register_noa(p2p_go_noa_attr);
  wlan_p2p_lo_init(dev);
}

void p2p_wmi_cmd_handler(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  const wmitlv_array_entry* f = wmitlv_struc(tlvs, 0);
  if (!f) {
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p: command %#x without its fixed parameters", cmd_id);
    return;
  }
  switch (cmd_id) {
    case WMI_P2P_SET_VENDOR_IE_DATA_CMDID:
      g_p2p.ie_match = wmitlv_word(f, VIE_W_MATCH);
      g_p2p.noa_attr_id = (uint8_t)wmitlv_word(f, VIE_W_NOA_ATTR);
      WLAN_MSG(MSG_LEGACY_HIGH, "p2p: element word %#x, NoA attribute %u", g_p2p.ie_match, g_p2p.noa_attr_id);
      return;
    case WMI_P2P_SET_OPPPS_PARAM_CMDID:
      if (wlan_vdev* v = active_go(wmitlv_word(f, GO_W_VDEV))) p2p_wmi_set_oppps(v, tlvs);
      return;
    case WMI_P2P_GO_SET_NOA_CMDID: {
      // A clear needs no descriptors (an empty array reaches here as none).
      const wmitlv_array_entry* a = wmitlv_entry(tlvs, 1);
      if (wmitlv_word(f, NOA_W_ENABLE) && (!a || !a->ptr)) {
        WLAN_MSG_0(MSG_LEGACY_ERROR, "p2p: NoA command without its descriptor array, ignored");
        return;
      }
      if (wlan_vdev* v = active_go(wmitlv_word(f, GO_W_VDEV))) p2p_wmi_set_noa(v, tlvs);
      return;
    }
    default: return;
  }
}

p2p_vdev_ctx* p2p_get_vdev_ctx(const wlan_vdev* v) {
  return v && v->id < P2P_MAX_VDEVS ? g_p2p.by_vdev[v->id] : nullptr;
}

void p2p_dev_init(wlan_vdev* v) {
  if (!v || v->id >= P2P_MAX_VDEVS || g_p2p.by_vdev[v->id]) return;
  auto* c = g_p2p.ctx_pool ? static_cast<p2p_vdev_ctx*>(_pool_alloc(g_p2p.ctx_pool)) : nullptr;
  if (!c) {
    // Three contexts at most; the ones in use stay as they are.
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p vdev %u (subtype %u): no free P2P context, the vdev runs without one", v->id,
             v->subtype);
    return;
  }
  memset(c, 0, sizeof *c);
  c->vdev = v;
  c->sched_vdev = v;
  p2p_go_ps_init(&c->go_ps, c, g_p2p.go_sm);
  g_p2p.by_vdev[v->id] = c;
  if (v->subtype == WLAN_VDEV_SUBTYPE_P2P_CLI) {
    p2p_cli_init(c);
    c->cli_marker = 1;
    register_pdev(c, wal_pdev_of(v), CLI_EVENTS);
    // The GO's beacons, probe responses and action frames (one client id
    // for every client context, counted by the offload manager).
    c->cli_frames_reg = _offldmgr_register_nondata_offload(P2P_CLI_MGMT_CLIENT, p2p_parse_noa, nullptr,
                                                           P2P_CLI_FRAME_MASK) == 0;
    if (!c->cli_frames_reg) WLAN_MSG(MSG_LEGACY_ERROR, "p2p vdev %u: the GO's frames cannot be registered", v->id);
  } else if (v->subtype == WLAN_VDEV_SUBTYPE_P2P_GO) {
    register_pdev(c, wal_pdev_of(v), GO_EVENTS);
    // The beacon offload's context comes with the host's template, often
    // after the up: until then the beacon alerts try again.
    c->bcn_cb_reg = wlan_beacon_tx_offload_register_cb(v, p2p_go_bcn_tx_complete_cb, v) == BTO_NOTIF_OK;
    if (wlan_vdev_register_notif_handler(v, p2p_vdev_evt_handler, c) != WLAN_VDEV_NOTIF_OK) A_ASSERT_FAIL();
    c->go_marker = 1;
    c->cts_bitmap = c->host_periodic_bitmap = 0;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "p2p vdev %u: context for subtype %u", v->id, v->subtype);
}

void p2p_vdev_deinit(wlan_vdev* v) {
  p2p_vdev_ctx* c = p2p_get_vdev_ctx(v);
  if (!c) return;
  unregister_pdev(c);
  if (c->cli_marker) {
    p2p_cli_deinit(c);
    if (c->cli_frames_reg) _offldmgr_deregister_nondata_offload(P2P_CLI_MGMT_CLIENT);
  }
  if (c->go_marker) {
    if (c->bcn_cb_reg) wlan_beacon_tx_offload_unregister_cb(v, p2p_go_bcn_tx_complete_cb, v);
    wlan_vdev_unregister_notif_handler(v, p2p_vdev_evt_handler, c);
  }
  p2p_go_ps_deinit(&c->go_ps);
  c->cli_flags = 0;
  g_p2p.by_vdev[v->id] = nullptr;
  _pool_free(g_p2p.ctx_pool, c);
}

void p2p_pdev_evt_handler(void*, wal_pdev_event* ev, void* arg) {
  auto* c = static_cast<p2p_vdev_ctx*>(arg);
  if (!c || !ev || !c->vdev) return;
  const uint32_t id = c->vdev->id;
  if (c->go_marker) {
    if (ev->type == P2P_WAL_EVT_SWBA && id < 32 && (ev->data[EVW_SWBA_BITMAP] >> id & 1)) {
      if (!c->bcn_cb_reg)
        c->bcn_cb_reg = wlan_beacon_tx_offload_register_cb(c->vdev, p2p_go_bcn_tx_complete_cb, c->vdev) == BTO_NOTIF_OK;
      // Without beacon completions (the host sends the beacons) the machine
      // would wait in TX_BCN for ever: the alert is not passed on.
      if (c->bcn_cb_reg) p2p_go_tbtt(&c->go_ps);
    }
    if (ev->type == P2P_WAL_EVT_TSF_OFFSET && id < 32 && (ev->data[EVW_TSF_BITMAP] >> id & 1)) {
      // The offsets follow the bitmap, one word per vdev id.
      if (EVW_TSF_FIRST + id >= sizeof ev->data / sizeof ev->data[0]) {
        WLAN_MSG(MSG_LEGACY_ERROR, "p2p vdev %u: TSF-offset event without its word", id);
        return;
      }
      p2p_go_tsf_offset(&c->go_ps, ev->data[EVW_TSF_FIRST + id]);
    }
  } else if (c->cli_marker && (ev->type == P2P_WAL_EVT_PS_CHANGING || ev->type == P2P_WAL_EVT_PS_CHANGED)) {
    p2p_cli_power_event(c, ev->type, ev->data[EVW_PS_NEW_STATE]);
  }
}

void p2p_vdev_evt_handler(wlan_vdev* v, wlan_vdev_event* ev, void* ctx) {
  auto* c = static_cast<p2p_vdev_ctx*>(ctx);
  if (!c || !ev) return;
  switch (ev->code) {
    case P2P_VDEV_NOTIF_MIGRATE_BEGIN: unregister_pdev(c); break;
    case P2P_VDEV_NOTIF_MIGRATED:
      unregister_pdev(c);
      register_pdev(c, wal_pdev_of(v), c->go_marker ? GO_EVENTS : CLI_EVENTS);
      break;
    default: WLAN_MSG(MSG_LEGACY_LOW, "p2p vdev %u: notification %u", v->id, ev->code); break;
  }
}

void p2p_register_event_handler(p2p_vdev_ctx* c, p2p_event_handler_fn handler, void* arg) {
  A_ASSERT(c);
  for (uint32_t i = 0; i < c->listener_count; ++i)
    if (c->listeners[i].handler == handler && c->listeners[i].arg == arg) return;
  if (c->listener_count >= P2P_MAX_LISTENERS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "p2p vdev %u: listener table full", c->vdev ? c->vdev->id : 0xff);
    return;
  }
  c->listeners[c->listener_count++] = {handler, arg};
}

void p2p_deliver_event(wlan_vdev* v, const p2p_event* ev) {
  p2p_vdev_ctx* c = p2p_get_vdev_ctx(v);
  A_ASSERT(c);
  for (uint32_t i = 0; i < c->listener_count; ++i) c->listeners[i].handler(v, ev, c->listeners[i].arg);
}

void p2p_go_ps_log_go_state(wlan_vdev* v, uint32_t state, uint32_t time) {
  uint8_t r[P2P_GO_DIAG_LOG_BYTES] = {};
  const uint32_t now = cmnos_get_time_us();
  r[12] = 1;
  r[13] = v->mac_id;
  r[14] = v->id;
  r[15] = (uint8_t)(v->type | v->subtype << 4);
  r[16] = (uint8_t)state;
  wlan_put_le32(r + 17, now);
  wlan_put_le32(r + 21, time == 0x7fffffffu ? 0 : time - now);
  wdiag_log(P2P_GO_DIAG_LOG_CODE, sizeof r, r);
}

uint32_t p2p_vdev_pause(wlan_vdev* v, uint32_t timeout, p2p_vdev_pause_cb cb, void* arg) {
  const p2p_dev_ops* o = g_p2p_dev_ops;
  if (!o || !o->pause) return 0;
  return o->pause(v, timeout, P2P_GO_PAUSE_MODULE, cb, arg);
}

void p2p_vdev_swbmiss(wlan_vdev* v, uint32_t enable, uint32_t module) {
  const p2p_dev_ops* o = g_p2p_dev_ops;
  if (o && o->swbmiss) o->swbmiss(v, enable, module);
}

uint32_t p2p_vdev_unpause(wlan_vdev* v) {
  const p2p_dev_ops* o = g_p2p_dev_ops;
  if (!o || !o->unpause) return 0;
  return o->unpause(v, P2P_GO_PAUSE_MODULE, nullptr, nullptr);
}
