// The message service stand-in: a service on a thread of its own, served
// through xri_csi_handle_event, and its firmware-side clients.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "core/sim_core.h"
#include "core/sim_xri.h"
#include "tovu.h"
#include "xri.h"

namespace {

// Both values are 32 bits wide in memory but travel as 16 bits, so the eight bytes here become
// four in the message.
struct hdr {
  uint32_t result, error;
};
struct echo_req {
  uint32_t a;
};
struct echo_resp {
  hdr resp;
  uint8_t b_valid;
  uint32_t b;
};
struct note_ind {
  uint8_t v;
};

// These elements carry type 0 because they are members of a structure: the enclosing element in
// k_resp supplies the one type and length for both.
const xri_idl_elem k_hdr[] = {
    {0, XRI_IDL_U16, XRI_IDL_SCALAR, 0, 0, 0, 0, offsetof(hdr, result), 4, nullptr, 0},
    {0, XRI_IDL_U16, XRI_IDL_SCALAR, 0, 0, 0, 0, offsetof(hdr, error), 4, nullptr, 0},
};
const xri_idl_elem k_req[] = {{0x01, XRI_IDL_U32, XRI_IDL_SCALAR, 0, 0, 0, 0, offsetof(echo_req, a), 4, nullptr, 0}};
// The header is mandatory, while b is optional and tied to b_valid through that flag's offset. A
// full response takes 7 + 7 = 14 bytes.
const xri_idl_elem k_resp[] = {
    {0x02, XRI_IDL_STRUCT, XRI_IDL_SCALAR, 0, 0, 0, 0, offsetof(echo_resp, resp), sizeof(hdr), k_hdr, 2},
    {0x10, XRI_IDL_U32, XRI_IDL_SCALAR, 1, 0, offsetof(echo_resp, b_valid), 0, offsetof(echo_resp, b), 4, nullptr, 0},
};
const xri_idl_elem k_ind[] = {{0x01, XRI_IDL_U8, XRI_IDL_SCALAR, 0, 0, 0, 0, offsetof(note_ind, v), 1, nullptr, 0}};
// The last number in each of these message rows is the length of its element table and has to
// change with it. Request and response share id 1; the indication has id 2.
const xri_idl_msg k_reqs[] = {{1, sizeof(echo_req), k_req, 1}};
const xri_idl_msg k_resps[] = {{1, sizeof(echo_resp), k_resp, 2}};
const xri_idl_msg k_inds[] = {{2, sizeof(note_ind), k_ind, 1}};
const xri_idl_service_object k_svc = {0x99, 1, 0, 64, k_reqs, 1, k_resps, 1, k_inds, 1};

// The service: answers request 1 with b = a + 1 and sends indication 2 with a's low byte.
struct Service {
  tovu_anysignal_t sig;
  xri_csi_os_params os;
  xri_csi_service_handle handle = nullptr;
  xri_client_handle client = nullptr;
  int connects = 0, disconnects = 0;
  tovu_thread_t tid;
  bool stop = false;
};
Service g_svc;

int svc_connect(xri_client_handle c, void*, void** conn) {
  // One client is remembered, the latest to connect, and svc_req sends its indications there. A
  // test with two connections at once would need a handle for each.
  g_svc.client = c;
  *conn = c;
  ++g_svc.connects;
  return 0;
}
void svc_disconnect(void*, void*) { ++g_svc.disconnects; }
// The request arrives already decoded, so a malformed one never gets here. For a = 41 the answer
// is b = 42 and the indication carries 41; for a = 0x1FF they are 0x200 and 0xFF. The response
// goes out before the indication, and the host-edge test relies on that order.
int svc_req(void*, xri_req_handle req, unsigned msg_id, void* c, unsigned, void*) {
  auto* r = static_cast<echo_req*>(c);
  echo_resp resp = {};
  resp.b_valid = 1;
  resp.b = r->a + 1;
  xri_csi_send_resp(req, msg_id, &resp, sizeof(resp));
  note_ind ind = {(uint8_t)r->a};
  xri_csi_send_ind(g_svc.client, 2, &ind, sizeof(ind));
  return 0;
}
// The signal has to be initialised before registration, which is handed a pointer to it through
// os. Bit 0x1 then announces service events and bit 0x2 ends the loop. If both are set in one
// wake-up, the event is handled before the thread leaves and unregisters.
void svc_thread(void*) {
  tovu_anysignal_init(&g_svc.sig);
  g_svc.os = {&g_svc.sig, 0x1};
  xri_csi_options opt;
  XRI_CSI_OPTIONS_INIT(opt);
  XRI_CSI_OPTIONS_SET_INSTANCE_ID(opt, 2);
  ASSERT_EQ(xri_csi_register_with_options(&k_svc, svc_connect, svc_disconnect, svc_req, nullptr, &g_svc.os, &opt,
                                          &g_svc.handle),
            XRI_CSI_NO_ERR);
  while (!g_svc.stop) {
    tovu_anysignal_wait(&g_svc.sig, 0x3);
    uint32_t s = tovu_anysignal_clear(&g_svc.sig, 0x3);
    if (s & 0x1) xri_csi_handle_event(g_svc.handle, &g_svc.os);
    if (s & 0x2) break;
  }
  xri_csi_unregister(g_svc.handle);
}

// The record is reset before the thread exists, so connection counts start from zero in each test.
// Waiting for instance 2, the id svc_thread registers, keeps a client from looking for the service
// too early.
void start_service() {
  g_svc = Service{};
  tovu_thread_attr_t attr;
  tovu_thread_attr_init(&attr);
  tovu_thread_attr_setname(&attr, "svc");
  ASSERT_EQ(tovu_thread_create(&g_svc.tid, &attr, svc_thread, nullptr), TOVU_EOK);
  ASSERT_TRUE(sim::xri_wait_service(0x99, 2));
}

// Unlike the counters in g_svc, these are not cleared by start_service, so they add up over all
// tests that use on_ind.
int g_inds = 0;
uint8_t g_last_ind = 0;
// The buffer holds encoded bytes, so the indication counts only once it has decoded without error.
void on_ind(xri_client_type h, unsigned msg_id, void* buf, unsigned len, void*) {
  note_ind ind;
  if (msg_id == 2 && xri_client_message_decode(h, XRI_IDL_INDICATION, 2, buf, len, &ind, sizeof(ind)) == XRI_NO_ERR) {
    ++g_inds;
    g_last_ind = ind.v;
  }
}

TEST(Xri, FirmwareClientConnectsRequestsAndReceivesIndications) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  start_service();
  // On input n is the room in info, four entries.
  unsigned n = 4, total = 0;
  xri_service_info info[4];
  ASSERT_EQ(xri_client_get_service_list(&k_svc, info, &n, &total), XRI_NO_ERR);
  ASSERT_EQ(total, 1u);
  EXPECT_EQ(info[0].instance_id, 2u);

