// Beacon and TSF registers of a MAC.
//
// Each MAC has two hardware TSF and beacon-timer slots (0 and 1), four
// beacon-tracking slots (registers for 0 and 1), a global counter, the
// beacon RSSI averaging, the coexistence wait-for-beacon bits, the hardware
// DTIM and sleep timers and the beacon statistics block. 64-bit counters
// are read high word first (the hardware latches the low word at that
// read). Every setter records what it programs in the MAC's beacon state,
// also while register access is refused (the write is then skipped), so
// that whalReset, which stops the timers and clears the MAC, can program
// the whole state back; a cold reset re-initialises it first.
#include "whal/whal_beacon.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "whal/whal_main.h"
#include "os/whal_reg.h"
#include "whal/whal_regs.h"

// Programs the beacon timers, TSF, tracking and statistics registers of two MACs, with
// `g_whal_beacon_state` as the shared record that links normal operation to a reset. The timer
// setters disable a slot, load its TBTT and period, and enable it again afterwards.
// `whal_beacon_reset_save` and `whal_beacon_reset_restore` form a pair around the reset: the first
// captures timer pairs and stops the timers, the second replays the record, largely by calling the
// ordinary setters with their own stored values. A change to a setter therefore also changes what
// a reset restores.
CMNOS_ASSERT_FILE("whal_beacon");

WLAN_BSS whal_beacon_state g_whal_beacon_state[2];

// Positions matter here: `timers[]` in the beacon state and `kSaved` in `whal_beacon_reset_save`
// index this table, so reordering it without adapting `kSaved` would save the wrong pairs.
const uint32_t whal_bcn_timer_regs[WHAL_BCN_TIMER_PAIRS] = {0x1f7d8, 0x1f818, 0x1f7e8, 0x1f7f8, 0x1f828,
                                                            0x1f7e0, 0x1f820, 0x1f7f0, 0x1f800, 0x1f830};

namespace {
enum : uint32_t {
  // The TBTT distance is also applied to the period and extra registers, which works only while
  // slot 1's registers are laid out like slot 0's.
  REG_SLOT_STRIDE = MAC_TBTT1_LO - MAC_TBTT0_LO,  // slot 1's TBTT, period and extra
  // Fields.
  CTRL_SLOT0_EN = MAC_TIMER_CTRL_SLOT0_EN.mask(),
  CTRL_ALERT_EN = MAC_TIMER_CTRL_ALERT_EN.mask(),
  CTRL_SLOT1_EN = MAC_TIMER_CTRL_SLOT1_EN.mask(),
  CTRL_SELF_CLEAR = MAC_TIMER_CTRL_SELF_CLEAR.mask(),
  CTRL_LOW = (1u << MAC_TIMER_CTRL_RATIO_SHIFT) - 1,
  CTRL_RATIO_SHIFT = MAC_TIMER_CTRL_RATIO_SHIFT,
  SELECT_SLOT1 = 1u << 1,
  COEX_OPT4 = 1u << 16,
  COEX_WAIT_SHIFT = 17,
  COEX_WAIT_BITS = 3u << 17,
  COEX_CLEAR = (1u << 19) | (1u << 20) | (1u << 30) | (1u << 31),
  BMISS_TIME_EN = 1u << 31,
  RSSI_RESET = 1u << 29,
  RSSI_AVG_INVALID = 1u << 11,
  BCN_TIMER_MODE = 0x50300,
  HW_VERSION_NO_TIMER_MODE = 0x40000000,
  STA_PERIOD_MAX = 0xf9fff,
  BMISS_COUNT_CAP = 50,
  SLEEP_FIELD_BLOCKED = 751,
  COEX_SLOT_LINE = 71,
  STA_INTERVAL_LINE = 357,
  STA_DTIM_LINE = 361,
  BRSSI_SLOT_LINE = 821,
};

// The mask folds `mac_id` to 0 or 1, so the index stays inside the two-entry array.
inline whal_beacon_state& state(const whal_mac_ctx* mac) { return g_whal_beacon_state[mac->mac_id & 1]; }
// A 64-bit pair, high word first.
uint64_t read_pair(uint32_t lo) {
  // The high word gets its own statement because the order of two reads inside one expression
  // would be unspecified.
  const uint64_t hi = whal_rd(lo + 4);
  return hi << 32 | whal_rd(lo);
}
void write_pair(uint32_t lo, uint64_t v) {
  whal_wr(lo, (uint32_t)v);
  whal_wr(lo + 4, (uint32_t)(v >> 32));
}
// The timer control as the hardware holds it, or the shadow while the read
// is refused (so that the state recorded stays meaningful).
uint32_t read_ctrl(const whal_mac_ctx* mac) {
  // Callers change bits in this result and store it back in `s.ctrl`. Falling back to the shadow
  // keeps the other slot's enable in that record when the register cannot be read.
  return whal_reg_access_allowed() ? whal_reg_read(mac->mac_regs + MAC_TIMER_CTRL) : state(mac).ctrl;
}
uint32_t slot_enable(uint32_t slot) { return slot ? CTRL_SLOT1_EN : CTRL_SLOT0_EN; }

void init_one(whal_beacon_state& s) {
  // Zeroes the whole record, so saved timer pairs, `ctrl`, `coex_wait` and `hwsch_word` are lost
  // as well.
  s = {};
  s.def_400 = 400;
  s.def_100 = 100;
  s.clock_ratio = 100;
  s.tsf_opt[0] = 0;
  s.tsf_opt[1] = 1;
  s.tsf_opt[2] = 1;
  s.def_48 = 48;
  for (whal_bcn_tsf_slot& t : s.tsf) t.type = 2;
  for (whal_bcn_track_slot& t : s.track) {
    t.word0 = 0x7f00;
    t.word14 = 14;
  }
  s.track[0].flags = 1;
  s.stats_a = 3;
  s.stats_b = 2;
}

// `extra_clear` is 0 or the alert enable. The alert is common to both slots, so clearing it also
// ends the alert for a slot that stays on. The TBTT and period registers are left as they are; the
// recorded interval of 0 is what `whalGetBeaconInterval` then reports.
void stop_timers(whal_mac_ctx* mac, uint32_t slot, uint32_t extra_clear) {
  if (slot >= WHAL_TSF_SLOTS) return;
  whal_beacon_state& s = state(mac);
  whalSetCoexWaitBeaconStatus(mac, slot, 0);
  const uint32_t v = read_ctrl(mac) & ~(slot_enable(slot) | CTRL_SELF_CLEAR | extra_clear);
  whal_wr(mac->mac_regs + MAC_TIMER_CTRL, v);
  s.ctrl = v;
  s.tsf[slot].interval = 0;
  s.tsf[slot].extra = 0;
}
}  // namespace

