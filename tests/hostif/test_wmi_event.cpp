// WMI event buffers, sending, firmware-wide events and the small commands.
#include "core/sim_diagpkt.h"
#include "os/cmnos_assert.h"
#include "os/plat_mem_region.h"
#include "os/wlan_dbglog_cfg.h"
#include "wmi_test_util.h"

using namespace wmi_test;

namespace {
int dispatch(const Bytes& m) {
  CmdBuf b(m.b);
  return WMI_DispatchCmd(1, &b.d);
}
const uint8_t* payload_of(wmi_event_buf* ev) { return ev->buf.data + WMI_HDR_LEN; }
uint32_t id_of(wmi_event_buf* ev) { return le32(ev->buf.data) & 0xffffff; }
}  // namespace

// The service's start hands a 131072-byte buffer of the general arena to the
// diag trace facility; a refusal is logged and the start goes on.
TEST_F(WmiTest, StartHandsTheDiagTraceBufferOver) {
  sim::DiagTraceBuffer t = sim::diag_trace_buffer();
  EXPECT_EQ(1u, t.calls);
  ASSERT_NE(nullptr, t.buf);
  EXPECT_EQ(131072u, t.size);
  const plat_mem_region& general = g_plat_mem_region[PLAT_MEM_REGION_STATIC];
  EXPECT_GE((uintptr_t)t.buf, general.virt_base);
  EXPECT_LE((uintptr_t)t.buf + t.size, general.virt_base + general.size);
  sim::diag_trace_init_result(0);
  _WMI_Init(nullptr);
  EXPECT_EQ(2u, sim::diag_trace_buffer().calls);
  EXPECT_TRUE(sim::diag_contains("WMI: diag trace buffer not taken (0)"));
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(WmiTest, ClassesQuotasAndBorrowing) {
  wmi_event_buf* s = _WMI_AllocEvent(3, 40);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(1u, s->cls);  // a small request comes from the small pool
  std::vector<wmi_event_buf*> c2;
  for (int i = 0; i < 6; ++i) c2.push_back(_WMI_AllocEvent(2, 100));
  for (auto* e : c2) ASSERT_NE(nullptr, e);
  EXPECT_EQ(nullptr, _WMI_AllocEvent(2, 100));  // strict quota
  wmi_event_buf* c3 = _WMI_AllocEvent(3, 100);
  EXPECT_NE(nullptr, c3);
  EXPECT_EQ(nullptr, _WMI_AllocEvent(4, 373));  // above 372: refused
  EXPECT_TRUE(sim::diag_contains("WMI_EVENT_ALLOC length is too large, len:373"));
  // Classes 3 and 4 borrow until the 19 large buffers are gone.
  int got = 0;
  while (_WMI_AllocEvent(4, 200)) ++got;
  EXPECT_EQ(19 - 6 - 1, got);
  EXPECT_EQ(0u, g_wmi_svc_ctxt->free_large);
  _WMI_FreeEvent(c2[0]);
  EXPECT_EQ(1u, g_wmi_svc_ctxt->free_large);
  EXPECT_NE(nullptr, _WMI_AllocEvent(2, 100));
}

TEST_F(WmiTest, Class0KeepsOneForMagicLengthAndSizeBuckets) {
  for (int i = 0; i < 23; ++i) ASSERT_NE(nullptr, _WMI_AllocEvent(0, 10));
  EXPECT_EQ(nullptr, _WMI_AllocEvent(0, 10));
  EXPECT_NE(nullptr, _WMI_AllocEvent(0, WMI_EVT_CLASS0_MAGIC_LEN));
  std::memset(g_wmi_svc_ctxt->size_hist, 0, sizeof(g_wmi_svc_ctxt->size_hist));
  for (uint32_t len : {372u, 1u, 38u, 39u}) _WMI_FreeEvent(_WMI_AllocEvent(2, len));
  EXPECT_EQ(1u, g_wmi_svc_ctxt->size_hist[9]);
  EXPECT_EQ(2u, g_wmi_svc_ctxt->size_hist[0]);
  EXPECT_EQ(1u, g_wmi_svc_ctxt->size_hist[1]);
}

// A class-0 descriptor that one sender pointed at a block of its own comes
// back to the next sender with no block and no capacity: HTC measures the
// room for its trailer from them and must find none in a caller's buffer.
TEST_F(WmiTest, ReusedClass0DescriptorCarriesNoBlockOfTheLastSender) {
  static uint8_t block[256];
  static uint8_t own[64];
  const auto nothing = [](void*) {};
  wmi_event_buf* first = _WMI_AllocEvent(0, 16);
  ASSERT_NE(nullptr, first);
  wmi_event_set_class0(first, block + 64, nothing, nullptr);
  first->buf.block = block;
  first->buf.capacity = sizeof block;
  _WMI_SendEvent(first, WMI_ECHO_EVENTID, 16, WMI_ROUTE_ORDINARY);
  complete_all();
  for (int round = 0; round < 2; ++round) {
    wmi_event_buf* next = _WMI_AllocEvent(0, 16);
    ASSERT_EQ(first, next);  // the first free descriptor: the same one
    EXPECT_EQ(nullptr, next->buf.block);
    EXPECT_EQ(0u, next->buf.capacity);
    wmi_event_set_class0(next, own + 12, nothing, nullptr);
    _WMI_FreeEvent(next);
  }
}

TEST_F(WmiTest, FilterSuppressionRouteAndHistory) {
  static int filter_result;
  static int filter_calls;
  static const wmi_offldmgr_ops offload = {.event_filter = [](void*, uint32_t, wmi_event_buf*, uint32_t) {
    ++filter_calls;
    return filter_result;
  }};
  wmi_offldmgr_register(&offload);
  static int suppressed;
  static const wmi_wal_ops lower_mac = {.events_suppressed = [] { return suppressed; }};
  wmi_wal_register(&lower_mac);
  static int wls;
  static const wmi_wls_ops wls_server = {.send = [](uint8_t*, uint32_t, wmi_event_buf* ev) {
    ++wls;
    _WMI_SendCompleteHandler(22, &ev->buf);
    return 0;
  }};
  wmi_wls_register(&wls_server);

  // Held by the filter: the store owns it (here the test, which frees it);
  // the outstanding count is left alone.
  filter_result = WMI_FILTER_HELD;
  wmi_event_buf* ev = _WMI_AllocEvent(3, 100);
  EXPECT_EQ(WMI_SEND_HELD, _WMI_SendEvent(ev, 0x5001, 100, 0));
  EXPECT_EQ(~0ull, g_wmi_hist.evt[ev->hist_idx].end_time);
  EXPECT_EQ(0u, g_wmi_svc_ctxt->outstanding);
  _WMI_FreeEvent(ev);
  EXPECT_EQ(19u, g_wmi_svc_ctxt->free_large);
  // Taken by the filter: completed at once.
  filter_result = 7;
  EXPECT_EQ(0, _WMI_SendEvent(_WMI_AllocEvent(3, 100), 0x5001, 100, 0));
  EXPECT_TRUE(fake().sent.empty());
  EXPECT_EQ(0u, g_wmi_svc_ctxt->outstanding);
  // Host not draining: completed without being sent or filtered.
  filter_result = 0;
  suppressed = 1;
  filter_calls = 0;
  EXPECT_EQ(0, _WMI_SendEvent(_WMI_AllocEvent(3, 100), 0x5001, 100, 0));
  EXPECT_EQ(0, filter_calls);
  EXPECT_TRUE(fake().sent.empty());
  // Route 1 ignores both.
  EXPECT_EQ(0, _WMI_SendEvent(_WMI_AllocEvent(3, 100), 0x5001, 100, WMI_ROUTE_NO_FILTER));
  EXPECT_EQ(1u, fake().sent.size());
  suppressed = 0;
  // Id 0x1xxxxxx goes to the WLAN-service server, never to the filter.
  EXPECT_EQ(0, _WMI_SendEvent(_WMI_AllocEvent(3, 8), 0x1005001, 8, 0));
  EXPECT_EQ(1, wls);
  EXPECT_EQ(0, filter_calls);
  complete_all();
  EXPECT_EQ(0u, g_wmi_svc_ctxt->outstanding);
  EXPECT_EQ(19u, g_wmi_svc_ctxt->free_large);
  EXPECT_EQ(20u, g_wmi_svc_ctxt->cls[1].quota);
  EXPECT_EQ(0u, g_wmi_svc_ctxt->cls[1].in_use);
}

TEST_F(WmiTest, PooledHistoryWrapsAfter50) {
  fake().complete_at_once = true;
  for (uint32_t i = 0; i < 51; ++i) {
    wmi_event_buf* ev = _WMI_AllocEvent(1, 4);
    wlan_put_le32(ev->payload, i);
    _WMI_SendEvent(ev, 0x9000 + i, 4, 0);
  }
  EXPECT_EQ(0x9000u + 50, g_wmi_hist.evt[0].id);
  EXPECT_EQ(50u, le32(g_wmi_hist.evt[0].data));
}

TEST_F(WmiTest, EchoRoundTripAndUnansweredWithoutBuffer) {
  EXPECT_EQ(1, dispatch(cmd(WMI_ECHO_CMDID).tlv(149, 4).u32(0x12345678)));
  ASSERT_EQ(1u, fake().sent.size());
  wmi_event_buf* ev = fake().sent[0];
  EXPECT_EQ(WMI_ECHO_EVENTID, id_of(ev));
  EXPECT_EQ(12u, ev->buf.length);
  EXPECT_EQ(wmitlv_hdr(54, 4), le32(payload_of(ev)));
  EXPECT_EQ(0x12345678u, le32(payload_of(ev) + 4));
  complete_all();
  // Exhaust every buffer an 8-byte class-3 request could use.
  while (_WMI_AllocEvent(3, 8)) {
  }
  EXPECT_EQ(-1, _wmi_echo_event(1));
  EXPECT_TRUE(sim::diag_contains("unanswered"));
  EXPECT_TRUE(fake().sent.empty());
}

TEST_F(WmiTest, FirmwareWideEventSizes) {
  static wmi_dev_info dev{};
  static const wmi_dev_ops device = {.dev_info = [](void*) -> const wmi_dev_info* { return &dev; }};
  wmi_dev_register(&device);
  // Service ready: 328 bytes with nothing, 376 with six modes and a memory request (class 0).
  _wmi_service_ready_event(nullptr);
  ASSERT_EQ(1u, fake().sent.size());
  EXPECT_EQ(328u + 4, fake().sent[0]->buf.length);
  EXPECT_EQ(WLAN_LOG_FW_BUILD_VERSION, le32(payload_of(fake().sent[0]) + 4));
  EXPECT_EQ(0, std::memcmp(payload_of(fake().sent[0]) + 16, "VTR_ML", 6));
  dev.hw_mode_count = 6;
  dev.has_mem_req = 1;
  for (int i = 0; i < 6; ++i) dev.hw_mode_summary[i] = 0x10 + i;
  _wmi_service_ready_event(nullptr);
  ASSERT_EQ(2u, fake().sent.size());
  wmi_event_buf* sr = fake().sent[1];
  EXPECT_EQ(0u, sr->cls);
  EXPECT_EQ(376u + 4, sr->buf.length);
  EXPECT_EQ(0x15u, le32(payload_of(sr) + 372));
  // Ready with two extra MAC addresses: 96 bytes.
  dev.extra_mac_count = 2;
  dev.extra_macs[1][5] = 0xab;
  _wmi_ready_event(nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(96u + 4, fake().sent.back()->buf.length);
  EXPECT_EQ(0xab00u, le32(payload_of(fake().sent.back()) + 92));
  // Firmware status 6 without record: 8 bytes; pdev id 3: nothing.
  ASSERT_EQ(0, _wmi_fw_status_event(6, nullptr));
  EXPECT_EQ(8u + 4, fake().sent.back()->buf.length);
  const size_t n = fake().sent.size();
  EXPECT_EQ(WMI_EVT_INVALID, wmi_pdev_param_report_event(nullptr, 3));
  EXPECT_EQ(n, fake().sent.size());
  dev.pdev_mac_word[1] = 0x77;
  ASSERT_EQ(0, wmi_pdev_param_report_event(nullptr, 2));
  EXPECT_EQ(0x77u, le32(payload_of(fake().sent.back()) + 12));
  EXPECT_EQ(2u, le32(payload_of(fake().sent.back()) + 100));
  // Firmware notification: 0x4005, TLV 0xe6 of the type and four arguments.
  ASSERT_EQ(0u, wlan_fw_notify_event_send(9, 1, 2, 3, 0xdeadbeef));
  wmi_event_buf* fn = fake().sent.back();
  EXPECT_EQ(24u + 4, fn->buf.length);
  EXPECT_EQ(0xe6u, wmitlv_hdr_tag(le32(payload_of(fn))));
  EXPECT_EQ(9u, le32(payload_of(fn) + 4));
  EXPECT_EQ(0xdeadbeefu, le32(payload_of(fn) + 20));
  // Extended service ready: refused when it does not fit the caller's buffer.
  dev.mac_count = 2;
  for (auto& m : dev.hw_modes) m.present = 1, m.phy_map = 3;
  std::vector<uint8_t> ext(512);
  EXPECT_EQ(-1, _wmi_service_ready_ext_event(ext.data(), 512));  // 136+32+960+88: too big
  dev.mac_count = 1;
  for (auto& m : dev.hw_modes) m.present = 0;
  dev.hw_modes[0].present = 1;
  dev.hw_modes[0].phy_map = 1;
  dev.mac_extra[0][3] = 1;
  EXPECT_EQ(0, _wmi_service_ready_ext_event(ext.data(), 512));
  EXPECT_EQ(456u + 4, fake().sent.back()->buf.length);
  complete_all();
  EXPECT_EQ(0u, g_wmi_svc_ctxt->outstanding);
}

TEST_F(WmiTest, UnitTestAndBlockAckChecks) {
  static std::vector<uint32_t> got;
  static uint32_t got_vdev;
  ASSERT_EQ(0, wlan_unit_test_register(5, [](uint32_t argc, const uint32_t* a, uint8_t vdev, uint32_t) {
    got.assign(a, a + argc);
    got_vdev = vdev;
  }));
  EXPECT_EQ(-1, wlan_unit_test_register(99, nullptr));
  _WMI_RegisterDispatchTable(&wmi_unit_test_dispatch_table);
  _WMI_RegisterDispatchTable(&wmi_ba_dispatch_table);
  // Three announced, two sent: dropped.
  dispatch(cmd(WMI_UNIT_TEST_CMDID).tlv(327, 16).u32(0).u32(5).u32(3).u32(0).tlv(16, 8).u32(1).u32(2));
  EXPECT_TRUE(got.empty());
  dispatch(cmd(WMI_UNIT_TEST_CMDID).tlv(327, 16).u32(0).u32(5).u32(2).u32(0).tlv(16, 8).u32(1).u32(2));
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), got);
  EXPECT_EQ(0u, got_vdev);
  // A vdev id wider than a byte must not alias a low slot.
  for (uint32_t wide : {256u, 0x103u, 0xffffffffu}) {
    got_vdev = 0;
    dispatch(cmd(WMI_UNIT_TEST_CMDID).tlv(327, 16).u32(wide).u32(5).u32(1).u32(0).tlv(16, 4).u32(7));
    EXPECT_EQ(0xffu, got_vdev) << wide;
  }
  EXPECT_TRUE(sim::diag_contains("names no vdev"));
  dispatch(cmd(WMI_UNIT_TEST_CMDID).tlv(327, 16).u32(0).u32(99).u32(0).u32(0));
  EXPECT_TRUE(sim::diag_contains("module 99 unknown"));

  static std::vector<wmi_ba_request> reqs;
  static const wmi_dev_ops device = {.ba_find_peer = [](uint32_t, const uint8_t* mac, wmi_ba_peer* p) {
    p->state = 3;
    p->flags = 0x1 | 0x2 | (1u << 12);
    return mac[5] == 0x66 ? 0 : -1;
  }};
  wmi_dev_register(&device);
  static const wmi_wal_ops lower_mac = {.ba_handle_host_cmd = [](const wmi_ba_request* r) { reqs.push_back(*r); }};
  wmi_wal_register(&lower_mac);
  const auto ba = [](uint32_t id, uint32_t tag, uint32_t vdev, uint32_t tid) {
    return cmd(id).tlv(tag, 16).u32(vdev).u32(0x44332211).u32(0x6655).u32(tid);
  };
  dispatch(ba(WMI_ADDBA_SEND_CMDID, 161, 1, 5));
  ASSERT_EQ(1u, reqs.size());
  EXPECT_EQ(1u, reqs[0].kind);
  EXPECT_EQ(5u, reqs[0].tid);
  dispatch(ba(WMI_ADDBA_SEND_CMDID, 161, 1, 16));   // TID beyond the lower MAC's range
  dispatch(ba(WMI_ADDBA_SEND_CMDID, 161, 16, 1));   // vdev 16
  dispatch(ba(WMI_SEND_SINGLEAMSDU_CMDID, 165, 1, 1));  // needs flag bit 25
  dispatch(ba(WMI_ADDBA_STATUS_CMDID, 162, 1, 1));  // not handled
  EXPECT_EQ(1u, reqs.size());
}

