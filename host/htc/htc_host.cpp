// Host end of HTC (see htc_host.h).
#include "htc/htc_host.h"

#include <cstdio>

namespace host::htc {

namespace {
constexpr size_t kHdr = 8;
constexpr uint8_t kFlagTrailer = 0x02;
constexpr uint16_t kMsgReady = 1, kMsgConnect = 2, kMsgConnectRsp = 3, kMsgSetupComplete = 5;
constexpr uint16_t kMsgSuspendComplete = 6, kMsgNackSuspend = 7, kMsgWakeup = 8;
constexpr uint16_t kCtrlService = 0x0001;
constexpr uint16_t kNoCreditFlow = 0x8;
constexpr uint8_t kSeqModulo = 64;

uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
void put16(Bytes& b, uint16_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
std::string fmt(const char* f, unsigned a, unsigned b = 0, unsigned c = 0) {
  char s[160];
  std::snprintf(s, sizeof s, f, a, b, c);
  return s;
}
}  // namespace

// The length field counts the payload without the 8 header bytes, matching the check in on_frame.
// Trailer length and sequence number go out as 0.
Bytes htc_frame(uint8_t endpoint, uint8_t flags, const Bytes& payload) {
  Bytes f{endpoint, flags};
  put16(f, (uint16_t)payload.size());
  f.insert(f.end(), {0, 0, 0, 0});
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

Bytes htc_connect_msg(uint16_t service, uint16_t flags, const Bytes& meta) {
  Bytes m;
  put16(m, kMsgConnect);
  put16(m, service);
  put16(m, flags);
  m.push_back((uint8_t)meta.size());
  m.push_back(0);
  m.insert(m.end(), meta.begin(), meta.end());
  return m;
}

Bytes htc_setup_complete_msg(uint8_t flags) {
  Bytes m;
  put16(m, kMsgSetupComplete);
  m.insert(m.end(), {0, 0, flags, 0, 0, 0});
  return m;
}

// Lengths are checked first, then the sequence number, then the trailer, and the payload is
// dispatched last. Trailer credits therefore count even when the message itself is refused for its
// endpoint.
void HtcHost::on_frame(uint32_t pipe, const uint8_t* data, size_t len, uint64_t ticks) {
  if (len < kHdr) {
    errors.push_back(fmt("frame of %u bytes on pipe %u", (unsigned)len, pipe));
    return;
  }
  RxMessage m;
  m.pipe = pipe;
  m.ticks = ticks;
  m.endpoint = data[0];
  m.flags = data[1];
  const size_t plen = rd16(data + 2);
  const size_t tlen = (m.flags & kFlagTrailer) ? data[4] : 0;
  m.seq = data[5];
  // The payload length includes the trailer: with plen 20 and tlen 8 the frame must be 28 bytes,
  // and 12 are kept as payload. A frame refused here leaves no entry in seqs.
  if (plen + kHdr != len || tlen > plen) {
    errors.push_back(fmt("length %u (trailer %u) in a %u-byte frame", (unsigned)plen, (unsigned)tlen, (unsigned)len));
    return;
  }
  // This must run before the push below, because check_seq takes the last entry of seqs as the
  // predecessor.
  check_seq(pipe, m.seq);
  seqs[pipe].push_back(m.seq);
  const uint8_t* pay = data + kHdr;
  m.payload.assign(pay, pay + (plen - tlen));
  // Trailer records.
  const uint8_t* t = pay + (plen - tlen);
  size_t off = 0;
  // A record is a 4-byte header (id, length) and its data. With tlen 8 and rlen 4 one record fills
  // the trailer exactly; a remainder under 4 bytes is ignored.
  while (off + 4 <= tlen) {
    const uint8_t id = t[off], rlen = t[off + 1];
    if (off + 4 + rlen > tlen) {
      errors.push_back(fmt("trailer record %u of %u bytes overruns %u", id, rlen, (unsigned)tlen));
      break;
    }
    if (id == 1) {
      if (rlen % 4) errors.push_back(fmt("credit record of %u bytes", rlen));
      for (size_t e = 0; e + 4 <= rlen; e += 4) {
        const uint8_t ep = t[off + 4 + e], cr = t[off + 4 + e + 1];
        // Noted before the endpoint check, so m.credits also holds entries that are not added to a
        // balance.
        m.credits.push_back({ep, cr});
        // Endpoint 0 is always there; any other must be connected.
        auto it = eps_.find(ep);
        if (ep != 0 && (it == eps_.end() || !it->second.connected)) {
          errors.push_back(fmt("%u credits for endpoint %u, which is not connected", cr, ep));
          continue;
        }
        eps_[ep].credits += cr;
      }
    }
    off += 4 + rlen;
  }
  if (m.endpoint == 0) {
    control(m);
    return;
  }
  // Testing with count first keeps an unknown endpoint from being inserted into eps_ by the index
  // operator.
  if (!eps_.count(m.endpoint) || !eps_[m.endpoint].connected) {
    errors.push_back(fmt("message on endpoint %u that is not connected", m.endpoint));
    return;
  }
  rx_[m.endpoint].push_back(std::move(m));
}

void HtcHost::check_seq(uint32_t pipe, uint8_t seq) {
  if (seq >= kSeqModulo) {
    errors.push_back(fmt("sequence number %u on pipe %u, above 63", seq, pipe));
    return;
  }
  const auto& seen = seqs[pipe];
  // The first frame on a pipe may start at any number. Shared pipes skip the order check but have
  // still passed the range check above.
  if (seen.empty() || seq_shared_[pipe]) return;
  // After 63 comes 0. The comparison is with the number last received, so a single gap is reported
  // once and counting resumes from there.
  const uint8_t want = (uint8_t)((seen.back() + 1) % kSeqModulo);
  if (seq != want) errors.push_back(fmt("sequence number %u on pipe %u, %u expected", seq, pipe, want));
}

void HtcHost::control(const RxMessage& m) {
  // on_frame has already added the credits to the endpoints; here the report is just counted.
  if (m.payload.empty()) {
    if (!m.credits.empty()) credit_reports++;
    else errors.push_back("empty control message without credits");
    return;
  }
  if (m.payload.size() < 2) {
    errors.push_back("control message of 1 byte");
    return;
  }
  const uint8_t* p = m.payload.data();
  switch (rd16(p)) {
    case kMsgReady:
      if (m.payload.size() < 12) {
        errors.push_back(fmt("READY of %u bytes", (unsigned)m.payload.size()));
        return;
      }
      ready_ = Ready{rd16(p + 2), rd16(p + 4), p[6], p[8]};
      break;
    case kMsgConnectRsp: {
      if (m.payload.size() < 12) {
        errors.push_back(fmt("CONNECT RESPONSE of %u bytes", (unsigned)m.payload.size()));
        return;
      }
      ConnectResponse r;
      r.service = rd16(p + 2);
      r.status = p[4];
      r.endpoint = p[5];
      r.max_msg = rd16(p + 6);
      const size_t ml = p[8];
      // Metadata starts after 12 fixed bytes. On an overrun the response is still queued, with
      // meta empty, so connect can see its status.
      if (12 + ml > m.payload.size()) errors.push_back("CONNECT RESPONSE metadata overruns the message");
      else r.meta.assign(p + 12, p + 12 + ml);
      responses_.push_back(r);
      break;
    }
    case kMsgSuspendComplete: suspend_completes++; break;
    case kMsgNackSuspend: nack_suspends++; break;
    case kMsgWakeup: wakeups++; break;
    default: errors.push_back(fmt("unknown control message %u", rd16(p)));
  }
}

// Relies on pump leading to on_frame, which sets ready_ through control. It gives up after four
// pumps and does not pump when READY is already there.
bool HtcHost::wait_ready() {
  for (int i = 0; i < 4 && !ready_; i++) pump();
  return ready_.has_value();
}

// Goes from endpoint to service to pipe. Endpoint 0 maps to service 1, so set_tx_pipe must have
// been called for that service before connect; otherwise UINT32_MAX is passed to send_.
uint32_t HtcHost::pipe_for(uint8_t endpoint) const {
  uint16_t svc = kCtrlService;
  if (endpoint) {
    auto it = eps_.find(endpoint);
    if (it == eps_.end()) return UINT32_MAX;
    svc = it->second.service;
  }
  auto p = tx_pipe_.find(svc);
  return p == tx_pipe_.end() ? UINT32_MAX : p->second;
}

std::optional<ConnectResponse> HtcHost::connect(uint16_t service, uint16_t flags, const Bytes& meta) {
  // Drops leftovers, so a late answer to an earlier request is not taken for this one.
  responses_.clear();
  if (!send_(pipe_for(0), htc_frame(0, 0, htc_connect_msg(service, flags, meta)))) return std::nullopt;
  for (int i = 0; i < 4 && responses_.empty(); i++) pump();
  if (responses_.empty()) return std::nullopt;
  ConnectResponse r = responses_.front();
  responses_.pop_front();
  if (r.service != service) {
    errors.push_back(fmt("CONNECT RESPONSE for service 0x%x to a request for 0x%x", r.service, service));
    return std::nullopt;
  }
  // A refused connect still returns the response, with no endpoint recorded, so callers must look
  // at status as well as at nullopt.
  if (r.status == 0) {
    Ep& e = eps_[r.endpoint];
    e.service = service;
    e.conn_flags = flags;
    e.max_msg = r.max_msg;
    // The high byte of flags is the count: 0x0408 adds 4 credits, though its bit 0x8 also makes
    // send ignore them for this endpoint.
    e.credits += flags >> 8;  // the receive buffers the target posts at setup completion
    e.connected = true;
  }
  return r;
}

bool HtcHost::setup_complete(bool credit_flow) {
  // Until this call credit_flow_ is false, and send neither needs nor uses credits.
  credit_flow_ = credit_flow;
  bool ok = send_(pipe_for(0), htc_frame(0, 0, htc_setup_complete_msg(credit_flow ? 0 : 0x2)));
  pump();
  return ok;
}

bool HtcHost::send(uint8_t endpoint, const Bytes& payload, uint8_t flags) {
  auto it = eps_.find(endpoint);
  if (it == eps_.end() || !it->second.connected) return false;
  Ep& e = it->second;
  if (payload.size() > e.max_msg) return false;
  // The limit applies to header plus payload, so the largest payload is credit_size less 8. Before
  // READY there is no such limit.
  if (ready_ && kHdr + payload.size() > ready_->credit_size) return false;
  const bool flow = credit_flow_ && !(e.conn_flags & kNoCreditFlow);
  if (flow && e.credits <= 0) return false;
  if (!send_(pipe_for(endpoint), htc_frame(endpoint, flags, payload))) return false;
  // Charged after send_ succeeded, so a failed send costs no credit.
  if (flow) e.credits--;
  return true;
}

int HtcHost::credits(uint8_t endpoint) const {
  auto it = eps_.find(endpoint);
  return it == eps_.end() ? 0 : it->second.credits;
}

uint8_t HtcHost::endpoint_of(uint16_t service) const {
  // The map is ordered, so the lowest endpoint wins if two carry the same service.
  for (const auto& [ep, e] : eps_)
    if (e.connected && e.service == service) return ep;
  return 0xff;
}

std::optional<RxMessage> HtcHost::take(uint8_t endpoint) {
  // Does not pump; it hands out what on_frame has already queued, and indexing creates an empty
  // queue for a new endpoint.
  auto& q = rx_[endpoint];
  if (q.empty()) return std::nullopt;
  RxMessage m = std::move(q.front());
  q.pop_front();
  return m;
}

}  // namespace host::htc