void whalInitBeaconState(void) {
  for (whal_beacon_state& s : g_whal_beacon_state) init_one(s);
}
void whal_beacon_state_reinit(uint32_t mac_id) { init_one(g_whal_beacon_state[mac_id & 1]); }

// ---- TSF and time ---------------------------------------------------------------------

uint64_t whalGetTsf(whal_mac_ctx* mac, uint32_t slot) {
  if (slot >= WHAL_TSF_SLOTS) return 0;
  return read_pair(mac->mac_regs + (slot ? MAC_TSF1_LO : MAC_TSF0_LO));
}
uint64_t whalGetTsfOffset(whal_mac_ctx* mac, uint32_t slot) {
  if (slot >= WHAL_TSF_SLOTS) return 0;
  return read_pair(mac->mac_regs + MAC_TSF_OFFSET0_LO + 8 * slot);
}
uint64_t whalGetNextTbtt(whal_mac_ctx* mac, uint32_t slot) {
  if (slot >= WHAL_TSF_SLOTS) return 0;
  return read_pair(mac->mac_regs + MAC_TBTT0_LO + REG_SLOT_STRIDE * slot);
}
uint64_t whalGetGlobalCount(whal_mac_ctx* mac) { return read_pair(mac->mac_regs + MAC_GLOBAL_LO); }

void whalSetTsf(whal_mac_ctx* mac, uint32_t slot, uint32_t low, uint32_t high) {
  if (slot >= WHAL_TSF_SLOTS) return;
  // The trigger write with the slot number follows both halves, so the load does not start on a
  // half-written value. The beacon state gets no copy of the time.
  const uint32_t load = mac->mac_regs + MAC_TSF_LOAD0_LO + 8 * slot;
  whal_wr(load + 4, high);
  whal_wr(load, low);
  whal_wr(mac->mac_regs + MAC_TSF_LOAD_TRIGGER, slot);
}

