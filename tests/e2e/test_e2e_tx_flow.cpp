// A vdev's host transmit flow as the host sees it: the vdev start over WMI
// brings one transmit flow-pool map message on HTT (type 0x18, one record:
// flow type 0, flow id and pool id the vdev id, pool size 1200), its stop
// one pool-unmap message (type 0x19: flow type, flow id, pool id); a vdev
// started again maps the same pool again. The host end of HTT (host/htt)
// parses what comes back.
#include <algorithm>

#include "e2e_fixture.h"
#include "e2e_vdev.h"
#include "htt/htt_host.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

namespace hh = htt_host;
using host::wmi::WmiBringup;

class TxFlowE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<WmiBringup>(Client(), [](const std::string&) {});
    host::wmi::BringupOptions opt;
    opt.services = {{0x300, 4, 0x8}};   // HTT as host drivers connect it
    ASSERT_EQ("", wmi->boot(opt));
    ep = wmi->endpoint_of(0x300);
    ASSERT_NE(0xff, ep);
  }
  void TearDown() override {
    if (HasFailure() && wmi)
      for (const auto& e : wmi->errors()) std::fprintf(stderr, "  host: %s\n", e.c_str());
    E2E::TearDown();
  }
  // The flow-pool messages HTT sent, after letting the firmware run.
  std::vector<hh::FlowPool> pools(int rounds = 6) {
    std::vector<hh::FlowPool> out;
    for (int i = 0; i < rounds; ++i) {
      wmi->pump();
      while (auto m = wmi->htc().take(ep))
        if (auto f = hh::parse_flow_pool(m->payload)) out.push_back(*f);
    }
    return out;
  }
  void Start(uint32_t id) {
    wmi_host::VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    ASSERT_TRUE(wmi->send(wmi_host::build_vdev_start(id, s)));
  }
  void Stop(uint32_t id) { ASSERT_TRUE(wmi->send(wmi_host::build_vdev_stop(id))); }
  static hh::Bytes words(std::initializer_list<uint32_t> w) {
    hh::Bytes b;
    for (uint32_t v : w) hh::put32(b, v);
    return b;
  }

  std::unique_ptr<WmiBringup> wmi;
  uint8_t ep = 0xff;
};

TEST_F(TxFlowE2E, VdevStartMapsThePoolAndStopUnmapsIt) {
  constexpr uint32_t kId = 1;
  create_vdev_over_wmi(*wmi, ep, 0, wmi_host::kVdevAp);
  create_vdev_over_wmi(*wmi, ep, kId, wmi_host::kVdevAp);
  EXPECT_TRUE(pools().empty());   // a vdev that has not started has no flow
  Start(kId);
  auto p = pools();
  ASSERT_EQ(1u, p.size());
  EXPECT_TRUE(p[0].map);
  ASSERT_EQ(1u, p[0].records.size());
  EXPECT_EQ(words({0, kId, kId, 1200, 0}), p[0].records[0]);
  ASSERT_EQ(1u, p[0].pools.size());
  EXPECT_EQ(kId, p[0].pools[0].pool_id);
  EXPECT_EQ(1200u, p[0].pools[0].pool_size);
  EXPECT_NE(TX_DM_SET_NONE, tx_dm_vdev_set(kId));
  Stop(kId);
  p = pools();
  ASSERT_EQ(1u, p.size());
  EXPECT_FALSE(p[0].map);
  EXPECT_EQ(words({0, kId, kId}), p[0].records[0]);
  EXPECT_EQ(TX_DM_SET_NONE, tx_dm_vdev_set(kId));
  // Started again: the same pool is mapped again.
  Start(kId);
  p = pools();
  ASSERT_EQ(1u, p.size());
  EXPECT_TRUE(p[0].map);
  EXPECT_EQ(words({0, kId, kId, 1200, 0}), p[0].records[0]);
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e
