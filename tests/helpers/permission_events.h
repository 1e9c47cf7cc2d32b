#pragma once
// Holds each open or read of chosen files until the test has answered it
// (fanotify permission events), so that a test can act at an exact moment of
// a body's file access: pull a card, change a file. Needs CAP_SYS_ADMIN;
// where the machine refuses, `unavailable` says why and the test skips.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quelby::testing {

class PermissionEvents {
  public:
    // Runs on the listener thread for each event, given its mask
    // (FAN_OPEN_PERM, FAN_ACCESS_PERM); true lets the access go on, false
    // refuses it.
    using Answer = std::function<bool(std::uint64_t mask)>;

    // Watches each file for the permission events of its mask.
    PermissionEvents(const std::vector<std::pair<std::filesystem::path, std::uint64_t>>& watched,
                     Answer answer);
    ~PermissionEvents();
    PermissionEvents(const PermissionEvents&) = delete;
    PermissionEvents& operator=(const PermissionEvents&) = delete;

    // Why nothing is watched; empty when the files are.
    const std::string& unavailable() const { return reason_; }
    // Answers no more events; the destructor does it too.
    void stop();

  private:
    void listen();

    Answer answer_;
    int group_ = -1;
    std::string reason_;
    std::atomic<bool> stop_ = false;
    std::thread listener_;
};

}  // namespace quelby::testing
