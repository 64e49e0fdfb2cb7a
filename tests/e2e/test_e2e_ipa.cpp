// The IP-accelerator offload in mission mode, driven by the host's
// accelerator peer (host/ipa): its rings live in host memory, its requests
// travel as HTT types 8 and 9, the answers as type 20; transmit descriptors
// come on the accelerator's pipe. Frames received into the accelerator's
// buffers are test_e2e_ipa_rx.cpp's.
#include <array>
#include <cstring>

#include "e2e_fixture.h"
#include "e2e_vdev.h"
#include "hostif/ce/copy_engine.h"
#include "hostif/htt/htt_api.h"
#include "hostif/htt/ipa/wdi_ipa.h"
#include "ipa/ipa_peer.h"
#include "os/cmnos_plat_if.h"
#include "platform/plat_ctxt.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "tovu_mem.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/datapath/tx/tx_send.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/offload_api.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using host::ipa::Bytes;
using host::wmi::WmiBringup;
constexpr uint16_t kFirstId = 3000;
constexpr uint8_t kApVdev = 0, kStaVdev = 1;

class MissionIpa : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    wal_soc_ipa_offload_enable = 1;  // the SoC's offload flag, read at the MAC core's HTT set-up
    ASSERT_TRUE(Boot());
    g_plat_ctxt.feature_mask |= feature_bits_;  // read when the driver mode starts the stack
    wmi = std::make_unique<WmiBringup>(Client(), [](const std::string&) {});
    host::wmi::BringupOptions opt;
    opt.services = {{0x300, 4, 0x8}};
    ASSERT_EQ("", wmi->boot(opt));
    ep = wmi->endpoint_of(0x300);
    ASSERT_NE(0xff, ep);
    CreateVdev(kApVdev, wmi_host::kVdevAp);
    CreateVdev(kStaVdev, wmi_host::kVdevSta);
    peer = std::make_unique<host::ipa::IpaPeer>(wmi->ce(), [this](const Bytes& m) { return wmi->htc().send(ep, m); });
    ASSERT_TRUE(wdi_ipa_get_view().set_up);
  }
  void CreateVdev(uint32_t id, uint32_t host_type) { create_vdev_over_wmi(*wmi, ep, id, host_type); }
  void TearDown() override {
    if (HasFailure() && wmi)
      for (const auto& e : wmi->errors()) std::fprintf(stderr, "  host: %s\n", e.c_str());
    E2E::TearDown();
  }
  // Lets the firmware run and hands HTT's messages to the peer; returns the
  // type-20 messages and counts the others.
  std::vector<host::ipa::OpMsg> ops(int rounds = 4) {
    for (int i = 0; i < rounds; ++i) {
      wmi->pump();
      // Discarded frames complete in a batch when the delivery timer runs
      // (2 ms after the first): run it when it is armed.
      if (i == 0 && DeliveryArmed()) sim::clock_advance_us(2000);
      ASSERT_IDLE();
      while (auto m = wmi->htc().take(ep))
        if (!peer->on_t2h(m->payload)) ++other_t2h;
    }
    return peer->take_ops();
  }
  void ASSERT_IDLE() { EXPECT_TRUE(sim::wait_idle()); }
  static bool DeliveryArmed() {
    const wal_pdev* p = g_wal_soc && g_wal_soc->pdev[0] ? g_wal_soc->pdev[0] : nullptr;
    return p && p->tx_send && static_cast<const wal_tx_pdev*>(p->tx_send)->delivery_armed;
  }
  bool configure(const host::ipa::Config& c = {}) {
    if (!peer->setup(c) || !peer->configure()) return false;
    ops();
    return wdi_ipa_get_view().configured != 0;
  }
  void ExpectClean() {
    EXPECT_TRUE(wmi->errors().empty());
    EXPECT_EQ(0, sim::fatal_count());
    EXPECT_EQ(0u, peer->tx_bad());
    EXPECT_EQ(0u, peer->rx_bad());
  }

  uint64_t feature_bits_ = 0;
  std::unique_ptr<WmiBringup> wmi;
  std::unique_ptr<host::ipa::IpaPeer> peer;
  uint8_t ep = 0xff;
  uint32_t other_t2h = 0;
};

