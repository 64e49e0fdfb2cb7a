// What the WMI service needs of the layers above it, one record per owner.
//
// The device layer, the lower MAC, roaming, the offload manager, access-point
// power save, P2P, the WLAN-service server, the message-service client and
// the platform each register their own record with one call from their own
// start (kept, not copied; null clears it). The service reaches every
// operation through the inline wrapper below it, which says what the service
// does while nothing is registered. The driver mode is the platform's one
// reader, plat_get_driver_mode (os/cmnos_plat_if.h).
#pragma once
#include <stdint.h>

#include "hostif/wmi/wmi_svc.h"

// ---- the device layer ------------------------------------------------------------
// The device, its vdevs and peers as the event builders and command handlers
// read them, and the management-frame receive path.
struct wmi_dev_ops {
  // The device as the firmware-wide events describe it.
  const wmi_dev_info* (*dev_info)(void* device) = nullptr;
  // Bitmap words of the device (1 or 2).
  uint32_t (*vdev_bitmap_words)(void* device) = nullptr;
  // 0 when the vdev exists, with its type and subtype.
  int (*swba_vdev)(uint32_t vdev_id, uint32_t* type, uint32_t* subtype) = nullptr;
  // 0 when the peer is found.
  int (*ba_find_peer)(uint32_t vdev_id, const uint8_t* mac, wmi_ba_peer* out) = nullptr;
  void (*vdev_set_kickout_state)(uint32_t vdev_id, uint32_t state) = nullptr;
  // One-shot beacon-RSSI request: 0 armed, else no such vdev.
  int (*brssi_oneshot)(uint32_t vdev_id, uint32_t type, uint32_t delay_ms) = nullptr;
  // The vdev's beacon RSSI.
  uint32_t (*brssi_get)(uint32_t vdev_id) = nullptr;
  // A direct-buffer event was sent: the buffer goes back to the
  // management-frame receive path.
  void (*mgmt_rx_complete_from_host)(void* buf) = nullptr;
  // An event another thread had "WLAN RT" send found no event buffer: true
  // when the owner keeps it to send once a buffer frees.
  bool (*keep_unsent_event)(uint32_t id, const uint8_t* payload, uint32_t len) = nullptr;
  // A pooled event buffer came back (on "WLAN RT"): events kept for want of
  // one may go out now.
  void (*event_buffer_freed)(void) = nullptr;
};
void wmi_dev_register(const wmi_dev_ops* ops);
extern const wmi_dev_ops* g_wmi_dev_ops;

