// Low-power utilities of the MAC hardware abstraction: the power-domain
// client registry (lputils.h) and the register poll.
//
// A poll reads the register once, then every 100 us until the masked value
// matches, at most `max_polls` more times. A poll made while register access
// is blocked (the WLAN core power domain is down) counts without reading. A
// time-out is reported by a debug-log record and a diag message with the
// address, the wanted value and the caller's tag, and ends in an assert when
// the caller asks for it.
#include "whal/lputils.h"

#include "os/cmnos_allocram.h"
#include "os/wlan_data.h"
#include "whal/whal_api.h"

#include "os/cmnos_assert.h"
#include "os/wlan_dbglog.h"
#include "os/whal_reg_write.h"
#include "os/wlan_log.h"
#include "tovu.h"

CMNOS_ASSERT_FILE("lputils");

namespace {
constexpr uint32_t LPUTILS_POLL_STEP_US = 100;
constexpr uint32_t LPUTILS_POLL_FATAL_LINE = 427;

// Assert lines of the registry.
enum : uint32_t {
  LPUTILS_LINE_DOMAIN_ID = 51,
  LPUTILS_LINE_NULL_SLOT = 109,
  LPUTILS_LINE_NO_MEMORY = 196,
  LPUTILS_LINE_INIT_NO_BLOCK = 225,
  LPUTILS_LINE_INIT_MODULE = 242,
  LPUTILS_LINE_REG_NO_BLOCK = 271,
  LPUTILS_LINE_REG_DISABLED = 283,
  LPUTILS_LINE_REG_MODULE = 284,
  LPUTILS_LINE_REG_NO_EVENT = 296,
  LPUTILS_LINE_REG_FULL = 303,
};

[[noreturn]] void lputils_fail(const char* func, uint32_t line) { cmnos_assert(cmnos_assert_file_, func, line); }

void lputils_init_per_module_context(lputils_module* m, uint32_t module_id) {
  m->module_id = module_id;
  m->name = "UNUSED";
  for (lputils_event_slot& e : m->events) {
    e.event_id = LPUTILS_EVENT_ID_FREE;
    e.event_name = "Unused Event";
    for (lputils_client& c : e.clients) c = {lputils_unarmed_event_callback_handler_fn, 0, "Unused Client"};
  }
}

void lputils_init_per_domain_context(lputils_power_domain* d, uint32_t domain_id) {
  d->domain_id = domain_id;
  d->enabled = 1;
  for (uint32_t i = 0; i < LPUTILS_MODULES_PER_DOMAIN; ++i) lputils_init_per_module_context(&d->modules[i], i + 1);
}

// The domain's module `module_id` (1 or 2); null for another id.
lputils_module* lputils_module_of(lputils_power_domain* d, uint32_t module_id) {
  if (module_id == 0 || module_id > LPUTILS_MODULES_PER_DOMAIN) return nullptr;
  lputils_module* m = &d->modules[module_id - 1];
  return m->module_id == module_id ? m : nullptr;
}

lputils_event_slot* lputils_find_event(lputils_module* m, uint32_t event_id) {
  for (lputils_event_slot& e : m->events)
    if (e.event_id == event_id) return &e;
  return nullptr;
}

// First vacant client entry of `slot`, or null when all seven are taken.
lputils_client* lputils_find_vacant_client_cb(lputils_event_slot* slot) {
  if (!slot) lputils_fail(__func__, LPUTILS_LINE_NULL_SLOT);
  for (lputils_client& c : slot->clients)
    if (c.fn == lputils_unarmed_event_callback_handler_fn) return &c;
  return nullptr;
}

// The domain of `domain_id`: asserts on id 0 and, as the block has four
// domains, on an id above 4.
lputils_power_domain* lputils_domain_of(uint32_t domain_id) {
  return &g_lputils_domains[lputils_get_power_domain_idx_from_id(domain_id)];
}
}  // namespace

WLAN_BSS lputils_power_domain* g_lputils_domains;

uint32_t lputils_unarmed_event_callback_handler_fn(uint32_t, uint32_t, uint32_t) {
  lputils_fail(__func__, __LINE__);
}

uint32_t lputils_get_power_domain_idx_from_id(uint32_t domain_id) {
  if (domain_id == 0 || domain_id > LPUTILS_NUM_DOMAINS) lputils_fail(__func__, LPUTILS_LINE_DOMAIN_ID);
  return domain_id - 1;
}

