// runtime/rtl_spc_upload.h
//
// The high-level SPC upload, for game code that replaces the game's own upload routine: the
// guest's upload stream goes straight into ARAM instead of through the guest's byte-by-byte
// transfer loop over the ports. The stream is found through a 24-bit pointer at the direct page
// (low, high, bank): blocks of u16 length, u16 ARAM address and the bytes, ended by a block of
// length 0 whose address is where the uploaded program starts.
//
// Each returns 1 on success and 0 on failure (with an "[apu]" message on standard error). The
// whole stream is checked first, inside the memory it resolved to: a stream that is cut off,
// runs past that memory or has no end within 513 blocks changes nothing.
#pragma once

struct CpuState;

// Upload without the live handshake.
int RtlUploadSpcImageFromDp(CpuState* cpu);
// Upload with the live handshake (waits for $AA/$BB when the boot program is not running and
// finishes through the boot program's $CC echo).
int RtlUploadSpcImageFromDpLive(CpuState* cpu);
// Upload without the live handshake, then leave the guest registers as the guest's upload
// routine would (A low byte, X and Y 0; N clear, Z set).
int RtlHandleSpcUpload(CpuState* cpu);
// The shared routine.
int RtlUploadSpcImageFromDpInternal(CpuState* cpu, bool finish_guest_registers, bool live);
