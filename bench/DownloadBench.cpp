// Download benchmark: the in-memory downloader against curl on the same files from the same
// nginx over HTTPS on loopback, best of several rounds, every figure beside its anchor and goal.
// Not a test: figures depend on the machine.
//
//   1. the package (64 x 8 MiB + 256 MiB): DownloadManager into memory vs `curl --parallel`
//      into files; write_all of the downloaded package vs a plain write of the same bytes;
//   2. many small files (3,000 of 2 KiB and 10,000 of 1 KiB): DownloadManager vs
//      `curl --parallel` and vs curl fetching them one after another on one connection.
//
//   telvane-download-bench [--small-files N] [--small-mib N] [--large-mib N] [--limit N]
//                          [--chunked 0|1] [--rounds N] [--many-2k N] [--many-1k N]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/QuietStdout.h"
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
  int rounds = 3;
  int many_2k = 3000;
  int many_1k = 10000;
};

// Writes a file of pseudo-random bytes without holding it in memory.
void MakeFile(const fs::path& path, std::int64_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  // 1 MiB at most; a small file draws only the words it needs.
  std::vector<std::uint64_t> block(
      static_cast<std::size_t>(std::min<std::int64_t>(size / 8 + 1, 1 << 17)));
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

const char* Verdict(bool met) {
  return met ? "met" : "NOT MET";
}

// Best (shortest) of `rounds` timings; `prepare` runs before each round, outside the timing.
double Best(int rounds, const std::function<void()>& prepare, const std::function<double()>& run) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    prepare();
    best = std::min(best, run());
  }
  return best;
}

