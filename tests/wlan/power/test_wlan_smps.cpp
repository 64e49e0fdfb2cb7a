// SMPS channel records: the state machine's moves and announcements, forced
// modes of the host and of coexistence (deferred while the channel is not
// its MAC's current one), the thresholds and their parameters, the beacon
// RSSI evaluation and the host's two commands.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "buf/wlan_buf.h"
#include "hostif/wmi/wmi_svc.h"
#include "os/buf_chunk.h"
#include "os/pool_mgr_api.h"
#include "wal/core/wal_local_frame.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_peer.h"
#include "hostif/wmi/wmi_wire.h"
#include "resmgr/virtual_channel.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/wlan_smps.h"

namespace {

// What the clients of the channel were told, in order.
std::vector<uint32_t> g_announced;
// The beacon RSSI each vdev reports, by vdev id.
uint32_t g_bcn_rssi[4];

uint32_t Notify(void*, uint32_t mode, resmgr_link*) {
  g_announced.push_back(mode);
  return 0;
}
uint32_t BcnRssi(wlan_vdev* v) { return g_bcn_rssi[v->id]; }
const wlan_scan_dev_ops kScanDev = [] {
  wlan_scan_dev_ops o;
  o.bcn_rssi = BcnRssi;
  return o;
}();

class Smps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_boot::os_boot());
    g_announced.clear();
    std::memset(g_bcn_rssi, 0, sizeof(g_bcn_rssi));
    dev = std::make_unique<wlan_dev>();
    dev->vdev_count = 2;
    m = static_cast<wlan_smps_module*>(wlan_smps_module_init(dev.get(), 2));
    ASSERT_NE(nullptr, m);
    vc = std::make_unique<wlan_virtual_chan>();
    for (uint32_t i = 0; i < 2; ++i) {
      vdevs[i] = std::make_unique<wlan_vdev>();
      vdevs[i]->id = (uint8_t)i;
      vdevs[i]->type = WLAN_VDEV_TYPE_STA;
      dev->vdevs[i] = vdevs[i].get();
      vdevs[i]->smps = wlan_smps_sta_create_instance(m, vdevs[i].get());
      ASSERT_NE(nullptr, vdevs[i]->smps);
      links[i] = resmgr_link{};
      links[i].cbs.smps_notify = Notify;
      links[i].cbs.smps_query = wlan_smps_sta_rssi_update;
      links[i].cbs.smps_consent = wlan_smps_sta_rssi_above;
      links[i].cb_arg = vdevs[i].get();
    }
    links[0].next = &links[1];
    vc->link_head = &links[0];
    r = wlan_smps_vc_create(m, vc.get());
    ASSERT_NE(nullptr, r);
    for (auto& v : vdevs) wlan_smps_vdev_set_channel(v.get(), r);
    wlan_scan_dev_register(&kScanDev);
  }
  void TearDown() override {
    wlan_scan_dev_register(nullptr);
    if (r) wlan_smps_vc_delete(r);
    for (auto& v : vdevs) wlan_smps_sta_delete_instance(m, v->smps);
  }
  // The host's command as the WMI service hands it over: its one structure.
  void Command(uint32_t row, std::vector<uint32_t> words) {
    words.insert(words.begin(), 0u);  // the TLV header (checked before dispatch)
    wmitlv_array_entry e{words.data(), 1, 0};
    wlan_smps_dispatch_table.rows[row].handler(nullptr, wlan_smps_dispatch_table.rows[row].cmd_id, &e, 0);
  }
  // One client of two on the channel (the second leaves).
  void OneClient() { links[0].next = nullptr; }

  std::unique_ptr<wlan_dev> dev;
  std::unique_ptr<wlan_vdev> vdevs[2];
  std::unique_ptr<wlan_virtual_chan> vc;
  resmgr_link links[2];
  wlan_smps_module* m = nullptr;
  wlan_smps_vc_ctx* r = nullptr;
};

