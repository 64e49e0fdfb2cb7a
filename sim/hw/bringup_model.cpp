// The bring-up model: what the WLAN subsystem answers while the platform
// brings it out of reset, powers it, starts its clocks and checks it.
//
//   0x20008 bit 3     core out of reset, unless asleep (a write of bit 0 to the
//                     sleep/wake control word 0x22060 puts it to sleep, bit 1
//                     wakes it); the copy engines' registers do not survive
//                     the sleep
//   0x22068 bit 23    the core reached sleep (only while asleep)
//   0x294088/0x29408C the ready signatures
//   0x1d0000          PLL mode: lock bit (31, or 16 on hardware major 7) once
//                     bypass, reset and output control are all set, from the
//                     configured enable attempt on
//   0x800e0           WSI command: bit 31 (in progress) clear; bits 16-24 read
//                     0x100 (interface idle)
//   0x800e4 bit 25    WSI synchronised
//   0x800f8           XO type 2 with its clock-select valid bit (preset)
//   0xA5650000 bit 0  reads back as written
//   0x80120           bits 26 and 27 follow a request in bit 16
//   RFACTRL arbiter   bit 0 of +0x60 of both channels reads clear
//   GDSC status       bit 31 set while the domain's bit 0 is clear
//   0x183808 bit 3    the activity monitor's restart: set after being clear,
//                     it zeroes the five 16-bit counters of each MAC
//                     (0x183940 + 20i, 0x1839A4 + 20i), which tests set
//   0x80000           the hardware version word (preset)
//   core power domain the CSS model (sim_css.h): the GDSC's collapse, the
//                     connectivity subsystem's sleep and wake, the wake-up
//                     status bit 8 and interrupt line 25
#include <array>

#include "hw/hw_internal.h"
#include "core/sim_core.h"
#include "core/sim_intr.h"
#include "hw/sim_css.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "plat_timer.h"

namespace sim::hw {
namespace {
struct AnswerState {
  bool on = true;
  uint64_t after = 0;
  uint64_t reads = 0;
};

// The core power domain.
struct Css {
  enum class Torq { Stored, Asleep, Awake } torq = Torq::Stored;
  bool down = false;
  bool wake_pending = false;
  bool power_up_done = true;
  bool busy = false;
  uint32_t conn_state = 0;
  uint64_t wake_delay_us = 0;
  uint64_t wake_due = 0;
  uint64_t power_downs = 0, down_since = 0, down_ticks = 0;
  uint64_t wake_requests = 0, wake_irqs = 0, host_wakes = 0;
};

struct Model {
  std::array<AnswerState, (size_t)Answer::Count> answers;
  Css css;
  bool asleep = false;
  bool sr_request = false;
  uint32_t lock_attempt = 1;
  uint32_t attempts = 0;
};

Model& model() {
  static auto* m = new Model();
  return *m;
}

// Counts a read of the answer's register and tells whether it is given.
bool given(Answer a) {
  AnswerState& s = model().answers[(size_t)a];
  ++s.reads;
  return s.on && s.reads > s.after;
}

uint32_t set_if(uint32_t v, uint32_t bits, bool on) { return on ? v | bits : v & ~bits; }

// ---- the core power domain ----------------------------------------------------
timer_type g_css_wake_timer;

// The subsystem answers a wake request: awake and ready, power-up done,
// line 25.
void css_wake_answer() {
  Css& c = model().css;
  if (!c.wake_pending) return;
  c.wake_pending = false;
  c.torq = Css::Torq::Awake;
  if (c.power_up_done) detail::window_or(css::kWakeStatus, css::kPowerUpDone);
  ++c.wake_irqs;
  sim::intr_fire_async(css::kWakeIntr);
}
void css_wake_timer_fn(timer_cb_data_type) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  css_wake_answer();
}
void css_wake_request() {
  Css& c = model().css;
  ++c.wake_requests;
  if (c.torq != Css::Torq::Asleep || c.wake_pending) return;
  c.wake_pending = true;
  c.wake_due = sim::clock_ticks() + sim::us_to_ticks(c.wake_delay_us);
  if (!c.wake_delay_us) {
    css_wake_answer();
    return;
  }
  // A firmware that busy-waits moves the clock without firing timers: a
  // read of the subsystem's words at or after the due time answers too.
  timer_set_64(&g_css_wake_timer, c.wake_delay_us, 0, T_USEC);
}
// The delayed answer, when its time has come.
void css_wake_due() {
  Css& c = model().css;
  if (c.wake_pending && (int64_t)(sim::clock_ticks() - c.wake_due) >= 0) css_wake_answer();
}
void css_gdsc_write(uint32_t old, uint32_t v) {
  Css& c = model().css;
  const uint64_t now = sim::clock_ticks();
  if ((v & 1u) && !(old & 1u) && !c.down) {
    c.down = true;
    ++c.power_downs;
    c.down_since = now;
    c.torq = Css::Torq::Asleep;
  } else if (!(v & 1u) && (old & 1u) && c.down) {
    c.down = false;
    if (now > c.down_since) c.down_ticks += now - c.down_since;
  }
}
bool css_torq_asleep() {
  css_wake_due();
  return model().css.torq == Css::Torq::Asleep;
}

constexpr uint32_t kAmCtrl = 0x183808, kAmPulse = 1u << 3, kAmCounters[2] = {0x183940, 0x1839A4};
constexpr uint32_t kStateReg = 0x20008, kSrCtl = 0x22060, kPmmSrLsb = 0x22068;
constexpr uint32_t kSig0 = 0x294088, kSig1 = 0x29408C, kPllMode = 0x1d0000;
constexpr uint32_t kWsiCmd = 0x800e0, kWsimCtl = 0x800e4, kSysStat1 = 0x800f8;
constexpr uint32_t kHwVersion = 0x80000, kSrReq = 0x80120;
constexpr uint64_t kAonCfg = 0xA5650000u;
constexpr uint32_t kGdsc[] = {0x1d7098, 0x1d70a4, 0x1d70c8};
constexpr uint32_t kArb[] = {0x2c0060, 0x2c1060};
constexpr uint32_t kConnReady = 0x22070, kConnReadyBits = 0xC, kConnStateCode = 0x1FFF, kWakeRegBit = 0x10000;
constexpr uint32_t kDefaultVersion = 0x40670000u;
// The RF bus's indirect command registers of each block: index (+0x60,
// whose bit 0 is the arbiter's status), value (+0x64), go (+0x68).
constexpr uint32_t kBusIndex = 0x60, kBusValue = 0x64, kBusGo = 0x68, kBusCmdBytes = 12;
std::vector<phy::RfBusCmd>& rfbus_log() {
  static auto* v = new std::vector<phy::RfBusCmd>();
  return *v;
}
}  // namespace

