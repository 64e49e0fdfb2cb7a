// The packet-filter byte-code interpreter: programs built with the host's
// assembler, results as the byte code defines them, and a differential run
// against the reference interpreter.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "offload/bpf_asm.h"
#include "support/bpf_ref.h"
#include "wlan/offload/bpf_offload_int.h"

using namespace host_bpf;

namespace {

constexpr uint32_t kMem = 256;

// An Ethernet II frame of len bytes: IPv4 (header length 5) unless ip says
// otherwise; payload byte i = i.
std::vector<uint8_t> frame(uint32_t len, uint8_t ip = 0x45) {
  std::vector<uint8_t> f(len);
  for (uint32_t i = 0; i < len; ++i) f[i] = (uint8_t)i;
  if (len > 12) f[12] = 0x08;
  if (len > 13) f[13] = 0x00;
  if (len > 14) f[14] = ip;
  return f;
}

struct Outcome {
  uint32_t fw;
  uint32_t ref;
  std::vector<uint8_t> mem;
};

// Runs prog in a kMem-byte memory (data area after it zero unless data
// gives bytes from offset prog.size()) in both interpreters.
Outcome run(const std::vector<uint8_t>& prog, const std::vector<uint8_t>& pkt, uint32_t age = 0,
        uint32_t mem_len = kMem) {
  std::vector<uint8_t> mem(mem_len, 0);
  if (!prog.empty()) std::memcpy(mem.data(), prog.data(), prog.size());
  std::vector<uint8_t> ref_mem = mem;
  Outcome r;
  r.fw = wlan_bpf_run_filter(mem.data(), (uint32_t)prog.size(), mem_len, pkt.data(), (uint32_t)pkt.size(), age);
  r.ref = bpf_ref::run(ref_mem, (uint32_t)prog.size(), pkt, age);
  EXPECT_EQ(mem, ref_mem) << "data area differs from the reference";
  r.mem = mem;
  return r;
}

// Appends "drop when R0 == value" (value in R1).
Asm& drop_if_r0(Asm& a, uint32_t value) { return a.ins(LI, 1, 3, value).jr1(JEQ, "drop"); }

struct Case {
  const char* name;
  std::vector<uint8_t> prog;
  uint32_t pkt_len;
  uint32_t expected;  // 0 drop, 1 pass
};

std::vector<uint8_t> p(Asm a) { return a.finish(); }

}  // namespace

// Edge cases of the run's set-up and its end conditions.
TEST(BpfInterpreter, EndConditions) {
  const std::vector<Case> cases = {
      {"14-byte frame passes unrun", p(Asm().jmp("drop")), 14, 1},
      {"15-byte frame runs", p(Asm().jmp("drop")), 15, 0},
      {"empty program passes", {}, 60, 1},
      {"jump to P passes", p(Asm().jmp("pass")), 60, 1},
      {"jump to P + 2 passes", p(Asm().ins(JMP, 0, 1, 2)), 60, 1},
      {"jump far beyond passes", p(Asm().ins(JMP, 0, 3, 0x7FFFFFFF)), 60, 1},
      {"opcode 0 passes", p(Asm().ins(0, 0, 0, 0).jmp("drop")), 60, 1},
      {"opcode 24 passes", p(Asm().ins(24, 0, 0, 0).jmp("drop")), 60, 1},
      {"opcode 31 passes", p(Asm().ins(31, 1, 3, 0).jmp("drop")), 60, 1},
      {"immediate cut by the program end", {(uint8_t)(LI << 3 | 3 << 1), 0, 0}, 60, 1},
      {"comparand cut by the program end", {(uint8_t)(JEQ << 3 | 1 << 1), 1}, 60, 1},
      {"undefined extended operation", p(Asm().op(EXT, 0, 36).jmp("drop")), 60, 1},
      {"division by zero", p(Asm().op(LI, 0, 10).ins(DIV, 0, 0, 0).jmp("drop")), 60, 1},
      {"division by zero R1", p(Asm().op(LI, 0, 10).ins(DIV, 1, 0, 0).jmp("drop")), 60, 1},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.prog, frame(c.pkt_len));
    EXPECT_EQ(r.fw, c.expected) << c.name;
    EXPECT_EQ(r.ref, c.expected) << c.name;
  }
}