  xri_client_type cl = nullptr;
  ASSERT_EQ(xri_client_init(&info[0], &k_svc, on_ind, nullptr, nullptr, &cl), XRI_NO_ERR);
  // No wait is needed here: the connect callback is expected to have run by the time
  // xri_client_init returns.
  EXPECT_EQ(g_svc.connects, 1);
  echo_req req = {41};
  echo_resp resp = {};
  ASSERT_EQ(xri_client_send_msg_sync(cl, 1, &req, sizeof(req), &resp, sizeof(resp), 1000), XRI_NO_ERR);
  EXPECT_EQ(resp.b_valid, 1);
  EXPECT_EQ(resp.b, 42u);
  // The indication follows the response on the service's thread.
  sim::wait_idle();
  EXPECT_EQ(g_inds, 1);
  EXPECT_EQ(g_last_ind, 41);

  ASSERT_EQ(xri_client_release(cl), XRI_NO_ERR);
  // The disconnect callback runs on the service's thread, so its count is read only after that
  // thread has settled.
  sim::wait_idle();
  EXPECT_EQ(g_svc.disconnects, 1);
  // The released handle must be refused even though the service itself is still registered.
  EXPECT_NE(xri_client_send_msg_sync(cl, 1, &req, sizeof(req), &resp, sizeof(resp), 1000), XRI_NO_ERR);
}

TEST(Xri, HostEdgeGetsResponsesIndicationsAndDecodeErrors) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  start_service();
  int conn = sim::xri_host_connect(0x99, 2);
  ASSERT_GT(conn, 0);
  EXPECT_LT(sim::xri_host_connect(0x99, 0), 0);  // no such instance
  // The bytes are the encoded request with a = 7, so this path tests the wire form directly,
  // without a client-side encoder.
  sim::XriHostReqResult r = sim::xri_host_request(conn, 1, {0x01, 4, 0, 7, 0, 0, 0});
  ASSERT_TRUE(r.answered);
  EXPECT_TRUE(r.decoded);
  // A zero result and error come first, then b = 8 under type 0x10.
  const std::vector<uint8_t> want = {0x02, 4, 0, 0, 0, 0, 0, 0x10, 4, 0, 8, 0, 0, 0};
  EXPECT_EQ(r.response, want);
  // Missing mandatory TLV: the message service answers {1, 0x30} itself.
  sim::XriHostReqResult bad = sim::xri_host_request(conn, 1, {});
  EXPECT_FALSE(bad.decoded);
  EXPECT_EQ(bad.response, (std::vector<uint8_t>{0x02, 4, 0, 1, 0, 0x30, 0}));
  auto msgs = sim::xri_host_take(conn);
  // The rejected request adds only its error response: svc_req did not run for it, so there is no
  // second indication.
  ASSERT_EQ(msgs.size(), 3u);  // response, indication, error response
  EXPECT_EQ(msgs[1].kind, sim::XriHostMsg::Indication);
  EXPECT_EQ(msgs[1].bytes, (std::vector<uint8_t>{0x01, 1, 0, 7}));
  EXPECT_EQ(sim::xri_host_disconnect(conn), 0);
  EXPECT_EQ(g_svc.disconnects, 1);
}

}  // namespace
