/*
 * Carries out the platform-dependent steps of saving a results file: making one folder, flushing a
 * file to disk, renaming a temporary file to a name that must not already exist, and making that
 * rename durable. On Windows each path is turned into the long form before the wide Win32 calls.
 * On POSIX, paths are encoded with QFile::encodeName. Failures put the system's error text in
 * `reason`, and sync_folder ignores errors.
 */
#include "engine/file_steps.h"

#include <QDir>

#include <cerrno>

#if defined(Q_OS_WIN)
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <io.h>
#  include <windows.h>
#else
#  include <cstdio>
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace file_steps {

#if defined(Q_OS_WIN)

std::wstring win32_path(const QString& path)
{
    // cleanPath removes "." and ".." and doubled separators first, because the long prefix hands
    // the path to the file system without that processing.
    QString p = QDir::toNativeSeparators(QDir::cleanPath(path));
    if (p.startsWith(QLatin1StringView("\\\\?\\")) || p.startsWith(QLatin1StringView("\\\\.\\")))
        return p.toStdWString();
    // "\\server\share\x" becomes "\\?\UNC\server\share\x", dropping its two leading backslashes,
    // and "C:\x" becomes "\\?\C:\x". Relative and drive-relative paths get no prefix.
    if (p.startsWith(QLatin1StringView("\\\\")))
        p = QLatin1StringView("\\\\?\\UNC\\") + p.mid(2);
    else if (p.size() >= 3 && p.at(0).isLetter() && p.at(1) == u':' && p.at(2) == u'\\')
        p = QLatin1StringView("\\\\?\\") + p;
    return p.toStdWString();
}

bool make_folder(const QString& path, bool& created, QString& reason)
{
    // A nonzero BOOL from CreateDirectoryW means this call made the folder.
    created = CreateDirectoryW(win32_path(path).c_str(), nullptr) != 0;
    if (created)
        return true;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS)
        return true;
    reason = qt_error_string(static_cast<int>(error));
    return false;
}

bool sync_file(QFile& file, QString& reason)
{
    // _commit flushes the C runtime handle that QFile holds down to disk.
    if (_commit(file.handle()) == 0)
        return true;
    reason = qt_error_string(errno);
    return false;
}

// MoveFileEx without MOVEFILE_REPLACE_EXISTING refuses an existing target in the same call.
claim_result claim_name(const QString& from, const QString& to, QString& reason)
{
    if (MoveFileExW(win32_path(from).c_str(), win32_path(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return claim_result::claimed;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return claim_result::taken;
    reason = qt_error_string(static_cast<int>(error));
    return claim_result::failed;
}

// MOVEFILE_WRITE_THROUGH has already made the new name durable.
void sync_folder(const QString&) {}

#else

bool make_folder(const QString& path, bool& created, QString& reason)
{
    created = ::mkdir(QFile::encodeName(path).constData(), 0777) == 0;
    if (created || errno == EEXIST)
        return true;
    reason = qt_error_string(errno);
    return false;
}

bool sync_file(QFile& file, QString& reason)
{
    if (::fsync(file.handle()) == 0)
        return true;
    reason = qt_error_string(errno);
    return false;
}

claim_result claim_name(const QString& from, const QString& to, QString& reason)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#  if defined(Q_OS_LINUX)
    // Linux first tries renameat2 with RENAME_NOREPLACE, an atomic rename that fails with EEXIST
    // when the name is taken.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return claim_result::claimed;
    if (errno == EEXIST)
        return claim_result::taken;
    // Some file systems know no RENAME_NOREPLACE; a hard link refuses an existing name too.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        reason = qt_error_string(errno);
        return claim_result::failed;
    }
#  endif
    // The new hard link claims `to` atomically, and the result of unlink on `from` is not checked.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return claim_result::claimed;
    }
    if (errno == EEXIST)
        return claim_result::taken;
    reason = qt_error_string(errno);
    return claim_result::failed;
}

void sync_folder(const QString& folder)
{
    // Opening the folder itself and calling fsync on it flushes its entries, including the name
    // just claimed. A folder that cannot be opened is skipped.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

#endif

}  // namespace file_steps
