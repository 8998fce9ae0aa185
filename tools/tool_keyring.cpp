#include <tools/tool_keyring.h>

#include <QCoreApplication>

#include <platform/qt/qt_keyring.h>

namespace derur {

namespace {

int g_argc = 1;
char g_arg0[] = "derur-tool";
char* g_argv[] = {g_arg0, nullptr};

class ToolKeyring : public Keyring {
 public:
  Result read(const std::string& key) override { return Ready().read(key); }
  Result write(const std::string& key, const WStr& secret) override { return Ready().write(key, secret); }
  Result remove(const std::string& key) override { return Ready().remove(key); }

 private:
  QtKeyring& Ready() {
    EnsureQtApplication();
    return keyring_;
  }
  QtKeyring keyring_{"Derur"};
};

}  // namespace

void EnsureQtApplication() {
  if (!QCoreApplication::instance()) new QCoreApplication(g_argc, g_argv);
}

std::unique_ptr<Keyring> MakeToolKeyring() { return std::make_unique<ToolKeyring>(); }

}  // namespace derur
