// SPDX-License-Identifier: GPL-3.0-or-later
// A PostgreSQL server in a temporary directory, on a free loopback port.
#include "postgres_server.h"

#include "ser2net.h"

#include <QDir>
#include <QFile>
#include <QVersionNumber>

#include <QElapsedTimer>
#include <QThread>

#include <csignal>

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace drova::test {

namespace {

// Each installed server version is a subdirectory here with its own bin.
const QString kServerRoot = QStringLiteral("/usr/lib/postgresql");
const QString kLoopback = QStringLiteral("127.0.0.1");
constexpr int kProgramTimeoutMs = 60000;
constexpr int kReadyPollMs = 5;
// What the postmaster writes into its pid file once it takes connections.
constexpr char kReady[] = "ready";
constexpr char kServerUser[] = "postgres";
// The server listens only on TCP loopback with no Unix socket, so every client goes through the
// chosen port.
const QByteArray kSettings = QByteArrayLiteral("listen_addresses = '127.0.0.1'\n"
                                               "unix_socket_directories = ''\n"
                                               "max_connections = 40\n");
// Speed over safety: the test's server holds nothing that must survive a crash of the machine.
const QByteArray kWithoutSyncs = QByteArrayLiteral("fsync = off\n"
                                                   "synchronous_commit = off\n"
                                                   "full_page_writes = off\n"
                                                   "shared_buffers = 16MB\n");

} // namespace

QString PostgresServer::binDirectory()
{
    // Sorted newest first by QVersionNumber, so "16" comes before "9.6", as it would not in a
    // plain string sort. The first version with an initdb wins; the result is empty when none has
    // one.
    QStringList versions = QDir(kServerRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) {
        return QVersionNumber::fromString(a) > QVersionNumber::fromString(b);
    });
    for (const QString &version : versions) {
        const QString bin = QDir(kServerRoot).filePath(version + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}

PostgresServer::PostgresServer(Syncs syncs)
    : m_syncs(syncs)
{}

PostgresServer::~PostgresServer()
{
    // Stopping here keeps the server from outliving the object. A failure to stop only sets
    // m_error.
    stop();
}

QString PostgresServer::dataDirectory() const
{
    return m_dir.filePath(QStringLiteral("data"));
}

QString PostgresServer::url(const QString &database, const QString &user) const
{
    return QStringLiteral("postgresql://%1@%2:%3/%4")
        .arg(user, kLoopback)
        .arg(m_port)
        .arg(database);
}

bool PostgresServer::asServerUser(QProcess &process, bool endWithThis)
{
    // initdb and the server refuse to run as root.
    uid_t uid = ::geteuid();
    // Only when the effective user is root is the child switched to the postgres account;
    // otherwise it runs as the current user. It fails only when root finds no postgres user.
    gid_t gid = ::getegid();
    const bool root = uid == 0;
    if (root) {
        const passwd *user = ::getpwnam(kServerUser);
        if (!user) {
            m_error = QStringLiteral("no user %1").arg(QLatin1String(kServerUser));
            return false;
        }
        uid = user->pw_uid;
        gid = user->pw_gid;
    }
    // The parent's pid is taken before the fork, so the child can tell whether it has already been
    // orphaned.
    const pid_t parent = ::getpid();
    // The modifier runs in the child between fork and exec and captures its values by copy. Exit
    // code 127 means dropping the user or setting the death signal failed, and QProcess then sees
    // the program end with 127.
    process.setChildProcessModifier([uid, gid, root, endWithThis, parent] {
        // The groups and gid are set before the uid, because once root is given up, setgroups and
        // setgid would no longer be permitted.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(127);
        // After the change of user, which would clear it: the server ends when the test
        // does, however it ends, and leaves no server behind.
        if (endWithThis && (::prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || ::getppid() != parent))
            ::_exit(127);
    });
    return true;
}

bool PostgresServer::runServerProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Merged channels make the readAll in the error message hold both standard output and standard
    // error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!asServerUser(process, false))
        return false;
    process.start(QDir(binDirectory()).filePath(program), arguments);
    // Fails on a time-out of 60 s, a crash or any non-zero exit code.
    if (!process.waitForFinished(kProgramTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        m_error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll())
                  + process.errorString();
        return false;
    }
    return true;
}

bool PostgresServer::initialize()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    // As root, the temporary directory is root's own, so initdb running as postgres could not
    // create the data directory inside it without this change of owner.
    if (::geteuid() == 0) {
        const passwd *user = ::getpwnam(kServerUser);
        if (!user
            || ::chown(QFile::encodeName(m_dir.path()).constData(), user->pw_uid, user->pw_gid)
                   != 0) {
            m_error = QStringLiteral("cannot give the temporary directory to postgres");
            return false;
        }
    }
    if (!runServerProgram(QStringLiteral("initdb"),
                          {QStringLiteral("-D"),
                           dataDirectory(),
                           QStringLiteral("-U"),
                           QString::fromLatin1(kSuperuser),
                           QStringLiteral("--auth=trust"),
                           QStringLiteral("-E"),
                           QStringLiteral("UTF8"),
                           QStringLiteral("--locale=C"),
                           QStringLiteral("--no-sync"),
                           QStringLiteral("--no-instructions")})) {
        return false;
    }
    // The port is chosen only after initdb succeeds and is written into the settings below.
    m_port = freeLoopbackPort();
    QFile settings(QDir(dataDirectory()).filePath(QStringLiteral("postgresql.conf")));
    QFile access(QDir(dataDirectory()).filePath(QStringLiteral("pg_hba.conf")));
    // pg_hba.conf uses the first line that matches, so kPasswordUser must give a SCRAM password
    // over loopback while every other user is trusted.
    const QByteArray rules = QStringLiteral("host all %1 127.0.0.1/32 scram-sha-256\n"
                                            "host all all 127.0.0.1/32 trust\n")
                                 .arg(QLatin1String(kPasswordUser))
                                 .toUtf8();
    // The settings are appended, so they come after initdb's defaults and PostgreSQL takes these
    // later values. pg_hba.conf is truncated so that only the two rules above apply.
    if (!settings.open(QIODevice::Append)
        || settings.write(kSettings + (m_syncs == Syncs::Off ? kWithoutSyncs : QByteArray())
                          + QByteArrayLiteral("port = ") + QByteArray::number(m_port) + '\n')
               < 0
        || !access.open(QIODevice::WriteOnly | QIODevice::Truncate) || access.write(rules) < 0) {
        m_error = QStringLiteral("cannot write the server's settings");
        return false;
    }
    // Set only after every step succeeds, so the next start() runs initialize() again if this one
    // failed.
    m_initialized = true;
    return true;
}

