#pragma once

#include <set>
#include <string>

namespace dravon
{

// Which network interfaces lost their link while a scan ran. Made as the scan starts, it notes
// the interfaces whose link is up (administratively up and with a carrier), and those of them
// that hold an IPv4 address; a netlink socket then hears every change of a link, so a link that
// went down and came back before anyone looked is seen too. One that was down when the watch
// began does not count: an unplugged port is no news of this scan.
class LinkWatch
{
public:
    LinkWatch();
    ~LinkWatch();
    LinkWatch(const LinkWatch&) = delete;
    LinkWatch& operator=(const LinkWatch&) = delete;

    // Of the interfaces that were up when the watch began, by name: those that went down (or
    // away) since the last call, whether or not they came back since.
    std::set<std::string> takeDowns();
    // Of those interfaces, the ones that were down at the last call of takeDowns.
    const std::set<std::string>& downNow() const { return m_downNow; }
    // The interfaces that were up and held an IPv4 address when the watch began.
    const std::set<std::string>& addressed() const { return m_addressed; }

private:
    void noteChanges();
    void noteCurrentState();
    void note(const std::string& name, bool up);

    int m_socket = -1;
    std::set<std::string> m_upAtStart;
    std::set<std::string> m_addressed;
    std::set<std::string> m_downNow;
    std::set<std::string> m_wentDown; // since the last takeDowns
};

} // namespace dravon