// Loads at the end of the frame: offset and size must lie inside it.
TEST(BpfInterpreter, PacketLoadBounds) {
  constexpr uint32_t L = 60;
  struct Row {
    uint8_t op;
    uint32_t r1;
    uint32_t off;
    uint32_t expected;
  };
  const Row rows[] = {
      {LDH, 0, L - 2, 0}, {LDH, 0, L - 1, 1}, {LDB, 0, L - 1, 0}, {LDB, 0, L, 1},
      {LDW, 0, L - 4, 0}, {LDW, 0, L - 3, 1}, {LDWX, 50, 6, 0},   {LDWX, 50, 7, 1},
      {LDBX, 0xFFFFFFFF, 1, 0},              // R1 + u wraps to 0 in 32 bits
      {LDHX, 0xFFFFFFFF, 0, 1},              // offset 0xFFFFFFFF
      {LDW, 0, 0xFFFFFFFE, 1},               // o + 3 wraps
  };
  for (const Row& row : rows) {
    const std::vector<uint8_t> prog = p(Asm().ins(LI, 1, 3, row.r1).ins(row.op, 0, 3, row.off).jmp("drop"));
    const Outcome r = run(prog, frame(L));
    EXPECT_EQ(r.fw, row.expected) << "op " << int(row.op) << " R1 " << row.r1 << " off " << row.off;
    EXPECT_EQ(r.ref, row.expected);
  }
  // The loaded value is big-endian and zero-extended: bytes 20..23 are 20..23.
  EXPECT_EQ(run(p(drop_if_r0(Asm().op(LDW, 0, 20), 0x14151617)), frame(L)).fw, 0u);
  EXPECT_EQ(run(p(drop_if_r0(Asm().op(LDH, 0, 22), 0x1617)), frame(L)).fw, 0u);
  EXPECT_EQ(run(p(drop_if_r0(Asm().op(LI, 1, 21).op(LDBX, 0, 2), 23)), frame(L)).fw, 0u);
}

// Arithmetic, shifts, immediates and the scratch words: each program drops
// exactly when R0 ends with the value the byte code defines.
TEST(BpfInterpreter, Operations) {
  struct Row {
    const char* name;
    Asm prog;
    uint32_t r0;
  };
  std::vector<Row> rows = {
      {"li sign-extends 8 bits", Asm().ins(LI, 0, 1, 0xFF), 0xFFFFFFFF},
      {"li sign-extends 16 bits", Asm().ins(LI, 0, 2, 0x8000), 0xFFFF8000},
      {"li without immediate", Asm().op(LI, 0, 7).ins(LI, 0, 0, 0), 0},
      {"add wraps", Asm().ins(LI, 0, 3, 0xFFFFFFFF).op(ADD, 0, 2), 1},
      {"add unsigned immediate", Asm().ins(ADD, 0, 1, 0xFF), 0xFF},
      {"add R1", Asm().op(LI, 0, 5).op(LI, 1, 7).ins(ADD, 1, 0, 0), 12},
      {"mul low 32 bits", Asm().ins(LI, 0, 3, 0x10001).ins(MUL, 0, 3, 0x10001), 0x00020001},
      {"div unsigned", Asm().ins(LI, 0, 1, 0xF6).ins(DIV, 0, 1, 3), 0xFFFFFFF6u / 3},
      {"and", Asm().ins(LI, 0, 3, 0xF0F0).ins(AND, 0, 2, 0x3C3C), 0x3030},
      {"or R1", Asm().op(LI, 0, 0x10).op(LI, 1, 0x01).ins(OR, 1, 0, 0), 0x11},
      {"shift left 1", Asm().op(LI, 0, 3).ins(SH, 0, 1, 1), 6},
      {"shift left 31", Asm().op(LI, 0, 3).ins(SH, 0, 1, 31), 0x80000000},
      {"shift left 32 gives 0", Asm().op(LI, 0, 3).ins(SH, 0, 1, 32), 0},
      {"shift 63 gives 0", Asm().op(LI, 0, 3).ins(SH, 0, 1, 63), 0},
      {"shift 64 gives 0", Asm().op(LI, 0, 3).ins(SH, 0, 1, 64), 0},
      {"shift 0 keeps", Asm().op(LI, 0, 3).ins(SH, 0, 0, 0), 3},
      {"shift right 1 logical", Asm().ins(LI, 0, 3, 0x80000000).ins(SH, 0, 1, 0xFF), 0x40000000},
      {"shift right 31", Asm().ins(LI, 0, 3, 0x80000000).ins(SH, 0, 1, 0xE1), 1},
      {"shift right 32 gives 0", Asm().ins(LI, 0, 3, 0x80000000).ins(SH, 0, 1, 0xE0), 0},
      {"shift right 64 gives 0", Asm().ins(LI, 0, 3, 0xFFFFFFFF).ins(SH, 0, 1, 0xC0), 0},
      {"shift by most negative R1", Asm().op(LI, 0, 3).ins(LI, 1, 3, 0x80000000).ins(SH, 1, 0, 0), 0},
      {"shift right by R1 -4", Asm().op(LI, 0, 0x30).ins(LI, 1, 1, 0xFC).ins(SH, 1, 0, 0), 3},
      {"not", Asm().op(LI, 0, 1).op(EXT, 0, EXT_NOT), 0xFFFFFFFE},
      {"negate", Asm().op(LI, 0, 1).op(EXT, 0, EXT_NEG), 0xFFFFFFFF},
      {"swap", Asm().op(LI, 0, 1).op(LI, 1, 9).op(EXT, 0, EXT_SWAP), 9},
      {"move the other register", Asm().op(LI, 1, 4).op(EXT, 0, EXT_MOV), 4},
      {"scratch store and load", Asm().op(LI, 1, 77).op(EXT, 1, ext_stm(3)).op(EXT, 0, ext_ldm(3)), 77},
      {"m[0] starts 0", Asm().op(LI, 0, 5).op(EXT, 0, ext_ldm(0)), 0},
      {"m[11] is P", Asm().op(EXT, 0, ext_ldm(11)), 10},  // with the compare, 10 bytes
      {"m[12] is M", Asm().op(EXT, 0, ext_ldm(12)), kMem},
      {"m[14] is L", Asm().op(EXT, 0, ext_ldm(14)), 60},
      {"m[15] is the age", Asm().op(EXT, 0, ext_ldm(15)), 1234},
  };
  for (Row& row : rows) {
    const std::vector<uint8_t> prog = p(drop_if_r0(row.prog, row.r0));
    const Outcome r = run(prog, frame(60), 1234);
    EXPECT_EQ(r.fw, 0u) << row.name;
    EXPECT_EQ(r.ref, 0u) << row.name;
  }
}

