#pragma once

#include <QFile>
#include <QString>

#include <string>

// The few file-system steps of saving a results file that differ between Windows and POSIX.
// Paths are absolute, with '/' separators; `reason` gets the system's text on failure.
namespace file_steps {

#if defined(Q_OS_WIN)
// The long form ("\\?\C:\..." or "\\?\UNC\server\share\..."), as Qt's own file engine uses:
// Windows refuses a plain path beyond 260 characters, and a 255-character file name in a folder
// of 40 reaches that. Other paths stay as they are, with native separators.
std::wstring win32_path(const QString& path);
#endif

// Makes one folder; `created` says whether this call made it. An existing item of any kind
// counts as success: creating the file in it tells.
bool make_folder(const QString& path, bool& created, QString& reason);

// Makes the file's written bytes durable.
bool sync_file(QFile& file, QString& reason);

enum class claim_result { claimed, taken, failed };

// Gives the file `from` the name `to` in one step that fails when `to` exists, so a file that
// appears between choosing a name and saving is never replaced.
claim_result claim_name(const QString& from, const QString& to, QString& reason);

// Makes a new name in `folder` survive a power cut; the file is complete either way.
void sync_folder(const QString& folder);

}  // namespace file_steps
