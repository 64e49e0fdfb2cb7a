// The host's IP accelerator (IPA) as the firmware's offload sees it: a peer
// that keeps its rings and doorbells in host memory (physical addresses the
// copy-engine model reaches) and talks HTT.
//
// Rings, as the offload protocol gives them:
//   - transmit completion ring: `tx_entries` 8-byte buffer addresses, and
//     its doorbell (a 4-byte write index the firmware writes);
//   - receive buffer ring: `rx_size` 8-byte addresses of empty buffers, and
//     the accelerator's producer index (4 bytes the firmware reads);
//   - receive indication ring: `rx_size` 16-byte indications (address 0-7,
//     length 8-9, vdev 10, flags 11), and its doorbell. The address is that
//     of the buffer the peer posted: the frame starts at the buffer.
// The peer sends HTT type 8 (configuration) and type 9 (operation requests)
// through the caller's HTT send, parses type 20 (responses and the quota
// indication), and sends HTT transmit descriptors on the pipe the
// service-to-pipe map gives service 0x500 host to target (5 by default).
// Each transmit buffer has a 20-byte header before the frame; the
// descriptor points at the frame, and the completion ring gets the buffer.
// Written from the protocol, independent of the firmware's encoders.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "ce/ce_host.h"

namespace host::ipa {

using Bytes = std::vector<uint8_t>;

struct Config {
  uint16_t tx_entries = 64;    // a power of two
  uint16_t tx_init_idx = 0;
  uint32_t rx_size = 128;      // a power of two
  uint32_t tx_pipe = 5;
  uint32_t rx_buf_bytes = 2048;
};

// Type-9 requests and the type-20 messages, built and parsed as bytes.
Bytes build_op(uint16_t op);
Bytes build_sharing_stats(bool reset);
Bytes build_set_quota(bool enable, uint64_t quota);
struct OpMsg {
  uint16_t op = 0;
  Bytes payload;
};
std::optional<OpMsg> parse_op(const Bytes& m);  // nullopt: not type 20 or malformed

struct RxInd {
  uint64_t addr = 0;
  uint16_t len = 0;
  uint8_t vdev = 0;
  uint8_t flags = 0;
};

class IpaPeer {
 public:
  using HttSend = std::function<bool(const Bytes&)>;
  IpaPeer(host::ce::CeHost& ce, HttSend send);

  // Allocates the rings in host memory, puts copy engine 8 (the firmware's
  // memcpy pipe) in loopback mode and opens the transmit pipe's host side.
  bool setup(const Config& cfg);
  // Gives everything setup, send_tx and post_rx took back to host memory
  // (buffers first, then the rings in the reverse order of setup's
  // allocations, so that a new setup gets the same ring addresses). The peer
  // is unusable until the next setup.
  void release();
  Bytes build_cfg() const;  // type 8, 88 bytes
  bool configure() { return send_(build_cfg()); }
  bool op(uint16_t code) { return send_(build_op(code)); }
  bool send_raw(const Bytes& m) { return send_(m); }

  // Feeds a target-to-host HTT message; type 20 is kept, others ignored.
  // Returns true when it was type 20.
  bool on_t2h(const Bytes& m);
  std::vector<OpMsg> take_ops();

  // ---- transmit ----
  // Sends a descriptor for a frame of `len` bytes on `vdev` with `msdu_id`
  // (at or above the firmware's slot-1 first id, 3000). False: no buffer.
  bool send_tx(uint8_t vdev, uint16_t len, uint16_t msdu_id);
  // Completed buffers since the last call (read from the ring up to the
  // doorbell); each must be one this peer sent, else it counts as bad.
  std::vector<uint64_t> reap_tx();
  uint32_t tx_doorbell() const;
  uint32_t tx_outstanding() const { return (uint32_t)tx_bufs_.size(); }
  uint32_t tx_bad() const { return tx_bad_; }

  // ---- receive ----
  // Writes up to `n` empty buffers into the buffer ring and advances the
  // producer index (the ring keeps one slot free). Returns how many.
  uint32_t post_rx(uint32_t n);
  // Indications since the last call (up to the doorbell); each buffer goes
  // back to the peer's free pool; an address not posted counts as bad.
  std::vector<RxInd> reap_rx();
  uint32_t rx_doorbell() const;
  uint32_t rx_prod() const { return rx_prod_; }
  uint32_t rx_posted() const { return (uint32_t)rx_bufs_.size(); }
  uint32_t rx_bad() const { return rx_bad_; }

  const Config& config() const { return cfg_; }
  uint64_t tx_ring() const { return tx_ring_; }
  uint64_t rx_ind_ring() const { return rx_ind_; }
  uint64_t rx_buf_ring() const { return rx_buf_ring_; }
  uint64_t rx_prod_addr() const { return rx_prod_addr_; }
  uint64_t tx_doorbell_addr() const { return tx_db_; }
  uint64_t rx_doorbell_addr() const { return rx_db_; }

 private:
  uint32_t rd32(uint64_t phys) const;
  void wr32(uint64_t phys, uint32_t v);
  host::ce::CeHost& ce_;
  HttSend send_;
  Config cfg_;
  uint64_t tx_ring_ = 0, tx_db_ = 0, rx_ind_ = 0, rx_db_ = 0, rx_buf_ring_ = 0, rx_prod_addr_ = 0;
  uint32_t tx_rd_ = 0, rx_rd_ = 0, rx_prod_ = 0;
  std::set<uint64_t> tx_bufs_;   // buffers (not frames) of descriptors in flight
  std::set<uint64_t> rx_bufs_;   // buffers posted and not yet indicated
  std::vector<uint64_t> rx_free_;
  uint32_t tx_bad_ = 0, rx_bad_ = 0;
  std::vector<OpMsg> ops_;
};

}  // namespace host::ipa

namespace host::ipa {
// WMI 0x2e001: the offload of `vdev` on (enable 1) or off; type 0 is the
// access-point offload. Fixed parameters tag 0x1f6.
std::vector<uint8_t> build_offload_enable(uint32_t type, uint32_t vdev, uint32_t enable);
}  // namespace host::ipa
