/*
 * Turns request structures into TLV messages, exchanges them with the service over one connection,
 * and checks and prints what comes back. request() is the centre: it drains older indications,
 * posts the body, waits for idle, then matches the response by transaction number and queues the
 * indications that came with it. That queue lives across requests until the take methods remove
 * entries. The builders leave out unset optional fields, and the decoders return nullopt when a
 * layout they know does not fit exactly.
 */
#include "ctrl/wlfw_client.h"

#include <cstdio>
#include <sstream>

#include "core/sim_core.h"
#include "core/sim_xri.h"

namespace host::ctrl {

namespace {

std::string hex(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof(b), "0x%llx", (unsigned long long)v);
  return b;
}

// Values of up to 8 bytes print as one little-endian number, so 01 02 becomes 0x201; longer ones
// show only their length.
std::string tlv_summary(const std::vector<Tlv>& tlvs, bool skip_header) {
  std::ostringstream o;
  for (const auto& t : tlvs) {
    if (skip_header && t.type == 0x02) continue;
    o << " t" << hex(t.type) << "[";
    if (t.value.size() <= 8) {
      uint64_t v = 0;
      for (size_t i = 0; i < t.value.size(); ++i) v |= (uint64_t)t.value[i] << (8 * i);
      o << (t.value.empty() ? std::string() : hex(v));
    } else {
      o << t.value.size() << " bytes";
    }
    o << "]";
  }
  return o.str();
}

}  // namespace

std::string msg_name(uint16_t id) {
  switch (id) {
    case kIndRegister: return "IND_REGISTER";
    case kFwReadyInd: return "FW_READY";
    case kWlanMode: return "WLAN_MODE";
    case kWlanCfg: return "WLAN_CFG";
    case kCap: return "CAP";
    case kBdfDownload: return "BDF_DOWNLOAD";
    case kCalReport: return "CAL_REPORT";
    case kMsaReadyInd: return "MSA_READY_IND";
    case kPinConnectResultInd: return "PIN_CONNECT_RESULT";
    case kMsaInfo: return "MSA_INFO";
    case kMsaReady: return "MSA_READY";
    case kIni: return "INI";
    case kVbatt: return "VBATT";
    case kMacAddr: return "MAC_ADDR";
    case kHostCap: return "HOST_CAP";
    case kRequestMemInd: return "REQUEST_MEM";
    case kRespondMem: return "RESPOND_MEM";
    case kFwMemReadyInd: return "FW_MEM_READY";
    case kColdBootCalDoneInd: return "COLD_BOOT_CAL_DONE";
    case kRejuvenateInd: return "REJUVENATE";
    case kRejuvenateAck: return "REJUVENATE_ACK";
    case kFeatureMask: return "FEATURE_MASK";
    case kDataUpload: return "DATA_UPLOAD";
    case kShutdown: return "SHUTDOWN";
    default: {
      char b[16];
      std::snprintf(b, sizeof(b), "MSG_0x%02x", id);
      return b;
    }
  }
}

std::string describe_request(uint16_t id, const Bytes& body) {
  std::ostringstream o;
  o << "-> REQ  " << hex(id) << " " << msg_name(id);
  auto tlvs = parse_tlvs(body);
  if (tlvs)
    o << tlv_summary(*tlvs, false);
  else
    o << " (" << body.size() << " raw bytes)";
  return o.str();
}

