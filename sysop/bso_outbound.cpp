/*
 * Queues a file for the board's mailer by adding a line to the flow file of the address it is for.
 * attach_file derives the flow file's path, makes its folder, takes the busy file beside it and
 * only then opens and appends. The order matters: the busy file cannot be made before its folder
 * exists, and the flow file must not be touched before the busy file is held. BusyFile gives the
 * hold up on every way out of the function.
 */
#include "sysop/bso_outbound.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/descriptor.h"
#include "core/system_call.h"

namespace pegola::sysop {

namespace {

// Pads with zeros to at least that many digits and does not cut a longer value: 10 in 4 digits is
// 000a.
std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

std::string failed(const std::string& what, const std::filesystem::path& path, int error_number)
{
    return "cannot " + what + " " + path.string() + ": " + std::strerror(error_number);
}

// The .bsy file, made by this process alone and removed again when it goes.
class BusyFile {
public:
    explicit BusyFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~BusyFile()
    {
        // Without the flag, giving up on a busy address would delete the other program's file.
        if (held_) ::unlink(path_.c_str());
    }
    // A copy would remove the same path a second time, when another program may already hold it.
    BusyFile(const BusyFile&) = delete;
    BusyFile& operator=(const BusyFile&) = delete;

    // Done when it is this process's; else EEXIST while another program holds it, or the errno.
    core::Expected<void, int> take()
    {
        // O_EXCL makes the test and the creation one step, so two programs cannot both succeed.
        core::Descriptor fd = core::open_file(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (!fd.is_open()) return core::Unexpected(errno);
        // Set before the process id is written: the file exists from here on and has to be removed
        // even if that write fails.
        held_ = true;
        (void)core::write_all(fd.get(), std::to_string(::getpid()) + "\n");
        return {};
    }

private:
    std::filesystem::path path_;
    bool held_ = false;
};

} // namespace

std::filesystem::path flow_file_path(const std::filesystem::path& outbound, std::uint16_t home_zone,
                                     const FtnAddress& address)
{
    std::filesystem::path folder = outbound;
    // Here += extends the folder's own name and adds no separator: outb for zone 2 becomes
    // outb.002.
    if (address.zone != home_zone) folder += "." + hex(address.zone, 3);
    const std::string node = hex(address.net, 4) + hex(address.node, 4);
    // Net 5, node 10 gives 0005000a.flo; its point 3 gives 0005000a.pnt/00000003.flo.
    if (address.point != 0) return folder / (node + ".pnt") / (hex(address.point, 8) + ".flo");
    return folder / (node + ".flo");
}

std::filesystem::path busy_file_path(const std::filesystem::path& flow_file)
{
    std::filesystem::path busy = flow_file;
    return busy.replace_extension(".bsy");
}

core::Expected<void, std::string> attach_file(const std::filesystem::path& outbound, std::uint16_t home_zone,
                                              const FtnAddress& address, const std::filesystem::path& file,
                                              std::chrono::milliseconds patience)
{
    const std::filesystem::path flow = flow_file_path(outbound, home_zone, address);
    std::error_code error;
    std::filesystem::create_directories(flow.parent_path(), error);
    if (error) return core::Unexpected(failed("make", flow.parent_path(), error.value()));

    BusyFile busy(busy_file_path(flow));
    const auto give_up = std::chrono::steady_clock::now() + patience;
    // The time is checked only after a failed try, so even a patience of zero makes one attempt.
    for (;;) {
        const core::Expected<void, int> taken = busy.take();
        if (taken) break;
        if (taken.error() != EEXIST) return core::Unexpected(failed("make", busy_file_path(flow), taken.error()));
        if (std::chrono::steady_clock::now() >= give_up)
            return core::Unexpected(core::ftn_address_text(address) + " stays busy: " + busy_file_path(flow).string() +
                                    " is held by another program (the mailer in a session, or one that died: binkd's "
                                    "kill-old-bsy clears it)");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    // Reading is needed as well as appending, for the look at the last byte below.
    core::Descriptor fd = core::open_file(flow.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (!fd.is_open()) return core::Unexpected(failed("open", flow, errno));
    std::string line = "^" + file.string() + "\r\n";
    // A last line another program left without its end must not run into this one.
    struct stat info {};
    // An empty file has no last byte to look at. If the read fails, last keeps its line feed and
    // no extra line end is added.
    if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) {
        char last = '\n';
        if (core::retry_eintr([&] { return ::pread(fd.get(), &last, 1, info.st_size - 1); }) == 1 && last != '\n')
            line = "\r\n" + line;
    }
    if (auto written = core::write_all(fd.get(), line); !written)
        return core::Unexpected(failed("write", flow, written.error()));
    if (auto synced = core::sync_file(fd.get()); !synced) return core::Unexpected(failed("sync", flow, synced.error()));
    // Closed by hand so that an error at this point reaches the caller, and while the busy file is
    // still held.
    if (auto closed = fd.close(); !closed) return core::Unexpected(failed("close", flow, closed.error()));
    return {};
}

} // namespace pegola::sysop
