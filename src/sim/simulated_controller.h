#pragma once

#include "fault_switches.h"
#include "simulator_options.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace drova {

// The simulator's acknowledgments. A memory byte (0x03, 0x02) goes right before the CR.
inline constexpr std::string_view kSimAcknowledgment = "OK";
inline constexpr std::string_view kSimRefusal = "ERR";
inline constexpr std::string_view kSimVersion = "SIM-1.0";
// A frame longer than this is kept no further and refused when its terminator comes.
inline constexpr std::size_t kSimMaxFrameChars = 64;

enum class Axis { X, Y, Z };
inline constexpr std::size_t kAxisCount = 3;

// What the parameter commands stored, as the simulator holds it after power-on or reset.
struct ControllerParameters
{
    // Index 0: "#E1," (vector moves); index 1: "#E2," (reference runs).
    static constexpr std::size_t kEndSpeedSets = 2;
    // "#D" carries a direction and three further values per axis.
    static constexpr std::size_t kDirectionValues = 4;

    int32_t startSpeed = 200;
    std::array<int32_t, kEndSpeedSets> endSpeed{600, 600};
    std::array<int32_t, kEndSpeedSets> brakeAngle{0, 0};
    int32_t rampLength = 250;
    std::array<int32_t, kAxisCount> referenceOffset{25, 25, 25};
    std::array<std::array<int32_t, kDirectionValues>, kAxisCount> referenceDirection{
        {{0, 2, 2, 2}, {0, 2, 2, 2}, {0, 2, 2, 2}}};
    int32_t signal = 0;
    int32_t waitTime = 0;
    int32_t zAxisMode = 1;
    int32_t stepMode = 0;
    int32_t driveSignal = 0;
};

// The controller's behaviour without any device: frames in, bytes out, on a clock that the
// caller steps. Times are milliseconds on any clock that never runs backwards.
class SimulatedController
{
public:
    explicit SimulatedController(SimulatorOptions options = {}, int64_t startMs = 0);

    // Takes received bytes, which may hold several frames or part of one. Returns what goes
    // out by `nowMs`: what fell due while time passed, then the answers of the frames.
    std::string receive(std::string_view bytes, int64_t nowMs);
    // Lets time pass: moves are executed, and what the controller sends by itself or late
    // (the memory-empty report, delayed answers) is returned once due.
    std::string advance(int64_t nowMs);
    // When advance() has something to do next; nullopt while nothing will happen by itself.
    std::optional<int64_t> nextDueMs() const;

    // Switches a fault at `nowMs` (see fault_switches.h). A dropped line is the device's
    // business, not the controller's: Drop changes nothing here.
    void apply(const FaultSwitch &faultSwitch, int64_t nowMs);

    // Called with each frame, terminator included, and what became of it, in words.
    using FrameLog = std::function<void(std::string_view frame, std::string_view outcome)>;
    void setFrameLog(FrameLog log) { m_frameLog = std::move(log); }

    const SimulatorOptions &options() const { return m_options; }
    const ControllerParameters &parameters() const { return m_parameters; }
    int64_t position(Axis axis) const { return m_position[static_cast<std::size_t>(axis)]; }
    int memoryInUse() const { return static_cast<int>(m_memory.size()); }
    bool isPaused() const { return m_paused; }

private:
    // One entry of the command memory: a vector, or a reference run (absolute zeros).
    struct Move
    {
        std::array<bool, kAxisCount> moves{};
        std::array<bool, kAxisCount> absolute{};
        std::array<int64_t, kAxisCount> value{};
        // Set once the move is under way and not paused.
        int64_t endMs = 0;
        // While paused: what was left of the move.
        int64_t remainingMs = 0;
    };

    struct Outgoing
    {
        int64_t dueMs;
        std::string bytes;
    };

    void runUntil(int64_t nowMs);
    std::string takeDue(int64_t nowMs);
    void handleFrame(std::string_view frame, int64_t nowMs);
    // Returns the answer without its CR; `outcome` says what happened, for the log.
    std::string answer(std::string_view command, int64_t nowMs, std::string &outcome);
    std::string query(std::string_view command, std::string &outcome) const;
    std::string motion(std::string_view command, int64_t nowMs, std::string &outcome);
    std::string parameter(std::string_view command, std::string &outcome);
    std::string store(std::optional<Move> move, int64_t nowMs, std::string &outcome);
    std::string statusText() const;
    // The byte 0x02 when the memory that was reported full has run empty by now.
    std::string emptyReport();
    void startHead(int64_t nowMs);
    bool executing() const;
    int64_t movePeriodMs() const;
    // Sends an answer (CR added) through the faults that are switched on.
    void send(std::string bytes, int64_t atMs);
    std::string garbageRun();

    SimulatorOptions m_options;
    ControllerParameters m_parameters;
    std::array<int64_t, kAxisCount> m_position{};
    std::deque<Move> m_memory;
    bool m_paused = false;
    bool m_fullReported = false;
    bool m_stuck = false;
    int64_t m_nowMs = 0;
    // Switched at run time.
    int64_t m_silentUntilMs = 0;
    bool m_garbleNext = false;
    bool m_refuseMoves = false;

    std::string m_pendingFrame;
    bool m_frameOverlong = false;
    std::deque<Outgoing> m_outbox;
    unsigned m_answersSent = 0;
    std::minstd_rand m_random;
    FrameLog m_frameLog;
};

} // namespace drova
