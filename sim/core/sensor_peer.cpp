// The sensor service 0x129 as a scripted peer. Its message description is
// written here from the service's layout (the firmware keeps its own); one
// platform thread serves it.
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "sim_internal.h"
#include "core/sim_sensor.h"
#include "core/sim_xri.h"
#include "tovu.h"
#include "xri.h"

namespace {

struct Resp {
  uint8_t result, error;
};
struct EnableParam {
  uint32_t a;
  uint8_t b;
};
struct EnableReq {
  uint8_t param_valid;
  EnableParam param;
};
struct ValueResp {
  Resp resp;
  uint8_t value_valid;
  uint8_t value;
};
struct DisableReq {
  uint8_t value;
};
struct ConfirmReq {
  uint8_t v1, v2;
  uint32_t v3, v4, v5;
};
struct Code {
  uint32_t code, extra;
};
struct ReportInd {
  uint8_t a;
  uint32_t b;
  Code code;
  uint8_t flag_valid;
  uint32_t flag;
};
struct StatusInd {
  uint8_t a;
  uint32_t b;
  uint8_t c;
};

#define SZ_(S, f) (uint32_t)sizeof(((S*)nullptr)->f)
#define M_(S, f, t) {0, t, XRI_IDL_SCALAR, 0, 0, 0, 0, (uint32_t)offsetof(S, f), SZ_(S, f), nullptr, 0}
#define T_(n, S, f, t) {n, t, XRI_IDL_SCALAR, 0, 0, 0, 0, (uint32_t)offsetof(S, f), SZ_(S, f), nullptr, 0}
#define O_(n, S, f, t) {n, t, XRI_IDL_SCALAR, 1, 0, (uint32_t)offsetof(S, f##_valid), 0, (uint32_t)offsetof(S, f), SZ_(S, f), nullptr, 0}

const xri_idl_elem kRespM[] = {M_(Resp, result, XRI_IDL_U8), M_(Resp, error, XRI_IDL_U8)};
const xri_idl_elem kParamM[] = {M_(EnableParam, a, XRI_IDL_U32), M_(EnableParam, b, XRI_IDL_U8)};
const xri_idl_elem kCodeM[] = {M_(Code, code, XRI_IDL_U32), M_(Code, extra, XRI_IDL_U32)};
const xri_idl_elem kEnableReq[] = {{0x10, XRI_IDL_STRUCT, XRI_IDL_SCALAR, 1, 0, offsetof(EnableReq, param_valid), 0,
                                    offsetof(EnableReq, param), sizeof(EnableParam), kParamM, 2}};
const xri_idl_elem kValueResp[] = {{0x02, XRI_IDL_STRUCT, XRI_IDL_SCALAR, 0, 0, 0, 0, 0, sizeof(Resp), kRespM, 2},
                                   O_(0x10, ValueResp, value, XRI_IDL_U8)};
const xri_idl_elem kDisableReq[] = {T_(0x01, DisableReq, value, XRI_IDL_U8)};
const xri_idl_elem kConfirmReq[] = {T_(0x01, ConfirmReq, v1, XRI_IDL_U8), T_(0x02, ConfirmReq, v2, XRI_IDL_U8),
                                    T_(0x03, ConfirmReq, v3, XRI_IDL_U32), T_(0x04, ConfirmReq, v4, XRI_IDL_U32),
                                    T_(0x05, ConfirmReq, v5, XRI_IDL_U32)};
const xri_idl_elem kReportInd[] = {
    T_(0x01, ReportInd, a, XRI_IDL_U8), T_(0x02, ReportInd, b, XRI_IDL_U32),
    {0x03, XRI_IDL_STRUCT, XRI_IDL_SCALAR, 0, 0, 0, 0, offsetof(ReportInd, code), sizeof(Code), kCodeM, 2},
    O_(0x10, ReportInd, flag, XRI_IDL_U32)};
const xri_idl_elem kStatusInd[] = {T_(0x01, StatusInd, a, XRI_IDL_U8), T_(0x02, StatusInd, b, XRI_IDL_U32),
                                   T_(0x03, StatusInd, c, XRI_IDL_U8)};
const xri_idl_msg kReqs[] = {{0x2, sizeof(EnableReq), kEnableReq, 1},
                             {0x3, sizeof(DisableReq), kDisableReq, 1},
                             {0x20, sizeof(ConfirmReq), kConfirmReq, 5}};
const xri_idl_msg kResps[] = {{0x2, sizeof(ValueResp), kValueResp, 2},
                              {0x3, sizeof(ValueResp), kValueResp, 2},
                              {0x20, sizeof(ValueResp), kValueResp, 2}};
const xri_idl_msg kInds[] = {{0x5, sizeof(ReportInd), kReportInd, 4}, {0x6, sizeof(StatusInd), kStatusInd, 3}};
const xri_idl_service_object kObj = {0x129, 2, 2, 1980, kReqs, 3, kResps, 3, kInds, 2};

constexpr uint32_t kSig = 0x1;

struct Peer {
  std::mutex m;
  tovu_anysignal_t sig;
  bool thread_started = false;
  xri_csi_service_handle h = nullptr;
  xri_csi_os_params os{};
  std::set<void*> clients;
  std::map<uint16_t, std::pair<uint8_t, uint8_t>> answers;
  std::vector<sim::SensorRequest> reqs;
};

Peer& peer() {
  static auto* p = [] {
    auto* n = new Peer();
    tovu_anysignal_init(&n->sig);
    return n;
  }();
  return *p;
}

void serve(void*) {
  Peer& p = peer();
  for (;;) {
    uint32_t bits = tovu_anysignal_wait(&p.sig, kSig);
    tovu_anysignal_clear(&p.sig, bits);
    xri_csi_service_handle h = __atomic_load_n(&p.h, __ATOMIC_ACQUIRE);
    if (h) xri_csi_handle_event(h, &p.os);
  }
}

int connect_cb(xri_client_handle h, void*, void** conn) {
  *conn = h;
  std::lock_guard<std::mutex> g(peer().m);
  peer().clients.insert(h);
  return 0;
}
void disconnect_cb(void* conn, void*) {
  std::lock_guard<std::mutex> g(peer().m);
  peer().clients.erase(conn);
}

int req_cb(void*, xri_req_handle req, unsigned int msg_id, void* c, unsigned int, void*) {
  Peer& p = peer();
  sim::SensorRequest r{(uint16_t)msg_id, false, 0, 0};
  if (msg_id == 0x3) {
    r.has_value = true;
    r.value = static_cast<DisableReq*>(c)->value;
  } else if (msg_id == 0x20) {
    auto* q = static_cast<ConfirmReq*>(c);
    r.has_value = true;
    r.value = q->v1;
    r.word4 = q->v4;
  }
  ValueResp resp{};
  {
    std::lock_guard<std::mutex> g(p.m);
    p.reqs.push_back(r);
    auto it = p.answers.find((uint16_t)msg_id);
    uint8_t result = it == p.answers.end() ? 0 : it->second.first;
    uint8_t value = it == p.answers.end() ? 7 : it->second.second;
    resp.resp = {result, (uint8_t)(result ? 0x30 : 0)};
    resp.value_valid = 1;
    resp.value = value;
  }
  xri_csi_send_resp(req, msg_id, &resp, sizeof(resp));
  return 0;
}

std::set<void*> clients_copy() {
  std::lock_guard<std::mutex> g(peer().m);
  return peer().clients;
}

}  // namespace

