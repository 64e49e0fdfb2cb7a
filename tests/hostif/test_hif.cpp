// HIF and the pipe configuration against the copy-engine model and its host
// end: pipe lookups, receive posting and batching, send lists, the bound on
// host-to-target transfers, the retry on a demultiplexing pipe, the
// memory-copy service and a raw loopback over every pipe of the default
// configuration.
#include "ce/ce_host.h"
#include "ce_test_util.h"
#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"

using namespace ce_test;

namespace {

class Hif : public CeFixture {
 protected:
  host::ce::CeHost host;
  HIF_CE_state* hif() { return HIF_get_context(); }
  wlan_buf_desc* filled(uint32_t len, uint32_t seed) {
    TestBuf b = new_buf();
    auto p = pattern(len, seed);
    std::memcpy(b.desc->data, p.data(), len);
    b.desc->length = (uint16_t)len;
    return b.desc;
  }
  static size_t rx_msgs(uint32_t pipe) {
    size_t n = 0;
    for (const Rx& r : rx_log())
      if (r.pipe == pipe) n += r.msgs.size();
    return n;
  }
};

TEST_F(Hif, PipeLookups) {
  struct {
    uint32_t service, dir;
    int32_t pipe;
  } cases[] = {{0x100, 1, 2}, {0x100, 2, 3}, {0x301, 2, -1}, {0x600, 1, 11}, {0x300, 3, 1}, {0x500, 2, 5},
               {0x001, 2, 0}, {0xfe00, 1, 2}, {0x777, 3, -1}};
  for (auto c : cases) EXPECT_EQ(c.pipe, g_pipecfg_ops.pipe_lookup(c.service, c.dir)) << std::hex << c.service;
  // A later association of the same service and direction hides the earlier one.
  g_pipecfg_ops.service_assoc(0x100, 8, 1);
  EXPECT_EQ(8, g_pipecfg_ops.pipe_lookup(0x100, 1));
  EXPECT_EQ(3, g_pipecfg_ops.pipe_lookup(0x100, 2));
  EXPECT_EQ(2048u, g_pipecfg_ops.max_msg_length(3, 2));
  EXPECT_EQ(16384u, g_pipecfg_ops.max_msg_length(6, 3));
}

TEST_F(Hif, PipeConfigOfADirectionThePipeLacksAsserts) {
  run_plain([] { _CE_pipe_config(7, 1); });  // engine 7 has neither direction
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, strstr(cmnos_assert_reason(), "_CE_pipe_config"));
}

TEST_F(Hif, ReceiveBufferIsPostedAlignedTo64) {
  run_on(WLAN_THREAD_RT, [&] {
    ASSERT_EQ(0, HIF_pipe_setup(hif(), 0, HIF_DIR_HOST_TO_TARGET));
    TestBuf b = new_buf();
    uintptr_t base = ((uintptr_t)b.desc->data + 63) & ~(uintptr_t)63;
    b.desc->data = reinterpret_cast<uint8_t*>(base + 4);  // ...04
    HIF_return_recv_buf(hif(), 0, b.desc);
    EXPECT_EQ(base + 64, (uintptr_t)b.desc->data);     // ...40
    CE_ring_state* r = CE_state_get(0)->dest_ring;
    uint64_t pa = (uint64_t)(wlan_get_le32(r->base_vaddr + 4) & 0x1f) << 32 | wlan_get_le32(r->base_vaddr);
    EXPECT_EQ(convert_virt_to_phys(base + 64), pa);
  });
}

// Three receive buffers completed together reach HTC as one chain of three,
// on the pipe's thread.
TEST_F(Hif, ReceiveBatchIsOneChain) {
  host.open(0);
  for (uint32_t i = 0; i < 3; ++i) {
    auto p = pattern(100 + i, i);
    ASSERT_TRUE(host.send(0, p.data(), (uint32_t)p.size()));
  }
  run_on(WLAN_THREAD_RT, [&] {
    register_htc();
    ASSERT_EQ(0, HIF_pipe_setup(hif(), 0, HIF_DIR_HOST_TO_TARGET));
    for (int i = 0; i < 3; ++i) HIF_return_recv_buf(hif(), 0, new_buf().desc);
  });
  ASSERT_EQ(1u, rx_log().size());
  EXPECT_EQ(WLAN_THREAD_RT, (uint32_t)rx_log()[0].thread);
  ASSERT_EQ(3u, rx_log()[0].msgs.size());
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(pattern(100 + i, i), rx_log()[0].msgs[i]);
  EXPECT_EQ(3u, host.reap_tx(0).ok);
}