// Empties a folder (outside the timings: the removal of the last round's files is not measured).
void Empty(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

// Our downloader into memory, best of the rounds: the download phase alone, with `ok` false
// once a round's downloaded byte count is not the package's.
double DownloadIntoMemory(const Settings& settings, const std::vector<telvane::DownloadItem>& items,
                          std::int64_t total, std::vector<telvane::MemoryFile>& files, bool& ok) {
  return Best(
      settings.rounds, [&] { std::vector<telvane::MemoryFile>().swap(files); },
      [&] {
        telvane::DownloadManager manager;
        manager.set_chunked(settings.chunked);
        manager.set_thread_limit(settings.limit);
        telvane::bench::QuietStdout quiet;
        const auto start = Clock::now();
        manager.download_all(items, files);
        const double seconds = Seconds(Clock::now() - start);
        ok = ok && manager.downloaded() == total;
        return seconds;
      });
}

// The anchor for write_all: each file created, written from memory with write(2) and closed,
// nothing else.
bool PlainWrite(const std::vector<telvane::MemoryFile>& files) {
  for (const telvane::MemoryFile& file : files) {
    const int fd = open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < file.data.size()) {
      const ssize_t n = write(fd, file.data.data() + done, file.data.size() - done);
      if (n <= 0) {
        close(fd);
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0) return false;
  }
  return true;
}

// One curl command for every URL in `urls`, its options and the URL / output pairs in a config
// file (thirteen thousand would not fit a command line).
std::vector<std::string> CurlCommand(const fs::path& config, const std::vector<std::string>& urls,
                                     const std::vector<fs::path>& outputs,
                                     const std::vector<std::string>& options) {
  std::ofstream out(config, std::ios::trunc);
  for (std::size_t i = 0; i < urls.size(); ++i) {
    out << "url = \"" << urls[i] << "\"\noutput = \"" << outputs[i].string() << "\"\n";
  }
  std::vector<std::string> command = {"curl"};
  command.insert(command.end(), options.begin(), options.end());
  command.insert(command.end(), {"--config", config.string()});
  return command;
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
    else if (name == "--rounds")
      settings.rounds = std::max(1, value);
    else if (name == "--many-2k")
      settings.many_2k = std::max(0, value);
    else if (name == "--many-1k")
      settings.many_1k = std::max(0, value);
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
  const fs::path plain_out = work.path() / "plain-out";
  fs::create_directories(work.path() / "ca");
  fs::create_directories(root / "many");

  telvane::test::TestCertificateAuthority ca(work.path() / "ca");
  if (!ca.ok()) {
    std::fprintf(stderr, "cannot make the test CA: %s\n", ca.error().c_str());
    return 1;
  }
  // The downloader trusts exactly the test CA (read once, before the first request).
  telvane::test::TestProfile::Activate(work.path() / "profile.json", {{"ca_bundle", ca.ca_file()}});
  telvane::TransferLibrary::Init();

  std::printf("making %d x %d MiB + 1 x %d MiB, and %d x 2 KiB + %d x 1 KiB, in %s\n",
              settings.small_files, settings.small_mib, settings.large_mib, settings.many_2k,
              settings.many_1k, root.c_str());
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
  std::vector<std::string> many_names;
  std::vector<std::int64_t> many_sizes;
  for (int i = 0; i < settings.many_2k + settings.many_1k; ++i) {
    many_names.push_back("many/f" + std::to_string(i) + ".7z");
    many_sizes.push_back(i < settings.many_2k ? 2048 : 1024);
    MakeFile(root / many_names.back(), many_sizes.back(), 1000 + i);
  }
  std::int64_t many_total = 0;
  for (std::int64_t size : many_sizes) many_total += size;

  telvane::test::NginxProcess nginx(root, ca.cert_file(), ca.key_file(), 2);
  if (!nginx.ok()) {
    std::fprintf(stderr, "nginx did not start: %s\n", nginx.error().c_str());
    return 1;
  }
  std::printf("nginx on %s (2 workers), TLS, loopback; best of %d rounds\n", nginx.url().c_str(),
              settings.rounds);

  // Warm the page cache so no run pays for the first read from disk.
  for (const std::string& name : names) {
    std::ifstream in(root / name, std::ios::binary);
    std::vector<char> block(1 << 20);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }

  // 1. The package. curl first: a child started with posix_spawn shares our memory until it runs
  // curl, so its peak RSS would include ours if we went first.
  std::vector<std::string> urls;
  std::vector<fs::path> curl_paths;
  for (const std::string& name : names) {
    urls.push_back(nginx.url("/" + name));
    curl_paths.push_back(curl_out / name);
  }
  const std::vector<std::string> curl_parallel = {
      "--parallel", "--parallel-max", std::to_string(settings.limit), "--cacert",
      ca.ca_file(), "--silent",       "--no-progress-meter",          "--show-error",
      "--fail"};
  const std::vector<std::string> curl_package =
      CurlCommand(work.path() / "package.curl", urls, curl_paths, curl_parallel);
  bool curl_ok = true;
  const double curl_seconds = Best(
      settings.rounds, [&] { Empty(curl_out); },
      [&] {
        const auto start = Clock::now();
        curl_ok = telvane::test::ChildProcess::Run(curl_package, nullptr, true) == 0 && curl_ok;
        return Seconds(Clock::now() - start);
      });
  const long curl_rss = PeakRssKiB(RUSAGE_CHILDREN);
  for (const std::string& name : names) {
    curl_ok = curl_ok && fs::exists(curl_out / name) && SameFiles(curl_out / name, root / name);
  }
  fs::remove_all(curl_out);

  // Our downloader into memory; the files of the last round are then written out.
  std::vector<telvane::DownloadItem> items;
  for (std::size_t i = 0; i < names.size(); ++i) {
    items.push_back({urls[i], (our_out / names[i]).string(), sizes[i], ""});
  }
  std::vector<telvane::MemoryFile> files;
  bool our_ok = true;
  const double download_seconds = DownloadIntoMemory(settings, items, total, files, our_ok);
  const long our_rss = PeakRssKiB(RUSAGE_SELF);
  for (std::size_t i = 0; i < files.size() && our_ok; ++i) {
    our_ok = files[i].ok && SameAsFile(files[i].data, root / names[i]);
  }

  // write_all against a plain write of the same bytes, round by round, into fresh folders.
  std::vector<telvane::MemoryFile> plain = files;
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i].path = (plain_out / names[i]).string();
  double write_seconds = 1e300;
  double plain_seconds = 1e300;
  bool write_ok = true;
  for (int round = 0; round < settings.rounds; ++round) {
    Empty(our_out);
    {
      telvane::DownloadManager manager;
      telvane::bench::QuietStdout quiet;
      const auto start = Clock::now();
      write_ok = manager.write_all(files) == static_cast<int>(files.size()) && write_ok;
      write_seconds = std::min(write_seconds, Seconds(Clock::now() - start));
    }
    Empty(plain_out);
    const auto start = Clock::now();
    write_ok = PlainWrite(plain) && write_ok;
    plain_seconds = std::min(plain_seconds, Seconds(Clock::now() - start));
  }
  for (std::size_t i = 0; i < names.size() && write_ok; ++i) {
    write_ok = SameFiles(our_out / names[i], root / names[i]);
  }
  std::vector<telvane::MemoryFile>().swap(plain);
  std::vector<telvane::MemoryFile>().swap(files);
  fs::remove_all(our_out);
  fs::remove_all(plain_out);

  const double mib = static_cast<double>(total) / (1 << 20);
  std::printf("\n1. The package: %zu files, %.0f MiB\n", names.size(), mib);
  std::printf("  %-36s %9s %9s %14s %s\n", "", "wall s", "MiB/s", "peak RSS MiB", "bytes");
  std::printf("  %-36s %9.3f %9.1f %14.1f %s\n", "DownloadManager into memory", download_seconds,
              mib / download_seconds, our_rss / 1024.0, our_ok ? "ok" : "WRONG");
  std::printf("  %-36s %9.3f %9.1f %14.1f %s\n", "curl --parallel (to files)", curl_seconds,
              mib / curl_seconds, curl_rss / 1024.0, curl_ok ? "ok" : "WRONG");
  std::printf("  %-36s %9.3f %9.1f %14s %s\n", "write_all of the package", write_seconds,
              mib / write_seconds, "", write_ok ? "ok" : "WRONG");
  std::printf("  %-36s %9.3f %9.1f\n", "plain write(2) of the same bytes", plain_seconds,
              mib / plain_seconds);
  const double download_ratio = download_seconds / curl_seconds;
  const double write_ratio = write_seconds / plain_seconds;
  std::printf("  goal: download into memory <= 1.00x curl --parallel: %.2fx, %s\n", download_ratio,
              Verdict(download_ratio <= 1.00));
  std::printf("  goal: write_all <= 1.20x a plain write: %.2fx, %s\n", write_ratio,
              Verdict(write_ratio <= 1.20));
  std::printf("  (download + write_all / curl --parallel to files: %.2fx)\n",
              (download_seconds + write_seconds) / curl_seconds);
  std::printf("  peak RSS: %.1f MiB = package + %.1f MiB; goal <= package + 64 MiB: %s\n",
              our_rss / 1024.0, our_rss / 1024.0 - mib, Verdict(our_rss / 1024.0 - mib <= 64));

  if (many_names.empty()) return our_ok && curl_ok && write_ok ? 0 : 1;

  // 2. Many small files: the download phase alone (nothing written by our side).
  std::vector<std::string> many_urls;
  std::vector<fs::path> many_paths;
  std::vector<telvane::DownloadItem> many_items;
  for (std::size_t i = 0; i < many_names.size(); ++i) {
    many_urls.push_back(nginx.url("/" + many_names[i]));
    many_paths.push_back(curl_out / ("f" + std::to_string(i)));
    many_items.push_back({many_urls.back(), many_paths.back().string(), many_sizes[i], ""});
  }
  const std::vector<std::string> many_parallel =
      CurlCommand(work.path() / "many-parallel.curl", many_urls, many_paths, curl_parallel);
  const std::vector<std::string> many_sequence = CurlCommand(
      work.path() / "many-sequence.curl", many_urls, many_paths,
      {"--cacert", ca.ca_file(), "--silent", "--no-progress-meter", "--show-error", "--fail"});
  auto run_curl = [&](const std::vector<std::string>& command, bool& ok) {
    return Best(
        settings.rounds, [&] { Empty(curl_out); },
        [&] {
          const auto start = Clock::now();
          ok = telvane::test::ChildProcess::Run(command, nullptr, true) == 0 && ok;
          const double seconds = Seconds(Clock::now() - start);
          for (std::size_t i = 0; i < many_paths.size() && ok; ++i) {
            std::error_code ec;
            ok = static_cast<std::int64_t>(fs::file_size(many_paths[i], ec)) == many_sizes[i];
          }
          return seconds;
        });
  };
  bool many_parallel_ok = true;
  bool many_sequence_ok = true;
  bool many_ours_ok = true;
  const double many_parallel_seconds = run_curl(many_parallel, many_parallel_ok);
  const double many_sequence_seconds = run_curl(many_sequence, many_sequence_ok);
  fs::remove_all(curl_out);
  std::vector<telvane::MemoryFile> many_files;
  const double many_ours_seconds =
      DownloadIntoMemory(settings, many_items, many_total, many_files, many_ours_ok);
  for (std::size_t i = 0; i < many_files.size() && many_ours_ok; ++i) {
    many_ours_ok = many_files[i].ok && SameAsFile(many_files[i].data, root / many_names[i]);
  }

  const double many_kib = static_cast<double>(many_total) / 1024;
  std::printf("\n2. Many small files: %zu files (%d x 2 KiB + %d x 1 KiB), %.0f KiB\n",
              many_names.size(), settings.many_2k, settings.many_1k, many_kib);
  std::printf("  %-44s %9s %10s %s\n", "", "wall s", "files/s", "bytes");
  auto many_row = [&](const char* name, double seconds, bool ok) {
    std::printf("  %-44s %9.3f %10.0f %s\n", name, seconds,
                static_cast<double>(many_names.size()) / seconds, ok ? "ok" : "WRONG");
  };
  const std::string ours_name =
      "DownloadManager (" + std::to_string(settings.limit) + " threads), download phase";
  many_row(ours_name.c_str(), many_ours_seconds, many_ours_ok);
  const std::string parallel_name =
      "curl --parallel --parallel-max " + std::to_string(settings.limit);
  many_row(parallel_name.c_str(), many_parallel_seconds, many_parallel_ok);
  many_row("curl, in sequence on one connection", many_sequence_seconds, many_sequence_ok);
  const double many_ratio = many_ours_seconds / many_parallel_seconds;
  std::printf("  goal: download phase <= 1.50x curl --parallel: %.2fx, %s\n", many_ratio,
              Verdict(many_ratio <= 1.50));
  std::printf("  (vs curl in sequence on one connection: %.2fx)\n",
              many_ours_seconds / many_sequence_seconds);
  return our_ok && curl_ok && write_ok && many_ours_ok && many_parallel_ok && many_sequence_ok ? 0
                                                                                               : 1;
}