uint32_t whalGetBeaconInterval(whal_mac_ctx* mac, uint32_t slot) {
  // Answers from the record, not from a register, so it works while access is refused.
  return slot < WHAL_TSF_SLOTS ? state(mac).tsf[slot].interval : 0;
}

// ---- beacon timers -------------------------------------------------------------------------

void whalSetBeaconTimers(whal_mac_ctx* mac, uint32_t slot, const whal_bcn_timer_params* p) {
  if (slot >= WHAL_TSF_SLOTS) return;
  whal_beacon_state& s = state(mac);
  // Disable the slot and select it.
  const uint32_t ctrl = read_ctrl(mac) & ~(slot_enable(slot) | CTRL_ALERT_EN | CTRL_SELF_CLEAR);
  // Slot and alert go off before their times change, so a half-written 64-bit TBTT cannot fire.
  // The other slot's enable is not among the cleared bits.
  whal_wr(mac->mac_regs + MAC_TIMER_CTRL, ctrl);
  const uint32_t sel_now = whal_reg_access_allowed() ? whal_reg_read(mac->mac_regs + MAC_SLOT_SELECT) : s.slot_select;
  // Keeps the low byte and replaces bit 1 alone: 0x05 becomes 0x07 for slot 1 and stays 0x05 for
  // slot 0. The result fits the 8-bit `slot_select`.
  const uint32_t sel = (sel_now & 0xff & ~SELECT_SLOT1) | (slot ? (uint32_t)SELECT_SLOT1 : 0u);
  whal_wr(mac->mac_regs + MAC_SLOT_SELECT, sel);
  // The alert and the slot's TBTT.
  const uint64_t tbtt = (uint64_t)p->tbtt_hi << 32 | p->tbtt_lo;
  // The subtraction is done on 64 bits so that a borrow reaches the high word: TBTT 0x100000010
  // with a lead of 0x20 gives 0xfffffff0. The lead must not exceed the TBTT, or the alert time
  // wraps to a huge value.
  write_pair(mac->mac_regs + MAC_ALERT_LO, tbtt - p->alert_lead);
  const uint32_t slot_regs = mac->mac_regs + MAC_TBTT0_LO + REG_SLOT_STRIDE * slot;
  write_pair(slot_regs, tbtt);
  whal_wr(slot_regs + (MAC_PERIOD0 - MAC_TBTT0_LO), p->period);
  whal_wr(slot_regs + (MAC_EXTRA0 - MAC_TBTT0_LO), p->extra);
  // The alert, common period and common extra registers have no slot offset, so they hold the
  // values of the slot last programmed through this method.
  whal_wr(mac->mac_regs + MAC_COMMON_PERIOD, p->period);
  whal_wr(mac->mac_regs + MAC_COMMON_EXTRA, p->extra);
  // Tell coexistence whether the slot waits for the beacon.
  whalSetCoexWaitBeaconStatus(mac, slot, p->wait ? 0 : 1);
  // Program the clock ratio, then enable the slot and its alert.
  const uint32_t with_ratio = (ctrl & CTRL_LOW) | s.clock_ratio << CTRL_RATIO_SHIFT;
  // Carries the ratio while the slot is still disabled; the enable follows in a write of its own.
  // The default ratio of 100 lands at bit 12 as 0x64000.
  whal_wr(mac->mac_regs + MAC_TIMER_CTRL, with_ratio);
  const uint32_t on = (with_ratio & ~CTRL_SELF_CLEAR) | slot_enable(slot) | CTRL_ALERT_EN;
  whal_wr(mac->mac_regs + MAC_TIMER_CTRL, on);
  // Keep the slot's control, selection and timing.
  s.ctrl = on;
  s.slot_select = (uint8_t)sel;
  s.tsf[slot].interval = p->period;
  s.tsf[slot].extra = p->extra;
}

