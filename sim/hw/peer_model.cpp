// The peer station on the modelled air (see sim_peer.h): what the other
// end of a link holds per TID as recipient and originator, its answers to
// the MPDUs the MAC puts on the air (ACK, BlockAck, ADDBA response), its own
// data to the device through the MAC's receive, and its faults.
//
// Protocol flow, device to peer: the MAC model hands every PPDU it takes
// from the scheduler to detail::on_ppdu before it writes the status. The
// peer picks the MPDUs addressed to it, loses those its faults say, runs
// each through its recipient state (duplicate cache or reorder buffer and
// scoreboard), takes management and control frames (ADDBA request and
// response, DELBA, BAR) and answers: an ACK for a single frame outside an
// agreement, a BlockAck from its scoreboard for QoS data under an agreement
// or a BAR. The answer becomes the transmit status. Peer to device: send()
// queues MSDUs; the first of a TID without an agreement sends an ADDBA
// request; the device's ADDBA response (an MPDU of a later PPDU) opens the
// agreement and the queue goes out as A-MPDUs through rx_receive.
#include "hw/sim_peer.h"

#include <array>
#include <cstring>
#include <deque>
#include <map>

#include "core/sim_core.h"
#include "hw/hw_internal.h"
#include "hw/sim_mac_ast.h"
#include "hw/sim_mac_recv.h"
#include "hw/sim_mac_sched.h"

