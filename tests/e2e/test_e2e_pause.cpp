// Transmit pause as the host drives it: an access point created, started
// and given a station over WMI; the host's vdev stop pauses the station's
// traffic through the lower MAC's vdev hold, and a vdev pause posted on
// "WLAN RT" while a TID still has frames in hardware is answered on "WLAN
// RT" once the transmit scheduler's command-done hook reports the queue
// empty. The restart of the vdev releases the hold.
#include <vector>

#include "e2e_wmi_fixture.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "hw/sim_mac_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_peer.h"

namespace e2e {
namespace {

using namespace wmi_host;

constexpr uint8_t kApMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint8_t kStaMac[6] = {0x02, 0x55, 0x00, 0x00, 0x00, 0x01};
std::vector<wal_pause_rsp> g_rsps;
int32_t g_rsp_thread = -1;
void on_rsp(const wal_pause_rsp* r) {
  g_rsps.push_back(*r);
  g_rsp_thread = cmnos_thread_self_id();
}

class PauseE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    g_rsps.clear();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<host::wmi::WmiBringup>(Client());
    ASSERT_EQ("", wmi->boot());
    (void)wmi->take_events();
  }
  // An access point on 2412 MHz, up, with one station; the station's
  // lower-MAC peer (null on failure).
  wal_peer* ApWithStation(VdevStart* start) {
    start->chan.mhz = start->chan.band_center1 = 2412;
    (void)Cmd(build_vdev_create(0, kVdevAp, 0, kApMac));
    (void)Cmd(build_vdev_start(0, *start));
    (void)Cmd(build_vdev_up(0, 0, kApMac));
    (void)Cmd(build_peer_create(0, kStaMac, 0));
    wlan_peer* row = wlan_vdev_find_peer(vdev(0), kStaMac);
    return row ? row->wal : nullptr;
  }
  static uint8_t State(wal_peer* p, uint32_t tid) { return sm_inst_current(wal_peer_get_tid_ctxt(p, tid)->pause_sm); }
};

TEST_F(PauseE2E, VdevPauseCompletesWithItsResponse) {
  VdevStart s;
  wal_peer* p = ApWithStation(&s);
  ASSERT_NE(nullptr, p);
  ASSERT_NE(nullptr, p->pause_queue);
  wal_vdev* wv = vdev(0)->wal;
  EXPECT_EQ(WAL_PAUSE_ST_UNPAUSED, State(p, 0));

  // A vdev pause with frames of TID 0 still in hardware waits for them.
  wal_peer_tid* t0 = wal_peer_get_tid_ctxt(p, 0);
  t0->hwq_pending = 4;
  RunOn(WLAN_THREAD_RT, [wv] { wal_vdev_pause_enable(wv, 20, 0, on_rsp); });
  EXPECT_EQ(WAL_PAUSE_ST_PAUSE_FLUSH, State(p, 0));
  EXPECT_TRUE(g_rsps.empty());
  t0->hwq_pending = 0;
  RunOn(wal_peer_pdev_thread(p), [t0] { wal_peer_tid_sched_cmd_done(t0); });
  ASSERT_EQ(1u, g_rsps.size());
  EXPECT_EQ(WLAN_THREAD_RT, g_rsp_thread);
  EXPECT_EQ(WAL_PAUSE_REQ_VDEV_PAUSE, g_rsps[0].kind);
  EXPECT_EQ(wv, g_rsps[0].target);
  EXPECT_EQ(20u, g_rsps[0].module);
  EXPECT_EQ(WAL_PAUSE_ST_PAUSED, State(p, 0));
  RunOn(WLAN_THREAD_RT, [wv] { wal_vdev_pause_disable(wv, 20, 0, on_rsp); });
  EXPECT_EQ(2u, g_rsps.size());
  EXPECT_EQ(WAL_PAUSE_ST_UNPAUSED, State(p, 0));

  // The host's stop holds the station's traffic; the queue is empty again.
  (void)Cmd(build_vdev_stop(0));
  EXPECT_EQ(WAL_PAUSE_ST_PAUSED, State(p, 0));
  EXPECT_EQ(WAL_PAUSE_ST_PAUSED, State(p, 17));
  EXPECT_TRUE(p->tx_pause_status & WAL_PEER_PAUSE_ST_PAUSED);
  EXPECT_EQ(nullptr, wv->pause_queue->first);
  // A new start resets the vdev's holds: the station runs again.
  (void)Cmd(build_vdev_start(0, s));
  EXPECT_EQ(WAL_PAUSE_ST_UNPAUSED, State(p, 0));
  EXPECT_EQ(0u, wv->tx_pause_bitmap);
  ExpectClean();
}

// A transmit abort asked on "WLAN RT" runs on the pdev's transmit thread and
// returns only after it: what the caller posted to that thread before (here
// a vdev pause) has been handled by then, which a vdev's move to the other
// MAC relies on. The resume goes the same way.
TEST_F(PauseE2E, AbortRunsOnTheTransmitThreadAfterWhatWasPostedBefore) {
  VdevStart s;
  wal_peer* p = ApWithStation(&s);
  ASSERT_NE(nullptr, p);
  wal_vdev* wv = vdev(0)->wal;
  ASSERT_EQ((uint32_t)WLAN_THREAD_TAC0, wal_peer_pdev_thread(p));
  const auto* tx = static_cast<const wal_tx_pdev*>(wv->pdev->tx_send);
  const uint32_t aborts = tx->abort_count, resumes = tx->resume_count;
  static uint8_t after_abort, mask_after_abort;
  static uint32_t abort_status, resume_status;
  after_abort = 0xff;
  RunOn(WLAN_THREAD_RT, [wv, p] {
    wal_vdev_pause_enable(wv, 20, 0, on_rsp);
    abort_status = tx_send_abort_tx(wv->pdev, 3);
    after_abort = State(p, 0);
    mask_after_abort = static_cast<const wal_tx_pdev*>(wv->pdev->tx_send)->abort_mask;
    resume_status = tx_send_resume_tx(wv->pdev, 1, 3);
  });
  EXPECT_EQ(WAL_PAUSE_ST_PAUSED, after_abort);
  EXPECT_EQ(1u, abort_status);
  EXPECT_EQ(1u, resume_status);
  EXPECT_EQ(1u << 3, mask_after_abort) << "requester 3 held the abort";
  EXPECT_EQ(aborts + 1, tx->abort_count);
  EXPECT_EQ(resumes + 1, tx->resume_count);
  EXPECT_EQ(0u, tx->abort_mask);
  // A failed abort reaches the caller: a hung scheduler stops no queue.
  sim::hw::mac::sched::set_hang(0, true);
  RunOn(WLAN_THREAD_RT, [wv] { abort_status = tx_send_abort_tx(wv->pdev, 5); });
  EXPECT_EQ(0u, abort_status);
  sim::hw::mac::sched::set_hang(0, false);
  RunOn(WLAN_THREAD_RT, [wv] { resume_status = tx_send_resume_tx(wv->pdev, 1, 5); });
  EXPECT_EQ(1u, resume_status);
  RunOn(WLAN_THREAD_RT, [wv] { wal_vdev_pause_disable(wv, 20, 0, on_rsp); });
  ExpectClean();
}

}  // namespace
}  // namespace e2e
