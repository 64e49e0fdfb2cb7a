// The offload manager as the device layer reaches it.
#pragma once
#include <stdint.h>

enum : uint32_t {
  // Three-word message that parks the offload thread: its handler raises
  // the semaphore of the first pointer and waits on that of the second.
  WLAN_THREAD_MSG_OFFLDMGR_PARK = 67,
};

// The offload manager's start: registers its thread-message handlers.
void _offldmgr_init(void* device);
// The offload manager's classifiers of received data frames (installed
// with the receive offload): of a frame's receive status (TID, 16-bit
// value, 5-bit value, status word 0, status word 1 bits 0-15, MSDU length,
// in/out code) and of its copied bytes (TID, 5-bit value, 16-bit value,
// frame, length, out code); each returns decision 0 to 3.
uint32_t _offldmgr_statusbuf_data_handler(uint32_t tid, uint32_t val16, uint32_t val5, uint32_t status0,
                                          uint32_t status1, uint32_t msdu_len, uint32_t* code);
uint32_t _offldmgr_protocol_data_handler(uint32_t tid, uint32_t val5, uint32_t val16, const uint8_t* frame,
                                         uint32_t len, uint32_t* code);
// Offers a target-to-host HTT message (message, length, endpoint index) to
// the registered HTT offload hooks; 28 when one of them kept it, else 0.
int _offldmgr_htt_hooks_dispatch(uint8_t* msg, uint32_t len, uint32_t ep_index);
// The WMI-event offload hooks: every event the firmware is about to send
// to the host is offered to the registered hooks in order (id, payload,
// length); a hook returning 28 consumed it and the event is not sent.
enum : uint32_t { OFFLDMGR_WMI_HOOKS = 4, OFFLDMGR_WMI_CONSUMED = 28 };
typedef uint32_t (*offldmgr_wmi_hook_fn)(uint32_t id, const uint8_t* buf, uint32_t len);
void _offldmgr_register_wmi_offload(uint32_t hook, offldmgr_wmi_hook_fn fn);
void _offldmgr_deregister_wmi_offload(uint32_t hook);
// The event filter of the WMI service (registered by _offldmgr_init).
struct wmi_event_buf;
int _offldmgr_wmi_event_filter(void* arg, uint32_t id, wmi_event_buf* ev, uint32_t len);
// The GTK-offload command (0x19001) as the device's handler runs it.
void _gtk_offload_dispatch_wmi_cmd(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
// Adds a packet filter for vdev `vdev_id` (value, field, kind); 0 on success.
int offldmgr_add_vdev_packet_filter(uint32_t vdev_id, uint32_t value, uint32_t field, uint32_t kind);

// Data-offload clients of one vdev (client id, vdev id, hook, context): the
// hook sees each received data frame from its link header with the receive
// record's flag word; 0 registered.
typedef uint32_t (*offldmgr_data_rx_fn)(void* ctx, uint8_t* frame, uint32_t len, uint32_t rx_flags);
int offldmgr_register_data_offload(uint32_t client, uint32_t vdev_id, offldmgr_data_rx_fn fn, void* ctx);
void offldmgr_deregister_data_offload(uint32_t client, uint32_t vdev_id);
// Wakes the host with a received frame (wake reason, frame, length).
void _wow_wakeup_host_rx_frame(uint32_t reason, const uint8_t* frame, uint32_t len);

// Removes the vdev's packet filter of `value`.
void wlan_vdev_clear_packet_filter(uint32_t vdev_id, uint32_t value);

// Management-frame clients (ids 0, 1, 2, 7, 10, 24): the handler gets its
// context, the frame (802.11 header first), its length, the receive
// frequency and the RSSI; 2 consumes the frame.
typedef int (*offldmgr_nondata_fn)(void* ctx, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi);
int _offldmgr_register_nondata_offload(uint32_t client, offldmgr_nondata_fn fn, void* ctx, uint32_t frame_mask);
void _offldmgr_deregister_nondata_offload(uint32_t client);
