// Access-point power save driven from the host end: stations associate
// (each gets its power-save instance, none above association id 127),
// sleep and wake by the power-management bit of the frames they send, and
// the access point's beacons from the host's template carry their TIM bits
// as an 802.11 decoder reads them; PS-Polls of a sleeping station.
#include <cstring>
#include <vector>

#include "core/sim_intr.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "tests/support/local_air.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/core/zn_wal_peer.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "os/cmnos_thread_msg.h"
#include "wlan/power/power_api.h"
#include "wlan/power/wal/wal_egap_proxy.h"
#include "wlan/power/wal/wal_ps_buf.h"
#include "wlan/power/wlan_egap.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "resmgr/virtual_channel.h"
#include "wlan/power/wlan_powersave_ap.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_bcn.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
namespace mac = sim::hw::mac;

constexpr uint32_t kIntervalUs = 100 * 1024;
constexpr uint8_t kAp[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x20};

// A TIM element as a decoder reads it off a beacon.
struct Tim {
  bool found = false;
  uint8_t len = 0, count = 0, period = 0, control = 0;
  std::vector<uint8_t> bitmap;
};
Tim ParseTim(const std::vector<uint8_t>& f) {
  Tim t;
  for (size_t at = 24 + 12; at + 2 <= f.size(); at += 2 + f[at + 1]) {
    if (f[at] != 5) continue;
    if (at + 2 + f[at + 1] > f.size() || f[at + 1] < 4) return t;
    t.found = true;
    t.len = f[at + 1];
    t.count = f[at + 2];
    t.period = f[at + 3];
    t.control = f[at + 4];
    t.bitmap.assign(f.begin() + (long)at + 5, f.begin() + (long)at + 2 + t.len);
    return t;
  }
  return t;
}

class ApPowerSave : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    if (hw_version_) sim::hw::set_hw_version(hw_version_);
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 4);
    opt.init.cfg.set(kCfgPeers, 16);
    opt.init.cfg.set(kCfgBeaconOffloadVdevs, 1);
    ASSERT_TRUE(StartWmi(opt));
    mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  }
  void TearDown() override {
    mac::set_irq_handler(nullptr);
    E2EWmi::TearDown();
  }
  // A hardware version other than the default one (0: the default).
  uint32_t hw_version_ = 0;
  // An access point up on 2412 MHz with its beacon template; `dtim` (when
  // non-zero) set as vdev parameter 13 first.
  void UpAp(uint32_t dtim = 0) {
    Cmd(build_vdev_create(0, kVdevAp, 0, kAp));
    if (dtim) Cmd(build_vdev_set_param(0, 13, dtim));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    Cmd(build_vdev_start(0, s));
    Cmd(build_vdev_up(0, 0, kAp));
    ASSERT_TRUE(vdev(0)->state_flags & WLAN_VDEV_ST_UP);
    TmplSpec spec;
    std::memcpy(spec.bssid, kAp, 6);
    BcnTmpl t;
    t.vdev = 0;
    t.frame = make_tmpl(spec, &t.tim_offset);
    Cmd(build_bcn_tmpl(t));
  }
  static void Sta(uint32_t n, uint8_t out[6]) {
    const uint8_t m[6] = {0x02, 0x05, 0x00, 0x00, 0x00, (uint8_t)n};
    std::memcpy(out, m, 6);
  }
  // Station `n` created and associated with association id `aid`.
  wlan_peer* Associate(uint32_t n, uint32_t aid) {
    uint8_t m[6];
    Sta(n, m);
    Cmd(build_peer_create(0, m, kPeerSta));
    PeerAssoc a;
    a.vdev = 0;
    std::memcpy(a.mac, m, 6);
    a.aid = aid;
    Cmd(build_peer_assoc(a));
    EXPECT_TRUE(sim::wait_idle());
    return wlan_vdev_find_peer(vdev(0), m);
  }
  // The station's frame `hdr` (its 802.11 header) as the receive path
  // reports it to the peer's notifiers.
  static void Heard(wlan_peer* p, const std::vector<uint8_t>& hdr) {
    uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
    std::memcpy(reinterpret_cast<uint8_t*>(rec) + 20, hdr.data(), std::min<size_t>(hdr.size(), 52));
    wal_peer* w = p->wal;
    RunOn(WLAN_THREAD_RT, [&] { zn_wal_peer_deliver_event(w, rec, 0x40); });
    ASSERT_TRUE(sim::wait_idle());
  }
  // A null data frame to the access point, with or without the PM bit.
  static std::vector<uint8_t> Null(const uint8_t sta[6], bool pm) {
    std::vector<uint8_t> f = {0x48, (uint8_t)(0x01 | (pm ? 0x10 : 0)), 0, 0};
    f.insert(f.end(), kAp, kAp + 6);
    f.insert(f.end(), sta, sta + 6);
    f.insert(f.end(), kAp, kAp + 6);
    f.push_back(0x10);
    f.push_back(0);
    return f;
  }
  // A management or control frame: `fc0` its first byte.
  static std::vector<uint8_t> Frame(uint8_t fc0, bool pm, const uint8_t sta[6], uint16_t dur = 0) {
    std::vector<uint8_t> f = {fc0, (uint8_t)(pm ? 0x10 : 0), (uint8_t)dur, (uint8_t)(dur >> 8)};
    f.insert(f.end(), kAp, kAp + 6);
    f.insert(f.end(), sta, sta + 6);
    f.insert(f.end(), kAp, kAp + 6);
    f.push_back(0);
    f.push_back(0);
    return f;
  }
  // The TIM of the next beacon on the air.
  // (The air log is kept whole for the test's capture.)
  Tim NextBeaconTim() {
    sim::clock_advance_us(kIntervalUs);
    mac::time_poll();
    EXPECT_TRUE(sim::wait_idle());
    const std::vector<local_air::Sent> all = local_air::on_air();
    for (size_t i = all.size(); i-- > 0;) {
      const local_air::Sent& f = all[i];
      if (f.bytes.size() >= 24 && f.bytes[0] == 0x80 && !std::memcmp(f.bytes.data() + 10, kAp, 6))
        return ParseTim(f.bytes);
    }
    ADD_FAILURE() << "no beacon on the air";
    return {};
  }
  // The data path ends a counted release of the station's.
  static void Released(wlan_peer* p) {
    uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
    wal_peer* w = p->wal;
    RunOn(WLAN_THREAD_RT, [&] { zn_wal_peer_deliver_event(w, rec, 0x10); });
    ASSERT_TRUE(sim::wait_idle());
  }
  static bool Asleep(wlan_peer* p) {
    wal_ps_buf_peer* bp = wal_ps_buf_peer_of(p->wal);
    return bp && (bp->flags & WAL_PS_BUF_F_ASLEEP);
  }
};