namespace detail {
void bringup_install() {
  model() = Model();
  poke(win(kHwVersion), kDefaultVersion);
  poke(win(kSysStat1), 0x06);

  bus_hook(win(kStateReg), 4,
           [](uint64_t, uint32_t v) {
             return set_if(v, 1u << 3, !model().asleep && !css_torq_asleep() && given(Answer::WrapperUp));
           },
           nullptr);
  bus_hook(win(kSrCtl), 4, [](uint64_t, uint32_t v) { return model().css.busy ? v | 1u : v; },
           [](uint64_t, uint32_t, uint32_t v) {
    if (v & 1u) {
      // Asleep, the core loses its copy engines' state.
      model().asleep = true;
      ce_power_on_reset();
    }
    if (v & 2u) model().asleep = false;
    return v;
  });
  bus_hook(win(kPmmSrLsb), 4,
           [](uint64_t, uint32_t v) {
             v = set_if(v, 1u << 23, model().asleep && given(Answer::WrapperDown));
             const uint32_t code = model().css.conn_state;
             return code ? (v & ~kConnStateCode) | (code & kConnStateCode) : v;
           },
           nullptr);
  bus_hook(win(kConnReady), 4,
           [](uint64_t, uint32_t v) {
             css_wake_due();
             switch (model().css.torq) {
               case Css::Torq::Asleep: return v & ~kConnReadyBits;
               case Css::Torq::Awake: return v | kConnReadyBits;
               default: return v;
             }
           },
           nullptr);
  bus_hook(css::kWakeReg, 4, nullptr, [](uint64_t, uint32_t, uint32_t v) {
    if (v & kWakeRegBit) css_wake_request();
    return v;
  });
  if (g_css_wake_timer.magic) (void)timer_clr_64(&g_css_wake_timer, T_USEC);
  timer_def_osal(&g_css_wake_timer, nullptr, TIMER_FUNC1_CB_TYPE, (void*)css_wake_timer_fn, 0);
  bus_hook(win(kSig0), 4, [](uint64_t, uint32_t v) { return given(Answer::Signature) ? kSignature0 : v; }, nullptr);
  bus_hook(win(kSig1), 4, [](uint64_t, uint32_t v) { return given(Answer::Signature) ? kSignature1 : v; }, nullptr);
  bus_hook(
      win(kPllMode), 4,
      [](uint64_t, uint32_t v) {
        uint32_t major = peek(win(kHwVersion)) >> 16 & 0xfff;
        uint32_t lock_bit = major == 7 ? 1u << 16 : 1u << 31;
        Model& m = model();
        bool enabled = (v & 7u) == 7u;
        bool locked = enabled && m.lock_attempt && m.attempts >= m.lock_attempt && given(Answer::PllLock);
        return set_if(v & ~(1u << 31 | 1u << 16), lock_bit, locked);
      },
      [](uint64_t, uint32_t old, uint32_t v) {
        if ((v & 1u) && !(old & 1u)) ++model().attempts;
        return v & ~(1u << 31 | 1u << 16);
      });
  bus_hook(win(kWsiCmd), 4,
           [](uint64_t, uint32_t v) {
             v = set_if(v, 1u << 31, !given(Answer::WsiCmdDone));
             if (given(Answer::WsiRecovery)) v = (v & ~0x01ff0000u) | 0x01000000u;
             return v;
           },
           nullptr);
  bus_hook(win(kWsimCtl), 4, [](uint64_t, uint32_t v) { return set_if(v, 1u << 25, given(Answer::WsiSync)); }, nullptr);
  bus_hook(kAonCfg, 4, [](uint64_t, uint32_t v) { return set_if(v, 1u, (v & 1u) && given(Answer::AonBit0)); }, nullptr);
  bus_hook(
      win(kSrReq), 4,
      [](uint64_t, uint32_t v) {
        bool req = model().sr_request;
        v = set_if(v, 1u << 26, req && given(Answer::SrAck26));
        return set_if(v, 1u << 27, req && given(Answer::SrAck27));
      },
      [](uint64_t, uint32_t, uint32_t v) {
        model().sr_request = (v & (1u << 16)) != 0;
        return v;
      });
  bus_hook(win(kAmCtrl), 4, nullptr, [](uint64_t, uint32_t old, uint32_t v) {
    if ((v & kAmPulse) && !(old & kAmPulse))
      for (uint32_t base : kAmCounters)
        for (uint32_t i = 0; i < 5; ++i) poke(win(base + 20 * i), 0);
    return v;
  });
  rfbus_log().clear();
  for (uint32_t chain = 0; chain < 2; ++chain) {
    const uint32_t block = kArb[chain] - kBusIndex;
    bus_hook(
        win(kArb[chain]), kBusCmdBytes,
        [block](uint64_t addr, uint32_t v) {
          return addr == win(block + kBusIndex) ? set_if(v, 1u, !given(Answer::RfactrlArb)) : v;
        },
        [block, chain](uint64_t addr, uint32_t, uint32_t v) {
          if (addr == win(block + kBusGo) && (v & 1u))
            rfbus_log().push_back({chain, peek(win(block + kBusIndex)) >> 1 & 0xff, peek(win(block + kBusValue))});
          return v;
        });
  }
  for (uint32_t off : kGdsc)
    bus_hook(win(off), 4, [](uint64_t, uint32_t v) { return set_if(v, 1u << 31, !(v & 1u) && given(Answer::Gdsc)); },
             [off](uint64_t, uint32_t old, uint32_t v) {
               if (off == css::kGdsc) css_gdsc_write(old, v);
               return v;
             });
}
}  // namespace detail

