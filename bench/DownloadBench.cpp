// Download benchmark: the in-memory downloader against curl on the same files from the same
// nginx over HTTPS on loopback. Prints wall time, throughput and peak memory of both and their
// ratios. Not a test: figures depend on the machine.
//
//   telvane-download-bench [--small-files N] [--small-mib N] [--large-mib N] [--limit N]
//                          [--chunked 0|1]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "net/DownloadManager.h"
#include "net/TransferLibrary.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NginxProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestProfile.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Settings {
  int small_files = 64;
  int small_mib = 8;
  int large_mib = 256;
  int limit = 16;
  bool chunked = true;
};

// Writes a file of pseudo-random bytes without holding it in memory.
void MakeFile(const fs::path& path, std::int64_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::ofstream out(path, std::ios::binary);
  for (std::int64_t left = size; left > 0;) {
    for (auto& word : block) word = random();
    const std::int64_t n =
        std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size() * 8));
    out.write(reinterpret_cast<const char*>(block.data()), n);
    left -= n;
  }
}

// True when `bytes` equal the file's contents (read in blocks).
bool SameAsFile(const std::vector<char>& bytes, const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  std::size_t at = 0;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (at + got > bytes.size() || std::memcmp(block.data(), bytes.data() + at, got) != 0) {
      return false;
    }
    at += got;
  }
  return at == bytes.size();
}

