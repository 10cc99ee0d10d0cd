/* Loaded into the played program with LD_PRELOAD by vantrel_probe; linked into nothing. Records,
 * with CLOCK_MONOTONIC times (the probe's clock), what the program's timers do and when it talks
 * to the X server, one line per event, each line one write() to the file named by
 * VANTREL_CLOCKTRACE, so that nothing is buffered and nothing is lost when the program ends.
 * strace gives the same facts, but stops the program at every traced call.
 *
 * Lines (tab-separated, times in ns):
 *   create  t fd n           timerfd_create, n = 0, 1, 2, ... in the order of creation
 *   arm     t fd value_ns interval_ns   timerfd_settime (0 0 disarms)
 *   tick    t fd expirations a read() of a timerfd that returned an expiry count
 *   xout    t bytes tid      a write to the X connection (a flush), by thread tid
 *   xin     t bytes tid      a read from the X connection (events or replies arrived), by thread tid
 *   fsync   t fd             fsync/fdatasync returned
 *   clock   t tid            std::chrono::steady_clock::now() called from the executable itself
 *                            (not from Qt or another library): the played system's own clock reads
 * The process id is the main thread's tid; Qt's X event reader is another thread.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

enum { FD_MAX = 4096, FD_TIMER = 1, FD_X = 2 };

static unsigned char kinds[FD_MAX];
static int out_fd = -1;
static int timers_created;
static uintptr_t exe_begin, exe_end;

static long long now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/* The raw system call: our own record must not pass through our own write(). */
static void record(const char* fmt, ...)
{
    if (out_fd < 0)
        return;
    int saved = errno;
    char line[160];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n > 0 && n < (int)sizeof line)
        syscall(SYS_write, out_fd, line, (size_t)n);
    errno = saved;
}

static int kind_of(int fd)
{
    return fd >= 0 && fd < FD_MAX ? __atomic_load_n(&kinds[fd], __ATOMIC_RELAXED) : 0;
}

static void set_kind(int fd, int kind)
{
    if (fd >= 0 && fd < FD_MAX)
        __atomic_store_n(&kinds[fd], (unsigned char)kind, __ATOMIC_RELAXED);
}

static long tid(void)
{
    return (long)syscall(SYS_gettid);
}

/* The first object dl_iterate_phdr reports is the executable; its loaded segments bound its code. */
static int find_executable(struct dl_phdr_info* info, size_t size, void* data)
{
    (void)size;
    (void)data;
    uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)* ph = &info->dlpi_phdr[i];
        if (ph->p_type != PT_LOAD)
            continue;
        uintptr_t b = info->dlpi_addr + ph->p_vaddr;
        if (b < lo)
            lo = b;
        if (b + ph->p_memsz > hi)
            hi = b + ph->p_memsz;
    }
    exe_begin = lo;
    exe_end = hi;
    return 1;
}

__attribute__((constructor)) static void open_trace(void)
{
    const char* path = getenv("VANTREL_CLOCKTRACE");
    if (path && *path)
        out_fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    dl_iterate_phdr(find_executable, NULL);
    /* Children of the program (none today) should not write into the same file. */
    unsetenv("LD_PRELOAD");
}

