// Peers of the device: what the stack start registers.
#pragma once
#include <stdint.h>

// Handler of thread message 11 (three-word): the lower MAC's confirmation
// that a peer (ptr1) is gone, on the thread of the peer's MAC.
void wlan_peer_delete_conf_msg_hdlr(void* arg, uint32_t msg_id, uint64_t val, void* wal_peer, void* ptr2);
