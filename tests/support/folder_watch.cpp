/*
 * Turns the raw inotify queue of one folder into short texts that a test can compare; Events
 * empties that queue, so a second call returns only what happened after the first.
 */
#include "tests/support/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testsupport {
namespace {

// A mask gets the name of the first bit that matches; an event without a name here, such as a
// close, appears as its number.
std::string MaskName(std::uint32_t mask) {
    if (mask & IN_CREATE) return "CREATE";
    if (mask & IN_OPEN) return "OPEN";
    if (mask & IN_ACCESS) return "ACCESS";
    if (mask & IN_MODIFY) return "MODIFY";
    if (mask & IN_ATTRIB) return "ATTRIB";
    return "EVENT " + std::to_string(mask);
}

}  // namespace

FolderWatch::FolderWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, path.c_str(), IN_ALL_EVENTS) < 0) {
        const int error = errno;
        // A destructor does not run for a constructor that throws, so the descriptor is closed
        // here, after errno was saved.
        if (fd_ >= 0) close(fd_);
        throw std::runtime_error("inotify: " + std::string(std::strerror(error)));
    }
}

FolderWatch::~FolderWatch() {
    close(fd_);
}

std::vector<std::string> FolderWatch::Events() const {
    std::vector<std::string> events;
    alignas(inotify_event) std::array<char, 4096> buffer{};
    ssize_t got;
    while ((got = read(fd_, buffer.data(), buffer.size())) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            std::string text = MaskName(event->mask);
            if (event->len > 0) text += std::string(" ") + event->name;
            events.push_back(text);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return events;
}

}  // namespace testsupport
