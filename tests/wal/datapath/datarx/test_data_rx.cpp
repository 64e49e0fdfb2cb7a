// Data receive: header lengths and statistics, the window decision of each
// MPDU, reorder over the sequence wrap, block-ack requests, time-outs, the
// shortage release, PN checks per cipher, key and window events, and frames
// of peers without receive state.
#include "tests/wal/datapath/datarx/datarx_fixture.h"

namespace datarx_test {
namespace {

using V = std::vector<uint32_t>;

TEST(DataRxHdrLen, LengthsByTypeAndPadding) {
  struct Case {
    uint8_t fc0, fc1;
    uint32_t len, padded;
  } cases[] = {
      {0x88, 0x03, 32, 32},  // QoS data, four addresses
      {0xd4, 0x00, 10, 12},  // ACK
      {0xc4, 0x00, 10, 12},  // CTS
      {0xb4, 0x00, 16, 16},  // RTS
      {0x80, 0x00, 24, 24},  // beacon
      {0x08, 0x01, 24, 24},  // data
      {0x08, 0x03, 30, 32},  // data, four addresses
      {0x0c, 0x00, 0, 0},    // type 3: refused
      {0xfc, 0x03, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.len, wlan_get_80211_hdr_len(c.fc0, c.fc1)) << std::hex << (int)c.fc0;
    EXPECT_EQ(c.padded, wlan_get_80211_hdr_len_padded(0x80000, c.fc0, c.fc1)) << std::hex << (int)c.fc0;
    EXPECT_EQ(c.len, wlan_get_80211_hdr_len_padded(0, c.fc0, c.fc1));
  }
}

using DataRx = DataRxFixture;

TEST_F(DataRx, StatsBufferBelow228IsRefused) {
  uint8_t buf[300];
  std::memset(buf, 0xee, sizeof buf);
  uint32_t out = 99;
  vdev.data_rx_ac[0][1] = 5;
  EXPECT_EQ(0u, data_rx_get_stats(nullptr, buf, 227, &out));
  EXPECT_EQ(0u, out);
  EXPECT_EQ(0xee, buf[0]);
  // The vdev is not on the pdev's list: its counters are not in the record.
  EXPECT_EQ(228u, data_rx_get_stats(pdev, buf, sizeof buf, &out));
  EXPECT_EQ(228u, out);
  EXPECT_EQ(0, buf[4]);
  EXPECT_EQ(0, buf[299]);
}

// One MPDU against a TID's window: delivered, held, or dropped.
TEST_F(DataRx, WindowDecisions) {
  enum Want { kDeliver, kStore, kDrop };
  struct Case {
    const char* what;
    uint32_t w, l, s;
    Want want;
    uint32_t win_start_after;
    uint32_t counter;   // per-AC word counted, or 99
    uint32_t by = 1;
  } cases[] = {
      {"first frame", 1, 0xffff, 100, kDeliver, 100, 1},
      {"no block ack, repeat of the last", 1, 100, 100, kDrop, 100, 8},
      {"no block ack, a gap is delivered", 1, 100, 300, kDeliver, 300, 1},
      {"expected", 64, 100, 101, kDeliver, 101, 1},
      {"e + 63: last slot, 63 holes", 64, 100, 164, kStore, 100, 11, 63},
      {"e + 64: the window moves", 64, 100, 165, kStore, 101, 99},
      {"2046 ahead: the window moves", 64, 100, (101 + 2046) % 4096, kStore, (101 + 2046 - 64) % 4096, 99},
      {"2047 ahead is behind", 64, 100, (101 + 2047) % 4096, kDrop, 100, 20},
      {"recent duplicate", 64, 100, 100, kDrop, 100, 21},
      {"first frame with block ack", 64, 0xffff, 4095, kDeliver, 4095, 1},
  };
  // Every TID holds a recipient agreement: a stale frame ends its one with
  // a DELBA of reason 37.
  static std::vector<std::array<uint16_t, 2>> delbas;
  delbas.clear();
  wal_ba_register_frame_send([](void*, uint32_t, uint32_t action, uint32_t, const uint16_t* p, const wal_ba_tx_compl*) {
    if (action == 2) delbas.push_back({p[0], p[1]});
    return 1u;
  });
  wal_ba_peer_ctxt ba = {};
  ba.rx_state = 0xaaaaaaaa;
  ba.probe_tid = 255;
  peer.ba_ctxt = &ba;
  uint32_t tid = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tid = (tid + 1) % 8;
    rp->win_size[tid] = (uint8_t)c.w;
    rp->win_start[tid] = (uint16_t)c.l;
    const uint32_t acx = data_rx_tid_to_ac(tid);
    const uint32_t before = c.counter < 27 ? ac(acx, c.counter) : 0;
    const uint32_t ret = returned();
    pass(tid, {{c.s}});
    const V got = delivered();
    EXPECT_EQ(c.want == kDeliver ? V{c.s} : V{}, got);
    EXPECT_EQ(c.want == kStore, elem(tid) != nullptr);
    EXPECT_EQ(c.want == kDrop ? ret + 1 : ret, returned());
    EXPECT_EQ(c.win_start_after, rp->win_start[tid]);
    if (c.counter < 27) { EXPECT_EQ(before + c.by, ac(acx, c.counter)); }
    if (elem(tid)) on_be([&] { data_rx_reorder_tid_flush(block, rp, elem(tid), tid, DATA_RX_REL_BAR, 0xffff); });
    delivered();
  }
  // The old frame (more than the window behind) ended the agreement.
  ASSERT_EQ(1u, delbas.size());
  EXPECT_EQ(0u, delbas[0][0] & 0x800) << "sent as recipient";
  EXPECT_EQ(37u, delbas[0][1]);
  peer.ba_ctxt = nullptr;
  wal_ba_register_frame_send(nullptr);
}

TEST_F(DataRx, ReorderOverTheWrapReleasesInOrder) {
  rp->win_size[0] = 8;
  rp->win_start[0] = 4090;
  pass(0, {{4092}, {4093}, {4095}, {0}, {2}});
  EXPECT_EQ(V{}, delivered());
  ASSERT_NE(nullptr, elem(0));
  EXPECT_EQ(0xb6ull, elem(0)->bitmap);  // slots 1, 2, 4, 5, 7
  pass(0, {{4091}, {4094}});
  EXPECT_EQ((V{4091, 4092, 4093, 4094, 4095, 0}), delivered());
  EXPECT_EQ(0u, rp->win_start[0]);
  pass(0, {{1}});
  EXPECT_EQ((V{1, 2}), delivered());
  EXPECT_EQ(2u, rp->win_start[0]);
  EXPECT_EQ(nullptr, elem(0));
  EXPECT_EQ(0u, g_wal_soc->rx_reorder[0].head == nullptr ? 0u : 1u);
}

// MPDUs of several MSDUs held behind a hole, into an element that exists
// (the first held MPDU makes it), whether the hold records come from
// records freed just before or from the pool: each MPDU's MSDUs leave
// together, in sequence order, and every record goes back.
TEST_F(DataRx, HeldAmsdusLeaveInOrderAndGiveTheirRecordsBack) {
  for (uint32_t warm = 0; warm < 2; ++warm) {
    SCOPED_TRACE(warm ? "records freed just before" : "records from the pool");
    rp->win_size[0] = 16;
    rp->win_start[0] = warm ? 100 : 0;
    const uint32_t base = rp->win_start[0] + 1;
    const uint32_t* st = g_wal_soc->rx_reorder_stats;
    const uint32_t mpdu_alloc = st[DRX_SOC_MPDU_ALLOC], mpdu_free = st[DRX_SOC_MPDU_FREE];
    const uint32_t msdu_alloc = st[DRX_SOC_MSDU_ALLOC], msdu_free = st[DRX_SOC_MSDU_FREE];
    Mpdu a{base + 2}, b{base + 5}, c{base + 1}, d{base + 4};
    a.msdus = 2;
    b.msdus = 3;
    d.msdus = 4;
    pass(0, {a, b, c, d});
    EXPECT_EQ(V{}, delivered());
    ASSERT_NE(nullptr, elem(0));
    EXPECT_EQ(0x36ull, elem(0)->bitmap);  // slots 1, 2, 4, 5
    EXPECT_EQ(4u, st[DRX_SOC_MPDU_ALLOC] - mpdu_alloc);
    EXPECT_EQ(10u, st[DRX_SOC_MSDU_ALLOC] - msdu_alloc);
    pass(0, {{base + 3}});  // a hole stays at base
    EXPECT_EQ(V{}, delivered());
    pass(0, {{base}});
    EXPECT_EQ((V{base, base + 1, base + 2, base + 2, base + 3, base + 4, base + 4, base + 4, base + 4, base + 5,
                 base + 5, base + 5}),
              delivered());
    EXPECT_EQ(nullptr, elem(0));
    EXPECT_EQ(base + 5, rp->win_start[0]);
    // Every record taken went back (the host took every buffer).
    EXPECT_EQ(st[DRX_SOC_MPDU_ALLOC] - mpdu_alloc, st[DRX_SOC_MPDU_FREE] - mpdu_free);
    EXPECT_EQ(st[DRX_SOC_MSDU_ALLOC] - msdu_alloc, st[DRX_SOC_MSDU_FREE] - msdu_free);
    EXPECT_EQ(0u, refill_len());
  }
}

TEST_F(DataRx, FlushToWindowEndAcrossTheWrap) {
  rp->win_size[0] = 8;
  rp->win_start[0] = 4090;
  pass(0, {{4093}, {1}, {2}});
  // Window end 10 reaches start 2: the holes are skipped, everything goes.
  on_be([&] { data_rx_reorder_tid_flush(block, rp, elem(0), 0, DATA_RX_REL_BAR, 10); });
  EXPECT_EQ((V{4093, 1, 2}), delivered());
  EXPECT_EQ(2u, rp->win_start[0]);
  EXPECT_EQ(nullptr, elem(0));
  EXPECT_EQ(5u, ac(0, 22));
  // Window end 9 stops at start 1: the target's successor stays held.
  rp->win_start[0] = 4090;
  pass(0, {{4093}, {1}, {2}});
  on_be([&] { data_rx_reorder_tid_flush(block, rp, elem(0), 0, DATA_RX_REL_BAR, 9); });
  EXPECT_EQ((V{4093, 1}), delivered());
  EXPECT_EQ(1u, rp->win_start[0]);
  ASSERT_NE(nullptr, elem(0));
  EXPECT_EQ(1ull, elem(0)->bitmap);
  EXPECT_EQ(5u, ac(0, 3));
  EXPECT_EQ(10u, ac(0, 22));
}

TEST_F(DataRx, BlockAckRequests) {
  struct Case {
    const char* what;
    uint32_t ssn;
    V released;
    uint32_t win_start_after;
  } cases[] = {
      {"d = 0 moves nothing", 101, {}, 100},
      {"behind the window", 50, {}, 100},
      {"inside: up to the SSN, then in order", 103, {102, 103}, 103},
      {"beyond the window", 400, {102, 103, 105}, 399},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rp->win_size[0] = 8;
    rp->win_start[0] = 100;
    pass(0, {{102}, {103}, {105}});
    delivered();
    bar(0, c.ssn);
    EXPECT_EQ(c.released, delivered());
    EXPECT_EQ(c.win_start_after, rp->win_start[0]);
    if (elem(0)) on_be([&] { data_rx_reorder_tid_flush(block, rp, elem(0), 0, DATA_RX_REL_BAR, 0xffff); });
    delivered();
  }
  // An unauthorised peer's request is ignored.
  rp->win_start[0] = 100;
  pass(0, {{103}});
  peer.addr_flags = 0;
  bar(0, 400);
  EXPECT_EQ(V{}, delivered());
  EXPECT_EQ(100u, rp->win_start[0]);
}

TEST_F(DataRx, TimeOutReleasesHeldFrames) {
  rp->win_size[6] = 16;
  rp->win_start[6] = 10;
  pass(6, {{13}, {14}});
  EXPECT_EQ(V{}, delivered());
  const uint32_t ms = g_wal_soc->rx_reorder[3].timeout_ms;  // TID 6 is voice
  ASSERT_GT(ms, 0u);
  sim::clock_advance_us((uint64_t)(ms - 1) * 1000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(V{}, delivered());
  sim::clock_advance_us(2000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ((V{13, 14}), delivered());
  EXPECT_EQ(14u, rp->win_start[6]);
  EXPECT_EQ(nullptr, elem(6));
  EXPECT_EQ(1u, ac(3, 12));
  EXPECT_EQ(2u, ac(3, 2));
}

TEST_F(DataRx, NinthElementForcesShortageReleaseOfTheOldest) {
  for (uint32_t tid = 0; tid < 9; ++tid) {
    rp->win_size[tid] = 8;
    rp->win_start[tid] = 0;
  }
  for (uint32_t tid = 0; tid < 8; ++tid) pass(tid, {{3}});
  EXPECT_EQ(V{}, delivered());
  pass(8, {{5}});
  // TID 0's element (the oldest on the best-effort list) went out.
  EXPECT_EQ(V{3}, delivered());
  EXPECT_EQ(nullptr, elem(0));
  EXPECT_NE(nullptr, elem(8));
  EXPECT_EQ(1u, ac(0, 17));
}

TEST_F(DataRx, StoreWithoutHoldRecordsDropsTheWholeMpdu) {
  rp->win_size[0] = 8;
  rp->win_start[0] = 0;
  // Leave one MSDU hold record: a two-MSDU MPDU cannot be held.
  std::vector<void*> taken;
  on_be([&] {
    while (void* p = _pool_alloc(g_wal_soc->rx_reorder_pool24)) taken.push_back(p);
    _pool_free(g_wal_soc->rx_reorder_pool24, taken.back());
    taken.pop_back();
  });
  const uint32_t ret = returned();
  pass(0, {{3, 0, 0, 0, false, false, 2}});
  EXPECT_EQ(V{}, delivered());
  EXPECT_EQ(nullptr, elem(0));
  EXPECT_EQ(nullptr, g_wal_soc->rx_reorder[0].head);
  // One buffer went into the hold record (now on the refill list), the other back to the ring.
  EXPECT_EQ(1u, refill_len());
  EXPECT_EQ(ret + 1, returned());
  EXPECT_EQ(1u, ac(0, 19));
  on_be([&] {
    for (void* p : taken) _pool_free(g_wal_soc->rx_reorder_pool24, p);
  });
}

// PN checks on the direct path after a pairwise key (receive counter 100).
TEST_F(DataRx, PnPerCipher) {
  struct Case {
    uint32_t cipher;
    uint64_t pn;
    bool accepted;
  } cases[] = {
      {4, 100, false}, {4, 101, true}, {4, 0x1000000064ull, true},  // equal; above; 48 bits
      {8, 100, false}, {10, 99, false}, {6, 101, true},
      {2, 100, true},    // 24-bit counters are not checked on this path
      {0, 500, false},   // an encrypted frame without a cipher
  };
  uint32_t seq = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cipher " << c.cipher << " PN " << c.pn);
    key_event(c.cipher, 0, 0, 100);
    const uint32_t replays = ac(0, 18);
    Mpdu m{++seq};
    m.pn = c.pn;
    m.encrypted = true;
    pass(0, {m});
    EXPECT_EQ(c.accepted ? V{seq} : V{}, delivered());
    EXPECT_EQ(c.accepted ? replays : replays + 1, ac(0, 18));
  }
  // The 128-bit counter is learnt from the first frame after its key, then
  // checked in order too: equal is a replay, and on this station's vdev
  // (type 0) an odd PN is one even when it is higher.
  key_event(7, 0, 0, 100);
  const struct {
    uint64_t pn;
    bool accepted;
  } wapi[] = {{100, true}, {100, false}, {102, true}, {105, false}, {106, true}, {104, false}};
  for (const auto& c : wapi) {
    SCOPED_TRACE(testing::Message() << "cipher 7 PN " << c.pn);
    Mpdu m{++seq};
    m.pn = c.pn;
    m.encrypted = true;
    pass(0, {m});
    EXPECT_EQ(c.accepted ? V{seq} : V{}, delivered());
  }
}

TEST_F(DataRx, GroupKeySwitch) {
  key_event(4, 1, 2, 50);
  auto group = [&](uint32_t seq, uint32_t key, uint64_t pn) {
    Mpdu m{seq};
    m.group = true;
    m.encrypted = true;
    m.key = key;
    m.pn = pn;
    pass(18, {m});
    return !delivered().empty();
  };
  EXPECT_FALSE(group(1, 1, 70));  // no group PN yet, unknown index
  EXPECT_FALSE(group(2, 2, 50));  // the pending key's counter: equal is a replay
  EXPECT_EQ(2u, rp->group_key_cur);
  EXPECT_TRUE(group(3, 2, 51));
  EXPECT_FALSE(group(4, 1, 90));  // the old index after the switch
  EXPECT_TRUE(group(5, 2, 52));
  EXPECT_EQ(2u, ac(4, 0));
  // The replay workaround of the vdev accepts the switch frame's replay.
  vdev.rx_replay_war = 1;
  key_event(4, 1, 3, 80);
  EXPECT_TRUE(group(6, 3, 60));
}

TEST_F(DataRx, FlushesCheckThePn) {
  key_event(4, 0, 0, 10);
  rp->win_size[0] = 8;
  rp->win_start[0] = 100;
  Mpdu a{101}, b{103}, c{104};
  a.encrypted = b.encrypted = c.encrypted = true;
  a.pn = 20;
  b.pn = 15;  // a replay held behind a hole
  c.pn = 21;
  pass(0, {a, b, c});
  EXPECT_EQ(V{101}, delivered());
  bar(0, 400);
  EXPECT_EQ(V{104}, delivered());
  EXPECT_EQ(1u, ac(0, 18));
  EXPECT_EQ(1u, refill_len());
  // The refill source hands the dropped frame's buffer back.
  uint64_t dest[4] = {};
  uint32_t out = 0;
  on_be([&] { EXPECT_EQ(1u, data_rx_reorder_buff_refill_req(block, dest, 4, &out, nullptr)); });
  EXPECT_EQ(0x7a10000670ull, dest[0]);
  EXPECT_EQ(0u, refill_len());
}

TEST_F(DataRx, PairwiseKeyFlushesHeldFramesFirst) {
  rp->win_size[0] = 8;
  rp->win_start[0] = 0;
  pass(0, {{2}, {3}});
  key_event(4, 0, 0, 1000);
  EXPECT_EQ((V{2, 3}), delivered());
  EXPECT_EQ(2u, ac(0, 16));
  EXPECT_TRUE(rp->word0 & (1u << 13));
  EXPECT_EQ(1000u, rp->pn[0].pn0);
  EXPECT_EQ(4u, rp->unicast_cipher);
  // A cipher the key module does not have is refused.
  key_event(11, 0, 0, 5);
  EXPECT_EQ(4u, rp->unicast_cipher);
}

TEST_F(DataRx, WindowSetUpAndTeardown) {
  rp->word0 |= 1u << (13 + 5);
  window_event(1, 5, 200, 100);
  EXPECT_EQ(64u, rp->win_size[5]);  // capped
  EXPECT_EQ(199u, rp->win_start[5]);
  EXPECT_FALSE(rp->word0 & (1u << (13 + 5)));
  vdev.rx_max_ba_win = 16;
  window_event(1, 5, 200, 32);
  EXPECT_EQ(16u, rp->win_size[5]);
  pass(5, {{202}});
  EXPECT_EQ(V{}, delivered());
  window_event(0, 5, 0, 0);
  EXPECT_EQ((V{202}), delivered());
  EXPECT_EQ(1u, rp->win_size[5]);
  EXPECT_EQ(1u, ac(2, 4));
  window_event(1, 17, 0, 8);  // no window above TID 16
  EXPECT_EQ(1u, rp->win_size[17]);
}

TEST_F(DataRx, ErrorAndNonDataFrames) {
  Mpdu err{5}, mgmt{6}, grp{7};
  err.status = WAL_RX_MSDU_F_ERROR;
  mgmt.attn = WAL_RX_ATTN_MGMT;
  grp.group = true;
  rp->win_size[0] = 8;
  rp->win_start[0] = 100;
  const uint32_t ret = returned();
  pass(0, {err, mgmt, grp});
  // The error-flagged frame goes out as it is, the group frame is never held.
  EXPECT_EQ((V{5, 7}), delivered());
  EXPECT_EQ(nullptr, elem(0));
  EXPECT_EQ(ret + 1, returned());
}

// An exempt No-Ack QoS frame (EAPOL without acknowledgement) goes out as
// the expected frame; while the TID holds frames, one outside the window
// takes the window decision instead of a slot the window does not have.
TEST_F(DataRx, ExemptNoAckFrames) {
  auto no_ack = [](uint32_t seq) {
    Mpdu m{seq};
    m.status = 1;  // exempt from the encryption check
    m.qos_no_ack = true;
    return m;
  };
  rp->win_size[0] = 8;
  rp->win_start[0] = 100;
  pass(0, {no_ack(300)});
  EXPECT_EQ(V{300}, delivered());
  EXPECT_EQ(300u, rp->win_start[0]);
  pass(0, {{303}});
  ASSERT_NE(nullptr, elem(0));
  pass(0, {no_ack(900)});  // ahead of the window: it moves
  EXPECT_EQ((V{303}), delivered());
  EXPECT_EQ(0, sim::fatal_count());
  pass(0, {no_ack(893)});  // the next expected one, behind the held 900
  EXPECT_EQ((V{893}), delivered());
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(DataRx, UnprotectedOrUnauthorisedFramesAreDropped) {
  vdev.flags |= 1u << 7;
  peer.addr_flags |= WAL_PEER_ADDR_PROTECT;
  pass(0, {{1}});
  EXPECT_EQ(V{}, delivered());
  key_event(4, 0, 0, 0);
  Mpdu enc{2};
  enc.encrypted = true;
  enc.pn = 1;
  pass(0, {enc});
  EXPECT_EQ(V{2}, delivered());
  peer.addr_flags = 0;
  pass(0, {{3}});
  EXPECT_EQ(V{}, delivered());
  Mpdu exempt{4};
  exempt.status = 1;  // exempt from the encryption check (EAPOL)
  pass(0, {exempt});
  EXPECT_EQ(V{4}, delivered());
}

TEST_F(DataRx, FramesOfPeersWithoutReceiveStateAreNeverDelivered) {
  static uint32_t notices;
  notices = 0;
  wlan_thread_msg_handler_register_var_len_buf(DATA_RX_UNKNOWN_STA_MSG, [](void*, void* buf, uint16_t len) {
    // The start of the frame's header: frame control, duration, then the
    // transmitter as the second address.
    const uint8_t ta[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(24u, len);
    EXPECT_EQ(0x88, static_cast<const uint8_t*>(buf)[0]);
    EXPECT_EQ(0, std::memcmp(static_cast<const uint8_t*>(buf) + 10, ta, 6));
    ++notices;
  });
  wal_peer stranger{};
  stranger.vdev = &vdev;
  stranger.pdev = pdev;
  const uint32_t ret = returned();
  pass(0, {{1}, {2}}, &stranger);
  pass(0, {{3}}, &stranger);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(V{}, delivered());
  EXPECT_EQ(ret + 3, returned());
  EXPECT_EQ(3u, ac(0, 7));
  // One notice per transmitter per second.
  EXPECT_EQ(1u, notices);
  EXPECT_EQ(1u, data_rx_unknown_sta_notices());
  sim::clock_advance_us(1000 * 1000);
  ASSERT_TRUE(sim::wait_idle());
  pass(0, {{4}}, &stranger);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(2u, notices);
}

TEST_F(DataRx, PeerFlushReleasesEverythingAndReportsThePpdu) {
  static uint32_t ppdus;
  ppdus = 0;
  on_be([] { data_rx_register_ppdu_rcvd_cb([](uint32_t) { ++ppdus; }); });
  rp->win_size[0] = rp->win_size[6] = 8;
  rp->win_start[0] = rp->win_start[6] = 0;
  pass(0, {{3}});
  pass(6, {{4}});
  on_be([&] { data_rx_peer_flush(block, &peer, DATA_RX_REL_PEER); });
  EXPECT_EQ((V{3, 4}), delivered());
  EXPECT_EQ(nullptr, rp->reorder_elems);
  EXPECT_EQ(1u, ppdus);
  EXPECT_EQ(1u, ac(0, 15));
  EXPECT_EQ(1u, ac(3, 15));
}

}  // namespace
}  // namespace datarx_test

namespace datarx_test {
namespace {

// Every data MPDU adds its MSDU bytes to the peer's statistics block;
// frames behind the window count per TID as duplicates (within the window
// behind its start) or as old; the first MPDU of a PPDU pushes its
// combined signal (status word 30) and chains 0 and 1 (words 26, 27) into
// a station vdev's data history.
TEST_F(DataRx, PeerStatisticsAndTheVdevSignalHistory) {
  alignas(8) static uint8_t block_mem[WAL_PEER_STATS_BLOCK_BYTES];
  memset(block_mem, 0, sizeof block_mem);
  peer.stats = block_mem;
  const wal_peer_rx_stats* ps = wal_rx_peer_stats(&peer);
  ASSERT_NE(nullptr, ps);
  vdev.type = WAL_VDEV_TYPE_STA;
  const uint32_t tid = 5;
  rp->win_size[tid] = 64;
  rp->win_start[tid] = 100;
  Mpdu first{101};
  first.attn = WAL_RX_ATTN_FIRST_MPDU;
  first.snr = 40;
  first.snr_chain0 = 37;
  first.snr_chain1 = 0xfe;  // -2
  Mpdu later{102};
  later.snr = 99;  // not the first MPDU of its PPDU: not pushed
  pass(tid, {first, later});
  EXPECT_EQ((V{101, 102}), delivered());
  EXPECT_EQ(200u, wal_peer_get_stats_word174(&peer)) << "the received-bytes word the reports read";
  const wal_vdev_snr_sample& s = vdev.snr_hist.ring[1][0];
  EXPECT_EQ(1, s.valid);
  EXPECT_EQ(40, s.snr);
  EXPECT_EQ(1u, vdev.snr_hist.index[1]) << "one sample per PPDU";
  const wal_vdev_snr_chain_sample& c = vdev.snr_chain_hist.ring[1][0];
  EXPECT_EQ(37, c.snr[0]);
  EXPECT_EQ(-2, c.snr[1]);
  // 100 (the window's start) is a duplicate within the window behind; 2000
  // is older than that; both are dropped, their bytes still counted.
  pass(tid, {{100}});
  pass(tid, {{(102 + 2100) % 4096}});
  EXPECT_TRUE(delivered().empty());
  EXPECT_EQ(1u, ps->tid_dups[tid]);
  EXPECT_EQ(1u, ps->tid_old[tid]);
  EXPECT_EQ(400u, wal_peer_get_stats_word174(&peer));
  peer.stats = nullptr;
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace datarx_test
