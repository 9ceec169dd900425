// SPDX-License-Identifier: GPL-3.0-or-later
// The network device's requests of an RFC 2217 server (the line settings and controls, a purge)
// and the answers that the server gives.
#include "network_serial_device.h"
#include "telnet.h"

#include <string_view>

namespace drova {

namespace {

using namespace telnet;

uint8_t parityCode(Parity parity)
{
    switch (parity) {
    case Parity::None:
        return comport::kParityNone;
    case Parity::Odd:
        return comport::kParityOdd;
    case Parity::Even:
        return comport::kParityEven;
    case Parity::Mark:
        return comport::kParityMark;
    case Parity::Space:
        return comport::kParitySpace;
    }
    return comport::kParityNone;
}

uint8_t stopCode(StopBits stopBits)
{
    switch (stopBits) {
    case StopBits::One:
        return comport::kStopOne;
    case StopBits::OneAndHalf:
        return comport::kStopOneAndHalf;
    case StopBits::Two:
        return comport::kStopTwo;
    }
    return comport::kStopOne;
}

std::string byteValue(uint8_t value)
{
    return std::string(1, static_cast<char>(value));
}

} // namespace

void NetworkSerialDevice::takeAnswer(uint8_t code, std::string_view value)
{
    using namespace comport;
    if (code < kServerOffset || value.empty())
        return;
    const auto first = static_cast<uint8_t>(value.front());
    switch (code - kServerOffset) {
    case kSetBaudRate:
        if (value.size() == kBaudRateBytes)
            m_answers.baudRate = baudRateOf(value);
        break;
    case kSetDataSize:
        m_answers.dataSize = first;
        break;
    case kSetParity:
        m_answers.parity = first;
        break;
    case kSetStopSize:
        m_answers.stopSize = first;
        break;
    case kSetControl:
        if (first >= kNoFlowControl && first <= kHardwareFlowControl)
            m_answers.flowControl = first;
        else if (first == kDtrOn || first == kDtrOff)
            m_answers.dtr = first;
        else if (first == kRtsOn || first == kRtsOff)
            m_answers.rts = first;
        break;
    default:
        break;
    }
}

bool NetworkSerialDevice::readLineSettings(LineSettings &settings)
{
    if (!isOpen())
        return false;
    settings = m_settings;
    return true;
}

void NetworkSerialDevice::writeLineSettings(const LineSettings &settings)
{
    // A connection lost on the way fails the open that these settings complete: said so.
    const auto lostOnTheWay = [this] {
        if (!failedInCall())
            return false;
        m_lastError = named(m_lastError);
        return true;
    };
    if (lostOnTheWay())
        return;
    m_settings = settings;
    // On a raw line the server has set the line; nothing would reach it but the controller.
    if (!isRfc2217())
        return;
    using namespace comport;
    m_asked = settings;
    m_answers = {};
    std::string request
        = comport::command(kSetBaudRate, comport::baudRateValue(uint32_t(settings.baudRate)));
    request += comport::command(kSetDataSize, byteValue(uint8_t(settings.dataBits)));
    request += comport::command(kSetParity, byteValue(parityCode(settings.parity)));
    request += comport::command(kSetStopSize, byteValue(stopCode(settings.stopBits)));
    request += comport::command(kSetControl, byteValue(kNoFlowControl));
    request += comport::command(kSetControl, byteValue(settings.dtrOn ? kDtrOn : kDtrOff));
    request += comport::command(kSetControl, byteValue(settings.rtsOn ? kRtsOn : kRtsOff));
    sendNow(request);

    const QDeadlineTimer deadline(kNetworkAnswerTimeoutMs);
    while (!m_answers.essentialsIn()) {
        if (lostOnTheWay())
            return;
        if (deadline.hasExpired()) {
            m_lastError = named("no answer to the line settings within "
                                + std::to_string(kNetworkAnswerTimeoutMs) + " ms");
            closeSocket();
            return;
        }
        if (m_socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            takeArrivals();
    }

    std::vector<std::string> refused;
    if (*m_answers.baudRate != uint32_t(settings.baudRate)) {
        refused.push_back(std::to_string(settings.baudRate) + " baud (it answers "
                          + std::to_string(*m_answers.baudRate) + ")");
    }
    if (*m_answers.dataSize != settings.dataBits) {
        refused.push_back(std::to_string(settings.dataBits) + " data bits (it answers "
                          + std::to_string(*m_answers.dataSize) + ")");
    }
    if (*m_answers.parity != parityCode(settings.parity))
        refused.push_back("the parity (it answers code " + std::to_string(*m_answers.parity) + ")");
    if (*m_answers.stopSize != stopCode(settings.stopBits)) {
        refused.push_back("the stop bits (it answers code " + std::to_string(*m_answers.stopSize)
                          + ")");
    }
    if (!refused.empty()) {
        std::string text = "the server refuses ";
        for (std::size_t i = 0; i < refused.size(); ++i)
            text += (i == 0 ? "" : ", ") + refused[i];
        m_lastError = named(text);
        closeSocket();
        return;
    }
    if (m_answers.controlsIn())
        noteControls();
    else
        m_controlWait.start();
}

void NetworkSerialDevice::noteControls()
{
    using namespace comport;
    m_controlWait.stop();
    if (!isOpen())
        return;
    std::vector<std::string> missing;
    const auto check = [&](const std::optional<uint8_t> &answer, uint8_t asked, const char *what) {
        if (!answer || *answer != asked)
            missing.emplace_back(what);
    };
    check(m_answers.flowControl, kNoFlowControl, "no flow control");
    check(m_answers.dtr, m_asked.dtrOn ? kDtrOn : kDtrOff, m_asked.dtrOn ? "DTR on" : "DTR off");
    check(m_answers.rts, m_asked.rtsOn ? kRtsOn : kRtsOff, m_asked.rtsOn ? "RTS on" : "RTS off");
    if (missing.empty() || !m_notes || !m_noted.insert(m_address.url()).second)
        return;
    std::string text = "the server has not acknowledged ";
    for (std::size_t i = 0; i < missing.size(); ++i)
        text += (i == 0 ? "" : ", ") + missing[i];
    text += " within " + std::to_string(kControlAnswerWaitMs)
            + " ms (a pseudo-terminal behind it has no modem lines); the line is used as it is";
    m_notes(named(text));
}

void NetworkSerialDevice::purge()
{
    if (failedInCall())
        return;
    // What waits in the system is read first, so that no Telnet command in it is lost.
    if (m_socket.bytesAvailable() > 0 || m_socket.waitForReadyRead(0))
        takeArrivals();
    m_queue.clear();
    if (isRfc2217()) {
        sendNow(comport::command(comport::kPurgeData, byteValue(comport::kPurgeBoth)));
    }
}

} // namespace drova
