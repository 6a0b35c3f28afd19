/*
 * Changes a descriptor's status flags and terminal settings, and undoes just what it changed. Each
 * change that succeeds records the found value and then registers it anew with the last resort;
 * put_back, which the destructor also runs, drops that registration and restores from the same
 * records. There is one fd_ for both records, so both changes must concern the same descriptor.
 */
#include "door/line/found_settings.h"
#include "door/base/last_resort.h"

#include <fcntl.h>
#include <termios.h>

#include "core/system_call.h"

namespace pegola::line {

using core::retry_eintr;

FoundSettings::~FoundSettings() { put_back(); }

void FoundSettings::make_non_blocking(int fd, int found_flags)
{
    // Negative flags mean they could not be read. Nothing is recorded then, so put_back leaves the
    // flags alone.
    if (found_flags < 0 || (found_flags & O_NONBLOCK) != 0) return;
    if (::fcntl(fd, F_SETFL, found_flags | O_NONBLOCK) != 0) return;
    fd_ = fd;
    found_flags_ = found_flags;
    tell_last_resort();
}

bool FoundSettings::set_terminal(int fd, const termios& found, const termios& wanted)
{
    if (retry_eintr([&] { return ::tcsetattr(fd, TCSANOW, &wanted); }) != 0) return false;
    fd_ = fd;
    found_terminal_ = std::make_unique<termios>(found);
    tell_last_resort();
    return true;
}

void FoundSettings::put_back()
{
    last_resort::forget(last_resort_slot_);
    last_resort_slot_ = -1;
    if (found_terminal_) retry_eintr([&] { return ::tcsetattr(fd_, TCSANOW, found_terminal_.get()); });
    // Clearing each record once used makes a second put_back, such as the destructor's, change
    // nothing.
    found_terminal_.reset();
    if (found_flags_ >= 0) ::fcntl(fd_, F_SETFL, found_flags_);
    found_flags_ = -1;
    fd_ = -1;
}

void FoundSettings::tell_last_resort()
{
    // One slot covers both records: the old one is given up and a new one made with all that is
    // changed so far.
    last_resort::forget(last_resort_slot_);
    last_resort::Restore restore;
    if (found_terminal_) restore.with_settings(fd_, *found_terminal_);
    if (found_flags_ >= 0) restore.with_flags(fd_, found_flags_);
    last_resort_slot_ = last_resort::remember(restore);
}

termios raw_mode(const termios& found)
{
    termios raw = found;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | INPCK | IXON | IXOFF | IXANY);
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // The character size is a field of several bits, so it is cleared whole before CS8 is put in.
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8 | CREAD;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

} // namespace pegola::line
