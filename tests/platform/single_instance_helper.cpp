// The other process in the single-instance tests.
//   single_instance_helper send DIR TEXT  hand TEXT (UTF-8) over; exit 0 when acknowledged
//   single_instance_helper hold DIR       become the primary, say "primary", wait to be killed
//   single_instance_helper hold-tool DIR  the same, holding the folder as derur-tool does
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <platform/single_instance.h>
#include <text/utf8.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  // Never outlives a test that forgot it.
  alarm(30);
  const bool tool = std::strcmp(argv[1], "hold-tool") == 0;
  derur::SingleInstance si = derur::SingleInstance::acquire(
      argv[2], tool ? derur::SingleInstance::Holder::Tool : derur::SingleInstance::Holder::Window);
  if (std::strcmp(argv[1], "send") == 0 && argc == 4) {
    if (si.role() != derur::SingleInstance::Role::Secondary) return 3;
    return si.send(derur::Utf8ToWide(argv[3]), 5000) ? 0 : 1;
  }
  if (std::strcmp(argv[1], "hold") == 0 || tool) {
    if (!si.primary()) return 3;
    std::printf("primary\n");
    std::fflush(stdout);
    for (;;) pause();
  }
  return 2;
}