void lputils_callback_util_init(void) {
  void* block = cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT,
                                    LPUTILS_NUM_DOMAINS * sizeof(lputils_power_domain));
  if (!block) lputils_fail(__func__, LPUTILS_LINE_NO_MEMORY);
  g_lputils_domains = static_cast<lputils_power_domain*>(block);
  for (uint32_t i = 0; i < LPUTILS_NUM_DOMAINS; ++i) lputils_init_per_domain_context(&g_lputils_domains[i], i + 1);
}

void lputils_callback_instance_init(uint32_t domain_id, uint32_t module_id, const char* module_name,
                                    const lputils_event_decl* event_table, uint32_t event_count) {
  if (!g_lputils_domains) lputils_fail(__func__, LPUTILS_LINE_INIT_NO_BLOCK);
  lputils_module* m = lputils_module_of(lputils_domain_of(domain_id), module_id);
  if (!m) lputils_fail(__func__, LPUTILS_LINE_INIT_MODULE);
  if (event_count > LPUTILS_EVENTS_PER_MODULE) lputils_fail(__func__, __LINE__);
  m->name = module_name;
  for (uint32_t i = 0; i < event_count; ++i) {
    m->events[i].event_id = event_table[i].event_id;
    m->events[i].event_name = event_table[i].name;
  }
}

uint32_t lputils_callback_register(uint32_t domain_id, uint32_t module_id, uint32_t event_id, lputils_event_cb fn,
                                   uint32_t arg, const char* client_name) {
  if (!g_lputils_domains) lputils_fail(__func__, LPUTILS_LINE_REG_NO_BLOCK);
  lputils_power_domain* d = lputils_domain_of(domain_id);
  if (!d->enabled) lputils_fail(__func__, LPUTILS_LINE_REG_DISABLED);
  lputils_module* m = lputils_module_of(d, module_id);
  if (!m) lputils_fail(__func__, LPUTILS_LINE_REG_MODULE);
  lputils_event_slot* slot = lputils_find_event(m, event_id);
  if (!slot) lputils_fail(__func__, LPUTILS_LINE_REG_NO_EVENT);
  lputils_client* c = lputils_find_vacant_client_cb(slot);
  if (!c) lputils_fail(__func__, LPUTILS_LINE_REG_FULL);
  *c = {fn, arg, client_name};
  return (uint32_t)(c - slot->clients);
}

uint32_t lputils_notify_clients(uint32_t domain_id, uint32_t module_id, uint32_t event_id) {
  uint32_t idx = lputils_get_power_domain_idx_from_id(domain_id);
  lputils_module* m = g_lputils_domains ? lputils_module_of(&g_lputils_domains[idx], module_id) : nullptr;
  lputils_event_slot* slot = m ? lputils_find_event(m, event_id) : nullptr;
  if (!slot) return LPUTILS_NOTIFY_NO_EVENT;
  uint32_t rc = 0;
  for (const lputils_client& c : slot->clients)
    if (c.fn != lputils_unarmed_event_callback_handler_fn) rc = c.fn(domain_id, event_id, c.arg);
  return rc;
}

int lputils_hwio_poll_reg(uint32_t offset, uint32_t mask, uint32_t value, uint32_t max_polls, uint32_t tag,
                          uint32_t fatal) {
  uint32_t v = whal_reg_read_offset(offset);
  uint32_t polls = 0;
  while ((v & mask) != value) {
    if (polls == max_polls) {
      ++polls;
      break;
    }
    tovu_busywait(LPUTILS_POLL_STEP_US);
    ++polls;
    if (whal_reg_access_allowed()) v = whal_reg_read_offset(offset);
  }
  if (polls <= max_polls) return 0;
  wlan_log_write(LPUTILS_DBGLOG_ID_POLL_TIMEOUT, wlan_log_ctl(LPUTILS_DBGLOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 3), offset,
                 value, tag);
  WLAN_MSG(MSG_LEGACY_ERROR, "lputils_hwio_poll_reg: 0x%x never read 0x%x (tag %u)", offset, value, tag);
  if (fatal) cmnos_assert(cmnos_assert_file_, __func__, LPUTILS_POLL_FATAL_LINE);
  return -1;
}
