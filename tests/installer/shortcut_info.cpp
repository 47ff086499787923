// shortcut_info <file.lnk>: prints what a shell link holds, read through the
// shell's own interface (IShellLinkW), as the Start menu reads it:
//
//   target: C:\Program Files\...\VeltaroPCLink.exe
//   arguments:
//   working folder: C:\Program Files\...
//   icon: C:\Windows\Installer\{...}\VeltaroPCLink.ico,0
//   description: ...
//
// UTF-8, one field a line. Exit status 1 when the link cannot be read.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();  // the terminating zero
  return out;
}

template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: shortcut_info <file.lnk>\n", stderr);
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  int status = 1;
  {
    Released<IShellLinkW> link;
    Released<IPersistFile> file;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link.p))) &&
        SUCCEEDED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p))) &&
        SUCCEEDED(file.p->Load(argv[1], STGM_READ))) {
      wchar_t text[MAX_PATH * 2] = {};
      int iconIndex = 0;
      link.p->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
      std::printf("target: %s\n", Utf8(text).c_str());
      text[0] = L'\0';
      link.p->GetArguments(text, MAX_PATH);
      std::printf("arguments: %s\n", Utf8(text).c_str());
      text[0] = L'\0';
      link.p->GetWorkingDirectory(text, MAX_PATH);
      std::printf("working folder: %s\n", Utf8(text).c_str());
      text[0] = L'\0';
      link.p->GetIconLocation(text, MAX_PATH, &iconIndex);
      std::printf("icon: %s,%d\n", Utf8(text).c_str(), iconIndex);
      text[0] = L'\0';
      link.p->GetDescription(text, MAX_PATH);
      std::printf("description: %s\n", Utf8(text).c_str());
      status = 0;
    } else {
      std::fputs("shortcut_info: cannot read the link\n", stderr);
    }
  }
  CoUninitialize();
  return status;
}