// Nothing registered (or no view): null, the events describe a device with nothing.
inline const wmi_dev_info* wmi_dev_info_of(void* device) {
  const wmi_dev_ops* o = g_wmi_dev_ops;
  return o && o->dev_info ? o->dev_info(device) : nullptr;
}
// Nothing registered: one bitmap word.
inline uint32_t wmi_dev_vdev_bitmap_words(void* device) {
  const wmi_dev_ops* o = g_wmi_dev_ops;
  return o && o->vdev_bitmap_words ? o->vdev_bitmap_words(device) : 1;
}
// Nothing registered: every vdev of the bitmap exists, of type and subtype 0.
inline int wmi_dev_swba_vdev(uint32_t vdev_id, uint32_t* type, uint32_t* subtype) {
  const wmi_dev_ops* o = g_wmi_dev_ops;
  return o && o->swba_vdev ? o->swba_vdev(vdev_id, type, subtype) : 0;
}
// Nothing registered: -1, no such peer.
inline int wmi_dev_ba_find_peer(uint32_t vdev_id, const uint8_t* mac, wmi_ba_peer* out) {
  const wmi_dev_ops* o = g_wmi_dev_ops;
  return o && o->ba_find_peer ? o->ba_find_peer(vdev_id, mac, out) : -1;
}
// Nothing registered: no vdev state to set.
inline void wmi_dev_vdev_set_kickout_state(uint32_t vdev_id, uint32_t state) {
  const wmi_dev_ops* o = g_wmi_dev_ops;
  if (o && o->vdev_set_kickout_state) o->vdev_set_kickout_state(vdev_id, state);
}
// Nothing registered: -1, no such vdev.
inline int wmi_dev_brssi_oneshot(uint32_t vdev_id, uint32_t type, uint32_t delay_ms) {
  const wmi_dev_ops* o = g_wmi_dev_ops;
  return o && o->brssi_oneshot ? o->brssi_oneshot(vdev_id, type, delay_ms) : -1;
}
// Nothing registered: 0.
inline uint32_t wmi_dev_brssi_get(uint32_t vdev_id) {
  const wmi_dev_ops* o = g_wmi_dev_ops;
  return o && o->brssi_get ? o->brssi_get(vdev_id) : 0;
}
// Nothing registered: the buffer goes nowhere.
inline void wmi_dev_mgmt_rx_complete_from_host(void* buf) {
  const wmi_dev_ops* o = g_wmi_dev_ops;
  if (o && o->mgmt_rx_complete_from_host) o->mgmt_rx_complete_from_host(buf);
}
// Nothing registered: false, the event is dropped.
inline bool wmi_dev_keep_unsent_event(uint32_t id, const uint8_t* payload, uint32_t len) {
  const wmi_dev_ops* o = g_wmi_dev_ops;
  return o && o->keep_unsent_event && o->keep_unsent_event(id, payload, len);
}
// Nothing registered: nobody waits for a buffer.
inline void wmi_dev_event_buffer_freed(void) {
  const wmi_dev_ops* o = g_wmi_dev_ops;
  if (o && o->event_buffer_freed) o->event_buffer_freed();
}

// ---- the lower MAC -----------------------------------------------------------------
struct wmi_wal_ops {
  // Non-zero while events are suppressed: the suppression switch is on and
  // the host does not drain.
  int (*events_suppressed)(void) = nullptr;
  void (*ba_handle_host_cmd)(const wmi_ba_request* req) = nullptr;  // block-ack request of the host
  uint32_t (*ba_max_tid)(void) = nullptr;                           // TID count of the block-ack path
};
void wmi_wal_register(const wmi_wal_ops* ops);
extern const wmi_wal_ops* g_wmi_wal_ops;

enum : uint32_t { WMI_BA_DEFAULT_TIDS = 16 };  // TIDs 0-15 unless the lower MAC says otherwise

// Nothing registered: false, nothing is suppressed.
inline bool wmi_wal_events_suppressed(void) {
  const wmi_wal_ops* o = g_wmi_wal_ops;
  return o && o->events_suppressed && o->events_suppressed();
}
// Nothing registered: the request goes nowhere.
inline void wmi_wal_ba_handle_host_cmd(const wmi_ba_request* req) {
  const wmi_wal_ops* o = g_wmi_wal_ops;
  if (o && o->ba_handle_host_cmd) o->ba_handle_host_cmd(req);
}
// Nothing registered: WMI_BA_DEFAULT_TIDS.
inline uint32_t wmi_wal_ba_max_tid(void) {
  const wmi_wal_ops* o = g_wmi_wal_ops;
  return o && o->ba_max_tid ? o->ba_max_tid() : (uint32_t)WMI_BA_DEFAULT_TIDS;
}

// ---- roaming -----------------------------------------------------------------------
struct wmi_roam_ops {
  wmi_cmd_handler bss_load_cmd = nullptr;         // command 0x27005
  int (*sta_kickout_recv)(void* peer) = nullptr;  // non-zero: report the kick-out
};
void wmi_roam_register(const wmi_roam_ops* ops);
extern const wmi_roam_ops* g_wmi_roam_ops;

