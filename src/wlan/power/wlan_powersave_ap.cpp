// The access point's power save, upper part ("WLAN RT").
//
// Each vdev has an instance from vdev create to delete. The per-station
// buffering runs in the lower part on the power-save thread
// (wlan/power/wal/wal_powersave_ap.cpp); this part tells it of every vdev
// and of every station that associates or leaves through message 5, in the
// order the events happen, and passes the host's per-station settings on.
// At each beacon it writes the TIM element from the lower part's bitmap:
// the partial virtual bitmap from the even byte at or below the first
// non-zero byte up to the last non-zero byte, the group bit on a DTIM
// beacon with group frames held.
#include "wlan/power/wlan_powersave_ap.h"
#include "wlan/power/wlan_twt.h"

#include <string.h>

#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "tovu.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/wlan_beacon_tx_offload.h"
#include "wlan/power/power_api.h"
#include "wlan/power/wlan_egap.h"
#include "wlan/power/wal/wal_powersave_ap.h"
#include "wlan/power/wal/wal_ps_buf.h"
#include "wlan/power/wal/wal_powersave_sta.h"
#include "wlan/power/wlan_powersave_sta.h"

// Turns vdev and station events into messages for the lower power-save part, and drives the
// delivery of held group frames after a DTIM beacon. wlan_ps_ap_module_init must run before
// instances are created: it makes their pool and records the device with which hooks that get only
// a vdev id or a peer find their vdev. The delivery is a loop through callbacks: building the TIM
// notes whether the beacon is a DTIM's, its completion starts the delivery, and each release
// completion starts the next release until neither group TID has frames. The active bit in
// cab_state ties these steps together, and stopping clears it.
CMNOS_ASSERT_FILE("wlan_powersave_ap");