TEST_F(WmiTest, RecoveryTestModes) {
  _wmi_set_recovery_test_params(100, 10);  // no vdev 0: ignored
  EXPECT_TRUE(sim::diag_contains("needs vdev 0"));
  os_test::run_in_thread([] { _wmi_set_recovery_test_params(102, 0); });
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find("_wmi_set_recovery_test_params"));
}

class WmiRecoveryTimer : public thread_test::WlanThreads {
 protected:
  void SetUp() override {
    thread_test::WlanThreads::SetUp();
    fake() = FakeHtc{};
    install_fake_htc();
    thread_test::run_on(WLAN_THREAD_RT, [] {
      _WMI_Init(nullptr);
      g_wmi_glue.start(nullptr);
    });
    connect_wmi();
  }
};

TEST_F(WmiRecoveryTimer, DelayArmsTimerAndMode1AssertsWhenItFires) {
  thread_test::run_on(WLAN_THREAD_RT, [] { _wmi_set_recovery_test_params(5, 200); });
  sim::clock_advance_us(199000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0u, g_wmi_glue.recovery.fired);
  sim::clock_advance_us(2000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, g_wmi_glue.recovery.fired);
  EXPECT_EQ(0, sim::fatal_count());
  thread_test::run_on(WLAN_THREAD_RT, [] { _wmi_set_recovery_test_params(1, 10); });
  sim::clock_advance_us(11000);
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find("recovery_delay_timer_handle"));
}

