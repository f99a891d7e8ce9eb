// Taking another user id for a test of what the code does for a user whom
// the password database does not know. Root takes the id with setuid();
// anybody else enters a user namespace of its own, in which its user id
// shows as the one wanted. Either way there is no way back: take it only in
// a child process (a death test's, for one).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace ravik::test_support {

// Makes `uid` the calling process's user id; false (errno set) when it could
// not. The process must have a single thread.
bool take_user_id(uid_t uid);

// Why a child process of this one could not take `uid`, tried in a forked
// child; none when it can.
std::optional<std::string> why_user_id_cannot_be_taken(uid_t uid);

}  // namespace ravik::test_support
