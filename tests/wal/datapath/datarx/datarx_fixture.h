// The data-receive tests' fixture: a one-MAC lower MAC with its remote
// receive ring, the data-receive module, one authorised peer with receive
// state on a vdev, passes of MPDUs built as the receive loop hands them
// over, and a host side that takes every MSDU delivered to it.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread_msg.h"
#include "tests/support/fw_boot.h"
#include "tests/support/rx_bufs.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/datarx/data_rx.h"
#include "wal/datapath/datarx/blockack.h"
#include "wal/datapath/rx/zn_wal_rx.h"

namespace datarx_test {

// One MPDU of a pass.
struct Mpdu {
  uint32_t seq;
  uint64_t pn = 0;           // low 48 bits (words 4, 5)
  uint64_t pn_hi = 0;        // words 13, 14 (the 128-bit PN's high half)
  uint32_t key = 0;
  bool encrypted = false;
  bool group = false;
  uint32_t msdus = 1;
  uint32_t attn = 0;         // further attention bits
  uint32_t status = 0;       // further record flag-word bits
  bool qos_no_ack = false;   // QoS control: No Ack
  uint8_t snr = 0, snr_chain0 = 0, snr_chain1 = 0;  // low bytes of status words 30, 26, 27
};

// What the host side was handed: sequence numbers (the buffer tag) in order.
struct Delivery {
  uint32_t origin;
  uint32_t tid;
  std::vector<uint32_t> seqs;
};

inline std::vector<Delivery>* g_deliveries;

inline void host_deliver(uint32_t, uint16_t, uint8_t, uint8_t tid, wal_rx_msdu* list, uint32_t count, wal_rx_msdu**,
                         uint32_t mode) {
  Delivery d{mode, tid, {}};
  uint32_t left = count;
  for (wal_rx_msdu* m = list; m && left; m = m->next, --left) {
    if ((m->flags & WAL_RX_MSDU_DROP_BITS) || m->paddr_lo == WAL_RX_POISON) continue;
    d.seqs.push_back((m->paddr_lo >> 4) & 0xfff);
    m->paddr_lo = m->paddr_hi = WAL_RX_POISON;
  }
  g_deliveries->push_back(d);
}

class DataRxFixture : public wal_test::WalFixture {
 protected:
  void SetUp() override {
    boot(wal_test::kOneMac);
    wal_attach_cfg cfg = wal_test::typical_cfg();
    // The reorder time-outs a host gives (ms): best effort, background, video, voice.
    const uint32_t timeouts[4] = {100, 100, 100, 40};
    for (uint32_t i = 0; i < 4; ++i) cfg.rx_reorder_timeout[i] = timeouts[i];
    ASSERT_EQ(WAL_STATUS_OK, attach(cfg));
    pdev = g_wal_soc->pdev[0];
    g_deliveries = &deliveries;
    static const uint8_t list[] = {0, 9, 0xff};
    if (host_rings()) {
      // Both rings running as the host starts them: ring 1 with a few
      // buffers, ring 2 filled by the host's provider.
      next_addr = 0x7a7a000040000000ull;
      wal_rx_register_refill_provider(5, rx_bufs::provide, &next_addr, nullptr);
      wal_rx_ring* local = nullptr;
      on_be([&] { local = wal_rx_ring_setup(pdev, 1, 2112, 27, nullptr, nullptr, 15); });
      ASSERT_NE(nullptr, local);
      buf_pool_chain c = rx_bufs::make(8, descs);
      on_be([&] { wal_rx_ring_reque_buffers(local, &c); });
    }
    on_be([&] {
      // Ring 2 (with room for the buffers the tests give back).
      ASSERT_NE(nullptr, wal_rx_ring_setup(pdev, 2, 2048, 0, list, nullptr, host_rings() ? 63 : 255));
      data_rx_module_init();
      data_rx_register_deliver_cb(host_deliver);
    });
    if (host_rings()) {
      sim::clock_advance_us(1);  // the first refill runs from the ring's timer
      ASSERT_TRUE(sim::wait_idle());
      ASSERT_TRUE(wal_rx_hw_ready(pdev->rx_ctxt));
    }
    block = data_rx_get_block();
    ASSERT_NE(nullptr, block);
    vdev.vdev_id = 1;
    vdev.pdev = pdev;
    peer.vdev = &vdev;
    peer.pdev = pdev;
    peer.addr_flags = WAL_PEER_ADDR_AUTHORIZED;
    on_be([&] { rp = data_rx_peer_alloc(block); });
    ASSERT_NE(nullptr, rp);
    rp->vdev = &vdev;
    rp->peer = &peer;
    rp->word0 = 7;
    peer.data_rx = rp;
  }
  void TearDown() override { g_deliveries = nullptr; }
  virtual bool host_rings() const { return false; }
  uint64_t next_addr = 0;
  rx_bufs::Keep descs;

  void on_be(std::function<void()> body) { ASSERT_TRUE(test_boot::run_on(1, std::move(body))); }

