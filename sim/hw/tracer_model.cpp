// The hardware tracer model and the test-bus data registers (sim_tracer.h).
#include <mutex>

#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_tracer.h"

namespace sim::hw::tracer {
namespace {

// Models the tracer by hanging read and write callbacks on bus addresses. Write hooks record into
// one shared State or adjust the status register; read hooks compute their answer from that State
// or from another register at the moment of the read. install() sets all of this up, and the
// test-side functions then change or query the same State under the bus lock, which the hooks do
// not take themselves.
constexpr uint32_t kReadyReq = 0x250004, kStatus = 0x25006C, kReadyBit = 0x2;
constexpr uint32_t kMemIndex = 0x250024, kMemWord = 0x250040, kMemData = 0x250068;
constexpr uint32_t kFrames[8] = {0x2D2000, 0x2D4000, 0x2D5000, 0x2D6000, 0x2D7000, 0x2DC000, 0x2DD000, 0x2DE000};
constexpr uint32_t kLar = 0xFB0, kLsr = 0xFB4, kUnlock = 0xC5ACCE55;
constexpr uint32_t kMacBlocks[2] = {0x200000, 0x220000};
constexpr uint32_t kSwEvent = 0x11228;
// (select, data) of the MAC blocks' test-bus rows that echo their select.
constexpr std::pair<uint32_t, uint32_t> kMacEcho[] = {
    {0x16080, 0x16088}, {0x16080, 0x16084}, {0x10024, 0x10008}, {0x10024, 0x10004}, {0x1F01C, 0x1F024},
    {0x1F01C, 0x1F020}, {0x12160, 0x12164}, {0x1C018, 0x1C010}, {0x1B044, 0x1B040}, {0x108E8, 0x108E4},
    {0x10410, 0x10418}, {0x10410, 0x1040C}, {0x1D00C, 0x1D040}, {0x1D00C, 0x1D03C}, {0x1B254, 0x1B258},
    {0x1C454, 0x1C458},
};
constexpr uint32_t kPmmSel = 0x2F0800, kPmmA = 0x2F0074, kPmmB = 0x2F0070;

struct State {
  bool withhold = false;
  bool unlocked[8] = {};
  std::vector<std::pair<uint32_t, uint32_t>> trace;
  std::vector<uint32_t> events[2];
};
State& st() {
  static State s;
  return s;
}

}  // namespace

void install() {
  // Drops the loaded trace, recorded events, unlocks and the withhold setting, so a test has to
  // make its settings after a reset.
  st() = State{};
  bus_hook(win(kReadyReq), 4, nullptr, [](uint64_t, uint32_t, uint32_t v) {
    const uint32_t s = peek(win(kStatus));
    // Any value but 1 clears the bit, as does a withheld 1; other status bits survive: 0x5 becomes
    // 0x7 on a granted request.
    poke(win(kStatus), v == 1 && !st().withhold ? s | kReadyBit : s & ~kReadyBit);
    return v;
  });
  for (uint32_t i = 0; i < 8; ++i) {
    bus_hook(win(kFrames[i] + kLar), 4, nullptr, [i](uint64_t, uint32_t, uint32_t v) {
      if (v == kUnlock) st().unlocked[i] = true;
      return v;
    });
    bus_hook(win(kFrames[i] + kLsr), 4, [i](uint64_t, uint32_t) { return st().unlocked[i] ? 0x1u : 0x3u; }, nullptr);
  }
  bus_hook(win(kMemData), 4, [](uint64_t, uint32_t) {
    const uint32_t idx = peek(win(kMemIndex)), word = peek(win(kMemWord)) & 1;
    const auto& t = st().trace;
    // The index is not masked, so an empty trace or an index past the end reads as 0.
    if (idx >= t.size()) return 0u;
    return word ? t[idx].second : t[idx].first;
  }, nullptr);
  for (uint32_t m = 0; m < 2; ++m) {
    const uint32_t base = kMacBlocks[m];
    bus_hook(win(base + kSwEvent), 4, nullptr, [m](uint64_t, uint32_t, uint32_t v) {
      st().events[m].push_back(v);
      return v;
    });
    for (const auto& [sel, data] : kMacEcho) {
      // Captured by value because the hook outlives this loop.
      const uint64_t s = win(base + sel);
      bus_hook(win(base + data), 4, [s](uint64_t, uint32_t) { return peek(s); }, nullptr);
    }
  }
  // Only the low four select bits come back: 0x1C reads as 0xC.
  for (uint32_t data : {kPmmA, kPmmB})
    bus_hook(win(data), 4, [](uint64_t, uint32_t) { return peek(win(kPmmSel)) & 0xF; }, nullptr);
}

void withhold_ready(bool withhold) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  // Takes effect at the next request write; a ready bit already set stays.
  st().withhold = withhold;
}
bool unlocked(uint32_t i) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return i < 8 && st().unlocked[i];
}
void load_trace(std::vector<std::pair<uint32_t, uint32_t>> entries) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  st().trace = std::move(entries);
}
std::vector<uint32_t> sw_events(uint32_t mac) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  // Returns a copy, usable after the lock is released; the record is not cleared.
  return mac < 2 ? st().events[mac] : std::vector<uint32_t>{};
}

}  // namespace sim::hw::tracer
