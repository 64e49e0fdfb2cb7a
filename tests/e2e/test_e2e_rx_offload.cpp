// Receive offload end to end, with the host asleep: a remote-ring frame
// that the offload manager wants to see is copied out of host memory by
// the copy engine, decided on, and then either kept by the firmware (its
// host buffer goes back to ring 2 through buffer provider 2 at the next
// refill, and the host is told nothing) or indicated to the host as usual.
//
// The test makes the host interface's remote delivery's one call (data
// receive's offload-remote callback on "WLAN BE", with the 28-byte record
// that delivery builds) directly, to set the record's words as each case
// needs; StatusBufE2E drives the same path from a frame on the air.
// Everything after it is the booted firmware: the offload manager's
// classifiers set up at boot, the copy engine, data receive, HTT's
// indication and the remote ring's refill.
#include <cstring>
#include <functional>

#include "e2e_rx_station.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "wal/datapath/rx/zn_wal_rx_offload.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/wlan_wow_enhance.h"
#include "wmi/wmi_host_wow.h"

namespace e2e {
namespace {

using namespace rx_station;


// What the offload manager's data client of these tests saw, and its verdict.
struct DataSeen {
  uint32_t calls = 0, len = 0, verdict = 0;
  uint8_t first = 0;
};
DataSeen g_data;
uint32_t recording_client(void*, uint32_t, uint32_t, uint32_t, uint8_t* frame, uint32_t len, offldmgr_classify_rec*) {
  ++g_data.calls;
  g_data.len = len;
  g_data.first = len ? frame[0] : 0;
  return g_data.verdict;
}

class RxOffloadE2E : public RxStationE2E {
 protected:
  void TearDown() override {
    HostState(0);
    if (client_on) {
      run_on_be([] {
        _offldmgr_deregister_data_offload(kClientSlot, 0);
        g_wlan_dev->vdevs[0]->state_flags &= (uint16_t)~WLAN_VDEV_ST_UP;
      });
    }
    RxStationE2E::TearDown();
  }
  // A data client on the access point (slot 19: every frame type and cast,
  // also while the host is awake; slot 20 is the wake patterns' while the
  // host sleeps), with the vdev counted as up.
  static constexpr uint32_t kClientSlot = 19;
  void data_client(uint32_t verdict) {
    g_data = {};
    g_data.verdict = verdict;
    client_on = true;
    run_on_be([] {
      const offldmgr_data_client_cfg cfg = {0xffffffffu, 0, 1, 0, 0, 7};
      ASSERT_EQ(0, _offldmgr_register_data_offload(2, kClientSlot, recording_client, nullptr, nullptr, &cfg));
      g_wlan_dev->vdevs[0]->state_flags |= WLAN_VDEV_ST_UP;
    });
  }
  bool client_on = false;
  static void run_on(const char* thread, std::function<void()> body) {
    static std::function<void()> pending;
    pending = std::move(body);
    wlan_thread_msg_handler_register_dval_dptr1_dptr2(
        kRunMsg, [](void*, uint32_t, uint64_t, void* p1, void*) { (*static_cast<std::function<void()>*>(p1))(); });
    cmnos_thread_ctxt* t = cmnos_thread_find_by_name(thread);
    ASSERT_NE(t, nullptr);
    cmnos_thread_msg_send_by_any(t, kRunMsg, 0, 0, &pending, nullptr);
    ASSERT_TRUE(sim::wait_idle());
  }
  static void run_on_be(std::function<void()> body) { run_on("WLAN BE", std::move(body)); }
  // The host's state over WMI: 0 awake (its wake-up indication), 1 a fresh
  // suspend (woken in band: flags bits 2 and 3), 2 a suspend the firmware
  // has begun to wake.
  void HostState(uint32_t s) {
    if (wlan_wow_get_state(g_wlan_dev) != 0) WowCmd(wmi_host::build_wow_host_wakeup());
    if (s == 0) return;
    WowCmd(wmi_host::build_wow_enable(0, 0x4 | 0x8));
    ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev));
    if (s == 2) run_on("WLAN RT", [] { _wow_wakeup_host(0, kWakeReason, 0); });
    ASSERT_EQ(s, wlan_wow_get_state(g_wlan_dev));
  }
  void WowCmd(const std::vector<uint8_t>& cmd) {
    ASSERT_TRUE(wmi->send(cmd));
    wmi->pump();
  }
  static constexpr uint32_t kWakeReason = 9;  // a wake pattern's
  // The remote delivery's record of a frame in the host buffer at `addr`:
  // words 1-2 the buffer, word 3 the MSDU length (bits 12-23, pdev 0),
  // word 4 the 16-bit value (the peer id), the TID (bits 16-23) and the
  // 5-bit value (the vdev id, bits 24-28).
  static std::array<uint8_t, 28> record(uint64_t addr, uint32_t msdu_len, uint32_t peer, uint32_t tid) {
    std::array<uint8_t, 28> r{};
    const uint32_t w[7] = {0, (uint32_t)addr, (uint32_t)(addr >> 32), msdu_len << 12, peer | tid << 16, 0, 0};
    std::memcpy(r.data(), w, sizeof w);
    return r;
  }
  static uint32_t word(const std::array<uint8_t, 28>& r, int i) {
    uint32_t v;
    std::memcpy(&v, r.data() + 4 * i, 4);
    return v;
  }
  // Hands one frame to the offload as the remote delivery would: status
  // word 1 bit 18 asks for the offload manager's look at its status first.
  void offload(std::array<uint8_t, 28>& r) {
    const uint32_t status[2] = {0, 1u << 18};
    run_on_be([&] { offloadif_remote_data_handler(r.data(), status); });
  }
  // A host buffer of `len` bytes holding `fill`.
  uint64_t host_buf(uint32_t len, uint8_t fill) {
    const uint64_t a = wmi->ce().alloc(len);
    EXPECT_NE(0u, a);
    if (a) std::memset(wmi->ce().virt(a), fill, len);
    return a;
  }
  // True when ring 2 holds `addr` (read on the thread that owns the ring).
  bool in_ring2(uint64_t addr) {
    bool found = false;
    run_on_be([&] {
      const wal_rx_ring& ring = pdev->rx_ctxt->rings[WAL_RX_RING_REMOTE];
      for (int i = 0; i < ring.size; ++i)
        if (ring.entries[i] == addr) found = true;
    });
    return found;
  }
};

