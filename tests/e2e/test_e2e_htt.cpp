// HTT in mission mode, as the host sees it: the shared bring-up connects
// service 0x300 before SETUP COMPLETE; HTT posts its own receive buffers on
// the host-to-target pipe and answers on the target-to-host pipe. The host
// end of HTT (host/htt) builds the requests and parses what comes back. The
// lower MAC is the interim one: it completes every transmit batch with
// status ok on "WLAN TAC0".
#include <algorithm>
#include <cstring>
#include <set>

#include "e2e_data_path.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "hostif/htt/htt_api.h"
#include "hw/sim_mac_recv.h"
#include "htt/htt_host.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/core/interim.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/datapath/datarx/data_rx.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

namespace hh = htt_host;

class MissionHtt : public DataPathE2E {
 protected:
  // An access point's vdev and no station.
  void Prepare() override { CreateVdev(wmi_host::kVdevAp); }
  bool send(const hh::Bytes& m) { return wmi->htc().send(ep, m); }
  // What HTT sent, after letting the firmware run.
  std::vector<hh::Bytes> t2h(int rounds = 4) { return DataPathE2E::t2h(rounds); }
  void ExpectClean() {
    EXPECT_TRUE(wmi->errors().empty());
    EXPECT_EQ(0, sim::fatal_count());
  }
  // "WLAN BE" is where the lower MAC asks for host buffers and delivers MSDUs.
  static void run_on_be(std::function<void()> body) { run_on("WLAN BE", std::move(body)); }
  static hh::Bytes tx(uint16_t id) {
    hh::TxDesc d;
    d.msdu_id = id;
    d.frame_len = 1514;
    d.frame = hh::Bytes(64, (uint8_t)id);
    return hh::with_tx_tail(hh::build_tx(d));
  }

};

TEST_F(MissionHtt, AnswersTheVersionAndCompletesSingleAndBatchedMsdus) {
  ASSERT_TRUE(send(hh::build_version_req()));
  auto m = t2h();
  ASSERT_EQ(1u, m.size());
  ASSERT_TRUE(hh::parse_version(m[0]));
  EXPECT_EQ(0x37b00u, hh::get32(m[0].data()));

  ASSERT_TRUE(send(tx(1)));
  m = t2h();
  ASSERT_EQ(1u, m.size());
  auto c = hh::parse_tx_compl(m[0]);
  ASSERT_TRUE(c);
  EXPECT_EQ((std::vector<uint16_t>{1}), c->ids);
  EXPECT_EQ(0, c->status);

  // A burst: every id completes once, in order, in fewer messages than MSDUs.
  for (uint16_t id = 10; id < 26; ++id) ASSERT_TRUE(send(tx(id)));
  m = t2h(8);
  std::vector<uint16_t> ids;
  for (auto& x : m) {
    auto cc = hh::parse_tx_compl(x);
    ASSERT_TRUE(cc);
    ids.insert(ids.end(), cc->ids.begin(), cc->ids.end());
  }
  std::vector<uint16_t> want(16);
  for (uint16_t i = 0; i < 16; ++i) want[i] = (uint16_t)(10 + i);
  EXPECT_EQ(want, ids);
  uint32_t indicated = 0;
  for (uint32_t m = 0; m < g_wal_soc->num_macs; ++m)
    if (wal_pdev* p = wal_soc_get_pdev_handle(m); p && p->tx_send)
      indicated += static_cast<wal_tx_pdev*>(p->tx_send)->cmpl.indicated;
  EXPECT_EQ(17u, indicated) << "every MSDU reported by the lower MAC's completion once";
  EXPECT_EQ(0u, htt_tgt_tx_get_stats()->in_flight);
  ExpectClean();
}

uint32_t g_left;
const htt_tgt_stats_ops kStats = [] {
  htt_tgt_stats_ops o{};
  o.producers[4] = {[](void*, uint8_t* out, uint32_t room, uint32_t* more) -> uint32_t {
                      const uint32_t n = std::min({room, g_left, 400u});
                      memset(out, 0x44, n);
                      g_left -= n;
                      *more = g_left != 0;
                      return n;
                    },
                    nullptr, 32};
  return o;
}();

TEST_F(MissionHtt, StatisticsContinueAfterEachMessageIsSent) {
  htt_tgt_stats_register(&kStats);
  g_left = 1000;
  ASSERT_TRUE(send(hh::build_stats_req((1u << 4) | (1u << 5), 0, 0xabcdef)));
  auto m = t2h(8);
  ASSERT_EQ(3u, m.size());
  uint32_t bytes = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    auto s = hh::parse_stats(m[i]);
    ASSERT_TRUE(s);
    EXPECT_EQ(0xabcdefu, s->cookie);
    for (auto& sec : s->sections)
      if (sec.type == 4) {
        bytes += (uint32_t)sec.data.size();
        EXPECT_EQ(i + 1 < m.size() ? 1 : 0, sec.status);
      } else {
        EXPECT_EQ(5, sec.type);
        EXPECT_EQ(3, sec.status);  // no producer
      }
  }
  EXPECT_EQ(1000u, bytes);
  ExpectClean();
}

TEST_F(MissionHtt, PeerMapAndUnmapReachTheHost) {
  const uint8_t mac[6] = {2, 0, 0, 0, 0, 9};
  // On the thread that makes and deletes peers, as the lower MAC reports them.
  run_on("WLAN RT", [&] {
    htt_tgt_rx_event_peer_id_add(3, 0, mac);
    htt_tgt_rx_event_peer_id_del(3, 0);
  });
  auto m = t2h();
  ASSERT_EQ(2u, m.size());
  auto a = hh::parse_peer_map(m[0]), b = hh::parse_peer_map(m[1]);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->map);
  EXPECT_EQ(3, a->peer_id);
  EXPECT_EQ(0, memcmp(mac, a->mac, 6));
  EXPECT_FALSE(b->map);
  ExpectClean();
}

