// Receive side of the MAC hardware abstraction.
//
// Receive control. The receive PCU is stopped (disable and hold bits of its
// control register set), held (hold only, after a start with full = 0) or
// receiving (neither). A stop sets both bits, waits for the PCU's idle bit
// and then for the MAC-idle handshake of the power manager; each wait is
// bounded and reports a time-out by a 0 result, never by an assert. The
// frame filter maps a 23-bit mask onto filter registers A, B and C through
// a constant table; the probe-response, multicast and classification
// setters program their own fields. Every setter keeps what it was given
// in the per-MAC receive shadow even when register access is refused, so
// that whalReset programs the same values again.
//
// Receive DMA rings. Each MAC has four rings; a ring's buffers carry the
// receive components in a caller-given order, laid out here from a start
// word, with the frame itself last. A ring is programmed (address, size,
// buffer length, component offsets), its select word written, swapping
// added, and enabled; the firmware (read) index moves as buffers are
// refilled, the hardware (write) index is loaded only while the ring is
// stopped. Every index is masked with the ring's size - 1. The receive hash
// configuration is kept in the shadow while it is on.
#include "whal/whal_recv.h"

#include <string.h>

#include "halphy/halphy_api.h"
#include "halphy/halphy_regs.h"
#include "os/cmnos_assert.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "tovu.h"
#include "whal/whal_reset.h"
#include "whal/whal_modules.h"
#include "os/whal_reg.h"
#include "whal/whal_regs.h"

CMNOS_ASSERT_FILE("whal_recv");

WLAN_BSS whal_rx_cfg_shadow g_whal_rx_cfg_shadow[WHAL_MAX_MACS];
WLAN_BSS uint32_t whal_mac_idle_phy_restarts;

