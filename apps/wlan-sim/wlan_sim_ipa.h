// wlan-sim's IP-accelerator offload steps (--ipa), after the HTT steps: the
// accelerator peer of the host (host/ipa) configures its rings, sends
// transmit descriptors on its pipe to completion (across the completion
// ring's end), has frames received into buffers fetched from its buffer ring
// and indicated into its indication ring, suspends and resumes both
// directions, and sets a quota that the received traffic reaches. The
// lower MAC's receive path of the offloaded vdev (the interim) runs on
// "WLAN BE"; the lower-MAC vdevs are the interim test records, taken out
// again at the end.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "hostif/htt/ipa/wdi_ipa.h"
#include "ipa/ipa_peer.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "wal/core/interim_test_vdev.h"
#include "wal/datapath/rx/interim.h"
#include "wmi/wmi_bringup.h"

namespace wlan_sim {
namespace ipa {

constexpr uint32_t kRunMsg = 84;  // a thread message the firmware leaves unused
constexpr uint8_t kApVdev = 0, kStaVdev = 1;
constexpr uint16_t kFirstId = 3000;  // the first MSDU id of the offload's completion slot
inline std::function<void()> g_run;

// Runs `f` on "WLAN BE" and lets the firmware go idle; the message is free
// again afterwards (the message-service steps register it too).
inline void on_be(std::function<void()> f) {
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kRunMsg, nullptr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kRunMsg, [](void*, uint32_t, uint64_t, void*, void*) { g_run(); });
  g_run = std::move(f);
  cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_BE), kRunMsg, 0, 0, nullptr, nullptr);
  sim::wait_idle();
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kRunMsg, nullptr);
}

