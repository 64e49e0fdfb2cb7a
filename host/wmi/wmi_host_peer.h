// Host end of the peer commands and events: builders of create 0x6001,
// delete 0x6002, set parameter 0x6004, assoc 0x6005 (with its legacy-rate,
// HT-rate and VHT rate-set TLVs), the peer-info request 0x6009, the WDS
// entries (add 0x6006, remove 0x6007, update 0x600c) and the release of
// address search indices 0x601d, and of any other peer command from its
// fixed words; parsers of the peer-info event 0x6002, the assoc
// confirmation 0x6006, the delete response 0x6007 and the WDS event 0x6009.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

// Peer types a host names in a create.
enum PeerType : uint32_t { kPeerSelf = 0, kPeerBss = 1, kPeerSta = 2 };

std::vector<uint8_t> build_peer_create(uint32_t vdev, const uint8_t mac[6], uint32_t type);
std::vector<uint8_t> build_peer_delete(uint32_t vdev, const uint8_t mac[6]);
// Flushes the peer's transmit queues of the TIDs in `tid_mask`.
std::vector<uint8_t> build_peer_flush_tids(uint32_t vdev, const uint8_t mac[6], uint32_t tid_mask);
std::vector<uint8_t> build_peer_set_param(uint32_t vdev, const uint8_t mac[6], uint32_t param, uint32_t value);
// 0x6009: one peer, or every peer of the vdev for the broadcast address.
std::vector<uint8_t> build_peer_info_req(uint32_t vdev, const uint8_t mac[6]);
// Any peer command: its fixed structure holds `words` (word 1 on).
std::vector<uint8_t> build_peer_cmd(uint32_t cmd_id, const std::vector<uint32_t>& words,
                                    const std::vector<uint8_t>& extra_tlvs = {});
// WDS entries: 0x6006 adds `wds` behind the peer `peer` (flags: bits 0-1
// the aging class), 0x600c updates it, 0x6007 removes it.
std::vector<uint8_t> build_peer_add_wds(uint32_t vdev, const uint8_t wds[6], const uint8_t peer[6],
                                        uint32_t flags = 0);
std::vector<uint8_t> build_peer_update_wds(uint32_t vdev, const uint8_t wds[6], const uint8_t peer[6],
                                           uint32_t flags = 0);
std::vector<uint8_t> build_peer_remove_wds(uint32_t vdev, const uint8_t wds[6]);
// 0x601d: the host releases these address search indices.
std::vector<uint8_t> build_peer_ast_release(const std::vector<uint32_t>& indices);
// The fixed-structure tag of a peer command (0 when the id is not one).
uint32_t peer_cmd_tag(uint32_t cmd_id);

// The peer assoc: words 1 to 21 of its fixed structure and its three TLVs.
struct PeerAssoc {
  uint32_t vdev = 0;
  uint8_t mac[6] = {};
  uint32_t aid = 1;
  uint32_t flags = 0;
  uint32_t capability = 0;
  uint32_t listen_interval = 1;
  uint32_t ht_caps = 0;
  uint32_t max_ampdu = 65535;
  uint32_t mpdu_density = 0;
  uint32_t nss = 1;
  uint32_t vht_caps = 0;
  uint32_t phy_mode = 0;
  uint32_t rx_override = 0;
  std::vector<uint8_t> legacy_rates = {2, 4, 11, 22};  // 500 kb/s units
  std::vector<uint8_t> ht_rates;
  uint16_t vht_rate_set = 0;
  uint8_t vht_byte = 0;
  // Counts sent instead of the arrays' sizes (words 18 and 19) when set.
  std::optional<uint32_t> legacy_count, ht_count;
};
std::vector<uint8_t> build_peer_assoc(const PeerAssoc& a);

// 0x6007 and 0x6006.
struct PeerDeleteResp {
  uint32_t vdev_id;
  uint8_t mac[6];
};
std::optional<PeerDeleteResp> parse_peer_delete_resp(const Event& e);

// 0x6003 (TLV 0xf9, 20 bytes): a peer's transmit failures crossed the
// vdev's threshold: vdev id, the peer's address (zero when the firmware has
// no peer row for it), a zero word, the failure count.
struct PeerTxFailReport {
  uint32_t vdev_id;
  uint8_t mac[6];
  uint32_t count;
};
std::optional<PeerTxFailReport> parse_peer_tx_fail_report(const Event& e);

// 0x6009 (TLV 473, 36 bytes): kind 1 an entry added (both addresses),
// kind 2 an entry freed (no peer address).
struct PeerWdsEvent {
  uint32_t kind;
  uint8_t peer_mac[6];
  uint8_t wds_mac[6];
};
std::optional<PeerWdsEvent> parse_peer_wds_event(const Event& e);
struct PeerAssocConf {
  uint32_t vdev_id;
  uint8_t mac[6];
  uint32_t status;
};
std::optional<PeerAssocConf> parse_peer_assoc_conf(const Event& e);
// 0x6001 (TLV 43, 16 bytes): the station kick-out: the peer's address, the
// reason (2 a station's AP, 3 an IBSS peer, 4 a peer of kind 2, else 0) and
// the vdev's beacon RSSI.
struct PeerStaKickout {
  uint8_t mac[6];
  uint32_t reason;
  uint32_t rssi;
};
std::optional<PeerStaKickout> parse_peer_sta_kickout(const Event& e);
// 0x6002: the records in order.
struct PeerInfoRec {
  uint8_t mac[6];
  uint32_t tx_rate, value, counter;
};
struct PeerInfo {
  uint32_t vdev_id;
  std::vector<PeerInfoRec> recs;
};
std::optional<PeerInfo> parse_peer_info(const Event& e);
// One line per peer event ("" for other events).
std::string describe_peer(const Event& e);

}  // namespace wmi_host
