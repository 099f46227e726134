#include "tools/package_server/FileEndpoint.h"

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

#include "tools/package_server/ByteRange.h"

namespace telvane {

namespace {

constexpr std::int64_t kPiece = 64 * 1024;

// The open file and the fault state of one answer; lives as long as the content provider.
struct Delivery {
  int fd = -1;
  std::int64_t file_offset = 0;  // where the body starts in the file
  std::int64_t length = 0;       // bytes of the file the body is taken from
  std::int64_t send_limit = 0;   // body bytes that will be sent at most
  std::optional<std::uint64_t> request;  // the request log's entry, for the byte count
  Fault fault;
  bool stalled = false;
  std::string small;  // a file shorter than a piece that an endless body repeats
  ~Delivery() {
    if (fd >= 0) ::close(fd);
  }
};

// Sends the body piece at `pos` under the answer's faults; false ends the answer.
bool SendPiece(ServerContext& context, Delivery& d, std::int64_t pos, httplib::DataSink& sink) {
  if (d.fault.close_after >= 0 && pos >= d.fault.close_after) return false;
  if (d.fault.stall_after >= 0 && pos >= d.fault.stall_after && !d.stalled) {
    d.stalled = true;
    if (!context.WaitInStall(std::chrono::milliseconds(d.fault.stall_ms), d.fault.plan))
      return false;
  }
  // Declared longer than the real body: the real body ends, then the connection.
  if (pos >= d.send_limit) return false;
  if (d.fault.pace_ms > 0 && pos > 0 && !context.Wait(std::chrono::milliseconds(d.fault.pace_ms))) {
    return false;
  }
  std::int64_t n = std::min(kPiece, d.send_limit - pos);
  if (d.fault.close_after > pos) n = std::min(n, d.fault.close_after - pos);
  if (!d.stalled && d.fault.stall_after > pos) n = std::min(n, d.fault.stall_after - pos);
  // The shared link: the piece waits for its turn among every answer's pieces.
  if (!context.WaitUntil(context.bandwidth().Reserve(n))) return false;
  char buffer[kPiece];
  if (d.length <= 0) {
    std::fill(buffer, buffer + n, '\0');  // an endless body of an empty file
  }
  // An endless body takes the file's bytes from the start again at its end, so a piece may hold
  // a small file many times: it is read once and copied.
  if (d.fault.endless && d.length > 0 && d.length < kPiece) {
    if (d.small.empty()) {
      d.small.resize(static_cast<std::size_t>(d.length));
      if (::pread(d.fd, d.small.data(), d.small.size(), d.file_offset) != d.length) return false;
    }
    for (std::int64_t filled = 0; filled < n;) {
      const std::int64_t at = (pos + filled) % d.length;
      const std::int64_t want = std::min(n - filled, d.length - at);
      std::memcpy(buffer + filled, d.small.data() + at, static_cast<std::size_t>(want));
      filled += want;
    }
  }
  for (std::int64_t filled = d.small.empty() ? 0 : n; filled < n && d.length > 0;) {
    const std::int64_t at = (pos + filled) % d.length;
    const std::int64_t want = std::min(n - filled, d.length - at);
    const ssize_t got =
        ::pread(d.fd, buffer + filled, static_cast<std::size_t>(want), d.file_offset + at);
    if (got <= 0) return false;
    filled += got;
  }
  // Counted before it goes out, so a client that has the bytes always finds them in the log; a
  // piece the connection no longer takes still counts (the figure is an upper bound).
  if (d.request) context.log().AddBytes(*d.request, n);
  return sink.write(buffer, static_cast<std::size_t>(n));
}

}  // namespace

std::optional<std::string> FileEndpoint::Resolve(const std::filesystem::path& root,
                                                 const std::string& request_path) {
  if (request_path.empty() || request_path[0] != '/') return std::nullopt;
  if (request_path.find('\0') != std::string::npos) return std::nullopt;
  const std::filesystem::path relative(request_path.substr(1));
  for (const auto& part : relative) {
    if (part == "..") return std::nullopt;
  }
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  const std::filesystem::path target = std::filesystem::weakly_canonical(base / relative, ec);
  if (ec) return std::nullopt;
  // The resolved file must still lie inside the folder (a link may point elsewhere).
  auto [base_end, unused] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  (void)unused;
  if (base_end != base.end()) return std::nullopt;
  if (!std::filesystem::is_regular_file(target, ec)) return std::nullopt;
  return target.string();
}

void FileEndpoint::Register(httplib::Server& server) {
  server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    // Ranges are answered here, not by the HTTP library, so that faults can bend them.
    const std::string range_header = req.get_header_value("Range");
    const_cast<httplib::Request&>(req).ranges.clear();
    const std::optional<std::string> file = Resolve(context_.root(), req.path);
    int fd = file ? ::open(file->c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
      res.status = 404;
      res.set_content("404 Not Found: " + req.path + "\n", "text/plain");
      return;
    }
    auto delivery = std::make_shared<Delivery>();
    delivery->fd = fd;
    delivery->request = ServerContext::CurrentRequest();
    const std::int64_t size = ::lseek(fd, 0, SEEK_END);
    if (ServerContext::CurrentFault()) delivery->fault = *ServerContext::CurrentFault();
    const Fault& fault = delivery->fault;

    const ByteRange range = ByteRange::Parse(range_header, size);

    std::int64_t length = size;
    res.status = 200;
    if (range.present && !fault.ignore_range && !fault.endless) {
      if (!range.satisfiable) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
      }
      res.status = 206;
      delivery->file_offset = range.first;
      length = range.last - range.first + 1;
      res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                          std::to_string(range.last) + "/" + std::to_string(size));
    }
    res.set_header("Accept-Ranges", "bytes");
    delivery->length = length;
    const std::int64_t declared = fault.content_length >= 0 ? fault.content_length : length;
    if (fault.endless) {
      // The file over and over: as long as declared, else without end.
      delivery->send_limit = fault.content_length >= 0 ? fault.content_length
                                                       : std::numeric_limits<std::int64_t>::max();
    } else {
      delivery->send_limit = std::min(declared, length);
    }
    if (declared == 0) {
      res.set_content("", "application/octet-stream");
      return;
    }

    auto provide = [this, delivery](std::size_t offset, httplib::DataSink& sink) {
      return SendPiece(context_, *delivery, static_cast<std::int64_t>(offset), sink);
    };
    if (fault.endless && fault.content_length < 0) {
      res.set_chunked_content_provider("application/octet-stream", provide);
    } else {
      res.set_content_provider(static_cast<std::size_t>(declared), "application/octet-stream",
                               [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return provide(offset, sink);
                               });
    }
  });
}

}  // namespace telvane