std::vector<phy::RfBusCmd> phy::rfbus_commands() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return rfbus_log();
}

void answer(Answer a, bool on, uint64_t after_reads) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  (void)peek(0);  // makes sure the model is installed before it is changed
  AnswerState& s = model().answers[(size_t)a];
  s.on = on;
  s.after = after_reads;
  s.reads = 0;
}

void pll_lock_on_attempt(uint32_t attempt) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  (void)peek(0);
  model().lock_attempt = attempt;
}

uint32_t pll_enable_attempts() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return model().attempts;
}

void set_hw_version(uint32_t version) { poke(win(kHwVersion), version); }

namespace css {
namespace {
template <typename F>
auto with_css(F f) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  (void)peek(0);
  return f(model().css);
}
}  // namespace
bool down() { return with_css([](Css& c) { return c.down; }); }
uint64_t power_downs() { return with_css([](Css& c) { return c.power_downs; }); }
uint64_t down_us() {
  return with_css([](Css& c) {
    const uint64_t now = sim::clock_ticks();
    const uint64_t t = c.down_ticks + (c.down && now > c.down_since ? now - c.down_since : 0);
    return sim::ticks_to_us(t);
  });
}
uint64_t wake_requests() { return with_css([](Css& c) { return c.wake_requests; }); }
uint64_t wake_irqs() { return with_css([](Css& c) { return c.wake_irqs; }); }
void host_wake() {
  with_css([](Css& c) {
    if (!c.down || (detail::window_peek(kWakeStatus) & kHostWake)) return 0;
    detail::window_or(kWakeStatus, kHostWake);
    ++c.host_wakes;
    sim::intr_fire_async(kWakeIntr);
    return 0;
  });
}
uint64_t host_wakes() { return with_css([](Css& c) { return c.host_wakes; }); }
void set_wake_delay_us(uint64_t us) { with_css([us](Css& c) { c.wake_delay_us = us; return 0; }); }
void power_up_done(bool on) { with_css([on](Css& c) { c.power_up_done = on; return 0; }); }
void set_busy(bool busy) { with_css([busy](Css& c) { c.busy = busy; return 0; }); }
void set_conn_state(uint32_t code) { with_css([code](Css& c) { c.conn_state = code; return 0; }); }
}  // namespace css

}  // namespace sim::hw
