// A program started by a test and ended with it: SIGTERM, then waited for;
// killed outright if it has not ended within a few seconds.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kv::test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `args[0]` (looked up in PATH) with its standard output and error
  // going to `logPath` (or nowhere), in `directory` (or this one). False
  // when it could not be started.
  bool Start(const std::vector<std::string>& args, const std::string& logPath = "/dev/null",
             const std::string& directory = {});
  bool Running();
  // Waits up to `limit` for the program to end by itself: its exit code, or
  // -1 when it is still running (or ended by a signal).
  int Wait(std::chrono::milliseconds limit);
  // Ends the program (SIGTERM, and SIGCONT should it be stopped): its exit
  // code, or -1 when it ended by a signal or none ran.
  int Stop();
  // Sends `signal` to the running program. False when none runs.
  bool Signal(int signal);
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// What a program has written to its log file so far ("" when there is none).
std::string ReadFile(const std::filesystem::path& path);
// Waits (bounded) until the file holds `text`.
bool AwaitText(const std::filesystem::path& path, const std::string& text, std::chrono::seconds limit);

}  // namespace kv::test
