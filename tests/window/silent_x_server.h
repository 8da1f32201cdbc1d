#pragma once
// An X server that takes every connection and never answers, as a hung one would: a
// listening socket at a free display number's address (the abstract one, which Xlib tries
// first) whose connections wait in its queue. The number is claimed with the lock file an
// X server takes, so that no Xvfb of another test takes it meanwhile.

#include <string>

namespace windowtest {

class SilentXServer {
  public:
    SilentXServer();
    ~SilentXServer();
    SilentXServer(const SilentXServer&) = delete;
    SilentXServer& operator=(const SilentXServer&) = delete;

    // ":n"; empty when no display number could be had.
    const std::string& Display() const { return display_; }

  private:
    int socket_ = -1;
    std::string lock_;
    std::string display_;
};

}  // namespace windowtest