TEST_F(Smps, NewRecordWaitsForTheHost) {
  EXPECT_EQ(SMPS_STATE_DISABLED, r->state);
  EXPECT_EQ(1u, r->host_mode);
  EXPECT_EQ(0u, r->coex_mode);
  EXPECT_EQ(100u, r->eval_period_ms);
  EXPECT_EQ(SMPS_EV_NONE, r->deferred_event);
  EXPECT_EQ(3u, wlan_smps_granted_class(r));
  EXPECT_EQ(64, r->upper);
  EXPECT_EQ(47, r->lower);
  EXPECT_EQ(46, r->dtim_high);
  EXPECT_EQ(26, r->dtim_low);
  // Enabled with the host's initial "disabled": nothing is announced.
  wlan_smps_enable(r, 1);
  EXPECT_EQ(SMPS_STATE_DISABLED, r->state);
  EXPECT_TRUE(g_announced.empty());
}

// The machine's rows, event by event from the disabled state; every client
// is told each announcement.
TEST_F(Smps, MachineMovesAndAnnouncements) {
  OneClient();
  struct row {
    std::vector<uint32_t> events;
    uint8_t state;
    std::vector<uint32_t> announced;
  };
  const row rows[] = {
      {{3}, 5, {1}},                 // force static: announce 1
      {{3, 4}, 1, {1}},              // static done
      {{3, 4, 5}, 6, {1, 3}},        // static -> dynamic pending
      {{3, 4, 10}, 4, {1, 0}},       // auto from static
      {{3, 4, 0}, 4, {1, 0}},        // force disable from static
      {{3, 4, 9}, 1, {1}},           // not handled in static
      {{8}, 6, {3}},                 // RSSI high: dynamic pending
      {{5, 6}, 2, {3}},              // dynamic done
      {{5, 6, 9}, 3, {3}},           // low RSSI: no announcement
      {{5, 6, 9, 8}, 2, {3}},        // and back
      {{5, 6, 9, 9}, 4, {3, 0}},     // low RSSI again: disable
      {{5, 6, 3}, 5, {3, 1}},        // dynamic -> static pending
      {{5, 11}, 6, {3, 3}},          // re-notify repeats the pending mode
      {{3, 11}, 5, {1, 1}},
      {{3, 0, 11}, 4, {1, 0, 0}},
      {{3, 0, 1}, 0, {1, 0}},        // disable done
      {{3, 0, 10}, 0, {1, 0}},
      {{3, 5}, 6, {1, 3}},
      {{5, 3}, 5, {3, 1}},
      {{0}, 0, {}},                  // force disable in disabled: stays
      {{1, 4, 6, 9, 11}, 0, {}},     // not handled in disabled
  };
  for (const row& w : rows) {
    wlan_smps_vc_delete(r);
    r = wlan_smps_vc_create(m, vc.get());
    ASSERT_NE(nullptr, r);
    g_announced.clear();
    for (uint32_t ev : w.events) wlan_smps_dispatch(r, ev);
    EXPECT_EQ(w.state, r->state) << "after " << ::testing::PrintToString(w.events);
    EXPECT_EQ(w.announced, g_announced) << "after " << ::testing::PrintToString(w.events);
    EXPECT_EQ(w.announced.empty() ? 0u : w.announced.back(), r->adv_mode);
  }
}

TEST_F(Smps, ActiveThresholdsFollowTheStateAndTheParameters) {
  OneClient();
  wlan_smps_dispatch(r, SMPS_EV_FORCE_DYNAMIC);
  wlan_smps_dispatch(r, SMPS_EV_DYNAMIC_DONE);
  EXPECT_EQ(64, r->upper);
  EXPECT_EQ(56, r->lower);
  wlan_smps_dispatch(r, SMPS_EV_RSSI_LOW);
  EXPECT_EQ(56, r->upper);
  EXPECT_EQ(47, r->lower);
  // Parameters 0-4 take the value's low byte and recompute the pair.
  Command(1, {0, 1, 0x150});  // T_mid = 0x50
  EXPECT_EQ(0x50, r->t_mid);
  EXPECT_EQ(0x50, r->upper);
  Command(1, {0, 2, 200});    // T_low = -56
  EXPECT_EQ(-56, r->lower);
  Command(1, {0, 3, 40});
  Command(1, {0, 4, 20});
  EXPECT_EQ(40, r->dtim_high);
  EXPECT_EQ(20, r->dtim_low);
  Command(1, {0, 0, 70});
  EXPECT_EQ(70, r->t_high);
  EXPECT_EQ(0x50, r->upper);  // state 3 uses T_mid
  // Parameter 5: the DTIM single-chain control bit.
  Command(1, {0, 5, 1});
  EXPECT_TRUE(m->flags & SMPS_MOD_F_DTIM_SINGLE_CHAIN);
  Command(1, {0, 5, 0});
  EXPECT_FALSE(m->flags & SMPS_MOD_F_DTIM_SINGLE_CHAIN);
  // Unknown parameters and vdevs change nothing.
  Command(1, {0, 6, 1});
  Command(1, {7, 0, 1});
  Command(1, {1000000, 0, 1});
  EXPECT_EQ(70, r->t_high);
}

