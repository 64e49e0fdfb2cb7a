// Scripted modem peers on the message service: the call-status service
// (0x09) and the MCS service (0x22). Their message descriptions are written
// here from the services' layouts (the firmware keeps its own); each peer is
// served by one platform thread that waits on its signal bits.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <cstring>
#include <mutex>
#include <set>

#include "sim_internal.h"
#include "core/sim_modem.h"
#include "core/sim_xri.h"
#include "sim_history.h"
#include "tovu.h"
#include "xri.h"

namespace {

// Plays the modem's side of two message services: it takes client requests, records them, answers
// them as scripted and sends indications. Both start functions go through register_peer, which
// starts the shared serving thread and registers the service with its callbacks; the thread then
// passes signalled events on to the message service. connect_cb and disconnect_cb maintain the
// client sets that the send functions walk, and the request callbacks fill the counts and
// histories that tests read back. This state sits in one Peers object and lasts until
// modem_peers_reset, while a stop drops only the handle and the clients.
struct Resp {
  uint32_t result, error;
};
struct WfcRegReq {
  uint8_t tlv13_valid;
  uint8_t tlv13;
};
struct RespOnly {
  Resp resp;
};
struct Call {
  uint8_t id;
  uint32_t state, direction, mode, type;
  uint8_t multiparty;
  uint32_t end_reason;
};
struct CallStatusInd {
  uint32_t n;
  Call calls[7];
};
struct ValueReq {
  uint64_t value;
};
struct GrantResp {
  Resp resp;
  uint8_t granted_valid;
  uint64_t granted;
};

// One member of a nested struct: it has no TLV type of its own (0), is not optional, and takes
// offset and size from the C field. The wire type may be narrower than the field: Resp holds
// result and error in 32 bits each, but they travel as U16.
#define M_(S, f, t) {0, t, XRI_IDL_SCALAR, 0, 0, 0, 0, (uint32_t)offsetof(S, f), (uint32_t)sizeof(((S*)nullptr)->f), nullptr, 0}
const xri_idl_elem kRespM[] = {M_(Resp, result, XRI_IDL_U16), M_(Resp, error, XRI_IDL_U16)};
const xri_idl_elem kCallM[] = {M_(Call, id, XRI_IDL_U8),   M_(Call, state, XRI_IDL_U32), M_(Call, direction, XRI_IDL_U32),
                               M_(Call, mode, XRI_IDL_U32), M_(Call, type, XRI_IDL_U32),  M_(Call, multiparty, XRI_IDL_U8),
                               M_(Call, end_reason, XRI_IDL_U32)};
const xri_idl_elem kWfcRegReq[] = {{0x13, XRI_IDL_U8, XRI_IDL_SCALAR, 1, 0, offsetof(WfcRegReq, tlv13_valid), 0,
                                    offsetof(WfcRegReq, tlv13), 1, nullptr, 0}};
const xri_idl_elem kRespOnly[] = {{0x02, XRI_IDL_STRUCT, XRI_IDL_SCALAR, 0, 0, 0, 0, 0, sizeof(Resp), kRespM, 2}};
// The two 7s mean different things: the first is the room in CallStatusInd::calls, the last the
// number of kCallM members. A new array length must also reach the limit in
// modem_wfc_send_call_status.
const xri_idl_elem kCallInd[] = {{0x01, XRI_IDL_STRUCT, XRI_IDL_VAR, 0, 7, 0, offsetof(CallStatusInd, n),
                                  offsetof(CallStatusInd, calls), sizeof(Call), kCallM, 7}};
const xri_idl_elem kValueReq[] = {{0x01, XRI_IDL_U64, XRI_IDL_SCALAR, 0, 0, 0, 0, 0, 8, nullptr, 0}};
const xri_idl_elem kGrantResp[] = {
    {0x02, XRI_IDL_STRUCT, XRI_IDL_SCALAR, 0, 0, 0, 0, 0, sizeof(Resp), kRespM, 2},
    {0x10, XRI_IDL_U64, XRI_IDL_SCALAR, 1, 0, offsetof(GrantResp, granted_valid), 0, offsetof(GrantResp, granted), 8,
     nullptr, 0},
};
const xri_idl_msg kWfcReqs[] = {{0x03, sizeof(WfcRegReq), kWfcRegReq, 1}};
const xri_idl_msg kWfcResps[] = {{0x03, sizeof(RespOnly), kRespOnly, 1}};
const xri_idl_msg kWfcInds[] = {{0x2E, sizeof(CallStatusInd), kCallInd, 1}};
const xri_idl_msg kMcsReqs[] = {{0x42, sizeof(ValueReq), kValueReq, 1}, {0x43, sizeof(ValueReq), kValueReq, 1}};
const xri_idl_msg kMcsResps[] = {{0x42, sizeof(GrantResp), kGrantResp, 2}, {0x43, sizeof(RespOnly), kRespOnly, 1}};
const xri_idl_service_object kWfcObj = {0x09, 2, 0, 21529, kWfcReqs, 1, kWfcResps, 1, kWfcInds, 1};
// No indications are described for this service, so it sends them only as bytes that are already
// encoded (modem_mcs_send_encoded).
const xri_idl_service_object kMcsObj = {0x22, 1, 0, 8204, kMcsReqs, 2, kMcsResps, 2, nullptr, 0};

constexpr uint32_t kSigWfc = 0x1, kSigMcs = 0x2;

// The mutex guards the client sets, the counts, the scripted answer and the histories. The serving
// thread reads the two service handles without it, by atomic loads.
struct Peers {
  std::mutex m;
  tovu_anysignal_t sig;
  bool thread_started = false;
  xri_csi_service_handle wfc = nullptr, mcs = nullptr;
  xri_csi_os_params wfc_os{}, mcs_os{};
  std::set<void*> wfc_clients, mcs_clients;
  int wfc_regs = 0;
  uint16_t mcs_result = 0;
  std::optional<uint64_t> mcs_granted;
  bool mcs_echo = true;
  sim::detail::History<uint64_t, 1024> mcs_regs, mcs_deregs;  // the last values
};

// Made on first use and never destroyed, since the serving thread never returns and may still wait
// on the signal while the process exits.
Peers& peers() {
  static auto* p = [] {
    auto* n = new Peers();
    tovu_anysignal_init(&n->sig);
    return n;
  }();
  return *p;
}

void serve(void*) {
  Peers& p = peers();
  for (;;) {
    uint32_t bits = tovu_anysignal_wait(&p.sig, kSigWfc | kSigMcs);
    // Cleared before the events are handled: an event signalled during the handling raises its bit
    // again and the next wait returns at once. Clearing afterwards would lose it.
    tovu_anysignal_clear(&p.sig, bits);
    xri_csi_service_handle w = __atomic_load_n(&p.wfc, __ATOMIC_ACQUIRE);
    xri_csi_service_handle c = __atomic_load_n(&p.mcs, __ATOMIC_ACQUIRE);
    // A null handle means the peer is stopped or its registration failed; its bit is then dropped.
    if ((bits & kSigWfc) && w) xri_csi_handle_event(w, &p.wfc_os);
    if ((bits & kSigMcs) && c) xri_csi_handle_event(c, &p.mcs_os);
  }
}

void start_thread() {
  Peers& p = peers();
  if (p.thread_started) return;
  p.thread_started = true;
  // tovu_thread_create only records this block and runs the thread on a stack of its own, so the
  // same block can be given to the next serving thread after a reset.
  static uint8_t stack[65536];
  tovu_thread_attr_t attr;
  tovu_thread_attr_init(&attr);
  tovu_thread_attr_setname(&attr, "modem_peers");
  tovu_thread_attr_setstack(&attr, stack, sizeof(stack));
  tovu_thread_t tid;
  tovu_thread_create(&tid, &attr, serve, nullptr);
}

int connect_cb(xri_client_handle h, void* cookie, void** conn) {
  *conn = h;
  std::lock_guard<std::mutex> g(peers().m);
  (cookie == &kWfcObj ? peers().wfc_clients : peers().mcs_clients).insert(h);
  return 0;
}
void disconnect_cb(void* conn, void* cookie) {
  std::lock_guard<std::mutex> g(peers().m);
  (cookie == &kWfcObj ? peers().wfc_clients : peers().mcs_clients).erase(conn);
}

// Sends encoded bytes to every client of one peer; returns how many it reached.
int send_encoded(bool wfc, uint16_t msg_id, const std::vector<uint8_t>& bytes) {
  std::set<void*> cl;
  {
    std::lock_guard<std::mutex> g(peers().m);
    // Works on a copy so that the mutex is free during the sends; connect_cb and disconnect_cb
    // take the same mutex, which is not recursive.
    cl = wfc ? peers().wfc_clients : peers().mcs_clients;
  }
  int n = 0;
  for (void* c : cl) n += sim::xri_send_encoded_ind(c, msg_id, bytes) == XRI_CSI_NO_ERR;
  return n;
}

int wfc_req(void*, xri_req_handle req, unsigned int msg_id, void* c, unsigned int, void*) {
  if (msg_id != 0x03) return 4;
  auto* r = static_cast<WfcRegReq*>(c);
  {
    std::lock_guard<std::mutex> g(peers().m);
    // Counts only requests that carry the optional element with the value 1; others get the same
    // zero response but leave the count alone.
    if (r->tlv13_valid && r->tlv13 == 1) ++peers().wfc_regs;
  }
  RespOnly resp{};
  xri_csi_send_resp(req, msg_id, &resp, sizeof(resp));
  return 0;
}

int mcs_req(void*, xri_req_handle req, unsigned int msg_id, void* c, unsigned int, void*) {
  Peers& p = peers();
  uint64_t v = static_cast<ValueReq*>(c)->value;
  if (msg_id == 0x42) {
    GrantResp resp{};
    {
      std::lock_guard<std::mutex> g(p.m);
      p.mcs_regs.push(v);
      resp.resp.result = p.mcs_result;
      resp.resp.error = p.mcs_result ? 0x30 : 0;
      // By default the requested value is granted back: a request for 5 is answered with result 0
      // and granted 5. After modem_mcs_set_answer(1, nullopt) the same request gets result 1,
      // error 0x30 and no granted element. A granted value can also go out beside a nonzero
      // result, as the two are set independently.
      std::optional<uint64_t> granted = p.mcs_echo ? std::optional<uint64_t>(v) : p.mcs_granted;
      if (granted) {
        resp.granted_valid = 1;
        resp.granted = *granted;
      }
    }
    xri_csi_send_resp(req, msg_id, &resp, sizeof(resp));
    return 0;
  }
  if (msg_id == 0x43) {
    {
      std::lock_guard<std::mutex> g(p.m);
      p.mcs_deregs.push(v);
    }
    RespOnly resp{};
    xri_csi_send_resp(req, msg_id, &resp, sizeof(resp));
    return 0;
  }
  return 4;
}

// The thread, the signal and the bit must be in place before the registration, because events can
// be signalled from then on. The service object is also the cookie by which connect_cb and
// disconnect_cb pick the client set, so its address must be that of kWfcObj or kMcsObj.
void register_peer(const xri_idl_service_object* obj, xri_csi_process_req cb, uint32_t bit, xri_csi_os_params* os,
                   xri_csi_service_handle* out) {
  Peers& p = peers();
  start_thread();
  os->signal = &p.sig;
  os->sig = bit;
  // The message service stores the handle before it tells waiting clients
  // that the service is up, so the serving thread finds it for their connects.
  if (xri_csi_register_with_options(obj, connect_cb, disconnect_cb, cb, (void*)obj, os, nullptr, out) !=
      XRI_CSI_NO_ERR)
    *out = nullptr;
}

}  // namespace