// Every associated station gets an instance up to association id 127; a
// larger id from the host is refused (the bitmap has no bit for it) and
// the station is served without power save.
TEST_F(ApPowerSave, AssociationIdsAboveTheBitmapAreRefused) {
  UpAp();
  struct Case {
    uint32_t aid;
    bool instance;
  } const cases[] = {{1, true}, {126, true}, {127, true}, {128, false}, {2007, false}};
  uint32_t n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aid);
    wlan_peer* p = Associate(n++, c.aid);
    ASSERT_NE(nullptr, p);
    wal_ps_buf_peer* bp = wal_ps_buf_peer_of(p->wal);
    EXPECT_EQ(c.instance, bp != nullptr);
    if (bp) {
      EXPECT_EQ(c.aid, bp->aid);
    }
  }
}

// The power-management bit of what a station sends: data frames follow
// it both ways; of management frames only disassociation, deauthentication
// and action frames do, and authentication from a sleeping station wakes
// it; beacons, probe requests and control frames change nothing.
TEST_F(ApPowerSave, StationsFollowThePowerManagementBit) {
  UpAp();
  wlan_peer* p = Associate(1, 3);
  ASSERT_NE(nullptr, p);
  uint8_t sta[6];
  Sta(1, sta);
  struct Step {
    const char* what;
    std::vector<uint8_t> frame;
    bool asleep_after;
  } const steps[] = {
      {"probe request with PM from an awake station", Frame(0x40, true, sta), false},
      {"beacon with PM", Frame(0x80, true, sta), false},
      {"PS-Poll (control) with PM", Frame(0xa4, true, sta, 0xc003), false},
      {"null data with PM: sleeps", Null(sta, true), true},
      {"probe request without PM from a sleeping station", Frame(0x40, false, sta), true},
      {"authentication (PM set) from a sleeping station: wakes", Frame(0xb0, true, sta), false},
      {"action with PM: sleeps", Frame(0xd0, true, sta), true},
      {"null data without PM: wakes", Null(sta, false), false},
      {"disassociation with PM: sleeps", Frame(0xa0, true, sta), true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    Heard(p, s.frame);
    EXPECT_EQ(s.asleep_after, Asleep(p));
  }
}

// The TIM of each beacon: 6 bytes with nothing buffered; a sleeping
// station with frames queued sets its bit, from the even byte at or below
// its own; waking clears it.
TEST_F(ApPowerSave, BeaconsCarryTheTimOfSleepingStations) {
  UpAp();
  Tim t = NextBeaconTim();
  ASSERT_TRUE(t.found);
  EXPECT_EQ(4, t.len);
  EXPECT_EQ(2, t.period) << "a DTIM period of 0 is sent as 2";
  EXPECT_EQ(0, t.control);
  EXPECT_EQ(std::vector<uint8_t>{0}, t.bitmap);

  struct Case {
    uint32_t aid;
    uint8_t control;
    std::vector<uint8_t> bitmap;
  } const cases[] = {
      {9, 0, {0x00, 0x02}},   // byte 1: offset 0, bytes 0 and 1
      {25, 2, {0x00, 0x02}},  // byte 3: offset 2, bytes 2 and 3
      {127, 14, {0x00, 0x80}},
  };
  uint32_t n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aid);
    wlan_peer* p = Associate(n, c.aid);
    ASSERT_NE(nullptr, p);
    // Its best-effort TID, as its first frame from the host makes it.
    wal_peer_tid* tid0 = nullptr;
    RunOn(p->wal->pdev->pause_thread, [&] { zn_wal_peer_alloc_tid(p->wal, 0, &tid0, 0); });
    ASSERT_NE(nullptr, tid0);
    uint8_t sta[6];
    Sta(n++, sta);
    Heard(p, Null(sta, true));
    ASSERT_TRUE(Asleep(p));
    // Asleep with nothing queued: no bit.
    t = NextBeaconTim();
    EXPECT_EQ(std::vector<uint8_t>{0}, t.bitmap);
    tid0->queued = 2;
    t = NextBeaconTim();
    EXPECT_EQ(3 + c.bitmap.size(), t.len);
    EXPECT_EQ(c.control, t.control);
    EXPECT_EQ(c.bitmap, t.bitmap);
    // Awake again: the bit goes.
    tid0->queued = 0;
    Heard(p, Null(sta, false));
    EXPECT_FALSE(Asleep(p));
    t = NextBeaconTim();
    EXPECT_EQ(std::vector<uint8_t>{0}, t.bitmap);
    EXPECT_EQ(0, t.control);
  }
}

