#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#if defined(Q_OS_LINUX)
#  include <sched.h>
#  include <sys/mount.h>

// A tmpfs of our own, visible only to this process: it lets a test run as root meet a
// read-only or a full file system. Unavailable without the right to mount.
class scratch_mount {
public:
    scratch_mount(const QString& where, unsigned long flags, const char* options)
        : where_(QFile::encodeName(where))
    {
        static const bool own_namespace =
            ::unshare(CLONE_NEWNS) == 0
            && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        mounted_ = own_namespace && ::mount("tmpfs", where_.constData(), "tmpfs", flags, options) == 0;
    }
    ~scratch_mount()
    {
        if (mounted_)
            ::umount2(where_.constData(), MNT_DETACH);
    }
    scratch_mount(const scratch_mount&) = delete;
    scratch_mount& operator=(const scratch_mount&) = delete;
    bool mounted() const { return mounted_; }

private:
    QByteArray where_;
    bool mounted_ = false;
};
#endif