// A send list of four buffers is one transfer and one completion to HTC, for
// the chain; the pipe's own send callback takes precedence over HTC's.
TEST_F(Hif, SendListIsOneTransferAndOneCompletion) {
  static std::vector<void*> pipe_done;
  host.open(2);
  host.post_rx(2, 4);
  wlan_buf_desc* chain[2] = {};
  run_on(WLAN_THREAD_RT, [&] {
    register_htc();
    ASSERT_EQ(0, HIF_pipe_setup(hif(), 2, HIF_DIR_TARGET_TO_HOST));
  });
  for (uint32_t round = 0; round < 2; ++round) {
    run_on(WLAN_THREAD_RT, [&] {
      if (round == 1) {
        HIF_PIPE_CALLBACK cb = {[](void* buf, void*, uint32_t) { pipe_done.push_back(buf); }, nullptr, nullptr};
        _HIF_CE_register_pipe_callback(hif(), 2, &cb);
      }
      wlan_buf_desc* head = nullptr;
      wlan_buf_desc** link = &head;
      for (uint32_t i = 0; i < 4; ++i) {
        *link = filled(50 + i, 10 * round + i);
        link = &(*link)->next;
      }
      chain[round] = head;
      EXPECT_EQ(0, _HIF_CE_send_bufferlist(hif(), 2, head));
    });
  }
  auto msgs = host.reap_rx(2);
  ASSERT_EQ(2u, msgs.size());
  for (uint32_t round = 0; round < 2; ++round) {
    std::vector<uint8_t> whole;
    for (uint32_t i = 0; i < 4; ++i) {
      auto p = pattern(50 + i, 10 * round + i);
      whole.insert(whole.end(), p.begin(), p.end());
    }
    EXPECT_EQ(whole, msgs[round].bytes);
  }
  ASSERT_EQ(1u, tx_log().size());
  EXPECT_EQ(chain[0], tx_log()[0].buf);
  ASSERT_EQ(1u, pipe_done.size());
  EXPECT_EQ(chain[1], pipe_done[0]);
}

// The destination descriptor has no length: a host-to-target pipe may carry
// no transfer larger than a posted buffer's room, and the engine treats a
// longer one as an error instead of writing past the buffer.
TEST_F(Hif, HostToTargetTransfersAreBoundedByTheBufferRoom) {
  pipecfg_target_ce_config[0].nbytes_max = HIF_RX_BUF_ROOM_MIN + 1;
  pipecfg_target_ce_config[3].nbytes_max = HIF_RX_BUF_ROOM_MIN;
  int rc0 = 0, rc3 = -1;
  TestBuf b{};
  run_on(WLAN_THREAD_RT, [&] {
    register_htc();
    rc0 = HIF_pipe_setup(hif(), 0, HIF_DIR_HOST_TO_TARGET);
    rc3 = HIF_pipe_setup(hif(), 3, HIF_DIR_HOST_TO_TARGET);
    b = new_buf();
    HIF_return_recv_buf(hif(), 3, b.desc);
  });
  EXPECT_EQ(-1, rc0);
  EXPECT_EQ(nullptr, hif()->pipes[0].ce_hdl);
  EXPECT_TRUE(sim::diag_contains("exceeds receive buffer room"));
  EXPECT_EQ(0, rc3);
  EXPECT_EQ(2113u, (uint32_t)HIF_RX_BUF_ROOM_MIN);

  // The buffer's room after the alignment; one byte more is refused.
  const uint32_t room = (uint32_t)(b.block + WLAN_BUF_LARGE_DATA_OFFSET + WLAN_BUF_LARGE_CAPACITY - b.desc->data);
  ASSERT_GE(room, (uint32_t)HIF_RX_BUF_ROOM_MIN);
  std::memset(b.block + WLAN_BUF_LARGE_BLOCK_BYTES - 16, 0x5a, 16);
  auto big = pattern(room + 1, 3);
  ASSERT_TRUE(host.send(3, big.data(), (uint32_t)big.size()));
  ASSERT_TRUE(sim::wait_idle());
  auto r = host.reap_tx(3);
  EXPECT_EQ(1u, r.failed);
  EXPECT_TRUE(sim::hw::peek(sim::hw::win(ce_reg(3, CE_ERR_IS))) & sim::ce::kErrOverflow);
  EXPECT_EQ(0u, rx_msgs(3));
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(0x5a, b.block[WLAN_BUF_LARGE_BLOCK_BYTES - 16 + i]);
  // A transfer that fits the room is delivered into the same buffer.
  auto fits = pattern(room, 4);
  ASSERT_TRUE(host.send(3, fits.data(), (uint32_t)fits.size()));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, host.reap_tx(3).ok);
  ASSERT_EQ(1u, rx_msgs(3));
  EXPECT_EQ(fits, rx_log()[0].msgs[0]);
}

