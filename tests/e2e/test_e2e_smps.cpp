// SMPS of a connected station, driven by the host's commands through the
// WMI service only (the channel record comes with the station's home
// channel): the forced mode goes on the air as an SM power-save action
// to the access point; unknown vdevs, modes and parameters are ignored, and
// the parameters reach the channel record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "host/ieee80211/ieee80211_frame.h"
#include "hw/sim_mac_sched.h"
#include "resmgr/virtual_channel.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/power/wlan_smps.h"
#include "wmi/wmi_host_power.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {
using host::wmi::WmiBringup;
using namespace wmi_host;

constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint8_t kBssid[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x20};

class SmpsE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(StartWmi({}));
    Cmd(build_vdev_create(0, kVdevSta, 0, kMac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 5180;
    Cmd(build_vdev_start(0, s));
    RunOn(WLAN_THREAD_RT, [] {
      wlan_peer* p = wlan_alloc_new_peer(vdev(0), kBssid, WLAN_PEER_TYPE_BSS);
      ASSERT_NE(nullptr, p);
      p->state = (uint16_t)((p->state & ~WLAN_PEER_STATE_ASSOC_MASK) | WLAN_PEER_STATE_ASSOCIATED);
    });
    Cmd(build_vdev_up(0, 1, kBssid));
    // The station's home channel got its SMPS record with the channel, the
    // record is enabled, and the station's link carries the announcement.
    RunOn(WLAN_THREAD_RT, [this] {
      wlan_vdev* v = vdev(0);
      ASSERT_NE(nullptr, v->link);
      ASSERT_NE(nullptr, v->link->vc);
      rec = static_cast<wlan_smps_vc_ctx*>(v->link->vc->smps);
      ASSERT_NE(nullptr, rec);
      EXPECT_EQ(v->link->vc, rec->vc);
      EXPECT_EQ(1u, rec->enabled);
      EXPECT_EQ(rec, static_cast<wlan_smps_instance*>(v->smps)->record);
      EXPECT_NE(nullptr, v->link->cbs.smps_notify);
    });
  }
  // The SM power-save actions on the air: their control bytes.
  static std::vector<uint8_t> SmPsControls() {
    std::vector<uint8_t> out;
    for (const auto& pp : sim::hw::mac::sched::ppdus(0))
      for (const auto& m : pp.mpdus) {
        const auto f = ieee80211::decode(m.frame);
        if (!f || f->type != ieee80211::Type::Mgmt || f->subtype != 13) continue;
        if (f->body.size() >= 3 && f->body[0] == 7 && f->body[1] == 1) out.push_back(f->body[2]);
      }
    return out;
  }
  wlan_smps_vc_ctx* rec = nullptr;
};

TEST_F(SmpsE2E, HostForcedStaticGoesOnTheAir) {
  EXPECT_EQ(SMPS_STATE_DISABLED, rec->state);
  Cmd(build_smps_force_mode(0, 2));
  RunOn(WLAN_THREAD_RT, [] {});
  EXPECT_EQ(2u, rec->host_mode);
  EXPECT_EQ(std::vector<uint8_t>{1}, SmPsControls());
  EXPECT_EQ(SMPS_ADV_STATIC, rec->adv_mode);
  // The AP acknowledged: static reached, and the MAC's hardware mode is static.
  EXPECT_EQ(SMPS_STATE_STATIC, rec->state);
  EXPECT_EQ(0u, rec->notify_bitmap);
  uint32_t mode = 99;
  RunOn(WLAN_THREAD_RT, [&] {
    if (const wlan_smps_hw* h = wlan_smps_hw_of(vdev(0)->link->vc->instance->mac)) mode = h->mode;
  });
  EXPECT_EQ(SMPS_HW_STATIC, mode);
  // Back to automatic: disabled is announced, acknowledged, and the hardware mode is none again.
  Cmd(build_smps_force_mode(0, 0));
  RunOn(WLAN_THREAD_RT, [] {});
  EXPECT_EQ((std::vector<uint8_t>{1, 0}), SmPsControls());
  EXPECT_EQ(SMPS_STATE_DISABLED, rec->state);
  RunOn(WLAN_THREAD_RT, [&] {
    if (const wlan_smps_hw* h = wlan_smps_hw_of(vdev(0)->link->vc->instance->mac)) mode = h->mode;
  });
  EXPECT_EQ(SMPS_HW_NONE, mode);
}

