// WMI dispatch tables, command dispatch and histories.
#include "host/wmi/wmi_host.h"
#include "os/cmnos_assert.h"
#include "wmi_test_util.h"

using namespace wmi_test;

namespace {

struct Call {
  uint32_t id;
  uint32_t len;
  int table;
  wmitlv_array_entry e0;
};
std::vector<Call>& calls() {
  static std::vector<Call> c;
  return c;
}
template <int N>
void rec(void*, uint32_t id, void* tlvs, uint32_t len) {
  Call c{id, len, N, {}};
  if (tlvs) c.e0 = *static_cast<wmitlv_array_entry*>(tlvs);
  calls().push_back(c);
}

// Tables of their own for two BA ids: table A brings the descriptor rows,
// table B lists one of the same commands and uses A's row.
const uint32_t desc_a[] = {WMITLV_ROW(0x8001, WMITLV_STRUC(160, 16)), WMITLV_ROW(0x8002, WMITLV_STRUC(161, 20))};
const wmi_dispatch_entry rows_a[] = {{rec<1>, 0x8001, 40}, {rec<1>, 0x8002, 0}};
const wmi_dispatch_entry rows_b[] = {{rec<2>, 0x8001, 0}};
wmi_dispatch_table table_a = wmi_dispatch_table_of(rows_a, WMI_DISPATCH_THREAD_RX, desc_a);
wmi_dispatch_table table_b = wmi_dispatch_table_of(rows_b, WMI_DISPATCH_THREAD_RX);

int dispatch(const Bytes& m, uint32_t misalign = 0) {
  CmdBuf b(m.b, misalign);
  return WMI_DispatchCmd(1, &b.d);
}

class WmiDispatch : public WmiTest {
 protected:
  void SetUp() override {
    WmiTest::SetUp();
    calls().clear();
    _WMI_RegisterDispatchTable(&table_a);
    _WMI_RegisterDispatchTable(&table_b);
  }
};

}  // namespace

TEST_F(WmiDispatch, RegistrationComputesIdRange) {
  static const uint32_t desc[] = {WMITLV_ROW(0x1d014), WMITLV_ROW(0x1d005)};
  static const wmi_dispatch_entry rows[] = {{rec<1>, 0x1d014, 0}, {rec<1>, 0x1d001, 0}, {rec<1>, 0x1d005, 0}};
  static wmi_dispatch_table t = wmi_dispatch_table_of(rows, 0, desc);
  t.lowest_id = t.highest_id = 7;
  static wmi_dispatch_table empty = {nullptr, 7, 7, 0, nullptr, 0};
  _WMI_RegisterDispatchTable(&t);
  _WMI_RegisterDispatchTable(&empty);
  EXPECT_EQ(0x1d001u, t.lowest_id);
  EXPECT_EQ(0x1d014u, t.highest_id);
  EXPECT_EQ(0xffffffu, empty.lowest_id);
  EXPECT_EQ(0u, empty.highest_id);
  EXPECT_EQ(&empty, g_wmi_svc_ctxt->list_tail);
}

TEST_F(WmiDispatch, MinimumLengthFallsThroughToLaterTableAndHighBitsIgnored) {
  // 20-byte payload: table A wants 40, table B takes it. Header bits 24-31 are ignored.
  EXPECT_EQ(1, dispatch(cmd(0xab000000u | 0x8001).tlv(160, 12).zeros(16)));
  ASSERT_EQ(1u, calls().size());
  EXPECT_EQ(2, calls()[0].table);
  EXPECT_EQ(0x8001u, calls()[0].id);
  EXPECT_EQ(20u, calls()[0].len);
  // 40 bytes: table A (registered first) handles it.
  EXPECT_EQ(1, dispatch(cmd(0x8001).tlv(160, 12).zeros(36)));
  EXPECT_EQ(1, calls().back().table);
  // Right after it (the same id, its row remembered), 20 bytes still go to table B.
  EXPECT_EQ(1, dispatch(cmd(0x8001).tlv(160, 12).zeros(16)));
  EXPECT_EQ(2, calls().back().table);
  EXPECT_EQ(1, dispatch(cmd(0x8001).tlv(160, 12).zeros(36)));
  EXPECT_EQ(1, calls().back().table);
}

TEST_F(WmiDispatch, HeaderOnlyCommandRunsWithEmptyPayload) {
  EXPECT_EQ(1, dispatch(cmd(0x8002)));
  ASSERT_EQ(1u, calls().size());
  EXPECT_EQ(0u, calls()[0].len);
  EXPECT_EQ(nullptr, calls()[0].e0.ptr);
}

