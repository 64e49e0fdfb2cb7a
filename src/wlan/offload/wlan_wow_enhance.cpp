// Host wake-up and wake reasons (wlan_wow_enhance.h).
//
// While the host is suspended a module that sees something the host must
// know wakes it with a reason, sometimes with the packet that caused it. The
// first wake of a suspend is recorded (reason, vdev and up to 148 bytes of
// the packet), the host interface raises the host wake signal and the host
// state moves to "wake in progress"; later wakes find it there and change
// nothing. When the host is back and indicates its wake-up, the record goes
// up in event 0x13001, with the GTK rekey status of every vdev that offloads
// it, split into events of at most 372 bytes. The host picks per vdev the
// wake events it allows (0x13003); the device bitmap is the OR of the vdevs'.
#include "wlan/offload/wlan_wow_enhance.h"

#include <string.h>

#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_thread.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/wlan_gtk_offload.h"
#include "wlan/offload/wlan_wow.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/power/wal/wal_css_sm.h"

namespace {

enum : uint32_t {
  WMI_WOW_WAKEUP_HOST_EVENTID = 0x13001,
  // 0x13003 words after the TLV header.
  EV_W_VDEV = 1, EV_W_ENABLE = 2, EV_W_BITMAP = 3,
  // 0x13001.
  TAG_WAKEUP_FIXED = 49, TAG_PKT_INFO = 50, TAG_ARRAY_BYTE = 17, TAG_ARRAY_STRUC = 18,
  WAKEUP_FIXED_LEN = 20, PKT_INFO_LEN = 12,
  WAKEUP_EVT_BASE = 40,  // fixed record and four array headers
  PKT_INFO_BYTES = 4 + PKT_INFO_LEN,
  DIAG_WOW_WAKEUP = 2786,
};

WLAN_BSS wow_pdev_ctx g_wow;
WLAN_BSS wow_pdev_ctx* g_wow_ctx;
WLAN_BSS wow_vdev_ctx g_wow_vdevs[WLAN_MAX_VDEVS];
WLAN_BSS wow_hist_rec g_wow_wmi_hist[WOW_HIST_RECS];
WLAN_BSS wow_hist_rec g_wow_htt_hist[WOW_HIST_RECS];

// Reasons 6 to 10 that carry the packet-info record.
constexpr uint8_t kPktInfoDue[] = {1, 0, 0, 1, 1};
bool pkt_info_due(uint32_t reason) { return reason >= 6 && reason <= 10 && kPktInfoDue[reason - 6]; }

// The bitmaps are written on "WLAN RT" and read by the data path's clients
// too: one word at a time, atomically.
bool bit_of(const uint32_t* bm, uint32_t event) {
  return event <= WOW_EVT_MAX && (__atomic_load_n(&bm[event / 32], __ATOMIC_RELAXED) >> (event % 32) & 1);
}

// The packet array's length: the copied length word and the bytes, padded.
uint32_t pkt_array_len(uint32_t copied) { return (copied + 7) & ~3u; }

bool gtk_record_due(uint32_t vdev_id) {
  gtk_offload_vdev_ctx* g = wlan_gtk_offload_is_enabled(vdev_id) ? gtk_offload_ctx_of(vdev_id) : nullptr;
  return g && g->gtk_install_len != 0;
}

}  // namespace

wow_pdev_ctx* wow_pdev_ctx_get(void) { return g_wow_ctx; }

uint8_t wlan_wow_get_state(wlan_dev*) { return (uint8_t)wow_host_state_of(g_wow_ctx); }

void _wow_set_host_state(wow_pdev_ctx* c, uint32_t state) {
  if (!c) return;
  __atomic_store_n(&c->host_state, state, __ATOMIC_RELEASE);
  // The lower MAC's sleep clients and coexistence follow the host.
  wal_sr_wakeup_notify_clients(state);
  offldmgr_coex_wow_state_notify(state);
}