TEST_F(SmpsE2E, UnknownVdevsModesAndParametersAreIgnored) {
  Cmd(build_smps_param(0, 0, 70));
  Cmd(build_smps_force_mode(7, 2));   // no such vdev
  Cmd(build_smps_force_mode(0, 4));   // no such mode
  Cmd(build_smps_param(0, 6, 1));     // no such parameter
  RunOn(WLAN_THREAD_RT, [] {});
  EXPECT_EQ(70, rec->t_high);
  EXPECT_EQ(1u, rec->host_mode);
  EXPECT_TRUE(SmPsControls().empty());
}

// Unit-test module 35: sub-command 7 with one value changes nothing, with
// two sets the DTIM low and high thresholds (low bytes, signed); sub-command
// 6 forces static as coexistence does, and the action goes on the air.
TEST_F(SmpsE2E, UnitTestModuleSetsThresholdsAndForcesAMode) {
  Cmd(build_unit_test(0, 35, 1, {7, 10}));
  RunOn(WLAN_THREAD_RT, [] {});
  EXPECT_EQ(26, rec->dtim_low);
  EXPECT_EQ(46, rec->dtim_high);
  Cmd(build_unit_test(0, 35, 1, {7, 0x1ff, 40}));
  RunOn(WLAN_THREAD_RT, [] {});
  EXPECT_EQ(-1, rec->dtim_low);
  EXPECT_EQ(40, rec->dtim_high);
  Cmd(build_unit_test(0, 35, 1, {0}));  // the dump only logs
  Cmd(build_unit_test(0, 35, 1, {6, 2}));
  RunOn(WLAN_THREAD_RT, [] {});
  EXPECT_EQ(2u, rec->coex_mode);
  EXPECT_EQ(std::vector<uint8_t>{1}, SmPsControls());
}

