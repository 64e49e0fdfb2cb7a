// Board-data download (0x25), the calibration report (0x26), the
// calibration download on request (0x28, 0x27) and upload (0x29), driven
// through the host-side model.
#include <cstring>

#include "core/sim_npa.h"
#include "ctrl/ctrl_bdf.h"
#include "e2e_fixture.h"
#include "platform/plat_bdf.h"

namespace e2e {
namespace {

class Bdf : public E2E {
 protected:
  // Bring-up to the capability answer (state 7), where downloads are allowed.
  void ToDownload() {
    ASSERT_TRUE(Boot());
    BringupResult r = ctrl_bringup_steps(Client(), BringupOptions());
    ASSERT_TRUE(r.ok) << r.failure;
    ASSERT_EQ(g_plat_ctxt.svc_state, 7);
  }
  Response Seg(const DownloadSeg& s) { return Client().request(kBdfDownload, build_bdf_segment(s)); }
  static DownloadSeg SegOf(uint8_t type, uint32_t total, uint32_t seg, const Bytes& data, uint8_t end) {
    DownloadSeg s;
    s.file_id = 0;
    s.total_size = total;
    s.seg_id = seg;
    s.data = data;
    s.end = end;
    s.type = type;
    return s;
  }
};

struct TypeCase {
  uint8_t type;
  uint32_t record;
  uint32_t size;
  const uint8_t* buf;
};

// Every file type lands in its record's buffer with the checksum accepted.
TEST_F(Bdf, EveryFileTypeIntoItsRecord) {
  ASSERT_NO_FATAL_FAILURE(ToDownload());
  const TypeCase cases[] = {
      {0, 0, 0xB000, plat_bdf_main_buf},  {1, 0, 9000, plat_bdf_main_buf},  {2, 1, 12290, plat_bdf_main_buf},
      {3, 1, 100, plat_bdf_main_buf},     {6, 1, 2, plat_bdf_main_buf},     {4, 2, 0x5000, plat_bdf_second_buf},
      {5, 3, 0xDAC, plat_bdf_ctl_buf},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << (int)c.type);
    Bytes file = make_board_file(c.size, c.type);
    ASSERT_EQ(board_file_xor(file), 0xFFFF);
    Response r = download_bdf(Client(), c.type, file);
    ASSERT_TRUE(r.success()) << r.error;
    const plat_bdf_record& rec = g_plat_ctxt.bdf_records[c.record];
    EXPECT_EQ(rec.status, 0);
    EXPECT_EQ(rec.received, c.size);
    EXPECT_EQ(rec.file_type, c.type);
    EXPECT_EQ(rec.buf, (uintptr_t)c.buf);
    EXPECT_EQ(0, memcmp(c.buf, file.data(), file.size()));
  }
  EXPECT_EQ(g_plat_ctxt.svc_state, 8);
  EXPECT_EQ(g_plat_ctxt.dl_bdf_received, 1u);
  EXPECT_EQ(g_plat_ctxt.dl_bdf_checksum_good, 1u);
  EXPECT_EQ(g_plat_ctxt.bdf_valid, 1u);
  EXPECT_EQ(platform_get_bdf_addr(), (void*)plat_bdf_main_buf);
  uint32_t ctl = 0;
  EXPECT_EQ(platform_get_ctl_bdf(&ctl), (void*)plat_bdf_ctl_buf);
  EXPECT_EQ(ctl, 0xDACu);
}

TEST_F(Bdf, AccessorsBeforeAnyDownload) {
  ASSERT_NO_FATAL_FAILURE(ToDownload());
  EXPECT_EQ(platform_get_bdf_addr(), nullptr);
  uint32_t ctl = 77;
  platform_get_ctl_bdf(&ctl);
  EXPECT_EQ(ctl, 0u);
  void* a = nullptr;
  void* b = nullptr;
  EXPECT_EQ(platform_get_rf_data_block(&a), 0u);
  EXPECT_EQ(platform_get_rf_data_block(&b), 1u);
  EXPECT_EQ(platform_get_rf_data_block(&b), 1u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(plat_rf_data_block_calls, 2u);
}

TEST_F(Bdf, ChecksumAndSizeFailures) {
  ASSERT_NO_FATAL_FAILURE(ToDownload());
  Bytes good = make_board_file(20000);
  Bytes changed = good;
  changed[1234] ^= 0x40;
  EXPECT_TRUE(download_bdf(Client(), 0, changed).failed_with(kErrChecksum));
  EXPECT_EQ(g_plat_ctxt.bdf_records[0].status, 0xFF);
  EXPECT_EQ(g_plat_ctxt.dl_bdf_checksum_good, 0u);
  // Odd length: one byte more than a good file.
  Bytes odd = good;
  odd.push_back(0);
  EXPECT_TRUE(download_bdf(Client(), 0, odd).failed_with(kErrChecksum));
  // Zero total size.
  EXPECT_TRUE(Seg(SegOf(0, 0, 0, {}, 1)).failed_with(kErrZeroSize));
  // Fewer and more bytes than announced.
  Bytes part(good.begin(), good.begin() + 100);
  EXPECT_TRUE(Seg(SegOf(0, 102, 0, part, 1)).failed_with(kErrSizeShort));
  EXPECT_TRUE(Seg(SegOf(0, 98, 0, part, 1)).failed_with(kErrSizeLong));
  // After all of it a good file still goes in.
  EXPECT_TRUE(download_bdf(Client(), 0, good).success());
  EXPECT_EQ(g_plat_ctxt.bdf_records[0].status, 0);
}

TEST_F(Bdf, OversizeTotalsAndOverflowingSegments) {
  ASSERT_NO_FATAL_FAILURE(ToDownload());
  Bytes chunk(6144, 0x11);
  // A type-4 file above 20480 bytes is refused at its first segment.
  EXPECT_TRUE(Seg(SegOf(4, 20481, 0, chunk, 0)).failed_with(kErrInvalidArg));
  EXPECT_TRUE(Seg(SegOf(0, 0xB001, 0, chunk, 0)).failed_with(kErrInvalidArg));
  EXPECT_TRUE(Seg(SegOf(5, 0xDAD, 0, Bytes(16), 0)).failed_with(kErrInvalidArg));
  // Segments that would run past the CTL buffer (total within the bound).
  EXPECT_TRUE(Seg(SegOf(5, 0xDAC, 0, Bytes(2000), 0)).success());
  EXPECT_TRUE(Seg(SegOf(5, 0xDAC, 1, Bytes(2000), 0)).failed_with(kErrInvalidArg));
  EXPECT_EQ(g_plat_ctxt.bdf_records[3].received, 0u);
  // A segment of more than 6144 bytes does not even decode.
  EXPECT_TRUE(Seg(SegOf(0, 0xB000, 0, Bytes(6145), 0)).failed_with(kErrInvalidArg));
  // Missing mandatory-for-the-download fields.
  DownloadSeg no_end = SegOf(0, 100, 0, Bytes(100), 1);
  no_end.end.reset();
  EXPECT_TRUE(Seg(no_end).failed_with(kErrInvalidArg));
}

TEST_F(Bdf, SegmentsOutOfOrderAreRefused) {
  ASSERT_NO_FATAL_FAILURE(ToDownload());
  Bytes file = make_board_file(3000, 3);
  Bytes a(file.begin(), file.begin() + 1000), b(file.begin() + 1000, file.end());
  // A first segment other than 0.
  EXPECT_TRUE(Seg(SegOf(0, 3000, 1, a, 0)).failed_with(kErrInvalidArg));
  EXPECT_EQ(g_plat_ctxt.bdf_records[0].received, 0u);
  // A switch to another record in mid-download: the CTL record's segment 1
  // must not write where record 0's download left the pointer.
  ASSERT_TRUE(Seg(SegOf(0, 3000, 0, a, 0)).success());
  EXPECT_TRUE(Seg(SegOf(5, 3000, 1, b, 1)).failed_with(kErrInvalidArg));
  EXPECT_EQ(g_plat_ctxt.bdf_records[3].received, 0u);
  // The interrupted download does not continue either: the host restarts.
  EXPECT_TRUE(Seg(SegOf(0, 3000, 1, b, 1)).failed_with(kErrInvalidArg));
  ASSERT_TRUE(Seg(SegOf(0, 3000, 0, a, 0)).success());
  EXPECT_TRUE(Seg(SegOf(0, 3000, 1, b, 1)).success());
  EXPECT_EQ(g_plat_ctxt.bdf_records[0].status, 0);
  // A segment after the end segment has no download to continue.
  EXPECT_TRUE(Seg(SegOf(0, 3000, 2, b, 1)).failed_with(kErrInvalidArg));
}

TEST_F(Bdf, CalibrationReportChecksIdsAndSetsTheCrystalTrim) {
  ASSERT_NO_FATAL_FAILURE(ToDownload());
  // Six ids do not decode; an id of 32 or more is refused before use.
  MsgWriter six;
  ValueWriter v;
  v.count(6, 6);
  for (int i = 0; i < 6; ++i) v.u32(i);
  six.tlv(0x01, v);
  EXPECT_TRUE(Client().request(kCalReport, six.bytes()).failed_with(kErrInvalidArg));
  EXPECT_TRUE(Client().request(kCalReport, build_cal_report({1, 32})).failed_with(kErrInvalidArg));
  EXPECT_EQ(plat_cal_held_mask, 0u);
  EXPECT_EQ(g_plat_ctxt.svc_state, 7);

  // Leave driver mode 5 out of it: only the report itself.
  g_plat_ctxt.driver_mode = 4;
  ASSERT_TRUE(Client().request(kCalReport, build_cal_report({0, 3, 31}, 0x5C)).success());
  EXPECT_EQ(plat_cal_held_mask, (1u << 0) | (1u << 3) | (1u << 31));
  EXPECT_EQ(g_plat_ctxt.svc_state, 8);
  EXPECT_EQ(g_plat_ctxt.dl_cal_report_received, 1u);
  auto reqs = sim::npa_requests("/pmic/xo/cap_fine_adj");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].client, "wlan_fw");
  EXPECT_EQ(reqs[0].value, 0x5Cu);
  EXPECT_TRUE(sim::diag_contains("XO cal readback value = 0x5c"));
  // A second trim reuses the client.
  ASSERT_TRUE(Client().request(kCalReport, build_cal_report({}, 0x10)).success());
  EXPECT_EQ(sim::npa_requests("/pmic/xo/cap_fine_adj").size(), 2u);
  EXPECT_EQ(sim::npa_client_count("/pmic/xo/cap_fine_adj"), 1);
}

