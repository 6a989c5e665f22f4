// Running an HTTP server of a test on 127.0.0.1 with a system-chosen port, on a thread of its own.
#pragma once

#include <httplib.h>

#include <thread>

namespace zumira::fakes {

// Binds the server (routes and options already set), starts its loop on `thread` and waits
// (bounded) until it runs, since a stop before that would be lost. Returns the port, or a value
// <= 0 when binding failed (then no thread is started).
int StartLoopback(httplib::Server& server, std::thread& thread);

// Stops the server and joins its thread.
void StopLoopback(httplib::Server& server, std::thread& thread);

}  // namespace zumira::fakes
