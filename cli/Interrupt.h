#pragma once

#include <functional>

namespace dravon::cli
{

// Ctrl-C and SIGTERM end the command the orderly way: the running scan is stopped, a waiting
// request is given up, every worker ends and the program leaves through main(), so nothing
// runs after the objects it needs are gone.
class Interrupt
{
public:
    // Catches SIGINT and SIGTERM from now on; the handler runs on the user-interface thread.
    static void install();
    // What the current command does when interrupted; empty: nothing but remember it.
    static void setHandler(std::function<void()> handler);
    // 0 while no signal came, else the exit code it asks for (130 for SIGINT, 143 for SIGTERM).
    static int exitCode();
};

} // namespace dravon::cli