TEST_F(Smps, HostModeBecomesAnEventOnlyWhenNothingOutranksIt) {
  OneClient();
  // Not enabled: stored only.
  Command(0, {1, 2});
  EXPECT_EQ(2u, r->host_mode);
  EXPECT_TRUE(g_announced.empty());
  // Enable takes it: static.
  wlan_smps_enable(r, 1);
  EXPECT_EQ(SMPS_STATE_STATIC_PENDING, r->state);
  EXPECT_EQ(std::vector<uint32_t>{1}, g_announced);
  // Coexistence outranks the host.
  wlan_smps_set_forced_mode(vdevs[0].get(), 1);
  EXPECT_EQ(SMPS_STATE_DISABLE_PENDING, r->state);
  Command(0, {0, 3});
  EXPECT_EQ(3u, r->host_mode);
  EXPECT_EQ(SMPS_STATE_DISABLE_PENDING, r->state);
  // Coexistence back to automatic takes the host's mode again.
  wlan_smps_set_forced_mode(vdevs[0].get(), 0);
  EXPECT_EQ(SMPS_STATE_DYNAMIC_PENDING, r->state);
  // Mode above 3 and unknown vdevs: ignored.
  Command(0, {0, 4});
  Command(0, {9, 1});
  EXPECT_EQ(3u, r->host_mode);
  EXPECT_EQ(SMPS_STATE_DYNAMIC_PENDING, r->state);
}

TEST_F(Smps, DynamicWhereNotAllowedIsRefused) {
  OneClient();
  wlan_smps_enable(r, 0);
  Command(0, {0, 3});
  EXPECT_EQ(0u, r->host_mode);  // back to automatic
  EXPECT_EQ(SMPS_STATE_DISABLED, r->state);
  EXPECT_TRUE(g_announced.empty());
  // Coexistence keeps its stored mode.
  wlan_smps_set_forced_mode(vdevs[0].get(), 3);
  EXPECT_EQ(3u, r->coex_mode);
  EXPECT_EQ(SMPS_STATE_DISABLED, r->state);
  wlan_smps_set_forced_mode(vdevs[0].get(), 4);
  EXPECT_EQ(3u, r->coex_mode);
}

TEST_F(Smps, ModesWhilePausedWaitForTheResume) {
  OneClient();
  wlan_smps_enable(r, 1);
  wlan_smps_vc_switch(nullptr, r);  // another channel becomes current
  EXPECT_TRUE(r->flags & SMPS_VC_F_PAUSED);
  Command(0, {0, 2});
  EXPECT_EQ(SMPS_EV_FORCE_STATIC, r->deferred_event);
  EXPECT_EQ(SMPS_STATE_DISABLED, r->state);
  EXPECT_TRUE(g_announced.empty());
  wlan_smps_vc_switch(r, nullptr);
  EXPECT_FALSE(r->flags & SMPS_VC_F_PAUSED);
  EXPECT_EQ(SMPS_EV_NONE, r->deferred_event);
  EXPECT_EQ(SMPS_STATE_STATIC_PENDING, r->state);
  EXPECT_EQ(std::vector<uint32_t>{1}, g_announced);
  // Paused while pending: the pending announcement is given up.
  wlan_smps_vc_switch(nullptr, r);
  EXPECT_EQ(SMPS_STATE_STATIC_PENDING, r->state);  // DISABLE_DONE not handled there
  wlan_smps_dispatch(r, SMPS_EV_STATIC_DONE);
  wlan_smps_dispatch(r, SMPS_EV_AUTO);
  wlan_smps_vc_switch(nullptr, r);
  EXPECT_EQ(SMPS_STATE_DISABLED, r->state);  // disable pending -> disabled
}

