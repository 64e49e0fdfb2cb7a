// What the offloaded supplicant needs of the modules above it, one record
// per owner: the device's local data send and vdev key install (registered
// by the device's init) and the offload manager's EAPOL receive client,
// packet filter and host wake (registered by the offload manager's init).
// Each record is kept, not copied; null clears it. The supplicant reaches
// every operation through the inline wrapper below it, which says what
// happens while nothing is registered.
#pragma once
#include <stdint.h>

#include "buf/wlan_buf.h"

struct wlan_vdev;
struct wlan_peer;
struct wlan_buf_desc;

// ---- the device --------------------------------------------------------------------------
struct wlan_suppl_dev_ops {
  // `_wlan_data_local_send_with_rate` (vdev, peer, queue, buffer, rate
  // code, retries, completion context); 0 sent. `retries` is the word the
  // lower MAC takes as the frame's transmit options.
  int (*data_send)(wlan_vdev* vdev, wlan_peer* peer, uint32_t tid, wlan_buf_desc* buf, uint32_t rate,
                   uint32_t retries, void* ctx) = nullptr;
  // `wlan_vdev_dispatch_install_key` (vdev, key-install TLVs, length).
  void (*install_key)(wlan_vdev* vdev, void* tlvs, uint32_t len) = nullptr;
};
void wlan_suppl_dev_register(const wlan_suppl_dev_ops* ops);
extern const wlan_suppl_dev_ops* g_wlan_suppl_dev_ops;
// Nothing registered: not sent (-1) and the buffer freed, as the send itself does on a refusal.
inline int wlan_suppl_data_send(wlan_vdev* vdev, wlan_peer* peer, uint32_t tid, wlan_buf_desc* buf, uint32_t rate,
                                uint32_t retries, void* ctx) {
  const wlan_suppl_dev_ops* o = g_wlan_suppl_dev_ops;
  if (o && o->data_send) return o->data_send(vdev, peer, tid, buf, rate, retries, ctx);
  if (buf) wlan_buf_recycle_buffers(buf);
  return -1;
}
// Nothing registered: the key is not installed.
inline void wlan_suppl_install_key(wlan_vdev* vdev, void* tlvs, uint32_t len) {
  const wlan_suppl_dev_ops* o = g_wlan_suppl_dev_ops;
  if (o && o->install_key) o->install_key(vdev, tlvs, len);
}

// ---- the offload manager --------------------------------------------------------------------
// A data-offload client's hook: (context, frame from its link header,
// length, the receive record's flag word); returns the client's verdict.
typedef uint32_t (*wlan_suppl_data_rx_fn)(void* ctx, uint8_t* frame, uint32_t len, uint32_t rx_flags);
struct wlan_suppl_offld_ops {
  // The offload manager's data slot for one vdev (slot, vdev id, hook, context); 0 registered.
  int (*register_data)(uint32_t client, uint32_t vdev_id, wlan_suppl_data_rx_fn fn, void* ctx) = nullptr;
  void (*deregister_data)(uint32_t client, uint32_t vdev_id) = nullptr;
  // `wal_vdev_add_packet_filter` of the supplicant's filter (vdev id, kind) and its clear.
  int (*add_vdev_packet_filter)(uint32_t vdev_id, uint32_t kind) = nullptr;
  void (*clear_vdev_packet_filter)(uint32_t vdev_id, uint32_t kind) = nullptr;
  // `_wow_wakeup_host_rx_frame` (wake reason, frame, length).
  void (*wakeup_host_rx_frame)(uint32_t reason, const uint8_t* frame, uint32_t len) = nullptr;
};
void wlan_suppl_offld_register(const wlan_suppl_offld_ops* ops);
extern const wlan_suppl_offld_ops* g_wlan_suppl_offld_ops;
// Nothing registered: no frame reaches the hook (-1).
inline int wlan_suppl_register_data(uint32_t client, uint32_t vdev_id, wlan_suppl_data_rx_fn fn, void* ctx) {
  const wlan_suppl_offld_ops* o = g_wlan_suppl_offld_ops;
  return o && o->register_data ? o->register_data(client, vdev_id, fn, ctx) : -1;
}
inline void wlan_suppl_deregister_data(uint32_t client, uint32_t vdev_id) {
  const wlan_suppl_offld_ops* o = g_wlan_suppl_offld_ops;
  if (o && o->deregister_data) o->deregister_data(client, vdev_id);
}
// Nothing registered: no filter (-1).
inline int wlan_suppl_add_vdev_packet_filter(uint32_t vdev_id, uint32_t kind) {
  const wlan_suppl_offld_ops* o = g_wlan_suppl_offld_ops;
  return o && o->add_vdev_packet_filter ? o->add_vdev_packet_filter(vdev_id, kind) : -1;
}
inline void wlan_suppl_clear_vdev_packet_filter(uint32_t vdev_id, uint32_t kind) {
  const wlan_suppl_offld_ops* o = g_wlan_suppl_offld_ops;
  if (o && o->clear_vdev_packet_filter) o->clear_vdev_packet_filter(vdev_id, kind);
}
// Nothing registered: the host is not woken.
inline void wlan_suppl_wakeup_host_rx_frame(uint32_t reason, const uint8_t* frame, uint32_t len) {
  const wlan_suppl_offld_ops* o = g_wlan_suppl_offld_ops;
  if (o && o->wakeup_host_rx_frame) o->wakeup_host_rx_frame(reason, frame, len);
}
