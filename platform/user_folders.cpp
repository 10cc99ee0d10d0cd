#include "platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#if !defined(Q_OS_WIN)
#  include <pwd.h>
#  include <sys/stat.h>
#  include <unistd.h>

#  include <cerrno>

#  include <vector>
#endif

namespace platform {

namespace {
std::function<QString()>& documents_source()
{
    static std::function<QString()> f;
    return f;
}

std::function<QString()>& temp_source()
{
    static std::function<QString()> f;
    return f;
}

QString system_documents_folder();
QString system_temp_folder();
}  // namespace

QString documents_folder()
{
    return documents_source() ? documents_source()() : system_documents_folder();
}

QString temp_folder()
{
    return temp_source() ? temp_source()() : system_temp_folder();
}

void set_user_folders_source(std::function<QString()> documents, std::function<QString()> temp)
{
    documents_source() = std::move(documents);
    temp_source() = std::move(temp);
}

#if defined(Q_OS_WIN)

namespace {

QString system_documents_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString system_temp_folder()
{
    return QDir::tempPath();
}

}  // namespace

void settle_runtime_folder() {}

#else

namespace {

// A field of this user's account entry; empty where there is none.
QString account_field(char* passwd::*field)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !(found->*field))
        return {};
    return QFile::decodeName(found->*field);
}

// Where the account's home is when HOME does not say.
QString account_home()
{
    return account_field(&passwd::pw_dir);
}

bool usable_home(const QString& home)
{
    return !home.isEmpty() && QDir::isAbsolutePath(home) && !QDir(home).isRoot();
}

QString system_documents_folder()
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

QString system_temp_folder()
{
    // QDir::tempPath() gives nothing for a TMPDIR that does not exist yet; the writer makes it.
    const QString temp = qEnvironmentVariable("TMPDIR");
    return QDir::cleanPath(temp.isEmpty() ? QStringLiteral("/tmp") : temp);
}

}  // namespace

void settle_runtime_folder()
{
    // Qt's own fallback takes the temporary folder too, which is empty where TMPDIR names none.
    const QString temp = QDir::tempPath();
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") || temp.isEmpty())
        return;
    const uid_t uid = ::geteuid();
    const QString user = account_field(&passwd::pw_name);
    const QByteArray path =
        QFile::encodeName(temp + QStringLiteral("/runtime-") + (user.isEmpty() ? QString::number(uid) : user));
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return;
    // Only a folder of this user's that no one else can enter; otherwise Qt says what is wrong with it.
    struct stat st{};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 07777) != 0700)
        return;
    qputenv("XDG_RUNTIME_DIR", path);
}

#endif

}  // namespace platform