void whalSetStaBeaconTimers(whal_mac_ctx* mac, uint32_t slot, const whal_sta_bcn_config* c) {
  // Both checks run before the slot test, so a zero interval asserts for any slot number. This one
  // also protects the modulo below from a zero divisor.
  A_ASSERT_LINE(c->interval != 0, STA_INTERVAL_LINE);
  uint32_t period = c->interval;
  // A DTIM period up to the interval, zero included, leaves the interval as the period. An
  // interval of 102400 with a DTIM period of 307200 leaves no remainder, and the timer runs once
  // per three beacons.
  if (c->dtim_period > c->interval) {
    A_ASSERT_LINE(c->dtim_period % c->interval == 0, STA_DTIM_LINE);
    period = c->dtim_period;
  }
  if (slot >= WHAL_TSF_SLOTS) return;
  whal_beacon_state& s = state(mac);
  const uint32_t type = s.tsf[slot].type;
  // Type 4 goes back to the plain interval and type 3 takes the caller's listen period; other
  // types keep the choice made above.
  if (type == 4)
    period = c->interval;
  else if (type == 3)
    period = c->listen_period;
  // An interval above 1023999 overrides the DTIM and listen choices for all slot types.
  if (c->interval > STA_PERIOD_MAX) period = c->interval;
  uint32_t bmiss = c->bmiss_count;
  if (s.track[slot].flags & 2) {
    // Each full 1024000 microseconds of period adds one to the factor, since 1024000 >> 13 is 125.
    // A period of 2048000 gives 250 / 125 + 1 = 3, so a count of 20 becomes 60 and is cut to 50.
    // Without flag bit 1 the count is used as given, with no cap.
    bmiss *= (period >> 13) / 125 + 1;
    if (bmiss > BMISS_COUNT_CAP) bmiss = BMISS_COUNT_CAP;
  }
  const uint32_t en = slot_enable(slot);
  // Unlike in `whalSetBeaconTimers`, the alert enable is not among the bits cleared here.
  const uint32_t ctrl = read_ctrl(mac) & ~(en | CTRL_SELF_CLEAR);
  whal_wr(mac->mac_regs + MAC_TIMER_CTRL, ctrl);
  const uint32_t slot_regs = mac->mac_regs + MAC_TBTT0_LO + REG_SLOT_STRIDE * slot;
  write_pair(slot_regs, (uint64_t)c->tbtt_hi << 32 | c->tbtt_lo);
  whal_wr(slot_regs + (MAC_PERIOD0 - MAC_TBTT0_LO), period);
  whal_wr(slot_regs + (MAC_EXTRA0 - MAC_TBTT0_LO), 0);
  // `CTRL_LOW` drops the old ratio before the recorded one is merged in; an OR over the old bits
  // would mix the two. Ratio and enable go out in one write.
  const uint32_t on = (ctrl & (CTRL_LOW & ~CTRL_SELF_CLEAR)) | en | s.clock_ratio << CTRL_RATIO_SHIFT;
  whal_wr(mac->mac_regs + MAC_TIMER_CTRL, on);
  // The beacon-miss count sits in the configuration's wide field.
  if (slot == 0) whalSetBeaconCfgReg(mac, c->cfg_value, type == 1 ? 0 : bmiss);
  // The slot's wait bit is set for all types; the stop calls clear it again.
  whalSetCoexWaitBeaconStatus(mac, slot, 1);
  whal_wr(mac->mac_regs + MAC_BCN_TIMER_MODE, whal_hw_version == HW_VERSION_NO_TIMER_MODE ? 0u : (uint32_t)BCN_TIMER_MODE);
  s.ctrl = on;
  s.tsf[slot].interval = period;
}

void whalStopBeaconTimers(whal_mac_ctx* mac, uint32_t slot) { stop_timers(mac, slot, 0); }
void whalStopBeaconHw(whal_mac_ctx* mac, uint32_t slot) { stop_timers(mac, slot, CTRL_ALERT_EN); }

void whalSetBeaconSlotType(whal_mac_ctx* mac, uint32_t slot, uint32_t type) {
  if (slot >= WHAL_TSF_SLOTS) return;
  // Changes the record alone. `whalSetStaBeaconTimers` reads the type when it picks the period, so
  // a new type takes effect at its next call and not on a running timer.
  state(mac).tsf[slot].type = (uint16_t)type;
  state(mac).tsf[slot].word = 0;
}

void whalSetBeaconCfgReg(whal_mac_ctx* mac, uint32_t first, uint32_t second) {
  whal_beacon_state& s = state(mac);
  s.cfg_first = first;
  s.cfg_second = second;
  whal_wr_keep(mac->mac_regs + MAC_BCN_CFG, ~(MAC_BCN_CFG_FIRST.mask() | MAC_BCN_CFG_SECOND.mask()),
               MAC_BCN_CFG_FIRST.make(first) | MAC_BCN_CFG_SECOND.make(second));
}

// ---- coexistence and TSF options ------------------------------------------------------------