void* _wow_pdev_init(wlan_dev* dev) {
  g_wow = {};
  g_wow.dev = dev;
  g_wow.vdevs = g_wow_vdevs;
  memset(g_wow_wmi_hist, 0, sizeof g_wow_wmi_hist);
  memset(g_wow_htt_hist, 0, sizeof g_wow_htt_hist);
  g_wow.wmi_hist = {g_wow_wmi_hist, 0, (uint16_t)WOW_HIST_RECS};
  g_wow.htt_hist = {g_wow_htt_hist, 0, (uint16_t)WOW_HIST_RECS};
  const int32_t self = cmnos_thread_self_id();
  g_wow.owner_thread = self < 0 ? (uint32_t)WLAN_THREAD_RT : (uint32_t)self;
  _wow_wakeup_record_reset(&g_wow);
  memset(g_wow_vdevs, 0, sizeof g_wow_vdevs);
  g_wow_ctx = &g_wow;
  return &g_wow;
}

wow_vdev_ctx* _wow_vdev_init(uint32_t vdev_id) {
  if (vdev_id >= WLAN_MAX_VDEVS) return nullptr;
  g_wow_vdevs[vdev_id] = {};
  g_wow_vdevs[vdev_id].in_use = 1;
  return &g_wow_vdevs[vdev_id];
}

void _wow_vdev_deinit(uint32_t vdev_id) {
  if (vdev_id < WLAN_MAX_VDEVS) g_wow_vdevs[vdev_id] = {};
}

int _wow_is_evt_enabled(uint32_t event) { return g_wow_ctx && bit_of(g_wow_ctx->evt_bitmap, event) ? 1 : 0; }

int _wow_is_vdev_evt_enabled(uint32_t vdev_id, uint32_t event) {
  if (vdev_id >= WLAN_MAX_VDEVS) return 0;
  return bit_of(g_wow_vdevs[vdev_id].evt_bitmap, event) ? 1 : 0;
}

void _wow_wakeup_record_reset(wow_pdev_ctx* c) {
  if (!c) return;
  c->wake_reason = WOW_WAKE_REASON_NONE;
  c->wake_extra = c->wake_pkt_len = c->wake_pkt_copied = c->wake_vdev_id = 0;
  c->pkt_info_sent = c->pkt_sent = 0;
}

void _wow_do_wakeup(wow_pdev_ctx* c, uint32_t reason, const uint8_t* pkt, uint32_t len, uint32_t extra,
                    uint32_t vdev_id) {
  if (!c || wow_host_state_of(c) != WOW_HOST_SUSPENDED) return;
  c->wake_reason = reason;
  c->wake_extra = extra;
  c->wake_pkt_len = len;
  c->wake_vdev_id = vdev_id;
  c->wake_pkt_copied = 0;
  if (pkt && len) {
    c->wake_pkt_copied = len < WOW_WAKE_PKT_MAX ? len : (uint32_t)WOW_WAKE_PKT_MAX;
    // A packet from message 28 holds only the copied bytes.
    memcpy(c->wake_pkt, pkt, c->wake_pkt_copied);
  }
  // The host state first, so that the WMI hook holds what the wake sends.
  __atomic_store_n(&c->host_state, (uint32_t)WOW_HOST_WAKING, __ATOMIC_RELEASE);
  htc_host_wake_request();
  wow_post_data_msg(WOW_DP_MSG_WAKING);
  const uint32_t d[4] = {vdev_id, WOW_HOST_WAKING, WOW_HOST_WAKING, reason};
  wdiag_event_payload(DIAG_WOW_WAKEUP, sizeof d, d);
  // The data path and everyone told of the host state learn it is waking.
  _wow_set_host_state(c, WOW_HOST_WAKING);
  WLAN_MSG(MSG_LEGACY_HIGH, "wow: waking the host, reason %u vdev %u (%u bytes)", reason, vdev_id, len);
}

void _wow_wakeup_host(uint32_t, uint32_t reason, uint32_t vdev_id) {
  _wow_do_wakeup(g_wow_ctx, reason, nullptr, 0, 0, vdev_id);
}

