// Periodic AP-beacon forwarding of a station the host brought up, set with
// vdev parameter 146: the wake 25 ms before every N-th TBTT, the radio held
// awake until the access point's beacon comes, the beacon passed to the
// host (and a sleeping host woken when asked), the client and requester
// given back when the host turns it off, and the vdev's down and up.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "wlan/offload/offload_api.h"
#include "wmi/wmi_host_wow.h"
#include "core/sim_core.h"
#include "e2e_wmi_fixture.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/conn/wlan_beacon.h"
#include "whal/whal_beacon.h"
#include "whal/whal_main.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_bcn_fwd.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_vdev.h"
#include "wmi/wmi_init.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;

constexpr uint8_t kApMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x12};
constexpr uint8_t kOtherAp[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x79};
constexpr uint8_t kStaMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x32};
constexpr uint32_t kSta = 1, kParam = 146, kClient = 32;

std::vector<uint8_t> BeaconFrom(const uint8_t* ta) {
  std::vector<uint8_t> f(24, 0);
  f[0] = 0x80;
  std::memset(&f[4], 0xff, 6);
  std::memcpy(&f[10], ta, 6);
  std::memcpy(&f[16], ta, 6);
  f.insert(f.end(), 12, 0);
  return f;
}

class BcnFwd : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 3);
    ASSERT_TRUE(StartWmi(opt));
    Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
    RunOn(WLAN_THREAD_RT, [&] {
      bss = wlan_alloc_new_peer(vdev(kSta), kApMac, WLAN_PEER_TYPE_BSS);
      if (bss) bss->state = (uint16_t)((bss->state & ~WLAN_PEER_STATE_ASSOC_MASK) | WLAN_PEER_STATE_ASSOCIATED);
    });
    ASSERT_TRUE(bss);
    Up();
    (void)wmi->take_events();
  }
  void TearDown() override {
    if (wlan_wow_get_state(g_wlan_dev) != 0) Cmd(build_wow_host_wakeup());
    E2EWmi::TearDown();
  }
  // The host's state over WMI: 1 suspended (woken in band, flags bits 2 and
  // 3), 2 suspended and then woken by the firmware, 0 resumed.
  void HostState(uint32_t s) {
    if (s == 0) {
      if (wlan_wow_get_state(g_wlan_dev) != 0) Cmd(build_wow_host_wakeup());
      return;
    }
    Cmd(build_wow_enable(0, 0x4 | 0x8));
    ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev));
    if (s == 2) RunOn(WLAN_THREAD_RT, [] { _wow_wakeup_host(0, 1, 0); });
    ASSERT_EQ(s, wlan_wow_get_state(g_wlan_dev));
  }
  static uint32_t WakeReason() { return wow_pdev_ctx_get()->wake_reason; }
  static uint32_t Wakes() { return WakeReason() != 0xffffffffu ? 1u : 0u; }
  void Up() {
    VdevStart st;
    st.chan.mhz = st.chan.band_center1 = 2412;
    Cmd(build_vdev_start(kSta, st));
    Cmd(build_vdev_up(kSta, 1, kApMac));
    ASSERT_TRUE(sim::wait_idle());
    ASSERT_TRUE(vdev(kSta)->state_flags & WLAN_VDEV_ST_UP);
  }
  void Param(uint32_t value) {
    Cmd(build_vdev_set_param(kSta, kParam, value));
    ASSERT_TRUE(sim::wait_idle());
  }
  static const wlan_bcn_fwd& Rec() { return *wlan_bcn_fwd_of(vdev(kSta)); }
  static uint32_t ClientRefs() { return offldmgr_get_ctx()->nondata[kClient].refs; }
  // Milliseconds since the lower MAC's last TBTT of the station.
  static uint32_t SinceTbtt() {
    uint32_t e = 0;
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_vdev* v = vdev(kSta);
      const uint64_t next = wlan_beacon_get_next_tbtt(v);
      const uint32_t bi = wlan_beacon_get_beacon_interval(v);
      e = next ? (wal_vdev_get_tsf32(v->wal) - (uint32_t)(next - bi)) / 1000 : 0;
    });
    return e;
  }
  // Microseconds until the record leaves "armed" for "waiting", stepping
  // the clock by 1 ms (0: it never did within `max_ms`).
  static uint32_t UsToWake(uint32_t max_ms) {
    for (uint32_t ms = 1; ms <= max_ms; ++ms) {
      sim::clock_advance_us(1000);
      EXPECT_TRUE(sim::wait_idle());
      if (Rec().state == WLAN_BCN_FWD_WAITING) return ms * 1000;
    }
    return 0;
  }
  // The beacon offered to the client as the offload manager does.
  uint32_t Offer(const uint8_t* ta) {
    uint32_t verdict = 99;
    std::vector<uint8_t> f = BeaconFrom(ta);
    RunOn(WLAN_THREAD_RT, [&] {
      const offldmgr_nondata_client& c = offldmgr_get_ctx()->nondata[kClient];
      offldmgr_mgmt_buf b{};
      b.frame = f.data();
      b.len = (uint32_t)f.size();
      verdict = c.handler ? c.handler(c.ctx, bss->wal, &b) : 98;
    });
    return verdict;
  }
  wlan_peer* bss = nullptr;
};