TEST_F(WmiDispatch, DroppedCommandsReturnTheBuffer) {
  EXPECT_EQ(1, dispatch(Bytes().zeros(3)));              // not even a header
  EXPECT_EQ(1, dispatch(cmd(0x8003).tlv(160, 12)));      // in no table
  EXPECT_EQ(1, dispatch(cmd(0xf001).zeros(8)));          // intercept not set: never reaches a table
  EXPECT_EQ(1, dispatch(cmd(0).zeros(3)));               // extended id too short
  EXPECT_EQ(1, dispatch(cmd(0x8002).tlv(99, 16)));       // TLV check fails
  EXPECT_TRUE(calls().empty());
}

TEST_F(WmiDispatch, ExtendedIdIsTheFirstPayloadWord) {
  EXPECT_EQ(1, dispatch(cmd(0).u32(0x8002).tlv(161, 16).zeros(16)));
  ASSERT_EQ(1u, calls().size());
  EXPECT_EQ(0x8002u, calls()[0].id);
  EXPECT_EQ(20u, calls()[0].len);
}

TEST_F(WmiDispatch, InterceptsTakeTheWholeBuffer) {
  static wlan_buf_desc* seen;
  static uint32_t seen_len;
  _WMI_SetIntercept(WMI_INTERCEPT_MGMT_TX, [](void*, uint32_t, wlan_buf_desc* b) {
    seen = b;
    seen_len = b->length;
    return 0;
  });
  CmdBuf b(cmd(0x7006).zeros(12).b);
  uint8_t* data = b.d.data;
  EXPECT_EQ(0, WMI_DispatchCmd(1, &b.d));
  EXPECT_EQ(&b.d, seen);
  EXPECT_EQ(12u, seen_len);
  EXPECT_EQ(data + 4, b.d.data);
}

TEST_F(WmiDispatch, CommandHistoryWrapsAfter25) {
  for (uint32_t i = 0; i < 26; ++i) dispatch(cmd(0x8002).u32(i));
  EXPECT_EQ(0x8002u, g_wmi_hist.cmd[0].id);
  EXPECT_EQ(25u, le32(g_wmi_hist.cmd[0].data));  // the 26th overwrote the first
  EXPECT_EQ(1u, g_wmi_hist.cmd_idx);
}

TEST_F(WmiDispatch, UnalignedPayloadUpTo128BytesIsCopied) {
  // 128-byte payload at an odd address: copied into the alignment buffer.
  dispatch(cmd(0x8002).tlv(161, 16).zeros(124), 1);
  ASSERT_EQ(1u, calls().size());
  const uint8_t* p = static_cast<uint8_t*>(calls()[0].e0.ptr);
  EXPECT_GE(p, g_wmi_svc_ctxt->align_buf);
  EXPECT_LT(p, g_wmi_svc_ctxt->align_buf + WMI_ALIGN_BUF_BYTES);
  // 129 bytes: used where it stands.
  dispatch(cmd(0x8002).tlv(161, 16).zeros(125), 1);
  ASSERT_EQ(2u, calls().size());
  p = static_cast<uint8_t*>(calls()[1].e0.ptr);
  EXPECT_TRUE(p < g_wmi_svc_ctxt->align_buf || p >= g_wmi_svc_ctxt->align_buf + WMI_ALIGN_BUF_BYTES);
}

TEST_F(WmiDispatch, PaddingThatDoesNotFitTheAlignmentBufferIsRefused) {
  // 0x1 wants a 32-byte and a 328-byte structure: header-only ones grow by
  // 352 bytes, more than the 128-byte alignment buffer holds.
  static int runs;
  const wmi_dispatch_entry rows[] = {{[](void*, uint32_t, void*, uint32_t) { ++runs; }, 0x1, 0}};
  wmi_dispatch_table t = {nullptr, 0, 0, 1, rows, 0};
  _WMI_RegisterDispatchTable(&t);
  const Bytes m = cmd(0x1).tlv(74, 0).tlv(75, 0);
  EXPECT_EQ(1, dispatch(m, 1));
  EXPECT_EQ(0, runs);
  EXPECT_TRUE(sim::diag_contains("TLV check failed"));
  // Aligned, in a full receive buffer, the same command is padded and runs.
  EXPECT_EQ(1, dispatch(m));
  EXPECT_EQ(1, runs);
}

