// TWT module: the host's commands and their completion events, TWT on the
// station vdevs of each MAC, the dialog mapping, the setup, information
// and teardown action frames, their completions and their reception.
#include "wlan/power/wlan_twt.h"

#include <string.h>

#include "buf/wlan_buf.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_assert.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/conn/frm/wlan_framegen_local.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_latency_manager.h"
#include "wlan/power/wlan_pm_arbiter.h"
#include "wlan/power/wlan_powersave_sta.h"

namespace {

// Commands and events (group 0x3E).
constexpr uint32_t WMI_TWT_ENABLE_CMDID = 0x3e001, WMI_TWT_DISABLE_CMDID = 0x3e002, WMI_TWT_ADD_DIALOG_CMDID = 0x3e003,
                   WMI_TWT_DEL_DIALOG_CMDID = 0x3e004, WMI_TWT_PAUSE_DIALOG_CMDID = 0x3e005,
                   WMI_TWT_RESUME_DIALOG_CMDID = 0x3e006;
constexpr uint32_t WMITLV_TAG_TWT_ENABLE_CMD = 0x2d5, WMITLV_TAG_TWT_DISABLE_CMD = 0x2d6,
                   WMITLV_TAG_TWT_ADD_DIALOG_CMD = 0x2d7, WMITLV_TAG_TWT_DEL_DIALOG_CMD = 0x2d8,
                   WMITLV_TAG_TWT_PAUSE_DIALOG_CMD = 0x2d9, WMITLV_TAG_TWT_RESUME_DIALOG_CMD = 0x2da;
// Sizes in bytes with the TLV header word included: 40 is ten words, so W_FLAGS = 9 is the last
// word of an add-dialog command, and 28 is seven words, ending at W_RESUME_SIZE = 6.
constexpr uint32_t WMI_TWT_ENABLE_CMD_SIZE = 12, WMI_TWT_DISABLE_CMD_SIZE = 8, WMI_TWT_ADD_DIALOG_CMD_SIZE = 40,
                   WMI_TWT_DIALOG_CMD_SIZE = 20, WMI_TWT_RESUME_DIALOG_CMD_SIZE = 28;
// Words of the structures (word 0 is the TLV header).
enum : uint32_t {
  // Values repeat because the names index different commands: word 1 is a pdev in enable and
  // disable but a vdev in the dialog commands.
  W_PDEV = 1, W_PERIOD = 2,
  W_VDEV = 1, W_DIALOG = 4, W_INTVL = 5, W_MANTIS = 6, W_DUR = 7, W_OFFSET = 8, W_FLAGS = 9,
  // Word 5 is the wake interval in an add-dialog command but the offset of the next wake time in a
  // resume command.
  W_RESUME_OFFSET = 5, W_RESUME_SIZE = 6,
};
// Events: id, tag and length.
constexpr uint32_t WMI_TWT_ENABLE_COMPLETE_EVENTID = 0x3e001, WMI_TWT_DISABLE_COMPLETE_EVENTID = 0x3e002,
                   WMI_TWT_ADD_DIALOG_COMPLETE_EVENTID = 0x3e003, WMI_TWT_DEL_DIALOG_COMPLETE_EVENTID = 0x3e004,
                   WMI_TWT_PAUSE_DIALOG_COMPLETE_EVENTID = 0x3e005, WMI_TWT_RESUME_DIALOG_COMPLETE_EVENTID = 0x3e006;
constexpr uint32_t WMITLV_TAG_TWT_ENABLE_COMPLETE = 0x2db, WMITLV_TAG_TWT_DISABLE_COMPLETE = 0x2dc,
                   WMITLV_TAG_TWT_ADD_DIALOG_COMPLETE = 0x2dd, WMITLV_TAG_TWT_DEL_DIALOG_COMPLETE = 0x2de,
                   WMITLV_TAG_TWT_PAUSE_DIALOG_COMPLETE = 0x2df, WMITLV_TAG_TWT_RESUME_DIALOG_COMPLETE = 0x2e0;
// Lengths without the 4-byte TLV header, which the senders add: a dialog event holds vdev (4),
// peer address (8), dialog (4) and status (4), 20 bytes.
constexpr uint32_t PDEV_EVENT_LEN = 8, DIALOG_EVENT_LEN = 20;

// Add-dialog flags.
constexpr uint32_t ADD_F_SETUP_CMD = 0x7, ADD_F_BROADCAST = 1u << 8, ADD_F_TRIGGER = 1u << 9,
                   ADD_F_UNANNOUNCED = 1u << 10, ADD_F_PROTECTION = 1u << 11;
// The setup frame carries the duration in one byte as units of 256 us, so 256 is the smallest
// value that does not become 0, and 65535 gives 255.
constexpr uint32_t MANTIS_MAX = 65535, DUR_MIN = 256, DUR_MAX = 65535;
// Pdev ids of the host count from 1 and 0 names every MAC, so pdev 1 is MAC 0.
constexpr uint32_t PDEV_ALL = 0, PDEV_MAX = 2;

// Frames.
constexpr uint8_t CAT_UNPROT_S1G = 22, ACT_TWT_SETUP = 6, ACT_TWT_TEARDOWN = 7, ACT_TWT_INFO = 11;
constexpr uint8_t TWT_EID = 216, TWT_ELEM_LEN = 15;
constexpr uint32_t SETUP_BODY = 20, TEARDOWN_BODY = 3, INFO_HDR = 3;
constexpr uint32_t FCS_LEN = 4;
// Received lengths include the 4-byte frame check sequence: 20 + 4 for a setup and 3 + 4 for a
// teardown.
constexpr uint32_t SETUP_RX_LEN = 24, TEARDOWN_RX_LEN = 7;
// Indexed by the size code of the next wake time: 3 header bytes, the 0, 4, 6 or 8 bytes of
// NEXT_TWT_BYTES and 4 bytes of frame check sequence. Code 2 gives 3 + 6 + 4 = 13. Both tables
// must change together.
constexpr uint32_t INFO_RX_LEN[4] = {7, 11, 13, 15};
constexpr uint32_t NEXT_TWT_BYTES[4] = {0, 4, 6, 8};
constexpr uint8_t SETUP_CMD_REQUEST = 0, SETUP_CMD_ACCEPT = 4;
constexpr uint32_t RATE_DEFAULT = 0xffffffffu;
constexpr uint8_t FC0_TYPE_SUBTYPE = 0xfc, FC0_ACTION = 0xd0, FC1_PROTECTED = 0x40;
constexpr uint32_t HDR_LEN = 24;

WLAN_BSS wlan_twt_module g_twt;
// Set as the last step of wlan_twt_module_init. The lookups below test it and answer null before
// then, so callers need no test of their own for a module that failed to start.
WLAN_BSS bool g_twt_made;

// ---- events ----

void send_pdev_event(uint32_t id, uint32_t tag, uint32_t pdev_id, uint32_t status) {
  // The unit test's command 0 sets this flag to keep completion events from the host; the state
  // changes behind them still happen.
  if (g_twt.flags & WLAN_TWT_MOD_SUPPRESS) return;
  wmi_event_buf* ev = _WMI_AllocEvent(3, PDEV_EVENT_LEN + 4);
  // The allocation is tried a second time with the other first argument; when both fail the event
  // is lost and only the log tells.
  if (!ev) ev = _WMI_AllocEvent(2, PDEV_EVENT_LEN + 4);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "event alloc failed!");
    return;
  }
  wmi_tlv_writer w = {ev->payload, PDEV_EVENT_LEN + 4};
  w.tlv(tag, PDEV_EVENT_LEN);
  w.u32(pdev_id);
  w.u32(status);
  wmi_event_send_or_free(ev, id, PDEV_EVENT_LEN + 4);
}

void send_dialog_event(uint32_t id, uint32_t tag, uint32_t vdev_id, uint32_t dialog_id, uint32_t status) {
  if (g_twt.flags & WLAN_TWT_MOD_SUPPRESS) return;
  wmi_event_buf* ev = _WMI_AllocEvent(3, DIALOG_EVENT_LEN + 4);
  if (!ev) ev = _WMI_AllocEvent(2, DIALOG_EVENT_LEN + 4);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "event alloc failed!");
    return;
  }
  wmi_tlv_writer w = {ev->payload, DIALOG_EVENT_LEN + 4};
  w.tlv(tag, DIALOG_EVENT_LEN);
  w.u32(vdev_id);
  w.zeros(8);  // the peer address is carried, not used
  w.u32(dialog_id);
  w.u32(status);
  wmi_event_send_or_free(ev, id, DIALOG_EVENT_LEN + 4);
}
void add_complete(uint32_t vdev, uint32_t dialog, uint32_t st) {
  send_dialog_event(WMI_TWT_ADD_DIALOG_COMPLETE_EVENTID, WMITLV_TAG_TWT_ADD_DIALOG_COMPLETE, vdev, dialog, st);
}
void del_complete(uint32_t vdev, uint32_t dialog, uint32_t st) {
  send_dialog_event(WMI_TWT_DEL_DIALOG_COMPLETE_EVENTID, WMITLV_TAG_TWT_DEL_DIALOG_COMPLETE, vdev, dialog, st);
}
void pause_complete(uint32_t vdev, uint32_t dialog, uint32_t st) {
  send_dialog_event(WMI_TWT_PAUSE_DIALOG_COMPLETE_EVENTID, WMITLV_TAG_TWT_PAUSE_DIALOG_COMPLETE, vdev, dialog, st);
}
void resume_complete(uint32_t vdev, uint32_t dialog, uint32_t st) {
  send_dialog_event(WMI_TWT_RESUME_DIALOG_COMPLETE_EVENTID, WMITLV_TAG_TWT_RESUME_DIALOG_COMPLETE, vdev, dialog,
                    st);
}

// ---- lookups ----

wlan_dev* dev_of() { return g_twt_made ? g_twt.dev : nullptr; }

wlan_vdev* vdev_of(uint32_t id) {
  wlan_dev* d = dev_of();
  // The id comes from host commands, so it is checked against both the device's count and the
  // array size before it indexes vdevs.
  if (!d || id >= d->vdev_count || id >= WLAN_MAX_VDEVS) return nullptr;
  wlan_vdev* v = d->vdevs[id];
  return v && !wlan_vdev_is_free(v) ? v : nullptr;
}

// Answers null for a MAC beyond mac_count. mac_rec_of relies on this for a vdev whose mac_id has
// no record.
wlan_twt_mac* mac_rec(uint32_t mac_id) { return mac_id < g_twt.mac_count ? &g_twt.mac[mac_id] : nullptr; }
wlan_twt_mac* mac_rec_of(const wlan_vdev* v) { return v ? mac_rec(v->mac_id) : nullptr; }