std::string describe_response(uint16_t id, const Response& r) {
  std::ostringstream o;
  o << "<- RESP " << hex(id) << " " << msg_name(id);
  // These checks follow the stages of an exchange, since the later fields mean something only when
  // the earlier stage was reached.
  if (!r.delivered) return o.str() + " (not delivered)";
  if (!r.answered) return o.str() + " (no response, service returned " + std::to_string(r.cb_result) + ")";
  if (!r.header_ok) return o.str() + " (bad header: " + r.problem + ")";
  o << " result=" << r.result << " error=" << hex(r.error);
  if (!r.decoded) o << " (answered by the message service)";
  // If parse_cap fails, control falls through to the plain TLV summary, so the line still shows
  // what arrived.
  if (id == kCap && r.success()) {
    auto cap = parse_cap(r);
    if (cap) {
      if (cap->chip_id) o << " chip_id=" << hex(*cap->chip_id);
      if (cap->chip_family) o << " chip_family=" << hex(*cap->chip_family);
      if (cap->soc_id) o << " soc_id=" << hex(*cap->soc_id);
      if (cap->fw_version) o << " fw_version=" << hex(*cap->fw_version);
      o << " build_time=\"" << cap->build_time << "\" build_id=\"" << cap->build_id << "\"";
      if (cap->rf_chip_value) o << " rf_chip_value=" << *cap->rf_chip_value;
      return o.str();
    }
  }
  if (id == kMsaInfo && r.success()) {
    auto parts = parse_msa_info(r);
    if (parts) {
      for (const auto& p : *parts)
        o << " part(" << hex(p.offset) << "," << hex(p.size) << (p.secure ? ",secure" : "") << ")";
      return o.str();
    }
  }
  o << tlv_summary(r.tlvs, true);
  if (!r.problem.empty()) o << " (" << r.problem << ")";
  return o.str();
}

std::string describe_indication(const Indication& ind) {
  std::ostringstream o;
  o << "<- IND  " << hex(ind.id) << " " << msg_name(ind.id);
  if (!ind.parsed) return o.str() + " (malformed, " + std::to_string(ind.raw.size()) + " bytes)";
  if (ind.id == kRequestMemInd) {
    auto segs = parse_request_mem(ind);
    if (segs) {
      for (const auto& s : *segs) {
        o << " seg(size=" << hex(s.size) << " type=" << s.type;
        for (const auto& p : s.parts) o << " part(" << hex(p.offset) << "," << hex(p.size) << (p.secure ? ",secure" : "") << ")";
        o << ")";
      }
      return o.str();
    }
  }
  o << tlv_summary(ind.tlvs, false);
  return o.str();
}

// ---- client --------------------------------------------------------------------------------

WlfwClient::~WlfwClient() {
  // The destructor can still reach the sink through disconnect(), so whatever the sink captures
  // must outlive the client.
  if (conn_ > 0) disconnect();
}

void WlfwClient::emit(const std::string& line) {
  if (sink_) sink_(line);
}

bool WlfwClient::connect(uint32_t instance) {
  int rc = sim::xri_host_connect(kWlfwServiceId, instance);
  // Only a positive code is a connection id; zero and negative codes are kept for
  // connect_result().
  if (rc > 0) {
    conn_ = rc;
    connect_rc_ = 0;
    emit("-- connected to service 0x45 instance " + std::to_string(instance));
    return true;
  }
  connect_rc_ = rc;
  emit("-- connection to service 0x45 instance " + std::to_string(instance) + " refused (" + std::to_string(rc) + ")");
  return false;
}

void WlfwClient::disconnect() {
  if (conn_ <= 0) return;
  // Collecting comes first because it needs the live connection id. The indications it queues can
  // still be taken after the disconnect.
  collect();
  sim::xri_host_disconnect(conn_);
  conn_ = 0;
  emit("-- disconnected");
}

void WlfwClient::record_indication(const sim::XriHostMsg& m) {
  Indication ind;
  ind.id = m.msg_id;
  ind.raw = m.bytes;
  auto tlvs = parse_tlvs(m.bytes);
  ind.parsed = tlvs.has_value();
  if (tlvs) ind.tlvs = *tlvs;
  // Printing has to come before the move below, which takes the contents out of ind. A malformed
  // message is queued too, with parsed false and its raw bytes.
  emit(describe_indication(ind));
  inds_.push_back(std::move(ind));
}

void WlfwClient::collect() {
  if (conn_ <= 0) return;
  for (auto& m : sim::xri_host_take(conn_)) {
    // Only indications are kept; a response picked up here, outside request(), is dropped.
    if (m.kind != sim::XriHostMsg::Indication) continue;
    record_indication(m);
  }
}

