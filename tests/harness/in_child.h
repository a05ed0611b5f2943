// Runs a piece of a test in a child process: for what may hang (an alarm ends the child after
// ten seconds) or must run as another user.
#pragma once

#include <functional>

// The wait status of a child that runs `body` and exits with what it returns.
int status_of_child(const std::function<int()>& body);
