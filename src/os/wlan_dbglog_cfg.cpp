// Debug-log configuration command, diag subsystem 41 commands and the
// diagnostic output filters.
//
// Requests of the diag service come from outside the firmware: every field
// is checked against the request's length before it is read, a short request
// gets the bad-length response (21) and an out-of-range field the
// bad-parameter response (20); each refusal is also logged. Ids and codes of
// commands 2 and 4 arrive big-endian, the value of command 6 little-endian.
#include "os/wlan_dbglog_cfg.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("wlan_dbglog_cfg");

WLAN_DATA wdiag_state g_wdiag = {
    {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu},
    {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull},
    {~0ull, ~0ull, ~0ull, ~0ull, ~0ull},
    {~0ull, ~0ull},
    {0, 0},
    1,
};

namespace {

constexpr uint32_t DBGLOG_DISPATCH_LINE = 72;
constexpr uint32_t WDIAG_EVENT_PAYLOAD_LINE = 954;
constexpr uint32_t WDIAG_LOG_LINE = 997;
constexpr uint32_t HDR = DIAGPKT_SUBSYS_HDR_LEN;
constexpr uint32_t CMD0_REQ_LEN = HDR + 1 + 4;   // index, big-endian value
constexpr uint32_t CMD0_RSP_LEN = HDR + 4 + 4;   // old and new value, big-endian
constexpr uint32_t CMD6_REQ_LEN = HDR + 4;
constexpr uint32_t TLV_HDR_LEN = 4;
constexpr uint32_t BITMAP_WORDS_USED = (WLAN_LOG_MODULES + 31) / 32;

// One entry of the WMI service's TLV array: the structure's TLV header (or an
// array's first element, null when absent), the element count, the padded flag.
struct dbglog_tlv_entry {
  void* ptr;
  uint32_t count;
  uint32_t padded;
};

// The value word of a module-level setting: module << 16 | level.
constexpr wlan_field32 DBGLOG_CFG_VALUE_MODULE = {16, 16};
constexpr wlan_field32 DBGLOG_CFG_VALUE_LEVEL = {0, 8};

inline void bit_set(uint64_t* words, uint32_t bit) {
  __atomic_or_fetch(&words[bit / 64], 1ull << (bit % 64), __ATOMIC_RELAXED);
}
inline bool bit_test(const uint64_t* words, uint32_t bit) {
  return (__atomic_load_n(&words[bit / 64], __ATOMIC_RELAXED) >> (bit % 64)) & 1u;
}

void* err_rsp(uint8_t code, const void* req, uint16_t len) {
  WLAN_MSG(MSG_LEGACY_ERROR, "wdiag: command %u refused with %u (len %u)",
           diagpkt_subsys_get_cmd_code(req), code, len);
  return diagpkt_err_rsp(code, req, len);
}

void* ok_rsp(const void* req) {
  return diagpkt_subsys_alloc(WDIAG_SUBSYS_WLAN, diagpkt_subsys_get_cmd_code(req), HDR);
}

// Commands 1, 2 and 4: a count byte, then `count` entries of `entry_len`
// bytes. Each entry is checked in turn; the first bad one ends the command
// with error 20, and the bits set before it stay set.
enum class list_kind { module, log, event };

void* list_cmd(void* req, uint16_t len, list_kind kind) {
  if (!req) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wdiag: null request");
    return nullptr;
  }
  const uint8_t* b = static_cast<const uint8_t*>(req);
  const uint32_t entry_len = kind == list_kind::module ? 1 : 2;
  if (len < HDR + 1) return err_rsp(DIAG_BAD_LEN_F, req, len);
  const uint32_t count = b[HDR];
  if (count > WDIAG_MAX_ENTRIES) return err_rsp(DIAG_BAD_PARM_F, req, len);
  if (len < HDR + 1 + count * entry_len) return err_rsp(DIAG_BAD_LEN_F, req, len);
  const uint8_t* e = b + HDR + 1;
  for (uint32_t i = 0; i < count; ++i) {
    switch (kind) {
      case list_kind::module: {
        const uint32_t m = e[i];
        if (m > WDIAG_MODULE_MAX) return err_rsp(DIAG_BAD_PARM_F, req, len);
        bit_set(g_wdiag.module_mask, m);
        break;
      }
      case list_kind::log: {
        const uint32_t code = wlan_get_be16(e + 2 * i);
        if (code < WDIAG_LOG_FIRST || code > WDIAG_LOG_LAST) return err_rsp(DIAG_BAD_PARM_F, req, len);
        bit_set(g_wdiag.log_mask, code - WDIAG_LOG_FIRST);
        break;
      }
      case list_kind::event: {
        const uint32_t id = wlan_get_be16(e + 2 * i);
        if (id < WDIAG_EVENT_FIRST || id > WDIAG_EVENT_LAST) return err_rsp(DIAG_BAD_PARM_F, req, len);
        bit_set(g_wdiag.event_mask, id - WDIAG_EVENT_FIRST);
        break;
      }
    }
  }
  return ok_rsp(req);
}

