// Packet-log transport over HTC and the HIF test double: set-up by pipe
// size, the 16-byte header, drop accounting, the bitmap mapping, enable and
// disable, and the reaping of send completions on the interrupt-less pipe.
#include "hostif/ce/hif.h"
#include "hostif/htc_test_util.h"
#include "hostif/ce/pipecfg_api.h"
#include "hostif/htc/pktlog.h"

using namespace htc_test;

namespace {

CE_pipe_config g_cfg[PIPECFG_CE_COUNT];

struct FakeWal {
  uint32_t enabled = 0;
  uint32_t mode = 0;
  int disables = 0;
  pktlog_handle* h = nullptr;
  pktlog_getbuf_fn getbuf = nullptr;
  pktlog_sendbuf_fn sendbuf = nullptr;
};
FakeWal* g_wal;

const pktlog_wal_ops kWalOps = {
    [](uint32_t mask) { return g_wal->enabled & mask; },
    [](uint32_t mask, pktlog_handle* h, uint32_t mode, pktlog_getbuf_fn g, pktlog_sendbuf_fn s) {
      g_wal->enabled = mask;
      g_wal->mode = mode;
      g_wal->h = h;
      g_wal->getbuf = g;
      g_wal->sendbuf = s;
    },
    [] {
      g_wal->enabled = 0;
      g_wal->disables++;
    },
    [](uint32_t mac) -> uint64_t { return 0x1122334455667788ull + mac; },
};

class PktlogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    os_test::arenas_setup(0x200000);
    g_fake = &hif;
    g_wal = &wal;
    default_map(hif);
    htc_hif_attach(&kFakeOps);
    pktlog_wal_register(&kWalOps);
    g_cfg[11] = {11, PIPEDIR_IN, 32, 1024, 0xf0, 0};
    g_pipecfg_ce_config = g_cfg;
    g_pipecfg_ops.pipe_lookup = [](uint32_t svc, uint32_t dir) -> int32_t {
      return svc == PKTLOG_SERVICE_ID && (dir & 1) ? 11 : -1;
    };
    g_hif_ops.get_context = [] { return (HIF_CE_state*)nullptr; };
    g_hif_ops.pipe_setup = [](HIF_CE_state*, uint32_t pipe, uint32_t dir) {
      g_fake->setups.push_back({pipe, dir});
      return 0;
    };
    htc = _HTC_Init(0, nullptr, 2048);
  }
  void TearDown() override {
    g_fake = nullptr;
    g_wal = nullptr;
  }

  // Starts HTC, connects the packet log and completes setup.
  void connect() {
    _HTC_PipeReturnBuffers(htc, 0, bufs.make());
    _HTC_PipeReturnBuffers(htc, 0, bufs.make());
    _HTC_PipeReady(htc);
    complete();
    feed(0, frame(0, 0, connect_msg(PKTLOG_SERVICE_ID, 0)));
    ASSERT_EQ(0, hif.sent.back().bytes[8 + 4]);
    complete();
    feed(0, frame(0, 0, setup_complete_msg()));
    complete();
  }
  void feed(uint32_t pipe, const Bytes& f) {
    wlan_buf_desc* d = hif.posted[pipe].front();
    hif.posted[pipe].pop_front();
    memcpy(d->data, f.data(), f.size());
    d->length = (uint16_t)f.size();
    HifLayerRecvCallback(pipe, 0, d, htc, 1);
  }
  void complete() {
    std::vector<Sent> s;
    s.swap(hif.sent);
    for (auto& x : s) HifLayerSendDoneCallback(x.chain, htc, 1);
  }
  void enable(uint32_t bitmap, uint32_t mode = 7) {
    uint32_t p[4] = {0, 0, bitmap, mode};
    pktlog_enable(reinterpret_cast<const uint8_t*>(p), sizeof p);
  }
  // One message of `n` payload bytes through the lower MAC's operations.
  int32_t log(uint32_t type, uint16_t n, uint32_t mac = 1) {
    uint8_t* b = nullptr;
    if (_pktlog_getbuf(g_pktlog_handle, &b, type, n) != n || !b) return -100;
    memset(b, 0xab, n);
    *(b - PKTLOG_HDR_LEN + PKTLOG_HDR_OFF_MAC) = 0xfc;  // stale bits in the reserved part
    return _pktlog_sendbuf(g_pktlog_handle, 1, &b, type, &n, 0x800, 1 | (3u << 16), mac);
  }

  FakeHif hif;
  FakeWal wal;
  BufArena bufs;
  htc_handle_t htc = nullptr;
};

TEST_F(PktlogTest, ServiceNeedsAHostBoundPipeOf1024Bytes) {
  g_cfg[11].nbytes_max = 1023;
  pktlog_init();
  EXPECT_EQ(nullptr, g_pktlog_ctxt);
  g_cfg[11].nbytes_max = 1024;
  pktlog_init();
  ASSERT_NE(nullptr, g_pktlog_ctxt);
  EXPECT_EQ((std::pair<uint32_t, uint32_t>{11, 1}), hif.setups.back());
  EXPECT_EQ(g_pktlog_ctxt, g_pktlog_handle->ctx);
  EXPECT_EQ(0u, g_pktlog_ctxt->endpoint);
}

