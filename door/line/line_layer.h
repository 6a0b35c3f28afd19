// A layer over another line (telnet, the character set, the line start-up chose): every operation goes to the
// line below unless the layer overrides it, and a layer overrides only what it changes.
#pragma once

#include "door/line/line.h"

namespace pegola::line {

class LineLayer : public Line {
public:
    // The line below is not owned and must outlive the layer.
    explicit LineLayer(Line& below) : below_(&below) {}

    void line_open(const LineSettings& settings, std::int16_t& irq) override { below_->line_open(settings, irq); }
    void line_close() override { below_->line_close(); }
    void line_purge_input() override { below_->line_purge_input(); }
    std::int16_t line_has_input() override { return below_->line_has_input(); }
    std::uint8_t line_read_byte() override { return below_->line_read_byte(); }
    std::int16_t line_carrier_lost() override { return below_->line_carrier_lost(); }
    void line_send(std::string_view bytes) override { below_->line_send(bytes); }
    int wait_handle() const override { return below_->wait_handle(); }
    bool carrier_wakes_waits() const override { return below_->carrier_wakes_waits(); }
    void line_watched_by_wait() override { below_->line_watched_by_wait(); }
    std::string open_problem() const override { return below_->open_problem(); }
    KeyFraming key_framing() const override { return below_->key_framing(); }
    std::int32_t line_speed() const override { return below_->line_speed(); }
    bool line_output_waiting() override { return below_->line_output_waiting(); }
    bool line_output_behind() override { return below_->line_output_behind(); }
    bool line_output_full() override { return below_->line_output_full(); }
    void line_push_output() override { below_->line_push_output(); }
    int output_wait_handle() const override { return below_->output_wait_handle(); }

protected:
    Line& below() const { return *below_; }
    // For a layer whose line below is chosen again (start-up builds the caller's line after the door began).
    void set_below(Line& below) { below_ = &below; }

private:
    Line* below_;
};

} // namespace pegola::line