// A full send ring of a demultiplexing pipe is not reaped by the send: the
// retry services the pipe, so it ends once the host drains.
TEST_F(Hif, SendRetryOnAFullDemultiplexingRingEnds) {
  host.open(11);
  ASSERT_EQ(0xF0u, pipecfg_target_ce_config[11].flags);
  run_on(WLAN_THREAD_BE, [&] {
    register_htc();
    ASSERT_EQ(0, HIF_pipe_setup(hif(), 11, HIF_DIR_TARGET_TO_HOST));
    for (uint32_t i = 0; i < 31; ++i) HIF_send(hif(), 11, filled(40, i));
    EXPECT_EQ(0u, g_ce_ops.src_free_entries(CE_state_get(11)));
  });
  static std::function<void()> last;
  last = [this] { HIF_send(hif(), 11, filled(40, 31)); };
  cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_BE), kRunMsgId, 0x1f, 0, &last, nullptr);
  ASSERT_TRUE(sim::wait_idle());  // "WLAN BE" retries, sleeping between rounds
  EXPECT_GE(g_hif_send_retries, (uint32_t)HIF_SEND_RETRIES_PER_SLEEP);
  host.post_rx(11, 40);
  sim::clock_advance_us(1000);
  ASSERT_TRUE(sim::wait_idle());
  auto msgs = host.reap_rx(11);
  ASSERT_EQ(32u, msgs.size());
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(pattern(40, i), msgs[i].bytes);
  ASSERT_EQ(32u, tx_log().size());
  for (const Tx& t : tx_log()) EXPECT_EQ(WLAN_THREAD_BE, (uint32_t)t.thread);
}

// The memory-copy service on engine 6: single and gathered copies into host
// memory, waited for, and a blocking copy on a raw engine.
TEST_F(Hif, MemoryCopyService) {
  static uint32_t done_calls;
  uint64_t dst1 = host.alloc(512), dst2 = host.alloc(512);
  int rc1 = -1, rc2 = -1;
  run_on(WLAN_THREAD_BE, [&] {
    HIF_memcpy_setup();
    wlan_buf_desc* s = filled(300, 1);
    HIF_CE_memcpy_record rec = {[](void*, uint32_t, void*) { ++done_calls; }, nullptr, nullptr, 0};
    rc1 = _HIF_CE_memcpy(dst1, convert_virt_to_phys((uintptr_t)s->data), 300,
                         HIF_MEMCPY_FLAG_WAIT | HIF_MEMCPY_FLAG_CLEAN_SRC, &rec);
    HIF_CE_memcpy_seg segs[3];
    for (uint32_t i = 0; i < 3; ++i) segs[i] = {convert_virt_to_phys((uintptr_t)filled(20 + i, 5 + i)->data), 20 + i};
    HIF_CE_memcpy_record rec2 = {[](void*, uint32_t, void*) { ++done_calls; }, nullptr, nullptr, 0};
    rc2 = _HIF_CE_memcpy_gather(nullptr, dst2, segs, 3, HIF_MEMCPY_FLAG_WAIT, &rec2);
  });
  EXPECT_EQ(0, rc1);
  EXPECT_EQ(0, rc2);
  EXPECT_EQ(2u, done_calls);
  auto p = pattern(300, 1);
  EXPECT_EQ(0, std::memcmp(host.virt(dst1), p.data(), 300));
  uint32_t off = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    auto q = pattern(20 + i, 5 + i);
    EXPECT_EQ(0, std::memcmp(host.virt(dst2) + off, q.data(), q.size())) << i;
    off += 20 + i;
  }
  uint32_t sf = 0, df = 0;
  g_hif_ops.memcpy_ring_space(&sf, &df);
  EXPECT_EQ(31u, sf);
  EXPECT_EQ(31u, df);
}

