// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated controller's behaviour without any device: frames in over its paced line, answers
// out through its faults.
#pragma once

#include "controller_model.h"
#include "fault_switches.h"
#include "paced_line.h"
#include "simulator_faults.h"
#include "simulator_options.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace drova {

// A frame longer than this is kept no further and refused when its terminator comes.
inline constexpr std::size_t kSimMaxFrameChars = 64;

// The controller's behaviour without any device: frames in, bytes out, on a clock that the
// caller steps. Times are milliseconds (or microseconds, the ...Us forms) on any clock that
// never runs backwards.
//
// It joins the line at its pace (PacedLine), the controller's model (ControllerModel) and the
// faults (SimulatorFaults): bytes arrive over the line and are gathered into frames, the model
// answers each frame or a replay log does, and the answers go back through the faults and
// over the line.
class SimulatedController
{
public:
    explicit SimulatedController(SimulatorOptions options = {}, int64_t startMs = 0);
    // Its parts keep the options by reference.
    SimulatedController(const SimulatedController &) = delete;
    SimulatedController &operator=(const SimulatedController &) = delete;

    // Takes the bytes put on the line at `nowMs`, which may hold several frames or part of
    // one. Returns what has come out by `nowMs`: what fell due while time passed, then the
    // answers of the frames whose bytes have arrived.
    std::string receive(std::string_view bytes, int64_t nowMs);
    // Lets time pass: bytes on their way arrive, moves are executed, and what the controller
    // sends by itself or late (the memory-empty report, delayed answers) is returned once due.
    std::string advance(int64_t nowMs);
    // When advance() has something to do next; nullopt while nothing will happen by itself.
    std::optional<int64_t> nextDueMs() const;

    std::string receiveUs(std::string_view bytes, int64_t nowUs);
    std::string advanceUs(int64_t nowUs);
    std::optional<int64_t> nextDueUs() const;
    // Received bytes still on their way over the line.
    std::size_t bytesOnTheWay() const { return m_line.bytesOnTheWay(); }
    // Replies (and memory-empty reports) held back, not yet wholly sent; at most
    // kSimMaxHeldReplies. Beyond that a reply is dropped and counted.
    std::size_t repliesHeld() const { return m_line.repliesHeld(); }
    uint64_t repliesDropped() const { return m_line.repliesDropped(); }

    // Switches a fault at `nowMs` (see fault_switches.h). A dropped line is the device's
    // business, not the controller's: Drop changes nothing here.
    void apply(const FaultSwitch &faultSwitch, int64_t nowMs);

    // Called with each frame, terminator included, and what became of it, in words. A frame
    // longer than kSimMaxFrameChars comes cut: `cutChars` says how many characters are gone.
    using FrameLog = std::function<void(
        std::string_view frame, std::size_t cutChars, std::string_view outcome)>;
    void setFrameLog(FrameLog log) { m_frameLog = std::move(log); }
    // Called with each reply once its last byte has gone out.
    using SentLog = PacedLine::SentLog;
    void setSentLog(SentLog log) { m_line.setSentLog(std::move(log)); }

    const SimulatorOptions &options() const { return m_options; }
    std::optional<ParameterValues> storedParameter(std::string_view kind) const
    {
        return m_model.storedParameter(kind);
    }
    ControllerParameters parameters() const { return m_model.parameters(); }
    int64_t position(Axis axis) const { return m_model.position(axis); }
    int memoryInUse() const { return m_model.memoryInUse(); }
    bool isPaused() const { return m_model.isPaused(); }

private:
    void runUntil(int64_t nowUs);
    void takeByte(const PacedLine::Incoming &incoming);
    void handleFrame(std::string_view frame, int64_t nowUs);
    // Sends an answer (CR added) through the faults that are switched on; false when it was
    // dropped because too many replies are held back.
    bool send(std::string bytes, int64_t atUs);
    // Sends what the replay log holds for the frame; false when it holds nothing.
    bool replay(const std::string &frame, int64_t nowUs, bool &dropped);

    SimulatorOptions m_options;
    SimulatorFaults m_faults;
    ControllerModel m_model;
    PacedLine m_line;
    int64_t m_nowUs = 0;

    std::string m_pendingFrame;
    // When the pending frame's first byte was put on the line.
    int64_t m_frameStartUs = 0;
    std::size_t m_frameCutChars = 0;
    // How many times each frame of the replay log has been answered.
    std::map<std::string, std::size_t> m_replayed;
    FrameLog m_frameLog;
};

} // namespace drova
