// Reliable multicast of an IBSS vdev driven from the host end: the leader
// is the peer the vdev hears worst, its leader inform goes to the group
// address on the air and is resent each period; a failure report from the
// lower MAC bars it and a new leader is announced, and the aging releases
// the barred peer. Leader informs of other peers that name this vdev put
// them into the MAC's reliable-multicast filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/sim_intr.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "tests/support/local_air.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_reset.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_rmc.h"
#include "wlan/power/wal/wal_rmc.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_rmc.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
namespace mac = sim::hw::mac;
using Addr = std::array<uint8_t, 6>;

constexpr uint32_t kIbss = 0;
constexpr Addr kSelf = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x50};
constexpr Addr kBssid = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x51};
constexpr Addr kA = {0x02, 0x05, 0x00, 0x00, 0x00, 0x0a};
constexpr Addr kB = {0x02, 0x05, 0x00, 0x00, 0x00, 0x0b};
constexpr Addr kC = {0x02, 0x05, 0x00, 0x00, 0x00, 0x0c};
constexpr Addr kGroup = {0x01, 0x00, 0x5e, 0x00, 0x02, 0x0a};
constexpr uint8_t kSsid[] = {'r', 'm', 'c'};

// A leader inform as the air carries it: the management header, category
// 127, an organisation identifier, "VELMAR", 1, the action, four bytes and
// the leader's address at 40.
struct Inform {
  Addr da{}, sa{};
  uint8_t action = 0;
  Addr leader{};
};
std::vector<Inform> InformsOnAir() {
  std::vector<Inform> out;
  for (const auto& s : local_air::on_air()) {
    const auto& f = s.bytes;
    if (f.size() < 46 || f[0] != 0xd0 || f[24] != 127 || std::memcmp(&f[28], "VELMAR", 6) != 0 || f[34] != 1)
      continue;
    Inform i;
    std::memcpy(i.da.data(), &f[4], 6);
    std::memcpy(i.sa.data(), &f[10], 6);
    i.action = f[35];
    std::memcpy(i.leader.data(), &f[40], 6);
    out.push_back(i);
  }
  return out;
}
class RmcE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 3);
    ASSERT_TRUE(StartWmi(opt));
    mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
    Cmd(build_vdev_create(kIbss, kVdevIbss, 0, kSelf.data()));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    s.ssid = "rmc";
    Cmd(build_vdev_start(kIbss, s));
    Cmd(build_peer_create(kIbss, kSelf.data(), kPeerSelf));  // the IBSS vdev's own row is its BSS peer
    Cmd(build_vdev_up(kIbss, 0, kBssid.data()));
    ASSERT_TRUE(vdev(kIbss)->state_flags & WLAN_VDEV_ST_UP);
    ASSERT_NE(nullptr, vdev(kIbss)->rmc) << "an IBSS vdev has its context once up";
    for (const Addr& a : {kA, kB, kC}) Cmd(build_peer_create(kIbss, a.data(), kPeerSelf));
    local_air::clear();
  }
  void TearDown() override {
    mac::set_irq_handler(nullptr);
    E2EWmi::TearDown();
  }
  // A beacon of IBSS peer `ta` heard with signal `rssi`.
  static void Beacon(const Addr& ta, uint8_t rssi) {
    std::vector<uint8_t> f = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    f.insert(f.end(), ta.begin(), ta.end());
    f.insert(f.end(), kBssid.begin(), kBssid.end());
    f.insert(f.end(), {0, 0});
    f.insert(f.end(), 8, 0);           // timestamp
    f.insert(f.end(), {100, 0, 0x02, 0});  // interval, capabilities: IBSS
    f.insert(f.end(), {0, (uint8_t)sizeof kSsid});
    f.insert(f.end(), kSsid, kSsid + sizeof kSsid);
    Offer(f, rssi, nullptr);
  }
  // A leader inform of peer `ta` naming `leader`, with the device's own
  // organisation identifier unless another is given.
  static uint32_t InformFrom(const Addr& ta, uint8_t action, const Addr& leader,
                             std::array<uint8_t, 3> oui = {0x00, 0x16, 0x32}, size_t cut = 0) {
    std::vector<uint8_t> f = {0xd0, 0, 0, 0};
    f.insert(f.end(), kGroup.begin(), kGroup.end());
    f.insert(f.end(), ta.begin(), ta.end());
    f.insert(f.end(), kBssid.begin(), kBssid.end());
    f.insert(f.end(), {0, 0, 127});
    f.insert(f.end(), oui.begin(), oui.end());
    f.insert(f.end(), {'V', 'E', 'L', 'M', 'A', 'R', 1, action, 0, 0, 0, 0});
    f.insert(f.end(), leader.begin(), leader.end());
    f.insert(f.end(), 4, 0);  // FCS
    f.resize(f.size() - cut);
    wlan_peer* p = nullptr;
    RunOn(WLAN_THREAD_RT, [&] { p = wlan_vdev_find_peer(vdev(kIbss), ta.data()); });
    return Offer(f, 40, p ? p->wal : nullptr);
  }
  static uint32_t Offer(std::vector<uint8_t> f, uint8_t rssi, wal_peer* tx) {
    uint32_t v = 99;
    RunOn(WLAN_THREAD_RT, [&] {
      offldmgr_mgmt_buf b = {f.data(), (uint32_t)f.size(), 2412, rssi, 0, 0};
      v = _offldmgr_non_data_handler(tx, g_wal_soc->pdev[0], &b, 0, 0);
    });
    return v;
  }
  static void Advance(uint64_t us) {
    for (uint64_t t = 0; t < us; t += 10000) {
      sim::clock_advance_us(10000);
      mac::time_poll();
      ASSERT_TRUE(sim::wait_idle());
    }
  }
  // The informs since the last mark (the air log keeps them all for the capture).
  void Mark() { base_ = InformsOnAir().size(); }
  std::vector<Inform> New() const {
    const std::vector<Inform> all = InformsOnAir();
    return {all.begin() + (ptrdiff_t)std::min(base_, all.size()), all.end()};
  }
  size_t base_ = 0;
  static bool InFilter(const Addr& a) { return whalIsRmcFilterAddr(0, a.data()) != 0; }
  static const wlan_rmc_vdev_ctx* Ctx() { return vdev(kIbss)->rmc; }
  static const wlan_rmc_peer_entry* EntryOf(const Addr& a) {
    for (const auto& e : Ctx()->table)
      if (e.peer && std::memcmp(e.peer->mac_addr, a.data(), 6) == 0) return &e;
    return nullptr;
  }
};