Response WlfwClient::request(uint16_t id, const Bytes& body) {
  Response r;
  emit(describe_request(id, body));
  // Without a connection, or when the post below yields 0, the caller gets a default Response,
  // which prints as not delivered and fails success().
  if (conn_ <= 0) {
    emit(describe_response(id, r));
    return r;
  }
  // Indications sent before this request are reported before it is answered.
  collect();
  uint32_t txn = sim::xri_host_post(conn_, id, body);
  if (!txn) {
    emit(describe_response(id, r));
    return r;
  }
  // The single take below relies on this wait: done earlier, it could miss the response or
  // indications that the request sets off.
  sim::wait_idle();
  // Everything that arrived, reported in arrival order.
  std::vector<sim::XriHostMsg> msgs = sim::xri_host_take(conn_);
  sim::XriHostReqResult res = sim::xri_host_request_result(txn);
  r.delivered = res.delivered;
  r.decoded = res.decoded;
  r.cb_result = res.cb_result;
  // The response is checked before anything is printed, so its line can show the result and still
  // keep its place among the indications.
  for (auto& m : msgs)
    if (m.kind == sim::XriHostMsg::Response && m.txn == txn) check_response(m.bytes, r);
  bool reported = false;
  for (auto& m : msgs) {
    if (m.kind == sim::XriHostMsg::Response) {
      if (m.txn == txn) {
        emit(describe_response(id, r));
        reported = true;
      }
      continue;
    }
    record_indication(m);
  }
  // When no matching response was in the batch, the outcome still gets its line.
  if (!reported) emit(describe_response(id, r));
  return r;
}

// r comes in with header_ok false and only the last branch sets it, so the other exits leave
// success() false and the cause in problem.
void WlfwClient::check_response(const Bytes& bytes, Response& r) {
  r.answered = true;
  auto tlvs = parse_tlvs(bytes);
  if (!tlvs) {
    r.problem = "TLV stream runs past the end";
    return;
  }
  r.tlvs = *tlvs;
  const Tlv* h = find_tlv(r.tlvs, 0x02);
  if (!h) {
    r.problem = "no header TLV 0x02";
  } else if (h->value.size() != 4) {
    r.problem = "header TLV of " + std::to_string(h->value.size()) + " bytes";
  } else if (r.tlvs.front().type != 0x02) {
    r.problem = "header TLV is not first";
  } else {
    // The value is two 16-bit fields: 01 00 30 00 reads as result 1, error 0x30. That is a
    // well-formed header of a failed request, so header_ok becomes true while success() stays
    // false. Result 0 must come with error 0.
    ValueReader v(h->value);
    r.result = v.u16();
    r.error = v.u16();
    if (r.result > 1)
      r.problem = "result " + std::to_string(r.result);
    else if (r.result == 0 && r.error != 0)
      r.problem = "success with error " + hex(r.error);
    else
      r.header_ok = true;
  }
}

std::vector<Indication> WlfwClient::take_indications() {
  collect();
  std::vector<Indication> out;
  // Swapping hands over the whole queue in arrival order and leaves it empty.
  out.swap(inds_);
  return out;
}

std::optional<Indication> WlfwClient::take_indication(uint16_t id) {
  collect();
  for (auto it = inds_.begin(); it != inds_.end(); ++it) {
    if (it->id == id) {
      Indication ind = std::move(*it);
      // Erasing invalidates the iterator, so the loop must end here. Entries with other ids stay
      // queued in their order.
      inds_.erase(it);
      return ind;
    }
  }
  return std::nullopt;
}

// ---- builders ---------------------------------------------------------------------------------

IndRegisterReq IndRegisterReq::all(uint32_t client_id) {
  IndRegisterReq r;
  r.fw_ready = 1;
  r.cal_download = 1;
  r.cal_upload = 1;
  r.msa_ready = 1;
  r.pin_connect_result = 1;
  r.client_id = client_id;
  r.request_mem = 1;
  r.fw_mem_ready = 1;
  r.cold_boot_cal_done = 1;
  r.rejuvenate = 1;
  return r;
}

