// Pdev parameters, statistics and the asynchronous reset request.
//
// The upper layers change a MAC's behaviour through numbered pdev
// parameters (the host's pdev parameter commands and the factory-test code
// map onto these ids). Most only store a value in the pdev for another
// module to read; the others go to the MAC hardware layer (under a power
// hold where they touch registers), the PHY (under the PHY's lock), the
// transmit path, the power module or coexistence. Ids and values may come
// from the host: an id outside the tables does nothing, an index inside a
// value is checked before it is used, and every value is clamped or tested
// as the table says.
//
// A reset request (its claim, trace and post: obj/zn_wal_phy_dev_obj.cpp)
// posts thread message 36 to the pdev's control thread, whose handler here
// runs the reset (zn_wal_phy_dev_suspend.cpp).
#include "wal/core/obj/zn_wal_phy_dev_param.h"

#include <string.h>

#include "coex/wal/wal_coex_api.h"
#include "halphy/halphy_ani.h"
#include "halphy/halphy_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "wal/core/wal_modules.h"
#include "wal/core/wal_pdev_stats.h"
#include "wal/core/wal_phy_dev_err_hw.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "wal/core/zn_wal_phy_dev_stall.h"
#include "wal/core/obj/zn_wal_phy_dev_suspend.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "whal/whal_main.h"
#include "whal/whal_recv.h"
#include "whal/whal_reset.h"
#include "whal/whal_wmac_recipes.h"
#include "whal/whal_xmit.h"
#include "wlan/power/wal/wal_css.h"
#include "wlan/power/wal/wal_pm.h"
#include "wlan/power/wal/wal_pm_req.h"
#include "wal/core/zn_wal_phy_dev_param.h"
#include "wal/core/zn_wal_phy_dev_suspend.h"
#include "wal/datapath/rx/zn_wal_rx.h"

// Turns numbered requests into stored pdev fields or calls to the MAC, PHY, transmit, power and
// coexistence layers. The two setters have separate id spaces: id 5 is the mode-select register in
// one and a transmit-queue word in the other. wal_pdev_svc_attach has to run first, since it
// clears pdev->svc, where stored values live, and registers the handler through which posted
// resets come back. Small helpers bracket the work that needs the PHY lock or an awake MAC.
CMNOS_ASSERT_FILE("zn_wal_phy_dev_param");

// One value for all pdevs, so the last write through any of them wins. It starts at the upper
// bound, which is also what id 31 falls back to, so it is never 0.
WLAN_DATA uint32_t g_wal_pdev_param31 = 16;
WLAN_BSS uint32_t g_wal_pdev_param37;
WLAN_BSS uint32_t g_wal_pdev_param38;

namespace {
enum : uint32_t {
  PM_BEGIN = 2, PM_END = 1, PM_REQUESTER = 4,
  PARAM_A_MAX = 32, PARAM_A_F56_BONUS = 4,
  PARAM_L_MAX = 2500, PARAM_M_MAX = 4000,
  PARAM31_MAX = 16,
  // An exclusive bound: 0xffffff itself is stored as 0, and 0x1000000 is the first value kept.
  PARAM_R_MIN = 0xffffff,
  PARAM36_MIN = 2, PARAM36_MAX = 6,
  PARAM55_MAX = 95, PM_PARAM_10 = 10, PM_PARAM_11 = 11,
  PARAM30_OFF = 255,
  BAND_OFFSET_5G_BIT = 0x8000,
  TX_POWER_CFG_FLAG = 1u << 28,
  WMAC_PARAM_3 = 3,
  TXQ_PROPS_WORD = 5,          // the sixth word of the transmit-queue properties
  RX_FILTER_OPTION_BIT = 32,
  STAT_PHY_KIND = 3,
};

// Runs `f` under the lock of the pdev's PHY.
template <typename F>
void under_phy_lock(wal_pdev* pdev, F f) {
  // The callback runs before this returns, so lambdas may capture the caller's locals by
  // reference.
  halphy_lock_phy(pdev->pdev_id);
  f();
  halphy_unlock_phy(pdev->pdev_id);
}
// Runs `f` with the MAC held awake (requester 4).
template <typename F>
void under_power_hold(wal_pdev* pdev, const char* who, F f) {
  // Begin and end must use the same requester to pair up. __LINE__ is the line in this helper
  // whoever calls, so only `who` tells callers apart.
  wal_pm_request(pdev, PM_BEGIN, PM_REQUESTER, who, __LINE__, 1);
  f();
  wal_pm_request(pdev, PM_END, PM_REQUESTER, who, __LINE__, 1);
}
// The bonus is added after the clamp, so the result can pass 32: with the flag set, 40 becomes 32
// and then 36, and 10 becomes 14. The flag is read at this moment; changing id 56 later does not
// alter bytes already stored, so it has to be set before ids 0 and 1.
uint8_t param_a(const wal_pdev_svc& s, uint32_t value) {
  const uint32_t v = value < PARAM_A_MAX ? value : PARAM_A_MAX;
  return (uint8_t)(v + (s.flag_f56 ? (uint32_t)PARAM_A_F56_BONUS : 0u));
}
void set_state_bit(wal_pdev* pdev, uint32_t bit, bool on) {
  pdev->state_bits = (uint8_t)(on ? pdev->state_bits | bit : pdev->state_bits & ~bit);
}
}  // namespace

