// The fixture of the end-to-end data-path tests: "a ready data path". The
// firmware boots over WMI with HTT connected (service 0x300 without credit
// flow, as host drivers connect it), and a test's Prepare() builds what its
// data path needs from the steps below: a vdev made over WMI (an access
// point by default), the host's receive ring over HTT, a station created,
// the vdev started and the station associated. The default Prepare() is an
// access point on 2412 MHz with an authorised HT QoS station.
// The helpers take what HTT sends the host, run a body on a WLAN thread,
// hold the scheduler's queues and read the host's receive indications.
#pragma once
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/sim_core.h"
#include "e2e_data_steps.h"
#include "e2e_fixture.h"
#include "e2e_vdev.h"
#include "htt/htt_host.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {

class DataPathE2E : public E2E {
 public:
  using Mac6 = std::array<uint8_t, 6>;
  using Bytes = std::vector<uint8_t>;
  using Completion = std::pair<uint8_t, uint16_t>;  // (subkind, MSDU id)
  static constexpr uint32_t kRunMsg = 44;          // runs a test body on a WLAN thread (no firmware handler has the id)
  static constexpr uint32_t kHoldRequester = 31;   // the scheduler stop requester the tests hold queues with
  // create_vdev_over_wmi's address of vdev 0.
  static constexpr Mac6 kVdevMac = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
  // The default station.
  static constexpr Mac6 kStation = {0x02, 0x55, 0x00, 0x00, 0x00, 0x01};