namespace {
enum : uint32_t {
  // Bit 1 is the disable bit and bit 3 the hold bit: 0x1d drops bit 1, 0x17 drops bit 3 and 0x15
  // drops both. Each mask also drops everything above bit 4, so a read-modify-write with one of
  // them writes zeros there.
  PCU_KEEP_START = 0x1d,       // start: clear the disable bit
  PCU_KEEP_HOLD = 0x17,        // clear the hold bit
  PCU_KEEP_STOP = 0x15,
  RX_STATUS_IDLE = 1u << 9,
  RX_STATUS_FLAG = 1u << 1,
  RX_STATUS_REPORT = 0x1ffff,
  // The refused-read filler 0xdeadbeef cut to the 17 report bits: 0xdeadbeef & 0x1ffff = 0x1beef.
  // The two blocked ring indices come from the same word: its upper half & 0x7fff is 0x5ead, its
  // lower half & 0x7fff is 0x3eef.
  RX_STATUS_BLOCKED = 0x1beef,  // the stop's poll value while access is refused
  PMM_MAC_IDLE = 1u << 28,
  RING_BUSY = 1u << 1,
  INDEX_HW_LOAD = 1u << 31,
  INDEX_MASK = 0x7fff,
  INDEX_FW_KEEP = 0xffff0000,
  INDEX_BLOCKED_HW = 0x5ead,
  INDEX_BLOCKED_FW = 0x3eef,
  RING_ADDR_HI_MASK = 0x1f,
  // The RING_BUF_SHIFT of 18 turns words into bytes at bit 16. RING_DMA_KEEP spares bits 16 to 26,
  // where the swap bits lie, and drops the old DMA setting; RING_SWAP_KEEP spares both.
  RING_DMA_KEEP = 0x07ff0000,
  RING_SWAP_KEEP = 0x07ff00ff,
  RING_BUF_SHIFT = 18,
  RING_OFFSETS_MASK = 0x0ffc0ffc,
  PKT_SELECT_MASK = 0x3f0000,
  RX_IDLE_POLLS = 40,           // receive-idle polls, 100 us apart
  RX_POLL_US = 100,
  MAC_IDLE_PASSES = 5,
  MAC_IDLE_POLLS = 1000,
  RING_POLL_US = 2,
  // Bits 21 to 28, exactly the PROBE_VALUE and PROBE_MODE fields, so rebuilding register A from a
  // new mask does not undo whalSetProbeRespFilter.
  FILTER_A_KEEP = 0x1fe00000,
  FILTER_B_KEEP = 0xf,
  FILTER_B_FIRST_BIT = 18,      // mask bits 18 to 22 go to register B
  FILTER_A_BIT30 = 1u << 30,
  FILTER_MASK_A30 = (1u << 12) | (1u << 15) | (1u << 16),
  FILTER_MASK_B17 = 1u << 17,
  MISC_KEEP = 0x0b,
  MISC_B17 = 0x4,
  PROBE_CLEAR = 0x1fe02160,
  CCE_MODE_KEEP = 0x1eff7f,
  CCE_MODE_SET = 0x10000,
  CCE_MODE_COMMIT = 0x80000,
  CCE_MODE_BITS = 0x3,
  CCE_ENABLE_ON = 4,
  CCE_CTRL_KEEP = 0x7fff00,
  CCE_CTRL_SET = 0xf0,
  CCE_PARAMS_KEEP = 0x3fffff,   // bits 0 to 21
  RX_CTRL_NORMAL_KEEP = 0x7ff0,
  RX_CTRL_NORMAL_SET = 0x1000,
  RX_CTRL_MODE2_FIRST = 0x130,
  RX_CTRL_MODE2_KEEP = 0x7000,
  RX_CTRL_MODE2_SET = 0x137,
  RX_CTRL_IMAGE_MASK = 0x7ff7,
  DYN_BW_KEEP = 0x7f,
  DYN_BW_ON = 0x12,
  DYN_BW_OFF_KEEP = 0x6d,
  MODE_SELECT_KEEP = 0x010000ff,
  MODE_SELECT_ON = 0x100000,
  MODE_SELECT_OFF = 0xf0000,
  MCAST_ALL = 0xffffffff,
  MIB_ALL_ONES = 0xffffffff,
};
// The shared poll limit of the ring waits: polls 0 to 3999.
constexpr uint64_t kRingPollLimit = 3999;

constexpr wlan_field32 RX_FILTER_C_BIT2 = {2, 1}, RX_FILTER_C_BIT22 = {22, 1}, RX_FILTER_C_BIT26 = {26, 1},
                       RX_FILTER_C_BIT30 = {30, 1};
constexpr wlan_field32 PROBE_MODE = {27, 2}, PROBE_VALUE = {21, 6};
constexpr wlan_field32 RX_PCU_FLAG_BIT = {1, 1};
constexpr wlan_field32 CCE_P_FLAG0 = {0, 1}, CCE_P_FLAG = {1, 1}, CCE_P_BITS23 = {2, 2}, CCE_P_BIT3 = {3, 1},
                       CCE_P_A = {4, 9}, CCE_P_B = {13, 9};
constexpr wlan_field32 INDEX_FW = {0, 15}, INDEX_HW = {16, 15};
constexpr wlan_field32 OFFSET_EVEN = {0, 12}, OFFSET_ODD = {16, 12};
constexpr wlan_field32 TOEPLITZ_SEL_A = {0, 8}, TOEPLITZ_SEL_B = {8, 8};

// Debug-log records of this module.
enum : uint32_t {
  WHAL_RECV_DBGLOG_MODULE = 19,
  WHAL_RECV_DBGLOG_LEVEL = 5,
  DBG_RX_STOP_TIMEOUT = 44216,
  DBG_RX_HW_INDEX_TIMEOUT = 44224,
  DBG_RX_DISABLE_TIMEOUT = 44288,
  DBG_MAC_IDLE_PHY_RESTART = 44296,
  DBG_MAC_IDLE_TIMEOUT = 44304,
  TRACER_EV_MAC_IDLE = 8,
};
// Assert lines of the ring operations.
enum : uint32_t {
  LINE_SIZE_POW2 = 1257,
  LINE_BASE_ALIGN = 1259,
  LINE_FRAME_LAST = 1272,
  LINE_LAYOUT_LONG = 1283,
  LINE_HW_INDEX_STATE = 1587,
  LINE_HW_INDEX_TIMEOUT = 1617,
  LINE_TOEPLITZ_CFG = 1785,
};

// No range check here: mac_id must be below WHAL_MAX_MACS. The reference is to the live entry, so
// a write through it is what a later reset will see.
inline whal_rx_cfg_shadow& shadow(const whal_mac_ctx* mac) { return g_whal_rx_cfg_shadow[mac->mac_id]; }
inline uint32_t ring_reg(const whal_mac_ctx* mac, uint32_t ring, uint32_t off) {
  return mac->mac_regs + MAC_RX_RING_BLOCK + MAC_RX_RING_STRIDE * ring + off;
}
// For registers laid out as one word per ring (select, enable, index, fetch), 4 bytes apart.
// ring_reg serves the ones that sit in a whole block per ring instead.
inline uint32_t ring_word(const whal_mac_ctx* mac, uint32_t base, uint32_t ring) { return mac->mac_regs + base + 4 * ring; }
inline void dbg(uint32_t id, uint32_t nargs, uint32_t a = 0, uint32_t b = 0) {
  const uint32_t ctl = wlan_log_ctl(WHAL_RECV_DBGLOG_MODULE, WHAL_RECV_DBGLOG_LEVEL, nargs);
  if (nargs == 0)
    wlan_log_write(id, ctl);
  else if (nargs == 1)
    wlan_log_write(id, ctl, a);
  else
    wlan_log_write(id, ctl, a, b);
}

// Polls the receive status for the PCU's idle bit, at most RX_IDLE_POLLS
// reads 100 us apart. True when it was seen (at once while access is
// refused, with the value 0x1beef); `last` gets the last value & 0x1ffff.
bool rx_idle_poll(const whal_mac_ctx* mac, uint32_t* last) {
  if (!whal_reg_access_allowed()) {
    *last = RX_STATUS_BLOCKED;
    return true;
  }
  uint32_t v = 0;
  for (uint32_t i = 0; i < RX_IDLE_POLLS; ++i) {
    v = whal_rd(mac->mac_regs + WHAL_TX_IDLE);
    if (v & RX_STATUS_IDLE) {
      *last = v & RX_STATUS_REPORT;
      return true;
    }
    // No wait follows the last read, so a time-out costs 39 waits, about 3.9 ms.
    if (i + 1 < RX_IDLE_POLLS) tovu_busywait(RX_POLL_US);
  }
  *last = v & RX_STATUS_REPORT;
  return false;
}

// Walks a 0xff-ended component list, skipping ids above 9.
template <typename Fn>
void for_each_component(const uint8_t* components, Fn fn) {
  // The list must end in 0xff, as nothing else bounds the walk. Skipping ids above 9 keeps the
  // callbacks' table lookups in range, and a callback that returns false ends the walk early.
  for (const uint8_t* p = components; *p != WHAL_RX_COMP_END; ++p)
    if (*p < WHAL_RX_COMPONENTS && !fn(*p, p)) return;
}
}  // namespace

