/* Times a window program from exec to its first painted page, as the X server shows it,
 * the same way for any program: it starts the command, grabs the whole screen every few
 * milliseconds and keeps a coarse picture of each grab (the mean colour of every 16x16
 * cell). Once the screen has stood still for a while, the last picture is the page as it
 * settled. Its cells that differ from the screen before the start are the window's; the
 * page counts as painted at the first grab in which at least 90% of them look as they
 * finally do. For a page that covers its view (Today, with its wallpaper), an empty
 * window, a spinner or a menu bar alone is far from that. Then the command gets SIGTERM
 * and is waited for.
 *   paint_probe [--settle SECONDS] [--timeout SECONDS] -- COMMAND [ARGS...]
 * Prints "shown_ms painted_ms cells" (exec to the first change on the screen, exec to the
 * painted page, the window's cell count), or "timeout" and exits 1.
 * Runs on DISPLAY (a virtual display in the benchmark). */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { CELL = 16, TOLERANCE = 10, MAX_FRAMES = 4096 };

typedef struct {
    double t;              /* seconds since exec */
    unsigned char* cells;  /* rgb per cell */
} Frame;

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void grab(Display* dpy, Window root, int w, int h, int cols, int rows, unsigned char* out) {
    XImage* img = XGetImage(dpy, root, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!img) return;
    for (int cy = 0; cy < rows; ++cy)
        for (int cx = 0; cx < cols; ++cx) {
            unsigned long r = 0, g = 0, b = 0, n = 0;
            for (int y = cy * CELL; y < (cy + 1) * CELL && y < h; y += 2)
                for (int x = cx * CELL; x < (cx + 1) * CELL && x < w; x += 2) {
                    unsigned long p = XGetPixel(img, x, y);
                    r += (p >> 16) & 255;
                    g += (p >> 8) & 255;
                    b += p & 255;
                    ++n;
                }
            unsigned char* c = out + 3 * (cy * cols + cx);
            c[0] = (unsigned char)(r / n);
            c[1] = (unsigned char)(g / n);
            c[2] = (unsigned char)(b / n);
        }
    XDestroyImage(img);
}

static int cell_same(const unsigned char* a, const unsigned char* b) {
    for (int i = 0; i < 3; ++i)
        if (abs((int)a[i] - (int)b[i]) > TOLERANCE) return 0;
    return 1;
}

static int same(const unsigned char* a, const unsigned char* b, int n) {
    for (int i = 0; i < n; ++i)
        if (!cell_same(a + 3 * i, b + 3 * i)) return 0;
    return 1;
}

int main(int argc, char** argv) {
    double settle = 2.0, timeout = 60.0;
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        if (!strcmp(argv[i], "--settle") && i + 1 < argc) settle = atof(argv[++i]);
        else if (!strcmp(argv[i], "--timeout") && i + 1 < argc) timeout = atof(argv[++i]);
    }
    if (i + 1 >= argc) {
        fprintf(stderr, "usage: paint_probe [--settle S] [--timeout S] -- COMMAND [ARGS...]\n");
        return 2;
    }
    char** command = argv + i + 1;
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "paint_probe: no display\n");
        return 2;
    }
    Window root = DefaultRootWindow(dpy);
    int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
    int cols = (w + CELL - 1) / CELL, rows = (h + CELL - 1) / CELL, n = cols * rows;

    unsigned char* before = calloc((size_t)n, 3);
    grab(dpy, root, w, h, cols, rows, before);

    double t0 = now();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    Frame* frames = calloc(MAX_FRAMES, sizeof(Frame));
    int count = 0;
    double last_change = 0;
    unsigned char* current = malloc((size_t)n * 3);
    int ok = 0;
    for (;;) {
        double t = now() - t0;
        grab(dpy, root, w, h, cols, rows, current);
        const unsigned char* previous = count ? frames[count - 1].cells : before;
        if (!same(current, previous, n) && count < MAX_FRAMES) {
            frames[count].t = t;
            frames[count].cells = malloc((size_t)n * 3);
            memcpy(frames[count].cells, current, (size_t)n * 3);
            ++count;
            last_change = t;
        }
        if (count > 0 && t - last_change >= settle) {
            ok = 1;
            break;
        }
        if (t > timeout) break;
        struct timespec pause = {0, 5 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
    if (!ok) {
        printf("timeout\n");
        return 1;
    }
    const unsigned char* final = frames[count - 1].cells;
    int page = 0;
    for (int c = 0; c < n; ++c) page += !cell_same(final + 3 * c, before + 3 * c);
    double painted = frames[count - 1].t;
    for (int f = 0; f < count; ++f) {
        int like = 0;
        for (int c = 0; c < n; ++c)
            if (!cell_same(final + 3 * c, before + 3 * c) && cell_same(frames[f].cells + 3 * c, final + 3 * c)) ++like;
        if (like * 10 >= page * 9) {
            painted = frames[f].t;
            break;
        }
    }
    printf("%.0f %.0f %d\n", frames[0].t * 1000, painted * 1000, page);
    return 0;
}
