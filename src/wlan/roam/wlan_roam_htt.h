// Holding the lower MAC's HTT target-to-host messages of a vdev while it
// hands off to a new AP: peer map and unmap, block-ack, security and flow
// messages and the new peer's received frames wait until the host has
// synchronised (or the handoff ended) and then go up in order; a map and
// its unmap that meet while held are both dropped.
#pragma once
#include <stdint.h>

#include "os/cmnos_allocram.h"

enum : uint32_t {
  WLAN_ROAM_HTT_NODES = 64,        // held control messages (all vdevs)
  WLAN_ROAM_HTT_COPY_MAX = 32,     // bytes of a held control message
  WLAN_ROAM_HTT_HEAP_BYTES = 4096, // held data messages
  WLAN_ROAM_HTT_BLK_HDR = 16,      // heap cost of a data message beyond its bytes
  WLAN_ROAM_HTT_HELD = 28,         // the hook's answer: held or dropped
  WLAN_ROAM_HTT_FREE = 255,        // a record without a vdev
  WLAN_ROAM_HTT_HOOK_ID = 0,       // the offload manager's HTT hook
  WLAN_ROAM_HTT_FILTER_BIT = 0,    // the HTT inspection mask bit
  WLAN_ROAM_HTT_MODULE = 5,        // notification client id
  WLAN_ROAM_HTT_NOTIF_MASK = 0xfc,
  WLAN_ROAM_HTT_WAKE_REASON = 17,
  WLAN_ROAM_HTT_MATCH_LIMIT = 4,   // condition 2: more matches than this
};
// Hold conditions posted to the handoff (message 55 kind 0).
enum : uint32_t { WLAN_ROAM_HTT_COND_HEAP = 1, WLAN_ROAM_HTT_COND_MATCHES = 2, WLAN_ROAM_HTT_COND_MATCH = 3 };

struct wlan_roam_htt_module;

struct wlan_roam_htt_node {
  wlan_roam_htt_node* next;
  uint8_t used;
  uint8_t tag;     // the endpoint the message was meant for
  uint8_t type;
  uint8_t len;
  uint8_t copy[WLAN_ROAM_HTT_COPY_MAX];
};
// A held data message in the heap: this header, then its bytes.
struct wlan_roam_htt_blk {
  wlan_roam_htt_blk* next;
  uint8_t tag;
  uint8_t type;
  uint16_t len;
  uint32_t pad;
};
static_assert(sizeof(wlan_roam_htt_blk) <= WLAN_ROAM_HTT_BLK_HDR, "data block header");

struct wlan_roam_htt_vdev {
  uint8_t vdev_id;                   // 255 free
  wlan_roam_htt_module* module;
  wlan_roam_htt_node* ctrl_head;
  wlan_roam_htt_node* ctrl_tail;
  wlan_roam_htt_blk* data_head;
  wlan_roam_htt_blk* data_tail;
  uint32_t data_count;
  uint32_t heap_left;
  uint32_t hook_active;
  uint32_t heap_exhausted;
  uint32_t roamed;
  uint32_t matched;
  uint32_t matched_not18;
  uint8_t reported;                  // condition bits already posted
  uint32_t after_failure;
  wlan_roam_htt_node* await_unmap;   // held peer maps waiting for their unmap
};

struct wlan_roam_htt_module {
  wlan_roam_htt_node nodes[WLAN_ROAM_HTT_NODES];
  uint8_t* heap;
  uint32_t heap_used;
  wlan_roam_htt_vdev* recs;
  uint32_t rec_count;
  uint8_t reg_count;
  uint32_t hooks;                    // records with the hook registered
  cmnos_rmutex_t lock;               // the hook and the notifications run on different threads
  // Counters for diagnostics.
  uint32_t released, dropped, lost;
};

// The pool, the heap and one free record per vdev slot; none (logged) when
// the arena has no room.
wlan_roam_htt_module* wlan_roam_htt_init(uint32_t vdev_slots);
// The notification client lives from the first vdev attach to the last detach.
void wlan_roam_htt_vdev_attach(wlan_roam_htt_module* m);
void wlan_roam_htt_vdev_detach(wlan_roam_htt_module* m, uint32_t vdev_id);
// The notification client (module 5, mask 0xfc, thread 1).
uint32_t _wlan_roam_htt_roam_evt_handler(void* module_ctx, const uint8_t* record);
// The offload manager's HTT hook 0: 28 when held or dropped.
int wlan_roam_htt_hook(uint8_t* msg, uint32_t len, uint32_t tag);
// Appends a copy of a control message; 0 when held, -1 when it cannot be
// (too long or no node left: the message then goes to the host).
int wlan_roam_htt_ctrl_msg_save(wlan_roam_htt_vdev* rec, uint32_t type, const uint8_t* msg, uint32_t len,
                                uint32_t tag);
// The record of a vdev (none when it holds nothing).
wlan_roam_htt_vdev* wlan_roam_htt_find(wlan_roam_htt_module* m, uint32_t vdev_id);
