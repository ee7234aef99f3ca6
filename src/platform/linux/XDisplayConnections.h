#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace nookery {

// Which local X displays processes are clients of, as the kernel knows their Unix sockets: a socket whose peer is
// an X server's socket ("/tmp/.X11-unix/X<n>", in the file system or the abstract namespace) connects its process
// to display ":<n>". What a process's environment names is only where it would open windows by default; its
// connections are where it does.
class XDisplayConnections {
public:
    // The kernel's table of Unix sockets as it is now (sock_diag); empty when the kernel does not tell.
    static XDisplayConnections now();

    // The displays (":<n>") the open sockets of a process ("<proc>/<pid>") are connected to.
    std::set<std::string> displaysOf(const std::filesystem::path& processFolder) const;

    // A socket's display by the name its peer is bound to; empty when that is not an X server's socket.
    static std::string displayOfServerSocket(const std::string& boundName);

    // ":1.0", "unix:1" -> ":1": a local display by the form the connections name; empty for a display reached
    // over the network ("host:1"), which no local socket names.
    static std::string localDisplay(const std::string& display);

private:
    std::map<std::uint64_t, std::string> displayOfSocket_;  // by the client socket's inode
};

}  // namespace nookery
