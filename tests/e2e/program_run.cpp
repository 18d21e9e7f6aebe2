/*
 * Runs a program through posix_spawn, with stdin from /dev/null and stdout and stderr sent to
 * files in a private temporary directory. It then polls a non-blocking waitpid every 5 ms until
 * the child exits or its time limit passes. While polling it can send one requested signal, timed
 * from the start or from the moment the captured stdout holds every awaited text. TempDir provides
 * both the program's working directories and the capture directory, and ReadFile reads the
 * captures back once the child has been reaped.
 */
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

// This is the test's own environment, which is copied into the child's environment without
// KV_MIDI.
extern char** environ;

namespace kv::e2e {

// mkdtemp fills in the XXXXXX in place. If it fails, path_ stays empty and the destructor removes
// nothing.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kv-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) {
    path_ = pattern;
  }
}

// The error_code overload keeps a failed removal from throwing out of a destructor.
TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) {
    std::filesystem::remove_all(path_, ignored);
  }
}

// Binary mode keeps line endings as stored. A missing or unreadable file yields "".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is flushed and closed at the end of the statement; a failure to open is
// ignored.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

RunResult RunProgram(const std::string& program, const RunRequest& request) {
  // The capture directory lives until return, after both files have been read back.
  TempDir capture;
  const std::string outPath = capture.File("stdout");
  const std::string errPath = capture.File("stderr");

  // envp holds pointers into these strings, so envText must not change once envp is built.
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    // A prefix test: rfind at position 0 matches only when the entry starts with "KV_MIDI=".
    if (std::string(*e).rfind("KV_MIDI=", 0) != 0) {
      envText.emplace_back(*e);
    }
  }
  for (const auto& [name, value] : request.env) {
    envText.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText{program};
  argText.insert(argText.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With stdin on /dev/null, any read by the program sees end-of-file instead of waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!request.workDir.empty()) {
    // File actions run in order, so the three opens happen before this change of directory.
    posix_spawn_file_actions_addchdir_np(&actions, request.workDir.c_str());
  }
  // The child starts with no signal blocked or ignored, whatever this test inherited.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Without these flags, the mask and default sets above have no effect.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  RunResult result;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // On a spawn failure, exitCode keeps its -1.
  if (spawned != 0) {
    result.err = "spawn failed";
    return result;
  }

  // With no signal requested, this starts true and every signal branch is skipped.
  bool signalled = request.sendSignal == 0;
  // When the signal's delay starts: at once, or when the awaited output is there.
  std::optional<std::chrono::steady_clock::time_point> signalFrom;
  if (request.signalOnceOutputHas.empty()) signalFrom = start;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = now - start;
    if (!signalled && !signalFrom) {
      // The whole stdout file is re-read on each poll, but only until signalFrom is set.
      const std::string out = ReadFile(outPath);
      if (std::all_of(request.signalOnceOutputHas.begin(), request.signalOnceOutputHas.end(),
                      [&out](const std::string& text) { return out.find(text) != std::string::npos; })) {
        signalFrom = now;
      }
    }
    // Example: output seen at 1.3 s with signalAfter 200 ms gives the signal at about 1.5 s,
    // within the 5 ms polling step.
    if (!signalled && signalFrom && now - *signalFrom >= request.signalAfter) {
      ::kill(pid, request.sendSignal);
      signalled = true;
    }
    // After SIGKILL, the blocking waitpid reaps the child, so exitCode stays -1 and signal becomes
    // SIGKILL.
    if (elapsed >= request.limit) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  // The files are read only after the child has been reaped, so they hold all of its output.
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

}  // namespace kv::e2e