TEST_F(RxOffloadE2E, HostAsleepConsumedFramesStayInTheFirmwareAndTheirBuffersReturnThroughProvider2) {
  rx_offload_ctxt* c = g_rx_offload_ctxt;
  ASSERT_NE(nullptr, c);
  ASSERT_NE(nullptr, c->data_handler) << "the offload manager's start set up the receive offload";
  HostState(1);
  take_inds();

  // The status hook asks for a copy of each frame of the up vdev's known
  // peer (it lies in host memory), and a data client consumes them (verdict
  // 1, the receive path's 2). Three
  // frames, each of its own host buffer; the client sees each frame as host
  // memory holds it, and the host hears of none.
  data_client(1);
  const uint8_t fills[] = {0x31, 0x32, 0x33};
  uint64_t bufs[3];
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    bufs[i] = host_buf(kBufSize, fills[i]);
    auto r = record(bufs[i], 300, peer_id, 3);
    const uint32_t calls = g_data.calls;
    offload(r);
    EXPECT_EQ(calls + 1, g_data.calls);
    EXPECT_EQ(300u, g_data.len);
    EXPECT_EQ(fills[i], g_data.first) << "the copy engine brought the frame from host memory";
    EXPECT_EQ(3u, word(r, 6) & 7) << "the status classifier's decision";
    EXPECT_EQ(1u, word(r, 6) >> 3 & 1) << "queued for the copy";
  }
  EXPECT_TRUE(take_inds().empty());
  EXPECT_EQ(0u, c->copies_in_flight);
  EXPECT_EQ(0u, c->queued);
  EXPECT_EQ(RX_OFFLOAD_REFILL_HELD, c->refill->flags & RX_OFFLOAD_REFILL_HELD);

  // The host wakes (its wake-up indication), so that what the station
  // sends now is indicated to it rather than held from a sleeping host.
  // Ring 2 is full; the station's next three data frames free three
  // entries, and the refill after them asks provider 2 (the offload's
  // buffer-return record) before the host's own provider: the three
  // consumed buffers are back in the ring. Once the MAC has gone round the
  // ring, the station's frames land in them and the host is told so.
  HostState(0);
  for (uint64_t b : bufs) EXPECT_FALSE(in_ring2(b));
  const auto ip = air::llc(0x0800, 200, 0x44);
  uint16_t sn = 100;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(peer.send(air::data(kBss, kSta, kBss, true, 3, {ip}, sn++), 2));
    EXPECT_EQ(1u, take_inds().size());
  }
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(in_ring2(bufs[i])) << "buffer " << i;
  EXPECT_EQ(0, c->refill->flags & RX_OFFLOAD_REFILL_HELD) << "every held buffer was handed out";
  std::vector<uint64_t> seen;
  for (int i = 0; i < 16; ++i) {
    const auto frame = air::data(kBss, kSta, kBss, true, 3, {ip}, sn++);
    ASSERT_TRUE(peer.send(frame, 2));
    for (const auto& ind : take_inds())
      for (const auto& m : ind.msdus) {
        seen.push_back(m.paddr);
        if (m.paddr == bufs[0] || m.paddr == bufs[1] || m.paddr == bufs[2]) {
          EXPECT_TRUE(buffer_holds(m.paddr, frame)) << "a returned buffer holds the frame indicated in it";
        }
      }
  }
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), bufs[i])) << "buffer " << i << " indicated again";
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(RxOffloadE2E, HostAsleepFramesTheOffloadDoesNotTakeReachTheHost) {
  rx_offload_ctxt* c = g_rx_offload_ctxt;
  ASSERT_TRUE(c && c->data_handler);
  take_inds();
  data_client(0);
  const struct {
    const char* what;
    uint8_t wow;
    uint32_t status_decision, verdict, msdu_len;
    bool copied;
    uint32_t seen_len;  // the length the data client saw
    bool known_peer = true;
  } cases[] = {
      // The status hook lets it go on (the frame of an unknown peer): no
      // copy, the frame goes its normal way (the record's decision says so;
      // the delivery is not the offload's).
      {"unknown peer", 1, 0, 1, 300, false, 0, false},
      // Copied and handed back: indicated to the host at its host buffer.
      {"not taken, host awake", 0, 3, 0, 300, true, 300},
      {"passed, host awake", 0, 3, 2, 300, true, 300},
      {"passed while the host wakes", 2, 3, 2, 300, true, 300},
      {"pass and wake (a wake frame)", 0, 3, 4, 300, true, 300},
      // A 3000-byte MSDU is copied as 2336 bytes.
      {"3000-byte MSDU", 0, 3, 2, 3000, true, 2336},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    HostState(k.wow);
    g_data.verdict = k.verdict;
    const uint64_t b = host_buf(4096, 0x5a);
    auto r = record(b, k.msdu_len, k.known_peer ? peer_id : 0xfff0, 5);
    const uint32_t calls = g_data.calls;
    offload(r);
    EXPECT_EQ(k.status_decision, word(r, 6) & 7);
    EXPECT_EQ(k.copied ? 1u : 0u, word(r, 6) >> 3 & 1);
    EXPECT_EQ(calls + (k.copied ? 1 : 0), g_data.calls);
    // While the host wakes its indications are kept for it: they come
    // with its wake-up indication.
    if (k.wow == 2) HostState(0);
    const std::vector<hh::RxInd> inds = take_inds();
    if (!k.copied) {
      EXPECT_TRUE(inds.empty());
      continue;
    }
    EXPECT_EQ(k.seen_len, g_data.len);
    EXPECT_EQ(0x5a, g_data.first);
    ASSERT_EQ(1u, inds.size());
    EXPECT_EQ(peer_id, inds[0].peer_id);
    EXPECT_EQ(5u, inds[0].tid);
    ASSERT_EQ(1u, inds[0].msdus.size());
    EXPECT_EQ(b, inds[0].msdus[0].paddr);
  }
  EXPECT_EQ(0u, c->copies_in_flight);
  EXPECT_EQ(0, c->refill->flags & RX_OFFLOAD_REFILL_HELD) << "nothing was consumed";
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}


