// snes/snes.cpp
//
// The machine record: building it with its devices, giving them back, and the reset. The
// record's other concerns live in files beside this one: the beam and the interrupts it raises
// (snes_beam.cpp), the bus decoder, the B-bus and the WRAM port (snes_bus.cpp), the S-CPU I/O
// registers and general DMA (snes_regs.cpp), and the machine section of a save state
// (snes_saveload.cpp).
//
// snes_init builds the devices in a fixed order and gives back whatever it had made when one of
// them cannot be built, so a failed build leaves nothing behind.
#include "snes/snes.h"

#include <cstdlib>
#include <cstring>

#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/cpu.h"
#include "snes/dma.h"
#include "snes/joypad.h"
#include "snes/ppu.h"

uint8_t g_ostraveil_last_hdmaen = 0;

// ---------------------------------------------------------------------------------------------
// Construction and reset

Snes* snes_init(uint8_t* wram) {
  Snes* snes = static_cast<Snes*>(calloc(1, sizeof(Snes)));
  if (!snes) return nullptr;
  snes->wram = wram;
  snes->cpu = cpu_init();
  if (snes->cpu) snes->apu = apu_init();
  if (snes->apu) snes->dma = dma_init(snes);
  if (snes->dma) snes->ppu = ppu_init();
  if (snes->ppu) snes->cart = cart_init(snes);
  if (!snes->cart) {
    // Out of memory part way: give back what was made, the caller reports the failure.
    snes_free(snes);
    return nullptr;
  }
  snes->pad_word[0] = snes->pad_word[1] = 0;
  return snes;
}

void snes_free(Snes* snes) {
  if (!snes) return;
  if (snes->cpu) cpu_free(snes->cpu);
  if (snes->apu) apu_free(snes->apu);
  if (snes->dma) dma_free(snes->dma);
  if (snes->ppu) ppu_free(snes->ppu);
  if (snes->cart) cart_free(snes->cart);
  free(snes);
}

void snes_reset(Snes* snes, bool hard) {
  cart_reset(snes->cart);
  cpu_reset(snes->cpu);
  apu_reset(snes->apu);
  dma_reset(snes->dma);
  ppu_reset(snes->ppu);
  ppu_rasterReset();
  if (hard && snes->wram) memset(snes->wram, 0, kSnesWramSize);
  snes->wram_port_address = 0;
  snes->h_irq_enabled = snes->v_irq_enabled = 0;
  snes->h = snes->v = 0;
  snes->beam_lead = 0;
  snes->apu_debt = 0.0;
  snes->nmi_enabled = 0;
  snes->htime = snes->vtime = 0x1FF;
  snes->vblank_nmi_flag = 0;
  snes->nmi_taken = 0;
  snes->nmi_pending = 0;
  snes->interrupt_hold = 0;
  snes->irq_flag = 0;
  snes->in_vblank = 0;
  snes->auto_joypad_enabled = 0;
  snes->auto_joypad_busy = 0;
  snes->serial_strobe = 0;
  snes->serial_bit_index[0] = snes->serial_bit_index[1] = 0;
  snes->serial_latched_word[0] = snes->serial_latched_word[1] = 0;
  joypad_reset_state();
  snes->wrio_latch = 0;
  snes->wrmpya = 0xFF;
  snes->rdmpy = 0xFE01;
  snes->wrdiv = 0xFFFF;
  snes->rddiv = 0x0101;
}