void* clear_cmd(void* req, uint64_t* words, uint32_t n) {
  if (!req) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wdiag: null request");
    return nullptr;
  }
  for (uint32_t i = 0; i < n; ++i) __atomic_store_n(&words[i], 0, __ATOMIC_RELAXED);
  return ok_rsp(req);
}

bool event_enabled(uint32_t id) {
  return id >= WDIAG_EVENT_FIRST && id <= WDIAG_EVENT_LAST && bit_test(g_wdiag.event_mask, id - WDIAG_EVENT_FIRST);
}

const diagpkt_user_table_entry_type wlan_diag_subsys_entries[WDIAG_CMD_COUNT] = {
    {WDIAG_CMD_SET_CATEGORY_MASK, WDIAG_CMD_SET_CATEGORY_MASK, wdiag_cmd_set_category_mask},
    {WDIAG_CMD_SET_MODULES, WDIAG_CMD_SET_MODULES, wdiag_cmd_set_modules},
    {WDIAG_CMD_ENABLE_LOGS, WDIAG_CMD_ENABLE_LOGS, wdiag_cmd_enable_logs},
    {WDIAG_CMD_CLEAR_LOGS, WDIAG_CMD_CLEAR_LOGS, wdiag_cmd_clear_logs},
    {WDIAG_CMD_ENABLE_EVENTS, WDIAG_CMD_ENABLE_EVENTS, wdiag_cmd_enable_events},
    {WDIAG_CMD_CLEAR_EVENTS, WDIAG_CMD_CLEAR_EVENTS, wdiag_cmd_clear_events},
    {WDIAG_CMD_DBGLOG_AUTO_SEND, WDIAG_CMD_DBGLOG_AUTO_SEND, wdiag_cmd_dbglog_auto_send},
};

}  // namespace

const diagpkt_user_table_type wlan_diag_subsys_tbl = {
    0, DIAG_SUBSYS_CMD_F, WDIAG_SUBSYS_WLAN, WDIAG_CMD_COUNT, wlan_diag_subsys_entries,
};

void wdiag_init(void) {
  for (uint32_t i = 0; i < WDIAG_CATEGORY_MASKS; ++i) g_wdiag.category_mask[i] = 0xffffffffu;
}

