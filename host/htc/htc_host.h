// Host end of HTC: what a host driver does over the copy-engine pipes.
//
// Written from the protocol, not from the firmware's encoder: it waits for
// READY, connects services (CONNECT SERVICE / RESPONSE on endpoint 0), sends
// SETUP COMPLETE, keeps one credit count per endpoint (the receive buffers
// the target posted for it, less the messages sent, plus the credits of
// every trailer and credit report), sees the suspend messages and records
// the sequence number of every message.
//
// It checks what the target sends as a host driver would, and notes every
// violation in `errors`: frame and trailer lengths, a CONNECT RESPONSE for
// another service than the one asked for (the connect then fails), credits
// for an endpoint that is not connected (not counted), and sequence numbers
// that do not follow on from the previous one on their pipe (each pipe's
// send class counts alone unless set_seq_shared says otherwise). Its own
// sends keep to the endpoint's largest message and READY's credit size.
//
// The transport is given as two functions: `send` carries one frame to the
// target on a host-to-target pipe, `pump` lets the target run (for example
// sim::wait_idle). Frames from the target come in through on_frame.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace host::htc {

using Bytes = std::vector<uint8_t>;

struct Ready {
  uint16_t credit_count = 0;
  uint16_t credit_size = 0;
  uint8_t max_endpoints = 0;
  uint8_t version = 0;
};

struct ConnectResponse {
  uint16_t service = 0;
  uint8_t status = 0;
  uint8_t endpoint = 0;
  uint16_t max_msg = 0;
  Bytes meta;
};

struct RxMessage {
  uint32_t pipe = 0;
  uint8_t endpoint = 0;
  uint8_t flags = 0;
  uint8_t seq = 0;
  uint64_t ticks = 0;         // when the frame reached the host (0: not known)
  Bytes payload;              // without header and trailer
  std::vector<std::pair<uint8_t, uint8_t>> credits;  // trailer entries {endpoint, credits}
};

// Frame helpers (host side).
Bytes htc_frame(uint8_t endpoint, uint8_t flags, const Bytes& payload);
Bytes htc_connect_msg(uint16_t service, uint16_t flags, const Bytes& meta = {});
Bytes htc_setup_complete_msg(uint8_t flags);

class HtcHost {
 public:
  using SendFn = std::function<bool(uint32_t pipe, const Bytes& frame)>;
  using PumpFn = std::function<void()>;

  HtcHost(SendFn send, PumpFn pump) : send_(std::move(send)), pump_(std::move(pump)) {}

  // The host's pipe for sending a service's messages (the host-to-target pipe).
  void set_tx_pipe(uint16_t service, uint32_t pipe) { tx_pipe_[service] = pipe; }
  // The target-to-host pipe shares its send class (and so its sequence
  // counter) with other pipes: its numbers need not follow on.
  void set_seq_shared(uint32_t pipe) { seq_shared_[pipe] = true; }

  // A frame from the target on `pipe`, delivered at `ticks` (0: not known).
  void on_frame(uint32_t pipe, const uint8_t* data, size_t len, uint64_t ticks = 0);

  // Pumps until READY came; false when it did not.
  bool wait_ready();
  const std::optional<Ready>& ready() const { return ready_; }

  // Sends CONNECT SERVICE and pumps until its response; nullopt when none came.
  std::optional<ConnectResponse> connect(uint16_t service, uint16_t flags, const Bytes& meta = {});
  // Sends SETUP COMPLETE (credit flow on unless `credit_flow` is false).
  bool setup_complete(bool credit_flow = true);

  // Sends a message on a connected endpoint. With credit flow on the
  // endpoint needs a credit, which the send uses; false (nothing sent) when
  // it has none, the endpoint is not connected, the payload is above the
  // endpoint's largest message or the frame above READY's credit size.
  bool send(uint8_t endpoint, const Bytes& payload, uint8_t flags = 0);
  // Sends a raw frame on a pipe, bypassing every check (for protocol tests).
  bool send_raw(uint32_t pipe, const Bytes& frame) { return send_(pipe, frame); }

  int credits(uint8_t endpoint) const;
  uint8_t endpoint_of(uint16_t service) const;   // 0xff when not connected
  // Messages received on an endpoint other than 0 (oldest first).
  std::deque<RxMessage>& received(uint8_t endpoint) { return rx_[endpoint]; }
  std::optional<RxMessage> take(uint8_t endpoint);
  void pump() { if (pump_) pump_(); }

  // Control traffic seen.
  uint32_t credit_reports = 0;
  uint32_t suspend_completes = 0;
  uint32_t nack_suspends = 0;
  uint32_t wakeups = 0;
  // Protocol violations the host saw (bad lengths, trailers, unknown endpoints).
  std::vector<std::string> errors;
  // Every sequence number seen, per target-to-host pipe.
  std::map<uint32_t, std::vector<uint8_t>> seqs;

 private:
  struct Ep {
    uint16_t service = 0;
    uint16_t conn_flags = 0;
    uint16_t max_msg = 0;
    int credits = 0;
    bool connected = false;
  };
  void check_seq(uint32_t pipe, uint8_t seq);
  void control(const RxMessage& m);
  uint32_t pipe_for(uint8_t endpoint) const;

  SendFn send_;
  PumpFn pump_;
  std::map<uint16_t, uint32_t> tx_pipe_;
  std::optional<Ready> ready_;
  std::deque<ConnectResponse> responses_;
  std::map<uint8_t, Ep> eps_;
  std::map<uint8_t, std::deque<RxMessage>> rx_;
  bool credit_flow_ = false;
  std::map<uint32_t, bool> seq_shared_;
};

}  // namespace host::htc