// Entry i is the register bit for mask bit i: entries 0 to 17 belong to register A, 18 to 22 to
// register B. A zero entry means the mask bit acts elsewhere in whalSetRxFilter: 15 and 16 through
// A bit 30 and register C, 17 through the misc register, 21 and 22 through register C.
const uint32_t whal_rx_filter_bit_table[WHAL_RX_FILTER_BITS] = {
    1u << 0,  1u << 1,  1u << 2,  1u << 3,  1u << 4,  1u << 7,  1u << 9,  1u << 10,
    1u << 14, 1u << 15, 1u << 20, 1u << 29, 1u << 30, 1u << 31, 1u << 17, 0,
    0,        0,        1u << 16, 1u << 4,  1u << 5,  0,        0,
};
// Sizes in bytes, by component id. Each must stay a multiple of 4, because whalSetupRxRing lays
// components out in 32-bit words and divides by 4.
const uint16_t whal_rx_comp_size[WHAL_RX_COMPONENTS] = {4, 8, 20, 56, 12, 4, 40, 148, 240, 0};
const uint32_t whal_rx_comp_select_bit[WHAL_RX_COMPONENTS] = {0x100, 0x200, 0x8, 0x20, 0x4, 0x40, 0x1, 0x80, 0x2, 0x10};
const uint32_t whal_rx_comp_swap_bit[WHAL_RX_COMPONENTS] = {0x1000000, 0x2000000, 0x400000, 0x800000, 0x100000,
                                                             0x200000,  0x40000,   0x80000,  0,        0};

// Wipes the whole shadow, ring sizes and enabled-ring bits included, so it has to run before any
// setter whose values must survive. The fields set after the memset are those whose default is not
// zero.
void whalRxCfgShadowInit(void) {
  for (whal_rx_cfg_shadow& s : g_whal_rx_cfg_shadow) {
    memset(&s, 0, sizeof s);
    s.rx_filter_default = WHAL_RX_FILTER_DEFAULT;
    s.mcast_filter[0] = s.mcast_filter[1] = MCAST_ALL;
    s.rx_ctrl_image = WHAL_RX_CTRL_IMAGE_DEFAULT;
  }
}

// ---- receive control ----------------------------------------------------------

void whalStartRxPcu(whal_mac_ctx* mac, uint32_t full) {
  mac->rx_disabled = full ? 0 : 1;
  whalArmPhyErrCounters(mac, 0);
  whal_wr(mac->mac_regs + MAC_RX_PCU_CTRL, whal_rd(mac->mac_regs + MAC_RX_PCU_CTRL) & PCU_KEEP_START);
  const uint32_t v = whal_rd(mac->mac_regs + MAC_RX_PCU_CTRL) & PCU_KEEP_HOLD;
  whal_wr(mac->mac_regs + MAC_RX_PCU_CTRL, full ? v : v | MAC_RX_PCU_CTRL_HOLD.mask());
}

// Up to 5 passes of 1000 polls 100 us apart, so about 100 ms a pass and half a second in all,
// spent busy-waiting. The PHY is restarted between passes, at most 4 times, since a restart after
// the last pass would have no poll to follow it. Returns 1 when idle and 0 on time-out.
uint32_t whalWaitMacIdle(whal_mac_ctx* mac) {
  const uint32_t pmm = wlan_hwio_base + WHAL_PMM_CTRL[mac->mac_id];
  for (uint32_t pass = 0; pass < MAC_IDLE_PASSES; ++pass) {
    for (uint32_t i = 0; i < MAC_IDLE_POLLS; ++i) {
      // Checked before every read, because access may be withdrawn during the wait. Refusal counts
      // as idle, so an unreadable status does not lead to PHY restarts.
      if (!whal_reg_access_allowed()) return 1;
      if (whal_rd(pmm) & PMM_MAC_IDLE) return 1;
      tovu_busywait(RX_POLL_US);
    }
    if (pass + 1 < MAC_IDLE_PASSES) {
      halphy_reset_device_PulsePhyRestart(mac->phy);
      dbg(DBG_MAC_IDLE_PHY_RESTART, 1, whal_mac_idle_phy_restarts);
      WLAN_MSG(MSG_LEGACY_ERROR, "whalWaitMacIdle: MAC %u not idle, PHY restart %u", mac->mac_id,
               whal_mac_idle_phy_restarts);
      // One counter for all MACs. It goes up after logging, so the first restart is reported as
      // number 0.
      ++whal_mac_idle_phy_restarts;
    }
  }
  dbg(DBG_MAC_IDLE_TIMEOUT, 0);
  WLAN_MSG(MSG_LEGACY_ERROR, "whalWaitMacIdle: MAC %u never idle", mac->mac_id);
  whal_tracer_log_sw_event(mac, TRACER_EV_MAC_IDLE, 1, 1);
  return 0;
}

// Returns 1 only if both waits succeed. The result of the receive-idle poll is held back so that
// the MAC-idle wait and the hold release still take place after a receive time-out. With access
// refused both waits succeed at once and the result is 1.
uint32_t whalStopRxPcu(whal_mac_ctx* mac, uint32_t release_hold) {
  mac->rx_disabled = release_hold ? 0 : 1;
  whal_wr(mac->mac_regs + MAC_RX_PCU_CTRL, (whal_rd(mac->mac_regs + MAC_RX_PCU_CTRL) & PCU_KEEP_STOP) | MAC_RX_PCU_CTRL_DISABLE.mask() | MAC_RX_PCU_CTRL_HOLD.mask());
  whalDisarmPhyErrCounters(mac);
  uint32_t status = 0;
  const bool idle = rx_idle_poll(mac, &status);
  // A MAC that never goes idle ends the stop here with disable and hold both left set, even if
  // release_hold was asked for.
  if (!whalWaitMacIdle(mac)) return 0;
  // Only hold is dropped; the disable bit stays set until whalStartRxPcu or
  // whalSetRxPcuDisable(mac, 0) clears it.
  if (release_hold) whal_wr(mac->mac_regs + MAC_RX_PCU_CTRL, whal_rd(mac->mac_regs + MAC_RX_PCU_CTRL) & PCU_KEEP_HOLD);
  if (!idle) {
    dbg(DBG_RX_STOP_TIMEOUT, 1, status);
    WLAN_MSG(MSG_LEGACY_ERROR, "whalStopRxPcu: MAC %u receive not idle, status 0x%x", mac->mac_id, status);
    return 0;
  }
  return 1;
}

