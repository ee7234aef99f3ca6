/*
 * Takes a snapshot of the kernel's Unix socket table over netlink, keeps the sockets whose peer is
 * bound to an X server's name, and matches the open descriptors of a process against them. now()
 * builds the map once and displaysOf() only reads it, so a connection made after now() is not
 * found until a new snapshot is taken. The two sides meet on the socket's inode: the dump gives it
 * as a number, and the links in the process's "fd" folder carry it in their text. Displays come
 * out as ":<n>" from both name parsers, so their results can be compared directly.
 */
#include "platform/linux/XDisplayConnections.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace nookery {

namespace {

struct UnixSocket {
    std::string name;          // the address it is bound to, an abstract one with its leading NUL
    std::uint32_t peer = 0;    // the inode of the socket it is connected to; 0 when none
};

// Every Unix socket of this network namespace by inode, as the kernel's sock_diag dump lists them; empty when the
// kernel does not answer.
std::map<std::uint32_t, UnixSocket> unixSockets() {
    std::map<std::uint32_t, UnixSocket> sockets;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return sockets;
    struct {
        nlmsghdr header;
        unix_diag_req body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.body.sdiag_family = AF_UNIX;
    // All state bits are set, so no socket is left out for the state it is in.
    request.body.udiag_states = ~0u;
    // Name and peer are optional attributes: the kernel adds them to each message only when they
    // are asked for here.
    request.body.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
        ::close(fd);
        return sockets;
    }
    // The headers are read in place through a cast, so the buffer must have their alignment.
    alignas(nlmsghdr) char buffer[32768];
    for (bool done = false; !done;) {
        // One dump spans several datagrams, each holding several messages. A failed read ends the
        // loop, and what was gathered until then is returned.
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0) break;
        int left = static_cast<int>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            // Both types end the dump. Leaving only the inner loop would send the outer one back
            // to a recv that has nothing more to wait for.
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            const auto* message = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
            // The entry is made before its attributes are read, so a socket with neither name nor
            // peer is still listed, with an empty name and peer 0.
            UnixSocket& socket = sockets[message->udiag_ino];
            // What is left of the message after its header and the fixed part is the attribute
            // list.
            int attributesLength = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *message));
            for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(message) + 1);
                 RTA_OK(attribute, attributesLength); attribute = RTA_NEXT(attribute, attributesLength)) {
                if (attribute->rta_type == UNIX_DIAG_NAME)
                    socket.name.assign(static_cast<const char*>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute));
                else if (attribute->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t))
                    std::memcpy(&socket.peer, RTA_DATA(attribute), sizeof socket.peer);
            }
        }
    }
    ::close(fd);
    return sockets;
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string XDisplayConnections::displayOfServerSocket(const std::string& boundName) {
    std::string_view name(boundName);
    // An abstract name starts with NUL; without it the rest compares with the same prefix. "X1"
    // after the folder gives ":1", while "X" alone or "X1a" gives nothing.
    if (!name.empty() && name.front() == '\0') name.remove_prefix(1);
    constexpr std::string_view prefix = "/tmp/.X11-unix/X";
    if (!name.starts_with(prefix)) return {};
    name.remove_prefix(prefix.size());
    if (!allDigits(name)) return {};
    return ":" + std::string(name);
}

std::string XDisplayConnections::localDisplay(const std::string& display) {
    const auto colon = display.rfind(':');
    if (colon == std::string::npos) return {};
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix") return {};
    // For ":1.0" the colon is at 0 and the dot at 2, so one character, "1", is taken. Without a
    // dot the length becomes huge and substr stops at the end of the text.
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    if (!allDigits(number)) return {};
    return ":" + number;
}

XDisplayConnections XDisplayConnections::now() {
    XDisplayConnections connections;
    const auto sockets = unixSockets();
    for (const auto& [inode, socket] : sockets) {
        // The server's own end of a connection is bound to the server's name too: only the other end is a client.
        if (!socket.peer || !displayOfServerSocket(socket.name).empty()) continue;
        const auto peer = sockets.find(socket.peer);
        // A peer that the dump did not list has no name to judge by.
        if (peer == sockets.end()) continue;
        if (std::string display = displayOfServerSocket(peer->second.name); !display.empty())
            connections.displayOfSocket_.emplace(inode, std::move(display));
    }
    return connections;
}

std::set<std::string> XDisplayConnections::displaysOf(const std::filesystem::path& processFolder) const {
    std::set<std::string> displays;
    if (displayOfSocket_.empty()) return displays;
    std::error_code ec;
    // Errors go to `ec` instead of being thrown: when the folder cannot be read or the process
    // ends meanwhile, the displays found so far are returned.
    for (std::filesystem::directory_iterator it(processFolder / "fd", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(it->path(), linkError).string();
        // "socket:[<inode>]"
        if (linkError || !target.starts_with("socket:[") || target.back() != ']') continue;
        // The number starts after the 8 characters of "socket:[" and strtoull stops at the
        // bracket: "socket:[4711]" gives 4711.
        const std::uint64_t inode = std::strtoull(target.c_str() + 8, nullptr, 10);
        if (auto found = displayOfSocket_.find(inode); found != displayOfSocket_.end()) displays.insert(found->second);
    }
    return displays;
}

}  // namespace nookery
