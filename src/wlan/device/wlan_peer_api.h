// The peer sequences over the peer table (obj/wlan_peer.h): creation and
// teardown with the lower MAC's confirmation, the delete responses, the
// vdev's own peers and the peer WMI commands.
#pragma once
#include <stdint.h>

#include "wlan/device/obj/wlan_peer.h"

// Creates the row of (vdev, mac) or takes one more reference on it. Null when
// refused: the all-zero address, an undefined type, every row in use or as
// many peers as the host configured (other than the vdevs' self peers), a
// second BSS peer for the address, a row in teardown, or a failed lower-MAC
// peer (nothing is then created).
wlan_peer* wlan_alloc_new_peer(wlan_vdev* vdev, const uint8_t* mac, uint8_t type);
// As wlan_alloc_new_peer with the vdev on MAC `mac_id` for the creation.
wlan_peer* wlan_alloc_new_peer_on_mac(wlan_vdev* vdev, const uint8_t* mac, uint8_t type, uint8_t mac_id);
// Drops one reference; the last one starts the teardown. 0, or -1 when the
// drop is refused (the last reference of an active access point's BSS peer;
// the peer stays).
int wlan_free_peer(wlan_vdev* vdev, wlan_peer* peer);
// Handler of thread message 11 (three-word): the lower MAC's confirmation
// that a peer (ptr1, the `wal_peer`) is gone, on the thread of the peer's pdev.
void wlan_peer_delete_conf_msg_hdlr(void* arg, uint32_t msg_id, uint64_t val, void* wal_peer, void* ptr2);
// Deletes a power requester of the arbiter on "WLAN RT" (at once there, else
// as the delete confirmation's message to it): for the confirmations, which
// run on the pdev's pause thread.
void wlan_dev_pm_req_delete(void* arbiter, void* req);
// WMI event 0x6007 (vdev id, MAC in two words); `unused` is not sent.
// With no event buffer the answer is kept (in order, up to 32) and sent
// when one frees.
void wlan_vdev_send_peer_delete_resp_event(uint32_t vdev_id, uint32_t unused, uint32_t mac0, uint32_t mac1);
// On "WLAN RT" when a pooled event buffer came back: sends the delete
// responses owed, in order, until none is left or no buffer is had.
void wlan_peer_send_owed_delete_resps(void);
// WMI's "no buffer for another thread's event" hook: keeps a delete response
// (true), leaves every other event to be dropped (false).
bool wlan_peer_keep_unsent_event(uint32_t id, const uint8_t* payload, uint32_t len);
// Diag event 2755: peers and channels per MAC.
void wlan_peer_send_count_diag_event(void);
// The self peer of the vdev on MAC `mac` (its own address) and the BSS peer
// of an NDI vdev; null when refused. Their release drops the reference.
void* wlan_vdev_alloc_self_peer(wlan_vdev* vdev, uint32_t mac);
void* wlan_vdev_alloc_bss_peer(wlan_vdev* vdev);
void wlan_vdev_free_peer(wlan_vdev* vdev, void* peer);
// 0 when vdev `vdev_id` holds a live peer of `mac`, described in *out.
int wlan_peer_ba_find_peer(uint32_t vdev_id, const uint8_t* mac, wmi_ba_peer* out);
// Stations deleted on a station vdev that were neither its BSS peer nor of type 2.
extern uint32_t g_wlan_peer_sta_other_deletes;
// The table of group 0x6 (registered by the stack start).
extern wmi_dispatch_table wlan_peer_dispatch_table;
void dispatch_wlan_peer_cmds(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
// A peer command the firmware itself runs (the MLME's internal commands):
// the peer is created as an internal one, and neither the delete nor the
// assoc marks a reply the host waits for or touches the MLME's sessions.
void wlan_peer_internal_cmd(uint32_t cmd_id, void* tlvs, uint32_t arg);
// A create: the host's (internal 0: history, type rules, wlan_alloc_new_peer)
// or another module's (internal 1: the existing peer of type 0x80 becomes the
// BSS peer). The row, or null when refused.
wlan_peer* wlan_vdev_dispatch_peer_create(wlan_vdev* vdev, const uint8_t* mac, uint32_t type, uint32_t internal);
// A delete; with `from_host` the host is answered with 0x6007.
void wlan_vdev_dispatch_peer_delete(wlan_vdev* vdev, const uint8_t* mac, uint32_t from_host);
// The peer assoc from its fixed structure and TLV array; 0x6006 when `send_conf`.
void wlan_vdev_dispatch_peer_assoc(const wmitlv_array_entry* fixed, void* tlvs, uint32_t send_conf, uint32_t from_host);
// One peer parameter (`mac` for the log).
void wlan_peer_set_param(wlan_vdev* vdev, wlan_peer* peer, uint32_t id, uint32_t value, const uint8_t* mac);
// Event 0x6002 for `mac` (all ones: every peer of the vdev).
void wlan_peer_send_peer_info_event(wlan_vdev* vdev, const uint8_t* mac);
// Registers the handlers of thread messages 11 and 73 (the stack start
// calls it; the command table is registered after it).
void wlan_peer_init(void);
// Handler of thread message 73 (buffer): a rate-control request, on the
// thread that owns rate control (the MAC's transmit thread).
void wlan_vdev_change_minimum_allowed_mcs_internal(void* arg, void* buf, uint16_t len);
extern wlan_peer_cmd_counts g_wlan_peer_cmd_counts;