// Beacon RSSI against the thresholds: every client above the upper one
// raises RSSI_HIGH; one at or below the lower one RSSI_LOW.
TEST_F(Smps, EvaluationUsesTheSmoothedRssiOfEveryClient) {
  Command(0, {0, 0});
  wlan_smps_enable(r, 1);
  EXPECT_EQ(SMPS_STATE_DISABLED, r->state);
  g_bcn_rssi[0] = 70;
  g_bcn_rssi[1] = 64;  // not above 64
  wlan_smps_eval_timer_hdlr(&r->eval_timer, r);
  EXPECT_EQ(SMPS_STATE_DISABLED, r->state);
  auto* in1 = static_cast<wlan_smps_instance*>(vdevs[1]->smps);
  EXPECT_EQ(64u, in1->rssi);
  // value - value/8 + newest/8: 64 - 8 + 90/8 = 67.
  g_bcn_rssi[1] = 90;
  wlan_smps_eval_timer_hdlr(&r->eval_timer, r);
  EXPECT_EQ(67u, in1->rssi);
  EXPECT_EQ(SMPS_STATE_DYNAMIC_PENDING, r->state);
  EXPECT_EQ((std::vector<uint32_t>{3, 3}), g_announced);  // both clients told
  wlan_smps_dispatch(r, SMPS_EV_DYNAMIC_DONE);
  // Silent beacons: 62 and 59 stay above 56, then 55 and 52 do not.
  g_bcn_rssi[0] = 0;
  g_bcn_rssi[1] = 0;
  wlan_smps_eval_timer_hdlr(&r->eval_timer, r);
  EXPECT_EQ(SMPS_STATE_DYNAMIC, r->state);
  wlan_smps_eval_timer_hdlr(&r->eval_timer, r);
  EXPECT_EQ(SMPS_STATE_DYNAMIC_LOW_RSSI, r->state);
  // A forced host mode stops the evaluation's events.
  Command(0, {0, 1});
  EXPECT_EQ(SMPS_STATE_DISABLE_PENDING, r->state);
  g_bcn_rssi[0] = g_bcn_rssi[1] = 120;
  for (int i = 0; i < 20; ++i) wlan_smps_eval_timer_hdlr(&r->eval_timer, r);
  EXPECT_EQ(SMPS_STATE_DISABLE_PENDING, r->state);
}

TEST_F(Smps, InstancesComeFromAPoolOfTheVdevLimit) {
  EXPECT_EQ(2u, m->inst_count);
  // An access point's instance listens to its vdev's notifications.
  dev->notif_pool = pool_init_proxy_base_no_assert((uint32_t)sizeof(wlan_vdev_notif_entry), 4, 0);
  ASSERT_NE(nullptr, dev->notif_pool);
  wlan_vdev extra{};
  extra.dev = dev.get();
  extra.notif_tail = &extra.notif_head;
  EXPECT_EQ(nullptr, wlan_smps_ap_ibss_create_instance(m, &extra));  // two vdevs, two instances
  wlan_smps_sta_delete_instance(m, vdevs[1]->smps);
  EXPECT_EQ(1u, m->inst_count);
  vdevs[1]->smps = wlan_smps_ap_ibss_create_instance(m, &extra);
  EXPECT_NE(nullptr, vdevs[1]->smps);
  EXPECT_EQ(2u, m->inst_count);
  EXPECT_NE(nullptr, extra.notif_head);
  // Detached: the handler goes with the instance.
  wlan_smps_vdev_detach(m, vdevs[1]->smps);
  EXPECT_EQ(nullptr, extra.notif_head);
  EXPECT_EQ(1u, m->inst_count);
  vdevs[1]->smps = wlan_smps_sta_create_instance(m, vdevs[1].get());
}

}  // namespace

