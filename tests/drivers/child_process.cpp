/*
 * Runs one test's child program per ChildProcess object and lets the test watch its log file.
 * Start finds the program on PATH, forks, and in the child sends output to the log before exec.
 * Running, Wait, Stop and Signal all act on the stored pid_. Each sets pid_ to -1 once the child
 * is reaped, so no later call touches a process id the system may have reused.
 */
#include "tests/drivers/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace kv::test {

namespace {

// The program's path as execvp would find it.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // With "<=", the segment after the last colon is tried too. For PATH "/usr/bin:/bin" (13 chars),
  // the first colon at 8 gives "/usr/bin/name". Then start is 9, find returns npos and min clamps
  // it to 13, giving "/bin/name". Then start is 14 and the loop ends.
  while (start <= directories.size()) {
    const std::size_t colon = std::min(directories.find(':', start), directories.size());
    const std::string candidate = directories.substr(start, colon - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return {};
}

}  // namespace

bool ChildProcess::Start(const std::vector<std::string>& args, const std::string& logPath,
                         const std::string& directory) {
  const std::string program = FindProgram(args.at(0));
  if (program.empty()) return false;
  // execv wants non-const char*, so argv points into these copies, which live until exec replaces
  // the child's memory.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Taken before fork so the child can tell whether this parent already died.
  const pid_t parent = getpid();
  // fork and exec rather than spawn, so that the child can ask to be ended
  // with this process: a test that dies leaves no server running. Between
  // fork and exec only async-signal-safe calls.
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl ran, no death signal will ever come, so the child gives up.
    if (getppid() != parent) _exit(127);
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // dup2'd descriptors do not inherit O_CLOEXEC, so only the original log descriptor is closed
    // by exec.
    if (log < 0 || dup2(log, STDOUT_FILENO) < 0 || dup2(log, STDERR_FILENO) < 0) _exit(127);
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
    execv(program.c_str(), argv.data());
    // Start has already returned true in the parent, so a failed exec shows only as exit code 127
    // from Wait or Stop.
    _exit(127);
  }
  pid_ = pid;
  return true;
}

bool ChildProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

int ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // On timeout pid_ is kept, so Stop can still end the program.
  while (waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ChildProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  // SIGCONT lets a stopped child go on to act on the pending SIGTERM.
  kill(pid_, SIGCONT);
  int status = 0;
  // 400 polls of 25 ms give the child about 10 s before SIGKILL.
  for (int i = 0; i < 400; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  kill(pid_, SIGKILL);
  // A blocking wait reaps the killed child so no zombie is left.
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return -1;
}

// The guard matters, because kill with pid -1 would signal every process the caller may signal.
bool ChildProcess::Signal(int signal) { return pid_ > 0 && kill(pid_, signal) == 0; }

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool AwaitText(const std::filesystem::path& path, const std::string& text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The whole file is read again each time, so text written in several pieces is still found; a
  // zero limit returns false at once.
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace kv::test
