// Interim definitions of P2P and the ARP offload as the vdev pause and the
// keepalive reach them, until they land.
#include <string.h>

#include "os/wlan_data.h"
#include "wlan/offload/offload_api.h"

WLAN_BSS interim_p2p_arp_state interim_p2p_arp;

// Stand in for the group owner's absence state and P2P flags: the knobs of
// the one group owner a test names, 0 for every other vdev.
uint32_t p2p_vdev_absence_state(wlan_vdev* v) { return v && v == interim_p2p_arp.go ? interim_p2p_arp.absence : 0; }
uint32_t p2p_vdev_go_flags(wlan_vdev* v) { return v && v == interim_p2p_arp.go ? interim_p2p_arp.go_flags : 0; }
// Stands in for the ARP offload's local ARP: counted and kept; answers the knob.
int _arp_ns_offload_send_local_arp(wlan_vdev*, const uint8_t* a, const uint8_t* b, const uint8_t* mac, uint32_t,
                                   void* done, uint32_t, uint32_t) {
  ++interim_p2p_arp.arps;
  interim_p2p_arp.arp_done = done;
  if (a) memcpy(interim_p2p_arp.arp_ipv4, a, 4);
  if (b) memcpy(interim_p2p_arp.arp_ipv4 + 4, b, 4);
  if (mac) memcpy(interim_p2p_arp.arp_mac, mac, 6);
  return interim_p2p_arp.arp_result;
}