TEST_F(PktlogTest, EnableBeforeConnectOnlyLogs) {
  pktlog_init();
  enable(0);
  EXPECT_EQ(0u, wal.enabled);
  pktlog_disable();
  EXPECT_EQ(0, wal.disables);
}

TEST_F(PktlogTest, BitmapToMask) {
  const std::pair<uint32_t, uint32_t> rows[] = {
      {0, 0xffffffff}, {0x1, 0x420}, {0x2, 0x51e}, {0x4, 0x440}, {0x8, 0x480},
      {0x10, 0x400},   {0x20, 0x606}, {0x21, 0x626}, {0x80000000, 0x400},
  };
  for (auto [bitmap, mask] : rows) EXPECT_EQ(mask, pktlog_bitmap_to_mask(bitmap)) << std::hex << bitmap;
}

TEST_F(PktlogTest, EnableDisableAndTheHeader) {
  pktlog_init();
  connect();
  ASSERT_NE(0u, g_pktlog_ctxt->endpoint);
  // Parameters shorter than the bitmap and mode words are refused.
  uint8_t shortp[12] = {};
  pktlog_enable(shortp, sizeof shortp);
  EXPECT_EQ(0u, wal.enabled);
  enable(0x21, 5);
  EXPECT_EQ(0x626u, wal.enabled);
  EXPECT_EQ(5u, wal.mode);
  EXPECT_EQ(g_pktlog_handle, wal.h);
  enable(0x1);  // already enabled: ignored
  EXPECT_EQ(0x626u, wal.enabled);

  ASSERT_EQ(0, log(10, 100, 1));
  ASSERT_EQ(1u, hif.sent.size());
  const Bytes& m = hif.sent[0].bytes;
  EXPECT_EQ(11u, hif.sent[0].pipe);
  EXPECT_EQ(g_pktlog_ctxt->endpoint, m[0]);
  ASSERT_EQ(8u + 16 + 100, m.size());
  const uint8_t* h = &m[8];
  EXPECT_EQ(0x800, h[0] | h[1] << 8);
  EXPECT_EQ(0, h[2] | h[3] << 8);
  EXPECT_EQ(10, h[4]);
  EXPECT_EQ(1, h[5]);  // MAC id; reserved bits 2-7 zero
  EXPECT_EQ(100, h[6] | h[7] << 8);
  EXPECT_EQ(0x55667789u, (uint32_t)(h[8] | h[9] << 8 | h[10] << 16 | (uint32_t)h[11] << 24));
  EXPECT_EQ(0x30001u, (uint32_t)(h[12] | h[13] << 8 | h[14] << 16 | (uint32_t)h[15] << 24));
  EXPECT_EQ(0xab, h[16]);
  complete();
  pktlog_disable();
  EXPECT_EQ(1, wal.disables);
  pktlog_disable();
  EXPECT_EQ(1, wal.disables);
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(PktlogTest, FailedRequestsAreReportedInTheNextHeaderOfTheirType) {
  pktlog_init();
  connect();
  std::vector<uint8_t*> held;
  for (;;) {
    uint8_t* b = nullptr;
    if (!_pktlog_getbuf(g_pktlog_handle, &b, 10, 200)) break;
    held.push_back(b);
  }
  EXPECT_EQ(PKTLOG_POOL_ELEMS, held.size());
  uint8_t* b = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(0, _pktlog_getbuf(g_pktlog_handle, &b, 10, 200));
  EXPECT_EQ(nullptr, b);
  EXPECT_EQ(0, _pktlog_getbuf(g_pktlog_handle, &b, 3, 200));
  EXPECT_EQ(2u, g_pktlog_handle->drops[9]);  // the first failure ended the loop
  EXPECT_EQ(1u, g_pktlog_handle->drops[2]);
  uint16_t n = 200;
  ASSERT_EQ(0, _pktlog_sendbuf(g_pktlog_handle, 1, &held[0], 10, &n, 0, 0, 0));
  EXPECT_EQ(2, hif.sent.back().bytes[8 + 2]);
  EXPECT_EQ(0u, g_pktlog_handle->drops[9]);
  EXPECT_EQ(1u, g_pktlog_handle->drops[2]);
}

// Nobody takes the pipe's interrupt: completions come only when the pipe is
// serviced, which the packet log does itself.
TEST_F(PktlogTest, SendCompletionsAreReapedSoThePoolNeverRunsDry) {
  pktlog_init();
  connect();
  hif.on_service = [this](uint32_t pipe) {
    std::vector<Sent> keep, done;
    for (auto& s : hif.sent) (s.pipe == pipe ? done : keep).push_back(s);
    hif.sent = keep;
    for (auto& s : done) HifLayerSendDoneCallback(s.chain, htc, 1);
  };
  for (int i = 0; i < 100; i++) ASSERT_EQ(0, log(10, 64)) << i;
  EXPECT_EQ(0u, g_pktlog_handle->drops[9]);
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
