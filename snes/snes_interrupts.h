// snes/snes_interrupts.h
//
// When the processor takes an interrupt: the one decision that the interpreter's runs and the
// frame drivers share.
//
// Before each instruction the processor looks at its interrupt inputs. It takes the NMI that a
// register write raised (nmi_pending) first, then the IRQ line unless I masks it. The IRQ line is
// the timer's flag (TIMEUP) or the cartridge chip's line; it also ends a WAI while I masks it.
// The NMI of vertical blank is not asked here: the frame driver begins each frame with it.
//
// A hold lets one more instruction run first. The console polls its inputs before an
// instruction's last cycle, so whatever that cycle or the time after it raises or unmasks is seen
// one instruction later. Four things set the hold:
// - an NMITIMEN write that turns the NMI enable on with the vblank flag up, and an NMITIMEN,
//   HTIME or VTIME write that makes the timer's condition true where the beam stands (the write
//   is its instruction's last cycle);
// - a timer IRQ that rises while a general DMA holds the processor (the transfer follows the
//   write that started it);
// - a CLI, REP or PLP that clears I (in its last cycle).
// A timer IRQ that the beam raises while an instruction runs is taken after that instruction,
// wherever in the instruction its dot fell: the interpreter brings the beam to the instruction's
// end and looks at the flag before the next one. (The console waits one instruction more for an
// IRQ that rises in the last cycle.)
//
// The hold is spent when the next instruction starts (snes_interrupt_instruction_starts), or by
// the entry into a handler. The fields live in the machine record (snes.h); beside the reset
// and the save state, which carries them, only this header reads or writes them.
#pragma once
#include <cstdint>

#include "snes/cart.h"
#include "snes/snes.h"

enum SnesInterruptTake : uint8_t {
  kSnesTakeNone = 0,  // nothing, or a hold lets the next instruction run first
  kSnesTakeNmi,       // the NMI a register write raised
  kSnesTakeIrq,       // the IRQ line, I clear
};

// TIMEUP or the cartridge chip's line towards the S-CPU, whatever I says.
inline bool snes_irq_line(const Snes* snes) {
  if (snes->irq_flag) return true;
  Cart* cart = snes->cart;
  return cart && cart->chip && cart_irq_line(cart);
}

// What is raised for the processor, a hold aside.
inline SnesInterruptTake snes_interrupt_raised(const Snes* snes, bool irq_masked) {
  if (snes->nmi_pending) return kSnesTakeNmi;
  return !irq_masked && snes_irq_line(snes) ? kSnesTakeIrq : kSnesTakeNone;
}

// What the processor takes before its next instruction: what is raised, unless a hold lets that
// instruction run first. A question: nothing changes.
inline SnesInterruptTake snes_interrupt_take(const Snes* snes, bool irq_masked) {
  if (snes->nmi_pending | snes->interrupt_hold) [[unlikely]]
    return snes->interrupt_hold ? kSnesTakeNone : kSnesTakeNmi;
  return !irq_masked && snes_irq_line(snes) ? kSnesTakeIrq : kSnesTakeNone;
}

// Whether a hold stands: the next instruction runs before anything raised is taken.
inline bool snes_interrupt_held(const Snes* snes) { return snes->interrupt_hold != 0; }

// Whether nothing at all is pending: no NMI raised, no hold, TIMEUP down (the chip's line aside).
inline bool snes_interrupt_nothing_pending(const Snes* snes) {
  return !(snes->irq_flag | snes->nmi_pending | snes->interrupt_hold);
}

// The instruction under way raised or unmasked an interrupt after the poll: the next instruction
// runs before it is taken.
inline void snes_interrupt_hold(Snes* snes) { snes->interrupt_hold = 1; }

// An instruction starts: it is the one a standing hold waited for.
inline void snes_interrupt_instruction_starts(Snes* snes) { snes->interrupt_hold = 0; }

// An NMITIMEN write raised the NMI.
inline void snes_interrupt_raise_nmi(Snes* snes) { snes->nmi_pending = 1; }

// The processor enters a handler: the NMI's request is answered when its handler is entered,
// and the entry, like an instruction, spends a hold. TIMEUP stays up until it is read.
inline void snes_interrupt_enter(Snes* snes, SnesInterruptTake taken) {
  if (taken == kSnesTakeNmi) snes->nmi_pending = 0;
  snes->interrupt_hold = 0;
}

// A stopped processor (STP) takes nothing: what was raised for it is dropped.
inline void snes_interrupt_drop(Snes* snes) {
  snes->nmi_pending = 0;
  snes->interrupt_hold = 0;
}
