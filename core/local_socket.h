// Unix domain stream sockets named by a path: the door's console and the sysop's tool meet on one.
#pragma once

#include <filesystem>
#include <optional>

#include <sys/un.h>

#include "core/descriptor.h"

namespace pegola::core {

// The address of the socket at path; nullopt (errno ENAMETOOLONG) when the path does not fit one. A path
// too long as given is tried relative to the working directory.
std::optional<sockaddr_un> local_address(const std::filesystem::path& path);

// A connection to the socket at path (blocking, closed on exec); not open (errno set) when
// nobody listens there (ECONNREFUSED), there is no such socket (ENOENT), or it may not be reached (EACCES).
Descriptor connect_local(const std::filesystem::path& path);

} // namespace pegola::core
