// platform/termination.cpp
//
// The handler is installed with plain sigaction before SDL starts, and SDL leaves a handler that
// is not the default one alone (it installs its own only over SIG_DFL and takes only its own
// away again), so the handler stays through every SDL_Init and SDL_Quit of the process, the
// launcher's included. A program started with exec gets the default action back, as it should.
//
// The watcher thread waits on the pipe with poll. A quit request is an SDL_QUIT pushed onto the
// event queue, which SDL allows from any thread while its events are initialised. While a request
// is pending, the watcher keeps a deadline; when the process is still there at the deadline, or a
// second signal arrives, it calls end_now.
#include "platform/termination.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

int s_pipe[2] = {-1, -1};
bool s_installed = false;
std::atomic<int> s_signal{0};
std::atomic<int> s_blocking{0};
std::atomic<const char*> s_shown{nullptr};
std::atomic<void (*)(int, const char*)> s_end_now{nullptr};
std::atomic<void (*)(int)> s_on_request{nullptr};
std::atomic<long long> s_grace_ms{5000};

void on_signal(int signal) {
  const int saved_errno = errno;
  int expected = 0;
  s_signal.compare_exchange_strong(expected, signal);
  const unsigned char byte = static_cast<unsigned char>(signal);
  ssize_t written = write(s_pipe[1], &byte, 1);  // never blocks: the write end is non-blocking
  (void)written;
  errno = saved_errno;
}

long long now_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

[[noreturn]] void end(int signal) {
  if (void (*end_now)(int, const char*) = s_end_now.load()) end_now(signal, s_shown.load());
  _exit(128 + signal);
}

// True when an SDL_QUIT is on its way to a loop that takes it.
bool request_quit(int signal) {
  if (s_blocking.load() > 0 || !SDL_WasInit(SDL_INIT_EVENTS)) return false;
  if (void (*on_request)(int) = s_on_request.load()) on_request(signal);
  SDL_Event event;
  SDL_zero(event);
  event.type = SDL_QUIT;
  return SDL_PushEvent(&event) == 1;
}

void* watch(void*) {
  // The handler runs on the other threads; this one only reads the pipe.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  int pending = 0;
  long long deadline = 0;
  for (;;) {
    int timeout = -1;
    if (pending) {
      const long long left = deadline - now_ms();
      if (left <= 0) end(pending);
      timeout = left > 60000 ? 60000 : static_cast<int>(left);
    }
    struct pollfd p = {s_pipe[0], POLLIN, 0};
    const int ready = poll(&p, 1, timeout);
    if (ready < 0 && errno != EINTR) end(pending ? pending : SIGTERM);
    if (ready <= 0) continue;
    unsigned char byte = 0;
    if (read(s_pipe[0], &byte, 1) != 1) continue;
    const int signal = byte;
    if (pending) end(signal);  // the second one: at once
    pending = signal;
    deadline = now_ms() + s_grace_ms.load();
    if (!request_quit(signal)) end(signal);
  }
}

// SIGHUP comes when the terminal that started the program closes, SIGQUIT from Ctrl-\: both are
// a request to end, as SIGTERM and SIGINT are, and take the same orderly way out.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// A child of fork has no watcher thread: a signal would only be written into the pipe. It gets
// the default actions back.
void reset_in_child() {
  for (int ending : kEndingSignals) signal(ending, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
}

}  // namespace

bool platform_termination_install(void (*end_now)(int, const char*), void (*on_request)(int)) {
  s_end_now.store(end_now);
  s_on_request.store(on_request);
  if (s_installed) return true;
  if (pipe2(s_pipe, O_CLOEXEC) != 0) return false;
  fcntl(s_pipe[1], F_SETFL, fcntl(s_pipe[1], F_GETFL) | O_NONBLOCK);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, watch, nullptr) != 0) return false;
  pthread_detach(thread);
  pthread_atfork(nullptr, nullptr, reset_in_child);
  struct sigaction action{};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  bool ok = true;
  for (int ending : kEndingSignals) ok &= sigaction(ending, &action, nullptr) == 0;
  // Once the terminal is gone, output to a pipe whose reader went with it (a "| tee log") must
  // fail as a write, not end the process half-way through its exit writes.
  ok &= signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  s_installed = true;
  return ok;
}

int platform_termination_signal() { return s_signal.load(); }

void platform_termination_blocking_begin(const char* shown) {
  s_shown.store(shown);
  s_blocking.fetch_add(1);
}

void platform_termination_blocking_end() {
  if (s_blocking.fetch_sub(1) == 1) s_shown.store(nullptr);
}

void platform_termination_set_grace_seconds(double seconds) {
  s_grace_ms.store(seconds > 0 ? static_cast<long long>(seconds * 1000.0) : 0);
}