namespace {
struct ps_ap_module {
  wlan_dev* dev;
  pool_ctxt* pool;
};
// A null dev means the module is not initialised; the callbacks below test it before looking up a
// vdev.
WLAN_BSS ps_ap_module g_ps_ap;
WLAN_BSS uint32_t g_ps_ap_wmi_registered;

constexpr uint32_t kWmiDesc[] = {
    WMITLV_ROW(WMI_AP_PS_PEER_PARAM_CMDID, WMITLV_STRUC(WMITLV_TAG_AP_PS_PEER_CMD, WMI_AP_PS_PEER_PARAM_CMD_SIZE)),
};
constexpr wmi_dispatch_entry kWmiRows[] = {
    {wlan_ps_wmi_ap_set_peer_param, WMI_AP_PS_PEER_PARAM_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table g_ps_ap_wmi_table = wmi_dispatch_table_of(kWmiRows, WMI_DISPATCH_THREAD_RX, kWmiDesc);

wal_peer* own_peer(wlan_vdev* v) { return v ? wal_ps_ap_own_peer(v->wal) : nullptr; }

// Posts message 5 to the power-save thread.
void post(wlan_vdev* v, uint32_t subtype, wal_peer* peer, uint32_t arg = 0, uint32_t arg2 = 0) {
  // Without a power-save thread or a lower vdev the message is silently not sent. The caller does
  // not wait, so a peer named here must outlive the message; where its record is about to go,
  // post_delete is used instead.
  cmnos_thread_ctxt* th = wlan_ps_get_thread(v);
  if (!th || !v->wal) return;
  void* buf = cmnos_thread_msg_buf_alloc(th, WAL_PS_MSG, sizeof(wal_ps_msg));
  const wal_ps_msg m = {subtype, arg, arg2, v->wal, peer, nullptr};
  memcpy(buf, &m, sizeof m);
  cmnos_thread_msg_buf_send(th);
}

// A vdev's or peer's power-save delete is done before the caller goes on to
// free the records it names (the lower MAC's handler walks the vdev's peers
// and clears the peer's record): on the lower MAC's thread, or without the
// WLAN threads, it runs in place; from another thread the caller waits until
// that thread has run it.
void post_delete(wlan_vdev* v, uint32_t subtype, wal_peer* peer) {
  if (!v->wal) return;
  // The message can live on this stack because wlan_ps_msg_run_sync returns only after it has been
  // handled.
  wal_ps_msg m = {subtype, 0, 0, v->wal, peer, nullptr};
  wlan_ps_msg_run_sync(v, &m);
}

uint32_t group_frames(wlan_vdev* v) {
  wal_peer* own = own_peer(v);
  return own ? wal_peer_tid_get_queued(own, WAL_PS_TID_GROUP_A) + wal_peer_tid_get_queued(own, WAL_PS_TID_GROUP_B) : 0;
}
// Group frames are held for the DTIM beacon while any station sleeps.
bool group_buffered(wlan_vdev* v) {
  const wal_ps_ap_vdev* r = v && v->wal ? wal_ps_ap_vdev_of(v->wal) : nullptr;
  return r && r->sleeping;
}

// Copies bytewise because the target is a plain byte pointer with no promise of word alignment.
void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// Both conditions count: an empty TID has nothing to release, and one with a zero pause bitmap is
// not being held back.
bool group_tid_ready(wal_peer* own, uint32_t tid) {
  const wal_peer_tid* t = own ? wal_peer_get_tid_ctxt(own, tid) : nullptr;
  return t && t->queued && t->tx_pause_bitmap;
}

// Ends a delivery that the release completions have not finished in time. The instance is the
// timer's argument, so the timer must be disarmed before the instance is freed.
void cabq_timer_cb(cmnos_timer*, void* arg) {
  A_ASSERT(arg);
  auto* inst = static_cast<wlan_ps_ap_vdev_instance*>(arg);
  if (inst->cab_state & WLAN_PS_AP_CAB_ACTIVE) wlan_ps_ap_cabq_stop(inst, WLAN_PS_AP_CAB_STOP_EMPTY);
}

// A beacon of the vdev completed (the beacon offload's notification).
void wlan_ps_ap_beacon_event(void*, uint32_t, void* arg) {
  auto* inst = static_cast<wlan_ps_ap_vdev_instance*>(arg);
  wlan_vdev* v = inst ? inst->vdev : nullptr;
  // last_dtim belongs to the latest TIM built, so only the completion after a DTIM beacon starts a
  // delivery. With no station asleep, group frames are not held and need no release.
  if (!v || v->type != WLAN_VDEV_TYPE_AP || !inst->last_dtim || !group_buffered(v)) return;
  wlan_ps_ap_cabq_start(inst);
}

// A release of the own peer completed (its data event 16, TID in word 1).
void wlan_ps_ap_tx_done(wal_peer* peer, const uint32_t* record) {
  if (!peer || !record || !peer->vdev || !g_ps_ap.dev) return;
  wlan_vdev* v = wlan_vdev_find_vdev(g_ps_ap.dev, peer->vdev->vdev_id);
  wlan_ps_ap_vdev_instance* inst = v ? v->ps_ap : nullptr;
  // A completion that arrives after the delivery was stopped must not start another release.
  if (!inst || !(inst->cab_state & WLAN_PS_AP_CAB_ACTIVE)) return;
  const uint32_t tid = record[1];
  if (tid != WAL_PS_TID_GROUP_A && tid != WAL_PS_TID_GROUP_B) return;
  // The other TID is tried first: after group TID A completes, B is offered and A is the fallback
  // for frames queued meanwhile.
  const uint32_t other = tid == WAL_PS_TID_GROUP_A ? WAL_PS_TID_GROUP_B : WAL_PS_TID_GROUP_A;
  wlan_ps_ap_cabq_release(inst, other, tid);
}

uint32_t create_tim_hook(wlan_vdev* v, uint8_t* out, uint32_t cap) { return wlan_ps_ap_create_tim(v, out, cap); }

// For an unknown vdev the caller's words are left untouched, not zeroed.
void fill_swba_hook(uint32_t vdev_id, uint8_t* words9) {
  wlan_vdev* v = g_ps_ap.dev ? wlan_vdev_find_vdev(g_ps_ap.dev, vdev_id) : nullptr;
  if (v) wlan_ps_ap_fill_swba_info(v, words9);
}
constexpr wmi_ps_ops kWmiPsOps = {fill_swba_hook};
}  // namespace

void* wlan_ps_ap_module_init(wlan_dev* dev, uint32_t vdevs) {
  g_ps_ap = {};
  g_ps_ap.dev = dev;
  // With zero vdevs there is no pool and the init still succeeds; creating an instance then fails
  // and is logged.
  g_ps_ap.pool = vdevs ? pool_init_proxy_base_no_assert(sizeof(wlan_ps_ap_vdev_instance), vdevs, 0x109) : nullptr;
  if (vdevs && !g_ps_ap.pool) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ps ap: no room for %u vdev instances", vdevs);
    return nullptr;
  }
  wlan_beacon_tx_offload_register_tim(create_tim_hook);
  wmi_ps_register(&kWmiPsOps);
  wlan_thread_msg_handler_register_var_len_buf(WAL_PS_UP_MSG, wlan_ps_thread_msg_handler);
  return &g_ps_ap;
}

void wlan_ps_thread_msg_handler(void*, void* buf, uint16_t len) {
  wal_ps_up_msg m;
  // Only a lower bound is checked, because some sub-types carry a longer structure behind the same
  // message id.
  if (!buf || len < sizeof m) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ps: message 6 of %u bytes dropped", len);
    return;
  }
  memcpy(&m, buf, sizeof m);
  switch (m.subtype) {
    case WAL_PS_UP_MSG_ALL_ASLEEP:
      wlan_fw_notify_event_send(WLAN_PS_AP_NOTIFY_ALL_ASLEEP, m.arg, m.arg2, 0, 0);
      break;
    case WAL_PS_UP_MSG_PEER_STATE: {
      wmi_peer_view view = {};
      memcpy(view.mac, m.mac, sizeof view.mac);
      view.has_vdev = 1;
      view.vdev_id = m.vdev_id;
      _wmi_peer_sta_ps_statechange_event(&view, m.arg);
      break;
    }
    case WAL_PS_STA_MSG_TDLS_REPORT:
    case WAL_PS_STA_MSG_RX_COPY: {
      // A received frame the lower MAC's filters kept: a data event of the
      // instance of its peer (a peer gone meanwhile finds none).
      wal_ps_sta_rx_msg r;
      // The first check covered only wal_ps_up_msg; this sub-type reads another structure and
      // needs its own length test before the copy.
      if (len < sizeof r) {
        WLAN_MSG(MSG_LEGACY_ERROR, "ps: message 6 sub-type %u of %u bytes dropped", m.subtype, len);
        break;
      }
      memcpy(&r, buf, sizeof r);
      wlan_ps_sta_rx_copy(r.peer, r.record);
      break;
    }
    case WAL_PS_UP_MSG_TWT_EARLY_END:
      if (wlan_twt_module* t = wlan_twt_get_module())
        if (t->dev && m.vdev_id < t->dev->vdev_count && m.vdev_id < WLAN_MAX_VDEVS && t->dev->vdevs[m.vdev_id])
          wlan_sta_twt_early_termination(t->dev->vdevs[m.vdev_id]);
      break;
    case WAL_PS_UP_MSG_TWT_PRE_SEND:
      // Sent by presend_evt in the station code: arg is the frame's power-management bit, and mac
      // names the peer as it was when the frame was queued.
      wlan_ps_sta_twt_presend(m.vdev_id, m.mac, m.arg);
      break;
    default:
      WLAN_MSG(MSG_LEGACY_ERROR, "ps: message 6 sub-type %u ignored", m.subtype);
      break;
  }
}