// The calibrating thread's fetch: waits until the host downloaded the file.
struct FetchJob {
  uint32_t file_id = 0;
  uint32_t size = 0xFFFFFFFFu;
  void* buf = nullptr;
  bool done = false;
};
void fetch_entry(void* arg) {
  auto* j = static_cast<FetchJob*>(arg);
  j->buf = platform_cal_file_fetch(j->file_id, &j->size);
  j->done = true;
}
void start_fetch(FetchJob* j) {
  static uint8_t stack[16384];
  tovu_thread_attr_t attr;
  tovu_thread_attr_init(&attr);
  tovu_thread_attr_setname(&attr, "cal fetch");
  tovu_thread_attr_setstack(&attr, stack, sizeof(stack));
  tovu_thread_t tid;
  ASSERT_EQ(tovu_thread_create(&tid, &attr, fetch_entry, j), TOVU_EOK);
  sim::wait_idle();
}

TEST_F(Bdf, CalibrationRoundTrip) {
  ASSERT_NO_FATAL_FAILURE(ToDownload());
  g_plat_ctxt.driver_mode = 4;
  ASSERT_TRUE(Client().request(kCalReport, build_cal_report({2})).success());

  // A file the host does not hold: no indication, size 0.
  uint32_t size = 1;
  EXPECT_EQ(platform_cal_file_fetch(1, &size), (void*)plat_cal_buf);
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(Client().take_indication(kCalDownloadInd).has_value());

  FetchJob job;
  job.file_id = 2;
  ASSERT_NO_FATAL_FAILURE(start_fetch(&job));
  auto ind = Client().take_indication(kCalDownloadInd);
  ASSERT_TRUE(ind.has_value());
  EXPECT_EQ(parse_cal_download_ind(*ind), 2u);
  EXPECT_FALSE(job.done);

  Bytes file(15000);
  for (size_t i = 0; i < file.size(); ++i) file[i] = (uint8_t)(i * 13 + 1);
  // A size-mismatched download keeps the fetch waiting for a restart at segment 0.
  auto segs = split_file(file, 2);
  segs.back().total_size = 15002;
  for (auto& s : segs) s.total_size = 15002;
  Response bad;
  for (auto& s : segs) bad = Client().request(kCalDownload, build_cal_segment(s));
  EXPECT_TRUE(bad.failed_with(kErrSizeShort));
  EXPECT_FALSE(job.done);
  ASSERT_TRUE(download_cal(Client(), 2, file).success());
  ASSERT_TRUE(job.done);
  EXPECT_EQ(job.size, 15000u);
  EXPECT_EQ(job.buf, (void*)plat_cal_buf);
  EXPECT_EQ(0, memcmp(plat_cal_buf, file.data(), file.size()));

  // The upload gives the same bytes back in segments of at most 6144.
  auto up = upload_cal(Client(), 4);
  ASSERT_TRUE(up.has_value());
  EXPECT_EQ(*up, file);
  EXPECT_NE(plat_cal_held_mask & (1u << 4), 0u);
  EXPECT_EQ(plat_cal_dl.file_id, 4u);  // the buffer now holds the file the host took it as
  auto seg0 = parse_cal_upload(Client().request(kCalUpload, build_cal_upload(4, 0)));
  ASSERT_TRUE(seg0.has_value());
  EXPECT_EQ(seg0->data.size(), 6144u);
  EXPECT_EQ(seg0->total_size, 15000u);
  EXPECT_EQ(seg0->end, 0);
  EXPECT_TRUE(Client().request(kCalUpload, build_cal_upload(32, 0)).failed_with(kErrInvalidArg));
}

