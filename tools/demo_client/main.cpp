// TelvaneClient (demo): a stand-in for the installed client that shows it was started. It appends
// one line ("Telvane demo client started <UTC time>, pid <pid>") to client-started.txt in its
// working directory and prints it; when a display is present (and TELVANE_HEADLESS is not 1) it
// then opens a small window saying where it runs, and ends when that window is closed.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr const char* kMarkerFile = "client-started.txt";

std::string StartedLine() {
  char when[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (gmtime_r(&now, &utc) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &utc);
  return std::string("Telvane demo client started ") + when + " UTC, pid " +
         std::to_string(static_cast<long>(getpid()));
}

bool Headless() {
  const char* headless = std::getenv("TELVANE_HEADLESS");
  return headless != nullptr && std::strcmp(headless, "1") == 0;
}

void ShowWindow(const std::string& folder) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Telvane");
  gtk_window_set_default_size(GTK_WINDOW(window), 360, 120);
  const std::string text = "The Telvane demo client is running.\n" + folder;
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_container_set_border_width(GTK_CONTAINER(window), 16);
  gtk_container_add(GTK_CONTAINER(window), label);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code error;
  const std::string folder = std::filesystem::current_path(error).string();
  const std::string line = StartedLine();
  std::ofstream(kMarkerFile, std::ios::app) << line << "\n";
  std::printf("%s in %s\n", line.c_str(), folder.c_str());
  std::fflush(stdout);
  if (!Headless() && gtk_init_check(&argc, &argv)) ShowWindow(folder);
  return 0;
}