void wal_pdev_svc_attach(wal_pdev* pdev) {
  A_ASSERT(pdev != nullptr);
  wal_pdev_svc& s = pdev->svc;
  // Clears the whole block, so it has to come before the 0xffff defaults and the lock set-up, both
  // of which it would wipe.
  s = {};
  s.half_q[0] = s.half_q[1] = 0xffff;
  cmnos_rmutex_init(&s.reset_lock);
  // The registration names no pdev; the handler receives the one concerned as its last argument.
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_PDEV_RESET_MSG, wal_phy_dev_reset_msg_hdlr);
}

void wal_set_pdev_param(wal_pdev* pdev, uint32_t id, uint32_t value) {
  if (!pdev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_set_pdev_param: id %u without a pdev, refused", id);
    return;
  }
  WLAN_MSG(MSG_LEGACY_MED, "wal_set_pdev_param: pdev %u id %u value %#x", pdev->pdev_id, id, value);
  wal_pdev_svc& s = pdev->svc;
  whal_mac_ctx* mac = pdev->mac_ctx;
  halphy_phy_handle* phy = pdev->phy;
  switch (id) {
    case 0: s.byte_a[0] = param_a(s, value); break;
    case 1: s.byte_a[1] = param_a(s, value); break;
    case 3: {
      // Low byte is the index, the next byte the data: 0x2a05 puts 0x2a into byte_b[5]. An index
      // past the array is dropped.
      const uint32_t index = value & 0xff;
      if (index < WAL_PDEV_PARAM_B_BYTES) s.byte_b[index] = (uint8_t)(value >> 8);
      break;
    }
    case 4: s.byte_c = (uint8_t)value; break;
    case 5: whalSetModeSelectReg(mac, value); break;
    case 6: s.byte_d = (uint8_t)value; break;
    case 7:
    case 8:
      // Ids 7 and 8 become band index 0 and 1. The full word is kept in the pdev while the MAC
      // gets just its low 16 bits.
      s.word_e[id - 7] = value;
      whalSetTxPowerLimitforBand(mac, id - 7, value & 0xffff);
      break;
    case 9: under_phy_lock(pdev, [&] { halphy_SetTxPowerCfg(phy, value); }); break;
    case 10: under_phy_lock(pdev, [&] { halphy_ani_Enable(phy, value != 0); }); break;
    case 11:
      // A period of 0 ms (the low half of the value) would have the poll
      // re-arm itself at once for ever: ignored as a value of 0 is.
      if (value & 0xffff) under_phy_lock(pdev, [&] { halphy_ani_SetPollPeriod(phy, value & 0xffff); });
      break;
    case 12:
      if (value) under_phy_lock(pdev, [&] { halphy_ani_SetListenThreshold(phy, value & 0xffff); });
      break;
    case 13:
      // From the first host level on, levels no longer adapt (on both phys).
      halphy_ani_fixedMode = 1;
      under_phy_lock(pdev, [&] { halphy_ani_device_Control(phy, value & 0xff); });
      break;
    case 14: under_phy_lock(pdev, [&] { halphy_ani_device_SetImmunityLevel(phy, value & 0xff); }); break;
    case 15: {
      // Selector 1 turns on word_g alone, 2 half_h alone, 3 both and 0 neither. Bits 8 to 11
      // replace byte_i only when half_h is turned on and they are nonzero: 0x503 sets both and
      // stores 5, whereas 0x501 leaves byte_i alone.
      const uint32_t sel = value & 3;
      s.word_g = (sel == 3 || sel == 1) ? 1 : 0;
      s.half_h = (sel == 3 || sel == 2) ? 1 : 0;
      const uint32_t i = (value >> 8) & 0xf;
      if ((sel == 3 || sel == 2) && i) s.byte_i = (uint8_t)i;
      break;
    }
    case 16: tx_send_adj_burst_txop(pdev, value); break;
    case 17: wal_tx_send_set_burst_txop_mode(pdev, value); break;
    case 18: wal_tx_send_set_sched_hold_mode(pdev, value); break;
    case 20:
      // Bit 15 picks the band and is stripped from the offset: 0x8005 gives offset 5 for index 0,
      // 0x0005 gives offset 5 for index 1. The offset is set before the reset is requested, so
      // that the reset finds it in place.
      halphy_bdf_SetBandPowerOffset(value & ~BAND_OFFSET_5G_BIT, (value & BAND_OFFSET_5G_BIT) ? 0 : 1);
      wal_pdev_reset_request_0(pdev);
      break;
    case 21: s.byte_j = (uint8_t)value; break;
    case 22:
      // Keeps the flag from changing while another holder of reset_lock is between testing it and
      // acting on it.
      cmnos_rmutex_lock(&s.reset_lock);
      s.reset_disabled = value != 0;
      cmnos_rmutex_unlock(&s.reset_lock);
      break;
    case 23: s.word_l = value < PARAM_L_MAX ? value : PARAM_L_MAX; break;
    case 24: s.word_m = value < PARAM_M_MAX ? value : PARAM_M_MAX; break;
    case 25: s.word_n = value; break;
    case 26: set_state_bit(pdev, WAL_PDEV_STATE_PARAM26, value != 0); break;
    case 28:
      // The state bit is up only for the duration of the request call; id 62 makes the same
      // request without it.
      set_state_bit(pdev, WAL_PDEV_STATE_RESETTING, true);
      wal_pdev_reset_request_0(pdev);
      set_state_bit(pdev, WAL_PDEV_STATE_RESETTING, false);
      break;
    // Same PHY call as id 9 with bit 28 forced on: 5 is passed as 0x10000005.
    case 29: under_phy_lock(pdev, [&] { halphy_SetTxPowerCfg(phy, value | TX_POWER_CFG_FLAG); }); break;
    case 30:
      // The whole word is compared, so only exactly 255 switches this off, leaving byte_p as it
      // was. Zero is an ordinary value that switches it on, and 300 is stored as 44.
      if (value == PARAM30_OFF) {
        s.byte_o = 0;
      } else {
        s.byte_o = 1;
        s.byte_p = (uint8_t)value;
      }
      break;
    case 31: g_wal_pdev_param31 = (value >= 1 && value <= PARAM31_MAX) ? value : PARAM31_MAX; break;
    case 32:
    case 33: s.half_q[id - 32] = (uint16_t)value; break;
    // The low byte is taken as signed: 0xff reaches the PHY as -1.
    case 34: wal_pdev_phy_op31(pdev, (int8_t)value); break;
    case 36:
      // Values 2 to 6 become reset reasons 1 to 5; others request nothing.
      if (value >= PARAM36_MIN && value <= PARAM36_MAX) wal_pdev_reset_request(pdev, value - 1);
      break;
    case 37: g_wal_pdev_param37 = value; break;
    case 38: g_wal_pdev_param38 = value; break;
    case 39: s.word_r = value > PARAM_R_MIN ? value : 0; break;
    // Looks at bit 0 alone, unlike id 26: a value of 2 clears this bit but would set that one.
    case 40: set_state_bit(pdev, WAL_PDEV_STATE_PARAM40, value & 1); break;
    case 42:
      // Goes straight to the PHY, without the clamp to 63, the stored limit or the MAC power table
      // refresh of wal_pdev_set_chan_tx_power_limit.
      if (value) under_phy_lock(pdev, [&] { halphy_SetTxPowerLimit(phy, value & 0xffff); });
      break;
    case 43: wal_pdev_set_cfg_word_a(pdev, value); break;
    case 44:
      WLAN_MSG(MSG_LEGACY_HIGH, "wal_set_pdev_param: pdev %u param 44 = %#x", pdev->pdev_id, value);
      s.byte_s = (uint8_t)value;
      tx_send_adj_burst_txop(pdev, WAL_TX_BURST_TXOP_DEFAULT);
      break;
    case 45: wal_tx_sched_set_cfg_word(pdev, value); break;
    case 46: wal_pdev_set_cfg_word_b(pdev, value); break;
    case 47: whalSetPdevCfg(mac, value); break;
    case 48: under_phy_lock(pdev, [&] { halphy_phy_device_SetSwitch(phy, value != 0); }); break;
    case 49: whal_wmac_set_param(mac, WMAC_PARAM_3, value); break;
    case 50: wal_css_set_mode(value); break;
    case 51: s.word_u = value; break;
    case 52:
      // Zero does not stop a running monitor.
      if (!value) {
        WLAN_MSG(MSG_LEGACY_HIGH, "wal_set_pdev_param: pdev %u stall monitor stays as it is", pdev->pdev_id);
        break;
      }
      // Creation must precede enabling, which does nothing without a monitor. Repeating the
      // request is harmless: the existing monitor is reused and its power event handler is
      // registered once.
      if (!pdev->stall_mon) wal_pdev_stall_mon_create(pdev);
      wal_pdev_stall_mon_enable(pdev);
      break;
    case 53: {
      const uint32_t cur = g_whal_reset_shadow[mac->mac_id & 1].cfg_word;
      WLAN_MSG(MSG_LEGACY_HIGH, "wal_set_pdev_param: MAC configuration word %#x, new %#x", cur, value);
      // Comparing with the shadow avoids waking the MAC for a word it already has. Only the low
      // half counts: 0x10005 against a shadow of 5 writes nothing.
      if (cur != (value & 0xffff))
        under_power_hold(pdev, "wal_set_pdev_param", [&] { whalSetMacCfgWord(mac, value & 0xffff); });
      break;
    }
    case 55:
      // Power parameter 11 takes only 1 to 95, while parameter 10 gets every value: 95 goes to
      // both, 0 and 96 to parameter 10 alone.
      if (value >= 1 && value <= PARAM55_MAX) wal_pm_set_param(pdev, PM_PARAM_11, value);
      wal_pm_set_param(pdev, PM_PARAM_10, value);
      break;
    case 56: s.flag_f56 = value != 0; break;
    case 57: s.flag_f57 = value != 0; break;
    case 58: s.flag_f58 = value != 0; break;
    case 59:
    case 60: s.word_v[id - 59] = value; break;
    case 61: wal_tx_set_shared_cfg(value); break;
    case 62: wal_pdev_reset_request_0(pdev); break;
    // Ids 63, 64, 66 and 67 map to coexistence setters 0 to 3; id 65 in between is a plain stored
    // word.
    case 63: wal_coex_pdev_setters(0, value); break;
    case 64: wal_coex_pdev_setters(1, value); break;
    case 65: s.word_w = value; break;
    case 66: wal_coex_pdev_setters(2, value); break;
    case 67: wal_coex_pdev_setters(3, value); break;
    default: break;   // 2, 19, 27, 35, 41, 54 and ids above 67: ignored
  }
}

