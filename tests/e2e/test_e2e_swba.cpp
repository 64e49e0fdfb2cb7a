// An access point created, started and brought up from the host end beacons
// at each TBTT of the MAC model: the model's beacon alert (5120 us before
// the TBTT) reaches the software beacon alert, the beacon offload builds
// the beacon from the host's template, and the local send on TID 18 puts
// one beacon frame per TBTT on the air, each with the next sequence number.
// A stop ends the alert and the slot's beacon timers.
#include <vector>

#include "core/sim_intr.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "tests/support/local_air.h"
#include "wal/core/wal_swba.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_beacon.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"
#include "wlan/device/interim.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_bcn.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;
namespace mac = sim::hw::mac;

constexpr uint8_t kApMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint32_t kAp = 0, kApSlot = 1, kIntervalUs = 100 * 1024, kLeadUs = 5120;

class Swba : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 3);
    opt.init.cfg.set(kCfgBeaconOffloadVdevs, 2);
    ASSERT_TRUE(StartWmi(opt));
    mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  }
  void TearDown() override {
    mac::set_irq_handler(nullptr);
    E2EWmi::TearDown();
  }
  void Cmd(const std::vector<uint8_t>& cmd) {
    EXPECT_TRUE(wmi->send(cmd));
    wmi->pump();
    (void)wmi->take_events();
  }
  // Moves the clock to `tsf` on the access point's TSF and lets the model look.
  void AdvanceTo(uint64_t tsf) {
    const uint64_t now = mac::tsf(0, kApSlot);
    if (tsf > now) sim::clock_advance_us(tsf - now);
    mac::time_poll();
    ASSERT_TRUE(sim::wait_idle());
  }
  // The frames the transmit queue accepted: only beacons in these tests.
  static uint32_t Beacons() { return (uint32_t)local_air::count(); }
  // The last one is a beacon of the access point on TID 18.
  static void ExpectLastIsBeacon() {
    const local_air::Sent f = local_air::last();
    EXPECT_EQ((uint32_t)local_air::kLocal, f.how);
    EXPECT_EQ((uint32_t)WAL_BEACON_TID, f.tid);
    ASSERT_GE(f.bytes.size(), 16u);
    EXPECT_EQ(0x80, f.bytes[0]);
    EXPECT_EQ(0, memcmp(f.bytes.data() + 10, kApMac, 6)) << "sent by the access point";
  }
};

TEST_F(Swba, AnAccessPointBeaconsOncePerTbtt) {
  Cmd(build_vdev_create(kAp, kVdevAp, 0, kApMac));
  // The host's beacon template, and the lower MAC's beacons on.
  TmplSpec spec;
  memcpy(spec.bssid, kApMac, 6);
  BcnTmpl t;
  t.vdev = kAp;
  t.frame = make_tmpl(spec, &t.tim_offset);
  Cmd(build_bcn_tmpl(t));
  Cmd(build_bcn_offload_ctrl(kAp, 1));
  VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 2412;
  Cmd(build_vdev_start(kAp, s));
  // The TSF before the up: the TBTT is chosen after it (the command's own
  // time would shift a reading taken after it).
  const uint64_t before_up = mac::tsf(0, kApSlot);
  Cmd(build_vdev_up(kAp, 0, kApMac));
  ASSERT_TRUE(vdev(kAp)->state_flags & WLAN_VDEV_ST_UP);
  ASSERT_EQ(kApSlot, vdev(kAp)->wal->tsf_id);
  EXPECT_EQ(kIntervalUs, vdev(kAp)->wal->bcn_intval);

  const uint64_t first = whalGetNextTbtt(&g_whal_mac_ctx[0], kApSlot);
  ASSERT_EQ(0u, first % kIntervalUs) << "the first TBTT sits on an interval boundary";
  ASSERT_GE(first, before_up + 6144) << "and at least 6144 us ahead";
  EXPECT_EQ(0u, Beacons());
  constexpr uint32_t kTbtts = 6;
  for (uint32_t n = 0; n < kTbtts; ++n) {
    SCOPED_TRACE(testing::Message() << "TBTT " << n);
    const uint64_t tbtt = first + (uint64_t)n * kIntervalUs;
    AdvanceTo(tbtt - kLeadUs - 1);
    EXPECT_EQ(n, Beacons()) << "nothing before the alert";
    AdvanceTo(tbtt - kLeadUs);
    ASSERT_EQ(n + 1, Beacons());
    ExpectLastIsBeacon();
    EXPECT_EQ(tbtt, vdev(kAp)->wal->last_tbtt);
    AdvanceTo(tbtt + kIntervalUs / 2);  // the TBTT passes; half an interval on, nothing more
    EXPECT_EQ(n + 1, Beacons());
    EXPECT_EQ(tbtt + kIntervalUs, whalGetNextTbtt(&g_whal_mac_ctx[0], kApSlot));
  }
  EXPECT_EQ((uint64_t)kTbtts, mac::swba_count(0));
  EXPECT_EQ(0u, vdev(kAp)->wal->bcn_skipped);
  // Consecutive sequence numbers, the template's body behind the header.
  const std::vector<local_air::Sent> air = local_air::on_air();
  ASSERT_EQ(kTbtts, air.size());
  for (uint32_t n = 0; n < kTbtts; ++n) {
    const auto& b = air[n].bytes;
    const uint32_t tim = t.tim_offset, tmpl_rest = tim + 2 + t.frame[tim + 1];
    ASSERT_GE(b.size(), (size_t)tim);
    EXPECT_EQ(n, (uint32_t)(b[22] | b[23] << 8) >> 4) << n;
    EXPECT_EQ(0, memcmp(b.data() + 10, kApMac, 6)) << n;
    EXPECT_EQ(0, memcmp(b.data() + 16, kApMac, 6)) << n;
    EXPECT_EQ(0, memcmp(b.data() + 32, t.frame.data() + 32, tim - 32)) << n;
    // The elements behind the TIM element the firmware writes (if any).
    const uint32_t rest = b.size() > tim && b[tim] == 5 ? tim + 2 + b[tim + 1] : tim;
    ASSERT_EQ(t.frame.size() - tmpl_rest, b.size() - rest) << n;
    EXPECT_EQ(0, memcmp(b.data() + rest, t.frame.data() + tmpl_rest, b.size() - rest)) << n;
  }

  // A stop of the last beaconing vdev ends the alert and the beacon hardware.
  Cmd(build_vdev_stop(kAp));
  EXPECT_EQ(0u, g_whal_intr_state[0].enabled & WAL_SWBA_INTR);
  AdvanceTo(first + (uint64_t)(kTbtts + 3) * kIntervalUs);
  EXPECT_EQ((uint64_t)kTbtts, mac::swba_count(0));
  EXPECT_EQ(kTbtts, Beacons());
  ExpectClean();
}

}  // namespace
}  // namespace e2e
