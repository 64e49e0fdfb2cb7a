// MAC model, reset and time layer: the MXI halt hand-shake of the engine
// quiesce, the TSF and global counters with their loads and high-word
// latch, the cycle counter, and the software beacon alert of the beacon
// timers (see sim_mac_reset.h).
#include "core/sim_core.h"
#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "mac_air.h"

namespace sim::hw::mac {
namespace {

constexpr uint32_t kMxiHalt = 0x1fc1c, kMxiHaltAck = 0x1fc20;
constexpr uint32_t kTimeStart = 0x1f858, kTimeEnd = 0x1f894;
constexpr uint32_t kTimerCtrl = 0x1f858, kLoad0 = 0x1f85c, kLoadTrigger = 0x1f86c, kSlotSelect = 0x1f870;
constexpr uint32_t kTsfLo[2] = {0x1f87c, 0x1f884};
constexpr uint32_t kGlobalLo = 0x1f88c;
constexpr uint32_t kTbttLo[2] = {0x1f7d8, 0x1f818};
constexpr uint32_t kPeriod[2] = {0x1f7e0, 0x1f820};
constexpr uint32_t kAlertLo = 0x1f7e8;
constexpr uint32_t kCycles = 0x11230, kCyclesPerUs = 120;
// The MIB cycle counters besides the cycle counter: medium busy (receive
// clear), the MAC's own transmit time and its time receiving frames
// addressed to it, all in MAC cycles.
constexpr uint32_t kBusy = 0x11240;
constexpr uint32_t kTxFrame = 0x1123c;
constexpr uint32_t kMyRxFrame = 0x123c0;
constexpr uint32_t kRssiAvg = 0x1203c;
constexpr uint32_t kPhyErrCount[2] = {0x1213c, 0x12148}, kPhyErrCountMask = 0xffffff;
constexpr uint32_t kSwbaSecondary = 7, kSwbaBit = 17;

struct Counter {
  int64_t offset = 0;     // value minus the clock's microseconds
  bool latched = false;
  uint32_t low = 0;
};
uint64_t now_us();
// A MAC cycle counter: counts `per_mille` of the MAC's cycles from the
// value last written (or poked).
struct CycleCounter {
  uint32_t base = 0;
  uint64_t at = 0;        // microseconds when it was written
  uint32_t stored = 0;    // the word the bus stored then (a poke changes it)
  uint32_t per_mille = 1000;
  uint32_t value() const { return (uint32_t)(base + (now_us() - at) * kCyclesPerUs * per_mille / 1000); }
  void set(uint32_t v) {
    base = v;
    at = now_us();
  }
  uint32_t read(uint32_t word) {
    if (word != stored) set(stored = word);  // set by a test: counts on from there
    return value();
  }
  uint32_t write(uint32_t v) {
    set(stored = v);
    return v;
  }
};
// The shares of one channel (MHz, per mille of the MAC's cycles): busy,
// own transmit and own receive; mhz 0: a free entry.
struct ChannelShare {
  uint32_t mhz = 0;
  uint32_t per_mille = 0;
  uint32_t tx_per_mille = 0;
  uint32_t rx_per_mille = 0;
};
constexpr uint32_t kChannelShares = 8;
struct Mac {
  bool withhold = false;
  uint64_t halts = 0;
  Counter tsf[2], global;
  CycleCounter cycles;
  CycleCounter busy{0, 0, 0, 0};  // the medium-busy counter: idle unless a test says
  CycleCounter tx_frame{0, 0, 0, 0};  // own transmit time: counts only on a channel with an own-traffic share
  CycleCounter my_rx{0, 0, 0, 0};     // own receive time likewise
  uint32_t busy_default = 0;      // the busy counter's share where no channel share applies
  ChannelShare shares[kChannelShares];
  uint64_t swba = 0;
};
struct Model {
  Mac mac[2];
};
Model& model() {
  static auto* m = new Model();
  return *m;
}

uint64_t now_us() { return sim::ticks_to_us(sim::clock_ticks()); }
uint32_t word(uint32_t mac, uint32_t off) { return detail::window_peek(kBlock[mac] + off); }
void set_word(uint32_t mac, uint32_t off, uint32_t v) { detail::window_poke(kBlock[mac] + off, v); }
uint64_t pair(uint32_t mac, uint32_t lo) { return (uint64_t)word(mac, lo + 4) << 32 | word(mac, lo); }
void set_pair(uint32_t mac, uint32_t lo, uint64_t v) {
  set_word(mac, lo, (uint32_t)v);
  set_word(mac, lo + 4, (uint32_t)(v >> 32));
}
uint64_t value(const Counter& c) { return (uint64_t)((int64_t)now_us() + c.offset); }

// Under the bus lock: steps the next TBTT of each slot whose timer runs
// (+0x1F858 bit 0 for slot 0, bit 4 for slot 1) once its TSF has passed it,
// and raises the alert of the selected slot when its TSF reached the alert
// time. The TBTT an alert announces stays the next TBTT until it passes:
// the alert handler compares it with the TBTT it expects.
uint32_t poll_alert(uint32_t m) {
  const uint32_t ctrl = word(m, kTimerCtrl);
  for (uint32_t s = 0; s < 2; ++s) {
    if (!(ctrl & (s ? 0x10u : 0x1u))) continue;
    const uint64_t now = value(model().mac[m].tsf[s]), period = word(m, kPeriod[s]), tbtt = pair(m, kTbttLo[s]);
    if (period && now >= tbtt) set_pair(m, kTbttLo[s], tbtt + ((now - tbtt) / period + 1) * period);
  }
  if (!(ctrl & 0x11) || !(ctrl & 0x2)) return 0;
  const uint32_t slot = word(m, kSlotSelect) >> 1 & 1;
  const uint64_t tsf_now = value(model().mac[m].tsf[slot]);
  const uint64_t period = word(m, kPeriod[slot]);
  const uint64_t tbtt = pair(m, kTbttLo[slot]);
  if (period && tsf_now >= tbtt) set_pair(m, kTbttLo[slot], tbtt + ((tsf_now - tbtt) / period + 1) * period);
  uint64_t alert = pair(m, kAlertLo);
  if (tsf_now < alert) return 0;
  // The alert steps past the present by whole periods.
  const uint64_t steps = period ? (tsf_now - alert) / period + 1 : 1;
  set_pair(m, kAlertLo, alert + steps * period);
  ++model().mac[m].swba;
  raise(m, kSwbaSecondary, kSwbaBit);
  return 1;
}

Counter* counter_of(uint32_t m, uint32_t off, bool& high) {
  Mac& s = model().mac[m];
  for (uint32_t slot = 0; slot < 2; ++slot) {
    if (off == kTsfLo[slot] || off == kTsfLo[slot] + 4) {
      high = off != kTsfLo[slot];
      return &s.tsf[slot];
    }
  }
  if (off == kGlobalLo || off == kGlobalLo + 4) {
    high = off != kGlobalLo;
    return &s.global;
  }
  return nullptr;
}

uint32_t time_read(uint32_t m, uint64_t addr, uint32_t stored) {
  const uint32_t off = (uint32_t)(addr - win(kBlock[m]));
  poll_alert(m);
  bool high = false;
  Counter* c = counter_of(m, off, high);
  if (!c) return stored;
  const uint64_t v = value(*c);
  if (high) {
    c->latched = true;
    c->low = (uint32_t)v;
    return (uint32_t)(v >> 32);
  }
  if (c->latched) {
    c->latched = false;
    return c->low;
  }
  return (uint32_t)v;
}

uint32_t time_write(uint32_t m, uint64_t addr, uint32_t value_written) {
  const uint32_t off = (uint32_t)(addr - win(kBlock[m]));
  set_word(m, off, value_written);
  if (off == kLoadTrigger && value_written < 2) {
    const uint64_t load = pair(m, kLoad0 + 8 * value_written);
    model().mac[m].tsf[value_written].offset = (int64_t)load - (int64_t)now_us();
  }
  poll_alert(m);
  return value_written;
}

// The share a channel counter of `mac` counts at now: the share `which`
// of the channel the PHY is tuned to, else `fallback`.
uint32_t share_now(const Mac& mm, uint32_t mac, uint32_t ChannelShare::*which, uint32_t fallback) {
  const uint32_t mhz = air::channel_mhz(mac);
  for (const ChannelShare& c : mm.shares)
    if (c.mhz && c.mhz == mhz) return c.*which;
  return fallback;
}
// A counter that follows the channel: what it counted since its last read
// is counted at the share of the channel it is read on (the readers look at
// it on arrival and before a leave, so a stretch on one channel counts at
// that channel's share).
uint32_t follow_channel(Mac& mm, CycleCounter& c, uint32_t stored, uint32_t ChannelShare::*which, uint32_t fallback) {
  if (stored != c.stored) c.set(c.stored = stored);  // set by a test: counts on from there
  const uint32_t mac = (uint32_t)(&mm - &model().mac[0]);
  const uint32_t r = share_now(mm, mac, which, fallback);
  if (r != c.per_mille) {
    c.set(c.value());
    c.per_mille = r;
  }
  return c.value();
}

void install_mac(uint32_t m) {
  const uint64_t base = win(kBlock[m]);
  bus_hook(base + kMxiHalt, 4, nullptr, [m](uint64_t, uint32_t, uint32_t v) {
    Mac& s = model().mac[m];
    if (v & 1) ++s.halts;
    const uint32_t ack = word(m, kMxiHaltAck);
    set_word(m, kMxiHaltAck, (v & 1) && !s.withhold ? ack | 1 : ack & ~1u);
    return v;
  });
  bus_hook(
      base + kTimeStart, kTimeEnd - kTimeStart, [m](uint64_t a, uint32_t st) { return time_read(m, a, st); },
      [m](uint64_t a, uint32_t, uint32_t v) { return time_write(m, a, v); });
  // A read of a next TBTT sees it stepped past the present.
  for (uint32_t s = 0; s < 2; ++s)
    bus_hook(base + kTbttLo[s], 8, [m](uint64_t a, uint32_t) {
      poll_alert(m);
      return word(m, (uint32_t)(a - win(kBlock[m])));
    }, nullptr);
  bus_hook(
      base + kCycles, 4, [m](uint64_t, uint32_t st) { return model().mac[m].cycles.read(st); },
      [m](uint64_t, uint32_t, uint32_t v) { return model().mac[m].cycles.write(v); });
  bus_hook(
      base + kBusy, 4,
      [m](uint64_t, uint32_t st) {
        Mac& mm = model().mac[m];
        return follow_channel(mm, mm.busy, st, &ChannelShare::per_mille, mm.busy_default);
      },
      [m](uint64_t, uint32_t, uint32_t v) { return model().mac[m].busy.write(v); });
  bus_hook(
      base + kTxFrame, 4,
      [m](uint64_t, uint32_t st) {
        Mac& mm = model().mac[m];
        return follow_channel(mm, mm.tx_frame, st, &ChannelShare::tx_per_mille, 0);
      },
      [m](uint64_t, uint32_t, uint32_t v) { return model().mac[m].tx_frame.write(v); });
  bus_hook(
      base + kMyRxFrame, 4,
      [m](uint64_t, uint32_t st) {
        Mac& mm = model().mac[m];
        return follow_channel(mm, mm.my_rx, st, &ChannelShare::rx_per_mille, 0);
      },
      [m](uint64_t, uint32_t, uint32_t v) { return model().mac[m].my_rx.write(v); });
}
}  // namespace

void install_reset_layer() {
  model() = Model();
  for (uint32_t m = 0; m < 2; ++m) install_mac(m);
}

void withhold_halt_ack(uint32_t mac, bool withhold) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (mac < 2) model().mac[mac].withhold = withhold;
}