#define REAL(name) \
    static __typeof__(name)* real_##name; \
    if (!real_##name) \
        real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

int timerfd_create(int clockid, int flags)
{
    REAL(timerfd_create);
    int fd = real_timerfd_create(clockid, flags);
    if (fd >= 0) {
        set_kind(fd, FD_TIMER);
        record("create\t%lld\t%d\t%d\n", now_ns(), fd, __atomic_fetch_add(&timers_created, 1, __ATOMIC_RELAXED));
    }
    return fd;
}

int timerfd_settime(int fd, int flags, const struct itimerspec* new_value, struct itimerspec* old_value)
{
    REAL(timerfd_settime);
    int r = real_timerfd_settime(fd, flags, new_value, old_value);
    if (r == 0 && new_value) {
        long long value = new_value->it_value.tv_sec * 1000000000LL + new_value->it_value.tv_nsec;
        long long interval = new_value->it_interval.tv_sec * 1000000000LL + new_value->it_interval.tv_nsec;
        record("arm\t%lld\t%d\t%lld\t%lld\n", now_ns(), fd, value, interval);
    }
    return r;
}

ssize_t read(int fd, void* buf, size_t count)
{
    REAL(read);
    ssize_t r = real_read(fd, buf, count);
    int kind = kind_of(fd);
    if (kind == FD_TIMER && r == (ssize_t)sizeof(uint64_t)) {
        uint64_t n;
        memcpy(&n, buf, sizeof n);
        record("tick\t%lld\t%d\t%llu\n", now_ns(), fd, (unsigned long long)n);
    } else if (kind == FD_X && r > 0) {
        record("xin\t%lld\t%zd\t%ld\n", now_ns(), r, tid());
    }
    return r;
}

ssize_t recv(int fd, void* buf, size_t len, int flags)
{
    REAL(recv);
    ssize_t r = real_recv(fd, buf, len, flags);
    if (r > 0 && kind_of(fd) == FD_X)
        record("xin\t%lld\t%zd\t%ld\n", now_ns(), r, tid());
    return r;
}

ssize_t recvmsg(int fd, struct msghdr* msg, int flags)
{
    REAL(recvmsg);
    ssize_t r = real_recvmsg(fd, msg, flags);
    if (r > 0 && kind_of(fd) == FD_X)
        record("xin\t%lld\t%zd\t%ld\n", now_ns(), r, tid());
    return r;
}

ssize_t write(int fd, const void* buf, size_t count)
{
    REAL(write);
    ssize_t r = real_write(fd, buf, count);
    if (r > 0 && kind_of(fd) == FD_X)
        record("xout\t%lld\t%zd\t%ld\n", now_ns(), r, tid());
    return r;
}

ssize_t writev(int fd, const struct iovec* iov, int iovcnt)
{
    REAL(writev);
    ssize_t r = real_writev(fd, iov, iovcnt);
    if (r > 0 && kind_of(fd) == FD_X)
        record("xout\t%lld\t%zd\t%ld\n", now_ns(), r, tid());
    return r;
}

ssize_t sendmsg(int fd, const struct msghdr* msg, int flags)
{
    REAL(sendmsg);
    ssize_t r = real_sendmsg(fd, msg, flags);
    if (r > 0 && kind_of(fd) == FD_X)
        record("xout\t%lld\t%zd\t%ld\n", now_ns(), r, tid());
    return r;
}

/* The X connection is the Unix socket connected to /tmp/.X11-unix/X<n>, abstract or not. */
int connect(int fd, const struct sockaddr* addr, socklen_t len)
{
    REAL(connect);
    int r = real_connect(fd, addr, len);
    if ((r == 0 || errno == EINPROGRESS) && addr && addr->sa_family == AF_UNIX) {
        const struct sockaddr_un* un = (const struct sockaddr_un*)addr;
        size_t n = len > offsetof(struct sockaddr_un, sun_path) ? len - offsetof(struct sockaddr_un, sun_path) : 0;
        const char* path = un->sun_path;
        if (n > 0 && path[0] == 0) {
            ++path;
            --n;
        }
        static const char x_socket[] = "/tmp/.X11-unix/X";
        if (n >= sizeof x_socket - 1 && memcmp(path, x_socket, sizeof x_socket - 1) == 0)
            set_kind(fd, FD_X);
    }
    return r;
}

int close(int fd)
{
    REAL(close);
    set_kind(fd, 0);
    return real_close(fd);
}

int fsync(int fd)
{
    REAL(fsync);
    int r = real_fsync(fd);
    record("fsync\t%lld\t%d\n", now_ns(), fd);
    return r;
}

int fdatasync(int fd)
{
    REAL(fdatasync);
    int r = real_fdatasync(fd);
    record("fsync\t%lld\t%d\n", now_ns(), fd);
    return r;
}

/* std::chrono::steady_clock::now(): Qt calls it too, so only calls from the executable count.
 * The record's time is the clock's own reading, the moment the played system took. */
long long _ZNSt6chrono3_V212steady_clock3nowEv(void)
{
    static long long (*real_now)(void);
    if (!real_now)
        real_now = (long long (*)(void))dlsym(RTLD_NEXT, "_ZNSt6chrono3_V212steady_clock3nowEv");
    long long t = real_now();
    uintptr_t caller = (uintptr_t)__builtin_return_address(0);
    if (caller >= exe_begin && caller < exe_end)
        record("clock\t%lld\t%ld\n", t, tid());
    return t;
}
