/* Logs every rectangle the X server reports drawn on the root window, to see how much each played
 * system asks the server to draw: one line per rectangle, "damage t_ns server_ms x y w h", t the
 * CLOCK_MONOTONIC time its batch arrived. Runs beside the probe until it is terminated.
 *   vantrel_damagelog FILE */
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static volatile sig_atomic_t stop;

static void on_signal(int sig)
{
    (void)sig;
    stop = 1;
}

static long long now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: vantrel_damagelog FILE\n");
        return 2;
    }
    FILE* out = fopen(argv[1], "w");
    Display* dpy = XOpenDisplay(NULL);
    int event_base, error_base;
    if (!out || !dpy || !XDamageQueryExtension(dpy, &event_base, &error_base)) {
        fprintf(stderr, "vantrel_damagelog: no output file, display or DAMAGE extension\n");
        return 1;
    }
    XDamageCreate(dpy, DefaultRootWindow(dpy), XDamageReportRawRectangles);
    XFlush(dpy);
    struct sigaction sa = {0};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);
    struct pollfd pfd = {ConnectionNumber(dpy), POLLIN, 0};
    while (!stop) {
        if (!XPending(dpy) && poll(&pfd, 1, 200) <= 0)
            continue;
        long long t = now_ns();
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type != event_base + XDamageNotify)
                continue;
            const XDamageNotifyEvent* d = (const XDamageNotifyEvent*)&ev;
            fprintf(out, "damage\t%lld\t%lu\t%d\t%d\t%d\t%d\n", t, (unsigned long)d->timestamp, d->area.x, d->area.y,
                    d->area.width, d->area.height);
        }
        fflush(out);
    }
    fclose(out);
    XCloseDisplay(dpy);
    return 0;
}