void sim::modem_wfc_start() { register_peer(&kWfcObj, wfc_req, kSigWfc, &peers().wfc_os, &peers().wfc); }
void sim::modem_mcs_start() { register_peer(&kMcsObj, mcs_req, kSigMcs, &peers().mcs_os, &peers().mcs); }

// Clears the handle first, so that the serving thread skips later events of this peer, and
// unregisters after the mutex is released, since disconnect_cb would need it. The registration
// count survives a stop.
void sim::modem_wfc_stop() {
  xri_csi_service_handle h;
  {
    std::lock_guard<std::mutex> g(peers().m);
    h = peers().wfc;
    peers().wfc = nullptr;
    peers().wfc_clients.clear();
  }
  if (h) xri_csi_unregister(h);
}

void sim::modem_mcs_stop() {
  xri_csi_service_handle h;
  {
    std::lock_guard<std::mutex> g(peers().m);
    h = peers().mcs;
    peers().mcs = nullptr;
    peers().mcs_clients.clear();
  }
  if (h) xri_csi_unregister(h);
}

int sim::modem_wfc_send_call_status(const std::vector<ModemCall>& calls) {
  CallStatusInd ind{};
  // Calls beyond the seventh are left out: with nine, the first seven are sent.
  ind.n = (uint32_t)std::min<size_t>(calls.size(), 7);
  for (uint32_t i = 0; i < ind.n; ++i) {
    const ModemCall& m = calls[i];
    // Filled by position, so the order here must follow the fields of Call.
    ind.calls[i] = {m.id, m.state, m.direction, m.mode, m.type, m.multiparty, m.end_reason};
  }
  std::set<void*> cl;
  {
    std::lock_guard<std::mutex> g(peers().m);
    cl = peers().wfc_clients;
  }
  int n = 0;
  for (void* c : cl) n += xri_csi_send_ind(c, 0x2E, &ind, sizeof(ind)) == XRI_CSI_NO_ERR;
  return n;
}