TEST_F(WmiDispatch, FactoryTestPassesRawPayloadWithoutTlvCheck) {
  static std::vector<uint8_t> got;
  const wmi_dispatch_entry rows[] = {{[](void*, uint32_t, void* p, uint32_t len) {
                                        got.assign((uint8_t*)p, (uint8_t*)p + len);
                                      },
                                      WMI_PDEV_UTF_CMDID, 0}};
  wmi_dispatch_table t = {nullptr, 0, 0, 1, rows, 0};
  _WMI_RegisterDispatchTable(&t);
  EXPECT_EQ(1, dispatch(cmd(WMI_PDEV_UTF_CMDID).tlv(77, 3).u32(0x04030201)));  // wrong tag: not checked
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), got);
  got.clear();
  EXPECT_EQ(1, dispatch(cmd(WMI_PDEV_UTF_CMDID).zeros(3)));
  EXPECT_TRUE(got.empty());
}

TEST_F(WmiTest, EveryRegisteredCommandHasADescriptorRow) {
  _WMI_RegisterDispatchTable(&wmi_unit_test_dispatch_table);
  _WMI_RegisterDispatchTable(&wmi_ba_dispatch_table);
  _WMI_RegisterDispatchTable(&wmi_pktlog_dispatch_table);
  uint32_t checked = 0;
  for (const wmi_dispatch_table* t = g_wmi_svc_ctxt->list_head; t; t = t->next)
    for (uint32_t r = 0; r < t->row_count; ++r) {
      if (t->rows[r].cmd_id == WMI_PDEV_UTF_CMDID) continue;
      wmitlv_attributes a{};
      EXPECT_EQ(0, wmitlv_get_attributes(t->rows[r].cmd_id, WMITLV_INDEX_COUNT_ONLY, &a))
          << std::hex << t->rows[r].cmd_id;
      ++checked;
    }
  EXPECT_GE(checked, 10u);
}

// Tables bound to "WLAN BE" run there with their own TLV array copy, and
// message 22 gives the buffer back to HTC on "WLAN RT".
class WmiBe : public thread_test::WlanThreads {
 protected:
  void SetUp() override {
    thread_test::WlanThreads::SetUp();
    fake() = FakeHtc{};
    install_fake_htc();
    thread_test::run_on(WLAN_THREAD_RT, [] { _WMI_Init(nullptr); });
    connect_wmi();
  }
};

TEST_F(WmiBe, BeBoundCommandRunsOnBeAndBufferReturnsOnRt) {
  static int32_t ran_on = -9;
  static uint32_t value;
  static bool in_align_buf;
  const wmi_dispatch_entry rows[] = {{[](void*, uint32_t, void* t, uint32_t) {
                                        ran_on = cmnos_thread_self_id();
                                        auto* e = static_cast<wmitlv_array_entry*>(t);
                                        value = le32((uint8_t*)e[0].ptr + 4);
                                        in_align_buf = (uint8_t*)e[0].ptr >= g_wmi_svc_ctxt->align_buf &&
                                                       (uint8_t*)e[0].ptr < g_wmi_svc_ctxt->align_buf + 128;
                                      },
                                      0x8002, 0}};
  static const uint32_t desc[] = {WMITLV_ROW(0x8002, WMITLV_STRUC(161, 20))};
  static wmi_dispatch_table t = wmi_dispatch_table_of(rows, WMI_DISPATCH_THREAD_BE, desc);
  static CmdBuf aligned(cmd(0x8002).tlv(161, 16).u32(0x1111).zeros(12).b);
  static CmdBuf unaligned(cmd(0x8002).tlv(161, 16).u32(0x2222).zeros(12).b, 1);
  static CmdBuf overwriter(cmd(0x8002).tlv(161, 16).u32(0x3333).zeros(12).b, 1);
  static int r1, r2;
  thread_test::run_on(WLAN_THREAD_RT, [] {
    _WMI_RegisterDispatchTable(&t);
    r1 = WMI_DispatchCmd(1, &aligned.d);
  });
  EXPECT_EQ(0, r1);
  EXPECT_EQ((int32_t)WLAN_THREAD_BE, ran_on);
  EXPECT_EQ(0x1111u, value);
  ASSERT_EQ(1u, fake().returned.size());
  EXPECT_EQ(&aligned.d, fake().returned[0]);
  // An unaligned command travels with its own payload copy: a second command
  // that overwrites the alignment buffer before "WLAN BE" runs changes nothing.
  thread_test::run_on(WLAN_THREAD_RT, [] {
    r2 = WMI_DispatchCmd(1, &unaligned.d);
    CmdBuf* o = &overwriter;
    std::memcpy(g_wmi_svc_ctxt->align_buf, o->d.data + 4, 24);
  });
  EXPECT_EQ(1, r2);  // the caller keeps its buffer: the payload travelled as a copy
  EXPECT_EQ(0x2222u, value);
  EXPECT_FALSE(in_align_buf);
}