// The DTIM count of successive beacons steps down from the period and
// restarts at 0; the period is the vdev's.
TEST_F(ApPowerSave, TimCountsDownTheDtimPeriod) {
  UpAp(3);
  std::vector<uint8_t> counts;
  for (int i = 0; i < 5; ++i) {
    const Tim t = NextBeaconTim();
    ASSERT_TRUE(t.found);
    EXPECT_EQ(3, t.period);
    counts.push_back(t.count);
  }
  EXPECT_EQ((std::vector<uint8_t>{0, 2, 1, 0, 2}), counts);
}

// Group frames wait for the DTIM beacon while a station sleeps: the TIM of
// a DTIM beacon (count 0) sets bit 0 of the bitmap control, the others do
// not, and the group delivery runs after the DTIM beacon only; with every
// station awake the bit stays clear.
TEST_F(ApPowerSave, DtimBeaconsAnnounceGroupFramesWhileAStationSleeps) {
  UpAp(2);
  wlan_peer* p = Associate(1, 3);
  ASSERT_NE(nullptr, p);
  wal_peer* own = wal_ps_ap_own_peer(vdev(0)->wal);
  ASSERT_NE(nullptr, own);
  wal_peer_tid* group = nullptr;
  RunOn(p->wal->pdev->pause_thread, [&] { zn_wal_peer_alloc_tid(own, 16, &group, 0); });
  ASSERT_NE(nullptr, group);
  uint8_t sta[6];
  Sta(1, sta);
  group->queued = 3;
  for (int i = 0; i < 2; ++i) {
    const Tim t = NextBeaconTim();
    EXPECT_EQ(0, t.control & 1) << "every station awake (count " << (int)t.count << ")";
    EXPECT_EQ(0u, vdev(0)->ps_ap->cab_state);
  }
  Heard(p, Null(sta, true));
  for (int i = 0; i < 4; ++i) {
    const Tim t = NextBeaconTim();
    SCOPED_TRACE(t.count);
    EXPECT_EQ(t.count == 0 ? 1 : 0, t.control & 1);
    // A DTIM beacon's completion starts the group delivery; its timer,
    // half the beacon interval, ends it before the next beacon.
    EXPECT_EQ(t.count == 0 ? 1u : 0u, vdev(0)->ps_ap->cab_state & WLAN_PS_AP_CAB_ACTIVE);
  }
  group->queued = 0;
}

// PS-Polls of a sleeping station: one naming another association id is
// ignored; with nothing queued a null frame answers; with frames queued one
// is released, and a second PS-Poll waits for that release to complete and
// is then served.
TEST_F(ApPowerSave, PsPollsReleaseOneFrameAtATime) {
  UpAp();
  wlan_peer* p = Associate(1, 9);
  ASSERT_NE(nullptr, p);
  uint8_t sta[6];
  Sta(1, sta);
  wal_peer_tid* tid0 = nullptr;
  RunOn(p->wal->pdev->pause_thread, [&] { zn_wal_peer_alloc_tid(p->wal, 0, &tid0, 0); });
  ASSERT_NE(nullptr, tid0);
  Heard(p, Null(sta, true));
  wal_ps_buf_peer* bp = wal_ps_buf_peer_of(p->wal);
  ASSERT_TRUE(bp && (bp->flags & WAL_PS_BUF_F_ASLEEP));
  const uint32_t pending = WAL_PS_BUF_F_PSPOLL | WAL_PS_BUF_F_RELEASE;
  Heard(p, Frame(0xa4, true, sta, 0xc000 | 8));
  EXPECT_EQ(0u, bp->flags & pending) << "another station's PS-Poll";
  Heard(p, Frame(0xa4, true, sta, 0xc000 | 9));
  EXPECT_EQ((uint32_t)WAL_PS_BUF_F_RELEASE, bp->flags & pending) << "nothing queued: the null frame";
  EXPECT_TRUE(Asleep(p)) << "a PS-Poll does not wake the station";
  Released(p);
  EXPECT_EQ(0u, bp->flags & pending);

  tid0->queued = 2;
  Heard(p, Frame(0xa4, true, sta, 0xc000 | 9));
  EXPECT_EQ((uint32_t)WAL_PS_BUF_F_RELEASE, bp->flags & pending) << "one frame released";
  Heard(p, Frame(0xa4, true, sta, 0xc000 | 9));
  EXPECT_EQ(pending, bp->flags & pending) << "the second waits for the first release";
  // The release completes: the waiting PS-Poll is served.
  Released(p);
  EXPECT_EQ((uint32_t)WAL_PS_BUF_F_RELEASE, bp->flags & pending);
  tid0->queued = 0;
}