// Tells an outstanding setup from an agreement. A map pair's value byte holds the dialog token
// until the access point accepts and the flow id (0 to 7) afterwards, so the token range must stay
// clear of 0 to 7.
bool is_token(uint8_t v) { return v >= WLAN_TWT_TOKEN_FIRST && v <= WLAN_TWT_TOKEN_LAST; }

// Stricter than a vdev that is up: the peer entry of the access point must exist and its
// association state must be exactly ASSOCIATED.
bool vdev_associated(const wlan_vdev* v) {
  auto* ap = static_cast<const wlan_peer*>(v->bss_peer);
  return wlan_vdev_in_use(v) && (v->state_flags & WLAN_VDEV_ST_UP) && ap &&
         (ap->state & WLAN_PEER_STATE_ASSOC_MASK) == WLAN_PEER_STATE_ASSOCIATED;
}

// ---- station vdevs of a MAC ----

template <typename F>
void for_sta_ctx_of_mac(uint32_t mac_id, F f) {
  wlan_dev* d = dev_of();
  if (!d) return;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (!v || wlan_vdev_is_free(v) || v->type != WLAN_VDEV_TYPE_STA || v->mac_id != mac_id) continue;
    // A station whose context could not be allocated or registered has none and is skipped, so f
    // gets a valid context.
    if (wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v)) f(c);
  }
}

uint32_t offld_handler(void* ctx, wal_peer* peer, offldmgr_mgmt_buf* buf) { return wlan_twt_offld_handler(ctx, peer, buf); }

void register_client() {
  // The flag is not set here but at the end of the enable command, because enable_mac still needs
  // to see it clear.
  if (g_twt.flags & WLAN_TWT_MOD_REGISTERED) return;
  if (_offldmgr_register_nondata_offload(WLAN_TWT_OFFLD_CLIENT, offld_handler, &g_twt, WLAN_TWT_OFFLD_MASK) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: management-frame client %u not registered", WLAN_TWT_OFFLD_CLIENT);
}

// Enables one MAC: 0 done, else the enable-complete status that stops the command.
int enable_mac(uint32_t mac_id, uint32_t period_ms) {
  wlan_twt_mac* m = mac_rec(mac_id);
  if (!m) return -1;
  // Enabling twice is refused rather than merged: a new statistics period takes effect only after
  // a disable. The DISABLE_PENDING refusal below covers a MAC that still had agreements when it
  // was disabled.
  if (m->flags & WLAN_TWT_MAC_ENABLED) return WLAN_TWT_EN_ALREADY;
  if (m->flags & WLAN_TWT_MAC_DISABLE_PENDING) return WLAN_TWT_EN_DISABLING;
  m->stats_period_ms = period_ms;
  // The statistics period also selects the mode. With 0 the host drives the dialogs; any other
  // value, such as 1000, selects autonomous mode, where traffic statistics are sampled. The old
  // HOST bit is masked out first so that it cannot survive from an earlier enable.
  m->flags = (uint8_t)((m->flags & ~WLAN_TWT_MAC_HOST) | WLAN_TWT_MAC_ENABLED | (period_ms == 0 ? WLAN_TWT_MAC_HOST : 0));
  if (!(g_twt.flags & WLAN_TWT_MOD_REGISTERED)) wlan_sta_twt_scan_register(true);
  const uint16_t host = (m->flags & WLAN_TWT_MAC_HOST) ? WLAN_TWT_F_HOST : 0;
  for_sta_ctx_of_mac(mac_id, [&](wlan_sta_twt_ctx* c) {
    if (c->flags & WLAN_TWT_F_ENABLED) return;
    // The HOST bit of the MAC is copied into the context, since command and frame handling test
    // the context's flags and not those of the MAC.
    c->flags = (uint16_t)((c->flags & ~WLAN_TWT_F_HOST) | WLAN_TWT_F_ENABLED | host);
    wlan_ps_sta_kpower_update(wlan_ps_sta_get_instance(c->vdev));
    wlan_sta_twt_latency_check(c);
    // Sampling runs in autonomous mode only; in host mode the counters are left alone.
    if (!host) {
      wlan_sta_twt_stats_reset(c->vdev);
      wlan_sta_twt_stats_start(c->vdev);
    }
  });
  WLAN_MSG(MSG_LEGACY_HIGH, "twt: MAC %u enabled, host-driven %u", mac_id, host ? 1u : 0u);
  // Runs after the contexts were marked enabled, because wlan_twt_mac_update grants ALLOWED only
  // to a context with the ENABLED flag.
  if (m->pdev) wlan_twt_mac_update(m->pdev);
  return 0;
}

// Requires a mac_id below mac_count, as the record is used without a null test; the disable
// command checks the range beforehand.
void disable_mac(uint32_t mac_id) {
  wlan_twt_mac* m = mac_rec(mac_id);
  m->flags &= (uint8_t)~WLAN_TWT_MAC_ENABLED;
  // With agreements still counted, the disable stays unfinished. DISABLE_WAIT holds back the
  // completion event of the disable command until wlan_twt_disable_complete_all sends it, and
  // DISABLE_PENDING makes enable_mac refuse this MAC meanwhile.
  if (m->agreements) {
    m->flags |= WLAN_TWT_MAC_DISABLE_PENDING;
    g_twt.flags |= WLAN_TWT_MOD_DISABLE_WAIT;
  }
  wlan_sta_twt_scan_register(false);
  for_sta_ctx_of_mac(mac_id, [](wlan_sta_twt_ctx* c) {
    c->flags &= (uint16_t)~(WLAN_TWT_F_ENABLED | WLAN_TWT_F_HOST | WLAN_TWT_F_TRAFFIC_SUSPENDED);
    wlan_sta_twt_stats_stop(c->vdev);
    // The dialog map is emptied before the teardowns start, so wlan_twt_dialog_of_flow no longer
    // finds a host dialog for the flows that are ending.
    wlan_twt_dialog_reset(c);
    wlan_ps_sta_kpower_update(wlan_ps_sta_get_instance(c->vdev));
    wlan_sta_twt_latency_check(c);
    wlan_sta_twt_teardown_all(c->vdev);
  });
  WLAN_MSG(MSG_LEGACY_HIGH, "twt: MAC %u disabled", mac_id);
  // With ENABLED gone from the contexts, this pass also takes the ALLOWED flag from those that had
  // it.
  if (m->pdev) wlan_twt_mac_update(m->pdev);
}

bool any_mac_enabled() {
  for (uint32_t i = 0; i < g_twt.mac_count; ++i)
    if (g_twt.mac[i].flags & WLAN_TWT_MAC_ENABLED) return true;
  return false;
}

void* arbiter_of(const wlan_vdev* v);

// ---- frames ----

wlan_twt_tx_ctx* tx_slot() {
  for (wlan_twt_tx_ctx& t : g_twt.tx)
    if (!t.kind) return &t;
  return nullptr;
}

// Sends the action body `body` (`n` bytes) to the access point with the
// completion kind; 0 when the sender took it.
int send_action(wlan_sta_twt_ctx* c, const uint8_t* body, uint32_t n, uint8_t kind, uint8_t token, uint8_t flow,
                uint64_t next_twt) {
  wlan_vdev* v = c->vdev;
  auto* ap = static_cast<wlan_peer*>(v->bss_peer);
  if (!ap) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u has no access point", v->id);
    return -1;
  }
  wlan_twt_tx_ctx* t = tx_slot();
  if (!t) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u: %u frames in flight, action %u not sent", v->id,
             (uint32_t)(sizeof g_twt.tx / sizeof g_twt.tx[0]), body[1]);
    return -1;
  }
  // sec is the room in front of the body for the security header, ovh the whole overhead: the body
  // is copied to offset sec while the length grows by ovh. Both stay 0 for a peer without
  // protection.
  uint32_t sec = 0, ovh = 0;
  wlan_frmgen_peer_protection(ap, &sec, &ovh);
  wlan_buf_desc* b = wlan_frmgen_get_action_mgmt_buf();
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u no buffer for action %u", v->id, body[1]);
    return -1;
  }
  if (sec + n + ovh > b->capacity) {
    wlan_buf_recycle_buffers(b);
    return -1;
  }
  // Clearing the buffer leaves the room for the security fields zeroed instead of holding bytes of
  // an earlier frame.
  memset(b->data, 0, b->capacity);
  wal_tx_desc_set(b, WAL_TX_DESC_LOCAL);
  memcpy(b->data + sec, body, n);
  b->length = (uint16_t)(n + ovh);
  // The header goes in after b->length was set, as the push puts it in front of the body and its
  // security room.
  uint8_t* h = wlan_frmgen_push(b, WLAN_FRMGEN_MGMT_HDR_LEN, __func__, __LINE__);
  wlan_frmgen_mgmt_hdr_init(h, wlan_frmgen_next_seq(v, nullptr), WLAN_FRM_FC0_ACTION, ovh ? WLAN_FRM_FC1_PROTECTED : 0,
                            ap->mac_addr, v->mac_addr, ap->mac_addr);
  *t = {};
  // The slot is filled before the frame is handed over, because the completion may run inside
  // wlan_conn_local_send and reads these fields.
  t->done = {wlan_sta_twt_action_frame_tx_completion, t};
  t->ctx = c;
  t->kind = kind;
  t->category = body[0];
  t->token = token;
  t->flow_id = flow;
  t->next_twt = next_twt;
  const bool sender = g_wlan_conn_mgmt_ops && g_wlan_conn_mgmt_ops->local_send;
  if (wlan_conn_local_send(v, ap, WLAN_TWT_TID_MGMT, b, RATE_DEFAULT, &t->done) != 0) {
    // Only without a registered sender does the buffer still belong to this function; otherwise it
    // is left to the sender even though the send failed, and recycling it here would free it
    // twice.
    if (!sender) wlan_buf_recycle_buffers(b);
    // Gives the slot back, since no completion will do it for a frame that was not taken.
    t->kind = 0;
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u action %u not sent", v->id, body[1]);
    return -1;
  }
  // The radio stays awake until the frame is out, also between service periods.
  if (void* a = arbiter_of(v))
    if (c->pm_req && t->kind) {
      // A kind that is still set means the completion has not run yet. Had it run inside the send,
      // a hold requested now would have no completion left to release it.
      wlan_pm_arbiter_request(a, c->pm_req, WLAN_PM_HOLD_AWAKE);
      // Tells the completion that this frame holds the radio awake and that it has to release it.
      t->held = 1;
    }
  return 0;
}

