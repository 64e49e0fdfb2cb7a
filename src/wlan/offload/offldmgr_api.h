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
// Offers a target-to-host HTT message (message, length, endpoint index) to
// the registered HTT offload hooks; 28 when one of them kept it, else 0.
int _offldmgr_htt_hooks_dispatch(uint8_t* msg, uint32_t len, uint32_t ep_index);
// Adds a packet filter for vdev `vdev_id` (value, field, kind); 0 on success.
int offldmgr_pkt_filter_add(uint32_t vdev_id, uint32_t value, uint32_t field, uint32_t kind);
// Filters added (counted by the interim offload manager).
extern uint32_t interim_offldmgr_pkt_filters;

// Removes the vdev's packet filter of `value`.
void wlan_vdev_clear_packet_filter(uint32_t vdev_id, uint32_t value);
// Filters removed (counted by the interim offload manager).
extern uint32_t interim_offldmgr_pkt_filter_clears;
