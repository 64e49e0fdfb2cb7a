// Timeout detection: watches operations that must complete within a fixed
// time. The code that starts an operation inserts an element with the
// operation's id, the code that completes it removes the element. One
// software timer stays armed for the oldest element; when it fires, the
// oldest outstanding operation is logged with its id, its caller and its
// start. Detection only reports: nothing is cancelled and the elements stay.
//
// Insert, remove and the expiry run in the thread that armed the timer (the
// timer belongs to it); the module takes no lock.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct pool_ctxt;

enum : uint32_t {
  TIMEOUT_DETECT_ELEMS = 30,
  TIMEOUT_DETECT_DEFAULT_MS = 30000,
};

struct timeout_detect_elem {
  timeout_detect_elem* next;
  uint32_t id;
  void* caller;          // return address of the code that inserted it
  uint32_t start_ms;
  uint64_t start_ticks;  // 0 without a timetick device
};

struct timeout_detect_ctxt {
  uint32_t reserved0;
  uint32_t enabled;
  timeout_detect_elem* head;   // oldest first
  timeout_detect_elem** tail;  // &head when empty
  uint32_t reserved1;
  uint32_t timeout_ms;
  cmnos_timer timer;
  uint32_t inserts;
  uint32_t removes;
  pool_ctxt* pool;
};

extern timeout_detect_ctxt* g_timeout_detect;

// Creates the context (arena 3) and its pool of 30 elements, once.
void timeout_detect_init(void);
// Does nothing without a context; asserts when registered already; empties
// the list, enables detection with the 30000 ms time-out, prepares the timer.
void timeout_detect_register(void);
// Asserts for an id already in the list and when no element is left.
void timeout_detect_insert_elem(uint32_t id, void* caller);
// Asserts for an id that is not in the list.
void timeout_detect_remove_elem(uint32_t id);