// A host that holds the file but never enabled indication 0x28 is not told:
// the fetch ends at once with size 0 instead of waiting for a download.
TEST_F(Bdf, FetchThatReachesNoClientEndsWithSizeZero) {
  ASSERT_NO_FATAL_FAILURE(ToDownload());
  IndRegisterReq reg = IndRegisterReq::all(BringupOptions().client_id);
  reg.cal_download.reset();
  ASSERT_TRUE(Client().request(kIndRegister, build_ind_register(reg)).success());
  g_plat_ctxt.driver_mode = 4;
  ASSERT_TRUE(Client().request(kCalReport, build_cal_report({2})).success());
  FetchJob job;
  job.file_id = 2;
  ASSERT_NO_FATAL_FAILURE(start_fetch(&job));
  ASSERT_TRUE(job.done);
  EXPECT_EQ(job.size, 0u);
  EXPECT_EQ(job.buf, (void*)plat_cal_buf);
  EXPECT_FALSE(Client().take_indication(kCalDownloadInd).has_value());
  EXPECT_TRUE(sim::diag_contains("cal fetch: indication for file 2 not sent, size 0"));
}

// A shutdown while a fetch waits closes the fetches: the waiting one ends
// with size 0 (the file no longer counts as held), a later one does not wait.
TEST_F(Bdf, ClosedFetchReleasesTheWaiterAndWaitsNoMore) {
  ASSERT_NO_FATAL_FAILURE(ToDownload());
  g_plat_ctxt.driver_mode = 4;
  ASSERT_TRUE(Client().request(kCalReport, build_cal_report({0, 3})).success());
  FetchJob job;
  job.file_id = 0;
  ASSERT_NO_FATAL_FAILURE(start_fetch(&job));
  ASSERT_TRUE(Client().take_indication(kCalDownloadInd).has_value());
  EXPECT_FALSE(job.done);
  plat_cal_fetch_close();
  sim::wait_idle();
  ASSERT_TRUE(job.done);
  EXPECT_EQ(job.size, 0u);
  EXPECT_TRUE(sim::diag_contains("cal fetch: shutdown while waiting for a file"));
  EXPECT_EQ(plat_cal_held_mask & 1u, 0u);
  uint32_t size = 1;
  platform_cal_file_fetch(3, &size);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(sim::diag_contains("cal fetch: file 3 not waited for, the device shuts down"));
}