// Nothing registered: false, the caller logs and ignores the command.
inline bool wmi_roam_bss_load_cmd(void* ctx, uint32_t id, void* tlvs, uint32_t len) {
  const wmi_roam_ops* o = g_wmi_roam_ops;
  if (!o || !o->bss_load_cmd) return false;
  o->bss_load_cmd(ctx, id, tlvs, len);
  return true;
}
// Nothing registered: 1, every kick-out is reported.
inline int wmi_roam_sta_kickout_recv(void* peer) {
  const wmi_roam_ops* o = g_wmi_roam_ops;
  return o && o->sta_kickout_recv ? o->sta_kickout_recv(peer) : 1;
}

// ---- the offload manager -----------------------------------------------------------
struct wmi_offldmgr_ops {
  wmi_event_filter_fn event_filter = nullptr;  // 0 send, 4 held by the store, other: absorbed
  // The HTT hook dispatcher: offers a T2H HTT message (message, length,
  // endpoint index) to the offload hooks; 28 when one kept it.
  int (*htt_hooks_dispatch)(uint8_t* msg, uint32_t len, uint32_t ep_index) = nullptr;
};
void wmi_offldmgr_register(const wmi_offldmgr_ops* ops);
extern const wmi_offldmgr_ops* g_wmi_offldmgr_ops;

// The event filter the service context holds (set by _WMI_Init). Nothing
// registered: WMI_FILTER_SEND, every event is sent.
// The HTT inspection hook the WMI start-up installs (HTT keeps it in a word
// of its own). Nothing registered: 0, the message goes to the host.
inline int wmi_offldmgr_htt_hooks_dispatch(uint8_t* msg, uint32_t len, uint32_t ep_index) {
  const wmi_offldmgr_ops* o = g_wmi_offldmgr_ops;
  return o && o->htt_hooks_dispatch ? o->htt_hooks_dispatch(msg, len, ep_index) : 0;
}
inline int wmi_offldmgr_event_filter(void* arg, uint32_t id, wmi_event_buf* ev, uint32_t len) {
  const wmi_offldmgr_ops* o = g_wmi_offldmgr_ops;
  return o && o->event_filter ? o->event_filter(arg, id, ev, len) : (int)WMI_FILTER_SEND;
}

// ---- access-point power save -------------------------------------------------------
struct wmi_ps_ops {
  void (*fill_swba_tim)(uint32_t vdev_id, uint8_t* words9) = nullptr;  // 9 words of the beacon-alert record
};
void wmi_ps_register(const wmi_ps_ops* ops);
extern const wmi_ps_ops* g_wmi_ps_ops;

// Nothing registered: the words stay zero.
inline void wmi_ps_fill_swba_tim(uint32_t vdev_id, uint8_t* words9) {
  const wmi_ps_ops* o = g_wmi_ps_ops;
  if (o && o->fill_swba_tim) o->fill_swba_tim(vdev_id, words9);
}

// ---- P2P ---------------------------------------------------------------------------
struct wmi_p2p_ops {
  void (*fill_swba_noa)(uint32_t vdev_id, uint8_t* words22) = nullptr;  // 22 words of a GO's NoA record
};
void wmi_p2p_register(const wmi_p2p_ops* ops);
extern const wmi_p2p_ops* g_wmi_p2p_ops;

// Nothing registered: the words stay zero.
inline void wmi_p2p_fill_swba_noa(uint32_t vdev_id, uint8_t* words22) {
  const wmi_p2p_ops* o = g_wmi_p2p_ops;
  if (o && o->fill_swba_noa) o->fill_swba_noa(vdev_id, words22);
}

// ---- the WLAN-service server and the message-service client ------------------------
// The WLAN-service server: the transport of events whose id carries route
// bits 01 and the drain of its command queue on "WLAN RT" (thread message
// 22 without a buffer).
struct wmi_wls_ops {
  int (*send)(uint8_t* data, uint32_t len, wmi_event_buf* ev) = nullptr;  // an event of route 01
  void (*drain)(void) = nullptr;                                           // thread message 22
};
void wmi_wls_register(const wmi_wls_ops* ops);
extern const wmi_wls_ops* g_wmi_wls_ops;