// Each request that would once have been fatal, or would have read past
// its end, is refused with a log; the offload goes on and a good
// configuration still takes.
TEST_F(MissionIpa, RefusesMalformedRequestsAndServesStatisticsBeforeTheConfiguration) {
  ASSERT_TRUE(peer->setup({}));
  const Bytes good = peer->build_cfg();
  struct Case {
    const char* what;
    std::function<void(Bytes&)> edit;
  };
  const Case cases[] = {
      {"87 bytes", [](Bytes& b) { b.resize(87); }},
      {"89 bytes", [](Bytes& b) { b.push_back(0); }},
      {"transmit ring of 0 entries", [](Bytes& b) { b[12] = b[13] = 0; }},
      {"transmit ring of 48 entries", [](Bytes& b) { b[12] = 48, b[13] = 0; }},
      {"receive rings of 0 entries", [](Bytes& b) { std::memset(&b[40], 0, 4); }},
      {"receive rings of 100 entries", [](Bytes& b) { b[40] = 100, b[41] = 0; }},
      {"doorbell at address 0", [](Bytes& b) { std::memset(&b[16], 0, 8); }},
      {"indication ring in firmware memory", [](Bytes& b) { b[36] |= 0x10; }},
      {"indication doorbell in the firmware's data section",
       [](Bytes& b) {
         const uint64_t a = tovu_lookup_physaddr_64((uintptr_t)__start_wlan_data);
         std::memcpy(&b[52], &a, 8);
       }},
  };
  EXPECT_NE(nullptr, plat_ipa_ce_halt_hook);  // the platform's shutdown halts the memcpy pipe
  // Descriptors before the configuration complete, but there is no ring to
  // report them in: refused, not fatal.
  ASSERT_TRUE(peer->send_tx(kStaVdev, 100, kFirstId));
  EXPECT_TRUE(ops().empty());
  EXPECT_EQ(1u, wdi_ipa_get_view().refused);
  EXPECT_EQ(0u, wdi_ipa_get_view().tx_outstanding);
  uint32_t refused = wdi_ipa_get_view().refused;
  for (const Case& c : cases) {
    Bytes b = good;
    c.edit(b);
    ASSERT_TRUE(peer->send_raw(b));
    EXPECT_TRUE(ops().empty()) << c.what;
    EXPECT_EQ(++refused, wdi_ipa_get_view().refused) << c.what;
    EXPECT_FALSE(wdi_ipa_get_view().configured) << c.what;
  }
  // Operations before the configuration: suspend and resume are refused;
  // statistics and the quota are served.
  for (uint16_t op : {0, 1, 2, 3}) ASSERT_TRUE(peer->op(op));
  ASSERT_TRUE(peer->op(4));
  ASSERT_TRUE(peer->send_raw(host::ipa::build_set_quota(true, 1000)));
  auto r = ops();
  ASSERT_EQ(2u, r.size());
  EXPECT_EQ(4, r[0].op);
  EXPECT_EQ(92u, r[0].payload.size());
  EXPECT_EQ(6, r[1].op);
  ASSERT_EQ(12u, r[1].payload.size());
  EXPECT_EQ(1, r[1].payload[0]);
  refused += 4;
  EXPECT_EQ(refused, wdi_ipa_get_view().refused);
  // Wrong lengths for their code; a code above 6 is ignored.
  Bytes op2 = host::ipa::build_op(2);
  op2.resize(8);
  Bytes op5 = host::ipa::build_op(5);
  ASSERT_TRUE(peer->send_raw(op2));
  ASSERT_TRUE(peer->send_raw(op5));
  ASSERT_TRUE(peer->op(9));
  EXPECT_TRUE(ops().empty());
  EXPECT_EQ(refused + 2, wdi_ipa_get_view().refused);

  ASSERT_TRUE(peer->configure());
  ops();
  EXPECT_TRUE(wdi_ipa_get_view().configured);
  // A second configuration while both directions run is refused.
  ASSERT_TRUE(peer->configure());
  ops();
  EXPECT_EQ(refused + 3, wdi_ipa_get_view().refused);
  ExpectClean();
}