// A U-APSD trigger opens a service period: with the longest period set to
// host value 1 (2 frames), a trigger on a trigger-enabled TID whose queue
// holds 5 frames releases 2 and ends the period with their completion; a
// repeated trigger (Retry, same sequence number and TID) and a QoS frame on
// a TID that is not trigger-enabled open none.
TEST_F(ApPowerSave, UapsdTriggersOpenServicePeriods) {
  UpAp();
  wlan_peer* p = Associate(1, 6);
  ASSERT_NE(nullptr, p);
  uint8_t sta[6];
  Sta(1, sta);
  Cmd(build_ap_ps_peer_param(0, sta, 0, 0x8));  // best effort: user priorities 0 and 3
  Cmd(build_ap_ps_peer_param(0, sta, 1, 1));
  wal_peer_tid* tid0 = nullptr;
  RunOn(p->wal->pdev->pause_thread, [&] { zn_wal_peer_alloc_tid(p->wal, 0, &tid0, 0); });
  ASSERT_NE(nullptr, tid0);
  Heard(p, Null(sta, true));
  wal_ps_buf_peer* bp = wal_ps_buf_peer_of(p->wal);
  ASSERT_TRUE(bp && (bp->flags & WAL_PS_BUF_F_ASLEEP));
  tid0->queued = 5;
  // A QoS data frame to the access point (PM set) on `tid` with sequence `seq`.
  auto qos = [&](uint32_t tid, uint16_t seq, bool retry) {
    std::vector<uint8_t> f = {0x88, (uint8_t)(0x11 | (retry ? 0x08 : 0)), 0, 0};
    f.insert(f.end(), kAp, kAp + 6);
    f.insert(f.end(), sta, sta + 6);
    f.insert(f.end(), kAp, kAp + 6);
    f.push_back((uint8_t)(seq << 4));
    f.push_back((uint8_t)(seq >> 4));
    f.push_back((uint8_t)tid);
    f.push_back(0);
    return f;
  };
  const uint32_t sp = WAL_PS_BUF_F_UAPSD_SP | WAL_PS_BUF_F_SP_END | WAL_PS_BUF_F_RELEASE;
  Heard(p, qos(5, 10, false));
  EXPECT_EQ(0u, bp->flags & sp) << "TID 5 is not trigger-enabled";
  Heard(p, qos(0, 11, false));
  EXPECT_EQ(sp, bp->flags & sp) << "the period runs, its end announced with the release";
  EXPECT_EQ(2u, (bp->flags & WAL_PS_BUF_RELEASED_MASK) >> WAL_PS_BUF_RELEASED_SHIFT) << "2 frames released";
  Released(p);
  EXPECT_EQ(0u, bp->flags & sp) << "the completion ends the period";
  Heard(p, qos(0, 11, true));
  EXPECT_EQ(0u, bp->flags & sp) << "a repeated trigger";
  Heard(p, qos(3, 12, false));
  EXPECT_EQ(sp, bp->flags & sp) << "a new trigger on user priority 3";
  Released(p);
  tid0->queued = 0;
  EXPECT_TRUE(Asleep(p));
}

// The TIM bit of a U-APSD station: with all eight TIDs delivery-enabled it
// comes from them; otherwise from the TIDs that are not, so frames on a
// delivery-enabled TID wait for a trigger without a TIM bit.
TEST_F(ApPowerSave, UapsdStationsTimFollowsTheirDeliveryTids) {
  UpAp();
  wlan_peer* p = Associate(1, 9);
  ASSERT_NE(nullptr, p);
  uint8_t sta[6];
  Sta(1, sta);
  wal_peer_tid* tid0 = nullptr;
  RunOn(p->wal->pdev->pause_thread, [&] { zn_wal_peer_alloc_tid(p->wal, 0, &tid0, 0); });
  ASSERT_NE(nullptr, tid0);
  Heard(p, Null(sta, true));
  tid0->queued = 2;
  struct Case {
    uint32_t categories;  // 0xe001 parameter 0
    bool bit;
  } const cases[] = {{0x0, true}, {0x8, false}, {0x1, true}, {0xf, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.categories);
    Cmd(build_ap_ps_peer_param(0, sta, 0, c.categories));
    ASSERT_TRUE(sim::wait_idle());
    const Tim t = NextBeaconTim();
    EXPECT_EQ(c.bit ? std::vector<uint8_t>({0x00, 0x02}) : std::vector<uint8_t>({0x00}), t.bitmap);
  }
  tid0->queued = 0;
}

// WMI 0xe001 passes a station's setting to its instance: the longest
// service period (host value 1, 2 or 3 is 2, 4 or 6 frames, anything else
// no limit) and the U-APSD categories (voice, video, background, best
// effort in bits 0-3, each enabling its two user priorities both ways). A
// command for a station the vdev does not have changes nothing.
TEST_F(ApPowerSave, HostSetsTheStationsServicePeriodAndUapsd) {
  UpAp();
  wlan_peer* p = Associate(1, 4);
  ASSERT_NE(nullptr, p);
  uint8_t sta[6];
  Sta(1, sta);
  wal_ps_buf_peer* bp = wal_ps_buf_peer_of(p->wal);
  ASSERT_NE(nullptr, bp);
  auto max_sp = [&] { return 2 * ((bp->flags & WAL_PS_BUF_MAXSP_MASK) >> WAL_PS_BUF_MAXSP_SHIFT); };
  struct SpCase {
    uint32_t value, frames;
  } const sp[] = {{1, 2}, {2, 4}, {3, 6}, {0, 0}, {4, 0}, {3, 6}, {0xffffffff, 0}};
  for (const SpCase& c : sp) {
    SCOPED_TRACE(c.value);
    Cmd(build_ap_ps_peer_param(0, sta, 1, c.value));
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(c.frames, max_sp());
  }
  struct UapsdCase {
    uint32_t flags, tids;
  } const ua[] = {{0x1, 0xc0}, {0x2, 0x30}, {0x4, 0x06}, {0x8, 0x09}, {0xf, 0xff}, {0, 0}};
  for (const UapsdCase& c : ua) {
    SCOPED_TRACE(c.flags);
    Cmd(build_ap_ps_peer_param(0, sta, 0, c.flags));
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(c.tids | c.tids << 8, bp->uapsd & 0xffff);
  }
  // Another address: ignored.
  Cmd(build_ap_ps_peer_param(0, sta, 1, 2));
  ASSERT_TRUE(sim::wait_idle());
  uint8_t other[6];
  Sta(9, other);
  Cmd(build_ap_ps_peer_param(0, other, 1, 3));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(4u, max_sp());
}