void sim::sensor_svc_start() {
  Peer& p = peer();
  if (!p.thread_started) {
    p.thread_started = true;
    static uint8_t stack[65536];
    tovu_thread_attr_t attr;
    tovu_thread_attr_init(&attr);
    tovu_thread_attr_setname(&attr, "sensor_peer");
    tovu_thread_attr_setstack(&attr, stack, sizeof(stack));
    tovu_thread_t tid;
    tovu_thread_create(&tid, &attr, serve, nullptr);
  }
  p.os.signal = &p.sig;
  p.os.sig = kSig;
  if (xri_csi_register_with_options(&kObj, connect_cb, disconnect_cb, req_cb, nullptr, &p.os, nullptr, &p.h) !=
      XRI_CSI_NO_ERR)
    p.h = nullptr;
}

void sim::sensor_svc_stop() {
  xri_csi_service_handle h;
  {
    std::lock_guard<std::mutex> g(peer().m);
    h = peer().h;
    peer().h = nullptr;
    peer().clients.clear();
  }
  if (h) xri_csi_unregister(h);
}

bool sim::sensor_svc_running() {
  std::lock_guard<std::mutex> g(peer().m);
  return peer().h != nullptr;
}

void sim::sensor_svc_set_answer(uint16_t msg_id, uint8_t result, uint8_t value) {
  std::lock_guard<std::mutex> g(peer().m);
  peer().answers[msg_id] = {result, value};
}

std::vector<sim::SensorRequest> sim::sensor_svc_take_requests() {
  std::lock_guard<std::mutex> g(peer().m);
  std::vector<SensorRequest> out;
  out.swap(peer().reqs);
  return out;
}

int sim::sensor_svc_clients() {
  std::lock_guard<std::mutex> g(peer().m);
  return (int)peer().clients.size();
}

int sim::sensor_svc_send_report(uint32_t code, bool with_flag, uint32_t flag) {
  ReportInd ind{};
  ind.a = 1;
  ind.b = 2;
  ind.code = {code, 0};
  ind.flag_valid = with_flag;
  ind.flag = flag;
  int n = 0;
  for (void* c : clients_copy()) n += xri_csi_send_ind(c, 0x5, &ind, sizeof(ind)) == XRI_CSI_NO_ERR;
  return n;
}

int sim::sensor_svc_send_status(uint8_t a, uint32_t b, uint8_t c) {
  StatusInd ind{a, b, c};
  int n = 0;
  for (void* cl : clients_copy()) n += xri_csi_send_ind(cl, 0x6, &ind, sizeof(ind)) == XRI_CSI_NO_ERR;
  return n;
}

int sim::sensor_svc_send_encoded(uint16_t msg_id, const std::vector<uint8_t>& bytes) {
  int n = 0;
  for (void* c : clients_copy()) n += sim::xri_send_encoded_ind(c, msg_id, bytes) == XRI_CSI_NO_ERR;
  return n;
}

// The peer stopped and its serving thread gone (it was retired): the next
// start makes a new one on a fresh signal.
void sim::detail::sensor_peer_reset() {
  Peer& p = peer();
  std::lock_guard<std::mutex> g(p.m);
  tovu_anysignal_init(&p.sig);
  p.thread_started = false;
  p.h = nullptr;
  p.os = {};
  p.clients.clear();
  p.answers.clear();
  p.reqs.clear();
}
