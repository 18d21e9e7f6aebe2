// Where the instance claims of one user live on Linux, resolved from the
// account alone (never from environment variables, which differ between a
// desktop, a terminal, su/sudo, cron and ssh): so every copy the user starts
// on this machine meets the same claims, and no other local user can take,
// block or read them.
//
// 1. The user's runtime directory, /run/user/<uid>, when it exists and is
//    private: a directory (not a link) owned by the user, with no access for
//    group or others. Only the system can create it.
// 2. Otherwise <home>/.cache/kv-updater, the home directory taken from the
//    account: created private where missing; every step owned by the user,
//    reached without a link at .cache and kv-updater, and writable by nobody
//    else, so nobody else can plant or swap a directory on the way.
// 3. Otherwise there is no safe place: the copy says so and does not start.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "ui/dialog/instance_claim.h"

namespace kv {

struct ClaimPlaces {
  uid_t uid = 0;
  std::string runtimeDir;  // "/run/user/<uid>"
  std::string homeDir;     // the account's home directory; empty when it has none
};

// The places of the account this process runs as (its effective user).
ClaimPlaces PlacesOfThisAccount();

// The directory for the claims, opened (and created where it may be), or -1
// with `problem` set to the text the operator is shown.
int OpenClaimDirectory(const ClaimPlaces& places, std::string& problem);

// Claims `name` in the directory of `places`. Null when another copy holds it
// or when it cannot be claimed at all.
std::unique_ptr<InstanceClaim> ClaimInstanceNameAt(const ClaimPlaces& places, const std::string& name);

}  // namespace kv