void whalSetCoexWaitBeaconStatus(whal_mac_ctx* mac, uint32_t slot, uint32_t value) {
  A_ASSERT_LINE(slot <= 1, COEX_SLOT_LINE);
  whal_beacon_state& s = state(mac);
  // Any non-zero `value` sets the slot's bit: with slot 0 already waiting (1), slot 1 and a value
  // of 5 give 3. The other slot's bit must survive, because both are programmed together.
  s.coex_wait = (s.coex_wait & ~(1u << slot)) | (value ? 1u << slot : 0);
  whalApplyCoexWaitBeaconStatus(mac);
}

void whalApplyCoexWaitBeaconStatus(whal_mac_ctx* mac) {
  // A refused write loses nothing: `coex_wait` is already updated, and the restore calls this
  // method again.
  if (!whal_reg_access_allowed()) return;
  const uint32_t r = mac->mac_regs + MAC_COEX_BCN;
  const uint32_t v = whal_reg_read(r) & ~(COEX_CLEAR | COEX_WAIT_BITS);
  // Both wait bits go high, then low, then to the recorded state, so they move even when the
  // status is unchanged. A record of 2 (slot 1 alone) ends as 0x40000. Bit 16, which
  // `whalConfigTsf` owns as option 4, is carried through from the single read above.
  whal_wr(r, v | COEX_WAIT_BITS);
  whal_wr(r, v);
  whal_wr(r, v | (state(mac).coex_wait & 3) << COEX_WAIT_SHIFT);
}

void whalConfigTsf(whal_mac_ctx* mac, uint32_t option, uint32_t value) {
  whal_beacon_state& s = state(mac);
  // Options 1 to 3 are fields of one register. Option 4 is a single bit in the coexistence
  // register, so only bit 0 of its value is programmed, although the record keeps the low byte.
  // Other option numbers change neither record nor register.
  switch (option) {
    case 1:
      s.tsf_opt[0] = (uint8_t)value;
      whal_wr_field(mac->mac_regs + MAC_TSF_OPTIONS, MAC_TSF_OPTION_1, value);
      break;
    case 2:
      s.tsf_opt[1] = (uint8_t)value;
      whal_wr_field(mac->mac_regs + MAC_TSF_OPTIONS, MAC_TSF_OPTION_2, value);
      break;
    case 3:
      s.tsf_opt[2] = (uint8_t)value;
      whal_wr_field(mac->mac_regs + MAC_TSF_OPTIONS, MAC_TSF_OPTION_3, value);
      break;
    case 4:
      s.opt4 = (uint8_t)value;
      whal_wr_keep(mac->mac_regs + MAC_COEX_BCN, ~COEX_OPT4, value & 1 ? (uint32_t)COEX_OPT4 : 0u);
      break;
    default:
      break;
  }
}

// ---- beacon tracking ---------------------------------------------------------------------------

void whalSetBmissThreshold(whal_mac_ctx* mac, uint32_t slot, uint32_t value, uint32_t mode) {
  if (slot >= WHAL_BCN_TRACK_SLOTS) return;
  whal_bcn_track_slot& t = state(mac).track[slot];
  t.bmiss_value = value;
  t.bmiss_mode = mode;
  // Slots 1 to 3 end here with just the record updated.
  if (slot != 0) return;
  if (mode == 1) {
    // Mode 1 replaces the whole register with a 14-bit time and the enable: 0x4005 is programmed
    // as 0x80000005, while the record keeps 0x4005. Other modes clear the enable, keep the time
    // bits and load the threshold field instead.
    whal_wr(mac->mac_regs + MAC_BMISS_TIME, (value & 0x3fff) | BMISS_TIME_EN);
  } else {
    whal_wr_keep(mac->mac_regs + MAC_BMISS_TIME, ~BMISS_TIME_EN, 0);
    whal_wr_field(mac->mac_regs + MAC_RSSI_THRESH, MAC_RSSI_THRESH_BMISS, value);
  }
}

void whalResetBeaconRssiSlot(whal_mac_ctx* mac, uint32_t slot) {
  if (slot >= WHAL_TSF_SLOTS) return;
  const uint32_t r = mac->mac_regs + (slot ? MAC_RSSI_CTRL1 : MAC_RSSI_THRESH);
  // Raises the reset bit and drops it again. The keep mask matters because the same registers hold
  // the settings of `whalConfigBeaconRssi`.
  whal_wr_keep(r, ~RSSI_RESET, RSSI_RESET);
  whal_wr_keep(r, ~RSSI_RESET, 0);
}

