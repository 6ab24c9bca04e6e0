#include "command/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <dcafft/convert.h>

#include <thread>

namespace dcafft::command {
namespace {

bool pipeIgnored = false;

bool Ignored(int signal) {
  struct sigaction now {};
  return sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

// A signal ignored when the program starts stays ignored, as nohup and
// shells that start background jobs expect.
sigset_t Handled() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    if (!Ignored(s)) sigaddset(&set, s);
  return set;
}

}  // namespace

bool PipeSignalIgnored() { return pipeIgnored; }

void StartSignalCleanup() {
  pipeIgnored = Ignored(SIGPIPE);
  // SIGPIPE is blocked in any case, so that a write to a closed pipe fails
  // with EPIPE and the writer decides.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  const sigset_t set = Handled();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (sigisemptyset(&set)) return;
  std::thread([set] {
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    DieOfSignal(signal);
  }).detach();
}

void DieOfSignal(int signal) {
  dcafft_abandon_outputs();
  ::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(signal);
  _exit(128 + signal);  // a signal whose default is not to end the process
}

}  // namespace dcafft::command