// Without the beacon offload the host builds the beacons: each beacon
// alert's record of the access point carries its power-save words, which
// the host's decoder reads as the bitmap of sleeping stations with frames.
class ApPowerSaveHostBeacons : public ApPowerSave {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 4);
    opt.init.cfg.set(kCfgPeers, 16);
    opt.init.cfg.set(kCfgBeaconOffloadVdevs, 0);
    ASSERT_TRUE(StartWmi(opt));
    mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  }
  std::vector<SwbaTim> NextAlertTims() {
    (void)wmi->take_events();
    sim::clock_advance_us(kIntervalUs);
    mac::time_poll();
    EXPECT_TRUE(sim::wait_idle());
    wmi->pump();
    std::vector<SwbaTim> out;
    for (const auto& e : wmi->take_events())
      for (const SwbaTim& t : parse_swba_tims(e)) out.push_back(t);
    return out;
  }
};

TEST_F(ApPowerSaveHostBeacons, BeaconAlertsCarryTheTimWords) {
  Cmd(build_vdev_create(0, kVdevAp, 0, kAp));
  VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 2412;
  Cmd(build_vdev_start(0, s));
  Cmd(build_vdev_up(0, 0, kAp));
  wlan_peer* p = Associate(1, 9);
  ASSERT_NE(nullptr, p);
  wal_peer_tid* tid0 = nullptr;
  RunOn(p->wal->pdev->pause_thread, [&] { zn_wal_peer_alloc_tid(p->wal, 0, &tid0, 0); });
  ASSERT_NE(nullptr, tid0);
  uint8_t sta[6];
  Sta(1, sta);

  std::vector<SwbaTim> t = NextAlertTims();
  ASSERT_EQ(1u, t.size());
  EXPECT_EQ(0u, t[0].vdev);
  EXPECT_EQ(1u, t[0].changed);
  EXPECT_EQ(16u, t[0].len);
  EXPECT_EQ(std::vector<uint8_t>(16, 0), t[0].bitmap);
  EXPECT_EQ(0u, t[0].group_buffered);

  Heard(p, Null(sta, true));
  tid0->queued = 1;
  t = NextAlertTims();
  ASSERT_EQ(1u, t.size());
  std::vector<uint8_t> want(16, 0);
  want[1] = 0x02;  // association id 9
  EXPECT_EQ(want, t[0].bitmap);
  EXPECT_EQ(1u, t[0].group_buffered) << "a station sleeps: group frames wait for the DTIM beacon";
  EXPECT_EQ(0u, t[0].group_traffic);
  tid0->queued = 0;
}


// The host hears of every change of a station's power-save state (event
// 0x600a with its address, 1 asleep and 0 awake), and of nothing else.
TEST_F(ApPowerSave, StationsStateChangesAreReportedToTheHost) {
  UpAp();
  wlan_peer* p = Associate(1, 5);
  ASSERT_NE(nullptr, p);
  uint8_t sta[6];
  Sta(1, sta);
  wmi->pump();
  (void)wmi->take_events();

  Heard(p, Null(sta, true));
  Heard(p, Null(sta, true));               // still asleep: no change
  Heard(p, Frame(0x40, false, sta));       // a probe request changes nothing
  Heard(p, Frame(0xb0, false, sta));       // authentication wakes it
  Heard(p, Null(sta, false));              // already awake
  wmi->pump();
  std::vector<PeerPsState> got;
  for (const auto& e : wmi->take_events())
    if (auto s = parse_peer_ps_state(e)) got.push_back(*s);
  ASSERT_EQ(2u, got.size());
  for (const PeerPsState& s : got) EXPECT_EQ(0, std::memcmp(s.mac, sta, 6));
  EXPECT_EQ(1u, got[0].state);
  EXPECT_EQ(0u, got[1].state);
}

// The all-asleep report (firmware notice 7: the vdev mask and a flag, 0
// bits added and 1 bits withdrawn) follows the MAC's event 0x10000: a check
// reports vdevs whose stations all sleep, a station joining withdraws its
// vdev's bit, one leaving a vdev whose rest sleep sets it again, and the
// withdrawal reports every active access point once.
class ApPowerSaveAllAsleep : public ApPowerSave {
 public:
  void Raise(uint32_t sub) {
    wal_pdev* pd = vdev(0)->wal->pdev;
    RunOn(WLAN_THREAD_RT, [&] {
      wal_pdev_event ev{};
      ev.data[0] = sub;
      zn_wal_phy_dev_deliver_event(pd, &ev, 0x10000);
    });
    ASSERT_TRUE(sim::wait_idle());
  }
  using Seen = std::vector<std::pair<uint32_t, uint32_t>>;
  // The all-asleep notices the host got since the last call (those among
  // `earlier` first): mask, flag.
  Seen Notices(std::vector<Event> earlier = {}) {
    EXPECT_TRUE(sim::wait_idle());
    wmi->pump();
    for (auto& e : wmi->take_events()) earlier.push_back(std::move(e));
    Seen out;
    for (const auto& e : earlier)
      if (auto n = parse_fw_notify(e); n && n->type == 7) out.emplace_back(n->arg1, n->arg2);
    return out;
  }
  // Station 3 joins (association id 3) or leaves; the events meanwhile.
  std::vector<Event> Join() {
    uint8_t m[6];
    Sta(3, m);
    std::vector<Event> ev = Cmd(build_peer_create(0, m, kPeerSta));
    PeerAssoc a;
    a.vdev = 0;
    std::memcpy(a.mac, m, 6);
    a.aid = 3;
    for (auto& e : Cmd(build_peer_assoc(a))) ev.push_back(std::move(e));
    return ev;
  }
  std::vector<Event> Leave() {
    uint8_t m[6];
    Sta(3, m);
    return Cmd(build_peer_delete(0, m));
  }
};

