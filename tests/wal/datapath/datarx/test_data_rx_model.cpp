// Data receive behind the receive loop: frames the MAC model receives into
// the host's ring reach the host side through the loop and data receive.
#include "hw/sim_mac_recv.h"
#include "os/cmnos_thread.h"
#include "tests/support/rx_bufs.h"
#include "tests/wal/datapath/datarx/datarx_fixture.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/core/obj/zn_wal_peer_notif.h"

namespace datarx_test {
namespace {

class DataRxModel : public DataRxFixture {
 protected:
  void SetUp() override {
    DataRxFixture::SetUp();
    if (HasFatalFailure()) return;
    // The peer's address-search entry, which the MAC names in each status record.
    auto* pools = static_cast<wal_peer_pools*>(g_wal_soc->peer_pools);
    wal_sw_peer_key* key = zn_wal_sw_peer_key_alloc_from(pools->peer_keys, 0, &peer);
    ASSERT_NE(nullptr, key);
    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    uint32_t st = 1;
    on_be([&] { st = wal_ast_add_peer_entry(pdev, mac, key, &ast_index, 0, 0, 0); });
    ASSERT_EQ(0u, st) << cmnos_assert_reason();
  }
  bool host_rings() const override { return true; }
  void receive(uint32_t tid, uint32_t seq) {
    sim::hw::mac::RxMsdu m;
    m.ring = 2;
    m.tid = tid;
    m.seq = seq;
    m.peer_idx = ast_index;
    m.attn = WAL_RX_ATTN_FIRST_MPDU | WAL_RX_ATTN_LAST_MPDU | WAL_RX_ATTN_DIRECTED;
    std::vector<uint8_t> f(64, 0);
    f[0] = 0x88;
    f[24] = (uint8_t)tid;
    ASSERT_TRUE(sim::hw::mac::rx_receive(0, m, f.data(), (uint32_t)f.size()));
    on_be([&] {
      while (rx_process_recv_status(pdev)) {
      }
    });
  }
  uint16_t ast_index = 0;
};

TEST_F(DataRxModel, OutOfOrderFramesReachTheHostInOrder) {
  rp->win_size[0] = 16;
  rp->win_start[0] = 9;
  receive(0, 12);
  receive(0, 11);
  EXPECT_TRUE(deliveries.empty());
  receive(0, 10);
  ASSERT_EQ(1u, deliveries.size());
  EXPECT_EQ(DATA_RX_ORIGIN_REORDER, deliveries[0].origin);
  // The host's buffers (0x800 apart) were filled in arrival order, 12, 11,
  // 10: the host gets them in sequence order, last buffer first.
  const std::vector<uint32_t>& tags = deliveries[0].seqs;
  ASSERT_EQ(3u, tags.size());
  EXPECT_EQ(0x80u, (tags[0] - tags[1]) & 0xfff);
  EXPECT_EQ(0x80u, (tags[1] - tags[2]) & 0xfff);
  deliveries.clear();
  // The buffers of the frames arrive in ring order; the reorder buffer held
  // and released them by sequence number: 10 (third buffer), 11, 12.
  EXPECT_EQ(12u, rp->win_start[0]);
  receive(0, 12);  // a duplicate of a delivered frame
  EXPECT_TRUE(deliveries.empty());
  EXPECT_EQ(1u, ac(0, 21));
  receive(0, 13);
  ASSERT_EQ(1u, deliveries.size());
  EXPECT_EQ(DATA_RX_ORIGIN_DIRECT, deliveries[0].origin);
}

}  // namespace
}  // namespace datarx_test
