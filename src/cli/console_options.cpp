// SPDX-License-Identifier: GPL-3.0-or-later
// The options that every front end of the console takes: the port mappings, the wire log and the
// simulated controller.
#include "console_options.h"

#include "network_address.h"

#include <QCommandLineParser>

#include <array>

namespace drova {

namespace {

// Repeatable: readMappings takes each occurrence in the order given and refuses a port named
// twice, so "--device COM2=A --device COM2=B" fails instead of letting the later path win.
constexpr OptionSpec kDeviceOption{"device",
                                   "COMn=PATH",
                                   "use the device PATH for port COMn (n from 1 to 4), or the "
                                   "network line rfc2217://HOST:PORT or tcp://HOST:PORT; once "
                                   "per port"};
// A switch; readConsoleOptions refuses it beside a --device for COM1, and every simulator option
// fails without it.
constexpr OptionSpec kSimulateOption{
    "simulate", {}, "serve a simulated controller inside the program and map COM1 to it"};
// Each value must be non-empty; when it is given several times, the last value is the one kept.
constexpr OptionSpec kLogOption{
    "log", "FILE", "append every byte sent and received and every exchange to FILE (JSON lines)"};

// Every value is checked by isAcknowledgmentText, and the last valid one becomes
// replyRules.acknowledgment; without it, replyRules keeps its default.
constexpr OptionSpec kAckOption{"ack",
                                "TEXT",
                                "take only TEXT, then CR, as the controller's acknowledgment of a "
                                "command; by default any text of printable ASCII characters that "
                                "is neither ERR nor a query's answer"};

// The console's rows in the order --help lists them; addConsoleOptions adds the simulator's rows
// apart.
constexpr std::array kConsoleOptionSpecs{kDeviceOption, kSimulateOption, kLogOption, kAckOption};

// The paths mapped, by port; empty where the operator mapped nothing.
using TypedMappings = std::array<std::string, kLastPortNumber>;

// Applies each mapping to `ports` as soon as it is checked and records it in `mapped` and
// `mappedPorts`; at the first bad occurrence it stops with `error` set, and the mappings before it
// stay applied.
bool readMappings(const QCommandLineParser &parser,
                  PortDirectory &ports,
                  std::vector<int> &mappedPorts,
                  TypedMappings &mapped,
                  std::string &error)
{
    for (const QString &value : occurrences(parser, kDeviceOption)) {
        const std::string text = value.toStdString();
        const auto mapping = PortDirectory::parseMapping(text);
        if (!mapping) {
            error = optionNamed(kDeviceOption) + ": '" + text
                    + "' is not COMn=PATH with n from 1 to 4";
            return false;
        }
        std::string why;
        // Only a network path is parsed as an address here; a device path is taken as written, and
        // `why` carries parse's reason into the error line.
        if (NetworkAddress::isNetworkPath(mapping->path)
            && !NetworkAddress::parse(mapping->path, why)) {
            error = optionNamed(kDeviceOption) + ": " + why;
            return false;
        }
        // The slot of this port in `mapped`; COM1 lands at index 0, which readConsoleOptions reads
        // back as mapped.front().
        std::string &earlier = mapped[mapping->portNumber - kFirstPortNumber];
        // Two paths for one port is a typing error more often than a wish.
        if (!earlier.empty()) {
            error = optionNamed(kDeviceOption) + ": COM" + std::to_string(mapping->portNumber)
                    + " is mapped twice ('" + earlier + "' and '" + mapping->path + "')";
            return false;
        }
        // Stored before the next occurrence is read, so a second mapping of this port finds the
        // slot taken.
        earlier = mapping->path;
        ports.setDevicePath(mapping->portNumber, mapping->path);
        mappedPorts.push_back(mapping->portNumber);
    }
    return true;
}

} // namespace

std::span<const OptionSpec> consoleOptionSpecs()
{
    return kConsoleOptionSpecs;
}

void addConsoleOptions(QCommandLineParser &parser)
{
    addOptions(parser, kConsoleOptionSpecs);
    addSimulatorOptions(parser);
}

bool readConsoleOptions(const QCommandLineParser &parser,
                        ConsoleOptions &options,
                        std::string &error)
{
    // Kept apart from `ports` so the check of --simulate below sees exactly what the operator
    // typed for COM1.
    TypedMappings mapped;
    if (!readMappings(parser, options.ports, options.mappedPorts, mapped, error))
        return false;
    for (const QString &value : occurrences(parser, kLogOption)) {
        if (value.isEmpty()) {
            error = optionNamed(kLogOption) + ": the file name is empty";
            return false;
        }
        options.logPath = value.toStdString();
    }
    for (const QString &value : occurrences(parser, kAckOption)) {
        const std::string text = value.toStdString();
        // A multi-byte character is no text of the line's: it fails the check byte by byte.
        if (!isAcknowledgmentText(text)) {
            error = optionNamed(kAckOption) + ": '" + text + "' is not at most "
                    + std::to_string(kMaxAcknowledgmentChars) + " printable ASCII characters";
            return false;
        }
        options.replyRules.acknowledgment = text;
    }
    // Read before the simulator's own options are judged, since each of them is allowed only with
    // this switch.
    options.simulate = parser.isSet(toQString(kSimulateOption.name));
    // Runs whether or not --simulate is given, so a wrong simulator value is reported before the
    // "needs --simulate" line.
    if (!readSimulatorOptions(parser, options.simulator, error))
        return false;

    if (!options.simulate) {
        // Without --simulate, the first simulator option set, in table order, is named in the
        // error.
        for (const SimulatorOptionSpec &option : simulatorOptionSpecs()) {
            if (parser.isSet(toQString(option.name))) {
                error = optionNamed(option) + " needs --simulate";
                return false;
            }
        }
    }
    // --simulate maps COM1 itself, so a --device for COM1 is refused; mappings of COM2 to COM4
    // pass.
    if (options.simulate && !mapped.front().empty()) {
        error = optionNamed(kSimulateOption)
                + " maps COM1 itself; map the device to COM2 to COM4 instead";
        return false;
    }
    return true;
}

} // namespace drova
