// The HIF test double (tests/support/hif_double.h) as the HTC tests use it,
// with every receive post checked, and a recording service.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/sim_core.h"
#include "hostif/htc/htc_api.h"
#include "hostif/htc/htc_wire.h"
#include "os/os_test_util.h"
#include "tests/support/hif_double.h"

namespace htc_test {

using hif_double::BufArena;
using hif_double::Bytes;
using hif_double::connect_msg;
using hif_double::default_map;
using hif_double::flatten;
using hif_double::frame;
using hif_double::g_fake;
using hif_double::le16;
using hif_double::Sent;
using hif_double::setup_complete_msg;

// HTC posts receive buffers one at a time, never as a chain.
struct FakeHif : hif_double::FakeHif {
  FakeHif() {
    on_post = [](uint32_t, wlan_buf_desc* b) { EXPECT_EQ(nullptr, b->next); };
  }
};

inline const htc_hif_ops& kFakeOps = hif_double::kOps;

// A recording service.
struct Svc {
  htc_service rec{};
  std::vector<std::pair<uint32_t, Bytes>> rx;
  std::vector<wlan_buf_desc*> rx_bufs;
  std::vector<wlan_buf_desc*> done;
  int refills = 0;
  int setup_done = 0;
  uint32_t connect_status = 0;
};

}  // namespace htc_test
