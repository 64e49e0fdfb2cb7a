// The MAC hardware tracer.
//
// Event capture: the clock controller's capture gate is cleared, each block
// named by the configuration gets its event-select values (block 12, the
// common trace block, has its own sequence), the trigger block is written,
// the capture source is routed to the MAC and the MAC's capture mode and
// block mask are set; then the tracer starts. Test-bus capture: the common
// block routes the MAC's test bus into the tracer, each test bus gets its
// select value, the trigger block is written and the tracer starts. Start:
// the tracer's window is cleared, the ready handshake on 0x250004/0x25006C
// is run, the window and the capture length are set, the eight CoreSight
// debug components are unlocked and the capture is enabled. Software events
// reach the hardware only while event capture runs; a stop or an assert
// request freezes the capture so that the failing code is its last event.
#include "whal/whal_regs.h"
#include "whal/whal_tracer.h"

#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "tovu.h"
#include "whal/whal_main.h"
#include "os/whal_reg.h"

CMNOS_ASSERT_FILE("whal_tracer.cpp");

WLAN_BSS uint32_t whal_tracer_state;
WLAN_BSS uint32_t whal_tracer_block_mask;
WLAN_BSS uint32_t whal_tracer_last_sw_event[2];
WLAN_BSS uint32_t whal_tracer_mem_addr;