// The message-service client's operations, in the client's slot order.
typedef void (*wmi_cmc_send_complete_fn)(wmi_event_buf* ev);
typedef int (*wmi_cmc_cmd_input_fn)(wlan_buf_desc* buf);
struct wmi_cmc_ops {
  void (*init)(void) = nullptr;                                 // context, records, message 60
  void (*set_callbacks)(wmi_cmc_send_complete_fn send_complete, wmi_cmc_cmd_input_fn cmd_input,
                        void* ctx) = nullptr;
  int (*send)(wmi_event_buf* ev) = nullptr;                     // an event of route 2
  void (*free_cmd)(wlan_buf_desc* buf) = nullptr;               // an injected command is done
  void (*start)(void) = nullptr;                                // watch for the service
  void (*stop)(void) = nullptr;                                 // by state: disable, reset or release
  void (*release)(void) = nullptr;                              // platform shutdown
};
void wmi_cmc_register(const wmi_cmc_ops* ops);
extern const wmi_cmc_ops* g_wmi_cmc_ops;

// Nothing registered: false, the event has no transport.
inline bool wmi_wls_send(wmi_event_buf* ev, int* result) {
  const wmi_wls_ops* o = g_wmi_wls_ops;
  if (!o || !o->send) return false;
  *result = o->send(ev->buf.data, ev->buf.length, ev);
  return true;
}
// Nothing registered: no command queue to drain.
inline void wmi_wls_drain(void) {
  const wmi_wls_ops* o = g_wmi_wls_ops;
  if (o && o->drain) o->drain();
}
// Nothing registered: false, the event has no transport.
inline bool wmi_cmc_send(wmi_event_buf* ev, int* result) {
  const wmi_cmc_ops* o = g_wmi_cmc_ops;
  if (!o || !o->send) return false;
  *result = o->send(ev);
  return true;
}
// Nothing registered: no client, the WMI service runs without it.
inline void wmi_cmc_init(void) {
  const wmi_cmc_ops* o = g_wmi_cmc_ops;
  if (o && o->init) o->init();
}
inline void wmi_cmc_set_callbacks(wmi_cmc_send_complete_fn send_complete, wmi_cmc_cmd_input_fn cmd_input, void* ctx) {
  const wmi_cmc_ops* o = g_wmi_cmc_ops;
  if (o && o->set_callbacks) o->set_callbacks(send_complete, cmd_input, ctx);
}
inline void wmi_cmc_start(void) {
  const wmi_cmc_ops* o = g_wmi_cmc_ops;
  if (o && o->start) o->start();
}
// Nothing registered: false, the caller keeps the buffer.
inline bool wmi_cmc_free_cmd(wlan_buf_desc* buf) {
  const wmi_cmc_ops* o = g_wmi_cmc_ops;
  if (!o || !o->free_cmd) return false;
  o->free_cmd(buf);
  return true;
}
inline void wmi_cmc_stop(void) {
  const wmi_cmc_ops* o = g_wmi_cmc_ops;
  if (o && o->stop) o->stop();
}
inline void wmi_cmc_release(void) {
  const wmi_cmc_ops* o = g_wmi_cmc_ops;
  if (o && o->release) o->release();
}

// ---- the platform ------------------------------------------------------------------
struct wmi_plat_ops {
  int (*timestamp_on)(void) = nullptr;  // the time-stamp switch
};
void wmi_plat_register(const wmi_plat_ops* ops);
extern const wmi_plat_ops* g_wmi_plat_ops;

// Nothing registered: off, histories and event times read 0.
inline bool wmi_plat_timestamp_on(void) {
  const wmi_plat_ops* o = g_wmi_plat_ops;
  return o && o->timestamp_on && o->timestamp_on();
}
