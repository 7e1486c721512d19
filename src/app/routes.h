// The route table of the local control server and the handlers of the local API.
#pragma once

#include <httplib.h>

namespace lumaro::app {

/// Dispatches a request that passed the guard: exact, case-sensitive paths, "/" as fallback.
void routeRequest(const httplib::Request& req, httplib::Response& res);

// Handlers, one per row of the route table.
void pageRoute(const httplib::Request& req, httplib::Response& res);
void handleState(const httplib::Request& req, httplib::Response& res);
void handlePair(const httplib::Request& req, httplib::Response& res);
void handleUnpair(const httplib::Request& req, httplib::Response& res);
void handleGalleries(const httplib::Request& req, httplib::Response& res);
void handlePick(const httplib::Request& req, httplib::Response& res);
void handleScan(const httplib::Request& req, httplib::Response& res);
void handleStart(const httplib::Request& req, httplib::Response& res);
void handleCancel(const httplib::Request& req, httplib::Response& res);
void handleOpen(const httplib::Request& req, httplib::Response& res);
void handleQuit(const httplib::Request& req, httplib::Response& res);

}  // namespace lumaro::app