namespace sim::hw::peer {
namespace {

constexpr uint32_t kTids = 16, kSeqMod = 4096, kScoreSize = 64, kHalfSeq = 2048;
// Frame control, first byte: type and subtype.
constexpr uint8_t kFcQosData = 0x88, kFcAction = 0xd0, kFcAck = 0xd4, kFcBlockAck = 0x94,
                  kFcBar = 0x84;
constexpr uint8_t kFc1ToDs = 0x01, kFc1Retry = 0x08;
constexpr uint8_t kCatBlockAck = 3, kActAddbaReq = 0, kActAddbaResp = 1, kActDelba = 2;
constexpr uint16_t kStatusSuccess = 0, kStatusDeclined = 37;
constexpr uint16_t kBaCtrlCompressed = 0x0004;
constexpr uint8_t kQosAmsdu = 0x80;
constexpr size_t kQosHdr = 26;  // a QoS data header without the fourth address
// Attention bits of the MAC's receive status (as the receive model reads them).
constexpr uint32_t kAttnFirstMpdu = 1u << 0, kAttnNonQos = 1u << 6, kAttnMgmt = 1u << 8, kAttnDirected = 1u << 25;
constexpr uint32_t kMgmtRing = 1;
constexpr uint32_t kLegacySig = 4u << 24 | 9u;  // a legacy OFDM PPDU at 24 Mb/s (L-SIG rate 9)

using Addr = std::array<uint8_t, 6>;

uint16_t seq_sub(uint16_t a, uint16_t b) { return (uint16_t)((a + kSeqMod - b) % kSeqMod); }
uint16_t seq_add(uint16_t a, uint32_t n) { return (uint16_t)((a + n) % kSeqMod); }
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
void put16(Bytes& f, uint16_t v) {
  f.push_back((uint8_t)v);
  f.push_back((uint8_t)(v >> 8));
}
void put_addr(Bytes& f, const Addr& a) { f.insert(f.end(), a.begin(), a.end()); }

struct RxState {
  RxTid v;
  bool have_last = false;
  uint16_t last_seq = 0;                // the duplicate cache outside an agreement
  std::map<uint16_t, std::pair<Bytes, bool>> buffer;  // the reorder buffer: SN -> (MPDU body, A-MSDU)
  std::vector<Bytes> delivered;
};
struct TxState {
  TxTid v;
  uint8_t token = 0;
  // MPDUs waiting, with their seq below: the QoS data header's room
  // (kQosHdr bytes, written when the MPDU goes out), then the body (MSDU
  // or A-MSDU).
  std::deque<Bytes> queue;
  std::deque<uint16_t> seqs;
  std::deque<bool> retry;
  std::deque<bool> amsdu;               // the body is an A-MSDU's subframes
  Addr da{}, sa{};
};
struct Peer {
  bool on = false;
  Addr addr{}, device{};
  Settings settings;
  Faults faults;
  uint32_t mpdu_pos = 0, answer_pos = 0;
  Counters c;
  RxState rx[kTids];
  TxState tx[kTids];
  bool hole = false;
  uint32_t hole_tid = 0;
  uint16_t hole_seq = 0;
  Bytes hole_body;
  bool hole_amsdu = false, hole_taken = false;
  uint16_t mgmt_seq = 0;
  uint8_t next_token = 1;
};
struct Model {
  Peer peer[2];
  uint64_t ppdu_loss[2] = {};
  uint32_t ppdu_pos[2] = {};
};
Model& model() {
  static auto* m = new Model();
  return *m;
}
std::unique_lock<hw::detail::BusLock> locked() { return std::unique_lock<hw::detail::BusLock>(hw::detail::lock()); }
bool bit(uint64_t pattern, uint32_t& pos) { return pattern && (pattern >> (pos++ % 64) & 1); }

// Puts one of the peer's frames into the MAC's receive (ring `ring`): what
// the MAC derives from the air is set as the receive model expects it.
bool to_device(uint32_t mac, Peer& p, const Bytes& f, uint32_t ring, bool first_of_ppdu,
               const std::vector<Bytes>* msdus = nullptr) {
  mac::sched::air_send_peer(mac, f, {kLegacySig | (uint32_t)(f.size() & 0xfff) << 5, 0x80, false, first_of_ppdu});
  mac::RxMsdu m;
  m.ring = ring;
  const uint8_t type = f[0] >> 2 & 3;
  m.attn = (first_of_ppdu ? kAttnFirstMpdu : 0) | kAttnDirected;
  if (type == 0) m.attn |= kAttnMgmt | kAttnNonQos;
  if (type == 2 && !(f[0] & 0x80)) m.attn |= kAttnNonQos;
  if (type == 2 && (f[0] & 0x80)) m.tid = f[24] & 0xf;
  m.seq = (uint32_t)le16(&f[22]) >> 4;
  m.sig[5] = kLegacySig | (uint32_t)(f.size() & 0xfff) << 5;
  const mac::ast::Lookup l = mac::ast::lookup(mac, p.addr.data());
  if (l.found) m.peer_idx = l.index;
  if (!msdus || msdus->size() < 2) return mac::rx_receive(mac, m, f.data(), (uint32_t)f.size());
  // An A-MSDU as the MAC splits it: the header with the first MSDU, then
  // one record per further MSDU.
  for (size_t i = 0; i < msdus->size(); ++i) {
    Bytes part;
    if (i == 0) part.assign(f.begin(), f.begin() + 26);
    part.insert(part.end(), (*msdus)[i].begin(), (*msdus)[i].end());
    m.first_msdu = i == 0;
    m.last_msdu = i + 1 == msdus->size();
    if (!mac::rx_receive(mac, m, part.data(), (uint32_t)part.size())) return false;
    m.attn &= ~kAttnFirstMpdu;
  }
  return true;
}

// A management action frame from the peer to the device.
Bytes action(Peer& p, std::initializer_list<uint8_t> body) {
  Bytes f = {kFcAction, 0, 0, 0};
  put_addr(f, p.device);
  put_addr(f, p.addr);
  put_addr(f, p.device);
  put16(f, (uint16_t)(p.mgmt_seq << 4));
  p.mgmt_seq = seq_add(p.mgmt_seq, 1);
  f.insert(f.end(), body);
  return f;
}

// Delivers the MPDU body of `seq` to the upper layer: an A-MSDU's MSDUs
// one by one (its subframe headers dropped).
void deliver(Peer& p, RxState& r, Bytes&& body, bool amsdu) {
  if (!amsdu) {
    r.delivered.push_back(std::move(body));
    ++p.c.msdus_delivered;
    return;
  }
  for (size_t off = 0; off + 14 <= body.size();) {
    const size_t len = (size_t)(body[off + 12] << 8 | body[off + 13]);
    if (off + 14 + len > body.size()) break;
    r.delivered.emplace_back(body.begin() + (long)(off + 14), body.begin() + (long)(off + 14 + len));
    ++p.c.msdus_delivered;
    off += (14 + len + 3) & ~size_t{3};
  }
}

// Moves the reorder window start to `ws`, delivering what falls below it
// in order (holes skipped), then what follows in sequence.
void move_window(Peer& p, RxState& r, uint16_t ws) {
  while (r.v.win_start != ws) {
    auto it = r.buffer.find(r.v.win_start);
    if (it != r.buffer.end()) {
      deliver(p, r, std::move(it->second.first), it->second.second);
      r.buffer.erase(it);
    } else {
      ++p.c.holes_skipped;
    }
    r.v.win_start = seq_add(r.v.win_start, 1);
  }
  for (auto it = r.buffer.find(r.v.win_start); it != r.buffer.end(); it = r.buffer.find(r.v.win_start)) {
    deliver(p, r, std::move(it->second.first), it->second.second);
    r.buffer.erase(it);
    r.v.win_start = seq_add(r.v.win_start, 1);
  }
  r.v.held = (uint32_t)r.buffer.size();
}

// The scoreboard records `seq`: beyond its end it moves (WinEndR = SN).
void score(RxState& r, uint16_t seq) {
  uint16_t d = seq_sub(seq, r.v.score_start);
  if (d >= kHalfSeq) return;  // older than the scoreboard
  if (d >= kScoreSize) {
    const uint16_t shift = (uint16_t)(d - kScoreSize + 1);
    r.v.score = shift >= 64 ? 0 : r.v.score >> shift;
    r.v.score_start = seq_add(r.v.score_start, shift);
    d = kScoreSize - 1;
  }
  r.v.score |= 1ull << d;
}

// One QoS (or non-QoS) data MPDU for the peer.
void on_data(Peer& p, const Bytes& f) {
  const bool qos = (f[0] & 0xf0) == 0x80;
  const size_t hdr = qos ? 26 : 24;
  if (f.size() < hdr) return;
  const uint32_t tid = qos ? f[24] & 0xf : 0;
  const bool amsdu = qos && (f[24] & kQosAmsdu);
  const bool retry = f[1] & kFc1Retry;
  const uint16_t seq = (uint16_t)(le16(&f[22]) >> 4);
  const bool protected_frame = f[1] & 0x40;
  const size_t body_off = hdr + (protected_frame ? 8 : 0);
  auto body = [&] { return Bytes(f.begin() + (long)std::min(body_off, f.size()), f.end()); };
  RxState& r = p.rx[tid];
  if (!r.v.agreement) {
    if (retry && r.have_last && r.last_seq == seq) {
      ++p.c.duplicates;
      return;
    }
    r.have_last = true;
    r.last_seq = seq;
    deliver(p, r, body(), amsdu);
    return;
  }
  score(r, seq);
  const uint16_t d = seq_sub(seq, r.v.win_start);
  if (d >= kHalfSeq) {  // before the window: delivered already
    ++p.c.duplicates;
    return;
  }
  if (d == 0 && r.buffer.empty()) {
    // In order with nothing held: it goes up at once, as the reorder
    // buffer would release it.
    deliver(p, r, body(), amsdu);
    r.v.win_start = seq_add(r.v.win_start, 1);
    r.v.held = 0;
    return;
  }
  if (d >= r.v.win_size) move_window(p, r, seq_add(seq, kSeqMod - r.v.win_size + 1));
  if (r.buffer.count(seq)) {
    ++p.c.duplicates;
    return;
  }
  r.buffer.emplace(seq, std::make_pair(body(), amsdu));
  move_window(p, r, r.v.win_start);
}

// Opens (or refuses) the recipient agreement an ADDBA request asks for.
void on_addba_req(uint32_t mac, Peer& p, const Bytes& f) {
  if (f.size() < 24 + 9) return;
  const uint8_t* b = &f[24];
  ++p.c.addba_requests;
  const uint8_t token = b[2];
  const uint16_t params = le16(b + 3), ssc = le16(b + 7);
  const uint32_t tid = params >> 2 & 0xf;
  const uint16_t asked = params >> 6;
  const uint16_t buffer = std::min<uint16_t>(asked ? asked : p.settings.ba_buffer, p.settings.ba_buffer);
  const bool amsdu = (params & 1) && p.settings.amsdu;
  const uint16_t status = p.settings.refuse_addba ? kStatusDeclined : kStatusSuccess;
  const uint16_t rparams = (uint16_t)((amsdu ? 1 : 0) | (params & 2) | tid << 2 | buffer << 6);
  if (status == kStatusSuccess) {
    RxState& r = p.rx[tid];
    r.v.agreement = true;
    r.v.win_size = std::max<uint16_t>(buffer, 1);
    r.v.win_start = r.v.score_start = (uint16_t)(ssc >> 4);
    r.v.score = 0;
    r.buffer.clear();
    r.v.held = 0;
  } else {
    ++p.c.addba_refused;
  }
  const Bytes resp = action(p, {kCatBlockAck, kActAddbaResp, token, (uint8_t)status, (uint8_t)(status >> 8),
                                (uint8_t)rparams, (uint8_t)(rparams >> 8), (uint8_t)p.settings.ba_timeout,
                                (uint8_t)(p.settings.ba_timeout >> 8)});
  to_device(mac, p, resp, kMgmtRing, true);
}

uint32_t pump_locked(uint32_t mac, Peer& p);

void on_action(uint32_t mac, Peer& p, const Bytes& f) {
  if (f.size() < 26 || f[24] != kCatBlockAck) return;
  const uint8_t* b = &f[24];
  if (b[1] == kActAddbaReq) {
    on_addba_req(mac, p, f);
  } else if (b[1] == kActAddbaResp && f.size() >= 24 + 9) {
    const uint16_t status = le16(b + 3), params = le16(b + 5);
    TxState& t = p.tx[params >> 2 & 0xf];
    if (!t.v.requested || b[2] != t.token) return;
    t.v.status = status;
    t.v.agreement = status == kStatusSuccess;
    t.v.buffer = t.v.agreement ? (uint16_t)(params >> 6) : 0;
    pump_locked(mac, p);
  } else if (b[1] == kActDelba && f.size() >= 24 + 6) {
    ++p.c.delbas;
    const uint16_t params = le16(b + 2);
    const uint32_t tid = params >> 12 & 0xf;
    if (params & 0x0800) {
      // The device ends its agreement: what the reorder buffer holds goes up.
      RxState& r = p.rx[tid];
      if (!r.buffer.empty()) move_window(p, r, seq_add(r.buffer.rbegin()->first, 1));
      r.v.agreement = false;
      r.have_last = false;
    } else {
      p.tx[tid].v.agreement = false;
      p.tx[tid].v.requested = false;
    }
  }
}

Bytes block_ack(const Peer& p, uint32_t tid, const RxState& r) {
  Bytes f = {kFcBlockAck, 0, 0, 0};
  put_addr(f, p.device);
  put_addr(f, p.addr);
  put16(f, (uint16_t)(kBaCtrlCompressed | tid << 12));
  put16(f, (uint16_t)(r.v.score_start << 4));
  for (int i = 0; i < 8; ++i) f.push_back((uint8_t)(r.v.score >> (8 * i)));
  return f;
}

// Sends the queued MPDUs of TID `tid`: single MPDUs without an agreement,
// A-MPDUs under one. Stops at the first frame the MAC refuses (kept as a
// retry).
uint32_t pump_tid(uint32_t mac, Peer& p, uint32_t tid) {
  TxState& t = p.tx[tid];
  uint32_t sent = 0;
  while (!t.queue.empty()) {
    const uint32_t burst = t.v.agreement ? std::max<uint32_t>(1, std::min<uint32_t>(p.settings.ampdu, t.v.buffer)) : 1;
    uint32_t in_ppdu = 0;
    bool refused = false;
    while (in_ppdu < burst && !t.queue.empty()) {
      const uint16_t seq = t.seqs.front();
      Bytes f = std::move(t.queue.front());
      const bool retry = t.retry.front(), amsdu = t.amsdu.front();
      t.queue.pop_front();
      t.seqs.pop_front();
      t.retry.pop_front();
      t.amsdu.pop_front();
      if (p.hole && !p.hole_taken && p.hole_tid == tid && p.hole_seq == seq) {
        p.hole_body = std::move(f);
        p.hole_amsdu = amsdu;
        p.hole_taken = true;
        continue;
      }
      // The header into the MPDU's room in front of its body.
      uint8_t* h = f.data();
      h[0] = kFcQosData;
      h[1] = (uint8_t)(kFc1ToDs | (retry ? kFc1Retry : 0));
      h[2] = h[3] = 0;
      std::memcpy(h + 4, p.device.data(), 6);
      std::memcpy(h + 10, p.addr.data(), 6);
      std::memcpy(h + 16, t.da.data(), 6);
      h[22] = (uint8_t)(seq << 4);
      h[23] = (uint8_t)(seq >> 4);
      h[24] = (uint8_t)(tid | (amsdu ? kQosAmsdu : 0));
      h[25] = 0;
      std::vector<Bytes> parts;
      if (amsdu)
        for (size_t off = kQosHdr; off + 14 <= f.size();) {
          const size_t len = (size_t)(f[off + 12] << 8 | f[off + 13]);
          if (off + 14 + len > f.size()) break;
          parts.emplace_back(f.begin() + (long)(off + 14), f.begin() + (long)(off + 14 + len));
          off += (14 + len + 3) & ~size_t{3};
        }
      if (!to_device(mac, p, f, p.settings.data_ring, in_ppdu == 0, amsdu ? &parts : nullptr)) {
        // Kept for a retry.
        t.queue.push_front(std::move(f));
        t.seqs.push_front(seq);
        t.retry.push_front(true);
        t.amsdu.push_front(amsdu);
        ++p.c.refused_by_mac;
        refused = true;
        break;
      }
      if (retry) ++p.c.retries_sent;
      ++p.c.mpdus_sent;
      ++in_ppdu;
      ++sent;
    }
    if (in_ppdu) ++p.c.ppdus_sent;
    if (in_ppdu > 1) ++p.c.ampdus_sent;
    if (refused) break;
  }
  t.v.queued = (uint32_t)t.queue.size();
  return sent;
}

uint32_t pump_locked(uint32_t mac, Peer& p) {
  uint32_t sent = 0;
  for (uint32_t tid = 0; tid < kTids; ++tid) {
    TxState& t = p.tx[tid];
    if (t.queue.empty()) continue;
    if (!t.v.requested) {
      // Its own agreement first: an ADDBA request for the TID (immediate
      // policy, its buffer size, A-MSDU when it sends them).
      t.v.requested = true;
      t.token = p.next_token++;
      const uint16_t params = (uint16_t)((p.settings.amsdu ? 1 : 0) | 2 | tid << 2 | p.settings.ba_buffer << 6);
      const uint16_t ssc = (uint16_t)(t.seqs.front() << 4);
      to_device(mac, p, action(p, {kCatBlockAck, kActAddbaReq, t.token, (uint8_t)params, (uint8_t)(params >> 8), 0, 0,
                                   (uint8_t)ssc, (uint8_t)(ssc >> 8)}),
                kMgmtRing, true);
      continue;
    }
    // Waiting for the response (status 0 and no agreement yet); after a
    // refusal it sends without an agreement.
    if (!t.v.agreement && !t.v.status) continue;
    sent += pump_tid(mac, p, tid);
  }
  return sent;
}

}  // namespace

void attach(uint32_t mac, const uint8_t addr[6], const uint8_t device[6]) {
  auto g = locked();
  if (mac >= 2) return;
  Peer& p = model().peer[mac];
  p = Peer();
  p.on = true;
  std::memcpy(p.addr.data(), addr, 6);
  std::memcpy(p.device.data(), device, 6);
}
void detach(uint32_t mac) {
  auto g = locked();
  if (mac < 2) model().peer[mac] = Peer();
}
bool attached(uint32_t mac) {
  auto g = locked();
  return mac < 2 && model().peer[mac].on;
}
void set_settings(uint32_t mac, const Settings& s) {
  auto g = locked();
  if (mac < 2) model().peer[mac].settings = s;
}
void set_faults(uint32_t mac, const Faults& f) {
  auto g = locked();
  if (mac >= 2) return;
  Peer& p = model().peer[mac];
  p.faults = f;
  p.mpdu_pos = p.answer_pos = 0;
  set_ppdu_loss(mac, f.ppdu_loss);
}
void set_ppdu_loss(uint32_t mac, uint64_t pattern) {
  auto g = locked();
  if (mac >= 2) return;
  model().ppdu_loss[mac] = pattern;
  model().ppdu_pos[mac] = 0;
}
Counters counters(uint32_t mac) {
  auto g = locked();
  return mac < 2 ? model().peer[mac].c : Counters{};
}
RxTid rx_tid(uint32_t mac, uint32_t tid) {
  auto g = locked();
  return mac < 2 && tid < kTids ? model().peer[mac].rx[tid].v : RxTid{};
}
std::vector<Bytes> delivered(uint32_t mac, uint32_t tid) {
  auto g = locked();
  return mac < 2 && tid < kTids ? model().peer[mac].rx[tid].delivered : std::vector<Bytes>{};
}
std::vector<Bytes> take_delivered(uint32_t mac, uint32_t tid) {
  auto g = locked();
  std::vector<Bytes> out;
  if (mac < 2 && tid < kTids) out.swap(model().peer[mac].rx[tid].delivered);
  return out;
}
TxTid tx_tid(uint32_t mac, uint32_t tid) {
  auto g = locked();
  return mac < 2 && tid < kTids ? model().peer[mac].tx[tid].v : TxTid{};
}

void send(uint32_t mac, uint32_t tid, const std::vector<Bytes>& msdus, const uint8_t da[6], const uint8_t sa[6]) {
  auto g = locked();
  if (mac >= 2 || tid >= kTids || !model().peer[mac].on) return;
  Peer& p = model().peer[mac];
  TxState& t = p.tx[tid];
  std::memcpy(t.da.data(), da, 6);
  std::memcpy(t.sa.data(), sa, 6);
  const uint32_t per = p.settings.amsdu && p.settings.msdus_per_amsdu > 1 ? p.settings.msdus_per_amsdu : 1;
  for (size_t i = 0; i < msdus.size(); i += per) {
    Bytes body;
    body.reserve(kQosHdr + msdus[i].size());
    body.resize(kQosHdr);
    if (per == 1) {
      body.insert(body.end(), msdus[i].begin(), msdus[i].end());
    } else {
      // An A-MSDU: subframes of DA, SA, length (big-endian), the MSDU, padded
      // to 4 bytes except the last.
      for (size_t k = i; k < msdus.size() && k < i + per; ++k) {
        while ((body.size() - kQosHdr) % 4) body.push_back(0);
        body.insert(body.end(), da, da + 6);
        body.insert(body.end(), sa, sa + 6);
        body.push_back((uint8_t)(msdus[k].size() >> 8));
        body.push_back((uint8_t)msdus[k].size());
        body.insert(body.end(), msdus[k].begin(), msdus[k].end());
      }
    }
    t.queue.push_back(std::move(body));
    t.seqs.push_back(t.v.next_seq);
    t.retry.push_back(false);
    t.amsdu.push_back(per > 1);
    t.v.next_seq = seq_add(t.v.next_seq, 1);
    p.c.msdus_sent += std::min<size_t>(per, msdus.size() - i);
  }
  t.v.queued = (uint32_t)t.queue.size();
  pump_locked(mac, p);
}
uint32_t pump(uint32_t mac) {
  auto g = locked();
  return mac < 2 && model().peer[mac].on ? pump_locked(mac, model().peer[mac]) : 0;
}
void hold_hole(uint32_t mac, uint32_t tid, uint16_t seq) {
  auto g = locked();
  if (mac >= 2) return;
  Peer& p = model().peer[mac];
  p.hole = true;
  p.hole_tid = tid;
  p.hole_seq = seq;
  p.hole_taken = false;
}
void release_hole(uint32_t mac) {
  auto g = locked();
  if (mac >= 2) return;
  Peer& p = model().peer[mac];
  if (p.hole && p.hole_taken) {
    TxState& t = p.tx[p.hole_tid];
    t.queue.push_front(p.hole_body);
    t.seqs.push_front(p.hole_seq);
    t.retry.push_front(true);
    t.amsdu.push_front(p.hole_amsdu);
  }
  p.hole = false;
  p.hole_taken = false;
  pump_locked(mac, p);
}

namespace detail {

bool ppdu_lost(uint32_t mac) {
  if (mac >= 2) return false;
  Model& m = model();
  return bit(m.ppdu_loss[mac], m.ppdu_pos[mac]);
}

Answer on_ppdu(uint32_t mac, const std::vector<const Bytes*>& mpdus, bool lost) {
  Answer a;
  if (mac >= 2 || !model().peer[mac].on) return a;
  Peer& p = model().peer[mac];
  bool any_data_under_ba = false, heard_any = false, bar = false;
  uint32_t ba_tid = 0;
  for (const Bytes* fp : mpdus) {
    const Bytes& f = *fp;
    if (f.size() < 10 || std::memcmp(&f[4], p.addr.data(), 6) != 0) continue;
    a.answered = true;
    if (lost || p.faults.silent || bit(p.faults.mpdu_loss, p.mpdu_pos)) {
      ++p.c.mpdus_lost;
      continue;
    }
    heard_any = true;
    ++p.c.mpdus_heard;
    const uint8_t type = f[0] >> 2 & 3;
    if (type == 2) {
      const bool qos = (f[0] & 0xf0) == 0x80;
      const uint32_t tid = qos && f.size() >= 26 ? f[24] & 0xf : 0;
      if (qos && p.rx[tid].v.agreement) {
        any_data_under_ba = true;
        ba_tid = tid;
      }
      on_data(p, f);
    } else if (f[0] == kFcAction) {
      on_action(mac, p, f);
    } else if (f[0] == kFcBar && f.size() >= 20) {
      ++p.c.bars;
      const uint32_t tid = le16(&f[16]) >> 12 & 0xf;
      const uint16_t ssn = (uint16_t)(le16(&f[18]) >> 4);
      RxState& r = p.rx[tid];
      if (r.v.agreement) {
        if (seq_sub(ssn, r.v.win_start) < kHalfSeq) move_window(p, r, ssn);
        const uint16_t d = seq_sub(ssn, r.v.score_start);
        if (d < kHalfSeq) {
          r.v.score = d >= 64 ? 0 : r.v.score >> d;
          r.v.score_start = ssn;
        }
      }
      bar = true;
      ba_tid = tid;
    }
  }
  if (!a.answered) return a;
  a.code = 1;
  if (!heard_any) return a;
  if (bit(p.faults.answer_loss, p.answer_pos)) {
    ++p.c.answers_lost;
    return a;  // it answered, but the device never heard it
  }
  a.code = 0;
  if (any_data_under_ba || (bar && p.rx[ba_tid].v.agreement)) {
    RxState& r = p.rx[ba_tid];
    mac::sched::air_send_peer(mac, block_ack(p, ba_tid, r));
    ++p.c.block_acks;
    ++r.v.block_acks;
    a.block_ack = true;
    a.ba_seq = r.v.score_start;
    a.ba_bitmap = r.v.score;
    return a;
  }
  Bytes ack = {kFcAck, 0, 0, 0};
  put_addr(ack, p.device);
  mac::sched::air_send_peer(mac, ack);
  ++p.c.acks;
  return a;
}

void reset() { model() = Model(); }

}  // namespace detail
}  // namespace sim::hw::peer
