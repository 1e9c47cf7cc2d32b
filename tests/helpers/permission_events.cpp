/*
 * Lets a test decide, through a callback, whether each watched file access goes ahead. The
 * constructor marks the files and then starts a thread that reads events, asks the callback and
 * writes the verdict back to the kernel. The accessing process stays blocked until that verdict.
 */
#include "helpers/permission_events.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quelby::testing {

PermissionEvents::PermissionEvents(
    const std::vector<std::pair<std::filesystem::path, std::uint64_t>>& watched, Answer answer)
    : answer_(std::move(answer)) {
    group_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
    if (group_ < 0) {
        reason_ =
            std::string("fanotify permission events are not allowed here: ") + std::strerror(errno);
        return;
    }
    for (const auto& [file, mask] : watched) {
        if (fanotify_mark(group_, FAN_MARK_ADD, mask, AT_FDCWD, file.c_str()) != 0) {
            reason_ = "fanotify can't watch " + file.string() + ": " + std::strerror(errno);
            return;
        }
    }
    listener_ = std::thread([this] { listen(); });
}

PermissionEvents::~PermissionEvents() {
    stop();
    if (group_ >= 0) close(group_);
}

// May be called again, but not from the answer function, as a thread can't join itself.
void PermissionEvents::stop() {
    stop_ = true;
    if (listener_.joinable()) listener_.join();
}

void PermissionEvents::listen() {
    alignas(fanotify_event_metadata) char buffer[4096];
    while (!stop_) {
        pollfd ready{group_, POLLIN, 0};
        // The 20 ms timeout lets the loop notice `stop_` when no event comes.
        if (poll(&ready, 1, 20) <= 0) continue;
        const ssize_t got = read(group_, buffer, sizeof buffer);
        if (got <= 0) continue;
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
        for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            const std::uint32_t verdict = answer_(event->mask) ? FAN_ALLOW : FAN_DENY;
            const fanotify_response response{event->fd, verdict};
            (void)!write(group_, &response, sizeof response);
            // Each event brings its own descriptor, which also identifies it in the response, so
            // it is closed only afterwards.
            if (event->fd >= 0) close(event->fd);
        }
    }
}

}  // namespace quelby::testing