TEST_F(ApPowerSaveAllAsleep, FollowsTheStationsOfEachVdev) {
  UpAp();
  wlan_peer* a = Associate(1, 1);
  wlan_peer* b = Associate(2, 2);
  ASSERT_TRUE(a && b);
  uint8_t sa[6], sb[6];
  Sta(1, sa);
  Sta(2, sb);
  (void)Notices();

  Raise(1);
  EXPECT_EQ(Seen{}, Notices()) << "no stations asleep yet";
  Heard(a, Null(sa, true));
  Raise(1);
  EXPECT_EQ(Seen{}, Notices()) << "one of two asleep";
  Heard(b, Null(sb, true));
  Raise(1);
  EXPECT_EQ((Seen{{0x1, 0}}), Notices());
  Raise(1);
  EXPECT_EQ(Seen{}, Notices()) << "no bits added";

  EXPECT_EQ((Seen{{0x1, 1}}), Notices(Join())) << "an awake station joined";
  EXPECT_EQ((Seen{{0x1, 0}}), Notices(Leave())) << "the rest sleep again";

  Raise(2);
  EXPECT_EQ((Seen{{0x1, 1}}), Notices());
  Raise(2);
  EXPECT_EQ(Seen{}, Notices()) << "nothing left to withdraw";
  // After the withdrawal joins and leaves report nothing until the next check.
  EXPECT_EQ(Seen{}, Notices(Join()));
  EXPECT_EQ(Seen{}, Notices(Leave()));
}

// ---- the green-AP watches of the lower MAC ----

struct EgapMsg {
  uint32_t type;
  std::vector<uint8_t> payload;
};
std::vector<EgapMsg> g_egap_msgs;
void CaptureEgap(void*, void* buf, uint16_t len) {
  wal_egap_msg m{};
  std::memcpy(&m, buf, std::min<size_t>(len, sizeof m));
  g_egap_msgs.push_back({m.type, std::vector<uint8_t>(m.payload, m.payload + sizeof m.payload)});
}

class GreenApProxy : public ApPowerSave {
 public:
  void SetUp() override {
    ApPowerSave::SetUp();
    g_egap_msgs.clear();
    // The green-AP thread's messages come to the test instead.
    wlan_thread_msg_handler_register_var_len_buf(WAL_EGAP_MSG, nullptr);
    wlan_thread_msg_handler_register_var_len_buf(WAL_EGAP_MSG, CaptureEgap);
  }
  void TearDown() override {
    wlan_thread_msg_handler_register_var_len_buf(WAL_EGAP_MSG, nullptr);
    wlan_thread_msg_handler_register_var_len_buf(WAL_EGAP_MSG, wlan_egap_msg_handler);
    ApPowerSave::TearDown();
  }
  static std::vector<EgapMsg> Take() {
    EXPECT_TRUE(sim::wait_idle());
    std::vector<EgapMsg> out;
    out.swap(g_egap_msgs);
    return out;
  }
  // The sleeping count of a type-1 message (after its 0x80000000 word).
  static uint32_t Count(const EgapMsg& m) {
    uint32_t mark = 0;
    uint16_t n = 0;
    std::memcpy(&mark, m.payload.data(), 4);
    std::memcpy(&n, m.payload.data() + 4, 2);
    EXPECT_EQ(0x80000000u, mark);
    return n;
  }
};

// With a target of 3 stations the third to sleep arms the all-asleep mark
// and reports once (type 1, count 3); the next change, back to 2, disarms
// it and reports again; a further change reports nothing.
TEST_F(GreenApProxy, AllAsleepReportsFollowTheTarget) {
  UpAp();
  wal_vdev* w = vdev(0)->wal;
  std::vector<wlan_peer*> peers;
  uint8_t sta[4][6];
  for (uint32_t n = 0; n < 4; ++n) {
    peers.push_back(Associate(n + 1, n + 1));
    ASSERT_NE(nullptr, peers.back());
    Sta(n + 1, sta[n]);
  }
  // (The green AP sets the target at each association: set it after them.)
  RunOn(WLAN_THREAD_RT, [&] {
    wal_egap_proxy_attach(w);
    wal_egap_proxy_set_target(w, 3);
    _wal_egap_enable_event(w, WAL_EGAP_EV_ALL_ASLEEP_WATCH);
  });
  Heard(peers[0], Null(sta[0], true));
  Heard(peers[1], Null(sta[1], true));
  EXPECT_TRUE(Take().empty());
  Heard(peers[2], Null(sta[2], true));
  auto m = Take();
  ASSERT_EQ(1u, m.size());
  EXPECT_EQ(1u, m[0].type);
  EXPECT_EQ(3u, Count(m[0]));
  RunOn(WLAN_THREAD_RT, [&] { EXPECT_EQ(1u, _wal_egap_is_event_enabled(w, WAL_EGAP_EV_ALL_ASLEEP)); });
  Heard(peers[2], Null(sta[2], false));
  m = Take();
  ASSERT_EQ(1u, m.size());
  EXPECT_EQ(1u, m[0].type);
  EXPECT_EQ(2u, Count(m[0]));
  RunOn(WLAN_THREAD_RT, [&] { EXPECT_EQ(0u, _wal_egap_is_event_enabled(w, WAL_EGAP_EV_ALL_ASLEEP)); });
  Heard(peers[1], Null(sta[1], false));
  EXPECT_TRUE(Take().empty());
}