// Answers 0 for a vdev without a lower-layer object, so wake times built from it then count from
// 0.
uint64_t tsf_of(wlan_vdev* v) { return v && v->wal ? wal_vdev_get_tsf64(v->wal) : 0; }

// ---- dialog commands ----

struct dialog_cmd {
  uint32_t vdev_id, dialog_id;
  wlan_sta_twt_ctx* ctx;
};
// The vdev and context a dialog command names; false (logged) without them.
bool dialog_cmd_of(const wmitlv_array_entry* e, uint32_t cmd, dialog_cmd* out) {
  // Both ids are stored before the lookup, so the add-dialog command can still name them in its
  // refusal when no context is found.
  out->vdev_id = wmitlv_word(e, W_VDEV);
  out->dialog_id = wmitlv_word(e, W_DIALOG);
  wlan_vdev* v = vdev_of(out->vdev_id);
  out->ctx = v ? wlan_sta_twt_ctx_of(v) : nullptr;
  if (!out->ctx)
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: command 0x%x for vdev %u without a TWT context", cmd, out->vdev_id);
  return out->ctx != nullptr;
}

// The shared start of delete, pause and resume: the pair of a dialog with
// an agreement, or null after the completion the Part gives was sent.
wlan_twt_map_pair* agreement_of(dialog_cmd& d, void (*complete)(uint32_t, uint32_t, uint32_t), uint32_t not_host) {
  // Dialog commands apply to host-driven TWT only. The status for this case comes from the caller
  // because delete and pause report IN_USE and resume reports NOT_ENABLED.
  if (!(d.ctx->flags & WLAN_TWT_F_HOST)) {
    complete(d.vdev_id, d.dialog_id, not_host);
    return nullptr;
  }
  wlan_twt_map_pair* p = d.dialog_id < WLAN_TWT_DIALOG_FREE ? wlan_twt_dialog_find(d.ctx, d.dialog_id) : nullptr;
  if (!p) {
    complete(d.vdev_id, d.dialog_id, WLAN_TWT_ST_NOT_ENABLED);
    return nullptr;
  }
  // The pair still holds a token, so the access point has not accepted yet and there is no flow to
  // act on.
  if (is_token(p->value)) {
    complete(d.vdev_id, d.dialog_id, WLAN_TWT_ST_INVALID);
    return nullptr;
  }
  return p;
}

// ---- reception ----

void rx_setup(wlan_sta_twt_ctx* c, const uint8_t* body, uint32_t n) {
  // Every bit of the mask must be set; a single missing one drops the frame before it is parsed.
  if ((c->flags & WLAN_TWT_F_USABLE) != WLAN_TWT_F_USABLE) {
    WLAN_MSG(MSG_LEGACY_MED, "twt: vdev %u setup frame while TWT is not usable, dropped", c->vdev->id);
    return;
  }
  twt_setup_params sp;
  if (!twt_parse_setup_frame(&sp, body, n)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u setup frame with a refused element", c->vdev->id);
    return;
  }
  // A frame with the token of the last setup sent is taken as the answer to it; any other token
  // counts as a setup the access point started itself.
  const bool answer = sp.dialog_token == c->last_token;
  wlan_twt_map_pair* p = nullptr;
  for (wlan_twt_map_pair& q : c->map)
    if (q.dialog_id != WLAN_TWT_DIALOG_FREE && q.value == sp.dialog_token) p = &q;
  // The answer to a renegotiation names no dialog of the host: it completes nothing.
  const bool renego = !p && wlan_sta_twt_session_find(c, sp.params.flow_id & 7);
  if ((c->flags & WLAN_TWT_F_HOST) && answer && !renego) {
    // Without a pair the event carries dialog 0xFF, the id of the internal dialog.
    const uint32_t dialog = p ? (uint32_t)p->dialog_id : (uint32_t)WLAN_TWT_DIALOG_FREE;
    if (sp.params.setup_cmd != SETUP_CMD_ACCEPT) {
      if (!p)
        WLAN_MSG(MSG_LEGACY_ERROR, "Error delete dialog mapping failed, dialoge id does not exists, dialog_id = %d",
                 dialog);
      else
        *p = {WLAN_TWT_DIALOG_FREE, WLAN_TWT_DIALOG_FREE};
      // The pair is freed before the host is told, so the host may use the same dialog id for its
      // next attempt.
      add_complete(c->vdev->id, dialog, WLAN_TWT_ST_REJECTED);
    } else {
      if (!p)
        WLAN_MSG(MSG_LEGACY_ERROR, "Error udpate dialog mapping failed, dialoge id does not exists, dialog_id = %d",
                 dialog);
      else
        p->value = (uint8_t)(sp.params.flow_id & 7);
      add_complete(c->vdev->id, dialog, WLAN_TWT_ST_OK);
    }
  }
  // Whatever the answer was, the outstanding autonomous setup ends here, which lets
  // wlan_sta_twt_add_dialog send again.
  c->flags &= (uint16_t)~WLAN_TWT_F_AUTO_SETUP;
  if (sp.params.setup_cmd != SETUP_CMD_ACCEPT) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "twt: vdev %u flow %u accepted, interval %u us", c->vdev->id, sp.params.flow_id,
           sp.params.wake_intvl_us);
  if (sp.params.wake_intvl_us == 0 || sp.params.wake_dur_us > 0xffff) {
    // No schedule can be kept with such an agreement: it is torn down.
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u flow %u accepted with interval %u us, duration %u us: torn down",
             c->vdev->id, sp.params.flow_id, sp.params.wake_intvl_us, sp.params.wake_dur_us);
    wlan_sta_twt_send_teardown(c, sp.params.flow_id & 7);
    return;
  }
  const uint32_t flow = sp.params.flow_id & 7;
  wlan_sta_twt_session* s = wlan_sta_twt_session_find(c, flow);
  if (s) {
    // A session already on this flow is updated with the new parameters instead of being replaced;
    // this is how the answer to a renegotiation arrives.
    wlan_sta_twt_session_dispatch(s, WLAN_TWT_EV_NEW_PARAMS, sizeof sp, &sp);
    return;
  }
  // In autonomous mode the older agreements make way for the new one. Host-driven dialogs stay, as
  // the host may run several side by side, and so do agreements under traffic suspension.
  if (!(c->flags & WLAN_TWT_F_HOST) && !(c->flags & WLAN_TWT_F_TRAFFIC_SUSPENDED)) wlan_sta_twt_teardown_all(c->vdev);
  s = wlan_sta_twt_session_create(c, flow);
  if (!s) return;
  // The flag has to be set before the setup event, so that the session knows who started the
  // agreement when it handles the event.
  if (!answer) s->param_flags |= WLAN_TWT_PF_AP_INITIATED;
  wlan_sta_twt_session_dispatch(s, WLAN_TWT_EV_SETUP, sizeof sp, &sp);
}

}  // namespace

// ---- shared with the session and adaptation files ----

void wlan_twt_dialog_complete(uint32_t id, uint32_t vdev, uint32_t dialog, uint32_t st) {
  switch (id) {
    case WMI_TWT_ADD_DIALOG_COMPLETE_EVENTID: add_complete(vdev, dialog, st); break;
    case WMI_TWT_DEL_DIALOG_COMPLETE_EVENTID: del_complete(vdev, dialog, st); break;
    case WMI_TWT_PAUSE_DIALOG_COMPLETE_EVENTID: pause_complete(vdev, dialog, st); break;
    case WMI_TWT_RESUME_DIALOG_COMPLETE_EVENTID: resume_complete(vdev, dialog, st); break;
    default: break;
  }
}

// Sends the completion that the disable command held back. The wait flag is cleared first, so a
// later disable without agreements completes directly again. The event names pdev 0 whichever pdev
// was disabled.
void wlan_twt_disable_complete_all() {
  g_twt.flags &= (uint8_t)~WLAN_TWT_MOD_DISABLE_WAIT;
  send_pdev_event(WMI_TWT_DISABLE_COMPLETE_EVENTID, WMITLV_TAG_TWT_DISABLE_COMPLETE, PDEV_ALL, 0);
}

wlan_twt_mac* wlan_twt_mac_of(const wlan_vdev* v) { return g_twt_made ? mac_rec_of(v) : nullptr; }
uint64_t wlan_twt_tsf(wlan_vdev* v) { return tsf_of(v); }

// The reverse of wlan_twt_dialog_find, from flow to host dialog. 0xFF means that no host dialog
// stands behind the flow, as with an autonomous agreement.
uint32_t wlan_twt_dialog_of_flow(wlan_sta_twt_ctx* c, uint32_t flow) {
  if (!c) return WLAN_TWT_DIALOG_FREE;
  for (const wlan_twt_map_pair& p : c->map)
    if (p.dialog_id != WLAN_TWT_DIALOG_FREE && p.value == flow) return p.dialog_id;
  return WLAN_TWT_DIALOG_FREE;
}

int wlan_sta_twt_send_setup(wlan_sta_twt_ctx* c, wlan_twt_setup_params* p, uint8_t kind) {
  if (!c || !p) return -1;
  // Tokens run upwards and wrap: after WLAN_TWT_TOKEN_LAST comes WLAN_TWT_TOKEN_FIRST. The token
  // is also written into the caller's parameters, where wlan_sta_twt_add_dialog reads it for the
  // map.
  const uint8_t token = c->last_token >= WLAN_TWT_TOKEN_LAST ? (uint8_t)WLAN_TWT_TOKEN_FIRST
                                                             : (uint8_t)(c->last_token + 1);
  p->dialog_token = token;
  uint32_t exp = 0;
  // Checked before the frame is built because wlan_frmgen_get_twt_setup asserts on an interval
  // that has no exponent.
  if (!twt_interval_exponent(&exp, p->wake_intvl_us, p->wake_intvl_mantis)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u setup with interval %u mantissa %u not sent", c->vdev->id,
             p->wake_intvl_us, p->wake_intvl_mantis);
    return -1;
  }
  uint8_t body[SETUP_BODY];
  if (!wlan_frmgen_get_twt_setup(body, sizeof body, p, tsf_of(c->vdev))) return -1;
  if (send_action(c, body, SETUP_BODY, kind, token, p->flow_id, 0) != 0) return -1;
  // The token advances only once the frame was taken. After a failed send the next attempt uses
  // the same token, and last_token keeps naming a frame that really went out.
  c->last_token = token;
  return 0;
}

// ---- module and contexts ----