void _wow_wakeup_host_rx_frame(uint32_t reason, const uint8_t* frame, uint32_t len, uint32_t extra,
                               uint32_t vdev_id) {
  wow_pdev_ctx* c = g_wow_ctx;
  if (!c) return;
  // Only a suspended data path wakes; a second wake of the same burst finds
  // the state moved on and is refused.
  uint32_t st = WOW_HOST_SUSPENDED;
  if (!__atomic_compare_exchange_n(&c->dp_state, &st, (uint32_t)WOW_HOST_WAKING, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_ACQUIRE)) {
    WLAN_MSG(MSG_LEGACY_MED, "wow: frame wake (reason %u) refused in state %u", reason, st);
    return;
  }
  if (vdev_id >= WLAN_MAX_VDEVS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wow: frame wake (reason %u) names vdev %u, vdev 0 used", reason, vdev_id);
    vdev_id = 0;
  }
  if (!frame) len = 0;
  const uint32_t copied = len < WOW_WAKE_PKT_MAX ? len : (uint32_t)WOW_WAKE_PKT_MAX;
  wow_wakeup_msg m = {reason, extra, len, copied, vdev_id};
  // The wake runs on the owner thread, which owns the host state.
  cmnos_thread_ctxt* owner = cmnos_thread_started_count() ? wlan_thread_get(c->owner_thread) : nullptr;
  if (!owner) {
    _wow_do_wakeup(c, reason, frame, len, extra, vdev_id);
    return;
  }
  uint8_t* buf = static_cast<uint8_t*>(
      cmnos_thread_msg_buf_try_alloc(owner, WLAN_THREAD_MSG_WOW_WAKEUP, (uint32_t)sizeof m + copied));
  if (!buf) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wow: no room for the wake message (reason %u), the host is not woken", reason);
    return;
  }
  memcpy(buf, &m, sizeof m);
  if (copied) memcpy(buf + sizeof m, frame, copied);
  cmnos_thread_msg_buf_send(owner);
}

void _wow_wakeup_msg_handler(void*, void* buf, uint16_t len) {
  wow_wakeup_msg m;
  if (!buf || len < sizeof m) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wow: wake message of %u bytes dropped", len);
    return;
  }
  memcpy(&m, buf, sizeof m);
  if (m.copied > WOW_WAKE_PKT_MAX || m.copied != len - sizeof m || m.copied > m.len || m.vdev_id >= WLAN_MAX_VDEVS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wow: wake message of %u bytes says %u, dropped", len, m.copied);
    return;
  }
  _wow_do_wakeup(g_wow_ctx, m.reason, static_cast<uint8_t*>(buf) + sizeof m, m.len, m.extra, m.vdev_id);
}

void _wow_setup_wakeup_event(wow_pdev_ctx* c) {
  if (!c) return;
  const bool info_due = pkt_info_due(c->wake_reason);
  uint32_t v = 0;
  for (;;) {
    const uint32_t info = info_due && !c->pkt_info_sent ? (uint32_t)PKT_INFO_BYTES : 0u;
    const uint32_t pkt = c->wake_pkt_copied && !c->pkt_sent ? pkt_array_len(c->wake_pkt_copied) : 0;
    // The vdevs whose GTK records go into this event.
    uint32_t len = WAKEUP_EVT_BASE + info + pkt, end = v, n = 0;
    for (; end < WLAN_MAX_VDEVS; ++end) {
      if (!gtk_record_due(end)) continue;
      if (len + GTK_OFLD_STATUS_BYTES > WOW_WAKEUP_EVT_MAX_BYTES) break;
      len += GTK_OFLD_STATUS_BYTES;
      ++n;
    }
    wmi_event_buf* ev = _WMI_AllocEvent(WMI_EVT_CLASS_LARGE_3, len);
    if (!ev) {
      WLAN_MSG(MSG_LEGACY_ERROR, "wow: no event for the wake-up (%u bytes)", len);
      break;
    }
    wmi_tlv_writer w = {wmi_event_payload(ev), len};
    w.tlv(TAG_WAKEUP_FIXED, WAKEUP_FIXED_LEN);
    w.u32(c->wake_vdev_id);
    w.u32(0);
    w.u32(c->wake_reason);
    w.u32(len - 24);
    w.u32(0);
    w.tlv(TAG_ARRAY_STRUC, info);
    if (info) {
      w.tlv(TAG_PKT_INFO, PKT_INFO_LEN);
      w.u32(0);
      w.u32(c->wake_extra);
      w.u32(c->wake_pkt_len);
      c->pkt_info_sent = 1;
    }
    w.tlv(TAG_ARRAY_BYTE, pkt);
    if (pkt) {
      w.u32(c->wake_pkt_copied);
      w.bytes(c->wake_pkt, c->wake_pkt_copied);
      for (uint32_t i = 4 + c->wake_pkt_copied; i < pkt; ++i) w.bytes("", 1);
      c->pkt_sent = 1;
    }
    w.tlv(TAG_ARRAY_STRUC, 0);
    w.tlv(TAG_ARRAY_STRUC, n * GTK_OFLD_STATUS_BYTES);
    for (uint32_t i = v; i < end; ++i) {
      if (!gtk_record_due(i)) continue;
      gtk_offload_fill_status(gtk_offload_ctx_of(i), w.p + w.off, i);
      w.off += GTK_OFLD_STATUS_BYTES;
    }
    (void)wmi_event_send_or_free(ev, WMI_WOW_WAKEUP_HOST_EVENTID, len);
    v = end;
    // More GTK records remain: a new event from the next vdev.
    bool more = false;
    for (uint32_t i = v; i < WLAN_MAX_VDEVS && !more; ++i) more = gtk_record_due(i);
    if (!more) break;
  }
  c->pkt_info_sent = c->pkt_sent = 0;
}