// The awake-frame watch: a data frame with the PM bit set does not fire;
// a probe request (its PM bit does not count) does, once, with the frame's
// receive record (the header at byte 20); the lower-MAC event 0x100000
// fires its watch once with an empty payload, another event never.
TEST_F(GreenApProxy, AwakeFrameAndLowerMacEventFireOnce) {
  UpAp();
  wal_vdev* w = vdev(0)->wal;
  wlan_peer* p = Associate(1, 1);
  ASSERT_NE(nullptr, p);
  uint8_t sta[6];
  Sta(1, sta);
  RunOn(WLAN_THREAD_RT, [&] {
    wal_egap_proxy_attach(w);
    _wal_egap_enable_event(w, WAL_EGAP_EV_AWAKE_FRAME | WAL_EGAP_EV_LMAC);
  });
  Heard(p, Null(sta, true));
  EXPECT_TRUE(Take().empty());
  const std::vector<uint8_t> probe = Frame(0x40, true, sta);
  Heard(p, probe);
  auto m = Take();
  ASSERT_EQ(1u, m.size());
  EXPECT_EQ(0u, m[0].type);
  EXPECT_EQ(probe, std::vector<uint8_t>(m[0].payload.begin() + 20, m[0].payload.begin() + 20 + probe.size()));
  Heard(p, Null(sta, false));
  EXPECT_TRUE(Take().empty());

  RunOn(WLAN_THREAD_RT, [&] { wal_egap_event_handler(w, 0x200000); });
  EXPECT_TRUE(Take().empty());
  RunOn(WLAN_THREAD_RT, [&] {
    wal_egap_event_handler(w, WAL_EGAP_LMAC_EVENT);
    wal_egap_event_handler(w, WAL_EGAP_LMAC_EVENT);
  });
  m = Take();
  ASSERT_EQ(1u, m.size());
  EXPECT_EQ(4u, m[0].type);
  EXPECT_EQ(std::vector<uint8_t>(WAL_EGAP_PAYLOAD_BYTES, 0), m[0].payload);
}

// A MAC serves three records: a fourth vdev gets none (its target is
// refused with a log); one detached frees a record for it.
TEST_F(GreenApProxy, AFourthVdevGetsNoRecord) {
  UpAp();
  wal_vdev others[3] = {};
  for (wal_vdev& o : others) o.pdev = vdev(0)->wal->pdev;
  RunOn(WLAN_THREAD_RT, [&] {
    wal_egap_proxy_attach(vdev(0)->wal);
    wal_egap_proxy_attach(&others[0]);
    wal_egap_proxy_attach(&others[1]);
    wal_egap_proxy_attach(&others[2]);
    EXPECT_NE(nullptr, wal_egap_proxy_of(&others[1]));
    EXPECT_EQ(nullptr, wal_egap_proxy_of(&others[2]));
    wal_egap_proxy_set_target(&others[2], 1);
    wal_egap_proxy_detach(&others[0]);
    wal_egap_proxy_attach(&others[2]);
    EXPECT_NE(nullptr, wal_egap_proxy_of(&others[2]));
    wal_egap_proxy_detach(&others[1]);
    wal_egap_proxy_detach(&others[2]);
  });
}

// Green-AP settings: the defaults at start, then 0xe003 commands in turn.
// Times arrive in ms and are kept in µs, held at the largest u32 instead of
// wrapping; a command with enable 0 changes nothing.
TEST_F(ApPowerSave, GreenApSettingsFollowTheHostCommand) {
  wlan_egap_ctx* ctx = wlan_egap_ctx_of(g_wlan_dev);
  ASSERT_NE(nullptr, ctx);
  EXPECT_EQ(1000000u, ctx->inactivity_us);
  EXPECT_EQ(100000u, ctx->wait_us);
  EXPECT_EQ(0u, ctx->cfg);

  struct Case {
    uint32_t enable, inactivity_ms, wait_ms, flags;
    uint32_t inactivity_us, wait_us, cfg;  // cfg bits: 1 all asleep, 2 inactivity, 3 enabled, 5 host rx filter
  } cases[] = {
      {1, 500, 50, 0x7, 500000, 50000, 0x2e},
      {0, 7, 7, 0, 500000, 50000, 0x2e},  // enable 0: kept
      {1, 4294967, 4294968, 0x2, 4294967000u, 0xffffffffu, 0x0a},
      {1, 0xffffffffu, 0, 0x4, 0xffffffffu, 0, 0x0c},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inactivity_ms);
    Cmd(build_egap_param(c.enable, c.inactivity_ms, c.wait_ms, c.flags));
    EXPECT_EQ(c.inactivity_us, ctx->inactivity_us);
    EXPECT_EQ(c.wait_us, ctx->wait_us);
    EXPECT_EQ(c.cfg, ctx->cfg);
  }
  // Unknown settings and a missing context are ignored.
  wlan_egap_apply_config(ctx, 6, 1);
  EXPECT_EQ(0x0cu, ctx->cfg);
  wlan_egap_apply_config(nullptr, 0, 1);
}