// The weakest of three peers becomes leader once the host enables the
// feature; its inform goes to 01:00:5e:00:02:0a and is resent every 300 ms.
// A failure report bars it: a cancel goes to it, the next weakest is
// announced. With its signal risen by 10 the barred peer is released after
// 20 s; disabling cancels the leader.
TEST_F(RmcE2E, WeakestPeerLeadsAndAFailureBarsIt) {
  Beacon(kA, 30);
  Beacon(kB, 20);
  Beacon(kC, 40);
  EXPECT_TRUE(New().empty()) << "not enabled yet";
  Cmd(build_rmc_enable(kIbss, 1));
  std::vector<Inform> in = New();
  ASSERT_EQ(1u, in.size());
  EXPECT_EQ(kGroup, in[0].da);
  EXPECT_EQ(kSelf, in[0].sa);
  EXPECT_EQ(2u, in[0].action);
  EXPECT_EQ(kB, in[0].leader);
  EXPECT_TRUE(vdev(kIbss)->wal->flags & WAL_VDEV_F_RMC_LEADER);
  EXPECT_EQ(1u, vdev(kIbss)->wal->rmc_byte);
  EXPECT_EQ(2u, g_whal_rmc_filter[0].mode) << "receiver mode";

  Advance(300000);
  in = New();
  ASSERT_EQ(2u, in.size()) << "resent after the period";
  EXPECT_EQ(kB, in[1].leader);

  // The lower MAC reports the leader failed.
  Mark();
  RunOn(WLAN_THREAD_BE, [] { wal_rmc_deliver_event(g_wal_soc->pdev[0], WAL_RMC_STATUS_LEADER_FAIL); });
  in = New();
  ASSERT_EQ(2u, in.size());
  EXPECT_EQ(3u, in[0].action);
  EXPECT_EQ(kB, in[0].da);
  EXPECT_EQ(kB, in[0].leader);
  EXPECT_EQ(2u, in[1].action);
  EXPECT_EQ(kGroup, in[1].da);
  EXPECT_EQ(kA, in[1].leader) << "the next weakest";
  ASSERT_NE(nullptr, EntryOf(kB));
  EXPECT_TRUE(EntryOf(kB)->flags & WLAN_RMC_ENTRY_BARRED);

  // A proposed peer exactly 3 below the leader does not take over; 4 below does.
  Mark();
  Beacon(kC, 27);
  EXPECT_TRUE(New().empty());
  Beacon(kC, 26);
  in = New();
  ASSERT_EQ(2u, in.size());
  EXPECT_EQ(3u, in[0].action);
  EXPECT_EQ(kA, in[0].leader);
  EXPECT_EQ(kC, in[1].leader);

  // B heard 10 better: released at the second aging period, not before.
  Beacon(kB, 30);
  Advance(10000000);
  EXPECT_TRUE(EntryOf(kB)->flags & WLAN_RMC_ENTRY_BARRED);
  Advance(10000000);
  EXPECT_FALSE(EntryOf(kB)->flags & WLAN_RMC_ENTRY_BARRED);

  Mark();
  Cmd(build_rmc_enable(kIbss, 0));
  in = New();
  ASSERT_EQ(1u, in.size());
  EXPECT_EQ(3u, in[0].action);
  EXPECT_EQ(kC, in[0].leader);
  EXPECT_FALSE(vdev(kIbss)->wal->flags & WAL_VDEV_F_RMC_LEADER);
  EXPECT_EQ(0u, vdev(kIbss)->wal->rmc_byte);
  Advance(600000);
  EXPECT_EQ(1u, New().size()) << "no resend once disabled";
  ExpectClean();
}

