// An 802.11 frame decoder for the frames the firmware sends on its own
// (IEEE Std 802.11-2020, clause 9): the frame control field, the address
// fields each frame type carries, sequence, QoS and HT control, and the
// bodies of deauthentication, disassociation, block-ack and VHT action
// frames; the fixed fields and the elements of management frames that
// carry them (probe request and response, beacon, association,
// authentication); PS-Poll and CTS control frames. Multi-byte fields are
// little-endian on the air.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ieee80211 {

using Mac = std::array<uint8_t, 6>;

enum class Type : uint8_t { Mgmt = 0, Ctrl = 1, Data = 2, Ext = 3 };
// Subtype numbers (bits 4-7 of the first frame-control byte).
enum : uint8_t {
  kSubAssocReq = 0, kSubAssocResp = 1, kSubProbeReq = 4, kSubProbeResp = 5, kSubBeacon = 8, kSubDisassoc = 10,
  kSubAuth = 11, kSubDeauth = 12, kSubAction = 13,
  kSubPsPoll = 10, kSubCts = 12,                 // control
  kSubNull = 4, kSubQosData = 8, kSubQosNull = 12,  // data
};
// Action categories.
enum : uint8_t { kCatBlockAck = 3, kCatPublic = 4, kCatVht = 21 };
// Element ids.
enum : uint8_t {
  kEidSsid = 0, kEidRates = 1, kEidDsParams = 3, kEidHtCap = 45, kEidExtRates = 50, kEidExtCap = 127,
  kEidVhtCap = 191, kEidVendor = 221, kEidExtension = 255,
};
// Extension element ids of FILS.
enum : uint8_t {
  kExtFilsKeyConfirm = 3, kExtFilsSession = 4, kExtFilsKeyDelivery = 7, kExtFilsWrappedData = 8, kExtFilsNonce = 13,
};

// One element: its id and body (for an extension element the body starts
// after the extension id).
struct Element {
  uint8_t id = 0;
  std::optional<uint8_t> ext_id;
  std::vector<uint8_t> body;
};

struct Frame {
  uint8_t protocol = 0;
  Type type = Type::Mgmt;
  uint8_t subtype = 0;
  bool to_ds = false, from_ds = false, more_frag = false, retry = false, pwr_mgt = false, more_data = false,
       protected_frame = false, order = false;
  uint16_t duration_id = 0;       // the duration, or the PS-Poll's AID field (bits 14-15 set)
  std::vector<Mac> addrs;         // in order: address 1, 2, 3 (and 4) as the frame carries them
  uint16_t seq_ctrl = 0;
  std::optional<uint16_t> qos_ctrl;
  std::optional<uint32_t> ht_ctrl;
  std::vector<uint8_t> body;
  // Bodies of the frames the firmware builds itself.
  std::optional<uint16_t> reason;           // deauthentication, disassociation, DELBA
  std::optional<uint8_t> category, action;  // action frames
  std::optional<uint16_t> delba_params;     // DELBA parameter set: bit 11 initiator, bits 12-15 TID
  std::optional<uint8_t> vht_opmode;
  // Authentication: algorithm, transaction sequence, status.
  std::optional<uint16_t> auth_alg, auth_seq, status;
  // Block-ack negotiation: dialog token, BA parameter set, timeout, the
  // request's starting sequence control (status of a response in `status`).
  std::optional<uint8_t> dialog_token;
  std::optional<uint16_t> ba_params, ba_timeout, ba_ssc;
  // The elements of a management frame that carries them, in frame order.
  std::vector<Element> elements;
  // A FILS (re)association frame: the bytes after its FILS Session element
  // (synthetic IV, then the encrypted elements).
  std::optional<std::vector<uint8_t>> fils_protected;

  const Element* element(uint8_t id) const {
    for (const Element& e : elements)
      if (e.id == id) return &e;
    return nullptr;
  }
  const Element* ext_element(uint8_t ext) const {
    for (const Element& e : elements)
      if (e.id == kEidExtension && e.ext_id == ext) return &e;
    return nullptr;
  }

  bool is(Type t, uint8_t st) const { return type == t && subtype == st; }
  uint16_t aid() const { return duration_id & 0x3fff; }
};

// Decodes one frame; nullopt with `error` set when it is shorter than its
// header or a body it announces, an element runs past the frame's end, or
// it uses the reserved protocol version. A protected frame's body is left
// undecoded (it is ciphertext).
std::optional<Frame> decode(const uint8_t* p, size_t n, std::string* error = nullptr);
inline std::optional<Frame> decode(const std::vector<uint8_t>& b, std::string* error = nullptr) {
  return decode(b.data(), b.size(), error);
}
std::string describe(const Frame& f);