TEST_F(Hif, BlockingCopyOnARawEngine) {
  uint64_t dst = host.alloc(256);
  int rc = -1;
  run_on(WLAN_THREAD_BE, [&] {
    CE_state* ce = g_hif_ops.raw_setup(6);
    wlan_buf_desc* s = filled(200, 9);
    rc = _HIF_blocking_memcpy(ce, dst, convert_virt_to_phys((uintptr_t)s->data), 200);
  });
  EXPECT_EQ(0, rc);
  auto p = pattern(200, 9);
  EXPECT_EQ(0, std::memcmp(host.virt(dst), p.data(), 200));
}

// Raw loopback over every pipe of the platform's default configuration:
// host sends arrive through HIF's receive callback on the pipe's thread, and
// HIF sends arrive at the host, completed on the pipe's thread.
TEST_F(Hif, LoopbackOnEveryDefaultPipe) {
  struct Pipe {
    uint32_t pipe, dir, thread;
  };
  const Pipe pipes[] = {
      {0, 2, WLAN_THREAD_RT}, {1, 1, WLAN_THREAD_BE}, {2, 1, WLAN_THREAD_RT},  {3, 2, WLAN_THREAD_RT},
      {4, 2, WLAN_THREAD_BE}, {5, 2, WLAN_THREAD_BE}, {8, 1, WLAN_THREAD_BE},  {9, 1, WLAN_THREAD_BE},
      {10, 1, WLAN_THREAD_BE}, {11, 1, WLAN_THREAD_BE},
  };
  run_on(WLAN_THREAD_RT, [&] { register_htc(); });
  for (const Pipe& p : pipes) {
    ASSERT_EQ(p.thread, IrqRouter::owner_of(p.pipe)) << p.pipe;
    host.open(p.pipe);
    run_on(p.thread, [&] {
      ASSERT_EQ(0, HIF_pipe_setup(hif(), p.pipe, p.dir));
      if (p.dir == HIF_DIR_HOST_TO_TARGET)
        for (int i = 0; i < 8; ++i) HIF_return_recv_buf(hif(), p.pipe, new_buf().desc);
    });
    if (p.dir == HIF_DIR_TARGET_TO_HOST) host.post_rx(p.pipe, 8);
  }
  constexpr uint32_t kMsgs = 12;  // more than the posted buffers: they are returned and reused
  auto len_of = [](uint32_t pipe, uint32_t i) { return std::min(_CE_pipe_max_msg_length(pipe, pipecfg_target_ce_config[pipe].pipedir & 3), 40u + 13 * i); };
  for (uint32_t i = 0; i < kMsgs; ++i) {
    for (const Pipe& p : pipes) {
      const uint32_t len = len_of(p.pipe, i);
      if (p.dir == HIF_DIR_HOST_TO_TARGET) {
        auto m = pattern(len, p.pipe * 100 + i);
        ASSERT_TRUE(host.send(p.pipe, m.data(), len));
      } else {
        run_on(p.thread, [&] { HIF_send(hif(), p.pipe, filled(len, p.pipe * 100 + i)); });
      }
    }
    ASSERT_TRUE(sim::wait_idle());
  }
  for (const Pipe& p : pipes) {
    if (p.dir == HIF_DIR_HOST_TO_TARGET) {
      std::vector<std::vector<uint8_t>> got;
      for (const Rx& r : rx_log()) {
        if (r.pipe != p.pipe) continue;
        EXPECT_EQ(p.thread, (uint32_t)r.thread) << p.pipe;
        got.insert(got.end(), r.msgs.begin(), r.msgs.end());
      }
      ASSERT_EQ(kMsgs, got.size()) << p.pipe;
      for (uint32_t i = 0; i < kMsgs; ++i) EXPECT_EQ(pattern(len_of(p.pipe, i), p.pipe * 100 + i), got[i]) << p.pipe;
      EXPECT_EQ(kMsgs, host.reap_tx(p.pipe).ok) << p.pipe;
    } else {
      std::vector<host::ce::CeHost::Message> got;
      for (int round = 0; round < 4 && got.size() < kMsgs; ++round) {
        auto m = host.reap_rx(p.pipe);
        got.insert(got.end(), m.begin(), m.end());
        ASSERT_TRUE(sim::wait_idle());
      }
      ASSERT_EQ(kMsgs, got.size()) << p.pipe;
      for (uint32_t i = 0; i < kMsgs; ++i) EXPECT_EQ(pattern(len_of(p.pipe, i), p.pipe * 100 + i), got[i].bytes) << p.pipe;
    }
  }
  // Every send completion came back on its pipe's thread.
  uint32_t t2h = 0;
  for (const Pipe& p : pipes) t2h += p.dir == HIF_DIR_TARGET_TO_HOST;
  EXPECT_EQ(t2h * kMsgs, tx_log().size());
}

}  // namespace