void* wlan_twt_module_init(wlan_dev* d) {
  memset(&g_twt, 0, sizeof g_twt);
  // Cleared first, so a failure further down leaves the module unusable: wlan_twt_get_module and
  // the lookups then answer null.
  g_twt_made = false;
  if (!d) return nullptr;
  g_twt.ctx_pool = pool_init_proxy_base_no_assert(sizeof(wlan_sta_twt_ctx), WLAN_TWT_CTX_NODES, 0);
  if (!g_twt.ctx_pool) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: no room for the station contexts");
    return nullptr;
  }
  if (!wlan_sta_twt_sessions_init(&g_twt)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: no room for the sessions");
    return nullptr;
  }
  g_twt.dev = d;
  // Limited to the size of the mac array and raised to at least 1, so MAC 0 always has a record.
  g_twt.mac_count = d->mac_count < (uint32_t)WAL_MAX_MACS ? (uint32_t)d->mac_count : (uint32_t)WAL_MAX_MACS;
  if (!g_twt.mac_count) g_twt.mac_count = 1;
  for (uint32_t i = 0; i < g_twt.mac_count; ++i) g_twt.mac[i].pdev = d->pdev[i];
  g_twt_made = true;
  return &g_twt;
}

wlan_twt_module* wlan_twt_get_module() { return g_twt_made ? &g_twt : nullptr; }

// The type is tested before v->twt is cast, so a vdev of another type gives null. Null is passed
// through, which lets callers chain this onto a failed lookup.
wlan_sta_twt_ctx* wlan_sta_twt_ctx_of(wlan_vdev* v) {
  return v && v->type == WLAN_VDEV_TYPE_STA ? static_cast<wlan_sta_twt_ctx*>(v->twt) : nullptr;
}

void wlan_sta_twt_vdev_notif_handler(wlan_vdev* v, wlan_vdev_event* ev, void*) {
  wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v);
  if (!c || !ev) return;
  if (ev->code == WLAN_VDEV_EV_UP) {
    wlan_twt_mac* m = mac_rec_of(v);
    const uint8_t mf = m ? m->flags : 0;
    auto* ap = static_cast<const wlan_peer*>(v->bss_peer);
    const uint32_t caps = ap ? ap->flags : 0;
    // Rebuilt from nothing at each link-up, so ALLOWED, suspensions and an outstanding setup of
    // the previous link are dropped. The access point's abilities come from its peer flags;
    // ALLOWED is decided by the wlan_twt_mac_update call at the end.
    c->flags = (uint16_t)(((mf & WLAN_TWT_MAC_ENABLED) ? WLAN_TWT_F_ENABLED : 0) |
                          ((mf & WLAN_TWT_MAC_HOST) ? WLAN_TWT_F_HOST : 0) |
                          ((caps & WLAN_TWT_PEER_REQUESTER) ? WLAN_TWT_F_AP_REQUESTER : 0) |
                          ((caps & WLAN_TWT_PEER_RESPONDER) ? WLAN_TWT_F_AP_RESPONDER : 0));
    c->last_token = WLAN_TWT_TOKEN_FIRST;
    c->suspend_reasons = 0;
    wlan_twt_dialog_reset(c);
  } else if (ev->code == WLAN_VDEV_EV_DOWN || ev->code == WLAN_VDEV_EV_STOP) {
    // The link is gone: its agreements end here, without frames.
    wlan_sta_twt_stats_stop(v);
    cmnos_timer_disarm(&c->scan_timer);
    wlan_sta_twt_delete_all_sessions(c);
    wlan_sta_twt_update_ps_state(v);
  } else if (ev->code == WLAN_VDEV_EV_MIGRATE_END) {
    // The vdev moved to another MAC (arg: the old MAC, arg2: the new one,
    // its own mac_id already the new): its agreements are counted there
    // now, and both MACs are looked at again.
    wlan_twt_mac* from = mac_rec(ev->arg);
    wlan_twt_mac* to = mac_rec(ev->arg2);
    // Nothing to move for an unknown MAC or a move onto itself; the counts stay as they are.
    if (!from || !to || from == to) return;
    const uint32_t n = c->session_count;
    if (from->agreements < n)
      WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u moves %u agreements, MAC %u counts %u", v->id, n, ev->arg,
               from->agreements);
    // The subtraction stops at 0, as an unsigned count would wrap. With 1 counted and 2 moving,
    // the old MAC ends at 0 and the new one gains 2.
    from->agreements -= from->agreements < n ? from->agreements : n;
    to->agreements += n;
    WLAN_MSG(MSG_LEGACY_MED, "twt: vdev %u agreements %u moved from MAC %u to %u", v->id, n, ev->arg, ev->arg2);
    // Refreshes the MAC that was left. The new one is refreshed at the end of the handler, because
    // v->mac_id names it already.
    if (from->pdev) wlan_twt_mac_update(from->pdev);
  } else {
    // Other events leave before the refresh below, which is meant for changes of the link or the
    // MAC.
    return;
  }
  if (wlan_dev* d = dev_of())
    if (v->mac_id < WAL_MAX_MACS && d->pdev[v->mac_id]) wlan_twt_mac_update(d->pdev[v->mac_id]);
}

namespace {
void latency_cb(wlan_vdev* v, const wlan_wlm_level* level) {
  if (wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v))
    if (level) c->latency_level = level->level;
}
void scan_timer_cb(cmnos_timer*, void* arg) {
  auto* c = static_cast<wlan_sta_twt_ctx*>(arg);
  const uint32_t action = c->scan_action;
  // Cleared before the call, so an action stored while resuming or suspending is kept for the next
  // expiry.
  c->scan_action = 0;
  if (action == WLAN_TWT_SCAN_RESUME)
    wlan_sta_twt_resume_twt(c->vdev, WLAN_TWT_REASON_SCAN);
  else if (action == WLAN_TWT_SCAN_SUSPEND)
    wlan_sta_twt_suspend_twt(c->vdev, WLAN_TWT_REASON_SCAN, 1);
}
// Null when the module, the MAC or its pdev is absent; callers then skip their power request.
void* arbiter_of(const wlan_vdev* v) {
  wlan_dev* d = dev_of();
  return d && v->mac_id < WAL_MAX_MACS && d->pdev[v->mac_id] ? d->pdev[v->mac_id]->pm_arbiter : nullptr;
}
}  // namespace

void wlan_sta_twt_vdev_init(wlan_vdev* v) {
  if (!v || v->type != WLAN_VDEV_TYPE_STA || !g_twt_made) return;
  auto* c = static_cast<wlan_sta_twt_ctx*>(_pool_alloc(g_twt.ctx_pool));
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u no station context left", v->id);
    return;
  }
  memset(c, 0, sizeof *c);
  c->vdev = v;
  c->last_token = WLAN_TWT_TOKEN_FIRST;
  c->latency_index = WLAN_TWT_LATENCY_INDEX_DEFAULT;
  wlan_twt_dialog_reset(c);
  // On failure the context goes back to the pool and v->twt is not set, so the vdev simply runs
  // without TWT.
  if (wlan_vdev_register_notif_handler(v, wlan_sta_twt_vdev_notif_handler, c) != WLAN_VDEV_NOTIF_OK) {
    WLAN_MSG(MSG_LEGACY_ERROR, "Error sta twt vdev init vdev notification registration failed");
    _pool_free(g_twt.ctx_pool, c);
    return;
  }
  // Published before the latency client is registered, since latency_cb finds the context through
  // the vdev.
  v->twt = c;
  wlan_wlm_register_client(v, latency_cb, v, WLAN_TWT_LATENCY_CLIENT);
  // Starting values of the autonomous thresholds; the gap between 60 and 40 separates setting up
  // from tearing down. Command 9 of the unit test replaces them.
  c->setup_threshold = 60;
  c->teardown_threshold = 40;
  cmnos_timer_setfn(&c->stats_timer, wlan_sta_twt_stats_timer_cb, c);
  cmnos_timer_setfn(&c->scan_timer, scan_timer_cb, c);
  wlan_sta_twt_stats_reset(v);
  // pm_req stays null without an arbiter, which is why the send and completion paths test it
  // before each request.
  if (void* a = arbiter_of(v)) c->pm_req = wlan_pm_arbiter_create_instance(a, WLAN_TWT_PM_REQUESTER, v->id);
}

void wlan_sta_twt_vdev_deinit(wlan_vdev* v) {
  wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v);
  if (!c) return;
  // Sessions go first, while the context, its timers and its power request still exist.
  wlan_sta_twt_delete_all_sessions(c);
  cmnos_timer_disarm(&c->scan_timer);
  cmnos_timer_done(&c->scan_timer);
  if (c->pm_req)
    if (void* a = arbiter_of(v)) wlan_pm_arbiter_delete_instance(a, c->pm_req);
  c->pm_req = nullptr;
  wlan_sta_twt_stats_stop(v);
  cmnos_timer_disarm(&c->stats_timer);
  cmnos_timer_done(&c->stats_timer);
  wlan_wlm_deregister_client(v, WLAN_TWT_LATENCY_CLIENT);
  // Frames still in flight complete into a context that is gone: they find none.
  for (wlan_twt_tx_ctx& t : g_twt.tx)
    if (t.ctx == c) t.ctx = nullptr;
  wlan_vdev_unregister_notif_handler(v, wlan_sta_twt_vdev_notif_handler, c);
  // The vdev lets go of the context before it returns to the pool, so a later lookup gives null
  // instead of a freed node.
  v->twt = nullptr;
  _pool_free(g_twt.ctx_pool, c);
}

void wlan_twt_mac_update(wlan_pdev* pdev) {
  if (!pdev || !g_twt_made) return;
  for_sta_ctx_of_mac(pdev->mac_id, [pdev](wlan_sta_twt_ctx* c) {
    wlan_vdev* v = c->vdev;
    // TWT needs an enabled station that is up, fewer than two vdevs up on the MAC, and an access
    // point that can respond. P2P clients are left out. The pdev flag 0x2 blocks autonomous mode
    // but not host-driven TWT.
    const bool allow = wlan_vdev_in_use(v) && (v->state_flags & WLAN_VDEV_ST_UP) && pdev->up_vdevs < 2 &&
                       (c->flags & WLAN_TWT_F_ENABLED) && (c->flags & WLAN_TWT_F_AP_RESPONDER) &&
                       v->subtype != WLAN_VDEV_SUBTYPE_P2P_CLI &&
                       ((c->flags & WLAN_TWT_F_HOST) || !(pdev->flags & 0x2));
    // Work is done only when the answer changes, so this function may be called after any event
    // without restarting the statistics or repeating teardowns.
    if (allow && !(c->flags & WLAN_TWT_F_ALLOWED)) {
      c->flags = (uint16_t)((c->flags | WLAN_TWT_F_ALLOWED) & ~WLAN_TWT_F_AUTO_SETUP);
      WLAN_MSG(MSG_LEGACY_MED, "twt: vdev %u TWT allowed", v->id);
      wlan_ps_sta_kpower_update(wlan_ps_sta_get_instance(v));
      wlan_sta_twt_latency_check(c);
      wlan_sta_twt_stats_reset(v);
      // Autonomous mode samples from now on.
      if (!(c->flags & WLAN_TWT_F_HOST)) wlan_sta_twt_stats_start(v);
    } else if (!allow && (c->flags & WLAN_TWT_F_ALLOWED)) {
      c->flags &= (uint16_t)~WLAN_TWT_F_ALLOWED;
      WLAN_MSG(MSG_LEGACY_MED, "twt: vdev %u TWT no longer allowed", v->id);
      wlan_ps_sta_kpower_update(wlan_ps_sta_get_instance(v));
      wlan_sta_twt_latency_check(c);
      wlan_sta_twt_stats_stop(v);
      // Sent after ALLOWED was cleared, so a new dialog of the host is already refused while the
      // old agreements end.
      wlan_sta_twt_teardown_all(v);
    }
  });
}