// The full-path walk over the data slots: a slot runs when its vdev bit,
// frame type and cast match and the host sleeps or the slot runs while it
// is awake; the first verdict 1, 2 or 4 ends the walk. While the host
// sleeps the frames passed up are capped at 64 per suspend.
struct SlotSeen {
  std::vector<uint32_t> calls;
  uint32_t verdict[OFFLDMGR_DATA_CLIENTS] = {};
  bool wakes = false;  // the client starts the host's wake-up (asleep -> waking)
};
SlotSeen g_slots;
template <uint32_t Slot>
uint32_t slot_fn(void*, uint32_t, uint32_t, uint32_t, uint8_t* frame, uint32_t len, offldmgr_classify_rec*) {
  g_slots.calls.push_back(Slot);
  if (g_slots.wakes) _wow_wakeup_host_rx_frame(9, frame, len);  // a wake pattern's
  return g_slots.verdict[Slot];
}

TEST_F(RxOffloadE2E, DataWalkStopsAtTheFirstVerdictAndCapsWhatReachesASleepingHost) {
  g_slots = {};
  const uint32_t vdev_id = 0;
  wlan_vdev* ap = g_wlan_dev->vdevs[vdev_id];
  // ARP from the station to the access point (Ethernet, unicast).
  std::vector<uint8_t> arp(kBss.begin(), kBss.end());
  arp.insert(arp.end(), kSta.begin(), kSta.end());
  arp.insert(arp.end(), {0x08, 0x06});
  arp.resize(14 + 28, 0);
  std::vector<uint8_t> ip = arp;
  ip[13] = 0x00;  // IPv4: no slot takes it
  const offldmgr_data_client_cfg awake = {0x4, 0, 1, 0, (uint8_t)vdev_id, 1 | 4},
                                 asleep = {0x4, 0, 0, 0, (uint8_t)vdev_id, 1};
  const offldmgr_data_client_cfg other_vdev = {0x4, 0, 1, 0, (uint8_t)(vdev_id + 1), 1};
  // The access point is created, not up: nothing is offered until it is.
  EXPECT_EQ(0u, ap->state_flags & WLAN_VDEV_ST_UP);
  run_on_be([&] {
    ASSERT_EQ(0, _offldmgr_register_data_offload(1, 3, slot_fn<3>, nullptr, nullptr, &awake));
    ASSERT_EQ(0, _offldmgr_register_data_offload(1, 5, slot_fn<5>, nullptr, nullptr, &asleep));
    ASSERT_EQ(0, _offldmgr_register_data_offload(1, 9, slot_fn<9>, nullptr, nullptr, &other_vdev));
  });
  const uint32_t idx = peer_id;
  auto walk = [&](std::vector<uint8_t> f, uint32_t index) {
    uint32_t v = 99;
    run_on_be([&] { v = _offldmgr_enhanced_data_handler(vdev_id, index, 0, f.data(), (uint32_t)f.size()); });
    return v;
  };
  HostState(1);
  g_slots.verdict[3] = 2;
  EXPECT_EQ(1u, walk(arp, idx)) << "a vdev neither up nor roaming: consumed";
  EXPECT_TRUE(g_slots.calls.empty());
  run_on_be([&] { ap->state_flags |= WLAN_VDEV_ST_UP; });
  const struct {
    const char* what;
    uint8_t wow;
    uint32_t v3, v5;
    uint32_t verdict;
    std::vector<uint32_t> calls;
  } cases[] = {
      {"awake: only the awake slot", 0, 0, 1, 0, {3}},
      {"awake: it passes the frame", 0, 2, 1, 2, {3}},
      {"asleep: on to the next slot", 1, 0, 1, 1, {3, 5}},
      {"asleep: the first consumes", 1, 1, 1, 1, {3}},
      {"waking: the first passes", 2, 2, 1, 2, {3}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    HostState(k.wow);
    g_slots.calls.clear();
    g_slots.verdict[3] = k.v3;
    g_slots.verdict[5] = k.v5;
    EXPECT_EQ(k.verdict, walk(arp, idx));
    EXPECT_EQ(k.calls, g_slots.calls);
  }
  // No slot for the frame type; an unknown peer index is consumed unoffered.
  g_slots.calls.clear();
  HostState(0);
  EXPECT_EQ(0u, walk(ip, idx));
  EXPECT_EQ(1u, walk(arp, 0xfff0)) << "an unknown peer id";
  EXPECT_TRUE(g_slots.calls.empty());
  // Waking: 64 frames pass, the 65th is consumed without a slot, and the
  // next suspend starts the count again.
  HostState(2);
  g_slots.verdict[3] = 2;
  run_on_be([] { _offldmgr_notify_data_clients(1); });
  for (int i = 0; i < 64; ++i) ASSERT_EQ(2u, walk(arp, idx)) << i;
  g_slots.calls.clear();
  EXPECT_EQ(1u, walk(arp, idx));
  EXPECT_TRUE(g_slots.calls.empty());
  run_on_be([] { _offldmgr_notify_data_clients(1); });
  EXPECT_EQ(2u, walk(arp, idx));

  // The full path's results (0/1 deliver, 2 consumed, 3 wake frame) and its
  // status word: bit 16 keeps the frame from the slots (consumed while the
  // host sleeps, delivered while it is awake); a slot that starts the
  // host's wake-up sets bit 0.
  auto full = [&](uint32_t status_in, uint32_t* status_out) {
    uint32_t r = 99, st = status_in;
    run_on_be([&] { r = _offldmgr_protocol_data_handler(vdev_id, 0, idx, arp.data(), (uint32_t)arp.size(), &st); });
    *status_out = st;
    return r;
  };
  const struct {
    const char* what;
    uint8_t wow;
    uint32_t v3, status_in;
    bool wakes;
    uint32_t result, status_out;
  } paths[] = {
      {"not offered, asleep", 1, 1, 1u << 16, false, 2, 1u << 16},
      {"not offered, awake", 0, 1, 1u << 16, false, 1, 1u << 16},
      {"not taken, awake", 0, 0, 0, false, 1, 0},
      {"consumed", 1, 1, 0, false, 2, 0},
      {"passed while awake", 0, 2, 0, false, 1, 0},
      {"passed while waking", 2, 2, 0, false, 0, 0},
      {"pass and wake", 0, 4, 0, false, 3, 0},
      {"passed as the host starts waking", 1, 2, 0, true, 0, 1},
  };
  for (const auto& k : paths) {
    SCOPED_TRACE(k.what);
    run_on_be([] { _offldmgr_notify_data_clients(1); });
    HostState(k.wow);
    g_slots.verdict[3] = k.v3;
    g_slots.verdict[5] = 1;
    g_slots.wakes = k.wakes;
    uint32_t st = 0;
    EXPECT_EQ(k.result, full(k.status_in, &st));
    EXPECT_EQ(k.status_out, st);
  }
  g_slots.wakes = false;
  HostState(0);
  run_on_be([&] {
    ap->state_flags &= (uint16_t)~WLAN_VDEV_ST_UP;
    _offldmgr_deregister_data_offload(3, vdev_id);
    _offldmgr_deregister_data_offload(5, vdev_id);
    _offldmgr_deregister_data_offload(9, vdev_id + 1);
  });
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e
