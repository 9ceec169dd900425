// SPDX-License-Identifier: GPL-3.0-or-later
// How an output path that the operator names is written, and the paths of a unit's and a station
// run's outputs.
#include "output_path.h"

#include <QDir>
#include <QFileInfo>

namespace drova {

namespace {

const QString kStandardOutputName = QStringLiteral("-");
// /proc holds the links of /dev/stdout and /dev/fd: they lead to what a descriptor has open,
// which a rename would never reach.
const QString kProcessFiles = QStringLiteral("/proc/");

// `path` with the directories above it resolved, so that a link among them shows where it
// leads.
QString resolvedDirectory(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = QFileInfo(info.absolutePath()).canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath()
                               : QDir(canonical).filePath(info.fileName());
}

} // namespace

OutputKind outputKind(const QString &path)
{
    if (path == kStandardOutputName)
        return OutputKind::StandardOutput;
    QString hop = resolvedDirectory(path);
    for (int i = 0; i < kMaxLinksFollowed; ++i) {
        if (hop.startsWith(kProcessFiles))
            return OutputKind::InPlace;
        const QFileInfo info(hop);
        if (!info.isSymLink())
            break;
        hop = resolvedDirectory(info.symLinkTarget());
    }
    const QFileInfo target(path);
    return !target.exists() || target.isFile() ? OutputKind::ReplacedFile : OutputKind::InPlace;
}

QString taggedPath(const QString &path, const QString &tag)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    QString name = suffix.isEmpty() || info.completeBaseName().isEmpty()
                       ? info.fileName() + u'.' + tag
                       : info.completeBaseName() + u'.' + tag + u'.' + suffix;
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash >= 0)
        name.prepend(path.left(slash + 1));
    return name;
}

QString stationRunPath(const QString &path, int run)
{
    if (run <= 1 || path.isEmpty() || outputKind(path) != OutputKind::ReplacedFile)
        return path;
    return taggedPath(path, QStringLiteral("run%1").arg(run));
}

} // namespace drova
