// The ANQP network-discovery offload: the host stores up to eight sets of
// hotspot credentials; while it is busy or asleep the firmware matches the
// Roaming Consortium element of received beacons and probe responses, and
// queries access points that offer interworking with a GAS Initial Request
// (following comebacks) for their roaming consortium, NAI realm and 3GPP
// lists. A match is reported with event 0x18004, or wakes a sleeping host.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"

struct wlan_dev;
struct wal_peer;
struct wmi_dispatch_table;

enum : uint32_t {
  WLAN_ANQP_CLIENT = 18,              // the offload manager's management client id
  WLAN_ANQP_FRAME_MASK = 0x4300,      // probe responses, beacons, action frames
  WLAN_ANQP_SLOTS = 8,
  WLAN_ANQP_OIS = 16,
  WLAN_ANQP_OI_LEN = 5,
  WLAN_ANQP_REALM_LEN = 256,
  WLAN_ANQP_LIST = 8,                 // done and failed lists
  WLAN_ANQP_CANDIDATES = 30,
  WLAN_ANQP_LIST_EXPIRY_MS = 259200000,  // 72 hours
  WLAN_ANQP_CAND_EXPIRY_MS = 20000,
  WLAN_ANQP_SESSION_MS = 20000,
  WLAN_ANQP_TIMER_US = 1000000,
  WLAN_ANQP_REC_BYTES = 1612,         // the report record from its TLV header on
  WLAN_ANQP_REC_FIXED = 96,           // TLV header, 88 bytes, byte-array header
  WLAN_ANQP_BODY_MAX = 1500,
  WLAN_ANQP_EVT_ROOM = 12,            // room a class-0 event keeps in front of its payload
  WLAN_ANQP_WAKE_EVENT = 25,
  WLAN_ANQP_WAKE_REASON = 29,
  WLAN_ANQP_TX_TID = 19,
  WLAN_ANQP_GAS_INIT_LEN = 43,
  WLAN_ANQP_GAS_COMEBACK_LEN = 27,
};

// Credential content bits.
enum : uint32_t { WLAN_ANQP_HAS_OI = 1u << 0, WLAN_ANQP_HAS_REALM = 1u << 1, WLAN_ANQP_HAS_PLMN = 1u << 2 };
// Match kinds.
enum : uint32_t { WLAN_ANQP_MATCH_OI = 1, WLAN_ANQP_MATCH_REALM = 2, WLAN_ANQP_MATCH_PLMN = 4 };
// Session states.
enum : uint32_t { WLAN_ANQP_SESSION_INITIAL = 1, WLAN_ANQP_SESSION_COMEBACK = 2 };

struct wlan_anqp_cred {
  uint32_t slot_id;
  uint32_t in_use;
  uint32_t content;
  uint8_t realm[WLAN_ANQP_REALM_LEN];
  uint8_t oi[WLAN_ANQP_OIS][WLAN_ANQP_OI_LEN];
  uint8_t plmn[3];
};
struct wlan_anqp_bss_entry {
  uint32_t in_use;
  uint8_t bssid[6];
  uint32_t expiry;   // ms
};
struct wlan_anqp_candidate {
  uint32_t in_use;
  uint32_t mhz;
  uint8_t bssid[6];
  uint32_t expiry;   // ms
};
struct wlan_anqp_session {
  uint32_t state;           // WLAN_ANQP_SESSION_*
  uint32_t in_progress;
  uint32_t vdev_index;
  uint32_t sent;
  uint32_t dialog_token;
  uint32_t mhz;
  uint32_t deadline;        // ms
  uint8_t bssid[6];
  uint32_t comeback_delay;  // TU as received
};
// A report record with the room a class-0 event needs in front of it.
struct wlan_anqp_report {
  uint8_t room[WLAN_ANQP_EVT_ROOM];
  uint8_t rec[WLAN_ANQP_REC_BYTES];
};

struct wlan_anqp_ctx {
  wlan_dev* dev;
  cmnos_timer timer;
  uint32_t running;                  // client 18 registered, timer running
  wlan_anqp_cred cred[WLAN_ANQP_SLOTS];
  wlan_anqp_bss_entry done[WLAN_ANQP_LIST];
  wlan_anqp_bss_entry failed[WLAN_ANQP_LIST];
  wlan_anqp_candidate cand[WLAN_ANQP_CANDIDATES];
  wlan_anqp_session session;
  uint32_t next_token;
  wlan_anqp_report pending;          // the query's record
  uint32_t pending_in_use;
  wlan_anqp_report work;
  wlan_anqp_report wake;
  uint32_t report_in_flight;
  uint32_t wake_report_pending;
  uint32_t scan_id;
};

// Module initialisation: the device's context. 0, or -1 when the general
// arena has no room for it.
int wlan_anqp_offload_init(wlan_dev* dev);
wlan_anqp_ctx* wlan_anqp_get_ctx(void);
// 0x18003 ("WLAN RT").
void wlan_anqp_offload_wmi_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
extern wmi_dispatch_table wlan_anqp_offload_dispatch_table;
// Client 18: verdicts 1 taken, 2 taken and the host woken.
uint32_t wlan_anqp_mgmt_handler(void* ctx, wal_peer* peer, offldmgr_mgmt_buf* buf);
// The slot that holds `data` of `kind` (identifier, realm or PLMN), or -1.
int wlan_anqp_match(const wlan_anqp_ctx* c, uint32_t kind, const uint8_t* data, uint32_t len);
void wlan_anqp_timer_cb(cmnos_timer* timer, void* arg);
// The report event's buffer came back.
void wmi_anqp_report_complete(void* arg);