// ---- dialog mapping ----

wlan_twt_map_pair* wlan_twt_dialog_find(wlan_sta_twt_ctx* c, uint32_t id) {
  // 0xFF must be refused here: free pairs carry that id, so the search would return one of them as
  // if it were a dialog.
  if (!c || id >= WLAN_TWT_DIALOG_FREE) return nullptr;
  for (wlan_twt_map_pair& p : c->map)
    if (p.dialog_id == id) return &p;
  return nullptr;
}

void wlan_twt_dialog_reset(wlan_sta_twt_ctx* c) {
  // The fill byte is the free mark itself, so id and value of each pair become 0xFF at once.
  if (c) memset(c->map, WLAN_TWT_DIALOG_FREE, sizeof c->map);
}

// ---- host commands ----

void wlan_twt_wmi_enable(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e || !g_twt_made) return;
  const uint32_t pdev_id = wmitlv_word(e, W_PDEV), period = wmitlv_word(e, W_PERIOD);
  // Refuses ids above 2 and ids beyond the MACs present: with one MAC, pdev 2 is turned down. Such
  // a command gets no completion event.
  if (pdev_id > PDEV_MAX || (pdev_id != PDEV_ALL && pdev_id > g_twt.mac_count)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: enable names pdev %u, no such MAC: nothing changes", pdev_id);
    return;
  }
  register_client();
  // Turns the pdev into a half-open range of MAC indexes: pdev 2 gives 1 to 2, so MAC 1 alone, and
  // pdev 0 on a two-MAC device gives 0 to 2.
  const uint32_t first = pdev_id == PDEV_ALL ? 0 : pdev_id - 1;
  const uint32_t last = pdev_id == PDEV_ALL ? g_twt.mac_count : pdev_id;
  bool all_ok = true;
  for (uint32_t m = first; m < last; ++m) {
    const int st = enable_mac(m, period);
    if (st > 0) {
      send_pdev_event(WMI_TWT_ENABLE_COMPLETE_EVENTID, WMITLV_TAG_TWT_ENABLE_COMPLETE, pdev_id, (uint32_t)st);
      all_ok = false;
      // The first refusal ends the command; MACs enabled earlier in the loop stay enabled.
      break;
    }
  }
  if (pdev_id == PDEV_ALL && all_ok)
    send_pdev_event(WMI_TWT_ENABLE_COMPLETE_EVENTID, WMITLV_TAG_TWT_ENABLE_COMPLETE, pdev_id, WLAN_TWT_EN_DONE);
  // Set after the loop, because enable_mac registers for scan notifications only while this flag
  // is clear.
  g_twt.flags |= WLAN_TWT_MOD_REGISTERED;
}

void wlan_twt_wmi_disable(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e || !g_twt_made) return;
  const uint32_t pdev_id = wmitlv_word(e, W_PDEV);
  if (pdev_id > PDEV_MAX || (pdev_id != PDEV_ALL && pdev_id > g_twt.mac_count)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: disable names pdev %u, no such MAC: nothing changes", pdev_id);
    return;
  }
  const uint32_t first = pdev_id == PDEV_ALL ? 0 : pdev_id - 1;
  const uint32_t last = pdev_id == PDEV_ALL ? g_twt.mac_count : pdev_id;
  bool all_ok = true;
  for (uint32_t m = first; m < last; ++m) {
    if (!(g_twt.mac[m].flags & WLAN_TWT_MAC_ENABLED)) {
      send_pdev_event(WMI_TWT_DISABLE_COMPLETE_EVENTID, WMITLV_TAG_TWT_DISABLE_COMPLETE, pdev_id, 0);
      all_ok = false;
      break;
    }
    disable_mac(m);
  }
  // Held back while agreements are still ending; wlan_twt_disable_complete_all sends the event in
  // that case.
  if (pdev_id == PDEV_ALL && all_ok && !(g_twt.flags & WLAN_TWT_MOD_DISABLE_WAIT))
    send_pdev_event(WMI_TWT_DISABLE_COMPLETE_EVENTID, WMITLV_TAG_TWT_DISABLE_COMPLETE, pdev_id, 0);
  // The frame handler serves both MACs, so it is removed once none is enabled. Disabling pdev 1
  // while pdev 2 runs keeps it.
  if (!any_mac_enabled() && (g_twt.flags & WLAN_TWT_MOD_REGISTERED)) {
    g_twt.flags &= (uint8_t)~WLAN_TWT_MOD_REGISTERED;
    _offldmgr_deregister_nondata_offload(WLAN_TWT_OFFLD_CLIENT);
  }
}

void wlan_twt_wmi_add_dialog(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e || !g_twt_made) return;
  dialog_cmd d;
  const bool have = dialog_cmd_of(e, WMI_TWT_ADD_DIALOG_CMDID, &d);
  if (!have) {
    add_complete(d.vdev_id, d.dialog_id, WLAN_TWT_ST_NO_CTX);
    return;
  }
  wlan_sta_twt_ctx* c = d.ctx;
  uint32_t st = WLAN_TWT_ST_OK;
  // The order decides what the host sees when several conditions fail: not enabled comes before
  // not allowed, and not allowed before a MAC in autonomous mode.
  if (!(c->flags & WLAN_TWT_F_ENABLED))
    st = WLAN_TWT_ST_NOT_ENABLED;
  else if (!(c->flags & WLAN_TWT_F_ALLOWED))
    st = WLAN_TWT_ST_NO_CTX;
  else if (!(c->flags & WLAN_TWT_F_HOST))
    st = WLAN_TWT_ST_INVALID;
  const uint32_t intvl = wmitlv_word(e, W_INTVL), mantis = wmitlv_word(e, W_MANTIS), dur = wmitlv_word(e, W_DUR),
                 offset = wmitlv_word(e, W_OFFSET), flags = wmitlv_word(e, W_FLAGS);
  uint32_t exp = 0;
  // The parameters are judged only when the state checks passed, so a state error is not
  // overwritten. The interval must be the mantissa times a power of two that fits the exponent
  // field; twt_interval_exponent fails otherwise.
  if (st == WLAN_TWT_ST_OK && (mantis < 1 || mantis > MANTIS_MAX || dur < DUR_MIN || dur > DUR_MAX ||
                               !twt_interval_exponent(&exp, intvl, mantis))) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u dialog %u refused: interval %u", d.vdev_id, d.dialog_id, intvl);
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: mantissa %u, duration %u", mantis, dur);
    st = WLAN_TWT_ST_INVALID;
  }
  // A dialog id lives in a byte whose 0xFF marks a free pair and the internal dialog.
  if (st == WLAN_TWT_ST_OK && d.dialog_id >= WLAN_TWT_DIALOG_FREE) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u dialog id %u above 254 refused", d.vdev_id, d.dialog_id);
    st = WLAN_TWT_ST_INVALID;
  }
  if (st != WLAN_TWT_ST_OK) {
    add_complete(d.vdev_id, d.dialog_id, st);
    return;
  }
  wlan_twt_setup_params p{};
  p.setup_cmd = (uint8_t)(flags & ADD_F_SETUP_CMD);
  p.flags = (uint8_t)(((flags & ADD_F_BROADCAST) ? WLAN_TWT_SP_BROADCAST : 0) |
                      ((flags & ADD_F_TRIGGER) ? WLAN_TWT_SP_TRIGGER : 0) |
                      ((flags & ADD_F_UNANNOUNCED) ? WLAN_TWT_SP_FLOW_TYPE : 0) |
                      ((flags & ADD_F_PROTECTION) ? WLAN_TWT_SP_PROTECTION : 0));
  p.wake_dur_us = (uint16_t)dur;
  p.wake_intvl_us = intvl;
  p.wake_intvl_mantis = (uint16_t)mantis;
  p.wake_offset_us = offset;
  // The offset of the host counts from now, so it is added to the current TSF to give an absolute
  // time.
  p.target_wake_time = tsf_of(c->vdev) + offset;
  if (!vdev_associated(c->vdev)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u not associated, dialog %u dropped", d.vdev_id, d.dialog_id);
    return;
  }
  // Checked ahead of the send because wlan_sta_twt_add_dialog looks for a duplicate only after its
  // frame has gone out.
  if (wlan_twt_map_pair* q = wlan_twt_dialog_find(c, d.dialog_id)) {
    (void)q;
    add_complete(d.vdev_id, d.dialog_id, WLAN_TWT_ST_IN_USE);
    return;
  }
  if (wlan_sta_twt_add_dialog(c, d.dialog_id, &p) != 0) add_complete(d.vdev_id, d.dialog_id, WLAN_TWT_ST_NO_RESOURCE);
}

int wlan_sta_twt_add_dialog(wlan_sta_twt_ctx* c, uint32_t dialog_id, wlan_twt_setup_params* p) {
  if (!c || !p) return -1;
  // One setup at a time while an autonomous one waits for its answer, since answers are matched
  // against a single last token.
  if (c->flags & WLAN_TWT_F_AUTO_SETUP) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u an autonomous setup is outstanding", c->vdev->id);
    return -1;
  }
  const bool internal = dialog_id == WLAN_TWT_DIALOG_FREE;
  // The frame goes first because the token for the map is chosen during the send. The dialog id
  // 0xFF stands for an internal setup, which is remembered by the AUTO_SETUP flag instead of a
  // pair.
  if (wlan_sta_twt_send_setup(c, p, internal ? WLAN_TWT_TX_INTERNAL_SETUP : WLAN_TWT_TX_HOST_SETUP) != 0) return -1;
  const uint8_t token = p->dialog_token;
  if (internal) {
    c->flags |= WLAN_TWT_F_AUTO_SETUP;
    return 0;
  }
  if (wlan_twt_dialog_find(c, dialog_id)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "Error Add dialog mapping failed, dialoge id allready exists dialog_id = %d", dialog_id);
    return 0;
  }
  for (wlan_twt_map_pair& q : c->map)
    if (q.dialog_id == WLAN_TWT_DIALOG_FREE) {
      // The token is only a placeholder until rx_setup replaces it with the accepted flow id.
      q = {(uint8_t)dialog_id, token};
      return 0;
    }
  WLAN_MSG(MSG_LEGACY_ERROR, "Error Add dialog mapping failed, List is Fulldialog_id = %d", dialog_id);
  return 0;
}