void wlan_ps_ap_wmi_register(void) {
  if (g_ps_ap_wmi_registered) return;
  _WMI_RegisterDispatchTable(&g_ps_ap_wmi_table);
  wlan_egap_wmi_register();
  g_ps_ap_wmi_registered = 1;
}

cmnos_thread_ctxt* wlan_ps_get_thread(wlan_vdev* v) {
  wal_vdev* w = v ? v->wal : nullptr;
  // The thread is chosen by the lower pdev, so vdevs on different MACs may be served by different
  // threads.
  return w && w->pdev ? wlan_thread_get(w->pdev->pause_thread) : nullptr;
}

void wlan_ps_msg_run_sync(wlan_vdev* v, wal_ps_msg* m) {
  cmnos_thread_ctxt* th = wlan_ps_get_thread(v);
  if (!th) return;
  // Before any thread has started there is no current thread to ask for, and the message runs in
  // place.
  cmnos_thread_ctxt* self = cmnos_thread_started_count() ? cmnos_thread_self() : nullptr;
  // On the target thread itself, waiting would deadlock: the handler could not run until this call
  // returned.
  if (!self || self == th) {
    wal_ps_msg_handler(nullptr, m, sizeof *m);
    return;
  }
  tovu_sem_t done;
  tovu_sem_init_val(&done, 0);
  // The semaphore lives on this stack and must be set before the message is copied, since the
  // handler sees only the copy. The wait below keeps the stack frame alive until it is signalled.
  m->done = &done;
  void* buf = cmnos_thread_msg_buf_alloc(th, WAL_PS_MSG, sizeof *m);
  memcpy(buf, m, sizeof *m);
  cmnos_thread_msg_buf_send(th);
  tovu_sem_wait(&done);
}