void whalConfigBeaconRssi(whal_mac_ctx* mac, uint32_t slot, uint32_t averaging, uint32_t a, uint32_t b) {
  if (slot >= WHAL_BCN_TRACK_SLOTS) return;
  whal_bcn_track_slot& t = state(mac).track[slot];
  t.rssi_avg = (uint8_t)averaging;
  t.rssi_a = (uint16_t)a;
  t.rssi_b = (uint8_t)b;
  if (slot == 0)
    whal_wr_keep(mac->mac_regs + MAC_RSSI_THRESH, ~(MAC_RSSI_THRESH_A.mask() | MAC_RSSI_THRESH_B.mask()),
                 MAC_RSSI_THRESH_A.make(a) | MAC_RSSI_THRESH_B.make(b));
  if (slot == 1)
    whal_wr_keep(mac->mac_regs + MAC_RSSI_CTRL1, ~(MAC_RSSI_CTRL1_A.mask() | MAC_RSSI_CTRL1_B.mask()),
                 MAC_RSSI_CTRL1_A.make(a) | MAC_RSSI_CTRL1_B.make(b));
  // The averaging field is common to the slots: a call for slot 2 or 3 writes it too, and the last
  // call wins.
  whal_wr_field(mac->mac_regs + MAC_RSSI_THRESH, MAC_RSSI_THRESH_AVERAGING, averaging);
}

void whalSetBRssi(whal_mac_ctx* mac, uint32_t slot, uint32_t value) {
  // The keep mask in each branch holds just the other slot's field, so register bits outside the
  // two fields are written as zero. The shift turns a whole number into the fixed-point form that
  // `whalGetAvgBeaconRssi` converts back.
  A_ASSERT_LINE(slot <= 1, BRSSI_SLOT_LINE);
  if (slot == 0)
    whal_wr_keep(mac->mac_regs + MAC_RSSI_AVG, MAC_RSSI_AVG_1.mask(), MAC_RSSI_AVG_0.make(value << MAC_RSSI_AVG_FRACTION_BITS));
  else
    whal_wr_keep(mac->mac_regs + MAC_RSSI_AVG, MAC_RSSI_AVG_0.mask(), MAC_RSSI_AVG_1.make(value << MAC_RSSI_AVG_FRACTION_BITS));
}

uint32_t whalGetAvgBeaconRssi(whal_mac_ctx* mac, uint32_t slot) {
  if (slot >= WHAL_TSF_SLOTS || !whal_reg_access_allowed()) return 0;
  const uint32_t v = whal_reg_read(mac->mac_regs + MAC_RSSI_AVG);
  // An invalid average, a slot above 1 and refused access all give 0, so a caller cannot tell them
  // apart.
  if (v & RSSI_AVG_INVALID) return 0;
  const uint32_t field = slot ? MAC_RSSI_AVG_1.get(v) : MAC_RSSI_AVG_0.get(v);
  // Rounds to the nearest whole number with the top one of four fraction bits: 0x1f8 gives 0x1f +
  // 1 = 0x20, and 0x1f7 gives 0x1f.
  return ((field >> 4) + (field >> 3 & 1)) & 0xff;
}

// ---- power-management timers ------------------------------------------------------------------

void whalSetHwDtimTimer(whal_mac_ctx* mac, uint32_t value, uint32_t period) {
  whal_beacon_state& s = state(mac);
  s.dtim_value = value;
  s.dtim_period = period;
  whal_wr(mac->mac_regs + MAC_DTIM_TIMER, MAC_DTIM_TIMER_PERIOD.make(period) | MAC_DTIM_TIMER_VALUE.make(value));
  const uint32_t r = mac->mac_regs + MAC_DTIM_CTRL;
  // Three read-modify-writes, each building on the one before: `MAC_DTIM_CTRL_B30` is set first,
  // and the masks of the later two keep it set.
  whal_wr_keep(r, ~MAC_DTIM_CTRL_B30.mask(), MAC_DTIM_CTRL_B30.mask());
  whal_wr_keep(r, 0x7ffffc00, MAC_DTIM_CTRL_COUNT.make(5));
  whal_wr_keep(r, 0x0ffc0000 | MAC_DTIM_CTRL_B30.mask(), MAC_DTIM_CTRL_B24.mask());
}