// Changes the disable bit alone: hold stays as it is, the rx_disabled record is not updated and
// the MAC-idle handshake is not awaited. A time-out is only logged, with the disable bit still
// set, so the caller gets no sign of it.
void whalSetRxPcuDisable(whal_mac_ctx* mac, uint32_t disable) {
  const uint32_t v = whal_rd(mac->mac_regs + MAC_RX_PCU_CTRL) & PCU_KEEP_START;
  if (!disable) {
    whal_wr(mac->mac_regs + MAC_RX_PCU_CTRL, v);
    return;
  }
  whal_wr(mac->mac_regs + MAC_RX_PCU_CTRL, v | MAC_RX_PCU_CTRL_DISABLE.mask());
  uint32_t status = 0;
  if (!rx_idle_poll(mac, &status)) {
    dbg(DBG_RX_DISABLE_TIMEOUT, 1, status);
    WLAN_MSG(MSG_LEGACY_ERROR, "whalSetRxPcuDisable: MAC %u receive not idle, status 0x%x", mac->mac_id, status);
  }
}

// Builds all three register values before writing any, then records the mask and the values. For
// example mask 0x48001 has bits 0, 15 and 18: bit 0 sets A bit 0, bit 15 sets A bit 30 and C bit
// 2, and bit 18 sets B bit 16. Bits above 22 have no effect on the registers but are kept in the
// recorded mask.
void whalSetRxFilter(whal_mac_ctx* mac, uint32_t mask) {
  uint32_t a = whal_rd(mac->mac_regs + MAC_RX_FILTER_A) & FILTER_A_KEEP;
  uint32_t b = whal_rd(mac->mac_regs + MAC_RX_FILTER_B) & FILTER_B_KEEP;
  for (uint32_t i = 0; i < WHAL_RX_FILTER_BITS; ++i) {
    if (!(mask >> i & 1)) continue;
    if (i < FILTER_B_FIRST_BIT)
      a |= whal_rx_filter_bit_table[i];
    else
      b |= whal_rx_filter_bit_table[i];
  }
  // Mask bits 12, 15 and 16 share this one register bit, so it may go off only when all three are
  // clear.
  a = (mask & FILTER_MASK_A30) ? a | FILTER_A_BIT30 : a & ~FILTER_A_BIT30;
  uint32_t c = whal_rd(mac->mac_regs + MAC_RX_FILTER_C);
  c = RX_FILTER_C_BIT2.put(c, mask >> 15 & 1);
  c = RX_FILTER_C_BIT26.put(c, mask >> 16 & 1);
  c = RX_FILTER_C_BIT22.put(c, mask >> 21 & 1);
  c = RX_FILTER_C_BIT30.put(c, mask >> 22 & 1);
  whal_wr(mac->mac_regs + MAC_RX_FILTER_A, a);
  whal_wr(mac->mac_regs + MAC_RX_FILTER_B, b);
  whal_wr(mac->mac_regs + MAC_RX_FILTER_C, c);
  whal_rx_cfg_shadow& s = shadow(mac);
  s.rx_filter_mask = mask;
  s.rx_filter_a = a;
  s.rx_filter_b = b;
  s.rx_filter_c = c;
  const uint32_t misc = whal_rd(mac->mac_regs + MAC_RX_MISC) & MISC_KEEP;
  // Mask bit 17 has no place in the filter registers: it switches a misc bit and needs three
  // further words. Turning it off clears the misc bit only and leaves those words as they were.
  if (!(mask & FILTER_MASK_B17)) {
    whal_wr(mac->mac_regs + MAC_RX_MISC, misc);
    return;
  }
  whal_wr(mac->mac_regs + MAC_RX_MISC, misc | MISC_B17);
  whal_wr(mac->mac_regs + MAC_RX_B17_WORD_A, 0xfffffffb);
  whal_wr(mac->mac_regs + MAC_RX_B17_WORD_B, 0xfffffffe);
  whal_wr(mac->mac_regs + MAC_CCE_B17_WORD, 0x41);
}

void whalSetProbeRespFilter(whal_mac_ctx* mac, uint32_t mode, uint32_t value) {
  // Clears bits 5, 6, 8 and 13 of A too; the next whalSetRxFilter rebuilds them.
  const uint32_t a = (whal_rd(mac->mac_regs + MAC_RX_FILTER_A) & ~(uint32_t)PROBE_CLEAR) | PROBE_MODE.make(mode) | PROBE_VALUE.make(value);
  whal_wr(mac->mac_regs + MAC_RX_FILTER_A, a);
  whal_rx_cfg_shadow& s = shadow(mac);
  s.rx_filter_a = a;
  s.probe_resp_mode = mode;
  s.probe_resp_value = value;
}

void whalSetMcastFilter(whal_mac_ctx* mac, uint32_t low, uint32_t high) {
  whal_wr(mac->mac_regs + MAC_RX_MCAST_LO, low);
  whal_wr(mac->mac_regs + MAC_RX_MCAST_HI, high);
  shadow(mac).mcast_filter[0] = low;
  shadow(mac).mcast_filter[1] = high;
}

