// host/audio_producer_wait.h
//
// The producer wait: how the emulation thread is held back while the audio device has plenty
// buffered. The host installs it with RtlAudioSetProducerWait; the runtime calls it (through
// RtlAudioWaitForConsumer) after the emulation thread's outermost audio-lock release.
#pragma once

constexpr unsigned kHostAudioWaitAboveFrames = 4096;
constexpr unsigned kHostAudioWaitLimitMs = 250;

// On the thread marked as the audio producer, with a machine: sleeps in steps of 1 ms while the
// S-DSP ring holds more than 4,096 frames, for at most 250 ms. A consumer that did not pull
// during those 250 ms is marked stalled at its read counter, and later calls return at once
// until it moves again, so the emulation thread never waits twice for a consumer that stopped.
void HostWaitForAudioProducer();
