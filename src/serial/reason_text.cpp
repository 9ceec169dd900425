// SPDX-License-Identifier: GPL-3.0-or-later
// Turns a reason of the serial layer, or of a file, into German phrase by phrase.
#include "reason_text.h"

#include <algorithm>
#include <array>
#include <vector>

namespace drova {

namespace {

// The system's words (glibc's, which Qt passes on) for what befalls a device or a file.
constexpr std::array kSystemPhrases{
    ReasonPhrase{"No such file or directory", "Datei oder Verzeichnis nicht gefunden"},
    ReasonPhrase{"Permission denied", "Keine Berechtigung"},
    ReasonPhrase{"Device or resource busy", "Ger\xE4t oder Ressource belegt"},
    ReasonPhrase{"Input/output error", "Ein-/Ausgabefehler"},
    ReasonPhrase{"No space left on device", "Kein Platz mehr auf dem Ger\xE4t"},
    ReasonPhrase{"Is a directory", "Ist ein Verzeichnis"},
    ReasonPhrase{"Read-only file system", "Das Dateisystem ist nur lesbar"},
    ReasonPhrase{"No such device", "Kein solches Ger\xE4t"},
    ReasonPhrase{"Broken pipe", "Leitung unterbrochen"},
    ReasonPhrase{"Connection refused", "Verbindung abgelehnt"},
    ReasonPhrase{"Connection reset by peer",
                 "Verbindung von der Gegenstelle zur\xFC"
                 "ckgesetzt"},
    ReasonPhrase{"Network is unreachable", "Das Netz ist nicht erreichbar"},
    ReasonPhrase{"Host not found", "Rechner nicht gefunden"},
    ReasonPhrase{"Operation timed out",
                 "Zeit\xFC"
                 "berschreitung"},
    ReasonPhrase{"Unknown error", "Unbekannter Fehler"},
};

// The serial layer's own reason phrases, translated alongside the system's; the vector built below
// holds both.
constexpr std::array kSerialPhrases{
    reason::kNoSuchDevice,   reason::kPermissionDenied, reason::kHeldOrDenied,
    reason::kHeldByAnother,  reason::kNotSerial,        reason::kNotMapped,
    reason::kNothingThere,   reason::kHangUp,           reason::kNoRfc2217,
    reason::kNoBinary,       reason::kNoNegotiation,    reason::kNoLineSettings,
    reason::kNoAnswer,       reason::kRawLineHint,      reason::kRefused,
    reason::kNoSuchHost,     reason::kDoesNotResolve,   reason::kClosedAtOnce,
    reason::kClosed,         reason::kUnreachable,      reason::kServerRefuses,
    reason::kBaudAnswer,     reason::kDataBitsAnswer,   reason::kParityAnswer,
    reason::kStopBitsAnswer,
};

// Longer phrases first, so that none is taken for the start of a longer one.
std::vector<ReasonPhrase> phrasesLongestFirst()
{
    std::vector<ReasonPhrase> phrases(kSerialPhrases.begin(), kSerialPhrases.end());
    phrases.insert(phrases.end(), kSystemPhrases.begin(), kSystemPhrases.end());
    // Sorted by the English text's length, longest first, because the lookup takes the first
    // phrase that matches; the sort is stable, so phrases of equal length keep table order, serial
    // ones before system ones.
    std::stable_sort(phrases.begin(), phrases.end(), [](const auto &a, const auto &b) {
        return a.english.size() > b.english.size();
    });
    return phrases;
}

} // namespace

// Walks the text once from the left: at each position the longest phrase starting there is
// replaced by its German, and a byte no phrase starts at is copied as it is. "Port: Permission
// denied" gives "Port: " unchanged, then "Keine Berechtigung". Empty input yields an empty string.
std::string germanReason(std::string_view english)
{
    // Built once, on the first call, and shared by every later one.
    static const std::vector<ReasonPhrase> phrases = phrasesLongestFirst();
    std::string german;
    std::size_t at = 0;
    while (at < english.size()) {
        // Every phrase is tried at every position not consumed by a match, so the work grows with
        // the text's length times the number of phrases.
        const auto found = std::find_if(phrases.begin(), phrases.end(), [&](const auto &p) {
            return english.substr(at).starts_with(p.english);
        });
        if (found == phrases.end()) {
            german += english[at++];
            continue;
        }
        german += found->german;
        // The position jumps past the whole English phrase, so no part of it is matched again.
        at += found->english.size();
    }
    return german;
}

} // namespace drova