// Enabling returns 1 without waiting. Disabling clears the enable, then waits for each ring in
// turn for up to 4000 reads 2 us apart, about 8 ms a ring. The first ring that stays busy ends the
// wait with 0, and the rings after it are not looked at.
uint32_t whalSetRxRingsEnable(whal_mac_ctx* mac, uint32_t enable) {
  (void)whal_rd(mac->mac_regs + MAC_STATUS);
  whal_wr(mac->mac_regs + MAC_STATUS, enable ? 1u : 0u);
  if (enable) return 1;
  // The status words are read without the access guard: the restart path
  // and the reset call this only while the MAC is reachable.
  for (uint32_t ring = 0; ring < WHAL_RX_RINGS; ++ring) {
    uint64_t polls = 0;
    bool busy;
    do {
      tovu_busywait(RING_POLL_US);
      busy = whal_reg_read(ring_word(mac, MAC_RX_RING_ENABLE, ring)) & RING_BUSY;
    } while (busy && polls++ < kRingPollLimit);
    if (busy) {
      WLAN_MSG(MSG_LEGACY_ERROR, "whalSetRxRingsEnable: MAC %u ring %u still busy", mac->mac_id, ring);
      return 0;
    }
  }
  return 1;
}

void whalSetRxPcuFlag(whal_mac_ctx* mac, uint32_t flag) {
  // Only bit 0 of the old value survives; bit 1 takes the flag and all higher bits are written as
  // zero.
  whal_wr(mac->mac_regs + MAC_RX_PCU_FLAG, RX_PCU_FLAG_BIT.put(whal_rd(mac->mac_regs + MAC_RX_PCU_FLAG) & 1, flag ? 1 : 0));
  shadow(mac).rx_pcu_flag = (uint8_t)flag;
}

void whalConfigRxClassifyMode(whal_mac_ctx* mac, uint32_t mode, uint32_t enable) {
  whal_rx_cfg_shadow& s = shadow(mac);
  s.classify_mode = mode;
  s.classify_enable = enable;
  (void)whal_rd(mac->mac_regs + MAC_CCE_ENABLE);
  whal_wr(mac->mac_regs + MAC_CCE_ENABLE, enable ? (uint32_t)CCE_ENABLE_ON : 0u);
  uint32_t v = (whal_rd(mac->mac_regs + MAC_CCE_MODE) & CCE_MODE_KEEP) | CCE_MODE_SET;
  // Mode 2 gives 3 in the low two bits, mode 1 gives 1 and mode 0 gives 0. Any other mode leaves
  // the two bits as the register held them, though it is still recorded in the shadow.
  if (mode == 2)
    v |= CCE_MODE_BITS;
  else if (mode == 1)
    v = (v & ~(uint32_t)CCE_MODE_BITS) | 1;
  else if (mode == 0)
    v &= ~(uint32_t)CCE_MODE_BITS;
  whal_wr(mac->mac_regs + MAC_CCE_MODE, v | CCE_MODE_COMMIT);
  whal_wr(mac->mac_regs + WHAL_CCE_BLOCK_CTRL, (whal_rd(mac->mac_regs + WHAL_CCE_BLOCK_CTRL) & CCE_CTRL_KEEP) | CCE_CTRL_SET);
}

void whalSetRxClassifyParams(whal_mac_ctx* mac, uint8_t flag, uint32_t a, uint32_t b) {
  whal_rx_cfg_shadow& s = shadow(mac);
  s.classify_param_a = a;
  s.classify_param_b = b;
  s.classify_param_flag = flag;
  // Five read-modify-writes, each keeping bits 0 to 21 and clearing bit 3.
  auto step = [mac](wlan_field32 f, uint32_t value) {
    const uint32_t v = f.put(whal_rd(mac->mac_regs + MAC_CCE_PARAMS) & CCE_PARAMS_KEEP, value);
    whal_wr(mac->mac_regs + MAC_CCE_PARAMS, CCE_P_BIT3.put(v, 0));
  };
  step(CCE_P_FLAG0, s.classify_param_flag & 1);
  step(CCE_P_FLAG, flag ? 1 : 0);
  // This field covers bits 2 and 3, so the step also clears bit 2. Parameter a then goes to bits 4
  // to 12 and b to bits 13 to 21.
  step(CCE_P_BITS23, 0);
  step(CCE_P_A, a);
  step(CCE_P_B, b);
}

void whal_cce_clear_rules(whal_mac_ctx* mac) {
  for (uint32_t i = 0; i < WHAL_RX_RULE_WORDS; ++i) whal_wr(mac->mac_regs + WHAL_CCE_ENTRY_TABLE + 4 * i, 0);
}

// ---- receive DMA rings ------------------------------------------------------------

void whalSetupRxRing(whal_mac_ctx* mac, uint32_t ring, void* base, uint32_t size, uint32_t buf_words,
                     uint32_t start_word, const uint8_t* components, uint8_t dma_setting, uint32_t pkt_select) {
  A_ASSERT(ring < WHAL_RX_RINGS);
  // The index setters wrap with size - 1, which is a correct mask only for a power of two; zero is
  // ruled out separately because it would pass the bit test.
  A_ASSERT_LINE(size != 0 && (size & (size - 1)) == 0, LINE_SIZE_POW2);
  A_ASSERT_LINE(((uintptr_t)base & 3) == 0, LINE_BASE_ALIGN);
  uint16_t offsets[WHAL_RX_COMPONENTS] = {};
  uint32_t running = start_word;
  const uint8_t* frame_at = nullptr;
  for_each_component(components, [&](uint8_t id, const uint8_t* at) {
    offsets[id] = (uint16_t)running;
    if (id == WHAL_RX_COMP_FRAME) {
      frame_at = at;
      return false;
    }
    running += whal_rx_comp_size[id] / 4;
    return true;
  });
  // The walk stopped at the frame, so the byte after it must be the end mark. Even an id that the
  // walk would skip fails here. A list without a frame is accepted.
  A_ASSERT_LINE(!frame_at || frame_at[1] == WHAL_RX_COMP_END, LINE_FRAME_LAST);
  // Counts the components ahead of the frame only; the frame's own length is not part of the sum.
  A_ASSERT_LINE(running <= buf_words, LINE_LAYOUT_LONG);
  whalSetRxRingComponents(mac, ring, pkt_select, components);
  whalProgRxRing(mac, ring, base, size, buf_words, offsets, dma_setting);
}