  // Builds the records of `mpdus` (kept until the test ends) and hands them
  // to data receive on "WLAN BE" as one pass of `tid`.
  void pass(uint32_t tid, const std::vector<Mpdu>& mpdus, wal_peer* who = nullptr) {
    uint32_t n = 0;
    for (const Mpdu& m : mpdus) n += m.msdus;
    std::vector<wal_rx_msdu>& recs = records.emplace_back(n + 1);
    std::vector<std::array<uint8_t, 576>>& bufs = status.emplace_back(n + 1);
    uint32_t at = 0;
    std::vector<uint32_t> firsts;
    for (const Mpdu& m : mpdus) {
      firsts.push_back(at);
      for (uint32_t k = 0; k < m.msdus; ++k, ++at) {
        wal_rx_msdu& r = recs[at];
        uint8_t* s = bufs[at].data();
        std::memset(s, 0, 576);
        auto put = [&](uint32_t w, uint32_t v) { std::memcpy(s + 4 * w, &v, 4); };
        put(0, (m.group ? (uint32_t)WAL_RX_ATTN_MCAST : 0u) | m.attn);
        put(3, m.seq << 16 | (m.encrypted ? 1u << 13 : 0));
        put(4, (uint32_t)m.pn);
        put(5, (uint32_t)(m.pn >> 32) & 0xffff);
        put(12, m.key | (uint32_t)(m.pn >> 48) << 16);
        put(13, (uint32_t)m.pn_hi);
        put(14, (uint32_t)(m.pn_hi >> 32));
        put(26, m.snr_chain0);
        put(27, m.snr_chain1);
        put(30, m.snr);
        s[292] = 0x88;  // QoS data
        s[293] = m.encrypted ? 0x40 : 0;
        s[316] = m.qos_no_ack ? 0x20 : 0;
        const uint8_t ta[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
        std::memcpy(s + 302, ta, 6);
        r.status_buf = s;
        r.rx_desc = s;
        r.status = 100u << WAL_RX_MSDU_LEN_SHIFT | m.status;
        r.paddr_lo = 0x10000000u | m.seq << 4 | k;
        r.paddr_hi = 0x7a;
        r.next = &recs[at + 1];
      }
    }
    recs[n].status_buf = bufs[n].data();
    for (size_t i = 0; i < firsts.size(); ++i)
      recs[firsts[i]].chain_end = i + 1 < firsts.size() ? &recs[firsts[i + 1]] : &recs[n];
    wal_peer* p = who ? who : &peer;
    on_be([&] {
      data_rx(block, p, p->vdev, tid, (uint32_t)mpdus.size(), n, 0, &recs[0], 0, &recs[n], nullptr);
    });
  }
  // The sequence numbers handed to the host since the last call, in order.
  std::vector<uint32_t> delivered() {
    std::vector<uint32_t> all;
    for (const Delivery& d : deliveries) all.insert(all.end(), d.seqs.begin(), d.seqs.end());
    deliveries.clear();
    return all;
  }
  uint32_t ac(uint32_t acx, uint32_t word) const { return vdev.data_rx_ac[acx][word]; }
  uint32_t returned() const { return pdev->rx_counters.remote_returned; }
  data_rx_reorder_elem* elem(uint32_t tid) const { return data_rx_reorder_tid_get_elem(rp->reorder_elems, tid); }
  uint32_t refill_len() const {
    uint32_t n = 0;
    for (data_rx_reorder_msdu* m = block->refill_head; m; m = m->next) ++n;
    return n;
  }
  // Peer data events as the peer module delivers them: {event bit, payload}.
  void key_event(uint32_t cipher, uint32_t group, uint32_t key_index, uint64_t rsc_lo, uint64_t rsc_hi = 0) {
    uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {DATA_RX_PEER_EV_KEY};
    data_rx_key_event k{};
    k.cipher = cipher;
    k.group = group;
    k.key_index = key_index;
    std::memcpy(k.rsc, &rsc_lo, 8);
    std::memcpy(k.rsc + 8, &rsc_hi, 8);
    std::memcpy(&rec[1], &k, sizeof k);
    on_be([&] { data_rx_peer_event_sec_ind(&peer, rec); });
  }
  void window_event(uint32_t enable, uint32_t tid, uint32_t ssn, uint32_t size) {
    uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {DATA_RX_PEER_EV_WINDOW};
    data_rx_window_event w{enable, (uint16_t)ssn, (uint8_t)tid, (uint8_t)size};
    std::memcpy(&rec[1], &w, sizeof w);
    on_be([&] { data_rx_peer_event_sec_ind(&peer, rec); });
  }
  void bar(uint32_t tid, uint32_t ssn) {
    data_rx_bar_msg m{&peer, ssn, tid};
    on_be([&] { data_rx_reorder_bar_msg_handler(nullptr, &m, sizeof m); });
  }

  wal_pdev* pdev = nullptr;
  data_rx_block* block = nullptr;
  data_rx_peer* rp = nullptr;
  wal_vdev vdev{};
  wal_peer peer{};
  std::vector<Delivery> deliveries;
  std::deque<std::vector<wal_rx_msdu>> records;
  std::deque<std::vector<std::array<uint8_t, 576>>> status;
};

}  // namespace datarx_test
