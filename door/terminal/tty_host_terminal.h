// The door's own terminal on Linux: the sysop's grid drawn with ANSI sequences, local keys read raw.
#pragma once

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include <signal.h>
#include <termios.h>

#include "door/base/held_key_bytes.h"
#include "door/terminal/host_terminal.h"
#include "door/terminal/key_framer.h"
#include "door/terminal/screen_grid.h"

namespace pegola::terminal {

class TtyHostTerminal final : public HostView {
public:
    // When both descriptors are terminals: raw input, autowrap off, a resize handler. Otherwise
    // it draws nothing and delivers no keys. A frame the terminal does not take within write_patience
    // is dropped, and the screen redrawn whole once the terminal takes output again.
    explicit TtyHostTerminal(int input_fd = 0, int output_fd = 1,
                             std::chrono::milliseconds write_patience = std::chrono::milliseconds{500});
    ~TtyHostTerminal() override;
    TtyHostTerminal(const TtyHostTerminal&) = delete;
    TtyHostTerminal& operator=(const TtyHostTerminal&) = delete;

    void present(const ScreenGrid& grid) override;
    void collect_keys(std::string& keys) override;
    int key_handle() const override;

    std::optional<std::chrono::steady_clock::time_point> keys_rest_due() const override;

    // As collect_keys, with the time of the call given: a lone ESC, or a sequence cut short, becomes
    // plain bytes once no byte has arrived for escape_timeout.
    void collect_keys(std::string& keys, std::chrono::steady_clock::time_point now);
    static constexpr std::chrono::milliseconds escape_timeout = sequence_rest_wait;

    // Gives the terminal back as it was found; later calls, and a terminal gone dead, are harmless.
    void restore() noexcept;

    // Empty when the terminal shows the whole 80x25 screen; otherwise a sentence saying what is hidden.
    std::string size_notice() const;

private:
    struct Size {
        int rows = screen_rows;
        int cols = screen_cols;
    };
    enum class WriteResult { written, stalled, dead };

    std::optional<Size> query_size() const;
    void append_frame(const ScreenGrid& grid, bool full);
    WriteResult write_all(std::string_view bytes, std::chrono::milliseconds patience) noexcept;

    int input_fd_;
    int output_fd_;
    std::chrono::milliseconds write_patience_;
    bool terminal_ = false; // both descriptors were terminals and raw mode was set
    bool active_ = false;   // ... and restore() has not run yet
    bool dead_ = false;     // the terminal hung up or refused output

    termios saved_termios_{};
    int saved_output_flags_ = -1;
    int last_resort_slot_ = -1;
    struct sigaction saved_resize_action_ {};
    bool resize_handler_installed_ = false;

    Size size_;
    std::sig_atomic_t seen_resizes_ = 0;

    // What the terminal shows, valid unless a full redraw is due.
    ScreenGrid shown_;
    bool redraw_due_ = true;
    bool stalled_ = false;
    bool cursor_shown_ = true;
    // Where the terminal's cursor is and which colours are set, as the last frame left them; 0 and -1
    // when unknown.
    int cursor_row_ = 0;
    int cursor_col_ = 0;
    int sgr_foreground_ = -1;
    int sgr_background_ = -1;
    std::string frame_;

    HeldKeyBytes held_keys_;
};

} // namespace pegola::terminal