void whalProgRxRing(whal_mac_ctx* mac, uint32_t ring, void* base, uint32_t size, uint32_t buf_words,
                    const uint16_t offsets[WHAL_RX_COMPONENTS], uint8_t dma_setting) {
  A_ASSERT(ring < WHAL_RX_RINGS);
  // The index setters take their wrap mask from this value, so a ring must be programmed before
  // its indices are set. While it is still 0 the mask comes out as 0xffff and nothing wraps.
  shadow(mac).ring_size[ring] = (uint16_t)size;
  const uint64_t phys = convert_virt_to_phys((uintptr_t)base);
  whal_wr(ring_reg(mac, ring, MAC_RX_RING_ADDR_LO), (uint32_t)phys);
  whal_wr(ring_reg(mac, ring, MAC_RX_RING_ADDR_HI), (uint32_t)(phys >> 32) & RING_ADDR_HI_MASK);
  // Entry count in the low half, buffer length in bytes above it: 256 entries of 480 words give
  // 0x07800100, as 480 words are 1920 (0x780) bytes.
  whal_wr(ring_reg(mac, ring, MAC_RX_RING_SIZE), (size & 0xffff) | buf_words << RING_BUF_SHIFT);
  whal_wr(ring_reg(mac, ring, MAC_RX_RING_DMA), (whal_rd(ring_reg(mac, ring, MAC_RX_RING_DMA)) & RING_DMA_KEEP) | dma_setting);
  // Pairs (8, 9), (6, 7), (4, 5), (2, 3), (0, 1): the byte offset of the
  // even id low, of the odd id high.
  for (uint32_t w = 0; w < WHAL_RX_COMPONENTS / 2; ++w) {
    const uint32_t even = WHAL_RX_COMPONENTS - 2 - 2 * w;
    // Words become bytes in 12-bit fields, so a component has to start at word 1023 or below to be
    // expressed.
    const uint32_t v = OFFSET_EVEN.make(offsets[even] * 4u) | OFFSET_ODD.make(offsets[even + 1] * 4u);
    whal_wr(ring_reg(mac, ring, MAC_RX_RING_OFFSETS + 4 * w), v & RING_OFFSETS_MASK);
  }
}

// Packet-select bits go to 16 to 21 and component bits to 0 to 9. For example pkt_select 3 with
// components 0 and 4 gives 0x30000 | 0x100 | 0x4 = 0x30104. Order and duplicates in the list make
// no difference.
void whalSetRxRingComponents(whal_mac_ctx* mac, uint32_t ring, uint32_t pkt_select, const uint8_t* components) {
  uint32_t word = (pkt_select << 16) & PKT_SELECT_MASK;
  for_each_component(components, [&word](uint8_t id, const uint8_t*) {
    word |= whal_rx_comp_select_bit[id];
    return true;
  });
  whalSetRxPktSelCompSel(mac, ring, word);
}

void whalSetRxPktSelCompSel(whal_mac_ctx* mac, uint32_t ring, uint32_t word) {
  A_ASSERT(ring < WHAL_RX_RINGS);
  shadow(mac).comp_select[ring] = word;
  whal_wr(ring_word(mac, MAC_RX_COMP_SELECT, ring), word);
}

// Run it after whalProgRxRing, which writes the DMA setting into the same register; that setting
// is kept here. Swap bits are only added, so bits from an earlier list stay set. Components 8 and
// 9 have no swap bit.
void whalProgRxComponentSwap(whal_mac_ctx* mac, uint32_t ring, const uint8_t* components) {
  A_ASSERT(ring < WHAL_RX_RINGS);
  uint32_t v = whal_rd(ring_reg(mac, ring, MAC_RX_RING_DMA)) & RING_SWAP_KEEP;
  for_each_component(components, [&v](uint8_t id, const uint8_t*) {
    v |= whal_rx_comp_swap_bit[id];
    return true;
  });
  whal_wr(ring_reg(mac, ring, MAC_RX_RING_DMA), v);
}

// Writes the select word again from the shadow, so whalSetRxPktSelCompSel must have run for this
// ring first; otherwise whatever the shadow holds, zero after its init, replaces the register's
// value.
void whalEnableRxRing(whal_mac_ctx* mac, uint32_t ring) {
  A_ASSERT(ring < WHAL_RX_RINGS);
  whal_rx_cfg_shadow& s = shadow(mac);
  whal_wr(ring_word(mac, MAC_RX_COMP_SELECT, ring), s.comp_select[ring]);
  s.enabled_rings = (uint8_t)(s.enabled_rings | 1u << ring);
  whal_wr(ring_word(mac, MAC_RX_RING_ENABLE, ring), 1);
}

// An index one past the end wraps: with 256 entries, 256 becomes 0. The upper half of the
// register, which holds the hardware index, is written back as read.
void whalSetRxRingFwIndx(whal_mac_ctx* mac, uint32_t ring, uint32_t index) {
  A_ASSERT(ring < WHAL_RX_RINGS);
  whal_rx_cfg_shadow& s = shadow(mac);
  index &= (uint16_t)(s.ring_size[ring] - 1);
  s.fw_index[ring] = (uint16_t)index;
  const uint32_t at = ring_word(mac, MAC_RX_RING_INDEX, ring);
  whal_wr(at, (whal_rd(at) & INDEX_FW_KEEP) | (index & INDEX_MASK));
}