// The result is 0 on every path, so a caller cannot tell an applied id from an ignored one.
uint32_t wal_phy_dev_set_param(wal_pdev* pdev, uint32_t id, uint32_t value) {
  if (!pdev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_phy_dev_set_param: id %u without a pdev, refused", id);
    return 0;
  }
  WLAN_MSG(MSG_LEGACY_MED, "wal_phy_dev_set_param: pdev %u id %u value %#x", pdev->pdev_id, id, value);
  wal_pdev_svc& s = pdev->svc;
  whal_mac_ctx* mac = pdev->mac_ctx;
  switch (id) {
    case 2: under_power_hold(pdev, "wal_phy_dev_set_param", [&] { whalSetShortSlotTime(mac, value); }); break;
    case 5:
      under_power_hold(pdev, "wal_phy_dev_set_param", [&] {
        whal_txq props;
        // Reading the properties of queue 0 first preserves all but the sixth word, bytes 20 to
        // 23. The structure must stay a whole number of 32-bit words, or the copy would overrun
        // `words`.
        whalGetTxQueueProps(mac, 0, &props);
        uint32_t words[sizeof props / 4];
        memcpy(words, &props, sizeof props);
        words[TXQ_PROPS_WORD] = value;
        memcpy(&props, words, sizeof props);
        whalSetTxQueueProps(mac, 0, &props);
      });
      break;
    case 9:
      set_state_bit(pdev, WAL_PDEV_STATE_RX_OPTION, value != 0);
      under_power_hold(pdev, "wal_phy_dev_set_param", [&] {
        whalSetRxOption(mac, value != 0);
        if (value) wal_rx_filter_set_bits(pdev, RX_FILTER_OPTION_BIT);
      });
      break;
    // Read back as statistic 13.
    case 13: s.phy_word13 = value; break;
    case 14:
    case 15:
    case 16: {
      // Ids 14, 15 and 16 own masks 1, 2 and 4 of tx_flags; bit 0 of the value sets or clears the
      // mask.
      const uint8_t bit = (uint8_t)(1u << (id - 14));
      s.tx_flags = (uint8_t)((value & 1) ? s.tx_flags | bit : s.tx_flags & ~bit);
      break;
    }
    default: break;
  }
  return 0;
}

