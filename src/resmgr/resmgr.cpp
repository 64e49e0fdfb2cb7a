// The resource manager's root context, its notification list, the
// per-channel scheduling parameters and the host's commands of group 0x21.
//
// The host sets each home channel's air-time quota (0x21002: 20 to 100 %
// per channel, all channels of one call on one MAC and summing to exactly
// 100) and latency (0x21003), and switches the dynamic scheduler that moves
// quotas by itself on or off (0x21001). A parameter call is all or nothing:
// a channel without an in-use virtual channel, a quota out of range or a
// sum other than 100 leaves every parameter as it was.
#include "resmgr/resmgr.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "resmgr/channel_mgr.h"
#include "resmgr/resmgr_chmgr.h"
#include "resmgr/resmgr_concurrency_mgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/resmgr_ocm.h"
#include "resmgr/resmgr_ocs.h"
#include "resmgr/virtual_channel.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

CMNOS_ASSERT_FILE("resmgr");

namespace {
WLAN_BSS resmgr_ctxt* g_resmgr;
WLAN_BSS uint16_t g_resmgr_trace_seq;

constexpr uint32_t WMI_RESMGR_GROUP = 0x21000;
constexpr uint32_t WMI_PDEV_ID_MAX = 2;
constexpr uint32_t LATENCY_US_PER_MS = 1000;
constexpr uint32_t LOG_MARK_QUOTA = 0xff, LOG_MARK_LATENCY = 0xdead, LOG_MARK_OVERRIDE = 0xfe;

resmgr_vcm_instance* vcm_instance(resmgr_ctxt* rm, wal_pdev* mac) {
  return static_cast<resmgr_vcm_instance*>(resmgr_get_mac_instance(rm, mac, RESMGR_INST_VCM));
}
// The in-use (home) virtual channel of an entry's channel.
wlan_virtual_chan* entry_vc(resmgr_vcm_instance* inst, uint32_t chan) {
  const resmgr_home_chan rec = {(uint16_t)chan, 0};
  wlan_virtual_chan* vc = wlan_virtual_chan_is_chan_matched(inst, &rec);
  return vc && (vc->flags & WLAN_VC_F_HOME) ? vc : nullptr;
}
// The index of the MAC that has `chan` as an in-use (home) virtual channel;
// RESMGR_NUM_MACS when none has.
uint32_t home_mac_of(resmgr_ctxt* rm, uint32_t chan) {
  for (uint32_t m = 0; rm && rm->vcm && m < RESMGR_NUM_MACS; ++m) {
    resmgr_vcm_instance* inst = rm->vcm->instance[m];
    if (inst && entry_vc(inst, chan)) return inst->mac_id;
  }
  return RESMGR_NUM_MACS;
}
}  // namespace

resmgr_ctxt* resmgr_init(wlan_dev* dev, uint32_t max_vdevs) {
  // A full arena ends the module initialisation with a failure.
  resmgr_ctxt* rm = static_cast<resmgr_ctxt*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(resmgr_ctxt)));
  if (!rm) return nullptr;
  memset(rm, 0, sizeof *rm);
  rm->count = RESMGR_NUM_MACS;
  rm->dev = dev;
  g_resmgr = rm;
  rm->chan_mgr_sm = channel_mgr_sm_create();
  // The resource manager's requester (6) in each MAC's power-management arbiter.
  for (uint32_t m = 0; m < dev->mac_count && m < RESMGR_NUM_MACS; ++m) {
    void* arbiter = dev->pdev[m] ? dev->pdev[m]->pm_arbiter : nullptr;
    rm->pm_requester[m] = wlan_resmgr_pm_create_instance(arbiter, CHAN_MGR_REQUESTER, RESMGR_PM_OWNER);
    if (!rm->pm_requester[m]) cmnos_assert("resmgr", "resmgr_init", __LINE__);
  }
  rm->ocm = resmgr_ocm_init(dev, max_vdevs, rm);
  rm->vcm = rm->ocm ? resmgr_vcm_init(dev, max_vdevs, rm) : nullptr;
  rm->chainmask_mgr = rm->vcm ? resmgr_chmgr_init(rm, dev) : nullptr;
  rm->dbsmgr = rm->chainmask_mgr ? resmgr_dbsmgr_init(dev, rm) : nullptr;
  rm->concurrency_mgr = rm->dbsmgr ? resmgr_concurrency_mgr_init(rm, dev) : nullptr;
  resmgr_notif_node* pool = static_cast<resmgr_notif_node*>(cmnos_allocram_base(
      CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(resmgr_notif_node) * RESMGR_NOTIF_NODES));
  if (!rm->vcm || !rm->chainmask_mgr || !rm->dbsmgr || !rm->concurrency_mgr || !pool) {
    g_resmgr = nullptr;
    return nullptr;
  }
  for (uint32_t i = 0; i < RESMGR_NOTIF_NODES; ++i) pool[i] = {i + 1 < RESMGR_NOTIF_NODES ? &pool[i + 1] : nullptr, nullptr, nullptr};
  rm->notif_pool = pool;
  rm->notif_head = nullptr;
  rm->notif_tail = &rm->notif_head;
  // The vdevs' link parameters (the green AP's chain limit) reach the links.
  wlan_vdev_link_param_register(resmgr_link_set_param);
  return rm;
}