// A command whose row has no TLVs gets a cleared TLV array, not the
// previous command's pointers.
TEST_F(WmiDispatch, ZeroTlvRowGetsAClearedArray) {
  static std::vector<wmitlv_array_entry> seen;
  static const uint32_t desc[] = {WMITLV_ROW(0x9004)};
  static const wmi_dispatch_entry rows[] = {{[](void*, uint32_t, void* t, uint32_t) {
                                               auto* e = static_cast<wmitlv_array_entry*>(t);
                                               seen.assign(e, e + WMITLV_MAX_TLVS);
                                             },
                                             0x9004, 0}};
  static wmi_dispatch_table t = wmi_dispatch_table_of(rows, WMI_DISPATCH_THREAD_RX, desc);
  _WMI_RegisterDispatchTable(&t);
  EXPECT_EQ(1, dispatch(cmd(WMI_ECHO_CMDID).tlv(149, 4).u32(1)));  // fills entry 0
  EXPECT_EQ(1, dispatch(cmd(0x9004).tlv(300, 4).u32(2)));
  ASSERT_EQ(WMITLV_MAX_TLVS, seen.size());
  for (const auto& e : seen) {
    EXPECT_EQ(nullptr, e.ptr);
    EXPECT_EQ(0u, e.count);
    EXPECT_EQ(0u, e.padded);
  }
}