void whalSetSleepTimerParams(whal_mac_ctx* mac, uint32_t value, uint32_t period) {
  whal_beacon_state& s = state(mac);
  s.sleep_value = value;
  s.sleep_period = period;
  // The register counts in units of 128 and the division drops the rest: 1000 becomes 7, which
  // stands for 896. The record keeps the full 1000 for `whalGetSleepTimerValue`.
  whal_wr(mac->mac_regs + MAC_SLEEP_TIMER,
          MAC_SLEEP_TIMER_VALUE.make(value / 128) | MAC_SLEEP_TIMER_PERIOD.make(period));
}

uint32_t whalGetSleepTimerValue(whal_mac_ctx* mac) {
  const whal_beacon_state& s = state(mac);
  // The 10-bit field scales the recorded period: value 1000, period 100 and field 3 give 1300.
  // With access refused the fixed field 751 gives 76100.
  const uint32_t field = whal_reg_access_allowed() ? whal_reg_read(mac->mac_regs + MAC_DTIM_CTRL) & 0x3ff
                                                   : (uint32_t)SLEEP_FIELD_BLOCKED;
  return s.sleep_value + field * s.sleep_period;
}

// ---- beacon statistics -----------------------------------------------------------------------------

void whalSetBcnStatsCtrl(uint32_t mac_id, uint32_t mac_regs, uint32_t value) {
  // The record alone holds the enable; the register write clears the top byte of entry 0's
  // register whatever `value` is.
  g_whal_beacon_state[mac_id & 1].stats_enable = value;
  whal_wr_keep(mac_regs + MAC_STATS_ENTRY0, 0x00ffffff, 0);
}

void whalSetBcnStatsEntry(whal_mac_ctx* mac, uint32_t index, uint32_t a, uint32_t b) {
  if (index >= WHAL_BCN_STATS_ENTRIES) return;
  // Recorded also while statistics are off. Entry 0 shares its register with bits 30 and 31, hence
  // its keep mask; entries 1 to 7 own whole words, the last at `MAC_STATS_ENTRY1` + 24.
  state(mac).stats[index] = {(uint16_t)a, (uint8_t)b};
  if (index == 0)
    whal_wr_keep(mac->mac_regs + MAC_STATS_ENTRY0, 0xc0000000, MAC_STATS_ENTRY0_B.make(b) | MAC_STATS_ENTRY_A.make(a));
  else
    whal_wr(mac->mac_regs + MAC_STATS_ENTRY1 + 4 * (index - 1), MAC_STATS_ENTRY_B.make(b) | MAC_STATS_ENTRY_A.make(a));
}

void whalConfigBcnStats(whal_mac_ctx* mac, const uint32_t cfg[2]) {
  whal_beacon_state& s = state(mac);
  // A value above 3 leaves the earlier setting in place, which also keeps the shift by 4 - a
  // positive. Settings made while statistics are off are recorded but not programmed, so enable
  // first.
  if (cfg[0] <= 3) s.stats_a = cfg[0];
  if (cfg[1] <= 3) s.stats_b = cfg[1];
  if (!s.stats_enable) return;
  const uint32_t a = s.stats_a, b = s.stats_b;
  // With a = 1 and b = 2 the low field is (32 << 2) >> 3 = 16 and the upper one 0x40, together
  // 0x00400010. The kept bits, 8 to 15 and 24 to 31, are the ones `whal_wmac_get_bcn_stats`
  // reports.
  whal_wr_keep(mac->mac_regs + MAC_STATS_PARAMS, ~0x00ff00ffu,
             (((32u << b) >> (4 - a)) & 0xff) | ((0x200000u << a) & 0xff0000));
  const uint32_t r = mac->mac_regs + MAC_STATS_CTRL;
  // Bit 3 is set, then `a` goes into bits 0 and 1, then bit 2 is set. The register ends as 0xc |
  // a, so 0xd for a = 1.
  whal_wr_keep(r, 0x7, 0x8);
  whal_wr_keep(r, 0xc, a & 3);
  whal_wr_keep(r, 0xb, 0x4);
}