TEST_F(MissionIpa, TransmitCompletionsWrapTheCompletionRing) {
  host::ipa::Config c;
  c.tx_entries = 64;
  c.tx_init_idx = 60;
  ASSERT_TRUE(configure(c));
  // A batch of 8 from index 60: positions 60-63 and 0-3, the doorbell at 4.
  for (uint16_t i = 0; i < 8; ++i) ASSERT_TRUE(peer->send_tx(kStaVdev, 1000, (uint16_t)(kFirstId + i)));
  ops();
  EXPECT_EQ(4u, peer->tx_doorbell());
  EXPECT_EQ(8u, peer->reap_tx().size());
  // Around the ring twice more, in batches of varying size.
  uint32_t sent = 8, reaped = 8;
  for (uint16_t round = 0; round < 10; ++round) {
    const uint16_t n = (uint16_t)(3 + 2 * round);
    for (uint16_t i = 0; i < n; ++i) ASSERT_TRUE(peer->send_tx(kStaVdev, 500, (uint16_t)(kFirstId + sent + i)));
    sent += n;
    ops();
    reaped += (uint32_t)peer->reap_tx().size();
  }
  EXPECT_EQ(sent, reaped);
  EXPECT_EQ(0u, peer->tx_outstanding());
  EXPECT_EQ((60 + sent) % 64, peer->tx_doorbell());
  const wdi_ipa_view v = wdi_ipa_get_view();
  EXPECT_EQ(sent, v.tx_enqueued);
  EXPECT_EQ(sent, v.tx_completed);
  EXPECT_EQ(0u, v.tx_outstanding);
  EXPECT_EQ(0u, v.tx_in_flight);
  EXPECT_EQ(0u, other_t2h);  // none of these went through HTT's own completion message
  ExpectClean();
}

// The offload's filters of the access point's lower-MAC vdev: (list, value, descriptor).
std::vector<std::array<uint32_t, 3>> IpaFilters() {
  std::vector<std::array<uint32_t, 3>> out;
  const wal_vdev* v = g_wlan_dev->vdevs[kApVdev]->wal;
  for (uint32_t l = 0; l < WAL_VDEV_PKT_FILTER_LISTS; ++l)
    for (const wal_vdev_pkt_filter* f = v->pkt_filters[l].head; f; f = f->next)
      if ((f->pattern >> 8 & 0x1f) == 11 && (f->pattern >> 16 & 0xf) == 2)
        out.push_back({l, (uint32_t)(uint8_t)f->filter_id, f->pattern});
  return out;
}

