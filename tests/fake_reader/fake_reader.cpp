// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the PDF reader in validation tests. It opens "<file> - Adobe Reader";
// for a file whose name holds "bad" it adds an error box titled "Adobe Reader" ("Acrobat
// Reader" when the name holds "acrobat"), 120 pixels high (300 with "tall"), whose
// "OK" button sits three levels down and which closes on Enter. With --title it opens
// one plain window of that title instead. It ends when its last window is closed.
// Events go to the file named by FAKE_READER_LOG, one line each.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

Display* display;
Atom wmProtocols;
Atom wmDelete;
bool ignoreClose = false;
std::map<Window, std::string> windows;

void Log(const std::string& line) {
  const char* file = std::getenv("FAKE_READER_LOG");
  if (!file) return;
  if (FILE* f = std::fopen(file, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

Window MakeTopLevel(const std::string& title, int width, int height) {
  const Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100,
                                       static_cast<unsigned>(width), static_cast<unsigned>(height),
                                       0, 0, 0xffffff);
  XStoreName(display, w, title.c_str());
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XChangeProperty(display, w, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  XSetWMProtocols(display, w, &wmDelete, 1);
  XSelectInput(display, w, KeyPressMask | StructureNotifyMask);
  XMapRaised(display, w);
  windows[w] = title;
  return w;
}

Window MakeChild(Window parent, const char* text, int x, int y, int width, int height) {
  const Window w = XCreateSimpleWindow(display, parent, x, y, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, 0, 0xdddddd);
  if (text) XStoreName(display, w, text);
  XMapWindow(display, w);
  return w;
}

void CloseWindow(Window w) {
  Log("closed " + windows[w]);
  windows.erase(w);
  XDestroyWindow(display, w);
  XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  std::string title;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--title") == 0 && i + 1 < argc) {
      title = argv[++i];
    } else if (std::strcmp(argv[i], "--ignore-close") == 0) {
      ignoreClose = true;
    } else {
      file = argv[i];
    }
  }
  display = XOpenDisplay(nullptr);
  if (!display) return 1;
  wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
  wmDelete = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Log("started " + file);

  if (!title.empty()) {
    MakeTopLevel(title, 400, 300);
  } else {
    const std::string name = file.substr(file.find_last_of('/') + 1);
    MakeTopLevel(name + " - Adobe Reader", 500, 400);
    if (name.find("bad") != std::string::npos) {
      const bool acrobat = name.find("acrobat") != std::string::npos;
      const int height = name.find("tall") != std::string::npos ? 300 : 120;
      const Window box = MakeTopLevel(acrobat ? "Acrobat Reader" : "Adobe Reader", 300, height);
      const Window level1 = MakeChild(box, nullptr, 0, 0, 300, height);
      const Window level2 = MakeChild(level1, nullptr, 0, 0, 300, height);
      MakeChild(level2, "There was an error opening this document.", 10, 10, 280, 40);
      MakeChild(level2, "OK", 110, height - 40, 80, 30);
    }
  }
  XFlush(display);

  while (!windows.empty()) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ClientMessage && event.xclient.message_type == wmProtocols &&
        static_cast<Atom>(event.xclient.data.l[0]) == wmDelete) {
      const Window w = event.xclient.window;
      if (windows.count(w) == 0) continue;
      if (ignoreClose) {
        Log("ignored close " + windows[w]);
        continue;
      }
      CloseWindow(w);
    } else if (event.type == KeyPress) {
      const Window w = event.xkey.window;
      if (XLookupKeysym(&event.xkey, 0) == XK_Return && windows.count(w) != 0 &&
          windows[w].find(" - ") == std::string::npos) {
        Log("enter " + windows[w]);
        CloseWindow(w);
      }
    }
  }
  XCloseDisplay(display);
  return 0;
}
