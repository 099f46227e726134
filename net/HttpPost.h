// HttpPost: one HTTP(S) POST on a transfer handle of its own, for a caller that sends a ready
// body with header lines of its own and takes the answer as it comes (the analytics upload).
// Send posts the body exactly as given (no field name, no encoding) with its exact length, adds
// the header lines in the given order beside the transfer library's own, bounds the whole request
// (connection included) by one time limit without using signals, follows no redirect, speaks
// only HTTP and HTTPS, and for HTTPS verifies the certificate and the host name (with the
// deployment profile's CA bundle when it names one). The answer's body and headers are collected
// whole. The result says whether a handle could be created and whether a response arrived, with
// its status, body and headers, or else the transport's error text. Nothing throws: a collector
// that cannot store a piece (the heap is exhausted) fails the transfer instead.
// TransferLibrary::Init must have run. Any thread; each call has its own handle.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace telvane {

class HttpPost {
 public:
  struct Result {
    bool handleCreated = false;
    bool responded = false;  // a status line arrived
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // name to value, blanks trimmed
    std::string error;                           // transport error text when no response
  };

  // headerLines: complete lines, "Name: value". timeoutMs: the limit for the whole request.
  static Result Send(const std::string& url, const std::string& body,
                     const std::vector<std::string>& headerLines, long timeoutMs);
};

}  // namespace telvane
