#pragma once

// Starting the capture helper and keeping account of the helpers started, apart from the door
// that talks to them: ending them at this process's exit is bookkeeping of the process, not of
// any one conversation.
#include <string>
#include <sys/types.h>

namespace dravon::detail
{

// Starts the helper with one end of a socket pair as its descriptor 3; its exec's errno when
// it cannot start.
int spawnHelper(const std::string& path, int& mine, pid_t& pid);
// The helper is no longer this process's to end at its exit.
void forgetHelper(pid_t pid);

} // namespace dravon::detail
