// snes/msu1.h
//
// The MSU-1: a streamed data file ("%s.msu") and 44.1 kHz stereo PCM tracks ("%s-%u.pcm") beside
// the ROM or in a pack folder, reached through registers $2000-$2007 and mixed into the host's
// audio output. Switched on by OSTRAVEIL_MSU1. The registers run on the emulation thread and the
// mixer on the audio thread; both sides hold the audio lock.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kMsu1BaseMax = 1023;             // characters of the base path
constexpr size_t kMsu1TrackPathCapacity = 1056;  // resolver output buffer
constexpr uint32_t kMsu1TrackRate = 44100;

// Answers the file of a track; true with a non-empty, terminated path in out_path.
typedef bool (*Msu1TrackResolver)(void* context, const char* base, uint16_t track, char* out_path,
                                  size_t capacity);

// Clears the state (the ROM path given earlier is kept) and reads OSTRAVEIL_MSU1; true when
// MSU-1 is enabled.
bool msu1_init();
// Gives the ROM path, whose name without extension becomes the base in automatic mode. The path
// is kept, so a later msu1_init (a content variant registering its game) keeps that base.
void msu1_set_rom_path(const char* path);
void msu1_forget_rom_path_for_tests();
// Enabled and a base is known: only then are the registers mapped.
bool msu1_enabled();
uint8_t msu1_read(uint16_t addr);              // takes the audio lock
void msu1_write(uint16_t addr, uint8_t value);  // takes the audio lock
// Adds the playing track into count interleaved stereo frames at the audio output's rate.
// The caller holds the audio lock.
void msu1_mix(int16_t* frames, int count);
// The same for an explicit output rate in Hz.
void msu1_mixAtRate(int16_t* frames, int count, double output_rate);
void msu1_set_track_resolver(Msu1TrackResolver fn, void* context);