namespace {

// The frames the stations sent, and their completion contexts.
struct Sent {
  std::vector<uint8_t> bytes;
  wal_local_txcomp_ctx* done;
};
std::vector<Sent> g_sent;
int RecSend(wlan_vdev*, wlan_peer*, uint32_t, wlan_buf_desc* b, uint32_t, void* ctx) {
  g_sent.push_back({std::vector<uint8_t>(b->data, b->data + b->length), static_cast<wal_local_txcomp_ctx*>(ctx)});
  wlan_buf_recycle_buffers(b);
  return 0;
}
const wlan_conn_mgmt_ops kSender = [] {
  wlan_conn_mgmt_ops o;
  o.local_send = RecSend;
  return o;
}();

constexpr uint8_t kOwn[6] = {0x02, 0, 0, 0, 0, 0x10};
constexpr uint8_t kAp[6] = {0x02, 0, 0, 0, 0, 0x20};

// A station on the channel whose announcements go to its AP as SM
// power-save actions.
class SmpsAnnounce : public Smps {
 protected:
  void SetUp() override {
    Smps::SetUp();
    wlan_buf_init(0);
    wlan_frmgen_init(dev.get(), buf_chunk_create());
    g_sent.clear();
    OneClient();
    links[0].cbs.smps_notify = wlan_smps_sta_announce;
    ap = std::make_unique<wlan_peer>();
    std::memcpy(ap->mac_addr, kAp, 6);
    std::memcpy(vdevs[0]->mac_addr, kOwn, 6);
    vdevs[0]->bss_peer = ap.get();
    wlan_conn_mgmt_register(&kSender);
  }
  void TearDown() override {
    wlan_conn_mgmt_register(nullptr);
    Smps::TearDown();
  }
  void Complete(size_t i, uint32_t status) { g_sent.at(i).done->done(g_sent.at(i).done->arg, status); }
  std::unique_ptr<wlan_peer> ap;
};

TEST_F(SmpsAnnounce, StaticGoesOutAsAnSmPowerSaveAction) {
  wlan_smps_enable(r, 1);
  Command(0, {0, 2});
  ASSERT_EQ(1u, g_sent.size());
  const std::vector<uint8_t>& f = g_sent[0].bytes;
  ASSERT_EQ(27u, f.size());
  EXPECT_EQ(0xd0, f[0]);
  EXPECT_EQ(0x00, f[1]);
  EXPECT_EQ(std::vector<uint8_t>(kAp, kAp + 6), std::vector<uint8_t>(f.begin() + 4, f.begin() + 10));
  EXPECT_EQ(std::vector<uint8_t>(kOwn, kOwn + 6), std::vector<uint8_t>(f.begin() + 10, f.begin() + 16));
  EXPECT_EQ(std::vector<uint8_t>(kAp, kAp + 6), std::vector<uint8_t>(f.begin() + 16, f.begin() + 22));
  EXPECT_EQ(7, f[24]);
  EXPECT_EQ(1, f[25]);
  EXPECT_EQ(1, f[26]);
  EXPECT_EQ(1u, r->notify_bitmap);
  // Acknowledged: the static state is reached.
  Complete(0, 0);
  EXPECT_EQ(0u, r->notify_bitmap);
  EXPECT_EQ(SMPS_STATE_STATIC, r->state);
  // Back to disabled: control 0.
  Command(0, {0, 1});
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ(0, g_sent[1].bytes[26]);
  Complete(1, 0);
  EXPECT_EQ(SMPS_STATE_DISABLED, r->state);
}

// An AP that never acknowledges: the frame goes out four times in all,
// then the pending state falls back through AUTO.
TEST_F(SmpsAnnounce, SilentApGetsFourFramesThenThePendingStateFallsBack) {
  wlan_smps_enable(r, 1);
  Command(0, {0, 2});
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(i + 1, g_sent.size());
    EXPECT_EQ(1, g_sent[i].bytes[26]);
    EXPECT_EQ(SMPS_STATE_STATIC_PENDING, r->state);
    Complete(i, 1);
  }
  // AUTO from the static-pending state announces disabled.
  EXPECT_EQ(SMPS_STATE_DISABLE_PENDING, r->state);
  ASSERT_EQ(5u, g_sent.size());
  EXPECT_EQ(0, g_sent[4].bytes[26]);
}

