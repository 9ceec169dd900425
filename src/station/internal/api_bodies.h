// SPDX-License-Identifier: GPL-3.0-or-later
// The bodies that the station's API takes: an answer to a prompt and the serial numbers of the
// next run, read strictly, with the message of a 400 for anything else.
#pragma once

#include "run_events.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <variant>

namespace drova {

// The largest body that the API takes; a larger one is refused with 413.
constexpr qsizetype kMaxBodyBytes = 64 * 1024;
// The most units that a start names, and the longest text answer.
constexpr int kMaxStartSerials = 64;
constexpr int kMaxAnswerChars = 4096;

// Why a body is refused: the message of a 400.
struct BodyError
{
    QString message;
};

// `{"answer": ...}`.
std::variant<QJsonValue, BodyError> readAnswerBody(const QByteArray &body);
// `{"serials": ["4711", "", ...]}`, or no body at all: the serial numbers of the next run's
// units in order ("" leaves a unit's to the script).
std::variant<QStringList, BodyError> readStartBody(const QByteArray &body);
// Whether `answer` answers `prompt`: a boolean for confirm, a string for text, one of the
// choices for choice.
std::optional<BodyError> checkAnswer(const Prompt &prompt, const QJsonValue &answer);

} // namespace drova