// Presence decides, not value: a field set to 0 is sent, while an unset one gets no TLV.
Bytes build_ind_register(const IndRegisterReq& r) {
  MsgWriter m;
  if (r.fw_ready) m.u8(0x10, *r.fw_ready);
  if (r.cal_download) m.u8(0x11, *r.cal_download);
  if (r.cal_upload) m.u8(0x12, *r.cal_upload);
  if (r.msa_ready) m.u8(0x13, *r.msa_ready);
  if (r.pin_connect_result) m.u8(0x14, *r.pin_connect_result);
  if (r.client_id) m.u32(0x15, *r.client_id);
  if (r.request_mem) m.u8(0x16, *r.request_mem);
  if (r.fw_mem_ready) m.u8(0x17, *r.fw_mem_ready);
  if (r.cold_boot_cal_done) m.u8(0x18, *r.cold_boot_cal_done);
  // Unlike the one-byte flags, this field is four bytes wide: 1 goes out as 19 04 00 01 00 00 00.
  if (r.rejuvenate) m.u32(0x19, *r.rejuvenate);
  return m.bytes();
}

Bytes build_host_cap(const HostCapReq& r) {
  MsgWriter m;
  if (r.num_clients) m.u32(0x10, *r.num_clients);
  if (r.kvns_core_disabled) m.u8(0x13, *r.kvns_core_disabled);
  return m.bytes();
}

Bytes build_msa_info(uint64_t addr, uint32_t size) { return MsgWriter().u64(0x01, addr).u32(0x02, size).bytes(); }

Bytes build_respond_mem(const std::vector<MemSegResp>& segs) {
  ValueWriter v;
  // A limit of 32 gives a one-byte count, and each entry adds 17 bytes, so one segment makes an
  // 18-byte value.
  v.count((uint32_t)segs.size(), 32);
  for (const auto& s : segs) v.u64(s.addr).u32(s.size).u32(s.type).u8(s.restore);
  return MsgWriter().tlv(0x01, v).bytes();
}

WlanCfgReq WlanCfgReq::typical() {
  WlanCfgReq r;
  r.host_version = "HOST-SIM-1.0";
  r.pipes = std::vector<PipeCfg>{
      {0, 2, 32, 2048, 0},  {1, 1, 32, 2048, 0},   {2, 1, 64, 2048, 0}, {3, 2, 32, 2048, 0},
      {4, 2, 256, 256, 8},  {5, 2, 1024, 64, 8},   {7, 4, 0, 0, 0},     {8, 1, 32, 2048, 0},
      {9, 1, 32, 2048, 0},  {10, 1, 32, 2048, 0},  {11, 1, 32, 2048, 0},
  };
  // Each row names a pipe from the table above with the same dir: {0x104, 2, 3} uses pipe 3, whose
  // dir is 2. Change the two tables together. The 20 rows stay within the limit of 24 that
  // build_wlan_cfg encodes.
  r.services = std::vector<SvcCfg>{
      {0x104, 2, 3}, {0x104, 1, 2}, {0x102, 2, 3}, {0x102, 1, 2}, {0x101, 2, 3}, {0x101, 1, 2}, {0x103, 2, 3},
      {0x103, 1, 2}, {0x100, 2, 3}, {0x100, 1, 2}, {0x001, 2, 0}, {0x001, 1, 2}, {0xfe00, 2, 0}, {0xfe00, 1, 2},
      {0x300, 2, 4}, {0x300, 1, 1}, {0x500, 2, 5}, {0x301, 1, 9}, {0x302, 1, 10}, {0x600, 1, 11},
  };
  // shadow and shadow_v2 stay unset, so TLVs 0x13 and 0x14 are not sent.
  return r;
}

Bytes build_wlan_cfg(const WlanCfgReq& r) {
  MsgWriter m;
  if (r.host_version) m.str(0x10, *r.host_version);
  // A present but empty list still sends its TLV, holding just a zero count; an unset list sends
  // nothing.
  if (r.pipes) {
    ValueWriter v;
    v.count((uint32_t)r.pipes->size(), 12);
    for (const auto& p : *r.pipes) v.u32(p.pipe).u32(p.dir).u32(p.entries).u32(p.nbytes_max).u32(p.flags);
    m.tlv(0x11, v);
  }
  if (r.services) {
    ValueWriter v;
    v.count((uint32_t)r.services->size(), 24);
    for (const auto& s : *r.services) v.u32(s.service).u32(s.dir).u32(s.pipe);
    m.tlv(0x12, v);
  }
  if (r.shadow) {
    ValueWriter v;
    v.count((uint32_t)r.shadow->size(), 24);
    for (const auto& [id, off] : *r.shadow) v.u16(id).u16(off);
    m.tlv(0x13, v);
  }
  if (r.shadow_v2) {
    ValueWriter v;
    v.count((uint32_t)r.shadow_v2->size(), 36);
    for (uint32_t a : *r.shadow_v2) v.u32(a);
    m.tlv(0x14, v);
  }
  return m.bytes();
}

