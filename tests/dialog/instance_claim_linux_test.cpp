// The lock-file claim: with real processes, twenty copies hold numbers 1 to
// 20, a twenty-first is refused, and a copy killed outright frees its number;
// where the claims live for each state of the runtime and home directories,
// squatted ones included; and that the environment has no say in it.
#include "ui/dialog/instance_claim_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/message_texts.h"
#include "ui/dialog/instance_claim.h"
#include "ui/dialog/updator_app.h"

namespace kv {
namespace {

// The platform a real copy has, minus the window: the dialog "runs" until
// the process is killed, after telling the test its number.
struct ProcessPlatform final : AppPlatform {
  ClaimPlaces places;
  int reportFd = -1;
  bool blockInDialog = true;
  std::string refusalText, refusalCaption;
  int dialogInstance = 0;

  void RegisterControls() override {}
  std::unique_ptr<InstanceClaim> ClaimInstance(const std::string& name) override {
    return ClaimInstanceNameAt(places, name);
  }
  std::string ProgramFilePath() override { return "/usr/bin/kv-updater"; }
  void ShowRefusal(const char* text, const char* caption) override {
    refusalText = text;
    refusalCaption = caption;
    Report(0);
  }
  void RunDialog(int instanceNumber) override {
    dialogInstance = instanceNumber;
    Report(instanceNumber);
    while (blockInDialog) {
      ::pause();
    }
  }
  void Report(int number) {
    if (reportFd >= 0) {
      [[maybe_unused]] const ssize_t n = ::write(reportFd, &number, sizeof number);
    }
  }
};

// A private runtime directory of the test's own stands in for the account's.
class TempRuntimeDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kv-claim-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    places_ = ClaimPlaces{::geteuid(), dir_, ""};
  }
  void TearDown() override {
    for (const pid_t pid : children_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  static std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
          names.push_back(name);
        }
      }
      ::closedir(d);
    }
    return names;
  }

  // Starts a copy of the program in a child process; returns the number it
  // claimed (0: refused). A copy that claimed one keeps running.
  int StartCopy(pid_t* pidOut = nullptr) {
    int fds[2];
    if (::pipe(fds) != 0) {
      ADD_FAILURE() << "pipe";
      return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      ProcessPlatform platform;
      platform.places = places_;
      platform.reportFd = fds[1];
      CTx3UpdatorApp app(platform);
      app.InitInstance();
      ::_exit(0);
    }
    ::close(fds[1]);
    int number = -1;
    const ssize_t n = ::read(fds[0], &number, sizeof number);
    ::close(fds[0]);
    EXPECT_EQ(n, static_cast<ssize_t>(sizeof number));
    if (pid > 0) {
      children_.push_back(pid);
    }
    if (pidOut != nullptr) {
      *pidOut = pid;
    }
    return number;
  }

  std::string dir_;
  ClaimPlaces places_;
  std::vector<pid_t> children_;
};

