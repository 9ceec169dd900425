// SPDX-License-Identifier: GPL-3.0-or-later
// The words of the reasons why a line could not be opened or was lost: English for stderr and
// the logs, German for the window.
#pragma once

#include <string>
#include <string_view>

namespace drova {

// One phrase of a reason, in both languages; the German in Windows-1252, as the window's texts.
struct ReasonPhrase
{
    std::string_view english;
    std::string_view german;

    std::string text() const { return std::string(english); }
};

// The serial layer composes its reasons of these phrases (and of paths, numbers and the
// server's words); germanReason() turns such a reason into German phrase by phrase.
namespace reason {
inline constexpr ReasonPhrase kNoSuchDevice{
    ": no such device (is the adapter plugged in? --list-ports shows the devices that are "
    "there)",
    ": kein solches Ger\xE4t (ist der Adapter eingesteckt? --list-ports zeigt die Ger\xE4te, die "
    "da sind)"};
inline constexpr ReasonPhrase kPermissionDenied{
    ": permission denied (membership of the group that owns the device, usually 'dialout', "
    "gives access; log in again after joining it)",
    ": Zugriff verweigert (Zugang gibt die Mitgliedschaft in der Gruppe, der das Ger\xE4t "
    "geh\xF6rt, meist 'dialout'; nach dem Beitritt neu anmelden)"};
inline constexpr ReasonPhrase kHeldByAnother{": held by another program",
                                             ": von einem anderen Programm belegt"};
inline constexpr ReasonPhrase kNotSerial{": not a serial device", ": keine serielle Schnittstelle"};
inline constexpr ReasonPhrase kNothingThere{": no such device", ": kein solches Ger\xE4t"};
inline constexpr ReasonPhrase kHeldOrDenied{": held by another program or access denied",
                                            ": von einem anderen Programm belegt oder Zugriff "
                                            "verweigert"};
inline constexpr ReasonPhrase kNotMapped{": no device is mapped to it",
                                         ": ihr ist kein Ger\xE4t zugeordnet"};
inline constexpr ReasonPhrase kHangUp{"hang-up: the line was closed",
                                      "Leitung getrennt: die Gegenstelle hat sie geschlossen"};
inline constexpr ReasonPhrase kNoRfc2217{
    "the server does not offer RFC 2217 (a raw line is tcp://)",
    "der Server bietet kein RFC 2217 an (eine rohe Leitung "
    "ist tcp://)"};
inline constexpr ReasonPhrase kNoBinary{"the server refuses binary transmission",
                                        "der Server verweigert die bin\xE4re \xDC"
                                        "bertragung"};
inline constexpr ReasonPhrase kNoNegotiation{"no answer to the Telnet negotiation within ",
                                             "keine Antwort auf die Telnet-Aushandlung binnen "};
inline constexpr ReasonPhrase kNoLineSettings{"no answer to the line settings within ",
                                              "keine Antwort auf die Leitungseinstellungen "
                                              "binnen "};
inline constexpr ReasonPhrase kNoAnswer{"no answer within ", "keine Antwort binnen "};
inline constexpr ReasonPhrase kRawLineHint{" ms (a raw line is tcp://)",
                                           " ms (eine rohe Leitung ist tcp://)"};
inline constexpr ReasonPhrase kRefused{
    "connection refused (is the server running, and the port right?)",
    "Verbindung abgelehnt (l\xE4uft der Server, und stimmt der Port?)"};
inline constexpr ReasonPhrase kNoSuchHost{"no such host (", "unbekannter Rechner ("};
inline constexpr ReasonPhrase kDoesNotResolve{" does not resolve)",
                                              " l\xE4sst sich nicht aufl\xF6sen)"};
inline constexpr ReasonPhrase kClosedAtOnce{"the server closed the connection at once",
                                            "der Server hat die Verbindung sofort geschlossen"};
inline constexpr ReasonPhrase kClosed{"the server closed the connection",
                                      "der Server hat die Verbindung geschlossen"};
inline constexpr ReasonPhrase kUnreachable{"unreachable (", "nicht erreichbar ("};
inline constexpr ReasonPhrase kServerRefuses{"the server refuses ", "der Server verweigert "};
inline constexpr ReasonPhrase kBaudAnswer{" baud (it answers ", " Baud (er antwortet "};
inline constexpr ReasonPhrase kDataBitsAnswer{" data bits (it answers ",
                                              " Datenbits (er antwortet "};
inline constexpr ReasonPhrase kParityAnswer{"the parity (it answers code ",
                                            "die Parit\xE4t (er antwortet Code "};
inline constexpr ReasonPhrase kStopBitsAnswer{"the stop bits (it answers code ",
                                              "die Stoppbits (er antwortet Code "};
} // namespace reason

// The reason in German, Windows-1252: each phrase above, and the system's most common words for
// a failed open, read or write ("No such file or directory", "Permission denied", ...), in
// German; what has no German here stays as it is (paths, numbers, the server's own words).
std::string germanReason(std::string_view english);

} // namespace drova
