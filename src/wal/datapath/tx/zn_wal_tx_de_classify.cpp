// Classification of a host frame that missed the lookup cache.
//
// Two classifiers share one set of rules: _tx_de_input_pkt_inspect parses
// the frame, _tx_de_input_tx_classify reads the host's classification
// metadata instead (AST indices in place of address searches). The stages,
// in order: encapsulation and length; TID; control-path marks (ARP, DHCP,
// IGMP, EAPOL, WAI, TDLS); destination and TID queue by vdev type; the
// missing TID queue; four-address marks; final checks. A stage that decides
// a lookup failure (2) or no route (3) ends the classification.
//
// Every field of the frame is read within the bytes the host put in its
// message: a frame too short for a field lacks it (no control-path mark, no
// QoS TID); one too short for its destination address is a lookup failure.
// Peers the host names (an AST hint, an AST index, a source address) count
// only when they belong to the frame's vdev.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_core_ops.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"

CMNOS_ASSERT_FILE("zn_wal_tx_de");

namespace {
enum : uint32_t {
  kEtherIpv4 = 0x0800, kEtherArp = 0x0806, kEtherVlan = 0x8100, kEtherIpv6 = 0x86dd, kEtherEapol = 0x888e,
  kEtherWai = 0x88b4, kEtherTdls = 0x890d, kEtherMaxLen = 0x5ff,
  kProtoIgmp = 2, kProtoUdp = 17, kPortDhcpServer = 67, kPortDhcpClient = 68,
  kEthHdr = 14, kVlanTag = 4, kLlcSnap = 8, kLlcEtherType = 6, kEth2Growth = 8, kNwifiShrink = 10,
  kNwifi4AddrShrink = 6,
  kWifiHdr = 24, kWifiAddr4 = 6, kWifiQos = 2, kWifiHt = 4,
  kFcQosSubtype = 0x80, kFcOrder = 0x80, kFcDsBoth = 0x03, kFcTypeMask = 0x0c, kFcTypeData = 0x08,
  kFlagRaw = 0x1, kFlagNwifi = 0x2, kFlagHostTid = 0x10, kFlagForward = 0x80, kFlagNoEncrypt = 0x100,
  kTidNonQos = 16, kTidMgmt = 17, kTidEapol = 6, kTidTdlsSetup = 1, kTidTdlsOther = 5, kMaxDscpTid = 7,
  // Vdev flag word.
  kVdevCheckSa = 1u << 1, kVdevDropGroup = 1u << 3, kVdevDhcp = 1u << 4, kVdevHint = 1u << 5,
  kVdevNoDestInspect = 1u << 6, kVdevTdls = 1u << 9, kVdevPeerBySa = 1u << 14,
  // Peer flag word (addr_flags), parameter word, state word (peer_flags).
  kPeerTraced = 1u << 1, kPeerAuthorized = 1u << 4, kPeerAllowData = 1u << 6, kPeerArpTid0 = 1u << 12,
  kPeerTraceMark = 1u << 13, kPeerAuthEvent = 1u << 19, kPeerEapolHeld = 1u << 25,
  kParamQos = 1u << 31,
  kStateBit19 = 1u << 19, kState4Addr = 1u << 21, kStateAssoc = 1u << 23,
  // TDLS action frames: payload type 2, category 12.
  kTdlsPayload = 2, kTdlsCategory = 12, kTdlsSetupReq = 0, kTdlsSetupResp = 1, kTdlsSetupConfirm = 2,
  kTdlsTeardown = 3, kTdlsDiscovery = 10, kTdlsTeardownReason = 25,
  kAllocNoMemory = 7,
};
constexpr uint8_t kBcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr uint8_t kZeroMac[6] = {};

// The TID to access category (BE 0, BK 1, VI 2, VO 3); above 7 BE.
constexpr uint8_t kTidToAc[8] = {0, 1, 1, 0, 2, 2, 3, 3};

// What the stages work out.
struct cls {
  const wal_tx_de_args* a;
  wal_tx_msdu_record* r;
  wal_tx_de_cache_entry* e;
  wal_vdev* vdev;
  wal_pdev* pdev;
  const uint8_t* meta;
  uint32_t enc;                // flags bits 0-3
  bool raw, nwifi, eth;
  uint32_t l3 = 0;             // offset of the network header, 0 when unknown
  bool has_l3 = false;
  bool vlan = false;
  uint32_t ether_type = 0;
  uint16_t fc = 0;             // the frame's own frame control (802.11 input)
  bool qos = false, four_addr = false;
  const uint8_t* da = nullptr;  // destination, source and TDLS destination addresses
  const uint8_t* sa = nullptr;
  const uint8_t* tdls_da = nullptr;
  bool group = false, bcast = false;
  uint32_t tid = kTidNonQos;
  uint32_t proto = 0;
  uint32_t sport = 0, dport = 0;
  bool has_ports = false;
  bool arp = false, dhcp = false, igmp = false, eapol = false, tdls_action = false, tdls_setup = false;
  uint32_t tdls_act = 0xff;
  uint32_t kind = 0;
  wal_peer* peer = nullptr;
  wal_peer_tid* tid_ctx = nullptr;
  uint32_t dest_ast_flags = 0;
  uint16_t dest_ast = WAL_AST_INDEX_NONE;
};

bool has(const cls& c, uint32_t off, uint32_t len) { return c.a->f.has(off, len); }
const uint8_t* at(const cls& c, uint32_t off) { return c.a->f.p + off; }
uint32_t meta32(const cls& c, uint32_t off) { return wlan_get_le32(c.meta + off); }
wal_ast_table* ast_of(const cls& c) { return static_cast<wal_ast_table*>(c.pdev->ast); }
bool qos_peer(const wal_peer* p) { return p && (p->param_word & kParamQos); }
bool allow_data(const wal_peer* p) { return p && (p->addr_flags & kPeerAllowData); }
bool deleting(const wal_peer* p) { return p && (__atomic_load_n(&p->peer_flags, __ATOMIC_RELAXED) & WAL_PEER_F_DELETING); }

// A peer the host named counts only when it is one of the frame's vdev.
wal_peer* own(const cls& c, wal_peer* p) { return p && p->vdev == c.vdev ? p : nullptr; }
wal_peer* owner_of_index(const cls& c, uint32_t index, uint32_t* flags = nullptr) {
  if (!ast_of(c) || index == 0 || index == WAL_AST_INDEX_NONE) return nullptr;
  wal_peer* p = nullptr;
  uint32_t f = WAL_AST_FLAG_NO_REFRESH;
  zn_wal_ast_get_by_index(ast_of(c), index, &p, &f);
  if (flags) *flags = p ? f : 0;
  return own(c, p);
}
wal_peer* owner_of_mac(const cls& c, const uint8_t* mac, uint16_t* index = nullptr, uint32_t* flags = nullptr) {
  if (!mac || !ast_of(c)) return nullptr;
  const uint16_t i = zn_wal_ast_search_index(ast_of(c), c.pdev->soc, mac);
  if (index) *index = i;
  if (i == WAL_AST_INDEX_NONE) return nullptr;
  wal_peer* p = nullptr;
  uint32_t f = 0;
  zn_wal_ast_get_by_index(ast_of(c), i, &p, &f);
  if (flags) *flags = p ? f : 0;
  return own(c, p);
}
// The pdev's recent-address table, through the core; without one never full.
uint32_t wal_tx_de_recent_addr_add(wal_pdev* pdev, const uint8_t* mac) {
  return wal_core_pdev_recent_addr_add(pdev, mac);
}
bool hint_given(uint32_t hint) { return hint != 0 && hint != WAL_AST_INDEX_NONE; }

// The TID a frame takes on `peer`: 16 for a non-QoS peer, 0 for ARP to a
// peer that wants ARP on TID 0.
uint32_t tid_for_frame(const cls& c, const wal_peer* p, uint32_t tid) {
  if (!qos_peer(p)) return kTidNonQos;
  if (c.arp && (p->addr_flags & kPeerArpTid0)) return 0;
  return tid;
}

// ---- encapsulation and length -----------------------------------------------------
// False when the frame is too short for its destination address.
bool stage_encap(cls& c, uint32_t* length) {
  const bool has_meta = c.meta != nullptr;
  if (c.raw || c.nwifi) {
    if (!has(c, 0, kWifiHdr)) return false;
    c.fc = wlan_get_le16(at(c, 0));
    const uint8_t b0 = at(c, 0)[0], b1 = at(c, 0)[1];
    c.four_addr = (b1 & kFcDsBoth) == kFcDsBoth;
    c.qos = (b0 & kFcTypeMask) == kFcTypeData && (b0 & kFcQosSubtype);
    c.da = at(c, 4);
    c.sa = at(c, 10);
    c.tdls_da = at(c, 16);
    const uint32_t qos_off = kWifiHdr + (c.four_addr ? (uint32_t)kWifiAddr4 : 0u);
    if (c.qos && has(c, qos_off, 1)) c.tid = at(c, qos_off)[0] & 0x0f;
    else c.qos = false;  // a frame too short for its QoS control lacks it
    if (c.raw) {
      c.r->encap = WAL_TX_ENCAP_RAW;
      c.ether_type = 0;
      return true;
    }
    c.r->encap = WAL_TX_ENCAP_NWIFI;
    *length -= kNwifiShrink;
    if (c.four_addr || (has_meta && (c.meta[WAL_TX_META_B38] & 0x80))) {
      c.r->encap |= WAL_TX_ENCAP_4ADDR;
      *length -= kNwifi4AddrShrink;
    }
    const uint32_t llc = qos_off + (c.qos ? (uint32_t)kWifiQos : 0u) + ((c.qos && (b1 & kFcOrder)) ? (uint32_t)kWifiHt : 0u);
    if (has_meta) {
      c.ether_type = wlan_get_le16(c.meta + WAL_TX_META_ETHER_TYPE);
    } else if (has(c, llc + kLlcEtherType, 2)) {
      c.ether_type = wlan_get_be16(at(c, llc + kLlcEtherType));
      c.l3 = llc + kLlcSnap;
      c.has_l3 = true;
    }
    return true;
  }
  // Ethernet-style.
  if (!has(c, 0, 12)) return false;
  c.da = at(c, 0);
  c.sa = at(c, 6);
  c.tdls_da = c.da;
  uint32_t et_off = 12;
  uint32_t et = has(c, et_off, 2) ? wlan_get_be16(at(c, et_off)) : 0;
  if (et == kEtherVlan) {
    c.vlan = true;
    if (has(c, kEthHdr, 1)) c.tid = at(c, kEthHdr)[0] >> 5;
    et_off += kVlanTag;
    et = has(c, et_off, 2) ? wlan_get_be16(at(c, et_off)) : 0;
    const wal_tx_de_pdev* d = wal_tx_de_pdev_of(c.pdev);
    if (d && d->vlan_strip) *length -= kVlanTag;
  }
  c.l3 = et_off + 2;
  if (et > kEtherMaxLen || !has(c, et_off, 2)) {
    c.r->encap = WAL_TX_ENCAP_ETH2;
    *length += kEth2Growth;
  } else {
    c.r->encap = WAL_TX_ENCAP_8023;
    et = has(c, c.l3 + kLlcEtherType, 2) ? wlan_get_be16(at(c, c.l3 + kLlcEtherType)) : 0;
    c.l3 += kLlcSnap;
  }
  c.has_l3 = true;
  c.ether_type = has_meta ? wlan_get_le16(c.meta + WAL_TX_META_ETHER_TYPE) : et;
  return true;
}

// ---- TID and control-path frames -------------------------------------------------------
void stage_tid_and_marks(cls& c) {
  const wal_tx_de_pdev* d = wal_tx_de_pdev_of(c.pdev);
  const bool ip = c.ether_type == kEtherIpv4 || c.ether_type == kEtherIpv6;
  uint32_t ihl = 0;
  if (c.meta) {
    const uint32_t w1 = meta32(c, WAL_TX_META_W1);
    c.proto = WAL_TX_META_PROTO.get(w1);
    const uint32_t ports = meta32(c, WAL_TX_META_PORTS);
    c.sport = ports & 0xffff;
    c.dport = ports >> 16;
    c.has_ports = true;
  } else if (c.has_l3 && c.ether_type == kEtherIpv4 && has(c, c.l3, 10)) {
    c.proto = at(c, c.l3)[9];
    ihl = (uint32_t)(at(c, c.l3)[0] & 0x0f) * 4;
    if (has(c, c.l3 + ihl, 4)) {
      c.sport = wlan_get_be16(at(c, c.l3 + ihl));
      c.dport = wlan_get_be16(at(c, c.l3 + ihl + 2));
      c.has_ports = true;
    }
  } else if (c.has_l3 && c.ether_type == kEtherIpv6 && has(c, c.l3, 7)) {
    c.proto = at(c, c.l3)[6];
  }
  // The TID, unless the host gave it.
  if (!(c.a->flags & kFlagHostTid)) {
    if (c.qos || c.vlan) {
      // from the QoS control field or the VLAN tag (stage_encap)
    } else if (ip && c.meta) {
      const uint32_t w1 = meta32(c, WAL_TX_META_W1);
      c.tid = (c.meta[0] & 0xc0) ? (d ? d->dscp_map[WAL_TX_META_TOS.get(w1) >> 2] : 0) : 0;
    } else if (c.ether_type == kEtherIpv4 && c.has_l3 && has(c, c.l3, 2)) {
      c.tid = d ? d->dscp_map[at(c, c.l3)[1] >> 2] : 0;
    } else if (c.ether_type == kEtherIpv6 && c.has_l3 && has(c, c.l3, 2)) {
      const uint32_t tc = (uint32_t)(at(c, c.l3)[0] & 0x0f) << 4 | at(c, c.l3)[1] >> 4;
      c.tid = d ? d->dscp_map[tc >> 2] : 0;
    } else if (c.eth) {
      c.tid = 0;
    } else if (c.nwifi && c.meta) {
      c.tid = kTidNonQos;
    }
  } else {
    c.tid = c.a->host_tid;
  }
  if (c.a->flags & kFlagNoEncrypt) c.r->tx_flags |= WAL_TX_F_NO_ENCRYPT;
  if (c.meta || (c.ether_type == kEtherIpv4 && c.proto == kProtoUdp && c.has_ports)) c.r->port = (uint16_t)c.sport;

  // Control-path frames.
  switch (c.ether_type) {
    case kEtherArp:
      c.arp = true;
      c.r->tx_flags |= WAL_TX_F_CTRL_PATH;
      c.kind = WAL_TX_KIND_ARP | WAL_TX_KIND_PRIO | WAL_TX_KIND_CTRL;
      WLAN_MSG(MSG_LEGACY_MED, "tx_de: ARP frame msdu 0x%x", c.a->msdu_id);
      break;
    case kEtherIpv4:
      if (c.proto == kProtoUdp && c.has_ports &&
          ((c.sport == kPortDhcpClient && c.dport == kPortDhcpServer) ||
           (c.sport == kPortDhcpServer && c.dport == kPortDhcpClient))) {
        c.dhcp = true;
        c.r->tx_flags |= WAL_TX_F_CTRL_PATH;
        c.kind = c.vlan ? WAL_TX_KIND_DHCP : (WAL_TX_KIND_DHCP | WAL_TX_KIND_PRIO | WAL_TX_KIND_CTRL);
        WLAN_MSG(MSG_LEGACY_MED, "tx_de: DHCP frame msdu 0x%x ports %u to %u", c.a->msdu_id, c.sport, c.dport);
      } else if (c.proto == kProtoIgmp) {
        c.igmp = true;
      }
      break;
    case kEtherEapol:
    case kEtherWai:
      c.eapol = true;
      c.tid = kTidEapol;
      c.r->tx_flags |= WAL_TX_F_EAPOL;
      c.kind = WAL_TX_KIND_CTRL;
      break;
    case kEtherTdls:
      if (!c.meta && c.has_l3 && has(c, c.l3, 3) && at(c, c.l3)[0] == kTdlsPayload && at(c, c.l3)[1] == kTdlsCategory) {
        c.tdls_action = true;
        c.tdls_act = at(c, c.l3)[2];
        c.r->tx_flags |= WAL_TX_F_CTRL_A;
        c.kind |= WAL_TX_KIND_CTRL;
        WLAN_MSG(MSG_LEGACY_MED, "tx_de: TDLS action %u msdu 0x%x", c.tdls_act, c.a->msdu_id);
      }
      break;
    default:
      break;
  }
}

// ---- destination and TID queue by vdev type -----------------------------------------
// The owner of the destination (AST search, or the metadata's index).
wal_peer* dest_owner(cls& c) {
  if (c.meta) {
    const uint32_t w0 = meta32(c, WAL_TX_META_W0);
    if (w0 & WAL_TX_META_W0_INVALID) return nullptr;
    if (w0 & WAL_TX_META_W0_SEARCH) return owner_of_mac(c, c.da, &c.dest_ast, &c.dest_ast_flags);
    c.dest_ast = (uint16_t)WAL_TX_META_DEST_AST.get(w0);
    return owner_of_index(c, c.dest_ast, &c.dest_ast_flags);
  }
  return owner_of_mac(c, c.da, &c.dest_ast, &c.dest_ast_flags);
}

// Station vdevs: the BSS peer, TDLS peers.
int32_t dest_sta(cls& c) {
  wal_peer* bss = c.vdev->bss_peer;
  c.peer = bss;
  if (!bss) return 0;
  if (deleting(bss) || (c.eapol && (bss->addr_flags & kPeerEapolHeld))) {
    WLAN_MSG(MSG_LEGACY_ERROR,
             "DE_CLASSIFY_STATUS_LOOKUP: Failed typeorlength:0x%x peer_flags:0x%x delete_in_progress:0x%x",
             c.ether_type, bss->addr_flags, deleting(bss));
    return WAL_TX_DE_LOOKUP_FAIL;
  }
  if (!qos_peer(bss)) c.tid = kTidNonQos;
  else if (c.arp && (bss->addr_flags & kPeerArpTid0)) c.tid = 0;
  if (c.group) {
    if (c.meta && WAL_TX_META_SRC_INVALID.get(meta32(c, WAL_TX_META_W1))) return WAL_TX_DE_LOOKUP_FAIL;
    if (c.sa && wal_tx_de_recent_addr_add(c.pdev, c.sa)) {
      if (c.arp) WLAN_MSG(MSG_LEGACY_ERROR, "DE_STATUS_LOOKUP: Failed as OFFLOAD MECT entry add fail:0x%X", c.a->msdu_id);
      return WAL_TX_DE_LOOKUP_FAIL;
    }
    if (!c.bcast) ++c.vdev->tx_de->mcast_src_added[c.tid < 8 ? kTidToAc[c.tid] : 0];
  }
  // TDLS: a frame straight to a TDLS peer of the destination.
  if ((c.vdev->flags & kVdevTdls) && !c.group) {
    if (c.tdls_action) {
      const uint32_t act = c.tdls_act;
      uint32_t t = kTidTdlsOther;
      if (act == kTdlsSetupReq || act == kTdlsSetupResp) {
        c.tdls_setup = true;
        t = kTidTdlsSetup;
      } else if (act == kTdlsSetupConfirm) {
        c.tdls_setup = true;
      } else if (act == kTdlsTeardown) {
        const uint32_t reason_off = c.l3 + 3;
        if (has(c, reason_off, 2) && wlan_get_le16(at(c, reason_off)) == kTdlsTeardownReason) c.tdls_setup = true;
      } else if (act == kTdlsDiscovery) {
        wal_core_vdev_tdls_traffic(c.vdev);
        t = c.tid;
      }
      if (qos_peer(bss) && act != kTdlsDiscovery) c.tid = t;
    }
    wal_peer* tp = nullptr;
    if (c.meta) {
      const uint32_t w0 = meta32(c, WAL_TX_META_W0);
      if (!(w0 & (WAL_TX_META_W0_NO_DEST_AST | WAL_TX_META_W0_SEARCH | WAL_TX_META_W0_INVALID)))
        tp = owner_of_index(c, WAL_TX_META_DEST_AST.get(w0));
      if (tp && !allow_data(tp)) tp = nullptr;
    } else {
      tp = owner_of_mac(c, c.tdls_da);
    }
    if (tp && (tp->peer_flags & kStateAssoc) && tp != bss) {
      if (c.tdls_setup || !allow_data(tp)) {
        if (!c.tdls_action) {
          if (c.arp) WLAN_MSG(MSG_LEGACY_ERROR, "DE_STATUS_LOOKUP: Failed as TDLS pauses all other traffic:0x%X", c.a->msdu_id);
          return WAL_TX_DE_LOOKUP_FAIL;
        }
      } else {
        c.peer = tp;
        const uint32_t t = tid_for_frame(c, tp, c.tid);
        c.tid = t == kTidNonQos && c.a->host_tid != kTidNonQos && (c.a->flags & kFlagHostTid) ? c.a->host_tid : t;
      }
    }
  }
  // The source address check.
  if (c.vdev->flags & kVdevCheckSa) {
    uint8_t src[6];
    memcpy(src, kZeroMac, 6);
    if (c.meta) {
      wal_peer* sp = owner_of_index(c, WAL_TX_META_SRC_AST.get(meta32(c, WAL_TX_META_W1)));
      if (sp) memcpy(src, sp->mac_addr, 6);
    } else if (c.sa) {
      memcpy(src, c.sa, 6);
    }
    if (memcmp(src, c.vdev->mac_addr, 6) != 0) c.r->encap |= WAL_TX_ENCAP_4ADDR;
  }
  if (!c.meta && (c.vdev->flags & kVdevPeerBySa)) c.peer = owner_of_mac(c, c.sa);
  return 0;
}

// Vdev types 2 and 6, and unicast frames of type 0.
int32_t dest_unicast_or_bss(cls& c) {
  if (c.group) {
    wal_peer* bss = c.vdev->bss_peer;
    if (!bss) return WAL_TX_DE_LOOKUP_FAIL;
    c.peer = bss;
    if (!qos_peer(bss)) c.tid = kTidNonQos;
    if (c.bcast) c.r->tx_flags |= WAL_TX_F_BCAST;
    return 0;
  }
  c.peer = dest_owner(c);
  if (c.peer) c.tid = tid_for_frame(c, c.peer, c.tid);
  return 0;
}

// Vdev type 0 (access point).
int32_t dest_ap(cls& c) {
  if (!c.group) {
    if ((c.vdev->flags & kVdevDhcp) && c.dhcp && c.sport == kPortDhcpServer && c.dport == kPortDhcpClient &&
        !(c.a->flags & kFlagForward))
      return WAL_TX_DE_NO_ROUTE;
    return dest_unicast_or_bss(c);
  }
  if (!c.vdev->tx_de->mcast_allowed) return WAL_TX_DE_LOOKUP_FAIL;
  const wal_tx_de_pdev* d = wal_tx_de_pdev_of(c.pdev);
  const bool wds = d && d->wds;
  const bool forward = c.a->flags & kFlagForward;
  if (wds || (forward && (c.vdev->flags & kVdevHint))) {
    wal_peer* so = nullptr;
    if (c.sa && ast_of(c)) {
      const uint16_t i = zn_wal_ast_search_index(ast_of(c), c.pdev->soc, c.sa);
      if (i != WAL_AST_INDEX_NONE) {
        uint32_t f = WAL_AST_FLAG_NO_REFRESH;
        zn_wal_ast_get_by_index(ast_of(c), i, &so, &f);
      }
    }
    if (wds && (!so || so->vdev != c.vdev)) return WAL_TX_DE_LOOKUP_FAIL;
    if (so && hint_given(c.a->ast_hint) && owner_of_index(c, c.a->ast_hint) == so && (so->peer_flags & kState4Addr))
      return WAL_TX_DE_LOOKUP_FAIL;
  }
  if (c.bcast) c.r->tx_flags |= WAL_TX_F_BCAST;
  if ((c.vdev->flags & kVdevDropGroup) && !forward) return WAL_TX_DE_NO_ROUTE;
  if ((c.vdev->flags & (kVdevHint | kVdevCheckSa)) && hint_given(c.a->ast_hint)) {
    c.peer = owner_of_index(c, c.a->ast_hint);
    if (!c.peer) return WAL_TX_DE_LOOKUP_FAIL;
  } else {
    c.peer = c.vdev->bss_peer;
    if (!c.peer) return WAL_TX_DE_LOOKUP_FAIL;
  }
  c.tid = (c.peer == c.vdev->bss_peer || !qos_peer(c.peer)) ? (uint32_t)kTidNonQos : 0u;
  return 0;
}

// ---- the missing TID queue --------------------------------------------------------
int32_t stage_tid_queue(cls& c) {
  if (!c.peer) {
    if ((c.vdev->flags & kVdevNoDestInspect) && c.ether_type == kEtherIpv4) {
      if (!(c.a->flags & kFlagForward)) return WAL_TX_DE_NO_ROUTE;
      c.peer = hint_given(c.a->ast_hint) ? owner_of_index(c, c.a->ast_hint) : nullptr;
      if (!c.peer || (!c.meta && !c.group)) {
        c.peer = nullptr;
        if (c.arp) WLAN_MSG(MSG_LEGACY_ERROR, "DE_CLASSIFY_STATUS_LOOKUP: Failed as NO_DEST_INSPECT and no valid peer entry");
        return WAL_TX_DE_LOOKUP_FAIL;
      }
    } else {
      if (c.arp) WLAN_MSG(MSG_LEGACY_ERROR, "DE_STATUS_LOOKUP: Failed No valid peer entry");
      return WAL_TX_DE_LOOKUP_FAIL;
    }
  }
  c.tid_ctx = wal_peer_get_tid_ctxt(c.peer, c.tid);
  if (c.tid_ctx) return 0;
  if (deleting(c.peer)) {
    if (c.arp) WLAN_MSG(MSG_LEGACY_ERROR, "DE_STATUS_LOOKUP: Failed as either peer delete in progress or no valid peer:0x%X", c.a->msdu_id);
    return WAL_TX_DE_LOOKUP_FAIL;
  }
  if (!c.eapol && !allow_data(c.peer)) {
    if (c.meta) WLAN_MSG(MSG_LEGACY_ERROR, "DE_CLASSIFY_STATUS_LOOKUP: Failed as data is not allowed:0x%X", c.a->msdu_id);
    else if (c.arp) WLAN_MSG(MSG_LEGACY_ERROR, "DE_STATUS_LOOKUP: Failed as missing ALLOW_DATA:0x%X", c.a->msdu_id);
    return WAL_TX_DE_LOOKUP_FAIL;
  }
  const int rc = g_wal_core_ops && g_wal_core_ops->peer_alloc_tid
                     ? g_wal_core_ops->peer_alloc_tid(c.peer, c.tid, &c.tid_ctx, 0)
                     : (int)kAllocNoMemory;
  if (rc == (int)kAllocNoMemory) {
    ++(c.meta ? g_wal_tx_de_counters.meta_tid_alloc_fail : g_wal_tx_de_counters.parse_tid_alloc_fail);
    if (c.arp)
      WLAN_MSG(MSG_LEGACY_ERROR, c.meta ? "DE_CLASSIFY_STATUS_LOOKUP: Failed as tid allocation failed:0x%X"
                                        : "DE_STATUS_LOOKUP: Failed as TID alloc status failed:0x%X", c.a->msdu_id);
    c.tid_ctx = nullptr;
    return WAL_TX_DE_LOOKUP_FAIL;
  }
  if (rc != 0) {
    c.tid = 0;
    c.tid_ctx = wal_peer_get_tid_ctxt(c.peer, 0);
    if (!c.tid_ctx) return WAL_TX_DE_LOOKUP_FAIL;
  }
  if (!c.tid_ctx) return WAL_TX_DE_LOOKUP_FAIL;
  if (c.group && c.peer == c.vdev->bss_peer &&
      (c.vdev->type == WAL_VDEV_TYPE_IBSS || c.vdev->type == WAL_VDEV_TYPE_NDI))
    __atomic_fetch_or(&c.tid_ctx->flags, (uint32_t)WAL_TID_F_SPECIAL_NON_QOS, __ATOMIC_RELAXED);
  return 0;
}

// ---- final checks ---------------------------------------------------------------------
int32_t stage_final(cls& c) {
  if ((c.dest_ast_flags & WAL_AST_FLAG_WDS) || (c.peer->peer_flags & kState4Addr)) c.r->encap |= WAL_TX_ENCAP_4ADDR;
  if (c.eapol) {
    if (c.peer->peer_flags & kStateBit19) return WAL_TX_DE_LOOKUP_FAIL;
    if (c.peer->addr_flags & kPeerTraced) {
      c.peer->addr_flags |= kPeerTraceMark;
      WLAN_MSG(MSG_LEGACY_MED, "tx_de: EAPOL msdu 0x%x to a traced peer", c.a->msdu_id);
    }
    c.r->tx_flags |= WAL_TX_F_EAPOL_MORE;
    if (!_tx_de_eapol_inspect(c.peer, c.a->f.p, c.a->f.n, c.r, c.tid, c.ether_type)) return WAL_TX_DE_LOOKUP_FAIL;
    c.kind |= WAL_TX_KIND_EAPOL;
    if (!(c.r->id_word & WAL_TX_ID_EAPOL_SEEN) && c.peer->vdev && c.peer->vdev->type == WAL_VDEV_TYPE_STA &&
        (c.peer->addr_flags & kPeerAuthorized))
      c.peer->addr_flags |= kPeerAuthEvent;
  } else if (!allow_data(c.peer)) {
    if (c.arp) WLAN_MSG(MSG_LEGACY_ERROR, "DE_STATUS_LOOKUP: Failed as either no valid peer or data is not allowed:0x%X", c.a->msdu_id);
    return WAL_TX_DE_LOOKUP_FAIL;
  }
  // IGMP is a control-path frame unless it goes on TID 0, 3 or above 7.
  if (c.igmp) c.kind |= (c.tid == 0 || c.tid == 3 || c.tid > kMaxDscpTid) ? 0u : (uint32_t)WAL_TX_KIND_CTRL;
  if ((c.arp || c.dhcp || c.igmp || c.eapol) && c.tid == kTidEapol) c.r->tx_flags |= WAL_TX_F_TID6;
  if (c.raw || c.nwifi)
    c.r->frame_ctl = c.fc;
  else
    c.r->frame_ctl = (uint16_t)(c.peer->frame_type | ((c.tid == kTidNonQos || c.tid == kTidMgmt) ? 0u : (uint32_t)kFcQosSubtype));
  return WAL_TX_DE_QUEUE;
}

// The classification both classifiers run; `meta` selects the metadata.
int32_t classify(const wal_tx_de_args* a, uint32_t* length, wal_tx_msdu_record* r, wal_tx_de_cache_entry* e) {
  cls c;
  c.a = a;
  c.r = r;
  c.e = e;
  c.vdev = a->vdev;
  c.pdev = a->vdev->pdev;
  c.meta = a->meta;
  c.enc = a->flags & 0xf;
  c.raw = c.enc & kFlagRaw;
  c.nwifi = !c.raw && (c.enc & kFlagNwifi);
  c.eth = !c.raw && !c.nwifi;
  r->tx_flags = 0;
  // The entry's key.
  e->vdev = a->vdev;
  e->host_tid = a->host_tid;
  e->flags = a->flags;
  e->ast_index = WAL_AST_INDEX_NONE;
  if (!stage_encap(c, length)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tx_de: msdu 0x%x: %u bytes hold no destination address", a->msdu_id, a->f.n);
    return WAL_TX_DE_LOOKUP_FAIL;
  }
  r->ether_type = (uint16_t)c.ether_type;
  if (has(c, 0, 6)) {
    e->da_lo = wlan_get_le32(at(c, 0));
    e->da_hi = wlan_get_le16(at(c, 4));
  }
  if (c.meta) {
    c.group = meta32(c, WAL_TX_META_W0) & WAL_TX_META_W0_NO_DEST_AST;
  } else {
    c.group = c.da[0] & 1;
  }
  c.bcast = c.da && memcmp(c.da, kBcast, 6) == 0;
  stage_tid_and_marks(c);
  int32_t st = 0;
  switch (c.vdev->type) {
    case WAL_VDEV_TYPE_STA: st = dest_sta(c); break;
    case WAL_VDEV_TYPE_IBSS:
    case WAL_VDEV_TYPE_NDI: st = dest_unicast_or_bss(c); break;
    case WAL_VDEV_TYPE_AP: st = dest_ap(c); break;
    default:
      // Host data reaches only vdevs of types 0, 1, 2 and 6: the host's frame is refused.
      WLAN_MSG(MSG_LEGACY_ERROR, "tx_de: msdu 0x%x on a vdev of type %u, dropped", a->msdu_id, c.vdev->type);
      st = WAL_TX_DE_LOOKUP_FAIL;
      break;
  }
  if (st) return st;
  if ((st = stage_tid_queue(c))) return st;
  if ((st = stage_final(c)) != WAL_TX_DE_QUEUE) return st;
  // The entry's result and the rest of its key.
  e->peer = c.peer;
  e->tid = c.tid_ctx;
  e->encap = r->encap;
  e->tx_flags = r->tx_flags;
  e->frame_ctl = r->frame_ctl;
  e->kind = c.kind;
  e->proto = (uint8_t)c.proto;
  if (c.meta) {
    const uint32_t w0 = meta32(c, WAL_TX_META_W0), w1 = meta32(c, WAL_TX_META_W1);
    e->ip_key = (uint16_t)WAL_TX_META_TOS.get(w1);
    e->ast_index = (w0 & WAL_TX_META_W0_INVALID) ? (uint16_t)WAL_AST_INDEX_NONE
                   : (w0 & WAL_TX_META_W0_SEARCH) ? c.dest_ast
                                                  : (uint16_t)WAL_TX_META_DEST_AST.get(w0);
  } else {
    e->ast_index = c.dest_ast;
    if (c.has_l3 && has(c, c.l3, 2)) e->ip_key = wlan_get_le16(at(c, c.l3));
    if (c.ether_type == kEtherIpv6 && c.has_l3 && has(c, c.l3 + 2, 2)) e->ip6_key = wlan_get_le16(at(c, c.l3 + 2));
  }
  return WAL_TX_DE_QUEUE;
}
}  // namespace

int32_t _tx_de_input_pkt_inspect(const wal_tx_de_args* a, uint32_t* length, wal_tx_msdu_record* record,
                                 wal_tx_de_cache_entry* entry) {
  A_ASSERT(a && !a->meta && length && record && entry);
  return classify(a, length, record, entry);
}

int32_t _tx_de_input_tx_classify(const wal_tx_de_args* a, uint32_t* length, wal_tx_msdu_record* record,
                                 wal_tx_de_cache_entry* entry) {
  A_ASSERT(a && a->meta && length && record && entry);
  return classify(a, length, record, entry);
}
