// SPDX-License-Identifier: GPL-3.0-or-later
// A device that can be pulled and plugged back: a link that points at whichever pseudo-terminal is
// the device now.
#pragma once

#include "pty_peer.h"

#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <string>

namespace drova::test {

// A device that can be pulled and plugged back: a link in a temporary directory points at
// whichever pseudo-terminal is the device now, as a by-id link points at whichever node the
// adapter got.
class PluggableLink
{
public:
    PluggableLink();

    std::string path() const { return m_link.string(); }
    PtyPeer &peer() { return *m_peer; }

    // As udev removes a by-id link with its device: a link left pointing at a freed
    // pseudo-terminal could lead to whichever program gets that number next.
    void unplug();
    // A fresh pseudo-terminal; the link moves to it in one step.
    void plugBack();

private:
    QTemporaryDir m_dir;
    std::filesystem::path m_link;
    std::unique_ptr<PtyPeer> m_peer;
};

} // namespace drova::test