// m[13] holds the IPv4 header length in bytes, 0 for anything else.
TEST(BpfInterpreter, IpHeaderLengthSlot) {
  const struct {
    uint8_t ip;
    uint32_t m13;
  } rows[] = {{0x45, 20}, {0x4F, 60}, {0x60, 0}, {0x55, 0}};
  for (const auto& row : rows) {
    const std::vector<uint8_t> prog = p(drop_if_r0(Asm().op(LI, 0, 99).op(EXT, 0, ext_ldm(13)), row.m13));
    EXPECT_EQ(run(prog, frame(60, row.ip)).fw, 0u) << std::hex << int(row.ip);
  }
}

// Conditional jumps against an immediate and against R1, and the
// byte-string compare.
TEST(BpfInterpreter, Jumps) {
  struct Row {
    const char* name;
    Asm prog;
    uint32_t expected;
  };
  const std::vector<uint8_t> dst = {0, 1, 2, 3, 4, 5};  // frame bytes 0..5
  std::vector<Row> rows = {
      {"jeq taken", Asm().op(LI, 0, 7).jcmp(JEQ, 7, "drop"), 0},
      {"jeq not taken", Asm().op(LI, 0, 7).jcmp(JEQ, 8, "drop"), 1},
      {"jne taken", Asm().op(LI, 0, 7).jcmp(JNE, 8, "drop"), 0},
      {"jgt unsigned", Asm().ins(LI, 0, 1, 0xFF).jcmp(JGT, 1, "drop"), 0},
      {"jgt equal not taken", Asm().op(LI, 0, 7).jcmp(JGT, 7, "drop"), 1},
      {"jlt taken", Asm().op(LI, 0, 6).jcmp(JLT, 7, "drop"), 0},
      {"jlt unsigned not taken", Asm().ins(LI, 0, 1, 0xFF).jcmp(JLT, 7, "drop"), 1},
      {"jset taken", Asm().op(LI, 0, 0x12).jcmp(JSET, 0x02, "drop"), 0},
      {"jset not taken", Asm().op(LI, 0, 0x12).jcmp(JSET, 0x01, "drop"), 1},
      {"jeq R1", Asm().op(LI, 0, 300).op(LI, 1, 300).jr1(JEQ, "drop"), 0},
      {"jump skips an instruction",
       Asm().op(LI, 0, 1).jcmp(JEQ, 1, "over").jmp("drop").label("over"), 1},
      {"jnebs equal falls through", Asm().jnebs(0, dst, "pass").jmp("drop"), 0},
      {"jnebs differing jumps", Asm().jnebs(0, {0, 1, 9}, "drop"), 0},
      {"jnebs at offset R0", Asm().op(LI, 0, 20).jnebs(0, {20, 21, 22}, "pass").jmp("drop"), 0},
      {"jnebs to the last byte", Asm().op(LI, 0, 59).jnebs(0, {59}, "pass").jmp("drop"), 0},
      {"jnebs past the frame", Asm().op(LI, 0, 59).jnebs(0, {59, 60}, "drop"), 1},
      {"jnebs of 0 bytes", Asm().jnebs(0, {}, "drop"), 1},
  };
  for (Row& row : rows) {
    const Outcome r = run(p(row.prog), frame(60));
    EXPECT_EQ(r.fw, row.expected) << row.name;
    EXPECT_EQ(r.ref, row.expected) << row.name;
  }
  // String bytes that run past the program's end: length 4, 2 bytes present.
  const std::vector<uint8_t> cut = {(uint8_t)(JNEBS << 3 | 1 << 1), 0, 4, 0, 1};
  EXPECT_EQ(run(cut, frame(60)).fw, 1u);
}

