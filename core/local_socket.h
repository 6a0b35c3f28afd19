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

// A connection to the socket at path (blocking once made, closed on exec), made without waiting; not open
// (errno set) when nobody listens there (ECONNREFUSED), there is no such socket (ENOENT), it may not be
// reached (EACCES), or its listener takes nobody now, its queue of connections full (EAGAIN): a door that
// is stopped or wedged, which a blocking connect would wait on for as long as it stays so.
Descriptor connect_local(const std::filesystem::path& path);

} // namespace pegola::core
