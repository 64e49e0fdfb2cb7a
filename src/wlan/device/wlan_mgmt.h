// Management frames of the device: what the stack start and the device
// initialisation call.
#pragma once
#include <stdint.h>

struct wlan_dev;

// Handler of thread message 48 (buffer): a class-3 frame (its header record)
// from a station without a peer; deauthenticates the station.
void wlan_mgmt_send_deauth_to_unknown_sta_msg_hdlr(void* arg, void* hdr, uint16_t len);
// The management-frame block: enabled with device flag 1, else disabled;
// the transmit-completion hooks of each MAC and the scan handler.
void wlan_mgmt_txrx_init(wlan_dev* dev);