uint32_t wal_pdev_get_stat(wal_pdev* pdev, uint32_t id, void* out) {
  if (!pdev || !out) return WAL_STATUS_BAD_ARG;
  uint32_t w = 0;
  switch (id) {
    // Frequency in the low half, band centre in the high half: 5180 and 5210 MHz give 0x145a143c.
    case WAL_PDEV_STAT_CHAN: w = pdev->cur_chan.mhz | (uint32_t)pdev->cur_chan.band_center_freq1 << 16; break;
    case 4:
    case 11:
    case 18: w = halphy_phy_device_GetStat(pdev->phy, id, STAT_PHY_KIND); break;
    case 6: w = pdev->svc.counter_word; break;
    case WAL_PDEV_STAT_RECORD: {
      // The pdev's transmit and receive statistics: the per-access-category
      // sums over its vdevs and its own counters (the 212-byte record).
      uint32_t more = 0;
      wal_pdev_stats_collect_ac(pdev, out, WAL_PDEV_STAT_RECORD_BYTES, &more);
      // Returns here because the shared copy at the end would overwrite the start of the record
      // with `w`.
      return WAL_STATUS_OK;
    }
    case 8: w = halphy_phy_device_GetStateValue(pdev->phy); break;
    // Succeeds without writing to the output.
    case 12: return WAL_STATUS_OK;
    case 13: w = pdev->svc.phy_word13; break;
    default: return WAL_STATUS_BAD_ARG;
  }
  memcpy(out, &w, sizeof w);
  return WAL_STATUS_OK;
}