TEST_F(WmiTest, VdevAndPeerEventBuilders) {
  static const wmi_dev_ops device = {.vdev_bitmap_words = [](void*) -> uint32_t { return 2; },
                                     .swba_vdev = [](uint32_t id, uint32_t* type, uint32_t* sub) {
                                       *type = 2;
                                       *sub = 3;
                                       return id == 4 ? 0 : -1;
                                     }};
  wmi_dev_register(&device);
  static const wmi_p2p_ops p2p = {.fill_swba_noa = [](uint32_t, uint8_t* w) { w[0] = 0x5a; }};
  wmi_p2p_register(&p2p);
  // One P2P vdev: 16 + 44 + 4 + 96 = 160 bytes, from class 3, or class 2 when class 3 is gone.
  const uint32_t bm[2] = {1u << 4, 0};
  ASSERT_EQ(0, _wmi_host_swba_event(nullptr, bm));
  wmi_event_buf* ev = fake().sent.back();
  EXPECT_EQ(160u + 4, ev->buf.length);
  EXPECT_EQ(3u, ev->cls);
  const uint8_t* p = payload_of(ev);
  EXPECT_EQ(4u, le32(p + 60 - 4));                 // vdev id closes the TIM record
  EXPECT_EQ(wmitlv_hdr(69, 92), le32(p + 64));
  EXPECT_EQ(0x5au, p[68]);
  // Class 3 borrows while any large buffer is free, so the class-2 fallback
  // only matters once none is: then both fail and the alert is dropped.
  while (_WMI_AllocEvent(3, 200)) {
  }
  EXPECT_EQ(WMI_EVT_NO_BUFFER, _wmi_host_swba_event(nullptr, bm));
  complete_all();
  for (auto& e : g_wmi_svc_ctxt->large)
    if (e.flags & WMI_EVT_FLAG_IN_USE) _WMI_FreeEvent(&e);

  // Per-vdev values with bits 0 and 33: records for vdev 0 and vdev 33.
  std::vector<uint32_t> values(64);
  values[0] = 0x10, values[33] = 0x33;
  const uint32_t two[2] = {1u, 1u << 1};
  ASSERT_EQ(0, wmi_vdev_bitmap_event(2, two, values.data(), (uint32_t)values.size()));
  p = payload_of(fake().sent.back());
  EXPECT_EQ(2u, le32(p + 4));
  EXPECT_EQ(0u, le32(p + 16));
  EXPECT_EQ(0x10u, le32(p + 20));
  EXPECT_EQ(33u, le32(p + 36));
  EXPECT_EQ(0x33u, le32(p + 40));
  // 0x5002 is not sent for a vdev whose flag byte has its top bit set.
  const size_t n = fake().sent.size();
  wmi_vdev_view v{3, 0x80, 1};
  _wmi_vdev_simple_event(&v, WMI_VDEV_SIMPLE_EVENTID_5002, 300);
  EXPECT_EQ(n, fake().sent.size());
  v.flags = 0;
  _wmi_vdev_simple_event(&v, WMI_VDEV_SIMPLE_EVENTID_5002, 300);
  EXPECT_EQ(n + 1, fake().sent.size());
  // Kick-out of a station peer: reason 2 and the beacon RSSI.
  wmi_peer_view peer{nullptr, {2, 2, 3, 4, 5, 6}, 1, 0, 1, 0, 0};
  ASSERT_EQ(0, _wmi_peer_sta_kickout_event(&peer));
  p = payload_of(fake().sent.back());
  EXPECT_EQ(0x04030202u, le32(p + 4));
  EXPECT_EQ(0x0605u, le32(p + 8));
  EXPECT_EQ(2u, le32(p + 12));
}