 protected:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<host::wmi::WmiBringup>(Client(), [this](const std::string& l) { lines.push_back(l); });
    host::wmi::BringupOptions opt;
    opt.services = {{0x300, 4, 0x8}};
    options(opt);
    ASSERT_EQ("", wmi->boot(opt));
    ep = wmi->endpoint_of(0x300);
    ASSERT_NE(0xff, ep);
    Prepare();
  }
  void TearDown() override {
    if (held_) Hold(false);
    if (HasFailure() && wmi)
      for (const auto& e : wmi->errors()) std::fprintf(stderr, "  host: %s\n", e.c_str());
    E2E::TearDown();
  }

  // A test's changes to the bring-up (its resource configuration).
  virtual void options(host::wmi::BringupOptions&) {}
  // The data path the test runs on, built from the steps below.
  virtual void Prepare() {
    CreateVdev(wmi_host::kVdevAp);
    CreatePeer(kStation, wmi_host::kPeerSelf);
    StartVdev();
    Associate(HtAssoc(kStation, kAuthorised | kQos | kHt));
    t2h();
  }

  // ---- steps ----
  // Association flags of the WMI peer association.
  static constexpr uint32_t kAuthorised = 0x1, kQos = 0x2, kHt = 0x1000;

  // Vdev 0 of `host_type` made over WMI.
  void CreateVdev(uint32_t host_type, uint32_t id = 0) { create_vdev_over_wmi(*wmi, ep, id, host_type); }
  // A peer of vdev 0 created over WMI (the host is not told of its map yet).
  void CreatePeer(const Mac6& mac, uint32_t peer_type) {
    ASSERT_TRUE(wmi->send(wmi_host::build_peer_create(0, mac.data(), peer_type)));
  }
  // A peer created whose id the host learns from its peer map.
  void CreatePeerAndLearnId(const Mac6& mac, uint32_t peer_type) {
    ASSERT_EQ("", steps::create_peer_learn_id(*wmi, ep, mac, peer_type, peer_id));
  }
  // Vdev 0 started on channel 1 (2412 MHz).
  void StartVdev() { ASSERT_EQ("", steps::start_vdev(*wmi)); }
  // Station vdev 0 up with its access point `bssid` (association id 1).
  void VdevUp(const Mac6& bssid) { ASSERT_TRUE(wmi->send(wmi_host::build_vdev_up(0, 1, bssid.data()))); }
  // The association of an HT station with `flags`, MCS 0-7.
  static wmi_host::PeerAssoc HtAssoc(const Mac6& mac, uint32_t flags) {
    wmi_host::PeerAssoc a;
    a.vdev = 0;
    std::memcpy(a.mac, mac.data(), 6);
    a.flags = flags;
    a.ht_rates = {0, 1, 2, 3, 4, 5, 6, 7};
    return a;
  }
  void Associate(const wmi_host::PeerAssoc& a) { ASSERT_TRUE(wmi->send(wmi_host::build_peer_assoc(a))); }
  // The host's receive ring of `len` entries, `posted` of them posted:
  // buffers of host memory (the host reads what the MAC wrote there) or,
  // without `host_buffers`, the fixed addresses 0x40000000 + 0x1000 * i.
  // What HTT answers is taken away.
  void HostRxRing(uint32_t len, uint32_t posted, bool host_buffers, uint32_t buf_size = 2048) {
    ASSERT_EQ("", steps::host_rx_ring(*wmi, ep, len, posted, host_buffers, buf_size));
    rx_buf_size = buf_size;
  }

  // ---- helpers ----
  // What HTT sent the host over `rounds` pumps; the first advances the
  // clock by the delivery timer (2 ms), which completes discarded frames in
  // a batch.
  std::vector<Bytes> t2h(int rounds = 6) {
    std::vector<Bytes> out;
    for (int i = 0; i < rounds; ++i) {
      wmi->pump();
      if (i == 0) sim::clock_advance_us(2000);
      while (auto m = wmi->htc().take(ep)) out.push_back(m->payload);
    }
    return out;
  }
  // Lets the firmware run and drops what HTT sent.
  void drain() { steps::drain(*wmi, ep); }
  // The completions the host was told of in messages `msgs`.
  static std::vector<Completion> Completions(const std::vector<Bytes>& msgs) {
    std::vector<Completion> out;
    for (const Bytes& m : msgs)
      if (auto c = htt_host::parse_tx_compl(m))
        for (uint16_t i : c->ids) out.emplace_back(c->subkind, i);
    return out;
  }
  // The receive indications the host takes after the firmware settled.
  std::vector<htt_host::RxInd> take_inds() {
    std::vector<htt_host::RxInd> out;
    EXPECT_TRUE(sim::wait_idle());
    for (int round = 0; round < 4; ++round) {
      wmi->pump();
      while (auto r = wmi->htc().take(ep))
        if (auto ind = htt_host::parse_rx_ind(r->payload)) out.push_back(*ind);
    }
    EXPECT_TRUE(sim::wait_idle());
    return out;
  }
  // True when the host buffer at `paddr` holds `frame`.
  bool buffer_holds(uint64_t paddr, const Bytes& frame) {
    const uint8_t* b = wmi->ce().virt(paddr);
    return b && std::search(b, b + rx_buf_size, frame.begin(), frame.end()) != b + rx_buf_size;
  }
  // Runs `body` on WLAN thread `thread` and waits until the firmware is idle.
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
  // Holds the scheduler's queues of vdev 0's pdev stopped (frames stay on
  // their TIDs), or lets them go.
  void Hold(bool on) {
    held_ = on;
    static wal_pdev* pdev;
    pdev = wal_soc_get_vdev_by_id(0)->pdev;
    run_on("WLAN TAC0", [on] {
      if (on)
        tx_sched_stop_queues(pdev, TX_SCHED_ALL_CLASSES, kHoldRequester);
      else
        tx_sched_resume_queues(pdev, TX_SCHED_ALL_CLASSES, kHoldRequester);
    });
  }
  // The lower MAC's peer of vdev 0 with address `mac` (null when none).
  static wal_peer* FindPeer(const Mac6& mac) {
    wal_vdev* v = wal_soc_get_vdev_by_id(0);
    if (!v) return nullptr;
    for (wal_peer* p = v->peer_head; p; p = p->next)
      if (std::memcmp(p->mac_addr, mac.data(), 6) == 0) return p;
    return nullptr;
  }

  std::unique_ptr<host::wmi::WmiBringup> wmi;
  uint8_t ep = 0xff;
  uint16_t peer_id = 0;  // the station's id from its peer map (CreatePeerAndLearnId)
  uint32_t rx_buf_size = 2048;

 private:
  bool held_ = false;
};

}  // namespace e2e
