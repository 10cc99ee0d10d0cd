#include "platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#if !defined(Q_OS_WIN)
#  include <pwd.h>
#  include <unistd.h>

#  include <vector>
#endif

namespace platform {

#if defined(Q_OS_WIN)

QString documents_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString temp_folder()
{
    return QDir::tempPath();
}

#else

namespace {

// Where the account's home is when HOME does not say.
QString account_home()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return QFile::decodeName(found->pw_dir);
}

bool usable_home(const QString& home)
{
    return !home.isEmpty() && QDir::isAbsolutePath(home) && !QDir(home).isRoot();
}

}  // namespace

QString documents_folder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) {
        // Qt would take the root as home here, and a "Documents" folder there is nobody's.
        const QString account = QDir::cleanPath(account_home());
        return usable_home(account) ? account + QStringLiteral("/Documents") : QString();
    }
    if (!usable_home(QDir::cleanPath(home)))
        return {};
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString temp_folder()
{
    // QDir::tempPath() gives nothing for a TMPDIR that does not exist yet; the writer makes it.
    const QString temp = qEnvironmentVariable("TMPDIR");
    return QDir::cleanPath(temp.isEmpty() ? QStringLiteral("/tmp") : temp);
}

#endif

}  // namespace platform