// Green AP from the host's command to the PHY: with the all-asleep trigger
// on, the one access point of MAC 0 is active while a station is awake;
// when all its stations sleep it waits the wait time (50 ms) for frames still queued and
// then drops its link to one receive and one transmit chain (the PHY's
// masks read 1 and 1). A station that wakes brings the full chains back.
class GreenAp : public ApPowerSave {
 public:
  // A version outside group A: its PHY has two chains on both bands.
  GreenAp() { hw_version_ = 0x40010000; }
  static void Masks(uint32_t* tx, uint32_t* rx) {
    RunOn(WLAN_THREAD_RT, [&] { wal_pdev_get_chainmasks(g_wlan_dev->wal_devs[0], tx, rx); });
  }
  static uint8_t State() { return wlan_egap_state(&wlan_egap_ctx_of(g_wlan_dev)->macs[0]); }
};

TEST_F(GreenAp, AllStationsAsleepDropTheLinkToOneChain) {
  Cmd(build_egap_param(1, 1000, 50, 0x2));
  UpAp();
  uint32_t tx_full = 0, rx_full = 0;
  Masks(&tx_full, &rx_full);
  ASSERT_GT(__builtin_popcount(tx_full), 1) << "the PHY model has more than one chain";
  // No station yet counts as all asleep: the machine waits at once; a join
  // takes it back to active.
  EXPECT_EQ(WLAN_EGAP_ST_WAIT, State());
  wlan_peer* a = Associate(1, 1);
  EXPECT_EQ(WLAN_EGAP_ST_ACTIVE, State());
  wlan_peer* b = Associate(2, 2);
  ASSERT_TRUE(a && b);
  uint8_t sa[6], sb[6];
  Sta(1, sa);
  Sta(2, sb);
  Heard(a, Null(sa, true));
  EXPECT_EQ(WLAN_EGAP_ST_ACTIVE, State()) << "one station still awake";
  Heard(b, Null(sb, true));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(WLAN_EGAP_ST_WAIT, State());
  uint32_t tx = 0, rx = 0;
  Masks(&tx, &rx);
  EXPECT_EQ(tx_full, tx) << "the chains stay through the wait";
  sim::clock_advance_us(50000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(WLAN_EGAP_ST_REDUCED, State());
  Masks(&tx, &rx);
  EXPECT_EQ(1u, tx);
  EXPECT_EQ(1u, rx);
  ASSERT_NE(nullptr, vdev(0)->link);
  EXPECT_EQ(1u, vdev(0)->link->chain_limit);
  EXPECT_TRUE(sim::diag_contains("EGAP Chainmask update silent_num_chains = 1"));
  // Station a wakes: the full chains come back.
  Heard(a, Null(sa, false));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(WLAN_EGAP_ST_ACTIVE, State());
  Masks(&tx, &rx);
  EXPECT_EQ(tx_full, tx);
  EXPECT_EQ(rx_full, rx);
  EXPECT_EQ(0u, vdev(0)->link->chain_limit);
}

// A second vdev on the access point's MAC keeps green AP off (state 0,
// flag 0x2000) while it runs; when it stops the machine starts again and,
// with no station associated, goes straight to its wait.
TEST_F(GreenAp, ASecondVdevOnTheMacKeepsItOff) {
  Cmd(build_egap_param(1, 1000, 50, 0x2));
  UpAp();
  EXPECT_EQ(WLAN_EGAP_ST_WAIT, State());
  const uint8_t sta_addr[6] = {0x02, 0x05, 0x00, 0x00, 0x01, 0x01};
  Cmd(build_vdev_create(1, kVdevSta, 0, sta_addr));
  VdevStart st;
  st.chan.mhz = st.chan.band_center1 = 2412;
  Cmd(build_vdev_start(1, st));
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(vdev(0)->mac_id, vdev(1)->mac_id);
  const wlan_egap_mac& m = wlan_egap_ctx_of(g_wlan_dev)->macs[vdev(0)->mac_id];
  EXPECT_EQ(WLAN_EGAP_ST_OFF, wlan_egap_state(&m));
  EXPECT_TRUE(m.flags & 0x2000);
  Cmd(build_vdev_stop(1));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_FALSE(m.flags & 0x2000);
  EXPECT_EQ(WLAN_EGAP_ST_WAIT, wlan_egap_state(&m));
}

// The inactivity trigger alone: stations that have not been active for the
// inactivity time (1000 ms) take the MAC to its silent chains without the
// all-asleep wait; the link's chain limit is 1.
TEST_F(GreenAp, InactiveStationsReduceTheChains) {
  Cmd(build_egap_param(1, 1000, 50, 0x4));
  UpAp();
  ASSERT_NE(nullptr, Associate(1, 1));
  sim::clock_advance_us(1000000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(WLAN_EGAP_ST_REDUCED, State());
  uint32_t tx = 0, rx = 0;
  Masks(&tx, &rx);
  EXPECT_EQ(1u, tx);
  EXPECT_EQ(1u, rx);
  EXPECT_EQ(1u, vdev(0)->link->chain_limit);
  // A stop of the access point ends it: the full chains come back.
  Cmd(build_vdev_stop(0));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(WLAN_EGAP_ST_OFF, State());
}

}  // namespace
}  // namespace e2e