void dbglog_dispatch_WMI_cmd(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len) {
  if (cmd_id != WMI_DBGLOG_CFG_CMDID) cmnos_assert_fn_line(0, 0, DBGLOG_DISPATCH_LINE, __func__);
  const dbglog_tlv_entry* t = static_cast<const dbglog_tlv_entry*>(tlvs);
  // The TLV checker leaves every entry empty for a payload of 3 bytes or less.
  if (!t || !t[0].ptr) {
    WLAN_MSG(MSG_LEGACY_ERROR, "dbglog: config command without parameters (len %u) ignored", len);
    return;
  }
  // The fixed parameters after their TLV header (padded to full size by the checker).
  const uint8_t* fixed = static_cast<const uint8_t*>(t[0].ptr) + TLV_HDR_LEN;
  const uint32_t type = wlan_get_le32(fixed);
  const uint32_t value = wlan_get_le32(fixed + 4);
  wlan_log_level_setting setting = {};
  switch (type) {
    case DBGLOG_CFG_MODULE_LEVEL:
      setting.kind = WLAN_LOG_SETTING_MODULE_LEVEL;
      setting.module = (uint16_t)DBGLOG_CFG_VALUE_MODULE.get(value);
      setting.level = (uint16_t)DBGLOG_CFG_VALUE_LEVEL.get(value);
      wlan_log_set_module_level(&setting);
      break;
    case 2:
    case 3:
    case 4:
      // Settings of kinds 2 to 4 change nothing.
      setting.kind = type;
      setting.module = (uint16_t)DBGLOG_CFG_VALUE_MODULE.get(value);
      setting.level = (uint16_t)DBGLOG_CFG_VALUE_LEVEL.get(value);
      wlan_log_set_module_level(&setting);
      break;
    case DBGLOG_CFG_MODULE_BITMAP: {
      WLAN_MSG(MSG_LEGACY_HIGH, "dbglog: module bitmap config, value %#x", value);
      // A missing bitmap counts as empty.
      uint32_t bitmap[BITMAP_WORDS_USED] = {};
      if (t[1].ptr) {
        const uint32_t n = t[1].count < BITMAP_WORDS_USED ? t[1].count : BITMAP_WORDS_USED;
        const uint8_t* words = static_cast<const uint8_t*>(t[1].ptr);
        for (uint32_t i = 0; i < n; ++i) bitmap[i] = wlan_get_le32(words + 4 * i);
      }
      for (uint32_t m = 0; m < WLAN_LOG_MODULES; ++m) {
        const bool in = (bitmap[m / 32] >> (m % 32)) & 1u;
        wlan_log_level_setting one = {WLAN_LOG_SETTING_MODULE_LEVEL, (uint16_t)m,
                                      (uint16_t)(in ? (value & 0xffff) & 0xf : DBGLOG_CFG_BITMAP_LEVEL_OTHERS)};
        wlan_log_set_module_level(&one);
      }
      break;
    }
    default:
      break;
  }
}

void* wdiag_cmd_set_category_mask(void* req, uint16_t len) {
  if (!req) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wdiag: null request");
    return nullptr;
  }
  if (len != CMD0_REQ_LEN) return err_rsp(DIAG_BAD_LEN_F, req, len);
  const uint8_t* b = static_cast<const uint8_t*>(req);
  const uint32_t index = b[HDR];
  if (index >= WDIAG_CATEGORY_MASKS) return err_rsp(DIAG_BAD_PARM_F, req, len);
  const uint32_t value = wlan_get_be32(b + HDR + 1);
  const uint32_t old = g_wdiag.category_mask[index];
  __atomic_store_n(&g_wdiag.category_mask[index], value, __ATOMIC_RELAXED);
  uint8_t* rsp = static_cast<uint8_t*>(diagpkt_subsys_alloc(WDIAG_SUBSYS_WLAN, WDIAG_CMD_SET_CATEGORY_MASK, CMD0_RSP_LEN));
  if (!rsp) return nullptr;
  wlan_put_be32(rsp + HDR, old);
  wlan_put_be32(rsp + HDR + 4, value);
  return rsp;
}

void* wdiag_cmd_set_modules(void* req, uint16_t len) { return list_cmd(req, len, list_kind::module); }
void* wdiag_cmd_enable_logs(void* req, uint16_t len) { return list_cmd(req, len, list_kind::log); }
void* wdiag_cmd_clear_logs(void* req, uint16_t len) { return clear_cmd(req, g_wdiag.log_mask, WDIAG_LOG_MASK_WORDS); }
void* wdiag_cmd_enable_events(void* req, uint16_t len) { return list_cmd(req, len, list_kind::event); }
void* wdiag_cmd_clear_events(void* req, uint16_t len) {
  return clear_cmd(req, g_wdiag.event_mask, WDIAG_EVENT_MASK_WORDS);
}

