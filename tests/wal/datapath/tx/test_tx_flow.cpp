// Transmit flow control on an attached lower MAC: thread message 2 on
// "WLAN BE" starts a vdev's flow (one pool-map record, a bin set at once)
// and stops it (one pool-unmap record, the bin set back at once); without a
// buffer from the hooks the message is tried again on the same thread; a
// flow stopped before its map went out owes the host nothing. The hooks
// here stand for HTT's: they hand out zeroed record areas and keep what is
// sent.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "tests/wal/wal_test_util.h"

namespace {

struct sent_msg {
  bool map;
  uint32_t n;
  std::vector<uint32_t> words;   // the record words, little-endian as on the wire
};
std::vector<sent_msg> g_sent;
uint32_t g_grants = 1000;        // buffers the hooks still grant
uint8_t g_area[64];

uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint32_t buf_req(wal_pdev*, uint8_t** out, uint32_t n) {
  if (g_grants == 0) return 0;
  --g_grants;
  memset(g_area, 0, sizeof g_area);
  *out = g_area;
  return n;
}
void ind(bool map, uint8_t* rec, uint32_t n) {
  sent_msg m{map, n, {}};
  for (uint32_t i = 0; i < (map ? 5u : 3u); ++i) m.words.push_back(get32(rec + 4 * i));
  g_sent.push_back(m);
}
void map_ind(wal_pdev*, uint8_t* rec, uint32_t n) { ind(true, rec, n); }
void unmap_ind(wal_pdev*, uint8_t* rec, uint32_t n) { ind(false, rec, n); }

class TxFlow : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(0u, attach(wal_test::typical_cfg()));
    g_sent.clear();
    g_grants = 1000;
    wal_pdev* p = table_[0];
    wal_tx_flow_ctrl_install_pool_map_buf_req(p, buf_req);
    wal_tx_flow_ctrl_install_pool_map_ind(p, map_ind);
    wal_tx_flow_ctrl_install_pool_unmap_buf_req(p, buf_req);
    wal_tx_flow_ctrl_install_pool_unmap_ind(p, unmap_ind);
  }
  // A vdev record of id `id` with its flow record, in the SoC's table.
  wal_vdev* vdev(uint32_t id) {
    wal_vdev& v = vdevs_[id];
    v = {};
    v.vdev_id = id;
    v.pdev = table_[0];
    v.tx_flow = wal_tx_flow_ctrl_create_flow(table_[0]->tx_flow_ctrl, &v, id);
    wal_soc_store_vdev(&v, id);
    return &v;
  }
  // Thread message 2 as the vdev layer sends it: flow id, action.
  static void msg2(uint32_t flow_id, uint32_t action) {
    uint8_t m[8];
    for (int i = 0; i < 4; ++i) m[i] = (uint8_t)(flow_id >> (8 * i)), m[4 + i] = (uint8_t)(action >> (8 * i));
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] { wal_tx_flow_ctrl_send_flow_ctrl_msg(nullptr, m, 8); }));
  }
  static void later(uint64_t us) {
    sim::clock_advance_us(us);
    ASSERT_TRUE(sim::wait_idle());
  }
  wal_vdev vdevs_[4];
};

const std::vector<uint32_t> map_rec(uint32_t id) { return {0, id, id, 1200, 0}; }
const std::vector<uint32_t> unmap_rec(uint32_t id) { return {0, id, id}; }

TEST_F(TxFlow, StartMapsStopUnmapsAndTheBinSetFollows) {
  vdev(0);
  vdev(1);
  msg2(1, 0);
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_TRUE(g_sent[0].map);
  EXPECT_EQ(1u, g_sent[0].n);
  EXPECT_EQ(map_rec(1), g_sent[0].words);
  EXPECT_EQ(0u, tx_dm_vdev_set(1));
  msg2(0, 0);
  EXPECT_EQ(1u, tx_dm_vdev_set(0));
  msg2(1, 1);
  ASSERT_EQ(3u, g_sent.size());
  EXPECT_FALSE(g_sent[2].map);
  EXPECT_EQ(unmap_rec(1), g_sent[2].words);
  EXPECT_EQ(TX_DM_SET_NONE, tx_dm_vdev_set(1));
  // Started again: the same record, the lowest free set.
  msg2(1, 0);
  ASSERT_EQ(4u, g_sent.size());
  EXPECT_EQ(map_rec(1), g_sent[3].words);
  EXPECT_EQ(0u, tx_dm_vdev_set(1));
  uint32_t type = 9, id = 9, pool = 9;
  EXPECT_EQ(1u, wal_tx_flow_ctrl_get_flow_info(1, &type, &id, &pool));
  EXPECT_EQ(0u, type);
  EXPECT_EQ(1u, id);
  EXPECT_EQ(1u, pool);
  EXPECT_EQ(0u, wal_tx_flow_ctrl_get_flow_info(2, &type, &id, &pool));
  EXPECT_EQ(0u, wal_tx_flow_ctrl_get_flow_info(40, &type, &id, &pool));
  EXPECT_EQ(0u, sim::fatal_count());
}

// Without a buffer the bin set still follows at once and the message goes
// out from the retry on "WLAN BE" once a buffer is granted; a flow stopped
// while its map is owed sends nothing.
TEST_F(TxFlow, MissingBufferIsRetried) {
  vdev(0);
  vdev(1);
  g_grants = 0;
  msg2(0, 0);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(0u, tx_dm_vdev_set(0));
  later(10000);
  EXPECT_TRUE(g_sent.empty());
  g_grants = 1000;
  later(20000);
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(map_rec(0), g_sent[0].words);
  later(100000);
  EXPECT_EQ(1u, g_sent.size());  // sent once

  g_grants = 0;
  msg2(0, 1);
  EXPECT_EQ(TX_DM_SET_NONE, tx_dm_vdev_set(0));
  EXPECT_EQ(1u, g_sent.size());
  g_grants = 1000;
  later(20000);
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ(unmap_rec(0), g_sent[1].words);

  g_grants = 0;
  msg2(1, 0);
  msg2(1, 1);
  g_grants = 1000;
  later(100000);
  EXPECT_EQ(2u, g_sent.size());
  EXPECT_EQ(TX_DM_SET_NONE, tx_dm_vdev_set(1));
  EXPECT_EQ(0u, sim::fatal_count());
}

// A vdev deleted while its unmap is still owed: the retry finds no flow and
// sends nothing.
TEST_F(TxFlow, FlowDeletedWhileItsUnmapIsOwed) {
  wal_vdev* v = vdev(0);
  msg2(0, 0);
  ASSERT_EQ(1u, g_sent.size());
  g_grants = 0;
  msg2(0, 1);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    wal_soc_remove_vdev(v, 0);
    wal_tx_flow_ctrl_delete_flow(v->tx_flow);
    v->tx_flow = nullptr;
  }));
  g_grants = 1000;
  later(100000);
  EXPECT_EQ(1u, g_sent.size());
  EXPECT_EQ(0u, sim::fatal_count());
}

// A message for a vdev that has gone: nothing to the host; a stop still
// frees the set the id held.
TEST_F(TxFlow, MessageForAVdevThatIsGone) {
  msg2(3, 0);
  EXPECT_TRUE(g_sent.empty());
  tx_dm_assign_hcm_vdev_id(3);
  msg2(3, 1);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(TX_DM_SET_NONE, tx_dm_vdev_set(3));
  EXPECT_EQ(0u, sim::fatal_count());
}

}  // namespace