// The room a command's buffer offers for padding comes from its block's
// kind: a management block ends at 816 bytes; a block of a kind this layer
// does not know offers nothing beyond the message.
TEST_F(WmiDispatch, PaddingRoomComesFromTheBufferKind) {
  static const uint32_t desc[] = {
      WMITLV_ROW(0x9003, WMITLV_STRUC(190, 12), WMITLV_FIXED(WMITLV_TAG_ARRAY_UINT32, 4, 16))};
  static const wmi_dispatch_entry rows[] = {{rec<3>, 0x9003, 0}};
  static wmi_dispatch_table t = wmi_dispatch_table_of(rows, WMI_DISPATCH_THREAD_RX, desc);
  _WMI_RegisterDispatchTable(&t);
  // 10 of the 16 array words: padding grows the payload by 24 bytes.
  Bytes m = cmd(0x9003).tlv(190, 8).u32(1).u32(2).tlv(16, 40);
  for (int i = 0; i < 10; ++i) m.u32(0x100 + i);
  ASSERT_EQ(60u, m.b.size());
  struct Case {
    uint8_t kind;
    uint32_t block_bytes, data_at, capacity;
    bool runs;
  } cases[] = {
      // The message ends 32 bytes before the block does: room for the padding.
      {WLAN_BUF_KIND_MGMT, WLAN_BUF_MGMT_BLOCK_BYTES, WLAN_BUF_MGMT_BLOCK_BYTES - 92,
       WLAN_BUF_MGMT_BLOCK_BYTES - WLAN_BUF_MGMT_DATA_OFFSET, true},
      // A 100-byte block of another kind, its capacity counted from the block:
      // the message from byte 32 leaves 8 bytes, and no room is assumed.
      {0x7f, 100, 32, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    calls().clear();
    std::vector<uint8_t> mem(c.block_bytes + 32, 0xa5);  // 32 guard bytes after the block
    uint8_t* block = mem.data();
    wlan_buf_block_set_kind(block, c.kind);
    wlan_buf_desc d{};
    d.block = block;
    d.data = block + c.data_at;
    d.capacity = c.capacity;
    std::memcpy(d.data, m.b.data(), m.b.size());
    d.length = (uint16_t)m.b.size();
    EXPECT_EQ(1, WMI_DispatchCmd(1, &d));
    EXPECT_EQ(c.runs ? 1u : 0u, calls().size());
    for (uint32_t i = c.block_bytes; i < mem.size(); ++i) ASSERT_EQ(0xa5, mem[i]) << "guard byte " << i;
  }
}

// A scan start the host model builds (byte arrays among its TLVs) passes
// the firmware's TLV check: the byte arrays declare their padded length.
TEST_F(WmiDispatch, HostBuiltScanStartPassesTheTlvCheck) {
  static std::vector<wmitlv_array_entry> got;
  static const wmi_dispatch_entry rows[] = {{[](void*, uint32_t, void* t, uint32_t) {
                                               auto* e = static_cast<wmitlv_array_entry*>(t);
                                               got.assign(e, e + 10);
                                             },
                                             WMI_START_SCAN_CMDID, 0}};
  // The scan start's descriptor row as the scan table declares it.
  static constexpr uint32_t S = WMITLV_TAG_ARRAY_UINT32, B = WMITLV_TAG_ARRAY_BYTE, T = WMITLV_TAG_ARRAY_STRUC,
                            F = WMITLV_TAG_ARRAY_FIXED_STRUC;
  static constexpr uint32_t desc[] = {
      WMITLV_ROW(WMI_START_SCAN_CMDID, WMITLV_STRUC(WMITLV_TAG_START_SCAN_CMD, 168), WMITLV_VAR(S, 4),
                 WMITLV_VAR(F, 36), WMITLV_VAR(F, 8), WMITLV_VAR(B, 1), WMITLV_VAR(T, 8), WMITLV_VAR(B, 1),
                 WMITLV_VAR(F, 8), WMITLV_VAR(F, 12), WMITLV_VAR(S, 4))};
  static wmi_dispatch_table t = wmi_dispatch_table_of(rows, WMI_DISPATCH_THREAD_RX, desc);
  _WMI_RegisterDispatchTable(&t);
  const std::vector<uint8_t> msg = wmi_host::build_cmd(
      WMI_START_SCAN_CMDID, wmi_host::TlvWriter()
                                .struc(WMITLV_TAG_START_SCAN_CMD, std::vector<uint32_t>(41, 0))
                                .array_u32({2412})
                                .array_fixed({})
                                .array_fixed({})
                                .array_bytes({0xdd, 0x01, 0x02})
                                .array_struc(900, {})
                                .array_bytes({})
                                .array_fixed({})
                                .array_fixed({})
                                .array_u32({7})
                                .bytes());
  CmdBuf b(msg);
  EXPECT_EQ(1, WMI_DispatchCmd(1, &b.d));
  ASSERT_EQ(10u, got.size());
  EXPECT_EQ(4u, got[4].count);  // 3 bytes and their pad
  EXPECT_EQ(0xdd, static_cast<uint8_t*>(got[4].ptr)[0]);
  ASSERT_NE(nullptr, got[9].ptr);
  EXPECT_EQ(7u, le32(static_cast<uint8_t*>(got[9].ptr)));
}

// Registration holds the tables to the firmware's invariants: every command
// has a handler and exactly one descriptor row. Each case asserts (naming
// the file that found it).
namespace {
const wmi_dispatch_entry no_row[] = {{rec<1>, 0x9101, 0}};
const uint32_t dup_desc[] = {WMITLV_ROW(WMI_ECHO_CMDID, WMITLV_STRUC(WMITLV_TAG_ECHO_CMD, 8))};
const wmi_dispatch_entry dup_rows[] = {{rec<1>, WMI_ECHO_CMDID, 0}};
const uint32_t own_desc[] = {WMITLV_ROW(0x9102)};
const wmi_dispatch_entry no_handler[] = {{nullptr, 0x9102, 0}};
struct BrokenTable {
  const char* what;
  wmi_dispatch_table table;
  const char* file;
};
BrokenTable broken_tables[] = {
    {"a command without descriptor row", wmi_dispatch_table_of(no_row, WMI_DISPATCH_THREAD_RX), "wmi_svc"},
    {"a second row for the echo command", wmi_dispatch_table_of(dup_rows, WMI_DISPATCH_THREAD_RX, dup_desc), "wmi_tlv"},
    {"a row without handler", wmi_dispatch_table_of(no_handler, WMI_DISPATCH_THREAD_RX, own_desc), "wmi_svc"},
};
class WmiBrokenTable : public WmiTest, public ::testing::WithParamInterface<int> {};
}  // namespace

TEST_P(WmiBrokenTable, RegistrationAsserts) {
  BrokenTable& b = broken_tables[GetParam()];
  SCOPED_TRACE(b.what);
  os_test::run_in_thread([&] { _WMI_RegisterDispatchTable(&b.table); });
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find(b.file)) << cmnos_assert_reason();
}
INSTANTIATE_TEST_SUITE_P(Cases, WmiBrokenTable, ::testing::Range(0, 3));