namespace {

// Values of the start and stop sequences.
enum : uint32_t {
  TRC_STATUS_READY = 0x2,
  TRC_CTRL_START = 3,
  TRC_CTRL_KEEP = 0x1F12,
  TRC_WINDOW_START = 0xFFF0800,
  TRC_LENGTH_START = 29,
  TRC_CTI_START = 5,
  TRC_TBUS_EN_BITS = 0x3,
  PHY0_CAPTURE_BITS = 0x8000002,
  CORESIGHT_UNLOCK = 0xC5ACCE55,
  CMN_TRACE_LEN_VALUE = 320,
  CMN_SEL_VALUE = 448,
  CMN_BLOCK = 12,
  SW_EVENT_MARK = 0x70200000,
  SW_EVENT_CODE = 0xFFFFF,
};
enum : uint32_t { MCMN_TBUS_MODE_VALUE = 5 };
// Debug-log records.
enum : uint32_t {
  TRC_DBGLOG_MODULE = 19,
  TRC_DBGLOG_LEVEL = 5,
  DBG_TRC_STARTED = 44416,
  DBG_TRC_EVENT_ENABLE = 44448,
};

static_assert(sizeof TRC_DEBUG_COMPONENTS / sizeof TRC_DEBUG_COMPONENTS[0] == WHAL_TRACER_DEBUG_COMPONENTS,
              "one frame per debug component");

// Event-select registers per block id (MAC offsets; 0: none). Block 12 is
// the common trace block with its own sequence.
struct block_regs {
  uint32_t a, b;
};
constexpr uint32_t kBlockCount = 15;
constexpr block_regs kBlockRegs[kBlockCount] = {
    {0, 0},           {0x1F77C, 0x1F780}, {0x10058, 0x1005C}, {0x10448, 0x1044C}, {0x108F0, 0x108F4},
    {0x1C024, 0x1C028}, {0x1B050, 0x1B054}, {0x1F0A0, 0},       {0x160CC, 0x160D0}, {0x121DC, 0x121E0},
    {0x1D020, 0},     {0x1A054, 0},       {0, 0},             {0x111BC, 0x111C0}, {0x1FC94, 0},
};
// Test-bus select registers per index (MAC offsets; 0: none).
constexpr uint32_t kTbusSelectCount = 13;
constexpr uint32_t kTbusSelect[kTbusSelectCount] = {0x12160, 0x10024, 0x10410, 0x108E8, 0x16080, 0x1F738, 0x1F01C,
                                                    0,       0,       0x1C018, 0x1B044, 0x1D00C, 0x1A020};

struct event_table {
  whal_tracer_event_entry e[WHAL_TRACER_EVENT_ENTRIES];
};
constexpr event_table make_event_table(uint32_t variant) {
  event_table t{};
  for (uint32_t i = 0; i < WHAL_TRACER_EVENT_ENTRIES; ++i) t.e[i].block_id = i;
  if (variant == 0) {
    t.e[3] = {3, 0x7F7C49CC, 0x77};
    t.e[8] = {8, 0xFFFFFFBC, 0x1E7FE0FF};
    t.e[9] = {9, 0x10008, 0x1FFFE000};
  } else {
    t.e[4] = {4, 0x70DFFFB8, 0};
    t.e[8] = {8, 0x9FF008, 0x1B186002};
    t.e[9] = {9, 0x4001F8F8, 0x1FFFE5DF};
  }
  return t;
}
constexpr event_table kEventTables[2] = {make_event_table(0), make_event_table(1)};

struct tbus_table {
  whal_tracer_tbus_pair p[WHAL_TRACER_TBUS_PAIRS];
};
constexpr tbus_table kTbusTable = [] {
  tbus_table t{};
  for (uint32_t i = 0; i < WHAL_TRACER_TBUS_PAIRS; ++i) t.p[i] = {i, i == 5 ? 7u : 0u};
  return t;
}();

constexpr uint32_t kTrigger[WHAL_TRACER_TRIGGER_WORDS] = {
    0x0,        0x1,        0x0,        0x0,        0xBFFFFFFF, 0x0,      0x20100000, 0x20100000,
    0x3FFFFFFF, 0xFFFF0005, 0x20100000, 0x20000000, 0x3FFFFFFF, 0xFFFF0003, 0x20100000, 0x100000,
    0x0,        0x7FF0005,  0x4,        0x0,        0x0,        0x0};

inline void dbg(uint32_t id, uint32_t nargs, uint32_t a = 0) {
  const uint32_t ctl = wlan_log_ctl(TRC_DBGLOG_MODULE, TRC_DBGLOG_LEVEL, nargs);
  if (nargs == 0)
    wlan_log_write(id, ctl);
  else
    wlan_log_write(id, ctl, a);
}
// The handle of MAC `mac`, or null for an id without one.
inline whal_mac_ctx* handle(uint32_t mac) { return mac < WHAL_MAX_MACS ? &g_whal_mac_ctx[mac] : nullptr; }

void set_common_block(uint32_t a, uint32_t b) {
  whal_wr(CMN_TRACE_A, a);
  whal_wr(CMN_TRACE_B, b);
  whal_wr(CMN_TRACE_LEN, CMN_TRACE_LEN_VALUE);
  whal_wr_keep(TRC_CMN_STEP, 0x1E1, 0x18000);
  whal_wr_keep(TRC_CMN_STEP, 0x1E001, 0x1E0);
  whal_wr_keep(TRC_CMN_STEP, 0x1E1E0, 1);
  whal_wr(MAC_TRC_REG_CCMN_CRCM_CLKGATE_DISABLE, CMN_SEL_VALUE);
  whal_wr(MAC_TRC_REG_CCMN_CRCM_ROOT_CLKGATE_DISABLE, CMN_SEL_VALUE);
}

}  // namespace

void whal_tracer_set_block_events(whal_mac_ctx* mac, uint32_t block, uint32_t value_a, uint32_t value_b) {
  if (block < 32) whal_tracer_block_mask |= 1u << block;
  if (block == CMN_BLOCK) {
    set_common_block(value_a, value_b);
    return;
  }
  if (block >= kBlockCount || !kBlockRegs[block].a) return;
  whal_wr(mac->mac_regs + kBlockRegs[block].a, value_a);
  if (kBlockRegs[block].b) whal_wr(mac->mac_regs + kBlockRegs[block].b, value_b);
}

void whal_tracer_set_testbus_select(whal_mac_ctx* mac, uint32_t index, uint32_t value) {
  if (index >= kTbusSelectCount || !kTbusSelect[index]) return;
  whal_wr(mac->mac_regs + kTbusSelect[index], value);
}