resmgr_ctxt* resmgr_get_ctxt(void) { return g_resmgr; }

void resmgr_trace(uint32_t code, uint32_t owner, uint32_t value) {
  const uint32_t w = (owner & 0xffff) << 16 | g_resmgr_trace_seq;
  ++g_resmgr_trace_seq;
  wlan_log_write(RESMGR_TRACE_DBGLOG_ID, wlan_log_ctl(RESMGR_TRACE_DBGLOG_MODULE, 0, 3), code, w, value);
  WLAN_MSG(MSG_LEGACY_MED, "resmgr trace 0x%x 0x%x %d", code, w, value);
}
uint16_t resmgr_trace_seq(void) { return g_resmgr_trace_seq; }

wal_pdev* resmgr_mac_of(resmgr_ctxt* rm, uint32_t mac_id) {
  if (!rm || !rm->dev || mac_id >= RESMGR_NUM_MACS || mac_id >= rm->dev->mac_count) return nullptr;
  const wlan_pdev* p = rm->dev->pdev[mac_id];
  return p && p->wal ? p->wal : rm->dev->wal_devs[mac_id];
}

void* resmgr_get_mac_instance(resmgr_ctxt* rm, wal_pdev* mac, uint32_t mode) {
  if (!rm || !rm->dev) return nullptr;
  for (uint32_t m = 0; m < rm->dev->mac_count && m < RESMGR_NUM_MACS; ++m) {
    if (mode == RESMGR_INST_DYN_SCH) {
      resmgr_dyn_sch_ctxt* d = rm->ocm ? rm->ocm->dyn_sch[m] : nullptr;
      if (d && d->mac == mac) return d;
    } else {
      resmgr_vcm_instance* v = rm->vcm ? rm->vcm->instance[m] : nullptr;
      if (v && v->mac == mac) return v;
    }
  }
  return nullptr;
}

// ---- notification list ----------------------------------------------------------------

resmgr_notif_node* resmgr_find_cb_node(resmgr_notif_node* head, resmgr_notif_fn fn, void* arg) {
  for (resmgr_notif_node* n = head; n; n = n->next)
    if (n->fn == fn && n->arg == arg) return n;
  return nullptr;
}

int resmgr_register_notif_handler(resmgr_ctxt* rm, resmgr_notif_fn fn, void* arg) {
  if (!rm) return RESMGR_E_NO_RESOURCE;
  if (resmgr_find_cb_node(rm->notif_head, fn, arg)) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "resmgr notif: %p/%p already registered", (void*)fn, arg);
    return RESMGR_E_ALREADY;
  }
  resmgr_notif_node* n = rm->notif_pool;
  if (!n) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "resmgr notif: no node for %p/%p", (void*)fn, arg);
    return RESMGR_E_NO_RESOURCE;
  }
  rm->notif_pool = n->next;
  *n = {nullptr, fn, arg};
  *rm->notif_tail = n;
  rm->notif_tail = &n->next;
  return RESMGR_OK;
}