// The period command restarts the resend timer; enabling resets the period
// to 300 ms. A vdev without context and 0x24003 change nothing.
TEST_F(RmcE2E, PeriodAndEnableReset) {
  Beacon(kA, 30);
  Cmd(build_rmc_set_period(kIbss, 1000));
  Cmd(build_rmc_enable(kIbss, 1));
  EXPECT_EQ(300u, Ctx()->settings[0]) << "the period set before the enable is lost";
  Cmd(build_rmc_set_period(kIbss, 1000));
  Mark();
  Advance(990000);
  EXPECT_TRUE(New().empty());
  Advance(20000);
  EXPECT_EQ(1u, New().size());
  // Period 0: the resend timer stays disarmed.
  Cmd(build_rmc_set_period(kIbss, 0));
  Mark();
  Advance(2000000);
  EXPECT_TRUE(New().empty());
  Cmd(build_rmc_enable(7, 1));
  Cmd(build_rmc_enable(kIbss, 5));  // neither on nor off: logged
  Cmd(build_rmc_config(kIbss));
  EXPECT_TRUE(Ctx()->flags & WLAN_RMC_F_ENABLED);
  ExpectClean();
}

// A leader inform naming this vdev puts its transmitter into the MAC's
// filter, once; a cancel, or one naming another vdev, takes it out. Frames
// too short, with another identifier or from an unknown peer are left to
// others.
TEST_F(RmcE2E, InformsNamingThisVdevFillTheFilter) {
  EXPECT_EQ(1u, InformFrom(kA, 2, kSelf));
  EXPECT_EQ(1u, InformFrom(kA, 2, kSelf));
  EXPECT_TRUE(InFilter(kA));
  EXPECT_EQ(1u, g_whal_rmc_filter[0].count);
  EXPECT_TRUE(EntryOf(kA)->flags & WLAN_RMC_ENTRY_LEADER);
  EXPECT_EQ(1u, InformFrom(kB, 2, kSelf));
  EXPECT_TRUE(InFilter(kB));
  EXPECT_EQ(1u, InformFrom(kA, 3, kSelf));
  EXPECT_FALSE(InFilter(kA));
  EXPECT_EQ(1u, InformFrom(kB, 2, kC)) << "names another: not selected";
  EXPECT_FALSE(InFilter(kB));
  EXPECT_EQ(1u, InformFrom(kC, 3, kA)) << "never added: removed all the same";
  EXPECT_EQ(0u, InformFrom(kA, 7, kSelf)) << "another action naming this vdev";
  EXPECT_EQ(0u, InformFrom(kA, 2, kSelf, {0x00, 0x16, 0x33}));
  EXPECT_EQ(0u, InformFrom(kA, 2, kSelf, {0x00, 0x16, 0x32}, 1)) << "one byte short";
  EXPECT_EQ(0u, InformFrom({0x02, 0x05, 0, 0, 0, 0x0d}, 2, kSelf)) << "no transmitter peer";
  EXPECT_FALSE(InFilter(kA));
  // A peer that leaves takes its address out of the filter.
  EXPECT_EQ(1u, InformFrom(kC, 2, kSelf));
  EXPECT_TRUE(InFilter(kC));
  Cmd(build_peer_delete(kIbss, kC.data()));
  EXPECT_FALSE(InFilter(kC));
  EXPECT_EQ(nullptr, EntryOf(kC));
  ExpectClean();
}

// The vdev's delete returns its context and switches the MAC's mode off;
// vdev parameter 59 gives any vdev a context.
TEST_F(RmcE2E, DeleteAndParameter59) {
  Cmd(build_vdev_down(kIbss));
  Cmd(build_vdev_stop(kIbss));
  for (const Addr& a : {kA, kB, kC, kSelf}) Cmd(build_peer_delete(kIbss, a.data()));
  Cmd(build_vdev_delete(kIbss));
  EXPECT_EQ(nullptr, vdev(kIbss)->rmc);
  EXPECT_EQ(0u, g_whal_rmc_filter[0].mode);
  Cmd(build_vdev_create(1, kVdevAp, 0, kBssid.data()));
  EXPECT_EQ(nullptr, vdev(1)->rmc);
  Cmd(build_vdev_set_param(1, 59, 0));
  ASSERT_NE(nullptr, vdev(1)->rmc);
  EXPECT_EQ(2u, g_whal_rmc_filter[0].mode);
  ExpectClean();
}

}  // namespace
}  // namespace e2e