void wlan_twt_wmi_del_dialog(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  dialog_cmd d;
  if (!e || !g_twt_made || !dialog_cmd_of(e, WMI_TWT_DEL_DIALOG_CMDID, &d)) return;
  wlan_twt_map_pair* p = agreement_of(d, del_complete, WLAN_TWT_ST_IN_USE);
  if (!p) return;
  wlan_sta_twt_session* s = wlan_sta_twt_session_find(d.ctx, p->value);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "Error deleting session_id %d, session is NULL", d.dialog_id);
    return;
  }
  // The command ends here without a completion event; the session carries the teardown on, and the
  // frame's result comes back to it as TEARDOWN_TX_OK or TEARDOWN_TX_FAIL.
  wlan_sta_twt_session_dispatch(s, WLAN_TWT_EV_TEARDOWN, 0, nullptr);
}

void wlan_twt_wmi_pause_dialog(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  dialog_cmd d;
  if (!e || !g_twt_made || !dialog_cmd_of(e, WMI_TWT_PAUSE_DIALOG_CMDID, &d)) return;
  wlan_twt_map_pair* p = agreement_of(d, pause_complete, WLAN_TWT_ST_IN_USE);
  if (!p) return;
  wlan_sta_twt_session* s = wlan_sta_twt_session_find(d.ctx, p->value);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "Error wlan_sta_twt_pause_dialog twt session handle is NULL");
    return;
  }
  uint32_t silent = 0;
  wlan_sta_twt_session_dispatch(s, WLAN_TWT_EV_SUSPEND, sizeof silent, &silent);
}

void wlan_twt_wmi_resume_dialog(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  dialog_cmd d;
  if (!e || !g_twt_made || !dialog_cmd_of(e, WMI_TWT_RESUME_DIALOG_CMDID, &d)) return;
  wlan_twt_map_pair* p = agreement_of(d, resume_complete, WLAN_TWT_ST_NOT_ENABLED);
  if (!p) return;
  wlan_sta_twt_session* s = wlan_sta_twt_session_find(d.ctx, p->value);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "Error in resuming dialog, session handle is NULL for session_id = %d", d.dialog_id);
    return;
  }
  // Only a suspended session can be resumed; any other state is answered with NO_CTX and left
  // unchanged.
  if (wlan_sta_twt_session_state(s) != WLAN_TWT_S_SUSPENDED) {
    resume_complete(d.vdev_id, d.dialog_id, WLAN_TWT_ST_NO_CTX);
    return;
  }
  const uint32_t size = wmitlv_word(e, W_RESUME_SIZE);
  // The size is a two-bit code and an index into tables of four entries, so anything above 3 is
  // refused before it gets there.
  if (size > 3) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u resume of dialog %u with next-TWT size %u refused", d.vdev_id,
             d.dialog_id, size);
    resume_complete(d.vdev_id, d.dialog_id, WLAN_TWT_ST_INVALID);
    return;
  }
  // The offset is counted from the current TSF, as in the add-dialog command.
  wlan_twt_next_twt nt = {tsf_of(d.ctx->vdev) + wmitlv_word(e, W_RESUME_OFFSET), size};
  wlan_sta_twt_session_dispatch(s, WLAN_TWT_EV_RESUME, sizeof nt, &nt);
}

// ---- frames ----

uint32_t wlan_frmgen_get_twt_setup(uint8_t* b, uint32_t cap, const wlan_twt_setup_params* p, uint64_t tsf) {
  // Returns 0 without touching the buffer when it is too small, otherwise the 20 bytes written.
  // The element starts at byte 3, and its length of 15 covers bytes 5 to 19.
  if (!b || !p || cap < SETUP_BODY) return 0;
  uint32_t exp = 0;
  if (!twt_interval_exponent(&exp, p->wake_intvl_us, p->wake_intvl_mantis))
    cmnos_assert("wlan_twt", "wlan_frmgen_get_twt_setup", __LINE__);
  memset(b, 0, SETUP_BODY);
  b[0] = CAT_UNPROT_S1G;
  b[1] = ACT_TWT_SETUP;
  b[2] = p->dialog_token;
  b[3] = TWT_EID;
  b[4] = TWT_ELEM_LEN;
  b[5] = (p->flags & WLAN_TWT_SP_BROADCAST) ? 0x04 : 0;
  // Bit 0 is set for a request, bits 1-3 hold the command, 4 trigger, 5 a constant 1, 6 the flow
  // type, 7-9 the flow, 10-14 the exponent and 15 protection. Command 1 with trigger, flow 0 and
  // exponent 10 gives 1 + 2 + 0x10 + 0x20 + 0x2800 = 0x2833.
  const uint16_t req = (uint16_t)(1u | (uint32_t)(p->setup_cmd & 7) << 1 | ((p->flags & WLAN_TWT_SP_TRIGGER) ? 1u << 4 : 0) |
                                  1u << 5 | ((p->flags & WLAN_TWT_SP_FLOW_TYPE) ? 1u << 6 : 0) |
                                  (uint32_t)(p->flow_id & 7) << 7 | (exp & 0x1f) << 10 |
                                  ((p->flags & WLAN_TWT_SP_PROTECTION) ? 1u << 15 : 0));
  wlan_put_le16(b + 6, req);
  uint64_t twt = 0;
  // Command 0 leaves the wake time to the access point and sends 0. A target of all ones asks for
  // the time to be worked out here from the TSF and the offset, which is how a renegotiation
  // passes it.
  if (p->setup_cmd != SETUP_CMD_REQUEST) twt = p->target_wake_time == ~0ull ? tsf + p->wake_offset_us : p->target_wake_time;
  wlan_put_le64(b + 8, twt);
  // Whole units of 256 us, rounded down: 512 gives 2 and 700 gives 2 as well.
  b[16] = (uint8_t)(p->wake_dur_us / 256);
  wlan_put_le16(b + 17, p->wake_intvl_mantis);
  b[19] = 0;
  return SETUP_BODY;
}

uint32_t wlan_frmgen_get_twt_info(uint8_t* b, uint32_t cap, uint32_t flow, uint32_t size, uint64_t next) {
  // The size is tested before it indexes NEXT_TWT_BYTES; the order of these conditions matters.
  if (!b || size > 3 || cap < INFO_HDR + NEXT_TWT_BYTES[size]) return 0;
  b[0] = CAT_UNPROT_S1G;
  b[1] = ACT_TWT_INFO;
  // The flow sits in bits 0-2 and the size code in bits 5-6: flow 2 with size 1 gives 0x22 and a
  // body of 7 bytes.
  b[2] = (uint8_t)((flow & 7) | (size & 3) << 5);
  // Lowest byte first, so the shorter sizes send the low 4 or 6 bytes of the wake time and drop
  // the rest.
  for (uint32_t i = 0; i < NEXT_TWT_BYTES[size]; ++i) b[INFO_HDR + i] = (uint8_t)(next >> (8 * i));
  return INFO_HDR + NEXT_TWT_BYTES[size];
}

uint32_t wlan_frmgen_get_twt_teardown(uint8_t* b, uint32_t cap, uint32_t flow) {
  if (!b || cap < TEARDOWN_BODY) return 0;
  b[0] = CAT_UNPROT_S1G;
  b[1] = ACT_TWT_TEARDOWN;
  b[2] = (uint8_t)(flow & 7);
  return TEARDOWN_BODY;
}

int wlan_sta_twt_send_info(wlan_sta_twt_ctx* c, uint32_t flow, uint32_t size, uint64_t next) {
  if (!c) return -1;
  uint8_t body[INFO_HDR + 8];
  const uint32_t n = wlan_frmgen_get_twt_info(body, sizeof body, flow, size, next);
  if (!n) return -1;
  // Size 0 carries no wake time and therefore means suspend; any other size resumes. The kind is
  // kept in the slot so the completion raises the matching session event, and the wake time
  // travels with it.
  return send_action(c, body, n, size ? WLAN_TWT_TX_RESUME : WLAN_TWT_TX_SUSPEND, 0, (uint8_t)flow, next);
}

int wlan_sta_twt_send_teardown(wlan_sta_twt_ctx* c, uint32_t flow) {
  if (!c) return -1;
  uint8_t body[TEARDOWN_BODY];
  wlan_frmgen_get_twt_teardown(body, sizeof body, flow);
  return send_action(c, body, TEARDOWN_BODY, WLAN_TWT_TX_TEARDOWN, 0, (uint8_t)flow, 0);
}