TEST_F(WmiTest, DebugLogBufferGoesOutWithoutCopyAndComesBack) {
  static std::vector<wlan_log_buf*> released;
  static uint32_t data[WLAN_LOG_BUF_WORDS];
  wlan_log_buf lb{};
  lb.data = data;
  lb.hdr_words = WLAN_LOG_RESERVED_WORDS;
  data[5] = 0x1111;
  const auto release = [](wlan_log_buf* b) { released.push_back(b); };
  // 12 words in front of the records, 3 record words: n = 60 - 20 = 40 bytes.
  _wmi_dbglog_send_event(release, &lb, 60, 0xabcd);
  ASSERT_EQ(1u, fake().sent.size());
  wmi_event_buf* ev = fake().sent[0];
  EXPECT_EQ(0u, ev->cls);
  EXPECT_EQ((uint8_t*)&data[2], ev->buf.data);  // the WMI header sits in word 2
  EXPECT_EQ(4u + 48, ev->buf.length);           // (40 + 11) & ~3
  EXPECT_EQ(WMI_DEBUG_MESG_EVENTID, le32((uint8_t*)&data[2]));
  EXPECT_EQ(wmitlv_hdr(17, 44), le32((uint8_t*)&data[3]));
  EXPECT_EQ(0xabcdu, le32((uint8_t*)&data[4]));
  EXPECT_EQ(0x1111u, data[5]);
  EXPECT_TRUE(released.empty());
  complete_all();
  ASSERT_EQ(1u, released.size());
  // With no class-0 descriptor free the buffer comes back at once.
  while (_WMI_AllocEvent(0, 1)) {
  }
  while (_WMI_AllocEvent(0, WMI_EVT_CLASS0_MAGIC_LEN)) {
  }
  _wmi_dbglog_send_event(release, &lb, 60, 0);
  EXPECT_EQ(2u, released.size());
  EXPECT_TRUE(fake().sent.empty());
}