wlan_ps_ap_vdev_instance* wlan_ps_ap_vdev_create_instance(void* module, wlan_vdev* v) {
  auto* m = static_cast<ps_ap_module*>(module);
  auto* inst = m && m->pool ? static_cast<wlan_ps_ap_vdev_instance*>(_pool_alloc(m->pool)) : nullptr;
  if (!inst) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ps ap: vdev %u has no power-save instance", v ? v->id : 0xffu);
    return nullptr;
  }
  *inst = {};
  inst->vdev = v;
  inst->module = module;
  cmnos_timer_setfn(&inst->cab_timer, cabq_timer_cb, inst);
  // Posted before the notification handler is registered, so the lower part hears of the vdev
  // before any of its stations.
  post(v, WAL_PS_MSG_VDEV_CREATE, nullptr);
  // A refusal is only logged: the instance is still returned, but gets no start, down or peer
  // events.
  if (wlan_vdev_register_notif_handler(v, wlan_ps_ap_vdev_notify, inst) != WLAN_VDEV_NOTIF_OK)
    WLAN_MSG(MSG_LEGACY_ERROR, "ps ap: vdev %u: no notification handler", v->id);
  return inst;
}

void wlan_ps_ap_vdev_delete_instance(wlan_ps_ap_vdev_instance* inst) {
  if (!inst) return;
  wlan_vdev* v = inst->vdev;
  // The lower part goes first and synchronously. After that every callback holding this instance
  // is removed and the timer disarmed, and only then does the memory return to the pool.
  post_delete(v, WAL_PS_MSG_VDEV_DELETE, nullptr);
  // Unregisters only while the vdev still has the template context the callback was registered
  // with.
  if (inst->bcn_ctx && inst->bcn_ctx == v->bcn_tx_offload)
    wlan_beacon_tx_offload_unregister_cb(v, wlan_ps_ap_beacon_event, inst);
  if (inst->tx_done_registered) {
    if (wal_peer* own = own_peer(v)) wal_unregister_data_event_notif(own, nullptr, wlan_ps_ap_tx_done);
  }
  wlan_vdev_unregister_notif_handler(v, wlan_ps_ap_vdev_notify, inst);
  cmnos_timer_disarm(&inst->cab_timer);
  _pool_free(static_cast<ps_ap_module*>(inst->module)->pool, inst);
}

void wlan_ps_ap_vdev_notify(wlan_vdev* v, wlan_vdev_event* ev, void* ctx) {
  if (!v || !ev) return;
  auto* inst = static_cast<wlan_ps_ap_vdev_instance*>(ctx);
  switch (ev->code) {
    case WLAN_VDEV_EV_START:
      // The flag stays 0 when there is no own peer yet or the registration is refused, so the next
      // start tries again.
      if (inst && !inst->tx_done_registered && v->type == WLAN_VDEV_TYPE_AP)
        if (wal_peer* own = own_peer(v))
          inst->tx_done_registered =
              wal_register_data_event_notif(own, nullptr, wlan_ps_ap_tx_done, WAL_PS_DATA_EV_RELEASED) == 0;
      break;
    case WLAN_VDEV_EV_DOWN:
    case WLAN_VDEV_EV_STOP:
      if (inst && v->type == WLAN_VDEV_TYPE_AP) wlan_ps_ap_cabq_stop(inst, WLAN_PS_AP_CAB_STOP_DOWN);
      break;
    case WLAN_VDEV_EV_PEER_ASSOC:
    case WLAN_VDEV_EV_PEER_FREE: {
      wlan_peer* p = wlan_peer_table_row(v->dev, ev->arg);
      if (!p || !p->wal || p->vdev != v || v->type != WLAN_VDEV_TYPE_AP) break;
      // An association also deletes first, so a station that associates again gets a fresh lower
      // record with its current association id. On a free, the synchronous delete finishes before
      // the caller releases the peer.
      post_delete(v, WAL_PS_MSG_PEER_DELETE, p->wal);
      if (ev->code == WLAN_VDEV_EV_PEER_ASSOC) post(v, WAL_PS_MSG_PEER_CREATE, p->wal, p->assoc_id);
      break;
    }
    default:
      break;
  }
}