TEST_F(TempRuntimeDir, TwentyCopiesThenRefusalAndAKilledCopyFreesItsNumber) {
  std::vector<pid_t> pids(21);
  for (int n = 1; n <= 20; ++n) {
    ASSERT_EQ(StartCopy(&pids[n]), n);
  }
  EXPECT_EQ(StartCopy(), 0);  // the twenty-first

  // The same in this process, with the refusal's text and caption.
  {
    ProcessPlatform platform;
    platform.places = places_;
    platform.blockInDialog = false;
    CTx3UpdatorApp app(platform);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.GetInstanceNumber(), 0);
    EXPECT_EQ(platform.refusalText, InstanceLimitText());
    EXPECT_EQ(platform.refusalCaption, "kv-updater");
  }

  // A copy that is killed outright (no chance to clean up) frees its number,
  // and the next copy takes the lowest free one.
  for (const int victim : {7, 3}) {
    ASSERT_EQ(::kill(pids[victim], SIGKILL), 0);
    ASSERT_EQ(::waitpid(pids[victim], nullptr, 0), pids[victim]);
  }
  ASSERT_EQ(StartCopy(), 3);
  ASSERT_EQ(StartCopy(), 7);
  EXPECT_EQ(StartCopy(), 0);

  // Every lock file is in the runtime directory, one per number, private.
  const std::vector<std::string> files = Files(dir_);
  EXPECT_EQ(files.size(), 20u);
  for (const std::string& name : files) {
    struct stat info {};
    ASSERT_EQ(::lstat((dir_ + "/" + name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    EXPECT_EQ(info.st_mode & 077, 0u) << name;
  }
}

TEST_F(TempRuntimeDir, ClaimIsHeldUntilReleasedAndNamesNeverCollide) {
  auto first = ClaimInstanceNameAt(places_, "A/B (1)");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ClaimInstanceNameAt(places_, "A/B (1)"), nullptr);  // a second open file is refused too
  // Names that a careless file-name mapping would fold together.
  auto second = ClaimInstanceNameAt(places_, "A_B (1)");
  auto third = ClaimInstanceNameAt(places_, "A%2FB (1)");
  EXPECT_NE(second, nullptr);
  EXPECT_NE(third, nullptr);
  first.reset();
  EXPECT_NE(ClaimInstanceNameAt(places_, "A/B (1)"), nullptr);
  // '/' never reached the file system as a path separator.
  for (const std::string& name : Files(dir_)) {
    EXPECT_EQ(name.find('/'), std::string::npos);
  }
  EXPECT_EQ(Files(dir_).size(), 3u);
}

// Each state of the two places, as a copy finds it: the runtime directory
// serves when it is the user's own and private; else the claims go to the
// home directory's .cache/kv-updater; a place another user could have made,
// replaced or entered is never used, and with neither there is no place.
TEST_F(TempRuntimeDir, ClaimsLiveInTheFirstPlaceNoOtherUserCanReach) {
  const uid_t other = 65534;  // nobody
  ASSERT_EQ(::geteuid(), 0u) << "needs root to give directories to another user";
  namespace fs = std::filesystem;
  enum Where { kRuntime, kHome, kNone };
  struct Case {
    const char* what;
    std::function<void(const std::string& run, const std::string& home)> make;
    Where where;
  };
  const auto dir = [](const std::string& path, mode_t mode, uid_t owner = ::geteuid()) {
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    [[maybe_unused]] const int r = ::chown(path.c_str(), owner, static_cast<gid_t>(-1));
  };
  const auto link = [](const std::string& target, const std::string& path) {
    fs::create_directories(target);
    ::chmod(target.c_str(), 0700);
    fs::create_directory_symlink(target, path);
  };
  const Case cases[] = {
      {"private runtime directory",
       [&](auto& run, auto& home) {
         dir(run, 0700);
         dir(home, 0755);
       },
       kRuntime},
      {"no runtime directory", [&](auto&, auto& home) { dir(home, 0755); }, kHome},
      {"runtime directory writable by the group",
       [&](auto& run, auto& home) {
         dir(run, 0770);
         dir(home, 0755);
       },
       kHome},
      {"runtime directory readable by others",
       [&](auto& run, auto& home) {
         dir(run, 0755);
         dir(home, 0755);
       },
       kHome},
      {"runtime directory of another user",
       [&](auto& run, auto& home) {
         dir(run, 0700, other);
         dir(home, 0755);
       },
       kHome},
      {"runtime directory through a link",
       [&](auto& run, auto& home) {
         link(run + "-target", run);
         dir(home, 0755);
       },
       kHome},
      {"claim directory ours but open to others: closed",
       [&](auto&, auto& home) {
         dir(home, 0755);
         dir(home + "/.cache/kv-updater", 0755);
       },
       kHome},
      {"claim directory squatted by another user",
       [&](auto&, auto& home) {
         dir(home, 0777);
         dir(home + "/.cache/kv-updater", 0700, other);
       },
       kNone},
      {"claim directory of another user in our cache",
       [&](auto&, auto& home) {
         dir(home + "/.cache", 0700);
         dir(home + "/.cache/kv-updater", 0700, other);
       },
       kNone},
      {"claim directory through a link",
       [&](auto&, auto& home) {
         dir(home + "/.cache", 0700);
         link(home + "-target", home + "/.cache/kv-updater");
       },
       kNone},
      {".cache through a link",
       [&](auto&, auto& home) {
         dir(home, 0755);
         link(home + "-target", home + "/.cache");
       },
       kNone},
      {"home writable by others", [&](auto&, auto& home) { dir(home, 0777); }, kNone},
      {"home of another user", [&](auto&, auto& home) { dir(home, 0755, other); }, kNone},
      {"no home directory", [&](auto&, auto&) {}, kNone},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string base = dir_ + "/" + std::to_string(++index);
    ASSERT_TRUE(fs::create_directory(base));
    const ClaimPlaces places{::geteuid(), base + "/run", base + "/home"};
    c.make(places.runtimeDir, places.homeDir);

    std::string problem;
    const int fd = OpenClaimDirectory(places, problem);
    if (fd >= 0) {
      ::close(fd);
    }
    auto claim = ClaimInstanceNameAt(places, "TARVO KV-12 v2.00 Updater");
    if (c.where == kNone) {
      EXPECT_LT(fd, 0);
      EXPECT_EQ(claim, nullptr);
      EXPECT_NE(problem.find(places.runtimeDir), std::string::npos) << problem;
      EXPECT_NE(problem.find(places.homeDir + "/.cache/kv-updater"), std::string::npos) << problem;
      // Nothing was planted in a place someone else controls.
      std::error_code ignored;
      for (const auto& entry : fs::recursive_directory_iterator(base, ignored)) {
        EXPECT_NE(entry.path().extension(), ".lock") << entry.path();
      }
      continue;
    }
    ASSERT_GE(fd, 0) << problem;
    ASSERT_NE(claim, nullptr);
    EXPECT_EQ(ClaimInstanceNameAt(places, "TARVO KV-12 v2.00 Updater"), nullptr);  // held
    const std::string where = c.where == kRuntime ? places.runtimeDir : places.homeDir + "/.cache/kv-updater";
    const std::vector<std::string> files = Files(where);
    ASSERT_EQ(files.size(), 1u) << where;
    struct stat info {};
    ASSERT_EQ(::lstat(where.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 077, 0u) << "others could read the claims";
    ASSERT_EQ(::lstat((where + "/" + files[0]).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);
  }
}

// The places come from the account, so a copy started from a terminal, su,
// sudo, cron or ssh meets the same claims as the desktop's copies.
TEST(ClaimPlacesTest, TheEnvironmentHasNoSay) {
  const uid_t uid = ::geteuid();
  const passwd* account = ::getpwuid(uid);
  ASSERT_NE(account, nullptr);
  const std::string runtime = "/run/user/" + std::to_string(uid);
  const std::vector<std::vector<std::pair<const char*, const char*>>> environments = {
      {{"XDG_RUNTIME_DIR", nullptr}, {"HOME", nullptr}},
      {{"XDG_RUNTIME_DIR", "/tmp"}, {"HOME", "/tmp"}},
      {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"HOME", "/home/someone"}, {"USER", "someone"}},
      {{"XDG_RUNTIME_DIR", "relative"}, {"XDG_CACHE_HOME", "/tmp/cache"}, {"LOGNAME", "x"}},
  };
  for (const auto& environment : environments) {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const auto& [name, value] : environment) {
      const char* old = std::getenv(name);
      saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    const ClaimPlaces places = PlacesOfThisAccount();
    EXPECT_EQ(places.uid, uid);
    EXPECT_EQ(places.runtimeDir, runtime);
    EXPECT_EQ(places.homeDir, account->pw_dir);
    for (const auto& [name, value] : saved) {
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
  }
}

}  // namespace
}  // namespace kv