bool SameFiles(const fs::path& a, const fs::path& b) {
  if (fs::file_size(a) != fs::file_size(b)) return false;
  std::ifstream x(a, std::ios::binary);
  std::ifstream y(b, std::ios::binary);
  std::vector<char> bx(1 << 20), by(1 << 20);
  while (x && y) {
    x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
    y.read(by.data(), static_cast<std::streamsize>(by.size()));
    if (x.gcount() != y.gcount() ||
        std::memcmp(bx.data(), by.data(), static_cast<std::size_t>(x.gcount())) != 0)
      return false;
  }
  return true;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

long PeakRssKiB(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--small-files")
      settings.small_files = value;
    else if (name == "--small-mib")
      settings.small_mib = value;
    else if (name == "--large-mib")
      settings.large_mib = value;
    else if (name == "--limit")
      settings.limit = value;
    else if (name == "--chunked")
      settings.chunked = value != 0;
    else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      return 2;
    }
  }
  if (!telvane::test::NginxProcess::Available()) {
    std::fprintf(stderr, "nginx is not installed (%s)\n", telvane::test::NginxProcess::kExecutable);
    return 1;
  }

  telvane::test::TempDir work;
  const fs::path root = work.path() / "www";
  const fs::path curl_out = work.path() / "curl-out";
  const fs::path our_out = work.path() / "our-out";
  fs::create_directories(work.path() / "ca");
  fs::create_directories(root);
  fs::create_directories(curl_out);
  fs::create_directories(our_out);

  telvane::test::TestCertificateAuthority ca(work.path() / "ca");
  if (!ca.ok()) {
    std::fprintf(stderr, "cannot make the test CA: %s\n", ca.error().c_str());
    return 1;
  }
  // The downloader trusts exactly the test CA (read once, before the first request).
  telvane::test::TestProfile::Activate(work.path() / "profile.json", {{"ca_bundle", ca.ca_file()}});
  telvane::TransferLibrary::Init();

  std::printf("making %d x %d MiB + 1 x %d MiB in %s\n", settings.small_files, settings.small_mib,
              settings.large_mib, root.c_str());
  std::vector<std::string> names;
  std::vector<std::int64_t> sizes;
  for (int i = 0; i < settings.small_files; ++i) {
    names.push_back("file" + std::to_string(i) + ".7z");
    sizes.push_back(static_cast<std::int64_t>(settings.small_mib) << 20);
  }
  names.push_back("large.7z");
  sizes.push_back(static_cast<std::int64_t>(settings.large_mib) << 20);
  std::int64_t total = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    MakeFile(root / names[i], sizes[i], i + 1);
    total += sizes[i];
  }

  telvane::test::NginxProcess nginx(root, ca.cert_file(), ca.key_file(), 2);
  if (!nginx.ok()) {
    std::fprintf(stderr, "nginx did not start: %s\n", nginx.error().c_str());
    return 1;
  }
  std::printf("nginx on %s (2 workers), TLS, loopback\n", nginx.url().c_str());

  // Warm the page cache so neither run pays for the first read from disk.
  for (const std::string& name : names) {
    std::ifstream in(root / name, std::ios::binary);
    std::vector<char> block(1 << 20);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }

  // curl first: a child started with posix_spawn shares our memory until it runs curl, so
  // its peak RSS would include ours if we went first.
  // curl: same files, same server, 16 at once, written to disk.
  std::vector<std::string> command = {
      "curl",         "--parallel", "--parallel-max", std::to_string(settings.limit),
      "--cacert",     ca.ca_file(), "--silent",       "--no-progress-meter",
      "--show-error", "--fail"};
  for (const std::string& name : names) {
    command.push_back("-o");
    command.push_back((curl_out / name).string());
    command.push_back(nginx.url("/" + name));
  }
  const auto curl_start = Clock::now();
  const int curl_rc = telvane::test::ChildProcess::Run(command, nullptr, true);
  const double curl_seconds = Seconds(Clock::now() - curl_start);
  const long curl_rss = PeakRssKiB(RUSAGE_CHILDREN);
  bool curl_ok = curl_rc == 0;
  for (const std::string& name : names) {
    curl_ok = curl_ok && fs::exists(curl_out / name) && SameFiles(curl_out / name, root / name);
  }

  // Our downloader: into memory, then written out, as the installer does.
  std::vector<telvane::DownloadItem> items;
  for (std::size_t i = 0; i < names.size(); ++i) {
    items.push_back({nginx.url("/" + names[i]), (our_out / names[i]).string(), sizes[i], ""});
  }
  std::vector<telvane::MemoryFile> files;
  telvane::DownloadManager manager;
  manager.set_chunked(settings.chunked);
  manager.set_thread_limit(settings.limit);
  // The downloader's log lines would drown the figures: its standard output goes to /dev/null
  // for the run.
  std::fflush(stdout);
  const int saved_stdout = dup(STDOUT_FILENO);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, STDOUT_FILENO);
  const auto our_start = Clock::now();
  manager.download_all(items, files);
  const double download_seconds = Seconds(Clock::now() - our_start);
  const int written = manager.write_all(files);
  const double our_seconds = Seconds(Clock::now() - our_start);
  std::fflush(stdout);
  dup2(saved_stdout, STDOUT_FILENO);
  close(saved_stdout);
  close(null_fd);
  const long our_rss = PeakRssKiB(RUSAGE_SELF);
  bool our_ok = manager.downloaded() == total && written == static_cast<int>(names.size());
  for (std::size_t i = 0; i < files.size() && our_ok; ++i) {
    our_ok = files[i].ok && SameAsFile(files[i].data, root / names[i]);
  }
  files.clear();
  files.shrink_to_fit();

  const double mib = static_cast<double>(total) / (1 << 20);
  std::printf("\npackage: %zu files, %.0f MiB\n", names.size(), mib);
  std::printf("%-34s %9s %9s %14s %s\n", "", "wall s", "MiB/s", "peak RSS MiB", "bytes");
  std::printf("%-34s %9.2f %9.1f %14.1f %s\n", "DownloadManager (memory + write)", our_seconds,
              mib / our_seconds, our_rss / 1024.0, our_ok ? "ok" : "WRONG");
  std::printf("%-34s %9.2f %9.1f %14.1f %s\n", "curl --parallel (to files)", curl_seconds,
              mib / curl_seconds, curl_rss / 1024.0, curl_ok ? "ok" : "WRONG");
  std::printf("%-34s %9.2f %9.1f\n", "  of which download into memory", download_seconds,
              mib / download_seconds);
  std::printf("\nwall time ratio, download into memory / curl: %.2f   goal <= 1.00\n",
              download_seconds / curl_seconds);
  std::printf("wall time ratio, download + write_all / curl:  %.2f\n", our_seconds / curl_seconds);
  std::printf("peak RSS: %.1f MiB = package + %.1f MiB   goal <= package + 64 MiB\n",
              our_rss / 1024.0, our_rss / 1024.0 - mib);
  return our_ok && curl_ok ? 0 : 1;
}
