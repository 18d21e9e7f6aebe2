// Instance claims as lock files held with flock(): the kernel drops the lock
// when the holder's last descriptor closes, so a copy that crashes or is
// killed frees its number as surely as one that exits.
#include "ui/dialog/instance_claim_linux.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kv {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

class LockFileClaim final : public InstanceClaim {
 public:
  explicit LockFileClaim(int fd) : fd_(fd) {}
  ~LockFileClaim() override { ::close(fd_); }
  LockFileClaim(const LockFileClaim&) = delete;
  LockFileClaim& operator=(const LockFileClaim&) = delete;

 private:
  int fd_;  // holds the lock while open
};

constexpr char kClaimDirName[] = "kv-updater";

// A directory that is `uid`'s and that nobody else may write to; with
// `privateOnly`, nobody else may read or enter it either.
bool IsOwnDirectory(int fd, uid_t uid, bool privateOnly) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid) {
    return false;
  }
  const mode_t forbidden = privateOnly ? (S_IRWXG | S_IRWXO) : (S_IWGRP | S_IWOTH);
  return (info.st_mode & forbidden) == 0;
}

int OpenDirectory(int at, const char* path, bool followLink) {
  return ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
}

// `name` under `parent`, created private when missing, never through a link.
int OpenOrMakeOwnDirectory(int parent, const char* name, uid_t uid, bool privateOnly) {
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
    return -1;
  }
  FileDescriptor dir(OpenDirectory(parent, name, false));
  if (dir.get() < 0 || !IsOwnDirectory(dir.get(), uid, false)) {
    return -1;
  }
  if (privateOnly && !IsOwnDirectory(dir.get(), uid, true) && ::fchmod(dir.get(), 0700) != 0) {
    return -1;  // ours, but we cannot close it to others
  }
  return dir.release();
}

int OpenRuntimeDirectory(const ClaimPlaces& places) {
  if (places.runtimeDir.empty()) {
    return -1;
  }
  FileDescriptor dir(OpenDirectory(AT_FDCWD, places.runtimeDir.c_str(), false));
  if (dir.get() < 0 || !IsOwnDirectory(dir.get(), places.uid, true)) {
    return -1;
  }
  return dir.release();
}

int OpenHomeClaimDirectory(const ClaimPlaces& places) {
  if (places.homeDir.empty() || places.homeDir[0] != '/') {
    return -1;
  }
  // The home directory itself may be reached through a link (/home on
  // another disk); from there on, no link is followed.
  FileDescriptor home(OpenDirectory(AT_FDCWD, places.homeDir.c_str(), true));
  if (home.get() < 0 || !IsOwnDirectory(home.get(), places.uid, false)) {
    return -1;
  }
  FileDescriptor cache(OpenOrMakeOwnDirectory(home.get(), ".cache", places.uid, false));
  if (cache.get() < 0) {
    return -1;
  }
  return OpenOrMakeOwnDirectory(cache.get(), kClaimDirName, places.uid, true);
}

// One file per name, the name percent-encoded so that every name gives a
// different plain file name ('/' and the like never reach the file system).
bool LockFileName(const std::string& name, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  out = "kv-updater-";
  for (const char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  out += ".lock";
  return out.size() <= 255;  // NAME_MAX
}

}  // namespace

ClaimPlaces PlacesOfThisAccount() {
  ClaimPlaces places;
  places.uid = ::geteuid();
  places.runtimeDir = "/run/user/" + std::to_string(places.uid);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  struct passwd entry {};
  struct passwd* found = nullptr;
  while (::getpwuid_r(places.uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found != nullptr && found->pw_dir != nullptr) {
    places.homeDir = found->pw_dir;
  }
  return places;
}

int OpenClaimDirectory(const ClaimPlaces& places, std::string& problem) {
  const int runtime = OpenRuntimeDirectory(places);
  if (runtime >= 0) {
    return runtime;
  }
  const int home = OpenHomeClaimDirectory(places);
  if (home >= 0) {
    return home;
  }
  const std::string homeText = places.homeDir.empty() ? std::string("the account has no home directory")
                                                      : places.homeDir + "/.cache/" + kClaimDirName +
                                                            " cannot be made private to this user";
  problem = "This copy cannot be numbered: there is no private place for this user's instance claims (" +
            places.runtimeDir + " is missing or not private, and " + homeText + ").";
  return -1;
}

std::unique_ptr<InstanceClaim> ClaimInstanceNameAt(const ClaimPlaces& places, const std::string& name) {
  std::string fileName;
  if (!LockFileName(name, fileName)) {
    return nullptr;
  }
  std::string problem;
  const FileDescriptor dir(OpenClaimDirectory(places, problem));
  if (dir.get() < 0) {
    return nullptr;
  }
  FileDescriptor file(::openat(dir.get(), fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (file.get() < 0) {
    return nullptr;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return nullptr;
  }
  // Taking the lock and learning whether it was free is one step of the kernel.
  int result;
  do {
    result = ::flock(file.get(), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    return nullptr;  // held by another copy, or not lockable: taken either way
  }
  return std::make_unique<LockFileClaim>(file.release());
}

std::unique_ptr<InstanceClaim> ClaimInstanceName(const std::string& name) {
  return ClaimInstanceNameAt(PlacesOfThisAccount(), name);
}

}  // namespace kv