// Needs register access and a ring that is not busy; both are asserted. The firmware index is
// written back unchanged beside the load bit and the new hardware index. The load counts as done
// once the fetch index equals the masked value; after 4000 reads, about 8 ms, without a match it
// logs and asserts.
void whalSetRxRingHwIndx(whal_mac_ctx* mac, uint32_t ring, uint32_t index) {
  A_ASSERT(ring < WHAL_RX_RINGS);
  A_ASSERT_LINE(whal_reg_access_allowed() && !(whal_rd(ring_word(mac, MAC_RX_RING_ENABLE, ring)) & RING_BUSY),
                LINE_HW_INDEX_STATE);
  index &= (uint16_t)(shadow(mac).ring_size[ring] - 1);
  const uint32_t at = ring_word(mac, MAC_RX_RING_INDEX, ring);
  whal_wr(at, INDEX_HW_LOAD | INDEX_FW.make(INDEX_FW.get(whal_rd(at))) | INDEX_HW.make(index));
  const uint32_t fetch_at = ring_word(mac, MAC_RX_RING_FETCH, ring);
  uint32_t fetch = 0;
  for (uint64_t polls = 0; polls <= kRingPollLimit; ++polls) {
    tovu_busywait(RING_POLL_US);
    fetch = INDEX_FW.get(whal_rd(fetch_at));
    if (fetch == index) return;
  }
  dbg(DBG_RX_HW_INDEX_TIMEOUT, 2, fetch, index);
  WLAN_MSG(MSG_LEGACY_ERROR, "whalSetRxRingHwIndx: ring %u fetch index %u, wanted %u", ring, fetch, index);
  A_ASSERT_LINE(false, LINE_HW_INDEX_TIMEOUT);
}

uint32_t whalGetRxRingHwIndx(whal_mac_ctx* mac, uint32_t ring) {
  A_ASSERT(ring < WHAL_RX_RINGS);
  // The filler looks like an ordinary 15-bit index, so a caller that may run while access is
  // refused has to check access itself.
  if (!whal_reg_access_allowed()) return INDEX_BLOCKED_HW;
  return INDEX_HW.get(whal_rd(ring_word(mac, MAC_RX_RING_INDEX, ring)));
}

uint32_t whalGetRxRingFwIndx(whal_mac_ctx* mac, uint32_t ring) {
  A_ASSERT(ring < WHAL_RX_RINGS);
  if (!whal_reg_access_allowed()) return INDEX_BLOCKED_FW;
  return INDEX_FW.get(whal_rd(ring_word(mac, MAC_RX_RING_INDEX, ring)));
}

uint32_t whalGetRxRingFetchIndx(whal_mac_ctx* mac, uint32_t ring) {
  A_ASSERT(ring < WHAL_RX_RINGS);
  if (!whal_reg_access_allowed()) return INDEX_BLOCKED_FW;
  return INDEX_FW.get(whal_rd(ring_word(mac, MAC_RX_RING_FETCH, ring)));
}

// ---- receive hash and the other receive registers -------------------------------

void whalConfigToeplitzHash(whal_mac_ctx* mac, uint32_t enable, const whal_toeplitz_cfg* cfg) {
  A_ASSERT_LINE(cfg != nullptr, LINE_TOEPLITZ_CFG);
  whal_rx_cfg_shadow& s = shadow(mac);
  if (enable) {
    memcpy(&s.toeplitz, cfg, sizeof s.toeplitz);
    s.toeplitz_enabled = 1;
  } else {
    memset(&s.toeplitz, 0, sizeof s.toeplitz);
    s.toeplitz_enabled = 0;
  }
  for (uint32_t i = 0; i < WHAL_TOEPLITZ_CTRL_WORDS; ++i) whal_wr(mac->mac_regs + MAC_TOEPLITZ_CTRL + 4 * i, cfg->ctrl[i]);
  whal_wr(mac->mac_regs + MAC_TOEPLITZ_SELECT, (whal_rd(mac->mac_regs + MAC_TOEPLITZ_SELECT) & TOEPLITZ_SEL_B.mask()) | TOEPLITZ_SEL_A.get(cfg->select_a));
  for (uint32_t i = 0; i < WHAL_TOEPLITZ_KEY_WORDS; ++i) whal_wr(mac->mac_regs + MAC_TOEPLITZ_KEY + 4 * i, cfg->key[i]);
  whal_wr(mac->mac_regs + MAC_TOEPLITZ_SELECT, (whal_rd(mac->mac_regs + MAC_TOEPLITZ_SELECT) & TOEPLITZ_SEL_A.mask()) | TOEPLITZ_SEL_B.make(TOEPLITZ_SEL_A.get(cfg->select_b)));
}

void whalSetRxDmaDefaults(whal_mac_ctx* mac) {
  whal_wr(mac->mac_regs + MAC_RX_DMA_DEF_A, 4096);
  whal_wr(mac->mac_regs + MAC_RX_DMA_DEF_B, 4096);
  whal_wr(mac->mac_regs + MAC_RX_DMA_DEF_C, 512);
}

// Two writes: the first clears bits 0 to 3, the second sets bit 12. The shadow takes the value
// read back, not the one written, with bit 3 masked out.
void whalRxCtrlRegNormal(whal_mac_ctx* mac) {
  const uint32_t v = whal_rd(mac->mac_regs + MAC_RX_CTRL) & RX_CTRL_NORMAL_KEEP;
  whal_wr(mac->mac_regs + MAC_RX_CTRL, v);
  whal_wr(mac->mac_regs + MAC_RX_CTRL, v | RX_CTRL_NORMAL_SET);
  shadow(mac).rx_ctrl_image = whal_rd(mac->mac_regs + MAC_RX_CTRL) & RX_CTRL_IMAGE_MASK;
}

