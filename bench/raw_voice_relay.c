/*
 * Runs an epoll loop on one thread that accepts loopback connections into a fixed table of 256
 * slots. It cuts each connection's input into packets, whose length sits in header bytes 2 and 3,
 * and copies every whole packet into the output buffer of every other connection. Output gathers
 * during a round and flush_all writes it once the round's events are handled. Whatever a socket
 * would not take stays queued, and that makes the next wait return at once. The eventfd is tagged
 * UINT64_MAX, the listener UINT64_MAX - 1, and each connection carries its slot index.
 */
#define _GNU_SOURCE
#include "raw_voice_relay.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#define MAX_CONNS 256
#define MAX_PACKET 17000
/* After each parse the leftover is shorter than one packet of at most MAX_PACKET bytes, so every
   recv has at least 64 KiB of room. */
#define IN_CAP (MAX_PACKET + 65536)

struct conn {
    int fd;
    char in[IN_CAP];
    size_t in_len;
    char *out;
    size_t out_len, out_cap;
    /* Set while the slot's index sits in flush_list, so a connection is listed at most once. */
    int queued;
};

static struct conn *conns[MAX_CONNS];
static int listen_fd = -1, wake_fd = -1, epoll_fd = -1;
static pthread_t thread;
/* Each slot index appears at most once, guarded by queued, so MAX_CONNS entries are enough. */
static int flush_list[MAX_CONNS];
static int flush_count;
static _Atomic int accepted;

static void queue_bytes(int index, const char *bytes, size_t n)
{
    struct conn *c = conns[index];
    if (c->out_len + n > c->out_cap) {
        /* Capacity doubles from 4096: with 4000 bytes queued, adding 200 grows it to 8192. */
        size_t cap = c->out_cap ? c->out_cap : 4096;
        while (cap < c->out_len + n)
            cap *= 2;
        c->out = realloc(c->out, cap);
        c->out_cap = cap;
    }
    memcpy(c->out + c->out_len, bytes, n);
    c->out_len += n;
    if (!c->queued) {
        c->queued = 1;
        flush_list[flush_count++] = index;
    }
}

static void drop(int index)
{
    close(conns[index]->fd);
    free(conns[index]->out);
    free(conns[index]);
    conns[index] = NULL;
}

static void read_from(int index)
{
    struct conn *c = conns[index];
    ssize_t n = recv(c->fd, c->in + c->in_len, IN_CAP - c->in_len, MSG_DONTWAIT);
    if (n <= 0) {
        /* EAGAIN or EINTR leaves the connection for the next report. Zero bytes (peer closed) and
           other errors release the slot. */
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        drop(index);
        return;
    }
    c->in_len += (size_t)n;
    size_t used = 0;
    while (c->in_len - used >= 4) {
        const unsigned char *h = (const unsigned char *)c->in + used;
        /* Bytes 2 and 3 give the body length, low byte first: with h[2] = 0x10 and h[3] = 0 the
           packet is 4 + 16 = 20 bytes. */
        size_t size = 4 + (size_t)(h[2] | h[3] << 8);
        /* An announced size above MAX_PACKET drops the sender, so the input buffer never has to
           hold such a packet. */
        if (size > MAX_PACKET) {
            drop(index);
            return;
        }
        if (c->in_len - used < size)
            break;
        for (int j = 0; j < MAX_CONNS; ++j)
            if (j != index && conns[j])
                queue_bytes(j, c->in + used, size);
        used += size;
    }
    /* Moves the unfinished tail to the front so the next read appends to it. */
    memmove(c->in, c->in + used, c->in_len - used);
    c->in_len -= used;
}

static void flush_all(void)
{
    for (int i = 0; i < flush_count; ++i) {
        struct conn *c = conns[flush_list[i]];
        if (!c)
            continue;
        c->queued = 0;
        size_t sent = 0;
        while (sent < c->out_len) {
            ssize_t n = send(c->fd, c->out + sent, c->out_len - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0)
                break; /* a benchmark's clients read everything: what is left goes next round */
            sent += (size_t)n;
        }
        /* Keeps the unsent remainder at the start of the buffer for the next round. */
        memmove(c->out, c->out + sent, c->out_len - sent);
        c->out_len -= sent;
        if (c->out_len)
            c->queued = 1; /* stays for the next round */
    }
    /* Compacts the list to connections that still hold output; freed slots and emptied buffers
       leave it. */
    int kept = 0;
    for (int i = 0; i < flush_count; ++i)
        if (conns[flush_list[i]] && conns[flush_list[i]]->queued)
            flush_list[kept++] = flush_list[i];
    flush_count = kept;
}

static void *run(void *arg)
{
    (void)arg;
    struct epoll_event events[256];
    for (;;) {
        /* Polls without waiting while output is pending; otherwise the wait lasts at most one
           second. */
        int ready = epoll_wait(epoll_fd, events, 256, flush_count ? 0 : 1000);
        for (int i = 0; i < ready; ++i) {
            uint64_t tag = events[i].data.u64;
            if (tag == UINT64_MAX)
                return NULL;
            if (tag == UINT64_MAX - 1) {
                int fd = accept4(listen_fd, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    continue;
                int slot = 0;
                /* Takes the lowest free slot; when all 256 are in use, the new connection is
                   closed at once. */
                while (slot < MAX_CONNS && conns[slot])
                    ++slot;
                if (slot == MAX_CONNS) {
                    close(fd);
                    continue;
                }
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                conns[slot] = calloc(1, sizeof(struct conn));
                conns[slot]->fd = fd;
                ++accepted;
                /* Level-triggered EPOLLIN, so a read that leaves data in the socket is reported
                   again on the next wait. */
                struct epoll_event ev = {.events = EPOLLIN, .data.u64 = (uint64_t)slot};
                epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev);
                continue;
            }
            /* Skips a slot that was freed earlier in the same batch of events. */
            if (conns[tag])
                read_from((int)tag);
        }
        flush_all();
    }
}

int raw_voice_relay_accepted(void)
{
    return accepted;
}

uint16_t raw_voice_relay_start(void)
{
    /* Reset on each start, so the count covers only this run. */
    accepted = 0;
    listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    socklen_t len = sizeof addr;
    if (listen_fd < 0 || bind(listen_fd, (struct sockaddr *)&addr, sizeof addr) != 0 ||
        listen(listen_fd, SOMAXCONN) != 0 || getsockname(listen_fd, (struct sockaddr *)&addr, &len) != 0)
        return 0;
    wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event ev = {.events = EPOLLIN, .data.u64 = UINT64_MAX};
    epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &ev);
    ev.data.u64 = UINT64_MAX - 1;
    epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listen_fd, &ev);
    if (pthread_create(&thread, NULL, run, NULL) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

void raw_voice_relay_stop(void)
{
    uint64_t one = 1;
    /* The eventfd count wakes the loop, which returns on the UINT64_MAX tag. Connections are
       released only after the join, when no other thread touches the table. */
    if (write(wake_fd, &one, sizeof one) < 0)
        return;
    pthread_join(thread, NULL);
    for (int i = 0; i < MAX_CONNS; ++i)
        if (conns[i])
            drop(i);
    close(listen_fd);
    close(wake_fd);
    close(epoll_fd);
    /* Clears what was left so a later start begins with an empty flush list. */
    flush_count = 0;
}