void wlan_sta_twt_action_frame_tx_completion(void* arg, uint32_t status) {
  auto* t = static_cast<wlan_twt_tx_ctx*>(arg);
  if (!t) return;
  wlan_sta_twt_ctx* c = t->ctx;
  const uint8_t kind = t->kind, token = t->token;
  // The slot is released before any session event, because a session may send its next frame while
  // handling one and needs a free slot. The fields still needed are read before that event is
  // dispatched.
  t->kind = 0;
  // wlan_sta_twt_vdev_deinit cleared the context of frames in flight; there is nobody left to
  // tell.
  if (!c) return;
  // The radio may sleep again unless a service period is running, which needs it awake for its own
  // reasons.
  if (t->held && !(c->flags & WLAN_TWT_F_SP))
    if (void* a = arbiter_of(c->vdev))
      if (c->pm_req) wlan_pm_arbiter_request(a, c->pm_req, WLAN_PM_ALLOW_SLEEP);
  t->held = 0;
  if (t->category != CAT_UNPROT_S1G) {
    WLAN_MSG(MSG_LEGACY_ERROR,
             "Error wlan_sta_twt_action_frame_tx_completion action frame category is not "
             "ACTION_CATEGORY_CODE_UNPROTECTED_S1G");
    return;
  }
  wlan_sta_twt_session* s = wlan_sta_twt_session_find(c, t->flow_id);
  const bool ok = status == 0;
  switch (kind) {
    case WLAN_TWT_TX_RESUME: {
      if (!s) {
        WLAN_MSG(MSG_LEGACY_ERROR, "Error wlan_sta_twt_info_tx_completion_resume twt session handle is NULL");
        return;
      }
      // The session gets back the wake time that was sent, so it can resume at the time the access
      // point was told.
      wlan_twt_next_twt nt = {t->next_twt, 0};
      wlan_sta_twt_session_dispatch(s, ok ? WLAN_TWT_EV_RESUME_TX_OK : WLAN_TWT_EV_RESUME_TX_FAIL, sizeof nt, &nt);
      return;
    }
    case WLAN_TWT_TX_SUSPEND:
      if (s) wlan_sta_twt_session_dispatch(s, ok ? WLAN_TWT_EV_SUSPEND_TX_OK : WLAN_TWT_EV_SUSPEND_TX_FAIL, 0, nullptr);
      return;
    case WLAN_TWT_TX_TEARDOWN:
      if (s) wlan_sta_twt_session_dispatch(s, ok ? WLAN_TWT_EV_TEARDOWN_TX_OK : WLAN_TWT_EV_TEARDOWN_TX_FAIL, 0, nullptr);
      return;
    case WLAN_TWT_TX_RENEGO:
      if (!s)
        WLAN_MSG(MSG_LEGACY_ERROR, "Error tx_completion_tx_renego_req twt session handle is NULL");
      else
        wlan_sta_twt_session_dispatch(s, ok ? WLAN_TWT_EV_RENEGO_TX_OK : WLAN_TWT_EV_RENEGO_TX_FAIL, 0, nullptr);
      break;
    case WLAN_TWT_TX_HOST_SETUP:
      // A delivered setup is no success yet: the host's completion follows when the access point's
      // answer reaches rx_setup.
      if (status == 0) return;
      for (wlan_twt_map_pair& q : c->map)
        if (q.dialog_id != WLAN_TWT_DIALOG_FREE && q.value == token) {
          // The host learns that the dialog failed; its id is free for a new try.
          add_complete(c->vdev->id, q.dialog_id, WLAN_TWT_ST_NO_ACK);
          q = {WLAN_TWT_DIALOG_FREE, WLAN_TWT_DIALOG_FREE};
          break;
        }
      break;
    default: break;
  }
  // A setup the access point did not receive will get no answer, so the outstanding mark is
  // removed here instead of in rx_setup.
  if (status != 0 && (kind == WLAN_TWT_TX_HOST_SETUP || kind == WLAN_TWT_TX_INTERNAL_SETUP || kind == WLAN_TWT_TX_RENEGO))
    c->flags &= (uint16_t)~WLAN_TWT_F_AUTO_SETUP;
}

uint32_t wlan_twt_offld_handler(void*, wal_peer*, offldmgr_mgmt_buf* buf) {
  // NOT_MINE is answered for frames that are not TWT or not for a station with a context;
  // malformed TWT frames are logged and CONSUMED.
  if (!buf || !buf->frame || buf->len < HDR_LEN + FCS_LEN) return OFFLDMGR_NOT_MINE;
  const uint8_t* f = buf->frame;
  if ((f[0] & FC0_TYPE_SUBTYPE) != FC0_ACTION) {
    WLAN_MSG(MSG_LEGACY_ERROR, "Error wlan_twt_offld_handlerworong frame type subtype, T = %x, S = %x",
             (f[0] >> 2) & 3, f[0] >> 4);
    return OFFLDMGR_NOT_MINE;
  }
  wlan_dev* d = dev_of();
  // The receiver address at offset 4 selects the vdev.
  wlan_vdev* v = d ? wlan_find_vdev_by_mac(d, f + 4) : nullptr;
  wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v);
  if (!c) return OFFLDMGR_NOT_MINE;
  uint32_t at = HDR_LEN;
  if (f[1] & FC1_PROTECTED) {
    auto* ap = static_cast<wlan_peer*>(v->bss_peer);
    uint32_t sec = 0, ovh = 0;
    if (!ap || !wlan_frmgen_peer_protection(ap, &sec, &ovh) || !sec) {
      WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u protected frame without protection in use, dropped", v->id);
      return OFFLDMGR_NOT_MINE;
    }
    // The body starts behind the security header: with a header of 8 bytes, for example, at 24 + 8
    // = 32.
    at += sec;
  }
  // Category and action must both be inside the buffer before they are read.
  if (buf->len < at + 2) return OFFLDMGR_NOT_MINE;
  const uint8_t* body = f + at;
  const uint32_t n = buf->len - at;  // category to the end, the frame check sequence included
  if (body[0] != CAT_UNPROT_S1G) return OFFLDMGR_NOT_MINE;
  switch (body[1]) {
    case ACT_TWT_INFO: {
      twt_info_params ip;
      // The minimum length comes first, as n - 2 - 4 would wrap for shorter frames. The total must
      // then match the size code exactly: code 1 requires 11 bytes.
      if (n < INFO_RX_LEN[0] || !twt_parse_info_field(&ip, body + 2, n - 2 - FCS_LEN) ||
          n != INFO_RX_LEN[ip.next_twt_size & 3]) {
        WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u information frame of %u bytes dropped", v->id, n);
        return OFFLDMGR_CONSUMED;
      }
      wlan_sta_twt_session* s = wlan_sta_twt_session_find(c, ip.flow_id & 7);
      if (!s) {
        WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u information for flow %u without a session", v->id, ip.flow_id);
        return OFFLDMGR_CONSUMED;
      }
      // No wake time, or one of 0, means the access point suspends the agreement without saying
      // when it goes on.
      if (ip.next_twt_size == 0 || ip.next_twt == 0) {
        wlan_sta_twt_session_dispatch(s, WLAN_TWT_EV_AP_SUSPEND, 0, nullptr);
      } else {
        wlan_twt_next_twt nt = {ip.next_twt, ip.next_twt_size};
        wlan_sta_twt_session_dispatch(s, WLAN_TWT_EV_AP_NEXT_TWT, sizeof nt, &nt);
      }
      return OFFLDMGR_CONSUMED;
    }
    case ACT_TWT_TEARDOWN:
      if (n != TEARDOWN_RX_LEN) {
        WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u teardown of %u bytes dropped", v->id, n);
        return OFFLDMGR_CONSUMED;
      }
      if (wlan_sta_twt_session* s = wlan_sta_twt_session_find(c, body[2] & 7u))
        wlan_sta_twt_session_dispatch(s, WLAN_TWT_EV_AP_TEARDOWN, 0, nullptr);
      else
        WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u teardown of flow %u without a session", v->id, body[2] & 7);
      return OFFLDMGR_CONSUMED;
    case ACT_TWT_SETUP:
      // The length test comes first, so the element length at body[4] is known to be inside the
      // frame.
      if (n != SETUP_RX_LEN || body[4] != TWT_ELEM_LEN) {
        WLAN_MSG(MSG_LEGACY_ERROR, "twt: vdev %u setup frame of %u bytes dropped", v->id, n);
        return OFFLDMGR_CONSUMED;
      }
      // The frame check sequence is cut off, leaving the 20 bytes of the setup body.
      rx_setup(c, body, n - FCS_LEN);
      return OFFLDMGR_CONSUMED;
    default: return OFFLDMGR_NOT_MINE;
  }
}

// ---- unit-test commands ----

namespace {
// The one command buffer the unit test builds host commands in.
WLAN_BSS uint32_t g_twt_ut_cmd[10];

// Runs a host command handler directly with a command built in memory, so a unit test takes the
// same checks as a command of the host.
void ut_call(void (*handler)(void*, uint32_t, void*, uint32_t), uint32_t id, uint32_t tag, uint32_t size,
             const uint32_t* words, uint32_t n) {
  memset(g_twt_ut_cmd, 0, sizeof g_twt_ut_cmd);
  g_twt_ut_cmd[0] = wmitlv_hdr(tag, size - 4);
  // Word 0 is the header, so the copy stops at size / 4 - 1 words: a 12-byte enable takes two.
  // Words not given stay 0.
  for (uint32_t i = 0; i < n && i + 1 < size / 4; ++i) g_twt_ut_cmd[1 + i] = words[i];
  wmitlv_array_entry e[1] = {{g_twt_ut_cmd, 1, 0}};
  handler(nullptr, id, e, size);
}

enum : uint32_t { UT_SUB_MAX = 9 };
}  // namespace

