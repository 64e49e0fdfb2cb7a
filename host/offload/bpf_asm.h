// Host side of the packet-filter byte code: an assembler for the programs
// the host installs on a station vdev.
//
// Encoding: opcode byte = opcode << 3 | size code << 1 | register; then a
// big-endian immediate of 0, 1, 2 or 4 bytes (size code 0..3); conditional
// jumps with register bit 0 carry a comparand immediate of the same size;
// the byte-string compare is followed by its bytes. Jumps count from the
// end of the instruction. Labels "pass" (the program's end) and "drop" (one
// past it) and named labels resolve in finish().
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace host_bpf {

enum Op : uint8_t {
  LDB = 1, LDH, LDW, LDBX, LDHX, LDWX, ADD, MUL, DIV, AND, OR, SH, LI, JMP,
  JEQ, JNE, JGT, JLT, JSET, JNEBS, EXT, LDDW, STDW,
};
enum Ext : uint32_t { EXT_NOT = 32, EXT_NEG = 33, EXT_SWAP = 34, EXT_MOV = 35 };
constexpr uint32_t ext_ldm(uint32_t slot) { return slot; }
constexpr uint32_t ext_stm(uint32_t slot) { return 16 + slot; }

// Bytes of an immediate of size code s.
constexpr uint32_t imm_bytes(uint32_t s) { return s == 3 ? 4 : s; }
// The smallest size code that holds u unsigned.
uint8_t size_for(uint32_t u);

class Asm {
 public:
  // One instruction with an immediate of size code s (value truncated to it).
  Asm& ins(uint8_t op, uint8_t reg, uint8_t s, uint32_t imm);
  // Same, with the smallest size code for imm (signed values: ins()).
  Asm& op(uint8_t op, uint8_t reg, uint32_t imm) { return ins(op, reg, size_for(imm), imm); }
  // Conditional jump against an immediate comparand (register bit 0), to a label.
  Asm& jcmp(uint8_t op, uint32_t comparand, const std::string& label);
  // Conditional jump against R1 (register bit 1), to a label.
  Asm& jr1(uint8_t op, const std::string& label);
  // Unconditional jump to a label.
  Asm& jmp(const std::string& label);
  // Byte-string compare at the packet offset in register reg: jumps to the
  // label when the packet differs from bytes.
  Asm& jnebs(uint8_t reg, const std::vector<uint8_t>& bytes, const std::string& label);
  Asm& label(const std::string& name);
  Asm& raw(const std::vector<uint8_t>& bytes);
  // Resolves the labels (16-bit jump immediates) and returns the program.
  std::vector<uint8_t> finish() const;
  size_t size() const { return code_.size(); }

 private:
  struct Fixup {
    size_t at;     // offset of the 16-bit jump immediate
    size_t base;   // end of the instruction
    std::string label;
  };
  std::vector<uint8_t> code_;
  std::map<std::string, size_t> labels_;
  std::vector<Fixup> fixups_;
};

}  // namespace host_bpf