uint32_t wlan_ps_ap_create_tim(wlan_vdev* v, uint8_t* out, uint32_t cap) {
  uint8_t bm[WLAN_PS_AP_TIM_BITMAP_BYTES];
  (void)wal_ps_ap_get_tim(v->wal, bm);
  // The bitmap size, 16, stands for "no byte set yet" in first.
  uint32_t first = WLAN_PS_AP_TIM_BITMAP_BYTES, last = 0;
  for (uint32_t i = 0; i < WLAN_PS_AP_TIM_BITMAP_BYTES; ++i)
    if (bm[i]) {
      if (first == WLAN_PS_AP_TIM_BITMAP_BYTES) first = i;
      last = i;
    }
  // With bytes 3 and 5 set, first is 3 and last is 5, so offset is 2 and n is 4 (bytes 2 to 5). An
  // empty bitmap gives offset 0 and n 1: one zero byte is still sent.
  const uint32_t offset = first == WLAN_PS_AP_TIM_BITMAP_BYTES ? 0 : first & ~1u;
  const uint32_t n = last - offset + 1;
  A_ASSERT(offset < WLAN_PS_AP_TIM_BITMAP_BYTES && last < WLAN_PS_AP_TIM_BITMAP_BYTES && last >= offset);
  // Leaves before the DTIM count is stepped or last_dtim changes, so a TIM that does not fit
  // alters no state.
  if (cap < 5 + n) return 0;
  const uint8_t count = _wlan_beacon_tx_offload_get_DTIMCnt(v);
  if (wlan_ps_ap_vdev_instance* inst = v->ps_ap) {
    inst->last_dtim = count == 0;
    // The beacon completions of this template's context start the group
    // delivery after a DTIM beacon.
    if (inst->bcn_ctx != v->bcn_tx_offload) {
      // Recorded before the attempt, so a refusal is logged once per template context, not at
      // every beacon.
      inst->bcn_ctx = v->bcn_tx_offload;
      if (wlan_beacon_tx_offload_register_cb(v, wlan_ps_ap_beacon_event, inst) != 0)
        WLAN_MSG(MSG_LEGACY_ERROR, "ps ap: vdev %u: no beacon notification", v->id);
    }
  }
  // The bitmap offset field is offset / 2 in bits 1 to 7, which equals the even offset itself:
  // offset 2 gives control 0x02. Bit 0 is therefore free for the group bit.
  uint8_t control = (uint8_t)offset;
  if (count == 0 && group_frames(v) && group_buffered(v)) control |= 1;
  out[0] = WLAN_PS_AP_TIM_EID;
  // The 3 covers count, period and control; with n = 4 the length is 7 and the whole element takes
  // 9 bytes.
  out[1] = (uint8_t)(3 + n);
  out[2] = count;
  out[3] = v->dtim ? v->dtim : (uint8_t)WLAN_PS_AP_DTIM_PERIOD_DEFAULT;
  out[4] = control;
  memcpy(out + 5, bm + offset, n);
  // Stepped last, because the element must carry the count of this beacon.
  _wlan_beacon_tx_offload_update_DTIMCnt(v);
  return 5 + n;
}

void wlan_ps_ap_fill_swba_info(wlan_vdev* v, uint8_t* w) {
  memset(w, 0, 4 * WLAN_PS_AP_SWBA_WORDS);
  // Without a lower record the words stay all zero.
  if (!v->wal || !wal_ps_ap_vdev_of(v->wal)) return;
  uint8_t bm[WLAN_PS_AP_TIM_BITMAP_BYTES];
  (void)wal_ps_ap_get_tim(v->wal, bm);
  const bool buffered = group_buffered(v);
  put32(w, 1);
  put32(w + 4, WLAN_PS_AP_TIM_BITMAP_BYTES);
  // The 16 bitmap bytes fill words 2 to 5, so the two group words follow at byte offsets 24 and
  // 28; word 8 stays zero.
  memcpy(w + 8, bm, sizeof bm);
  put32(w + 24, buffered ? 1 : 0);
  put32(w + 28, buffered && group_frames(v) ? 1 : 0);
}

