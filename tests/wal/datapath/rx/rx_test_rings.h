// Test helpers around the receive rings of a pdev: start them as the device
// initialisation and the host would (ring 1 with eight buffers, ring 2 from a
// buffer provider), make the MAC model answer a receive suspend with a given
// result, and count the receive suspends and resumes in the diag log.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "buf/wlan_buf.h"
#include "tests/support/fw_boot.h"
#include "hw/sim_mac_recv.h"
#include "os/cmnos_allocram.h"
#include "core/sim_core.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "tests/support/rx_bufs.h"
#include "tests/wal/wal_test_util.h"
#include "os/cmnos_assert.h"

namespace rx_test {

// The receive tests' fixture: a one-MAC lower MAC attached with the typical
// configuration, its pdev and receive context, and helpers that run a body
// on "WLAN BE" (and expect it to assert).
class RingFixture : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    pdev = g_wal_soc->pdev[0];
    rx = pdev->rx_ctxt;
    ASSERT_NE(nullptr, rx);
  }
  void on_be(std::function<void()> body) { ASSERT_TRUE(test_boot::run_on(1, std::move(body))); }
  void expect_assert(std::function<void()> body, const char* what) {
    const int before = sim::fatal_count();
    EXPECT_TRUE(test_boot::run_on(1, std::move(body)));
    EXPECT_EQ(before + 1, sim::fatal_count()) << what;
    EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find(what)) << cmnos_assert_reason();
  }
  wal_pdev* pdev = nullptr;
  wal_rx_ctxt* rx = nullptr;
};


// Starts receive of `pdev` (on "WLAN BE"): ring 1 of 16 entries with 8
// buffers posted, ring 2 of 16 entries filled from a provider at the
// first refill.
inline void start_rings(wal_pdev* pdev) {
  static uint64_t next_addr;
  static std::vector<std::unique_ptr<wlan_buf_desc>> descs;
  next_addr = 0x7a7a000040000000ull;
  descs.clear();
  wal_rx_register_refill_provider(5, rx_bufs::provide, &next_addr, nullptr);
  wal_rx_ring* local = nullptr;
  ASSERT_TRUE(test_boot::run_on(1, [&] { local = wal_rx_ring_setup(pdev, 1, 2112, 27, nullptr, nullptr, 15); }));
  ASSERT_NE(nullptr, local);
  buf_pool_chain c = rx_bufs::make(8, descs);
  ASSERT_TRUE(test_boot::run_on(1, [&] { wal_rx_ring_reque_buffers(local, &c); }));
  static const uint8_t list[] = {0, 9, 0xff};
  wal_rx_ring* remote = nullptr;
  ASSERT_TRUE(test_boot::run_on(1, [&] { remote = wal_rx_ring_setup(pdev, 2, 2048, 0, list, nullptr, 15); }));
  ASSERT_NE(nullptr, remote);
  sim::clock_advance_us(1);  // the first refill runs from the ring's timer
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_TRUE(wal_rx_hw_ready(pdev->rx_ctxt));
}

// The MAC model's answers that make the next receive suspend of started
// rings on `mac` end with `result` (1 stopped, 3 PCU not idle, 4 receive
// engine not stopped, 5 rings busy, 6 a failure with ring 2 stopped at its
// firmware index); 0 puts every answer back.
inline void suspend_answer(uint32_t mac, uint32_t result) {
  using namespace sim::hw::mac;
  withhold_rx_idle(mac, result == 3);
  set_rx_stop_answer(mac, result == 4 || result == 6 ? RxStopAnswer::kNever : RxStopAnswer::kNormal);
  hold_ring_busy(mac, 0, result == 5);
  if (result == 6) {
    const uint32_t size = ring_view(mac, 2).size;
    if (size) advance_hw_index(mac, 2, (fw_index(mac, 2) + size - hw_index(mac, 2)) % size);
  }
}

// Receive suspends and resumes logged since the last diag_clear.
inline uint32_t count_marks(const char* mark) {
  uint32_t n = 0;
  for (const sim::DiagLine& l : sim::diag_lines())
    if (l.text.rfind(mark, 0) == 0) ++n;
  return n;
}
inline uint32_t suspends() { return count_marks("89898005 "); }
inline uint32_t resumes() { return count_marks("89898007 "); }

}  // namespace rx_test