void resmgr_unregister_notif_handler(resmgr_ctxt* rm, resmgr_notif_fn fn, void* arg) {
  if (!rm) return;
  for (resmgr_notif_node** p = &rm->notif_head; *p; p = &(*p)->next) {
    resmgr_notif_node* n = *p;
    if (n->fn != fn || n->arg != arg) continue;
    *p = n->next;
    if (rm->notif_tail == &n->next) rm->notif_tail = p;
    *n = {rm->notif_pool, nullptr, nullptr};
    rm->notif_pool = n;
    return;
  }
  WLAN_PRINTF(MSG_LEGACY_MED, "resmgr notif: %p/%p not registered", (void*)fn, arg);
}

void resmgr_notify_handlers(resmgr_notif_node* head, const resmgr_notif_event* ev) {
  for (resmgr_notif_node *n = head, *next = nullptr; n; n = next) {
    next = n->next;
    if (n->fn) n->fn(n->arg, ev);
  }
}

// ---- channel parameters ---------------------------------------------------------------

void resmgr_set_ch_param(resmgr_ctxt* rm, wal_pdev* mac, const resmgr_ch_param* e, uint32_t kind, uint32_t count) {
  resmgr_vcm_instance* inst = vcm_instance(rm, mac);
  if (!inst) cmnos_assert("resmgr", "resmgr_set_ch_param", __LINE__);
  if (count == 0 || !e) return;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!entry_vc(inst, e[i].chan & 0xffff)) {
      WLAN_MSG(MSG_LEGACY_ERROR, "resmgr ch param: chan %u has no virtual channel", e[i].chan);
      return;
    }
    if (kind == RESMGR_CH_PARAM_QUOTA) {
      if (e[i].value < RESMGR_QUOTA_MIN || e[i].value > RESMGR_QUOTA_MAX) {
        WLAN_MSG(MSG_LEGACY_ERROR, "resmgr ch param: quota %u of chan %u out of range", e[i].value, e[i].chan);
        return;
      }
      sum += e[i].value;
    }
  }
  if (kind == RESMGR_CH_PARAM_QUOTA && sum != 100) {
    WLAN_MSG(MSG_LEGACY_ERROR, "resmgr ch param: quotas sum to %u", sum);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t chan = e[i].chan & 0xffff;
    wlan_virtual_chan* vc = entry_vc(inst, chan);
    if (!vc || kind > RESMGR_CH_PARAM_QUOTA_OVERRIDE) cmnos_assert("resmgr", "resmgr_set_ch_param", __LINE__);
    if (kind == RESMGR_CH_PARAM_QUOTA) {
      vc->quota = e[i].value;
      WLAN_MSG(MSG_LEGACY_MED, "resmgr ch param %x chan %u value %u", LOG_MARK_QUOTA, chan, e[i].value);
    } else if (kind == RESMGR_CH_PARAM_LATENCY) {
      vc->latency_cfg = e[i].value * LATENCY_US_PER_MS;
      WLAN_MSG(MSG_LEGACY_MED, "resmgr ch param %x chan %u value %u", LOG_MARK_LATENCY, chan, vc->latency_cfg);
      wlan_virtual_chan_arbitrate_chan_params(inst, vc, 0);
    } else if (kind == RESMGR_CH_PARAM_QUOTA_OVERRIDE) {
      vc->quota_override = e[i].value;
      WLAN_MSG(MSG_LEGACY_MED, "resmgr ch param %x chan %u value %u", LOG_MARK_OVERRIDE, chan, e[i].value);
    }
    resmgr_ocm_mark_quota_changed(rm->ocm, chan);
  }
}