void* wdiag_cmd_dbglog_auto_send(void* req, uint16_t len) {
  if (!req) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wdiag: null request");
    return nullptr;
  }
  if (len < CMD6_REQ_LEN) return err_rsp(DIAG_BAD_LEN_F, req, len);
  __atomic_store_n(&g_wdiag.dbglog_auto_send, wlan_get_le32(static_cast<const uint8_t*>(req) + HDR), __ATOMIC_RELAXED);
  return ok_rsp(req);
}

void wdiag_event_payload(uint32_t id, uint32_t len, const void* payload) {
  if (!event_enabled(id)) return;
  if (len && !payload) cmnos_assert_fn_line(0, 0, WDIAG_EVENT_PAYLOAD_LINE, __func__);
  event_report_payload(id, (uint8_t)(len & 0xff), payload);
}

void wdiag_event_payload_if_enabled(uint32_t id, uint32_t len, const void* payload, uint32_t category) {
  if (!event_enabled(id)) return;
  if (category > WDIAG_CATEGORY_NEVER) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wdiag: event %u with bad category %u not sent", id, category);
    return;
  }
  if (category == WDIAG_CATEGORY_NEVER) return;
  if (!((__atomic_load_n(&g_wdiag.category_mask[0], __ATOMIC_RELAXED) >> category) & 1u)) return;
  wdiag_event_payload(id, len, payload);
}

void wdiag_log(uint32_t code, uint32_t len, const void* packet) {
  if (code < WDIAG_LOG_FIRST || code > WDIAG_LOG_LAST || !bit_test(g_wdiag.log_mask, code - WDIAG_LOG_FIRST)) return;
  if (len == 0 || !packet) cmnos_assert_fn_line(0, 0, WDIAG_LOG_LINE, __func__);
  if (!log_status((uint16_t)code)) return;
  uint8_t* p = static_cast<uint8_t*>(log_alloc((uint16_t)code, len));
  if (!p) return;
  // The diag service fills the 12-byte log header; the caller's bytes follow it.
  if (len > DIAG_LOG_HDR_LEN)
    memcpy(p + DIAG_LOG_HDR_LEN, static_cast<const uint8_t*>(packet) + DIAG_LOG_HDR_LEN, len - DIAG_LOG_HDR_LEN);
  log_commit(p);
}

void wdiag_buf_mode_hold(uint32_t holder) {
  if (holder >= WDIAG_HOLDERS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wdiag: hold by unknown holder %u ignored", holder);
    return;
  }
  __atomic_store_n(&g_wdiag.hold[holder], 1, __ATOMIC_SEQ_CST);
  if (holder == 0 && diag_get_pd_buf_mode() != 1) {
    const uint8_t r = diag_set_pd_buf_mode(1);
    if (r != 1) WLAN_MSG(MSG_LEGACY_ERROR, "wdiag: buffering mode not entered (%u)", r);
  }
}

void wdiag_buf_mode_release(uint32_t holder) {
  if (holder >= WDIAG_HOLDERS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wdiag: release by unknown holder %u ignored", holder);
    return;
  }
  __atomic_store_n(&g_wdiag.hold[holder], 0, __ATOMIC_SEQ_CST);
  if (holder == 0 && diag_get_pd_buf_mode() != 0) {
    const uint8_t r = diag_set_pd_buf_mode(0);
    if (r != 0) WLAN_MSG(MSG_LEGACY_ERROR, "wdiag: buffering mode not left (%u)", r);
  }
  wlan_log_send_backlog();
}

void wdiag_holds_clear(void) {
  for (uint32_t i = 0; i < WDIAG_HOLDERS; ++i) __atomic_store_n(&g_wdiag.hold[i], 0, __ATOMIC_SEQ_CST);
}

int wdiag_buf_mode_hold_active(void) {
  return (__atomic_load_n(&g_wdiag.hold[0], __ATOMIC_SEQ_CST) | __atomic_load_n(&g_wdiag.hold[1], __ATOMIC_SEQ_CST)) != 0;
}

uint32_t wlan_dbglog_auto_send(void) { return __atomic_load_n(&g_wdiag.dbglog_auto_send, __ATOMIC_RELAXED); }