// A completion of an announcement the channel no longer advertises is dropped.
TEST_F(SmpsAnnounce, StaleCompletionIsDropped) {
  wlan_smps_enable(r, 1);
  Command(0, {0, 2});
  Command(0, {0, 1});  // static pending -> disable pending: a second frame
  ASSERT_EQ(2u, g_sent.size());
  Complete(0, 0);      // the static one: stale
  EXPECT_EQ(SMPS_STATE_DISABLE_PENDING, r->state);
  EXPECT_EQ(1u, r->notify_bitmap);
  Complete(1, 0);
  EXPECT_EQ(SMPS_STATE_DISABLED, r->state);
}

// Coexistence-forced static: the hardware follows 10 ms after the AP
// acknowledged, and not at all when the forced mode changed meanwhile.
TEST_F(SmpsAnnounce, CoexistenceStaticWaitsForTheStaticDelay) {
  wlan_smps_enable(r, 1);
  wlan_smps_set_forced_mode(vdevs[0].get(), 2);
  ASSERT_EQ(1u, g_sent.size());
  Complete(0, 0);
  EXPECT_EQ(SMPS_STATE_STATIC_PENDING, r->state);
  EXPECT_NE(CMNOS_TIMER_NOT_ARMED, r->static_delay_timer.next);
  wlan_smps_static_delay_timer_hdlr(&r->static_delay_timer, r);
  EXPECT_EQ(SMPS_STATE_STATIC, r->state);

  // Again, but coexistence lets go before the delay ends.
  wlan_smps_set_forced_mode(vdevs[0].get(), 1);
  ASSERT_EQ(2u, g_sent.size());
  Complete(1, 0);
  EXPECT_EQ(SMPS_STATE_DISABLED, r->state);
  wlan_smps_set_forced_mode(vdevs[0].get(), 2);
  ASSERT_EQ(3u, g_sent.size());
  Complete(2, 0);
  wlan_smps_set_forced_mode(vdevs[0].get(), 1);  // disable pending: a fourth frame
  wlan_smps_static_delay_timer_hdlr(&r->static_delay_timer, r);
  EXPECT_EQ(SMPS_STATE_DISABLE_PENDING, r->state);
  EXPECT_EQ(4u, g_sent.size());
  // Static again while the delay of the round before still runs: re-armed, not refused.
  Complete(3, 0);
  wlan_smps_set_forced_mode(vdevs[0].get(), 2);
  Complete(4, 0);
  wlan_smps_set_forced_mode(vdevs[0].get(), 1);
  Complete(5, 0);
  wlan_smps_set_forced_mode(vdevs[0].get(), 2);
  Complete(6, 0);
  EXPECT_EQ(SMPS_STATE_STATIC_PENDING, r->state);
  wlan_smps_static_delay_timer_hdlr(&r->static_delay_timer, r);
  EXPECT_EQ(SMPS_STATE_STATIC, r->state);
  // Disabled by the resource manager while the delay runs: the delay does nothing.
  wlan_smps_set_forced_mode(vdevs[0].get(), 1);
  Complete(7, 0);
  wlan_smps_set_forced_mode(vdevs[0].get(), 2);
  Complete(8, 0);
  wlan_smps_disable(r);
  wlan_smps_static_delay_timer_hdlr(&r->static_delay_timer, r);
  EXPECT_EQ(SMPS_STATE_DISABLE_PENDING, r->state);
}

// A completion that arrives while the channel is not current is ignored.
TEST_F(SmpsAnnounce, CompletionWhilePausedIsIgnored) {
  wlan_smps_enable(r, 1);
  Command(0, {0, 2});
  wlan_smps_vc_switch(nullptr, r);
  Complete(0, 0);
  EXPECT_EQ(SMPS_STATE_STATIC_PENDING, r->state);
}

}  // namespace