// N = 1, B = 100 TU (102 ms): the radio is held awake 77 ms after the TBTT
// just passed, or 179 ms after it when 77 ms or more have already gone;
// N = 3 gives 3 x 102 - 25 = 281 ms. Between arming and the wake the
// record waits for its timer; the host's parameter leaves client 32 held once.
TEST_F(BcnFwd, WakesTwentyFiveMsBeforeTheNthTbtt) {
  struct Case {
    const char* what;
    uint32_t n, past_ms;  // ms since the last TBTT when armed
    uint32_t wake_ms;     // after that TBTT
  };
  const Case cases[] = {
      {"N 1, 10 ms past", 1, 10, 77},
      {"N 1, 76 ms past", 1, 76, 77},
      {"N 1, 77 ms past", 1, 77, 179},
      {"N 1, 90 ms past", 1, 90, 179},
      {"N 3, 10 ms past", 3, 10, 281},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_vdev* v = vdev(kSta);
      whal_mac_ctx* m = v->wal->pdev->mac_ctx;
      const uint64_t next = wal_vdev_get_tsf64(v->wal) - c.past_ms * 1000ull + 102400;
      whal_sta_bcn_config cfg{};
      cfg.tbtt_lo = (uint32_t)next;
      cfg.tbtt_hi = (uint32_t)(next >> 32);
      cfg.interval = 102400;
      cfg.bmiss_count = 10;
      whalSetStaBeaconTimers(m, v->wal->tsf_id, &cfg);
    });
    ASSERT_EQ(c.past_ms, SinceTbtt());
    Param(c.n);
    EXPECT_EQ(WLAN_BCN_FWD_ARMED, Rec().state);
    EXPECT_EQ(1u, ClientRefs());
    EXPECT_NEAR((double)(c.wake_ms - c.past_ms) * 1000, (double)UsToWake(400), 1000.0);
    Param(0);
    EXPECT_EQ(0u, Rec().attached);
    EXPECT_EQ(0u, ClientRefs());
  }
  ExpectClean();
}