TEST_F(MissionIpa, SuspendAndResumeBothDirectionsWithTrafficInFlight) {
  ASSERT_TRUE(wmi->send(host::ipa::build_offload_enable(0, kApVdev, 1)));
  ASSERT_TRUE(configure());
  // The offload's three filters on field 11, kind 2: 3 unicast, 39 multicast, 9 broadcast.
  const std::vector<std::array<uint32_t, 3>> three = {
      {0, 3, 3 | 11 << 8 | 2 << 16}, {1, 39, 39 | 11 << 8 | 1 << 13 | 2 << 16}, {2, 9, 9 | 11 << 8 | 2 << 13 | 2 << 16}};
  EXPECT_EQ(three, IpaFilters());
  // Receive: the packet filters are cleared at the suspend and come back
  // at the resume (a suspend with a batch in flight: test_e2e_ipa_rx.cpp).
  ASSERT_TRUE(peer->op(2));
  auto r = ops();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(2, r[0].op);
  EXPECT_TRUE(IpaFilters().empty());
  ASSERT_TRUE(peer->op(2));  // a second suspend is refused
  ASSERT_TRUE(peer->op(3));
  r = ops();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(3, r[0].op);
  EXPECT_EQ(three, IpaFilters());

  // Transmit: descriptors and the suspend arrive together; once suspended,
  // completions still fill the ring but the doorbell writes go to the
  // shared index, and the resume hands that index to the doorbell.
  for (uint16_t i = 0; i < 6; ++i) ASSERT_TRUE(peer->send_tx(kStaVdev, 100, (uint16_t)(kFirstId + i)));
  ASSERT_TRUE(peer->op(0));
  r = ops();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(0, r[0].op);
  const uint32_t frozen = peer->tx_doorbell();
  for (uint16_t i = 6; i < 15; ++i) ASSERT_TRUE(peer->send_tx(kStaVdev, 100, (uint16_t)(kFirstId + i)));
  ASSERT_TRUE(peer->op(0));  // a second suspend is refused
  EXPECT_TRUE(ops().empty());
  EXPECT_EQ(frozen, peer->tx_doorbell());
  EXPECT_EQ(15u, wdi_ipa_get_view().tx_shared_idx);
  EXPECT_EQ(15u, wdi_ipa_get_view().tx_completed);
  ASSERT_TRUE(peer->op(1));
  r = ops();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(1, r[0].op);
  EXPECT_EQ(15u, peer->tx_doorbell());
  EXPECT_EQ(15u, peer->reap_tx().size());
  ASSERT_TRUE(peer->op(1));  // resume while not suspended is refused
  EXPECT_TRUE(ops().empty());
  EXPECT_EQ(3u, wdi_ipa_get_view().refused);
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// With the memcpy pipe halted (the platform's shutdown step) the copies of
// the completion batches stay posted until the pipe has no entry left; the
// walk stops and the retry timer is armed on "WLAN BE" (the completions run
// on "WLAN TAC0", which may not arm it). Once the pipe runs again the timer
// delivers every completion.
TEST_F(MissionIpa, CompletionsWaitingForTheMemcpyPipeAreRetriedOnTheOwnerThread) {
  ASSERT_TRUE(configure());
  plat_ipa_ce_halt_hook(8);
  constexpr uint16_t kSent = 40;
  for (uint16_t i = 0; i < kSent; ++i) {
    ASSERT_TRUE(peer->send_tx(kStaVdev, 100, (uint16_t)(kFirstId + i)));
    ops(1);
  }
  EXPECT_EQ(0u, peer->tx_doorbell());
  EXPECT_EQ(kSent, wdi_ipa_get_view().tx_in_flight);
  EXPECT_EQ(0, sim::fatal_count());
  g_ce_ops.resume(CE_state_get(8));
  uint32_t reaped = 0;
  for (int i = 0; i < 20 && reaped < kSent; ++i) {
    sim::clock_advance_us(2000);
    ops(1);
    reaped += (uint32_t)peer->reap_tx().size();
  }
  EXPECT_EQ(kSent, reaped);
  EXPECT_EQ(kSent, peer->tx_doorbell());
  EXPECT_LE(1u, wdi_ipa_get_view().tx_timeouts);
  ExpectClean();
}

// Bit 2 of the platform's feature word keeps the offload's WMI table out.
class MissionIpaFeatureBit2 : public MissionIpa {
 protected:
  void SetUp() override {
    feature_bits_ = 0x4;
    MissionIpa::SetUp();
  }
};

TEST_F(MissionIpa, TheOffloadCommandIsTakenWithoutFeatureBit2) {
  ASSERT_TRUE(wmi->send(host::ipa::build_offload_enable(0, kApVdev, 1)));
  ops();
  EXPECT_EQ(kApVdev, g_wlan_dev->ipa_ofld.ap_vdev);
  EXPECT_EQ(1u, g_wlan_dev->ipa_ofld.enabled[0] & 1);
  ExpectClean();
}

// Requests the offload cannot serve change nothing and say why: a vdev
// above 127, a second enable, a disable of a vdev not enabled (also a
// disable of another type than the one enabled leaves the AP offload
// vdev alone only through the bitmap it shares).
TEST_F(MissionIpa, OffloadCommandRefusals) {
  struct Step {
    const char* what;
    uint32_t type, vdev, enable;
    const char* log;       // the refusal, or null when taken
    uint8_t ap_vdev, bitmap0, bitmap15;
  };
  const Step steps[] = {
      {"vdev 128", 0, 128, 1, "ipa offload: vdev 128 out of range, refused", 255, 0, 0},
      {"disable of a vdev not enabled", 0, 0, 0, "ipa offload: vdev 0 already in state 0, refused", 255, 0, 0},
      {"enable", 0, 0, 1, nullptr, 0, 1, 0},
      {"second enable", 0, 0, 1, "ipa offload: vdev 0 already in state 1, refused", 0, 1, 0},
      {"vdev 127, other type", 1, 127, 1, nullptr, 0, 1, 0x80},
      {"enable word 2 disables", 0, 0, 2, nullptr, 255, 0, 0x80},
  };
  for (const Step& s : steps) {
    sim::diag_clear();
    ASSERT_TRUE(wmi->send(host::ipa::build_offload_enable(s.type, s.vdev, s.enable))) << s.what;
    ops();
    if (s.log) {
      EXPECT_TRUE(sim::diag_contains(s.log)) << s.what;
    }
    EXPECT_EQ(s.ap_vdev, g_wlan_dev->ipa_ofld.ap_vdev) << s.what;
    EXPECT_EQ(s.bitmap0, g_wlan_dev->ipa_ofld.enabled[0]) << s.what;
    EXPECT_EQ(s.bitmap15, g_wlan_dev->ipa_ofld.enabled[15]) << s.what;
  }
  EXPECT_EQ(127u, g_wlan_dev->ipa_ofld.other_vdev);
  ExpectClean();
}

TEST_F(MissionIpaFeatureBit2, TheOffloadCommandHasNoHandlerWithFeatureBit2) {
  ASSERT_TRUE(cmnos_plat_feature_word() & 0x4);
  ASSERT_TRUE(wmi->send(host::ipa::build_offload_enable(0, kApVdev, 1)));
  ops();
  EXPECT_EQ(0u, g_wlan_dev->ipa_ofld.enabled[0]);
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e
