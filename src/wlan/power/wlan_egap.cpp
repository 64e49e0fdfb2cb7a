// Enhanced green AP: while the one access point of a MAC has all its
// stations asleep (or none of them active for the inactivity time), the MAC
// waits the wait time for queued frames to go and then drops to its silent
// chains (one receive and one transmit chain) through the access point's
// resource-manager link; an awake station's frame, a join, the lower MAC's
// event or a frame still to deliver take it back to its full chains.
//
//   0 off --start--> 1 active --idle--> 2 wait --wait done--> 3 reduced
//                      ^                   |                     |
//                      +------busy---------+--------busy---------+
//
// A scan, a second vdev on the MAC, a paused vdev and single-chain hardware
// keep the machine off. The lower MAC's watches (wal_egap_proxy.h) and the
// machine's own notifiers report through thread message 65 on "WLAN RT".
#include "wlan/power/wlan_egap.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_chmgr.h"
#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/core/wal_timer.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/wal/wal_egap_proxy.h"

#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/power/power_api.h"

namespace {
// 0xe003: enable, inactivity time (ms), wait time (ms), flags (bit 0
// receive-filter bits, bit 1 all-asleep trigger, bit 2 inactivity trigger).
enum : uint32_t {
  WMI_AP_PS_EGAP_PARAM_CMDID = 0xe003,
  WMITLV_TAG_AP_PS_EGAP_CMD = 0x4f,
  // Word indices into the command TLV. Word 0 is not read here; words 1 to 4 carry the values, so
  // the flags in word 4 end at byte 20, which is WMI_AP_PS_EGAP_CMD_SIZE.
  WMI_AP_PS_EGAP_W_ENABLE = 1,
  WMI_AP_PS_EGAP_W_INACTIVITY_MS = 2,
  WMI_AP_PS_EGAP_W_WAIT_MS = 3,
  WMI_AP_PS_EGAP_W_FLAGS = 4,
};
constexpr uint32_t WMI_AP_PS_EGAP_CMD_SIZE = 20;

// The one context. A null dev marks it as not started: the WMI handler, the message handler,
// attach and detach test dev before they touch anything else.
WLAN_BSS wlan_egap_ctx g_egap;
// Kept outside g_egap because wlan_egap_init wipes that context: a second init must not lead to a
// second registration of the same table.
WLAN_BSS uint32_t g_egap_wmi_registered;

constexpr uint32_t kWmiDesc[] = {
    WMITLV_ROW(WMI_AP_PS_EGAP_PARAM_CMDID, WMITLV_STRUC(WMITLV_TAG_AP_PS_EGAP_CMD, WMI_AP_PS_EGAP_CMD_SIZE)),
};
constexpr wmi_dispatch_entry kWmiRows[] = {
    {wlan_egap_wmi_handler, WMI_AP_PS_EGAP_PARAM_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table g_egap_wmi_table = wmi_dispatch_table_of(kWmiRows, WMI_DISPATCH_THREAD_RX, kWmiDesc);

// Saturates instead of wrapping. 4294967 ms gives 4294967000 us and still fits; 4294968 ms would
// need 4294968000, above UINT32_MAX, and is held at 4294967295. That value is no multiple of 1000,
// so a caller that sees UINT32_MAX knows the time was cut.
uint32_t ms_to_us(uint32_t ms) {
  const uint64_t us = (uint64_t)ms * 1000u;
  return us > UINT32_MAX ? UINT32_MAX : (uint32_t)us;
}

void set_bit(uint32_t& w, uint32_t bit, bool on) { w = on ? (w | bit) : (w & ~bit); }
void egap_machine_init(wlan_egap_ctx* c);
}  // namespace

// Answers only for the device the context was started with; a null or different device gets null.
wlan_egap_ctx* wlan_egap_ctx_of(wlan_dev* dev) { return dev && g_egap.dev == dev ? &g_egap : nullptr; }

// Single entry for settings, used by the defaults and by the host command. It only stores: a
// running timer keeps the time it was armed with, and a new time counts from the next arm. An
// unknown id is ignored.
void wlan_egap_apply_config(wlan_egap_ctx* ctx, uint32_t id, uint32_t value) {
  if (!ctx) {
    WLAN_MSG(MSG_LEGACY_ERROR, "egap: setting %u without a context", id);
    return;
  }
  switch (id) {
    case WLAN_EGAP_SET_ENABLED: set_bit(ctx->cfg, WLAN_EGAP_CFG_ENABLED, value != 0); break;
    case WLAN_EGAP_SET_INACTIVITY_MS:
      ctx->inactivity_us = ms_to_us(value);
      if (ctx->inactivity_us == UINT32_MAX) WLAN_MSG(MSG_LEGACY_MED, "egap: inactivity time %u ms held at %u us", value, UINT32_MAX);
      break;
    case WLAN_EGAP_SET_WAIT_MS:
      ctx->wait_us = ms_to_us(value);
      if (ctx->wait_us == UINT32_MAX) WLAN_MSG(MSG_LEGACY_MED, "egap: wait time %u ms held at %u us", value, UINT32_MAX);
      break;
    case WLAN_EGAP_SET_RXFILTER: set_bit(ctx->cfg, WLAN_EGAP_CFG_RXFILTER, value != 0); break;
    case WLAN_EGAP_SET_INACTIVITY_TRIGGER:
      set_bit(ctx->cfg, WLAN_EGAP_CFG_INACTIVITY, value != 0);
      if (value) WLAN_MSG(MSG_LEGACY_MED, "egap: inactivity trigger on");
      break;
    case WLAN_EGAP_SET_ALL_ASLEEP_TRIGGER: set_bit(ctx->cfg, WLAN_EGAP_CFG_ALL_ASLEEP, value != 0); break;
    default: break;
  }
}

// dev has to be set before egap_machine_init, which reads it to find the scan scheduler and the
// MACs' chain masks. The defaults go through wlan_egap_apply_config so that they get the same unit
// conversion as host values.
void wlan_egap_init(wlan_dev* dev) {
  if (!dev) return;
  g_egap = {};
  g_egap.dev = dev;
  egap_machine_init(&g_egap);
  static constexpr uint32_t kDefaults[][2] = {{0, 0}, {1, 1000}, {2, 100}, {3, 0}, {4, 0}, {5, 0}};
  for (const auto& d : kDefaults) wlan_egap_apply_config(&g_egap, d[0], d[1]);
}

void wlan_egap_wmi_register(void) {
  if (g_egap_wmi_registered) return;
  _WMI_RegisterDispatchTable(&g_egap_wmi_table);
  g_egap_wmi_registered = 1;
}

// Applies a host command to the shared context. A command with enable 0 changes nothing, not even
// the times, so it does not switch the feature off. With flags 6, bit 0 is clear and bits 1 and 2
// are set: both triggers go on and the host's receive-filter wish is off.
void wlan_egap_wmi_handler(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) return;
  wlan_egap_ctx* ctx = g_egap.dev ? &g_egap : nullptr;
  if (!ctx) {
    WLAN_MSG(MSG_LEGACY_ERROR, "egap: command 0xe003 before start, dropped");
    return;
  }
  const uint32_t enable = wmitlv_word(e, WMI_AP_PS_EGAP_W_ENABLE);
  const uint32_t inactivity = wmitlv_word(e, WMI_AP_PS_EGAP_W_INACTIVITY_MS);
  const uint32_t wait = wmitlv_word(e, WMI_AP_PS_EGAP_W_WAIT_MS);
  const uint32_t flags = wmitlv_word(e, WMI_AP_PS_EGAP_W_FLAGS);
  if (!enable) {
    WLAN_MSG(MSG_LEGACY_MED, "egap: command with enable 0, settings kept");
    return;
  }
  // The host's wish is kept apart from the active receive-filter setting, which is cleared below.
  // A station's association later copies the wish into the active setting.
  set_bit(ctx->cfg, WLAN_EGAP_CFG_HOST_RXFILTER, flags & 1u);
  wlan_egap_apply_config(ctx, WLAN_EGAP_SET_ENABLED, enable);
  wlan_egap_apply_config(ctx, WLAN_EGAP_SET_INACTIVITY_MS, inactivity);
  wlan_egap_apply_config(ctx, WLAN_EGAP_SET_WAIT_MS, wait);
  wlan_egap_apply_config(ctx, WLAN_EGAP_SET_RXFILTER, 0);
  wlan_egap_apply_config(ctx, WLAN_EGAP_SET_INACTIVITY_TRIGGER, (flags >> 2) & 1u);
  wlan_egap_apply_config(ctx, WLAN_EGAP_SET_ALL_ASLEEP_TRIGGER, (flags >> 1) & 1u);
}

// ---- the machine -------------------------------------------------------------------------
namespace {

enum : uint32_t {
  EGAP_DATA_EV_RX = 64,            // a received frame (the awake-frame watch)
  EGAP_DATA_EV_TX = 0x20000,       // a transmitted frame (pending-frame reports)
  EGAP_PDEV_EV_SWBA = 0x800,
  EGAP_PDEV_EV_LMAC = 0x80100000,
  EGAP_MSG_FROM_WAL = 1,
  EGAP_MSG_UPPER = 3,
  EGAP_SM_NODES = 8,
  EGAP_SM_DATA = 16,
  // Compared with the first frame-control byte after the two version bits are masked off. A
  // beacon's 0x80 & 0xfc stays 0x80 and matches; a QoS data frame's 0x88 stays 0x88 and does not.
  EGAP_FC_BEACON = 0x80,
  EGAP_FC_SUBTYPE_MASK = 0xfc,
  // Tested on the 16-bit frame control, unlike the beacon value above, which is matched against
  // its first byte alone.
  EGAP_FC_MORE_DATA = 0x2000,
  EGAP_RX_FC_OFFSET = 20,          // the frame control in a receive event record
  EGAP_TX_FC_OFFSET = 4,           // and in a transmit event record
  EGAP_CHAN_5G_MHZ = 3000,
  EGAP_PHY_FULL = 3,
  EGAP_LINK_PARAM_SILENT = 1,
};
// Scan scheduler events.
enum : uint32_t {
  EGAP_SCAN_BLOCK = 0x1 | 0x80 | 0x400,
  EGAP_SCAN_UNBLOCK = 0x2 | 0x10 | 0x40 | 0x200,
};
// History reasons.
enum : uint8_t {
  EGAP_H_MOVE_FROM = 6, EGAP_H_MOVE_TO = 7, EGAP_H_START = 12, EGAP_H_DETACH_AP = 14, EGAP_H_DETACH = 15,
  EGAP_H_NOTIF = 1, EGAP_H_MSG = 2, EGAP_H_CHMASK = 3, EGAP_H_SCAN = 4,
};

// A P2P group owner counts as an access point. A vdev that fails this test lands in other_count,
// and one of those beside an access point is enough to keep the machine off.
bool is_ap(const wlan_vdev* v) {
  return v && v->type == WLAN_VDEV_TYPE_AP && (v->subtype == WLAN_VDEV_SUBTYPE_NONE || v->subtype == WLAN_VDEV_SUBTYPE_P2P_GO);
}
bool cfg(const wlan_egap_ctx* c, uint32_t bit) { return (c->cfg & bit) != 0; }
// Null before the device is set or for a MAC index outside the device's table; callers that read
// hardware state test for it.
wal_pdev* wal_pdev_of(const wlan_egap_mac* m) {
  wlan_dev* d = m->ctx->dev;
  return d && m->mac_id < WAL_MAX_MACS ? d->wal_devs[m->mac_id] : nullptr;
}
// Goes by the vdev's present mac_id. After a migration that is already the new MAC; the old one is
// known only from the vdev's record.
wlan_egap_mac* mac_of_vdev(wlan_egap_ctx* c, const wlan_vdev* v) {
  return v && v->mac_id < WLAN_EGAP_MACS ? &c->macs[v->mac_id] : nullptr;
}
// The state the machine is in, or entering during a transition.
uint8_t state_of(const wlan_egap_mac* m) {
  const sm_instance i = sm_inst_load(&m->sm);
  return sm_inst_in_transition(i) ? sm_inst_target(i) : sm_inst_current(i);
}

// Writes one entry of a ring that all MACs of the context share; the oldest entry is overwritten.
// A null vdev, as scan events pass, is recorded as 0xff for id, type and subtype with 0 stations.
void history(wlan_egap_mac* m, const wlan_vdev* v, uint8_t reason) {
  wlan_egap_ctx* c = m->ctx;
  wlan_egap_hist& h = c->hist[c->hist_next];
  h.vdev_id = v ? v->id : 0xff;
  h.type = v ? v->type : 0xff;
  h.subtype = v ? v->subtype : 0xff;
  h.stations = v ? v->assoc_sta_count : 0;
  h.reason = reason;
  h.mac_id = (uint16_t)m->mac_id;
  h.mac_flags = m->flags;
  h.vdev_flags = m->ap ? m->ap->flags : 0;
  c->hist_next = (c->hist_next + 1) % WLAN_EGAP_HISTORY;
}

void dispatch(wlan_egap_mac* m, uint16_t ev) { sm_dispatch(m->ctx->sm, &m->sm, m, ev, 0, nullptr); }
void go(wlan_egap_mac* m, uint8_t st) { sm_transition_to(m->ctx->sm, &m->sm, m, st); }

// ---- watches ----
void swba_handler(void* wal_pdev, wal_pdev_event* ev, void* arg);
void tx_notifier(wal_peer* peer, const uint32_t* record);

// Brings the watches in line with `mask`. The proxy events are set on each call, which re-arms
// them, while the event handlers are registered and removed only when their bit changes against
// the previous mask, so that a repeated call does not register twice. It reaches the proxy through
// m->ap, so the machine has to be stopped before m->ap is cleared.
void set_watches(wlan_egap_mac* m, uint32_t mask) {
  const uint32_t was = m->watches;
  m->watches = mask;
  wal_vdev* w = m->ap && m->ap->vdev ? m->ap->vdev->wal : nullptr;
  wal_pdev* p = wal_pdev_of(m);
  if (w && wal_egap_proxy_of(w)) {
    if (mask & WLAN_EGAP_W_AWAKE_FRAME) _wal_egap_enable_event(w, WAL_EGAP_EV_AWAKE_FRAME);
    else _wal_egap_disable_event(w, WAL_EGAP_EV_AWAKE_FRAME);
    if (mask & WLAN_EGAP_W_LMAC) _wal_egap_enable_event(w, WAL_EGAP_EV_LMAC);
    else _wal_egap_disable_event(w, WAL_EGAP_EV_LMAC);
  }
  if (p && w) {
    if ((mask & WLAN_EGAP_W_LMAC) && !(was & WLAN_EGAP_W_LMAC))
      wal_pdev_register_event_handler(p, wal_egap_pdev_event_handler, w, EGAP_PDEV_EV_LMAC);
    else if (!(mask & WLAN_EGAP_W_LMAC) && (was & WLAN_EGAP_W_LMAC))
      wal_pdev_unregister_event_handler(p, wal_egap_pdev_event_handler, w);
  }
  // The beacon-alert watch removes itself at the next alert once the mask is 0.
  if (p && (mask & WLAN_EGAP_W_SWBA) && !(was & WLAN_EGAP_W_SWBA))
    wal_pdev_register_event_handler(p, swba_handler, m, EGAP_PDEV_EV_SWBA);
}

// At a beacon alert in the reduced state, hooks tx_notifier onto the vdev's transmit events unless
// it is still hooked from an earlier alert. The notifier unhooks itself after one beacon, so the
// pending-frame check is renewed alert by alert.
void swba_handler(void* wal_pdev_obj, wal_pdev_event*, void* arg) {
  wlan_egap_mac* m = static_cast<wlan_egap_mac*>(arg);
  if (!m) return;
  if (!m->watches) {
    wal_pdev_unregister_event_handler(static_cast<wal_pdev*>(wal_pdev_obj), swba_handler, m);
    return;
  }
  if (state_of(m) != WLAN_EGAP_ST_REDUCED || !m->ap || !m->ap->vdev || !m->ap->vdev->wal) return;
  wal_vdev* w = m->ap->vdev->wal;
  if (!wal_data_event_notif_find(w, nullptr, tx_notifier)) wal_register_data_event_notif(nullptr, w, tx_notifier, EGAP_DATA_EV_TX);
}

// Waits for the transmitted beacon, ignoring other frames, then posts one message and unhooks
// itself. The first two record words go along: the message handler reads the event from word 0 and
// then looks for queued frames on its own thread.
void tx_notifier(wal_peer* peer, const uint32_t* record) {
  if (!peer || !record || !peer->vdev) return;
  uint8_t fc = 0;
  memcpy(&fc, reinterpret_cast<const uint8_t*>(record) + EGAP_TX_FC_OFFSET, 1);
  if ((fc & EGAP_FC_SUBTYPE_MASK) != EGAP_FC_BEACON) return;
  // Full payload size with zeros behind the two copied words, because wlan_egap_send_msg copies a
  // whole payload whatever the caller has filled in.
  uint8_t payload[WAL_EGAP_PAYLOAD_BYTES] = {};
  memcpy(payload, record, sizeof(uint32_t) * 2);
  (void)wlan_egap_send_msg(peer->vdev, payload, 0);
  wal_unregister_data_event_notif(nullptr, peer->vdev, tx_notifier);
}

// ---- the chains ----
void set_link_from(wlan_egap_mac* m, uint16_t rx, uint16_t tx) {
  const uint32_t silent = rx == 1 && tx == 1 ? (uint32_t)EGAP_LINK_PARAM_SILENT : 0u;
  WLAN_MSG(MSG_LEGACY_HIGH, "EGAP Chainmask update silent_num_chains = %d", silent);
  m->link_param = silent;
  if (m->ap && m->ap->vdev) wlan_vdev_set_link_param(m->ap->vdev, silent);
}
// Records the PHY's present masks as the full ones. Without a pdev both become 0.
void read_phy(wlan_egap_mac* m) {
  uint32_t tx = 0, rx = 0;
  if (wal_pdev* p = wal_pdev_of(m)) wal_pdev_get_chainmasks(p, &tx, &rx);
  m->full_rx = (uint16_t)rx;
  m->full_tx = (uint16_t)tx;
}

// ---- checks ----
wal_peer* bss_peer_of(const wlan_egap_mac* m) {
  return m->ap && m->ap->vdev && m->ap->vdev->wal ? m->ap->vdev->wal->bss_peer : nullptr;
}
// True as soon as one peer of the access point's vdev, its own BSS peer included, has a frame
// queued on one of the watched TIDs.
bool vdev_pending(const wlan_egap_mac* m) {
  const wal_vdev* w = m->ap && m->ap->vdev ? m->ap->vdev->wal : nullptr;
  if (!w) return false;
  for (wal_peer* p = w->peer_head; p; p = p->next)
    if (wal_peer_tid_mask_with_pending(p, WLAN_EGAP_PENDING_TIDS, 0) || wal_peer_tid_mask_with_pending(p, WLAN_EGAP_PENDING_TIDS, 1))
      return true;
  return false;
}

// Evaluates the all-asleep trigger from the record's flags; an access point without stations
// counts as asleep. If the condition holds, an active machine gets IDLE; in wait or reduced there
// is nothing left to do. If it fails, a machine in wait or reduced gets BUSY.
void check_all_ap_idle(wlan_egap_mac* m) {
  wlan_egap_ctx* c = m->ctx;
  if (!cfg(c, WLAN_EGAP_CFG_ALL_ASLEEP)) return;
  bool all = m->ap != nullptr;
  if (m->ap && !(m->ap->flags & (WLAN_EGAP_VF_NO_STA | WLAN_EGAP_VF_ALL_ASLEEP))) all = false;
  const uint8_t st = state_of(m);
  if (!all) {
    m->flags &= ~WLAN_EGAP_MF_ALL_ASLEEP;
    if (st == WLAN_EGAP_ST_OFF || st == WLAN_EGAP_ST_ACTIVE) return;
    // The two triggers are alternatives: with the inactivity trigger on and its condition met, an
    // awake station alone does not end the reduced state.
    if (!cfg(c, WLAN_EGAP_CFG_INACTIVITY) || !(m->flags & WLAN_EGAP_MF_INACTIVE)) dispatch(m, WLAN_EGAP_EV_BUSY);
    return;
  }
  m->flags |= WLAN_EGAP_MF_ALL_ASLEEP;
  if (st == WLAN_EGAP_ST_ACTIVE) dispatch(m, WLAN_EGAP_EV_IDLE);
}

// Evaluates the inactivity trigger from the latest activity among the stations. While that is too
// recent it re-arms its own timer for the rest of the time; once the time has passed it sets the
// flag, sends IDLE to an active machine and arms nothing.
void inactivity_check(wlan_egap_mac* m) {
  wlan_egap_ctx* c = m->ctx;
  if (!cfg(c, WLAN_EGAP_CFG_INACTIVITY) || !m->ap || !m->ap->vdev || !m->ap->vdev->wal) return;
  wal_vdev* w = m->ap->vdev->wal;
  uint64_t last = 0;
  for (wal_peer* p = w->peer_head; p; p = p->next) {
    // The BSS peer stands for the access point itself, so its activity must not pass for a
    // station's.
    if (p == w->bss_peer) continue;
    const uint64_t t = wal_peer_get_activity_timestamp(p, w, 2);
    if (t > last) last = t;
  }
  wal_pdev* pd = wal_pdev_of(m);
  const uint64_t now = pd ? wal_pdev_get_global_count(pd) : 0;
  // A timestamp at or past the counter reading gives 0; the plain unsigned difference would wrap
  // to a huge idle time and trigger at once.
  const uint64_t idle = now > last ? now - last : 0;
  const uint8_t st = state_of(m);
  if (idle < c->inactivity_us) {
    m->flags &= ~WLAN_EGAP_MF_INACTIVE;
    // Example: with an inactivity time of 1000000 us and a last frame 300000 us ago, the next
    // check comes in 700000 us, the earliest moment at which the condition can hold.
    cmnos_timer_arm(&m->inactivity_timer, c->inactivity_us - idle, 0);
    if (st == WLAN_EGAP_ST_OFF || st == WLAN_EGAP_ST_ACTIVE) return;
    // Counterpart of the test in check_all_ap_idle: while all stations sleep and that trigger is
    // on, recent activity does not send BUSY.
    if ((m->flags & WLAN_EGAP_MF_ALL_ASLEEP) && cfg(c, WLAN_EGAP_CFG_ALL_ASLEEP)) return;
    dispatch(m, WLAN_EGAP_EV_BUSY);
    return;
  }
  m->flags |= WLAN_EGAP_MF_INACTIVE;
  if (st == WLAN_EGAP_ST_ACTIVE) dispatch(m, WLAN_EGAP_EV_IDLE);
}

void inactivity_timer_cb(cmnos_timer*, void* arg) { inactivity_check(static_cast<wlan_egap_mac*>(arg)); }
// End of the wait time. Frames still queued on the BSS peer put the step off by another full wait
// time, as often as needed, so the chains drop only once that queue is empty. Queues of single
// stations are not looked at here.
void wait_timer_cb(cmnos_timer*, void* arg) {
  wlan_egap_mac* m = static_cast<wlan_egap_mac*>(arg);
  wal_peer* bss = bss_peer_of(m);
  if (bss && (wal_peer_tid_mask_with_pending(bss, WLAN_EGAP_PENDING_TIDS, 0) ||
              wal_peer_tid_mask_with_pending(bss, WLAN_EGAP_PENDING_TIDS, 1))) {
    cmnos_timer_arm(&m->wait_timer, m->ctx->wait_us, 0);
    return;
  }
  dispatch(m, WLAN_EGAP_EV_WAIT_DONE);
}

// ---- states ----
void off_entry(void* ctx) {
  wlan_egap_mac* m = static_cast<wlan_egap_mac*>(ctx);
  set_watches(m, 0);
  m->flags |= WLAN_EGAP_MF_ST_OFF;
}
void off_exit(void* ctx) { static_cast<wlan_egap_mac*>(ctx)->flags &= ~WLAN_EGAP_MF_ST_OFF; }
int off_event(void* ctx, uint16_t ev, uint16_t, void*) {
  if (ev != WLAN_EGAP_EV_START) return 0;
  go(static_cast<wlan_egap_mac*>(ctx), WLAN_EGAP_ST_ACTIVE);
  return 1;
}
// The watch mask is cleared before the checks, because they can send IDLE and so lead to a state
// whose entry sets watches of its own.
void active_entry(void* ctx) {
  wlan_egap_mac* m = static_cast<wlan_egap_mac*>(ctx);
  m->flags |= WLAN_EGAP_MF_ST_ACTIVE;
  set_watches(m, 0);
  // Each check may move the machine on: the second runs only while active.
  check_all_ap_idle(m);
  inactivity_check(m);
}
// Without the disarm a late inactivity check could run against a state that did not ask for it.
void active_exit(void* ctx) {
  wlan_egap_mac* m = static_cast<wlan_egap_mac*>(ctx);
  cmnos_timer_disarm(&m->inactivity_timer);
  m->flags &= ~WLAN_EGAP_MF_ST_ACTIVE;
}
// IDLE has two targets. If all stations sleep, the machine passes through the wait state first; if
// only the inactivity trigger fired, it goes straight to reduced, without the wait time.
int active_event(void* ctx, uint16_t ev, uint16_t, void*) {
  wlan_egap_mac* m = static_cast<wlan_egap_mac*>(ctx);
  if (ev == WLAN_EGAP_EV_STOP) go(m, WLAN_EGAP_ST_OFF);
  else if (ev == WLAN_EGAP_EV_IDLE) go(m, (m->flags & WLAN_EGAP_MF_ALL_ASLEEP) ? WLAN_EGAP_ST_WAIT : WLAN_EGAP_ST_REDUCED);
  else return 0;
  return 1;
}
// An awake station's frame in states 2 and 3.
void awake_frame(wlan_egap_mac* m) {
  if (!cfg(m->ctx, WLAN_EGAP_CFG_INACTIVITY)) {
    if (wal_vdev* w = m->ap && m->ap->vdev ? m->ap->vdev->wal : nullptr)
      if (wal_egap_proxy_of(w)) _wal_egap_enable_event(w, WAL_EGAP_EV_AWAKE_FRAME);
    return;
  }
  m->flags &= ~WLAN_EGAP_MF_INACTIVE;
  go(m, WLAN_EGAP_ST_ACTIVE);
}
void wait_entry(void* ctx) {
  wlan_egap_mac* m = static_cast<wlan_egap_mac*>(ctx);
  m->flags |= WLAN_EGAP_MF_ST_WAIT;
  set_watches(m, WLAN_EGAP_W_WAIT);
  cmnos_timer_arm(&m->wait_timer, m->ctx->wait_us, 0);
}
// The timer is disarmed whatever caused the exit, so that after BUSY or STOP no WAIT_DONE arrives
// from a wait that is over.
void wait_exit(void* ctx) {
  wlan_egap_mac* m = static_cast<wlan_egap_mac*>(ctx);
  cmnos_timer_disarm(&m->wait_timer);
  m->flags &= ~WLAN_EGAP_MF_ST_WAIT;
}
// WLAN_EGAP_EV_LMAC has no case here and is left unhandled; only the reduced state reacts to it.
int wait_event(void* ctx, uint16_t ev, uint16_t, void*) {
  wlan_egap_mac* m = static_cast<wlan_egap_mac*>(ctx);
  switch (ev) {
    case WLAN_EGAP_EV_STOP: go(m, WLAN_EGAP_ST_OFF); return 1;
    case WLAN_EGAP_EV_BUSY: go(m, WLAN_EGAP_ST_ACTIVE); return 1;
    case WLAN_EGAP_EV_WAIT_DONE: go(m, WLAN_EGAP_ST_REDUCED); return 1;
    case WLAN_EGAP_EV_AWAKE_FRAME: awake_frame(m); return 1;
    default: return 0;
  }
}
void reduced_entry(void* ctx) {
  wlan_egap_mac* m = static_cast<wlan_egap_mac*>(ctx);
  m->flags |= WLAN_EGAP_MF_ST_REDUCED;
  set_watches(m, WLAN_EGAP_W_REDUCED);
  if (cfg(m->ctx, WLAN_EGAP_CFG_RXFILTER)) wal_pdev_rx_filter_set_bits21_22(wal_pdev_of(m));
  // The full masks have to be read before the silent setting goes to the link: reduced_exit
  // restores what is stored here, and a later reading could return the reduced masks.
  read_phy(m);
  m->sel_rx = m->silent_rx;
  m->sel_tx = m->silent_tx;
  set_link_from(m, m->sel_rx, m->sel_tx);
}
void reduced_exit(void* ctx) {
  wlan_egap_mac* m = static_cast<wlan_egap_mac*>(ctx);
  if (cfg(m->ctx, WLAN_EGAP_CFG_RXFILTER)) wal_pdev_rx_filter_clear_bits21_22(wal_pdev_of(m));
  // With the one-chain flag up the resource manager has committed a single transmit chain, so the
  // selection and the link stay as they are rather than going back to the stored full masks.
  if (!(m->flags & WLAN_EGAP_MF_ONE_CHAIN)) {
    m->sel_rx = m->full_rx;
    m->sel_tx = m->full_tx;
    set_link_from(m, m->sel_rx, m->sel_tx);
  }
  m->flags &= ~WLAN_EGAP_MF_ST_REDUCED;
}
int reduced_event(void* ctx, uint16_t ev, uint16_t, void*) {
  wlan_egap_mac* m = static_cast<wlan_egap_mac*>(ctx);
  switch (ev) {
    case WLAN_EGAP_EV_STOP: go(m, WLAN_EGAP_ST_OFF); return 1;
    case WLAN_EGAP_EV_BUSY:
    case WLAN_EGAP_EV_LMAC: go(m, WLAN_EGAP_ST_ACTIVE); return 1;
    case WLAN_EGAP_EV_AWAKE_FRAME: awake_frame(m); return 1;
    default: return 0;
  }
}

constexpr sm_state_row kRows[] = {
    {WLAN_EGAP_ST_OFF, off_entry, off_exit, off_event},
    {WLAN_EGAP_ST_ACTIVE, active_entry, active_exit, active_event},
    {WLAN_EGAP_ST_WAIT, wait_entry, wait_exit, wait_event},
    {WLAN_EGAP_ST_REDUCED, reduced_entry, reduced_exit, reduced_event},
};
// The machine starts in off; 4 is the number of rows in kRows and has to grow with them.
constexpr sm_desc kDesc = {WLAN_EGAP_ST_OFF, 4, kRows};

// ---- the resource manager and the scan scheduler ----
void chmask_mac(wlan_egap_mac* m, const resmgr_chmgr_vals& v) {
  const uint32_t id = m->mac_id;
  const wlan_vdev* ap = m->ap ? m->ap->vdev : nullptr;
  uint8_t rx = 0, tx = 0;
  if (ap && ap->chan) {
    const uint32_t band = ap->chan->mhz >= EGAP_CHAN_5G_MHZ ? 1 : 0;
    rx = v.rx[id][band];
    tx = v.tx[id][band];
  } else {
    rx = __builtin_popcount(v.rx[id][0]) >= __builtin_popcount(v.rx[id][1]) ? v.rx[id][0] : v.rx[id][1];
    tx = __builtin_popcount(v.tx[id][0]) >= __builtin_popcount(v.tx[id][1]) ? v.tx[id][0] : v.tx[id][1];
  }
  m->sel_rx = rx;
  m->sel_tx = tx;
  history(m, ap, EGAP_H_CHMASK);
  if (__builtin_popcount(tx) == 1) {
    // The flag is raised before the stop because reduced_exit, run by that stop, reads it to
    // decide whether to restore the full chains.
    m->flags |= WLAN_EGAP_MF_ONE_CHAIN;
    wlan_egap_stop(m);
  } else {
    m->flags &= ~WLAN_EGAP_MF_ONE_CHAIN;
    // This runs for each committed mask, also while the machine is on; wlan_egap_start then
    // returns early, as the off flag is clear.
    wlan_egap_start(m);
  }
}
// The resource manager's committed masks, for every MAC.
void chmask_cb(const resmgr_chmgr_notif* rec, void* arg) {
  // One registration serves the whole context, so the loop hands the values to each MAC, bounded
  // by the sizes of both arrays.
  wlan_egap_ctx* c = static_cast<wlan_egap_ctx*>(arg);
  if (!c || !rec || rec->kind != RESMGR_CHMGR_NOTIF_MASKS || !rec->vals) return;
  for (uint32_t i = 0; i < WLAN_EGAP_MACS && i < RESMGR_CHMGR_MACS; ++i) chmask_mac(&c->macs[i], *rec->vals);
}

// Registered once per MAC with that MAC as argument, so events of other MACs are dropped here. The
// flag changes before stop or start is called, since start tests the flags. An event type with
// bits from both groups counts as blocking.
void scan_evt_handler(wlan_scan_sch_ctxt*, wlan_scan_event* ev, void* arg, uint32_t) {
  wlan_egap_mac* m = static_cast<wlan_egap_mac*>(arg);
  if (!m || !ev || ev->mac_id != m->mac_id) return;
  if (ev->type & EGAP_SCAN_BLOCK) {
    m->flags |= WLAN_EGAP_MF_SCAN;
    history(m, nullptr, EGAP_H_SCAN);
    wlan_egap_stop(m);
  } else if (ev->type & EGAP_SCAN_UNBLOCK) {
    m->flags &= ~WLAN_EGAP_MF_SCAN;
    history(m, nullptr, EGAP_H_SCAN);
    wlan_egap_start(m);
  }
}

// ---- vdevs ----
wlan_egap_vdev* rec_alloc(wlan_egap_ctx* c) {
  for (wlan_egap_vdev& r : c->recs)
    if (!r.in_use) {
      r = {};
      r.in_use = 1;
      return &r;
    }
  return nullptr;
}
wlan_egap_vdev* rec_of(wlan_egap_ctx* c, const wlan_vdev* v) {
  for (wlan_egap_vdev& r : c->recs)
    if (r.in_use && r.vdev == v) return &r;
  return nullptr;
}
// The sleeping state of the record from the vdev's counts.
void refresh(wlan_egap_vdev* r) {
  const uint32_t n = r->vdev ? r->vdev->assoc_sta_count : 0;
  r->flags = n == 0 ? (r->flags | WLAN_EGAP_VF_NO_STA) : (r->flags & ~WLAN_EGAP_VF_NO_STA);
  r->flags = (n && r->sleeping == n) ? (r->flags | WLAN_EGAP_VF_ALL_ASLEEP) : (r->flags & ~WLAN_EGAP_VF_ALL_ASLEEP);
}
// Creates the vdev's record or, if there is one, moves it to this MAC and refreshes it, so
// repeated calls do no harm. The proxy is attached only on creation.
void make_rec(wlan_egap_mac* m, wlan_vdev* v) {
  wlan_egap_ctx* c = m->ctx;
  wlan_egap_vdev* r = rec_of(c, v);
  if (!r) {
    r = rec_alloc(c);
    if (!r) {
      WLAN_MSG(MSG_LEGACY_ERROR, "egap: no record left for vdev %u", v->id);
      return;
    }
    r->vdev = v;
    if (v->wal) wal_egap_proxy_attach(v->wal);
    history(m, v, EGAP_H_START);
  }
  r->mac = m;
  r->mac_id = m->mac_id;
  // The first access point keeps the MAC; a second one gets a record but does not replace it.
  if (!m->ap) m->ap = r;
  refresh(r);
  if (v->wal && wal_egap_proxy_of(v->wal)) {
    wal_egap_proxy_set_target(v->wal, v->assoc_sta_count);
    if (cfg(c, WLAN_EGAP_CFG_ALL_ASLEEP)) _wal_egap_enable_event(v->wal, WAL_EGAP_EV_ALL_ASLEEP_WATCH);
    else _wal_egap_disable_event(v->wal, WAL_EGAP_EV_ALL_ASLEEP_WATCH);
  }
}

void count_in(wlan_egap_mac* m, wlan_vdev* v) {
  if (is_ap(v)) {
    ++m->ap_count;
    m->flags |= WLAN_EGAP_MF_AP;
    make_rec(m, v);
  } else {
    ++m->other_count;
  }
}
// Takes the vdev out of the count that count_in raised; a stop without a matching start leaves the
// count at 0 instead of wrapping. When the last access point goes, its paused mark goes too.
void count_out(wlan_egap_mac* m, wlan_vdev* v) {
  if (is_ap(v)) {
    if (m->ap_count) --m->ap_count;
    if (!m->ap_count) m->flags &= ~(WLAN_EGAP_MF_AP | WLAN_EGAP_MF_PAUSED);
  } else if (m->other_count) {
    --m->other_count;
  }
}
// Start or stop after a change of the MAC's vdev counts.
void reconsider(wlan_egap_mac* m) {
  m->flags = m->ap_count > 1 ? (m->flags | WLAN_EGAP_MF_TWO_APS) : (m->flags & ~WLAN_EGAP_MF_TWO_APS);
  m->flags = (m->other_count && m->ap_count) ? (m->flags | WLAN_EGAP_MF_OTHERS) : (m->flags & ~WLAN_EGAP_MF_OTHERS);
  if (m->ap_count == 1 && !m->other_count) wlan_egap_start(m);
  else wlan_egap_stop(m);
}

// Keeps counts, records and the machine in step with the vdev's life. `r` is looked up before the
// event is handled, so it is null at the first start of an access point; count_in makes the record
// then.
void vdev_notif_handler(wlan_vdev* v, wlan_vdev_event* ev, void* arg) {
  wlan_egap_ctx* c = static_cast<wlan_egap_ctx*>(arg);
  wlan_egap_mac* m = c ? mac_of_vdev(c, v) : nullptr;
  if (!m || !ev) return;
  history(m, v, EGAP_H_NOTIF);
  const bool ap = is_ap(v);
  wlan_egap_vdev* r = rec_of(c, v);
  switch (ev->code) {
    case WLAN_VDEV_EV_START:
      count_in(m, v);
      reconsider(m);
      break;
    case WLAN_VDEV_EV_STOP:
      count_out(m, v);
      if (ap && !m->ap_count) {
        // The stop comes before m->ap is cleared: without an access point wlan_egap_stop does
        // nothing, and the exit handlers need it to reach the link and the proxy.
        wlan_egap_stop(m);
        m->ap = nullptr;
      } else if (ap && m->ap && m->ap->vdev == v) {
        // Another access point stays: the MAC follows its record.
        wlan_egap_stop(m);
        m->ap = nullptr;
        for (wlan_egap_vdev& o : c->recs)
          if (o.in_use && o.vdev != v && o.mac == m) m->ap = &o;
      }
      reconsider(m);
      break;
    case WLAN_VDEV_EV_PEER_ASSOC:
      if (!ap || !r) break;
      if (v->wal) wal_egap_proxy_set_target(v->wal, v->assoc_sta_count);
      // A station that has just joined is awake, so the sleep and inactivity marks fall at once,
      // without waiting for a new sleep count, and BUSY brings the full chains back.
      r->flags &= ~(WLAN_EGAP_VF_NO_STA | WLAN_EGAP_VF_ALL_ASLEEP);
      m->flags &= ~(WLAN_EGAP_MF_ALL_ASLEEP | WLAN_EGAP_MF_INACTIVE);
      if (state_of(m) == WLAN_EGAP_ST_WAIT || state_of(m) == WLAN_EGAP_ST_REDUCED) dispatch(m, WLAN_EGAP_EV_BUSY);
      c->cfg = cfg(c, WLAN_EGAP_CFG_HOST_RXFILTER) ? (c->cfg | WLAN_EGAP_CFG_RXFILTER) : (c->cfg & ~WLAN_EGAP_CFG_RXFILTER);
      break;
    case WLAN_VDEV_EV_PEER_FREE: {
      if (!ap || !r) break;
      if (v->wal) wal_egap_proxy_set_target(v->wal, v->assoc_sta_count);
      const uint32_t before = r->flags;
      refresh(r);
      // A leaving station can complete the condition: with 3 stations and 2 asleep, the departure
      // of the awake one leaves 2 of 2 asleep, and the check may send IDLE.
      if (r->flags != before) check_all_ap_idle(m);
      if (!v->assoc_sta_count) c->cfg &= ~WLAN_EGAP_CFG_RXFILTER;
      break;
    }
    case WLAN_VDEV_EV_PAUSE:
    case WLAN_VDEV_EV_CHAN_LOST:
      if (!ap) break;
      m->flags |= WLAN_EGAP_MF_PAUSED;
      wlan_egap_stop(m);
      break;
    case WLAN_VDEV_EV_CHAN_BACK:
      if (!ap) break;
      m->flags &= ~WLAN_EGAP_MF_PAUSED;
      wlan_egap_start(m);
      break;
    case WLAN_VDEV_EV_MIGRATE_END: {
      // The vdev moved: both MACs stop, are recounted and start again.
      wlan_egap_mac* from = r ? r->mac : nullptr;
      // Only a vdev with a record on a different MAC is moved; for others there is no known origin
      // to count out of.
      if (!from || from == m) break;
      // The old MAC stops while its ap still points at the moving record, so that its watches come
      // off its own pdev. Only then are the counts and the record changed and both MACs judged
      // again.
      wlan_egap_stop(from);
      wlan_egap_stop(m);
      count_out(from, v);
      if (from->ap == r) from->ap = nullptr;
      history(from, v, EGAP_H_MOVE_FROM);
      count_in(m, v);
      if (ap) make_rec(m, v);
      history(m, v, EGAP_H_MOVE_TO);
      reconsider(from);
      reconsider(m);
      break;
    }
    default: break;
  }
}

void egap_machine_init(wlan_egap_ctx* c) {
  c->sm = sm_shared_create_by_arena_no_assert(EGAP_SM_NODES, EGAP_SM_DATA, WLAN_EGAP_SM_ID, &kDesc, nullptr, nullptr);
  if (!c->sm) {
    WLAN_MSG(MSG_LEGACY_ERROR, "egap: no room for the state machine");
    return;
  }
  wlan_dev* d = c->dev;
  resmgr_ctxt* rm = resmgr_get_ctxt();
  wlan_scan_sch_ctxt* sch = wlan_scan_get_ctx(d);
  for (uint32_t i = 0; i < WLAN_EGAP_MACS; ++i) {
    wlan_egap_mac& m = c->macs[i];
    m = {};
    m.ctx = c;
    m.mac_id = i;
    // Mask 1 in each direction: the reduced state runs on the first chain alone.
    m.silent_rx = m.silent_tx = 1;
    sm_instance_init(c->sm, &m.sm);
    // wlan_egap_start acts only with this flag up, so it is set by hand for the initial state.
    m.flags = WLAN_EGAP_MF_ST_OFF;
    cmnos_timer_setfn(&m.inactivity_timer, inactivity_timer_cb, &m);
    cmnos_timer_setfn(&m.wait_timer, wait_timer_cb, &m);
    read_phy(&m);
    // EGAP_PHY_FULL is the mask 3, that is two chains; any other mask in either direction sets the
    // flag.
    if (m.full_rx != EGAP_PHY_FULL || m.full_tx != EGAP_PHY_FULL) m.flags |= WLAN_EGAP_MF_PHY_NOT_3X3;
    if (sch) _wlan_scan_sch_register_event_handler(sch, scan_evt_handler, &m);
  }
  if (rm) resmgr_chmgr_register_requestor(rm, WLAN_EGAP_CHMASK_SLOT, RESMGR_CHMGR_TYPE_1, chmask_cb, c);
}

}  // namespace

// ---- operations ------------------------------------------------------------------------

uint8_t wlan_egap_state(const wlan_egap_mac* m) { return m ? state_of(m) : (uint8_t)WLAN_EGAP_ST_OFF; }

// Safe to call after any change: it acts only from the off state. The masked flags must equal
// WLAN_EGAP_MF_AP, so an access point has to be present and each other condition in the mask
// absent; a single blocking flag is enough to refuse.
void wlan_egap_start(wlan_egap_mac* m) {
  if (!m || !m->ctx->sm || !(m->flags & WLAN_EGAP_MF_ST_OFF)) return;
  if ((m->flags & WLAN_EGAP_MF_START_MASK) == WLAN_EGAP_MF_AP && cfg(m->ctx, WLAN_EGAP_CFG_ENABLED)) {
    dispatch(m, WLAN_EGAP_EV_START);
    return;
  }
  WLAN_MSG(MSG_LEGACY_LOW, "egap: mac %u not started, flags 0x%x config 0x%x", m->mac_id, m->flags, m->ctx->cfg);
}

void wlan_egap_stop(wlan_egap_mac* m) {
  // A machine already heading for off counts as off, since state_of returns the target, so a
  // second stop sends nothing.
  if (!m || !m->ctx->sm || state_of(m) == WLAN_EGAP_ST_OFF || !m->ap) return;
  m->flags |= WLAN_EGAP_MF_ST_OFF;
  dispatch(m, WLAN_EGAP_EV_STOP);
}

// Posts message 65 to the control thread of the vdev's pdev, so the machine is driven from there
// and not from the notifier's context. The allocation can fail; the message is then dropped and -1
// returned. A non-null `payload` must hold as many bytes as the message's payload field.
int wlan_egap_send_msg(wal_vdev* v, const void* payload, uint32_t from_wal) {
  cmnos_thread_ctxt* th = v && v->pdev ? wlan_thread_get(v->pdev->ctrl_thread) : nullptr;
  void* buf = th ? cmnos_thread_msg_buf_try_alloc(th, WLAN_EGAP_MSG, sizeof(wal_egap_msg)) : nullptr;
  if (!buf) {
    WLAN_MSG(MSG_LEGACY_ERROR, "egap: message 65 dropped (no message)");
    return -1;
  }
  wal_egap_msg m{};
  m.type = from_wal ? EGAP_MSG_FROM_WAL : EGAP_MSG_UPPER;
  m.vdev = v;
  if (payload) memcpy(m.payload, payload, sizeof m.payload);
  memcpy(buf, &m, sizeof m);
  cmnos_thread_msg_buf_send(th);
  return 0;
}

void wlan_egap_msg_handler(void*, void* buf, uint16_t len) {
  wlan_egap_ctx* c = g_egap.dev ? &g_egap : nullptr;
  if (!c || !c->sm || !buf || len < sizeof(wal_egap_msg)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "egap: message 65 of %u bytes dropped", len);
    return;
  }
  wal_egap_msg msg;
  memcpy(&msg, buf, sizeof msg);
  // The message names the vdev by pointer and may arrive after a detach has wiped the record;
  // without a record it is dropped.
  wlan_vdev* v = msg.vdev ? wlan_vdev_wal_vdev_to_vdev(msg.vdev) : nullptr;
  wlan_egap_vdev* r = v ? rec_of(c, v) : nullptr;
  wlan_egap_mac* m = r ? r->mac : nullptr;
  if (!m) {
    WLAN_MSG(MSG_LEGACY_MED, "egap: message 65 type %u for a vdev without a record", msg.type);
    return;
  }
  history(m, v, EGAP_H_MSG);
  switch (msg.type) {
    case WAL_EGAP_MSG_SLEEP_COUNT: {
      uint16_t n = 0;
      // The 16-bit count sits behind the first payload word.
      memcpy(&n, msg.payload + sizeof(uint32_t), sizeof n);
      r->sleeping = n;
      const uint32_t before = r->flags;
      refresh(r);
      // Only a change of the flags matters: with 3 stations, a count going from 1 to 2 is just
      // stored, while 2 to 3 sets all-asleep and runs the check.
      if (r->flags != before) check_all_ap_idle(m);
      break;
    }
    case WAL_EGAP_MSG_AWAKE_FRAME:
    case 2:
    case EGAP_MSG_UPPER: {
      uint32_t ev = 0;
      memcpy(&ev, msg.payload, sizeof ev);
      // The watch bit filters late messages: one queued before the machine left the state finds
      // its bit cleared and has no effect.
      if (ev == EGAP_DATA_EV_RX && (m->watches & WLAN_EGAP_W_AWAKE_FRAME)) {
        uint16_t fc = 0;
        memcpy(&fc, msg.payload + EGAP_RX_FC_OFFSET, sizeof fc);
        // The second word tells whether the station has more frames to send: 0x2188 & 0x2000 is
        // set and gives 1, 0x0188 gives 0.
        uint32_t data[2] = {fc, (fc & EGAP_FC_MORE_DATA) ? 1u : 0u};
        sm_dispatch(c->sm, &m->sm, m, WLAN_EGAP_EV_AWAKE_FRAME, sizeof data, data);
      } else if (ev == EGAP_DATA_EV_TX && (m->watches & WLAN_EGAP_W_PENDING) && vdev_pending(m)) {
        dispatch(m, WLAN_EGAP_EV_BUSY);
      }
      break;
    }
    case WAL_EGAP_MSG_LMAC_EVENT:
      if (wal_pdev* p = wal_pdev_of(m)) wal_pdev_unregister_event_handler(p, wal_egap_pdev_event_handler, msg.vdev);
      // The handler was removed just above; with the bit cleared too, the next set_watches does
      // not remove it again.
      m->watches &= ~WLAN_EGAP_W_LMAC;
      wal_pdev_rx_filter_clear_bits21_22(wal_pdev_of(m));
      dispatch(m, WLAN_EGAP_EV_LMAC);
      break;
    default: break;
  }
}