uint32_t whal_wmac_get_bcn_stats(whal_mac_ctx* mac, whal_bcn_stats* out) {
  // `out` stays untouched on this path; check the result before using the record.
  if (!state(mac).stats_enable) return WHAL_BCN_STATS_OFF;
  out->count = whal_rd(mac->mac_regs + MAC_BCN_CNT);
  const uint32_t p = whal_rd(mac->mac_regs + MAC_STATS_PARAMS);
  out->byte_hi = (uint8_t)(p >> 24);
  out->byte_mid = (uint8_t)(p >> 8);
  for (uint32_t i = 0; i < 8; ++i) out->counters[i] = whal_rd(mac->mac_regs + MAC_STATS_COUNTERS + 4 * i);
  return 0;
}

// ---- the reset's share ------------------------------------------------------------------------------

void whal_beacon_reset_save(whal_mac_ctx* mac) {
  // The six pairs the reset keeps: positions in whal_bcn_timer_regs.
  static constexpr uint32_t kSaved[WHAL_BCN_SAVED_PAIRS] = {0, 1, 2, 5, 6, 7};
  whal_beacon_state& s = state(mac);
  // Positions 3, 4, 8 and 9 are not captured; their entries keep what the record holds, zero after
  // initialisation. Access is tested for each pair, and a refused read stores the blocked marker
  // instead.
  for (uint32_t i : kSaved) {
    const uint32_t lo = mac->mac_regs + whal_bcn_timer_regs[i];
    s.timers[i] = whal_reg_access_allowed() ? read_pair(lo) : WHAL_BCN_PAIR_BLOCKED;
  }
  // Follows the captures and leaves `s.ctrl` alone, so the restore can bring back the enables this
  // write turns off.
  whal_wr(mac->mac_regs + MAC_TIMER_CTRL, 0);
}

void whal_beacon_reset_restore(whal_mac_ctx* mac, uint32_t cold) {
  // Has to come first, because the rest of the method reads this record. It also wipes the pairs
  // just saved, so a cold reset writes zeros to the timers.
  if (cold) whal_beacon_state_reinit(mac->mac_id);
  whal_beacon_state& s = state(mac);
  for (uint32_t i = 0; i < WHAL_BCN_TIMER_PAIRS; ++i) write_pair(mac->mac_regs + whal_bcn_timer_regs[i], s.timers[i]);
  for (uint32_t slot = 0; slot < WHAL_TSF_SLOTS; ++slot) {
    const whal_bcn_track_slot& t = s.track[slot];
    whalConfigBeaconRssi(mac, slot, t.rssi_avg, t.rssi_a, t.rssi_b);
  }
  whalSetBmissThreshold(mac, 0, s.track[0].bmiss_value, s.track[0].bmiss_mode);
  whal_wr(mac->mac_regs + MAC_SLOT_SELECT, s.slot_select);
  const uint8_t opt[4] = {s.tsf_opt[2], s.tsf_opt[1], s.tsf_opt[0], s.opt4};
  const uint32_t opt_ids[4] = {3, 2, 1, 4};
  for (uint32_t i = 0; i < 4; ++i) whalConfigTsf(mac, opt_ids[i], opt[i]);
  // This word can carry the slot enables, so it follows the timer pairs and the slot selection;
  // any earlier, a slot could run on values not yet restored.
  whal_wr(mac->mac_regs + MAC_TIMER_CTRL, s.ctrl);
  whalSetHwDtimTimer(mac, s.dtim_value, s.dtim_period);
  whalSetSleepTimerParams(mac, s.sleep_value, s.sleep_period);
  // Must precede the entries: it clears the top byte of entry 0's register, and part of that byte
  // belongs to the entry.
  whalSetBcnStatsCtrl(mac->mac_id, mac->mac_regs, s.stats_enable);
  if (s.stats_enable) {
    const whal_bcn_stats_entry kept[WHAL_BCN_STATS_ENTRIES] = {s.stats[0], s.stats[1], s.stats[2], s.stats[3],
                                                              s.stats[4], s.stats[5], s.stats[6], s.stats[7]};
    for (uint32_t i = 0; i < WHAL_BCN_STATS_ENTRIES; ++i) whalSetBcnStatsEntry(mac, i, kept[i].a, kept[i].b);
  }
  whalSetBeaconCfgReg(mac, s.cfg_first, s.cfg_second);
  const uint32_t params[2] = {s.stats_a, s.stats_b};
  // Relies on `stats_enable` being in the record; with statistics off this call only stores the
  // same two values again.
  whalConfigBcnStats(mac, params);
  whal_wr(mac->mac_regs + MAC_HWSCH_BCN_WORD, s.hwsch_word);
  whalApplyCoexWaitBeaconStatus(mac);
}
