// wlan-sim's IP-accelerator offload steps (--ipa), after the HTT steps: the
// accelerator peer of the host (host/ipa) configures its rings, sends
// transmit descriptors on its pipe to completion (across the completion
// ring's end), suspends and resumes the transmit direction, suspends and
// resumes the receive direction, receives from a station of the offload's
// access point on the air into its buffers and indication ring, sets a
// quota and sees it reached (op 7): the quota is checked once per 5000000
// bytes received on a vdev other than the access point, so the offload's
// station vdev, up on an access point of its own, receives that much from it
// on the air (in virtual time). The offload's access point and the station
// its descriptors name are vdevs the host creates over WMI and deletes at
// the end.
#pragma once
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/wlan-sim/wlan_sim_peer.h"
#include "core/sim_core.h"
#include "core/sim_intr.h"
#include "htt/htt_host.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_ast.h"
#include "hw/sim_mac_recv.h"
#include "ieee80211/air_peer.h"
#include "ipa/ipa_peer.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_vdev.h"

namespace wlan_sim {
namespace ipa {

constexpr uint8_t kApVdev = 0, kStaVdev = 1;  // the offload's access point and a station
constexpr uint16_t kFirstId = 3000;  // the first MSDU id of the offload's completion slot
// The accelerator's transmit pipe once its steps configured it (0xff before):
// what the host writes there are transmit descriptors, not HTC messages.
inline uint32_t g_tx_pipe = 0xff;

// Creates `mac` as a peer of `vdev`, waits for its HTT map and associates it
// authorised with HT rates; "" or what failed, after `what`.
inline std::string associate_ht_peer(host::wmi::WmiBringup& w, uint32_t vdev, const uint8_t mac[6],
                                     const std::string& what) {
  using namespace wmi_host;
  if (!peer_cmd_quiet(w, build_peer_create(vdev, mac, kPeerSelf))) return what + ": peer create not sent";
  if (htt_peer_maps(w, mac, true, [](const std::string&) {}) != 1) return what + ": no HTT peer map";
  PeerAssoc a;
  a.vdev = vdev;
  std::memcpy(a.mac, mac, 6);
  a.aid = 1;
  a.flags = 0x1 | 0x1000;  // authorised, HT
  a.nss = 1;
  a.legacy_rates = {2, 4, 11, 22, 12, 18, 24, 36, 48, 72, 96, 108};
  a.ht_rates = {0, 1, 2, 3, 4, 5, 6, 7};
  auto conf = peer_cmd_event(w, build_peer_assoc(a), wmi_host::WMI_PEER_ASSOC_CONF_EVENTID);
  auto c = conf ? parse_peer_assoc_conf(*conf) : std::nullopt;
  if (!c || c->status != 0) return what + ": the association was not confirmed";
  return "";
}

// The offload's access point started and up with an associated station,
// which sends from the air of MAC 0. The remote receive ring's first refill
// took the host's buffers (the host's ring was set up before the
// accelerator's), so the first frames reach the host over HTT; every entry
// they free takes one of the accelerator's buffers, and the frames received
// into those are indicated into the accelerator's indication ring instead.
inline std::string rx_steps(host::wmi::WmiBringup& w, host::ipa::IpaPeer& ipa, uint8_t ep, const uint8_t ap_mac[6],
                            const std::function<void(const std::string&)>& line) {
  using namespace wmi_host;
  namespace air = host::air;
  namespace mac = sim::hw::mac;
  const uint8_t sta[6] = {0x02, 0x0a, 0, 0, 0x30, 2};
  VdevStart start;
  start.ssid = "wlan-sim-ipa";
  start.chan.mhz = start.chan.band_center1 = 2412;
  start.chan.info = host_legacy_phy_mode(start.chan.mhz);
  if (!w.send(build_vdev_start(kApVdev, start))) return "IPA receive: vdev start not sent";
  auto started = w.wait_event(wmi_host::WMI_VDEV_START_RESP_EVENTID);
  auto r = started ? parse_vdev_start_resp(*started) : std::nullopt;
  if (!r || r->vdev_id != kApVdev || r->refused()) return "IPA receive: the access point did not start";
  if (!peer_cmd_quiet(w, build_vdev_up(kApVdev, 0, ap_mac))) return "IPA receive: vdev up not sent";
  if (std::string e = associate_ht_peer(w, kApVdev, sta, "IPA receive: the station"); !e.empty()) return e;
  const mac::ast::Lookup l = mac::ast::lookup(0, sta);
  if (!l.found) return "IPA receive: the MAC's address search finds no entry for the station";
  line("-> WMI VDEV_START and VDEV_UP vdev 0, PEER_CREATE and PEER_ASSOC station " + rx_mac_str(sta) +
       " (authorised, HT)");

  // The accelerator posts its buffers; then the station sends one frame at
  // a time, each taken by the firmware before the next, until every posted
  // buffer came back indicated (the ring holds the host's buffers again for
  // the steps that follow).
  constexpr uint32_t kPosted = 16;
  const uint32_t posted = ipa.post_rx(kPosted);
  const uint32_t ring2 = mac::ring_view(0, 2).size;
  air::Addr bss, from;
  std::copy(ap_mac, ap_mac + 6, bss.begin());
  std::copy(sta, sta + 6, from.begin());
  air::Peer station;
  station.ast_index = l.index;
  uint32_t to_host = 0, to_ipa = 0, whole = 0;
  uint16_t sent = 0;
  mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  for (uint16_t sn = 0; sn < 2 * ring2 + posted && to_ipa < posted; ++sn, ++sent) {
    const std::vector<uint8_t> f = air::data(bss, from, bss, true, 3, {air::llc(0x0800, 300, (uint8_t)sn)}, sn);
    if (!station.send(f, 2)) {
      mac::set_irq_handler(nullptr);
      return "IPA receive: the MAC refused frame " + std::to_string(sn);
    }
    for (int round = 0; round < 4; ++round) {
      sim::wait_idle();
      w.pump();
      while (auto m = w.htc().take(ep)) {
        if (auto ind = htt_host::parse_rx_ind(m->payload))
          to_host += (uint32_t)ind->msdus.size();
        else
          ipa.on_t2h(m->payload);
      }
    }
    for (const auto& i : ipa.reap_rx()) {
      ++to_ipa;
      const uint8_t* b = w.ce().virt(i.addr);
      whole += b && i.len == f.size() && std::memcmp(b, f.data(), f.size()) == 0 && i.vdev == kApVdev;
    }
  }
  mac::set_irq_handler(nullptr);
  line("<- IPA RX: the station's " + std::to_string(sent) + " frames: " + std::to_string(to_host) +
       " into the host's buffers the ring held, indicated over HTT; " + std::to_string(to_ipa) +
       " into the accelerator's " + std::to_string(posted) + " posted buffers, each whole in its indication ring on vdev 0");
  if (to_host + to_ipa != sent || to_ipa != posted || whole != to_ipa || ipa.rx_bad())
    return "IPA receive: frames did not reach the owner of their buffer, whole and once";
  auto del = peer_cmd_event(w, build_peer_delete(kApVdev, sta), wmi_host::WMI_PEER_DELETE_RESP_EVENTID);
  if (!del) return "IPA receive: peer delete not answered";
  htt_peer_maps(w, sta, false, [](const std::string&) {});
  if (!peer_cmd_quiet(w, build_vdev_down(kApVdev))) return "IPA receive: vdev down not sent";
  if (!w.send(build_vdev_stop(kApVdev)) || !w.wait_event(wmi_host::WMI_VDEV_STOPPED_EVENTID))
    return "IPA receive: the access point did not stop";
  return "";
}

// The quota reached (op 7): the offload's station vdev, started and up on a
// BSS peer of its own, receives from that access point on the air into the
// accelerator's buffers (each buffer posted again once indicated) until op 7
// arrives. The firmware checks the quota once the bytes received on vdevs
// other than the offload's access point pass 5000000 (a running sum,
// restarted at each check), and reports the total it compared with the
// threshold (the quota plus op 6's current count): the bytes received on
// those vdevs plus the bytes the station vdev transmitted, none here (the
// accelerator's transmit descriptors on it, which op 6's count holds, were
// discarded before it started).
inline std::string quota_steps(host::wmi::WmiBringup& w, host::ipa::IpaPeer& ipa, uint8_t ep, const uint8_t sta_mac[6],
                               uint64_t threshold, const std::function<void(const std::string&)>& line) {
  using namespace wmi_host;
  namespace air = host::air;
  namespace mac = sim::hw::mac;
  constexpr uint64_t kQuotaStep = 5000000;  // the firmware's check interval, in received bytes
  constexpr uint32_t kBody = 1400;          // bytes after the LLC/SNAP header of each MSDU
  constexpr uint32_t kMaxFrames = 8000;     // a bound well past the check
  const uint8_t bssid[6] = {0x02, 0x0a, 0, 0, 0x30, 9};
  VdevStart start;
  start.ssid = "wlan-sim-ipa-bss";
  start.chan.mhz = start.chan.band_center1 = 2412;
  start.chan.info = host_legacy_phy_mode(start.chan.mhz);
  if (!w.send(build_vdev_start(kStaVdev, start))) return "IPA quota: station start not sent";
  auto started = w.wait_event(wmi_host::WMI_VDEV_START_RESP_EVENTID);
  auto r = started ? parse_vdev_start_resp(*started) : std::nullopt;
  if (!r || r->vdev_id != kStaVdev || r->refused()) return "IPA quota: the station did not start";
  if (std::string e = associate_ht_peer(w, kStaVdev, bssid, "IPA quota: the BSS peer"); !e.empty()) return e;
  if (!peer_cmd_quiet(w, build_vdev_up(kStaVdev, 1, bssid))) return "IPA quota: station up not sent";
  const mac::ast::Lookup l = mac::ast::lookup(0, bssid);
  if (!l.found) return "IPA quota: the MAC's address search finds no entry for the access point";
  line("-> WMI VDEV_START vdev 1 (station), PEER_CREATE and PEER_ASSOC its access point " + rx_mac_str(bssid) +
       ", VDEV_UP vdev 1");

  // The access point sends to the station from the distribution system; the
  // accelerator keeps 16 buffers posted (each indicated one posted again):
  // the firmware takes no indication while the buffers it fetched and has
  // not indicated yet would leave its indication ring no room.
  air::Addr ra, ta;
  std::copy(sta_mac, sta_mac + 6, ra.begin());
  std::copy(bssid, bssid + 6, ta.begin());
  air::Peer access_point;
  access_point.ast_index = l.index;
  constexpr uint32_t kPosted = 16;
  ipa.post_rx(kPosted);
  uint64_t received = 0, last_len = 0, reported = 0;
  uint32_t frames = 0, to_host = 0, to_ipa = 0, drained = 0, others = 0;
  bool reached = false;
  std::string failure;
  mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  // After op 7 the frames go on without new buffers until each posted one
  // came back indicated: the ring holds the host's buffers again for the
  // steps that follow.
  for (; frames < kMaxFrames && (!reached || ipa.rx_posted()); ++frames) {
    std::vector<uint8_t> f = air::data(ra, ta, ta, true, 3, {air::llc(0x0800, kBody, (uint8_t)frames)},
                                       (uint16_t)(frames & 0xfff));
    f[1] |= 0x02;  // from the DS
    if (!access_point.send(f, 2)) {
      failure = "IPA quota: the MAC refused frame " + std::to_string(frames);
      break;
    }
    for (int round = 0; round < 2; ++round) {
      sim::wait_idle();
      w.pump();
      while (auto m = w.htc().take(ep)) {
        if (auto ind = htt_host::parse_rx_ind(m->payload))
          to_host += (uint32_t)ind->msdus.size();
        else
          ipa.on_t2h(m->payload);
      }
    }
    const auto got = ipa.reap_rx();
    for (const auto& i : got) {
      if (i.vdev != kStaVdev) {
        ++others;
        continue;
      }
      if (reached) {
        ++drained;
        continue;
      }
      ++to_ipa;
      received += i.len;
      last_len = i.len;
    }
    if (!reached) ipa.post_rx((uint32_t)got.size());
    for (const host::ipa::OpMsg& op : ipa.take_ops()) {
      if (op.op != 7 || op.payload.size() != 8) {
        failure = "IPA quota: op " + std::to_string(op.op) + " while the station received";
        break;
      }
      std::memcpy(&reported, op.payload.data(), 8);
      reached = true;
    }
    if (!failure.empty()) break;
  }
  mac::set_irq_handler(nullptr);
  // The host read the frames it was told of and posts their buffers again
  // for the steps that follow (while its ring still held buffers, the
  // firmware's refills took them as well as the accelerator's).
  htt_host_repost(w, to_host);
  if (!failure.empty()) return failure;
  line("<- IPA quota reached (op 7): " + std::to_string(reported) + " bytes, after the station vdev received " +
       std::to_string(received) + " bytes in " + std::to_string(to_ipa) + " frames into the accelerator's buffers (" +
       std::to_string(to_host) + " more into the host's buffers), threshold " + std::to_string(threshold) + "; " +
       std::to_string(drained) + " more frames took the accelerator's last posted buffers");
  if (!reached) return "IPA quota: no op 7 after " + std::to_string(frames) + " frames";
  // The check ran on the frame that took the received sum past the step,
  // and reports the bytes received (the station transmitted none).
  if (others || received <= kQuotaStep || received - last_len > kQuotaStep || reported != received ||
      reported < threshold)
    return "IPA quota: op 7 does not carry the bytes received past the check";

  auto del = peer_cmd_event(w, build_peer_delete(kStaVdev, bssid), wmi_host::WMI_PEER_DELETE_RESP_EVENTID);
  if (!del) return "IPA quota: BSS peer delete not answered";
  htt_peer_maps(w, bssid, false, [](const std::string&) {});
  if (!peer_cmd_quiet(w, build_vdev_down(kStaVdev))) return "IPA quota: station down not sent";
  if (!w.send(build_vdev_stop(kStaVdev)) || !w.wait_event(wmi_host::WMI_VDEV_STOPPED_EVENTID))
    return "IPA quota: the station did not stop";
  return "";
}

inline std::string run_steps(host::wmi::WmiBringup& w, const std::function<void(const std::string&)>& line) {
  using host::ipa::OpMsg;
  const uint8_t ep = w.endpoint_of(0x300);
  if (ep == 0xff) return "HTT service 0x300 not connected";
  static std::unique_ptr<host::ipa::IpaPeer> peer;
  peer = std::make_unique<host::ipa::IpaPeer>(w.ce(), [&w, ep](const host::ipa::Bytes& m) { return w.htc().send(ep, m); });
  // Discarded transmit frames complete in a batch when the completion's
  // delivery timer runs (2 ms after the first): the clock moves past it.
  const auto ops = [&]() {
    for (int i = 0; i < 4; ++i) {
      w.pump();
      sim::wait_idle();
      if (i == 0) {
        sim::clock_advance_us(2000);
        sim::wait_idle();
      }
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
  // The vdevs the descriptors name, then the access-point offload on vdev 0
  // and the rings.
  const uint8_t ap_mac[6] = {0x02, 0x0a, 0, 0, 0x30, 0}, sta_mac[6] = {0x02, 0x0a, 0, 0, 0x30, 1};
  if (!w.send(wmi_host::build_vdev_create(kApVdev, wmi_host::kVdevAp, 0, ap_mac)) ||
      !w.send(wmi_host::build_vdev_create(kStaVdev, wmi_host::kVdevSta, 0, sta_mac)))
    return "vdev create: no credit";
  w.pump();
  (void)w.take_events();
  line("-> WMI VDEV_CREATE vdev 0 (access point) and vdev 1 (station) for the offload");
  if (!w.send(host::ipa::build_offload_enable(0, kApVdev, 1))) return "WMI 0x2e001 not sent";
  w.pump();
  host::ipa::Config c;
  c.tx_entries = 64;
  c.tx_init_idx = 60;
  c.rx_size = 128;
  if (!peer->setup(c) || !peer->configure()) return "IPA configuration not sent";
  g_tx_pipe = c.tx_pipe;
  ops();
  line("-> IPA offload on vdev 0 (WMI 0x2e001); HTT IPA_CFG: completion ring 64 entries from index 60, receive "
       "rings 128 entries, doorbells and producer index in host memory; copy engine 8 as the memcpy pipe");

  // Transmit across the completion ring's end.
  for (uint16_t i = 0; i < 8; ++i)
    if (!peer->send_tx(kStaVdev, 1000, (uint16_t)(kFirstId + i))) return "IPA transmit descriptor not sent";
  ops();
  const size_t tx_done = peer->reap_tx().size();
  line("-> IPA TX: 8 descriptors on pipe " + std::to_string(c.tx_pipe) + "; <- " + std::to_string(tx_done) +
       " buffers in the completion ring, doorbell " + std::to_string(peer->tx_doorbell()) + " (wrapped from 60)");
  if (tx_done != 8 || peer->tx_doorbell() != 4) return "IPA transmit completions";

  // Suspend and resume both directions.
  if (!one_op(host::ipa::build_op(0), 0, nullptr)) return "IPA transmit suspend";
  for (uint16_t i = 8; i < 12; ++i) peer->send_tx(kStaVdev, 1000, (uint16_t)(kFirstId + i));
  ops();
  const uint32_t frozen = peer->tx_doorbell();
  if (!one_op(host::ipa::build_op(1), 1, nullptr)) return "IPA transmit resume";
  const size_t after_resume = peer->reap_tx().size();
  line("-> IPA TX suspend: <- op 0; 4 descriptors complete, doorbell held at " + std::to_string(frozen) +
       "; resume: <- op 1, doorbell " + std::to_string(peer->tx_doorbell()) + ", " + std::to_string(after_resume) +
       " buffers");
  if (frozen != 4 || peer->tx_doorbell() != 8 || after_resume != 4) return "IPA transmit suspend and resume";
  if (!one_op(host::ipa::build_op(2), 2, nullptr)) return "IPA receive suspend";
  if (!one_op(host::ipa::build_op(3), 3, nullptr)) return "IPA receive resume";
  line("-> IPA RX suspend: <- op 2 (packet filters cleared); resume: <- op 3 (filters back)");

  if (std::string err = rx_steps(w, *peer, ep, ap_mac, line); !err.empty()) return err;

  // Quota: 4,000,000 non-AP bytes from now, reached by the first check.
  constexpr uint64_t kQuota = 4000000;
  OpMsg q;
  if (!one_op(host::ipa::build_set_quota(true, kQuota), 6, &q) || q.payload.size() != 12) return "IPA set quota";
  uint64_t current = 0;
  std::memcpy(&current, &q.payload[4], 8);
  line("-> IPA SET_QUOTA " + std::to_string(kQuota) + " bytes: <- op 6, current " + std::to_string(current) + " bytes");
  if (std::string err = quota_steps(w, *peer, ep, sta_mac, current + kQuota, line); !err.empty()) return err;
  for (uint8_t v : {kStaVdev, kApVdev}) {
    if (!w.send(wmi_host::build_vdev_delete(v))) return "vdev delete: no credit";
    auto e = w.wait_event(wmi_host::WMI_VDEV_DELETE_RESP_EVENTID);
    if (!e || wmi_host::parse_vdev_delete_resp(*e) != v) return "vdev " + std::to_string(v) + " delete: no 0x5006";
  }
  line("-- the offload's vdevs 1 and 0 deleted");
  for (const auto& e : w.errors()) return "host saw: " + e;
  return "";
}

}  // namespace ipa
}  // namespace wlan_sim