inline std::string run_steps(host::wmi::WmiBringup& w, const std::function<void(const std::string&)>& line) {
  using host::ipa::OpMsg;
  const uint8_t ep = w.endpoint_of(0x300);
  if (ep == 0xff) return "HTT service 0x300 not connected";
  if (!wdi_ipa_get_view().set_up) return "the offload is not set up";
  static std::unique_ptr<host::ipa::IpaPeer> peer;
  peer = std::make_unique<host::ipa::IpaPeer>(w.ce(), [&w, ep](const host::ipa::Bytes& m) { return w.htc().send(ep, m); });
  const auto ops = [&]() {
    for (int i = 0; i < 4; ++i) {
      w.pump();
      sim::wait_idle();
      while (auto m = w.htc().take(ep)) peer->on_t2h(m->payload);
    }
    return peer->take_ops();
  };
  const auto one_op = [&](const host::ipa::Bytes& req, uint16_t op, OpMsg* out) -> bool {
    if (!peer->send_raw(req)) return false;
    auto r = ops();
    if (r.size() != 1 || r[0].op != op) return false;
    if (out) *out = r[0];
    return true;
  };
  const auto receive = [&](uint8_t vdev, uint32_t n, uint16_t len) {
    std::vector<uint16_t> lens(n, len);
    uint32_t got = 0;
    on_be([&] {
      interim_wal_rx_ipa_refill();
      got = interim_wal_rx_ipa_receive(vdev, lens.data(), n, 0);
    });
    return got;
  };
  const auto refill = [&](uint32_t want) {
    peer->post_rx(1000);
    for (int i = 0; i < 8 && interim_wal_rx_ipa.count < want; ++i) on_be([] { interim_wal_rx_ipa_refill(); });
  };
  wal_soc_interim_vdev_mark(kApVdev, 1);
  wal_soc_interim_vdev_mark(kStaVdev, 1);
  const auto done = [&](std::string err) {
    wal_soc_interim_vdev_mark(kApVdev, 0);
    wal_soc_interim_vdev_mark(kStaVdev, 0);
    return err;
  };

  // The access-point offload on vdev 0, then the rings.
  if (!w.send(host::ipa::build_offload_enable(0, kApVdev, 1))) return done("WMI 0x2e001 not sent");
  w.pump();
  host::ipa::Config c;
  c.tx_entries = 64;
  c.tx_init_idx = 60;
  c.rx_size = 128;
  if (!peer->setup(c) || !peer->configure()) return done("IPA configuration not sent");
  ops();
  if (!wdi_ipa_get_view().configured) return done("IPA configuration refused");
  line("-> IPA offload on vdev 0 (WMI 0x2e001); HTT IPA_CFG: completion ring 64 entries from index 60, receive "
       "rings 128 entries, doorbells and producer index in host memory; copy engine 8 as the memcpy pipe");

  // Transmit across the completion ring's end.
  for (uint16_t i = 0; i < 8; ++i)
    if (!peer->send_tx(kStaVdev, 1000, (uint16_t)(kFirstId + i))) return done("IPA transmit descriptor not sent");
  ops();
  const size_t tx_done = peer->reap_tx().size();
  line("-> IPA TX: 8 descriptors on pipe " + std::to_string(c.tx_pipe) + "; <- " + std::to_string(tx_done) +
       " buffers in the completion ring, doorbell " + std::to_string(peer->tx_doorbell()) + " (wrapped from 60)");
  if (tx_done != 8 || peer->tx_doorbell() != 4) return done("IPA transmit completions");

  // Receive: 3 frames at once, 10 batched until the flush timer.
  refill(64);
  const uint32_t got = receive(kStaVdev, 3, 200) + receive(kStaVdev, 10, 300);
  ops();
  const uint32_t before = peer->rx_doorbell();
  sim::clock_advance_us(2000);
  ops();
  const auto ind = peer->reap_rx();
  line("-> IPA RX: " + std::to_string(interim_wal_rx_ipa.delivered) + " buffers fetched from the buffer ring; " +
       std::to_string(got) + " frames received; <- doorbell " + std::to_string(before) + ", after the flush timer " +
       std::to_string(peer->rx_doorbell()) + ", " + std::to_string(ind.size()) + " indications");
  if (got != 13 || ind.size() != 13 || peer->rx_bad() || peer->rx_doorbell() != 13) return done("IPA receive indications");

  // Suspend and resume both directions.
  if (!one_op(host::ipa::build_op(0), 0, nullptr)) return done("IPA transmit suspend");
  for (uint16_t i = 8; i < 12; ++i) peer->send_tx(kStaVdev, 1000, (uint16_t)(kFirstId + i));
  ops();
  const uint32_t frozen = peer->tx_doorbell();
  if (!one_op(host::ipa::build_op(1), 1, nullptr)) return done("IPA transmit resume");
  const size_t after_resume = peer->reap_tx().size();
  line("-> IPA TX suspend: <- op 0; 4 descriptors complete, doorbell held at " + std::to_string(frozen) +
       "; resume: <- op 1, doorbell " + std::to_string(peer->tx_doorbell()) + ", " + std::to_string(after_resume) +
       " buffers");
  if (frozen != 4 || peer->tx_doorbell() != 8 || after_resume != 4) return done("IPA transmit suspend and resume");
  if (!one_op(host::ipa::build_op(2), 2, nullptr)) return done("IPA receive suspend");
  const uint32_t dropped = 4 - receive(kStaVdev, 4, 100);
  if (!one_op(host::ipa::build_op(3), 3, nullptr)) return done("IPA receive resume");
  line("-> IPA RX suspend: <- op 2 (packet filters cleared); 4 frames not taken while suspended (" +
       std::to_string(dropped) + "); resume: <- op 3 (filters back)");

  // Quota: 6,000,000 non-AP bytes from now.
  OpMsg q;
  if (!one_op(host::ipa::build_set_quota(true, 6000000), 6, &q) || q.payload.size() != 12) return done("IPA set quota");
  uint64_t current = 0;
  std::memcpy(&current, &q.payload[4], 8);
  uint64_t total = 0;
  for (int round = 0; round < 4 && !total; ++round) {
    refill(60);
    if (receive(kStaVdev, 60, 60000) != 60) return done("IPA quota traffic");
    for (const auto& o : ops())
      if (o.op == 7 && o.payload.size() == 8) std::memcpy(&total, o.payload.data(), 8);
    peer->reap_rx();
  }
  line("-> IPA SET_QUOTA 6000000 bytes: <- op 6, current " + std::to_string(current) + " bytes; <- op 7 quota reached at " +
       std::to_string(total) + " bytes");
  if (!total) return done("IPA quota not reached");
  for (const auto& e : w.errors()) return done("host saw: " + e);
  return done("");
}

}  // namespace ipa
}  // namespace wlan_sim
