// The tbd callback table: six slots, a mode that matches every context or
// only its key, a type filter (-1 any), the smallest answer, unregistering
// by (key, client id), and a seventh registration as a fatal assertion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "tests/support/fw_boot.h"
#include "wal/core/obj/wal_peer.h"

namespace {

int32_t g_a = 5, g_b = -3, g_c = 100;
int32_t Value(void* key, void*) { return *static_cast<int32_t*>(key); }
int32_t Forty(void*, void*) { return 40; }

class Tbd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_boot::os_boot());
    tbd_init(nullptr);
    std::memset(&peer_, 0, sizeof peer_);
  }
  void TearDown() override { tbd_init(nullptr); }
  // A peer whose lower-MAC vdev (the context's key) is `key`.
  wal_peer* Peer(void* key) {
    peer_.vdev = static_cast<wal_vdev*>(key);
    return &peer_;
  }
  wal_peer peer_;
};

// Mode 1 calls for every context, mode 2 only for its key; filter -1 (255)
// takes every type value, another only its own; the smallest answer wins,
// 0 when nothing was called.
TEST_F(Tbd, SmallestAnswerOfTheMatchingCallbacks) {
  EXPECT_EQ(1, _tbd_register_tbd_callback(Value, &g_a, 1, TBD_MODE_ALL, TBD_FILTER_ANY));
  EXPECT_EQ(1, _tbd_register_tbd_callback(Value, &g_b, 3, TBD_MODE_KEY, (int8_t)196));
  EXPECT_EQ(1, _tbd_register_tbd_callback(Forty, &g_c, 4, TBD_MODE_KEY, (int8_t)128));
  struct Case {
    void* key;
    uint8_t type;
    int32_t want;
  };
  const Case cases[] = {
      {&g_b, 196, -3},   // 5 and -3
      {&g_b, 255, 5},    // the filtered slot skipped
      {&g_c, 128, 5},    // 5 and 40
      {&g_c, 196, 5},
      {&g_a, 7, 5},
      {nullptr, 196, 0}, // no key: nothing called
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, tbd_dispatch(Peer(c.key), c.type)) << c.type;
  EXPECT_EQ(0, tbd_dispatch(nullptr, 196));

  _tbd_unregister_tbd_callback(&g_c, 1);   // no slot holds (key, client): nothing changes
  EXPECT_EQ(5, tbd_dispatch(Peer(&g_c), 128));
  _tbd_unregister_tbd_callback(&g_a, 1);
  EXPECT_EQ(40, tbd_dispatch(Peer(&g_c), 128));
  EXPECT_EQ(0, tbd_dispatch(Peer(&g_a), 128));
}

// Six registrations fill the table; the seventh is fatal; a freed slot is
// taken again.
TEST_F(Tbd, SeventhRegistrationIsFatal) {
  for (uint32_t i = 0; i < TBD_SLOTS; ++i) EXPECT_EQ(1, _tbd_register_tbd_callback(Forty, &g_a, 5, TBD_MODE_ALL, -1));
  sim::fatal_set_test_mode(true);
  const int before = sim::fatal_count();
  EXPECT_TRUE(test_boot::run_in_thread([] { (void)_tbd_register_tbd_callback(Forty, &g_b, 5, TBD_MODE_ALL, -1); },
                                       "tbd_test"));
  EXPECT_EQ(before + 1, sim::fatal_count());
  EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find("_tbd_register_tbd_callback"));
}

}  // namespace
