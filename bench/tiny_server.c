/* The floor for the page benchmarks: an HTTP/1.1 server on loopback that answers every
 * request with one fixed response, kept alive, from one thread. Whatever the machine's
 * load does to a measurement, it does to this server in the same run, so a page's time
 * is reported as a ratio to it.
 *
 *   tiny_server <port>       serves until killed; prints "ready" once it listens
 *
 * A request is taken to end at its blank line (GET requests carry no body). */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#define MAX_EVENTS 64
#define BUFFER 16384

static const char RESPONSE[] =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 2\r\n"
    "Connection: keep-alive\r\n"
    "\r\n"
    "ok";

/* Connections are read without waiting and written with waiting, so a full send
 * buffer only slows an answer down. Per connection, how much of "\r\n\r\n" its last
 * read ended with, so a request end split across two reads is still found. */
static int matched[65536];

static int count_requests(int fd, const char *data, ssize_t n) {
    static const char END[] = "\r\n\r\n";
    int requests = 0;
    int m = fd < 65536 ? matched[fd] : 0;
    for (ssize_t i = 0; i < n; ++i) {
        if (data[i] == END[m]) {
            if (++m == 4) {
                ++requests;
                m = 0;
            }
        } else {
            m = data[i] == END[0] ? 1 : 0;
        }
    }
    if (fd < 65536) matched[fd] = m;
    return requests;
}

static int answer(int fd, int requests) {
    static char out[sizeof RESPONSE * 64];
    while (requests > 0) {
        int batch = requests > 64 ? 64 : requests;
        size_t len = 0;
        for (int i = 0; i < batch; ++i) {
            memcpy(out + len, RESPONSE, sizeof RESPONSE - 1);
            len += sizeof RESPONSE - 1;
        }
        size_t sent = 0;
        while (sent < len) {
            ssize_t w = send(fd, out + sent, len - sent, MSG_NOSIGNAL);
            if (w < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            sent += (size_t)w;
        }
        requests -= batch;
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: tiny_server <port>\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons((unsigned short)atoi(argv[1]));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, (struct sockaddr *)&addr, sizeof addr) != 0 || listen(listener, 512) != 0) {
        perror("tiny_server");
        return 1;
    }
    int ep = epoll_create1(0);
    struct epoll_event ev = {.events = EPOLLIN, .data.fd = listener};
    epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
    printf("ready\n");
    fflush(stdout);

    struct epoll_event events[MAX_EVENTS];
    static char buf[BUFFER];
    for (;;) {
        int n = epoll_wait(ep, events, MAX_EVENTS, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            perror("epoll_wait");
            return 1;
        }
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == listener) {
                int c;
                while ((c = accept4(listener, NULL, NULL, 0)) >= 0) {
                    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                    if (c < 65536) matched[c] = 0;
                    struct epoll_event cev = {.events = EPOLLIN, .data.fd = c};
                    epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
                }
                continue;
            }
            for (;;) {
                ssize_t r = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (r > 0) {
                    if (answer(fd, count_requests(fd, buf, r)) != 0) {
                        close(fd);
                        break;
                    }
                    continue;
                }
                if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                if (r < 0 && errno == EINTR) continue;
                close(fd); /* closed by the client, or failed */
                break;
            }
        }
    }
}
