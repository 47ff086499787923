// VeltaroPCLink: the PC link window over the system's serial ports.
#include <QApplication>

#include <cstdio>
#include <string>

#include "app/application.h"
#include "link/posix_port_backend.h"

int main(int argc, char** argv) {
  std::string why;
  if (!veltaro::PrepareWindowSystem("VeltaroPCLink", why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  QApplication application(argc, argv);
  veltaro::PosixPortBackend ports;
  veltaro::CVeltaroPCLinkApp app(ports);
  return app.InitInstance() ? application.exec() : 0;
}