// Data-area words: never inside the program, negative addresses from the
// end, the last word reachable.
TEST(BpfInterpreter, DataWords) {
  // Store 0xA1B2C3D4 at address (R1 = base) + imm, then drop.
  auto store = [](uint32_t base, uint32_t imm) {
    return p(Asm().ins(LI, 0, 3, 0xA1B2C3D4).ins(LI, 1, 3, base).ins(STDW, 0, 3, imm).jmp("drop"));
  };
  ASSERT_EQ(store(0, 0).size(), 18u);  // P
  struct Row {
    const char* name;
    uint32_t base;
    uint32_t imm;
    uint32_t expected;
    int32_t written_at;  // -1: nothing written
  };
  const Row rows[] = {
      {"into the program", 0, 0, 1, -1},
      {"last program byte", 17, 0, 1, -1},
      {"first data byte", 18, 0, 0, 18},
      {"address -4 is the last word", 0, 0xFFFFFFFC, 0, kMem - 4},
      {"address -3 overruns", 0, 0xFFFFFFFD, 1, -1},
      {"address M - 4", kMem - 4, 0, 0, kMem - 4},
      {"address M - 3", kMem - 3, 0, 1, -1},
      {"address 0xFFFFFFFC from the register", 0xFFFFFFFC, 0, 0, kMem - 4},
      {"address -M - 1", 0, 0u - kMem - 1, 1, -1},
      {"address 0x7FFFFFFF", 0x7FFFFFFF, 0, 1, -1},
  };
  for (const Row& row : rows) {
    const Outcome r = run(store(row.base, row.imm), frame(60));
    EXPECT_EQ(r.fw, row.expected) << row.name;
    EXPECT_EQ(r.ref, row.expected) << row.name;
    const std::vector<uint8_t> prog = store(row.base, row.imm);
    EXPECT_TRUE(std::equal(prog.begin(), prog.end(), r.mem.begin())) << row.name << ": program changed";
    for (uint32_t i = (uint32_t)prog.size(); i < kMem; ++i) {
      const bool in_word = row.written_at >= 0 && i >= (uint32_t)row.written_at && i < (uint32_t)row.written_at + 4;
      const uint8_t want = in_word ? (uint8_t)(0xA1B2C3D4u >> (24 - 8 * (i - row.written_at))) : 0;
      ASSERT_EQ(r.mem[i], want) << row.name << " byte " << i;
    }
  }
  // A load reads the word the host put there, big-endian.
  std::vector<uint8_t> prog = p(drop_if_r0(Asm().op(LI, 1, 100).ins(LDDW, 0, 1, 8), 0x01020304));
  std::vector<uint8_t> mem(kMem, 0);
  if (!prog.empty()) std::memcpy(mem.data(), prog.data(), prog.size());
  mem[108] = 1, mem[109] = 2, mem[110] = 3, mem[111] = 4;
  const std::vector<uint8_t> pkt = frame(60);
  EXPECT_EQ(wlan_bpf_run_filter(mem.data(), (uint32_t)prog.size(), kMem, pkt.data(), 60, 0), 0u);
  // Reading the program is refused like writing it.
  prog = p(Asm().op(LDDW, 1, 0).jmp("drop"));
  EXPECT_EQ(run(prog, frame(60)).fw, 1u);
}

