// tests/support/gsu_asm.h
//
// A tiny GSU assembler for tests: each call appends the bytes of one instruction (prefixes
// included) to a byte vector, so a test program reads like its listing. Only the forms the tests
// use are here; raw() takes anything else.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

struct GsuAsm {
  std::vector<uint8_t> bytes;

  GsuAsm& raw(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  uint16_t here() const { return static_cast<uint16_t>(bytes.size()); }

  GsuAsm& stop() { return raw({0x00}); }
  GsuAsm& nop() { return raw({0x01}); }
  GsuAsm& cache() { return raw({0x02}); }
  GsuAsm& alt1() { return raw({0x3D}); }
  GsuAsm& alt2() { return raw({0x3E}); }
  GsuAsm& alt3() { return raw({0x3F}); }
  GsuAsm& to(int n) { return raw({uint8_t(0x10 | n)}); }
  GsuAsm& with(int n) { return raw({uint8_t(0x20 | n)}); }
  GsuAsm& from(int n) { return raw({uint8_t(0xB0 | n)}); }
  GsuAsm& move(int d, int s) { return with(s).to(d); }
  GsuAsm& moves(int d, int s) { return with(d).from(s); }
  GsuAsm& ibt(int n, int8_t v) { return raw({uint8_t(0xA0 | n), uint8_t(v)}); }
  GsuAsm& iwt(int n, uint16_t v) { return raw({uint8_t(0xF0 | n), uint8_t(v), uint8_t(v >> 8)}); }
  GsuAsm& lm(int n, uint16_t a) { return alt1().iwt(n, a); }
  GsuAsm& sm(int n, uint16_t a) { return alt2().iwt(n, a); }
  GsuAsm& inc(int n) { return raw({uint8_t(0xD0 | n)}); }
  GsuAsm& dec(int n) { return raw({uint8_t(0xE0 | n)}); }
  GsuAsm& add(int n) { return raw({uint8_t(0x50 | n)}); }
  GsuAsm& add_imm(int n) { return alt2().add(n); }
  GsuAsm& sub(int n) { return raw({uint8_t(0x60 | n)}); }
  GsuAsm& cmp(int n) { return alt3().sub(n); }
  GsuAsm& plot() { return raw({0x4C}); }
  GsuAsm& rpix() { return alt1().plot(); }
  GsuAsm& color() { return raw({0x4E}); }
  GsuAsm& cmode() { return alt1().color(); }
  GsuAsm& loop() { return raw({0x3C}); }
  GsuAsm& jmp(int n) { return raw({uint8_t(0x90 | n)}); }  // n = 8..13
  GsuAsm& link(int n) { return raw({uint8_t(0x90 | n)}); }  // n = 1..4
  GsuAsm& stw(int n) { return raw({uint8_t(0x30 | n)}); }
  GsuAsm& stb(int n) { return alt1().stw(n); }
  GsuAsm& ldw(int n) { return raw({uint8_t(0x40 | n)}); }
  GsuAsm& getb() { return raw({0xEF}); }
  GsuAsm& getc() { return raw({0xDF}); }
  GsuAsm& romb() { return alt3().getc(); }
  // Branches: the displacement counts from the byte after the displacement.
  GsuAsm& bra(int8_t d) { return raw({0x05, uint8_t(d)}); }
  GsuAsm& bne(int8_t d) { return raw({0x08, uint8_t(d)}); }
  GsuAsm& beq(int8_t d) { return raw({0x09, uint8_t(d)}); }
  GsuAsm& bcc(int8_t d) { return raw({0x0C, uint8_t(d)}); }
};
