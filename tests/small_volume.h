#pragma once

#include "scratch_mount.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A small file system of the test's own that the test fills: a private tmpfs on Linux (needs the
// right to mount); on Windows the small drive the test launcher names in
// VANTREL_TEST_SMALL_VOLUME (tests/windows/wine_test maps a tmpfs to a drive letter under Wine).
// path() is an empty folder on it, empty when there is no such volume; the filler stands beside
// that folder, never in it.
class small_volume {
public:
    small_volume()
    {
        if (!root_.isValid())
            return;
#if defined(Q_OS_LINUX)
        mount_ = std::make_unique<scratch_mount>(root_.path(), 0, "size=64k");
        if (!mount_->mounted())
            return;
        base_ = root_.path();
#else
        const QString drive = qEnvironmentVariable("VANTREL_TEST_SMALL_VOLUME");
        if (drive.isEmpty())
            return;
        on_drive_ = std::make_unique<QTemporaryDir>(QDir(drive).filePath(QStringLiteral("volume-XXXXXX")));
        if (!on_drive_->isValid())
            return;
        base_ = on_drive_->path();
#endif
        if (QDir(base_).mkdir(QStringLiteral("work")))
            path_ = base_ + QStringLiteral("/work");
    }
    small_volume(const small_volume&) = delete;
    small_volume& operator=(const small_volume&) = delete;

    QString path() const { return path_; }

    static const char* missing()
    {
#if defined(Q_OS_LINUX)
        return "no right to mount a small file system";
#else
        return "no small volume: a Windows program cannot make one without administrator rights, and "
               "VANTREL_TEST_SMALL_VOLUME names none (tests/windows/wine_test gives one when run as root)";
#endif
    }

    // Fills the volume, then frees `leave` bytes again; false when it could not.
    bool fill(qint64 leave = 0)
    {
        QFile f(base_ + QStringLiteral("/filler"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray chunk(4096, 'x');
        while (f.write(chunk) > 0) {
        }
        if (f.error() == QFileDevice::NoError)
            return false;  // never full
        f.close();
        return leave <= 0 || QFile::resize(f.fileName(), qMax<qint64>(0, QFileInfo(f.fileName()).size() - leave));
    }

    void free_space() { QFile::remove(base_ + QStringLiteral("/filler")); }

private:
    QTemporaryDir root_;
#if defined(Q_OS_LINUX)
    std::unique_ptr<scratch_mount> mount_;
#else
    std::unique_ptr<QTemporaryDir> on_drive_;
#endif
    QString base_;
    QString path_;
};
