// SPDX-License-Identifier: GPL-3.0-or-later
// A device that can be pulled and plugged back: a link that points at whichever pseudo-terminal is
// the device now.
#include "pluggable_link.h"

namespace drova::test {

PluggableLink::PluggableLink()
    : m_link(m_dir.filePath(QStringLiteral("ttyDROVA")).toStdString())
    , m_peer(std::make_unique<PtyPeer>())
{
    std::filesystem::create_symlink(m_peer->path(), m_link);
}

void PluggableLink::unplug()
{
    m_peer->hangUp();
    std::filesystem::remove(m_link);
}

void PluggableLink::plugBack()
{
    m_peer = std::make_unique<PtyPeer>();
    const std::filesystem::path fresh = m_link.string() + ".new";
    std::filesystem::create_symlink(m_peer->path(), fresh);
    std::filesystem::rename(fresh, m_link);
}

} // namespace drova::test