void whal_tracer_set_trigger(const uint32_t* trigger, uint32_t builtin) {
  const uint32_t* t = builtin ? kTrigger : trigger;
  for (uint32_t i = 0; i < WHAL_TRACER_TRIGGER_WORDS; ++i) whal_wr(TRC_TRIGGER + 4 * i, t[i]);
}

void whal_tracer_unlock_component(uint32_t frame) {
  whal_wr(frame + TRC_CORESIGHT_LAR, CORESIGHT_UNLOCK);
  (void)whal_rd(frame + TRC_CORESIGHT_LSR);
}

void whal_tracer_unlock_debug_components(void) {
  for (uint32_t frame : TRC_DEBUG_COMPONENTS) whal_tracer_unlock_component(frame);
}

int whal_tracer_start_capture(void) {
  whal_wr(TRC_WINDOW, 0);
  whal_wr(TRC_READY_REQ, 1);
  // A refused read (0xdeadbeef) has the ready bit set: the wait ends at once
  // while access is refused. A tracer that never gets ready is left off.
  uint32_t polls = 0;
  while (!(whal_rd(TRC_STATUS) & TRC_STATUS_READY)) {
    if (++polls > WHAL_TRACER_READY_POLLS) {
      whal_wr(TRC_READY_REQ, 0);
      WLAN_MSG(MSG_LEGACY_ERROR, "whal_tracer_start_capture: tracer not ready after %u polls, capture left off",
               polls - 1);
      return -1;
    }
    tovu_busywait(1);
  }
  whal_wr(TRC_READY_REQ, 0);
  whal_wr(TRC_ENABLE, 1);
  whal_wr(TRC_WINDOW, TRC_WINDOW_START);
  whal_wr(TRC_LENGTH, TRC_LENGTH_START);
  dbg(DBG_TRC_STARTED, 0);
  WLAN_MSG(MSG_LEGACY_HIGH, "whal_tracer_start_capture TRC_MAC_TRACER_ENABLED");
  whal_tracer_unlock_debug_components();
  whal_wr(TRC_CTI, TRC_CTI_START);
  whal_wr(MAC_TRC_REG_CONTROL, TRC_CTRL_START);
  return 0;
}

void whal_tracer_config_event_capture(uint32_t mac, const whal_tracer_record* r) {
  whal_mac_ctx* m = handle(mac);
  whal_tracer_mem_addr = wlan_hwio_base + TRC_MEM;
  whal_wr(CLK_CAPTURE_GATE, 0);
  const whal_tracer_event_cfg& cfg = r->event_cfg;
  const whal_tracer_event_entry* entries = nullptr;
  if (!r->tracer_type)
    entries = cfg.entries;
  else if (r->event_table < 2)
    entries = kEventTables[r->event_table].e;
  if (entries && m)
    for (uint32_t i = 0; i < WHAL_TRACER_EVENT_ENTRIES; ++i)
      whal_tracer_set_block_events(m, entries[i].block_id, entries[i].value_a, entries[i].value_b);
  if (!(cfg.flags & WHAL_TRACER_EVENT_CFG_TRIGGER)) {
    whal_wr(TRC_TRIGGER, 0x40000000);
    whal_wr(TRC_TRIGGER + 4, 0);
  } else {
    whal_tracer_set_trigger(cfg.trigger, r->tracer_type);
  }
  const uint32_t src = mac == 0 ? 0x44004u : mac == 1 ? 0x48004u : 0x40004u;
  whal_wr_keep(CMN_CAPTURE_SRC, ~0u, src);
  if (m) {
    whal_wr(m->mac_regs + MAC_MCMN_CAPTURE_MODE, 1);
    whal_wr(m->mac_regs + MAC_MCMN_BLOCK_MASK, whal_tracer_block_mask);
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "whal_tracer_config_event_capture: MAC %u has no block, none selected", mac);
  }
  whal_tracer_state = whal_tracer_start_capture() == 0 ? WHAL_TRACER_STATE_EVENT : WHAL_TRACER_STATE_STOPPED;
}