void wow_enable_disable_wake_event_cmd_handler(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = tlvs ? wmitlv_struc(tlvs, 0) : nullptr;
  wow_pdev_ctx* c = g_wow_ctx;
  if (!e || !c) return;
  const uint32_t vdev_id = wmitlv_word(e, EV_W_VDEV), enable = wmitlv_word(e, EV_W_ENABLE);
  wlan_vdev* vd = c->dev && vdev_id < WLAN_MAX_VDEVS ? wlan_vdev_find_vdev(c->dev, vdev_id) : nullptr;
  if (!wlan_vdev_in_use(vd)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wow: wake events for vdev %u, no such vdev", vdev_id);
    return;
  }
  wow_vdev_ctx* vc = &g_wow_vdevs[vdev_id];
  vc->in_use = 1;
  for (uint32_t i = 0; i < WOW_EVT_WORDS; ++i) {
    const uint32_t bits = wmitlv_word(e, EV_W_BITMAP + i);
    __atomic_store_n(&vc->evt_bitmap[i], enable ? vc->evt_bitmap[i] | bits : vc->evt_bitmap[i] & ~bits,
                     __ATOMIC_RELAXED);
  }
  // The device's bitmap: every vdev in use.
  uint32_t dev_bm[WOW_EVT_WORDS] = {};
  for (uint32_t i = 0; i < WLAN_MAX_VDEVS; ++i) {
    if (!wlan_vdev_in_use(wlan_vdev_find_vdev(c->dev, i))) continue;
    for (uint32_t k = 0; k < WOW_EVT_WORDS; ++k) dev_bm[k] |= g_wow_vdevs[i].evt_bitmap[k];
  }
  for (uint32_t k = 0; k < WOW_EVT_WORDS; ++k) __atomic_store_n(&c->evt_bitmap[k], dev_bm[k], __ATOMIC_RELAXED);
  WLAN_MSG(MSG_LEGACY_HIGH, "wow: vdev %u wake events, enable %u", vdev_id, enable);
  WLAN_MSG(MSG_LEGACY_HIGH, "wow: vdev %u events %08x %08x", vdev_id, vc->evt_bitmap[0], vc->evt_bitmap[1]);
  WLAN_MSG(MSG_LEGACY_HIGH, "wow: vdev %u events %08x %08x (words 2, 3)", vdev_id, vc->evt_bitmap[2], vc->evt_bitmap[3]);
  WLAN_MSG(MSG_LEGACY_HIGH, "wow: device events %08x %08x %08x %08x", dev_bm[0], dev_bm[1], dev_bm[2], dev_bm[3]);
}