int sim::modem_wfc_send_encoded(uint16_t msg_id, const std::vector<uint8_t>& bytes) { return send_encoded(true, msg_id, bytes); }
int sim::modem_mcs_send_encoded(uint16_t msg_id, const std::vector<uint8_t>& bytes) { return send_encoded(false, msg_id, bytes); }

// Requests counted since the last reset, not clients: one client that registers twice counts as
// two.
int sim::modem_wfc_registrations() {
  std::lock_guard<std::mutex> g(peers().m);
  return peers().wfc_regs;
}

int sim::modem_wfc_clients() {
  std::lock_guard<std::mutex> g(peers().m);
  return (int)peers().wfc_clients.size();
}

// Ends the echo of requested values until the next reset. An empty `granted` leaves that element
// out of the response.
void sim::modem_mcs_set_answer(uint16_t result, std::optional<uint64_t> granted) {
  std::lock_guard<std::mutex> g(peers().m);
  peers().mcs_echo = false;
  peers().mcs_result = result;
  peers().mcs_granted = granted;
}

std::vector<uint64_t> sim::modem_mcs_registrations() {
  std::lock_guard<std::mutex> g(peers().m);
  return peers().mcs_regs.all();
}

std::vector<uint64_t> sim::modem_mcs_deregistrations() {
  std::lock_guard<std::mutex> g(peers().m);
  return peers().mcs_deregs.all();
}

// Both peers stopped and their serving thread gone (it was retired): the
// next start makes a new one on a fresh signal.
void sim::detail::modem_peers_reset() {
  Peers& p = peers();
  std::lock_guard<std::mutex> g(p.m);
  // The retired thread's record may still sit in the signal as its parked waiter. Without a new
  // init, a wake would go to that thread, and the new one would find the place taken.
  tovu_anysignal_init(&p.sig);
  p.thread_started = false;
  // The handles are dropped without being unregistered; sim::reset calls xri_reset after this.
  p.wfc = p.mcs = nullptr;
  p.wfc_os = p.mcs_os = {};
  p.wfc_clients.clear();
  p.mcs_clients.clear();
  p.wfc_regs = 0;
  p.mcs_result = 0;
  p.mcs_granted.reset();
  p.mcs_echo = true;
  p.mcs_regs.clear();
  p.mcs_deregs.clear();
}