// While the radio waits: a beacon of another transmitter is not the
// client's; the access point's beacon goes to an awake host (verdict 2) and
// arms the next wake. A sleeping host is woken for it with reason 56 when
// the wake flag is on; with bit 31 set it is neither woken nor given the
// beacon. Before the wake the client takes nothing.
TEST_F(BcnFwd, TheAccessPointsBeaconGoesToTheHost) {
  struct Case {
    const char* what;
    uint32_t value;
    uint8_t host_state;
    uint32_t verdict, wakes;
  };
  const Case cases[] = {
      {"awake host", 1, 0, OFFLDMGR_PASS, 0},
      {"sleeping host, wake on", 1, 1, OFFLDMGR_PASS, 1},
      {"sleeping host, bit 31", 0x80000001u, 1, OFFLDMGR_NOT_MINE, 0},
      {"other host state", 1, 2, OFFLDMGR_NOT_MINE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Param(c.value);
    EXPECT_EQ(OFFLDMGR_NOT_MINE, Offer(kApMac));  // armed, not yet awake
    ASSERT_NE(0u, UsToWake(400));
    EXPECT_EQ(OFFLDMGR_NOT_MINE, Offer(kOtherAp));
    EXPECT_EQ(WLAN_BCN_FWD_WAITING, Rec().state);
    ASSERT_NO_FATAL_FAILURE(HostState(c.host_state));
    const uint32_t wakes = Wakes();
    EXPECT_EQ(c.verdict, Offer(kApMac));
    EXPECT_EQ(wakes + c.wakes, Wakes());
    if (c.wakes) {
      EXPECT_EQ(56u, WakeReason());
    }
    EXPECT_EQ(WLAN_BCN_FWD_ARMED, Rec().state);
    HostState(0);
    Param(0);
  }
  ExpectClean();
}

// The same value twice changes nothing; a new N while the vdev is down is
// kept and the next up arms with it; down gives client 32 back and up takes
// it again; 0 detaches and frees the requester. Another vdev type ignores
// the parameter.
TEST_F(BcnFwd, SettingsAndTheVdevsDownAndUp) {
  Param(2);
  ASSERT_EQ(1u, Rec().attached);
  void* const req = Rec().requester;
  EXPECT_NE(nullptr, req);
  Param(2);
  EXPECT_EQ(req, Rec().requester);
  EXPECT_EQ(1u, ClientRefs());
  EXPECT_EQ(1u, Rec().wake);
  Param(0x80000002u);  // only the wake flag changes
  EXPECT_EQ(0u, Rec().wake);
  EXPECT_EQ(WLAN_BCN_FWD_ARMED, Rec().state);

  Cmd(build_vdev_down(kSta));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(WLAN_BCN_FWD_IDLE, Rec().state);
  EXPECT_EQ(0u, ClientRefs());
  Param(1);
  EXPECT_EQ(1u, Rec().period);
  EXPECT_EQ(WLAN_BCN_FWD_IDLE, Rec().state);
  Cmd(build_vdev_stop(kSta));
  Up();
  EXPECT_EQ(WLAN_BCN_FWD_ARMED, Rec().state);
  EXPECT_EQ(1u, ClientRefs());
  EXPECT_NEAR(77000.0, (double)UsToWake(400), 1000.0);

  Param(0);
  EXPECT_EQ(0u, Rec().attached);
  EXPECT_EQ(nullptr, Rec().requester);
  EXPECT_EQ(0u, ClientRefs());
  EXPECT_EQ(nullptr, Rec().vdev);

  // The offload unit test (module 18, sub-command 13) applies its second
  // word as the parameter; one word alone is ignored.
  Cmd(build_unit_test(kSta, 18, 0, {13u << 16}));
  EXPECT_EQ(0u, Rec().attached);
  Cmd(build_unit_test(kSta, 18, 0, {13u << 16, 0x80000004u}));
  EXPECT_EQ(1u, Rec().attached);
  EXPECT_EQ(4u, Rec().period);
  EXPECT_EQ(0u, Rec().wake);
  Param(0);

  const uint8_t ap_mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x52};
  Cmd(build_vdev_create(2, kVdevAp, 0, ap_mac));
  Cmd(build_vdev_set_param(2, kParam, 1));
  EXPECT_EQ(nullptr, wlan_bcn_fwd_of(vdev(2)));
  EXPECT_EQ(0u, ClientRefs());
  ExpectClean();
}

}  // namespace
}  // namespace e2e