void wlan_ps_wmi_ap_set_peer_param(void*, uint32_t, void* tlvs, uint32_t) {
  CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_RT);
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e || !g_ps_ap.dev) return;
  const uint32_t id = wmitlv_word(e, WMI_AP_PS_PEER_PARAM_W_VDEV_ID);
  // The address spans two words: the first holds bytes 0 to 3, the second bytes 4 and 5, and its
  // upper half is dropped.
  const uint32_t lo = wmitlv_word(e, WMI_AP_PS_PEER_PARAM_W_MAC), hi = wmitlv_word(e, WMI_AP_PS_PEER_PARAM_W_MAC + 1);
  uint8_t mac[6];
  memcpy(mac, &lo, 4);
  memcpy(mac + 4, &hi, 2);
  wlan_vdev* v = wlan_vdev_find_vdev(g_ps_ap.dev, id);
  wlan_peer* p = v ? wlan_vdev_find_peer(v, mac) : nullptr;
  if (!p || !p->wal) {
    WLAN_MSG(MSG_LEGACY_MED, "ps ap: peer parameter for an unknown peer of vdev %u ignored", id);
    return;
  }
  post(v, WAL_PS_MSG_PEER_PARAM, p->wal, wmitlv_word(e, WMI_AP_PS_PEER_PARAM_W_PARAM),
       wmitlv_word(e, WMI_AP_PS_PEER_PARAM_W_VALUE));
}

void wlan_ps_ap_cabq_start(wlan_ps_ap_vdev_instance* inst) {
  wlan_vdev* v = inst->vdev;
  wal_peer* own = own_peer(v);
  // With nothing to release, a delivery still active from an earlier DTIM beacon is ended too.
  if (!group_tid_ready(own, WAL_PS_TID_GROUP_B) && !group_tid_ready(own, WAL_PS_TID_GROUP_A)) {
    wlan_ps_ap_cabq_stop(inst, WLAN_PS_AP_CAB_STOP_EMPTY);
    return;
  }
  // The delivery ends by the next beacon at the latest.
  const uint32_t bi = v->bintval ? v->bintval : 100;
  cmnos_timer_disarm(&inst->cab_timer);
  // Widened before the shift so that a large interval cannot overflow: 100 gives 100 << 9 = 51200.
  // An earlier run of the timer is disarmed first.
  cmnos_timer_arm(&inst->cab_timer, (uint64_t)bi << 9, 0);
  // Set before the release, because both the stop and the release completion do nothing while it
  // is clear.
  inst->cab_state |= WLAN_PS_AP_CAB_ACTIVE;
  wlan_ps_ap_cabq_release(inst, WAL_PS_TID_GROUP_B, WAL_PS_TID_GROUP_A);
}

void wlan_ps_ap_cabq_release(wlan_ps_ap_vdev_instance* inst, uint32_t first, uint32_t second) {
  wal_peer* own = own_peer(inst->vdev);
  uint32_t tid = first, other = second;
  // Example with 3 frames on B and 2 on A: the start releases B's 3 with the MORE flags; B's
  // completion offers A, whose 2 go out with LAST; A's completion finds neither TID ready and
  // stops.
  if (!group_tid_ready(own, tid)) {
    tid = second;
    other = first;
  }
  if (!group_tid_ready(own, tid)) {
    wlan_ps_ap_cabq_stop(inst, WLAN_PS_AP_CAB_STOP_EMPTY);
    return;
  }
  const uint32_t flags = group_tid_ready(own, other) ? WLAN_PS_AP_CAB_FLAGS_MORE : WLAN_PS_AP_CAB_FLAGS_LAST;
  // Takes what is queued now; frames that arrive later wait for the next release.
  const uint16_t n = (uint16_t)wal_peer_tid_get_queued(own, tid);
  wal_connection_pause_send_frames(own, tid, n, flags);
}

void wlan_ps_ap_cabq_stop(wlan_ps_ap_vdev_instance* inst, uint32_t reason) {
  // The timer, an empty queue and a vdev going down can each end a delivery. Only the first clears
  // the bit and posts the message; later calls do nothing.
  if (!inst || !(inst->cab_state & WLAN_PS_AP_CAB_ACTIVE)) return;
  inst->cab_state &= ~(uint32_t)WLAN_PS_AP_CAB_ACTIVE;
  cmnos_timer_disarm(&inst->cab_timer);
  post(inst->vdev, WAL_PS_MSG_CAB_STOP, nullptr, reason);
}