namespace {

// In demultiplexing mode a completion goes back to the thread that posted
// the entry, whichever thread took the interrupt.
TEST_F(Hif, DemultiplexingReturnsCompletionsToThePostingThread) {
  pipecfg_target_ce_config[11] = {11, PIPEDIR_OUT, 32, 2048, 0xF0, 0};
  host.open(11);
  run_on(WLAN_THREAD_RT, [&] {
    register_htc();
    ASSERT_EQ(0, HIF_pipe_setup(hif(), 11, HIF_DIR_HOST_TO_TARGET));
    for (int i = 0; i < 2; ++i) HIF_return_recv_buf(hif(), 11, new_buf().desc);
  });
  run_on(WLAN_THREAD_BE, [&] {
    for (int i = 0; i < 2; ++i) HIF_return_recv_buf(hif(), 11, new_buf().desc);
  });
  for (uint32_t i = 0; i < 4; ++i) {
    auto m = pattern(80, i);
    ASSERT_TRUE(host.send(11, m.data(), 80));
  }
  ASSERT_TRUE(sim::wait_idle());
  std::map<int32_t, std::vector<std::vector<uint8_t>>> by_thread;
  for (const Rx& r : rx_log()) by_thread[r.thread].insert(by_thread[r.thread].end(), r.msgs.begin(), r.msgs.end());
  ASSERT_EQ(2u, by_thread.size());
  EXPECT_EQ((std::vector<std::vector<uint8_t>>{pattern(80, 0), pattern(80, 1)}), by_thread[WLAN_THREAD_RT]);
  EXPECT_EQ((std::vector<std::vector<uint8_t>>{pattern(80, 2), pattern(80, 3)}), by_thread[WLAN_THREAD_BE]);
}

}  // namespace

