// kpower's decisions over a link's awake history: the busy check of the
// evaluation and the suitability of kpower, from the records' rates, their
// transmit and receive changes and their awake times.
#include <gtest/gtest.h>

#include <cstring>

#include "os/cmnos_time.h"
#include "core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "wlan/power/wlan_kpower.h"
#include "wlan/power/wlan_powersave_sta.h"

namespace {

constexpr uint32_t kStKpowerReq = 1u << 29;

// One awake period: its start and length (ms), the bytes sent and received,
// and whether the transmit and receive activity moved.
struct Period {
  uint64_t start_ms, awake_ms;
  uint32_t tx_bytes, rx_bytes;
  bool tx_changed, rx_changed;
};

class KpowerHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_boot::os_boot());
    std::memset(&in, 0, sizeof in);
    std::memset(&hist, 0, sizeof hist);
    in.kpower = &hist;
  }
  void Fill(const std::vector<Period>& ps) {
    hist.count = 0;
    for (const Period& p : ps) {
      wlan_kpower_rec& r = hist.rec[hist.count++];
      r = {};
      r.start_ms = (uint32_t)p.start_ms;
      r.end_ms = (uint32_t)(p.start_ms + p.awake_ms);
      r.tx_bytes = p.tx_bytes;
      r.rx_bytes = p.rx_bytes;
      r.tx_changed = p.tx_changed;
      r.rx_changed = p.rx_changed;
    }
  }
  // `n` periods of `awake` ms, one a second; the bytes all in the first.
  static std::vector<Period> Every(uint32_t n, uint64_t awake, uint32_t tx, uint32_t rx, bool txc, bool rxc) {
    std::vector<Period> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back({1000 * (uint64_t)i, awake, i ? 0 : tx, i ? 0 : rx, txc, rxc});
    return v;
  }
  wlan_ps_sta_instance in;
  wlan_kpower_history hist;
};

// Rates are bits per second over the span of the records: 10 periods of
// 100 ms, one a second, span 9100 ms; 568750 bytes give 500000 b/s, 568749
// bytes 499999 b/s, 227500 bytes 200000 b/s and 227499 bytes 199999 b/s.
TEST_F(KpowerHistory, BusyCheckByRatesChangesAndAwakeTime) {
  struct Case {
    const char* what;
    uint32_t n;
    uint64_t awake;
    uint32_t tx, rx;
    bool changes, busy;
  };
  const Case cases[] = {
      {"quiet", 10, 100, 0, 0, true, false},
      {"first rate at 499999, second below 200000", 10, 100, 568749, 227499, true, false},
      {"second rate at 200000, many changes", 10, 100, 0, 227500, true, true},
      {"second rate at 200000, few changes, 100 ms awake", 10, 100, 0, 227500, false, false},
      {"first rate 500000, many changes", 10, 100, 568750, 0, true, true},
      {"first rate high, 201 ms awake on average", 10, 201, 1000000, 0, false, true},
      {"first rate high, 200 ms awake on average", 10, 200, 1000000, 0, false, false},
      {"first rate high, changes in only 5 records", 5, 100, 1000000, 0, true, false},
  };
  for (const Case& c : cases) {
    Fill(Every(c.n, c.awake, c.tx, c.rx, c.changes, c.changes));
    EXPECT_EQ(c.busy, wlan_kpower_link_busy(&in)) << c.what;
  }
  Fill({});
  EXPECT_FALSE(wlan_kpower_link_busy(&in)) << "no history";
}

TEST_F(KpowerHistory, SuitabilityWithAndWithoutTheKpowerRequest) {
  // Without the request: more than 5 records with more than 3 transmit and
  // receive changes, or the first rate above 499999 with the second above 199999.
  struct Case {
    const char* what;
    uint32_t n, tx, rx;
    bool changes, unsuitable;
  };
  const Case cases[] = {
      {"6 records with changes", 6, 0, 0, true, true},
      {"5 records with changes", 5, 0, 0, true, false},
      {"rates 500000 and 200000", 10, 568750, 227500, false, true},
      {"rates 500000 and 199999", 10, 568750, 227499, false, false},
      {"rates 499999 and 200000", 10, 568749, 227500, false, false},
  };
  for (const Case& c : cases) {
    Fill(Every(c.n, 100, c.tx, c.rx, c.changes, c.changes));
    EXPECT_EQ(c.unsuitable, wlan_kpower_unsuitable(&in)) << c.what;
  }

  // With the request: the awake time of the records that ended within the
  // last 500 ms, and a short history that began within them.
  in.status |= kStKpowerReq;
  sim::clock_advance_us(20000000);
  const uint64_t now = cmnos_get_time_us64() / 1000;
  struct Recent {
    const char* what;
    std::vector<Period> history;
    bool unsuitable;
  };
  const Recent recent[] = {
      {"1201 ms ending 199 ms ago", {{now - 5000, 100, 0, 0, false, false}, {now - 1400, 1201, 0, 0, false, false}}, true},
      {"1200 ms ending 200 ms ago", {{now - 5000, 100, 0, 0, false, false}, {now - 1400, 1200, 0, 0, false, false}}, false},
      {"1201 ms ending 799 ms ago", {{now - 5000, 100, 0, 0, false, false}, {now - 2000, 1201, 0, 0, false, false}}, false},
      {"one record begun 400 ms ago", {{now - 400, 100, 0, 0, false, false}}, true},
      {"many changes no longer count", Every(10, 100, 0, 0, true, true), false},
  };
  for (const Recent& r : recent) {
    Fill(r.history);
    EXPECT_EQ(r.unsuitable, wlan_kpower_unsuitable(&in)) << r.what;
  }
}

}  // namespace
