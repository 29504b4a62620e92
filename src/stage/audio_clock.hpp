#pragma once
// The stage clock while the stage audio plays. The device's position is the truth, but it only
// moves when the device pulls a buffer (1,024 frames, 21 ms, on a common device), so a clock
// read from it at 60 frames per second stands still one frame and jumps two the next. Between
// the device's steps this clock runs on a monotonic timer instead, held between the device
// position it was last given and the next step the device can make:
//
//     device position <= clock <= device position + step,   and the clock never runs backwards.
//
// Each new device position re-anchors it: a clock that fell behind jumps up to the device, one
// that ran ahead waits at the next step, so a timer drifting from the sound card is pulled back
// every buffer and the clock never strays more than one step from what the device reports.
//
// Main thread only; no clock is read here: the caller passes the monotonic time.

#include <cstdint>

namespace kest::stage {

class AudioClock {
public:
    // Starts the clock at `position` (the device position as the sound starts), at time `now_ns`.
    void start(std::int64_t position, std::int64_t now_ns);
    // Forgets the time since the last reading: the next reading advances from its own moment,
    // so a pause does not count as played. The position stays.
    void hold() { held_ = true; }
    bool started() const { return started_; }

    // The clock at `now_ns` for the device position `device` (in frames at `rate` per second)
    // and the device's step in frames. A device position below the last one starts the clock
    // afresh there: the sound itself was restarted. More than 0.25 s since the last reading
    // counts as a hold.
    std::int64_t read(std::int64_t device, std::int64_t now_ns, std::int64_t step_frames, std::int32_t rate = 48000);

private:
    bool started_ = false;
    bool held_ = false;
    std::int64_t device_ = 0;   // the device position of the last reading
    std::int64_t last_ns_ = 0;  // the time of the last reading
    double position_ = 0.0;     // the clock at the last reading, with its fraction of a frame
};

}  // namespace kest::stage