// Only registers for notifications; the record and the proxy follow when the vdev starts as an
// access point.
void wlan_egap_vdev_attach(wlan_vdev* v) {
  wlan_egap_ctx* c = g_egap.dev ? &g_egap : nullptr;
  if (!c || !v) return;
  if (wlan_vdev_register_notif_handler(v, vdev_notif_handler, c) != WLAN_VDEV_NOTIF_OK)
    WLAN_MSG(MSG_LEGACY_ERROR, "egap: vdev %u notifications not registered", v->id);
}

void wlan_egap_vdev_detach(wlan_vdev* v) {
  wlan_egap_ctx* c = g_egap.dev ? &g_egap : nullptr;
  if (!c || !v) return;
  wlan_egap_mac* m = mac_of_vdev(c, v);
  // Notifications end first, so no event can work on the record while it is taken apart.
  wlan_vdev_unregister_notif_handler(v, vdev_notif_handler, c);
  wlan_egap_vdev* r = rec_of(c, v);
  if (!r) {
    if (m) history(m, v, EGAP_H_DETACH);
    return;
  }
  wlan_egap_mac* home = r->mac ? r->mac : m;
  if (home) {
    // Order matters: the stop needs home->ap and the proxy to take the watches off, so the pointer
    // is cleared and the proxy detached only afterwards, and the record is wiped last.
    wlan_egap_stop(home);
    history(home, v, EGAP_H_DETACH_AP);
    if (home->ap == r) home->ap = nullptr;
  }
  if (v->wal) wal_egap_proxy_detach(v->wal);
  *r = {};
  // One access point left on the MAC: it gets the record.
  if (home && home->ap_count == 1 && !home->ap) {
    wlan_dev* d = c->dev;
    for (uint32_t i = 0; d && i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
      wlan_vdev* o = d->vdevs[i];
      // Candidates are started access points on the same MAC other than the leaving vdev. make_rec
      // puts the first one found into home->ap, through which the machine reaches its link and
      // proxy.
      if (o && o != v && !wlan_vdev_is_free(o) && is_ap(o) && o->mac_id == home->mac_id &&
          (o->state_flags & WLAN_VDEV_ST_STARTED)) {
        make_rec(home, o);
        break;
      }
    }
  }
}
