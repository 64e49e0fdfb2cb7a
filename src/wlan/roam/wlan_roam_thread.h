// Roam notifications to firmware clients and the roam thread messages.
//
// Clients (the roam HTT hold, subnet detection) register for notification
// types; a notification is built once as a record and delivered to each
// client as thread message 54 on the thread the client chose. Message 55
// carries a one-byte result (HTT hold condition, subnet result) back to the
// handoff on the roam module's thread.
#pragma once
#include <stdint.h>

struct wlan_roam_vdev;

enum : uint32_t {
  WLAN_ROAM_THREAD_MSG_NOTIFY = 54,
  WLAN_ROAM_THREAD_MSG_HO = 55,
  WLAN_ROAM_NOTIFY_CLIENTS = 3,
  WLAN_ROAM_NOTIFY_TRACE = 128,
  WLAN_ROAM_HISTORY_MAX = 10,   // entries of the roam history (the host's capacity is capped here)
};
// Notification types (bit values).
enum : uint32_t {
  WLAN_ROAM_NOTIF_CH_GRANTED = 1,
  WLAN_ROAM_NOTIF_CH_RELEASED = 2,
  WLAN_ROAM_NOTIF_ROAMED = 4,
  WLAN_ROAM_NOTIF_HO_END = 8,
  WLAN_ROAM_NOTIF_HO_START = 16,
  WLAN_ROAM_NOTIF_HO_RESTART = 32,
  WLAN_ROAM_NOTIF_SYNC_DONE = 64,
  WLAN_ROAM_NOTIF_SYNC_FAIL = 128,
  WLAN_ROAM_NOTIF_ALL = 0xff,
};
// Message 55 kinds.
enum : uint32_t { WLAN_ROAM_HO_MSG_HTT_COND = 0, WLAN_ROAM_HO_MSG_SUBNET = 1 };
// The firmware's own kind: a handoff status the connection engine reported
// on another thread (its MAC's), carried to "WLAN RT" where the handoff runs.
enum : uint32_t { WLAN_ROAM_HO_MSG_STATUS = 0x80, WLAN_ROAM_HO_MSG_EVENT = 0x81, WLAN_ROAM_HO_MSG_DEAUTH_SENT = 0x82 };

// A client's callback: (argument, notification record); the record is a copy.
typedef uint32_t (*wlan_roam_notify_fn)(void* arg, const uint8_t* record);

struct wlan_roam_notify_client {
  wlan_roam_notify_client* next;
  uint32_t thread;              // delivery thread id
  uint32_t module;              // client (module) id
  uint32_t mask;
  void* arg;
  wlan_roam_notify_fn cb;
  uint32_t used;
};

struct wlan_roam_history_entry {
  uint8_t bssid[6];
  uint16_t freq;
  uint8_t seq;
  uint16_t reason;
  uint64_t time_us;
};
struct wlan_roam_history {
  wlan_roam_history_entry e[WLAN_ROAM_HISTORY_MAX];
  uint8_t oldest;
  uint8_t counter;
  uint8_t lowest;
  uint8_t count;
};

// Registers (or updates in place) the client (module id, callback); a full
// pool or a null callback changes nothing.
void wlan_roam_notify_register(uint32_t module, uint32_t mask, uint32_t thread, wlan_roam_notify_fn cb, void* arg);
void wlan_roam_notify_deregister(uint32_t module, wlan_roam_notify_fn cb);
// The OR of every client's mask.
uint32_t wlan_roam_notify_client_mask(void);
// Builds the record of `type` for the vdev and delivers it to each client
// that asked for it; `conn_lost` is type 8's flag.
void wlan_roam_dispatch_notify(wlan_roam_vdev* r, uint32_t type, uint32_t conn_lost);
// Record size of a type (28, 8, 76, 12 or 8); any other type asserts.
uint32_t wlan_roam_notify_record_size(uint32_t type);
// Sizes the record by its type, posts message 54 to the client's thread.
void wlan_roam_get_notify_ctxt_size(const wlan_roam_notify_client* client, const uint8_t* record);
void wlan_roam_execute_notify(void* arg, void* buf, uint16_t len);
void wlan_roam_post_subnet_result(uint32_t vdev_id, uint32_t result);
void wlan_roam_post_htt_condition(uint32_t vdev_id, uint32_t condition);
void wlan_roam_thread_msg_handler(void* arg, void* buf, uint16_t len);
// Puts (or refreshes) a roamed-to AP in the vdev's roam history.
void wlan_roam_history_update(wlan_roam_vdev* r, const uint8_t* bssid, uint16_t freq, uint16_t reason);
// The history's capacity: the host's byte, at most the entries it holds.
uint32_t wlan_roam_history_capacity(const wlan_roam_vdev* r);
// Registers the handlers of messages 54 and 55 (module initialisation).
// Posts to "WLAN RT" (message 55) what another thread's callback has for
// the handoff of vdev `vdev_id`: a status (0-7), an event of the machine,
// or the completion of the deauthentication sent to the current AP.
void wlan_roam_post_ho_status(uint32_t vdev_id, uint32_t status);
void wlan_roam_post_ho_event(uint32_t vdev_id, uint32_t event);
void wlan_roam_post_ho_deauth_sent(uint32_t vdev_id);
void wlan_roam_thread_init(void);
