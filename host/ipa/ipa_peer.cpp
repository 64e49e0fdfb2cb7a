#include "ipa/ipa_peer.h"

#include <cstring>

#include "hw/sim_ce.h"

namespace host::ipa {
namespace {
constexpr uint8_t kCfgType = 8, kOpType = 9, kRspType = 20;
constexpr uint32_t kCfgBytes = 88;
constexpr uint32_t kTxHeader = 20;     // the accelerator's header before each frame
constexpr uint32_t kDescBytes = 64;    // transmit descriptor transfer
constexpr uint32_t kMemcpyEngine = 8;

void put(Bytes& b, size_t off, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[off + i] = (uint8_t)(v >> (8 * i));
}
uint64_t get(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= (uint64_t)p[i] << (8 * i);
  return v;
}
}  // namespace

Bytes build_op(uint16_t op) {
  Bytes b(4, 0);
  b[0] = kOpType;
  put(b, 2, op, 2);
  return b;
}
Bytes build_sharing_stats(bool reset) {
  Bytes b = build_op(5);
  b.resize(8, 0);
  b[4] = reset ? 1 : 0;
  return b;
}
Bytes build_set_quota(bool enable, uint64_t quota) {
  Bytes b = build_op(6);
  b.resize(16, 0);
  b[4] = enable ? 1 : 0;
  put(b, 8, quota, 8);
  return b;
}
std::optional<OpMsg> parse_op(const Bytes& m) {
  if (m.size() < 8 || m[0] != kRspType || m[1] != 0) return std::nullopt;
  const uint32_t len = (uint32_t)get(m.data() + 4, 4);
  if (m.size() < 8 + (size_t)len) return std::nullopt;
  OpMsg o;
  o.op = (uint16_t)get(m.data() + 2, 2);
  o.payload.assign(m.begin() + 8, m.begin() + 8 + len);
  return o;
}

IpaPeer::IpaPeer(host::ce::CeHost& ce, HttSend send) : ce_(ce), send_(std::move(send)) {}

uint32_t IpaPeer::rd32(uint64_t phys) const { return (uint32_t)get(ce_.virt(phys), 4); }
void IpaPeer::wr32(uint64_t phys, uint32_t v) {
  uint8_t* p = ce_.virt(phys);
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

bool IpaPeer::setup(const Config& cfg) {
  cfg_ = cfg;
  tx_ring_ = ce_.alloc(cfg.tx_entries * 8u);
  tx_db_ = ce_.alloc(64);
  rx_ind_ = ce_.alloc(cfg.rx_size * 16u);
  rx_db_ = ce_.alloc(64);
  rx_buf_ring_ = ce_.alloc(cfg.rx_size * 8u);
  rx_prod_addr_ = ce_.alloc(64);
  if (!tx_ring_ || !tx_db_ || !rx_ind_ || !rx_db_ || !rx_buf_ring_ || !rx_prod_addr_) return false;
  std::memset(ce_.virt(tx_ring_), 0, cfg.tx_entries * 8u);
  std::memset(ce_.virt(rx_ind_), 0, cfg.rx_size * 16u);
  wr32(tx_db_, cfg.tx_init_idx);
  wr32(rx_db_, 0);
  wr32(rx_prod_addr_, 0);
  tx_rd_ = cfg.tx_init_idx;
  rx_rd_ = rx_prod_ = 0;
  sim::ce::set_mode(kMemcpyEngine, sim::ce::Mode::Loopback);
  ce_.open(cfg.tx_pipe);
  return true;
}

void IpaPeer::release() {
  for (uint64_t b : tx_bufs_) ce_.free(b);
  for (uint64_t b : rx_bufs_) ce_.free(b);
  for (uint64_t b : rx_free_) ce_.free(b);
  tx_bufs_.clear();
  rx_bufs_.clear();
  rx_free_.clear();
  for (uint64_t* a : {&rx_prod_addr_, &rx_buf_ring_, &rx_db_, &rx_ind_, &tx_db_, &tx_ring_}) {
    if (*a) ce_.free(*a);
    *a = 0;
  }
}

Bytes IpaPeer::build_cfg() const {
  Bytes b(kCfgBytes, 0);
  b[0] = kCfgType;
  put(b, 2, cfg_.tx_init_idx, 2);
  put(b, 4, tx_ring_, 8);
  put(b, 12, cfg_.tx_entries, 2);
  put(b, 16, tx_db_, 8);
  put(b, 32, rx_ind_, 8);
  put(b, 40, cfg_.rx_size, 4);
  put(b, 52, rx_db_, 8);
  put(b, 60, rx_buf_ring_, 8);
  put(b, 80, rx_prod_addr_, 8);
  return b;
}

bool IpaPeer::on_t2h(const Bytes& m) {
  if (m.empty() || m[0] != kRspType) return false;
  if (auto o = parse_op(m)) ops_.push_back(*o);
  return true;
}
std::vector<OpMsg> IpaPeer::take_ops() {
  std::vector<OpMsg> out;
  out.swap(ops_);
  return out;
}

bool IpaPeer::send_tx(uint8_t vdev, uint16_t len, uint16_t msdu_id) {
  const uint64_t buf = ce_.alloc(kTxHeader + len);
  if (!buf) return false;
  Bytes d(kDescBytes, 0);
  const uint32_t w0 = 1u | (uint32_t)(vdev & 0x3f) << 16;  // type 1, packet type 0, vdev
  put(d, 0, w0, 4);
  put(d, 4, len, 2);
  put(d, 6, msdu_id, 2);
  put(d, 8, (uint32_t)(buf + kTxHeader), 4);
  if (!ce_.send(cfg_.tx_pipe, d.data(), (uint32_t)d.size())) {
    ce_.free(buf);
    return false;
  }
  tx_bufs_.insert(buf);
  return true;
}

uint32_t IpaPeer::tx_doorbell() const { return rd32(tx_db_); }

std::vector<uint64_t> IpaPeer::reap_tx() {
  ce_.reap_tx(cfg_.tx_pipe);
  std::vector<uint64_t> out;
  const uint32_t mask = cfg_.tx_entries - 1u, db = tx_doorbell() & mask;
  while (tx_rd_ != db) {
    const uint64_t a = get(ce_.virt(tx_ring_) + 8u * tx_rd_, 8);
    tx_rd_ = (tx_rd_ + 1) & mask;
    auto it = tx_bufs_.find(a);
    if (it == tx_bufs_.end()) {
      ++tx_bad_;
      continue;
    }
    tx_bufs_.erase(it);
    ce_.free(a);
    out.push_back(a);
  }
  return out;
}

uint32_t IpaPeer::post_rx(uint32_t n) {
  uint32_t done = 0;
  const uint32_t mask = cfg_.rx_size - 1u;
  while (done < n && rx_bufs_.size() + 1 < cfg_.rx_size) {
    uint64_t b;
    if (!rx_free_.empty()) {
      b = rx_free_.back();
      rx_free_.pop_back();
    } else {
      b = ce_.alloc(cfg_.rx_buf_bytes);
      if (!b) break;
    }
    uint8_t* e = ce_.virt(rx_buf_ring_) + 8u * rx_prod_;
    for (int i = 0; i < 8; ++i) e[i] = (uint8_t)(b >> (8 * i));
    rx_prod_ = (rx_prod_ + 1) & mask;
    rx_bufs_.insert(b);
    ++done;
  }
  wr32(rx_prod_addr_, rx_prod_);
  return done;
}

uint32_t IpaPeer::rx_doorbell() const { return rd32(rx_db_); }

std::vector<RxInd> IpaPeer::reap_rx() {
  std::vector<RxInd> out;
  const uint32_t mask = cfg_.rx_size - 1u, db = rx_doorbell() & mask;
  while (rx_rd_ != db) {
    const uint8_t* e = ce_.virt(rx_ind_) + 16u * rx_rd_;
    rx_rd_ = (rx_rd_ + 1) & mask;
    RxInd r;
    r.addr = get(e, 8);
    r.len = (uint16_t)get(e + 8, 2);
    r.vdev = e[10];
    r.flags = e[11];
    auto it = rx_bufs_.find(r.addr);
    if (it == rx_bufs_.end()) {
      ++rx_bad_;
    } else {
      rx_free_.push_back(*it);
      rx_bufs_.erase(it);
    }
    out.push_back(r);
  }
  return out;
}

}  // namespace host::ipa

#include "wmi/wmi_host.h"

namespace host::ipa {
std::vector<uint8_t> build_offload_enable(uint32_t type, uint32_t vdev, uint32_t enable) {
  return wmi_host::build_cmd(wmi_host::WMI_IPA_OFFLOAD_ENABLE_DISABLE_CMDID,
                             wmi_host::TlvWriter().struc(0x1f6, {type, vdev, enable}).bytes());
}
}  // namespace host::ipa