Bytes build_wlan_mode(uint32_t mode, std::optional<uint8_t> hw_debug) {
  MsgWriter m;
  m.u32(0x01, mode);
  if (hw_debug) m.u8(0x10, *hw_debug);
  return m.bytes();
}

Bytes build_feature_mask(std::optional<uint64_t> mask) {
  MsgWriter m;
  if (mask) m.u64(0x10, *mask);
  return m.bytes();
}

Bytes build_data_upload(uint32_t seq) { return MsgWriter().u32(0x01, seq).bytes(); }

Bytes build_shutdown(std::optional<uint8_t> flag) {
  MsgWriter m;
  if (flag) m.u8(0x10, *flag);
  return m.bytes();
}

Bytes build_vbatt(uint64_t microvolts) { return MsgWriter().u64(0x01, microvolts).bytes(); }

// The array parameter is really a pointer, so the caller must provide six readable bytes; they go
// out in the order given.
Bytes build_mac_addr(const uint8_t mac[6]) { return MsgWriter().tlv_raw(0x10, Bytes(mac, mac + 6)).bytes(); }

// ---- decoders -----------------------------------------------------------------------------------

std::optional<std::vector<MemSeg>> parse_request_mem(const Indication& ind) {
  const Tlv* t = find_tlv(ind.tlvs, 0x01);
  if (!t) return std::nullopt;
  ValueReader v(t->value);
  // A count over 32 clears ok() but still sizes the vector, to 255 at most. Later reads then give
  // 0 without moving, and the check in the loop returns nullopt.
  std::vector<MemSeg> segs(v.count(32));
  for (auto& s : segs) {
    s.size = v.u32();
    s.type = v.u32();
    // A segment takes 9 bytes plus 13 for each part, so a single one without parts makes a 10-byte
    // value, count included.
    s.parts.resize(v.count(2));
    for (auto& p : s.parts) {
      p.offset = v.u64();
      p.size = v.u32();
      p.secure = v.u8();
    }
    if (!v.ok()) return std::nullopt;
  }
  if (!v.done()) return std::nullopt;
  return segs;
}

std::optional<std::vector<MemPart>> parse_msa_info(const Response& r) {
  const Tlv* t = find_tlv(r.tlvs, 0x03);
  if (!t) return std::nullopt;
  ValueReader v(t->value);
  std::vector<MemPart> parts(v.count(2));
  for (auto& p : parts) {
    p.offset = v.u64();
    p.size = v.u32();
    p.secure = v.u8();
  }
  // After a failed read the later ones give 0, so one check behind the loop is enough; it also
  // rejects leftover bytes.
  if (!v.done()) return std::nullopt;
  return parts;
}

std::optional<CapInfo> parse_cap(const Response& r) {
  // Fields whose TLV is absent stay unset, so even a response with only a header gives a CapInfo,
  // and users must test the optionals.
  CapInfo c;
  for (const auto& t : r.tlvs) {
    ValueReader v(t.value);
    switch (t.type) {
      case 0x02: continue;
      case 0x10:
        // One TLV carries both numbers, 8 bytes in all; a 4-byte value fails on the second read
        // and is rejected below.
        c.chip_id = v.u32();
        c.chip_family = v.u32();
        break;
      case 0x11: c.board_id = v.u32(); break;
      case 0x12: c.soc_id = v.u32(); break;
      case 0x13:
        c.fw_version = v.u32();
        c.build_time = v.str_nested();
        // The length byte can announce up to 255 characters, so the limit of 32 needs its own
        // check.
        if (c.build_time.size() > 32) return std::nullopt;
        break;
      case 0x14:
        c.build_id = v.rest_as_string();
        if (c.build_id.size() > 128) return std::nullopt;
        break;
      case 0x1B: c.rf_chip_value = v.u32(); break;
      default: continue;
    }
    if (!v.done()) return std::nullopt;
  }
  return c;
}

}  // namespace host::ctrl