// The RSN element's body (clause 9.4.2.24): version, group suite, pairwise
// and AKM suite lists, RSN capabilities, PMKID list and group-management
// suite, as far as the element carries them. Suites are the 4 bytes OUI and
// type as a big-endian word (00-0F-AC-04 is 0x000fac04). nullopt when a
// list runs past the element.
struct Rsn {
  uint16_t version = 0;
  uint32_t group = 0;
  std::vector<uint32_t> pairwise, akms;
  std::optional<uint16_t> caps;
  std::vector<std::array<uint8_t, 16>> pmkids;
  std::optional<uint32_t> group_mgmt;
};
std::optional<Rsn> parse_rsn(const std::vector<uint8_t>& body);

// The Mobility Domain element's body (clause 9.4.2.47): MDID and FT capability.
struct Mde {
  uint16_t mdid = 0;
  uint8_t ft_capab = 0;
};
std::optional<Mde> parse_mde(const std::vector<uint8_t>& body);

// The Fast BSS Transition element's body (clause 9.4.2.48): MIC control
// (RSNXE used, element count), the MIC of `mic_len` bytes (16, or 24 for the
// SHA-384 AKMs), ANonce, SNonce, then the sub-elements: R1KH-ID (1), GTK (2,
// key info, length, RSC, wrapped key), R0KH-ID (3), IGTK (4). nullopt when a
// sub-element runs past the element.
struct Fte {
  bool rsnxe_used = false;
  uint8_t element_count = 0;
  std::vector<uint8_t> mic, anonce, snonce, r0kh_id, r1kh_id, gtk, igtk;
};
std::optional<Fte> parse_fte(const std::vector<uint8_t>& body, size_t mic_len = 16);

// The EAP-Initiate/Re-auth (code 5) or EAP-Finish/Re-auth (code 6) packet of
// a FILS Wrapped Data element (RFC 6696): SEQ, keyName-NAI, cryptosuite and
// the 16-byte tag over the packet before it. nullopt when the length field
// does not match or the attributes run past the packet.
struct ErpPacket {
  uint8_t code = 0, type = 0, flags = 0;
  uint16_t length = 0, seq = 0;
  std::vector<uint8_t> keyname_nai;
  std::optional<uint8_t> cryptosuite;
  std::vector<uint8_t> tag, signed_part;
};
std::optional<ErpPacket> parse_erp(const std::vector<uint8_t>& packet);

// The CCKM element (id 156) of a reassociation request: timestamp (8),
// request number (4) and MIC (8), after the OUI 00-40-96 and type 0.
struct CckmReq {
  uint64_t timestamp = 0;
  uint32_t rn = 0;
  std::vector<uint8_t> mic;
};
std::optional<CckmReq> parse_cckm_req(const std::vector<uint8_t>& body);

// WNM action frames (category 10) of BSS transition management (clause
// 9.6.13): the response (action 8: dialog token, status, BSS termination
// delay, the target BSSID for status 0, then elements) and the query
// (action 6: dialog token, query reason, then Neighbor Report elements).
// The body given starts at the category byte; nullopt when the category,
// action or lengths do not match.
struct BtmResponse {
  uint8_t token = 0, status = 0, term_delay = 0;
  std::optional<Mac> target;
  std::vector<Element> elements;
};
std::optional<BtmResponse> parse_btm_response(const std::vector<uint8_t>& body);
struct BtmQuery {
  uint8_t token = 0, reason = 0;
  std::vector<Element> elements;
};
std::optional<BtmQuery> parse_btm_query(const std::vector<uint8_t>& body);
// The Radio Measurement Neighbor Report Request (category 5, action 4):
// dialog token and its optional elements (an SSID).
struct NeighborReportRequest {
  uint8_t token = 0;
  std::vector<Element> elements;
};
std::optional<NeighborReportRequest> parse_neighbor_report_request(const std::vector<uint8_t>& body);

// The Notice of Absence attribute (id 12) of a Wi-Fi P2P element (vendor
// element, OUI 50-6F-9A type 9; the attributes of every such element of the
// frame joined, each attribute an id, a little-endian u16 length and its
// body): index, CTWindow and OppPS byte, then 13-byte descriptors (count,
// duration, interval, start time; times in microseconds, the start in the
// group owner's TSF). nullopt when no P2P element carries one, or when an
// attribute runs past the joined bodies or the NoA's length is not 2 + 13n.
struct P2pNoaDesc {
  uint8_t count = 0;
  uint32_t duration = 0, interval = 0, start = 0;
};
struct P2pNoa {
  uint8_t index = 0, ctwindow = 0;
  bool opp_ps = false;
  std::vector<P2pNoaDesc> desc;
};
std::optional<P2pNoa> parse_p2p_noa(const Frame& f);
// The P2P attributes of the frame's P2P elements, joined (empty without one).
std::vector<uint8_t> p2p_attributes(const Frame& f);

}  // namespace ieee80211
