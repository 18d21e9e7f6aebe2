/*
 * Gives each test a JACK server under a name that no other test running on the machine uses at the
 * same time. The constructor claims one of four slots by taking an flock on its lock file, and the
 * name comes from the slot. The kernel drops that lock when the descriptor closes or the process
 * dies. Start points this process and its children at that name, runs jackd with the dummy backend
 * through a ChildProcess, and waits until a client can connect. Stop ends jackd and removes the
 * semaphore files it left in /dev/shm.
 */
#include "tests/drivers/jack_server.h"

#if defined(KV_HAVE_JACK)

#include <fcntl.h>
#include <jack/jack.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "midi/drivers/jack/midi_client.h"

namespace kv::test {

namespace {
constexpr int kSlots = 4;
}

JackServer::JackServer() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // Retries every 200 ms for up to two minutes while other tests hold every slot.
  while (slotLock_ < 0 && std::chrono::steady_clock::now() < deadline) {
    for (int slot = 0; slot < kSlots && slotLock_ < 0; ++slot) {
      const std::string path = "/tmp/kv-jack-test-slot-" + std::to_string(slot) + ".lock";
      const int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
      if (fd < 0) continue;
      // LOCK_NB moves on from a busy slot at once. The descriptor kept in slotLock_ holds the lock
      // until the destructor closes it.
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        slotLock_ = fd;
        name_ = "kv-test-" + std::to_string(slot);
      } else {
        close(fd);
      }
    }
    if (slotLock_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Every slot taken for minutes: a name of this process's own still works.
  if (slotLock_ < 0) name_ = "kv-test-" + std::to_string(getpid());
}

JackServer::~JackServer() {
  Stop();
  if (slotLock_ >= 0) close(slotLock_);
}

bool JackServer::Start(std::string& error, int periodFrames) {
  // JACK_NO_START_SERVER stops a client from starting a default server when this one is not up
  // yet.
  setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  // Programs started from here on share this process's view of libdb.
  const char* sanitizer = std::getenv("TSAN_OPTIONS");
  std::string options = sanitizer != nullptr ? sanitizer : "";
  // Suppressions the caller already set are kept, and the JACK file is added only when no file is
  // named.
  if (options.find("suppressions=") == std::string::npos) {
    options += std::string(options.empty() ? "" : ":") + "suppressions=" KV_TSAN_JACK_SUPPRESSIONS;
    setenv("TSAN_OPTIONS", options.c_str(), 1);
  }
  // Several servers starting at once can trip over one another in the shared
  // memory registry they all use; a server that ended during start-up is
  // started once more.
  const std::string log = "/tmp/" + name_ + ".jackd.log";
  // A jackd that exits during start-up is launched again, three times in all.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!jackd_.Start(
            {"jackd", "-n", name_, "-R", "-d", "dummy", "-r", "48000", "-p", std::to_string(periodFrames)},
            log)) {
      error = "jackd could not be started (is jackd2 installed?)";
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The loop also ends early if jackd exits, and the outer loop then tries again.
    while (std::chrono::steady_clock::now() < deadline && jackd_.Running()) {
      if (jack_client_t* client = kv::midi::OpenJackClient("kv-test-wait")) {
        jack_client_close(client);
        started_ = true;
        // The log is kept on failure so its text can go into the error.
        std::filesystem::remove(log);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A server that runs but takes no clients is stopped and not retried.
    if (jackd_.Running()) {
      error = "jackd did not take clients within 15 s";
      jackd_.Stop();
      return false;
    }
  }
  std::ifstream text(log);
  error = "jackd ended during start-up: " + std::string(std::istreambuf_iterator<char>(text), {});
  return false;
}

void JackServer::Stop() {
  jackd_.Stop();
  // jackd_.Stop returns at once when nothing runs; the files are removed only after a successful
  // Start.
  if (!started_) return;
  started_ = false;
  std::error_code ignored;
  // The underscores keep names apart: "_kv-test-1_" does not match a file of "kv-test-12".
  const std::string mark = "_" + name_ + "_";
  // The error_code overload makes a missing /dev/shm an empty loop rather than an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind("jack_sem.", 0) == 0 && file.find(mark) != std::string::npos) {
      std::filesystem::remove(entry.path(), ignored);
    }
  }
}

}  // namespace kv::test

// The same for this process (see tsan_jack.supp).
extern "C" const char* __tsan_default_suppressions() {
  // ThreadSanitizer reads this hook for this process's own suppressions, one per line, because
  // TSAN_OPTIONS set by Start reaches only programs started later.
  return "deadlock:libdb-5.3.so\nrace:__snprintf_chk\nrace:__vsnprintf_chk\n";
}

#endif  // KV_HAVE_JACK
