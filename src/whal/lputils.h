// Power-domain clients: a registry through which firmware modules are called
// back when a power domain of the WLAN hardware changes state.
//
// Four domains (ids 1 to 4) each own two notifying modules (ids 1 and 2); a
// module declares up to eight events by id and name; clients register a
// callback on one event, at most seven per event; a notify calls every
// registered client of the event in registration order. Domains 1 and 2 are
// the low-power recipes of MAC 0 and MAC 1 (module 2), domain 3 the WLAN core
// power domain (module 1, "css_recipe"); domain 4 is set up and left unused.
// Misuse (no registry, domain id 0, a wrong module id, an undeclared event, a
// full event) is a firmware fault and asserts; nothing here takes host input.
#pragma once
#include <stdint.h>

// A client callback: (domain id, event id, the client's argument) -> result.
typedef uint32_t (*lputils_event_cb)(uint32_t domain_id, uint32_t event_id, uint32_t arg);

enum : uint32_t {
  LPUTILS_NUM_DOMAINS = 4,
  LPUTILS_MODULES_PER_DOMAIN = 2,
  LPUTILS_EVENTS_PER_MODULE = 8,
  LPUTILS_CLIENTS_PER_EVENT = 7,
  LPUTILS_EVENT_ID_FREE = 255,
  // Result of lputils_notify_clients when no slot declares the event.
  LPUTILS_NOTIFY_NO_EVENT = 10,
};

// Domain and module ids in use.
enum : uint32_t {
  LPUTILS_DOMAIN_MAC0 = 1,
  LPUTILS_DOMAIN_MAC1 = 2,
  LPUTILS_DOMAIN_CORE = 3,
  LPUTILS_MODULE_CSS_RECIPE = 1,
  LPUTILS_MODULE_WMAC_RECIPES = 2,
};

// Events of the WLAN core power domain's module 1.
enum : uint32_t {
  LPUTILS_CSS_CE_SAVE = 0,
  LPUTILS_CSS_CE_RESTORE = 1,
  LPUTILS_CSS_COEX_PWR_OFF = 2,
  LPUTILS_CSS_COEX_PWR_ON = 3,
  LPUTILS_CSS_DBG_SAVE = 4,
  LPUTILS_CSS_DBG_RESTORE = 5,
};

struct lputils_client {
  lputils_event_cb fn;  // lputils_unarmed_event_callback_handler_fn while vacant
  uint32_t arg;
  const char* name;
};
struct lputils_event_slot {
  uint32_t event_id;  // LPUTILS_EVENT_ID_FREE while free
  const char* event_name;
  lputils_client clients[LPUTILS_CLIENTS_PER_EVENT];
};
struct lputils_module {
  uint32_t module_id;
  const char* name;  // "UNUSED" until declared
  lputils_event_slot events[LPUTILS_EVENTS_PER_MODULE];
};
struct lputils_power_domain {
  lputils_module modules[LPUTILS_MODULES_PER_DOMAIN];
  uint32_t domain_id;
  uint32_t enabled;
};
// One (event id, name) pair of a module's declaration.
struct lputils_event_decl {
  uint32_t event_id;
  const char* name;
};

// The block of four domains; null until lputils_callback_util_init.
extern lputils_power_domain* g_lputils_domains;

// The vacant client's callback: asserts when called.
uint32_t lputils_unarmed_event_callback_handler_fn(uint32_t domain_id, uint32_t event_id, uint32_t arg);
// Index of domain `domain_id` in the block (id - 1); asserts on id 0.
uint32_t lputils_get_power_domain_idx_from_id(uint32_t domain_id);
// Allocates the four domains from the general arena and sets every module,
// event slot and client entry vacant. Asserts when the arena is exhausted.
void lputils_callback_util_init(void);
// Declares module `module_id` of `domain_id`: its name and the first
// `event_count` (at most 8) event slots from `event_table`.
void lputils_callback_instance_init(uint32_t domain_id, uint32_t module_id, const char* module_name,
                                    const lputils_event_decl* event_table, uint32_t event_count);
// Registers `fn`/`arg` on event `event_id` of the module; returns the client
// index 0 to 6. There is no unregister.
uint32_t lputils_callback_register(uint32_t domain_id, uint32_t module_id, uint32_t event_id, lputils_event_cb fn,
                                   uint32_t arg, const char* client_name);
// Calls every client of the event in order; returns the last call's result,
// 0 when no client is registered, LPUTILS_NOTIFY_NO_EVENT when no slot
// declares the event.
uint32_t lputils_notify_clients(uint32_t domain_id, uint32_t module_id, uint32_t event_id);