uint32_t resmgr_get_ch_param(resmgr_ctxt* rm, wal_pdev* mac, resmgr_ch_param* out, uint32_t kind) {
  resmgr_vcm_instance* inst = vcm_instance(rm, mac);
  if (!inst) cmnos_assert("resmgr", "resmgr_get_ch_param", __LINE__);
  resmgr_home_chan home[RESMGR_MAX_HOME_CHANS] = {};
  const uint32_t n = wlan_virtual_chan_get_home_chans(inst, home);
  uint32_t written = 0;
  for (uint32_t i = 0; i < n; ++i) {
    wlan_virtual_chan* vc = wlan_virtual_chan_is_chan_matched(inst, &home[i]);
    if (!vc) cmnos_assert("resmgr", "resmgr_get_ch_param", __LINE__);
    uint32_t value = 0;
    switch (kind) {
      case RESMGR_CH_PARAM_QUOTA: value = vc->quota; break;
      case RESMGR_CH_PARAM_LATENCY: value = vc->latency_cfg / LATENCY_US_PER_MS; break;
      case RESMGR_CH_PARAM_QUOTA_MARK:
      case RESMGR_CH_PARAM_LATENCY_MARK: {
        const uint32_t m = inst->mac_id;  // the home channel is this instance's
        const resmgr_ocs_chan_allocator* al =
            m < RESMGR_NUM_MACS && rm->ocm ? resmgr_ocs_find_ch_allocator(rm->ocm->ocs[m], home[i].chan, 0) : nullptr;
        if (!al) continue;  // no allocator: skipped, not counted
        value = kind == RESMGR_CH_PARAM_QUOTA_MARK ? al->quota_time : al->latency / LATENCY_US_PER_MS;
        break;
      }
      default: cmnos_assert("resmgr", "resmgr_get_ch_param", __LINE__);
    }
    if (out) out[written] = {home[i].chan, value};
    ++written;
  }
  return (uint8_t)written;
}

uint32_t resmgr_get_num_chains_for_band(resmgr_ctxt* rm, uint32_t band) {
  if (!rm || !rm->dev) return 0;
  const uint32_t mac = resmgr_dbsmgr_band_to_mac(rm, band, rm->dev->hw_mode_index);
  if (mac > 1) return 0;
  const uint32_t mask = wlan_dev_pdev_tx_chainmask(rm->dev, rm->dev->hw_mode_index, mac + 1, band != 0) & 0xff;
  return (uint32_t)__builtin_popcount(mask);
}

// ---- WMI 0x21001 to 0x21003 ------------------------------------------------------------

namespace {
void dyn_sch_cmd(resmgr_ctxt* rm, const void* tlvs) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) {
    WLAN_MSG(MSG_LEGACY_ERROR, "resmgr: dyn sch command without its structure");
    return;
  }
  const uint32_t enable = wmitlv_word(e, WMI_RESMGR_DYN_SCH_W_ENABLE);
  const uint32_t pdev_id = wmitlv_word(e, WMI_RESMGR_DYN_SCH_W_PDEV_ID);
  // Per-MAC pdev ids: 1 is the first MAC, 0 every MAC.
  if (pdev_id > WMI_PDEV_ID_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "resmgr: dyn sch pdev id %u refused", pdev_id);
    return;
  }
  for (uint32_t m = 0; m < rm->dev->mac_count && m < RESMGR_NUM_MACS; ++m) {
    if (pdev_id != 0 && m != pdev_id - 1) continue;
    resmgr_dyn_sch_en_dis(rm, resmgr_mac_of(rm, m), RESMGR_DYN_SCH_BY_HOST, enable != 0, RESMGR_DYN_SCH_HOST_MODULE);
  }
}