uint64_t halt_requests(uint32_t mac) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return mac < 2 ? model().mac[mac].halts : 0;
}

void set_medium_busy(uint32_t mac, uint32_t per_mille) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (mac >= 2) return;
  Mac& mm = model().mac[mac];
  CycleCounter& c = mm.busy;
  c.set(c.value());
  mm.busy_default = c.per_mille = per_mille > 1000 ? 1000 : per_mille;
}

namespace {
// The channel's own entry, else the first free one (none left: nullptr).
ChannelShare* channel_share(Mac& mm, uint32_t mhz) {
  ChannelShare* slot = nullptr;
  for (ChannelShare& c : mm.shares)
    if (c.mhz == mhz) slot = &c;
  for (ChannelShare& c : mm.shares)
    if (!slot && !c.mhz) slot = &c;
  if (slot) slot->mhz = mhz;
  return slot;
}
uint32_t clamp_share(uint32_t per_mille) { return per_mille > 1000 ? 1000 : per_mille; }
}  // namespace

void set_channel_busy(uint32_t mac, uint32_t mhz, uint32_t per_mille) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (mac >= 2 || !mhz) return;
  if (ChannelShare* slot = channel_share(model().mac[mac], mhz)) slot->per_mille = clamp_share(per_mille);
}

void set_channel_own_traffic(uint32_t mac, uint32_t mhz, uint32_t tx_per_mille, uint32_t rx_per_mille) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (mac >= 2 || !mhz) return;
  Mac& mm = model().mac[mac];
  ChannelShare* slot = channel_share(mm, mhz);
  if (!slot) return;
  slot->tx_per_mille = clamp_share(tx_per_mille);
  slot->rx_per_mille = clamp_share(rx_per_mille);
  // On the channel the PHY is tuned to, the new shares count from now.
  if (air::channel_mhz(mac) == mhz) {
    for (CycleCounter* c : {&mm.tx_frame, &mm.my_rx}) c->set(c->value());
    mm.tx_frame.per_mille = slot->tx_per_mille;
    mm.my_rx.per_mille = slot->rx_per_mille;
  }
}

uint64_t tsf(uint32_t mac, uint32_t slot) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return mac < 2 && slot < 2 ? value(model().mac[mac].tsf[slot]) : 0;
}

void set_tsf(uint32_t mac, uint32_t slot, uint64_t v) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (mac < 2 && slot < 2) model().mac[mac].tsf[slot].offset = (int64_t)v - (int64_t)now_us();
}

uint32_t time_poll() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return poll_alert(0) + poll_alert(1);
}

uint64_t swba_count(uint32_t mac) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return mac < 2 ? model().mac[mac].swba : 0;
}

uint32_t tuned_mhz(uint32_t mac) {
  return air::channel_mhz(mac);
}

void set_beacon_rssi_avg(uint32_t mac, uint32_t v) {
  if (mac < 2) detail::window_poke(kBlock[mac] + kRssiAvg, v);
}

void set_phy_err_counts(uint32_t mac, uint32_t count1, uint32_t count2) {
  if (mac >= 2) return;
  detail::window_poke(kBlock[mac] + kPhyErrCount[0], count1 & kPhyErrCountMask);
  detail::window_poke(kBlock[mac] + kPhyErrCount[1], count2 & kPhyErrCountMask);
}

}  // namespace sim::hw::mac