namespace {

// A zero-length host transfer fills nothing: its entry is reaped, logged and
// its buffer posted again, the message after it is delivered, and the
// engine's handler stops (the firmware goes idle), on a plain pipe and on a
// demultiplexing one alike.
TEST_F(Hif, ZeroLengthHostTransferIsDroppedAndItsBufferPostedAgain) {
  pipecfg_target_ce_config[11] = {11, PIPEDIR_OUT, 32, 2048, 0xF0, 0};
  run_on(WLAN_THREAD_RT, [&] { register_htc(); });
  const uint8_t none = 0;
  for (uint32_t pipe : {0u, 11u}) {
    SCOPED_TRACE(pipe);
    host.open(pipe);
    run_on(WLAN_THREAD_RT, [&] {
      ASSERT_EQ(0, HIF_pipe_setup(hif(), pipe, HIF_DIR_HOST_TO_TARGET));
      for (int i = 0; i < 2; ++i) HIF_return_recv_buf(hif(), pipe, new_buf().desc);
    });
    CE_state* ce = CE_state_get(pipe);
    const uint32_t free_before = g_ce_ops.dest_free_entries(ce);
    ASSERT_TRUE(host.send(pipe, &none, 0));
    auto m = pattern(100, pipe);
    ASSERT_TRUE(host.send(pipe, m.data(), (uint32_t)m.size()));
    ASSERT_TRUE(sim::wait_idle(3000));
    EXPECT_EQ(2u, host.reap_tx(pipe).ok);
    ASSERT_EQ(1u, rx_msgs(pipe));
    for (const Rx& r : rx_log()) {
      if (r.pipe == pipe) {
        EXPECT_EQ(m, r.msgs[0]);
      }
    }
    EXPECT_EQ(1u, ce->empty_count);
    EXPECT_EQ(free_before, g_ce_ops.dest_free_entries(ce));  // both buffers are posted again
    EXPECT_EQ(0u, g_ce_ops.dest_pending(ce));
  }
  EXPECT_TRUE(sim::diag_contains("zero-length host transfer dropped"));
  EXPECT_EQ(0, sim::fatal_count());
}

// One pipe, two services: one sends on it, the other receives. Each set-up
// adds its direction to the pipe's engine; a direction the pipe lacks is
// refused without stopping the firmware.
TEST_F(Hif, APipeGetsEachDirectionItIsSetUpFor) {
  pipecfg_target_ce_config[3] = {3, PIPEDIR_INOUT, 32, 2048, 0x20, 0};
  host.open(3);
  host.post_rx(3, 4);
  int bad_dir = 0, bad_pipe = 0;
  run_on(WLAN_THREAD_RT, [&] {
    register_htc();
    ASSERT_EQ(0, HIF_pipe_setup(hif(), 3, HIF_DIR_TARGET_TO_HOST));
    ASSERT_EQ(0, HIF_pipe_setup(hif(), 3, HIF_DIR_HOST_TO_TARGET));
    EXPECT_EQ(0, HIF_pipe_setup(hif(), 3, HIF_DIR_TARGET_TO_HOST));  // already there: nothing
    for (int i = 0; i < 2; ++i) HIF_return_recv_buf(hif(), 3, new_buf().desc);
    HIF_send(hif(), 3, filled(60, 1));
    bad_dir = HIF_pipe_setup(hif(), 7, HIF_DIR_TARGET_TO_HOST);  // pipe 7 is used in neither direction
    bad_pipe = HIF_pipe_setup(hif(), 12, HIF_DIR_TARGET_TO_HOST);
  });
  EXPECT_EQ(-1, bad_dir);
  EXPECT_EQ(-1, bad_pipe);
  EXPECT_EQ(nullptr, hif()->pipes[7].ce_hdl);
  CE_state* ce = CE_state_get(3);
  ASSERT_NE(nullptr, ce);
  EXPECT_NE(nullptr, ce->src_ring);
  EXPECT_NE(nullptr, ce->dest_ring);
  auto in = pattern(70, 2);
  ASSERT_TRUE(host.send(3, in.data(), (uint32_t)in.size()));
  ASSERT_TRUE(sim::wait_idle());
  auto out = host.reap_rx(3);
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(pattern(60, 1), out[0].bytes);
  ASSERT_EQ(1u, rx_msgs(3));
  EXPECT_EQ(in, rx_log()[0].msgs[0]);
  EXPECT_EQ(1u, tx_log().size());
  EXPECT_EQ(0, sim::fatal_count());
}

// A ring of the host's size that the memory cannot hold (here the thread
// queues of a demultiplexing pipe of 0x8000 entries) refuses the pipe's
// set-up instead of stopping the firmware.
TEST_F(Hif, ARingTheMemoryCannotHoldIsRefused) {
  pipecfg_target_ce_config[11] = {11, PIPEDIR_IN, 0x8000, 2048, 0xF0, 0};
  int rc = 0;
  run_on(WLAN_THREAD_RT, [&] {
    register_htc();
    rc = HIF_pipe_setup(hif(), 11, HIF_DIR_TARGET_TO_HOST);
  });
  EXPECT_EQ(-1, rc);
  EXPECT_EQ(nullptr, hif()->pipes[11].ce_hdl);
  EXPECT_TRUE(sim::diag_contains("no memory for"));
  EXPECT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
}

// "Use defaults" selects the image's tables, which the platform's defaults
// written over the tables in use leave as they were.
TEST_F(Hif, UseDefaultsSelectsTheImagesTables) {
  ASSERT_EQ(64u, pipecfg_target_ce_config[2].nentries);  // the platform's value
  g_pipecfg_ops.use_defaults();
  EXPECT_EQ(32u, g_pipecfg_ce_config[2].nentries);
  EXPECT_EQ(16u, g_pipecfg_ce_config[8].nentries);
  EXPECT_EQ(0u, g_pipecfg_ce_config[11].pipedir);
  EXPECT_EQ(0x600u, g_pipecfg_svc_map[19].service_id);
  EXPECT_EQ(64u, pipecfg_target_ce_config[2].nentries);
}

}  // namespace