void whalRxCtrlRegMode2(whal_mac_ctx* mac) {
  whal_wr(mac->mac_regs + MAC_RX_CTRL, RX_CTRL_MODE2_FIRST);
  // Bits 12 to 14 are taken from the register as it reads after the first write, and bits 0 to 2
  // are set only in this second write.
  whal_wr(mac->mac_regs + MAC_RX_CTRL, (whal_rd(mac->mac_regs + MAC_RX_CTRL) & RX_CTRL_MODE2_KEEP) | RX_CTRL_MODE2_SET);
  shadow(mac).rx_ctrl_image = whal_rd(mac->mac_regs + MAC_RX_CTRL) & RX_CTRL_IMAGE_MASK;
}

uint32_t whalGetRxStatusFlag(whal_mac_ctx* mac) {
  if (!whal_reg_access_allowed()) return 1;
  return (whal_rd(mac->mac_regs + WHAL_TX_IDLE) & RX_STATUS_FLAG) ? 1 : 0;
}

// Tests the same status bit as whalGetRxStatusFlag but answers the opposite way while access is
// refused: false here, 1 there. The two are therefore not interchangeable.
bool whal_rx_activity_test(whal_mac_ctx* mac) {
  if (!whal_reg_access_allowed()) return false;
  return whal_rd(mac->mac_regs + WHAL_TX_IDLE) & RX_STATUS_FLAG;
}

void whalSnapshotRxFilterRegs(whal_mac_ctx* mac, uint32_t out[WHAL_RX_SNAPSHOT_WORDS]) {
  // Register and mask of each word; a refused read leaves the filler masked
  // the same way (0xdead9e8f, 0xbeef, 0xadbeef, 0xdeadbeef, 0xa0beef).
  static constexpr struct {
    uint32_t off, mask;
  } kWords[WHAL_RX_SNAPSHOT_WORDS] = {
      {MAC_RX_FILTER_A, ~0x2160u},   {MAC_FCS_FAIL, 0xffff},        {MAC_RX_SNAP_104, 0xffffff},
      {MAC_RX_SNAP_108, 0xffffff},   {MAC_PHY_ERR_CNT1, 0xffffff},  {MAC_PHY_ERR_CNT2, 0xffffff},
      {MAC_RX_SNAP_154, 0xffffff},   {MAC_RX_SNAP_174, 0xffffffff}, {MAC_RX_SNAP_178, 0xffffffff},
      {MAC_RX_SNAP_17C, 0xffffffff}, {MAC_RX_SNAP_314, 0xffffffff}, {MAC_RX_SNAP_318, 0xffffffff},
      {MAC_BCN_CNT, 0xffff},         {MAC_RX_SNAP_0F8, 0xffff},     {MAC_RX_SNAP_194, 0xffffffff},
      {MAC_RX_SNAP_1D4, 0xffffffff}, {MAC_RX_SNAP_1D8, 0xffffffff}, {MAC_RX_MIB_CYCLE_4, 0xffffffff},
      {MAC_FIXED_CFG_A, 0x20a0ffff},
  };
  for (uint32_t i = 0; i < WHAL_RX_SNAPSHOT_WORDS; ++i) out[i] = whal_rd(mac->mac_regs + kWords[i].off) & kWords[i].mask;
}

void whalGetMibCycleCounts(whal_mac_ctx* mac, uint32_t out[WHAL_RX_MIB_WORDS]) {
  static constexpr uint32_t kRegs[WHAL_RX_MIB_WORDS] = {MAC_RX_MIB_CYCLE_0, MAC_RX_MIB_CYCLE_1, MAC_RX_MIB_CYCLE_2,
                                                         MAC_RX_MIB_CYCLE_3, MAC_RX_MIB_CYCLE_4};
  for (uint32_t i = 0; i < WHAL_RX_MIB_WORDS; ++i) out[i] = whal_rd(mac->mac_regs + kRegs[i]);
  // An all-ones fifth counter is reported as 0 and restarted from 0. The other four are returned
  // exactly as read.
  if (out[4] == MIB_ALL_ONES) {
    out[4] = 0;
    whal_wr(mac->mac_regs + MAC_RX_MIB_CYCLE_4, 0);
  }
}

void whalSetDynBwEnable(whal_mac_ctx* mac, uint32_t enable) {
  const uint32_t v = whal_rd(mac->mac_regs + MAC_TXPCU_DYN_BW) & DYN_BW_KEEP;
  // On sets bits 1 and 4 (0x12); off clears the same two, since 0x7f without 0x12 is 0x6d.
  whal_wr(mac->mac_regs + MAC_TXPCU_DYN_BW, enable ? v | DYN_BW_ON : v & DYN_BW_OFF_KEEP);
  g_whal_reset_shadow[mac->mac_id & 1].dyn_bw = enable;
}

void whalSetModeSelectReg(whal_mac_ctx* mac, uint32_t value) {
  // The shadow keeps the caller's value, not the register word. In the register any nonzero value
  // has the same effect: bit 20 set and bits 16 to 19 clear, the reverse of what zero gives.
  g_whal_reset_shadow[mac->mac_id & 1].mode_select = value;
  whal_wr(mac->mac_regs + MAC_MODE_SELECT, (whal_rd(mac->mac_regs + MAC_MODE_SELECT) & MODE_SELECT_KEEP) | (value ? MODE_SELECT_ON : MODE_SELECT_OFF));
}
