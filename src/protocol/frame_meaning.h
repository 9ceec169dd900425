// SPDX-License-Identifier: GPL-3.0-or-later
// What a frame and a reply mean, in the window's German, read through the frame reader and the
// command table.
#pragma once

#include <string>
#include <string_view>

namespace drova {

// The command a frame gives, in Windows-1252: "#S200" reads "Startgeschwindigkeit 200 Hz",
// "L1,x400,y400,z400" "Vektor relativ x 400, y 400, z 400", "@X" "Statusabfrage". The terminator
// may end it. Empty for an empty frame; "unbekannter Befehl" for one the controller does not
// take.
std::string frameMeaning(std::string_view frame);

// What a reply says, in Windows-1252: the answer of a query by its fields ("@X100015": "X
// fährt: ja, Y fährt: nein, Z fährt: nein, Pause: nein, Einträge: 15"), an acknowledgment, a
// refusal, and the memory's bytes. Empty for bytes that say none of these.
std::string replyMeaning(std::string_view reply);

} // namespace drova