void whal_tracer_enable_event_capture(uint32_t mac, const whal_tracer_record* record) {
  if (record) whal_tracer_config_event_capture(mac, record);
  dbg(DBG_TRC_EVENT_ENABLE, 1, 0);
  WLAN_MSG(MSG_LEGACY_HIGH, "whal_tracer_enable_event_capture %d", 0);
}

void whal_tracer_config_capture(uint32_t mac, const whal_tracer_capture_cfg* cfg, uint32_t builtin) {
  whal_mac_ctx* m = handle(mac);
  whal_tracer_mem_addr = wlan_hwio_base + TRC_MEM;
  whal_wr(CLK_CAPTURE_GATE, 0);
  whal_wr_keep(CMN_TBUS_CFG, 7, 24);
  whal_wr_keep(TRC_TBUS_EN, ~0u, TRC_TBUS_EN_BITS);
  if (m) {
    whal_wr(m->mac_regs + MAC_MCMN_TBUS_MODE, MCMN_TBUS_MODE_VALUE);
    whal_wr(m->mac_regs + MAC_MCMN_CAPTURE_MODE, 0);
  }
  // Routing: the test bus of MAC 0 or 1 into the tracer; another id writes
  // the values back as they were. A refused read writes nothing.
  if (whal_reg_access_allowed()) {
    const uint32_t route = whal_rd(CMN_TBUS_ROUTE) & 0x7FFF, src = whal_rd(CMN_CAPTURE_SRC);
    if (mac == 0) {
      whal_wr(CMN_TBUS_ROUTE, route | 0x4001);
      whal_wr(CMN_CAPTURE_SRC, src | 0x2000000);
    } else if (mac == 1) {
      whal_wr(CMN_TBUS_ROUTE, route | 0x4002);
      whal_wr(CMN_CAPTURE_SRC, src | 0x2400000);
    } else {
      whal_wr(CMN_TBUS_ROUTE, route);
      whal_wr(CMN_CAPTURE_SRC, src);
    }
  }
  const whal_tracer_tbus_pair* pairs = builtin || !cfg ? kTbusTable.p : cfg->pairs;
  if (m)
    for (uint32_t i = 0; i < WHAL_TRACER_TBUS_PAIRS; ++i) whal_tracer_set_testbus_select(m, pairs[i].index, pairs[i].value);
  whal_tracer_set_trigger(cfg ? cfg->trigger : kTrigger, builtin || !cfg);
  whal_tracer_state = whal_tracer_start_capture() == 0 ? WHAL_TRACER_STATE_TBUS : WHAL_TRACER_STATE_STOPPED;
}

void whal_tracer_stop_capture(uint32_t which) {
  if (which == WHAL_TRACER_PHY) {
    whal_wr_keep(PHY0_CAPTURE, ~PHY0_CAPTURE_BITS, 0);
    whal_wr(MAC_TRC_REG_PHYDBG2AXI_2, 0);
  } else if (which == WHAL_TRACER_MAC) {
    whal_wr_keep(MAC_TRC_REG_CONTROL, TRC_CTRL_KEEP, 0);
  }
  whal_tracer_block_mask = 0;
  whal_tracer_state = WHAL_TRACER_STATE_STOPPED;
}

void whal_tracer_log_sw_event(whal_mac_ctx* mac, uint32_t event, uint32_t stop, uint32_t assert_after) {
  if (!mac || mac->mac_id >= WHAL_MAX_MACS) cmnos_assert(cmnos_assert_file_, "whal_tracer_log_sw_event", __LINE__);
  whal_tracer_last_sw_event[mac->mac_id] = event;
  if (whal_tracer_state == WHAL_TRACER_STATE_EVENT)
    whal_wr(mac->mac_regs + MAC_MCMN_SW_EVENT, SW_EVENT_MARK | (event & SW_EVENT_CODE));
  if (stop || assert_after) whal_tracer_stop_capture(WHAL_TRACER_MAC);
  if (assert_after) cmnos_assert(cmnos_assert_file_, "whal_tracer_log_sw_event", __LINE__);
}