TEST_F(MissionHtt, RingConfigurationFillsTheShadowRingOverTheMemoryCopyEngine) {
  constexpr uint16_t kLen = 256;
  host::ce::CeHost& ce = wmi->ce();
  const uint64_t ring = ce.alloc(kLen * 8), idx = ce.alloc(64);
  ASSERT_TRUE(ring && idx);
  for (uint32_t i = 0; i < kLen; ++i) {
    const uint64_t a = 0x40000000ull + 0x1000ull * i;
    memcpy(ce.virt(ring) + 8 * i, &a, 8);
  }
  const uint32_t posted = 200;
  memcpy(ce.virt(idx), &posted, 4);
  hh::RingCfg c;
  c.idx_addr = idx;
  c.ring_addr = ring;
  c.ring_len = kLen;
  c.buf_size = 2048;
  // Five of the ten descriptor parts, each part at its own offset: enable
  // bits 1, 2, 4, 7, 8 are parts 9, 6, 4, 3, 0, in that order.
  c.enables = 0x196;
  for (uint16_t p = 0; p < 10; ++p) c.offsets[p] = (uint16_t)(16 + 3 * p);
  ASSERT_TRUE(send(hh::build_ring_cfg(c)));
  t2h();
  auto s = htt_tgt_rx_ring_state_get();
  ASSERT_TRUE(s.configured);
  EXPECT_EQ(128u, s.shadow_size);
  EXPECT_EQ(0u, s.copy_in_flight);
  EXPECT_EQ(200u, s.host_wr);
  // The first fill sets up ring 2 of each MAC (64 entries: a quarter of the
  // host ring's 256), which takes its buffers from the shadow ring at once,
  // in the host's order, MAC 0 first.
  const uint32_t macs = wal_soc_get_pdev_count();
  for (uint32_t mac = 0; mac < macs; ++mac) {
    SCOPED_TRACE(mac);
    const sim::hw::mac::RxRingView v = sim::hw::mac::ring_view(mac, 2);
    EXPECT_EQ(64u, v.size);
    EXPECT_TRUE(v.enabled);
    for (uint32_t i = 0; i < 64; i += 21)
      EXPECT_EQ(0x40000000ull + 0x1000ull * (64 * mac + i), sim::hw::mac::ring_entry(mac, 2, i)) << i;
    EXPECT_EQ(63u, sim::hw::mac::fw_index(mac, 2));  // every entry holds a buffer
    const wal_rx_ring& r = wal_rx_ctxt_of(wal_soc_get_pdev_handle(mac))->rings[2];
    ASSERT_NE(nullptr, r.comp_list);
    EXPECT_EQ((std::vector<uint8_t>{9, 6, 4, 3, 0, 0xff}), std::vector<uint8_t>(r.comp_list, r.comp_list + 6));
    ASSERT_NE(nullptr, r.comp_offsets);
    for (uint16_t p = 0; p < 10; ++p) EXPECT_EQ(16 + 3 * p, r.comp_offsets[p]) << "part " << p;
    EXPECT_EQ(2048u, r.buf_size);
  }
  EXPECT_EQ(128u, s.copied);
  ExpectClean();
}

TEST_F(MissionHtt, FlowPipesFlushOnTheirTimerAndBeforeAnUnmapFromAnotherThread) {
  ASSERT_TRUE(send(hh::build_rfs_cfg(true, 32)));
  t2h();
  std::vector<wal_rx_msdu> m(5);
  for (uint32_t i = 0; i < m.size(); ++i) {
    m[i].paddr_lo = 0x2000 * (i + 1);
    m[i].status = 1u << WAL_RX_MSDU_CLASS_SHIFT | 60u << WAL_RX_MSDU_LEN_SHIFT;
    m[i].next = i + 1 < m.size() ? &m[i + 1] : nullptr;
  }
  run_on_be([&] { data_rx_get_block()->deliver_cb(0, 7, 1, 0, &m[0], 2, nullptr, 1); });
  EXPECT_TRUE(t2h(1).empty());  // pending below the threshold
  sim::clock_advance_us(20000);  // the pipe's timer
  ASSERT_TRUE(sim::wait_idle());
  auto x = t2h();
  ASSERT_EQ(1u, x.size());
  auto r = hh::parse_rx_ind(x[0]);
  ASSERT_TRUE(r);
  EXPECT_EQ(2u, r->msdus.size());
  EXPECT_EQ(0, r->flow_byte);  // flow 0, sequence number 0
  // Pending MSDUs and an unmap from "WLAN RT": the flush runs on "WLAN BE", then the unmap.
  run_on_be([&] { data_rx_get_block()->deliver_cb(0, 7, 1, 0, &m[2], 3, nullptr, 1); });
  run_on("WLAN RT", [] { htt_tgt_rx_event_peer_id_del(7, 1); });
  x = t2h();
  ASSERT_EQ(2u, x.size());
  r = hh::parse_rx_ind(x[0]);
  ASSERT_TRUE(r);
  EXPECT_EQ(3u, r->msdus.size());
  EXPECT_EQ(1, r->flow_byte);  // the flow's next sequence number
  auto u = hh::parse_peer_map(x[1]);
  ASSERT_TRUE(u);
  EXPECT_FALSE(u->map);
  ExpectClean();
}

}  // namespace
}  // namespace e2e
