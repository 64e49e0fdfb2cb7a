// Vdev slots of the device and the per-vdev notification list.
//
// Every feature module that keeps per-vdev state learns of vdev changes
// through the vdev's list of (handler, context) entries, which the vdev and
// peer code calls synchronously at each change. Entries come from the
// device's notification pool (40 per configured vdev).
#pragma once
#include <stdint.h>

struct wlan_dev;
struct wlan_vdev;
struct wal_pdev_event;

// The event record a handler gets; lives on the sender's stack.
struct wlan_vdev_event {
  uint32_t code;
  uint32_t arg;
  uint32_t arg2;
};
enum : uint32_t {
  WLAN_VDEV_EV_START = 0, WLAN_VDEV_EV_UP = 1, WLAN_VDEV_EV_DOWN = 2, WLAN_VDEV_EV_STOP = 3,
  WLAN_VDEV_EV_PEER_CREATE = 4, WLAN_VDEV_EV_PEER_ASSOC = 5, WLAN_VDEV_EV_PEER_CHANGE = 6,
  WLAN_VDEV_EV_PEER_FREE = 7, WLAN_VDEV_EV_PAUSE = 8, WLAN_VDEV_EV_CHAN_LOST = 9, WLAN_VDEV_EV_CHAN_BACK = 10,
  WLAN_VDEV_EV_CHAN_REQ = 11, WLAN_VDEV_EV_CHAN_REQ_END = 12, WLAN_VDEV_EV_PEER_FLAG30 = 13,
  WLAN_VDEV_EV_STA_PS_ENTER = 14, WLAN_VDEV_EV_STA_PS_LEAVE = 15, WLAN_VDEV_EV_PEER_INACTIVE = 17,
  WLAN_VDEV_EV_MIGRATE_BEGIN = 18, WLAN_VDEV_EV_MIGRATE_END = 19, WLAN_VDEV_EV_VENDOR_IE_A = 20,
  WLAN_VDEV_EV_VENDOR_IE_B = 21,
};

typedef void (*wlan_vdev_notif_handler)(wlan_vdev* vdev, wlan_vdev_event* ev, void* ctx);

// A notification entry (12 bytes on the 32-bit target).
struct wlan_vdev_notif_entry {
  wlan_vdev_notif_entry* next;
  wlan_vdev_notif_handler handler;
  void* ctx;
};

// The slot as far as the device initialisation and the notifications need
// it; the lifecycle fields land with the vdev lifecycle.
struct wlan_vdev {
  uint8_t id;
  uint8_t free;                   // set while the slot is free
  wlan_dev* dev;
  wlan_vdev_notif_entry* notif_head;
  wlan_vdev_notif_entry** notif_tail;  // link of the last entry, or &notif_head
};

enum : int { WLAN_VDEV_NOTIF_OK = 0, WLAN_VDEV_NOTIF_ABSENT = 10, WLAN_VDEV_NOTIF_DUPLICATE = 11 };

// Appends (handler, ctx); 0, or 11 when the pair is already registered
// (nothing changes). An empty entry pool is a fatal assert.
int wlan_vdev_register_notif_handler(wlan_vdev* vdev, wlan_vdev_notif_handler h, void* ctx);
// Removes (handler, ctx); 0, or 10 when the pair is not registered.
int wlan_vdev_unregister_notif_handler(wlan_vdev* vdev, wlan_vdev_notif_handler h, void* ctx);
// Calls every handler in registration order; a handler may remove its own entry.
void wlan_vdev_deliver_notif(wlan_vdev* vdev, wlan_vdev_event* ev);

// The two notification pools and one free slot per device vdev; 0, or -1
// when an allocation sized by the vdev count failed.
int wlan_vdev_slots_init(wlan_dev* dev);
// The vdev module's handler of lower-MAC device events (mask 0x9006).
void wlan_vdev_wal_event_handler(void* pdev, wal_pdev_event* event, void* ctx);

// ---- what the device-wide commands and the thermal manager read of the vdevs ----
// One vdev as seen from its MAC: the beacon timing is the time to the next
// target beacon (access point and group owner: next TBTT less the vdev's
// TSF; station and P2P client: the time to the next TBTT for its interval).
struct wlan_vdev_pdev_view {
  wlan_vdev* vdev;
  uint8_t id, type, subtype, mac_id;
  uint8_t started, up;
  uint32_t next_tbtt_us;
};
// The view of slot `i` (slot order); false for a free slot or one beyond
// the device's vdevs.
bool wlan_vdev_pdev_view_get(wlan_dev* dev, uint32_t i, wlan_vdev_pdev_view* out);
// Pauses (1) or releases (0) the transmit queues of every peer of the vdev
// that is not being deleted, for `module` and the TIDs of `tid_mask`.
void wlan_vdev_pause_peers(wlan_vdev* vdev, uint32_t module, uint32_t tid_mask, uint32_t pause);