// Thread message 62: another thread has "WLAN RT" send an event for it.
TEST_F(WmiRecoveryTimer, EventForAnotherThreadIsSentOnRt) {
  thread_test::run_on(WLAN_THREAD_RT, [] { _wmi_ready_event(nullptr, nullptr, 0, nullptr); });
  complete_all();
  const auto post = [](uint16_t cls) {
    thread_test::run_on(WLAN_THREAD_BE, [cls] {
      uint8_t* m = (uint8_t*)cmnos_thread_msg_buf_alloc(wlan_thread_get(WLAN_THREAD_RT), WMI_MSG_SEND_EVT, 8 + 8);
      wmi_send_evt_msg h{0x9005, 8, cls};
      std::memcpy(m, &h, sizeof h);
      wlan_put_le32(m + 8, wmitlv_hdr(300, 4));
      wlan_put_le32(m + 12, 0x42);
      cmnos_thread_msg_buf_send(wlan_thread_get(WLAN_THREAD_RT));
    });
  };
  post(2);
  ASSERT_EQ(1u, fake().sent.size());
  EXPECT_EQ(0x9005u, le32(fake().sent[0]->buf.data));
  EXPECT_EQ(0x42u, le32(fake().sent[0]->buf.data + 8));
  EXPECT_EQ(0, sim::fatal_count());
  post(5);  // no such class: a broken invariant of the sender
  EXPECT_EQ(1, sim::fatal_count());
}