void chan_list_cmd(resmgr_ctxt* rm, uint32_t cmd_id, const void* tlvs) {
  const bool quota = cmd_id == WMI_RESMGR_SET_CHAN_TIME_QUOTA_CMDID;
  const wmitlv_array_entry* f = wmitlv_struc(tlvs, 0);
  const wmitlv_array_entry* a = wmitlv_entry(tlvs, 1);
  if (!f) {
    WLAN_MSG(MSG_LEGACY_ERROR, "resmgr: command 0x%x without its structure", cmd_id);
    return;
  }
  const uint32_t n = wmitlv_word(f, WMI_RESMGR_CHAN_LIST_W_COUNT);
  if (n < 1 || n > RESMGR_CH_PARAM_MAX || !a || !a->ptr || a->count < n) {
    WLAN_MSG(MSG_LEGACY_ERROR, "resmgr: command 0x%x with %u channels refused", cmd_id, n);
    return;
  }
  resmgr_ch_param p[RESMGR_CH_PARAM_MAX];
  const uint8_t* b = static_cast<const uint8_t*>(a->ptr);
  for (uint32_t i = 0; i < n; ++i) {
    p[i].chan = wlan_get_le32(b + WMI_RESMGR_CHAN_ENTRY_LEN * i) & 0xffff;
    p[i].value = wlan_get_le32(b + WMI_RESMGR_CHAN_ENTRY_LEN * i + 4);
  }
  // Each channel must be a home channel of one of the MACs before anything
  // maps it to a MAC (a host channel the current mode has no MAC for is refused).
  uint32_t macs[RESMGR_CH_PARAM_MAX];
  for (uint32_t i = 0; i < n; ++i) {
    macs[i] = home_mac_of(rm, p[i].chan);
    if (macs[i] >= RESMGR_NUM_MACS) {
      WLAN_MSG(MSG_LEGACY_ERROR, "resmgr: command 0x%x channel %u is no MAC's home channel, refused", cmd_id,
               p[i].chan);
      return;
    }
  }
  const uint32_t mac = macs[0];
  for (uint32_t i = 1; i < n; ++i) {
    if (macs[i] == mac) continue;
    if (quota)
      WLAN_MSG(MSG_LEGACY_ERROR, "RESMGR_OCS_INVALID_QUOTA Different MAC: chan0 = 0x%x chan1 = 0x%x", p[0].chan,
               p[i].chan);
    else
      WLAN_MSG(MSG_LEGACY_ERROR, "RESMGR_OCS_INVALID_LATENCY Different MAC: chan0 = 0x%x chan1 = 0x%x", p[0].chan,
               p[i].chan);
    return;
  }
  wal_pdev* pdev = resmgr_mac_of(rm, mac);
  if (!pdev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "resmgr: command 0x%x for MAC %u, which the device has not", cmd_id, mac);
    return;
  }
  resmgr_set_ch_param(rm, pdev, p, quota ? RESMGR_CH_PARAM_QUOTA : RESMGR_CH_PARAM_LATENCY, n);
}

constexpr uint32_t F = WMITLV_TAG_ARRAY_FIXED_STRUC;
constexpr uint32_t resmgr_tlv_desc[] = {
    WMITLV_ROW(WMI_RESMGR_DYN_SCH_ENABLE_CMDID,
               WMITLV_STRUC(WMITLV_TAG_RESMGR_DYN_SCH_ENABLE_CMD, WMI_RESMGR_DYN_SCH_ENABLE_LEN)),
    WMITLV_ROW(WMI_RESMGR_SET_CHAN_TIME_QUOTA_CMDID,
               WMITLV_STRUC(WMITLV_TAG_RESMGR_SET_CHAN_TIME_QUOTA_CMD, WMI_RESMGR_CHAN_LIST_LEN),
               WMITLV_VAR(F, WMI_RESMGR_CHAN_ENTRY_LEN)),
    WMITLV_ROW(WMI_RESMGR_SET_CHAN_LATENCY_CMDID,
               WMITLV_STRUC(WMITLV_TAG_RESMGR_SET_CHAN_LATENCY_CMD, WMI_RESMGR_CHAN_LIST_LEN),
               WMITLV_VAR(F, WMI_RESMGR_CHAN_ENTRY_LEN)),
};
constexpr wmi_dispatch_entry resmgr_rows[] = {
    {dispatch_wlan_resmgr_cmds, WMI_RESMGR_DYN_SCH_ENABLE_CMDID, 0},
    {dispatch_wlan_resmgr_cmds, WMI_RESMGR_SET_CHAN_TIME_QUOTA_CMDID, 0},
    {dispatch_wlan_resmgr_cmds, WMI_RESMGR_SET_CHAN_LATENCY_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table resmgr_dispatch_table =
    wmi_dispatch_table_of(resmgr_rows, WMI_DISPATCH_THREAD_RX, resmgr_tlv_desc);
}  // namespace

void dispatch_wlan_resmgr_cmds(void*, uint32_t cmd_id, void* tlvs, uint32_t) {
  resmgr_ctxt* rm = g_resmgr;
  if (!rm || (cmd_id & ~0xffu) != WMI_RESMGR_GROUP) return;
  switch (cmd_id) {
    case WMI_RESMGR_DYN_SCH_ENABLE_CMDID: dyn_sch_cmd(rm, tlvs); break;
    case WMI_RESMGR_SET_CHAN_TIME_QUOTA_CMDID:
    case WMI_RESMGR_SET_CHAN_LATENCY_CMDID: chan_list_cmd(rm, cmd_id, tlvs); break;
    default: break;
  }
}

void resmgr_wmi_register(void) { _WMI_RegisterDispatchTable(&resmgr_dispatch_table); }
