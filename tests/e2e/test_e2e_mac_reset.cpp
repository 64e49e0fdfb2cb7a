// The MAC reset under wlan-sim's default flow: the cold reset of each pdev
// attach runs on the MAC model, and the MAC registers the boot programs hold
// the same values after the first boot and after the boot that follows the
// restart (the stack torn down, its data restored, every pdev attached and
// reset again).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/wlan-sim/wlan_sim_flow.h"
#include "e2e_fixture.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "whal/whal_main.h"

namespace e2e {
namespace {

using sim::hw::win;
namespace mac = sim::hw::mac;

constexpr uint32_t kBlockBytes = 0x20000;

class MacResetFlow : public E2E {
 protected:
  using Snapshot = std::map<uint32_t, uint32_t>;  // window offset -> word
  // Every word of both MAC blocks.
  static Snapshot Take() {
    Snapshot s;
    for (uint32_t b : mac::kBlock)
      for (uint32_t off = 0; off < kBlockBytes; off += 4) s[b + off] = sim::hw::peek(win(b + off));
    return s;
  }
  // The MAC-block words the firmware wrote since the log was last cleared.
  static std::vector<uint32_t> Written() {
    std::vector<uint32_t> w;
    for (const sim::hw::Write& x : sim::hw::writes()) {
      const uint32_t off = (uint32_t)(x.addr - sim::hw::kWindowBase);
      for (uint32_t b : mac::kBlock)
        if (off - b < kBlockBytes) w.push_back(off);
    }
    return w;
  }
};

TEST_F(MacResetFlow, RegistersTheBootProgramsAreTheSameAfterTheRestart) {
  sim::hw::set_access_log(true);
  wlan_sim::prepare();
  // What the sink records; the sink owns it (the firmware may log after the test body).
  struct Capture {
    Snapshot first, second;
    std::vector<uint32_t> restart_writes;
    uint64_t halts_first[2] = {};
    size_t log_size = 0;
  };
  auto cap = std::make_shared<Capture>();
  auto sink = [this, cap](const std::string& l) {
    lines.push_back(l);
    if (l.rfind("-- mission mode", 0) == 0) {
      cap->first = Take();
      for (uint32_t m = 0; m < 2; ++m) cap->halts_first[m] = mac::halt_requests(m);
    } else if (l.find(": restart requested") != std::string::npos) {
      sim::hw::clear_log();
    } else if (l.rfind("-- restart 1/1 done", 0) == 0) {
      cap->second = Take();
      cap->restart_writes = Written();
      cap->log_size = sim::hw::writes().size();
    }
  };
  ASSERT_TRUE(wlan_sim::start_firmware(sink));
  client_ = std::make_unique<WlfwClient>(sink);
  wlan_sim::Options opt;
  ASSERT_EQ("", wlan_sim::run_flow(opt, *client_, sink));
  Snapshot& first = cap->first;
  Snapshot& second = cap->second;
  const std::vector<uint32_t>& restart_writes = cap->restart_writes;
  const uint64_t* halts_first = cap->halts_first;
  const size_t log_size = cap->log_size;
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  ASSERT_LT(log_size, sim::hw::kWriteLogMax) << "the restart's writes all in the log";

  // The cold resets ran on the model: the halt hand-shake of each, the
  // response-timing table and the MSDU bank's fixed values of MAC 0.
  ASSERT_GE(whal_num_macs, 1u);
  for (uint32_t m = 0; m < whal_num_macs; ++m) {
    EXPECT_GE(halts_first[m], 1u) << "MAC " << m;
    EXPECT_GT(mac::halt_requests(m), halts_first[m]) << "the restart's boot reset MAC " << m << " again";
  }
  EXPECT_TRUE(sim::diag_contains("MXI halt-ack complete"));
  EXPECT_FALSE(sim::diag_contains("MXI halt-ack not complete"));
  // The halt path waited for the MAC trace to go idle, on the model.
  EXPECT_TRUE(sim::diag_contains("whal_debug_wait_trace_idle: MAC 0 idle after 1 polls"));
  EXPECT_FALSE(sim::diag_contains("trace not idle"));
  const uint32_t mac0 = mac::kBlock[0];
  EXPECT_EQ(0x20331fbfu, second[mac0 + 0x16200 + 16 * 30]);
  EXPECT_EQ(0xffffu, second[mac0 + 0x1107c]);
  EXPECT_EQ(0x2c3c2b00u, second[mac0 + 0x1c444]);

  // Every MAC-block word the restart's boot wrote holds what it held after
  // the first boot. The cycle counter is restored from its running count.
  ASSERT_FALSE(restart_writes.empty());
  size_t compared = 0;
  std::map<uint32_t, bool> seen;
  for (uint32_t off : restart_writes) {
    if (seen[off]) continue;
    seen[off] = true;
    if ((off & 0x1ffff) == 0x11230) continue;
    // The halt path's trace-idle wait sets the trace flush configuration
    // before the restart's boot: not a register of the boot.
    if ((off & 0x1ffff) == 0x1fc34) continue;
    ++compared;
    EXPECT_EQ(first[off], second[off]) << "window offset 0x" << std::hex << off;
  }
  EXPECT_GT(compared, 500u);
  EXPECT_TRUE(sim::fatal_records().empty());
}

}  // namespace
}  // namespace e2e