TEST_F(WmiTest, PacketLogCommandsReachThePacketLog) {
  _WMI_RegisterDispatchTable(&wmi_pktlog_dispatch_table);
  // Header only: padded to 16 bytes and handed over; the packet log is not connected.
  EXPECT_EQ(1, dispatch(cmd(WMI_PDEV_PKTLOG_ENABLE_CMDID).tlv(WMITLV_TAG_PKTLOG_ENABLE_CMD, 0)));
  EXPECT_TRUE(sim::diag_contains("pktlog: enable before the host connected the service"));
  EXPECT_EQ(1, dispatch(cmd(WMI_PDEV_PKTLOG_DISABLE_CMDID).tlv(WMITLV_TAG_PKTLOG_DISABLE_CMD, 4).u32(0)));
}

// Builders return a send status, never their event (which may be back in its
// pool once the send returns); an event the filter holds belongs to the
// store: the builder leaves it allocated, and the store gives it back.
TEST_F(WmiTest, BuildersReturnAStatusAndLeaveAHeldEventToTheStore) {
  static int filter_result;
  static std::vector<wmi_event_buf*> held;
  held.clear();
  static const wmi_offldmgr_ops offload = {.event_filter = [](void*, uint32_t, wmi_event_buf* ev, uint32_t) {
    if (filter_result == WMI_FILTER_HELD) held.push_back(ev);
    return filter_result;
  }};
  wmi_offldmgr_register(&offload);
  const auto none_in_use = [] {
    for (uint32_t c = 0; c < WMI_EVT_CLASSES; ++c)
      if (g_wmi_svc_ctxt->cls[c].in_use) return false;
    return g_wmi_svc_ctxt->free_large == WMI_EVT_LARGE_COUNT;
  };
  const uint32_t rec[5] = {1, 2, 3, 4, 5};
  filter_result = WMI_FILTER_HELD;
  EXPECT_EQ(WMI_SEND_HELD, _wmi_fw_status_event(3, nullptr));
  EXPECT_EQ(WMI_SEND_HELD, _wmi_fw_status_event(6, rec));
  EXPECT_EQ(WMI_SEND_HELD, wmi_pdev_param_report_event(nullptr, 1));
  EXPECT_EQ(WMI_SEND_HELD, _wmi_echo_event(9));
  ASSERT_EQ(4u, held.size());
  EXPECT_FALSE(none_in_use());  // the store has them
  for (wmi_event_buf* ev : held) _WMI_FreeEvent(ev);
  EXPECT_TRUE(none_in_use());
  EXPECT_TRUE(fake().sent.empty());
  // Sent and completed at once: 0, and nothing left in use.
  filter_result = WMI_FILTER_SEND;
  fake().complete_at_once = true;
  EXPECT_EQ(0, _wmi_fw_status_event(6, rec));
  EXPECT_EQ(0, wmi_pdev_param_report_event(nullptr, 0));
  EXPECT_EQ(2u, fake().sent.size());
  EXPECT_TRUE(none_in_use());
  // No buffer: the small pool and class 2's quota are gone.
  while (_WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, 8)) {
  }
  EXPECT_EQ(WMI_EVT_NO_BUFFER, _wmi_fw_status_event(3, nullptr));
}