// The budget: at most P + 1 instructions run. A loop of three instructions
// (add 1, drop when R0 = K, jump back) drops only when its K-th compare,
// instruction number 3K - 1, is within the first P; padding bytes behind
// the loop raise P.
TEST(BpfInterpreter, InstructionBudget) {
  auto loop = [](uint32_t k, uint32_t pad) {
    Asm a;
    a.ins(ADD, 0, 1, 1).jcmp(JEQ, k, "drop").ins(JMP, 0, 3, 0u - 12u);  // back to 0
    a.raw(std::vector<uint8_t>(pad, 0));
    return a.finish();
  };
  ASSERT_EQ(loop(1, 0).size(), 12u);
  const struct {
    uint32_t k, pad, expected;
  } rows[] = {
      {4, 0, 0},       // compare #11, P = 12
      {5, 2, 0},       // compare #14, P = 14
      {5, 1, 1},       // compare #14, P = 13: budget spent first
      {0xFFFF, 0, 1},  // never equal: passes after P + 1 instructions
  };
  for (const auto& row : rows) {
    const Outcome r = run(loop(row.k, row.pad), frame(60));
    EXPECT_EQ(r.fw, row.expected) << "K " << row.k << " pad " << row.pad;
    EXPECT_EQ(r.ref, row.expected);
  }
  // An endless loop at the largest memory still ends.
  std::vector<uint8_t> self = p(Asm().ins(JMP, 0, 3, 0u - 5u));
  self.resize(4096, 0);
  EXPECT_EQ(run(self, frame(60), 0, 4096).fw, 1u);
}

// Random programs over random frames agree with the reference interpreter,
// data area included.
TEST(BpfInterpreter, AgreesWithReference) {
  std::mt19937 rng(20261231);
  const uint8_t useful[] = {LDB, LDH, LDW, LDBX, LDHX, LDWX, ADD, MUL, DIV, AND, OR, SH,
                            LI, JMP, JEQ, JNE, JGT, JLT, JSET, JNEBS, EXT, LDDW, STDW, 0, 24};
  uint32_t drops = 0;
  for (int iter = 0; iter < 4000; ++iter) {
    // A few well-formed instructions with small operands (so that loads,
    // compares and data words hit), jumps to the drop label, and now and
    // then raw bytes.
    Asm a;
    const uint32_t count = rng() % 12;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t op = useful[rng() % sizeof useful];
      const uint32_t imm = rng() % 4 == 0 ? (uint32_t)rng() : rng() % 64;
      if (op >= JEQ && op <= JSET && rng() % 2) {
        if (rng() % 2) a.jcmp(op, imm & 0xFFFF, "drop");
        else a.jr1(op, "drop");
      } else if (op == JMP && rng() % 2) {
        a.jmp("drop");
      } else if (op == JNEBS && rng() % 2) {
        a.jnebs(0, std::vector<uint8_t>(rng() % 3, (uint8_t)rng()), "drop");
      } else {
        a.ins(op, (uint8_t)(rng() & 1), (uint8_t)(rng() % 4), imm);
      }
      if (rng() % 16 == 0) a.raw({(uint8_t)rng(), (uint8_t)rng()});
    }
    const std::vector<uint8_t> prog = a.finish();
    const uint32_t P = (uint32_t)prog.size();
    const uint32_t M = P + rng() % 64;
    std::vector<uint8_t> mem(M);
    for (auto& b : mem) b = (uint8_t)(rng() % 64);
    std::copy(prog.begin(), prog.end(), mem.begin());
    std::vector<uint8_t> pkt(rng() % 80);
    for (auto& b : pkt) b = (uint8_t)(rng() % 4 ? rng() % 64 : rng());
    std::vector<uint8_t> fw_mem = mem, ref_mem = mem;
    const uint32_t fw = wlan_bpf_run_filter(fw_mem.data(), P, M, pkt.data(), (uint32_t)pkt.size(), iter);
    const uint32_t ref = bpf_ref::run(ref_mem, P, pkt, iter);
    ASSERT_EQ(fw, ref) << "iteration " << iter;
    ASSERT_EQ(fw_mem, ref_mem) << "iteration " << iter;
    drops += fw == 0;
  }
  EXPECT_GT(drops, 0u);  // the random programs reach both results
}
