// penwick [DATA_DIR]: the program with its windows.
// penwick --headless --script FILE [DATA_DIR]: the same program driven by a
// script of user actions, without a screen (see ui/headless/script.h).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "app/program.h"
#include "core/errors.h"
#include "ui/dialogs.h"
#include "ui/headless/script.h"
#include "ui/threads.h"
#ifdef PENWICK_WITH_QT
#include "ui/qt/qt_platform.h"
#endif

namespace {

int Usage() {
  std::fputs("usage: penwick [DATA_DIR]\n       penwick --headless --script FILE [DATA_DIR]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  std::string script, data_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--headless") {
      headless = true;
    } else if (arg == "--script" && i + 1 < argc) {
      script = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else if (data_dir.empty()) {
      data_dir = arg;
    } else {
      return Usage();
    }
  }
  if (headless != !script.empty()) return Usage();

  std::string error;
  if (!pw::app::PrepareProgram(pw::app::ProgramDir(), data_dir, error)) {
    std::fprintf(stderr, "penwick: %s\n", error.c_str());
    return 2;
  }
  if (headless) {
    std::ifstream in(script);
    if (!in) {
      std::fprintf(stderr, "penwick: cannot read %s\n", script.c_str());
      return 2;
    }
    // The script's status says whether the user's lines were met; a runtime
    // error still ends the process with 2, as it does with windows.
    bool runtime_error = false;
    const int status = pw::ui::RunScript(in, std::cout, [&] {
      pw::SetRuntimeErrorHook([&](int, const std::string& text) {
        runtime_error = true;
        pw::ui::MessageBox(text, "Runtime error", pw::ui::MessageIcon::kHand,
                           pw::ui::kButtonOk | pw::ui::kButtonCancel, pw::ui::kButtonOk);
      });
      pw::app::ProgramBody();
    });
    return runtime_error ? 2 : status;
  }
#ifdef PENWICK_WITH_QT
  pw::ui::qt::QtPlatform platform(argc, argv);
  return pw::ui::RunProgram(platform, pw::app::ProgramBody);
#else
  std::fputs("penwick: built without windows; use --headless --script FILE\n", stderr);
  return 2;
#endif
}