void wlan_twt_unit_test(uint32_t n, const uint32_t* a, uint8_t vdev_id, uint32_t) {
  // Missing words read as 0, which lets the log lines print a fixed number of arguments.
  auto arg = [&](uint32_t i) { return i < n && a ? a[i] : 0u; };
  WLAN_MSG(MSG_LEGACY_HIGH, "twt unit test: vdev %u, %u words, command %u", vdev_id, n, arg(0));
  WLAN_MSG(MSG_LEGACY_HIGH, "twt unit test: args %u %u %u", arg(1), arg(2), arg(3));
  WLAN_MSG(MSG_LEGACY_HIGH, "twt unit test: args %u %u", arg(4), arg(5));
  wlan_vdev* v = vdev_of(vdev_id);
  // The word count is tested before a[0] is read, as a may have no words at all.
  if (!v || !g_twt_made || n < 1 || a[0] > UT_SUB_MAX) return;
  const uint32_t vid = vdev_id;
  switch (a[0]) {
    case 0:
      if (n >= 2) g_twt.flags = (uint8_t)((g_twt.flags & ~WLAN_TWT_MOD_SUPPRESS) | ((a[1] & 1) ? WLAN_TWT_MOD_SUPPRESS : 0));
      break;
    case 1:
      if (n >= 2)
        if (wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v)) {
          // Replaces the top four flag bits and keeps the lower twelve, then has the MAC evaluated
          // again so the forced bits take effect.
          c->flags = (uint16_t)((c->flags & 0x0fff) | (a[1] & 0xf) << 12);
          if (wlan_dev* d = dev_of())
            if (v->mac_id < WAL_MAX_MACS) wlan_twt_mac_update(d->pdev[v->mac_id]);
        }
      break;
    case 2:
      if (n >= 3) {
        const uint32_t w[] = {a[1], a[2]};
        ut_call(wlan_twt_wmi_enable, WMI_TWT_ENABLE_CMDID, WMITLV_TAG_TWT_ENABLE_CMD, WMI_TWT_ENABLE_CMD_SIZE, w, 2);
      }
      break;
    case 3:
      if (n >= 2) {
        const uint32_t w[] = {a[1]};
        ut_call(wlan_twt_wmi_disable, WMI_TWT_DISABLE_CMDID, WMITLV_TAG_TWT_DISABLE_CMD, WMI_TWT_DISABLE_CMD_SIZE, w,
                1);
      }
      break;
    case 4: {
      // Two layouts are told apart by the word count; other counts do nothing.
      if (n != 5 && n != 6) break;
      uint32_t dialog, flags;
      if (n == 5) {
        // The short layout packs word 1: dialog in bits 0-7, setup command in 8-10, and trigger,
        // unannounced, broadcast and protection in 16-19. 0x00010105 means dialog 5, command 1,
        // with trigger.
        dialog = a[1] & 0xff;
        const uint32_t f = a[1];
        flags = ((f >> 8) & ADD_F_SETUP_CMD) | ((f & 1u << 16) ? ADD_F_TRIGGER : 0) |
                ((f & 1u << 17) ? ADD_F_UNANNOUNCED : 0) | ((f & 1u << 18) ? ADD_F_BROADCAST : 0) |
                ((f & 1u << 19) ? ADD_F_PROTECTION : 0);
      } else {
        dialog = a[1];
        const uint32_t f = a[5];
        // The long layout has a whole word for the dialog and takes the four flags from bits 0-3
        // of word 5; the setup command is fixed at 1.
        flags = 1u | ((f & 1) ? ADD_F_TRIGGER : 0) | ((f & 2) ? ADD_F_UNANNOUNCED : 0) |
                ((f & 4) ? ADD_F_BROADCAST : 0) | ((f & 8) ? ADD_F_PROTECTION : 0);
      }
      // In word order of the add-dialog command. a[2] holds two values: 0x02000400 means mantissa
      // 1024 in the low half and duration 512 in the high half.
      const uint32_t w[] = {vid, 0, 0, dialog, a[3], a[2] & 0xffff, a[2] >> 16, a[4], flags};
      ut_call(wlan_twt_wmi_add_dialog, WMI_TWT_ADD_DIALOG_CMDID, WMITLV_TAG_TWT_ADD_DIALOG_CMD,
              WMI_TWT_ADD_DIALOG_CMD_SIZE, w, 9);
      break;
    }
    case 5:
    case 6:
      if (n >= 2) {
        const uint32_t w[] = {vid, 0, 0, a[1]};
        if (a[0] == 5)
          ut_call(wlan_twt_wmi_del_dialog, WMI_TWT_DEL_DIALOG_CMDID, WMITLV_TAG_TWT_DEL_DIALOG_CMD,
                  WMI_TWT_DIALOG_CMD_SIZE, w, 4);
        else
          ut_call(wlan_twt_wmi_pause_dialog, WMI_TWT_PAUSE_DIALOG_CMDID, WMITLV_TAG_TWT_PAUSE_DIALOG_CMD,
                  WMI_TWT_DIALOG_CMD_SIZE, w, 4);
      }
      break;
    case 7:
      if (n >= 3) {
        // The size code is fixed at 3, so the full 8-byte wake time is sent.
        const uint32_t w[] = {vid, 0, 0, a[1], a[2], 3};
        ut_call(wlan_twt_wmi_resume_dialog, WMI_TWT_RESUME_DIALOG_CMDID, WMITLV_TAG_TWT_RESUME_DIALOG_CMD,
                WMI_TWT_RESUME_DIALOG_CMD_SIZE, w, 6);
      }
      break;
    case 8:
      // Word 2 again carries the duration in its high half and the mantissa in its low half; word
      // 5 has the flags in the bit order of command 4.
      if (n >= 6)
        wlan_sta_twt_initiate_renego(vid, a[1], a[2] >> 16, a[2] & 0xffff, a[3], a[4], 1, a[5] & 1, (a[5] >> 1) & 1,
                                     (a[5] >> 2) & 1, (a[5] >> 3) & 1);
      break;
    case 9:
      if (n >= 3)
        if (wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v)) {
          c->setup_threshold = a[1];
          c->teardown_threshold = a[2];
        }
      break;
    default: break;
  }
}

void wlan_sta_twt_initiate_renego(uint32_t vdev_id, uint32_t dialog_id, uint32_t duration, uint32_t mantissa,
                                  uint32_t interval, uint32_t offset, uint32_t setup_cmd, uint32_t trigger,
                                  uint32_t unannounced, uint32_t broadcast, uint32_t protection) {
  wlan_vdev* v = vdev_of(vdev_id);
  wlan_sta_twt_ctx* c = wlan_sta_twt_ctx_of(v);
  WLAN_MSG(MSG_LEGACY_HIGH, "twt renego: vdev type %u id %u flags 0x%x", v ? v->type : 0xffu, vdev_id,
           c ? c->flags : 0u);
  // Renegotiation is offered for host-driven TWT only, and a missing context ends here too.
  if (!c || !(c->flags & WLAN_TWT_F_ENABLED) || !(c->flags & WLAN_TWT_F_HOST)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt renego: vdev %u TWT not enabled or not host-driven", vdev_id);
    return;
  }
  twt_local_settings ls{};
  // Packed for twt_build_request: broadcast 1, trigger 2, unannounced 4, protection 8 and the
  // setup command in bits 4-6. Command 1 with trigger gives 0x12.
  ls.flags = (uint16_t)((broadcast ? 1u : 0) | (trigger ? 2u : 0) | (unannounced ? 4u : 0) | (protection ? 8u : 0) |
                        (setup_cmd & 7) << 4);
  ls.wake_dur_us = duration & 0xffff;
  ls.wake_intvl_mantis = mantissa & 0xffff;
  ls.wake_intvl_us = interval;
  ls.extra = offset;
  wlan_twt_map_pair* p = wlan_twt_dialog_find(c, dialog_id);
  // A value above 7 is still a token, so the first setup has not been accepted and there is
  // nothing to renegotiate.
  if (!p || p->value > 7) {
    WLAN_MSG(MSG_LEGACY_ERROR, "twt renego: vdev %u dialog %u has no agreement", vdev_id, dialog_id);
    return;
  }
  wlan_sta_twt_session* s = wlan_sta_twt_session_find(c, p->value);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_ERROR, "Error wlan_sta_twt_initiate_renego twt session handle is NULL");
    return;
  }
  // The request as the session's setup parameters: the flow first.
  twt_params req{};
  twt_build_request(&req, &ls);
  wlan_twt_setup_params sp{};
  // The request keeps the flow of the agreement; that is how the answer finds the existing session
  // in rx_setup.
  sp.flow_id = p->value;
  sp.setup_cmd = (uint8_t)(req.setup_cmd & 7);
  sp.flags = (uint8_t)(((req.flags & TWT_F_CTRL_BIT2) ? WLAN_TWT_SP_BROADCAST : 0) |
                       ((req.flags & TWT_F_TRIGGER) ? WLAN_TWT_SP_TRIGGER : 0) |
                       ((req.flags & TWT_F_FLOW_TYPE) ? WLAN_TWT_SP_FLOW_TYPE : 0) |
                       ((req.flags & TWT_F_PROTECTION) ? WLAN_TWT_SP_PROTECTION : 0));
  sp.wake_dur_us = (uint16_t)req.wake_dur_us;
  sp.wake_intvl_us = req.wake_intvl_us;
  sp.wake_intvl_mantis = (uint16_t)req.wake_intvl_mantis;
  sp.wake_offset_us = req.extra;
  // All ones tells wlan_frmgen_get_twt_setup to compute the wake time from the TSF when the frame
  // is built, so time spent before that does not shorten the offset.
  sp.target_wake_time = ~0ull;
  wlan_sta_twt_session_dispatch(s, WLAN_TWT_EV_RENEGO_HOST, sizeof sp, &sp);
}

void wlan_twt_unit_test_register() {
  if (wlan_unit_test_register(WLAN_TWT_UT_MODULE, wlan_twt_unit_test) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: unit-test module %u not registered", WLAN_TWT_UT_MODULE);
  // The second module number gets an empty handler, so commands to it are accepted and do nothing.
  if (wlan_unit_test_register(WLAN_TWT_UT_MODULE_NONE, [](uint32_t, const uint32_t*, uint8_t, uint32_t) {}) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "twt: unit-test module %u not registered", WLAN_TWT_UT_MODULE_NONE);
}

namespace {
// Gives the expected structure tag and size of each command. It must list the same commands as
// wlan_twt_wmi_rows, and the sizes must cover the highest word each handler reads.
constexpr uint32_t wlan_twt_wmi_desc[] = {
    WMITLV_ROW(WMI_TWT_ENABLE_CMDID, WMITLV_STRUC(WMITLV_TAG_TWT_ENABLE_CMD, WMI_TWT_ENABLE_CMD_SIZE)),
    WMITLV_ROW(WMI_TWT_DISABLE_CMDID, WMITLV_STRUC(WMITLV_TAG_TWT_DISABLE_CMD, WMI_TWT_DISABLE_CMD_SIZE)),
    WMITLV_ROW(WMI_TWT_ADD_DIALOG_CMDID, WMITLV_STRUC(WMITLV_TAG_TWT_ADD_DIALOG_CMD, WMI_TWT_ADD_DIALOG_CMD_SIZE)),
    WMITLV_ROW(WMI_TWT_DEL_DIALOG_CMDID, WMITLV_STRUC(WMITLV_TAG_TWT_DEL_DIALOG_CMD, WMI_TWT_DIALOG_CMD_SIZE)),
    WMITLV_ROW(WMI_TWT_PAUSE_DIALOG_CMDID, WMITLV_STRUC(WMITLV_TAG_TWT_PAUSE_DIALOG_CMD, WMI_TWT_DIALOG_CMD_SIZE)),
    WMITLV_ROW(WMI_TWT_RESUME_DIALOG_CMDID,
               WMITLV_STRUC(WMITLV_TAG_TWT_RESUME_DIALOG_CMD, WMI_TWT_RESUME_DIALOG_CMD_SIZE)),
};
constexpr wmi_dispatch_entry wlan_twt_wmi_rows[] = {
    {wlan_twt_wmi_enable, WMI_TWT_ENABLE_CMDID, 0},
    {wlan_twt_wmi_disable, WMI_TWT_DISABLE_CMDID, 0},
    {wlan_twt_wmi_add_dialog, WMI_TWT_ADD_DIALOG_CMDID, 0},
    {wlan_twt_wmi_del_dialog, WMI_TWT_DEL_DIALOG_CMDID, 0},
    {wlan_twt_wmi_pause_dialog, WMI_TWT_PAUSE_DIALOG_CMDID, 0},
    {wlan_twt_wmi_resume_dialog, WMI_TWT_RESUME_DIALOG_CMDID, 0},
};
}  // namespace

WLAN_DATA wmi_dispatch_table wlan_twt_dispatch_table =
    wmi_dispatch_table_of(wlan_twt_wmi_rows, WMI_DISPATCH_THREAD_RX, wlan_twt_wmi_desc);