TEST_F(Bdf, FailedCalibrationDownloadReleasesTheFetch) {
  ASSERT_NO_FATAL_FAILURE(ToDownload());
  g_plat_ctxt.driver_mode = 4;
  ASSERT_TRUE(Client().request(kCalReport, build_cal_report({1})).success());
  FetchJob job;
  job.file_id = 1;
  ASSERT_NO_FATAL_FAILURE(start_fetch(&job));
  ASSERT_TRUE(Client().take_indication(kCalDownloadInd).has_value());
  // A first segment other than 0 is refused and fails the fetch.
  DownloadSeg s;
  s.file_id = 1;
  s.total_size = 100;
  s.seg_id = 1;
  s.data = Bytes(100);
  s.end = 1;
  EXPECT_TRUE(Client().request(kCalDownload, build_cal_segment(s)).failed_with(kErrInvalidArg));
  sim::wait_idle();
  ASSERT_TRUE(job.done);
  EXPECT_EQ(job.size, 0u);
  EXPECT_EQ(plat_cal_held_mask & 2u, 0u);
  // A file id of 32 or more is refused before it is used as a mask bit.
  s.file_id = 40;
  s.seg_id = 0;
  EXPECT_TRUE(Client().request(kCalDownload, build_cal_segment(s)).failed_with(kErrInvalidArg));
  // Zero total size.
  s.file_id = 1;
  s.total_size = 0;
  EXPECT_TRUE(Client().request(kCalDownload, build_cal_segment(s)).failed_with(kErrZeroSize));
}

}  // namespace
}  // namespace e2e