bool PostgresServer::start()
{
    // A restart after stop() skips initialization and reuses the same data directory and port.
    if (!m_initialized && !initialize())
        return false;
    // The postmaster itself, a child of this process rather than pg_ctl's daemon.
    const QString log = m_dir.filePath(QStringLiteral("server.log"));
    // Appending keeps the log of earlier starts, so readLog() returns the whole history.
    m_server.setStandardOutputFile(log, QIODevice::Append);
    m_server.setStandardErrorFile(log, QIODevice::Append);
    // endWithThis is true so the postmaster receives SIGQUIT if this process dies.
    if (!asServerUser(m_server, true))
        return false;
    m_server.start(QDir(binDirectory()).filePath(QStringLiteral("postgres")),
                   {QStringLiteral("-D"), dataDirectory()});
    // Ready once the postmaster says so in its pid file, as pg_ctl waits for it.
    QFile pidFile(QDir(dataDirectory()).filePath(QStringLiteral("postmaster.pid")));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kProgramTimeoutMs) {
        // A server that has already ended, for example because the port was taken, is reported at
        // once with its log instead of waiting out the time-out.
        if (m_server.state() == QProcess::NotRunning && !m_server.waitForStarted(0)) {
            m_error = QStringLiteral("the server ended: ") + QString::fromLocal8Bit(readLog());
            return false;
        }
        if (pidFile.open(QIODevice::ReadOnly)) {
            // The pid file appears before the server takes connections; the "ready" status is
            // written into it later, so the file's mere existence is not enough.
            const bool ready = pidFile.readAll().contains(kReady);
            pidFile.close();
            if (ready)
                return true;
        }
        QThread::msleep(kReadyPollMs);
    }
    m_error = QStringLiteral("the server is not ready: ") + QString::fromLocal8Bit(readLog());
    // A server that started but never became ready is stopped so it does not linger.
    stop();
    return false;
}

QByteArray PostgresServer::readLog() const
{
    QFile log(m_dir.filePath(QStringLiteral("server.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

bool PostgresServer::stop()
{
    // A server that is not running counts as stopped, so a second call, such as the destructor's
    // after an explicit stop, returns true at once.
    if (m_server.state() == QProcess::NotRunning)
        return true;
    // Fast shutdown: the connections are ended, and nothing committed is lost.
    ::kill(static_cast<pid_t>(m_server.processId()), SIGINT);
    // If the fast shutdown takes more than 60 s, the server is killed outright and the call
    // reports failure with the log.
    if (m_server.waitForFinished(kProgramTimeoutMs))
        return true;
    m_server.kill();
    m_server.waitForFinished(kProgramTimeoutMs);
    m_error = QStringLiteral("the server did not stop: ") + QString::fromLocal8Bit(readLog());
    return false;
}

std::optional<QByteArray> PostgresServer::psql(const QString &database, const QString &sql)
{
    // psql connects over TCP as the superuser, whom trust admits. -X skips any psqlrc and -q, -A
    // and -t leave bare values, one row per line with "|" between columns. ON_ERROR_STOP turns an
    // SQL error into a non-zero exit.
    QProcess process;
    process.start(QDir(binDirectory()).filePath(QStringLiteral("psql")),
                  {QStringLiteral("-X"),
                   QStringLiteral("-q"),
                   QStringLiteral("-A"),
                   QStringLiteral("-t"),
                   QStringLiteral("-v"),
                   QStringLiteral("ON_ERROR_STOP=1"),
                   QStringLiteral("-h"),
                   kLoopback,
                   QStringLiteral("-p"),
                   QString::number(m_port),
                   QStringLiteral("-U"),
                   QString::fromLatin1(kSuperuser),
                   QStringLiteral("-d"),
                   database,
                   QStringLiteral("-c"),
                   sql});
    if (!process.waitForFinished(kProgramTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        m_error = QStringLiteral("psql: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return std::nullopt;
    }
    // The output keeps psql's trailing newline; for example, "SELECT 1" gives "1\n".
    return process.readAllStandardOutput();
}

bool PostgresServer::createDatabase(const QString &name)
{
    // The name is the test's own; quoted all the same, as an identifier.
    QString quoted = name;
    // Double quotes are doubled inside the quoted identifier, so a"b becomes "a""b".
    quoted.replace(u'"', QStringLiteral("\"\""));
    // Connects to the postgres database because the new one does not exist yet; only success is
    // returned, and the reason for a failure is in m_error.
    return psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(quoted))
        .has_value();
}

} // namespace drova::test
