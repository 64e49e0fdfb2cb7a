// Vdev key installation (0x5009) and the crypto-engine test (0x501a):
// the vdev dispatcher's handlers and what they answer with.
#pragma once
#include <stdint.h>

struct wlan_vdev;
struct wlan_peer;

// 0x5009 on a checked vdev (the command's TLV array); answered with 0x5003.
void wlan_vdev_dispatch_install_key(wlan_vdev* vdev, void* tlvs, uint32_t len);
// 0x501a on a checked vdev; answered with 0x5007.
void wlan_vdev_dispatch_encrypt_decrypt_data_cmd(wlan_vdev* vdev, void* tlvs, uint32_t len);
// The peer's EAPOL exchange is done (data event 0x4000000): the vdev's
// deferred pairwise key is installed and answered.
void wlan_peer_ptk_handler(wlan_peer* peer, uint32_t data_event);
// Whether the vdev holds a deferred pairwise key.
uint32_t wlan_vdev_pending_key_in_use(uint32_t vdev_id);
// Event 0x5007 with the processed data, or without it (the error form);
// 0, or 2 when no event buffer was available (logged).
int wlan_vdev_send_encrypt_decrypt_resp(uint32_t vdev_id, const uint8_t* data, uint32_t len);
int wlan_vdev_send_encrypt_decrypt_err(uint32_t vdev_id);