// The extended service-ready event is built in its owner's buffer and
// writes only its own words: the fixed structure's others stay as the owner
// keeps them.
TEST_F(WmiTest, ExtendedServiceReadyWritesOnlyItsOwnWords) {
  static wmi_dev_info dev{};
  dev.ext_caps[0] = 0xe0, dev.ext_caps[1] = 0xe1;
  static const wmi_dev_ops device = {.dev_info = [](void*) -> const wmi_dev_info* { return &dev; }};
  wmi_dev_register(&device);
  std::vector<uint8_t> buf(512, 0xee);
  ASSERT_EQ(0, _wmi_service_ready_ext_event(buf.data(), 512));
  const uint8_t* p = buf.data() + WMI_EVT_BUF_HDR_ROOM;
  EXPECT_EQ(wmitlv_hdr(428, 76), le32(p));
  EXPECT_EQ(0xe0u, le32(p + 4));
  EXPECT_EQ(0xe1u, le32(p + 8));
  EXPECT_EQ(16u, le32(p + 4 * 17));
  for (uint32_t w : {3u, 4u, 10u, 16u, 18u, 19u}) EXPECT_EQ(0xeeeeeeeeu, le32(p + 4 * w)) << "structure word " << w;
  EXPECT_EQ(wmitlv_hdr(530, 8), le32(p + 80));
}

