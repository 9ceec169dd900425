#pragma once

#include "fault_switches.h"
#include "frame_reader.h"
#include "simulator_options.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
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
// Replies held back (by --fault-delay or the line's pace) beyond this many are dropped.
inline constexpr std::size_t kSimMaxHeldReplies = 1024;

enum class Axis { X, Y, Z };
inline constexpr std::size_t kAxisCount = 3;

// What the parameter frames stored, one set of numbers per line of kParameterFrames.
using ParameterValues = std::array<int32_t, kMostFrameNumbers>;

// The parameters that the console's window sets, by name.
struct ControllerParameters
{
    // Index 0: "#E1," (vector moves); index 1: "#E2," (reference runs).
    static constexpr std::size_t kEndSpeedSets = 2;

    int32_t startSpeed = 0;
    std::array<int32_t, kEndSpeedSets> endSpeed{};
    std::array<int32_t, kEndSpeedSets> brakeAngle{};
    int32_t rampLength = 0;
    std::array<int32_t, kAxisCount> referenceOffset{};
    std::array<ParameterValues, kAxisCount> referenceDirection{};
    int32_t signal = 0;
    int32_t waitTime = 0;
    int32_t zAxisMode = 0;
    int32_t stepMode = 0;
    int32_t driveSignal = 0;
};

// The controller's behaviour without any device: frames in, bytes out, on a clock that the
// caller steps. Times are milliseconds (or microseconds, the ...Us forms) on any clock that
// never runs backwards.
//
// The line has a pace (SimulatorOptions::lineRateBaud): a received byte counts as received
// once its wire time has passed, one byte after the other, and a byte sent becomes visible
// once its wire time has passed after the bytes before it.
class SimulatedController
{
public:
    explicit SimulatedController(SimulatorOptions options = {}, int64_t startMs = 0);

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
    std::size_t bytesOnTheWay() const { return m_incoming.size(); }
    // Replies (and memory-empty reports) held back, not yet wholly sent; at most
    // kSimMaxHeldReplies. Beyond that a reply is dropped and counted.
    std::size_t repliesHeld() const { return m_repliesHeld; }
    uint64_t repliesDropped() const { return m_repliesDropped; }

    // Switches a fault at `nowMs` (see fault_switches.h). A dropped line is the device's
    // business, not the controller's: Drop changes nothing here.
    void apply(const FaultSwitch &faultSwitch, int64_t nowMs);

    // Called with each frame, terminator included, and what became of it, in words. A frame
    // longer than kSimMaxFrameChars comes cut: `cutChars` says how many characters are gone.
    using FrameLog = std::function<void(
        std::string_view frame, std::size_t cutChars, std::string_view outcome)>;
    void setFrameLog(FrameLog log) { m_frameLog = std::move(log); }
    // Called with each reply once its last byte has gone out.
    using SentLog = std::function<void(std::string_view reply)>;
    void setSentLog(SentLog log) { m_sentLog = std::move(log); }

    const SimulatorOptions &options() const { return m_options; }
    // What the parameter frame of this kind ("#R", "#DX") stored last, or the power-on value;
    // nullopt for a kind that is no parameter.
    std::optional<ParameterValues> storedParameter(std::string_view kind) const;
    ControllerParameters parameters() const;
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
        int64_t endUs = 0;
        // While paused: what was left of the move.
        int64_t remainingUs = 0;
    };

    // One byte on its way over the line.
    struct Incoming
    {
        // When it was put on the line, and when it has passed it.
        int64_t handedUs;
        int64_t arrivesUs;
        char byte;
    };
    struct Outgoing
    {
        int64_t visibleUs;
        char byte;
        bool endsReply;
    };

    // One direction of the line: bytes follow each other at the line's pace.
    class WireLine
    {
    public:
        // Puts `count` bytes on the line, no earlier than `atUs`; returns when they have passed.
        int64_t take(int64_t atUs, int baud, std::size_t count = 1);

    private:
        int64_t endUs() const;
        int64_t m_epochUs = 0;
        int64_t m_bytes = 0;
        int m_baud = 0;
    };

    void runUntil(int64_t nowUs);
    void takeByte(const Incoming &incoming);
    std::string takeDue(int64_t nowUs);
    void handleFrame(std::string_view frame, int64_t nowUs);
    // Returns the answer without its CR; `outcome` says what happened, for the log.
    std::string answer(std::string_view command, int64_t nowUs, std::string &outcome);
    std::string query(const ReadFrame &read, std::string &outcome) const;
    std::string motion(const ReadFrame &read, int64_t nowUs, std::string &outcome);
    std::string parameter(const ReadFrame &read, std::string &outcome);
    void powerOnParameters();
    std::string store(std::optional<Move> move, int64_t nowUs, std::string &outcome);
    std::string statusText() const;
    // The byte 0x02 when the memory that was reported full has run empty by now.
    std::string emptyReport();
    void startHead(int64_t nowUs);
    bool executing() const;
    int64_t movePeriodUs() const;
    // Sends an answer (CR added) through the faults that are switched on; false when it was
    // dropped because too many replies are held back.
    bool send(std::string bytes, int64_t atUs);
    // Puts bytes on the line so that they start no earlier than `atUs`.
    bool transmit(const std::string &bytes, int64_t atUs);
    // Sends what the replay log holds for the frame; false when it holds nothing.
    bool replay(const std::string &frame, int64_t nowUs, bool &dropped);
    std::string garbageRun();

    SimulatorOptions m_options;
    std::array<ParameterValues, kParameterFrames.size()> m_parameters{};
    std::array<int64_t, kAxisCount> m_position{};
    std::deque<Move> m_memory;
    bool m_paused = false;
    bool m_fullReported = false;
    bool m_stuck = false;
    int64_t m_nowUs = 0;
    // Switched at run time.
    int64_t m_silentUntilUs = 0;
    bool m_garbleNext = false;
    bool m_refuseMoves = false;

    std::deque<Incoming> m_incoming;
    WireLine m_receiveLine;
    WireLine m_sendLine;
    std::string m_pendingFrame;
    // When the pending frame's first byte was put on the line.
    int64_t m_frameStartUs = 0;
    std::size_t m_frameCutChars = 0;
    std::deque<Outgoing> m_outbox;
    std::size_t m_repliesHeld = 0;
    uint64_t m_repliesDropped = 0;
    // How many times each frame of the replay log has been answered.
    std::map<std::string, std::size_t> m_replayed;
    unsigned m_answersSent = 0;
    std::minstd_rand m_random;
    FrameLog m_frameLog;
    SentLog m_sentLog;
    // What has gone out of the reply being sent.
    std::string m_replySent;
};

} // namespace drova