// The record lives as long as the home channel: after down, stop and
// delete nobody points at it, and a second station started on the same
// channel gets a fresh record (the pool did not leak) with the defaults.
TEST_F(SmpsE2E, RecordGoesWithTheChannelAndComesBackFresh) {
  Cmd(build_smps_param(0, 0, 70));
  Cmd(build_smps_force_mode(0, 2));
  Cmd(build_vdev_down(0));
  Cmd(build_vdev_stop(0));
  Cmd(build_vdev_delete(0));
  for (int round = 0; round < 3; ++round) {
    Cmd(build_vdev_create(1, kVdevSta, 0, kMac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 5180;
    Cmd(build_vdev_start(1, s));
    RunOn(WLAN_THREAD_RT, [] {
      wlan_vdev* v = vdev(1);
      ASSERT_NE(nullptr, v->link);
      ASSERT_NE(nullptr, v->link->vc);
      auto* r = static_cast<wlan_smps_vc_ctx*>(v->link->vc->smps);
      ASSERT_NE(nullptr, r);
      EXPECT_EQ(r, static_cast<wlan_smps_instance*>(v->smps)->record);
      EXPECT_EQ(64, r->t_high);
      EXPECT_EQ(1u, r->host_mode);
      EXPECT_EQ(SMPS_STATE_DISABLED, r->state);
      EXPECT_EQ(1u, r->enabled);
    });
    Cmd(build_vdev_stop(1));
    RunOn(WLAN_THREAD_RT, [] {
      wlan_vdev* v = vdev(1);
      EXPECT_EQ(nullptr, v->link);
      EXPECT_EQ(nullptr, static_cast<wlan_smps_instance*>(v->smps)->record);
    });
    // A command without a record is refused, not applied to freed memory.
    Cmd(build_smps_force_mode(1, 2));
    Cmd(build_vdev_delete(1));
  }
}

// Unit-test module 35, sub-command 102 without arguments: request 1 (mask A
// 1, one chain) announces static; once the AP acknowledged it is done and
// the queued request 2 (mask A 3) announces disabled again.
TEST_F(SmpsE2E, UnitTestChainRequestsRunOneAfterTheOther) {
  Cmd(build_unit_test(0, 35, 1, {102}));
  RunOn(WLAN_THREAD_RT, [] {});
  EXPECT_EQ((std::vector<uint8_t>{1, 0}), SmPsControls());
  EXPECT_EQ(SMPS_STATE_DISABLED, rec->state);
  EXPECT_EQ(0u, rec->req_running);
  EXPECT_EQ(0u, rec->req_has_queued);
  EXPECT_EQ((uint32_t)SMPS_CLASS_MULTI_CHAIN, wlan_smps_granted_class(rec));
}

namespace {
std::vector<int32_t> g_statuses;
void record_status(void*, int32_t st) { g_statuses.push_back(st); }
}  // namespace

// The requests' rules: timeouts outside 20-1000 ms become 20 in the
// caller's record; a request without any value is rejected; while one
// runs a second is queued and a third is busy; a request that changes
// nothing is rejected without callback and re-announces with one.
TEST_F(SmpsE2E, ChainRequestRules) {
  g_statuses.clear();
  const wlan_smps_chain_req none = {0, 0xff, 0xff, 15, 15, 1, 0};
  wlan_smps_chain_req full = none;
  full.mask_a = 1;
  full.mask_b = 0x0f;
  full.c = 2;
  full.d = 0;
  struct Case {
    uint32_t timeout, want;
  } cases[] = {{5, 20}, {19, 20}, {20, 20}, {1000, 1000}, {1001, 20}, {2000, 20}};
  for (const Case& c : cases) {
    wlan_smps_chain_req_cb cb = {record_status, nullptr, c.timeout};
    int32_t r = 0;
    RunOn(WLAN_THREAD_RT, [&] { r = wlan_smps_vdev_update(rec, &cb, none); });
    EXPECT_EQ(SMPS_REQ_REJECTED, r) << c.timeout;  // no value at all
    EXPECT_EQ(c.want, cb.timeout_ms) << c.timeout;
  }
  // The AP stops answering: the static announcement stays pending.
  sim::hw::mac::sched::drop_ppdus(0, ~0ull);
  wlan_smps_chain_req_cb cb = {record_status, nullptr, 100};
  int32_t r1 = 0, r2 = 0, r3 = 0;
  RunOn(WLAN_THREAD_RT, [&] {
    r1 = wlan_smps_vdev_update(rec, &cb, full);
    wlan_smps_chain_req back = full;
    back.mask_a = 3;
    r2 = wlan_smps_vdev_update(rec, &cb, back);
    r3 = wlan_smps_vdev_update(rec, &cb, back);
  });
  EXPECT_EQ(SMPS_REQ_PENDING, r1);
  EXPECT_EQ(SMPS_REQ_PENDING, r2);  // queued with a callback
  EXPECT_EQ(SMPS_REQ_BUSY, r3);
  // The completion of the announcement ends each request with status 0,
  // answered or not (the station's retries are spent).
  for (int i = 0; i < 200 && g_statuses.size() < 2; ++i) {
    sim::clock_advance_us(1000);
    ASSERT_TRUE(sim::wait_idle());
  }
  ASSERT_EQ(2u, g_statuses.size());
  EXPECT_EQ(0, g_statuses[0]);
  EXPECT_EQ(0, g_statuses[1]);
  EXPECT_EQ(0u, rec->req_running);
  sim::hw::mac::sched::drop_ppdus(0, 0);
  // Nothing changes any more: without callback rejected, with one announced again.
  int32_t same = 0, again = 0;
  wlan_smps_chain_req now = full;
  now.mask_a = 3;
  RunOn(WLAN_THREAD_RT, [&] {
    same = wlan_smps_vdev_update(rec, nullptr, now);
    again = wlan_smps_vdev_update(rec, &cb, now);
  });
  EXPECT_EQ(SMPS_REQ_REJECTED, same);
  EXPECT_EQ(SMPS_REQ_PENDING, again);
  RunOn(WLAN_THREAD_RT, [] {});
  ASSERT_EQ(3u, g_statuses.size());
  EXPECT_EQ(0, g_statuses[2]);
}

}  // namespace
}  // namespace e2e
