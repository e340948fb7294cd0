// snes/coprocessors/coprocessors.h
//
// The cartridge coprocessors' entries in the cartridge's chip table (snes/cart_chips.h). The
// runtime registers them when it builds the machine, before a ROM is loaded, and so do the tests
// that build a machine of their own; registering again changes nothing.
#pragma once

void coprocessors_register();