void wal_phy_dev_reset_msg_hdlr(void*, uint32_t, uint64_t reason64, void*, void* obj) {
  const uint32_t reason = (uint32_t)reason64;
  // Tested before the object is looked at, since this reset concerns the whole SoC and needs no
  // pdev.
  if (reason == WAL_PDEV_RESET_RF) {
    wal_soc_rf_reset(2);
    return;
  }
  wal_pdev* pdev = static_cast<wal_pdev*>(obj);
  A_ASSERT(pdev != nullptr);
  // With any other word_one the message is dropped without a reset.
  if (pdev->word_one == 1) wal_pdev_reset_execute(pdev, reason);
}

void wal_pdev_phy_op31(wal_pdev* pdev, int8_t value) {
  if (!pdev) return;
  under_phy_lock(pdev, [&] {
    // An empty slot makes this a no-op.
    if (halphy_op31_fn fn = halphy_op_slot31()) fn(pdev->phy, value);
  });
}

uintptr_t wal_pdev_phy_op34(wal_pdev* pdev, uint32_t a, uint32_t b, uint32_t c) {
  // Works without a pdev, passing a null MAC context. With the slot empty, the caller gets its own
  // pdev pointer back as an integer.
  if (halphy_op34_fn fn = halphy_op_slot34()) return fn(pdev ? pdev->mac_ctx : nullptr, a, b, c);
  return reinterpret_cast<uintptr_t>(pdev);
}