// The glue record: pointers to its own set-up-complete and second words,
// the operation that returns 2, the direct-buffer callback, the start
// operation, and the device that _WMI_Init stores and the event filter gets.
TEST_F(WmiTest, GlueRecord) {
  static int device;
  static void* filter_arg;
  EXPECT_EQ(&g_wmi_glue.setup_complete, g_wmi_glue.setup_complete_word);
  EXPECT_EQ(&g_wmi_glue.second, g_wmi_glue.second_word);
  ASSERT_NE(nullptr, g_wmi_glue.query);
  EXPECT_EQ(2, g_wmi_glue.query());
  EXPECT_EQ(&_wmi_directbuf_event_sent, g_wmi_glue.directbuf_event_sent);
  EXPECT_EQ(&wmi_glue_start, g_wmi_glue.start);
  *g_wmi_glue.setup_complete_word = 1;
  static const wmi_offldmgr_ops offload = {.event_filter = [](void* arg, uint32_t, wmi_event_buf*, uint32_t) {
    filter_arg = arg;
    return (int)WMI_FILTER_SEND;
  }};
  wmi_offldmgr_register(&offload);
  _WMI_Init(&device);
  EXPECT_EQ(&device, g_wmi_glue.device);
  EXPECT_EQ(&device, wmi_get_device());
  EXPECT_EQ(0u, g_wmi_glue.setup_complete);
  ASSERT_EQ(0, _wmi_echo_event(1));
  EXPECT_EQ(&g_wmi_glue.device, filter_arg);
}

// The diag glue state is set up by every start of the service, also when the
// debug log is already running (which then keeps its buffers).
TEST_F(WmiTest, DiagGlueSetUpWhenTheDebugLogIsAlreadyEnabled) {
  g_wlan_log.enabled = 1;
  for (uint32_t i = 0; i < WDIAG_CATEGORY_MASKS; ++i) g_wdiag.category_mask[i] = 0;
  _WMI_Init(nullptr);
  EXPECT_TRUE(sim::diag_contains("debug log already enabled"));
  for (uint32_t i = 0; i < WDIAG_CATEGORY_MASKS; ++i) EXPECT_EQ(0xffffffffu, g_wdiag.category_mask[i]) << i;
}

// Every set bit of the beacon alert's bitmap is a vdev of the alert; a bit
// with no vdev behind it gets an unfilled record with its id.
TEST_F(WmiTest, BeaconAlertCountsEverySetBit) {
  static const wmi_dev_ops device = {.swba_vdev = [](uint32_t id, uint32_t* type, uint32_t* sub) {
    *type = 2;
    *sub = 3;
    return id == 4 ? 0 : -1;
  }};
  wmi_dev_register(&device);
  static const wmi_ps_ops ps = {.fill_swba_tim = [](uint32_t id, uint8_t* w) { w[0] = (uint8_t)(0x70 + id); }};
  wmi_ps_register(&ps);
  const uint32_t bm[1] = {(1u << 1) | (1u << 4)};
  ASSERT_EQ(0, _wmi_host_swba_event(nullptr, bm));
  wmi_event_buf* ev = fake().sent.back();
  // Two TIM records, one NoA record: 16 + 2 * 44 + 4 + 96.
  EXPECT_EQ(204u + 4, ev->buf.length);
  const uint8_t* p = payload_of(ev);
  EXPECT_EQ(2u, le32(p + 8));
  EXPECT_EQ(wmitlv_hdr(18, 88), le32(p + 12));
  EXPECT_EQ(wmitlv_hdr(68, 40), le32(p + 16));
  EXPECT_EQ(0u, p[20]);                     // vdev 1: none behind the bit, not filled
  EXPECT_EQ(1u, le32(p + 56));
  EXPECT_EQ(0x74u, p[64]);                  // vdev 4 filled by the access-point code
  EXPECT_EQ(4u, le32(p + 100));
  EXPECT_EQ(wmitlv_hdr(18, 96), le32(p + 104));
  EXPECT_EQ(4u, le32(p + 200));
}

// The per-vdev value report reads only the values the caller has.
TEST_F(WmiTest, VdevValueReportReadsOnlyTheCallersValues) {
  std::vector<uint32_t> values(16);
  values[3] = 0x33, values[15] = 0xff;
  const uint32_t two[2] = {(1u << 3) | (1u << 15), 0};
  ASSERT_EQ(0, wmi_vdev_bitmap_event(2, two, values.data(), (uint32_t)values.size()));
  const uint8_t* p = payload_of(fake().sent.back());
  EXPECT_EQ(2u, le32(p + 4));
  EXPECT_EQ(0x33u, le32(p + 20));
  EXPECT_EQ(0xffu, le32(p + 40));
  // A set bit beyond the caller's values is the caller's broken invariant.
  const uint32_t beyond[2] = {1u << 20, 0};
  os_test::run_in_thread([&] { wmi_vdev_bitmap_event(2, beyond, values.data(), (uint32_t)values.size()); });
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find("wmi_vdev_events"));
}
