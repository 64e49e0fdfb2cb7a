// Modem service clients: WFC (call status) and MCS (capability registration),
// the call-state notification queue handed to the platform thread and the
// call-state callback table of the WLAN power management.
#pragma once
#include <stdint.h>

#include "os/kheap.h"
#include "platform/plat_modem_idl.h"
#include "tovu.h"
#include "xri.h"

enum : uint32_t {
  PLAT_CALL_STATE_CB_MAX = 4,
  PLAT_CALL_HEAP_BYTES = 0xD00,
  PLAT_THREAD_MSG_CALL_STATE = 46,   // "WLAN RT": run the call-state callbacks
  PLAT_MODEM_TIMEOUT_MS = 1000,
};

// One queued call-state notification. Ring-heap blocks are 4-byte aligned,
// so the item asks for no more than that (its link is read as a packed member).
struct __attribute__((packed, aligned(4))) plat_call_state_item {
  uint32_t msg_id;
  uint32_t num_calls;
  wfc_call_info calls[WFC_CALLS_MAX];
  plat_call_state_item* next;
};

typedef void (*plat_call_state_cb)(void* arg, uint32_t msg_id, uint64_t val, void* ptr1, void* ptr2);
struct plat_call_state_cb_entry {
  uint32_t owner_tid;
  void* arg;
  plat_call_state_cb cb;
};

struct plat_wfc_client {
  xri_client_type client;
  xri_client_type notifier;
  uint32_t notifier_registered;
  uint32_t timeout_ms;
  // The notification queue and its locks.
  plat_call_state_item* head;
  plat_call_state_item* tail;
  uint32_t count;
  kheap* heap;
  tovu_sem_t queue_lock;
  tovu_sem_t heap_lock;
  tovu_sem_t dispatch_lock;
  uint8_t locks_ready;
};
struct plat_mcs_client {
  xri_client_type client;
  xri_client_type notifier;
};

extern plat_wfc_client plat_wfc;
extern plat_mcs_client plat_mcs;
extern uint32_t plat_wlan_call_active;
extern plat_call_state_cb_entry plat_call_state_cbs[PLAT_CALL_STATE_CB_MAX];
extern uint8_t plat_call_state_cb_count;

void wfc_start_client(void);
void wfc_release_client(void);
void wfc_handle_all_call_status_ind(xri_client_type client, unsigned int msg_id, void* body, unsigned int length,
                                    void* cb_data);
// The platform thread's part (signal bit 2): the oldest notification to "WLAN RT".
void platform_call_state_notify_handle(void);
// "WLAN RT" handler of thread message 46.
void platform_call_state_dispatch_hdlr(void* arg, uint32_t msg_id, uint64_t val, void* ptr1, void* ptr2);
// Registers a call-state callback; returns 0, or 1 for a kind other than 0 or a full table.
uint32_t platform_call_state_cb_register(uint32_t owner_tid, uint32_t kind, void* arg, plat_call_state_cb cb);
void platform_call_state_cb_clear(void);

void mcs_start_client(void);
// Releases the MCS client, deregistering its value first when it has one.
void mcs_release_client(void);
// Sends the deregistration of `value` (nothing for 0).
void mcs_deregister(uint64_t value);
